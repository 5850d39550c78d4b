// The configuration program's command line: the option table parsed through
// the kit's parser, the logging options acted on at once, the configuration
// options kept for the flow, and the help page.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kcnf.h"
#include "kpg.h"
#include "kreg.h"
#include "kvcon.h"

namespace {

// The rows in the order the parser tries them. The kit's parser takes the
// first row whose whole name begins the word; trying longer names first lets
// the added "hxbrUse" win over the help row "h" (and "vc1" over "vc", which
// the table order already gives).
std::vector<kpgOption> parseOrder() {
  // A sorted copy is built so that kcnf.options keeps its own order, which the help page and the
  // row constants rely on.
  std::vector<kpgOption> rows;
  for (int i = 0; i < KCNF_OPTION_ROWS && kcnf.options[i].type != KPG_OPTION_END; i++)
    rows.push_back(kcnf.options[i]);
  // The sort must be stable: names of equal length keep their table order, while a three-letter
  // name always moves ahead of a two-letter one.
  std::stable_sort(rows.begin(), rows.end(), [](const kpgOption &a, const kpgOption &b) {
    return std::strlen(a.name) > std::strlen(b.name);
  });
  // The loop above stops before the end row, so an empty row is added to close the list again.
  rows.push_back(kpgOption{});
  return rows;
}

// Text joined to the option sets the level outright; without it the level rises by one. From level
// 2, "5" gives 5 and no text gives 3, while text that does not start with a number gives 0.
int levelFrom(const char *joined, int current) {
  return joined && *joined ? std::atoi(joined) : current + 1;
}

// Null counts as 0, and reading stops at the first character that is no hex digit: "1f" gives 31.
uint32_t hexFrom(const char *text) {
  return static_cast<uint32_t>(std::strtoul(text ? text : "0", nullptr, 16));
}

// Keeps a private copy that kcnf owns, so a repeated option replaces its earlier text. Missing
// text is stored as "", which leaves null to mean that the option was not given.
void keepOption(int id, const char *text) {
  if (id < 0 || id >= KCNF_OPTION_ROWS) return;
  kcnf.optionGiven[id] = 1;
  std::free(kcnf.optionValues[id]);
  kcnf.optionValues[id] = kpgStrdup(text ? text : "");
}

// Runs once per parsed option, in command-line order, so a logging option already affects what
// later words print.
void actOn(int id, char *first, char *second) {
  switch (id) {
    case -1:
      kpgPrint("Option -h gives further help\n");
      std::exit(1);
    // No break is needed here or in the next case, because kcnfHelp ends the process.
    case KCNF_OPT_IDENTIFY:
      kvconIdentify();
      kcnfHelp();
    case KCNF_OPT_HELP:
      kcnfHelp();
    // Id 4 selects console mode 1 and id 5 mode 2.
    case 4:
    case 5:
      kpgMessageSetConsole(id - 3);
      return;
    case 6:
      kpgMessageSetConsole(0);
      return;
    case 7:
      kpgWarning(1, "No debugging information, -vd option will have no effect\n");
      return;
    case 8:
      kpgMessage.errorLevel = levelFrom(first, kpgMessage.errorLevel);
      return;
    case 16:
      kpgMessage.warningLevel = levelFrom(first, kpgMessage.warningLevel);
      return;
    case 9:
      kvconOpenLog(first, 1);
      return;
    case 10:
      kvconOpenLog(first, 0);
      return;
    case 12:
      kvconOpenLog(first, 2);
      return;
    case 11: {
      // Without a module name the flags go to module 1, the one the recipe editor's traces test.
      int module = first && *first ? kpgModuleRegister(first) : 1;
      kpgMonitorSetFlags(module, hexFrom(second) | KPG_MONITOR_SET);
      return;
    }
    case 13:
      kpgMessage.printFlags = hexFrom(first);
      return;
    // Id 14 gives time stamp mode 1 and id 15 mode 2.
    case 14:
    case 15:
      kpgMessage.timeStampMode = id - 13;
      return;
    default:
      keepOption(id, first);
  }
}

// One file word names an existing configuration: its directory, or the
// directory of a file in it.
void takeFileWords(int count, char **files) {
  if (count == 0) return;
  if (count > 1)
    kpgFatal("Files connot be given on the command-line\nOption -h gives further help\n");
  std::string word = files[0];
  // A word that is no directory is cut after its last slash of either kind: "setup/a.rcp" becomes
  // "setup/", and a bare "a.rcp" becomes ".".
  if (!kpgFileIsDirectory(word.c_str())) {
    size_t slash = word.find_last_of("/\\");
    word = slash == std::string::npos ? "." : word.substr(0, slash + 1);
  }
  keepOption(KCNF_OPT_EXISTING_SETUP, word.c_str());
}

} // namespace

// The order matters: configName must be filled before any option can print the help page, and the
// alias option must be settled before parseOrder copies the table.
int kcnfParseCommandLine(int argc, char **argv) {
  std::snprintf(kcnf.configName, sizeof kcnf.configName, "%s_config",
                kcnf.programName ? kcnf.programName : "");
  kpgProgramSetName(kcnf.configName);
  if (kcnfAliasAllowed() == 0) kcnfDisableAlias();
  kpgLibraryRegister();
  kregLibraryRegister();

  std::vector<kpgOption> rows = parseOrder();
  int fileCount = 0;
  char **files = nullptr;
  char *first = nullptr, *second = nullptr;
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  for (int id; (id = kpgOptionsParse(argc, argv, nullptr, rows.data(), &fileCount, &files, &first,
                                     &second)) != 0;)
    actOn(id, first, second);
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  // File words are handled after the last option, so a directory given this way replaces one given
  // through the existing set-up option.
  takeFileWords(fileCount, files);
  kpgArgvFree(fileCount, files);
  return 0;
}

int kcnfMain(int argc, char **argv) {
  if (kpgIsUTF8()) kpgGetCommandW(&argc, argv);
  kcnfParseCommandLine(argc, argv);
  kcnf.installRoot = kpgDirectoryGetRoot();
  // The backslash form needs its own copy because the conversion changes the text in place.
  kcnf.installRootWin = kpgStrdup(kcnf.installRoot);
  if (kcnf.installRootWin) kpgFileNameToBackslash(kcnf.installRootWin);
  kcnf.platformDir = "x86e_win64";
  return kcnfConfigFlow();
}

void kcnfHelp(void) {
  // With the console switched off by an earlier option the page would not be seen, so it is turned
  // on first.
  if (kpgMessage.console == 0) kpgMessageSetConsole(1);
  kvconPrintBanner();
  kpgPrint("Create %s configuration\n", kcnf.programName ? kcnf.programName : "");
  kpgPrint("\n");
  kpgPrint("Command Line : %s [options]\n\n", kcnf.configName);
  kpgPrint("where options can be :-\n");
  kpgPrint("  -?, -h     : For this help screen.\n");
  kpgPrint("  -nogui     : Don't start a gui - work entirely from preconfigured values.\n");
  // Starts behind the preset rows, so just the flags added by the variant are listed here.
  for (int i = KCNF_PRESET_ROWS; i < KCNF_OPTION_ROWS && kcnf.options[i].type; i++)
    if (kcnf.options[i].type == KPG_OPTION_FLAG)
      kpgPrint("  -%s%s\n", kcnf.options[i].name, kcnf.optionHelp[i] ? kcnf.optionHelp[i] : "");
  kpgPrint("\nThe following Configuration options are recognised:-\n");
  // Starts at row 17, so it covers the preset configuration options as well as added ones that
  // take a value.
  for (int i = KCNF_OPT_EXISTING_SETUP; i < KCNF_OPTION_ROWS && kcnf.options[i].type; i++)
    if (kcnf.options[i].type == KPG_OPTION_STRING)
      kpgPrint("  -%s <value>\n", kcnf.options[i].name);
  if (kpgMessage.log) std::fflush(kpgMessage.log);
  std::exit(-1);
}
