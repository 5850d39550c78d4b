// A face's boundary in parameter space: its loops collected from the edge
// records, self-crossings cut, orientation, refinement at grid lines, and
// the corrections of crossing and overlapping edges.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facetter_internal.h"
#include "gco_fixtures.h"
#include "rk_facetter.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

using polyline = std::vector<std::pair<double, double>>;

// Edge and face records of one face (record 0) whose loops run along the
// polylines: consecutive edges of a loop share their end point id, interior
// points get ids of their own, every edge runs forwards on the face.
struct face_loops {
  std::vector<ogl_edge_data> edges;
  std::vector<std::vector<double>> uv, params;
  std::vector<std::vector<int>> ids;
  std::vector<int> loop_edges, list;
  ogl_face_data face{};

  explicit face_loops(const std::vector<std::vector<polyline>> &loops, int surface_type = 7) {
    int next_id = 1000, vertex = 0;
    size_t total = 0;
    for (const auto &loop : loops) total += loop.size();
    edges.resize(total), uv.resize(total), params.resize(total), ids.resize(total);
    int k = 0;
    for (const auto &loop : loops) {
      const int first_vertex = vertex;
      for (size_t e = 0; e < loop.size(); ++e, ++k) {
        const polyline &p = loop[e];
        const int n = static_cast<int>(p.size());
        uv[k].assign(4 * n, 0.0);
        params[k].resize(n);
        ids[k].resize(n);
        for (int i = 0; i < n; ++i) {
          uv[k][2 * i] = p[i].first, uv[k][2 * i + 1] = p[i].second;
          params[k][i] = n > 1 ? static_cast<double>(i) / (n - 1) : 0;
          ids[k][i] = next_id++;
        }
        ids[k][0] = vertex;
        ids[k][n - 1] = e + 1 == loop.size() ? first_vertex : vertex + 1;
        ++vertex;
        ogl_edge_data &r = edges[k];
        r.curve = 100 + k;
        r.npoints = r.requested = n;
        r.face_recs[0] = 0, r.face_recs[1] = -1;
        r.faces[0] = 1, r.faces[1] = -1;
        r.ranges[0] = 0, r.ranges[1] = 1;
        r.params = params[k].data(), r.uv = uv[k].data(), r.point_ids = ids[k].data();
      }
      loop_edges.push_back(static_cast<int>(loop.size()));
    }
    for (int i = 0; i < k; ++i) list.push_back(500 + i);
    for (int i = 0; i < k; ++i) list.push_back(i);
    face.surface_type = surface_type;
    face.Nbounds = static_cast<int>(loops.size());
    face.loop_edges = loop_edges.data();
    face.edges = list.data();
  }
  // Runs the edge the other way: its points stored backwards, its range
  // descending, so that the face still traverses it in loop order.
  void reverse(int k) {
    const int n = edges[k].npoints;
    std::vector<double> u(uv[k]);
    for (int i = 0; i < n; ++i)
      uv[k][2 * i] = u[2 * (n - 1 - i)], uv[k][2 * i + 1] = u[2 * (n - 1 - i) + 1];
    std::reverse(ids[k].begin(), ids[k].end());
    edges[k].ranges[0] = 1, edges[k].ranges[1] = 0;
  }
};

std::vector<std::pair<double, double>> points_of(const ogl_boundary &b) {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < b.npts; ++i) out.emplace_back(b.points[2 * i], b.points[2 * i + 1]);
  return out;
}

// A straight run of n points from a to b.
polyline run(double au, double av, double bu, double bv, int n) {
  polyline p;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    p.emplace_back(au + t * (bu - au), av + t * (bv - av));
  }
  return p;
}

TEST(BoundaryPolygon, ARectangleOfIsoParametricEdgesGivesItsFourCorners) {
  face_loops f({{run(0, 0, 2, 0, 5), run(2, 0, 2, 1, 7), run(2, 1, 0, 1, 3), run(0, 1, 0, 0, 4)}});
  ogl_boundary b;
  ASSERT_EQ(build_boundary_polygon(&f.face, 0, f.edges.data(), &b), 0);
  using P = std::pair<double, double>;
  EXPECT_EQ(points_of(b), (std::vector<P>{{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
  EXPECT_EQ(b.marks[0], -1);
  EXPECT_EQ(b.marks[1], 1);
  EXPECT_EQ(b.starts, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(b.ids[0], 0);
  EXPECT_EQ(b.ids[1], 1);
  // Anticlockwise: the area sum is negative, nothing to reverse.
  EXPECT_LT(b.area, 0);
  int factor = 0;
  orient_boundary(&b, &factor);
  EXPECT_EQ(factor, 1);
}

TEST(BoundaryPolygon, CurvedEdgesKeepEveryPointAndShareTheirJoints) {
  // The same rectangle with bowed edges: no edge is iso-parametric.
  auto bow = [](double au, double av, double bu, double bv) {
    polyline p = run(au, av, bu, bv, 5);
    for (size_t i = 1; i + 1 < p.size(); ++i) p[i].first += 0.01, p[i].second += 0.01;
    return p;
  };
  face_loops f({{bow(0, 0, 2, 0), bow(2, 0, 2, 1), bow(2, 1, 0, 1), bow(0, 1, 0, 0)}});
  ogl_boundary b;
  ASSERT_EQ(build_boundary_polygon(&f.face, 0, f.edges.data(), &b), 0);
  EXPECT_EQ(b.npts, 16);
  EXPECT_EQ(b.starts, (std::vector<int>{0, 4, 8, 12}));
}

// A loop of three or more edges is matched end to end: an edge stored the
// other way round from its range's direction is turned, and the mismatch
// is named.
TEST(BoundaryPolygon, EdgesAreMatchedEndToEndWhateverTheirRanges) {
  face_loops f({{run(0, 0, 2, 0, 3), run(2, 0, 2, 1, 3), run(2, 1, 0, 1, 3)}});
  f.reverse(2);
  f.edges[2].ranges[0] = 0, f.edges[2].ranges[1] = 1; // the range says forwards
  ogl_boundary b;
  int r = -1;
  const std::string log = progress_text(
      [&] { r = build_boundary_polygon(&f.face, 0, f.edges.data(), &b); }, {&error_switch});
  ASSERT_EQ(r, 0);
  EXPECT_EQ(log, "it discrepancy curve 102 face 0\n");
  using P = std::pair<double, double>;
  // Straight edges give their ends only; the third runs from (2, 1).
  EXPECT_EQ(points_of(b), (std::vector<P>{{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
}

TEST(BoundaryPolygon, BrokenLoopsAndMisalignedRecordsFail) {
  face_loops gap({{run(0, 0, 2, 0, 3), run(2, 0, 2, 1, 3), run(2, 1, 0, 1, 3)}});
  gap.ids[1][0] = 77; // the second edge does not start where the first ends
  gap.ids[1][2] = 78;
  ogl_boundary b;
  int r = 0;
  std::string log = progress_text(
      [&] { r = build_boundary_polygon(&gap.face, 0, gap.edges.data(), &b); }, {&error_switch});
  EXPECT_EQ(r, -1);
  EXPECT_EQ(log,
            "  Error on boundary of surface with gco id 0  - constituent edges "
            "non-continuous\n");
  face_loops other({{run(0, 0, 2, 0, 3), run(2, 0, 0, 0, 3)}});
  other.edges[1].face_recs[0] = 4;
  log = progress_text([&] { r = build_boundary_polygon(&other.face, 0, other.edges.data(), &b); },
                      {&error_switch});
  EXPECT_EQ(r, -1);
  EXPECT_EQ(log, "Sorting error - face data 0 incorrectly aligned with edges 1\n");
}

// Two edges meeting across a seam (their joint points a whole period
// apart in u) keep both joint points; on a plane the joint is always one.
TEST(BoundaryPolygon, JointsAcrossASeamKeepBothPoints) {
  const double grid[2] = {0, 1};
  auto loops = std::vector<std::vector<polyline>>{
      {{{0, 0}, {0.5, 0.3}, {1, 0}}, {{0, 0}, {0.5, -0.3}, {1, 0}}}};
  face_loops f(loops);
  f.face.nuvals = f.face.nvvals = 2;
  f.face.uvals = const_cast<double *>(grid), f.face.vvals = const_cast<double *>(grid);
  ogl_boundary b;
  ASSERT_EQ(build_boundary_polygon(&f.face, 0, f.edges.data(), &b), 0);
  // Loops of two edges keep their ranges' directions: the second runs from
  // (0, 0) again, a seam's width from where the first ended, and the loop's
  // last point is as far from its first.
  EXPECT_EQ(b.npts, 6);
  face_loops plane(loops, GCO_PLANE);
  plane.face.nuvals = plane.face.nvvals = 2;
  plane.face.uvals = const_cast<double *>(grid), plane.face.vvals = const_cast<double *>(grid);
  ASSERT_EQ(build_boundary_polygon(&plane.face, 0, plane.edges.data(), &b), 0);
  EXPECT_EQ(b.npts, 5);
}

// ---- self-crossings and orientation ---------------------------------------------------------

// A boundary of loops given point by point, one edge per point run.
ogl_boundary boundary_of(const std::vector<polyline> &loops, std::vector<int> edge_starts) {
  ogl_boundary b;
  for (const polyline &loop : loops)
    for (size_t i = 0; i < loop.size(); ++i) {
      b.points.push_back(loop[i].first), b.points.push_back(loop[i].second);
      b.marks.push_back(i == 0 ? -1 : 1);
      b.ids.push_back(static_cast<int>(b.ids.size()));
    }
  b.npts = static_cast<int>(b.ids.size());
  b.capacity = b.npts;
  b.points.resize(4 * b.npts);
  b.starts = std::move(edge_starts);
  b.n = static_cast<int>(b.starts.size());
  return b;
}

TEST(BoundaryPolygon, LoopCrossingsAreFoundOnlyWhereSegmentsReallyCross) {
  struct row {
    const char *what;
    polyline loop;
    int found, first, second;
  } rows[] = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 0, 0},
      {"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, -1, 0, 2},
      {"touching at a point", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}, 0, 0, 0},
      {"an end touching inside a segment", {{0, 0}, {2, 0}, {1, 0}, {1, 1}}, -1, 0, 2},
      {"across the closing segment", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, -1}}, -1, 0, 3},
  };
  for (const row &r : rows) {
    std::vector<double> p;
    for (auto [u, v] : r.loop) p.push_back(u), p.push_back(v);
    int first = 0, second = 0;
    EXPECT_EQ(find_loop_crossing(p.data(), static_cast<int>(r.loop.size()), &first, &second),
              r.found)
        << r.what;
    if (r.found) {
      EXPECT_EQ(first, r.first) << r.what;
      EXPECT_EQ(second, r.second) << r.what;
    }
  }
}

TEST(BoundaryPolygon, AFigureEightLosesItsCrossedPart) {
  int list[4] = {10, 11, 0, 1};
  ogl_boundary b = boundary_of({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, {0, 2});
  remove_boundary_self_crossings(&b, list);
  using P = std::pair<double, double>;
  EXPECT_EQ(points_of(b), (std::vector<P>{{0, 0}, {1, 1}, {0, 2}}));
  EXPECT_EQ(b.ids[2], 3);
  // The second edge started in the removed part: it now starts at the cut.
  EXPECT_EQ(b.starts, (std::vector<int>{0, 1}));
  EXPECT_EQ(b.n, 2);
}

TEST(BoundaryPolygon, TwoCrossingsAreCutOneAfterTheOtherAndEdgesInsideAreDropped) {
  // Two figure-eight knots in one loop; the edges starting inside the
  // first knot are replaced by the last of them.
  int list[10] = {10, 11, 12, 13, 14, 0, 1, 2, 3, 4};
  ogl_boundary b = boundary_of(
      {{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 3}, {2, 5}, {2, 3}, {0, 5}, {-1, 5}, {-1, 0}}},
      {0, 1, 2, 3, 5});
  remove_boundary_self_crossings(&b, list);
  std::vector<double> p(b.points.begin(), b.points.begin() + 2 * b.npts);
  int i, h;
  EXPECT_EQ(find_loop_crossing(p.data(), b.npts, &i, &h), 0);
  using P = std::pair<double, double>;
  EXPECT_EQ(points_of(b),
            (std::vector<P>{{0, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 4}, {0, 5}, {-1, 5}, {-1, 0}}));
  EXPECT_EQ(b.n, 4);
  EXPECT_EQ(b.starts, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(std::vector<int>(list, list + 8), (std::vector<int>{10, 12, 13, 14, 0, 2, 3, 4}));
}

TEST(BoundaryPolygon, AClockwiseBoundaryIsReversedLoopByLoop) {
  // A clockwise outer loop and an anticlockwise hole: as a whole clockwise.
  ogl_boundary b =
      boundary_of({{{0, 0}, {0, 4}, {4, 4}, {4, 0}}, {{1, 1}, {2, 1}, {2, 2}}}, {0, 1, 2, 3, -4});
  b.area = 0;
  for (int g : {0, 4}) {
    const int end = g == 0 ? 4 : 7;
    for (int p = g; p < end; ++p) {
      const int q = p == g ? end - 1 : p - 1;
      b.area += (b.points[2 * p] - b.points[2 * q]) * (b.points[2 * p + 1] + b.points[2 * q + 1]);
    }
  }
  ASSERT_GT(b.area, 0);
  int factor = 0;
  orient_boundary(&b, &factor);
  EXPECT_EQ(factor, -1);
  using P = std::pair<double, double>;
  EXPECT_EQ(points_of(b), (std::vector<P>{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {2, 2}, {2, 1}}));
  EXPECT_EQ(std::vector<int>(b.ids.begin(), b.ids.begin() + 7),
            (std::vector<int>{0, 3, 2, 1, 4, 6, 5}));
  EXPECT_EQ(std::vector<int>(b.marks.begin(), b.marks.begin() + 7),
            (std::vector<int>{-1, 1, 1, 1, -1, 1, 1}));
  // Runs stay ascending within their loops, each loop's first edge in place.
  EXPECT_EQ(b.starts, (std::vector<int>{0, 1, 2, 3, -4}));
}

// ---- refinement at grid lines -----------------------------------------------------------------

class Refinement : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gco_fixture_curved_part(&block), 0);
    for (int id = 0; id < block.count && surface < 0; ++id)
      if (block.slots[id].status >= 0 && block.slots[id].header->type == GCO_PSURFACE) surface = id;
    ASSERT_GE(surface, 0);
  }
  void TearDown() override { free_gco_block(&block); }
  gco_block block{};
  int surface = -1;
  double u[5] = {0, 0.25, 0.5, 0.75, 1}, v[3] = {0, 0.5, 1};
};

// The curved sheet bulges along u: a straight uv chord across it leaves the
// surface, so points go in where it crosses the inner u lines, on them.
TEST_F(Refinement, ASegmentFarFromTheSurfaceGainsPointsOnTheGridLines) {
  // One slanted segment; the rest of the loop runs along grid directions.
  face_loops f({{{{0, 0.2}, {1, 0.8}}, {{1, 0.8}, {1, 1}, {0, 1}, {0, 0.2}}}});
  f.face.surface = surface;
  f.face.nuvals = 5, f.face.nvvals = 3;
  f.face.uvals = u, f.face.vvals = v;
  ogl_boundary b = boundary_of({{{0, 0.2}, {1, 0.8}, {1, 1}, {0, 1}}}, {0, 1});
  int counter = 0;
  ASSERT_EQ(refine_boundary_at_grid_lines(&block, &f.face, f.edges.data(), &counter, 0.1, &b), 0);
  ASSERT_EQ(b.npts, 7);
  EXPECT_EQ(counter, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_DOUBLE_EQ(b.points[2 * i], u[i]);
    EXPECT_EQ(b.ids[i], i - 1);
    EXPECT_EQ(b.marks[i], 1);
  }
  EXPECT_EQ(b.starts, (std::vector<int>{0, 4}));
}

TEST_F(Refinement, IsoParametricAndShortSegmentsAreNeverRefined) {
  struct row {
    const char *what;
    polyline loop;
  } rows[] = {
      {"along the grid", {{0, 0.5}, {1, 0.5}, {1, 1}, {0, 1}}},
      {"within a hundredth of the grid step", {{0.499, 0.2}, {0.501, 0.8}, {0.501, 1}, {0.499, 1}}},
  };
  for (const row &r : rows) {
    face_loops f({{r.loop}});
    f.face.surface = surface;
    f.face.nuvals = 5, f.face.nvvals = 3;
    f.face.uvals = u, f.face.vvals = v;
    ogl_boundary b = boundary_of({r.loop}, {0});
    int counter = 0;
    ASSERT_EQ(refine_boundary_at_grid_lines(&block, &f.face, f.edges.data(), &counter, 1e-6, &b),
              0);
    EXPECT_EQ(b.npts, 4) << r.what;
  }
}

// ---- boundary correction ----------------------------------------------------------------------

TEST(BoundaryCorrection, PolygonCrossingsCountOnlyRealCrossings) {
  struct row {
    const char *what;
    polyline a, b;
    int result;
  } rows[] = {
      {"apart", {{0, 0}, {1, 0}, {1, 1}}, {{2, 0}, {3, 0}, {3, 1}}, 0},
      {"crossing", {{0, 0}, {2, 0}, {2, 2}}, {{1, -1}, {3, 1}, {1, 1}}, -1},
      {"sharing a corner", {{0, 0}, {1, 0}, {1, 1}}, {{1, 1}, {2, 1}, {2, 2}}, 0},
      {"nearly parallel", {{0, 0}, {1, 0}, {1, 1}}, {{0, 1e-9}, {1, 2e-9}, {0, 1}}, -1},
  };
  for (const row &r : rows) {
    std::vector<double> a, b;
    for (auto [u, v] : r.a) a.push_back(u), a.push_back(v);
    for (auto [u, v] : r.b) b.push_back(u), b.push_back(v);
    int ia = -1, ib = -1;
    EXPECT_EQ(find_polygons_intersection(a.data(), 3, b.data(), 3, &ia, &ib), r.result) << r.what;
  }
}

TEST(BoundaryCorrection, RotationFollowsTheAreaSign) {
  const double anticlockwise[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const double clockwise[8] = {0, 0, 0, 1, 1, 1, 1, 0};
  EXPECT_EQ(check_boundary_rotation(anticlockwise, 4), 0);
  EXPECT_EQ(check_boundary_rotation(clockwise, 4), -1);
}

TEST(BoundaryCorrection, TheProblemPointIsWhereTheSegmentsComeNearest) {
  const double p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {1, -1, 1}, p3[3] = {1, 1, 1};
  double at[3];
  boundary_problem_point(p0, p1, p2, p3, at);
  EXPECT_NEAR(at[0], 1, 1e-12);
  EXPECT_NEAR(at[1], 0, 1e-12);
  EXPECT_NEAR(at[2], 0, 1e-12);
  // Parallel segments: the first segment's start.
  const double q2[3] = {0, 1, 0}, q3[3] = {2, 1, 0};
  boundary_problem_point(p0, p1, q2, q3, at);
  EXPECT_EQ(at[0], 0);
  EXPECT_EQ(at[1], 0);
}

// A single face whose outer loop's edges 0 (A) and 1 (B) overlap near their
// vertex (1, 1): B leaves the vertex past A before turning back across it.
class SingleFaceCure : public testing::Test {
 protected:
  void SetUp() override {
    gco_face *f = create_face(2100, 0, 0, 1, 3, 1);
    f->nedges[0] = 3;
    for (int i = 0; i < 3; ++i) f->edgeptr[i] = 11 + i;
    face = gco_fixture_add(&block, GCO_FACE, f);
    model_unit_factor = 1.0;
  }
  void TearDown() override { free_gco_block(&block); }
  // The loop with B's overshoot at (1 + d, 1 - d) and its return at v = 1 - d.
  face_loops loop(double a, double d) {
    face_loops l({{{{0, 0}, {a, a}, {1, 1}},
                   {{1, 1}, {1 + d, 1 - d}, {0.5, 1 - d}, {0, 1}},
                   {{0, 1}, {0, 0}}}});
    for (int k = 0; k < 3; ++k) l.edges[k].faces[0] = face, l.edges[k].face_pos[0] = k;
    return l;
  }
  int cure(face_loops &l, std::string *log) {
    int r = -1;
    *log = progress_text(
        [&] { r = cure_single_face_boundary(&block, l.edges.data(), 3, model_unit_factor); },
        {&error_switch});
    return r;
  }
  gco_block block{};
  int face = -1;
};

TEST_F(SingleFaceCure, AnOverlapWithinAHundredthOfTheVertexIsCutBack) {
  face_loops l = loop(0.99, 0.005);
  std::string log;
  ASSERT_EQ(cure(l, &log), 0);
  EXPECT_NE(log.find("Number of intersections = 1\n  i1 = 1, i2 = 3\n"), std::string::npos) << log;
  // A reached the vertex along its crossing segment and keeps its points;
  // B leaves the vertex without its overshoot.
  EXPECT_EQ(l.edges[0].npoints, 3);
  ASSERT_EQ(l.edges[1].npoints, 3);
  EXPECT_EQ(l.edges[1].requested, 3);
  EXPECT_EQ(l.edges[1].uv[2], 0.5);
  EXPECT_EQ(l.edges[1].point_ids[0], 1);
  EXPECT_EQ(l.edges[1].point_ids[2], 2);
  EXPECT_EQ(l.edges[1].params[1], 2.0 / 3);
}

TEST_F(SingleFaceCure, AnOverlapFartherOffIsReportedAndLeft) {
  face_loops l = loop(0.97, 0.02);
  std::string log;
  ASSERT_EQ(cure(l, &log), 0);
  EXPECT_NE(log.find("Unable to cure self-intersecting 2D edge. dist = 0.028284\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(l.edges[1].npoints, 4);
}

TEST_F(SingleFaceCure, TwoCrossingsAreOnlyReported) {
  // B's return also crosses A's first segment.
  face_loops l({{{{0, 0}, {0.99, 0.99}, {1, 1}},
                 {{1, 1}, {1.005, 0.995}, {0.5, 0.995}, {0.3, -0.2}, {0, 1}},
                 {{0, 1}, {0, 0}}}});
  for (int k = 0; k < 3; ++k) l.edges[k].faces[0] = face, l.edges[k].face_pos[0] = k;
  std::string log;
  ASSERT_EQ(cure(l, &log), 0);
  EXPECT_NE(log.find("Number of intersections = 2\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to cure"), std::string::npos);
  EXPECT_EQ(l.edges[1].npoints, 5);
}

// The top face of the block with a hole, its hole's uv curve moved across
// the face's right edge: the crossing edges are quartered twice each, then
// the face fails the solid with its problem point.
TEST(BoundaryCorrection, EdgesThatKeepCrossingFailTheFaceAfterTwoQuarterings) {
  gco_block block{};
  ASSERT_EQ(gco_fixture_block_part(&block, true), 0);
  int solid = -1;
  for (int id = 0; id < block.count; ++id) {
    if (block.slots[id].status < 0) continue;
    if (block.slots[id].header->type == GCO_BREP) solid = id;
    if (block.slots[id].header->type == GCO_FACE) {
      ASSERT_EQ(complete_face_edge_data(&block, id), 0);
    }
  }
  const auto *b = static_cast<gco_bsolid *>(block.slots[solid].body);
  auto *top = static_cast<gco_face *>(block.slots[b->faces[0]].body);
  ASSERT_EQ(top->ndom, 2);
  top->edgecurve[4]->origin[0] += 18;
  reset_message_switches();
  model_unit_factor = 1.0;
  facet_tolerance = 0.1;
  int r = 0;
  const std::string log =
      progress_text([&] { r = init_ogl_fsurf_data(&block, solid); }, {&error_switch});
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("  Error in creating non-overlapping boundary for face on surface with "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  Coords of point on problem boundary x "), std::string::npos);
  EXPECT_NE(log.find("Solid not processed\n"), std::string::npos);
  int row = 0;
  EXPECT_NE(find_attribute(block.slots, solid, BREP_SOL_OGL_DATA_HEADER, &row), 0);
  EXPECT_DOUBLE_EQ(facet_tolerance, 0.1);
  facet_tolerance = 0;
  free_gco_block(&block);
}

} // namespace
