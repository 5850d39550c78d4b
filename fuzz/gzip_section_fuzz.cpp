// Gzip-section file handle: the first 32 bytes are a program of 16 operations
// (code, argument) on a read handle; the rest is the file (plain, gzip, or
// gzip and zlib sections at offsets the operations choose).
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kfu.h"

namespace {

enum { PROGRAM = 32 };

// Results of the calls are ignored: an operation that fails still leaves the handle to the next
// one, so error states get exercised too.
void run(kfuFile *file, uint8_t code, uint8_t arg, int64_t fileSize) {
  static unsigned char buffer[8 * 4096 + 16];
  // Scales arg to a position below the file's end: 128 in a 1000-byte file gives 500, and 255
  // gives 996.
  int64_t offset = fileSize > 0 ? arg * fileSize / 256 : 0;
  switch (code % 12) {
    case 0: {
      // Elements of 1, 2, 4 or 8 bytes; the total stays at or below 255 * 16 = 4080 bytes, well
      // inside buffer.
      int size = 1 << (arg % 4);
      kfuFileRead(file, (arg * 16) / size, size, buffer);
      break;
    }
    case 1:
      kfuFileGetChar(file);
      break;
    case 2:
      kfuFileUngetChar(file, arg);
      break;
    case 3:
      kfuFileGetLine(file, arg % 64 + 1, reinterpret_cast<char *>(buffer));
      break;
    case 4:
      kfuFileSkip(file, arg * 37);
      break;
    case 5:
      // An odd arg moves the target back by 64, which can make it negative.
      kfuFileSeek(file, offset - (arg & 1 ? 64 : 0), arg % 3);
      break;
    case 6:
      kfuFileTell(file);
      break;
    case 7:
      kfuFileGetSize(file);
      break;
    case 8:
      kfuFileReadReopen(file, arg & 1, offset, (arg & 2) ? fileSize - offset : 0);
      break;
    case 9:
      kfuFileReadReopenStream(file, 0, offset, (arg & 2) ? fileSize - offset : 0);
      break;
    case 10:
      kfuFileSetByteSwap(file, arg & 1 ? KFU_SWAP : 0);
      break;
    default:
      kfuFileError(file);
      break;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz::start(kfuLibraryRegister); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Also keeps size - PROGRAM below from wrapping around.
  if (size < PROGRAM) return 0;
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string in = fuzz::input("in.dat", data + PROGRAM, size - PROGRAM);
  // This byte is also the first operation's code, so an odd first code goes with text mode.
  kfuFile *file = kfuFileOpenRead(in.c_str(), nullptr, data[0] & 1 ? KFU_TEXT : 0);
  if (!file) return 0;
  for (size_t i = 0; i < PROGRAM; i += 2)
    run(file, data[i], data[i + 1], static_cast<int64_t>(size - PROGRAM));
  kfuFileClose(file);
  return 0;
}
