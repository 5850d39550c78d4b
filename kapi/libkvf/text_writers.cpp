// What the text structure writers (the ED files, the scene script and the
// product list) share: placements, the written counts of instance targets
// and the names of author-state references.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kvf_as.h"

// Formats twice, first to measure and then to write. The first pass uses up args, hence the copy
// for the second. A formatting error gives an empty string.
std::string ikvfFormat(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

// Compares bytes, so a matrix with -0.0 in place of 0 is not the identity.
bool ikvfIsIdentity(const double *m) {
  static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return std::memcmp(m, identity, sizeof identity) == 0;
}

// The node's own placement wins over the other's; they are not multiplied. Null means there is no
// placement to write.
const double *ikvfPlacement(const kvfAssembly *node, const kvfAssembly *other) {
  if (!ikvfIsIdentity(node->transform)) return node->transform;
  if (other && !ikvfIsIdentity(other->transform)) return other->transform;
  return nullptr;
}

// Returns the count before this call, so the first call gives 0 and the second 1. The count sits
// above the low 16 flag bits and stops at 65535 instead of overflowing.
int ikvfTakeWriteCount(kvfAssembly *node) {
  uint32_t count = node->flags >> KVF_ASSEMBLY_WRITE_COUNT_SHIFT;
  if (count < 0xFFFF)
    node->flags = (node->flags & 0xFFFFu) | ((count + 1) << KVF_ASSEMBLY_WRITE_COUNT_SHIFT);
  return static_cast<int>(count);
}

std::string ikvfAuthorStateRefName(kvfAuthorStateRef *ref) {
  if (ref->name) return ref->name;
  if (ref->file && ref->file->name) return ref->file->name;
  kvfAuthorStateRefSetName(ref, kpgStringSystemToKapiTemp(ref->fileName));
  std::string name = ref->name ? ref->name : "";
  size_t dot = name.rfind('.');
  // Cuts the last extension: "part.asm" gives "part", while ".asm" stays whole.
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

bool ikvfAuthorStateRefFileName(kvfFile *file, kvfAuthorStateRef *ref) {
  if (ref->fileName) return true;
  char *name = kvfFileCreateCountedName(file, 0, "qxa");
  if (!name) return false;
  kvfAuthorStateRefSetFileName(ref, name);
  std::free(name);
  return true;
}

std::string ikvfMaskedWorkspace(const char *workspace) {
  char masked[KVF_NAME_SIZE];
  ikvfFrame().maskPassword(workspace, masked, sizeof masked);
  return masked;
}
