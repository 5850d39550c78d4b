// Outside processes: argument vectors, exit codes, start failures and filters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rk_shell.h"
#include "translator/shell/shell_fixture.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using ProcessTest = ShellTest;

namespace {

// Checks how a command line is cut into words and how the resulting program is run. Splitting
// follows the Windows quoting rules, and the words go to the child as they are, without a shell
// unless the test names one. A run gives back the child's exit code, or a code of its own when the
// program cannot start, and reports failures to the progress file. The filtered form also decides
// which output is passed on, and can report to the console when no progress file is open.
std::vector<std::string> words_of(const char *line) {
  Generic_String_List list;
  split_command_line(line, &list);
  std::vector<std::string> out;
  for (int i = 0; i < list.getCount(); ++i) out.push_back(list.getItem(i));
  return out;
}

using Words = std::vector<std::string>;

} // namespace

TEST(CommandLine, WindowsWordRules) {
  EXPECT_EQ(words_of("  a  b\tc "), (Words{"a", "b", "c"}));
  EXPECT_EQ(words_of("\"a b\" c"), (Words{"a b", "c"}));
  // Quotes in the middle of a word do not end it; they just let a blank into it.
  EXPECT_EQ(words_of("x\"a b\"y"), (Words{"xa by"}));
  EXPECT_EQ(words_of("\"\" z"), (Words{"", "z"}));
  // Backslashes are plain characters unless a quote follows, so paths need no doubling.
  EXPECT_EQ(words_of("a\\\\b"), (Words{"a\\\\b"}));
  EXPECT_EQ(words_of("\"a\\\"b\""), (Words{"a\"b"}));
  // Before a quote, two backslashes stand for one and the quote keeps its meaning, so it closes
  // the word here and x is separate.
  EXPECT_EQ(words_of("\"c:\\dir\\\\\" x"), (Words{"c:\\dir\\", "x"}));
  EXPECT_EQ(words_of("a;b && c | d"), (Words{"a;b", "&&", "c", "|", "d"}));
  EXPECT_EQ(words_of(""), Words{});
  EXPECT_EQ(words_of(nullptr), Words{});
}

TEST(CommandLine, AJoinedListCutsBackIntoTheSameWords) {
  Generic_String_List list;
  list.addItem("a");
  list.addItem("c d");
  // This depends on join putting quotes around an item that contains a blank; otherwise "c d"
  // would come back as two words.
  EXPECT_EQ(words_of(list.join(" ")), (Words{"a", "c d"}));
}

TEST_F(ProcessTest, ExitCodeReachesTheCallerAndTheProgressFile) {
  open_progress();
  EXPECT_EQ(run_process("/bin/sh -c \"exit 3\"", 0, 0), 3);
  // Success writes nothing, so the file holds the line of the first run alone.
  EXPECT_EQ(run_process("/bin/sh -c \"exit 0\"", 0, 0), 0);
  EXPECT_EQ(progress_text(), "Error: Subprocess failed - 3\n");
}

TEST_F(ProcessTest, ProgramThatCannotStart) {
  open_progress();
  // Four ways of having no program give the same code and message: a missing path, a name not on
  // the search path, an empty line, and a path that goes through a plain file.
  EXPECT_EQ(run_process("/no/such/program arg", 0, 0), 104);
  EXPECT_EQ(run_process("no_such_program_rk_test", 0, 0), 104);
  EXPECT_EQ(run_process("", 0, 0), 104);
  EXPECT_EQ(run_process("/etc/passwd/program", 0, 0), 104); // a file as a directory
  std::string not_found = "Error: CreateProcess: In conversion File or path is not found\n";
  EXPECT_EQ(progress_text(), not_found + not_found + not_found + not_found);
  close_progress_file();
  CaptureStdout();
  EXPECT_EQ(run_process("/no/such/program", 1, 0), 104); // no progress file: silent
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(ProcessTest, SignalledChildIsAFailure) {
  open_progress();
  // The shell kills itself with signal 9, and the result follows the shell convention of 128 plus
  // the signal number: 128 + 9 = 137.
  EXPECT_EQ(run_process("/bin/sh -c \"kill -9 $$\"", 0, 0), 137);
  EXPECT_EQ(progress_text(), "Error: Subprocess failed - 137\n");
}

TEST_F(ProcessTest, NonExecutableFile) {
  std::string path = dir + "/plain.txt";
  FILE *file = fopen(path.c_str(), "w");
  fputs("data\n", file);
  fclose(file);
  open_progress();
  // A file made by fopen has no execute permission. The system refuses with error 13, EACCES,
  // which gets another code than a missing program.
  EXPECT_EQ(run_process(path.c_str(), 0, 0), 101);
  EXPECT_EQ(progress_text(), "Error: CreateProcess: Unknown return 13\n");
}

// A word with blanks, quotes and ';' reaches the child as one unchanged word,
// and nothing in it is run as a command.
TEST_F(ProcessTest, HostileFileNameIsOneWord) {
  std::string marker = dir + "/pwned";
  std::string name = "a b;touch " + marker + ";\"c'$(x).txt";
  auto *list = new Generic_String_List();
  list->addItem("/usr/bin/printf");
  // The child receives a backslash and an n, and its printf turns them into the newline.
  list->addItem("[%s]\\n");
  list->addItem(name.c_str());
  // Text still in the buffer would otherwise be written into the capture and spoil the comparison.
  fflush(stdout);
  CaptureStdout();
  EXPECT_EQ(run_process_list(list, 0, 0), 0);
  EXPECT_EQ(GetCapturedStdout(), "[" + name + "]\n");
  struct stat info;
  // The marker would exist if the part after ';' had been run as a command.
  EXPECT_NE(stat(marker.c_str(), &info), 0);

  // Through a command line, a quoted word with blanks and ';' stays whole too.
  std::string line = "/usr/bin/printf \"<%s>\\n\" \"x y;touch " + marker + "\" 'q'";
  CaptureStdout();
  EXPECT_EQ(run_process(line.c_str(), 0, 0), 0);
  EXPECT_EQ(GetCapturedStdout(), "<x y;touch " + marker + ">\n<'q'>\n");
  EXPECT_NE(stat(marker.c_str(), &info), 0);
  // An empty list counts as success, unlike the empty command line, which gives 104.
  EXPECT_EQ(run_process_list(new Generic_String_List(), 0, 0), 0);
}

// The child finishes only once the test lets it (or gives up after a minute),
// so returning before it finished shows without a clock.
TEST_F(ProcessTest, NoWaitReturnsAtOnce) {
  std::string go = dir + "/go", marker = dir + "/done";
  std::string line = "/bin/sh -c \"i=0; while [ ! -e " + go +
                     " ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done; : > " + marker + "\"";
  // Without waiting there is no exit code to give back, and 1 says that the child was started.
  EXPECT_EQ(run_process(line.c_str(), 0, 1), 1);
  struct stat info;
  // The child cannot have made the marker yet, because the file it waits for is written below.
  EXPECT_NE(stat(marker.c_str(), &info), 0);
  write("go", "");
  // Looks up to 3000 times, 20 milliseconds apart, which is a minute at most, and stops as soon as
  // the marker appears.
  for (int i = 0; i < 3000 && stat(marker.c_str(), &info) != 0; ++i) usleep(20000);
  EXPECT_EQ(stat(marker.c_str(), &info), 0);
}

TEST_F(ProcessTest, FilteredOutputDropsPrefixedBlocks) {
  // The null entry ends the list of prefixes.
  const char *filters[] = {"DROP", "NOISE", nullptr};
  CaptureStdout();
  EXPECT_EQ(run_process_filtered("/usr/bin/printf \"DROP this\\n\"", 0, 0, filters), 0);
  EXPECT_EQ(run_process_filtered("/usr/bin/printf \"keep this\\n\"", 0, 0, filters), 0);
  // With no filter list the output passes through whole.
  EXPECT_EQ(run_process_filtered("/usr/bin/printf \"all\\n\"", 0, 0, nullptr), 0);
  EXPECT_EQ(GetCapturedStdout(), "keep this\nall\n");

  open_progress();
  CaptureStdout();
  EXPECT_EQ(run_process_filtered("/bin/sh -c \"exit 4\"", 0, 0, filters), 4);
  EXPECT_EQ(run_process_filtered("/no/such/tool", 1, 0, filters), 104);
  EXPECT_EQ(GetCapturedStdout(), "");
  // With a progress file open, the messages go there and the console stays empty. The start
  // failure ends without a newline here, unlike the one from run_process.
  EXPECT_EQ(progress_text(),
            "Error: Subprocess failed - 4\n"
            "Error: CreateProcess: In conversion File or path is not found");
}

TEST_F(ProcessTest, FilteredMessagesOnTheConsoleWithoutProgressFile) {
  CaptureStdout();
  // Both runs return the child's code; the second argument changes just what is printed.
  EXPECT_EQ(run_process_filtered("/bin/sh -c \"exit 2\"", 1, 0, nullptr), 2);
  EXPECT_EQ(run_process_filtered("/bin/sh -c \"exit 2\"", 0, 0, nullptr), 2);
  EXPECT_EQ(GetCapturedStdout(),
            "=======================> GetExitCodeProcess:1 2\nError: Subprocess failed - 2\n");
}

TEST(ProcessInfo, MemoryAndParent) {
  EXPECT_GT(process_memory_mb(), 0);
  int parent = 0;
  // -1 stands for the calling process, so the answer must agree with getppid, as must the lookup
  // by its own number below.
  EXPECT_EQ(parent_process_id(-1, &parent), 1);
  EXPECT_EQ(parent, static_cast<int>(getppid()));
  EXPECT_EQ(parent_process_id(static_cast<int>(getpid()), &parent), 1);
  // The number is above the range that Linux gives to processes, so the lookup has to report
  // failure.
  EXPECT_EQ(parent_process_id(999999999, &parent), 0);
  log_memory_usage("reset", -1);
}
