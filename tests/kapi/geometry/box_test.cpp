// Bounding boxes: the empty-box constants, the sample counts of curves by
// option, exact boxes by type, and the loop, face and shell rules with their
// once-only option changes.
#include <cmath>
#include <memory>

#include "kgl_test_util.h"
#include "knrb.h"
#include "kpg_mem.h"

namespace {

using namespace kgltest;

struct Box {
  double b[6];
  Box() {
    for (int c = 0; c < 3; c++) b[c] = KGL_NOT_SET, b[c + 3] = -KGL_NOT_SET;
  }
  bool empty() const { return b[0] > b[3]; }
  bool contains(const std::array<double, 3> &p, double slack = 1e-12) const {
    for (int c = 0; c < 3; c++)
      if (p[c] < b[c] - slack || p[c] > b[c + 3] + slack) return false;
    return true;
  }
};

void expectBox(const Box &box, std::array<double, 6> want) {
  for (int i = 0; i < 6; i++) EXPECT_NEAR(box.b[i], want[i], 1e-12) << "component " << i;
}

kglCurve *circleAt(double x, double y, double r) {
  double c[3] = {x, y, 0}, ax[3] = {1, 0, 0}, n[3] = {0, 0, 1};
  return kglCurveCreateCircle(c, ax, nullptr, n, r);
}

kglEdge *edge(kglCurve *curve) { return kglEdgeCreate(curve); }

// A loop of line edges through the points, closed.
kglLoop *lineLoop(const std::vector<std::array<double, 3>> &points, uint8_t type) {
  kglLoop *loop = kglLoopAlloc();
  loop->type = type;
  for (size_t i = 0; i < points.size(); i++) {
    const auto &a = points[i], &b = points[(i + 1) % points.size()];
    kglCurve *c = line(a[0], a[1], a[2], b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    kglLoopAddCoedge(loop, kglCoedgeCreate(edge(c), 1, nullptr));
  }
  return loop;
}

// A surface record that no evaluation can serve (no type data).
kglSurface *bareSurface() {
  auto *s = static_cast<kglSurface *>(kpgPoolAlloc((sizeof(kglSurface) + 7) / 8, 1));
  return s;
}

class BoxTest : public KglTest {};

TEST_F(BoxTest, ShapeWithoutBodiesLeavesTheBoxEmpty) {
  kglBody *bodies = nullptr;
  Box box;
  box.b[0] = 5;
  EXPECT_EQ(kglShapeGetBox(&bodies, 0x402, box.b), -1);
  box.b[0] = 5;
  EXPECT_EQ(kglShapeGetBox(nullptr, 0x402, box.b), -1);
  expectBox(box, {3.4028234663852886e38, 3.4028234663852886e38, 3.4028234663852886e38,
                  -3.4028234663852886e38, -3.4028234663852886e38, -3.4028234663852886e38});
}

TEST_F(BoxTest, LineSamplesByOption) {
  std::unique_ptr<kglCurve, void (*)(kglCurve *)> c(line(0, 0, 0, 4, 2, 0), kglCurveRelease);
  const struct {
    int options;
    std::array<double, 6> want;
  } cases[] = {
      {0, {2, 1, 0, 2, 1, 0}},    // the middle only
      {0x01, {0, 0, 0, 4, 2, 0}}, // middle and ends
      {0x10, {0, 0, 0, 4, 2, 0}}, // both ends, exactly
  };
  for (const auto &k : cases) {
    Box box;
    EXPECT_EQ(kglCurveGetBox(c.get(), k.options, box.b), 0);
    expectBox(box, k.want);
  }
}

TEST_F(BoxTest, SevenSamplesUseTheLiteralFractions) {
  // A circle over a quarter turn: samples at 0.3333 and 0.6667 of the range.
  kglCurve *c = circleAt(0, 0, 1);
  double range[2] = {0, M_PI / 2};
  kglCurveSetRange(c, range);
  Box three, seven;
  kglCurveAddBox(c, 0x01, three.b);
  kglCurveAddBox(c, 0x08, seven.b);
  EXPECT_NEAR(three.b[0], 0, 1e-12);
  EXPECT_NEAR(three.b[4], 1, 1e-12);
  EXPECT_NEAR(seven.b[3], 1, 1e-12);
  // The largest y below the top comes from the 0.75 sample; the x of the
  // 0.6667 sample is cos(0.6667 * pi / 2).
  Box single;
  kglCurveAddBox(c, 0, single.b);
  expectBox(single,
            {std::cos(M_PI / 4), std::sin(M_PI / 4), 0, std::cos(M_PI / 4), std::sin(M_PI / 4), 0});
  kglCurveRelease(c);
}

TEST_F(BoxTest, ExactBoxesByType) {
  double p[4][3] = {{0, 0, 0}, {1, 5, 0}, {2, -1, 3}, {9, 9, 9}};
  kglCurve *poly = kglCurveCreatePolyline(4, p);
  Box all;
  kglCurveAddBox(poly, 0x10, all.b);
  expectBox(all, {0, -1, 0, 9, 9, 9});
  double range[2] = {0.5, 1.5}; // points 0 to 2
  kglCurveSetRange(poly, range);
  Box part;
  kglCurveAddBox(poly, 0x10, part.b);
  expectBox(part, {0, -1, 0, 2, 5, 3});

  kglCurve *round = circleAt(0, 0, 1);
  Box exact, polygon, sampled;
  kglCurveAddBox(round, 0x10, exact.b);
  kglCurveAddBox(round, 0x02, polygon.b);
  kglCurveAddBox(round, 0, sampled.b);
  for (int i = 0; i < 64; i++) {
    std::array<double, 3> q = pointAt(round, 2 * M_PI * i / 64);
    EXPECT_TRUE(exact.contains(q));
    EXPECT_TRUE(polygon.contains(q));
  }
  EXPECT_LE(exact.b[0], -1);
  EXPECT_GE(exact.b[3], 1);
  expectBox(sampled, {-1, 0, 0, -1, 0, 0});

  kglCurve *nurb = kglCurveToNurb(round, nullptr);
  Box control;
  kglCurveAddBox(nurb, 0x10, control.b);
  EXPECT_LE(control.b[1], -1);
  EXPECT_GE(control.b[4], 1);

  // A composite is exact only while every member is.
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 0, 3, 0)};
  kglCurve *comp = kglCurveCreateComposite(2, members);
  Box compBox;
  kglCurveAddBox(comp, 0x10, compBox.b);
  expectBox(compBox, {0, 0, 0, 1, 3, 0});
  members[1]->type = 42; // no exact box: the composite is sampled instead
  Box sampledComp;
  kglCurveAddBox(comp, 0x10, sampledComp.b);
  members[1]->type = KGL_CURVE_LINE;
  EXPECT_FALSE(sampledComp.contains({1, 3, 0}));
  for (kglCurve *c : {poly, round, nurb, comp}) kglCurveRelease(c);
}

TEST_F(BoxTest, ControlPolygonDividesByTheWeight) {
  double h[2][4] = {{2, 4, 6, 2}, {0, 0, 0, 0.5}};
  knrbControlPolygon polygon{2, h};
  Box box;
  EXPECT_EQ(kglControlPolygonAddBox(&polygon, box.b), 0);
  expectBox(box, {0, 0, 0, 1, 2, 3});
  knrbControlPolygon none{0, nullptr};
  EXPECT_EQ(kglControlPolygonAddBox(&none, box.b), -1);
}

TEST_F(BoxTest, FacesUseTheirOuterLoopsAndInnerOnlyWhenExact) {
  PoolWatch watch;
  {
    kglFace *face = kglFaceAlloc();
    kglFaceSetSurface(face, bareSurface());
    kglFaceAddLoop(face, lineLoop({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, KGL_LOOP_OUTER));
    kglFaceAddLoop(face, lineLoop({{10, 10, 10}, {11, 10, 10}, {11, 11, 10}}, KGL_LOOP_INNER));
    Box loops, first, exact, none;
    EXPECT_EQ(kglFaceAddBox(face, 0x04, loops.b), 0);
    expectBox(loops, {0, 0, 0, 4, 4, 0});
    // 0x01 gives the first coedge its ends; the others their middles only.
    EXPECT_EQ(kglFaceAddBox(face, 0x01, first.b), 0);
    expectBox(first, {0, 0, 0, 4, 2, 0});
    EXPECT_EQ(kglFaceAddBox(face, 0x10, exact.b), 0);
    expectBox(exact, {0, 0, 0, 11, 11, 10});
    // Low byte zero: the surface box alone, which this surface cannot give.
    EXPECT_EQ(kglFaceAddBox(face, 0, none.b), -1);
    EXPECT_TRUE(none.empty());
    Box loop;
    EXPECT_EQ(kglLoopGetBox(face->loops->next, 0x10, loop.b), 0);
    expectBox(loop, {10, 10, 10, 11, 11, 10});
    kglFaceDestroy(face);
  }
  EXPECT_EQ(watch.outstanding(), 0);
}

TEST_F(BoxTest, PendingPlaneGivesNothing) {
  kglSurface *plane = bareSurface();
  plane->type = KGL_SURFACE_PLANE;
  plane->flags = KGL_SURFACE_PLANE_PENDING;
  Box box;
  EXPECT_EQ(kglSurfaceAddBox(plane, 0xff, box.b), -1);
  EXPECT_TRUE(box.empty());
  plane->refCount = 1;
  kglSurfaceRelease(plane);
}

class ShellBox : public BoxTest {
 protected:
  kglShell *shell = nullptr;
  void SetUp() override {
    BoxTest::SetUp();
    shell = kglShellAlloc();
  }
  void TearDown() override { kglShellDestroy(shell); }
};

TEST_F(ShellBox, WireframesCountOnlyWithoutFaces) {
  kglWireframe *w = kglWireframeAlloc();
  kglWireframeAddEdge(w, edge(line(50, 50, 50, 1, 0, 0)));
  kglShellAddWireframe(shell, w);
  Box wires;
  EXPECT_EQ(kglShellAddBox(shell, 0x01, wires.b), 0);
  expectBox(wires, {50, 50, 50, 51, 50, 50});
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, bareSurface());
  kglFaceAddLoop(face, lineLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, KGL_LOOP_OUTER));
  kglShellAddFace(shell, face);
  Box faces;
  EXPECT_EQ(kglShellAddBox(shell, 0x04, faces.b), 0);
  expectBox(faces, {0, 0, 0, 1, 1, 0});
}

TEST_F(ShellBox, FirstContributingEdgeTakesTheDearTreatment) {
  // Edge lists are walked from the last edge: the far circle comes first and
  // is boxed by its control polygon (0x02); the option word then becomes
  // 0x01, so the near circle gives its middle and ends only.
  kglEdgeList *list = kglEdgeListAlloc();
  kglEdgeListAddEdge(list, edge(circleAt(0, 0, 1)));
  kglEdgeListAddEdge(list, edge(circleAt(10, 0, 1)));
  kglShellAddEdgeList(shell, list);
  Box box;
  EXPECT_EQ(kglShellAddBox(shell, 0x02, box.b), 0);
  EXPECT_LE(box.b[4], 1 + 1e-12);
  EXPECT_GE(box.b[4], 1);           // the far circle's polygon reaches y = 1 or beyond
  EXPECT_NEAR(box.b[0], -1, 1e-12); // the near circle's middle point (-1, 0)
  EXPECT_NEAR(box.b[1], -1, 1e-12); // only the far circle reaches y = -1
  Box without;
  EXPECT_EQ(kglShellAddBox(shell, 0x102, without.b), -1);
  EXPECT_TRUE(without.empty());
}

TEST_F(ShellBox, DatumsCountAndMarkupsNever) {
  double p[3] = {1, 2, 3}, axis[3] = {100, 0, 0};
  kglShellAddDatumAxis(shell, kglDatumAxisCreate(p, axis, 1));
  Box datum;
  EXPECT_EQ(kglShellAddBox(shell, 0, datum.b), 0);
  expectBox(datum, {1, 2, 3, 1, 2, 3}); // the tip of the axis is not boxed
  Box skipped;
  EXPECT_EQ(kglShellAddBox(shell, 0x200, skipped.b), -1);

  kglShell *marks = kglShellAlloc();
  kglMarkup *markup = kglMarkupCreate();
  markup->point[0] = 7;
  double leader[2][3] = {{-1, -1, -1}, {0, 0, 0}};
  kglMarkupAddPointLeader(markup, 0, 0, nullptr, 2, leader);
  kglShellAddMarkup(marks, markup);
  Box box;
  EXPECT_EQ(kglShellAddBox(marks, 0x400, box.b), -1); // grown, yet not contributing
  expectBox(box, {-1, -1, -1, 7, 0, 0});
  Box ignored;
  EXPECT_EQ(kglShellAddBox(marks, 0, ignored.b), -1);
  EXPECT_TRUE(ignored.empty());
  EXPECT_EQ(kglMarkupAddBox(markup, ignored.b), 1);
  kglShellDestroy(marks);
}

TEST_F(BoxTest, BodiesRegionsAndShapes) {
  kglBody *bodies = nullptr;
  kglBody *body = kglBodyAlloc();
  double p[3] = {4, 5, 6};
  kglShellAddDatumPoint(kglRegionGetShell(kglBodyGetRegion(body, 0), 0), kglDatumPointCreate(p));
  bodies = body;
  Box box;
  EXPECT_EQ(kglShapeGetBox(&bodies, 0x402, box.b), 0);
  expectBox(box, {4, 5, 6, 4, 5, 6});
  Box list;
  EXPECT_EQ(kglBodyListGetBox(&bodies, 0, list.b), 0);
  EXPECT_EQ(kglRegionAddBox(body->regions, 0, list.b), 0);
  EXPECT_EQ(kglBodyGetBox(body, 0x200, list.b), -1);
  kglBodyDestroy(body);
}

} // namespace

namespace {

TEST_F(BoxTest, SurfacesGiveTheirMiddleAndCorners) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  kglSurface *plane = kglSurfaceCreatePlane(o, x, y, z);
  double u[2] = {0, 4}, v[2] = {0, 2};
  kglSurfaceSetRange(plane, u, v);
  Box middle, corners;
  EXPECT_EQ(kglSurfaceAddBox(plane, 0, middle.b), 0);
  expectBox(middle, {2, 1, 0, 2, 1, 0});
  EXPECT_EQ(kglSurfaceAddBox(plane, 0x01, corners.b), 0);
  expectBox(corners, {0, 0, 0, 4, 2, 0});
  // A face without loops is its surface's box.
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, plane);
  Box faceBox;
  EXPECT_EQ(kglFaceAddBox(face, 0x01, faceBox.b), 0);
  expectBox(faceBox, {0, 0, 0, 4, 2, 0});
  kglFaceDestroy(face);
}

} // namespace
