// Least forms of the block preparation passes that are not built: groups
// into details and the back references of flat-to-screen annotations. Each leaves
// the block as it is and, when the block holds work for it, says so and counts
// a write error, so a conversion that needed the pass never reports success.
#include "writer_internal.h"

namespace {

bool live(const gco_block *block, int slot, int type) {
  const gco_data &s = block->slots[slot];
  return s.status >= 0 && s.header && s.header->type == type;
}

int count_live(const gco_block *block, int type) {
  int n = 0;
  for (int slot = 0; slot < block->count; ++slot) n += live(block, slot, type) ? 1 : 0;
  return n;
}

// The pass had work it cannot do: say so, and fail the conversion.
void not_done(const char *message) {
  log_warn("%s", message);
  ++write_error_state;
}

} // namespace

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

void _put_gco_block_add_zoomable_pmi_pointers(gco_block *block, int) {
  if (writer_options.pmi_flat_to_screen && writer_options.zoomable_pmi == 2 &&
      count_live(block, GCO_DIMENSION) > 0)
    not_done("Back references of flat-to-screen annotations are not built\n");
}
