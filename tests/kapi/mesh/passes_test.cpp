// The cleaning passes of the shape preparation on small meshes that show
// each rule: duplicates, coordinate edits, normals, orientation, needles and
// small triangles, edge reduction and normal welding.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "kot_fixture.h"
#include "kpg_msg.h"
#include "mesh_models.h"

namespace {

using Point = std::array<float, 3>;

class Passes : public KotTest {
 protected:
  kotVertex *at3(const Point &p) { return at(p[0], p[1], p[2]); }

  kotTriangle *tri(const Point &a, const Point &b, const Point &c, kotObject *o = nullptr) {
    return kotObjectAddTriangle(group, o ? o : object, at3(a), at3(b), at3(c));
  }

  // A closed UV sphere of radius 1 around the origin, outward.
  void sphere(int rings, int segments) {
    auto p = [&](int i, int j) -> Point {
      double theta = M_PI * i / rings, phi = 2 * M_PI * j / segments;
      if (i == 0) return {0, 0, 1};
      if (i == rings) return {0, 0, -1};
      return {static_cast<float>(std::sin(theta) * std::cos(phi)),
              static_cast<float>(std::sin(theta) * std::sin(phi)),
              static_cast<float>(std::cos(theta))};
    };
    for (int i = 0; i < rings; i++)
      for (int j = 0; j < segments; j++) {
        Point a = p(i, j), b = p(i + 1, j), c = p(i + 1, j + 1), d = p(i, j + 1);
        if (i != 0) tri(a, b, d);
        if (i != rings - 1) tri(b, c, d);
      }
  }

  // A unit cube, outward.
  void cube() {
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    auto corner = [](int i) -> Point {
      return {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
              static_cast<float>((i >> 2) & 1)};
    };
    for (const auto &f : faces) {
      tri(corner(f[0]), corner(f[1]), corner(f[2]));
      tri(corner(f[0]), corner(f[2]), corner(f[3]));
    }
  }

  // Every triangle of the object faces away from the origin.
  int inwardTriangles() {
    int inward = 0;
    for (kotTriangle *t = object->triangles; t; t = t->next) {
      float c[3] = {0, 0, 0};
      for (kotVertex *v : t->vertices)
        for (int i = 0; i < 3; i++) c[i] += v->coord->position[i];
      if (c[0] * t->normal[0] + c[1] * t->normal[1] + c[2] * t->normal[2] < 0) inward++;
    }
    return inward;
  }

  kotCoord *coordAt(float x, float y, float z = 0) {
    const float p[3] = {x, y, z};
    return kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p), p);
  }

  // What a call prints on either stream.
  static std::string printed(const std::function<void()> &call) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  }

  static void reverse(kotTriangle *t) {
    kotTriangleUnlinkAdjacency(t);
    std::swap(t->vertices[1], t->vertices[2]);
    kotTriangleUpdate(t);
  }
};

// ---------------------------------------------------------------------------
// Duplicates
// ---------------------------------------------------------------------------

TEST_F(Passes, ALineRepeatedBackwardsGoesTheSecondStays) {
  kotLine *first = kotObjectAddLine(group, object, at(0, 0), at(1, 0));
  kotLine *second = kotObjectAddLine(group, object, at(1, 0), at(0, 0));
  kotObject *other = kotLodGetObject(lod, nullptr, 4);
  kotObjectAddLine(group, other, at(0, 0), at(1, 0));
  EXPECT_EQ(kotGroupRemoveDuplicateLines(group, KOT_RANGE_ALL), 0);
  // The object's list holds the latest first: the one added first is last.
  ASSERT_EQ(length(object->lines), 1);
  EXPECT_TRUE(object->lines == first || object->lines == second);
  EXPECT_EQ(length(other->lines), 1);
  EXPECT_EQ(kotCurrentPass, 0);
}

TEST_F(Passes, TrianglesOnTheSamePositionsAreDuplicatesWhateverTheirNormals) {
  const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kotObject *normals = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
  kotObjectAddTriangle(group, normals, withNormal(p[0], 0, 0, 1), withNormal(p[1], 0, 0, 1),
                       withNormal(p[2], 0, 0, 1));
  kotObjectAddTriangle(group, normals, withNormal(p[1], 0, 1, 0), withNormal(p[0], 0, 1, 0),
                       withNormal(p[2], 0, 1, 0));
  tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}); // another object: stays
  kotOctreeRemoveDuplicateTriangles(group, KOT_RANGE_ALL);
  EXPECT_EQ(normals->triangleCount, 1);
  EXPECT_EQ(object->triangleCount, 1);
}

TEST_F(Passes, ARepeatIsFoundAloneOrAmongNeighbours) {
  // A triangle and its repeats on their own (each the only triangle across
  // every edge of the other), and a triangle of a sphere made twice more,
  // once reversed: only the first of each stays, the sphere as it was.
  struct Case {
    const char *name;
    int repeats;
    bool inSphere;
  };
  for (const Case &c :
       {Case{"lone pair", 1, false}, Case{"lone triple", 2, false}, Case{"sphere", 2, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.inSphere) sphere(6, 12);
    const int before = object->triangleCount;
    const mesh_models::EdgeCounts edgesBefore = mesh_models::edgeCounts(group);
    const Point a = {0.2f, 0.3f, 3}, b = {1, 0.1f, 3}, d = {0.4f, 1, 3};
    kotTriangle *first = c.inSphere ? object->triangles : tri(a, b, d);
    kotVertex *v[3] = {first->vertices[0], first->vertices[1], first->vertices[2]};
    for (int k = 0; k < c.repeats; k++)
      kotObjectAddTriangle(group, object, v[0], v[k % 2 ? 1 : 2], v[k % 2 ? 2 : 1]);
    kotOctreeRemoveDuplicateTriangles(group, KOT_RANGE_ALL);
    EXPECT_EQ(object->triangleCount, c.inSphere ? before : 1);
    const mesh_models::EdgeCounts edges = mesh_models::edgeCounts(group);
    if (c.inSphere) {
      EXPECT_EQ(edges.open, edgesBefore.open);
      EXPECT_EQ(edges.nonManifold + edges.unpaired, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Coordinate edits
// ---------------------------------------------------------------------------

TEST_F(Passes, InterpolationGivesTheAttributesOfAPlaceInsideATriangle) {
  const float p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {0, 2, 0};
  kotVertex *a = withNormal(p0, 0, 0, 1), *b = withNormal(p1, 1, 0, 0),
            *c = withNormal(p2, 0, 1, 0);
  const float mid[3] = {1, 0, 0};
  float n[3], colour[4], uv[2];
  ASSERT_EQ(kotVertexInterpolate(a, b, c, mid, n, colour, uv), 1);
  EXPECT_NEAR(n[0], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(n[2], std::sqrt(0.5), 1e-6);
  // A triangle with no area in any plane cannot express a position.
  const float q1[3] = {1, 1, 1}, q2[3] = {2, 2, 2};
  kotVertex *d = withNormal(q1, 0, 0, 1), *e = withNormal(q2, 0, 0, 1);
  EXPECT_EQ(kotVertexInterpolate(a, d, e, mid, n, colour, uv), 0);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[2], 0);
}

TEST_F(Passes, JoinKeepsOrInterpolatesTheCornerNormals) {
  for (int interpolate : {0, 1}) {
    kotObject *o = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
    const float p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {0, 2, 0}, s[3] = {1, 1.5f, 0};
    kotObjectAddTriangle(group, o, withNormal(p0, 0, 0, 1), withNormal(p1, 0, 0, 1),
                         withNormal(s, 1, 0, 0));
    kotObjectAddTriangle(group, o, withNormal(p0, 0, 0, 1), withNormal(s, 1, 0, 0),
                         withNormal(p2, 0, 0, 1));
    kotCoord *source = coordAt(1, 1.5f), *target = coordAt(0, 2);
    // Only the first triangle is left; the second turned degenerate.
    kotCoordJoin(group, 0, target, source, interpolate, nullptr);
    ASSERT_EQ(o->triangleCount, 1);
    kotVertex *moved = o->triangles->vertices[2];
    EXPECT_EQ(moved->coord, target);
    if (interpolate)
      // The corner normals carried on to p2's place: (4, 0, -1) / sqrt(17).
      EXPECT_NEAR(moved->values[2], -1 / std::sqrt(17.0), 1e-6);
    else
      EXPECT_EQ(moved->values[0], 1); // its own normal
    EXPECT_EQ(source->vertices, nullptr);
    kotObjectDelete(o);
  }
}

TEST_F(Passes, MoveMergesIntoAnExistingCoordinateAndStaysOnItsOwn) {
  tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  tri({1, 0, 0}, {1, 1, 0}, {0, 1, 0});
  kotCoord *c = coordAt(1, 1);
  const float same[3] = {1, 1, 0};
  EXPECT_EQ(kotCoordMove(group, KOT_RANGE_ALL, c, same, 0, nullptr), c);
  EXPECT_EQ(object->triangleCount, 2);
  const float onto[3] = {0, 1, 0};
  EXPECT_EQ(kotCoordMove(group, KOT_RANGE_ALL, c, onto, 0, nullptr), coordAt(0, 1));
  EXPECT_EQ(object->triangleCount, 1);
  const float fresh[3] = {3, 3, 0};
  kotCoord *made = kotCoordMove(group, KOT_RANGE_ALL, coordAt(1, 0), fresh, 0, nullptr);
  EXPECT_EQ(made, coordAt(3, 3));
  EXPECT_NE(made->vertices, nullptr);
}

TEST_F(Passes, InsertSplitsEveryTriangleOfTheEdge) {
  tri({0, 0, 0}, {2, 0, 0}, {1, 1, 0});
  tri({2, 0, 0}, {0, 0, 0}, {1, -1, 0});
  at(1, 0);
  kotCoordInsert(group, KOT_RANGE_ALL, coordAt(0, 0), coordAt(2, 0), coordAt(1, 0), nullptr);
  EXPECT_EQ(object->triangleCount, 4);
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    EXPECT_GE(t->vertices[0]->coord->position[0], -1); // sanity: no stray
    EXPECT_NE(t->normal[2], 0);
  }
  // Both halves keep the orientation of the triangle they came from.
  int up = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next) up += t->normal[2] > 0;
  EXPECT_EQ(up, 4);
}

// ---------------------------------------------------------------------------
// Normals
// ---------------------------------------------------------------------------

TEST_F(Passes, ACubeCornerGetsThreeNormals) {
  cube();
  kotSetNormaliseAngle(0.34202f);
  EXPECT_EQ(kotGroupNormalise(group, KOT_RANGE_ALL), 0);
  EXPECT_TRUE(object->key & KOT_FORMAT_NORMAL);
  for (int i = 0; i < 8; i++) {
    kotCoord *c = coordAt(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    ASSERT_NE(c, nullptr);
    int normals = 0;
    for (kotVertex *v = c->vertices; v; v = v->next) {
      if (!v->uses) continue;
      ASSERT_TRUE(v->format & KOT_FORMAT_NORMAL);
      // Each normal is one of the three face normals at the corner.
      float largest =
          std::max({std::fabs(v->values[0]), std::fabs(v->values[1]), std::fabs(v->values[2])});
      EXPECT_FLOAT_EQ(largest, 1);
      normals++;
    }
    EXPECT_EQ(normals, 3) << "corner " << i;
  }
  // Every triangle's corners carry its own face normal.
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices)
      EXPECT_NEAR(
          v->values[0] * t->normal[0] + v->values[1] * t->normal[1] + v->values[2] * t->normal[2],
          1, 1e-5);
}

TEST_F(Passes, AFineSphereGetsOneNormalPerCoordinate) {
  sphere(16, 32);
  kotGroupNormalise(group, KOT_RANGE_ALL);
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) {
      ASSERT_TRUE(v->format & KOT_FORMAT_NORMAL);
      int withUses = 0;
      for (kotVertex *w = v->coord->vertices; w; w = w->next) withUses += w->uses != nullptr;
      EXPECT_EQ(withUses, 1);
      // Smooth: the normal points along the radius.
      const float *p = v->coord->position;
      EXPECT_GT(v->values[0] * p[0] + v->values[1] * p[1] + v->values[2] * p[2], 0.97f);
    }
}

TEST_F(Passes, ColouredTrianglesKeepNoNormals) {
  kotObject *o = kotLodGetObject(lod, nullptr, KOT_FORMAT_COLOUR);
  const float colour[4] = {1, 0, 0, 1};
  auto v = [&](float x, float y) {
    const float p[3] = {x, y, 0};
    return kotGroupAddVertex(group, KOT_FORMAT_COLOUR, p, nullptr, colour, nullptr);
  };
  kotObjectAddTriangle(group, o, v(0, 0), v(1, 0), v(0, 1));
  kotGroupNormalise(group, KOT_RANGE_ALL);
  EXPECT_EQ(o->key, KOT_FORMAT_COLOUR);
  EXPECT_EQ(o->triangles->vertices[0]->format, KOT_FORMAT_COLOUR);
}

TEST_F(Passes, RemovingNormalsMergesIntoTheNormalLessObject) {
  tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  kotObject *o = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
  const float p[3][3] = {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
  kotObjectAddTriangle(group, o, withNormal(p[0], 0, 0, 1), withNormal(p[1], 0, 0, 1),
                       withNormal(p[2], 0, 0, 1));
  kotObjectAddPoint(group, o, withNormal(p[0], 0, 0, 1));
  kotGroupRemoveTriangleNormals(group, KOT_RANGE_ALL);
  ASSERT_EQ(length(lod->objects), 1);
  EXPECT_EQ(lod->objects, object);
  EXPECT_EQ(object->triangleCount, 2);
  EXPECT_EQ(length(object->points), 1);
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) EXPECT_EQ(v->format, 0);
}

TEST_F(Passes, StrippingNormalsKeepsAClosedMeshClosedAndLinked) {
  // The triangles move to the normal-less object one at a time, each old one
  // deleted as its copy goes in: the copies must still find each other as
  // neighbours, and none may keep a link to a deleted triangle.
  using namespace mesh_models;
  mesh_models::vertexNormal() = [](const P3 &p) { return p; };
  kotObject *o = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
  uvSphere(group, o, 12, 24, [](int i, int j) { return spherePoint(12, 24, i, j % 24); });
  mesh_models::vertexNormal() = nullptr;
  const EdgeCounts before = edgeCounts(group);
  const double volumeBefore = volume(group);
  ASSERT_EQ(before.open + before.nonManifold + before.unpaired, 0);
  kotGroupRemoveTriangleNormals(group, KOT_RANGE_ALL);
  ASSERT_EQ(length(lod->objects), 1);
  EXPECT_EQ(lod->objects, object);
  EXPECT_EQ(object->triangleCount, before.triangles);
  const EdgeCounts after = edgeCounts(group);
  EXPECT_EQ(after.triangles, before.triangles);
  EXPECT_EQ(after.open + after.nonManifold + after.unpaired, 0);
  EXPECT_DOUBLE_EQ(volume(group), volumeBefore);
  std::set<kotTriangle *> kept;
  for (kotTriangle *t = object->triangles; t; t = t->next) kept.insert(t);
  for (kotTriangle *t : kept) {
    for (kotVertex *v : t->vertices) EXPECT_EQ(v->format, 0);
    int across[3] = {0, 0, 0};
    for (kotNeighbour *n = t->neighbours; n; n = n->next) {
      ASSERT_TRUE(kept.count(n->triangle)) << "a link to a triangle that is gone";
      across[n->edge]++;
    }
    EXPECT_EQ(across[0] * across[1] * across[2], 1);
  }
}

TEST_F(Passes, StrippedTrianglesAreLinkedAsIfMadeWithoutNormals) {
  // The upper half of a sphere carries normals, the lower half none, in one
  // LOD. Stripping makes the copies newest first into the lower half's
  // object, each once its old triangle has gone: every neighbour list, the
  // links across the seam included, must come out entry for entry as in the
  // same mesh made without normals, the upper half added in that order.
  using namespace mesh_models;
  const int rings = 8, segments = 16;
  kotObject *normals = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
  auto add = [&](kotGroup *g, kotObject *o, const Tri &t, bool withNormal) {
    if (withNormal) vertexNormal() = [](const P3 &p) { return p; };
    triangle(g, o, t[0], t[1], t[2]);
    vertexNormal() = nullptr;
  };
  std::vector<Tri> upper, lower;
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      P3 a = spherePoint(rings, segments, i, j), b = spherePoint(rings, segments, i + 1, j),
         c = spherePoint(rings, segments, i + 1, (j + 1) % segments),
         d = spherePoint(rings, segments, i, (j + 1) % segments);
      std::vector<Tri> &half = i < rings / 2 ? upper : lower;
      if (i != 0) half.push_back({a, b, d});
      if (i != rings - 1) half.push_back({b, c, d});
    }
  for (const Tri &t : lower) add(group, object, t, false);
  for (const Tri &t : upper) add(group, normals, t, true);
  kotGroupRemoveTriangleNormals(group, KOT_RANGE_ALL);
  ASSERT_EQ(length(lod->objects), 1);

  kotGroup *made = kotGroupCreate();
  kotLodGroup *lods = kotLodGroupCreate();
  kotGroupAddLodGroup(made, lods);
  kotObject *madeObject = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
  for (const Tri &t : lower) add(made, madeObject, t, false);
  for (size_t k = upper.size(); k-- > 0;) add(made, madeObject, upper[k], false);

  auto listed = [](kotObject *o) {
    std::vector<kotTriangle *> out;
    for (kotTriangle *t = o->triangles; t; t = t->next) out.push_back(t);
    return out;
  };
  std::vector<kotTriangle *> stripped = listed(object), direct = listed(madeObject);
  ASSERT_EQ(stripped.size(), direct.size());
  std::map<const kotTriangle *, size_t> indexOf;
  for (size_t k = 0; k < stripped.size(); k++) indexOf[stripped[k]] = k, indexOf[direct[k]] = k;
  auto links = [&](const kotTriangle *t) {
    std::vector<std::array<size_t, 3>> out;
    for (kotNeighbour *n = t->neighbours; n; n = n->next) {
      auto it = indexOf.find(n->triangle);
      out.push_back({it == indexOf.end() ? SIZE_MAX : it->second, n->edge, n->flags});
    }
    return out;
  };
  for (size_t k = 0; k < stripped.size(); k++) {
    SCOPED_TRACE("triangle " + std::to_string(k));
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(mesh_models::at(stripped[k]->vertices[i]->coord->position),
                mesh_models::at(direct[k]->vertices[i]->coord->position));
    EXPECT_EQ(links(stripped[k]), links(direct[k]));
  }
  kotGroupDelete(made);
}

TEST_F(Passes, StrippingPassesOverALinkAddedByHandWithNoEdgeOfATriangle) {
  // kotTriangleAddNeighbour takes any edge number: the copies are then linked
  // by the walks, the two triangles once across their shared edge.
  const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  kotObject *normals = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
  kotVertex *v[4];
  for (int i = 0; i < 4; i++) v[i] = withNormal(p[i], 0, 0, 1);
  kotTriangle *a = kotObjectAddTriangle(group, normals, v[0], v[1], v[2]);
  kotTriangle *b = kotObjectAddTriangle(group, normals, v[2], v[1], v[3]);
  kotTriangleAddNeighbour(a, b, 7, 0);
  kotGroupRemoveTriangleNormals(group, KOT_RANGE_ALL);
  ASSERT_EQ(object->triangleCount, 2);
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    ASSERT_NE(t->neighbours, nullptr);
    EXPECT_EQ(t->neighbours->next, nullptr);
    EXPECT_NE(t->neighbours->triangle, t);
    EXPECT_EQ(t->neighbours->flags, 0);
  }
}

TEST_F(Passes, StrippingLinksTheCopiesAcrossEdgesTheOldLinksLeaveOut) {
  // A normal triangle and a plain one share an edge but were never linked, or
  // their links were taken away: the plain one sat in another LOD whose range
  // changed, or in an object added to the LOD afterwards, or both had normals
  // and lost their links by hand. The copy must be linked with it all the
  // same, as the walks link it.
  enum Case { kLodMovedIn, kObjectAddedLater, kLinksRemoved };
  for (Case c : {kLodMovedIn, kObjectAddedLater, kLinksRemoved}) {
    TearDown();
    SetUp();
    SCOPED_TRACE(c);
    const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    kotObject *normals = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
    kotObject *plain =
        c == kLodMovedIn ? kotLodGetObject(kotLodGroupGetLod(lodGroup, 5, -1, nullptr), nullptr, 0)
        : c == kObjectAddedLater ? kotObjectCreate()
                                 : normals;
    auto vertex = [&](int i) {
      return c == kLinksRemoved ? withNormal(p[i], 0, 0, 1) : at(p[i][0], p[i][1]);
    };
    kotTriangle *a = kotObjectAddTriangle(group, normals, withNormal(p[0], 0, 0, 1),
                                          withNormal(p[1], 0, 0, 1), withNormal(p[2], 0, 0, 1));
    kotObjectAddTriangle(group, plain, vertex(1), vertex(3), vertex(2));
    if (c == kLodMovedIn) kotGroupSetLodNear(group, 5, 0);
    if (c == kObjectAddedLater) plain->key = 0, kotLodAddObject(lod, plain);
    if (c == kLinksRemoved) kotTriangleRemoveNeighbours(a);
    kotGroupRemoveTriangleNormals(group, KOT_RANGE_ALL);
    std::vector<kotTriangle *> all;
    for (kotObject *o = lod->objects; o; o = o->next)
      for (kotTriangle *t = o->triangles; t; t = t->next) all.push_back(t);
    for (kotLod *l = lodGroup->lods; l; l = l->next)
      for (kotObject *o = l->objects; l != lod && o; o = o->next)
        for (kotTriangle *t = o->triangles; t; t = t->next) all.push_back(t);
    ASSERT_EQ(all.size(), 2u);
    for (int i = 0; i < 2; i++) {
      kotNeighbour *n = all[i]->neighbours;
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->next, nullptr);
      EXPECT_EQ(n->triangle, all[1 - i]);
      EXPECT_EQ(n->flags, c == kLodMovedIn ? KOT_NEIGHBOUR_OTHER_OBJECT : 0);
    }
  }
}

// Every triangle of a LOD, object by object in list order, as a line: its
// corners (position, format, texture coordinates, the triangles on the
// vertex's use list in order) and its neighbour list in order, triangles
// named by their place in the LOD.
std::vector<std::string> meshLines(kotLod *lod) {
  std::map<const void *, int> place;
  for (kotObject *o = lod->objects; o; o = o->next)
    for (kotTriangle *t = o->triangles; t; t = t->next)
      place.emplace(t, static_cast<int>(place.size()));
  auto name = [&](const void *p) {
    auto it = place.find(p);
    return it == place.end() ? std::string("gone") : std::to_string(it->second);
  };
  std::vector<std::string> out;
  for (kotObject *o = lod->objects; o; o = o->next)
    for (kotTriangle *t = o->triangles; t; t = t->next) {
      std::string line = "key " + std::to_string(o->key) + ":";
      for (kotVertex *v : t->vertices) {
        const float *p = v->coord->position;
        char text[128];
        std::snprintf(text, sizeof text, " (%g %g %g f%d uv %g %g uses", p[0], p[1], p[2],
                      v->format, v->uv[0], v->uv[1]);
        line += text;
        for (kotUse *u = v->uses; u; u = u->next) line += " " + name(u->primitive);
        line += ")";
      }
      line += " links";
      for (kotNeighbour *n = t->neighbours; n; n = n->next)
        line += " " + name(n->triangle) + "/" + std::to_string(n->edge) + "/" +
                std::to_string(n->flags);
      out.push_back(line);
    }
  return out;
}

TEST_F(Passes, StrippingKeepsTheLinksOfSeamsFinsDuplicatesAndOtherObjects) {
  // A grid whose texture coordinates jump along one column (two vertices on
  // each coordinate there once the normals are gone), a fin of two more
  // triangles on an inner edge, a triangle twice and once reversed, and a
  // normal-less object of its own along one border, the corner normals
  // changing from triangle to triangle. The stripped mesh must be linked and
  // used, list for list, as the same triangles made without normals in the
  // order of the copies.
  struct Corner {
    mesh_models::P3 p;
    float uv[2];
  };
  using Triangle = std::array<Corner, 3>;
  using mesh_models::P3;
  auto corner = [](double x, double y, double z = 0) {
    return Corner{{x, y, z}, {static_cast<float>(x), static_cast<float>(y)}};
  };
  std::vector<Triangle> withNormals, border;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 4; j++) {
      // Each cell's triangles take the seam side of the cell's centre.
      auto c = [&](double x, double y) {
        Corner k = corner(x, y);
        k.uv[0] = static_cast<float>(i < 3 ? x : x + 10);
        return k;
      };
      withNormals.push_back({c(i, j), c(i + 1, j), c(i + 1, j + 1)});
      withNormals.push_back({c(i, j), c(i + 1, j + 1), c(i, j + 1)});
    }
  withNormals.push_back({corner(1, 1), corner(2, 1), corner(1.5, 1, 1)});
  withNormals.push_back({corner(2, 1), corner(1, 1), corner(1.5, 1, -1)});
  withNormals.push_back(withNormals[10]);
  withNormals.push_back({withNormals[12][0], withNormals[12][2], withNormals[12][1]});
  for (int i = 0; i < 6; i++)
    border.push_back({corner(i + 1, 4), corner(i, 4), corner(i + 0.5, 5)});

  auto make = [](kotGroup *g, kotObject *o, const Triangle &t, int format, int k) {
    kotVertex *v[3];
    for (int i = 0; i < 3; i++) {
      const float p[3] = {float(t[i].p[0]), float(t[i].p[1]), float(t[i].p[2])};
      const float n[3] = {0, float(k % 2), float(1 - k % 2)};
      v[i] = kotGroupAddVertex(g, format, p, n, nullptr, t[i].uv);
    }
    kotObjectAddTriangle(g, o, v[0], v[1], v[2]);
  };
  constexpr int kTextured = KOT_FORMAT_TEXTURE;
  for (size_t k = 0; k < border.size(); k++) make(group, object, border[k], 0, 0);
  kotObject *normals = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL | kTextured);
  for (size_t k = 0; k < withNormals.size(); k++)
    make(group, normals, withNormals[k], KOT_FORMAT_NORMAL | kTextured, int(k));
  kotGroupRemoveTriangleNormals(group, KOT_RANGE_ALL);

  kotGroup *made = kotGroupCreate();
  kotLodGroup *lods = kotLodGroupCreate();
  kotGroupAddLodGroup(made, lods);
  kotLod *madeLod = kotLodGroupGetLod(lods, 0, -1, nullptr);
  kotObject *madeBorder = kotLodGetObject(madeLod, nullptr, 0);
  for (size_t k = 0; k < border.size(); k++) make(made, madeBorder, border[k], 0, 0);
  kotObject *madeCopies = kotLodGetObject(madeLod, nullptr, kTextured);
  for (size_t k = withNormals.size(); k-- > 0;)
    make(made, madeCopies, withNormals[k], kTextured, 0);

  std::vector<std::string> stripped = meshLines(lod), direct = meshLines(madeLod);
  ASSERT_EQ(stripped.size(), direct.size());
  for (size_t k = 0; k < stripped.size(); k++)
    EXPECT_EQ(stripped[k], direct[k]) << "triangle " << k;
  kotGroupDelete(made);
}

// ---------------------------------------------------------------------------
// Orientation
// ---------------------------------------------------------------------------

TEST_F(Passes, OneReversedTriangleOnASphereIsFlipped) {
  sphere(8, 16);
  reverse(object->triangles->next->next);
  ASSERT_EQ(inwardTriangles(), 1);
  kotSetting.flipMode = 4;
  kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
  EXPECT_EQ(inwardTriangles(), 0);
  for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_EQ(t->work, 8u);
}

TEST_F(Passes, TheConvexChoiceTurnsAMostlyInwardSphereOut) {
  sphere(8, 16);
  int n = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next)
    if (n++ % 5 != 0) reverse(t);
  ASSERT_GT(inwardTriangles(), object->triangleCount / 2);
  kotSetting.flipMode = 4;
  kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
  EXPECT_EQ(inwardTriangles(), object->triangleCount); // the majority wins
  kotSetting.flipMode = 5;
  kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
  EXPECT_EQ(inwardTriangles(), 0);
}

// A sphere wound inward throughout agrees with itself: the majority keeps
// it, the convex choice turns every triangle out.
TEST_F(Passes, AnInwardSphereStaysUnderTheMajorityAndTurnsOutUnderTheConvexChoice) {
  for (int mode : {4, 5}) {
    SCOPED_TRACE(mode);
    TearDown();
    SetUp();
    sphere(8, 16);
    for (kotTriangle *t = object->triangles; t; t = t->next) reverse(t);
    ASSERT_EQ(inwardTriangles(), object->triangleCount);
    kotSetting.flipMode = mode;
    kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
    EXPECT_EQ(inwardTriangles(), mode == 5 ? 0 : object->triangleCount);
    for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_EQ(t->work, 8u);
  }
}

// A link made by hand one way only: the walk from the triangle it leaves
// meets the other one already done (it was walked first, alone) and says
// so; linked both ways the two are one region and nothing is said.
TEST_F(Passes, AOneWayLinkIntoARegionWalkedBeforeIsReported) {
  for (bool bothWays : {false, true}) {
    SCOPED_TRACE(bothWays);
    TearDown();
    SetUp();
    kotTriangle *a = tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    kotTriangle *b = tri({5, 0, 0}, {6, 0, 0}, {5, 1, 0}); // first in the list
    kotTriangleAddNeighbour(a, b, 0, 0);
    if (bothWays) kotTriangleAddNeighbour(b, a, 0, 0);
    kotSetting.flipMode = 4;
    std::string said = printed([&] { kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL); });
    EXPECT_EQ(said.find("Unexpected problem during triangle orientation") != std::string::npos,
              !bothWays)
        << said;
    EXPECT_EQ(a->work, 8u);
    EXPECT_EQ(b->work, 8u);
    kpgErrorClearLast();
  }
}

// A sphere with one reversed triangle and one extra link, made one way
// only, between two far triangles that agree: the mesh no longer agrees
// everywhere, and the reversed triangle is still the one turned.
TEST_F(Passes, AOneWayLinkAcrossASphereLeavesTheReversedTriangleToBeFlipped) {
  sphere(8, 16);
  kotTriangle *far = object->triangles;
  for (int i = 0; i < 40; i++) far = far->next;
  reverse(object->triangles->next->next);
  kotTriangleAddNeighbour(object->triangles->next->next->next->next, far, 0, 0);
  ASSERT_EQ(inwardTriangles(), 1);
  kotSetting.flipMode = 4;
  printed([&] { kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL); });
  kpgErrorClearLast();
  EXPECT_EQ(inwardTriangles(), 0);
  for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_EQ(t->work, 8u);
}

TEST_F(Passes, AMoebiusStripKeepsItsOrientation) {
  // A strip of quads whose ends meet with a half turn.
  const int n = 12;
  auto p = [&](int i, int side) -> Point {
    double a = 2 * M_PI * i / n, w = side ? 0.3 : -0.3;
    double r = 2 + w * std::cos(a / 2);
    return {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)),
            static_cast<float>(w * std::sin(a / 2))};
  };
  for (int i = 0; i < n; i++) {
    Point a = p(i, 0), b = p(i, 1), c = p(i + 1, 0), d = p(i + 1, 1);
    if (i == n - 1) std::swap(c, d); // the half turn
    tri(a, c, b);
    tri(b, c, d);
  }
  std::vector<std::array<kotVertex *, 3>> before;
  for (kotTriangle *t = object->triangles; t; t = t->next)
    before.push_back({t->vertices[0], t->vertices[1], t->vertices[2]});
  kotSetting.flipMode = 4;
  kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
  size_t i = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next, i++)
    EXPECT_EQ(t->vertices[1], before[i][1]);
}

int answers = 0;
int answerYesOnce(int, int) { return answers++ == 0 ? 1 : 0; }

TEST_F(Passes, TheQuestionReversesTheChoiceOnYes) {
  sphere(6, 12);
  reverse(object->triangles);
  kotSetFrameCalls(nullptr, answerYesOnce);
  kotSetting.flipMode = 12;
  answers = 0;
  kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
  kotSetFrameCalls(nullptr, nullptr);
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(inwardTriangles(), object->triangleCount); // the reversed one's way
}

// ---------------------------------------------------------------------------
// Needles and small triangles
// ---------------------------------------------------------------------------

// A needle between two fans: its short edge (length s) collapses.
TEST_F(Passes, ANeedleWithNeighboursCollapsesAndOneOnTheBorderStays) {
  kotSetSmallTriangleParams(0.01f, 10);
  for (float shortEdge : {0.01f, 0.0102f}) {
    kotObjectClear(object);
    kotOctreeFree(group, group->root);
    group->root = kotOctreeCellAlloc();
    // Short edge H-I at x = 0, long edges of length 1 (100 times) to the apex.
    Point h = {0, 0, 0}, i = {0, shortEdge, 0}, apex = {1, shortEdge / 2, 0};
    tri(h, apex, i);
    tri(h, {0.5f, -1, 0}, apex);
    tri(i, apex, {0.5f, 1, 0});
    EXPECT_EQ(kotGroupRemoveThinTrianglesRange(group, KOT_RANGE_ALL, 0),
              shortEdge == 0.01f ? 1 : 0);
  }
  // Alone (on the border) the needle stays.
  kotObjectClear(object);
  tri({5, 0, 0}, {6, 0.005f, 0}, {5, 0.01f, 0});
  EXPECT_EQ(kotGroupRemoveThinTrianglesRange(group, KOT_RANGE_ALL, 0), 0);
}

TEST_F(Passes, FiveTrianglesAtTenPercentGiveTheWarning) {
  kotSetSmallTriangleParams(0.05f, 10);
  tri({0, 0, 0}, {1, 0, 0}, {0.5f, 0.01f, 0}); // small: height 0.01
  tri({0, 0, 0}, {0.5f, -1, 0}, {1, 0, 0});
  tri({1, 0, 0}, {1, 1, 0}, {0.5f, 0.01f, 0});
  tri({0, 0, 0}, {0.5f, 0.01f, 0}, {0, 1, 0});
  tri({0, 1, 0}, {0.5f, 0.01f, 0}, {1, 1, 0});
  kpgMessageSaveSettings();
  kpgMessage.warningLevel = 2;
  std::string said = printed([&] { kotGroupRemoveSmallTriangles(group, KOT_RANGE_ALL); });
  kpgMessageRestoreSettings();
  EXPECT_NE(said.find("More than 10% of triangles are small, removal aborted"), std::string::npos)
      << said;
  EXPECT_EQ(object->triangleCount, 5);
}

// A triangle with edges near 6e19 has a NaN height (the squares overflow):
// the scan counts it small, as it does every triangle when the size is NaN.
TEST_F(Passes, ANaNHeightOrSizeCountsAsSmallInTheScan) {
  struct Case {
    float size;
    const char *found;
  } cases[] = {{1e-3f, "Found 9 - 0 fixed"}, {NAN, "Found 33 - 0 fixed"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    TearDown();
    SetUp();
    // A 4x4 grid whose first column is squeezed to 1e-5: eight slivers.
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        float x0 = i * 0.25f, x1 = i ? (i + 1) * 0.25f : 1e-5f, y0 = j * 0.25f, y1 = y0 + 0.25f;
        tri({x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0});
        tri({x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0});
      }
    tri({3e19f, 0, 0}, {-3e19f, 1, 0}, {0, 3e19f, 1});
    kotSetSmallTriangleParams(c.size, 50);
    kpgMessageSaveSettings();
    kpgMessage.printFlags |= 0x4;
    std::string said = printed([&] { kotGroupRemoveSmallTriangles(group, KOT_RANGE_ALL); });
    kpgMessageRestoreSettings();
    EXPECT_NE(said.find(c.found), std::string::npos) << said;
    // The slivers lie on the border and the huge triangle has no neighbours:
    // nothing can collapse.
    EXPECT_EQ(object->triangleCount, 33);
  }
}

TEST_F(Passes, ASmallTrianglesApexGoesOntoItsLongestEdge) {
  kotSetSmallTriangleParams(0.05f, 100);
  tri({0, 0, 0}, {1, 0, 0}, {0.5f, 0.01f, 0}); // small
  tri({0, 0, 0}, {0.5f, -1, 0}, {1, 0, 0});    // its neighbour across the long edge
  tri({1, 0, 0}, {1, 1, 0}, {0.5f, 0.01f, 0});
  tri({0, 0, 0}, {0.5f, 0.01f, 0}, {0, 1, 0});
  tri({0, 1, 0}, {0.5f, 0.01f, 0}, {1, 1, 0});
  double area = 0;
  auto total = [&] {
    double a = 0;
    for (kotTriangle *t = object->triangles; t; t = t->next) {
      const float *p = t->vertices[0]->coord->position, *q = t->vertices[1]->coord->position,
                  *r = t->vertices[2]->coord->position;
      a += 0.5 * ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
    }
    return a;
  };
  area = total();
  kotGroupRemoveSmallTriangles(group, KOT_RANGE_ALL);
  // The small one is gone, its neighbour split at the apex: still five, the
  // same area, no small triangle left.
  EXPECT_EQ(object->triangleCount, 5);
  EXPECT_NEAR(total(), area, 1e-5);
  for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_GT(t->normal[2], 0);
}

// The triangles of the object whose height over their longest edge is
// under the limit (all lie in z = 0).
int smallTriangles(kotObject *o, float height) {
  int n = 0;
  for (kotTriangle *t = o->triangles; t; t = t->next) {
    const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                *c = t->vertices[2]->coord->position;
    float cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    float longest = 0;
    for (auto [u, v] : {std::pair{a, b}, {b, c}, {c, a}})
      longest = std::max(longest, std::hypot(v[0] - u[0], v[1] - u[1]));
    n += std::fabs(cross) / longest < height;
  }
  return n;
}

// The pass works on the range it is given, whatever marks the triangles
// carry from earlier passes, with loose vertices in the group or not (the
// scan by coordinates meets only the octree's).
TEST_F(Passes, SmallTrianglesGoInTheRangeGivenWhateverTheirOldMarks) {
  struct Case {
    float range;
    bool loose;
    int leftNear, leftFar;
  } cases[] = {
      {KOT_RANGE_ALL, false, 0, 0}, {0, false, 0, 1}, {10, false, 1, 0},
      {KOT_RANGE_ALL, true, 1, 0},  {10, true, 2, 0},
  };
  // The five triangles of the test above, shifted along x: the first small.
  auto smallFan = [this](kotObject *o, float dx) {
    auto p = [dx](float x, float y) { return Point{x + dx, y, 0}; };
    tri(p(0, 0), p(1, 0), p(0.5f, 0.01f), o);
    tri(p(0, 0), p(0.5f, -1), p(1, 0), o);
    tri(p(1, 0), p(1, 1), p(0.5f, 0.01f), o);
    tri(p(0, 0), p(0.5f, 0.01f), p(0, 1), o);
    tri(p(0, 1), p(0.5f, 0.01f), p(1, 1), o);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " loose " << c.loose);
    TearDown();
    SetUp();
    kotObject *far = kotLodGetObject(kotLodGroupGetLod(lodGroup, 10, -1, nullptr), nullptr, 0);
    smallFan(object, 0);
    smallFan(far, 5);
    if (c.loose) {
      // Small (height 0.01) so that the loose coordinates' triangle is weighed;
      // with no neighbour to collapse onto it stays.
      const float p[3][3] = {{20, 0, 0}, {21, 0, 0}, {20.5f, 0.01f, 0}};
      kotVertex *v[3];
      for (int i = 0; i < 3; i++)
        v[i] = kotVertexCreateLoose(group, 0, p[i], nullptr, nullptr, nullptr);
      kotObjectAddTriangle(group, object, v[0], v[1], v[2]);
    }
    kotGroupSetTriangleMarks(group, KOT_RANGE_ALL, 7);
    kotSetSmallTriangleParams(0.05f, 100);
    kotGroupRemoveSmallTriangles(group, c.range);
    EXPECT_EQ(smallTriangles(object, 0.05f), c.leftNear);
    EXPECT_EQ(smallTriangles(far, 0.05f), c.leftFar);
    EXPECT_EQ(object->triangleCount, c.loose ? 6 : 5);
    EXPECT_EQ(far->triangleCount, 5);
  }
}

// ---------------------------------------------------------------------------
// Edge reduction and normal welding
// ---------------------------------------------------------------------------

TEST_F(Passes, EdgeReductionLeavesLongEdgesAndKeepsTheBorderPoint) {
  for (int x = 0; x < 3; x++)
    for (int y = 0; y < 3; y++) {
      tri({float(x), float(y), 0}, {float(x + 1), float(y), 0}, {float(x + 1), float(y + 1), 0});
      tri({float(x), float(y), 0}, {float(x + 1), float(y + 1), 0}, {float(x), float(y + 1), 0});
    }
  kotSetEdgeReduceTolerance(0.5f);
  kotGroupEdgeReduceTriangles(group, KOT_RANGE_ALL);
  EXPECT_EQ(object->triangleCount, 18);
  // Move an interior point next to a border one: it is merged onto the border.
  kotCoord *inner = coordAt(1, 1);
  const float near[3] = {1, 0.1f, 0};
  kotCoordMove(group, KOT_RANGE_ALL, inner, near, 0, nullptr);
  kotGroupEdgeReduceTriangles(group, KOT_RANGE_ALL);
  EXPECT_LT(object->triangleCount, 18);
  kotCoord *border = coordAt(1, 0);
  ASSERT_NE(border, nullptr);
  EXPECT_NE(border->vertices, nullptr);
  kotCoord *moved = coordAt(1, 0.1f);
  EXPECT_TRUE(!moved || !moved->vertices);
}

// A lone triangle whose short edge runs from corner k: the edge merges and
// the triangle goes, in the range given only.
TEST_F(Passes, EdgeReductionFindsTheShortEdgeAtEveryCornerInTheRangeGiven) {
  for (int k = 0; k < 3; k++)
    for (float range : {KOT_RANGE_ALL, 0.0f, 10.0f}) {
      SCOPED_TRACE(testing::Message() << "corner " << k << " range " << range);
      TearDown();
      SetUp();
      kotObject *far = kotLodGetObject(kotLodGroupGetLod(lodGroup, 10, -1, nullptr), nullptr, 0);
      Point p[3] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 1, 0}};
      tri(p[(3 - k) % 3], p[(4 - k) % 3], p[(5 - k) % 3], far);
      tri({5, 0, 0}, {6, 0, 0}, {5, 1, 0}); // no short edge
      kotSetEdgeReduceTolerance(0.2f);
      kotGroupEdgeReduceTriangles(group, range);
      EXPECT_EQ(far->triangleCount, range == 0 ? 1 : 0);
      EXPECT_EQ(object->triangleCount, 1);
    }
}

TEST_F(Passes, NormalWeldGroupsChainsOfSimilarNormals) {
  kotObject *o = kotLodGetObject(lod, nullptr, KOT_FORMAT_NORMAL);
  const float c[3] = {0, 0, 0};
  auto angle = [](double degrees) {
    return std::array<float, 3>{static_cast<float>(std::sin(degrees * M_PI / 180)), 0,
                                static_cast<float>(std::cos(degrees * M_PI / 180))};
  };
  // Three fan triangles around c whose normals at c lie 0, 4 and 8 degrees
  // apart: A-B and B-C within 5 degrees, A-C not.
  const float ring[4][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  double degrees[3] = {0, 4, 8};
  for (int i = 0; i < 3; i++) {
    auto n = angle(degrees[i]);
    kotObjectAddTriangle(group, o, withNormal(c, n[0], n[1], n[2]), withNormal(ring[i], 0, 0, 1),
                         withNormal(ring[i + 1], 0, 0, 1));
  }
  kotSetNormalWeldAngle(static_cast<float>(std::cos(5 * M_PI / 180)));
  kotGroupNormalWeldTriangles(group, KOT_RANGE_ALL);
  kotCoord *centre = coordAt(0, 0);
  int used = 0;
  for (kotVertex *v = centre->vertices; v; v = v->next)
    if (v->uses) {
      used++;
      EXPECT_NEAR(v->values[0], std::sin(4 * M_PI / 180), 1e-4);
    }
  EXPECT_EQ(used, 1);
}

// ---------------------------------------------------------------------------
// Welding
// ---------------------------------------------------------------------------

class Weld : public Passes {
 protected:
  // Two strips side by side, tessellated apart: the left one ends at x = 1
  // with `left` steps along y, the right one starts at x = 1 + gap with
  // `right` steps.
  void strips(float gap, int left, int right) {
    auto strip = [&](float x0, float x1, int steps) {
      for (int i = 0; i < steps; i++) {
        float y0 = float(i) / steps, y1 = float(i + 1) / steps;
        tri({x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0});
        tri({x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0});
      }
    };
    strip(0, 1, left);
    strip(1 + gap, 2 + gap, right);
  }

  // Edges that only one triangle uses, by coordinate.
  int openEdges() {
    std::map<std::pair<kotCoord *, kotCoord *>, int> uses;
    for (kotTriangle *t = object->triangles; t; t = t->next)
      for (int k = 0; k < 3; k++) {
        kotCoord *a = t->vertices[k]->coord, *b = t->vertices[(k + 1) % 3]->coord;
        uses[{std::min(a, b), std::max(a, b)}]++;
      }
    int open = 0;
    for (auto &[edge, n] : uses) open += n == 1;
    return open;
  }

  std::string traced(const std::function<void()> &run) {
    kpgMessageSaveSettings();
    kpgMessage.printFlags |= 0x4;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run();
    std::string out = testing::internal::GetCapturedStdout();
    out += testing::internal::GetCapturedStderr();
    kpgMessageRestoreSettings();
    return out;
  }

  static int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(Weld, ACrackBelowTheWeldDistanceIsClosedAWiderOneUntouched) {
  strips(0.001f, 4, 3);
  int before = openEdges();
  kotSetWeldParams(0.0005f, -1, 0.9659f, 0.7071f);
  std::string out = traced([&] { kotGroupWeldTriangles(group, KOT_RANGE_ALL); });
  EXPECT_EQ(openEdges(), before); // wider than the weld distance
  EXPECT_EQ(count(out, "kotGroupWeldTriangles with"), 1) << out;
  kotSetWeldParams(0.002f, -1, 0.9659f, 0.7071f);
  out = traced([&] { kotGroupWeldTriangles(group, KOT_RANGE_ALL); });
  // Closed: only the outer border is open, one edge at each end of both
  // strips along y = 0 and y = 1, and the 4 and 3 steps of the far sides.
  EXPECT_EQ(openEdges(), 2 + 2 + 4 + 3) << out;
  int sweeps = count(out, "kotGroupWeldTriangles with");
  EXPECT_GE(sweeps, 1);
  EXPECT_LE(sweeps, 2);
  for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_GT(t->normal[2], 0);
}

TEST_F(Weld, EdgeWeldMergesTheEndsOfLongEdgesSideBySide) {
  // Two triangles whose long edges lie side by side, 0.001 apart at both ends.
  tri({0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0});
  tri({0, -0.001f, 0}, {0.5f, -1, 0}, {1, -0.001f, 0});
  kotSetEdgeWeldTolerance(0.002f);
  kotGroupEdgeWeldTriangles(group, KOT_RANGE_ALL);
  kotCoord *left = coordAt(0, -0.0005f), *right = coordAt(1, -0.0005f);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_NE(left->vertices, nullptr);
  EXPECT_NE(right->vertices, nullptr);
  EXPECT_EQ(object->triangleCount, 2);
}

// ---------------------------------------------------------------------------
// Decimation
// ---------------------------------------------------------------------------

class Decimate : public Passes {
 protected:
  // An n x n grid of unit squares on z = height(x, y).
  void grid(int n, const std::function<float(int, int)> &height) {
    auto p = [&](int x, int y) -> Point { return {float(x), float(y), height(x, y)}; };
    for (int x = 0; x < n; x++)
      for (int y = 0; y < n; y++) {
        tri(p(x, y), p(x + 1, y), p(x + 1, y + 1));
        tri(p(x, y), p(x + 1, y + 1), p(x, y + 1));
      }
  }
};

TEST_F(Decimate, AFlatGridLosesItsInnerAndStraightBorderPoints) {
  grid(4, [](int, int) { return 0.0f; });
  kotSetDecimateParams(0, 0, 0.01f, 0.01f, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  // Only the four corners are needed: two triangles, the same area.
  EXPECT_EQ(object->triangleCount, 2);
  double area = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                *c = t->vertices[2]->coord->position;
    area += 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    EXPECT_GT(t->normal[2], 0);
  }
  EXPECT_NEAR(area, 16, 1e-4);
}

TEST_F(Decimate, ABumpAboveTheToleranceStays) {
  grid(4, [](int x, int y) { return x == 2 && y == 2 ? 0.5f : 0.0f; });
  kotSetDecimateParams(0, 0, 0.01f, 0.01f, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  kotCoord *bump = coordAt(2, 2, 0.5f);
  ASSERT_NE(bump, nullptr);
  EXPECT_NE(bump->vertices, nullptr);
  EXPECT_GT(object->triangleCount, 2);
  // With a target of half the triangles, the bump may go too.
  int before = object->triangleCount;
  kotSetDecimateParams(2, 50, 0.01f, 0.01f, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  EXPECT_LE(object->triangleCount, before / 2);
}

TEST_F(Decimate, ACollinearPolylineLosesItsInnerPointsAJunctionStays) {
  for (int i = 0; i < 5; i++) kotObjectAddLine(group, object, at(float(i), 0), at(float(i + 1), 0));
  kotObjectAddLine(group, object, at(2, 0), at(2, 3)); // three lines meet at (2, 0)
  kotSetDecimateParams(0, 0, 0.01f, 0.01f, 0.9962f);
  kotGroupDecimateLines(group, KOT_RANGE_ALL);
  EXPECT_EQ(length(object->lines), 3);
  kotCoord *junction = coordAt(2, 0);
  EXPECT_EQ(uses(junction->vertices, KOT_USE_LINE), 3);
}

} // namespace
