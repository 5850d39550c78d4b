// Curve entity services of the repair passes: the iterative crossings of
// lines, circles and pcurves against their analytic crossings, splits that
// leave two pieces meeting at the value, joins and restarts of pcurves, and
// the closest point on one pcurve span.
#include <cmath>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);
const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The corner at (1, 0, 0) makes this string bent, so it is no single line: the crossing and split
// calls must refuse it.
const double bent_points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
// The four compass points are the quarter turns of a radius 5 circle about the origin, used as
// expected ends and midpoints.
const double origin_point[3] = {0, 0, 0}, east[3] = {5, 0, 0}, west[3] = {-5, 0, 0};
const double north[3] = {0, 5, 0}, south[3] = {0, -5, 0};

// The identity frame measures angles from +x towards +y, so a full circle starts and ends at (cx +
// r, cy). The caller owns the result.
gco_conic *circle(double cx, double cy, double r, double a0 = 0, double a1 = 2 * pi) {
  const double centre[3] = {cx, cy, 0};
  return create_conic(200, centre, r, a0, a1, identity);
}

// The conic is only a source and is freed here; the caller owns the pcurve until it frees it or
// adds it to a block. EXPECT is used because ASSERT needs a function that returns void.
gco_pcurve *circle_pcurve(double cx, double cy, double r) {
  gco_conic *c = circle(cx, cy, r);
  gco_pcurve *pc = nullptr;
  EXPECT_EQ(conic_to_pcurve(c, &pc), 0);
  free_conic(&c);
  return pc;
}

void point_at(gco_pcurve *pc, double t, double out[3]) {
  ASSERT_EQ(eval_pcurve_points(pc, 1, &t, 0, out), 0);
}

void range_of(const gco_pcurve *pc, double *s, double *e) { get_pcurve_extents(pc, s, e); }

double gap(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// ---- crossings ------------------------------------------------------------------

TEST(CurveCrossings, ALineMeetsACircleAtItsAnalyticCrossing) {
  gco_conic *c = circle(0, 0, 5);
  // The line x = 3 crosses the circle at (3, +-4).
  gco_string *line = create_string(302, 3.0, -10.0, 0.0, 3.0, 10.0, 0.0, 304);
  // The line has two crossings with the circle, and the starting guess picks one: (3.4, 3.5) is
  // near the upper. The call overwrites p with the crossing and sets t to the circle's angle
  // there, about 0.927.
  double p[3] = {3.4, 3.5, 0}, t = 0;
  ASSERT_EQ(intersect_curve_with_line(c, 2, line, p, 1e-7, &t), 0);
  EXPECT_NEAR(p[0], 3, 1e-6);
  EXPECT_NEAR(p[1], 4, 1e-6);
  EXPECT_NEAR(t, std::atan2(4.0, 3.0), 1e-6);
  // The same through the pair entry, from below.
  double q[3] = {2.5, -4.5, 0};
  // Each curve is passed with its entity type, 2 for the conic and 3 for the string. The guess
  // below the x axis now leads to (3, -4).
  ASSERT_EQ(intersect_curve_pair(c, 2, line, 3, q, 1e-7, &t), 0);
  EXPECT_NEAR(q[0], 3, 1e-6);
  EXPECT_NEAR(q[1], -4, 1e-6);
  free_string(&line);
  free_conic(&c);
}

TEST(CurveCrossings, TwoCirclesMeetAtTheirAnalyticCrossing) {
  // Radius 5 about the origin and about (6, 0): crossings at (3, +-4).
  gco_conic *a = circle(0, 0, 5), *b = circle(6, 0, 5);
  // The centres are 6 apart, so the crossings lie at x = 3 and y = +-sqrt(25 - 9) = +-4. The angle
  // expected below is the one about the first circle's centre; about the second it would be
  // atan2(4, -3).
  double p[3] = {2.5, 4.4, 0}, t = 0;
  ASSERT_EQ(intersect_curve_pair(a, 2, b, 2, p, 1e-8, &t), 0);
  EXPECT_NEAR(p[0], 3, 1e-6);
  EXPECT_NEAR(p[1], 4, 1e-6);
  EXPECT_NEAR(t, std::atan2(4.0, 3.0), 1e-6);
  free_conic(&a);
  free_conic(&b);
}

TEST(CurveCrossings, APcurveMeetsALineAndACircle) {
  gco_pcurve *pc = circle_pcurve(0, 0, 5);
  gco_string *line = create_string(302, 3.0, -10.0, 0.0, 3.0, 10.0, 0.0, 304);
  double p[3] = {3.3, 3.7, 0}, t = 0, on[3];
  ASSERT_EQ(intersect_curve_pair(pc, 6, line, 3, p, 1e-8, &t), 0);
  EXPECT_NEAR(p[0], 3, 1e-6);
  EXPECT_NEAR(p[1], 4, 1e-6);
  // A pcurve's parameter need not be the angle, so t is checked by evaluating the curve there and
  // comparing points, not against atan2.
  point_at(pc, t, on);
  EXPECT_LT(gap(on, p), 1e-6); // the parameter is the crossing's on the first curve
  // The circle as the first curve, the pcurve as the other.
  gco_conic *b = circle(6, 0, 5);
  double q[3] = {2.6, -4.3, 0};
  ASSERT_EQ(intersect_curve_pair(b, 2, pc, 6, q, 1e-8, &t), 0);
  EXPECT_NEAR(q[0], 3, 1e-6);
  EXPECT_NEAR(q[1], -4, 1e-6);
  free_conic(&b);
  free_string(&line);
  free_pcurve(&pc);
}

TEST(CurveCrossings, ATangentAlongTheLineFailsAndAnotherTypeIsRefused) {
  gco_conic *c = circle(0, 0, 5);
  // The line y = 5 touches the circle at (0, 5), where its tangent runs along it.
  const double origin[3] = {0, 5, 0}, along[3] = {2, 0, 0};
  // The guess sits 0.5 above the touching point, so the refusal is tested from a start close to
  // the contact.
  double p[3] = {0, 5.5, 0}, t = 0;
  EXPECT_EQ(intersect_curve_with_line_dir(c, 2, origin, along, p, 1e-9, &t), -1);
  double q[3] = {1, 1, 0};
  // Type 9 is refused even though the pointer is a valid conic: the type argument decides how a
  // curve is read.
  EXPECT_EQ(intersect_curve_pair(c, 2, c, 9, q, 1e-6, &t), -1);
  gco_string *bent = create_string(301, 3, bent_points, 304);
  EXPECT_EQ(intersect_curve_with_line(c, 2, bent, q, 1e-6, &t), -1);
  free_string(&bent);
  free_conic(&c);
}

// ---- span projection ------------------------------------------------------------

TEST(PcurveSpan, FindsTheFootOnTheSpanAndKeepsABetterAnswer) {
  gco_pcurve *pc = circle_pcurve(0, 0, 5);
  // The samples read below exist only once the spans are built. Span i runs from sample i - 1 to
  // sample i, so two samples are the least that give span 1.
  ASSERT_EQ(build_pcurve_spans(pc), 0);
  const gco_pcurve_spans *sp = pc->spans;
  ASSERT_GE(sp->nsamples, 2);
  const double tm = 0.5 * (sp->samples[0] + sp->samples[1]);
  double mid[3];
  point_at(pc, tm, mid);
  const double r = gap(mid, origin_point);
  // Scaling by 1.2 moves the point straight out from the circle's centre, so its foot stays at
  // mid. With r = 5 it lies at radius 6, a distance of 1.
  const double p[3] = {mid[0] * 1.2, mid[1] * 1.2, 0};
  // The distance is both input and output: it holds the best found so far, and 1e9 lets this
  // span's answer replace it.
  double x[3] = {0, 0, 0}, t = -1, d = 1e9;
  ASSERT_EQ(project_point_to_pcurve_span(pc, p, 1, x, &t, &d), 0);
  EXPECT_NEAR(d, 0.2 * r, 1e-6);
  EXPECT_LT(gap(x, mid), 1e-5);
  EXPECT_NEAR(t, tm, 1e-4);
  // A distance already better than this span can give leaves everything.
  double y[3] = {7, 7, 7}, u = -1, e = 0.1;
  // The span's best is 1, worse than the 0.1 passed in. The call still returns 0, so success alone
  // does not mean that the outputs changed.
  ASSERT_EQ(project_point_to_pcurve_span(pc, p, 1, y, &u, &e), 0);
  EXPECT_EQ(e, 0.1);
  EXPECT_EQ(u, -1);
  EXPECT_EQ(y[0], 7);
  // Valid spans run from 1 to nsamples - 1, so both neighbours of that range are refused.
  EXPECT_EQ(project_point_to_pcurve_span(pc, p, 0, y, &u, &e), -1);
  EXPECT_EQ(project_point_to_pcurve_span(pc, p, sp->nsamples, y, &u, &e), -1);
  free_pcurve(&pc);
}

// ---- splits ---------------------------------------------------------------------

class CurveSplitTest : public testing::Test {
 protected:
  // Curves added to the block are released with it in TearDown, so the tests below do not free
  // them.
  gco_block block{};
  void SetUp() override { model_unit_factor = 1.0; }
  void TearDown() override { free_gco_block(&block); }
  // Adding a point and deleting it again leaves a valid index with an empty slot, which is what a
  // split needs for its second piece.
  int free_slot() {
    const int id = gco_fixture_add(&block, 1, create_point(100, 0.0, 0.0, 0.0), 'g');
    delete_gco_entity(block.slots, id);
    return id;
  }
  // The cast is unchecked, so T must match the slot's type. The body is looked up on each call, so
  // a pointer taken after a split is the current one.
  template <typename T>
  T *body(int id) const {
    return static_cast<T *>(block.slots[id].body);
  }
};

TEST_F(CurveSplitTest, AConicSplitsIntoTwoArcsMeetingAtTheValue) {
  gco_fixture_design(&block, "split");
  const int curve = gco_fixture_add(&block, 2, circle(0, 0, 5, 0, pi), 'g');
  const int copy = free_slot();
  ASSERT_EQ(split_curve_entity(block.slots, curve, copy, 1.0), 0);
  EXPECT_EQ(body<gco_conic>(curve)->start_angle, 0);
  EXPECT_EQ(body<gco_conic>(curve)->end_angle, 1.0);
  EXPECT_EQ(body<gco_conic>(copy)->start_angle, 1.0);
  EXPECT_EQ(body<gco_conic>(copy)->end_angle, pi);
  EXPECT_EQ(block.slots[copy].status, block.slots[curve].status);
  ASSERT_NE(block.slots[copy].header, nullptr);
  EXPECT_EQ(block.slots[copy].header->type, 2);
  // The two slots need bodies of their own, or freeing the block would release one body twice.
  EXPECT_NE(block.slots[copy].body, block.slots[curve].body);
}

TEST_F(CurveSplitTest, AStringSplitsAtItsFractionAndRefusesOtherStrings) {
  gco_fixture_design(&block, "split");
  const int curve =
      gco_fixture_add(&block, 3, create_string(302, 0.0, 0.0, 0.0, 4.0, 0.0, 0.0, 304), 'g');
  const int copy = free_slot();
  // For a string the value is a fraction of its length: 0.25 of the way from x = 0 to x = 4 is x =
  // 1. Points are stored as x, y, z in turn, so indices 0 and 3 are the x of the start and the
  // end.
  ASSERT_EQ(split_curve_entity(block.slots, curve, copy, 0.25), 0);
  const double *own = body<gco_string>(curve)->segments[0].points;
  const double *other = body<gco_string>(copy)->segments[0].points;
  EXPECT_EQ(own[0], 0);
  EXPECT_EQ(own[3], 1);
  EXPECT_EQ(other[0], 1);
  EXPECT_EQ(other[3], 4);
  const int bent = gco_fixture_add(&block, 3, create_string(301, 3, bent_points, 304), 'g');
  const int unused = free_slot();
  EXPECT_EQ(split_curve_entity(block.slots, bent, unused, 0.5), -1);
  // A refused split must leave the target slot empty, with its negative status and no body.
  EXPECT_LT(block.slots[unused].status, 0);
  EXPECT_EQ(block.slots[unused].body, nullptr);
  EXPECT_EQ(split_curve_entity(block.slots, unused, curve, 0.5), -1); // not a curve
}

TEST_F(CurveSplitTest, APcurveSplitsIntoTwoPiecesMeetingAtTheValue) {
  gco_fixture_design(&block, "split");
  gco_pcurve *pc = circle_pcurve(0, 0, 5);
  double s, e, at[3];
  range_of(pc, &s, &e);
  // A value off the middle tells the two pieces apart. Its point is taken before the split, which
  // changes the curve in place.
  const double v = s + 0.3 * (e - s);
  point_at(pc, v, at);
  const int curve = gco_fixture_add(&block, 6, pc, 'g');
  const int copy = free_slot();
  ASSERT_EQ(split_curve_entity(block.slots, curve, copy, v), 0);
  gco_pcurve *first = body<gco_pcurve>(curve), *second = body<gco_pcurve>(copy);
  double a0, a1, b0, b1, p[3];
  // Each piece's own range is read back, so the checks compare points and do not depend on how the
  // pieces are parametrised.
  range_of(first, &a0, &a1);
  range_of(second, &b0, &b1);
  point_at(first, a1, p);
  EXPECT_LT(gap(p, at), 1e-6);
  point_at(second, b0, p);
  EXPECT_LT(gap(p, at), 1e-6);
  // The circle is closed, so the outer ends of both pieces are its old seam at (5, 0, 0).
  point_at(first, a0, p);
  EXPECT_LT(gap(p, east), 1e-6);
  point_at(second, b1, p);
  EXPECT_LT(gap(p, east), 1e-6);
}

// ---- joins and restarts ------------------------------------------------------------

TEST(PcurveJoin, TwoHalvesJoinIntoTheWhole) {
  gco_pcurve *whole = circle_pcurve(0, 0, 5);
  double s, e;
  range_of(whole, &s, &e);
  const double m = 0.5 * (s + e);
  gco_pcurve *a = copy_pcurve(&whole), *b = copy_pcurve(&whole);
  // Both copies keep the whole curve's data and differ only in their trims, so the join has to
  // honour the extents. The end of a and the start of b meet at m.
  a->trim_flag = 1, a->extents[0] = s, a->extents[1] = m;
  b->trim_flag = 1, b->extents[0] = m, b->extents[1] = e;
  gco_pcurve *joined = nullptr;
  ASSERT_EQ(join_pcurves(a, b, &joined), 0);
  ASSERT_NE(joined, nullptr);
  double j0, j1;
  range_of(joined, &j0, &j1);
  // Every point of the joined curve lies on the circle, and it covers it:
  // the half-way point of its range is the far side.
  for (int i = 0; i <= 16; ++i) {
    double p[3];
    point_at(joined, j0 + (j1 - j0) * i / 16, p);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 5, 1e-6) << i;
  }
  double p[3];
  point_at(joined, j0, p);
  EXPECT_LT(gap(p, east), 1e-6);
  point_at(joined, j1, p);
  EXPECT_LT(gap(p, east), 1e-6);
  // The offset m - s is counted from the joined curve's own start, so its range may begin
  // elsewhere than s but must keep its scale.
  point_at(joined, m - s + j0, p);
  EXPECT_LT(gap(p, west), 1e-6);
  free_pcurve(&joined);
  // Ends that do not meet, and different degrees, are refused.
  EXPECT_EQ(join_pcurves(b, b, &joined), -1);
  b->degree = static_cast<short>(b->degree + 1);
  EXPECT_EQ(join_pcurves(a, b, &joined), -1);
  b->degree = static_cast<short>(b->degree - 1);
  free_pcurve(&a);
  free_pcurve(&b);
  free_pcurve(&whole);
}

TEST(PcurveRestart, AClosedPcurveStartsAtThePoint) {
  gco_pcurve *pc = circle_pcurve(0, 0, 5);
  const double from[3] = {0, 6, 0}; // its foot is (0, 5)
  gco_pcurve *restarted = nullptr;
  ASSERT_EQ(restart_closed_pcurve(pc, from, &restarted), 0);
  ASSERT_NE(restarted, nullptr);
  double r0, r1, p[3];
  range_of(restarted, &r0, &r1);
  point_at(restarted, r0, p);
  EXPECT_LT(gap(p, north), 1e-5);
  point_at(restarted, r1, p);
  EXPECT_LT(gap(p, north), 1e-5);
  // Still the whole circle, run the same way.
  point_at(restarted, 0.5 * (r0 + r1), p);
  EXPECT_LT(gap(p, south), 1e-4);
  // The quarter point shows the direction: from (0, 5) the original sense reaches (-5, 0) first,
  // while a reversed curve would reach (5, 0). The half-way point alone is the same for both.
  point_at(restarted, r0 + 0.25 * (r1 - r0), p);
  EXPECT_LT(gap(p, west), 1e-4);
  free_pcurve(&restarted);
  // An open piece is no closed pcurve.
  double s, e;
  range_of(pc, &s, &e);
  // Trimmed to its first half, the curve runs from (5, 0) to (-5, 0), so its ends no longer meet.
  // The refusal must also leave the output pointer null.
  pc->trim_flag = 1, pc->extents[0] = s, pc->extents[1] = 0.5 * (s + e);
  EXPECT_EQ(restart_closed_pcurve(pc, from, &restarted), -1);
  EXPECT_EQ(restarted, nullptr);
  free_pcurve(&pc);
}

} // namespace
