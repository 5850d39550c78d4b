// Polyline thinning by chord, angle and length, control-polygon lengths and
// the chord-height sample parameters of curves.
#include <random>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

struct ThinCase {
  const char *name;
  std::vector<std::array<double, 3>> points;
  std::vector<int> flagsIn;
  double chord, angle, length;
  std::vector<int> expected;
};

const double kNoChordLimit = 3.4028234663852886e38;

} // namespace

TEST(KnrbPolylineThin, Table) {
  const double pi = 3.141592653589793;
  const ThinCase cases[] = {
      {"collinear middle goes", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 0}, 0, -1, -1, {0, 1, 0}},
      {"locked middle stays", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, -1, 0}, 0, -1, -1, {0, -1, 0}},
      {"stale flags reset", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {7, 1, 3}, 0, -1, -1, {0, 1, 0}},
      {"right turn kept by the angle",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
       {0, 0, 0},
       kNoChordLimit,
       pi / 4,
       -1,
       {0, 0, 0}},
      // The chord point at fraction 0.5 is (0.5, 0.5, 0): error 0.707 < 1.
      {"right turn dropped by the chord",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
       {0, 0, 0},
       1,
       0,
       -1,
       {0, 1, 0}},
      {"right turn kept by a tighter chord",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
       {0, 0, 0},
       0.7,
       -1,
       -1,
       {0, 0, 0}},
      {"length keeps the second",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
       {0, 0, 0, 0},
       1,
       -1,
       2.5,
       {0, 1, 0, 0}},
      {"no length limit drops both",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
       {0, 0, 0, 0},
       1,
       -1,
       0,
       {0, 1, 1, 0}},
      {"two points stay", {{0, 0, 0}, {5, 0, 0}}, {0, 0}, 1, -1, -1, {0, 0}},
      {"coincident points", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 0}, 0, -1, -1, {0, 1, 0}},
  };
  for (const ThinCase &c : cases) {
    std::vector<int> flags = c.flagsIn;
    knrbPolylineThin((int)c.points.size(), reinterpret_cast<const double(*)[3]>(c.points.data()),
                     flags.data(), c.chord, c.angle, c.length, 1);
    EXPECT_EQ(flags, c.expected) << c.name;
  }
}

TEST(KnrbPolylineThin, StrideReadsEveryThirdPoint) {
  // The points at 0, 3 and 6 are collinear; the others would keep the middle.
  double points[7][3] = {{0, 0, 0}, {0, 9, 0}, {0, -9, 0}, {1, 0, 0},
                         {5, 5, 5}, {0, 0, 7}, {2, 0, 0}};
  int flags[3] = {0, 0, 0};
  knrbPolylineThin(3, points, flags, 0.0, -1, -1, 3);
  EXPECT_EQ(flags[1], 1);
  // A stride of 0 or less counts as 1: the middle point (0, 9, 0) stays.
  int plain[3] = {0, 0, 0};
  knrbPolylineThin(3, points, plain, 0.0, -1, -1, 0);
  EXPECT_EQ(plain[1], 0);
}

TEST(KnrbPolylineThin, DroppedPointsStayWithinTheChordOfTheKeptOnes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (double chord : {0.01, 0.05, 0.2, 1.0}) {
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < 300; i++) {
      double t = i * 0.05;
      pts.push_back({t, std::sin(t) + noise(random), 0.3 * std::cos(2 * t)});
    }
    std::vector<int> flags(pts.size(), 0);
    flags[150] = -1;
    knrbPolylineThin((int)pts.size(), reinterpret_cast<const double(*)[3]>(pts.data()),
                     flags.data(), chord, -1, -1, 1);
    EXPECT_EQ(flags.front(), 0);
    EXPECT_EQ(flags.back(), 0);
    EXPECT_EQ(flags[150], -1);
    int kept = 0, previous = 0;
    for (size_t i = 1; i < pts.size(); i++) {
      if (flags[i] == 1) continue;
      kept++;
      for (size_t k = previous + 1; k < i; k++)
        EXPECT_LE(segmentDistance(pts[k].data(), pts[previous].data(), pts[i].data()),
                  chord * (1 + 1e-12))
            << "chord " << chord << " point " << k;
      previous = (int)i;
    }
    EXPECT_LT(kept, 300);
    EXPECT_GT(kept, 2);
  }
}

TEST(KnrbControlPolygonLengths, CumulativeCartesianLengths) {
  // The second point has weight 2: Cartesian (3, 4, 0).
  const double points[3][4] = {{0, 0, 0, 1}, {6, 8, 0, 2}, {3, 4, 2, 1}};
  double lengths[3] = {0, 0, 0};
  knrbControlPolygonLengths(3, points, lengths);
  EXPECT_EQ(lengths[0], 0.0);
  EXPECT_DOUBLE_EQ(lengths[1], 5.0);
  EXPECT_DOUBLE_EQ(lengths[2], 7.0);
}

TEST(KnrbCurveSampleParameters, BezierAtZeroChordKeepsItsSamples) {
  // A curved cubic Bezier: 4 samples, none with a zero removal error.
  CurvePtr c(makeCurve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}}));
  int n = 0;
  double *params = nullptr;
  knrbCurveSampleParameters(c.get(), 0.0, &n, &params);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(params[0], 0.0);
  EXPECT_EQ(params[3], 1.0);
  // Spaced like the legs of the control polygon: sqrt(5), 1, sqrt(5).
  double total = 2 * std::sqrt(5.0) + 1;
  EXPECT_NEAR(params[1], std::sqrt(5.0) / total, 1e-15);
  EXPECT_NEAR(params[2], (std::sqrt(5.0) + 1) / total, 1e-15);
  free(params);
  // A straight Bezier drops both interior samples (their errors are rounding).
  CurvePtr line(
      makeCurve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  knrbCurveSampleParameters(line.get(), 1e-12, &n, &params);
  EXPECT_EQ(n, 2);
  free(params);
}

TEST(KnrbCurveSampleParameters, BreakpointsStayAndTheChordHolds) {
  // A rational cubic with a breakpoint (a triple knot) at 0.5.
  std::vector<Cart> points = rationalPolygon();
  points.push_back({8, 1, 1, 1});
  CurvePtr c(makeCurve(4, {0, 0, 0, 0, 0.2, 0.5, 0.5, 0.5, 0.8, 1, 1, 1, 1}, points));
  for (double chord : {1e-4, 0.01, 0.3, 1e9}) {
    int n = 0;
    double *params = nullptr;
    knrbCurveSampleParameters(c.get(), chord, &n, &params);
    std::vector<double> kept(params, params + n);
    free(params);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    for (double b : {0.0, 0.5, 1.0})
      EXPECT_NE(std::find(kept.begin(), kept.end(), b), kept.end()) << chord << " " << b;
    if (chord > 1) {
      EXPECT_EQ(n, 3);
      continue;
    }
    // Every dropped sample lies near the chord between the kept ones around it.
    std::vector<double> lengths(9, 0.0), all(3 * 9);
    knrbControlPolygonLengths(9, c->polygon->points, lengths.data());
    int count = 0;
    knrbKnotsSampleParameters(4, 13, c->knots->knots, lengths.data(), &count, all.data());
    for (int i = 0; i < count; i++) {
      auto next = std::lower_bound(kept.begin(), kept.end(), all[i]);
      if (*next == all[i]) continue;
      double a[3], b[3], p[3];
      knrbCurveGetPoint(c.get(), *(next - 1), a);
      knrbCurveGetPoint(c.get(), *next, b);
      knrbCurveGetPoint(c.get(), all[i], p);
      EXPECT_LE(segmentDistance(p, a, b), chord) << chord << " at " << all[i];
    }
  }
}

TEST(KnrbCurveSampleParameters, CoincidentControlPointsAndOrderTwo) {
  // A span whose governing points coincide gets evenly spread samples.
  CurvePtr c(makeCurve(3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}}));
  int n = 0;
  double *params = nullptr;
  knrbCurveSampleParameters(c.get(), 0.0, &n, &params);
  for (int i = 0; i < n; i++) EXPECT_TRUE(std::isfinite(params[i]));
  free(params);
  // Order 2: the distinct knots, thinned where the polyline is straight.
  CurvePtr poly(makeCurve(2, {0, 0, 1, 2, 3, 3}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}));
  knrbCurveSampleParameters(poly.get(), 0.0, &n, &params);
  std::vector<double> kept(params, params + n);
  free(params);
  EXPECT_EQ(kept, (std::vector<double>{0, 1, 2, 3})); // every knot of order 2 is a breakpoint
  // Order 1: one parameter per span as well (the array is sized for it).
  CurvePtr steps(makeCurve(1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  knrbCurveSampleParameters(steps.get(), 0.0, &n, &params);
  EXPECT_EQ(n, 4);
  free(params);
  knrbCurveSampleParameters(nullptr, 0.0, &n, &params);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(params, nullptr);
}
