// Spatial queries: ray casts through the leaves checked against a search over
// every triangle, box and triangle tests, and the triangle under a point.
#include <cmath>
#include <limits>
#include <random>

#include "kapi/mesh/kot_fixture.h"

namespace {

// Sets a cube or a lone triangle into the fixture's group and asks the kot functions for answers
// that simple arithmetic or bruteForce can give as well. gridCube fills `object`, and each test
// that casts rays through the group then calls kotGroupPrepareRayQueries before the first
// kotGroupRayCast. kotTriangleIntersectRay plays two parts: it is the yardstick inside bruteForce
// and is checked by itself for the side a ray meets. The box tests need no mesh.
class Spatial : public KotTest {
 protected:
  // A closed cube of side 10 with n x n squares on each face, outward.
  void gridCube(int n) {
    const float s = 10;
    for (int axis = 0; axis < 3; axis++)
      for (int side = 0; side < 2; side++)
        for (int i = 0; i < n; i++)
          for (int j = 0; j < n; j++) {
            auto corner = [&](int a, int b) {
              float p[3];
              p[axis] = side * s;
              // The factor comes before the division, so a = n gives exactly 10 and the points
              // along an edge are equal on both faces that share it.
              p[(axis + 1) % 3] = s * a / n;
              p[(axis + 2) % 3] = s * b / n;
              return at(p[0], p[1], p[2]);
            };
            kotVertex *v00 = corner(i, j), *v10 = corner(i + 1, j), *v11 = corner(i + 1, j + 1),
                      *v01 = corner(i, j + 1);
            // The two directions follow `axis` in cyclic order, so v00, v10, v11 turns
            // anticlockwise seen from the positive side; the face at 0 needs the reverse order to
            // look outward.
            if (side) {
              kotObjectAddTriangle(group, object, v00, v10, v11);
              kotObjectAddTriangle(group, object, v00, v11, v01);
            } else {
              kotObjectAddTriangle(group, object, v00, v11, v10);
              kotObjectAddTriangle(group, object, v00, v01, v11);
            }
          }
  }

  // The nearest hit at t >= 0 over every triangle.
  kotTriangle *bruteForce(const float o[3], const float d[3], float *best) {
    kotTriangle *found = nullptr;
    *best = std::numeric_limits<float>::infinity();
    for (kotTriangle *t = object->triangles; t; t = t->next) {
      float tt;
      // A hit behind the origin has a negative tt and is dropped; either side of the triangle
      // counts, and of equal distances the first found stays.
      if (kotTriangleIntersectRay(t, o, d, &tt, nullptr) && tt >= 0 && tt < *best)
        *best = tt, found = t;
    }
    return found;
  }
};

TEST_F(Spatial, RayCastsAgreeWithASearchOverEveryTriangle) {
  // Six faces of 36 squares, two triangles each, come to 432 triangles.
  gridCube(6);
  ASSERT_LT(group->root->count, 0);
  kotGroupPrepareRayQueries(group, 0);
  EXPECT_EQ(group->cellsHoldTriangles, 1);
  EXPECT_GT(group->octreeDepth, 0);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> inside(0.5f, 9.5f), outside(-20, 30), dir(-1, 1);
  for (int i = 0; i < 300; i++) {
    float o[3], d[3];
    // Odd rays start inside the closed cube and so have a face ahead of them; even ones may start
    // anywhere from -20 to 30 and often miss.
    for (int k = 0; k < 3; k++) o[k] = i % 2 ? inside(random) : outside(random);
    for (float &c : d) c = dir(random);
    // The -1 in `got` must not act as a distance limit, unlike the positive limits in the next
    // test.
    float expected, got = -1, hit[3];
    kotTriangle *want = bruteForce(o, d, &expected);
    kotTriangle *t = kotGroupRayCast(group, o, d, &got, hit);
    if (!want) {
      EXPECT_EQ(t, nullptr) << i;
      continue;
    }
    ASSERT_NE(t, nullptr) << i;
    // Distances are compared rather than triangles, since a ray through a shared edge may report
    // either neighbour. The allowance grows with the distance: 0.0011 at 10.
    EXPECT_NEAR(got, expected, 1e-4f * (1 + expected)) << i;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(hit[k], o[k] + expected * d[k], 1e-3f) << i;
  }
}

TEST_F(Spatial, DistanceLimitAndFront) {
  gridCube(3);
  kotGroupPrepareRayQueries(group, KOT_RANGE_ALL);
  // The ray starts 5 below the bottom face, so a limit of 4 stops short of it, while 100 lets it
  // through and is overwritten with the 5 travelled.
  const float o[3] = {5, 5, -5}, d[3] = {0, 0, 1};
  float limit = 4;
  EXPECT_EQ(kotGroupRayCast(group, o, d, &limit, nullptr), nullptr);
  limit = 100;
  kotTriangle *t = kotGroupRayCast(group, o, d, &limit, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(limit, 5);
  // The bottom face looks down: the ray from below meets its front, a ray
  // from inside its back.
  float tt;
  EXPECT_EQ(kotTriangleIntersectRay(t, o, d, &tt, nullptr), 1);
  const float centre[3] = {5, 5, 5}, fall[3] = {0, 0, -1};
  EXPECT_EQ(kotTriangleIntersectRay(kotGroupRayCast(group, centre, fall, nullptr, nullptr), centre,
                                    fall, &tt, nullptr),
            2);
  // From z = 20 down to the top face at z = 10 the distance is 10, and the outward face is met
  // from its front.
  const float up[3] = {5, 5, 20}, down[3] = {0, 0, -1};
  kotTriangle *top = kotGroupRayCast(group, up, down, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(kotTriangleIntersectRay(top, up, down, &tt, nullptr), 1);
  EXPECT_FLOAT_EQ(tt, 10);
}

TEST_F(Spatial, BoxTests) {
  // The minimum corner comes first, then the maximum.
  const float box[6] = {0, 0, 0, 1, 2, 3};
  const float inside[3] = {0.5f, 1, 1}, below[3] = {0.5f, 1, -1};
  const float up[3] = {0, 0, 1}, side[3] = {1, 0, 0}, none[3] = {0, 0, 0};
  float t;
  // From inside, the result is 1 and t is the way out, from z = 1 to 3; from below it is 2 and t
  // is the way in, from z = -1 to 0.
  EXPECT_EQ(kotBoxIntersectRay(box, inside, up, &t), 1);
  EXPECT_FLOAT_EQ(t, 2);
  EXPECT_EQ(kotBoxIntersectRay(box, below, up, &t), 2);
  EXPECT_FLOAT_EQ(t, 1);
  EXPECT_EQ(kotBoxIntersectRay(box, below, side, &t), 0);
  // This ray runs parallel to z at x = 2, outside the box's 0 to 1 in x.
  const float past[3] = {2, 1, -1}, slanted[3] = {0, 0, 1};
  EXPECT_EQ(kotBoxIntersectRay(box, past, slanted, &t), 0);
  float exit[3];
  EXPECT_EQ(kotBoxRayExit(box, inside, side, exit), 4);
  EXPECT_FLOAT_EQ(exit[0], 1);
  const float back[3] = {0, -1, 0};
  EXPECT_EQ(kotBoxRayExit(box, inside, back, exit), 1);
  EXPECT_FLOAT_EQ(exit[1], 0);
  // A zero direction leaves through no side, hence -1.
  EXPECT_EQ(kotBoxRayExit(box, inside, none, exit), -1);
}

TEST_F(Spatial, TriangleAgainstBoxAndPoint) {
  kotTriangle *t = kotObjectAddTriangle(group, object, at(0, 0), at(4, 0), at(0, 4));
  // `apart` overlaps the triangle's bounding box, but its nearest corner has x + y = 6, past the
  // long edge at 4, so comparing extents alone would not do.
  const float overlapping[6] = {1, 1, -1, 2, 2, 1}, apart[6] = {3, 3, -1, 4, 4, 1},
              above[6] = {0, 0, 1, 1, 1, 2}, pierced[6] = {-10, -10, -1, 10, 10, 1};
  EXPECT_EQ(kotTriangleOverlapsBox(t, overlapping), 1);
  EXPECT_EQ(kotTriangleOverlapsBox(t, apart), 0);
  EXPECT_EQ(kotTriangleOverlapsBox(t, above), 0);
  EXPECT_EQ(kotTriangleOverlapsBox(t, pierced), 1); // the triangle lies inside the box
  struct Case {
    float p[3];
    int on;
  } cases[] = {
      {{4, 0, 0}, 1}, {{1, 1, 0}, 1}, {{3, 3, 0}, 0}, {{1, 1, 0.01f}, 0}, {{1, 1, 5e-6f}, 1}};
  // A corner counts as on the triangle; off the plane, 5e-6 is still accepted and 0.01 is not.
  for (const Case &c : cases) EXPECT_EQ(kotTriangleContainsPoint(t, c.p), c.on) << c.p[0] << c.p[2];
}

TEST_F(Spatial, TriangleUnderAPoint) {
  gridCube(4);
  // The point lies on the face y = 10, within a square rather than on a grid line, as the lines
  // are 2.5 apart.
  const float p[3] = {3.1f, 10, 6.2f}, nowhere[3] = {5, 5, 5};
  kotTriangle *t = kotGroupFindTriangleAt(group, 0, p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(kotTriangleContainsPoint(t, p), 1);
  EXPECT_FLOAT_EQ(t->normal[1], 1);
  EXPECT_EQ(kotGroupFindTriangleAt(group, 0, nowhere), nullptr);
  kotCoord *c = kotOctreeFindNearestCoord(group->root, p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->position[1], 10);
}

} // namespace
