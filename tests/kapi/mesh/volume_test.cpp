// Point-set statistics and bounding volumes: visits, boxes, principal axes,
// the Jacobi eigenvectors, the matrix operations, and hulls through qhull.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "ikot.h"
#include "kapi/mesh/kot_fixture.h"
#include "kmd.h"

namespace {

class Volume : public KotTest {
 protected:
  // Signed volume by the divergence theorem: positive for an outward mesh.
  static double volume(kotObject *o) {
    double v = 0;
    for (kotTriangle *t = o->triangles; t; t = t->next) {
      const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                  *c = t->vertices[2]->coord->position;
      v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
            a[2] * (b[0] * c[1] - b[1] * c[0])) /
           6.0;
    }
    return v;
  }

  // Every edge is used once each way.
  static bool watertight(kotObject *o) {
    std::map<std::pair<kotCoord *, kotCoord *>, int> edges;
    for (kotTriangle *t = o->triangles; t; t = t->next)
      for (int i = 0; i < 3; i++) edges[{t->vertices[i]->coord, t->vertices[(i + 1) % 3]->coord}]++;
    for (const auto &[e, n] : edges)
      if (n != 1 || edges.count({e.second, e.first}) != 1) return false;
    return true;
  }

  static std::set<kotCoord *> coords(kotObject *o) {
    std::set<kotCoord *> s;
    for (kotTriangle *t = o->triangles; t; t = t->next)
      for (kotVertex *v : t->vertices) s.insert(v->coord);
    return s;
  }
};

TEST_F(Volume, BoxHullKeepsItsEightPointsOutwardAndClosed) {
  addBox(object, 2, 3, 4);
  std::set<kotCoord *> before = coords(object);
  ASSERT_EQ(before.size(), 8u);
  EXPECT_EQ(kotOctreeBoundingVolume(group, 0), 0);
  EXPECT_EQ(kotCurrentPass, 0);
  EXPECT_EQ(object->key, 0);
  EXPECT_EQ(object->triangleCount, 12);
  EXPECT_EQ(coords(object), before);
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) {
      EXPECT_EQ(v->format, 0);
      EXPECT_EQ(v->coord->work, nullptr);
    }
  EXPECT_TRUE(watertight(object));
  EXPECT_NEAR(volume(object), 24, 1e-4);
}

TEST_F(Volume, InnerPointsAreDroppedByTheHull) {
  addBox(object, 1, 1, 1);
  // A spike inside the box adds a coordinate that is no hull vertex.
  kotObjectAddTriangle(group, object, at(0.5f, 0.5f, 0.5f), at(0.6f, 0.5f, 0.5f),
                       at(0.5f, 0.6f, 0.5f));
  ASSERT_EQ(coords(object).size(), 11u);
  EXPECT_EQ(kotOctreeBoundingVolume(group, KOT_RANGE_ALL), 0);
  EXPECT_EQ(coords(object).size(), 8u);
  EXPECT_TRUE(watertight(object));
}

TEST_F(Volume, FlatAndTinyObjectsKeepTheirTriangles) {
  // Four coplanar coordinates: qhull fails on the flat input, and a second
  // hull afterwards still works (its state was released).
  kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(1, 1), *d = at(0, 1);
  kotObjectAddTriangle(group, object, a, b, c);
  kotObjectAddTriangle(group, object, a, c, d);
  kotObject *three = kotLodGetObject(lod, nullptr, 2);
  kotObjectAddTriangle(group, three, at(5, 5, 5), at(6, 5, 5), at(5, 6, 5));
  EXPECT_EQ(kotOctreeBoundingVolume(group, 0), 0);
  EXPECT_EQ(object->triangleCount, 2);
  EXPECT_EQ(uses(a, KOT_USE_TRIANGLE), 2);
  EXPECT_EQ(uses(b, KOT_USE_TRIANGLE), 1);
  EXPECT_NE(object->triangles->neighbours, nullptr);
  EXPECT_EQ(three->triangleCount, 1);
  EXPECT_EQ(three->key, 2);
  kotObject *box = kotLodGetObject(lod, nullptr, 1);
  addBox(box, 1, 1, 1);
  EXPECT_EQ(kotOctreeBoundingVolume(group, 0), 0);
  EXPECT_EQ(box->key, 0);
  EXPECT_EQ(box->triangleCount, 12);
  EXPECT_EQ(object->triangleCount, 2);
}

TEST_F(Volume, EigenOfADiagonalMatrixIsTheIdentity) {
  const float diagonal[6] = {3, 2, 1, 0, 0, 0};
  float m[16];
  eigen(m, diagonal);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST_F(Volume, EigenGivesUpAfterFiftySweeps) {
  // A matrix no rotation can clear: every sweep leaves its NaN.
  const float nan = std::nanf("");
  const float s[6] = {1, 2, 3, nan, 0, 0};
  float m[16];
  testing::internal::CaptureStderr();
  eigen(m, s);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("eigen: too many iterations in Jacobi transform."), std::string::npos);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST_F(Volume, EigenRowsAreEigenvectors) {
  const float s[6] = {4, 3, 2, 1, 0.5f, 0.25f}; // xx yy zz xy xz yz
  const float a[3][3] = {{4, 1, 0.5f}, {1, 3, 0.25f}, {0.5f, 0.25f, 2}};
  float m[16];
  eigen(m, s);
  for (int r = 0; r < 3; r++) {
    const float *v = m + 4 * r;
    float av[3], lambda = 0;
    for (int i = 0; i < 3; i++) {
      av[i] = a[i][0] * v[0] + a[i][1] * v[1] + a[i][2] * v[2];
      lambda += av[i] * v[i];
    }
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-5);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(av[i], lambda * v[i], 1e-4) << r;
  }
  EXPECT_EQ(m[15], 1);
  EXPECT_EQ(m[3], 0);
}

TEST_F(Volume, AffineInverseUndoesTheMatrix) {
  float m[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 3, 0, 5, 6, 7, 1}, inv[16], p[3] = {1, 2, 3};
  ASSERT_EQ(kotMatrixInvertAffine(inv, m), 0);
  float q[3], back[3];
  kmPointTransform(q, p, m);
  kmPointTransform(back, q, inv);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], p[i], 1e-5);
  float singular[16] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kept[16];
  std::copy(inv, inv + 16, kept);
  EXPECT_EQ(kotMatrixInvertAffine(kept, singular), -1);
  EXPECT_EQ(kept[0], inv[0]);
}

TEST_F(Volume, DecomposeFindsScalesAndReflections) {
  float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 0, 1, 2, 3, 1};
  float t[3], q[4], s[3];
  EXPECT_EQ(kotMatrixDecompose(t, q, s, m), 1);
  EXPECT_FLOAT_EQ(s[0], 2);
  EXPECT_FLOAT_EQ(s[1], 3);
  EXPECT_FLOAT_EQ(s[2], -4);
  EXPECT_FLOAT_EQ(t[2], 3);
  EXPECT_NEAR(std::fabs(q[3]), 1, 1e-6); // the reflected frame is no turn
  float sheared[16] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(kotMatrixDecompose(nullptr, q, s, sheared), 0);
  EXPECT_EQ(q[3], 1);
  EXPECT_EQ(s[0], 1);
}

TEST_F(Volume, MaxAxisBreaksTiesAsTheReaderExpects) {
  const float cases[3][3] = {{1, 1, 1}, {2, 1, 2}, {1, 1, 2}};
  const int expected[3] = {1, 0, 2};
  for (int i = 0; i < 3; i++) EXPECT_EQ(kotVectorMaxAxis(cases[i]), expected[i]) << i;
}

TEST_F(Volume, VisitsStopOnTheCallbacksWord) {
  for (int i = 0; i < 30; i++) at(float(i), float(i % 7), float(i % 3));
  ASSERT_LT(group->root->count, 0); // split
  int seen = 0;
  auto count = [](kotCoord *, void *d) { return ++*static_cast<int *>(d), 1; };
  EXPECT_EQ(kotGroupVisitPoints(group, count, &seen), 1);
  EXPECT_EQ(seen, 30);
  auto stop = [](float *, void *) { return 0; };
  EXPECT_EQ(kotGroupVisitFPoint3s(group, stop, nullptr), 0);
  // A callback answering 2 at a leaf point is reported and ends the visit.
  auto leafTwo = [](float *p, void *d) {
    return p == static_cast<kotGroup *>(d)->root->split ? 1 : 2;
  };
  EXPECT_EQ(kotGroupVisitFPoint3s(group, leafTwo, group), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 7007);
}

TEST_F(Volume, BoxCheckAndTranslation) {
  for (int i = 0; i < 25; i++) at(float(i), float(i * i % 11), -float(i % 4));
  kotBox box;
  EXPECT_EQ(kotVoxelCheckBBox(group, &box), 0);
  EXPECT_EQ(box.min[0], 0);
  EXPECT_EQ(box.max[0], 24);
  const float move[3] = {1, 0, 0};
  kotVoxelTranslate(group, move);
  EXPECT_EQ(kotVoxelCheckBBox(group, &box), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KOT_ERROR_BBOX_DIFFERS);
  EXPECT_EQ(box.min[0], 1);
  EXPECT_EQ(group->box.min[0], 0); // the stored box stays
  const float x[3] = {1, 0, 0};
  float lo, hi;
  kotVoxelGetExtentAlong(group, x, &lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 25);
}

TEST_F(Volume, PrincipalBoxHoldsEveryPointOfATurnedSlab) {
  // A slab 8 x 2 x 0.5 turned about z by 30 degrees and about x by 20.
  float turn[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -1, 2, 1};
  kmMatrixRotateZ(turn, 0.5235988f);
  kmMatrixRotateX(turn, 0.3490659f);
  for (int i = 0; i <= 8; i++)
    for (int j = 0; j <= 4; j++)
      for (int k = 0; k <= 1; k++) {
        float p[3] = {float(i) - 4, 0.5f * float(j) - 1, 0.5f * float(k) - 0.25f}, q[3];
        kmPointTransform(q, p, turn);
        at(q[0], q[1], q[2]);
      }
  float m[16], quaternion[4];
  kotBox box;
  kotVoxelGetPrincipalBox(group, m, &box);
  ASSERT_EQ(kotMatrixDecompose(nullptr, quaternion, nullptr, m), 1);
  float extents[3];
  for (int i = 0; i < 3; i++) extents[i] = box.max[i] - box.min[i];
  std::sort(extents, extents + 3);
  EXPECT_NEAR(extents[0], 0.5f, 1e-3);
  EXPECT_NEAR(extents[1], 2, 1e-3);
  EXPECT_NEAR(extents[2], 8, 1e-3);
  ikotEachCoord(group, [&](kotCoord *c) {
    float r[3];
    kotPointRotate(r, c->position, quaternion);
    for (int i = 0; i < 3; i++) {
      EXPECT_GE(r[i], box.min[i] - 1e-5f);
      EXPECT_LE(r[i], box.max[i] + 1e-5f);
    }
  });
}

} // namespace
