// Segment distribution: how many segments a curve gets for the chordal
// tolerance, where a pcurve's segment ends lie, the rescaling and inversion
// of a distribution, the merge of distributions onto a surface grid, and
// curves that cannot carry one.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "rk_facetter.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double origin[3] = {0, 0, 0};

class Segments : public testing::Test {
 protected:
  void SetUp() override {
    reset_message_switches();
    model_unit_factor = 1.0;
    facet_tolerance = 0.01;
  }
  void TearDown() override { facet_tolerance = 0; }
};

gco_conic *arc(double r, double start, double end) {
  return create_conic(200, origin, r, start, end, kIdentity);
}

gco_pcurve *nurbs(int degree, const std::vector<std::vector<double>> &points,
                  const std::vector<double> &knots, int trim = 0,
                  const std::vector<double> &extents = {0, 0}) {
  std::vector<double> flat;
  bool rational = false;
  for (const auto &p : points) {
    flat.insert(flat.end(), p.begin(), p.begin() + 3);
    flat.push_back(p.size() > 3 ? p[3] : 1.0);
    rational = rational || p.size() > 3;
  }
  return create_pcurve(702, degree, static_cast<int>(points.size()), flat.data(), knots.data(),
                       origin, trim, extents.data(), 0, rational, 0, 0, 0);
}

// A full circle of radius r about the origin in z = 0 as four rational
// quadratic spans.
gco_pcurve *nurbs_circle(double r) {
  const double w = std::sqrt(0.5);
  return nurbs(2,
               {{r, 0, 0},
                {r, r, 0, w},
                {0, r, 0},
                {-r, r, 0, w},
                {-r, 0, 0},
                {-r, -r, 0, w},
                {0, -r, 0},
                {r, -r, 0, w},
                {r, 0, 0}},
               {0, 0, 1, 1, 2, 2, 3, 3, 4, 4});
}

// The largest distance of the curve from the chords of its division into n
// segments, sampled between the segment ends.
double chord_deviation(gco_pcurve *pc, int n) {
  std::vector<double> points(3 * (n + 1)), t(n + 1);
  EXPECT_EQ(pcurve_segment_points(pc, n, points.data(), t.data()), 0);
  double t0, t1, worst = 0;
  get_pcurve_extents(pc, &t0, &t1);
  for (int i = 0; i < n; ++i)
    for (int k = 1; k < 16; ++k) {
      const double s = t0 + (t[i] + (t[i + 1] - t[i]) * k / 16.0) * (t1 - t0);
      double p[3], foot[3], u, d;
      eval_pcurve_points(pc, 1, &s, 0, p);
      project_point_to_segment(&points[3 * i], &points[3 * i + 3], p, 3, foot, &u, &d);
      worst = std::max(worst, d);
    }
  return worst;
}

// ---- conics and strings ----------------------------------------------------------------

TEST_F(Segments, AFullCircleWithinTheToleranceGetsThirteenSegments) {
  // The step constant is 3.14159 / 6, a little short of pi / 6.
  for (double tol : {1.0, 2.0, 50.0}) {
    gco_conic *c = arc(1, 0, 2 * pi);
    EXPECT_EQ(curve_segment_count(c, GCO_CONIC, tol), 13) << tol;
    free_conic(&c);
  }
}

TEST_F(Segments, SmallArcsGetTwoSegmentsAndLargerOnesAtLeastThree) {
  struct arc_case {
    double sweep;
    int count;
  } cases[] = {{0.01, 2}, {0.26179916666666664, 2}, {0.2618, 3}, {1.0, 3}};
  for (const arc_case &k : cases) {
    gco_conic *c = arc(1, 0.5, 0.5 + k.sweep);
    EXPECT_EQ(curve_segment_count(c, GCO_CONIC, 10.0), k.count) << k.sweep;
    free_conic(&c);
  }
}

TEST_F(Segments, AnArcDividedForTheToleranceStaysWithinIt) {
  // Radius, tolerance, sweep: the sagitta of each segment is within the
  // tolerance, and one segment fewer would not be (above the minimum of 3).
  const double cases[][3] = {{10, 0.01, 2 * pi}, {10, 0.1, 1.5}, {250, 0.05, 0.8}, {3, 0.001, 4}};
  for (const auto &k : cases) {
    gco_conic *c = arc(k[0], 0, k[2]);
    const int n = curve_segment_count(c, GCO_CONIC, k[1]);
    auto sagitta = [&](int m) { return k[0] * (1 - std::cos(k[2] / m / 2)); };
    EXPECT_LE(sagitta(n), k[1] * (1 + 1e-9)) << k[0] << " " << k[1];
    if (n > 3) {
      EXPECT_GT(sagitta(n - 1), k[1]) << k[0] << " " << k[1];
    }
    std::vector<double> points(3 * (n + 1)), t(n + 1);
    ASSERT_EQ(curve_segment_points(c, GCO_CONIC, n, points.data(), t.data()), 0);
    EXPECT_EQ(t.front(), 0);
    EXPECT_EQ(t.back(), 1);
    for (int i = 0; i <= n; ++i)
      EXPECT_NEAR(std::hypot(points[3 * i], points[3 * i + 1]), k[0], 1e-9);
    free_conic(&c);
  }
}

TEST_F(Segments, AnEllipseCountsWithTheRadiusItsRangeReaches) {
  // Across 0 the major radius counts; on a range holding neither 0 nor the
  // angle near pi, the radius at its end nearer the major axis.
  gco_conic *across = create_conic(204, origin, 0.0, 10.0, 2.0, -0.5, 0.5, kIdentity);
  gco_conic *side = create_conic(204, origin, 0.0, 10.0, 2.0, 1.0, 2.0, kIdentity);
  gco_conic *big = arc(10, -0.5, 0.5);
  const double r = std::hypot(10 * std::cos(1.0), 2 * std::sin(1.0));
  gco_conic *small = arc(r, 1.0, 2.0);
  EXPECT_EQ(curve_segment_count(across, GCO_CONIC, 0.001),
            curve_segment_count(big, GCO_CONIC, 0.001));
  EXPECT_EQ(curve_segment_count(side, GCO_CONIC, 0.001),
            curve_segment_count(small, GCO_CONIC, 0.001));
  for (gco_conic *c : {across, side, big, small}) free_conic(&c);
}

TEST_F(Segments, AParabolaDividedForTheToleranceStaysWithinIt) {
  for (double tol : {0.1, 0.01}) {
    gco_conic *p = create_conic(208, origin, 0.0, 4.0, -6.0, 6.0, kIdentity);
    const int n = curve_segment_count(p, GCO_CONIC, tol);
    ASSERT_GE(n, 2);
    std::vector<double> points(3 * (n + 1)), t(n + 1);
    ASSERT_EQ(curve_segment_points(p, GCO_CONIC, n, points.data(), t.data()), 0);
    double worst = 0;
    for (int i = 0; i < n; ++i)
      for (int k = 1; k < 10; ++k) {
        const double s = t[i] + (t[i + 1] - t[i]) * k / 10.0;
        double x[3], foot[3], u, d;
        eval_parabola_points(p, 1, &s, 1, x);
        project_point_to_segment(&points[3 * i], &points[3 * i + 3], x, 3, foot, &u, &d);
        worst = std::max(worst, d);
      }
    EXPECT_LE(worst, tol * 1.0001) << tol;
    free_conic(&p);
  }
}

TEST_F(Segments, AStringIsOneSegmentOnTheLineThroughItsFirstTwoPoints) {
  gco_string *s = create_string(300, 3, 1.0, 1.0, 0.0, 3.0, 2.0, 0.0, 9.0, -4.0, 7.0, 304);
  EXPECT_EQ(curve_segment_count(s, GCO_STRING, 1e-6), 1);
  double points[15], t[5];
  ASSERT_EQ(curve_segment_points(s, GCO_STRING, 4, points, t), 0);
  for (int i = 0; i <= 4; ++i) {
    EXPECT_NEAR(points[3 * i], 1 + 2 * t[i], 1e-12);
    EXPECT_NEAR(points[3 * i + 1], 1 + t[i], 1e-12);
    EXPECT_EQ(points[3 * i + 2], 0);
  }
  double start, end;
  curve_param_range(s, GCO_STRING, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 1);
  free_string(&s);
}

// ---- pcurve distributions --------------------------------------------------------------

struct distribution {
  std::vector<double> c, p;
  std::vector<int> f;
  int L = 0;
  int made = -1;
  explicit distribution(gco_pcurve *pc) : c(400), p(400), f(400) {
    made = pcurve_segment_distribution(pc, c.data(), p.data(), f.data(), &L);
  }
};

TEST_F(Segments, ADegreeOnePolylineIsWholeAtEveryKnot) {
  // A zigzag: every knot is a break; a straight stretch of it gets exactly
  // one segment per knot interval.
  gco_pcurve *zig =
      nurbs(1, {{0, 0, 0}, {3, 1, 0}, {6, 0, 0}, {9, 1, 0}, {12, 0, 0}}, {0, 1, 2, 3, 4});
  gco_pcurve *line = nurbs(1, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0, 1, 2, 3});
  for (gco_pcurve *pc : {zig, line}) {
    distribution d(pc);
    ASSERT_EQ(d.made, 0);
    const int intervals = pc->npoints - 1;
    ASSERT_EQ(d.L, 4 * intervals);
    for (int k = 0; k <= intervals; ++k) {
      EXPECT_EQ(d.f[4 * k], 0) << k;
      EXPECT_EQ(d.c[4 * k], std::round(d.c[4 * k])) << k;
      if (k > 0) {
        EXPECT_GE(d.c[4 * k] - d.c[4 * k - 4], 1) << k;
      }
    }
  }
  EXPECT_EQ(pcurve_segment_count(line), 3);
  free_pcurve(&zig);
  free_pcurve(&line);
}

TEST_F(Segments, AStraightCurveOfOneIntervalIsOneSegment) {
  gco_pcurve *pc = nurbs(3, {{0, 0, 0}, {1, 2, 0}, {2, 4, 0}, {5, 10, 0}}, {0, 0, 0, 7, 7, 7});
  EXPECT_EQ(pcurve_segment_count(pc), 1);
  EXPECT_EQ(curve_segment_count(pc, GCO_PCURVE, 99), 1);
  free_pcurve(&pc);
}

TEST_F(Segments, ATrimmedCurveIsSampledOnlyInsideItsTrim) {
  // Knot intervals 0-1, 1-2, 2-3, 3-4; the trim 1.5 to 2.5 touches two.
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {1, 3, 0}, {2, -3, 0}, {3, 3, 0}, {4, -3, 0}, {5, 0, 0}},
                         {0, 0, 1, 2, 3, 4, 4}, 1, {1.5, 2.5});
  distribution d(pc);
  ASSERT_EQ(d.made, 0);
  EXPECT_EQ(d.L, 8);
  EXPECT_DOUBLE_EQ(d.p[0], 1.5);
  EXPECT_DOUBLE_EQ(d.p[d.L], 2.5);
  EXPECT_DOUBLE_EQ(d.p[4], 2.0);
  double start, end;
  curve_param_range(pc, GCO_PCURVE, &start, &end);
  EXPECT_EQ(start, 1.5);
  EXPECT_EQ(end, 2.5);
  free_pcurve(&pc);
}

TEST_F(Segments, APcurveDividedForTheToleranceStaysNearIt) {
  // A circle of radius 20 as NURBS: the chords stay within the tolerance
  // and the count is not far above what the circle needs. An arch of two
  // cubic spans: five samples a knot interval estimate the density, so a
  // chord may leave the curve by somewhat more, never by twice the
  // tolerance.
  gco_pcurve *circle = nurbs_circle(20);
  gco_pcurve *arch =
      nurbs(3, {{0, 0, 0}, {3, 6, 0}, {5, 7, 0}, {7, 6, 0}, {10, 0, 0}}, {0, 0, 0, 1, 2, 2, 2});
  struct curve_case {
    gco_pcurve *pc;
    double tol, bound;
  } cases[] = {{circle, 0.01, 1.1}, {circle, 0.5, 1.1}, {arch, 0.1, 2}, {arch, 0.001, 2}};
  for (const curve_case &k : cases) {
    facet_tolerance = k.tol;
    const int n = pcurve_segment_count(k.pc);
    ASSERT_GT(n, 0);
    EXPECT_LE(chord_deviation(k.pc, n), k.bound * k.tol) << k.tol;
    if (k.pc == circle) {
      const double ideal = pi / std::acos(1 - k.tol / 20);
      EXPECT_GE(n, std::floor(ideal)) << k.tol;
      EXPECT_LE(n, 1.35 * ideal + 4) << k.tol;
    }
  }
  free_pcurve(&circle);
  free_pcurve(&arch);
}

TEST_F(Segments, TheTangentTurnsLittleAlongASegment) {
  // At a tolerance far above the curve's size the curvature allows one
  // step; the turning of the tangent still divides a circle finely.
  facet_tolerance = 1000;
  gco_pcurve *pc = nurbs_circle(1);
  const int n = pcurve_segment_count(pc);
  ASSERT_GE(n, 2 * pi / 0.6);
  std::vector<double> points(3 * (n + 1)), t(n + 1);
  ASSERT_EQ(pcurve_segment_points(pc, n, points.data(), t.data()), 0);
  for (int i = 1; i < n; ++i) {
    double a[3], b[3];
    vec_subtract(&points[3 * i], &points[3 * i - 3], a);
    vec_subtract(&points[3 * i + 3], &points[3 * i], b);
    EXPECT_LT(vec_angle(a, b), 0.6) << i;
  }
  free_pcurve(&pc);
}

TEST_F(Segments, GradingKeepsTheDensityFromFallingAbruptly) {
  // A tight bend at one end of a long flat stretch: behind the dense part
  // each increment is at least 0.75 of the density before it, or 1.5.
  gco_pcurve *pc =
      nurbs(3, {{0, 0, 0}, {0.2, 1, 0}, {0.4, 0, 0}, {20, 0, 0}, {40, 0.5, 0}, {60, 0, 0}},
            {0, 0, 0, 1, 2, 3, 3, 3});
  facet_tolerance = 0.2;
  distribution d(pc);
  ASSERT_EQ(d.made, 0);
  int graded = 0;
  for (int j = 2; j <= d.L; ++j) {
    if (d.f[j - 1] != 1) continue;
    const double u = d.c[j] - d.c[j - 1], o = d.c[j - 1] - d.c[j - 2];
    const double w = d.p[j] - d.p[j - 1], t = d.p[j - 1] - d.p[j - 2];
    if (u >= 1.5 - 1e-9) continue;
    EXPECT_GE(u / w, 0.75 * (o / t) * (1 - 1e-9)) << j;
    if (u / w < 0.76 * (o / t)) ++graded;
  }
  EXPECT_GT(graded, 2); // the falling density was held at the limit
  free_pcurve(&pc);
}

TEST_F(Segments, RescalingEndsAtTheTargetAndKeepsBreaksWhole) {
  gco_pcurve *pc = nurbs(1, {{0, 0, 0}, {3, 1, 0}, {6, 0, 0}, {9, 1, 0}}, {0, 1, 2, 3});
  distribution d(pc);
  ASSERT_EQ(d.made, 0);
  const double total = d.c[d.L];
  for (int target : {static_cast<int>(total) + 7, static_cast<int>(total) + 1}) {
    std::vector<double> c = d.c;
    std::vector<int> f = d.f;
    rescale_segment_distribution(d.L / 4, target, c.data(), d.p.data(), 2, f.data(), 2);
    EXPECT_DOUBLE_EQ(c[d.L], target);
    for (int k = 1; k < d.L / 4; ++k)
      EXPECT_EQ(c[4 * k], std::round(c[4 * k])) << target << " " << k;
    for (int j = 1; j <= d.L; ++j) EXPECT_GT(c[j], c[j - 1]);
  }
  free_pcurve(&pc);
}

TEST_F(Segments, ParametersAtWholeCountsInvertTheDistribution) {
  const double c[] = {0, 2, 3, 7}, p[] = {0, 1, 4, 5};
  double v[8];
  distribution_to_params(3, c, p, 7, v);
  const double want[] = {0, 0.5, 1, 4, 4.25, 4.5, 4.75, 5};
  for (int i = 0; i <= 7; ++i) EXPECT_DOUBLE_EQ(v[i], want[i]) << i;
}

TEST_F(Segments, MergingKeepsThePointwiseMaximumAlongTheGrid) {
  double s[21], m[21];
  for (int i = 0; i <= 20; ++i) s[i] = 0.05 * i, m[i] = 0;
  // Dense at the start of its range; the same curve merged against the grid
  // is dense at the grid's end.
  const double p[] = {10, 11, 20}, c[] = {0, 9, 10};
  merge_segment_distribution(s, m, 20, p, c, 2, 1);
  EXPECT_DOUBLE_EQ(m[2], 9); // s = 0.1 is parameter 11
  EXPECT_DOUBLE_EQ(m[20], 10);
  double m2[21] = {0};
  merge_segment_distribution(s, m2, 20, p, c, 2, 2);
  EXPECT_NEAR(m2[18], 10 - 9, 1e-12); // s = 0.9 is parameter 11 from the far end
  EXPECT_DOUBLE_EQ(m2[20], 10);
  merge_segment_distribution(s, m2, 20, p, c, 2, 1);
  for (int i = 0; i <= 20; ++i) EXPECT_GE(m2[i], m[i] - 1e-12) << i;
}

TEST_F(Segments, GeneratorsGiveTheirDistribution) {
  gco_conic *c = arc(5, 0, pi);
  double *counts = nullptr, *params = nullptr;
  int last = -1;
  ASSERT_EQ(generator_segment_distribution(c, GCO_CONIC, &counts, &params, &last), 0);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(params[0], 0);
  EXPECT_EQ(params[1], 1);
  EXPECT_EQ(counts[1], curve_segment_count(c, GCO_CONIC, facet_tolerance));
  free(counts);
  free(params);
  gco_point *pt = create_point(100, 1.0, 2.0, 3.0);
  ASSERT_EQ(generator_segment_distribution(pt, 1, &counts, &params, &last), 0);
  EXPECT_EQ(counts, nullptr);
  EXPECT_EQ(last, 0);
  free_point(&pt);
  free_conic(&c);
}

// ---- curves that cannot carry a distribution ---------------------------------------------

TEST_F(Segments, CurvesWithoutAUsableDefinitionGetNoSegments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<gco_pcurve *> bad = {
      nurbs(2, {{0, 0, 0}, {1, 1, 0}}, {0, 1, 1}),                 // no more points than degree
      nurbs(2, {{0, 0, 0}, {1, nan, 0}, {2, 0, 0}}, {0, 0, 1, 1}), // a point not a number
      nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1}, 1, {nan, 1}), // a trim not a number
      nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {1, 1, 0, 0}), // knots running backwards
      nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1}, 1, {5, 6}), // trim beyond the knots
  };
  bad.push_back(nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1}));
  bad.back()->degree = 0;
  bad.push_back(nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1}));
  free(bad.back()->knots);
  bad.back()->knots = nullptr;
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(pcurve_segment_count(bad[i]), -1) << i;
    EXPECT_EQ(curve_segment_count(bad[i], GCO_PCURVE, 0.1), 0) << i;
    double points[9], t[3];
    EXPECT_EQ(curve_segment_points(bad[i], GCO_PCURVE, 2, points, t), -1) << i;
  }
  for (gco_pcurve *pc : bad) free_pcurve(&pc);
  // Without a tolerance nothing can be divided; nor a sweep beyond reason.
  gco_pcurve *good = nurbs_circle(1);
  facet_tolerance = 0;
  EXPECT_EQ(pcurve_segment_count(good), -1);
  free_pcurve(&good);
  gco_conic *huge = arc(1, 0, 1e300),
            *flat = create_conic(208, origin, 0.0, 0.0, -1.0, 1.0, kIdentity);
  EXPECT_EQ(curve_segment_count(huge, GCO_CONIC, 0.1), 0);
  EXPECT_EQ(curve_segment_count(flat, GCO_CONIC, 0.1), 0);
  gco_conic *none = arc(1, 0, 1);
  EXPECT_EQ(curve_segment_count(none, GCO_CONIC, 0), 0);
  none->type = 'x';
  EXPECT_EQ(curve_segment_count(none, GCO_CONIC, 0.1), 0);
  double points[9], t[3];
  EXPECT_EQ(curve_segment_points(none, GCO_CONIC, 2, points, t), 1);
  for (gco_conic *c : {huge, flat, none}) free_conic(&c);
}

} // namespace
