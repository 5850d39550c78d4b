// The numerics of the edge-curve fits: the linear solve, the Bezier and
// B-spline fits with fixed ends and the breaks between them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_repair.h"

namespace {

TEST(FitNumerics, SolvesWithoutRowExchanges) {
  // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3: x 2, y 3, z -1.
  std::vector<double> a{2, 1, -1, 8, -3, -1, 2, -11, -2, 1, 2, -3};
  double x[3];
  ASSERT_EQ(gauss_eliminate(a.data(), 3, x), 0);
  EXPECT_NEAR(x[0], 2, 1e-12);
  EXPECT_NEAR(x[1], 3, 1e-12);
  EXPECT_NEAR(x[2], -1, 1e-12);
}

TEST(FitNumerics, PivotRules) {
  double x[2];
  // A first pivot of 5e-8 fails; no row is exchanged to avoid it.
  std::vector<double> first{5e-8, 1, 1, 1, 1, 2};
  EXPECT_EQ(gauss_eliminate(first.data(), 2, x), -1);
  // A later pivot of 5e-9 beside values of at most 1 is scaled and solved:
  // x + y = 1, x + (1 + 5e-9) y = 1 + 5e-9 gives x 0, y 1.
  std::vector<double> scaled{1, 1, 1, 1, 1 + 5e-9, 1 + 5e-9};
  ASSERT_EQ(gauss_eliminate(scaled.data(), 2, x), 0);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  EXPECT_NEAR(x[0], 0.0, 1e-6);
  // A later pivot of 5e-9 beside a large right-hand side fails, as does one
  // below 1e-11.
  std::vector<double> large{1, 1, 1, 1, 1 + 5e-9, 3};
  EXPECT_EQ(gauss_eliminate(large.data(), 2, x), -1);
  std::vector<double> singular{1, 2, 3, 2, 4, 6};
  EXPECT_EQ(gauss_eliminate(singular.data(), 2, x), -1);
}

// ---- the fits of a run of points --------------------------------------------------

TEST(FitNumerics, ChordParametersAddTheDeviationFromTheChord) {
  const double straight[9] = {0, 0, 0, 1, 0, 0, 3, 0, 0};
  double t[3];
  chord_deviation_parameters(3, straight, 3, t);
  EXPECT_DOUBLE_EQ(t[1], 1);
  EXPECT_DOUBLE_EQ(t[2], 3);
  // The middle point 0.5 off the chord: twice that on the second parameter,
  // twice more on the third.
  const double bent[6] = {0, 0, 1, 0.5, 2, 0};
  chord_deviation_parameters(3, bent, 2, t);
  const double e = std::hypot(1, 0.5);
  EXPECT_NEAR(t[1], e + 2 * 0.5, 1e-12);
  EXPECT_NEAR(t[2], 2 * e + 4 * 0.5, 1e-12);
}

// A cubic in the plane and its points at the parameters.
const double cubic[8] = {0, 0, 1, 2, 3, -1, 4, 1};
std::vector<double> cubic_points(const std::vector<double> &t) {
  std::vector<double> p;
  for (double s : t) {
    double out[4];
    EXPECT_EQ(eval_bezier_point_deriv(cubic, 3, 2, s, out), 0);
    p.insert(p.end(), {out[0], out[1]});
  }
  return p;
}

TEST(FitNumerics, BezierWithFixedEnds) {
  std::vector<double> t;
  for (int i = 0; i <= 10; ++i) t.push_back(i / 10.0);
  const std::vector<double> p = cubic_points(t);
  double cp[8];
  ASSERT_EQ(fit_bezier_fixed_ends(p.data(), 11, t.data(), 2, 4, cp), 0);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(cp[i], cubic[i], 1e-9) << i;
  // Two control points are the ends, whatever lies between.
  ASSERT_EQ(fit_bezier_fixed_ends(p.data(), 11, t.data(), 2, 2, cp), 0);
  EXPECT_EQ(std::vector<double>(cp, cp + 4), (std::vector<double>{0, 0, 4, 1}));
  EXPECT_EQ(fit_bezier_fixed_ends(p.data(), 3, t.data(), 2, 4, cp), -1); // c > n
  EXPECT_EQ(fit_bezier_fixed_ends(p.data(), 11, t.data(), 2, 1, cp), -1);
}

TEST(FitNumerics, BezierPointAndDerivative) {
  for (double s : {0.0, 0.2, 0.5, 0.9, 1.0}) {
    double out[4];
    ASSERT_EQ(eval_bezier_point_deriv(cubic, 3, 2, s, out), 0);
    const double u = 1 - s;
    for (int c = 0; c < 2; ++c) {
      const double P = u * u * u * cubic[c] + 3 * u * u * s * cubic[2 + c] +
                       3 * u * s * s * cubic[4 + c] + s * s * s * cubic[6 + c];
      const double D =
          3 * (u * u * (cubic[2 + c] - cubic[c]) + 2 * u * s * (cubic[4 + c] - cubic[2 + c]) +
               s * s * (cubic[6 + c] - cubic[4 + c]));
      EXPECT_NEAR(out[c], P, 1e-12) << s;
      EXPECT_NEAR(out[2 + c], D, 1e-12) << s;
    }
  }
  // The scratch holds 25 points: a higher degree is refused, not overrun.
  std::vector<double> many(3 * 26, 1.0);
  double out[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_EQ(eval_bezier_point_deriv(many.data(), 25, 3, 0.5, out), -1);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(eval_bezier_point_deriv(many.data(), 24, 3, 0.5, out), 0);
}

TEST(FitNumerics, ParameterCorrectionKeepsTheOrder) {
  // Parameters pushed off the true ones move back, never past a neighbour.
  std::vector<double> truth, t;
  for (int i = 0; i <= 8; ++i) truth.push_back(i / 8.0);
  const std::vector<double> p = cubic_points(truth);
  for (int i = 0; i <= 8; ++i)
    t.push_back(i == 0 || i == 8 ? truth[i] : truth[i] + 0.03 * ((i % 2) ? 1 : -1));
  double step = -1, error = -1;
  for (int pass = 0; pass < 20; ++pass) {
    const std::vector<double> before = t;
    correct_bezier_parameters(cubic, 4, 9, p.data(), 2, t.data(), &step, &error);
    for (int i = 1; i <= 8; ++i) EXPECT_LT(t[i - 1], t[i]);
    EXPECT_GE(t[0], before[0]);
    EXPECT_LE(t[8], before[8]);
  }
  for (int i = 0; i <= 8; ++i) EXPECT_NEAR(t[i], truth[i], 1e-6) << i;
  EXPECT_LT(error, 1e-10);
}

TEST(FitNumerics, CubicBreaks) {
  double b[101];
  int n = 0;
  place_cubic_breaks(cubic, 4, 1e-4, 2, &n, b);
  ASSERT_EQ(n, 2); // a cubic needs no cut
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 1);
  // A wavy degree-9 curve is cut on multiples of 0.01, more finely for a
  // smaller tolerance.
  std::vector<double> wavy;
  for (int i = 0; i < 10; ++i) wavy.insert(wavy.end(), {i / 9.0, (i % 2) ? 0.4 : -0.4});
  int coarse = 0;
  place_cubic_breaks(wavy.data(), 10, 1e-2, 2, &coarse, b);
  place_cubic_breaks(wavy.data(), 10, 1e-4, 2, &n, b);
  EXPECT_GT(n, 2);
  EXPECT_GT(n, coarse);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[n - 1], 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(b[i] * 100, std::round(b[i] * 100), 1e-9);
    if (i) {
      EXPECT_GT(b[i], b[i - 1]);
    }
  }
}

TEST(FitNumerics, BreaksFollowTheData) {
  struct case_ {
    std::vector<double> breaks, params;
    std::vector<double> want;
  };
  const case_ cases[] = {
      // No data between 0 and 0.3, yet 0.2 is a break: it goes; 0.3 then
      // holds no data below it and moves up to the next parameter's step.
      {{0, 0.2, 0.3, 0.6, 1}, {0, 0.5, 0.55, 0.7, 0.9, 1}, {0, 0.51, 0.6, 1}},
      // Six inner breaks over six data parameters: at most n - 2 = 4 breaks.
      {{0, 0.1, 0.2, 0.3, 0.4, 0.5, 1}, {0, 0.15, 0.25, 0.35, 0.45, 1}, {}},
  };
  for (const case_ &c : cases) {
    std::vector<double> q = c.breaks;
    int m = static_cast<int>(q.size());
    const int n = static_cast<int>(c.params.size());
    fit_breaks_to_data(&m, q.data(), n, c.params.data());
    q.resize(m);
    EXPECT_LE(m, n - 2);
    EXPECT_EQ(q.front(), 0);
    EXPECT_EQ(q.back(), 1);
    if (!c.want.empty()) {
      EXPECT_EQ(q, c.want);
    }
    for (int i = 1; i + 1 < m; ++i) {
      bool held = false;
      for (double t : c.params) held |= q[i - 1] < t && t < q[i + 1];
      EXPECT_TRUE(held) << i;
    }
  }
}

TEST(FitNumerics, BreakKnots) {
  const double b[3] = {0, 0.5, 1};
  int n = 0;
  double *k = nullptr;
  make_break_knots(3, b, 3, 1, &n, &k);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(std::vector<double>(k, k + n), (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));
  std::free(k);
  make_break_knots(1, b, 3, 1, &n, &k);
  EXPECT_EQ(k, nullptr);
}

// The builders' road through the helpers: a quarter of a circle of uv
// points becomes a cubic B-spline that stays on the circle between them.
TEST(FitNumerics, RunOfPointsToCubicBSpline) {
  const int n = 40;
  std::vector<double> p, t(n);
  for (int i = 0; i < n; ++i) {
    const double a = 1.5 * i / (n - 1);
    p.insert(p.end(), {std::cos(a), std::sin(a)});
  }
  chord_deviation_parameters(n, p.data(), 2, t.data());
  for (double &x : t) x /= t[n - 1];
  double bez[20];
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(fit_bezier_fixed_ends(p.data(), n, t.data(), 2, 10, bez), 0);
    double step, error;
    correct_bezier_parameters(bez, 10, n, p.data(), 2, t.data(), &step, &error);
    if (step <= 1e-4) break;
  }
  double breaks[101];
  int m = 0;
  place_cubic_breaks(bez, 10, 1e-4, 2, &m, breaks);
  ASSERT_LE(m, n - 4);
  fit_breaks_to_data(&m, breaks, n, t.data());
  int nk = 0;
  double *knots = nullptr;
  make_break_knots(m, breaks, 3, 1, &nk, &knots);
  ASSERT_NE(knots, nullptr);
  const int c = nk - 3 + 1;
  std::vector<double> cp(2 * c);
  ASSERT_EQ(fit_bspline_fixed_ends(n, p.data(), t.data(), 3, 2, nk, knots, c, cp.data()), 0);
  EXPECT_EQ(cp[0], 1);
  EXPECT_EQ(cp[2 * c - 2], p[2 * n - 2]);
  for (int i = 0; i <= 200; ++i) {
    double out[2];
    ASSERT_EQ(eval_nurbs_derivs(cp.data(), c, 3, knots, 0, nullptr, 2, 0, i / 200.0, out), 0);
    EXPECT_NEAR(std::hypot(out[0], out[1]), 1.0, 1e-3) << i;
  }
  // A parameter beyond the knots' reach fails the fit.
  std::vector<double> far = t;
  far[5] = 9;
  EXPECT_EQ(fit_bspline_fixed_ends(n, p.data(), far.data(), 3, 2, nk, knots, c, cp.data()), -1);
  std::free(knots);
}

} // namespace
