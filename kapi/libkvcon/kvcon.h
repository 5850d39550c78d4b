// kvcon: the conversion frame — command line, job queue and job loop, worker
// and child protocols, job completion — and the process-wide state that the
// rest of the kit reads through its accessors.
#pragma once

#include <cstddef>

struct krcpFile;
struct kvfFile;
struct kvfAssembly;

// --- services used by the output-file object ---

// Writer entries with the contracts of the kit's own structure and shape writers.
typedef int (*kvconStructureWrite)(kvfFile *file);
typedef int (*kvconShapeWrite)(kvfFile *file, kvfAssembly *assembly);

// Run mode: 0 plain command line, 1 publish (stand-alone), 2 child of a driving
// program, 3 worker, 4 restarting.
int kvconGetRunMode(void);
void kvconSetRunMode(int mode);
// Server kind of a worker: 1 helper, 2 visualization server, 0 other.
int kvconGetServerKind(void);
void kvconSetServerKind(int kind);
// Adapter flags (default 0xF7): 1 structure writers, 2 shape writers, 4 drawings,
// 8 thumbnails, 0x10 "Recipe file" line, 0x20 "Source file" line, 0x40 announce
// the output file, 0x80 announce the output-generation stage.
int kvconGetAdapterFlags(void);
void kvconSetAdapterFlags(int flags);
// Conversion orientation: 0 normal, 1 scene script, 2 product list. The setter
// also selects the recipe library's mode overlay; it returns 0.
int kvconGetOrientation(void);
int kvconSetOrientation(int orientation);
// The frame's graphics bits; bit 2 selects the screen-view writer.
int kvconGetGraphicsFlags(void);

// Current job.
int kvconJobGetDepth(void);
void kvconJobSetDepth(int depth);
int kvconGetFileDepth(void);
void kvconSetFileDepth(int depth);
int kvconJobIsLast(void);
kvfFile *kvconJobGetParentFile(void);
kvfFile *kvconFileCache(void);
int kvconGetJobNumber(void);
const char *kvconGetJobFileName(void);
const char *kvconGetWorkspace(void);
int kvconIsContentServiceMode(void);
// Allocated name of a file as the content service shows it.
char *kvconContentServiceName(const char *path);

// Worker time-outs from a recipe (or the defaults without one).
void kvconSetTimeouts(krcpFile *recipe);
int kvconGetTimeoutLong(void);
int kvconGetTimeoutShort(void);
int kvconGetTimeoutDoubleShort(void);

// Copies the workspace text into out (size bytes, cut to fit), everything
// after ":passwd:" replaced by "***".
void kvconMaskPassword(const char *workspace, char *out, size_t size);

// Messages: an information line, the job's output file (recorded once per
// job; null clears it), and a line to the conversion server (0 sent, -1 when
// the server is not of kind 1 or 2).
void kvconPrintInfo(const char *format, ...) __attribute__((format(printf, 1, 2)));
void kvconSetOutputFile(const char *name);
const char *kvconGetOutputFile(void);
int kvconServerWrite(int length, const char *text);

// Package sync of a package-export job.
void kvconPackageSyncReset(void);
void kvconSetPackageSyncMode(int mode);
int kvconGetPackageSyncMode(void);
const char *kvconGetPackageSyncDir(void);
void kvconPackageSyncFiles(const char *fromDirectory, const char *toDirectory, const char *name);

// Model sync from a data-management workspace: 1 the conversion may go on,
// below 1 it must fail. May replace the source and the workspace (allocated).
int kvconSyncModel(krcpFile *recipe, const char *source, const char *workspace, const char *part,
                   const char *form, char *localPath, char **outSource, char **outWorkspace,
                   void **outHandle);

// External writer library of "outputExternFormat".
int kvconExternWriterLoad(kvfFile *file, const char *format);
kvconStructureWrite kvconExternWriterGetStructureWrite(void);
kvconShapeWrite kvconExternWriterGetShapeWrite(void);
const char *kvconExternWriterGetExtension(void);

// Pending texture or geometry update file of the job: the reader's result,
// or -1 when nothing is pending or the object is null.
int kvconApplyUpdateXml(kvfFile *file);

// --- end of services used by the output-file object ---
