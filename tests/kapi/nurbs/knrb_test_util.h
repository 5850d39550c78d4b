// Helpers of the NURBS tests: curve builders from plain lists and shape
// comparisons by sampling.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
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

// A cubic with interior knots of several multiplicities, rational.
inline knrbCurve *sampleRationalCubic() {
  return makeCurve(4, {0, 0, 0, 0, 0.3, 0.5, 0.5, 0.8, 1, 1, 1, 1},
                   {{0, 0, 0, 1},
                    {1, 2, 0, 0.7},
                    {2, -1, 1, 1.3},
                    {3, 3, 0, 1},
                    {4, 0, 2, 0.6},
                    {5, 1, -1, 1.1},
                    {6, 2, 0, 0.9},
                    {7, 0, 1, 1}});
}

inline knrbCurve *sampleCubic() {
  return makeCurve(
      4, {0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 4},
      {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0}, {4, 0, 2}, {5, 1, -1}, {6, 2, 0}, {7, 0, 1}});
}

// Code of the last numbered error, cleared before the call under test.
inline int lastError() { return kpgErrorGetLastCode(); }
inline void clearError() { kpgErrorClearLast(); }

} // namespace knrbtest
