// Surfaces: the tessellation settings and parameter-space matrices, the nine
// surface types with their points, normals and ranges, constructors, copies
// and release, the scale and transform passes, NURBS twins and simpler forms.
#include <cmath>
#include <functional>
#include <string>

#include "kapi/geometry/kgl_test_util.h"
#include "kapi/libkpg/kpg_capture.h"
#include "kmd.h"
#include "knrb.h"

using namespace kgltest;

namespace {

constexpr double PI = 3.14159265358979323846;

class SurfaceTest : public KglTest {};

using Vec = std::array<double, 3>;

// A failed evaluation marks the running test but does not stop it, so callers can use the result
// inside larger expressions.
Vec at(const kglSurface *s, double u, double v) {
  double uv[2] = {u, v};
  Vec p{};
  EXPECT_EQ(kglSurfaceGetPoint(s, uv, p.data()), 0);
  return p;
}

Vec normalAt(const kglSurface *s, double u, double v) {
  double uv[2] = {u, v};
  Vec n{};
  EXPECT_EQ(kglSurfaceGetNormal(s, uv, n.data()), 0);
  return n;
}

double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec &a) { return std::sqrt(dot(a, a)); }
Vec sub(const Vec &a, const Vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec &a, const Vec &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

kglCurve *circle(double cx, double cy, double cz, const double *x, const double *n, double r) {
  double c[3] = {cx, cy, cz};
  return kglCurveCreateCircle(c, x, nullptr, n, r);
}

// Order 4 with four points needs 4 + 4 = 8 knots. The fourfold end knots make the curve start at
// (0, 0, 0) and end at (3, 0, 1), and that last point takes it out of the plane of the others.
kglCurve *cubic() {
  double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  double points[4][4] = {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 0, 1}, {3, 0, 1, 1}};
  return kglCurveCreateNurb(knrbCurveCreate(4, 8, knots, 4, points, 0, 0));
}

// A recipe rather than a surface: each call of make builds a new one that the caller must release,
// so a test can change it freely. The name goes into failure messages.
struct Made {
  const char *name;
  std::function<kglSurface *()> make;
};

// One surface of every type, each in a general position.
std::vector<Made> everyType() {
  // The cone's factors 1 and 0.5 do not reach zero inside its range, so it has no apex there. The
  // profile curves are handed over to their surfaces and need no release by the tests.
  return {
      {"cone", [] { return kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, 0.5); }},
      {"cylinder", [] { return kglSurfaceCreateCylinder(O, X, nullptr, Z, 2, 3); }},
      {"extrude", [] { return kglSurfaceCreateExtrude(cubic(), Z, 2); }},
      {"nurb",
       [] {
         double base[3] = {0, 0, 0};
         return kglSurfaceCreateNurb(knrbSurfaceCreateSphere(base, X, Y, Z, 2, 0, 2 * PI, -1, 1));
       }},
      {"plane", [] { return kglSurfaceCreatePlane(O, X, Y, nullptr); }},
      {"revolve",
       [] {
         double p[3] = {0, 0, 0};
         return kglSurfaceCreateRevolve(line(2, 0, 0, 1, 0, 3), p, Z);
       }},
      // The ruled normal blends the two rulings' normals: exact where the
      // surface is developable, as between coaxial circles.
      {"ruled",
       [] { return kglSurfaceCreateRuled(circle(0, 0, 0, X, Z, 1), circle(0, 0, 1, X, Z, 2)); }},
      {"sphere", [] { return kglSurfaceCreateSphere(O, X, Y, Z, 2); }},
      {"torus", [] { return kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1); }},
  };
}

// A parameter pair inside the surface's ranges, by fractions.
std::array<double, 2> inside(const kglSurface *s, double a, double b) {
  // Fractions let one loop serve all the types, whatever units their parameters have. With a =
  // 0.25 a full turn gives u = pi / 2, and with b = 0.5 a sphere's v from -pi / 2 to pi / 2 gives
  // the equator.
  return {s->rangeU[0] + a * (s->rangeU[1] - s->rangeU[0]),
          s->rangeV[0] + b * (s->rangeV[1] - s->rangeV[0])};
}

} // namespace

// ---------------------------------------------------------------------------
// Settings and matrices
// ---------------------------------------------------------------------------

TEST_F(SurfaceTest, SettingsStartAtTheirInitialValues) {
  EXPECT_EQ(kglTolerance, KGL_NOT_SET);
  EXPECT_EQ(kglToleranceSquared, KGL_NOT_SET);
  EXPECT_EQ(kglMaxChordHeight, KGL_NOT_SET);
  EXPECT_EQ(kglMaxChordHeightSquared, KGL_NOT_SET);
  EXPECT_EQ(kglMaxEdgeAngle, 1.309);
  // The initial cosine is a rounded constant. Once the setter has run, even to fall back to 1.309,
  // the cosine is computed and reads 0.25881..., so the two states differ slightly.
  EXPECT_EQ(kglMaxEdgeAngleCos, 0.259);
  EXPECT_EQ(kglMaxEdgeLength, -1.0);
}

TEST_F(SurfaceTest, SettersReplaceUnusableValues) {
  // The setter takes a thousandfold value: 2 is stored as 0.002, and its square as 4e-6.
  kglSetTolerance(2);
  EXPECT_DOUBLE_EQ(kglTolerance, 0.002);
  EXPECT_DOUBLE_EQ(kglToleranceSquared, 4e-6);
  // NaN is in the list because it compares false with everything: a rejection written as "value <=
  // 0" would let it through.
  for (double bad : {0.0, -1.0, (double)NAN}) {
    kglSetTolerance(bad);
    EXPECT_EQ(kglTolerance, KGL_NOT_SET) << bad;
    // The square holds KGL_NOT_SET itself, not the square of it, so either global can be tested
    // for being set.
    EXPECT_EQ(kglToleranceSquared, KGL_NOT_SET) << bad;
  }
  kglSetMaxChordHeight(0.5);
  EXPECT_EQ(kglMaxChordHeight, 0.5);
  EXPECT_EQ(kglMaxChordHeightSquared, 0.25);
  // Squaring alone would turn -3 into a plausible 9, so the sign has to be checked before the
  // square is stored.
  kglSetMaxChordHeight(-3);
  EXPECT_EQ(kglMaxChordHeight, KGL_NOT_SET);
  EXPECT_EQ(kglMaxChordHeightSquared, KGL_NOT_SET);
  for (double bad : {0.0, -2.0, (double)NAN}) {
    kglSetMaxEdgeAngle(bad);
    EXPECT_EQ(kglMaxEdgeAngle, 1.309) << bad;
    EXPECT_DOUBLE_EQ(kglMaxEdgeAngleCos, 0.2588160883982461) << bad;
  }
  kglSetMaxEdgeAngle(PI / 3);
  EXPECT_DOUBLE_EQ(kglMaxEdgeAngleCos, 0.5);
  // Unlike the other settings, the edge length is stored as given, negative values included. Its
  // initial value of -1 is negative as well.
  kglSetMaxEdgeLength(-5);
  EXPECT_EQ(kglMaxEdgeLength, -5);
}

TEST_F(SurfaceTest, ParameterSpaceMatrices) {
  double m[16];
  kglTransformIdentity(m);
  double p[3] = {1, 2, 3}, q[3];
  // The third input coordinate is 7 on purpose. These matrices act on parameter pairs and send it
  // to 0, so the identity here is not the usual 4 x 4 one.
  auto apply = [&](const double *mat, double u, double v) {
    double in[3] = {u, v, 7};
    kmdPointTransform(q, in, mat);
  };
  apply(m, p[0], p[1]);
  expectPoint(q, 1, 2, 0);

  // The range 0..1 is stretched onto 2..6, so u = 0.5 becomes 2 + 0.5 * 4 = 4, while v passes
  // through unchanged.
  double from[2] = {0, 1}, to[2] = {2, 6};
  kglTransformRemapU(m, from, to);
  apply(m, 0.5, 9);
  expectPoint(q, 4, 9, 0);
  // A source range of zero length would mean a division by zero. Instead each v lands on the start
  // of the target range: 123 becomes 2.
  double empty[2] = {1, 1};
  kglTransformIdentity(m);
  kglTransformRemapV(m, empty, to);
  apply(m, 5, 123);
  expectPoint(q, 5, 2, 0);

  double s[16];
  // The entries are numbered from 1, so the value found in a place tells where it came from.
  // Swapping twice must restore the whole matrix.
  for (int i = 0; i < 16; i++) s[i] = i + 1;
  double original[16];
  std::copy(s, s + 16, original);
  kglTransformSwapUV(s);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 1);
  EXPECT_EQ(s[8], 9); // m20 stays
  kglTransformSwapUV(s);
  for (int i = 0; i < 16; i++) EXPECT_EQ(s[i], original[i]);

  double a[16], b[16], out[16];
  for (int i = 0; i < 16; i++) a[i] = i * 0.5 - 2, b[i] = 3 - i * 0.25;
  kglTransformMultiply(out, a, b);
  // The output may be the left or the right factor. If the product were written straight into it,
  // later entries would be computed from overwritten ones. The arithmetic is the same in all three
  // calls, so the results are compared exactly.
  double left[16], right[16];
  std::copy(a, a + 16, left);
  kglTransformMultiply(left, left, b);
  std::copy(b, b + 16, right);
  kglTransformMultiply(right, a, right);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(left[i], out[i]) << i;
    EXPECT_EQ(right[i], out[i]) << i;
  }
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

TEST_F(SurfaceTest, NormalsArePerpendicularToTheTangentsOfEveryType) {
  // The step suits central differences in double precision: the truncation error shrinks with h
  // squared and the rounding error is near 1e-10, both well below the 1e-6 allowed for the angles.
  const double h = 1e-6;
  for (const Made &m : everyType()) {
    // Watching the pools anew for each type makes a leak show up under the name of the type that
    // caused it.
    PoolWatch pools;
    kglSurface *s = m.make();
    ASSERT_NE(s, nullptr) << m.name;
    for (double a : {0.2, 0.45, 0.8}) {
      for (double b : {0.3, 0.6}) {
        auto [u, v] = inside(s, a, b);
        Vec n = normalAt(s, u, v);
        // The differences are not divided by 2h, since only their directions matter. The checks
        // below divide by the length, which turns each dot product into the cosine of an angle.
        Vec tu = sub(at(s, u + h, v), at(s, u - h, v));
        Vec tv = sub(at(s, u, v + h), at(s, u, v - h));
        EXPECT_NEAR(norm(n), 1, 1e-12) << m.name;
        EXPECT_NEAR(dot(n, tu) / norm(tu), 0, 1e-6) << m.name << " " << u << "," << v;
        EXPECT_NEAR(dot(n, tv) / norm(tv), 0, 1e-6) << m.name << " " << u << "," << v;
        // The parameterisation's own sense, unless the type negates it.
        Vec c = cross(tu, tv);
        // This is 1 when the normal points along dP/du x dP/dv and -1 when it points against it.
        // Perpendicularity alone would accept both.
        double sense = dot(n, c) / norm(c);
        if (!(s->flags & KGL_SURFACE_NEGATE_NORMAL)) {
          EXPECT_NEAR(sense, 1, 1e-5) << m.name;
        }
      }
    }
    kglSurfaceRelease(s);
    EXPECT_EQ(pools.outstanding(), 0) << m.name;
  }
}

TEST_F(SurfaceTest, PointsFollowTheirTypeFormulas) {
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3);
  // A quarter turn goes from X to Y at radius 2, and v = 0.5 is half of the height 3. So v is a
  // fraction of the height, not a length.
  expectPoint(at(cylinder, PI / 2, 0.5).data(), 0, 2, 1.5);
  kglSurface *sphere = kglSurfaceCreateSphere(O, X, Y, Z, 2);
  // The sphere's v is a latitude in radians: pi / 2 is the pole on the Z axis.
  expectPoint(at(sphere, 0, PI / 2).data(), 0, 0, 2);
  kglSurface *torus = kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1);
  expectPoint(at(torus, 0, 0).data(), 4, 0, 0);
  expectPoint(at(torus, PI / 2, PI / 2).data(), 0, 3, 1);
  // Half a turn in u puts the tube's centre at (-3, 0, 0), and half a turn in v points back
  // towards the axis: -3 + 1 = -2.
  expectPoint(at(torus, PI, PI).data(), -2, 0, 0);
  kglSurface *ruled = kglSurfaceCreateRuled(line(0, 0, 0, 1, 0, 0), line(0, 2, 0, 1, 0, 0));
  // The helper line takes a point and a direction. The rulings run at y = 0 and y = 2, so v = 0.25
  // gives y = 0.5.
  expectPoint(at(ruled, 0.5, 0.25).data(), 0.5, 0.5, 0);
  double p[3] = {0, 0, 0};
  kglSurface *revolve = kglSurfaceCreateRevolve(line(3, 0, 0, 0, 0, 1), p, Z);
  expectPoint(at(revolve, PI / 2, 0.5).data(), 0, 3, 0.5);
  for (kglSurface *s : {cylinder, sphere, torus, ruled, revolve}) kglSurfaceRelease(s);
}

TEST_F(SurfaceTest, OffsetAndNegatedNormals) {
  kglSurface *plane = kglSurfaceCreatePlane(O, X, Y, Z);
  kglSurfaceSetOffset(plane, 2);
  expectPoint(at(plane, 1, 1).data(), 1, 1, 2);
  // The offset follows the normal as evaluated, so negating the normal moves the point from z = 2
  // to z = -2 with the offset value unchanged.
  plane->flags |= KGL_SURFACE_NEGATE_NORMAL;
  expectPoint(at(plane, 1, 1).data(), 1, 1, -2);
  // An offset of 0 only clears the flag and leaves the old number in the field. Code that wants to
  // know whether a surface is offset must ask the flag.
  kglSurfaceSetOffset(plane, 0);
  EXPECT_EQ(plane->flags & KGL_SURFACE_OFFSET, 0u);
  EXPECT_EQ(plane->offset, 2);          // kept
  plane->flags |= KGL_SURFACE_REVERSED; // plays no part in evaluation
  // The -1 comes from the negate flag set above. Callers that need the sense of the surface have
  // to apply the reversed flag themselves.
  expectPoint(normalAt(plane, 0, 0).data(), 0, 0, -1);
  kglSurfaceRelease(plane);
}

TEST_F(SurfaceTest, UnknownTypesFailWithTheirErrors) {
  kglSurface *plane = kglSurfaceCreatePlane(O, X, Y, Z);
  // The real type is kept aside because the surface is evaluated and released with it at the end.
  uint8_t type = plane->type;
  plane->type = 0;
  double uv[2] = {0, 0}, out[3];
  EXPECT_EQ(kglSurfaceGetPoint(plane, uv, out), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9055);
  EXPECT_EQ(kglSurfaceGetNormal(plane, uv, out), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9057);
  uint32_t flags = plane->flags;
  // With an unknown type the range pass must leave the flags as they were rather than half
  // updated.
  kglSurfaceFinishRange(plane, 3, nullptr, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9054);
  EXPECT_EQ(plane->flags, flags);

  plane->type = 12;
  auto move = translation(1, 0, 0);
  kglSurfaceTransform(plane, move.data(), KGL_PASS_OUTPUT);
  EXPECT_EQ(kpgErrorGetLastCode(), 9061);
  // The pass mark is set even though the transform failed. The scale below therefore runs under
  // another mark, since a call with one already set is skipped.
  EXPECT_NE(plane->flags & KGL_PASS_OUTPUT, 0u);
  kglSurfaceScale(plane, 2, 0x20000000);
  EXPECT_EQ(kpgErrorGetLastCode(), 9060);
  EXPECT_NE(plane->flags & 0x20000000, 0u);
  plane->type = type;
  expectPoint(static_cast<kglPlaneData *>(plane->data)->origin, 0, 0, 0); // data kept

  // An offset surface whose normal fails keeps the unoffset point.
  kglSurface *extrude = kglSurfaceCreateExtrude(kglCurveCreateDegenerate(O), Z, 1);
  kglSurfaceSetOffset(extrude, 1);
  // This local hides the helper of the same name, so the point is read through the library call
  // directly. The curve is a single point without a tangent, so no normal exists to offset along;
  // the plain point at half the sweep has been written by then.
  double at[2] = {0, 0.5}, p[3];
  EXPECT_EQ(kglSurfaceGetPoint(extrude, at, p), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9056);
  expectPoint(p, 0, 0, 0.5);
  kglSurfaceRelease(extrude);
  kglSurfaceRelease(plane);
}

// ---------------------------------------------------------------------------
// Ranges
// ---------------------------------------------------------------------------

TEST_F(SurfaceTest, RangeSnappingNaturalEndsAndClosure) {
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1);
  // Both ends are given to seven decimals: the first is about 2.7e-8 below pi / 2, the second
  // about 7e-9 below 2 pi. That is near enough to be snapped to the exact values. The turn is then
  // three quarters, hence trimmed and not closed.
  double u[2] = {1.5707963, 6.2831853};
  kglSurfaceSetRange(cylinder, u, nullptr);
  EXPECT_EQ(cylinder->rangeU[0], PI / 2);
  EXPECT_EQ(cylinder->rangeU[1], 2 * PI);
  EXPECT_EQ(u[0], PI / 2); // snapped in place
  EXPECT_NE(cylinder->flags & KGL_SURFACE_U_TRIMMED, 0u);
  EXPECT_EQ(cylinder->flags & KGL_SURFACE_U_CLOSED, 0u);
  EXPECT_NE(cylinder->flags & KGL_SURFACE_V_NATURAL, 0u);

  // The same numbers through the one-sided pass. pi / 2 lies above the given start, so snapping
  // would cut a little off the range and is not done. 2 pi lies above the given end, so the end
  // moves out to it. The range can only widen.
  double oneSided[2] = {1.5707963, 6.2831853};
  kglSurfaceFinishRange(cylinder, 7, oneSided, nullptr);
  EXPECT_EQ(cylinder->rangeU[0], 1.5707963); // a start only moves down
  EXPECT_EQ(cylinder->rangeU[1], 2 * PI);

  // Ends within 1e-9 of the full turn snap to 0 and 2 pi. Closure is then recorded by its own bit,
  // with neither the trimmed nor the natural bit set for U.
  double natural[2] = {1e-9, 2 * PI - 1e-9};
  kglSurfaceSetURange(cylinder, natural);
  EXPECT_EQ(cylinder->flags & (KGL_SURFACE_U_TRIMMED | KGL_SURFACE_U_NATURAL), 0u);
  EXPECT_NE(cylinder->flags & KGL_SURFACE_U_CLOSED, 0u);
  EXPECT_EQ(cylinder->rangeU[0], 0);

  kglSurface *torus = kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1);
  // A full turn that starts at pi is trimmed, as it leaves the natural start, yet closed, as it
  // spans 2 pi. The two bits are independent, and setting U leaves V closed.
  double turn[2] = {PI, 3 * PI};
  kglSurfaceSetURange(torus, turn);
  EXPECT_NE(torus->flags & KGL_SURFACE_U_TRIMMED, 0u);
  EXPECT_NE(torus->flags & KGL_SURFACE_U_CLOSED, 0u);
  EXPECT_NE(torus->flags & KGL_SURFACE_V_CLOSED, 0u);

  kglSurface *sphere = kglSurfaceCreateSphere(O, X, Y, Z, 1);
  // The plane and constructed bits lie in the same mask but do not describe the ranges, so they
  // are taken out before the comparison.
  const uint32_t rangeBits = 0xfff0 & ~(KGL_SURFACE_IS_PLANE | KGL_SURFACE_CONSTRUCTED);
  EXPECT_EQ(sphere->flags & rangeBits, 0x10u | 0x40 | 0x200 | 0x4000 | 0x8000);
  // The start at -1 cuts off the pole at -pi / 2, so 0x4000 goes and 0x80 comes. The end still
  // reaches pi / 2 and keeps 0x8000.
  double v[2] = {-1, PI / 2};
  kglSurfaceSetVRange(sphere, v);
  EXPECT_EQ(sphere->flags & (0x80 | 0x4000 | 0x8000), 0x80u | 0x8000);

  // The factors run from 0 to 1, so the apex sits at the start of V, and only that end is marked
  // as a pole.
  kglSurface *cone = kglSurfaceCreateCone(O, X, Y, Z, 1, 1, 0, 1);
  EXPECT_EQ(static_cast<kglConeData *>(cone->data)->apexV, 0);
  EXPECT_NE(cone->flags & KGL_SURFACE_V_START_POLE, 0u);
  EXPECT_EQ(cone->flags & KGL_SURFACE_V_END_POLE, 0u);
  for (kglSurface *s : {cylinder, torus, sphere, cone}) kglSurfaceRelease(s);
}

TEST_F(SurfaceTest, RangeStateRestoresBitForBit) {
  kglSurface *sphere = kglSurfaceCreateSphere(O, X, Y, Z, 1);
  uint32_t flags;
  double u[2], v[2];
  kglSurfaceGetRangeState(sphere, &flags, u, v);
  double narrow[2] = {1, 1};
  // The range setter snaps values and derives flags anew, so it could not be trusted to bring back
  // an earlier state exactly. The state call writes flags and ranges back as they were read.
  kglSurfaceSetURange(sphere, narrow);
  EXPECT_NE(sphere->flags, flags);
  kglSurfaceSetRangeState(sphere, flags, u, v);
  EXPECT_EQ(sphere->flags, flags);
  EXPECT_EQ(sphere->rangeU[0], u[0]);
  EXPECT_EQ(sphere->rangeU[1], u[1]);
  kglSurfaceRelease(sphere);
}

TEST_F(SurfaceTest, NormalsNearPolesAndApexesTakeTheRangeMiddle) {
  kglSurface *sphere = kglSurfaceCreateSphere(O, X, Y, Z, 1);
  // The range runs 0.01 past the pole, but its middle, about 0.79, has a positive cosine. That
  // middle decides the side, so the normal does not flip over in the last stretch.
  double v[2] = {0, PI / 2 + 0.01};
  kglSurfaceSetVRange(sphere, v);
  // cos v is just below 0 here, yet the range lies on the positive side.
  Vec n = normalAt(sphere, 0, PI / 2 + 0.001);
  EXPECT_GT(n[2], 0.99);
  kglSurfaceRelease(sphere);

  kglSurface *cone = kglSurfaceCreateCone(O, X, Y, Z, 1, 1, 0, 1);
  // At the apex the rings shrink to a point and the tangent in u vanishes, so no normal can be
  // computed there. The one from the middle of the range is exact instead, because a cone's normal
  // is constant along each of its lines.
  Vec apex = normalAt(cone, 0.3, 0), middle = normalAt(cone, 0.3, 0.5);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(apex[i], middle[i], 1e-12);
  kglSurfaceRelease(cone);
}

// ---------------------------------------------------------------------------
// Constructors, copy and release
// ---------------------------------------------------------------------------

TEST_F(SurfaceTest, ConstructorsDeriveMissingAxes) {
  // Equal factors at both ends make the sides parallel, so there is no apex to store and apexV
  // gets the negative marker.
  kglSurface *cone = kglSurfaceCreateCone(O, X, Y, Z, 1, 1, 2, 2);
  EXPECT_EQ(static_cast<kglConeData *>(cone->data)->apexV, -KGL_NOT_SET);
  EXPECT_EQ(cone->flags & KGL_SURFACE_CONSTRUCTED, KGL_SURFACE_CONSTRUCTED);

  // The X axis is not normalised: its length 2 multiplies the radius 3, which gives 6, and the
  // derived Y axis gets the same length so that the section stays round.
  double x2[3] = {2, 0, 0};
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, x2, nullptr, Z, 3, 4);
  auto *frame = static_cast<kglFrameData *>(cylinder->data);
  expectPoint(frame->axisX, 6, 0, 0);
  expectPoint(frame->axisY, 0, 6, 0); // unit(z x x) * radius * |x|
  expectPoint(frame->axisZ, 0, 0, 4);

  // Without an origin the plane is only a shell to be filled in later: the axes are not stored
  // although they were given.
  kglSurface *pending = kglSurfaceCreatePlane(nullptr, X, Y, Z);
  EXPECT_EQ(pending->flags & 0x1102, 0x1102u);
  // The cast reads the origin, the two axes and the normal as one run of twelve doubles. It
  // depends on those four vectors lying first and next to each other in the structure.
  for (double d : reinterpret_cast<double(&)[12]>(*static_cast<kglPlaneData *>(pending->data)))
    EXPECT_EQ(d, 0);

  kglSurface *plane = kglSurfaceCreatePlane(O, x2, nullptr, Z);
  auto *pd = static_cast<kglPlaneData *>(plane->data);
  // The derived Y axis takes over the length of X, so both directions keep the same scale, while
  // the normal is of unit length.
  expectPoint(pd->axisY, 0, 2, 0);
  expectPoint(pd->normal, 0, 0, 1);

  // Two missing axes give zero axes rather than a crash.
  kglSurface *bare = kglSurfaceCreateSphere(O, X, nullptr, nullptr, 1);
  expectPoint(static_cast<kglFrameData *>(bare->data)->axisY, 0, 0, 0);
  for (kglSurface *s : {cone, cylinder, pending, plane, bare}) kglSurfaceRelease(s);
}

TEST_F(SurfaceTest, TorusKinds) {
  // With major radius 0 the tube's centre does not move, so the result is a sphere with
  // kglFrameData. Callers must look at the type before casting the data. The axisY is Y x X times
  // the radius 2: it follows the axes of the minor circle.
  kglSurface *sphere = kglSurfaceCreateTorus(O, X, Y, Z, 0, X, Y, Z, 2);
  EXPECT_EQ(sphere->type, KGL_SURFACE_SPHERE);
  expectPoint(static_cast<kglFrameData *>(sphere->data)->axisY, 0, 0, -2);
  kglSurface *spindle = kglSurfaceCreateTorus(O, X, Y, Z, 1, X, Z, nullptr, 2);
  // This is minus the major radius over the minor one, -1 / 2: the cosine of the v at which the
  // tube meets the axis, from 1 + 2 cos v = 0. A ring torus does not meet it and holds 2.0, which
  // no cosine can equal.
  EXPECT_DOUBLE_EQ(static_cast<kglTorusData *>(spindle->data)->spindleCos, -0.5);
  kglSurface *ring = kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1);
  EXPECT_EQ(static_cast<kglTorusData *>(ring->data)->spindleCos, 2.0);
  for (kglSurface *s : {sphere, spindle, ring}) kglSurfaceRelease(s);
}

TEST_F(SurfaceTest, ProfileCurvesFinishRangesWhenComplete) {
  PoolWatch pools;
  kglCurve *first = line(0, 0, 0, 1, 0, 0);
  // With one curve missing the surface exists but its ranges stay at zero. The setter for the
  // second curve finishes them.
  kglSurface *ruled = kglSurfaceCreateRuled(first, nullptr);
  EXPECT_EQ(ruled->rangeU[1], 0);
  EXPECT_EQ(first->count, 1);
  EXPECT_EQ(kglSurfaceSetRuledCurve2(ruled, line(0, 1, 0, 1, 0, 0)), 0);
  EXPECT_EQ(ruled->rangeU[1], 1);
  EXPECT_EQ(ruled->rangeV[1], 1);
  // The curve setters check the surface type. The pool count at the end also shows that the
  // refused call left no extra hold on the curve.
  EXPECT_EQ(kglSurfaceSetExtrudeCurve(ruled, first), -1);

  double p[3] = {0, 0, 0};
  kglSurface *revolve = kglSurfaceCreateRevolve(nullptr, p, Z);
  EXPECT_EQ(revolve->rangeU[1], 0);
  // The line runs from (-1, 0, 0) to (1, 0, 1) and crosses the axis halfway, so the profile lies
  // on both sides of it.
  EXPECT_EQ(kglSurfaceSetRevolveCurve(revolve, line(-1, 0, 0, 2, 0, 1)), 0);
  auto *data = static_cast<kglRevolveData *>(revolve->data);
  EXPECT_EQ(data->bothSides, 1);
  // The profile lies in the XZ plane, so its normal is along Y. The sign is left open.
  EXPECT_NEAR(std::fabs(data->planeNormal[1]), 1, 1e-12);
  EXPECT_EQ(revolve->rangeV[1], 1);
  kglSurface *copy = kglSurfaceCopy(revolve, nullptr);
  EXPECT_EQ(static_cast<kglRevolveData *>(copy->data)->bothSides, 1);

  // A profile on the axis spans no plane with it, so a fixed normal stands in for the missing one.
  kglSurface *onAxis = kglSurfaceCreateRevolve(line(0, 0, 0, 0, 0, 1), p, Z);
  expectPoint(static_cast<kglRevolveData *>(onAxis->data)->planeNormal, 0, 1, 0);
  for (kglSurface *s : {ruled, revolve, copy, onAxis}) kglSurfaceRelease(s);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(SurfaceTest, CopiesAreDeepAndMovedOnlyThemselves) {
  PoolWatch pools;
  for (const Made &m : everyType()) {
    kglSurface *s = m.make();
    // Any non-null value will do for the id. It belongs to the one surface, as does the reference
    // count, so the copy must start without either, while sense and offset are carried over.
    s->id = s;
    kglSurfaceReverse(s);
    kglSurfaceSetOffset(s, 0.25);
    auto move = translation(1, 2, 3);
    kglSurface *copy = kglSurfaceCopy(s, move.data());
    EXPECT_EQ(copy->refCount, 0) << m.name;
    EXPECT_EQ(copy->id, nullptr) << m.name;
    EXPECT_EQ(kglSurfaceIsForward(copy), 0) << m.name;
    EXPECT_EQ(copy->offset, 0.25) << m.name;
    auto [u, v] = inside(s, 0.3, 0.6);
    Vec a = at(s, u, v), b = at(copy, u, v);
    EXPECT_NEAR(b[0] - a[0], 1, 1e-9) << m.name;
    EXPECT_NEAR(b[1] - a[1], 2, 1e-9) << m.name;
    EXPECT_NEAR(b[2] - a[2], 3, 1e-9) << m.name;
    // The source goes first. If the copy shared a curve or data block with it, the evaluation
    // below would read released memory.
    kglSurfaceRelease(s);
    EXPECT_EQ(pools.outstanding() > 0, true);
    at(copy, u, v); // still whole after its source is gone
    kglSurfaceRelease(copy);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(SurfaceTest, HundredsOfHoldersKeepASurfaceAlive) {
  PoolWatch pools;
  kglSurface *ruled = kglSurfaceCreateRuled(line(0, 0, 0, 1, 0, 0), line(0, 1, 0, 1, 0, 0));
  // 300 is chosen to exceed 255. An eight-bit count would wrap to 44 and the surface would be
  // freed after 44 releases, long before the last holder is done.
  for (int i = 0; i < 300; i++) ruled->refCount++;
  for (int i = 0; i < 299; i++) kglSurfaceRelease(ruled);
  EXPECT_EQ(ruled->refCount, 1);
  expectPoint(at(ruled, 1, 1).data(), 1, 1, 0);
  kglSurfaceRelease(ruled);
  EXPECT_EQ(pools.outstanding(), 0);
}

// ---------------------------------------------------------------------------
// Scale and transform passes
// ---------------------------------------------------------------------------

TEST_F(SurfaceTest, SharedSurfacesMoveOncePerPass) {
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1);
  // A pass may reach a shared surface several times. The mark left by the first call makes the
  // second do nothing, so the radius is 2 and not 4.
  kglSurfaceScale(cylinder, 2, KGL_PASS_OUTPUT);
  kglSurfaceScale(cylinder, 2, KGL_PASS_OUTPUT);
  expectPoint(at(cylinder, 0, 1).data(), 2, 0, 2);
  kglSurfaceScale(cylinder, 2, 0); // bit 0 always applies
  expectPoint(at(cylinder, 0, 1).data(), 4, 0, 4);
  EXPECT_EQ(cylinder->flags & 0x20000000, 0u);

  // An extrusion's profile moves with it and carries no mark of its own.
  kglCurve *profile = line(0, 0, 0, 1, 0, 0);
  kglSurface *extrude = kglSurfaceCreateExtrude(profile, Z, 1);
  auto move = translation(0, 5, 0);
  // The mark on the surface also protects its profile: the second call stops before reaching the
  // curve, so y ends at 5 and not 10.
  kglSurfaceTransform(extrude, move.data(), KGL_PASS_OUTPUT);
  kglSurfaceTransform(extrude, move.data(), KGL_PASS_OUTPUT);
  expectPoint(at(extrude, 1, 1).data(), 1, 5, 1);
  EXPECT_EQ(profile->flags & KGL_PASS_OUTPUT, 0u);
  kglSurfaceRelease(cylinder);
  kglSurfaceRelease(extrude);
}

TEST_F(SurfaceTest, OffsetsScaleByTheMeanScale) {
  // Scale by 2 and turn a quarter about Z.
  double turn[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  // The mirrored axis counts as -2, so the offset becomes 1.5 * (2 + 2 - 2) / 3 = 1, against 1.5 *
  // 2 = 3 for the turn. The turn has zeros on its diagonal, which shows that the scale comes from
  // the axes and not from the diagonal entries.
  double mirror[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1};
  const std::pair<const double *, double> cases[] = {{turn, 3}, {mirror, 1}};
  for (auto [m, expected] : cases) {
    kglSurface *plane = kglSurfaceCreatePlane(O, X, Y, Z);
    kglSurfaceSetOffset(plane, 1.5);
    kglSurfaceTransform(plane, m, 0);
    EXPECT_DOUBLE_EQ(plane->offset, expected);
    kglSurfaceRelease(plane);
  }
  kglSurface *plane = kglSurfaceCreatePlane(O, X, Y, Z);
  // The normal stays of unit length although Z is halved, because offsets are measured along it.
  // The axes carry the scale of the parameters and must keep their new lengths.
  double squash[16] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1};
  kglSurfaceTransform(plane, squash, 0);
  auto *pd = static_cast<kglPlaneData *>(plane->data);
  expectPoint(pd->normal, 0, 0, 1);
  expectPoint(pd->axisX, 3, 0, 0); // not renormalised
  kglSurfaceRelease(plane);

  kglSurface *torus = kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1);
  double three[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
  kglSurfaceTransform(torus, three, 0);
  auto *t = static_cast<kglTorusData *>(torus->data);
  // The torus holds both unit and scaled axes. A scaling must bring the first group back to length
  // 1 and let the second grow: 3 becomes 9 and 1 becomes 3, so the outermost point is at 9 + 3 =
  // 12.
  for (const double *unit : {t->unitMajorX, t->unitMajorY, t->majorAxisZ, t->minorAxisZ})
    EXPECT_NEAR(norm({unit[0], unit[1], unit[2]}), 1, 1e-12);
  EXPECT_NEAR(norm({t->majorAxisX[0], t->majorAxisX[1], t->majorAxisX[2]}), 9, 1e-12);
  EXPECT_NEAR(norm({t->minorAxisY[0], t->minorAxisY[1], t->minorAxisY[2]}), 3, 1e-12);
  expectPoint(at(torus, 0, 0).data(), 12, 0, 0);
  kglSurfaceRelease(torus);
}

// ---------------------------------------------------------------------------
// NURBS twins
// ---------------------------------------------------------------------------

namespace {

// Distance of a point from the Z axis and its height.
double radial(const Vec &p) { return std::hypot(p[0], p[1]); }

// Samples of a twin over its own ranges.
void eachTwinPoint(const kglSurface *twin, const std::function<void(const Vec &)> &check) {
  // The 7 x 7 samples include both ends of each range, so seams, poles and trimmed edges are
  // covered as well as the inside.
  for (int i = 0; i <= 6; i++)
    for (int j = 0; j <= 6; j++) {
      auto [u, v] = inside(twin, i / 6.0, j / 6.0);
      check(at(twin, u, v));
    }
}

} // namespace

TEST_F(SurfaceTest, NurbsTwinsLieOnTheirSources) {
  struct Twin {
    const char *name;
    std::function<kglSurface *()> make;
    std::function<double(const Vec &)> off; // 0 on the source
  };
  // Each function gives the distance in radius, and some add a comparison that counts as 1 when
  // the height leaves the range. A twin that is on the infinite cylinder but too long therefore
  // fails too.
  const Twin cases[] = {
      {"cylinder", [] { return kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3); },
       [](const Vec &p) { return std::fabs(radial(p) - 2) + (p[2] < -1e-9 || p[2] > 3 + 1e-9); }},
      {"cone",
       [] {
         kglSurface *s = kglSurfaceCreateCone(O, X, Y, Z, 1, 1, 0, 1);
         // The trimmed range tells whether the twin follows the ranges of its source. An untrimmed
         // twin would start at the apex, below height 0.5.
         double v[2] = {0.5, 1};
         kglSurfaceSetVRange(s, v);
         return s;
       },
       [](const Vec &p) { return std::fabs(radial(p) - p[2]) + (p[2] < 0.5 - 1e-9); }},
      {"sphere", [] { return kglSurfaceCreateSphere(O, X, Y, Z, 2); },
       [](const Vec &p) { return std::fabs(norm(p) - 2); }},
      {"torus", [] { return kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1); },
       [](const Vec &p) { return std::fabs(std::hypot(radial(p) - 3, p[2]) - 1); }},
      {"extruded circle", [] { return kglSurfaceCreateExtrude(circle(0, 0, 0, X, Z, 2), Z, 4); },
       [](const Vec &p) { return std::fabs(radial(p) - 2); }},
      {"revolved line",
       [] {
         double p[3] = {0, 0, 0};
         return kglSurfaceCreateRevolve(line(1, 0, 0, 1, 0, 1), p, Z);
       },
       [](const Vec &p) { return std::fabs(radial(p) - 1 - p[2]); }},
  };
  for (const Twin &c : cases) {
    kglSurface *s = c.make();
    kglSurface *twin = kglSurfaceToNurb(s);
    ASSERT_NE(twin, nullptr) << c.name;
    EXPECT_EQ(twin->type, KGL_SURFACE_NURB);
    EXPECT_EQ(twin->refCount, 0);
    // Only the position is compared, not the parameters: a rational circle does not advance evenly
    // with the angle, so equal fractions of the ranges give different points.
    eachTwinPoint(twin, [&](const Vec &p) { EXPECT_NEAR(c.off(p), 0, 1e-9) << c.name; });
    kglSurfaceRelease(twin);
    kglSurfaceRelease(s);
  }
}

TEST_F(SurfaceTest, PlaneAndRuledTwinsMatchTheirSourcePointForPoint) {
  kglSurface *plane = kglSurfaceCreatePlane(O, X, Y, Z);
  // The plane is cut to a finite patch first. Its corners are then compared through the twin's own
  // range ends, whatever numbers those are.
  double u[2] = {0, 2}, v[2] = {0, 3};
  kglSurfaceSetRange(plane, u, v);
  kglSurface *twin = kglSurfaceToNurb(plane);
  ASSERT_NE(twin, nullptr);
  expectPoint(at(twin, twin->rangeU[1], twin->rangeV[1]).data(), 2, 3, 0);
  expectPoint(at(twin, twin->rangeU[0], twin->rangeV[1]).data(), 0, 3, 0);
  kglSurfaceRelease(twin);
  kglSurfaceRelease(plane);

  // Orders 2 and 4: the line is raised before the knots are merged.
  kglSurface *ruled = kglSurfaceCreateRuled(line(0, 0, 0, 3, 0, 0), cubic());
  kglSurfaceReverse(ruled);
  twin = kglSurfaceRuledToNurb(ruled);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(static_cast<knrbSurface *>(twin->data)->uKnots->order, 4);
  // Here equal parameters can be compared directly, as both surfaces run from 0 to 1 and raising a
  // curve's order does not change its parameterisation.
  for (double a : {0.0, 0.3, 0.7, 1.0})
    for (double b : {0.0, 0.5, 1.0})
      EXPECT_LT(distance(at(twin, a, b), at(ruled, a, b)), 1e-9) << a << "," << b;
  EXPECT_EQ(kglSurfaceIsForward(twin), 1); // the ruled entry point carries no sense
  kglSurfaceRelease(twin);
  twin = kglSurfaceToNurb(ruled);
  EXPECT_EQ(kglSurfaceIsForward(twin), 0);
  kglSurfaceRelease(twin);

  // The twin of a trimmed ruled surface runs from 0 to 1 again, so its v = 0 matches the source's
  // 0.25 and its v = 1 matches 0.75.
  double quarter[2] = {0.25, 0.75};
  kglSurfaceSetVRange(ruled, quarter);
  twin = kglSurfaceToNurb(ruled);
  for (double a : {0.0, 0.5, 1.0}) {
    EXPECT_LT(distance(at(twin, a, 0), at(ruled, a, 0.25)), 1e-9) << a;
    EXPECT_LT(distance(at(twin, a, 1), at(ruled, a, 0.75)), 1e-9) << a;
  }
  kglSurfaceRelease(twin);
  kglSurfaceRelease(ruled);
}

TEST_F(SurfaceTest, TwinsKeepTurnsBeyondOnePeriodAndRefuseNurbs) {
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1);
  // Two full turns. The twin counts one unit of u per turn, so its range ends at 2 and the second
  // turn is not dropped.
  double u[2] = {0, 4 * PI};
  kglSurfaceSetURange(cylinder, u);
  kglSurfaceSetOffset(cylinder, 0.5);
  kglSurface *twin = kglSurfaceToNurb(cylinder);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->rangeU[1], 2.0);
  EXPECT_NE(twin->flags & KGL_SURFACE_OFFSET, 0u);
  EXPECT_EQ(twin->offset, 0.5);
  EXPECT_EQ(kglSurfaceToNurb(twin), nullptr);
  EXPECT_EQ(kglSurfaceToNurb(nullptr), nullptr);
  kglSurfaceRelease(twin);
  kglSurfaceRelease(cylinder);
}

// ---------------------------------------------------------------------------
// Simpler forms
// ---------------------------------------------------------------------------

TEST_F(SurfaceTest, GenericSurfacesBecomeSimplerOnes) {
  struct Case {
    const char *name;
    std::function<kglSurface *()> make;
    int type;
    bool flipV, flipU; // the simpler surface runs the other way
  };
  // The recipes capture these arrays by reference, so they are declared in the test itself and
  // live as long as the table.
  double p[3] = {0, 0, 0};
  double down[3] = {0, 0, -2};
  const Case cases[] = {
      {"extruded line", [] { return kglSurfaceCreateExtrude(line(0, 0, 0, 1, 0, 0), Z, 5); },
       KGL_SURFACE_PLANE, false, false},
      {"extruded circle",
       [&] { return kglSurfaceCreateExtrude(circle(0, 0, 0, X, Z, 1), down, 1); },
       KGL_SURFACE_CYLINDER, true, false},
      {"revolved parallel line",
       [&] { return kglSurfaceCreateRevolve(line(3, 0, 0, 0, 0, 2), p, Z); }, KGL_SURFACE_CYLINDER,
       false, false},
      {"revolved slanted line",
       [&] { return kglSurfaceCreateRevolve(line(0, 0, 0, 1, 0, 1), p, Z); }, KGL_SURFACE_CONE,
       false, false},
      {"revolved offset line",
       [&] { return kglSurfaceCreateRevolve(line(1, 0, 2, 1, 0, 1), p, Z); }, KGL_SURFACE_CONE,
       false, false},
      // A half circle: a whole one would cover the sphere twice, the second
      // time inside out.
      {"revolved centred half circle",
       [&] {
         kglCurve *half = circle(0, 0, 1, Z, Y, 2);
         double range[2] = {0, PI};
         // The half from 0 to pi touches the axis at its two ends only, so turning it covers the
         // sphere once.
         kglCurveSetRange(half, range);
         return kglSurfaceCreateRevolve(half, p, Z);
       },
       KGL_SURFACE_SPHERE, false, false},
      {"revolved offset circle",
       [&] { return kglSurfaceCreateRevolve(circle(3, 0, 0, X, Y, 1), p, Z); }, KGL_SURFACE_TORUS,
       true, false},
      {"revolved offset circle, other side",
       [&] {
         // Turning the circle's normal round reverses the direction in which it is run through, so
         // this torus needs no flip in V, unlike the one before.
         double minusY[3] = {0, -1, 0};
         return kglSurfaceCreateRevolve(circle(3, 0, 0, Z, minusY, 1), p, Z);
       },
       KGL_SURFACE_TORUS, false, false},
      {"ruled lines",
       [] { return kglSurfaceCreateRuled(line(0, 0, 0, 2, 0, 0), line(0, 1, 1, 2, 0, 0)); },
       KGL_SURFACE_PLANE, false, false},
      {"ruled equal circles",
       [] { return kglSurfaceCreateRuled(circle(0, 0, 0, X, Z, 1), circle(0, 0, 2, X, Z, 1)); },
       KGL_SURFACE_CYLINDER, false, false},
      {"ruled circles of radii 1 and 2",
       [] { return kglSurfaceCreateRuled(circle(0, 0, 0, X, Z, 1), circle(0, 0, 2, X, Z, 2)); },
       KGL_SURFACE_CONE, false, false},
      {"ruled circles against their normal",
       [] { return kglSurfaceCreateRuled(circle(0, 0, 2, X, Z, 1), circle(0, 0, 0, X, Z, 1)); },
       KGL_SURFACE_CYLINDER, false, true},
  };
  for (const Case &c : cases) {
    PoolWatch pools;
    kglSurface *s = c.make();
    // The offset is part of each evaluated point, so the distance check below also proves the
    // side. Its sign may change, since the simpler surface can have the opposite normal; hence
    // only the size is compared here.
    kglSurfaceSetOffset(s, 0.125); // stays on the same side of the surface
    kglSurface *simple = kglSurfaceFromSurface(s);
    ASSERT_NE(simple, nullptr) << c.name;
    EXPECT_EQ(simple->type, c.type) << c.name;
    EXPECT_EQ(std::fabs(simple->offset), 0.125) << c.name;
    // The same points at the corresponding parameters, and the same sense.
    for (double a : {0.1, 0.5, 0.9}) {
      for (double b : {0.2, 0.7}) {
        auto [u, v] = inside(s, a, b);
        // A flipped direction pairs a fraction with its complement. For the circle extruded
        // downwards, v = 0.2 on the source is at z = -0.4. The cylinder's v runs from -1 to 0
        // along (0, 0, 2), so fraction 0.8 gives v = -0.2 and the same height.
        auto [su, sv] = inside(simple, c.flipU ? 1 - a : a, c.flipV ? 1 - b : b);
        EXPECT_LT(distance(at(s, u, v), at(simple, su, sv)), 1e-9) << c.name << " " << a << b;
        Vec n1 = normalAt(s, u, v), n2 = normalAt(simple, su, sv);
        // Evaluation ignores the reversed flag, so it is applied by hand. Two surfaces agree when
        // the normals match after that, even if the raw ones are opposite.
        if (!kglSurfaceIsForward(s)) n1 = {-n1[0], -n1[1], -n1[2]};
        if (!kglSurfaceIsForward(simple)) n2 = {-n2[0], -n2[1], -n2[2]};
        EXPECT_GT(dot(n1, n2), 0.999) << c.name << " sense";
      }
    }
    kglSurfaceRelease(simple);
    kglSurfaceRelease(s);
    EXPECT_EQ(pools.outstanding(), 0) << c.name;
  }
}

TEST_F(SurfaceTest, SurfacesThatAreNoSimplerOnesGiveNone) {
  double p[3] = {0, 0, 0}, slant[3] = {1, 0, 1};
  // Some of these are flat or nearly simple and still refused. Lines of lengths 1 and 2 bound a
  // trapezoid, whose parameters no plane reproduces. Concentric circles and a turned radial line
  // give flat rings without height, and a line on the axis has radius 0.
  const std::pair<const char *, std::function<kglSurface *()>> cases[] = {
      {"line with circle",
       [] { return kglSurfaceCreateRuled(line(0, 0, 0, 1, 0, 0), circle(0, 0, 1, X, Z, 1)); }},
      {"lines of other lengths",
       [] { return kglSurfaceCreateRuled(line(0, 0, 0, 1, 0, 0), line(0, 1, 0, 2, 0, 0)); }},
      {"circles with one centre",
       [] { return kglSurfaceCreateRuled(circle(0, 0, 0, X, Z, 1), circle(0, 0, 0, X, Z, 2)); }},
      {"line along its extrusion",
       [] { return kglSurfaceCreateExtrude(line(0, 0, 0, 1, 1, 1), Z, 1); }},
      {"circle extruded aslant",
       [&] { return kglSurfaceCreateExtrude(circle(0, 0, 0, X, Z, 1), slant, 1); }},
      {"revolved axis", [&] { return kglSurfaceCreateRevolve(line(0, 0, 0, 0, 0, 1), p, Z); }},
      {"revolved radial line",
       [&] { return kglSurfaceCreateRevolve(line(1, 0, 0, 1, 0, 0), p, Z); }},
      {"extruded cubic", [] { return kglSurfaceCreateExtrude(cubic(), Z, 1); }},
      {"cylinder", [] { return kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1); }},
  };
  for (const auto &[name, make] : cases) {
    kglSurface *s = make();
    EXPECT_EQ(kglSurfaceFromSurface(s), nullptr) << name;
    kglSurfaceRelease(s);
  }
  // A NURBS surface keeps its surface rather than ending the run.
  kglSurface *sphere = kglSurfaceCreateSphere(O, X, Y, Z, 1);
  kglSurface *twin = kglSurfaceToNurb(sphere);
  // The count is compared with its earlier value, so warnings raised before this point do not
  // matter.
  int warnings = kpgWarningGetCount();
  EXPECT_EQ(kglSurfaceFromSurface(twin), nullptr);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 1);
  kglSurfaceRelease(twin);
  kglSurfaceRelease(sphere);
}

TEST_F(SurfaceTest, SimplerFormsCarrySenseAndOffset) {
  kglSurface *extrude = kglSurfaceCreateExtrude(line(0, 0, 0, 1, 0, 0), Z, 5);
  kglSurfaceReverse(extrude);
  kglSurfaceSetOffset(extrude, 0.125);
  kglSurface *plane = kglSurfaceFromSurface(extrude);
  ASSERT_NE(plane, nullptr);
  auto *pd = static_cast<kglPlaneData *>(plane->data);
  expectPoint(pd->axisX, 1, 0, 0);
  // The sweep direction times its length, Z * 5, becomes the plane's second axis. This way v keeps
  // its meaning as a fraction of the sweep.
  expectPoint(pd->axisY, 0, 0, 5);
  EXPECT_EQ(kglSurfaceIsForward(plane), 0);
  EXPECT_NE(plane->flags & KGL_SURFACE_OFFSET, 0u);
  EXPECT_EQ(plane->offset, 0.125);
  EXPECT_EQ(extrude->type, KGL_SURFACE_EXTRUDE); // the source is left as it was
  kglSurfaceRelease(plane);
  kglSurfaceRelease(extrude);

  double down[3] = {0, 0, -2};
  kglSurface *tube = kglSurfaceCreateExtrude(circle(0, 0, 0, X, Z, 1), down, 1);
  kglSurface *cylinder = kglSurfaceFromSurface(tube);
  // The axis follows the circle's normal Z, not the sweep, which runs against it. The range from
  // -1 to 0 then puts the cylinder back where the sweep was, from z = -2 to 0, and the reversed
  // sense makes up for the turned normal.
  expectPoint(static_cast<kglFrameData *>(cylinder->data)->axisZ, 0, 0, 2);
  EXPECT_EQ(cylinder->rangeV[0], -1);
  EXPECT_EQ(cylinder->rangeV[1], 0);
  EXPECT_EQ(kglSurfaceIsForward(cylinder), 0);
  kglSurfaceRelease(cylinder);
  kglSurfaceRelease(tube);
}

TEST_F(SurfaceTest, NurbsSurfaceCheckUsesTheCountedArrayCheck) {
  double base[3] = {0, 0, 0};
  knrbSurface *nurbs = knrbSurfaceCreateSphere(base, X, Y, Z, 1, 0, PI, -1, 1);
  ASSERT_NE(nurbs, nullptr);
  EXPECT_EQ(knrbSurfaceCheck(nurbs), 0);
  auto *row = nurbs->net->rows[1];
  // One missing row must make the check fail. The pointer is put back before the free, which would
  // otherwise not see that row and leave it behind.
  nurbs->net->rows[1] = nullptr;
  EXPECT_EQ(knrbSurfaceCheck(nurbs), -1);
  nurbs->net->rows[1] = row;
  knrbSurfaceFree(nurbs);
}

TEST_F(SurfaceTest, MonitorTracesConstructorsAndSettings) {
  // Tracing is switched on for this module alone and off again before the checks, so the other
  // tests run without it.
  kpgMonitorSetFlags(kglModuleIndex, (uint32_t)KGL_MONITOR_SURFACE | KGL_MONITOR_SETTINGS);
  kpgtest::Capture capture;
  // The zero major radius makes the torus constructor pass the work on to the sphere's, so both
  // messages appear, the torus first.
  kglSurface *sphere = kglSurfaceCreateTorus(O, X, Y, Z, 0, X, Y, Z, 1);
  kglSetTolerance(2);
  std::string out = capture.take();
  kpgMonitorSetFlags(kglModuleIndex, 0);
  EXPECT_NE(out.find("kgltest MONITOR:kgl: Creating torus surface\n"), std::string::npos) << out;
  EXPECT_LT(out.find("Creating torus surface"), out.find("Creating sphere surface")) << out;
  EXPECT_NE(out.find("Tolerance set to 0.002\n"), std::string::npos) << out;
  kglSetTolerance(0);
  kglSurfaceRelease(sphere);
}
