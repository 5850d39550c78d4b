// Planar polygon triangulation: coverage of simple, concave, touching and
// holed loops checked against their own shoelace area, the strict and
// lenient failures, and termination on hostile loops.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../../bench/triangulate_shapes.h"
#include "ikot.h"
#include "kot_fixture.h"

namespace {

struct P2 {
  double x, y;
};

// The area of the loop as the vertices hold it (in single precision).
double shoelace(const std::vector<P2> &loop) {
  double a = 0;
  for (size_t i = 0; i < loop.size(); i++) {
    const P2 &p = loop[i], &q = loop[(i + 1) % loop.size()];
    a += (double)(float)p.x * (float)q.y - (double)(float)q.x * (float)p.y;
  }
  return a / 2;
}

// Signed area of a triangle in the XY plane (positive counter-clockwise).
double signedArea(const kotTriangle *t) {
  const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
              *c = t->vertices[2]->coord->position;
  return ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
}

// The same in double precision: the single-precision products of many thin
// triangles would drift more than an area check of a large loop allows.
double exactArea(const kotTriangle *t) {
  const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
              *c = t->vertices[2]->coord->position;
  return (((double)b[0] - a[0]) * ((double)c[1] - a[1]) -
          ((double)c[0] - a[0]) * ((double)b[1] - a[1])) /
         2;
}

// A square with a square hole, the hole reached through a narrow channel of
// width w from the outer boundary (the form in which a face's holes reach
// the triangulation).
std::vector<P2> holedSquare(double w) {
  return {{0, 0}, {10, 0}, {10, 10}, {5 + w, 10}, {5 + w, 7}, {7, 7},
          {7, 3}, {3, 3},  {3, 7},   {5, 7},      {5, 10},    {0, 10}};
}

// A star of n spikes with inner and outer radii.
std::vector<P2> star(int n, double inner, double outer) {
  std::vector<P2> loop;
  for (int i = 0; i < 2 * n; i++) {
    double a = M_PI * i / n, r = i % 2 ? inner : outer;
    loop.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return loop;
}

class KotTriangulate : public KotTest {
 protected:
  kotTriangle *made = nullptr;

  std::vector<kotVertex *> vertices(const std::vector<P2> &loop) {
    std::vector<kotVertex *> v;
    for (const P2 &p : loop) v.push_back(at((float)p.x, (float)p.y));
    return v;
  }

  int run(const std::vector<P2> &loop, int flags, const double *normal = nullptr) {
    std::vector<kotVertex *> v = vertices(loop);
    made = nullptr;
    return kotGroupTriangulatePolygon(group, flags, object, (int)v.size(), v.data(), nullptr,
                                      normal, &made);
  }

  // Every triangle made faces the loop's way and together they cover its area.
  void expectCover(const std::vector<P2> &loop, int triangles) {
    double sum = 0;
    int count = 0;
    for (kotTriangle *t : chain(made)) {
      EXPECT_GT(signedArea(t), 0);
      sum += signedArea(t);
      count++;
    }
    EXPECT_EQ(count, triangles);
    EXPECT_EQ(object->triangleCount, triangles);
    EXPECT_NEAR(sum, shoelace(loop), 1e-9 * std::fabs(shoelace(loop)));
  }
};

TEST_F(KotTriangulate, ConvexQuadGivesTwoTrianglesOnOneDiagonal) {
  std::vector<P2> quad = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ASSERT_EQ(run(quad, 0), 0);
  expectCover(quad, 2);
  std::vector<kotTriangle *> t = chain(made);
  int shared = 0;
  for (kotVertex *a : t[0]->vertices)
    for (kotVertex *b : t[1]->vertices) shared += a == b;
  EXPECT_EQ(shared, 2);
  for (kotTriangle *x : t) EXPECT_FLOAT_EQ(x->normal[2], 1);
}

TEST_F(KotTriangulate, ReverseWindingFlipsEveryTriangle) {
  std::vector<P2> quad = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const double down[3] = {0, 0, -1};
  ASSERT_EQ(run(quad, 0x2, down), 0);
  ASSERT_EQ(chain(made).size(), 2u);
  for (kotTriangle *t : chain(made)) {
    EXPECT_LT(signedArea(t), 0);
    EXPECT_FLOAT_EQ(t->normal[2], -1);
  }
}

TEST_F(KotTriangulate, ConcaveAndHoledLoopsAreCoveredExactly) {
  const struct {
    const char *name;
    std::vector<P2> loop;
  } cases[] = {
      {"L-shaped hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
      {"comb",
       {{0, 0},
        {5, 0},
        {5, 3},
        {4, 3},
        {4, 1},
        {3, 1},
        {3, 3},
        {2, 3},
        {2, 1},
        {1, 1},
        {1, 3},
        {0, 3}}},
      {"star", star(9, 1, 4)},
      {"square with a hole", holedSquare(0.25)},
      {"spiral-ish",
       {{0, 0},
        {6, 0},
        {6, 6},
        {1, 6},
        {1, 2},
        {4, 2},
        {4, 4},
        {3, 4},
        {3, 3},
        {2, 3},
        {2, 5},
        {5, 5},
        {5, 1},
        {0, 1}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kotObjectClear(object);
    ASSERT_EQ(run(c.loop, 0), 0);
    expectCover(c.loop, (int)c.loop.size() - 2);
  }
}

// Loops large enough that the diagonals are found through the edge tree:
// teeth whose feet lie on one line, and a spiral of long thin turns.
TEST_F(KotTriangulate, LargeCombsAndSpiralsAreCoveredExactly) {
  std::vector<P2> comb = {{0, 0}, {120, 0}};
  for (int t = 59; t >= 0; t--)
    for (P2 p :
         {P2{2.0 * t + 1.5, 1}, P2{2.0 * t + 1.5, 9}, P2{2.0 * t + 0.5, 9}, P2{2.0 * t + 0.5, 1}})
      comb.push_back(p);
  std::vector<P2> spiral, inner;
  for (int i = 0; i < 150; i++) {
    double t = i / 149.0, a = 2 * M_PI * 3 * t, r = 2 + 20 * t;
    spiral.push_back({(r + 1.5) * std::cos(a), (r + 1.5) * std::sin(a)});
    inner.push_back({r * std::cos(a), r * std::sin(a)});
  }
  spiral.insert(spiral.end(), inner.rbegin(), inner.rend());
  if (shoelace(spiral) < 0) std::reverse(spiral.begin(), spiral.end());
  for (const auto &loop : {comb, spiral}) {
    kotObjectClear(object);
    ASSERT_EQ(run(loop, 0), 0);
    double sum = 0;
    int count = 0;
    for (kotTriangle *t : this->chain(made)) {
      EXPECT_GT(exactArea(t), 0);
      sum += exactArea(t);
      count++;
    }
    EXPECT_EQ(count, (int)loop.size() - 2);
    EXPECT_NEAR(sum, shoelace(loop), 1e-9 * shoelace(loop));
  }
}

// Large loops of every kind, either way round: each is covered by exactly
// n - 2 triangles that all turn the loop's way, whatever the winding, with
// long runs of collinear points and nearly touching walls.
TEST_F(KotTriangulate, LargeLoopsAreCoveredEitherWayRound) {
  std::vector<P2> square; // 100 points on each side: only its corners turn
  for (int side = 0; side < 4; side++)
    for (int i = 0; i < 100; i++) {
      double t = i / 100.0;
      const P2 along[4] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
      square.push_back({100 * along[side].x, 100 * along[side].y});
    }
  std::vector<P2> keyhole; // a disc opened into its hole by a slit
  for (int i = 0; i < 200; i++) {
    double a = 0.01 + (2 * M_PI - 0.02) * i / 199;
    keyhole.push_back({100 * std::cos(a), 100 * std::sin(a)});
  }
  for (int i = 149; i >= 0; i--) {
    double a = 0.01 + (2 * M_PI - 0.02) * i / 149;
    keyhole.push_back({50 * std::cos(a), 50 * std::sin(a)});
  }
  std::mt19937 random(3);
  std::uniform_real_distribution<double> radius(20, 100);
  std::vector<P2> rough; // star-shaped about the origin, radii at random
  for (int i = 0; i < 500; i++) {
    double a = 2 * M_PI * i / 500, r = radius(random);
    rough.push_back({r * std::cos(a), r * std::sin(a)});
  }
  // Reflex corners crowded into one corner of the box (400 teeth along 1 %
  // of a side), and more of them than a grid of coarse cells takes (a star
  // of 17,000 spikes): the ears are tested along a Z-order curve, not in
  // the grid the loops above get.
  std::vector<P2> crowded = {{100, 0}, {100, 100}, {0, 100}, {0, 0}};
  for (int i = 0; i < 400; i++)
    crowded.push_back({0.0025 * i + 0.00125, 0.5}), crowded.push_back({0.0025 * (i + 1), 0});
  const struct {
    const char *name;
    std::vector<P2> loop;
  } cases[] = {{"star", star(150, 30, 100)}, {"square", square},
               {"keyhole", keyhole},         {"rough", rough},
               {"crowded teeth", crowded},   {"star of 17,000 spikes", star(17000, 60, 100)}};
  for (const auto &c : cases)
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reversed ? " clockwise" : ""));
      std::vector<P2> loop = c.loop;
      if (reversed) std::reverse(loop.begin(), loop.end());
      kotObjectClear(object);
      ASSERT_EQ(run(loop, 0), 0);
      double sum = 0, sign = reversed ? -1 : 1;
      int count = 0;
      for (kotTriangle *t : chain(made)) {
        EXPECT_GT(sign * exactArea(t), 0);
        sum += exactArea(t);
        count++;
      }
      EXPECT_EQ(count, (int)loop.size() - 2);
      EXPECT_NEAR(sum, shoelace(loop), 1e-9 * std::fabs(shoelace(loop)));
    }
}

// Large self-crossing, collinear, repeated and non-finite loops end with a
// result, strict or lenient, and a lenient call covers what it can without
// a triangle turning against the loop's normal when asked to delete those.
TEST_F(KotTriangulate, LargeHostileLoopsEndWithAResult) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(0, 10);
  std::uniform_int_distribution<int> small(0, 6);
  for (int trial = 0; trial < 60; trial++) {
    int n = 65 + 7 * trial;
    std::vector<std::array<double, 2>> points;
    for (int i = 0; i < n; i++) {
      if (trial % 3 == 0)
        points.push_back({(double)small(random), (double)small(random)});
      else
        points.push_back({coordinate(random), coordinate(random)});
    }
    if (trial % 4 == 1) points[n / 2] = {NAN, 1.0};
    if (trial % 4 == 2) points[n / 3] = {INFINITY, 1.0};
    std::vector<kotVertex *> v;
    for (const auto &p : points) v.push_back(at((float)p[0], (float)p[1]));
    const double normal[3] = {0, 0, 1};
    for (int flags : {0, 0x100, 0x500}) {
      kotObjectClear(object);
      made = nullptr;
      int rc = kotPolygonTriangulate(group, flags, object, n, v.data(),
                                     (const double(*)[2])points.data(), normal, &made);
      EXPECT_TRUE(rc == 0 || rc == -1);
      if (flags & 0x100) {
        EXPECT_EQ(rc, 0);
      }
      if (flags == 0x500) {
        for (kotTriangle *t : chain(made)) EXPECT_GT(t->normal[2], 0);
      }
    }
  }
}

// A chain of squares that touch corner to corner, and a loop that comes back
// to one point three times: each part is cut off where it touches.
TEST_F(KotTriangulate, LoopsTouchingAtSeveralPointsAreEachCovered) {
  std::vector<P2> squares = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2},
                             {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 1}, {0, 1}};
  std::vector<P2> clover = {{0, 0}, {2, 0}, {2, 1},  {0, 0},  {1, 2},
                            {0, 2}, {0, 0}, {-2, 0}, {-2, -1}};
  // The same chain of 30 squares: large enough for the ear clipping, whose
  // ears then meet one coordinate twice.
  std::vector<P2> chain30;
  for (int i = 0; i < 30; i++)
    chain30.push_back({(double)i, (double)i}), chain30.push_back({i + 1.0, (double)i});
  chain30.push_back({30, 30});
  for (int i = 29; i >= 0; i--) {
    chain30.push_back({(double)i, i + 1.0});
    if (i > 0) chain30.push_back({(double)i, (double)i});
  }
  for (const auto &loop : {squares, clover, chain30}) {
    kotObjectClear(object);
    EXPECT_EQ(run(loop, 0), -1);
    kotObjectClear(object);
    ASSERT_EQ(run(loop, 0x100), 0);
    double sum = 0;
    for (kotTriangle *t : this->chain(made)) {
      EXPECT_GT(signedArea(t), 0);
      sum += signedArea(t);
    }
    EXPECT_NEAR(sum, shoelace(loop), 1e-9);
  }
}

TEST_F(KotTriangulate, RepeatsFailStrictAndAreDroppedWhenLenient) {
  std::vector<P2> closed = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}};
  EXPECT_EQ(run(closed, 0), -1);
  EXPECT_EQ(object->triangleCount, 0);
  std::vector<P2> twice = {{0, 0}, {2, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  EXPECT_EQ(run(twice, 0), -1);

  ASSERT_EQ(run(closed, 0x100), 0);
  std::vector<std::vector<const float *>> lenient;
  for (kotTriangle *t : chain(made))
    lenient.push_back({t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                       t->vertices[2]->coord->position});
  closed.pop_back();
  expectCover(closed, 4);
  kotObjectClear(object);
  ASSERT_EQ(run(closed, 0), 0);
  std::vector<std::vector<const float *>> open;
  for (kotTriangle *t : chain(made))
    open.push_back({t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                    t->vertices[2]->coord->position});
  EXPECT_EQ(lenient, open);
}

TEST_F(KotTriangulate, FigureEightIsTwoLoopsOnlyWhenLenient) {
  // Two squares touching at (1, 1), visited twice.
  std::vector<P2> eight = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}};
  std::vector<kotVertex *> v = vertices(eight);
  const float touch[3] = {1, 1, 0};
  v[6] = kotVertexCreateLoose(group, 0, touch, nullptr, nullptr, nullptr);
  made = nullptr;
  EXPECT_EQ(kotGroupTriangulatePolygon(group, 0, object, 8, v.data(), nullptr, nullptr, &made), -1);
  kotObjectClear(object);
  made = nullptr;
  ASSERT_EQ(kotGroupTriangulatePolygon(group, 0x100, object, 8, v.data(), nullptr, nullptr, &made),
            0);
  expectCover(eight, 4);
}

TEST_F(KotTriangulate, ZeroNormalAndTooFewVerticesFail) {
  EXPECT_EQ(run({{0, 0}, {1, 0}, {2, 0}}, 0x100), -1);
  EXPECT_EQ(run({{0, 0}, {1, 0}}, 0x100), -1);
  EXPECT_EQ(run({{0, 0}, {1, 0}, {1, 0}, {1, 1}}, 0x100), 0);
  EXPECT_EQ(object->triangleCount, 1);
}

TEST_F(KotTriangulate, WrongFacingNormalFailsStrictAndIsDeletedWithTheFlag) {
  std::vector<P2> quad = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const double down[3] = {0, 0, -1};
  EXPECT_EQ(run(quad, 0, down), -1);
  kotObjectClear(object);
  EXPECT_EQ(run(quad, 0x100, down), 0);
  EXPECT_EQ(object->triangleCount, 2); // lenient keeps them
  kotObjectClear(object);
  EXPECT_EQ(run(quad, 0x500, down), 0);
  EXPECT_EQ(object->triangleCount, 0);
  EXPECT_EQ(made, nullptr);
}

TEST_F(KotTriangulate, CheckOnlyMakesNothing) {
  std::vector<P2> quad = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const double down[3] = {0, 0, -1};
  EXPECT_EQ(run(quad, 0x1), 0);
  EXPECT_EQ(run(quad, 0x1, down), -1);
  EXPECT_EQ(object->triangleCount, 0);
}

TEST_F(KotTriangulate, GivenPointsAreTakenAsTheyAre) {
  // 3-D vertices on a slanted plane with ready (u, v) points of the unit square.
  std::vector<kotVertex *> v = {at(0, 0, 0), at(1, 0, 1), at(1, 1, 1), at(0, 1, 0)};
  const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ASSERT_EQ(kotGroupTriangulatePolygon(group, 0x104, object, 4, v.data(), uv, nullptr, &made), 0);
  EXPECT_EQ(chain(made).size(), 2u);
  // The same vertex twice in one triangle is skipped with 0x4.
  std::vector<kotVertex *> w = {v[0], v[1], v[0]};
  const double tri[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  kotObjectClear(object);
  EXPECT_EQ(kotGroupTriangulatePolygon(group, 0x104, object, 3, w.data(), tri, nullptr, nullptr),
            0);
  EXPECT_EQ(object->triangleCount, 0);
}

TEST_F(KotTriangulate, OrderedObjectLosesItsRuns) {
  kotVertex *s[4] = {at(5, 5), at(6, 5), at(5, 6), at(6, 6)};
  ASSERT_NE(kotObjectAddStrip(group, object, 4, s), nullptr);
  ASSERT_TRUE(object->mode & KOT_MODE_TRIANGLES_ORDERED);
  ASSERT_EQ(run({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0), 0);
  EXPECT_FALSE(object->mode & KOT_MODE_TRIANGLES_ORDERED);
  EXPECT_EQ(object->stripRuns, nullptr);
  EXPECT_EQ(object->triangleCount, 4);
}

TEST_F(KotTriangulate, BandMarkingForTheDecimation) {
  // From S = (0, 0) round to E = (4, 0): interior candidates (work value 2)
  // left of S-E and over the segment are stamped; widened, the band reaches
  // 0.707 of the segment's length beyond its ends.
  std::vector<P2> loop = {{0, 0}, {2, -1}, {5, 1}, {1, 1}, {-1, 1}, {4, 0}};
  const double up[3] = {0, 0, 1};
  const struct {
    int flags;
    intptr_t firstWork, lastWork;
    std::vector<int> stamped;
  } cases[] = {
      {0x300, 1, 1, {3}},
      {0x300, 1, 0, {}},
      {0x700, 1, 0, {2, 3, 4}},
      {0x700, 0, 0, {}},
  };
  for (const auto &c : cases) {
    std::vector<kotVertex *> v = vertices(loop);
    v[0]->coord->work = (void *)c.firstWork;
    v[5]->coord->work = (void *)c.lastWork;
    for (int k : {1, 2, 3, 4}) v[k]->coord->work = (void *)2;
    kotCoordMarkStamp = 77;
    kotCoordMarkCount = 0;
    kotGroupTriangulatePolygon(group, c.flags, object, 6, v.data(), nullptr, up, nullptr);
    std::vector<int> stamped;
    for (int k = 0; k < 6; k++)
      if (v[k]->coord->work == (void *)77) stamped.push_back(k);
    EXPECT_EQ(stamped, c.stamped) << "flags " << c.flags;
    EXPECT_EQ(kotCoordMarkCount, (int)c.stamped.size());
  }
}

TEST_F(KotTriangulate, HostileLoopsEndWithAResult) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 10);
  std::uniform_int_distribution<int> small(0, 4);
  for (int trial = 0; trial < 300; trial++) {
    std::vector<P2> loop;
    int n = 4 + trial % 40;
    for (int i = 0; i < n; i++) {
      // Self-crossing, collinear and repeated points, on a coarse grid.
      if (trial % 3 == 0)
        loop.push_back({(double)small(random), (double)small(random)});
      else
        loop.push_back({coordinate(random), coordinate(random)});
    }
    kotObjectClear(object);
    int strict = run(loop, 0), lenient = run(loop, 0x100);
    EXPECT_TRUE(strict == 0 || strict == -1);
    EXPECT_TRUE(lenient == 0 || lenient == -1);
  }
}

// The edge tree finds every edge that a segment crosses, also after edges
// are moved and cleared, and never a cleared one.
TEST(KotEdgeTree, VisitsEveryCrossedEdgeAndNoClearedOne) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(-50, 50), step(-3, 3);
  const int n = 300;
  std::vector<std::array<double, 2>> from(n), to(n);
  std::vector<bool> live(n, true);
  kotEdgeTree tree;
  kotEdgeTreeInit(&tree, n);
  auto place = [&](int i, bool deferred) {
    from[i] = {coordinate(random), coordinate(random)};
    to[i] = {from[i][0] + step(random), from[i][1] + step(random)};
    kotEdgeTreeSet(&tree, i, from[i].data(), to[i].data(), deferred);
  };
  for (int i = 0; i < n; i++) place(i, true);
  kotEdgeTreeRebuild(&tree);
  for (int round = 0; round < 3; round++) {
    for (int query = 0; query < 200; query++) {
      const double a[2] = {coordinate(random), coordinate(random)};
      const double b[2] = {query % 10 ? coordinate(random) : a[0], coordinate(random)};
      std::vector<bool> seen(n, false);
      kotEdgeTreeVisit(tree, a, b, 1e-9, [&](int i) {
        EXPECT_TRUE(live[i]) << "cleared edge " << i;
        seen[i] = true;
        return false;
      });
      for (int i = 0; i < n; i++) {
        if (live[i] && kotSegment2Intersect(a, b, from[i].data(), to[i].data()) == 5) {
          EXPECT_TRUE(seen[i]) << "edge " << i << " in round " << round;
        }
      }
    }
    for (int i = round; i < n; i += 7) {
      if (i % 2) {
        place(i, false);
      } else {
        live[i] = false;
        kotEdgeTreeSet(&tree, i, nullptr, nullptr);
      }
    }
  }
  const double a[2] = {-60, -60}, b[2] = {60, 60};
  EXPECT_TRUE(kotEdgeTreeVisit(tree, a, b, 0, [](int) { return true; }));
  // A segment with a NaN or infinite end visits no slot without an edge (nor
  // one past the last slot); one NaN everywhere meets every live edge.
  const double bad[2] = {NAN, 1}, far[2] = {INFINITY, -INFINITY}, lost[2] = {NAN, NAN};
  for (const double *end : {bad, far, lost}) {
    int visited = 0;
    kotEdgeTreeVisit(tree, a, end, 0, [&](int i) {
      EXPECT_TRUE(i < n && live[i]) << "slot " << i;
      visited++;
      return false;
    });
    if (end == lost) {
      EXPECT_EQ(visited, (int)std::count(live.begin(), live.end(), true));
    }
  }
}

TEST(KotPoint2, OrientAndIntersect) {
  const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {1, 1}, d[2] = {2, 0};
  EXPECT_EQ(kotPoint2Orient(a, b, c), -1); // counter-clockwise
  EXPECT_EQ(kotPoint2Orient(a, c, b), 1);
  EXPECT_EQ(kotPoint2Orient(a, b, d), 0);
  const struct {
    double a[2], b[2], c[2], d[2];
    int want;
  } cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 5},   // proper crossing
      {{0, 0}, {2, 0}, {0, 1}, {2, 1}, 0},   // parallel
      {{0, 0}, {2, 0}, {0, 0}, {0, 2}, 1},   // touches at a
      {{0, 0}, {2, 0}, {2, -1}, {2, 1}, 2},  // at b
      {{0, 0}, {2, 0}, {1, 0}, {1, 2}, 3},   // at c
      {{0, 0}, {2, 0}, {1, 2}, {1, 0}, 4},   // at d
      {{0, 0}, {1, 0}, {3, -1}, {3, 1}, 0},  // beyond b
      {{0, 0}, {2, 0}, {1, 0.5}, {1, 2}, 0}, // c-d stops short
  };
  for (const auto &t : cases) EXPECT_EQ(kotSegment2Intersect(t.a, t.b, t.c, t.d), t.want);
}

} // namespace

namespace {

// The Koch snowflake of radius r after the given number of steps (3 x 4^steps
// vertices), counter-clockwise: many runs of three points on one line.
std::vector<P2> koch(int steps, double r) {
  std::vector<P2> loop;
  for (int k = 0; k < 3; k++)
    loop.push_back(
        {r * std::cos(M_PI / 2 + 2 * M_PI * k / 3), r * std::sin(M_PI / 2 + 2 * M_PI * k / 3)});
  for (int step = 0; step < steps; step++) {
    std::vector<P2> next;
    for (size_t i = 0; i < loop.size(); i++) {
      P2 a = loop[i], b = loop[(i + 1) % loop.size()];
      P2 d = {(b.x - a.x) / 3, (b.y - a.y) / 3};
      P2 p = {a.x + d.x, a.y + d.y}, q = {a.x + 2 * d.x, a.y + 2 * d.y};
      P2 tip = {p.x + d.x / 2 + d.y * std::sqrt(3.0) / 2, p.y + d.y / 2 - d.x * std::sqrt(3.0) / 2};
      next.insert(next.end(), {a, p, tip, q});
    }
    loop = next;
  }
  return loop;
}

std::vector<P2> regularPolygon(int n, double r) {
  std::vector<P2> loop;
  for (int i = 0; i < n; i++)
    loop.push_back({r * std::cos(2 * M_PI * i / n), r * std::sin(2 * M_PI * i / n)});
  return loop;
}

std::vector<P2> comb(int teeth, double height = 50) {
  std::vector<P2> loop = {{0, 0}, {2.0 * teeth, 0}};
  for (int t = teeth - 1; t >= 0; --t)
    for (P2 p : {P2{2.0 * t + 1.5, 1}, P2{2.0 * t + 1.5, height}, P2{2.0 * t + 0.5, height},
                 P2{2.0 * t + 0.5, 1}})
      loop.push_back(p);
  return loop;
}

TEST_F(KotTriangulate, SimpleLoopsAreCoveredInBothModesWithAGivenNormal) {
  // Given 2-D points and the normal (0, 0, 1): the snowflake's straight
  // runs gave ears of no area, which the strict call refused after keeping
  // 0.1 to 8 % of the area; on a circle of 30,000 points of radius 100 three
  // neighbours lie within float rounding of a line, so the vertices' own
  // triangle of an ear can face either way.
  struct Case {
    std::string name;
    std::vector<P2> loop;
  } cases[] = {{"snowflake 192", koch(3, 100)},
               {"snowflake 768", koch(4, 100)},
               {"snowflake 3072", koch(5, 100)},
               {"circle of 1000", regularPolygon(1000, 100)},
               {"circle of 30000", regularPolygon(30000, 100)},
               {"comb of 10002", comb(2500)}};
  const double normal[3] = {0, 0, 1};
  for (const Case &c : cases)
    for (int flags : {0, 0x1}) {
      SCOPED_TRACE(c.name + (flags ? ", check only" : ""));
      kotGroupDelete(group);
      SetUp();
      std::vector<kotVertex *> v = vertices(c.loop);
      made = nullptr;
      ASSERT_EQ(
          kotPolygonTriangulate(group, flags, object, (int)v.size(), v.data(),
                                reinterpret_cast<const double(*)[2]>(c.loop.data()), normal, &made),
          0);
      if (flags) {
        EXPECT_EQ(made, nullptr);
        continue;
      }
      double sum = 0;
      int n = 0, backwards = 0;
      for (kotTriangle *t = made; t; t = t->ordered, n++) {
        sum += exactArea(t);
        backwards += !(t->normal[2] > 0);
      }
      EXPECT_EQ(n, (int)c.loop.size() - 2);
      EXPECT_EQ(backwards, 0);
      EXPECT_NEAR(sum, shoelace(c.loop), 1e-9 * shoelace(c.loop));
    }
}

// The index form decides the triangles of the mesh form: for each loop,
// flags and normal, both give the same result and the same triangles in the
// same order (as coordinates: a repeat's two vertices share one). A loop is
// given as points in the plane z = x / 2 (tilted, so the projection is not
// the identity) and, per vertex, the vertex it repeats (-1: a fresh one).
TEST_F(KotTriangulate, TheIndexFormMakesTheTrianglesOfTheMeshForm) {
  const double up[3] = {-1 / std::sqrt(5.0), 0, 2 / std::sqrt(5.0)};
  const double down[3] = {-up[0], 0, -up[2]};
  std::vector<P2> eight = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}};
  std::vector<P2> closed = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}};
  std::vector<P2> twice = {{0, 0}, {2, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  std::vector<int> fresh(200, -1), closing(7, -1), repeat(7, -1);
  closing[6] = 0;
  repeat[2] = 1;
  const struct Case {
    std::string name;
    std::vector<P2> loop;
    std::vector<int> repeats; // fresh: each vertex its own coordinate
    int flags;
    const double *normal;
    int result; // triangles, or -1
  } cases[] = {
      {"convex hexagon", regularPolygon(6, 3), fresh, 0, up, 4},
      {"L-shape", {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}, fresh, 0, nullptr, 4},
      {"convex hexagon reversed", regularPolygon(6, 3), fresh, 0x2, down, 4},
      {"star with spikes", star(5, 1, 6), fresh, 0, up, 8},
      {"needle", {{0, 0}, {10, 0}, {10, 1}, {5, 1}, {0.2, 30}, {4, 1}, {0, 1}}, fresh, 0, up, 5},
      {"figure eight, strict", eight, fresh, 0, nullptr, -1},
      {"figure eight, lenient", eight, fresh, 0x100, nullptr, 4},
      {"closing repeat, strict", closed, closing, 0, up, -1},
      {"closing repeat, lenient", closed, closing, 0x100, up, 4},
      {"repeat, strict", twice, repeat, 0, up, -1},
      {"repeat, lenient", twice, repeat, 0x100, up, 4},
      {"straight corner", {{0, 0}, {1, 0}, {2, 0}, {1, 1}}, fresh, 0, up, 2},
      {"facing away, strict", regularPolygon(5, 1), fresh, 0, down, -1},
      {"facing away, kept", regularPolygon(5, 1), fresh, 0x100, down, 3},
      {"facing away, deleted", regularPolygon(5, 1), fresh, 0x500, down, 0},
      {"circle of 100 (rounds)", regularPolygon(100, 10), fresh, 0, up, 98},
      {"star of 80 (ears)", star(40, 8, 10), fresh, 0, up, 78},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = (int)c.loop.size();
    std::vector<kotVertex *> v(n);
    std::vector<int> coords(n);
    std::vector<const float *> positions(n);
    for (int i = 0; i < n; i++) {
      const int r = c.repeats[i];
      const P2 &p = c.loop[i];
      // A fresh coordinate of its own even where the point recurs.
      const float at[3] = {(float)p.x, (float)p.y, (float)(p.x / 2)};
      v[i] = r >= 0 ? v[r] : kotVertexCreateLoose(group, 0, at, nullptr, nullptr, nullptr);
      coords[i] = r >= 0 ? coords[r] : i;
      positions[i] = v[i]->coord->position;
    }
    kotObjectClear(object);
    made = nullptr;
    const int linked =
        kotGroupTriangulatePolygon(group, c.flags, object, n, v.data(), nullptr, c.normal, &made);
    std::vector<std::array<int, 3>> indexed;
    const int result =
        ikotPolygonSplitCorners(c.flags, n, coords.data(), positions.data(), c.normal, indexed);
    ASSERT_EQ(linked, c.result < 0 ? -1 : 0) << result;
    ASSERT_EQ(result, c.result);
    if (result < 0) continue;
    std::vector<std::array<kotCoord *, 3>> want, got;
    for (kotTriangle *t : chain(made))
      want.insert(want.begin(),
                  {t->vertices[0]->coord, t->vertices[1]->coord, t->vertices[2]->coord});
    for (const std::array<int, 3> &t : indexed)
      got.push_back({v[t[0]]->coord, v[t[1]]->coord, v[t[2]]->coord});
    EXPECT_EQ(got, want);
    EXPECT_EQ(object->triangleCount, result);
  }
}

// Where the loop normal lies within rounding of edge-on to the ears'
// triangles, a call that only checks answers as the making call does, whose
// triangles keep the mesh's own unit normals: an ear is faced by the sign of
// its cross product only where that sign is clear of the unit's rounding.
// Loops in the plane z = 0.3 x + 0.7 y with their 2-D points given, the
// normal tipped from theirs into the plane by all but a hair, so that the
// triangles' float normals (the coordinates rounded off the plane) face it
// or not: strict calls fail and lenient ones delete those that face away.
TEST_F(KotTriangulate, ChecksAnswerAsTheMakingCallWhereEarsAreEdgeOn) {
  const double up[3] = {-0.3, -0.7, 1}, side[3] = {1, 0, 0.3};
  const struct Case {
    std::string name;
    std::vector<P2> loop;
  } cases[] = {{"circle of 2000", regularPolygon(2000, 100)},
               {"star of 600", star(300, 90, 100)},
               {"snowflake 768", koch(4, 100)},
               {"circle of 60 (rounds)", regularPolygon(60, 100)}};
  int failed = 0, deleted = 0;
  for (const Case &c : cases)
    for (double tip : {1e-5, 1e-7, 1e-9})
      for (int flags : {0, 0x100, 0x500}) {
        SCOPED_TRACE(c.name + ", tip " + std::to_string(tip) + ", flags " + std::to_string(flags));
        double normal[3];
        for (int i = 0; i < 3; i++) normal[i] = up[i] * tip + side[i];
        const double length =
            std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (double &x : normal) x /= length;
        const int n = (int)c.loop.size();
        std::vector<kotVertex *> v(n);
        for (int i = 0; i < n; i++) {
          const P2 &p = c.loop[i];
          const float at[3] = {(float)p.x, (float)p.y, (float)(0.3 * p.x + 0.7 * p.y)};
          v[i] = kotVertexCreateLoose(group, 0, at, nullptr, nullptr, nullptr);
        }
        const auto *points = reinterpret_cast<const double(*)[2]>(c.loop.data());
        kotObjectClear(object);
        made = nullptr;
        const int checked =
            kotPolygonTriangulate(group, flags | 0x1, object, n, v.data(), points, normal, &made);
        EXPECT_EQ(made, nullptr);
        const int linked =
            kotPolygonTriangulate(group, flags, object, n, v.data(), points, normal, &made);
        ASSERT_EQ(checked, linked);
        failed += linked < 0;
        if (linked < 0) continue;
        int away = 0;
        for (kotTriangle *t : chain(made))
          away +=
              !(t->normal[0] * normal[0] + t->normal[1] * normal[1] + t->normal[2] * normal[2] > 0);
        if (flags & 0x400) {
          EXPECT_EQ(away, 0);
          deleted += n - 2 - object->triangleCount;
        }
      }
  EXPECT_GT(failed, 0);
  EXPECT_GT(deleted, 0);
}

// A loop whose spike is thinner than float rounding: its three corners,
// taken from a random polygon of 300,000 points in [0, 1000), turn the
// loop's way in the given points and the other way once the vertices round
// them to floats. Every triangulation of the loop has a triangle at the
// spike's tip whose normal, worked out from the vertices, faces away (the
// triangles at the tip fill its angle, which rounding turned over), so a
// strict call fails and its check agrees; a lenient one covers the loop,
// and with 0x400 drops that one triangle alone. The same loop with the
// spike widened past rounding is triangulated strictly. The small loop
// goes to the diagonal rule, the one with an arc of 120 points to the ears.
TEST_F(KotTriangulate, ASpikeFoldedByRoundingFailsAStrictCallAndItsCheckAlike) {
  const P2 a{461.67291484279707, 663.24807276435592}, tip{462.65418026910254, 661.24570343259029};
  const P2 d{463.5, 662.0}, e{462.5, 663.8};
  auto loopOf = [&](double widen, int arc) {
    std::vector<P2> loop = {a, tip, {462.51380077345414 + widen, 661.53218186655772}, d};
    for (int k = 1; k <= arc; k++) { // bulging out, right of d-e
      const double t = (double)k / (arc + 1), out = std::sin(M_PI * t) / std::hypot(1.8, 1);
      loop.push_back({d.x + (e.x - d.x) * t + 1.8 * out, d.y + (e.y - d.y) * t + out});
    }
    loop.push_back(e);
    return loop;
  };
  const double up[3] = {0, 0, 1};
  for (int arc : {0, 120})
    for (double widen : {0.0, 1e-3}) {
      SCOPED_TRACE("arc " + std::to_string(arc) + ", widened " + std::to_string(widen));
      const std::vector<P2> loop = loopOf(widen, arc);
      const int n = (int)loop.size();
      const bool folded = widen == 0;
      std::vector<kotVertex *> v = vertices(loop);
      const auto *points = reinterpret_cast<const double(*)[2]>(loop.data());
      for (int flags : {0, 0x1, 0x100, 0x500}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        kotObjectClear(object);
        made = nullptr;
        const int rc = kotPolygonTriangulate(group, flags, object, n, v.data(), points, up, &made);
        if (flags & 0x1) {
          EXPECT_EQ(rc, folded ? -1 : 0);
          EXPECT_EQ(made, nullptr);
          continue;
        }
        if (!(flags & 0x100)) {
          EXPECT_EQ(rc, folded ? -1 : 0);
          if (folded) continue;
        }
        ASSERT_EQ(rc, 0);
        int count = 0, away = 0;
        double sum = 0;
        for (kotTriangle *t : chain(made)) {
          count++;
          sum += exactArea(t);
          if (!(t->normal[2] > 0)) {
            away++;
            EXPECT_LT(std::fabs(exactArea(t)), 1e-4);
          }
        }
        const bool dropped = folded && (flags & 0x400);
        EXPECT_EQ(away, folded && !dropped ? 1 : 0);
        EXPECT_EQ(count, n - 2 - (dropped ? 1 : 0));
        EXPECT_NEAR(sum, shoelace(loop), 1e-4);
      }
    }
}

// Random simple loops of 100 points squeezed into a square of 0.01 or 0.1
// at (1000, 1000), where a float step is 2^-16: the loops stay simple in
// floats, but cutting some ears would leave a spike that rounding turns
// over (as above), which then failed the strict call after it had made
// nearly every triangle. Such cuts wait while others are made: both
// calls succeed, and the triangles tile the loop, each facing the normal.
TEST_F(KotTriangulate, EarsLeaveNoSpikeThatRoundingTurnsOver) {
  const double up[3] = {0, 0, 1};
  for (const auto &[seed, side] : {std::pair{7100u, 0.01}, {34100u, 0.1}}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<double> points = tri_bench::random_simple(100, seed);
    std::vector<P2> loop;
    for (size_t i = 0; i < points.size(); i += 2)
      loop.push_back({1000 + points[i] * side / 1000, 1000 + points[i + 1] * side / 1000});
    std::vector<kotVertex *> v = vertices(loop);
    const int n = (int)loop.size();
    const auto *at = reinterpret_cast<const double(*)[2]>(loop.data());
    made = nullptr;
    EXPECT_EQ(kotPolygonTriangulate(group, 0x1, object, n, v.data(), at, up, &made), 0);
    ASSERT_EQ(kotPolygonTriangulate(group, 0, object, n, v.data(), at, up, &made), 0);
    double sum = 0;
    int count = 0, away = 0;
    for (kotTriangle *t : chain(made)) {
      count++;
      sum += exactArea(t);
      away += !(t->normal[2] > 0) || !(exactArea(t) > 0);
    }
    EXPECT_EQ(count, n - 2);
    EXPECT_EQ(away, 0);
    EXPECT_NEAR(sum, shoelace(loop), 1e-9 * shoelace(loop));
  }
}

// The loop normal is passed as the caller gives it, of any length: its
// length must not change which ears face it. Circles nearly edge-on to the
// normal (x) whose float normals have a component in y rounded to a
// subnormal float or to nothing: each call answers, and keeps the same
// triangles, with the normal at length 1, 100 and 1e-280, and a lenient call
// keeps none that faces away.
TEST_F(KotTriangulate, ANormalsLengthDoesNotChangeWhichEarsFaceIt) {
  const int n = 100;
  for (const auto &[R, Y] : {std::pair{1024.0, 0x1p-142}, {0x1p100, 0x1p-52}}) {
    std::vector<kotVertex *> v(n);
    std::vector<P2> loop(n);
    for (int i = 0; i < n; i++) {
      const double a = 2 * M_PI * i / n;
      const float at[3] = {(float)(R * std::cos(a)), (float)(Y * std::cos(a)),
                           (float)(R * std::sin(a))};
      v[i] = kotVertexCreateLoose(group, 0, at, nullptr, nullptr, nullptr);
      loop[i] = {std::cos(a), std::sin(a)};
    }
    const auto *points = reinterpret_cast<const double(*)[2]>(loop.data());
    for (double side : {1.0, -1.0})
      for (int flags : {0, 0x1, 0x500}) {
        std::vector<int> answers;
        for (double length : {1.0, 100.0, 1e-280}) {
          SCOPED_TRACE("R " + std::to_string(R) + ", side " + std::to_string(side) + ", flags " +
                       std::to_string(flags) + ", length " + std::to_string(length));
          const double normal[3] = {side * length, 0, 0};
          kotObjectClear(object);
          made = nullptr;
          const int rc =
              kotPolygonTriangulate(group, flags, object, n, v.data(), points, normal, &made);
          answers.push_back(rc * 1000 + object->triangleCount);
          if (flags & 0x400) {
            for (kotTriangle *t : chain(made)) EXPECT_GT(t->normal[0] * side, 0);
          }
        }
        EXPECT_EQ(answers[1], answers[0]);
        EXPECT_EQ(answers[2], answers[0]);
      }
  }
}

// Twice the signed area of triangle a, b, c of the loop (positive
// counter-clockwise).
double twiceArea(const P2 &a, const P2 &b, const P2 &c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The loop's triangles (corner indices) each turn counter-clockwise and
// together cover its area: n - 2 of them tile it.
void expectTiled(const std::vector<P2> &loop, const std::vector<std::array<int, 3>> &triangles) {
  double sum = 0;
  int backwards = 0;
  for (const std::array<int, 3> &t : triangles) {
    const double twice = twiceArea(loop[t[0]], loop[t[1]], loop[t[2]]);
    backwards += !(twice > 0);
    sum += twice / 2;
  }
  EXPECT_EQ(triangles.size(), loop.size() - 2);
  EXPECT_EQ(backwards, 0);
  EXPECT_NEAR(sum, shoelace(loop), 1e-9 * std::fabs(shoelace(loop)));
}

// Combs whose teeth stand on one line: on the plane z = x / 2 the rounding
// of the projection put a tooth's corner a hair beside the diagonal along
// the teeth's foot, which was taken and left a triangle of no area on the
// line (strict calls failed, lenient ones kept it). Both forms, strict and
// as face tessellation calls them, give the same sound triangles.
TEST_F(KotTriangulate, CombsOnATiltedPlaneAreNotCutThroughTheirTeethsFeet) {
  const double up[3] = {-1 / std::sqrt(5.0), 0, 2 / std::sqrt(5.0)};
  for (int teeth : {4, 8, 11, 15})
    for (double height : {2.0, 30.0})
      for (int flags : {0, 0x104}) {
        SCOPED_TRACE(std::to_string(teeth) + " teeth of " + std::to_string(height) + ", flags " +
                     std::to_string(flags));
        const std::vector<P2> loop = comb(teeth, height);
        const int n = (int)loop.size();
        kotObjectClear(object);
        std::vector<kotVertex *> v(n);
        std::vector<int> coords(n);
        std::vector<const float *> positions(n);
        for (int i = 0; i < n; i++) {
          const float at[3] = {(float)loop[i].x, (float)loop[i].y, (float)(loop[i].x / 2)};
          v[i] = kotVertexCreateLoose(group, 0, at, nullptr, nullptr, nullptr);
          coords[i] = i;
          positions[i] = v[i]->coord->position;
        }
        made = nullptr;
        ASSERT_EQ(kotGroupTriangulatePolygon(group, flags, object, n, v.data(), nullptr, up, &made),
                  0);
        std::vector<std::array<int, 3>> linked, indexed;
        for (kotTriangle *t : chain(made)) {
          std::array<int, 3> corners;
          for (int k = 0; k < 3; k++)
            corners[k] = int(std::find(v.begin(), v.end(), t->vertices[k]) - v.begin());
          linked.insert(linked.begin(), corners);
        }
        expectTiled(loop, linked);
        ASSERT_EQ(ikotPolygonSplitCorners(flags, n, coords.data(), positions.data(), up, indexed),
                  n - 2);
        EXPECT_EQ(indexed, linked);
      }
}

// A square with sides of the given length, counter-clockwise from the
// origin, with points on each side at step(0) .. step(perSide - 1) along it.
template <typename Step>
std::vector<P2> straightSidedSquare(int perSide, double length, Step step) {
  std::vector<P2> square;
  for (int side = 0; side < 4; side++)
    for (int i = 0; i < perSide; i++) {
      const double t = step(i);
      const P2 at[4] = {{t, 0}, {length, t}, {length - t, length}, {0, length - t}};
      square.push_back(at[side]);
    }
  return square;
}

// A square of 2,048 points, 512 on each side: every corner but the four is
// straight, so no ear can be cut along a side, and where the triangles face
// away from the normal (or are wound back) every ear is refused and the
// diagonal rule splits the loop a few vertices at a time. Each call gives
// the making call's answer: the checks and the index form fail as the
// making call does, and the loop's right way round is tiled.
TEST_F(KotTriangulate, StraightSidedSquaresFailWhereTheirTrianglesFaceAway) {
  const std::vector<P2> square = straightSidedSquare(512, 256, [](int i) { return 0.5 * i; });
  const int n = (int)square.size();
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  const struct Case {
    const char *name;
    int flags;
    const double *normal;
    int result;
  } cases[] = {
      {"facing", 0, up, 0},
      {"facing, checked", 0x1, up, 0},
      {"facing away", 0, down, -1},
      {"facing away, checked", 0x1, down, -1},
      {"wound back", 0x2, up, -1},
      {"wound back, checked", 0x3, up, -1},
      {"kept when lenient", 0x102, up, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kotObjectClear(object);
    ASSERT_EQ(run(square, c.flags, c.normal), c.result);
    // A failing making call keeps the one triangle it failed on.
    const bool makes = c.result == 0 && !(c.flags & 0x1);
    EXPECT_EQ(object->triangleCount, makes ? n - 2 : c.result < 0 && !(c.flags & 0x1));
  }
  kotObjectClear(object);
  ASSERT_EQ(run(square, 0, up), 0);
  expectCover(square, n - 2);

  std::vector<int> coords(n);
  std::vector<std::array<float, 3>> at(n);
  std::vector<const float *> positions(n);
  for (int i = 0; i < n; i++) {
    coords[i] = i;
    at[i] = {(float)square[i].x, (float)square[i].y, 0.f};
    positions[i] = at[i].data();
  }
  std::vector<std::array<int, 3>> triangles;
  EXPECT_EQ(ikotPolygonSplitCorners(0x2, n, coords.data(), positions.data(), nullptr, triangles),
            -1);
  EXPECT_TRUE(triangles.empty());
  EXPECT_EQ(ikotPolygonSplitCorners(0x2, n, coords.data(), positions.data(), down, triangles),
            n - 2);
  ASSERT_EQ(ikotPolygonSplitCorners(0, n, coords.data(), positions.data(), nullptr, triangles),
            n - 2);
  expectTiled(square, triangles);
}

// Seeded simple loops of 4 to 64 corners: random points, on a 32 x 32 grid
// for every other loop (runs of collinear corners), their crossing edges
// untangled; a loop that still meets itself is passed over (empty).
std::vector<P2> simpleLoop(std::mt19937 &g, int n, bool grid) {
  std::vector<P2> p(n);
  for (P2 &q : p) {
    q = {g() / 4294967296.0, g() / 4294967296.0};
    q = grid ? P2{std::floor(q.x * 32), std::floor(q.y * 32)} : P2{(float)q.x, (float)q.y};
  }
  auto side = [](const P2 &a, const P2 &b, const P2 &c) {
    const double t = twiceArea(a, b, c);
    return (t > 0) - (t < 0);
  };
  auto on = [&](const P2 &a, const P2 &b, const P2 &c) {
    return side(a, b, c) == 0 && std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= c.y && c.y <= std::max(a.y, b.y);
  };
  auto crossing = [&](const P2 &a, const P2 &b, const P2 &c, const P2 &d) {
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
  };
  for (int round = 0; round < 1000; round++) {
    bool untangled = false;
    for (int i = 0; i < n; i++)
      for (int j = i + 2; j < n; j++)
        if (!(i == 0 && j == n - 1) && crossing(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) {
          std::reverse(p.begin() + i + 1, p.begin() + j + 1);
          untangled = true;
        }
    if (!untangled) break;
  }
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      const P2 &a = p[i], &b = p[(i + 1) % n], &c = p[j], &d = p[(j + 1) % n];
      bool meets = j == i + 1             ? on(a, b, d) || on(c, d, a)
                   : i == 0 && j == n - 1 ? on(c, d, b) || on(a, b, c)
                                          : crossing(a, b, c, d) || on(a, b, c) || on(a, b, d) ||
                                                on(c, d, a) || on(c, d, b);
      if (meets) return {};
    }
  if (shoelace(p) < 0) std::reverse(p.begin(), p.end());
  return p;
}

// Every simple loop is tiled, flat and on the plane z = x / 2, strict and
// lenient. The diagonal test read one side only at a convex end, so a
// diagonal outside the loop that crossed nothing was taken (its part turned
// the wrong way), and took diagonals a rounding away from a corner; such
// cuts are searched again. Every other cut stays: the loops the rule cut
// soundly before make the same triangles (their digest from before).
TEST_F(KotTriangulate, SimpleLoopsAreTiledAndSoundCutsStayAsTheyWere) {
  const double up[3] = {-1 / std::sqrt(5.0), 0, 2 / std::sqrt(5.0)};
  const double flat[3] = {0, 0, 1};
  // The loops (seed, tilt) cut wrongly before.
  const std::vector<std::array<int, 2>> mended = {
      {745, 1},  {1187, 0}, {1187, 1}, {1582, 0}, {1582, 1}, {2071, 0}, {2071, 1}, {2443, 1},
      {2490, 0}, {2490, 1}, {2602, 0}, {2602, 1}, {2643, 1}, {2647, 1}, {2706, 0}, {2706, 1}};
  std::mt19937 g(5);
  uint64_t digest = 1469598103934665603u;
  for (int seed = 0; seed < 3000; seed++) {
    const std::vector<P2> loop = simpleLoop(g, 4 + seed % 61, seed % 2);
    const int n = (int)loop.size();
    for (int tilt = 0; tilt < 2 && n > 0; tilt++)
      for (int flags : {0, 0x100}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (tilt ? ", tilted" : "") +
                     (flags ? ", lenient" : ""));
        std::vector<std::array<float, 3>> at(n);
        std::vector<const float *> positions(n);
        std::vector<int> coords(n);
        for (int i = 0; i < n; i++) {
          at[i] = {(float)loop[i].x, (float)loop[i].y, tilt ? (float)(loop[i].x / 2) : 0.f};
          positions[i] = at[i].data();
          coords[i] = i;
        }
        std::vector<std::array<int, 3>> triangles;
        ikotPolygonSplitCorners(flags, n, coords.data(), positions.data(), tilt ? up : flat,
                                triangles);
        expectTiled(loop, triangles);
        if (std::find(mended.begin(), mended.end(), std::array<int, 2>{seed, tilt}) != mended.end())
          continue;
        for (const std::array<int, 3> &t : triangles)
          for (int corner : t) digest = (digest ^ (uint32_t)corner) * 1099511628211u;
        digest = (digest ^ 0xffffffffu) * 1099511628211u;
      }
  }
  EXPECT_EQ(digest, 7468272376046200719u);
}

// The ear clipping of a large loop by its plain rule: ears taken shortest
// cut first from the cut queue; an ear is cut when its corner turns the
// loop's way by more than rounding, its cut lies inside the loop's angles at
// both ends and no corner that does not turn the loop's way lies in the
// triangle or on its border (every corner is tested); an ear found blocked
// is offered again when a corner beside it changes, or in a new round over
// every corner once ears were cut. Returns the triangles, the last three
// corners closing them.
std::vector<std::array<int, 3>> plainEarClipping(const std::vector<P2> &p) {
  const int c = (int)p.size();
  double twice = 0, lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int k = 0; k < c; k++) {
    twice += p[k].x * p[(k + 1) % c].y - p[(k + 1) % c].x * p[k].y;
    lo[0] = std::min(lo[0], p[k].x), hi[0] = std::max(hi[0], p[k].x);
    lo[1] = std::min(lo[1], p[k].y), hi[1] = std::max(hi[1], p[k].y);
  }
  const double sense = twice > 0 ? 1 : -1;
  auto turn = [&](int a, int b, int q) {
    return sense * ((p[b].x - p[a].x) * (p[q].y - p[a].y) - (p[b].y - p[a].y) * (p[q].x - p[a].x));
  };
  std::vector<int> prev(c), next(c);
  std::vector<char> alive(c, 1);
  for (int k = 0; k < c; k++) prev[k] = (k + c - 1) % c, next[k] = (k + 1) % c;
  auto convex = [&](int b) {
    const int a = prev[b], d = next[b];
    const double t = turn(a, b, d);
    return t > 1e-12 * std::hypot(p[b].x - p[a].x, p[b].y - p[a].y) *
                   std::hypot(p[d].x - p[b].x, p[d].y - p[b].y);
  };
  auto inside = [&](int s, int q) { // the direction from s to q within s's angle
    const bool in = turn(s, q, prev[s]) > 0, out = turn(s, next[s], q) > 0;
    return convex(s) ? in && out : in || out;
  };
  // Every corner by x: those in the ear's x range hold all that can lie
  // in it, so that loops of many thousands of corners take seconds.
  std::vector<int> byX(c);
  for (int k = 0; k < c; k++) byX[k] = k;
  std::sort(byX.begin(), byX.end(), [&](int u, int v) { return p[u].x < p[v].x; });
  auto valid = [&](int b) {
    const int a = prev[b], d = next[b];
    if (!convex(b) || !inside(a, d) || !inside(d, a)) return false;
    const double left = std::min({p[a].x, p[b].x, p[d].x}),
                 right = std::max({p[a].x, p[b].x, p[d].x});
    auto from =
        std::lower_bound(byX.begin(), byX.end(), left, [&](int s, double x) { return p[s].x < x; });
    for (auto at = from; at != byX.end() && p[*at].x <= right; ++at) {
      const int s = *at;
      if (!alive[s] || s == a || s == b || s == d || convex(s)) continue;
      if (turn(a, b, s) >= 0 && turn(b, d, s) >= 0 && turn(d, a, s) >= 0) return false;
    }
    return true;
  };
  auto cut = [&](int s) {
    const double dx = p[next[s]].x - p[prev[s]].x, dy = p[next[s]].y - p[prev[s]].y;
    return dx * dx + dy * dy;
  };
  double least = INFINITY;
  for (int k = 0; k < c; k++)
    if (convex(k)) least = std::min(least, cut(k));
  kotCutQueue queue;
  const double span = (hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]);
  kotCutQueueReset(&queue, c, least, span, false);
  auto offer = [&](int s) {
    if (convex(s))
      kotCutQueueSet(&queue, s, cut(s));
    else
      kotCutQueueRemove(&queue, s);
  };
  for (int k = 0; k < c; k++)
    if (convex(k)) kotCutQueueSet(&queue, k, cut(k));
  std::vector<std::array<int, 3>> triangles;
  int left = c, cutThisRound = 0;
  while (left > 3) {
    int b = -1;
    for (;;) {
      while ((b = kotCutQueueTake(&queue)) >= 0 && !valid(b)) {
      }
      if (b >= 0 || cutThisRound == 0) break;
      cutThisRound = 0;
      for (int s = 0; s < c; s++)
        if (alive[s]) offer(s);
    }
    if (b < 0) break;
    const int a = prev[b], d = next[b];
    triangles.push_back({a, b, d});
    next[a] = d, prev[d] = a, alive[b] = 0, left--;
    offer(a), offer(d);
    for (int s : {prev[a], next[d]})
      if (!kotCutQueueHas(queue, s)) offer(s);
    cutThisRound++;
  }
  std::vector<int> rest;
  for (int k = 0; k < c; k++)
    if (alive[k]) rest.push_back(k);
  if (rest.size() == 3) triangles.push_back({rest[0], rest[1], rest[2]});
  return triangles;
}

// The ear clipping of large loops, with its grid of reflex corners, its
// walk along a Z-order curve where a cell is crowded and its tree for long
// ears, makes the plain rule's triangles. Some long ears of the rough loop
// are blocked by corners only the tree finds: a tree walk that passes over
// a node holding one fails it.
TEST(KotPolygon2ClipEars, MakesThePlainRulesTriangles) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> radius(20, 100), jitter(-0.4, 0.4), deep(1, 100);
  std::vector<P2> rough, spiky, spiral, crowded = {{100, 0}, {100, 100}, {0, 100}, {0, 0}};
  for (int i = 0; i < 2000; i++) {
    const double a = 2 * M_PI * i / 2000, r = radius(random), d = deep(random);
    rough.push_back({r * std::cos(a), r * std::sin(a)});
    spiky.push_back({d * std::cos(a), d * std::sin(a)});
  }
  for (int i = 0; i < 600; i++) { // out along one arm, back along the other
    const double a = 0.05 * i, r = 1 + 0.2 * a;
    spiral.push_back({r * std::cos(a), r * std::sin(a)});
  }
  for (int i = 599; i >= 0; i--) {
    const double a = 0.05 * i, r = 1.6 + 0.2 * a;
    spiral.push_back({r * std::cos(a) + jitter(random) * 0.01, r * std::sin(a)});
  }
  for (int i = 0; i < 400; i++)
    crowded.push_back({0.0025 * i + 0.00125, 0.5}), crowded.push_back({0.0025 * (i + 1), 0});
  // A disc opened into its hole by a slit: its long ears across the ring
  // have boxes over much of the hole's rim, whose corners lie just outside
  // the ears' sides (and, far from the origin, within a float's rounding).
  std::vector<P2> ring, farRing;
  for (int i = 0; i < 1200; i++) {
    const double a = 0.001 + (2 * M_PI - 0.002) * i / 1199;
    ring.push_back({100 * std::cos(a), 100 * std::sin(a)});
  }
  for (int i = 799; i >= 0; i--) {
    const double a = 0.0015 + (2 * M_PI - 0.003) * i / 799;
    const double r = i % 2 ? 90 : 96; // teeth into the ring, in the way of its long ears
    ring.push_back({r * std::cos(a), r * std::sin(a)});
  }
  for (const P2 &q : ring) farRing.push_back({q.x + 3e6, q.y - 7e5});
  // The same disc with a fine rim and no teeth: a long ear's box lies over
  // so many of the rim's corners that the tree passes over most of them by
  // the ear's sides, not only by its box.
  std::vector<P2> fineRing;
  for (int i = 0; i < 5000; i++) {
    const double a = 0.0001 + (2 * M_PI - 0.0002) * i / 4999;
    fineRing.push_back({100 * std::cos(a), 100 * std::sin(a)});
  }
  for (int i = 4999; i >= 0; i--) {
    const double a = 0.0001 + (2 * M_PI - 0.0002) * i / 4999;
    fineRing.push_back({50 * std::cos(a), 50 * std::sin(a)});
  }
  // A thin wedge whose tip's ear (the shortest cut) holds the tip of a notch
  // from the far side, under a long straight run of the loop that lies in
  // the ear's box but outside the ear: the tree meets many of the run's
  // corners before the notch's.
  std::vector<P2> wedge = {{0, 0},   {100, -1}, {110, -1}, {110, -0.5}, {60, 0.2},
                           {110, 0}, {110, 10}, {-10, 10}, {-10, 0.9}};
  for (int i = 1; i < 990; i++) wedge.push_back({-10 + 0.1 * i, 0.9});
  wedge.push_back({89, 0.9}), wedge.push_back({100, 1});
  // A long winding strip, its sides close, so that the corners of one side
  // block ears of the other: more reflex corners (about half of its 150,000)
  // than a grid of 256 by 256 cells holds, spread thinly enough for a finer
  // grid.
  std::vector<P2> strip(150000);
  std::uniform_real_distribution<double> rise(0, 5), width(0.5, 30);
  for (int i = 0; i < 75000; i++) {
    const double low = rise(random);
    strip[i] = {(double)i, low}, strip[149999 - i] = {(double)i, low + width(random)};
  }
  // The rough loop with a long thin spike out to the right: its reflex
  // corners, all in the rough part, crowd the cells of the grid their count
  // makes over the spike's box, and spread thinly over one four times finer.
  std::vector<P2> spiked = rough;
  spiked[0] = {100, 0}, spiked[1] = {100 * std::cos(M_PI / 1000), 100 * std::sin(M_PI / 1000)};
  spiked.insert(spiked.begin() + 1, P2{5000, 0});
  // A small wedge whose tip's ear (the shortest cut once its round bulge
  // is cut down) holds the tip of a notch: the first with two reflex
  // corners, read one by one; the second with dents in the bulge, four,
  // read four at a time from the grid.
  auto notchedWedge = [](int dents) {
    std::vector<P2> loop = {{0, 0}, {10, -1}, {20, -1}, {20, -0.5}, {3, 0.1}};
    for (int i = 0; i <= 80; i++) {
      const double a = M_PI * (i / 80.0 - 0.5), r = i % 20 == 10 && i / 20 < dents ? 2.3 : 2.5;
      loop.push_back({20 + r * std::cos(a), 2.5 + r * std::sin(a)});
    }
    loop.push_back({10, 1});
    return loop;
  };
  // A round loop that crosses itself once, curling in to a corner whose
  // predecessor lies inside the ear after it: that ear's cut leaves the
  // loop's angle at its first end, though no corner that turns against the
  // loop lies in it.
  std::vector<P2> curl = {{6, 2}, {0, 0}, {10, 0}, {10, 10}};
  for (int i = 0; i <= 120; i++) {
    const double a = M_PI / 4 + (5 * M_PI / 3 - M_PI / 4) * i / 120;
    curl.push_back({5 + 50 * std::cos(a), 5 + 50 * std::sin(a)});
  }
  // The snowflake's straight runs, whose corners come out a hair to either
  // side of their line, at sizes where the squared lengths of a corner's
  // edges leave the range of doubles and are taken whole.
  auto scaled = [](std::vector<P2> loop, double by) {
    for (P2 &q : loop) q = {q.x * by, q.y * by};
    return loop;
  };
  const struct {
    const char *name;
    std::vector<P2> loop;
  } cases[] = {{"star", star(1500, 30, 100)},
               {"snowflake", koch(4, 100)},
               {"tiny snowflake", scaled(koch(4, 100), 1e-75)},
               {"huge snowflake", scaled(koch(4, 100), 1e140)},
               {"curl", curl},
               {"small notched wedge", notchedWedge(0)},
               {"small notched wedge with dents", notchedWedge(2)},
               {"rough", rough},
               {"spiky", spiky},
               {"spiral", spiral},
               {"crowded teeth", crowded},
               {"disc with a hole", ring},
               {"disc with a hole far out", farRing},
               {"disc with a fine hole", fineRing},
               {"wedge under a run", wedge},
               {"jagged strip", strip},
               {"rough with a spike", spiked}};
  for (const auto &c : cases)
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reversed ? " clockwise" : ""));
      std::vector<P2> loop = c.loop;
      if (reversed) std::reverse(loop.begin(), loop.end());
      const int n = (int)loop.size();
      const std::array<int, 3> unset = {-1, -1, -1};
      std::vector<std::array<int, 3>> got(n - 2, unset);
      const std::vector<std::array<int, 3>> want = plainEarClipping(loop);
      // Where the rule is left with more than three corners and no ear (the
      // curl), the call fails, the triangles cut until then in place.
      ASSERT_EQ(kotPolygon2ClipEars(n, reinterpret_cast<const double(*)[2]>(loop.data()),
                                    reinterpret_cast<int(*)[3]>(got.data())),
                (int)want.size() == n - 2 ? n - 2 : -1);
      got.erase(std::find(got.begin(), got.end(), unset), got.end());
      EXPECT_EQ(got, want);
    }
}

// A thread keeps the clipping's arrays from one loop to the next: a loop
// clipped after others, larger and smaller, read by a grid of cells or
// along the curve (the teeth's corners crowd one cell of any grid), gets
// the triangles it gets on a thread that clipped nothing before.
TEST(KotPolygon2ClipEars, TrianglesDoNotDependOnTheLoopsClippedBefore) {
  std::vector<P2> teeth = {{100, 0}, {100, 100}, {0, 100}, {0, 0}};
  for (int i = 0; i < 400; i++)
    teeth.push_back({0.0025 * i + 0.00125, 0.5}), teeth.push_back({0.0025 * (i + 1), 0});
  const std::vector<std::vector<P2>> loops = {koch(4, 100),        teeth,       koch(3, 7),
                                              star(80, 1, 2),      teeth,       koch(5, 100),
                                              star(1500, 30, 100), koch(4, 100)};
  auto clip = [](const std::vector<P2> &loop) {
    std::vector<std::array<int, 3>> got(loop.size() - 2, {-1, -1, -1});
    const int made =
        kotPolygon2ClipEars((int)loop.size(), reinterpret_cast<const double(*)[2]>(loop.data()),
                            reinterpret_cast<int(*)[3]>(got.data()));
    return std::make_pair(made, got);
  };
  std::vector<std::pair<int, std::vector<std::array<int, 3>>>> alone(loops.size()), after;
  for (size_t k = 0; k < loops.size(); k++)
    std::thread([&, k] { alone[k] = clip(loops[k]); }).join();
  std::thread([&] {
    for (const std::vector<P2> &loop : loops) after.push_back(clip(loop));
  }).join();
  for (size_t k = 0; k < loops.size(); k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(alone[k].first, (int)loops[k].size() - 2);
    EXPECT_EQ(after[k], alone[k]);
  }
}

// Twice the signed area of a, b, c, taken from a: exact enough for loops
// of any size anywhere.
double twiceFrom(const P2 &a, const P2 &b, const P2 &c) {
  return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// A loop a ten-thousandth across and far from the origin: summed about the
// origin, its area drowns in the rounding of its corners' distances squared
// and its winding comes out at random. Each is clipped out whole, every
// triangle facing the loop's way.
TEST_F(KotTriangulate, SmallLoopsFarFromTheOriginAreClippedOutWhole) {
  struct Case {
    const char *name;
    int corners;
    double inner, radius; // inner: every other corner's share of the radius
    P2 centre;
  };
  const Case cases[] = {
      {"pentagon", 5, 1, 1e-4, {1e5, 1e5}},      {"pentagon", 5, 1, 1e-3, {-3e6, 2e6}},
      {"7-gon", 7, 1, 1e-4, {1e5, 1e5}},         {"7-gon", 7, 1, 1e-2, {-3e6, 2e6}},
      {"star", 10, 0.4, 1e-4, {1e5, 1e5}},       {"star", 10, 0.4, 1e-3, {-3e6, 2e6}},
      {"100-gon", 100, 1, 1e-5, {1e5, 1e5}},     {"100-gon", 100, 1, 1e-4, {-3e6, 2e6}},
      {"star of 40", 80, 0.5, 1e-2, {-3e6, 2e6}}};
  for (const Case &c : cases)
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.centre.x) +
                   (reversed ? " clockwise" : ""));
      std::vector<P2> far;
      for (int i = 0; i < c.corners; i++) {
        const double a = 2 * M_PI * i / c.corners, r = c.radius * (i % 2 ? c.inner : 1);
        far.push_back({c.centre.x + r * std::cos(a), c.centre.y + r * std::sin(a)});
      }
      if (reversed) std::reverse(far.begin(), far.end());
      const int n = c.corners;
      std::vector<std::array<int, 3>> got(n - 2, {-1, -1, -1});
      ASSERT_EQ(kotPolygon2ClipEars(n, reinterpret_cast<const double(*)[2]>(far.data()),
                                    reinterpret_cast<int(*)[3]>(got.data())),
                n - 2);
      double loopArea = 0, sum = 0;
      for (int i = 1; i + 1 < n; i++) loopArea += twiceFrom(far[0], far[i], far[i + 1]);
      for (const std::array<int, 3> &t : got) {
        const double twice = twiceFrom(far[t[0]], far[t[1]], far[t[2]]);
        EXPECT_GT(twice * (reversed ? -1 : 1), 0);
        sum += twice;
      }
      EXPECT_NEAR(sum, loopArea, 1e-9 * std::fabs(loopArea));
      // The making call's check: the vertices only stand for the corners,
      // whose given points are clipped.
      std::vector<kotVertex *> v;
      for (int i = 0; i < n; i++) v.push_back(at((float)i, (float)(i % 3)));
      EXPECT_EQ(
          kotPolygonTriangulate(group, 0x1, object, n, v.data(),
                                reinterpret_cast<const double(*)[2]>(far.data()), nullptr, nullptr),
          0);
      EXPECT_EQ(object->triangleCount, 0);
    }
}

// A lenient check answers 0 and makes nothing whatever its loop: each step
// that could fail passes over what fails. Loops the ears cannot place went
// whole to the diagonal rule for that answer: a random loop with a point
// not a number (its vertices all valid), or one whose every ear faces away
// from the normal. At 300 corners the rule answered so in a few tens of
// milliseconds; at 100,000 it did not finish in minutes. The object's runs are still freed
// where the split at repeated points frees them.
TEST_F(KotTriangulate, LenientChecksAnswerAtOnceWhateverTheLoop) {
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  for (int n : {300, 100000}) {
    const std::vector<double> shape = tri_bench::random_simple(n, 8);
    std::vector<kotVertex *> v;
    for (int i = 0; i < n; i++) v.push_back(at((float)shape[2 * i], (float)shape[2 * i + 1]));
    std::vector<double> spoilt = shape;
    spoilt[n] = NAN; // the x of the middle corner
    for (const std::vector<double> *points : {&shape, (const std::vector<double> *)&spoilt})
      for (const double *normal : {(const double *)nullptr, up, down})
        for (int flags : {0x101, 0x103, 0x105})
          for (int call = 0; call < 3; call++) {
            SCOPED_TRACE(std::to_string(n) + (points == &spoilt ? " NaN" : "") + " normal " +
                         (normal ? std::to_string(normal[2]) : "none") + " flags " +
                         std::to_string(flags) + " call " + std::to_string(call));
            if (points == &shape && normal != down) continue; // the ears take these
            kotObjectClear(object);
            object->mode |= KOT_MODE_TRIANGLES_ORDERED;
            made = nullptr;
            const auto *p = reinterpret_cast<const double(*)[2]>(points->data());
            const int rc =
                call == 0
                    ? kotPolygonTriangulate(group, flags, object, n, v.data(), p, normal, &made)
                : call == 1
                    ? kotPolygonSplitLoops(group, flags, object, n, v.data(), p, normal, &made)
                    : kotGroupTriangulatePolygon(group, flags, object, n, v.data(), p, normal,
                                                 &made);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(object->triangleCount, 0);
            EXPECT_EQ((object->mode & KOT_MODE_TRIANGLES_ORDERED) != 0, call == 0);
          }
  }
}

} // namespace

// The cut queue hands out every queued slot once, never one whose key is
// more than a sixteenth above a key still queued (a bucket is a sixteenth of
// a power of two wide); a moved cut
// comes up at its new key, a removed one not at all. Up to 64 slots the
// order is exact (key, then slot).
// With or without keys kept (a caller that never reads them back): the same
// slots in the same order.
TEST(KotCutQueue, TakesCutsShortestFirstToWithinItsBuckets) {
  for (const int count : {40, 5000}) {
    std::vector<int> withKeys;
    for (const bool keys : {true, false}) {
      SCOPED_TRACE(std::to_string(count) + (keys ? "" : ", no keys kept"));
      std::mt19937 random(3);
      std::uniform_real_distribution<double> length(1e-3, 1e3);
      std::vector<double> key(count);
      kotCutQueue queue;
      kotCutQueueReset(&queue, count, 1e-3, 1e3, keys);
      for (int s = 0; s < count; ++s) kotCutQueueSet(&queue, s, key[s] = length(random));
      for (int s = 0; s < count; s += 3) kotCutQueueSet(&queue, s, key[s] = length(random));
      for (int s = 1; s < count; s += 7) kotCutQueueRemove(&queue, s), key[s] = -1;
      key[2] = key[4]; // a tie: the lower slot first where the order is exact
      kotCutQueueSet(&queue, 2, key[2]);
      std::vector<int> taken;
      for (int s; (s = kotCutQueueFirst(&queue)) >= 0; taken.push_back(s)) {
        ASSERT_GE(key[s], 0) << "slot " << s << " was removed";
        double least = INFINITY;
        for (int t = 0; t < count; ++t)
          if (key[t] >= 0) least = std::min(least, key[t]);
        if (count <= 64) {
          ASSERT_EQ(key[s], least);
        } else {
          ASSERT_LE(key[s], least * 17 / 16);
        }
        kotCutQueueRemove(&queue, s);
        key[s] = -1;
      }
      EXPECT_EQ(static_cast<int>(taken.size()), count - (count - 1 + 6) / 7);
      if (count <= 64) {
        EXPECT_LT(std::find(taken.begin(), taken.end(), 2) - taken.begin(),
                  std::find(taken.begin(), taken.end(), 4) - taken.begin());
      }
      if (keys)
        withKeys = taken;
      else
        EXPECT_EQ(taken, withKeys);
    }
  }
}

// Taking a cut is taking the first and removing it, for a caller that
// queues nothing between a take and the next or never queues the taken slot
// again (as an ear clipping does: an ear found blocked is offered again only
// after the next ear is taken; one cut is gone). Both queues see the same
// moves, with cuts that move between buckets and back; the slots come out in
// the same order.
TEST(KotCutQueue, TakingIsTakingTheFirstAndRemovingIt) {
  for (const int count : {40, 5000}) {
    SCOPED_TRACE(count);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> length(1e-3, 1e3);
    std::uniform_int_distribution<int> pick(0, count - 1);
    kotCutQueue first, taking;
    kotCutQueueReset(&first, count, 1e-3, 1e3);
    kotCutQueueReset(&taking, count, 1e-3, 1e3);
    std::vector<double> key(count);
    auto set = [&](int s, double k) {
      kotCutQueueSet(&first, s, k);
      kotCutQueueSet(&taking, s, k);
      key[s] = k;
    };
    for (int s = 0; s < count; ++s) set(s, length(random));
    std::vector<char> gone(count, 0);
    std::vector<int> blocked;
    int taken = 0;
    for (;;) {
      const int s = kotCutQueueFirst(&first);
      if (s >= 0) kotCutQueueRemove(&first, s);
      ASSERT_EQ(kotCutQueueTake(&taking), s);
      if (s < 0) break;
      ++taken;
      if (random() % 3 == 0) { // found blocked: the next is taken at once
        blocked.push_back(s);
        continue;
      }
      // Cut: the ears found blocked are offered again with their cuts, and
      // a few others get new ones, some moved back where they were.
      gone[s] = 1;
      for (int t : blocked) set(t, key[t]);
      blocked.clear();
      for (int moves = 0; moves < 3; ++moves) {
        const int t = pick(random);
        if (gone[t] || !kotCutQueueHas(first, t)) continue;
        const double was = key[t];
        set(t, length(random));
        if (random() % 2) set(t, was);
      }
    }
    // Every slot was cut, or found blocked at the end.
    EXPECT_EQ(std::count(gone.begin(), gone.end(), 1) + (long)blocked.size(), count);
    EXPECT_GT(taken, count);
  }
}

// A queue reset for another loop (the faceted solids' call keeps its queue
// from polygon to polygon) serves it as a new queue would, whatever the
// first loop left queued, moved or taken: larger, smaller and exact-order
// sizes after one another, over wider and narrower ranges of keys (more and
// fewer buckets than the loop before, down to one), with and without keys
// kept, and keys spread over the range and beyond both its ends.
TEST(KotCutQueue, AQueueResetServesAsANewOne) {
  const struct Loop {
    int count;
    double least, most;
    bool keys;
  } loops[] = {{300, 1e-3, 1e3, true}, {40, 1, 2, true},        {5000, 1e-6, 1e6, false},
               {12, 0, 0, true},       {120, 1e-3, 1e3, false}, {64, 0.5, 1e4, false},
               {9, 1e-3, 1e3, true},   {3000, 1e-2, 1, false},  {200, 1e-6, 1e6, true}};
  kotCutQueue reused;
  for (const Loop &loop : loops) {
    const int count = loop.count;
    SCOPED_TRACE(std::to_string(count) + " slots, keys from " + std::to_string(loop.least) +
                 " to " + std::to_string(loop.most) + (loop.keys ? "" : ", no keys kept"));
    std::mt19937 random(count);
    std::uniform_real_distribution<double> exponent(-7, 7);
    auto length = [&]() { return std::pow(10.0, exponent(random)); };
    kotCutQueue fresh;
    kotCutQueueReset(&fresh, count, loop.least, loop.most, loop.keys);
    kotCutQueueReset(&reused, count, loop.least, loop.most, loop.keys);
    auto both = [&](auto op) { op(&fresh), op(&reused); };
    // Every slot of a reset queue is out of it: added or set alike.
    for (int s = 0; s < count; ++s) {
      const double k = length();
      kotCutQueueSet(&fresh, s, k);
      kotCutQueueAdd(&reused, s, k);
    }
    for (int s = 0; s < count; s += 5) {
      const double k = length();
      both([&](kotCutQueue *q) { kotCutQueueSet(q, s, k); });
    }
    for (int s = 2; s < count; s += 9) both([&](kotCutQueue *q) { kotCutQueueRemove(q, s); });
    // Half taken; the rest drained from a copy, so that the reused queue goes
    // on to the next size with it.
    for (int taken = 0; taken < count / 2; ++taken) {
      const int s = kotCutQueueTake(&fresh);
      ASSERT_EQ(kotCutQueueTake(&reused), s);
      ASSERT_GE(s, 0);
    }
    kotCutQueue rest = reused;
    for (int s = 0; s >= 0;) {
      s = kotCutQueueTake(&fresh);
      ASSERT_EQ(kotCutQueueTake(&rest), s);
    }
  }
}

// Among cuts of one bucket, the one that entered it first comes first, by
// its last entry alone: a cut taken out (or moved away) and queued there
// again comes after every cut queued there meanwhile, wherever its old
// entry still lies. The keys are powers of two, a bucket each, so that the
// rule is plain: the least key, then the earliest last entry. Both ways of
// taking, on a queue large enough to order by arrival.
TEST(KotCutQueue, ACutQueuedAgainComesAfterThoseQueuedMeanwhile) {
  const int count = 300;
  {
    kotCutQueue queue;
    kotCutQueueReset(&queue, count, 1, 8, false);
    for (int s = 0; s < 5; ++s) kotCutQueueSet(&queue, s, 1);
    kotCutQueueRemove(&queue, 1);
    kotCutQueueSet(&queue, 3, 4);
    kotCutQueueSet(&queue, 9, 1);
    kotCutQueueSet(&queue, 1, 1);
    kotCutQueueSet(&queue, 3, 1);
    std::vector<int> order;
    for (int s; (s = kotCutQueueTake(&queue)) >= 0;) order.push_back(s);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 9, 1, 3}));
  }
  for (const bool take : {false, true}) {
    SCOPED_TRACE(take ? "taken" : "first, then removed");
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, count - 1), power(0, 3), what(0, 9);
    kotCutQueue queue;
    kotCutQueueReset(&queue, count, 1, 8, false);
    std::vector<double> key(count, -1);
    std::vector<long> entered(count, 0);
    long clock = 0;
    auto expected = [&]() {
      int best = -1;
      for (int s = 0; s < count; ++s)
        if (key[s] >= 0 &&
            (best < 0 || key[s] < key[best] || (key[s] == key[best] && entered[s] < entered[best])))
          best = s;
      return best;
    };
    for (int step = 0; step < 20000; ++step) {
      const int s = pick(random), op = what(random);
      if (op < 6) {
        const double k = std::ldexp(1.0, power(random));
        if (key[s] != k) entered[s] = ++clock;
        key[s] = k;
        kotCutQueueSet(&queue, s, k);
      } else if (op < 8) {
        key[s] = -1;
        kotCutQueueRemove(&queue, s);
      } else {
        const int want = expected();
        int got = kotCutQueueFirst(&queue);
        if (take) {
          ASSERT_EQ(kotCutQueueTake(&queue), got);
        } else if (got >= 0) {
          kotCutQueueRemove(&queue, got);
        }
        ASSERT_EQ(got, want) << "step " << step;
        if (got >= 0) key[got] = -1;
      }
      ASSERT_EQ(kotCutQueueHas(queue, s), key[s] >= 0);
    }
  }
}

// ---- the diagonal rule on long straight runs -------------------------------------------

// A square of 2,048 points, 512 on each side: every ear is refused when the
// triangles are wound back, so the diagonal rule splits the whole loop, two
// vertices at a time, each split a search along the straight sides. The
// lenient calls keep or delete what the rule made; the triangles kept tile
// the square: each side's edge in one triangle, each diagonal in two, every
// corner used, their areas adding up to the square's.
TEST_F(KotTriangulate, StraightSidedSquaresAreTiledByTheDiagonalRule) {
  // Uneven steps, exact in floats.
  const std::vector<P2> square =
      straightSidedSquare(512, 128, [](int i) { return 0.25 * i + (i % 3) * 0.0625; });
  const int n = (int)square.size();
  const double normals[2][3] = {{0, 0, 1}, {0, 0, -1}};
  // The flags, the normal (up or down), the triangles made and the sign of
  // their areas (0: either).
  struct Case {
    const char *name;
    int flags, down, triangles, sense;
  };
  for (const Case &c :
       {Case{"wound back, kept", 0x102, 0, n - 2, -1}, Case{"wound back, deleted", 0x502, 0, 0, 0},
        Case{"facing away, kept", 0x100, 1, n - 2, 0}}) {
    SCOPED_TRACE(c.name);
    kotObjectClear(object);
    ASSERT_EQ(run(square, c.flags, normals[c.down]), 0);
    ASSERT_EQ((int)chain(made).size(), c.triangles);
    if (c.triangles == 0) continue;
    auto index = [&](const kotVertex *x) {
      const float *p = x->coord->position;
      for (int i = 0; i < n; i++)
        if ((float)square[i].x == p[0] && (float)square[i].y == p[1]) return i;
      return n;
    };
    std::vector<int> uses(n, 0);
    std::vector<std::pair<int, int>> edges;
    double sum = 0;
    for (kotTriangle *t : chain(made)) {
      if (c.sense) {
        EXPECT_EQ(exactArea(t) > 0 ? 1 : -1, c.sense);
      }
      sum += std::fabs(exactArea(t));
      for (int k = 0; k < 3; k++) {
        const int a = index(t->vertices[k]), b = index(t->vertices[(k + 1) % 3]);
        ASSERT_LT(std::max(a, b), n);
        uses[a]++;
        edges.push_back({std::min(a, b), std::max(a, b)});
      }
    }
    EXPECT_EQ(std::count(uses.begin(), uses.end(), 0), 0);
    EXPECT_NEAR(sum, shoelace(square), 1e-9 * shoelace(square));
    std::sort(edges.begin(), edges.end());
    int sides = 0, diagonals = 0, other = 0;
    for (size_t e = 0; e < edges.size();) {
      size_t f = e;
      while (f < edges.size() && edges[f] == edges[e]) f++;
      const bool side = edges[e].second - edges[e].first == 1 ||
                        (edges[e].first == 0 && edges[e].second == n - 1);
      (side && f - e == 1 ? sides : !side && f - e == 2 ? diagonals : other)++;
      e = f;
    }
    EXPECT_EQ(sides, n);
    EXPECT_EQ(diagonals, n - 3);
    EXPECT_EQ(other, 0);
  }
}

// The mesh a making call leaves is the one its triangles make when entered
// one by one, in the order made, through kotObjectAddTriangle on the same
// vertices: the same neighbour lists and use lists, node for node (the
// decimation reads them in order). The ear clipping hands the mesh the
// triangles across an ear's loop edges where it knows them; the loops here
// also have vertices it must not trust: a keyhole's repeated corners, two
// vertices on two edges of one loop, a chain shared with a loop made
// before, a loop made twice, and both windings. The normals are the
// ones the triangles' own coordinates give. Into an object whose triangles
// are linked later, neither links nor uses are made, the normals all the
// same. Faced against a loop normal, the ears' normals are those the
// facing worked out (their cross products kept for the making): the loops
// faced are bent out of their plane, so that no two normals are alike.
TEST_F(KotTriangulate, TheMeshIsTheOneItsTrianglesMakeEnteredOneByOne) {
  std::vector<P2> keyhole = regularPolygon(80, 10), hole = regularPolygon(40, 4);
  keyhole.push_back(keyhole.front());
  keyhole.push_back(hole.front());
  for (int i = 39; i >= 0; i--) keyhole.push_back(hole[i]);
  std::vector<P2> wobbly = star(60, 3, 9);
  for (size_t i = 0; i < wobbly.size(); i++) {
    const double r = 1 + 0.3 * std::sin(1.7 * (double)i);
    wobbly[i] = {wobbly[i].x * r, wobbly[i].y * r};
  }
  std::vector<P2> above = {{50, 10}, {0, 10}}, below = {{0, -10}, {50, -10}};
  for (int i = 0; i <= 50; i++) above.push_back({(double)i, 0});
  for (int i = 50; i >= 0; i--) below.push_back({(double)i, 0.2 * (i % 2)});
  const struct {
    const char *name;
    std::vector<std::vector<P2>> loops; // made in turn into the object
    int flags;
    int twice = -1;    // an edge that takes the two vertices of the edge 40 places on
    uint8_t mode = 0;  // of both objects
    double facing = 0; // the loop normal's z, 0 for none
  } cases[] = {
      {"star", {star(60, 3, 9)}, 0},
      {"star wound back", {star(60, 3, 9)}, 0x102},
      {"keyhole", {keyhole}, 0x100},
      {"an edge of two vertices twice", {star(60, 3, 9)}, 0x100, 14},
      {"an edge of two vertices twice", {wobbly}, 0x100, 76},
      {"shared chain", {above, below}, 0x100},
      {"made twice", {star(60, 3, 9), star(60, 3, 9)}, 0},
      {"wound back, linked later", {star(60, 3, 9)}, 0x102, -1, KOT_MODE_LINK_LATER},
      {"faced", {wobbly}, 0, -1, 0, 2.5},
      {"wound back, faced", {star(60, 3, 9)}, 0x2, -1, 0, -1},
      {"keyhole faced", {keyhole}, 0x100, -1, 0, 1},
      {"faced, linked later", {wobbly}, 0, -1, KOT_MODE_LINK_LATER, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kotObjectClear(object);
    object->mode = c.mode;
    std::vector<kotVertex *> entered;
    for (const std::vector<P2> &loop : c.loops) {
      std::vector<kotVertex *> v = vertices(loop);
      for (size_t k = 0; c.facing != 0 && k < v.size(); k++)
        v[k] = at((float)loop[k].x, (float)loop[k].y, 0.2f * std::sin(1.3f * (float)k));
      if (c.twice >= 0)
        v[c.twice] = v[(c.twice + 40) % v.size()], v[c.twice + 1] = v[(c.twice + 41) % v.size()];
      entered.insert(entered.end(), v.begin(), v.end());
      std::vector<std::array<double, 2>> points;
      for (const P2 &p : loop) points.push_back({p.x, p.y});
      const double normal[3] = {0, 0, c.facing};
      ASSERT_EQ(kotPolygonTriangulate(group, c.flags, object, (int)v.size(), v.data(),
                                      (const double(*)[2])points.data(),
                                      c.facing != 0 ? normal : nullptr, nullptr),
                0);
    }
    kotGroup *again = kotGroupCreate();
    kotLodGroup *lods = kotLodGroupCreate();
    kotGroupAddLodGroup(again, lods);
    kotObject *into = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
    into->mode = c.mode;
    std::vector<kotVertex *> copies;
    for (kotVertex *v : entered)
      copies.push_back(kotGroupAddVertex(again, 0, v->coord->position, nullptr, nullptr, nullptr));
    auto copyOf = [&](kotVertex *v) {
      return copies[std::find(entered.begin(), entered.end(), v) - entered.begin()];
    };
    std::vector<kotTriangle *> made; // oldest first
    for (kotTriangle *t = object->triangles; t; t = t->next) made.insert(made.begin(), t);
    std::vector<kotTriangle *> remade;
    for (kotTriangle *t : made)
      remade.push_back(kotObjectAddTriangle(again, into, copyOf(t->vertices[0]),
                                            copyOf(t->vertices[1]), copyOf(t->vertices[2])));
    ASSERT_GT(made.size(), 50u);
    auto index = [](const std::vector<kotTriangle *> &list, const void *t) {
      return std::find(list.begin(), list.end(), t) - list.begin();
    };
    for (size_t i = 0; i < made.size(); i++) {
      kotNeighbour *x = made[i]->neighbours, *y = remade[i]->neighbours;
      for (; x && y; x = x->next, y = y->next) {
        EXPECT_EQ(index(made, x->triangle), index(remade, y->triangle)) << "triangle " << i;
        EXPECT_EQ(x->edge, y->edge) << "triangle " << i;
        EXPECT_EQ(x->flags, y->flags) << "triangle " << i;
      }
      EXPECT_EQ(x, nullptr) << "triangle " << i;
      EXPECT_EQ(y, nullptr) << "triangle " << i;
    }
    for (size_t i = 0; i < entered.size(); i++) {
      kotUse *x = entered[i]->uses, *y = copies[i]->uses;
      for (; x && y; x = x->next, y = y->next)
        EXPECT_EQ(index(made, x->primitive), index(remade, y->primitive)) << "vertex " << i;
      EXPECT_EQ(x, nullptr) << "vertex " << i;
      EXPECT_EQ(y, nullptr) << "vertex " << i;
    }
    // The normals too, bit for bit: the making call's come from its copies
    // of the positions.
    for (size_t i = 0; i < made.size(); i++)
      for (int k = 0; k < 3; k++)
        EXPECT_EQ(std::bit_cast<uint32_t>(made[i]->normal[k]),
                  std::bit_cast<uint32_t>(remade[i]->normal[k]))
            << "triangle " << i;
    kotGroupDelete(again);
  }
}

namespace {

// A loop with bad points: where a float of a point is not finite, its vertex
// is the group's refusal, a null.
struct BadLoop {
  std::string name;
  std::vector<P2> loop;
};

std::vector<P2> regular(int n) {
  std::vector<P2> loop;
  for (int i = 0; i < n; i++)
    loop.push_back({std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n)});
  return loop;
}

// Small loops go to the diagonal rule; a large star to the ear clipping, a
// large round one to its rounds. 1e200 and 3.5e38 are finite doubles but no
// floats; points scaled by 1e300 overflow every product of the loop's area.
std::vector<BadLoop> badLoops() {
  const double nan = std::nan(""), inf = INFINITY;
  const std::vector<std::pair<std::string, std::vector<P2>>> shapes = {
      {"triangle", {{0, 0}, {4, 0}, {0, 3}}},
      {"quad", {{0, 0}, {4, 0}, {4, 3}, {0, 3}}},
      {"star", star(40, 1, 2)},
      {"round", regular(100)}};
  const std::vector<std::pair<std::string, P2>> points = {
      {"nan", {nan, 0}},         {"+inf", {inf, 0}},         {"-inf", {0, -inf}},
      {"1e308", {1e308, 1e308}}, {"1e200", {1e200, -1e200}}, {"3.5e38", {0, 3.5e38}}};
  std::vector<BadLoop> table;
  for (const auto &[shape, loop] : shapes) {
    for (const auto &[value, point] : points) {
      table.push_back({shape + " " + value, loop});
      table.back().loop[1] = point;
    }
    table.push_back({shape + " x1e300", loop});
    for (P2 &p : table.back().loop) p = {p.x * 1e300, p.y * 1e300};
  }
  return table;
}

} // namespace

// A bad point leaves a null in the vertex array, which no mode may read
// through: a strict call that makes or checks its triangles fails, and a
// lenient one makes only triangles of three vertices.
TEST_F(KotTriangulate, LoopsWithBadPointsFailOrPassOverTheMissingVertex) {
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  for (const BadLoop &c : badLoops()) {
    const int n = (int)c.loop.size();
    const double(*points)[2] = reinterpret_cast<const double(*)[2]>(c.loop.data());
    for (int flags : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x100, 0x101, 0x104, 0x500, 0x501, 0x700})
      for (const double *normal : {up, down, (const double *)nullptr})
        for (int call = 0; call < 4; call++) {
          SCOPED_TRACE(c.name + " flags " + std::to_string(flags) + " call " +
                       std::to_string(call) + (normal ? "" : " no normal"));
          kotObjectClear(object);
          std::vector<kotVertex *> v = vertices(c.loop);
          made = nullptr;
          int rc =
              call == 0
                  ? kotPolygonTriangulate(group, flags, object, n, v.data(), points, normal, &made)
              : call == 1
                  ? kotPolygonSplitLoops(group, flags, object, n, v.data(), points, normal, &made)
                  : kotGroupTriangulatePolygon(group, flags, object, n, v.data(),
                                               call == 2 ? points : nullptr, normal, &made);
          // With 0x4 two nulls are one vertex twice, whose triangles are skipped.
          const bool strict = !(flags & 0x100), checks = !(flags & 0x1) || normal,
                     skips = (flags & 0x4) && std::count(v.begin(), v.end(), nullptr) > 1;
          if (strict && checks && !skips) {
            EXPECT_EQ(rc, -1);
          }
          for (kotTriangle *t : chain(made))
            for (kotVertex *corner : t->vertices) ASSERT_NE(corner, nullptr);
        }
    // The forms without vertices: corners of float positions, and bare points.
    std::vector<std::array<float, 3>> at(n);
    std::vector<const float *> positions(n);
    std::vector<int> coords(n);
    for (int i = 0; i < n; i++) {
      at[i] = {(float)c.loop[i].x, (float)c.loop[i].y, 0};
      positions[i] = at[i].data(), coords[i] = i;
    }
    for (int flags : {0x0, 0x2, 0x100, 0x500})
      for (const double *normal : {up, down, (const double *)nullptr}) {
        std::vector<std::array<int, 3>> triangles;
        const int rc =
            ikotPolygonSplitCorners(flags, n, coords.data(), positions.data(), normal, triangles);
        EXPECT_LE(rc, n - 2) << c.name;
        for (const auto &t : triangles)
          for (int k : t) EXPECT_TRUE(k >= 0 && k < n) << c.name;
      }
    std::vector<std::array<int, 3>> clipped(n);
    const int rc = kotPolygon2ClipEars(n, points, reinterpret_cast<int(*)[3]>(clipped.data()));
    EXPECT_TRUE(rc == -1 || rc == n - 2) << c.name;
  }
}

namespace {

// Whether some triangulation of the loop has every triangle counter-clockwise
// on its vertices' float positions: over every way of splitting it (the
// triangle on the edge from the first corner to the last, then each side),
// for loops of a few dozen corners.
bool facingTiling(const std::vector<P2> &loop) {
  const int n = (int)loop.size();
  std::vector<P2> f(n);
  for (int i = 0; i < n; i++) f[i] = {(float)loop[i].x, (float)loop[i].y};
  std::vector<std::vector<char>> tiled(n, std::vector<char>(n, 0));
  for (int span = 2; span < n; span++)
    for (int i = 0; i + span < n; i++) {
      const int j = i + span;
      for (int k = i + 1; k < j && !tiled[i][j]; k++)
        tiled[i][j] = twiceFrom(f[i], f[k], f[j]) > 0 && (k == i + 1 || tiled[i][k]) &&
                      (j == k + 1 || tiled[k][j]);
    }
  return tiled[0][n - 1];
}

std::vector<P2> shifted(std::vector<P2> loop, double offset) {
  for (P2 &p : loop) p = {p.x + offset, p.y + offset};
  return loop;
}

// A loop far above the ear clipping's size with bad points, and which.
struct LargeBadLoop {
  std::string name;
  std::vector<P2> loop;
  std::vector<char> bad;
};

// Every corner i with i % every == 1 given the bad value on one axis and i
// on the other: points apart, as a loop that meets itself at a repeated
// point is split there.
LargeBadLoop spoiled(const std::string &name, std::vector<P2> loop, int every, double value,
                     int axis) {
  std::vector<char> bad(loop.size());
  for (size_t i = 1; i < loop.size(); i += every) {
    loop[i] = axis == 0 ? P2{value, (double)i} : P2{(double)i, value};
    bad[i] = 1;
  }
  return {name, loop, bad};
}

// The rounds take a round loop, the ears a star; 1e200 leaves the loop's
// area finite, a NaN or an infinity does not, and x1e300 overflows it.
std::vector<LargeBadLoop> largeBadLoops() {
  const double nan = std::nan("");
  std::vector<P2> far = regular(1000000);
  for (P2 &p : far) p = {p.x * 1e300, p.y * 1e300};
  std::vector<P2> lost(1000000, {nan, nan});
  return {spoiled("round 100000, 1e200 at every 7th", regular(100000), 7, 1e200, 0),
          spoiled("round 100000, one nan", regular(100000), 100000, nan, 0),
          spoiled("star 100000, +inf at every 7th", star(50000, 1, 2), 7, INFINITY, 0),
          spoiled("star 100000, -1e200 at every 3rd", star(50000, 1, 2), 3, -1e200, 1),
          {"round 1000000, all nan", lost, std::vector<char>(lost.size(), 1)},
          {"round 1000000, all x1e300", far, std::vector<char>(far.size(), 1)}};
}

} // namespace

// Loops whose given points lie a rounding off their vertices' positions
// (floats far from the origin, a unit apart at 1e7): the diagonals chosen on
// the points made a thin triangle that the positions turn away from the
// normal, and the strict call failed, though the positions have a
// triangulation whose every triangle faces it. The loop of 65 is clipped ear
// by ear first. Each call now tiles them, the loop wound back or seen from
// below alike: n - 2 triangles, each facing the normal on the positions,
// that cover the positions' area.
TEST_F(KotTriangulate, LoopsARoundingOffTheirPositionsAreTiledFacingTheNormal) {
  const struct Case {
    const char *name;
    std::vector<P2> loop;
  } cases[] = {
      {"5 corners",
       {{610.4101767534105, 610.3587699394891},
        {610.3842327168984, 610.3575326054487},
        {610.4021204560846, 610.4061353012513},
        {610.37159427749, 610.3568339703078},
        {610.3521349482985, 610.355706656764}}},
      {"4 corners at 1e7", shifted({{671.29851469670837, 312.36811976033397},
                                    {173.04158639468619, 634.42824163538489},
                                    {174.55902192753015, 558.95260660731651},
                                    {175.18504913893949, 556.8281770203281}},
                                   1e7)},
      {"4 corners at 1e7, both triangles made", shifted({{410.4912522196301, 127.17498560725718},
                                                         {429.36501104828596, 167.36004456072826},
                                                         {392.81336455546779, 95.221334410082292},
                                                         {408.78722360891732, 124.27019543230259}},
                                                        1e7)},
      {"65 corners at 1e7",
       shifted({{553.74529433326222, 25.508802112169125}, {596.99728157267646, 18.162292053996158},
                {873.43331095786652, 111.86817984191566}, {866.68522073806059, 150.56397393700928},
                {906.35147025366882, 182.17940471014151}, {928.65134713759142, 204.86507695176257},
                {953.96451500209253, 214.86424188799029}, {785.46981133312795, 212.51442755763281},
                {769.26141908907698, 182.42758351085126}, {721.39808651694341, 154.12877730232205},
                {704.72496218873232, 166.13562031407241}, {593.99780133081356, 192.82352014994945},
                {558.76598962317905, 195.76375476116183}, {509.50211554615998, 239.13171324500544},
                {571.12673869624666, 200.1444089678017},  {919.62319784464819, 539.00302338776919},
                {795.71180512328397, 622.54390343525324}, {850.98882386676905, 620.00862200698759},
                {866.2158756719416, 620.10763173811119},  {819.42987172864878, 749.85644450774464},
                {899.11437203011121, 658.18639824452953}, {905.71331481587208, 643.46707506206326},
                {970.85321756238795, 638.17072827585025}, {938.58818773452174, 716.79062097063638},
                {973.09215664001476, 729.56163342120578}, {957.87801562657535, 899.0345470539595},
                {857.66240253074545, 882.56403652267045}, {872.53352833103554, 985.12491398031943},
                {863.21300359586178, 988.89303848171653}, {834.61190870718588, 954.68435221747075},
                {783.25677290998362, 988.82286081639847}, {770.79025012103853, 944.02093161230221},
                {738.14970188824509, 825.24713978773082}, {703.14054543088093, 788.12317483210427},
                {675.49517799975956, 753.60443076092554}, {675.88837699652902, 800.2721621668602},
                {627.19450424591662, 847.05244433759572}, {727.825016236794, 992.29216168843573},
                {701.37398630968062, 968.13147014091533}, {663.01095988490272, 954.77639049186166},
                {631.4189120987611, 936.81981680888748},  {639.73363773449569, 889.04729158702503},
                {568.12070057939138, 913.07374062491726}, {520.75599709241499, 940.55416432131869},
                {544.29695376817199, 891.50562137312409}, {604.83627507091956, 772.30179970996619},
                {606.64668038256298, 752.26121740740655}, {520.26071265296639, 781.45485641403241},
                {745.45030752707544, 680.79957377163817}, {668.57827126312429, 638.7953623599974},
                {651.19757226224328, 645.17992240840294}, {726.89187924276939, 575.11614045037538},
                {721.37445016481229, 565.41945752115055}, {652.27674496508871, 544.38040357441298},
                {626.98190119017522, 515.09087318478589}, {568.91987599550032, 520.79301088845045},
                {607.5980537252575, 598.77472666170615},  {572.07649761671985, 581.1293523009881},
                {507.13574630362422, 623.10995096281317}, {537.95285203502124, 531.15152947538365},
                {504.909438833411, 525.55772038402426},   {486.33422906049424, 509.31916154078715},
                {385.22621685068634, 615.95814645099233}, {382.70304367238077, 618.72388083722774},
                {398.36973359077939, 578.46864252117825}},
               1e7)},
  };
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  const struct Way {
    const char *name;
    bool reversed;
    int flags;
    const double *normal;
  } ways[] = {
      {"", false, 0, up}, {"seen from below", true, 0, down}, {"wound back", true, 0x2, up}};
  for (const Case &c : cases)
    for (const Way &way : ways) {
      SCOPED_TRACE(std::string(c.name) + " " + way.name);
      std::vector<P2> loop = c.loop;
      if (way.reversed) std::reverse(loop.begin(), loop.end());
      // Either way back, the triangles that face the normal turn the loop's
      // first way round.
      const std::vector<P2> &facing = c.loop;
      ASSERT_TRUE(facingTiling(facing));
      const int n = (int)loop.size();
      std::vector<kotVertex *> v = vertices(loop);
      const auto *points = reinterpret_cast<const double(*)[2]>(loop.data());
      kotObjectClear(object);
      made = nullptr;
      EXPECT_EQ(kotPolygonTriangulate(group, way.flags | 0x1, object, n, v.data(), points,
                                      way.normal, &made),
                0);
      EXPECT_EQ(object->triangleCount, 0);
      ASSERT_EQ(
          kotPolygonTriangulate(group, way.flags, object, n, v.data(), points, way.normal, &made),
          0);
      int count = 0;
      double sum = 0;
      for (kotTriangle *t : chain(made)) {
        count++;
        EXPECT_GT(t->normal[2] * way.normal[2], 0);
        EXPECT_GT(exactArea(t) * way.normal[2], 0);
        sum += exactArea(t) * way.normal[2];
      }
      EXPECT_EQ(count, n - 2);
      EXPECT_EQ(object->triangleCount, n - 2);
      std::vector<P2> f(facing.size());
      for (size_t i = 0; i < f.size(); i++) f[i] = {(float)facing[i].x, (float)facing[i].y};
      double twice = 0;
      for (size_t i = 1; i + 1 < f.size(); i++) twice += twiceFrom(f[0], f[i], f[i + 1]);
      EXPECT_NEAR(sum, twice / 2, 1e-9 * std::fabs(twice));
      // A caller that lists none: the triangles taken back and made again
      // are the object's, each facing the normal and linked to no list.
      kotObjectClear(object);
      ASSERT_EQ(
          kotPolygonTriangulate(group, way.flags, object, n, v.data(), points, way.normal, nullptr),
          0);
      EXPECT_EQ(object->triangleCount, n - 2);
      for (kotTriangle *t = kotGroupGetFirstTriangle(group, KOT_RANGE_ALL); t;
           t = kotTriangleGetNext(KOT_RANGE_ALL, t)) {
        EXPECT_GT(t->normal[2] * way.normal[2], 0);
        EXPECT_EQ(t->ordered, nullptr);
      }
    }
}

// A notch whose tip lies a thousandth above the bottom edge, a sixteenth
// apart at 1e6, where the float positions put the tip below that edge: no
// triangulation of them faces the normal, and a strict call still fails, as
// does its check; a lenient one ends with a result.
TEST_F(KotTriangulate, ALoopThatCrossesItselfOnItsPositionsStillFailsStrictly) {
  const std::vector<P2> loop =
      shifted({{0, 0.04}, {4, 0.02}, {4, 1}, {2.5, 1}, {2, 0.031}, {1.5, 1}, {0, 1}}, 1e6);
  ASSERT_FALSE(facingTiling(loop));
  const int n = (int)loop.size();
  const double up[3] = {0, 0, 1};
  const auto *points = reinterpret_cast<const double(*)[2]>(loop.data());
  std::vector<kotVertex *> v = vertices(loop);
  for (int flags : {0x0, 0x1, 0x100}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    kotObjectClear(object);
    made = nullptr;
    EXPECT_EQ(kotPolygonTriangulate(group, flags, object, n, v.data(), points, up, &made),
              flags & 0x100 ? 0 : -1);
  }
}

// Loops whose float positions repeat a 2-D point where the given points do
// not: the bench's star of 12 corners, a hundredth across at (1e7, 7e6),
// where two spikes' tips meet, and its spiral, 1e-5 across at (1e5, 7e4) on
// a tilted plane, whose positions are all one point. The given points split
// cleanly and their cuts fail on the positions; the call made again on the
// positions splits them as a call given those points does, so a strict one
// and its check fail and make nothing.
TEST_F(KotTriangulate, AStrictSplitFailsWherePositionsRepeatAPoint) {
  const struct Case {
    const char *kind;
    double size, at, slope;
    int flags;
  } cases[] = {{"star", 1e-2, 1e7, 0, 0x0}, {"spiral", 1e-5, 1e5, 0.5, 0x4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const tri_bench::loop shape = tri_bench::make_shape(c.kind, 12).outer;
    const int n = (int)shape.size() / 2;
    std::vector<P2> loop;
    for (int i = 0; i < n; i++)
      loop.push_back({c.at + c.size * shape[2 * i], 0.7 * c.at + c.size * shape[2 * i + 1]});
    // The tilted plane rises 60 degrees along y: (x, y/2, y sqrt(3)/2).
    const double lift = c.slope ? std::sqrt(1 - c.slope * c.slope) : 0;
    const double up[3] = {0, -lift, c.slope ? c.slope : 1};
    std::vector<kotVertex *> v;
    for (const P2 &p : loop)
      v.push_back(at((float)p.x, (float)(p.y * (c.slope ? c.slope : 1)), (float)(p.y * lift)));
    const auto *points = reinterpret_cast<const double(*)[2]>(loop.data());
    for (int flags : {c.flags, c.flags | 0x1}) {
      SCOPED_TRACE("flags " + std::to_string(flags));
      kotObjectClear(object);
      made = nullptr;
      EXPECT_EQ(kotPolygonSplitLoops(group, flags, object, n, v.data(), points, up, &made), -1);
      EXPECT_EQ(kotGroupTriangulatePolygon(group, flags, object, n, v.data(), points, up, &made),
                -1);
      EXPECT_EQ(object->triangleCount, 0);
    }
  }
}

// A random loop of 24 corners a hundredth across at (1e7, 7e6), wound back
// and seen from below: on its float positions the rule's cuts leave a part
// with no triangle that faces the normal, though another triangulation of
// them faces it throughout. A strict call and its check find that one.
TEST_F(KotTriangulate, ALoopWithAFacingTriangulationOnItsPositionsIsMadeOfIt) {
  const std::vector<double> shape = tri_bench::random_simple(24, 1222);
  const int n = (int)shape.size() / 2;
  std::vector<P2> loop;
  for (int i = n - 1; i >= 0; i--)
    loop.push_back({1e7 + 1e-2 * shape[2 * i], 7e6 + 1e-2 * shape[2 * i + 1]});
  std::vector<P2> facing(loop.rbegin(), loop.rend());
  ASSERT_TRUE(facingTiling(facing));
  const double down[3] = {0, 0, -1};
  const auto *points = reinterpret_cast<const double(*)[2]>(loop.data());
  std::vector<kotVertex *> v = vertices(loop);
  kotObjectClear(object);
  made = nullptr;
  EXPECT_EQ(kotPolygonTriangulate(group, 0x1, object, n, v.data(), points, down, &made), 0);
  ASSERT_EQ(kotPolygonTriangulate(group, 0x0, object, n, v.data(), points, down, &made), 0);
  int count = 0;
  double sum = 0;
  for (kotTriangle *t : chain(made)) {
    count++;
    EXPECT_LT(t->normal[2], 0);
    EXPECT_LT(exactArea(t), 0);
    sum += exactArea(t);
  }
  EXPECT_EQ(count, n - 2);
  std::vector<P2> f;
  for (const P2 &p : facing) f.push_back({(float)p.x, (float)p.y});
  double twice = 0;
  for (int i = 1; i + 1 < n; i++) twice += twiceFrom(f[0], f[i], f[i + 1]);
  EXPECT_NEAR(sum, -twice / 2, 1e-9 * twice);
}

// A strict call fails at once and makes nothing; a lenient one passes over
// the corners without a vertex and covers the loop of the others (simple in
// these shapes), or makes nothing where fewer than three are left. The
// diagonal rule, which took such loops whole, would need the square of their
// sizes for an answer.
TEST_F(KotTriangulate, LargeLoopsWithBadPointsAnswerAtOnce) {
  const double up[3] = {0, 0, 1};
  for (const LargeBadLoop &c : largeBadLoops()) {
    const int n = (int)c.loop.size();
    // The group's refusal of each bad point, without a million messages.
    std::vector<kotVertex *> v(n, nullptr);
    std::vector<P2> good;
    for (int i = 0; i < n; i++)
      if (!c.bad[i]) v[i] = at((float)c.loop[i].x, (float)c.loop[i].y), good.push_back(c.loop[i]);
    const double(*points)[2] = reinterpret_cast<const double(*)[2]>(c.loop.data());
    for (int flags : {0x0, 0x1, 0x100, 0x101})
      for (int call = 0; call < 2; call++) {
        SCOPED_TRACE(c.name + " flags " + std::to_string(flags) + " call " + std::to_string(call));
        kotObjectClear(object);
        made = nullptr;
        const int rc =
            call == 0 ? kotPolygonTriangulate(group, flags, object, n, v.data(), points, up, &made)
                      : kotPolygonSplitLoops(group, flags, object, n, v.data(), points, up, &made);
        if (!(flags & 0x100)) {
          EXPECT_EQ(rc, -1);
          EXPECT_EQ(made, nullptr);
          continue;
        }
        EXPECT_EQ(rc, 0);
        if ((flags & 0x1) || good.size() < 3) {
          EXPECT_EQ(made, nullptr);
          continue;
        }
        double sum = 0;
        for (kotTriangle *t : chain(made)) sum += exactArea(t);
        EXPECT_EQ(object->triangleCount, (int)good.size() - 2);
        EXPECT_NEAR(sum, shoelace(good), 1e-9 * std::fabs(shoelace(good)));
      }
  }
}

// Large loops with missing vertices whose answer the missing vertex does not
// settle keep it as a loop of 64 corners has it: a check with no normal
// refuses nothing, two missing vertices under 0x4 are one vertex twice whose
// triangles are skipped, and a lenient call with fewer than three vertices
// left passes over every triangle.
TEST_F(KotTriangulate, LargeLoopsWithBadPointsAnswerAsSmallOnes) {
  const double up[3] = {0, 0, 1};
  struct Case {
    const char *name;
    int flags;
    const double *normal;
    int kept; // vertices kept, from the first corner on
  };
  const double nan = std::nan("");
  for (int n : {64, 65, 300})
    for (const Case &c :
         {Case{"check, no normal", 0x1, nullptr, -1},
          Case{"check 0x3, no normal", 0x3, nullptr, -1}, Case{"lenient, two left", 0x100, up, 2},
          Case{"lenient, two left, no normal", 0x100, nullptr, 2},
          Case{"0x4, none left", 0x4, nullptr, 0}}) {
      SCOPED_TRACE(std::string(c.name) + " corners " + std::to_string(n));
      std::vector<P2> loop = star(n, 1, 1);
      std::vector<kotVertex *> v(n, nullptr);
      for (int i = 0; i < n; i++) {
        const bool missing = c.kept < 0 ? i == 0 : i >= c.kept;
        if (missing)
          loop[i] = {nan, nan};
        else
          v[i] = at((float)loop[i].x, (float)loop[i].y);
      }
      const double(*points)[2] = reinterpret_cast<const double(*)[2]>(loop.data());
      kotObjectClear(object);
      made = nullptr;
      EXPECT_EQ(kotPolygonTriangulate(group, c.flags, object, n, v.data(), points, c.normal, &made),
                0);
      EXPECT_EQ(made, nullptr);
    }
}

// The triangles a loop's vertices make, by loop index in the order made,
// after the call's answer.
std::vector<int> madeByIndex(int rc, kotTriangle *made, const std::vector<kotVertex *> &v) {
  std::vector<int> out = {rc};
  for (kotTriangle *t = made; t; t = t->ordered)
    for (kotVertex *corner : t->vertices)
      out.push_back((int)(std::find(v.begin(), v.end(), corner) - v.begin()));
  return out;
}

// Which triangles a call makes, and whether it fails, must not depend on
// where the mesh's records lie. The loops of EarsLeaveNoSpikeThatRoundingTurnsOver
// (spikes that rounding turns over unless their cuts wait) and random loops
// of a few thousand points squeezed to a thousandth far from the origin,
// faced against a normal they wind away from (a strict call fails part
// way): each is made in many groups, its vertices added in another order
// each time, the groups kept so that every one's records lie elsewhere. Each
// gives the first one's answer and triangles, in order.
TEST(KotTriangulateAnywhere, TheTrianglesDoNotDependOnWhereTheRecordsLie) {
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  struct Case {
    int size;
    unsigned seed;
    double scale, x, y;
    const double *normal;
    int layouts;
  };
  for (const Case &c :
       {Case{100, 7100u, 1e-5, 1000, 1000, up, 1000}, Case{100, 34100u, 1e-4, 1000, 1000, up, 1000},
        Case{4277, 4646u, 1e-3, -987.25, 12345.678, down, 12},
        Case{4305, 5858u, 1e-3, -987.25, 12345.678, down, 12}}) {
    std::vector<double> points = tri_bench::random_simple(c.size, c.seed);
    for (size_t i = 0; i < points.size(); i++)
      points[i] = points[i] * c.scale + (i % 2 ? c.y : c.x);
    const auto *at = reinterpret_cast<const double(*)[2]>(points.data());
    std::vector<int> first;
    std::vector<kotGroup *> groups;
    for (int layout = 0; layout < c.layouts; layout++) {
      SCOPED_TRACE("size " + std::to_string(c.size) + " layout " + std::to_string(layout));
      kotGroup *group = kotGroupCreate();
      groups.push_back(group);
      kotLodGroup *lods = kotLodGroupCreate();
      kotGroupAddLodGroup(group, lods);
      kotObject *object = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
      std::vector<int> order(c.size);
      std::iota(order.begin(), order.end(), 0);
      std::mt19937 g(layout);
      if (layout) std::shuffle(order.begin(), order.end(), g);
      std::vector<kotVertex *> v(c.size);
      for (int i : order) {
        const float p[3] = {(float)at[i][0], (float)at[i][1], 0};
        v[i] = kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
      }
      kotTriangle *made = nullptr;
      const int rc = kotPolygonTriangulate(group, 0, object, c.size, v.data(), at, c.normal, &made);
      const std::vector<int> result = madeByIndex(rc, made, v);
      if (layout == 0) first = result;
      ASSERT_EQ(result, first);
    }
    for (kotGroup *group : groups) kotGroupDelete(group);
  }
}
