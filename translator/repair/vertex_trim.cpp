// An edge's curve trimmed to its vertices: the parameter range set to where
// the two vertices project, a closed pcurve cycled to start at its vertex.
#include <cmath>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

// Moves the ends of an edge's curve to the feet of its two vertices. The entry point at the end
// looks up the edge, both vertices and the live curve, then hands over by entity type: a conic
// gets new angles, a string new points, and a pcurve new trim extents or a wholly new body. Both
// feet are found before anything is written, so a result of -1 leaves the curve as it was.
int locate_vertex_on_edge_conic(gco_conic *conic, const double *first, const double *second) {
  double foot[3], a = 0, b = 0, d = 0;
  if (project_point_to_conic(conic, first, foot, &a, &d) != 0) return -1;
  if (project_point_to_conic(conic, second, foot, &b, &d) != 0) {
    log_error("Error in location of vertex trimming point on edge conic\n");
    return -1;
  }
  // An end angle at or before the start gets a full turn, so the arc runs forward. With a = 5 and
  // b = 1, b becomes about 7.283; with equal angles the result is the whole conic.
  if (a > b - 1e-7 && (distance3(first, second) < 1e-5 || (b - a) * conic->hmajor < 1e-7))
    b += 2 * M_PI;
  conic->start_angle = a;
  conic->end_angle = b;
  return 0;
}

int locate_vertex_on_edge_string(gco_string *string, const double *first, const double *second) {
  if (!string->segments || string->nsegs < 1 || string->segments[0].npoints < 2) return -1;
  double a[3], b[3], t = 0, d = 0;
  if (project_point_to_string(string, first, a, &t, &d) != 0 ||
      project_point_to_string(string, second, b, &t, &d) != 0)
    return -1;
  // Written only now, because changing the first point earlier would move the line that the second
  // vertex is projected onto.
  double *p = string->segments[0].points;
  for (int c = 0; c < 3; ++c) p[c] = a[c], p[3 + c] = b[c];
  return 0;
}

namespace {

// The parameter tolerance of step 2 and the off-curve tolerance of step 5.
void bcurve_tolerances(const gco_pcurve *pc, double *d, double *l) {
  // Points are four values apart, and the last knot has index npoints + degree - 2, so 4 points of
  // degree 3 use knots 0 to 5. The ratio degree * c / span is the curve's speed at its start,
  // which turns a length into a parameter step. With degree 3, span 1 and c = 10, d is about
  // 3.3e-6 and l about 3.3e-5.
  const double span = pc->knots[pc->degree] - pc->knots[0];
  const double c = pc->npoints > 1 ? distance3(pc->points, pc->points + 4) : 0;
  const double range = pc->knots[pc->npoints + pc->degree - 2] - pc->knots[0];
  if (span > 1e-4)
    *d = c > 1e-4 ? std::min(0.001, span * 1e-4 / (pc->degree * c)) : 1e-5;
  else
    *d = range > 1e-13 && range < 1e-4 ? 0.1 * range : 1e-5;
  *l = c > 1e-4 && span > 1e-4 ? 0.001 * span / (pc->degree * c) : 0.001;
}

// The closed curve replaced by its cycled form trimmed to [s0, s1]: its new
// trim extents, or false.
bool cycle_pcurve(gco_pcurve **pc, double *s0, double *s1) {
  // Joining the curve to itself gives two turns, so an interval running past the seam is one
  // unbroken piece.
  gco_pcurve *twice = nullptr;
  if (join_pcurves(*pc, *pc, &twice) != 0) return false;
  twice->trim_flag = 1;
  twice->extents[0] = *s0, twice->extents[1] = *s1;
  if (trim_pcurve(&twice) != 0) return free_pcurve(&twice), false;
  // The old curve is freed only once the new one is trimmed; until then a failure leaves the
  // caller's pointer valid.
  free_pcurve(pc);
  *pc = twice;
  get_pcurve_extents(twice, s0, s1);
  return true;
}

} // namespace

// Takes the slot rather than the curve, since cycling replaces the slot's body.
int locate_vertex_on_edge_bcurve(gco_data *slot, const double *first, const double *second) {
  auto *pc = static_cast<gco_pcurve *>(slot->body);
  if (!pc || !pc->knots || pc->npoints < 2) return -1;
  double foot[3], s0 = 0, s1 = 0, dist = 0, d = 0, l = 0;
  if (project_point_to_pcurve_default(pc, first, foot, &s0, &dist) != 0 ||
      project_point_to_pcurve_default(pc, second, foot, &s1, &dist) != 0)
    return -1;
  bcurve_tolerances(pc, &d, &l);
  const double k0 = pc->knots[0], kn = pc->knots[pc->npoints + pc->degree - 2];
  // A start at or past the end makes sense only on a closed curve; an open one is refused.
  if (s0 > s1 - 1e-4 * d) {
    int closed = 0;
    double range[2] = {0, 0};
    if (check_curve_closed(slot, &closed, range) != 0 || !closed) {
      log_error("Error in vertex trimming points on edge bcurve - incorrect order\n");
      return -1;
    }
    const double lo = range[0], hi = range[1];
    if (std::fabs(s0 - s1) < d && (std::fabs(s0 - lo) < d || std::fabs(s0 - hi) < d)) {
      // Both vertices sit at the seam, so the whole range is meant and no cycling is needed.
      s0 = lo, s1 = hi;
    } else {
      if (std::fabs(s0 - s1) < d) {
        if (s0 < lo) s0 += hi - lo;
        if (s0 > hi) s0 -= hi - lo;
        // One vertex away from the seam: a full period starts there. On a range of 0 to 1, 0.3 for
        // both becomes 0.3 to 1.3.
        s1 = s0 + (hi - lo);
        log_error("Error in vertex trimming points on edge bcurve\n");
      } else {
        log_error("Error in vertex trimming points on edge bcurve - incorrect order\n");
        double ts = 0, te = 0;
        get_pcurve_extents(pc, &ts, &te);
        // The arc crosses the seam, so its end moves into the second turn: 0.8 to 0.2 over extents
        // 0 to 1 becomes 0.8 to 1.2.
        s1 += te - ts;
      }
      gco_pcurve *body = pc;
      if (!cycle_pcurve(&body, &s0, &s1)) {
        log_error("Error in vertex trimming points on edge bcurve - incorrect order\n");
        return -1;
      }
      // The body behind pc has been freed by now, so the slot must take the new one and pc must
      // not be used again.
      slot->body = body;
      log_warn("Closed curve found - curve will be cycled and trimmed - WARNING only\n");
      return 0;
    }
  }
  pc = static_cast<gco_pcurve *>(slot->body);
  const bool at_knots = std::fabs(s0 - k0) < d && std::fabs(s1 - kn) < d;
  const bool at_trim = pc->trim_flag == 1 && std::fabs(s0 - pc->extents[0]) < d &&
                       std::fabs(s1 - pc->extents[1]) < d;
  if (at_knots || at_trim) return 0;
  if (s0 < k0 - l || s1 > kn + l) {
    log_error("Error in vertex trimming points on edge bcurve - not on curve\n");
    // On knots 0 to 1, A is 0.1: an overshoot above 0.2 is refused, one above 0.1 gets the
    // strongest warning, and one up to 10 * l the mildest.
    const double beyond = std::max(k0 - s0, s1 - kn), A = 0.1 * (kn - k0);
    if (beyond > 10 * l) {
      // Vertices far beyond the curve's ends leave the curve as it was.
      if (beyond > 2 * A) return -1;
      log_warn(beyond > A ? "   ... continuing to process - VERY SEVERE WARNING!!\n"
                          : "   ... continuing to process - SEVERE WARNING\n");
    } else {
      log_warn("   ... continuing to process - WARNING only\n");
    }
    s0 = std::max(s0, k0), s1 = std::min(s1, kn);
  }
  pc->trim_flag = 1;
  pc->extents[0] = s0, pc->extents[1] = s1;
  return 0;
}

int trim_edge_curve_to_vertices(gco_block *block, int edge) {
  const gco_edge *e = edge_of(block, edge);
  const gco_vertex *a = e ? vertex_of(block, e->vertices[0]) : nullptr;
  const gco_vertex *b = e ? vertex_of(block, e->vertices[1]) : nullptr;
  if (!a || !b) return -1;
  const int type = live_entity_type(block, e->curve);
  gco_data *slot = type >= 0 ? &block->slots[e->curve] : nullptr;
  // A negative type leaves slot null, so a dead or bad curve number is never used as an index.
  if (!slot || !slot->body) return -1;
  if (type == GCO_CONIC)
    return locate_vertex_on_edge_conic(static_cast<gco_conic *>(slot->body), a->xyz, b->xyz);
  if (type == GCO_STRING)
    return locate_vertex_on_edge_string(static_cast<gco_string *>(slot->body), a->xyz, b->xyz);
  if (type == GCO_PCURVE) return locate_vertex_on_edge_bcurve(slot, a->xyz, b->xyz);
  return -1;
}
