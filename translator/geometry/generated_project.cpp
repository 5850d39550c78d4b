// Point projection onto the surfaces generated from curves: surfaces of
// revolution, tabulated cylinders and ruled surfaces. Start values from
// coarse models of the surfaces (circle and sample tables hung on their
// bodies), single-point evaluation with the generator's knot span, Newton
// steps and their application with damping, wrapping, pole reflection and
// knot limits, the knot snaps and the fallback iteration on surfaces of
// revolution, and the small curve projections they share.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_shell.h"

namespace {

// Provides the parts of an iterative closest-point search on surfaces made from generator curves.
// A start routine picks uv from a coarse table or sampling, an evaluator fills S with the point,
// the u derivative and the v derivative, and a step routine then moves uv. A knot span handed to a
// step has to come from the evaluation at that same uv. Tables for revolutions and tabulated
// cylinders are built on first use and stay on the surface. The previous step is passed back in,
// since damping depends on it; the fallback on revolutions runs its whole loop here.
constexpr double kPi = 3.14159265358979323846;

// Null for a null generator or another kind, so one call serves callers as both kind test and
// cast; the next two helpers work alike.
const gco_pcurve *generator_pcurve(const gco_generator *g) {
  return g && g->kind == GCO_PCURVE ? static_cast<const gco_pcurve *>(g->curve) : nullptr;
}
const gco_string *generator_string(const gco_generator *g) {
  return g && g->kind == GCO_STRING ? static_cast<const gco_string *>(g->curve) : nullptr;
}
const gco_conic *generator_conic(const gco_generator *g) {
  return g && g->kind == GCO_CONIC ? static_cast<const gco_conic *>(g->curve) : nullptr;
}

// The knots of a pcurve generator: its own for kind 'n', integer clamped
// ones for kinds 's' and 'z'.
struct generator_knots {
  std::vector<double> own;
  const double *T = nullptr;
  int d = 0, N = 0;
  explicit generator_knots(const gco_pcurve *pc) {
    // An unusable curve leaves T null. Callers test T before last, range or span, which all read
    // through it.
    if (!pc || pc->degree < 1 || pc->npoints <= pc->degree) return;
    d = pc->degree;
    N = pc->npoints;
    if (pc->kind == 'n' && pc->knots) {
      T = pc->knots;
      return;
    }
    // N + d - 1 knots, so a cubic with 4 points has 6. T then points into own, and a copy of this
    // object would still refer to the first one's storage.
    own.resize(N + d - 1);
    set_clamped_knots(d, N + d - 1, own.data());
    T = own.data();
  }
  double last() const { return T[N + d - 2]; }
  double range() const { return last() - T[0]; }
  // The span the single-point evaluators report; fallback when u lies
  // beyond every knot.
  int span(double u, int fallback) const {
    const int n = N + d - 1;
    // A u on a knot belongs to the span ending there. With d = 3 and knots 0 0 0 1 2 2 2, u = 1
    // gives 2 and u = 1.5 gives 3.
    for (int j = d; j < n; ++j)
      if (T[j] > u - 1e-7 * range()) return j - 1;
    return fallback;
  }
};

// The generator range of the circle table of a pcurve: [0, N - degree]
// unless the kind is 'n', then the trim extents or T[0]..T[N - 1].
void pcurve_table_range(const gco_pcurve *pc, double *s0, double *s1) {
  // Kind 'n' without knots takes the integer range too, matching the knots generator_knots makes
  // for it: 7 points of degree 3 give 0..4.
  if (pc->kind != 'n' || !pc->knots) {
    *s0 = 0.0;
    *s1 = pc->npoints - pc->degree;
  } else if (pc->trim_flag) {
    *s0 = pc->extents[0];
    *s1 = pc->extents[1];
  } else {
    *s0 = pc->knots[0];
    *s1 = pc->knots[pc->npoints - 1];
  }
}

// Intervals and range of a generator's coarse table: a conic's angles with
// 1 + sweep intervals, a pcurve's table range with npoints - 1, a string's
// 0..1 with the caller's count; false for another kind or no interval.
bool table_plan(const gco_generator *g, int string_intervals, int *m, double *lo, double *hi) {
  *m = 0;
  *lo = 0.0;
  *hi = 1.0;
  if (const gco_conic *k = generator_conic(g)) {
    *m = span_piece_count(k->end_angle - k->start_angle, 1.0, 1.0);
    *lo = k->start_angle;
    *hi = k->end_angle;
  } else if (generator_string(g)) {
    *m = string_intervals;
  } else if (const gco_pcurve *pc = generator_pcurve(g)) {
    // Checked before the range is asked for, which would be empty or negative with too few points.
    if (pc->degree < 1 || pc->npoints <= pc->degree) return false;
    pcurve_table_range(pc, lo, hi);
    *m = pc->npoints - 1;
  }
  // m counts intervals, so tables hold m + 1 entries. A kind not matched above leaves m at 0 and
  // fails here.
  return *m >= 1;
}

// The span a single-point evaluator reports for a pcurve generator, and the
// parameter it evaluates at: an end knot within 1e-10 of the knot range
// stands for u, the point then following the end tangent by moved.
bool pcurve_point_at(const gco_pcurve *pc, double u, bool srev, int *span, double *at,
                     double *moved) {
  // The fallback span differs by caller. With d = 3 and N = 5 it is 5, the last knot interval, for
  // revolutions and 3 for tabulated cylinders; it applies once u is past the last knot by more
  // than the span tolerance.
  const generator_knots k(pc);
  if (!k.T) return false;
  *span = k.span(u, srev ? k.N + k.d - 3 : k.N - 2);
  // On knots 0..4 the tolerance is 4e-10: u = 4 + 2e-10 is evaluated at 4 with moved = 2e-10,
  // which the callers multiply by the u derivative.
  const double tol = 1e-10 * k.range();
  *at = std::fabs(u - k.T[0]) < tol ? k.T[0] : std::fabs(u - k.last()) < tol ? k.last() : u;
  *moved = u - *at;
  return true;
}

// Accepts one segment of exactly two points and returns its six coordinates, else null. Both
// counts are set either way, so a caller can log them.
const double *axis_points(const gco_string *s, int *nsegs, int *nlocs) {
  *nsegs = s ? s->nsegs : 0;
  *nlocs = s && s->nsegs > 0 && s->segments ? s->segments[0].npoints : 0;
  return *nsegs == 1 && *nlocs == 2 && s->segments[0].points ? s->segments[0].points : nullptr;
}

// The damping of a step that turns back against the previous one.
void damp_step(double *du, double *dv, double pdu, double pdv) {
  // g is the component along the previous step times its length, c that length squared. After a
  // step of 1, a step of -2 is scaled by 0.25 to -0.5, -0.8 is halved to -0.4, and -0.3 becomes
  // -0.24. A tiny previous step damps nothing.
  const double g = *du * pdu + *dv * pdv, c = pdu * pdu + pdv * pdv;
  if (!(g < 0.0 && c > 1e-10)) return;
  const double h = g < -c ? -0.5 * c / g : g < -0.5 * c ? 0.5 : 0.8;
  *du *= h;
  *dv *= h;
}

// A pcurve generator's step kept within 1 % of the span beyond the
// neighbouring knots of the current span.
double limit_to_span(double u, const generator_knots &k, int s) {
  if (s < 0 || s > k.N + k.d - 3) return u; // no span known
  const double *T = k.T;
  const int d = k.d;
  // With d = 1, knots 0 1 2 3 4 and span 1, u = 2.7 is cut to 2.01, and anything below 0.99 is
  // raised to it. The test on s keeps T[s + d + 1] inside the array; from span N - 2 on there is
  // no upper limit here.
  if (s < k.N - 2 && u > 0.99 * T[s + d] + 0.01 * T[s + d + 1])
    return 0.99 * T[s + d] + 0.01 * T[s + d + 1];
  if (s >= d && u < 0.99 * T[s - d + 1] + 0.01 * T[s - d])
    return 0.99 * T[s - d + 1] + 0.01 * T[s - d];
  return u;
}

// Squared distances keep the order, so the knot snap compares them without a root.
double dist2(const double *a, const double *b) {
  double d[3];
  vec_subtract(a, b, d);
  return vec_dot(d, d);
}

// Frees the curve of an iso-curve request by its type.
void drop_curve(void *curve, int type) { free_curve_record(curve, type); }

// A meridian of the surface of revolution at angle v with the projection of
// the point onto it: 0, or -1 when the meridian cannot be made or the
// projection fails.
int project_to_meridian(const gco_srevolution *sr, double v, const double point[3], bool by_default,
                        double *param, double *distance) {
  // Direction 2 asks for the curve at fixed v; the circles elsewhere use direction 1 at fixed u.
  int type = 0;
  void *curve = nullptr;
  if (eval_srev_isocurve(sr, 2, v, 0, &type, &curve) != 0 || !curve) return -1;
  double foot[3];
  const int r =
      by_default ? project_point_to_curve_record_default(curve, type, point, foot, param, distance)
                 : project_point_to_curve_record(curve, type, point, 1e-4, foot, param, distance);
  // The curve belongs to this call and goes whatever the projection reported; only numbers are
  // handed back.
  drop_curve(curve, type);
  return r;
}

// The pole side of a string generator meeting the axis at an end: -1 at its
// start, +1 at its end, 0 otherwise; t_pole the meeting parameter.
int string_pole_side(const gco_srevolution *sr, double *t_pole) {
  const gco_string *line = generator_string(sr->generator);
  double ta, t, x[3];
  *t_pole = 0.0;
  // No intersection counts as no pole and leaves t_pole at 0. A crossing inside the line, say at t
  // = 0.5, also returns 0 but leaves 0.5 in t_pole, so the side has to be looked at first.
  if (!line || intersect_line_segments(sr->axis, line, &ta, &t, x) != 0) return 0;
  *t_pole = t;
  return t < 1e-4 ? -1 : t > 0.9999 ? 1 : 0;
}

// Keeps u on the generator's side of the apex; past it, the same line would sweep the other half
// of the cone.
bool side_allows(int side, double t_pole, double u) {
  return side == 0 || (side == -1 && u > t_pole) || (side == 1 && u < t_pole);
}

// Distance of u from [lo, hi] (0 inside).
double outside_by(double u, double lo, double hi) {
  return u < lo ? lo - u : u > hi ? u - hi : 0.0;
}

} // namespace

// ---- small curve services --------------------------------------------------------------

void free_curve_record(void *curve, int kind) {
  // Null curves and unknown kinds are ignored, which lets callers drop the result of a failed
  // iso-curve request without checking it.
  if (!curve || (kind != GCO_CONIC && kind != GCO_STRING && kind != GCO_PCURVE)) return;
  free_generator_record(kind, &curve);
}

// The second point is base + direction, so t counts in lengths of direction, not in model units
// unless direction has length 1. dim can be at most 3, the size of end.
void project_point_to_line(const double *base, const double *direction, const double *point,
                           int dim, double *foot, double *t, double *distance) {
  double end[3];
  for (int c = 0; c < dim; ++c) end[c] = base[c] + direction[c];
  project_point_to_segment(base, end, point, dim, foot, t, distance);
}

int project_point_to_generator(const gco_generator *g, const double point[3], double foot[3],
                               double *param, double *distance) {
  if (!g || !g->curve) return -1;
  // Dispatches on the generator's kind; an unknown kind fails without touching the outputs.
  switch (g->kind) {
    case GCO_CONIC:
      return project_point_to_conic(static_cast<const gco_conic *>(g->curve), point, foot, param,
                                    distance);
    case GCO_STRING:
      return project_point_to_string_tol(static_cast<const gco_string *>(g->curve), point, foot,
                                         param, distance);
    case GCO_PCURVE:
      return project_point_to_pcurve_default(static_cast<gco_pcurve *>(g->curve), point, foot,
                                             param, distance);
    default:
      return -1;
  }
}

int project_point_to_curve_record_default(void *curve, int kind, const double point[3],
                                          double foot[3], double *param, double *distance) {
  if (!curve) return -1;
  if (kind == GCO_CONIC) {
    const auto *k = static_cast<const gco_conic *>(curve);
    // Type 'a' has its own projection, while the other three conic types go through a search. Any
    // other type fails.
    if (k->type == 'a') return project_point_to_arc(k, point, foot, param, distance);
    if (k->type == 'e' || k->type == 'h' || k->type == 'p')
      return project_point_to_conic_search(k, point, foot, param, distance);
    return -1;
  }
  if (kind == GCO_STRING)
    return project_point_to_string_tol(static_cast<const gco_string *>(curve), point, foot, param,
                                       distance);
  if (kind == GCO_PCURVE)
    return project_point_to_pcurve_default(static_cast<gco_pcurve *>(curve), point, foot, param,
                                           distance);
  return -1;
}

// ---- surfaces of revolution ------------------------------------------------------------

int build_srev_circle_table(gco_srevolution *sr) {
  // The old table goes before planning, so a generator that yields no plan is not left with
  // outdated circles.
  free_srevolution_eval_data(&sr->circles);
  int m;
  double first, last;
  if (!table_plan(sr->generator, 3, &m, &first, &last)) return -1;
  if (generator_string(sr->generator)) {
    // With 3 intervals this puts circles at -0.997, 0.001, 0.999 and 1.997: one near each end of
    // the line and one well beyond each, so points off the ends still find a near circle.
    first = -0.997;
    last = 1.997;
  } else {
    // Other generators are inset by a thousandth at both ends: 0..4 becomes 0.004..3.996.
    const double lo = first, hi = last;
    first = lo + 0.001 * (hi - lo);
    last = lo + 0.999 * (hi - lo);
  }
  // A straight generator that meets the axis at an end: the circles stay
  // clear of the apex.
  double t_pole;
  // At the apex the circle would shrink to a point. With the pole at t = 0, first rises from
  // -0.997 to 0.0001, so no circle lies on the far side either.
  const int side = string_pole_side(sr, &t_pole);
  if (side == -1) first = std::max(first, t_pole + 1e-4);
  if (side == 1) last = std::min(last, t_pole - 1e-4);
  std::vector<double> params(m + 1);
  for (int k = 0; k <= m; ++k) {
    params[k] = first + k * (last - first) / m;
    if (k > 0 && side == -1 && params[k] < t_pole + 1e-4) params[k] = t_pole + 1e-4 + 0.001;
    if (k < m && side == 1 && params[k] > t_pole - 1e-4) params[k] = t_pole - 1e-4 - 0.001;
  }
  auto *table = static_cast<gco_srev_circles *>(std::calloc(1, sizeof(gco_srev_circles)));
  if (!table) return -1;
  table->params = static_cast<double *>(std::malloc(sizeof(double) * (m + 1)));
  // Zeroed slots let a table filled only partly be freed.
  table->circles = static_cast<gco_conic **>(std::calloc(m + 1, sizeof(gco_conic *)));
  table->ncircles = m + 1;
  // Attached before it is filled and with ncircles already set, so each failure below can release
  // everything through the surface.
  sr->circles = table;
  if (!table->params || !table->circles) {
    free_srevolution_eval_data(&sr->circles);
    return -1;
  }
  for (int k = 0; k <= m; ++k) {
    int type = 0;
    void *curve = nullptr;
    table->params[k] = params[k];
    if (eval_srev_isocurve(sr, 1, params[k], 0, &type, &curve) != 0 || type != GCO_CONIC ||
        !curve) {
      // A curve of the wrong type is released under the type it came with, then the partial table
      // goes too.
      drop_curve(curve, type);
      free_srevolution_eval_data(&sr->circles);
      return -1;
    }
    // Ownership of the circle passes to the table.
    table->circles[k] = static_cast<gco_conic *>(curve);
  }
  return 0;
}

int find_srev_start_uv_line(const double point[3], gco_srevolution *sr, double *u, double *v) {
  const gco_string *line = generator_string(sr->generator);
  double ends[6], dir[3];
  if (!line || !sr->axis || get_line_direction(line, ends, dir) != 0) return -1;
  double foot[3], f0[3], f1[3], tp, t0, t1, d;
  // u comes from heights along the axis: with the ends at 0.2 and 0.6 and the point at 0.3, u is
  // 0.25. It is not clamped to 0..1. A line square to the axis has equal heights and gives no u,
  // so it fails and the caller searches the circles.
  if (project_point_to_string_tol(sr->axis, point, foot, &tp, &d) != 0 ||
      project_point_to_string_tol(sr->axis, ends, f0, &t0, &d) != 0 ||
      project_point_to_string_tol(sr->axis, ends + 3, f1, &t1, &d) != 0 ||
      std::fabs(t1 - t0) < 1e-5)
    return -1;
  *u = (tp - t0) / (t1 - t0);
  const gco_srev_circles *table = sr->circles;
  if (table && table->ncircles > 1) {
    const gco_conic *c0 = table->circles[0], *cn = table->circles[table->ncircles - 1];
    const double row0[3] = {c0->orient[0][0], c0->orient[0][1], c0->orient[0][2]};
    const double rown[3] = {cn->orient[0][0], cn->orient[0][1], cn->orient[0][2]};
    if (vec_dot(row0, rown) > 0.9999999) {
      const double col0[3] = {c0->orient[0][0], c0->orient[1][0], c0->orient[2][0]};
      const double col1[3] = {c0->orient[0][1], c0->orient[1][1], c0->orient[2][1]};
      double q[3], g[3];
      // foot is the point's projection on the axis, so q is purely radial and its components along
      // the first two frame columns give the angle directly.
      vec_subtract(point, foot, q);
      double x = vec_dot(q, col0), y = vec_dot(q, col1);
      // A point on the axis has no angle.
      if (std::fabs(x) < 1e-7 && std::fabs(y) < 1e-7) return -1;
      for (int c = 0; c < 3; ++c) g[c] = ends[c] + *u * (ends[3 + c] - ends[c]) - foot[c];
      // g is the radial offset of the generator itself at u. Where it points against the frame's
      // first column, the angle has to turn by half a circle: x = 0, y = 1 gives -pi/2 instead of
      // pi/2.
      if (vec_dot(g, col0) < 0.0) {
        x = -x;
        y = -y;
      }
      *v = std::atan2(y, x);
      return 0;
    }
  }
  int type = 0;
  void *circle = nullptr;
  // Without that shortcut the circle at u is made just for this call, and the projection onto it
  // supplies v.
  if (eval_srev_isocurve(sr, 1, *u, 0, &type, &circle) != 0 || type != GCO_CONIC || !circle) {
    drop_curve(circle, type);
    return -1;
  }
  double cf[3], best;
  const int r =
      project_point_to_conic_search(static_cast<gco_conic *>(circle), point, cf, v, &best);
  drop_curve(circle, type);
  if (r != 0) return -1;
  // Within 1e-4 of the circle the start is good enough. From here on a start exists, so a meridian
  // failure below keeps it and still returns 0.
  if (best < 1e-4) return 0;
  double t, dm;
  if (project_to_meridian(sr, *v, point, true, &t, &dm) != 0) return 0;
  if (dm < best) {
    *u = t;
    best = dm;
  }
  const double mid = 0.5 * (sr->start_angle + sr->end_angle);
  // The opposite meridian, reached by the half turn that heads back towards the middle of the
  // range: over 0..2 pi, v = 4 becomes 0.858 and v = 1 becomes 4.142.
  const double vo = *v > mid ? *v - kPi : *v + kPi;
  if (project_to_meridian(sr, vo, point, true, &t, &dm) == 0 && dm < best) {
    *u = t;
    *v = vo;
  }
  return 0;
}

int find_srev_start_uv(const double point[3], gco_srevolution *sr, double *u, double *v) {
  // Built once and reused by later points; a changed generator needs build_srev_circle_table
  // called again.
  if (!sr->circles && build_srev_circle_table(sr) != 0) return -1;
  double t_pole = 0.0;
  int side = 0;
  if (generator_string(sr->generator)) {
    // The direct solution for lines is tried first. Only when it fails do the circles decide, and
    // then the pole side limits what the meridians may return.
    if (find_srev_start_uv_line(point, sr, u, v) == 0) return 0;
    side = string_pole_side(sr, &t_pole);
  }
  const gco_srev_circles *table = sr->circles;
  double best = 1e300;
  for (int k = 0; k < table->ncircles; ++k) {
    double foot[3], t, d;
    // One failed circle ends the search, even if an earlier one gave a candidate.
    if (project_point_to_conic_search(table->circles[k], point, foot, &t, &d) != 0) return -1;
    if (d < best) {
      best = d;
      *u = table->params[k];
      *v = t;
    }
  }
  // Remembers whether the circles alone gave a usable start, since that is the answer if a
  // meridian fails.
  int status = best < 1e6 ? 0 : -1;
  double t, d;
  if (project_to_meridian(sr, *v, point, false, &t, &d) != 0) return status;
  // The circles sample u coarsely, so the meridian through the best angle refines it, but only
  // when it is nearer and on the allowed side of the apex.
  if (d < best && side_allows(side, t_pole, t)) {
    *u = t;
    best = d;
    status = 0;
  }
  const double mid = 0.5 * (sr->start_angle + sr->end_angle);
  // The second candidate lies half a turn away, where the generator may pass nearer to the point
  // than on the first side.
  const double vo = *v > mid ? *v - kPi : *v + kPi;
  if (project_to_meridian(sr, vo, point, false, &t, &d) != 0) return status;
  if (d < best && side_allows(side, t_pole, t)) {
    bool take = true;
    if (const gco_conic *k = generator_conic(sr->generator)) {
      const double lo = k->start_angle, hi = k->end_angle;
      const bool in_o = t >= lo && t <= hi, in_u = *u >= lo && *u <= hi;
      // Nearer is not enough for a conic, because its projection may fall off the arc. With both
      // parameters outside 0..1, t = -0.2 beats u = 1.4, being 0.2 away rather than 0.4.
      take = (in_o && d > 1e-5 * best) || (in_o && !in_u) ||
             (!in_o && !in_u && outside_by(t, lo, hi) < outside_by(*u, lo, hi));
    } else if (const gco_pcurve *pc = generator_pcurve(sr->generator)) {
      double lo, hi;
      get_pcurve_extents(pc, &lo, &hi);
      // For a pcurve the new parameter has to lie within the curve's extents.
      take = t >= lo && t <= hi;
    }
    if (take) {
      *u = t;
      *v = vo;
      best = d;
    }
  }
  return best < 1e6 ? 0 : -1;
}

// span is written for a pcurve generator only, so callers that use it set it to a value such as -1
// beforehand.
int eval_srev_point_derivs(const double uv[2], const gco_srevolution *sr, double S[9], int *span) {
  int nsegs, nlocs;
  if (!axis_points(sr->axis, &nsegs, &nlocs)) {
    print_console("  Srev evaluation - unsupported axis definition\n");
    return -1;
  }
  const gco_generator *g = sr->generator;
  if (!g || !g->curve || (g->kind != GCO_CONIC && g->kind != GCO_STRING && g->kind != GCO_PCURVE)) {
    log_error("  Unsupported Srevolution generator\n");
    return -1;
  }
  double at[2] = {uv[0], uv[1]}, moved = 0.0;
  if (const gco_pcurve *pc = generator_pcurve(g);
      pc && !pcurve_point_at(pc, uv[0], true, span, &at[0], &moved))
    return -1;
  if (eval_srev_derivs(sr, 1, at, S) != 0) return -1;
  // First-order move along the tangent for a u just off an end knot; moved is 0 for conics and
  // strings.
  for (int c = 0; c < 3; ++c) S[c] += moved * S[3 + c];
  return 0;
}

int srev_newton_step(const double point[3], const double S[9], const double a0[3],
                     const double a[3], double *du, double *dv, double *length, int *flag) {
  const double *P = S, *Pu = S + 3, *Pv = S + 6;
  const double uv_dot = vec_dot(Pu, Pv);
  // When the derivatives are not orthogonal, u and v are coupled and the general two-variable
  // solver takes over. Below that limit each is solved alone, and flag is left as it was.
  if (uv_dot * uv_dot > 1e-14) return compute_uv_newton_step(point, S, du, dv, length, flag);
  double w[3];
  vec_subtract(point, P, w);
  const double uu = vec_dot(Pu, Pu);
  *du = uu > 1e-14 ? vec_dot(Pu, w) / uu : 0.0;
  const double vw = vec_dot(Pv, w);
  // No pull along v, either because the point is already in line or because Pv vanishes at a pole,
  // where an angle would mean nothing.
  if (vw * vw > 1e-29) {
    double q[3], rho[3], across[3];
    // rho is the radius from the axis to P, and across is the same radius turned a quarter about
    // a, which has to be a unit vector. The angle is therefore exact, not linearised: about z, P =
    // (2,0,0) and point (0,3,1) give X = 0, Y = 6 and dv = pi/2.
    vec_subtract(P, a0, rho);
    const double h = vec_dot(rho, a);
    for (int c = 0; c < 3; ++c) rho[c] -= h * a[c];
    vec_subtract(point, a0, q);
    vec_cross(a, rho, across);
    const double X = vec_dot(q, rho), Y = vec_dot(q, across);
    *dv = X == 0.0 && Y == 0.0 ? 0.0 : std::atan2(Y, X);
    *length = std::sqrt(*du * *du * uu + *dv * *dv * vec_dot(Pv, Pv));
  } else {
    *dv = 0.0;
    *length = std::sqrt(*du * *du * uu);
  }
  return 0;
}

int apply_srev_step(double uv[2], double du, double dv, double pdu, double pdv, int uclosed,
                    int vclosed, int code, const gco_param_box *box, int span,
                    const gco_srevolution *sr) {
  // Damping precedes wrapping and limiting, so those see the step actually taken.
  damp_step(&du, &dv, pdu, pdv);
  double u = uv[0] + du, v = uv[1] + dv;
  const gco_generator *g = sr->generator;
  if (const gco_conic *k = generator_conic(g); k && uclosed) {
    // Overshooting a closed conic lands on the opposite end itself rather than carrying the excess
    // over.
    if (u > k->end_angle)
      u = k->start_angle;
    else if (u < k->start_angle)
      u = k->end_angle;
  }
  if (const gco_pcurve *pc = generator_pcurve(g)) {
    const generator_knots k(pc);
    if (k.T) {
      // The limit is relative to the span of the old uv, and runs before the end handling so that
      // a long step cannot jump over several knots.
      u = limit_to_span(u, k, span);
      const double R = k.range();
      // An open curve may be left, but a step longer than a tenth of the range R stops at 0.9 R
      // beyond the end: on 0..4, u = 3 with du = 5 in the last span gives 7.6 instead of 8.
      if (u > k.last())
        u = uclosed ? k.T[0] : du > 0.1 * R ? std::min(u, k.last() + 0.9 * R) : u;
      else if (u < k.T[0])
        u = uclosed ? k.last() : du < -0.1 * R ? std::max(u, k.T[0] - 0.9 * R) : u;
    }
  }
  if (vclosed) {
    // Over 0..2 pi, a step from 6 to 6.5 lands on the seam at 0, while one that starts on the end
    // at 2 pi carries on to 0.217. Without the second case the iterate could stick at the seam.
    if (v > sr->end_angle)
      v = uv[1] < sr->end_angle ? sr->start_angle : v - 2 * kPi;
    else if (v < sr->start_angle)
      v = uv[1] > sr->start_angle ? sr->end_angle : v + 2 * kPi;
  }
  bool reflect = code != 0;
  if (const gco_string *line = generator_string(g); line && code != 0) {
    double e1[6], d1[3], e2[6], d2[3];
    // A line is reflected only when it is about square to the axis, the cosine being under 0.01.
    reflect = get_line_direction(sr->axis, e1, d1) == 0 && get_line_direction(line, e2, d2) == 0 &&
              std::fabs(vec_dot(d1, d2)) < 0.01;
  }
  if (reflect) {
    bool reflected = false;
    // Going through a pole comes out on the opposite meridian: with umin = 0, u = -0.1 becomes 0.1
    // and v turns by pi, towards the middle of its range. Code 1 means the lower end, 2 the upper
    // and 3 both.
    if ((code == 1 || code == 3) && u < box->umin) {
      u = 2 * box->umin - u;
      reflected = true;
    } else if ((code == 2 || code == 3) && u > box->umax) {
      u = 2 * box->umax - u;
      reflected = true;
    }
    if (reflected) v += v < 0.5 * (box->vmin + box->vmax) ? kPi : -kPi;
  }
  uv[0] = u;
  uv[1] = v;
  return 0;
}

int snap_srev_to_knot(double uv[2], const double point[3], double S[9], int span,
                      const gco_srevolution *sr) {
  const generator_knots k(generator_pcurve(sr->generator));
  // Both knots of the span have to exist. The checks reject other generator kinds and the unset
  // span -1.
  if (!k.T || span < 0 || span + 1 >= k.N + k.d - 1) return -1;
  const double current = dist2(S, point);
  double a[2] = {k.T[span], uv[1]}, b[2] = {k.T[span + 1], uv[1]}, Sa[9], Sb[9];
  int s;
  if (eval_srev_point_derivs(a, sr, Sa, &s) != 0 || eval_srev_point_derivs(b, sr, Sb, &s) != 0)
    return -1;
  const double da = dist2(Sa, point), db = dist2(Sb, point);
  // Takes the nearer knot, and only if it beats the current point: squared distances 4 and 1
  // against 2 choose the second. A tie or no gain returns -1 with uv and S unchanged; v never
  // moves.
  const double *take = db > da && da < current ? Sa : db < da && db < current ? Sb : nullptr;
  if (!take) return -1;
  uv[0] = take == Sa ? a[0] : b[0];
  std::copy(take, take + 9, S);
  return 0;
}

int srev_fallback_step(const gco_srevolution *sr, const double point[3], const double S[9],
                       double *du, double *dv, double *length) {
  const double *P = S, *Pu = S + 3;
  double w[3];
  vec_subtract(point, P, w);
  const double uu = vec_dot(Pu, Pu);
  *du = uu > 1e-22 ? vec_dot(w, Pu) / uu : 0.0;
  // Compares the squared gap to the point with the squared tangent step. When the gap is much
  // larger, the tangent explains little of it and the step is cut: gap 20 against step 1 takes a
  // quarter, 4 against 1 takes half.
  const double a2 = *du * *du * uu, w2 = vec_dot(w, w);
  if (w2 > 10 * a2)
    *du *= 0.25;
  else if (w2 > 2 * a2)
    *du *= 0.5;
  double ends[6], a[3];
  if (get_line_direction(sr->axis, ends, a) != 0) return -1;
  double fp[3], fP[3], t, rp, rP, rho_p[3], rho_P[3];
  // Both points are dropped onto the axis, which gives their radii and the radial vectors between
  // which the turn is measured.
  project_point_to_line(ends, a, point, 3, fp, &t, &rp);
  project_point_to_line(ends, a, P, 3, fP, &t, &rP);
  vec_subtract(point, fp, rho_p);
  vec_subtract(P, fP, rho_P);
  const double dot = vec_dot(rho_p, rho_P);
  *dv = 0.0;
  // Keeps acos within its domain and avoids dividing by a zero radius; on the axis, or with radial
  // vectors exactly in line, v stays put.
  if (rp > 1e-11 && rP > 1e-11 && std::fabs(dot) < rp * rP) {
    double x[3];
    *dv = std::acos(dot / (rp * rP));
    // acos has no sign. A cross product along the axis means P is ahead of the point, so v has to
    // go back: point at angle 0 and P at pi/2 give -pi/2.
    vec_cross(rho_p, rho_P, x);
    if (vec_dot(x, a) > 0.0) *dv = -*dv;
  }
  // The smaller radius turns the angle into an arc length, so a point close to the axis does not
  // keep the step looking long.
  const double r = std::min(rp, rP);
  *length = std::sqrt(*du * *du * uu + r * r * *dv * *dv);
  return 0;
}

int project_point_to_srev_fallback(const double point[3], const gco_srevolution *sr,
                                   double tolerance, double S[9], double uv[2]) {
  int code, second;
  gco_param_box box;
  get_srev_degeneracy_tol(sr, 0.001, &code, &second, &box);
  // Starting above the tolerance forces at least one step.
  double length = 2 * tolerance, pdu = 0.0, pdv = 0.0;
  for (int i = 0; i < 100; ++i) {
    int span = -1;
    if (eval_srev_point_derivs(uv, sr, S, &span) != 0) return -1;
    // Tested after the evaluation, so on success S belongs to the final uv.
    if (length < tolerance) return 0;
    double du, dv;
    if (srev_fallback_step(sr, point, S, &du, &dv, &length) != 0) return -1;
    // Full steps up to i = 25, half steps up to 75, then a tenth, to settle an iterate that
    // swings. length is measured before this factor, so shortening alone cannot pass for
    // convergence.
    const double f = i > 75 ? 0.1 : i > 25 ? 0.5 : 1.0;
    du *= f;
    dv *= f;
    // Both closed flags are 0, so nothing wraps at a seam; the pole and knot rules still apply.
    apply_srev_step(uv, du, dv, pdu, pdv, 0, 0, code, &box, span, sr);
    pdu = du;
    pdv = dv;
  }
  // No convergence in 100 steps; uv has then moved once more than S.
  return -1;
}

// ---- tabulated cylinders ---------------------------------------------------------------

int build_tcyl_sample_table(gco_tcylinder *tc) {
  free_tcylinder_eval_data(&tc->samples_cache);
  const gco_generator *g = tc->generator;
  int m;
  double lo, hi;
  // One interval is enough for a string, taken here by its two ends.
  if (!table_plan(g, 1, &m, &lo, &hi)) return -1;
  auto *table = static_cast<gco_tcyl_samples *>(std::calloc(1, sizeof(gco_tcyl_samples)));
  if (!table) return -1;
  // Attached early so that the failures below free it through the surface.
  tc->samples_cache = table;
  table->nsamples = m + 1;
  table->samples = static_cast<double *>(std::malloc(sizeof(double) * (m + 1)));
  table->sample_points = static_cast<double *>(std::malloc(sizeof(double) * 3 * (m + 1)));
  if (!table->samples || !table->sample_points) {
    free_tcylinder_eval_data(&tc->samples_cache);
    return -1;
  }
  // Even spacing is relied on by find_tcyl_start_uv, which uses the first interval's width for all
  // of them.
  for (int k = 0; k <= m; ++k) table->samples[k] = lo + k * (hi - lo) / m;
  if (eval_generator_points(g, m + 1, table->samples, 0, table->sample_points) != 0) {
    free_tcylinder_eval_data(&tc->samples_cache);
    return -1;
  }
  return 0;
}

int find_tcyl_start_uv(const double point[3], gco_tcylinder *tc, double *u, double *v) {
  if (!tc->samples_cache && build_tcyl_sample_table(tc) != 0) return -1;
  int nsegs, nlocs;
  const double *D =
      tc->directrix && tc->directrix->kind == GCO_STRING
          ? axis_points(static_cast<const gco_string *>(tc->directrix->curve), &nsegs, &nlocs)
          : nullptr;
  if (!D) return -1;
  double d[3];
  // The directrix is kept as a unit vector d and a length Ld, which later turns distance along it
  // into v.
  vec_subtract(D + 3, D, d);
  const double Ld = vec_length(d);
  if (vec_normalise(d) != 0) return -1;
  const gco_tcyl_samples *table = tc->samples_cache;
  const double *Q = table->sample_points, *params = table->samples;
  double best = 1e7, best_g = 0.0;
  for (int k = 0; k + 1 < table->nsamples; ++k) {
    double w[3], e[3], n[3];
    for (int c = 0; c < 3; ++c) {
      // Each chord between samples, swept along d, is treated as a flat strip starting at the
      // sample plus the first directrix point.
      w[c] = point[c] - Q[3 * k + c] - D[c];
      e[c] = Q[3 * k + 3 + c] - Q[3 * k + c];
    }
    const double Le = vec_length(e);
    // A zero chord or one nearly parallel to d spans no plane, and the whole search gives up.
    if (vec_normalise(e) != 0 || vec_unit_cross(e, d, n, 1e-4) != 0) return -1;
    // h is the distance from the strip's plane; removing it leaves w as a combination of e and d.
    const double h = vec_dot(w, n);
    for (int c = 0; c < 3; ++c) w[c] -= h * n[c];
    // The pair of coordinates with the largest determinant (a component of
    // e x d) carries the solve.
    double x[3];
    vec_cross(e, d, x);
    int i = 1, j = 2, big = 0;
    for (int c = 1; c < 3; ++c)
      if (std::fabs(x[c]) > std::fabs(x[big])) big = c;
    if (big == 1) i = 0, j = 2;
    if (big == 2) i = 0, j = 1;
    const double det = e[i] * d[j] - e[j] * d[i];
    if (std::fabs(det) < 1e-4) return -1;
    // Solves w = f e + g d by Cramer's rule. Both vectors are units, so f and g are lengths.
    const double f = (w[i] * d[j] - w[j] * d[i]) / det;
    const double g = (e[i] * w[j] - e[j] * w[i]) / det;
    double dist, uk;
    if (f >= 0.0 && f <= Le) {
      dist = std::fabs(h);
      uk = params[k] + (f / Le) * (params[1] - params[0]);
    } else if (f > Le) {
      // Past the end of the chord the gap in the plane joins the height: with Le = 3, f = 5 and h
      // = 0 the distance is 2 and the end sample's parameter is used. An overrun along d is not
      // counted.
      dist = std::sqrt(h * h + (f - Le) * (f - Le));
      uk = params[k + 1];
    } else {
      dist = std::sqrt(h * h + f * f);
      uk = params[k];
    }
    if (dist < best) {
      best = dist;
      // Kept as a length until the loop ends: g = 2 on a directrix of length 5 with bounds 0 and
      // 10 gives v = 4.
      best_g = g;
      *u = uk;
    }
  }
  *v = tc->low_bound + best_g * (tc->high_bound - tc->low_bound) / Ld;
  return best < 1e6 ? 0 : -1;
}

int eval_tcyl_point_derivs(const double uv[2], const gco_tcylinder *tc, double S[9], int *span) {
  int nsegs = 0, nlocs = 0;
  const gco_string *dir = tc->directrix && tc->directrix->kind == GCO_STRING
                              ? static_cast<const gco_string *>(tc->directrix->curve)
                              : nullptr;
  if (!axis_points(dir, &nsegs, &nlocs)) {
    log_error("  Tcyl unsupported directrix definition nsegs %d nlocs %d\n", nsegs, nlocs);
    return -1;
  }
  const gco_generator *g = tc->generator;
  if (!g || !g->curve || (g->kind != GCO_CONIC && g->kind != GCO_STRING && g->kind != GCO_PCURVE)) {
    log_error("  Unsupported Tcylinder generator\n");
    return -1;
  }
  double at[2] = {uv[0], uv[1]}, moved = 0.0;
  const gco_pcurve *pc = generator_pcurve(g);
  // For a pcurve this sets span and may shift the evaluation to an end knot; other generators
  // leave span alone.
  if (pc && !pcurve_point_at(pc, uv[0], false, span, &at[0], &moved)) {
    log_error("Error in evaluation of tcyl generator pcurve\n");
    return -1;
  }
  if (eval_tcyl_derivs(tc, 1, at, S) != 0) {
    if (pc) log_error("Error in evaluation of tcyl generator pcurve\n");
    return -1;
  }
  for (int c = 0; c < 3; ++c) S[c] += moved * S[3 + c];
  return 0;
}

int apply_tcyl_step(double uv[2], double du, double dv, double pdu, double pdv, int uclosed,
                    int span, const gco_tcylinder *tc, int *crossed) {
  // The undamped step is kept, because the crossing test asks where the step wanted to go.
  const double raw = du, u0 = uv[0];
  *crossed = 0;
  damp_step(&du, &dv, pdu, pdv);
  double u = u0 + du;
  const gco_generator *g = tc->generator;
  if (const gco_conic *k = generator_conic(g); k && uclosed) {
    // Only a start inside the range snaps to the other end, so an iterate already at or past the
    // end is not sent round by this test.
    if (u > k->end_angle && u0 < k->end_angle)
      u = k->start_angle;
    else if (u < k->start_angle && u0 > k->start_angle)
      u = k->end_angle;
  }
  if (const gco_pcurve *pc = generator_pcurve(g)) {
    const generator_knots k(pc);
    // Only spans from d - 1 to N - 2 are handled, which also keeps T[s + d] within the array.
    if (k.T && span >= k.d - 1 && span <= k.N - 2) {
      u = limit_to_span(u, k, span);
      if (uclosed && u > k.last() && u0 < k.last())
        u = k.T[0];
      else if (uclosed && u < k.T[0] && u0 > k.T[0])
        u = k.last();
      const double *T = k.T;
      const int s = span, d = k.d;
      // crossed reports that the full step would leave the neighbouring knots although u0 was
      // still inside its span. With d = 1, knots 0 1 2 3 4, span 1, u0 = 1.5 and a raw step of 1,
      // the target 2.5 passes 2 and sets it. The eps forms repeat the test for a u0 lying almost
      // on a knot.
      const double eps = 1e-7 * k.range(), lo = s - d + 1 >= 0 ? T[s - d + 1] : T[0];
      const double hi = T[s + d], next = T[s + 1], here = T[s];
      *crossed = (raw > 0 && hi < u0 + raw && u0 < next) ||
                 (raw < 0 && lo > u0 + raw && u0 > here) ||
                 (raw > 0 && u0 + raw > hi + eps && u0 < next + eps) ||
                 (raw < 0 && u0 + raw < lo + eps && u0 > here + eps);
    }
  }
  uv[0] = u;
  uv[1] += dv;
  return 0;
}

int snap_tcyl_to_knot(double uv[2], double du, double dv, int span, const gco_tcylinder *tc,
                      double S[9]) {
  const generator_knots k(generator_pcurve(tc->generator));
  if (!k.T || span < 0 || span + 1 >= k.N + k.d - 1) return -1;
  if (du > 0.0) {
    // Goes back along the step just taken, so v shrinks in proportion: from (2.5, 1.0) after a
    // step of (1, 0.4), knot 2 gives v = 0.8. No distance is compared, and du = 0 just evaluates
    // again.
    uv[1] -= dv * (uv[0] - k.T[span + 1]) / du;
    uv[0] = k.T[span + 1];
  } else if (du < 0.0) {
    uv[1] -= dv * (uv[0] - k.T[span]) / du;
    uv[0] = k.T[span];
  }
  int s;
  return eval_tcyl_point_derivs(uv, tc, S, &s);
}

// ---- ruled surfaces --------------------------------------------------------------------

int find_rsurface_start_uv(const double point[3], const gco_rsurface *rs, double *u, double *v,
                           double *distance) {
  const gco_generator *c1 = rs->rails ? rs->rails[0] : nullptr;
  const gco_generator *c2 = rs->rails ? rs->rails[1] : nullptr;
  double t[11], p1[33], p2[33];
  for (int i = 0; i <= 10; ++i) t[i] = 0.1 * i;
  if (!c1 || !c2 || eval_generator_points(c1, 11, t, 1, p1) != 0 ||
      eval_generator_points(c2, 11, t, 1, p2) != 0)
    return -1;
  const bool flipped = rs->jdir == 1;
  double best = 0.0, bu = 0.5, bv = 0.5;
  for (int i = 0; i <= 10; ++i) {
    // Pairs the points that one ruling joins; jdir 1 runs the first rail backwards, so entry 0 of
    // the second rail meets entry 10 of the first.
    const double *a = p1 + 3 * (flipped ? 10 - i : i), *b = p2 + 3 * i;
    double foot[3], s, d;
    project_point_to_segment(a, b, point, 3, foot, &s, &d);
    // The first ruling sets the bar even if its foot falls outside the segment; the small addition
    // lets that same ruling win when its foot is inside.
    if (i == 0) best = d + 1e-6;
    if (s >= 0.0 && s <= 1.0 && d < best) {
      best = d;
      bu = 0.1 * i;
      bv = s;
    }
  }
  // Next the rails themselves, which can be nearer than any of the sampled rulings. A rail that
  // fails to project or has an empty range is skipped.
  for (int r = 0; r < 2; ++r) {
    const gco_generator *g = r == 0 ? c1 : c2;
    double foot[3], param, d, lo, hi;
    if (project_point_to_generator(g, point, foot, &param, &d) != 0 || !(d < best) ||
        get_generator_extents(g, &lo, &hi) != 0 || hi == lo)
      continue;
    const double f = (param - lo) / (hi - lo);
    // The rail parameter is scaled to 0..1 and reversed on a flipped first rail, so 0.3 becomes
    // 0.7; v is 0 or 1 according to the rail.
    bu = r == 0 && flipped ? 1.0 - f : f;
    bv = r;
    best = d;
  }
  // A start further away than this is replaced by the middle of the surface. The return is still
  // 0, so the caller has to judge by distance.
  if (best < 1e5) {
    *u = bu;
    *v = bv;
  } else {
    *u = *v = 0.5;
  }
  *distance = best;
  return 0;
}

int eval_rsurface_point_derivs(const double uv[2], const gco_rsurface *rs, double S[9]) {
  return eval_rsurface_derivs(rs, 1, uv, S);
}

int apply_rsurface_step(double uv[2], double du, double dv, double pdu, double pdv, int ucode,
                        int vcode, int uclosed, const gco_param_box *box) {
  damp_step(&du, &dv, pdu, pdv);
  double u = uv[0] + du, v = uv[1] + dv;
  const double period = box->umax - box->umin;
  if (uclosed) {
    // The first overshoot stops on the seam and the next goes through it: on 0..1, 0.9 + 0.3 gives
    // 1, then 1 + 0.3 gives 0.3.
    if (u > box->umax)
      u = uv[0] < box->umax ? box->umax : u - period;
    else if (u < box->umin)
      u = uv[0] > box->umin ? box->umin : u + period;
  }
  // Codes 1, 2 and 3 hold the lower end, the upper end or both. This follows the wrap, so a held
  // end also limits a wrapped u; v is only clamped, never wrapped.
  if ((ucode == 1 || ucode == 3) && u < box->umin)
    u = box->umin;
  else if ((ucode == 2 || ucode == 3) && u > box->umax)
    u = box->umax;
  if ((vcode == 1 || vcode == 3) && v < box->vmin) v = box->vmin;
  if ((vcode == 2 || vcode == 3) && v > box->vmax) v = box->vmax;
  uv[0] = u;
  uv[1] = v;
  return 0;
}
