// Refinement, extraction, elevation, joining, reversal and iso-curves keep
// the shape: every test samples before and after.
#include <functional>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

constexpr double PI = 3.141592653589793;

// Returns factories instead of curves, so each test builds a fresh curve that it owns and may
// free. The set mixes plain and rational curves, degrees 1 to 3, uneven knots and a double inner
// knot.
std::vector<std::function<knrbCurve *()>> shapes() {
  return {
      sampleCubic,
      sampleRationalCubic,
      [] { return knrbCurveCreateBaseCircularArc(2.0, 0.3, 5.0); },
      [] {
        return makeCurve(3, {0, 0, 0, 1, 1, 2, 3, 3, 3},
                         {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, 3, 0}, {4, 0, 0}, {5, 1, 1}});
      },
      [] {
        return makeCurve(2, {0, 0, 0.5, 2, 2}, {{0, 0, 0}, {1, 2, 3}, {4, 0, 0}});
      },
  };
}

// The first and last knot bound the valid range only for clamped curves. For an unclamped one,
// such as knots 0 to 6 at order 3, they lie outside it.
double rangeStart(const knrbCurve *c) { return c->knots->knots[0]; }
double rangeEnd(const knrbCurve *c) { return c->knots->knots[c->knots->count - 1]; }

} // namespace

TEST(KnrbRefine, KeepsTheShapeOfEveryCurve) {
  for (auto &make : shapes()) {
    CurvePtr c(make());
    double a = rangeStart(c.get()), b = rangeEnd(c.get());
    // The new knots must be in ascending order. The repeated value and the end value b cover
    // inserting a double knot and lengthening the end run.
    std::vector<double> x = {a + 0.1 * (b - a), a + 0.1 * (b - a), a + 0.5 * (b - a),
                             a + 0.77 * (b - a), b};
    CurvePtr r(knrbCurveRefine(c.get(), (int)x.size(), x.data()));
    ASSERT_NE(r, nullptr);
    // Each inserted knot brings exactly one control point, so both counts rise by 5.
    EXPECT_EQ(r->knots->count, c->knots->count + 5);
    EXPECT_EQ(r->polygon->count, c->polygon->count + 5);
    EXPECT_EQ(r->rational, c->rational);
    EXPECT_EQ(knrbKnotsCheck(r->knots), knrbKnotsCheck(c->knots));
    EXPECT_LT(maxDeviation(c.get(), r.get(), a, b), 1e-12);
  }
}

TEST(KnrbRefine, FullMultiplicityMakesTheCurvePointAControlPoint) {
  CurvePtr c(makeCurve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 0, 0}}));
  // Three insertions bring 0.5 to multiplicity 3, the degree. Just one basis function, index 3, is
  // then non-zero at 0.5, so points[3] must be the curve point itself.
  const double x[3] = {0.5, 0.5, 0.5};
  CurvePtr r(knrbCurveRefine(c.get(), 3, x));
  double mid[3];
  knrbCurveGetPoint(c.get(), 0.5, mid);
  const double *q = r->polygon->points[3];
  double p[3] = {q[0], q[1], q[2]};
  EXPECT_LT(dist(p, mid), 1e-14);
  EXPECT_LT(maxDeviation(c.get(), r.get(), 0, 1), 1e-14);
}

TEST(KnrbExtract, WholeRangeIsACopy) {
  CurvePtr c(sampleRationalCubic());
  CurvePtr e(knrbCurveExtract(c.get(), 0.0, 1.0));
  EXPECT_EQ(knotsOf(e.get()), knotsOf(c.get()));
  EXPECT_EQ(e->polygon->count, c->polygon->count);
}

TEST(KnrbExtract, QuadraticMiddle) {
  CurvePtr c(makeCurve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0, 0.5}, {2, 0, 0}}));
  CurvePtr e(knrbCurveExtract(c.get(), 0.25, 0.75));
  ASSERT_NE(e, nullptr);
  // The piece keeps its original parameters and is not rescaled to 0 .. 1, which lets both curves
  // be compared at the same t.
  EXPECT_EQ(knotsOf(e.get()), (std::vector<double>{0.25, 0.25, 0.25, 0.75, 0.75, 0.75}));
  EXPECT_EQ(e->polygon->count, 3);
  EXPECT_LT(maxDeviation(c.get(), e.get(), 0.25, 0.75), 1e-14);
}

TEST(KnrbExtract, PiecesOfEveryCurveKeepTheirShape) {
  for (auto &make : shapes()) {
    CurvePtr c(make());
    double a = rangeStart(c.get()), b = rangeEnd(c.get());
    // On the shape with knots 0 to 3 these are 0.39 and 1.83, so the double knot at 1 ends up
    // inside the piece.
    double lo = a + 0.13 * (b - a), hi = a + 0.61 * (b - a);
    CurvePtr e(knrbCurveExtract(c.get(), lo, hi));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(knrbKnotsCheck(e->knots), 0);
    // Compared exactly: the new end knots must be the requested values and not results of
    // arithmetic.
    EXPECT_EQ(e->knots->knots[0], lo);
    EXPECT_EQ(rangeEnd(e.get()), hi);
    EXPECT_EQ(e->polygon->count, e->knots->count - e->knots->order);
    EXPECT_LT(maxDeviation(c.get(), e.get(), lo, hi), 1e-12);
  }
}

TEST(KnrbExtract, BadRangesGiveNull) {
  CurvePtr c(sampleCubic());
  // In turn: an empty range, a reversed one, one past the end at 4 and one before the start at 0.
  EXPECT_EQ(knrbCurveExtract(c.get(), 1.0, 1.0), nullptr);
  EXPECT_EQ(knrbCurveExtract(c.get(), 2.0, 1.0), nullptr);
  EXPECT_EQ(knrbCurveExtract(c.get(), 1.0, 4.5), nullptr);
  EXPECT_EQ(knrbCurveExtract(c.get(), -0.5, 1.0), nullptr);
}

TEST(KnrbElevate, QuarterCircleToCubic) {
  CurvePtr arc(knrbCurveCreateBaseCircularArc(3.0, 0.0, PI / 2));
  CurvePtr e(knrbCurveElevate(arc.get(), 4));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(knotsOf(e.get()), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(e->polygon->count, 4);
  EXPECT_EQ(e->rational, 1);
  for (double t = 0; t <= 1; t += 0.01) {
    double p[3];
    knrbCurveGetPoint(e.get(), t, p);
    // Checks the radius without using the original arc. The comparison after the loop adds that
    // each parameter still maps to the same point.
    EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-13);
  }
  EXPECT_LT(maxDeviation(arc.get(), e.get(), 0, 1), 1e-13);
}

TEST(KnrbElevate, EveryCurveByEverySteps) {
  // Interior knots of multiplicity 1, 2 and up to the degree exercise the
  // knot insertion and removal of the Bezier decomposition.
  for (auto &make : shapes()) {
    CurvePtr c(make());
    // A raise of 0 is a valid request and must return a curve of the same order, not null.
    for (int raise : {0, 1, 2, 5}) {
      int order = c->knots->order + raise;
      CurvePtr e(knrbCurveElevate(c.get(), order));
      ASSERT_NE(e, nullptr) << "order " << order;
      EXPECT_EQ(e->knots->order, order);
      EXPECT_EQ(e->polygon->count, e->knots->count - order);
      EXPECT_EQ(knrbKnotsCheck(e->knots), 0);
      EXPECT_EQ(rangeStart(e.get()), rangeStart(c.get()));
      EXPECT_EQ(rangeEnd(e.get()), rangeEnd(c.get()));
      // Elevation keeps the parameters as well as the path, so no mapping between the two curves
      // is needed.
      EXPECT_LT(maxDeviation(c.get(), e.get(), rangeStart(c.get()), rangeEnd(c.get())), 1e-11)
          << "order " << c->knots->order << " to " << order;
    }
  }
}

TEST(KnrbElevate, ManySpansAndTheHighestOrder) {
  // Order 2 with many simple knots raised to the library's limit: the output
  // holds many more points than the input and must be sized for them.
  std::vector<double> knots = {0, 0};
  std::vector<Cart> points;
  for (int i = 0; i < 30; i++) {
    points.push_back({(double)i, (double)((i * 7) % 5), (double)(i % 3)});
    // The loop adds the inner knots 1 to 28. With the double ends 0 and 29 that makes 32 knots,
    // which is 30 points + order 2.
    if (i > 0 && i < 29) knots.push_back(i);
  }
  knots.push_back(29), knots.push_back(29);
  CurvePtr c(makeCurve(2, knots, points));
  CurvePtr e(knrbCurveElevate(c.get(), 20));
  ASSERT_NE(e, nullptr);
  // Raising the degree from 1 to 19 adds 18 points to each of the 29 spans, giving 30 + 522 = 552.
  EXPECT_EQ(e->polygon->count, 30 + 18 * 29);
  EXPECT_LT(maxDeviation(c.get(), e.get(), 0, 29, 2000), 1e-9);
  CurvePtr cubic(sampleCubic());
  // The step from order 4 to the limit combines many terms per point, so the tolerance is looser
  // than for small raises.
  CurvePtr top(knrbCurveElevate(cubic.get(), KNRB_MAX_ORDER));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->knots->order, KNRB_MAX_ORDER);
  EXPECT_LT(maxDeviation(cubic.get(), top.get(), 0, 4), 1e-9);
}

TEST(KnrbElevate, RefusesWhatItCannotRaise) {
  CurvePtr c(sampleCubic());
  // Order 3 is below the curve's own order; elevation does not lower a degree.
  EXPECT_EQ(knrbCurveElevate(c.get(), 3), nullptr);
  EXPECT_EQ(knrbCurveElevate(c.get(), KNRB_MAX_ORDER + 1), nullptr);
  // Unclamped ends or an interior run longer than the degree.
  CurvePtr open(makeCurve(3, {0, 1, 2, 3, 4, 5, 6}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}));
  EXPECT_EQ(knrbCurveElevate(open.get(), 4), nullptr);
  // The knot 1 occurs three times at degree 2, so the curve may jump there, from (2,0,0) to
  // (3,1,0).
  CurvePtr broken(makeCurve(3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                            {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}}));
  EXPECT_EQ(knrbCurveElevate(broken.get(), 4), nullptr);
}

TEST(KnrbElevate, EndRunsLongerThanTheOrder) {
  // Such runs pass the knot check; the Bezier decomposition would make more
  // points than the elevated curve holds, so the idle end points go first.
  CurvePtr longEnds(
      makeCurve(3, {0, 0, 0, 0, 1, 2, 2, 2, 2, 2},
                {{9, 9, 9}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {8, 8, 8}, {7, 7, 7}}));
  // With order 3, the first point and the last two have basis functions whose knots all coincide,
  // so they never affect the curve. Their far-off coordinates would show up in the deviation if
  // elevation picked them up.
  ASSERT_EQ(knrbKnotsCheck(longEnds->knots), 0);
  CurvePtr e(knrbCurveElevate(longEnds.get(), 5));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->knots->knots[0], 0.0);
  EXPECT_EQ(e->knots->knots[e->knots->count - 1], 2.0);
  EXPECT_LT(maxDeviation(longEnds.get(), e.get(), 0, 2), 1e-13);
}

TEST(KnrbJoin, LineAndQuarterCircle) {
  // The line ends at (2,0,0), where the arc of radius 2 starts at angle 0, so the two parts meet.
  double a[3] = {-1, -2, 0}, b[3] = {2, 0, 0};
  CurvePtr line(knrbCurveCreateLine(a, b));
  // Clearing the flag makes the join combine a plain curve with a rational one, and the result
  // must be rational.
  line->rational = 0;
  CurvePtr arc(knrbCurveCreateBaseCircularArc(2.0, 0.0, PI / 2));
  knrbCurve *parts[2] = {line.get(), arc.get()};
  CurvePtr j(knrbCurveJoin(2, parts));
  ASSERT_NE(j, nullptr);
  // The joined curve takes the higher of the two orders, so the line is raised from order 2 to 3.
  EXPECT_EQ(j->knots->order, 3);
  EXPECT_EQ(j->rational, 1);
  EXPECT_EQ(j->knots->knots[0], 0.0);
  EXPECT_EQ(rangeEnd(j.get()), 1.0);
  // Line length 1 of the parameter, arc 1: the joint at 0.5 of multiplicity 2.
  std::vector<double> expected = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  EXPECT_EQ(knotsOf(j.get()), expected);
  // The function maps a parameter of the first curve to the matching one of the second. The line's
  // 0 .. 1 becomes 0 .. 0.5 and the arc's 0 .. 1 becomes 0.5 .. 1.
  EXPECT_LT(maxDeviation(line.get(), j.get(), 0, 1, 100, [](double t) { return t / 2; }), 1e-14);
  EXPECT_LT(maxDeviation(arc.get(), j.get(), 0, 1, 100, [](double t) { return 0.5 + t / 2; }),
            1e-14);
  EXPECT_EQ(line->knots->order, 2); // the inputs are left unchanged
}

TEST(KnrbJoin, TwoQuadraticsKeepTheirShapes) {
  CurvePtr first(makeCurve(3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, 1, 0}}));
  // The second range starts at 5, not where the first one ends, so the join has to shift it as
  // well as scale it.
  CurvePtr second(makeCurve(3, {5, 5, 5, 6, 6, 6}, {{3, 1, 0}, {4, 3, 0, 0.5}, {5, 0, 0}}));
  knrbCurve *parts[2] = {first.get(), second.get()};
  CurvePtr j(knrbCurveJoin(2, parts));
  ASSERT_NE(j, nullptr);
  // The common end point (3,1,0) is stored once, hence the - 1.
  EXPECT_EQ(j->polygon->count, 4 + 3 - 1);
  // Ranges 2 and 1: the joint at 2/3 with multiplicity order - 1 = 2.
  std::vector<double> k = knotsOf(j.get());
  int joint = 0;
  for (double v : k)
    if (std::fabs(v - 2.0 / 3.0) < 1e-15) joint++;
  EXPECT_EQ(joint, 2);
  EXPECT_LT(maxDeviation(first.get(), j.get(), 0, 2, 100, [](double t) { return t / 3; }), 1e-13);
  EXPECT_LT(
      maxDeviation(second.get(), j.get(), 5, 6, 100, [](double t) { return (2 + (t - 5)) / 3; }),
      1e-13);
}

TEST(KnrbJoin, OneCurveIsRescaled) {
  CurvePtr c(sampleCubic());
  knrbCurve *parts[1] = {c.get()};
  // A single curve is still mapped to 0 .. 1, here from 0 .. 4, while a count of zero gives null.
  CurvePtr j(knrbCurveJoin(1, parts));
  EXPECT_EQ(j->knots->knots[0], 0.0);
  EXPECT_EQ(rangeEnd(j.get()), 1.0);
  EXPECT_LT(maxDeviation(c.get(), j.get(), 0, 4, 100, [](double t) { return t / 4; }), 1e-13);
  EXPECT_EQ(knrbCurveJoin(0, parts), nullptr);
}

TEST(KnrbReverse, KnotsAndShape) {
  CurvePtr c(makeCurve(3, {0, 0, 0, 1, 3, 3, 3}, {{0, 0, 0}, {1, 2, 0, 2}, {2, 0, 1}, {3, 1, 0}}));
  // Reversal works in place, so it runs on a copy and c stays available for comparison.
  CurvePtr r(knrbCurveCopy(c.get()));
  ASSERT_EQ(knrbCurveReverse(r.get()), 0);
  // Each knot k becomes first + last - k in reverse order, so the inner knot 1 turns into 0 + 3 -
  // 1 = 2 and the range stays 0 .. 3.
  EXPECT_EQ(knotsOf(r.get()), (std::vector<double>{0, 0, 0, 2, 3, 3, 3}));
  EXPECT_LT(maxDeviation(r.get(), c.get(), 0, 3, 100, [](double u) { return 3 - u; }), 1e-14);
  // A second reversal must restore the original knots and shape.
  knrbCurveReverse(r.get());
  EXPECT_EQ(knotsOf(r.get()), knotsOf(c.get()));
  EXPECT_LT(maxDeviation(r.get(), c.get(), 0, 3), 1e-15);
  EXPECT_EQ(knrbCurveReverse(nullptr), -1);
}

namespace {

// A biquadratic-by-cubic rational surface patch.
knrbSurface *patch() {
  auto *s = static_cast<knrbSurface *>(kpgCalloc(1, sizeof(knrbSurface)));
  // The two directions differ in order and range, 0 .. 1 against 2 .. 3, so swapping u and v would
  // be noticed. The counts 7 - 3 and 8 - 4 both give the 4 by 4 net.
  const double uk[] = {0, 0, 0, 0.4, 1, 1, 1}, vk[] = {2, 2, 2, 2, 3, 3, 3, 3};
  s->uKnots = knrbKnotsNew(3, 7);
  std::copy(uk, uk + 7, s->uKnots->knots);
  s->vKnots = knrbKnotsNew(4, 8);
  std::copy(vk, vk + 8, s->vKnots->knots);
  s->net = knrbControlNetNew(4, 4);
  for (int u = 0; u < 4; u++)
    for (int v = 0; v < 4; v++) {
      // Weights vary between 1.0 and 1.2. Coordinates are stored already multiplied by them: at u
      // = 1, v = 0 the weight is 1.1 and x is stored as 1.1.
      double w = 1.0 + 0.1 * ((u + 2 * v) % 3);
      double *q = s->net->rows[u][v];
      q[0] = u * w, q[1] = v * w, q[2] = std::sin(u + v) * w, q[3] = w;
    }
  s->rational = 1;
  return s;
}

// Surface point by the definition, for the iso-curve comparisons.
void surfacePoint(const knrbSurface *s, double u, double v, double out[3]) {
  int su = knrbKnotsFindSpan(s->uKnots, u), sv = knrbKnotsFindSpan(s->vKnots, v);
  double Nu[KNRB_MAX_ORDER], Nv[KNRB_MAX_ORDER], h[4] = {0, 0, 0, 0};
  knrbKnotsBasis(s->uKnots, u, su, Nu);
  knrbKnotsBasis(s->vKnots, v, sv, Nv);
  int pu = s->uKnots->order - 1, pv = s->vKnots->order - 1;
  // Sums the weighted coordinates over the active block of the net and divides by the summed
  // weight only at the end. For u = 0.9 the span is 3 and the degree 2, so rows 1 to 3 contribute.
  for (int i = 0; i <= pu; i++)
    for (int j = 0; j <= pv; j++)
      for (int c = 0; c < 4; c++) h[c] += Nu[i] * Nv[j] * s->net->rows[su - pu + i][sv - pv + j][c];
  for (int c = 0; c < 3; c++) out[c] = h[c] / h[3];
}

} // namespace

TEST(KnrbIsoCurves, FollowTheSurface) {
  SurfacePtr s(patch());
  // The values include both ends and the inner knot 0.4, where the span changes.
  for (double u : {0.0, 0.2, 0.4, 0.9, 1.0}) {
    // Fixing u leaves a curve in v, so it is sampled over the v range 2 .. 3; the second loop does
    // the opposite.
    CurvePtr c(knrbSurfaceIsoCurveU(s.get(), u));
    EXPECT_EQ(c->rational, 1);
    for (double v = 2; v <= 3; v += 0.05) {
      double p[3], q[3];
      knrbCurveGetPoint(c.get(), v, p);
      surfacePoint(s.get(), u, v, q);
      EXPECT_LT(dist(p, q), 1e-13);
    }
  }
  for (double v : {2.0, 2.5, 3.0}) {
    CurvePtr c(knrbSurfaceIsoCurveV(s.get(), v));
    for (double u = 0; u <= 1; u += 0.05) {
      double p[3], q[3];
      knrbCurveGetPoint(c.get(), u, p);
      surfacePoint(s.get(), u, v, q);
      EXPECT_LT(dist(p, q), 1e-13);
    }
  }
  // The start and end variants must agree with the general call at the limits of the range.
  CurvePtr start(knrbSurfaceIsoCurveUStart(s.get())), at(knrbSurfaceIsoCurveU(s.get(), 0.0));
  EXPECT_LT(maxDeviation(start.get(), at.get(), 2, 3), 1e-15);
  CurvePtr end(knrbSurfaceIsoCurveUEnd(s.get())), atEnd(knrbSurfaceIsoCurveU(s.get(), 1.0));
  EXPECT_LT(maxDeviation(end.get(), atEnd.get(), 2, 3), 1e-14);
  CurvePtr vs(knrbSurfaceIsoCurveVStart(s.get())), ve(knrbSurfaceIsoCurveVEnd(s.get()));
  CurvePtr vsAt(knrbSurfaceIsoCurveV(s.get(), 2.0)), veAt(knrbSurfaceIsoCurveV(s.get(), 3.0));
  EXPECT_LT(maxDeviation(vs.get(), vsAt.get(), 0, 1), 1e-14);
  EXPECT_LT(maxDeviation(ve.get(), veAt.get(), 0, 1), 1e-14);
  // A curve at fixed v carries the surface's u knots, 7 of them, and not the 8 of the v direction.
  EXPECT_EQ(vs->knots->count, 7);
}

TEST(KnrbRefine, RefusesKnotsOutsideTheValidRangeOrOutOfOrder) {
  // Such knots would have the insertion write past its new arrays.
  CurvePtr c(sampleCubic());
  const double beyond[2] = {1.0, 4.5}, below[1] = {-0.1}, backwards[2] = {2.0, 1.0};
  // NaN fails every ordered comparison, so a range test that only looks for values too small or
  // too large would let it through.
  const double nan[1] = {std::nan("")};
  EXPECT_EQ(knrbCurveRefine(c.get(), 2, beyond), nullptr);
  EXPECT_EQ(knrbCurveRefine(c.get(), 1, below), nullptr);
  EXPECT_EQ(knrbCurveRefine(c.get(), 2, backwards), nullptr);
  EXPECT_EQ(knrbCurveRefine(c.get(), 1, nan), nullptr);
  // Unclamped: the valid range is 2 .. 4 of the knots 0 .. 6.
  CurvePtr open(makeCurve(3, {0, 1, 2, 3, 4, 5, 6}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}));
  // The value 5.5 lies between the first and last knot but beyond 4, the end of the valid range,
  // so looking at the outer knots alone is not enough.
  const double tail[3] = {5.5, 5.5, 5.5};
  EXPECT_EQ(knrbCurveRefine(open.get(), 3, tail), nullptr);
  EXPECT_EQ(knrbCurveExtract(open.get(), 2.5, 5.5), nullptr);
  CurvePtr inside(knrbCurveExtract(open.get(), 2.5, 4.0));
  ASSERT_NE(inside, nullptr);
  EXPECT_LT(maxDeviation(open.get(), inside.get(), 2.5, 4.0), 1e-14);
  // Both limits of the valid range are themselves accepted. The shapes are compared on 2 .. 4
  // only, where the unclamped curve is defined.
  const double ends[2] = {2.0, 4.0};
  CurvePtr refined(knrbCurveRefine(open.get(), 2, ends));
  ASSERT_NE(refined, nullptr);
  EXPECT_LT(maxDeviation(open.get(), refined.get(), 2.0, 4.0), 1e-14);
}
