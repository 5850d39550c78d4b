// The least of the conversion frame that the output-file object needs until
// the frame itself lands: package sync and the entries of the services that
// are not available yet (model sync, external writer, update files), which
// answer as "nothing there".
#include "kvcon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "krcp.h"

namespace {

struct FrameState {
  int packageSyncMode = 0;
  const char *packageSyncDir = nullptr;
};

FrameState frame;

} // namespace

char *kvconContentServiceName(const char *path) { return kpgStrdup(path); }

void kvconMaskPassword(const char *workspace, char *out, size_t size) {
  if (!out || size == 0) return;
  std::string text = workspace ? workspace : "";
  static const char marker[] = ":passwd:";
  size_t at = text.find(marker);
  if (at != std::string::npos) text = text.substr(0, at + sizeof marker - 1) + "***";
  std::snprintf(out, size, "%s", text.c_str());
}

void kvconPackageSyncReset(void) {
  frame.packageSyncMode = 0;
  frame.packageSyncDir = nullptr;
}
void kvconSetPackageSyncMode(int mode) { frame.packageSyncMode = mode; }
int kvconGetPackageSyncMode(void) { return frame.packageSyncMode; }
const char *kvconGetPackageSyncDir(void) { return frame.packageSyncDir; }

static bool copyFile(const std::string &from, const std::string &to) {
  FILE *in = kpgFopen(from.c_str(), "rb");
  if (!in) return false;
  FILE *out = kpgFopen(to.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char block[4096];
  size_t n;
  bool ok = true;
  while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0)
    ok = std::fwrite(block, 1, n, out) == n;
  ok = !std::ferror(in) && ok;
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

void kvconPackageSyncFiles(const char *fromDirectory, const char *toDirectory, const char *name) {
  if (!fromDirectory || !toDirectory) return;
  std::string from = fromDirectory, to = toDirectory;
  kpgFindData wide, narrow;
  kpgFindHandle handle = kpgFindFirstFile((from + "*").c_str(), &wide, &narrow);
  if (handle == kpgFindInvalid) {
    kpgWarning(1, "Failed to get list of files synchronised for package sync.\n");
    return;
  }
  do {
    char *entry = kpgFindDataGetName(&wide, &narrow);
    bool skip = !entry || std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0 ||
                (wide.attributes & KPG_FILE_ATTRIBUTE_DIRECTORY) ||
                (name && std::strcmp(entry, name) != 0);
    if (!skip && !copyFile(from + entry, to + entry))
      kpgWarning(1, "Failed to copy generated file from \"%s\" to \"%s\" for package sync.\n",
                 (from + entry).c_str(), (to + entry).c_str());
    std::free(entry);
  } while (kpgFindNextFile(handle, &wide, &narrow));
  kpgFindClose(handle);
}

// Method 3 needs the workgroup manager's file-sync library, which is not
// available yet: such a job fails; the other methods read the model in place.
int kvconSyncModel(krcpFile *recipe, const char *source, const char *workspace, const char *part,
                   const char *form, char *localPath, char **outSource, char **outWorkspace,
                   void **outHandle) {
  (void)source, (void)workspace, (void)part, (void)form, (void)localPath;
  if (outSource) *outSource = nullptr;
  if (outWorkspace) *outWorkspace = nullptr;
  if (outHandle) *outHandle = nullptr;
  int method = recipe ? krcpNodeGetInt(recipe->adapterNode, "hailmoorMethod", 1) : 1;
  if (method == 3) {
    kpgError(13032, 1, "File-sync library is not available to fetch [%s]\n",
             source ? source : "<NULL>");
    return 0;
  }
  return 1;
}

// No external writer library can be loaded yet.
int kvconExternWriterLoad(kvfFile *file, const char *format) {
  (void)file, (void)format;
  return -1;
}
kvconStructureWrite kvconExternWriterGetStructureWrite(void) { return nullptr; }
kvconShapeWrite kvconExternWriterGetShapeWrite(void) { return nullptr; }
const char *kvconExternWriterGetExtension(void) { return nullptr; }

// No update file can be pending before the frame's options exist.
int kvconApplyUpdateXml(kvfFile *file) {
  (void)file;
  return -1;
}
