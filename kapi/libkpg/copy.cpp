// File copies, moves, backups, whole-file reads and the allowed-file list.
#include "kpg_copy.h"
#include "kpg_dir.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Copies, moves and reads files, and sets files aside as backups. A backup splits the path, builds
// a target in the save directory, creates the missing directories and then moves the file there
// through the same helper as a plain move. The number of directories it created is what the later
// removal of that backup needs. The content copy empties its destination, so its callers first
// rule out that both names mean one file. Failures are reported through kpgError, and the strings
// handed out are freed by the caller.
constexpr size_t kBlock = 4096;

// Turns null into an empty string, so that a null name can still be formatted into an error text.
std::string str(const char *s) { return s ? s : ""; }

// Two names of one file: copying or moving it onto itself must not remove it.
bool sameFile(const char *a, const char *b) {
  // Equal spelling needs no file on disk. Otherwise device and inode decide, so hard links and
  // different spellings of one path count as the same file. If either status call fails, the names
  // are taken as different.
  if (std::strcmp(a, b) == 0) return true;
  struct stat sa, sb;
  return kpgStat(a, &sa) == 0 && kpgStat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// rename(), and across file systems a copy followed by removing the source.
int moveFile(const char *destination, const char *source) {
  // On POSIX systems a rename replaces the destination in one step. The lines below are reached
  // when it fails, for example because the paths lie on different file systems.
  if (kpgRename(source, destination) == 0) return 0;
  // Without a source the old destination is all that is left: keep it.
  if (kpgFileExists(source) && kpgFileExists(destination)) kpgUnlink(destination);
  if (kpgFileCopyContents(destination, source) != 0) return -1;
  // The source goes last, after the copy was written and closed without error. A failed copy
  // returns before this point and leaves the source in place.
  kpgUnlink(source);
  return 0;
}

// Error code of the first status problem of an existing file, 0 when fine.
int statusProblem(const std::string &path, const int codes[3], const char *const texts[3]) {
  // The two arrays run in parallel: entry 0 is for a failed status call, 1 for a directory, 2 for
  // a missing owner write bit. The first hit ends the tests.
  struct stat st;
  if (kpgStat(path.c_str(), &st) != 0) return kpgError(codes[0], 1, texts[0], path.c_str());
  if (S_ISDIR(st.st_mode)) return kpgError(codes[1], 1, texts[1], path.c_str());
  if (!(st.st_mode & S_IWUSR)) return kpgError(codes[2], 1, texts[2], path.c_str());
  return 0;
}

// Without QXLENS_SAVE the backup directory for "/a/b/f.txt" is "/a/b/qxlens.sav". A relative value
// is likewise placed below the file's own directory, while a value that starts with "/" replaces
// it, because kpgFileNameCreate then ignores the directory.
std::string backupDirectory(const std::string &directory) {
  const char *save = kpgGetenv("QXLENS_SAVE");
  std::string value = save ? save : "qxlens.sav";
  // A drive path stands alone; the drive itself has no meaning here.
  char *joined = value.size() > 1 && value[1] == ':'
                     ? kpgFileNameCorrect(value.c_str())
                     : kpgFileNameCreate(directory.c_str(), value.c_str(), nullptr);
  std::string out = joined;
  std::free(joined);
  return out;
}

// Splits "/a/b/f.txt" into the directory "/a/b/", with its final "/", and the returned name
// "f.txt". The three parts are separate heap strings and are freed here once copied.
std::string splitJoin(const char *path, std::string *directory) {
  char *dir = nullptr, *base = nullptr, *ext = nullptr;
  kpgFileNameSplit(path, &dir, &base, &ext);
  *directory = dir;
  std::string name = std::string(base) + (*ext ? std::string(".") + ext : "");
  std::free(dir);
  std::free(base);
  std::free(ext);
  return name;
}

// A carriage return is dropped if a line feed follows directly; a lone one stays. Then one final
// byte 26 (Ctrl-Z) is cut. The result grows in a second string, so the look-ahead reads unchanged
// text.
void dropCarriageReturns(std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  if (!out.empty() && out.back() == 26) out.pop_back();
  text.swap(out);
}

} // namespace

int kpgFileCopyContents(const char *destination, const char *source) {
  FILE *in = kpgFopen(source, "rb");
  if (!in) return kpgError(1023, 1, "Copy failed to open source file [%s]\n", str(source).c_str());
  FILE *out = kpgFopen(destination, "wb");
  if (!out) {
    std::fclose(in);
    return kpgError(1024, 1, "Copy failed to open destination file [%s]\n",
                    str(destination).c_str());
  }
  char buffer[kBlock];
  int result = 0;
  for (;;) {
    // A block shorter than 4096 bytes ends the loop: 10000 bytes arrive as 4096, 4096 and 1808. A
    // file of 8192 bytes needs a third read, which returns 0 and writes nothing.
    size_t n = std::fread(buffer, 1, kBlock, in);
    if (n > 0 && std::fwrite(buffer, 1, n, out) != n) {
      result = kpgError(1026, 1, "Copy failed to write destination file [%s]\n", destination);
      break;
    }
    if (n < kBlock) {
      // fread gives a short count both at the end of the file and on a read error; ferror tells
      // the two apart.
      if (std::ferror(in))
        result = kpgError(1025, 1, "Copy failed to read source file [%s]\n", source);
      break;
    }
  }
  std::fclose(in);
  // A full disk may only show when the last block is flushed.
  if (std::fclose(out) != 0 && result == 0)
    result = kpgError(1026, 1, "Copy failed to write destination file [%s]\n", destination);
  return result;
}

int kpgFileCopy(const char *destination, const char *source) {
  if (!destination || !source) return kpgErrorNullPointer("kpgFileCopy", __LINE__);
  if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_COPY))
    kpgMonitorPrint(kpgModuleIndex, "Copy [%s] to [%s]\n", source, destination);
  if (sameFile(destination, source)) return 0;
  if (kpgFileExists(destination)) kpgUnlink(destination);
  return kpgFileCopyContents(destination, source);
}

int kpgFileMove(const char *destination, const char *source) {
  if (!destination || !source) return kpgErrorNullPointer("kpgFileMove", __LINE__);
  if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_COPY))
    kpgMonitorPrint(kpgModuleIndex, "Move [%s] to [%s]\n", source, destination);
  if (sameFile(destination, source)) return 0;
  return moveFile(destination, source);
}

// Returns 1 if there is no file to save. After a successful move the result is the number of
// directories created for the backup, to be passed on to kpgFileNameRemoveBackup, and the caller
// frees the name in *backup.
int kpgFileNameBackup(const char *path, char **backup) {
  if (backup) *backup = nullptr;
  if (!path || !kpgFileExists(path)) return 1;
  static const int fileCodes[3] = {1010, 1011, 1012};
  static const char *const fileTexts[3] = {"Failed to get stats on file [%s]\n",
                                           "File [%s] is a directory\n",
                                           "No write permission for file [%s]\n"};
  if (statusProblem(path, fileCodes, fileTexts) != 0) return -1;
  std::string directory;
  std::string name = splitJoin(path, &directory);
  const char *save = kpgGetenv("QXLENS_SAVE");
  // With backups switched off the file is deleted instead of moved, and *backup stays null.
  if (save && std::strcmp(save, "DISABLE") == 0) {
    if (kpgUnlink(path) != 0) return kpgError(1013, 1, "Failed to remove file [%s]\n", path);
    return 0;
  }
  char *joined = kpgFileNameCreate(backupDirectory(directory).c_str(), name.c_str(), nullptr);
  if (!joined) return kpgError(1014, 1, "Failed to create new backup name for [%s]\n", path);
  std::string target = joined;
  std::free(joined);
  // A backup directory that resolves to the file's own (an empty or "."
  // "QXLENS_SAVE") would remove the file as its own old backup.
  if (sameFile(target.c_str(), path))
    return kpgError(1014, 1, "Failed to create new backup name for [%s]\n", path);
  int result = kpgFileNameCreatePath(target.c_str(), 0);
  if (kpgFileExists(target.c_str())) {
    static const int backupCodes[3] = {1015, 1016, 1017};
    static const char *const backupTexts[3] = {"Failed to get stats on file %s\n",
                                               "Backup file %s is a directory\n",
                                               "No write permission for backup file %s\n"};
    if (statusProblem(target, backupCodes, backupTexts) != 0) return -1;
    if (kpgUnlink(target.c_str()) != 0)
      return kpgError(1018, 1, "Failed to remove back-up file [%s]\n", target.c_str());
  }
  if (moveFile(target.c_str(), path) != 0)
    return kpgError(1019, 1, "Could not rename [%s] -> [%s]\n", path, target.c_str());
  if (backup) *backup = kpgStrdup(target.c_str());
  return result;
}

// Deletes the backup, then strips one path component per directory and removes that directory,
// deepest first, as a directory must be empty to go. With "/a/s/t/f" and 2 it removes "/a/s/t" and
// then "/a/s". A null name gives 0.
int kpgFileNameRemoveBackup(const char *backup, int directories) {
  if (!backup) return 0;
  if (kpgUnlink(backup) != 0)
    return kpgError(1020, 1, "Failed to remove backup file [%s]\n", backup);
  std::string path = backup;
  for (int i = 0; i < directories; ++i) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
      return kpgError(
          1021, 1, "Invalid number of dirs given to kpgFileNameRemoveBackup for file [%s] (%d)\n",
          backup, directories);
    path.erase(slash);
    // kpgRmdir reports success with a nonzero value, the reverse of kpgUnlink above.
    if (!kpgRmdir(path.c_str()))
      return kpgError(1022, 1, "Failed to remove backup directory [%s]\n", path.c_str());
  }
  return 0;
}

char *kpgFileReadText(const char *path, int flags) {
  FILE *in = kpgFopen(path, "rb");
  if (!in) return nullptr;
  std::string text;
  char buffer[kBlock];
  size_t n;
  while ((n = std::fread(buffer, 1, kBlock, in)) > 0) text.append(buffer, n);
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return nullptr;
  // Tested on the raw bytes, before the text conversion. A file with nothing but a Ctrl-Z
  // therefore passes and comes back as "" in text mode.
  if (text.empty() && (flags & KPG_READ_EMPTY_NULL)) return nullptr;
  if (flags & KPG_READ_TEXT) dropCarriageReturns(text);
  // The copy is made from a C string, so it ends at the first zero byte of the file.
  return kpgStrdup(text.c_str());
}

char *kpgAllowedListRead(const char *tool) {
  char *root = kpgDirectoryGetRoot();
  if (!root) {
    kpgError(1036, 1, "Failed to get root directory QxLensHome\n");
    // With a null tool as well, control goes on so that this is reported too. root is then null,
    // which free accepts.
    if (tool) return nullptr;
  }
  if (!tool) {
    std::free(root);
    kpgError(1036, 1, "ShapeType parameter cannot be null\n");
    return nullptr;
  }
  // For the tool "abc" this is "/etc/abctools/allowed-list.txt" below the root.
  std::string path = std::string(root) + "/etc/" + tool + "tools/allowed-list.txt";
  std::free(root);
  if (!kpgFileExists(path.c_str())) {
    kpgWarning(1, "Failed to find allowed list path [%s]\n", path.c_str());
    return nullptr;
  }
  char *text = kpgFileReadText(path.c_str(), KPG_READ_EMPTY_NULL | KPG_READ_TEXT);
  if (text && !*text) { // only a Ctrl-Z
    std::free(text);
    return nullptr;
  }
  return text;
}
