// The frame's calls lent to the output-file object, which stands below the
// frame and reaches it only through this table.
#include "ikvcon.h"
#include "kvf.h"

namespace {

// Collects the frame's functions in one constant table and registers it with the output-file
// object, which then calls the frame through pointers instead of linking against it. Most entries
// point straight at a frame function; printInfoText stands between because kvconPrintInfo takes a
// format, and passing the text as an argument keeps a "%" in it from being read as one.
void printInfoText(const char *text) { kvconPrintInfo("%s", text); }

// Designated initialisers must follow the member order of kvfFrameCalls, and a pointer member left
// out becomes null.
const kvfFrameCalls kFrameCalls = {
    .getRunMode = kvconGetRunMode,
    .getServerKind = kvconGetServerKind,
    .getAdapterFlags = kvconGetAdapterFlags,
    .getConversionType = kvconGetConversionType,
    .getOrientation = kvconGetOrientation,
    .getBuild = kvconGetBuild,
    .getGraphicsFlags = kvconGetGraphicsFlags,
    .jobGetDepth = kvconJobGetDepth,
    .getFileDepth = kvconGetFileDepth,
    .jobIsLast = kvconJobIsLast,
    .jobGetParentFile = kvconJobGetParentFile,
    .fileCache = kvconFileCache,
    .getJobNumber = kvconGetJobNumber,
    .getJobFileName = kvconGetJobFileName,
    .getWorkspace = kvconGetWorkspace,
    .isContentServiceMode = kvconIsContentServiceMode,
    .contentServiceName = kvconContentServiceName,
    .syncModel = kvconSyncModel,
    .setTimeouts = kvconSetTimeouts,
    .maskPassword = kvconMaskPassword,
    .packageSyncReset = kvconPackageSyncReset,
    .setPackageSyncMode = kvconSetPackageSyncMode,
    .getPackageSyncMode = kvconGetPackageSyncMode,
    .getPackageSyncDir = kvconGetPackageSyncDir,
    .packageSyncFiles = kvconPackageSyncFiles,
    .serverWrite = kvconServerWrite,
    .printInfo = printInfoText,
    .setOutputFile = kvconSetOutputFile,
    .progressTick = kvconProgressTick,
    .stageStart = kvconStageStart,
    .stageComplete = kvconStageComplete,
    .externWriterLoad = kvconExternWriterLoad,
    .externWriterGetStructureWrite = kvconExternWriterGetStructureWrite,
    .externWriterGetShapeWrite = kvconExternWriterGetShapeWrite,
    .externWriterGetExtension = kvconExternWriterGetExtension,
    .applyUpdateXml = kvconApplyUpdateXml,
};

} // namespace

// The table has static storage, so its address stays valid for the whole run.
void ikvconLendFrameCalls(void) { kvfSetFrameCalls(&kFrameCalls); }
