// Welding on meshes like the tessellation hands over: a sphere whose seam
// column was tessellated apart, two grids meeting with T-junctions on a fold,
// and a sphere of six patches whose points do not meet along the seams.
// Checked as a viewer shows the result: every edge used twice, once each way
// round, the volume kept and no point moved farther than the weld distance.
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "kot_fixture.h"
#include "mesh_models.h"

namespace {

using namespace mesh_models;

constexpr float kInnerCos = 0.9659f, kCreaseCos = 0.7071f;

class WeldModels : public KotTest {
 protected:
  void fresh() {
    kotGroupDelete(group);
    SetUp();
  }

  // The passes of the shape preparation in their order, with the default
  // factors of the chord height.
  void prepare(float chord) {
    kotOctreeRemoveDuplicateTriangles(group, KOT_RANGE_ALL);
    kotSetSmallTriangleParams(chord * 0.1f, 10);
    kotGroupRemoveThinTriangles(group, KOT_RANGE_ALL);
    kotGroupRemoveSmallTriangles(group, KOT_RANGE_ALL);
    kotSetEdgeWeldTolerance(chord * 0.5f);
    kotGroupEdgeWeldTriangles(group, KOT_RANGE_ALL);
    kotSetWeldParams(chord, -chord, kInnerCos, kCreaseCos);
    kotGroupWeldTriangles(group, KOT_RANGE_ALL);
    kotSetFlipMode(0);
    kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
  }

  void weld(float distance) {
    kotSetWeldParams(distance, -1, kInnerCos, kCreaseCos);
    kotGroupWeldTriangles(group, KOT_RANGE_ALL);
  }

  // The farthest any point in use now lies from every point before.
  static double moved(const std::vector<Tri> &before, const std::vector<Tri> &after) {
    auto points = [](const std::vector<Tri> &tris) {
      std::set<P3> set;
      for (const Tri &t : tris) set.insert(t.begin(), t.end());
      return set;
    };
    std::set<P3> was = points(before);
    double worst = 0;
    for (const P3 &p : points(after)) {
      double best = 1e300;
      for (const P3 &q : was) best = std::min(best, norm(sub(p, q)));
      worst = std::max(worst, best);
    }
    return worst;
  }

  static std::string describe(const EdgeCounts &e) {
    return "open " + std::to_string(e.open) + ", non-manifold " + std::to_string(e.nonManifold) +
           ", same way round " + std::to_string(e.unpaired);
  }
};

// A UV sphere of 8 rings and 16 segments whose last column repeats the
// points of longitude 0 moved by a few millionths on each axis (copies made
// apart, as a seam of a face comes out of the tessellation).
void finSphere(kotGroup *g, kotObject *o, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> size(2e-6, 5e-6);
  std::vector<P3> moves(9);
  for (P3 &m : moves)
    for (double &x : m) x = size(random) * (random() % 2 ? 1 : -1);
  uvSphere(g, o, 8, 16, [&](int i, int j) {
    P3 p = spherePoint(8, 16, i, j % 16);
    if (j == 16)
      for (int k = 0; k < 3; k++) p[k] += moves[i][k];
    return p;
  });
}

TEST_F(WeldModels, ASeamOfCopiesMovedWithinTheJoinDistanceClosesWithoutFins) {
  // The points of the two sides lie within the join distance (0.1 of the
  // weld distance) of each other: they are joined, never inserted into the
  // other side's edges, which left two triangles on the same three points
  // facing both ways (seeds 337, 341, 388, 404, 438, 440, 550, 551 and 696
  // did that).
  for (unsigned seed = 300; seed < 700; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fresh();
    finSphere(group, object, seed);
    std::vector<Tri> before = triangles(group);
    double volumeBefore = volume(group);
    ASSERT_EQ(edgeCounts(group).open, 18); // both sides of the seam
    weld(1e-4f);
    EdgeCounts after = edgeCounts(group);
    ASSERT_EQ(after.open + after.nonManifold + after.unpaired, 0) << describe(after);
    EXPECT_NEAR(volume(group), volumeBefore, 1e-4);
    EXPECT_LE(moved(before, triangles(group)), 1e-4);
  }
}

// Grid A, x in [-1, 0], 5 x 10 cells; grid B, x in [0, 1], 5 x 20 cells,
// turned about the y axis by 0.1 rad: every other point of B's border lies
// on an edge of A (a crack of zero width).
void fold(kotGroup *g, kotObject *o) {
  grid(g, o, 5, 10, [](double u, double v) { return P3{u - 1, v, 0}; });
  grid(g, o, 5, 20, [](double u, double v) { return P3{u * std::cos(0.1), v, u * std::sin(0.1)}; });
}

TEST_F(WeldModels, TJunctionsOnAFoldCloseAndOnlyTheOuterBorderStaysOpen) {
  // The outer border has 5 + 5 + 10 edges on A and 5 + 5 + 20 on B.
  struct Case {
    float distance;
    bool wholePreparation;
  } cases[] = {{0.01f, false}, {0.1f, false}, {0.01f, true}, {0.1f, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE("distance " + std::to_string(c.distance) +
                 (c.wholePreparation ? ", whole preparation" : ""));
    fresh();
    fold(group, object);
    ASSERT_EQ(edgeCounts(group).open, 50 + 10 + 20);
    double areaBefore = area(group);
    if (c.wholePreparation)
      prepare(c.distance);
    else
      weld(c.distance);
    EdgeCounts after = edgeCounts(group);
    EXPECT_EQ(after.open, 50) << describe(after);
    EXPECT_EQ(after.nonManifold + after.unpaired, 0) << describe(after);
    EXPECT_NEAR(area(group), areaBefore, 1e-5);
  }
}

TEST_F(WeldModels, PatchSeamsCloseAndAWiderWeldDistanceNeverLeavesMoreOpen) {
  // The faces alternate between n and n + 1 cells a side: their seam points
  // lie up to some thousandths apart.
  const float distances[] = {0.0025f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f};
  for (int n = 8; n <= 13; n++) {
    int lastOpen = -1;
    for (float d : distances) {
      SCOPED_TRACE("n " + std::to_string(n) + ", distance " + std::to_string(d));
      fresh();
      cubeSphere(group, object, {n, n + 1, n, n + 1, n, n + 1});
      std::vector<Tri> before = triangles(group);
      double volumeBefore = volume(group), areaBefore = area(group);
      weld(d);
      EdgeCounts after = edgeCounts(group);
      EXPECT_EQ(after.nonManifold + after.unpaired, 0) << describe(after);
      if (d >= 0.01f) {
        EXPECT_EQ(after.open, 0) << describe(after);
      }
      if (lastOpen >= 0) {
        EXPECT_LE(after.open, lastOpen) << describe(after);
      }
      lastOpen = after.open;
      // No point moves farther than the weld distance, so the volume
      // changes by less than the area times that.
      EXPECT_LE(moved(before, triangles(group)), d * (1 + 1e-5));
      EXPECT_LE(std::fabs(volume(group) - volumeBefore), areaBefore * d);
    }
  }
}

// A corner of a cylinder's top rim as the tessellation hands it over (metres):
// a triangle of the cap and two of the wall, whose rim points lie a little
// apart on the same circle. Welding the cap's rim edge to the wall's split it
// at one wall point only, leaving the rest of the cap triangle as a sliver on
// the wall's edge: that edge was used three times.
void rimCorner(kotGroup *g, kotObject *o) {
  triangle(g, o, {-0.00289473683, 0.00957185961, 0.0250000004},
           {-0.00400414923, 0.00916333962, 0.0250000004},
           {-0.00499999989, 0.00866025407, 0.0250000004});
  triangle(g, o, {-0.00471396744, 0.00881921221, 0}, {-0.00471396744, 0.00881921221, 0.0250000004},
           {-0.00382683426, 0.00923879538, 0.0250000004});
  triangle(g, o, {-0.00382683426, 0.00923879538, 0}, {-0.00382683426, 0.00923879538, 0.0250000004},
           {-0.00290284678, 0.00956940372, 0.0250000004});
}

// A cone's top rim (radius 15 mm, chord height 0.019 mm): a triangle of the
// cap and one of the wall. Welded at half the chord height, the cap's split
// left a sliver as wide as the gap between the two tessellations of the
// circle, more than twice the weld distance.
void coneRim(kotGroup *g, kotObject *o) {
  triangle(g, o, {-0.0148445591, 0.0021538455, 0.0199999996},
           {-0.0149609884, 0.00108112406, 0.0199999996}, {-0.0149999997, 0, 0.0199999996});
  triangle(g, o, {-0.00600000005, -6.12382798e-14, -1.73472348e-18},
           {-0.0149999997, -1.53095703e-13, 0.0199999996},
           {-0.0149277709, 0.00147025706, 0.0199999996});
}

TEST_F(WeldModels, ARimWeldedAtOnePointOnlyLeavesNoFinOnTheWall) {
  // The weld distances are the chord heights the solids were tessellated
  // with, the cone's halved.
  struct Case {
    const char *name;
    void (*make)(kotGroup *, kotObject *);
    float distance;
  } cases[] = {{"cylinder", rimCorner, 1.88745853e-05f}, {"cone", coneRim, 0.95e-05f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.make(group, object);
    std::vector<Tri> before = triangles(group);
    EdgeCounts was = edgeCounts(group);
    weld(c.distance);
    EdgeCounts after = edgeCounts(group);
    EXPECT_EQ(after.nonManifold + after.unpaired, 0) << describe(after);
    EXPECT_LT(after.open, was.open) << describe(after);
    EXPECT_LE(moved(before, triangles(group)), c.distance);
  }
}

// A plate's top face (z = 0.005 m) fanned from its corner (0, 0.12) to the
// rim of a hole, with two triangles of the hole's wall whose rim points lie
// between the face's. Closing the crack moved a rim point of the face across
// a long sliver of the fan, which then faced down.
void cornerFan(kotGroup *g, kotObject *o) {
  const double z = 0.00499999989;
  triangle(g, o, {0.0138519499, 0.11777164, 0}, {0.0149999997, 0.118000001, z},
           {0.0138519499, 0.11777164, z});
  triangle(g, o, {0.0149999997, 0.118000001, 0}, {0.0161480494, 0.11777164, z},
           {0.0149999997, 0.118000001, z});
  triangle(g, o, {0, 0.119999997, z}, {0.0157040823, 0.117916211, z},
           {0.0234999992, 0.117598079, z});
  triangle(g, o, {0.0157040823, 0.117916211, z}, {0.0229473691, 0.11718785, z},
           {0.0234999992, 0.117598079, z});
  triangle(g, o, {0, 0.119999997, z}, {0.0148846153, 0.11799778, z},
           {0.0157040823, 0.117916211, z});
  triangle(g, o, {0, 0.119999997, z}, {0.0141315786, 0.11787156, z}, {0.0148846153, 0.11799778, z});
}

TEST_F(WeldModels, ARimPointMovedOntoTheWallTurnsNoSliverOfTheFaceOver) {
  const float distance = 8.48896307e-05f;
  cornerFan(group, object);
  std::vector<Tri> before = triangles(group);
  weld(distance);
  for (const Tri &t : triangles(group)) {
    if (t[0][2] == 0 || t[1][2] == 0 || t[2][2] == 0) continue;
    EXPECT_GT(cross(sub(t[1], t[0]), sub(t[2], t[0]))[2], 0)
        << "top face triangle at (" << t[0][0] << ", " << t[0][1] << ") faces down";
  }
  EdgeCounts after = edgeCounts(group);
  EXPECT_EQ(after.nonManifold + after.unpaired, 0) << describe(after);
  EXPECT_LE(moved(before, triangles(group)), distance);
}

// Two grids side by side on the plane z = 0, x in [-1, 0] with `left` rows
// and x in [0, 1] with `right` rows, 4 columns each: the crack between them
// widens from nothing at y = 0 to `width` at y = 1.
void crackedGrids(kotGroup *g, kotObject *o, int left, int right, double width) {
  grid(g, o, 4, left, [](double u, double v) { return P3{u - 1, v, 0}; });
  grid(g, o, 4, right, [&](double u, double v) {
    double x = width * v;
    return P3{x + u * (1 - x), v, 0};
  });
}

// A cylinder of radius 0.01 and height 0.025 (metres) whose wall and caps
// were tessellated apart: `wall` quads round, caps fanned from their centres
// with `cap` rim points starting half a step round, so the rims lie up to
// the larger chord height apart.
void cylinder(kotGroup *g, kotObject *o, int wall, int cap) {
  const double r = 0.01, h = 0.025;
  auto rim = [&](double step, int n, double z) {
    double a = 2 * M_PI * step / n;
    return P3{r * std::cos(a), r * std::sin(a), z};
  };
  for (int i = 0; i < wall; i++) {
    triangle(g, o, rim(i, wall, 0), rim(i + 1, wall, 0), rim(i + 1, wall, h));
    triangle(g, o, rim(i, wall, 0), rim(i + 1, wall, h), rim(i, wall, h));
  }
  for (int i = 0; i < cap; i++) {
    triangle(g, o, {0, 0, h}, rim(i + 0.5, cap, h), rim(i + 1.5, cap, h));
    triangle(g, o, {0, 0, 0}, rim(i + 1.5, cap, 0), rim(i + 0.5, cap, 0));
  }
}

// The sphere of six patches, n and n + 1 cells a side in turn, each point
// moved by up to `noise` on each axis: the seams' points lie apart by up to
// a few hundredths.
void noisyPatchSphere(kotGroup *g, kotObject *o, int n, double noise) {
  cubeSphere(g, o, {n, n + 1, n, n + 1, n, n + 1}, [&](const P3 &p, int k, double u, double v) {
    int size = n + k % 2, iu = int(std::lround(u * size)), iv = int(std::lround(v * size));
    P3 q = p;
    for (int i = 0; i < 3; i++) q[i] += jitterAt(iu, iv, 7 * k + i, noise);
    return q;
  });
}

// The length of the edges used by one triangle with both ends where
// `counts` says (everywhere when it is empty): a fixture's own border is no
// crack.
double openLength(kotGroup *g, const std::function<bool(const P3 &)> &counts = {}) {
  std::map<std::pair<const kotCoord *, const kotCoord *>, int> uses;
  eachTriangle(g, [&](kotTriangle *t) {
    for (int k = 0; k < 3; k++) {
      const kotCoord *a = t->vertices[k]->coord, *b = t->vertices[(k + 1) % 3]->coord;
      uses[{std::min(a, b), std::max(a, b)}]++;
    }
  });
  double length = 0;
  for (const auto &[edge, n] : uses) {
    P3 a = at(edge.first->position), b = at(edge.second->position);
    if (n == 1 && (!counts || (counts(a) && counts(b)))) length += norm(sub(a, b));
  }
  return length;
}

TEST_F(WeldModels, AWiderWeldDistanceNeverLeavesMoreOpenThanALesserOneOrNoWeld) {
  // A partial zip moved a point of one side onto the other side's edge and
  // stopped there: the edge was split, nothing closed, and the cylinders
  // came out with more open edges than without a weld (82 -> 112 at 0.1 mm;
  // 158 -> 180 at 0.02 mm); on the noisy sphere of n = 8 a partial zip left
  // an edge used three times and a triangle facing in.
  struct Case {
    std::string name;
    std::function<void(kotGroup *, kotObject *)> make;
    P3 centre; // every triangle faces away from it (z = 1: faces up)
    std::vector<float> distances;
    std::function<bool(const P3 &)> onCrack = {}; // empty: the fixture has no border
  };
  std::vector<Case> cases;
  const std::vector<float> gridDistances = {0.0025f, 0.005f, 0.01f, 0.02f, 0.04f};
  const std::vector<float> rimDistances = {2e-5f, 5e-5f, 1e-4f, 2e-4f, 4e-4f};
  for (auto [left, right, width] : {std::tuple{10, 7, 0.01}, {10, 13, 0.02}, {12, 5, 0.03}})
    cases.push_back({"grids " + std::to_string(left) + "/" + std::to_string(right),
                     [=](kotGroup *g, kotObject *o) { crackedGrids(g, o, left, right, width); },
                     {0, 0, -1e300},
                     gridDistances,
                     [=](const P3 &p) { return p[0] > -1e-9 && p[0] < width + 1e-9; }});
  for (auto [wall, cap] : {std::pair{24, 16}, {36, 20}, {16, 24}, {48, 30}})
    cases.push_back({"cylinder " + std::to_string(wall) + "/" + std::to_string(cap),
                     [=](kotGroup *g, kotObject *o) { cylinder(g, o, wall, cap); },
                     {0, 0, 0.0125},
                     rimDistances});
  for (int n : {6, 8, 10})
    for (double noise : {0.0, 2e-3})
      cases.push_back({"sphere " + std::to_string(n) + (noise > 0 ? " noisy" : ""),
                       [=](kotGroup *g, kotObject *o) { noisyPatchSphere(g, o, n, noise); },
                       {0, 0, 0},
                       {0.01f, 0.02f, 0.05f}});
  for (const Case &c : cases) {
    fresh();
    c.make(group, object);
    const EdgeCounts none = edgeCounts(group);
    const double areaBefore = area(group), crackLength = openLength(group, c.onCrack);
    EdgeCounts last = none;
    for (float d : c.distances) {
      SCOPED_TRACE(c.name + ", distance " + std::to_string(d));
      fresh();
      c.make(group, object);
      weld(d);
      EdgeCounts after = edgeCounts(group);
      EXPECT_LE(after.open, last.open) << describe(after) << "; no weld: " << describe(none);
      EXPECT_LE(after.nonManifold, last.nonManifold) << describe(after);
      EXPECT_EQ(after.unpaired, 0) << describe(after);
      EXPECT_LE(std::fabs(area(group) - areaBefore), d * crackLength);
      int turned = 0;
      for (const Tri &t : triangles(group)) {
        P3 centroid = {(t[0][0] + t[1][0] + t[2][0]) / 3, (t[0][1] + t[1][1] + t[2][1]) / 3,
                       (t[0][2] + t[1][2] + t[2][2]) / 3};
        P3 away = c.centre[2] < -1e299 ? P3{0, 0, 1} : sub(centroid, c.centre);
        turned += dot(cross(sub(t[1], t[0]), sub(t[2], t[0])), away) <= 0;
      }
      EXPECT_EQ(turned, 0);
      last = after;
    }
  }
}

TEST_F(WeldModels, APlateCornerClosesOnceTheFansSliverAtTheMovedPointIsFlipped) {
  // The move that would turn the fan's long sliver over stopped the crack,
  // which stayed a slit of 3 edges at each of the plate's corners. The
  // sliver's long edge is flipped first now, and the crack closes: what is
  // left open is the border of the fixture itself, 9 edges.
  const float distance = 8.48896307e-05f;
  cornerFan(group, object);
  std::vector<Tri> before = triangles(group);
  double areaBefore = area(group), openBefore = openLength(group);
  weld(distance);
  EdgeCounts after = edgeCounts(group);
  EXPECT_EQ(after.open, 9) << describe(after);
  EXPECT_EQ(after.nonManifold + after.unpaired, 0) << describe(after);
  for (const Tri &t : triangles(group)) {
    if (t[0][2] == 0 || t[1][2] == 0 || t[2][2] == 0) continue;
    EXPECT_GT(cross(sub(t[1], t[0]), sub(t[2], t[0]))[2], 0)
        << "top face triangle at (" << t[0][0] << ", " << t[0][1] << ") faces down";
  }
  EXPECT_LE(moved(before, triangles(group)), distance);
  EXPECT_LE(std::fabs(area(group) - areaBefore), distance * openBefore);
}

} // namespace
