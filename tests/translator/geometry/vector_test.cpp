/*
 * Checks the small vector, matrix, frame, line and box routines of the geometry layer against
 * values worked out by hand. Matrices are nine doubles stored by rows, and the same matrix can be
 * applied to a column or to a row vector, which for an orthonormal frame are inverse operations.
 * Many cases aim at the edges: vectors too short to normalise, parallel directions, degenerate
 * segments, and outputs that share storage with inputs. Exact comparison is used where a result
 * must be exact or an argument must stay untouched.
 */
#include "rk_geometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// The list sets how many components are checked, and a tolerance of 0 demands equality. The index
// has already moved on when the message is built, hence i - 1.
void expect_vec(const double *got, std::initializer_list<double> want, double tol = 1e-12) {
  int i = 0;
  for (double w : want) EXPECT_NEAR(got[i++], w, tol) << "component " << i - 1;
}

TEST(VecAngle, ExactSpecialAngles) {
  const double a[3] = {3, 4, 0};
  const double neg[3] = {-3, -4, 0};
  const double perp[3] = {-4, 3, 0};
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(vec_angle(a, a), 0.0);
  EXPECT_EQ(vec_angle(a, neg), M_PI);
  EXPECT_EQ(vec_angle(a, perp), M_PI / 2);
  EXPECT_EQ(vec_angle(a, zero), 0.0);
  const double b[3] = {1, 1, 0};
  const double x[3] = {1, 0, 0};
  EXPECT_NEAR(vec_angle(b, x), M_PI / 4, 1e-15);
}

TEST(VecAngle, SelfAndNegationExactForAnyLength) {
  // |a|*|a| rounds away from a.a for many vectors; the angle must not.
  const double vs[][3] = {{8.78256, 5.56778, 4.31941},
                          {-4.539, -8.81514, 3.41056},
                          {2.4806, 3.21271, -4.03009},
                          {0.1, 0.2, 0.3},
                          {1e3, -7e-3, 11}};
  for (const auto &v : vs) {
    const double neg[3] = {-v[0], -v[1], -v[2]};
    EXPECT_EQ(vec_angle(v, v), 0.0) << v[0];
    EXPECT_EQ(vec_angle(v, neg), M_PI) << v[0];
  }
}

TEST(VecNormalise, ShortVectors) {
  // A length of 1e-6 is too short and 2e-5 is long enough. On the short one vec_normalise reports
  // -1 and keeps the vector, while vec_normalise_len sets it to zero.
  double v[3] = {0, 0, 1e-6};
  EXPECT_EQ(vec_normalise(v), -1);
  expect_vec(v, {0, 0, 1e-6}, 0);
  vec_normalise_len(v);
  expect_vec(v, {0, 0, 0}, 0);

  double w[3] = {0, 3, 4};
  EXPECT_EQ(vec_normalise(w), 0);
  expect_vec(w, {0, 0.6, 0.8});
  double u[3] = {0, 0, 2e-5};
  vec_normalise_len(u);
  expect_vec(u, {0, 0, 1});
}

TEST(VecUnitCross, ParallelShortAndGood) {
  const double a[3] = {1, 0, 0};
  const double b[3] = {2, 1e-9, 0};
  double out[3] = {7, 7, 7};
  // The two failures differ in what they leave behind. Nearly parallel inputs leave the raw
  // product, 1 * 1e-9, whereas an input shorter than the tolerance fails before out is written.
  EXPECT_EQ(vec_unit_cross(a, b, out, 1e-6), -1);
  expect_vec(out, {0, 0, 1e-9}, 1e-20); // the raw cross product stays

  const double tiny[3] = {1e-8, 0, 0};
  double untouched[3] = {5, 5, 5};
  EXPECT_EQ(vec_unit_cross(tiny, b, untouched, 1e-6), -1);
  expect_vec(untouched, {5, 5, 5}, 0);

  const double y[3] = {0, 3, 0};
  EXPECT_EQ(vec_unit_cross(a, y, out, 1e-6), 0);
  expect_vec(out, {0, 0, 1});
  vec_cross_product(y, a, out);
  expect_vec(out, {0, 0, -3});
  vec_cross_to(a, y, out);
  expect_vec(out, {0, 0, 3});
}

TEST(Matrix, RowAndColumnConventions) {
  const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  double v[3] = {1, 0, 0};
  double out[3];
  matrix_times_vector(m, v, out); // column form: first column
  expect_vec(out, {1, 4, 7});
  vec_times_matrix(v, m); // row form: first row
  expect_vec(v, {1, 2, 3});

  double w[3] = {1, 1, 1};
  matrix_times_vector(m, w, w); // output may be the input
  expect_vec(w, {6, 15, 25});

  double pts[6] = {1, 0, 0, 0, 1, 0};
  EXPECT_EQ(transform_points_by_matrix(pts, 2, m), 0);
  expect_vec(pts, {1, 2, 3, 4, 5, 6});
}

TEST(Matrix, MultiplyInPlace) {
  const double a0[9] = {1, 2, 0, 0, 1, 0, 0, 0, 2};
  const double b0[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  double ref[9];
  matrix_multiply(a0, b0, ref);
  expect_vec(ref, {-2, 1, 0, -1, 0, 0, 0, 0, 2});

  double a[9], b[9];
  std::copy(a0, a0 + 9, a);
  std::copy(b0, b0 + 9, b);
  matrix_multiply(a, b, a);
  expect_vec(a, {-2, 1, 0, -1, 0, 0, 0, 0, 2});
  std::copy(a0, a0 + 9, a);
  matrix_multiply(a, b, b);
  expect_vec(b, {-2, 1, 0, -1, 0, 0, 0, 0, 2});
}

TEST(Frame, BuildLocalFrameRoundTrip) {
  const double p[3] = {1, 2, 3};
  double d[3] = {0, 0, 2};
  double w[3] = {1, 1, 0};
  double q[3], f[9];
  ASSERT_EQ(build_local_frame(p, d, w, q, f), 0);
  expect_vec(d, {0, 0, 1});
  const double s = 1 / std::sqrt(2.0);
  expect_vec(w, {s, s, 0});
  // Columns d, w, n with n = d x w.
  expect_vec(f, {0, s, -s, 0, s, s, 1, 0, 0});
  // Each entry is p dotted with one axis: 3 along d, (1 + 2) * s along w and (2 - 1) * s along n.
  expect_vec(q, {3, 3 * s, 1 * s});
  // Local back to world through the column form.
  double back[3];
  matrix_times_vector(f, q, back);
  expect_vec(back, {1, 2, 3});
  // World to local through the row form.
  double loc[3] = {1, 2, 3};
  vec_times_matrix(loc, f);
  expect_vec(loc, {q[0], q[1], q[2]});

  double c[3], x[3], y[3], z[3];
  // x, y and z gather the three axes by component, so x[1] is the x of w and z[0] the z of d.
  point_to_frame(p, d, w, f + 0, c, x, y, z); // third axis arbitrary here
  EXPECT_NEAR(c[0], 3, 1e-12);
  EXPECT_EQ(x[1], w[0]);
  EXPECT_EQ(z[0], d[2]);
}

TEST(Frame, BuildLocalFrameFailures) {
  const double p[3] = {0, 0, 0};
  double q[3] = {9, 9, 9}, f[9] = {};
  double d[3] = {0, 0, 1e-6}, w[3] = {1, 0, 0};
  EXPECT_EQ(build_local_frame(p, d, w, q, f), -1);
  double d2[3] = {0, 0, 5}, w2[3] = {0, 0, 1};
  EXPECT_EQ(build_local_frame(p, d2, w2, q, f), -1);
  expect_vec(d2, {0, 0, 1}); // already normalised when the cross fails
  expect_vec(q, {9, 9, 9}, 0);
}

TEST(Segment, ProjectAndDegenerate) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
  double f[3], t, s;
  const double p[3] = {3, 1, 0};
  // t is not clamped to the segment: x = 3 on a segment of length 2 gives 3 / 2 = 1.5, and s is
  // the distance from p to the foot.
  project_point_to_segment(a, b, p, 3, f, &t, &s);
  expect_vec(f, {3, 0, 0});
  EXPECT_DOUBLE_EQ(t, 1.5);
  EXPECT_DOUBLE_EQ(s, 1.0);
  const double before[3] = {-1, 0, 0};
  project_point_to_segment(a, b, before, 3, f, &t, &s);
  EXPECT_DOUBLE_EQ(t, -0.5);

  // Degenerate: A = B, equidistant P takes B with t = 1.
  project_point_to_segment(a, a, p, 3, f, &t, &s);
  EXPECT_EQ(t, 1.0);
  EXPECT_DOUBLE_EQ(s, std::sqrt(10.0));
  const double a2[2] = {0, 0}, b2[2] = {1e-7, 0}, p2[2] = {-1, 0};
  double f2[2];
  // A segment 1e-7 long counts as degenerate too, and the nearer end is taken. The plain
  // projection would give t = -1 / 1e-7, about -1e7.
  project_point_to_segment(a2, b2, p2, 2, f2, &t, &s);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(f2[0], 0.0);
}

TEST(Lines, TwoDimensions) {
  const double p0[2] = {0, 0}, d0[2] = {1, 0}, p1[2] = {2, -1}, d1[2] = {0, 2};
  double t0, t1, x[2];
  ASSERT_EQ(intersect_lines_2d(p0, d0, p1, d1, &t0, &t1, x), 1);
  // Parameters count in lengths of the direction vectors: the second line climbs from y = -1 by 2
  // per unit, so it meets y = 0 at 0.5.
  EXPECT_DOUBLE_EQ(t0, 2);
  EXPECT_DOUBLE_EQ(t1, 0.5);
  expect_vec(x, {2, 0});
  const double par[2] = {-3, 1e-5};
  EXPECT_EQ(intersect_lines_2d(p0, d0, p1, par, &t0, &t1, x), 0);
  const double shortd[2] = {1e-7, 0};
  EXPECT_EQ(intersect_lines_2d(p0, shortd, p1, d1, &t0, &t1, x), 0);
}

TEST(Lines, ThreeDimensionsSkewAndParallel) {
  const double p0[3] = {0, 0, 0}, d0[3] = {2, 0, 0};
  const double p1[3] = {1, -1, 5}, d1[3] = {0, 1, 0};
  double t0, t1, x[3];
  ASSERT_EQ(intersect_lines(p0, d0, p1, d1, &t0, &t1, x), 1);
  EXPECT_NEAR(t0, 0.5, 1e-12);
  EXPECT_NEAR(t1, 1.0, 1e-12);
  // The lines pass 5 apart in z and still count as a hit; the point returned is the one on the
  // first line.
  expect_vec(x, {1, 0, 0});

  const double d2[3] = {4, 0, 0};
  EXPECT_EQ(intersect_lines(p0, d0, p1, d2, &t0, &t1, x), 0);

  // Nearly parallel: the frame fails but the coordinate-plane fallback works.
  const double e0[3] = {1, 0, 0}, e1[3] = {1, 1e-7, 0};
  const double q1[3] = {0, -1e-7, 0};
  ASSERT_EQ(intersect_lines(p0, e0, q1, e1, &t0, &t1, x), 1);
  EXPECT_NEAR(t0, 1.0, 1e-6);
  EXPECT_NEAR(t1, 1.0, 1e-6);
}

TEST(Box, ResetAndExtend) {
  gco_extent_box box;
  // The empty box is inside out, lows at DBL_MAX and highs at -DBL_MAX, so the first point sets
  // both ends.
  bbox_reset(box);
  EXPECT_EQ(box[0], DBL_MAX);
  EXPECT_EQ(box[5], -DBL_MAX);
  bbox_add_point(1, -2, 3, box);
  expect_vec(box, {1, -2, 3, 1, -2, 3}, 0);
  const double p[3] = {-1, 5, 3};
  bbox_add_point_ptr(p, box);
  expect_vec(box, {-1, -2, 3, 1, 5, 3}, 0);
}

TEST(Misc, SwapsDistanceSubtractScale) {
  int i = 1, j = 2;
  swap_ints(&i, &j);
  EXPECT_EQ(i * 10 + j, 21);
  double a = 1.5, b = -2;
  swap_doubles(&a, &b);
  EXPECT_EQ(a, -2);
  const double u[3] = {1, 2, 3}, v[3] = {4, 6, 3};
  double d;
  point_distance(u, v, &d);
  EXPECT_DOUBLE_EQ(d, 5);
  double w[3];
  vec_subtract(v, u, w);
  vec_scale(w, 2);
  expect_vec(w, {6, 8, 0});
  EXPECT_DOUBLE_EQ(vec_length(w), 10);
}

} // namespace
