// Least forms of the block passes that the entity-to-viewer writer runs: the
// explosion of the ditto structure and the scaling and
// mirroring of details are not built. Each leaves the block as it is, and
// when the block holds work for it, says what was not done and returns -1.
#include <cmath>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Determinant of a ditto's matrix times its scale: 1 for a plain placement.
double placement_factor(const gco_ditto *ditto) {
  const double *m = ditto->matrix;
  double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
  return det * ditto->scale;
}

} // namespace

int remove_ditto_structure(gco_block *block) {
  for (int slot = 0; block && block->slots && slot < block->count; ++slot) {
    if (!gco_live_slot(block, slot, GCO_DITTO) || block->slots[slot].header->dependency != 'n')
      continue;
    log_warn("Removing the ditto structure is not built: the assembly is written as it is\n");
    return -1;
  }
  return 0;
}

int scale_and_mirror_details(gco_block *block) {
  int found = 0;
  for (int slot = 0; block && block->slots && slot < block->count; ++slot) {
    if (!gco_live_slot(block, slot, GCO_DITTO) || !block->slots[slot].body) continue;
    const gco_ditto *ditto = static_cast<const gco_ditto *>(block->slots[slot].body);
    if (std::fabs(placement_factor(ditto) - 1.0) <= 1e-9) continue;
    log_warn(
        "Scaling and mirroring of details is not built: ditto [%d] keeps its placement as given\n",
        slot);
    ++found;
  }
  return found ? -1 : 0;
}
