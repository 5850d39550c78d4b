// Child protocol command reader of the conversion frame (a driving program's
// commands: C conversion blocks, T time-outs, V verbose settings, X exit).
#include "protocol_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::protocolInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz::protocolRun(2, data, size);
}
