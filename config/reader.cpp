// Reads a configuration written by this program back into the dialog's main
// array, and checks that a directory may be written and that a workgroup
// manager installation is usable. The adapter record and the worker script
// come from disk: a value that is too long, missing or not a number is
// refused with a message and never copied past its buffer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kcnf.h"
#include "kpg.h"
#include "kreg.h"

namespace {

// A line end is left out but a "\r" before it is kept, and without one the rest of the text is
// taken. `start` may equal the text's length, giving an empty line, but must not exceed it, since
// substr would throw.
std::string lineAt(const std::string &text, size_t start) {
  size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The value of `name="..."` inside the element head; false when it is missing,
// unclosed or does not fit `size` bytes.
bool attribute(const std::string &head, const char *name, char *out, size_t size) {
  std::string key = std::string(name) + "=\"";
  size_t start = head.find(key);
  if (start == std::string::npos) return false;
  start += key.size();
  size_t end = head.find('"', start);
  // `>=` keeps one byte for the terminator: an 8 byte buffer takes a value of at most 7
  // characters. Nothing is written to `out` on a refusal.
  if (end == std::string::npos || end - start >= size) return false;
  std::memcpy(out, head.data() + start, end - start);
  out[end - start] = '\0';
  return true;
}

// The word from `start` up to the next blank; false when no blank ends it on
// the same line, or it does not fit.
bool wordAt(const std::string &text, size_t start, char *out, size_t size, size_t *end) {
  size_t blank = text.find(' ', start);
  if (blank == std::string::npos || blank == start) return false;
  std::string word = text.substr(start, blank - start);
  // The search for a blank can run on into a following line, so a word holding a line end or tab
  // is refused rather than cut.
  if (word.find_first_of("\r\n\t") != std::string::npos || word.size() >= size) return false;
  std::memcpy(out, word.c_str(), word.size() + 1);
  if (end) *end = blank;
  return true;
}

bool allDigits(const char *text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// The host joined to " -CS" (or after blanks), then the port after blanks.
void parseServer(const std::string &text, kcnfWorkerLine *line) {
  // In "x -CSsrv 7005 y" the option is found at 1, the host "srv" starts at 5 and ends at the
  // blank at 8, and the port "7005" starts at 9. A script without the option leaves both fields
  // empty and is not refused.
  size_t at = text.find(" -CS");
  if (at == std::string::npos) return;
  size_t host = text.find_first_not_of(' ', at + 4);
  size_t end = 0;
  if (host == std::string::npos || !wordAt(text, host, line->host, sizeof line->host, &end)) {
    line->host[0] = '\0';
    line->refused = 1;
    return;
  }
  size_t port = text.find_first_not_of(' ', end);
  // The port is optional: a host followed only by blanks up to the line end is accepted with an
  // empty port.
  if (port == std::string::npos || text[port] == '\n' || text[port] == '\r') return;
  if (!wordAt(text, port, line->port, sizeof line->port, nullptr) || !allDigits(line->port)) {
    // wordAt may already have copied a word such as "80a" before allDigits turned it down, so it
    // is cleared here; otherwise readWorkerScript would store it as the port.
    line->port[0] = '\0';
    line->refused = 1;
  }
}

void parseHxbr(const std::string &text, kcnfWorkerLine *line) {
  const std::string key = "ZMB_XBR_HOME=";
  size_t at = text.find(key);
  if (at == std::string::npos) return;
  size_t end = text.find('\n', at);
  if (end == std::string::npos) return;
  std::string value = text.substr(at + key.size(), end - at - key.size());
  // A script with "\r\n" line ends leaves the "\r" at the end of the value, where it would become
  // part of the path.
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value.size() >= sizeof line->hxbrPath) {
    line->refused = 1;
    return;
  }
  // The conversion works in place on the local string, which is why the length was checked first
  // and the copy comes after.
  kpgFileNameToSlash(value.data());
  std::memcpy(line->hxbrPath, value.c_str(), value.size() + 1);
}

std::string withSlash(const char *dir) {
  std::string out = dir ? dir : "";
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

bool existsIn(const std::string &dir, const std::string &name, const char *extension) {
  // The joined path is allocated for this call and must be freed here; only the answer leaves the
  // function.
  char *path = kpgFileNameCreate(dir.c_str(), name.c_str(), extension);
  bool found = kpgFileExists(path);
  std::free(path);
  return found;
}

// Reads the worker script into main(); 1 when it could not be read or held a
// refused value.
int readWorkerScript(const std::string &dir) {
  std::string name = std::string(kcnf.adapterPrefix) + "worker";
  if (!existsIn(dir, name, "bat")) {
    // A missing script is a normal configuration without a worker, not an error, so the result
    // stays 0.
    kcnfMainSet("worker", "0");
    return 0;
  }
  kcnfMainSet("worker", "1");
  char *path = kpgFileNameCreate(dir.c_str(), name.c_str(), "bat");
  char *text = kpgFileReadText(path, KPG_READ_EMPTY_NULL | KPG_READ_TEXT);
  int result = 0;
  if (!text) {
    kpgError(KCNF_ERROR_LOAD_SCRIPT, 2, "Failed to load \"%s\"\n", path);
    result = 1;
  } else {
    kcnfWorkerLine line{};
    kcnfParseWorkerScript(text, kcnf.hxbrOptionsAdded, &line);
    // Only fields that were found replace values in the main array; empty ones leave what is
    // there. A refused word does not hold back the good ones: they are stored first, then the
    // message is given and the result becomes 1.
    if (line.host[0]) kcnfMainSet("serverHost", line.host);
    if (line.port[0]) kcnfMainSet("serverPort", line.port);
    if (line.alias[0]) kcnfMainSet("workerAlias", line.alias);
    if (kcnf.hxbrOptionsAdded && line.hxbrPath[0]) kcnfMainSet("hxbrPath", line.hxbrPath);
    if (line.refused) {
      kpgError(KCNF_ERROR_LOAD_SCRIPT, 2,
               "Malformed worker line in \"%s\": a server word is missing, too long or the port is "
               "not a number\n",
               path);
      result = 1;
    }
  }
  std::free(text);
  std::free(path);
  return result;
}

// The release row of a recipe's serverVersion: the smallest code not below it.
int versionRow(kregNode *adapter) {
  const char *text = nullptr;
  if (!adapter || !kregNodeGetValue(adapter, "serverVersion", &text) || !text) return 0;
  int version = std::atoi(text);
  if (version > 1020) return 0;
  // Row 0 is the answer for a missing version or one above 1020. The first hit of this downward
  // search is the smallest fitting code only while the codes in rows 1 to 7 fall as the row number
  // rises; keep that order when adding a release.
  for (int row = 7; row >= 1; row--)
    if (kcnfServerVersions[row].code >= version) return row;
  return 0;
}

void readHxbrValues(kregNode *adapter) {
  const char *method = nullptr, *dll = nullptr;
  if (adapter && kregNodeGetValue(adapter, "hailmoorMethod", &method) && method &&
      method[0] == '3') {
    kcnfMainSet("hxbrUse", "1");
    if (kregNodeGetValue(adapter, "HXBRDllName", &dll) && dll) {
      // The conversion writes into its argument, so it gets a copy and the text held by the recipe
      // node stays as it was.
      std::string name = dll;
      kpgFileNameToSlash(name.data());
      kcnfMainSet("hxbrDllName", name.c_str());
    }
  } else {
    kcnfMainSet("hxbrUse", "0");
  }
}

} // namespace

void kcnfParseWorkerScript(const char *text, int withHxbr, kcnfWorkerLine *line) {
  *line = kcnfWorkerLine{};
  std::string script = text ? text : "";
  parseServer(script, line);
  // The alias starts one character after the four of " -DA": in "w -DA bob x" the option is at 1
  // and "bob" at 6. The length test lets a script that ends right after the option pass without an
  // alias instead of being refused.
  size_t alias = script.find(" -DA");
  if (alias != std::string::npos && alias + 5 <= script.size() &&
      !wordAt(script, alias + 5, line->alias, sizeof line->alias, nullptr))
    line->refused = 1;
  if (withHxbr) parseHxbr(script, line);
}

// Returns 1 for a usable record, 0 for no text and -1 for a malformed one. The first line must
// begin with "<?xml" and the second with "<qxi". `program` may already be filled when `title`
// fails, so use the buffers only after a 1.
int kcnfParseAdapterQxi(const char *text, char *program, char *title) {
  if (!text || !*text) return 0;
  std::string record = text;
  size_t second = record.find('\n');
  std::string head = second == std::string::npos ? "" : lineAt(record, second + 1);
  head = head.substr(0, head.find('>'));
  if (record.rfind("<?xml", 0) != 0 || head.rfind("<qxi", 0) != 0 ||
      !attribute(head, "program", program, KCNF_QXI_PROGRAM_SIZE) ||
      !attribute(head, "title", title, KCNF_QXI_TITLE_SIZE)) {
    kpgWarning(1, "Malformed adapter.qxi file\n");
    return -1;
  }
  return 1;
}

int kcnfReadAdapterQxi(const char *dir, char *program, char *title) {
  char *path = kpgFileNameCreate(dir, "adapter", "qxi");
  char *text = kpgFileReadText(path, KPG_READ_EMPTY_NULL | KPG_READ_TEXT);
  int result = kcnfParseAdapterQxi(text, program, title);
  std::free(text);
  std::free(path);
  return result;
}

int kcnfCheckDirectory(const char *dir) {
  if (kpgFileExists(dir) && !kpgFileIsDirectory(dir))
    return kpgError(KCNF_ERROR_NOT_DIR, 2, "\"%s\" exists and is not a directory\n", dir);
  char program[KCNF_QXI_PROGRAM_SIZE], title[KCNF_QXI_TITLE_SIZE];
  // A malformed record does not block the directory here, unlike in kcnfConfigRead, which stops on
  // it. Only a well-formed record naming another program does.
  if (kcnfReadAdapterQxi(dir, program, title) != 1) return 0;
  if (std::strcmp(program, kcnf.configName) == 0) return 0;
  return kpgError(KCNF_ERROR_FOREIGN_DIR, 2,
                  "Directory \"%s\" contains a configuration for the %s\n", dir, title);
}

int kcnfCheckHXBR(const char *path, const char *name) {
  if (!path || !*path)
    return kpgError(KCNF_ERROR_HXBR_PATH, 2, "The HXBR install path must be given\n");
  if (!kpgFileIsDirectory(path))
    return kpgError(KCNF_ERROR_HXBR_PATH, 2,
                    "The HXBR install path \"%s\" does not exist or is not a directory\n", path);
  if (!name || !*name)
    return kpgError(KCNF_ERROR_HXBR_DLL, 2, "The HXBR file sync dll name must be given\n");
  char *joined = kpgFileNameCreate(path, name, nullptr);
  char *dll = kpgFileNameCorrect(joined);
  std::free(joined);
  int result = 0;
  // Existence is tested before the kind, so that a missing dll and a directory of that name get
  // their own messages.
  if (!kpgFileExists(dll))
    result =
        kpgError(KCNF_ERROR_HXBR_DLL, 2, "The HXBR file sync dll \"%s\" does not exist\n", dll);
  else if (kpgFileIsDirectory(dll))
    result =
        kpgError(KCNF_ERROR_HXBR_DLL, 2, "The HXBR file sync dll \"%s\" is a directory\n", dll);
  std::free(dll);
  return result;
}

int kcnfConfigRead(const char *dir) {
  // The old path is dropped before any check, so that a read that fails early does not leave the
  // path of the previous configuration behind.
  std::free(kcnf.existingRecipePath);
  kcnf.existingRecipePath = nullptr;
  std::string d = withSlash(dir);
  char program[KCNF_QXI_PROGRAM_SIZE], title[KCNF_QXI_TITLE_SIZE];
  int record = kcnfReadAdapterQxi(d.c_str(), program, title);
  if (record < 0) return -1;
  if (record == 1 && std::strcmp(program, kcnf.configName) != 0)
    return kpgError(KCNF_ERROR_FOREIGN_READ, 2,
                    "Directory \"%s\" contains a configuration for the %s\n", d.c_str(), title);
  // A directory without an adapter record gets this far as well; the program's recipe file is what
  // decides whether it holds a configuration. No main value is changed before this check has
  // passed.
  if (!existsIn(d, kcnf.programName, "rcp"))
    return kpgError(KCNF_ERROR_NO_CONFIG, 2,
                    "Directory \"%s\" does not appear to contain a %s configuration\n", dir,
                    kcnf.programName);
  kcnfMainSet("setupDirectory", d.c_str());
  int result = kcnf.workerEnabled ? readWorkerScript(d) : 0;
  std::string prefix = kcnf.adapterPrefix;
  kcnfMainSet("batch", existsIn(d, prefix + "batch", "bat") ? "1" : "0");
  if (kcnf.publishEnabled)
    kcnfMainSet("publish", existsIn(d, prefix + "publish", "bat") ? "1" : "0");

  char *recipePath = kpgFileNameCreate(d.c_str(), kcnf.programName, "rcp");
  kregNode *tree = kridOvodRecipe(recipePath, kcnf.programName);
  if (!tree) {
    // A recipe that fails to load does not end the read: the values found so far stay set,
    // `csVersion` is left alone and the caller gets a nonzero result.
    result = 1;
  } else {
    kcnf.existingRecipePath = kpgStrdup(recipePath);
    kregNode *adapter = kregNodeGetCreateChildFromName(tree, "adapter", 0);
    if (kcnf.hxbrOptionsAdded) readHxbrValues(adapter);
    kcnfMainSet("csVersion", kcnfServerVersions[versionRow(adapter)].label);
  }
  std::free(recipePath);
  if (kcnf.existingConfigHook) {
    std::free(kcnf.configDir);
    kcnf.configDir = kpgStrdup(d.c_str());
    // The hook runs after `configDir` is set and is also called with a null tree when the recipe
    // failed to load. `|=` keeps an earlier failure even if the hook returns 0.
    result |= kcnf.existingConfigHook(tree);
  }
  // Version 3 and 4 recipes were marked modified by their upgrade, so they give "0" just as a
  // failed load does. This is read after the hook, which has the tree in hand, and before the tree
  // is closed.
  kcnfMainSet("ridovodState", tree && !tree->modified ? "1" : "0");
  if (tree) kregClose(tree);
  return result;
}
