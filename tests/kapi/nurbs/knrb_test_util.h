// Helpers of the NURBS tests: curve builders from plain lists and shape
// comparisons by sampling.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "knrb.h"
#include "kpg.h"

namespace knrbtest {

struct CurveDeleter {
  void operator()(knrbCurve *c) const { knrbCurveFree(c); }
};
using CurvePtr = std::unique_ptr<knrbCurve, CurveDeleter>;

struct Cart {
  double x, y, z, w = 1.0;
};

// A curve from Cartesian points with weights, stored homogeneous; rational
// when any weight differs from 1. Not passed through the clamp step.
inline knrbCurve *makeCurve(int order, const std::vector<double> &knots,
                            const std::vector<Cart> &points) {
  std::vector<double> h;
  bool rational = false;
  for (const Cart &p : points) {
    h.insert(h.end(), {p.x * p.w, p.y * p.w, p.z * p.w, p.w});
    if (p.w != 1.0) rational = true;
  }
  knrbCurve *c =
      knrbCurveCreate(order, (int)knots.size(), nullptr, (int)points.size(), nullptr, rational, 0);
  if (!c) return nullptr;
  std::copy(knots.begin(), knots.end(), c->knots->knots);
  std::copy(h.begin(), h.end(), &c->polygon->points[0][0]);
  knrbCurveSetClosure(c, KNRB_CLOSURE_TOLERANCE);
  return c;
}

inline std::vector<double> knotsOf(const knrbCurve *c) {
  return std::vector<double>(c->knots->knots, c->knots->knots + c->knots->count);
}

// The Cartesian position of a stored (homogeneous) control point.
inline void cartesian(const double h[4], double c[3]) {
  for (int k = 0; k < 3; k++) c[k] = h[k] / h[3];
}

inline double dist(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Largest distance between the two curves over n + 1 parameters of [lo, hi];
// the second curve is read at map(t).
template <typename Map>
double maxDeviation(const knrbCurve *a, const knrbCurve *b, double lo, double hi, int n, Map map) {
  double worst = 0.0;
  for (int i = 0; i <= n; i++) {
    double t = lo + (hi - lo) * i / n, p[3], q[3];
    knrbCurveGetPoint(a, t, p);
    knrbCurveGetPoint(b, map(t), q);
    worst = std::max(worst, dist(p, q));
  }
  return worst;
}

inline double maxDeviation(const knrbCurve *a, const knrbCurve *b, double lo, double hi,
                           int n = 200) {
  return maxDeviation(a, b, lo, hi, n, [](double t) { return t; });
}

// Eight weighted points of a wavy rational polygon.
inline std::vector<Cart> rationalPolygon() {
  return {{0, 0, 0, 1},   {1, 2, 0, 0.7},  {2, -1, 1, 1.3}, {3, 3, 0, 1},
          {4, 0, 2, 0.6}, {5, 1, -1, 1.1}, {6, 2, 0, 0.9},  {7, 0, 1, 1}};
}

// A cubic with interior knots of several multiplicities, rational.
inline knrbCurve *sampleRationalCubic() {
  return makeCurve(4, {0, 0, 0, 0, 0.3, 0.5, 0.5, 0.8, 1, 1, 1, 1}, rationalPolygon());
}

// Distance from p to the segment a-b.
inline double segmentDistance(const double p[3], const double a[3], const double b[3]) {
  double ab[3], ap[3];
  for (int c = 0; c < 3; c++) ab[c] = b[c] - a[c], ap[c] = p[c] - a[c];
  double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double f = l2 == 0.0 ? 0.0 : (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / l2;
  f = std::clamp(f, 0.0, 1.0);
  double q[3];
  for (int c = 0; c < 3; c++) q[c] = a[c] + f * ab[c];
  return dist(p, q);
}

inline knrbCurve *sampleCubic() {
  return makeCurve(
      4, {0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 4},
      {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0}, {4, 0, 2}, {5, 1, -1}, {6, 2, 0}, {7, 0, 1}});
}

struct SurfaceDeleter {
  void operator()(knrbSurface *s) const { knrbSurfaceFree(s); }
};
using SurfacePtr = std::unique_ptr<knrbSurface, SurfaceDeleter>;

// A clamped knot vector of integer knots 0 .. count - order + 1.
inline std::vector<double> clampedKnots(int order, int count) {
  std::vector<double> k(count + order);
  for (int i = 0; i < count + order; i++)
    k[i] = std::min(std::max(i - order + 1, 0), count - order + 1);
  return k;
}

// A surface from knot lists and Cartesian points (index [u][v]) with
// weights; rational when any weight differs from 1. Not passed through the
// clamp step.
inline knrbSurface *makeSurface(int uOrder, const std::vector<double> &uKnots, int vOrder,
                                const std::vector<double> &vKnots, int nu, int nv,
                                const std::function<Cart(int, int)> &point) {
  knrbSurface *s = knrbSurfaceCreate(uOrder, (int)uKnots.size(), nullptr, vOrder,
                                     (int)vKnots.size(), nullptr, nu, nv, nullptr, 0, 0);
  if (!s) return nullptr;
  std::copy(uKnots.begin(), uKnots.end(), s->uKnots->knots);
  std::copy(vKnots.begin(), vKnots.end(), s->vKnots->knots);
  for (int u = 0; u < nu; u++)
    for (int v = 0; v < nv; v++) {
      Cart c = point(u, v);
      double *q = s->net->rows[u][v];
      q[0] = c.x * c.w, q[1] = c.y * c.w, q[2] = c.z * c.w, q[3] = c.w;
      if (c.w != 1.0) s->rational = 1;
    }
  knrbSurfaceSetClosure(s, KNRB_CLOSURE_TOLERANCE);
  return s;
}

// The same on clamped integer knots.
inline knrbSurface *makeSurface(int uOrder, int vOrder, int nu, int nv,
                                const std::function<Cart(int, int)> &point) {
  return makeSurface(uOrder, clampedKnots(uOrder, nu), vOrder, clampedKnots(vOrder, nv), nu, nv,
                     point);
}

// A rational bicubic-by-quadratic patch with interior knots, over
// [0, 3] x [1, 2].
inline knrbSurface *sampleSurface(bool rational = true) {
  return makeSurface(4, {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3}, 3, {1, 1, 1, 1.25, 1.5, 2, 2, 2}, 7, 5,
                     [&](int u, int v) {
                       double w = rational ? 1.0 + 0.3 * ((u + 2 * v) % 3) : 1.0;
                       return Cart{(double)u, v + 0.2 * u, std::sin(0.9 * u + 1.3 * v), w};
                     });
}

// Largest distance between two surfaces over an n x n grid of [u0, u1] x
// [v0, v1].
inline double maxDeviation(const knrbSurface *a, const knrbSurface *b, double u0, double u1,
                           double v0, double v1, int n = 24) {
  double worst = 0.0;
  for (int i = 0; i <= n; i++)
    for (int j = 0; j <= n; j++) {
      double u = u0 + (u1 - u0) * i / n, v = v0 + (v1 - v0) * j / n, p[3], q[3];
      knrbSurfaceGetPoint(a, u, v, p);
      knrbSurfaceGetPoint(b, u, v, q);
      worst = std::max(worst, dist(p, q));
    }
  return worst;
}

inline std::vector<double> knotsOf(const knrbKnots *k) {
  return std::vector<double>(k->knots, k->knots + k->count);
}

// Code of the last numbered error, cleared before the call under test.
inline int lastError() { return kpgErrorGetLastCode(); }
inline void clearError() { kpgErrorClearLast(); }

} // namespace knrbtest
