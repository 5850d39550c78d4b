// Settings-tree text reader: a hostile file (with includes, escapes, deep
// paths) reads without a crash, and what it reads survives a round trip
// through the writer and the reader.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kreg.h"

namespace {

std::string exported(kregNode *tree, const std::string &name) {
  std::string p = fuzz::path(name);
  if (kregExport(tree, p.c_str()) != 0) return "<export failed>";
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz::start(kregLibraryRegister); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string in = fuzz::input("in.reg", data, size);
  kregNode *tree = kregOpen(nullptr, in.c_str());
  if (!tree) return 0;
  std::string first = exported(tree, "first.reg");
  kregClose(tree);
  kregNode *again = kregOpen(nullptr, fuzz::path("first.reg").c_str());
  if (!again) fuzz::fail("the writer's own output does not read back");
  std::string second = exported(again, "second.reg");
  kregClose(again);
  // A value that still holds "${NAME}" after the read (only the first reference
  // of a value is expanded) is expanded again when its text is read back: by
  // design, so such trees are not compared.
  if (first != second && first.find("${") == std::string::npos)
    fuzz::fail("a round trip through the writer changes the tree");
  return 0;
}
