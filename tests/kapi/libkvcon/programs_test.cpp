// Ending a started program: the terminate command on its pipe, the close
// request to its process and the forced end, with a real child process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "kvcon_fixture.h"

extern char **environ;

namespace {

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
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char shell[] = "/bin/sh", flag[] = "-c";
    std::string text = command;
    char *argv[] = {shell, flag, text.data(), nullptr};
    pid_t process = 0;
    EXPECT_EQ(posix_spawn(&process, "/bin/sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (keepInput) {
      programInput = in[0];
      fcntl(programInput, F_SETFL, O_NONBLOCK);
    } else {
      close(in[0]);
    }
    close(out[1]);
    auto *program = static_cast<kvconProgram *>(kpgCalloc(1, sizeof(kvconProgram)));
    program->name = kpgStrdup("tool");
    program->state = 1;
    program->readHandle = out[0];
    program->writeHandle = in[1];
    program->processId = process;
    return program;
  }

  static bool gone(int process) { return kill(process, 0) != 0 && errno == ESRCH; }

  std::string sentToProgram() const { return readAvailable(programInput); }
};

TEST_F(ProgramTest, CloseRequestGoesOnlyToTheProgramsOwnProcess) {
  kvconProgram *program = start("exec sleep 30", false);
  int process = program->processId;
  EXPECT_EQ(kvconCloseWindowsProc(process + 100000, program), 1);
  EXPECT_EQ(kvconCloseWindowsProc(0, program), 1);
  EXPECT_EQ(program->state, 1);
  EXPECT_EQ(kvconCloseWindowsProc(process, program), 0);
  EXPECT_EQ(program->state, -3);
  int status = 0;
  ASSERT_EQ(waitpid(process, &status, 0), process);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  program->processId = 0; // already reaped: the close only releases the record
  kvconProgramClose(program);
}

TEST_F(ProgramTest, CloseSendsTheTerminateCommandAndEndsTheProcess) {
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
  // Another command to a program that closed its input is an error.
  for (int i = 0; i < 200 && kpgErrorGetLastCode() != 13045; i++) {
    kvconProgramWrite(program, "Ccommand\n", 9);
    usleep(5000);
  }
  EXPECT_EQ(kpgErrorGetLastCode(), 13045);
  EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("for command [Ccommand\n]"),
            std::string::npos);
  int errors = kpgErrorGetCount();
  kvconProgramClose(program);
  EXPECT_EQ(kpgErrorGetCount(), errors);
  EXPECT_TRUE(gone(process));
}

} // namespace
