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
  unsigned char zippedJob = 0;       // the current job is zipped
  unsigned char zippedJobOption = 0; // "-jzip": every job is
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

// The values of the last job file read by the publish handler; the output
// directory and the recipe path of a job file are the frame's own.
struct ikvconJobFileValues {
  char path[1024] = "";     // the job file the publish handler read
  char lastPath[1024] = ""; // the path last given to kvconjobDoJob
  char *inputPath = nullptr;
  char *fileName = nullptr;
  char *workspace = nullptr;
  char *part = nullptr;
  char *form = nullptr;
  int createDummy = 0;
  int handlerRan = 0;
  int automatedTestFlags = 0;
};

// Codes of the job vocabulary (a word's position in the table from 1).
enum ikvconWord {
  IKVCON_W_PRINTCONFIG = 1,
  IKVCON_W_QXC,
  IKVCON_W_PUBLISH,
  IKVCON_W_QXS_PROPERTIES,
  IKVCON_W_INPUT,
  IKVCON_W_PATH,
  IKVCON_W_FILENAME,
  IKVCON_W_FILETYPE,
  IKVCON_W_CONVTYPE,
  IKVCON_W_FORMNAME,
  IKVCON_W_PARTNAME,
  IKVCON_W_WORKSPACE,
  IKVCON_W_RCPNAME,
  IKVCON_W_OUTPUT,
  IKVCON_W_TYPENAME,
  IKVCON_W_FILE,
  IKVCON_W_TYPE,
  IKVCON_W_DISPLAY_NAME,
  IKVCON_W_OUTPUT_PREFIX,
  IKVCON_W_OUTPUT_SUFFIX,
  IKVCON_W_OPTION,
  IKVCON_W_NAME,
  IKVCON_W_VALUE,
  IKVCON_W_ZEVI,
  IKVCON_W_CREATEDUMMY,
  IKVCON_W_AUTOMATEDTEST,
  IKVCON_W_HDICFLAGS,
  IKVCON_W_COMP,
  IKVCON_W_ID,
  IKVCON_W_PROPERTYGROUP,
  IKVCON_W_PROPERTY,
  IKVCON_W_COMPONENT,
  IKVCON_W_VISIBLE,
  IKVCON_W_SELF,
  IKVCON_W_CHILD,
  IKVCON_W_TEXTURES,
  IKVCON_W_FACE,
  IKVCON_W_VERTICES,
  IKVCON_W_POINT,
  IKVCON_W_COUNT,
  IKVCON_W_VECTOR,
  IKVCON_W_OVERWRITE,
  IKVCON_W_MAPPING_VERSION,
  IKVCON_W_POLYFORM,
  IKVCON_W_MESH,
  IKVCON_W_BODY,
  IKVCON_W_TRIFAN,
  IKVCON_W_TRISTRIP,
  IKVCON_W_TRIANGLES,
  IKVCON_W_POLYLINE,
  IKVCON_W_LINES,
  IKVCON_W_POINTS,
  IKVCON_W_APPEARANCE_ID,
  IKVCON_W_INDEX,
  IKVCON_W_COMP_UPDATE,
  IKVCON_W_COMP_REFS_UPDATE,
  IKVCON_W_OLD,
  IKVCON_W_NEW,
  IKVCON_W_PEEKSHOT,
  IKVCON_W_FEATURES,
  IKVCON_W_FEATURE,
};

struct kfuToken;
extern kfuToken ikvconJobVocabulary[];
// An XML reader of the file with the job vocabulary, or null.
kfuFile *ikvconJobXmlOpen(const char *path);
// Frees a table of owned option names and values.
void ikvconOptionTableFree(kpgHashTable *options);
// The readers of the job side files, each at the token its element starts
// with: 0 (or the record read), -1 (or null) after an error.
struct kvfTextureInfo;
struct kvfTextureRep;
struct kvfIndexList;
struct kvfPropertyGroup;
int kvconXmlReadComponent(kvfFile *file, kfuFile *reader, kvfAssembly *parent);
int kvconXmlReadPropertyGroup(kvfFile *file, kfuFile *reader, kvfAssembly *assembly);
int kvconXmlReadProperty(kvfFile *file, kfuFile *reader, kvfAssembly **component,
                         kvfPropertyGroup *group);
int kvconXmlReadProperties(kvfFile *file, kfuFile *reader);
int kvconXmlFilterComponent(kvfAssembly *assembly, kvfFile *file, kfuFile *reader);
void kvconXmlSetVisibility(kvfFile *file, kvfAssembly *assembly, int self, int child);
bool kvconXmlMatchComponent(kvfFile *file, kfuFile *reader);
int kvconXmlReadCompUpdate(kvfFile *file, kfuFile *reader);
int kvconXmlReadTextures(kvfFile *file, kfuFile *reader);
int kvconXmlReadLegacyTextures(kvfFile *file, kfuFile *reader);
int kvconXmlReadTextureInfo(kpgHashTable *map, kfuFile *reader);
int kvconXmlReadPolyform(kvfTextureInfo *info, kfuFile *reader);
int kvconXmlReadVertices(kvfTextureInfo *info, kfuFile *reader);
kvfTextureRep *kvconXmlReadMesh(kfuFile *reader);
kvfIndexList *kvconXmlReadIndexList(kfuFile *reader);
int kvconXmlReadCompRefsUpdate(kvfFile *file, kfuFile *reader);
// 0, 1 for a pair the map refused, -1 after an unexpected token.
int kvconXmlReadCompRefPair(kvfFile *file, kfuFile *reader);
// Skips to the closing tag of the element whose attributes are being read.
int kvconXmlSkipElement(kfuFile *reader);
int kvconXmlParseFloats(const char *text, int count, float *array);
int kvconXmlParseInts(const char *text, int count, int *array);
bool kvconXmlIsFaceId(const char *id);
void kvconXmlRenumberFaceId(char **id, int number);
kvfAssembly *kvconXmlFindComponent(kvfAssembly *first, const char *id);
kvfAssembly *kvconXmlFindChild(kvfAssembly *assembly, kfuFile *reader);
void kvconXmlSetOutputFromSource(kvfFile *file);

// Reads a job file (unpacking a zipped job first) with the frame's publish
// handler unless a program has its own: the reading's result. A worker also
// applies a job's client configuration and masks a plain job file's password.
int ikvconJobFileLoad(const char *path, bool zipped, bool worker);
// Whether the result and the values make a job (a print or clash job too).
bool ikvconJobFileUsable(int result);
// Sets the frame's output path from the job file's directory when it has
// none: "<directory>output" (created) for a zipped job; 0, or -1 after 13038.
int ikvconJobFileOutputPath(bool zipped);
// The job's input from the job-file values (allocated); sets the input
// directory and, when still unknown, the file kind.
char *ikvconJobFileInput(void);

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
// Package sync as model sync fills it: the directory of the package's
// fetched files (copied), and an update list that the frame frees only when
// it owns it (a file-sync library's list stays the library's).
void ikvconPackageSyncSetDir(const char *directory);
void ikvconPackageSyncSetUpdateList(char **updateList, bool owned);
// Installs the frame's calls in the output-file object.
void ikvconLendFrameCalls(void);
