// Started programs: command lines, starting with pipes or a loopback socket,
// reading lines with time-outs, the external post-process and its
// "EXITSTATUS:" line, and ending a program (the terminate command, the close
// request to its own process and the forced end) with real child processes.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "kvcon_fixture.h"

// POSIX leaves the declaration of this variable to the program. It is passed on so that the shell
// started below inherits the test's environment.
extern char **environ;

namespace {

// Fixture that builds a program record by hand around a real child process. The close and write
// functions can then be tested without going through kvconProgramStart.
class ProgramTest : public KvconTest {
 protected:
  int programInput = -1; // a copy of the program's input end, to see what it was sent

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(0);
  }
  void TearDown() override {
    if (programInput >= 0) close(programInput);
    kvconReset();
    KvconTest::TearDown();
  }

  // Starts a shell command with pipes on its standard input and output, as
  // the frame's record of a running program.
  kvconProgram *start(const char *command, bool keepInput) {
    // In each pair, index 0 is the end for reading and 1 the end for writing. The child reads from
    // in[0] and writes to out[1], and the record keeps the two opposite ends.
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The actions run in the order they were added, so the originals are closed after their copies
    // are in place. A child that kept in[1] would hold its own input open and would not see its
    // end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char shell[] = "/bin/sh", flag[] = "-c";
    std::string text = command;
    char *argv[] = {shell, flag, text.data(), nullptr};
    pid_t process = 0;
    EXPECT_EQ(posix_spawn(&process, "/bin/sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With a copy of the read end kept here, what was written can still be read after the program
    // has ended. Not blocking makes a read of an empty pipe return at once.
    if (keepInput) {
      programInput = in[0];
      fcntl(programInput, F_SETFL, O_NONBLOCK);
    } else {
      // Without this close the test itself would remain a reader, and a write to a program that
      // closed its input would not fail.
      close(in[0]);
    }
    // The child must hold the last write end, or the reader would not see the end of output when
    // the program exits.
    close(out[1]);
    // The record is zeroed heap memory because kvconProgramClose releases it along with its name.
    // A state of 1 stands for a running program.
    auto *program = static_cast<kvconProgram *>(kpgCalloc(1, sizeof(kvconProgram)));
    program->name = kpgStrdup("tool");
    program->state = 1;
    program->readHandle = out[0];
    program->writeHandle = in[1];
    program->processId = process;
    return program;
  }

  // Signal 0 delivers nothing and just checks that the process exists. An ended child that has not
  // been waited for still exists, so this also shows that it was reaped.
  static bool gone(int process) { return kill(process, 0) != 0 && errno == ESRCH; }

  std::string sentToProgram() const { return readAvailable(programInput); }
};

TEST_F(ProgramTest, CloseRequestGoesOnlyToTheProgramsOwnProcess) {
  // The exec replaces the shell by sleep, so the process id in the record is that of sleep itself
  // and no second process is left over.
  kvconProgram *program = start("exec sleep 30", false);
  int process = program->processId;
  // A foreign id and 0 are both turned down with 1, and the state stays 1. The 0 matters because
  // kill takes it as the caller's whole process group, which would include the test.
  EXPECT_EQ(kvconCloseWindowsProc(process + 100000, program), 1);
  EXPECT_EQ(kvconCloseWindowsProc(0, program), 1);
  EXPECT_EQ(program->state, 1);
  EXPECT_EQ(kvconCloseWindowsProc(process, program), 0);
  EXPECT_EQ(program->state, -3);
  int status = 0;
  // The close request sends SIGTERM and does not wait, so the test collects the child here and can
  // see which signal ended it.
  ASSERT_EQ(waitpid(process, &status, 0), process);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  program->processId = 0; // already reaped: the close only releases the record
  kvconProgramClose(program);
}

TEST_F(ProgramTest, CloseSendsTheTerminateCommandAndEndsTheProcess) {
  // The program never reads its input, so the terminate command has no effect on it and the close
  // has to end the process itself. The command stays in the pipe, where the kept read end finds
  // it.
  kvconProgram *program = start("exec sleep 30", true);
  int process = program->processId;
  int errors = kpgErrorGetCount();
  kvconProgramClose(program);
  EXPECT_TRUE(gone(process));
  EXPECT_EQ(sentToProgram(), "X");
  EXPECT_EQ(kpgErrorGetCount(), errors);
}

TEST_F(ProgramTest, ClosedPipeIsOnlyAMonitorLineForTheTerminateCommand) {
  kvconProgram *program = start("exec 0<&-; exec sleep 30", false);
  int process = program->processId;
  // Another command to a program that closed its input is an error. Once the
  // program has closed it, the pipe's end here reports an error condition.
  pollfd closed{program->writeHandle, 0, 0};
  while (poll(&closed, 1, -1) == 0 || !(closed.revents & POLLERR)) {
  }
  kvconProgramWrite(program, "Ccommand\n", 9);
  EXPECT_EQ(kpgErrorGetLastCode(), 13045);
  EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("for command [Ccommand\n]"),
            std::string::npos);
  // Counted after the failed command, so the comparison covers the close alone. Its terminate
  // command meets the same closed pipe but adds no error.
  int errors = kpgErrorGetCount();
  kvconProgramClose(program);
  EXPECT_EQ(kpgErrorGetCount(), errors);
  EXPECT_TRUE(gone(process));
}

// Started programs live in the frame's list; a test leaves none behind.
class StartTest : public ProgramTest {
 protected:
  // Records that the teardown still has to close. Each must appear once, because closing one also
  // releases it.
  std::vector<kvconProgram *> started;

  void TearDown() override {
    for (kvconProgram *program : started) kvconProgramClose(program);
    ProgramTest::TearDown();
  }

  // The words are taken by value, because the argument list needs pointers to text that may be
  // modified. A socket of -1 means pipes, and a listening socket makes the program connect back
  // instead. A failed start returns null and is not recorded.
  kvconProgram *run(const std::string &name, std::vector<std::string> words, int socket = -1) {
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    kvconProgram *program = kvconProgramStart(name.c_str(), argv.data(), nullptr, socket);
    if (program) started.push_back(program);
    return program;
  }
  kvconProgram *shell(const std::string &name, const std::string &script) {
    return run(name, {"sh", "-c", script});
  }
  // Hides the system's close within this class and its tests. The record leaves the list before it
  // is closed, so that the teardown does not close it a second time.
  void close(kvconProgram *program) {
    std::erase(started, program);
    kvconProgramClose(program);
  }

  // A stand-in of tools/ under the name it is to be started as.
  std::string standIn(const std::string &script, const std::string &name) const {
    std::filesystem::create_directories(path("bin"));
    std::string link = path("bin/" + name);
    // The link gives one script several names, and the script can tell by the name it was started
    // under which part to play.
    std::filesystem::create_symlink(tool(script), link);
    return link;
  }

  static std::string line(kvconProgram *program, int timeout = 0, int *result = nullptr) {
    char buffer[2048];
    int n = kvconProgramReadLine(program, buffer, sizeof buffer, timeout);
    if (result) *result = n;
    // The length comes from the result, and a negative result, such as a time-out or a lost
    // connection, gives an empty string. Callers that must tell these apart pass the third
    // argument.
    return n >= 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
};

TEST_F(StartTest, CommandLineQuotesOnlyWordsWithBlanksOrTabs) {
  // Blanks and tabs are what cause quoting. Quotation marks inside a word are neither escaped nor
  // a reason to quote, and an empty list gives an empty string.
  struct Case {
    std::vector<std::string> words;
    const char *line;
  } cases[] = {
      {{"tool", "a b", "c"}, "tool \"a b\" c"},
      {{"tool", "say\"hi\"", "tab\there"}, "tool say\"hi\" \"tab\there\""},
      {{"one"}, "one"},
      {{}, ""},
  };
  for (Case &c : cases) {
    std::vector<char *> argv;
    for (std::string &word : c.words) argv.push_back(word.data());
    argv.push_back(nullptr);
    char *joined = kvconCommandLineJoin(argv.data());
    EXPECT_STREQ(joined, c.line);
    std::free(joined);
  }
}

TEST_F(StartTest, LinesEndAtLineFeedsAndBeforeCodeBytes) {
  kvconProgram *program = shell("lines", "printf 'plain\\r\\n\\001Isome text\\001FS\\nlast'");
  ASSERT_NE(program, nullptr);
  // The carriage return is removed. The next line has no line feed of its own: the following code
  // byte 1 ends it, and a line feed is added so that both kinds look the same to the caller.
  EXPECT_EQ(line(program), "plain\n");
  EXPECT_EQ(line(program), "\x01Isome text\n");
  // The literal is split because F is a hexadecimal digit and would otherwise become part of the
  // escape.
  EXPECT_EQ(line(program),
            "\x01"
            "FS\n");
  int result = 0;
  EXPECT_EQ(line(program, 0, &result), "");
  EXPECT_EQ(result, -1); // the partial "last" ends with the connection
  EXPECT_EQ(program->state, -4);
  EXPECT_EQ(kpgErrorGetLastCode(), 13019);
}

TEST_F(StartTest, ALineLongerThanTheBufferComesInPieces) {
  kvconProgram *program = shell("long", "printf 'abcdefghij\\n'");
  ASSERT_NE(program, nullptr);
  // Five bytes hold four characters and the closing null. The eleven bytes of the line therefore
  // arrive as 4, 4 and 3, and just the last piece ends in a line feed.
  char buffer[5];
  EXPECT_EQ(kvconProgramReadLine(program, buffer, sizeof buffer, 0), 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(kvconProgramReadLine(program, buffer, sizeof buffer, 0), 4);
  EXPECT_STREQ(buffer, "efgh");
  EXPECT_EQ(kvconProgramReadLine(program, buffer, sizeof buffer, 0), 3);
  EXPECT_STREQ(buffer, "ij\n");
}

TEST_F(StartTest, TimeOutCountsFromTheProgramsStart) {
  kvconProgram *program = shell("quiet", "sleep 30");
  ASSERT_NE(program, nullptr);
  // Moving the start back uses up the limit of 100 before the read begins. The result -2 differs
  // from the -1 of a lost connection, and the program still counts as running.
  program->startTime -= 1; // started a second ago
  int result = 0;
  line(program, 100, &result); // already passed: no waiting at all
  EXPECT_EQ(result, -2);
  EXPECT_EQ(program->state, 1);
  EXPECT_EQ(kvconProgramAvailable(program), 0);
}

TEST_F(StartTest, TheSameKeyNameGivesTheRunningRecord) {
  kvconProgram *first = shell("tool", "sleep 30");
  ASSERT_NE(first, nullptr);
  // The name alone identifies a running program, so the second script is not started.
  kvconProgram *second = shell("tool", "echo never");
  EXPECT_EQ(second, first);
  // The helper has noted the same record twice, and one entry must go or it would be closed twice.
  started.pop_back();
  EXPECT_EQ(kvconProgramFind("tool"), first);
  close(first);
  EXPECT_EQ(kvconProgramFind("tool"), nullptr);
}

TEST_F(StartTest, BareNamesAreNotTakenFromTheCurrentDirectory) {
  std::string local = write("qx_local_tool", "#!/bin/sh\necho local\n");
  // The file is made executable so that a refusal can come from the lookup alone and not from its
  // permissions.
  chmod(local.c_str(), 0755);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Puts the current directory first in the search path, the case in which an ordinary lookup
  // would find the file. The path and the working directory belong to the whole test process and
  // are put back at the end.
  setenv("PATH", (".:" + oldPath).c_str(), 1);
  EXPECT_EQ(kvconProgramExists("qx_local_tool"), 0);
  EXPECT_EQ(run("local", {"qx_local_tool"}), nullptr);
  // The same file is accepted once it is named by its full path, and "sh" is still found through
  // the other directories.
  EXPECT_EQ(kvconProgramExists(local.c_str()), 1);
  EXPECT_EQ(kvconProgramExists("sh"), 1);
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(StartTest, AProgramOnALoopbackSocketTalksOverIt) {
  int listening = -1;
  // The return value is the port itself, which the program later gets as a word on its command
  // line.
  int port = kvconListenSocketOpen(&listening);
  ASSERT_GE(port, 8000);
  ASSERT_LE(port, 8999);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr *>(&address), &length), 0);
  // The address is stored in network byte order, hence the conversion. The socket must be bound to
  // loopback and not to every interface.
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  std::string thumb = standIn("qx_viewer_tool_standin.sh", "qxsthumb");
  std::filesystem::create_directories(path("out"));
  kvconProgram *program =
      run("qxsthumb",
          {thumb, path("model.qxs"), "-p", path("out"), "-CS", "127.0.0.1", std::to_string(port)},
          listening);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->socketFlag, 1);
  // The generous limits allow for a slow start while still keeping a silent program from blocking
  // the test.
  EXPECT_EQ(line(program, 20000), "\x01IStarting qxsthumb\n");
  EXPECT_EQ(line(program, 20000), "working on " + path("model.qxs") + "\n");
  EXPECT_EQ(line(program, 20000), "\x01O" + path("out/model_thumb.jpg") + "\n");
  EXPECT_EQ(line(program, 20000),
            "\x01"
            "FS\n");
}

TEST_F(StartTest, AProgramThatNeverConnectsIsNotWaitedForForever) {
  int listening = -1;
  ASSERT_GE(kvconListenSocketOpen(&listening), 8000);
  // The shell exits without connecting, so the start gives up, returns null and leaves nothing to
  // close.
  EXPECT_EQ(run("silent", {"sh", "-c", "exit 0"}, listening), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 13018);
}

class ExternalProcessTest : public StartTest {
 protected:
  void SetUp() override {
    StartTest::SetUp();
    output = write("model.qxs", "structure\n");
    // The script learns from this variable where to write its trace. The child inherits it, so it
    // must be set before a program is started.
    setenv("QX_POST_TRACE", path("post.trace").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QX_POST_TRACE");
    // The output file is a setting of the library, and clearing it keeps it from reaching a later
    // test.
    kvconSetOutputFile(nullptr);
    StartTest::TearDown();
  }
  std::string output;
};

TEST_F(ExternalProcessTest, TheStatusLineDecidesTheOutcome) {
  // The result is 1 for success and 0 for failure. A missing status line counts as a failure just
  // like a status of 3, but with its own message.
  struct Case {
    const char *name;
    int result;
    const char *message; // part of the last error, null when none is new
  } cases[] = {
      {"post_ok", 1, nullptr},
      {"post_fail3", 0, "External process \"post_fail3\" failed, returned 3\n"},
      {"post_none", 0, "returned no EXITSTATUS line"},
  };
  kvconSetOutputFile(output.c_str());
  for (const Case &c : cases) {
    std::string command = standIn("qx_post_process_standin.sh", c.name);
    // Taken in each round, so that an error of an earlier case is not mistaken for a new one.
    int errors = kpgErrorGetCount();
    EXPECT_EQ(kvconRunExternalProcess(command.c_str()), c.result) << c.name;
    if (!c.message) {
      EXPECT_EQ(kpgErrorGetCount(), errors) << c.name;
      continue;
    }
    EXPECT_EQ(kpgErrorGetLastCode(), 13024) << c.name;
    EXPECT_NE(std::string(kpgErrorGetLastMessage()).find(c.message), std::string::npos)
        << kpgErrorGetLastMessage();
  }
  // Every run received the output file as its argument, and the failure of one case did not keep
  // the next from starting.
  EXPECT_EQ(read(path("post.trace")),
            "post_ok " + output + "\npost_fail3 " + output + "\npost_none " + output + "\n");
  EXPECT_EQ(kvconProgramFind("post_ok"), nullptr); // every run was closed
}

TEST_F(ExternalProcessTest, AProgramThatCannotStartFailsTheJob) {
  kvconSetOutputFile(output.c_str());
  // A program that cannot be started gives the same result and error code as one that reports
  // failure.
  EXPECT_EQ(kvconRunExternalProcess(path("bin/missing_post").c_str()), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 13024);
}

TEST_F(ExternalProcessTest, NothingRunsWithoutAnOutputFile) {
  // The setup writes the structure file but does not register it as the output, so the command is
  // refused before it starts and leaves no trace.
  std::string command = standIn("qx_post_process_standin.sh", "post_ok");
  EXPECT_EQ(kvconRunExternalProcess(command.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path("post.trace")));
}

} // namespace
