// The OL reader of versions 4 and 5: the input is the file (plain or gzip),
// its first byte the options: bit 0x1 reads it as version 5 (else 4), bits
// 0x2 and 0x4 ask for analytical output and tessellation. A file that reads
// is written as OL v4, and that file must read back. Nothing may be written
// outside the output directory.
#include "fuzz_common.h"
#include "fuzz_converter.h"
#include "fuzz_sandbox.h"
#include "kvcon.h"
#include "kvf.h"
#include "kvf_olread.h"
#include "kvf_olv4.h"

namespace {

kvfAssembly *read(kvfFile *file, const std::string &path, bool v5) {
  kvfAssembly *a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "fuzz");
  int r = v5 ? kol5ShapeReadV5(file, a, path.c_str()) : kol5ShapeReadV4(file, a, path.c_str());
  if (r == 0) return a;
  kvfAssemblyFree(a);
  return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::converterSetUp("olv5fuzz", "adapter/outputQxLens=400\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string in = fuzz::input("in.ol", data + 1, size - 1);
  kvfFile *file = fuzz::converterFile();
  if (!file) return 0;
  file->outputFlags = ((data[0] & 0x2) ? KVF_OUTPUT_ANALYTICAL : 0u) |
                      ((data[0] & 0x4) ? KVF_OUTPUT_TESSELLATION : 0u) | 0x200000u;
  if (kvfAssembly *a = read(file, in, data[0] & 0x1)) {
    kvfAssemblySetShapeFileName(a, "again.???");
    if (kvfOlV4ShapeWrite(file, a) == 0) {
      kvfAssembly *back = read(file, fuzz::outRoot() + "/again.ol", false);
      if (!back) fuzz::fail("an OL v4 file written from a read shape does not read back");
      kvfAssemblyFree(back);
    }
    kvfAssemblyFree(a);
  }
  kvfFileFree(file);
  return 0;
}
