// Token parser: the first byte chooses the parser's flags and how the tokens
// are taken (plain tokens, typed number reads, strings, raw lines); the rest is
// the data, plain or gzip, with "#" and "/* */" comments.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kfu.h"

namespace {

// The table is passed without a count, so the last entry, with id 0 and an empty word, marks its
// end.
kfuToken table[] = {{1, 0, "width"}, {2, 0, "solid"}, {3, 0, "face"}, {4, 0, "end"}, {0, 0, ""}};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz::start(kfuLibraryRegister); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz::Sandbox guard(fuzz::scratch(), true);
  uint8_t mode = data[0];
  // Bits 0 to 2 of the mode switch the flags and the bits above choose the reads. Mode 37 gives
  // KFU_PARSE_NOCASE and KFU_PARSE_JOIN, and 37 >> 3 = 4 selects the mixed reads.
  uint32_t flags = ((mode & 1) ? KFU_PARSE_NOCASE : 0) | ((mode & 2) ? KFU_PARSE_ESCAPES : 0) |
                   ((mode & 4) ? KFU_PARSE_JOIN : 0);
  std::string in = fuzz::input("in.txt", data + 1, size - 1);
  kfuFile *file = kfuFileParseOpen(in.c_str(), nullptr, flags, nullptr, nullptr, nullptr, table);
  if (!file) return 0;
  kfuFileParseAddComment(file, "#", nullptr);
  kfuFileParseAddComment(file, "/*", "*/");
  // The cap ends the run even if the parser never reports an end.
  for (int n = 0; n < 100000; ++n) {
    // Values 0 to 3 keep one way of reading for the whole file; 4 changes it with every pass.
    int how = (mode >> 3) % 5 == 4 ? n % 4 : (mode >> 3) % 5;
    int id;
    double d[3];
    int i[2];
    unsigned u[2];
    float f[2];
    switch (how) {
      case 0:
        id = kfuFileParseNextToken(file);
        if (id == KFU_PARSE_WORD) kfuFileParseLookupToken(file);
        if (n % 9 == 5) kfuFileParseUngetToken(file);
        break;
      case 1:
        kfuFileParseReadDoubles(file, 3, d);
        kfuFileParseReadInts(file, 2, i);
        kfuFileParseReadUInts(file, 2, u);
        kfuFileParseReadFloats(file, 2, f);
        // The results of the four reads are ignored, so only a negative skip ends the loop.
        id = kfuFileParseSkip(file) < 0 ? KFU_PARSE_EOF : 0;
        break;
      case 2:
        id = kfuFileParseReadString(file);
        break;
      default:
        id = kfuFileParseReadLine(file) < 0 ? KFU_PARSE_EOF : 0;
        break;
    }
    kfuFileParseTokenName(file);
    if (id == KFU_PARSE_EOF || id == KFU_PARSE_ERROR) break;
  }
  kfuFileClose(file);
  return 0;
}
