// Trimming and halving of edge curves: a pcurve run on to a vertex past its
// end, cuts near one end that keep the curve's parameters, and the halves
// of conics, strings and pcurves.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);

class HalvingTest : public testing::Test {
 protected:
  gco_block block{};
  void SetUp() override {
    model_unit_factor = 1.0;
    gco_fixture_design(&block, "halving");
  }
  void TearDown() override { free_gco_block(&block); }

  // A planar cubic over the distinct knots given (single inner knots).
  int cubic(const std::vector<double> &distinct, int rational = 0) {
    std::vector<double> knots{distinct.front(), distinct.front(), distinct.front()};
    for (size_t i = 1; i + 1 < distinct.size(); ++i) knots.push_back(distinct[i]);
    knots.insert(knots.end(), 3, distinct.back());
    const int n = static_cast<int>(knots.size()) - 2;
    std::vector<double> points;
    for (int i = 0; i < n; ++i) points.insert(points.end(), {double(i), std::sin(1.3 * i), 0, 1});
    if (rational) points[7] = 0.7;
    const double o[3] = {0, 0, 0}, ext[2] = {distinct.front(), distinct.back()};
    return gco_fixture_add(
        &block, 6,
        create_pcurve(702, 3, n, points.data(), knots.data(), o, 0, ext, 0, rational, 0, 0, 0),
        'g');
  }
  gco_pcurve *pcurve(int id) { return static_cast<gco_pcurve *>(block.slots[id].body); }
  void point(int id, double t, int mode, double out[3]) {
    ASSERT_EQ(eval_curve_points(block.slots, id, 1, &t, mode, out), 0);
  }
  int free_slot() { return gco_fixture_add(&block, 2, create_conic(-1, nullptr), 'g'); }
};

double gap(const double *a, const double *b) {
  double d;
  point_distance(a, b, &d);
  return d;
}

TEST_F(HalvingTest, APcurveSplitsAtItsMostCentralKnot) {
  struct case_ {
    std::vector<double> knots;
    double split;
  };
  const case_ cases[] = {
      {{0, 0.3, 0.6, 1}, 0.6},    // 0.6 x 0.4 beats 0.3 x 0.7
      {{0, 0.25, 0.75, 1}, 0.25}, // a tie: the earlier
      {{0, 2}, 1.0},              // no inner knot: the middle
  };
  for (const case_ &c : cases) {
    const int id = cubic(c.knots), second = free_slot();
    double at[3], first_end[3], second_start[3], start[3], end[3];
    point(id, c.split, 0, at);
    point(id, 0, 1, start);
    point(id, 1, 1, end);
    ASSERT_EQ(split_pcurve_mid(block.slots, id, second), 0);
    ASSERT_EQ(block.slots[second].header->type, GCO_PCURVE);
    point(id, 1, 1, first_end);
    point(second, 0, 1, second_start);
    EXPECT_LT(gap(first_end, at), 1e-9) << c.split;
    EXPECT_LT(gap(second_start, at), 1e-9) << c.split;
    point(id, 0, 1, first_end);
    point(second, 1, 1, second_start);
    EXPECT_LT(gap(first_end, start), 1e-9);
    EXPECT_LT(gap(second_start, end), 1e-9);
  }
  // Only NURBS pcurves are halved.
  const int id = cubic({0, 1});
  pcurve(id)->kind = 's';
  const int second = free_slot();
  EXPECT_EQ(split_pcurve_mid(block.slots, id, second), -1);
  EXPECT_EQ(block.slots[second].header->type, GCO_CONIC);
}

TEST_F(HalvingTest, AFullCircleSplitsIntoTwoHalves) {
  const double o[3] = {0, 0, 0}, frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int circle = gco_fixture_add(&block, 2, create_conic(200, o, 3.0, 0.0, 2 * pi, frame), 'g');
  const int second = free_slot();
  ASSERT_EQ(split_conic_mid(block.slots, circle, second), 0);
  const gco_conic *a = static_cast<gco_conic *>(block.slots[circle].body);
  const gco_conic *b = static_cast<gco_conic *>(block.slots[second].body);
  EXPECT_EQ(a->start_angle, 0);
  EXPECT_EQ(a->end_angle, pi);
  EXPECT_EQ(b->start_angle, pi);
  EXPECT_EQ(b->end_angle, 2 * pi);
  EXPECT_EQ(block.slots[second].header->dependency, block.slots[circle].header->dependency);
  EXPECT_EQ(split_conic_mid(block.slots, circle, circle), -1);
}

TEST_F(HalvingTest, AStringSplitsAtTheMidpointOfItsSegment) {
  const double ends[6] = {0, 0, 0, 4, 2, 0};
  const int s = gco_fixture_add(&block, 3, create_string(303, ends, 304), 'g');
  const int second = free_slot();
  ASSERT_EQ(split_string_mid(block.slots, s, second), 0);
  const double *a = static_cast<gco_string *>(block.slots[s].body)->segments[0].points;
  const double *b = static_cast<gco_string *>(block.slots[second].body)->segments[0].points;
  EXPECT_EQ(std::vector<double>(a, a + 6), (std::vector<double>{0, 0, 0, 2, 1, 0}));
  EXPECT_EQ(std::vector<double>(b, b + 6), (std::vector<double>{2, 1, 0, 4, 2, 0}));
}

TEST_F(HalvingTest, EndTrimsKeepTheCurvesParameters) {
  const int id = cubic({0, 0.3, 0.6, 1});
  double before[3], after[3];
  point(id, 0.8, 0, before);
  struct case_ {
    double x;
    int end;
    bool changes;
  };
  const case_ cases[] = {
      {0.7, 0, false},      // the start end, but in the second half
      {0.3, 1, false},      // the end, but in the first half
      {1 - 5e-7, 1, false}, // within 1e-6 of the range from the end
      {0.2, 0, true},       // cut at the start
      {0.9, 1, true},       // and at the end
  };
  for (const case_ &c : cases) {
    double s0, e0, s1, e1;
    ASSERT_EQ(get_curve_extents(block.slots, id, &s0, &e0), 0);
    ASSERT_EQ(trim_edge_curve_end(block.slots, id, c.x, c.end), 0);
    ASSERT_EQ(get_curve_extents(block.slots, id, &s1, &e1), 0);
    if (!c.changes) {
      EXPECT_EQ(s1, s0);
      EXPECT_EQ(e1, e0);
      continue;
    }
    EXPECT_NEAR(c.end == 0 ? s1 : e1, c.x, 1e-12);
  }
  // The parameter 0.8 still names the same point.
  point(id, 0.8, 0, after);
  EXPECT_LT(gap(before, after), 1e-9);
}

TEST_F(HalvingTest, AVertexPastTheEndRunsTheCurveOnToIt) {
  for (int rational : {0, 1}) {
    const int id = cubic({0, 0.5, 1}, rational);
    // The curve's own polynomial run on: a point on it past the end lies
    // on the extended curve.
    gco_pcurve *pc = pcurve(id);
    const int n = pc->npoints;
    const std::vector<double> knots_of_cubic(pc->knots, pc->knots + n + 2);
    std::vector<double> h(4 * n);
    for (int i = 0; i < n; ++i) {
      const double w = pc->points[4 * i + 3];
      for (int c = 0; c < 3; ++c) h[4 * i + c] = pc->points[4 * i + c] * w;
      h[4 * i + 3] = w;
    }
    double beyond[4];
    ASSERT_EQ(eval_nurbs_derivs(h.data(), n, 3, pc->knots, 0, nullptr, 4, 0, 1.2, beyond), 0);
    for (int c = 0; c < 3; ++c) beyond[c] /= beyond[3];
    double param = 0, distance = 1;
    ASSERT_EQ(locate_point_on_pcurve_end(block.slots, id, beyond, &param, &distance), 0)
        << rational;
    EXPECT_NEAR(param, 1.2, 1e-6);
    EXPECT_LT(distance, 1e-6);
    EXPECT_NE(pcurve(id), pc); // the slot holds the longer copy
    // Within its old range the curve is what it was.
    for (double t : {0.0, 0.3, 0.5, 0.9, 1.0}) {
      double was[4], now[3];
      ASSERT_EQ(eval_nurbs_derivs(h.data(), n, 3, knots_of_cubic.data(), 0, nullptr, 4, 0, t, was),
                0);
      point(id, t, 0, now);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(now[c], was[c] / was[3], 1e-9) << t;
    }
  }
  const int id = cubic({0, 0.5, 1});
  gco_pcurve *pc = pcurve(id);
  double end[3], param, distance;
  point(id, 1, 1, end);
  // Exactly at the end: neither past it nor before the start.
  EXPECT_EQ(locate_point_on_pcurve_end(block.slots, id, end, &param, &distance), -1);
  // Too far past it: refused without a copy.
  double far[3] = {end[0] + 100, end[1], end[2]};
  EXPECT_EQ(locate_point_on_pcurve_end(block.slots, id, far, &param, &distance), -1);
  EXPECT_EQ(pcurve(id), pc);
  // Before the start, on the curve's first span run back.
  std::vector<double> hp(4 * pc->npoints);
  for (int i = 0; i < pc->npoints; ++i)
    for (int c = 0; c < 4; ++c) hp[4 * i + c] = c < 3 ? pc->points[4 * i + c] : 1.0;
  double start[4];
  ASSERT_EQ(eval_nurbs_derivs(hp.data(), pc->npoints, 3, pc->knots, 0, nullptr, 4, 0, -0.1, start),
            0);
  ASSERT_EQ(locate_point_on_pcurve_end(block.slots, id, start, &param, &distance), 0);
  EXPECT_NEAR(param, -0.1, 1e-6);
  EXPECT_LT(distance, 1e-6);
}

TEST_F(HalvingTest, LocalRangesByCurveKind) {
  const double ends[6] = {0, 0, 0, 4, 0, 0};
  const int s = gco_fixture_add(&block, 3, create_string(303, ends, 304), 'g');
  ASSERT_EQ(set_curve_trim_range_local(block.slots, s, 0.25, 0.5), 0);
  const double *p = static_cast<gco_string *>(block.slots[s].body)->segments[0].points;
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[3], 2);
  const int id = cubic({0, 0.3, 0.6, 1});
  ASSERT_EQ(set_curve_trim_range_local(block.slots, id, 0.1, 0.7), 0);
  double a, b;
  ASSERT_EQ(get_curve_extents(block.slots, id, &a, &b), 0);
  EXPECT_NEAR(a, 0.1, 1e-12);
  EXPECT_NEAR(b, 0.7, 1e-12);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int plane = gco_fixture_add(&block, 31, create_cylinder(3000, 1, o, x, z), 'g');
  EXPECT_EQ(set_curve_trim_range_local(block.slots, plane, 0, 1), -1);
}

} // namespace
