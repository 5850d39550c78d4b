// Texture coordinates: maps fitted to a group's points and projected onto
// triangles, the seam repair, the final adjustment, the range normalisation
// and the interpolation from an old textured object.
#include <cmath>
#include <string>

#include "kapi/mesh/kot_fixture.h"
#include "kmd.h"

namespace {

// Puts texture maps over small solids whose coordinates can be worked out by hand. A test adds its
// triangles, sets the type and axes of a map, lets kotVoxelFitTextureMap derive units and wraps
// from the group's points, and then has kotGroupApplyTextureMap write uv to the triangles; the
// points must be there before the fit, and the fit comes before the projection. The map is a
// member so that TearDown frees it even when an ASSERT ends a test early. The interpolation tests
// use no map and carry uv from one object to another.
class Texture : public KotTest {
 protected:
  kotTextureMap *map = nullptr;
  void TearDown() override {
    // Null for the tests that create no map.
    kotTextureMapFree(map);
    KotTest::TearDown();
  }

  // The range of u (k = 0) or v (k = 1) over every vertex of the object.
  static std::pair<float, float> range(kotObject *o, int k) {
    // Start values beyond any real coordinate; an object without triangles returns them unchanged,
    // low above high.
    float lo = 1e30f, hi = -1e30f;
    for (kotTriangle *t = o->triangles; t; t = t->next)
      for (kotVertex *v : t->vertices) {
        EXPECT_TRUE(v->format & KOT_FORMAT_TEXTURE);
        lo = std::fmin(lo, v->uv[k]);
        hi = std::fmax(hi, v->uv[k]);
      }
    return {lo, hi};
  }
};

TEST_F(Texture, PlanarMapProjectsAwayTheSmallestExtent) {
  addBox(object, 4, 2, 1);
  map = kotTextureMapCreate();
  map->autoAxes = 1;
  ASSERT_EQ(kotVoxelFitTextureMap(group, map), 0);
  // z has the smallest extent, 1, and is dropped, which leaves x for u and y for v.
  EXPECT_EQ(map->axisU, 0);
  EXPECT_EQ(map->axisV, 1);
  // Each unit is the full extent, so the texture fits exactly once and both ranges below are 1
  // wide.
  EXPECT_FLOAT_EQ(map->unitU, 4);
  EXPECT_FLOAT_EQ(map->unitV, 2);
  EXPECT_EQ(map->unitsGiven, 1u);
  ASSERT_EQ(kotGroupApplyTextureMap(group, object, map), 0);
  auto [u0, u1] = range(object, 0);
  EXPECT_FLOAT_EQ(u0, -1);
  EXPECT_FLOAT_EQ(u1, 0);
  auto [v0, v1] = range(object, 1);
  EXPECT_FLOAT_EQ(v0, -1);
  EXPECT_FLOAT_EQ(v1, 0);
  // The triangles kept their corners' positions and normals.
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) EXPECT_EQ(v->format, KOT_FORMAT_NORMAL | KOT_FORMAT_TEXTURE);
  // Still two triangles for each of the six sides: none was lost or doubled when the vertices got
  // their uv.
  EXPECT_EQ(object->triangleCount, 12);
}

TEST_F(Texture, UnitSizesGiveWrapCounts) {
  addBox(object, 4, 2, 1);
  map = kotTextureMapCreate();
  map->unitsGiven = 1;
  map->unitU = 0.5f;
  // Zero is no usable size, so the fit puts the extent along Z there, which gives one wrap.
  map->unitV = 0;
  ASSERT_EQ(kotVoxelFitTextureMap(group, map), 0);
  EXPECT_FLOAT_EQ(map->wrapU, 8); // extent along X over 0.5
  EXPECT_FLOAT_EQ(map->unitV, 1);
  EXPECT_FLOAT_EQ(map->wrapV, 1); // extent along Z
}

TEST_F(Texture, CylinderTakesItsAxisAlongTheLongestExtent) {
  addBox(object, 1, 5, 2);
  map = kotTextureMapCreate();
  map->type = KOT_TEXTURE_CYLINDER;
  map->autoAxes = 1;
  kotVoxelFitTextureMap(group, map);
  EXPECT_EQ(map->axisV, 1);
  EXPECT_EQ(map->axisU, 0);
  // u runs around the axis, and its unit is one full turn in radians.
  EXPECT_NEAR(map->unitU, 2 * M_PI, 1e-5);
}

TEST_F(Texture, CylinderTriangleAcrossTheSeamStaysOnOneSide) {
  // A ring of triangles about the Y axis: every triangle's u values must lie
  // within half a wrap of one another (none spans the seam backwards).
  const int n = 16;
  for (int i = 0; i < n; i++) {
    // The half step keeps every vertex off the axes. The last pair of triangles therefore runs
    // from 15.5 to 16.5 sixteenths of a turn, across angle 0, instead of ending on it.
    double a0 = 2 * M_PI * (i + 0.5) / n, a1 = 2 * M_PI * (i + 1.5) / n;
    kotVertex *b0 = at(float(std::cos(a0)), 0, float(std::sin(a0)));
    kotVertex *b1 = at(float(std::cos(a1)), 0, float(std::sin(a1)));
    kotVertex *t0 = at(float(std::cos(a0)), 2, float(std::sin(a0)));
    kotVertex *t1 = at(float(std::cos(a1)), 2, float(std::sin(a1)));
    kotObjectAddTriangle(group, object, b0, t0, b1);
    kotObjectAddTriangle(group, object, b1, t0, t1);
  }
  map = kotTextureMapCreate();
  map->type = KOT_TEXTURE_CYLINDER;
  map->axisU = 2; // (Z, Y) is not cyclic: u is not mirrored
  map->axisV = 1;
  kotVoxelFitTextureMap(group, map);
  kotGroupApplyTextureMap(group, object, map);
  int across = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    float lo = 1e9f, hi = -1e9f;
    for (kotVertex *v : t->vertices) {
      EXPECT_TRUE(std::isfinite(v->uv[0]) && std::isfinite(v->uv[1]));
      lo = std::fmin(lo, v->uv[0]);
      hi = std::fmax(hi, v->uv[0]);
    }
    // A triangle covers a sixteenth of a turn. One left with corners at both ends of the range
    // would span about fifteen sixteenths.
    EXPECT_LT(hi - lo, map->wrapU / 2);
    across += hi > map->wrapU;
  }
  EXPECT_GT(across, 0); // the seam's triangles were moved past wrapU
  auto [v0, v1] = range(object, 1);
  EXPECT_NEAR(v0, 0, 1e-5);
  EXPECT_NEAR(v1, 1, 1e-5);
}

TEST_F(Texture, SphereAndPolarGiveFiniteCoordinates) {
  for (uint32_t type : {uint32_t{KOT_TEXTURE_SPHERE}, uint32_t{KOT_TEXTURE_POLAR}}) {
    kotObject *o = kotLodGetObject(lod, nullptr, int(type));
    // The lookup may return an object that already holds triangles, so it is emptied before the
    // box goes in.
    kotObjectClear(o);
    addBox(o, 2, 2, 2);
    // Frees the map of the round before, whose pointer is about to be overwritten; in the first
    // round it is null.
    kotTextureMapFree(map);
    map = kotTextureMapCreate();
    map->type = type;
    ASSERT_EQ(kotVoxelFitTextureMap(group, map), 0);
    ASSERT_EQ(kotGroupApplyTextureMap(group, o, map), 0);
    for (kotTriangle *t = o->triangles; t; t = t->next)
      for (kotVertex *v : t->vertices)
        EXPECT_TRUE(std::isfinite(v->uv[0]) && std::isfinite(v->uv[1])) << type;
  }
}

TEST_F(Texture, BoxMapChoosesTheFaceByItsNormal) {
  addBox(object, 2, 2, 2);
  map = kotTextureMapCreate();
  map->type = KOT_TEXTURE_BOX;
  map->origin = 1;
  kotVoxelFitTextureMap(group, map);
  kotGroupApplyTextureMap(group, object, map);
  // On the top face (z = 2) v follows y and u follows x.
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    // Only the top face looks up along z; the other faces project along other axes and would not
    // fit the formula below.
    if (t->normal[2] < 0.9f) continue;
    for (kotVertex *v : t->vertices) {
      const float *p = v->coord->position;
      EXPECT_NEAR(v->uv[1], p[1] / map->unitV, 1e-5);
      // Magnitudes are compared, so the direction in which u is mirrored is left open.
      EXPECT_NEAR(std::fabs(v->uv[0]), std::fabs(map->wrapU - p[0] / map->unitU), 1e-5);
    }
  }
}

TEST_F(Texture, CubeMapProjectsEachFaceFromTheCentre) {
  addBox(object, 2, 2, 2);
  map = kotTextureMapCreate();
  map->type = KOT_TEXTURE_CUBE;
  ASSERT_EQ(kotVoxelFitTextureMap(group, map), 0);
  ASSERT_EQ(kotGroupApplyTextureMap(group, object, map), 0);
  EXPECT_FLOAT_EQ(map->unitU, 2);
  int top = 0, bottom = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    float z = 0;
    // The mean height of the corners is 0 or 2 only for a triangle lying in the bottom or the top;
    // a side triangle has corners at both heights and is skipped.
    for (kotVertex *v : t->vertices) z += v->coord->position[2] / 3;
    if (z != 0 && z != 2) continue;
    (z == 2 ? top : bottom)++;
    for (kotVertex *v : t->vertices) {
      // u from x and v from y, a quarter either side of the middle; u mirrored below.
      float u = 0.5f + (v->coord->position[0] - 1) / 4, w = 0.5f + (v->coord->position[1] - 1) / 4;
      // x = 0 gives 0.25 and x = 2 gives 0.75 on top, -0.25 and -0.75 below.
      EXPECT_FLOAT_EQ(v->uv[0], z == 2 ? u : -u);
      EXPECT_FLOAT_EQ(v->uv[1], w);
    }
  }
  // Without the counts, a loop that skipped every triangle would pass.
  EXPECT_EQ(top, 2);
  EXPECT_EQ(bottom, 2);
}

TEST_F(Texture, FinalTurnOfAPair) {
  map = kotTextureMapCreate();
  struct Case {
    float degrees, u, v;
  } cases[] = {{0, 0.25f, 0.75f}, {90, 0.75f, 0.75f}, {180, 0.75f, 0.25f}, {270, 0.25f, 0.25f}};
  // Quarter turns stay within the unit square: 90 degrees takes (u, v) to (v, 1 - u), so (0.25,
  // 0.75) becomes (0.75, 0.75).
  for (const Case &c : cases) {
    kotTextureMapSetRotation(map, c.degrees);
    float uv[2] = {0.25f, 0.75f};
    kotTextureMapAdjustCoord(map, uv);
    EXPECT_FLOAT_EQ(uv[0], c.u) << c.degrees;
    EXPECT_FLOAT_EQ(uv[1], c.v) << c.degrees;
  }
  // Clears the 270 degrees left by the loop.
  kotTextureMapSetRotation(map, 0);
  kotTextureMapSetScale(map, 2, 3);
  kotTextureMapSetOffset(map, 1, 1);
  kotTextureMapSetFlip(map, 1, 0);
  float uv[2] = {0.5f, 0.5f};
  kotTextureMapAdjustCoord(map, uv);
  // Scale, then offset, then flip: 0.5 * 2 + 1 = 2, negated to -2. Flipping before the offset
  // would give 0. v is not flipped and stays at 0.5 * 3 + 1 = 2.5.
  EXPECT_FLOAT_EQ(uv[0], -2);
  EXPECT_FLOAT_EQ(uv[1], 2.5f);
}

TEST_F(Texture, RangeNormalisation) {
  float scale, shift;
  // Already within one period, so the result is 0 and the shift nothing.
  EXPECT_EQ(kotTextureRangeNormalise(1, 0.2f, 0.8f, &scale, &shift, nullptr), 0);
  EXPECT_EQ(shift, 0);
  EXPECT_EQ(kotTextureRangeNormalise(1, 3.2f, 3.6f, &scale, &shift, nullptr), 1);
  EXPECT_FLOAT_EQ(shift, -3);
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(kotTextureRangeNormalise(1, -2.5f, -2.1f, &scale, &shift, nullptr), 1);
  // Whole periods only: -2.5 to -2.1 becomes 0.5 to 0.9.
  EXPECT_FLOAT_EQ(shift, 3);
  int counted = 0;
  EXPECT_EQ(kotTextureRangeNormalise(1, 0, 5e6f, &scale, &shift, &counted), 1);
  // A range this wide is given up: the scale drops to 0 and the caller's counter goes up by one.
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(counted, 1);
  // A range wider than the period is scaled into it.
  EXPECT_EQ(kotTextureRangeNormalise(1, 0.5f, 2.5f, &scale, &shift, &counted), 1);
  // The range is 2 wide but touches three periods, 0 to 3, hence a third and not a half.
  EXPECT_FLOAT_EQ(scale, 1.0f / 3);
  // A tiny period far from the range ends at once.
  EXPECT_EQ(kotTextureRangeNormalise(1e-30f, 9e5f, 9.5e5f, &scale, &shift, nullptr), 1);
}

class Interpolate : public Texture {
 protected:
  kotObject *textured = nullptr, *target = nullptr;
  void SetUp() override {
    // Must run first, as it creates the group, lod and object used below.
    Texture::SetUp();
    textured = object;
    target = kotLodGetObject(lod, nullptr, 1);
  }
  // uv is linear in the position, so a correct interpolation gives x / 4 and y / 4 at any point of
  // the old mesh.
  kotVertex *uvAt(float x, float y) {
    const float p[3] = {x, y, 0}, n[3] = {0, 0, 1}, uv[2] = {x / 4, y / 4};
    return kotGroupAddVertex(group, KOT_FORMAT_NORMAL | KOT_FORMAT_TEXTURE, p, n, nullptr, uv);
  }
};

TEST_F(Interpolate, NewVerticesTakeTheOldCoordinates) {
  // The old mesh: a square of two triangles with uv = position / 4.
  kotObjectAddTriangle(group, textured, uvAt(0, 0), uvAt(4, 0), uvAt(4, 4));
  kotObjectAddTriangle(group, textured, uvAt(0, 0), uvAt(4, 4), uvAt(0, 4));
  // The new mesh: a finer fan over the same square.
  const float centre[3] = {2, 1, 0};
  // The fan's centre (2, 1) lies inside the first old triangle and on none of its corners, so its
  // uv of (0.5, 0.25) can only come from interpolation.
  kotVertex *c = withNormal(centre, 0, 0, 1);
  float ring[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  for (int i = 0; i < 4; i++) {
    const float a[3] = {ring[i][0], ring[i][1], 0},
                b[3] = {ring[(i + 1) % 4][0], ring[(i + 1) % 4][1], 0};
    kotObjectAddTriangle(group, target, c, withNormal(a, 0, 0, 1), withNormal(b, 0, 0, 1));
  }
  // A vertex that has coordinates already keeps them.
  kotVertex *kept = uvAt(1, 3);
  // The formula would give 0.25 here; 9 shows whether the value was overwritten.
  kept->uv[0] = 9;
  kotObjectAddTriangle(group, target, kept, uvAt(0, 4), withNormal(centre, 0, 0, 1));
  kotObjectInterpolateTextureCoords(group, textured, target);
  EXPECT_TRUE(target->key & KOT_FORMAT_TEXTURE);
  // The four of the fan and the one with the kept vertex.
  EXPECT_EQ(target->triangleCount, 5);
  for (kotTriangle *t = target->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) {
      ASSERT_TRUE(v->format & KOT_FORMAT_TEXTURE);
      EXPECT_TRUE(v->format & KOT_FORMAT_NORMAL);
      if (v == kept) continue;
      EXPECT_NEAR(v->uv[0], v->coord->position[0] / 4, 1e-5);
      EXPECT_NEAR(v->uv[1], v->coord->position[1] / 4, 1e-5);
    }
  EXPECT_EQ(kept->uv[0], 9);
}

TEST_F(Interpolate, WithoutOldTrianglesEveryVertexWarnsAndStays) {
  kotObjectAddTriangle(group, target, at(0, 0), at(1, 0), at(0, 1));
  testing::internal::CaptureStderr();
  kotObjectInterpolateTextureCoords(group, textured, target);
  std::string text = testing::internal::GetCapturedStderr();
  size_t n = 0;
  // Counts the warnings, one for each corner of the single triangle; the text has to match the
  // message letter for letter.
  for (size_t at = text.find("Failed to interpolate texture coods"); at != std::string::npos;
       at = text.find("Failed to interpolate texture coods", at + 1))
    n++;
  EXPECT_EQ(n, 3u) << text;
  // With nothing to take coordinates from, neither the object's key nor its vertices may claim to
  // have them.
  EXPECT_EQ(target->key, 1);
  for (kotVertex *v : target->triangles->vertices) EXPECT_EQ(v->format, 0);
}

} // namespace
