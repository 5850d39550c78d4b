// The curve, point and datum-line writers and the curve line styles.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kgl.h"
#include "knrb.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class CurveWriterTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    design("part");
  }
  void TearDown() override {
    for (kglCurve *c : curves) kglCurveRelease(c);
    WriterTest::TearDown();
  }
  kglCurve *keep(kglCurve *curve) {
    if (curve) curves.push_back(curve);
    return curve;
  }
  kglCurve *write(int slot) {
    set_writer_block(&block);
    return keep(WR_Curve_to_qx(block.slots, slot, 1));
  }
  static void point_at(const kglCurve *curve, double t, double expected[3]) {
    double p[3];
    ASSERT_EQ(kglCurveGetPoint(curve, t, p), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], expected[i], 1e-9) << "t " << t << " i " << i;
  }
  int string(const std::vector<std::vector<double>> &sections) {
    gco_string *s = create_string(0);
    for (const std::vector<double> &points : sections)
      modify_string(s, 1, static_cast<int>(points.size() / 3), points.data());
    return add(3, s);
  }
  // A NURBS parameter curve of degree 2 with stored knots from 10 to 30.
  int nurbs_curve(int rational) {
    const double points[16] = {0, 0, 0, 1, 1, 2, 0, 2, 3, 2, 0, 1, 4, 0, 0, 1};
    const double knots[5] = {10, 10, 20, 30, 30};
    const double origin[3] = {100, 0, 0}, extents[2] = {10, 30};
    return add(6,
               create_pcurve(702, 2, 4, points, knots, origin, 0, extents, 0, rational, 0, 0, 0));
  }
  std::vector<kglCurve *> curves;
};

TEST_F(CurveWriterTest, StringsByPointCount) {
  const int line = string({{1, 2, 3, 4, 6, 3}});
  const int single = string({{1, 2, 3}});
  const int poly = string({{0, 0, 0, 1, 0, 0, 1, 1, 0}, {5, 5, 5, 6, 6, 6}});
  const int two_sections = string({{0, 0, 0, 2, 0, 0}, {9, 9, 9, 8, 8, 8, 7, 7, 7}});

  kglCurve *c = write(line);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, KGL_CURVE_LINE);
  EXPECT_DOUBLE_EQ(c->t0, 0.0);
  EXPECT_DOUBLE_EQ(c->t1, 1.0);
  double end[3] = {4, 6, 3};
  point_at(c, 1.0, end);

  EXPECT_EQ(write(single), nullptr);

  c = write(poly);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, KGL_CURVE_POLYLINE);
  EXPECT_EQ(static_cast<kglPointListData *>(c->data)->count, 3); // the first section only

  c = write(two_sections);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, KGL_CURVE_LINE);
}

TEST_F(CurveWriterTest, ArcKeepsItsRangeAndPlacesItsCentre) {
  // The frame turns the conic's x onto y; the centre is the matrix times the vertex.
  const double vertex[3] = {1, 0, 5};
  const double orient[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const int arc = add(2, create_conic(200, vertex, 2.0, 0.0, kPi / 2, orient));
  kglCurve *c = write(arc);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, KGL_CURVE_CIRCLE);
  EXPECT_DOUBLE_EQ(c->t0, 0.0);
  EXPECT_DOUBLE_EQ(c->t1, kPi / 2);
  double start[3] = {0, 3, 5}, quarter[3] = {-2, 1, 5};
  point_at(c, 0.0, start);
  point_at(c, kPi / 2, quarter);
}

// An arc or ellipse closes after one turn: a longer sweep (the file may say
// 1e6 radians) is written as one turn from its start, in its direction, and
// a sweep within the closure tolerance of one turn is kept; angles that are
// not finite give no curve and a write error.
TEST_F(CurveWriterTest, ConicSweepsAreOneTurnAtMostAndFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct sweep_case {
    char kind;
    double start, end;
    bool written;
    double t1; // the range's end when written
  };
  const sweep_case cases[] = {
      {'a', 0.0, 1e6, true, 2 * kPi},
      {'e', 1.0, 1e5, true, 1.0 + 2 * kPi},
      {'a', 3.0, -1e6, true, 3.0 - 2 * kPi},
      {'a', 0.0, 2 * kPi + 5e-6, true, 2 * kPi + 5e-6},
      {'e', 0.5, 1.5, true, 1.5},
      {'a', 0.0, inf, false, 0},
      {'e', nan, 1.0, false, 0},
      {'a', -1e308, 1e308, false, 0}, // the sweep overflows
  };
  const double vertex[3] = {0, 0, 0};
  const double orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const sweep_case &c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " " + std::to_string(c.start) + " " +
                 std::to_string(c.end));
    write_error_state = 0;
    const int id =
        add(2, c.kind == 'a' ? create_conic(200, vertex, 10.0, c.start, c.end, orient)
                             : create_conic(204, vertex, 0.0, 10.0, 5.0, c.start, c.end, orient));
    kglCurve *curve = write(id);
    EXPECT_EQ(curve != nullptr, c.written);
    EXPECT_EQ(write_error_state, c.written ? 0 : 1);
    if (!curve) continue;
    EXPECT_DOUBLE_EQ(curve->t0, c.start);
    EXPECT_DOUBLE_EQ(curve->t1, c.t1);
  }
}

TEST_F(CurveWriterTest, EllipseAxesTurnByItsAngle) {
  const double vertex[3] = {0, 0, 0};
  const double orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int ellipse = add(2, create_conic(204, vertex, kPi / 2, 3.0, 1.0, 0.0, kPi, orient));
  kglCurve *c = write(ellipse);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, KGL_CURVE_ELLIPSE);
  // Turned a quarter: the major axis lies along y.
  double start[3] = {0, 3, 0}, quarter[3] = {-1, 0, 0};
  point_at(c, 0.0, start);
  point_at(c, kPi / 2, quarter);
}

TEST_F(CurveWriterTest, ParabolaBecomesAParameterCurveInPlace) {
  const double vertex[3] = {0, 0, 0};
  const double orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int parabola = add(2, create_conic(208, vertex, 0.0, 1.0, -2.0, 2.0, orient));
  kglCurve *c = write(parabola);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, KGL_CURVE_NURB);
  EXPECT_EQ(block.slots[parabola].header->type, 6);
  // A point is none of these: no curve, and the entity stays as it was.
  const int point = add(1, create_point(100, 1.0, 2.0, 3.0));
  EXPECT_EQ(write(point), nullptr);
  EXPECT_EQ(block.slots[point].header->type, 1);
}

TEST_F(CurveWriterTest, ParameterCurveKnotsAndWeights) {
  for (int rational : {0, 1}) {
    SCOPED_TRACE(rational);
    const int id = nurbs_curve(rational);
    kglCurve *c = write(id);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->type, KGL_CURVE_NURB);
    const knrbCurve *n = static_cast<const knrbCurve *>(c->data);
    ASSERT_EQ(n->knots->count, 4 + 2 + 1); // control points + degree + 1
    EXPECT_EQ(n->knots->order, 3);
    EXPECT_DOUBLE_EQ(n->knots->knots[0], 10);
    EXPECT_DOUBLE_EQ(n->knots->knots[6], 30);
    // The origin is added; a rational curve holds its points times the weight.
    const double *second = n->polygon->points[1];
    EXPECT_DOUBLE_EQ(second[0], rational ? 202.0 : 101.0);
    EXPECT_DOUBLE_EQ(second[1], rational ? 4.0 : 2.0);
    EXPECT_DOUBLE_EQ(second[3], 2.0);
    EXPECT_EQ(n->rational, rational);
  }
}

// A B-spline edge curve used over a small part of its range (the trim flag
// and extents) is written over that part only, not over the whole curve: a
// straight B-spline 200 long of which 0.1 is used.
TEST_F(CurveWriterTest, TrimmedParameterCurvesCoverTheirRangeOnly) {
  const double points[8] = {0, 0, 0, 1, 200, 0, 0, 1};
  const double knots[2] = {0, 200}, origin[3] = {0, 0, 0}, used[2] = {50, 50.1};
  const int nurbs = add(6, create_pcurve(702, 1, 2, points, knots, origin, 1, used, 0, 0, 0, 0, 0));
  // The same as a B-spline of its own knots (0 to 1), trimmed after reading.
  const int bspline =
      add(6, create_pcurve(700, 1, 2, points, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0));
  gco_pcurve *b = static_cast<gco_pcurve *>(block.slots[bspline].body);
  b->trim_flag = 1;
  b->extents[0] = 0.25;
  b->extents[1] = 0.2505;
  for (int id : {nurbs, bspline}) {
    SCOPED_TRACE(id);
    kglCurve *c = write(id);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->type, KGL_CURVE_NURB);
    const knrbCurve *n = static_cast<const knrbCurve *>(c->data);
    double start[3] = {50, 0, 0}, end[3] = {50.1, 0, 0};
    point_at(c, n->knots->knots[0], start);
    point_at(c, n->knots->knots[n->knots->count - 1], end);
  }
  // The face's parameter-space curve of such an edge is cut the same way.
  const double org[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  const int plane = add(22, create_plane(2500, 0, 0, 1, 0, org, u, v));
  kglCurve *ps = keep(WR_Coedge_PSCurve_to_qx(
      block.slots, plane, static_cast<gco_pcurve *>(block.slots[nurbs].body), nullptr));
  ASSERT_NE(ps, nullptr);
  const knrbCurve *n = static_cast<const knrbCurve *>(ps->data);
  double start[3] = {50, 0, 0}, end[3] = {50.1, 0, 0};
  point_at(ps, n->knots->knots[0], start);
  point_at(ps, n->knots->knots[n->knots->count - 1], end);
  // A trim outside the curve is no curve, and says so.
  const double outside[2] = {300, 400};
  const int wrong =
      add(6, create_pcurve(702, 1, 2, points, knots, origin, 1, outside, 0, 0, 0, 0, 0));
  EXPECT_EQ(write(wrong), nullptr);
}

TEST_F(CurveWriterTest, BrokenParameterCurvesGiveNothing) {
  const int id = nurbs_curve(0);
  gco_pcurve *pc = static_cast<gco_pcurve *>(block.slots[id].body);
  free(pc->knots);
  pc->knots = nullptr;
  EXPECT_EQ(write(id), nullptr);
  // Values no curve has: an infinite control point, a NaN knot, a coordinate
  // that the scale of a parameter-space curve takes past the largest double,
  // knots that run backwards, and a rational curve's weight of 0 (a file
  // once held both, and its tessellation ran for minutes).
  for (int spoil = 0; spoil < 5; ++spoil) {
    SCOPED_TRACE(spoil);
    gco_pcurve *good = static_cast<gco_pcurve *>(block.slots[nurbs_curve(spoil == 4)].body);
    ASSERT_NE(keep(writer_nurb_curve(good, false, 1.0, 0.0)), nullptr);
    double scale = 1.0;
    if (spoil == 0) good->points[5] = std::numeric_limits<double>::infinity();
    if (spoil == 1) good->knots[2] = std::numeric_limits<double>::quiet_NaN();
    if (spoil == 2) good->points[4] = 1e300, scale = 1e300;
    if (spoil == 3) good->knots[0] = 25;
    if (spoil == 4) good->points[7] = 0;
    EXPECT_EQ(writer_nurb_curve(good, false, scale, 0.0), nullptr);
  }
  // Ids outside the block name nothing.
  EXPECT_EQ(write(-1), nullptr);
  EXPECT_EQ(write(1 << 20), nullptr);
}

TEST_F(CurveWriterTest, PointsAndDatumLines) {
  const int point = add(1, create_point(100, 1.0, 2.0, 3.0));
  const int axis = string({{1, 1, 1, 1, 1, 4}});
  const int three = string({{0, 0, 0, 1, 0, 0, 1, 1, 0}});
  set_writer_block(&block);
  kglDatumPoint *p = WR_Point_to_qx(block.slots, point, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->point[2], 3.0);
  kglDatumPointDestroy(p);
  EXPECT_EQ(WR_Point_to_qx(block.slots, axis, 1), nullptr);

  kglDatumAxis *a = WR_Datum_Line_to_qx(block.slots, axis, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->axis[2], 3.0); // the vector keeps the segment's length
  EXPECT_TRUE(a->flags & KGL_DATUM_HAS_LENGTH);
  kglDatumAxisDestroy(a);
  EXPECT_EQ(WR_Datum_Line_to_qx(block.slots, three, 1), nullptr);
}

TEST_F(CurveWriterTest, AxisLineMarkIsTheFirstAttributeOfItsKey) {
  const int a = string({{0, 0, 0, 0, 0, 1}}), b = string({{0, 0, 0, 0, 0, 1}});
  text(a, "GSM", "GSMAxisLine", 21114);
  text(b, "GSM", "Other", 21114);
  text(b, "GSM", "GSMAxisLine", 21114);
  set_writer_block(&block);
  EXPECT_EQ(is_datum_axis_line(block.slots, a), 1);
  EXPECT_EQ(is_datum_axis_line(block.slots, b), 0);
  EXPECT_EQ(is_datum_axis_line(block.slots, 1 << 20), 0);
}

TEST_F(CurveWriterTest, AxisLinesBecomeDatumAxesUnlessTurnedOff) {
  for (int no_datum_lines : {0, 1}) {
    SCOPED_TRACE(no_datum_lines);
    if (file) kvfFileFree(file);
    ASSERT_NE(make("part.CATPart"), nullptr);
    const int line = string({{0, 0, 0, 0, 0, 7}});
    text(line, "GSM", "GSMAxisLine", 21114);
    writer_options.no_datum_lines = no_datum_lines;
    set_writer_block(&block);
    kvfAssembly *node = root();
    write_entity_qx(file, node, &block, line, 1, -1, 0);
    kglShell *shell = kvfAssemblyGetShell(file, node);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->datumAxes != nullptr, no_datum_lines == 0);
    EXPECT_EQ(shell->edgeLists != nullptr, no_datum_lines == 1);
  }
}

} // namespace
