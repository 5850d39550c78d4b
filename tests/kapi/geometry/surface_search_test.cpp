// Surface point search: every surface type finds the parameters of its own
// points, with and without a seed; the tolerance, undetermined-direction and
// second-candidate bits; the refinement on its own.
#include <cmath>
#include <memory>

#include "ikgl.h"
#include "kgl_test_util.h"

namespace {

using namespace kgltest;

// Lets a unique_ptr give the surface back through the library, also when an ASSERT leaves the test
// early.
struct Release {
  void operator()(kglSurface *s) const { kglSurfaceRelease(s); }
};
using SurfacePtr = std::unique_ptr<kglSurface, Release>;

// The origin has three different non-zero coordinates, so a search that forgot to subtract it or
// mixed up two axes would miss the expected parameters.
const double O[3] = {1, 2, 3}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

std::array<double, 3> at(const kglSurface *s, double u, double v) {
  std::array<double, 3> p{};
  double uv[2] = {u, v};
  EXPECT_EQ(kglSurfaceGetPoint(s, uv, p.data()), 0);
  return p;
}

class SurfaceSearch : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    kglSetTolerance(1e-3); // point tolerance 1e-6
  }
  // Zero is no usable tolerance, so the setter puts the global back to KGL_NOT_SET and the 1e-6
  // does not reach later tests.
  void TearDown() override { kglSetTolerance(0); }
};

std::vector<SurfacePtr> everyType() {
  std::vector<SurfacePtr> all;
  all.emplace_back(kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, 0.5));
  all.emplace_back(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
  double c[3] = {0, 0, 0}, n[3] = {0, 0, 1};
  all.emplace_back(kglSurfaceCreateExtrude(kglCurveCreateCircle(c, X, nullptr, n, 3), Z, 2));
  // The twin outlives this local cylinder, which is released on return, so it must hold its own
  // geometry.
  SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
  all.emplace_back(kglSurfaceToNurb(cylinder.get()));
  all.emplace_back(kglSurfaceCreatePlane(O, X, Y, Z));
  double axisPoint[3] = {0, 0, 0};
  all.emplace_back(kglSurfaceCreateRevolve(line(2, 0, 0, 1, 0, 3), axisPoint, Z));
  all.emplace_back(kglSurfaceCreateRuled(line(0, 0, 0, 4, 0, 0), line(0, 3, 1, 4, 0, 2)));
  all.emplace_back(kglSurfaceCreateSphere(O, X, Y, Z, 2));
  all.emplace_back(kglSurfaceCreateTorus(O, X, Y, Z, 5, X, Z, Y, 1));
  return all;
}

TEST_F(SurfaceSearch, PointsOfEveryTypeGiveTheirParameters) {
  for (auto &owned : everyType()) {
    const kglSurface *s = owned.get();
    ASSERT_NE(s, nullptr);
    const double *ur = s->rangeU, *vr = s->rangeV;
    // The fractions stay clear of the range ends, where a seam or a pole would give one point
    // several parameters.
    for (double fu : {0.2, 0.5, 0.7})
      for (double fv : {0.3, 0.6}) {
        double u = ur[0] + fu * (ur[1] - ur[0]), v = vr[0] + fv * (vr[1] - vr[0]);
        std::array<double, 3> p = at(s, u, v);
        SCOPED_TRACE(testing::Message() << "type " << (int)s->type << " at " << u << ", " << v);
        // The seed is one percent of each range away from the answer: near enough to lead to it,
        // yet not the answer itself. On the cylinder that is about 0.063 in u.
        double uv[2], q[3], seed[2] = {u + 0.01 * (ur[1] - ur[0]), v - 0.01 * (vr[1] - vr[0])};
        for (const double *sd : {(const double *)nullptr, (const double *)seed}) {
          int r = kglSurfaceFindPoint(s, sd, p.data(), uv, q, nullptr, nullptr);
          // A failure is -1, which has every bit set and would pass the KGL_FIND_FOUND test below,
          // so it is ruled out first.
          ASSERT_NE(r, -1);
          EXPECT_TRUE(r & KGL_FIND_FOUND);
          EXPECT_FALSE(r & KGL_FIND_FAR) << std::hex << r;
          EXPECT_LT(distance(at(s, uv[0], uv[1]), p), 1e-6);
          EXPECT_LT(std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]), 1e-6);
        }
      }
  }
}

TEST_F(SurfaceSearch, CylinderToleranceBits) {
  SurfacePtr s(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
  const double tol = 1e-6;
  // At 5 tolerances bit 0x1000 joins bit 0x1, and at 50 tolerances 0x2000 does too. The point is
  // still found there, not refused.
  const struct {
    double out; // distance off the surface, outward
    int bits;
  } cases[] = {{0, 0x1}, {5 * tol, 0x1001}, {50 * tol, 0x3001}};
  for (const auto &k : cases) {
    // Moving the point straight out along the radius leaves its foot where it was, so u and v must
    // come back unchanged for each distance.
    double u = 1.0, v = 0.4, r = 2 + k.out;
    double p[3] = {O[0] + r * std::cos(u), O[1] + r * std::sin(u), O[2] + 5 * v}, uv[2], q[3];
    EXPECT_EQ(kglSurfaceFindPoint(s.get(), nullptr, p, uv, q, nullptr, nullptr), k.bits);
    EXPECT_NEAR(uv[0], u, 1e-12);
    EXPECT_NEAR(uv[1], v, 1e-12);
  }
}

TEST_F(SurfaceSearch, ConeAxisAndSpherePoleLeaveUUndetermined) {
  SurfacePtr cone(kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, 0.5));
  // The point lies on the axis at half the cone's height, equally far from the surface for every
  // u. The search then hands back the seed's 2.5, or 0 without a seed, hence the exact
  // comparisons.
  double p[3] = {O[0], O[1], O[2] + 1.5}, uv[2], q[3], seed[2] = {2.5, 0.1};
  int r = kglSurfaceFindPoint(cone.get(), seed, p, uv, q, nullptr, nullptr);
  ASSERT_NE(r, -1);
  EXPECT_TRUE(r & KGL_FIND_U_UNDETERMINED) << std::hex << r;
  EXPECT_EQ(uv[0], 2.5);
  r = kglSurfaceFindPoint(cone.get(), nullptr, p, uv, q, nullptr, nullptr);
  EXPECT_TRUE(r & KGL_FIND_U_UNDETERMINED);
  EXPECT_EQ(uv[0], 0);

  SurfacePtr sphere(kglSurfaceCreateSphere(O, X, Y, Z, 2));
  // The ring this close to the pole still counts as too small to fix u: the seed's 2.5 comes back
  // although the point leans towards X.
  double nearPole = 50e-6 / 2; // 50 tolerances of arc on radius 2
  double pole[3] = {O[0] + 2 * std::sin(nearPole), O[1], O[2] + 2 * std::cos(nearPole)};
  r = kglSurfaceFindPoint(sphere.get(), seed, pole, uv, q, nullptr, nullptr);
  EXPECT_TRUE(r & KGL_FIND_U_UNDETERMINED) << std::hex << r;
  EXPECT_EQ(uv[0], 2.5);
  EXPECT_LE(uv[1], sphere->rangeV[1]); // a bounded direction stays in its range
}

TEST_F(SurfaceSearch, SeamPointGivesTheOtherEndAsSecond) {
  SurfacePtr s(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
  ASSERT_TRUE(s->flags & 0x200); // closed in U
  std::array<double, 3> p = at(s.get(), s->rangeU[0], 0.5);
  // uv2 starts at -1, outside the range, so a second candidate that was flagged but not written
  // would show.
  double uv[2], q[3], uv2[2] = {-1, -1}, q2[3];
  int r = kglSurfaceFindPoint(s.get(), nullptr, p.data(), uv, q, uv2, q2);
  ASSERT_NE(r, -1);
  EXPECT_TRUE(r & KGL_FIND_SECOND) << std::hex << r;
  EXPECT_EQ(uv[0], s->rangeU[0]);
  EXPECT_EQ(uv2[0], s->rangeU[1]);
  EXPECT_EQ(uv2[1], uv[1]);
  EXPECT_EQ(q2[0], q[0]);
  // With a seed there is no second candidate.
  double seed[2] = {0.1, 0.5};
  r = kglSurfaceFindPoint(s.get(), seed, p.data(), uv, q, uv2, q2);
  EXPECT_FALSE(r & KGL_FIND_SECOND);
}

TEST_F(SurfaceSearch, ExtrusionLengthDoesNotChangeTheParameters) {
  double c[3] = {0, 0, 0}, n[3] = {0, 0, 1}, d2[3] = {0, 0, 2};
  SurfacePtr unit(kglSurfaceCreateExtrude(kglCurveCreateCircle(c, X, nullptr, n, 3), Z, 2));
  // Z times 2 and (0, 0, 2) times 1 give the same sweep, so v = 0.25 means height 0.5 on both.
  SurfacePtr longer(kglSurfaceCreateExtrude(kglCurveCreateCircle(c, X, nullptr, n, 3), d2, 1));
  std::array<double, 3> p = at(unit.get(), 1.0, 0.25);
  double a[2], b[2], q[3];
  ASSERT_NE(kglSurfaceFindPoint(unit.get(), nullptr, p.data(), a, q, nullptr, nullptr), -1);
  ASSERT_NE(kglSurfaceFindPoint(longer.get(), nullptr, p.data(), b, q, nullptr, nullptr), -1);
  EXPECT_NEAR(a[1], b[1], 1e-9);
  EXPECT_NEAR(a[0], b[0], 1e-9);
}

TEST_F(SurfaceSearch, RefinementReachesTheFootFromAfar) {
  SurfacePtr s(kglSurfaceCreateRuled(line(0, 0, 0, 4, 0, 0), line(0, 3, 1, 4, 0, 2)));
  std::array<double, 3> p = at(s.get(), 0.3, 0.8);
  double start[2] = {0.9, 0.1}, out[2], q[3];
  EXPECT_EQ(ikglSurfaceRefinePoint(s.get(), start, p.data(), out, q), 0);
  EXPECT_LT(distance(at(s.get(), out[0], out[1]), p), 1e-6);
  // From the answer itself: nothing to do.
  EXPECT_EQ(ikglSurfaceRefinePoint(s.get(), out, q, out, q), 0);
}

TEST_F(SurfaceSearch, FailuresAndBadTypes) {
  SurfacePtr s(kglSurfaceCreateSphere(O, X, Y, Z, 2));
  double uv[2], q[3];
  EXPECT_EQ(kglSurfaceFindPoint(s.get(), nullptr, O, uv, q, nullptr, nullptr), -1); // centre
  uint8_t type = s->type;
  // The checks below are EXPECTs, so a failed one still reaches the line that restores the type
  // before the surface is released.
  s->type = 12;
  EXPECT_EQ(kglSurfaceFindPoint(s.get(), nullptr, X, uv, q, nullptr, nullptr), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9010);
  s->type = type;
}

} // namespace

namespace {

TEST_F(SurfaceSearch, SpindleTorusPointsFindTheirSide) {
  SurfacePtr s(kglSurfaceCreateTorus(O, X, Y, Z, 1, X, Z, Y, 2));
  ASSERT_NE(s, nullptr);
  // With major radius 1 and minor radius 2 the tube crosses the axis and spindleCos is -1/2. A
  // ring torus holds 2.0, above any cosine.
  ASSERT_LE(static_cast<kglTorusData *>(s->data)->spindleCos, 1);
  const double *ur = s->rangeU, *vr = s->rangeV;
  for (double fu : {0.1, 0.4, 0.8})
    for (double fv : {0.2, 0.45, 0.7}) {
      double u = ur[0] + fu * (ur[1] - ur[0]), v = vr[0] + fv * (vr[1] - vr[0]);
      std::array<double, 3> p = at(s.get(), u, v);
      double uv[2], q[3], uv2[2], q2[3], seed[2] = {u, v};
      SCOPED_TRACE(testing::Message() << u << ", " << v);
      int r = kglSurfaceFindPoint(s.get(), nullptr, p.data(), uv, q, uv2, q2);
      ASSERT_NE(r, -1);
      EXPECT_LT(distance(at(s.get(), uv[0], uv[1]), p), 1e-6) << std::hex << r;
      r = kglSurfaceFindPoint(s.get(), seed, p.data(), uv, q, uv2, q2);
      ASSERT_NE(r, -1);
      EXPECT_FALSE(r & KGL_FIND_SECOND);
      EXPECT_LT(distance(at(s.get(), uv[0], uv[1]), p), 1e-6);
    }
}

} // namespace
