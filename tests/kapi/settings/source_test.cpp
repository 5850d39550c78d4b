// Source-file lookup: search paths, version patterns, time stamps, workspace
// names, extension removal and relative names.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "settings_fixture.h"

namespace {

// Checks how a source name is resolved to a file on disk, how stored names are built from one, and
// how names are shortened again. Each test opens a minimal recipe and then edits its lists in
// memory through set(): "rpext" holds version patterns, "srcPath" the search directories and
// "rmext" the extensions to remove. find() runs the lookup and turns its result into a string that
// is easy to compare. The files looked for are created in the scratch directory, so expected names
// are built with path().
class krcpSource : public SettingsTest {
 protected:
  krcpFile *recipe = nullptr;

  void SetUp() override {
    SettingsTest::SetUp();
    setenv("QXLENS_CATX_RECIPE", dir.c_str(), 1);
    // A value inherited from the environment would change which version wins, so the tests start
    // without it.
    unsetenv("QXLENS_CHECK_TIMESTAMP");
    write("catx.qxr", "file=catx-qxr\nver=5\nadapter/name=catx\n");
    recipe = krcpFileOpen("catx", nullptr);
    ASSERT_NE(recipe, nullptr);
  }
  void TearDown() override {
    unsetenv("QXLENS_CHECK_TIMESTAMP");
    krcpFileClose(recipe);
    unsetenv("QXLENS_CATX_RECIPE");
    SettingsTest::TearDown();
  }
  // Creates the list under the adapter node if it is missing. Setting a key again replaces its
  // value, which lets RemoveExtension reuse "r0" for each pattern.
  void set(const char *list, const char *key, const char *value) {
    kregNode *node = kregNodeGetCreateChildFromName(recipe->adapterNode, list, 1);
    kregNodeSetCreateValue(node, key, value);
  }
  void makeDirs(const std::string &relative) {
    std::error_code error;
    std::filesystem::create_directories(path(relative), error);
    ASSERT_FALSE(error) << error.message();
  }
  std::string find(const std::string &name, const char *reference = nullptr) {
    // The lookup returns memory that the caller must free, or null when nothing was found.
    char *found = krcpFileFindSourceFile(recipe, name.c_str(), reference);
    std::string result = found ? found : "<null>";
    std::free(found);
    return result;
  }
  void touchAt(const std::string &file, long seconds) {
    write(file, "x");
    // Access and modification time are both set, so the order of the files does not depend on how
    // quickly they were written.
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path(file).c_str(), times), 0);
  }
};

TEST_F(krcpSource, HighestVersionWins) {
  set("rpext", "r0", "\\.prt\\.[0-9]+");
  // As texts "3" would sort after "12", so the expected a.prt.12 shows that versions are compared
  // as numbers. "a.prt.7x" does not fit the pattern to its end, and "b.prt.99" has another base
  // name.
  for (const char *f : {"a.prt.1", "a.prt.3", "a.prt.12", "a.prt.7x", "b.prt.99"}) write(f, "x");
  char *created =
      krcpFileCreateSourceName(recipe, path("a.prt.1").c_str(), nullptr, nullptr, nullptr);
  // The matched version is cut off and the pattern itself is stored, so the name stands for every
  // version: base, ":RpExt:", pattern.
  EXPECT_EQ(std::string(created), path("a") + ":RpExt:\\.prt\\.[0-9]+");
  std::free(created);
  EXPECT_EQ(find(path("a.prt.1")), path("a.prt.12"));
  // A version that does not exist itself resolves to the best one beside it.
  EXPECT_EQ(find(path("a.prt.5")), path("a.prt.12"));
  // Without a version number the pattern does not match, and no file has exactly this name.
  EXPECT_EQ(find(path("a.prt")), "<null>");
  EXPECT_EQ(find(path("a:RpExt:\\.prt\\.[0-9]+")), path("a.prt.12"));
}

TEST_F(krcpSource, NewestFileWinsWithTimestampCheck) {
  set("rpext", "r0", "\\.prt\\.[0-9]+");
  // The times deliberately disagree with the numbers: version 3 is the newest and version 12 the
  // highest, so the two rules give different answers.
  touchAt("a.prt.1", 1000000);
  touchAt("a.prt.3", 3000000);
  touchAt("a.prt.12", 2000000);
  setenv("QXLENS_CHECK_TIMESTAMP", "1", 1);
  EXPECT_EQ(find(path("a.prt.1")), path("a.prt.3"));
  setenv("QXLENS_CHECK_TIMESTAMP", "", 1); // empty counts as unset
  EXPECT_EQ(find(path("a.prt.1")), path("a.prt.12"));
}

TEST_F(krcpSource, PlainNamesAndMissingFiles) {
  write("plain.asm", "x");
  EXPECT_EQ(find(path("plain.asm")), path("plain.asm"));
  EXPECT_EQ(find(path("absent.asm")), "<null>");
  EXPECT_EQ(krcpFileFindSourceFile(recipe, nullptr, nullptr), nullptr);
  EXPECT_EQ(lastError(), KRCP_ERROR_SOURCE_NULL);
  EXPECT_EQ(find("x:RpExt:\\("), "<null>"); // a pattern that does not compile
}

TEST_F(krcpSource, WorkspaceNamesAreNotLookedUp) {
  // No part.prt exists in the scratch directory, yet the name is returned. The part before
  // ":WkSp:" is cut out without looking on disk.
  EXPECT_EQ(find("part.prt:WkSp:ws1"), "part.prt");
  EXPECT_EQ(find("part.prt:WkSp:ws1:Part:p:Form:f"), "part.prt");
}

TEST_F(krcpSource, BesideReferenceThenSearchPaths) {
  makeDirs("ref");
  makeDirs("data/y/z");
  makeDirs("data/q/x");
  makeDirs("flat");
  write("ref/near.asm", "x");
  write("data/y/z/model.asm", "x");
  write("data/q/x/model2.asm", "x");
  write("flat/f.asm", "x");
  set("srcPath", "0", path("flat").c_str());
  set("srcPath", "1", (path("data") + "/...").c_str());
  // The reference file itself is never created; only its directory matters. "ref" is in no search
  // path, so near.asm can be found only through it.
  std::string reference = path("ref/job.xml");
  EXPECT_EQ(find("near.asm", reference.c_str()), path("ref/near.asm"));
  EXPECT_EQ(find("f.asm"), path("flat/f.asm"));
  EXPECT_EQ(find("model.asm"), path("data/y/z/model.asm"));
  // The name may carry a directory of its own. It is tried below each directory of the "/..."
  // search and fits under data/q.
  EXPECT_EQ(find("x/model2.asm"), path("data/q/x/model2.asm"));
  // A name beginning with '/' is not searched in any search path.
  EXPECT_EQ(find("/model.asm"), "<null>");
}

TEST_F(krcpSource, GlobalSearchPathsAfterRecipeOnes) {
  makeDirs("global");
  write("global/g.asm", "x");
  krcpGlobalAddSourceSearchPath(path("global").c_str());
  // The recipe has no search path here, so the file can come only from the global list, which
  // belongs to the library and not to the recipe.
  EXPECT_EQ(find("g.asm"), path("global/g.asm"));
}

TEST_F(krcpSource, RecursiveSearchDepthIsBounded) {
  std::string deep = "tree";
  for (int level = 1; level <= 29; level++) deep += "/d";
  makeDirs(deep);
  // Levels below the top: "tree" is level 0, file at level 28 is found,
  // a file at level 29 is not.
  std::string level28 = deep.substr(0, deep.size() - 2);
  write(level28 + "/reach.asm", "x");
  write(deep + "/beyond.asm", "x");
  set("srcPath", "0", (path("tree") + "/...").c_str());
  EXPECT_EQ(find("reach.asm"), path(level28 + "/reach.asm"));
  EXPECT_EQ(find("beyond.asm"), "<null>");
  char buffer[KRCP_PATH_SIZE];
  std::snprintf(buffer, sizeof(buffer), "%s", path("tree").c_str());
  // Here the search starts counting at 1, so the file found above at level 28 now falls on level
  // 29 and is out of reach.
  char *found = krcpFileFindSrcFileInSubDirs("reach.asm", buffer, 1, nullptr);
  EXPECT_EQ(found, nullptr);
  EXPECT_STREQ(buffer, path("tree").c_str()); // the buffer is given back as it was
}

TEST_F(krcpSource, LinksBackUpTheTreeAreNotSearchedAgain) {
  makeDirs("loop/sub");
  write("loop/sub/f.asm", "x");
  // "aa" sorts before "sub" and leads back to "loop" itself.
  ASSERT_EQ(symlink(".", path("loop/aa").c_str()), 0);
  ASSERT_EQ(symlink("..", path("loop/sub/up").c_str()), 0);
  set("srcPath", "0", (path("loop") + "/...").c_str());
  // The result must run through the real directories and not through a link, as loop/aa/sub/f.asm
  // would.
  EXPECT_EQ(find("f.asm"), path("loop/sub/f.asm"));
  // Each further link back up would multiply the work at every level.
  ASSERT_EQ(symlink(".", path("loop/ab").c_str()), 0);
  ASSERT_EQ(symlink(".", path("loop/ac").c_str()), 0);
  // A name that does not exist forces the whole tree to be searched, with four links leading back
  // up: aa, ab, ac and sub/up.
  EXPECT_EQ(find("absent.asm"), "<null>");
  // A link to a directory elsewhere is still followed.
  makeDirs("elsewhere");
  write("elsewhere/g.asm", "x");
  ASSERT_EQ(symlink(path("elsewhere").c_str(), path("loop/sub/ext").c_str()), 0);
  // The result keeps the name of the link and does not show the directory it points to.
  EXPECT_EQ(find("g.asm"), path("loop/sub/ext/g.asm"));
}

TEST_F(krcpSource, RemoveExtension) {
  struct {
    const char *pattern, *in, *out;
  } cases[] = {{"\\.[a-z]*$", "model.catpart", "model"},
               {"\\.[a-z]*$", ".hidden", ".hidden"},       // a match at position 0 keeps the name
               {"\\(", "model.catpart", "model.catpart"}}; // bad pattern skipped
  for (const auto &c : cases) {
    set("rmext", "r0", c.pattern);
    char *out = krcpFileRemoveExtension(recipe, c.in);
    EXPECT_STREQ(out, c.out) << c.pattern << " " << c.in;
    std::free(out);
  }
  // Without a recipe there are no patterns. The name comes back unchanged, but still as memory to
  // be freed.
  char *out = krcpFileRemoveExtension(nullptr, "a.b");
  EXPECT_STREQ(out, "a.b");
  std::free(out);
}

TEST_F(krcpSource, RelativeSourceName) {
  set("srcPath", "0", "/data/...");
  set("srcPath", "1", "/other/");
  set("srcPath", "2", "/plain");
  // "/data/...", "/other/" and "/plain" all act as directory prefixes, with or without the ending.
  // "/data/sub/f.prt" less "/data/" leaves "sub/f.prt".
  EXPECT_STREQ(krcpFileGetRelativeSourceName(recipe, "/data/sub/f.prt"), "sub/f.prt");
  EXPECT_STREQ(krcpFileGetRelativeSourceName(recipe, "/other/x.prt"), "x.prt");
  EXPECT_STREQ(krcpFileGetRelativeSourceName(recipe, "/plain/y.prt"), "y.prt");
  // A prefix has to end at a directory boundary, so "/plain" does not match "/plainer".
  EXPECT_EQ(krcpFileGetRelativeSourceName(recipe, "/plainer/y.prt"), nullptr);
  EXPECT_EQ(krcpFileGetRelativeSourceName(recipe, "/elsewhere/y.prt"), nullptr);
}

TEST_F(krcpSource, CreateSourceNameParts) {
  // The parts follow in a fixed order, and a null part is left out together with its label, as the
  // second call shows.
  char *name = krcpFileCreateSourceName(recipe, "a.prt", "ws", "p1", "f1");
  EXPECT_STREQ(name, "a.prt:WkSp:ws:Part:p1:Form:f1");
  std::free(name);
  set("rpext", "r0", "^a"); // matches at position 0 only: no cut
  set("rpext", "r1", "\\.prt");
  // The first rule matches only at position 0 and would leave no base name, so the next one is
  // tried: "\.prt" matches at position 1 and leaves "a".
  name = krcpFileCreateSourceName(recipe, "a.prt", nullptr, "p1", nullptr);
  EXPECT_STREQ(name, "a:RpExt:\\.prt:Part:p1");
  std::free(name);
}

} // namespace
