// The driven modes: the child protocol of a driving program (one-letter
// commands, 0x01-prefixed codes back) and the worker protocol of a conversion
// server (dollar-word lines), their set-up, the command reader, the
// end-of-job report and the worker restart.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ikvcon.h"
#include "kpg.h"
#include "krcp.h"

namespace {

// The scan formats below read at most 1023 characters per word, so kWordSize must stay at least
// 1024 to leave room for the terminator. A kBlockLineSize line holds its letter, up to 1025
// characters of text and the line feed.
enum { kLineSize = 4096, kBlockLineSize = 1028, kWordSize = 1024 };

// The seven texts of a job being read.
struct JobTexts {
  // Each member points at a slot of the caller, in the parameter order of kvconChildCommandRead,
  // which fills this struct by position. The texts are heap copies that the caller ends up owning.
  // clear() nulls what it frees, so it can run again at any point, but the slots must hold null or
  // a heap text before the first call.
  char **recipe, **input, **workspace, **part, **form, **outputName, **outputDirectory;
  void clear() {
    for (char **slot : {recipe, input, workspace, part, form, outputName, outputDirectory}) {
      std::free(*slot);
      *slot = nullptr;
    }
  }
};

// Case counts and no word boundary is checked, so "$RUN$bolt" matches "$RUN$" as well. The
// handlers skip the word by its fixed length.
bool startsWith(const char *line, const char *word) {
  return std::strncmp(line, word, std::strlen(word)) == 0;
}

// A line that filled the whole buffer without a line feed is longer than any
// command: the rest of it is read and dropped, and the caller ignores it.
bool dropOverlong(char *line, int count, int size) {
  // The length test comes first, so a count of 0 never reaches the index before the buffer.
  if (count < size - 1 || line[count - 1] == '\n') return false;
  kpgWarning(1, "Ignoring a command line longer than %d characters\n", size - 1);
  char rest[kLineSize];
  // A 5000-character line arrives as 4095 characters and then 905, and the loop reads until that
  // tail is gone; otherwise the tail would be taken for a new command. In mode 3 a piece shorter
  // than the buffer ends the line even without a line feed, so the loop does not wait for one that
  // may not come.
  for (;;) {
    int n = kvconChildReadLine(rest, sizeof rest);
    if (n < 0 || rest[n - 1] == '\n' ||
        (n < static_cast<int>(sizeof rest) - 1 && ikvconSet.runMode == 3))
      return true;
  }
}

void sendLogId() {
  // The version must be settled before this runs, which is why runCommand and jobCommand put in
  // their default first. With no version known, a $RUN$ job counts as 700 and gets no log line,
  // while a $JOB$ job counts as 1000 and gets one.
  if (ikvconProto.version < 800 || ikvconSet.contentService) return;
  const char *log = kpgLogGetPath();
  char line[kLineSize];
  std::snprintf(line, sizeof line, "$MSG$ LOGID: %s\n", log ? kpgFileNameGetBase(log) : "<NO LOG>");
  ikvconServerSend(line);
}

// The name is decoded in place on a fresh copy, so the source line stays as it was read. The
// caller owns the result; null gives null.
char *decodedCopy(const char *text) {
  if (!text) return nullptr;
  char *copy = kpgStrdup(text);
  kvconDecodeName(copy);
  return copy;
}

// Name forms "<part><file>" and "part<file>": the file between the last "<"
// and the final ">", the part before it.
void splitPartName(const std::string &name, std::string &file, std::string &part) {
  // "bolt<top>" gives file "top" and part "bolt". "<bolt><top>" first gives part "<bolt>", and the
  // last step takes its brackets off. "<top>" gives file "top" and an empty part. A name that does
  // not end in ">" is a file as a whole.
  file = name;
  part.clear();
  size_t open = name.rfind('<');
  if (name.empty() || name.back() != '>' || open == std::string::npos) return;
  file = name.substr(open + 1, name.size() - open - 2);
  part = name.substr(0, open);
  if (name[0] == '<' && open > 0 && name[open - 1] == '>') part = name.substr(1, open - 2);
}

// One row changes what a $RUN$ object type means: the type it is treated as, and the conversion
// type and depth it forces for that job.
struct TypeRule {
  const char *type;
  const char *becomes; // null: keep
  int conversionType;  // -1: keep
  int depth;           // -1: keep
};

// A null "becomes" also marks the type as one whose file name is used exactly as sent, with no
// part split off and no suffix added.
const TypeRule kTypeRules[] = {{"ignore", nullptr, -1, -1}, {"ignoreviewsingle", nullptr, 3, 1},
                               {"viewsingle", "asm", 3, 1}, {"singlelevel", "asm", 1, 1},
                               {"view", "asm", -1, -1},     {"drwall", "drw", -1, -1}};

// Expects the lower-case type after the rules have run, so "view" arrives here as "asm" and gives
// 2. Unknown types give 0.
int fileKindOf(const std::string &type) {
  if (type == "asm") return 2;
  if (type == "prt") return 3;
  if (type == "drw") return 1;
  return 0;
}

// The words are file, type, form, a fourth that only holds its place, then a directory or
// "wsname:" text, then the output directory. Returns 1 for a job to convert and -1 for a line
// without a file name. The words are split at blanks, so a blank inside a name has to come in
// encoded form.
int runCommand(const char *line, JobTexts &t) {
  if (ikvconProto.version == 0) ikvconProto.version = 700;
  ikvconSet.zippedJob = ikvconSet.zippedJobOption;
  *t.recipe = kpgStrdup(ikvconSet.recipePath);
  sendLogId();
  // The array is static and keeps the words of earlier lines. An entry may be used only when the
  // count from sscanf covers it, hence the tests on "words" before each use.
  static char w[6][kWordSize];
  int words = std::sscanf(line + 5, "%1023s %1023s %1023s %1023s %1023s %1023s", w[0], w[1], w[2],
                          w[3], w[4], w[5]);
  if (words < 1) {
    kpgWarning(1, "Ignoring a $RUN$ command without a file name\n");
    // The recipe text was already set above, so it has to be released before the job is given up.
    t.clear();
    return -1;
  }
  // The form name "master_rep" means no particular form, so the slot stays null just as when the
  // word is absent.
  if (words >= 3 && w[2][0] && std::strcmp(w[2], "master_rep") != 0) *t.form = decodedCopy(w[2]);
  std::string type = words >= 2 ? w[1] : "";
  kpgStrlwr(type.data());
  bool ignore = false;
  // The first matching row wins. For "viewsingle" the conversion type becomes 3, the depth 1 and
  // the type "asm", so the file "top" is later completed to "top.asm". A type without a row passes
  // through unchanged.
  for (const TypeRule &rule : kTypeRules) {
    if (kpgStricmp(type.c_str(), rule.type) != 0) continue;
    ignore = rule.becomes == nullptr;
    if (rule.conversionType >= 0) ikvconSet.conversionType = rule.conversionType;
    if (rule.depth >= 0) ikvconSet.currentDepth = rule.depth;
    if (rule.becomes) type = rule.becomes;
    break;
  }
  ikvconSet.fileKind = fileKindOf(type);
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "Conversion Type 0x%x, Object type [%s], File type[%d]\n",
                 ikvconSet.conversionType, type.c_str(), ikvconSet.fileKind);
  std::string directory;
  if (words >= 5) {
    // The fifth word names either a workspace or a directory, never both. An empty name after
    // "wsname:" leaves the workspace null.
    if (startsWith(w[4], "wsname:")) {
      if (w[4][7]) *t.workspace = decodedCopy(w[4] + 7);
    } else {
      directory = w[4];
      if (directory.back() != '/') directory += '/';
    }
  }
  std::string file, part;
  if (ignore)
    file = w[0];
  else
    splitPartName(w[0], file, part);
  if (!part.empty()) *t.part = decodedCopy(part.c_str());
  std::string input = directory + file;
  // "bolt" with type "prt" becomes "bolt.prt", while "bolt.prt" is left alone. The check is made
  // on the file name before decoding, and an empty type adds nothing, as it would leave a bare
  // dot.
  std::string suffix = "." + type;
  bool hasSuffix = file.size() >= suffix.size() &&
                   file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (!ignore && !type.empty() && !hasSuffix) input += suffix;
  *t.input = decodedCopy(input.c_str());
  *t.outputDirectory = words >= 6 ? decodedCopy(w[5]) : kpgStrdup(ikvconSet.outputPath);
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read $RUN$\n");
  // Only accepted jobs are counted; kvconChildCommandRead compares this count with the exit limit.
  ikvconProto.startedJobs++;
  return 1;
}

// A zipped or plain job file that cannot be used: the worker reads on after
// a zipped one (-1) and ends after a plain one (0).
int jobFailed(const std::string &path, bool zipped, int result) {
  if (!zipped) {
    kpgError(13035, 1, "Failed to process job file [%d]\n", result);
    return 0;
  }
  kpgError(13035, 1, "Failed to process job file [%s]\n", path.c_str());
  char reply[kLineSize];
  std::snprintf(reply, sizeof reply, "$ERROR$ Failed to process job file [%s]\n", path.c_str());
  ikvconServerSend(reply);
  // Nothing of the job stays for the next one, its output path neither.
  kvconJobValuesFree();
  return -1;
}

// A zipped job's output goes below its archive unless the frame has a path.
bool zippedOutputPath(const std::string &path) {
  // "/jobs/a.zip" gives "/jobs/output". A path without a slash gives plain "output", because npos
  // + 1 wraps to 0 and the directory part is empty. Only "/" is searched for, so the caller turns
  // backslashes round first.
  if (ikvconSet.outputPath) return true;
  std::string output = path.substr(0, path.rfind('/') + 1) + "output";
  if (kpgFileNameCreatePath((output + "/").c_str(), 0) < 0) {
    kpgError(13038, 1, "Failed to create source output path \"%s\".\n", output.c_str());
    return false;
  }
  ikvconSetText(&ikvconSet.outputPath, output.c_str());
  return true;
}

// Returns 1 with the texts filled, -1 when a zipped job failed and the worker may go on, and 0
// when reading commands should end.
int jobCommand(const char *line, JobTexts &t) {
  if (ikvconProto.version == 0) ikvconProto.version = 1000;
  t.clear();
  sendLogId();
  // Skips "$JOB$" and one separator. Unlike in $RUN$, the rest of the line is a single path, so
  // blanks inside it are kept.
  std::string path = std::strlen(line) > 6 ? line + 6 : "";
  if (!path.empty() && path.back() == '\n') path.pop_back();
  // Cleared before the load and tested after it, so that a value left by an earlier job cannot
  // make a file without a conversion look usable.
  ikvconJobFile.handlerRan = 0;
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Job file is %s\n", path.c_str());
  // A program with a print or clash handler converts the job file itself.
  if (kvconGetPrintHandler() || kvconGetClashHandler()) {
    *t.input = kpgStrdup(path.c_str());
    *t.recipe = kpgStrdup(ikvconSet.recipePath);
    // In this case the job file itself is the input and the texts other than the recipe stay null.
    ikvconProto.startedJobs++;
    return 1;
  }
  bool zipped = path.find(".zip") != std::string::npos;
  // The flag is the current job's: a plain job after a zipped one is not zipped.
  ikvconSet.zippedJob = zipped || ikvconSet.zippedJobOption ? 1 : 0;
  if (zipped) {
    for (char &c : path)
      if (c == '\\') c = '/';
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Zip mode is true\n");
    if (!zippedOutputPath(path)) return 0;
  }
  // The loader leaves its results in ikvconJobFile and ikvconSet, so the texts can be copied only
  // after this call and its check.
  int result = ikvconJobFileLoad(path.c_str(), zipped, true);
  // A zipped job that held only a configuration names no conversion.
  if (!ikvconJobFileUsable(result) || !ikvconJobFile.handlerRan)
    return jobFailed(path, zipped, result);
  *t.workspace = kpgStrdup(ikvconJobFile.workspace);
  *t.part = kpgStrdup(ikvconJobFile.part);
  *t.form = kpgStrdup(ikvconJobFile.form);
  *t.outputName = kpgStrdup(ikvconSet.outputName);
  *t.recipe = kpgStrdup(ikvconSet.recipePath);
  // Needs the output path, which has been settled by now, and may ask the helper for a restart,
  // which changes the run mode.
  if (zipped) kvconHelperLogEnv();
  if (ikvconJobFileOutputPath(false) != 0) return 0;
  *t.outputDirectory = kpgStrdup(ikvconSet.outputPath);
  *t.input = ikvconJobFileInput();
  ikvconProto.startedJobs++;
  return 1;
}

// "$SERVER$ <kind> <version>": true when an embedded "$RUN$" was moved to the
// start of the line for dispatch.
bool serverCommand(char *line) {
  char word[kWordSize], kind[kWordSize];
  int version = 0;
  // All three fields must be present before anything changes: "$SERVER$ helper 1000" sets kind 1
  // and version 1000. A kind that is not known keeps the previous serverKind but still sets the
  // version.
  if (std::sscanf(line, "%1023s %1023s %d", word, kind, &version) == 3) {
    if (kpgStricmp(kind, "helper") == 0) {
      ikvconProto.serverKind = 1;
      if (ikvconSet.contentService) ikvconSend("$WORKER$ READY\n");
    } else if (kpgStricmp(kind, "hnt") == 0) {
      ikvconProto.serverKind = 2;
    }
    ikvconProto.version = version;
  } else {
    kpgWarning(1, "Ignoring a malformed $SERVER$ line\n");
  }
  // Sent once, on the first $SERVER$ line, even if that line was malformed; the flag stops
  // repeats.
  if (kpgIsUTF8() && !ikvconProto.encodingAnnounced) {
    ikvconServerSend("$MSG$ file.encoding=UTF-8\n");
    ikvconProto.encodingAnnounced = 1;
  }
  char *run = std::strstr(line + 8, "$RUN$");
  if (!run) return false;
  // Source and target overlap in the same buffer, so memmove is required. The extra byte carries
  // the terminator along.
  std::memmove(line, run, std::strlen(run) + 1);
  return true;
}

// One worker line; 2 means "read the next line".
int workerDispatch(char *line, JobTexts &t) {
  // A second pass happens only after serverCommand has moved "$RUN$" to the front; that pass ends
  // in runCommand, so the loop cannot run on. Lines with an unknown word are skipped silently,
  // whereas the child protocol reports them.
  for (;;) {
    if (startsWith(line, "$RESET$")) {
      kvconWorkerReset(line);
      ikvconSend("$WORKER$ RESET_DONE\n");
      return 2;
    }
    if (startsWith(line, "$JOB$")) return jobCommand(line, t);
    if (startsWith(line, "$RUN$")) return runCommand(line, t);
    if (startsWith(line, "$SERVER$")) {
      if (serverCommand(line)) continue;
      return 2;
    }
    if (startsWith(line, "$EXIT$")) {
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read $EXIT$\n");
      return 0;
    }
    return 2;
  }
}

// The conversion block of the child command "C".
int childConvert(JobTexts &t) {
  // The block runs up to a second "C" line: "Fbolt.prt", "O/out", "C" gives the input "bolt.prt"
  // and the output directory "/out". The lines may come in any order and none is required: a slot
  // whose line never came stays null and the job still starts.
  t.clear();
  char line[kBlockLineSize];
  for (;;) {
    int n = kvconChildReadLine(line, sizeof line);
    if (n < 0) {
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read error - exit\n");
      t.clear();
      return 0;
    }
    if (dropOverlong(line, n, sizeof line)) continue;
    if (line[0] == 'C') break;
    char **slot = line[0] == 'R'   ? t.recipe
                  : line[0] == 'F' ? t.input
                  : line[0] == 'W' ? t.workspace
                  : line[0] == 'P' ? t.part
                  : line[0] == 'M' ? t.form
                  : line[0] == 'N' ? t.outputName
                  : line[0] == 'O' ? t.outputDirectory
                                   : nullptr;
    if (!slot) continue;
    // The line feed is cut before the text is stored; otherwise it would become part of a file
    // name.
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
    ikvconSetText(slot, line + 1);
  }
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read Convert\n");
  ikvconProto.startedJobs++;
  return 1;
}

void childVerbose(const char *line) {
  if (line[1] == 'M' || line[1] == 'D') {
    char module[kWordSize];
    unsigned value = 0;
    // The flags may be left out and then count as 0. With "D" the module is registered but its
    // flags are not touched.
    if (std::sscanf(line + 2, "%1023s %x", module, &value) >= 1) {
      int index = kpgModuleRegister(module);
      if (line[1] == 'M') kpgMonitorSetFlags(index, value | KPG_MONITOR_SET);
    } else {
      kpgWarning(1, "Ignoring a malformed verbose command\n");
    }
  } else {
    // The values go through locals, so a malformed line leaves the message levels as they were.
    // "V1 2 1f" sets error level 1, warning level 2 and print flags 31, the last number being
    // hexadecimal.
    int errorLevel = 0, warningLevel = 0;
    unsigned flags = 0;
    if (std::sscanf(line + 1, "%d %d %x", &errorLevel, &warningLevel, &flags) == 3) {
      kpgMessage.errorLevel = errorLevel;
      kpgMessage.warningLevel = warningLevel;
      kpgMessage.printFlags = flags;
    } else {
      kpgWarning(1, "Ignoring a malformed verbose command\n");
    }
  }
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read Verbose\n");
}

// One child line; 2 means "read the next line".
int childDispatch(const char *line, JobTexts &t) {
  switch (line[0]) {
    case 'C':
      return childConvert(t);
    case 'T': {
      // "T700 60 600" sets version 700 and the two time-outs 60 and 600. With fewer than three
      // numbers nothing is changed.
      int version = 0, shortTime = 0, longTime = 0;
      if (std::sscanf(line + 1, "%d %d %d", &version, &shortTime, &longTime) != 3) {
        kpgWarning(1, "Ignoring a malformed time-out command\n");
        return 2;
      }
      ikvconProto.version = version;
      kvconSetChildTimeouts(shortTime, longTime);
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read Timeout values\n");
      return 2;
    }
    case 'V':
      childVerbose(line);
      return 2;
    case 'X':
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read eXit\n");
      return 0;
    default:
      kpgError(13003, 1, "Unknown command %c given\n", line[0] ? line[0] : ' ');
      return 2;
  }
}

// Both branches return 0, so the caller's command loop ends even when the helper refuses the
// restart. A stop request that is already pending rules the restart out.
int exitAfterCount() {
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read exit command count\n");
  if (kpgMessage.abortMode == 2 && !kpgStopGetRequest()) {
    kpgPrintStamped("Restarting after %d conversions\n", ikvconProto.startedJobs);
    kvconServerRestart();
  } else {
    kpgPrintStamped("Exiting after %d conversions\n", ikvconProto.startedJobs);
  }
  return 0;
}

void completeSleep() {
  // The field doubles as a cache: negative means the environment has not been read yet, 0 means no
  // sleep, and a positive value is the seconds. Text that is not a number, or a negative one, is
  // stored as 0.
  if (ikvconProto.completeSleep == 0) return;
  if (ikvconProto.completeSleep < 0) {
    const char *value = kpgGetenv("QXLENS_COMPLETE_SLEEP");
    double seconds = value ? std::atof(value) : 0;
    ikvconProto.completeSleep = seconds > 0 ? seconds : 0;
  }
  double seconds = ikvconProto.completeSleep;
  if (seconds <= 0) return;
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "QXLENS_COMPLETE_SLEEP set to %g\n", seconds);
  ikvconTime.lastPercent = -1;
  ikvconTime.spinner = -1;
  int kept = ikvconTime.longTime;
  // A huge value from the environment stays inside the int range.
  int whole = seconds < INT_MAX - 1 ? static_cast<int>(seconds) + 1 : INT_MAX;
  // The sleep is presented as a stage of its own, so its length stands in for the long time-out,
  // rounded up (2.5 gives 3), and the kept value is put back afterwards.
  ikvconTime.longTime = whole;
  if (ikvconSet.runMode == 2) ikvconSend("\x01SComplete Sleep\n");
  if (ikvconSet.runMode == 3) ikvconStageAnnounce(whole, "Complete Sleep");
  kpgPrintStamped("%s : ", "Complete Sleep");
  kpgSleep(seconds);
  ikvconTime.longTime = kept;
  // The literal is split because a hex escape takes in every hex digit that follows it: "\x01C"
  // would be the single byte 0x1C instead of the code byte and the letter.
  if (ikvconSet.runMode == 2)
    ikvconSend(
        "\x01"
        "C\n");
  if (ikvconSet.runMode == 3) kvconProgressTick();
  kpgPrint("COMPLETE\n");
}

// A failed TIM creation outranks the status, so it is reported even for a job that otherwise
// succeeded. The last branch relies on kvconChildCompleteCommand having turned a missing output
// file into status -1.
void workerReport(int status) {
  std::string message;
  if (ikvconProto.timCreationFailed) {
    message = "$ERROR$ TIM Creation Failed\n";
  } else if (status == -1) {
    message = std::string("$ERROR$ ") + kpgErrorGetLastMessage();
  } else {
    // A zipped job names its archive, the output path with ".zip" added: "/jobs/output" is
    // reported as "\jobs\output.zip".
    std::string output =
        ikvconSet.zippedJob ? std::string(ikvconSet.outputPath ? ikvconSet.outputPath : "") + ".zip"
                            : ikvconProto.outputFile;
    kpgFileNameToBackslash(output.data());
    message = "$DONE$ " + output;
  }
  // Kept past the end of this job because kvconHelperLogEnv looks at it when the next zipped job
  // starts.
  ikvconProto.lastJobErrorCode = kpgErrorGetLastCode();
  if (ikvconProto.version >= 800 && (message.empty() || message.back() != '\n')) message += '\n';
  kvconChildWrite(message.data(), static_cast<int>(message.size()));
}

} // namespace

// Mode 2 only announces itself as ready. Mode 3 takes version and exit limit from the recipe and
// registers under its alias or host name; the recipe must stay open until its last setting has
// been read.
int kvconDrivenSetup(void) {
  if (ikvconSet.runMode == 2) {
    ikvconSend("\x01R\n");
    return 0;
  }
  if (ikvconSet.runMode != 3) kpgFatal("Incompatible Mode and Comms\n");
  krcpFile *recipe = krcpFileOpen(kpgProgramGetName(), ikvconSet.recipePath);
  if (!recipe) kpgFatal("Failed to load recipe file, cannot setup worker\n");
  ikvconProto.version = krcpNodeGetInt(recipe->adapterNode, "serverVersion", 0);
  if (kvconSocketsInit() != 0) kpgFatal("Failed to initialize sockets\n");
  char name[kWordSize + 1] = "";
  if (ikvconSet.workerAlias)
    std::snprintf(name, sizeof name, "%s", ikvconSet.workerAlias);
  else if (gethostname(name, kWordSize) != 0)
    std::snprintf(name, sizeof name, "localhost");
  // gethostname need not terminate a name that it cut short, so the buffer has one spare byte and
  // the end is set here.
  name[kWordSize] = '\0';
  int version = ikvconProto.version;
  // Versions 1 to 799 register as "WORKER", 800 to 999 as "WORKER2" and 1000 upwards as "WORKER3".
  // A recipe without a version gives 0 and also registers as "WORKER2".
  const char *suffix = version >= 1 && version < 800 ? "" : version >= 1000 ? "3" : "2";
  char line[3 * kWordSize];
  std::snprintf(line, sizeof line, "WORKER%s %s %s", suffix, name,
                ikvconSet.workerType ? ikvconSet.workerType : "");
  kpgPrintStamped("Registering as %s\n", line);
  ikvconSend(line);
  ikvconProto.exitCommandCount = krcpNodeGetInt(recipe->adapterNode, "exitCommandCount", 0);
  krcpFileSetCharSets(recipe);
  krcpFileClose(recipe);
  return 0;
}

// Returns 1 for a job, -1 for a job that was refused while the worker can go on, and 0 when there
// is nothing more to read. The caller owns the texts left in the slots.
int kvconChildCommandRead(char **recipe, char **input, char **workspace, char **part, char **form,
                          char **outputName, char **outputDirectory) {
  JobTexts t{recipe, input, workspace, part, form, outputName, outputDirectory};
  // The slots may come in uninitialised, and clear() would free whatever they held.
  for (char **slot : {recipe, input, workspace, part, form, outputName, outputDirectory})
    *slot = nullptr;
  if (ikvconProto.exitCommandCount > 0 && ikvconProto.startedJobs >= ikvconProto.exitCommandCount)
    return exitAfterCount();
  // Sent once per call, before waiting for the next command. A helper that introduces itself
  // during this call is therefore greeted from the next call on.
  if (ikvconSet.runMode == 3 && ikvconProto.serverKind == 1) ikvconSend("$HELPER$ READY\n");
  static char line[kLineSize];
  for (;;) {
    int n = kvconChildReadLine(line, sizeof line);
    if (n < 0) {
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconChildCommandRead read error return exit\n");
      return 0;
    }
    // Empty reads are skipped here, so the dispatchers get at least one character.
    if (n == 0 || dropOverlong(line, n, sizeof line)) continue;
    int result = ikvconSet.runMode == 3 ? workerDispatch(line, t) : childDispatch(line, t);
    if (result != 2) return result;
  }
}

// Closes the job begun by kvconChildCommandRead. The order matters: the sleep comes before the
// result is sent, so the driver sees the job as running until then, and the report uses the output
// path and file before kvconJobValuesFree.
void kvconChildCompleteCommand(int status) {
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "kvconChildCompleteCommand status %d (%d)\n", status,
                 kpgJobGetFailed());
  completeSleep();
  // A worker job without an output file is reported as failed, so it also
  // counts as failed.
  if (ikvconSet.runMode == 3 && status != -1 && !ikvconProto.outputFile) {
    kpgError(13004, 1, "Output file name has not been specified\n");
    status = -1;
  }
  if (status == -1) ikvconSet.failureCount++;
  if (ikvconSet.runMode == 2)
    ikvconSend(status == -1 ? "\x01"
                              "FE\n"
                            : "\x01"
                              "FS\n");
  else if (ikvconSet.runMode == 3)
    workerReport(status);
  kvconJobValuesFree();
  ikvconProto.completedJobs++;
  // Undoes what a type rule or the job set, so a "viewsingle" job does not leave its depth of 1 to
  // the next one.
  ikvconSet.currentDepth = ikvconSet.initialDepth;
  ikvconSet.conversionType = ikvconSet.inputCadType = ikvconSet.outputCadType = 0;
  ikvconSet.fileKind = 0;
}

// Asks the helper and waits for a single line in reply. On "$WORKER$ OKAY" it switches to mode 4
// and sets the stop request, so the actual restart follows from this process ending its work; a
// second call then fails the mode test. A refusal leaves the mode unchanged.
int kvconServerRestart(void) {
  if (ikvconSet.runMode != 3 || ikvconProto.serverKind != 1)
    return kpgError(13025, 1, "Cannot restart adapter, incorrect mode (%d,%d)\n", ikvconSet.runMode,
                    ikvconProto.serverKind);
  ikvconSend("$HELPER$ RESTART\n");
  char line[129];
  if (kvconChildReadLine(line, sizeof line) < 0)
    return kpgError(13026, 1, "kvconServerRestart helper read error, cannot restart worker\n");
  if (startsWith(line, "$WORKER$ OKAY")) {
    ikvconSet.runMode = 4;
    kpgJobSetFailed(1);
    kpgStopSetRequest(1);
    kpgPrintStamped("Restarting adapter\n");
    return 0;
  }
  size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  // Drops the 9 characters of "$WORKER$ " only if something follows them, so the message quotes
  // the helper's own words.
  const char *text = length > 9 && startsWith(line, "$WORKER$ ") ? line + 9 : line;
  if (std::strstr(text, "Adapter already restarted once"))
    return kpgError(13040, 1,
                    "Cannot restart adapter, as adapter already restarted once for error \"%s\" \n",
                    kpgErrorGetLastCode() ? kpgErrorGetLastMessage() : "");
  // The fixed words, up to 2048 characters of reply and the terminator come to 2091, which fits.
  // The message buffer is larger again for "$MSG$ " and the line feed.
  char refusal[2100];
  std::snprintf(refusal, sizeof refusal, "Cannot restart adapter, helper returned \"%.2048s\"",
                text);
  char message[2200];
  std::snprintf(message, sizeof message, "$MSG$ %s\n", refusal);
  ikvconServerSend(message);
  return kpgError(13027, 1, "%s\n", refusal);
}

// The ids travel inside double quotes on one line to the helper: an id that
// would end the quotes or the line cannot be passed on.
static bool quotableId(const char *id) {
  // The cast to unsigned matters where char is signed: the bytes of UTF-8 letters would be
  // negative there and be refused as control characters.
  for (const char *c = id; *c; c++)
    if (*c == '"' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return false;
  return true;
}

int kvconRestartWithConfiguration(const char *archive, const char *applicationId,
                                  const char *clientId) {
  const char *app = applicationId ? applicationId : "", *client = clientId ? clientId : "";
  kvconConfigurationHandler handler = kvconGetConfigurationHandler();
  std::string failure;
  int status = 0;
  if (!quotableId(app) || !quotableId(client)) {
    // The ids are checked before the handler runs, so a bad id does not leave a configuration
    // applied without its restart.
    failure =
        "$ERROR$ Configuration ids with quotes or control characters cannot be passed to the "
        "helper\n";
  } else if ((status = handler ? handler(archive, app, client) : -1) != 0) {
    failure =
        "$ERROR$ Failed to apply configuration settings, err=" + std::to_string(status) + ".\n";
  } else {
    kpgPrintStamped("Attempting to restart worker with new configuration.\n");
    // The helper gets both ids before the restart request, since they are meant for the
    // environment of the restarted worker.
    if (ikvconProto.serverKind == 1 || ikvconProto.serverKind == 2) {
      ikvconServerSend(
          ("$HELPER$ ENV \"QXLENS_HNQ_APPID\" \"" + std::string(app) + "\"\n").c_str());
      ikvconServerSend(
          ("$HELPER$ ENV \"QXLENS_HNQ_CLIENTID\" \"" + std::string(client) + "\"\n").c_str());
      return kvconServerRestart();
    }
    failure = "$ERROR$ Failed in restart worker with new configuration\n";
  }
  ikvconServerSend(failure.c_str());
  kpgError(13053, 1, "%s", failure.c_str());
  return -1;
}

int kvconGetStartedJobs(void) { return ikvconProto.startedJobs; }
int kvconGetCompletedJobs(void) { return ikvconProto.completedJobs; }
// While this is non-zero, workerReport answers with the TIM error whatever the status of the job.
void kvconSetTimCreationFailed(int failed) { ikvconProto.timCreationFailed = failed; }
int kvconGetTimCreationFailed(void) { return ikvconProto.timCreationFailed; }

// The content service may have the workgroup manager's logging switched for
// the next run: a restart through the helper with the new environment.
void kvconHelperLogEnv(void) {
  // Without an existing output directory the logging is left as it is.
  if (!ikvconSet.contentService || !ikvconSet.outputPath || !kpgFileExists(ikvconSet.outputPath))
    return;
  bool logging = kpgGetenv("ZMB_LOG_CONFIG") != nullptr;
  int last = ikvconProto.lastJobErrorCode;
  // Logging is switched on only when the previous job ended with one of these two codes and it is
  // not on already.
  if (!logging && (last == 56116 || last == 56127)) {
    ikvconServerSend("$HELPER$ SET_YXBR_ENV\n");
    kvconServerRestart();
  } else if (logging && !kpgGetenv("QXLENS_VERBOSE_LOGGING") && !ikvconSet.includeLogs) {
    // The old code is forgotten when logging goes off; otherwise the next job could ask for it to
    // be switched on again.
    ikvconProto.lastJobErrorCode = 0;
    ikvconServerSend("$HELPER$ UNSET_YXBR_ENV\n");
    kvconServerRestart();
  }
}
