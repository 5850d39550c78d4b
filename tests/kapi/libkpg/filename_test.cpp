/*
 * Checks the kit's file name functions, from splitting and joining to correction, searching, path
 * creation and temporary names. Pure string cases run as plain tests. Those that touch the disk
 * use a fixture that makes a scratch directory the kit's current directory, so relative names
 * resolve inside it, and puts the former one back afterwards. Returned strings go through take(),
 * which copies and frees them and turns null into "<null>", so a failed lookup can be compared as
 * text.
 */
#include "kit_scratch.h"
#include "kpg_dir.h"
#include "kpg_filename.h"
#include "kpg_msg.h"

#include "kapi/libkpg/kpg_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using kpgtest::take;

void touch(const fs::path &p, const std::string &text = "x") { std::ofstream(p) << text; }

// A fresh directory that is also the kit's current directory for the test.
class FileNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored before anything can fail: googletest calls TearDown even after a fatal failure here,
    // and TearDown needs this path.
    saved_ = fs::current_path();
    ASSERT_FALSE(scratch_.dir.empty());
    ASSERT_EQ(kpgDirectorySetCurrent(dir_.c_str()), 1);
  }
  // Runs before the members are destroyed, so the former directory is current again by the time
  // scratch_ goes.
  void TearDown() override { kpgDirectorySetCurrent(saved_.c_str()); }
  std::string at(const std::string &name) const { return scratch_.path(name); }
  fs::path saved_;
  KitScratch scratch_{"kpgC_fn"};
  // Must stay declared after scratch_, because members are initialised in declaration order and
  // this one reads scratch_.dir.
  const fs::path dir_{scratch_.dir};
};

TEST(FileName, ParseAndJoin) {
  EXPECT_STREQ(kpgFileNameGetBase("c:\\data\\part.v2.CATPart"), "part.v2.CATPart");
  char *d, *b, *e;
  // Only the last dot separates the extension. The directory keeps its closing separator, while
  // the extension loses its dot.
  kpgFileNameSplit("c:\\data\\part.v2.CATPart", &d, &b, &e);
  EXPECT_EQ(take(d), "c:\\data\\");
  EXPECT_EQ(take(b), "part.v2");
  EXPECT_EQ(take(e), "CATPart");
  // Parts that are absent come back as empty strings, not null, which take() would show as
  // "<null>".
  kpgFileNameSplit("readme", &d, &b, &e);
  EXPECT_EQ(take(d), "");
  EXPECT_EQ(take(b), "readme");
  EXPECT_EQ(take(e), "");

  EXPECT_EQ(take(kpgFileNameCreate("out/", "model", "qxs")), "out/model.qxs");
  EXPECT_EQ(take(kpgFileNameCreate("out/", "model", "")), "out/model");
  // An absolute name displaces the directory altogether, and a null extension adds no dot, just
  // like an empty one.
  EXPECT_EQ(take(kpgFileNameCreate("out", "/abs/model", nullptr)), "/abs/model");
  EXPECT_EQ(take(kpgFileNameCreate("out", "model", "qxs")), "out/model.qxs");
  EXPECT_EQ(take(kpgFileNameCreate(nullptr, "model", "qxs")), "model.qxs");
  // An empty name (the base of "model:") still lies inside the directory.
  EXPECT_EQ(take(kpgFileNameCreate("out", "", "qxs")), "out/.qxs");
  EXPECT_EQ(take(kpgFileNameCreate("out", nullptr, nullptr)), "out/");
  EXPECT_EQ(take(kpgFileNameCreate("out/", "", "png")), "out/.png");
  EXPECT_EQ(take(kpgFileNameCreate(nullptr, "", "qxs")), ".qxs");

  // The second argument switches the fixed subdirectory on: 1 gives out/olfiles/s/, 0 leaves the
  // file directly in out/.
  EXPECT_EQ(take(kpgFileNameCreateInOlfilesDir("out", 1, "s", "m", "ol")), "out/olfiles/s/m.ol");
  EXPECT_EQ(take(kpgFileNameCreateInOlfilesDir("out", 0, "", "m", "ol")), "out/m.ol");
  EXPECT_EQ(take(kpgFileNameCreateInTextureDir("out/", 1, nullptr, "t", "png")),
            "out/texture/t.png");
  EXPECT_EQ(take(kpgFileNameCreateInOblconnectDir("", 1, nullptr, "c", "x")), "oblconnect/c.x");
  // The last argument decides two things at once: 0 drops "lib" and ends in .vdi, KPG_VDI_LIBRARY
  // keeps "lib" and ends in .vdl.
  EXPECT_EQ(take(kpgFileNameCreateInVdifilesDir("out", 1, "lib", "v", 0)), "out/vdifiles/v.vdi");
  EXPECT_EQ(take(kpgFileNameCreateInVdifilesDir("out", 1, "lib", "v", KPG_VDI_LIBRARY)),
            "out/vdifiles/lib/v.vdl");
  EXPECT_EQ(take(kpgFileNameCreateInSubDir("out/", "sub/", "s2", "m", nullptr)), "out/sub/s2/m");
  EXPECT_EQ(take(kpgFileNameCreateInSubDir("", "", "s2", "m", nullptr)), "s2/m");
  EXPECT_EQ(take(kpgFileNameAddNumber("a", 3)), "a_3");
  EXPECT_EQ(take(kpgFileNameAddNumber("a", -1)), "a");

  // Only a final dot followed purely by digits counts as a version, and zero does not: "part.3" is
  // cut, "part.0" and "part.3a" stay.
  const struct {
    const char *in, *out;
  } versions[] = {{"part.3", "part"},
                  {"part.0", "part.0"},
                  {"part.txt", "part.txt"},
                  {"part.3a", "part.3a"},
                  {"part.", "part."}};
  for (const auto &v : versions) {
    // The name is shortened in place, so each literal is first copied into a writable buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", v.in);
    kpgFileNameRemoveVersion(buffer);
    EXPECT_STREQ(buffer, v.out) << v.in;
  }
  char slashes[] = "a\\b/c";
  kpgFileNameToSlash(slashes);
  EXPECT_STREQ(slashes, "a/b/c");
  kpgFileNameToBackslash(slashes);
  EXPECT_STREQ(slashes, "a\\b\\c");
}

TEST_F(FileNameTest, CorrectTable) {
  std::string cwd = dir_.string();
  // Relative names gain the current directory, drive prefixes vanish, and ".." stops at the root,
  // so "/../../etc" gives "/etc". An inner double slash or a one-letter drive restarts the path:
  // "x/y//z" gives "/z" and "junk/c:/y" gives "/y". The colon in "/data/run:a/x" follows a longer
  // word and is kept.
  const struct {
    const char *in;
    std::string out;
  } cases[] = {
      {"sub\\a.txt", cwd + "/sub/a.txt"},
      {"/x/y", "/x/y"},
      {"c:/a/./b/../c/", "/a/c"},
      {"c:\\a\\b", "/a/b"},
      {"c:/a/..", "/"},
      {"c:/..", "/"},
      {"/..", "/"},
      {"/../../etc", "/etc"},
      {"c:/x//y", "/y"},
      {"x/y//z", "/z"},
      {"a///b", "//b"},
      {"//srv/share/f", "//srv/share/f"},
      {"", cwd},
      {".", cwd},
      {"./", cwd},
      {"a/.x/..y", cwd + "/a/.x/..y"},
      {"a/b/", cwd + "/a/b"},
      {"/", "/"},
      {"d:rel", cwd + "/rel"},
      {"junk/c:/y", "/y"},
      {"/data/run:a/x", "/data/run:a/x"},
      {"a/b/../../..", "/" + fs::path(cwd).parent_path().relative_path().string()},
  };
  for (const auto &c : cases) EXPECT_EQ(take(kpgFileNameCorrect(c.in)), c.out) << c.in;
}

TEST_F(FileNameTest, FindAndFindProgram) {
  touch(at("model.qxs"));
  EXPECT_EQ(take(kpgFileNameFind("model", ".qxs", 1, nullptr)), at("model.qxs"));
  // Case matters: the file on disk is model.qxs.
  EXPECT_EQ(take(kpgFileNameFind("model.QXS", ".qxs", 1, nullptr)), "<null>");
  fs::create_directories(dir_ / "p1");
  fs::create_directories(dir_ / "p2");
  touch(dir_ / "p2" / "lib.dat");
  // The leading semicolon makes an empty entry, and p2 already ends in a slash, which must not be
  // doubled in the result.
  std::string list = ";" + at("p1") + ";" + at("p2") + "/";
  // Mode 2 consults the list; mode 0 below ignores the same list and finds nothing.
  EXPECT_EQ(take(kpgFileNameFind("lib.dat", nullptr, 2, list.c_str())), at("p2/lib.dat"));
  EXPECT_EQ(take(kpgFileNameFind("lib.dat", nullptr, 0, list.c_str())), "<null>");

  // tool.exe here wins over tool.bat anywhere; tool.com on PATH comes before.
  touch(at("tool.exe"));
  touch(at("p1/tool.bat"));
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", at("p1").c_str(), 1);
  EXPECT_EQ(take(kpgFileNameFindProgram("tool")), at("tool.exe"));
  touch(at("p1/tool.com"));
  EXPECT_EQ(take(kpgFileNameFindProgram("tool")), at("p1/tool.com"));
  // With an extension given, that very file is sought, although tool.com and tool.exe exist too.
  EXPECT_EQ(take(kpgFileNameFindProgram("tool.bat")), at("p1/tool.bat"));
  // The bare name needs its execute bit.
  touch(at("p2/run"));
  setenv("PATH", at("p2").c_str(), 1);
  EXPECT_EQ(take(kpgFileNameFindProgram("run")), "<null>");
  fs::permissions(dir_ / "p2" / "run", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(take(kpgFileNameFindProgram("run")), at("p2/run"));
  EXPECT_EQ(take(kpgFileNameFindProgram("p2/run")), at("p2/run"));
  setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(FileNameTest, CreatePath) {
  // The result counts the directories made, here a and a/b. What follows the last slash is taken
  // as a file name and not created.
  EXPECT_EQ(kpgFileNameCreatePath("a/b/c.txt", 0), 2);
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "c.txt"));
  EXPECT_EQ(kpgFileNameCreatePath("a/b/c.txt", 0), 0);
  EXPECT_EQ(kpgFileNameCreatePath("a/b/", 0), 0);
  EXPECT_EQ(kpgFileNameCreatePath("a/d/", 0), 1);
  touch(at("file"));
  // A regular file stands where a directory is needed, so creation fails and leaves an error code
  // behind.
  EXPECT_EQ(kpgFileNameCreatePath("file/x/y", 0), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1009);
}

// Answers the prompts of the asking path creation with the given keys.
int createPathAnswering(const std::string &path, const char *keys) {
  // Replaces standard input for good, so call it only in a process that is about to end. The value
  // -99 marks a failed setup, apart from the results the tests expect.
  int fds[2];
  if (pipe(fds) != 0) return -99;
  ssize_t n = write(fds[1], keys, std::strlen(keys));
  // With the write end closed, a prompt beyond the given keys meets end of file instead of waiting
  // forever.
  close(fds[1]);
  if (n < 0 || dup2(fds[0], 0) < 0) return -99;
  close(fds[0]);
  return kpgFileNameCreatePath(path.c_str(), 1);
}

TEST_F(FileNameTest, CreatePathAsks) {
  std::string refused = at("q/r/x");
  std::string allowed = at("s/t/x");
  // Runs in a child process, which keeps the changed standard input out of later tests. One "n"
  // refuses q, so r is not reached; "yY" answers once each for s and t. The pattern is matched
  // against the child's standard error.
  EXPECT_EXIT(
      {
        bool ok = createPathAnswering(refused, "n") == -1 && !fs::exists(dir_ / "q") &&
                  createPathAnswering(allowed, "yY") == 2 && fs::is_directory(dir_ / "s" / "t");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Create path \\[.*/q\\] \\(y/n\\) \\?");
}

TEST_F(FileNameTest, TempNamesAreReservedInOrder) {
  std::string model = at("model.qxs");
  std::string first = take(kpgFileNameCreateTemp(model.c_str()));
  EXPECT_EQ(first, at("model.0"));
  EXPECT_TRUE(fs::exists(first)); // reserved by exclusive creation
  EXPECT_EQ(take(kpgFileNameCreateTemp(model.c_str())), at("model.1"));
  // Here the number goes between prefix and extension, whereas kpgFileNameCreateTemp puts it in
  // place of the extension.
  EXPECT_EQ(take(kpgFileNameCreateTempFileInDirEx(dir_.c_str(), "t", "tmp")), at("t0.tmp"));
  EXPECT_EQ(take(kpgFileNameCreateTempFileInDirEx(dir_.c_str(), "t", "tmp")), at("t1.tmp"));
  // A directory still to be made: the name is handed out without reserving.
  std::string later = at("later/model.qxs");
  EXPECT_EQ(take(kpgFileNameCreateTemp(later.c_str())), at("later/model.0"));
}

TEST_F(FileNameTest, TempNamesRunOut) {
  // Occupies m.0 to m.999, after which no number is left to try and the result is null.
  for (int n = 0; n < 1000; ++n) touch(dir_ / ("m." + std::to_string(n)));
  std::string model = at("m.x");
  EXPECT_EQ(kpgFileNameCreateTemp(model.c_str()), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 1027);
}

TEST_F(FileNameTest, TempDirectories) {
  std::string first = take(kpgFileNameCreateTempDir(dir_.c_str(), "zip"));
  EXPECT_EQ(first, at("zip0/"));
  EXPECT_TRUE(fs::is_directory(first));
  // A plain file also blocks a name, so the next directory skips from zip0 to zip2.
  touch(at("zip1"));
  EXPECT_EQ(take(kpgFileNameCreateTempDir(dir_.c_str(), "zip")), at("zip2/"));
  char *inTemp = kpgFileNameCreateTempDir(nullptr, "kpgC_zip");
  ASSERT_NE(inTemp, nullptr);
  char *temp = kpgDirectoryGetTemp();
  // rfind with position 0 can match only at the start, so this tests that the temporary directory
  // is a prefix.
  EXPECT_EQ(std::string(inTemp).rfind(temp, 0), 0u);
  EXPECT_TRUE(fs::is_directory(inTemp));
  fs::remove(inTemp);
  std::free(temp);
  std::free(inTemp);
}

TEST(FileName, EscapeXml) {
  char out[KPG_PATH_SIZE];
  EXPECT_EQ(kpgFileNameEscapeXml("a&b<c>", out), 0);
  EXPECT_STREQ(out, "a&amp;b&lt;c&gt;");
  EXPECT_EQ(kpgFileNameEscapeXml("q\"'", out), 0);
  EXPECT_STREQ(out, "q&quot;&apos;");
  EXPECT_EQ(kpgFileNameEscapeXml("plain", out), 0);
  EXPECT_STREQ(out, "plain");
  // Each ampersand grows to five characters, 1500 in all. On overflow the output is emptied rather
  // than cut off in the middle of an entity.
  std::string longName(300, '&');
  EXPECT_EQ(kpgFileNameEscapeXml(longName.c_str(), out), -1);
  EXPECT_STREQ(out, "");
}

} // namespace
