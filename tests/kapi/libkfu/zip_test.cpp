// Zip archives: directory and file-list archives checked with unzip, zipinfo and
// Python's zipfile; extraction of archives made by zip and Python; UTF-8 names,
// zip64, packages, and hostile or damaged archives.
#include "kfu_testutil.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

using namespace kfutest;
namespace fs = std::filesystem;

namespace {

class Zip : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // The zip64 switch and the frame calls belong to the process and not to an archive, so they
    // are reset around each test. Otherwise the outcome would depend on which test ran before.
    kfuZipSetZip64(0);
  }
  void TearDown() override {
    Fixture::TearDown();
    kfuZipSetZip64(0);
    kfuZipSetFrameCalls(nullptr, nullptr, nullptr);
  }

  // tree/a.txt, tree/sub/b.txt
  std::string makeTree() {
    // Creates both levels at once. a.txt is 6 bytes long and b.txt 20000, the sizes that the
    // listings below expect.
    fs::create_directories(dir.path("tree/sub"));
    kitWriteFile(dir.path("tree/a.txt"), "alpha\n");
    kitWriteFile(dir.path("tree/sub/b.txt"), sampleText(20000));
    return dir.path("tree");
  }

  // Python's zipfile view of an archive: "name flag size" lines, sorted.
  std::string pythonList(const std::string &archive) {
    // testzip() reads each entry and checks its check sum, so a listing also proves the data is
    // readable. Bit 0x800 marks a UTF-8 name, and compression type 8 is deflate. Sorting makes the
    // result independent of the order in the archive.
    RunResult r = python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
        "    print(i.filename, hex(i.flag_bits & 0x800), i.file_size, i.compress_type)\n",
        {archive});
    // The prefix makes a failed script differ from any expected listing, and the comparison then
    // prints Python's own output.
    return r.status == 0 ? r.output : "<python failed> " + r.output;
  }
};

TEST_F(Zip, DirectoryArchiveCheckedByOutsideTools) {
  std::string tree = makeTree();
  std::string archive = dir.path("tree.zip");
  ASSERT_EQ(kfuDirectoryCreateZip(tree.c_str(), archive.c_str()), 0);
  RunResult tested = run({"unzip", "-t", archive});
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos);
  RunResult info = run({"zipinfo", "-v", archive});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("compression method:                             deflated"),
            std::string::npos)
      << info.output;
  // Names are relative to the packed directory, without "tree/" in front, and the UTF-8 flag is
  // set even for plain ASCII names.
  EXPECT_EQ(pythonList(archive), "a.txt 0x800 6 8\nsub/b.txt 0x800 20000 8\n");

  // A result above 0 means success, and the target directory doesn't have to exist beforehand.
  ASSERT_GT(kfuZipExtract(archive.c_str(), dir.path("out").c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kitReadFile(dir.path("out/a.txt")), "alpha\n");
  EXPECT_EQ(kitReadFile(dir.path("out/sub/b.txt")), sampleText(20000));
}

TEST_F(Zip, FileListCreateAppendAndRemove) {
  std::string tree = makeTree();
  std::string a = dir.path("tree/a.txt"), b = dir.path("tree/sub/b.txt"),
              missing = dir.path("nope.txt");
  std::string archive = dir.path("list.zip");
  // The calls take char * and not const char *, so the arrays point into the strings, which have
  // to outlive the calls.
  char *first[] = {a.data(), missing.data()};
  kpgErrorClearLast();
  // A source that can't be opened is left out and recorded as error 2033, but the call still
  // returns 0. A caller that needs every file has to look at the last error as well.
  ASSERT_EQ(kfuZipFileListCreate(archive.c_str(), first, 2, 0), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 2033);
  EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("- sopen"), std::string::npos);
  char *second[] = {b.data()};
  // The last argument 1 deletes the sources once they are packed. The first call passed 0, which
  // is why a.txt is still there.
  ASSERT_EQ(kfuZipFileListAppend(archive.c_str(), second, 1, 1), 0);
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(a));
  // File lists store the bare file name: tree/sub/b.txt goes in as b.txt, unlike in a directory
  // archive.
  EXPECT_EQ(pythonList(archive), "a.txt 0x800 6 8\nb.txt 0x800 20000 8\n");
  EXPECT_EQ(run({"unzip", "-t", archive}).status, 0);
  // Appending needs an existing archive and doesn't create one. b.txt is gone by now too, but code
  // 2032 shows that opening the archive is what failed.
  EXPECT_EQ(kfuZipFileListAppend(dir.path("none.zip").c_str(), second, 1, 0), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2032);
}

TEST_F(Zip, ListedDirectoryArchive) {
  std::string tree = makeTree();
  kitWriteFile(dir.path("tree/part.3"), "versioned");
  kitWriteFile(dir.path("tree/skip.txt"), "not listed");
  std::string archive = dir.path("listed.zip");
  // A name with a trailing slash takes in what lies below that directory, so "sub/" brings
  // sub/b.txt. skip.txt isn't named and must not appear in the listing.
  std::string n1 = "a.txt", n2 = "sub/", n3 = "part.3";
  char *names[] = {n1.data(), n2.data(), n3.data()};
  ASSERT_EQ(kfuDirectoryCreateZipListed(tree.c_str(), archive.c_str(), names, 3), 0);
  EXPECT_EQ(pythonList(archive), "a.txt 0x800 6 8\npart.3 0x800 9 8\nsub/b.txt 0x800 20000 8\n");
}

TEST_F(Zip, IsListedIgnoresCaseAndVersionSuffixes) {
  std::string n1 = "Model.QXS", n2 = "dir/texture.png";
  char *names[] = {n1.data(), n2.data()};
  // The comparison ignores case and looks at the last path part of a listed name, so "texture.png"
  // matches "dir/texture.png". The ending ".12" is dropped as a version number, but ".007" isn't.
  EXPECT_TRUE(kfuZipIsListed("model.qxs", names, 2));
  EXPECT_TRUE(kfuZipIsListed("model.qxs.12", names, 2));
  EXPECT_TRUE(kfuZipIsListed("texture.png", names, 2));
  EXPECT_FALSE(kfuZipIsListed("model.qxs.007", names, 2));
  EXPECT_FALSE(kfuZipIsListed("other.txt", names, 2));
}

TEST_F(Zip, Utf8NamesCarryTheLanguageFlag) {
  if (!kpgIsUTF8()) GTEST_SKIP() << "UTF-8 mode is off";
  fs::create_directories(dir.path("u"));
  // The literal is split because a hex escape takes in all hex digits that follow: written in one
  // piece, the "e" would become part of \x9f.
  std::string name =
      "gr\xc3\xb6\xc3\x9f"
      "e_\xe6\x97\xa5.txt";
  kitWriteFile(dir.path("u/" + name), "umlaut");
  std::string archive = dir.path("u.zip");
  ASSERT_EQ(kfuDirectoryCreateZip(dir.path("u").c_str(), archive.c_str()), 0);
  EXPECT_EQ(pythonList(archive), name + " 0x800 6 8\n");
  // The list receives the full paths of the extracted files, target directory included. The caller
  // owns it and frees it together with its count.
  char **list = nullptr;
  int count = 0;
  ASSERT_GT(kfuZipExtract(archive.c_str(), dir.path("x").c_str(), nullptr, &list, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(list[0]), dir.path("x/" + name));
  EXPECT_EQ(kitReadFile(list[0]), "umlaut");
  kpgStringArrayFree(count, list);
}

TEST_F(Zip, Zip64OnRequest) {
  EXPECT_EQ(kfuZipGetZip64(), 0);
  // A value other than 0 or 1 doesn't switch zip64 on.
  kfuZipSetZip64(2);
  EXPECT_EQ(kfuZipGetZip64(), 0);
  kfuZipSetZip64(1);
  EXPECT_EQ(kfuZipGetZip64(), 1);
  std::string tree = makeTree();
  std::string archive = dir.path("z64.zip");
  ASSERT_EQ(kfuDirectoryCreateZip(tree.c_str(), archive.c_str()), 0);
  // The script reads the first entry's local header itself. The lengths of name and extra field
  // are two 16-bit values at offset 26, and the header is 30 bytes long, so the extra field starts
  // at 30 + n. Id 1 there is the zip64 field, which files this small would not need by themselves.
  RunResult r = python(
      "import sys, zipfile, struct\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "i = z.infolist()[0]\n"
      "n, m = struct.unpack('<HH', data[i.header_offset + 26:i.header_offset + 30])\n"
      "extra = data[i.header_offset + 30 + n:i.header_offset + 30 + n + m]\n"
      "print(struct.unpack('<H', extra[:2])[0] == 1 if extra else False)\n",
      {archive});
  EXPECT_EQ(r.output, "True\n") << r.output;
  EXPECT_EQ(run({"unzip", "-t", archive}).status, 0);
  ASSERT_GT(kfuZipExtract(archive.c_str(), dir.path("out").c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kitReadFile(dir.path("out/a.txt")), "alpha\n");
}

TEST_F(Zip, ReadsArchivesMadeByZipAndPython) {
  std::string tree = makeTree();
  // zip writes directory entries before their files.
  std::string byZip = dir.path("byzip.zip");
  // zip stores paths relative to the working directory, hence the change to get "tree/...". That
  // directory is shared by the whole process, so it is restored before the assertion, which could
  // leave the test early.
  fs::path saved = fs::current_path();
  fs::current_path(dir.dir);
  RunResult zipped = run({"zip", "-r", "-6", "-q", byZip, "tree"});
  fs::current_path(saved);
  ASSERT_EQ(zipped.status, 0) << zipped.output;
  char **list = nullptr;
  int count = 0;
  ASSERT_GT(kfuZipExtract(byZip.c_str(), dir.path("o1").c_str(), nullptr, &list, &count), 0);
  // The archive also has entries for tree/ and tree/sub/, but just the two files are listed and
  // counted.
  EXPECT_EQ(count, 2);
  kpgStringArrayFree(count, list);
  EXPECT_EQ(kitReadFile(dir.path("o1/tree/sub/b.txt")), sampleText(20000));
  // Extracting again over existing directories works the same.
  ASSERT_GT(kfuZipExtract(byZip.c_str(), dir.path("o1").c_str(), nullptr, nullptr, nullptr), 0);

  std::string byPython = dir.path("bypython.zip");
  RunResult made = python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('doc/readme.json', '{}')\n"
      "    z.writestr('doc/model.qxs', 'structure')\n"
      "    z.writestr('stored.bin', b'\\x00' * 1000, compress_type=zipfile.ZIP_STORED)\n",
      {byPython});
  ASSERT_EQ(made.status, 0) << made.output;
  // The suffix limits the extraction itself and not just the list: model.qxs must not be written
  // at all.
  ASSERT_GT(kfuZipExtract(byPython.c_str(), dir.path("o2").c_str(), ".json", &list, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(list[0]), dir.path("o2/doc/readme.json"));
  kpgStringArrayFree(count, list);
  EXPECT_FALSE(fs::exists(dir.path("o2/doc/model.qxs")));
  ASSERT_GT(kfuZipExtract(byPython.c_str(), dir.path("o3").c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kitReadFile(dir.path("o3/stored.bin")), std::string(1000, '\0'));

  // The lookup ignores case and the directory part, so "MODEL.qxs" finds doc/model.qxs. It returns
  // 1 for found, 0 for absent and -1 when the archive can't be read.
  EXPECT_EQ(kfuZipHasEntry(byPython.c_str(), "MODEL.qxs"), 1);
  EXPECT_EQ(kfuZipHasEntry(byPython.c_str(), "absent.qxs"), 0);
}

TEST_F(Zip, FrameCheckSkipsRefusedNames) {
  // The lambdas below capture nothing and can reach this vector because it is static. Being
  // static, it keeps its content when the test is repeated, so it is cleared first.
  static std::vector<std::string> messages;
  messages.clear();
  // The second call receives messages. The third decides on each entry name, and false means the
  // entry is skipped.
  kfuZipSetFrameCalls(
      nullptr,
      [](int, const char *text) {
        messages.push_back(text);
        return 0;
      },
      [](const char *name) { return std::string(name).find(".exe") == std::string::npos; });
  std::string archive = dir.path("mixed.zip");
  python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('ok.txt', 'fine')\n"
      "    z.writestr('bad.exe', 'no')\n",
      {archive});
  // A refused name isn't an error: the entry is passed over with one message and the extraction
  // still succeeds.
  ASSERT_GT(kfuZipExtract(archive.c_str(), dir.path("o").c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::exists(dir.path("o/ok.txt")));
  EXPECT_FALSE(fs::exists(dir.path("o/bad.exe")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "$MSG$  WARNING: Unsupported extension found, skipping file from unzip  \"bad.exe\"\n");
}

// Entry names that would land outside the target directory are refused and
// nothing of them is written.
TEST_F(Zip, ZipSlipNamesAreRefused) {
  // The names cover climbing out directly and after a subdirectory, an absolute path, drive
  // letters with and without a slash, a backslash as separator, and names that end in "..". In
  // "sub/../../evil.txt" one step down and two up end one level above the target.
  const char *hostile[] = {"../evil.txt",
                           "sub/../../evil.txt",
                           "/tmp/kfu_evil_abs.txt",
                           "c:/evil.txt",
                           "C:evil.txt",
                           "..\\evil.txt",
                           "ok/..",
                           ".."};
  for (const char *name : hostile) {
    std::string archive = dir.path("slip.zip");
    RunResult made = python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('first.txt', 'first')\n"
        "    z.writestr(zipfile.ZipInfo(sys.argv[2]), 'payload')\n",
        {archive, name});
    ASSERT_EQ(made.status, 0) << made.output;
    std::string target = dir.path("target");
    // Files from the previous name would spoil the count below, so each round starts without a
    // target directory.
    fs::remove_all(target);
    kpgErrorClearLast();
    EXPECT_EQ(kfuZipExtract(archive.c_str(), target.c_str(), nullptr, nullptr, nullptr), -1)
        << name;
    EXPECT_EQ(kpgErrorGetLastCode(), 2033) << name;
    EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("outside the target directory"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path("evil.txt"))) << name;
    EXPECT_FALSE(fs::exists("/tmp/kfu_evil_abs.txt")) << name;
    // Only the harmless entry before it was written.
    size_t files = 0;
    // Entries are handled in archive order, and one refusal ends the extraction without undoing
    // earlier files. first.txt therefore stays, and the count is exactly 1.
    for (auto &entry : fs::recursive_directory_iterator(target))
      if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 1u) << name;
  }
}

TEST_F(Zip, DamagedArchivesGiveErrors) {
  std::string tree = makeTree();
  std::string archive = dir.path("good.zip");
  ASSERT_EQ(kfuDirectoryCreateZip(tree.c_str(), archive.c_str()), 0);
  std::string bytes = kitReadFile(archive);

  // The directory of a zip file stands at its end, so half a file can't be opened at all, which
  // gives 2032 and not the entry error 2033.
  kitWriteFile(dir.path("cut.zip"), bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(
      kfuZipExtract(dir.path("cut.zip").c_str(), dir.path("o1").c_str(), nullptr, nullptr, nullptr),
      -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2032);

  // Damage the compressed data of sub/b.txt (its local header follows a.txt's).
  std::string corrupt = bytes;
  // find() returns the first match, which is the name in the local header; the central directory
  // repeats it further on.
  size_t at = corrupt.find("sub/b.txt");
  ASSERT_NE(at, std::string::npos);
  // The name takes 9 bytes, so starting 40 bytes on leaves room for an extra field and lands in
  // the compressed data. XOR with a nonzero value changes every byte it touches. The central
  // directory stays intact, so the archive opens and the failure comes from the entry.
  for (size_t i = at + 40; i < at + 400; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x33);
  kitWriteFile(dir.path("corrupt.zip"), corrupt);
  kpgErrorClearLast();
  EXPECT_EQ(kfuZipExtract(dir.path("corrupt.zip").c_str(), dir.path("o2").c_str(), nullptr, nullptr,
                          nullptr),
            -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2033);
  // A failed entry must not leave a partly written file behind.
  EXPECT_FALSE(fs::exists(dir.path("o2/sub/b.txt")));

  // A file that cannot be created ends the extraction.
  fs::create_directories(dir.path("o5/a.txt"));
  kpgErrorClearLast();
  EXPECT_EQ(kfuZipExtract(archive.c_str(), dir.path("o5").c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2033);
  EXPECT_STREQ(kpgErrorGetLastMessage(),
               ("Failed to create the current file \"" + dir.path("o5/a.txt") + "\"\n").c_str());

  kitWriteFile(dir.path("junk.zip"), sampleText(5000));
  EXPECT_EQ(kfuZipExtract(dir.path("junk.zip").c_str(), dir.path("o4").c_str(), nullptr, nullptr,
                          nullptr),
            -1);
  // An unreadable archive gives -1, so callers can tell it from a readable one that lacks the
  // entry (0).
  EXPECT_EQ(kfuZipHasEntry(dir.path("junk.zip").c_str(), "a.txt"), -1);
}

// An archive without entries fails at its current entry (2033), whether or not
// the zip library opens it; a damaged end record stays an open failure (2032).
TEST_F(Zip, ArchivesWithoutEntries) {
  // The 4-byte signature of the end record. With 18 zero bytes after it the record has its full 22
  // bytes and declares no entries and no comment.
  const std::string end("PK\x05\x06", 4);
  struct Case {
    const char *name;
    std::string bytes;
    int code;
  } cases[] = {
      {"bare end record", end + std::string(18, '\0'), 2033},
      {"with a comment", end + std::string(16, '\0') + std::string("\x05\0", 2) + "hello", 2033},
      {"after a stub", "#!stub\n" + end + std::string(18, '\0'), 2033},
      {"counting entries", end + std::string(4, '\0') + "\x01\0\x01\0" + std::string(10, '\0'),
       2032},
      {"comment length wrong", end + std::string(16, '\0') + "\x09\0" + "hello", 2032},
  };
  for (const Case &c : cases) {
    std::string archive = dir.write("empty.zip", c.bytes);
    kpgErrorClearLast();
    EXPECT_EQ(kfuZipExtract(archive.c_str(), dir.path("out").c_str(), nullptr, nullptr, nullptr),
              -1)
        << c.name;
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.name;
    if (c.code == 2033) {
      EXPECT_STREQ(kpgErrorGetLastMessage(),
                   ("Failed to open Current file of the zipfile \"" + archive + "\"\n").c_str());
    }
    kpgErrorClearLast();
    // With no entry to look at, the lookup reports an error and not "absent", with the same code
    // as the extraction.
    EXPECT_EQ(kfuZipHasEntry(archive.c_str(), "a.txt"), -1) << c.name;
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.name;
  }
  // Python's zipfile writes the same record for an archive it closes empty.
  RunResult made = python("import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').close()\n",
                          {dir.path("py.zip")});
  ASSERT_EQ(made.status, 0) << made.output;
  kpgErrorClearLast();
  EXPECT_EQ(kfuZipHasEntry(dir.path("py.zip").c_str(), "a.txt"), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2033);
}

// An archive of count entries, each stored raw with the size and check sum it
// declares.
std::string rawEntryArchive(const std::string &path, const std::string &data, uint64_t declared,
                            uint32_t crc, int count = 1) {
  // Returns an empty string on success and a short reason otherwise, so a failed comparison prints
  // the reason.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return "cannot create";
  zip_fileinfo info{};
  // Window bits of -15 give a bare deflate stream without the zlib header and trailer, the form
  // that zip entries hold.
  std::string packed = deflateWith(data, -15);
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    std::string name = count == 1 ? "entry.bin" : "entry" + std::to_string(i) + ".bin";
    // The 1 before the last argument turns on raw mode: minizip stores the bytes as given and
    // takes size and check sum from the closing call. That is what lets the declared size differ
    // from the real one. The final 0 leaves zip64 off.
    ok = zipOpenNewFileInZip2_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, packed.data(), static_cast<unsigned>(packed.size())) == ZIP_OK &&
         zipCloseFileInZipRaw64(zip, declared, crc) == ZIP_OK;
  }
  // Closed on failure too, so the handle is released in either case.
  zipClose(zip, nullptr);
  return ok ? "" : "cannot write";
}

// An entry never writes more than its header declares, and an archive whose
// declared total does not fit the target's free space is refused before a write.
TEST_F(Zip, ExtractionIsBoundedByTheDeclaredSizes) {
  const std::string data(100000, 'a');
  // The check sum is that of the full data, so in the first archive the declared size is the one
  // value that doesn't fit: 1000 against 100000 bytes.
  const uint32_t crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
  std::string archive = dir.path("short.zip");
  ASSERT_EQ(rawEntryArchive(archive, data, 1000, crc), "");
  kpgErrorClearLast();
  EXPECT_EQ(kfuZipExtract(archive.c_str(), dir.path("o1").c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2033);
  EXPECT_FALSE(fs::exists(dir.path("o1/entry.bin")));

  // The same entry with its true size is extracted whole.
  ASSERT_EQ(rawEntryArchive(archive, data, data.size(), crc), "");
  // The result is the number of files written. This run also shows that the failure above came
  // from the size and not from the way the archive was built.
  EXPECT_EQ(kfuZipExtract(archive.c_str(), dir.path("o2").c_str(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(kitReadFile(dir.path("o2/entry.bin")), data);

  // Entries of 4 GB each, more of them than the disk holds: refused with nothing
  // made, not even the target directory.
  struct statvfs disk;
  ASSERT_EQ(statvfs(dir.dir.c_str(), &disk), 0);
  // The largest size a plain 32-bit field can carry, since 0xFFFFFFFF is the zip64 mark. The
  // archive stays small all the same, because each entry stores just the packed 100000 bytes.
  const uint64_t each = 0xFFFFFFFEu;
  // The division rounds down, so one more entry already exceeds the free space and the second is a
  // margin against space freed meanwhile. With 10 GB free, 10000000000 / 4294967294 gives 2, so 4
  // entries declare about 17 GB.
  uint64_t needed = uint64_t(disk.f_bavail) * disk.f_frsize / each + 2;
  // The bound also keeps the count below 65535, the most that the 16-bit entry count of a plain
  // zip can express.
  if (needed > 60000) GTEST_SKIP() << "more free space than 60000 entries of 4 GB";
  ASSERT_EQ(rawEntryArchive(archive, data, each, crc, static_cast<int>(needed)), "");
  kpgErrorClearLast();
  EXPECT_EQ(kfuZipExtract(archive.c_str(), dir.path("o3").c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2033);
  EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("Refusing to unzip"), std::string::npos)
      << kpgErrorGetLastMessage();
  EXPECT_FALSE(fs::exists(dir.path("o3")));
}

TEST_F(Zip, ViewerPackages) {
  fs::create_directories(dir.path("pkg"));
  kitWriteFile(dir.path("pkg/structure.qxs"), "qxs");
  kitWriteFile(dir.path("pkg/shape.ol"), "ol");
  std::string package = dir.path("model.qxz");
  ASSERT_EQ(kfuDirectoryCreateZip(dir.path("pkg").c_str(), package.c_str()), 0);
  // The call unpacks into a directory of its own and returns the path of the structure file. The
  // caller frees the string and removes the directory, hence the copy into path before free().
  char *found = kfuZipExtractQxz(package.c_str());
  ASSERT_NE(found, nullptr);
  std::string path = found;
  free(found);
  // A single .qxs file is accepted under whatever name it has.
  EXPECT_EQ(fs::path(path).filename(), "structure.qxs");
  EXPECT_EQ(kitReadFile(path), "qxs");
  fs::remove_all(fs::path(path).parent_path());

  // Now the package holds two .qxs files, and model.qxs wins over structure.qxs.
  kitWriteFile(dir.path("pkg/model.qxs"), "named");
  ASSERT_EQ(kfuDirectoryCreateZip(dir.path("pkg").c_str(), package.c_str()), 0);
  found = kfuZipExtractQxz(package.c_str());
  ASSERT_NE(found, nullptr);
  path = found;
  free(found);
  EXPECT_EQ(kitReadFile(path), "named");
  fs::remove_all(fs::path(path).parent_path());

  // Again two .qxs files, but neither is called model.qxs. The choice would be arbitrary, so the
  // call returns null and names the file it looked for.
  fs::remove(dir.path("pkg/model.qxs"));
  kitWriteFile(dir.path("pkg/other.qxs"), "two");
  ASSERT_EQ(kfuDirectoryCreateZip(dir.path("pkg").c_str(), package.c_str()), 0);
  EXPECT_EQ(kfuZipExtractQxz(package.c_str()), nullptr);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Failed to find model.qxs in model.qxz\n");
}

} // namespace
