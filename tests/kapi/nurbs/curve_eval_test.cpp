// Curve evaluation: points, derivatives, tangent and curvature, analyses,
// shape tests, sample cache and closest point.
#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

const double kOrigin[3] = {0, 0, 0}, kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0};
constexpr double PI = 3.141592653589793;

// Point by the definition: sum of basis values times points, weight divided out.
void pointByDefinition(const knrbCurve *c, double t, double out[3]) {
  int s = knrbKnotsFindSpan(c->knots, t), p = c->knots->order - 1;
  double N[KNRB_MAX_ORDER], h[4] = {0, 0, 0, 0};
  knrbKnotsBasis(c->knots, t, s, N);
  for (int j = 0; j <= p; j++)
    for (int k = 0; k < 4; k++) h[k] += N[j] * c->polygon->points[s - p + j][k];
  for (int k = 0; k < 3; k++) out[k] = h[k] / h[3];
}

} // namespace

// Parameters beyond either end return the end point itself, bit for bit, and are neither
// extrapolated nor reported as errors.
TEST(KnrbGetPoint, ClampsOutsideTheKnots) {
  CurvePtr c(sampleRationalCubic());
  double p[3], start[3], end[3];
  knrbCurveGetPoint(c.get(), 0.0, start);
  knrbCurveGetPoint(c.get(), 1.0, end);
  EXPECT_NEAR(start[0], 0.0, 1e-15);
  EXPECT_NEAR(end[0], 7.0, 1e-15);
  knrbCurveGetPoint(c.get(), -3.0, p);
  EXPECT_EQ(dist(p, start), 0.0);
  knrbCurveGetPoint(c.get(), 9.0, p);
  EXPECT_EQ(dist(p, end), 0.0);
  // The step 0.0625 is a power of two, so the sum stays exact and the loop really reaches t = 1,
  // where finding the span is a special case.
  for (double t = 0; t <= 1.0; t += 0.0625) {
    double q[3];
    knrbCurveGetPoint(c.get(), t, p);
    pointByDefinition(c.get(), t, q);
    EXPECT_LT(dist(p, q), 1e-13);
  }
}

// Radius 2 must give curvature 1/2 at each sample. This also tests the quotient rule, since the
// weights of the arc vary along it.
TEST(KnrbGetPoint, QuarterCircleStaysOnTheCircle) {
  CurvePtr arc(knrbCurveCreateBaseCircularArc(2.0, 0.0, PI / 2));
  for (double t = 0; t <= 1.0; t += 0.01) {
    double p[3], k;
    knrbCurveGetPoint(arc.get(), t, p);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 2.0, 1e-14);
    knrbCurveGetCurvature(arc.get(), t, &k);
    EXPECT_NEAR(k, 0.5, 1e-12);
  }
}

// Row 0 of the result is the point and row k the k-th derivative. Each row is compared with the
// central difference of the row before it, so an error in one order shows up where it first
// occurs.
TEST(KnrbDerivatives, MatchFiniteDifferencesRationalAndNot) {
  CurvePtr curves[2] = {CurvePtr(sampleCubic()), CurvePtr(sampleRationalCubic())};
  for (const CurvePtr &c : curves) {
    double lo = c->knots->knots[0], hi = c->knots->knots[c->knots->count - 1];
    for (int i = 1; i < 40; i++) {
      // The offset 0.37 keeps the samples away from evenly placed knots. A knot between t - h and
      // t + h would spoil the comparison, because the third derivative of a cubic may jump there.
      double t = lo + (hi - lo) * (i + 0.37) / 41.0, h = 1e-5 * (hi - lo);
      double d[4][3], a[4][3], b[4][3];
      knrbCurveEvaluateDerivatives(c.get(), t, 3, d);
      knrbCurveEvaluateDerivatives(c.get(), t - h, 3, a);
      knrbCurveEvaluateDerivatives(c.get(), t + h, 3, b);
      double p[3];
      knrbCurveGetPoint(c.get(), t, p);
      EXPECT_LT(dist(p, d[0]), 1e-13);
      for (int k = 1; k <= 3; k++)
        for (int x = 0; x < 3; x++) {
          double fd = (b[k - 1][x] - a[k - 1][x]) / (2 * h);
          // The tolerance grows with the size of the derivative, and the added 1 keeps it usable
          // where the derivative is near zero.
          EXPECT_NEAR(d[k][x], fd, 1e-5 * (1 + std::fabs(fd))) << "t " << t << " k " << k;
        }
    }
  }
}

TEST(KnrbDerivatives, AboveTheDegreeAreZero) {
  CurvePtr c(sampleCubic());
  // Five derivatives need six rows, because row 0 is the point.
  double d[6][3];
  knrbCurveEvaluateDerivatives(c.get(), 1.5, 5, d);
  for (int k = 4; k <= 5; k++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(d[k][x], 0.0);
  double p0[3] = {0, 0, 0}, p1[3] = {3, 4, 0};
  CurvePtr line(knrbCurveCreateLine(p0, p1));
  double l[3][3], k;
  knrbCurveEvaluateDerivatives(line.get(), 0.3, 2, l);
  EXPECT_EQ(l[2][0], 0.0);
  // The line runs over 0 to 1, so its first derivative is the plain difference of its ends, 3 in
  // x.
  EXPECT_DOUBLE_EQ(l[1][0], 3.0);
  knrbCurveGetCurvature(line.get(), 0.3, &k);
  EXPECT_EQ(k, 0.0);
  EXPECT_EQ(knrbCurveIsLinear(line.get(), 0.0), 1);
  // A rational curve asked for more rows than the basis tables hold.
  CurvePtr arc(knrbCurveCreateBaseCircularArc(1.0, 0.0, 1.0));
  // Derivative 60 needs 61 rows of three. Unlike those of a polynomial, derivatives of a rational
  // curve do not vanish above the degree, so the rows cannot simply be zeroed; the check covers
  // row 0.
  std::vector<double> rows(3 * 61);
  knrbCurveEvaluateDerivatives(arc.get(), 0.4, 60, reinterpret_cast<double(*)[3]>(rows.data()));
  double p[3];
  knrbCurveGetPoint(arc.get(), 0.4, p);
  EXPECT_LT(dist(p, rows.data()), 1e-15);
}

// The first two control points of the cusp coincide, so the derivative at t = 0 is zero and there
// is no direction to normalise. The output keeps its old contents, and a caller has to preset it
// to notice this.
TEST(KnrbTangent, UnitAndUntouchedWhereTheDerivativeVanishes) {
  CurvePtr arc(knrbCurveCreateBaseCircularArc(3.0, 0.0, PI / 2));
  double t[3];
  knrbCurveGetTangent(arc.get(), 0.0, t);
  EXPECT_NEAR(t[0], 0.0, 1e-15);
  EXPECT_NEAR(t[1], 1.0, 1e-15);
  CurvePtr cusp(makeCurve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}));
  double keep[3] = {7, 8, 9};
  knrbCurveGetTangent(cusp.get(), 0.0, keep);
  EXPECT_EQ(keep[0], 7.0);
  EXPECT_EQ(keep[2], 9.0);
}

TEST(KnrbAnalyses, TangentSpreadAndMaxCurvature) {
  // Directions along this arc run from pi/4 to 3pi/4, a quarter turn centred on +y. The mean must
  // point that way, but its length is not required to be 1.
  CurvePtr arc(knrbCurveCreateBaseCircularArc(2.0, -PI / 4, PI / 4));
  double range[2] = {0, 1}, spread, mean[3], k;
  ASSERT_EQ(knrbCurveTangentSpread(arc.get(), range, 4, &spread, mean), 0);
  EXPECT_NEAR(spread, PI / 2, 1e-12); // azimuth from pi/4 to 3pi/4, no elevation
  EXPECT_EQ(mean[2], 0.0);
  EXPECT_NEAR(mean[0], 0.0, 1e-12);
  EXPECT_GT(mean[1], 0.8);
  ASSERT_EQ(knrbCurveMaxCurvature(arc.get(), range, 2, &k), 0);
  EXPECT_NEAR(k, 0.5, 1e-12);
  // A range that lies wholly beyond the knots 0 to 1 returns -1, unlike single parameters, which
  // are clamped.
  double outside[2] = {2, 3};
  EXPECT_EQ(knrbCurveTangentSpread(arc.get(), outside, 4, &spread, mean), -1);
  EXPECT_EQ(knrbCurveMaxCurvature(arc.get(), outside, 4, &k), -1);
  // A cusp at the first sample still gives a finite spread.
  CurvePtr cusp(makeCurve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}));
  ASSERT_EQ(knrbCurveTangentSpread(cusp.get(), range, 2, &spread, mean), 0);
  EXPECT_NEAR(spread, 0.0, 1e-12);
}

TEST(KnrbShapeTests, LinearAndPoint) {
  // The middle control point stands 0.1 off the chord, between the tolerances 0.2 and 0.05.
  CurvePtr bent(makeCurve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 0.1, 0}, {2, 0, 0}}));
  EXPECT_EQ(knrbCurveIsLinear(bent.get(), 0.2), 1);
  EXPECT_EQ(knrbCurveIsLinear(bent.get(), 0.05), 0);
  // Coinciding points have no chord to measure against, so the curve counts as a point and not as
  // linear, however large the tolerance.
  CurvePtr loop(makeCurve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(knrbCurveIsLinear(loop.get(), 1.0), 0);
  EXPECT_EQ(knrbCurveIsPoint(loop.get(), 0.0), 1);
  EXPECT_EQ(knrbCurveIsPoint(bent.get(), 0.5), 0);
  // The ends are 2 apart, yet 1.5 is enough, so the tolerance is not compared with the end-to-end
  // distance.
  EXPECT_EQ(knrbCurveIsPoint(bent.get(), 1.5), 1);
  double r[2];
  CurvePtr c(sampleCubic());
  knrbCurveGetRange(c.get(), r);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(r[1], 4.0);
}

// Each of the two spans contributes four samples and the end adds one: 2 * 4 + 1 = 9, spaced 0.25.
// The caller frees a cache it builds itself, while the nearest-sample search leaves one on the
// curve.
TEST(KnrbSampleCache, ParametersPerSpan) {
  CurvePtr c(makeCurve(4, {0, 0, 0, 0, 1, 2, 2, 2, 2},
                       {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}));
  knrbCurveSampleCache *cache = knrbCurveBuildSampleCache(c.get());
  ASSERT_EQ(cache->count, 9);
  for (int i = 0; i < 9; i++) EXPECT_DOUBLE_EQ(cache->params[i], 0.25 * i);
  knrbCurveSampleCacheFree(cache);
  double t, target[3] = {4.1, 0, 0};
  knrbCurveFindNearestSample(c.get(), target, &t);
  EXPECT_EQ(t, 2.0);
  EXPECT_NE(c->cache, nullptr);
}

// The target is moved 0.01 along a normal, so the closest point is still the one at t0. That
// distance is far above the tolerance 1e-9, so the search has to succeed by finding the foot of
// the perpendicular and not by hitting the target.
TEST(KnrbFindPoint, ProjectsOntoTheCurve) {
  CurvePtr c(sampleRationalCubic());
  for (double t0 = 0.05; t0 < 1.0; t0 += 0.1) {
    double on[3], d[2][3];
    knrbCurveEvaluateDerivatives(c.get(), t0, 1, d);
    knrbCurveGetPoint(c.get(), t0, on);
    // Move off the curve perpendicular to its tangent.
    double n[3] = {-d[1][1], d[1][0], 0}, len = std::hypot(n[0], n[1]);
    double target[3] = {on[0] + 0.01 * n[0] / len, on[1] + 0.01 * n[1] / len, on[2]};
    double t, p[3];
    EXPECT_EQ(knrbCurveFindPoint(c.get(), 1e-9, nullptr, nullptr, target, &t, p), 1);
    EXPECT_NEAR(t, t0, 1e-3) << t0;
    double q[3];
    knrbCurveGetPoint(c.get(), t, q);
    EXPECT_EQ(dist(p, q), 0.0);
    EXPECT_NEAR(dist(p, target), 0.01, 1e-5);
  }
}

// The target lies 1e-7 from the curve at the seed, inside the tolerance 1e-6, so the seed must
// come back unchanged and not refined.
TEST(KnrbFindPoint, SeedWithinToleranceIsKept) {
  CurvePtr c(sampleCubic());
  double seed = 1.234, on[3], t, p[3];
  knrbCurveGetPoint(c.get(), seed, on);
  on[0] += 1e-7;
  EXPECT_EQ(knrbCurveFindPoint(c.get(), 1e-6, nullptr, &seed, on, &t, p), 1);
  EXPECT_EQ(t, seed);
  EXPECT_EQ(c->cache, nullptr); // a seed needs no samples
}

// From 0.02 the target at 0.98 is 0.04 away across the seam but 0.96 the other way. Stopping at
// the end of the range would miss it, so the step has to wrap, which the closed flag permits.
TEST(KnrbFindPoint, WrapsOnAClosedCurve) {
  CurvePtr circle(knrbCurveCreateCircularArc(kOrigin, kX, kY, 1.0, 0.0, 2 * PI));
  ASSERT_EQ(circle->closure, KNRB_CLOSED);
  double at[3];
  knrbCurveGetPoint(circle.get(), 0.98, at);
  double seed = 0.02, t, p[3];
  knrbCurveFindPoint(circle.get(), 1e-10, nullptr, &seed, at, &t, p);
  EXPECT_NEAR(t, 0.98, 1e-6);
  EXPECT_LT(dist(p, at), 1e-8);
}

TEST(KnrbFindPoint, UsesTheCallersDistance) {
  CurvePtr c(sampleCubic());
  int calls = 0;
  // A lambda can become a plain function pointer only if it captures nothing, so the count is
  // reached through a static pointer.
  static int *counter = nullptr;
  counter = &calls;
  auto planar = [](const knrbCurve *, const double a[3], const double b[3]) {
    (*counter)++;
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
  };
  // The callback returns a squared distance and ignores z, so the height of 50 does not count for
  // it.
  double target[3] = {3.5, 1.0, 50.0}, t, p[3];
  knrbCurveFindPoint(c.get(), 1e-6, planar, nullptr, target, &t, p);
  EXPECT_GT(calls, 0);
}
