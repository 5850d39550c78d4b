// Internal state of the conversion frame, shared by its source files.
#pragma once

#include <cstdint>
#include <string>

#include "kpg_msg.h"
#include "kvcon.h"

// The frame's process-wide settings (command line, run mode, connection).
struct ikvconSettings {
  int runMode = 0;
  int comms = 0;
  int orientation = 0;
  char *recipePath = nullptr;
  char *outputName = nullptr;
  char *outputPath = nullptr;
  int initialDepth = -1;
  int currentDepth = -1;
  unsigned char contentService = 0;
  char *contentServiceName = nullptr;
  char *workerAlias = nullptr;
  char *workerType = nullptr;
  unsigned char jobFile = 0;
  unsigned char zippedJob = 0;
  unsigned char attributeXml = 0;
  char *attributeXmlPath = nullptr;
  unsigned char filterXml = 0;
  char *filterXmlPath = nullptr;
  unsigned char textureXml = 0;
  char *textureXmlPath = nullptr;
  unsigned char updateXml = 0;
  char *updateXmlPath = nullptr;
  char **packages = nullptr;
  int packageCount = 0;
  int smiley = 0;
  int adapterFlags = 0xF7;
  uint32_t graphicsSupport = 0;
  uint32_t graphicsState = 0;
  const char *versionAddition = nullptr;
  const char *helpAddition = nullptr;
  const char *build = "20.0.0.0-P5KNN2";
  int conversionType = 0;
  int inputCadType = 0;
  int outputCadType = 0;
  int fileKind = 0;
  int failureCount = 0;
  int moduleIndex = 0;
  int initialised = 0;
  int includeLogs = 0;   // the last reset asked for "-includeLogs"
  int noIncludeLogs = 1; // its opposite, kept for the helper's messages
};

// Protocol state of the driven modes.
struct ikvconProtocol {
  int serverKind = 0;
  int version = 0;
  int exitCommandCount = 0;
  int startedJobs = 0;
  int completedJobs = 0;
  int encodingAnnounced = 0;
  char *outputFile = nullptr;
  int lastJobErrorCode = 0;
  double completeSleep = -1;
  int timCreationFailed = 0;
};

// Worker time-outs and progress throttling.
struct ikvconTimeouts {
  int shortTime = 1;
  int doubleShort = 2;
  int longTime = 0;
  int tickInterval = 1;
  int announcedLong = 0;
  int64_t nextTick = 0;
  int64_t nextPercent = 0;
  int lastPercent = -1;
  int spinner = -1;
};

// The values of the last job file read; nothing fills them while job files
// are refused, so their accessors answer null.
struct ikvconJobFileValues {
  char path[1024] = "";
  char *inputPath = nullptr;
  char *fileName = nullptr;
  char *workspace = nullptr;
  char *part = nullptr;
  char *form = nullptr;
  int createDummy = 0;
  int handlerRan = 0;
};

extern ikvconSettings ikvconSet;
extern ikvconJobFileValues ikvconJobFile;
extern ikvconProtocol ikvconProto;
extern ikvconTimeouts ikvconTime;

// Frame monitor topics.
enum : uint32_t {
  IKVCON_TOPIC_TRANSPORT = 0x1,
  IKVCON_TOPIC_COMMANDS = 0x2,
  IKVCON_TOPIC_QUEUE = 0x10,
  IKVCON_TOPIC_COMPARE = 0x20,
  IKVCON_TOPIC_TOOLS = 0x80,
  IKVCON_TOPIC_PROGRAMS = 0x200,
  IKVCON_TOPIC_FILE_CACHE = 0x8000000,
};

#define IKVCON_MONITOR(topic, ...)                         \
  do {                                                     \
    if (kpgMonitorOn(ikvconSet.moduleIndex, (topic)))      \
      kpgMonitorPrint(ikvconSet.moduleIndex, __VA_ARGS__); \
  } while (0)

// Replaces an owned text by a copy of another (null allowed).
void ikvconSetText(char **slot, const char *text);
// The text converted to the system code page when that round-trips, else as given.
char *ikvconPathCopy(const char *text);
// Milliseconds of the system tick count.
int64_t ikvconTickNow(void);
// Sends a text line to the driving process (the whole text).
int ikvconSend(const char *text);
// Sends printf-style text when the protocol version asks for a final line feed.
void ikvconSendWorker(const char *format, ...) __attribute__((format(printf, 1, 2)));
// 0x01, the code letter, the text and a line feed to the driving program.
void ikvconSendCode(char code, const char *text);
// A line to a server of kind 1 or 2; nothing otherwise.
void ikvconServerSend(const char *text);
// Whole-seconds stage announcement shared by the stage start and the complete sleep.
void ikvconStageAnnounce(int interval, const char *name);
// Frees the package list.
void ikvconPackagesFree(void);
// Reads the job texts of a conversion block of the child protocol.
int ikvconJobSetup(void);
void ikvconMergeResult(kvfFile *target, kvfFile *source);
// Keeps a job-file path (cut to 1023 characters; null clears it).
void ikvconJobFileSetPath(const char *path);
// Frees the values a completed job leaves behind; the path stays.
void ikvconJobFileValuesClear(void);
// Options that the command line and a worker's reset treat alike.
bool ikvconApplySharedOption(int id, char *text, char *next);
// A program's path: a name with a directory as given (with the program
// extensions tried), a bare name along the absolute entries of PATH only.
char *ikvconFindProgram(const char *name);
// The directory of the object's shape files (its converted files), without
// a final "/".
std::string ikvconShapeDirectory(kvfFile *file);
// The structure thumbnail of a completed job, when it is asked for.
void ikvconStructureThumbnail(kvfFile *file);
// The recipe's "useQXSChange" of the current additional outputs, and the
// structure tool it selects ("qxschange" or "qxsoptimize").
void ikvconSetStructureChanger(int value);
const char *ikvconStructureChangerTool(void);
// Installs the frame's calls in the output-file object.
void ikvconLendFrameCalls(void);
