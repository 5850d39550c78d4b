// Primitive solids to boundary representation: each supported primitive is
// handed to the converter of its sub-type, whose work block is checked and
// appended to the block, and the detail listing the primitive then lists the
// new solid. The primitive itself stays as it was read.
#include <algorithm>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

constexpr int SUB_ROTATIONAL_SWEEP = GCO_PSOL_ROTATIONAL_SWEEP;
constexpr int SUB_PIPE = GCO_PSOL_PIPE;
constexpr int SUB_LINEAR_SWEEP = GCO_PSOL_LINEAR_SWEEP;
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

// The ids in a primitive's record come from the file: a converter follows
// them only when each names a live curve (conic, string or pcurve).
bool curves_live(const gco_block *block, int primitive, const int *ids, int n) {
  for (int k = 0; k < n; ++k) {
    const int type = ids ? live_entity_type(block, ids[k]) : -1;
    const bool curve = type == GCO_CONIC || type == GCO_STRING || type == GCO_PCURVE;
    if (!curve || !block->slots[ids[k]].body) {
      log_error("Error - primitive solid [%d] names no curve with id %d\n", primitive,
                ids ? ids[k] : -1);
      return false;
    }
  }
  return true;
}

bool contour_live(const gco_block *block, int primitive, const gco_cont_def *contour) {
  if (!contour) return false;
  for (int c = 0; c < contour->sol_count; ++c) {
    const gco_cont_sol *sol = contour->sols ? contour->sols[c] : nullptr;
    if (!sol || (sol->dom_count > 0 && !sol->doms)) return false;
    for (int d = 0; d < sol->dom_count; ++d)
      if (!sol->doms[d] || !curves_live(block, primitive, sol->doms[d]->curves,
                                        std::max(sol->doms[d]->curve_count, 0)))
        return false;
  }
  return true;
}

// The record of a supported sub-type, with every curve it names live.
bool record_usable(const gco_block *block, int id, const gco_psol *psol) {
  if (!psol->record) return false;
  switch (psol->sub_type) {
    case SUB_PIPE: {
      const auto *pipe = static_cast<const gco_ppipe *>(psol->record);
      return pipe->curve_count > 0 && curves_live(block, id, pipe->curves, pipe->curve_count);
    }
    case SUB_LINEAR_SWEEP:
      return contour_live(block, id, static_cast<const gco_plswp *>(psol->record)->contour);
    case SUB_ROTATIONAL_SWEEP:
      return contour_live(block, id, static_cast<const gco_prswp *>(psol->record)->contour);
    default:
      return true;
  }
}

void convert_primitive(gco_block *block, int id) {
  gco_psol *psol = static_cast<gco_psol *>(block->slots[id].body);
  if (!psol) return;
  const int sub = psol->sub_type;
  if (sub == SUB_PIPE && psol->record) {
    gco_ppipe *pipe = static_cast<gco_ppipe *>(psol->record);
    // A tolerance that is no number is taken for unset too.
    if (!(pipe->tolerance >= PIPE_TOLERANCE_FLOOR)) pipe->tolerance = PIPE_TOLERANCE_DEFAULT;
  }
  if ((sub == SUB_PIPE || sub == SUB_LINEAR_SWEEP || sub == SUB_ROTATIONAL_SWEEP) &&
      !record_usable(block, id, psol)) {
    log_error("Error - primitive solid [%d] cannot be converted\n", id);
    return;
  }
  gco_data *work = nullptr;
  int count = 0;
  int result = -1;
  switch (psol->sub_type) {
    case SUB_PIPE:
      result = convert_pipe_primitive(block->slots[id], block->slots, &work, &count);
      break;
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
      log_info("Update Detail [%d] - PRIMSOL [%d] replaced with BREP [%d]\n", id, primitive, solid);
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
