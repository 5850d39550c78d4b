// Face tessellation helpers: the segment intersection of the trimming code
// and the removal of the vertices that crossings leave on a face's border.
#include <cmath>
#include <set>

#include "ikglgrid.h"
#include "kapi/geometry/kgl_test_util.h"
#include "kgl_fixtures.h"
#include "kot.h"

using namespace kgltest;
using namespace kglfix;

namespace {

// Checks the 2-D segment intersection against a table of expected codes and points, then meshes a
// holed flat plate with border vertex removal off and on. Both plate tests take their settings
// from holeSettings, build the face through the fixture's plate(), and reduce the mesh to a few
// totals with measure(). The unremoved mesh is the baseline the cleaned one is compared with. The
// decimation settings are process-wide, so the last test saves them and puts them back itself.
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

TEST(SegIntersect2D, CodesAndPoints) {
  // Code 0 means no crossing, 1 a crossing inside both segments, and 2 to 5 a crossing at P0, P1,
  // Q0 or Q1. The last row meets P at 0.95 of its length and must still give 1, not 3, so the end
  // point match may not reach that far.
  struct Case {
    const char *name;
    double p0[2], p1[2], q0[2], q1[2];
    int code;
    double x[2];
  } cases[] = {
      {"interior crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 1, {1, 1}},
      {"at P0", {1, 0}, {1, 2}, {0, 0}, {2, 0}, 2, {1, 0}},
      {"at P1", {1, 2}, {1, 0}, {0, 0}, {2, 0}, 3, {1, 0}},
      {"at Q0", {0, 0}, {2, 0}, {1, 0}, {1, 2}, 4, {1, 0}},
      {"at Q1", {0, 0}, {2, 0}, {1, 2}, {1, 0}, 5, {1, 0}},
      {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, 0, {0, 0}},
      {"apart", {0, 0}, {1, 1}, {3, 0}, {2, 1}, 0, {0, 0}},
      {"near the far end", {0, 0}, {1, 0}, {0.95, -1}, {0.95, 1}, 1, {0.95, 0}},
  };
  for (const Case &c : cases) {
    // No row expects -7, so a point that is reported but not written fails the comparison.
    double x[2] = {-7, -7};
    EXPECT_EQ(kglSegIntersect2D(c.p0, c.p1, c.q0, c.q1, x), c.code) << c.name;
    if (c.code == 0) continue;
    EXPECT_NEAR(x[0], c.x[0], 1e-15) << c.name;
    EXPECT_NEAR(x[1], c.x[1], 1e-15) << c.name;
  }
}

class BogusVertices : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    group_ = kotGroupCreate();
  }
  void TearDown() override {
    for (kglFace *f : faces_) kglFaceDestroy(f);
    kotGroupDelete(group_);
  }
  // A 4 x 3 plate with a round hole, meshed into its own shape.
  kotLodGroup *plate(const kglTessSettings *s) {
    kglFace *face = makeFace(kglSurfaceCreatePlane(O, X, Y, Z),
                             {rectLoop(0, 0, 4, 3), circleLoop(2, 1.5, 0.8, true)});
    // Stored before meshing, so TearDown frees the face even when tessellation fails and an
    // assertion ends the test.
    faces_.push_back(face);
    return kglFaceTessellate(group_, face, 1, s);
  }
  kotGroup *group_ = nullptr;
  std::vector<kglFace *> faces_;
};

struct Measure {
  double area = 0;
  size_t coords = 0, triangles = 0;
  int flipped = 0, marked = 0;
};

Measure measure(const kotLodGroup *mesh) {
  Measure m;
  std::set<const kotCoord *> coords;
  for (kotLod *lod = mesh->lods; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next)
      for (kotTriangle *t = o->triangles; t; t = t->next) {
        const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                    *c = t->vertices[2]->coord->position;
        // Twice the signed area in the XY plane, positive when counter-clockwise seen from +Z:
        // (0,0), (4,0), (0,3) gives 12, so area 6. Ignoring z is enough because the plate lies in
        // z = 0.
        double z = (double)(b[0] - a[0]) * (c[1] - a[1]) - (double)(b[1] - a[1]) * (c[0] - a[0]);
        m.area += z / 2;
        // A triangle of zero area counts as flipped too.
        m.flipped += z <= 0 ? 1 : 0;
        m.triangles++;
        for (kotVertex *v : t->vertices) {
          coords.insert(v->coord);
          // Counted per corner, so a marked point shared by several triangles adds more than one;
          // only zero is meaningful.
          m.marked += v->coord->work != nullptr ? 1 : 0;
        }
      }
  m.coords = coords.size();
  return m;
}

kglTessSettings holeSettings(int removeBogus) {
  kglTessSettings s = kglTessSettingsCurrent();
  kglTessSettingsSetMaxChordHeight(&s, 0.002);
  kglTessSettingsSetMaxEdgeAngle(&s, 0.3);
  kglTessSettingsSetTolerance(&s, 0.0002);
  kglTessSettingsSetMaxEdgeLength(&s, 0.5); // a lattice that the hole cuts
  s.removeBogusVertices = removeBogus;      // whatever the default
  return s;
}

TEST_F(BogusVertices, RemovalKeepsTheFaceAndLeavesNoMarks) {
  kglTessSettings s = holeSettings(0);
  kotLodGroup *kept = plate(&s);
  ASSERT_NE(kept, nullptr);
  Measure before = measure(kept);
  s.removeBogusVertices = 1;
  testing::internal::CaptureStderr();
  kotLodGroup *cleaned = plate(&s);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(cleaned, nullptr);
  Measure after = measure(cleaned);
  EXPECT_EQ(before.marked, 0);
  EXPECT_EQ(after.marked, 0); // the marks are cleared again
  EXPECT_EQ(after.flipped, 0);
  EXPECT_LT(after.coords, before.coords); // crossing vertices went
  EXPECT_NEAR(after.area, before.area, 1e-3 * before.area);
  // Chords cut inside the hole's circle, so the mesh may exceed the exact area by about 2/3 x
  // 0.002 x 5.03 = 0.007, within the 0.01 allowed.
  EXPECT_NEAR(before.area, 12 - M_PI * 0.64, 0.01);
}

// The removal changes the process's decimation and small-triangle settings
// for its own passes; the recipe's values must be there again afterwards
// for the shape preparation that follows.
TEST_F(BogusVertices, RemovalPutsTheMeshSettingsBack) {
  const kotOptimiseSettings original = kotSetting;
  kotSetDecimateParams(2, 25, 0.5f, 0.25f, 0.9f);
  kotSetSmallTriangleParams(0.003f, 7);
  // Read back after the setters, so the test need not know how they derive fields such as
  // smallSizeSquared.
  const kotOptimiseSettings recipe = kotSetting;
  kglTessSettings kept = holeSettings(0), s = holeSettings(1);
  size_t all = measure(plate(&kept)).coords;
  testing::internal::CaptureStderr();
  kotLodGroup *cleaned = plate(&s);
  testing::internal::GetCapturedStderr();
  const kotOptimiseSettings after = kotSetting;
  // Restored before the first assertion, which could return early and leave these values to later
  // tests; the snapshot above must therefore come first.
  kotSetting = original;
  ASSERT_NE(cleaned, nullptr);
  EXPECT_LT(measure(cleaned).coords, all); // the removal did run
  // Compared exactly, floats included, since putting a saved value back involves no rounding.
  EXPECT_EQ(after.decimateMode, recipe.decimateMode);
  EXPECT_EQ(after.decimatePercentage, recipe.decimatePercentage);
  EXPECT_EQ(after.decimateDistance1, recipe.decimateDistance1);
  EXPECT_EQ(after.decimateDistance2, recipe.decimateDistance2);
  EXPECT_EQ(after.decimateFeatureCos, recipe.decimateFeatureCos);
  EXPECT_EQ(after.smallSize, recipe.smallSize);
  EXPECT_EQ(after.smallSizeSquared, recipe.smallSizeSquared);
  EXPECT_EQ(after.smallMaxPercentage, recipe.smallMaxPercentage);
}

} // namespace
