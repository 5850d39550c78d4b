// Tcl, Tk and Tix start-up and the Tcl commands through which the dialogs of
// the installation call back into the program. The commands never raise a Tcl
// error for a failed check: they return a number and leave the reason in
// main(error).
#include <tcl.h>
#include <tix.h>
#include <tk.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kcnf.h"
#include "kpg.h"

namespace {

// Starts Tcl and, when dialogs are wanted, Tk and Tix, and gives their scripts commands that call
// the configuration code. kcnfTclInit creates the interpreter; kcnfTkInit calls it, adds the
// window system and then runs this script, and kcnfRegisterConfigCommands needs the interpreter to
// exist. Values pass between dialogs and program through the global array main, which kcnfMainGet,
// kcnfMainSet and kcnfMainUnset reach. A failure during start-up is fatal, whereas a failed check
// is reported to the dialog.
const char *const kStartupScript =
    "set auto_path [linsert $auto_path 0 \"$ktu(qxlensHome)/system/rcptools\"]\n"
    "ktuInit\nwm withdraw .\ntoplevel .ktuhidden\nwm withdraw .ktuhidden\n"
    "bind .ktuhidden <Destroy> \"exit\"\n";

// A null element sets a plain variable, as for tcl_library; otherwise one element of an array is
// set. The global flag makes this work from inside a Tcl procedure too.
void setGlobal(const char *name, const char *element, const char *value) {
  Tcl_SetVar2(kcnf.interp, name, element, value, TCL_GLOBAL_ONLY);
}

// The installation's own Tcl library when it ships one; otherwise Tcl keeps
// the library it was built with (a Linux installation uses the system's).
std::string libraryDir(const char *name) {
  std::string dir = std::string(kcnf.installRoot) + "/system/" + name;
  return kpgFileIsDirectory(dir.c_str()) ? dir : std::string();
}

// Must run before the libraries start, because they look in these environment variables for their
// script directories. A directory that the installation lacks leaves its variable untouched.
void putLibraryVariables() {
  const char *const rows[3][2] = {
      {"TCL_LIBRARY", "tcl8.6"}, {"TK_LIBRARY", "tk8.6"}, {"TIX_LIBRARY", "tix8.4.3"}};
  for (const auto &row : rows) {
    std::string dir = libraryDir(row[1]);
    if (!dir.empty()) kpgPutenv((std::string(row[0]) + "=" + dir).c_str());
  }
}

void setUnitVariables() {
  char text[64];
  setGlobal("ktu", "unitSymbol", kpgUnitGetAbbreviation());
  // %g keeps six significant digits, so the factor that Tcl sees may be rounded.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(kpgUnitGetMetresPerUnit()));
  setGlobal("ktu", "scaleUnitToMetre", text);
  std::snprintf(text, sizeof text, "%g", static_cast<double>(kpgUnitGetUnitsPerMetre()));
  setGlobal("ktu", "scaleMetreToUnit", text);
}

int wrongArgs(Tcl_Interp *interp) {
  Tcl_SetResult(interp, const_cast<char *>("Incorrect args given"), TCL_STATIC);
  return TCL_ERROR;
}

// The numeric result of a check; main(error) receives the reason first.
int numberResult(Tcl_Interp *interp, int value) {
  // The message is fetched before anything else can replace it. Zero means success and leaves
  // main(error) as it was.
  if (value != 0) kcnfMainSet("error", kpgErrorGetLastMessage());
  std::snprintf(kcnf.resultBuffer, static_cast<size_t>(kcnf.resultSize), "%d", value);
  // TCL_VOLATILE makes Tcl copy the text, so the shared buffer can be used again by the next
  // command.
  Tcl_SetResult(interp, kcnf.resultBuffer, TCL_VOLATILE);
  return TCL_OK;
}

int iconSetCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return wrongArgs(interp);
  Tcl_SetResult(interp, const_cast<char *>(""), TCL_STATIC);
  // This command is registered before Tk starts, and Tk_MainWindow may be asked once Tk is up;
  // hence the flag. Without a main window the command quietly does nothing.
  Tk_Window main = kcnf.tkStarted ? Tk_MainWindow(interp) : nullptr;
  Tk_Window window = main ? Tk_NameToWindow(interp, argv[1], main) : nullptr;
  if (!window) {
    // A failed window lookup leaves an error message in the interpreter, which must not become the
    // command's result.
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  if (!Tk_WindowId(window)) Tk_MapWindow(window);
  // The program carries no icon image on this platform: the window manager's
  // own icon stays.
  Tcl_ResetResult(interp);
  return TCL_OK;
}

// Answers 1 when the directory already holds this program's recipe and 0 otherwise. This is the
// reverse of the check commands, where 0 is the good answer.
int existsCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return wrongArgs(interp);
  char *recipe = kpgFileNameCreate(argv[1], kcnf.programName, "rcp");
  bool found = kpgFileExists(recipe);
  std::free(recipe);
  Tcl_SetResult(interp, const_cast<char *>(found ? "1" : "0"), TCL_STATIC);
  return TCL_OK;
}

int fromExistingCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return wrongArgs(interp);
  // The reader's return value becomes the command's result; the dialog has to test it, since Tcl
  // sees no error.
  return numberResult(interp, kcnfConfigRead(argv[1]));
}

int checkDirectoryCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return wrongArgs(interp);
  return numberResult(interp, kcnfCheckDirectory(argv[1]));
}

int checkHxbrCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3) return wrongArgs(interp);
  return numberResult(interp, kcnfCheckHXBR(argv[1], argv[2]));
}

// Takes its input from the array main and ignores its arguments. It answers 1 for success and 0
// for failure, and -1 is the one result of the run that counts as failure.
int setupCommand(ClientData, Tcl_Interp *interp, int, const char *[]) {
  bool written = kcnfConfigRun() != -1;
  if (!written) kcnfMainSet("error", kpgErrorGetLastMessage());
  Tcl_SetResult(interp, const_cast<char *>(written ? "1" : "0"), TCL_STATIC);
  return TCL_OK;
}

int editRecipeCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2 && argc != 3) return wrongArgs(interp);
  // The parent window has to be in place before the editor runs. The editor's result is not passed
  // on: the command returns an empty result either way.
  if (argc == 3) setGlobal("rcp", "parent", argv[2]);
  kridOvodorRun(argv[1], "gen", 0);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

void registerCommand(const char *name, Tcl_CmdProc *procedure) {
  Tcl_CreateCommand(kcnf.interp, name, procedure, nullptr, nullptr);
}

} // namespace

void kcnfTclInit(void) {
  if (kcnf.tclStarted) return;
  // The installation root comes first because libraryDir builds its paths from it. A root that is
  // already set is kept.
  if (!kcnf.installRoot) kcnf.installRoot = kpgDirectoryGetRoot();
  if (!kcnf.installRoot) kpgFatal("$QXLENS_HOME has not been set\n");
  putLibraryVariables();
  kcnf.interp = Tcl_CreateInterp();
  kcnf.resultSize = 128;
  kcnf.resultBuffer = static_cast<char *>(kpgMalloc(static_cast<size_t>(kcnf.resultSize)));
  setGlobal("ktu", "qxlensHome", kcnf.installRoot);
  std::string library = libraryDir("tcl8.6");
  // Tcl_Init searches for init.tcl, so the library path must be set before it is called.
  if (!library.empty()) setGlobal("tcl_library", nullptr, library.c_str());
  setUnitVariables();
  registerCommand("ktuIconSet", iconSetCommand);
  if (Tcl_Init(kcnf.interp) != TCL_OK)
    kpgFatal("Failed to init tcl\n%s\n", Tcl_GetStringResult(kcnf.interp));
  kcnf.tclStarted = 1;
}

void kcnfTkInit(const char *name) {
  kcnfTclInit();
  // Tk_ParseArgv stores through the addresses in the static table, so these two must be static as
  // well.
  static char *display = nullptr, *appName = nullptr;
  static Tk_ArgvInfo table[] = {
      {"-display", TK_ARGV_STRING, nullptr, reinterpret_cast<char *>(&display), "Display to use"},
      {"-name", TK_ARGV_STRING, nullptr, reinterpret_cast<char *>(&appName),
       "Name to use for application"},
      {nullptr, TK_ARGV_END, nullptr, nullptr, nullptr}};
  std::string nameCopy = name ? name : "";
  char *words[2] = {nameCopy.data(), nullptr};
  int count = 1;
  if (Tk_ParseArgv(kcnf.interp, nullptr, &count, const_cast<const char **>(words), table, 0) !=
      TCL_OK)
    kpgWarning(1, "Failed to parse args\n");
  const char *chosen = display ? display : kpgGetenv("DISPLAY");
  // Tk takes its default screen from env(DISPLAY) in the interpreter, so this must precede
  // Tk_Init. The order of choice is the parsed option, the environment, then localhost:0.
  setGlobal("env", "DISPLAY", chosen ? chosen : "localhost:0");
  if (Tk_Init(kcnf.interp) != TCL_OK)
    kpgFatal("Failed to init tk %s\n", Tcl_GetStringResult(kcnf.interp));
  if (Tix_Init(kcnf.interp) != TCL_OK) kpgFatal("Failed to init tix\n");
  if (!Tk_MainWindow(kcnf.interp)) kpgFatal("gui: Failed to create MainWindow\n");
  // Set before the start-up script runs, so that a ktuIconSet call from it would already find the
  // main window.
  kcnf.tkStarted = 1;
  kcnfTclEval(kStartupScript);
}

// Returns only on success: a script error is reported and ends the process with status 1, so
// callers have nothing to test.
void kcnfTclEval(const char *script) {
  if (Tcl_Eval(kcnf.interp, script) == TCL_OK) return;
  kpgError(KCNF_ERROR_TCL_SCRIPT, 1, "In tcl script [%s]\n", Tcl_GetStringResult(kcnf.interp));
  std::exit(1);
}

void kcnfRegisterConfigCommands(void) {
  registerCommand("kcnfConfigExists", existsCommand);
  registerCommand("kcnfConfigFromExisting", fromExistingCommand);
  registerCommand("kcnfConfigCheckDirectory", checkDirectoryCommand);
  registerCommand("kcnfConfigCheckHXBR", checkHxbrCommand);
  registerCommand("kcnfConfigSetup", setupCommand);
  registerCommand("kcnfConfigEditRecipe", editRecipeCommand);
}

// Null means that the element is unset or that there is no interpreter, which callers can tell
// apart from empty text. The pointer is Tcl's own and lasts until the variable changes.
const char *kcnfMainGet(const char *name) {
  return kcnf.interp ? Tcl_GetVar2(kcnf.interp, "main", name, TCL_GLOBAL_ONLY) : nullptr;
}

void kcnfMainSet(const char *name, const char *text) {
  if (kcnf.interp) setGlobal("main", name, text ? text : "");
}

// Unsetting differs from storing empty text: kcnfMainGet then gives null, which is what switches
// off an element tested for mere presence, such as useAlias.
void kcnfMainUnset(const char *name) {
  if (kcnf.interp) Tcl_UnsetVar2(kcnf.interp, "main", name, TCL_GLOBAL_ONLY);
}
