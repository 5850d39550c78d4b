// File-system guard of the fuzz targets (see fuzz_sandbox.cpp).
#pragma once

#include <string>

namespace fuzz {
// From now on the kit may create, change or remove files only below root (an
// empty root: anywhere). Outside it the process aborts (a finding), or with
// abortOnOutside false the call fails with EACCES.
void sandbox(const std::string &root, bool abortOnOutside);

// The guard for one run of a target only: libFuzzer's own files (new corpus
// entries, crash reports) are written outside it.
struct Sandbox {
  Sandbox(const std::string &root, bool abortOnOutside) { sandbox(root, abortOnOutside); }
  ~Sandbox() { sandbox(std::string(), true); }
  Sandbox(const Sandbox &) = delete;
  Sandbox &operator=(const Sandbox &) = delete;
};
} // namespace fuzz
