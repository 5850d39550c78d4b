// Face edge data: the uv curves of every loop position (edges, vertex loops,
// degenerate edges), the failure reports and status, the loop alignment on
// closed surfaces, the closed-face loop repair before writing and the uv
// curves of string edges; and the loop edits of a face (order, vertex loops,
// loop removal, double edges); on small faces built by hand on real surfaces.
#include <cmath>
#include <string>
#include <tuple>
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

// A meridian of the sphere ending just short of its north pole: the retry
// moves that end onto the pole and fits the trimmed copy, leaving the
// curve's own record in its slot.
TEST_F(FaceEdgeDataTest, ThePcurveRetryMovesAnEndNearAPoleOntoIt) {
  const int s = sphere();
  const double theta = pi / 2 - 2e-5, h = std::cos(theta / 2);
  const double points[12] = {
      5, 0, 0, 1, 5, 0, 5 * std::tan(theta / 2), h, 5 * std::cos(theta), 0, 5 * std::sin(theta), 1};
  const double knots[4] = {0, 0, 1, 1}, range[2] = {0, 1};
  gco_pcurve *arc = create_pcurve(702, 2, 3, points, knots, origin, 0, range, 0, 1, 0, 0, 0);
  const int curve = add(6, arc);
  double ends[6];
  gco_pcurve *uv = nullptr;
  ASSERT_EQ(create_face_edge_curve_trimmed(&b, s, curve, 1, 0.01, 5e-5, ends, &uv), 0);
  EXPECT_EQ(b.slots[curve].body, arc);
  EXPECT_NEAR(end_of(uv, 0), pi / 2, 1e-9);
  free_pcurve(&uv);
  // Not on a degenerate surface, not a pcurve, or no end near a pole: no retry.
  EXPECT_EQ(create_face_edge_curve_trimmed(&b, plane(), curve, 1, 0.01, 5e-5, ends, &uv), -1);
  const int string = add(3, create_string(302, 5.0, 0.0, 0.0, 0.0, 0.0, 5.0, 304));
  EXPECT_EQ(create_face_edge_curve_trimmed(&b, s, string, 1, 0.01, 5e-5, ends, &uv), -1);
  EXPECT_EQ(create_face_edge_curve_trimmed(&b, s, curve, 1, 1e-6, 5e-5, ends, &uv), -1);
  EXPECT_EQ(uv, nullptr);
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

// With the special face check on, a face reaching beyond its surface's box
// (a plane's is 10000 each way) by more than 1% loses its uv curves, with a
// warning whatever verbose says; the result stays 0.
TEST_F(FaceEdgeDataTest, TheSpecialFaceCheckDropsTheCurvesOfAFaceBeyondItsBox) {
  general_options.special_face_check = 1;
  const int s = plane();
  const int v[4] = {vertex(0, 0, 0), vertex(20000, 0, 0), vertex(20000, 1, 0), vertex(0, 1, 0)};
  loops l(1);
  for (int k = 0; k < 4; ++k) l[0].push_back({line(v[k], v[(k + 1) % 4]), 1});
  const int wide = face(s, l), small = square_face(s);
  std::string log =
      progress_text([&] { EXPECT_EQ(make_face_curvelist_tol(&b, wide, 1e-3, 0), 0); }, {});
  EXPECT_EQ(log,
            "WARNING: Special zorbt check failure for Face gco " + std::to_string(wide) + "\n");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(F(wide)->edgecurve[i], nullptr);
  log = progress_text([&] { EXPECT_EQ(make_face_curvelist_tol(&b, small, 1e-3, 0), 0); }, {});
  EXPECT_EQ(log, "");
  for (int i = 0; i < 4; ++i) EXPECT_NE(F(small)->edgecurve[i], nullptr);
  // Off, the wide face keeps its curves.
  general_options.special_face_check = 0;
  EXPECT_EQ(make_face_curvelist_tol(&b, wide, 1e-3, 0), 0);
  EXPECT_NE(F(wide)->edgecurve[0], nullptr);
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

// Into the south pole along v = 0 and out of it along v = 2 pi: the two
// curves meet at the pole a period apart, which is no gap to close; the
// loop is rotated to start where it leaves the pole.
TEST_F(FaceEdgeDataTest, AtAPoleCurvesAPeriodApartKeepTheirPlaces) {
  const int e = line(vertex(5, 0, 0), vertex(0, 0, -5));
  const int f = face(sphere(), {{{e, 1}, {e, 1}, {e, 1}}});
  gco_face *x = F(f);
  put_line(x, 0, 0, 0, -pi / 2, 0);
  put_line(x, 1, -pi / 2, 2 * pi, 0, 2 * pi);
  put_line(x, 2, 0, 2 * pi, 0, 0);
  gco_pcurve *out_of_pole = x->edgecurve[1], *into_pole = x->edgecurve[0];
  EXPECT_EQ(align_face_uv_loops(x, &b), 0);
  EXPECT_EQ(x->edgecurve[0], out_of_pole);
  EXPECT_EQ(x->edgecurve[2], into_pole);
  EXPECT_NEAR(start_of(out_of_pole, 1), 2 * pi, 1e-12);
  EXPECT_NEAR(end_of(into_pole, 1), 0, 1e-12);
}

// On a cone (apex at u = -5 s) a curve comes down towards the apex and the
// next leaves it, given a period up: away from the apex the next is moved
// down to meet the first, however small the cone; at the apex, where any
// angle is the same point, the two keep their places (so does an end within
// the lesser of 0.01 and a tenth of the face's extent of it).
TEST_F(FaceEdgeDataTest, OnASmallConeOnlyCurvesAtTheApexKeepAPeriodApart) {
  struct row {
    double scale, near; // near: how far the lower curve ends come to the apex
    bool kept;
  } rows[] = {{1, 1, false}, {1e-3, 1, false}, {1e-3, 0, true}};
  for (const row &r : rows) {
    const double s = r.scale, apex = -5 * s, low = apex + r.near * s, high = apex + 4 * s;
    const int cone = add(32, create_cone(3100, 4 * s, std::asin(0.8), origin, xdir, zdir));
    const int e = line(vertex(4 * s, 0, 0), vertex(0, 0, -3 * s));
    const int f = face(cone, {{{e, 1}, {e, 1}, {e, 1}}});
    gco_face *x = F(f);
    put_line(x, 0, high, 1, low, 2);
    put_line(x, 1, low, 2 + 2 * pi, high, 3 + 2 * pi);
    put_line(x, 2, high, 3, high, 1);
    gco_pcurve *leaving = x->edgecurve[1];
    EXPECT_EQ(align_face_uv_loops(x, &b), 0);
    EXPECT_NEAR(start_of(leaving, 1), r.kept ? 2 + 2 * pi : 2, 1e-12) << s << " " << r.near;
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

// ---- loop order, vertex loops, domain removal and double edges ------------------------

// A loop of straight uv lines through the corners, on the face's entries
// from base on.
void put_polygon(gco_face *f, int base, const std::vector<std::pair<double, double>> &corners) {
  const int n = static_cast<int>(corners.size());
  for (int k = 0; k < n; ++k) {
    const auto &a = corners[k], &b = corners[(k + 1) % n];
    put_line(f, base + k, a.first, a.second, b.first, b.second);
  }
}

TEST_F(FaceEdgeDataTest, TheOuterLoopComesFirstAndTheHolesKeepTheirOrder) {
  const int e = line(vertex(0, 0, 0), vertex(1, 0, 0)); // stands for every entry
  const std::vector<std::pair<int, int>> four = {{e, 1}, {e, 1}, {e, 1}, {e, 1}};
  const int f = face(plane(), {four, four, four});
  gco_face *x = F(f);
  put_polygon(x, 0, {{1, 1}, {1, 2}, {2, 2}, {2, 1}});   // a hole (clockwise)
  put_polygon(x, 4, {{0, 0}, {10, 0}, {10, 5}, {0, 5}}); // the outer loop
  put_polygon(x, 8, {{5, 1}, {5, 2}, {6, 2}, {6, 1}});   // another hole
  const double quick_line = [&] {
    double a = 0;
    EXPECT_EQ(get_pcurve_quick_uv_area(x->edgecurve[6], &a), 0); // (10,5) to (0,5)
    return a;
  }();
  EXPECT_DOUBLE_EQ(quick_line, -100);
  gco_pcurve *hole = x->edgecurve[0], *outer = x->edgecurve[4], *other = x->edgecurve[8];
  const gco_param_box box{0, 0, 1, 1};
  EXPECT_EQ(order_face_loops(x, 0, 0, &box), 0);
  EXPECT_EQ(x->edgecurve[0], outer);
  EXPECT_EQ(x->edgecurve[4], hole);
  EXPECT_EQ(x->edgecurve[8], other);
}

TEST_F(FaceEdgeDataTest, AClosedFaceNeedsSeamProcessingOnlyWhenItsOuterLoopReachesTheSeam) {
  const int e = line(vertex(5, 0, 0), vertex(5, 0, 1));
  const std::vector<std::pair<int, int>> four = {{e, 1}, {e, 1}, {e, 1}, {e, 1}};
  const gco_param_box box{-10000, 0, 10000, 2 * pi};
  struct seam_case {
    double v0, v1;
    int flag;
  } cases[] = {{1, 2, 0}, {-0.5, 1, 1}, {0.0001, 2 * pi - 0.0001, 1}, {0.001, 2 * pi - 0.001, 0}};
  for (const seam_case &c : cases) {
    SCOPED_TRACE(c.v0);
    const int f = face(cylinder(), {four});
    put_polygon(F(f), 0, {{0, c.v0}, {3, c.v0}, {3, c.v1}, {0, c.v1}});
    int flag = -1;
    EXPECT_EQ(order_closed_face_loops(F(f), 0, 1, 0, 0, &box, &flag), 0);
    EXPECT_EQ(flag, c.flag);
  }
  // A torus with one clockwise loop (a hole): an empty loop goes in front.
  const int f = face(torus(), {four});
  put_polygon(F(f), 0, {{1, 1}, {1, 2}, {2, 2}, {2, 1}});
  const gco_param_box ring{0, 0, 2 * pi, 2 * pi};
  int flag = -1;
  EXPECT_EQ(order_closed_face_loops(F(f), 1, 1, 0, 0, &ring, &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(F(f)->ndom, 2);
  EXPECT_EQ(F(f)->nedges[0], 0);
  EXPECT_EQ(F(f)->nedges[1], 4);
}

TEST_F(FaceEdgeDataTest, AVertexLoopThatAnEdgeAlreadyReachesIsRemoved) {
  const int e = line(vertex(0, 0, 0), vertex(4, 0, 3));
  const int apex = vertex(0, 0, 0);
  const gco_param_box box{-5, 0, 10000, 2 * pi};
  const int f = face(cylinder(), {{{-apex, 1}}, {{e, 1}, {e, 1}, {e, 1}}, {{-apex, 1}}});
  gco_face *x = F(f);
  put_line(x, 0, -5, 2 * pi, -5, 0);
  put_polygon(x, 1, {{-5, 0}, {0, 0}, {0, 1}});
  put_line(x, 4, -5, 2 * pi, -5, 0);
  EXPECT_EQ(process_vertex_loops(x, &box, 1, 0), 0);
  // Both vertex loops sit on the apex side, which the edge loop reaches.
  ASSERT_EQ(x->ndom, 1);
  EXPECT_EQ(x->nedges[0], 3);
  EXPECT_EQ(x->edgeptr[0], e);
  // Away from a degenerate side a vertex loop stays.
  const int g = face(cylinder(), {{{-apex, 1}}, {{e, 1}}});
  put_line(F(g), 0, 3, 2 * pi, 3, 0);
  put_line(F(g), 1, 3, 0, 4, 0);
  EXPECT_EQ(process_vertex_loops(F(g), &box, 1, 0), 0);
  EXPECT_EQ(F(g)->ndom, 2);
  // A loop index beyond the face is reported.
  gco_face *y = F(g);
  const std::string log =
      progress_text([&] { EXPECT_EQ(remove_face_domain(2, &y), -3); }, {&error_switch});
  EXPECT_EQ(log, "Error - face domain removal is required for a nonexisting face domain\n");
}

// A face's seam edge, used twice in one loop.
class DoubleEdgeTest : public FaceEdgeDataTest {
 protected:
  int face_id = -1;
  int seam_edge(int from, int to) {
    const int e = line(from, to);
    add_vertex_edge(b.slots, from, e);
    if (to != from) add_vertex_edge(b.slots, to, e);
    return e;
  }
  void use_twice(int edge, int f) {
    gco_edge *e = static_cast<gco_edge *>(b.slots[edge].body);
    e->nfaces = 2, e->faces[0] = e->faces[1] = f;
  }
};

TEST_F(DoubleEdgeTest, NeighbouringUsesGoWithTheEdgeAndTheVertexOnlyItUsed) {
  const int v0 = vertex(5, 0, 0), v1 = vertex(5, 0, 10);
  const int rim = seam_edge(v0, v0), seam = seam_edge(v0, v1);
  const int f = face(cylinder(), {{{rim, 1}, {seam, 1}, {seam, -1}}});
  use_twice(seam, f);
  put_polygon(F(f), 0, {{0, 0}, {0, 2 * pi}, {10, 2 * pi}});
  gco_pcurve *kept = F(f)->edgecurve[0];
  EXPECT_EQ(process_double_edge(&b, seam), 0);
  EXPECT_EQ(F(f)->nedges[0], 1);
  EXPECT_EQ(F(f)->edgecurve[0], kept);
  EXPECT_EQ(F(f)->edgecurve[1], nullptr);
  EXPECT_LT(b.slots[seam].status, 0);
  EXPECT_LT(b.slots[v1].status, 0);
  ASSERT_GE(b.slots[v0].status, 0);
  const gco_vertex *v = static_cast<gco_vertex *>(b.slots[v0].body);
  ASSERT_EQ(v->nedges, 1);
  EXPECT_EQ(v->edges[0], rim);
  // Not a double edge any more.
  EXPECT_EQ(process_double_edge(&b, rim), -1);
}

TEST_F(DoubleEdgeTest, UsesApartSplitTheLoopAndAnEdgelessPartBecomesAVertexLoop) {
  // A cone from its apex: the base circle, the seam down to the apex, the
  // degenerate edge at the apex, the seam back up.
  const int base = vertex(4, 0, 0), apex = vertex(0, 0, -3);
  const int rim = seam_edge(base, base), seam = seam_edge(apex, base);
  const int f = face(cylinder(), {{{rim, 1}, {seam, -1}, {D, 1}, {seam, 1}}});
  use_twice(seam, f);
  put_polygon(F(f), 0, {{0, 0}, {0, 2 * pi}, {-5, 2 * pi}, {-5, 0}});
  gco_pcurve *rim_curve = F(f)->edgecurve[0], *apex_curve = F(f)->edgecurve[2];
  std::string log =
      progress_text([&] { EXPECT_EQ(process_double_edge(&b, seam), 0); }, {&warning_switch});
  EXPECT_EQ(log, "");
  gco_face *x = F(f);
  ASSERT_EQ(x->ndom, 2);
  EXPECT_EQ(x->nedges[0], 1);
  EXPECT_EQ(x->nedges[1], 1);
  EXPECT_EQ(x->edgeptr[0], rim);
  EXPECT_EQ(x->edgecurve[0], rim_curve);
  EXPECT_EQ(x->edgeptr[1], -apex); // the apex stands for the part with no edges
  EXPECT_EQ(x->edgecurve[1], apex_curve);
  EXPECT_EQ(x->edgecurve[2], nullptr);
  EXPECT_LT(b.slots[seam].status, 0);
  EXPECT_EQ(static_cast<gco_vertex *>(b.slots[apex].body)->nedges, 0);
}

// ---- collapsed sides ------------------------------------------------------------------

// A cone from its apex at (0, 0, -3) to the base circle of radius 4, with a
// face bounded by that circle alone.
TEST_F(FaceEdgeDataTest, AConeBoundedByItsBaseCircleGetsAVertexLoopAtItsApex) {
  const int cone = add(32, create_cone(3100, 4, std::asin(0.8), origin, xdir, zdir));
  const int v = vertex(4, 0, 0);
  const int circle = arc(v, v, origin, 4, 0, 2 * pi);
  ASSERT_EQ(grow_gco_block(&b, 4), 0);
  // Running +v the face lies towards the apex: a vertex loop closes it there.
  const int up = face(cone, {{{circle, 1}}});
  put_line(F(up), 0, 0, 0, 0, 2 * pi);
  int counter = b.count;
  const int first = counter;
  ASSERT_EQ(add_degenerate_edges(&b, up, 1, 0, &counter), 0);
  EXPECT_EQ(counter, first + 1);
  const gco_face *x = F(up);
  ASSERT_EQ(x->ndom, 2);
  EXPECT_EQ(x->nedges[0], 1);
  EXPECT_EQ(x->edgeptr[0], -first);
  EXPECT_EQ(x->edgeptr[1], circle);
  EXPECT_NEAR(start_of(x->edgecurve[0], 0), -5, 1e-9);
  EXPECT_NEAR(start_of(x->edgecurve[0], 1), 2 * pi, 1e-12);
  EXPECT_NEAR(end_of(x->edgecurve[0], 1), 0, 1e-12);
  const double *apex = static_cast<gco_vertex *>(b.slots[first].body)->xyz;
  EXPECT_NEAR(apex[2], -3, 1e-9);
  EXPECT_EQ(b.slots[first].header->type, 23);
  // Running -v it would need the other side, which this cone does not have.
  const int down = face(cone, {{{circle, -1}}});
  put_line(F(down), 0, 0, 2 * pi, 0, 0);
  counter = b.count;
  const int before = counter;
  const std::string log = progress_text(
      [&] { EXPECT_EQ(add_degenerate_edges(&b, down, 1, 0, &counter), -1); }, {&warning_switch});
  EXPECT_EQ(log, "WARN : Unable to process degenerate surface edges for surface id " +
                     std::to_string(cone) + "\n");
  EXPECT_EQ(counter, before);
  EXPECT_EQ(F(down)->ndom, 1);
  // A face with a missing uv curve is left alone.
  const int bare = face(cone, {{{circle, 1}}});
  EXPECT_EQ(add_degenerate_edges(&b, bare, 1, 0, &counter), 0);
  EXPECT_EQ(F(bare)->ndom, 1);
}

// On a sphere, holes that run clockwise with no outer loop: both poles get
// vertex loops, the north pole's first; one such loop alone gets none.
TEST_F(FaceEdgeDataTest, HolesOnASphereWithoutAnOuterLoopGetBothPoles) {
  const int s = sphere();
  const int e = line(vertex(5, 0, 0), vertex(0, 5, 0));
  const std::vector<std::pair<int, int>> four = {{e, 1}, {e, 1}, {e, 1}, {e, 1}};
  ASSERT_EQ(grow_gco_block(&b, 4), 0);
  const int one = face(s, {four}), two = face(s, {four, four});
  put_polygon(F(one), 0, {{-0.5, 1}, {-0.5, 2}, {0, 2}, {0, 1}});
  put_polygon(F(two), 0, {{-0.5, 1}, {-0.5, 2}, {0, 2}, {0, 1}});
  put_polygon(F(two), 4, {{0.2, 3}, {0.2, 4}, {0.5, 4}, {0.5, 3}});
  int counter = b.count;
  EXPECT_EQ(add_degenerate_edges(&b, one, 3, 0, &counter), 0);
  EXPECT_EQ(F(one)->ndom, 1);
  const int first = counter;
  EXPECT_EQ(add_degenerate_edges(&b, two, 3, 0, &counter), 0);
  EXPECT_EQ(counter, first + 2);
  const gco_face *x = F(two);
  ASSERT_EQ(x->ndom, 4);
  EXPECT_EQ(x->edgeptr[0], -first);
  EXPECT_NEAR(start_of(x->edgecurve[0], 0), pi / 2, 1e-12);
  EXPECT_EQ(x->edgeptr[1], -(first + 1));
  EXPECT_NEAR(start_of(x->edgecurve[1], 0), -pi / 2, 1e-12);
  EXPECT_EQ(x->nedges[2], 4);
  EXPECT_NEAR(static_cast<gco_vertex *>(b.slots[first].body)->xyz[2], 5, 1e-9);
}

// Two edges meet at the apex of a cone at different angles: the domain walk
// joins them along the apex side with a degenerate edge.
TEST_F(FaceEdgeDataTest, EdgesMeetingAtAnApexApartAreJoinedAlongIt) {
  const int cone = add(32, create_cone(3100, 4, std::asin(0.8), origin, xdir, zdir));
  const int e = line(vertex(0, 0, -3), vertex(4, 0, 0));
  const int f = face(cone, {{{e, 1}, {e, 1}, {e, 1}}});
  gco_face *x = F(f);
  put_line(x, 0, -5, 1, 0, 1); // up from the apex at v = 1
  put_line(x, 1, 0, 1, 0, 2);  // along the base
  put_line(x, 2, 0, 2, -5, 2); // down to the apex at v = 2
  const gco_param_box box{-5, 0, 10000, 2 * pi};
  int count = -1;
  ASSERT_EQ(process_surface_domain_u(x, &box, 1, 1, &count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(x->nedges[0], 4);
  EXPECT_EQ(x->edgeptr[0], 0);
  EXPECT_NEAR(start_of(x->edgecurve[0], 1), 2, 1e-12); // down the apex side
  EXPECT_NEAR(end_of(x->edgecurve[0], 1), 1, 1e-12);
  EXPECT_NEAR(start_of(x->edgecurve[0], 0), -5, 1e-12);
}

// ---- single-edge loops split in two ------------------------------------------------

// A closed cylinder (radius 5, height 10) whose wall and discs are bounded by
// two full circles, each a loop of one edge, with every use, owner and count
// filled in.
class SingleEdgeLoopTest : public FaceEdgeDataTest {
 protected:
  int solid = -1, wall = -1, bottom = -1, top = -1, low = -1, high = -1;
  void SetUp() override {
    FaceEdgeDataTest::SetUp();
    solid = add(26, nullptr);
    const int v0 = vertex(5, 0, 0), v1 = vertex(5, 0, 10);
    const double c0[3] = {0, 0, 0}, c1[3] = {0, 0, 10};
    low = arc(v0, v0, c0, 5, 0, 2 * pi), high = arc(v1, v1, c1, 5, 0, 2 * pi);
    add_vertex_edge(b.slots, v0, low);
    add_vertex_edge(b.slots, v1, high);
    wall = face(cylinder(), {{{low, 1}}, {{high, -1}}});
    bottom = face(add(22, create_plane(2500, 0, 0, -1, 0, c0, ydir, xdir)), {{{low, -1}}});
    top = face(add(22, create_plane(2500, 0, 0, 1, -10, c1, xdir, ydir)), {{{high, 1}}});
    const int faces[3] = {wall, bottom, top}, n = 3;
    b.slots[solid].body = create_bsolid(2400, 0, 1, &n, faces);
    for (int f : faces) F(f)->solid = solid;
    for (int v : {v0, v1}) static_cast<gco_vertex *>(b.slots[v].body)->solid = solid;
    use(low, wall, bottom), use(high, wall, top);
    for (int f : faces) ASSERT_EQ(make_face_curvelist(&b, f), 0) << f;
    ASSERT_EQ(check_solid_topology(&b, solid), 0);
    ASSERT_EQ(grow_gco_block(&b, 12), 0);
  }
  void use(int edge, int f0, int f1) {
    gco_edge *e = static_cast<gco_edge *>(b.slots[edge].body);
    e->nfaces = 2, e->faces[0] = f0, e->faces[1] = f1;
  }
};

TEST_F(SingleEdgeLoopTest, EachCircleBecomesTwoEdgesInBothItsFaces) {
  int counter = b.count;
  const int first = counter;
  ASSERT_EQ(split_single_edge_loops(&b, wall, &counter), 0);
  EXPECT_EQ(counter, first + 6);
  EXPECT_EQ(b.count, counter);
  for (int f : {wall, bottom, top}) {
    SCOPED_TRACE(f);
    const gco_face *x = F(f);
    for (int j = 0; j < x->ndom; ++j) EXPECT_EQ(x->nedges[j], 2);
    // The halves of each uv curve meet at the split.
    for (int j = 0, base = 0; j < x->ndom; base += x->nedges[j], ++j) {
      const gco_pcurve *c = x->edgecurve[base], *n = x->edgecurve[base + 1];
      ASSERT_NE(c, nullptr);
      ASSERT_NE(n, nullptr);
      EXPECT_NEAR(end_of(c, 0), start_of(n, 0), 1e-6);
      EXPECT_NEAR(end_of(c, 1), start_of(n, 1), 1e-6);
    }
  }
  // The bottom circle's first half keeps the edge; the new vertex lies
  // opposite its old one, and the new curve takes the second half.
  const gco_conic *half =
      static_cast<gco_conic *>(b.slots[static_cast<gco_edge *>(b.slots[low].body)->curve].body);
  EXPECT_NEAR(half->end_angle, pi, 1e-12);
  EXPECT_EQ(b.slots[first].header->type, 2);
  EXPECT_EQ(b.slots[first + 1].header->type, 24);
  EXPECT_EQ(b.slots[first + 2].header->type, 23);
  const double *w = static_cast<gco_vertex *>(b.slots[first + 2].body)->xyz;
  EXPECT_NEAR(w[0], -5, 1e-9);
  EXPECT_NEAR(w[1], 0, 1e-9);
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
}

// The split of the other face fails (its surface cannot be evaluated): the
// wall's use, the halved curve and the reserved slots are put back.
TEST_F(SingleEdgeLoopTest, AFailedSplitLeavesTheBlockAsItWas) {
  gco_face *x = F(wall);
  double before[4] = {start_of(x->edgecurve[0], 0), start_of(x->edgecurve[0], 1),
                      end_of(x->edgecurve[0], 0), end_of(x->edgecurve[0], 1)};
  F(bottom)->surfid = solid;
  int counter = b.count;
  const int first = counter, count = b.count;
  const std::string log = progress_text(
      [&] { EXPECT_EQ(split_single_edge_loops(&b, wall, &counter), -1); }, {&error_switch});
  EXPECT_NE(log.find("single edge split point"), std::string::npos) << log;
  EXPECT_EQ(counter, first);
  EXPECT_EQ(b.count, count);
  EXPECT_EQ(x->nedges[0], 1);
  EXPECT_EQ(x->edgeptr[0], low);
  EXPECT_EQ(x->edgeptr[1], high);
  const double after[4] = {start_of(x->edgecurve[0], 0), start_of(x->edgecurve[0], 1),
                           end_of(x->edgecurve[0], 0), end_of(x->edgecurve[0], 1)};
  for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(after[c], before[c]) << c;
  const gco_conic *circle =
      static_cast<gco_conic *>(b.slots[static_cast<gco_edge *>(b.slots[low].body)->curve].body);
  EXPECT_NEAR(circle->end_angle, 2 * pi, 1e-12);
  for (int id = first; id < first + 3; ++id) {
    EXPECT_LT(b.slots[id].status, 0);
    EXPECT_EQ(b.slots[id].body, nullptr);
  }
  F(bottom)->surfid = F(top)->surfid;
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
}

// A face that uses one closed edge in two loops of its own gets both uses
// split at the one new vertex, whichever way its first loop runs: the second
// loop is not split again with an edge of its own.
TEST_F(SingleEdgeLoopTest, AnEdgeAFaceUsesTwiceIsSplitOnceInBothUses) {
  const double c0[3] = {0, 0, 0};
  for (int first_direction : {1, -1}) {
    SCOPED_TRACE(first_direction);
    const int v = vertex(2, 0, 0);
    const int circle = arc(v, v, c0, 2, 0, 2 * pi);
    add_vertex_edge(b.slots, v, circle);
    const int twice =
        face(F(bottom)->surfid, {{{circle, first_direction}}, {{circle, -first_direction}}});
    use(circle, twice, twice);
    ASSERT_EQ(make_face_curvelist(&b, twice), 0);
    ASSERT_EQ(grow_gco_block(&b, 3), 0);
    int counter = b.count;
    const int first = counter;
    ASSERT_EQ(split_single_edge_loops(&b, twice, &counter), 0);
    EXPECT_EQ(counter, first + 3);
    const gco_face *x = F(twice);
    ASSERT_EQ(x->ndom, 2);
    for (int j = 0; j < 2; ++j) {
      ASSERT_EQ(x->nedges[j], 2) << j;
      const int a = x->edgeptr[2 * j], c = x->edgeptr[2 * j + 1];
      EXPECT_TRUE((a == circle && c == first + 1) || (a == first + 1 && c == circle)) << j;
      EXPECT_NEAR(end_of(x->edgecurve[2 * j], 0), start_of(x->edgecurve[2 * j + 1], 0), 1e-6);
      EXPECT_NEAR(end_of(x->edgecurve[2 * j], 1), start_of(x->edgecurve[2 * j + 1], 1), 1e-6);
    }
  }
}

// After the circles are split, every curve of the wall lies in the box round
// the axis.
TEST_F(SingleEdgeLoopTest, SeamSingleEdgeLoopsAreSplitAndBroughtIntoTheBox) {
  gco_param_box box{};
  int uc = 0, vc = 0;
  ASSERT_EQ(check_surface_closed(b.slots, F(wall)->surfid, &uc, &vc, &box), 0);
  for (int k = 0; k < gco_face_entry_count(F(wall)); ++k) {
    gco_pcurve *c = F(wall)->edgecurve[k];
    for (int i = 0; i < c->npoints; ++i) c->points[4 * i + 1] += box.vmax - box.vmin;
  }
  int counter = b.count;
  const int first = counter;
  ASSERT_EQ(split_seam_single_edge_loops(&b, wall, &counter, uc, vc, &box), 0);
  EXPECT_EQ(counter, first + 6);
  const gco_face *x = F(wall);
  for (int k = 0; k < gco_face_entry_count(x); ++k) {
    double c[4];
    get_pcurve_uv_box(x->edgecurve[k], c);
    EXPECT_GE(c[1], box.vmin - 1e-9) << k;
    EXPECT_LE(c[3], box.vmax + 1e-9) << k;
  }
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
}

// ---- seam crossings --------------------------------------------------------------

// A closed cylinder (radius 5, height 10): its bottom circle two arcs meeting
// at angles 0 and 2, so the second crosses the wall's middle line u = pi in
// its interior; its top circle two arcs meeting on the lines (0 and pi).
class SeamCrossingTest : public SingleEdgeLoopTest {
 protected:
  int b1 = -1, b2 = -1, t1 = -1, t2 = -1;
  gco_param_box box{};
  double junction = 2; // the angle where the bottom arcs meet
  void SetUp() override {
    FaceEdgeDataTest::SetUp();
    solid = add(26, nullptr);
    const double c0[3] = {0, 0, 0}, c1[3] = {0, 0, 10};
    const int v0 = vertex(5, 0, 0), v2 = vertex(5 * std::cos(junction), 5 * std::sin(junction), 0);
    const int w0 = vertex(5, 0, 10), w1 = vertex(-5, 0, 10);
    b1 = arc(v0, v2, c0, 5, 0, junction), b2 = arc(v2, v0, c0, 5, junction, 2 * pi);
    t1 = arc(w0, w1, c1, 5, 0, pi), t2 = arc(w1, w0, c1, 5, pi, 2 * pi);
    for (auto [v, e0, e1] : {std::tuple{v0, b2, b1}, {v2, b1, b2}, {w0, t2, t1}, {w1, t1, t2}}) {
      add_vertex_edge(b.slots, v, e0);
      add_vertex_edge(b.slots, v, e1);
    }
    wall = face(cylinder(), {{{b1, 1}, {b2, 1}}, {{t2, -1}, {t1, -1}}});
    bottom = face(add(22, create_plane(2500, 0, 0, -1, 0, c0, ydir, xdir)), {{{b2, -1}, {b1, -1}}});
    top = face(add(22, create_plane(2500, 0, 0, 1, -10, c1, xdir, ydir)), {{{t1, 1}, {t2, 1}}});
    const int faces[3] = {wall, bottom, top}, n = 3;
    b.slots[solid].body = create_bsolid(2400, 0, 1, &n, faces);
    for (int f : faces) F(f)->solid = solid;
    for (int v : {v0, v2, w0, w1}) static_cast<gco_vertex *>(b.slots[v].body)->solid = solid;
    use(b1, wall, bottom), use(b2, wall, bottom), use(t1, wall, top), use(t2, wall, top);
    for (int f : faces) ASSERT_EQ(make_face_curvelist(&b, f), 0) << f;
    ASSERT_EQ(check_solid_topology(&b, solid), 0);
    ASSERT_EQ(grow_gco_block(&b, 12), 0);
    int uc = 0, vc = 0;
    ASSERT_EQ(check_surface_closed(b.slots, F(wall)->surfid, &uc, &vc, &box), 0);
    ASSERT_EQ(vc, 1); // round the axis
  }
  double vmid() const { return 0.5 * (box.vmin + box.vmax); }
};

TEST_F(SeamCrossingTest, AMidLineCrossingMakesOneSplitAndTheMateFaceGainsAUse) {
  int counter = b.count;
  const int first = counter;
  ASSERT_EQ(split_face_edges_at_seams(&b, wall, &counter, 2, &box), 0);
  EXPECT_EQ(counter, first + 3);
  EXPECT_EQ(b.count, counter);
  EXPECT_EQ(b.slots[first].header->type, 24);     // edge
  EXPECT_EQ(b.slots[first + 1].header->type, 23); // vertex
  EXPECT_EQ(b.slots[first + 2].header->type, 2);  // curve
  const gco_face *x = F(wall);
  ASSERT_EQ(x->nedges[0], 3);
  EXPECT_EQ(x->nedges[1], 2); // the top arcs end on the lines
  EXPECT_EQ(x->edgeptr[1], b2);
  EXPECT_EQ(x->edgeptr[2], first);
  EXPECT_NEAR(end_of(x->edgecurve[1], 1), vmid(), 1e-12);
  EXPECT_NEAR(start_of(x->edgecurve[2], 1), vmid(), 1e-12);
  EXPECT_EQ(F(bottom)->nedges[0], 3);
  const double *w = static_cast<gco_vertex *>(b.slots[first + 1].body)->xyz;
  double uv[2] = {0, vmid()}, P[3];
  ASSERT_EQ(eval_surface_points(b.slots, x->surfid, 1, uv, P), 0);
  EXPECT_NEAR(w[0], P[0], 1e-9);
  EXPECT_NEAR(w[1], P[1], 1e-9);
  const gco_conic *half =
      static_cast<gco_conic *>(b.slots[static_cast<gco_edge *>(b.slots[b2].body)->curve].body);
  EXPECT_NEAR(half->end_angle, pi, 1e-9);
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
  // Nothing crosses a line any more: a second pass changes nothing.
  ASSERT_EQ(split_face_edges_at_seams(&b, wall, &counter, 2, &box), 0);
  EXPECT_EQ(counter, first + 3);
  EXPECT_EQ(F(wall)->nedges[0], 3);
}

// A uv curve from a broken file running round the axis a million million
// times is refused when its use is reached, rather than walked period by
// period; the split made before it in the bottom loop stays whole.
TEST_F(SeamCrossingTest, AUvCurveRunningRoundCountlessPeriodsIsRefused) {
  gco_face *x = F(wall);
  const double period = box.vmax - box.vmin;
  double p[3] = {end_of(x->edgecurve[2], 0), vmid() + 1e12 * period, 0};
  ASSERT_EQ(set_pcurve_end_point(x->edgecurve[2], p, 1), 0);
  int counter = b.count;
  const int first = counter;
  const std::string log =
      progress_text([&] { EXPECT_EQ(split_face_edges_at_seams(&b, wall, &counter, 2, &box), -1); },
                    {&error_switch});
  EXPECT_NE(log.find("cannot be searched for seam crossings"), std::string::npos) << log;
  EXPECT_EQ(counter, first + 3);
  EXPECT_EQ(F(wall)->nedges[1], 2);
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
}

// An end a hair beside the middle line is set exactly onto it, with its
// neighbour's matching end; nothing is split.
TEST_F(SeamCrossingTest, ACrossingAtAnEndIsSnappedNotSplit) {
  gco_face *x = F(wall);
  // The top loop: t2 against (from 2 pi down to pi), then t1 (pi down to 0).
  const double off = 3e-6 * (box.vmax - box.vmin);
  double p[3] = {end_of(x->edgecurve[2], 0), vmid() + off, 0};
  ASSERT_EQ(set_pcurve_end_point(x->edgecurve[2], p, 1), 0);
  p[0] = start_of(x->edgecurve[3], 0);
  ASSERT_EQ(set_pcurve_end_point(x->edgecurve[3], p, 0), 0);
  int counter = b.count;
  const int first = counter;
  ASSERT_EQ(split_face_edges_at_seams(&b, wall, &counter, 2, &box), 0);
  EXPECT_EQ(counter, first + 3); // only the bottom arc's crossing
  x = F(wall);
  ASSERT_EQ(x->nedges[1], 2);
  EXPECT_EQ(end_of(x->edgecurve[x->nedges[0]], 1), vmid());
  EXPECT_EQ(start_of(x->edgecurve[x->nedges[0] + 1], 1), vmid());
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
}

// The bottom arcs meet at 3, just short of the middle line, and the second
// arc's circle is cut back to end at pi: the crossing lands on an end of the
// edge's curve, so nothing is split; the curve's near end and its
// neighbour's are set onto the line instead.
class RefusedSeamSplitTest : public SeamCrossingTest {
 protected:
  void SetUp() override {
    junction = 3;
    SeamCrossingTest::SetUp();
  }
};

TEST_F(RefusedSeamSplitTest, ACrossingOnAnEndOfTheEdgeCurveMovesTheEndsInstead) {
  gco_conic *circle =
      static_cast<gco_conic *>(b.slots[static_cast<gco_edge *>(b.slots[b2].body)->curve].body);
  circle->end_angle = pi;
  int counter = b.count;
  const int first = counter;
  ASSERT_EQ(split_face_edges_at_seams(&b, wall, &counter, 2, &box), 0);
  EXPECT_EQ(counter, first);
  const gco_face *x = F(wall);
  ASSERT_EQ(x->nedges[0], 2);
  EXPECT_EQ(F(bottom)->nedges[0], 2);
  EXPECT_EQ(start_of(x->edgecurve[1], 1), vmid());
  EXPECT_EQ(end_of(x->edgecurve[0], 1), vmid());
  EXPECT_EQ(b.slots[first].body, nullptr);
}

// The mate's closure check fails after this face's use and the circle were
// split: the uses, the curve and the reserved slots are put back.
TEST_F(SeamCrossingTest, AFailedSplitLeavesTheBlockAsItWas) {
  gco_face *x = F(wall), *y = F(bottom);
  free_pcurve(&y->edgecurve[0]); // the mate needs no parameter search
  const int plane = y->surfid;
  y->surfid = solid;
  const double before[2] = {start_of(x->edgecurve[1], 1), end_of(x->edgecurve[1], 1)};
  int counter = b.count;
  const int first = counter, count = b.count;
  const std::string log =
      progress_text([&] { EXPECT_EQ(split_face_edges_at_seams(&b, wall, &counter, 2, &box), -1); },
                    {&error_switch});
  EXPECT_NE(log.find("Error in check for closed surface for edge split"), std::string::npos) << log;
  EXPECT_EQ(counter, first);
  EXPECT_EQ(b.count, count);
  EXPECT_EQ(x->nedges[0], 2);
  EXPECT_EQ(x->edgeptr[1], b2);
  EXPECT_EQ(y->nedges[0], 2);
  EXPECT_EQ(y->edgeptr[0], b2);
  EXPECT_DOUBLE_EQ(start_of(x->edgecurve[1], 1), before[0]);
  EXPECT_DOUBLE_EQ(end_of(x->edgecurve[1], 1), before[1]);
  const gco_conic *circle =
      static_cast<gco_conic *>(b.slots[static_cast<gco_edge *>(b.slots[b2].body)->curve].body);
  EXPECT_NEAR(circle->end_angle, 2 * pi, 1e-12);
  for (int id = first; id < first + 3; ++id) {
    EXPECT_LT(b.slots[id].status, 0);
    EXPECT_EQ(b.slots[id].body, nullptr);
  }
  y->surfid = plane;
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
}

// A uv curve whose knots start at 10 crosses the middle line twice: both
// splits land on the line, whatever range the first piece is left with.
TEST_F(FaceEdgeDataTest, SplitPositionsStayOnTheLineForKnotsNotFromZero) {
  const int surface = cylinder();
  const int id = face(surface, {{{0, 1}, {0, 1}}});
  gco_face *x = F(id);
  const double pts[12] = {0, 1, 0, 1, 1, 4, 0, 1, 2, 1, 0, 1};
  const double knots[3] = {10, 11, 12}, range[2] = {10, 12};
  x->edgecurve[0] = create_pcurve(702, 1, 3, pts, knots, origin, 0, range, 0, 0, 0, 0, 0);
  put_line(x, 1, 2, 1, 0, 1);
  gco_param_box box{};
  int uc = 0, vc = 0;
  ASSERT_EQ(check_surface_closed(b.slots, surface, &uc, &vc, &box), 0);
  ASSERT_EQ(vc, 1);
  const double mid = 0.5 * (box.vmin + box.vmax);
  int counter = b.count;
  ASSERT_EQ(split_face_edges_at_seams(&b, id, &counter, 2, &box), 0);
  EXPECT_EQ(counter, b.count); // edgeless uses take no ids
  x = F(id);
  ASSERT_EQ(x->nedges[0], 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x->edgeptr[i], 0);
  EXPECT_NEAR(start_of(x->edgecurve[0], 1), 1, 1e-12);
  EXPECT_NEAR(end_of(x->edgecurve[0], 1), mid, 1e-9);
  EXPECT_NEAR(end_of(x->edgecurve[0], 0), (mid - 1) / 3, 1e-9);
  EXPECT_NEAR(start_of(x->edgecurve[1], 1), mid, 1e-9);
  EXPECT_NEAR(end_of(x->edgecurve[1], 1), mid, 1e-9);
  EXPECT_NEAR(end_of(x->edgecurve[1], 0), 2 - (mid - 1) / 3, 1e-9);
  EXPECT_NEAR(end_of(x->edgecurve[2], 1), 1, 1e-12);
  EXPECT_NEAR(end_of(x->edgecurve[2], 0), 2, 1e-12);
}

// A whole torus bounded by its two seam circles: the meridian circle (u
// round the tube) is a seam edge used twice by the face, and both its uses
// cross the middle line u = pi. Both are split and share the new edge.
TEST_F(FaceEdgeDataTest, BothUsesOfASeamEdgeAreSplitAndShareTheNewEdge) {
  const int surface = torus();
  gco_param_box box{};
  int uc = 0, vc = 0;
  ASSERT_EQ(check_surface_closed(b.slots, surface, &uc, &vc, &box), 0);
  ASSERT_EQ(uc + vc, 2);
  const int solid = add(26, nullptr), v = vertex(13, 0, 0);
  const double meridian[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0}, centre[3] = {10, 0, 0};
  const int eq = arc(v, v, origin, 13, 0, 2 * pi), m = arc(v, v, centre, 3, 0, 2 * pi, meridian);
  add_vertex_edge(b.slots, v, eq);
  add_vertex_edge(b.slots, v, m);
  const int id = face(surface, {{{eq, 1}, {m, 1}, {eq, -1}, {m, -1}}});
  gco_face *x = F(id);
  const double u0 = box.umin, u1 = box.umax, v0 = box.vmin, v1 = box.vmax;
  put_line(x, 0, u0, v0, u0, v1);
  put_line(x, 1, u0, v1, u1, v1);
  put_line(x, 2, u1, v1, u1, v0);
  put_line(x, 3, u1, v0, u0, v0);
  const int n = 1;
  b.slots[solid].body = create_bsolid(2400, 0, 1, &n, &id);
  x->solid = solid;
  static_cast<gco_vertex *>(b.slots[v].body)->solid = solid;
  for (int e : {eq, m}) {
    gco_edge *r = static_cast<gco_edge *>(b.slots[e].body);
    r->nfaces = 2, r->faces[0] = r->faces[1] = id;
  }
  ASSERT_EQ(check_solid_topology(&b, solid), 0);
  ASSERT_EQ(grow_gco_block(&b, 12), 0);
  int counter = b.count;
  const int first = counter;
  ASSERT_EQ(split_face_edges_at_seams(&b, id, &counter, 1, &box), 0);
  EXPECT_EQ(counter, first + 3);
  x = F(id);
  ASSERT_EQ(x->nedges[0], 6);
  const int expected[6] = {eq, m, first, eq, first, m};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(x->edgeptr[i], expected[i]) << i;
  const double mid = 0.5 * (u0 + u1);
  EXPECT_NEAR(end_of(x->edgecurve[1], 0), mid, 1e-9);
  EXPECT_NEAR(start_of(x->edgecurve[4], 0), u1, 1e-9);
  EXPECT_NEAR(end_of(x->edgecurve[4], 0), mid, 1e-9);
  const double *w = static_cast<gco_vertex *>(b.slots[first + 1].body)->xyz;
  EXPECT_NEAR(w[0], 7, 1e-9);
  EXPECT_NEAR(w[2], 0, 1e-9);
  EXPECT_EQ(check_solid_topology(&b, solid), 0);
}

// A uv curve of a degree beyond the search's scratch is refused with a
// message and the face is left as it was.
TEST_F(FaceEdgeDataTest, ACurveOfTooHighADegreeIsRefused) {
  const int surface = cylinder();
  const int id = face(surface, {{{0, 1}, {0, 1}}});
  gco_face *x = F(id);
  const int p = RK_MAX_FIT_DEGREE + 1;
  std::vector<double> pts(4 * (p + 1)), knots(2 * p);
  for (int k = 0; k <= p; ++k)
    pts[4 * k] = k / double(p), pts[4 * k + 1] = 1 + 4.0 * k / p, pts[4 * k + 3] = 1;
  for (int k = 0; k < 2 * p; ++k) knots[k] = k < p ? 0 : 1;
  const double range[2] = {0, 1};
  x->edgecurve[0] =
      create_pcurve(702, p, p + 1, pts.data(), knots.data(), origin, 0, range, 0, 0, 0, 0, 0);
  put_line(x, 1, 1, 5, 0, 1);
  gco_param_box box{};
  int uc = 0, vc = 0;
  ASSERT_EQ(check_surface_closed(b.slots, surface, &uc, &vc, &box), 0);
  int counter = b.count;
  const std::string log =
      progress_text([&] { EXPECT_EQ(split_face_edges_at_seams(&b, id, &counter, 2, &box), -1); },
                    {&error_switch});
  EXPECT_NE(log.find("too high for the seam crossing search"), std::string::npos) << log;
  EXPECT_EQ(F(id)->nedges[0], 2);
  EXPECT_EQ(counter, b.count);
}

// The crossing search on single segments: a line through R, a zig-zag of
// the highest degree (never more than 50 crossings, all on the segment),
// and a degree beyond the scratch refused.
TEST(SeamCrossingSearch, FindsCrossingsWithinItsScratch) {
  double out[50];
  const double line[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, ones[26] = {1, 1, 1, 1};
  ASSERT_EQ(find_seam_crossings(line, ones, 3, 0, 1.5, 1e-6, 1, out), 1);
  EXPECT_NEAR(out[0], 0.5, 1e-9);
  std::vector<double> zig(3 * 26);
  for (int k = 0; k <= 25; ++k) zig[3 * k] = k % 2 ? 1 : -1, zig[3 * k + 1] = k;
  const int n = find_seam_crossings(zig.data(), ones, RK_MAX_FIT_DEGREE, 0, 0, 1e-6, 1, out);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 50);
  for (int k = 0; k < n; ++k) EXPECT_TRUE(out[k] > 0 && out[k] < 1) << out[k];
  EXPECT_EQ(find_seam_crossings(zig.data(), ones, RK_MAX_FIT_DEGREE + 1, 0, 0, 1e-6, 1, out), -1);
  // A parabola touching u = 1 at its top: one parameter, the extremum.
  const double arch[9] = {0, 0, 0, 2, 1, 0, 0, 2, 0};
  double pair[2];
  ASSERT_EQ(find_seam_crossing_pair(arch, 2, 1, 1e-6, 1, 0.4, pair), 1);
  EXPECT_NEAR(pair[0], 0.5, 1e-3);
  // Crossing u = 0.5 twice: the crossings either side.
  ASSERT_EQ(find_seam_crossing_pair(arch, 2, 0.5, 1e-6, 1, 0.4, pair), 2);
  EXPECT_NEAR(pair[0], 0.5 - std::sqrt(0.125), 1e-5);
  EXPECT_NEAR(pair[1], 0.5 + std::sqrt(0.125), 1e-5);
}

} // namespace
