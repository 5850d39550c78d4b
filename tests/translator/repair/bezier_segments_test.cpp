// Bezier segments of parameter curves, their splitting, the snapping of
// split points onto the seam and mid lines, the period shift of split
// halves and the sides of grid-point curve ends.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);

// The kernel's Bezier fits solve through the repair library's elimination.
class KernelCalls : public testing::Environment {
 public:
  void SetUp() override { rk_repair_install_kernel_calls(); }
};
const testing::Environment *const kernel_calls = testing::AddGlobalTestEnvironment(new KernelCalls);

// The curve of control points (three doubles) at t, with weights when given.
void nurbs_point(const std::vector<double> &cp, const std::vector<double> &w, int p,
                 const std::vector<double> &knots, double t, double out[3]) {
  const int n = static_cast<int>(cp.size() / 3);
  std::vector<double> h(4 * n);
  for (int i = 0; i < n; ++i) {
    const double wi = w.empty() ? 1.0 : w[i];
    for (int c = 0; c < 3; ++c) h[4 * i + c] = cp[3 * i + c] * wi;
    h[4 * i + 3] = wi;
  }
  double r[4];
  ASSERT_EQ(eval_nurbs_derivs(h.data(), n, p, knots.data(), 0, nullptr, 4, 0, t, r), 0);
  for (int c = 0; c < 3; ++c) out[c] = r[c] / r[3];
}

struct segments {
  double *points = nullptr, *starts = nullptr;
  int count = 0, degree = 0;
  ~segments() {
    std::free(points);
    std::free(starts);
  }
  // Segment k at its local parameter.
  void at(int k, double s, double out[3]) const {
    double d[6];
    ASSERT_EQ(eval_bezier3_point_deriv(points + 3 * (degree + 1) * k, degree, s, d), 0);
    for (int c = 0; c < 3; ++c) out[c] = d[c];
  }
};

TEST(BezierSegments, ACubicWithThreeInnerKnotsGivesFourSegments) {
  const std::vector<double> knots{0, 0, 0, 0.2, 0.5, 0.7 + 5e-9, 1, 1, 1};
  std::vector<double> cp;
  for (int i = 0; i < 7; ++i) cp.insert(cp.end(), {double(i), std::cos(i), 0.1 * i * i});
  segments s;
  pcurve_to_bezier_segments(cp.data(), 7, 3, knots.data(), 0, nullptr, 1e-5, &s.points, &s.starts,
                            &s.count, &s.degree);
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(s.degree, 3);
  EXPECT_EQ(std::vector<double>(s.starts, s.starts + 5),
            (std::vector<double>{0, 0.2, 0.5, 0.7 + 5e-9, 1}));
  for (int k = 0; k < 4; ++k)
    for (double f : {0.0, 0.3, 0.8, 1.0}) {
      double a[3], b[3];
      s.at(k, f, a);
      nurbs_point(cp, {}, 3, knots, s.starts[k] + f * (s.starts[k + 1] - s.starts[k]), b);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-9) << k << " " << f;
    }
  // Knots closer than 1e-7 of the range are one knot.
  std::vector<double> close = knots;
  close[4] = 0.2 + 5e-8;
  segments t;
  pcurve_to_bezier_segments(cp.data(), 7, 3, close.data(), 0, nullptr, 1e-5, &t.points, &t.starts,
                            &t.count, &t.degree);
  EXPECT_EQ(t.count, 3);
  // A degree beyond the scratch is refused.
  segments u;
  std::vector<double> many(3 * 30, 1.0), k30(30 + 25 - 1, 0.0);
  for (size_t i = 25; i < k30.size(); ++i) k30[i] = 1;
  pcurve_to_bezier_segments(many.data(), 30, 25, k30.data(), 0, nullptr, 1e-5, &u.points, &u.starts,
                            &u.count, &u.degree);
  EXPECT_EQ(u.count, 0);
  EXPECT_EQ(u.points, nullptr);
}

TEST(BezierSegments, RationalArcsShareOneDegreeOfAtMostNine) {
  // A circle of radius 2 in three quarters, each a rational quadratic, the
  // last one over a longer angle so that it needs a higher degree.
  const double r = 2, c45 = std::cos(pi / 4);
  std::vector<double> cp{r, 0, 0, r, r, 0, 0, r, 0, -r, r, 0, -r, 0, 0, -r, -r, 0, 0, -r, 0};
  std::vector<double> w{1, c45, 1, c45, 1, c45, 1};
  const std::vector<double> knots{0, 0, 1, 1, 2, 2, 3, 3};
  for (double tol : {1e-3, 1e-6}) {
    segments s;
    pcurve_to_bezier_segments(cp.data(), 7, 2, knots.data(), 1, w.data(), tol, &s.points, &s.starts,
                              &s.count, &s.degree);
    ASSERT_EQ(s.count, 3);
    EXPECT_GE(s.degree, 3);
    EXPECT_LE(s.degree, 9);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i <= 20; ++i) {
        double a[3];
        s.at(k, i / 20.0, a);
        EXPECT_NEAR(std::hypot(a[0], a[1]), r, std::fmax(10 * tol, 1e-7)) << tol;
      }
    if (tol < 1e-5) {
      EXPECT_GT(s.degree, 3);
    }
  }
}

TEST(BezierSegments, RationalApproximationRaisesItsDegreeUntilTheSamplesFit) {
  const double c45 = std::cos(pi / 4);
  const double cp[9] = {1, 0, 0, 1, 1, 0, 0, 1, 0}, w[3] = {1, c45, 1};
  double out[30];
  int degree = 3;
  approximate_rational_bezier(cp, w, 2, 1e-6, 9, 3, &degree, out);
  EXPECT_GT(degree, 3);
  EXPECT_LE(degree, 9);
  std::vector<double> samples, params;
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0, b0 = (1 - t) * (1 - t), b1 = 2 * t * (1 - t) * c45, b2 = t * t;
    const double d = b0 + b1 + b2;
    samples.insert(samples.end(), {(b0 + b1) / d, (b1 + b2) / d, 0});
    params.push_back(t);
  }
  double error = -1;
  ASSERT_EQ(get_bezier_fit_error(samples.data(), 41, params.data(), 3, degree + 1, out, &error), 0);
  EXPECT_LT(error, 1e-5);
  // A tolerance no degree meets: the last fit at degree 9 is kept.
  degree = 3;
  approximate_rational_bezier(cp, w, 2, 1e-18, 9, 3, &degree, out);
  EXPECT_EQ(degree, 9);
}

TEST(BezierSegments, SplitHalvesRunTheSameCurve) {
  const double cp[9] = {0, 0, 0, 1, 2, 0, 3, 0, 0}, w[3] = {1, 0.5, 1};
  for (int rational : {0, 1}) {
    double work[5 * 3], second[3 * 3], ww[5], sw[3];
    ASSERT_EQ(split_bezier_at(cp, w, 2, 3, rational, 0.3, work, second, ww, sw), 0);
    auto curve = [&](const double *pts, const double *wt, double t, double out[3]) {
      double h[12];
      for (int i = 0; i < 3; ++i) {
        const double wi = rational ? wt[i] : 1.0;
        for (int c = 0; c < 3; ++c) h[4 * i + c] = pts[3 * i + c] * wi;
        h[4 * i + 3] = wi;
      }
      eval_rational_bezier(h, 3, 2, t, out);
    };
    for (double s : {0.0, 0.5, 1.0}) {
      double a[3], b[3], c[3], d[3];
      curve(work, ww, s, a);
      curve(cp, w, 0.3 * s, b);
      curve(second, sw, s, c);
      curve(cp, w, 0.3 + 0.7 * s, d);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a[k], b[k], 1e-12);
        EXPECT_NEAR(c[k], d[k], 1e-12);
      }
    }
  }
  double work[60], second[60], ww[30], sw[30];
  std::vector<double> big(3 * 26, 1.0), bw(26, 1.0);
  EXPECT_EQ(split_bezier_at(big.data(), bw.data(), 25, 3, 1, 0.5, work, second, ww, sw), -1);
}

// A rational uv circle about (1, 0.5) of radius 0.4: it crosses the mid line
// u = 1 of the box 0..2 x 0..1.
class SeamSnapTest : public testing::Test {
 protected:
  gco_pcurve *circle = nullptr;
  const split_box box{0, 0, 1, 0.5, 2, 1};
  void SetUp() override {
    const double centre[3] = {1, 0.5, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    ASSERT_NE(arc_to_nurbs(0, 2 * pi, 0.4, centre, x, y, &circle), nullptr);
  }
  void TearDown() override { free_pcurve(&circle); }
  // The split point record at parameter t.
  void record(double t, double out[6]) { ASSERT_EQ(eval_pcurve_derivs(circle, 1, &t, 0, out), 0); }
};

TEST_F(SeamSnapTest, APointNearAMidLineMovesOntoIt) {
  // About 0.05 of the range (2) from umid.
  double t = std::acos(0.25), p[6];
  record(t, p);
  ASSERT_NEAR(p[0], 1.1, 0.01);
  snap_split_point_to_seam(circle, &t, p, 1, &box);
  EXPECT_NEAR(p[0], 1.0, 1e-5);
  double on[6];
  record(t, on);
  EXPECT_NEAR(on[0], 1.0, 1e-5); // the parameter is the curve's there
  EXPECT_NEAR(p[1], on[1], 1e-12);
  // 0.2 of the range from every line: not moved.
  double far = 0, q[6];
  record(far, q); // u = 1.4
  const double before[2] = {q[0], q[1]};
  snap_split_point_to_seam(circle, &far, q, 1, &box);
  EXPECT_EQ(q[0], before[0]);
  EXPECT_EQ(far, 0);
  // Within 5e-6 of the range: set at once.
  double close = 0.3, r[6] = {2 - 5e-6, 0.2, 0, 1, 1, 0};
  snap_split_point_to_seam(circle, &close, r, 1, &box);
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(close, 0.3);
}

TEST(SeamValue, PolynomialPointsSnapByCoordinate) {
  const split_box box{0, 0, 1, 0.5, 2, 1};
  struct case_ {
    double x;
    int direction;
    double want;
  };
  const case_ cases[] = {
      {1e-6, 1, 0}, {1 + 1.5e-5, 1, 1}, {1 + 3e-5, 1, 1 + 3e-5}, {1 - 4e-6, 2, 1}};
  for (const case_ &c : cases) {
    double p[6] = {c.x, c.x, 0, 1, 1, 0};
    snap_uv_to_seam_value(p, c.direction, &box);
    EXPECT_EQ(p[c.direction - 1], c.want) << c.x;
  }
}

TEST(SeamCorners, TheSideAWalkArrivesAlongOrLeavesBy) {
  const double box[6] = {0, 10, 1, 15, 2, 20};
  struct case_ {
    int u, v, piece, end, side;
    double position;
  };
  const case_ cases[] = {
      {0, 1, 3, 1, 1, 10}, {0, 1, 3, 2, 2, 0}, {2, 3, 4, 1, 3, 15}, {2, 3, 3, 2, 3, 15},
      {2, 5, 4, 1, 6, 1},  {4, 3, 2, 2, 4, 2}, {4, 5, 1, 2, 6, 2},  {0, 3, 1, 2, 1, 15},
  };
  for (const case_ &c : cases) {
    int side = 0;
    double at = -1;
    ASSERT_EQ(locate_seam_corner_side(box, c.u, c.v, c.piece, c.end, &side, &at), 0);
    EXPECT_EQ(side, c.side) << c.u << c.v << c.piece << c.end;
    EXPECT_EQ(at, c.position);
  }
  int side = 0;
  double at;
  EXPECT_EQ(locate_seam_corner_side(box, 0, 3, 2, 1, &side, &at), -1); // umin, vmid in piece 2
  EXPECT_EQ(side, -1);
  EXPECT_EQ(locate_seam_corner_side(box, 1, 3, 1, 1, &side, &at), -1);
}

TEST(SplitPeriodShift, HalvesBeyondTheBoxComeBackByOnePeriod) {
  model_unit_factor = 1.0;
  gco_block block{};
  gco_fixture_design(&block, "split");
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int cyl = gco_fixture_add(&block, 31, create_cylinder(3000, 2, o, x, z), 'g');
  gco_face *f = create_face(2100, -1, cyl, 1, 3, 1);
  f->nedges[0] = 3;
  // v of the cylinder is its angle, closed over 0..2 pi.
  create_uv_line(0, 2 * pi + 0.2, 1, 2 * pi + 0.5, &f->edgecurve[0]); // wholly above
  create_uv_line(1, 1.0, 1, 2 * pi + 0.3, &f->edgecurve[1]);          // one point inside
  create_uv_line(1, -0.3, 0, -0.1, &f->edgecurve[2]);                 // below, not looked at
  const int face = gco_fixture_add(&block, 25, f, 'g');
  ASSERT_EQ(check_closed_surface_for_split(&block, face, 0), 0);
  EXPECT_NEAR(f->edgecurve[0]->points[1], 0.2, 1e-12);
  EXPECT_NEAR(f->edgecurve[0]->points[5], 0.5, 1e-12);
  EXPECT_EQ(f->edgecurve[1]->points[5], 2 * pi + 0.3);
  EXPECT_EQ(f->edgecurve[2]->points[1], -0.3);
  ASSERT_EQ(check_closed_surface_for_split(&block, face, 1), 0);
  EXPECT_NEAR(f->edgecurve[2]->points[1], 2 * pi - 0.3, 1e-12);
  // Not a face: reported.
  const std::string text = progress_text(
      [&] { EXPECT_EQ(check_closed_surface_for_split(&block, cyl, 0), -1); }, {&error_switch});
  EXPECT_NE(text.find("Error in check for closed surface for edge split"), std::string::npos);
  free_gco_block(&block);
}

} // namespace
