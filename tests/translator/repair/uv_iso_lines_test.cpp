// Special cases and last resorts of edge uv curves: iso-parameter lines,
// list ends on the box boundary and at poles, crease crossings, the exact
// uv curve in a plane and the forced fit with its distance check.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "repair_internal.h"
#include "rk_geometry.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Z[3] = {0, 0, 1};

class IsoLineTest : public testing::Test {
 protected:
  gco_block block{};
  void SetUp() override {
    model_unit_factor = 1.0;
    gco_fixture_design(&block, "iso");
  }
  void TearDown() override { free_gco_block(&block); }

  // Surface points and uv of samples at the uv pairs.
  std::vector<double> points_at(int surface, const std::vector<double> &uv) {
    std::vector<double> p(uv.size() / 2 * 3);
    EXPECT_EQ(eval_surface_points(block.slots, surface, static_cast<int>(uv.size() / 2), uv.data(),
                                  p.data()),
              0);
    return p;
  }
  int line_curve(const double *a, const double *b) {
    const double ends[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    return gco_fixture_add(&block, 3, create_string(303, ends, 304), 'g');
  }
};

TEST_F(IsoLineTest, GeneratorsAndCirclesOfACylinder) {
  const int cyl = gco_fixture_add(&block, 31, create_cylinder(3000, 2, O, X, Z), 'g');
  // Along the axis: constant v (the angle).
  std::vector<double> along, around;
  for (int i = 0; i <= 8; ++i) {
    along.insert(along.end(), {-1 + 0.5 * i, 0.7});
    around.insert(around.end(), {1.5, 0.2 + 0.3 * i});
  }
  const std::vector<double> pa = points_at(cyl, along), pr = points_at(cyl, around);
  const int axis_line = line_curve(&pa[0], &pa[pa.size() - 3]);
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(try_iso_v_uv_line(&block, cyl, axis_line, pa.data(), along.data(), 9, 5e-5, &pc), 0);
  EXPECT_EQ(pc->npoints, 2);
  EXPECT_EQ(pc->points[0], -1);
  EXPECT_EQ(pc->points[1], 0.7);
  EXPECT_EQ(pc->points[4], 3);
  EXPECT_EQ(pc->points[5], 0.7);
  free_pcurve(&pc);
  EXPECT_EQ(try_iso_u_uv_line(&block, cyl, axis_line, pa.data(), along.data(), 9, 5e-5, &pc), -1);
  EXPECT_EQ(try_iso_u_uv_line(&block, cyl, axis_line, pr.data(), around.data(), 9, 5e-5, &pc), 0);
  free_pcurve(&pc);
  // The fitters' order finds either.
  ASSERT_EQ(fit_iso_line_uv_curve(&block, cyl, axis_line, pr.data(), around.data(), 9, 5e-5, &pc),
            0);
  EXPECT_EQ(pc->points[0], 1.5);
  free_pcurve(&pc);
  // A sample off the line fails the test.
  std::vector<double> bent = pr;
  bent[3 * 4 + 2] += 0.01;
  EXPECT_EQ(try_iso_u_uv_line(&block, cyl, axis_line, bent.data(), around.data(), 9, 5e-5, &pc),
            -1);
  EXPECT_EQ(pc, nullptr);
}

TEST_F(IsoLineTest, TheFitterGivesAGeneratorItsLine) {
  const int cyl = gco_fixture_add(&block, 31, create_cylinder(3000, 2, O, X, Z), 'g');
  const std::vector<double> ends_uv{-1, 0.7, 3, 0.7};
  const std::vector<double> p = points_at(cyl, ends_uv);
  const int generator = line_curve(&p[0], &p[3]);
  for (int direction : {1, -1}) {
    double ends[6];
    gco_pcurve *pc = nullptr;
    ASSERT_EQ(fit_conic_edge_uv_curve(&block, cyl, generator, direction, ends, &pc), 0);
    EXPECT_EQ(pc->degree, 1);
    ASSERT_EQ(pc->npoints, 2);
    const int a = direction > 0 ? 0 : 1;
    EXPECT_NEAR(pc->points[4 * a], -1, 1e-9);
    EXPECT_NEAR(pc->points[4 * (1 - a)], 3, 1e-9);
    EXPECT_NEAR(pc->points[1], 0.7, 1e-9);
    free_pcurve(&pc);
  }
}

TEST_F(IsoLineTest, AConstantVLineEndingAtAPoleLeavesOutItsLastSample) {
  const int sph = gco_fixture_add(&block, 33, create_sphere(3200, 5, O, X, Z), 'g');
  std::vector<double> uv;
  for (int i = 0; i <= 8; ++i) uv.insert(uv.end(), {0.2 + (pi / 2 - 0.2) * i / 8, 1.0});
  std::vector<double> p = points_at(sph, uv);
  // The last sample lies far from the pole's surface point.
  p[3 * 8] += 0.5;
  const int meridian = line_curve(&p[0], &p[3 * 8]);
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(try_iso_v_uv_line(&block, sph, meridian, p.data(), uv.data(), 9, 5e-5, &pc), 0);
  free_pcurve(&pc);
  // The u test knows no such rule: every sample but the first is tested.
  std::vector<double> swapped;
  for (int i = 0; i <= 8; ++i) swapped.insert(swapped.end(), {uv[2 * i + 1], uv[2 * i]});
  EXPECT_EQ(try_iso_u_uv_line(&block, sph, meridian, p.data(), swapped.data(), 9, 5e-5, &pc), -1);
}

TEST_F(IsoLineTest, ForcedCoordinateLinesReportTheirLargestDistance) {
  const int cyl = gco_fixture_add(&block, 31, create_cylinder(3000, 2, O, X, Z), 'g');
  std::vector<double> uv;
  for (int i = 0; i <= 6; ++i) uv.insert(uv.end(), {1.5 + (i ? 2e-6 : 0), 0.1 + 0.2 * i});
  std::vector<double> p = points_at(cyl, uv);
  p[3 * 3 + 2] += 3e-5; // within the tolerance
  gco_pcurve *pc = nullptr;
  double largest = -1;
  ASSERT_EQ(
      try_iso_uv_line_dist(&block, cyl, -1, p.data(), uv.data(), 7, 1, 1.5, 5e-5, &pc, &largest),
      0);
  EXPECT_NEAR(largest, 3e-5, 3e-6);
  free_pcurve(&pc);
  // A later sample fails: the largest distance so far is still written.
  p[3 * 5 + 2] += 0.01;
  largest = -1;
  EXPECT_EQ(
      try_iso_uv_line_dist(&block, cyl, -1, p.data(), uv.data(), 7, 1, 1.5, 5e-5, &pc, &largest),
      -1);
  EXPECT_NEAR(largest, 3e-5, 3e-6);
  // Inner samples far from the value: refused before any measure.
  largest = -1;
  EXPECT_EQ(
      try_iso_uv_line_dist(&block, cyl, -1, p.data(), uv.data(), 7, 1, 1.7, 5e-5, &pc, &largest),
      -1);
  EXPECT_EQ(largest, -1);
}

TEST(BoundaryEndDerivative, FollowsTheRunningCoordinate) {
  const gco_param_box box{0, 0, 1, 2};
  const double T[3] = {3, 4, 0}, eu[3] = {1, 0, 0}, ev[3] = {0, 1, 0};
  struct case_ {
    double uv[2], next[2];
    int result;
    double out[2];
  };
  const case_ cases[] = {
      {{0, 0}, {0.3, 0.01}, 0, {1.5, 0}},   // a corner, the list runs in u
      {{0, 0}, {0.001, 0.5}, 0, {0, 0.8}},  // the same corner, running in v
      {{0, 0}, {0.1, 0.1}, -1, {0, 0}},     // diagonal: neither rule
      {{1, 0.7}, {0.6, 0.71}, 0, {1.5, 0}}, // on umax
      {{0.5, 0.7}, {0.6, 0.7}, -1, {0, 0}}, // inside the box
  };
  for (const case_ &c : cases) {
    double out[2] = {9, 9};
    ASSERT_EQ(boundary_end_uv_derivative(T, eu, ev, c.uv, c.next, 2, 5, &box, out), c.result);
    if (c.result != 0) continue;
    EXPECT_DOUBLE_EQ(out[0], c.out[0]);
    EXPECT_DOUBLE_EQ(out[1], c.out[1]);
  }
}

TEST(FlattenPoleEnd, NeedsTenSamplesThatAgree) {
  std::vector<double> uv, duv(20, 1.0);
  for (int i = 0; i < 10; ++i) uv.insert(uv.end(), {0.1 * i, i < 2 ? 0.3 * i : 0.7 + 0.0004 * i});
  std::vector<double> nine(uv.begin(), uv.begin() + 18);
  EXPECT_EQ(flatten_pole_end_uv(nine.data(), duv.data(), 9, 1, 0), -1);
  ASSERT_EQ(flatten_pole_end_uv(uv.data(), duv.data(), 10, 1, 0), 0);
  const double m = 0.7 + 0.0004 * 3;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(uv[2 * i + 1], m, 1e-12) << i;
    EXPECT_EQ(duv[2 * i + 1], 0);
    EXPECT_EQ(duv[2 * i], 1); // the pole coordinate keeps its own
  }
  EXPECT_NEAR(uv[2 * 4 + 1], 0.7016, 1e-12);
  // Samples that spread by more than 0.001 stay.
  uv[2 * (10 - 4) + 0] = 0.5; // (u at the far end, direction 2)
  EXPECT_EQ(flatten_pole_end_uv(uv.data(), duv.data(), 10, 2, 1), -1);
}

// A patch of three C0 pieces in u (lines at 1 and 2) and the edge along its
// first row, whose parameter is u.
class CreaseTest : public IsoLineTest {
 protected:
  int patch = 0, edge = 0;
  surface_breaks lines{};
  void SetUp() override {
    IsoLineTest::SetUp();
    std::vector<double> net, row;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 7; ++c) net.insert(net.end(), {0.5 * c, double(r), 0.1 * c * c, 1});
    const double uk[8] = {0, 0, 1, 1, 2, 2, 3, 3}, vk[2] = {0, 1}, o[3] = {0, 0, 0};
    patch = gco_fixture_add(
        &block, 7, create_psurface(802, 2, 1, 7, 2, net.data(), 0, uk, vk, o, 0, 0, 0, 0, 0, 0, 0),
        'g');
    const double ext[2] = {0, 3};
    edge = gco_fixture_add(&block, 6,
                           create_pcurve(702, 2, 7, net.data(), uk, o, 0, ext, 0, 0, 0, 0, 0), 'g');
    ASSERT_EQ(get_surface_breaks(&block, patch, &lines), 0);
    ASSERT_EQ(lines.nu, 3);
  }
  void TearDown() override {
    free_surface_breaks(&lines);
    IsoLineTest::TearDown();
  }
  int cross(double a, double b, double *t, double uv[2]) {
    const double ends[4] = {a, 0, b, 0}, ts[2] = {a, b};
    return find_crease_line_crossing(&block, patch, edge, ends, ts, &lines, t, uv);
  }
};

TEST_F(CreaseTest, FindsWhereTheEdgeCrossesACreaseLine) {
  struct case_ {
    double a, b;
    int result;
    double at;
  };
  const case_ cases[] = {
      {0.3, 1.7, 1, 1.0}, // across the line at 1
      {2.6, 1.4, 1, 2.0}, // backwards across the line at 2
      {1.0, 2.5, 1, 2.0}, // from a line beyond the next: the next
      {1.2, 1.8, 0, 0},   // between the same two lines
      {0.5, 1.0, 0, 0},   // ending on a line
      {0.2, 0.9, 0, 0},   // short of it
  };
  for (const case_ &c : cases) {
    double t = -1, uv[2] = {-1, -1};
    ASSERT_EQ(cross(c.a, c.b, &t, uv), c.result) << c.a << " " << c.b;
    if (c.result != 1) continue;
    EXPECT_NEAR(t, c.at, 1e-6);
    EXPECT_NEAR(uv[0], c.at, 1e-6);
    EXPECT_NEAR(uv[1], 0, 1e-6);
  }
}

TEST(SnapUvEndsToPoles, TheFreeParameterComesFromTheNeighbour) {
  const gco_param_box box{-pi / 2, 0, pi / 2, 2 * pi};
  // From the pole at umin down a meridian at v 1.2: the pole's v becomes 1.2.
  std::vector<double> uv{-pi / 2, 4.0, -1.2, 1.2, -1.0, 1.2, -0.8, 1.2};
  snap_uv_ends_to_poles(uv.data(), 4, 0, 1, 0, &box);
  EXPECT_EQ(uv[1], 1.2);
  // Running along the pole itself: kept.
  std::vector<double> along{-pi / 2, 1.0, -pi / 2, 1.5, -pi / 2, 2.0};
  snap_uv_ends_to_poles(along.data(), 3, 0, 1, 0, &box);
  EXPECT_EQ(along[1], 1.0);
  // Two samples: no near-pole test, the end on the pole still set, at
  // either end.
  std::vector<double> two{-0.5, 2.0, pi / 2, 5.0};
  snap_uv_ends_to_poles(two.data(), 2, 0, 3, 0, &box);
  EXPECT_EQ(two[3], 2.0);
  EXPECT_EQ(two[1], 2.0);
  // Just beside the pole, where the list turns over it: put on the pole.
  std::vector<double> beside{-pi / 2 + 0.01, 1.0 + pi, -1.0, 1.0, -0.5, 1.0};
  snap_uv_ends_to_poles(beside.data(), 3, 0, 1, 0, &box);
  EXPECT_EQ(beside[0], -pi / 2);
  EXPECT_EQ(beside[1], 1.0);
}

TEST_F(IsoLineTest, ALineInAPlaneMapsToTheTwoPointsOfItsEnds) {
  const double org[3] = {1, 2, 0}, u[3] = {0, 1, 0}, v[3] = {-1, 0, 0};
  gco_plane *plane = create_plane(2500, 0, 0, 1, 0, org, u, v);
  ASSERT_NE(plane, nullptr);
  gco_pcurve *line = nullptr;
  create_uv_line(3, 4, 5, 7, &line);
  line->origin[0] = 1, line->origin[1] = 1; // points relative to it
  double ends[6];
  gco_pcurve *uv = nullptr;
  ASSERT_EQ(project_pcurve_to_plane_uv(plane, line, ends, &uv), 0);
  EXPECT_EQ(uv->degree, 1);
  EXPECT_EQ(uv->npoints, 2);
  // (4, 5, 0) and (6, 8, 0) in the plane: u = y - 2, v = 1 - x.
  const double t[2] = {0, 1};
  double w[6];
  ASSERT_EQ(eval_pcurve_points(uv, 2, t, 1, w), 0);
  EXPECT_NEAR(w[0], 3, 1e-12);
  EXPECT_NEAR(w[1], -3, 1e-12);
  EXPECT_NEAR(w[3], 6, 1e-12);
  EXPECT_NEAR(w[4], -5, 1e-12);
  const double want[6] = {4, 5, 0, 6, 8, 0};
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(ends[c], want[c], 1e-12);
  free_pcurve(&uv);
  free_pcurve(&line);
  std::free(plane);
}

// Samples of a quarter circle of radius 2 in the plane z = 0, two spans:
// their cubics stay within 0.002 of the circle.
struct arc_samples {
  std::vector<double> t, uv, duv, frames, samples;
  arc_samples() {
    for (int i = 0; i <= 8; ++i) {
      const double s = pi / 2 * i / 8, c = std::cos(s), n = std::sin(s);
      t.push_back(s);
      uv.insert(uv.end(), {2 * c, 2 * n});
      duv.insert(duv.end(), {-2 * n, 2 * c});
      frames.insert(frames.end(), {2 * c, 2 * n, 0, 1, 0, 0, 0, 1, 0});
      samples.insert(samples.end(), {2 * c, 2 * n, 0, -2 * n, 2 * c, 0});
    }
  }
};

TEST_F(IsoLineTest, TheForcedFitIsAFailureWhenItStraysFromTheEdge) {
  const int plane =
      gco_fixture_add(&block, 22, create_plane(0, 0, 0, 1, 0, nullptr, nullptr, nullptr), 'g');
  const double frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int arc = gco_fixture_add(&block, 2, create_conic(200, O, 2.0, 0.0, pi / 2, frame), 'g');
  ASSERT_NE(block.slots[arc].body, nullptr);
  arc_samples a;
  const int refused[2] = {0, -1};
  make_face_force_mode = 0, make_face_force_retry = 1;
  gco_pcurve *pc = nullptr;
  const std::string text = progress_text(
      [&] {
        EXPECT_EQ(
            check_uv_curve_distance(&block, plane, arc, a.uv.data(), a.duv.data(), a.frames.data(),
                                    a.samples.data(), a.t.data(), 9, 4, 5e-3, 0, 11, &pc, refused),
            0);
        EXPECT_NE(pc, nullptr);
        if (pc) free_pcurve(&pc);
        // The end of the refused span off the circle: every span is still
        // accepted by force, but the curve strays, so there is no fit.
        a.uv[2 * 8] += 0.05;
        EXPECT_EQ(
            check_uv_curve_distance(&block, plane, arc, a.uv.data(), a.duv.data(), a.frames.data(),
                                    a.samples.data(), a.t.data(), 9, 4, 5e-3, 0, 11, &pc, refused),
            -1);
        EXPECT_EQ(pc, nullptr);
        // A fit that cannot be made at all (no whole spans).
        EXPECT_EQ(
            check_uv_curve_distance(&block, plane, arc, a.uv.data(), a.duv.data(), a.frames.data(),
                                    a.samples.data(), a.t.data(), 8, 4, 5e-3, 0, 11, &pc, refused),
            -1);
      },
      {&info_switch, &warning_switch});
  EXPECT_NE(text.find("dist to curve"), std::string::npos);
  EXPECT_NE(text.find("strays"), std::string::npos);
  // The force flags are as they were, whatever the fit did.
  EXPECT_EQ(make_face_force_mode, 0);
  EXPECT_EQ(make_face_force_retry, 1);
  make_face_force_retry = 0;
}

} // namespace
