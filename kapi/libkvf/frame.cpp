// The calls of the conversion frame that the output-file object makes. The
// frame stands above this library and lends them at start-up; until it does
// (a tool or a test using the object alone) each call answers as a process
// without a frame would.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ikvf.h"

namespace {

// These small functions are shared by several table entries, so changing a result here changes
// each entry that names it in kDefaults; zero alone answers for seven of them.
int zero(void) { return 0; }
int one(void) { return 1; }
kvfFile *noFile(void) { return nullptr; }
const char *noText(void) { return nullptr; }
void nothing(void) {}

// 0xF7 is 1111 0111 in binary: the low eight bits are set except 0x08.
int standAloneAdapterFlags(void) { return 0xF7; }
const char *kitBuild(void) { return "20.0.0.0-P5KNN2"; }
int noFileDepth(void) { return -1; }
char *sameName(const char *path) { return kpgStrdup(path); }
void noTimeouts(krcpFile *) {}
void noSyncMode(int) {}
void noSyncFiles(const char *, const char *, const char *) {}
int noServer(int, const char *) { return -1; }
void noStage(int, const char *) {}
int noExternWriter(kvfFile *, const char *) { return -1; }
kvfStructureWriter noStructureWriter(void) { return nullptr; }
kvfShapeWriter noShapeWriter(void) { return nullptr; }
int noUpdate(kvfFile *) { return -1; }

// Without the frame's own rule the whole workspace is hidden when it holds a
// password.
void maskWhole(const char *workspace, char *out, size_t size) {
  if (!out || size == 0) return;
  const char *shown = !workspace ? "" : std::strstr(workspace, ":passwd:") ? "***" : workspace;
  // The result is cut to size - 1 characters and terminated, so a size of 3 leaves "**". Passing
  // the text through "%s" keeps percent signs in a workspace from being read as a format.
  std::snprintf(out, size, "%s", shown);
}

// The text arrives already formatted, so it must go in as an argument; used as the format, a
// "100%" in it would be parsed a second time.
void printText(const char *text) { kpgPrintStamped("%s", text); }
void printOutputFile(const char *name) {
  if (name) kpgPrintStamped("Output file: %s\n", name);
}

// Only the converter's own way to the workspace (method 2) works without the
// frame; reaching it otherwise is the frame's work.
int syncInPlace(krcpFile *recipe, const char *source, const char *, const char *, const char *,
                char *, char **outSource, char **outWorkspace, void **outHandle) {
  // The outputs are cleared before either return, so a caller that passed them finds null and not
  // stale pointers, on success as well as on failure.
  if (outSource) *outSource = nullptr;
  if (outWorkspace) *outWorkspace = nullptr;
  if (outHandle) *outHandle = nullptr;
  // A recipe that doesn't set the method counts as 1, so it falls through to the error and the 0
  // result, as does a null recipe. Only an explicit 2 returns 1.
  if (recipe && krcpNodeGetInt(recipe->adapterNode, "hailmoorMethod", 1) == 2) return 1;
  kpgError(13032, 1, "No conversion frame is installed to fetch [%s]\n", ikvfShow(source));
  return 0;
}

// Every entry must be set here, because ikvfPrintInfo calls through the installed table without a
// null check and fill has nothing else to fall back on. An entry left out would silently become
// null.
const kvfFrameCalls kDefaults = {
    .getRunMode = zero,
    .getServerKind = zero,
    .getAdapterFlags = standAloneAdapterFlags,
    .getConversionType = zero,
    .getOrientation = zero,
    .getBuild = kitBuild,
    .getGraphicsFlags = zero,
    .jobGetDepth = one,
    .getFileDepth = noFileDepth,
    .jobIsLast = one,
    .jobGetParentFile = noFile,
    .fileCache = noFile,
    .getJobNumber = one,
    .getJobFileName = noText,
    .getWorkspace = noText,
    .isContentServiceMode = zero,
    .contentServiceName = sameName,
    .syncModel = syncInPlace,
    .setTimeouts = noTimeouts,
    .maskPassword = maskWhole,
    .packageSyncReset = nothing,
    .setPackageSyncMode = noSyncMode,
    .getPackageSyncMode = zero,
    .getPackageSyncDir = noText,
    .packageSyncFiles = noSyncFiles,
    .serverWrite = noServer,
    .printInfo = printText,
    .setOutputFile = printOutputFile,
    .progressTick = nothing,
    .stageStart = noStage,
    .stageComplete = nothing,
    .externWriterLoad = noExternWriter,
    .externWriterGetStructureWrite = noStructureWriter,
    .externWriterGetShapeWrite = noShapeWriter,
    .externWriterGetExtension = noText,
    .applyUpdateXml = noUpdate,
};

// The one table in force for the whole process. It starts as a full copy of the defaults, so calls
// work before kvfSetFrameCalls has run.
kvfFrameCalls installed = kDefaults;

// An entry added to the table needs its line in kvfSetFrameCalls as well.
static_assert(sizeof(kvfFrameCalls) == 36 * sizeof(void (*)(void)));

// Every entry of the table is a pointer to a function; a null one takes the default.
template <typename Call>
void fill(Call &slot, Call given, Call fallback) {
  slot = given ? given : fallback;
}

} // namespace

// The pointers are copied, so the caller's table may go away afterwards, but the functions it
// names must stay valid. Nothing here locks, so a call running on another thread during the change
// could see a half-updated table.
void kvfSetFrameCalls(const kvfFrameCalls *calls) {
  if (!calls) {
    installed = kDefaults;
    return;
  }
  const kvfFrameCalls &c = *calls, &d = kDefaults;
  kvfFrameCalls &t = installed;
  // Gaps are filled from the defaults and not from what was installed before. If one table sets
  // printInfo and a later one leaves it null, the entry returns to printText.
  fill(t.getRunMode, c.getRunMode, d.getRunMode);
  fill(t.getServerKind, c.getServerKind, d.getServerKind);
  fill(t.getAdapterFlags, c.getAdapterFlags, d.getAdapterFlags);
  fill(t.getConversionType, c.getConversionType, d.getConversionType);
  fill(t.getOrientation, c.getOrientation, d.getOrientation);
  fill(t.getBuild, c.getBuild, d.getBuild);
  fill(t.getGraphicsFlags, c.getGraphicsFlags, d.getGraphicsFlags);
  fill(t.jobGetDepth, c.jobGetDepth, d.jobGetDepth);
  fill(t.getFileDepth, c.getFileDepth, d.getFileDepth);
  fill(t.jobIsLast, c.jobIsLast, d.jobIsLast);
  fill(t.jobGetParentFile, c.jobGetParentFile, d.jobGetParentFile);
  fill(t.fileCache, c.fileCache, d.fileCache);
  fill(t.getJobNumber, c.getJobNumber, d.getJobNumber);
  fill(t.getJobFileName, c.getJobFileName, d.getJobFileName);
  fill(t.getWorkspace, c.getWorkspace, d.getWorkspace);
  fill(t.isContentServiceMode, c.isContentServiceMode, d.isContentServiceMode);
  fill(t.contentServiceName, c.contentServiceName, d.contentServiceName);
  fill(t.syncModel, c.syncModel, d.syncModel);
  fill(t.setTimeouts, c.setTimeouts, d.setTimeouts);
  fill(t.maskPassword, c.maskPassword, d.maskPassword);
  fill(t.packageSyncReset, c.packageSyncReset, d.packageSyncReset);
  fill(t.setPackageSyncMode, c.setPackageSyncMode, d.setPackageSyncMode);
  fill(t.getPackageSyncMode, c.getPackageSyncMode, d.getPackageSyncMode);
  fill(t.getPackageSyncDir, c.getPackageSyncDir, d.getPackageSyncDir);
  fill(t.packageSyncFiles, c.packageSyncFiles, d.packageSyncFiles);
  fill(t.serverWrite, c.serverWrite, d.serverWrite);
  fill(t.printInfo, c.printInfo, d.printInfo);
  fill(t.setOutputFile, c.setOutputFile, d.setOutputFile);
  fill(t.progressTick, c.progressTick, d.progressTick);
  fill(t.stageStart, c.stageStart, d.stageStart);
  fill(t.stageComplete, c.stageComplete, d.stageComplete);
  fill(t.externWriterLoad, c.externWriterLoad, d.externWriterLoad);
  fill(t.externWriterGetStructureWrite, c.externWriterGetStructureWrite,
       d.externWriterGetStructureWrite);
  fill(t.externWriterGetShapeWrite, c.externWriterGetShapeWrite, d.externWriterGetShapeWrite);
  fill(t.externWriterGetExtension, c.externWriterGetExtension, d.externWriterGetExtension);
  fill(t.applyUpdateXml, c.applyUpdateXml, d.applyUpdateXml);
}

// The reference is to the live table, so one kept by a caller shows later kvfSetFrameCalls
// changes; a pointer copied out of it does not.
const kvfFrameCalls &ikvfFrame(void) { return installed; }

void ikvfPrintInfo(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would need, so a 5000-character message gives n =
  // 5000 and is still printed, cut to 4095 characters. Only a negative n, a formatting error,
  // drops the message.
  if (n >= 0) installed.printInfo(text);
}
