// Curve tessellation: every curve type within the chord height (checked by
// dense sampling), closing, direction, composite trims, the recursion limit,
// length splitting, kinks, collinear removal and the span tests.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "ikgl.h"
#include "kgl_test_util.h"

namespace {

using namespace kgltest;

// Lets a unique_ptr drop its curve through kglCurveRelease, so the hold is given up even when an
// ASSERT leaves the test early. Curves handed to a composite stay raw pointers, because the
// composite holds them and a CurvePtr would let go a second time.
struct Release {
  void operator()(kglCurve *c) const { kglCurveRelease(c); }
};
using CurvePtr = std::unique_ptr<kglCurve, Release>;

// Parallel arrays: t[i] is the parameter at which the tessellation took p[i]. In a closed run the
// last t repeats the first, so t need not rise from end to end.
struct Polyline {
  std::vector<double> t;
  std::vector<std::array<double, 3>> p;
};

class CurveTessellate : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    kglSetTolerance(0.01);
    kglSetMaxChordHeight(0.01);
    kglSetMaxEdgeAngle(0);
    // -1 switches splitting by length off, so a straight line comes out as its two end points
    // unless a test sets a limit.
    kglSetMaxEdgeLength(-1);
  }
  void TearDown() override {
    kglSetTolerance(0);
    kglSetMaxChordHeight(0);
    kglSetMaxEdgeLength(-1);
  }

  // Runs a 3-D tessellation and returns its arrays.
  static Polyline run(kglCurve *curve, int forward = 1, int close = 0, int *result = nullptr) {
    // Zeroing the context leaves paramSpace at 0 and the surface null, which selects a plain 3-D
    // run.
    kglCTess ctx{};
    ctx.curve = curve;
    ctx.forward = (uint8_t)forward;
    ctx.close = (uint8_t)close;
    int r = kglCTessRun(&ctx);
    if (result) *result = r;
    double *t = nullptr, (*p)[3] = nullptr;
    // The arrays belong to the caller afterwards. Null in the uv place skips the surface
    // parameters, which a 3-D run has no use for.
    int n = kglCTessGetPoints(&ctx, &t, nullptr, &p);
    Polyline out;
    for (int i = 0; i < n; i++) {
      out.t.push_back(t[i]);
      out.p.push_back({p[i][0], p[i][1], p[i][2]});
    }
    // After a failed run the pointers may still be null, which free accepts, so success and
    // failure share this path.
    free(t);
    free(p);
    kglCTessFree(&ctx);
    EXPECT_EQ(ctx.count, 0);
    return out;
  }
};

// Distance from q to the segment ab, not to its endless line: the foot's position f is clamped to
// 0..1. With a = (0, 0, 0), b = (2, 0, 0) and q = (3, 1, 0), f is 6 / 4 = 1.5, clamped to 1, so
// the foot is b and the result is the square root of 2.
double segmentDistance(const std::array<double, 3> &q, const std::array<double, 3> &a,
                       const std::array<double, 3> &b) {
  double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
         aq[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
  double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  // A segment of no length would divide zero by zero; f = 0 then measures to a.
  double f =
      l2 > 0 ? std::clamp((aq[0] * ab[0] + aq[1] * ab[1] + aq[2] * ab[2]) / l2, 0.0, 1.0) : 0.0;
  std::array<double, 3> foot = {a[0] + f * ab[0], a[1] + f * ab[1], a[2] + f * ab[2]};
  return distance(q, foot);
}

// The largest distance of dense curve samples from the polyline span that
// covers their parameter.
double deviation(const kglCurve *curve, const Polyline &line) {
  double worst = 0;
  // Written as i + 1 < size because size() - 1 would wrap round for an empty polyline; fewer than
  // two points give 0.
  for (size_t i = 0; i + 1 < line.t.size(); i++) {
    // Samples the 49 inner points of a span; its ends are polyline points and are compared with
    // the curve separately. A backward run has falling t, and the same interpolation still works.
    for (int k = 1; k < 50; k++) {
      double t = line.t[i] + (line.t[i + 1] - line.t[i]) * k / 50.0;
      worst = std::max(worst, segmentDistance(pointAt(curve, t), line.p[i], line.p[i + 1]));
    }
  }
  return worst;
}

CurvePtr circle(double r) {
  double c[3] = {1, 2, 3}, x[3] = {1, 0, 0}, n[3] = {0, 0, 1};
  return CurvePtr(kglCurveCreateCircle(c, x, nullptr, n, r));
}

TEST_F(CurveTessellate, EveryTypeKeepsWithinTheChordHeight) {
  std::vector<CurvePtr> curves;
  curves.push_back(circle(2));
  double c[3] = {0, 0, 0}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
  // Radii of 5 and 1 make the curvature vary strongly, so evenly spread points would be a poor
  // fit.
  curves.emplace_back(kglCurveCreateEllipse(c, x, y, nullptr, 5, 1));
  curves.emplace_back(line(1, 1, 1, 2, 0, 1));
  // The third span is only about 0.14 long and sits between longer ones at an angle, so a tiny
  // span with kinks at both ends is covered too.
  double p[5][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {2.1, 2.1, 0}, {5, 2, 1}};
  curves.emplace_back(kglCurveCreatePolyline(5, p));
  CurvePtr round = circle(3);
  curves.emplace_back(kglCurveToNurb(round.get(), nullptr));
  double arcCentre[3] = {3, 0, 0}, arcAxis[3] = {1, 0, 0}, arcNormal[3] = {0, 0, 1};
  kglCurve *arc = kglCurveCreateCircle(arcCentre, arcAxis, nullptr, arcNormal, 1);
  // The half circle runs from (4, 0, 0), where the line member ends, to (2, 0, 0), so the
  // composite is continuous.
  double half[2] = {0, M_PI};
  kglCurveSetRange(arc, half);
  kglCurve *members[2] = {line(0, 0, 0, 4, 0, 0), arc};
  curves.emplace_back(kglCurveCreateComposite(2, members));
  for (auto &owned : curves) {
    kglCurve *curve = owned.get();
    for (int forward = 0; forward < 2; forward++) {
      SCOPED_TRACE(testing::Message() << "type " << (int)curve->type << " forward " << forward);
      int result;
      Polyline line = run(curve, forward, 0, &result);
      ASSERT_EQ(result, 0);
      ASSERT_GE(line.t.size(), 2u);
      // The expected ends come from the curve's own range and not from line.t, which keeps the
      // check independent of the tessellator and valid for composites as well.
      std::array<double, 3> start = pointAt(curve, curve->t0), end = pointAt(curve, curve->t1);
      EXPECT_LT(distance(line.p.front(), forward ? start : end), 1e-12);
      EXPECT_LT(distance(line.p.back(), forward ? end : start), 1e-12);
      // Evaluating the composite at a member's parameter would give another point: the arc ends at
      // its own PI, but at 2 on the composite.
      if (curve->type == KGL_CURVE_COMPOSITE) continue; // parameters are the members'
      // The factor leaves room for rounding in spans that just meet the limit.
      EXPECT_LE(deviation(curve, line), 0.01 * 1.001);
      for (size_t i = 0; i < line.t.size(); i++)
        EXPECT_LT(distance(line.p[i], pointAt(curve, line.t[i])), 1e-12);
    }
  }
}

TEST_F(CurveTessellate, ClosedCircleRepeatsItsFirstPoint) {
  CurvePtr c = circle(1);
  Polyline open = run(c.get(), 1, 0), closed = run(c.get(), 1, 1);
  // The circle's own end already coincides with its start: the closed
  // output overwrites that last entry with a copy of the first.
  EXPECT_EQ(closed.p.size(), open.p.size());
  // Exact equality holds because the entry is copied; a point evaluated at 2 PI would differ from
  // the one at 0 in its last bits.
  EXPECT_EQ(closed.p.back(), closed.p.front());
  EXPECT_EQ(closed.t.back(), closed.t.front());
  // An open arc gains one entry.
  double range[2] = {0, M_PI};
  // The half circle runs from (2, 2, 3) to (0, 2, 3). Its ends differ, so there is no last entry
  // to overwrite and closing has to append one.
  kglCurveSetRange(c.get(), range);
  Polyline arc = run(c.get(), 1, 0), closedArc = run(c.get(), 1, 1);
  EXPECT_EQ(closedArc.p.size(), arc.p.size() + 1);
  EXPECT_EQ(closedArc.p.back(), closedArc.p.front());
}

TEST_F(CurveTessellate, CompositeTrimTakesHalvesOfTheEndMembers) {
  kglCurve *members[3] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 0, 1, 0), line(1, 1, 0, 1, 0, 0)};
  CurvePtr c(kglCurveCreateComposite(3, members));
  // 0.5 lies halfway along member 0 and 2.5 halfway along member 2, so the middle member is taken
  // whole.
  double range[2] = {0.5, 2.5};
  kglCurveSetRange(c.get(), range);
  Polyline forward = run(c.get(), 1), backward = run(c.get(), 0);
  std::vector<std::array<double, 3>> want = {{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1.5, 1, 0}};
  // Halves and whole numbers are exact in binary, so no tolerance is needed. Four points and not
  // six also show that a joint shared by two members is written once.
  EXPECT_EQ(forward.p, want);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(backward.p, want);
  // The members' own ranges are put back.
  for (kglCurve *m : members) {
    EXPECT_EQ(m->t0, 0);
    EXPECT_EQ(m->t1, 1);
  }
}

TEST_F(CurveTessellate, RecursionLimitFromTheEnvironment) {
  CurvePtr c = circle(100);
  // A very fine limit on a large circle makes the recursion depth, not the chord height, decide
  // the shallow run.
  kglSetMaxChordHeight(1e-6);
  size_t deep = run(c.get()).p.size();
  setenv("kglCURVE_MAX", "2 spans", 1);
  // Zero makes the next run read the environment again; any other value would be used as it
  // stands. The text after the number in "2 spans" is ignored.
  ikglCurveMax = 0;
  size_t shallow = run(c.get()).p.size();
  EXPECT_EQ(ikglCurveMax, 2);
  unsetenv("kglCURVE_MAX");
  ikglCurveMax = 0;
  EXPECT_LE(shallow, 9u); // depths 0 to 2 split a span into 8 at most
  EXPECT_GT(deep, shallow);
  // The limit is read during a run, so one more run is needed before the default of 30 shows up.
  run(c.get());
  EXPECT_EQ(ikglCurveMax, 30);
}

TEST_F(CurveTessellate, StraightSpansSplitOnlyByLength) {
  CurvePtr straight(line(0, 0, 0, 1, 0, 0));
  double p[3][3] = {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}};
  CurvePtr poly(kglCurveCreatePolyline(3, p));
  CurvePtr nurb(kglCurvePolylineToNurb(poly.get(), nullptr));
  EXPECT_EQ(run(straight.get()).p.size(), 2u);
  // The control polygon has a middle point at 0.5, but it lies on the line and must not leave an
  // extra point behind.
  EXPECT_EQ(run(nurb.get()).p.size(), 2u);
  kglSetMaxEdgeLength(0.25);
  // A length of 1 under a limit of 0.25 gives four pieces and so five points.
  Polyline split = run(straight.get());
  ASSERT_EQ(split.t.size(), 5u);
  for (int i = 0; i < 5; i++) EXPECT_NEAR(split.t[i], 0.25 * i, 1e-15);
  // Splitting a finished tessellation afterwards gives the same pieces.
  kglSetMaxEdgeLength(-1);
  // The context is kept by hand here because run() frees it, and the second split needs the live
  // point list.
  kglCTess ctx{};
  ctx.curve = straight.get();
  ctx.forward = 1;
  ASSERT_EQ(kglCTessRun(&ctx), 0);
  ASSERT_EQ(ctx.count, 2);
  kglSetMaxEdgeLength(0.25);
  EXPECT_EQ(kglCTessSplitLong(&ctx), 0);
  EXPECT_EQ(ctx.count, 5);
  // New points go in before the old end, so the tail is still the end point with parameter exactly
  // 1 and closes the list.
  EXPECT_EQ(ctx.tail->t, 1);
  EXPECT_EQ(ctx.tail->next, nullptr);
  kglCTessFree(&ctx);
}

TEST_F(CurveTessellate, KinksOfANurbStay) {
  double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  CurvePtr poly(kglCurveCreatePolyline(3, p));
  CurvePtr nurb(kglCurvePolylineToNurb(poly.get(), nullptr));
  ASSERT_NE(nurb, nullptr);
  Polyline out = run(nurb.get());
  bool corner = false;
  // The corner (1, 0, 0) has to be a tessellation point itself; coming near it within the chord
  // height is not enough.
  for (const auto &q : out.p) corner |= distance(q, {1, 0, 0}) < 1e-12;
  EXPECT_TRUE(corner);
}

TEST_F(CurveTessellate, RemoveCollinearMergesShortStraightRuns) {
  // (0, 0), (1, 0), (2, 0), (2, 1): the first member split in two by length.
  kglCurve *members[2] = {line(0, 0, 0, 2, 0, 0), line(2, 0, 0, 0, 1, 0)};
  CurvePtr c(kglCurveCreateComposite(2, members));
  // The sum of squares, 2, is compared with the limit as given: below 3 the two pieces merge,
  // above 1.5 they stay. Squaring the limit would give 2.25 and wrongly let the last case merge.
  // With -1 there is no limit.
  const struct {
    double maxLength;
    size_t points;
  } cases[] = {{-1, 3}, {3, 3}, {1.5, 4}}; // 1 + 1 = 2 squared lengths against the limit
  for (const auto &k : cases) {
    // A limit of 1 cuts the first member, of length 2, into two pieces and leaves the second, of
    // length 1, whole: four points.
    kglSetMaxEdgeLength(1);
    kglCTess ctx{};
    ctx.curve = c.get();
    ctx.forward = 1;
    ASSERT_EQ(kglCTessRun(&ctx), 0);
    ASSERT_EQ(ctx.count, 4);
    // The setting is read when collinear points are removed, so changing it after the run steers
    // the merge alone.
    kglSetMaxEdgeLength(k.maxLength);
    kglCTessRemoveCollinear(&ctx);
    EXPECT_EQ((size_t)ctx.count, k.points) << k.maxLength;
    int n = 0;
    // Walks the links to prove that unlinking points and lowering count stay in step.
    for (kglCTessPoint *q = ctx.head; q; q = q->next) n++;
    EXPECT_EQ(n, ctx.count);
    kglCTessFree(&ctx);
  }
}

TEST_F(CurveTessellate, OnePointPolylineAndFailures) {
  double p[1][3] = {{3, 4, 5}};
  CurvePtr single(kglCurveCreatePolyline(1, p));
  // Asks for closing as well: a lone point is already its own end, so no copy is added.
  Polyline one = run(single.get(), 1, 1);
  ASSERT_EQ(one.p.size(), 1u);
  EXPECT_EQ(one.p[0], (std::array<double, 3>{3, 4, 5}));

  CurvePtr bad(line(0, 0, 0, 1, 0, 0));
  bad->type = 42;
  int result;
  Polyline none = run(bad.get(), 1, 0, &result);
  // The real type goes back before CurvePtr releases the record, so the release meets a valid line
  // again.
  bad->type = KGL_CURVE_LINE;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9020);
  EXPECT_TRUE(none.p.empty());
}

TEST_F(CurveTessellate, SpanTests) {
  // A turn of more than 45 degrees at B counts as sharp. For B = (1, 0.1, 0) the turn is about 11
  // degrees, for (1, 2, 0) about 127.
  kglSetMaxEdgeAngle(M_PI / 4);
  const double A[3] = {0, 0, 0}, C[3] = {2, 0, 0};
  // Note the argument order of the call: both ends first, the middle point B last. The
  // straightness check precedes the coincidence checks, which is why B exactly on A gives 0, while
  // B moved off by 1e-10 makes |AB| + |BC| exceed |AC| and gives -3.
  const struct {
    double B[3];
    int want;
  } cases[] = {
      {{1, 0, 0}, 0},      // on the chord: |AC| = |AB| + |BC|
      {{1, 0.1, 0}, 0},    // a gentle turn
      {{1, 2, 0}, 1},      // a sharp one
      {{0, 0, 0}, 0},      // on an end: still |AC| = |AB| + |BC|
      {{0, 1e-10, 0}, -3}, // A coincides with B
      {{2, 1e-10, 0}, -2}, // B coincides with C
      {{1e-4, 1e-7, 0}, -3},
  };
  for (const auto &k : cases) EXPECT_EQ(kglCTessAngleTest(A, C, k.B), k.want) << k.B[0];
  const double same[3] = {5, 5, 5};
  const double close[3] = {5, 5, 5 + 1e-10};
  // A and C coincide here, which has its own code, -1.
  EXPECT_EQ(kglCTessAngleTest(same, same, close), -1);
  const double unit[3] = {1, 0, 0}, off[3] = {1, 0.01, 0}, near[3] = {1, 0.005, 0};
  // An offset of 0.01 equals the chord height set in SetUp and must already report 1; half of it
  // passes.
  EXPECT_EQ(kglCTessChordTest(A, unit, off), 1);
  EXPECT_EQ(kglCTessChordTest(A, unit, near), 0);
}

} // namespace

namespace {

TEST_F(CurveTessellate, ParameterSpaceCircleOnAPlaneClosesAndFillsTheBox) {
  // Axes of length 10 make one unit of u or v ten units in space, so a run that measured the chord
  // height in parameters would be ten times too coarse.
  const double o[3] = {0, 0, 0}, x[3] = {10, 0, 0}, y[3] = {0, 10, 0}, z[3] = {0, 0, 1};
  std::unique_ptr<kglSurface, void (*)(kglSurface *)> plane(kglSurfaceCreatePlane(o, x, y, z),
                                                            kglSurfaceRelease);
  double c[3] = {0.5, 0.5, 0}, ax[3] = {1, 0, 0}, n[3] = {0, 0, 1};
  CurvePtr circle(kglCurveCreateCircle(c, ax, nullptr, n, 0.25));
  kglCTess ctx{};
  ctx.curve = circle.get();
  ctx.forward = 1;
  ctx.close = 1;
  ctx.paramSpace = 1;
  ctx.surface = plane.get();
  // The box starts inside out, lower bounds at KGL_NOT_SET and upper bounds at its negative, so
  // the first point replaces all four.
  ctx.box[0] = ctx.box[1] = KGL_NOT_SET;
  ctx.box[2] = ctx.box[3] = -KGL_NOT_SET;
  ASSERT_EQ(kglCTessRun(&ctx), 0);
  double *t = nullptr, (*uv)[2] = nullptr, (*p)[3] = nullptr;
  int count = kglCTessGetPoints(&ctx, &t, &uv, &p);
  ASSERT_GT(count, 8);
  EXPECT_EQ(uv[count - 1][0], uv[0][0]);
  EXPECT_EQ(uv[count - 1][1], uv[0][1]);
  // The polyline may miss the circle's extreme by the chord height, 0.01 in space, which is 0.001
  // in parameters.
  EXPECT_NEAR(ctx.box[0], 0.25, 1e-3);
  EXPECT_NEAR(ctx.box[2], 0.75, 1e-3);
  // Measured on the plane (ten times the parameters), the chord height holds
  // (the last entry carries the first one's parameter).
  for (int i = 0; i + 2 < count; i++)
    for (int k = 1; k < 10; k++) {
      // The bound i + 2 < count leaves out the closing span: its end carries the first parameter,
      // so interpolating t there would run back across the whole circle.
      double tm = t[i] + (t[i + 1] - t[i]) * k / 10.0;
      std::array<double, 3> q = pointAt(circle.get(), tm);
      std::array<double, 3> a = {10 * uv[i][0], 10 * uv[i][1], 0},
                            b = {10 * uv[i + 1][0], 10 * uv[i + 1][1], 0};
      EXPECT_LE(segmentDistance({10 * q[0], 10 * q[1], 0}, a, b), 0.01 * 1.001);
    }
  free(t);
  free(uv);
  free(p);
  kglCTessFree(&ctx);
}

} // namespace

namespace {

TEST_F(CurveTessellate, ParamTangentOfANurbSurface) {
  const double o[3] = {0, 0, 0}, x[3] = {2, 0, 0}, y[3] = {0, 3, 0}, z[3] = {0, 0, 1};
  kglSurface *plane = kglSurfaceCreatePlane(o, x, y, z);
  double u[2] = {0, 1}, v[2] = {0, 1};
  // The plane gets a finite range before it is converted, so that the NURBS surface covers the
  // unit square holding the test point.
  kglSurfaceSetRange(plane, u, v);
  kglSurface *nurb = kglSurfaceToNurb(plane);
  ASSERT_NE(nurb, nullptr);
  const double uv[2] = {0.5, 0.5}, along[2] = {0, -1}, both[2] = {1, 1}, none[2] = {0, 0};
  double t[3];
  ASSERT_EQ(kglSurfaceParamTangent(nurb, uv, along, t), 0);
  expectPoint(t, 0, 1, 0); // the unit partial along V, whatever the sign
  ASSERT_EQ(kglSurfaceParamTangent(nurb, uv, both, t), 0);
  // Cross-multiplied form of t[0] / t[1] = 2 / 3: it checks the direction without assuming a
  // length for the tangent.
  EXPECT_NEAR(t[0] * 3, t[1] * 2, 1e-12); // along 2X + 3Y
  // A zero direction has no tangent, and a plane is refused even with a valid direction; both give
  // -1.
  EXPECT_EQ(kglSurfaceParamTangent(nurb, uv, none, t), -1);
  EXPECT_EQ(kglSurfaceParamTangent(plane, uv, both, t), -1);
  kglSurfaceRelease(nurb);
  kglSurfaceRelease(plane);
}

} // namespace
