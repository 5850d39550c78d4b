// Edge reduction on closed meshes whose faces (or seam sides) meet at points
// a hair apart, each side with a coordinate of its own, as the tessellation
// hands them over: a viewer, who sees the two as one point, must find the
// result as closed as the input, within the tolerance of it and enclosing
// about as much.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kot_fixture.h"
#include "mesh_models.h"

namespace {

using namespace mesh_models;

class EdgeReduceModels : public KotTest {
 protected:
  void TearDown() override {
    vertexNormal() = nullptr;
    KotTest::TearDown();
  }
};

// The next float up in x: far under any tolerance, as two faces'
// evaluations of one curve differ, yet a coordinate of its own.
P3 hair(const P3 &p) { return {std::nextafter(float(p[0]), 2.0f), p[1], p[2]}; }

// Edges a viewer sees as open: used once, with points nearer than a
// thousandth of a unit taken as one.
int openAsSeen(kotGroup *g) {
  std::vector<P3> seen;
  std::map<const kotCoord *, int> index;
  auto indexOf = [&](const kotCoord *c) {
    auto [it, added] = index.try_emplace(c, 0);
    if (!added) return it->second;
    const P3 p = at(c->position);
    size_t k = 0;
    while (k < seen.size() && norm(sub(seen[k], p)) > 1e-3) k++;
    if (k == seen.size()) seen.push_back(p);
    return it->second = int(k);
  };
  std::map<std::pair<int, int>, int> uses;
  eachTriangle(g, [&](kotTriangle *t) {
    for (int k = 0; k < 3; k++) {
      const int a = indexOf(t->vertices[k]->coord), b = indexOf(t->vertices[(k + 1) % 3]->coord);
      if (a != b) uses[{std::min(a, b), std::max(a, b)}]++;
    }
  });
  int open = 0;
  for (const auto &[edge, n] : uses) open += n == 1;
  return open;
}

// A torus (radii 3 and 1) of two grids, the tube's inner half and its outer
// half, meeting on the two circles where the tube turns: the outer half's
// points there a hair off the inner half's.
void torusOfTwoHalves(kotGroup *g, kotObject *inner, kotObject *outer, int around, int tube) {
  auto point = [&](int i, int j) {
    const double a = 2 * M_PI * (i % around) / around, b = 2 * M_PI * (j % tube) / tube;
    const double r = 3 + std::cos(b);
    return P3{r * std::cos(a), r * std::sin(a), std::sin(b)};
  };
  const int half = tube / 2;
  for (int i = 0; i < around; i++)
    for (int j = 0; j < tube; j++) {
      kotObject *o = j < half / 2 || j >= tube - half / 2 ? outer : inner;
      auto p = [&](int di, int dj) {
        const P3 q = point(i + di, j + dj);
        const int row = (j + dj) % tube;
        const bool rim = row == half / 2 || row == tube - half / 2;
        return o == outer && rim ? hair(q) : q;
      };
      triangle(g, o, p(0, 0), p(1, 0), p(1, 1));
      triangle(g, o, p(0, 0), p(1, 1), p(0, 1));
    }
}

struct Case {
  std::string name;
  std::function<void(kotGroup *, kotObject *, kotObject *)> make;
  float tolerance;
  bool normals;
};

TEST_F(EdgeReduceModels, HairApartBordersStayClosedWithinTheToleranceAndKeepTheVolume) {
  const Case cases[] = {
      {"torus of two halves",
       [](kotGroup *g, kotObject *a, kotObject *b) { torusOfTwoHalves(g, a, b, 64, 32); }, 0.3f,
       false},
      {"finer torus of two halves, finer tolerance",
       [](kotGroup *g, kotObject *a, kotObject *b) { torusOfTwoHalves(g, a, b, 96, 48); }, 0.2f,
       false},
      {"sphere with a hair-apart seam",
       [](kotGroup *g, kotObject *a, kotObject *) {
         const int rings = 24, segments = 48;
         uvSphere(g, a, rings, segments, [&](int i, int j) {
           const P3 p = spherePoint(rings, segments, i, j);
           return j == segments ? hair(p) : p;
         });
       },
       0.15f, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.normals) vertexNormal() = [](const P3 &p) { return p; };
    c.make(group, object, kotLodGetObject(lod, nullptr, 1));
    ASSERT_EQ(openAsSeen(group), 0);
    ASSERT_GT(edgeCounts(group).open, 0); // the hair-apart sides are borders to the pass
    const std::vector<Tri> before = triangles(group);
    const double enclosed = volume(group);
    kotSetEdgeReduceTolerance(c.tolerance);
    kotGroupEdgeReduceTriangles(group, KOT_RANGE_ALL);
    const std::vector<Tri> after = triangles(group);
    EXPECT_LT(after.size(), before.size() * 9 / 10);
    EXPECT_EQ(openAsSeen(group), 0);
    // Each merge moves a point by at most the tolerance, but a point merged
    // onto one that is merged on in turn moves further: the rule bounds no
    // chain, on shared points as on these (up to 1.8 tolerances on such tori
    // either way), and shrinks a curved solid by as much.
    EXPECT_LE(hausdorff(before, after, 4), 2 * c.tolerance);
    EXPECT_GT(volume(group), 0.7 * enclosed);
    EXPECT_LT(volume(group), enclosed);
  }
}

// The shortest edge of the group's triangles.
double shortestEdge(kotGroup *g) {
  double shortest = INFINITY;
  for (const Tri &t : triangles(g))
    for (int k = 0; k < 3; k++) shortest = std::min(shortest, norm(sub(t[k], t[(k + 1) % 3])));
  return shortest;
}

// Two faces that each divide their common edge on their own hold points
// micrometres apart along it, as the kit's models do where faces share no
// edge points: those are two borders, not one point twice, and the pass
// reduces them as any border, leaving no edge under the tolerance.
TEST_F(EdgeReduceModels, FacesDividingTheirEdgeApartReduceTheirBordersToo) {
  const double side = 0.06, tolerance = 0.003;
  for (const double gap : {8e-6, 24e-6, 96e-6}) {
    SCOPED_TRACE(gap);
    TearDown();
    SetUp();
    const int n = 24;
    auto sheet = [&](kotObject *o, double from, double to) {
      grid(group, o, n, n, [&](double u, double v) {
        const int i = int(std::lround(u * n)), j = int(std::lround(v * n));
        const bool inside = i > 0 && i < n && j > 0 && j < n;
        const double x = from + (to - from) * u + (inside ? jitterAt(i, j, 1, 4e-4) : 0);
        const double y = side * v + (inside ? jitterAt(i, j, 2, 4e-4) : 0);
        return P3{x, y, 0.004 * std::sin(M_PI * x / (2 * side)) * std::sin(M_PI * y / side)};
      });
    };
    sheet(object, 0, side);
    sheet(kotLodGetObject(lod, nullptr, 1), side + gap, 2 * side);
    const std::vector<Tri> before = triangles(group);
    kotSetEdgeReduceTolerance(float(tolerance));
    kotGroupEdgeReduceTriangles(group, KOT_RANGE_ALL);
    EXPECT_GE(shortestEdge(group), tolerance);
    EXPECT_LT(triangles(group).size(), before.size() / 4);
    EXPECT_LE(hausdorff(before, triangles(group), 4), 2 * tolerance);
  }
}

// Two faces meeting at a point a float step apart, far from the origin,
// where that step is more than an eighth of the tolerance, and a point
// below them joined to both copies: merged onto one copy it left a
// triangle of no area between the two. The pair's own distance, not the
// tolerance's share, says which kept point is the other's partner.
TEST_F(EdgeReduceModels, APointJoinedToBothCopiesFarOutLeavesNoTriangleOfNoArea) {
  for (const double far : {0.0, 1e5}) {
    SCOPED_TRACE(far);
    TearDown();
    SetUp();
    kotObject *other = kotLodGetObject(lod, nullptr, 1);
    auto point = [&](double x, double y, bool step) {
      float p[3] = {float(far + x), float(y), 0};
      if (step) p[0] = std::nextafter(p[0], 1e30f);
      return kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
    };
    kotObjectAddTriangle(group, object, point(0, 0, false), point(1, 0, false), point(1, 1, false));
    kotObjectAddTriangle(group, object, point(0, 0, false), point(1, 1, false), point(0, 1, false));
    kotObjectAddTriangle(group, object, point(0, -0.03, false), point(1, 0, false),
                         point(0, 0, false));
    kotObjectAddTriangle(group, other, point(0, 0, true), point(0, 1, true), point(-1, 1, false));
    kotObjectAddTriangle(group, other, point(0, 0, true), point(-1, 1, false), point(-1, 0, false));
    kotObjectAddTriangle(group, other, point(0, -0.03, false), point(0, 0, true),
                         point(-1, 0, false));
    kotSetEdgeReduceTolerance(0.05f);
    kotGroupEdgeReduceTriangles(group, KOT_RANGE_ALL);
    for (const Tri &t : triangles(group)) {
      const P3 u = sub(t[1], t[0]), v = sub(t[2], t[0]);
      const double twice = std::fabs(u[0] * v[1] - u[1] * v[0]);
      EXPECT_GT(twice, 0.01 * std::max({dot(u, u), dot(v, v)}));
    }
  }
}

} // namespace
