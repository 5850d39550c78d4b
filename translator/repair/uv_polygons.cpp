// Loops as uv polygons, and where a uv point lies against one: the face
// validation places surface-check points on the pieces of a split face by
// them.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"

// Walks the curves in order and puts their uv samples end to end. A joint shared by two curves is
// stored twice, and no closing edge is added. The array is malloc'd and passes to the caller, even
// with zero points; on -1 the outputs are untouched.
int sample_loop_uv_polygon(int count, gco_pcurve **curves, int *npoints, double **points) {
  long a = 1;
  for (int k = 0; k < count; ++k)
    if (curves[k])
      a += static_cast<long>(curves[k]->npoints - curves[k]->degree) * (curves[k]->degree + 1);
  auto *out = static_cast<double *>(malloc(sizeof(double) * 4 * a));
  if (!out) return -1;
  int n = 0;
  for (int k = 0; k < count; ++k) {
    const gco_pcurve *c = curves[k];
    if (!c || !c->knots || c->degree < 1) continue;
    const int nk = c->npoints + c->degree - 1;
    const double tol = 1e-7 * (c->knots[nk - 1] - c->knots[0]);
    std::vector<double> t{c->knots[0]};
    double last = c->knots[0];
    for (int i = 1; i < nk; ++i) {
      if (!(c->knots[i] > last + tol)) continue;
      // Each non-empty knot interval gives degree samples after its start, so a cubic with one
      // interval yields 1 + 3 = 4 points.
      for (int s = 1; s <= c->degree; ++s) t.push_back(last + (c->knots[i] - last) * s / c->degree);
      t.back() = c->knots[i];
      last = c->knots[i];
    }
    std::vector<double> p(3 * t.size());
    if (2L * (n + static_cast<long>(t.size())) > 3 * a ||
        eval_pcurve_points(c, static_cast<int>(t.size()), t.data(), 0, p.data()) != 0)
      continue;
    for (size_t i = 0; i < t.size(); ++i, ++n) {
      out[2 * n] = p[3 * i];
      out[2 * n + 1] = p[3 * i + 1];
    }
  }
  *npoints = n;
  *points = out;
  return 0;
}

// Returns 1 on the boundary, 0 inside and -1 outside, judged by the nearest edges above and below
// uv. Direction matters: in a counterclockwise unit square, (0.5, 0.5) has a rising edge below and
// a falling one above, giving 0; clockwise gives -1.
int point_in_uv_polygon(int npoints, const double *points, const double uv[2]) {
  if (npoints < 2) return -1;
  double lo[2] = {points[0], points[1]}, hi[2] = {points[0], points[1]};
  for (int k = 1; k < npoints; ++k)
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::fmin(lo[a], points[2 * k + a]);
      hi[a] = std::fmax(hi[a], points[2 * k + a]);
    }
  const double u = uv[0], v = uv[1];
  if (u < lo[0] || u > hi[0] || v < lo[1] || v > hi[1]) return -1;
  const double tol = 1e-5 * (hi[0] - lo[0]);
  double above = hi[1] + 1, below = lo[1] - 1;
  bool flag_a = false, flag_b = false;
  for (int k = 1; k < npoints; ++k) {
    const double *p = points + 2 * (k - 1), *q = points + 2 * k;
    if (q[0] == p[0]) {
      // True when v lies between the ends: for 0 and 1, v = 0.3 gives 0.4 <= 1, v = 1.2 gives 1.4
      // > 1.
      if (q[0] == u && std::fabs((q[1] - v) + (p[1] - v)) <= std::fabs(q[1] - p[1])) return 1;
      continue;
    }
    const bool rising = q[0] > p[0];
    const double u0 = std::fmin(p[0], q[0]), u1 = std::fmax(p[0], q[0]);
    // The strict interval test would miss a u exactly at a vertex, so longer edges are widened
    // slightly.
    const double widen = u1 - u0 > 10 * tol ? tol : 0;
    if (!(u > u0 - widen && u < u1 + widen)) continue;
    const double at = p[1] + (q[1] - p[1]) * (u - p[0]) / (q[0] - p[0]);
    if (at == v) return 1;
    if (at > v && at < above) {
      above = at;
      flag_a = !rising;
    } else if (at < v && at > below) {
      below = at;
      flag_b = rising;
    }
  }
  return flag_a && flag_b ? 0 : -1;
}
