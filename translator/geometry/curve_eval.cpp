// Curve evaluation by entity type: strings, pcurves of the three kinds,
// composite curves and the curves that generators hold.
#include "geometry_internal.h"

#include <cmath>
#include <cstring>

#include "rk_shell.h"
#include "kpg_limits.h"

// ---- shared helpers ---------------------------------------------------------------

bool pcurve_usable(const gco_pcurve *pc) {
  // A curve of degree p needs at least p + 1 poles, so a cubic with 3 is refused and one with 4
  // passes. The evaluators index both arrays from npoints and degree, which must describe them
  // truly.
  return pc && pc->points && pc->knots && pc->degree >= 1 && pc->npoints > pc->degree;
}

// Poles are stored in rows of four with the weight last, while the basis evaluator takes positions
// and weights as separate arrays. The positions are copied as they stand, not multiplied by the
// weight.
pcurve_split::pcurve_split(const gco_pcurve *pc) : xyz(3L * pc->npoints), w(pc->npoints) {
  for (int i = 0; i < pc->npoints; ++i) {
    for (int c = 0; c < 3; ++c) xyz[3 * i + c] = pc->points[4 * i + c];
    w[i] = pc->points[4 * i + 3];
  }
}

// Equal weights cancel out of the rational quotient, so weights 2, 2, 2 give the same curve as
// none, and the record is switched to the plain form in place. The weights themselves stay stored.
// The comparison is written negated so that a NaN weight counts as different and leaves the flag
// alone.
void drop_equal_weights(gco_pcurve *pc) {
  if (pc->rational != 1) return;
  for (int i = 1; i < pc->npoints; ++i)
    if (!(std::fabs(pc->points[4 * i + 3] - pc->points[3]) <= 1e-8)) return;
  pc->rational = 0;
}

// Only the first segment of a string is looked at, and two points are the least that make a leg.
// Null stands for every unusable string, so callers need just one test.
const gco_segment *string_first_leg_section(const gco_string *string) {
  if (!string || string->nsegs < 1 || !string->segments) return nullptr;
  const gco_segment *seg = &string->segments[0];
  return seg->npoints >= 2 && seg->points ? seg : nullptr;
}

// ---- strings ----------------------------------------------------------------------

namespace {

// The leg that a native string parameter g falls on (end legs extend the
// string straight) and the position on it.
void string_leg(int n, double g, int *leg, double *tau) {
  // Legs count from 0 to n - 2 and the last is the default. With 4 points, g = 1.5 falls on leg 1
  // at 0.5, g = 3 on leg 2 at 1, g = 4 on leg 2 at 2 and g = -0.5 on leg 0 at -0.5: a parameter
  // out of range gives a tau outside 0..1, not an index outside the points.
  int s = n - 2;
  if (g < 1.0)
    s = 0;
  else if (g < n - 1)
    s = static_cast<int>(g);
  *leg = s;
  *tau = g - s;
}

int eval_string(const gco_string *string, int count, const double *params, int mode, double *out,
                bool derivs) {
  const gco_segment *seg = string_first_leg_section(string);
  if (!seg) return -1;
  const int n = seg->npoints;
  for (int i = 0; i < count; ++i) {
    // Mode 1 spreads 0..1 evenly over the legs, whatever their lengths: with 4 points 0.5 becomes
    // 1.5, the middle of the second leg.
    const double g = mode == 1 ? params[i] * (n - 1) : params[i];
    int s;
    double tau;
    string_leg(n, g, &s, &tau);
    const double *a = seg->points + 3 * s, *b = a + 3;
    double *o = out + (derivs ? 6 : 3) * i;
    for (int c = 0; c < 3; ++c) {
      o[c] = (1.0 - tau) * a[c] + tau * b[c];
      // The derivative is the whole leg vector, that is per unit of native parameter; mode 1 does
      // not scale it by n - 1. At an inner corner the leg that starts there supplies it.
      if (derivs) o[3 + c] = b[c] - a[c];
    }
  }
  return 0;
}

} // namespace

int eval_string_points(const gco_string *string, int count, const double *params, int mode,
                       double *out) {
  return eval_string(string, count, params, mode, out, false);
}

int eval_string_derivs(const gco_string *string, int count, const double *params, int mode,
                       double *out) {
  return eval_string(string, count, params, mode, out, true);
}

// ---- pcurves ----------------------------------------------------------------------

namespace {

// The range that mode 1 maps 0..1 onto: the extents of a trimmed curve, else
// the kind's own range.
void mode_range(const gco_pcurve *pc, double *lo, double *hi) {
  // Trim extents win over the kind. An untrimmed 's' curve runs over its integer knots, one unit
  // per span: 6 poles of degree 3 give 0..3.
  if (pc->trim_flag == 1) {
    *lo = pc->extents[0];
    *hi = pc->extents[1];
  } else if (pc->kind == 'z') {
    *lo = 0.0;
    *hi = 1.0;
  } else if (pc->kind == 's') {
    *lo = 0.0;
    *hi = pc->npoints - pc->degree;
  } else {
    *lo = pc->knots[0];
    *hi = pcurve_last_knot(pc);
  }
}

int eval_bezier(const gco_pcurve *pc, int count, const double *params, int mode, double *out,
                bool derivs) {
  if (!pcurve_usable(pc)) return -1;
  const int p = pc->degree;
  // Poles go into homogeneous rows (wx, wy, wz, w), so one evaluator serves both forms; a curve
  // that is not rational gets weight 1 whatever its record stores.
  std::vector<double> h(4L * (p + 1));
  for (int i = 0; i <= p; ++i) {
    const double w = pc->rational ? pc->points[4 * i + 3] : 1.0;
    for (int c = 0; c < 3; ++c) h[4 * i + c] = w * pc->points[4 * i + c];
    h[4 * i + 3] = w;
  }
  double lo, hi;
  mode_range(pc, &lo, &hi);
  for (int i = 0; i < count; ++i) {
    const double t = mode == 1 ? denormalise(params[i], lo, hi) : params[i];
    if (derivs)
      eval_rational_bezier_derivs(h.data(), 3, p, t, out + 6 * i);
    else
      eval_rational_bezier(h.data(), 3, p, t, out + 3 * i);
  }
  return 0;
}

// B-spline ('s') and NURBS ('n') evaluation through the basis: the integer
// clamped knots and unit weights for kind 's', the record's own otherwise.
int eval_spline(const gco_pcurve *pc, int count, const double *params, int mode, double *out,
                int nderiv, bool add_origin) {
  if (!pcurve_usable(pc)) return -1;
  const int p = pc->degree, n = pc->npoints;
  pcurve_split split(pc);
  std::vector<double> integer_knots;
  const double *knots = pc->knots;
  int rational = pc->rational;
  if (pc->kind == 's') {
    // The stored knots are not used at all for kind 's'. The vector has n + p - 1 entries, 8 for 6
    // poles of degree 3, and must cover the 0..n - p that mode_range maps onto.
    integer_knots.resize(n + p - 1);
    set_clamped_knots(p, n + p - 1, integer_knots.data());
    knots = integer_knots.data();
    split.w.assign(n, 1.0);
  }
  double lo, hi;
  mode_range(pc, &lo, &hi);
  // Each parameter owns one output row: 3 values for the point alone, 6 with the first derivative.
  // A failure stops the loop with the earlier rows already written.
  const int stride = 3 * (nderiv + 1);
  for (int i = 0; i < count; ++i) {
    const double t = mode == 1 ? denormalise(params[i], lo, hi) : params[i];
    double *o = out + stride * i;
    if (eval_nurbs_derivs(split.xyz.data(), n, p, knots, rational, split.w.data(), 3, nderiv, t,
                          o) != 0)
      return -1;
    // Moving a curve by its origin shifts its points but not its derivatives, so just the first
    // three values of the row change.
    if (add_origin)
      for (int c = 0; c < 3; ++c) o[c] += pc->origin[c];
  }
  return 0;
}

} // namespace

int eval_bezier_pcurve_points(const gco_pcurve *pc, int count, const double *params, int mode,
                              double *out) {
  return eval_bezier(pc, count, params, mode, out, false);
}

int eval_bezier_pcurve_derivs(const gco_pcurve *pc, int count, const double *params, int mode,
                              double *out) {
  return eval_bezier(pc, count, params, mode, out, true);
}

int eval_bspline_pcurve_points(const gco_pcurve *pc, int count, const double *params, int mode,
                               double *out) {
  return eval_spline(pc, count, params, mode, out, 0, false);
}

int eval_bspline_pcurve_derivs(const gco_pcurve *pc, int count, const double *params, int mode,
                               double *out) {
  return eval_spline(pc, count, params, mode, out, 1, false);
}

int eval_nurbs_pcurve_points(const gco_pcurve *pc, int count, const double *params, int mode,
                             double *out) {
  return eval_spline(pc, count, params, mode, out, 0, true);
}

int eval_nurbs_pcurve_derivs(gco_pcurve *pc, int count, const double *params, int mode,
                             double *out) {
  // The record must be proved usable before drop_equal_weights, which reads the poles without
  // testing them. That call may change the record, which is why pc is not const here.
  if (!pcurve_usable(pc)) return -1;
  drop_equal_weights(pc);
  return eval_spline(pc, count, params, mode, out, 1, true);
}

int eval_nurbs_pcurve_derivs_local(gco_pcurve *pc, int count, const double *params, int mode,
                                   double *out) {
  if (!pcurve_usable(pc)) return -1;
  drop_equal_weights(pc);
  return eval_spline(pc, count, params, mode, out, 1, false);
}

int eval_pcurve_points(const gco_pcurve *pc, int count, const double *params, int mode,
                       double *out) {
  switch (pc ? pc->kind : 0) {
    case 'z':
      return eval_bezier_pcurve_points(pc, count, params, mode, out);
    case 's':
      return eval_bspline_pcurve_points(pc, count, params, mode, out);
    case 'n':
      return eval_nurbs_pcurve_points(pc, count, params, mode, out);
    default:
      return -1;
  }
}

int eval_pcurve_derivs(gco_pcurve *pc, int count, const double *params, int mode, double *out) {
  switch (pc ? pc->kind : 0) {
    case 'z':
      return eval_bezier_pcurve_derivs(pc, count, params, mode, out);
    case 's':
      return eval_bspline_pcurve_derivs(pc, count, params, mode, out);
    case 'n':
      return eval_nurbs_pcurve_derivs(pc, count, params, mode, out);
    default:
      return -1;
  }
}

// ---- dispatch and composite curves ------------------------------------------------

namespace {

// The composite curves being evaluated above the current one, innermost
// first: a composite met again is a cycle.
struct comp_chain {
  int id;
  // Points into the stack frame of the composite above, so a link is valid just while that
  // evaluation runs and nothing has to be freed.
  const comp_chain *up;
  int depth;
};

constexpr int kMaxCompDepth = KPG_LIMIT_NESTING;

// Declared ahead because the two functions call each other: a composite evaluates its members
// through the dispatcher, and a member may be a composite again.
int eval_curve_at(gco_data *slots, int id, int count, const double *params, int mode, double *out,
                  bool derivs, const comp_chain *chain);

int eval_comp_crv_at(gco_data *slots, int id, int count, const double *params, int mode,
                     double *out, bool derivs, const comp_chain *chain) {
  // Only the composites above this one are compared, so the same curve used by two members side by
  // side is no cycle.
  for (const comp_chain *c = chain; c; c = c->up)
    if (c->id == id) {
      log_error("Error - composite curve gco id %d contains itself\n", id);
      return -1;
    }
  const int depth = chain ? chain->depth + 1 : 1;
  if (depth > kMaxCompDepth) {
    log_error("Error - composite curve gco id %d nests deeper than %d\n", id, kMaxCompDepth);
    return -1;
  }
  const auto *cc = static_cast<const gco_comp_crv *>(slots[id].body);
  // A null body counts as no members here, since the public composite entries test the header but
  // not the body.
  const int k = cc ? cc->nmembers : 0;
  if (k <= 0 || !cc->members || !cc->senses) return -1;
  const comp_chain here{id, chain, depth};
  for (int i = 0; i < count; ++i) {
    // Member m covers m..m + 1 of the native range. With 3 members, x = 2.25 gives member 2 at
    // 0.25, or at 0.75 when its sense is -1; x = 3 gives member 2 at 1, and x = -0.5 member 0 at
    // -0.5.
    const double x = mode == 1 ? params[i] * k : params[i];
    // The member index is kept inside the list at both ends: beyond the
    // last member the end of the last one, before the first member that
    // member extended.
    int m = 0;
    double local = x;
    if (x >= k) {
      m = k - 1;
      local = 1.0;
    } else if (x >= 1.0) {
      m = static_cast<int>(x);
      local = x - m;
    }
    const bool reversed = cc->senses[m] == -1;
    if (reversed) local = 1.0 - local;
    double *o = out + (derivs ? 6 : 3) * i;
    // Members are evaluated one parameter at a time, as neighbours in the list may fall on
    // different curves. Mode 1 lets every member be asked over 0..1 whatever its own range, and
    // the link to this composite goes along for the cycle test.
    if (eval_curve_at(slots, cc->members[m], 1, &local, 1, o, derivs, &here) != 0) return -1;
    // A member run backwards is travelled against its own direction.
    if (derivs && reversed)
      for (int c = 3; c < 6; ++c) o[c] = -o[c];
  }
  return 0;
}

int eval_curve_at(gco_data *slots, int id, int count, const double *params, int mode, double *out,
                  bool derivs, const comp_chain *chain) {
  // A slot needs both its header and its body. The table's length is not passed in, so id must
  // already be known to lie below it.
  if (!slots || id < 0 || !slots[id].header || !slots[id].body) return -1;
  void *body = slots[id].body;
  switch (slots[id].header->type) {
    case GCO_CONIC: {
      const auto *k = static_cast<const gco_conic *>(body);
      return derivs ? eval_conic_derivs(k, count, params, mode, out)
                    : eval_conic_points(k, count, params, mode, out);
    }
    case GCO_STRING:
      return eval_string(static_cast<const gco_string *>(body), count, params, mode, out, derivs);
    case GCO_PCURVE: {
      auto *pc = static_cast<gco_pcurve *>(body);
      // Every pcurve carries a knot vector, so its derivatives go through
      // the NURBS evaluator whatever its kind.
      return derivs ? eval_nurbs_pcurve_derivs(pc, count, params, mode, out)
                    : eval_pcurve_points(pc, count, params, mode, out);
    }
    case GCO_COMP_CRV:
      return eval_comp_crv_at(slots, id, count, params, mode, out, derivs, chain);
    default:
      return -1;
  }
}

} // namespace

int eval_curve_points(gco_data *slots, int id, int count, const double *params, int mode,
                      double *out) {
  return eval_curve_at(slots, id, count, params, mode, out, false, nullptr);
}

int eval_curve_derivs(gco_data *slots, int id, int count, const double *params, int mode,
                      double *out) {
  return eval_curve_at(slots, id, count, params, mode, out, true, nullptr);
}

int eval_comp_crv_points(gco_data *slots, int id, int count, const double *params, int mode,
                         double *out) {
  if (!slots || id < 0 || !slots[id].header || slots[id].header->type != GCO_COMP_CRV) return -1;
  return eval_comp_crv_at(slots, id, count, params, mode, out, false, nullptr);
}

int eval_comp_crv_derivs(gco_data *slots, int id, int count, const double *params, int mode,
                         double *out) {
  if (!slots || id < 0 || !slots[id].header || slots[id].header->type != GCO_COMP_CRV) return -1;
  return eval_comp_crv_at(slots, id, count, params, mode, out, true, nullptr);
}

int eval_generator_points(const gco_generator *g, int count, const double *params, int mode,
                          double *out) {
  if (!g || !g->curve) return -1;
  // A generator points at its curve directly and brings no slot table, so a composite, whose
  // members are slot ids, ends in the default.
  switch (g->kind) {
    case GCO_CONIC:
      return eval_conic_points(static_cast<const gco_conic *>(g->curve), count, params, mode, out);
    case GCO_STRING:
      return eval_string_points(static_cast<const gco_string *>(g->curve), count, params, mode,
                                out);
    case GCO_PCURVE:
      return eval_pcurve_points(static_cast<const gco_pcurve *>(g->curve), count, params, mode,
                                out);
    default:
      return -1;
  }
}
