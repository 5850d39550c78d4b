// Annotation stroking: the input is an entity file. Every annotation read
// from it is stroked as the stroking pass strokes it (limit texts of surface
// finishes first): whatever its texts, graphics, symbol lists and counts,
// stroking never crashes or overruns, an annotation either becomes a rendered
// copy whose graphics are all there or keeps its body, and the block is
// written again afterwards.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "rk_annotation.h"
#include "rk_repair.h"
#include "rk_shell.h"

#include <cstdio>
#include <string>

namespace {

void check_rendered(const gco_dimension2 *d) {
  if (d->sub_type != GCO_DIM2_RENDERED) fuzz::fail("a stroked annotation is not rendered");
  if (d->ngraphics < 0 || d->ngraphics > GCO_LIST_MAX) fuzz::fail("graphics count out of range");
  for (int i = 0; i < d->ngraphics; ++i)
    if (!d->graphics || !d->graphics[i]) fuzz::fail("a rendered copy with a missing graphic");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Entity errors go to standard output; the fuzzer's own lines stay readable.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  quiet_switch = 1;
  screen_print_switch = 0;
  error_switch = info_switch = debug_switch = 0;
  rk_repair_install_kernel_calls();
  return fuzz::start(nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  const std::string in = fuzz::input("in.vwr", data, size);
  gco_block block{nullptr, 0, 0, 10};
  if (read_gco_file(in.c_str(), &block) > 0) {
    prepare_roughness_dim2s(&block);
    for (int id = 0; id < block.count; ++id) {
      gco_data &slot = block.slots[id];
      if (slot.status < 0 || !slot.header || slot.header->type != 37 || !slot.body) continue;
      auto *d = static_cast<gco_dimension2 *>(slot.body);
      if (dim2_is_rendered(d)) continue;
      const int rc =
          d->dim_type == 14 ? stroke_dim2_sfinish(block.slots, id) : stroke_dim2(block.slots, id);
      if (rc == 0)
        check_rendered(static_cast<gco_dimension2 *>(slot.body));
      else if (slot.body != d)
        fuzz::fail("a refused annotation lost its body");
    }
    const std::string out = fuzz::path("out.vwr");
    if (write_gco_file(out.c_str(), 1, block.slots, block.count) != 0)
      fuzz::fail("the stroked block cannot be written");
  }
  free_gco_block(&block);
  model_unit_factor = 1.0;
  return 0;
}
