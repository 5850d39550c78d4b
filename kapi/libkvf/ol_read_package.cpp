// The package OL file ("KSN-PL01"): a count, a table of offsets and binary
// OL files one after another; one of them is read into an assembly's shape
// with the OL reader's frame, its section offsets counted from its own start.
#include <cstring>

#include "ikvf.h"
#include "kvf_olread.h"

namespace {

// The package's own integers are little-endian whatever the host.
bool readWord(kfuFile *f, uint32_t *out) {
  unsigned char b[4];
  if (kfuFileRead(f, 4, 1, b) < 0) return false;
  *out = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// The version of a member's first ten bytes: binary OL files only.
int memberVersion(const char *id) {
  if (id[8] != 'B') return 0;
  for (int version : {9, 8, 7}) {
    char plain[9], marked[9];
    std::snprintf(plain, sizeof plain, "KSN-OL%02d", version);
    std::snprintf(marked, sizeof marked, "KSN+OL%02d", version);
    if (std::memcmp(id, plain, 8) == 0 || std::memcmp(id, marked, 8) == 0) return version;
  }
  return std::memcmp(id, "KSN-OL06", 8) == 0 ? 6 : 0;
}

// Opens the package at member index; the member's start, or -1 after the
// error that says why.
int64_t openMember(kol6Reader *r, const char *path, int index, char id[10]) {
  r->handle = kfuFileOpenRead(path, nullptr, 0);
  if (!r->handle)
    return kpgError(KOL6_ERROR_PACKAGE_OPEN, 1, "Failed to open package ol file [%s]\n", path);
  char magic[8];
  uint32_t count, offset;
  if (kfuFileRead(r->handle, 8, 1, magic) < 0 || std::memcmp(magic, "KSN-PL01", 8) != 0 ||
      !readWord(r->handle, &count))
    return kpgError(KOL6_ERROR_PACKAGE_MAGIC, 1,
                    "File [%s] not recognised as a Package OL v1 file\n", path);
  if (index < 0 || static_cast<uint32_t>(index) >= count)
    return kpgError(KOL6_ERROR_PACKAGE_INDEX, 1,
                    "Give index %d is too great for Package OL file [%s]\n", index, path);
  if ((index > 0 && kfuFileSkip(r->handle, 4 * int64_t{index}) < 0) ||
      !readWord(r->handle, &offset) || static_cast<int32_t>(offset) < 0)
    return kpgError(KOL6_ERROR_PACKAGE_MAGIC, 1,
                    "Failed to read offset for index %d in package OL file [%s]\n", index, path);
  int64_t start = int64_t{offset} + 4 * int64_t{count} + 12;
  if (kfuFileSeek(r->handle, start, SEEK_SET) < 0 || kfuFileRead(r->handle, 10, 1, id) < 0)
    return kpgError(KOL6_ERROR_PACKAGE_INDEX, 1,
                    "Failed to read file id of shape index %d in package OL file [%s]\n", index,
                    path);
  return start;
}

} // namespace

int kolPackageShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path, int index) {
  if (!file || !assembly || !path) return -1;
  if (assembly->shape)
    return kpgError(KOL6_ERROR_HAS_SHAPE, 1, "kol6ShapeRead: Assembly must not have a shape\n");
  auto reader = std::make_unique<kol6Reader>();
  kol6Reader *r = reader.get();
  char id[10];
  int64_t start = openMember(r, path, index, id);
  int result = start < 0 ? -1 : 0;
  int version = result == 0 ? memberVersion(id) : 0;
  if (result == 0 && version == 0) {
    char text[11];
    for (int i = 0; i < 10; ++i) text[i] = id[i] >= 32 && id[i] < 127 ? id[i] : '?';
    text[10] = '\0';
    result = kpgError(KOL6_ERROR_PACKAGE_MEMBER, 1,
                      "Failed to identify file type of shape index %d in package OL file [%s] "
                      "(%d,[%s])\n",
                      index, path, static_cast<int>(start), text);
  }
  if (result == 0) {
    // The member is read like a plain file, never in direct mode.
    uint32_t mode = file->modeFlags;
    file->modeFlags &= ~KOL6_READ_DIRECT;
    r->version = version;
    r->dataStart = start;
    r->pos = 10;
    result = kol6ReaderStart(r, file, assembly, 0, id[9] == 'B');
    file->modeFlags = mode;
    if (result == 0) result = kol6ReadHeader(r);
    if (result == 0) result = kol6ReadSections(r);
  }
  if (r->handle) kfuFileClose(r->handle);
  r->handle = nullptr;
  if (result == 0) kol6ResolveElements(r);
  kol6ReaderFree(r);
  return result;
}
