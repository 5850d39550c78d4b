// Bezier fits: the straight shortcut of parameter-space points, the
// collinearity test, the planar Bezier evaluator, the least-squares fit with
// end tangents and the polynomial approximation of a rational Bezier.
#include "kernel_test_util.h"

using namespace kt;

namespace {

class BezierFit : public KernelTest {};

TEST_F(BezierFit, StraightShortcut) {
  struct Case {
    std::vector<double> uv;
    int result;
  };
  const Case cases[] = {
      {{0, 0, 0.5, 0.5 + 0.9e-5 * std::sqrt(2.0), 1, 1}, 0}, // within 1e-5 of the line
      {{0, 0, 0.5, 0.5 + 2e-5 * std::sqrt(2.0), 1, 1}, -1},  // 2e-5 off
      {{0.2, 0.3, 0.7, 0.1}, 0},                             // two points
      {{0.4, 0.4, 0.4, 0.4}, 0},                             // two equal points
      {{1, 2, 1 + 5e-6, 2, 1, 2 - 5e-6}, 0},                 // one point
      {{0, 0, 1, 1, 2, 0, 0, 0.1}, -1},
  };
  for (const Case &k : cases) {
    gco_pcurve *pc = reinterpret_cast<gco_pcurve *>(&pc); // not null before the call
    const int n = static_cast<int>(k.uv.size() / 2);
    ASSERT_EQ(fit_uv_bezier(k.uv.data(), n, &pc), k.result) << k.uv[3];
    if (k.result != 0) {
      EXPECT_EQ(pc, nullptr);
      continue;
    }
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->kind, 'n');
    EXPECT_EQ(pc->degree, 1);
    ASSERT_EQ(pc->npoints, 2);
    EXPECT_EQ(pc->iges_type, 1);
    EXPECT_EQ(pc->trim_flag, 0);
    EXPECT_EQ(pc->knots[0], 0.0);
    EXPECT_EQ(pc->knots[1], 1.0);
    const double a[8] = {k.uv[0], k.uv[1], 0, 1, k.uv[2 * n - 2], k.uv[2 * n - 1], 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pc->points[i], a[i]) << i;
    free_pcurve(&pc);
  }
}

TEST_F(BezierFit, CollinearityParametersAndFarthestPoint) {
  const double pts[] = {0, 0, 0, 1, 0.001, 0, 2, -0.003, 0, 3, 0.002, 0, 4, 0, 0};
  double origin[3], dir[3], params[5];
  int index = -1;
  EXPECT_EQ(check_points_collinear(pts, 5, 1e-3, origin, dir, params, &index), 0);
  EXPECT_EQ(index, 2);
  expect_point(dir, {1, 0, 0}, 1e-15);
  EXPECT_EQ(params[4], 4.0);
  EXPECT_NEAR(params[3], 3.0, 1e-15);
  EXPECT_EQ(check_points_collinear(pts, 5, 3.1e-3, origin, dir, params, &index), 1);
  EXPECT_EQ(check_points_collinear(pts, 2, 1e-3, origin, dir, params, &index), 1);
  EXPECT_EQ(index, 0);
  const double shut[] = {0, 0, 0, 1, 1, 0, 0, 0, 1e-6};
  EXPECT_EQ(check_points_collinear(shut, 3, 1e-5, origin, dir, params, &index), -1);
}

TEST_F(BezierFit, PlanarBezierEvaluation) {
  const double cubic[] = {0, 0, 1, 1, 2, 1, 3, 2, 1, 4, 0, 1};
  double out[4];
  ASSERT_EQ(eval_2d_bezier(cubic, 3, 0.5, out), 0);
  // B(0.5) = (P0 + 3 P1 + 3 P2 + P3) / 8, B'(0.5) = 3 (P3 + P2 - P1 - P0) / 4.
  EXPECT_DOUBLE_EQ(out[0], 2.0);
  EXPECT_DOUBLE_EQ(out[1], 1.5);
  EXPECT_DOUBLE_EQ(out[2], 4.5);
  EXPECT_DOUBLE_EQ(out[3], 0.0);
  ASSERT_EQ(eval_2d_bezier(cubic, 3, 1.0, out), 0);
  EXPECT_DOUBLE_EQ(out[0], 4.0);
  EXPECT_DOUBLE_EQ(out[2], 3.0); // 3 (P3 - P2)
  EXPECT_DOUBLE_EQ(out[3], -6.0);
  // A rational quarter circle's points lie on the circle.
  const double r = std::sqrt(0.5);
  const double arc[] = {1, 0, 1, r, r, r, 0, 1, 1};
  for (double t : spread(0, 1, 8)) {
    ASSERT_EQ(eval_2d_bezier(arc, 2, t, out), 0);
    EXPECT_NEAR(std::hypot(out[0], out[1]), 1.0, 1e-14);
  }
  std::vector<double> high(3 * 22, 1.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(eval_2d_bezier(high.data(), 21, 0.5, out), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "eval_2d_bezier limitation - degree 21 requested, limit 20 \n"),
            std::string::npos);
  EXPECT_EQ(eval_2d_bezier(high.data(), 20, 0.5, out), 0);
}

// A polynomial Bezier of dim 2 at t.
std::vector<double> bezier_point(const std::vector<double> &cp, double t) {
  const int n = static_cast<int>(cp.size() / 2) - 1;
  std::vector<double> h;
  for (int i = 0; i <= n; ++i) h.insert(h.end(), {cp[2 * i], cp[2 * i + 1], 1.0});
  double out[4];
  eval_2d_bezier(h.data(), n, t, out);
  return {out[0], out[1], out[2], out[3]};
}

TEST_F(BezierFit, FitRecoversTheBezierItSampled) {
  const std::vector<double> cp{0, 0, 1, 2, 2, 3, 3.5, 2.5, 4, 1, 5, 1.5, 6, 0};
  const int n = 6;
  std::vector<double> pts, params;
  for (double t : spread(0, 1, 12)) {
    const std::vector<double> b = bezier_point(cp, t);
    pts.insert(pts.end(), {b[0], b[1]});
    params.push_back(t);
  }
  const double ts[2] = {n * (cp[2] - cp[0]), n * (cp[3] - cp[1])};
  const double te[2] = {n * (cp[12] - cp[10]), n * (cp[13] - cp[11])};
  std::vector<double> got(14);
  ASSERT_EQ(fit_bezier_with_end_tangents(pts.data(), 13, params.data(), ts, te, 2, 7, got.data()),
            0);
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(got[i], cp[i], 1e-9) << i;
  // Five control points: the one inner point from all inner samples.
  std::vector<double> five(10);
  ASSERT_EQ(fit_bezier_with_end_tangents(pts.data(), 13, params.data(), ts, te, 2, 5, five.data()),
            0);
  // Four: the Hermite cubic, whatever the samples.
  std::vector<double> four(8), junk(26, 7.0);
  ASSERT_EQ(fit_bezier_with_end_tangents(junk.data(), 13, params.data(), ts, te, 2, 4, four.data()),
            0);
  EXPECT_EQ(four, (std::vector<double>{7, 7, 7 + ts[0] / 3, 7 + ts[1] / 3, 7 - te[0] / 3,
                                       7 - te[1] / 3, 7, 7}));
  EXPECT_EQ(fit_bezier_with_end_tangents(pts.data(), 13, params.data(), ts, te, 2, 3, got.data()),
            -1);
  EXPECT_EQ(fit_bezier_with_end_tangents(pts.data(), 6, params.data(), ts, te, 2, 7, got.data()),
            -1);
}

TEST_F(BezierFit, RationalQuarterCircleAtDegreeSeven) {
  const double r = std::sqrt(0.5);
  const double cp[] = {1, 0, 0, 1, 1, 0, 0, 1, 0};
  const double w[] = {1, r, 1};
  std::vector<double> out(8 * 3);
  ASSERT_EQ(approximate_rational_bezier(cp, w, 2, 3, 7, out.data()), 0);
  expect_point(&out[0], {1, 0, 0}, 0);
  expect_point(&out[21], {0, 1, 0}, 0);
  // End tangents of the arc: 2 w1/w0 (P1 - P0) = sqrt 2 (0, 1, 0) and
  // sqrt 2 (-1, 0, 0) at the end, a seventh of each into the polygon.
  expect_point(&out[3], {1, 2 * r / 7, 0}, 1e-15);
  expect_point(&out[18], {2 * r / 7, 1, 0}, 1e-15);
  std::vector<double> cp2;
  for (int i = 0; i < 8; ++i) cp2.insert(cp2.end(), {out[3 * i], out[3 * i + 1]});
  // The polynomial follows the rational parameterisation at the fifteen
  // samples; between them it stays within a few hundred-thousandths of the
  // circle.
  double worst = 0.0;
  for (double t : spread(0, 1, 200)) {
    const std::vector<double> b = bezier_point(cp2, t);
    worst = std::max(worst, std::fabs(std::hypot(b[0], b[1]) - 1.0));
  }
  EXPECT_LT(worst, 5e-5);
}

TEST_F(BezierFit, ARationalApproximationThatCannotBeFittedFails) {
  const double cp[] = {1, 0, 1, 1, 0, 1};
  const double w[] = {1, 0.7, 1};
  std::vector<double> out(16 * 2, -5.0);
  EXPECT_EQ(approximate_rational_bezier(cp, w, 2, 2, 15, out.data()), -1); // 16 > 15 samples
  EXPECT_EQ(approximate_rational_bezier(cp, w, 2, 2, 2, out.data()), -1);
  EXPECT_EQ(out, std::vector<double>(32, -5.0));
  EXPECT_EQ(approximate_rational_bezier(cp, w, 2, 2, 14, out.data()), 0);
}

} // namespace
