// Control polygon and net transforms between frames.
#include <cstring>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

// Moves control polygons, control nets and a line between coordinate frames and compares the
// results with untouched copies or hand-worked numbers. A frame is an origin and three axis
// vectors, and the two-frame transforms take the target frame first and the source frame second.
// polygon() and net() build the same data on every call, so a test can change one object and keep
// another as its reference. The tests free what these two return.
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
// A rotated, scaled and moved frame.
const double FO[3] = {3, -1, 2}, FX[3] = {0, 2, 0}, FY[3] = {-2, 0, 0}, FZ[3] = {0, 0, 0.5};

knrbControlPolygon *polygon() {
  // Each row holds x, y and z already multiplied by the weight, then the weight itself: (-4, 6,
  // 1.5, 1.5) is the Cartesian point (-8/3, 4, 1).
  const double pts[3][4] = {{1, 2, 3, 1}, {2, 0, 0, 0.5}, {-4, 6, 1.5, 1.5}};
  knrbControlPolygon *p = knrbControlPolygonNew(3);
  std::memcpy(p->points, pts, sizeof pts);
  return p;
}

knrbControlNet *net() {
  knrbControlNet *n = knrbControlNetNew(2, 3);
  for (int u = 0; u < 2; u++)
    for (int v = 0; v < 3; v++) {
      // The weight varies along v only: 1, 1.5, 2. For u = 1, v = 2 the stored point is (4, 2, 4,
      // 2), Cartesian (2, 1, 2).
      double w = 1.0 + 0.5 * v;
      double *q = n->rows[u][v];
      q[0] = (u + 1) * w, q[1] = (v - 1) * w, q[2] = u * v * w, q[3] = w;
    }
  return n;
}

// Reads count doubles in a row from each pointer, so callers rely on the points lying in one
// block: 3 points of 4 doubles make 12, a 2 by 3 net makes 24.
double maxDifference(const double *a, const double *b, int count) {
  double worst = 0;
  for (int i = 0; i < count; i++) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

} // namespace

TEST(KnrbTransform, IdentityFramesChangeNothing) {
  knrbControlPolygon *p = polygon(), *ref = polygon();
  knrbControlPolygonMap(p, O, X, Y, Z);
  EXPECT_EQ(maxDifference(&p->points[0][0], &ref->points[0][0], 12), 0.0);
  EXPECT_EQ(knrbControlPolygonTransform(p, O, X, Y, Z, O, X, Y, Z), 0);
  EXPECT_EQ(maxDifference(&p->points[0][0], &ref->points[0][0], 12), 0.0);
  knrbControlNet *n = net(), *nref = net();
  EXPECT_EQ(knrbControlNetTransformLocal(n, O, X, Y, Z), 0);
  EXPECT_EQ(knrbControlNetTransform(n, O, X, Y, Z, O, X, Y, Z), 0);
  knrbControlNetMap(n, O, X, Y, Z);
  EXPECT_EQ(maxDifference(&n->rows[0][0][0], &nref->rows[0][0][0], 24), 0.0);
  knrbControlPolygonFree(p), knrbControlPolygonFree(ref);
  knrbControlNetFree(n), knrbControlNetFree(nref);
}

TEST(KnrbTransform, EqualFramesChangeNothing) {
  knrbControlPolygon *p = polygon(), *ref = polygon();
  EXPECT_EQ(knrbControlPolygonTransform(p, FO, FX, FY, FZ, FO, FX, FY, FZ), 0);
  // Going into the frame and out again may round, hence a small tolerance where the identity
  // frames are held to exact equality.
  EXPECT_LT(maxDifference(&p->points[0][0], &ref->points[0][0], 12), 1e-14);
  knrbControlPolygonFree(p), knrbControlPolygonFree(ref);
}

TEST(KnrbTransform, LocalThenBackRestores) {
  knrbControlNet *n = net(), *ref = net();
  ASSERT_EQ(knrbControlNetTransformLocal(n, FO, FX, FY, FZ), 0);
  // Two calls that both did nothing would pass the restore check below. Here the first point (1,
  // -1, 0) becomes (0, 1, -4) in the frame.
  EXPECT_GT(maxDifference(&n->rows[0][0][0], &ref->rows[0][0][0], 24), 0.1);
  ASSERT_EQ(knrbControlNetTransform(n, FO, FX, FY, FZ, O, X, Y, Z), 0);
  EXPECT_LT(maxDifference(&n->rows[0][0][0], &ref->rows[0][0][0], 24), 1e-14);
  for (int u = 0; u < 2; u++)
    for (int v = 0; v < 3; v++) EXPECT_EQ(n->rows[u][v][3], ref->rows[u][v][3]);
  knrbControlNetFree(n), knrbControlNetFree(ref);
}

TEST(KnrbTransform, RationalPointMovesAndKeepsItsWeight) {
  knrbControlPolygon *p = knrbControlPolygonNew(1);
  const double start[4] = {2, 0, 0, 0.5}; // Cartesian (4, 0, 0)
  std::memcpy(p->points[0], start, sizeof start);
  const double moved[3] = {1, 0, 0};
  ASSERT_EQ(knrbControlPolygonTransform(p, moved, X, Y, Z, O, X, Y, Z), 0);
  // The Cartesian point goes from (4, 0, 0) to (5, 0, 0), and 5 * 0.5 is 2.5: the origin's shift
  // is scaled by the weight.
  EXPECT_DOUBLE_EQ(p->points[0][0], 2.5);
  EXPECT_EQ(p->points[0][1], 0.0);
  EXPECT_EQ(p->points[0][3], 0.5);
  knrbControlPolygonFree(p);
}

TEST(KnrbTransform, MapPlacesLocalPoints) {
  double a[3] = {0, 0, 0}, b[3] = {1, 1, 2};
  CurvePtr line(knrbCurveCreateLine(a, b));
  knrbCurveTransform(line.get(), FO, FX, FY, FZ);
  // (1, 1, 2) -> FO + 1 FX + 1 FY + 2 FZ = (1, 1, 3)
  double end[3];
  knrbCurveGetPoint(line.get(), 1.0, end);
  EXPECT_DOUBLE_EQ(end[0], 1.0);
  EXPECT_DOUBLE_EQ(end[1], 1.0);
  EXPECT_DOUBLE_EQ(end[2], 3.0);
}

TEST(KnrbTransform, SingularSourceFramesAreErrors) {
  // Twice X, so the source axes span only a plane and the frame cannot be inverted.
  const double parallel[3] = {2, 0, 0};
  knrbControlPolygon *p = polygon(), *ref = polygon();
  clearError();
  EXPECT_EQ(knrbControlPolygonTransform(p, FO, FX, FY, FZ, O, X, parallel, Z), -1);
  EXPECT_EQ(lastError(), 8010);
  EXPECT_EQ(maxDifference(&p->points[0][0], &ref->points[0][0], 12), 0.0);
  knrbControlNet *n = net(), *nref = net();
  EXPECT_EQ(knrbControlNetTransform(n, FO, FX, FY, FZ, O, X, parallel, Z), -1);
  EXPECT_EQ(lastError(), 8025);
  EXPECT_EQ(knrbControlNetTransformLocal(n, O, X, parallel, Z), -1);
  EXPECT_EQ(lastError(), 8024);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Invalid input to knrbControlNetTransformLocal\n");
  EXPECT_EQ(maxDifference(&n->rows[0][0][0], &nref->rows[0][0][0], 24), 0.0);
  knrbControlPolygonFree(p), knrbControlPolygonFree(ref);
  knrbControlNetFree(n), knrbControlNetFree(nref);
}
