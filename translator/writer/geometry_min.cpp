// Least forms of the writer's solid fix-up, healing and edge-curve
// validation, which are not built: each says so when the block holds solids.
#include "writer_internal.h"

namespace {

// The live solids of the block (types 26 and 27).
int count_solids(const gco_block *block) {
  int n = 0;
  for (int slot = 0; block && slot < block->count; ++slot) {
    const gco_data &s = block->slots[slot];
    if (s.status >= 0 && s.header &&
        (s.header->type == GCO_BREP || s.header->type == GCO_OPEN_BREP))
      ++n;
  }
  return n;
}

} // namespace

void validate_3D_edgecurves(gco_block *block) {
  if (writer_options.validate_2d_curves && count_solids(block) > 0)
    log_warn("Validation of 3D edge curves is not built: faces are not checked\n");
}

int fixup_solids(gco_block *block) {
  int solids = count_solids(block);
  if (solids == 0) return 0;
  log_warn("Solid fix-up is not built: %d solids not checked\n", solids);
  return -1;
}

void _put_gco_block_qx_fixup_faces(gco_block *block) {
  if (count_solids(block) > 0) log_warn("Face fix-up is not built: faces not validated\n");
}

void heal_block_data(gco_block *block) {
  if (count_solids(block) > 0) log_warn("Healing is not built: solids not healed\n");
}
