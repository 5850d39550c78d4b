// kso: shared libraries loaded at run time. One load of a path is shared by
// every user through a use count; the last close unloads it.
#pragma once

// The information function a library built for the kit exports as
// "kapiFileInfo": its version text (the library's own).
typedef const char *(*ksoInfoFunction)(void);

struct ksoFile {
  ksoFile *next;                // process-wide list, most recently loaded first
  char *name;                   // the normalised path, owned
  ksoInfoFunction infoFunction; // "kapiFileInfo" when opening checked for it
  unsigned useCount;            // opens not yet matched by a close
  void *module;                 // the loader's handle
};

// Monitor topics of the "kso" module.
enum : unsigned {
  KSO_MONITOR_OPEN = 0x1,
  KSO_MONITOR_CLOSE = 0x2,
  KSO_MONITOR_SYMBOL = 0x4,
  KSO_MONITOR_INFO = 0x8,
};

// Error codes.
enum {
  KSO_ERROR_OPEN = 14000,     // the library cannot be loaded
  KSO_ERROR_NOT_KAPI = 14001, // the check flag is set and "kapiFileInfo" is missing
  KSO_ERROR_CLOSE = 14002,    // the library cannot be released
  KSO_ERROR_NOT_OPEN = 14003, // a close of an entry that is not open
};

// Registers module "kso" once; its module index.
int ksoLibraryRegister(void);
// The shared entry of a path (use count raised), or null after 14000 or 14001.
// With the check flag the library must export "kapiFileInfo".
ksoFile *ksoFileOpen(const char *path, int check);
// 0, or -1 when the loader refused (the entry is released all the same) or
// the entry is not open (nothing is touched: 14003).
int ksoFileClose(ksoFile *file);
// The export's address, or null (no error: a missing entry is the caller's
// to report).
void *ksoFileGetSymbolAddress(ksoFile *file, const char *symbol);
// The text of the library's information function, or null with a warning.
const char *ksoFileGetVersionString(ksoFile *file);
// The loader's handle of a path, without the list or a count.
void *ksoLoadLibrary(const char *path);
