// Registration, records, knot checks, closure bytes and bits, text dumps.
#include <cstring>
#include <functional>
#include <string>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

// Exercises module registration first, then the knot, curve, surface and control net records, on
// inputs small enough to work out by hand. The tests read the struct fields directly, so they pin
// the storage layout as well as the function results. The shape builders compute closure after
// copying in the points, which lets the closure tests read the stored byte or bits at once. Curves
// and surfaces are held by CurvePtr and SurfacePtr, while knot vectors, nets and extracted
// polygons are freed by explicit calls.
TEST(KnrbRegistration, RegistersOnceWithMathsFirst) {
  knrbInit();
  knrbInit();
  int maths = kpgModuleRegister("kmd");
  int index = kpgModuleRegister("knrb");
  ASSERT_GT(maths, 1);
  // Fatal on failure, because index is a subscript into kpgModuleTable right below.
  ASSERT_GT(index, maths); // the maths library was entered before
  EXPECT_STREQ(kpgModuleTable[index].description, "NURB Geometry Library");
  EXPECT_STREQ(kpgModuleTable[index].version, "20.0.0.0-P5KNN2");
  // Read after the two lookups by name, so the comparison covers just what one more knrbInit might
  // add.
  int count = kpgModuleCount;
  knrbInit();
  EXPECT_EQ(kpgModuleCount, count);
}

namespace {

struct KnotCase {
  int order;
  std::vector<double> knots;
  int expected;
};

} // namespace

TEST(KnrbKnotsCheck, Table) {
  // Expected is 0 for an accepted vector and -1 for a refused one. Order 3 needs three equal
  // values at each end, so {0, 0, 1, 2, 2} fails there yet passes for order 1. The vector for
  // KNRB_MAX_ORDER + 1 holds twice its order in values, so it is not refused for being short.
  const KnotCase cases[] = {
      {1, {0, 0, 1, 2, 2}, 0},  // order 1: only the order of values matters
      {3, {0, 0, 1, 2, 2}, -1}, // ends not clamped for order 3
      {3, {0, 0, 0, 1, 2, 2, 2}, 0},
      {3, {0, 0, 0, 2, 1, 2, 2, 2}, -1}, // decreasing
      {2, {0, 0, 1, 1}, 0},
      {KNRB_MAX_ORDER + 1, std::vector<double>(2 * KNRB_MAX_ORDER + 2, 0.0), -1},
      {4, {0, 0, 0}, -1}, // fewer knots than the order
  };
  for (const KnotCase &c : cases) {
    // The record is made from order and length alone and filled afterwards, so a bad vector
    // reaches the check itself.
    knrbKnots *k = knrbKnotsNew(c.order, (int)c.knots.size());
    std::copy(c.knots.begin(), c.knots.end(), k->knots);
    EXPECT_EQ(knrbKnotsCheck(k), c.expected) << "order " << c.order;
    knrbKnotsFree(k);
  }
  EXPECT_EQ(knrbKnotsCheck(nullptr), -1);
}

TEST(KnrbRecords, CopiesShareNothingAndStartWithoutCache) {
  CurvePtr c(sampleRationalCubic());
  double t;
  double target[3] = {3, 1, 0};
  // The search fills the curve's cache as a side effect. Without a cache here, the null cache of
  // the copy below would prove nothing.
  knrbCurveFindNearestSample(c.get(), target, &t);
  ASSERT_NE(c->cache, nullptr);
  CurvePtr copy(knrbCurveCopy(c.get()));
  EXPECT_EQ(copy->cache, nullptr);
  EXPECT_NE(copy->knots->knots, c->knots->knots);
  EXPECT_NE(copy->polygon->points, c->polygon->points);
  EXPECT_EQ(copy->rational, c->rational);
  EXPECT_EQ(knotsOf(copy.get()), knotsOf(c.get()));
  // The copy goes first: had the two shared any array, the check of the original would now read
  // freed memory.
  copy.reset();
  EXPECT_EQ(knrbCurveCheck(c.get()), 0);
  EXPECT_EQ(knrbCurveCheck(nullptr), -1);
  // Each free function has to accept null, so callers can release a refused result without testing
  // it.
  knrbCurveFree(nullptr);
  knrbKnotsFree(nullptr);
  knrbControlPolygonFree(nullptr);
  knrbControlNetFree(nullptr);
  knrbSurfaceFree(nullptr);
}

TEST(KnrbCurveClosure, Table) {
  double p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
  CurvePtr same(knrbCurveCreateLine(p, p));
  EXPECT_EQ(same->closure, KNRB_DEGENERATE);
  CurvePtr line(knrbCurveCreateLine(p, q));
  EXPECT_EQ(line->closure, KNRB_OPEN);
  double centre[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  // A full turn. Nine points fit four quadratic arcs that share their end points: 4 * 2 + 1.
  CurvePtr circle(knrbCurveCreateCircularArc(centre, x, y, 2.0, 0.0, 6.283185307179586));
  EXPECT_EQ(circle->polygon->count, 9);
  EXPECT_EQ(circle->closure, KNRB_CLOSED);
  // All points coincide: the reference length is 0 and the strict test fails.
  CurvePtr dot(makeCurve(3, {0, 0, 0, 1, 1, 1}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));
  // Unlike the zero-length line above, coincident points measured by knrbCurveSetClosure count as
  // open, not degenerate.
  EXPECT_EQ(dot->closure, KNRB_OPEN);
}

TEST(KnrbSurfaceClosure, BilinearAndTriangle) {
  SurfacePtr quad(makeSurface(2, 2, 2, 2, [](int u, int v) {
    return Cart{(double)u, (double)v, 0};
  }));
  EXPECT_EQ(quad->flags, 0);
  // U index 0, V indexes 0 and 1 coincide: the row at U start is a pole.
  SurfacePtr tri(makeSurface(2, 2, 2, 2, [](int u, int v) {
    return u == 0 ? Cart{0, 0, 0} : Cart{1, (double)v, 0};
  }));
  EXPECT_EQ(tri->flags, KNRB_SURFACE_POLE_U_START);
}

TEST(KnrbSurfaceClosure, SphereLikeAndTorusLikeNets) {
  const double pi = 3.141592653589793;
  // Rows at constant U run around a parallel; U from south to north pole.
  auto sphere = [&](int u, int v) {
    // Latitude runs from -90 to 90 degrees in steps of 45 and longitude from 0 to 360 in steps of
    // 45, so v = 8 repeats v = 0. The sines and cosines make these points meet only up to
    // rounding, hence the closure tolerance.
    double lat = -pi / 2 + pi * u / 4, lon = 2 * pi * v / 8;
    return Cart{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  };
  // Here V runs around the parallels (closed in V), the poles at both U ends.
  SurfacePtr s(makeSurface(3, 3, 5, 9, sphere));
  EXPECT_EQ(s->flags, KNRB_SURFACE_CLOSED_V | KNRB_SURFACE_POLE_U_START | KNRB_SURFACE_POLE_U_END);
  auto torus = [&](int u, int v) {
    double a = 2 * pi * u / 8, b = 2 * pi * v / 8;
    // The radius stays between 2 and 4, so no row or column shrinks to a pole, while index 8
    // repeats index 0 in both directions.
    double r = 3 + std::cos(b);
    return Cart{r * std::cos(a), r * std::sin(a), std::sin(b)};
  };
  SurfacePtr t(makeSurface(3, 3, 9, 9, torus));
  EXPECT_EQ(t->flags, KNRB_SURFACE_CLOSED_U | KNRB_SURFACE_CLOSED_V);
  // A cylinder of two points per row cannot be tested for V closure.
  auto cylinder = [&](int u, int v) {
    double a = 2 * pi * u / 8;
    return Cart{std::cos(a), std::sin(a), (double)v};
  };
  SurfacePtr c(makeSurface(3, 2, 9, 2, cylinder));
  EXPECT_EQ(c->flags, KNRB_SURFACE_CLOSED_U);
}

TEST(KnrbSurface, RangeCopyCheckAndTransform) {
  SurfacePtr s(makeSurface(3, 2, 4, 3, [](int u, int v) {
    return Cart{(double)u, (double)v, 1, 2};
  }));
  // Either output of the range call may be null. The -1 values would show a V range that was not
  // written.
  double v[2] = {-1, -1};
  knrbSurfaceGetRange(s.get(), nullptr, v);
  EXPECT_EQ(v[0], 0.0);
  // clampedKnots ends at count - order + 1, which is 3 - 2 + 1 = 2 in V and 4 - 3 + 1 = 2 in U.
  EXPECT_EQ(v[1], 2.0);
  double u[2];
  knrbSurfaceGetRange(s.get(), u, nullptr);
  EXPECT_EQ(u[1], 2.0);
  EXPECT_EQ(knrbSurfaceCheck(s.get()), 0);
  SurfacePtr copy(knrbSurfaceCopy(s.get()));
  EXPECT_NE(copy->net->rows[0], s->net->rows[0]);
  // Compares all 4 * 3 points through rows[0], which relies on the rows lying back to back in one
  // block.
  EXPECT_EQ(std::memcmp(copy->net->rows[0], s->net->rows[0], sizeof(double[4]) * 12), 0);
  double o[3] = {10, 0, 0}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  knrbSurfaceTransform(copy.get(), o, x, y, z);
  // Cartesian (u, v, 1) -> (10 - v, u, 1); weight 2 kept.
  const double *q = copy->net->rows[3][2];
  // Index [3][2] is Cartesian (3, 2, 1), and o + 3x + 2y + 1z gives (10 - 2, 3, 1).
  EXPECT_DOUBLE_EQ(q[0] / q[3], 8.0);
  EXPECT_DOUBLE_EQ(q[1] / q[3], 3.0);
  EXPECT_DOUBLE_EQ(q[2] / q[3], 1.0);
  EXPECT_EQ(q[3], 2.0);
  // A row fixes U and has one point per V index; a column fixes V. Both are new polygons the
  // caller must free.
  knrbControlPolygon *row = knrbControlNetGetRow(s->net, 1);
  knrbControlPolygon *column = knrbControlNetGetColumn(s->net, 2);
  EXPECT_EQ(row->count, 3);
  EXPECT_EQ(column->count, 4);
  // Extracted points stay homogeneous: y = 2 at v = 2 is stored as 4 under weight 2.
  EXPECT_EQ(row->points[2][1], 2.0 * 2);
  EXPECT_EQ(column->points[3][0], 3.0 * 2);
  knrbControlPolygonFree(row);
  knrbControlPolygonFree(column);
}

TEST(KnrbControlNet, FromWeightedIsVMajor) {
  // The list runs through U first, so point (u, v) sits at v * 2 + u: points[2] is (0, 1) and
  // points[5] is (1, 2).
  const double points[6][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 0.5},
                               {1, 1, 0, 1}, {0, 2, 0, 1}, {1, 2, 0, 1}};
  int counts[2] = {2, 3};
  knrbControlNet *net = knrbControlNetFromWeighted(counts, points);
  EXPECT_EQ(net->rows[0][1][1], 0.5); // u 0, v 1: (0, 1, 0) weighted by 0.5
  EXPECT_EQ(net->rows[1][2][0], 1.0);
  EXPECT_EQ(knrbControlNetIsRational(counts, points), 1);
  const double plain[1][4] = {{1, 2, 3, 1}};
  int one[2] = {1, 1};
  EXPECT_EQ(knrbControlNetIsRational(one, plain), 0);
  const double nan[1][4] = {{1, 2, 3, std::nan("")}};
  // NaN is not equal to 1, so it counts as a real weight; a greater-than test on the difference
  // would miss it.
  EXPECT_EQ(knrbControlNetIsRational(one, nan), 1);
  knrbControlNetFree(net);
}

namespace {

// What a dump printed on the console channel (standard error).
std::string printed(const std::function<void()> &dump) {
  testing::internal::CaptureStderr();
  dump();
  return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(KnrbDump, CurveTextExactly) {
  // The second point has weight 2, so the dump shows its stored form 9, 10, 12, 2 and not 4.5, 5,
  // 6.
  CurvePtr c(makeCurve(2, {0, 0, 1, 1}, {{1, 2, 3}, {4.5, 5, 6, 2}}));
  std::string text = printed([&] { knrbCurveDump(c.get(), 2); });
  EXPECT_EQ(text,
            "  degree     : 1\n"
            "  controlPointCount : 2\n"
            "    [0] { 1, 2, 3, 1 }\n"
            "    [1] { 9, 10, 12, 2 }\n"
            "  knotCount  : 4\n"
            "    0 0 1 1\n");
  // Indent 0 still prints one blank; numbers keep 16 significant digits.
  CurvePtr third(makeCurve(2, {0, 0, 1.0 / 3.0, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  text = printed([&] { knrbCurveDump(third.get(), 0); });
  EXPECT_NE(text.find(" degree     : 1\n"), std::string::npos);
  // Indent 0 is laid out like indent 1 in the surface dump below: one blank before labels, three
  // before knots.
  EXPECT_NE(text.find("\n   0 0 0.3333333333333333 1 1\n"), std::string::npos) << text;
}

TEST(KnrbDump, SurfaceListsUFastest) {
  // The dump varies U fastest although rows[u][v] keeps V neighbours adjacent, so its order is not
  // the memory order.
  SurfacePtr s(makeSurface(2, 2, 2, 2, [](int u, int v) { return Cart{(double)u, (double)v, 0}; }));
  std::string text = printed([&] { knrbSurfaceDump(s.get(), 1); });
  EXPECT_EQ(text,
            " degreeU    : 1\n"
            " degreeV    : 1\n"
            " controlPointCountU : 2\n"
            " controlPointCountV : 2\n"
            "   [0, 0] { 0, 0, 0, 1 }\n"
            "   [1, 0] { 1, 0, 0, 1 }\n"
            "   [0, 1] { 0, 1, 0, 1 }\n"
            "   [1, 1] { 1, 1, 0, 1 }\n"
            " knotCountU : 4\n"
            "   0 0 1 1\n"
            " knotCountV : 4\n"
            "   0 0 1 1\n");
}
