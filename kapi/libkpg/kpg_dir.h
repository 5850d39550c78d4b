// Directories of a run: start-up, current (as last changed through the kit),
// working ("QXLENS_WORKING_DIR"), installation root and temporary directory;
// listings and tree removal. All kept with "/" separators.
#pragma once

// Records the start directory; run by the library's registration.
void kpgDirectoryInit(void);
// The conversion frame sets this before registering so that start-up does not
// change to "QXLENS_WORKING_DIR".
void kpgDirectorySetFrameInitialised(int flag);
// Where "TEMP directory" complaints go (the frame passes its information
// printer, which reaches a driving parent); null restores plain printing.
void kpgDirectorySetInfoPrinter(void (*printer)(const char *text));

// 1 on success, -1 on failure (warning), 0 for a null path.
int kpgDirectorySetCurrent(const char *path);
// The library's own texts, not copies.
const char *kpgDirectoryGetCurrent(void);
const char *kpgDirectoryGetStart(void);
int kpgDirectoryRestoreStart(void);
int kpgDirectoryRestoreWorking(void);
// "HOME" without a final "/", else the current directory (KPG_PATH_SIZE bytes).
void kpgDirectoryGetHome(char *buffer);
// Current directory of a drive; without drives every letter names the process's
// current directory (KPG_PATH_SIZE bytes).
void kpgDirectoryGetDriveCurrent(int letter, char *buffer);
// Heap copies (free()); the root is null when no root variable was set.
char *kpgDirectoryGetRoot(void);
char *kpgDirectoryGetTemp(void);

// Entry names of the directory part of pattern (everything up to its last
// "/"), directories with a final "/", "." and ".." left out; a pattern without
// "/" lists the root "/". The count, or -1 when the directory cannot be
// searched. Free with kpgStringArrayFree.
int kpgDirectoryList(const char *pattern, char ***names);
// The same, keeping the names that the expression after the last "/" matches
// as a whole (or does not match); 0 with no array when none is kept.
int kpgDirectoryListMatching(const char *pattern, char ***names);
int kpgDirectoryListExcluding(const char *pattern, char ***names);

// 0, or -1 after error 1035.
int kpgDirectoryRemove(const char *directory);
// Removes the tree under path (ending in "/") and the directory itself.
int kpgDirectoryRemoveTree(const char *path);
