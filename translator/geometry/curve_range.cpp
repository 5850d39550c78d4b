// Curve ranges, closure, pcurve end points, lengths, distinct knots and the
// parameter-space line.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_shell.h"

// Answers questions about single curves (parameter range, closure, end points, length) and also
// edits a pcurve's end point, builds a straight parameter-space line and extends a vertex's edge
// list. The slot header type, or a generator's kind, selects the conic, string or pcurve routine.
// Pcurve range and closure tests depend on trim_flag: a trimmed curve uses its stored extents, an
// untrimmed one normally its knots and control points. Pcurves and non-circular conics share one
// length path, which samples positions with tangents and sums an arc estimate between neighbouring
// samples.
void get_pcurve_extents(const gco_pcurve *pc, double *start, double *end) {
  // The knot vector holds npoints + degree - 1 values, so a sum below 2 means there is no knot to
  // read and the stored extents serve instead.
  if (pc->trim_flag == 1 || !pc->knots || pc->npoints + pc->degree < 2) {
    *start = pc->extents[0];
    *end = pc->extents[1];
    return;
  }
  *start = pc->knots[0];
  *end = pcurve_last_knot(pc);
}

int get_curve_extents(gco_data *slots, int id, double *start, double *end) {
  // An empty slot or negative id becomes type -1 and ends in the error return, with start and end
  // left unwritten. The id must lie within the slot array.
  const int type = slots && id >= 0 && slots[id].header ? slots[id].header->type : -1;
  const void *body = type >= 0 ? slots[id].body : nullptr;
  if (body && type == GCO_CONIC) {
    const auto *k = static_cast<const gco_conic *>(body);
    *start = k->start_angle;
    *end = k->end_angle;
    return 0;
  }
  if (body && type == GCO_STRING) {
    *start = 0.0;
    *end = 1.0;
    return 0;
  }
  if (body && type == GCO_PCURVE) {
    get_pcurve_extents(static_cast<const gco_pcurve *>(body), start, end);
    return 0;
  }
  log_error("Error in definition of curve extents");
  log_error("- unsupported curve type %d\n", type);
  return -1;
}

void check_conic_closed(const gco_conic *conic, int *closed, double *start, double *end) {
  *start = conic->start_angle;
  *end = conic->end_angle;
  // Eight times atan(1) is a full turn. The sweep is compared by absolute value, so a conic run
  // backwards closes too.
  const double two_pi = 8.0 * std::atan(1.0);
  *closed = (conic->type == 'a' || conic->type == 'e') &&
                    std::fabs(std::fabs(*end - *start) - two_pi) < 1e-5
                ? 1
                : 0;
}

namespace {

// Compares axis by axis, so the tolerance is a box around the point and not a distance.
bool differ(const double *a, const double *b, double t) {
  return std::fabs(a[0] - b[0]) > t || std::fabs(a[1] - b[1]) > t || std::fabs(a[2] - b[2]) > t;
}

// Up to four passes, the tolerance tightened tenfold after each: the ends
// must meet, and some middle point must stand apart from them.
int closure_passes(const double *first, const double *last, const double *const *middles,
                   int nmiddles, const double *reference) {
  double tol = 0.001;
  // The tolerances are 1e-3, 1e-4, 1e-5 and 1e-6. With ends 5e-5 apart and a middle point 5e-4
  // away, the first pass decides nothing and the second reports closed. If the middle is only 3e-5
  // away, the third pass finds the ends apart and reports open. A curve shrunk to a point runs
  // through all four passes and counts as open.
  for (int pass = 0; pass < 4; ++pass, tol /= 10) {
    if (differ(first, last, tol)) return 0;
    for (int i = 0; i < nmiddles; ++i)
      if (differ(middles[i], reference, tol)) return 1;
  }
  return 0;
}

} // namespace

void check_pcurve_closed(const gco_pcurve *pc, int *closed, double *start, double *end) {
  *closed = 0;
  get_pcurve_extents(pc, start, end);
  if (pc->npoints <= 2 || !pc->points) return;
  // Control points say nothing about where a trimmed curve stops, so it is evaluated at its start,
  // middle and end.
  if (pc->trim_flag == 1) {
    const double u[3] = {0.0, 0.5, 1.0};
    double p[9];
    if (eval_pcurve_points(pc, 3, u, 1, p) != 0) return;
    const double *middle = p + 3;
    *closed = closure_passes(p, p + 6, &middle, 1, p);
    return;
  }
  const int n = pc->npoints;
  std::vector<const double *> middles;
  // Control points have a stride of four doubles. The early return for npoints of 2 or less
  // guarantees at least one middle point here.
  for (int i = 1; i < n - 1; ++i) middles.push_back(pc->points + 4 * i);
  const double *last = pc->points + 4 * (n - 1);
  *closed = closure_passes(pc->points, last, middles.data(), n - 2, last);
}

int check_curve_closed(gco_data *slot, int *closed, double range[2]) {
  const int type = slot && slot->header && slot->body ? slot->header->type : -1;
  switch (type) {
    case GCO_CONIC:
      check_conic_closed(static_cast<const gco_conic *>(slot->body), closed, &range[0], &range[1]);
      return 0;
    case GCO_STRING:
      *closed = 0;
      range[0] = 0.0;
      range[1] = 1.0;
      return 0;
    case GCO_PCURVE:
      check_pcurve_closed(static_cast<const gco_pcurve *>(slot->body), closed, &range[0],
                          &range[1]);
      return 0;
    default:
      log_error("Error in checking of curve for closed condition\n");
      return -1;
  }
}

int get_pcurve_end_points(gco_pcurve *pc, double ends[6]) {
  if (!pcurve_usable(pc) || (pc->kind != 'n' && pc->kind != 's' && pc->kind != 'z')) return -1;
  // A trimmed curve need not end at its outer control points, so both ends are evaluated at the
  // extents.
  if (pc->kind == 'n' && pc->trim_flag == 1)
    return eval_nurbs_pcurve_points(pc, 2, pc->extents, 0, ends);
  const double *first = pc->points, *last = pc->points + 4 * (pc->npoints - 1);
  for (int c = 0; c < 3; ++c) {
    ends[c] = first[c] + pc->origin[c];
    ends[3 + c] = last[c] + pc->origin[c];
  }
  return 0;
}

int set_pcurve_end_point(gco_pcurve *pc, const double point[3], int which) {
  if ((which != 0 && which != 1) || !pcurve_usable(pc)) return -1;
  double *cp = pc->points + (which == 0 ? 0 : 4 * (pc->npoints - 1));
  // Points are stored relative to the origin, so it is subtracted here and get_pcurve_end_points
  // adds it back. The fourth value of the control point is kept.
  for (int c = 0; c < 3; ++c) cp[c] = point[c] - pc->origin[c];
  gco_pcurve_spans *spans = pc->spans;
  if (!spans || spans->nsamples < 1 || !spans->sample_derivs) return 0;
  const double u = which;
  double sample[6];
  // The cached end sample still describes the old point and must be recomputed. If that fails the
  // whole cache is dropped, and the call still succeeds because the point has already moved.
  if (eval_nurbs_pcurve_derivs(pc, 1, &u, 1, sample) != 0) {
    free_pcurve_eval_data(&pc->spans);
    return 0;
  }
  double *slot = spans->sample_derivs + (which == 0 ? 0 : 6 * (spans->nsamples - 1));
  std::copy(sample, sample + 6, slot);
  return 0;
}

// ---- lengths ---------------------------------------------------------------------

void estimate_arc_length(const double a[6], const double b[6], double *length) {
  double chord[3];
  vec_subtract(b, a, chord);
  const double l = vec_length(chord);
  // A chord this short has no reliable direction, and scaling by 1 / l could divide by zero.
  if (l < 1e-6) {
    *length = 0.0;
    return;
  }
  vec_scale(chord, 1.0 / l);
  // theta / sin(theta) is the arc-to-chord ratio of a circular arc whose
  // half-angle is the angle theta between chord and tangent.
  auto share = [&](const double *tangent, bool *usable) {
    double t[3] = {tangent[0], tangent[1], tangent[2]};
    *usable = vec_normalise(t) == 0;
    const double c = vec_dot(chord, t);
    // For a half circle of radius 1, l is 2 and c is 0, giving 2 * 1.5708 = 3.1416. Near c = 1 the
    // ratio tends to 0 / 0, so an almost straight piece returns the chord itself.
    return std::fabs(c) < 0.9999 ? l * std::acos(c) / std::sqrt(1.0 - c * c) : l;
  };
  bool ua, ub;
  const double sa = share(a + 3, &ua), sb = share(b + 3, &ub);
  // Averages both ends when both tangents could be normalised, otherwise uses the good one, and
  // falls back to the chord if neither could.
  if (ua && ub)
    *length = 0.5 * (sa + sb);
  else if (ua)
    *length = sa;
  else if (ub)
    *length = sb;
  else
    *length = l;
}

namespace {

// Sum of estimate_arc_length over consecutive samples of six doubles.
double sampled_length(const std::vector<double> &samples) {
  double total = 0.0;
  for (size_t i = 6; i < samples.size(); i += 6) {
    double piece;
    estimate_arc_length(&samples[i - 6], &samples[i], &piece);
    total += piece;
  }
  return total;
}

// Sample counts are bounded so that a hostile range cannot exhaust memory.
constexpr double kMaxLengthSamples = 100000;

} // namespace

int get_pcurve_length(gco_pcurve *pc, double *length) {
  if (!pcurve_usable(pc)) return -1;
  int k = 0;
  double *distinct = nullptr;
  get_distinct_knots(pc->knots, pc->npoints + pc->degree - 1, pc->degree, &k, &distinct);
  if (!distinct) return -1;
  // Each knot span is cut into degree + 1 steps. Degree 3 with distinct knots 0, 1, 2 gives 4
  // steps per span and 9 parameters.
  const int steps = pc->degree + 1;
  std::vector<double> params{distinct[0]};
  for (int i = 1; i < k; ++i) {
    const double step = (distinct[i] - distinct[i - 1]) / steps;
    for (int j = 0; j < steps; ++j) params.push_back(params.back() + step);
  }
  std::free(distinct);
  std::vector<double> samples(6 * params.size());
  if (eval_pcurve_derivs(pc, static_cast<int>(params.size()), params.data(), 0, samples.data()) !=
      0)
    return -1;
  *length = sampled_length(samples);
  return 0;
}

void get_conic_length(const gco_conic *k, double *length) {
  const double sweep = k->end_angle - k->start_angle;
  if (k->type == 'a') {
    *length = sweep * k->hmajor;
    return;
  }
  // Length stays unwritten for other types and when evaluation fails, so the caller must preset it
  // as generator_curve_length does.
  if (k->type != 'e' && k->type != 'h' && k->type != 'p') return;
  const double wanted = std::trunc(10.0 * sweep + 2.0);
  // The cap is applied before the cast, since converting an oversized double to int is undefined.
  // A full turn gives trunc(64.83) = 64 samples.
  const int n = wanted >= 2.0 ? static_cast<int>(std::min(wanted, kMaxLengthSamples)) : 2;
  std::vector<double> params(n), samples(6L * n);
  for (int i = 0; i < n; ++i) params[i] = k->start_angle + sweep * i / (n - 1);
  // Sets the last parameter exactly, free of rounding from the division.
  params[n - 1] = k->end_angle;
  if (eval_conic_derivs(k, n, params.data(), 0, samples.data()) != 0) return;
  *length = sampled_length(samples);
}

void get_string_length(const gco_string *string, double *length) {
  *length = 0.0;
  if (!string || string->nsegs < 1 || !string->segments || !string->segments[0].points) return;
  const gco_segment &seg = string->segments[0];
  for (int i = 1; i < seg.npoints; ++i) {
    double d;
    point_distance(seg.points + 3 * (i - 1), seg.points + 3 * i, &d);
    *length += d;
  }
}

double generator_curve_length(const gco_generator *g) {
  // The fallback is 1 and not 0, so that a curve that could not be measured is not mistaken for
  // one collapsed to a point when the length is compared with a small tolerance.
  double length = 1.0;
  if (!g || !g->curve) return length;
  if (g->kind == GCO_CONIC)
    get_conic_length(static_cast<const gco_conic *>(g->curve), &length);
  else if (g->kind == GCO_STRING)
    get_string_length(static_cast<const gco_string *>(g->curve), &length);
  else if (g->kind == GCO_PCURVE &&
           get_pcurve_length(static_cast<gco_pcurve *>(g->curve), &length) != 0)
    length = 1.0;
  return length;
}

// ---- knots and lines -------------------------------------------------------------

void get_distinct_knots(const double *knots, int n, int degree, int *count, double **out) {
  *count = 0;
  *out = nullptr;
  if (n <= 0 || !knots) return;
  auto *v = static_cast<double *>(std::malloc(sizeof(double) * n));
  if (!v) {
    log_error("Error in memory allocation\n");
    return;
  }
  // The tolerance is relative to the knot range, so the result does not depend on how the curve is
  // parameterised.
  const double tol = 1e-7 * (knots[n - 1] - knots[0]);
  int k = 0;
  v[0] = knots[0];
  // Skips the repeated end knots. With degree 3 and knots 0 0 0 1 2 2 2, only indices 3 and 4 are
  // visited, giving 0, 1, 2. The caller releases the array with std::free.
  for (int i = std::max(degree, 1); i <= n - degree && i < n; ++i)
    if (knots[i] > v[k] + tol) v[++k] = knots[i];
  *count = k + 1;
  *out = v;
}

gco_pcurve *create_uv_line(double ua, double va, double ub, double vb, gco_pcurve **out) {
  const double points[8] = {ua, va, 0.0, 1.0, ub, vb, 0.0, 1.0};
  // Degree 1 with two points needs 2 + 1 - 1 = 2 knots, which makes the parameter run from 0 at
  // (ua, va) to 1 at (ub, vb).
  const double knots[2] = {0.0, 1.0}, origin[3] = {0, 0, 0}, extents[2] = {0.0, 1.0};
  *out = create_pcurve(702, 1, 2, points, knots, origin, 0, extents, 0, 0, 0, 1, 0);
  return *out;
}

// ---- vertices -----------------------------------------------------------------------

int add_vertex_edge(gco_data *slots, int vertex_id, int edge_id) {
  gco_data *slot = slots && vertex_id >= 0 ? &slots[vertex_id] : nullptr;
  if (!slot || !slot->header || slot->header->type != GCO_VERTEX || !slot->body) return -1;
  auto *v = static_cast<gco_vertex *>(slot->body);
  const int n = std::max(v->nedges, 0);
  // The result goes to a separate pointer so that a failed realloc leaves the vertex with its old
  // list and count. Edge ids are appended without a check for duplicates.
  auto *grown = static_cast<int *>(std::realloc(v->edges, sizeof(int) * (n + 1)));
  if (!grown) {
    log_error("Error in memory allocation\n");
    return -1;
  }
  grown[n] = edge_id;
  v->edges = grown;
  v->nedges = n + 1;
  return 0;
}
