// Face width analysis: the closest point on a pcurve from a start
// parameter, the pieces of edge curves, and the crossings and narrow places
// recorded on faces.
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// A NURBS pcurve of the degree through the control points (x, y, z), with
// clamped uniform knots 0..spans.
gco_pcurve *nurbs(int degree, const std::vector<std::array<double, 3>> &pts) {
  // With n control points there are n - degree spans, and each end knot is repeated degree times,
  // not degree + 1, so n + degree - 1 knots in all. Nine points of degree 3 give 0 0 0 1 2 3 4 5 6
  // 6 6.
  const int n = static_cast<int>(pts.size());
  std::vector<double> cp, knots;
  // Four values a point, the last a weight of 1, so the curve is an ordinary polynomial spline.
  for (const auto &p : pts) cp.insert(cp.end(), {p[0], p[1], p[2], 1});
  const int spans = n - degree;
  for (int i = 0; i < degree; ++i) knots.push_back(0);
  for (int i = 1; i < spans; ++i) knots.push_back(i);
  for (int i = 0; i < degree; ++i) knots.push_back(spans);
  const double origin[3] = {0, 0, 0}, extents[2] = {0, double(spans)};
  return create_pcurve(702, degree, n, cp.data(), knots.data(), origin, 0, extents, 0, 0, 0, 0, 0);
}

// A zigzag of nine control points, y swinging between -1 and 2 while z climbs. Its parameter runs
// from 0 to 6, and the tests below write that 6 out.
gco_pcurve *wave() {
  std::vector<std::array<double, 3>> pts;
  for (int i = 0; i < 9; ++i) pts.push_back({double(i), (i % 2) ? 2.0 : -1.0, 0.5 * i});
  return nurbs(3, pts);
}

TEST(PcurveFrom, AStartOnThePointIsTheAnswer) {
  gco_pcurve *pc = wave();
  double X[3], foot[3], t = 0, d = 0;
  const double start = 2.3;
  ASSERT_EQ(eval_pcurve_points(pc, 1, &start, 0, X), 0);
  ASSERT_EQ(project_point_to_pcurve_from(pc, X, 1e-6, start, foot, &t, &d), 0);
  // Exact equality on purpose: a start already at the foot must come back unchanged, not refined
  // by a rounding step.
  EXPECT_EQ(t, start);
  EXPECT_LT(d, 1e-12);
  free_pcurve(&pc);
}

TEST(PcurveFrom, FromANearbyStartItFindsTheGeneralAnswer) {
  gco_pcurve *pc = wave();
  for (int k = 0; k < 40; ++k) {
    // A point just off the curve: its closest point is the one it came from.
    const double at = 0.05 + 0.145 * k;
    double row[6];
    ASSERT_EQ(eval_pcurve_derivs(pc, 1, &at, 0, row), 0);
    // The row is the point followed by its derivative. (-y', x', 0) is at right angles to the
    // tangent, so moving along it leaves the foot at the same parameter.
    const double X[3] = {row[0] - 0.01 * row[4], row[1] + 0.01 * row[3], row[2]};
    double f1[3], t1 = 0, d1 = 0, f2[3], t2 = 0, d2 = 0;
    ASSERT_EQ(project_point_to_pcurve(pc, X, 1e-6, f1, &t1, &d1), 0);
    // One start on either side. The clamp keeps the start inside 0..6: for k = 0, 0.05 - 0.2 would
    // fall below the first knot.
    for (double start : {std::fmax(0.0, at - 0.2), std::fmin(6.0, at + 0.2)}) {
      ASSERT_EQ(project_point_to_pcurve_from(pc, X, 1e-6, start, f2, &t2, &d2), 0);
      EXPECT_NEAR(t2, t1, 1e-5) << k << " from " << start;
      EXPECT_NEAR(d2, d1, 1e-8) << k << " from " << start;
    }
  }
  free_pcurve(&pc);
}

// These points can lie far from the curve, where a local search may settle on another foot than
// the general one. So the test checks the condition for a closest point instead of comparing the
// two answers.
TEST(PcurveFrom, FromAnyStartItEndsAtAClosestPointOfItsNeighbourhood) {
  gco_pcurve *pc = wave();
  for (int k = 0; k < 40; ++k) {
    const double X[3] = {0.15 * k, 0.3 * std::sin(k), 0.1 * k + 0.2};
    double f[3], t = 0, d = 0, row[6];
    ASSERT_EQ(project_point_to_pcurve_from(pc, X, 1e-6, 0.5 + 0.1 * k, f, &t, &d), 0);
    ASSERT_EQ(eval_pcurve_derivs(pc, 1, &t, 0, row), 0);
    // The offset to the foot dotted with the tangent, which is zero where the distance is
    // stationary.
    const double g = (X[0] - row[0]) * row[3] + (X[1] - row[1]) * row[4] + (X[2] - row[2]) * row[5];
    // At an end of the curve the closest point may be the end itself, with the offset not square
    // to the tangent, so only inner feet are held to it.
    if (t > 1e-9 && t < 6 - 1e-9) {
      EXPECT_NEAR(g, 0, 1e-4) << k;
    }
  }
  free_pcurve(&pc);
}

// At degree 2 three control points govern a span, so three equal ones make the curve stand still
// from 0 to 1 and a start at 0 has no direction to step in.
TEST(PcurveFrom, AVanishingDerivativeHandsOverToTheGeneralSearch) {
  // All control points equal at the start: the derivative there is zero.
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {8, 1, 0}});
  const double X[3] = {6, 3, 0};
  double f1[3], t1 = 0, d1 = 0, f2[3], t2 = 0, d2 = 0;
  ASSERT_EQ(project_point_to_pcurve(pc, X, 1e-6, f1, &t1, &d1), 0);
  ASSERT_EQ(project_point_to_pcurve_from(pc, X, 1e-6, 0.0, f2, &t2, &d2), 0);
  EXPECT_NEAR(t2, t1, 1e-6);
  free_pcurve(&pc);
}

TEST(PcurveFrom, IndexBreakpoints) {
  double *list = nullptr;
  // The count is 7 - 3 + 1 = 5 and the last entry 7 - 3 = 4. The list is the caller's to free.
  ASSERT_EQ(make_index_breakpoints(3, 7, &list), 5);
  EXPECT_EQ(list[4], 4);
  std::free(list);
}

// ---- pieces ------------------------------------------------------------------------------

TEST(CurvePieces, AFullCircleIsSevenPieces) {
  const double centre[3] = {0, 0, 0}, orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  gco_conic *c = create_conic(200, centre, 3.0, 0.0, 2 * M_PI, orient);
  curve_pieces *r = nullptr;
  ASSERT_EQ(build_curve_pieces(c, 2, &r), 0);
  EXPECT_EQ(r->count, 7);
  EXPECT_NEAR(r->pieces[6].t1, 2 * M_PI, 1e-12);
  // Every piece's box holds its curve.
  for (int i = 0; i < r->count; ++i)
    for (int k = 0; k < 5; ++k) {
      // Five samples a piece, both ends included, so neighbouring boxes must each hold the point
      // they share.
      const double t = r->pieces[i].t0 + (r->pieces[i].t1 - r->pieces[i].t0) * k / 4;
      double p[3];
      ASSERT_EQ(eval_conic_points(c, 1, &t, 0, p), 0);
      for (int a = 0; a < 3; ++a) {
        EXPECT_GE(p[a], r->pieces[i].box_min[a] - 1e-9);
        EXPECT_LE(p[a], r->pieces[i].box_max[a] + 1e-9);
      }
    }
  free_curve_pieces(r);
  free_conic(&c);
}

// The pcurve's span table as its break points (i, 0, 0), one a millimetre.
void set_breaks(gco_pcurve *pc, int n) {
  // The old table is released before the new one takes its place, and the pcurve then holds the
  // new one.
  free_pcurve_eval_data(&pc->spans);
  auto *s = static_cast<gco_pcurve_spans *>(std::calloc(1, sizeof(gco_pcurve_spans)));
  s->nsamples = n;
  s->samples = static_cast<double *>(std::malloc(n * sizeof(double)));
  // Six doubles a sample, point then derivative. calloc leaves y and z at zero, so only x = i and
  // dx = 1 need setting, which matches the straight degree 1 curve the caller builds.
  s->sample_derivs = static_cast<double *>(std::calloc(6 * n, sizeof(double)));
  for (int i = 0; i < n; ++i)
    s->samples[i] = i, s->sample_derivs[6 * i] = i, s->sample_derivs[6 * i + 3] = 1;
  pc->spans = s;
}

TEST(CurvePieces, TwoHundredBreaksArePerSpanAndMoreAreGrouped) {
  // The unit factor is a global, and this test has no fixture to set it.
  model_unit_factor = 1.0;
  for (int n : {200, 201}) {
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < n; ++i) pts.push_back({double(i), 0, 0});
    gco_pcurve *pc = nurbs(1, pts);
    set_breaks(pc, n);
    curve_pieces *r = nullptr;
    ASSERT_EQ(build_curve_pieces(pc, 6, &r), 0);
    if (n == 200) {
      // 200 breaks bound 199 spans, one piece each. One break more gives 200 spans, which in pairs
      // make 100 pieces.
      EXPECT_EQ(r->count, 199);
    } else {
      // Eight pieces a millimetre asks for more than there are breaks, so
      // each piece takes the least group, two spans.
      EXPECT_EQ(r->count, 100);
      EXPECT_EQ(r->pieces[0].t1, 2);
      EXPECT_EQ(r->pieces[99].t1, n - 1);
    }
    free_curve_pieces(r);
    free_pcurve(&pc);
  }
}

// ---- faces -------------------------------------------------------------------------------

class FaceWidthTest : public testing::Test {
 protected:
  gco_block block{};
  void SetUp() override { model_unit_factor = 1.0; }
  void TearDown() override { free_gco_block(&block); }
  int polygon_face(const std::vector<gco_fixture_point> &pts) {
    return gco_fixture_polygon_sheet(&block, pts);
  }
  // Reads the first n doubles of each attribute the face has under the key, one inner vector per
  // attribute.
  std::vector<std::vector<double>> attributes(int face, int key, int n) {
    std::vector<std::vector<double>> out;
    // The search resumes from row, so it starts at -1, before the first, and must be carried
    // unchanged between calls.
    int row = -1;
    while (find_next_attribute(block.slots, face, key, &row) == 0) {
      std::vector<double> v(n);
      // The count goes in by address, so each read gets a fresh copy and n stays as it was.
      int count = n;
      EXPECT_EQ(get_attribute_doubles(block.slots, face, row, &count, v.data()), 0);
      out.push_back(v);
    }
    return out;
  }
};

TEST_F(FaceWidthTest, ALoopThatCrossesItselfOnceGetsOneCrossing) {
  // In this order the first edge runs (0, 0) to (10, 10) and the third (10, 0) to (0, 10), so they
  // cross at (5, 5).
  const int face = polygon_face({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}});
  ASSERT_EQ(analyse_face_widths(&block, face, 0.05), 0);
  const auto cross = attributes(face, 5030, 5);
  ASSERT_EQ(cross.size(), 1u);
  EXPECT_NEAR(cross[0][2], 5, 1e-6);
  EXPECT_NEAR(cross[0][3], 5, 1e-6);
  // A crossing has zero width, yet it must not be recorded as a narrow place as well.
  EXPECT_TRUE(attributes(face, 5035, 9).empty());
  // A second analysis replaces, not adds.
  ASSERT_EQ(analyse_face_widths(&block, face, 0.05), 0);
  EXPECT_EQ(attributes(face, 5030, 5).size(), 1u);
}

TEST_F(FaceWidthTest, ANarrowPairKeepsItsSmallestWidth) {
  // The top comes down twice towards the bottom edge: to 0.04 and 0.03
  // above it, in edges of their own.
  const int face = polygon_face({{0, 0, 0},
                                 {10, 0, 0},
                                 {10, 4, 0},
                                 {8, 0.04, 0},
                                 {7, 0.04, 0},
                                 {5, 2, 0},
                                 {3, 0.03, 0},
                                 {2, 0.03, 0},
                                 {0, 4, 0}});
  ASSERT_EQ(analyse_face_widths(&block, face, 0.05), 0);
  const auto narrow = attributes(face, 5035, 9);
  // The bottom edge against each of the four dipping edges; each pair once.
  ASSERT_FALSE(narrow.empty());
  // Starts above the 0.05 limit, so any recorded width replaces it.
  double smallest = 1;
  for (const auto &v : narrow) {
    EXPECT_LT(v[2], 0.05);
    smallest = std::min(smallest, v[2]);
    for (const auto &w : narrow)
      if (&v != &w) {
        // The first two values tell the pair of edges, and no two records may agree in both.
        EXPECT_FALSE(v[0] == w[0] && v[1] == w[1]);
      }
  }
  EXPECT_NEAR(smallest, 0.03, 1e-6);
}

TEST_F(FaceWidthTest, OneEdgeDippingTwiceKeepsTheNarrowerPlace) {
  // The top is one polyline edge dipping twice.
  std::vector<gco_fixture_point> pts = {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}};
  std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  gco_fixture_face f = {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}};
  const int solid = gco_fixture_planar_brep(&block, pts, edges, {f}, true);
  const int face = static_cast<gco_bsolid *>(block.slots[solid].body)->faces[0];
  const gco_face *body = static_cast<gco_face *>(block.slots[face].body);
  // The third edge of the loop, from (10, 4) to (0, 4), is the top.
  const int top = static_cast<gco_edge *>(block.slots[body->edgeptr[2]].body)->curve;
  // The slot's old body is freed first, then the slot is filled again under the same index, so the
  // edge still finds its curve.
  free_entity_body(block.slots, top);
  // Seven points of three coordinates. The first and last are the old edge's ends, so the loop
  // stays closed at its vertices.
  const double dips[21] = {10, 4, 0,    8, 0.04, 0,    7, 0.04, 0, 5, 2,
                           0,  3, 0.03, 0, 2,    0.03, 0, 0,    4, 0};
  block.slots[top].body = create_string(301, 7, dips, 304);
  ASSERT_EQ(analyse_face_widths(&block, face, 0.05), 0);
  const auto narrow = attributes(face, 5035, 9);
  // Bottom and top are a single pair now, so both dips share one record and the 0.03 one must win
  // over the 0.04.
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_NEAR(narrow[0][2], 0.03, 1e-9);
  // The 0.03 dip is flat from x = 2 to x = 3, so any place along it is a right answer.
  EXPECT_GE(narrow[0][3], 2 - 1e-9);
  EXPECT_LE(narrow[0][3], 3 + 1e-9);
}

TEST_F(FaceWidthTest, EdgesMeetingAtAVertexAreNotReportedThere) {
  // A thin wedge: its sharp corner is no narrow place; a square has none.
  const int wedge = polygon_face({{0, 0, 0}, {10, 0, 0}, {0, 0.5, 0}});
  ASSERT_EQ(analyse_face_widths(&block, wedge, 0.05), 0);
  EXPECT_TRUE(attributes(wedge, 5035, 9).empty());
  EXPECT_TRUE(attributes(wedge, 5030, 5).empty());
  // Opposite sides are 1 apart, twenty times the limit, so only the corners bring edges close
  // together.
  const int square = polygon_face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ASSERT_EQ(analyse_face_widths(&block, square, 0.05), 0);
  EXPECT_TRUE(attributes(square, 5035, 9).empty());
}

} // namespace
