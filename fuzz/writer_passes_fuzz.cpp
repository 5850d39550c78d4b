// The writer's block passes over an entity file: the input is read like any
// entity file, then the preparation passes (the explosion of the instance
// structure and the mirrored and scaled details among them), the multi-body
// expansion, the occurrence tree and the component identifiers with their
// path maps (the identifier attribute is "ZMB_ID") walk and change the
// block. No pass may crash, hang or leave a live slot the writer cannot walk.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "gco.h"
#include "rk_repair.h"
#include "rk_shell.h"
#include "rk_writer.h"
#include "writer_internal.h"

#include <cstdio>

namespace {

void set_options(int variant) {
  reset_translator_options();
  writer_options.process_comp_id = 1;
  snprintf(writer_globals.comp_id_attr_name, sizeof writer_globals.comp_id_attr_name, "ZMB_ID");
  writer_options.part_expansion = 1 + variant % 2;
  writer_options.create_datum_planes = variant % 2;
  writer_options.pmi_flat_to_screen = 1;
  writer_options.zoomable_pmi = 1 + variant % 2;
  writer_globals.large_plane_limit = 1;
  writer_globals.part_data = 1;
}

void run_passes(gco_block *block, int variant) {
  set_writer_block(block);
  _put_gco_block_qx_remove_groups(block);
  // The instance structure comes from the file: its explosion (option
  // "off_ditto") and the mirrored and scaled detail copies walk it.
  if (variant & 2) remove_ditto_structure(block);
  scale_and_mirror_details(block);
  flush_part_material(block);
  _put_gco_block_qx_fix_int_names(block);
  _put_gco_block_infinite_strings(block);
  expand_gco_multi_bodies(block, "model");
  set_writer_block(block);
  create_occurrence_tree(block);
  set_writer_block(block);
  flush_component_ids(block);
  _put_gco_block_qx_omit_large_faces(block);
  _put_gco_block_add_parent_pointers(block, -1);
  _put_gco_block_add_zoomable_pmi_pointers(block, -1);
  _put_gco_block_qx_check_bad_data(block);
  set_writer_block(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  quiet_switch = 1;
  screen_print_switch = 0;
  return fuzz::start(nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  const std::string in = fuzz::input("in.vwr", data, size);
  gco_block block{nullptr, 0, 0, 10};
  if (read_gco_file(in.c_str(), &block) > 0) {
    const int variant = size > 0 ? data[size - 1] : 0;
    set_options(variant);
    run_passes(&block, variant);
    for (int i = 0; i < block.count; ++i)
      if (block.slots[i].status >= 0 && !block.slots[i].header)
        fuzz::fail("a pass left a live slot without a header");
  }
  free_gco_block(&block);
  kpgJobSetFailed(0);
  write_error_state = 0;
  model_unit_factor = 1.0;
  return 0;
}
