// Curve creation: arcs, lines, degree/number/multiplicity form, the raw
// constructor with its check-and-clamp step, and the limits on orders and
// counts that come from files.
#include <climits>
#include <functional>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

constexpr double PI = 3.141592653589793;
const double kCentre[3] = {1, 2, 3};

// Control points are stored with x, y and z already multiplied by the weight, so a comparison in
// space has to divide by h[3] first. The weight must not be zero.
std::vector<double> cartesian(const double h[4]) { return {h[0] / h[3], h[1] / h[3], h[2] / h[3]}; }

} // namespace

// One quadratic piece covers the quarter turn. Its middle point is stored weighted: (2c, 2s) with
// weight c, where c = s = cos(pi/4), stands for the Cartesian corner (2, 2) at which the end
// tangents meet.
TEST(KnrbArc, QuarterArcExactly) {
  CurvePtr arc(knrbCurveCreateBaseCircularArc(2.0, 0.0, PI / 2));
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(knotsOf(arc.get()), (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(arc->rational, 1);
  EXPECT_EQ(arc->knots->order, 3);
  ASSERT_EQ(arc->polygon->count, 3);
  const double(*P)[4] = arc->polygon->points;
  double c = std::cos(PI / 4), s = std::sin(PI / 4);
  EXPECT_EQ(P[0][0], 2.0);
  EXPECT_EQ(P[0][1], 0.0);
  EXPECT_EQ(P[0][3], 1.0);
  EXPECT_EQ(P[1][0], 2.0 * c);
  EXPECT_EQ(P[1][1], 2.0 * s);
  EXPECT_EQ(P[1][3], c); // exact weight cos(pi/4)
  // The cosine of the double nearest pi/2 is about 6e-17 and not zero, so this coordinate needs a
  // tolerance while its neighbours compare exactly.
  EXPECT_NEAR(P[2][0], 0.0, 1e-15);
  EXPECT_EQ(P[2][1], 2.0);
  EXPECT_EQ(P[2][3], 1.0);
}

// An arc takes one quadratic piece for each started quarter turn. Neighbouring pieces share an end
// point, which gives 2n + 1 points, and order 3 adds three more for 2n + 4 knots: a half circle
// has 5 points and 8 knots.
TEST(KnrbArc, SegmentsBySweep) {
  struct Case {
    double start, end;
    int segments;
  };
  // The less obvious rows: 1e-9 past a quarter turn already costs a second piece; an end angle
  // below the start wraps, so 3pi/2 to pi/2 sweeps pi and takes two; a sweep of 7 radians exceeds
  // a full turn and still gets four pieces.
  const Case cases[] = {{0, PI / 2, 1},          {0, PI, 2},         {0, 3 * PI / 2, 3},
                        {0, 2 * PI, 4},          {0, 0.1, 1},        {0, PI / 2 + 1e-9, 2},
                        {3 * PI / 2, PI / 2, 2}, {1.0, 1.0 + 7.0, 4}};
  for (const Case &c : cases) {
    // Both builders hand over separate records that the caller owns, and each has its own free
    // function.
    knrbKnots *k = knrbKnotsArc(c.start, c.end);
    knrbControlPolygon *p = knrbControlPolygonArc(1.0, c.start, c.end);
    EXPECT_EQ(k->count, 2 * c.segments + 4) << c.start << " " << c.end;
    EXPECT_EQ(p->count, 2 * c.segments + 1);
    EXPECT_EQ(k->knots[0], 0.0);
    EXPECT_EQ(k->knots[k->count - 1], 1.0);
    knrbKnotsFree(k);
    knrbControlPolygonFree(p);
  }
}

// Four pieces give nine control points, so index 8 is the last. Starting at 0.5 instead of 0 puts
// the seam away from the axes, where rounded sines and cosines could otherwise hide a mismatch
// between the ends.
TEST(KnrbArc, FullCircleClosesAndStaysRound) {
  double x[3] = {0, 0, 1}, y[3] = {0, 1, 0}; // circle in the YZ plane about (1, 2, 3)
  CurvePtr circle(knrbCurveCreateCircularArc(kCentre, x, y, 1.5, 0.5, 0.5 + 2 * PI));
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(knotsOf(circle.get()),
            (std::vector<double>{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}));
  EXPECT_EQ(circle->closure, KNRB_CLOSED);
  std::vector<double> first = cartesian(circle->polygon->points[0]);
  std::vector<double> last = cartesian(circle->polygon->points[8]);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(first[c], last[c], 1e-15);
  for (double t = 0; t <= 1; t += 0.01) {
    double p[3];
    knrbCurveGetPoint(circle.get(), t, p);
    // Neither frame axis has an x component, so each weighted x equals its weight and the quotient
    // comes out as exactly 1. The other two coordinates carry rounding from the sines and cosines.
    EXPECT_EQ(p[0], 1.0);
    EXPECT_NEAR(std::hypot(p[1] - 2, p[2] - 3), 1.5, 1e-14);
  }
}

// The sweep goes from 3pi/2 up through 0 to pi/2, half a turn in two pieces. Its middle is
// therefore (1, 0); running clockwise instead would put the middle at (-1, 0).
TEST(KnrbArc, ReversedAnglesRunCounterClockwiseThroughZero) {
  CurvePtr arc(knrbCurveCreateBaseCircularArc(1.0, 3 * PI / 2, PI / 2));
  ASSERT_EQ(arc->polygon->count, 5);
  double mid[3];
  knrbCurveGetPoint(arc.get(), 0.5, mid);
  EXPECT_NEAR(mid[0], 1.0, 1e-15);
  EXPECT_NEAR(mid[1], 0.0, 1e-15);
}

// Equal angles are refused rather than read as a full circle; a full circle needs angles 2pi
// apart. The two constructors report different codes, and the second check relies on a newer error
// replacing the older one, since nothing is cleared in between.
TEST(KnrbArc, EqualAnglesAreErrors) {
  clearError();
  EXPECT_EQ(knrbCurveCreateBaseCircularArc(1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 8004);
  double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  EXPECT_EQ(knrbCurveCreateCircularArc(kCentre, x, y, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 8033);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Invalid angle input to knrbCurveCreateCircularArc\n");
}

// A line is marked rational even though it is straight, and its closure comes from its end points:
// distinct ends give an open curve, coinciding ends a degenerate one. Coinciding ends are not an
// error.
TEST(KnrbLine, RationalByteAndClosure) {
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  CurvePtr line(knrbCurveCreateLine(a, b));
  EXPECT_EQ(knotsOf(line.get()), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(line->rational, 1);
  EXPECT_EQ(line->closure, KNRB_OPEN);
  double p[3];
  knrbCurveGetPoint(line.get(), 0.5, p);
  EXPECT_DOUBLE_EQ(p[1], 3.5);
  CurvePtr point(knrbCurveCreateLine(a, a));
  EXPECT_EQ(point->closure, KNRB_DEGENERATE);
}

namespace {

// Builds n rows of x, y, z, weight that zigzag between y = 0 and y = 1. The coordinates are not
// multiplied by w, which is the form knrbCurveCreateFromDNM takes; knrbCurveCreate expects them
// multiplied already.
std::vector<double> weighted(int n, double w = 1.0) {
  std::vector<double> v;
  for (int i = 0; i < n; i++) v.insert(v.end(), {(double)i, (double)(i % 2), 0.0, w});
  return v;
}

// Views the flat vector as rows of four without copying, so the result is valid only while the
// vector lives and is not resized.
const double (*pts(const std::vector<double> &v))[4] {
  return reinterpret_cast<const double(*)[4]>(v.data());
}

} // namespace

// The fifth argument selects how the knots are made. Type 4 builds Bezier pieces and needs (points
// - 1) divisible by the degree: 7 points of degree 3 make two pieces, while 6 leave a remainder of
// 2 and fail. Type 2 spaces inner knots by one, and -1 without given knots does the same.
TEST(KnrbDNM, KnotTypes) {
  std::vector<double> seven = weighted(7), five = weighted(5), six = weighted(6);
  CurvePtr bezier(knrbCurveCreateFromDNM(-1, 3, 7, pts(seven), 4, 0, nullptr, nullptr));
  ASSERT_NE(bezier, nullptr);
  EXPECT_EQ(knotsOf(bezier.get()), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(bezier->rational, 0);
  clearError();
  EXPECT_EQ(knrbCurveCreateFromDNM(-1, 3, 6, pts(six), 4, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(lastError(), 8005);
  CurvePtr uniform(knrbCurveCreateFromDNM(0, 2, 5, pts(five), 2, 0, nullptr, nullptr));
  EXPECT_EQ(knotsOf(uniform.get()), (std::vector<double>{0, 0, 0, 1, 2, 3, 3, 3}));
  CurvePtr byDefault(knrbCurveCreateFromDNM(0, 2, 5, pts(five), -1, 0, nullptr, nullptr));
  EXPECT_EQ(knotsOf(byDefault.get()), knotsOf(uniform.get()));
  clearError();
  // Type 0 is accepted as a type but yields equal knots, so it fails later, in the knot check,
  // with 8001. The unknown type 9 is refused as a bad definition with 8005.
  EXPECT_EQ(knrbCurveCreateFromDNM(0, 2, 5, pts(five), 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(lastError(), 8001); // all knots zero
  EXPECT_EQ(knrbCurveCreateFromDNM(0, 2, 5, pts(five), 9, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(lastError(), 8005);
}

// With type 1 the multiplicities must add up to points + degree + 1. For 5 points of degree 2 that
// is 8: 3 + 1 + 1 + 3 fits, and the wrong list adds up to 7.
TEST(KnrbDNM, ExplicitValuesAndMultiplicities) {
  std::vector<double> five = weighted(5);
  const double values[] = {0, 1, 2.5, 4};
  const int mults[] = {3, 1, 1, 3};
  CurvePtr c(knrbCurveCreateFromDNM(1, 2, 5, pts(five), 1, 4, mults, values));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(knotsOf(c.get()), (std::vector<double>{0, 0, 0, 1, 2.5, 4, 4, 4}));
  EXPECT_EQ(c->rational, 1);
  const int wrong[] = {3, 1, 1, 2};
  clearError();
  EXPECT_EQ(knrbCurveCreateFromDNM(1, 2, 5, pts(five), 1, 4, wrong, values), nullptr);
  EXPECT_EQ(lastError(), 8005);
  const double full[] = {0, 0, 0, 1, 2.5, 4, 4, 4};
  // Type -1 together with given values uses those values, and a null multiplicity list means that
  // each value is one knot.
  CurvePtr plain(knrbCurveCreateFromDNM(1, 2, 5, pts(five), -1, 8, nullptr, full));
  EXPECT_EQ(knotsOf(plain.get()), knotsOf(c.get()));
  // The count must still be 8 when multiplicities are absent, so 7 is refused although the array
  // holds enough values.
  EXPECT_EQ(knrbCurveCreateFromDNM(1, 2, 5, pts(five), 1, 7, nullptr, full), nullptr);
  // A rational argument of -1 decides from the weights.
  std::vector<double> w = weighted(5);
  // Index 4 * 2 + 3 is the weight of point 2. One weight other than 1 is enough to make the curve
  // rational.
  w[4 * 2 + 3] = 0.5;
  CurvePtr rational(knrbCurveCreateFromDNM(-1, 2, 5, pts(w), 2, 0, nullptr, nullptr));
  EXPECT_EQ(rational->rational, 1);
  EXPECT_EQ(rational->polygon->points[2][0], 1.0); // (2, 0, 0) weighted by 0.5
}

// A knot that falls back slightly is raised to its predecessor: 0.4999999 after 0.5 becomes 0.5. A
// fall of 0.1 is an error.
TEST(KnrbClamp, LevelsTinyDecreasesAndRejectsLargeOnes) {
  std::vector<double> five = weighted(5);
  const double tiny[] = {0, 0, 0, 0.5, 0.4999999, 1, 1, 1};
  CurvePtr c(knrbCurveCreateFromDNM(0, 2, 5, pts(five), 1, 8, nullptr, tiny));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->knots->knots[4], 0.5);
  const double large[] = {0, 0, 0, 0.5, 0.4, 1, 1, 1};
  clearError();
  EXPECT_EQ(knrbCurveCreateFromDNM(0, 2, 5, pts(five), 1, 8, nullptr, large), nullptr);
  EXPECT_EQ(lastError(), 8002);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Nurb curve knot values invalid\n");
  // Comparisons with NaN are false, so a test that only looks for a decrease would let this value
  // through. It has to be refused as firmly as a large decrease.
  const double nan[] = {0, 0, 0, std::nan(""), 0.6, 1, 1, 1};
  clearError();
  EXPECT_EQ(knrbCurveCreateFromDNM(0, 2, 5, pts(five), 1, 8, nullptr, nan), nullptr);
  EXPECT_EQ(lastError(), 8002);
}

// Degree 2 with 4 points is defined from knots[2] to knots[4], which is 2 to 4 here. Clamping cuts
// the curve to that range and repeats the end knots three times; the shape must stay the same
// there, so the comparison runs over 2 to 4 and not over 0 to 6.
TEST(KnrbClamp, UnclampedKnotsAreExtracted) {
  std::vector<double> four = weighted(4);
  const double open[] = {0, 1, 2, 3, 4, 5, 6};
  CurvePtr reference(
      makeCurve(3, {0, 1, 2, 3, 4, 5, 6}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}));
  CurvePtr c(knrbCurveCreateFromDNM(0, 2, 4, pts(four), 1, 7, nullptr, open));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(knotsOf(c.get()), (std::vector<double>{2, 2, 2, 3, 4, 4, 4}));
  EXPECT_EQ(c->polygon->count, 4);
  EXPECT_LT(maxDeviation(reference.get(), c.get(), 2, 4), 1e-14);
}

// The caller keeps its arrays, since the curve holds its own copies. Points are taken as already
// weighted: the row (2, 2, 0, 2) is stored unchanged and means (1, 1, 0), which an order 2 curve
// passes through at its inner knot 1.
TEST(KnrbCreate, RawArraysAreCopiedAndClamped) {
  const double knots[] = {0, 0, 1, 2, 2};
  const double points[3][4] = {{0, 0, 0, 1}, {2, 2, 0, 2}, {3, 0, 0, 1}};
  CurvePtr c(knrbCurveCreate(2, 5, knots, 3, points, 1, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->knots->knots, knots);
  EXPECT_EQ(c->polygon->points[1][0], 2.0);
  double p[3];
  knrbCurveGetPoint(c.get(), 1.0, p);
  EXPECT_DOUBLE_EQ(p[0], 1.0); // Cartesian (1, 1, 0) of the weighted point
  // Null arrays ask for a record of the right size to be filled in later. There are no knots to
  // check or clamp yet, so the closure argument is kept as passed.
  CurvePtr empty(knrbCurveCreate(3, 6, nullptr, 3, nullptr, 0, 1));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->closure, 1); // stored as given, no clamp step
  clearError();
  const double flat[] = {1, 1, 1, 1, 1};
  EXPECT_EQ(knrbCurveCreate(2, 5, flat, 3, points, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 8001);
}

TEST(KnrbCreate, OrdersAndCountsFromFilesAreChecked) {
  // An order above the basis arrays, a knot count that does not match the
  // points, fewer points than the order: errors, never an overrun later.
  std::vector<double> knots(300, 0.0), points(4 * 200, 1.0);
  // Rising knots are valid in themselves, so the refusals below can only come from the order and
  // the counts.
  for (size_t i = 0; i < knots.size(); i++) knots[i] = (double)i;
  auto *p = pts(points);
  struct Case {
    int order, knotCount, pointCount;
  };
  // Several rows satisfy knots = points + order and so get past a check of that sum alone: 300 =
  // 100 + 200, 5 = 5 + 0, 2 = 5 - 3, 7 = 3 + 4 and -1 = -4 + 3. The order range and the least
  // number of points need checks of their own. In the last two rows the sum would overflow int,
  // which is undefined behaviour in C++.
  const Case cases[] = {{KNRB_MAX_ORDER + 1, 120, 69},
                        {200, 300, 100},
                        {0, 5, 5},
                        {-3, 2, 5},
                        {3, 9, 5},
                        {4, 7, 3},
                        {3, -1, -4},
                        // Counts whose sum passes the int limit.
                        {2, 5, INT_MAX},
                        {2, INT_MAX, INT_MAX - 1}};
  for (const Case &c : cases) {
    clearError();
    EXPECT_EQ(knrbCurveCreate(c.order, c.knotCount, knots.data(), c.pointCount, p, 0, 0), nullptr)
        << c.order << " " << c.knotCount << " " << c.pointCount;
    EXPECT_EQ(lastError(), 8002);
    // The same limits hold when no arrays are passed, because the counts also decide how much
    // storage the record gets.
    EXPECT_EQ(knrbCurveCreate(c.order, c.knotCount, nullptr, c.pointCount, nullptr, 0, 0), nullptr);
  }
  // Degrees from files in the degree/number/multiplicity form.
  clearError();
  // The argument is a degree, so KNRB_MAX_ORDER means an order one above the limit.
  EXPECT_EQ(knrbCurveCreateFromDNM(0, KNRB_MAX_ORDER, 100, p, 2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(lastError(), 8005);
  EXPECT_EQ(knrbCurveCreateFromDNM(0, -1, 5, p, 2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(knrbCurveCreateFromDNM(0, 3, 2, p, 2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(knrbCurveCreateFromDNM(0, 2, INT_MAX, p, 2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(lastError(), 8005);
  // 10 - 2 gives the 8 knots that are needed, so a check of the sum alone would accept this list.
  // Each multiplicity has to be checked for itself.
  const int negative[] = {10, -2};
  EXPECT_EQ(knrbCurveCreateFromDNM(0, 2, 5, p, 1, 2, negative, knots.data()), nullptr);
  // The highest order the library holds works end to end.
  CurvePtr top(knrbCurveCreateFromDNM(0, KNRB_MAX_ORDER - 1, 60, p, 2, 0, nullptr, nullptr));
  ASSERT_NE(top, nullptr);
  double q[3];
  knrbCurveGetPoint(top.get(), 5.5, q);
  EXPECT_NEAR(q[0], 1.0, 1e-12);
}

// The record starts with matching counts, 6 = 3 + 3, and only then gets an order that its knots
// and points cannot support. Clamping has to check the counts again instead of relying on the
// constructor.
TEST(KnrbCreate, ClampRefusesRecordsThatCannotBeEvaluated) {
  // A record made by hand with counts that disagree never reaches the arrays.
  knrbCurve *c = knrbCurveCreate(3, 6, nullptr, 3, nullptr, 0, 0);
  c->knots->order = 70;
  clearError();
  EXPECT_EQ(knrbCurveClamp(c), nullptr);
  EXPECT_EQ(lastError(), 8002);
}

// The input rows hold plain coordinates and a weight, and the builder multiplies them: (1, 2, 3)
// with weight 2 is stored as (2, 4, 6, 2). The second rational check starts at the second row,
// whose weight is 1, and so reports 0.
TEST(KnrbPolygonBuilders, WeightedAndRational) {
  const double in[2][4] = {{1, 2, 3, 2}, {4, 5, 6, 1}};
  knrbControlPolygon *p = knrbControlPolygonFromWeighted(2, in);
  EXPECT_EQ(p->points[0][0], 2.0);
  EXPECT_EQ(p->points[0][2], 6.0);
  EXPECT_EQ(p->points[0][3], 2.0);
  EXPECT_EQ(knrbControlPolygonIsRational(2, in), 1);
  EXPECT_EQ(knrbControlPolygonIsRational(1, in + 1), 0);
  knrbControlPolygonFree(p);
  double x[3] = {2, 0, 0}, y[3] = {0, 1, 0}; // a scaled frame makes an ellipse
  // Axis lengths scale the radius. The arc starts at (1 + 2, 2, 3) and ends at (1, 2 + 1, 3); the
  // frame is neither normalised nor refused.
  knrbControlPolygon *e = knrbControlPolygonArcInFrame(kCentre, x, y, 1.0, 0.0, PI / 2);
  EXPECT_DOUBLE_EQ(e->points[0][0], 3.0);
  EXPECT_DOUBLE_EQ(e->points[2][1] / e->points[2][3], 3.0);
  EXPECT_DOUBLE_EQ(e->points[2][2] / e->points[2][3], 3.0);
  knrbControlPolygonFree(e);
}

TEST(KnrbErrors, CodesAndTextsOfTheCurveHalf) {
  const double pts3[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
  const double flat[6] = {1, 1, 1, 1, 1, 1}, fall[6] = {0, 0, 0, 2, 1, 1};
  // Knots whose valid range 2 .. 2 is empty: nothing to extract.
  const double emptyRange[6] = {0, 1, 2, 2, 2, 3};
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  std::vector<double> five = weighted(5);
  knrbControlPolygon *polygon = knrbControlPolygonFromWeighted(3, pts3);
  int netCounts[2] = {1, 3};
  knrbControlNet *net = knrbControlNetFromWeighted(netCounts, pts3);
  // Collects what the constructors return, in table order. The three transform rows add nothing,
  // which leaves six entries, with the failed clamp at index 2.
  std::vector<knrbCurve *> made;
  struct Case {
    int code;
    const char *text;
    std::function<void()> call;
  };
  // Each call breaks one rule. The transform rows pass frames that span no space: the x axis given
  // twice, or the zero vector o in place of an axis.
  const Case cases[] = {
      {8001, "Nurb curve knot values invalid - no change\n",
       [&] { made.push_back(knrbCurveCreate(2, 5, flat, 3, pts3, 0, 0)); }},
      {8002, "Nurb curve knot values invalid\n",
       [&] { made.push_back(knrbCurveCreate(3, 6, fall, 3, pts3, 0, 0)); }},
      {8003, "Failed to clamp nurb curve\n",
       [&] { made.push_back(knrbCurveCreate(3, 6, emptyRange, 3, pts3, 0, 0)); }},
      {8004, "Invalid angle input to knrbCurveCreateBaseCircularArc\n",
       [&] { made.push_back(knrbCurveCreateBaseCircularArc(1.0, 2.0, 2.0)); }},
      {8005, "Invalid knot definition given to knrbCurveCreateFromDNM\n",
       [&] { made.push_back(knrbCurveCreateFromDNM(0, 2, 5, pts(five), 5, 0, nullptr, nullptr)); }},
      {8010, "Invalid input to knrbControlPolygonTransform\n",
       [&] { knrbControlPolygonTransform(polygon, o, x, y, z, o, x, x, z); }},
      {8024, "Invalid input to knrbControlNetTransformLocal\n",
       [&] { knrbControlNetTransformLocal(net, o, x, y, o); }},
      {8025, "Invalid input to knrbControlNetTransform\n",
       [&] { knrbControlNetTransform(net, o, x, y, z, o, o, y, z); }},
      {8033, "Invalid angle input to knrbCurveCreateCircularArc\n",
       [&] { made.push_back(knrbCurveCreateCircularArc(o, x, y, 1.0, -1.0, -1.0)); }},
  };
  for (const Case &c : cases) {
    clearError();
    c.call();
    EXPECT_EQ(lastError(), c.code);
    EXPECT_STREQ(kpgErrorGetLastMessage(), c.text) << c.code;
  }
  // Only the failed clamp hands back a curve: the input, unclamped, closure set.
  ASSERT_EQ(made.size(), 6u);
  EXPECT_EQ(made[0], nullptr);
  EXPECT_EQ(made[1], nullptr);
  ASSERT_NE(made[2], nullptr);
  EXPECT_EQ(knotsOf(made[2]), std::vector<double>(emptyRange, emptyRange + 6));
  EXPECT_EQ(made[2]->closure, KNRB_OPEN);
  for (size_t i = 3; i < made.size(); i++) EXPECT_EQ(made[i], nullptr);
  // The list holds null entries as well, so the free function has to accept null.
  for (knrbCurve *c : made) knrbCurveFree(c);
  knrbControlPolygonFree(polygon);
  knrbControlNetFree(net);
}
