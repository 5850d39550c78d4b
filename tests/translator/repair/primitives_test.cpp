// Primitive solids: span splitting of profile curves and the linear sweep
// converter, with the geometric solid check as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gco_fixtures.h"
#include "primitive_internal.h"
#include "rk_progress_capture.h"

namespace {

// ---- span splitting ---------------------------------------------------------------------------

struct spans_of {
  double *points = nullptr;
  int count = 0, degree = 0;
  spans_of(const std::vector<double> &net, int p, const std::vector<double> &knots,
           const std::vector<double> &weights = {}) {
    const int n = static_cast<int>(net.size() / 3);
    split_pcurve_spans(net.data(), n, p, knots.data(), weights.empty() ? 0 : 1,
                       weights.empty() ? nullptr : weights.data(), &points, &count, &degree);
  }
  ~spans_of() { std::free(points); }
  const double *point(int span, int k) const { return points + 3 * ((degree + 1) * span + k); }
};

TEST(SpanSplitting, BezierPiecesOfTheKnotSpans) {
  const std::vector<double> cubic = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
  spans_of one(cubic, 3, {0, 0, 0, 1, 1, 1});
  ASSERT_EQ(one.count, 1);
  EXPECT_EQ(one.degree, 3);
  EXPECT_EQ(one.point(0, 2)[0], 3.0);
  // One simple interior knot: two spans meeting at the curve's point there.
  const std::vector<double> five = {0, 0, 0, 1, 2, 0, 2, 0, 0, 3, 2, 0, 4, 0, 0};
  spans_of two(five, 3, {0, 0, 0, 0.5, 1, 1, 1});
  ASSERT_EQ(two.count, 2);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(two.point(0, 3)[k], two.point(1, 0)[k]);
  EXPECT_EQ(two.point(1, 3)[0], 4.0);
  // Interior knots closer than 1e-7 of the range are one knot.
  const std::vector<double> six = {0, 0, 0, 1, 2, 0, 2, 1, 0, 2, 0, 0, 3, 2, 0, 4, 0, 0};
  spans_of close(six, 3, {0, 0, 0, 0.5, 0.5 + 1e-9, 1, 1, 1});
  ASSERT_EQ(close.count, 2);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(close.point(0, 3)[k], close.point(1, 0)[k], 1e-6);
  // A polyline: one span per segment.
  const std::vector<double> line = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  spans_of segments(line, 1, {0, 1, 2, 3});
  ASSERT_EQ(segments.count, 3);
  EXPECT_EQ(segments.point(2, 1)[0], 0.0);
}

TEST(SpanSplitting, RationalSpansBecomeDegreeSevenPolynomials) {
  // A quarter circle of radius 2 as a rational quadratic.
  const double w = std::sqrt(0.5);
  spans_of arc({2, 0, 0, 2, 2, 0, 0, 2, 0}, 2, {0, 0, 1, 1}, {1, w, 1});
  ASSERT_EQ(arc.count, 1);
  ASSERT_EQ(arc.degree, 7);
  EXPECT_NEAR(arc.point(0, 0)[0], 2.0, 1e-12);
  EXPECT_NEAR(arc.point(0, 7)[1], 2.0, 1e-12);
  // The polynomial stays on the circle (de Casteljau at a few parameters).
  for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    double p[8][3];
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 3; ++k) p[i][k] = arc.point(0, i)[k];
    for (int r = 1; r < 8; ++r)
      for (int i = 0; i < 8 - r; ++i)
        for (int k = 0; k < 3; ++k) p[i][k] = (1 - t) * p[i][k] + t * p[i + 1][k];
    EXPECT_NEAR(std::hypot(p[0][0], p[0][1]), 2.0, 1e-4) << t;
  }
}

// ---- linear sweeps ----------------------------------------------------------------------------

class LinearSweep : public testing::Test {
 protected:
  gco_block block{nullptr, 0, 0, 10};
  void TearDown() override { free_gco_block(&block); }

  // A square loop in the z = 0 plane, counter-clockwise seen from +z (or
  // clockwise for a hole).
  std::vector<int> square(double x0, double y0, double side, bool hole) {
    std::vector<std::pair<double, double>> c = {
        {x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
    if (hole) std::reverse(c.begin(), c.end());
    return gco_fixture_profile_loop(&block, c);
  }

  gco_plswp *sweep(const std::vector<std::vector<int>> &loops, double s, double e, int mode) {
    primitive = gco_fixture_linear_sweep(&block, loops, s, e, mode);
    return static_cast<gco_plswp *>(static_cast<gco_psol *>(block.slots[primitive].body)->record);
  }

  // Converts the primitive; the work block's slot count, -1 on failure. The
  // solid in slot 0 must pass the geometric check.
  int convert(std::string *log = nullptr) {
    gco_data *work = nullptr;
    int count = 0, rc = 0;
    const std::string text = progress_text(
        [&] {
          rc = convert_linear_sweep_primitive(block.slots[primitive], block.slots, &work, &count);
        },
        {&info_switch, &debug_switch});
    if (log) *log = text;
    if (rc != 0) return -1;
    gco_block w{work, count, count, -1};
    checked = check_solid_geometry_default(&w, 0);
    if (count > 0) last_vertex = *static_cast<gco_vertex *>(work[count - 1].body);
    vertex_z.clear();
    for (int i = 0; i < count; ++i)
      if (work[i].header->type == GCO_VERTEX)
        vertex_z.push_back(static_cast<gco_vertex *>(work[i].body)->xyz[2]);
    last_vertex.edges = nullptr;
    free_gco_block(&w);
    return count;
  }

  int primitive = -1;
  int checked = -2;
  gco_vertex last_vertex{};
  std::vector<double> vertex_z;
};

TEST_F(LinearSweep, ASquareGivesFortyFiveSlotsAndAHoleEightyFive) {
  sweep({square(0, 0, 10, false)}, 0, 10, 1);
  EXPECT_EQ(convert(), 45);
  EXPECT_EQ(checked, 0);
  ASSERT_EQ(vertex_z.size(), 8u);
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(vertex_z[4 + k] - vertex_z[k], 10.0);
  sweep({square(0, 0, 10, false), square(3, 3, 4, true)}, 0, 10, 1);
  EXPECT_EQ(convert(), 85);
  EXPECT_EQ(checked, 0);
}

TEST_F(LinearSweep, PlanesAndReversedSweeps) {
  // Limit mode 0: between the planes, with ruled side faces.
  gco_plswp *between = sweep({square(0, 0, 10, false)}, 0, 10, 0);
  EXPECT_EQ(convert(), 45);
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(between->limit_mode, 0);
  // Swept against the profile's normal: the planes are swapped in the record.
  gco_plswp *down = sweep({square(0, 0, 10, false)}, 0, -10, 1);
  EXPECT_EQ(convert(), 45);
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(down->limit_mode, 0);
  EXPECT_EQ(down->limit_plane1[2], -10.0);
  EXPECT_EQ(down->limit_plane2[2], 0.0);
}

TEST_F(LinearSweep, RefusedInputs) {
  // A sweep direction in the end planes.
  gco_plswp *flat = sweep({square(0, 0, 10, false)}, 0, 10, 0);
  flat->direction[2] = 0;
  flat->direction[0] = 1;
  std::string log;
  EXPECT_EQ(convert(&log), -1);
  EXPECT_NE(log.find("Error in linear sweep - sweep vector is parallel to plane\n"),
            std::string::npos)
      << log;
  // An end plane whose axes are parallel.
  gco_plswp *bad = sweep({square(0, 0, 10, false)}, 0, 10, 0);
  bad->limit_plane1[6] = 1;
  bad->limit_plane1[7] = 0;
  EXPECT_EQ(convert(&log), -1);
  EXPECT_NE(log.find("Error in linear sweep - plane is not defined\n"), std::string::npos) << log;
  // A profile curve of another kind.
  std::vector<int> loop = square(0, 0, 10, false);
  const double origin[3] = {0, 0, 0};
  loop[1] = gco_fixture_add(&block, 1, create_point(101, origin), 'g');
  sweep({loop}, 0, 10, 1);
  EXPECT_EQ(convert(&log), -1);
  EXPECT_NE(log.find("Error - unsupported curve for split contour - type 1\n"), std::string::npos)
      << log;
}

TEST_F(LinearSweep, TheRootMergesTheSolidAndRepointsTheDetail) {
  sweep({square(0, 0, 10, false)}, 0, 10, 1);
  block.slots[primitive].header->dependency = 'g';
  const int detail = gco_fixture_add(&block, 35, create_detail(2700, 1, &primitive));
  const int before = block.count;
  const std::string log = progress_text([&] { convert_prim_solids(&block); }, {&info_switch});
  ASSERT_EQ(block.count, before + 45) << log;
  EXPECT_EQ(block.slots[before].header->type, GCO_BREP);
  EXPECT_EQ(static_cast<gco_detail *>(block.slots[detail].body)->members[0], before);
  gco_block *b = &block;
  EXPECT_EQ(check_solid_geometry_default(b, before), 0);
}

} // namespace

namespace {

// ---- pipes ------------------------------------------------------------------------------------

class Pipe : public testing::Test {
 protected:
  gco_block block{nullptr, 0, 0, 10};
  int primitive = -1;
  int checked = -2;
  void TearDown() override {
    free_gco_block(&block);
    release();
  }
  void release() {
    if (work) {
      gco_block w{work, count, count, -1};
      free_gco_block(&w);
    }
    work = nullptr;
    count = 0;
  }

  int line(double z0, double z1) {
    return gco_fixture_add(&block, 3, create_string(302, 0.0, 0.0, z0, 0.0, 0.0, z1, 304), 'g');
  }
  // An arc of radius r about the z axis in the z = 0 plane.
  int arc(double r, double start, double end) {
    const double vertex[3] = {0, 0, 0}, orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return gco_fixture_add(&block, 2, create_conic(200, vertex, r, start, end, orient), 'g');
  }
  void pipe(std::vector<int> curves, double radius, double inner) {
    primitive = gco_fixture_pipe(&block, curves, radius, inner, 0.1);
  }
  // The work block's slot count, or -1; the solid checked in checked.
  int convert(std::string *log = nullptr) {
    release();
    int rc = 0;
    const std::string text = progress_text(
        [&] { rc = convert_pipe_primitive(block.slots[primitive], block.slots, &work, &count); },
        {&info_switch, &debug_switch});
    if (log) *log = text;
    if (rc != 0) return -1;
    gco_block w{work, count, count, -1};
    progress_text([&] { checked = check_solid_geometry_default(&w, 0); }, {&info_switch});
    return count;
  }
  template <class T>
  const T *body(int slot) const {
    return static_cast<const T *>(work[slot].body);
  }
  gco_data *work = nullptr;
  int count = 0;
};

TEST_F(Pipe, AStraightStringGivesTwentyFiveSlots) {
  pipe({line(0, 20)}, 5, 0);
  ASSERT_EQ(convert(), 25);
  EXPECT_EQ(checked, 0);
  const gco_bsolid *solid = body<gco_bsolid>(0);
  ASSERT_EQ(solid->nfaces[0], 4);
  EXPECT_EQ(std::vector<int>(solid->faces, solid->faces + 4), (std::vector<int>{2, 4, 6, 8}));
  // The start frame of a centre line along z: profile angle 0 at P + R (0, 1, 0).
  const gco_vertex *v = body<gco_vertex>(21);
  EXPECT_NEAR(v->xyz[0], 0.0, 1e-12);
  EXPECT_NEAR(v->xyz[1], 5.0, 1e-12);
  EXPECT_EQ(work[2].header->type, GCO_FACE);
  EXPECT_EQ(work[3].header->type, GCO_SREVOLUTION);
  // The check sees a vertex off its edges and a face turned inside out.
  gco_block w{work, count, count, -1};
  const_cast<gco_vertex *>(v)->xyz[1] = 5.5;
  int moved = 0, turned = 0;
  std::string log =
      progress_text([&] { moved = check_solid_geometry_default(&w, 0); }, {&info_switch});
  const_cast<gco_vertex *>(v)->xyz[1] = 5.0;
  static_cast<gco_face *>(work[4].body)->dirn = 1;
  log += progress_text([&] { turned = check_solid_geometry_default(&w, 0); }, {&info_switch});
  EXPECT_NE(moved, 0);
  EXPECT_NE(turned, 0) << log;
}

TEST_F(Pipe, HollowPipesHaveTwoTubes) {
  pipe({line(0, 20)}, 5, 2);
  EXPECT_EQ(convert(), 45);
  EXPECT_EQ(checked, 0);
  // An inner radius equal to the radius gives a full pipe.
  pipe({line(0, 20)}, 5, 5);
  EXPECT_EQ(convert(), 25);
}

TEST_F(Pipe, ArcsAndRings) {
  const double pi = 3.14159265358979323846;
  pipe({arc(20, 0, pi / 2)}, 3, 0);
  EXPECT_EQ(convert(), 25);
  EXPECT_EQ(checked, 0);
  // Two half circles of one circle close into a ring: no end faces, two shells.
  pipe({arc(20, 0, pi), arc(20, pi, 2 * pi)}, 3, 0);
  ASSERT_GT(convert(), 0);
  EXPECT_EQ(checked, 0);
  const gco_bsolid *ring = body<gco_bsolid>(0);
  EXPECT_EQ(ring->nshells, 2);
  int faces = 0, planes = 0;
  for (int i = 0; i < count; ++i) {
    if (!work[i].header || !work[i].body) continue;
    faces += work[i].header->type == GCO_FACE;
    planes += work[i].header->type == GCO_PLANE;
  }
  EXPECT_EQ(faces, 4);
  EXPECT_EQ(planes, 0);
}

TEST_F(Pipe, AnSBendWhoseAnglesSpanATurnStaysOpen) {
  const double pi = 3.14159265358979323846;
  // Two quarter arcs turning opposite ways: -pi/2 to 0 about +z, then pi to
  // 3 pi/2 about -z from (40, 0, 0); together their angles span 2 pi, but
  // the far end (40, 20, 0) is not the start (0, -20, 0).
  const int first = arc(20, -pi / 2, 0);
  const double vertex[3] = {40, 0, 0}, down[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const int second =
      gco_fixture_add(&block, 2, create_conic(200, vertex, 20.0, pi, 3 * pi / 2, down), 'g');
  pipe({first, second}, 3, 0);
  ASSERT_GT(convert(), 0);
  EXPECT_EQ(checked, 0);
  const gco_bsolid *solid = body<gco_bsolid>(0);
  EXPECT_EQ(solid->nshells, 1);
  int faces = 0, planes = 0;
  for (int i = 0; i < count; ++i) {
    if (!work[i].header || !work[i].body) continue;
    faces += work[i].header->type == GCO_FACE;
    planes += work[i].header->type == GCO_PLANE;
  }
  // Four halves of tube and the two end faces.
  EXPECT_EQ(faces, 6);
  EXPECT_EQ(planes, 2);
}

TEST_F(Pipe, RefusedCentreLines) {
  // A chain of a line and an arc goes to the general path, where the arc is refused.
  std::string log;
  const double pi = 3.14159265358979323846;
  pipe({line(0, 20), arc(20, 0, pi)}, 3, 0);
  EXPECT_EQ(convert(&log), -1);
  // Its string is a pcurve in the block from now on.
  EXPECT_EQ(block.slots[block.count - 3].header->type, GCO_PCURVE);
}

} // namespace

namespace {

// A pcurve centre line of control points (x, y, z) with weight 1.
int pcurve_line(gco_block &block, int degree, const std::vector<double> &xyz,
                const std::vector<double> &knots) {
  const int n = static_cast<int>(xyz.size() / 3);
  std::vector<double> net;
  for (int i = 0; i < n; ++i)
    net.insert(net.end(), {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1.0});
  const double origin[3] = {0, 0, 0}, extents[2] = {knots.front(), knots.back()};
  return gco_fixture_add(
      &block, 6,
      create_pcurve(702, degree, n, net.data(), knots.data(), origin, 0, extents, 0, 0, 0, 0, 0),
      'g');
}

TEST_F(Pipe, AGeneralCubicWithALargeToleranceGetsFourSections) {
  pipe({pcurve_line(block, 3, {0, 0, 0, 0, 10, 10, 0, 20, 20, 0, 30, 30}, {0, 0, 0, 1, 1, 1})}, 2,
       0);
  static_cast<gco_ppipe *>(static_cast<gco_psol *>(block.slots[primitive].body)->record)
      ->tolerance = 1000;
  ASSERT_EQ(convert(), 25);
  EXPECT_EQ(checked, 0);
  const gco_psurface *wall = body<gco_psurface>(3);
  ASSERT_EQ(work[3].header->type, GCO_PSURFACE);
  ASSERT_EQ(wall->ncols, 4);
  EXPECT_EQ(std::vector<double>(wall->uknots, wall->uknots + 6),
            (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(wall->nrows, 7);
}

TEST_F(Pipe, AGeneralCentreLineOfTwoSpansFollowsItsBend) {
  // A quadratic B-spline of two spans bending in the x z plane.
  pipe({pcurve_line(block, 2, {0, 0, 0, 0, 0, 20, 20, 0, 20, 40, 0, 40}, {0, 0, 1, 2, 2})}, 3, 1);
  std::string log;
  ASSERT_EQ(convert(&log), 2 * (14 * 2 + 6) + 5) << log;
  EXPECT_EQ(checked, 0) << log;
}

} // namespace

namespace {

// ---- rotational sweeps ------------------------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;

class RotationalSweep : public Pipe {
 protected:
  std::vector<int> loop(const std::vector<std::pair<double, double>> &c) {
    return gco_fixture_profile_loop(&block, c, true);
  }
  void sweep(std::vector<int> curves, double t0, double t1, int code = 1) {
    primitive = gco_fixture_rotational_sweep(&block, curves, t0, t1, code);
  }
  int convert_sweep(std::string *log = nullptr) {
    release();
    int rc = 0;
    const std::string text = progress_text(
        [&] {
          rc = convert_rotational_sweep_primitive(block.slots[primitive], block.slots, &work,
                                                  &count);
        },
        {&info_switch, &debug_switch});
    if (log) *log = text;
    if (rc != 0) return -1;
    gco_block w{work, count, count, -1};
    checked = -2;
    if (count > 0)
      progress_text([&] { checked = check_solid_geometry_default(&w, 0); }, {&info_switch});
    return count;
  }
  int vertices_with(int nedges) const {
    int k = 0;
    for (int i = 0; i < count; ++i)
      if (work[i].header->type == GCO_VERTEX && work[i].body &&
          static_cast<gco_vertex *>(work[i].body)->nedges == nedges)
        ++k;
    return k;
  }
};

TEST_F(RotationalSweep, ARectangleByTheTurn) {
  struct turn_case {
    double t0, t1;
    int slots, faces, four_edge_vertices, three_edge_vertices;
  };
  const std::vector<int> rect = loop({{5, 0}, {10, 0}, {10, 4}, {5, 4}});
  for (const turn_case &c :
       {turn_case{0, 2 * kPi, 57, 8, 8, 0}, turn_case{1, 1 + 2 * kPi, 57, 8, 8, 0},
        turn_case{0, 2 * kPi - 0.009, 57, 8, 8, 0}, turn_case{0, 2 * kPi - 0.011, 73, 10, 4, 8},
        turn_case{0, 1.5 * kPi, 73, 10, 4, 8}, turn_case{0.25, 0.25 + kPi, 45, 6, 0, 8},
        turn_case{0, kPi / 2, 45, 6, 0, 8}}) {
    SCOPED_TRACE(c.t1);
    sweep(rect, c.t0, c.t1);
    std::string log;
    ASSERT_EQ(convert_sweep(&log), c.slots) << log;
    EXPECT_EQ(checked, 0) << log;
    EXPECT_EQ(body<gco_bsolid>(0)->nfaces[0], c.faces);
    EXPECT_EQ(vertices_with(4), c.four_edge_vertices);
    EXPECT_EQ(vertices_with(3), c.three_edge_vertices);
  }
}

// Nearly a full turn is a full turn: the profile's second copy stands at
// exactly half a turn, where the faces change over, so the solid closes.
TEST_F(RotationalSweep, NearlyAFullTurnPlacesItsSecondCopyAtHalfATurn) {
  sweep(loop({{5, 0}, {10, 0}, {10, 4}, {5, 4}}), 0, 2 * kPi - 0.009);
  ASSERT_EQ(convert_sweep(), 57);
  EXPECT_EQ(checked, 0);
  const gco_vertex *turned = body<gco_vertex>(12 * 4 + 1 + 4); // P_0 at position 1
  EXPECT_NEAR(turned->xyz[0], -5.0, 1e-12);
  EXPECT_NEAR(turned->xyz[1], 0.0, 1e-12);
}

TEST_F(RotationalSweep, AnEllipseInTheProfileIsReportedOncePerPosition) {
  std::vector<int> curves = loop({{5, 0}, {10, 0}, {10, 4}, {5, 4}});
  const double vertex[3] = {7.5, 4, 0}, orient[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  curves[2] =
      gco_fixture_add(&block, 2, create_conic(204, vertex, 0.0, 2.5, 1.0, 0.0, kPi, orient), 'g');
  sweep(curves, 0, kPi / 2);
  std::string log;
  ASSERT_EQ(convert_sweep(&log), 45);
  size_t found = 0;
  for (size_t at = log.find("Unsupported curve type 2\n"); at != std::string::npos;
       at = log.find("Unsupported curve type 2\n", at + 1))
    ++found;
  EXPECT_EQ(found, 2u) << log;
}

} // namespace

namespace {

// ---- rotational sweeps of open profiles ----------------------------------------------------

class OpenRotationalSweep : public RotationalSweep {
 protected:
  std::vector<int> chain(const std::vector<std::pair<double, double>> &c) {
    return gco_fixture_profile_chain(&block, c, true);
  }
  // A half circle of radius r in the y = 0 plane from (0, 0, -r) to (0, 0, r).
  int semicircle(double r) {
    const double vertex[3] = {0, 0, 0}, orient[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    return gco_fixture_add(&block, 2, create_conic(200, vertex, r, -kPi / 2, kPi / 2, orient), 'g');
  }
  int type_count(int type) const {
    int k = 0;
    for (int i = 0; i < count; ++i)
      k += work[i].header && work[i].body && work[i].header->type == type;
    return k;
  }
};

TEST_F(OpenRotationalSweep, APoleToPoleSemicircleMakesASphere) {
  sweep({semicircle(5)}, 0, 2 * kPi, 0);
  std::string log;
  ASSERT_EQ(convert_sweep(&log), 11) << log;
  EXPECT_EQ(checked, 0) << log;
  EXPECT_EQ(body<gco_bsolid>(0)->nfaces[0], 2);
  EXPECT_EQ(type_count(GCO_EDGE), 2);
  EXPECT_EQ(type_count(GCO_VERTEX), 2);
}

TEST_F(OpenRotationalSweep, ChainsByTheTurn) {
  struct chain_case {
    std::vector<std::pair<double, double>> corners;
    double turn;
    int slots, faces;
  };
  const std::vector<std::pair<double, double>> closed_by_axis = {{0, 0}, {5, 0}, {5, 4}, {0, 4}};
  const std::vector<std::pair<double, double>> one_pole = {{0, 0}, {5, 0}, {5, 4}};
  const std::vector<std::pair<double, double>> no_pole = {{5, 0}, {10, 0}, {10, 4}};
  for (const chain_case &c :
       {chain_case{closed_by_axis, 2 * kPi, 39, 6}, chain_case{closed_by_axis, kPi / 2, 35, 5},
        chain_case{one_pole, 2 * kPi, 32, 5}, chain_case{one_pole, kPi / 2, 35, 5},
        chain_case{no_pole, 1.5 * kPi, 70, 10},
        chain_case{no_pole, 2 * kPi, 14 * 2 + 7 * 2 - 3, 6}}) {
    SCOPED_TRACE(std::to_string(c.corners.size()) + " corners, turn " + std::to_string(c.turn));
    sweep(chain(c.corners), 0, c.turn, 0);
    std::string log;
    ASSERT_EQ(convert_sweep(&log), c.slots) << log;
    EXPECT_EQ(checked, 0) << log;
    EXPECT_EQ(body<gco_bsolid>(0)->nfaces[0], c.faces);
  }
}

TEST_F(OpenRotationalSweep, EndsNearTheAxisAreSnappedOntoIt) {
  // 0.2 from the axis: on it, and the profile curve in the block moves there.
  std::vector<int> near = chain({{0.2, 0}, {5, 0}, {5, 4}, {0.2, 4}});
  sweep(near, 0, 2 * kPi, 0);
  ASSERT_EQ(convert_sweep(), 39);
  EXPECT_EQ(checked, 0);
  const auto *first = static_cast<const gco_string *>(block.slots[near[0]].body);
  EXPECT_EQ(first->segments[0].points[0], 0.0);
  const auto *last = static_cast<const gco_string *>(block.slots[near[2]].body);
  EXPECT_EQ(last->segments[0].points[3], 0.0);
  // 0.3 from it: off the axis, closed by discs.
  sweep(chain({{0.3, 0}, {5, 0}, {5, 4}, {0.3, 4}}), 0, 2 * kPi, 0);
  ASSERT_EQ(convert_sweep(), 14 * 3 + 7 * 2 - 3);
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(type_count(GCO_PLANE), 2);
}

} // namespace

namespace {

// A centre line that would need more sections than any part is refused
// rather than worked through; a tolerance that is no number counts as unset.
TEST_F(Pipe, HostileCentreLinesAndTolerances) {
  pipe({pcurve_line(block, 3, {0, 0, 0, 1e7, 0, 0, 0, 1e7, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1})}, 0.5,
       0);
  static_cast<gco_ppipe *>(static_cast<gco_psol *>(block.slots[primitive].body)->record)
      ->tolerance = 0.001;
  std::string log;
  EXPECT_EQ(convert(&log), -1);
  EXPECT_NE(log.find("Error in evaluating pipe calculation positions\n"), std::string::npos) << log;
  pipe({line(0, 20)}, 5, 0);
  auto *record =
      static_cast<gco_ppipe *>(static_cast<gco_psol *>(block.slots[primitive].body)->record);
  record->tolerance = std::nan("");
  progress_text([&] { convert_prim_solids(&block); }, {});
  EXPECT_EQ(record->tolerance, 0.1);
}

} // namespace
