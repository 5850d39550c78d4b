// Decimation on meshes like the tessellation makes them: a closed sphere and
// an open, wavy sheet, with and without vertex normals. The result must lie
// within the tolerance of the input both ways (the two-sided distance,
// measured exactly from points spread over every triangle of one to the
// nearest triangle of the other), stay closed and manifold where the input
// was, and keep its volume within what that distance allows.
#include <string>

#include "kot_fixture.h"
#include "mesh_models.h"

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
  struct Case {
    bool sphere, normals;
    float tolerance;
  } cases[] = {{true, false, 1e-2f},  {true, false, 4e-2f}, {true, true, 1e-2f},
               {false, false, 4e-3f}, {false, true, 4e-3f}, {false, true, 1e-2f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sphere ? "sphere" : "sheet") + (c.normals ? " with normals" : "") +
                 " at " + std::to_string(c.tolerance));
    fresh();
    vertexNormal() = nullptr;
    if (c.normals) vertexNormal() = c.sphere ? [](const P3 &p) { return p; } : waveNormal;
    if (c.sphere)
      uvSphere(group, object, 24, 48, [](int i, int j) { return spherePoint(24, 48, i, j % 48); });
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

} // namespace
