// The curve record: creators with their flags and ranges, the range rule,
// evaluation, copy, counted release and the monitor lines.
#include <cstring>

#include "kapi/geometry/kgl_test_util.h"
#include "kapi/libkpg/kpg_capture.h"
#include "knrb.h"

using namespace kgltest;

namespace {

// Ranges are compared with EXPECT_EQ, so the constant must match the library's value of pi to the
// last bit.
constexpr double PI = 3.141592653589793;

// One row of the creator table. The lambdas capture nothing, which lets them convert to the plain
// function pointer in make.
struct CurveCase {
  const char *name;
  kglCurve *(*make)();
  int type;
  uint32_t flags;
  double t0, t1;
};

kglCurve *polyline(std::vector<std::array<double, 3>> points) {
  // Relies on std::array<double, 3> having the layout of double[3], so the vector's storage reads
  // as one block of points. The vector lives until the call returns, no longer.
  return kglCurveCreatePolyline((int)points.size(),
                                reinterpret_cast<const double(*)[3]>(points.data()));
}

// The radius is 2 despite the name; the point at PI / 2 is (0, 2, 0). The normal has length 2,
// which must not scale the result.
kglCurve *unitCircle() {
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, n[3] = {0, 0, 2};
  return kglCurveCreateCircle(c, x, nullptr, n, 2);
}

class CurveTest : public KglTest {};

} // namespace

TEST_F(CurveTest, CreatorsSetTypeFlagsAndNaturalRange) {
  // The flag bits as the cases show them: 0x2 marks a curve shrunk to a point, 0x4 the full
  // natural range, 0x10 a line, 0x20 a closed curve. A polyline of n points runs from 0 to n - 1,
  // so four points give 0 to 3 and a single point gives 0 to 0.
  const CurveCase cases[] = {
      {"circle", unitCircle, KGL_CURVE_CIRCLE, 0x4 | 0x20, 0, 2 * PI},
      {"line", [] { return line(1, 2, 3, 1, 0, 0); }, KGL_CURVE_LINE, 0x10 | 0x4, 0, 1},
      {"zero line", [] { return line(1, 2, 3, 0, 0, 0); }, KGL_CURVE_DEGENERATE, 0x2 | 0x4, 0, 0},
      {"two equal points",
       [] {
         return polyline({{1, 1, 1}, {1, 1, 1}});
       },
       KGL_CURVE_POLYLINE, 0x2 | 0x4, 0, 1},
      {"closed polyline",
       [] {
         return polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
       },
       KGL_CURVE_POLYLINE, 0x4 | 0x20, 0, 3},
      {"one point",
       [] {
         return polyline({{5, 5, 5}});
       },
       KGL_CURVE_POLYLINE, 0x2 | 0x4, 0, 0},
      {"nurb", [] { return kglCurveCreateNurb(knrbCurveCreateBaseCircularArc(1, 0, 2 * PI)); },
       KGL_CURVE_NURB, 0x4 | 0x20, 0, 1},
  };
  for (const CurveCase &c : cases) {
    kglCurve *curve = c.make();
    ASSERT_NE(curve, nullptr) << c.name;
    EXPECT_EQ(curve->type, c.type) << c.name;
    EXPECT_EQ(curve->flags, c.flags) << c.name;
    EXPECT_EQ(curve->t0, c.t0) << c.name;
    EXPECT_EQ(curve->t1, c.t1) << c.name;
    // A new curve has no holder yet, and one release is still enough to free it.
    EXPECT_EQ(curve->count, 0) << c.name;
    kglCurveRelease(curve);
  }
}

TEST_F(CurveTest, EllipseDerivesTheMissingAxis) {
  double c[3] = {0, 0, 0}, x[3] = {2, 0, 0}, y[3] = {0, 1, 0}, n[3] = {0, 0, 5};
  kglCurve *noNormal = kglCurveCreateEllipse(c, x, y, nullptr, 3, 2);
  auto *data = static_cast<kglConicData *>(noNormal->data);
  expectPoint(data->axisX, 6, 0, 0); // stored as r1 * X, not normalised
  expectPoint(data->axisY, 0, 2, 0);
  // X x Y is (0, 0, 2), and the Z axis is stored as its unit vector, unlike X and Y, which keep
  // their scaled lengths.
  expectPoint(data->axisZ, 0, 0, 1);
  kglCurve *noX = kglCurveCreateEllipse(c, nullptr, y, n, 3, 2);
  expectPoint(static_cast<kglConicData *>(noX->data)->axisX, 3, 0, 0); // unit(Y x N) * r1 * |Y|
  kglCurve *noY = kglCurveCreateEllipse(c, x, nullptr, n, 3, 2);
  expectPoint(static_cast<kglConicData *>(noY->data)->axisY, 0, 4, 0); // unit(N x X) * r2 * |X|
  // One axis without a normal does not fix the plane of the ellipse, so nothing is created.
  EXPECT_EQ(kglCurveCreateEllipse(c, x, nullptr, nullptr, 1, 1), nullptr);
  for (kglCurve *curve : {noNormal, noX, noY}) kglCurveRelease(curve);
}

TEST_F(CurveTest, RangeRule) {
  kglCurve *circle = unitCircle();
  double half[2] = {0, PI};
  kglCurveSetRange(circle, half);
  // The mask keeps the bits under test. Half a circle is a partial range (0x8), and both the
  // closed and the natural bit must go.
  EXPECT_EQ(circle->flags & 0x2f, 0x8u);
  double almost[2] = {1e-7, 2 * PI};
  kglCurveSetRange(circle, almost);
  // The start is 1e-7 off, so the range is no longer marked natural, but the end points still meet
  // within tolerance and the circle stays closed. The given start is stored as it is, not snapped
  // to 0.
  EXPECT_EQ(circle->flags & 0x2f, 0x20u);
  EXPECT_EQ(circle->t0, 1e-7);

  kglCurve *l = line(0, 0, 0, 1, 0, 0);
  double point[2] = {0.5, 0.5};
  kglCurveSetRange(l, point);
  // A range of no length marks even a proper line as degenerate.
  EXPECT_EQ(l->flags, 0x10u | 0x8 | 0x2);
  kglCurveSetRange(l, nullptr);
  // A null range means the natural one, hence 0x4 in place of 0x8.
  EXPECT_EQ(l->flags, 0x10u | 0x4 | 0x2); // the degenerate bit is never cleared here

  // High bits (done bits, pole marks) survive a new range.
  l->flags |= 0x10000040;
  kglCurveSetRange(l, half);
  EXPECT_EQ(l->flags & 0x10000040, 0x10000040u);

  // A record on the stack with a type that has no natural range. It never came from the pool, so
  // it is left out of the releases below.
  kglCurve bad{};
  bad.type = 12;
  kglCurveSetRange(&bad, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9023);
  for (kglCurve *curve : {circle, l}) kglCurveRelease(curve);
}

TEST_F(CurveTest, FlagsSaveAndRestoreVerbatim) {
  kglCurve *l = line(0, 0, 0, 2, 0, 0);
  uint32_t flags;
  double range[2];
  kglCurveGetFlags(l, &flags, range);
  double part[2] = {0.25, 0.5};
  kglCurveSetRange(l, part);
  // Writes flags and range back as saved, without deriving anything anew. The trim to 0.25..0.5
  // had replaced 0x4 by 0x8; afterwards the line has 0x10 | 0x4 = 0x14 again.
  kglCurveSetFlags(l, flags, range);
  EXPECT_EQ(l->flags, 0x14u);
  EXPECT_EQ(l->t0, 0);
  EXPECT_EQ(l->t1, 1);
  kglCurveRelease(l);
}

TEST_F(CurveTest, ReversedLineRunsBackward) {
  kglCurve *l = line(1, 0, 0, 0, 2, 0);
  // Reversal keeps the range and mirrors the parameter within it: 0 now gives the old end (1, 2,
  // 0) and 1 the old start. The tangent changes sign with it.
  kglCurveReverse(l);
  EXPECT_EQ(kglCurveIsForward(l), 0);
  expectPoint(pointAt(l, 0).data(), 1, 2, 0);
  expectPoint(pointAt(l, 1).data(), 1, 0, 0);
  double tangent[3];
  ASSERT_EQ(kglCurveGetTangent(l, 0.3, tangent), 0);
  expectPoint(tangent, 0, -1, 0);
  kglCurveRelease(l);
}

TEST_F(CurveTest, DegenerateCurveHasAPointButNoTangent) {
  kglCurve *d = line(4, 5, 6, 0, 0, 0);
  // The parameter plays no part for a curve that is one point, so even 17 gives that point.
  expectPoint(pointAt(d, 17).data(), 4, 5, 6);
  double tangent[3];
  EXPECT_EQ(kglCurveGetTangent(d, 0, tangent), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9013);
  kglCurve bad{};
  bad.type = 0;
  double p[3];
  // An unknown type fails with 9012, which differs from the 9013 of a known curve without a
  // tangent.
  EXPECT_EQ(kglCurveGetPoint(&bad, 0, p), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9012);
  kglCurveRelease(d);
}

TEST_F(CurveTest, CircleAndPolylineEvaluation) {
  kglCurve *circle = unitCircle();
  expectPoint(pointAt(circle, PI / 2).data(), 0, 2, 0);
  double tangent[3];
  kglCurveGetTangent(circle, 0, tangent);
  expectPoint(tangent, 0, 1, 0);
  kglCurve *p = polyline({{0, 0, 0}, {2, 0, 0}, {2, 4, 0}});
  // Parameters outside 0..2 are held at the end points.
  expectPoint(pointAt(p, -1).data(), 0, 0, 0);
  // The whole part picks the segment, the fraction the place on it: 1.25 is a quarter of the way
  // from (2, 0, 0) to (2, 4, 0), so y is 1.
  expectPoint(pointAt(p, 1.25).data(), 2, 1, 0);
  expectPoint(pointAt(p, 9).data(), 2, 4, 0);
  // Past the end, the tangent is that of the last segment.
  kglCurveGetTangent(p, 5, tangent);
  expectPoint(tangent, 0, 1, 0);
  kglCurveGetTangent(p, 0.5, tangent);
  expectPoint(tangent, 1, 0, 0);
  double nan[3];
  // NaN compares false with both bounds, so clamping cannot catch it; it has to be refused before
  // it becomes a segment index.
  EXPECT_EQ(kglCurveGetPoint(p, std::nan(""), nan), -1);
  for (kglCurve *curve : {circle, p}) kglCurveRelease(curve);
}

TEST_F(CurveTest, CompositeMapsParametersAcrossMembers) {
  kglCurve *members[3] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 0, 1, 0), line(1, 1, 0, 0, 0, 1)};
  double part[2] = {0.5, 1}; // the second member's range
  kglCurveSetRange(members[1], part);
  // With one hold of the test's own on each member, releasing the composite lowers the counts from
  // 2 to 1 and the members can still be inspected.
  for (kglCurve *m : members) m->count = 1; // the test's own holds
  kglCurve *composite = kglCurveCreateComposite(3, members);
  EXPECT_EQ(composite->t1, 3);
  for (kglCurve *m : members) EXPECT_EQ(m->count, 2);
  expectPoint(pointAt(composite, 3).data(), 1, 1, 1);
  expectPoint(pointAt(composite, -2).data(), 0, 0, 0);
  // The fraction is spread over the member's own range: halfway through 0.5..1 is 0.75, so y is
  // 0.75 and not 0.5.
  expectPoint(pointAt(composite, 1.5).data(), 1, 0.75, 0);
  // Slightly below zero the first line is carried on backward to x = -0.5, while -2 above gives
  // the start point.
  expectPoint(pointAt(composite, -0.5).data(), -0.5, 0, 0);
  expectPoint(pointAt(composite, 1e300).data(), 1, 1, 1); // no integer overflow
  double tangent[3];
  ASSERT_EQ(kglCurveGetTangent(composite, 2.5, tangent), 0);
  expectPoint(tangent, 0, 0, 1);
  EXPECT_EQ(composite->flags & KGL_CURVE_CLOSED, 0u);
  kglCurveRelease(composite);
  for (kglCurve *m : members) {
    EXPECT_EQ(m->count, 1);
    kglCurveRelease(m);
  }
}

TEST_F(CurveTest, CompositeOfOneClosedMemberIsClosed) {
  kglCurve *circle = unitCircle();
  // The address of the single pointer serves as an array of one member.
  kglCurve *composite = kglCurveCreateComposite(1, &circle);
  EXPECT_NE(composite->flags & KGL_CURVE_CLOSED, 0u);
  kglCurveRelease(composite); // frees the member too: the composite was its only holder
}

TEST_F(CurveTest, CopyKeepsGeometryReversalAndRangeNotFlagsOrCount) {
  // Watches the record pools from before the first creation, so that a nonzero outstanding() at
  // the end reveals a leaked or doubly freed record.
  PoolWatch pools;
  kglCurve *circle = unitCircle();
  double part[2] = {0.5, 1.5};
  kglCurveSetRange(circle, part);
  kglCurveReverse(circle);
  // A high bit, a count and an id are planted on the source to show that the copy starts without
  // them; 0x1 for reversed and 0x8 for a partial range are what remains.
  circle->flags |= 0x10000000;
  circle->count = 3;
  circle->id = 9;
  kglCurve *copy = kglCurveCopy(circle, nullptr);
  EXPECT_EQ(copy->type, KGL_CURVE_CIRCLE);
  EXPECT_EQ(copy->flags, 0x1u | 0x8);
  EXPECT_EQ(copy->t0, 0.5);
  EXPECT_EQ(copy->count, 0);
  EXPECT_EQ(copy->id, 0);
  for (double t : {0.5, 1.0, 1.5}) EXPECT_LT(distance(pointAt(copy, t), pointAt(circle, t)), 1e-12);
  kglCurveRelease(copy);
  // Undoes the made-up count of 3; otherwise the release would just lower it to 2 and the pool
  // check would fail.
  circle->count = 1;
  kglCurveRelease(circle);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CurveTest, CopyUnderMatrixMovesTheCopyOnly) {
  kglCurve *p = polyline({{0, 0, 0}, {1, 0, 0}});
  auto move = translation(0, 0, 5);
  kglCurve *copy = kglCurveCopy(p, move.data());
  expectPoint(pointAt(copy, 1).data(), 1, 0, 5);
  expectPoint(pointAt(p, 1).data(), 1, 0, 0);
  for (kglCurve *curve : {copy, p}) kglCurveRelease(curve);
}

TEST_F(CurveTest, CompositeCopyHasNewMembersAndLeavesSourceCounts) {
  PoolWatch pools;
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), unitCircle()};
  kglCurve *composite = kglCurveCreateComposite(2, members);
  for (kglCurve *m : members) EXPECT_EQ(m->count, 1);
  kglCurve *copy = kglCurveCopy(composite, nullptr);
  ASSERT_NE(copy, nullptr);
  // The copy makes new members instead of sharing the old ones, so the source members still have
  // one holder.
  for (kglCurve *m : members) EXPECT_EQ(m->count, 1);
  auto *list = static_cast<kglPointListData *>(copy->data);
  for (int i = 0; i < 2; i++) {
    EXPECT_NE(list->curves[i], members[i]);
    EXPECT_EQ(list->curves[i]->count, 1);
  }
  for (double t : {0.0, 0.5, 1.25, 2.0})
    EXPECT_LT(distance(pointAt(copy, t), pointAt(composite, t)), 1e-12);
  kglCurveRelease(copy);
  kglCurveRelease(composite);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CurveTest, FailedMemberCopyLeavesNothingBehind) {
  PoolWatch pools;
  kglCurve bad{}; // a member of no known type: its copy fails
  bad.type = 11;
  bad.count = 1; // the test's own hold
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), &bad};
  members[0]->count = 1;
  // The composite adds its hold to the test's own, so both members stand at 2 before the copy is
  // tried. The good member comes first, so its finished copy has to be cleaned up when the second
  // one fails.
  kglCurve *composite = kglCurveCreateComposite(2, members);
  EXPECT_EQ(kglCurveCopy(composite, nullptr), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9024);
  EXPECT_EQ(members[0]->count, 2);
  EXPECT_EQ(bad.count, 2);
  auto *list = static_cast<kglPointListData *>(composite->data);
  list->curves[1] = nullptr; // the stack record is not the pool's to free
  bad.count = 1;
  // Lowers the line's count to 1 and passes over the nulled entry; the next release frees the
  // line.
  kglCurveRelease(composite);
  kglCurveRelease(members[0]);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CurveTest, ReleaseFreesAtZeroAndKeepsHeldCurves) {
  PoolWatch pools;
  kglCurve *fresh = line(0, 0, 0, 1, 0, 0);
  kglCurveRelease(fresh);
  EXPECT_EQ(pools.outstanding(), 0);
  kglCurve *held = line(0, 0, 0, 1, 0, 0);
  // Release lowers a count above 1 and frees at 1, just as it frees a new curve at 0.
  held->count = 2;
  kglCurveRelease(held);
  EXPECT_EQ(held->count, 1);
  kglCurveRelease(held);
  EXPECT_EQ(pools.outstanding(), 0);
  kglCurveRelease(nullptr);
}

// A curve shared by far more holders than a signed byte can count lives until
// the last of them lets go.
TEST_F(CurveTest, HundredsOfHoldersKeepACurveAlive) {
  PoolWatch pools;
  kglCurve *curve = line(0, 0, 0, 1, 0, 0);
  std::vector<kglEdge *> edges;
  // An edge takes a hold on its curve, so 600 edges bring the count to 600.
  for (int i = 0; i < 600; i++) edges.push_back(kglEdgeCreate(curve));
  EXPECT_EQ(curve->count, 600);
  for (int i = 0; i < 599; i++) kglEdgeRelease(edges[i]);
  EXPECT_EQ(curve->count, 1);
  expectPoint(pointAt(curve, 1).data(), 1, 0, 0);
  // The last edge lets go of the last hold, which must free the curve along with the edge.
  kglEdgeRelease(edges[599]);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CurveTest, NurbWithoutNurbsCurveIsRefused) {
  EXPECT_EQ(kglCurveCreateNurb(nullptr), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9022);
}

TEST_F(CurveTest, MonitorAnnouncesEveryCreation) {
  // The flags belong to the module and not to the test, so they are cleared again as soon as the
  // text is taken.
  kpgMonitorSetFlags(kglModuleIndex, KGL_MONITOR_CURVE);
  kpgtest::Capture capture;
  kglCurve *circle = unitCircle();
  kglCurve *zero = line(0, 0, 0, 0, 0, 0);
  std::string out = capture.take();
  kpgMonitorSetFlags(kglModuleIndex, 0);
  EXPECT_NE(out.find("kgltest MONITOR:kgl: Creating circle curve\n"), std::string::npos) << out;
  size_t circleLine = out.find("Creating circle curve"),
         ellipseLine = out.find("Creating ellipse curve");
  // A circle is built through the ellipse creator, so one call prints both lines, circle first. In
  // the same way a line with no direction is announced as a line and then as degenerate.
  EXPECT_LT(circleLine, ellipseLine);
  EXPECT_LT(out.find("Creating line curve"), out.find("Creating degenerate curve"));
  for (kglCurve *c : {circle, zero}) kglCurveRelease(c);
}

TEST_F(CurveTest, SecondInitChangesNothing) {
  int index = kglInit();
  // The index must not move, because the monitor calls in these tests address the module by it.
  EXPECT_EQ(kglInit(), index);
  EXPECT_EQ(kglModuleIndex, index);
}
