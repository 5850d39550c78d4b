// The OL geometry file reader (versions 6 to 9, binary and ASCII, and package
// OL files) through the shape loader: the input is the file, its first byte
// the reader's options (what the output asks for, direct mode, the package
// index). A file that reads is written again by the OL writer, and that file
// must read back. Nothing may be written outside the output directory.
#include "fuzz_common.h"
#include "fuzz_converter.h"
#include "fuzz_sandbox.h"
#include "kvcon.h"
#include "kvf.h"
#include "kvf_ol.h"

namespace {

// Output flags by the option byte: analytical, tessellation, wireframe and
// curves, the datums and annotations.
uint32_t outputs(uint8_t options) {
  uint32_t flags = 0;
  if (options & 0x1) flags |= 0x20;
  if (options & 0x2) flags |= 0x40;
  if (options & 0x4) flags |= 0x100000 | 0x200000;
  if (options & 0x8) flags |= 0x40000 | 0x20000000u;
  if (options & 0x10) flags |= 0x1000000 | 0x4000000 | 0x8000000 | 0x10000000 | 0xC0000000u;
  return flags;
}

kvfAssembly *load(kvfFile *file, const std::string &path, uint8_t options) {
  kvfAssembly *a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "fuzz");
  kvfAssemblySetShapeFileName(a, "part.ol");
  a->packageIndex = static_cast<uint16_t>(options >> 6);
  if (kvfShapeFileLoad(file, a, path.c_str()) == 1) return a;
  kvfAssemblyFree(a);
  return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::converterSetUp("olfuzz", "adapter/outputQxLens=1300\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string in = fuzz::input("in.ol", data + 1, size - 1);
  kvfFile *file = fuzz::converterFile();
  if (!file) return 0;
  file->outputFlags = outputs(data[0]);
  if (data[0] & 0x20) file->modeFlags |= KVF_MODE_DIRECT;
  kvfAssembly *a = load(file, in, data[0]);
  file->modeFlags &= ~KVF_MODE_DIRECT; // the object owns its recipe
  if (a) {
    // What was read is written again, and that file reads back.
    file->modeFlags |= (a->flags & KVF_ASSEMBLY_DOUBLE_GEOMETRY) ? KVF_MODE_DOUBLE : 0;
    kvfAssemblySetShapeFileName(a, "again.???");
    if (kvfOlShapeWrite(file, a, 6) == 0) {
      kvfAssembly *back = load(file, fuzz::outRoot() + "/again.ol", 0x3);
      if (!back) fuzz::fail("a file written from a read shape does not read back");
      kvfAssemblyFree(back);
    }
    kvfAssemblyFree(a);
  }
  kvfFileFree(file);
  return 0;
}
