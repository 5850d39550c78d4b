// Shared helpers of the fuzz targets: a private scratch directory for the
// process (the working directory while fuzzing, removed at exit), files
// written from the input, and the input cut into parts at a separator line.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_sandbox.h"
#include "kpg.h"

namespace fuzz {

// Stops the process the way libFuzzer reports a crash, with a reason.
[[noreturn]] inline void fail(const std::string &why) {
  sandbox(std::string(), true); // libFuzzer writes the crashing input
  std::fprintf(stderr, "fuzz check failed: %s\n", why.c_str());
  std::abort();
}

inline void removeScratch();

// The process's scratch directory (absolute, no trailing slash); made on first
// use and entered, so a relative name in the input lands inside it.
inline const std::string &scratch() {
  // Never destroyed: the exit handler that removes the directory still needs it.
  static const std::string &dir = *new std::string([] {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kit_fuzz_XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot make a scratch directory");
    if (chdir(pattern.c_str()) != 0) fail("cannot enter the scratch directory");
    std::atexit(removeScratch);
    return pattern;
  }());
  return dir;
}

inline void removeScratch() {
  std::error_code error;
  std::filesystem::remove_all(scratch(), error);
}

inline std::string path(const std::string &name) { return scratch() + "/" + name; }

// Writes name in the scratch directory and returns its path.
inline std::string write(const std::string &name, const std::string &content) {
  std::string p = path(name);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  return p;
}

// The input cut at each separator line, into at most count parts (missing
// parts are empty), so seed files stay readable text.
inline std::vector<std::string> parts(const uint8_t *data, size_t size, size_t count,
                                      const std::string &separator = "\n@@@@\n") {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() + 1 < count) {
    size_t next = text.find(separator, at);
    if (next == std::string::npos) break;
    out.push_back(text.substr(at, next - at));
    at = next + separator.size();
  }
  out.push_back(text.substr(at));
  out.resize(count);
  return out;
}

// The kit's messages off: the fuzzer's own output stays readable.
inline void quiet() {
  kpgMessage.console = 0;
  kpgErrorClearLast();
}

// The input as the file name in the scratch directory; its path.
inline std::string input(const char *name, const uint8_t *data, size_t size) {
  quiet();
  return write(name, std::string(reinterpret_cast<const char *>(data), size));
}

// A target's start: the library registered, the scratch directory made.
inline int start(int (*registerLibrary)(void)) {
  if (registerLibrary) registerLibrary();
  scratch();
  return 0;
}

} // namespace fuzz
