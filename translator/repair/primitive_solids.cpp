// Primitive solids to boundary representation: each supported primitive is
// handed to the converter of its sub-type, whose work block is checked and
// appended to the block, and the detail listing the primitive then lists the
// new solid. The primitive itself stays as it was read.
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr int SUB_ROTATIONAL_SWEEP = 6;
constexpr int SUB_PIPE = 7;
constexpr int SUB_LINEAR_SWEEP = 8;
// Below this the pipe's sampling tolerance is taken for unset.
constexpr double PIPE_TOLERANCE_FLOOR = 0.001;
constexpr double PIPE_TOLERANCE_DEFAULT = 0.1;

// Checks the work block's solid and, when it is sound, appends the block with
// the primitive's attributes on the solid and re-points the detail.
void merge_work_block(gco_block *block, int primitive, gco_data *work, int count) {
  gco_block source{work, count, count, -1};
  if (check_solid_geometry_default(&source, 0) != 0) return;
  if (block->slots[primitive].attributes)
    work[0].attributes = copy_attributes(&block->slots[primitive].attributes);
  const int solid = block->count;
  if (copy_gco_block(&source, block) == 0) replace_primsol_with_brep(block, primitive, solid);
}

void convert_primitive(gco_block *block, int id) {
  gco_psol *psol = static_cast<gco_psol *>(block->slots[id].body);
  if (!psol) return;
  gco_data *work = nullptr;
  int count = 0;
  int result = -1;
  switch (psol->sub_type) {
    case SUB_PIPE: {
      gco_ppipe *pipe = static_cast<gco_ppipe *>(psol->record);
      if (pipe && pipe->tolerance < PIPE_TOLERANCE_FLOOR) pipe->tolerance = PIPE_TOLERANCE_DEFAULT;
      result = convert_pipe_primitive(block->slots[id], block->slots, &work, &count);
      break;
    }
    case SUB_LINEAR_SWEEP:
      result = convert_linear_sweep_primitive(block->slots[id], block->slots, &work, &count);
      break;
    case SUB_ROTATIONAL_SWEEP:
      result = convert_rotational_sweep_primitive(block->slots[id], block->slots, &work, &count);
      break;
    default:
      log_info("PRIM SOLID : gco sub type [%d] not supported\n", psol->sub_type);
      return;
  }
  if (result == 0 && work && count >= 1) merge_work_block(block, id, work, count);
  gco_block done{work, count, count, -1};
  if (work) free_gco_block(&done);
}

} // namespace

int convert_prim_solids(gco_block *block) {
  if (!block || !block->slots) return 0;
  const int count = block->count;
  for (int id = 0; id < count; ++id)
    if (gco_live_slot(block, id, GCO_PSOL)) convert_primitive(block, id);
  return 0;
}

void replace_primsol_with_brep(gco_block *block, int primitive, int solid) {
  if (!gco_live_slot(block, solid, GCO_BREP) && !gco_live_slot(block, solid, GCO_OPEN_BREP)) return;
  entity_header *header = block->slots[solid].header;
  for (int id = 0; id < block->count; ++id) {
    gco_detail *detail = gco_live_body<gco_detail>(block, id, GCO_DETAIL);
    for (int i = 0; detail && detail->members && i < detail->nmembers; ++i) {
      if (detail->members[i] != primitive) continue;
      detail->members[i] = solid;
      header->dependency = 'g';
      log_info("Update Detail [%d] - PRIMSOL [%d] replaced with BREP [%d]\n", id, primitive,
               solid);
      return;
    }
  }
  const gco_data *prim = gco_live_slot(block, primitive, GCO_PSOL);
  if (prim && prim->header->dependency == 'g') {
    header->dependency = 'g';
    log_info("Update PRIMSOL [%d] - replaced with BREP [%d] (generator in block level)\n",
             primitive, solid);
  }
}
