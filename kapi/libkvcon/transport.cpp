// The connection to the driving process: the standard input and output pipes
// or a TCP socket. Lines are read through one shared input buffer.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "ikvcon.h"
#include "kpg.h"

namespace {

enum { kInputSize = 1024, kTraceSize = 4095 };

struct Transport {
  char input[kInputSize];
  int length = 0;    // bytes of the last read, -1 after a lost connection
  int remaining = 0; // bytes not yet consumed
  int socket = -1;
  int pipeIn = -1;
  int pipeOut = -1;
  bool socketsStarted = false;
};

Transport conn;

void takeStandardHandles() {
  if (conn.pipeIn >= 0 && conn.pipeOut >= 0)
    return; // taken already: nothing to redo per read or write
  if (conn.pipeIn < 0) conn.pipeIn = STDIN_FILENO;
  if (conn.pipeOut < 0) conn.pipeOut = STDOUT_FILENO;
  // A driving process that went away must end the run through the write
  // check, not through the default action of the broken-pipe signal.
  std::signal(SIGPIPE, SIG_IGN);
}

// One raw read from the connection. A read of no bytes from a pipe means the
// writer has closed it: waiting for more would block for ever, so it counts
// as a lost connection like a closed socket.
int readRaw(char *buffer, int size) {
  int count;
  if (ikvconSet.comms == 2) {
    do count = static_cast<int>(recv(conn.socket, buffer, static_cast<size_t>(size), 0));
    while (count < 0 && errno == EINTR);
  } else {
    takeStandardHandles();
    do count = static_cast<int>(read(conn.pipeIn, buffer, static_cast<size_t>(size)));
    while (count < 0 && errno == EINTR);
  }
  if (count < 1) {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "kvconChildRead - read bailed out %d %d\n", count,
                   errno);
    kpgWarning(1, "Child lost connection to Parent\n");
    return -1;
  }
  return count;
}

int fillInput() {
  int count = readRaw(conn.input, kInputSize);
  conn.length = count;
  conn.remaining = count < 0 ? 0 : count;
  return count;
}

int finishLine(char *buffer, int count) {
  buffer[count] = '\0';
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "kvconChildReadLine returning %d [%s]\n", count, buffer);
  return count;
}

} // namespace

int kvconChildRead(char *buffer, int size) {
  if (!buffer || size <= 0) return -1;
  return readRaw(buffer, size);
}

int kvconChildReadLine(char *buffer, int size) {
  if (!buffer || size <= 0) return -1;
  int count = 0;
  for (;;) {
    if (conn.remaining == 0 && fillInput() < 0) return -1;
    while (conn.remaining > 0) {
      if (count == size - 1) return finishLine(buffer, count);
      char c = conn.input[conn.length - conn.remaining--];
      buffer[count++] = c;
      if (c != '\n') continue;
      if (count > 1 && buffer[count - 2] == '\r') buffer[--count - 1] = '\n';
      finishLine(buffer, count);
      if (conn.remaining == 3 && std::memcmp(conn.input + conn.length - 3, "<!>", 3) == 0)
        conn.remaining = 0;
      return count;
    }
    if (count == size - 1) return finishLine(buffer, count);
    // A worker takes a read without a line feed as one whole command.
    if (ikvconSet.runMode == 3) return finishLine(buffer, count);
  }
}

int kvconChildWrite(const char *bytes, int count) {
  if (!bytes || count <= 0) return 0;
  if (kpgMonitorOn(ikvconSet.moduleIndex, IKVCON_TOPIC_TRANSPORT)) {
    int shown = count < kTraceSize ? count : kTraceSize;
    kpgMonitorPrint(ikvconSet.moduleIndex, "kvconChildWrite %d [%.*s]\n", count, shown, bytes);
  }
  int sent = 0;
  if (ikvconSet.comms == 2) {
    while (sent < count) {
      ssize_t n = send(conn.socket, bytes + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) kpgFatal("Lost connection to Parent\n");
      sent += static_cast<int>(n);
    }
    return sent;
  }
  takeStandardHandles();
  while (sent < count) {
    ssize_t n = write(conn.pipeOut, bytes + sent, static_cast<size_t>(count - sent));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) kpgFatal("Failed to write to pipe\n");
    sent += static_cast<int>(n);
  }
  return sent;
}

int kvconPipeBytesAvailable(void) {
  takeStandardHandles();
  int available = 0;
  if (ioctl(conn.pipeIn, FIONREAD, &available) != 0) return -1;
  return available;
}

int kvconGetComms(void) { return ikvconSet.comms; }

void kvconUsePipes(void) {
  if (ikvconSet.comms == 2) kvconSocketClose();
  conn.pipeIn = conn.pipeOut = -1;
  takeStandardHandles();
  ikvconSet.comms = 1;
}

void kvconCommsClose(void) {
  if (ikvconSet.comms == 2) kvconSocketClose();
  ikvconSet.comms = 0;
  conn.remaining = 0;
}

void kvconSocketClose(void) {
  if (conn.socket >= 0) close(conn.socket);
  conn.socket = -1;
}

// POSIX sockets need no start-up; the mark keeps the once-per-process rule.
int kvconSocketsInit(void) {
  conn.socketsStarted = true;
  return 0;
}

static bool resolveHost(const char *host, sockaddr_in &address) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
    address.sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
  }
  return inet_pton(AF_INET, host, &address.sin_addr) == 1;
}

int kvconSocketConnect(const char *host, int port) {
  if (!conn.socketsStarted && kvconSocketsInit() != 0) return -1;
  if (ikvconSet.comms == 2) kvconSocketClose();
  if (!host) host = "";
  kpgPrintStamped("Connecting to server \"%s\" on port %d\n", host, port);
  conn.socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (conn.socket < 0) return kpgError(13001, 1, "Failed to create socket\n");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool resolved = port > 0 && port < 65536 && resolveHost(host, address);
  if (!resolved ||
      connect(conn.socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    int error = resolved ? errno : EHOSTUNREACH;
    kvconSocketClose();
    return kpgError(13002, 1, "Failed to connect to %s:%d (%d)\n", host, port, error);
  }
  conn.remaining = 0;
  ikvconSet.comms = 2;
  kpgPrintStamped("Connection established\n");
  return 0;
}

int ikvconSend(const char *text) {
  return kvconChildWrite(text, static_cast<int>(std::strlen(text)));
}
