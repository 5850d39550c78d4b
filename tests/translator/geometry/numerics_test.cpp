// B-spline and Bezier numerics: span search with its end snaps and left
// limits, the reach of extrapolation, sums, arcs as NURBS, the banded
// inverse, knot tables and the periodic wrap.
#include "kernel_test_util.h"

using namespace kt;

namespace {

class Numerics : public KernelTest {};

// A quadratic with a C0 joint at 1: stored knots 0 0 1 1 2 2 (five points).
const double kJoint[6] = {0, 0, 1, 1, 2, 2};
const double kJointPoints[15] = {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 2, 0, 4, 0, 0};

TEST_F(Numerics, EndsSnapAndInteriorKnotsTakeTheLeftSpan) {
  double basis[6];
  int first = -1;
  const double tol = 1e-7 * 2;
  // Just beyond either end, within 0.001 of the knot tolerance: exactly at it.
  ASSERT_EQ(bspline_basis_derivs(6, 2, kJoint, 2 + 1e-4 * tol, 1, basis, &first), 0);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(basis[2], 1.0);
  ASSERT_EQ(bspline_basis_derivs(6, 2, kJoint, -1e-4 * tol, 0, basis, &first), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(basis[0], 1.0);
  // At the joint: the span that ends there, so the derivative is the left
  // one (towards point 2 from point 1), not the right one.
  double at[6], left[6];
  ASSERT_EQ(eval_nurbs_derivs(kJointPoints, 5, 2, kJoint, 0, nullptr, 3, 1, 1.0, at), 0);
  ASSERT_EQ(eval_nurbs_derivs(kJointPoints, 5, 2, kJoint, 0, nullptr, 3, 1, 1.0 - 1e-9, left), 0);
  expect_point(at, {2, 0, 0}, 1e-12);
  expect_point(at + 3, left + 3, 1e-6, "left derivative");
  expect_point(at + 3, {2, -2, 0}, 1e-12);
  // find_knot_span keeps a span that still holds the parameter.
  first = 0;
  ASSERT_EQ(find_knot_span(6, 2, kJoint, 0.5, &first), 0);
  EXPECT_EQ(first, 0);
  ASSERT_EQ(find_knot_span(6, 2, kJoint, 1.5, &first), 0);
  EXPECT_EQ(first, 2);
  ASSERT_EQ(find_knot_span(6, 2, kJoint, 1.0, &first), 0);
  EXPECT_EQ(first, 0) << "the joint belongs to the span before it";
}

TEST_F(Numerics, EmptyEndSpansAreSkipped) {
  // End knots repeated beyond the degree: the first and last usable spans.
  const double knots[8] = {0, 0, 0, 0, 1, 2, 2, 2};
  double basis[3];
  int first = -1;
  ASSERT_EQ(bspline_basis_derivs(8, 2, knots, 0.0, 0, basis, &first), 0);
  EXPECT_EQ(first, 2);
  ASSERT_EQ(bspline_basis_derivs(8, 2, knots, 2.0, 0, basis, &first), 0);
  EXPECT_EQ(first, 3);
  EXPECT_NEAR(basis[0] + basis[1] + basis[2], 1.0, 1e-15);
}

TEST_F(Numerics, ExtrapolationReachesTwiceTheRange) {
  double basis[3], out[3];
  int first;
  ASSERT_EQ(bspline_basis_derivs(6, 2, kJoint, 2 + 1.9 * 2, 0, basis, &first), 0);
  EXPECT_EQ(first, 2) << "the last span's polynomial";
  EXPECT_EQ(bspline_basis_derivs(6, 2, kJoint, 2 + 2 * 2, 0, basis, &first), -1);
  EXPECT_EQ(bspline_basis_derivs(6, 2, kJoint, -2 * 2, 0, basis, &first), -1);
  EXPECT_EQ(eval_nurbs_derivs(kJointPoints, 5, 2, kJoint, 0, nullptr, 3, 0, 6.0, out), -1);
  // A knot vector without a range refuses everything.
  const double flat[4] = {1, 1, 1, 1};
  EXPECT_EQ(bspline_basis_derivs(4, 2, flat, 1.0, 0, basis, &first), -1);
}

TEST_F(Numerics, RationalSumsStopAtTheSecondDerivative) {
  // A quarter circle as a rational quadratic.
  const double knots[2 * 2] = {0, 0, 1, 1};
  const double points[9] = {1, 0, 0, 1, 1, 0, 0, 1, 0};
  const double w[3] = {1, std::sqrt(0.5), 1};
  double out[12];
  std::fill(out, out + 12, 7.0);
  ASSERT_EQ(eval_nurbs_derivs(points, 3, 2, knots, 1, w, 3, 3, 0.5, out), 0);
  EXPECT_NEAR(std::hypot(out[0], out[1]), 1.0, 1e-15);
  EXPECT_NEAR(vec_dot(out, out + 3), 0.0, 1e-14) << "tangent perpendicular to the radius";
  for (int c = 9; c < 12; ++c) EXPECT_EQ(out[c], 0.0);
  EXPECT_LT(out[6] * out[0] + out[7] * out[1], 0.0) << "the second derivative points inwards";
}

TEST_F(Numerics, RationalBezierDividesOnlyByAUsableWeight) {
  const double poly[12] = {0, 0, 0, 1, 2, 2, 0, 1, 4, 0, 0, 1};
  double p[3];
  ASSERT_EQ(eval_rational_bezier(poly, 3, 2, 0.5, p), 0);
  expect_point(p, {2, 1, 0}, 1e-15);
  // Weights 1, -1, 1 vanish at the middle: the coordinates come undivided.
  const double zero[12] = {0, 0, 0, 1, -2, -2, 0, -1, 4, 0, 0, 1};
  ASSERT_EQ(eval_rational_bezier(zero, 3, 2, 0.5, p), 0);
  expect_point(p, {0, -1, 0}, 1e-15);
  // The derivative form agrees on both sides of its 0.95 switch.
  double a[6], b[6];
  const double h[16] = {0, 0, 0, 1, 1, 2, 0, 2, 3, 1, 1, 0.5, 4, 0, 0, 1};
  ASSERT_EQ(eval_rational_bezier_derivs(h, 3, 3, 0.95, a), 0);
  ASSERT_EQ(eval_rational_bezier_derivs(h, 3, 3, 0.95 - 1e-12, b), 0);
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(a[c], b[c], 1e-9) << c;
}

TEST_F(Numerics, HalfCircleIsExactWithThreeSpans) {
  const double centre[3] = {1, 2, 3}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
  gco_pcurve *pc = nullptr;
  ASSERT_NE(arc_to_nurbs(0, kPi, 2.0, centre, x, y, &pc), nullptr);
  ASSERT_EQ(pc->npoints, 7);
  const double third = kPi / 3;
  const std::vector<double> knots(pc->knots, pc->knots + 8);
  const std::vector<double> want = {0, 0, third, third, 2 * third, 2 * third, kPi, kPi};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(knots[i], want[i], 1e-15) << i;
  for (int k = 0; k < 7; ++k)
    EXPECT_NEAR(pc->points[4 * k + 3], k % 2 ? std::cos(kPi / 6) : 1.0, 1e-15) << k;
  EXPECT_EQ(pc->iges_type, 2);
  // Every point lies on the circle, and at the knots on the angle of its
  // parameter.
  for (double t : spread(0, kPi, 24)) {
    double p[3];
    ASSERT_EQ(eval_pcurve_points(pc, 1, &t, 0, p), 0);
    EXPECT_NEAR(p[0], 1.0, 1e-15);
    EXPECT_NEAR(std::hypot(p[1] - 2, p[2] - 3), 2.0, 1e-14) << t;
    if (std::fmod(t + 1e-9, third) < 1e-6)
      expect_point(p, {1, 2 + 2 * std::cos(t), 3 + 2 * std::sin(t)}, 1e-14);
  }
  free_pcurve(&pc);
  // A sweep that makes no span (zero or below 0.1) makes no curve.
  EXPECT_EQ(arc_to_nurbs(1.0, 1.0, 2.0, centre, x, y, &pc), nullptr);
  EXPECT_EQ(arc_to_nurbs(1.0, 1.05, 2.0, centre, x, y, &pc), nullptr);
  EXPECT_EQ(pc, nullptr);
}

TEST_F(Numerics, BandedInverse) {
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double inv[9];
  ASSERT_EQ(invert_matrix(id, 3, inv), 0);
  EXPECT_EQ(std::vector<double>(inv, inv + 9), std::vector<double>(id, id + 9));
  const double lead0[4] = {0, 1, 1, 0};
  std::fill(inv, inv + 9, 5.0);
  EXPECT_EQ(invert_matrix(lead0, 2, inv), -1);
  EXPECT_EQ(inv[0], 5.0) << "the output stays untouched";
  const double tri[16] = {4, 1, 0, 0, 1, 4, 1, 0, 0, 1, 4, 1, 0, 0, 1, 4};
  double t[16];
  ASSERT_EQ(invert_matrix(tri, 4, t), 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += tri[4 * r + k] * t[4 * k + c];
      EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-14) << r << "," << c;
    }
}

TEST_F(Numerics, KnotTablesAndPeriodicWrap) {
  const double knots[7] = {0, 0, 0, 0.5, 1, 1, 1};
  int n = 0;
  double *v = nullptr;
  int *m = nullptr;
  get_knot_multiplicities(knots, 7, &n, &v, &m);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(std::vector<int>(m, m + 3), (std::vector<int>{3, 1, 3}));
  std::free(v);
  std::free(m);
  make_integer_knots(3, 5, &n, &v, &m);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(std::vector<int>(m, m + 3), (std::vector<int>{3, 1, 3}));
  std::free(v);
  std::free(m);
  double w;
  wrap_periodic_parameter(7.0, 0, 2 * kPi, &w);
  EXPECT_NEAR(w, 7.0 - 2 * kPi, 1e-15);
  wrap_periodic_parameter(-0.5, 0, 1, &w);
  EXPECT_EQ(w, 0.5);
  wrap_periodic_parameter(3.0, 1.0, 1.00001, &w);
  EXPECT_NEAR(w, 1.000005, 1e-15);
  wrap_periodic_parameter(1e300, 0, 1, &w);
  EXPECT_TRUE(std::isfinite(w)) << "bounded number of periods";
}

} // namespace
