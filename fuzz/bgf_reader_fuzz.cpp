// The scene geometry and appearance file reader (".bgf", ".bmf") through the
// shape loader: the input is the file. A file that reads is written again by
// the scene geometry writer, and that file must read back. Nothing may be
// written outside the output directory.
#include "fuzz_common.h"
#include "fuzz_converter.h"
#include "fuzz_sandbox.h"
#include "kvcon.h"
#include "kvf.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::converterSetUp("bgffuzz", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string in = fuzz::input("in.bgf", data, size);
  kvfFile *file = fuzz::converterFile();
  if (!file) return 0;
  if (kvfAssembly *a = fuzz::shapeLoad(file, in)) {
    kvfAssemblySetShapeFileName(a, "again.???");
    if (kvfBgfShapeWrite(file, a) == 0) {
      kvfAssembly *back = fuzz::shapeLoad(file, fuzz::outRoot() + "/again.bgf");
      if (!back) fuzz::fail("a scene file written from a read shape does not read back");
      kvfAssemblyFree(back);
    }
    kvfAssemblyFree(a);
  }
  kvfFileFree(file);
  return 0;
}
