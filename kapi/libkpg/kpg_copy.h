// Small file operations: copies and moves (rename first, copy across file
// systems; never through a shell), backups of an output before it is
// overwritten, whole-file reads and the allowed-file list of a viewer tool.
#pragma once

// Flags of kpgFileReadText.
enum {
  KPG_READ_EMPTY_NULL = 1, // an empty file gives null instead of ""
  KPG_READ_TEXT = 2,       // drop CR before LF and a final Ctrl-Z
};

// 0 or -1. Nothing is done (0) when both name the same file.
int kpgFileCopy(const char *destination, const char *source);
int kpgFileMove(const char *destination, const char *source);
// Copies the bytes (errors 1023-1026).
int kpgFileCopyContents(const char *destination, const char *source);

// Moves an existing file into its backup directory ("qxlens.sav" beside it, or
// "QXLENS_SAVE"; "DISABLE" removes the file instead). Returns the number of
// directories created for it, 1 when the file does not exist, -1 on failure.
// *backup (when given) receives the backup path, heap text, or null.
int kpgFileNameBackup(const char *path, char **backup);
// Removes the backup file and then `directories` levels of its directories.
int kpgFileNameRemoveBackup(const char *backup, int directories);

// Whole file as a heap text (ending at its first zero byte); null when missing.
char *kpgFileReadText(const char *path, int flags);
// "<root>/etc/<tool>tools/allowed-list.txt" read as text; null when absent.
char *kpgAllowedListRead(const char *tool);
