// NURBS forms of curves, the conic and line forms of a NURBS curve and the
// least-squares plane they stand on.
#include "kapi/geometry/kgl_test_util.h"
#include "knrb.h"

using namespace kgltest;

namespace {

constexpr double PI = 3.141592653589793;

class NurbFormTest : public KglTest {};

// A circle or ellipse in a tilted plane: centre (1, 2, 3), axes of lengths r1
// and r2 turned by `turn` inside the plane.
kglCurve *tiltedConic(double r1, double r2, double turn) {
  // u has length sqrt(2), so s brings it to unit length, and x and y come out as perpendicular
  // unit vectors whatever the turn. Equal radii pick the circle constructor.
  double c[3] = {1, 2, 3};
  double u[3] = {1, 0, 1}, v[3] = {0, 1, 0}; // plane spanned by (1,0,1)/sqrt2 and y
  double s = std::sqrt(0.5);
  double x[3], y[3];
  for (int i = 0; i < 3; i++) {
    x[i] = (std::cos(turn) * u[i] * s + std::sin(turn) * v[i]);
    y[i] = (-std::sin(turn) * u[i] * s + std::cos(turn) * v[i]);
  }
  return r1 == r2 ? kglCurveCreateCircle(c, x, y, nullptr, r1)
                  : kglCurveCreateEllipse(c, x, y, nullptr, r1, r2);
}

// Largest distance from the samples of `b` over its range to the curve `a`,
// measured against a dense sampling of `a`.
double deviation(const kglCurve *a, const kglCurve *b) {
  // The measure runs one way: a `b` that covers only part of `a` still scores low, so callers
  // check the ends separately. Sampling limits it too: on a full ellipse with a largest radius of
  // 3, neighbouring samples lie up to 3 * 2 * PI / 20000, about 0.0009, apart, so bounds much
  // tighter than 1e-3 would fail.
  std::vector<std::array<double, 3>> dense;
  for (int i = 0; i <= 20000; i++) dense.push_back(pointAt(a, a->t0 + (a->t1 - a->t0) * i / 20000));
  double worst = 0;
  for (int i = 0; i <= 50; i++) {
    auto p = pointAt(b, b->t0 + (b->t1 - b->t0) * i / 50);
    double best = 1e300;
    for (auto &q : dense) best = std::min(best, distance(p, q));
    worst = std::max(worst, best);
  }
  return worst;
}

} // namespace

// A polyline spends one unit of parameter per segment, so 0.5 is (1, 0, 0) and 1.5 is (2, 1, 0).
// The vertex at 1 lies halfway and gets the knot 0.5. Order 2 with 3 points needs 5 knots, the end
// ones doubled.
TEST_F(NurbFormTest, PolylinePartBecomesDegreeOneNurbs) {
  double points[3][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  kglCurve *p = kglCurveCreatePolyline(3, points);
  double range[2] = {0.5, 1.5};
  kglCurve *n = kglCurveToNurb(p, range);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->type, KGL_CURVE_NURB);
  auto *nurbs = static_cast<knrbCurve *>(n->data);
  EXPECT_EQ(nurbs->knots->order, 2);
  std::vector<double> knots(nurbs->knots->knots, nurbs->knots->knots + nurbs->knots->count);
  EXPECT_EQ(knots, (std::vector<double>{0, 0, 0.5, 1, 1}));
  ASSERT_EQ(nurbs->polygon->count, 3);
  const double expected[3][3] = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}};
  for (int i = 0; i < 3; i++) {
    expectPoint(nurbs->polygon->points[i], expected[i][0], expected[i][1], expected[i][2]);
    EXPECT_EQ(nurbs->polygon->points[i][3], 1);
  }
  expectPoint(points[0], 0, 0, 0); // the polyline keeps its points
  for (kglCurve *c : {p, n}) kglCurveRelease(c);
}

TEST_F(NurbFormTest, ReversedPolylineGivesReversedNurbs) {
  double points[2][3] = {{0, 0, 0}, {4, 0, 0}};
  kglCurve *p = kglCurveCreatePolyline(2, points);
  kglCurveReverse(p);
  // A null range takes the curve's own. The reversal ends up in the NURBS itself, which starts at
  // (4, 0, 0).
  kglCurve *n = kglCurveToNurb(p, nullptr);
  expectPoint(pointAt(n, n->t0).data(), 4, 0, 0);
  expectPoint(pointAt(n, n->t1).data(), 0, 0, 0);
  for (kglCurve *c : {p, n}) kglCurveRelease(c);
}

TEST_F(NurbFormTest, ConicsLineAndCompositeKeepTheirShapeAndEnds) {
  kglCurve *circle = tiltedConic(2, 2, 0.3);
  double arc[2] = {0.4, 2.9};
  kglCurveSetRange(circle, arc);
  kglCurve *ellipse = tiltedConic(3, 1, 0.7);
  kglCurveReverse(ellipse);
  kglCurve *l = line(0, 0, 0, 1, 2, 3);
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 0, 1, 0)};
  kglCurve *composite = kglCurveCreateComposite(2, members);
  for (kglCurve *c : {circle, ellipse, l, composite}) {
    kglCurve *n = kglCurveToNurb(c, nullptr);
    ASSERT_NE(n, nullptr) << int(c->type);
    // The ends are compared directly, but the inside only by distance, since the two forms need
    // not run at the same speed between them.
    EXPECT_LT(distance(pointAt(n, n->t0), pointAt(c, c->t0)), 1e-12) << int(c->type);
    EXPECT_LT(distance(pointAt(n, n->t1), pointAt(c, c->t1)), 1e-12) << int(c->type);
    EXPECT_LT(deviation(c, n), 1e-2) << int(c->type);
    kglCurveRelease(n);
  }
  // Each member takes one unit of parameter: 0.5 is midway along the first, 1.5 midway along the
  // second at (1, 0.5, 0).
  double part[2] = {0.5, 1.5};
  kglCurve *n = kglCurveToNurb(composite, part);
  expectPoint(pointAt(n, n->t0).data(), 0.5, 0, 0);
  expectPoint(pointAt(n, n->t1).data(), 1, 0.5, 0);
  double ends[2] = {0.25, 1}; // a range ending where the second member starts
  kglCurve *first = kglCurveToNurb(composite, ends);
  expectPoint(pointAt(first, first->t1).data(), 1, 0, 0);
  for (kglCurve *c : {circle, ellipse, l, composite, n, first}) kglCurveRelease(c);
}

TEST_F(NurbFormTest, ClosedNurbsAcrossItsSeamJoinsTwoParts) {
  knrbCurve *full = knrbCurveCreateBaseCircularArc(1, 0, 2 * PI);
  ASSERT_EQ(full->closure & 1, 1);
  kglCurve *circle = kglCurveCreateNurb(full);
  // The range is split at the seam: 1.75 to 2 gives the last quarter, starting at (0, -1, 0), and
  // 2 to 2.25 the first, ending at (0, 1, 0). The middle of the result is the joint at (1, 0, 0).
  double range[2] = {1.75, 2.25}; // one period on: the last quarter and the first
  kglCurve *n = kglCurveToNurb(circle, range);
  ASSERT_NE(n, nullptr);
  expectPoint(pointAt(n, n->t0).data(), 0, -1, 0);
  expectPoint(pointAt(n, n->t1).data(), 0, 1, 0);
  expectPoint(pointAt(n, (n->t0 + n->t1) / 2).data(), 1, 0, 0, 1e-9);
  for (kglCurve *c : {circle, n}) kglCurveRelease(c);
}

TEST_F(NurbFormTest, CurvesWithoutANurbsForm) {
  kglCurve *d = line(1, 1, 1, 0, 0, 0);
  EXPECT_EQ(kglCurveToNurb(d, nullptr), nullptr);
  EXPECT_EQ(kglCurveToNurb(nullptr, nullptr), nullptr);
  kglCurve *circle = tiltedConic(1, 1, 0);
  double nothing[2] = {1, 1}; // equal angles: the NURBS library makes no arc
  EXPECT_EQ(kglCurveToNurb(circle, nothing), nullptr);
  EXPECT_EQ(kglCurveFromNurb(circle, 1), nullptr); // not a nurb curve
  for (kglCurve *c : {d, circle}) kglCurveRelease(c);
}

TEST_F(NurbFormTest, CircleAndEllipseRecoveredFromTheirNurbsForms) {
  struct Case {
    double r1, r2, turn, t0, t1;
    int kind, type;
  };
  const Case cases[] = {
      {2, 2, 0.3, 0.4, 2.9, 1, KGL_CURVE_CIRCLE},  {2, 2, 0.3, 0.4, 2.9, 2, KGL_CURVE_ELLIPSE},
      {3, 1, 0.7, 0.2, 4.0, 2, KGL_CURVE_ELLIPSE}, {3, 1.5, -0.4, 5.0, 6.0, 2, KGL_CURVE_ELLIPSE},
      {1, 4, 1.2, 1.0, 2.5, 2, KGL_CURVE_ELLIPSE},
  };
  // The kind asked for decides the resulting type, so the same circular arc comes back as a circle
  // for 1 and as an ellipse for 2.
  for (const Case &c : cases) {
    kglCurve *conic = tiltedConic(c.r1, c.r2, c.turn);
    double range[2] = {c.t0, c.t1};
    kglCurveSetRange(conic, range);
    kglCurve *n = kglCurveToNurb(conic, nullptr);
    kglCurve *back = kglCurveFromNurb(n, c.kind);
    ASSERT_NE(back, nullptr) << c.r1 << " " << c.r2 << " " << c.turn;
    EXPECT_EQ(back->type, c.type);
    auto *data = static_cast<kglConicData *>(back->data);
    expectPoint(data->point, 1, 2, 3, 1e-9);
    EXPECT_LT(distance(pointAt(back, back->t0), pointAt(n, n->t0)), 1e-9);
    EXPECT_LT(distance(pointAt(back, back->t1), pointAt(n, n->t1)), 1e-9);
    // The ends alone cannot tell an arc from the rest of the same conic. Samples taken the wrong
    // way round would lie far from the trimmed conic and fail here.
    EXPECT_LT(deviation(conic, back), 1e-3) << c.r1 << " " << c.r2 << " " << c.turn;
    for (kglCurve *k : {conic, n, back}) kglCurveRelease(k);
  }
}

TEST_F(NurbFormTest, ChordAndUnknownKinds) {
  kglCurve *n = kglCurveCreateNurb(knrbCurveCreateBaseCircularArc(1, 0, PI / 2));
  // Kind 5 drops the arc's shape and joins its two ends by a line.
  kglCurve *chord = kglCurveFromNurb(n, 5);
  ASSERT_NE(chord, nullptr);
  EXPECT_EQ(chord->type, KGL_CURVE_LINE);
  expectPoint(pointAt(chord, 0).data(), 1, 0, 0);
  expectPoint(pointAt(chord, 1).data(), 0, 1, 0);
  EXPECT_EQ(kglCurveFromNurb(n, 3), nullptr);
  for (kglCurve *c : {n, chord}) kglCurveRelease(c);
}

// The frame's origin is the first point, not the centroid, which would be (2.75, 3, 5) for the
// first set. Both directions of a normal fit a plane equally well, and the test pins one: for z =
// x, the offsets to the second and third points give (1, 0, 1) x (0, 1, 0) = (-1, 0, 1), or (-s,
// 0, s) at unit length.
TEST_F(NurbFormTest, LeastSquaresPlane) {
  double onPlane[4][3] = {{1, 1, 5}, {4, 1, 5}, {4, 3, 5}, {2, 7, 5}};
  kglPlaneData frame;
  ASSERT_EQ(kglPlaneLeastSquares(onPlane, 4, &frame), 0);
  expectPoint(frame.origin, 1, 1, 5);
  expectPoint(frame.normal, 0, 0, 1);
  expectPoint(frame.axisX, 1, 0, 0);
  expectPoint(frame.axisY, 0, 1, 0);
  double tilted[4][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}}; // the plane z = x
  ASSERT_EQ(kglPlaneLeastSquares(tilted, 4, &frame), 0);
  double s = std::sqrt(0.5);
  expectPoint(frame.normal, -s, 0, s);
  // Points on one line, or only two of them, fix no plane, so the call returns -1.
  double collinear[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(kglPlaneLeastSquares(collinear, 3, &frame), -1);
  EXPECT_EQ(kglPlaneLeastSquares(collinear, 2, &frame), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9008);
}
