// The grid facetting of one face: where its boundary meets the grid, node
// states and point numbers, the traced facets of the boundary triangles and
// their finishing into triangles. The boundary is laid over a grid on the
// plane z = 0 (x = u, y = v), so every facet's area can be checked against
// the face's own.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facetter_internal.h"
#include "rk_facetter.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

using loop = std::vector<std::pair<double, double>>;

// A face's boundary (loops already anticlockwise outside, clockwise for
// holes) over a grid of the plane; the steps of the grid facetting up to the
// working facets.
struct grid_case {
  ogl_grid_work w;
  ogl_fsurf out{};
  std::vector<double> u, v;
  int result = 0;
  std::string log;

  grid_case(const std::vector<loop> &loops, std::vector<double> uvals, std::vector<double> vvals,
            int sense = 1)
      : u(std::move(uvals)), v(std::move(vvals)) {
    init_ogl_fsurf(&out);
    ogl_boundary &b = w.b;
    for (const loop &l : loops)
      for (size_t k = 0; k < l.size(); ++k) {
        b.points.push_back(l[k].first), b.points.push_back(l[k].second);
        b.marks.push_back(k == 0 ? -1 : 1);
      }
    b.npts = static_cast<int>(b.marks.size());
    w.face.nuvals = static_cast<int>(u.size()), w.face.nvvals = static_cast<int>(v.size());
    w.face.uvals = u.data(), w.face.vvals = v.data();
    w.face.sense = sense;
    w.face.Nbounds = static_cast<int>(loops.size());
    w.out = &out;
    const int nu = w.nu(), nv = w.nv();
    EXPECT_EQ(alloc_ogl_point_array(&w.pa, 16, 4, nu * nv), 0);
    EXPECT_EQ(init_fsurf_points(&out, 16), 0);
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) w.grid.push_back({u[i], v[j], u[i], v[j], 0});
    for (int i = 0; i + 1 < nu; ++i)
      for (int j = 0; j + 1 < nv; ++j) {
        ogl_grid_cell c{};
        const double du = u[i + 1] - u[i], dv = v[j + 1] - v[j];
        const double values[25] = {u[i], du, v[j], dv, u[i], v[j], 0, du, 0, 0, 0, dv, 0,
                                   0,    0,  1,    du, 0,    0,    0, dv, 0, 0, 0, 1};
        std::copy(values, values + 25, c.values);
        w.cells.push_back(c);
      }
    w.off.assign(b.points.begin(), b.points.end());
    ogl_index_loops(w);
  }
  ~grid_case() {
    free_ogl_point_array(&w.pa);
    free_ogl_fsurf(&out);
  }
  double su() const { return std::min(0.02, 0.01 * (u.back() - u[0]) / (u.size() - 1)); }
  double sv() const { return std::min(0.02, 0.01 * (v.back() - v[0]) / (v.size() - 1)); }
  // Intersections, node states and numbering: 0 or -1.
  int number() {
    int rc = 0;
    log = progress_text(
        [&] {
          rc = find_boundary_grid_intersections(w, su(), sv()) != 0 ||
                       classify_grid_nodes(w) != 0 || number_grid_nodes(w) != 0 ||
                       number_intersection_points(w) != 0 || number_offset_points(w) != 0
                   ? -1
                   : 0;
        },
        {&error_switch});
    return rc;
  }
  // All steps to the working facets: 0, -1, or -2 for a tracing error.
  int facet() {
    if (number() != 0) return -1;
    std::string more = progress_text(
        [&] {
          find_loop_in_one_triangle(w);
          result = w.one_cell == 1 ? (make_single_facet(w) == 0 ? 0 : -1)
                                   : (trace_grid_facets(w) == 0 ? 0 : -2);
        },
        {&error_switch});
    log += more;
    return result;
  }
  // Signed uv area of one loop of catids.
  double loop_area(const int *c, int n) const {
    double a = 0;
    for (int k = 0; k < n; ++k) {
      const double *p = out.params + 2 * c[k], *q = out.params + 2 * c[(k + 1) % n];
      a += p[0] * q[1] - q[0] * p[1];
    }
    return a / 2;
  }
  // Area of the working facets (holes subtracted by their own orientation).
  double facet_area() const {
    double a = 0;
    for (int i = 0; i < w.pa.nfacets; ++i) {
      const ogl_work_facet &f = w.pa.facets[i];
      for (int l = 0, p = 0; l < f.nloops; ++l, p += f.vertices[p] + 1)
        a += loop_area(f.vertices + p + 1, f.vertices[p]);
    }
    return a;
  }
};

double polygon_area(const std::vector<loop> &loops) {
  double a = 0;
  for (const loop &l : loops)
    for (size_t k = 0; k < l.size(); ++k) {
      const auto &p = l[k], &q = l[(k + 1) % l.size()];
      a += p.first * q.second - q.first * p.second;
    }
  return a / 2;
}

std::vector<double> steps(double from, double to, int n) {
  std::vector<double> out;
  for (int i = 0; i <= n; ++i) out.push_back(from + (to - from) * i / n);
  return out;
}

loop square(double u0, double v0, double u1, double v1, bool hole = false) {
  loop l = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  if (hole) std::reverse(l.begin() + 1, l.end());
  return l;
}

struct shape_case {
  const char *what;
  std::vector<loop> loops;
};

// ---- intersections, node states and numbering ---------------------------------------------

TEST(GridIntersections, AVertexNearANodeLandsOnItAndSharesItsPoint) {
  // Corner (1.004, 1.003) lies within the snap tolerance (0.01) of node (1, 1).
  grid_case c({{{0.3, 0.3}, {1.004, 1.003}, {0.3, 1.7}}}, steps(0, 2, 2), steps(0, 2, 2));
  ASSERT_EQ(c.number(), 0) << c.log;
  int at = -1;
  for (int k = 0; k < c.w.nsnapped; ++k)
    if (c.w.list[k].seg == 1) at = k;
  ASSERT_GE(at, 0);
  const ogl_grid_intersection &r = c.w.list[at];
  EXPECT_EQ(r.line, ogl_grid_node_number(1, 1, 3));
  EXPECT_EQ(r.lfrac, 0);
  EXPECT_EQ(c.w.off[2], 1.0);
  EXPECT_EQ(c.w.off[3], 1.0);
  const ogl_grid_node &node = c.w.nodes[1 * 3 + 1];
  EXPECT_EQ(node.state, at);
  EXPECT_GE(node.catid, 0);
  EXPECT_EQ(r.catid, node.catid);
  EXPECT_EQ(c.w.catid[1], node.catid);
  EXPECT_EQ(c.w.code[1], -(3 * 4) - 1);
}

TEST(GridIntersections, CloseDistinctPointsLowerTheToleranceOfTheirFartherDirection) {
  // Two points 0.008 apart in u and 0.002 in v, within twice the tolerances.
  grid_case c({{{0.1, 0.1}, {0.5, 0.1}, {0.508, 0.102}, {0.5, 0.9}}}, steps(0, 1, 1),
              steps(0, 1, 1));
  double su = 0.01, sv = 0.01;
  limit_snap_tolerances(c.w, &su, &sv);
  EXPECT_NEAR(su, 0.45 * 0.008, 1e-12);
  EXPECT_EQ(sv, 0.01);
}

TEST(GridIntersections, ASegmentAlongAConstantULineGivesNodeRecordsAndNoDiagonalCrossings) {
  // The right side of the square runs along u = 2 from v = 0.5 to 2.5,
  // passing the nodes (2, 1) and (2, 2).
  grid_case c({square(0.5, 0.5, 2, 2.5)}, steps(0, 3, 3), steps(0, 3, 3));
  ASSERT_EQ(c.number(), 0) << c.log;
  int along = 0;
  for (const ogl_grid_intersection &r : c.w.list) {
    if (r.seg != 1 || r.sfrac == 0) continue;
    EXPECT_NE(r.line % 3, 2) << "a diagonal crossed by the side along u = 2";
    if (r.line == ogl_grid_node_number(2, 1, 4, true) ||
        r.line == ogl_grid_node_number(2, 2, 4, true))
      ++along;
  }
  EXPECT_EQ(along, 2);
}

TEST(GridIntersections, ThePointCountIsNodesPlusCrossingsPlusBoundaryPointsOffTheLines) {
  grid_case c({{{0.25, 0.3}, {2.7, 0.6}, {1.6, 2.8}, {0.4, 2.2}}}, steps(0, 3, 3), steps(0, 3, 3));
  ASSERT_EQ(c.number(), 0) << c.log;
  int nodes = 0, crossings = 0, off_lines = 0;
  for (const ogl_grid_node &n : c.w.nodes) nodes += n.state >= -1;
  for (int r = c.w.nsnapped; r < static_cast<int>(c.w.list.size()); ++r)
    crossings += c.w.list[r].line >= 0;
  for (int code : c.w.code) off_lines += code >= 0;
  EXPECT_EQ(c.out.npoints, nodes + crossings + off_lines);
  EXPECT_EQ(c.w.pa.npoints, c.out.npoints);
  // Every numbered point of a line crossing lies on the boundary's segment.
  for (const ogl_grid_intersection &r : c.w.list) {
    ASSERT_GE(r.catid, 0);
    EXPECT_NEAR(c.out.params[2 * r.catid], r.u, 1e-12);
    EXPECT_NEAR(c.out.params[2 * r.catid + 1], r.v, 1e-12);
  }
  // Inside nodes: (1, 1), (1, 2) and (2, 1); no outside node numbered.
  EXPECT_EQ(c.w.nodes[1 * 4 + 1].state, -1);
  EXPECT_EQ(c.w.nodes[2 * 4 + 1].state, -1);
  EXPECT_EQ(c.w.nodes[0].state, -2);
  EXPECT_EQ(c.w.nodes[0].catid, -1);
}

TEST(GridIntersections, CrossingSensesPointIntoTheFace) {
  grid_case c({square(0.5, 0.5, 1.5, 1.5)}, steps(0, 2, 2), steps(0, 2, 2));
  ASSERT_EQ(c.number(), 0) << c.log;
  for (int r = c.w.nsnapped; r < static_cast<int>(c.w.list.size()); ++r) {
    const ogl_grid_intersection &x = c.w.list[r];
    if (x.line < 0 || x.line % 3 == 2) continue;
    // The bottom side (v = 0.5) crosses u = 1 running to +u: the face lies above.
    if (x.line % 3 == 0 && x.v == 0.5) {
      EXPECT_EQ(x.sense, 1);
    }
    if (x.line % 3 == 0 && x.v == 1.5) {
      EXPECT_EQ(x.sense, -1);
    }
  }
}

// ---- tracing -------------------------------------------------------------------------------

TEST(FacetTracing, TheFacetsCoverTheFaceExactly) {
  const std::vector<shape_case> cases = {
      {"square inside the grid", {square(0.3, 0.4, 2.6, 2.7)}},
      {"square with a square hole", {square(0.3, 0.3, 2.7, 2.7), square(1.2, 1.3, 1.8, 1.9, true)}},
      {"triangle across cells", {{{0.2, 0.1}, {2.9, 0.7}, {0.6, 2.8}}}},
      {"L shape", {{{0.2, 0.2}, {2.8, 0.2}, {2.8, 1.4}, {1.3, 1.4}, {1.3, 2.8}, {0.2, 2.8}}}},
      {"sides on grid lines", {square(1, 1, 3, 3)}},
      {"corners on nodes and diagonals", {{{0, 0}, {3, 0}, {3, 3}, {1, 2}}}},
      {"concave boundary", {{{0.1, 0.1}, {2.9, 0.1}, {2.9, 2.9}, {1.5, 0.9}, {0.1, 2.9}}}},
      {"hole crossing grid lines", {square(0.1, 0.1, 2.9, 2.9), square(0.7, 0.8, 2.2, 2.3, true)}},
      {"two holes",
       {square(0.1, 0.1, 2.9, 2.9), square(0.4, 0.4, 0.9, 0.9, true),
        square(1.6, 1.4, 2.6, 2.5, true)}},
  };
  for (const shape_case &s : cases) {
    grid_case c(s.loops, steps(0, 3, 3), steps(0, 3, 3));
    ASSERT_EQ(c.facet(), 0) << s.what << "\n" << c.log;
    EXPECT_NEAR(c.facet_area(), polygon_area(s.loops), 1e-9) << s.what;
    for (int i = 0; i < c.w.pa.nfacets; ++i) EXPECT_EQ(c.w.pa.facets[i].normal[2], 1) << s.what;
  }
}

TEST(FacetTracing, AGridTriangleInsideIsOneFacetOfItsCornersAndReversedForANegativeSense) {
  for (int sense : {1, -1}) {
    grid_case c({square(0.1, 0.1, 2.9, 2.9)}, steps(0, 3, 3), steps(0, 3, 3), sense);
    ASSERT_EQ(c.facet(), 0) << c.log;
    // The lower triangle of the middle cell (1, 1): nodes (1,1), (2,1), (2,2).
    const int a = c.w.nodes[1 * 4 + 1].catid, b = c.w.nodes[2 * 4 + 1].catid,
              d = c.w.nodes[2 * 4 + 2].catid;
    std::vector<int> expect = {3, a, b, d};
    if (sense < 0) std::reverse(expect.begin() + 1, expect.end());
    bool found = false;
    for (int i = 0; i < c.w.pa.nfacets; ++i) {
      const ogl_work_facet &f = c.w.pa.facets[i];
      if (f.nloops == 1 && std::equal(expect.begin(), expect.end(), f.vertices)) {
        found = true;
        EXPECT_EQ(f.normal[2], sense);
      }
    }
    EXPECT_TRUE(found) << "sense " << sense;
    EXPECT_NEAR(c.facet_area(), sense * polygon_area({square(0.1, 0.1, 2.9, 2.9)}), 1e-9);
  }
}

TEST(FacetTracing, AnOuterLoopInsideOneGridTriangleIsOneFacetWithAllItsLoops) {
  const std::vector<loop> loops = {{{0.5, 0.1}, {0.9, 0.1}, {0.9, 0.6}},
                                   {{0.75, 0.2}, {0.8, 0.4}, {0.85, 0.2}}};
  grid_case c(loops, steps(0, 3, 3), steps(0, 3, 3));
  ASSERT_EQ(c.facet(), 0) << c.log;
  EXPECT_EQ(c.w.one_cell, 1);
  ASSERT_EQ(c.w.pa.nfacets, 1);
  EXPECT_EQ(c.w.pa.facets[0].nloops, 2);
  EXPECT_NEAR(c.facet_area(), polygon_area(loops), 1e-12);
}

TEST(FacetTracing, AnInnerLoopInsideOneGridTriangleBecomesAHoleOfThatTrianglesFacet) {
  const std::vector<loop> loops = {square(0.1, 0.1, 2.9, 2.9),
                                   {{1.5, 1.1}, {1.7, 1.4}, {1.8, 1.2}}};
  grid_case c(loops, steps(0, 3, 3), steps(0, 3, 3));
  ASSERT_EQ(c.facet(), 0) << c.log;
  EXPECT_EQ(c.w.one_cell, 2);
  int with_hole = 0;
  for (int i = 0; i < c.w.pa.nfacets; ++i) with_hole += c.w.pa.facets[i].nloops == 2;
  EXPECT_EQ(with_hole, 1);
  EXPECT_NEAR(c.facet_area(), polygon_area(loops), 1e-9);
}

TEST(FacetTracing, ATriangleCutInTwoGivesTwoFacets) {
  // A notch from the top reaches below the middle cell's diagonal and cuts
  // its upper triangle into two pieces.
  const std::vector<loop> loops = {{{0.1, 0.1},
                                    {2.9, 0.1},
                                    {2.9, 2.9},
                                    {1.45, 2.9},
                                    {1.45, 1.2},
                                    {1.35, 1.2},
                                    {1.35, 2.9},
                                    {0.1, 2.9}}};
  grid_case c(loops, steps(0, 3, 3), steps(0, 3, 3));
  ASSERT_EQ(c.facet(), 0) << c.log;
  EXPECT_NEAR(c.facet_area(), polygon_area(loops), 1e-9);
  // Pieces of the upper triangle of cell (1, 1) on each side of the notch.
  int left = 0, right = 0;
  for (int i = 0; i < c.w.pa.nfacets; ++i) {
    const ogl_work_facet &f = c.w.pa.facets[i];
    double u = 0, v = 0;
    for (int k = 1; k <= f.vertices[0]; ++k)
      u += c.out.params[2 * f.vertices[k]] / f.vertices[0],
          v += c.out.params[2 * f.vertices[k] + 1] / f.vertices[0];
    if (u > 1 && u < 2 && v > u && v < 2) (u < 1.4 ? left : right) += 1;
  }
  EXPECT_GE(left, 1);
  EXPECT_GE(right, 1);
}

TEST(FacetTracing, TwoSnappedRecordsAtOnePlaceAreMovedApart) {
  // Two corners of the boundary meet on the constant-u line u = 1 at v = 0.5.
  grid_case c({{{0.2, 0.3}, {1.0, 0.5}, {1.8, 0.3}, {1.8, 1.7}, {1.0, 0.5}, {0.2, 1.7}}},
              steps(0, 2, 2), steps(0, 2, 2));
  ASSERT_EQ(find_boundary_grid_intersections(c.w, c.su(), c.sv()), 0);
  ASSERT_EQ(c.w.nsnapped, 2);
  const double before = c.w.list[0].lfrac;
  EXPECT_EQ(c.w.list[1].lfrac, before);
  separate_coincident_crossings(c.w);
  if (c.w.nsnapped == 2) {
    EXPECT_NEAR(std::fabs(c.w.list[0].lfrac - c.w.list[1].lfrac), 1.5e-6, 1e-12);
    EXPECT_EQ(c.w.list[0].catid, c.w.list[1].catid);
  } else {
    EXPECT_EQ(c.w.nsnapped, 1) << "or one of them removed";
  }
}

TEST(FacetTracing, ATraceErrorIsReportedAndTheOtherTrianglesKeepTheirFacets) {
  grid_case c({square(0.3, 0.4, 2.6, 2.7)}, steps(0, 3, 3), steps(0, 3, 3));
  ASSERT_EQ(c.number(), 0) << c.log;
  find_loop_in_one_triangle(c.w);
  // An inside node that lost its point number: every walk reaching it fails.
  c.w.nodes[1 * 4 + 1].catid = -1;
  int rc = 0;
  const std::string log = progress_text([&] { rc = trace_grid_facets(c.w); }, {&error_switch});
  EXPECT_EQ(rc, -1);
  EXPECT_NE(log.find("Tracing error 208"), std::string::npos) << log;
  EXPECT_GT(c.w.pa.nfacets, 4);
}

TEST(FacetTracing, LineInout) {
  struct row {
    double P[2], I[2], O[2];
    int expect;
  };
  const row rows[] = {
      {{0, 1}, {1, 0}, {1, 0}, 1},    // to the left of a straight boundary
      {{0, -1}, {1, 0}, {1, 0}, -1},  // to the right
      {{1, 0}, {1, 0}, {1, 0}, 1},    // along the outgoing direction
      {{-1, 0}, {1, 0}, {1, 0}, -1},  // back along the incoming direction
      {{-1, 1}, {1, 0}, {0, -1}, 2},  // inside only past a reflex corner
      {{1, -1}, {1, 0}, {0, -1}, 1},  // inside beside the outgoing side of a reflex corner
      {{-1, 1}, {1, 0}, {0, 1}, 1},   // inside a convex corner
      {{1, -0.5}, {1, 0}, {0, 1}, -1} // outside a convex corner
  };
  for (const row &r : rows) EXPECT_EQ(line_inout(r.P, r.I, r.O, 0), r.expect);
}

// ---- finishing -----------------------------------------------------------------------------

// A block of the given uv points (x = u, y = v) with one facet per loop list.
struct finish_case {
  ogl_fsurf b{};
  finish_case(const std::vector<std::pair<double, double>> &uv,
              const std::vector<std::vector<int>> &facets) {
    init_ogl_fsurf(&b);
    EXPECT_EQ(grow_ogl_fsurf(&b, static_cast<int>(uv.size()), static_cast<int>(facets.size())), 0);
    for (size_t k = 0; k < uv.size(); ++k) {
      b.points[3 * k] = b.params[2 * k] = uv[k].first;
      b.points[3 * k + 1] = b.params[2 * k + 1] = uv[k].second;
      b.points[3 * k + 2] = 0;
    }
    b.npoints = static_cast<int>(uv.size());
    for (const auto &list : facets) {
      ogl_facet &f = b.facets[b.nfacets++];
      f = ogl_facet{{0, 0, 1}, 0, nullptr, 0, nullptr};
      f.loops = static_cast<int *>(malloc(sizeof(int) * list.size()));
      std::copy(list.begin(), list.end(), f.loops);
      for (size_t p = 0; p < list.size(); p += list[p] + 1) ++f.nloops;
    }
  }
  ~finish_case() { free_ogl_fsurf(&b); }
  double area() const {
    double a = 0;
    for (int i = 0; i < b.nfacets; ++i) {
      const int *l = b.facets[i].loops;
      const double *p = b.params + 2 * l[1], *q = b.params + 2 * l[2], *r = b.params + 2 * l[3];
      a += ((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1])) / 2;
    }
    return a;
  }
};

TEST(FacetFinishing, OneLoopOfThreePointsIsOneTriangleWithItsNormal) {
  finish_case c({{0, 0}, {1, 0}, {0, 1}}, {{3, 0, 1, 2}});
  ASSERT_EQ(triangulate_ogl_fsurf(&c.b), 0);
  ASSERT_EQ(c.b.nfacets, 1);
  std::vector<int> v(c.b.facets[0].loops + 1, c.b.facets[0].loops + 4);
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c.b.facets[0].normal[2], 1);
}

TEST(FacetFinishing, AHoleOfHPointsInAnOuterLoopOfNGivesNPlusHTriangles) {
  // Outer pentagon (n = 5) and a triangular hole (h = 3), clockwise.
  finish_case c({{0, 0}, {4, 0}, {5, 3}, {2, 5}, {-1, 3}, {1.5, 1.5}, {2, 3}, {2.5, 1.5}},
                {{5, 0, 1, 2, 3, 4, 3, 5, 6, 7}});
  ASSERT_EQ(triangulate_ogl_fsurf(&c.b), 0);
  EXPECT_EQ(c.b.nfacets, 8);
  const loop outer = {{0, 0}, {4, 0}, {5, 3}, {2, 5}, {-1, 3}},
             hole = {{1.5, 1.5}, {2, 3}, {2.5, 1.5}};
  EXPECT_NEAR(c.area(), polygon_area({outer, hole}), 1e-9);
}

TEST(FacetFinishing, FiftyScorePointsFailTheFace) {
  // Ten facets naming points the block does not have: no triangle each.
  std::vector<std::vector<int>> bad(10, {3, 0, 1, 99});
  finish_case c({{0, 0}, {1, 0}, {0, 1}}, bad);
  int rc = 0;
  const std::string log = progress_text([&] { rc = triangulate_ogl_fsurf(&c.b); }, {&error_switch});
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(c.b.nfacets, 0);
}

TEST(FacetFinishing, PointBox) {
  finish_case c({{0, 2}, {-1, 0}, {3, 1}}, {{3, 0, 1, 2}});
  c.b.points[5] = -4;
  ogl_fsurf_point_box(&c.b);
  const double expect[6] = {-1, 0, -4, 3, 2, 0};
  for (int a = 0; a < 6; ++a) EXPECT_EQ(c.b.box[a], expect[a]);
}

} // namespace

namespace {

TEST(FacetFinishing, ManyHolesAreBridgedAndTheTrianglesCoverTheFaceExactly) {
  // A square of 12 x 12 with a 4 x 4 grid of octagonal holes, one facet.
  std::vector<std::pair<double, double>> uv = {{0, 0}, {12, 0}, {12, 12}, {0, 12}};
  std::vector<int> list = {4, 0, 1, 2, 3};
  std::vector<loop> loops = {{{0, 0}, {12, 0}, {12, 12}, {0, 12}}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      loop hole;
      list.push_back(8);
      for (int k = 0; k < 8; ++k) {
        const double a = -2 * M_PI * k / 8;
        hole.push_back({1.5 + 3 * i + std::cos(a), 1.5 + 3 * j + std::sin(a)});
        list.push_back(static_cast<int>(uv.size()));
        uv.push_back(hole.back());
      }
      loops.push_back(hole);
    }
  // The holes joined into one polygon of the face's area that crosses nowhere.
  std::vector<double> joined;
  std::vector<int> ids;
  for (const auto &p : uv) joined.push_back(p.first), joined.push_back(p.second);
  for (size_t k = 0; k < uv.size(); ++k) ids.push_back(static_cast<int>(k));
  const int P = bridge_facet_holes(17, list.data(), joined, ids);
  ASSERT_EQ(P, 4 + 16 * 10);
  double area = 0;
  for (int k = 0; k < P; ++k) {
    const int q = (k + 1) % P;
    area += (joined[2 * k] * joined[2 * q + 1] - joined[2 * q] * joined[2 * k + 1]) / 2;
  }
  EXPECT_NEAR(area, polygon_area(loops), 1e-9);
  for (int i = 0; i < P; ++i)
    for (int j = i + 2; j < P; ++j)
      if (!(i == 0 && j == P - 1)) {
        EXPECT_FALSE(ogl_uv_segments_cross(&joined[2 * i], &joined[2 * (i + 1)], &joined[2 * j],
                                           &joined[2 * ((j + 1) % P)]))
            << i << " " << j;
      }
  finish_case c(uv, {list});
  ASSERT_EQ(triangulate_ogl_fsurf(&c.b), 0);
  EXPECT_EQ(c.b.nfacets, 4 + 16 * 8 + 2 * 16 - 2);
  EXPECT_NEAR(c.area(), polygon_area(loops), 1e-9);
}

} // namespace
