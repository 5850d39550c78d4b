// Frame start-up: library registration, the option table and the command-line
// parser, the help and identification pages, signal handlers and the small
// accessors of the frame settings.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kfu.h"
#include "kgl.h"
#include "kot.h"
#include "kpg.h"
#include "krcp.h"
#include "kvf.h"

// Holds the frame's settings and fills them at start-up. An init call names the program, registers
// the libraries and hands them the frame's callbacks; kvconParseCommandLine then walks the words
// by the option table, stores settings as it goes and makes connections once the walk is over.
// Help, identification and options without a handler end the parse and mark the run as stopped and
// failed. kvconReset returns many settings to their initial state.
ikvconSettings ikvconSet;

namespace {

const char *const kVersion = "10.0.0";
const char *const kNotice = "Copyright (c) Quenby conversion kit. All rights reserved.";

// Names that are prefixes of others come after them: the parser takes the
// first row whose name begins the word.
const kpgOption kStaticTable[] = {
    {"?", 1, 1},        {"h", 1, 1},     {"CP", 1, 2},        {"CS", 10, 3},
    {"CL", 2, 4},       {"DA", 2, 5},    {"De", 10, 6},       {"Dr", 10, 7},
    {"ED", 1, 8},       {"EP", 1, 9},    {"EW", 2, 10},       {"Gb", 2, 11},
    {"Gd", 2, 12},      {"Gg", 1, 13},   {"Gs", 2, 14},       {"Gv", 4, 15},
    {"Gz", 1, 16},      {"G", 1, 17},    {"H", 1, 18},        {"I", 1, 19},
    {"TI", 2, 20},      {"TD", 2, 21},   {"d", 2, 22},        {"oblconnect", 1, 23},
    {"shambox", 1, 24}, {"jzip", 1, 25}, {"j", 1, 26},        {"attrxml", 2, 27},
    {"o", 2, 28},       {"p", 2, 29},    {"r", 2, 30},        {"vc1", 1, 31},
    {"vc2", 1, 32},     {"vc", 1, 33},   {"vd", 9, 34},       {"ve", 4, 35},
    {"vL", 2, 36},      {"vl", 2, 37},   {"vm", 9, 38},       {"vn", 2, 39},
    {"vs", 1, 40},      {"vp", 2, 41},   {"vT", 1, 42},       {"vt", 1, 43},
    {"vw", 4, 44},      {"a", 2, 45},    {"Smiley", 1, 1000}, {"", 0, 0}};

// The working copy of the table, with rows added by the program. It ends in a row of type 0, and
// while it is empty its users build it first.
std::vector<kpgOption> optionTable;

// What the options asked of the connection; acted on after parsing.
struct ConnectRequest {
  bool pipes = false;
  bool socket = false;
  bool graphics = false;
  std::string host;
  std::string port;
};

// Hides rows whose feature the program lacks: the graphics options each need a support bit, and -o
// and -p need one of the low four adapter flags. Rows not named here are always on.
bool rowEnabled(const kpgOption &row) {
  const uint32_t support = ikvconSet.graphicsSupport;
  const std::string name = row.name;
  if (name == "Gb") return support & 0x400;
  if (name == "Gd") return support & 0x1000;
  if (name == "Gg") return support & 0x10;
  if (name == "Gs") return support & 0x800;
  if (name == "Gv") return support & (0x20 | 0x40 | 0x80 | 0x100);
  if (name == "Gz") return support & 0x200;
  if (name == "o" || name == "p") return (ikvconSet.adapterFlags & 0xF) != 0;
  return true;
}

std::vector<kpgOption> enabledRows() {
  std::vector<kpgOption> rows;
  // The end row passes without a test, because the parser gets a bare pointer and needs the row to
  // find the end.
  for (const kpgOption &row : optionTable)
    if (row.type == 0 || rowEnabled(row)) rows.push_back(row);
  return rows;
}

// Tells the help page whether the program added an option that is not in the static table.
bool hasRow(int id) {
  for (const kpgOption &row : optionTable)
    if (row.id == id && row.type != 0) return true;
  return false;
}

// Help, identification and a refused option share this: no conversion should follow, and the job
// does not count as done.
void stopRun() {
  kpgStopSetRequest(1);
  kpgJobSetFailed(1);
}

// Help and identification must be seen even when the console was switched off; a console already
// chosen is kept.
void selectConsole() {
  if (kpgMessage.console == 0) kpgMessageSetConsole(1);
}

void printBannerLines() {
  kpgPrint("%s %s - Build: %s x86e_win64\n", kpgProgramGetName(), kVersion, ikvconSet.build);
  if (ikvconSet.versionAddition) kpgPrint("%s", ikvconSet.versionAddition);
  kpgPrint("%s\n\n", kNotice);
}

// A number sets the level and its absence raises it by one: "-ve" at level 1 gives 2, "-ve0" gives
// 0.
int levelFrom(const char *text, int current) { return text ? std::atoi(text) : current + 1; }

// Marks the option as given and replaces the path of an earlier one, so the last use counts.
void replaceXmlFlag(unsigned char &flag, char *&path, const char *text) {
  flag = 1;
  std::free(path);
  path = kpgStrdup(kpgStringUTF8ToSystemTemp(text));
}

// The flags are read as hexadecimal, so "1F" means 31. Without a module name they go to module 1.
// The extra bit is added to whatever value was given, even 0.
void setMonitor(const char *module, const char *hex) {
  uint32_t value = static_cast<uint32_t>(std::strtoul(hex ? hex : "0", nullptr, 16));
  int index = module ? kpgModuleRegister(module) : 1;
  kpgMonitorSetFlags(index, value | KPG_MONITOR_SET);
}

// Going by the help page, mode 0 directs output to the file, 1 appends to it and 2 starts a new
// numbered log.
void openLog(const char *path, int mode) { kvconOpenLog(path, mode); }

} // namespace

// Options that the command line and a worker's reset treat alike; false when
// the id is not one of them.
bool ikvconApplySharedOption(int id, char *text, char *next) {
  // The cases are the ids in the third column of the option table, so a number changed in one
  // place must be changed in the other.
  switch (id) {
    case 28:
      ikvconSetText(&ikvconSet.outputName, text);
      return true;
    case 29:
      std::free(ikvconSet.outputPath);
      // Replaces the path with a copy owned by the settings, in the form that ikvconPathCopy
      // chooses.
      ikvconSet.outputPath = ikvconPathCopy(text);
      return true;
    case 30:
      ikvconSetText(&ikvconSet.recipePath, text);
      return true;
    case 31:
      kpgMessageSetConsole(1);
      return true;
    case 32:
      kpgMessageSetConsole(2);
      return true;
    case 33:
      kpgMessageSetConsole(0);
      return true;
    case 34:
      // The option is still taken, with its values, so that command lines using it go on working.
      kpgWarning(1, "No debugging information, -vd option will have no effect\n");
      return true;
    case 35:
      kpgMessage.errorLevel = levelFrom(text, kpgMessage.errorLevel);
      return true;
    case 36:
      openLog(text, 1);
      return true;
    case 37: {
      // The converted path is needed only for the call and is freed after it.
      char *path = ikvconPathCopy(text);
      openLog(path, 0);
      std::free(path);
      return true;
    }
    case 38:
      setMonitor(text, next);
      return true;
    case 39:
      openLog(text, 2);
      return true;
    case 41:
      // The verbosity flags are hexadecimal too, and a missing value means 0.
      kpgMessage.printFlags = static_cast<uint32_t>(std::strtoul(text ? text : "0", nullptr, 16));
      return true;
    case 42:
      kpgMessage.timeStampMode = 1;
      return true;
    case 43:
      kpgMessage.timeStampMode = 2;
      return true;
    case 44:
      kpgMessage.warningLevel = levelFrom(text, kpgMessage.warningLevel);
      return true;
    case 45:
      kvconPackageAddFile(text);
      return true;
    case 1000:
      ikvconSet.smiley = 1;
      return true;
    default:
      return false;
  }
}

namespace {

// Acts on one option; false ends the parse (help, identification, errors).
bool applyOption(int id, char *text, char *next, ConnectRequest &connect) {
  // The shared options are tried first; the switch below sees only the ids they leave.
  if (ikvconApplySharedOption(id, text, next)) return true;
  switch (id) {
    case 1:
      // The help call requests the stop itself, so returning false is all that is left to do.
      kvconHelp(0);
      return false;
    case 18:
      kvconHelp(1);
      return false;
    case 19:
      kvconIdentify();
      return false;
    case 2:
      // Connections are only noted here, since an option further on may still end the parse;
      // connectAfterParse makes them.
      connect.pipes = true;
      return true;
    case 3:
      connect.socket = true;
      connect.host = text ? text : "";
      connect.port = next ? next : "";
      return true;
    case 4:
      ikvconSet.contentService = 1;
      ikvconSetText(&ikvconSet.contentServiceName, text);
      return true;
    case 5:
      ikvconSetText(&ikvconSet.workerAlias, text);
      return true;
    case 6:
      // Joins the two words as "name=value"; a missing value gives an empty one.
      kpgPutenv((std::string(text ? text : "") + "=" + (next ? next : "")).c_str());
      return true;
    case 7:
      krcpGlobalSetValue(text, next);
      return true;
    case 8:
      ikvconSet.runMode = 2;
      return true;
    case 9:
      ikvconSet.runMode = 1;
      return true;
    case 10:
      ikvconSet.runMode = 3;
      ikvconSetText(&ikvconSet.workerType, text);
      // Worker mode needs times for its ticks; they follow from the server kind known at this
      // moment.
      kvconSetServerTimeouts();
      return true;
    case 17:
      connect.graphics = true;
      return true;
    // These two options are accepted, so they do not stop the run, but nothing is done with them.
    case 20:
    case 21:
      return true;
    case 22:
      // Sets the starting depth along with the current one; kvconSetFileDepth later changes just
      // the current one.
      ikvconSet.initialDepth = ikvconSet.currentDepth = std::atoi(text ? text : "0");
      return true;
    case 23:
      ikvconSet.orientation = 2;
      // The recipe library keeps its own orientation, so both are set together, here and in the
      // next case.
      krcpSetOrientation(2);
      return true;
    case 24:
      ikvconSet.orientation = 1;
      krcpSetOrientation(1);
      return true;
    case 25:
      ikvconSet.zippedJob = ikvconSet.zippedJobOption = 1;
      return true;
    case 26:
      ikvconSet.jobFile = 1;
      return true;
    case 27:
      replaceXmlFlag(ikvconSet.attributeXml, ikvconSet.attributeXmlPath, text);
      return true;
    case 40:
      kpgMessage.logPerJob = 1;
      return true;
    case 46:
      // Ids 46 to 48 have no row in the static table, so they arrive only if the program added
      // rows for them.
      replaceXmlFlag(ikvconSet.filterXml, ikvconSet.filterXmlPath, text);
      return true;
    case 47:
      // The texture and update options exclude each other: whichever comes first is kept, and the
      // other is dropped with a warning.
      if (ikvconSet.updateXml)
        kpgWarning(1, "Already received -updateolxml option, ignoring -texturexml option.\n");
      else
        replaceXmlFlag(ikvconSet.textureXml, ikvconSet.textureXmlPath, text);
      return true;
    case 48:
      if (ikvconSet.textureXml)
        kpgWarning(1, "Already received -texturexml option, ignoring -updateolxml option.\n");
      else
        replaceXmlFlag(ikvconSet.updateXml, ikvconSet.updateXmlPath, text);
      return true;
    default:
      // An id without a case prints the hint, marks the run as failed and ends the parse.
      kpgPrint("Option -h gives further help\n");
      stopRun();
      return false;
  }
}

// Carries out what the options asked for, the socket first. A socket that cannot be opened is
// fatal, as is a request for graphics.
void connectAfterParse(const ConnectRequest &connect) {
  if (connect.socket &&
      kvconSocketConnect(connect.host.c_str(), std::atoi(connect.port.c_str())) != 0)
    kpgFatal("Failed to initialize socket connection to %s:%s\n", connect.host.c_str(),
             connect.port.c_str());
  if (connect.pipes) kvconUsePipes();
  if (connect.graphics) kpgFatal("Graphics options not supported\n");
}

void helpLine(bool shown, const char *text) {
  if (shown) kpgPrint("%s", text);
}

extern "C" void kvconSignalHandler(int signal) {
  kpgFatal("Received signal %d, terminating\n", signal);
}

} // namespace

// The copy is made before the old string is freed, so the text may be the very string the slot
// holds.
void ikvconSetText(char **slot, const char *text) {
  char *copy = kpgStrdup(text);
  std::free(*slot);
  *slot = copy;
}

// Converts a path to the system encoding only if nothing is lost: the result is converted back and
// compared, and on a difference the given text is copied instead. The caller frees the copy; null
// gives null.
char *ikvconPathCopy(const char *text) {
  if (!text) return nullptr;
  const char *system = kpgStringUTF8ToSystemTemp(text);
  const char *back = system ? kpgStringSystemToUTF8Temp(system) : nullptr;
  return kpgStrdup(back && std::strcmp(back, text) == 0 ? system : text);
}

// At process exit the outside connections go down: the file-sync library is
// terminated, the socket closed and the writer library unloaded.
void kvconExitHook(void) {
  kvconSyncLibraryTerminate();
  kvconCommsClose();
  kvconExternWriterUnload();
}

// May be called repeatedly: a module index other than 0 shows that registration was done and is
// returned at once. The libraries below are registered first, then the frame itself and its exit
// hook.
int kvconRegister(void) {
  if (ikvconSet.moduleIndex != 0) return ikvconSet.moduleIndex;
  kpgLibraryRegister();
  kvfLibraryInit();
  ikvconLendFrameCalls();
  ikvconSet.moduleIndex = kpgModuleRegister("kvcon");
  kpgModuleSetInfo(ikvconSet.moduleIndex, "Conversion Utility Library", "20.0.0.0-P5KNN2");
  kpgExitSetCallback(kvconExitHook);
  return ikvconSet.moduleIndex;
}

// Null leaves an earlier text in place. The pointers themselves are stored, so the strings must
// live as long as the settings are used.
static void replaceTexts(const char *versionAddition, const char *helpAddition, const char *build) {
  if (versionAddition) ikvconSet.versionAddition = versionAddition;
  if (helpAddition) ikvconSet.helpAddition = helpAddition;
  if (build) ikvconSet.build = build;
}

// Start-up for a program with a command line: unlike kvconInitReentrant it runs in full on every
// call and resets the option table to the static rows, so added rows must come after it.
void kvconInit(const char *programName, const char *versionAddition, const char *helpAddition,
               const char *build) {
  kpgProgramSetName(programName);
  replaceTexts(versionAddition, helpAddition, build);
  kvconRegister();
  // Zip extraction asks the content-service filter about every entry.
  kfuZipSetFrameCalls(kvconProgressTick, kvconServerWrite, kvconFileAllowed);
  kvconOptionTableBuild();
  // An optional pause after start-up, for as long as the variable's number says.
  const char *sleep = kpgGetenv("QXLENS_STARTUP_SLEEP");
  if (sleep && *sleep) kpgSleep(std::atof(sleep));
}

namespace {
// Adapts the variadic printer to a callback with one text. The text is passed as an argument, so a
// percent sign in it is not taken for a format.
void printInfoText(const char *text) { kvconPrintInfo("%s", text); }
} // namespace

// Start-up for code that may be entered more than once. A repeated call under the same program
// name, compared by base name and without regard to case, returns at once; another name runs the
// set-up again.
void kvconInitReentrant(const char *programName, const char *versionAddition,
                        const char *helpAddition, const char *build) {
  const char *current = kpgProgramGetName();
  if (ikvconSet.initialised == 1 && programName && current &&
      kpgStricmp(kpgFileNameGetBase(programName), current) == 0)
    return;
  ikvconSet.initialised = 1;
  // The lower libraries cannot call the frame themselves: hand them the frame's
  // entry points before they register.
  kpgDirectorySetFrameInitialised(1);
  kpgDirectorySetInfoPrinter(printInfoText);
  kfuZipSetFrameCalls(kvconProgressTick, kvconServerWrite, kvconFileAllowed);
  kglSetFrameTick(kvconProgressTick);
  kotSetFrameCalls(kvconProgressTick, kvconPromptFlip);
  kpgPoolSetLargeBlocks(1);
  kpgProgramSetName(programName);
  replaceTexts(versionAddition, helpAddition, build);
  kvconRegister();
}

// Puts back the static rows alone; rows added earlier are lost.
void kvconOptionTableBuild(void) {
  optionTable.assign(std::begin(kStaticTable), std::end(kStaticTable));
}

// Appends a program's own rows. The length is in bytes, not rows, and a block shorter than two
// rows is ignored, since one row could only be the end row.
void kvconOptionTableAdd(const kpgOption *rows, int length) {
  if (!rows || length < static_cast<int>(2 * sizeof(kpgOption))) return;
  if (optionTable.empty()) kvconOptionTableBuild();
  optionTable.pop_back(); // the block brings its own end row
  int count = length / static_cast<int>(sizeof(kpgOption));
  for (int i = 0; i < count; i++) {
    optionTable.push_back(rows[i]);
    // Stops at the end row of the block, even if the length covers more.
    if (rows[i].type == 0) return;
  }
  // The block had no end row, so one is added to keep the table terminated.
  optionTable.push_back(kpgOption{"", 0, 0});
}

// Applies the options and returns the number of file words. If the parse ends early it returns 0
// with a null list; otherwise a caller that passes fileWords takes over the list and frees it with
// kpgArgvFree.
int kvconParseCommandLine(int argc, char **argv, int connectFlag, char ***fileWords) {
  if (optionTable.empty()) kvconOptionTableBuild();
  // The rows are chosen once, before parsing, so support bits and adapter flags must be set by
  // then. The vector must stay alive through the loop, because the parser is given its data.
  std::vector<kpgOption> rows = enabledRows();
  // Clears what an earlier command line left, so old paths do not apply to this one.
  ikvconSetText(&ikvconSet.outputPath, nullptr);
  ikvconSetText(&ikvconSet.outputName, nullptr);
  ikvconSetText(&ikvconSet.recipePath, nullptr);
  ConnectRequest connect;
  int count = 0;
  char **files = nullptr;
  char *first = nullptr, *second = nullptr;
  // The parser is called without words or table before the loop and again on both ways out, so one
  // walk does not run into the next.
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  for (;;) {
    // Each call yields one option with up to two values; 0 means that the words are used up, with
    // the file words gathered in files.
    int id = kpgOptionsParse(argc, argv, nullptr, rows.data(), &count, &files, &first, &second);
    if (id == 0) break;
    if (!applyOption(id, first, second, connect)) {
      // The caller gets no files from an ended parse, so the words gathered so far are freed here.
      kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
      kpgArgvFree(count, files);
      if (fileWords) *fileWords = nullptr;
      return 0;
    }
  }
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  kvconInstallSignalHandlers();
  // Without the flag, requested connections are parsed but not made.
  if (connectFlag) connectAfterParse(connect);
  if (fileWords)
    *fileWords = files;
  else
    kpgArgvFree(count, files);
  // Saved last, so the message and monitor options of this command line are part of what is saved.
  kvconSaveMessageSettings();
  return count;
}

// Prints the option list, longer when extended is not 0, and then stops the run. The recipe is
// opened only for its file mask, so -r given before -h decides which mask is shown.
void kvconHelp(int extended) {
  selectConsole();
  krcpFile *recipe = krcpFileOpen(kpgProgramGetName(), ikvconSet.recipePath);
  const char *mask = recipe ? krcpNodeGetString(recipe->adapterNode, "mask", nullptr) : nullptr;
  printBannerLines();
  if (ikvconSet.helpAddition) kpgPrint("%s", ikvconSet.helpAddition);
  if (mask) kpgPrint("\nFiles in:  %s\n", mask);
  kpgPrint("\nCommand Line : %s [options] <files>\n\n", kpgProgramGetName());
  kpgPrint("where options can be:-\n");
  // Lines marked with x belong to the extended page; those marked with output appear under the
  // same flags that enable -o and -p in rowEnabled.
  const bool x = extended != 0, output = (ikvconSet.adapterFlags & 0xF) != 0;
  helpLine(true, "  @<file>    : Read options from the response file <file>\n");
  helpLine(true, "  -?, -h     : For basic help page\n");
  helpLine(x, "  -CP        : Use piped communication to server\n");
  helpLine(x, "  -CS<host> <socket>\n             : Use socket communication to server\n");
  helpLine(x, "  -DA <alias>\n             : Define the worker alias name\n");
  helpLine(x, "  -De<variable> <value>\n             : Define an environment variable\n");
  helpLine(x, "  -Dr<variable> <value>\n             : Define a recipe variable\n");
  helpLine(x, "  -ED        : Set environment to kvconvert mode\n");
  helpLine(x, "  -EP        : Set environment to publish mode\n");
  helpLine(x, "  -EW <type> : Set environment to worker mode\n");
  helpLine(x, "  -I         : Identify executable version\n");
  helpLine(true, "  -d<depth>  : Set the conversion file depth\n");
  helpLine(true, "  -H         : For extended help page\n");
  helpLine(true, "  -oblconnect: Enable OBL.Connect orientated conversion\n");
  helpLine(true, "  -shambox    : Enable ShamBox orientated conversion\n");
  helpLine(output, "  -o<name>   : Set output file basename\n");
  helpLine(output, "  -p<name>   : Set output base path\n");
  helpLine(true, "  -j<name>   : Get job from <name>\n");
  helpLine(true, "  -r<name>   : Set recipe file to <name>\n");
  helpLine(true, "  -a<file>   : Package additional <file> with output\n");
  helpLine(true, "  -attrxml<name> : Add extra attributes to components from <name>\n");
  // Shown only when the program added this option to the table.
  helpLine(hasRow(46),
           "  -filtercompxml<name> : filter components from <name>, depending on visibility for "
           "self and childs\n");
  helpLine(true, "  -vc        : Disable all console print-out\n");
  helpLine(true, "  -vc1       : Redirect all console print-out to stdout\n");
  helpLine(true, "  -vc2       : Redirect all console print-out to stderr (default)\n");
  kpgPrint(
      "  -ve[n]     : Increment or set (if [n] is given) the error reporting level,\n"
      "               -ve0 disables all error reporting, default %d\n",
      1);
  helpLine(true, "  -vL<file>  : Append all printed output to <file>\n");
  helpLine(true, "  -vl<file>  : Direct all printed output to <file>\n");
  helpLine(x,
           "  -vm[module] <flag>\n             : Enable monitor logging for the main program or "
           "given module\n");
  helpLine(true, "  -vn<file>  : Direct all printed output to new log file <file>_#.log\n");
  helpLine(true, "  -vp<n>     : Set the process verbosity flag\n");
  helpLine(x, "  -vT        : Give the process run-time stamp with all print outs\n");
  helpLine(true, "  -vt        : Give the current date/time stamp with all print outs\n");
  helpLine(true, "  -vw[n]     : Increment or set the warning reporting level, see -ve\n");
  helpLine(true, "\nFiles cannot be given from stdin\n\n");
  if (kpgMessage.log) std::fflush(kpgMessage.log);
  // Closed only now, as the mask printed above was read from the recipe.
  if (recipe) krcpFileClose(recipe);
  stopRun();
}

void kvconPrintBanner(void) { printBannerLines(); }

// Prints the banner and the registered modules with their descriptions and versions, then stops
// the run as the help page does.
void kvconIdentify(void) {
  selectConsole();
  printBannerLines();
  // The listing starts at index 2, so the first two entries of the module table are left out.
  for (int i = 2; i < kpgModuleCount; i++) {
    const kpgModule &module = kpgModuleTable[i];
    bool versioned = module.version != nullptr;
    kpgPrint("%9s - %s.%s%s\n", module.name ? module.name : "",
             module.description ? module.description : "", versioned ? " Build: " : "",
             versioned ? module.version : "");
  }
  if (kpgMessage.log) std::fflush(kpgMessage.log);
  stopRun();
}

// Interrupt and termination are always caught; the crash signals only when no core dump was asked
// for.
void kvconInstallSignalHandlers(void) {
  std::signal(SIGINT, kvconSignalHandler);
  std::signal(SIGTERM, kvconSignalHandler);
  // With "QXLENS_CORE_DUMP" set the crash signals keep the system's handling.
  if (kpgGetenv("QXLENS_CORE_DUMP")) return;
  std::signal(SIGILL, kvconSignalHandler);
  std::signal(SIGABRT, kvconSignalHandler);
  std::signal(SIGSEGV, kvconSignalHandler);
}

// Adds a copy of the path to the list, which grows by one entry at a time. A null path is ignored;
// a path given twice is stored twice.
void kvconPackageAddFile(const char *path) {
  if (!path) return;
  ikvconSet.packages = static_cast<char **>(
      kpgRealloc(ikvconSet.packages, sizeof(char *) * (ikvconSet.packageCount + 1)));
  ikvconSet.packages[ikvconSet.packageCount++] = kpgStrdup(path);
}

// Clears pointer and count as well, so files can be added again afterwards.
void ikvconPackagesFree(void) {
  for (int i = 0; i < ikvconSet.packageCount; i++) std::free(ikvconSet.packages[i]);
  std::free(ikvconSet.packages);
  ikvconSet.packages = nullptr;
  ikvconSet.packageCount = 0;
}

int kvconGetPackageCount(void) { return ikvconSet.packageCount; }
// Valid indices run from 0 to the count less one; others give null. The string belongs to the list
// and ends with ikvconPackagesFree.
const char *kvconGetPackage(int index) {
  return index >= 0 && index < ikvconSet.packageCount ? ikvconSet.packages[index] : nullptr;
}

void kvconSaveMessageSettings(void) {
  kpgMonitorSaveFlags();
  kpgMessageSaveSettings();
}

// Closes the connection, frees the job's values and puts the mode, depth, types and messages back.
// The server kind and version are cleared after the connection is closed.
void kvconReset(void) {
  ikvconSet.orientation = 0;
  krcpSetOrientation(0);
  ikvconSet.runMode = 0;
  kvconCommsClose();
  kvconJobValuesFree();
  ikvconJobFileSetPath(nullptr);
  ikvconSetText(&ikvconSet.recipePath, nullptr);
  ikvconSetText(&ikvconSet.workerType, nullptr);
  ikvconSetText(&ikvconSet.workerAlias, nullptr);
  ikvconProto.serverKind = 0;
  ikvconProto.version = 0;
  // The depth goes back to -1, not 0, because 0 is a depth that -d can set.
  ikvconSet.initialDepth = ikvconSet.currentDepth = -1;
  ikvconSet.conversionType = ikvconSet.inputCadType = ikvconSet.outputCadType = 0;
  ikvconSet.fileKind = 0;
  ikvconSet.failureCount = 0;
  kpgMessageReset();
}

// Returns 1 as soon as one entry has the extension "ol", whatever its case: "part.OL" counts,
// "part.ol.1" does not. A null directory or one that cannot be searched gives 0.
int kvconDirectoryHasOlFiles(const char *directory) {
  if (!directory) return 0;
  std::string pattern = std::string(directory) + "/*";
  kpgFindData wide{}, narrow{};
  kpgFindHandle handle = kpgFindFirstFile(pattern.c_str(), &wide, &narrow);
  if (handle == kpgFindInvalid) return 0;
  bool found = false;
  do {
    char *name = kpgFindDataGetName(&wide, &narrow);
    const char *dot = name ? std::strrchr(name, '.') : nullptr;
    // The comparison must come before the free below, because dot points into name.
    found = dot && kpgStricmp(dot + 1, "ol") == 0;
    std::free(name);
  } while (!found && kpgFindNextFile(handle, &wide, &narrow));
  kpgFindClose(handle);
  return found;
}

const char *kvconGetBuild(void) { return ikvconSet.build; }
const char *kvconGetOutputName(void) { return ikvconSet.outputName; }
const char *kvconGetOutputPath(void) { return ikvconSet.outputPath; }
const char *kvconGetRecipePath(void) { return ikvconSet.recipePath; }
// Opens the recipe anew on each call, and the caller closes it with krcpFileClose.
krcpFile *kvconLoadRecipe(void) { return krcpFileOpen(kpgProgramGetName(), ikvconSet.recipePath); }
int kvconGetAdapterFlags(void) { return ikvconSet.adapterFlags; }
void kvconSetAdapterFlags(int flags) { ikvconSet.adapterFlags = flags; }
int kvconIsContentServiceMode(void) { return ikvconSet.contentService ? 1 : 0; }
int kvconGetFileDepth(void) { return ikvconSet.currentDepth; }
void kvconSetFileDepth(int depth) { ikvconSet.currentDepth = depth; }
int kvconGetConversionType(void) { return ikvconSet.conversionType; }
void kvconSetConversionType(int type) { ikvconSet.conversionType = type; }
int kvconGetOutputCadType(void) { return ikvconSet.outputCadType; }
void kvconSetOutputCadType(int type) { ikvconSet.outputCadType = type; }
int kvconGetRunMode(void) { return ikvconSet.runMode; }
void kvconSetRunMode(int mode) { ikvconSet.runMode = mode; }
int kvconGetOrientation(void) { return ikvconSet.orientation; }
// Use this instead of writing the setting directly, so that the recipe library's orientation stays
// the same as the frame's.
int kvconSetOrientation(int orientation) {
  ikvconSet.orientation = orientation;
  krcpSetOrientation(orientation);
  return 0;
}
int kvconGetGraphicsFlags(void) { return static_cast<int>(ikvconSet.graphicsState); }
int kvconGetFailureCount(void) { return ikvconSet.failureCount; }
int kvconGetSmiley(void) { return ikvconSet.smiley; }

// The pointer leads into the working table, so building the table again or adding rows can make it
// invalid; fetch it anew after either.
const kpgOption *kvconOptionTable(void) {
  if (optionTable.empty()) kvconOptionTableBuild();
  return optionTable.data();
}
