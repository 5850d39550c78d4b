// kvcon: the conversion frame — command line, job queue and job loop, worker
// and child protocols, job completion — and the process-wide state that the
// rest of the kit reads through its accessors.
//
// Results, unless a declaration says otherwise: an int is 0 on success and -1
// on failure (after a numbered error); accessors return the value; a text is
// borrowed from the frame unless it is said to be allocated.
#pragma once

#include <cstddef>

struct krcpFile;
struct kvfFile;
struct kvfAssembly;
struct kfuFile;
struct kpgHashTable;

// --- services of the output-file object ---
// The output-file object stands below the frame: kvconRegister lends it these
// calls through kvfSetFrameCalls (frame_calls.cpp).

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
// Further values of the last job file: file name, input directory, part, form.
const char *kvconGetJobInputName(void);
const char *kvconGetJobInputPath(void);
const char *kvconGetJobPart(void);
const char *kvconGetJobForm(void);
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
// The entries of a "pkgsync" list file (allocated array, count); none when
// the file cannot be read.
void kvconPackageSyncList(const char *path, char ***entries, int *count);
// Copies the ".ol" files of one directory into another: the last copy's
// result, -1 when none was copied.
int kvconCopyGeometryFiles(const char *fromDirectory, const char *toDirectory);
// An update list with one group per document holding the document itself:
// 0, or -1 for a null array or a negative count.
int kvconUpdateListFromSyncList(char **documents, int count, char ***updateList);
// Stores an update list that the frame frees after the export.
void kvconSetUpdateList(char **updateList);

// Model sync from a data-management workspace: 1 the conversion may go on,
// below 1 it must fail. May replace the source and the workspace (allocated).
int kvconSyncModel(krcpFile *recipe, const char *source, const char *workspace, const char *part,
                   const char *form, char *localPath, char **outSource, char **outWorkspace,
                   void **outHandle);

// External writer library of "outputExternFormat": 1 loaded and initialised
// for the object, -1 after a message.
int kvconExternWriterLoad(kvfFile *file, const char *format);
kvconStructureWrite kvconExternWriterGetStructureWrite(void);
kvconShapeWrite kvconExternWriterGetShapeWrite(void);
const char *kvconExternWriterGetExtension(void);

// Pending texture or geometry update file of the job: the reader's result,
// or -1 when nothing is pending or the object is null.
int kvconApplyUpdateXml(kvfFile *file);

// Job side files (attribute, component-filter and update files, file lists):
// 0 applied, -1 after an error.
int kvconXmlAddAttributes(kvfFile *file, const char *path);
int kvconXmlFilterComp(kvfFile *file, const char *path);
int kvconXmlReadUpdateXMLFile(kvfFile *file, const char *path);
int kvconXmlReadFileList(int *count, char ***list, const char *path);
// The source-output archive of a package-export job: 0, or -1 after an error
// (the completion then stops the loop).
int kvconPackageExport(kvfFile *file, const char *archive);
// Closes the data-management file fetched for the job, when one is open.
void kvconSyncFileClose(void);

// --- end of services of the output-file object ---

#include <cstdint>

struct kpgOption;

// ---------------------------------------------------------------------------
// Outside libraries loaded at run time
// ---------------------------------------------------------------------------

// The entries of the workgroup manager's file-sync library. Texts the
// library hands back (messages, paths, lists) stay the library's.
// Worker_initialize: the version in use (below 1 a failure, -100 asks for a
// restart); the text is the log's base name on the way in, a message out.
typedef int (*kvconSyncInitialize)(int maxVersion, void *argument, void **connection,
                                   const char **text);
// Worker_sync_model, Worker_sync_model_pws, Worker_sync_model_nodependents:
// above 0 fetched (-100 asks for a restart).
typedef int (*kvconSyncFetch)(const char *request, const char **localPath, void **modelHandle,
                              void *connection, const char **message);
// Worker_clean_model, Worker_terminate.
typedef void (*kvconSyncCall)(void *connection, const char **message);
// Worker_sync_models: the documents of a package; the update list and the
// directory are the library's.
typedef int (*kvconSyncFetchAll)(const char *request, char **documents, int count,
                                 char ***updateList, const char **directory, void *connection,
                                 const char **message);
// Worker_use_utf8_encoding: 1 when the library takes UTF-8 paths.
typedef int (*kvconSyncUseUtf8)(unsigned char *flag);

// Loads and initialises the file-sync library of the recipe: 0, or -1.
int kvconSyncLibraryLoad(krcpFile *recipe);
// Terminates and unloads it; the next workspace job reads the method anew.
void kvconSyncLibraryTerminate(void);
void kvconSetSyncInitArgument(void *argument);
// Asks the helper to set or clear the file-sync library's logging.
void kvconHelperLogEnv(void);

// The external writer library's entries: ExternWriter_Initialize (the
// object, the format and two values passed through), ExternWriter_ShapeWrite
// and ExternWriter_StructureWrite (the kit's writer forms).
typedef void *(*kvconExternInitialize)(kvfFile *file, const char *format, void *first,
                                       void *second);
kvconExternInitialize kvconExternWriterGetInitialize(void);
const char *kvconExternWriterGetFormat(void);
// ExternWriter_Initialize again for an object; null when no writer is bound.
void *kvconExternWriterReinitialise(kvfFile *file, void *first, void *second);
// Closes the writer library and forgets its format.
void kvconExternWriterUnload(void);

// The product-link converter, lent by the program that registers a handler:
// whether an input is a request, and its conversion with the job's texts
// (recipe, input, output name, part, form, workspace, output directory).
struct kvconRequestCalls {
  int (*isRequestFile)(const char *input);
  int (*fileConvert)(const char *recipe, const char *input, const char *outputName,
                     const char *part, const char *form, const char *workspace,
                     const char *outputDirectory);
};
void kvconSetRequestCalls(const kvconRequestCalls *calls);

// ---------------------------------------------------------------------------
// Start-up and command line
// ---------------------------------------------------------------------------

void kvconInit(const char *programName, const char *versionAddition, const char *helpAddition,
               const char *build);
void kvconInitReentrant(const char *programName, const char *versionAddition,
                        const char *helpAddition, const char *build);
int kvconRegister(void);
void kvconExitHook(void);
void kvconOptionTableBuild(void);
// Rows in the table's own form (24 bytes a row) ending with an end row.
void kvconOptionTableAdd(const kpgOption *rows, int length);
const kpgOption *kvconOptionTable(void);
// The number of file words (allocated list in fileWords); 0 after help,
// identification or a parse error, with the stop request set.
int kvconParseCommandLine(int argc, char **argv, int connectFlag, char ***fileWords);
void kvconHelp(int extended);
void kvconIdentify(void);
void kvconPrintBanner(void);
void kvconInstallSignalHandlers(void);
void kvconPackageAddFile(const char *path);
int kvconGetPackageCount(void);
const char *kvconGetPackage(int index);
void kvconSaveMessageSettings(void);
void kvconReset(void);
int kvconDirectoryHasOlFiles(const char *directory);

const char *kvconGetBuild(void);
const char *kvconGetOutputName(void);
const char *kvconGetOutputPath(void);
const char *kvconGetRecipePath(void);
krcpFile *kvconLoadRecipe(void);
int kvconGetConversionType(void);
void kvconSetConversionType(int type);
int kvconGetOutputCadType(void);
void kvconSetOutputCadType(int type);
int kvconGetFailureCount(void);
int kvconGetSmiley(void);

// Log files of the options "vl" (0 new), "vL" (1 append), "vn" (2 numbered).
int kvconOpenLog(const char *path, int mode);
// Reset command of a worker: frame options and logging from the line's words.
int kvconWorkerReset(const char *text);
// Decodes "@" escapes of names from the server in place; returns the text.
char *kvconDecodeName(char *text);
void kvconJobValuesFree(void);

// ---------------------------------------------------------------------------
// Job queue and job loop
// ---------------------------------------------------------------------------

struct kvconJob {
  kvconJob *next;
  kvconJob *children;
  kvconJob *parent;
  kvfFile *result;
  char *recipe;
  char *input;
  char *workspace;
  char *part;
  char *form;
  char *outputName;
  char *outputDirectory;
  int32_t depth;
  int32_t flags; // KVCON_JOB_POSITIONAL
};

// A positional sub-assembly: its result is merged into its parent's object.
constexpr int32_t KVCON_JOB_POSITIONAL = 0x1;

// The per-job callback: recipe, input, workspace, part, form, output name,
// output directory and the output-file object it creates. 1 success, 0
// failure; any other value ends the loop with -1.
typedef int (*kvconCallback)(const char *recipe, const char *input, const char *workspace,
                             const char *part, const char *form, const char *outputName,
                             const char *outputDirectory, kvfFile **file);

int kvconMain(int argc, char **argv, kvconCallback callback, int (*finishHook)(void));
void kvconJobAdd(kvconJob *list, const char *recipe, const char *input, const char *workspace,
                 const char *part, const char *form, const char *outputName,
                 const char *outputDirectory, int depth, int flags, kvconJob *parentJob);
int kvconJobResult(int result, kvfFile *file, int (*finishHook)(void));
void kvconJobFree(kvconJob *job);
kvconJob *kvconJobGetRoot(void);
kvconJob *kvconJobGetCurrent(void);
void kvconJobSetCurrent(kvconJob *job);
kvconJob *kvconJobGetExtraFiles(void);
// Completes a finished job: output, clean-up and the end-of-job report.
int kvconJobComplete(int result, kvfFile *file, int (*finishHook)(void), int single);
int kvconWriteAllShapes(kvfFile *file);

// Variants of the loop for programs that drive it themselves.
int kvconParseAndSetup(int argc, char **argv);
// 1 and the next job's texts (borrowed), 0 when there is none.
int kvconJobNext(const char **recipe, const char **input, const char **workspace, const char **part,
                 const char **form, const char **outputName, const char **outputDirectory);
// 0 and the next queued job's texts (borrowed), -1 when none is queued.
int kvconJobNextQueued(const char **recipe, const char **input, const char **workspace,
                       const char **part, const char **form, const char **outputName,
                       const char **outputDirectory);
// Whether any job succeeded; nothing is completed.
int kvconJobLoopSimple(kvconCallback callback);
// One callback for the whole command line, completed as a single job.
int kvconMainSingle(int argc, char **argv, kvconCallback callback, int (*finishHook)(void));
// Stand-alone set-up of a job file ("-j", zipped with "-jzip"): 0 when the
// job was queued or a print or clash job was handled, -1 otherwise.
int kvconJobFileSetup(const char *path);
// Every job is read as a job file and reported to the driving process; the
// failure count when no job is left, -1 when the run cannot start.
int kvconDoJob(int argc, char **argv);
// Writes the root assembly's shape of a successful job and frees the object;
// 0, or -1 for a result other than 0 and 1.
int kvconJobResultSimple(int result, kvfFile *file, int (*finishHook)(void));

// ---------------------------------------------------------------------------
// Job files
// ---------------------------------------------------------------------------

// Handlers of the job kinds; each setter returns the previous handler.
typedef int (*kvconJobPathHandler)(const char *path);
typedef int (*kvconPublishHandler)(kfuFile *reader);
kvconJobPathHandler kvconSetPrintHandler(kvconJobPathHandler handler);
kvconJobPathHandler kvconGetPrintHandler(void);
kvconJobPathHandler kvconSetClashHandler(kvconJobPathHandler handler);
kvconJobPathHandler kvconGetClashHandler(void);
kvconPublishHandler kvconSetPublishHandler(kvconPublishHandler handler);
kvconPublishHandler kvconGetPublishHandler(void);
// Reads a job file and dispatches it by its root: 1 processed, 0 unknown
// root, no handler or the handler's 0, -1 when it cannot be opened as XML.
int kvconjobDoJob(const char *path);
// Unpacks a zipped job beside the archive: true when a job file or a
// configuration archive was found (their paths allocated, else null).
bool kvconJobExtractJobFile(const char *zip, char **jobFile, char **configurationZip);
// The frame's publish handler: fills the job-file values; 1.
int kvconJobTokenHandler(kfuFile *reader);
// The "file" elements of an additional-outputs section into the table
// (keys "<TYPE>_<n>"): 0, or -1 without a table, for an empty type or an
// option before any type, prefix or suffix.
int kvconJobReadOutputFile(kfuFile *reader, kpgHashTable **table);
// A "features" list or one "feature": 0 at its closing tag, -1 otherwise.
int kvconJobReadFeatures(kfuFile *reader, int print);
int kvconJobReadFeature(kfuFile *reader, int print);
// One "option" into the table: 0 when it had a name and a value.
int kvconJobReadOption(kfuFile *reader, kpgHashTable *table);
// Overwrites the password inside a job file with "*", and writes it back
// into the job file last read by the publish handler.
void kvconJobFileMaskPassword(const char *path);
void kvconJobFileUnmaskPassword(void);
int kvconGetAutomatedTestFlags(void);
void kvconSetAutomatedTestFlags(int flags);
// The path last given to kvconjobDoJob.
const char *kvconGetJobFilePath(void);

// Workspace links and packaged workspaces.
// The ".pws" file downloaded and unpacked for a workspace link, followed by
// the link's ":pws:" part (allocated), or null.
char *kvconWorkspaceDownload(const char *workspace);
// One run of "curl.exe": 0, or -1 when it cannot be found.
int kvconCurlDownload(const char *url, const char *output, int verbose);
// The archive path of a link's URL beside the job file (allocated), or null.
char *kvconZipPathFromUrl(const char *url);
// The request text of a packaged workspace (allocated), or null; the
// workspace text is cut into fields in place.
char *kvconPwsWorkspaceName(const char *model, char *workspace, const char *part, const char *form);
// The workspace password of an index 0 to 14, null for other indexes or
// without a password base.
const char *kvconGetWorkspacePassword(int index);

// ---------------------------------------------------------------------------
// Worker and child protocol
// ---------------------------------------------------------------------------

int kvconDrivenSetup(void);
// 1 a job (allocated texts), 0 end of the loop, -1 nothing to do.
int kvconChildCommandRead(char **recipe, char **input, char **workspace, char **part, char **form,
                          char **outputName, char **outputDirectory);
void kvconChildCompleteCommand(int status);
int kvconServerRestart(void);
// A program's handler that applies a data-management client configuration
// (archive path, application id, client id); 0 on success.
typedef int (*kvconConfigurationHandler)(const char *archive, const char *applicationId,
                                         const char *clientId);
kvconConfigurationHandler kvconSetConfigurationHandler(kvconConfigurationHandler handler);
kvconConfigurationHandler kvconGetConfigurationHandler(void);
// Applies a new configuration through the handler and asks the helper for a
// restart: 0 when the helper agreed, -1 otherwise.
int kvconRestartWithConfiguration(const char *archive, const char *applicationId,
                                  const char *clientId);
int kvconGetProtocolVersion(void);
int kvconGetStartedJobs(void);
int kvconGetCompletedJobs(void);
void kvconSetTimCreationFailed(int failed);
int kvconGetTimCreationFailed(void);

// ---------------------------------------------------------------------------
// Stage, progress and time-out messages
// ---------------------------------------------------------------------------

// Stage kinds: 1 short, 2 long, 3 double-short; others announce no time-out.
void kvconStageStart(int kind, const char *name);
void kvconStageComplete(void);
void kvconProgressTick(void);
void kvconProgressPercent(unsigned done, unsigned total);
// Time-outs of "-EW" from the server kind known at the moment.
void kvconSetServerTimeouts(void);
// Time-outs of the child command "T".
void kvconSetChildTimeouts(int shortTime, int longTime);
int kvconGetTickInterval(void);
int kvconPromptFlip(int kept, int flipped);
int kvconPromptQuit(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Driving-process transport
// ---------------------------------------------------------------------------

int kvconChildReadLine(char *buffer, int size);
int kvconChildRead(char *buffer, int size);
int kvconChildWrite(const char *bytes, int count);
int kvconPipeBytesAvailable(void);
int kvconGetComms(void);
void kvconUsePipes(void);
void kvconCommsClose(void);
void kvconSocketClose(void);
int kvconSocketsInit(void);
int kvconSocketConnect(const char *host, int port);

// ---------------------------------------------------------------------------
// Frame services and state accessors
// Accessors read or set the value named; the services say their results.
// ---------------------------------------------------------------------------

// The words of a reset command's text (allocated, null-terminated; free with
// kpgStringArrayFree); "-includeLogs" becomes "@debug_options.txt".
int kvconResetWordsSplit(const char *text, char ***words);
// Whether a zip entry of that name may be extracted (content-service filter).
bool kvconFileAllowed(const char *name);
// 1 when the job's client configuration (".json" file, or the first one of a
// configuration zip) differs from the running one, else 0; the ids found
// are allocated.
int kvconReadClientConfig(const char *path, char **applicationId, char **clientId);
int kvconZipReadClientConfig(const char *path, char **applicationId, char **clientId);
void kvconReadInputFileList(int *count, char ***list, const char *path);
// Queues the sub-assembly and extra-file sources of a finished job's object.
void kvconJobQueueResults(kvconJob *job);
// 1: parses the words as the frame's command line, or without words sets up
// a quiet publish-mode run.
int kvconQuickInit(int count, char **words);
void kvconRestoreMessageSettings(void);
// 1 when the frame's option table has a row of that id, else 0.
int kvconOptionFind(int id);
int kvconGetExitCommandCount(void);
void kvconSetExitCommandCount(int count);
// File kind: 0 unknown, 1 drawing, 2 assembly, 3 part.
int kvconGetFileKind(void);
void kvconSetFileKind(int kind);
// Input CAD type: 0 none, 1 TARV, 2 CATIAV5, 3 CGR.
int kvconGetInputCadType(void);
void kvconSetInputCadType(int type);
int kvconGetCreateDummy(void);
int kvconJobHandlerRan(void);
int kvconGetFailedJobCount(void);
void kvconSetFailedJobCount(int count);
int kvconGetPeekShotRequest(void);
void kvconSetPeekShotRequest(int request);
int kvconGetThumbnailSwitch(void);
void kvconSetThumbnailSwitch(int on);
// The number of "-a" files and (borrowed) their array.
int kvconGetPackageList(char ***packages);
int kvconIsInitialised(void);
int kvconGetSpareValue(void);
void kvconSetSpareValue(int value);

// ---------------------------------------------------------------------------
// Additional outputs, output packages and zips
// Names are allocated (null when none is free or the object is null);
// packing and zipping give 0, or -1 after the zip layer's error.
// ---------------------------------------------------------------------------

struct kpgHashTable;
// The job's table of additional outputs: keys "<FORMAT>_<n>" (allocated)
// to tables of option names (allocated) and values (allocated, or null);
// "output_prefix" and "output_suffix" name the output's files. Set replaces
// the pointer; Free releases the whole table.
kpgHashTable *kvconOutputOptionsGet(void);
void kvconOutputOptionsSet(kpgHashTable *table);
void kvconOutputOptionsFree(void);
// The key's text before its first "_" (allocated), null without one.
char *kvconOutputOptionFormat(const char *key);
// A free path in the object's shape-file directory for one output: the
// decorated base name with the text as extension, or (zip 1) "<name>_<text>"
// with the extension "zip"; "_1" to "_998" are tried after the plain name.
char *kvconOutputMakeFileName(kvfFile *file, const char *key, const char *text, int zip);
char *kvconOutputBaseName(kvfFile *file, const char *key);
// The first free name of the base in the directory (the name, not the path).
char *kvconFileNameUnique(const char *directory, const char *base, const char *extension);
// The named files of the shape-file directory into "<base name>.qxoa" there
// (created, or appended to), removed once packed.
int kvconPackOutputs(kvfFile *file, char **names, int count, int append);
int kvconPackOutputsCreate(kvfFile *file, char **names, int count);
int kvconPackOutputsAppend(kvfFile *file, char **names, int count);
// The "OL" outputs of the table (multi-fidelity geometry files); 0, or the
// failing step's result.
int kvconAdditionalOutputs(kvfFile *file, kpgHashTable *table);
// 2 when an option line was written, 0 when none, 1 when the file could not
// be created.
int kvconWriteOverlayRecipe(kpgHashTable *options, const char *path);
int kvconZipDirectoryWithoutLogs(const char *directory, const char *archive);
void kvconZipOutputWithLogs(void);

// ---------------------------------------------------------------------------
// Viewer tools and thumbnails
// ---------------------------------------------------------------------------

// 1 when the PeekShot thumbnail was made, 0 otherwise.
int kvconPeekShotThumbnail(kvfFile *file, int fromJobFile);
// Runs "qxsoptimize" for a thumbnail: 0, or -1 after its error.
int kvconThumbnailGenerate(const char *keyName, char **words, int forcedKill, float fraction);
// Seconds (0: none).
int kvconThumbnailTimeout(int forcedKill, float fraction);
// The tool's path in the installation's bin directory (allocated), or null.
char *kvconFindTool(const char *name);
void kvconCompleteSleepSuppress(void);
void kvconCompleteSleepRestore(void);
// 0, or -1 after an error when the tool or its input cannot be found.
int kvconRunStructureTool(kvfFile *file, const char *outputDirectory);

// ---------------------------------------------------------------------------
// Started programs
// ---------------------------------------------------------------------------

// A program started by the frame: its pipes (or one socket) and its process.
struct kvconProgram {
  kvconProgram *next;
  char *name;
  int state; // 1 running, -3 asked to close by the frame, -4 connection lost
  int readHandle;
  int writeHandle;
  int processId;
  int socketFlag;
  int bufferLength;
  int bufferPosition;
  char buffer[2048];
  double startTime;
};

// Start: the running record of the key name, or a new one (null when the
// program is not found or cannot be started). words[0] names the program; a
// bare name is looked up along PATH, never in the current directory. With a
// host the command runs through "rsh" there; with a listening socket
// (kvconListenSocketOpen) the program's one loopback connection serves for
// both directions, otherwise its standard input and output are pipes.
kvconProgram *kvconProgramStart(const char *name, char **words, const char *host, int listenSocket);
// One line with its line feed (CR LF read as LF; a 0x01 byte that is not the
// first of the line begins the next one): its length, -2 when the time-out
// (milliseconds from the program's start; 0 or less: none) passed before
// anything was read, -1 when the connection is lost. Waiting never spins.
int kvconProgramReadLine(kvconProgram *program, char *buffer, int size, int timeoutMs);
// Writes bytes to the program; a failure is reported, not returned.
void kvconProgramWrite(kvconProgram *program, const char *bytes, int length);
// The letter, then (unless it is 'X') the text and a line feed.
void kvconProgramCommand(kvconProgram *program, char letter, const char *text);
void kvconProgramWriteLine(kvconProgram *program, const char *text);
// Ends the program and frees the record.
void kvconProgramClose(kvconProgram *program);
// The running record of that key name, or null.
kvconProgram *kvconProgramFind(const char *name);
// 1 when the program is found (as kvconProgramStart looks for it), else 0.
int kvconProgramExists(const char *path);
// Bytes readable without waiting, -1 when that cannot be told.
int kvconProgramAvailable(kvconProgram *program);
// 0 after one read into the buffer, -1 with the program marked lost (-4).
int kvconProgramFill(kvconProgram *program);
// A loopback listening socket on the first free port of 8000-8999: the port,
// or -1 after an error.
int kvconListenSocketOpen(int *socketOut);
// The words joined by blanks, a word holding a blank or tab in double quotes
// (allocated).
char *kvconCommandLineJoin(char **words);
// Runs a recipe's post-process with the job output name: 1 when the job may
// go on, 0 when it fails (not started, "EXITSTATUS:" other than 0, or none).
int kvconRunExternalProcess(const char *command);
void kvconSetDefaultShell(void);
// The close step for one process of the program's (a window owner where
// windows exist): asks the program's own process to close, marks the record
// -3 and returns 0 to stop; 1 to go on with any other process.
int kvconCloseWindowsProc(int processId, kvconProgram *program);
