// Face edge data: the uv curves of every loop position (edges, vertex loops,
// degenerate edges), the failure reports and status, the loop alignment on
// closed surfaces, the closed-face loop repair before writing and the uv
// curves of string edges, on small faces built by hand on real surfaces.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_options.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double origin[3] = {0, 0, 0}, xdir[3] = {1, 0, 0}, ydir[3] = {0, 1, 0}, zdir[3] = {0, 0, 1};

using loops = std::vector<std::vector<std::pair<int, int>>>;
constexpr int D = 0; // a degenerate edge entry

class FaceEdgeDataTest : public testing::Test {
 protected:
  gco_block b{};

  void SetUp() override {
    model_unit_factor = 1.0;
    general_options.make_face_force = 0;
    general_options.special_face_check = 0;
  }
  void TearDown() override { free_gco_block(&b); }

  int add(int type, void *body) { return gco_fixture_add(&b, type, body, 'g'); }
  int vertex(double x, double y, double z) {
    const double p[3] = {x, y, z};
    return add(23, create_vertex(2300, p, -1, 0, nullptr));
  }
  int edge(int curve, int from, int to) {
    return add(24, create_edge(2200, curve, 0, nullptr, from, to));
  }
  const double *at(int v) { return static_cast<gco_vertex *>(b.slots[v].body)->xyz; }
  int line(int from, int to) {
    const double *p = at(from), *q = at(to);
    return edge(add(3, create_string(302, p[0], p[1], p[2], q[0], q[1], q[2], 304)), from, to);
  }
  // An arc of the circle in the frame (columns its axes) about the centre
  // given in that frame.
  int arc(int from, int to, const double centre[3], double radius, double start, double end,
          const double *frame = kIdentity) {
    return edge(add(2, create_conic(200, centre, radius, start, end, frame)), from, to);
  }
  // Entries are (edge or minus a vertex or 0, direction).
  int face(int surface, const loops &l) {
    int total = 0;
    for (const auto &loop : l) total += static_cast<int>(loop.size());
    gco_face *f = create_face(2100, -1, surface, static_cast<int>(l.size()), total, 1);
    int i = 0;
    for (size_t j = 0; j < l.size(); ++j) {
      f->nedges[j] = static_cast<int>(l[j].size());
      for (const auto &[entry, direction] : l[j])
        f->edgeptr[i] = entry, f->direction[i++] = direction;
    }
    return add(25, f);
  }
  gco_face *F(int id) { return static_cast<gco_face *>(b.slots[id].body); }
  int plane() { return add(22, create_plane(2500, 0, 0, 1, 0, origin, xdir, ydir)); }
  int sphere(double r = 5) { return add(33, create_sphere(3200, r, origin, xdir, zdir)); }
  int cylinder(double r = 5) { return add(31, create_cylinder(3000, r, origin, xdir, zdir)); }
  int torus() { return add(34, create_torus(3300, 10, 3, origin, xdir, zdir)); }
  // The unit square on the plane z = 0, its edges running round it.
  int square_face(int surface) {
    const int v[4] = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 1, 0), vertex(0, 1, 0)};
    loops l(1);
    for (int k = 0; k < 4; ++k) l[0].push_back({line(v[k], v[(k + 1) % 4]), 1});
    return face(surface, l);
  }
};

double start_of(const gco_pcurve *c, int k) { return c->points[k] + c->origin[k]; }
double end_of(const gco_pcurve *c, int k) {
  return c->points[4 * (c->npoints - 1) + k] + c->origin[k];
}
// A straight uv curve placed in the face's entry.
void put_line(gco_face *f, int i, double u0, double v0, double u1, double v1) {
  if (f->edgecurve[i]) free_pcurve(&f->edgecurve[i]);
  create_uv_line(u0, v0, u1, v1, &f->edgecurve[i]);
}

// ---- vertex loops and degenerate edges ----------------------------------------------

TEST_F(FaceEdgeDataTest, AVertexLoopRunsAlongTheSideOfTheBoxItsVertexSitsOn) {
  const int s = sphere();
  struct vertex_case {
    double z;
    double line[4];
  } cases[] = {{-5, {-pi / 2, 2 * pi, -pi / 2, 0}}, {5, {pi / 2, 0, pi / 2, 2 * pi}}};
  for (const vertex_case &c : cases) {
    SCOPED_TRACE(c.z);
    gco_pcurve *uv = nullptr;
    ASSERT_EQ(create_vertex_loop_curve(&b, s, vertex(0, 0, c.z), &uv), 0);
    EXPECT_NEAR(start_of(uv, 0), c.line[0], 1e-9);
    EXPECT_NEAR(start_of(uv, 1), c.line[1], 1e-9);
    EXPECT_NEAR(end_of(uv, 0), c.line[2], 1e-9);
    EXPECT_NEAR(end_of(uv, 1), c.line[3], 1e-9);
    free_pcurve(&uv);
  }
  gco_pcurve *uv = nullptr;
  const int off = vertex(5, 0, 0);
  const std::string log = progress_text(
      [&] { EXPECT_EQ(create_vertex_loop_curve(&b, s, off, &uv), -1); }, {&error_switch});
  EXPECT_EQ(log, "Error in position of vertex on degenerate surface\n");
  EXPECT_EQ(uv, nullptr);
  const std::string plane_log = progress_text(
      [&] { EXPECT_EQ(create_vertex_loop_curve(&b, plane(), off, &uv), -1); }, {&error_switch});
  EXPECT_EQ(plane_log, "Error in definition of vertex loop for non-degenerate surface\n");
}

// A cone of revolution through a quarter turn (a surface of revolution of a
// line from the axis, open in its angle): two lines from the apex, the arc
// between their other ends, and degenerate edges at the apex.
class ApexFaceTest : public FaceEdgeDataTest {
 protected:
  int surface = -1, l1 = -1, rim = -1, l2 = -1;
  void SetUp() override {
    FaceEdgeDataTest::SetUp();
    gco_string *axis = create_string(302, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 304);
    gco_string *generator = create_string(302, 0.0, 0.0, 0.0, 10.0, 0.0, 10.0, 304);
    gco_generator *g = create_generator(1200, 3, reinterpret_cast<void **>(&generator));
    surface = add(9, create_srevolution(1300, 0, pi / 2, axis, g));
    free_generator(&g);
    free_string(&generator);
    free_string(&axis);
    const int apex = vertex(0, 0, 0), a = vertex(10, 0, 10), c = vertex(0, 10, 10);
    const double centre[3] = {0, 0, 10};
    l1 = line(apex, a), rim = arc(a, c, centre, 10, 0, pi / 2), l2 = line(c, apex);
  }
};

TEST_F(ApexFaceTest, TheDegenerateEdgeJoinsItsNeighboursAlongTheApex) {
  int ucode = 0, vcode = 0, uclosed = 0, vclosed = 0;
  gco_param_box box;
  get_surface_degeneracy(b.slots, surface, &ucode, &vcode, &box);
  ASSERT_EQ(ucode, 1);
  ASSERT_EQ(check_surface_closed(b.slots, surface, &uclosed, &vclosed, &box), 0);
  ASSERT_EQ(vclosed, 0);
  const int f = face(surface, {{{l1, 1}, {rim, 1}, {l2, 1}, {D, 1}}});
  ASSERT_EQ(make_face_curvelist(&b, f), 0);
  const gco_pcurve *apex = F(f)->edgecurve[3];
  ASSERT_NE(apex, nullptr);
  EXPECT_NEAR(start_of(apex, 0), 0, 1e-9);
  EXPECT_NEAR(start_of(apex, 1), pi / 2, 1e-6);
  EXPECT_NEAR(end_of(apex, 1), 0, 1e-6);
  // Every position's curve starts where the one before it ends.
  for (int i = 0; i < 4; ++i) {
    const gco_pcurve *c = F(f)->edgecurve[i], *next = F(f)->edgecurve[(i + 1) % 4];
    EXPECT_NEAR(end_of(c, 0), start_of(next, 0), 1e-6) << i;
    EXPECT_NEAR(end_of(c, 1), start_of(next, 1), 1e-6) << i;
  }
}

// A degenerate edge whose neighbours already meet removes its own position;
// the entry that moves into it is visited in its turn, so it does not keep a
// stale curve.
TEST_F(ApexFaceTest, AnEntryMovedIntoARemovedPositionIsVisited) {
  const int f = face(surface, {{{l1, 1}, {rim, 1}, {l2, 1}, {D, 1}, {D, 1}}});
  // A curve left by an earlier run that starts where the second line ends.
  put_line(F(f), 4, 0, pi / 2, 0, 7);
  ASSERT_EQ(make_face_curvelist(&b, f), 0);
  ASSERT_EQ(F(f)->nedges[0], 4);
  EXPECT_EQ(F(f)->edgeptr[3], 0);
  EXPECT_EQ(F(f)->edgecurve[4], nullptr);
  const gco_pcurve *apex = F(f)->edgecurve[3];
  ASSERT_NE(apex, nullptr);
  EXPECT_NEAR(end_of(apex, 1), 0, 1e-6); // rebuilt: it ends where the first line starts
}

TEST_F(ApexFaceTest, ADegenerateEdgeWhoseNeighboursMeetRemovesItsPosition) {
  const int f = face(surface, {{{l1, 1}, {rim, 1}, {l2, 1}, {D, 1}}, {{l1, 1}}});
  gco_face *x = F(f);
  put_line(x, 0, 0, 0, 1, 0);
  put_line(x, 1, 1, 0, 1, pi / 2);
  put_line(x, 2, 1, pi / 2, 0, 0); // ends where the loop starts
  put_line(x, 4, 0, 0, 1, 0);
  gco_pcurve *kept = x->edgecurve[4];
  ASSERT_EQ(create_degenerate_edge_curve(&b, f, 0, 3, 3), 0);
  EXPECT_EQ(x->nedges[0], 3);
  EXPECT_EQ(x->edgeptr[3], l1); // the next loop's entry moved down
  EXPECT_EQ(x->edgecurve[3], kept);
  EXPECT_EQ(x->edgecurve[4], nullptr);
}

// ---- the generation's reports and status ------------------------------------------

TEST_F(FaceEdgeDataTest, AFaceOnAPlaneGetsItsCurvesAndAFailureIsReportedAsTheFormSays) {
  const int good = square_face(plane());
  EXPECT_EQ(make_face_curvelist(&b, good), 0);
  for (int i = 0; i < 4; ++i) EXPECT_NE(F(good)->edgecurve[i], nullptr);
  // The second edge's curve names the plane: its use cannot get a curve.
  auto spoilt = [&] {
    const int f = square_face(plane());
    static_cast<gco_edge *>(b.slots[F(f)->edgeptr[1]].body)->curve = F(f)->surfid;
    return f;
  };
  const int a = spoilt();
  // Straight into the progress file, whatever the message switches say.
  std::string log = progress_text(
      [&] {
        error_switch = 0;
        EXPECT_EQ(make_face_curvelist(&b, a), -1);
      },
      {});
  EXPECT_EQ(log, "Error in generation of face " + std::to_string(a) + " edge data\n");
  EXPECT_EQ(b.slots[a].status, -9999);
  // The tolerance form only with verbose 1.
  const int t = spoilt();
  log = progress_text(
      [&] {
        error_switch = 0;
        EXPECT_EQ(make_face_curvelist_tol(&b, t, 1e-3, 0), -1);
      },
      {});
  EXPECT_EQ(log, "");
  EXPECT_EQ(b.slots[t].status, -9999);
  const int v = spoilt();
  log = progress_text([&] { EXPECT_EQ(make_face_curvelist_tol(&b, v, 1e-3, 1), -1); }, {});
  EXPECT_NE(log.find("Error in generation of face " + std::to_string(v) + " edge data\n"),
            std::string::npos);
  // The alternate form through the error printer only.
  const int alt = spoilt();
  log = progress_text(
      [&] {
        error_switch = 0;
        EXPECT_EQ(make_face_curvelist_alt(&b, alt), -1);
      },
      {});
  EXPECT_EQ(log, "");
  EXPECT_EQ(b.slots[alt].status, -9999);
  log = progress_text([&] { EXPECT_EQ(make_face_curvelist_alt(&b, alt), -1); }, {&error_switch});
  EXPECT_NE(log.find("Error in generation of face " + std::to_string(alt) + " edge data\n"),
            std::string::npos);
}

TEST_F(FaceEdgeDataTest, AFailedEdgeKeepsItsPreviousCurveAndTheStatus) {
  const int f = square_face(plane());
  ASSERT_EQ(make_face_curvelist(&b, f), 0);
  gco_pcurve *kept = F(f)->edgecurve[1];
  static_cast<gco_edge *>(b.slots[F(f)->edgeptr[1]].body)->curve = F(f)->surfid;
  const std::string log = progress_text(
      [&] {
        error_switch = 0;
        EXPECT_EQ(make_face_curvelist(&b, f), -1);
      },
      {});
  EXPECT_EQ(log, "");
  EXPECT_EQ(F(f)->edgecurve[1], kept);
  EXPECT_EQ(b.slots[f].status, 0);
}

TEST_F(FaceEdgeDataTest, AFaceThatFailedBeforeFailsThePlainFormAndTheAlternateFormResetsIt) {
  const int f = square_face(plane());
  b.slots[f].status = -9999;
  EXPECT_EQ(make_face_curvelist(&b, f), -1);
  for (int i = 0; i < 4; ++i) EXPECT_NE(F(f)->edgecurve[i], nullptr);
  EXPECT_EQ(make_face_curvelist_alt(&b, f), 0);
  EXPECT_EQ(b.slots[f].status, -9998);
  // A face without loops has nothing to build.
  const int empty = add(25, create_face(2100, -1, plane(), 0, 0, 1));
  EXPECT_EQ(make_face_curvelist(&b, empty), 0);
}

// ---- loop direction and the bound on the nested generation ---------------------------

// A band round a cylinder bounded by two circles, one loop each.
TEST_F(FaceEdgeDataTest, TheLoopDirectionOfAFaceWithoutCurvesLeavesItWithout) {
  const int s = cylinder();
  const int low = vertex(5, 0, 0), high = vertex(5, 0, 10);
  const double c0[3] = {0, 0, 0}, c1[3] = {0, 0, 10};
  const int bottom = arc(low, low, c0, 5, 0, 2 * pi), top = arc(high, high, c1, 5, 0, 2 * pi);
  const int f = face(s, {{{bottom, 1}}, {{top, -1}}});
  EXPECT_EQ(get_loop_wrap_direction(&b, f, 0), 2);
  EXPECT_EQ(get_loop_wrap_direction(&b, f, 1), -2);
  EXPECT_EQ(F(f)->edgecurve[0], nullptr);
  EXPECT_EQ(F(f)->edgecurve[1], nullptr);
}

// A degenerate edge alone in the first loop of a face on a sphere asks the
// other loops which way they run; doing so builds the face's curves, which
// comes back to the degenerate edge: that nested question ends with an error
// instead of going round for ever, and the face keeps the curves it had.
TEST_F(FaceEdgeDataTest, TheNestedGenerationThroughALoopDirectionEnds) {
  const int s = sphere();
  const int v = vertex(5, 0, 0);
  const int equator = arc(v, v, origin, 5, 0, 2 * pi);
  const int f = face(s, {{{D, 1}}, {{equator, 1}}});
  int result = 0;
  const std::string log =
      progress_text([&] { result = make_face_curvelist(&b, f); }, {&error_switch});
  EXPECT_EQ(result, 0) << log;
  EXPECT_NE(log.find("its uv curves are already being built"), std::string::npos) << log;
  ASSERT_NE(F(f)->edgecurve[0], nullptr);
  ASSERT_NE(F(f)->edgecurve[1], nullptr);
  // The degenerate edge runs along a pole.
  EXPECT_NEAR(std::fabs(start_of(F(f)->edgecurve[0], 0)), pi / 2, 1e-9);
  EXPECT_NEAR(std::fabs(end_of(F(f)->edgecurve[0], 0)), pi / 2, 1e-9);
}

// ---- loop alignment -------------------------------------------------------------------

TEST_F(FaceEdgeDataTest, AlignmentMakesALoopOnACylinderContinuousAndBringsItIntoTheBox) {
  const int s = cylinder();
  const int e = line(vertex(5, 0, 0), vertex(5, 0, 10)); // stands for every entry
  const int f = face(s, {{{e, 1}, {e, 1}, {e, 1}, {e, 1}}});
  gco_face *x = F(f);
  // The second curve starts a period above where the first ends.
  put_line(x, 0, 0, 1, 10, 1);
  put_line(x, 1, 10, 1 + 2 * pi, 10, 2 + 2 * pi);
  put_line(x, 2, 10, 2, 0, 2);
  put_line(x, 3, 0, 2, 0, 1);
  EXPECT_EQ(align_face_uv_loops(x, &b), 0);
  EXPECT_NEAR(start_of(x->edgecurve[1], 1), 1, 1e-12);
  EXPECT_NEAR(end_of(x->edgecurve[1], 1), 2, 1e-12);
  // The whole loop a period beyond the box comes back into it.
  const int g = face(s, {{{e, 1}, {e, 1}, {e, 1}, {e, 1}}});
  gco_face *y = F(g);
  const double w = 2 * pi;
  put_line(y, 0, 0, 1 + w, 10, 1 + w);
  put_line(y, 1, 10, 1 + w, 10, 2 + w);
  put_line(y, 2, 10, 2 + w, 0, 2 + w);
  put_line(y, 3, 0, 2 + w, 0, 1 + w);
  EXPECT_EQ(align_face_uv_loops(y, &b), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(start_of(y->edgecurve[i], 1), 1 - 1e-12);
    EXPECT_LE(start_of(y->edgecurve[i], 1), 2 + 1e-12);
  }
}

TEST_F(FaceEdgeDataTest, LoopShiftTellsWhichWayALoopWraps) {
  const gco_param_box box{0, 0, 2 * pi, 2 * pi};
  const int e = line(vertex(13, 0, 0), vertex(13, 0, 1));
  const int f = face(torus(), {{{e, 1}}, {{e, 1}, {e, 1}}, {{-vertex(0, 0, 0), 1}}});
  gco_face *x = F(f);
  put_line(x, 0, 0, 2, 2 * pi, 2); // once round u
  put_line(x, 1, 1, 0, 1, 3);      // round v, a period apart at its join
  put_line(x, 2, 1, 3 + 2 * pi, 1, 4 * pi);
  EXPECT_EQ(shift_loop_uv_curves(x, 0, 1, 1, 0, 0, &box), 1);
  EXPECT_EQ(shift_loop_uv_curves(x, 1, 1, 1, 0, 0, &box), 2);
  EXPECT_NEAR(start_of(x->edgecurve[2], 1), 3, 1e-12);
  // A vertex loop answers from the degeneracy codes alone.
  EXPECT_EQ(shift_loop_uv_curves(x, 2, 1, 1, 1, 0, &box), 2);
  EXPECT_EQ(shift_loop_uv_curves(x, 2, 1, 1, 0, 2, &box), 1);
  EXPECT_EQ(shift_loop_uv_curves(x, 3, 1, 1, 0, 0, &box), -1);
  EXPECT_EQ(shift_loop_uv_curves(x, 0, 0, 0, 0, 0, &box), 0);
}

// ---- closed-face loop repair --------------------------------------------------------

TEST_F(FaceEdgeDataTest, OnATorusTheFallingLoopOfAWronglyStackedPairMovesUpAPeriod) {
  const int e = line(vertex(13, 0, 0), vertex(13, 0, 1));
  const int f = face(torus(), {{{e, 1}}, {{e, 1}}});
  gco_face *x = F(f);
  put_line(x, 0, 0, 2, 2 * pi, 2); // rising, at v = 2
  put_line(x, 1, 2 * pi, 1, 0, 1); // falling, below it
  EXPECT_EQ(fix_closed_face_uv_loops(&b, f), 0);
  EXPECT_NEAR(start_of(x->edgecurve[1], 1), 1 + 2 * pi, 1e-12);
  EXPECT_NEAR(start_of(x->edgecurve[0], 1), 2, 1e-12);
  // Stacked the right way, they stay.
  EXPECT_EQ(fix_closed_face_uv_loops(&b, f), 0);
  EXPECT_NEAR(start_of(x->edgecurve[1], 1), 1 + 2 * pi, 1e-12);
  // Two rising loops round u cannot be stacked.
  put_line(x, 1, 0, 1, 2 * pi, 1);
  EXPECT_EQ(fix_closed_face_uv_loops(&b, f), -1);
}

TEST_F(FaceEdgeDataTest, AnInnerLoopMovesByWholePeriodsOnlyIntoTheOuterLoopsRange) {
  const int e = line(vertex(5, 0, 0), vertex(5, 0, 10));
  const std::vector<std::pair<int, int>> four = {{e, 1}, {e, 1}, {e, 1}, {e, 1}};
  const int f = face(cylinder(), {four, four, four});
  gco_face *x = F(f);
  auto rectangle = [&](int base, double u0, double v0, double u1, double v1) {
    put_line(x, base, u0, v0, u1, v0);
    put_line(x, base + 1, u1, v0, u1, v1);
    put_line(x, base + 2, u1, v1, u0, v1);
    put_line(x, base + 3, u0, v1, u0, v0);
  };
  const double w = 2 * pi;
  rectangle(0, 0, 0, 10, 3);
  rectangle(4, 4, 1 + w, 6, 2 + w);     // fits a period down
  rectangle(8, 4, 2.5 + w, 6, 3.5 + w); // would stick out of the outer loop
  EXPECT_EQ(fix_closed_face_uv_loops(&b, f), 0);
  gco_param_box box;
  ASSERT_EQ(get_loop_uv_box(x, 1, &box), 0);
  EXPECT_NEAR(box.vmin, 1, 1e-12);
  EXPECT_NEAR(box.vmax, 2, 1e-12);
  ASSERT_EQ(get_loop_uv_box(x, 2, &box), 0);
  EXPECT_NEAR(box.vmin, 2.5 + w, 1e-12);
  EXPECT_EQ(get_loop_uv_box(x, 3, &box), -1);
}

// ---- string edges -------------------------------------------------------------------

TEST_F(FaceEdgeDataTest, AStringEdgeMapsOverAllItsLegsAndReversesForItsUse) {
  const int s = plane();
  // Three points in a line, the first leg short: the uv curve covers the
  // whole string, not only its first leg.
  const double points[9] = {0, 0, 0, 1, 0, 0, 5, 0, 0};
  const int string = add(3, create_string(301, 3, points, 304));
  double ends[6];
  gco_pcurve *uv = nullptr;
  ASSERT_EQ(map_string_edge_uv_curve(&b, s, string, -1, ends, &uv), 0);
  EXPECT_NEAR(start_of(uv, 0), 5, 1e-9);
  EXPECT_NEAR(end_of(uv, 0), 0, 1e-9);
  EXPECT_NEAR(end_of(uv, 1), 0, 1e-9);
  const double expected[6] = {5, 0, 0, 0, 0, 0};
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(ends[c], expected[c], 1e-12) << c;
  free_pcurve(&uv);
  // A closed string maps to two equal samples, which no fit accepts.
  const double closed[9] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
  const int loop = add(3, create_string(301, 3, closed, 304));
  EXPECT_EQ(map_string_edge_uv_curve(&b, s, loop, 1, ends, &uv), -1);
  EXPECT_EQ(uv, nullptr);
}

TEST_F(FaceEdgeDataTest, ADegenerateEndTakesItsFreeCoordinateFromItsNeighbours) {
  const gco_param_box box{-pi / 2, 0, pi / 2, 2 * pi};
  double uv[10] = {-pi / 2, 5.0, -1.0, 1.0, -0.5, 1.5, 0.0, 2.0, 0.5, 2.5};
  EXPECT_EQ(extrapolate_degenerate_uv_ends(5, 1e-5, uv, 3, 0, &box), 0);
  EXPECT_NEAR(uv[1], 1.0 + (-pi / 2 + 1.0), 1e-12);
  EXPECT_EQ(uv[9], 2.5); // the last sample is off the poles
  // With fewer than four samples the neighbour's value is taken.
  double few[6] = {-pi / 2, 5.0, -1.0, 1.0, -0.5, 1.5};
  EXPECT_EQ(extrapolate_degenerate_uv_ends(3, 1e-5, few, 3, 0, &box), 0);
  EXPECT_EQ(few[1], 1.0);
}

} // namespace
