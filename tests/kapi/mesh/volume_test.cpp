// Point-set statistics and bounding volumes: visits, boxes, principal axes,
// the Jacobi eigenvectors, the matrix operations, and hulls through qhull.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

TEST_F(Volume, AnObjectWithAPointThatIsNotFiniteKeepsItsTriangles) {
  // A loose vertex may hold any value; a hull through it has no meaning, and
  // qhull left to build on it crashed or left an open hull.
  for (float bad : {NAN, INFINITY}) {
    kotObject *o = kotLodGetObject(lod, nullptr, std::isnan(bad) ? 1 : 2);
    addBox(o, 1, 1, 1);
    const float p[3] = {0.5f, 0.5f, bad};
    kotVertex *loose = kotVertexCreateLoose(group, 0, p, nullptr, nullptr, nullptr);
    kotObjectAddTriangle(group, o, loose, at(0.2f, 0.2f, 0.2f), at(0.3f, 0.2f, 0.2f));
    ASSERT_EQ(o->triangleCount, 13);
    EXPECT_EQ(kotOctreeBoundingVolume(group, 0), 0);
    EXPECT_EQ(o->triangleCount, 13);
    EXPECT_NE(o->key, 0);
  }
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

// Closed convex meshes whose points lie on circles: the rims a turned part
// gives, where rounding to floats leaves many points a hair off convex.
struct Ring {
  const char *name;
  int kind; // 0 double cone, 1 cylinder, 2 sphere of latitude rings
  int around;
  float axis[3]; // the shape's axis (normalised here)
};

const Ring rings[] = {
    {"double cone", 0, 20000, {0, 0, 1}},         {"cylinder rims", 1, 3000, {0, 0, 1}},
    {"turned cylinder rims", 1, 3000, {1, 2, 3}}, {"sphere rings", 2, 2000, {0, 0, 1}},
    {"turned sphere rings", 2, 2000, {-3, 1, 1}},
};

class RingHull : public Volume, public ::testing::WithParamInterface<Ring> {
 protected:
  std::vector<std::array<float, 3>> points;

  // The shape's own mesh: rows of `around` points, capped by apexes or fans.
  void build(const Ring &r) {
    double a[3] = {r.axis[0], r.axis[1], r.axis[2]};
    double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double &x : a) x /= l;
    // Two unit vectors across the axis.
    double u[3] = {a[1], -a[0], 0};
    if (std::fabs(a[2]) > 0.9) u[0] = 1, u[1] = 0, u[2] = 0;
    double d = u[0] * a[0] + u[1] * a[1] + u[2] * a[2];
    for (int k = 0; k < 3; k++) u[k] -= d * a[k];
    double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double &x : u) x /= lu;
    const double w[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2],
                         a[0] * u[1] - a[1] * u[0]};
    auto point = [&](double radius, double angle, double height) {
      std::array<float, 3> p;
      for (int k = 0; k < 3; k++)
        p[k] = static_cast<float>(40 + radius * (std::cos(angle) * u[k] + std::sin(angle) * w[k]) +
                                  height * a[k]);
      points.push_back(p);
      return at(p[0], p[1], p[2]);
    };
    const double pi = 3.141592653589793;
    const int n = r.around;
    // Latitude rows from the top down.
    std::vector<std::pair<double, double>> rows; // radius, height
    if (r.kind == 0) rows = {{1, 0}};
    if (r.kind == 1) rows = {{1, 2}, {1, 0}};
    if (r.kind == 2)
      for (int j = 1; j < 8; j++) rows.push_back({std::sin(pi * j / 8), std::cos(pi * j / 8)});
    std::vector<std::vector<kotVertex *>> grid;
    for (auto [radius, height] : rows) {
      grid.emplace_back();
      for (int i = 0; i < n; i++) grid.back().push_back(point(radius, 2 * pi * i / n, height));
    }
    for (size_t j = 0; j + 1 < grid.size(); j++)
      for (int i = 0; i < n; i++) {
        kotVertex *p = grid[j][i], *q = grid[j][(i + 1) % n], *s = grid[j + 1][i],
                  *t = grid[j + 1][(i + 1) % n];
        kotObjectAddTriangle(group, object, p, s, t);
        kotObjectAddTriangle(group, object, p, t, q);
      }
    // Caps: apexes on the axis for the cone and the sphere, flat fans for the cylinder.
    const std::vector<kotVertex *> &top = grid.front(), &bottom = grid.back();
    double high = r.kind == 0 ? 1.5 : 1, low = r.kind == 0 ? -1.5 : -1;
    kotVertex *up = r.kind == 1 ? top[0] : point(0, 0, high);
    kotVertex *down = r.kind == 1 ? bottom[0] : point(0, 0, low);
    for (int i = 0; i < n; i++) {
      kotVertex *p = top[i], *q = top[(i + 1) % n], *s = bottom[i], *t = bottom[(i + 1) % n];
      if (up != p && up != q) kotObjectAddTriangle(group, object, up, p, q);
      if (down != s && down != t) kotObjectAddTriangle(group, object, down, t, s);
    }
  }

  // Signed volume in doubles about the shape's centre: the shapes sit away
  // from the origin, where float products would lose the small differences.
  static double volumeNear(kotObject *o, const float centre[3]) {
    double v = 0;
    for (kotTriangle *t = o->triangles; t; t = t->next) {
      double p[3][3];
      for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
          p[i][k] = double{t->vertices[i]->coord->position[k]} - centre[k];
      v += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
            p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
            p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
           6.0;
    }
    return v;
  }

  // Largest distance of a sample of the points outside the hull's planes.
  double outside() {
    double worst = 0;
    size_t stride = std::max<size_t>(1, points.size() / 300);
    for (kotTriangle *t = object->triangles; t; t = t->next) {
      const float *a = t->vertices[0]->coord->position;
      float n[3];
      if (!kotVectorNormalOf3(n, a, t->vertices[1]->coord->position,
                              t->vertices[2]->coord->position))
        continue;
      for (size_t i = 0; i < points.size(); i += stride) {
        double d = 0;
        for (int k = 0; k < 3; k++) d += double{n[k]} * (double{points[i][k]} - a[k]);
        worst = std::max(worst, d);
      }
    }
    return worst;
  }
};

TEST_P(RingHull, IsMadeClosedAroundEveryPointWithTheMeshVolume) {
  const Ring &r = GetParam();
  build(r);
  ASSERT_TRUE(watertight(object)) << r.name;
  const float centre[3] = {40, 40, 40};
  double before = volumeNear(object, centre);
  ASSERT_GT(before, 0) << r.name;
  object->key = 1; // a kept mesh would keep it
  EXPECT_EQ(kotOctreeBoundingVolume(group, 0), 0);
  // Made: the hull's vertices have no format, and its surface is closed and outward.
  EXPECT_EQ(object->key, 0) << r.name;
  ASSERT_GT(object->triangleCount, 0) << r.name;
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) ASSERT_EQ(v->format, 0) << r.name;
  EXPECT_TRUE(watertight(object)) << r.name;
  // The hull holds the mesh, which was convex but for the rounding of its
  // points to floats (a few millionths of the radius at this place).
  double hull = volumeNear(object, centre);
  EXPECT_GE(hull, before * (1 - 1e-12)) << r.name;
  EXPECT_LT(hull - before, 1e-5 * before) << r.name;
  EXPECT_LT(outside(), 1e-5) << r.name;
}

INSTANTIATE_TEST_SUITE_P(Rings, RingHull, ::testing::ValuesIn(rings),
                         [](const ::testing::TestParamInfo<Ring> &info) {
                           std::string s = info.param.name;
                           std::replace(s.begin(), s.end(), ' ', '_');
                           return s;
                         });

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
