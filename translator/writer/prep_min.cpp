// Least forms of the block preparation passes that are not built: part
// materials onto solids, groups into details, infinite strings, large datum
// planes and the back references of flat-to-screen annotations. Each leaves
// the block as it is and, when the block holds work for it, says so and counts
// a write error, so a conversion that needed the pass never reports success.
#include "writer_internal.h"

namespace {

int count_live(const gco_block *block, int type) {
  int n = 0;
  for (int slot = 0; slot < block->count; ++slot) n += gco_live_slot(block, slot, type) ? 1 : 0;
  return n;
}

int top_level_solids(const gco_block *block) {
  int n = 0;
  for (int slot = 0; slot < block->count; ++slot) {
    const gco_data &s = block->slots[slot];
    if (s.status < 0 || !s.header || s.header->dependency != 'n') continue;
    int type = s.header->type;
    if (type == GCO_BREP || type == GCO_OPEN_BREP || type == GCO_FSOL || type == GCO_FSOL2) ++n;
  }
  return n;
}

// The pass had work it cannot do: say so, and fail the conversion.
void not_done(const char *message) {
  log_warn("%s", message);
  ++write_error_state;
}

} // namespace

void flush_part_material(gco_block *block) {
  if (!writer_options.part_materials_on_solids || !writer_globals.part_data) return;
  int solids = top_level_solids(block);
  bool material =
      block->count > 0 && gco_live_slot(block, 0, GCO_DESIGN) &&
      (writer_has_key(block->slots, 0, 60000) || writer_has_key(block->slots, 0, 60010) ||
       writer_has_key(block->slots, 0, 80002));
  if (solids > 1 || (solids > 0 && material))
    not_done("Part material and density onto solids is not built: solids keep their own\n");
}

int _put_gco_block_qx_remove_groups(gco_block *block) {
  log_debug("_put_gco_block_qx_remove_groups >>>>\n");
  int groups = count_live(block, GCO_GROUP);
  if (groups > 0) {
    log_warn("Groups into details is not built: %d groups left as they are\n", groups);
    ++write_error_state;
  }
  log_debug("_put_gco_block_qx_remove_groups <<<< [%d]\n", groups);
  return groups;
}

int _put_gco_block_infinite_strings(gco_block *block) {
  for (int slot = 0; slot < block->count; ++slot)
    if (gco_live_slot(block, slot, GCO_STRING) && writer_has_key(block->slots, slot, 30318)) {
      not_done("Labelling infinite lines is not built: names are left as they are\n");
      break;
    }
  return 1;
}

void _put_gco_block_qx_omit_large_faces(gco_block *block) {
  if (writer_globals.large_plane_limit >= 1 && count_live(block, GCO_OPEN_BREP) > 0)
    not_done("The large datum plane check is not built: open solids are not checked\n");
}

void _put_gco_block_add_zoomable_pmi_pointers(gco_block *block, int) {
  if (writer_options.pmi_flat_to_screen && writer_options.zoomable_pmi == 2 &&
      count_live(block, GCO_DIMENSION2) > 0)
    not_done("Back references of flat-to-screen annotations are not built\n");
}
