// Messages and error reporting: every message is assembled in one stack buffer
// and written once to the console descriptor and once to the log file.
#include "kpg.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <termios.h>
#include <unistd.h>

// Formats printf-style messages and sends them to a terminal descriptor, a log file or both, all
// through one shared state record. A print, warning, error or fatal call builds a Message on its
// stack, in the order status erase, stamp, prefix, text, and emit writes it out. Errors are also
// remembered as the last error and looked up in two code lists, which can mark the job failed or
// request a stop. The log functions open, number, truncate and close the file, and move the
// console setting between silent and log-only to match. Nothing here takes a lock.
kpgMessageState kpgMessage;

namespace {

kpgMessageState &ms = kpgMessage;

constexpr int LOG_NAME_SIZE = 1056;
const char *const UNKNOWN_PROGRAM = "<unknown program>";
const char *const DEFAULT_PROMPT = "Press key to continue...\n";

// A message under assembly: console text, of which the first `backspaces`
// characters move back over a status line and stay off the log.
struct Message {
  char text[KPG_MESSAGE_SIZE];
  int length = 0;
  int backspaces = 0;

  // Appends at length and keeps length at KPG_MESSAGE_SIZE - 1 or less, so the terminator fits.
  // With room 10 and a text of 12 characters, 9 are kept and the ninth becomes the newline. A
  // formatting error leaves length as it was.
  void addV(const char *format, va_list args) {
    int room = KPG_MESSAGE_SIZE - length;
    if (room <= 1) return;
    int n = vsnprintf(text + length, room, format, args);
    if (n < 0) return;
    if (n >= room) {
      // Cut, but keep the line ending so the next message starts on its own line.
      length = KPG_MESSAGE_SIZE - 1;
      text[length - 1] = '\n';
      return;
    }
    length += n;
  }

  void add(const char *format, ...) KPG_PRINTF(2, 3) {
    va_list args;
    va_start(args, format);
    addV(format, args);
    va_end(args);
  }

  void addStamp() {
    // kpgTimeStampFormat may write 64 bytes, so the stamp is left out when fewer remain.
    if (ms.timeStampMode != 0 && length < KPG_MESSAGE_SIZE - 64)
      length += kpgTimeStampFormat(text + length);
  }

  // Backspaces over the status line showing on the console, which is then gone.
  void addStatusErase() {
    // A status line of 6 characters gives 6 backspaces. The cap at half the buffer leaves room for
    // the message itself. This has to be the first thing added, because emit skips the backspaces
    // as a prefix when it writes the log.
    int n = ms.statusLength < KPG_MESSAGE_SIZE / 2 ? ms.statusLength : KPG_MESSAGE_SIZE / 2;
    memset(text + length, '\b', n);
    length += n;
    backspaces += n;
    ms.statusLength = 0;
  }
};

bool consoleIsTerminalChannel(int channel) { return channel == 1 || channel == 2; }

// A write may take only part of the data, so the rest is sent in further rounds. An interrupted
// call is repeated; on another error the remainder is dropped without a report, since reporting
// would come back here.
void writeAll(int descriptor, const char *data, size_t length) {
  while (length > 0) {
    ssize_t n = write(descriptor, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= n;
  }
}

void writeLog(const char *data, size_t length) {
  if (ms.log == nullptr || length == 0) return;
  fwrite(data, 1, length, ms.log);
  if (ms.flushMode == 1) fflush(ms.log);
}

// A console of 1 or 2 is the descriptor written to, and -1 means the log alone. The value 0 means
// silent, which the callers test before they build a message.
void emit(const Message &m) {
  if (consoleIsTerminalChannel(ms.console)) writeAll(ms.console, m.text, m.length);
  writeLog(m.text + m.backspaces, m.length - m.backspaces);
}

// Plain and stamped prints share everything but the stamp.
void printV(bool stamped, const char *format, va_list args) {
  if (ms.console == 0) return;
  Message m;
  m.addStatusErase();
  if (stamped) m.addStamp();
  m.addV(format, args);
  emit(m);
}

bool listHas(const int *list, int count, int code) {
  for (int i = count - 1; i >= 0; i--)
    if (list[i] == code) return true;
  return false;
}

// A negative code empties the list but keeps its storage for later codes. Otherwise the list grows
// by 16 places when full, and a code added twice is stored twice.
void listAdd(int *&list, int &count, int &size, int code) {
  if (code < 0) {
    count = 0;
    return;
  }
  if (count == size) {
    size += 16;
    list = static_cast<int *>(kpgRealloc(list, size * sizeof(int)));
  }
  list[count++] = code;
}

// The note that tells the user what the recipe's lists make of this error.
void addListNote(Message &m, bool fail, bool stop) {
  if (fail)
    m.add("The adapter has been configured to fail the current job%s when this error occurs\n",
          stop ? " and exit" : "");
  else if (stop)
    m.add("The adapter has been configured to %s after the current job when this error occurs\n",
          ms.stopRequest == 2 ? "restart" : "exit");
}

// True for "0" or "00", false for "1", and also false for "off", where strtol consumes no digits
// and end stays at value.
bool readsAsZero(const char *value) {
  char *end = nullptr;
  long number = strtol(value, &end, 10);
  return end != value && number == 0;
}

void decideFlushMode() {
  // 0 means not decided yet, so the environment is consulted only until a mode is set. Afterwards
  // 1 flushes after each log write and -1 leaves flushing to the stream; an unset variable gives
  // 1.
  if (ms.flushMode != 0) return;
  const char *value = getenv("QXLENS_FLUSH_LOG");
  ms.flushMode = (value != nullptr && readsAsZero(value)) ? -1 : 1;
}

// Picks "<base>_<n>.log" with the first unused n; false when the name is too long.
bool numberedLogName(const char *base, char *name) {
  // For base "run" with run_0.log and run_1.log present, the result is run_2.log. The name is only
  // chosen here; the file is created when kpgLogOpen opens it.
  for (int n = 0; n < INT_MAX; n++) {
    int length = snprintf(name, LOG_NAME_SIZE, "%s_%d.log", base, n);
    if (length < 0 || length >= LOG_NAME_SIZE) return false;
    if (!kpgFileExists(name)) return true;
  }
  return false;
}

void closeLog() {
  if (ms.log != nullptr) fclose(ms.log);
  ms.log = nullptr;
  free(ms.logPath);
  ms.logPath = nullptr;
}

// With -1 the log was the only output, so losing it turns the console setting to silent. A
// terminal channel stays as it is.
void logFailed() {
  if (ms.console == -1) ms.console = 0;
}

int readKey() {
  // Keys typed before the prompt appeared are discarded, so that they do not answer it. Piped
  // input is left intact.
  if (isatty(0)) tcflush(0, TCIFLUSH);
  unsigned char c;
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    // End of input and read errors both give -1, which kpgKeyPrompt passes on instead of asking
    // again.
    return -1;
  }
}

int lowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The allowed key that c stands for, or -1.
int matchKey(int c, const char *allowed, bool exactCase) {
  for (const char *k = allowed; *k; k++) {
    // The cast matches the unsigned byte from readKey; a plain char above 127 could be negative
    // and never compare equal. The result is the key as spelled in the allowed list: 'n' against
    // "yN" gives 'N'.
    int key = static_cast<unsigned char>(*k);
    if (c == key || (!exactCase && lowerAscii(c) == lowerAscii(key))) return key;
  }
  return -1;
}

// Formatted through a separate buffer: the arguments may be the last message itself.
void setLastMessage(const char *format, va_list args) {
  char text[KPG_MESSAGE_SIZE];
  vsnprintf(text, sizeof text, format, args);
  memcpy(ms.lastErrorMessage, text, strlen(text) + 1);
}

// Zero point of the elapsed-time stamps, taken while the program's static objects are initialised.
double processStart = ikpgClockMonotonic();

} // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void kpgMessageSetConsole(int channel) {
  // Any channel other than 1 or 2 turns terminal output off: log-only while a log is open, silent
  // otherwise.
  if (consoleIsTerminalChannel(channel))
    ms.console = channel;
  else
    ms.console = ms.log != nullptr ? -1 : 0;
}

// There is one saved set, so a second save before the restore replaces the first. The log, the
// counters and the code lists are not part of it.
void kpgMessageSaveSettings(void) {
  ms.saved.timeStampMode = ms.timeStampMode;
  ms.saved.console = ms.console;
  ms.saved.errorLevel = ms.errorLevel;
  ms.saved.printFlags = ms.printFlags;
  ms.saved.warningLevel = ms.warningLevel;
}

void kpgMessageRestoreSettings(void) {
  ms.timeStampMode = ms.saved.timeStampMode;
  ms.console = ms.saved.console;
  ms.errorLevel = ms.saved.errorLevel;
  ms.printFlags = ms.saved.printFlags;
  ms.warningLevel = ms.saved.warningLevel;
}

void kpgProgramSetName(const char *path) {
  if (path == nullptr) return;
  const char *name = path;
  if (const char *slash = strrchr(name, '/')) name = slash + 1;
  if (const char *backslash = strrchr(name, '\\')) name = backslash + 1;
  // Copied before the old name is freed, so path may point into the current program name.
  char *copy = kpgStrdup(name);
  free(ms.programName);
  ms.programName = copy;
}

const char *kpgProgramGetName(void) { return ms.programName ? ms.programName : UNKNOWN_PROGRAM; }

void kpgExitSetCode(int code) { ms.exitCode = code; }
int kpgExitGetCode(void) { return ms.exitCode; }
void kpgFatalSetCallback(kpgHook hook) { ms.fatalHook = hook; }
void kpgMessageSetCopy(kpgMessageCopy copy) { ms.copy = copy; }
void kpgExitSetCallback(kpgHook hook) { ms.exitHook = hook; }

// Error and warning counts, the code lists and the hooks survive this; kpgMessageResetCounts
// clears the counts.
void kpgMessageReset(void) {
  kpgLogOpen(nullptr, 0);
  ms.console = 2;
  kpgErrorClearLast();
  ms.jobFailed = 0;
  ms.stopRequest = 0;
  free(ms.programName);
  ms.programName = nullptr;
}

void kpgMessageResetCounts(void) {
  ms.errorCount = 0;
  ms.warningCount = 0;
}

int kpgErrorGetCount(void) { return ms.errorCount; }
int kpgWarningGetCount(void) { return ms.warningCount; }

int kpgErrorGetLastCode(void) { return ms.lastErrorCode; }
const char *kpgErrorGetLastMessage(void) { return ms.lastErrorMessage; }

void kpgErrorClearLast(void) {
  ms.lastErrorCode = 0;
  ms.lastErrorMessage[0] = '\0';
}

int kpgJobGetFailed(void) { return ms.jobFailed; }
void kpgJobSetFailed(int failed) { ms.jobFailed = failed ? 1 : 0; }
int kpgStopGetRequest(void) { return ms.stopRequest; }
void kpgStopSetRequest(int request) { ms.stopRequest = static_cast<unsigned char>(request); }
void kpgErrorSetAbortMode(int mode) { ms.abortMode = static_cast<unsigned char>(mode); }

// ---------------------------------------------------------------------------
// Log file
// ---------------------------------------------------------------------------

int kpgLogOpen(const char *path, int flags) {
  // The current log is closed first in all cases, so a null path simply closes it. This also frees
  // ms.logPath, so path must not point to that text.
  closeLog();
  if (path == nullptr) return 0;
  bool append = flags == 1;
  // A leading '>' asks for appending, as flags 1 does, and is not part of the file name.
  if (path[0] == '>') {
    path++;
    append = true;
  }
  char numbered[LOG_NAME_SIZE];
  const char *name = path;
  // With flags 2 the path is a base name, to which numberedLogName adds a number and ".log".
  if (flags == 2) {
    if (!numberedLogName(path, numbered)) {
      logFailed();
      kpgWarning(1, "Failed to open log file [%s]\n", path);
      return -1;
    }
    name = numbered;
  }
  ms.log = kpgFopen(name, append ? "a+" : "w+");
  if (ms.log == nullptr) {
    logFailed();
    kpgWarning(1, "Failed to open log file [%s]\n", name);
    return -1;
  }
  ms.logPath = kpgStrdup(name);
  // A silent console becomes log-only, otherwise the printing functions would return before
  // reaching the new log.
  if (ms.console == 0) ms.console = -1;
  decideFlushMode();
  return 0;
}

int kpgLogTruncate(void) {
  if (ms.log == nullptr || ms.logPath == nullptr)
    return kpgWarning(1, "Failed to truncate log file \n"), -1;
  // Reopening the same path with "w+" empties the file. If that fails, ms.log is already null, so
  // closeLog only drops the path and does not close the stream twice.
  fclose(ms.log);
  ms.log = kpgFopen(ms.logPath, "w+");
  if (ms.log == nullptr) {
    closeLog();
    logFailed();
    return kpgWarning(1, "Failed to truncate log file \n"), -1;
  }
  return 0;
}

int kpgLogNext(void) {
  if (ms.log == nullptr || ms.logPath == nullptr)
    return kpgWarning(1, "Failed to reset log file \n"), -1;
  // A copy is needed because kpgLogOpen frees ms.logPath before it uses its argument. Cutting at
  // the last underscore turns "run_3.log" into "run", and the first unused number is then searched
  // from 0.
  char base[LOG_NAME_SIZE];
  snprintf(base, sizeof base, "%s", ms.logPath);
  if (char *underscore = strrchr(base, '_')) *underscore = '\0';
  return kpgLogOpen(base, 2);
}

const char *kpgLogGetPath(void) { return ms.logPath; }

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void kpgPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  printV(false, format, args);
  va_end(args);
}

void kpgPrintStamped(const char *format, ...) {
  va_list args;
  va_start(args, format);
  printV(true, format, args);
  va_end(args);
}

void kpgPrintStatus(const char *format, ...) {
  // Status text is for a terminal only and never enters the log. Its length without the backspaces
  // is kept, so that the next assembled message can move back over it.
  if (!consoleIsTerminalChannel(ms.console)) return;
  Message m;
  m.addStatusErase();
  va_list args;
  va_start(args, format);
  m.addV(format, args);
  va_end(args);
  writeAll(ms.console, m.text, m.length);
  ms.statusLength = m.length - m.backspaces;
}

// Writes the caller's text directly, without a format, a stamp or the cut at KPG_MESSAGE_SIZE.
void kpgPrintString(const char *text) {
  if (ms.console == 0 || text == nullptr) return;
  size_t length = strlen(text);
  if (consoleIsTerminalChannel(ms.console)) writeAll(ms.console, text, length);
  writeLog(text, length);
}

void kpgMonitorPrint(int index, const char *format, ...) {
  if (ms.console == 0) return;
  const char *module = "";
  // Indexes 0 and 1 print with an empty module name, as do indexes beyond the table.
  if (index > 1 && index < kpgModuleCount && kpgModuleTable[index].name)
    module = kpgModuleTable[index].name;
  Message m;
  m.addStatusErase();
  m.addStamp();
  m.add("%s MONITOR:%s: ", kpgProgramGetName(), module);
  va_list args;
  va_start(args, format);
  m.addV(format, args);
  va_end(args);
  emit(m);
}

int kpgWarning(int level, const char *format, ...) {
  // Returns 0 only when the level filters the warning out. With a silent console it returns 1, but
  // the warning is neither counted nor copied.
  if (level > ms.warningLevel) return 0;
  if (ms.console == 0) return 1;
  Message m;
  m.addStatusErase();
  m.addStamp();
  m.add("%s Warning: ", kpgProgramGetName());
  // Marks where the caller's own text starts, so the copy callback gets it without stamp and
  // prefix. Its code 0 tells a warning from an error.
  const int text = m.length;
  va_list args;
  va_start(args, format);
  m.addV(format, args);
  va_end(args);
  emit(m);
  ms.warningCount++;
  if (ms.copy) ms.copy(0, m.text + text);
  return 1;
}

int kpgError(int code, int level, const char *format, ...) {
  // The last error and the list effects below are recorded even when the level or a silent console
  // suppresses the output.
  ms.lastErrorCode = code;
  va_list args;
  va_start(args, format);
  setLastMessage(format, args);
  va_end(args);

  bool fail = listHas(ms.failList, ms.failCount, code);
  if (fail) ms.jobFailed = 1;
  bool stop = false;
  // A pending request is replaced only by a lower mode: mode 1 (exit) takes over from 2 (restart),
  // but 2 does not displace 1.
  if (ms.abortMode != 0 && listHas(ms.abortList, ms.abortCount, code) &&
      (ms.stopRequest == 0 || ms.abortMode < ms.stopRequest)) {
    ms.stopRequest = ms.abortMode;
    stop = true;
  }

  // An error on a list is shown whatever its level, because it changes what happens to the job.
  // The result is -1 on both paths, so callers can return the call itself.
  if (ms.console == 0 || (level > ms.errorLevel && !fail && !stop)) return -1;
  Message m;
  m.addStatusErase();
  m.addStamp();
  m.add("%s Error:%d: %s", kpgProgramGetName(), code, ms.lastErrorMessage);
  addListNote(m, fail, stop);
  emit(m);
  ms.errorCount++;
  if (ms.copy) ms.copy(code, ms.lastErrorMessage);
  return -1;
}

int kpgErrorNullPointer(const char *function, int line) {
  return kpgError(1000, 1, "Null pointer given to %s on line %d\n", function ? function : "", line);
}

void kpgErrorAddFailCode(int code) { listAdd(ms.failList, ms.failCount, ms.failSize, code); }
void kpgErrorAddAbortCode(int code) { listAdd(ms.abortList, ms.abortCount, ms.abortSize, code); }

void kpgFatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  setLastMessage(format, args);
  va_end(args);
  Message m;
  m.add("\n");
  m.addStamp();
  m.add("%s Fatal: %s", kpgProgramGetName(), ms.lastErrorMessage);
  // A fatal message must be seen, so standard error is used when no terminal channel is set; an
  // open log receives it too.
  if (!consoleIsTerminalChannel(ms.console)) ms.console = 2;
  emit(m);
  // The hook runs after the message is out and before the optional prompt and wait.
  if (ms.fatalHook) ms.fatalHook();
  if (getenv("QXLENS_FATAL_PROMPT")) kpgKeyPrompt(nullptr, nullptr, 1);
  // pause returns after each handled signal, hence the loop; the process stays until it is killed.
  if (getenv("QXLENS_FATAL_SPIN"))
    for (;;) pause();
  exit(ms.exitCode);
}

// The buffer must hold 64 bytes. Mode 2 gives local calendar time; other modes give seconds since
// processStart, such as "[12.345] ".
int kpgTimeStampFormat(char *buffer) {
  if (ms.timeStampMode == 2) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return snprintf(buffer, 64, "[%04d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  return snprintf(buffer, 64, "[%.3f] ", ikpgClockMonotonic() - processStart);
}

// Flag 1 allows prompting on standard error when the console is no terminal channel; without it
// the result is then -1. Flag 2 makes the match case-sensitive. With no allowed keys, whatever key
// is read is returned.
int kpgKeyPrompt(const char *prompt, const char *allowed, int flags) {
  int descriptor = ms.console;
  if (!consoleIsTerminalChannel(descriptor)) {
    if (!(flags & 1)) return -1;
    descriptor = 2;
  }
  if (prompt == nullptr) prompt = DEFAULT_PROMPT;
  Message m;
  m.add("\n%s", prompt);
  for (;;) {
    writeAll(descriptor, m.text, m.length);
    int c = readKey();
    if (c < 0 || allowed == nullptr || allowed[0] == '\0') return c;
    int key = matchKey(c, allowed, (flags & 2) != 0);
    if (key >= 0) return key;
    // Starts the text over in the same buffer, so that the error line and prompt replace the first
    // prompt.
    m.length = 0;
    m.add("Invalid key, must be one of: %s\n%s", allowed, prompt);
  }
}

// Makes a single write, unlike writeAll: the result may be less than length, and an interrupted
// call returns -1.
int kpgWrite(int descriptor, const void *data, int length) {
  if (data == nullptr || length < 1) return -1;
  return static_cast<int>(write(descriptor, data, length));
}

int kpgDup(int descriptor) { return dup(descriptor); }

int kpgFileno(FILE *stream) { return stream ? fileno(stream) : -1; }

int64_t kpgLseek(int descriptor, int64_t offset, int origin) {
  return lseek(descriptor, static_cast<off_t>(offset), origin);
}

void kpgExitHandler(void) {
  // The hook runs while the log is still open, so its messages can reach the file.
  if (ms.exitHook) ms.exitHook();
  closeLog();
}
