// Source-file lookup: a job's source name, possibly relative, versioned in the
// style of CAD systems that number their saved files, or inside a workspace, is
// turned into an existing file through the recipe's search paths and patterns.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikrcp.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_regex.h"
#include "kpg_text.h"

namespace {

// Each pattern user keeps its own compiled expression for the process; the
// engine re-uses it when the same pattern comes again.
meRegex createRegex;
meRegex lookupRegex;
meRegex removeRegex;

const int kExecFlags = meREGEX_BEGBUFF | meREGEX_ENDBUFF;

// Text of value "<prefix><index>" of an adapter child list, or null.
const char *listEntry(krcpFile *recipe, const char *list, const char *prefix, int index) {
  if (!recipe || !recipe->adapterNode) return nullptr;
  kregNode *node = kregNodeGetCreateChildFromName(recipe->adapterNode, list, 0);
  if (!node) return nullptr;
  std::string key = prefix + std::to_string(index);
  const char *text = nullptr;
  if (!kregNodeGetValue(node, key.c_str(), &text)) return nullptr;
  return text ? text : "";
}

bool hasList(krcpFile *recipe, const char *list) {
  return recipe && recipe->adapterNode &&
         kregNodeGetCreateChildFromName(recipe->adapterNode, list, 0) != nullptr;
}

// Every search directory: the recipe's "srcPath" entries, then the global ones.
std::vector<std::string> searchPaths(krcpFile *recipe) {
  std::vector<std::string> paths;
  for (int i = 0;; i++) {
    const char *entry = listEntry(recipe, "srcPath", "", i);
    if (!entry) break;
    paths.emplace_back(entry);
  }
  for (const std::string &global : ikrcpGlobalSearchPaths()) paths.push_back(global);
  return paths;
}

bool isRecursiveEntry(const std::string &entry) {
  return entry.size() > 3 && entry.compare(entry.size() - 4, 4, "/...") == 0;
}

// Position where the pattern is first found in text, or -1.
int searchPattern(meRegex *regex, const char *text) {
  int length = (int)std::strlen(text);
  if (!meRegexExec(regex, text, length, 0, length, kExecFlags)) return -1;
  return regex->match[0].start;
}

// The first of the adapter's patterns r0, r1, ... found in text after its
// first character; -1 when none is.
int firstPatternCut(krcpFile *recipe, const char *list, meRegex *regex, const char *text,
                    std::string *patternKept) {
  for (int i = 0;; i++) {
    const char *pattern = listEntry(recipe, list, "r", i);
    if (!pattern || !*pattern) return -1;
    if (patternKept)
      IKRCP_MONITOR(KRCP_MONITOR_PATTERN, "krcpFileCreateSourceName matching [%s] with [%s]\n",
                    text, pattern);
    if (meRegexComp(regex, pattern, 0) != meREGEX_OK) continue;
    int at = searchPattern(regex, text);
    if (at > 0) {
      if (patternKept) {
        IKRCP_MONITOR(KRCP_MONITOR_PATTERN, "krcpFileCreateSourceName matched\n");
        *patternKept = pattern;
      }
      return at;
    }
  }
}

struct Entry {
  std::string name;
  int64_t mtime;
};

// The entries of a directory listing, sorted by name so that the choice among
// equal candidates does not depend on the file system's order.
std::vector<Entry> listEntries(const std::string &pattern, bool directoriesOnly) {
  std::vector<Entry> entries;
  kpgFindData wide, narrow;
  kpgFindHandle handle = kpgFindFirstFile(pattern.c_str(), &wide, &narrow);
  if (handle == kpgFindInvalid) return entries;
  do {
    char *name = kpgFindDataGetName(&wide, &narrow);
    const kpgFindData &data = kpgIsUTF8() ? wide : narrow;
    bool isDirectory = (data.attributes & KPG_FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (name && (!directoriesOnly || isDirectory)) entries.push_back({name, data.mtime});
    std::free(name);
  } while (kpgFindNextFile(handle, &wide, &narrow));
  kpgFindClose(handle);
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.name < b.name; });
  return entries;
}

// The real path of a directory, or empty when it cannot be resolved.
std::string realDirectory(const std::string &directory) {
  char *real = realpath(directory.empty() ? "/" : directory.c_str(), nullptr);
  std::string result = real ? real : "";
  std::free(real);
  return result;
}

// Whether a sub-directory is the directory itself or one above it: a symbolic
// link back up the tree. Searching it would go over the same entries again on
// every level, and a few such links multiply the work beyond any end.
bool leadsBackUp(const std::string &realParent, const std::string &subdirectory) {
  std::string real = realDirectory(subdirectory);
  if (real.empty() || realParent.empty()) return false;
  if (real == "/" || real == realParent) return true;
  return realParent.compare(0, real.size() + 1, real + "/") == 0;
}

// A version extension: digits and nothing after them; -1 otherwise.
long versionNumber(const std::string &entry) {
  char *extension = nullptr;
  kpgFileNameSplit(entry.c_str(), nullptr, nullptr, &extension);
  long number = -1;
  if (extension && std::isdigit((unsigned char)extension[0])) {
    char *end = nullptr;
    long value = std::strtol(extension, &end, 10);
    number = (*end == '\0') ? value : -2;
  }
  std::free(extension);
  return number;
}

// Chooses among the entries that are the name followed by a suffix the pattern
// matches from its first character.
const Entry *chooseVersion(const std::vector<Entry> &entries, size_t baseLength, meRegex *pattern) {
  const char *stamp = kpgGetenv("QXLENS_CHECK_TIMESTAMP");
  bool byTime = stamp && *stamp;
  const Entry *choice = nullptr;
  long best = 0;
  for (const Entry &entry : entries) {
    if (byTime)
      IKRCP_MONITOR(KRCP_MONITOR_SOURCE, "krcpFileFindSrcFileTest found [%s]\n",
                    entry.name.c_str());
    int length = (int)entry.name.size();
    if ((int)baseLength > length) continue;
    if (!meRegexExec(pattern, entry.name.c_str(), length, (int)baseLength, (int)baseLength,
                     kExecFlags) ||
        pattern->match[0].start != (int)baseLength)
      continue;
    if (byTime) {
      if (!choice || entry.mtime > choice->mtime) choice = &entry;
      continue;
    }
    long number = versionNumber(entry.name);
    if (number == -1) {
      choice = &entry;
    } else if (number > best) {
      best = number;
      choice = &entry;
      IKRCP_MONITOR(KRCP_MONITOR_SOURCE, "krcpFileFindSrcFileTest found [%s]\n",
                    entry.name.c_str());
    }
  }
  return choice;
}

char *testCandidate(const std::string &candidate, meRegex *pattern) {
  return krcpFileFindSrcFileTest(candidate.c_str(), pattern);
}

std::string joinPath(const std::string &directory, const char *name) {
  std::string path = directory;
  if (path.back() != '/') path.push_back('/');
  return path + name;
}

// Candidates beside the reference file, then in every search directory.
char *searchElsewhere(krcpFile *recipe, const char *plain, const char *reference,
                      meRegex *pattern) {
  if (reference) {
    const char *slash = std::strrchr(reference, '/');
    if (slash) {
      char *found = testCandidate(std::string(reference, slash + 1) + plain, pattern);
      if (found) return found;
    }
  }
  for (const std::string &entry : searchPaths(recipe)) {
    if (entry.empty()) continue; // an empty entry names no directory
    char *found = nullptr;
    if (isRecursiveEntry(entry)) {
      char directory[KRCP_PATH_SIZE];
      std::string top = entry.substr(0, entry.size() - 4);
      if (top.size() >= sizeof(directory)) continue;
      std::memcpy(directory, top.c_str(), top.size() + 1);
      found = krcpFileFindSrcFileInSubDirs(plain, directory, KRCP_SEARCH_DEPTH, pattern);
    } else {
      found = testCandidate(joinPath(entry, plain), pattern);
    }
    if (found) return found;
  }
  return nullptr;
}

} // namespace

char *krcpFileFindSrcFileTest(const char *candidate, meRegex *pattern) {
  if (!candidate) return nullptr;
  if (std::strlen(candidate) >= KRCP_PATH_SIZE) return nullptr;
  char *normal = kpgFileNameCorrect(candidate);
  if (!normal) return nullptr;
  IKRCP_MONITOR(KRCP_MONITOR_SOURCE, "krcpFileFindSrcFileTest [%s] %x - [%s]\n", normal,
                (unsigned)(uintptr_t)pattern, normal);
  char *result = nullptr;
  if (!pattern) {
    if (kpgFileExists(normal)) return normal;
  } else {
    std::string name = normal;
    size_t slash = name.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    size_t baseLength = name.size() - directory.size();
    std::vector<Entry> entries = listEntries(name + "*", false);
    const Entry *choice = chooseVersion(entries, baseLength, pattern);
    if (choice) {
      std::string path = directory.empty() ? choice->name : directory + choice->name;
      result = kpgStrdup(path.c_str());
    }
  }
  IKRCP_MONITOR(KRCP_MONITOR_SOURCE, "krcpFileFindSrcFileTest returning [%s]\n",
                result ? result : "<NULL>");
  std::free(normal);
  return result;
}

char *krcpFileFindSrcFileInSubDirs(const char *name, char *directory, int depth, meRegex *pattern) {
  if (!name || !directory || depth <= 1) return nullptr;
  size_t length = std::strlen(directory);
  std::string base(directory, length);
  if (base.size() + 1 + std::strlen(name) < KRCP_PATH_SIZE) {
    char *found = testCandidate(base + "/" + name, pattern);
    if (found) return found;
  }
  std::string realBase;
  for (const Entry &entry : listEntries(base + "/*.*", true)) {
    if (entry.name == "." || entry.name == "..") continue;
    if (length + 1 + entry.name.size() >= KRCP_PATH_SIZE) continue;
    if (realBase.empty()) realBase = realDirectory(base);
    if (leadsBackUp(realBase, base + "/" + entry.name)) continue;
    directory[length] = '/';
    std::memcpy(directory + length + 1, entry.name.c_str(), entry.name.size() + 1);
    char *found = krcpFileFindSrcFileInSubDirs(name, directory, depth - 1, pattern);
    directory[length] = '\0';
    if (found) return found;
  }
  return nullptr;
}

char *krcpFileCreateSourceName(krcpFile *recipe, const char *name, const char *workspace,
                               const char *part, const char *form) {
  std::string source = name ? name : "";
  std::string pattern;
  if (hasList(recipe, "rpext")) {
    int at = firstPatternCut(recipe, "rpext", &createRegex, source.c_str(), &pattern);
    if (at > 0) source.resize((size_t)at);
  }
  return kpgWorkspaceNameCreate(source.c_str(), pattern.empty() ? nullptr : pattern.c_str(),
                                workspace, part, form);
}

char *krcpFileRemoveExtension(krcpFile *recipe, const char *name) {
  if (!name) return nullptr;
  std::string copy = name;
  if (hasList(recipe, "rmext")) {
    int at = firstPatternCut(recipe, "rmext", &removeRegex, copy.c_str(), nullptr);
    if (at > 0) copy.resize((size_t)at);
  }
  return kpgStrdup(copy.c_str());
}

const char *krcpFileGetRelativeSourceName(krcpFile *recipe, const char *fileName) {
  if (!fileName) return nullptr;
  for (const std::string &entry : searchPaths(recipe)) {
    size_t length = entry.size();
    if (length > 3 && entry.compare(length - 3, 3, "...") == 0) length -= 3;
    if (length == 0) continue; // an empty entry is no directory to be relative to
    if (std::strncmp(fileName, entry.c_str(), length) != 0) continue;
    if (entry[length - 1] == '/') return fileName + length;
    if (fileName[length] == '/') return fileName + length + 1;
  }
  return nullptr;
}

static void freeParts(char *a, char *b, char *c) {
  std::free(a);
  std::free(b);
  std::free(c);
}

char *krcpFileFindSourceFile(krcpFile *recipe, const char *name, const char *reference) {
  if (!name) {
    kpgError(KRCP_ERROR_SOURCE_NULL, 1, "Source File name found to be NULL\n");
    return nullptr;
  }
  char *plain = nullptr, *pattern = nullptr, *workspace = nullptr;
  kpgWorkspaceNameParse(name, &plain, &pattern, &workspace, nullptr, nullptr);
  if (!plain) plain = kpgStrdup("");
  if (workspace) {
    freeParts(nullptr, pattern, workspace);
    return plain; // names inside a workspace are not looked for on disk
  }
  meRegex *regex = nullptr;
  if (pattern) {
    if (meRegexComp(&lookupRegex, pattern, 0) != meREGEX_OK) {
      freeParts(plain, pattern, workspace);
      return nullptr;
    }
    regex = &lookupRegex;
  }
  char *found = krcpFileFindSrcFileTest(plain, regex);
  if (!found && plain[0] != '/') found = searchElsewhere(recipe, plain, reference, regex);
  if (!pattern && hasList(recipe, "rpext")) {
    char *created =
        krcpFileCreateSourceName(recipe, found ? found : plain, nullptr, nullptr, nullptr);
    IKRCP_MONITOR(KRCP_MONITOR_SOURCE, "krcpFileFindSourceFile %s%s - trying [%s]\n",
                  found ? "found " : "failed", found ? found : "", created ? created : "");
    if (created && std::strstr(created, ":RpExt:")) {
      char *versioned = krcpFileFindSourceFile(recipe, created, reference);
      if (versioned) {
        std::free(found);
        found = versioned;
      }
    }
    std::free(created);
  }
  freeParts(plain, pattern, workspace);
  return found;
}
