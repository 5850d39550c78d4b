// Loops through the poles of a surface: degenerate edge uses along the pole
// side, vertex loops at a pole, and the uv areas of domains.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

// A face of one loop of uv lines along the polyline of the points; edge ids
// 1, 2, ...
gco_face *loop_face(const std::vector<std::pair<double, double>> &points) {
  // The points count one more than the edges, and nothing closes the loop: it is closed only when
  // the caller repeats the first point at the end. The pole tests use this to leave a gap between
  // the last edge's end and the first edge's start.
  const int n = static_cast<int>(points.size()) - 1;
  gco_face *f = create_face(2100, 0, 0, 1, n, 1);
  f->nedges[0] = n;
  for (int k = 0; k < n; ++k) {
    const auto &a = points[k], &b = points[k + 1];
    f->edgeptr[k] = k + 1;
    create_uv_line(a.first, a.second, b.first, b.second, &f->edgecurve[k]);
  }
  return f;
}

// Writes start u, start v, end u, end v. Poles take four doubles each and are stored relative to
// the origin, so it must be added back. The end poles are the curve's ends for the lines read
// here, and the weight is not divided out.
void uv_ends(const gco_pcurve *c, double out[4]) {
  const int n = c->npoints - 1;
  out[0] = c->points[0] + c->origin[0], out[1] = c->points[1] + c->origin[1];
  out[2] = c->points[4 * n] + c->origin[0], out[3] = c->points[4 * n + 1] + c->origin[1];
}

TEST(SurfaceDomains, APoleAtUminGetsOneDegenerateEdgeUse) {
  struct pole_case {
    const char *name;
    double arrive_v, leave_v; // where the loop reaches and leaves u = 0
    int added;
    // The added line runs towards smaller v at u = 0. Arriving at 2 and leaving at 3, it therefore
    // ends at 3 - 2 pi, about -3.28, which is the same place in closed v. Not read when nothing is
    // added.
    double line_end_v;
  };
  // Box 0..1 x 0..2 pi, closed in v; the loop leaves the pole at leave_v,
  // runs out to u = 1 and back to the pole at arrive_v.
  const pole_case cases[] = {{"gap downwards", 2, 1, 1, 1},
                             {"gap upwards runs down through the seam", 2, 3, 1, 3 - kTwoPi},
                             {"no gap", 2, 2 + 1e-7, 0, 0}};
  const gco_param_box box{0, 0, 1, kTwoPi};
  for (const pole_case &c : cases) {
    SCOPED_TRACE(c.name);
    gco_face *f = loop_face({{0, c.leave_v}, {1, c.leave_v}, {1, c.arrive_v}, {0, c.arrive_v}});
    // Starts at -1 so that the case without a gap proves the call stores 0 itself.
    int count = -1;
    ASSERT_EQ(process_surface_domain_u(f, &box, 1, 1, &count), 0);
    EXPECT_EQ(count, c.added);
    EXPECT_EQ(f->nedges[0], 3 + c.added);
    if (c.added) {
      // The gap lies before the first edge, so the new use goes in at index 0 and the old ones
      // move up by one. Id 0 marks a use with no edge behind it.
      EXPECT_EQ(f->edgeptr[0], 0);
      EXPECT_EQ(f->direction[0], 1);
      double e[4];
      uv_ends(f->edgecurve[0], e);
      EXPECT_DOUBLE_EQ(e[0], 0);
      EXPECT_DOUBLE_EQ(e[1], c.arrive_v);
      EXPECT_DOUBLE_EQ(e[2], 0);
      EXPECT_NEAR(e[3], c.line_end_v, 1e-12);
      EXPECT_EQ(f->edgeptr[1], 1);
    }
    free_face(&f);
  }
}

TEST(SurfaceDomains, AJumpAwayFromThePolesFails) {
  const gco_param_box box{0, 0, 1, kTwoPi};
  // The loop breaks off at u = 0.5, far from the pole side.
  gco_face *f = create_face(2100, 0, 7, 1, 2, 1);
  f->nedges[0] = 2;
  f->edgeptr[0] = 1, f->edgeptr[1] = 2;
  // The two lines meet at (1, 1), so the only gap runs from (0.5, 3) back to (0.5, 1).
  create_uv_line(0.5, 1, 1, 1, &f->edgecurve[0]);
  create_uv_line(1, 1, 0.5, 3, &f->edgecurve[1]);
  int count = -1;
  const std::string log = progress_text(
      [&] { EXPECT_EQ(process_surface_domain_u(f, &box, 1, 1, &count), -1); }, {&warning_switch});
  EXPECT_NE(log.find("Unable to process surface domain for surface id 7"), std::string::npos);
  free_face(&f);
}

TEST(SurfaceDomains, AVertexLoopTakesThePoleSideItsVertexLiesOn) {
  gco_block block{};
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int sphere = gco_fixture_add(&block, 33, create_sphere(3200, 5, c, x, z));
  gco_param_box box{};
  int uc = 0, vc = 0;
  check_surface_closed(block.slots, sphere, &uc, &vc, &box);
  // One corner from each pole side; any v would do there, since a whole side maps to one point.
  double uv[4] = {box.umin, box.vmin, box.umax, box.vmax}, poles[6];
  ASSERT_EQ(eval_surface_points(block.slots, sphere, 2, uv, poles), 0);
  for (int end = 0; end < 2; ++end) {
    SCOPED_TRACE(end);
    const int v = gco_fixture_add(&block, 23, create_vertex(2300, poles + 3 * end, 0, 0, nullptr));
    gco_face *f = create_face(2100, 0, sphere, 1, 1, 1);
    f->nedges[0] = 1;
    // A negative entry names the slot of a vertex instead of an edge.
    f->edgeptr[0] = -v;
    ASSERT_EQ(process_vertex_loop_domain(&block, f, &box, 1), 0);
    double e[4];
    uv_ends(f->edgecurve[0], e);
    const double u = end == 0 ? box.umin : box.umax;
    EXPECT_DOUBLE_EQ(e[0], u);
    EXPECT_DOUBLE_EQ(e[2], u);
    // Down at umin and up at umax: both run counterclockwise around the box.
    EXPECT_DOUBLE_EQ(e[1], end == 0 ? box.vmax : box.vmin);
    EXPECT_DOUBLE_EQ(e[3], end == 0 ? box.vmin : box.vmax);
    free_face(&f);
  }
  free_gco_block(&block);
}

TEST(SurfaceDomains, DomainAreasAndTheirRange) {
  gco_face *f = loop_face({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  double area = 0;
  ASSERT_EQ(get_domain_uv_area_u(f, 0, &area), 0);
  // Twice the enclosed area, with opposite signs for the two functions: the counterclockwise unit
  // square gives -2 and 2.
  EXPECT_NEAR(area, -2, 1e-12);
  ASSERT_EQ(get_domain_uv_area_v(f, 0, &area), 0);
  EXPECT_NEAR(area, 2, 1e-12);
  // The face has a single loop, so index 1 is out of range.
  EXPECT_EQ(get_domain_uv_area_u(f, 1, &area), -1);
  free_face(&f);
}

TEST(SurfaceDomains, ASeamLoopGetsItsPoleSides) {
  const gco_param_box box{0, 0, 1, kTwoPi};
  gco_face *f = create_face(2100, 0, 0, 1, 2, 1);
  f->nedges[0] = 2;
  // Both uses share edge 5, forward at u = 0 and reversed at u = 1, leaving gaps along v = 2 pi
  // and v = 0.
  f->edgeptr[0] = f->edgeptr[1] = 5;
  f->direction[1] = -1;
  create_uv_line(0, 0, 0, kTwoPi, &f->edgecurve[0]);
  create_uv_line(1, kTwoPi, 1, 0, &f->edgecurve[1]);
  ASSERT_EQ(add_pole_edges_to_seam_loop(f, &box), 0);
  ASSERT_EQ(f->nedges[0], 4);
  EXPECT_EQ(f->edgeptr[0], 0);
  EXPECT_EQ(f->edgeptr[1], 5);
  EXPECT_EQ(f->edgeptr[2], 0);
  EXPECT_EQ(f->edgeptr[3], 5);
  double e[4];
  // Index 2 joins the first use's end to the second's start, so it stays at v = 2 pi.
  uv_ends(f->edgecurve[2], e);
  EXPECT_DOUBLE_EQ(e[1], kTwoPi);
  EXPECT_DOUBLE_EQ(e[3], kTwoPi);
  free_face(&f);
}

} // namespace
