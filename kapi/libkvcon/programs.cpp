// Programs started by the frame: viewer tools, download programs and the
// recipe's external post-processes. Each runs in its own process with pipes
// (or one loopback socket) back to the frame, and is read line by line.
//
// A program is always started from an argument vector, never through a
// shell, and a bare program name is looked up along the absolute entries of
// PATH only: the current directory is no place to pick up a program from.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kpg.h"

extern char **environ;

namespace {

kvconProgram *programList = nullptr;
const char *defaultShell = nullptr;

// How long a started program may take to connect back to a listening socket.
constexpr int kConnectSeconds = 60;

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

bool reaped(pid_t process) {
  int status = 0;
  pid_t got;
  while ((got = waitpid(process, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return got == process || (got < 0 && errno == ECHILD);
}

// The program is asked to close (it may still be writing its last file) and
// then ended for good; it is always reaped.
void endProcess(kvconProgram *program) {
  pid_t process = program->processId;
  if (reaped(process)) return;
  kvconCloseWindowsProc(process, program);
  for (int i = 0; i < 100; i++) {
    if (reaped(process)) return;
    usleep(10000);
  }
  kill(process, SIGKILL);
  while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void closeHandles(const kvconProgram *program) {
  if (program->readHandle >= 0) close(program->readHandle);
  if (program->writeHandle >= 0 && program->writeHandle != program->readHandle)
    close(program->writeHandle);
}

void unlink(kvconProgram *program) {
  for (kvconProgram **link = &programList; *link; link = &(*link)->next)
    if (*link == program) {
      *link = program->next;
      program->next = nullptr;
      return;
    }
}

bool hasSeparator(const char *name) { return std::strpbrk(name, "/\\") != nullptr; }

// 1 when the handle has bytes (or its end) to read, 0 when the program's
// time-out passed first. Waits in poll(), never spinning.
int waitReadable(const kvconProgram *program, int timeoutMs) {
  for (;;) {
    double left = timeoutMs / 1000.0 - (kpgTimeGetCurrent() - program->startTime);
    if (left <= 0) return 0;
    struct pollfd entry = {program->readHandle, POLLIN, 0};
    int wait = left * 1000 >= INT_MAX ? INT_MAX : static_cast<int>(left * 1000) + 1;
    int ready = poll(&entry, 1, wait);
    if (ready > 0) return 1;
    if (ready < 0 && errno != EINTR) return 1; // the read reports the failure
  }
}

// Waits for the started program to connect to the listening socket: only a
// peer on the loopback address is taken, and a program that ends first or
// never connects gives up the wait.
int acceptChild(int listening, pid_t process) {
  double until = kpgTimeGetCurrent() + kConnectSeconds;
  while (kpgTimeGetCurrent() < until) {
    struct pollfd entry = {listening, POLLIN, 0};
    int ready = poll(&entry, 1, 100);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) {
      if (reaped(process)) return -1;
      continue;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int connection = accept4(listening, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (peer.sin_family == AF_INET && ntohl(peer.sin_addr.s_addr) >> 24 == 127) return connection;
    close(connection);
  }
  return -1;
}

struct Spawned {
  pid_t process = -1;
  int readHandle = -1;
  int writeHandle = -1;
};

// Starts the program with pipes on its standard handles (its errors going
// to its output), or with no handles of the frame's when it talks over a
// socket.
bool spawn(const char *path, std::vector<char *> &argv, bool pipes, Spawned &out) {
  int in[2] = {-1, -1}, output[2] = {-1, -1};
  if (pipes && pipe2(in, O_CLOEXEC) != 0) {
    kpgError(13015, 1, "Failed to create input pipe\n");
    return false;
  }
  if (pipes && pipe2(output, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    kpgError(13016, 1, "Failed to create output pipe\n");
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipes) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  } else {
    for (int fd : {0, 1, 2})
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t process = -1;
  int failed = posix_spawn(&process, path, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pipes) {
    close(in[0]);
    close(output[1]);
  }
  if (failed != 0) {
    if (pipes) {
      close(in[1]);
      close(output[0]);
    }
    kpgError(13017, 1, "Failed to execute program [%s]\n", path);
    return false;
  }
  out.process = process;
  out.readHandle = pipes ? output[0] : -1;
  out.writeHandle = pipes ? in[1] : -1;
  return true;
}

} // namespace

char *ikvconFindProgram(const char *name) {
  if (!name || !*name) return nullptr;
  if (hasSeparator(name)) return kpgFileNameFindProgram(name);
  const char *path = kpgGetenv("PATH");
  std::string list = path ? path : "";
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string directory = list.substr(at, end - at);
    at = end + 1;
    // An empty or relative entry names the current directory (or one below it).
    if (directory.empty() || directory[0] != '/') continue;
    std::string candidate = directory + "/" + name;
    if (char *found = kpgFileNameFindProgram(candidate.c_str())) return found;
  }
  return nullptr;
}

char *kvconCommandLineJoin(char **words) {
  size_t size = 1;
  for (char **word = words; word && *word; word++) size += std::strlen(*word) + 3;
  std::string line;
  line.reserve(size);
  for (char **word = words; word && *word; word++) {
    if (!line.empty()) line += ' ';
    bool quote = std::strpbrk(*word, " \t") != nullptr;
    if (quote) line += '"';
    line += *word;
    if (quote) line += '"';
  }
  return kpgStrdup(line.c_str());
}

kvconProgram *kvconProgramStart(const char *name, char **words, const char *host,
                                int listenSocket) {
  for (kvconProgram *program = programList; program; program = program->next)
    if (program->state > 0 && kpgStrcmp(program->name, name) == 0) return program;
  if (!words || !words[0]) return nullptr;
  char *path = ikvconFindProgram(words[0]);
  if (!path) return nullptr;
  std::vector<std::string> arguments;
  for (char **word = words; *word; word++) arguments.emplace_back(*word);
  if (host) {
    char *joined = kvconCommandLineJoin(words);
    arguments = {"rsh", host, joined};
    std::free(joined);
    std::free(path);
    if (!(path = ikvconFindProgram("rsh"))) return nullptr;
  }
  std::vector<char *> argv;
  for (std::string &word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (kpgMonitorOn(ikvconSet.moduleIndex, IKVCON_TOPIC_PROGRAMS)) {
    char *joined = kvconCommandLineJoin(argv.data());
    std::string masked(std::strlen(joined) + 4, '\0');
    kvconMaskPassword(joined, masked.data(), masked.size());
    kpgMonitorPrint(ikvconSet.moduleIndex, "CmdLine: [%s]\n", masked.c_str());
    std::free(joined);
  }
  Spawned started;
  bool ok = spawn(path, argv, listenSocket < 0, started);
  std::free(path);
  if (!ok) {
    if (listenSocket >= 0) close(listenSocket);
    return nullptr;
  }
  if (listenSocket >= 0) {
    int connection = acceptChild(listenSocket, started.process);
    close(listenSocket);
    if (connection < 0) {
      kill(started.process, SIGKILL);
      while (waitpid(started.process, nullptr, 0) < 0 && errno == EINTR) {
      }
      kpgError(13018, 1, "Failed to connect to child process\n");
      return nullptr;
    }
    started.readHandle = started.writeHandle = connection;
  }
  auto *program = static_cast<kvconProgram *>(kpgCalloc(1, sizeof(kvconProgram)));
  program->name = kpgStrdup(name);
  program->state = 1;
  program->readHandle = started.readHandle;
  program->writeHandle = started.writeHandle;
  program->processId = started.process;
  program->socketFlag = listenSocket >= 0 ? 1 : 0;
  program->startTime = kpgTimeGetCurrent();
  program->next = programList;
  programList = program;
  return program;
}

int kvconProgramFill(kvconProgram *program) {
  if (program->bufferPosition >= program->bufferLength)
    program->bufferPosition = program->bufferLength = 0;
  int room = static_cast<int>(sizeof program->buffer) - program->bufferLength;
  if (room <= 0) return 0;
  ssize_t n;
  while ((n = ::read(program->readHandle, program->buffer + program->bufferLength,
                     static_cast<size_t>(room))) < 0 &&
         errno == EINTR) {
  }
  if (n <= 0) {
    program->state = -4;
    kpgError(13019, 3, "Lost connection or program aborted\n");
    return -1;
  }
  program->bufferLength += static_cast<int>(n);
  return 0;
}

int kvconProgramReadLine(kvconProgram *program, char *buffer, int size, int timeoutMs) {
  if (!program || !buffer || size <= 0) return -1;
  int n = 0;
  while (n < size - 1) {
    if (program->bufferPosition >= program->bufferLength) {
      program->bufferPosition = program->bufferLength = 0;
      if (program->state > 0 && timeoutMs > 0 && waitReadable(program, timeoutMs) == 0) {
        if (n == 0) {
          buffer[0] = '\0';
          return -2;
        }
        break;
      }
      if (kvconProgramFill(program) < 0) {
        buffer[n] = '\0';
        return -1;
      }
    }
    char c = program->buffer[program->bufferPosition];
    if (c == 0x01 && n > 0) {
      buffer[n++] = '\n'; // the code byte begins the next line
      break;
    }
    buffer[n++] = c;
    program->bufferPosition++;
    if (c == '\n') break;
  }
  if (n >= 2 && buffer[n - 1] == '\n' && buffer[n - 2] == '\r') {
    buffer[n - 2] = '\n';
    n--;
  }
  buffer[n] = '\0';
  return n;
}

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
    IKVCON_MONITOR(IKVCON_TOPIC_PROGRAMS,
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

void kvconProgramCommand(kvconProgram *program, char letter, const char *text) {
  std::string command(1, letter);
  if (letter != 'X') {
    if (text) command += text;
    command += '\n';
  }
  kvconProgramWrite(program, command.data(), static_cast<int>(command.size()));
}

void kvconProgramWriteLine(kvconProgram *program, const char *text) {
  std::string line = std::string(text ? text : "") + "\n";
  kvconProgramWrite(program, line.data(), static_cast<int>(line.size()));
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
  unlink(program);
  if (program->processId > 0) endProcess(program);
  closeHandles(program);
  std::free(program->name);
  std::free(program);
}

kvconProgram *kvconProgramFind(const char *name) {
  for (kvconProgram *program = programList; program; program = program->next)
    if (program->state > 0 && kpgStrcmp(program->name, name) == 0) return program;
  return nullptr;
}

int kvconProgramExists(const char *path) {
  char *found = ikvconFindProgram(path);
  std::free(found);
  return found ? 1 : 0;
}

int kvconProgramAvailable(kvconProgram *program) {
  if (!program) return -1;
  if (program->bufferPosition < program->bufferLength)
    return program->bufferLength - program->bufferPosition;
  if (program->socketFlag) {
    char byte;
    ssize_t n = recv(program->readHandle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? 1 : 0;
  }
  int count = 0;
  if (ioctl(program->readHandle, FIONREAD, &count) != 0) return -1;
  return count;
}

int kvconListenSocketOpen(int *socketOut) {
  if (socketOut) *socketOut = -1;
  int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listening < 0) return kpgError(13012, 1, "Failed to create socket\n");
  for (int port = 8000; port <= 8999; port++) {
    // Only programs of this machine may connect: the loopback address alone.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) continue;
    socklen_t length = sizeof address;
    if (getsockname(listening, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        listen(listening, 5) != 0)
      break;
    if (socketOut) *socketOut = listening;
    return port;
  }
  close(listening);
  return kpgError(13013, 1, "Failed to open socket\n");
}

void kvconSetDefaultShell(void) {
  if (!defaultShell) defaultShell = "/bin/sh";
}

namespace {

// What an external process printed: its lines shown with the program's name,
// its "EXITSTATUS:" line deciding the outcome.
struct ExternalRun {
  const char *name;
  bool printed = false;
  bool statusSeen = false;
  int status = 0;
  std::string statusText;
};

void readExternal(kvconProgram *program, ExternalRun &run) {
  char line[1024];
  while (kvconProgramReadLine(program, line, sizeof line, 0) >= 0) {
    if (std::strncmp(line, "EXITSTATUS:", 11) == 0) {
      IKVCON_MONITOR(IKVCON_TOPIC_TOOLS, "Got %s", line);
      run.statusSeen = true;
      run.status = std::atoi(line + 11);
      run.statusText = line + 11;
      return;
    }
    if (!run.printed) kpgPrint("\n");
    run.printed = true;
    kpgPrintStamped("%s: %s", run.name, line);
  }
}

} // namespace

int kvconRunExternalProcess(const char *command) {
  const char *output = kvconGetOutputFile();
  if (!output) {
    kpgWarning(1, "Output file not created. External process \"%s\" will not be executed.\n",
               command ? command : "");
    return 0;
  }
  if (!command || !*command) return 1;
  std::string name = kpgFileNameGetBase(command);
  std::string target = output;
  char *words[] = {const_cast<char *>(command), target.data(), nullptr};
  kvconProgram *program = kvconProgramStart(name.c_str(), words, nullptr, -1);
  if (!program) {
    // A post-process that was asked for and did not run has not done its work.
    kpgError(13024, 1, "Failed to launch external process \"%s\"\n", command);
    return 0;
  }
  std::string stage = "Running external process " + name;
  kvconStageStart(2, stage.c_str());
  ExternalRun run{name.c_str(), false, false, 0, {}};
  readExternal(program, run);
  bool failed = !run.statusSeen || run.status != 0;
  if (failed) {
    if (!run.printed) kpgPrint("\n");
    kpgError(13024, 1, "External process \"%s\" failed, returned %s", name.c_str(),
             run.statusSeen ? run.statusText.c_str() : "no EXITSTATUS line\n");
    kvconProgramClose(program);
    return 0;
  }
  if (run.printed) kpgPrint("... ");
  kvconStageComplete();
  kvconProgramClose(program);
  return 1;
}
