// Solid heal: the face edits (edge split and merge), small edge removal,
// sliver face removal and edge spike repair, on small planar solids and
// sheets built for each case. After every repair the solid must pass the
// topology check and no face may use a deleted edge.
#include <algorithm>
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

using loops = gco_fixture_face;

// A planar solid or sheet and the ids of its parts, in the order given.
struct built {
  int solid = -1;
  std::vector<int> v, e, f;
};

// The ids of a solid the fixture builder made from the block's count on.
built ids_from(gco_block &block, int base, int nv, int ne, int nf) {
  built b;
  b.solid = base;
  for (int i = 0; i < nv; ++i) b.v.push_back(base + 1 + i);
  for (int k = 0; k < ne; ++k) b.e.push_back(base + 1 + nv + 2 * k + 1);
  for (int j = 0; j < nf; ++j) b.f.push_back(base + 1 + nv + 2 * ne + 2 * j + 1);
  for (int id : b.e) EXPECT_EQ(block.slots[id].header->type, GCO_EDGE);
  for (int id : b.f) EXPECT_EQ(block.slots[id].header->type, GCO_FACE);
  return b;
}

built build(gco_block &block, const std::vector<gco_fixture_point> &points,
            const std::vector<std::pair<int, int>> &edges, const std::vector<loops> &faces,
            bool open) {
  const int base = block.count;
  EXPECT_EQ(gco_fixture_planar_brep(&block, points, edges, faces, open), base);
  return ids_from(block, base, static_cast<int>(points.size()), static_cast<int>(edges.size()),
                  static_cast<int>(faces.size()));
}

// A prism over a polygon (counter-clockwise about +z) of the given height:
// the bottom ring's edges first, then the top ring's, then the uprights;
// faces: bottom, top, then the side over each polygon edge.
built prism(gco_block &block, const std::vector<std::pair<double, double>> &polygon, double h) {
  const int base = block.count, n = static_cast<int>(polygon.size());
  EXPECT_EQ(gco_fixture_prism(&block, polygon, h), base);
  return ids_from(block, base, 2 * n, 3 * n, n + 2);
}

template <typename T>
T *body(gco_block &block, int id) {
  return static_cast<T *>(block.slots[id].body);
}

bool live(gco_block &block, int id) {
  return block.slots[id].status >= 0 && block.slots[id].body != nullptr;
}

// No face of the solid names an edge that is not live.
void expect_no_dead_edges(gco_block &block, int solid) {
  const gco_bsolid *s = body<gco_bsolid>(block, solid);
  int total = 0;
  for (int k = 0; k < s->nshells; ++k) total += s->nfaces[k];
  for (int k = 0; k < total; ++k) {
    const gco_face *f = body<gco_face>(block, s->faces[k]);
    ASSERT_NE(f, nullptr) << "face " << s->faces[k];
    for (int i = 0; i < gco_face_entry_count(f); ++i)
      if (f->edgeptr[i] > 0) {
        EXPECT_TRUE(live(block, f->edgeptr[i])) << "edge " << f->edgeptr[i];
      }
  }
}

int face_count(gco_block &block, int solid) {
  const gco_bsolid *s = body<gco_bsolid>(block, solid);
  int total = 0;
  for (int k = 0; k < s->nshells; ++k) total += s->nfaces[k];
  return total;
}

class HealTest : public testing::Test {
 protected:
  gco_block block{};
  void SetUp() override { model_unit_factor = 1.0; }
  void TearDown() override { free_gco_block(&block); }
  void expect_sound(int solid) {
    EXPECT_EQ(check_solid_topology(&block, solid), 0);
    expect_no_dead_edges(block, solid);
  }
};

// ---- short edges --------------------------------------------------------------------

struct short_case {
  double length, tol;
  int expected;
};

class ShortEdgeTest : public HealTest, public testing::WithParamInterface<short_case> {};

TEST_P(ShortEdgeTest, AStraightEdgeIsShortOnlyBelowTheTolerance) {
  const short_case c = GetParam();
  const built b = build(block, {{0, 0, 0}, {c.length, 0, 0}, {0, 5, 0}}, {{0, 1}, {1, 2}, {2, 0}},
                        {{{{0, 1}, {1, 1}, {2, 1}}}}, true);
  EXPECT_EQ(is_short_edge(&block, b.e[0], c.tol), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortEdgeTest,
                         testing::Values(short_case{0.05, 0.05, 0}, short_case{0.0499, 0.05, 1},
                                         short_case{0.0501, 0.05, 0}, short_case{1.0, 0.05, 0}));

// A box 20 x 10 x 10 whose back side has a step of 0.01 at x = 10: two short
// edges (top and bottom) and a sliver side face between them.
std::vector<std::pair<double, double>> stepped_outline() {
  return {{0, 0}, {20, 0}, {20, 10}, {10.01, 10}, {10, 10.0}, {0, 10}};
}

TEST_F(HealTest, ASmallEdgeGoesAndItsFacesStayLinked) {
  const built b = prism(block, stepped_outline(), 10);
  const int top_short = b.e[6 + 3]; // top ring, (10.01, 10) to (10, 10)
  ASSERT_EQ(is_short_edge(&block, top_short, 0.05), 1);
  const int sliver = b.f[2 + 3];
  ASSERT_EQ(remove_small_edge(&block, top_short, 0.05), 0);
  EXPECT_FALSE(live(block, top_short));
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[1])), 5);
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, sliver)), 3);
  expect_sound(b.solid);
}

TEST_F(HealTest, ASliverFaceIsCollapsedAndItsNeighboursCloseUp) {
  const built b = prism(block, stepped_outline(), 10);
  const int sliver = b.f[2 + 3];
  const int faces = face_count(block, b.solid);
  ASSERT_EQ(remove_sliver_face(&block, b.solid, sliver, 0.05), 0);
  EXPECT_FALSE(live(block, sliver));
  EXPECT_EQ(face_count(block, b.solid), faces - 1);
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[0])), 5);
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[1])), 5);
  expect_sound(b.solid);
}

// With recording on, the collapse leaves the sliver face and its surface in
// the change list, the counters matching the records.
TEST_F(HealTest, ASliverRemovalRecordsWhatItDeletes) {
  const built b = prism(block, stepped_outline(), 10);
  const int sliver = b.f[2 + 3];
  const int surface = body<gco_face>(block, sliver)->surfid;
  drop_change_list();
  change_recording_mode = 1;
  ASSERT_EQ(remove_sliver_face(&block, b.solid, sliver, 0.05), 0);
  const repair_change_list *list = get_change_list();
  ASSERT_NE(list, nullptr);
  std::vector<int> statuses;
  int faces = 0;
  bool face_seen = false, surface_seen = false;
  for (const repair_change_record *r = list->first; r; r = r->next) {
    statuses.push_back(r->status);
    faces += r->type == GCO_FACE;
    face_seen = face_seen || (r->id == sliver && r->type == GCO_FACE && r->action == 2);
    surface_seen = surface_seen || r->id == surface;
  }
  EXPECT_EQ(list->total, static_cast<int>(statuses.size()));
  EXPECT_EQ(list->faces, faces);
  drop_change_list();
  EXPECT_TRUE(face_seen);
  EXPECT_TRUE(surface_seen);
  EXPECT_EQ(faces, 1);
  expect_sound(b.solid);
}

TEST_F(HealTest, AWideFaceIsNoSliver) {
  const built b = prism(block, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10);
  const std::vector<double> before(body<gco_face>(block, b.f[2])->edgeptr,
                                   body<gco_face>(block, b.f[2])->edgeptr + 4);
  // Square corners: the far ends of the corner's edges lie 14 apart.
  EXPECT_EQ(remove_sliver_face(&block, b.solid, b.f[2], 0.05), -1);
  EXPECT_TRUE(live(block, b.f[2]));
  expect_sound(b.solid);
}

// ---- corner angles ------------------------------------------------------------------

TEST_F(HealTest, CornerAnglesRunFromAFoldToStraightOn) {
  // (0,0) (5,0) (10,0) straight on; a spike out from (5,5) to (5,8) and back.
  const built b =
      build(block, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 5, 0}, {5, 8, 0}, {0, 5, 0}},
            {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 4}, {4, 6}, {6, 0}},
            {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}}}, true);
  double angle = -1;
  int corner = -1;
  ASSERT_EQ(loop_corner_angle(&block, b.f[0], 1, 0, &angle, &corner), 0);
  EXPECT_NEAR(angle, M_PI, 1e-9);
  EXPECT_EQ(corner, 0);
  ASSERT_EQ(loop_corner_angle(&block, b.f[0], 2, 0, &angle, &corner), 0);
  EXPECT_NEAR(angle, M_PI / 2, 1e-9);
  ASSERT_EQ(loop_corner_angle(&block, b.f[0], 5, 0.05, &angle, &corner), 0);
  EXPECT_NEAR(angle, 0, 1e-6);
  // The first entry wraps to the loop's last for its previous edge.
  ASSERT_EQ(loop_corner_angle(&block, b.f[0], 0, 0, &angle, &corner), 0);
  EXPECT_NEAR(angle, M_PI / 2, 1e-9);
  EXPECT_EQ(loop_corner_angle(&block, b.f[0], 99, 0, &angle, &corner), -1);
}

TEST_F(HealTest, AnOpenCornerIsFlagged) {
  // A right-angled corner: 1.5 x tol along one edge the other lies far off.
  const built b = prism(block, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10);
  double angle = 0;
  int corner = 0;
  ASSERT_EQ(loop_corner_angle(&block, b.f[1], 1, 0.05, &angle, &corner), 0);
  EXPECT_EQ(corner, 0); // pi/2 is not below pi/2
  // A sharp corner of a thin wedge whose edges part quickly enough.
  gco_block wedge{};
  const built w = build(wedge, {{0, 0, 0}, {10, 0, 0}, {0, 2, 0}}, {{0, 1}, {1, 2}, {2, 0}},
                        {{{{0, 1}, {1, 1}, {2, 1}}}}, true);
  ASSERT_EQ(loop_corner_angle(&wedge, w.f[0], 1, 0.05, &angle, &corner), 0);
  EXPECT_NEAR(angle, std::atan2(2, 10), 1e-9);
  EXPECT_EQ(corner, 1);
  free_gco_block(&wedge);
}

// ---- split and merge ------------------------------------------------------------------

TEST_F(HealTest, AnEdgeSplitsInBothItsFaces) {
  const built b = prism(block, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10);
  const int edge = b.e[0]; // (0,0,0) to (10,0,0): bottom and first side
  const int n = block.count;
  const double P[3] = {4, 0.01, 0};
  ASSERT_EQ(split_edge_at_point(&block, edge, P, 0.05), 0);
  EXPECT_EQ(block.count, n + 3);
  EXPECT_EQ(block.slots[n].header->type, 3);
  EXPECT_EQ(block.slots[n + 1].header->type, GCO_EDGE);
  EXPECT_EQ(block.slots[n + 2].header->type, GCO_VERTEX);
  const gco_vertex *w = body<gco_vertex>(block, n + 2);
  EXPECT_NEAR(w->xyz[0], 4, 1e-9);
  EXPECT_NEAR(w->xyz[1], 0, 1e-9);
  EXPECT_EQ(body<gco_edge>(block, edge)->vertices[1], n + 2);
  EXPECT_EQ(body<gco_edge>(block, n + 1)->vertices[0], n + 2);
  for (int face : {b.f[0], b.f[2]}) {
    const gco_face *f = body<gco_face>(block, face);
    EXPECT_EQ(gco_face_entry_count(f), 5);
    // The halves of the split uv curve meet at the new vertex's uv point.
    for (int i = 0; i < 5; ++i) {
      if (f->edgeptr[i] != edge && f->edgeptr[i] != n + 1) continue;
      const int next = (i + 1) % 5;
      if (f->edgeptr[next] != edge && f->edgeptr[next] != n + 1) continue;
      double ends[6];
      ASSERT_EQ(get_pcurve_end_points(f->edgecurve[i], ends), 0);
      double starts[6];
      ASSERT_EQ(get_pcurve_end_points(f->edgecurve[next], starts), 0);
      EXPECT_NEAR(ends[3], starts[0], 1e-9);
      EXPECT_NEAR(ends[4], starts[1], 1e-9);
    }
  }
  expect_sound(b.solid);
  EXPECT_EQ(check_solid_geometry(&block, b.solid, 1e-6), 0);
}

TEST_F(HealTest, ASplitNearAnEndOrFailingInAFaceLeavesTheBlockAsItWas) {
  const built b = prism(block, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10);
  const int edge = b.e[0];
  const int n = block.count;
  const double near_end[3] = {0.04, 0, 0};
  EXPECT_EQ(split_edge_at_point(&block, edge, near_end, 0.05), -1);
  EXPECT_EQ(block.count, n);
  // The second face's surface cannot be evaluated: the first face's use has
  // been examined already, yet nothing may change.
  const int side = body<gco_edge>(block, edge)->faces[1];
  gco_face *f = body<gco_face>(block, side);
  const int surface = f->surfid;
  f->surfid = edge;
  const double P[3] = {4, 0, 0};
  EXPECT_EQ(split_edge_at_point(&block, edge, P, 0.05), -1);
  f->surfid = surface;
  EXPECT_EQ(block.count, n);
  for (int id = n; id < block.capacity; ++id) EXPECT_LT(block.slots[id].status, 0) << id;
  for (int face : {b.f[0], b.f[2]}) EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, face)), 4);
  EXPECT_EQ(body<gco_edge>(block, edge)->vertices[1], b.v[1]);
  double s = 0, e = 0;
  ASSERT_EQ(get_edge_param_range(block.slots, edge, &s, &e), 0);
  EXPECT_NEAR(e - s, 1, 1e-9);
  expect_sound(b.solid);
}

// A sheet whose loop runs out from Q to the tip T and back to Q2, 0.01 from Q.
built spike_sheet(gco_block &block) {
  return build(
      block,
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5.01, 10, 0}, {5, 15, 0}, {5, 10, 0}, {0, 10, 0}},
      {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}},
      {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}}}, true);
}

class MergeOrderTest : public HealTest, public testing::WithParamInterface<bool> {};

TEST_P(MergeOrderTest, TwoSpikeEdgesMergeGivenInEitherOrder) {
  const built b = spike_sheet(block);
  const int out = b.e[3], back = b.e[4];
  const bool reversed = GetParam();
  ASSERT_EQ(merge_face_edges(&block, reversed ? back : out, reversed ? out : back, b.f[0], 0.05),
            0);
  EXPECT_FALSE(live(block, out));
  EXPECT_FALSE(live(block, back));
  EXPECT_FALSE(live(block, b.v[4])); // the tip had these two edges only
  EXPECT_FALSE(live(block, b.v[3])); // merged into the other outer end
  const gco_vertex *kept = body<gco_vertex>(block, b.v[5]);
  EXPECT_NEAR(kept->xyz[0], 5.005, 1e-12);
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[0])), 5);
  expect_sound(b.solid);
}

INSTANTIATE_TEST_SUITE_P(Orders, MergeOrderTest, testing::Bool());

TEST_F(HealTest, FarOuterEndsAreNotMerged) {
  const built b = spike_sheet(block);
  EXPECT_EQ(merge_face_edges(&block, b.e[3], b.e[4], b.f[0], 0.001), -1);
  EXPECT_EQ(merge_face_edges(&block, b.e[0], b.e[4], b.f[0], 1.0), -1); // not neighbours
  EXPECT_TRUE(live(block, b.e[3]));
  expect_sound(b.solid);
}

TEST_F(HealTest, RemovingTheOnlyUseOfALoopRemovesTheLoop) {
  ASSERT_EQ(gco_fixture_block_part(&block, true), 0);
  for (int id = 0; id < block.count; ++id) {
    gco_face *f = block.slots[id].header->type == GCO_FACE ? body<gco_face>(block, id) : nullptr;
    if (!f || f->ndom != 2) continue;
    const int circle = f->edgeptr[f->nedges[0]];
    ASSERT_EQ(remove_face_edge_entry(f, circle), 0);
    EXPECT_EQ(f->ndom, 1);
    EXPECT_EQ(gco_face_entry_count(f), 4);
    EXPECT_EQ(remove_face_edge_entry(f, circle), -1);
    return;
  }
  FAIL() << "no face with a hole";
}

// ---- a short face at a cone apex ----------------------------------------------------

TEST_F(HealTest, AShortFaceAtAConeApexLeavesTheNeighbourADegenerateEntry) {
  // X: two short edges between A and B (0.01 apart); N1 across the first, a
  // triangle A B C; N2 across the second, a triangle B A D.
  const built b =
      build(block, {{0, 0, 0}, {0.01, 0, 0}, {5, 5, 0}, {5, -5, 0}},
            {{0, 1}, {0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 1}},
            {{{{0, -1}, {1, 1}}}, {{{0, 1}, {2, 1}, {3, 1}}}, {{{1, -1}, {4, 1}, {5, 1}}}}, true);
  // N1's surface becomes a cone whose apex is the vertex A.
  const int surface = body<gco_face>(block, b.f[1])->surfid;
  const double centre[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  free_entity_body(block.slots, surface);
  block.slots[surface].body = create_cone(3100, 2.0, M_PI / 4, centre, x, z);
  block.slots[surface].header->type = 32;
  int cu = 0, cv = 0;
  gco_param_box box{};
  get_surface_degeneracy_tol(block.slots, surface, 1e-6, &cu, &cv, &box);
  ASSERT_GT(cu + cv, 0);
  double apex[3];
  const double corner[2] = {cu == 2 ? box.umax : box.umin, cu == 2 ? box.vmax : box.vmin};
  ASSERT_EQ(eval_surface_points(block.slots, surface, 1, corner, apex), 0);
  auto *cone = body<gco_cone>(block, surface);
  for (int c = 0; c < 3; ++c) cone->centre[c] -= apex[c];
  gco_face *n1 = body<gco_face>(block, b.f[1]);
  const double before_end[2] = {n1->edgecurve[2]->points[4], n1->edgecurve[2]->points[5]};
  const double after_start[2] = {n1->edgecurve[1]->points[0], n1->edgecurve[1]->points[1]};

  ASSERT_EQ(remove_face_without_domain(&block, b.f[0], 0.05), 0);
  EXPECT_FALSE(live(block, b.f[0]));
  EXPECT_FALSE(live(block, b.e[0]));
  EXPECT_FALSE(live(block, b.e[1]));
  EXPECT_FALSE(live(block, b.v[1]));
  // N1 keeps its loop: the removed edge's entry is a degenerate edge with a
  // straight uv line bridging its neighbours' curves.
  ASSERT_EQ(n1->ndom, 1);
  ASSERT_EQ(gco_face_entry_count(n1), 3);
  EXPECT_EQ(n1->edgeptr[0], 0);
  ASSERT_NE(n1->edgecurve[0], nullptr);
  double line[6];
  ASSERT_EQ(get_pcurve_end_points(n1->edgecurve[0], line), 0);
  EXPECT_NEAR(line[0], before_end[0], 1e-12);
  EXPECT_NEAR(line[1], before_end[1], 1e-12);
  EXPECT_NEAR(line[3], after_start[0], 1e-12);
  EXPECT_NEAR(line[4], after_start[1], 1e-12);
  // N2, on a plane, only loses its use.
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[2])), 2);
  const gco_vertex *a = body<gco_vertex>(block, b.v[0]);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a->xyz[c], 0, 1e-9); // on the apex
  expect_sound(b.solid);
}

// ---- edge spikes --------------------------------------------------------------------

// Two faces of a sheet: F (A B C D V) whose loop runs along N from C to D and
// back along E from D to V on top of it, and G above N. V at x = 5 covers
// half of N; at x = 9.99 all of it.
built spike_faces(gco_block &block, double vx) {
  return build(
      block, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {vx, 10, 0}, {10, 20, 0}, {0, 20, 0}},
      {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {2, 5}, {5, 6}, {6, 3}},
      {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}}, {{{2, -1}, {5, 1}, {6, 1}, {7, 1}}}}, true);
}

TEST_F(HealTest, TheSpikeEdgeIsNarrowAndItsNeighbourWide) {
  const built b = spike_faces(block, 5);
  double w = -1;
  ASSERT_EQ(measure_edge_edge_width(&block, b.f[0], 3, 0.05, &w), 0);
  EXPECT_LT(w, 1e-9);
  ASSERT_EQ(measure_edge_edge_width(&block, b.f[0], 0, 0.05, &w), 0);
  EXPECT_DOUBLE_EQ(w, 0.1);
  EXPECT_EQ(measure_edge_edge_width(&block, b.f[0], -1, 0.05, &w), 0);
  EXPECT_EQ(w, 0);
}

TEST_F(HealTest, ASpikeOverPartOfItsNeighbourHandsThatPartAcross) {
  const built b = spike_faces(block, 5);
  const int N = b.e[2], E = b.e[3];
  double widths[5] = {0.1, 0.1, 0.1, 0, 0.1};
  ASSERT_EQ(fix_face_all_edge_edge_width(&block, b.f[0], 5, widths, 0.05), 0);
  const gco_face *f = body<gco_face>(block, b.f[0]);
  const gco_face *g = body<gco_face>(block, b.f[1]);
  EXPECT_EQ(gco_face_entry_count(f), 4);
  EXPECT_EQ(std::count(f->edgeptr, f->edgeptr + 4, E), 0);
  EXPECT_EQ(gco_face_entry_count(g), 5);
  EXPECT_EQ(std::count(g->edgeptr, g->edgeptr + 5, E), 1);
  // N ends at the spike's far vertex, its curve trimmed to it.
  const gco_edge *n = body<gco_edge>(block, N);
  EXPECT_TRUE(n->vertices[0] == b.v[4] || n->vertices[1] == b.v[4]);
  double s = 0, e = 0;
  ASSERT_EQ(get_edge_param_range(block.slots, N, &s, &e), 0);
  double ends[6];
  const double t[2] = {s, e};
  ASSERT_EQ(eval_curve_points(block.slots, n->curve, 2, t, 0, ends), 0);
  EXPECT_NEAR(std::min(ends[0], ends[3]), 5, 1e-9);
  EXPECT_EQ(body<gco_edge>(block, E)->nfaces, 1);
  EXPECT_EQ(body<gco_edge>(block, E)->faces[0], b.f[1]);
  int row = -1;
  EXPECT_EQ(find_attribute(block.slots, b.f[0], 5026, &row), -1); // nothing narrow is left
  expect_sound(b.solid);
}

TEST_F(HealTest, ASpikeOverAllOfItsNeighbourTakesItsPlace) {
  const built b = spike_faces(block, 9.99);
  const int N = b.e[2], E = b.e[3];
  double widths[5] = {0.1, 0.1, 0.1, 0, 0.1};
  ASSERT_EQ(fix_face_all_edge_edge_width(&block, b.f[0], 5, widths, 0.05), 0);
  EXPECT_FALSE(live(block, N));
  EXPECT_FALSE(live(block, b.v[4])); // merged into N's far vertex
  const gco_face *f = body<gco_face>(block, b.f[0]);
  const gco_face *g = body<gco_face>(block, b.f[1]);
  EXPECT_EQ(gco_face_entry_count(f), 3);
  EXPECT_EQ(gco_face_entry_count(g), 4);
  EXPECT_EQ(g->edgeptr[0], E);
  EXPECT_EQ(g->direction[0], 1); // D to C, as E now runs
  EXPECT_EQ(body<gco_edge>(block, E)->vertices[1], b.v[2]);
  expect_sound(b.solid);
}

TEST_F(HealTest, ASpikeWhoseTipHasNoOtherEdgeGoesWhole) {
  // Out from Q2 to the tip T and back to Q, 0.01 from Q2: the tip has only
  // the two spike edges, so both go and Q and Q2 become one.
  const built b = spike_sheet(block);
  double widths[7] = {0.1, 0.1, 0.1, 0, 0, 0.1, 0.1};
  ASSERT_EQ(fix_face_all_edge_edge_width(&block, b.f[0], 7, widths, 0.05), 0);
  EXPECT_FALSE(live(block, b.e[3]));
  EXPECT_FALSE(live(block, b.e[4]));
  EXPECT_FALSE(live(block, b.v[4]));
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[0])), 5);
  expect_sound(b.solid);
}

TEST_F(HealTest, AWidthOfExactlyTheLimitIsNotRepaired) {
  const double x = 0.05;
  for (double width : {1.001 * x, 1.0009 * x}) {
    gco_block sheet{};
    const built b = spike_faces(sheet, 5);
    double widths[5] = {0.1, 0.1, 0.1, width, 0.1};
    ASSERT_EQ(fix_face_all_edge_edge_width(&sheet, b.f[0], 5, widths, x), 0);
    const bool repaired = width < 1.001 * x;
    EXPECT_EQ(gco_face_entry_count(body<gco_face>(sheet, b.f[0])), repaired ? 4 : 5) << width;
    // Measured again afterwards: the spike left alone is still narrow.
    int row = -1;
    EXPECT_EQ(find_attribute(sheet.slots, b.f[0], 5026, &row), repaired ? -1 : 0) << width;
    EXPECT_EQ(check_solid_topology(&sheet, b.solid), 0);
    free_gco_block(&sheet);
  }
}

TEST_F(HealTest, AnEdgeWithoutNeighbourAlongIsNoSpike) {
  const built b = spike_faces(block, 5);
  EXPECT_EQ(repair_edge_spike(&block, b.f[0], 0, 0.05), 1);
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[0])), 5);
  EXPECT_EQ(repair_edge_spike(&block, b.f[0], 7, 0.05), -1);
}

TEST_F(HealTest, ANeighbourThatCannotBeTrimmedLeavesTheSpikeAsItWas) {
  const built b = spike_faces(block, 5);
  const int N = b.e[2], E = b.e[3];
  // N's curve runs from D to C, against the edge: its vertices cannot trim it.
  const double pts[8] = {0, 10, 0, 1, 10, 10, 0, 1};
  const int curve = body<gco_edge>(block, N)->curve;
  free_entity_body(block.slots, curve);
  block.slots[curve].body =
      create_pcurve(700, 1, 2, pts, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  block.slots[curve].header->type = 6;
  const double sample[3] = {5, 10, 0};
  const std::vector<int> d_edges(
      body<gco_vertex>(block, b.v[3])->edges,
      body<gco_vertex>(block, b.v[3])->edges + body<gco_vertex>(block, b.v[3])->nedges);
  EXPECT_EQ(split_spike_neighbour(&block, b.f[0], 3, N, -1, 0, 2, 1, 0, sample), -1);
  EXPECT_EQ(body<gco_edge>(block, N)->vertices[1], b.v[3]);
  const gco_vertex *d = body<gco_vertex>(block, b.v[3]);
  EXPECT_EQ(std::vector<int>(d->edges, d->edges + d->nedges), d_edges);
  const gco_vertex *v = body<gco_vertex>(block, b.v[4]);
  EXPECT_EQ(std::count(v->edges, v->edges + v->nedges, N), 0);
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[0])), 5);
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(block, b.f[1])), 4);
  EXPECT_TRUE(live(block, E));
  expect_sound(b.solid);
}

} // namespace
