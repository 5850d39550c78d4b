// The configuration directory writer: recipe, adapter record, debug options,
// start-up scripts and the workgroup manager's working directories, from the
// Tcl array main and the variant values. Every file is moved to its backup
// before it is written anew.
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kcnf.h"
#include "kpg.h"
#include "kreg.h"

// Writes one configuration directory from the dialog or command-line values. kcnfConfigWrite
// stores the directory in both path forms and calls writeAll, which settles the derived values in
// kcnf, checks them, and then writes the recipe, the records and the scripts in turn. The script
// functions receive nothing but a stream, so what they need must be in kcnf or currentParts first.
// The first failure stops the run, and files written before it stay. In this table the last row is
// the fallback for labels that match no other.
const kcnfServerVersion kcnfServerVersions[8] = {
    {"11.2", 1120}, {"10.2", 1020}, {"10.1", 1010}, {"10.0", 1000},
    {"9.1", 910},   {"9.0", 900},   {"8.0", 800},   {"7.x", 700},
};

namespace {

struct Parts {
  bool publish, batch, worker, contentService;
};

// An unset element and text that does not start with a number both count as 0, which callers read
// as "not wanted".
int numberOf(const char *element) {
  const char *text = kcnfMainGet(element);
  return text ? std::atoi(text) : 0;
}

std::string textOf(const char *element) {
  const char *text = kcnfMainGet(element);
  return text ? text : "";
}

// The record owns its text fields, so the old one is freed and a heap copy stored. Since text is a
// std::string, its contents are already separate from the field being freed.
void replaceText(char *&field, const std::string &text) {
  std::free(field);
  field = kpgStrdup(text.c_str());
}

int serverVersionCode() {
  const char *label = kcnfMainGet("csVersion");
  if (!label) return 1120;
  // Stops before the "7.x" row, as that label and any unknown one give 700 anyway: "9.1" gives 910
  // and "8.5" gives 700. A missing label was answered above with the newest code.
  for (int row = 0; row < 7; row++)
    if (kpgStrcmp(label, kcnfServerVersions[row].label) == 0) return kcnfServerVersions[row].code;
  return 700;
}

void settleHxbr() {
  kcnf.hxbrInUse = kcnf.hxbrOptionsAdded == 1 && numberOf("hxbrUse") > 0;
  if (!kcnf.hxbrInUse) return;
  std::string home = textOf("hxbrPath"), library = textOf("hxbrDllName");
  replaceText(kcnf.hxbrLibraryName, library);
  char *joined = kpgFileNameCreate(home.c_str(), library.c_str(), nullptr);
  char *fixed = kpgFileNameCorrect(joined);
  std::string dll = fixed ? fixed : "";
  std::free(joined);
  std::free(fixed);
  // Cuts the file name off the full library path: /opt/hx/bin/hx.dll leaves /opt/hx/bin. The
  // search needs forward slashes, so the change to backslashes has to wait until the end.
  size_t slash = dll.rfind('/');
  if (slash != std::string::npos) dll.erase(slash);
  // Drops a closing slash, since the script lines add their own separators, but keeps a home that
  // is just "/".
  if (home.size() >= 2 && home.back() == '/') home.pop_back();
  replaceText(kcnf.hxbrHome, home);
  replaceText(kcnf.hxbrDllDir, dll);
  kpgFileNameToBackslash(kcnf.hxbrHome);
  kpgFileNameToBackslash(kcnf.hxbrDllDir);
}

// The values that the script lines write, each checked before any file is.
int checkScriptValues(const Parts &parts) {
  std::vector<std::pair<const char *, std::string>> values = {
      {"set-up directory", kcnf.setupDirWin ? kcnf.setupDirWin : ""},
      {"installation root", kcnf.installRootWin ? kcnf.installRootWin : ""},
      {"command name", kcnf.commandName ? kcnf.commandName : ""},
  };
  if (parts.worker)
    for (const char *element : {"serverHost", "serverPort", "workerAlias"})
      values.emplace_back(element, textOf(element));
  // An empty name means that no interactive script will be written, so there is nothing to check.
  if (parts.worker && kcnf.interactiveProgram[0])
    values.emplace_back("interactive program", kcnf.interactiveProgram);
  if (kcnf.hxbrInUse) {
    values.emplace_back("HXBR install path", kcnf.hxbrHome ? kcnf.hxbrHome : "");
    values.emplace_back("HXBR dll directory", kcnf.hxbrDllDir ? kcnf.hxbrDllDir : "");
  }
  for (const auto &[what, text] : values)
    if (kcnfCheckScriptValue(what, text.c_str()) != 0) return -1;
  if (parts.contentService) {
    const char *port = kcnf.optionValues[KCNF_OPT_WF_PORT];
    // The port is later turned into a number with atoi, which reports no errors; limiting it to
    // five digits also keeps the value within an int. "8080" passes, while "80a", "123456" and an
    // empty port are refused.
    if (!port || !*port || std::strspn(port, "0123456789") != std::strlen(port) ||
        std::strlen(port) > 5)
      return kpgError(KCNF_ERROR_SCRIPT_VALUE, 1, "The workflow port \"%s\" is not a number\n",
                      port ? port : "");
  }
  if (parts.worker) {
    std::string port = textOf("serverPort");
    for (char c : port)
      if (c < '0' || c > '9')
        return kpgError(KCNF_ERROR_SCRIPT_VALUE, 1, "The server port \"%s\" is not a number\n",
                        port.c_str());
    // The worker lines write both without quotes, the host joined directly to -CS, so a blank
    // would split the value into two arguments.
    for (const char *element : {"serverHost", "workerAlias"})
      if (textOf(element).find_first_of(" \t") != std::string::npos)
        return kpgError(KCNF_ERROR_SCRIPT_VALUE, 1, "The %s \"%s\" must be one word\n", element,
                        textOf(element).c_str());
  }
  return 0;
}

// Finds "<root>/<platform>/obj/<command>" under the platforms of this machine,
// the preferred one first.
int findAdapterProgram() {
  std::vector<const char *> candidates = {"i486_nt"};
  if (kcnfIsPlatform64()) {
    candidates.push_back("x86e_win64");
    const char *init = kpgGetenv("QXLENS_DEFAULT_INIT");
    // The list is searched from its end, so the last entry is preferred. A 64-bit machine tries
    // x86e_win64 first; when the variable contains "32" the swap puts i486_nt last and so first in
    // the search.
    if (init && std::strstr(init, "32")) std::swap(candidates[0], candidates[1]);
  }
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    std::string program = std::string(kcnf.installRoot) + "/" + *it + "/obj/" + kcnf.commandName;
    char *found = kpgFileNameFindProgram(program.c_str());
    if (found) {
      std::free(found);
      // The platform that was found is kept, because the content-service script builds the
      // adapter's path from it.
      std::snprintf(kcnf.adapterPlatform, sizeof kcnf.adapterPlatform, "%s", *it);
      return 0;
    }
  }
  return kpgError(KCNF_ERROR_NO_ADAPTER, 1,
                  "Failed to find the \"%s\" adapter program - please re-install the adapter\n",
                  kcnf.commandName);
}

// An existing recipe wins, then the service recipe of the installation when a content service is
// wanted, and otherwise a new tree is begun. The two values set on a new tree are the ones
// kridOvodRecipe demands, so that the result can be loaded again. Null means that loading failed.
kregNode *startingRecipe(const Parts &parts) {
  if (kcnf.existingRecipePath) return kridOvodRecipe(kcnf.existingRecipePath, kcnf.programName);
  std::string service =
      std::string(kcnf.installRootWin) + "\\recipe\\" + kcnf.programName + "_vcs.rcp";
  kpgFileNameToSlash(service.data());
  if (parts.contentService && kpgFileExists(service.c_str()))
    return kridOvodRecipe(service.c_str(), kcnf.programName);
  kregNode *tree = kregOpen(nullptr, nullptr);
  kregNodeSetCreateValue(tree, "file", (std::string(kcnf.programName) + "-rcp").c_str());
  kregNodeSetCreateValue(tree, "ver", "5");
  return tree;
}

void removeValue(kregNode *node, const char *name) {
  const char *text = nullptr;
  if (kregValue *value = kregNodeGetValue(node, name, &text)) kregValueDelete(value);
}

void setAdapterValues(kregNode *tree) {
  kregNode *adapter = kregNodeGetCreateChildFromName(tree, "adapter", 1);
  int code = kcnf.serverVersionCode;
  kregNodeSetCreateValue(adapter, "serverVersion", std::to_string(code).c_str());
  // A starting recipe may bring an older outputQxLens value, so from 1120 on it is removed rather
  // than left alone. Below that the code itself is written, except that 1020 becomes "1200"; 910
  // stays "910".
  if (code >= 1120)
    removeValue(adapter, "outputQxLens");
  else
    kregNodeSetCreateValue(adapter, "outputQxLens",
                           code == 1020 ? "1200" : std::to_string(code).c_str());
  if (code < 900) kregNodeSetCreateValue(adapter, "encodeFileNames", "0");
  if (!kcnf.hxbrInUse) return;
  std::string digit = std::to_string(kcnf.cadHandleSupported);
  kregNodeSetCreateValue(adapter, "hailmoorMethod", "3");
  kregNodeSetCreateValue(adapter, "HXBRDllName", kcnf.hxbrLibraryName);
  kregNodeSetCreateValue(adapter, "HXBRCadHandleSupported", digit.c_str());
  const char *text = nullptr;
  // A choice already present in the starting recipe is kept; the digit is just the default for a
  // recipe without one.
  if (!kregNodeGetValue(adapter, "HXBRCadHandleOption", &text))
    kregNodeSetCreateValue(adapter, "HXBRCadHandleOption", digit.c_str());
}

int writeRecipe(const char *dir, const Parts &parts) {
  // The recipe is loaded before the target is backed up, because the two may be the same file and
  // the backup would move it away.
  kregNode *tree = startingRecipe(parts);
  if (!tree) return -1;
  char *target = kpgFileNameCreate(dir, kcnf.programName, "rcp");
  kpgFileNameBackup(target, nullptr);
  setAdapterValues(tree);
  // The hook runs after the standard values are in, so it can see and change them. Later steps are
  // skipped once the result is -1, but the tree and the path are released in every case.
  int result = kcnf.recipeHook && kcnf.recipeHook(tree) < 0 ? -1 : 0;
  if (result == 0 && kpgFileNameCreatePath(target, 0) < 0) result = -1;
  if (result == 0) result = kregExport(tree, target) == 0 ? 0 : -1;
  kregClose(tree);
  std::free(target);
  return result;
}

// Opens a file of the configuration after moving an earlier one to its backup.
FILE *openFile(const char *dir, const char *name, const char *extension, int code) {
  char *path = kpgFileNameCreate(dir, name, extension);
  kpgFileNameBackup(path, nullptr);
  // The result is not tested here: if the directory could not be made, opening the file fails and
  // gives the message. The caller closes the returned stream.
  kpgFileNameCreatePath(path, 0);
  FILE *file = kpgFopen(path, "w");
  if (!file) kpgError(code, 1, "Failed to open file \"%s\" for writing!\n", path);
  std::free(path);
  return file;
}

typedef int (*ScriptText)(FILE *file);

int writeFile(const char *dir, const std::string &name, const char *extension, int code,
              ScriptText text) {
  FILE *file = openFile(dir, name.c_str(), extension, code);
  if (!file) return -1;
  int result = text(file);
  // The error flag must be read before fclose, after which the stream is gone. Closing writes out
  // buffered text, so a full disk may show up there for the first time; both results therefore
  // count.
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed)
    return kpgError(code, 1, "Failed to write \"%s\"\n", name.c_str());
  return result < 0 ? -1 : 0;
}

std::string escaped(const char *text) {
  char out[KPG_PATH_SIZE];
  // The buffer has a fixed size, and text that cannot be escaped gives an empty attribute instead
  // of a partial one.
  return kpgFileNameEscapeXml(text ? text : "", out) == 0 ? out : "";
}

int adapterRecord(FILE *file) {
  std::fprintf(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  std::fprintf(file, "<qxi program=\"%s_config\" title=\"%s\" qxlenshome=\"%s\"/>\n",
               escaped(kcnf.programName).c_str(), escaped(kcnf.adapterTitle).c_str(),
               escaped(kcnf.installRoot).c_str());
  return 0;
}

int debugOptions(FILE *file) {
  std::fprintf(file, "%s %s %s\n", "-vm 1 -vmkvcon f -vmkvf f", "-vmhelper 7f", "-vmmonitor 7f");
  return 0;
}

// ScriptText functions take a stream alone, so purgeScript finds the chosen parts here.
// writeScripts must fill it before the loop starts.
Parts currentParts;

int publishScript(FILE *file) {
  if (!kcnf.publishScriptWriter) kpgFatal("Publish write callback has not be set\n");
  return kcnf.publishScriptWriter(file);
}
int batchScript(FILE *file) {
  return kcnf.batchScriptWriter ? kcnf.batchScriptWriter(file) : kcnfWriteDefaultBatch(file);
}
int workerScript(FILE *file) {
  return kcnf.workerScriptWriter ? kcnf.workerScriptWriter(file) : kcnfWriteDefaultWorker(file);
}
int purgeScript(FILE *file) {
  const Parts &p = currentParts;
  kcnfWritePurgeLines(file, p.publish, p.batch, p.worker, p.contentService);
  // The hook writes to the same stream and so adds its lines after the standard ones.
  return kcnf.purgeScriptHook ? kcnf.purgeScriptHook(file) : 0;
}

int writeScripts(const char *dir, const Parts &parts) {
  currentParts = parts;
  std::string prefix = kcnf.adapterPrefix;
  struct Script {
    bool wanted;
    const char *word;
    const char *extension;
    int code;
    ScriptText text;
  } scripts[] = {
      {parts.publish, "publish", "bat", KCNF_ERROR_OPEN_PUBLISH, publishScript},
      {parts.batch, "batch", "bat", KCNF_ERROR_OPEN_BATCH, batchScript},
      {parts.worker, "worker", "bat", KCNF_ERROR_OPEN_WORKER, workerScript},
      {parts.worker && kcnf.interactiveProgram[0], "runInteractive", "bat", KCNF_ERROR_OPEN_BATCH,
       kcnfWriteInteractive},
      {parts.contentService, "vcs", "bat", KCNF_ERROR_OPEN_VCS, kcnfWriteContentService},
      {true, nullptr, "bat", KCNF_ERROR_OPEN_PURGE, purgeScript},
      {(parts.worker || parts.contentService) && prefix == "tarv", "startup", "bat",
       KCNF_ERROR_OPEN_STARTUP, kcnfWriteStartup},
  };
  for (const Script &script : scripts) {
    if (!script.wanted) continue;
    // With the prefix quenby the batch script is named quenbybatch and the interactive one
    // quenbyrunInteractive. The row without a word is the purge script, which takes no prefix and
    // is written for every configuration.
    std::string name = script.word ? prefix + script.word : "purge";
    if (writeFile(dir, name, script.extension, script.code, script.text) != 0) return -1;
  }
  return 0;
}

void makeHxbrDirectories(const char *dir) {
  if (!kcnf.hxbrInUse) return;
  std::string base = dir;
  if (base.empty() || base.back() != '/') base += '/';
  // These are the directories that kcnfWriteHXBREnv names in the scripts, so the two lists must
  // agree. Failing to create one gives a warning and does not fail the configuration.
  for (const char *name : {"run/", ".ws/", ".wf/"}) {
    std::string path = base + name;
    if (kpgFileExists(path.c_str())) continue;
    if (kpgFileNameCreatePath(path.c_str(), 0) < 0)
      kpgWarning(1, "Failed to create HXBR directory \"%s\"\n", path.c_str());
  }
}

int writeAll(const char *dir) {
  Parts parts{kcnf.publishEnabled && numberOf("publish") != 0, numberOf("batch") != 0,
              kcnf.workerEnabled && numberOf("worker") != 0,
              kcnf.optionGiven[KCNF_OPT_WF_PORT] != 0};
  // The version code and HXBR fields come first, since the checks, the recipe and the scripts all
  // read them.
  kcnf.serverVersionCode = serverVersionCode();
  settleHxbr();
  if (kcnf.commandNameHook && kcnf.commandNameHook() < 0) return -1;
  // The program name is the fallback when neither a hook nor an earlier step has set a command
  // name; the search for the adapter needs one.
  if (!kcnf.commandName) kcnf.commandName = kpgStrdup(kcnf.programName);
  // Both tests stand before the first file operation, so a refused value or a missing adapter
  // leaves the existing configuration untouched.
  if (checkScriptValues(parts) != 0 || findAdapterProgram() != 0) return -1;
  if (writeRecipe(dir, parts) != 0) return -1;
  if (writeFile(dir, "adapter", "qxi", KCNF_ERROR_OPEN_RECORD, adapterRecord) != 0) return -1;
  if (writeFile(dir, "debug_options", "txt", KCNF_ERROR_OPEN_RECORD, debugOptions) != 0) return -1;
  if (writeScripts(dir, parts) != 0) return -1;
  makeHxbrDirectories(dir);
  return 0;
}

} // namespace

int kcnfCheckScriptValue(const char *what, const char *text) {
  // These characters would end a quoted text, expand a variable, join or redirect commands, or
  // start a new line in a command script. Blanks are allowed, as most values are written in
  // quotes. Null and empty text pass.
  if (!text || !std::strpbrk(text, "\"%&|<>^\r\n")) return 0;
  return kpgError(KCNF_ERROR_SCRIPT_VALUE, 1,
                  "The %s \"%s\" cannot be written into a script: it holds a quote, %%, &, |, <, "
                  ">, ^ or a line break\n",
                  what, text);
}

int kcnfIsPlatform64(void) {
  struct utsname system;
  // When the system cannot be asked, the answer is 0 and the search for the adapter is limited to
  // i486_nt.
  if (uname(&system) != 0) return 0;
  for (const char *machine : {"x86_64", "amd64", "aarch64"})
    if (std::strcmp(system.machine, machine) == 0) return 1;
  return 0;
}

int kcnfConfigWrite(const char *dir) {
  // configDir keeps the directory as given and is dropped after the write, whether or not it
  // succeeded. setupDirWin holds the backslash form for the script lines and remains set
  // afterwards.
  replaceText(kcnf.configDir, dir);
  replaceText(kcnf.setupDirWin, dir);
  kpgFileNameToBackslash(kcnf.setupDirWin);
  int result = writeAll(dir);
  std::free(kcnf.configDir);
  kcnf.configDir = nullptr;
  return result;
}
