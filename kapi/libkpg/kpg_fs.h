// UTF-8 mode and the kit's file-system and environment calls.
//
// The kit runs in one text mode for the whole process. In UTF-8 mode (the
// default) every file name, environment value and command-line word is UTF-8;
// otherwise texts are the system code page's. Every other part of the kit calls
// these wrappers instead of the operating system. On POSIX systems file names
// are byte strings, so both modes end in the same plain call: the mode decides
// only how find records and a few texts are read.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

// ---- UTF-8 mode ------------------------------------------------------------

// The mode; decided on first use from "QXLENS_UTF8_ENCODING" (unset: on, and the
// variable is set to "TRUE" for child processes; "FALSE" in any case: off).
bool kpgIsUTF8();

// Puts "QXLENS_UTF8_ENCODING=TRUE" or "=FALSE" into the environment. Chooses the
// mode only when called before its first use; children inherit it either way.
void kpgEnableUTF8(int flag);

// Rebuilds the argument words from the process's own command line as heap
// copies (UTF-8), unless "QXLENS_DATA_BASE" is set. The caller's array must have
// room for every word of the command line.
void kpgGetCommandW(int *argc, char **argv);

// ---- File-system wrappers --------------------------------------------------

// Status record of kpgStat (64-bit times and sizes).
typedef struct stat kpgStatRecord;

// Attribute bits of a find record.
inline constexpr uint32_t KPG_FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t KPG_FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t KPG_FILE_ATTRIBUTE_NORMAL = 0x80;

// One entry of a directory search. The find calls take a "wide" and a "narrow"
// record; only the one that belongs to the mode (wide in UTF-8 mode) is filled,
// so read entries through kpgFindDataGetName.
struct kpgFindData {
  uint32_t attributes; // KPG_FILE_ATTRIBUTE_* bits
  int64_t size;        // bytes
  int64_t mtime;       // seconds since the epoch
  char name[256];      // entry name without directory
};
typedef kpgFindData kpgFindDataW;
typedef kpgFindData kpgFindDataA;

// Search handle; kpgFindInvalid when a search could not start.
typedef intptr_t kpgFindHandle;
inline constexpr kpgFindHandle kpgFindInvalid = -1;

int kpgAccess(const char *path, int mode);               // 0 or -1
int kpgChdir(const char *path);                          // 0 or -1
int kpgOpen(const char *path, int flags);                // descriptor or -1 (-1 for null/empty)
FILE *kpgFopen(const char *path, const char *mode);      // null for null/empty path or mode
int kpgRename(const char *oldPath, const char *newPath); // 0 or non-zero
int kpgUnlink(const char *path);                         // 0 or -1; 0 for null/empty
int kpgStat(const char *path, kpgStatRecord *status);    // 0 or -1; -1 for null/empty
int kpgMkdir(const char *path);                          // 0 success, 1 failure
int kpgRmdir(const char *path);                          // non-zero success, 0 failure

// Directory search with the wildcards "*" and "?" in the last component ("*.*"
// matches every entry). "." and ".." are returned like other entries.
kpgFindHandle kpgFindFirstFile(const char *pattern, kpgFindDataW *wide, kpgFindDataA *narrow);
int kpgFindNextFile(kpgFindHandle handle, kpgFindDataW *wide, kpgFindDataA *narrow);
// Ends a search and releases its handle; 0, or -1 for an invalid handle.
int kpgFindClose(kpgFindHandle handle);
// Heap copy (kpgMalloc) of the entry's name; the caller frees it.
char *kpgFindDataGetName(const kpgFindDataW *wide, const kpgFindDataA *narrow);

// Current directory into the caller's buffer (cut to fit; empty on failure).
char *kpgGetCwd(int size, char *buffer);

// Environment. kpgGetenv's result must be copied before the environment changes.
const char *kpgGetenv(const char *name);
// "name=value" sets, "name=" removes; the text is copied. 0 or -1.
int kpgPutenv(const char *assignment);

// Dynamic libraries. Open: the loader's handle, or null (the reason then in
// kpgLibraryLastError). Symbol: the export's address, or null. Release: 0, or
// -1 when the loader refused. LastError: the code of the last failure (errno
// when the system set one, else 1), 0 after a success.
void *kpgLibraryOpen(const char *path);
void *kpgLibrarySymbol(void *handle, const char *name);
int kpgLibraryRelease(void *handle);
int kpgLibraryLastError(void);
// The loader's own text for the last failure, or null.
const char *kpgLibraryLastErrorText(void);

bool kpgFileExists(const char *path);
bool kpgFileIsDirectory(const char *path);
bool kpgFileIsWritable(const char *path);

// ---- Text tests that depend on the mode -----------------------------------

bool kpgIsSpace(int c);
bool kpgStringHasNonAscii(const char *text);
