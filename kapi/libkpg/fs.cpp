// UTF-8 mode and the file-system and environment wrappers.
//
// On POSIX systems a file name is a byte string and UTF-8 is what the rest of
// the system hands over, so the wide (UTF-8 mode) and the narrow calls both end
// in the plain POSIX call; each mapping is one small function below. The mode is
// still decided at the first call, because children inherit it through the
// environment and the find records and space test depend on it.
#include "kpg_fs.h"

#include "kpg_mem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char kUTF8Variable[] = "QXLENS_UTF8_ENCODING";

unsigned char utf8Mode = 1;
bool utf8Decided = false;

bool isEmpty(const char *text) { return text == nullptr || *text == '\0'; }

void decideUTF8Mode() {
  const char *value = getenv(kUTF8Variable);
  if (value == nullptr)
    setenv(kUTF8Variable, "TRUE", 1); // children run in the same mode
  else if (strcasecmp(value, "FALSE") == 0)
    utf8Mode = 0;
  utf8Decided = true;
}

// An open directory search: the directory, the directory part of the pattern
// and the wildcard of its last component.
struct FindSearch {
  DIR *dir;
  std::string directory;
  std::string wildcard;
};

// Directory-search wildcards: "*" any run of characters, "?" one character,
// everything else literal; "*.*" matches every entry, with or without a dot.
bool wildcardMatches(const char *wildcard, const char *name) {
  if (strcmp(wildcard, "*.*") == 0) return true;
  const char *starWild = nullptr, *starName = nullptr;
  while (*name) {
    if (*wildcard == '*') {
      starWild = ++wildcard;
      starName = name;
    } else if (*wildcard == '?' || *wildcard == *name) {
      ++wildcard;
      ++name;
    } else if (starWild != nullptr) {
      wildcard = starWild;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*wildcard == '*') ++wildcard;
  return *wildcard == '\0';
}

// The attribute word of a path as the find records and file tests read it:
// all ones when the path does not exist, read-only when nobody may write it.
uint32_t fileAttributes(const char *path) {
  struct stat status;
  if (isEmpty(path) || stat(path, &status) != 0) return 0xFFFFFFFFu;
  uint32_t attributes = 0;
  if (S_ISDIR(status.st_mode)) attributes |= KPG_FILE_ATTRIBUTE_DIRECTORY;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path, W_OK) != 0)
    attributes |= KPG_FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? KPG_FILE_ATTRIBUTE_NORMAL : attributes;
}

void fillFindData(FindSearch *search, const char *name, kpgFindData *data) {
  memset(data, 0, sizeof *data);
  snprintf(data->name, sizeof data->name, "%s", name);
  std::string path = search->directory + name;
  struct stat status;
  if (stat(path.c_str(), &status) == 0 || lstat(path.c_str(), &status) == 0) {
    data->size = status.st_size;
    data->mtime = status.st_mtime;
  }
  uint32_t attributes = fileAttributes(path.c_str());
  data->attributes = attributes == 0xFFFFFFFFu ? KPG_FILE_ATTRIBUTE_NORMAL : attributes;
}

// The record that belongs to the mode.
kpgFindData *modeRecord(kpgFindDataW *wide, kpgFindDataA *narrow) {
  return kpgIsUTF8() ? wide : narrow;
}

// Next entry of the search that matches its wildcard; false at the end.
bool findNext(FindSearch *search, kpgFindData *data) {
  while (dirent *entry = readdir(search->dir)) {
    if (wildcardMatches(search->wildcard.c_str(), entry->d_name)) {
      if (data != nullptr) fillFindData(search, entry->d_name, data);
      return true;
    }
  }
  return false;
}

// Reads the whole of a small file such as /proc/self/cmdline.
bool readWholeFile(const char *path, std::string *contents) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) contents->append(chunk, got);
  fclose(file);
  return true;
}

} // namespace

// ---- UTF-8 mode ------------------------------------------------------------

bool kpgIsUTF8() {
  if (!utf8Decided) decideUTF8Mode();
  return utf8Mode != 0;
}

void kpgEnableUTF8(int flag) { setenv(kUTF8Variable, flag ? "TRUE" : "FALSE", 1); }

void kpgGetCommandW(int *argc, char **argv) {
  kpgIsUTF8();
  if (argc == nullptr || argv == nullptr || getenv("QXLENS_DATA_BASE") != nullptr) return;
  // The kernel keeps the command line as the bytes the program was started
  // with; on this platform they are already the UTF-8 words.
  std::string line;
  if (!readWholeFile("/proc/self/cmdline", &line) || line.empty()) return;
  int count = 0;
  for (size_t start = 0; start < line.size(); ++count) {
    size_t end = line.find('\0', start);
    if (end == std::string::npos) end = line.size();
    argv[count] = kpgStrdup(line.substr(start, end - start).c_str());
    start = end + 1;
  }
  *argc = count;
}

// ---- File-system wrappers --------------------------------------------------

int kpgAccess(const char *path, int mode) {
  kpgIsUTF8();
  return path == nullptr ? -1 : access(path, mode);
}

int kpgChdir(const char *path) {
  kpgIsUTF8();
  return path == nullptr ? -1 : chdir(path);
}

int kpgOpen(const char *path, int flags) {
  kpgIsUTF8();
  if (isEmpty(path)) return -1;
  return open(path, flags, 0666);
}

FILE *kpgFopen(const char *path, const char *mode) {
  kpgIsUTF8();
  if (isEmpty(path) || isEmpty(mode)) return nullptr;
  return fopen(path, mode);
}

int kpgRename(const char *oldPath, const char *newPath) {
  kpgIsUTF8();
  if (oldPath == nullptr || newPath == nullptr) return -1;
  return rename(oldPath, newPath);
}

int kpgUnlink(const char *path) {
  kpgIsUTF8();
  if (isEmpty(path)) return 0;
  return unlink(path);
}

int kpgStat(const char *path, kpgStatRecord *status) {
  kpgIsUTF8();
  if (isEmpty(path) || status == nullptr) return -1;
  return stat(path, status);
}

int kpgMkdir(const char *path) {
  kpgIsUTF8();
  if (path == nullptr) return 1;
  return mkdir(path, 0777) == 0 ? 0 : 1;
}

int kpgRmdir(const char *path) {
  kpgIsUTF8();
  if (isEmpty(path)) return 0;
  return rmdir(path) == 0 ? 1 : 0;
}

kpgFindHandle kpgFindFirstFile(const char *pattern, kpgFindDataW *wide, kpgFindDataA *narrow) {
  kpgIsUTF8();
  if (isEmpty(pattern)) return kpgFindInvalid;
  std::string text(pattern);
  size_t slash = text.find_last_of('/');
  auto *search = new FindSearch{nullptr, "", text};
  if (slash != std::string::npos) {
    search->directory = text.substr(0, slash + 1);
    search->wildcard = text.substr(slash + 1);
  }
  search->dir = opendir(search->directory.empty() ? "." : search->directory.c_str());
  if (search->dir == nullptr || search->wildcard.empty() ||
      !findNext(search, modeRecord(wide, narrow))) {
    if (search->dir != nullptr) closedir(search->dir);
    delete search;
    return kpgFindInvalid;
  }
  return reinterpret_cast<kpgFindHandle>(search);
}

int kpgFindNextFile(kpgFindHandle handle, kpgFindDataW *wide, kpgFindDataA *narrow) {
  if (handle == kpgFindInvalid || handle == 0) return 0;
  return findNext(reinterpret_cast<FindSearch *>(handle), modeRecord(wide, narrow)) ? 1 : 0;
}

int kpgFindClose(kpgFindHandle handle) {
  if (handle == kpgFindInvalid || handle == 0) return -1;
  auto *search = reinterpret_cast<FindSearch *>(handle);
  closedir(search->dir);
  delete search;
  return 0;
}

char *kpgFindDataGetName(const kpgFindDataW *wide, const kpgFindDataA *narrow) {
  const kpgFindData *data = kpgIsUTF8() ? wide : narrow;
  return data == nullptr ? nullptr : kpgStrdup(data->name);
}

char *kpgGetCwd(int size, char *buffer) {
  kpgIsUTF8();
  if (buffer == nullptr || size <= 0) return nullptr;
  std::string cwd(4096, '\0');
  if (getcwd(cwd.data(), cwd.size()) == nullptr) {
    buffer[0] = '\0';
    return nullptr;
  }
  snprintf(buffer, static_cast<size_t>(size), "%s", cwd.c_str());
  return buffer;
}

const char *kpgGetenv(const char *name) {
  kpgIsUTF8();
  return isEmpty(name) ? nullptr : getenv(name);
}

int kpgPutenv(const char *assignment) {
  kpgIsUTF8();
  const char *equals = assignment == nullptr ? nullptr : strchr(assignment, '=');
  if (equals == nullptr || equals == assignment) return -1;
  std::string name(assignment, static_cast<size_t>(equals - assignment));
  // An empty value removes the variable, as the wide put does.
  if (equals[1] == '\0') return unsetenv(name.c_str());
  return setenv(name.c_str(), equals + 1, 1);
}

bool kpgFileExists(const char *path) {
  kpgIsUTF8();
  return (fileAttributes(path) & 0x80000000u) == 0;
}

bool kpgFileIsDirectory(const char *path) {
  kpgIsUTF8();
  return (fileAttributes(path) & 0xF0000010u) == 0x10;
}

bool kpgFileIsWritable(const char *path) {
  kpgIsUTF8();
  return (fileAttributes(path) & 0xFFFF8011u) == 0;
}

// ---- Text tests ------------------------------------------------------------

bool kpgIsSpace(int c) {
  if (kpgIsUTF8()) return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  return isspace(static_cast<unsigned char>(c)) != 0;
}

bool kpgStringHasNonAscii(const char *text) {
  if (text == nullptr) return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if (*p >= 0x80) return true;
  return false;
}

// ---- Dynamic libraries -----------------------------------------------------
// The loader keeps its reason as text; the kit reports a code, so the code of
// the last failure is kept beside the text, as the platform's last error is.

namespace {

int libraryError = 0;
std::string libraryErrorText;

void noteLibraryResult(bool failed) {
  if (!failed) {
    libraryError = 0;
    libraryErrorText.clear();
    return;
  }
  int code = errno;
  const char *text = dlerror();
  libraryErrorText = text ? text : "";
  libraryError = code != 0 ? code : 1;
}

} // namespace

void *kpgLibraryOpen(const char *path) {
  kpgIsUTF8();
  if (isEmpty(path)) {
    errno = ENOENT;
    noteLibraryResult(true);
    return nullptr;
  }
  errno = 0;
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  noteLibraryResult(handle == nullptr);
  return handle;
}

void *kpgLibrarySymbol(void *handle, const char *name) {
  if (handle == nullptr || isEmpty(name)) return nullptr;
  dlerror();
  return dlsym(handle, name);
}

int kpgLibraryRelease(void *handle) {
  if (handle == nullptr) return -1;
  errno = 0;
  int failed = dlclose(handle);
  noteLibraryResult(failed != 0);
  return failed != 0 ? -1 : 0;
}

int kpgLibraryLastError(void) { return libraryError; }

const char *kpgLibraryLastErrorText(void) {
  return libraryErrorText.empty() ? nullptr : libraryErrorText.c_str();
}
