// The configuration flow: settles the set-up directory and the dialog's
// starting values, then runs the dialog or, with "-nogui", writes at once.
// kcnfConfigRun is the one road to the writer: it points the message log at
// the set-up directory's own log while the directory is written.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kcnf.h"
#include "kpg.h"
#include "kvcon.h"

namespace {

// An empty text becomes "/", not an empty path.
std::string withSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Takes over the allocated result and frees it; a null result turns into an empty string.
std::string corrected(const char *text) {
  char *fixed = kpgFileNameCorrect(text);
  std::string out = fixed ? fixed : "";
  std::free(fixed);
  return out;
}

// The program's path matters only as proof that it exists, so it is freed at once; when it is not
// found, worker support is switched off.
void workerCheck() {
  std::string monitor =
      std::string(kcnf.installRoot ? kcnf.installRoot : "") + "/bin/workermonitor";
  char *found = kpgFileNameFindProgram(monitor.c_str());
  if (found) {
    std::free(found);
    return;
  }
  kcnfDisableWorker();
}

// Hands every given text option to the dialog as main(<row name>).
void handOptions() {
  // Begins after the two directory options, which settleDirectory handles itself. Values are
  // looked up by option id, not by row.
  for (int row = KCNF_OPT_PUBLISH; row < KCNF_OPTION_ROWS && kcnf.options[row].type; row++) {
    const kpgOption &option = kcnf.options[row];
    const char *text = kcnf.optionValues[option.id];
    if (option.type != KPG_OPTION_STRING || !text) continue;
    kcnfMainSet(option.id == KCNF_OPT_ALIAS ? "workerAlias" : option.name, text);
  }
}

// "<base><prefix>_setup", then with 1, 2, ... until the name is free; the
// base is the start directory, or its parent when it is a "bin" directory.
std::string defaultDirectory(const std::string &start) {
  // With prefix "abc", a start of "/opt/x/bin/" loses its last four characters and gives
  // "/opt/x/abc_setup/"; if that name exists, "/opt/x/abc_setup1/" is tried next.
  std::string base = start;
  if (base.size() >= 5 && base.compare(base.size() - 5, 5, "/bin/") == 0)
    base.erase(base.size() - 4);
  std::string stem = base + kcnf.adapterPrefix + "_setup";
  std::string dir = stem;
  for (int n = 1; kpgFileExists(dir.c_str()); n++) dir = stem + std::to_string(n);
  return withSlash(dir);
}

// A requested directory wins over the one read from an existing set-up, and the default name is
// used when neither is there. Failures end the process through kpgFatal.
void settleDirectory() {
  std::string start = withSlash(kpgDirectoryGetStart() ? kpgDirectoryGetStart() : ".");
  const char *requested = kcnf.optionValues[KCNF_OPT_SETUP_DIRECTORY];
  const char *existing = kcnf.optionValues[KCNF_OPT_EXISTING_SETUP];
  std::string target = requested ? corrected(requested) : "";
  // Without an explicit existing set-up the start directory is tried, and failing to read it is no
  // error.
  std::string source = existing ? corrected(existing) : start;
  kcnfMainSet("ridovodState", "0");
  if (kcnfConfigRead(source.c_str()) >= 0) {
    const char *read = kcnfMainGet("setupDirectory");
    std::string found = read ? read : source;
    kcnfMainSet("existingSetup", found.c_str());
    // With no separate target the existing set-up is written back to its own directory.
    if (target.empty()) target = found;
  } else if (existing) {
    kpgFatal("%s", kpgErrorGetLastMessage());
  } else if (target.empty()) {
    // Returns without kcnfCheckDirectory, as defaultDirectory has just picked a name that does not
    // exist.
    kcnfMainSet("setupDirectory", defaultDirectory(start).c_str());
    return;
  }
  if (kcnfCheckDirectory(target.c_str()) != 0) kpgFatal("%s", kpgErrorGetLastMessage());
  kcnfMainSet("setupDirectory", target.c_str());
}

// The values in main are set and the commands registered before the last line starts the dialog
// script, which is named after the prefix: "abc" runs abcConfigMain.
void runDialog() {
  kcnfTkInit(kcnf.configName);
  kcnfMainSet("adapterId", kcnf.adapterPrefix);
  kcnfMainSet("adapterName", kcnf.programName);
  kcnfMainSet("adapterTitle", kcnf.adapterTitle);
  kcnfMainSet("adapterICName", kcnf.icName ? kcnf.icName : "");
  kcnfMainSet("workerType", kcnf.workerType);
  if (!(kcnfIsSiblingAdapter(kcnf.adapterPrefix) & 0xFF)) kcnfMainSet("kcnfConfigAliasWorker", "1");
  kcnfRegisterConfigCommands();
  kcnfTclEval((std::string(kcnf.adapterPrefix) + "ConfigMain\n").c_str());
}

} // namespace

// Tcl has to be started first, since the steps after it store their values in the Tcl array main.
// The directory is settled before the hook, so the hook can already read it.
int kcnfConfigFlow(void) {
  kcnfTclInit();
  workerCheck();
  handOptions();
  settleDirectory();
  if (kcnf.preDialogHook) kcnf.preDialogHook();
  if (kcnf.optionGiven[KCNF_OPT_NOGUI]) {
    if (kcnfConfigRun() == -1) std::exit(1);
    return 0;
  }
  runDialog();
  return 0;
}

// Returns the writer's result, or -1 when the log's path or the log itself cannot be made. The
// console mode and the former log are restored on either outcome.
int kcnfConfigRun(void) {
  const char *given = kcnfMainGet("setupDirectory");
  if (!given || !*given)
    return kpgError(KCNF_ERROR_OPEN_LOG, 1, "No set-up directory has been given\n");
  std::string dir = corrected(given);
  // Copied because the path is needed again after the log has been switched.
  char *previousLog = kpgStrdup(kpgLogGetPath());
  int console = kpgMessage.console;
  char *log = kpgFileNameCreate(dir.c_str(), kcnf.configName, "log");
  int result = -1;
  if (kpgFileNameCreatePath(log, 0) >= 0) {
    // Moves a log left by an earlier run out of the way before the new one is opened.
    kpgFileNameBackup(log, nullptr);
    if (kpgLogOpen(log, 0) != 0) {
      kpgError(KCNF_ERROR_OPEN_LOG, 1, "Failed to open file \"%s\" for writing!\n", log);
    } else {
      // The console goes quiet only once the log is open, so a failure to open it is still
      // reported under the caller's console mode.
      kpgMessageSetConsole(0);
      result = kcnfConfigWrite(dir.c_str());
    }
  }
  // Restored before the former log is reopened, so that an error there is shown; such an error
  // leaves the result unchanged.
  kpgMessage.console = console;
  if (previousLog) {
    if (kvconOpenLog(previousLog, 1) != 0)
      kpgError(KCNF_ERROR_REOPEN_LOG, 2, "Failed to reopen log file \"%s\"\n", previousLog);
  } else {
    kpgLogOpen(nullptr, 0);
  }
  std::free(previousLog);
  std::free(log);
  return result;
}
