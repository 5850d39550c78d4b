/*
 * Checks copying, moving, backing up and reading files by running the C functions on real files in
 * a scratch directory, then comparing return values, the last error code and what is left on disk.
 * The backup tests choose the save directory through QXLENS_SAVE, which is process-wide state, so
 * the fixture clears it before and after a test. Steps inside a test often build on earlier ones:
 * a directory made by one backup changes the result of the next. The allowed-list cases run in
 * child processes because they depend on QXLENS_HOME and end by exiting.
 */
#include "kit_scratch.h"
#include "kpg_copy.h"
#include "kpg_msg.h"

#include "kapi/libkpg/kpg_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using kpgtest::take;

class CopyTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty scratch path, dir_ /
  // "src" would be just "src", and the tests would write into the current directory.
  void SetUp() override {
    ASSERT_FALSE(scratch_.dir.empty());
    unsetenv("QXLENS_SAVE");
  }
  void TearDown() override { unsetenv("QXLENS_SAVE"); }
  std::string at(const std::string &name) const { return scratch_.path(name); }
  KitScratch scratch_{"kpgC_copy"};
  // Initialised from scratch_, so it must stay declared after it.
  const fs::path dir_{scratch_.dir};
};

TEST_F(CopyTest, CopyAndMove) {
  std::string big(10000, 'q');
  // A zero byte in the middle shows that the copy goes by length: string handling would stop after
  // 5000 of the 10000 bytes.
  big[5000] = '\0';
  kitWriteFile(dir_ / "src", big);
  kitWriteFile(dir_ / "dst", "old contents that are longer than nothing");
  EXPECT_EQ(kpgFileCopy(at("dst").c_str(), at("src").c_str()), 0);
  EXPECT_EQ(kitReadFile(dir_ / "dst"), big);
  EXPECT_EQ(kpgFileMove(at("moved").c_str(), at("src").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "src"));
  EXPECT_EQ(kitReadFile(dir_ / "moved"), big);
  // The destination is the first argument. A missing source gives 1023, while a destination that
  // cannot be created, here in a directory that does not exist, gives 1024.
  EXPECT_EQ(kpgFileCopy(at("x").c_str(), at("missing").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1023);
  EXPECT_EQ(kpgFileCopyContents(at("nodir/x").c_str(), at("moved").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1024);
}

TEST_F(CopyTest, SameFileUnderTwoNamesIsLeftAlone) {
  kitWriteFile(dir_ / "a.txt", "keep");
  // Differs from a.txt as a string but names the same file, so comparing names is not enough.
  // Opening it for writing would empty the source before it was read, and a move that deletes its
  // source would lose the file.
  std::string other = at("./a.txt");
  EXPECT_EQ(kpgFileCopy(other.c_str(), at("a.txt").c_str()), 0);
  EXPECT_EQ(kpgFileMove(other.c_str(), at("a.txt").c_str()), 0);
  EXPECT_EQ(kitReadFile(dir_ / "a.txt"), "keep");
  // Names differing in case are different files here.
  EXPECT_EQ(kpgFileCopy(at("A.TXT").c_str(), at("a.txt").c_str()), 0);
  EXPECT_EQ(kitReadFile(dir_ / "A.TXT"), "keep");
}

TEST_F(CopyTest, FailedMoveKeepsTheDestination) {
  kitWriteFile(dir_ / "dst", "old");
  EXPECT_EQ(kpgFileMove(at("dst").c_str(), at("missing").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1023);
  // The source has to be found missing before the destination is touched, otherwise "old" would be
  // gone with nothing to replace it.
  EXPECT_EQ(kitReadFile(dir_ / "dst"), "old");
}

TEST_F(CopyTest, BackupOntoItselfKeepsTheFile) {
  for (const char *save : {"", "."}) {
    kitWriteFile(dir_ / "m7", "data");
    // A relative save directory is taken from the directory of the file, so with "." the backup
    // path is the path of m7 itself. The call must fail with 1014 and leave the data in place.
    setenv("QXLENS_SAVE", save, 1);
    EXPECT_EQ(kpgFileNameBackup(at("m7").c_str(), nullptr), -1) << save;
    EXPECT_EQ(kpgErrorGetLastCode(), 1014);
    EXPECT_EQ(kitReadFile(dir_ / "m7"), "data") << save;
  }
}

TEST_F(CopyTest, MoveAcrossFileSystemsCopiesAndRemoves) {
  // /dev/shm is a separate file system on Linux; skip where it is not.
  fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no second file system";
  // /dev/shm is shared by all processes, so the process id keeps parallel runs apart.
  fs::path target = shm / ("kpgC_move_" + std::to_string(getpid()));
  kitWriteFile(dir_ / "f", "payload");
  // A rename cannot cross file systems, so the move has to copy the data and then delete the
  // source.
  EXPECT_EQ(kpgFileMove(target.c_str(), at("f").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "f"));
  EXPECT_EQ(kitReadFile(target), "payload");
  // Names that a shell would act on are only names here.
  std::string odd = at("a;touch kpgC_pwned;b");
  kitWriteFile(odd, "x");
  EXPECT_EQ(kpgFileMove(target.c_str(), odd.c_str()), 0);
  // Looked up relative to the current directory, because that is where a command started by this
  // process would create it.
  EXPECT_FALSE(fs::exists("kpgC_pwned"));
  EXPECT_FALSE(fs::exists(odd));
  fs::remove(target);
  // A backup on another file system is copied there instead of renamed.
  fs::path save = shm / ("kpgC_save_" + std::to_string(getpid()));
  setenv("QXLENS_SAVE", save.c_str(), 1);
  kitWriteFile(dir_ / "out.qxs", "model");
  EXPECT_EQ(kpgFileNameBackup(at("out.qxs").c_str(), nullptr), 1);
  EXPECT_FALSE(fs::exists(dir_ / "out.qxs"));
  EXPECT_EQ(kitReadFile(save / "out.qxs"), "model");
  fs::remove_all(save);
}

TEST_F(CopyTest, BackupAndRemove) {
  kitWriteFile(dir_ / "model.qxs", "one");
  char *backup = nullptr;
  // The result counts the directories that had to be created: 1 here for qxlens.sav, and 0 for the
  // second backup, which finds it in place and replaces "one" with "two".
  EXPECT_EQ(kpgFileNameBackup(at("model.qxs").c_str(), &backup), 1);
  EXPECT_EQ(take(backup), at("qxlens.sav/model.qxs"));
  EXPECT_FALSE(fs::exists(dir_ / "model.qxs"));
  kitWriteFile(dir_ / "model.qxs", "two");
  EXPECT_EQ(kpgFileNameBackup(at("model.qxs").c_str(), &backup), 0);
  EXPECT_EQ(kitReadFile(dir_ / "qxlens.sav" / "model.qxs"), "two");
  // The second argument is how many directory levels to remove after the file. Passing 1 undoes
  // the directory made by the first backup. The name itself stays owned by the caller, hence the
  // free below.
  EXPECT_EQ(kpgFileNameRemoveBackup(backup, 1), 0);
  EXPECT_FALSE(fs::exists(dir_ / "qxlens.sav"));
  std::free(backup);

  // A file that does not exist is no error; the null name tells the caller that there is nothing
  // to restore.
  EXPECT_EQ(kpgFileNameBackup(at("none").c_str(), &backup), 1);
  EXPECT_EQ(backup, nullptr);

  kitWriteFile(dir_ / "m2", "x");
  setenv("QXLENS_SAVE", "DISABLE", 1);
  // DISABLE still removes the original but keeps no copy of it.
  EXPECT_EQ(kpgFileNameBackup(at("m2").c_str(), &backup), 0);
  EXPECT_FALSE(fs::exists(dir_ / "m2"));

  kitWriteFile(dir_ / "m3", "x");
  setenv("QXLENS_SAVE", "saves/deep", 1);
  // Both saves and saves/deep are new, so the count is 2.
  EXPECT_EQ(kpgFileNameBackup(at("m3").c_str(), nullptr), 2);
  EXPECT_TRUE(fs::exists(dir_ / "saves" / "deep" / "m3"));

  kitWriteFile(dir_ / "m4", "x");
  setenv("QXLENS_SAVE", at("abs").c_str(), 1);
  EXPECT_EQ(kpgFileNameBackup(at("m4").c_str(), nullptr), 1);
  EXPECT_TRUE(fs::exists(dir_ / "abs" / "m4"));

  fs::create_directories(dir_ / "adir");
  EXPECT_EQ(kpgFileNameBackup(at("adir").c_str(), nullptr), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1011);
  kitWriteFile(dir_ / "m5", "x");
  // A directory already occupies the backup's name, so the file cannot be put there.
  fs::create_directories(dir_ / "abs" / "m5");
  EXPECT_EQ(kpgFileNameBackup(at("m5").c_str(), nullptr), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1016);

  EXPECT_EQ(kpgFileNameRemoveBackup(nullptr, 3), 0);
  EXPECT_EQ(kpgFileNameRemoveBackup(at("missing").c_str(), 0), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1020);
  // The backup file goes first and then the directory, which still holds m5, so the call reports
  // 1022 although abs/m4 is already deleted.
  EXPECT_EQ(kpgFileNameRemoveBackup(at("abs/m4").c_str(), 1), -1);
  EXPECT_FALSE(fs::exists(dir_ / "abs" / "m4"));
  EXPECT_TRUE(fs::exists(dir_ / "abs")); // still holds m5/
  EXPECT_EQ(kpgErrorGetLastCode(), 1022);

  kitWriteFile(dir_ / "m6", "x");
  // The drive prefix is dropped and the rest is used as an absolute path.
  setenv("QXLENS_SAVE", ("c:" + at("drive")).c_str(), 1);
  EXPECT_EQ(kpgFileNameBackup(at("m6").c_str(), nullptr), 1);
  EXPECT_TRUE(fs::exists(dir_ / "drive" / "m6"));
}

TEST_F(CopyTest, ReadText) {
  kitWriteFile(dir_ / "t", std::string("line\r\nnext\rx\r\n\x1a"));
  // In text mode "\r\n" becomes "\n", the lone "\r" after "next" stays, and the final 0x1a is
  // dropped. With flags 0 the bytes come back unchanged.
  EXPECT_EQ(take(kpgFileReadText(at("t").c_str(), KPG_READ_TEXT)), "line\nnext\rx\n");
  EXPECT_EQ(take(kpgFileReadText(at("t").c_str(), 0)), "line\r\nnext\rx\r\n\x1a");
  kitWriteFile(dir_ / "empty", "");
  EXPECT_EQ(take(kpgFileReadText(at("empty").c_str(), 0)), "");
  EXPECT_EQ(take(kpgFileReadText(at("empty").c_str(), KPG_READ_EMPTY_NULL)), "<null>");
  EXPECT_EQ(take(kpgFileReadText(at("missing").c_str(), 0)), "<null>");
  // The explicit length 5 is needed to get the zero byte into the file. The result is a plain C
  // string, so a reader of it sees only "ab".
  kitWriteFile(dir_ / "z", std::string("ab\0cd", 5));
  EXPECT_EQ(take(kpgFileReadText(at("z").c_str(), 0)), "ab");
}

TEST_F(CopyTest, AllowedList) {
  std::string root = dir_.string();
  // Expectations that fail in the child would not reach the parent, so the checks are gathered in
  // ok and passed on as the exit status. The expected message comes from the failing lookups at
  // the end; "pdf" itself is found under etc/pdftools.
  EXPECT_EXIT(
      {
        setenv("QXLENS_HOME", root.c_str(), 1);
        fs::create_directories(fs::path(root) / "etc" / "pdftools");
        kitWriteFile(fs::path(root) / "etc" / "pdftools" / "allowed-list.txt",
                     "a.txt\r\nb.txt\r\n");
        char *list = kpgAllowedListRead("pdf");
        bool ok = list && std::string(list) == "a.txt\nb.txt\n";
        std::free(list);
        ok = ok && kpgAllowedListRead("none") == nullptr &&
             kpgAllowedListRead(nullptr) == nullptr && kpgErrorGetLastCode() == 1036;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Failed to find allowed list path");
  // Needs a process of its own, since the root directory is settled on first use and the case
  // above has already set one.
  EXPECT_EXIT(
      {
        unsetenv("QXLENS_HOME");
        bool ok = kpgAllowedListRead("pdf") == nullptr && kpgErrorGetLastCode() == 1036;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Failed to get root directory QxLensHome");
}

} // namespace
