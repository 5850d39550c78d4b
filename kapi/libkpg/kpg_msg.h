// Module table, messages and error reporting of the general utility library.
//
// One console channel plus an optional log file; every message goes to both.
// Errors are numbered and kpgError returns -1 so a function can report and fail
// in one statement. All state here is process-wide and used by one thread.
#pragma once

#include <cstdint>
#include <cstdio>

#define KPG_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Size of every message buffer (prefix, stamp and status backspaces included).
// Longer messages are cut, keeping their final newline.
enum { KPG_MESSAGE_SIZE = 4096 };

// Top bit of every monitor flag word: always set, only the low bits carry topics.
constexpr uint32_t KPG_MONITOR_SET = 0x80000000u;

// Monitor bits of the "kpg" module.
enum : uint32_t {
  KPG_MONITOR_OPTIONS = 0x01,
  KPG_MONITOR_FILE_LIST = 0x02,
  KPG_MONITOR_PURGE = 0x04,
  KPG_MONITOR_DIRECTORY = 0x10,
  KPG_MONITOR_COPY = 0x20,
  KPG_MONITOR_CHARSET = 0x40,
};

// ---------------------------------------------------------------------------
// Module table
// ---------------------------------------------------------------------------

struct kpgModule {
  char *name;              // owned copy; slot 1 (the program) has ""
  const char *description; // constant of the library
  const char *version;     // constant of the library
  uint32_t monitorFlags;   // KPG_MONITOR_SET | topic bits
};

// Slot 0 is a placeholder, slot 1 is the program, libraries from 2 on.
extern kpgModule *kpgModuleTable;
extern int kpgModuleCount;

// Index of the "kpg" module itself, 0 until kpgLibraryRegister has run.
extern int kpgModuleIndex;

int kpgModuleRegister(const char *name);
void kpgModuleSetInfo(int index, const char *description, const char *version);
void kpgMonitorSaveFlags(void);
void kpgMonitorRestoreFlags(void);

// Store a monitor word for a module ("vm" option, child command "V"); the top bit
// is ORed in. An index out of range is ignored.
void kpgMonitorSetFlags(int index, uint32_t flags);
uint32_t kpgMonitorGetFlags(int index);

// The single bit test done before formatting any MONITOR line. Index 0 (a library
// not registered yet) is the placeholder slot, whose topic bits are never set.
inline bool kpgMonitorOn(int index, uint32_t bit) {
  return (kpgModuleTable[index].monitorFlags & bit) != 0;
}

// Write "<program> MONITOR:<module>: <text>" (stamped); the caller has tested the bit.
void kpgMonitorPrint(int index, const char *format, ...) KPG_PRINTF(2, 3);

// The general utility library's registration; returns its module index.
int kpgLibraryRegister(void);

// ---------------------------------------------------------------------------
// Message state
// ---------------------------------------------------------------------------

typedef void (*kpgHook)(void);
// Receives the text of every warning (code 0) and error shown, without the
// program-name prefix; a program with a log of its own (a translator's
// progress file) installs one so that the kit's failures reach that log too.
typedef void (*kpgMessageCopy)(int code, const char *text);

struct kpgMessageState {
  char *programName = nullptr; // null means "<unknown program>"
  int console = 2;             // 1 stdout, 2 stderr, -1 log file only, 0 messages off
  int errorLevel = 1;          // errors of a level at or below it are shown
  int warningLevel = 1;        // warnings of a level at or below it are shown
  uint32_t printFlags = 1;     // topic bits tested by callers before kpgPrint
  int timeStampMode = 0;       // 0 none, 1 elapsed seconds, 2 local date and time
  FILE *log = nullptr;
  char *logPath = nullptr; // name the log was opened under
  int flushMode = 0;       // 0 undecided, 1 flush after every message, -1 never
  int statusLength = 0;    // length of the status line showing on the console
  int errorCount = 0;
  int warningCount = 0;
  int lastErrorCode = 0;
  char lastErrorMessage[KPG_MESSAGE_SIZE] = {};
  int *failList = nullptr;
  int failCount = 0;
  int failSize = 0;
  int *abortList = nullptr;
  int abortCount = 0;
  int abortSize = 0;
  unsigned char jobFailed = 0;   // an error of the fail list was reported
  unsigned char abortMode = 0;   // 0 nothing, 1 exit, 2 restart
  unsigned char stopRequest = 0; // 0 none, 1 exit after the job, 2 restart after the job
  unsigned char logPerJob = 0;   // option "vs": a new numbered log for every job
  kpgHook fatalHook = nullptr;
  kpgHook exitHook = nullptr;
  kpgMessageCopy copy = nullptr;
  int exitCode = -1;
  struct Saved {
    int timeStampMode = 0;
    int console = 2;
    int errorLevel = 1;
    uint32_t printFlags = 1;
    int warningLevel = 1;
  } saved;
};

// The process-wide message state; the frame's options write its settings directly.
extern kpgMessageState kpgMessage;

void kpgMessageSetConsole(int channel);
void kpgMessageSaveSettings(void);
void kpgMessageRestoreSettings(void);
void kpgMessageReset(void);
void kpgMessageResetCounts(void);
int kpgErrorGetCount(void);
int kpgWarningGetCount(void);

void kpgProgramSetName(const char *path);
const char *kpgProgramGetName(void);

void kpgExitSetCode(int code);
int kpgExitGetCode(void);
void kpgFatalSetCallback(kpgHook hook);
void kpgExitSetCallback(kpgHook hook);
void kpgMessageSetCopy(kpgMessageCopy copy);

// Outcome of the fail and abort lists, read and reset by the frame between jobs.
int kpgErrorGetLastCode(void);
const char *kpgErrorGetLastMessage(void);
void kpgErrorClearLast(void);
int kpgJobGetFailed(void);
void kpgJobSetFailed(int failed);
int kpgStopGetRequest(void);
void kpgStopSetRequest(int request);
void kpgErrorSetAbortMode(int mode);

// ---------------------------------------------------------------------------
// Log file
// ---------------------------------------------------------------------------

// flags: 0 create anew, 1 append, 2 numbered name "<path>_<n>.log".
int kpgLogOpen(const char *path, int flags);
int kpgLogTruncate(void);
int kpgLogNext(void);
const char *kpgLogGetPath(void);

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void kpgPrint(const char *format, ...) KPG_PRINTF(1, 2);
void kpgPrintStamped(const char *format, ...) KPG_PRINTF(1, 2);
void kpgPrintStatus(const char *format, ...) KPG_PRINTF(1, 2);
void kpgPrintString(const char *text);
int kpgWarning(int level, const char *format, ...) KPG_PRINTF(2, 3);
int kpgError(int code, int level, const char *format, ...) KPG_PRINTF(3, 4);
int kpgErrorNullPointer(const char *function, int line);
void kpgErrorAddFailCode(int code);
void kpgErrorAddAbortCode(int code);
[[noreturn]] void kpgFatal(const char *format, ...) KPG_PRINTF(1, 2);

// Writes the current time stamp into buffer (at least 64 bytes); returns its length.
int kpgTimeStampFormat(char *buffer);

// Reads one key from standard input; -1 at end of input or when no console.
int kpgKeyPrompt(const char *prompt, const char *allowed, int flags);

// Thin wrappers over the C runtime.
int kpgWrite(int descriptor, const void *data, int length);
int kpgDup(int descriptor);
int kpgFileno(FILE *stream);
int64_t kpgLseek(int descriptor, int64_t offset, int origin);

void kpgExitHandler(void);
