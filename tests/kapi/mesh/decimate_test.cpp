// Decimation on meshes like the tessellation makes them: a closed sphere and
// an open, wavy sheet, with and without vertex normals. The result must lie
// within the tolerance of the input both ways (the two-sided distance,
// measured exactly from points spread over every triangle of one to the
// nearest triangle of the other), stay closed and manifold where the input
// was, and keep its volume within what that distance allows.
#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <malloc.h>

#include "decimate_flat.h"
#include "split_rule.h"
#include "kot_fixture.h"
#include "mesh_models.h"
#include "kapi/libkpg/kpg_maps.h"

namespace {

using namespace mesh_models;

class DecimateModels : public KotTest {
 protected:
  void TearDown() override {
    vertexNormal() = nullptr;
    KotTest::TearDown();
  }
  void fresh() {
    kotGroupDelete(group);
    SetUp();
  }
};

double wave(double x, double y) { return 0.05 * std::sin(3 * x) * std::cos(2 * y); }

P3 waveNormal(const P3 &p) {
  double dx = 0.15 * std::cos(3 * p[0]) * std::cos(2 * p[1]),
         dy = -0.1 * std::sin(3 * p[0]) * std::sin(2 * p[1]);
  P3 n = {-dx, -dy, 1};
  double l = norm(n);
  return {n[0] / l, n[1] / l, n[2] / l};
}

TEST_F(DecimateModels, TheResultStaysWithinTheToleranceOfTheInputBothWays) {
  // Before the removals were measured against the points they took away,
  // the sphere of 80 x 160 came out 1.54e-3 from its input at 1e-3 and
  // 4.86e-3 at 4e-3, and the sheet here up to 2.6 times its tolerance.
  // The fine sphere at 1e-3 of its radius keeps about a third of its
  // triangles: most have passed through several removals, and the removals
  // that pass their bounds are measured on the input's points near them.
  struct Case {
    bool sphere, normals;
    float tolerance;
    int rings = 24;
  } cases[] = {{true, false, 1e-2f},     {true, false, 4e-2f},  {true, true, 1e-2f},
               {true, false, 1e-3f, 80}, {false, false, 4e-3f}, {false, true, 4e-3f},
               {false, true, 1e-2f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sphere ? "sphere" : "sheet") + (c.normals ? " with normals" : "") +
                 " at " + std::to_string(c.tolerance));
    fresh();
    vertexNormal() = nullptr;
    if (c.normals) vertexNormal() = c.sphere ? [](const P3 &p) { return p; } : waveNormal;
    if (c.sphere)
      uvSphere(group, object, c.rings, 2 * c.rings, [&](int i, int j) {
        return spherePoint(c.rings, 2 * c.rings, i, j % (2 * c.rings));
      });
    else
      grid(group, object, 30, 30, [](double u, double v) {
        return P3{2 * u, 2 * v, wave(2 * u, 2 * v)};
      });
    std::vector<Tri> before = triangles(group);
    EdgeCounts edgesBefore = edgeCounts(group);
    double volumeBefore = volume(group), areaBefore = area(group);
    kotSetDecimateParams(0, 0, c.tolerance, c.tolerance, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    std::vector<Tri> after = triangles(group);
    EXPECT_LT(after.size(), before.size() * 3 / 4); // it did thin the mesh out
    EXPECT_LE(hausdorff(before, after, 4), c.tolerance);
    EdgeCounts edges = edgeCounts(group);
    EXPECT_EQ(edges.nonManifold + edges.unpaired, 0);
    EXPECT_LE(edges.open, edgesBefore.open);
    if (c.sphere) {
      EXPECT_EQ(edges.open, 0);
      EXPECT_LE(std::fabs(volume(group) - volumeBefore), areaBefore * c.tolerance);
    }
  }
}

TEST_F(DecimateModels, APatchWithCurvedBordersStaysWithinTheToleranceBothWays) {
  // A piece of a sphere between two parallels and two meridians: points of
  // its curved borders lie off the line through their neighbours, so their
  // fans reach past the side that closes the filled hole, and at a strong
  // reduction every part of it is thinned out again and again. While only
  // the input's points were measured against the result, a new border side
  // cutting across the small circle at the top could stay farther from the
  // input than the tolerance (the arc's points lie near the sloping fill, the
  // side's middle away from the arc): 2.12e-3 at 2e-3 from theta 0.3, 5.41e-3
  // at 5e-3 from theta 0.6.
  struct Case {
    bool normals;
    double top; // the parallel the patch starts at
    float tolerance;
  } cases[] = {{false, 0.3, 1e-3f}, {false, 0.3, 2e-3f}, {true, 0.3, 2e-3f},  {false, 0.6, 5e-3f},
               {true, 0.6, 5e-3f},  {false, 0.3, 1e-2f}, {false, 0.3, 2e-2f}, {true, 0.3, 2e-2f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.normals ? "with normals" : "without normals") + " from " +
                 std::to_string(c.top) + " at " + std::to_string(c.tolerance));
    fresh();
    vertexNormal() = nullptr;
    if (c.normals) vertexNormal() = [](const P3 &p) { return p; };
    grid(group, object, 40, 40, [&](double u, double v) {
      double theta = c.top + 1.2 * u, phi = 1.6 * v;
      return P3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    });
    std::vector<Tri> before = triangles(group);
    EdgeCounts edgesBefore = edgeCounts(group);
    kotSetDecimateParams(0, 0, c.tolerance, c.tolerance, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    std::vector<Tri> after = triangles(group);
    EXPECT_LT(after.size(), before.size() / 2);
    EXPECT_LE(hausdorff(before, after, 4), c.tolerance);
    EdgeCounts edges = edgeCounts(group);
    EXPECT_EQ(edges.nonManifold + edges.unpaired, 0);
    EXPECT_LE(edges.open, edgesBefore.open);
  }
}

TEST_F(DecimateModels, WavySheetsStayWithinTheToleranceBetweenTheMeasuredPoints) {
  // Sheets of a few waves of random heights and directions, some with a
  // jitter of each point's height: a removal measured on a handful of points
  // of each input triangle within 0.9 of the tolerance left these 1.05-1.18
  // times the tolerance from their input, within the full tolerance up to
  // 1.24 times (the largest distances inside input triangles, between the
  // points measured, and inside the fill, between the input's points). Seed
  // 73 went past the tolerance when an input triangle across one side of
  // the fill was measured at its corners only, not also where it crosses
  // the line of that side, and seed 280 when one across two sides was
  // measured at its corners only.
  struct Wave {
    double a, fx, fy, phase;
  };
  struct Case {
    int seed, cells;
    float tolerance;
    double jitter;
  } cases[] = {{0, 30, 2e-3f, 0},    {24, 30, 2e-3f, 0},    {32, 30, 2e-3f, 0},
               {36, 30, 2e-3f, 0},   {19, 36, 2e-3f, 0},    {15, 39, 5e-4f, 4e-4},
               {6, 41, 5e-4f, 4e-4}, {32, 36, 8e-3f, 2e-4}, {73, 35, 2e-3f, 0},
               {280, 45, 2e-3f, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " at " + std::to_string(c.tolerance));
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> u01(0, 1);
    std::vector<Wave> waves;
    for (int k = 0; k < 2 + c.seed % 5; k++)
      waves.push_back({0.02 + 0.1 * u01(rng), 1 + 8 * u01(rng), 1 + 8 * u01(rng), 6.28 * u01(rng)});
    fresh();
    grid(group, object, c.cells, c.cells, [&](double x, double y) {
      double z = 0;
      for (const Wave &w : waves)
        z += w.a * std::sin(w.fx * x + w.phase) * std::cos(w.fy * y - w.phase);
      z += jitterAt(int(std::lround(x * c.cells)), int(std::lround(y * c.cells)), c.seed, c.jitter);
      return P3{x, y, z};
    });
    std::vector<Tri> before = triangles(group);
    kotSetDecimateParams(0, 0, c.tolerance, c.tolerance, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    std::vector<Tri> after = triangles(group);
    EXPECT_LT(after.size(), before.size());
    EXPECT_LE(hausdorff(before, after, 6), c.tolerance);
  }
}

TEST_F(DecimateModels, TilesOfACurvedSheetStayWithinTheToleranceBothWays) {
  // Patches of a curved sheet side by side, as a tessellation leaves the
  // faces of a curved surface: their straight borders bend with the surface,
  // so a border point often lies inside the side that would replace it, and
  // the fill reaches past the patch. There the cover of the fill falls
  // short and the removal is refused, unless the input under the overhang
  // (the next patch's, where the patches lie closer than the tolerance)
  // lies near enough.
  struct Case {
    double gap; // between the patches, in tolerances
    float tolerance;
  } cases[] = {{0.5, 2e-3f}, {4, 2e-3f}, {0.5, 5e-4f}, {20, 5e-4f}};
  for (const Case &c : cases) {
    SCOPED_TRACE("gap " + std::to_string(c.gap) + " at " + std::to_string(c.tolerance));
    fresh();
    const double side = 1.0 / 3, gap = c.gap * c.tolerance;
    for (int ti = 0; ti < 3; ti++)
      for (int tj = 0; tj < 3; tj++)
        grid(group, object, 8, 8, [&](double u, double v) {
          const double x = ti * side + u * (side - gap), y = tj * side + v * (side - gap);
          return P3{x, y, 0.05 * std::sin(7 * x + 1) * std::cos(5 * y) + 0.02 * std::sin(13 * y)};
        });
    std::vector<Tri> before = triangles(group);
    EdgeCounts edgesBefore = edgeCounts(group);
    kotSetDecimateParams(0, 0, c.tolerance, c.tolerance, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    std::vector<Tri> after = triangles(group);
    EXPECT_LT(after.size(), before.size());
    EXPECT_LE(hausdorff(before, after, 4), c.tolerance);
    EdgeCounts edges = edgeCounts(group);
    EXPECT_EQ(edges.nonManifold + edges.unpaired, 0);
    EXPECT_LE(edges.open, edgesBefore.open);
  }
}

TEST_F(DecimateModels, BumpySpheresStayWithinTheToleranceBothWays) {
  // Spheres with bumps of a few waves along both angles: measured on a
  // handful of points of each input triangle within the full tolerance,
  // these came out 1.10 and 1.30 times the tolerance from their input.
  struct Case {
    int rings, k1, k2;
    double bump;
  } cases[] = {{40, 6, 2, 0.05}, {50, 10, 2, 0.09}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rings) + " rings");
    fresh();
    const int segments = 2 * c.rings;
    uvSphere(group, object, c.rings, segments, [&](int i, int j) {
      const P3 p = spherePoint(c.rings, segments, i, j % segments);
      const double theta = M_PI * i / c.rings, phi = 2 * M_PI * (j % segments) / segments;
      const double r = 1 + c.bump * std::sin(c.k1 * theta) * std::cos(c.k2 * phi);
      return P3{r * p[0], r * p[1], r * p[2]};
    });
    std::vector<Tri> before = triangles(group);
    const float tolerance = 4e-3f;
    kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    std::vector<Tri> after = triangles(group);
    EXPECT_LT(after.size(), before.size() * 3 / 4);
    EXPECT_LE(hausdorff(before, after, 6), tolerance);
    const EdgeCounts edges = edgeCounts(group);
    EXPECT_EQ(edges.nonManifold + edges.unpaired + edges.open, 0);
  }
}

// The triangles of one object, by position, sorted: a fingerprint.
std::vector<Tri> trianglesOf(kotObject *o) {
  std::vector<Tri> out;
  for (kotTriangle *t = o->triangles; t; t = t->next)
    out.push_back({at(t->vertices[0]->coord->position), at(t->vertices[1]->coord->position),
                   at(t->vertices[2]->coord->position)});
  std::sort(out.begin(), out.end());
  return out;
}

// How many of an object's triangles use each edge, by coordinates.
std::map<std::pair<const kotCoord *, const kotCoord *>, int> edgeUses(kotObject *o) {
  std::map<std::pair<const kotCoord *, const kotCoord *>, int> uses;
  for (kotTriangle *t = o->triangles; t; t = t->next)
    for (int k = 0; k < 3; k++) {
      const kotCoord *a = t->vertices[k]->coord, *b = t->vertices[(k + 1) % 3]->coord;
      uses[{std::min(a, b), std::max(a, b)}]++;
    }
  return uses;
}

// Each triangle is linked across each edge to every other triangle on it,
// and to none that is gone.
void expectLinksOnEveryEdge(kotObject *o) {
  std::set<kotTriangle *> live;
  for (kotTriangle *t = o->triangles; t; t = t->next) live.insert(t);
  std::map<std::pair<const kotCoord *, const kotCoord *>, int> uses = edgeUses(o);
  for (kotTriangle *t : live) {
    int across[3] = {0, 0, 0};
    for (kotNeighbour *n = t->neighbours; n; n = n->next) {
      ASSERT_TRUE(live.count(n->triangle)) << "a link to a triangle that is gone";
      across[n->edge]++;
    }
    for (int k = 0; k < 3; k++) {
      const kotCoord *a = t->vertices[k]->coord, *b = t->vertices[(k + 1) % 3]->coord;
      const int others = uses[{std::min(a, b), std::max(a, b)}] - 1;
      EXPECT_EQ(across[k], others);
    }
  }
}

// The corners of each triangle of an object by its record.
using Corners = std::array<kotVertex *, 3>;
std::map<kotTriangle *, Corners> cornersOf(kotObject *o) {
  std::map<kotTriangle *, Corners> out;
  for (kotTriangle *t = o->triangles; t; t = t->next)
    out[t] = {t->vertices[0], t->vertices[1], t->vertices[2]};
  return out;
}

// The pass leaves an input triangle it keeps with a work word of 0, as the
// removal of single coordinates does, whether or not it copied it. (A made
// triangle never has an input triangle's corners: every input triangle that
// goes has a corner that goes.)
void expectKeptWorkWordsZero(kotObject *o, const std::map<kotTriangle *, Corners> &input) {
  for (const auto &[t, corners] : cornersOf(o)) {
    auto at = input.find(t);
    if (at != input.end() && at->second == corners) {
      EXPECT_EQ(t->work, 0u);
    }
  }
}

TEST_F(DecimateModels, APassThatRemovesNothingLeavesTheTrianglesAndTheirWorkWordsAsTheyWere) {
  // Every coordinate of a sphere lies far above its neighbours' plane next
  // to the tolerance: the first look files none, and the pass ends there.
  uvSphere(group, object, 12, 24, [](int i, int j) { return spherePoint(12, 24, i, j % 24); });
  const std::map<kotTriangle *, Corners> input = cornersOf(object);
  kotSetDecimateParams(0, 0, 1e-6f, 1e-6f, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  EXPECT_EQ(cornersOf(object), input);
  expectKeptWorkWordsZero(object, input);
}

// Only a loose coordinate holds a point that is not finite. On a triangle,
// an infinite one makes the pass refuse the range at once, leaving it as it
// was; on none, the pass runs as ever; a NaN one passes.
TEST_F(DecimateModels, ATriangleAtAnInfinitePointIsRefusedAndTheRangeLeftWhole) {
  const float inf = INFINITY;
  const struct {
    const char *name;
    std::array<float, 3> point;
    bool used;
    int rc;
  } cases[] = {{"+inf z, used", {0.5f, 0.5f, inf}, true, -1},
               {"-inf x, used", {-inf, 0.5f, 0}, true, -1},
               {"+inf y, loose only", {0.5f, inf, 0}, false, 0},
               {"nan x, used", {std::nanf(""), 0.5f, 0}, true, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    grid(group, object, 20, 20, [](double u, double v) { return P3{u, v, 0}; });
    kotVertex *loose = kotVertexCreateLoose(group, 0, c.point.data(), nullptr, nullptr, nullptr);
    if (c.used) kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), loose);
    const std::map<kotTriangle *, Corners> input = cornersOf(object);
    kotSetDecimateParams(0, 0, 1e-3f, 1e-3f, 0.9962f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kotGroupDecimateTriangles(group, KOT_RANGE_ALL), c.rc);
    testing::internal::GetCapturedStderr();
    if (c.rc < 0) {
      EXPECT_EQ(cornersOf(object), input);
    } else {
      EXPECT_LT(edgeCounts(group).triangles, 10);
    }
  }
}

TEST_F(DecimateModels, FlatStripsOfEveryLengthThinToTheirFourCorners) {
  // The copy reads its triangles some way ahead of the one it copies: strips
  // of 2 to 80 triangles, fewer and more than it reads ahead, must each be
  // copied whole and once, so that every point but the four corners goes
  // and the rectangle is left whole, linked and manifold.
  for (int cells = 1; cells <= 40; cells++) {
    SCOPED_TRACE(cells);
    fresh();
    grid(group, object, cells, 1, [&](double u, double v) { return P3{u * cells, v, 0}; });
    kotSetDecimateParams(0, 0, 1e-4f, 1e-4f, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    const EdgeCounts edges = edgeCounts(group);
    EXPECT_EQ(edges.triangles, 2);
    EXPECT_EQ(edges.open, 4);
    EXPECT_EQ(edges.nonManifold + edges.unpaired, 0);
    EXPECT_NEAR(area(group), cells, 1e-5 * cells);
    expectLinksOnEveryEdge(object);
  }
}

// The pass's large lists ask for large pages, a mark on the memory's
// mapping that outlives a list: it must not be left on the heap, where
// other allocations would take large pages from it. The heap is made to
// hand out blocks of up to 32 MB (as malloc does once such a block was
// freed), in a process of its own.
TEST_F(DecimateModels, NoLargePageRequestIsLeftOnTheHeap) {
  EXPECT_EXIT(
      {
#ifdef M_MMAP_THRESHOLD
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
        for (int round = 0; round < 2; round++) {
          fresh();
          grid(group, object, 190, 190, [&](double x, double y) {
            return P3{x, y, wave(4 * x, 4 * y) + jitterAt(int(x * 190), int(y * 190), round, 1e-4)};
          });
          kotSetDecimateParams(0, 0, 1e-3f, 1e-3f, 0.9962f);
          kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
        }
        std::exit(kpgtest::advisedHeapMappings());
      },
      testing::ExitedWithCode(0), "");
}

// The serve loop's steps, counted through the progress tick (one a thousand
// steps): past the bound, the pass has stopped making progress and is
// stopped by a throw out of the tick.
struct StalledPass {};
long ticksSeen = 0;
constexpr long TICK_BOUND = 200; // 200,000 steps; the meshes below take a few thousand

void countTick() {
  if (++ticksSeen > TICK_BOUND) throw StalledPass{};
}

TEST_F(DecimateModels, ANaNToleranceEndsThePassWithTheMeshWhole) {
  // The setters store a NaN as given, and every point off its fan's plane
  // is then priced NaN. With a target (or ACCEPT_ANY) the first look on the
  // copy filed such costs, and once the one after the top was NaN the
  // serve's test of the top's cost against it was false, so the top was
  // refiled in place for ever. Such a removal cannot be measured: it is
  // refused (the sphere keeps every triangle). The sheet is
  // flat at its edges (points priced 0) and wavy in the middle; the sphere
  // has no flat point. A positive NaN ranks after every cost, a negative
  // one before.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    bool sphere;
    int mode;
    float percentage, tolerance;
  } cases[] = {{false, 2, 50, nan},
               {false, 1, 0, nan},
               {true, 2, 50, nan},
               {true, 2, 50, -nan},
               {false, 2, 90, -nan}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sphere ? "sphere" : "sheet") + " mode " + std::to_string(c.mode) +
                 (std::signbit(c.tolerance) ? " -NaN" : " NaN"));
    fresh();
    if (c.sphere)
      uvSphere(group, object, 12, 24, [](int i, int j) { return spherePoint(12, 24, i, j % 24); });
    else
      grid(group, object, 16, 16, [](double u, double v) {
        const double bump = u > 0.25 && u < 0.75 && v > 0.25 && v < 0.75 ? wave(8 * u, 8 * v) : 0;
        return P3{u, v, bump};
      });
    const EdgeCounts before = edgeCounts(group);
    const double areaBefore = area(group);
    kotSetDecimateParams(c.mode, c.percentage, c.tolerance, c.tolerance, 0.9962f);
    ticksSeen = 0;
    kotSetFrameCalls(countTick, nullptr);
    bool stalled = false;
    try {
      kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    } catch (const StalledPass &) {
      stalled = true;
    }
    kotSetFrameCalls(nullptr, nullptr);
    EXPECT_FALSE(stalled);
    if (stalled) continue; // the group was left as the throw found it
    const EdgeCounts after = edgeCounts(group);
    EXPECT_LE(after.triangles, before.triangles);
    if (c.sphere) {
      EXPECT_EQ(after.triangles, before.triangles);
      EXPECT_EQ(after.open, 0);
    }
    EXPECT_EQ(after.nonManifold + after.unpaired, 0);
    // Only points on their fans' planes and along straight borders went:
    // a corner of the sheet cut off (its border priced NaN) lost 1/16.
    EXPECT_NEAR(area(group), areaBefore, 1e-9 * areaBefore);
    expectLinksOnEveryEdge(object);
  }
}

TEST(DecimateTarget, AShareOutsideItsRangeStandsForAFiniteOneOnItsSide) {
  // Past 100 no target holds (-1), and the first look then does not count
  // every triangle as it does for a target of 0 or more: a share of 250 and
  // one of 100 decimate differently. A share that is not a number, infinite
  // or too large to scale the count by was once converted to a long it does
  // not fit; it stands for a finite one on its side (NaN past 100).
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float share;
    uint32_t n;
    long target;
  } cases[] = {{0, 1000, 1000},    {50, 1000, 500},
               {99.9f, 1000, 0},   {100, 1000, 0},
               {100.5f, 1000, -1}, {150, 1000, -1},
               {250, 1000, -1},    {1e30f, 1000, -1},
               {inf, 1000, -1},    {nan, 1000, -1},
               {-5, 1000, 1000},   {-1e30f, 1000, 1000},
               {-inf, 1000, 1000}, {50, 0xffffffffu, 2147483647}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.share);
    EXPECT_EQ(decimation::decimateTarget(c.share, c.n), c.target);
  }
}

TEST_F(DecimateModels, ATargetShareOutsideItsRangeDecimatesAsAFiniteOneThere) {
  // The pass with a share the count cannot be scaled by ends as with a
  // finite one on its side (the sanitizer build stopped at the conversion).
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Side {
    float finite;
    std::vector<float> alike;
  } sides[] = {{150, {nan, inf, 1e30f}}, {-5, {-inf, -1e30f}}};
  auto decimated = [&](float share) {
    fresh();
    uvSphere(group, object, 12, 24, [](int i, int j) { return spherePoint(12, 24, i, j % 24); });
    kotSetDecimateParams(2, share, 2e-2f, 2e-2f, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    std::vector<Tri> kept = triangles(group);
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  for (const Side &side : sides) {
    const std::vector<Tri> want = decimated(side.finite);
    for (float share : side.alike) {
      SCOPED_TRACE(share);
      EXPECT_EQ(decimated(share), want);
    }
  }
  // Within its range the share still decides: half the triangles go.
  EXPECT_LE(decimated(50).size(), size_t(12 * 24 * 2 - 24) / 2 + 1);
}

TEST_F(DecimateModels, TheGroupIsLeftLinkedWithItsOtherRangeAndWorkWordsUntouched) {
  // The pass works on a copy of its range and writes the result back: the
  // triangles it makes must be linked as any made one by one, their normals
  // set, and what it borrowed while working (the work words of coordinates
  // and vertices) given back. A coarser detail level in another range
  // shares the coordinates of the one decimated and must come out as it was.
  kotLod *coarseLod = kotLodGroupGetLod(lodGroup, 1, -1, nullptr);
  kotObject *coarse = kotLodGetObject(coarseLod, nullptr, 0);
  uvSphere(group, object, 24, 48, [](int i, int j) { return spherePoint(24, 48, i, j % 48); });
  uvSphere(group, coarse, 12, 24, [](int i, int j) { return spherePoint(12, 24, i, j % 24); });
  const std::vector<Tri> coarseBefore = trianglesOf(coarse), fineBefore = trianglesOf(object);
  const std::map<kotTriangle *, Corners> fineInput = cornersOf(object);
  std::set<kotVertex *> vertices;
  eachTriangle(group, [&](kotTriangle *t) { vertices.insert(t->vertices, t->vertices + 3); });
  for (kotVertex *v : vertices) v->work = 1234, v->coord->work = v->coord;
  const float tolerance = 1e-2f;
  kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
  kotGroupDecimateTriangles(group, 0);

  const std::vector<Tri> fineAfter = trianglesOf(object);
  EXPECT_LT(fineAfter.size(), fineBefore.size() * 3 / 4);
  EXPECT_LE(hausdorff(fineBefore, fineAfter, 4), tolerance);
  EXPECT_EQ(trianglesOf(coarse), coarseBefore);
  for (kotObject *o : {object, coarse}) {
    std::set<kotTriangle *> live;
    for (kotTriangle *t = o->triangles; t; t = t->next) live.insert(t);
    EXPECT_EQ(o->triangleCount, static_cast<int>(live.size()));
    for (const auto &[edge, uses] : edgeUses(o)) EXPECT_EQ(uses, 2); // closed, manifold
    for (kotTriangle *t : live) {
      int across[3] = {0, 0, 0};
      for (kotNeighbour *n = t->neighbours; n; n = n->next) {
        ASSERT_TRUE(live.count(n->triangle)) << "a link to a triangle that is gone or elsewhere";
        EXPECT_EQ(n->flags, 0);
        across[n->edge]++;
      }
      EXPECT_EQ(across[0] * across[1] * across[2], 1);
      float normal[3];
      kotVectorNormalOf3(normal, t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                         t->vertices[2]->coord->position);
      const float *p = t->vertices[0]->coord->position;
      for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(t->normal[i], normal[i]);
      EXPECT_GT(dot(mesh_models::at(t->normal), mesh_models::at(p)), 0); // outward
      EXPECT_EQ(t->work & 0x80000000u, 0u);
    }
  }
  expectKeptWorkWordsZero(object, fineInput);
  for (kotVertex *v : vertices) {
    EXPECT_EQ(v->work, 1234);
    EXPECT_EQ(v->coord->work, v->coord);
  }
}

// Three sheets of nu x nv cells meet at a line (x = z = 0), one wound
// against the other two, each bent away from its plane by up to bend: each
// edge on the line carries three triangles. Thinned at 1e-3, they shrink to
// less than a part of `fewer`, stay within the tolerance of the input, and
// keep the whole line, three triangles on each of its edges, each stretch
// once.
void thinThreeSheets(kotGroup *group, kotObject *object, int nu, int nv, double bend,
                     size_t fewer) {
  for (int page = 0; page < 3; page++) {
    const double angle = 2 * M_PI * page / 3, c = std::cos(angle), s = std::sin(angle);
    grid(group, object, nu, nv, [&](double u, double v) {
      const double across = page == 2 ? 1 - u : u;
      if (across == 0) return P3{0, 2 * v - 1, 0}; // one line, not -0 on some sheets
      const double off = bend * std::sin(M_PI * across) * std::cos(1.5 * v);
      return P3{across * c - off * s, 2 * v - 1, across * s + off * c};
    });
  }
  const std::vector<Tri> before = triangles(group);
  const float tolerance = 1e-3f;
  kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  const std::vector<Tri> after = triangles(group);
  EXPECT_LT(after.size(), before.size() / fewer);
  EXPECT_LE(hausdorff(before, after, 4), tolerance);
  double spine = 0;
  for (const auto &[edge, uses] : edgeUses(object)) {
    const float *a = edge.first->position, *b = edge.second->position;
    const bool onLine = a[0] == 0 && a[2] == 0 && b[0] == 0 && b[2] == 0;
    EXPECT_EQ(uses, onLine ? 3 : uses == 1 ? 1 : 2);
    if (onLine) spine += std::fabs(b[1] - a[1]);
  }
  EXPECT_NEAR(spine, 2, 1e-6);
}

TEST_F(DecimateModels, ThreeSheetsOnOneEdgeKeepItAndStayWithinTheTolerance) {
  // Flat: a fan ends at an edge of the line, so the sheets are thinned each
  // on its own and the line stays where it is.
  thinThreeSheets(group, object, 8, 16, 0, 4);
}

TEST_F(DecimateModels, ThreeCurvedSheetsOnOneEdgeStayWithinTheToleranceBothWays) {
  // Bent: the removals beside the line are measured, and the side of a fill
  // triangle on the line is a side of two more triangles that stay (one on
  // each other sheet), so no single triangle lies across it.
  thinThreeSheets(group, object, 12, 24, 0.03, 2);
}

TEST_F(DecimateModels, AFlatPatchInACurvedSheetIsThinnedAlone) {
  // Only the points of a flat corner of a curved sheet can go: the pass
  // then works on the triangles around them alone, and what it writes back
  // must join the rest as the whole sheet would.
  grid(group, object, 48, 48, [](double u, double v) {
    const double x = 2 * u, y = 2 * v, bx = std::max(0.0, x - 0.4), by = std::max(0.0, y - 0.4);
    return P3{x, y, 0.5 * (bx * bx + by * by)};
  });
  const std::vector<Tri> before = triangles(group);
  const EdgeCounts edgesBefore = edgeCounts(group);
  const std::map<kotTriangle *, Corners> input = cornersOf(object);
  const float tolerance = 1e-4f;
  kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  const std::vector<Tri> after = triangles(group);
  EXPECT_LT(after.size(), before.size() - 100);   // the flat corner was thinned
  EXPECT_GT(after.size(), before.size() * 3 / 4); // and the curved rest kept
  EXPECT_LE(hausdorff(before, after, 4), tolerance);
  const EdgeCounts edges = edgeCounts(group);
  EXPECT_EQ(edges.nonManifold + edges.unpaired, 0);
  EXPECT_LE(edges.open, edgesBefore.open);
  expectKeptWorkWordsZero(object, input); // those far from the patch were never copied
  expectLinksOnEveryEdge(object);
}

TEST_F(DecimateModels, APointWithNinetySixNeighboursGoesAndItsHoleIsLinkedAsTheRest) {
  // A flat fan of 96 triangles round a point: the point costs nothing and
  // goes first; its hole of 96 corners is filled by the general polygon
  // call. Each border point (a corner of a 96-gon) costs 0.71 of the
  // tolerance and then has the fill's triangles round it: it can go only
  // if the fill's triangles are linked across every diagonal (a fan ends
  // at an edge with no link, and two fans with other ends refuse it).
  const int n = 96;
  auto rim = [&](int i) {
    const double a = 2 * M_PI * (i % n) / n;
    return P3{std::cos(a), std::sin(a), 0};
  };
  for (int i = 0; i < n; i++) triangle(group, object, P3{0, 0, 0}, rim(i), rim(i + 1));
  const std::vector<Tri> before = triangles(group);
  const float tolerance = 3e-3f;
  kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  const std::vector<Tri> after = triangles(group);
  EXPECT_LT(after.size(), size_t(n - 2 - n / 4)); // the border points thinned too
  EXPECT_LE(hausdorff(before, after, 4), tolerance);
  int border = 0;
  for (const auto &[edge, uses] : edgeUses(object)) {
    const float *p = edge.first->position;
    EXPECT_GT(p[0] * p[0] + p[1] * p[1], 0.5f); // the centre is gone
    EXPECT_LE(uses, 2);
    border += uses == 1;
  }
  EXPECT_EQ(size_t(border), after.size() + 2); // one disc: a polygon cut into triangles
  for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_GT(t->normal[2], 0);
  expectLinksOnEveryEdge(object);
}

TEST_F(DecimateModels, APointOfTwoFlatFansGoesWithBothHolesFilled) {
  // Two flat hexagonal fans at right angles that share only their centre:
  // the centre has two closed fans, the first of them found without
  // normals like a lone one, and costs nothing; both holes are filled, and
  // the rim points (half the radius from their neighbours' chords) stay.
  auto rim = [](int i, bool upright) {
    const double a = M_PI / 6 + 2 * M_PI * (i % 6) / 6;
    return upright ? P3{0, std::cos(a), std::sin(a)} : P3{std::cos(a), std::sin(a), 0};
  };
  for (bool upright : {false, true})
    for (int i = 0; i < 6; i++)
      triangle(group, object, P3{0, 0, 0}, rim(i, upright), rim(i + 1, upright));
  const std::vector<Tri> before = triangles(group);
  const float tolerance = 1e-3f;
  kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  const std::vector<Tri> after = triangles(group);
  ASSERT_EQ(after.size(), size_t(8)); // each hexagon four triangles
  EXPECT_LE(hausdorff(before, after, 4), tolerance);
  double area[2] = {0, 0}; // flat, upright
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    const float *p[3] = {t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                         t->vertices[2]->coord->position};
    const bool upright = t->normal[0] > 0.99f;
    EXPECT_TRUE(upright || t->normal[2] > 0.99f); // facing as their fan did
    area[upright] += decimation::areaOf(p);
  }
  const double hexagon = 1.5 * std::sqrt(3.0);
  EXPECT_NEAR(area[0], hexagon, 1e-5);
  EXPECT_NEAR(area[1], hexagon, 1e-5);
  int sides = 0, diagonals = 0;
  for (const auto &[edge, uses] : edgeUses(object)) {
    for (const kotCoord *c : {edge.first, edge.second})
      EXPECT_GT(ikotDot(c->position, c->position), 0.99f); // the centre is gone
    sides += uses == 1, diagonals += uses == 2;
  }
  EXPECT_EQ(sides, 12);
  EXPECT_EQ(diagonals, 6);
  expectLinksOnEveryEdge(object);
}

// The records of the use and neighbour nodes (one size) and of triangles
// in use in their pools.
struct InUse {
  int32_t nodes, triangles;
  bool operator==(const InUse &) const = default;
};
static_assert(sizeof(kotUse) == sizeof(kotNeighbour));
InUse inUse() {
  return {kpgPoolGetClass((sizeof(kotUse) + 7) / 8)->inUse,
          kpgPoolGetClass((sizeof(kotTriangle) + 7) / 8)->inUse};
}

// The group's triangles, their neighbour nodes and the vertices' uses.
InUse linksOf(kotGroup *g, const std::set<kotVertex *> &vertices) {
  InUse links{0, 0};
  eachTriangle(g, [&](kotTriangle *t) {
    links.triangles++;
    for (kotNeighbour *n = t->neighbours; n; n = n->next) links.nodes++;
  });
  for (kotVertex *v : vertices)
    for (kotUse *u = v->uses; u; u = u->next) links.nodes++;
  return links;
}

// Every use of a vertex names a live primitive on it, each triangle corner
// has its use, and every neighbour link goes both ways between live ones.
void expectUsesAndLinksLive(kotGroup *g, const std::set<kotVertex *> &vertices) {
  std::set<void *> live;
  eachTriangle(g, [&](kotTriangle *t) { live.insert(t); });
  int uses = 0;
  for (kotVertex *v : vertices)
    for (kotUse *u = v->uses; u; u = u->next) {
      if (u->kind != KOT_USE_TRIANGLE) continue;
      ASSERT_TRUE(live.count(u->primitive)) << "a use of a triangle that is gone";
      auto *t = static_cast<kotTriangle *>(u->primitive);
      EXPECT_TRUE(std::count(t->vertices, t->vertices + 3, v));
      uses++;
    }
  EXPECT_EQ(uses, 3 * static_cast<int>(live.size()));
  eachTriangle(g, [&](kotTriangle *t) {
    for (kotNeighbour *n = t->neighbours; n; n = n->next) {
      ASSERT_TRUE(live.count(n->triangle)) << "a link to a triangle that is gone";
      bool back = false;
      for (kotNeighbour *m = n->triangle->neighbours; m; m = m->next) back |= m->triangle == t;
      EXPECT_TRUE(back);
    }
  });
}

TEST_F(DecimateModels, ASheetThatLosesEveryInputTriangleLeavesNoRecordOfThem) {
  // A flat sheet: every point but its four corners goes, and with them
  // every input triangle, alone in its group or beside a coarser detail
  // level (which shares no vertex). Either way the vertices keep uses of
  // what stays only (a line's too), the links name only what stays, and the
  // pools get back every record that went.
  for (const bool coarseToo : {false, true}) {
    SCOPED_TRACE(coarseToo ? "beside another range" : "alone");
    fresh();
    grid(group, object, 16, 12, [](double u, double v) { return P3{u, 0.75 * v, 0}; });
    kotObject *coarse = nullptr;
    if (coarseToo) {
      coarse = kotLodGetObject(kotLodGroupGetLod(lodGroup, 1, -1, nullptr), nullptr, 0);
      grid(group, coarse, 2, 2, [](double u, double v) { return P3{u, v, 1}; });
    }
    std::set<kotVertex *> vertices;
    eachTriangle(group, [&](kotTriangle *t) { vertices.insert(t->vertices, t->vertices + 3); });
    kotVertex *corner = object->triangles->vertices[0];
    kotVertex *far = *std::find_if(vertices.begin(), vertices.end(),
                                   [&](kotVertex *v) { return v->coord != corner->coord; });
    kotLine *line = kotObjectAddLine(group, object, corner, far);
    const std::map<kotTriangle *, Corners> input = cornersOf(object);
    const std::vector<Tri> coarseBefore = coarse ? trianglesOf(coarse) : std::vector<Tri>{};
    const InUse poolsBefore = inUse(), linksBefore = linksOf(group, vertices);
    kotSetDecimateParams(0, 0, 1e-4f, 1e-4f, 0.9962f);
    kotGroupDecimateTriangles(group, 0);

    const std::map<kotTriangle *, Corners> output = cornersOf(object);
    ASSERT_FALSE(output.empty());
    for (const auto &[t, c] : output) {
      auto at = input.find(t);
      EXPECT_TRUE(at == input.end() || at->second != c) << "an input triangle stayed";
    }
    EXPECT_EQ(object->triangleCount, static_cast<int>(output.size()));
    EXPECT_NEAR(area(group), coarseToo ? 0.75 + 1 : 0.75, 1e-6);
    if (coarse) {
      EXPECT_EQ(trianglesOf(coarse), coarseBefore);
    }
    expectUsesAndLinksLive(group, vertices);
    int lineUses = 0;
    for (kotVertex *v : {corner, far})
      for (kotUse *u = v->uses; u; u = u->next) lineUses += u->primitive == line;
    EXPECT_EQ(lineUses, 2);
    const InUse poolsAfter = inUse(), linksAfter = linksOf(group, vertices);
    EXPECT_EQ(poolsAfter.nodes - poolsBefore.nodes, linksAfter.nodes - linksBefore.nodes);
    EXPECT_EQ(poolsAfter.triangles - poolsBefore.triangles,
              linksAfter.triangles - linksBefore.triangles);
  }
}

// The vertex of the sheet at a point, from its triangles.
kotVertex *sheetVertexAt(kotObject *o, float x, float y) {
  for (kotTriangle *t = o->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices)
      if (v->coord->position[0] == x && v->coord->position[1] == y) return v;
  return nullptr;
}

TEST_F(DecimateModels, TrianglesBesideAnEmptiedObjectKeepTheirUsesAndLinks) {
  // The sheet loses every input triangle, while triangles that are not the
  // pass's share its vertices: a copy of its object (in no detail level)
  // and another group's triangle on its border. Those keep a use on each
  // corner, and their links name only triangles that stay, both ways.
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "a copy of the object" : "another group's triangle");
    fresh();
    grid(group, object, 16, 12, [](double u, double v) { return P3{u, 0.75 * v, 0}; });
    std::set<kotTriangle *> outside;
    kotGroup *other = nullptr;
    if (copy) {
      kotObject *twin = kotObjectCopy(group, object, nullptr);
      for (kotTriangle *t = twin->triangles; t; t = t->next) outside.insert(t);
    } else {
      other = kotGroupCreate();
      kotLodGroup *lods = kotLodGroupCreate();
      kotGroupAddLodGroup(other, lods);
      kotObject *o = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
      const float apex[3] = {0.53f, -0.1f, 0};
      kotVertex *a = sheetVertexAt(object, 0.5f, 0), *b = sheetVertexAt(object, 0.5625f, 0);
      ASSERT_TRUE(a && b);
      outside.insert(kotObjectAddTriangle(
          other, o, b, a, kotGroupAddVertex(other, 0, apex, nullptr, nullptr, nullptr)));
    }
    ASSERT_FALSE(outside.empty());
    kotSetDecimateParams(0, 0, 1e-4f, 1e-4f, 0.9962f);
    kotGroupDecimateTriangles(group, 0);

    std::set<kotTriangle *> live = outside;
    eachTriangle(group, [&](kotTriangle *t) { live.insert(t); });
    for (kotTriangle *t : outside) {
      for (kotVertex *v : t->vertices) {
        int uses = 0;
        for (kotUse *u = v->uses; u; u = u->next) uses += u->primitive == t;
        EXPECT_EQ(uses, 1) << "a corner lost its use";
      }
      for (kotNeighbour *n = t->neighbours; n; n = n->next) {
        ASSERT_TRUE(live.count(n->triangle)) << "a link to a triangle that is gone";
        bool back = false;
        for (kotNeighbour *m = n->triangle->neighbours; m; m = m->next) back |= m->triangle == t;
        EXPECT_TRUE(back);
      }
    }
    if (other) kotGroupDelete(other);
  }
}

// Where the first look runs: all on the linked records, all on the pass's
// copy, or as the pass runs it, on the linked records until the candidates
// make the copy whole and on the copy from there.
enum class Look { LINKED, ON_COPY, HANDED_OVER };

// Every coordinate's cost filed by the first look over the range, by its
// place in the octree's order; looked, how many it looked at on the linked
// records.
std::map<uint32_t, uint32_t> firstLook(kotGroup *g, float range, int mode, Look look,
                                       size_t &looked) {
  std::map<uint32_t, uint32_t> filed;
  auto file = [&](uint32_t i, float cost) {
    EXPECT_TRUE(filed.emplace(i, std::bit_cast<uint32_t>(cost == 0 ? 0.0f : cost)).second);
    return false;
  };
  if (look != Look::LINKED) {
    looked = ikotDecimateCandidatesOnCopy(g, range, mode, look == Look::HANDED_OVER, file);
  } else {
    std::vector<kotCoord *> octree;
    ikotEachCoord(g, [&](kotCoord *c) { octree.push_back(c); });
    looked = ikotDecimateCandidates(octree, range, mode, file);
    EXPECT_EQ(looked, octree.size());
    kotGroupClearTriangleMarks(g, range);
  }
  return filed;
}

TEST_F(DecimateModels, TheFirstLookOnTheCopyFilesTheCostsOfTheLinkedOneToTheBit) {
  // Once the copy is sure to be whole, the first look goes on there: it
  // must file the same coordinates at the same costs, bit for bit, as the
  // order of removals hangs on them. A closed fan's sums run from where its
  // walk starts. A point with vertex normals is priced on the copy, a
  // coloured one is filed as staying without a walk; points with a vertex a
  // side (a crease's normals), with several fans, or on an edge of three
  // sheets are priced on the linked records' own walk. Fans take only the
  // range's triangles. As the pass runs it, the look on the copy starts
  // where the linked one stopped, once the candidates make the copy whole.
  struct Case {
    const char *name;
    std::function<void(kotGroup *, kotObject *)> make;
    float tolerance = 1e-2f; // some points go, some stay
    float range = KOT_RANGE_ALL;
  } cases[] = {
      {"sphere",
       [](kotGroup *g, kotObject *o) {
         uvSphere(g, o, 24, 48, [](int i, int j) { return spherePoint(24, 48, i, j % 48); });
       }},
      {"sphere with normals",
       [](kotGroup *g, kotObject *o) {
         vertexNormal() = [](const P3 &p) { return p; };
         uvSphere(g, o, 48, 96, [](int i, int j) { return spherePoint(48, 96, i, j % 96); });
         vertexNormal() = nullptr;
       },
       2e-3f},
      {"a crease between two sheets",
       [](kotGroup *g, kotObject *o) {
         for (int side = 0; side < 2; side++) {
           const double lean = side == 0 ? 0.2 : -0.2;
           vertexNormal() = [=](const P3 &) { return P3{-lean, 0, 1}; };
           grid(g, o, 12, 12, [&](double u, double v) {
             const double x = side == 0 ? u : 1 + u;
             return P3{x, v, lean * (x - 1) + 0.001 * std::sin(9 * v)};
           });
         }
         vertexNormal() = nullptr;
       }},
      {"a coloured patch",
       [](kotGroup *g, kotObject *o) {
         auto vertex = [&](double x, double y) {
           const float p[3] = {float(x), float(y), float(wave(x, y))}, colour[4] = {1, 0, 0, 1};
           return x < 0.5 ? kotGroupAddVertex(g, KOT_FORMAT_COLOUR, p, nullptr, colour, nullptr)
                          : kotGroupAddVertex(g, 0, p, nullptr, nullptr, nullptr);
         };
         for (int i = 0; i < 16; i++)
           for (int j = 0; j < 16; j++) {
             const double x = i / 8.0, y = j / 8.0, d = 1 / 8.0;
             kotObjectAddTriangle(g, o, vertex(x, y), vertex(x + d, y), vertex(x + d, y + d));
             kotObjectAddTriangle(g, o, vertex(x, y), vertex(x + d, y + d), vertex(x, y + d));
           }
       }},
      {"lines on points of a sheet, through vertices of their own",
       [](kotGroup *g, kotObject *o) {
         // Some lines come before the sheet's vertices, some after: one way
         // or the other, a point's first vertex has no triangle.
         const float up[3] = {0, 0, 1};
         auto lines = [&](int from) {
           for (int i = from; i < 16; i += 2) {
             const double u = i / 16.0;
             const float z = float(0.01 * std::sin(7 * u));
             const float a[3] = {float(u), 0.5f, z}, b[3] = {float(u), 0.5625f, z};
             kotObjectAddLine(g, o,
                              kotGroupAddVertex(g, KOT_FORMAT_NORMAL, a, up, nullptr, nullptr),
                              kotGroupAddVertex(g, KOT_FORMAT_NORMAL, b, up, nullptr, nullptr));
           }
         };
         lines(0);
         grid(g, o, 16, 16, [](double u, double v) { return P3{u, v, 0.01 * std::sin(7 * u)}; });
         lines(1);
       }},
      {"three sheets on one edge",
       [](kotGroup *g, kotObject *o) {
         for (int page = 0; page < 3; page++) {
           const double angle = 2 * M_PI * page / 3, c = std::cos(angle), s = std::sin(angle);
           grid(g, o, 8, 16, [&](double u, double v) {
             const double across = page == 2 ? 1 - u : u;
             if (across == 0) return P3{0, 2 * v - 1, 0};
             return P3{across * c, 2 * v - 1, across * s + 0.01 * std::sin(5 * v)};
           });
         }
       }},
      {"a detail level beside a coarser one on its points",
       [](kotGroup *g, kotObject *o) {
         // The coarse level shares the fine one's vertices and, made last,
         // comes first among their uses: the range's fans must pass over
         // its triangles to find their own.
         kotObject *coarse =
             kotLodGetObject(kotLodGroupGetLod(o->lod->lodGroup, 1, -1, nullptr), nullptr, 0);
         uvSphere(g, o, 24, 48, [](int i, int j) { return spherePoint(24, 48, i, j % 48); });
         uvSphere(g, coarse, 12, 24, [](int i, int j) { return spherePoint(12, 24, i, j % 24); });
       },
       1e-2f, 0 /* the fine level's range */},
      {"two objects on shared points",
       [](kotGroup *g, kotObject *o) {
         // The second object goes on where the first ends: on the points
         // they share a point's triangles are a fan of each object, which
         // only the linked records' look prices.
         kotObject *other = kotLodGetObject(o->lod, nullptr, 1);
         grid(g, o, 16, 16, [](double u, double v) { return P3{u, v, wave(u, v)}; });
         grid(g, other, 16, 16, [](double u, double v) { return P3{1 + u, v, wave(1 + u, v)}; });
       },
       2e-3f},
  };
  for (const Case &c : cases)
    for (int mode : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (mode ? ", any cost" : ""));
      fresh();
      kotSetDecimateParams(0, 0, c.tolerance, c.tolerance, 0.9962f);
      c.make(group, object);
      const std::vector<Tri> before = triangles(group);
      const std::map<kotTriangle *, Corners> input = cornersOf(object);
      size_t looked = 0;
      const std::map<uint32_t, uint32_t> linked =
          firstLook(group, c.range, mode, Look::LINKED, looked);
      EXPECT_GT(linked.size(), 10u);
      if (mode == 0) {
        EXPECT_LT(linked.size(), size_t(group->coordinates));
      }
      EXPECT_EQ(firstLook(group, c.range, mode, Look::ON_COPY, looked), linked);
      EXPECT_EQ(looked, 0u);
      // As the pass runs it: the look on the copy takes over partway.
      const std::map<uint32_t, uint32_t> handedOver =
          firstLook(group, c.range, mode, Look::HANDED_OVER, looked);
      EXPECT_GT(looked, 0u);
      EXPECT_LT(looked, size_t(group->coordinates));
      EXPECT_EQ(handedOver, linked);
      EXPECT_EQ(triangles(group), before);
      expectKeptWorkWordsZero(object, input);
    }
}

// A fan's plane and centre are sums whose bits decide which coordinates go:
// they must be the plain per-axis sums, the centre's each corner divided by
// the count first, and the triangles' areas the plain cross product's
// length, whatever the processor works out side by side. Polygons of 1 to
// 13 corners of floats of every size and sign, zeros of both signs.
TEST(DecimateFans, TheCentreTheWeightedSumAndTheAreaAreThePlainPerAxisSums) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-40, 40), corners(1, 13);
  auto value = [&]() {
    const int pick = exponent(random);
    return pick == 40 ? -0.0f : pick == -40 ? 0.0f : std::ldexp(mantissa(random), pick);
  };
  for (int round = 0; round < 2000; round++) {
    std::vector<std::array<float, 3>> p(static_cast<size_t>(corners(random)));
    for (auto &q : p)
      for (float &x : q) x = value();
    double centre[3], plain[3] = {0, 0, 0};
    decimation::centreOf(
        p.size(), [&](size_t k) { return p[k].data(); }, centre);
    for (const auto &q : p)
      for (int i = 0; i < 3; i++) plain[i] += q[i] / double(p.size());
    double sum[3] = {0, 0, 0}, plainSum[3] = {0, 0, 0};
    for (const auto &q : p) {
      const double weight = std::ldexp(double(mantissa(random)), exponent(random));
      decimation::addWeighted(sum, weight, q.data());
      for (int i = 0; i < 3; i++) plainSum[i] += weight * q[i];
    }
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(std::bit_cast<uint64_t>(centre[i]), std::bit_cast<uint64_t>(plain[i]));
      EXPECT_EQ(std::bit_cast<uint64_t>(sum[i]), std::bit_cast<uint64_t>(plainSum[i]));
    }
    if (p.size() < 3) continue;
    const float *const c[3] = {p[0].data(), p[1].data(), p[2].data()};
    double u[3], w[3];
    for (int i = 0; i < 3; i++) u[i] = double(c[1][i]) - c[0][i], w[i] = double(c[2][i]) - c[0][i];
    const double cr[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                          u[0] * w[1] - u[1] * w[0]};
    const double area = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) / 2;
    EXPECT_EQ(std::bit_cast<uint64_t>(decimation::areaOf(c)), std::bit_cast<uint64_t>(area));
  }
}

// The holes a removal leaves are filled by the decimation's own small-loop
// path: it must make exactly the triangles, in the same order, and fail
// exactly where the strict polygon call does. Rings like a fan's (a centre's
// neighbours, possibly wound against the normal, with coordinates repeated)
// and hostile ones (random, self-crossing, on a coarse grid where corners
// meet, lie in line and edges run parallel; spikes; normals of no length
// or in the plane), from 3 corners to past the small path's size.
TEST(DecimateHoles, SmallHolesAreFilledExactlyAsThePolygonCallFillsThem) {
  std::mt19937 random(74);
  std::uniform_real_distribution<double> unit(0, 1);
  auto any = [&](int n) { return int(unit(random) * n) % n; };
  int filled = 0, refused = 0;
  for (int round = 0; round < 40000; round++) {
    const int kind = round % 5, m = 3 + any(kind == 4 ? 38 : 14);
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", " +
                 std::to_string(m) + " corners");
    double normal[3] = {unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5};
    double e1[3] = {1, 0, 0}, e2[3];
    const double l =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (double &x : normal) x /= l;
    e1[0] -= normal[0] * normal[0], e1[1] -= normal[0] * normal[1], e1[2] -= normal[0] * normal[2];
    const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double &x : e1) x /= l1;
    e2[0] = normal[1] * e1[2] - normal[2] * e1[1], e2[1] = normal[2] * e1[0] - normal[0] * e1[2],
    e2[2] = normal[0] * e1[1] - normal[1] * e1[0];
    if (kind == 3) { // in a plane of the axes, where the grid's corners tie exactly
      const double side = round % 2 ? 1 : -1;
      std::fill_n(normal, 3, 0.0), std::fill_n(e1, 3, 0.0), std::fill_n(e2, 3, 0.0);
      normal[round % 3] = side, e1[(round + 1) % 3] = 1, e2[(round + 2) % 3] = side;
    }
    std::vector<std::array<float, 3>> at(m);
    for (int i = 0; i < m; i++) {
      double x, y, h = 0;
      if (kind <= 1 || kind == 4) { // a fan's ring: around the centre, a little off the plane
        const double angle = 2 * M_PI * (i + 0.45 * (unit(random) - 0.5)) / m,
                     r = kind == 1 && i % 3 == 0 ? 2.5 : 0.3 + unit(random);
        x = r * std::cos(angle), y = r * std::sin(angle), h = 0.05 * (unit(random) - 0.5);
      } else if (kind == 2) { // anywhere: crossing itself
        x = unit(random), y = unit(random), h = 0.3 * (unit(random) - 0.5);
      } else { // on a coarse grid
        x = any(4), y = any(4);
      }
      for (int k = 0; k < 3; k++) at[i][k] = float(3 + x * e1[k] + y * e2[k] + h * normal[k]);
    }
    if (round % 7 == 0) std::reverse(at.begin(), at.end()); // wound against the normal
    std::vector<int> coords(m);
    for (int i = 0; i < m; i++) coords[i] = 10 * i;
    if (round % 11 == 0) coords[any(m)] = coords[any(m)];
    if (round % 13 == 0) at[any(m)] = at[any(m)]; // one point, two coordinates
    if (round % 17 == 0) normal[0] = normal[1] = normal[2] = 0;
    if (round % 19 == 0) std::copy(e1, e1 + 3, normal);
    std::vector<const float *> positions(m);
    for (int i = 0; i < m; i++) positions[i] = at[i].data();
    std::vector<std::array<int, 3>> want, got;
    const int expected =
        ikotPolygonSplitCorners(0, m, coords.data(), positions.data(), normal, want);
    std::vector<std::array<float, 3>> normals;
    const int result =
        decimation::splitHole(m, coords.data(), positions.data(), normal, got, &normals);
    ASSERT_EQ(result, expected);
    ASSERT_EQ(got, want);
    // The normals handed on with the triangles are the ones they would get.
    ASSERT_EQ(normals.size(), got.size());
    for (size_t t = 0; t < got.size(); t++) {
      std::array<float, 3> n;
      kotVectorNormalOf3(n.data(), positions[got[t][0]], positions[got[t][1]],
                         positions[got[t][2]]);
      ASSERT_EQ(normals[t], n);
    }
    (result < 0 ? refused : filled)++;
  }
  // Both outcomes were met often: the comparison held on each.
  EXPECT_GT(filled, 10000);
  EXPECT_GT(refused, 5000);
}

// The fill of the ring at (on coordinates of its own) must make the polygon
// call's triangles, or fail as it does: the call's result.
int expectFilledAsThePolygonCallFillsIt(const std::vector<std::array<float, 3>> &at,
                                        const double normal[3]) {
  const int m = int(at.size());
  std::vector<int> coords(m);
  for (int i = 0; i < m; i++) coords[i] = 7 * i;
  std::vector<const float *> positions(m);
  for (int i = 0; i < m; i++) positions[i] = at[i].data();
  std::vector<std::array<int, 3>> want, got;
  const int expected = ikotPolygonSplitCorners(0, m, coords.data(), positions.data(), normal, want);
  EXPECT_EQ(decimation::splitHole(m, coords.data(), positions.data(), normal, got, nullptr),
            expected);
  EXPECT_EQ(got, want);
  return expected;
}

// Most holes have 4 to 6 corners, and every ring of 5 or more is cut down to
// rings of 4, which the fill decides without the general search. Each shape
// here is read from every corner, in both windings, in planes of the axes
// (where its corners' turns and both diagonals tie exactly) and tilted, flat
// and lifted off its plane, against the normal it has and one leaning away:
// the fill must still make the polygon call's triangles and refusals.
TEST(DecimateHoles, HolesOfFourToSixCornersAreFilledAsThePolygonCallFillsThem) {
  using Ring = std::vector<std::array<double, 2>>;
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  const struct Shape {
    const char *name;
    Ring ring;
  } shapes[] = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"rhombus", {{0, 0}, {2, 1}, {4, 0}, {2, -1}}},
      {"kite", {{0, 0}, {1, -0.5}, {3, 0}, {1, 0.5}}},
      {"dart", {{0, 0}, {1, 0.5}, {2, 0}, {1, 2}}},
      {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
      {"corner on a side", {{0, 0}, {1, 0}, {2, 0}, {1, 1}}},
      {"corner a hair off a side", {{0, 0}, {1, 1e-12}, {2, 0}, {1, 1}}},
      {"corner a hair inside", {{0, 0}, {1, -1e-12}, {2, 0}, {1, 1}}},
      {"sharp spike", {{0, 0}, {3, 0}, {0.02, 0.01}, {-0.2, 0.5}}},
      {"spike turning back", {{0, 0}, {2, 0}, {0, 1e-9}, {-1, 1}}},
      {"sliver", {{0, 0}, {1, 1e-7}, {2, 0}, {1, -1e-7}}},
      {"two corners on a side", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1.5, 1}}},
      {"house", {{0, 0}, {2, 0}, {2, 1}, {1, 2}, {0, 1}}},
      {"notched pentagon", {{0, 0}, {2, 0}, {2, 2}, {1, 0.5}, {0, 2}}},
      {"pentagon", {{1, 0}, {0.309, 0.951}, {-0.809, 0.588}, {-0.809, -0.588}, {0.309, -0.951}}},
      {"pentagon with a spike", {{0, 0}, {3, 0}, {0.02, 0.01}, {-0.2, 0.5}, {-1, 0.2}}},
      {"pentagon turning back", {{0, 0}, {2, 0}, {0, 1e-9}, {-1, 1}, {-1, 0.5}}},
      {"pentagon a doubt off a side", {{0, 0}, {1, 1e-17}, {2, 0}, {2, 1}, {0, 1}}},
      {"crossing pentagon", {{0, 0}, {2, 1}, {2, 0}, {0, 1}, {1, 2}}},
      {"hexagon", {{1, 0}, {0.5, 0.866}, {-0.5, 0.866}, {-1, 0}, {-0.5, -0.866}, {0.5, -0.866}}},
      {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
      {"zigzag", {{0, 0}, {1, 0.2}, {2, 0}, {2, 1}, {1, 0.8}, {0, 1}}},
      {"grid ring", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}},
      {"fan ring", {{1, 0}, {0.4, 0.7}, {-0.3, 1.1}, {-1.2, 0}, {-0.2, -0.6}, {0.6, -0.9}}},
      {"crossing hexagon", {{0, 0}, {2, 2}, {2, 0}, {1, 1.5}, {0, 2}, {1, -0.5}}},
  };
  std::mt19937 random(84);
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  int filled = 0, refused = 0;
  for (const Shape &shape : shapes) {
    const int m = int(shape.ring.size());
    for (int variant = 0; variant < 2 * 2 * 6 * 3; variant++) {
      const bool reversed = variant % 2, tilted = variant / 2 % 2;
      const int axis = variant / 4 % 6, lift = variant / 24; // flat, lifted, normal leaning
      SCOPED_TRACE(std::string(shape.name) + ", variant " + std::to_string(variant));
      // The plane: two axes of the frame, or a tilted frame.
      double e1[3] = {0, 0, 0}, e2[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
      e1[axis % 3] = 1, e2[(axis + 1) % 3] = axis < 3 ? 1 : -1;
      if (tilted) e1[(axis + 2) % 3] = 0.6, e2[(axis + 2) % 3] = -0.3;
      normal[0] = e1[1] * e2[2] - e1[2] * e2[1], normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
      normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
      if (lift == 2) normal[axis % 3] += 0.3;
      for (int start = 0; start < m; start++) {
        std::vector<std::array<float, 3>> at(m);
        for (int i = 0; i < m; i++) {
          const std::array<double, 2> &q = shape.ring[(start + (reversed ? m - i : i)) % m];
          const double h = lift == 1 ? 0.05 * unit(random) : 0;
          for (int k = 0; k < 3; k++)
            at[i][k] = float(2 + q[0] * e1[k] + q[1] * e2[k] + h * normal[k]);
        }
        const int expected = expectFilledAsThePolygonCallFillsIt(at, normal);
        ASSERT_FALSE(HasFailure()) << "from corner " << start;
        (expected < 0 ? refused : filled)++;
        // A corner that is no number goes the general way, as the call does.
        if (start == 0 && variant % 5 == 0) {
          at[variant % m][variant % 3] = variant % 2 ? nan : inf;
          expectFilledAsThePolygonCallFillsIt(at, normal);
          ASSERT_FALSE(HasFailure());
        }
      }
    }
  }
  // Both outcomes were met often: the comparison held on each.
  EXPECT_GT(filled, 1000);
  EXPECT_GT(refused, 300);
}

// Rings of four whose cut between opposite corners leaves both triangles
// running the right way, but passes the other corners within the rule's
// margin (points of a line, a rounding off it in a tilted plane): the cut
// must be refused for that, by the fill as by the polygon call, from every
// corner and in both windings.
TEST(DecimateHoles, ACutPassingACornerWithinTheMarginIsRefused) {
  const struct Case {
    double normal[3];
    std::vector<std::array<float, 3>> ring;
  } cases[] = {
      {{0.89165339932069643, -0.44134008727987473, -0.1008619989869291},
       {{-0x1.9057c8p+1f, 0x1.d1b13ap-2f, 0x1.a9b59ap-4f},
        {-0x1.566518p+1f, 0x1.52f2fep+0f, 0x1.35d91ap-2f},
        {-0x1.021e94p+2f, -0x1.48a11p+0f, -0x1.2c6ap-2f},
        {-0x1.ca4a78p+1f, -0x1.a86984p-2f, -0x1.83f934p-4f}}},
  };
  for (const Case &one : cases) {
    for (int variant = 0; variant < 8; variant++) {
      std::vector<std::array<float, 3>> at = one.ring;
      if (variant % 2) std::reverse(at.begin(), at.end());
      std::rotate(at.begin(), at.begin() + variant / 2, at.end());
      SCOPED_TRACE("variant " + std::to_string(variant));
      // Its corners lie on one line: there is no area to fill, and either cut
      // would leave a sliver.
      EXPECT_LT(expectFilledAsThePolygonCallFillsIt(at, one.normal), 0);
    }
  }
}

// A ring of five (or four) with one coordinate on two corners, or two
// coordinates on one point: side by side (the last and the first too) or
// apart. The fill refuses or fills each as the polygon call does.
TEST(DecimateHoles, RingsWithACornerTwiceAreFilledAsThePolygonCallFillsThem) {
  const double normal[3] = {0.1, -0.2, 1};
  const std::array<float, 3> corners[] = {
      {0, 0, 0}, {2, 0, 0}, {2.5, 1.5, 0.1}, {1, 2, 0}, {-0.5, 1, 0}};
  int refused = 0;
  for (const int m : {4, 5}) {
    for (int i = 0; i < m; i++)
      for (int j = i + 1; j < m; j++)
        for (const bool samePlace : {false, true}) {
          SCOPED_TRACE(std::to_string(m) + " corners, " + std::to_string(i) + " and " +
                       std::to_string(j) + (samePlace ? ", one point" : ", one coordinate"));
          std::vector<std::array<float, 3>> at(corners, corners + m);
          std::vector<int> coords(m);
          for (int k = 0; k < m; k++) coords[k] = 3 * k + 1;
          if (samePlace)
            at[j] = at[i];
          else
            coords[j] = coords[i];
          std::vector<const float *> positions(m);
          for (int k = 0; k < m; k++) positions[k] = at[k].data();
          std::vector<std::array<int, 3>> want, got;
          const int expected =
              ikotPolygonSplitCorners(0, m, coords.data(), positions.data(), normal, want);
          EXPECT_EQ(decimation::splitHole(m, coords.data(), positions.data(), normal, got, nullptr),
                    expected);
          EXPECT_EQ(got, want);
          refused += expected < 0;
        }
  }
  // Every ring with two corners on one point is refused, and so is every
  // one whose two corners on one coordinate lie side by side.
  EXPECT_GE(refused, 6 + 10 + 4 + 5);
}

// Rings near the origin, where a float keeps a corner a hair (below the
// margin) off a diagonal that starts after it: the plain test lets such a
// diagonal through, the cut is unsound, and only the strict test's screen
// of the edge into the diagonal's start refuses it. From every corner and
// both windings the fill must make the polygon call's triangles.
TEST(DecimateHoles, AHairOffADiagonalIsRefusedAsThePolygonCallRefusesIt) {
  using Ring = std::vector<std::array<double, 2>>;
  const Ring hairs[] = {
      {{0, 0}, {5, -0.5}, {2, 0}, {1, 2}, {1, 1e-12}},
      {{0, 0}, {5, -0.5}, {2, 0}, {3, 1}, {1, 2}, {1, 1e-12}},
      {{0, 0}, {1, 1}, {2, 0}, {0, 0.5}, {1, 1e-12}},
      {{0, 0}, {1, 1}, {2, 0}, {2, 2}, {0, 0.5}, {1, 1e-12}},
      {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {2, 2}, {0, 0.5}, {1, 1e-12}},
  };
  const double normal[3] = {0, 0, 1};
  for (const Ring &ring : hairs) {
    const int m = int(ring.size());
    for (int variant = 0; variant < 2 * m; variant++) {
      SCOPED_TRACE(std::to_string(m) + " corners, variant " + std::to_string(variant));
      const bool reversed = variant >= m;
      std::vector<std::array<float, 3>> at(m);
      for (int i = 0; i < m; i++) {
        const std::array<double, 2> &q = ring[(variant + (reversed ? m - i : i)) % m];
        at[i] = {float(q[0]), float(q[1]), 0};
      }
      expectFilledAsThePolygonCallFillsIt(at, normal);
      ASSERT_FALSE(HasFailure());
    }
  }
}

// The plain or the strict inside test, chosen when the program runs.
template <typename... Arguments>
bool diagonalInside(bool strict, const Arguments &...arguments) {
  return strict ? split_rule::diagonalInside<true>(arguments...)
                : split_rule::diagonalInside<false>(arguments...);
}

// Every diagonal of loop p, both tests: one the rule finds inside crosses
// no edge of the loop but the three at its ends, and in the strict test
// passes no other corner within the margin, whichever edges its screen
// leaves to the end tests.
void expectDiagonalsInsideCrossNothing(const std::vector<std::array<double, 2>> &p, int &inside) {
  const int c = int(p.size());
  auto point = [&](int i) { return p[split_rule::around(i, c)].data(); };
  auto every = [c](const double *, const double *, const auto &crosses) {
    for (int k = 0; k < c; k++)
      if (crosses(k)) return true;
    return false;
  };
  const double margin = 1e-9 * 3;
  for (int lo = 0; lo < c; lo++)
    for (int hi = lo + 2; hi < c && hi - lo <= c - 2; hi++)
      for (const bool strict : {false, true}) {
        if (!diagonalInside(strict, c, point, every, margin, lo, hi)) continue;
        inside++;
        SCOPED_TRACE(std::to_string(lo) + "-" + std::to_string(hi) + (strict ? ", strict" : ""));
        for (int k = 0; k < c; k++) {
          const bool endEdge = k == lo || k == hi - 1 || k == hi;
          const int meets =
              kotSegment2Intersect(p[lo].data(), p[hi].data(), p[k].data(), p[(k + 1) % c].data());
          ASSERT_TRUE(endEdge || meets <= 2) << "edge " << k;
          const bool end = k == lo || k == hi;
          ASSERT_TRUE(!strict || end ||
                      !split_rule::nearSegment(p[lo].data(), p[hi].data(), p[k].data(), margin))
              << "corner " << k;
        }
      }
}

// Loops of 4 to 7 corners on a coarse grid (corners in line, edges
// overlapping and crossing) and anywhere, and rings with the corner before
// a diagonal a hair off it (which only the strict test's screen refuses),
// read from every corner.
TEST(DecimateHoles, ADiagonalFoundInsideCrossesNoEdgeAwayFromItsEnds) {
  using Ring = std::vector<std::array<double, 2>>;
  const Ring hairs[] = {
      {{0, 0}, {1, 1}, {2, 0}, {0, 0.5}, {1, 1e-12}},
      {{0, 0}, {1, 1}, {2, 0}, {2, 2}, {0, 0.5}, {1, 1e-12}},
      {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {2, 2}, {0, 0.5}, {1, 1e-12}},
  };
  int inside = 0;
  for (const Ring &ring : hairs)
    for (size_t start = 0; start < ring.size(); start++) {
      Ring p(ring.begin() + start, ring.end());
      p.insert(p.end(), ring.begin(), ring.begin() + start);
      SCOPED_TRACE(std::to_string(ring.size()) + " corners from " + std::to_string(start));
      expectDiagonalsInsideCrossNothing(p, inside);
    }
  std::mt19937 random(85);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 20000; round++) {
    Ring p(4 + round % 4);
    for (std::array<double, 2> &q : p)
      q = round % 3
              ? std::array<double, 2>{double(int(unit(random) * 4)), double(int(unit(random) * 4))}
              : std::array<double, 2>{unit(random), unit(random)};
    SCOPED_TRACE("round " + std::to_string(round));
    expectDiagonalsInsideCrossNothing(p, inside);
  }
  EXPECT_GT(inside, 20000); // the check held on many
}

// The search as the rule is written: every candidate's distance by hypot
// and its angle from the bisector by an arc cosine.
int diagonalByAngles(int c, const std::vector<std::array<double, 2>> &p,
                     const std::vector<std::array<double, 2>> &unit, double margin, bool strict,
                     int d) {
  auto point = [&](int i) { return p[split_rule::around(i, c)].data(); };
  auto every = [c](const double *, const double *, const auto &crosses) {
    for (int k = 0; k < c; k++)
      if (crosses(k)) return true;
    return false;
  };
  const double *in = unit[(d + c - 1) % c].data(), *out = unit[d].data(), *pd = p[d].data();
  double t[2] = {in[0] + out[0], in[1] + out[1]};
  const double tl = std::hypot(t[0], t[1]);
  if (tl > 0) t[0] /= tl, t[1] /= tl;
  double F = 4, G = 2, bestDistance = 0;
  int best = -1;
  for (int j = 0; j < c; j++) {
    if (j == d || j == (d + 1) % c || j == (d + c - 1) % c) continue;
    const double r = std::hypot(p[j][0] - pd[0], p[j][1] - pd[1]);
    if (r == 0) continue;
    const double cosine =
        std::clamp(((p[j][0] - pd[0]) * t[0] + (p[j][1] - pd[1]) * t[1]) / r, -1.0, 1.0);
    const double K = std::acos(cosine), L = std::fabs(K - M_PI / 2);
    const bool considered = F - 0.17453 > L || (std::fabs(K - G) < 0.17453 && r < bestDistance);
    if (!considered ||
        !diagonalInside(strict, c, point, every, margin, std::min(d, j), std::max(d, j)))
      continue;
    best = j;
    bestDistance = r;
    if (L < F) F = L, G = K;
  }
  return best;
}

// The start corner and every search from every corner of loop p, read from
// rough directions (a square root for hypot) where the margins allow, pick
// what the rule's own unit directions and arc cosines pick.
// The rule's unit direction and length of the edge leaving each corner.
void unitsOf(const std::vector<std::array<double, 2>> &p, std::vector<std::array<double, 2>> &unit,
             std::vector<double> &length) {
  const size_t c = p.size();
  unit.resize(c), length.resize(c);
  for (size_t i = 0; i < c; i++) {
    const double *a = p[i].data(), *b = p[(i + 1) % c].data();
    unit[i] = {b[0] - a[0], b[1] - a[1]};
    length[i] = std::hypot(unit[i][0], unit[i][1]);
    if (length[i] > 0) unit[i][0] /= length[i], unit[i][1] /= length[i];
  }
}

void expectTheRulesChoices(const std::vector<std::array<double, 2>> &p, int &settled) {
  const int c = int(p.size());
  std::vector<std::array<double, 2>> unit;
  std::vector<std::array<double, 3>> rough(c);
  std::vector<double> length;
  std::vector<bool> hasRough(c);
  unitsOf(p, unit, length);
  for (int i = 0; i < c; i++)
    hasRough[i] = split_rule::roughDirection(p[i].data(), p[(i + 1) % c].data(), rough[i].data());
  auto point = [&](int i) { return p[split_rule::around(i, c)].data(); };
  auto units = [&](int i) { return unit[i].data(); };
  auto roughs = [&](int i) { return hasRough[i] ? rough[i].data() : nullptr; };
  auto lengths = [&](int i) { return length[i]; };
  auto every = [c](const double *, const double *, const auto &crosses) {
    for (int k = 0; k < c; k++)
      if (crosses(k)) return true;
    return false;
  };
  int spike, wantSpike;
  const int start = split_rule::startCorner(c, roughs, units, lengths, &spike);
  ASSERT_EQ(start, split_rule::startCornerByUnits(c, units, lengths, &wantSpike));
  ASSERT_EQ(spike, wantSpike);
  const double margin = 1e-9;
  for (int d = 0; d < c; d++)
    for (const bool strict : {false, true}) {
      const int want = diagonalByAngles(c, p, unit, margin, strict, d);
      const int found =
          strict ? split_rule::findDiagonal<true>(c, point, roughs, units, every, margin, d)
                 : split_rule::findDiagonal<false>(c, point, roughs, units, every, margin, d);
      ASSERT_EQ(found, want) << "from " << d << (strict ? ", strict" : "");
      settled += want >= 0;
    }
}

// Two candidates from corner 0 of a ring of five (its bisector along x): the
// second a hair (1e-17 to 1e-9) on either side of each of the rule's ties
// with the first: as square less 0.17453 (the first leg), 0.17453 off its
// angle and nearer (the second leg), as square (which one sets F), and as
// near; turned and moved.
std::vector<std::array<double, 2>> aHairFromATie(std::mt19937 &random) {
  std::uniform_real_distribution<double> unit(0, 1);
  const double hair = (unit(random) < 0.5 ? -1 : 1) * std::pow(10.0, -17 + 8 * unit(random));
  const double square = 0.05 + 0.6 * unit(random), first = M_PI / 2 - square;
  double second, near = 0.8;
  switch (int(unit(random) * 4)) {
    case 0:
      second = M_PI / 2 + (square - 0.17453) + hair;
      break;
    case 1:
      second = first + 0.17453 + hair;
      break;
    case 2:
      second = M_PI / 2 + square + hair;
      break;
    default:
      second = first + 0.3 * unit(random), near = 1 + hair;
  }
  const double s = 0.2 + unit(random), turn = 2 * M_PI * unit(random), offset = unit(random);
  const std::array<double, 2> at[] = {{0, 0},
                                      {1, -s},
                                      {std::cos(first), std::sin(first)},
                                      {near * std::cos(second), near * std::sin(second)},
                                      {-1, -s}};
  std::vector<std::array<double, 2>> p;
  for (const std::array<double, 2> &q : at)
    p.push_back({offset + q[0] * std::cos(turn) - q[1] * std::sin(turn),
                 offset + q[0] * std::sin(turn) + q[1] * std::cos(turn)});
  return p;
}

// Rings of 4 to 12 corners: fans' rings, random loops, corners on a coarse
// grid and regular polygons (where turns, angles and distances tie
// exactly), the same moved by a few ulps to 1e-9 of their size (near ties
// on either side of each margin), spikes that turn back on themselves,
// rings far from the origin or tiny, and candidates a hair from a tie.
TEST(DecimateHoles, TheRoughChoiceOfCornerAndDiagonalIsTheRulesOwn) {
  std::mt19937 random(90);
  std::uniform_real_distribution<double> unit(0, 1);
  int settled = 0;
  for (int round = 0; round < 30000; round++) {
    const int c = 4 + round % 9, kind = round / 9 % 6;
    if (kind == 5) {
      SCOPED_TRACE("round " + std::to_string(round) + ", a hair from a tie");
      expectTheRulesChoices(aHairFromATie(random), settled);
      if (HasFailure()) return;
      continue;
    }
    std::vector<std::array<double, 2>> p(c);
    for (int i = 0; i < c; i++) {
      const double angle = 2 * M_PI * i / c;
      switch (kind) {
        case 0: { // a fan's ring
          const double a = angle + 0.4 * (unit(random) - 0.5) / c, r = 0.3 + unit(random);
          p[i] = {r * std::cos(a), r * std::sin(a)};
          break;
        }
        case 1:
          p[i] = {unit(random), unit(random)};
          break;
        case 2:
          p[i] = {double(int(unit(random) * 4)), double(int(unit(random) * 4))};
          break;
        case 3:
          p[i] = {std::cos(angle), std::sin(angle)};
          break;
        default: { // a spike turning back: i = 1 goes out and comes back near itself
          p[i] = {std::cos(angle), std::sin(angle)};
          if (i == 2) p[i] = {p[0][0] + 1e-7 * unit(random), p[0][1] + 1e-7 * unit(random)};
        }
      }
    }
    const double nudge = std::pow(10.0, -16 + 7 * unit(random));
    if (round % 3 == 1)
      for (std::array<double, 2> &q : p)
        for (double &x : q) x += nudge * (unit(random) - 0.5);
    const double scale = round % 7 == 0 ? 1e-6 : round % 7 == 1 ? 1e5 : 1;
    const double offset = round % 5 == 0 ? 1e4 : 0;
    for (std::array<double, 2> &q : p)
      for (double &x : q) x = offset + scale * x;
    SCOPED_TRACE("round " + std::to_string(round));
    expectTheRulesChoices(p, settled);
    if (HasFailure()) return;
  }
  EXPECT_GT(settled, 100000); // most searches find a diagonal
}

// Whether the start corner read from the edges' squares is the rule's, and
// its spike: or, where it gives none, an edge's squared length lies outside
// the range it reads. Counts the rings where the rule's own units were read
// (a tie, a turn's sign, or a spike's lengths too near to tell) in *ties.
template <int C>
void expectTheRulesStartBySquares(const std::vector<std::array<double, 2>> &p, int *ties) {
  std::vector<std::array<double, 2>> unit;
  std::vector<double> length;
  unitsOf(p, unit, length);
  int read = 0;
  auto point = [&](int i) { return p[i % C].data(); };
  auto units = [&](int i) { return read++, unit[i].data(); };
  auto lengths = [&](int i) { return read++, length[i]; };
  int spike, wantSpike;
  const int start = split_rule::startCornerBySquares<C>(point, units, lengths, &spike);
  *ties += read > 0;
  const int want = split_rule::startCornerByUnits(C, units, lengths, &wantSpike);
  if (start < 0) {
    bool outside = false;
    for (int k = 0; k < C; k++) {
      const double x = p[(k + 1) % C][0] - p[k][0], y = p[(k + 1) % C][1] - p[k][1];
      outside |= !(x * x + y * y > 1e-70 && x * x + y * y < 1e70);
    }
    EXPECT_TRUE(outside);
    return;
  }
  ASSERT_EQ(start, want);
  ASSERT_EQ(spike, wantSpike);
}

// A ring of four corners or of five, the fill's most cuts, starts where the
// rule starts when the start is read from its edges' squares: every ring of
// four corners of a 4 x 4 grid and of five of a 3 x 3 grid (turns that tie
// exactly: right angles, straight runs, corners turning back, corners
// twice), then parallelograms and kites whose turns tie or differ by a hair
// (from an ulp to 1e-9 of their size, on either side of the margin), spikes
// that turn back on themselves beside edges of equal length or nearly,
// fans' rings, and rings far from the origin, tiny or huge (left to the
// rule).
TEST(DecimateHoles, ARingOfFourOrFiveStartsWhereTheRuleStarts) {
  int ties = 0;
  std::vector<std::array<double, 2>> p(4);
  for (int code = 0; code < 1 << 16; code++) {
    for (int k = 0; k < 4; k++) p[k] = {double(code >> 4 * k & 3), double(code >> (4 * k + 2) & 3)};
    SCOPED_TRACE("grid ring of four " + std::to_string(code));
    expectTheRulesStartBySquares<4>(p, &ties);
    if (HasFailure()) return;
  }
  p.resize(5);
  for (int code = 0; code < 59049; code++) {
    for (int k = 0, rest = code; k < 5; k++, rest /= 9)
      p[k] = {double(rest % 3), double(rest / 3 % 3)};
    SCOPED_TRACE("grid ring of five " + std::to_string(code));
    expectTheRulesStartBySquares<5>(p, &ties);
    if (HasFailure()) return;
  }
  std::mt19937 random(74);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 200000; round++) {
    const double turn = 2 * M_PI * unit(random), a = 0.2 + unit(random), b = 0.2 + unit(random);
    switch (round % 4) {
      case 0: // a parallelogram: opposite turns tie
        p = {{0, 0},
             {a, 0},
             {a + b * std::cos(turn), b * std::sin(turn)},
             {b * std::cos(turn), b * std::sin(turn)}};
        break;
      case 1: // a kite: the turns beside its axis tie
        p = {{-a, 0}, {0, -b}, {1, 0}, {0, b}};
        break;
      case 2: // a spike: corner 2 comes back beside corner 0, edges of one length or nearly
        p = {{0, 0}, {1, a - 0.7}, {1e-7 * unit(random), 1e-7 * unit(random)}, {-b, 0.5}};
        if (round % 8 == 2) // back along an edge as long as the one out, a rounding apart
          p[2] = {1 - std::cos(1e-7) + (a - 0.7) * std::sin(1e-7),
                  a - 0.7 - std::sin(1e-7) - (a - 0.7) * std::cos(1e-7)};
        break;
      default: // a fan's ring
        p.resize(4);
        for (int k = 0; k < 4; k++) {
          const double angle = turn + M_PI / 2 * k + 0.4 * (unit(random) - 0.5);
          p[k] = {a * std::cos(angle), a * std::sin(angle)};
        }
    }
    const bool five = round / 4 % 2;
    if (five) // a corner more, halfway along an edge or beside it
      p.insert(
          p.begin() + round / 8 % 4 + 1,
          {(p[round / 8 % 4][0] + p[(round / 8 + 1) % 4][0]) / 2,
           (p[round / 8 % 4][1] + p[(round / 8 + 1) % 4][1]) / 2 + (round % 3 == 0 ? 0.01 : 0)});
    const double hair = std::pow(10.0, -16 + 7 * unit(random));
    if (round % 3 != 0)
      for (size_t k = round / 3 % 5; k < p.size(); k += 2)
        for (double &x : p[k]) x += hair * (unit(random) - 0.5);
    const double scale = round % 11 == 0 ? 1e-75 : round % 11 == 1 ? 1e72 : 1;
    const double offset = round % 7 == 0 ? 1e4 : 0;
    if (round % 2) std::reverse(p.begin(), p.end());
    for (std::array<double, 2> &q : p)
      for (double &x : q) x = offset + scale * x;
    SCOPED_TRACE("round " + std::to_string(round));
    if (five)
      expectTheRulesStartBySquares<5>(p, &ties);
    else
      expectTheRulesStartBySquares<4>(p, &ties);
    if (HasFailure()) return;
  }
  // Right angles a rounding from square either way, whose turns' signs only
  // the rule's units tell: squares and rectangles turned at random, their
  // corners rounded where they fall, some nudged by an ulp, and with a fifth
  // corner a needle's point back along the edge into a corner or the middle
  // of an edge.
  for (int round = 0; round < 100000; round++) {
    const double turn = 2 * M_PI * unit(random), size = std::pow(10.0, 12 * unit(random) - 6);
    const double c = std::cos(turn), s = std::sin(turn), w = round % 2 ? 1 : 0.2 + unit(random);
    const double corners[4][2] = {{1, w}, {-1, w}, {-1, -w}, {1, -w}};
    p.resize(4);
    for (int k = 0; k < 4; k++) {
      const double *q = corners[k];
      p[k] = {size * (c * q[0] - s * q[1]), size * (s * q[0] + c * q[1])};
    }
    if (round % 3 == 1) {
      double &x = p[round / 3 % 4][round / 12 % 2];
      x = std::nextafter(x, round / 24 % 2 ? HUGE_VAL : -HUGE_VAL);
    }
    const int k = round / 2 % 4, kind = round / 8 % 3;
    const std::array<double, 2> &from = p[k], &to = p[kind == 1 ? (k + 3) % 4 : (k + 1) % 4];
    const double t = kind == 1 ? 0.2 + 0.6 * unit(random) : 0.5;
    if (kind != 0)
      p.insert(p.begin() + k + 1,
               {from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1])});
    if (round / 48 % 2) std::reverse(p.begin(), p.end());
    SCOPED_TRACE("right angles, round " + std::to_string(round));
    if (kind != 0)
      expectTheRulesStartBySquares<5>(p, &ties);
    else
      expectTheRulesStartBySquares<4>(p, &ties);
    if (HasFailure()) return;
  }
  EXPECT_GT(ties, 20000); // the rule's own units are read, not only the squares
}

// A cut passes no corner within the margin: points at a known distance from
// a cut (across it, along it past either end, round its ends), a cut from
// short to the loop's whole extent, far from the origin or near it. Those
// well inside the margin are near, those well outside it are not, whether
// their distance from the cut's line settles it or the exact test does
// (from 0.2 to 6 margins).
TEST(DecimateHoles, ACutIsNearThePointsWithinTheMarginOnly) {
  const double extent = 3, margin = 1e-9 * extent;
  int near = 0, far = 0;
  for (const double offset : {0.0, -2.5, 1e4, 3e6})
    for (const double length : {1e-6, 0.01, 1.0, extent})
      for (const double angle : {0.0, 0.3, 1.2, M_PI / 2, 2.9})
        for (const double k : {0.2, 0.9, 1.1, 1.9, 2.1, 6.0}) {
          const double dx = std::cos(angle), dy = std::sin(angle);
          const double a[2] = {offset + 0.1, offset - 0.2};
          const double b[2] = {a[0] + length * dx, a[1] + length * dy};
          const split_rule::Segment cut(a, b);
          const double r = k * margin, s = std::sqrt(0.5);
          // Across the middle, beyond each end along the cut, off each end.
          const double at[][2] = {
              {a[0] + 0.5 * length * dx - r * dy, a[1] + 0.5 * length * dy + r * dx},
              {b[0] + r * dx, b[1] + r * dy},
              {a[0] - r * dx, a[1] - r * dy},
              {b[0] + r * s * (dx + dy), b[1] + r * s * (dy - dx)},
              {a[0] - r * s * (dx - dy), a[1] - r * s * (dy + dx)}};
          for (const auto &p : at) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length) +
                         ", angle " + std::to_string(angle) + ", " + std::to_string(k) +
                         " margins");
            // Rounding the point's place at the offset moves it by up to
            // 4e-10, a tenth of a margin.
            if (offset > 1e5 && (k == 0.9 || k == 1.1)) continue;
            EXPECT_EQ(cut.near(p, margin), k < 1);
            (k < 1 ? near : far)++;
          }
        }
  EXPECT_GT(near, 100);
  EXPECT_GT(far, 300);
}

// The plain clip of triangle t by each side of c in turn, every side read
// for every corner: what the bound hand-over's clip must give to the bit.
decimation::Piece plainClip(const decimation::Flat &t, const decimation::Flat &c) {
  decimation::Piece pieces[2];
  decimation::Piece *in = &pieces[0], *out = &pieces[1];
  in->n = 3;
  for (int k = 0; k < 3; k++) in->p[k][0] = t.x[k][0], in->p[k][1] = t.x[k][1];
  const double sign = c.area < 0 ? -1 : 1;
  for (int e = 0; e < 3 && in->n > 0; e++) {
    const double *a = c.x[e], *b = c.x[(e + 1) % 3];
    out->n = 0;
    for (int i = 0; i < in->n; i++) {
      const double *p = in->p[i], *q = in->p[(i + 1) % in->n];
      const double sp = sign * ((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]));
      const double sq = sign * ((b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]));
      if (sp >= 0) out->p[out->n][0] = p[0], out->p[out->n++][1] = p[1];
      if ((sp >= 0) != (sq >= 0)) {
        const double f = sp / (sp - sq);
        out->p[out->n][0] = p[0] + f * (q[0] - p[0]);
        out->p[out->n++][1] = p[1] + f * (q[1] - p[1]);
      }
    }
    std::swap(in, out);
  }
  return *in;
}

decimation::Flat flatOf(const std::array<std::array<double, 2>, 3> &x) {
  decimation::Flat f;
  for (int k = 0; k < 3; k++) f.x[k][0] = x[k][0], f.x[k][1] = x[k][1];
  f.area =
      ((x[1][0] - x[0][0]) * (x[2][1] - x[0][1]) - (x[1][1] - x[0][1]) * (x[2][0] - x[0][0])) / 2;
  return f;
}

TEST(DecimateBounds, ABoundIsTheLeastFloatNoSmallerThanIt) {
  // Against std::nextafter on doubles at and between floats of every kind:
  // zeros of both signs, denormals, both signs, the largest float and past it.
  const float big = std::numeric_limits<float>::max(),
              tiny = std::numeric_limits<float>::denorm_min();
  std::vector<double> bounds = {0.0,
                                -0.0,
                                double(tiny),
                                double(tiny) / 3,
                                -double(tiny) / 3,
                                double(big),
                                double(big) * (1 + 1e-12),
                                -double(big) * (1 + 1e-12),
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(3);
  for (int i = 0; i < 20000; i++) {
    const double d =
        std::ldexp(double(random() >> 11) / double(uint64_t(1) << 53), int(random() % 300) - 150);
    bounds.push_back(i % 2 ? -d : d);
    bounds.push_back(double(float(d))); // exactly a float
  }
  for (const double bound : bounds) {
    float want = static_cast<float>(bound);
    if (double(want) < bound) want = std::nextafter(want, std::numeric_limits<float>::infinity());
    EXPECT_EQ(decimation::boundBits(bound), std::bit_cast<uint32_t>(want)) << bound;
    if (!std::isnan(bound)) {
      EXPECT_GE(double(std::bit_cast<float>(decimation::boundBits(bound))), bound);
    }
  }
}

// The hand-over clips an old triangle only by the fill's sides that cut it.
// Pairs as a removal meets them (a fan around a centre against the fan of
// its ring from one corner, both sharing corners and sides) and hostile ones
// (random, either way round, corners on the other's sides or in line, one
// point twice, far from the origin): the pieces are the plain clip's, corner
// for corner, to the bit.
TEST(DecimateBounds, ThePieceOfTwoTrianglesIsThePlainClipsToTheBit) {
  std::mt19937 random(80);
  std::uniform_real_distribution<double> unit(0, 1);
  int empty = 0, cut = 0;
  for (int round = 0; round < 20000; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int kind = round % 4;
    std::array<std::array<double, 2>, 3> t, c;
    auto point = [&] { return std::array<double, 2>{unit(random) - 0.5, unit(random) - 0.5}; };
    if (kind == 0) { // a fan and the fill of its ring
      const int m = 3 + round % 9, i = round % m, j = 1 + (round / 9) % (m - 2);
      std::vector<std::array<double, 2>> ring(m);
      for (int k = 0; k < m; k++) {
        const double angle = 2 * M_PI * (k + 0.4 * (unit(random) - 0.5)) / m,
                     r = 0.3 + unit(random);
        ring[k] = {r * std::cos(angle), r * std::sin(angle)};
      }
      const std::array<double, 2> centre = {0.2 * (unit(random) - 0.5), 0.2 * (unit(random) - 0.5)};
      t = {centre, ring[i], ring[(i + 1) % m]};
      c = {ring[0], ring[j], ring[j + 1]};
    } else {
      t = {point(), point(), point()}, c = {point(), point(), point()};
      if (kind == 2) { // corners of one on the other's sides, or shared
        t[0] = c[round % 3];
        const double f = unit(random);
        for (int a = 0; a < 2; a++) t[1][a] = c[1][a] + f * (c[2][a] - c[1][a]);
        if (round % 8 == 2) t[2] = t[1];
      }
      if (kind == 3) { // in line, or far out
        for (auto *x : {&t, &c})
          for (auto &q : *x)
            q = round % 8 == 3 ? std::array<double, 2>{q[0], 0.5 * q[0]}
                               : std::array<double, 2>{1e6 + q[0], -3e5 + q[1]};
        if (round % 16 == 7) std::swap(t, c);
      }
    }
    if (round % 5 == 0) std::swap(t[1], t[2]);
    if (round % 7 == 0) std::swap(c[1], c[2]);
    const decimation::Flat old = flatOf(t), fill = flatOf(c);
    const decimation::Piece want = plainClip(old, fill);
    decimation::Piece room[2];
    const decimation::Piece &got = decimation::overlap(old, decimation::shadowOf(fill), room);
    ASSERT_EQ(got.n, want.n);
    for (int i = 0; i < got.n; i++)
      for (int a = 0; a < 2; a++)
        ASSERT_EQ(std::bit_cast<uint64_t>(got.p[i][a]), std::bit_cast<uint64_t>(want.p[i][a]));
    (want.n < 3 ? empty : cut)++;
  }
  EXPECT_GT(empty, 2000);
  EXPECT_GT(cut, 2000);
}

// The cover's first cut of an input triangle's shadow by a fill triangle's
// side takes its corners from a table by the corners inside the side's
// line: it must be the clip, corner for corner in the clip's order, to the
// bit, whichever corners lie inside. Triangles and lines on a coarse grid
// (so that corners lie exactly on the line, on either side of a crossing)
// and anywhere, in both turns.
TEST(DecimateBounds, TheCutOfATriangleByALineIsTheClipToTheBit) {
  std::mt19937 random(74);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> step(-3, 3);
  std::set<int> kinds; // corners inside, and whether one lies on the line
  for (int round = 0; round < 20000; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool grid = round % 2 == 0;
    double c[3][2], line[3];
    for (auto &q : c)
      for (double &x : q) x = grid ? step(random) / 4.0 : unit(random);
    for (double &x : line) x = grid ? step(random) : unit(random);
    double s[3];
    int in = 0, on = 0;
    for (int k = 0; k < 3; k++) {
      s[k] = line[0] * c[k][0] + line[1] * c[k][1] + line[2];
      in |= int(s[k] >= 0) << k, on |= int(s[k] == 0);
    }
    if (in == 0 || in == 7) continue;
    decimation::Part want, got;
    ASSERT_TRUE(decimation::clipCorners(c, 3, line, false, want));
    decimation::cutTriangle(c, s, in, got);
    ASSERT_EQ(got.n, want.n);
    for (int i = 0; i < got.n; i++)
      for (int a = 0; a < 2; a++)
        ASSERT_EQ(std::bit_cast<uint64_t>(got.p[i][a]), std::bit_cast<uint64_t>(want.p[i][a]));
    kinds.insert(in << 1 | on);
  }
  EXPECT_EQ(kinds.size(), 12u);
}

// The first cut reads the side values the cover's shadow test stored, two
// lines or two corners to a register: each must be the value the clip
// works out for that line at that corner, to the bit (a lane stored to the
// wrong line or corner would still give a cut of some triangle), with the
// corners inside as the clip finds them and the cut from them the clip.
// Lines up to the first that all of the shadow lies beyond; on a coarse
// grid (corners on the lines) and anywhere.
TEST(DecimateBounds, TheShadowTestStoresTheClipsSideValues) {
  std::mt19937 random(102);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> step(-3, 3);
  std::set<int> kinds; // -1, 0 or crossed; and a corner on a line
  for (int round = 0; round < 20000; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool grid = round % 2 == 0;
    decimation::Cover x{};
    double under[3][2];
    for (auto &q : under)
      for (double &v : q) v = grid ? step(random) / 4.0 : unit(random);
    for (auto &l : x.lines)
      for (double &v : l) v = grid ? step(random) : unit(random);
    decimation::pairLines(x);
    decimation::SideValues at;
    const int across = decimation::shadowValues(under, x, at);
    int on = 0, crossed = 0;
    for (int e = 0; e < 3; e++) {
      const double *l = x.lines[e];
      int in = 0;
      for (int c = 0; c < 3; c++) {
        const double want = l[0] * under[c][0] + l[1] * under[c][1] + l[2];
        ASSERT_EQ(std::bit_cast<uint64_t>(at.v[e][c]), std::bit_cast<uint64_t>(want));
        in |= int(want >= 0) << c, on |= int(want == 0);
      }
      ASSERT_EQ(at.in[e], in);
      if (in == 0) break;
      if (in == 7) continue;
      crossed |= 1 << e;
      decimation::Part want, got;
      ASSERT_TRUE(decimation::clipCorners(under, 3, l, false, want));
      decimation::cutTriangle(under, at.v[e], at.in[e], got);
      ASSERT_EQ(got.n, want.n);
      for (int i = 0; i < got.n; i++)
        for (int a = 0; a < 2; a++)
          ASSERT_EQ(std::bit_cast<uint64_t>(got.p[i][a]), std::bit_cast<uint64_t>(want.p[i][a]));
    }
    if (across >= 0) {
      ASSERT_EQ(across, crossed);
    }
    kinds.insert((across < 0 ? 0 : across == 0 ? 1 : 2) << 1 | int(on != 0));
  }
  EXPECT_EQ(kinds.size(), 6u);
}

// The cut divides only on the sides the line crosses, as the clip does: on
// the others the two values can be equal (0 / 0 with two corners on the
// line, x / 0 with two at one distance), and a division there would raise
// the floating-point flags, or trap on a host that turns traps on. Every
// set of corners inside with corners on the line y = 0 and at equal
// distances from it; the cut still the clip.
TEST(DecimateBounds, TheCutOfATriangleRaisesNoFloatingPointFlags) {
  std::set<int> kinds;
  for (int k = 0; k < 27; k++) {
    // Corner i at -1, 0 or 1 by the digit i of k in base 3.
    double y[3];
    int in = 0;
    for (int i = 0, d = k; i < 3; i++, d /= 3) y[i] = d % 3 - 1, in |= int(d % 3 > 0) << i;
    if (in == 0 || in == 7) continue;
    const double c[3][2] = {{0, y[0]}, {1, y[1]}, {0.5, y[2]}}, line[3] = {0, 1, 0};
    SCOPED_TRACE("corners at " + std::to_string(k));
    decimation::Part got, want;
    std::feclearexcept(FE_ALL_EXCEPT);
    decimation::cutTriangle(c, y, in, got);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID), 0);
    ASSERT_TRUE(decimation::clipCorners(c, 3, line, false, want));
    ASSERT_EQ(got.n, want.n);
    for (int i = 0; i < got.n; i++)
      for (int a = 0; a < 2; a++)
        EXPECT_EQ(std::bit_cast<uint64_t>(got.p[i][a]), std::bit_cast<uint64_t>(want.p[i][a]));
    kinds.insert(in);
  }
  EXPECT_EQ(kinds.size(), 6u);
}

// A measured removal finds the near triangle holding a point through a grid
// of cells; it must be the one a scan of all finds (the first that holds
// it, else the one it lies least far beyond), with the same distance, to
// the bit. Near triangles as around a removal (a tilted, wavy patch, its
// triangles sharing sides and corners) with hostile ones among them:
// slivers whose sharp corners the rounding reaches past, ones seen edge on,
// a side of no length, one twice, a corner not a number; the points on
// corners, on sides, just past them, just past sharp corners, and anywhere.
TEST(DecimateBounds, TheCellsFindTheHolderAScanOfAllFinds) {
  std::mt19937 random(85);
  std::uniform_real_distribution<double> unit(0, 1);
  int held = 0, shared = 0, outside = 0;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const double tilt = 0.3 * (unit(random) - 0.5), normal[3] = {tilt, 0.2 * tilt, 1};
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + 1);
    const double unitNormal[3] = {normal[0] / length, normal[1] / length, 1 / length};
    const float shift = round % 5 == 0 ? 1000.0f : 0.0f;
    std::vector<std::array<float, 3>> points;
    // Up to 162 triangles of the grid and 5 more (slivers, one seen edge on
    // or with a side of no length, a repeat): masks of three words.
    const int side = 3 + round % 7;
    for (int j = 0; j <= side; j++)
      for (int i = 0; i <= side; i++) {
        const double x = i + 0.3 * (unit(random) - 0.5), y = j + 0.3 * (unit(random) - 0.5);
        points.push_back({float(x / side) + shift, float(y / side), float(wave(x, y))});
      }
    std::vector<std::array<std::array<float, 3>, 3>> triangles;
    for (int j = 0; j < side; j++)
      for (int i = 0; i < side; i++) {
        const auto &a = points[size_t(j * (side + 1) + i)],
                   &b = points[size_t(j * (side + 1) + i + 1)],
                   &c = points[size_t((j + 1) * (side + 1) + i)],
                   &d = points[size_t((j + 1) * (side + 1) + i + 1)];
        triangles.push_back({a, b, d});
        triangles.push_back({a, d, c});
      }
    std::shuffle(triangles.begin(), triangles.end(), random);
    // Slivers: a corner of 1e-3 to 1e-9 radians, across the patch.
    for (int k = 0; k < 3; k++) {
      const std::array<float, 3> a = points[random() % points.size()],
                                 b = points[random() % points.size()];
      const float off = float(std::pow(10.0, -3 - 6 * unit(random)));
      triangles.push_back({a, b, {b[0] + off * (b[1] - a[1]), b[1] - off * (b[0] - a[0]), b[2]}});
    }
    const std::array<float, 3> p = points[random() % points.size()],
                               q = points[random() % points.size()];
    // Seen edge on (a corner straight above another), or with a side of no
    // length: either holds every point.
    if (round % 3 == 0)
      triangles.push_back(
          {p,
           {p[0] + float(unitNormal[0]), p[1] + float(unitNormal[1]), p[2] + float(unitNormal[2])},
           q});
    if (round % 3 == 1) triangles.push_back({p, q, q});
    triangles.push_back(triangles[random() % triangles.size()]);
    if (round % 7 == 0) triangles.push_back({p, points[0], {NAN, 0, 0}});
    std::shuffle(triangles.begin() + long(triangles.size()) / 2, triangles.end(), random);
    const decimation::Frame frame(unitNormal, points[0].data());
    decimation::Seen near;
    std::vector<std::array<std::array<double, 2>, 3>> seen;
    for (const auto &t : triangles) {
      const float *corners[3] = {t[0].data(), t[1].data(), t[2].data()};
      near.add(frame, corners);
      auto &x = seen.emplace_back();
      for (int c = 0; c < 3; c++) {
        double h;
        frame.project(corners[c], x[c].data(), h);
      }
    }
    decimation::Cells cells, none;
    decimation::fileNear(near, frame, cells);
    ASSERT_TRUE(cells.any);
    for (int q = 0; q < 3000; q++) {
      const auto &x = seen[random() % seen.size()];
      const int c = int(random() % 3);
      const double *a = x[size_t(c)].data(), *b = x[size_t((c + 1) % 3)].data();
      std::array<double, 2> xy;
      switch (q % 5) {
        case 0:
          xy = {a[0], a[1]};
          break;
        case 1:
          xy = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
          break;
        case 2: // just past a corner, away from the far corner
        {
          const double *o = x[size_t((c + 2) % 3)].data(),
                       f = std::pow(10.0, -6 - 10 * unit(random));
          xy = {a[0] + f * (a[0] - o[0]), a[1] + f * (a[1] - o[1])};
          break;
        }
        case 3:
          xy = {std::nextafter(a[0], unit(random) < 0.5 ? -1e9 : 1e9),
                std::nextafter(a[1], unit(random) < 0.5 ? -1e9 : 1e9)};
          break;
        default:
          xy = {cells.lo[0] + (1.4 * unit(random) - 0.2) * (cells.hi[0] - cells.lo[0]),
                cells.lo[1] + (1.4 * unit(random) - 0.2) * (cells.hi[1] - cells.lo[1])};
      }
      double got, want;
      const size_t k = decimation::shadowHolding(near, cells, xy.data(), got);
      ASSERT_EQ(k, decimation::shadowHolding(near, none, xy.data(), want));
      ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want));
      if (!(want <= 0)) {
        outside++;
        continue;
      }
      held++;
      for (size_t other = k + 1; other < triangles.size(); other++)
        if (near.beyond(other, xy.data()) <= 0) {
          shared++;
          break;
        }
    }
  }
  EXPECT_GT(held, 500000);   // most points are held
  EXPECT_GT(shared, 300000); // many by more than one, the first found
  EXPECT_GT(outside, 20000);
}

// A fan around a centre and the fill of its ring as the hand-over meets
// them, without a group: the corners, the loop's lists and the fill the
// hole triangulation makes.
struct HandCase {
  decimation::Mesh mesh;
  std::vector<decimation::Fan> loops{1};
  std::vector<decimation::Made> made;
  std::vector<size_t> starts;
  std::vector<double> carried; // each old triangle's own bound
};

// False when the ring cannot be filled.
bool handCase(const std::vector<P3> &ring, const P3 &centre, bool closed, bool reversed,
              const double normal[3], std::mt19937 &random, HandCase &c) {
  const int m = int(ring.size()), n = closed ? m : m - 1;
  c.mesh.positions.push_back({float(centre[0]), float(centre[1]), float(centre[2])});
  for (const P3 &p : ring) c.mesh.positions.push_back({float(p[0]), float(p[1]), float(p[2])});
  decimation::Fan &loop = c.loops[0];
  loop.at = c.mesh.positions[0].data();
  for (int i = 0; i < m; i++) {
    loop.points.push_back(c.mesh.positions[size_t(i + 1)].data());
    loop.ring.push_back(i + 1);
  }
  std::copy_n(normal, 3, loop.normal);
  loop.closed = closed;
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < n; i++) {
    decimation::Tri t{};
    const int a = 1 + i, b = 1 + (i + 1) % m;
    t.coords[0] = 0, t.coords[1] = reversed ? b : a, t.coords[2] = reversed ? a : b;
    c.carried.push_back(i % 3 == 0 ? 0 : 1e-3 * unit(random));
    t.work = decimation::boundBits(c.carried.back());
    c.mesh.tris.push_back(t);
    loop.triangles.push_back(i);
  }
  std::vector<std::array<int, 3>> fill;
  if (decimation::splitHole(m, loop.ring.data(), loop.points.data(), normal, fill) != m - 2)
    return false;
  for (const std::array<int, 3> &f : fill) {
    decimation::Made t{};
    for (int k = 0; k < 3; k++)
      t.slots[k] = f[k], t.coords[k] = f[k] + 1, t.points[k] = loop.points[size_t(f[k])];
    c.made.push_back(t);
  }
  c.starts = {0, c.made.size()};
  return true;
}

// The promise the bounds make: every point of an old triangle lies within
// some fill triangle's bound, less its own, of that triangle. Fans as a
// removal meets them (rings around a centre, wavy, tilted, the mesh's
// corners either way round, open ones with the centre inside or beyond
// their closing side) and ones that must take the summed cover: the centre
// outside the ring (old triangles turning the other way, partly outside
// the fill), on a side seen edge on (a flat old triangle), on a diagonal of
// the fill (spokes crossing it at a corner), or on a corner; slivers where
// the centre lies near a side. Points on corners, sides and inside.
// A wavy sheet, its points jittered on a grid, as the near triangles of a
// measure: (triangle << 2 | side) across each side, -1 on the border.
struct Sheet {
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<int, 3>> corners, across;
};

double sheetHeight(double x, double y) { return 0.08 * std::sin(3 * x) * std::cos(2 * y); }

Sheet wavySheet(int side, double lean, std::mt19937 &random) {
  std::uniform_real_distribution<double> unit(0, 1);
  Sheet sheet;
  for (int j = 0; j <= side; j++)
    for (int i = 0; i <= side; i++) {
      const double x = (i + 0.4 * (unit(random) - 0.5) * (i % side != 0)) / side,
                   y = (j + 0.4 * (unit(random) - 0.5) * (j % side != 0)) / side;
      sheet.points.push_back({float(x), float(y), float(sheetHeight(x, y) + lean * x)});
    }
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      const int a = j * (side + 1) + i, b = a + 1, c = a + side + 1, d = c + 1;
      sheet.corners.push_back({a, b, d});
      sheet.corners.push_back({a, d, c});
    }
  std::map<std::pair<int, int>, int> sides;
  for (size_t k = 0; k < sheet.corners.size(); k++)
    for (int e = 0; e < 3; e++)
      sides[{sheet.corners[k][size_t(e)], sheet.corners[k][size_t((e + 1) % 3)]}] = int(k) << 2 | e;
  for (size_t k = 0; k < sheet.corners.size(); k++) {
    std::array<int, 3> &to = sheet.across.emplace_back();
    for (int e = 0; e < 3; e++) {
      auto it = sides.find({sheet.corners[k][size_t((e + 1) % 3)], sheet.corners[k][size_t(e)]});
      to[size_t(e)] = it == sides.end() ? -1 : it->second;
    }
  }
  return sheet;
}

TEST(DecimateBounds, AWalkAcrossSidesShowsNearOnlyInputThatLiesNear) {
  // Input triangles of up to a few cells over a wavy sheet, their corners
  // off it by up to 1.3 times the limit, seen along a tilted normal: when
  // the walk from the triangle over an input triangle's middle shows it
  // near, every point spread over it lies within the limit of a triangle of
  // the sheet. A walk that took a piece beyond a side without the triangle
  // across (or passed a piece on untested past that triangle's own sides)
  // would show input near a sheet that bends away from it.
  std::mt19937 random(91);
  std::uniform_real_distribution<double> unit(0, 1);
  const double limit = 0.01;
  int shown = 0, across = 0, refused = 0;
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const double lean = 0.5 * (unit(random) - 0.5);
    const Sheet sheet = wavySheet(4 + round % 4, lean, random);
    const double tilt = 0.4 * (unit(random) - 0.5), length = std::sqrt(1 + 1.04 * tilt * tilt);
    const double normal[3] = {tilt / length, 0.2 * tilt / length, 1 / length};
    const decimation::Frame frame(normal, sheet.points[0].data());
    decimation::Seen near;
    std::vector<Tri> tris;
    for (const std::array<int, 3> &t : sheet.corners) {
      const float *p[3] = {sheet.points[size_t(t[0])].data(), sheet.points[size_t(t[1])].data(),
                           sheet.points[size_t(t[2])].data()};
      near.add(frame, p);
      tris.push_back({at(p[0]), at(p[1]), at(p[2])});
    }
    decimation::Cells all; // none filed: every search scans all
    for (int q = 0; q < 200; q++) {
      const double cx = 0.25 + 0.5 * unit(random), cy = 0.25 + 0.5 * unit(random),
                   r = 0.03 + 0.12 * unit(random), turn = 6.28 * unit(random);
      std::array<std::array<float, 3>, 3> t;
      for (int c = 0; c < 3; c++) {
        const double a = turn + 2.1 * c + 0.6 * unit(random), x = cx + r * std::cos(a),
                     y = cy + r * std::sin(a);
        t[size_t(c)] = {float(x), float(y),
                        float(sheetHeight(x, y) + lean * x + 1.3 * limit * (2 * unit(random) - 1))};
      }
      double seen[3][2], h[3], middle[2] = {0, 0};
      for (int c = 0; c < 3; c++) {
        frame.project(t[size_t(c)].data(), seen[c], h[c]);
        middle[0] += seen[c][0] / 3, middle[1] += seen[c][1] / 3;
      }
      double beyond;
      const size_t k = decimation::shadowHolding(near, all, middle, beyond);
      if (beyond > 0) continue;
      const decimation::Walked w{near, sheet.across.data(), seen, h, limit};
      const bool crosses =
          std::any_of(seen, seen + 3, [&](const double *xy) { return near.beyond(k, xy) > 0; });
      if (!decimation::walkedNear(w, k)) {
        refused++;
        continue;
      }
      shown++, across += crosses;
      std::vector<P3> points;
      samples({at(t[0].data()), at(t[1].data()), at(t[2].data())}, 12, points);
      for (const P3 &p : points) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Tri &x : tris) nearest = std::min(nearest, pointTriangle(p, x));
        ASSERT_LE(nearest, limit * (1 + 1e-9)) << "input triangle " << q;
      }
    }
  }
  // Both answers come up, and most shown cross a side of the one over
  // their middle.
  EXPECT_GT(shown, 1000);
  EXPECT_GT(across, shown / 2);
  EXPECT_GT(refused, 1000);
}

TEST(DecimateBounds, EveryPointOfTheOldTrianglesLiesWithinTheBoundOfAFillTriangle) {
  std::mt19937 random(86);
  std::uniform_real_distribution<double> unit(0, 1);
  int filled[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int round = 0; round < 3000; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int m = 4 + round % 6, kind = (round / 6) % 7;
    const bool closed = kind != 5 && kind != 6;
    std::vector<P3> ring(static_cast<size_t>(m));
    const double reach = closed ? 2 * M_PI : M_PI;
    for (int k = 0; k < m; k++) {
      const double angle = reach * (k + 0.4 * (unit(random) - 0.5)) / (closed ? m : m - 1),
                   r = 0.4 + unit(random);
      ring[size_t(k)] = {r * std::cos(angle), r * std::sin(angle), 0.2 * (unit(random) - 0.5)};
    }
    P3 centre = {0.1 * (unit(random) - 0.5), 0.1 * (unit(random) - 0.5),
                 0.3 * (unit(random) - 0.5)};
    auto between = [&](size_t a, size_t b, double f) {
      for (int i = 0; i < 2; i++)
        centre[size_t(i)] = ring[a][size_t(i)] + f * (ring[b][size_t(i)] - ring[a][size_t(i)]);
    };
    switch (kind) {
      case 1:
        between(0, 1, 1.5 + unit(random));
        break; // outside, past a corner
      case 2:
        between(0, 1, 0.5);
        break; // on a side
      case 3:
        between(0, size_t(m / 2), 0.5);
        break; // on a diagonal, or near one
      case 4:
        between(0, 1, round % 2 ? 0 : 1e-7);
        break; // on a corner, or a sliver
      case 6:
        centre[1] = -0.3 * unit(random);
        break; // beyond the closing side
    }
    const double tilt = 0.4 * (unit(random) - 0.5),
                 length = std::sqrt(1 + tilt * tilt + 0.04 * tilt * tilt),
                 normal[3] = {tilt / length, 0.2 * tilt / length, 1 / length};
    HandCase c;
    if (!handCase(ring, centre, closed, round % 2 == 1, normal, random, c)) continue;
    filled[kind]++;
    decimation::Held held;
    ASSERT_TRUE(
        decimation::handOver(c.mesh, c.loops, 0, c.made, c.starts, decimation::ACCEPT_ANY, held));
    std::vector<Tri> fill;
    for (const decimation::Made &t : c.made)
      fill.push_back({at(t.points[0]), at(t.points[1]), at(t.points[2])});
    for (size_t i = 0; i < c.mesh.tris.size(); i++) {
      const float *corners[3];
      c.mesh.corners(int(i), corners);
      std::vector<P3> points;
      samples({at(corners[0]), at(corners[1]), at(corners[2])}, 8, points);
      for (const P3 &p : points) {
        double least = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < fill.size(); k++)
          least = std::min(least, pointTriangle(p, fill[k]) - (held.bounds[k] - c.carried[i]));
        ASSERT_LE(least, 1e-12) << "old triangle " << i;
      }
    }
  }
  for (int kind = 0; kind < 7; kind++) EXPECT_GT(filled[kind], 200) << "kind " << kind;
}

// A fan's case under a normal tilted about the y axis, handed over: false
// when its ring cannot be filled.
bool handTilted(const std::vector<P3> &ring, const P3 &centre, bool closed, bool reversed,
                std::mt19937 &random, HandCase &c, decimation::Held &held) {
  std::uniform_real_distribution<double> unit(0, 1);
  const double tilt = 0.4 * (unit(random) - 0.5), length = std::sqrt(1 + tilt * tilt),
               normal[3] = {tilt / length, 0, 1 / length};
  if (!handCase(ring, centre, closed, reversed, normal, random, c)) return false;
  const bool handed =
      decimation::handOver(c.mesh, c.loops, 0, c.made, c.starts, decimation::ACCEPT_ANY, held);
  EXPECT_TRUE(handed);
  return handed;
}

// Holds the bounds handed on to those of clipping every pair (want): none
// lower and, where the fan is seen whole, none higher but by the allowance.
// Whether all are higher: the pads of a walk.
bool boundsMatch(const std::vector<double> &bounds, const std::vector<double> &want, bool whole,
                 double allowance) {
  bool padded = true;
  for (size_t k = 0; k < want.size(); k++) {
    EXPECT_GE(bounds[k], want[k]) << "fill triangle " << k;
    if (whole) {
      EXPECT_LE(bounds[k], want[k] + allowance)
          << "fill triangle " << k << " over by " << bounds[k] - want[k];
    }
    padded = padded && bounds[k] > want[k];
  }
  return padded;
}

// Where a closed fan's fill is handed on at the corners of the pieces,
// worked out once each, the bounds must be those of clipping every pair of
// an old and a fill triangle: none lower (a pair or a corner missed), none
// higher but by the pad for rounding, which shows the walk was taken; where
// the centre does not see the ring whole, none lower. Rings of 4-12 corners,
// wavy (some steeply, where a gap read along a spoke and a side instead of
// on the triangles' planes would be off most) and tilted, both ways round,
// the centre anywhere near the middle or on the line from corner 0 across
// (on a diagonal of the fill, or near one).
TEST(DecimateBounds, TheBoundsOfAClosedFanAreThoseOfClippingEveryPair) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int compared = 0, walked = 0;
  for (int round = 0; round < 2000; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int m = 4 + round % 9;
    const double wave = round % 5 == 2 ? 4 : 0.2;
    std::vector<P3> ring(static_cast<size_t>(m));
    for (int k = 0; k < m; k++) {
      const double angle = 2 * M_PI * (k + 0.45 * (unit(random) - 0.5)) / m, r = 0.3 + unit(random);
      ring[size_t(k)] = {r * std::cos(angle), r * std::sin(angle), wave * (unit(random) - 0.5)};
    }
    const double f = round % 4 == 3 ? 0.5 + 1e-9 * (unit(random) - 0.5) : unit(random);
    P3 centre = {0.2 * (unit(random) - 0.5), 0.2 * (unit(random) - 0.5),
                 0.3 * (unit(random) - 0.5)};
    if (round % 4 == 3) // near the middle of the diagonal from corner 0 across
      for (int i = 0; i < 2; i++)
        centre[size_t(i)] =
            ring[0][size_t(i)] + f * (ring[size_t(m / 2)][size_t(i)] - ring[0][size_t(i)]);
    HandCase c;
    decimation::Held held;
    if (!handTilted(ring, centre, true, round % 2 == 1, random, c, held)) continue;
    const decimation::Frame &frame = held.frames[0];
    std::vector<double> want(c.made.size(), 0);
    for (size_t i = 0; i < c.mesh.tris.size(); i++) {
      const float *corners[3];
      c.mesh.corners(int(i), corners);
      const decimation::Flat old = frame.flat(corners);
      for (size_t k = 0; k < c.made.size(); k++) {
        const decimation::Flat fill = frame.flat(c.made[k].points);
        decimation::Piece room[2];
        const decimation::Piece &piece = decimation::overlap(old, decimation::shadowOf(fill), room);
        if (piece.n < 3) continue;
        double gap = 0;
        for (int q = 0; q < piece.n; q++)
          gap = std::max(gap, std::fabs(old.height(piece.p[q]) - fill.height(piece.p[q])));
        want[k] = std::max(want[k],
                           double(std::bit_cast<float>(decimation::boundBits(c.carried[i]))) + gap);
      }
    }
    // Where the ring is not seen whole from the centre, the pieces may
    // leave part of an old triangle bare, bounded whole: only higher.
    double v[2], h;
    frame.project(c.loops[0].at, v, h);
    bool whole = true;
    for (int i = 0; i < m; i++) {
      double p[2], q[2];
      frame.project(c.loops[0].points[size_t(i)], p, h);
      frame.project(c.loops[0].points[size_t((i + 1) % m)], q, h);
      whole = whole && (p[0] - v[0]) * (q[1] - v[1]) - (p[1] - v[1]) * (q[0] - v[0]) > 1e-9;
    }
    const bool padded = boundsMatch(held.bounds, want, whole, 1e-9);
    compared += whole;
    walked += whole && padded;
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(walked, 800); // handed on at the corners, not clipped
}

// Turn of c from the line a-b, in the plane of a frame.
double turnIn(const double a[2], const double b[2], const double c[2]) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

double segmentGap(const double p[3], const float *s, const float *e) {
  double se[3], sp[3], l = 0, f = 0;
  for (int i = 0; i < 3; i++) se[i] = double(e[i]) - s[i], sp[i] = p[i] - s[i];
  for (int i = 0; i < 3; i++) l += se[i] * se[i], f += sp[i] * se[i];
  f = l > 0 ? std::clamp(f / l, 0.0, 1.0) : 0;
  double d = 0;
  for (int i = 0; i < 3; i++) d += (sp[i] - f * se[i]) * (sp[i] - f * se[i]);
  return std::sqrt(d);
}

// Where an open fan's fill is handed on at the corners of the pieces, its
// bounds must be those of clipping every pair of an old and a fill
// triangle and, with the centre beyond the closing side S-E, of measuring
// each old triangle's part beyond it against that side in space: none
// lower, none higher but by the pads (which grow with the slopes of the
// slivers a centre near a side makes) where the centre sees the ring whole
// (and, on the fill's side of S-E, lies well inside one fill triangle).
// Rings over a third to most of a turn, so the centre lies on either side
// of S-E, wavy and tilted, both ways round; some centres within rounding
// of S-E, where the spokes' crossings of it are in doubt.
TEST(DecimateBounds, TheBoundsOfAnOpenFanAreThoseOfClippingEveryPair) {
  std::mt19937 random(23);
  std::uniform_real_distribution<double> unit(0, 1);
  int compared[2] = {0, 0}, walked[2] = {0, 0};
  for (int round = 0; round < 3000; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int m = 3 + round % 10;
    const double reach = M_PI * (0.3 + 1.4 * unit(random)), wave = round % 5 == 3 ? 4 : 0.2;
    std::vector<P3> ring(static_cast<size_t>(m));
    for (int k = 0; k < m; k++) {
      const double angle = reach * (k + 0.4 * (unit(random) - 0.5)) / (m - 1),
                   r = 0.4 + unit(random);
      ring[size_t(k)] = {r * std::cos(angle), r * std::sin(angle), wave * (unit(random) - 0.5)};
    }
    P3 centre = {0.3 * (unit(random) - 0.5), 0.3 * (unit(random) - 0.5),
                 0.3 * (unit(random) - 0.5)};
    if (round % 5 == 3) // steep spokes, the centre as high as S-E
      centre[2] = (ring[0][2] + ring.back()[2]) / 2;
    if (round % 5 == 4) { // within rounding of S-E
      const double f = unit(random), off = 1e-13 * (unit(random) - 0.5);
      for (int i = 0; i < 2; i++)
        centre[size_t(i)] = ring[0][size_t(i)] + f * (ring.back()[size_t(i)] - ring[0][size_t(i)]);
      centre[0] += off, centre[1] += off;
    }
    HandCase c;
    decimation::Held held;
    if (!handTilted(ring, centre, false, round % 2 == 1, random, c, held)) continue;
    const decimation::Frame &frame = held.frames[0];
    const decimation::Fan &loop = c.loops[0];
    const float *s = loop.points.front(), *e = loop.points.back();
    const decimation::Flat beyond = frame.flat(s, loop.at, e);
    const bool outside = !beyond.flat && beyond.area < 0;
    std::vector<double> want(c.made.size(), 0);
    for (size_t i = 0; i < c.mesh.tris.size(); i++) {
      const float *corners[3];
      c.mesh.corners(int(i), corners);
      const decimation::Flat old = frame.flat(corners);
      const double carried = std::bit_cast<float>(decimation::boundBits(c.carried[i]));
      decimation::Piece room[2];
      for (size_t k = 0; k < c.made.size(); k++) {
        const decimation::Flat fill = frame.flat(c.made[k].points);
        const decimation::Piece &piece = decimation::overlap(old, decimation::shadowOf(fill), room);
        double gap = 0;
        for (int q = 0; q < piece.n; q++)
          gap = std::max(gap, std::fabs(old.height(piece.p[q]) - fill.height(piece.p[q])));
        if (piece.n >= 3) want[k] = std::max(want[k], carried + gap);
      }
      if (!outside) continue;
      const decimation::Piece &piece = decimation::overlap(old, decimation::shadowOf(beyond), room);
      for (size_t k = 0; k < c.made.size() && piece.n >= 3; k++) {
        if (decimation::cornerOn(c.made[k].coords, loop.ring.front()) < 0 ||
            decimation::cornerOn(c.made[k].coords, loop.ring.back()) < 0)
          continue;
        for (int q = 0; q < piece.n; q++) {
          double p[3];
          frame.point(piece.p[q], old.height(piece.p[q]), p);
          want[k] = std::max(want[k], carried + segmentGap(p, s, e));
        }
      }
    }
    // Seen whole: every old triangle turns one way, and with the centre
    // beyond S-E each inner spoke crosses it; else the old triangles and
    // S-V-E wind once around the centre, which lies well inside one fill
    // triangle.
    double v[2], h, x[16][2];
    frame.project(loop.at, v, h);
    for (int k = 0; k < m; k++) frame.project(loop.points[size_t(k)], x[k], h);
    bool whole = std::fabs(beyond.area) > 1e-9;
    double angles = 0;
    for (int k = 0; k + 1 < m; k++) {
      whole = whole && turnIn(v, x[k], x[k + 1]) > 1e-9;
      angles += std::atan2(turnIn(v, x[k], x[k + 1]), (x[k][0] - v[0]) * (x[k + 1][0] - v[0]) +
                                                          (x[k][1] - v[1]) * (x[k + 1][1] - v[1]));
    }
    if (outside) {
      for (int k = 1; k + 1 < m; k++)
        whole = whole && turnIn(v, x[k], x[0]) * turnIn(v, x[k], x[m - 1]) < -1e-9 &&
                turnIn(x[0], x[m - 1], x[k]) * turnIn(x[0], x[m - 1], v) < -1e-9;
    } else {
      angles += std::atan2(turnIn(v, x[m - 1], x[0]), (x[m - 1][0] - v[0]) * (x[0][0] - v[0]) +
                                                          (x[m - 1][1] - v[1]) * (x[0][1] - v[1]));
      int holding = 0;
      for (const decimation::Made &t : c.made) {
        const double *a = x[t.slots[0]], *b = x[t.slots[1]], *d = x[t.slots[2]];
        holding += turnIn(a, b, v) > 1e-9 && turnIn(b, d, v) > 1e-9 && turnIn(d, a, v) > 1e-9;
      }
      whole = whole && std::fabs(angles - 2 * M_PI) < 1e-6 && holding == 1;
    }
    const bool padded = boundsMatch(held.bounds, want, whole, 1e-8);
    compared[outside] += whole;
    walked[outside] += whole && padded;
  }
  for (int outside = 0; outside < 2; outside++) {
    EXPECT_GT(compared[outside], 300) << "centre beyond S-E: " << outside;
    EXPECT_GT(walked[outside], 250) << "centre beyond S-E: " << outside;
  }
}

// A measured removal keeps, for each input coordinate, its corner's last two
// answers against near triangles; the near triangles are the removal's own,
// numbered afresh each time, so an answer must never be served to another
// measure, to another near triangle, or once two later ones have replaced it,
// nor after the stamps have run through every value.
TEST(DecimateBounds, AKeptAnswerIsServedOnlyInItsOwnMeasure) {
  decimation::Held held;
  held.startMeasure(3);
  ASSERT_EQ(held.memo.size(), 3u);
  for (const decimation::Held::Memo &m : held.memo) EXPECT_EQ(m.answer(held.stamp, 0), -1);
  held.memo[1].keep(held.stamp, 0, false);
  held.memo[1].keep(held.stamp, 7, true);
  EXPECT_EQ(held.memo[1].answer(held.stamp, 0), 0);
  EXPECT_EQ(held.memo[1].answer(held.stamp, 7), 1);
  EXPECT_EQ(held.memo[1].answer(held.stamp, 1), -1);
  EXPECT_EQ(held.memo[0].answer(held.stamp, 7), -1);
  held.memo[1].keep(held.stamp, 9, false); // the oldest, 0, goes
  EXPECT_EQ(held.memo[1].answer(held.stamp, 0), -1);
  EXPECT_EQ(held.memo[1].answer(held.stamp, 7), 1);
  EXPECT_EQ(held.memo[1].answer(held.stamp, 9), 0);

  held.startMeasure(5); // the next measure, over more coordinates
  ASSERT_EQ(held.memo.size(), 5u);
  for (uint32_t k : {0u, 7u, 9u}) EXPECT_EQ(held.memo[1].answer(held.stamp, k), -1);
  held.memo[1].keep(held.stamp, 9, true); // nothing of the measure before is kept beside it
  EXPECT_EQ(held.memo[1].answer(held.stamp, 9), 1);
  EXPECT_EQ(held.memo[1].answer(held.stamp, 7), -1);

  // An answer of stamp 1, long ago, and the stamps running out: the next
  // measure starts over at 1 and must not serve it.
  decimation::Held old;
  old.startMeasure(2);
  ASSERT_EQ(old.stamp, 1u);
  old.memo[0].keep(old.stamp, 4, true);
  old.stamp = std::numeric_limits<uint32_t>::max();
  old.memo[1].keep(old.stamp, 4, true);
  old.startMeasure(2);
  EXPECT_EQ(old.stamp, 1u);
  EXPECT_EQ(old.memo[0].answer(old.stamp, 4), -1);
  EXPECT_EQ(old.memo[1].answer(old.stamp, 4), -1);
}

// A measure sees each input coordinate along its first loop's normal once,
// in a small table by coordinate: a second look in the same measure reads
// what the first saw (a measure has one such frame), another coordinate
// taking its place in the table is seen as itself, the next measure sees it
// afresh in its own frame, also after the stamps have run through every
// value.
TEST(DecimateBounds, ACoordinateIsSeenOnceAMeasureInThatMeasuresFrame) {
  const float p[3] = {1.5f, -2.0f, 0.25f}, q[3] = {-0.75f, 3.0f, 2.0f},
              origin[3] = {0.5f, 0.5f, 0.5f};
  const double up[3] = {0, 0, 1}, tilted[3] = {0.6, 0, 0.8};
  const decimation::Frame first(up, origin), second(tilted, origin);
  auto seenIn = [](const decimation::Held::Sight &s, const decimation::Frame &frame,
                   const float *at) {
    double xy[2], h;
    frame.project(at, xy, h);
    return s.xy[0] == xy[0] && s.xy[1] == xy[1] && s.h == h;
  };
  constexpr int id = 5, other = id + int(decimation::Held::SIGHTS); // the same place
  decimation::Held held;
  held.startMeasure(2);
  EXPECT_TRUE(seenIn(held.see(id, first, p), first, p));
  EXPECT_TRUE(seenIn(held.see(id, second, p), first, p));
  ASSERT_FALSE(seenIn(held.see(id, second, p), second, p)); // the frames see it apart
  EXPECT_TRUE(seenIn(held.see(other, first, q), first, q));
  EXPECT_TRUE(seenIn(held.see(id, first, p), first, p));

  held.startMeasure(2);
  EXPECT_TRUE(seenIn(held.see(id, second, p), second, p));
  EXPECT_TRUE(seenIn(held.see(id, first, p), second, p));

  // Seen in measure 1, long ago, and the stamps running out: the next
  // measure starts over at 1 and must see it afresh.
  decimation::Held old;
  old.startMeasure(2);
  ASSERT_EQ(old.stamp, 1u);
  old.see(id, first, p);
  old.stamp = std::numeric_limits<uint32_t>::max();
  old.startMeasure(2);
  ASSERT_EQ(old.stamp, 1u);
  EXPECT_TRUE(seenIn(old.see(id, second, p), second, p));
}

// The border test's stretch of a new side within the tolerance of the
// border it replaces: where the closed form vouches for part of it, the
// search's stretch holds that part, so a side the vouched parts cover is
// one the search finds covered. Sides far from the origin and nearly
// parallel to the segment, segments of no length, sides of no length, and
// limits a hair either side of the smallest distance (where the search's
// middle and ends are in doubt) are among the cases.
TEST(DecimateBorders, AVouchedStretchLiesWithinTheSearchedOne) {
  std::mt19937 random(95);
  std::uniform_real_distribution<double> unit(-1, 1);
  using Point = decimation::Point;
  auto distance = [](const Point &p, const Point &a, const Point &b) {
    double ab[3], ap[3], l = 0, f = 0;
    for (int i = 0; i < 3; i++) ab[i] = double(b[i]) - a[i], ap[i] = double(p[i]) - a[i];
    for (int i = 0; i < 3; i++) l += ab[i] * ab[i], f += ap[i] * ab[i];
    f = l > 0 ? std::clamp(f / l, 0.0, 1.0) : 0;
    double d = 0;
    for (int i = 0; i < 3; i++) d += (ap[i] - f * ab[i]) * (ap[i] - f * ab[i]);
    return std::sqrt(d);
  };
  const double offsets[] = {0, 1e3, -3e4};
  int vouched = 0, whole = 0;
  for (int round = 0; round < 4000; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const double o = offsets[round % 3];
    auto near = [&](double spread) {
      return Point{float(o + spread * unit(random)), float(o + spread * unit(random)),
                   float(o + spread * unit(random))};
    };
    const Point s = near(1), e = round % 50 == 0 ? s : near(1);
    Point a = near(1), b = round % 11 == 0 ? a : near(1);
    if (round % 4 == 1) { // along the side, a little off it
      const float lift = float(std::pow(10.0, -1 - 4 * std::fabs(unit(random))));
      for (int i = 0; i < 3; i++) {
        a[i] = s[i] + float(0.3 * unit(random)) * (e[i] - s[i]) + (i == 2 ? lift : 0);
        b[i] = e[i] + float(0.3 * unit(random)) * (e[i] - s[i]) + (i == 2 ? lift : 0);
      }
    }
    double least = INFINITY;
    for (int k = 0; k <= 4000; k++) {
      const double t = k / 4000.0;
      const Point p{float(s[0] + t * (e[0] - s[0])), float(s[1] + t * (e[1] - s[1])),
                    float(s[2] + t * (e[2] - s[2]))};
      least = std::min(least, distance(p, a, b));
    }
    const double hairs[] = {-1e-3, -1e-9, 0, 1e-12, 1e-9, 1e-6, 1e-3, 0.1, 1, 10};
    for (const double hair : hairs) {
      const double limit = least * (1 + hair) + (least == 0 ? 1e-7 * (1 + hair) : 0);
      const decimation::Stretch sure = decimation::sureStretch(s.data(), e.data(), a, b, limit);
      if (!(sure.first <= sure.second)) continue;
      vouched++;
      whole += sure.first == 0 && sure.second == 1;
      const decimation::Stretch found = decimation::stretchWithin(s.data(), e.data(), a, b, limit);
      ASSERT_LE(found.first, sure.first) << hair;
      ASSERT_GE(found.second, sure.second) << hair;
    }
  }
  EXPECT_GT(vouched, 15000); // the closed form answers most
  EXPECT_GT(whole, 3000);
}

// Where the stretch is plain to work out by hand, the vouched part is all
// of it but a hair at each end that lies inside the side.
TEST(DecimateBorders, AVouchedStretchIsTheWholeStretchButAHair) {
  struct Case {
    decimation::Point a, b;
    double limit, from, to;
  };
  const decimation::Point s{0, 0, 0}, e{1, 0, 0};
  const Case cases[] = {
      {{0, 0.1f, 0}, {1, 0.1f, 0}, 0.2, 0, 1}, // along it
      {{0.2f, 0.05f, 0},
       {0.6f, 0.05f, 0},
       0.1,
       0.2 - std::sqrt(0.0075),
       0.6 + std::sqrt(0.0075)},                          // a capsule
      {{0.5f, 0, 0.3f}, {0.5f, 0, 0.3f}, 0.5, 0.1, 0.9},  // a point
      {{0.5f, -1, 0.3f}, {0.5f, 1, 0.3f}, 0.5, 0.1, 0.9}, // across it
      {{2, 0, 0}, {3, 0, 0}, 0.5, 0, -1},                 // too far
  };
  for (const Case &c : cases) {
    const decimation::Stretch got = decimation::sureStretch(s.data(), e.data(), c.a, c.b, c.limit);
    if (c.to < c.from) {
      EXPECT_GT(got.first, got.second);
      continue;
    }
    EXPECT_NEAR(got.first, c.from, 1e-6);
    EXPECT_NEAR(got.second, c.to, 1e-6);
    EXPECT_GE(got.first, c.from - 1e-7);
    EXPECT_LE(got.second, c.to + 1e-7);
  }
}

// The candidates are served by a plain rule: the smallest cost first, among
// equal costs the one filed last. The heap (files, takes the top, files the
// top again in its place) must serve as a sorted list under that rule does,
// with costs drawn from a few values so that ties are many, zeros, huge
// costs and infinity among them, and the queue grown past what it reserved.
// The entry after the top is asked for before most pops and refiles, as the
// pass asks, but not all, and at times another is filed in between: a pop
// or refile that went down from where that entry lay would serve it out of
// order once the heap has changed under it.
TEST(DecimateQueue, ServesInTheOrderOfThePlainRule) {
  std::mt19937 random(82);
  const float costs[] = {0.0f, -0.0f, 1e-30f, 0.25f, 0.5f, 0.5f, 1.0f, 3e30f, INFINITY};
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    decimation::Queue queue;
    queue.reserve(size_t(round % 7));
    // The plain rule: by cost, then the later filed first.
    std::set<std::tuple<float, int64_t, int>> plain;
    int64_t filed = 0;
    auto cost = [&] {
      return round % 2 ? costs[random() % 9] : float(random() % 1000) / float(1 + random() % 9);
    };
    auto file = [&] {
      const int c = int(random() % 100000);
      const float key = cost();
      queue.file(c, key);
      plain.insert({key == 0 ? 0.0f : key, -filed++, c});
    };
    for (int step = 0; step < 400; step++) {
      const unsigned what = random() % 4;
      if (what < 2 || plain.empty()) {
        file();
        continue;
      }
      if (random() % 4 != 0) {
        const int after = plain.size() > 1 ? std::get<2>(*std::next(plain.begin())) : -1;
        float key = -1;
        ASSERT_EQ(queue.following(key), after);
        if (after >= 0) {
          ASSERT_EQ(key, std::get<0>(*std::next(plain.begin())));
        }
        if (random() % 6 == 0) file();
      }
      ASSERT_EQ(queue.top(), std::get<2>(*plain.begin()));
      float key = -1;
      ASSERT_TRUE(queue.firstKey(key));
      ASSERT_EQ(key, std::get<0>(*plain.begin()));
      const int top = std::get<2>(*plain.begin());
      plain.erase(plain.begin());
      if (what == 3) {
        const float again = cost();
        queue.refile(again);
        plain.insert({again == 0 ? 0.0f : again, -filed++, top});
      } else {
        queue.pop();
      }
    }
    while (!plain.empty()) {
      ASSERT_EQ(queue.top(), std::get<2>(*plain.begin()));
      plain.erase(plain.begin());
      queue.pop();
    }
    EXPECT_EQ(queue.top(), -1);
  }
}

// The pass's own pattern at a pass's depth: every candidate filed first,
// then each served after the one after it is asked for, and taken away or
// filed again at a cost above that one's (so the ranks served never
// decrease), until none is left. Thousands of entries put most of the
// steps below the top levels, where a refiled candidate lands; the costs
// are drawn from a few values or from a wide range, the filed again ones
// near the one after them or far above it.
TEST(DecimateQueue, ServesThePassesPatternInOrderAtDepth) {
  std::mt19937 random(74);
  const float costs[] = {0.0f, 0.125f, 0.25f, 0.5f, 1.0f};
  for (const int candidates : {2000, 30000}) {
    for (const bool few : {true, false}) {
      SCOPED_TRACE(std::to_string(candidates) + (few ? " few costs" : " many costs"));
      decimation::Queue queue;
      queue.reserve(size_t(candidates));
      std::set<std::tuple<float, int64_t, int>> plain;
      int64_t filed = 0;
      for (int c = 0; c < candidates; c++) {
        const float key = few ? costs[random() % 5] : float(random() % 100000) / 1e5f;
        queue.file(c, key);
        plain.insert({key, -filed++, c});
      }
      while (!plain.empty()) {
        const auto first = plain.begin();
        float after = -1;
        const int next = queue.following(after);
        ASSERT_EQ(next, plain.size() > 1 ? std::get<2>(*std::next(first)) : -1);
        ASSERT_EQ(queue.top(), std::get<2>(*first));
        const int top = std::get<2>(*first);
        plain.erase(first);
        if (next < 0 || random() % 3 == 0) {
          queue.pop();
          continue;
        }
        // Above the one after it: a step of the float, or anywhere above.
        const float again = random() % 2 ? std::nextafter(after, INFINITY)
                                         : after + float(random() % 1000) / 1e3f + 1e-3f;
        queue.refile(again);
        plain.insert({again, -filed++, top});
      }
      EXPECT_EQ(queue.top(), -1);
    }
  }
}

} // namespace

namespace {

// Moves a point of the mesh a hair, the next float up in x (far under any
// tolerance, as two faces' evaluations of one curve differ), so that it is
// a coordinate of its own.
P3 hair(const P3 &p) { return {std::nextafter(float(p[0]), 2.0f), p[1], p[2]}; }

// Decimates the closed group and expects it closed still, within the
// tolerance of the input, and thinned.
void expectClosedAfterDecimating(kotGroup *group, float tolerance) {
  const EdgeCounts edges = edgeCounts(group);
  ASSERT_GT(edges.open, 0); // the hair apart points are open borders to the pass
  const std::vector<Tri> before = triangles(group);
  kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
  kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
  const std::vector<Tri> after = triangles(group);
  EXPECT_LT(after.size(), before.size() * 3 / 4);
  EXPECT_LE(hausdorff(before, after, 4), tolerance);
  const EdgeCounts now = edgeCounts(group);
  EXPECT_EQ(now.open, edges.open); // no border point went on one side only
  EXPECT_EQ(now.nonManifold + now.unpaired, 0);
}

TEST_F(DecimateModels, FacesMeetingAHairApartStayClosed) {
  // A cylinder of a wall and two caps, each its own object with normals of
  // its own, the caps' rim points a hair off the wall's: every rim point is
  // a border point of the wall and of a cap, at two coordinates.
  const int segments = 64, rows = 8;
  auto wall = [&](int j, int i) {
    const double a = 2 * M_PI * (j % segments) / segments;
    return P3{std::cos(a), std::sin(a), double(i) / rows};
  };
  vertexNormal() = [](const P3 &p) { return P3{p[0], p[1], 0}; };
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < segments; j++) {
      triangle(group, object, wall(j, i), wall(j + 1, i), wall(j + 1, i + 1));
      triangle(group, object, wall(j, i), wall(j + 1, i + 1), wall(j, i + 1));
    }
  kotObject *caps = kotLodGetObject(lod, nullptr, 1);
  vertexNormal() = [](const P3 &p) { return P3{0, 0, p[2] > 0.5 ? 1.0 : -1.0}; };
  for (int j = 0; j < segments; j++) {
    triangle(group, caps, P3{0, 0, 0}, hair(wall(j + 1, 0)), hair(wall(j, 0)));
    triangle(group, caps, P3{0, 0, 1}, hair(wall(j, rows)), hair(wall(j + 1, rows)));
  }
  expectClosedAfterDecimating(group, 0.01f); // a rim point alone costs 0.4 of it
}

TEST_F(DecimateModels, ASphereWhoseSeamSidesAreAHairApartStaysClosed) {
  // One face: the seam's second side (and the poles' points on it) a hair
  // off the first, as a periodic surface's two ends evaluate.
  const int rings = 24, segments = 48;
  vertexNormal() = [](const P3 &p) { return p; };
  uvSphere(group, object, rings, segments, [&](int i, int j) {
    const P3 p = spherePoint(rings, segments, i, j);
    return j == segments ? hair(p) : p;
  });
  expectClosedAfterDecimating(group, 0.02f);
}

TEST_F(DecimateModels, SheetsApartAreThinnedAsEachAloneUnderAnyTolerance) {
  // Two flat sheets a hundredth apart (their borders in line, over each
  // other) are not points of one border, however large the tolerance:
  // each thins as it does alone.
  auto sheets = [&](int count, float tolerance) {
    fresh();
    for (int k = 0; k < count; k++)
      grid(group, object, 8, 8, [&](double u, double v) { return P3{u, v, 0.01 * k}; });
    kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
    kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    return triangles(group).size();
  };
  for (float tolerance : {1e-3f, 0.1f, 1e3f}) {
    const size_t alone = sheets(1, tolerance);
    EXPECT_EQ(sheets(2, tolerance), 2 * alone) << tolerance;
  }
}

} // namespace
