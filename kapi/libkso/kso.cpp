// Shared libraries: the process-wide list of open libraries with their use
// counts, symbol lookups and the information function of kit libraries.
#include "kso.h"

#include <cstdlib>
#include <cstring>

#include "kpg.h"

namespace {

// Zero until ksoLibraryRegister has run; while it is zero, KSO_MONITOR prints nothing.
int moduleIndex = 0;
ksoFile *openList = nullptr;

// The do/while makes the macro one statement, so it can stand in an unbraced if/else as in
// ksoFileGetSymbolAddress. The arguments are evaluated only when the topic is on, so they must not
// have side effects.
#define KSO_MONITOR(bit, ...)                                 \
  do {                                                        \
    if (moduleIndex != 0 && kpgMonitorOn(moduleIndex, (bit))) \
      kpgMonitorPrint(moduleIndex, __VA_ARGS__);              \
  } while (0)

// The match is exact, so the name must already have gone through kpgFileNameCorrect, as the stored
// names have.
ksoFile *findOpen(const char *name) {
  for (ksoFile *entry = openList; entry; entry = entry->next) {
    KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: Comparing %s with %s\n", name, entry->name);
    if (std::strcmp(entry->name, name) == 0) return entry;
  }
  return nullptr;
}

// Compares addresses only and never reads through the argument, so a pointer to a freed entry can
// be passed.
bool isListed(const ksoFile *file) {
  for (const ksoFile *entry = openList; entry; entry = entry->next)
    if (entry == file) return true;
  return false;
}

// Walks the links rather than the entries, so the head needs no case of its own: with A, B, C in
// the list, removing B writes C into A's next. The entry itself is not freed.
void unlink(ksoFile *file) {
  for (ksoFile **link = &openList; *link; link = &(*link)->next)
    if (*link == file) {
      *link = file->next;
      return;
    }
}

// Frees memory only. The module must have been released and the entry unlinked before, since the
// handle and the next link are lost here.
void release(ksoFile *file) {
  std::free(file->name);
  std::free(file);
}

// The information function of a library, or null after 14001.
ksoInfoFunction checkKapi(ksoFile *file) {
  KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: Performing version check for %s\n", file->name);
  // The lookup reads the entry's module, so the library must be loaded before the check.
  auto info = reinterpret_cast<ksoInfoFunction>(ksoFileGetSymbolAddress(file, "kapiFileInfo"));
  if (!info)
    kpgError(KSO_ERROR_NOT_KAPI, 1, "File \"%s\" is not a valid KAPI shared object\n", file->name);
  return info;
}

// A second open shares the entry. A check asked for now is made now when the
// first open did not make it: a library that is not the kit's is refused
// whoever loaded it first.
ksoFile *openAgain(ksoFile *entry, int check) {
  if (check && !entry->infoFunction) {
    ksoInfoFunction info = checkKapi(entry);
    // The count is still unchanged here, so a refused open needs no close and earlier users keep
    // the library.
    if (!info) return nullptr;
    entry->infoFunction = info;
  } else {
    KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: Performing version check for %s\n", entry->name);
  }
  ++entry->useCount;
  KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: %s already open. Count is now %u, returning %p\n",
              entry->name, entry->useCount, static_cast<void *>(entry));
  return entry;
}

// Takes ownership of the name: it goes into the entry, or is freed on each failure path.
ksoFile *openNew(char *name, int check) {
  KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: %s is not open. Attempting to open now\n", name);
  // Zeroed memory leaves infoFunction null when no check is asked for, which is how openAgain
  // knows that the check is still to be made.
  auto *file = static_cast<ksoFile *>(std::calloc(1, sizeof(ksoFile)));
  if (!file) {
    std::free(name);
    return nullptr;
  }
  file->name = name;
  KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: Got ksoFile *memory for %s\n", name);
  file->module = kpgLibraryOpen(name);
  if (!file->module) {
    kpgError(KSO_ERROR_OPEN, 1, "kso: Failed to open library \"%s\" (Error %d)\n", name,
             kpgLibraryLastError());
    if (const char *reason = kpgLibraryLastErrorText())
      KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: %s\n", reason);
    // Frees the name too, so the messages that print it come first.
    release(file);
    return nullptr;
  }
  if (check) {
    file->infoFunction = checkKapi(file);
    if (!file->infoFunction) {
      // The handle is stored in the entry, so the module is released first. The entry is not in
      // the list yet and needs no unlinking.
      kpgLibraryRelease(file->module);
      release(file);
      return nullptr;
    }
  }
  // The entry joins the list only after loading and any check have succeeded, so findOpen never
  // meets a half-opened library.
  file->useCount = 1;
  file->next = openList;
  openList = file;
  KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: %s now open OK. Count is now %u, returning %p\n",
              name, file->useCount, static_cast<void *>(file));
  return file;
}

} // namespace

int ksoLibraryRegister(void) {
  if (moduleIndex != 0) return moduleIndex;
  kpgLibraryRegister();
  moduleIndex = kpgModuleRegister("kso");
  kpgModuleSetInfo(moduleIndex, "Shared Object Library", "20.0.0.0-P5KNN2");
  return moduleIndex;
}

ksoFile *ksoFileOpen(const char *path, int check) {
  if (!path || !*path) {
    kpgError(KSO_ERROR_OPEN, 1, "kso: Failed to open library \"%s\" (Error %d)\n", "", 2);
    return nullptr;
  }
  KSO_MONITOR(KSO_MONITOR_OPEN, "ksoFileOpen: Called with %s\n", path);
  // Spellings of a path that normalise to the same text share one entry. The result is a heap
  // string owned by this function until openNew takes it.
  char *name = kpgFileNameCorrect(path);
  if (!name) return nullptr;
  if (ksoFile *entry = findOpen(name)) {
    // The entry found has its own copy of the name.
    std::free(name);
    return openAgain(entry, check);
  }
  return openNew(name, check);
}

int ksoFileClose(ksoFile *file) {
  KSO_MONITOR(KSO_MONITOR_CLOSE, "ksoFileClose: Called with %p\n", static_cast<void *>(file));
  // Only an entry of the list is touched: a second close of an unloaded
  // library must not reach memory that was freed with it.
  if (!file || !isListed(file)) {
    kpgError(KSO_ERROR_NOT_OPEN, 1, "Shared object entry %p is not open\n",
             static_cast<void *>(file));
    return -1;
  }
  KSO_MONITOR(KSO_MONITOR_CLOSE, "ksoFileClose: Current count for %s is %u\n", file->name,
              file->useCount);
  // A listed entry has a count of at least 1, so the unsigned count cannot wrap. After two opens,
  // the first close goes from 2 to 1 and returns here; the second reaches 0 and unloads.
  if (--file->useCount > 0) {
    KSO_MONITOR(KSO_MONITOR_CLOSE, "ksoFileClose: Library %s still in use. New count is %u.\n",
                file->name, file->useCount);
    return 0;
  }
  KSO_MONITOR(KSO_MONITOR_CLOSE, "ksoFileClose: About to close library %s.\n", file->name);
  int result = 0;
  if (kpgLibraryRelease(file->module) == 0) {
    KSO_MONITOR(KSO_MONITOR_CLOSE, "ksoFileClose: Closed library %s OK. Removing from list\n",
                file->name);
  } else {
    kpgError(KSO_ERROR_CLOSE, 1, "Failed to close shared object \"%s\" (Error %d)\n", file->name,
             kpgLibraryLastError());
    // A refusal changes only the return value; the entry is still removed and freed below, so the
    // caller must not retry the close.
    result = -1;
  }
  // Must precede release, because unlinking reads the entry's next link.
  unlink(file);
  KSO_MONITOR(KSO_MONITOR_CLOSE, "ksoFileClose: Removed %s from list. About to kpgFree memory.\n",
              file->name);
  release(file);
  KSO_MONITOR(KSO_MONITOR_CLOSE, "ksoFileClose: Free memory complete.\n");
  return result;
}

// A null entry or symbol gives null without an error. The entry is not looked up in the list, so
// it must still be open.
void *ksoFileGetSymbolAddress(ksoFile *file, const char *symbol) {
  KSO_MONITOR(KSO_MONITOR_SYMBOL, "ksoFileGetSymbolAddress: Called with %p %p\n",
              static_cast<void *>(file), static_cast<const void *>(symbol));
  if (!file || !symbol) return nullptr;
  KSO_MONITOR(KSO_MONITOR_SYMBOL, "ksoFileGetSymbolAddress: Library %s, Symbol %s\n", file->name,
              symbol);
  void *address = kpgLibrarySymbol(file->module, symbol);
  if (address)
    KSO_MONITOR(KSO_MONITOR_SYMBOL,
                "ksoFileGetSymbolAddress: Resolved symbol %s using %s. Address is %p\n", symbol,
                file->name, address);
  else
    KSO_MONITOR(KSO_MONITOR_SYMBOL,
                "ksoFileGetSymbolAddress: Failed to resolve symbol %s using %s\n", symbol,
                file->name);
  return address;
}

const char *ksoFileGetVersionString(ksoFile *file) {
  KSO_MONITOR(KSO_MONITOR_INFO, "ksoFileGetInfo: Called with %p %p\n", static_cast<void *>(file),
              file ? reinterpret_cast<void *>(file->infoFunction) : nullptr);
  // The function is known only if some open of this library asked for the check; otherwise the
  // answer is null, even if the library exports it. The text belongs to the library, so it must
  // not be used after the last close.
  if (file && file->infoFunction) return file->infoFunction();
  kpgWarning(1, "ksoFileGetVersionString: No info function in file %s\n",
             file && file->name ? file->name : "<NULL>");
  return nullptr;
}

// The result is a bare loader handle, not a ksoFile, so it must not be passed to ksoFileClose or
// the other entry functions.
void *ksoLoadLibrary(const char *path) { return kpgLibraryOpen(path); }
