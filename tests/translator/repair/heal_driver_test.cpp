// The tolerance analysis and the heal driver: edge and vertex tolerances,
// edge lengths and face widths written as attributes, and the passes that
// heal a solid from them.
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

template <typename T>
T *body(gco_block &block, int id) {
  return static_cast<T *>(block.slots[id].body);
}

int prism(gco_block &block, const std::vector<std::pair<double, double>> &polygon, double h) {
  return gco_fixture_prism(&block, polygon, h);
}

int count_key(gco_block &block, int id, int key) {
  int n = 0, row = -1;
  while (find_next_attribute(block.slots, id, key, &row) == 0) ++n;
  return n;
}

double first_value(gco_block &block, int id, int key) {
  int row = -1, count = 1;
  double v = -1;
  if (find_attribute(block.slots, id, key, &row) != 0) return -1;
  get_attribute_doubles(block.slots, id, row, &count, &v);
  return v;
}

int face_count(gco_block &block, int solid) {
  const gco_bsolid *s = body<gco_bsolid>(block, solid);
  int n = 0;
  for (int k = 0; s && k < s->nshells; ++k) n += s->nfaces[k];
  return n;
}

class HealDriverTest : public testing::Test {
 protected:
  gco_block block{};
  void SetUp() override { model_unit_factor = 1.0; }
  void TearDown() override { free_gco_block(&block); }
};

// ---- edge and vertex tolerances ------------------------------------------------------------

TEST_F(HealDriverTest, ABoxAnalysedTwiceKeepsOneSetOfAttributes) {
  const int solid = prism(block, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}, 10);
  ASSERT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
  std::vector<int> counts;
  for (int id = 0; id < block.count; ++id)
    for (int key : {5001, 5002, 5003, 5004, 5010, 5020, 5025, 5026, 5030, 5035, 5040, 5101})
      counts.push_back(count_key(block, id, key));
  ASSERT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
  std::vector<int> again;
  for (int id = 0; id < block.count; ++id)
    for (int key : {5001, 5002, 5003, 5004, 5010, 5020, 5025, 5026, 5030, 5035, 5040, 5101})
      again.push_back(count_key(block, id, key));
  EXPECT_EQ(counts, again);
  // A sound box: every edge on its surfaces, 40, 30 or 10 long, its faces
  // meeting at right angles; no narrow face.
  const gco_face *top = body<gco_face>(block, body<gco_bsolid>(block, solid)->faces[1]);
  for (int k = 0; k < 4; ++k) {
    const int edge = top->edgeptr[k];
    EXPECT_NEAR(first_value(block, edge, 5001), 0, 1e-9);
    const double length = first_value(block, edge, 5010);
    EXPECT_TRUE(std::fabs(length - 40) < 1e-9 || std::fabs(length - 30) < 1e-9) << length;
    int row = -1, code = 0;
    ASSERT_EQ(find_attribute(block.slots, edge, 5101, &row), 0);
    code = block.slots[edge].attributes->items[row].values[0].i;
    EXPECT_EQ(code, 1);
  }
  for (int k = 0; k < face_count(block, solid); ++k)
    EXPECT_EQ(count_key(block, body<gco_bsolid>(block, solid)->faces[k], 5025), 0);
}

TEST_F(HealDriverTest, ASeamEdgeMeasuresToleranceZeroAndAWideGapIsNeverZero) {
  const int solid = prism(block, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}, 10);
  const gco_face *top = body<gco_face>(block, body<gco_bsolid>(block, solid)->faces[1]);
  const gco_edge *e = body<gco_edge>(block, top->edgeptr[0]);
  const double range[2] = {0, 1};
  edge_tolerance_out out{};
  // Both faces on the top's plane: the two projections coincide.
  ASSERT_EQ(check_edge_tolerance(&block, e->curve, top->surfid, top->surfid, range, &out), 0);
  EXPECT_EQ(out.tolerance, 0);
  EXPECT_EQ(out.smoothness, 0);
  // The edge lifted 0.2 off the top: its squared gap, 0.04, is beyond the
  // limit of 0.01; it is reported and still measured.
  gco_string *s = body<gco_string>(block, e->curve);
  for (int k = 0; k < 2; ++k) s->segments[0].points[3 * k + 2] += 0.2;
  const int other = body<gco_bsolid>(block, solid)->faces[2];
  std::string log = progress_text(
      [&] {
        ASSERT_EQ(check_edge_tolerance(&block, e->curve, top->surfid,
                                       body<gco_face>(block, other)->surfid, range, &out),
                  0);
      },
      {&debug_switch});
  EXPECT_NEAR(out.gap[0], 0.2, 1e-9);
  EXPECT_GT(out.tolerance, 0.1);
  EXPECT_NE(log.find("Found large edge tolerance"), std::string::npos);
  ASSERT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
  EXPECT_NEAR(first_value(block, top->edgeptr[0], RK_KEY_EDGE_TOL), 1.02 * 0.2, 1e-6);
}

TEST_F(HealDriverTest, SideCodesAlongABoxOfParameters) {
  double uv[10] = {0, 0.1, 0, 0.3, 0, 0.5, 0, 0.7, 0, 0.9};
  const gco_param_box box{0, 0, 1, 1};
  int flags[6];
  double value = -1;
  classify_uv_iso_line(uv, 5, &box, 1e-4, 1e-4, flags, &value);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1] + flags[2] + flags[3] + flags[4] + flags[5], 0);
  EXPECT_EQ(value, 0);
  for (int i = 0; i < 5; ++i) uv[2 * i] = 0.5;
  classify_uv_iso_line(uv, 5, &box, 1e-4, 1e-4, flags, &value);
  EXPECT_EQ(flags[4], 1);
  EXPECT_EQ(value, 0.5);
  double angles[6] = {0, 0.1, 0, 6.35, 0, 0.2};
  unwrap_revolution_angles(angles, 3);
  EXPECT_NEAR(angles[3], 6.35 - 2 * M_PI, 1e-12);
  EXPECT_NEAR(angles[5], 0.2, 1e-12);
}

// ---- lengths and widths -------------------------------------------------------------------

TEST(EdgeLengths, ArcsStringsAndPcurvePieces) {
  const double centre[3] = {0, 0, 0}, orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  gco_conic *arc = create_conic(200, centre, 10.0, 0.0, M_PI / 2, orient);
  const double quarter[2] = {0, M_PI / 2};
  double length = 0;
  ASSERT_EQ(conic_arc_length(arc, quarter, &length), 0);
  EXPECT_DOUBLE_EQ(length, 5 * M_PI);
  free_conic(&arc);
  const double pts[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0, 2, 3, 0};
  gco_string *s = create_string(301, 5, pts, 304);
  const double whole[2] = {0, 4}, inside[2] = {0.25, 0.75};
  ASSERT_EQ(string_arc_length(s, whole, &length), 0);
  EXPECT_DOUBLE_EQ(length, 5);
  ASSERT_EQ(string_arc_length(s, inside, &length), 0);
  EXPECT_DOUBLE_EQ(length, 0.5);
  free_string(&s);
}

TEST_F(HealDriverTest, AThinFaceIsASliverAndAWideOneIsNot) {
  // A needle 20 long and 0.04 wide in its middle; a square.
  const int wedge = gco_fixture_planar_brep(
      &block, {{0, 0, 0}, {10, 0.02, 0}, {20, 0, 0}, {10, -0.02, 0}},
      {{0, 3}, {3, 2}, {2, 1}, {1, 0}}, {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}}}, true);
  const int f = body<gco_bsolid>(block, wedge)->faces[0];
  double w = -1;
  ASSERT_EQ(measure_sliver_width(&block, f, -1, 0.05, &w), 0);
  EXPECT_NEAR(w, 0.04, 1e-3);
  ASSERT_EQ(check_viewer_tols(&block, wedge, 0.05, 0.05, 0.05), 0);
  EXPECT_EQ(count_key(block, f, 5025), 1);
  EXPECT_EQ(count_key(block, f, 5026), 0); // a sliver gets no further widths
  const int square = gco_fixture_planar_brep(&block, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                                             {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
                                             {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}}}, true);
  const int g = body<gco_bsolid>(block, square)->faces[0];
  ASSERT_EQ(measure_sliver_width(&block, g, -1, 0.05, &w), 0);
  EXPECT_EQ(w, 0.1);
}

TEST_F(HealDriverTest, ALoopThroughOneVertexTwiceSplitsTheFaceThere) {
  // A square and a triangle on one loop through the vertex (1, 1), both
  // counter-clockwise; then a closed seam pair that makes no split.
  const int solid = gco_fixture_planar_brep(
      &block, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {0, 1, 0}},
      {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}, {2, 5}, {5, 0}},
      {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}}}, true);
  const int face = body<gco_bsolid>(block, solid)->faces[0];
  const gco_face *f = body<gco_face>(block, face);
  int e2 = 0, e1 = 0, v = 0;
  ASSERT_EQ(find_face_split_domains(&block, face, &e2, &e1, &v), 1);
  EXPECT_EQ(v, body<gco_edge>(block, f->edgeptr[2])->vertices[0]);
  EXPECT_EQ(e1, f->edgeptr[2]); // the triangle's first edge
  EXPECT_EQ(e2, f->edgeptr[5]); // the square's edge after the vertex
  ASSERT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
  EXPECT_EQ(count_key(block, face, 5040), 1);
  const int square = prism(block, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1);
  EXPECT_EQ(
      find_face_split_domains(&block, body<gco_bsolid>(block, square)->faces[0], &e2, &e1, &v), 0);
}

TEST(EdgeLengths, APcurveInsideOneSpanIsMeasuredInItsOwnSteps) {
  // A straight cubic from (0,0,0) to (9,0,0) over 0..1 with uniform speed.
  const double pts[16] = {0, 0, 0, 1, 3, 0, 0, 1, 6, 0, 0, 1, 9, 0, 0, 1};
  const double knots[6] = {0, 0, 0, 1, 1, 1}, origin[3] = {0, 0, 0}, ext[2] = {0, 1};
  gco_pcurve *pc = create_pcurve(702, 3, 4, pts, knots, origin, 0, ext, 0, 0, 0, 0, 0);
  const double half[2] = {0.25, 0.75};
  double length = 0;
  ASSERT_EQ(pcurve_arc_length(pc, half, &length), 0);
  EXPECT_NEAR(length, 4.5, 1e-9);
  free_pcurve(&pc);
}

TEST_F(HealDriverTest, AFaceBoundedByBothSidesOfASeamIsNoSliver) {
  // One edge used there and back, as the seam bounds a whole sphere: the
  // other side is the same curve, no opposite edge.
  const int solid = gco_fixture_planar_brep(&block, {{0, 0, 0}, {5, 0, 0}}, {{0, 1}},
                                            {{{{0, 1}, {0, -1}}}}, true);
  const int face = body<gco_bsolid>(block, solid)->faces[0];
  double w = -1;
  ASSERT_EQ(measure_sliver_width(&block, face, -1, 0.05, &w), 0);
  EXPECT_EQ(w, 0.1);
}

// ---- the heal driver --------------------------------------------------------------------------

// A box 20 x 10 x 10 whose back has a step of 0.01: two short edges and a
// sliver side face between them.
std::vector<std::pair<double, double>> stepped() {
  return {{0, 0}, {20, 0}, {20, 10}, {10.01, 10}, {10, 10.0}, {0, 10}};
}

TEST_F(HealDriverTest, ASolidWithoutMarksTakesOneCycleAndNoAnalysis) {
  const int solid = prism(block, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10);
  const std::string log =
      progress_text([&] { EXPECT_EQ(heal_solid(&block, 0.05, solid), 0); }, {&debug_switch});
  size_t n = 0;
  for (size_t at = log.find("Processing fix_opt"); at != std::string::npos;
       at = log.find("Processing fix_opt", at + 1))
    ++n;
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(count_key(block, body<gco_bsolid>(block, solid)->faces[0], 5020), 0);
}

TEST_F(HealDriverTest, ShortEdgesAndTheSliverBetweenThemAreHealed) {
  const int solid = prism(block, stepped(), 10);
  ASSERT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
  const int faces = face_count(block, solid);
  const std::string log =
      progress_text([&] { EXPECT_EQ(heal_solid(&block, 0.05, solid), 0); }, {&info_switch});
  EXPECT_NE(log.find("Small Edge REMOVED"), std::string::npos) << log;
  EXPECT_EQ(face_count(block, solid), faces - 1);
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
  for (int k = 0; k < face_count(block, solid); ++k) {
    const gco_face *f = body<gco_face>(block, body<gco_bsolid>(block, solid)->faces[k]);
    for (int i = 0; i < gco_face_entry_count(f); ++i)
      EXPECT_GT(block.slots[f->edgeptr[i]].status, -1);
  }
}

TEST_F(HealDriverTest, AFailedAnalysisIsReportedAndKeptInTheResult) {
  const int solid = prism(block, stepped(), 10);
  ASSERT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
  // An edge far from the short ones whose curve cannot be evaluated.
  const gco_face *bottom = body<gco_face>(block, body<gco_bsolid>(block, solid)->faces[0]);
  const int curve = body<gco_edge>(block, bottom->edgeptr[0])->curve;
  gco_string *s = body<gco_string>(block, curve);
  s->segments[0].npoints = 1;
  const std::string log =
      progress_text([&] { EXPECT_EQ(heal_solid(&block, 0.05, solid), -1); }, {&error_switch});
  EXPECT_NE(log.find("Error in analysis for solid id " + std::to_string(solid)), std::string::npos)
      << log;
  s->segments[0].npoints = 2;
}

TEST_F(HealDriverTest, WhenTheLastFaceGoesTheSolidIsAnEmptyOpenBody) {
  // One face of two short edges.
  const int solid = gco_fixture_planar_brep(&block, {{0, 0, 0}, {0.01, 0, 0}}, {{0, 1}, {0, 1}},
                                            {{{{0, 1}, {1, -1}}}}, true);
  ASSERT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
  EXPECT_EQ(heal_solid(&block, 0.05, solid), 0);
  const gco_data &slot = block.slots[solid];
  ASSERT_NE(slot.body, nullptr);
  EXPECT_EQ(slot.header->type, 27);
  EXPECT_LT(slot.status, 0);
  const gco_bsolid *s = static_cast<gco_bsolid *>(slot.body);
  EXPECT_EQ(s->open, 1);
  EXPECT_EQ(s->nshells, 1);
  EXPECT_EQ(s->nfaces[0], 0);
}

TEST_F(HealDriverTest, AFaceWithEdgesIsNotDeletedAsEmpty) {
  const int solid = prism(block, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10);
  const int face = body<gco_bsolid>(block, solid)->faces[2];
  EXPECT_EQ(delete_empty_face(&block, face), -1);
  gco_face *f = body<gco_face>(block, face);
  for (int k = 0; k < 4; ++k) free_pcurve(&f->edgecurve[k]);
  f->nedges[0] = 0; // a loop left without edges
  EXPECT_EQ(delete_empty_face(&block, face), -1);
  f->ndom = 0;
  EXPECT_EQ(delete_empty_face(&block, face), 0);
  EXPECT_EQ(face_count(block, solid), 5);
}

} // namespace

namespace {

// The bundled part with a short edge, a sliver face and a spike, healed as
// the writer's heal step heals it: analysed, the solid healed, then each of
// its faces.
TEST(HealingSample, TheShortEdgeTheSliverAndTheSpikeGoAndTheSolidStaysSound) {
  model_unit_factor = 1.0;
  gco_block block{};
  ASSERT_EQ(gco_fixture_sample("healing_block.catpart.vwr", &block), 0);
  int solid = -1;
  for (int id = 0; id < block.count; ++id)
    if (block.slots[id].header && block.slots[id].header->type == 26) solid = id;
  ASSERT_GE(solid, 0);
  ASSERT_EQ(check_solid_topology(&block, solid), 0);
  ASSERT_EQ(check_solid_geometry_default(&block, solid), 0);
  const int faces = face_count(block, solid);
  std::string log = progress_text(
      [&] {
        EXPECT_EQ(check_viewer_tols(&block, solid, 0.05, 0.05, 0.05), 0);
        EXPECT_EQ(heal_solid(&block, 0.05, solid), 0);
        const gco_bsolid *s = body<gco_bsolid>(block, solid);
        for (int i = 0; s && i < s->nfaces[0]; ++i) {
          heal_face(&block, s->faces[i], 0.05);
          s = body<gco_bsolid>(block, solid);
        }
      },
      {&info_switch});
  EXPECT_NE(log.find("Small Edge REMOVED"), std::string::npos) << log;
  EXPECT_NE(log.find("Edge Spike FIXED"), std::string::npos) << log;
  // The sliver between the two short edges went with them.
  EXPECT_EQ(face_count(block, solid), faces - 1) << log;
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
  EXPECT_EQ(check_solid_geometry_default(&block, solid), 0);
  // No loop of the top or the bottom runs out and back any more: their
  // edge-edge widths are all wide.
  const gco_bsolid *s = body<gco_bsolid>(block, solid);
  for (int k = 0; k < 2; ++k) {
    const int face = s->faces[k];
    const gco_face *f = body<gco_face>(block, face);
    for (int i = 0; i < gco_face_entry_count(f); ++i) {
      double w = 0;
      ASSERT_EQ(measure_edge_edge_width(&block, face, i, 0.05, &w), 0);
      EXPECT_GE(w, 0.05) << "face " << face << " use " << i;
    }
  }
  free_gco_block(&block);
}

} // namespace
