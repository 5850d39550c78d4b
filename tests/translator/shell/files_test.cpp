// The shell's file utilities: sizes and line pieces, temporary and work
// directories, and copies, moves and removals that take paths as paths.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "shell_fixture.h"
#include "shell_internal.h"

namespace {

// Runs the file utilities on real files inside the test's own directory and checks both their
// results and what is left on disk. TEMP is pointed at that directory, and since the temporary
// directory is remembered once it has been asked for, the remembered value is dropped before and
// after each test. Without that, one test's paths would lead into the directory of another.
// Strings that the utilities allocate are released here with free.
class FilesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    setenv("TEMP", dir.c_str(), 1);
    forget_util_temp_dir();
  }
  void TearDown() override {
    forget_util_temp_dir();
    ShellTest::TearDown();
  }
  // Names directly inside the directory, without their paths. A set makes the comparison
  // independent of the order in which the system lists them, and the iterator leaves out "." and
  // "..".
  static std::set<std::string> entries(const std::string &directory) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
      names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(FilesTest, SizesAndLinePieces) {
  std::filesystem::create_directories(path("tree/sub"));
  write("tree/small.ol", std::string(1000, 'a'));
  write("tree/large.ol", std::string(2500, 'b'));
  write("tree/other.txt", std::string(3000, 'c'));
  write("tree/sub/deep.ol", std::string(4200, 'd'));
  struct Case {
    const char *suffix;
    int recurse;
    long long kb;
  };
  // Kilobytes are worked out for each file and then added: 1000 bytes count as 0, 2500 as 2, 3000
  // as 3 and 4200 as 4. The three top files thus give 5, where their 6500 bytes taken together
  // would give 6. The suffix is matched with its case, so ".OL" finds nothing.
  for (const Case &c : {Case{nullptr, 0, 0 + 2 + 3}, Case{".ol", 0, 0 + 2}, Case{".ol", 1, 2 + 4},
                        Case{nullptr, 1, 2 + 3 + 4}, Case{".OL", 1, 0}})
    EXPECT_EQ(directory_size_kb(path("tree").c_str(), c.suffix, c.recurse), c.kb)
        << (c.suffix ? c.suffix : "all") << " " << c.recurse;
  EXPECT_EQ(directory_size_kb(path("absent").c_str(), nullptr, 1), 0);
  EXPECT_EQ(file_size(path("tree/large.ol").c_str()), 2500);
  EXPECT_EQ(file_size_kb(path("tree/small.ol").c_str()), 0);
  EXPECT_EQ(file_size(path("absent").c_str()), 0);
  EXPECT_GT(file_time(path("tree/large.ol").c_str()), 0);
  // A missing file has size 0 but age -1, because an age of 0 can belong to a file just written.
  EXPECT_EQ(file_age_seconds(path("absent").c_str()), -1);

  // A line of 3000 characters is three pieces; a short one is one.
  write("lines.txt", std::string(3000, 'x') + "\nshort\n");
  EXPECT_EQ(count_lines(path("lines.txt").c_str()), 4);
  EXPECT_EQ(count_lines(path("absent").c_str()), 0);
  Generic_Char_Big_Buffer pieces;
  EXPECT_EQ(read_lines(path("lines.txt").c_str(), &pieces), 4);
  // A piece holds at most 1022 characters, so the long line splits into 1022, 1022 and 956 plus
  // its newline. The short line is therefore item 3, and the newline stays in the piece.
  EXPECT_EQ(std::string(pieces.getItem(0)).size(), 1022u);
  EXPECT_STREQ(pieces.getItem(3), "short\n");
  EXPECT_EQ(read_lines_limited(path("lines.txt").c_str(), &pieces, 2), 2);
  EXPECT_EQ(read_lines(path("absent").c_str(), &pieces), 0);
}

TEST_F(FilesTest, WholeFilesAndTests) {
  // The length is given because the zero byte would otherwise end the string after "a".
  write("data.bin", std::string("a\0b\n", 4));
  size_t size = 0;
  char *bytes = read_file_bytes(path("data.bin").c_str(), &size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, size), std::string("a\0b\n", 4));
  free(bytes);
  char *text = read_file_text(path("data.bin").c_str());
  ASSERT_NE(text, nullptr);
  // The text form adds a terminator after the four bytes read, at index 4.
  EXPECT_EQ(text[4], '\0');
  free(text);
  write("empty", "");
  // An empty file gives null just as a missing one does, so callers can't tell the two apart by
  // the result.
  EXPECT_EQ(read_file_text(path("empty").c_str()), nullptr);
  EXPECT_EQ(read_file_bytes(path("absent").c_str()), nullptr);
  EXPECT_EQ(read_file_bytes(dir.c_str()), nullptr);

  EXPECT_EQ(append_to_file(path("log.txt").c_str(), "one"), 1);
  EXPECT_EQ(append_to_file(path("log.txt").c_str(), " two"), 1);
  EXPECT_EQ(read(path("log.txt")), "one two");
  EXPECT_EQ(append_to_file(nullptr, "x"), 0);

  EXPECT_EQ(file_exists(path("log.txt").c_str()), 1);
  EXPECT_EQ(file_exists(dir.c_str()), 0);
  EXPECT_EQ(file_exists(path("absent").c_str()), 0);
  struct Case {
    std::string path;
    int directory;
  };
  // Trailing slashes and backslashes after a directory are ignored, but a slash after a plain file
  // does not make it one. "/" consists of nothing but a separator and must still count as a
  // directory.
  for (const Case &c : {Case{dir, 1}, Case{dir + "//", 1}, Case{dir + "\\\\", 1},
                        Case{path("log.txt"), 0}, Case{path("log.txt/"), 0}, Case{"/", 1}})
    EXPECT_EQ(is_directory(c.path.c_str()) != 0, c.directory != 0) << c.path;
  for (const char *drive : {"c:", "Z:"}) EXPECT_EQ(is_drive_spec(drive), 1) << drive;
  for (const char *other : {"c", "c:/", "1:", ""}) EXPECT_EQ(is_drive_spec(other), 0) << other;

  const char *found = existing_dir_of_file(path("log.txt").c_str());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), dir);
  EXPECT_EQ(existing_dir_of_file(path("absent").c_str()), nullptr);
}

TEST_F(FilesTest, DirectoriesAndListings) {
  EXPECT_NE(make_directory(path("made").c_str()), 0);
  // A result of 0 also covers a directory that is already there, so it does not mean that the
  // directory is missing.
  EXPECT_EQ(make_directory(path("made").c_str()), 0);
  write("made/a file", "x");
  Generic_String_List names;
  EXPECT_EQ(list_directory(path("made").c_str(), &names), 1);
  std::set<std::string> listed;
  for (int i = 0; i < names.getCount(); ++i) listed.insert(names.getItem(i));
  // Unlike entries(), the listing includes "." and "..", which a caller walking a tree has to
  // skip.
  EXPECT_EQ(listed, (std::set<std::string>{".", "..", "a file"}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(list_directory(path("absent").c_str(), &names), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR : Unable to open Directory [" + path("absent") + "]\n");

  EXPECT_EQ(remove_directory_tree(path("made").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(path("made")));
  EXPECT_EQ(remove_directory_tree(path("made").c_str()), 0);

  Generic_String current;
  current_dir_with_separator(&current);
  EXPECT_EQ(std::string(current.text()), std::filesystem::current_path().string() + "/");
}

TEST_F(FilesTest, TemporaryPathsAndWorkDirectories) {
  ASSERT_STREQ(get_util_temp_dir(), dir.c_str());
  const std::string pid = std::to_string(getpid());
  struct Case {
    char *made;
    std::string expected;
  };
  // The calls run while the array is built, before any check. Those with a subdirectory also
  // create it, which is tested after the loop; the files themselves are not made.
  const Case cases[] = {
      {temp_file_path("name", "ext"), dir + "/name.ext"},
      {temp_file_path("name", nullptr), dir + "/name"},
      {temp_file_path_pid("name", "ext"), dir + "/" + pid + "_name.ext"},
      {temp_subdir_file_path("sub", "name", "ext"), dir + "/sub/name.ext"},
      {temp_subdir_file_path_pid("sub", "name", nullptr), dir + "/sub/" + pid + "_name"},
  };
  for (const Case &c : cases) {
    ASSERT_NE(c.made, nullptr) << c.expected;
    EXPECT_EQ(std::string(c.made), c.expected);
    free(c.made);
  }
  EXPECT_TRUE(std::filesystem::is_directory(path("sub")));
  // The directory is kept for the run, whatever the variables say later.
  setenv("TEMP", "/elsewhere", 1);
  EXPECT_STREQ(get_util_temp_dir(), dir.c_str());
  // The copy reads the variable again, so after a change it can differ from the remembered
  // directory. The caller owns it.
  char *copy = util_temp_dir_copy();
  EXPECT_STREQ(copy, "/elsewhere");
  free(copy);

  // A work directory is made afresh and empty each time.
  char *work = make_work_directory("job");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(std::string(work), dir + "/" + pid + "_job");
  // Leaves a file and a directory behind, so the second call has something to clear.
  write(pid + "_job/left.txt", "x");
  std::filesystem::create_directories(std::string(work) + "/inner");
  char *again = make_work_directory("job");
  ASSERT_NE(again, nullptr);
  // The same name in the same process gives the same path, so a second call empties the directory
  // the first caller may still be using. The two strings are separate allocations, and both are
  // freed.
  EXPECT_STREQ(again, work);
  EXPECT_TRUE(std::filesystem::is_directory(again));
  EXPECT_TRUE(std::filesystem::is_empty(again));
  free(work);
  free(again);
}

TEST_F(FilesTest, InstallationPaths) {
  std::filesystem::create_directories(path("inst/bin"));
  write("inst/bin/tool.cmd", "x");
  setenv("RK_INST", (dir + "/inst/").c_str(), 1);
  char *root = install_dir();
  char *with = install_path_with("data/map.txt");
  char *tool = bin_file_path("tool.cmd");
  EXPECT_STREQ(root, (dir + "/inst/").c_str());
  EXPECT_STREQ(with, (dir + "/inst/data/map.txt").c_str());
  // The bin path puts in its own slash even when the variable ends with one, hence the double
  // slash. It also requires the file to exist, while install_path_with returns a path to a file
  // that was not made.
  EXPECT_STREQ(tool, (dir + "/inst//bin/tool.cmd").c_str());
  EXPECT_EQ(bin_file_path("absent.cmd"), nullptr);
  free(root);
  free(with);
  free(tool);
  unsetenv("RK_INST");
  EXPECT_EQ(install_dir(), nullptr);
  EXPECT_EQ(install_path_with("x"), nullptr);
}

// Names a command interpreter would have read as commands are paths here.
TEST_F(FilesTest, CopiesAndMovesTakePathsAsPaths) {
  // Quotes, a semicolon, an ampersand and a variable in one legal file name. Passed through a
  // command line, it would be split up and would create a file called pwned.
  const std::string hostile = "it's \"a\" file; touch pwned & echo $HOME";
  std::filesystem::create_directories(path("to dir"));
  write(hostile, "content");
  const std::string source = path(hostile);
  EXPECT_EQ(copy_file_shell(source.c_str(), path("copy; touch pwned").c_str()), 1);
  EXPECT_EQ(read(path("copy; touch pwned")), "content");
  // When the target is a directory, the file goes into it under its own name.
  EXPECT_EQ(copy_file_unquoted(source.c_str(), path("to dir").c_str()), 1);
  EXPECT_EQ(read(path("to dir/" + hostile)), "content");
  EXPECT_EQ(move_file_unquoted(path("copy; touch pwned").c_str(), path("moved 'x'").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(path("copy; touch pwned")));
  EXPECT_EQ(read(path("moved 'x'")), "content");
  EXPECT_EQ(move_file_shell(path("moved 'x'").c_str(), path("to dir").c_str()), 1);
  EXPECT_EQ(read(path("to dir/moved 'x'")), "content");
  EXPECT_FALSE(std::filesystem::exists(path("pwned")));
  // The relative name is checked too, since a command started from here would create the file in
  // the current directory, not in the test's.
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // A missing source does nothing; a copy that fails is no copy, even where
  // a target of that name was there before.
  EXPECT_EQ(copy_file_shell(path("absent").c_str(), path("new").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path("new")));
  write("target", "old");
  EXPECT_EQ(copy_file_shell(source.c_str(), path("no dir/target").c_str()), 0);
  // This source exists and can be opened, but reading it from address 0 fails, so the failure
  // comes during the copy itself.
  EXPECT_EQ(copy_file_shell("/proc/self/mem", path("target").c_str()), 0);
  EXPECT_EQ(move_file_shell(path("absent").c_str(), path("target").c_str()), 0);
  EXPECT_EQ(copy_file_shell(nullptr, path("target").c_str()), 0);
}

TEST_F(FilesTest, ATreeIsCopiedWhole) {
  std::filesystem::create_directories(path("from/a b/empty"));
  write("from/top.txt", "1");
  write("from/a b/x;y.txt", "2");
  write("to/top.txt", "old");
  // The contents of the source go straight into the target, not into a "from" below it, and
  // replace files of the same name.
  EXPECT_EQ(xcopy_directory(path("from").c_str(), path("to").c_str()), 1);
  EXPECT_EQ(read(path("to/top.txt")), "1");
  EXPECT_EQ(read(path("to/a b/x;y.txt")), "2");
  // A directory without files has to be copied as well; going by files alone would lose it.
  EXPECT_TRUE(std::filesystem::is_directory(path("to/a b/empty")));
  EXPECT_EQ(xcopy_directory(path("absent").c_str(), path("to").c_str()), 0);
  EXPECT_EQ(xcopy_directory(nullptr, path("to").c_str()), 0);
}

TEST_F(FilesTest, PrependKeepsTheFileUntilTheNewOneIsWhole) {
  write("notes.txt", "second line\n" + std::string(3000, 'z') + "\n");
  // The file is replaced by a new one, which has to take over these permissions. 0640 differs from
  // the usual default of 0644, so a lost mode shows.
  chmod(path("notes.txt").c_str(), 0640);
  EXPECT_EQ(prepend_to_file(path("notes.txt").c_str(), "first line\n"), 1);
  EXPECT_EQ(read(path("notes.txt")), "first line\nsecond line\n" + std::string(3000, 'z') + "\n");
  // The byte form takes a length, as these two bytes would be an empty string to the text form.
  EXPECT_EQ(prepend_bytes_to_file(path("notes.txt").c_str(), "\0\1", 2), 1);
  EXPECT_EQ(read(path("notes.txt")).substr(0, 3), std::string("\0\1f", 3));
  struct stat status;
  ASSERT_EQ(stat(path("notes.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  // Nothing is left beside it, and nothing is made for a missing file.
  EXPECT_EQ(entries(dir), (std::set<std::string>{"notes.txt"}));
  EXPECT_EQ(prepend_to_file(path("absent").c_str(), "x"), 0);
  EXPECT_FALSE(std::filesystem::exists(path("absent")));
  EXPECT_EQ(prepend_to_file(dir.c_str(), "x"), 0);
  EXPECT_EQ(prepend_to_file(path("notes.txt").c_str(), nullptr), 0);
  EXPECT_EQ(entries(dir), (std::set<std::string>{"notes.txt"}));
}

} // namespace
