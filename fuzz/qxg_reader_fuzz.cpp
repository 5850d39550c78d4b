// The binary polygon file reader (".qxg") through the shape loader. An input
// that begins "QX-QXG" is the file itself; any other input is the content of
// a tessellation section (what follows its tag), which the target puts into a
// file of one compressed section, so that mutations reach the tags rather
// than the compressed bytes. A file that reads is written again by the
// polygon file writer, and that file must read back. Nothing may be written
// outside the output directory.
#include <cstring>

#include <zlib.h>

#include "fuzz_common.h"
#include "fuzz_converter.h"
#include "fuzz_sandbox.h"
#include "kvcon.h"
#include "kvf.h"

namespace {

std::string le(uint32_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The section (tag 5 with sub tags, the input, and the closing 0) as a file.
std::string fileOf(const uint8_t *data, size_t size) {
  std::string section =
      le(0x8005, 2) + std::string(reinterpret_cast<const char *>(data), size) + le(0, 2);
  uLong bound = compressBound(section.size()) + 64;
  std::string packed(bound, '\0');
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef *>(section.data());
  z.avail_in = static_cast<uInt>(section.size());
  z.next_out = reinterpret_cast<Bytef *>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return "QX-QXG0100" + le(25, 4) + le(1, 2) + le(0, 2) + le(5, 1) + le(1, 1) + le(0, 1) +
         le(static_cast<uint32_t>(packed.size()), 4) + packed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::converterSetUp("qxgfuzz", "adapter/outputQxLens=2000\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  bool whole = size >= 6 && std::memcmp(data, "QX-QXG", 6) == 0;
  std::string bytes =
      whole ? std::string(reinterpret_cast<const char *>(data), size) : fileOf(data, size);
  std::string in =
      fuzz::input("in.qxg", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  kvfFile *file = fuzz::converterFile();
  if (!file) return 0;
  if (kvfAssembly *a = fuzz::shapeLoad(file, in)) {
    kvfAssemblySetShapeFileName(a, "again.???");
    if (kvfQxgShapeWrite(file, a) == 1) {
      kvfAssembly *back = fuzz::shapeLoad(file, fuzz::outRoot() + "/again.qxg");
      if (!back) fuzz::fail("a polygon file written from a read shape does not read back");
      kvfAssemblyFree(back);
    }
    kvfAssemblyFree(a);
  }
  kvfFileFree(file);
  return 0;
}
