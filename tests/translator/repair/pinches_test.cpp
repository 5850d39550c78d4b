// Face self-intersection and pinch repair on planar sheets built for each
// case: loops that touch themselves are cut into faces, loops that touch
// each other are joined, and the solid stays linked.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

template <typename T>
T *body(gco_block &block, int id) {
  return static_cast<T *>(block.slots[id].body);
}

class PinchTest : public testing::Test {
 protected:
  gco_block block{};
  int solid = -1;
  void SetUp() override { model_unit_factor = 1.0; }
  void TearDown() override { free_gco_block(&block); }
  int face(int k) { return body<gco_bsolid>(block, solid)->faces[k]; }
  int faces() {
    const gco_bsolid *s = body<gco_bsolid>(block, solid);
    return s->nfaces[0];
  }
  int curve_of(int edge) { return body<gco_edge>(block, edge)->curve; }
  // The edge ids of a face's loops, loop by loop.
  std::vector<std::vector<int>> loops(int id) {
    const gco_face *f = body<gco_face>(block, id);
    std::vector<std::vector<int>> out;
    for (int d = 0, at = 0; d < f->ndom; ++d) {
      out.emplace_back();
      for (int k = 0; k < f->nedges[d]; ++k) out.back().push_back(f->edgeptr[at++]);
    }
    return out;
  }
  // One loop around a square (0,0)-(1,1) and a triangle (1,1) (2,1) (2,2),
  // passing twice through (1,1) at two vertices, and a small triangular hole
  // at (x, y): the face's id, with a narrow place marked at (1,1).
  int lobes(double x, double y) {
    const std::vector<gco_fixture_point> pts = {
        {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0},       {2, 2, 0},
        {1, 1, 0}, {0, 1, 0}, {x, y, 0}, {x, y + 0.3, 0}, {x + 0.3, y, 0}};
    const std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5},
                                                    {5, 6}, {6, 0}, {7, 8}, {8, 9}, {9, 7}};
    gco_fixture_face f = {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}},
                          {{7, 1}, {8, 1}, {9, 1}}};
    solid = gco_fixture_planar_brep(&block, pts, edges, {f}, true);
    const int F = face(0);
    const auto l = loops(F);
    const double X[3] = {1, 1, 0};
    narrow_place(F, l[0][1], l[0][5], X);
    return F;
  }
  void narrow_place(int face_id, int a, int b, const double *X) {
    const double v[9] = {
        double(curve_of(a)), double(curve_of(b)), 0, X[0], X[1], X[2], X[0], X[1], X[2]};
    ASSERT_EQ(set_double_array_attribute(block.slots, face_id, 5035, "FACE_MIN_WIDTH", 9, v), 0);
  }
};

TEST_F(PinchTest, AnOuterLoopWithTwoCounterClockwiseLobesBecomesTwoFaces) {
  const int F = lobes(0.3, 0.3); // the hole in the square
  const int surface = body<gco_face>(block, F)->surfid;
  const std::vector<std::vector<int>> before = loops(F);
  const int e1 = before[0][1], e5 = before[0][5];
  const int count = block.count;
  ASSERT_EQ(heal_face(&block, F, 0.05), 0);
  ASSERT_EQ(faces(), 2);
  EXPECT_EQ(face(0), F);
  const int G = face(1);
  EXPECT_EQ(G, count + 1);
  EXPECT_EQ(block.slots[count].header->type, 22); // the surface copy
  EXPECT_NE(body<gco_face>(block, G)->surfid, surface);
  // The face made keeps the square with its hole, F the triangle.
  const auto square = loops(G), triangle = loops(F);
  ASSERT_EQ(square.size(), 2u);
  EXPECT_EQ(square[0], (std::vector<int>{before[0][0], e1, e5, before[0][6]}));
  EXPECT_EQ(square[1], before[1]);
  ASSERT_EQ(triangle.size(), 1u);
  EXPECT_EQ(triangle[0], (std::vector<int>{before[0][2], before[0][3], before[0][4]}));
  for (int e : square[0]) {
    const gco_edge *x = body<gco_edge>(block, e);
    EXPECT_EQ(x->faces[0], G) << e;
  }
  // The two vertices at the pinch are one now.
  const int v_in = body<gco_edge>(block, e1)->vertices[1];
  const int v_out = body<gco_edge>(block, e5)->vertices[0];
  EXPECT_EQ(v_in, v_out);
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
  int row = -1;
  EXPECT_NE(find_attribute(block.slots, F, 5035, &row), 0);
}

TEST_F(PinchTest, AnInnerLoopNeitherLobeHoldsStaysWithTheFace) {
  // The hole lies in neither lobe's polygon: it is not lost with the split
  // but stays where it was.
  const int F = lobes(5, 5);
  const std::vector<std::vector<int>> before = loops(F);
  ASSERT_EQ(heal_face(&block, F, 0.05), 0);
  ASSERT_EQ(faces(), 2);
  const auto kept = loops(F), made = loops(face(1));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], before[1]);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
}

TEST_F(PinchTest, TwoLoopsTouchingAtAPointBecomeOne) {
  // A square with a triangular hole whose corner touches the outer edge.
  const std::vector<gco_fixture_point> pts = {{0, 0, 0}, {2, 0, 0},   {2, 2, 0},  {0, 2, 0},
                                              {1, 0, 0}, {0.5, 1, 0}, {1.5, 1, 0}};
  const std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0},
                                                  {4, 5}, {5, 6}, {6, 4}};
  gco_fixture_face f = {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{4, 1}, {5, 1}, {6, 1}}};
  solid = gco_fixture_planar_brep(&block, pts, edges, {f}, true);
  const int F = face(0);
  const std::vector<std::vector<int>> before = loops(F);
  const double X[3] = {1, 0, 0};
  const int count = block.count;
  ASSERT_EQ(split_face_at_pinch(&block, F, curve_of(before[0][0]), curve_of(before[1][0]), X, 0.05),
            0);
  // The bottom edge was split at the touching point and the loops joined.
  EXPECT_EQ(block.count, count + 3);
  const auto after = loops(F);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].size(), 8u);
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
}

TEST_F(PinchTest, AFaceWithoutPlacesIsLeftAlone) {
  const std::vector<gco_fixture_point> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  gco_fixture_face f = {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}};
  solid = gco_fixture_planar_brep(&block, pts, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {f}, true);
  const auto before = loops(face(0));
  ASSERT_EQ(heal_face(&block, face(0), 0.05), 0);
  EXPECT_EQ(loops(face(0)), before);
  EXPECT_EQ(faces(), 1);
  EXPECT_EQ(heal_face(&block, solid, 0.05), -1); // not a face of a solid
}

TEST(UvPolygon, CrossingsTellInsideOfACounterClockwisePolygon) {
  const double ccw[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  const double cw[10] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
  const double in[2] = {0.5, 0.5}, out[2] = {2, 0.5}, side[2] = {0.5, 1.5};
  EXPECT_EQ(point_in_uv_polygon_by_crossings(5, ccw, in), 0);
  EXPECT_EQ(point_in_uv_polygon_by_crossings(5, ccw, out), -1);
  EXPECT_EQ(point_in_uv_polygon_by_crossings(5, ccw, side), -1);
  EXPECT_EQ(point_in_uv_polygon_by_crossings(5, cw, in), -1);
}

// The sides as NURBS lines and as B-spline lines (the exact uv curves of
// plane faces) give the same sums: minus twice the area along u, twice it
// along v.
TEST(UvArea, ACounterClockwiseSquareSumsToMinusTwiceItsArea) {
  const double corners[5][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  for (int form : {702, 700}) {
    SCOPED_TRACE(form);
    double sum_u = 0, sum_v = 0;
    for (int k = 0; k < 4; ++k) {
      const double points[8] = {corners[k][0],     corners[k][1],     0, 1,
                                corners[k + 1][0], corners[k + 1][1], 0, 1};
      const double knots[2] = {0, 1}, origin[3] = {0, 0, 0}, extents[2] = {0, 1};
      gco_pcurve *line =
          create_pcurve(form, 1, 2, points, knots, origin, 0, extents, 0, 0, 0, 1, 0);
      ASSERT_NE(line, nullptr);
      double a = 0, b = 0;
      ASSERT_EQ(get_pcurve_uv_area_u(line, &a), 0);
      ASSERT_EQ(get_pcurve_uv_area(line, 2, &b), 0);
      sum_u += a, sum_v += b;
      free_pcurve(&line);
    }
    EXPECT_NEAR(sum_u, -8, 1e-12);
    EXPECT_NEAR(sum_v, 8, 1e-12);
  }
}

} // namespace
