// Package sync of a package-export job: the mode that the output-file object
// switches on when the server asks for a package, the directory of the
// synchronised files and their copy into the output.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvcon.h"
#include "kpg.h"

namespace {

struct PackageSync {
  int mode = 0;
  const char *directory = nullptr; // not owned
};

PackageSync packageSync;

} // namespace

void kvconPackageSyncReset(void) {
  packageSync.mode = 0;
  packageSync.directory = nullptr;
}
void kvconSetPackageSyncMode(int mode) { packageSync.mode = mode; }
int kvconGetPackageSyncMode(void) { return packageSync.mode; }
const char *kvconGetPackageSyncDir(void) { return packageSync.directory; }

void kvconPackageSyncFiles(const char *fromDirectory, const char *toDirectory, const char *name) {
  if (!fromDirectory || !toDirectory) return;
  std::string from = fromDirectory, to = toDirectory;
  char **entries = nullptr;
  int count = kpgDirectoryList(from.c_str(), &entries);
  if (count < 0) {
    kpgWarning(1, "Failed to get list of files synchronised for package sync.\n");
    return;
  }
  for (int i = 0; i < count; i++) {
    const char *entry = entries[i];
    size_t length = std::strlen(entry);
    bool directory = length > 0 && entry[length - 1] == '/';
    if (directory || (name && std::strcmp(entry, name) != 0)) continue;
    std::string source = from + entry, target = to + entry;
    if (kpgFileCopy(target.c_str(), source.c_str()) != 0)
      kpgWarning(1, "Failed to copy generated file from \"%s\" to \"%s\" for package sync.\n",
                 source.c_str(), target.c_str());
  }
  kpgStringArrayFree(count, entries);
}
