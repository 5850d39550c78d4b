// Entity file reader: the input is the entity file (either form). Reading
// never crashes or overruns and leaves a block that every pass can walk; a
// file that reads completely is written again in both forms, and each of
// those reads back completely with the same entities; written with facet
// output on, it gets its facet section.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "gco.h"
#include "rk_facetter.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Every slot a pass takes for a live entity has a header, and its type's
// body unless the type may lack one (breps without shells, details of a
// negative count, dittos without a detail).
void check_walkable(const gco_block &block) {
  for (int i = 0; i < block.count; ++i) {
    const gco_data &slot = block.slots[i];
    if (slot.status < 0) continue;
    if (!slot.header) fuzz::fail("a live slot without a header");
    const int type = slot.header->type;
    const bool may_lack =
        type == 0 || type == 26 || type == 27 || type == 35 || type == 36 || type == 45;
    if (!slot.body && !may_lack) fuzz::fail("a live slot without its body");
  }
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writer's output reads back completely with the same entity types, and
// written once more it gives the same bytes.
void check_rewrite(gco_block &block, int form) {
  const std::string path = fuzz::path(form == 1 ? "again.txt" : "again.bin");
  if (write_gco_file(path.c_str(), form, block.slots, block.count) != 0)
    fuzz::fail("the writer cannot write a block that read completely");
  gco_block again{nullptr, 0, 0, 10};
  if (read_gco_file(path.c_str(), &again) != block.count)
    fuzz::fail("the writer's own output does not read back");
  for (int i = 0; i < block.count; ++i)
    if (again.slots[i].header->type != block.slots[i].header->type)
      fuzz::fail("an entity changes its type through the writer");
  const std::string second = fuzz::path(form == 1 ? "twice.txt" : "twice.bin");
  if (write_gco_file(second.c_str(), form, again.slots, again.count) != 0)
    fuzz::fail("the writer cannot write its own output read back");
  if (contents(path) != contents(second))
    fuzz::fail("the writer's own output does not round-trip byte for byte");
  free_gco_block(&again);
}

// With facet output on, the file ends with a facet section that every
// entity of the block, however odd its geometry, leaves well formed.
void check_facet_section(gco_block &block) {
  const std::string path = fuzz::path("facets.txt");
  model_unit_factor = 1.0;
  facet_tolerance = 0;
  gco_facet_output = 1;
  const int rc = write_gco_file(path.c_str(), 1, block.slots, block.count);
  gco_facet_output = 0;
  facet_tolerance = 0;
  if (rc != 0) fuzz::fail("the writer cannot write a block that read completely with its facets");
  if (contents(path).find("RKL OGL ") == std::string::npos)
    fuzz::fail("facet output on, but no facet section");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Entity errors go to standard output; the fuzzer's own lines stay readable.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  quiet_switch = 1;
  screen_print_switch = 0;
  rk_repair_install_kernel_calls();
  rk_facetter_install_writer_calls();
  return fuzz::start(nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  const std::string in = fuzz::input("in.vwr", data, size);
  gco_block block{nullptr, 0, 0, 10};
  const int count = read_gco_file(in.c_str(), &block);
  check_walkable(block);
  if (count > 0) {
    check_rewrite(block, 0);
    check_rewrite(block, 1);
    check_facet_section(block);
  }
  free_gco_block(&block);
  model_unit_factor = 1.0;
  return 0;
}
