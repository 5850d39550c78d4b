// Face edge data: a uv curve for every position of every loop of a face
// (edges fitted onto the surface, vertex loops and degenerate edges as lines
// along the collapsed side), then the loops made continuous on closed
// surfaces. Three forms differ in fitter, tolerance and reporting.
#include <climits>
#include <cmath>

#include "kmd.h"
#include "repair_internal.h"
#include "rk_options.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// plain leaves the accuracy to the fitters, tolerance hands them the caller's value, and alternate
// sends an edge straight to fit_pcurve_edge_uv_alt with no fallback.
enum class form { plain, tolerance, alternate };

struct generation {
  gco_block *block;
  int face;
  form how;
  double tolerance; // the tolerance form's fitting tolerance
  bool verbose;     // the plain and tolerance forms' failure lines
  // Turns -1 at the first entry that fails and stays so; the passes still go on, so one run
  // reports all the bad entries of the face.
  int result = 0;
};

// A failure line: straight into the progress file for the plain and
// tolerance forms, through the error printer for the alternate one.
void report(const generation &g, const char *what) {
  if (g.how == form::alternate) {
    log_error("Error in generation of face %d %s data\n", g.face, what);
    return;
  }
  if (g.verbose && progress_file)
    fprintf(progress_file, "Error in generation of face %d %s data\n", g.face, what);
}

void fail(generation &g, const char *what) {
  report(g, what);
  // generate looks for this status after both passes and then skips the loop alignment.
  g.block->slots[g.face].status = -9999;
  g.result = -1;
}

// The face owns uv from here on. The curve it replaces is freed first, so building a face a second
// time does not leak the old curves.
void store(gco_face *f, int i, gco_pcurve *uv) {
  if (f->edgecurve[i]) free_pcurve(&f->edgecurve[i]);
  f->edgecurve[i] = uv;
}

double corner_tolerance() {
  // A unit factor of 25.4 gives 0.01 / 25.4, about 0.00039. Zero, negative factors and those from
  // 1000 up fall back to 0.01.
  return model_unit_factor > 0 && model_unit_factor < 1000 ? 0.01 / model_unit_factor : 0.01;
}

// Tries up to three ways in turn: the form's own fitter, the trimmed fit for curves that run into
// a surface pole, and the first fitter again with the force flag up.
int fit_edge_use(const generation &g, int surface, int curve, int direction, gco_pcurve **uv) {
  double ends[6];
  if (g.how == form::alternate)
    return fit_pcurve_edge_uv_alt(g.block, surface, curve, direction, ends, uv);
  auto fit = [&] {
    return g.how == form::tolerance
               ? create_face_edge_curve_tol(g.block, surface, curve, direction, g.tolerance, ends,
                                            uv)
               : create_face_edge_curve(g.block, surface, curve, direction, ends, uv);
  };
  if (fit() == 0) return 0;
  const double fit_tol = g.how == form::tolerance ? g.tolerance : 5e-05;
  if (create_face_edge_curve_trimmed(g.block, surface, curve, direction, corner_tolerance(),
                                     fit_tol, ends, uv) == 0)
    return 0;
  if (make_face_force_mode != 1) return -1;
  // The flag is global, so it is up for this one call only; left set, it would reach every later
  // fit.
  make_face_force_retry = 1;
  const int forced = fit();
  make_face_force_retry = 0;
  return forced;
}

// First pass: edges and vertex loops.
void build_edges_and_vertex_loops(generation &g, gco_face *f) {
  const int total = gco_face_entry_count(f);
  for (int i = 0; i < total; ++i) {
    // The sign tells the kind of entry: positive is an edge id, negative a negated vertex id, and
    // 0 a degenerate edge, left to the second pass.
    const int entry = f->edgeptr[i];
    gco_pcurve *uv = nullptr;
    if (entry > 0) {
      const gco_edge *e = gco_live_body<gco_edge>(g.block, entry, GCO_EDGE);
      if (e && fit_edge_use(g, f->surfid, e->curve, f->direction[i], &uv) == 0) {
        store(f, i, uv);
        continue;
      }
      // A failed fit makes the call return -1 in either case, but the face is marked and the
      // failure reported only when the position has no earlier curve to keep.
      g.result = -1;
      if (!f->edgecurve[i]) fail(g, "edge");
    } else if (entry < 0) {
      // INT_MIN is kept out because negating it overflows an int.
      if (entry != INT_MIN && create_vertex_loop_curve(g.block, f->surfid, -entry, &uv) == 0)
        store(f, i, uv);
      else
        fail(g, "vertex loop");
    }
  }
}

// Second pass: degenerate edges, when their neighbours have their curves. A
// degenerate edge whose neighbours meet removes its own position; the entry
// that moves into it is visited next.
void build_degenerate_edges(generation &g, gco_face *f) {
  // base moves on by the count as it stands after the inner loop, so removals are allowed for:
  // with loops of 4 and 3 entries and one removed from the first, the second starts at 3.
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j) {
    for (int k = 0; k < f->nedges[j];) {
      if (f->edgeptr[base + k] != 0) {
        ++k;
        continue;
      }
      // The count tells whether the call removed the entry. In 5, 0, 7 the removal brings 7 to k =
      // 1, so k must stay or 7 would be passed over.
      const int before = f->nedges[j];
      if (create_degenerate_edge_curve(g.block, g.face, j, k, base + k) != 0) {
        fail(g, "degenerate edge");
        // After a failure the entry is still 0; without this step the loop would never end.
        ++k;
      } else if (f->nedges[j] == before) {
        ++k;
      }
    }
  }
}

// The face's uv extents within 1% of the surface's box on every side.
bool zorbt_check(gco_block *block, const gco_face *f) {
  int uclosed, vclosed;
  gco_param_box box, uv;
  // When the box or the extents cannot be had there is nothing to compare, and the face passes.
  if (check_surface_closed(block->slots, f->surfid, &uclosed, &vclosed, &box) != 0 ||
      get_face_uv_extents(f, &uv) != 0)
    return true;
  // For a box from 0 to 2 in u the margin is 0.02, so extents from -0.02 to 2.02 pass.
  const double mu = 0.01 * (box.umax - box.umin), mv = 0.01 * (box.vmax - box.vmin);
  return !(uv.umin < box.umin - mu || uv.vmin < box.vmin - mv || uv.umax > box.umax + mu ||
           uv.vmax > box.vmax + mv);
}

int generate(generation g) {
  gco_face *f = edge_data_face(g.block, g.face);
  if (!f) return -1;
  // A face without entries may have null arrays; both passes then do nothing.
  if (gco_face_entry_count(f) > 0 && (!f->edgeptr || !f->direction || !f->edgecurve)) return -1;
  if (!is_face_surface_type(live_entity_type(g.block, f->surfid))) {
    log_error("Error in generation of face %d edge data - its surface %d is missing\n", g.face,
              f->surfid);
    return -1;
  }
  gco_data &slot = g.block->slots[g.face];
  if (g.how == form::alternate) {
    // An old failure mark is changed so that the test after the passes sees only what fails in
    // this run.
    if (slot.status == -9999) slot.status = -9998;
  } else {
    // Set anew for each run, since fit_edge_use reads this global before it forces a retry.
    make_face_force_mode = general_options.make_face_force == 1 ? 1 : 0;
    gco_psurface *ps = gco_live_body<gco_psurface>(g.block, f->surfid, GCO_PSURFACE);
    if (ps && ps->degeneracy == 1) ps->degeneracy = 0;
  }
  build_edges_and_vertex_loops(g, f);
  build_degenerate_edges(g, f);
  if (slot.status == -9999) return -1;
  align_face_uv_loops(f, g.block);
  // Failing this check frees the curves and writes a warning, but leaves g.result as it was.
  if (g.how == form::tolerance && general_options.special_face_check == 1 &&
      !zorbt_check(g.block, f) && f->edgecurve) {
    const int total = gco_face_entry_count(f);
    for (int i = 0; i < total; ++i)
      if (f->edgecurve[i]) free_pcurve(&f->edgecurve[i]);
    if (progress_file)
      fprintf(progress_file, "WARNING: Special zorbt check failure for Face gco %d\n", g.face);
  }
  return g.result;
}

// An unsupported type is logged and becomes -1, which lands in the default branch of the switches
// that call this.
int curve_entity_type(gco_block *block, int curve) {
  const int type = live_entity_type(block, curve);
  if (type == GCO_CONIC || type == GCO_STRING || type == GCO_PCURVE) return type;
  log_error("Error in creation of edge curve ");
  log_error("- unsupported curve type %d\n", type);
  return -1;
}

} // namespace

int make_face_curvelist(gco_block *block, int face) {
  return generate({block, face, form::plain, 0, true});
}

int make_face_curvelist_tol(gco_block *block, int face, double tolerance, int verbose) {
  // Only a verbose of exactly 1 turns the failure lines on.
  return generate({block, face, form::tolerance, tolerance, verbose == 1});
}

int make_face_curvelist_alt(gco_block *block, int face) {
  return generate({block, face, form::alternate, 0, true});
}

int create_face_edge_curve(gco_block *block, int surface, int curve, int direction, double ends[6],
                           gco_pcurve **out) {
  switch (block ? curve_entity_type(block, curve) : -1) {
    case GCO_CONIC:
      return fit_conic_edge_uv_curve(block, surface, curve, direction, ends, out);
    case GCO_STRING:
      // Any result but -1 counts as mapped; only then is the general fitter spared.
      if (map_string_edge_uv_curve(block, surface, curve, direction, ends, out) != -1) return 0;
      return fit_conic_edge_uv_curve(block, surface, curve, direction, ends, out);
    case GCO_PCURVE:
      if (fit_pcurve_edge_uv_curve(block, surface, curve, direction, ends, out) == 0) return 0;
      if (fit_pcurve_edge_uv_alt(block, surface, curve, direction, ends, out) != 0) return -1;
      // Tells the reader of the log that errors from the first fitter were made good.
      log_info("  - Alternate method OK, ignore last error(s)\n");
      return 0;
    default:
      return -1;
  }
}

int create_face_edge_curve_tol(gco_block *block, int surface, int curve, int direction,
                               double tolerance, double ends[6], gco_pcurve **out) {
  switch (block ? curve_entity_type(block, curve) : -1) {
    case GCO_CONIC:
      return fit_edge_uv_curve_tol(block, surface, curve, direction, tolerance, ends, out);
    case GCO_STRING:
      if (map_string_edge_uv_curve(block, surface, curve, direction, ends, out) != -1) return 0;
      return fit_edge_uv_curve_tol(block, surface, curve, direction, tolerance, ends, out);
    case GCO_PCURVE:
      return fit_pcurve_edge_uv_curve_tol(block, surface, curve, direction, tolerance, ends, out);
    default:
      return -1;
  }
}

namespace {

// The pcurve in the curve's slot for the length of one fit; the slot gets its
// own record back when this goes.
struct slot_stand_in {
  gco_data &slot;
  void *own;
  gco_pcurve *copy;
  slot_stand_in(gco_data &s) : slot(s), own(s.body), copy(nullptr) {
    gco_pcurve *p = static_cast<gco_pcurve *>(own);
    copy = copy_pcurve(&p);
    if (copy) slot.body = copy;
  }
  ~slot_stand_in() {
    // The own record goes back before the copy is freed, so the slot never points at freed memory.
    slot.body = own;
    if (copy) free_pcurve(&copy);
  }
};

} // namespace

int create_face_edge_curve_trimmed(gco_block *block, int surface, int curve, int direction,
                                   double corner_tol, double fit_tol, double ends[6],
                                   gco_pcurve **out) {
  if (!block || live_entity_type(block, curve) != GCO_PCURVE ||
      !is_face_surface_type(live_entity_type(block, surface)))
    return -1;
  int du = 0, dv = 0;
  gco_param_box box{};
  get_surface_degeneracy(block->slots, surface, &du, &dv, &box);
  // Without a collapsed side there is no pole to trim at.
  if (du == 0 && dv == 0) return -1;
  int found = 0;
  double range[2] = {0, 1};
  if (find_pole_on_edge_curve(block, surface, curve, du, dv, fit_tol, &found, range) != 0)
    found = 0;
  double curve_ends[6], corners[6];
  // Two opposite corners are enough: each side of the box holds one of them, and a collapsed side
  // is a single point in space.
  const double corner_uv[4] = {box.umin, box.vmin, box.umax, box.vmax};
  const double normalised[2] = {0, 1};
  // A range from the pole search is in the curve's own parameters (flag 0); otherwise 0 and 1 are
  // normalised ends (flag 1).
  if (eval_curve_points(block->slots, curve, 2, found ? range : normalised, found ? 0 : 1,
                        curve_ends) != 0 ||
      eval_surface_points(block->slots, surface, 2, corner_uv, corners) != 0)
    return -1;
  bool close[2][2], any = false;
  double d2[2][2];
  for (int c = 0; c < 2; ++c)
    for (int e = 0; e < 2; ++e) {
      d2[c][e] = kmdPointDistanceSquared(corners + 3 * c, curve_ends + 3 * e);
      close[c][e] = d2[c][e] < corner_tol * corner_tol;
      any = any || close[c][e];
    }
  if (!any) return -1;
  slot_stand_in stand_in(block->slots[curve]);
  // A reference to the member, so that if trim_pcurve changes the pointer, the destructor frees
  // the right record.
  gco_pcurve *&copy = stand_in.copy;
  if (!copy) return -1;
  if (found) {
    copy->extents[0] = range[0], copy->extents[1] = range[1], copy->trim_flag = 1;
    if (trim_pcurve(&copy) != 0) return -1;
    block->slots[curve].body = copy;
  }
  double length = 0;
  if (get_pcurve_length(copy, &length) != 0) return -1;
  for (int c = 0; c < 2; ++c)
    for (int e = 0; e < 2; ++e) {
      const double d = std::sqrt(d2[c][e]);
      // An end is moved onto the corner only if the move is small against the curve. With length
      // 0.08 and end points 0.02 apart the limits are 0.008 and 0.004: a gap of 0.003 is closed,
      // one of 0.005 is not.
      if (!close[c][e] || !(d < 0.1 * length) || copy->npoints < 2) continue;
      const double *end = copy->points + 4 * (e == 0 ? 0 : copy->npoints - 1);
      const double *next = copy->points + 4 * (e == 0 ? 1 : copy->npoints - 2);
      if (d < 0.2 * std::sqrt(kmdPointDistanceSquared(end, next)))
        set_pcurve_end_point(copy, corners + 3 * c, e);
    }
  // The fitter finds the curve by its id, so the copy must still sit in the slot here; the own
  // record returns after the fit.
  return fit_edge_uv_curve_tol(block, surface, curve, direction, fit_tol, ends, out);
}
