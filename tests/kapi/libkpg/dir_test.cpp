/*
 * Exercises the directory functions: current, start and working directory, root and temp lookup
 * from the environment, listings by pattern, and removal of trees. The current directory belongs
 * to the whole process, so the fixture goes back to the start directory after a test. Lookups that
 * depend on environment variables or are remembered after the first call run in child processes,
 * which report through their exit status and stderr. Listing and removal work on small trees built
 * in the scratch directory.
 */
#include "kit_scratch.h"
#include "kpg_dir.h"
#include "kpg_filename.h"
#include "kpg_mem.h"
#include "kpg_msg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete on disk when
// this returns.
void touch(const fs::path &p) { std::ofstream(p) << "x"; }

// Takes over the array: the names are copied first, then the array is freed. Sorting makes the
// comparison independent of the order in which the directory is read. A null array with a count of
// 0 or -1 gives an empty vector.
std::vector<std::string> sorted(char **names, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(names[i]);
  if (names) kpgStringArrayFree(count, names);
  std::sort(out.begin(), out.end());
  return out;
}

// The returned string belongs to the caller, so it is copied before being freed.
std::string takeTemp() {
  char *temp = kpgDirectoryGetTemp();
  std::string out = temp;
  std::free(temp);
  return out;
}

class DirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.dir.empty()); }
  void TearDown() override {
    // Later tests compare the start directory with the current one, so the process must not stay
    // in the scratch directory.
    kpgDirectoryRestoreStart();
    std::error_code ec;
    // Gives back the write permission taken by the undeletable-entry test so that the tree can be
    // deleted. Other tests have no t/locked, and the error_code form keeps that from throwing.
    fs::permissions(dir_ / "t" / "locked", fs::perms::owner_all, ec);
  }
  KitScratch scratch_{"kpgC_dir"};
  const fs::path dir_{scratch_.dir};
};

TEST_F(DirTest, CurrentAndStart) {
  std::string start = kpgDirectoryGetStart();
  EXPECT_EQ(start, fs::current_path().string());
  // The result is 1 for a change, -1 for a failure and 0 for a null name, which changes nothing.
  // The added "/./" must not show up in the stored name.
  ASSERT_EQ(kpgDirectorySetCurrent((dir_.string() + "/./").c_str()), 1);
  EXPECT_EQ(std::string(kpgDirectoryGetCurrent()), dir_.string());
  EXPECT_EQ(fs::current_path(), dir_);
  EXPECT_EQ(kpgDirectorySetCurrent((dir_ / "missing").c_str()), -1);
  // A failed change leaves the remembered directory as it was.
  EXPECT_EQ(std::string(kpgDirectoryGetCurrent()), dir_.string());
  EXPECT_EQ(kpgDirectorySetCurrent(nullptr), 0);
  EXPECT_EQ(kpgDirectoryRestoreWorking(), 1); // no working directory: the start
  EXPECT_EQ(std::string(kpgDirectoryGetCurrent()), start);
  char buffer[KPG_PATH_SIZE];
  // The drive letter makes no difference here: the answer is the current directory.
  kpgDirectoryGetDriveCurrent('c', buffer);
  EXPECT_EQ(std::string(buffer), start);
  setenv("HOME", "/home/someone/", 1);
  kpgDirectoryGetHome(buffer);
  EXPECT_STREQ(buffer, "/home/someone");
}

TEST_F(DirTest, WorkingDirectoryFromEnvironment) {
  std::string target = dir_.string();
  // The working directory is remembered apart from the current one: after going back to the start,
  // RestoreWorking must still find the target.
  EXPECT_EXIT(
      {
        setenv("QXLENS_WORKING_DIR", target.c_str(), 1);
        kpgDirectoryInit();
        bool ok = std::string(kpgDirectoryGetCurrent()) == target;
        kpgDirectoryRestoreStart();
        ok = ok && kpgDirectoryRestoreWorking() == 1 && fs::current_path() == target;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // An unusable working directory is reported on stderr, and the process stays in the start
  // directory.
  EXPECT_EXIT(
      {
        setenv("QXLENS_WORKING_DIR", (target + "/missing").c_str(), 1);
        kpgDirectoryInit();
        std::exit(std::string(kpgDirectoryGetCurrent()) == kpgDirectoryGetStart() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Failed to change to directory");
}

TEST_F(DirTest, RootIsDecidedOnce) {
  // The variable name is built from the program's base name, so /opt/bin/tool reads
  // QXLENS_TOOL_HOME, which wins over QXLENS_HOME. "/opt/tool\home/" becomes "/opt/tool/home". The
  // later change to /elsewhere has no effect, and both calls return strings that the caller frees.
  EXPECT_EXIT(
      {
        kpgProgramSetName("/opt/bin/tool");
        setenv("QXLENS_HOME", "/opt/qx", 1);
        setenv("QXLENS_TOOL_HOME", "/opt/tool\\home/", 1);
        char *root = kpgDirectoryGetRoot();
        setenv("QXLENS_TOOL_HOME", "/elsewhere", 1);
        char *again = kpgDirectoryGetRoot();
        bool ok = std::string(root) == "/opt/tool/home" && std::string(again) == root;
        std::free(root);
        std::free(again);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A failed lookup is remembered too: setting QXLENS_HOME after the first call does not bring a
  // root back.
  EXPECT_EXIT(
      {
        unsetenv("QXLENS_HOME");
        kpgProgramSetName("tool");
        unsetenv("QXLENS_TOOL_HOME");
        char *root = kpgDirectoryGetRoot();
        setenv("QXLENS_HOME", "/late", 1);
        std::exit(root == nullptr && kpgDirectoryGetRoot() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DirTest, TempDirectoryFromEnvironment) {
  std::string target = dir_.string();
  // With TMPDIR unset and TEMP passed over, the lookup reaches TMP, whose backslashes must be
  // turned back into slashes to equal the target.
  EXPECT_EXIT(
      {
        unsetenv("TMPDIR");
        setenv("TEMP", "", 1);
        std::string back = target;
        std::replace(back.begin(), back.end(), '/', '\\');
        setenv("TMP", back.c_str(), 1);
        std::exit(takeTemp() == target ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // With none of the variables set, the error is printed but /tmp is still returned, so callers
  // get a usable string.
  EXPECT_EXIT(
      {
        unsetenv("TMPDIR");
        unsetenv("TEMP");
        unsetenv("TMP");
        std::exit(takeTemp() == "/tmp" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Error:TEMP directory is not set");
  // A directory that does not exist is reported but returned all the same.
  EXPECT_EXIT(
      {
        setenv("TMPDIR", (target + "/nothing").c_str(), 1);
        std::exit(takeTemp() == target + "/nothing" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Error:TEMP directory is not accessible");
}

TEST_F(DirTest, Listings) {
  touch(dir_ / "a.txt");
  touch(dir_ / "b.dat");
  fs::create_directories(dir_ / "d");
  std::string base = dir_.string() + "/";
  char **names = nullptr;
  // Directories are listed with a final "/". The caller owns the array and frees it together with
  // its count.
  int n = kpgDirectoryList(base.c_str(), &names);
  EXPECT_EQ(sorted(names, n), (std::vector<std::string>{"a.txt", "b.dat", "d/"}));
  // Only the part up to the last slash matters to a plain listing, so "whatever" is ignored and
  // all 3 entries come back.
  n = kpgDirectoryList((base + "whatever").c_str(), &names);
  EXPECT_EQ(n, 3);
  kpgStringArrayFree(n, names);
  // For the matching and excluding forms, the part after the last slash is a regular expression
  // for the entry name.
  n = kpgDirectoryListMatching((base + ".*\\.txt").c_str(), &names);
  EXPECT_EQ(sorted(names, n), (std::vector<std::string>{"a.txt"}));
  n = kpgDirectoryListExcluding((base + ".*\\.txt").c_str(), &names);
  EXPECT_EQ(sorted(names, n), (std::vector<std::string>{"b.dat", "d/"}));
  n = kpgDirectoryListMatching((base + "d/").c_str(), &names); // lists d itself
  EXPECT_EQ(n, 0);
  EXPECT_EQ(names, nullptr);
  // The pattern has to cover the whole name: two characters fit "d/" but not "a.txt", which a
  // partial match would also accept.
  n = kpgDirectoryListMatching((base + "..").c_str(), &names); // names carry their "/"
  EXPECT_EQ(sorted(names, n), (std::vector<std::string>{"d/"}));
  // A result of -1 means the listing failed, while 0 means nothing matched. The array pointer is
  // reset to null, so the one freed earlier is not left behind.
  EXPECT_EQ(kpgDirectoryListMatching((base + "\\(").c_str(), &names), -1);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(kpgDirectoryListMatching((base + "zz").c_str(), &names), 0);
  EXPECT_EQ(kpgDirectoryList((base + "missing/").c_str(), &names), -1);
  // Without a slash there is no directory part, and the result is the single entry "/", not a
  // listing of the current directory.
  n = kpgDirectoryList("nodir", &names);
  EXPECT_EQ(sorted(names, n), (std::vector<std::string>{"/"}));
}

TEST_F(DirTest, RemoveTreeStaysInsideTheTree) {
  fs::create_directories(dir_ / "t" / "sub" / "deeper");
  touch(dir_ / "t" / "f");
  touch(dir_ / "t" / "sub" / "deeper" / "g");
  fs::create_directories(dir_ / "outside");
  touch(dir_ / "outside" / "keep");
  // The link has to be removed as an entry of t. Following it would delete outside/keep.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "t" / "link");
  EXPECT_EQ(kpgDirectoryRemove((dir_ / "t").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "t"));
  EXPECT_TRUE(fs::exists(dir_ / "outside" / "keep"));
  EXPECT_EQ(kpgDirectoryRemove((dir_ / "t").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1035);
}

TEST_F(DirTest, RemoveTreeWithoutFinalSlashLeavesSiblings) {
  fs::create_directories(dir_ / "t");
  touch(dir_ / "t" / "a");
  // These siblings catch wrongly joined paths: entry "a" of t would become "ta" if the slash were
  // left out, or the sibling "a" if the last part of the path were dropped.
  touch(dir_ / "a");
  touch(dir_ / "ta");
  EXPECT_EQ(kpgDirectoryRemoveTree((dir_ / "t").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "t"));
  EXPECT_TRUE(fs::exists(dir_ / "a"));
  EXPECT_TRUE(fs::exists(dir_ / "ta"));
  // An empty name is refused, never taken as the root.
  EXPECT_EQ(kpgDirectoryRemoveTree(""), -1);
  EXPECT_EQ(kpgDirectoryRemove(""), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1035);
}

TEST_F(DirTest, RemoveTreeWithUndeletableEntryFails) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::create_directories(dir_ / "t" / "locked");
  touch(dir_ / "t" / "locked" / "f");
  // Without write permission on the directory its entries can be listed but not deleted, so
  // removal has to fail at f and report -1.
  fs::permissions(dir_ / "t" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(kpgDirectoryRemoveTree((dir_.string() + "/t/").c_str()), -1);
  EXPECT_TRUE(fs::exists(dir_ / "t" / "locked" / "f"));
}

} // namespace
