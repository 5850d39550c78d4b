// The viewer product's tools after a job: the structure thumbnail maker
// "qxsthumb", the optimiser "qxsoptimize" for PeekShot thumbnails and, with
// the structure changer "qxschange", the multi-fidelity geometry files. The
// tools are kit programs in the installation's bin directory that speak the
// child protocol back: 0x01 'I' information, 'O' an output file, 'F' the end
// of the run with 'S' for success.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kpg.h"
#include "krcp.h"
#include "kvf.h"

namespace {

// Starts helper programs for a job and follows their output until they end. Each run resolves the
// program's path, gathers its words, starts it through startTool and reads its lines; the two
// thumbnail runs share followTool, which turns the child protocol into one result number. The
// shared ToolState keeps the switches and the paths found so far, so that lookups are not
// repeated. A thumbnail run is bracketed by kvconCompleteSleepSuppress and
// kvconCompleteSleepRestore, and every exit between them has to restore. In run mode 3 the runs
// can have a time-out and leave their results in loaderoptions.txt.
enum : uint32_t { kProgramTopicTools = 0x80 };

struct ToolState {
  int thumbnailSwitch = 1;
  int thumbnailTool = 0; // 0 not looked up, 1 found, -1 not found (warned once)
  std::string thumbnailPath;
  // Empty means not found so far. Unlike thumbnailTool there is no "not found" mark, so a failed
  // lookup is tried again by the next PeekShot run.
  std::string optimiserPath;
  int peekShotRequest = 0;
  // 1 selects qxschange; every other value selects qxsoptimize, which then needs a recipe of its
  // own.
  int structureChanger = 0;
};

ToolState tools;

std::string text(const char *value) { return value ? value : ""; }

// The debugging of the program passes on to its tools.
void addDebugWords(std::vector<std::string> &words) {
  // Without this monitor topic the word list stays as it is. With it, either one word naming the
  // options file or the pair "-vm" "1" is appended, never both.
  if (!kpgMonitorOn(1, 0x1)) return;
  if (kpgFileExists("debug_options.txt")) {
    words.emplace_back("@debug_options.txt");
  } else {
    words.emplace_back("-vm");
    words.emplace_back("1");
  }
}

// The argument array holds pointers into the strings of words, so the caller must keep that list
// alive and unchanged during the call. The closing null ends the array; words[0] is the program
// itself.
kvconProgram *startTool(const std::string &key, std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return kvconProgramStart(key.c_str(), argv.data(), nullptr, -1);
}

// An error of a thumbnail run, also told to a helper or visualization server.
void thumbnailError(int code, const char *message) {
  kpgError(code, 1, "%s", message);
  std::string line = std::string("$MSG$ ERROR: ") + message;
  // The server message needs its own line end, while callers may pass a message with or without
  // one. The prefix keeps line from being empty, so back() is valid here.
  if (line.back() != '\n') line += '\n';
  ikvconServerSend(line.c_str());
}

// How a tool's run ended: 1 'F' 'S', 0 'F' with another letter, -2 the
// time-out, -1 the connection.
struct ToolLines {
  const char *outputLabel;
  bool printErrors; // plain lines holding "Error:" are printed, not monitored
};

// Reads until the tool reports its end or the reader gives a negative number, which is handed on
// unchanged so that callers can tell a time-out from a lost connection. The time-out applies to
// each line read, not to the whole run.
int followTool(kvconProgram *program, int timeoutMs, const ToolLines &how) {
  char line[2048];
  for (;;) {
    int n = kvconProgramReadLine(program, line, sizeof line, timeoutMs);
    if (n < 0) return n;
    kvconProgressTick();
    // Lines without the leading 0x01 are ordinary tool output and can never end the run, even when
    // they begin with 'F'.
    if (line[0] != 0x01) {
      if (how.printErrors && std::strstr(line, "Error:"))
        kpgPrint("%s", line);
      else
        IKVCON_MONITOR(IKVCON_TOPIC_TOOLS, "%s", line);
      continue;
    }
    // The letter after 'F' decides: 0x01 "FS" gives 1, while 0x01 "F" followed by anything else,
    // or by nothing, gives 0.
    if (line[1] == 'F') return line[2] == 'S' ? 1 : 0;
    if (line[1] == 'I') IKVCON_MONITOR(IKVCON_TOPIC_TOOLS, "%s", line + 2);
    // outputLabel is used as the format string, so it must hold exactly one %s, which takes the
    // file name after the two protocol bytes.
    if (line[1] == 'O') IKVCON_MONITOR(IKVCON_TOPIC_TOOLS, how.outputLabel, line + 2);
  }
}

// The structure file the tools are given: the package's when the object
// writes one, else the job's output file.
std::string structureFile(kvfFile *file) {
  // For a packed object with outputName "bracket" the result is "bracket.qxs". Without the packed
  // flag, the sources or the name, the job's output file is used, and an empty string if there is
  // none.
  if (file && (file->modeFlags & KVF_MODE_PACKED) && file->sources && file->sources->outputName)
    return std::string(file->sources->outputName) + ".qxs";
  return text(kvconGetOutputFile());
}

// An unset variable gives the fallback, but one that is set without a usable number gives 0, as do
// infinity and NaN. Trailing text is ignored: "0.5x" gives 0.5.
double environmentNumber(const char *name, double fallback) {
  const char *value = kpgGetenv(name);
  if (!value) return fallback;
  char *end = nullptr;
  double number = std::strtod(value, &end);
  return end == value || !std::isfinite(number) ? 0 : number;
}

// The caller must pass a file that is not null. The switch, the kind of output and the extension
// can each refuse; after that a properties file in run mode 3 is enough, and otherwise the
// recipe's outputThumbnail decides.
bool thumbnailWanted(kvfFile *file) {
  uint32_t kinds =
      file->outputFlags & (KVF_OUTPUT_SOURCE | KVF_OUTPUT_DRAWING | KVF_OUTPUT_SUB_COMPONENT);
  // Output that is source only, with no drawing or sub-component flag, needs at least one shape
  // writer. Any other combination of the three flags passes.
  if (!tools.thumbnailSwitch || (kinds == KVF_OUTPUT_SOURCE && file->shapeWriterCount == 0))
    return false;
  const char *output = kvconGetOutputFile();
  const char *dot = output ? std::strrchr(output, '.') : nullptr;
  // The comparison is case-sensitive: "bracket.qxs" passes and "bracket.QXS" does not.
  if (!dot || (std::strcmp(dot, ".qxs") && std::strcmp(dot, ".qxz") && std::strcmp(dot, ".ed")))
    return false;
  std::string properties = text(file->outputDir) + "/thumbnail.properties";
  if (ikvconSet.runMode == 3 && kpgFileExists(properties.c_str())) return true;
  return file->recipe && krcpNodeGetInt(file->recipe->adapterNode, "outputThumbnail", 0) != 0;
}

// The first call stores its outcome as 1 or -1, so later calls neither search nor warn again.
bool thumbnailToolFound() {
  if (tools.thumbnailTool == 0) {
    char *found = kvconFindTool("qxsthumb");
    tools.thumbnailTool = found ? 1 : -1;
    tools.thumbnailPath = text(found);
    std::free(found);
    if (tools.thumbnailTool < 0)
      kpgWarning(1, "Failed to find $QXLENS_HOME/bin/qxsthumb - cannot generate a thumbnail\n");
  }
  return tools.thumbnailTool > 0;
}

// Mode "wb" starts the file anew and "ab" adds to it. The structure thumbnail uses the first and
// PeekShot the second, so a PeekShot line survives only if it is written after the structure
// thumbnail's. A file that can't be opened is skipped silently.
void writeLoaderOption(kvfFile *file, const char *mode, const std::string &line) {
  std::string path = text(file->outputDir) + "/loaderoptions.txt";
  if (FILE *out = kpgFopen(path.c_str(), mode)) {
    std::fputs(line.c_str(), out);
    std::fclose(out);
  }
}

} // namespace

void ikvconSetStructureChanger(int value) { tools.structureChanger = value; }
const char *ikvconStructureChangerTool(void) {
  return tools.structureChanger == 1 ? "qxschange" : "qxsoptimize";
}

int kvconGetThumbnailSwitch(void) { return tools.thumbnailSwitch; }
void kvconSetThumbnailSwitch(int value) { tools.thumbnailSwitch = value; }
int kvconGetPeekShotRequest(void) { return tools.peekShotRequest; }
void kvconSetPeekShotRequest(int value) { tools.peekShotRequest = value; }

// A negative completeSleep means the variable has not been read yet. The value is kept on the
// first call because the variable is then overwritten: reading it again before the restore would
// yield 0.0 and lose the real setting. With 2.5 set, completeSleep becomes 2.5 and the environment
// holds 0.0. Unset, malformed or negative values become 0, and the environment is left alone.
void kvconCompleteSleepSuppress(void) {
  if (ikvconProto.completeSleep < 0) {
    double seconds = environmentNumber("QXLENS_COMPLETE_SLEEP", 0);
    ikvconProto.completeSleep = seconds > 0 ? seconds : 0;
  }
  if (ikvconProto.completeSleep > 0) kpgPutenv("QXLENS_COMPLETE_SLEEP=0.0");
}

// Writes back the number kept by the suppress call, so 2.5 returns as "2.500000". Nothing is done
// when there was no positive value to suppress.
void kvconCompleteSleepRestore(void) {
  if (ikvconProto.completeSleep <= 0) return;
  char assignment[64];
  std::snprintf(assignment, sizeof assignment, "QXLENS_COMPLETE_SLEEP=%f",
                ikvconProto.completeSleep);
  kpgPutenv(assignment);
}

// Gives seconds, which callers multiply by 1000 for followTool. A fraction outside the open range
// 0 to 1 is replaced by 0.95, so the 0 from a malformed environment value is harmless. With a long
// time-out of 600 and a fraction of 0.5 the result is 300; outside run mode 3 or without the
// forced kill it is 0.
int kvconThumbnailTimeout(int forcedKill, float fraction) {
  if (ikvconSet.runMode != 3 || !forcedKill) return 0;
  double used = fraction > 0 && fraction < 1 ? fraction : 0.95;
  return static_cast<int>(kvconGetTimeoutLong() * used);
}

// The caller frees the result with std::free and must expect null.
char *kvconFindTool(const char *name) {
  char *root = kpgDirectoryGetRoot();
  if (!root || !name) {
    std::free(root);
    return nullptr;
  }
  std::string path = std::string(root) + "/bin/" + name;
  std::free(root);
  return kpgFileNameFindProgram(path.c_str());
}

void ikvconStructureThumbnail(kvfFile *file) {
  // The order matters: the tool is looked up only once a thumbnail is wanted, so jobs without one
  // never cause the "Failed to find" warning.
  if (!file || !thumbnailWanted(file) || !thumbnailToolFound()) return;
  std::vector<std::string> words{tools.thumbnailPath, structureFile(file), "-p",
                                 text(file->outputDir), "-ED"};
  const char *recipe =
      file->recipe ? krcpNodeGetString(file->recipe->adapterNode, "thumbRecipe", nullptr) : nullptr;
  if (recipe) {
    words.emplace_back("-r");
    words.emplace_back(recipe);
  }
  addDebugWords(words);
  kvconStageStart(2, "Generating thumbnail");
  kvconCompleteSleepSuppress();
  kvconProgram *program = startTool("qxsthumb", words);
  if (!program) {
    kvconCompleteSleepRestore();
    return;
  }
  int timeout = 0;
  if (ikvconSet.runMode == 3) {
    // An unset variable means the forced kill is on. A value that atoi reads as 0, such as "0" or
    // plain text, turns it off.
    const char *forced = kpgGetenv("QXLENS_THUMB_FORCED_KILL");
    double fraction = environmentNumber("QXLENS_THUMB_LONGTIMEOUT_PERCENT", 0.95);
    timeout =
        kvconThumbnailTimeout(!forced || std::atoi(forced) != 0, static_cast<float>(fraction));
  }
  int end = followTool(program, timeout * 1000, {"Output thumbnail: %s", false});
  if (end == 1)
    kvconStageComplete();
  else if (end == 0)
    kpgError(13023, 1, "Thumbnail generation failed\n");
  else
    thumbnailError(end == -2 ? 13051 : 13022, end == -2 ? "Thumbnail generation timed out\n"
                                                        : "Thumbnail generation failed\n");
  kvconProgramClose(program);
  // The option tells whether the thumbnail still has to be created: false after a success, true
  // after a failure, a time-out or a lost connection.
  if (ikvconSet.runMode == 3)
    writeLoaderOption(file, "wb", end == 1 ? "thumbnailcreate=false\n" : "thumbnailcreate=true\n");
  kvconCompleteSleepRestore();
}

// Returns 0 on success and -1 otherwise. words is a null-terminated array that begins with the
// program path; it is copied because startTool works on a list of strings.
int kvconThumbnailGenerate(const char *keyName, char **words, int forcedKill, float fraction) {
  if (kpgStrcmp(keyName, "qxsoptimize") != 0 || !words) return -1;
  std::vector<std::string> list;
  for (char **word = words; *word; word++) list.emplace_back(*word);
  kvconProgram *program = startTool(keyName, list);
  if (!program) return -1;
  int timeout = kvconThumbnailTimeout(forcedKill, fraction);
  int end = followTool(program, timeout * 1000, {"Output PeekShot Thumbnail: %s", true});
  if (end == 1) {
    kvconProgramClose(program);
    return 0;
  }
  char message[256];
  if (end == 0)
    std::snprintf(message, sizeof message,
                  "Failed to Generate PeekShot Thumbnail - qxsoptimize.exe returned error. \n");
  else if (end == -2)
    std::snprintf(message, sizeof message, "Failed to Generate PeekShot Thumbnail - Time Out\n");
  else
    std::snprintf(message, sizeof message,
                  "Failed to Generate PeekShot Thumbnail - qxsoptimize.exe returned error code "
                  "[%d]\n",
                  end);
  // The code follows the end: 0 gives 13059, -2 gives 13057 and any other negative number 13058,
  // with that number in the message.
  thumbnailError(end == 0 ? 13059 : end == -2 ? 13057 : 13058, message);
  kvconProgramClose(program);
  return -1;
}

namespace {

// The one ".ol" file of the PeekShot run becomes "<base>_peekshot.qxt" in
// the output directory; 1 when it did.
int takePeekShot(kvfFile *file, const std::string &temporary) {
  std::vector<std::string> shapes;
  char **entries = nullptr;
  int count = kpgDirectoryList((temporary + "/").c_str(), &entries);
  for (int i = 0; i < count; i++) {
    std::string name = entries[i];
    // The size test leaves out a file named just ".ol", which has no base name.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ol") == 0) shapes.push_back(name);
  }
  kpgStringArrayFree(count, entries);
  // Finding no shape file and finding several are both errors, since the target name has room for
  // exactly one.
  if (shapes.size() != 1) {
    thumbnailError(13061,
                   "Failed to Generate PeekShot Thumbnail - Expecting only 1 OL file, "
                   "found more number of files.\n");
    return 0;
  }
  std::string name = text(file->baseName) + "_peekshot.qxt";
  std::string target = text(file->outputDir) + "/" + name;
  // The target comes first and the source second. The move has to happen before the caller removes
  // the temporary directory.
  if (kpgFileMove(target.c_str(), (temporary + "/" + shapes[0]).c_str()) != 0) {
    thumbnailError(13060, "Failed to Generate PeekShot Thumbnail - Copy failed \n");
    return 0;
  }
  if (ikvconSet.runMode == 3) writeLoaderOption(file, "ab", "peekshotthumbnail=" + name + "\n");
  kvconStageComplete();
  return 1;
}

// With fromJobFile set, the structure is the job file's own input rather than the output of this
// job.
std::string peekShotStructure(kvfFile *file, int fromJobFile) {
  if (!fromJobFile) return structureFile(file);
  char *path = kpgFileNameCreate(ikvconJobFile.inputPath, ikvconJobFile.fileName, nullptr);
  std::string structure = text(path);
  std::free(path);
  return structure;
}

} // namespace

int kvconPeekShotThumbnail(kvfFile *file, int fromJobFile) {
  kvconStageStart(2, "Generating PeekShot Thumbnail");
  if (!file) {
    thumbnailError(13062, "Failed to Generate PeekShot Thumbnail - Invalid argument passed\n");
    return 0;
  }
  if (tools.optimiserPath.empty()) {
    char *found = kvconFindTool("qxsoptimize");
    tools.optimiserPath = text(found);
    std::free(found);
  }
  if (tools.optimiserPath.empty()) {
    thumbnailError(13063,
                   "Failed to Generate PeekShot Thumbnail - Can't find "
                   "$QXLENS_HOME/bin/qxsoptimize.exe\n");
    return 0;
  }
  char *made = kpgFileNameCreateTempDir(nullptr, "peekShot");
  // Trailing slashes are dropped because takePeekShot adds its own separator; a lone "/" is kept.
  std::string temporary = text(made);
  std::free(made);
  while (temporary.size() > 1 && temporary.back() == '/') temporary.pop_back();
  char *root = kpgDirectoryGetRoot();
  std::string recipe = text(root) + "/recipe/qxsoptimize_peekshot_thumb.rcp";
  std::free(root);
  krcpFile *settings = file->recipe;
  // A peekshotThumbRecipe in the object's recipe replaces the installation's default.
  if (const char *own =
          settings ? krcpNodeGetString(settings->adapterNode, "peekshotThumbRecipe", nullptr)
                   : nullptr)
    recipe = own;
  std::vector<std::string> words{tools.optimiserPath,
                                 peekShotStructure(file, fromJobFile),
                                 "-p",
                                 temporary,
                                 "-ED",
                                 "-Dradapter/outputQxz",
                                 "0",
                                 "-Dradapter/mergeChildShapeToLevel",
                                 "0",
                                 "-Dradapter/outputAssembly",
                                 "0",
                                 "-Dradapter/copyExternalDependencies",
                                 "0",
                                 "-Dradapter/enableStrictFailure",
                                 "1",
                                 "-r",
                                 recipe};
  addDebugWords(words);
  // These pointers refer to the strings in words, so nothing may be added to words from here until
  // the run is over.
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  kvconCompleteSleepSuppress();
  int forced = settings ? krcpNodeGetInt(settings->adapterNode, "peekShotForcedKill", 1) : 1;
  double fraction =
      settings ? krcpNodeGetDouble(settings->adapterNode, "peekShotLongTimeoutPercent", 0.95)
               : 0.95;
  int result = 0;
  // Without a temporary directory the tool is not started, and the result stays 0.
  if (!temporary.empty() &&
      kvconThumbnailGenerate("qxsoptimize", argv.data(), forced, static_cast<float>(fraction)) == 0)
    result = takePeekShot(file, temporary);
  // The directory goes whether or not the run succeeded; on success the shape file has already
  // been moved out.
  if (!temporary.empty()) kpgDirectoryRemove(temporary.c_str());
  kvconCompleteSleepRestore();
  tools.peekShotRequest = 0;
  return result;
}

// Runs the tool chosen by the structure changer setting on the job's .qxs file. The tool's closing
// status is not examined: its lines are only drained.
int kvconRunStructureTool(kvfFile *file, const char *outputDirectory) {
  const char *tool = ikvconStructureChangerTool();
  char *root = kpgDirectoryGetRoot();
  if (!root)
    return kpgError(13042, 1, "Failed to find root directory - Can't locate %s.exe file\n", tool);
  std::string base = root;
  std::free(root);
  char *path = kpgFileNameFindProgram((base + "/bin/" + tool).c_str());
  if (!path)
    return kpgError(13042, 1,
                    "Failed to find %s - cannot generate different versions of ol files\n", tool);
  std::string program = path;
  std::free(path);
  if (kpgMonitorOn(1, kProgramTopicTools))
    kpgMonitorPrint(1, "Using %s command is %s\n", tool, program.c_str());
  std::vector<std::string> words{program, "-p", text(outputDirectory)};
  // qxsoptimize stands in for qxschange here only with this recipe, so a missing recipe ends the
  // call before anything is started.
  if (std::strcmp(tool, "qxsoptimize") == 0) {
    std::string wanted = base + "/recipe/qxsoptimize_as_qxschange.rcp";
    char *recipe = kpgFileNameFind(wanted.c_str(), nullptr, KPG_FIND_AS_GIVEN, nullptr);
    if (!recipe) return kpgError(13042, 1, "%s\n", wanted.c_str());
    words.emplace_back("-r");
    words.emplace_back(recipe);
    std::free(recipe);
  }
  std::string structure = structureFile(file);
  // The extension is checked before the start, so a job whose output is "bracket.qxz" stops here
  // with an error.
  const char *dot = std::strrchr(structure.c_str(), '.');
  if (!dot || kpgStricmp(dot, ".qxs") != 0) return kpgError(13042, 1, "QXS file not found\n");
  words.push_back(structure);
  kvconProgram *running = startTool(program, words);
  if (!running) {
    kpgError(13042, 1, "Failed to run %s process\n", tool);
    return 0;
  }
  // The lines are discarded, but each one ticks the progress. The loop ends when the reader
  // returns a negative number, and the program is closed after that.
  char line[2048];
  while (kvconProgramReadLine(running, line, sizeof line, 0) >= 0) kvconProgressTick();
  kvconProgramClose(running);
  return 0;
}
