// Shape files told apart by their first bytes, and the loader behind it: the
// input is the file, its first byte the load's options (post-processing
// flags and hidden layers). The kind must agree with the first bytes the
// kit reads from the file (a gzip stream inflated), a file shorter than a
// magic is never taken for that kind, and a
// shape that loads goes through hidden-layer removal, small-hole removal and
// re-tessellation without harm. Nothing may be written outside the output
// directory.
#include <cstring>

#include "fuzz_common.h"
#include "fuzz_converter.h"
#include "fuzz_sandbox.h"
#include "kfu.h"
#include "kvcon.h"
#include "kvf.h"

namespace {

bool starts(const uint8_t *data, size_t size, const char *magic) {
  size_t n = std::strlen(magic);
  return size >= n && std::memcmp(data, magic, n) == 0;
}

// What the first bytes allow for each kind.
void checkKind(int kind, const uint8_t *data, size_t size) {
  switch (kind) {
    case 0:
    case 12:
    case 14:
      return; // the XML form is told from its header line
    case 2:
      if (!starts(data, size, "KSN-BIZ2")) fuzz::fail("kind 2 without its magic");
      return;
    case 3:
      if (!starts(data, size, "KSN-PL01")) fuzz::fail("kind 3 without its magic");
      return;
    case 4:
    case 5:
      if (size < 2 || (data[0] != 0xFE && data[0] != 0xFF) || (kind == 5) != (data[1] == 'Z'))
        fuzz::fail("an OL v4/v5 kind without its first bytes");
      return;
    case 6:
    case 7:
    case 10:
    case 11:
      if (size < 9 || (data[8] != 'A' && data[8] != 'B'))
        fuzz::fail("an OL kind without its form byte");
      return;
    default:
      fuzz::fail("a kind outside the table");
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::converterSetUp("idfuzz", "adapter/rmSmallFeat=1\nadapter/rmSmallFeatPerc=0.3\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string in = fuzz::input("part.ol", data + 1, size - 1);
  // The first bytes as the kit's handle gives them (a gzip stream inflated).
  uint8_t first[10];
  size_t n = 0;
  if (kfuFile *handle = kfuFileOpenRead(in.c_str(), nullptr, 0)) {
    for (int c; n < sizeof first && (c = kfuFileGetChar(handle)) >= 0;)
      first[n++] = static_cast<uint8_t>(c);
    kfuFileClose(handle);
  }
  if (kfuFile *handle = kfuFileOpenRead(in.c_str(), nullptr, 0)) {
    int ascii = 0;
    checkKind(kvfShapeFileIdentify(handle, &ascii), first, n);
    kfuFileClose(handle);
  }
  kvfFile *file = fuzz::converterFile();
  if (!file) return 0;
  if (data[0] & 0x80) kvfFileHideLayer(file, "A", 0);
  kvfAssembly *a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "fuzz");
  kvfAssemblySetShapeFileName(a, "part.ol");
  // 0x10 small holes and re-tessellation, 0x20 hidden layers (0x40: all of them).
  kvfAssemblyLoadShape(file, a, data[0] & 0x70);
  kvfAssemblyFree(a);
  kvfFileFree(file);
  return 0;
}
