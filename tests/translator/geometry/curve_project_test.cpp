// Closest points on curve entities (the Newton stage on pcurves included)
// and the crossings of two curve records.
#include <algorithm>
#include <random>

#include "kernel_test_util.h"

using namespace kt;

namespace {

// Points are projected to curves and pairs of curves are intersected, and the results are compared
// with answers known beforehand. The projection tests mostly evaluate a curve at a chosen
// parameter, may shift the point, and expect parameter, foot and distance back. Curves are reached
// through a Slots table by the id that add returns, or passed as records. The Crossings fixture
// keeps the count and parameter arrays of an intersection, which must be released before the next
// call fills them.
class CurveProjection : public KernelTest {};

const double kOrigin3[3] = {0, 0, 0};

// One curve of every kind and shape the translator meets.
struct named_curve {
  const char *name;
  int type;
  void *body;
};

// Allocates new records on each call, so tests share no curve. The caller takes them over; the
// tests here hand every body to a Slots table and free none themselves.
std::vector<named_curve> curve_zoo() {
  const double x[3] = {0.6, 0.8, 0}, z[3] = {0, 0, 1}, v[3] = {0.5, -1, 2};
  const std::vector<double> o = orientation(x, z);
  return {
      {"arc", 2, create_conic(200, v, 2.0, 0.3, 5.5, o.data())},
      {"ellipse", 2, create_conic(204, v, 0.4, 3.0, 1.0, -1.0, 4.0, o.data())},
      {"hyperbola", 2, create_conic(206, v, -0.3, 1.5, 0.7, -1.1, 1.2, o.data())},
      {"parabola", 2, create_conic(208, v, 0.2, 0.8, -2.0, 3.0, o.data())},
      {"string", 3, polyline({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {3, 2, 1}})},
      {"cubic nurbs", 6,
       nurbs(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 0}, {6, 1, -1}, {7, 3, 0}},
             {0, 0, 0, 1, 2, 3, 3, 3}, 0, {10, -5, 2})},
      {"rational quarter circles", 6,
       nurbs(2,
             {{1, 0, 0, 1},
              {1, 1, 0, std::sqrt(0.5)},
              {0, 1, 0, 1},
              {-1, 1, 0, std::sqrt(0.5)},
              {-1, 0, 0, 1}},
             {0, 0, 1, 1, 2, 2}, 1)},
      {"bspline", 6, integer_pcurve(700, 2, {{0, 0, 0}, {2, 3, 0}, {4, -1, 1}, {6, 2, 0}})},
      {"bezier", 6, integer_pcurve(701, 3, {{0, 0, 0}, {1, 4, 0}, {3, -2, 0}, {4, 1, 2}})},
  };
}

TEST_F(CurveProjection, CurvePointsProjectBackToTheirParameter) {
  Slots slots;
  std::mt19937 rng(45);
  // Keeps 2% clear of either end, where projection follows rules of its own (see
  // PcurveFootsAtTheEnds). On a range from 0 to 3, t stays between 0.06 and 2.94.
  std::uniform_real_distribution<double> unit(0.02, 0.98);
  for (const named_curve &c : curve_zoo()) {
    SCOPED_TRACE(c.name);
    const int id = slots.add(c.type, c.body);
    double lo, hi;
    ASSERT_EQ(get_curve_extents(slots.data(), id, &lo, &hi), 0);
    // get_curve_extents reports 0 to 1 for a string, while projection returns leg number plus
    // fraction. The zoo's string has four points, so three legs; the 3 must follow that count.
    if (c.type == 3) hi = 3; // the string's parameter runs over its legs
    for (int k = 0; k < 40; ++k) {
      const double t = lo + unit(rng) * (hi - lo);
      double p[3];
      if (c.type == 3) {
        const gco_segment &s = static_cast<gco_string *>(c.body)->segments[0];
        // Truncation splits t into leg and fraction: 1.4 gives leg 1 and 0.4, the point (1, 0.8,
        // 0) between (1, 0, 0) and (1, 2, 0). As t stays under 3, leg is at most 2.
        const int leg = static_cast<int>(t);
        for (int a = 0; a < 3; ++a)
          p[a] = s.points[3 * leg + a] +
                 (t - leg) * (s.points[3 * leg + 3 + a] - s.points[3 * leg + a]);
      } else {
        ASSERT_EQ(eval_curve_points(slots.data(), id, 1, &t, 0, p), 0);
      }
      double foot[3], u, d;
      ASSERT_EQ(project_point_to_curve(slots.data(), id, p, foot, &u, &d), 0) << t;
      EXPECT_NEAR(u, t, 1e-6) << t;
      EXPECT_LT(d, 1e-6);
      expect_point(foot, p, 1e-6);
    }
  }
}

// Points moved off a pcurve along a normal, by less than the radius of
// curvature, keep their foot and its parameter; the distance is the offset.
TEST_F(CurveProjection, PcurvePointsOffTheCurveAlongANormal) {
  Slots slots;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.02, 0.98), side(-1, 1);
  for (const named_curve &c : curve_zoo()) {
    const int id = slots.add(c.type, c.body);
    // The skip comes after add so that the bodies of the other types are handed over too.
    if (c.type != 6) continue;
    SCOPED_TRACE(c.name);
    double lo, hi;
    ASSERT_EQ(get_curve_extents(slots.data(), id, &lo, &hi), 0);
    for (int k = 0; k < 40; ++k) {
      const double t = lo + unit(rng) * (hi - lo);
      double row[6], n[3];
      ASSERT_EQ(eval_curve_derivs(slots.data(), id, 1, &t, 0, row), 0);
      const double w[3] = {side(rng), side(rng), side(rng)};
      // row holds the point, then the derivative at 3. Its cross product with a random vector is a
      // normal, so the offsets go to varying sides of the curve.
      vec_cross(row + 3, w, n);
      ASSERT_EQ(vec_normalise(n), 0);
      const double off = 0.05;
      const double p[3] = {row[0] + off * n[0], row[1] + off * n[1], row[2] + off * n[2]};
      double foot[3], u, d;
      ASSERT_EQ(project_point_to_curve(slots.data(), id, p, foot, &u, &d), 0) << t;
      EXPECT_NEAR(u, t, 1e-6);
      // The distance can be held tighter than the parameter: at a foot it changes with the square
      // of a parameter error, so 1e-6 in u barely moves it.
      EXPECT_NEAR(d, off, 1e-9);
      expect_point(foot, row, 1e-7);
    }
  }
}

TEST_F(CurveProjection, DispatchByTypeAndKind) {
  Slots slots;
  const int face = slots.add(11, nullptr);
  double p[3] = {0, 0, 0}, foot[3], t, d;
  EXPECT_EQ(project_point_to_curve(slots.data(), face, p, foot, &t, &d), -1);
  gco_conic *bad = create_conic(200, kOrigin3, 1.0, 0.0, 1.0, kIdentity);
  bad->type = 'x';
  EXPECT_EQ(project_point_to_curve_record(bad, 2, p, 1e-6, foot, &t, &d), -1);
  EXPECT_EQ(project_point_to_conic_tol(bad, p, 1e-6, foot, &t, &d), -1);
  EXPECT_EQ(project_point_to_curve_record(bad, 7, p, 1e-6, foot, &t, &d), -1);
  // With its valid kind back, the same record projects. The nearest point to q is the arc's start,
  // (1, 0, 0), at angle 0.
  bad->type = 'a';
  const double q[3] = {2, 0, 1};
  ASSERT_EQ(project_point_to_curve_record(bad, 2, q, 1e-6, foot, &t, &d), 0);
  EXPECT_EQ(t, 0.0);
  free_conic(&bad);
  gco_string *empty = create_string(0);
  EXPECT_EQ(project_point_to_string(empty, p, foot, &t, &d), -1);
  free_string(&empty);
  // Past the end of a single section: on the last leg's extension.
  gco_string *s = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  const double beyond[3] = {1.2, 3, 0};
  ASSERT_EQ(project_point_to_string(s, beyond, foot, &t, &d), 0);
  // Leg number 1 plus fraction 3 along it: the leg climbs from y = 0 to 1 at x = 1, and the point
  // is level with y = 3.
  EXPECT_NEAR(t, 4.0, 1e-12);
  expect_point(foot, {1, 3, 0}, 1e-12);
  free_string(&s);
}

TEST_F(CurveProjection, PcurveFootsAtTheEnds) {
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1});
  double foot[3], t, d;
  // Beyond the ends, on the lines of the end tangents: the ends themselves,
  // not feet on the curve extended past them.
  const double before[3] = {-1, -1, 0};
  ASSERT_EQ(project_point_to_pcurve(pc, before, 1e-6, foot, &t, &d), 0);
  EXPECT_EQ(t, 0.0);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-12);
  expect_point(foot, {0, 0, 0}, 1e-12);
  const double after[3] = {3, -1, 0};
  ASSERT_EQ(project_point_to_pcurve(pc, after, 1e-6, foot, &t, &d), 0);
  EXPECT_EQ(t, 1.0);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-12);
  expect_point(foot, {2, 0, 0}, 1e-12);
  // Within 0.001 of an end, on its tangent: the foot on the tangent, just
  // outside the range.
  const double close[3] = {-2e-4, -2e-4, 0};
  // The curve is x = 2t, y = 2t(1 - t), so its start tangent is (2, 2, 0) and the point lies on it
  // at t = -1e-4, about 2.8e-4 from the end.
  ASSERT_EQ(project_point_to_pcurve(pc, close, 1e-6, foot, &t, &d), 0);
  EXPECT_LT(t, 0.0);
  EXPECT_LT(d, 1e-6);
  const double inside[3] = {1, 2, 0};
  ASSERT_EQ(project_point_to_pcurve(pc, inside, 1e-8, foot, &t, &d), 0);
  EXPECT_NEAR(t, 0.5, 1e-9);
  EXPECT_NEAR(d, 1.5, 1e-9);
  free_pcurve(&pc);
}

// ---- crossings ------------------------------------------------------------------

// A curve body's point at a native parameter, through a slot that borrows it.
int eval_borrowed(int type, void *body, double t, double *p) {
  entity_header h{};
  h.type = static_cast<unsigned char>(type);
  // eval_curve_points finds a curve by its index in a table, so slot and header form a table of
  // one on the stack. The body stays the caller's.
  gco_data slot{0, -1, &h, nullptr, nullptr, body};
  return eval_curve_points(&slot, 0, 1, &t, 0, p);
}

class Crossings : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    rk_repair_install_kernel_calls(); // the solid check's crossing iterations
  }
  void TearDown() override {
    std::free(a);
    std::free(b);
    KernelTest::TearDown();
  }
  // Call before reusing n, a and b: it releases the arrays of the last intersection, and -1 makes
  // a count that was not written stand out.
  void reset() {
    std::free(a);
    std::free(b);
    a = b = nullptr;
    n = -1;
  }
  int n = -1;
  // Filled by intersect_curves and owned by the fixture. They stay null after a search without
  // crossings, which std::free accepts.
  double *a = nullptr, *b = nullptr;
};

TEST_F(Crossings, TwoLegsCrossAtTheirFractions) {
  gco_string *s = polyline({{0, 0, 0}, {2, 0, 0}});
  gco_string *t = polyline({{1, -1, 0}, {1, 3, 0}});
  gco_string *short_leg = polyline({{3, -1, 0}, {3, 1, 0}});
  gco_string *parallel = polyline({{0, 1, 0}, {2, 1, 0}});
  ASSERT_EQ(intersect_curves(s, 3, t, 3, 1e-6, &n, &a, &b), 0);
  ASSERT_EQ(n, 1);
  // They cross at (1, 0, 0): 1 of 2 along the first leg, 1 of 4 along the second.
  EXPECT_NEAR(a[0], 0.5, 1e-15);
  EXPECT_NEAR(b[0], 0.25, 1e-15);
  reset();
  // The lines meet beyond the first leg's end: searched, nothing found.
  ASSERT_EQ(intersect_curves(s, 3, short_leg, 3, 1e-6, &n, &a, &b), 0);
  // The lines meet at x = 3, fraction 1.5 of the first leg. A completed search returns 0, unlike
  // the parallel pair below.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(intersect_curves(s, 3, parallel, 3, 1e-6, &n, &a, &b), -1);
  EXPECT_EQ(n, 0);
  for (gco_string *x : {s, t, short_leg, parallel}) free_string(&x);
}

TEST_F(Crossings, ParametersOnTheFirstCurveComeFirstForEveryPair) {
  // A unit circle, a line through it and a straight pcurve across it: every
  // crossing is known.
  gco_conic *circle = create_conic(200, kOrigin3, 1.0, 0.0, 2 * kPi, kIdentity);
  gco_string *line = polyline({{-2, 0.5, 0}, {2, 0.5, 0}});
  gco_pcurve *pc = nurbs(1, {{0.5, -2, 0}, {0.5, 2, 0}}, {0, 1});
  struct pair_case {
    void *first;
    int type1;
    void *second;
    int type2, crossings;
  } cases[] = {{circle, 2, line, 3, 2}, {line, 3, circle, 2, 2}, {circle, 2, pc, 6, 2},
               {pc, 6, circle, 2, 2},   {pc, 6, line, 3, 1},     {line, 3, pc, 6, 1}};
  for (const pair_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type1) + " x " + std::to_string(c.type2));
    reset();
    ASSERT_EQ(intersect_curves(c.first, c.type1, c.second, c.type2, 1e-6, &n, &a, &b), 0);
    ASSERT_EQ(n, c.crossings);
    for (int k = 0; k < n; ++k) {
      double pa[3], pb[3];
      // a belongs to the first argument, b to the second. For line and circle the crossing at x =
      // 0.866 is 0.717 on the line and 0.524 on the circle; exchanged, they would give different
      // points.
      ASSERT_EQ(eval_borrowed(c.type1, c.first, a[k], pa), 0);
      ASSERT_EQ(eval_borrowed(c.type2, c.second, b[k], pb), 0);
      expect_point(pa, pb, 1e-6);
    }
  }
  reset();
  EXPECT_EQ(intersect_curves(circle, 2, circle, 7, 1e-6, &n, &a, &b), -1);
  EXPECT_EQ(intersect_curves(circle, 9, line, 3, 1e-6, &n, &a, &b), -1);
  free_conic(&circle);
  free_string(&line);
  free_pcurve(&pc);
}

} // namespace
