// Shared body of the worker and child protocol targets: the input after its
// first byte is what the peer sends on the frame's standard input; the first
// byte chooses the server kind. Commands are read until the peer's end, and
// each job read is completed. The frame's replies go to /dev/null; a file the
// peer names outside the scratch directory (a log, a response file) is refused.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kvcon.h"

namespace fuzz {

inline void protocolInit() {
  scratch();
  kvconInit("kvfuzz", nullptr, nullptr, nullptr);
  int null = ::open("/dev/null", O_RDWR);
  dup2(null, 1);
  close(null);
}

inline int protocolRun(int mode, const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // One pipe buffer: the whole input is written before the frame reads.
  if (size > 60000) size = 60000;
  Sandbox guard(scratch(), false);
  kvconReset();
  quiet();
  kvconSetRunMode(mode);
  kvconSetServerKind(data[0] % 3);
  int ends[2];
  if (pipe(ends) != 0) fail("no pipe");
  if (::write(ends[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1))
    fail("short pipe write");
  close(ends[1]);
  dup2(ends[0], 0);
  close(ends[0]);
  kvconUsePipes();
  for (int n = 0; n < 1000; ++n) {
    char *text[7];
    int result =
        kvconChildCommandRead(&text[0], &text[1], &text[2], &text[3], &text[4], &text[5], &text[6]);
    for (char *t : text) std::free(t);
    if (result == 1) kvconChildCompleteCommand(n % 2 ? 0 : -1);
    if (result == 0) break;
  }
  kvconCommsClose();
  int null = ::open("/dev/null", O_RDONLY);
  dup2(null, 0);
  close(null);
  kvconReset();
  return 0;
}

} // namespace fuzz
