// The process-wide record of the configuration program, its option table and
// the variant values both programs share.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kcnf.h"
#include "kpg.h"
#include "krcp.h"

// Holds the one kcnf record that the option handling, the Tcl code, the writer and the script
// texts share. kcnfStateReset gives it a clean start with the preset option table, kcnfUseVariant
// then fills in the adapter's values and script writers, and further calls add or disable options.
// The order matters: a reset after the variant call wipes its values and brings disabled options
// back. Text fields that are freed here must hold heap copies, while the variant's names are plain
// pointers that are not freed.
kcnfState kcnf;

namespace {

// From the second row on, a row's id equals its index, which lets disableRow take an option id as
// a row number. The first row shares id 2 with "h". New rows must keep this match.
const kpgOption kPresetRows[KCNF_PRESET_ROWS] = {
    {"?", KPG_OPTION_FLAG, 2},
    {"I", KPG_OPTION_FLAG, 1},
    {"h", KPG_OPTION_FLAG, 2},
    {"nogui", KPG_OPTION_FLAG, 3},
    {"vc1", KPG_OPTION_FLAG, 4},
    {"vc2", KPG_OPTION_FLAG, 5},
    {"vc", KPG_OPTION_FLAG, 6},
    {"vd", KPG_OPTION_ANY_NEXT, 7},
    {"ve", KPG_OPTION_JOINED_OPT, 8},
    {"vL", KPG_OPTION_STRING, 9},
    {"vl", KPG_OPTION_STRING, 10},
    {"vm", KPG_OPTION_ANY_NEXT, 11},
    {"vn", KPG_OPTION_STRING, 12},
    {"vp", KPG_OPTION_STRING, 13},
    {"vT", KPG_OPTION_FLAG, 14},
    {"vt", KPG_OPTION_FLAG, 15},
    {"vw", KPG_OPTION_JOINED_OPT, 16},
    {"existingSetup", KPG_OPTION_STRING, 17},
    {"setupDirectory", KPG_OPTION_STRING, 18},
    {"publish", KPG_OPTION_STRING, 19},
    {"batch", KPG_OPTION_STRING, 20},
    {"worker", KPG_OPTION_STRING, 21},
    {"serverHost", KPG_OPTION_STRING, 22},
    {"serverPort", KPG_OPTION_STRING, 23},
    {"csVersion", KPG_OPTION_STRING, 24},
    {"alias", KPG_OPTION_STRING, 25},
    {"wfPort", KPG_OPTION_NEXT, 26},
};

// Adapters of the product family whose workers take no alias option.
const char *const kSiblingAdapters[14] = {"vdlr", "ugx",  "proe", "swx",  "inv",  "jtad", "step",
                                          "iges", "dwgx", "acis", "parx", "ifcx", "catv", "tarv"};

void freeText(char *&text) {
  std::free(text);
  text = nullptr;
}

// Renames row `row` to "?" so that the first row answers it and its own name
// is refused as unknown.
void disableRow(int row) {
  // The stored value goes first, while the row still carries its old id. The range test guards the
  // value array against an id outside it.
  int id = kcnf.options[row].id;
  if (id >= 0 && id < KCNF_OPTION_ROWS) freeText(kcnf.optionValues[id]);
  std::memset(kcnf.options[row].name, 0, sizeof kcnf.options[row].name);
  kcnf.options[row].name[0] = '?';
  kcnf.options[row].type = KPG_OPTION_FLAG;
  kcnf.options[row].id = KCNF_OPT_HELP;
}

// Takes ownership of defaultText, which must be heap text or null, but copies help. The new id is
// the preset count plus the number of rows added so far, so id and row index stay equal here too.
int appendRow(int kind, const char *name, char *defaultText, const char *help) {
  if (kcnf.addedOptionCount >= KCNF_MAX_ADDED) kpgFatal("Too many options added\n");
  int id = KCNF_PRESET_ROWS + kcnf.addedOptionCount++;
  kpgOption &row = kcnf.options[id];
  std::snprintf(row.name, sizeof row.name, "%s", name);
  row.type = kind;
  row.id = id;
  freeText(kcnf.optionValues[id]);
  kcnf.optionValues[id] = defaultText;
  freeText(kcnf.optionHelp[id]);
  kcnf.optionHelp[id] = help ? kpgStrdup(help) : nullptr;
  return id;
}

} // namespace

void kcnfStateReset(void) {
  // The interpreter and its result buffer outlive a reset: Tcl and Tk are started once, and the
  // started flags must agree with the interpreter that is kept. These five values are saved here
  // and put back after the record is cleared.
  Tcl_Interp *interp = kcnf.interp;
  char *buffer = kcnf.resultBuffer;
  int size = kcnf.resultSize, started = kcnf.tclStarted, tk = kcnf.tkStarted;
  for (int i = 0; i < KCNF_OPTION_ROWS; i++) {
    freeText(kcnf.optionValues[i]);
    freeText(kcnf.optionHelp[i]);
  }
  for (char **text : {&kcnf.commandName, &kcnf.installRoot, &kcnf.installRootWin, &kcnf.configDir,
                      &kcnf.setupDirWin, &kcnf.existingRecipePath, &kcnf.hxbrHome,
                      &kcnf.hxbrLibraryName, &kcnf.hxbrDllDir})
    freeText(*text);
  if (kcnf.editRecipe) krcpFileClose(kcnf.editRecipe);
  // Everything owned has to be freed before this assignment, as it overwrites the pointers with
  // null.
  kcnf = kcnfState{};
  kcnf.interp = interp;
  kcnf.resultBuffer = buffer;
  kcnf.resultSize = size;
  kcnf.tclStarted = started;
  kcnf.tkStarted = tk;
  std::memcpy(kcnf.options, kPresetRows, sizeof kPresetRows);
}

void kcnfUseVariant(const char *program, int summaryLines) {
  kcnf.adapterPrefix = "quenby";
  // The pointer is kept, not a copy, so the text must stay valid as long as the record uses it.
  kcnf.programName = program;
  kcnf.adapterTitle = "QUENBY Object Adapter";
  kcnf.workerType = "CATIAV5";
  kcnf.summaryLines = summaryLines;
  kcnfDisablePublish();
  // Read before the kit's first use of the environment, which settles its text mode.
  kpgEnableUTF8(std::getenv("RK_DISABLE_RODOZORA_UTF8_SUPPORT") ? 0 : 1);
  kcnf.commandNameHook = adapter_cmd_name;
  kcnf.batchScriptWriter = write_batch_script;
  kcnf.workerScriptWriter = write_worker_script;
}

int adapter_cmd_name(void) {
  char name[64];
  // The 64 bytes hold a program name of up to 59 characters, then ".cmd" and the terminator; a
  // longer name is cut at the end.
  std::snprintf(name, sizeof name, "%s.cmd", kcnf.programName ? kcnf.programName : "");
  std::free(kcnf.commandName);
  kcnf.commandName = kpgStrdup(name);
  return 0;
}

int kcnfAddOption(int kind, const char *name, const char *defaultText, const char *help) {
  // Returns the id of the new option, which is also its index in the value and help arrays.
  return appendRow(kind, name, defaultText ? kpgStrdup(defaultText) : nullptr, help);
}

void kcnfAddHXBROptions(const char *libraryName, int cadHandleDigit) {
  const char *home = kpgGetenv("ZMB_XBR_HOME");
  char *path = home ? kpgFileNameCorrect(home) : kpgStrdup("");
  // settleHxbr in the writer requires this flag to be 1 before it looks at hxbrUse at all. The
  // option itself starts as "0", so HXBR stays off until it is asked for.
  kcnf.hxbrOptionsAdded = 1;
  appendRow(KPG_OPTION_STRING, "hxbrUse", kpgStrdup("0"), nullptr);
  appendRow(KPG_OPTION_STRING, "hxbrPath", path, nullptr);
  appendRow(KPG_OPTION_STRING, "hxbrDllName", kpgStrdup(libraryName ? libraryName : ""), nullptr);
  kcnf.cadHandleSupported = cadHandleDigit;
}

void kcnfDisablePublish(void) {
  disableRow(KCNF_OPT_PUBLISH);
  kcnf.publishEnabled = 0;
}

void kcnfDisableWorker(void) {
  disableRow(KCNF_OPT_WORKER);
  disableRow(KCNF_OPT_SERVER_HOST);
  disableRow(KCNF_OPT_SERVER_PORT);
  kcnf.workerEnabled = 0;
  // The alias has no use without a worker. For a sibling adapter the row is left as it is.
  if (kcnfAliasAllowed() == 1) disableRow(KCNF_OPT_ALIAS);
}

void kcnfDisableAlias(void) { disableRow(KCNF_OPT_ALIAS); }

// The comparison is exact and in lower case. A null id is no sibling, so kcnfAliasAllowed answers
// 1 while no adapter prefix is set.
int kcnfIsSiblingAdapter(const char *id) {
  if (!id) return 0;
  for (const char *sibling : kSiblingAdapters)
    if (std::strcmp(sibling, id) == 0) return 1;
  return 0;
}

int kcnfAliasAllowed(void) { return (kcnfIsSiblingAdapter(kcnf.adapterPrefix) & 0xFF) ? 0 : 1; }

bool kcnfHasNonAscii(const char *text) {
  // The bytes are read as unsigned because plain char may be signed, which would make 0xC3, the
  // first UTF-8 byte of an accented letter, negative and hide it. Null text counts as ASCII.
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); c && *c; ++c)
    if (*c >= 0x80) return true;
  return false;
}
