// kcnf: the configuration program. It sets up an adapter directory for the
// translator (recipe, adapter record, debug options, start-up and worker
// scripts), either from the command line ("-nogui") or through the Tcl/Tk/Tix
// dialogs of the installation, and reads an existing set-up back to start a
// new one. Everything it knows lives in one process-wide record, `kcnf`; the
// dialogs exchange values with it through the global Tcl array `main`.
#pragma once

#include <cstdio>

#include "kpg_option.h"

struct Tcl_Interp;
struct kregNode;
struct krcpFile;

// Error codes of the configuration program.
enum {
  KCNF_ERROR_OLD_TYPE = 40010,
  KCNF_ERROR_RECIPE_LOAD = 40011,
  KCNF_ERROR_RECIPE_KIND = 40012,
  KCNF_ERROR_RECIPE_VERSION = 40013,
  KCNF_ERROR_RECIPE_PROGRAM = 40014,
  KCNF_ERROR_NO_DEFAULTS = 40015,
  KCNF_ERROR_NO_DEFAULT_LOADED = 40016,
  KCNF_ERROR_NO_VERSION = 40017,
  KCNF_ERROR_NO_UPGRADE = 40018,
  KCNF_ERROR_EDIT_LOAD = 40019,
  KCNF_ERROR_EDIT_KIND = 40020,
  KCNF_ERROR_EDIT_FUTURE = 40021,
  KCNF_ERROR_EDIT_NOT_V5 = 40022,
  KCNF_ERROR_EDIT_BASE = 40023,
  KCNF_ERROR_SET_NODE = 40024,
  KCNF_ERROR_SET_VALUE = 40025,
  KCNF_ERROR_REMOVE_NODE = 40026,
  KCNF_ERROR_MAKE_PARENT = 40027,
  KCNF_ERROR_MAKE_DIR = 40028,
  KCNF_ERROR_SAVE_NAME = 40029,
  KCNF_ERROR_SAVE_BASE = 40030,
  KCNF_ERROR_SAVE = 40031,
  KCNF_ERROR_TCL_SCRIPT = 40032,
  KCNF_ERROR_OPEN_RECORD = 40045,
  KCNF_ERROR_NO_ADAPTER = 40079,
  KCNF_ERROR_OPEN_PUBLISH = 40080,
  KCNF_ERROR_OPEN_BATCH = 40081,
  KCNF_ERROR_OPEN_WORKER = 40082,
  KCNF_ERROR_OPEN_LOG = 40083,
  KCNF_ERROR_REOPEN_LOG = 40084,
  KCNF_ERROR_FOREIGN_READ = 40085,
  KCNF_ERROR_NO_CONFIG = 40086,
  KCNF_ERROR_LOAD_SCRIPT = 40087,
  KCNF_ERROR_FOREIGN_DIR = 40088,
  KCNF_ERROR_NOT_DIR = 40089,
  KCNF_ERROR_OPEN_PURGE = 40090,
  KCNF_ERROR_HXBR_PATH = 40092,
  KCNF_ERROR_HXBR_DLL = 40093,
  KCNF_ERROR_SCRIPT_VALUE = 40094,
  KCNF_ERROR_OPEN_STARTUP = 40096,
  KCNF_ERROR_OPEN_VCS = 40097,
};

// Option ids: rows 3 to 26 of the preset table carry their row number.
enum {
  KCNF_OPT_IDENTIFY = 1,
  KCNF_OPT_HELP = 2,
  KCNF_OPT_NOGUI = 3,
  KCNF_OPT_EXISTING_SETUP = 17,
  KCNF_OPT_SETUP_DIRECTORY = 18,
  KCNF_OPT_PUBLISH = 19,
  KCNF_OPT_BATCH = 20,
  KCNF_OPT_WORKER = 21,
  KCNF_OPT_SERVER_HOST = 22,
  KCNF_OPT_SERVER_PORT = 23,
  KCNF_OPT_CS_VERSION = 24,
  KCNF_OPT_ALIAS = 25,
  KCNF_OPT_WF_PORT = 26,
  KCNF_PRESET_ROWS = 27,
  KCNF_OPTION_ROWS = 48,
  KCNF_MAX_ADDED = 20,
};

typedef int (*kcnfHook)(void);
typedef int (*kcnfScriptWriter)(FILE *script);
typedef int (*kcnfTreeHook)(kregNode *tree);

struct kcnfState {
  // Variant values.
  const char *adapterPrefix = nullptr;
  const char *programName = nullptr;
  const char *adapterTitle = nullptr;
  const char *workerType = nullptr;
  const char *icName = nullptr;
  char *commandName = nullptr; // owned
  char configName[64] = {};
  char *installRoot = nullptr;    // owned, forward slashes
  char *installRootWin = nullptr; // owned, backslashes
  const char *platformDir = nullptr;
  int publishEnabled = 1;
  int workerEnabled = 1;
  int hxbrOptionsAdded = 0;
  int cadHandleSupported = 0;
  int summaryLines = 1; // the variant's scripts set the summary and progress files

  // Options.
  kpgOption options[KCNF_OPTION_ROWS] = {};
  char *optionValues[KCNF_OPTION_ROWS] = {};
  int optionGiven[KCNF_OPTION_ROWS] = {};
  char *optionHelp[KCNF_OPTION_ROWS] = {};
  int addedOptionCount = 0;

  // Hooks of the variant; unset ones are skipped.
  kcnfHook commandNameHook = nullptr;
  kcnfScriptWriter batchScriptWriter = nullptr;
  kcnfScriptWriter workerScriptWriter = nullptr;
  kcnfScriptWriter publishScriptWriter = nullptr;
  kcnfScriptWriter purgeScriptHook = nullptr;
  kcnfTreeHook recipeHook = nullptr;
  kcnfTreeHook existingConfigHook = nullptr;
  void (*preDialogHook)(void) = nullptr;

  // Tcl.
  Tcl_Interp *interp = nullptr;
  char *resultBuffer = nullptr;
  int resultSize = 0;
  int tclStarted = 0;
  int tkStarted = 0;

  // The configuration being written or read.
  char *configDir = nullptr;          // owned while a write runs
  char *setupDirWin = nullptr;        // owned
  char *existingRecipePath = nullptr; // owned
  char adapterPlatform[16] = {};
  int serverVersionCode = 0;
  int hxbrInUse = 0;
  char *hxbrHome = nullptr;        // owned
  char *hxbrLibraryName = nullptr; // owned
  char *hxbrDllDir = nullptr;      // owned
  char interactiveProgram[1024] = {};
  char serviceWord[8] = {}; // the worker-daemon service's name word

  // The recipe editor: the recipe being edited and its kind (0 user recipe,
  // 1 Shambox recipe, 2 default recipe, 3 OBL.Connect recipe).
  krcpFile *editRecipe = nullptr;
  int editRecipeState = 0;
};

extern kcnfState kcnf;

// ---- Entry, variants and command line ----
int config_main(int argc, char **argv, char **envp);
int adapter_cmd_name(void);
// Fills the values and hooks shared by both variant programs for the
// translator `program`; `summaryLines` 0 leaves the summary and progress file
// lines out of the scripts.
void kcnfUseVariant(const char *program, int summaryLines);
int kcnfMain(int argc, char **argv);
// The command-line part of kcnfMain: names the program, parses the words and
// acts on them (help, identification and errors end the process); 0.
int kcnfParseCommandLine(int argc, char **argv);
[[noreturn]] void kcnfHelp(void);
int kcnfAddOption(int kind, const char *name, const char *defaultText, const char *help);
void kcnfAddHXBROptions(const char *libraryName, int cadHandleDigit);
void kcnfDisablePublish(void);
void kcnfDisableWorker(void);
void kcnfDisableAlias(void);
int kcnfAliasAllowed(void);
int kcnfIsSiblingAdapter(const char *id);
bool kcnfHasNonAscii(const char *text);
// Frees everything of `kcnf` but the interpreter and refills the preset
// option table; called once at start-up (and by tests between cases).
void kcnfStateReset(void);

// ---- Configuration flow ----
int kcnfConfigFlow(void);
int kcnfConfigRun(void);

// ---- Tcl, Tk and Tix ----
void kcnfTclInit(void);
void kcnfTkInit(const char *name);
void kcnfTclEval(const char *script);
// Registers the six configuration commands of the dialog.
void kcnfRegisterConfigCommands(void);
// Element `name` of the global array `main`: its text, or null when unset.
const char *kcnfMainGet(const char *name);
void kcnfMainSet(const char *name, const char *text);
void kcnfMainUnset(const char *name);

// ---- Writer ----
struct kcnfServerVersion {
  const char *label;
  int code;
};
extern const kcnfServerVersion kcnfServerVersions[8];
int kcnfConfigWrite(const char *dir);
int kcnfIsPlatform64(void);
// 0 when `text` may stand in a command script; otherwise error 40094 naming
// `what` (a quote, "%", "&", "|", "<", ">", "^" or a line break could end the
// script's word or line and start a command of its own).
int kcnfCheckScriptValue(const char *what, const char *text);

// ---- Reader and directory checks ----
enum { KCNF_QXI_PROGRAM_SIZE = 128, KCNF_QXI_TITLE_SIZE = 256, KCNF_WORD_SIZE = 256 };
int kcnfReadAdapterQxi(const char *dir, char *program, char *title);
// The same checks on the record's text (null or empty: no record).
int kcnfParseAdapterQxi(const char *text, char *program, char *title);
int kcnfCheckDirectory(const char *dir);
int kcnfCheckHXBR(const char *path, const char *name);
int kcnfConfigRead(const char *dir);

// The values a worker script names: each is empty when the script does not
// hold it. `portRefused` is set when the port word is not a number or a word
// is too long.
struct kcnfWorkerLine {
  char host[KCNF_WORD_SIZE];
  char port[KCNF_WORD_SIZE];
  char alias[KCNF_WORD_SIZE];
  char hxbrPath[1024];
  int refused;
};
void kcnfParseWorkerScript(const char *text, int withHxbr, kcnfWorkerLine *line);

// ---- Recipe loading, version checks and upgrades ----
// Longest adapter type a recipe's `file` may name.
enum { KCNF_TYPE_SIZE = 63 };
struct kcnfOldAdapterType {
  const char *code; // short type of version 3 recipes
  const char *type; // adapter type of the matching default recipe
};
extern const kcnfOldAdapterType kcnfOldAdapterTypes[17];
kregNode *kridOvodRecipe(const char *path, const char *program);
int krcpUpgradeV3(kregNode *tree, const char *type);
int krcpUpgradeV4(kregNode *tree);
int krcpNewRecipe(kregNode *tree);
int krcpDefaultRecipes(char ***types, char ***descriptions);
int krcpLoadForEdit(const char *path, int bits);

// ---- Recipe editor ----
int kridOvodorRun(const char *path, const char *initPage, int bits);
int kregNodeValueGetTcl(kregNode *tree, Tcl_Interp *interp, const char *name,
                        const char *defaultText, int unit);
int kregNodeValueSet(kregNode *tree, Tcl_Interp *interp, const char *name, const char *text,
                     int unit);

// ---- Start-up and worker scripts ----
int write_batch_script(FILE *script);
int write_worker_script(FILE *script);
void kcnfWritePurgeLines(FILE *script, int publish, int batch, int worker, int contentService);
int kcnfWriteDefaultBatch(FILE *script);
int kcnfWriteDefaultWorker(FILE *script);
int kcnfWriteInteractive(FILE *script);
int kcnfWriteContentService(FILE *script);
int kcnfWriteStartup(FILE *script);
void kcnfWriteCodePage(FILE *script);
void kcnfWriteHXBREnv(FILE *script);
void kcnfSetInteractiveProgram(const char *program);
// The worker-daemon service's port (an allocated text of 10 bytes); sets
// `serviceWord`.
char *kcnfWorkerDaemonPort(void);
