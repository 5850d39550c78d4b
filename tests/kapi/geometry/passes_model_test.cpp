// The mesh preparation passes on solids whose faces were tessellated one at
// a time, as a shape's are: the faces' meshes do not share their edge points,
// so cracks and T-junctions open along every edge between faces. Checked as a
// viewer would: welding closes them without moving any point further than
// the weld distance, orientation turns every triangle out of the solid, and
// decimation stays within its tolerance of the original mesh.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "kapi/geometry/kgl_test_util.h"
#include "kgl_fixtures.h"
#include "kot.h"

using namespace kgltest;
using namespace kglfix;

namespace {

constexpr double PI = 3.14159265358979323846;
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
const double MZ[3] = {0, 0, -1}, TOP[3] = {0, 0, 3};

using P3 = std::array<double, 3>;

struct Model {
  std::string name;
  std::function<std::vector<kglFace *>()> faces;
  std::function<P3(const P3 &)> outward; // the solid's outward normal at a point
  bool thins;                            // decimation at the chord height removes points
};

std::vector<Model> models() {
  return {
      {"sphere of three faces",
       [] {
         auto part = [](double v0, double v1) {
           return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2), {rectLoop(0, v0, 2 * PI, v1)});
         };
         return std::vector<kglFace *>{part(0.6, PI / 2), part(-0.6, 0.6), part(-PI / 2, -0.6)};
       },
       [](const P3 &p) { return p; }, true},
      {"capped cylinder",
       [] {
         kglFace *side =
             makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3), {rectLoop(0, 0, 2 * PI, 1)});
         kglFace *bottom =
             makeFace(kglSurfaceCreatePlane(O, X, Y, MZ), {circleLoop(0, 0, 2, false)});
         kglFace *top = makeFace(kglSurfaceCreatePlane(TOP, X, Y, Z), {circleLoop(0, 0, 2, false)});
         return std::vector<kglFace *>{side, bottom, top};
       },
       [](const P3 &p) -> P3 {
         if (p[2] < 1e-3) return {0, 0, -1};
         if (p[2] > 3 - 1e-3) return {0, 0, 1};
         return {p[0], p[1], 0};
       },
       false}, // every point lies on a border circle: each one is needed
  };
}

P3 position(const kotCoord *c) { return {c->position[0], c->position[1], c->position[2]}; }
P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const P3 &a) { return std::sqrt(dot(a, a)); }
P3 cross(const P3 &a, const P3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::vector<kotTriangle *> triangles(kotGroup *group) {
  std::vector<kotTriangle *> all;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, KOT_RANGE_ALL); t;
       t = kotTriangleGetNext(KOT_RANGE_ALL, t))
    all.push_back(t);
  return all;
}

// Edges that only one triangle uses, by coordinate.
int openEdges(kotGroup *group) {
  std::map<std::pair<kotCoord *, kotCoord *>, int> uses;
  for (kotTriangle *t : triangles(group))
    for (int k = 0; k < 3; k++) {
      kotCoord *a = t->vertices[k]->coord, *b = t->vertices[(k + 1) % 3]->coord;
      uses[{std::min(a, b), std::max(a, b)}]++;
    }
  int open = 0;
  for (auto &[edge, n] : uses) open += n == 1;
  return open;
}

std::vector<P3> usedPositions(kotGroup *group) {
  std::vector<P3> points;
  std::map<kotCoord *, bool> seen;
  for (kotTriangle *t : triangles(group))
    for (kotVertex *v : t->vertices)
      if (!seen[v->coord]) {
        seen[v->coord] = true;
        points.push_back(position(v->coord));
      }
  return points;
}

double distanceToTriangle(const P3 &p, const P3 &a, const P3 &b, const P3 &c) {
  P3 ab = sub(b, a), ac = sub(c, a), n = cross(ab, ac);
  double nn = dot(n, n);
  if (nn > 0) {
    // Inside the prism over the triangle: the distance to its plane.
    P3 ap = sub(p, a);
    double u = dot(cross(ap, ac), n) / nn, v = dot(cross(ab, ap), n) / nn;
    if (u >= 0 && v >= 0 && u + v <= 1) return std::fabs(dot(ap, n)) / std::sqrt(nn);
  }
  auto segment = [&](const P3 &s, const P3 &e) {
    P3 se = sub(e, s), sp = sub(p, s);
    double l = dot(se, se), t = l > 0 ? std::clamp(dot(sp, se) / l, 0.0, 1.0) : 0;
    return norm(sub(sp, {se[0] * t, se[1] * t, se[2] * t}));
  };
  return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

class PassesOnModels : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    group_ = kotGroupCreate();
    kglSetMaxChordHeight(chord);
    kglSetMaxEdgeAngle(0.5);
    kglSetTolerance(chord / 10);
  }
  void TearDown() override {
    for (kglFace *face : faces_) kglFaceDestroy(face);
    kotGroupDelete(group_);
    kglSetMaxChordHeight(0);
    kglSetMaxEdgeAngle(0);
    kglSetTolerance(0);
  }
  kotGroup *tessellate(const Model &m) {
    for (kglFace *face : m.faces()) {
      faces_.push_back(face);
      EXPECT_NE(kglFaceTessellate(group_, face, 1), nullptr);
    }
    return group_;
  }
  // The cleaning the shape preparation runs before the welds, with its
  // default factors of the chord height.
  void clean(kotGroup *group) {
    kotOctreeRemoveDuplicateTriangles(group, KOT_RANGE_ALL);
    kotSetSmallTriangleParams(static_cast<float>(chord * 0.1), 10);
    kotGroupRemoveThinTriangles(group, KOT_RANGE_ALL);
    kotGroupRemoveSmallTriangles(group, KOT_RANGE_ALL);
  }
  void weld(kotGroup *group) {
    kotSetEdgeWeldTolerance(static_cast<float>(chord * 0.5));
    kotGroupEdgeWeldTriangles(group, KOT_RANGE_ALL);
    kotSetWeldParams(static_cast<float>(chord), -1, static_cast<float>(std::cos(15 * PI / 180)),
                     static_cast<float>(std::cos(45 * PI / 180)));
    kotGroupWeldTriangles(group, KOT_RANGE_ALL);
  }

  const double chord = 0.01;
  kotGroup *group_ = nullptr;
  std::vector<kglFace *> faces_;
};

TEST_F(PassesOnModels, WeldingClosesTheSeamsWithoutMovingAPointFurtherThanTheWeldDistance) {
  for (const Model &m : models()) {
    SCOPED_TRACE(m.name);
    SetUp();
    kotGroup *group = tessellate(m);
    clean(group);
    std::vector<P3> before = usedPositions(group);
    int open = openEdges(group);
    ASSERT_GT(open, 0); // the faces' meshes do not meet
    weld(group);
    EXPECT_EQ(openEdges(group), 0) << "open before: " << open;
    // Every point in use lies within the weld distance of a point before.
    double worst = 0;
    for (const P3 &p : usedPositions(group)) {
      double best = 1e300;
      for (const P3 &q : before) best = std::min(best, norm(sub(p, q)));
      worst = std::max(worst, best);
    }
    EXPECT_LE(worst, chord * (1 + 1e-5));
    TearDown();
    faces_.clear();
  }
  SetUp();
}

TEST_F(PassesOnModels, OrientationTurnsEveryTriangleOutOfTheSolid) {
  for (const Model &m : models()) {
    SCOPED_TRACE(m.name);
    SetUp();
    kotGroup *group = tessellate(m);
    clean(group);
    weld(group);
    // Turn every third triangle over; the pass must bring them back.
    int n = 0;
    for (kotTriangle *t : triangles(group))
      if (n++ % 3 == 0) {
        kotTriangleUnlinkAdjacency(t);
        std::swap(t->vertices[1], t->vertices[2]);
        kotTriangleUpdate(t);
      }
    kotSetting.flipMode = 5; // convex choice
    kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
    int inward = 0;
    for (kotTriangle *t : triangles(group)) {
      P3 c = {0, 0, 0};
      for (kotVertex *v : t->vertices)
        for (int i = 0; i < 3; i++) c[i] += v->coord->position[i] / 3;
      P3 normal = {t->normal[0], t->normal[1], t->normal[2]};
      if (dot(normal, m.outward(c)) <= 0) inward++;
    }
    EXPECT_EQ(inward, 0) << triangles(group).size() << " triangles";
    TearDown();
    faces_.clear();
  }
  SetUp();
}

TEST_F(PassesOnModels, DecimationStaysWithinItsToleranceOfTheOriginal) {
  for (const Model &m : models()) {
    SCOPED_TRACE(m.name);
    SetUp();
    kotGroup *group = tessellate(m);
    clean(group);
    weld(group);
    std::vector<P3> original = usedPositions(group);
    size_t count = triangles(group).size();
    const float tolerance = static_cast<float>(chord);
    kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    std::vector<kotTriangle *> after = triangles(group);
    if (m.thins)
      EXPECT_LT(after.size(), count);
    else
      EXPECT_EQ(after.size(), count);
    EXPECT_EQ(openEdges(group), 0);
    // The largest distance of an original point from the decimated mesh.
    double worst = 0;
    for (const P3 &p : original) {
      double best = 1e300;
      for (kotTriangle *t : after)
        best = std::min(best, distanceToTriangle(p, position(t->vertices[0]->coord),
                                                 position(t->vertices[1]->coord),
                                                 position(t->vertices[2]->coord)));
      worst = std::max(worst, best);
    }
    std::printf("%s: %zu -> %zu triangles, worst distance %g\n", m.name.c_str(), count,
                after.size(), worst);
    EXPECT_LE(worst, tolerance) << count << " -> " << after.size() << " triangles";
    TearDown();
    faces_.clear();
  }
  SetUp();
}

} // namespace
