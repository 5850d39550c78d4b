// Directory state of a run, listings and tree removal.
#include "kpg_dir.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps one process-wide record of the start, current, working, root and temporary directories,
// and lists and removes directories on disk. Start and current are recorded by kpgDirectoryInit or
// on first use, before kpgDirectorySetCurrent changes the directory and then updates the record.
// Root and temp are looked up in the environment once and kept from then on. Listings mark
// directories with a final "/", which the pattern filters see and which tells the tree removal
// whether to descend or to unlink.
struct DirectoryState {
  bool recorded = false;
  bool frameInitialised = false;
  std::string start;
  std::string current;
  bool hasWorking = false;
  std::string working;
  bool rootDecided = false;
  bool hasRoot = false;
  std::string root;
  bool tempDecided = false;
  std::string temp;
  void (*infoPrinter)(const char *) = nullptr;
};

DirectoryState state;

bool monitor() { return kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_DIRECTORY); }

// Cuts one final "/" if the text has at least keepSlashBelow characters. With 2, "/a/" becomes
// "/a" while "/" stays whole, and back() is not reached for an empty text.
std::string processCurrent(size_t keepSlashBelow) {
  char buffer[KPG_PATH_SIZE] = "";
  kpgGetCwd(KPG_PATH_SIZE, buffer);
  kpgFileNameToSlash(buffer);
  std::string cwd = buffer;
  if (cwd.size() >= keepSlashBelow && cwd.back() == '/') cwd.pop_back();
  return cwd;
}

// The start is overwritten too, so a repeated kpgDirectoryInit makes the directory of that moment
// the new start.
void recordStart() {
  state.start = processCurrent(2);
  state.current = state.start;
  state.recorded = true;
}

void ensureRecorded() {
  if (!state.recorded) recordStart();
}

// The buffer must hold KPG_PATH_SIZE bytes. Longer text is cut to fit and still ends in a zero
// byte.
void copyOut(char *buffer, const std::string &text) {
  std::snprintf(buffer, KPG_PATH_SIZE, "%s", text.c_str());
}

void printInfo(const char *text) {
  if (state.infoPrinter)
    state.infoPrinter(text);
  else
    kpgPrint("%s", text);
}

const char *firstSet(std::initializer_list<const char *> names) {
  for (const char *name : names) {
    const char *value = kpgGetenv(name);
    // A variable set to an empty string is passed over like an unset one.
    if (value && *value) return value;
  }
  return nullptr;
}

void decideTemp() {
  // Set first and not reset, so the lookup and its messages happen once and later changes to the
  // variables have no effect.
  state.tempDecided = true;
  const char *value = firstSet({"TMPDIR", "TEMP", "TMP"});
  if (!value) {
    printInfo("Error:TEMP directory is not set\n");
    state.temp = kpgFileIsDirectory("/tmp") ? "/tmp" : "/";
    return;
  }
  state.temp = value;
  // An unusable directory is reported but still kept as the answer.
  if (!kpgFileIsDirectory(value)) printInfo("Error:TEMP directory is not accessible\n");
  kpgFileNameToSlash(state.temp.data());
}

// For a program named "abc" QXLENS_ABC_HOME is tried before QXLENS_HOME. A variable set to "" does
// not fall through to the next one; it is corrected to the current directory. If neither is set,
// hasRoot stays false and later calls do not look again.
void decideRoot() {
  state.rootDecided = true;
  std::string name = kpgProgramGetName() ? kpgProgramGetName() : "";
  // kpgStrupr works in place, so it gets a writable copy with a zero byte of its own.
  std::vector<char> upper(name.begin(), name.end());
  upper.push_back('\0');
  kpgStrupr(upper.data());
  std::string variable = std::string("QXLENS_") + upper.data() + "_HOME";
  const char *value = kpgGetenv(variable.c_str());
  if (!value) value = kpgGetenv("QXLENS_HOME");
  if (!value) return;
  // A relative value is made absolute here, so a later change of directory does not move the root.
  char *fixed = kpgFileNameCorrect(value);
  state.root = fixed;
  std::free(fixed);
  state.hasRoot = true;
  if (monitor()) kpgMonitorPrint(kpgModuleIndex, "Got root [%s]\n", state.root.c_str());
}

// Keeps the names for which the whole-name match equals keepMatches.
int filterListing(const char *pattern, char ***names, meRegex *re, bool keepMatches) {
  // For "/a/x.*" this fetches the names in "/a/" whatever the last component says; that component,
  // "x.*", is then compiled as the regular expression.
  int count = kpgDirectoryList(pattern, names);
  if (count <= 0) return count;
  const char *slash = std::strrchr(pattern, '/');
  if (meRegexComp(re, slash ? slash + 1 : pattern, 0) != 0) {
    kpgStringArrayFree(count, *names);
    *names = nullptr;
    return -1;
  }
  // Names that stay move to the front of the same array. kept does not exceed i, so no unread
  // entry is overwritten. Directories are compared with their final "/" included.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    char *name = (*names)[i];
    if ((kpgRegexCompare(re, name) == 1) == keepMatches)
      (*names)[kept++] = name;
    else
      std::free(name);
  }
  // A result of 0 comes with a null array, as it does from kpgDirectoryList.
  if (kept == 0) {
    std::free(*names);
    *names = nullptr;
  }
  return kept;
}

// A link is removed as a link: the tree walk never follows one out of the tree.
bool isLink(const std::string &path) {
  struct stat st;
  // lstat reports on the link itself, where stat would report on its target.
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

void kpgDirectoryInit(void) {
  recordStart();
  if (monitor())
    kpgMonitorPrint(kpgModuleIndex, "Current directory is [%s]\n", state.start.c_str());
  if (state.frameInitialised) return;
  // The start is already recorded, so this variable moves the current directory but not the start.
  // Restoring the start and restoring the working directory can therefore lead to different
  // places.
  const char *working = kpgGetenv("QXLENS_WORKING_DIR");
  if (!working || !*working) return;
  std::string copy = working;
  if (kpgDirectorySetCurrent(copy.c_str()) == 1) {
    state.working = state.current;
    state.hasWorking = true;
  }
}

void kpgDirectorySetFrameInitialised(int flag) { state.frameInitialised = flag != 0; }

void kpgDirectorySetInfoPrinter(void (*printer)(const char *text)) { state.infoPrinter = printer; }

// Returns 1 on success, -1 if the change fails and 0 for null. A relative path is resolved against
// the recorded current directory.
int kpgDirectorySetCurrent(const char *path) {
  if (!path) return 0;
  // Must come before the change: recorded afterwards, the start would be the directory just
  // entered.
  ensureRecorded();
  char *fixed = kpgFileNameCorrect(path);
  if (monitor()) kpgMonitorPrint(kpgModuleIndex, "Changing current directory to [%s]\n", fixed);
  if (kpgChdir(fixed) != 0) {
    kpgWarning(1, "Failed to change to directory [%s]\n", fixed);
    std::free(fixed);
    return -1;
  }
  // Updated after the change has succeeded, so a failure leaves the record as it was.
  state.current = fixed;
  std::free(fixed);
  return 1;
}

// The pointer leads into the shared state and may dangle after the next successful change of
// directory; copy the text to keep it.
const char *kpgDirectoryGetCurrent(void) {
  ensureRecorded();
  return state.current.c_str();
}

const char *kpgDirectoryGetStart(void) {
  ensureRecorded();
  return state.start.c_str();
}

int kpgDirectoryRestoreStart(void) {
  ensureRecorded();
  std::string start = state.start;
  return kpgDirectorySetCurrent(start.c_str());
}

int kpgDirectoryRestoreWorking(void) {
  ensureRecorded();
  // Without a working directory from kpgDirectoryInit the start takes its place.
  std::string target = state.hasWorking ? state.working : state.start;
  return kpgDirectorySetCurrent(target.c_str());
}

void kpgDirectoryGetHome(char *buffer) {
  const char *home = kpgGetenv("HOME");
  if (!home) {
    copyOut(buffer, kpgDirectoryGetCurrent());
    return;
  }
  std::string text = home;
  if (!text.empty() && text.back() == '/') text.pop_back();
  copyOut(buffer, text);
}

void kpgDirectoryGetDriveCurrent(int letter, char *buffer) {
  (void)letter; // one root: every drive letter names the process's directory
  copyOut(buffer, processCurrent(2));
}

// The caller frees the copy. Null means that no root variable was set at the first lookup.
char *kpgDirectoryGetRoot(void) {
  if (!state.rootDecided) decideRoot();
  return state.hasRoot ? kpgStrdup(state.root.c_str()) : nullptr;
}

char *kpgDirectoryGetTemp(void) {
  if (!state.tempDecided) decideTemp();
  return kpgStrdup(state.temp.c_str());
}

// Lists the directory part of the pattern: "/a/x" lists "/a/". Returns the count, or -1 on
// failure. The caller frees the names and the array, which is null for 0 and -1.
int kpgDirectoryList(const char *pattern, char ***names) {
  *names = nullptr;
  if (!pattern) return -1;
  const char *slash = std::strrchr(pattern, '/');
  // A pattern without "/" is not searched for; it yields the single name "/".
  if (!slash) {
    *names = static_cast<char **>(kpgMalloc(sizeof(char *)));
    (*names)[0] = kpgStrdup("/");
    return 1;
  }
  std::string search = std::string(pattern, slash + 1) + "*.*";
  kpgFindData wide{}, narrow{};
  kpgFindHandle handle = kpgFindFirstFile(search.c_str(), &wide, &narrow);
  if (handle == kpgFindInvalid) return -1;
  std::vector<char *> found;
  do {
    char *name = kpgFindDataGetName(&wide, &narrow);
    const kpgFindData &data = kpgIsUTF8() ? wide : narrow;
    if (!name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      std::free(name);
      // In a do-while loop this jumps to the condition, so the next entry is still fetched.
      continue;
    }
    if (data.attributes & KPG_FILE_ATTRIBUTE_DIRECTORY) {
      size_t n = std::strlen(name);
      // The two extra bytes hold the added "/" and the zero byte.
      name = static_cast<char *>(kpgRealloc(name, n + 2));
      std::memcpy(name + n, "/", 2);
    }
    found.push_back(name);
  } while (kpgFindNextFile(handle, &wide, &narrow));
  kpgFindClose(handle);
  if (found.empty()) return 0;
  *names = static_cast<char **>(kpgMalloc(sizeof(char *) * found.size()));
  std::memcpy(*names, found.data(), sizeof(char *) * found.size());
  return static_cast<int>(found.size());
}

int kpgDirectoryListMatching(const char *pattern, char ***names) {
  static meRegex re;
  return filterListing(pattern, names, &re, true);
}

int kpgDirectoryListExcluding(const char *pattern, char ***names) {
  static meRegex re;
  return filterListing(pattern, names, &re, false);
}

int kpgDirectoryRemoveTree(const char *path) {
  if (!path || !*path) return -1; // an empty name would become the root "/"
  std::string dir = path;
  // Entry names are appended to the path: without its final "/" they would
  // name the directory's siblings.
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (monitor()) kpgMonitorPrint(kpgModuleIndex, "Removing directory [%s]\n", dir.c_str());
  char **names = nullptr;
  int count = kpgDirectoryList(dir.c_str(), &names);
  // A failed listing leaves nothing to loop over, but removing the directory itself is still tried
  // below.
  if (count < 0) kpgWarning(3, "Failed to get directory listing of \"%s\"\n", dir.c_str());
  for (int i = 0; i < count; ++i) {
    std::string entry = dir + names[i];
    // The final "/" has to go before the link test, because lstat on "link/" would follow the
    // link.
    std::string plain = entry.back() == '/' ? entry.substr(0, entry.size() - 1) : entry;
    // The result of the inner call is not looked at. A subdirectory that stays makes kpgRmdir fail
    // on its non-empty parent, and so the failure reaches the top.
    if (entry.back() == '/' && !isLink(plain))
      kpgDirectoryRemoveTree(entry.c_str());
    else
      kpgUnlink(plain.c_str());
    std::free(names[i]);
  }
  std::free(names);
  if (!kpgRmdir(dir.c_str())) {
    kpgWarning(3, "Failed to remove directory \"%s\"\n", dir.c_str());
    return -1;
  }
  return 0;
}

int kpgDirectoryRemove(const char *directory) {
  if (!directory) return -1;
  std::string dir = directory;
  // An empty name stays empty and is refused by kpgDirectoryRemoveTree; with a "/" added it would
  // name the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (kpgDirectoryRemoveTree(dir.c_str()) != 0)
    return kpgError(1035, 1, "Failed to remove directory \"%s\"\n", directory);
  return 0;
}
