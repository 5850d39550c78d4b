// File names: parsing, joining, normalising, searching, creating the
// directories of a path and making unique temporary names.
//
// Kit names use "/" as separator; "\" and a leading drive letter ("c:") are
// accepted on input and normalised away (the root is "/"). Every operation that
// returns a name returns a heap copy (free()) unless it says it works in place.
#pragma once

#include "kpg_limits.h"

enum { KPG_PATH_SIZE = KPG_LIMIT_PATH };

// Fixed sub-directories of the output layout.
#define KPG_DIR_OLFILES "olfiles"
#define KPG_DIR_TEXTURE "texture"
#define KPG_DIR_OBLCONNECT "oblconnect"
#define KPG_DIR_VDIFILES "vdifiles"

// Flag bit of kpgFileNameCreateInVdifilesDir: library form (".vdl", keeps the
// second sub-directory).
enum { KPG_VDI_LIBRARY = 0x4 };

// Flags of kpgFileNameFind.
enum {
  KPG_FIND_AS_GIVEN = 1, // the (corrected) name itself
  KPG_FIND_IN_LIST = 2,  // the directories of the ";"-separated list
  KPG_FIND_IN_PATH = 4,  // the directories of "PATH" (instead of the list)
};

// ---- Parsing
// Pointer into path: the name after any drive/device prefix and directories.
const char *kpgFileNameGetBase(const char *path);
// directory (separator included), base (up to the last "."), extension.
void kpgFileNameSplit(const char *path, char **directory, char **base, char **extension);
// In place: drops a final ".<positive number>".
void kpgFileNameRemoveVersion(char *name);
void kpgFileNameToSlash(char *name);
void kpgFileNameToBackslash(char *name);
bool kpgFileNameExists(const char *path);
bool kpgFileNameIsDirectory(const char *path);

// ---- Joining
char *kpgFileNameCreate(const char *directory, const char *name, const char *extension);
char *kpgFileNameCreateInSubDir(const char *directory, const char *subDirectory,
                                const char *subDirectory2, const char *name, const char *extension);
char *kpgFileNameCreateInOlfilesDir(const char *directory, int flag, const char *subDirectory2,
                                    const char *name, const char *extension);
char *kpgFileNameCreateInTextureDir(const char *directory, int flag, const char *subDirectory2,
                                    const char *name, const char *extension);
char *kpgFileNameCreateInOblconnectDir(const char *directory, int flag, const char *subDirectory2,
                                       const char *name, const char *extension);
char *kpgFileNameCreateInVdifilesDir(const char *directory, int flag, const char *subDirectory2,
                                     const char *name, int flags);
// "<name>_<number>" for number >= 0, else a copy of the name.
char *kpgFileNameAddNumber(const char *name, int number);

// ---- Normalising and searching
// Absolute path with "/" separators, "." and ".." resolved, no final "/".
char *kpgFileNameCorrect(const char *name);
char *kpgFileNameFind(const char *name, const char *extension, int flags, const char *list);
// Tries ".com", ".exe", ".btm", ".bat", ".cmd", then the bare name when it is
// an executable file; in the current directory and, for a name without "/",
// along "PATH".
char *kpgFileNameFindProgram(const char *name);
// Creates the directories before each "/"; their count, 0 when the path
// exists, -1 when refused or failed (error 1009).
int kpgFileNameCreatePath(const char *path, int ask);

// ---- Temporary names (sequence numbers 0..999). File names are reserved by
// creating the file exclusively, so two processes never get the same one.
char *kpgFileNameCreateTemp(const char *path);
char *kpgFileNameCreateTempInTemp(const char *name);
char *kpgFileNameCreateTempFileInDirEx(const char *directory, const char *prefix,
                                       const char *extension);
char *kpgFileNameCreateTempFileEx(const char *prefix, const char *extension);
// Creates and returns "<directory>/<name><n>/" (directory defaults to the
// temporary directory).
char *kpgFileNameCreateTempDir(const char *directory, const char *name);

// Copies name into out (KPG_PATH_SIZE bytes) with "&", '"', "'", "<", ">"
// escaped for XML; -1 (out empty) when the result does not fit.
int kpgFileNameEscapeXml(const char *name, char *out);
