// Face tessellation: a table of trimmed faces of every surface type, each
// meshed and checked as a whole (watertight along its loops, no degenerate
// or flipped triangle, the analytic area within what the chord height
// allows, the sampled distance to the surface within the chord height), and
// the behaviours of the driver, the boundary conversion and trimming.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "ikglgrid.h"
#include "kapi/geometry/kgl_test_util.h"
#include "kgl_fixtures.h"
#include "knrb.h"
#include "kot.h"

using namespace kgltest;
using namespace kglfix;

namespace {

constexpr double PI = 3.14159265358979323846;
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

kglSurface *planeXY() { return kglSurfaceCreatePlane(O, X, Y, Z); }

// ---------------------------------------------------------------------------
// Mesh measures
// ---------------------------------------------------------------------------

using P3 = std::array<double, 3>;

P3 pos(const kotVertex *v) {
  return {v->coord->position[0], v->coord->position[1], v->coord->position[2]};
}
P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3 &a, const P3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const P3 &a) { return std::sqrt(dot(a, a)); }

std::vector<kotTriangle *> trianglesOf(const kotLodGroup *mesh) {
  std::vector<kotTriangle *> all;
  if (!mesh) return all;
  for (kotLod *lod = mesh->lods; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next)
      for (kotTriangle *t = o->triangles; t; t = t->next) all.push_back(t);
  return all;
}

double distanceToSegment(const P3 &p, const P3 &a, const P3 &b) {
  P3 ab = sub(b, a), ap = sub(p, a);
  double l = dot(ab, ab), t = l > 0 ? std::clamp(dot(ap, ab) / l, 0.0, 1.0) : 0;
  P3 q = {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]};
  return norm(sub(p, q));
}

struct Report {
  size_t triangles = 0;
  double area = 0;
  double worstDeviation = 0; // sampled distance from the triangles to the surface
  double worstBoundary = 0;  // distance of a mesh border vertex from the loops
  double loopLength = 0;     // of the loops in 3-D
  int degenerate = 0, flipped = 0;
};

// Measures the mesh against the surface and the face's loop polylines (in
// 3-D, through the surface, sampled finely).
Report measure(const kglFace *face, const kotLodGroup *mesh) {
  Report r;
  const kglSurface *surface = face->surface;
  std::vector<std::vector<P3>> loops;
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    double(*poly)[2] = nullptr, box[4];
    double chord = kglMaxChordHeight;
    kglSetMaxChordHeight(chord / 50);
    int n = kglLoopToParamPolygon(face->surface, loop, &poly, box);
    kglSetMaxChordHeight(chord);
    std::vector<P3> points;
    for (int i = 0; i < n; i++) {
      P3 p;
      kglSurfaceGetPoint(surface, poly[i], p.data());
      points.push_back(p);
    }
    std::free(poly);
    for (size_t i = 0; i + 1 < points.size(); i++)
      r.loopLength += norm(sub(points[i + 1], points[i]));
    loops.push_back(points);
  }
  using Key = std::array<float, 3>;
  std::map<std::pair<Key, Key>, int> edges;
  for (kotTriangle *t : trianglesOf(mesh)) {
    r.triangles++;
    P3 a = pos(t->vertices[0]), b = pos(t->vertices[1]), c = pos(t->vertices[2]);
    P3 n = cross(sub(b, a), sub(c, a));
    double twice = norm(n);
    r.area += twice / 2;

    if (twice <= 1e-12 * (dot(sub(b, a), sub(b, a)) + dot(sub(c, a), sub(c, a)))) r.degenerate++;
    P3 vn = {0, 0, 0};
    for (kotVertex *v : t->vertices)
      for (int k = 0; k < 3; k++) vn[k] += v->values[k];
    if (dot(n, vn) <= 0) r.flipped++;
    for (int e = 0; e < 3; e++) {
      const float *fp = t->vertices[e]->coord->position,
                  *fq = t->vertices[(e + 1) % 3]->coord->position;
      Key p = {fp[0], fp[1], fp[2]}, q = {fq[0], fq[1], fq[2]};
      edges[{std::min(p, q), std::max(p, q)}]++;
    }
    // Centre and edge middles against the surface.
    const P3 samples[4] = {
        {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3},
        {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2},
        {(b[0] + c[0]) / 2, (b[1] + c[1]) / 2, (b[2] + c[2]) / 2},
        {(a[0] + c[0]) / 2, (a[1] + c[1]) / 2, (a[2] + c[2]) / 2}};
    for (const P3 &s : samples) {
      double uv[2], q[3];
      if (kglSurfaceFindPoint(surface, nullptr, s.data(), uv, q, nullptr, nullptr) < 0) continue;
      r.worstDeviation =
          std::max(r.worstDeviation, std::hypot(s[0] - q[0], s[1] - q[1], s[2] - q[2]));
    }
  }
  for (auto &[edge, uses] : edges) {
    if (uses != 1) continue;
    for (const Key &c : {edge.first, edge.second}) {
      P3 p = {c[0], c[1], c[2]};
      double best = 1e300;
      for (auto &loop : loops)
        for (size_t i = 0; i + 1 < loop.size(); i++)
          best = std::min(best, distanceToSegment(p, loop[i], loop[i + 1]));
      r.worstBoundary = std::max(r.worstBoundary, best);
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------

class GridTest : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    group_ = kotGroupCreate();
  }
  void TearDown() override {
    for (kglFace *face : faces_) kglFaceDestroy(face);
    kotGroupDelete(group_);
    kglSetMaxChordHeight(0);
    kglSetMaxEdgeAngle(0);
    kglSetMaxEdgeLength(-1);
    kglSetTolerance(0);
  }
  void settings(double chord, double angle = 0.5) {
    kglSetMaxChordHeight(chord);
    kglSetMaxEdgeAngle(angle);
    kglSetTolerance(chord / 10);
  }
  kglFace *keep(kglFace *face) {
    faces_.push_back(face);
    return face;
  }
  kotLodGroup *mesh(kglFace *face) { return kglFaceTessellate(group_, face, 1); }

  kotGroup *group_ = nullptr;
  std::vector<kglFace *> faces_;
};

// One row of the table: a face, its analytic area and the smallest radius of
// curvature, which scales the area allowance.
struct Case {
  std::string name;
  std::function<kglFace *()> make;
  double area;
  double radius;
};

double zone(double r, double v0, double v1, double du) {
  return r * r * du * (std::sin(v1) - std::sin(v0));
}

std::vector<Case> everyType() {
  std::vector<Case> cases;
  // Plane 10 x 6 with a round hole of radius 1 and a square hole of 1.5.
  cases.push_back({"plane with holes",
                   [] {
                     return makeFace(kglSurfaceCreatePlane(O, X, Y, Z),
                                     {rectLoop(0, 0, 10, 6), circleLoop(3, 3, 1, true),
                                      polygonLoop({{6, 2}, {6, 3.5}, {7.5, 3.5}, {7.5, 2}})});
                   },
                   60 - PI - 2.25, 1e9});
  // Cylinder radius 2, height 3: a patch from -0.8 to 0.8 across the seam.
  cases.push_back({"cylinder across the seam",
                   [] {
                     return makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3),
                                     {rectLoop(-0.8, 0, 0.8, 1)});
                   },
                   2 * 1.6 * 3, 2});
  // Full cylinder with a hole: v in 0..1, a round hole in the parameter plane.
  cases.push_back({"cylinder all round",
                   [] {
                     return makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3),
                                     {rectLoop(0, 0, 2 * PI, 1)});
                   },
                   2 * PI * 2 * 3, 2});
  // Cone radius 2 at v = 0 shrinking to 0 at v = 1 (height 3): the apex.
  cases.push_back({"cone to its apex",
                   [] {
                     return makeFace(kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, 0),
                                     {rectLoop(0, 0, 2 * PI, 1)});
                   },
                   PI * 2 * std::sqrt(4 + 9), 0.5});
  cases.push_back({"cone patch across the seam",
                   [] {
                     return makeFace(kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, 0.5),
                                     {rectLoop(-1, 0, 1, 1)});
                   },
                   // frustum slant sqrt(1 + 9), radii 2 and 1, a third of the way round
                   (2.0 / (2 * PI)) * PI * (2 + 1) * std::sqrt(1 + 9), 1});
  cases.push_back({"sphere cap over the pole",
                   [] {
                     return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                                     {rectLoop(0, 0.6, 2 * PI, PI / 2)});
                   },
                   zone(2, 0.6, PI / 2, 2 * PI), 2});
  cases.push_back({"whole sphere",
                   [] {
                     return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                                     {rectLoop(0, -PI / 2, 2 * PI, PI / 2)});
                   },
                   4 * PI * 4, 2});
  cases.push_back({"sphere band across the equator",
                   [] {
                     return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                                     {rectLoop(0.5, -0.7, 2.5, 0.4)});
                   },
                   zone(2, -0.7, 0.4, 2.0), 2});
  // Torus major 5, minor 1: a patch round the outside.
  cases.push_back({"torus patch",
                   [] {
                     return makeFace(kglSurfaceCreateTorus(O, X, Y, Z, 5, X, Z, Y, 1),
                                     {rectLoop(0, -1, 1.5, 1)});
                   },
                   // area element (R + r cos v) r du dv
                   1.5 * (5 * 2 + 2 * std::sin(1.0)), 1});
  // Revolve a line from (2,0,0) to (3,0,3) about Z: a frustum.
  cases.push_back({"revolve",
                   [] {
                     double p[3] = {0, 0, 0};
                     kglSurface *s = kglSurfaceCreateRevolve(line(2, 0, 0, 1, 0, 3), p, Z);
                     return makeFace(s, {rectLoop(0, 0, 2.0, 1)});
                   },
                   (2.0 / (2 * PI)) * PI * (2 + 3) * std::sqrt(1 + 9), 2});
  // Revolve a half circle of radius 1 round Z at distance 3: the outside of
  // a torus, area (3 pi + 2) per unit of turn.
  cases.push_back({"revolve of an arc",
                   [] {
                     double p[3] = {0, 0, 0}, c[3] = {3, 0, 0}, range[2] = {-PI / 2, PI / 2};
                     kglCurve *arc = kglCurveCreateCircle(c, X, Z, nullptr, 1);
                     kglCurveSetRange(arc, range);
                     return makeFace(kglSurfaceCreateRevolve(arc, p, Z),
                                     {rectLoop(0, -PI / 2, 2, PI / 2)});
                   },
                   2 * (3 * PI + 2), 1});
  // Extrude a circle of radius 3 by 2 along Z: a round hole in the side.
  cases.push_back(
      {"extrude with a hole",
       [] {
         double c[3] = {0, 0, 0};
         kglSurface *s = kglSurfaceCreateExtrude(kglCurveCreateCircle(c, X, nullptr, Z, 3), Z, 2);
         return makeFace(s, {rectLoop(0, 0, PI, 1), circleLoop(PI / 2, 0.5, 0.25, true)});
       },
       // the hole's area through the parameter map: 3 per u, 2 per v
       3 * PI * 2 - PI * 0.25 * 0.25 * 3 * 2, 3});
  // Ruled between two parallel lines: a flat 4 x 3 rectangle, half of it.
  cases.push_back({"ruled",
                   [] {
                     return makeFace(
                         kglSurfaceCreateRuled(line(0, 0, 0, 4, 0, 0), line(0, 3, 0, 4, 0, 0)),
                         {polygonLoop({{0, 0}, {1, 0}, {0, 1}})});
                   },
                   6, 1e9});
  cases.push_back({"nurb sphere patch",
                   [] {
                     knrbSurface *n = knrbSurfaceCreateSphere(O, X, Y, Z, 2, 0, PI, -0.5, 1.0);
                     kglSurface *s = kglSurfaceCreateNurb(n);
                     return makeFace(
                         s, {rectLoop(s->rangeU[0], s->rangeV[0], s->rangeU[1], s->rangeV[1])});
                   },
                   zone(2, -0.5, 1.0, PI), 2});
  return cases;
}

} // namespace

TEST_F(GridTest, EveryTypeMeshesWatertightWithinTheChordHeight) {
  const double chord = 0.01;
  for (const Case &c : everyType()) {
    SCOPED_TRACE(c.name);
    settings(chord);
    kglFace *face = keep(c.make());
    kotLodGroup *lodGroup = mesh(face);
    ASSERT_NE(lodGroup, nullptr);
    Report r = measure(face, lodGroup);
    EXPECT_GT(r.triangles, 0u);
    EXPECT_EQ(r.degenerate, 0);
    EXPECT_EQ(r.flipped, 0);
    EXPECT_LE(r.worstDeviation, chord + 1e-6) << r.triangles << " triangles"; // float points
    EXPECT_LE(r.worstBoundary, chord);
    double allowance = c.area * 4 * chord / c.radius + r.loopLength * chord;
    EXPECT_NEAR(r.area, c.area, allowance) << r.triangles << " triangles";
  }
}

TEST_F(GridTest, AFaceBeyondItsWorkBoundIsMeshedAtTheFinestChordTheBoundAllows) {
  // Before, such a face failed (error 9069) and the shape went on without
  // it. Now it is meshed at an eased chord height, named in a warning, and
  // that mesh holds the eased chord as any mesh holds its own.
  const double chord = 0.001;
  for (const Case &c : everyType()) {
    SCOPED_TRACE(c.name);
    settings(chord);
    kglTessSettings bounded = kglTessSettingsCurrent();
    size_t asked = trianglesOf(kglFaceTessellate(group_, keep(c.make()), 1, &bounded)).size();
    bounded.maxFaceSquares = 64;
    kglFace *face = keep(c.make());
    testing::internal::CaptureStderr();
    kotLodGroup *lodGroup = kglFaceTessellate(group_, face, 1, &bounded);
    std::string told = testing::internal::GetCapturedStderr();
    ASSERT_NE(lodGroup, nullptr) << told;
    EXPECT_EQ(told.find("9069"), std::string::npos) << told;
    EXPECT_EQ(told.find("skipped"), std::string::npos) << told;
    size_t at = told.find("meshed at chord height ");
    double eased = chord;
    if (at != std::string::npos) eased = std::atof(told.c_str() + at + 23);
    Report r = measure(face, lodGroup);
    // Faces curved both ways need far more than 64 squares at this chord.
    bool twice = c.name.find("sphere") != std::string::npos ||
                 c.name.find("torus") != std::string::npos ||
                 c.name.find("of an arc") != std::string::npos;
    if (twice) {
      EXPECT_NE(at, std::string::npos) << told;
    }
    if (at == std::string::npos) {
      EXPECT_EQ(r.triangles, asked); // it fitted: meshed as asked
    } else {
      EXPECT_GT(eased, chord);
      EXPECT_LT(r.triangles, asked);
    }
    EXPECT_EQ(r.degenerate, 0);
    EXPECT_EQ(r.flipped, 0);
    EXPECT_LE(r.worstDeviation, eased + 1e-6) << r.triangles << " triangles";
    double allowance = c.area * 4 * eased / c.radius + r.loopLength * eased;
    EXPECT_NEAR(r.area, c.area, allowance) << r.triangles << " triangles";
  }
}

namespace {

double meshArea(const kotLodGroup *mesh) {
  double area = 0;
  for (kotTriangle *t : trianglesOf(mesh)) {
    P3 a = pos(t->vertices[0]), b = pos(t->vertices[1]), c = pos(t->vertices[2]);
    area += norm(cross(sub(b, a), sub(c, a))) / 2;
  }
  return area;
}

// A context of one face with its polygons converted, freed by its owner.
struct Converted {
  kglGrid context{};
  explicit Converted(kglFace *face) {
    context.face = face;
    context.surface = face->surface;
    context.forward = 1;
  }
  ~Converted() { kglGridFree(&context); }
};

} // namespace

TEST_F(GridTest, AWholeSphereMeetsEachPoleInOnePoint) {
  // The loop box snapped to the face's steps lies a rounding past the poles;
  // they are still poles, so every triangle at one shares its one point. With
  // the border vertices kept, nothing else would join a ring of points a
  // rounding apart into needles round each pole.
  settings(0.002);
  kglTessSettings kept = kglTessSettingsCurrent();
  kept.removeBogusVertices = 0;
  for (double v0 : {-PI / 2, 0.6}) {
    SCOPED_TRACE(v0);
    kglFace *face =
        keep(makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2), {rectLoop(0, v0, 2 * PI, PI / 2)}));
    kotLodGroup *lodGroup = kglFaceTessellate(group_, face, 1, &kept);
    ASSERT_NE(lodGroup, nullptr);
    std::map<int, std::set<const kotCoord *>> poles; // by side
    double shortest = 1e300;
    for (kotTriangle *t : trianglesOf(lodGroup))
      for (int k = 0; k < 3; k++) {
        const kotCoord *c = t->vertices[k]->coord;
        if (std::hypot(c->position[0], c->position[1]) < 1e-3) poles[c->position[2] > 0].insert(c);
        shortest =
            std::min(shortest, norm(sub(pos(t->vertices[k]), pos(t->vertices[(k + 1) % 3]))));
      }
    EXPECT_EQ(poles[1].size(), 1u);
    EXPECT_EQ(poles[0].size(), v0 < 0 ? 1u : 0u);
    EXPECT_GT(shortest, 1e-4);
  }
}

// Every triangle's neighbours (triangle, edge, flags) and every corner's uses,
// in list order.
using Links = std::vector<std::vector<std::array<const void *, 3>>>;
Links linksOf(const std::vector<kotTriangle *> &triangles) {
  Links out;
  for (kotTriangle *t : triangles) {
    out.emplace_back();
    for (kotNeighbour *n = t->neighbours; n; n = n->next)
      out.back().push_back(
          {n->triangle, (const void *)(intptr_t)n->edge, (const void *)(intptr_t)n->flags});
    for (kotVertex *v : t->vertices) {
      out.emplace_back();
      for (kotUse *u = v->uses; u; u = u->next)
        out.back().push_back({u->primitive, (const void *)(intptr_t)u->kind, nullptr});
    }
  }
  return out;
}

TEST_F(GridTest, FacesAreLinkedAsUnlinkingAndUpdatingEachTriangleInTurnWould) {
  // The plain rule: each triangle of a face unlinked and updated in list
  // order, once the face is whole. Faces that share points with faces meshed
  // before them (halves of one sphere and one cylinder, a whole sphere over
  // them) link across; the removal of border vertices on and off.
  for (int removal : {1, 0}) {
    SCOPED_TRACE(removal);
    settings(0.01);
    kglTessSettings s = kglTessSettingsCurrent();
    s.removeBogusVertices = (uint8_t)removal;
    std::vector<std::function<kglFace *()>> faces = {
        [] {
          return makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3), {rectLoop(0, 0, PI, 1)});
        },
        [] {
          return makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3), {rectLoop(PI, 0, 2 * PI, 1)});
        },
        [] {
          return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                          {rectLoop(0, -PI / 2, PI, PI / 2)});
        },
        [] {
          return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                          {rectLoop(PI, -PI / 2, 2 * PI, PI / 2)});
        },
        [] {
          return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                          {rectLoop(0, -PI / 2, 2 * PI, PI / 2)});
        },
        [] {
          return makeFace(kglSurfaceCreatePlane(O, X, Y, Z),
                          {rectLoop(-3, -3, 3, 3), circleLoop(0, 0, 2, true)});
        }};
    int across = 0;
    for (auto &make : faces) {
      std::vector<kotTriangle *> triangles =
          trianglesOf(kglFaceTessellate(group_, keep(make()), 1, &s));
      ASSERT_FALSE(triangles.empty());
      Links made = linksOf(triangles);
      for (kotTriangle *t : triangles) {
        kotTriangleUnlinkAdjacency(t);
        kotTriangleUpdate(t);
        for (kotNeighbour *n = t->neighbours; n; n = n->next)
          across += (n->flags & KOT_NEIGHBOUR_OTHER_OBJECT) ? 1 : 0;
      }
      EXPECT_TRUE(made == linksOf(triangles));
    }
    EXPECT_GT(across, 0);
  }
}

TEST_F(GridTest, ASquareInsideTheFaceGivesTwoTrianglesOnItsDiagonal) {
  settings(0.01);
  kglSetMaxEdgeLength(3.5); // the 9 x 9 face in 3 x 3 squares of 3
  kglFace *face = keep(makeFace(planeXY(), {rectLoop(0, 0, 9, 9)}));
  kotLodGroup *lodGroup = mesh(face);
  ASSERT_NE(lodGroup, nullptr);
  std::vector<kotTriangle *> middle;
  for (kotTriangle *t : trianglesOf(lodGroup)) {
    bool inside = true;
    for (kotVertex *v : t->vertices)
      for (int k = 0; k < 2; k++)
        inside = inside && v->coord->position[k] > 2.9f && v->coord->position[k] < 6.1f;
    if (inside) middle.push_back(t);
  }
  ASSERT_EQ(middle.size(), 2u);
  for (kotTriangle *t : middle) { // both hold the corners (3, 3) and (6, 6)
    int diagonal = 0;
    for (kotVertex *v : t->vertices) diagonal += v->coord->position[0] == v->coord->position[1];
    EXPECT_EQ(diagonal, 2);
  }
  EXPECT_NEAR(meshArea(lodGroup), 81, 1e-9);
}

TEST_F(GridTest, ALoopOfTooFewPointsIsSetAsideAndTheFaceStillMeshes) {
  settings(0.01);
  kglLoop *bad = polygonLoop({{2, 2}, {3, 3}}); // there and back: three points closed
  kglFace *face = keep(makeFace(planeXY(), {bad, rectLoop(0, 0, 5, 5)}));
  kpgErrorClearLast();
  kotLodGroup *lodGroup = mesh(face);
  ASSERT_NE(lodGroup, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KGL_ERR_GRID_BOUNDARY);
  EXPECT_NEAR(meshArea(lodGroup), 25, 1e-9);
  EXPECT_EQ(face->loops->next, bad); // moved behind the loop that converted
}

TEST_F(GridTest, AFaceThatCannotBeMeshedIsSkippedAndTheNextOneMeshes) {
  settings(0.01);
  kglFace *bad = keep(makeFace(planeXY(), {polygonLoop({{2, 2}, {3, 3}})}));
  int warnings = kpgWarningGetCount();
  EXPECT_EQ(mesh(bad), nullptr);
  EXPECT_GT(kpgWarningGetCount(), warnings);
  EXPECT_EQ(bad->mesh, nullptr);
  EXPECT_EQ(group_->lodGroups, nullptr); // its LOD group went again
  kglFace *good = keep(makeFace(planeXY(), {rectLoop(0, 0, 1, 1)}));
  EXPECT_NE(mesh(good), nullptr);
}

// The loop crosses itself at (1, 1): the graph traced by the turning rule
// goes round the outside of both lobes, touching itself at the crossing, and
// both lobes run counter-clockwise.
TEST_F(GridTest, AFigureEightIsResolvedIntoLobesThatRunCounterClockwise) {
  settings(0.01);
  kglFace *face = keep(makeFace(planeXY(), {polygonLoop({{0, 0}, {2, 2}, {2, 0}, {0, 2}})}));
  {
    Converted c(face);
    ASSERT_EQ(kglGridConvertBoundary(&c.context), 0);
    ASSERT_GE(c.context.loopCount, 1);
    double total = 0;
    for (int i = 0; i < c.context.loopCount; i++) {
      const double(*p)[2] = c.context.polygons[i];
      double sum = 0;
      for (int k = 1; k < c.context.counts[i]; k++)
        sum -= (p[k - 1][1] + p[k][1]) * (p[k][0] - p[k - 1][0]);
      EXPECT_GT(sum, 0);
      total += sum / 2;
    }
    EXPECT_NEAR(total, 2, 1e-12);
  }
  kotLodGroup *lodGroup = mesh(face);
  ASSERT_NE(lodGroup, nullptr);
  EXPECT_NEAR(meshArea(lodGroup), 2, 1e-9);
  Report r = measure(face, lodGroup);
  EXPECT_EQ(r.flipped, 0);
}

// Two rectangles, the second one crossing the first: the loops' graph gives
// the outline of their union and their overlap, and the face covers what
// lies inside an odd number of them, each place once.
TEST_F(GridTest, CrossingLoopsMeshWhatOneOfThemCovers) {
  settings(0.01);
  kglFace *face = keep(makeFace(planeXY(), {rectLoop(0, 0, 4, 2), rectLoop(3, -1, 5, 3)}));
  kotLodGroup *lodGroup = mesh(face);
  ASSERT_NE(lodGroup, nullptr);
  EXPECT_NEAR(meshArea(lodGroup), 8 + 8 - 2 * 2, 1e-9);
}

// A polygon of many sides crossing a rectangle, and the rectangle's corner
// cut off by a second one: the crossings of loops of many segments are
// each found, so the face covers what lies inside an odd number of loops.
TEST_F(GridTest, CrossingLoopsOfManySidesMeshWhatOneOfThemCovers) {
  settings(0.01);
  const int n = 120;
  std::vector<UV> round;
  for (int k = 0; k < n; k++) {
    double a = (2 * k + 1) * PI / n;
    round.push_back({5 + 2 * std::cos(a), 5 + 2 * std::sin(a)});
  }
  // The polygon's area below the rectangle's top side (y = 5.7), clipped.
  auto below = [&](double top) {
    std::vector<UV> out;
    for (int k = 0; k < n; k++) {
      UV p = round[k], q = round[(k + 1) % n];
      if (p[1] <= top) out.push_back(p);
      if ((p[1] <= top) != (q[1] <= top)) {
        double f = (top - p[1]) / (q[1] - p[1]);
        out.push_back({p[0] + f * (q[0] - p[0]), top});
      }
    }
    double area = 0;
    for (size_t k = 0; k < out.size(); k++) {
      const UV &p = out[k], &q = out[(k + 1) % out.size()];
      area += (p[0] * q[1] - q[0] * p[1]) / 2;
    }
    return area;
  };
  const double whole = n / 2.0 * 4 * std::sin(2 * PI / n);
  kglFace *face = keep(
      makeFace(planeXY(), {rectLoop(0, 0, 10, 5.7), polygonLoop(round), rectLoop(8, 4, 12, 6)}));
  kotLodGroup *lodGroup = mesh(face);
  ASSERT_NE(lodGroup, nullptr);
  const double area = 57 + whole - 2 * below(5.7) + 8 - 2 * 2 * 1.7;
  EXPECT_NEAR(meshArea(lodGroup), area, 1e-6); // the crossings snapped to the grid
  EXPECT_EQ(measure(face, lodGroup).flipped, 0);
}

// The same on a cylinder, where the crossings are refined on the surface.
TEST_F(GridTest, CrossingLoopsOnACurvedSurfaceMeshWhatOneOfThemCovers) {
  settings(0.001);
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3);
  kglFace *face = keep(makeFace(cylinder, {rectLoop(0, 0, 2, 0.5), rectLoop(1.5, 0.25, 3, 0.75)}));
  kotLodGroup *lodGroup = mesh(face);
  ASSERT_NE(lodGroup, nullptr);
  double area = (1 + 0.75 - 2 * 0.125) * 2 * 3; // parameter area times radius times height
  EXPECT_NEAR(meshArea(lodGroup), area, area * 4 * 0.001 / 2);
  Report r = measure(face, lodGroup);
  EXPECT_EQ(r.flipped, 0);
  EXPECT_LE(r.worstDeviation, 0.001 + 1e-6);
}

TEST_F(GridTest, LoopsThatDoNotTouchStayAsConverted) {
  settings(0.01);
  kglFace *face = keep(makeFace(planeXY(), {rectLoop(0, 0, 10, 10), circleLoop(5, 5, 2, true)}));
  Converted c(face);
  ASSERT_EQ(kglGridConvertBoundary(&c.context), 0);
  EXPECT_EQ(c.context.loopCount, 2);
  EXPECT_EQ(c.context.counts[0], 5);
  EXPECT_EQ(c.context.classes[1] & KGL_GRID_LOOP_REVERSED, KGL_GRID_LOOP_REVERSED);
}

TEST_F(GridTest, TheNurbsDepthLimitHolds) {
  settings(0.001);
  auto depthOf = [&](int limit) {
    ikglSurfaceMin = 0;
    ikglSurfaceMax = (uint8_t)limit;
    knrbSurface *n = knrbSurfaceCreateSphere(O, X, Y, Z, 2, 0, PI, -0.5, 1.0);
    kglSurface *s = kglSurfaceCreateNurb(n);
    kglFace *face =
        keep(makeFace(s, {rectLoop(s->rangeU[0], s->rangeV[0], s->rangeU[1], s->rangeV[1])}));
    Converted c(face);
    EXPECT_EQ(kglGridConvertBoundary(&c.context), 0);
    EXPECT_EQ(kglGridCreateBoxLattice(&c.context), 0);
    EXPECT_EQ(kglGridRefineNurb(&c.context), 0);
    int deepest = 0;
    for (kglGridSquare *q = c.context.squares; q; q = q->next)
      deepest = std::max(deepest, q->splitU + q->splitV);
    return deepest;
  };
  EXPECT_LE(depthOf(2), 2);
  EXPECT_GT(depthOf(30), 2);
  ikglSurfaceMax = 0; // read again from the environment
}

TEST_F(GridTest, AnImpossibleSideSplitFailsWithoutEndingTheProcess) {
  settings(0.01);
  kglFace *face = keep(makeFace(planeXY(), {rectLoop(0, 0, 4, 4)}));
  Converted c(face);
  ASSERT_EQ(kglGridConvertBoundary(&c.context), 0);
  ASSERT_EQ(kglGridCreateBoxLattice(&c.context), 0);
  kglGridSquare *square = c.context.squares;
  square->c[0]->edges[0]->count = 0; // as if its line had been intersected
  kpgErrorClearLast();
  EXPECT_EQ(kglGridSideSplit(&c.context, 0, square->c[0], square->c[1], 0.5), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KGL_ERR_GRID_SIDE_SPLIT);
  EXPECT_EQ(kglGridSquareSubDivide(&c.context, square, 0, 0.5), -1);
}

TEST_F(GridTest, ADroppedSquareFailsTheFaceInsteadOfLeavingAHole) {
  settings(0.01);
  kglSetMaxEdgeLength(1.5);
  kglFace *face = keep(makeFace(planeXY(), {rectLoop(0, 0, 4, 4)}));
  Converted c(face);
  ASSERT_EQ(kglGridConvertBoundary(&c.context), 0);
  ASSERT_EQ(kglGridCreateBoxLattice(&c.context), 0);
  kotLodGroup *group = kotLodGroupCreate();
  kotGroupAddLodGroup(group_, group);
  kotLod *lod = kotLodCreate();
  kotLodGroupAppendLod(group, lod);
  c.context.group = group_;
  c.context.lod = lod;
  c.context.paramSense = 1;
  c.context.vertexKey = 1;
  c.context.object = kotLodGetObject(lod, nullptr, 1);
  // One lattice line no longer runs straight: its squares cannot be classified.
  c.context.squares->c[1]->v += 1;
  EXPECT_EQ(kglGridTrim(&c.context), -1);
  kotLodGroupDelete(group);
}

TEST_F(GridTest, OuterLoopsEndClockwiseOnAForwardSurfaceAndStayOnAReversedOne) {
  settings(0.01);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "forward");
    kglSurface *plane = planeXY();
    if (reversed) kglSurfaceReverse(plane);
    kglLoop *loop = rectLoop(0, 0, 2, 2); // counter-clockwise
    kglFace *face = keep(makeFace(plane, {loop}));
    ASSERT_NE(mesh(face), nullptr);
    EXPECT_EQ(loop->type, KGL_LOOP_OUTER);
    double(*poly)[2] = nullptr, box[4];
    int n = kglLoopToParamPolygon(plane, loop, &poly, box);
    double sum = 0;
    for (int i = 1; i < n; i++)
      sum -= (poly[i - 1][1] + poly[i][1]) * (poly[i][0] - poly[i - 1][0]);
    std::free(poly);
    EXPECT_EQ(sum < 0, !reversed);
  }
}

TEST_F(GridTest, LengthSplittingCutsIntoEqualPiecesAndNeighboursShareTheirSideVertices) {
  settings(0.01);
  kglFace *face = keep(makeFace(planeXY(), {rectLoop(0, 0, 5, 1)}));
  Converted c(face);
  ASSERT_EQ(kglGridConvertBoundary(&c.context), 0);
  ASSERT_EQ(kglGridCreateBoxLattice(&c.context), 0);
  kglSetMaxEdgeLength(2); // the square measures 2.5 of it across
  ASSERT_EQ(kglGridSquareSplitByLength(&c.context, c.context.squares), 0);
  std::vector<double> widths;
  for (kglGridSquare *q = c.context.squares; q; q = q->next)
    widths.push_back(q->c[1]->u - q->c[0]->u);
  ASSERT_EQ(widths.size(), 3u);
  for (double w : widths) EXPECT_NEAR(w, widths[0], 1e-9);
  // The middle and right pieces share a side: cut across both at the same
  // height, the shared side gets one new vertex.
  int before = 0;
  for (kglGridVertex *v = c.context.vertices; v; v = v->next) before++;
  kglGridSquare *middle = c.context.squares->next, *right = middle->next;
  ASSERT_EQ(kglGridSquareSubDivide(&c.context, middle, 1, 0.5), 0);
  ASSERT_EQ(kglGridSquareSubDivide(&c.context, right, 1, 0.5), 0);
  int after = 0;
  for (kglGridVertex *v = c.context.vertices; v; v = v->next) after++;
  EXPECT_EQ(after - before, 3);
}

TEST_F(GridTest, AConeLatticeHasALineAtAnApexInsideTheFace) {
  settings(0.01);
  // Radius 2 at v = 0 through 0 at v = 0.5 to -2 at v = 1: a double cone.
  kglFace *face =
      keep(makeFace(kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, -1), {rectLoop(0, 0, 1, 1)}));
  Converted c(face);
  ASSERT_EQ(kglGridConvertBoundary(&c.context), 0);
  ASSERT_EQ(kglGridCreateConeLattice(&c.context), 0);
  bool apexLine = false;
  double apex = std::floor(0.5 / c.context.stepV + 0.5) * c.context.stepV;
  for (kglGridVertex *v = c.context.vertices; v; v = v->next) apexLine = apexLine || v->v == apex;
  EXPECT_TRUE(apexLine);
  kotLodGroup *lodGroup =
      mesh(keep(makeFace(kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, -1), {rectLoop(0, 0, 1, 1)})));
  ASSERT_NE(lodGroup, nullptr);
  Report r = measure(faces_.back(), lodGroup);
  EXPECT_EQ(r.flipped, 0);
  EXPECT_EQ(r.degenerate, 0);
}

// Loop sides that lie exactly on lattice lines: on a cylinder the lattice
// lines fall on every sixteenth of the turn, and so do these notches.
TEST_F(GridTest, LoopSidesOnLatticeLinesMeshCompletely) {
  settings(0.01);
  const std::vector<std::vector<UV>> shapes = {
      {{0, 0}, {2 * PI, 0}, {2 * PI, 0.5}, {PI, 0.5}, {PI, 1}, {0, 1}},
      {{0, 0},
       {PI / 2, 0},
       {PI / 2, 0.5},
       {3 * PI / 2, 0.5},
       {3 * PI / 2, 0},
       {2 * PI, 0},
       {2 * PI, 1},
       {0, 1}},
      {{0, 0},
       {2 * PI, 0},
       {2 * PI, 1},
       {3 * PI / 2, 1},
       {3 * PI / 2, 0.5},
       {PI / 2, 0.5},
       {PI / 2, 1},
       {0, 1}},
  };
  for (const auto &shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.size() << " corners");
    kglFace *face =
        keep(makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3), {polygonLoop(shape)}));
    kotLodGroup *lodGroup = mesh(face);
    ASSERT_NE(lodGroup, nullptr);
    Report r = measure(face, lodGroup);
    EXPECT_EQ(r.flipped, 0);
    EXPECT_LE(r.worstBoundary, 0.01);
    double area = 1.5 * PI * 2 * 3;
    EXPECT_NEAR(r.area, area, area * 4 * 0.01 / 2 + r.loopLength * 0.01);
  }
}

namespace {

// Star-shaped polygons of pseudo-random radii round a centre, counter-
// clockwise, and their shoelace area.
std::vector<UV> star(uint64_t &seed, double cu, double cv, double r, int n) {
  std::vector<UV> points;
  for (int i = 0; i < n; i++) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    double f = 0.4 + 0.6 * (double)(seed >> 11) / 9007199254740992.0, a = 2 * PI * i / n;
    points.push_back({cu + r * f * std::cos(a), cv + r * f * std::sin(a)});
  }
  return points;
}

double shoelace(const std::vector<UV> &p) {
  double sum = 0;
  for (size_t i = 0; i < p.size(); i++) {
    const UV &a = p[i], &b = p[(i + 1) % p.size()];
    sum += a[0] * b[1] - b[0] * a[1];
  }
  return std::fabs(sum) / 2;
}

} // namespace

// Flat faces bounded by jagged stars with a jagged star hole, cut by many
// lattice lines: the mesh covers exactly the polygons' area, without a flipped
// or degenerate triangle, whatever the lines meet.
TEST_F(GridTest, JaggedFlatFacesAreCoveredExactly) {
  settings(0.01);
  uint64_t seed = 7;
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    kglSetMaxEdgeLength(round % 3 == 0 ? -1 : 0.35 + 0.1 * (round % 4));
    std::vector<UV> outer = star(seed, 2, 2, 2, 7 + round),
                    hole = star(seed, 2, 2, 0.6, 5 + round % 4);
    std::reverse(hole.begin(), hole.end());
    kglFace *face = keep(makeFace(planeXY(), {polygonLoop(outer), polygonLoop(hole)}));
    kotLodGroup *lodGroup = mesh(face);
    ASSERT_NE(lodGroup, nullptr);
    Report r = measure(face, lodGroup);
    EXPECT_EQ(r.flipped, 0);
    EXPECT_EQ(r.degenerate, 0);
    EXPECT_LE(r.worstBoundary, 1e-6);
    EXPECT_NEAR(r.area, shoelace(outer) - shoelace(hole), 1e-6);
  }
}

// Staircase loops on a cylinder, their corners on every sixteenth of the turn
// and every eighth of the height, where the lattice lines fall too.
TEST_F(GridTest, StaircasesOnLatticeLinesAreCoveredCompletely) {
  settings(0.01);
  uint64_t seed = 11;
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<UV> loop = {{0, 0}, {2 * PI, 0}};
    double uvArea = 0;
    for (int i = 15; i >= 0; i--) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      double h = (1 + (double)((seed >> 33) % 8)) / 8;
      loop.push_back({(i + 1) * PI / 8, h});
      loop.push_back({i * PI / 8, h});
      uvArea += h * PI / 8;
    }
    kglFace *face = keep(makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3), {polygonLoop(loop)}));
    kotLodGroup *lodGroup = mesh(face);
    ASSERT_NE(lodGroup, nullptr);
    Report r = measure(face, lodGroup);
    EXPECT_EQ(r.flipped, 0);
    EXPECT_EQ(r.degenerate, 0);
    EXPECT_LE(r.worstBoundary, 0.01);
    double area = uvArea * 2 * 3;
    EXPECT_NEAR(r.area, area, area * 4 * 0.01 / 2);
  }
}

// The crossings left on a sphere cap's rim (z = 0): points of the mesh there
// that are none of the loop's.
int straysOnTheRim(const kglFace *face, const kotLodGroup *lodGroup, double radius) {
  double(*polygon)[2] = nullptr, box[4];
  kglTessSettings s = kglTessSettingsCurrent();
  int n = kglLoopToParamPolygon(face->surface, face->loops, &polygon, box, &s, nullptr);
  std::vector<P3> rim;
  for (int i = 0; i < n; i++) {
    double P[3];
    if (kglSurfaceGetPoint(face->surface, polygon[i], P) == 0 && std::fabs(P[2]) < 1e-9 * radius)
      rim.push_back({P[0], P[1], P[2]});
  }
  std::free(polygon);
  if (rim.empty()) return -1;
  int strays = 0;
  std::set<const kotCoord *> seen;
  for (kotTriangle *t : trianglesOf(lodGroup))
    for (kotVertex *v : t->vertices) {
      if (std::fabs(v->coord->position[2]) > 1e-6 * radius || !seen.insert(v->coord).second)
        continue;
      double nearest = 1e300;
      for (const P3 &q : rim) nearest = std::min(nearest, norm(sub(pos(v), q)));
      strays += nearest > 1e-5 * radius;
    }
  return strays;
}

TEST_F(GridTest, NoCrossingIsLeftOnTheBorderOfACurvedFace) {
  // A dome's cap divides its rim as the cylinder below it does only when
  // every point on the rim is one of the loop's: a crossing of the lattice
  // that the removal leaves would be a point the neighbour does not have.
  // Where dropping the crossing would bend the filling past the chord height
  // (a rim segment crossed twice), the filling is a fan instead, which must
  // not turn a triangle over: on the torus (the last row) two fans in a row
  // on one border segment once left a sliver facing away from the surface.
  struct Row {
    double radius, tube; // a sphere's cap when the tube is 0, else a torus
    double chord, angle, tolerance;
  } rows[] = {
      {15, 0, 0.0275, 0.5, 0.1},
      {0.015, 0, 2.75e-5, 0.5, 0.1},
      {2, 0, 0.002, 0.5, 0.1},
      {40, 0, 0.05, 0.5, 0.1},
      {104.3429017495172, 20.757211073321265, 0.47193052378348477, 0.65897388117647882, 1 / 3.0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.radius);
    kglSetMaxChordHeight(row.chord);
    kglSetMaxEdgeAngle(row.angle);
    kglSetTolerance(row.chord * row.tolerance);
    const bool cap = row.tube == 0;
    kglFace *face =
        keep(cap ? makeFace(kglSurfaceCreateSphere(O, X, Y, Z, row.radius),
                            {rectLoop(0, 0, 2 * PI, PI / 2)})
                 : makeFace(kglSurfaceCreateTorus(O, X, Y, Z, row.radius, X, Z, Y, row.tube),
                            {rectLoop(0, -PI, 4.3749172099913016, PI)}));
    kotLodGroup *lodGroup = mesh(face);
    ASSERT_NE(lodGroup, nullptr);
    Report r = measure(face, lodGroup);
    EXPECT_EQ(r.flipped, 0);
    EXPECT_EQ(r.degenerate, 0);
    if (!cap) continue; // the torus face keeps crossings where a fan would turn over
    EXPECT_EQ(straysOnTheRim(face, lodGroup, row.radius), 0);
    EXPECT_LE(r.worstDeviation, row.chord + 1e-6 * row.radius); // float points
  }
}

namespace {

// Mesh edges, by their end points' positions merged within quantum, that
// are not used once each way: where the mesh is open. (The two sides of a
// seam give one point to within rounding, not bit for bit.) Edges that
// `border` accepts are the face's own open rim and are not counted.
int openEdges(const std::vector<kotTriangle *> &triangles, double quantum,
              const std::function<bool(const float *, const float *)> &border = nullptr) {
  using Key = std::array<long long, 3>;
  auto key = [quantum](const float *p) {
    return Key{std::llround(p[0] / quantum), std::llround(p[1] / quantum),
               std::llround(p[2] / quantum)};
  };
  std::map<std::pair<Key, Key>, int> uses;
  for (kotTriangle *t : triangles)
    for (int e = 0; e < 3; e++) {
      Key p = key(t->vertices[e]->coord->position),
          q = key(t->vertices[(e + 1) % 3]->coord->position);
      if (p != q && !(border && border(t->vertices[e]->coord->position,
                                       t->vertices[(e + 1) % 3]->coord->position)))
        uses[{p, q}]++;
    }
  int open = 0;
  for (auto &[edge, n] : uses) {
    auto back = uses.find({edge.second, edge.first});
    open += n != 1 || back == uses.end() || back->second != 1;
  }
  return open;
}

// A ring torus as another system hands it over: a rational NURBS of 60 degree
// arcs both ways (13 x 13 points, parameters 0 to 1), its sense reversed.
kglSurface *nurbsTorus(double major, double minor) {
  const double c30 = std::sqrt(3.0) / 2;
  double knots[16] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6};
  for (double &k : knots) k /= 6;
  std::vector<std::array<double, 4>> points;
  for (int i = 0; i < 13; i++) {
    double theta = i * PI / 6, a = i % 2 ? 1 / c30 : 1, wi = i % 2 ? c30 : 1;
    double rho = major + minor * a * std::cos(theta), z = minor * a * std::sin(theta);
    for (int j = 0; j < 13; j++) {
      double phi = j * PI / 6, b = j % 2 ? 1 / c30 : 1, w = wi * (j % 2 ? c30 : 1);
      points.push_back({rho * b * std::cos(phi) * w, rho * b * std::sin(phi) * w, z * w, w});
    }
  }
  knrbSurface *n = knrbSurfaceCreate(3, 16, knots, 3, 16, knots, 13, 13,
                                     reinterpret_cast<const double(*)[4]>(points.data()), 1, 0);
  kglSurface *s = kglSurfaceCreateNurb(n);
  if (s) s->flags |= KGL_SURFACE_REVERSED;
  return s;
}

// The circle through the surface's points at (u, v) = start + s * along for
// s = 0, 1/4 and 1/2, as an edge curve over 0 to 2 pi.
kglCurve *circleThrough(const kglSurface *s, const UV &start, const UV &along) {
  P3 p[3];
  for (int i = 0; i < 3; i++) {
    double uv[2] = {start[0] + i * along[0] / 4, start[1] + i * along[1] / 4};
    kglSurfaceGetPoint(s, uv, p[i].data());
  }
  double c[3], x[3], y[3];
  for (int k = 0; k < 3; k++) c[k] = (p[0][k] + p[2][k]) / 2;
  for (int k = 0; k < 3; k++) x[k] = p[0][k] - c[k], y[k] = p[1][k] - c[k];
  double r = std::hypot(x[0], x[1], x[2]), ry = std::hypot(y[0], y[1], y[2]);
  for (int k = 0; k < 3; k++) x[k] /= r, y[k] /= ry;
  kglCurve *circle = kglCurveCreateCircle(c, x, y, nullptr, r);
  double range[2] = {0, 2 * PI};
  kglCurveSetRange(circle, range);
  return circle;
}

// The whole face of a surface closed both ways (parameters 0 to 1), its loop
// the four sides of its two seams, each seam one edge with its 3-D circle.
kglFace *seamedFace(kglSurface *s) {
  kglEdge *alongU = kglEdgeCreate(circleThrough(s, {0, 0}, {1, 0}));
  kglEdge *alongV = kglEdgeCreate(circleThrough(s, {0, 0}, {0, 1}));
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(alongU, 1, psLine(0, 0, 1, 0)));
  kglLoopAddCoedge(loop, kglCoedgeCreate(alongV, 1, psLine(1, 0, 1, 1)));
  kglLoopAddCoedge(loop, kglCoedgeCreate(alongU, 0, psLine(1, 1, 0, 1)));
  kglLoopAddCoedge(loop, kglCoedgeCreate(alongV, 0, psLine(0, 1, 0, 0)));
  return makeFace(s, {loop});
}

} // namespace

TEST_F(GridTest, AWholeNurbsTorusMeetsItselfAlongItsSeams) {
  // One face, its loop the four seam sides: each seam is two sides of the
  // loop on one curve, and the mesh closes only when both keep the same
  // points. The lattice is refined square by square, so a crossing may lie on
  // one side only; at these chords (metres, R 25 mm, r 6 mm) one was left on
  // the tube's seam, a sliver hole, before its removal could take a fan.
  // Divided along the seams' edge curves, both sides take the edge's points
  // and meet bit for bit: each side's points were once the surface at the
  // parameters found for the edge's points, a search tolerance off the edge
  // and so apart.
  const unsigned char prefer = kglCoedgePrefer;
  for (bool edges : {false, true})
    for (double chord : {3e-4, 8.77e-4, 1e-3, 1.2e-3, 2e-3}) {
      SCOPED_TRACE(testing::Message() << edges << " " << chord);
      settings(chord, 1.309);
      kglSetTolerance(chord);
      kglCoedgePrefer = edges ? 2 : prefer;
      kglSurface *s = nurbsTorus(0.025, 0.006);
      ASSERT_NE(s, nullptr);
      kglFace *face = keep(
          edges ? seamedFace(s)
                : makeFace(s, {rectLoop(s->rangeU[0], s->rangeV[0], s->rangeU[1], s->rangeV[1])}));
      kotLodGroup *lodGroup = mesh(face);
      kglCoedgePrefer = prefer;
      ASSERT_NE(lodGroup, nullptr);
      EXPECT_EQ(openEdges(trianglesOf(lodGroup), edges ? 1e-13 : 1e-7), 0);
      Report r = measure(face, lodGroup);
      EXPECT_EQ(r.degenerate, 0);
      EXPECT_EQ(r.flipped, 0);
      EXPECT_LE(r.worstDeviation, chord * (1 + 1e-3)); // float points
      const double area = 4 * PI * PI * 0.025 * 0.006;
      EXPECT_NEAR(r.area, area, area * 4 * chord / 0.006);
    }
}

namespace {

// A biquadratic Bezier patch over a square of side size, its height
// a (u - 1/2)^2 - (b + c u) (v - 1/2)^2: bent up across u and down along v,
// the more so towards u = 1, as a loft through a waist is.
kglSurface *waistPatch(double size, double a, double b, double c) {
  auto height = [&](double u, double v) {
    return a * (u - 0.5) * (u - 0.5) - (b + c * u) * (v - 0.5) * (v - 0.5);
  };
  // Control values of a quadratic from its values at 0, 1/2 and 1.
  const double m[3][3] = {{1, 0, 0}, {-0.5, 2, -0.5}, {0, 0, 1}}, t[3] = {0, 0.5, 1};
  double knots[6] = {0, 0, 0, 1, 1, 1};
  double points[9][4];
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      double z = 0;
      for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++) z += m[i][p] * m[j][q] * height(t[p], t[q]);
      double *w = points[j * 3 + i];
      w[0] = size * t[i], w[1] = size * t[j], w[2] = z, w[3] = 1;
    }
  return kglSurfaceCreateNurb(knrbSurfaceCreate(3, 6, knots, 3, 6, knots, 3, 3, points, 0, 0));
}

// The farthest a triangle's interior lies from the surface, sampled on a
// lattice of n steps a side and measured to the nearest surface point.
double interiorDeviation(const kglSurface *surface, const kotLodGroup *mesh, int n) {
  double worst = 0;
  for (kotTriangle *t : trianglesOf(mesh)) {
    P3 a = pos(t->vertices[0]), b = pos(t->vertices[1]), c = pos(t->vertices[2]);
    for (int i = 0; i <= n; i++)
      for (int j = 0; i + j <= n; j++) {
        double s = double(i) / n, r = double(j) / n, uv[2], q[3], p[3];
        for (int k = 0; k < 3; k++) p[k] = a[k] + s * (b[k] - a[k]) + r * (c[k] - a[k]);
        if (kglSurfaceFindPoint(surface, nullptr, p, uv, q, nullptr, nullptr) < 0) continue;
        worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
      }
  }
  return worst;
}

} // namespace

TEST_F(GridTest, ALatticeSideBentAgainstItsSquareStaysWithinTheChord) {
  // The squares' tests measured points against the tangent plane at their
  // centres; across u the patch bends up as much as it bends down along v,
  // so a side at u = 1/2 sagged past the chord while every test passed.
  const double chord = 0.11942;
  settings(chord);
  kglSurface *s = waistPatch(10, 2, 0.2, 10);
  ASSERT_NE(s, nullptr);
  kglFace *face = keep(makeFace(s, {rectLoop(0, 0, 1, 1)}));
  kotLodGroup *lodGroup = mesh(face);
  ASSERT_NE(lodGroup, nullptr);
  EXPECT_LE(interiorDeviation(s, lodGroup, 8), chord);
  Report r = measure(face, lodGroup);
  EXPECT_EQ(r.flipped, 0);
}

TEST_F(GridTest, TheBorderFillingOfABentPatchStaysWithinTheChord) {
  // The loop runs on the patch's own border, so every border square is cut:
  // its inside part, loop points and lattice points, is triangulated as a
  // polygon whose diagonals join loop points far apart along a bent border.
  // Each row (a, c, chord) but the last lay past the chord, with no warning;
  // the last was within it and must stay so.
  struct Row {
    double a, c, chord;
  };
  const Row rows[] = {{1, 6, 0.054019},  {2, 1, 0.03433},   {2, 10, 0.0078676},
                      {0.5, 10, 0.0952}, {2, 3, 0.0098691}, {2, 10, 0.11942}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "a " << row.a << " c " << row.c << " chord " << row.chord);
    settings(row.chord);
    kglSurface *s = waistPatch(10, row.a, 0.2, row.c);
    ASSERT_NE(s, nullptr);
    kglFace *face = keep(makeFace(s, {rectLoop(0, 0, 1, 1)}));
    int warnings = kpgWarningGetCount();
    kotLodGroup *lodGroup = mesh(face);
    ASSERT_NE(lodGroup, nullptr);
    EXPECT_EQ(kpgWarningGetCount(), warnings);
    EXPECT_LE(interiorDeviation(s, lodGroup, 8), row.chord * (1 + 1e-4)); // float points
    Report r = measure(face, lodGroup);
    EXPECT_EQ(r.degenerate, 0);
    EXPECT_EQ(r.flipped, 0);
    EXPECT_LE(r.worstBoundary, row.chord);
    // Open only along the patch's sides (x or y at 0 or 10).
    auto rim = [](const float *p, const float *q) {
      auto on = [&](int k, float at) {
        return std::fabs(p[k] - at) < 1e-4f && std::fabs(q[k] - at) < 1e-4f;
      };
      return on(0, 0) || on(0, 10) || on(1, 0) || on(1, 10);
    };
    EXPECT_EQ(openEdges(trianglesOf(lodGroup), 1e-7, rim), 0);
  }
}
