// Face orientation from the signed uv areas of the loops, and uv polygons.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Builds small faces by hand and checks the sign conventions that face repair relies on. Loops are
// straight uv lines, and their signed area tells which way a face runs: a counter-clockwise loop
// on a face gives a negative measure of twice its uv area. Validation then has to return a
// clockwise face unchanged, and the polygon tests use the same sense to tell inside from outside.
// Faces placed in a block are released with free_gco_block, loose ones with free_face.
constexpr double kPi = 3.14159265358979323846;

// Both senses walk one corner table. Clockwise reads it backwards: k = 0 runs from entry 4 to
// entry 3, (0,0) to (0,1), so both loops start at the same corner. The edge ids 1 to 4 are only
// numbers, with no edge entities behind them.
gco_face *square_face(int surface, bool clockwise) {
  const double ccw[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  gco_face *f = create_face(2100, 0, surface, 1, 4, 1);
  f->nedges[0] = 4;
  for (int k = 0; k < 4; ++k) {
    const double *a = ccw[clockwise ? 4 - k : k], *b = ccw[clockwise ? 3 - k : k + 1];
    f->edgeptr[k] = k + 1;
    create_uv_line(a[0], a[1], b[0], b[1], &f->edgecurve[k]);
  }
  return f;
}

TEST(FaceOrientation, LoopAreasOfAUnitSquare) {
  gco_face *f = square_face(0, false);
  double area = 0;
  // The unit square has area 1, so the result is twice the area, with its sign set by the fourth
  // argument: -2 for 1 and +2 for 2.
  ASSERT_EQ(get_loop_uv_area(f, 0, 1, 1, &area), 0);
  EXPECT_NEAR(area, -2, 1e-12);
  ASSERT_EQ(get_loop_uv_area(f, 0, 1, 2, &area), 0);
  EXPECT_NEAR(area, 2, 1e-12);
  // The face has one loop, index 0, so index 1 is refused.
  EXPECT_EQ(get_loop_uv_area(f, 1, 1, 1, &area), -1);
  free_face(&f);
}

TEST(FaceOrientation, MeasuresOfFaces) {
  gco_block block{};
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
  const int plane = gco_fixture_add(&block, 22, create_plane(2500, 0, 0, 1, 0, c, x, y));
  const int torus = gco_fixture_add(&block, 34, create_torus(3300, 10, 3, c, x, z));
  const int cylinder = gco_fixture_add(&block, 31, create_cylinder(3000, 5, c, x, z));
  struct measure_case {
    const char *name;
    gco_face *face;
    int result;
    double measure;
  };
  gco_face *band = create_face(2100, 0, cylinder, 2, 2, 1);
  band->nedges[0] = band->nedges[1] = 1;
  // On this cylinder u runs along the axis and v round it. The two circles run in opposite v
  // directions, which puts the band between them: 10 by 2 pi is 20 pi, doubled and negated to -40
  // pi.
  create_uv_line(0, 2 * kPi, 0, 0, &band->edgecurve[0]);
  create_uv_line(10, 0, 10, 2 * kPi, &band->edgecurve[1]);
  band->edgeptr[0] = 1, band->edgeptr[1] = 2;
  // A torus face without edges counts as its whole period square, -2 * (2 pi)^2 = -8 pi^2. A
  // cylinder is open along its axis, so without edges there is no area to measure and the check
  // fails with 0.
  const measure_case cases[] = {
      {"counter-clockwise square on a plane", square_face(plane, false), 0, -2},
      {"clockwise square on a plane", square_face(plane, true), 0, 2},
      {"torus face without edges", create_face(2100, 0, torus, 0, 1, 1), 0, -8 * kPi * kPi},
      {"cylinder face without edges", create_face(2100, 0, cylinder, 0, 1, 1), -1, 0},
      {"cylinder band", band, 0, -40 * kPi}};
  for (const measure_case &m : cases) {
    SCOPED_TRACE(m.name);
    const int id = gco_fixture_add(&block, 25, m.face);
    // Starts at a value no case expects, so the failing case also proves that the measure is
    // written.
    double measure = 99;
    EXPECT_EQ(check_face_orientation(&block, id, &measure), m.result);
    EXPECT_NEAR(measure, m.measure, 1e-9);
  }
  free_gco_block(&block);
}

// The validation works on a clockwise face turned over and gives it back in
// its own sense; a face it cannot orient fails.
TEST(FaceValidation, AFaceIsGivenBackInItsOwnSense) {
  gco_block block{};
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
  const int plane = gco_fixture_add(&block, 22, create_plane(2500, 0, 0, 1, 0, c, x, y));
  const int cylinder = gco_fixture_add(&block, 31, create_cylinder(3000, 5, c, x, z));
  const int clockwise = gco_fixture_add(&block, 25, square_face(plane, true));
  const int bare = gco_fixture_add(&block, 25, create_face(2100, 0, cylinder, 0, 1, 1));
  const gco_face *f = static_cast<const gco_face *>(block.slots[clockwise].body);
  // Copies, because validation may change the arrays or replace the body that f points to.
  std::vector<int> ids(f->edgeptr, f->edgeptr + 4), uses(f->direction, f->direction + 4);
  std::vector<double> starts;
  for (int k = 0; k < 4; ++k)
    starts.insert(starts.end(), {f->edgecurve[k]->points[0] + f->edgecurve[k]->origin[0],
                                 f->edgecurve[k]->points[1] + f->edgecurve[k]->origin[1]});
  // The -7 is a marker: neither call below may write a new-face id.
  int lowest = 0, counter = block.count, count = -1, id = -7;
  EXPECT_EQ(validate_face(&block, clockwise, &lowest, &counter, &count, &id, 1), 0);
  EXPECT_EQ(count, 0);
  // Fetched again from the slot, since the old pointer may no longer be the face's body.
  f = static_cast<const gco_face *>(block.slots[clockwise].body);
  EXPECT_EQ(f->dirn, 1);
  EXPECT_EQ(std::vector<int>(f->edgeptr, f->edgeptr + 4), ids);
  EXPECT_EQ(std::vector<int>(f->direction, f->direction + 4), uses);
  // Comparing start points is enough to catch a curve left reversed, as it would start at its
  // other end. The origin is added because points are stored relative to it.
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(f->edgecurve[k]->points[0] + f->edgecurve[k]->origin[0], starts[2 * k], 1e-12);
    EXPECT_NEAR(f->edgecurve[k]->points[1] + f->edgecurve[k]->origin[1], starts[2 * k + 1], 1e-12);
  }
  EXPECT_EQ(validate_face(&block, bare, &lowest, &counter, &count, &id, 1), -1);
  EXPECT_EQ(id, -7);
  free_gco_block(&block);
}

TEST(FaceOrientation, ALoopEndingAPeriodFromItsStartIsDisconnected) {
  gco_face *f = create_face(2100, 0, 0, 1, 1, 1);
  f->nedges[0] = 1;
  // The single edge ends one full u period from where it starts. That gap fails the check with the
  // first flag set and passes with only the second.
  create_uv_line(0, 1, 2 * kPi, 1, &f->edgecurve[0]);
  const gco_param_box box{0, 0, 2 * kPi, 2};
  EXPECT_EQ(check_face_edges_connected(f, 1, 0, &box), -1);
  EXPECT_EQ(check_face_edges_connected(f, 0, 1, &box), 0);
  free_face(&f);
}

TEST(UvPolygons, PointsAgainstAUnitSquare) {
  const double ccw[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  const double cw[10] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
  struct point_case {
    double u, v;
    int result;
  };
  // The results are 0 inside, 1 on the boundary and -1 outside. The polygon repeats its first
  // point, hence 5 points for 4 corners.
  const point_case cases[] = {{0.5, 0.5, 0}, {0.5, 0, 1}, {2, 0.5, -1}, {0, 0.5, 1}};
  for (const point_case &p : cases) {
    const double uv[2] = {p.u, p.v};
    EXPECT_EQ(point_in_uv_polygon(5, ccw, uv), p.result) << p.u << " " << p.v;
  }
  // Sense matters: the centre of the clockwise square counts as outside.
  const double middle[2] = {0.5, 0.5};
  EXPECT_EQ(point_in_uv_polygon(5, cw, middle), -1);
}

TEST(UvPolygons, ALoopSampledAtItsSpans) {
  gco_face *f = square_face(0, false);
  int n = 0;
  double *points = nullptr;
  ASSERT_EQ(sample_loop_uv_polygon(4, f->edgecurve, &n, &points), 0);
  // Four straight lines give two points each.
  ASSERT_EQ(n, 8);
  const double inside[2] = {0.25, 0.75};
  EXPECT_EQ(point_in_uv_polygon(n, points, inside), 0);
  // The sampled array belongs to the caller and is released with free.
  free(points);
  free_face(&f);
}

} // namespace

namespace {

TEST(UvPolygons, SurfaceCheckPointsGoToThePiecesTheyLieIn) {
  gco_block block{};
  const int a = gco_fixture_add(&block, 25, create_face(2100, 0, 0, 0, 1, 1));
  const int b = gco_fixture_add(&block, 25, create_face(2100, 0, 0, 0, 1, 1));
  // Two halves of the unit square split at u = 0.5, each counter-clockwise.
  const double left[10] = {0, 0, 0.5, 0, 0.5, 1, 0, 1, 0, 0};
  const double right[10] = {0.5, 0, 1, 0, 1, 1, 0.5, 1, 0.5, 0};
  // One point lies inside each half and one on the split line. An inside point leaves the pending
  // list, while a boundary point is recorded but stays for the neighbour, so the list shrinks from
  // 3 to 2 to 1 and each face gets two.
  std::vector<facet_point> pending = {
      {{1, 2, 3}, {0.25, 0.5}}, {{4, 5, 6}, {0.75, 0.5}}, {{7, 8, 9}, {0.5, 0.5}}};
  EXPECT_EQ(apportion_facet_points(block.slots, a, pending, left, 5), 0);
  EXPECT_EQ(pending.size(), 2u);
  EXPECT_EQ(apportion_facet_points(block.slots, b, pending, right, 5), 0);
  EXPECT_EQ(pending.size(), 1u);
  // The point on the shared boundary went to both halves.
  ASSERT_TRUE(block.slots[a].attributes && block.slots[b].attributes);
  EXPECT_EQ(block.slots[a].attributes->count, 2);
  EXPECT_EQ(block.slots[b].attributes->count, 2);
  const attribute &first = block.slots[a].attributes->items[0];
  EXPECT_EQ(first.key, 241103);
  EXPECT_STREQ(first.name, "FACET_POINT");
  // Three space coordinates and two uv values.
  EXPECT_EQ(first.value_count, 5);
  free_gco_block(&block);
}

TEST(SolidValidationServices, LowestIdAndSplitEstimate) {
  gco_block block{};
  ASSERT_EQ(gco_fixture_block_part(&block, true), 0);
  int solid = -1;
  for (int id = 0; id < block.count; ++id)
    if (block.slots[id].header->type == 26) solid = id;
  ASSERT_GE(solid, 0);
  const int lowest = find_lowest_solid_entity_id(&block, solid);
  EXPECT_GT(lowest, 0);
  EXPECT_LE(lowest, solid);
  int faces = -1, slots = -1;
  ASSERT_EQ(estimate_closed_face_splits(&block, solid, &faces, &slots), 0);
  EXPECT_GE(faces, 0);
  EXPECT_GE(slots, 0);
  // Needs an id that is not the solid. If the lowest id is the solid itself, 0 serves, since the
  // lowest was shown to be above 0.
  EXPECT_EQ(find_lowest_solid_entity_id(&block, lowest == solid ? 0 : lowest), -1);
  EXPECT_EQ(estimate_closed_face_splits(&block, 0, &faces, &slots), -1);
  EXPECT_EQ(faces, 0);
  free_gco_block(&block);
}

} // namespace
