// Reading the settings text format: lines, comments, directives and includes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ikreg.h"
#include "kpg_fs.h"
#include "kpg_mem.h"

namespace {

// The files of one #include chain, so that a file including itself (directly or
// through others) is refused instead of being read without end.
struct IncludeChain {
  std::vector<std::string> files; // identity of each open file
};

// The size and identity of an open ordinary file; false for anything else. Files
// of the kernel's pseudo file systems (/proc, /sys) are ordinary files of size 0
// that may give endless data (/proc/self/pagemap) or block (/proc/kmsg); reading
// no further than the size the file had when opened keeps such an include finite.
bool openFileFacts(FILE *file, long long &size, std::string &identity) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = (long long)status.st_size;
  identity = std::to_string((unsigned long long)status.st_dev) + ":" +
             std::to_string((unsigned long long)status.st_ino);
  return true;
}

} // namespace

static kregNode *readFile(kregNode *tree, const char *path, IncludeChain &chain);
static void processLine(kregNode *root, const char *line, IncludeChain &chain);

static kregNode *createRoot(void) {
  kregNode *root = ikregNodeCreate("");
  root->root = root;
  return root;
}

kregNode *kregOpen(kregNode *tree, const char *path) {
  IncludeChain chain;
  return readFile(tree, path, chain);
}

void kregLineProcess(kregNode *root, const char *line) {
  IncludeChain chain;
  if (root && line) processLine(root, line, chain);
}

static bool refuseInclude(const char *path, const std::string &identity,
                          const IncludeChain &chain) {
  if (chain.files.size() >= KREG_INCLUDE_DEPTH) {
    kpgError(KREG_ERROR_INCLUDE_NESTING, 1,
             "Registry #include nesting deeper than %d files at \"%s\".\n", (int)KREG_INCLUDE_DEPTH,
             path);
    return true;
  }
  for (const std::string &open : chain.files)
    if (open == identity) {
      kpgError(KREG_ERROR_INCLUDE_NESTING, 1,
               "Registry #include cycle: \"%s\" is already being read.\n", path);
      return true;
    }
  return false;
}

// Reads lines byte by byte: CR is skipped, LF or NUL ends a line, Ctrl-Z or the
// end of the file ends the line and the file; a line keeps KREG_LINE_SIZE bytes.
static void readLines(FILE *file, long long size, kregNode *root, IncludeChain &chain) {
  std::string line;
  long long number = 0; // a large file of zero bytes holds billions of lines
  for (long long offset = 0;; offset++) {
    int c = offset < size ? getc_unlocked(file) : EOF; // the file is ours alone while it is read
    bool endFile = (c == EOF || c == 0x1A);
    if (c == '\r') continue;
    if (!endFile && c != '\n' && c != 0) {
      if (line.size() < KREG_LINE_SIZE) line.push_back((char)c);
      continue;
    }
    if (endFile && line.empty()) break;
    number++;
    IKREG_MONITOR(KREG_MONITOR_OPEN, "%04lld: %s\n", number, line.c_str());
    if (!line.empty()) processLine(root, line.c_str(), chain);
    line.clear();
    if (endFile) break;
  }
}

static kregNode *readFile(kregNode *tree, const char *path, IncludeChain &chain) {
  IKREG_MONITOR(KREG_MONITOR_OPEN, "kregOpen [%s]\n", path ? path : "NULL");
  if (!tree && !path) return createRoot();
  // A named pipe without a writer would block the open itself: only a path
  // that names an ordinary file is opened.
  kpgStatRecord status;
  bool ordinary = path && kpgStat(path, &status) == 0 && S_ISREG(status.st_mode);
  FILE *file = ordinary ? kpgFopen(path, "rb") : nullptr;
  long long size = -1;
  std::string identity;
  if (file && !openFileFacts(file, size, identity)) {
    // A device or pipe may never end (an include of /dev/zero would be read
    // for ever); settings come from ordinary files only.
    std::fclose(file);
    file = nullptr;
  }
  if (!file) {
    kpgError(KREG_ERROR_OPEN, 1, "Failed to open registry file \"%s\".\n", path ? path : "");
    return nullptr;
  }
  if (tree && !ikregIsTree(tree)) {
    kpgError(KREG_ERROR_OPEN_TREE, 1, "The registry is invalid.\n");
    std::fclose(file);
    return nullptr;
  }
  if (refuseInclude(path, identity, chain)) {
    std::fclose(file);
    return nullptr;
  }
  if (!tree) tree = createRoot();
  chain.files.push_back(identity);
  readLines(file, size, tree, chain);
  chain.files.pop_back();
  IKREG_MONITOR(KREG_MONITOR_OPEN, "kregOpen finished [%s]\n", path);
  std::fclose(file);
  return tree;
}

static void processInclude(kregNode *root, const char *line, IncludeChain &chain) {
  std::string name;
  if (!ikregExpandIncludeName(line + std::strlen("#include="), name)) {
    kpgError(KREG_ERROR_INCLUDE_NAME, 1,
             "Badly formatted registry #include file name, missing '}' in \"%s\"\n", line);
    return;
  }
  if (name.empty()) return;
  IKREG_MONITOR(KREG_MONITOR_LINE, "Including file \"%s\"\n", name.c_str());
  readFile(root, name.c_str(), chain);
}

// Offset of the first character c in text[0..end) that no '\' escapes, or -1;
// with last set, of the last one.
static long findUnescaped(const char *text, size_t end, char c, bool last) {
  long found = -1;
  for (size_t i = 0; i < end; i++) {
    if (text[i] == '\\') {
      i++;
      continue;
    }
    if (text[i] == c) {
      found = (long)i;
      if (!last) break;
    }
  }
  return found;
}

static void processValueLine(kregNode *root, const char *line, size_t equals) {
  long slash = findUnescaped(line, equals, '/', true);
  // A node name never holds an '=' outside brackets (a tag path ends there), so
  // an escaped '=' before the node path's end cannot belong to it: such a line
  // is cut at its first '=' as written, and its key is a value name.
  if (slash >= 0 && ikregTagPathEnd(std::string(line, (size_t)slash).c_str()) < (size_t)slash) {
    equals = (size_t)(std::strchr(line, '=') - line);
    slash = findUnescaped(line, equals, '/', true);
  }
  kregNode *node = root;
  size_t nameStart = 0;
  if (slash >= 0) {
    std::string path(line, (size_t)slash);
    node = kregNodeGetCreateChildFromName(root, path.c_str(), 1);
    if (!node) return;
    nameStart = (size_t)slash + 1;
  }
  // The writer escapes value names, so the name is unescaped here: names holding
  // '/', '=' or '\' then survive a write and a read.
  std::string rawName(line + nameStart, equals - nameStart);
  char *name = kregStringUnescape(rawName.c_str());
  const char *text = line + equals + 1;
  char *expanded = kregStringExpand(text);
  char *value = kregStringUnescape(expanded ? expanded : text);
  ikregNodeSetCreateValue(node, name, value);
  std::free(value);
  std::free(expanded);
  std::free(name);
}

static void processLine(kregNode *root, const char *line, IncludeChain &chain) {
  IKREG_MONITOR(KREG_MONITOR_LINE, "Processing input line [%s]\n", line);
  if (!*line || *line == ';') {
    IKREG_MONITOR(KREG_MONITOR_LINE, "Ignoring line\n");
    return;
  }
  if (*line == '#') {
    if (std::strncmp(line, "#include=", std::strlen("#include=")) == 0)
      processInclude(root, line, chain);
    else
      IKREG_MONITOR(KREG_MONITOR_LINE,
                    "Ignoring line as it has unknown registry directive \"%s\"\n", line);
    return;
  }
  long equals = findUnescaped(line, std::strlen(line), '=', false);
  if (equals < 0) {
    kregNodeGetCreateChildFromName(root, line, 1);
    return;
  }
  processValueLine(root, line, (size_t)equals);
}
