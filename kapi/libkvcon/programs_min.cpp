// The least of the started programs that ending one needs: writing to it and
// closing it. A started program has no windows on this system; the close
// request that its windows would get is the terminate signal to its process,
// and the forced end that follows is the kill signal.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "ikvcon.h"
#include "kpg.h"

namespace {

enum : uint32_t { kTopicPrograms = 0x200 };

// Writes the whole block; the count written, or -1 with errno set. A program
// that closed its end must come back as an error here, not as the default
// action of the broken-pipe signal.
ssize_t writeAll(int handle, const char *bytes, size_t length) {
  std::signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(handle, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

void endProcess(pid_t process) {
  kill(process, SIGKILL);
  while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void closeHandles(const kvconProgram *program) {
  if (program->readHandle >= 0) close(program->readHandle);
  if (program->writeHandle >= 0 && program->writeHandle != program->readHandle)
    close(program->writeHandle);
}

} // namespace

void kvconProgramWrite(kvconProgram *program, const char *bytes, int length) {
  if (!program || !bytes || length <= 0) return;
  if (program->socketFlag) {
    (void)send(program->writeHandle, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    return;
  }
  errno = 0;
  if (writeAll(program->writeHandle, bytes, static_cast<size_t>(length)) == length) return;
  int error = errno;
  if (error == EPIPE && length == 1 && bytes[0] == 'X') {
    IKVCON_MONITOR(kTopicPrograms,
                   "kvconPipeWrite failed with error code [%d] as pipe closed before sending "
                   "terminate command\n",
                   error);
    return;
  }
  kpgError(
      13045, 1,
      "kvconProgramWrite Failed to write message to pipe, with errorcode [%d] for command [%.*s]\n",
      error, length, bytes);
}

int kvconCloseWindowsProc(int processId, kvconProgram *program) {
  // Process ids 0 and below name process groups: never signal those.
  if (!program || processId <= 0 || processId != program->processId) return 1;
  kill(processId, SIGTERM);
  program->state = -3;
  return 0;
}

void kvconProgramClose(kvconProgram *program) {
  if (!program) return;
  if (program->state > 0) kvconProgramWrite(program, "X", 1);
  if (program->processId > 0) {
    kvconCloseWindowsProc(program->processId, program);
    endProcess(program->processId);
  }
  closeHandles(program);
  std::free(program->name);
  std::free(program);
}
