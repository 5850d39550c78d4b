// Worker protocol command reader of the conversion frame (a conversion
// server's lines: $SERVER$, $RUN$, $JOB$, $RESET$, $EXIT$).
#include "protocol_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::protocolInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz::protocolRun(3, data, size);
}
