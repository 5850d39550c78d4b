// Package export of a package-sync job: the server's document list, the
// manifest of the synchronised contents (checked with xmllint) and the
// archive of the listed files (checked with unzip).
#include <filesystem>

#include "ikvcon.h"
#include "kvcon_fixture.h"
#include "kvf.h"

namespace {

// Fixture for the export. The sources lie in "src", the document list is read from "out/pkgsync",
// and the names of updated files come from an update list installed in the frame. Each test writes
// these inputs itself.
class PackageExportTest : public KvconTest {
 protected:
  kvfFile *file = nullptr;

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(-1);
    // Clears errors left by earlier tests, so that a code read later belongs to the export.
    kpgErrorClearLast();
    std::filesystem::create_directories(path("src"));
    std::filesystem::create_directories(path("out"));
    file = kvfFileAlloc();
    // The path carries its trailing slash, as the failure test's replacement path does.
    file->sourceOutputPath = kpgStrdup(path("src/").c_str());
    ikvconSetText(&ikvconSet.outputPath, path("out").c_str());
  }
  void TearDown() override {
    kvfFileFree(file);
    kvconPackageSyncReset();
    kvconReset();
    KvconTest::TearDown();
  }

  std::vector<std::string> documents(const std::string &content) {
    std::string list = write("pkgsync.list", content);
    char **entries = nullptr;
    int count = 0;
    kvconPackageSyncList(list.c_str(), &entries, &count);
    // A list without entries leaves the pointer null and the count 0, which still forms a valid
    // empty range.
    std::vector<std::string> out(entries, entries + count);
    kpgStringArrayFree(count, entries);
    return out;
  }

  // An update list of the frame's own: groups of names, each ended by a null.
  static void setUpdateList(const std::vector<std::vector<std::string>> &groups) {
    std::vector<char *> list;
    for (const auto &group : groups) {
      for (const std::string &name : group) list.push_back(kpgStrdup(name.c_str()));
      list.push_back(nullptr);
    }
    // This extra null ends the whole list. The groups {a} and {b, c} become a, null, b, c, null,
    // null, so two nulls in a row mark the end.
    list.push_back(nullptr);
    // The array and its strings come from the library's allocator because the frame keeps the list
    // after kvconSetUpdateList. The test must not free it.
    auto *owned = static_cast<char **>(kpgCalloc(list.size(), sizeof(char *)));
    std::copy(list.begin(), list.end(), owned);
    kvconSetUpdateList(owned);
  }
};

} // namespace

TEST_F(PackageExportTest, ListFileEntriesAsATable) {
  // The rows fix the edge cases of reading a list. The row with an embedded null passes its length
  // of 4, since the literal would otherwise end at "a", and the null separates entries like a line
  // feed. A line with the byte 0xff is dropped whole, blank lines give no entry, and a name of 300
  // characters is cut to 255.
  struct Case {
    std::string content;
    std::vector<std::string> entries;
  } cases[] = {
      {"a.CATPart\nb.CATProduct\n", {"a.CATPart", "b.CATProduct"}},
      // A carriage return stays part of the name.
      {"a.CATPart\r\nb\r\n", {"a.CATPart\r", "b\r"}},
      // The last line without its line feed is a document all the same.
      {"a.CATPart\nlast.CATPart", {"a.CATPart", "last.CATPart"}},
      {std::string("a\0b\n", 4), {"a", "b"}},
      {"bad\xff line\nok\n", {"ok"}},
      {"\n\n", {}},
      {"", {}},
      {std::string(300, 'x') + "\n", {std::string(255, 'x')}},
  };
  for (const Case &c : cases) EXPECT_EQ(documents(c.content), c.entries) << c.content;
  char **entries = nullptr;
  // The count starts at 5 to show that a missing file sets it back to 0 instead of leaving it
  // untouched.
  int count = 5;
  kvconPackageSyncList(path("missing").c_str(), &entries, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(entries, nullptr);
}

TEST_F(PackageExportTest, ManifestAndArchive) {
  write("out/pkgsync", "part.CATPart\nprod & co.CATProduct\nextra.CATPart");
  write("src/part.CATPart.3", "part");
  write("src/prod & co.CATProduct", "product");
  write("src/sub.CATPart", "sub");
  write("src/extra.CATPart", "extra");
  write("src/unlisted.CATPart", "not in the package");
  // Groups belong to documents by position: the first group to "part.CATPart", the second to "prod
  // & co.CATProduct", the third to "extra.CATPart". The third names a file that does not exist in
  // "src".
  setUpdateList({{"part.CATPart.3"}, {"prod & co.CATProduct", "sub.CATPart"}, {"other.cgr.12"}});
  std::string archive = path("export.qxo");
  ASSERT_EQ(kvconPackageExport(file, archive.c_str()), 0);
  std::string manifest = read(path("src/qxoa_manifest.xml"));
  // Each document is a holder, and the names of its group are the items. The manifest drops
  // version numbers, so "part.CATPart.3" is listed as "part.CATPart", and it escapes the ampersand
  // for XML.
  EXPECT_EQ(manifest,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<SynchedContents>\n"
            "   <contentHolder name=\"part.CATPart\">\n"
            "      <contentItem>part.CATPart</contentItem>\n"
            "   </contentHolder>\n"
            "   <contentHolder name=\"prod &amp; co.CATProduct\">\n"
            "      <contentItem>prod &amp; co.CATProduct</contentItem>\n"
            "      <contentItem>sub.CATPart</contentItem>\n"
            "   </contentHolder>\n"
            "   <contentHolder name=\"extra.CATPart\">\n"
            "      <contentItem>other.cgr</contentItem>\n"
            "   </contentHolder>\n"
            "</SynchedContents>\n");
  EXPECT_EQ(
      kitRunCommand("xmllint --noout " + quote(path("src/qxoa_manifest.xml")) + " 2>&1").output,
      "");
  // The updated files, the document no update names, and the manifest.
  std::string listed = kitRunCommand("unzip -Z1 " + quote(archive) + " | sort").output;
  // The archive uses the names on disk, so ".3" stays here. "other.cgr.12" is absent because there
  // is no such file, and "unlisted.CATPart" because neither the list nor a group names it.
  EXPECT_EQ(
      listed,
      "extra.CATPart\npart.CATPart.3\nprod & co.CATProduct\nqxoa_manifest.xml\nsub.CATPart\n");
  EXPECT_EQ(kitRunCommand("unzip -tq " + quote(archive) + " >/dev/null").status, 0);
  EXPECT_EQ(kvconGetPackageSyncMode(), 0);
}

TEST_F(PackageExportTest, ExportFailures) {
  struct Case {
    const char *list;
    std::vector<std::vector<std::string>> groups;
    bool setList;
    int code;
  } cases[] = {
      // Fewer groups than documents: the list is not read past its end.
      {"a.CATPart\nb.CATPart\n", {{"a.CATPart"}}, true, 13036},
      {"a.CATPart\n", {}, false, 13036},
      {"", {{"a.CATPart"}}, true, 13036},
  };
  for (const Case &c : cases) {
    // Drops the update list of the previous round. The second case depends on this, as it must run
    // with no list at all.
    kvconPackageSyncReset();
    write("out/pkgsync", c.list);
    if (c.setList) setUpdateList(c.groups);
    kpgErrorClearLast();
    EXPECT_EQ(kvconPackageExport(file, path("fail.qxo").c_str()), -1) << c.list;
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.list;
    EXPECT_FALSE(std::filesystem::exists(path("fail.qxo")));
  }
  // The document list on disk is still the empty one of the last case, yet the code is now 13039
  // and not 13036. A source directory that cannot be written to is therefore reported ahead of the
  // list.
  std::free(file->sourceOutputPath);
  file->sourceOutputPath = kpgStrdup(path("no/such/dir/").c_str());
  EXPECT_EQ(kvconPackageExport(file, path("fail.qxo").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13039);
}

TEST_F(PackageExportTest, UpdateListsAndGeometryCopies) {
  char *documents[] = {const_cast<char *>("a"), const_cast<char *>("b")};
  char **list = nullptr;
  // Every document becomes a group of its own, so a and b give a, null, b, null, null, in the
  // layout that kvconSetUpdateList expects.
  ASSERT_EQ(kvconUpdateListFromSyncList(documents, 2, &list), 0);
  EXPECT_STREQ(list[0], "a");
  EXPECT_EQ(list[1], nullptr);
  EXPECT_STREQ(list[2], "b");
  EXPECT_EQ(list[3], nullptr);
  EXPECT_EQ(list[4], nullptr);
  // Hands the list to the frame, whose teardown releases it. The two calls after it are refused
  // and leave nothing to free.
  kvconSetUpdateList(list);
  EXPECT_EQ(kvconUpdateListFromSyncList(nullptr, 2, &list), -1);
  EXPECT_EQ(kvconUpdateListFromSyncList(documents, -1, &list), -1);
  std::filesystem::create_directories(path("geo"));
  write("src/a.ol", "1");
  write("src/B.OL", "2");
  write("src/c.olx", "3");
  // The extension is matched without regard to case but as a whole, so "B.OL" is copied and
  // "c.olx" is not.
  EXPECT_EQ(kvconCopyGeometryFiles(path("src").c_str(), path("geo").c_str()), 0);
  EXPECT_EQ(read(path("geo/a.ol")), "1");
  EXPECT_EQ(read(path("geo/B.OL")), "2");
  EXPECT_FALSE(std::filesystem::exists(path("geo/c.olx")));
  // The directory "out" is empty here, and finding no geometry counts as a failure, even though
  // the target already holds files.
  EXPECT_EQ(kvconCopyGeometryFiles(path("out").c_str(), path("geo").c_str()), -1);
}
