// Primitive solids to boundary representation: each supported primitive is
// handed to the converter of its sub-type, whose work block is checked and
// appended to the block, and the detail listing the primitive then lists the
// new solid. The primitive itself stays as it was read.
#include <algorithm>
#include <cmath>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

constexpr int SUB_ROTATIONAL_SWEEP = GCO_PSOL_ROTATIONAL_SWEEP;
constexpr int SUB_PIPE = GCO_PSOL_PIPE;
constexpr int SUB_LINEAR_SWEEP = GCO_PSOL_LINEAR_SWEEP;
// Below this the pipe's sampling tolerance is taken for unset.
constexpr double PIPE_TOLERANCE_FLOOR = 0.001;
constexpr double PIPE_TOLERANCE_DEFAULT = 0.1;
// A closed profile's curves must meet as closely as the solid check holds
// the vertices to their curves.
const double PROFILE_GAP = std::sqrt(1e-7);

// A supported primitive that gives no solid leaves the part without it: it is
// named, and counted as a write error of the conversion.
void not_converted(int primitive, const char *why) {
  log_error("Error - primitive solid [%d] is not converted: %s\n", primitive, why);
  ++write_error_state;
}

// Checks the work block's solid and, when it is sound, appends the block with
// the primitive's attributes on the solid and re-points the detail.
void merge_work_block(gco_block *block, int primitive, gco_data *work, int count) {
  gco_block source{work, count, count, -1};
  if (check_solid_geometry_default(&source, 0) != 0)
    return not_converted(primitive, "its solid fails the geometric check");
  if (block->slots[primitive].attributes)
    work[0].attributes = copy_attributes(&block->slots[primitive].attributes);
  const int solid = block->count;
  if (copy_gco_block(&source, block) == 0)
    replace_primsol_with_brep(block, primitive, solid);
  else
    not_converted(primitive, "its solid cannot be added to the block");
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

// Whether each curve of the domain ends where the next one starts, the last
// where the first starts; a gap is reported.
bool domain_closes(const gco_block *block, int primitive, const gco_cont_dom *dom) {
  const int n = dom->curve_count;
  for (int i = 0; i < n; ++i) {
    const double zero = 0, one = 1;
    double end[3], start[3];
    const int next = dom->curves[(i + 1) % n];
    if (eval_curve_points(block->slots, dom->curves[i], 1, &one, 1, end) != 0 ||
        eval_curve_points(block->slots, next, 1, &zero, 1, start) != 0)
      return false;
    double gap = 0;
    point_distance(end, start, &gap);
    if (!(gap <= PROFILE_GAP)) {
      log_error(
          "Error - primitive solid [%d]: its profile does not close: curve %d ends %g "
          "from where curve %d starts\n",
          primitive, dom->curves[i], gap, next);
      return false;
    }
  }
  return true;
}

// Every curve of the contour live; a closed profile's domains closed too.
bool contour_live(const gco_block *block, int primitive, const gco_cont_def *contour, bool closed) {
  if (!contour) return false;
  for (int c = 0; c < contour->sol_count; ++c) {
    const gco_cont_sol *sol = contour->sols ? contour->sols[c] : nullptr;
    if (!sol || (sol->dom_count > 0 && !sol->doms)) return false;
    for (int d = 0; d < sol->dom_count; ++d)
      if (!sol->doms[d] ||
          !curves_live(block, primitive, sol->doms[d]->curves,
                       std::max(sol->doms[d]->curve_count, 0)) ||
          (closed && !domain_closes(block, primitive, sol->doms[d])))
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
      return contour_live(block, id, static_cast<const gco_plswp *>(psol->record)->contour, true);
    case SUB_ROTATIONAL_SWEEP: {
      // The first contour solid's code chooses a closed loop or an open chain.
      const gco_cont_def *contour = static_cast<const gco_prswp *>(psol->record)->contour;
      const bool closed = contour && contour->sol_count > 0 && contour->sols && contour->sols[0] &&
                          contour->sols[0]->code > 0;
      return contour_live(block, id, contour, closed);
    }
    default:
      return true;
  }
}

// The rotational sweep builds a solid of each contour solid of one domain;
// any other contour solid is named, as the part lacks its solid.
void report_skipped_contours(int id, const gco_psol *psol) {
  if (psol->sub_type != SUB_ROTATIONAL_SWEEP) return;
  const gco_cont_def *contour = static_cast<const gco_prswp *>(psol->record)->contour;
  for (int c = 0; c < contour->sol_count; ++c) {
    const gco_cont_sol *sol = contour->sols[c];
    if (sol->dom_count == 1 && sol->doms[0]->curve_count >= 1) continue;
    log_error("Error - primitive solid [%d]: contour solid %d of %d domains is not swept\n", id, c,
              sol->dom_count);
    ++write_error_state;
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
    ++write_error_state;
    return;
  }
  if (sub == SUB_ROTATIONAL_SWEEP) report_skipped_contours(id, psol);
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
  if (result != 0)
    not_converted(id, "its converter failed");
  else if (!work || count < 1)
    not_converted(id, "its profile gives no solid");
  else
    merge_work_block(block, id, work, count);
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
