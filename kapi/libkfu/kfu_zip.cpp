// Zip archives through minizip's 1.x interface: file lists, directory trees,
// extraction and viewer packages.
#include "kfu_internal.h"

#include "kpg.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The path and copy buffers travel as bare pointers, so whoever calls kfuZipAddDirectory must
// supply at least PATH_BUFFER and ADD_CHUNK bytes.
enum { PATH_BUFFER = 1024, ADD_CHUNK = 4096, EXTRACT_CHUNK = 8192, NAME_BUFFER = 2048 };
// addFile also passes on the result of kpgError, so callers compare with ADD_OK or ADD_FATAL
// rather than testing for ADD_SKIPPED.
enum { ADD_OK = 0, ADD_SKIPPED = -1, ADD_FATAL = -2 };

// Read whenever an entry is opened, so a change affects the entries opened after it.
int zip64Flag = 0;
// The three hooks are null until kfuZipSetFrameCalls installs them, and each use tests for that.
kfuFrameTickFn frameTick = nullptr;
kfuFrameServerWriteFn frameServerWrite = nullptr;
kfuFrameFileAllowedFn frameFileAllowed = nullptr;

// Registers the module on first use and keeps the index; a result of 0 would be tried again on the
// next call.
int frameModule() {
  static int index = 0;
  if (index == 0) index = kpgModuleRegister("kvcon");
  return index;
}

bool frameMonitor() { return kpgMonitorOn(frameModule(), 0x1); }

void tick() {
  if (frameTick) frameTick();
}

// The entry is stamped with the time of adding, not with the file's own date. The zeroed DOS date
// makes minizip use tmz_date.
void entryDate(zip_fileinfo &info) {
  memset(&info, 0, sizeof info);
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  // struct tm counts years from 1900 while minizip wants the full year: 124 becomes 2024. Months
  // count from 0 in both.
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
}

bool endsWithSlash(const char *text) {
  size_t n = strlen(text);
  return n > 0 && text[n - 1] == '/';
}

// Copy one file into a new deflated entry. ADD_FATAL when the entry cannot be
// started (the archive is then unusable), ADD_SKIPPED for the other failures.
int addFile(kfuZip archive, const char *path, const char *entry, char *copyBuffer) {
  // The source is opened before the entry is started, so a missing file leaves no empty entry in
  // the archive.
  FILE *in = kpgFopen(path, "rb");
  if (!in) {
    kpgError(2033, 1, "Failed to add file \"%s\" to zip file - sopen\n", path);
    return ADD_SKIPPED;
  }
  if (kfuZipOpenNewFile(archive, entry) != ZIP_OK) {
    fclose(in);
    kpgError(2033, 1, "Failed to add file \"%s\" to zip file - zadd\n", path);
    return ADD_FATAL;
  }
  int result = ADD_OK;
  for (;;) {
    size_t got = fread(copyBuffer, 1, ADD_CHUNK, in);
    if (got > 0 && zipWriteInFileInZip(archive, copyBuffer, static_cast<unsigned>(got)) != ZIP_OK) {
      result = kpgError(2033, 1, "Failed to add file \"%s\" to zip file - zwrite\n", path);
      break;
    }
    // A short read means end of file or an error, and ferror tells which. A file of exactly 4096
    // bytes takes a second read that returns 0 and writes nothing.
    if (got < ADD_CHUNK) {
      if (ferror(in))
        result = kpgError(2033, 1, "Failed to add file \"%s\" to zip file - sread\n", path);
      break;
    }
  }
  // The entry is closed after a failed copy too, because the archive goes on to receive further
  // files. The incomplete entry stays in the archive.
  if (zipCloseFileInZip(archive) != ZIP_OK)
    result = kpgError(2033, 1, "Failed to add file \"%s\" to zip file - zclose\n", path);
  tick();
  fclose(in);
  return result;
}

// Append text at position at of the shared path buffer; false when it does not fit.
bool placeName(char *pathBuffer, size_t at, const char *name) {
  size_t n = strlen(name);
  // One byte is kept for the terminator: at position 1000 a name of 23 characters fits and one of
  // 24 does not.
  if (at + n >= PATH_BUFFER) {
    // Cuts the buffer back to the directory part, so the message shows directory and name once
    // each.
    pathBuffer[at] = '\0';
    kpgError(2033, 1, "Failed to add file \"%s%s\" to zip file - path too long\n", pathBuffer,
             name);
    return false;
  }
  memcpy(pathBuffer + at, name, n + 1);
  return true;
}

// A path no longer than the stripped prefix is left alone, so an empty path with relative 0 does
// not turn into "/".
bool ensureSlash(char *pathBuffer, int relative) {
  size_t n = strlen(pathBuffer);
  if (static_cast<int>(n) <= relative || pathBuffer[n - 1] == '/') return true;
  return placeName(pathBuffer, n, "/");
}

// One step of both walkers: a sub-directory is walked, a file added.
int walkName(kfuZip archive, char *pathBuffer, int relative, char *copyBuffer, size_t at,
             const char *name, int index, char **listed, int listedCount) {
  if (!placeName(pathBuffer, at, name)) return -1;
  if (frameMonitor()) kpgMonitorPrint(frameModule(), "Input file name(%d) :%s \n", index, name);
  // A trailing slash is what marks a name as a sub-directory, in directory listings as well as in
  // a caller's list.
  if (endsWithSlash(name)) {
    // Without a list the whole sub-directory is walked. Otherwise its listing is fetched here and
    // becomes the list its own names are checked against.
    if (!listed) return kfuZipAddDirectory(archive, pathBuffer, relative, copyBuffer);
    char **names = nullptr;
    int count = kpgDirectoryList(pathBuffer, &names);
    if (count < 0)
      return kpgError(2032, 1,
                      "Failed to get directory listing of \"%s\" - cannot add to zip file\n",
                      pathBuffer);
    int result = kfuZipAddDirectoryListed(archive, pathBuffer, relative, copyBuffer, names, count);
    kpgStringArrayFree(count, names);
    return result;
  }
  if (listed && !kfuZipIsListed(name, listed, listedCount)) {
    if (frameMonitor())
      kpgMonitorPrint(frameModule(), "Excluding file \"%s\" from archieve.\n", name);
    return 0;
  }
  // The entry name is the path without its first relative characters: with root "/tmp/kit/" (9),
  // "/tmp/kit/sub/a.txt" is stored as "sub/a.txt". A skipped file counts as success here; only an
  // entry that could not be started fails the step.
  return addFile(archive, pathBuffer, pathBuffer + relative, copyBuffer) == ADD_FATAL ? -1 : 0;
}

// A failed name is remembered in the result, but the remaining names are still tried. A count of 0
// succeeds without adding anything.
int walk(kfuZip archive, char *pathBuffer, int relative, char *copyBuffer, char **names, int count,
         bool listed) {
  size_t at = strlen(pathBuffer);
  if (frameMonitor()) kpgMonitorPrint(frameModule(), "Number of files to archieve: %d\n", count);
  int result = 0;
  for (int i = 0; i < count; ++i) {
    if (walkName(archive, pathBuffer, relative, copyBuffer, at, names[i], i,
                 listed ? names : nullptr, count) < 0)
      result = -1;
    // All levels of the recursion share one path buffer, so the name and anything appended below
    // it must be cut off before the next name.
    pathBuffer[at] = '\0';
  }
  if (frameMonitor()) kpgMonitorPrint(frameModule(), "Files Zip successful:\n");
  return result;
}

int createDirectoryZip(const char *directory, const char *archive, char **names, int count,
                       bool listed) {
  // An empty name would become the root "/".
  if (!directory || !*directory)
    return kpgError(2032, 1, "No directory to zip into \"%s\"\n", archive ? archive : "");
  kfuZip zip = kfuZipOpen(archive, KFU_ZIP_CREATE);
  if (!zip) return kpgError(2032, 1, "Failed to open zip \"%s\"\n", archive);
  char pathBuffer[PATH_BUFFER];
  char copyBuffer[ADD_CHUNK];
  pathBuffer[0] = '\0';
  int result = -1;
  if (placeName(pathBuffer, 0, directory ? directory : "") &&
      (endsWithSlash(pathBuffer) || placeName(pathBuffer, strlen(pathBuffer), "/"))) {
    // Measured after the slash was added, so entry names do not begin with "/".
    int relative = static_cast<int>(strlen(pathBuffer));
    result = listed ? kfuZipAddDirectoryListed(zip, pathBuffer, relative, copyBuffer, names, count)
                    : kfuZipAddDirectory(zip, pathBuffer, relative, copyBuffer);
  }
  // The archive is closed even when the directory path did not fit. A failed close is reported but
  // does not change the result.
  if (zipClose(zip, nullptr) != ZIP_OK)
    kpgError(2033, 1, "Failed to close zip file \"%s\"\n", archive);
  return result;
}

// Entry names from an archive are outside input: an absolute name, a drive
// letter or a ".." component would put the file outside the target directory.
bool leavesDirectory(const char *name) {
  // Both kinds of slash count as separators, here and in the component loop.
  if (name[0] == '/' || name[0] == '\\') return true;
  if (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return true;
  for (const char *part = name; *part;) {
    size_t n = strcspn(part, "/\\");
    // Only a component of exactly two dots counts: "a/../b" is refused, while "a..b" and "..."
    // pass.
    if (n == 2 && part[0] == '.' && part[1] == '.') return true;
    part += n;
    if (*part) ++part;
  }
  return false;
}

// Accepts digits without a leading zero: "12" is a version; "0", "012", "1a" and an empty suffix
// are not.
bool numericVersion(const char *suffix) {
  if (!suffix[0] || suffix[0] == '0') return false;
  for (const char *c = suffix; *c; ++c)
    if (!isdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

// Holds no destructor, so each exit after a successful openReader must go through closeWith. The
// archive name is borrowed for messages and has to outlive the reader.
struct Reader {
  unzFile zip = nullptr;
  const char *archive = nullptr;
  unz_global_info64 global{};
};

// Hands the result through, so a caller can close and return in one statement.
int closeWith(Reader &reader, int result) {
  unzClose(reader.zip);
  reader.zip = nullptr;
  return result;
}

// Whether the file is an archive without entries: an end record, with its
// comment, closing the file and counting no entry. The system's minizip does
// not find an end record at the very start of a file and refuses to open one.
bool emptyArchive(const char *archive) {
  enum { END_RECORD = 22, MAX_COMMENT = 65535 };
  FILE *in = kpgFopen(archive, "rb");
  if (!in) return false;
  std::vector<unsigned char> tail;
  if (fseek(in, 0, SEEK_END) == 0) {
    long size = ftell(in);
    // The record has 22 fixed bytes and a comment of at most 65535, so the last 65557 bytes are
    // enough to find it.
    long start = size > END_RECORD + MAX_COMMENT ? size - (END_RECORD + MAX_COMMENT) : 0;
    if (size >= END_RECORD && fseek(in, start, SEEK_SET) == 0) {
      tail.resize(static_cast<size_t>(size - start));
      // After a short read the tail is dropped, and the function answers false.
      if (fread(tail.data(), 1, tail.size(), in) != tail.size()) tail.clear();
    }
  }
  fclose(in);
  // Two bytes, low one first: 0x34 0x12 reads as 0x1234.
  auto word = [&](size_t at) { return static_cast<unsigned>(tail[at] | tail[at + 1] << 8); };
  // Searches backwards from the last position where 22 bytes still fit. A 22-byte file starts with
  // at = 1 and tests position 0; a shorter one skips the loop.
  for (size_t at = tail.size() >= END_RECORD ? tail.size() - END_RECORD + 1 : 0; at-- > 0;) {
    if (memcmp(&tail[at], "PK\5\6", 4) != 0) continue;
    // The comment length at offset 20 must lead exactly to the end of the file; this rejects a
    // signature that merely occurs inside a comment.
    if (at + END_RECORD + word(at + 20) != tail.size()) continue;
    // Both counts must be zero: the entries on this disk and the total.
    return word(at + 8) == 0 && word(at + 10) == 0;
  }
  return false;
}

// Open the archive and move to its first entry, with the messages of every step.
int openReader(Reader &reader, const char *archive) {
  reader.archive = archive;
  reader.zip = kfuUnzipOpen(archive);
  if (!reader.zip && emptyArchive(archive))
    return kpgError(2033, 1, "Failed to open Current file of the zipfile \"%s\"\n", archive);
  if (!reader.zip) return kpgError(2032, 1, "Failed to open zip file \"%s\"\n", archive);
  // Opening the first entry is a probe, so an archive whose first entry cannot be opened fails
  // before any extraction starts.
  if (unzOpenCurrentFile(reader.zip) != UNZ_OK)
    return closeWith(
        reader, kpgError(2033, 1, "Failed to open Current file of the zipfile \"%s\"\n", archive));
  if (unzGetGlobalInfo64(reader.zip, &reader.global) != UNZ_OK)
    return closeWith(
        reader, kpgError(2033, 1, "Failed to get global Info of the zipfile \"%s\"\n", archive));
  if (unzGoToFirstFile(reader.zip) != UNZ_OK)
    return closeWith(
        reader, kpgError(2033, 1,
                         "Failed to set the current file to the first file of the zipfile \"%s\"\n",
                         archive));
  return 0;
}

// The current entry's name in the system character set (heap copy), or null
// after a reported failure. An empty name gives an empty string and a warning.
char *entryName(Reader &reader) {
  unz_file_info64 info;
  char raw[NAME_BUFFER];
  // minizip leaves a name that fills the buffer unterminated, so 2047 bytes is the longest
  // accepted; a longer one is a failure rather than a cut name.
  if (unzGetCurrentFileInfo64(reader.zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) !=
          UNZ_OK ||
      info.size_filename >= sizeof raw) {
    kpgError(2033, 1, "Failed to get the current file info of the zipfile \"%s\"\n",
             reader.archive);
    return nullptr;
  }
  raw[info.size_filename] = '\0';
  if (!raw[0])
    kpgWarning(1, "Failed to unzip an empty filename as part of zip file \"%s\"\n", reader.archive);
  // Flag 0x800 marks a UTF-8 name, and kfuZipOpenNewFile sets it in UTF-8 mode. Names without it
  // are taken over byte for byte.
  if (!(info.flag & 0x800)) return kpgStrdup(raw);
  char *converted = kpgStringUTF8ToSystem(raw);
  // The conversion may return raw itself, which is a stack buffer and must be copied. A failed
  // conversion gives an empty string, so the caller can free the result in each case.
  if (converted == raw || !converted) return kpgStrdup(converted ? raw : "");
  return converted;
}

// "out" and "a.txt" give "out/a.txt". A null or empty directory leaves the name relative to the
// current directory.
std::string joinPath(const char *directory, const char *name) {
  std::string path = directory ? directory : "";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

bool filterKeeps(const char *filter, const char *name) {
  // A filter of up to two characters counts as no filter.
  if (!filter || strlen(filter) <= 2) return true;
  const char *slash = strrchr(name, '/');
  // The dot is searched after the last slash, so "v1.2/readme" has no extension and is dropped by
  // an active filter. The extension only has to occur somewhere in the filter text, with the same
  // case.
  const char *dot = strrchr(slash ? slash + 1 : name, '.');
  return dot && dot[1] && strstr(filter, dot + 1) != nullptr;
}

// Copy the current entry into path; -1 after a reported failure (the partial
// file is removed). No more bytes are written than the entry declares: data
// that inflates past it is a damaged or hostile archive.
int writeEntry(Reader &reader, const char *path, char *buffer) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(reader.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return kpgError(2033, 1, "Failed to get the current file info of the zipfile \"%s\"\n",
                    reader.archive);
  FILE *out = kpgFopen(path, "wb");
  if (!out) return kpgError(2033, 1, "Failed to create the current file \"%s\"\n", path);
  int result = 0;
  // Counts down from the declared size. With 10000 declared, a first chunk of 8192 leaves 1808,
  // and a next chunk of 1809 is refused before it is written.
  ZPOS64_T left = info.uncompressed_size;
  if (unzOpenCurrentFile(reader.zip) != UNZ_OK) {
    result = kpgError(2033, 1, "Failed to open the entry \"%s\" of the zipfile \"%s\"\n", path,
                      reader.archive);
  } else {
    for (;;) {
      int got = unzReadCurrentFile(reader.zip, buffer, EXTRACT_CHUNK);
      if (got == 0) break;
      if (got < 0) {
        result = kpgError(2033, 1, "Failed to read the entry \"%s\" of the zipfile \"%s\" (%d)\n",
                          path, reader.archive, got);
        break;
      }
      if (static_cast<ZPOS64_T>(got) > left) {
        result =
            kpgError(2033, 1,
                     "The entry \"%s\" of the zipfile \"%s\" holds more than its declared "
                     "%llu bytes\n",
                     path, reader.archive, static_cast<unsigned long long>(info.uncompressed_size));
        break;
      }
      left -= static_cast<ZPOS64_T>(got);
      if (fwrite(buffer, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
        result = kpgError(2033, 1, "Failed to write the current file \"%s\"\n", path);
        break;
      }
    }
    // minizip reports a checksum mismatch when a fully read entry is closed. The result is used
    // only if no earlier error was reported.
    int closed = unzCloseCurrentFile(reader.zip);
    if (result == 0 && closed != UNZ_OK)
      result = kpgError(2033, 1, "Failed to read the entry \"%s\" of the zipfile \"%s\" (%d)\n",
                        path, reader.archive, closed);
  }
  // Buffered data is flushed here, so a full disk may show up only now.
  if (fclose(out) != 0 && result == 0)
    result = kpgError(2033, 1, "Failed to write the current file \"%s\"\n", path);
  if (result < 0) kpgUnlink(path);
  return result;
}

// Free bytes of the file system that holds path or its nearest existing
// ancestor; -1 when unknown.
long double freeBytes(const char *path) {
  // Strips one component at a time until statvfs succeeds: "/a/b" is followed by "/a" and then
  // "/", and "x/y" by "x" and then ".". If the last stop fails too, the answer is -1, which ends
  // the recursion.
  std::string at = path && *path ? path : ".";
  for (;;) {
    struct statvfs info;
    if (statvfs(at.c_str(), &info) == 0)
      return static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
    size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) return at == "." ? -1 : freeBytes(".");
    if (slash == 0) return at == "/" ? -1 : freeBytes("/");
    at.resize(slash);
  }
}

// The archive's declared total must fit the target's free space, so that a
// hostile archive cannot fill the disk before the first entry fails. Walking
// the directory leaves the reader at the first entry again.
bool fitsFreeSpace(Reader &reader, const char *directory) {
  // A floating sum cannot wrap around to a small value, as a 64-bit one could with huge declared
  // sizes.
  long double total = 0;
  unz_file_info64 info;
  for (int status = unzGoToFirstFile(reader.zip); status == UNZ_OK;
       status = unzGoToNextFile(reader.zip)) {
    if (unzGetCurrentFileInfo64(reader.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      break;
    total += static_cast<long double>(info.uncompressed_size);
  }
  // Needed because the loop in kfuZipExtract begins at whatever entry is current.
  unzGoToFirstFile(reader.zip);
  long double available = freeBytes(directory);
  // If the free space is unknown, the extraction goes ahead.
  if (available < 0 || total <= available) return true;
  kpgError(2033, 1,
           "Refusing to unzip the zipfile \"%s\": its entries need %.0Lf bytes, \"%s\" has %.0Lf "
           "free\n",
           reader.archive, total, directory ? directory : ".", available);
  return false;
}

bool allowedByFrame(const char *name) {
  // Without a hook each name is allowed. A refused name gives a warning and is skipped, and the
  // extraction continues.
  if (!frameFileAllowed || frameFileAllowed(name)) return true;
  kpgWarning(1, "Unsupported extension found, skipping file from unzip  \"%s\"\n", name);
  if (frameServerWrite) {
    char message[NAME_BUFFER + 128];
    int n = snprintf(
        message, sizeof message,
        "$MSG$  WARNING: Unsupported extension found, skipping file from unzip  \"%s\"\n", name);
    if (n > 0)
      frameServerWrite(
          n < static_cast<int>(sizeof message) ? n : static_cast<int>(sizeof message) - 1, message);
  }
  return false;
}

// Grows the array by one pointer per path, starting from the null that kfuZipExtract stores. The
// array and its strings are left to the caller.
void listAppend(char ***list, int *count, std::string const &path) {
  *list = static_cast<char **>(kpgRealloc(*list, sizeof(char *) * static_cast<size_t>(*count + 1)));
  (*list)[(*count)++] = kpgStrdup(path.c_str());
}

// One entry of an extraction: 0 done or skipped, -1 failed (extraction ends).
int extractEntry(Reader &reader, const char *directory, const char *filter, const char *name,
                 char *buffer, char ***list, int *count) {
  // entryName has already warned about the empty name.
  if (!name[0]) return 0;
  // Tested before the path is built, so a refused name creates no directory either.
  if (leavesDirectory(name))
    return kpgError(2033, 1,
                    "Refusing to unzip \"%s\" from the zipfile \"%s\": the name leads outside the "
                    "target directory\n",
                    name, reader.archive);
  std::string path = joinPath(directory, name);
  // The target directory itself is made too when it is missing.
  std::string parent = path.substr(0, path.rfind('/') + 1);
  // The parent ends with its last slash: "out/sub/a.txt" needs "out/sub/". For a directory entry
  // it is the whole path, which is why the next line can return. Without a slash it is empty and
  // nothing is made.
  if (!parent.empty() && kpgFileNameCreatePath(parent.c_str(), 0) < 0) return -1;
  if (endsWithSlash(name)) return 0;
  // Both tests come after the directory was made, so a skipped file can leave its directory
  // behind. The filter goes first, which spares filtered names the hook's warning.
  if (!filterKeeps(filter, name) || !allowedByFrame(name)) return 0;
  if (writeEntry(reader, path.c_str(), buffer) < 0) return -1;
  // Only files written successfully are listed, not directories or skipped names.
  if (list && count) listAppend(list, count, path);
  return 0;
}

} // namespace

// Returns null for a null or empty path as well as for a failed open. The handle must be closed
// with zipClose.
kfuZip kfuZipOpen(const char *path, int mode) {
  if (!path || !*path) return nullptr;
  return zipOpen64(path, mode);
}

kfuZip kfuUnzipOpen(const char *path) {
  if (!path || !*path) return nullptr;
  return unzOpen64(path);
}

int kfuZipOpenNewFile(kfuZip archive, const char *name) {
  if (!archive || !name) return ZIP_PARAMERROR;
  const char *utf8 = kpgStringSystemToUTF8Temp(name);
  zip_fileinfo info;
  entryDate(info);
  // The longer call is needed to pass flag 0x800, which marks the name as UTF-8 for entryName and
  // other readers. -MAX_WBITS selects the raw deflate stream that zip entries use.
  if (kpgIsUTF8())
    return zipOpenNewFileInZip4_64(archive, utf8, &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0x800, zip64Flag);
  return zipOpenNewFileInZip64(archive, utf8, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION, zip64Flag);
}

// A value other than 1 switches it off. minizip needs it on for entries whose uncompressed size
// reaches 4 GB.
void kfuZipSetZip64(int flag) { zip64Flag = flag == 1 ? 1 : 0; }

int kfuZipGetZip64(void) { return zip64Flag; }

// Replaces all three hooks at once; passing null turns a hook off.
void kfuZipSetFrameCalls(kfuFrameTickFn tickCall, kfuFrameServerWriteFn serverWrite,
                         kfuFrameFileAllowedFn fileAllowed) {
  frameTick = tickCall;
  frameServerWrite = serverWrite;
  frameFileAllowed = fileAllowed;
}

int kfuZipFileListCreate(const char *archive, char **names, int count, int remove) {
  return kfuZipFileList(archive, names, count, remove, 0);
}

int kfuZipFileListAppend(const char *archive, char **names, int count, int remove) {
  return kfuZipFileList(archive, names, count, remove, 1);
}

// Files are stored under the result of kpgFileNameGetBase, so sources that share a base name
// produce entries of the same name. A skipped file does not change the return value.
int kfuZipFileList(const char *archive, char **names, int count, int remove, int append) {
  kfuLibraryRegister();
  kfuZip zip = kfuZipOpen(archive, append ? KFU_ZIP_ADD : KFU_ZIP_CREATE);
  if (!zip)
    return kpgError(
        2032, 1, append ? "Failed to append zip \"%s\"\n" : "Failed to open zip \"%s\"\n", archive);
  char copyBuffer[ADD_CHUNK];
  // A negative count must not become a huge vector size.
  std::vector<bool> added(static_cast<size_t>(count > 0 ? count : 0), false);
  for (int i = 0; i < count; ++i) {
    int result = addFile(zip, names[i], kpgFileNameGetBase(names[i]), copyBuffer);
    // Returning here also skips the removal, so no source is deleted after a fatal failure.
    if (result == ADD_FATAL) {
      zipClose(zip, nullptr);
      return -1;
    }
    added[static_cast<size_t>(i)] = result == ADD_OK;
  }
  if (zipClose(zip, nullptr) != ZIP_OK)
    kpgError(2033, 1, "Failed to close zip file \"%s\"\n", archive);
  // Only the value 1 asks for removal.
  if (remove != 1) return 0;
  if (ikfuMonitor(KFU_MONITOR_REMOVE)) kpgMonitorPrint(kfuModuleIndex(), "Removing Files\n");
  for (int i = 0; i < count; ++i) {
    // A file that did not make it into the archive stays where it is.
    if (!added[static_cast<size_t>(i)]) continue;
    if (ikfuMonitor(KFU_MONITOR_REMOVE_FILE))
      kpgMonitorPrint(kfuModuleIndex(), "Rm: %s\n", names[i]);
    kpgUnlink(names[i]);
  }
  return 0;
}

int kfuDirectoryCreateZip(const char *directory, const char *archive) {
  kfuLibraryRegister();
  return createDirectoryZip(directory, archive, nullptr, 0, false);
}

// The given names are walked instead of the directory's listing. They are relative to the
// directory, and one ending in "/" stands for a sub-directory.
int kfuDirectoryCreateZipListed(const char *directory, const char *archive, char **names,
                                int count) {
  kfuLibraryRegister();
  return createDirectoryZip(directory, archive, names, count, true);
}

// The archive stays open, and relative is the number of leading characters left out of entry
// names. The path buffer may come back with a slash added. A directory gets no entry of its own,
// so an empty one leaves no trace in the archive.
int kfuZipAddDirectory(kfuZip archive, char *pathBuffer, int relative, char *copyBuffer) {
  if (!ensureSlash(pathBuffer, relative)) return -1;
  char **names = nullptr;
  int count = kpgDirectoryList(pathBuffer, &names);
  if (count < 0)
    return kpgError(2032, 1, "Failed to get directory listing of \"%s\" - cannot add to zip file\n",
                    pathBuffer);
  int result = walk(archive, pathBuffer, relative, copyBuffer, names, count, false);
  kpgStringArrayFree(count, names);
  return result;
}

// The names remain the caller's and are not freed here.
int kfuZipAddDirectoryListed(kfuZip archive, char *pathBuffer, int relative, char *copyBuffer,
                             char **names, int count) {
  if (!ensureSlash(pathBuffer, relative)) return -1;
  return walk(archive, pathBuffer, relative, copyBuffer, names, count, true);
}

bool kfuZipIsListed(const char *name, char **names, int count) {
  if (!name) return false;
  std::string bare = name;
  size_t dot = bare.rfind('.');
  // Only a last suffix that is a version is cut: "part.qxs.3" is looked up as "part.qxs", while
  // "part.0" stays whole. A list item matches if it contains the result, regardless of case.
  if (dot != std::string::npos && numericVersion(bare.c_str() + dot + 1)) bare.resize(dot);
  const char *utf8 = kpgStringSystemToUTF8Temp(bare.c_str());
  for (int i = 0; i < count; ++i)
    if (names[i] && (strcasecmp(names[i], utf8) == 0 || strcasestr(names[i], utf8))) return true;
  return false;
}

// Returns 1 on success and -1 on failure. After a failure the files already written stay on disk,
// and the list still holds their paths for the caller to free.
int kfuZipExtract(const char *archive, const char *directory, const char *filter, char ***list,
                  int *count) {
  kfuLibraryRegister();
  // The list is filled only when both pointers are given; a single one is just reset.
  bool wantList = list && count;
  if (count) *count = 0;
  if (list) *list = nullptr;
  Reader reader;
  if (openReader(reader, archive) < 0) return -1;
  // Done before the loop, so a refused archive creates no file or directory.
  if (!fitsFreeSpace(reader, directory)) return closeWith(reader, -1);
  std::vector<char> buffer(EXTRACT_CHUNK);
  for (ZPOS64_T i = 0; i < reader.global.number_entry; ++i) {
    char *name = entryName(reader);
    if (!name) return closeWith(reader, -1);
    int result = extractEntry(reader, directory, filter, name, buffer.data(),
                              wantList ? list : nullptr, wantList ? count : nullptr);
    free(name);
    if (result < 0) return closeWith(reader, -1);
    // The loop is bounded by the declared entry count and also ends early when minizip finds no
    // next entry.
    if (unzGoToNextFile(reader.zip) != UNZ_OK) break;
  }
  return closeWith(reader, 1);
}

// Returns a heap path that the caller frees, or null after a failure. The file lies in the
// temporary directory, which is not deleted here.
char *kfuZipExtractQxz(const char *package) {
  kfuLibraryRegister();
  char *base = nullptr;
  kpgFileNameSplit(package, nullptr, &base, nullptr);
  char *directory = base ? kpgFileNameCreateTempDir(nullptr, base) : nullptr;
  char *result = nullptr;
  if (directory && kfuZipExtract(package, directory, nullptr, nullptr, nullptr) < 0) {
    kpgError(2033, 1, "Failed to unzip QXZ file %s\n", package);
  } else if (directory) {
    // A file named after the package is preferred; otherwise the directory must hold exactly one
    // .qxs file.
    result = kpgFileNameFind(joinPath(directory, base).c_str(), ".qxs", 1, nullptr);
    if (!result) {
      char **names = nullptr;
      int n = kpgDirectoryList(directory, &names);
      int matches = 0;
      for (int i = 0; i < n; ++i) {
        size_t length = strlen(names[i]);
        // The counter comes last in the condition, so only matching names are counted and only the
        // first is copied. The length test excludes a file called just ".qxs".
        if (length > 4 && strcasecmp(names[i] + length - 4, ".qxs") == 0 && matches++ == 0)
          result = kpgStrdup(joinPath(directory, names[i]).c_str());
      }
      if (n > 0) kpgStringArrayFree(n, names);
      // With several candidates the choice would be arbitrary, so the copied path is dropped. A
      // failed listing ends here too, with 0 matches.
      if (matches != 1) {
        free(result);
        result = nullptr;
        kpgError(2033, 1, "Failed to find %s.qxs in %s.qxz\n", base, base);
      }
    }
  }
  free(directory);
  free(base);
  return result;
}

// Returns 1 if found, 0 if not and -1 when the archive cannot be read; an archive without entries
// also gives -1.
int kfuZipHasEntry(const char *archive, const char *name) {
  kfuLibraryRegister();
  Reader reader;
  if (openReader(reader, archive) < 0) return -1;
  int found = 0;
  for (ZPOS64_T i = 0; i < reader.global.number_entry && !found; ++i) {
    char *entry = entryName(reader);
    if (!entry) return closeWith(reader, -1);
    const char *slash = strrchr(entry, '/');
    // Only the last path component is compared, regardless of case: "sub/Kit.QXS" answers to
    // "kit.qxs". A null name is never found.
    found = name && strcasecmp(slash ? slash + 1 : entry, name) == 0;
    free(entry);
    if (unzGoToNextFile(reader.zip) != UNZ_OK) break;
  }
  return closeWith(reader, found);
}
