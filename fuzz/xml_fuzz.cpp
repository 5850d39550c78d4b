// XML token reader over plain or gzip data: every token up to the end or the
// first error, the error report for each kind, and the string decoder.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kfu.h"

namespace {

kfuToken table[] = {{1, 0, "job"},     {2, 0, "file"}, {3, 0, "name"}, {4, 0, "filename"},
                    {5, 0, "request"}, {6, 0, "size"}, {0, 0, ""}};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz::start(kfuLibraryRegister); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string in = fuzz::input("in.xml", data, size);
  kfuFile *file = kfuXmlOpen(in.c_str(), nullptr, 0, table);
  if (!file) return 0;
  for (int n = 0; n < 100000; ++n) {
    int kind = kfuXmlNextToken(file);
    if (file->token && static_cast<int>(strlen(file->token)) > file->tokenLength)
      fuzz::fail("token text longer than its length");
    kfuXmlTokenName(file);
    if (kind == KFU_XML_ATTRIBUTE || kind == KFU_XML_TEXT) {
      char decoded[64];
      kfuXmlDecodeString(file->token, decoded, sizeof decoded);
    }
    if (kind < 0 || (n % 7 == 3)) kfuXmlError(file, (n % 5) + 1, n % 7);
    if (kind < 0) break;
  }
  kfuFileClose(file);
  return 0;
}
