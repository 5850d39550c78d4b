// Least form of the block preparation pass that is not built: groups into
// details. It leaves the block as it is and, when the block holds groups,
// says so and counts a write error, so a conversion that needed the pass
// never reports success.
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
