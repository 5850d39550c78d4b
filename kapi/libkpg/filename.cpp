// File names: parsing, joining, normalising, searching, path creation and
// temporary names.
#include "kpg_dir.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds and repairs path strings, finds files and programs, creates missing directories and hands
// out temporary names. Correction is a fixed chain: pasted drives, double slashes, making the path
// absolute, then "." and "..". The searches send their candidates through this chain before
// testing them on disk, and relative names depend on the library's record of the current
// directory. Temporary names are numbered from 0 to 999, and the file variants try to claim a name
// by creating the file. Strings built here leave as heap copies that the caller frees.
constexpr int kTempNumbers = 1000;
// Tried in this order. The entries are four characters long, which the length test in
// kpgFileNameFindProgram relies on.
const char *const kProgramExtensions[] = {".com", ".exe", ".btm", ".bat", ".cmd"};

std::string str(const char *s) { return s ? s : ""; }

char *heapCopy(const std::string &s) { return kpgStrdup(s.c_str()); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool endsWithNoCase(const std::string &s, const std::string &tail) {
  // The length test comes first; without it the pointer would start before the beginning of a
  // shorter string.
  return s.size() >= tail.size() &&
         kpgStricmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

// Step 1 of normalising: "\" to "/", and a drive path pasted behind another
// keeps only the last one. A drive is a single letter that forms a whole path
// component ("x/c:/y"), so Linux names that merely contain ':' are left alone.
std::string dropPastedDrives(std::string path) {
  kpgFileNameToSlash(path.data());
  // The scan runs from the end, so the last drive wins, and it stops at index 2 to keep i - 2 in
  // range. "/a/c:/b" gives "c:/b". A drive at the very start has its ":" at index 1 and is left
  // for makeAbsolute.
  for (size_t i = path.size(); i-- > 2;) {
    if (path[i] != ':' || !isLetter(path[i - 1]) || path[i - 2] != '/') continue;
    if (i + 1 < path.size() && path[i + 1] != '/') continue;
    return path.substr(i - 1);
  }
  return path;
}

// Step 2: "//" inside the path restarts it at the root; a leading "//" (a
// network name) stays, and a run of three slashes restarts with two.
std::string restartAtDoubleSlash(const std::string &path) {
  // Searching from the end makes the last run of slashes the one that counts. "/a//b" gives "/b",
  // "/a///b" gives "//b", and "c:/a//b" keeps its drive and gives "c:/b".
  size_t pos = path.rfind("//");
  if (pos == std::string::npos) return path;
  // rfind hits the last pair of a longer run, so the start is moved left: in "/a///b" from index 3
  // to 2.
  size_t runStart = pos;
  while (runStart > 0 && path[runStart - 1] == '/') --runStart;
  if (runStart == 0) return path;
  size_t runEnd = pos + 2;
  while (runEnd < path.size() && path[runEnd] == '/') ++runEnd;
  std::string rest = (runEnd - runStart >= 3 ? "//" : "/") + path.substr(runEnd);
  bool drive = path.size() > 1 && isLetter(path[0]) && path[1] == ':';
  return drive ? path.substr(0, 2) + rest : rest;
}

// Step 3: make the path absolute; drive letters name the single root.
std::string makeAbsolute(const std::string &path) {
  // The path must not be empty, which correct() ensures. "c:/y" becomes "/y", "c:y" is taken from
  // the process's own directory, and a plain "y" from the recorded current directory.
  if (path[0] == '/') return path;
  if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
    if (path.size() > 2 && path[2] == '/') return path.substr(2);
    char buffer[KPG_PATH_SIZE];
    kpgDirectoryGetDriveCurrent(path[0], buffer);
    return std::string(buffer) + "/" + path.substr(2);
  }
  return str(kpgDirectoryGetCurrent()) + "/" + path;
}

// Steps 4 and 5: resolve "." and ".." (never above the root) and drop a final
// "/" unless the result is the root.
std::string resolveComponents(const std::string &path) {
  // Up to two leading slashes are kept, so a network name does not lose its second one.
  size_t lead = 0;
  while (lead < path.size() && lead < 2 && path[lead] == '/') ++lead;
  std::vector<std::string> parts;
  size_t pos = lead;
  // After a final "/" pos equals the size. That gives one more, empty part, which is skipped, and
  // so the final "/" disappears: "/a/./b/../c/" ends as "/a/c".
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (part == "..") {
      // At the top there is nothing to remove, so "/../x" gives "/x". This works on the text alone
      // and does not look at links on disk.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out = path.substr(0, lead);
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// A relative name must be joined to the current directory before ".." is resolved, so that "../x"
// in "/a/b" gives "/a/x". As a full example, "/a/c:/b/../d" passes through "c:/b/../d" and
// "/b/../d" to "/d". Null and "" mean the current directory.
std::string correct(const char *name) {
  std::string path = str(name);
  if (path.empty()) path = ".";
  path = restartAtDoubleSlash(dropPastedDrives(path));
  return resolveComponents(makeAbsolute(path));
}

// Tests the corrected form of the name and hands that form out. *out is written on success alone.
bool existsCorrected(const std::string &candidate, char **out) {
  std::string fixed = correct(candidate.c_str());
  if (!kpgFileExists(fixed.c_str())) return false;
  *out = heapCopy(fixed);
  return true;
}

// Searches the directories of a list for the name.
char *searchList(const std::string &name, const std::string &list, char separator) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(separator, pos);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(pos, end - pos);
    pos = end + 1;
    // An empty entry, as in "a::b", is skipped and does not stand for the current directory.
    if (dir.empty()) continue;
    if (dir.back() != '/') dir += '/';
    char *found = nullptr;
    // A name that starts with "/" produces a double slash here, at which correct() restarts. It is
    // thus looked up at its own place and not below dir.
    if (existsCorrected(dir + name, &found)) return found;
  }
  return nullptr;
}

// "PATH" is split at the platform's separator.
char *searchPath(const std::string &name) { return searchList(name, str(kpgGetenv("PATH")), ':'); }

bool isExecutableFile(const std::string &path) {
  struct stat st;
  // Directories usually carry execute bits too, so the test for a regular file is needed.
  return kpgStat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The bare program name with its execute bit: here, then along "PATH".
char *findExecutable(const std::string &name) {
  std::string here = correct(name.c_str());
  if (isExecutableFile(here)) return heapCopy(here);
  // A name with a "/" already says where the program is, so "PATH" is not searched for it.
  if (name.find('/') != std::string::npos) return nullptr;
  std::string list = str(kpgGetenv("PATH"));
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(':', pos);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty()) continue;
    std::string candidate = correct((dir + "/" + name).c_str());
    if (isExecutableFile(candidate)) return heapCopy(candidate);
  }
  return nullptr;
}

std::string joinDirectory(const std::string &dir, const std::string &part) {
  if (part.empty()) return dir;
  // An empty dir gets no "/", which would turn a relative name into one at the root.
  if (dir.empty() || dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

// Creates the missing directories before each "/" of path; count or -1.
int createPathDirectories(const std::string &path, bool ask) {
  int count = 0;
  // Starts at 1, as the prefix before a leading "/" is empty. "/a/b/f" tests "/a" and "/a/b"; "f"
  // itself is made if a "/" follows it.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (kpgFileExists(prefix.c_str())) continue;
    if (ask) {
      std::string prompt = "Create path [" + prefix + "] (y/n) ? ";
      // An answer other than "y" ends the work, and directories made so far remain.
      if (kpgKeyPrompt(prompt.c_str(), "yn", 1) != 'y') return -1;
    }
    // A failed mkdir is accepted if a directory of that name is there by now, for instance one
    // made by another process since the test above.
    if (kpgMkdir(prefix.c_str()) != 0 && !kpgFileIsDirectory(prefix.c_str()))
      return kpgError(1009, 1, "Failed to create path [%s]\n", prefix.c_str());
    ++count;
  }
  return count;
}

// Taken means that this call created the file, Busy sends the search on to the next number, and
// Free is a usable name with no file behind it.
enum class Reserve { Taken, Busy, Free };

// Claims a temporary file name by creating the file exclusively. When the
// file cannot be created for another reason (a directory still to be made),
// the name is handed out as long as nothing of that name exists.
Reserve reserveName(const std::string &candidate) {
  // O_EXCL makes test and creation one step, so two processes cannot both create the same file.
  // The empty file stays on disk as the claim.
  int fd = kpgOpen(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (fd >= 0) {
    close(fd);
    return Reserve::Taken;
  }
  // errno still belongs to the failed open, so it has to be read before another call can change
  // it.
  if (errno == EEXIST || kpgFileExists(candidate.c_str())) return Reserve::Busy;
  return Reserve::Free;
}

template <typename Candidate>
char *firstFreeName(Candidate candidate) {
  // Free ends the search just as Taken does, so a directory that does not exist yet gives number 0
  // at once.
  for (int n = 0; n < kTempNumbers; ++n) {
    std::string name = candidate(n);
    if (reserveName(name) != Reserve::Busy) return heapCopy(name);
  }
  return nullptr;
}

std::string tempDirectory() {
  char *temp = kpgDirectoryGetTemp();
  std::string dir = str(temp);
  std::free(temp);
  return dir;
}

const char *lastOf(const char *s, const char *set) {
  const char *found = nullptr;
  // The loop stops before the zero byte, which strchr would find in every set.
  for (const char *p = s; *p; ++p)
    if (std::strchr(set, *p)) found = p;
  return found;
}

} // namespace

// Returns a pointer into path, not a copy. Each cut works on what the one before left, so the
// result follows the last separator of the three kinds: "c:/d/f.txt" gives "f.txt" and "d/" gives
// "".
const char *kpgFileNameGetBase(const char *path) {
  if (!path) return nullptr;
  const char *p = path;
  if (const char *colon = std::strrchr(p, ':')) p = colon + 1;
  if (const char *back = std::strrchr(p, '\\')) p = back + 1;
  if (const char *slash = std::strrchr(p, '/')) p = slash + 1;
  return p;
}

// "/d.x/a.tar.gz" gives "/d.x/", "a.tar" and "gz"; ".rc" gives an empty base and "rc". The dot is
// searched in the base name, so one in a directory name does not count. A null result pointer
// skips that part, and the parts asked for are freed separately.
void kpgFileNameSplit(const char *path, char **directory, char **base, char **extension) {
  const char *full = path ? path : "";
  const char *name = kpgFileNameGetBase(full);
  const char *dot = std::strrchr(name, '.');
  if (directory) *directory = heapCopy(std::string(full, name));
  if (base) *base = heapCopy(dot ? std::string(name, dot) : std::string(name));
  if (extension) *extension = heapCopy(dot ? dot + 1 : "");
}

// Cuts a positive number at the end, in place: "p.prt.12" becomes "p.prt", while "p.prt.0" and
// "p.prt" stay.
void kpgFileNameRemoveVersion(char *name) {
  if (!name) return;
  char *dot = std::strrchr(name, '.');
  if (!dot || !dot[1]) return;
  bool positive = false;
  for (const char *p = dot + 1; *p; ++p) {
    // This also protects a dot in a directory name: in "d.3/f" the "/" ends the test.
    if (*p < '0' || *p > '9') return;
    positive |= *p != '0';
  }
  if (positive) *dot = '\0';
}

// Works in place and keeps the length, so the buffer of a std::string can be passed. Null is
// accepted.
void kpgFileNameToSlash(char *name) {
  for (char *p = name; p && *p; ++p)
    if (*p == '\\') *p = '/';
}

void kpgFileNameToBackslash(char *name) {
  for (char *p = name; p && *p; ++p)
    if (*p == '/') *p = '\\';
}

bool kpgFileNameExists(const char *path) { return kpgFileExists(path); }

bool kpgFileNameIsDirectory(const char *path) { return kpgFileIsDirectory(path); }

// A name that starts with "/" wins over the directory. The extension is given without its dot:
// "/d", "f" and "txt" give "/d/f.txt".
char *kpgFileNameCreate(const char *directory, const char *name, const char *extension) {
  std::string n = str(name), d = str(directory);
  // The separator stays for an empty name too: "out" and "" give "out/", a name
  // inside the directory, never the directory's own path.
  std::string out = n.starts_with("/") ? n : d.empty() || d.back() == '/' ? d + n : d + "/" + n;
  if (extension && *extension) out += std::string(".") + extension;
  return heapCopy(out);
}

// Joins the levels as text and leaves out null or empty ones: "/d", "s", null, "f" and "x" give
// "/d/s/f.x". Nothing is created on disk.
char *kpgFileNameCreateInSubDir(const char *directory, const char *subDirectory,
                                const char *subDirectory2, const char *name,
                                const char *extension) {
  std::string dir = str(directory);
  std::string sub = str(subDirectory);
  if (!sub.empty()) {
    dir = joinDirectory(dir, sub);
    if (dir.back() != '/') dir += '/';
  }
  std::string sub2 = str(subDirectory2);
  if (!sub2.empty()) dir = joinDirectory(dir, sub2);
  return kpgFileNameCreate(dir.c_str(), name, extension);
}

// flag decides whether the fixed level is inserted; with 0 subDirectory2 follows the directory
// straight away. The texture and oblconnect variants work in the same way.
char *kpgFileNameCreateInOlfilesDir(const char *directory, int flag, const char *subDirectory2,
                                    const char *name, const char *extension) {
  return kpgFileNameCreateInSubDir(directory, flag ? KPG_DIR_OLFILES : nullptr, subDirectory2, name,
                                   extension);
}

char *kpgFileNameCreateInTextureDir(const char *directory, int flag, const char *subDirectory2,
                                    const char *name, const char *extension) {
  return kpgFileNameCreateInSubDir(directory, flag ? KPG_DIR_TEXTURE : nullptr, subDirectory2, name,
                                   extension);
}

char *kpgFileNameCreateInOblconnectDir(const char *directory, int flag, const char *subDirectory2,
                                       const char *name, const char *extension) {
  return kpgFileNameCreateInSubDir(directory, flag ? KPG_DIR_OBLCONNECT : nullptr, subDirectory2,
                                   name, extension);
}

// subDirectory2 counts for library files alone: with KPG_VDI_LIBRARY it is used and the extension
// is "vdl", otherwise it is ignored and the extension is "vdi".
char *kpgFileNameCreateInVdifilesDir(const char *directory, int flag, const char *subDirectory2,
                                     const char *name, int flags) {
  bool library = (flags & KPG_VDI_LIBRARY) != 0;
  return kpgFileNameCreateInSubDir(directory, flag ? KPG_DIR_VDIFILES : nullptr,
                                   library ? subDirectory2 : nullptr, name,
                                   library ? "vdl" : "vdi");
}

// The number goes to the very end, even behind an extension: "a.txt" and 3 give "a.txt_3". A
// negative number adds nothing.
char *kpgFileNameAddNumber(const char *name, int number) {
  std::string out = str(name);
  if (number >= 0) out += "_" + std::to_string(number);
  return heapCopy(out);
}

char *kpgFileNameCorrect(const char *name) {
  std::string result = correct(name);
  if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_COPY))
    kpgMonitorPrint(kpgModuleIndex, "Correcting file name [%s] -> [%s]\n", str(name).c_str(),
                    result.c_str());
  return heapCopy(result);
}

// The extension is appended as it stands, so it carries its own dot here, unlike in
// kpgFileNameCreate. "p.PRT" with ".prt" stays unchanged, as case is ignored.
char *kpgFileNameFind(const char *name, const char *extension, int flags, const char *list) {
  if (!name) return nullptr;
  std::string n = name;
  if (extension && *extension && !endsWithNoCase(kpgFileNameGetBase(name), extension))
    n += extension;
  char *found = nullptr;
  if ((flags & KPG_FIND_AS_GIVEN) && existsCorrected(n, &found)) return found;
  // This ends the call whether or not something is found, so with both flags set the list is not
  // tried.
  if (flags & KPG_FIND_IN_PATH) return searchPath(n);
  if (flags & KPG_FIND_IN_LIST) return searchList(n, str(list), ';');
  return nullptr;
}

char *kpgFileNameFindProgram(const char *name) {
  if (!name || !*name) return nullptr;
  std::string n = name;
  bool bare = n.find('/') == std::string::npos && n.find('\\') == std::string::npos;
  for (const char *ext : kProgramExtensions) {
    // More than 4 characters means that something stands before the extension. Such a name is
    // looked up as it is, and no second extension is tried.
    if (n.size() > 4 && endsWithNoCase(n, ext))
      return kpgFileNameFind(name, nullptr, KPG_FIND_AS_GIVEN | (bare ? KPG_FIND_IN_PATH : 0),
                             nullptr);
  }
  // For a bare "run" this tries "run.com" here and along "PATH", then "run.exe" in the same way.
  // An earlier extension in "PATH" thus beats a later one here, and the name without extension
  // comes last.
  for (const char *ext : kProgramExtensions) {
    char *found = nullptr;
    if (existsCorrected(n + ext, &found)) return found;
    if (bare && (found = searchPath(n + ext))) return found;
  }
  return findExecutable(n);
}

// Makes the directories above the last component, not that component itself. The result is 0 if
// the path exists or is empty, and otherwise the number made. A nonzero ask prompts before each
// missing directory.
int kpgFileNameCreatePath(const char *path, int ask) {
  if (!path || !*path) return 0;
  if (kpgFileExists(path)) return 0;
  return createPathDirectories(path, ask != 0);
}

// The number takes the place of the extension: "/t/a.txt" gives "/t/a.0", or "/t/a.1" if the first
// is busy.
char *kpgFileNameCreateTemp(const char *path) {
  std::string full = str(path);
  const char *base = kpgFileNameGetBase(full.c_str());
  std::string dir(full.c_str(), base);
  std::string stem = base;
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.erase(dot);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  char *out = firstFreeName([&](int n) { return dir + stem + "." + std::to_string(n); });
  if (!out)
    kpgError(1027, 1,
             "kpgFileNameCreateTemp failed to create temporary file name \"%s.*\" because all "
             "sequence numbers used.\nPlease stop all adapters and delete all files of this "
             "name.\n",
             full.c_str());
  return out;
}

char *kpgFileNameCreateTempInTemp(const char *name) {
  char *joined = kpgFileNameCreate(tempDirectory().c_str(), name, nullptr);
  char *out = kpgFileNameCreateTemp(joined);
  std::free(joined);
  return out;
}

// The number sits between prefix and extension: "/t", "x" and "log" give "/t/x0.log".
char *kpgFileNameCreateTempFileInDirEx(const char *directory, const char *prefix,
                                       const char *extension) {
  char *out = firstFreeName([&](int n) {
    std::string stem = str(prefix) + std::to_string(n);
    char *joined = kpgFileNameCreate(directory, stem.c_str(), extension);
    std::string candidate = joined;
    std::free(joined);
    return candidate;
  });
  if (!out)
    kpgError(1027, 1,
             "kpgFileNameCreateTempFileInDirEx failed to create temporary file name with "
             "prfix\"%s*\" and extension \"%s*\" because all sequence numbers used.\nPlease stop "
             "all adapters and delete all files of this name.\n",
             str(prefix).c_str(), str(extension).c_str());
  return out;
}

char *kpgFileNameCreateTempFileEx(const char *prefix, const char *extension) {
  return kpgFileNameCreateTempFileInDirEx(tempDirectory().c_str(), prefix, extension);
}

char *kpgFileNameCreateTempDir(const char *directory, const char *name) {
  // Null selects the temporary directory. An empty string does not, and gives a name relative to
  // the current directory.
  std::string dir = directory ? std::string(directory) : tempDirectory();
  for (int n = 0; n < kTempNumbers; ++n) {
    // The final "/" makes createPathDirectories create the last component too, along with missing
    // parents. It stays in the result: "/t" and "run" give "/t/run0/".
    std::string stem = str(name) + std::to_string(n) + "/";
    char *joined = kpgFileNameCreate(dir.c_str(), stem.c_str(), nullptr);
    std::string candidate = joined;
    std::free(joined);
    if (kpgFileExists(candidate.c_str())) continue;
    // The final mkdir is atomic: a name another process took fails here and
    // the next number is tried.
    if (createPathDirectories(candidate, false) > 0) return heapCopy(candidate);
  }
  kpgError(1027, 1,
           "Failed to create temporary Directory \"%s*\" because all sequence numbers "
           "used.\nPlease delete all files of this name.\n",
           str(name).c_str());
  return nullptr;
}

// out must hold KPG_PATH_SIZE bytes. It is emptied first, so that it holds "" when the text does
// not fit and -1 is returned.
int kpgFileNameEscapeXml(const char *name, char *out) {
  std::string in = str(name);
  out[0] = '\0';
  if (!lastOf(in.c_str(), "&\"'<>")) {
    // A length equal to the limit is already too long, as the zero byte needs a place.
    if (in.size() >= KPG_PATH_SIZE) return -1;
    std::memcpy(out, in.c_str(), in.size() + 1);
    return 0;
  }
  bool monitor = kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_COPY);
  if (monitor)
    kpgMonitorPrint(kpgModuleIndex, "Correcting filename %s, length %d\n", in.c_str(),
                    static_cast<int>(in.size()));
  // Building a new string from single characters keeps the "&" of an inserted entity from being
  // escaped again: "a&b" grows from three characters to seven.
  std::string esc;
  for (char c : in) {
    switch (c) {
      case '&':
        esc += "&amp;";
        break;
      case '"':
        esc += "&quot;";
        break;
      case '\'':
        esc += "&apos;";
        break;
      case '<':
        esc += "&lt;";
        break;
      case '>':
        esc += "&gt;";
        break;
      default:
        esc += c;
    }
  }
  // Checked again after escaping, since one quote alone turns into six characters.
  if (esc.size() >= KPG_PATH_SIZE) return -1;
  std::memcpy(out, esc.c_str(), esc.size() + 1);
  if (monitor)
    kpgMonitorPrint(kpgModuleIndex, "Replaced filename %s, length %d\n", out,
                    static_cast<int>(esc.size()));
  return 0;
}
