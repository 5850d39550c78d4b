// Surface creation: analytic shapes (their points lie on the shapes), sweeps,
// ruled and bilinear surfaces, degree/number/multiplicity form, surfaces
// through curves, and the polygon frame transform behind revolution.
#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

const double pi = 3.141592653589793;
// In this unplaced frame local and global coordinates agree, so expected points can be written
// down directly.
const double kOrigin[3] = {0, 0, 0}, kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// A placed frame: origin (1, -2, 3), axes turned about (1, 1, 1).
struct Frame {
  double o[3] = {1, -2, 3}, x[3], y[3], z[3];
  // A rotation keeps the axes at unit length, perpendicular and right-handed. local() depends on
  // that, because it inverts the frame with plain dot products.
  Frame() {
    // The rotation formula needs a unit axis, hence k = 1 / sqrt(3); the angle is 0.7 radians.
    double c = std::cos(0.7), s = std::sin(0.7), k = 1 / std::sqrt(3.0);
    double axis[3] = {k, k, k};
    const double *units[3] = {kX, kY, kZ};
    double *out[3] = {x, y, z};
    for (int a = 0; a < 3; a++) { // Rodrigues' rotation of each unit axis
      const double *v = units[a];
      // Cross product axis x v: the direction in which v starts to move as it turns.
      double cr[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                      axis[0] * v[1] - axis[1] * v[0]};
      double d = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
      // v cos a + (axis x v) sin a + axis (axis . v)(1 - cos a); the last term restores the part
      // of v along the axis, which the turn must leave alone.
      for (int i = 0; i < 3; i++) out[a][i] = v[i] * c + cr[i] * s + axis[i] * d * (1 - c);
    }
  }
  // Local coordinates of a global point.
  void local(const double p[3], double l[3]) const {
    double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    // Projecting the offset onto each axis gives the coordinate along it, with no matrix to invert
    // since the axes are orthonormal.
    l[0] = dot(d, x), l[1] = dot(d, y), l[2] = dot(d, z);
  }
  static double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  }
};

// Largest value of residual(local point) over an n x n grid of the surface.
template <typename Residual>
double worstResidual(const knrbSurface *s, const Frame &f, Residual residual, int n = 30) {
  double u[2], v[2], worst = 0.0;
  knrbSurfaceGetRange(s, u, v);
  // Both loops include n, so the borders of the surface, where poles and seams lie, are tested
  // too: the default 30 gives 31 x 31 points.
  for (int i = 0; i <= n; i++)
    for (int j = 0; j <= n; j++) {
      double p[3], l[3];
      knrbSurfaceGetPoint(s, u[0] + (u[1] - u[0]) * i / n, v[0] + (v[1] - v[0]) * j / n, p);
      f.local(p, l);
      // The absolute value lets a residual be signed, so a point inside the shape counts as much
      // as one outside.
      worst = std::max(worst, std::fabs(residual(l)));
    }
  return worst;
}

// Distance from the local z axis; it expects the output of Frame::local, not a global point.
double radial(const double l[3]) { return std::sqrt(l[0] * l[0] + l[1] * l[1]); }

} // namespace

TEST(KnrbSurfaceCreateAnalytic, FullCylinder) {
  Frame f;
  SurfacePtr s(knrbSurfaceCreateCylinder(f.o, f.x, f.y, f.z, 2.5, 4.0, 0, 2 * pi));
  ASSERT_NE(s, nullptr);
  // A full turn is four quarter arcs that share their end points: 4 * 2 + 1 = 9. With order 3 that
  // needs 12 knots, and the joins at 0.25, 0.5 and 0.75 are double.
  EXPECT_EQ(s->net->uCount, 9);
  EXPECT_EQ(s->net->vCount, 2);
  EXPECT_EQ(knotsOf(s->uKnots),
            (std::vector<double>{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}));
  EXPECT_EQ(knotsOf(s->vKnots), (std::vector<double>{0, 0, 1, 1}));
  // Even rows lie on the circle with weight 1. Odd rows are the corners of the quarter arcs, whose
  // weight is the cosine of half the arc, cos 45 degrees = sqrt(0.5).
  for (int u = 0; u < 9; u++) EXPECT_NEAR(s->net->rows[u][1][3], u % 2 ? std::sqrt(0.5) : 1, 1e-15);
  EXPECT_EQ(s->rational, 1);
  EXPECT_EQ(s->flags, KNRB_SURFACE_CLOSED_U);
  EXPECT_LT(worstResidual(s.get(), f, [](const double l[3]) { return radial(l) - 2.5; }), 2.5e-12);
  // Zero for heights 0 .. 4, otherwise the distance past the nearer end: z = -0.1 gives -0.1 and z
  // = 4.1 gives 0.1. At most one of the two terms differs from zero.
  EXPECT_LT(worstResidual(
                s.get(), f,
                [](const double l[3]) { return std::min(l[2], 0.0) + std::max(l[2] - 4, 0.0); }),
            1e-12);
  // A quarter turn fits in one arc, so three points suffice and there are no interior knots.
  SurfacePtr quarter(knrbSurfaceCreateCylinder(kOrigin, kX, kY, kZ, 1, 1, 0, pi / 2));
  EXPECT_EQ(quarter->net->uCount, 3);
  EXPECT_EQ(knotsOf(quarter->uKnots), (std::vector<double>{0, 0, 0, 1, 1, 1}));
}

TEST(KnrbSurfaceCreateAnalytic, ConeWithAZeroRadiusHasAPole) {
  Frame f;
  SurfacePtr s(knrbSurfaceCreateCone(f.o, f.x, f.y, f.z, 3.0, 0.0, 5.0, 0, 2 * pi));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, KNRB_SURFACE_POLE_V_END | KNRB_SURFACE_CLOSED_U);
  // All nine points of the second column must fall on the apex at local (0, 0, 5), whatever their
  // weights.
  for (int u = 0; u < 9; u++) {
    double c[3], l[3];
    cartesian(s->net->rows[u][1], c);
    f.local(c, l);
    EXPECT_NEAR(radial(l), 0, 1e-14);
    EXPECT_NEAR(l[2], 5, 1e-14);
  }
  // r(z) = r0 + (r1 - r0) z / h, for either radius the larger.
  for (auto [r0, r1] : {std::pair{3.0, 0.0}, std::pair{1.0, 2.0}, std::pair{0.0, 2.0}}) {
    // The partial turn from 0.3 to 4.0 also covers an arc that does not start on the x axis.
    SurfacePtr c(knrbSurfaceCreateCone(f.o, f.x, f.y, f.z, r0, r1, 5.0, 0.3, 4.0));
    // The radius must change linearly with height: for radii 1 and 2 it is 1.5 at z = 2.5.
    EXPECT_LT(
        worstResidual(c.get(), f,
                      [&](const double l[3]) { return radial(l) - (r0 + (r1 - r0) * l[2] / 5); }),
        3e-12)
        << r0 << " " << r1;
  }
  SurfacePtr apexFirst(knrbSurfaceCreateCone(kOrigin, kX, kY, kZ, 0.0, 1.0, 1.0, 0, 2 * pi));
  EXPECT_EQ(apexFirst->flags, KNRB_SURFACE_POLE_V_START | KNRB_SURFACE_CLOSED_U);
}

TEST(KnrbSurfaceCreateAnalytic, FullSphere) {
  Frame f;
  SurfacePtr s(knrbSurfaceCreateSphere(f.o, f.x, f.y, f.z, 2.0, 0, 2 * pi, -pi / 2, pi / 2));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->net->uCount, 9);
  // V spans half a turn, two quarter arcs, hence 2 * 2 + 1 points.
  EXPECT_EQ(s->net->vCount, 5);
  EXPECT_EQ(s->flags, 0x61);
  for (int u = 0; u < 9; u++) {
    double c[3], l[3];
    cartesian(s->net->rows[u][0], c);
    f.local(c, l);
    EXPECT_NEAR(l[0], 0, 1e-14);
    EXPECT_NEAR(l[1], 0, 1e-14);
    EXPECT_NEAR(l[2], -2, 1e-14); // the south pole
  }
  auto onSphere = [](const double l[3]) { return std::sqrt(Frame::dot(l, l)) - 2.0; };
  EXPECT_LT(worstResidual(s.get(), f, onSphere), 2e-12);
  // The local point at (u, v) is r (cos v cos u, cos v sin u, sin v) for
  // the corners of a patch.
  SurfacePtr patch(knrbSurfaceCreateSphere(kOrigin, kX, kY, kZ, 2.0, 0.5, 2.0, -0.4, 1.1));
  double p[3];
  knrbSurfaceGetPoint(patch.get(), 0, 0, p);
  EXPECT_NEAR(p[0], 2 * std::cos(-0.4) * std::cos(0.5), 1e-14);
  EXPECT_NEAR(p[1], 2 * std::cos(-0.4) * std::sin(0.5), 1e-14);
  EXPECT_NEAR(p[2], 2 * std::sin(-0.4), 1e-14);
  knrbSurfaceGetPoint(patch.get(), 1, 1, p);
  EXPECT_NEAR(p[0], 2 * std::cos(1.1) * std::cos(2.0), 1e-14);
  EXPECT_NEAR(p[2], 2 * std::sin(1.1), 1e-14);
}

TEST(KnrbSurfaceCreateAnalytic, FullTorus) {
  Frame f;
  double R = 5, r = 1.5;
  double majorX[3], majorY[3], minorX[3], minorY[3];
  for (int i = 0; i < 3; i++) {
    // The lengths of the axis vectors carry the radii: 5 for the major pair and 1.5 for the minor
    // pair. The minor Y axis follows the frame's z, so the tube circle stands upright in a plane
    // through the torus axis.
    majorX[i] = R * f.x[i], majorY[i] = R * f.y[i];
    minorX[i] = r * f.x[i], minorY[i] = r * f.z[i];
  }
  SurfacePtr s(knrbSurfaceCreateTorus(f.o, majorX, majorY, f.z, minorX, minorY, f.z, 1, 1, 0,
                                      2 * pi, 0, 2 * pi));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->net->uCount, 9);
  EXPECT_EQ(s->net->vCount, 9);
  EXPECT_EQ(s->flags, 0x11);
  EXPECT_LT(worstResidual(s.get(), f,
                          [&](const double l[3]) {
                            // a is the offset from the centre circle of the tube within the
                            // upright plane; with the height it gives the distance to that circle.
                            // At radial 6.5 and height 0, a = 1.5 and the residual is 0.
                            double a = radial(l) - R;
                            return std::sqrt(a * a + l[2] * l[2]) - r;
                          }),
            5e-12);
  // The row at U = 0 is the tube circle R X + r (cos v X + sin v Z); U turns
  // it from X toward Y.
  double mx[3] = {R, 0, 0}, my[3] = {0, R, 0}, nx[3] = {r, 0, 0}, ny[3] = {0, 0, r};
  SurfacePtr part(knrbSurfaceCreateTorus(kOrigin, mx, my, kZ, nx, ny, kZ, 1, 1, 0, pi / 2, 0, pi));
  double p[3];
  // V covers half a turn, so 0.5 is the quarter point by symmetry: the top of the tube, at (5, 0,
  // 1.5).
  knrbSurfaceGetPoint(part.get(), 0, 0.5, p);
  EXPECT_NEAR(p[0], R, 1e-14);
  EXPECT_NEAR(p[2], r, 1e-14);
  // The end of the quarter turn in U at tube angle 0 is the outermost point, carried from +X to +Y
  // at distance 5 + 1.5.
  knrbSurfaceGetPoint(part.get(), 1, 0, p);
  EXPECT_NEAR(p[0], 0, 1e-14);
  EXPECT_NEAR(p[1], R + r, 1e-14);
}

TEST(KnrbSurfaceCreateAnalytic, ErrorsOfEachConstructor) {
  double major[3] = {2, 0, 0}, zero[3] = {0, 0, 0};
  const struct {
    const char *name;
    // A callable and not a finished surface, so each constructor runs inside the loop, after the
    // error has been cleared.
    std::function<knrbSurface *()> make;
    int error;
  } cases[] = {
      {"cone angles", [] { return knrbSurfaceCreateCone(kOrigin, kX, kY, kZ, 1, 2, 1, 1, 1); },
       KNRB_ERR_CONE},
      {"cone radii", [] { return knrbSurfaceCreateCone(kOrigin, kX, kY, kZ, 0, 0, 1, 0, 1); },
       KNRB_ERR_CONE},
      {"cylinder", [] { return knrbSurfaceCreateCylinder(kOrigin, kX, kY, kZ, 1, 1, 2, 2); },
       KNRB_ERR_CYLINDER},
      {"sphere u", [] { return knrbSurfaceCreateSphere(kOrigin, kX, kY, kZ, 1, 0, 0, 0, 1); },
       KNRB_ERR_SPHERE},
      {"sphere v", [] { return knrbSurfaceCreateSphere(kOrigin, kX, kY, kZ, 1, 0, 1, 1, 1); },
       KNRB_ERR_SPHERE},
      {"torus angles",
       [&] { return knrbSurfaceCreateTorus(kOrigin, major, kY, kZ, kX, kZ, kZ, 1, 1, 0, 1, 2, 2); },
       KNRB_ERR_TORUS},
      {"torus radius",
       [&] { return knrbSurfaceCreateTorus(kOrigin, zero, kY, kZ, kX, kZ, kZ, 1, 1, 0, 1, 0, 1); },
       KNRB_ERR_TORUS},
  };
  for (const auto &c : cases) {
    clearError();
    EXPECT_EQ(c.make(), nullptr) << c.name;
    EXPECT_EQ(lastError(), c.error) << c.name;
  }
  // A cylinder of radius 0 is degenerate, not an error: every row is a pole.
  SurfacePtr thin(knrbSurfaceCreateCylinder(kOrigin, kX, kY, kZ, 0, 1, 0, pi));
  ASSERT_NE(thin, nullptr);
  // A division by the zero radius would leave NaN or infinity in the points, which is what this
  // loop looks for.
  for (int u = 0; u < thin->net->uCount; u++)
    for (int v = 0; v < 2; v++) EXPECT_TRUE(std::isfinite(thin->net->rows[u][v][0]));
}

TEST(KnrbSurfaceCreateRevolve, StraightProfileMakesACylinder) {
  double a[3] = {2, 0, 1}, b[3] = {2, 0, 4};
  CurvePtr profile(knrbCurveCreateLine(a, b));
  // Axis and reference are deliberately not unit vectors, and the reference points along -Y, away
  // from the profile. The start angle and radius must still come from the profile.
  double axis[3] = {0, 0, 3}, reference[3] = {0, -2, 0};
  SurfacePtr s(knrbSurfaceCreateRevolve(kOrigin, axis, reference, profile.get(), 0, 2 * pi));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->net->uCount, 9);
  EXPECT_EQ(s->rational, 1);
  EXPECT_EQ(s->flags, KNRB_SURFACE_CLOSED_U);
  // The row at U = 0 is the profile itself.
  for (int v = 0; v < 2; v++) {
    double c[3];
    cartesian(s->net->rows[0][v], c);
    const double *expected = v ? b : a;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], expected[k], 1e-15);
  }
  // 0.125 is exact in binary, so the loop hits t = 1 itself and the knots at the quarter joins.
  for (double t = 0; t <= 1; t += 0.125) {
    double p[3];
    // Halfway along a profile from z = 1 to z = 4 the height is 2.5 at every angle.
    knrbSurfaceGetPoint(s.get(), t, 0.5, p);
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1]), 2.0, 1e-14);
    EXPECT_NEAR(p[2], 2.5, 1e-14);
  }
  // Right-handed about the axis: a quarter turn takes +X to +Y.
  SurfacePtr quarter(knrbSurfaceCreateRevolve(kOrigin, axis, reference, profile.get(), 0, pi / 2));
  double p[3];
  knrbSurfaceGetPoint(quarter.get(), 1, 0, p);
  EXPECT_NEAR(p[0], 0, 1e-15);
  EXPECT_NEAR(p[1], 2, 1e-15);
}

TEST(KnrbSurfaceCreateRevolve, RationalProfileKeepsItsDistanceFromTheAxis) {
  CurvePtr profile(sampleRationalCubic());
  Frame f;
  SurfacePtr s(knrbSurfaceCreateRevolve(f.o, f.z, f.x, profile.get(), 0.2, 4.0));
  ASSERT_NE(s, nullptr);
  // Sharing the profile's knots makes V the profile's own parameter, so the loops below can
  // compare the surface at (u, t) with the curve at t.
  EXPECT_EQ(knotsOf(s->vKnots), knotsOf(profile.get()));
  for (double t : {0.0, 0.1, 0.45, 0.5, 0.9, 1.0}) {
    double c[3], lc[3];
    knrbCurveGetPoint(profile.get(), t, c);
    f.local(c, lc);
    for (double u = 0; u <= 1; u += 0.1) {
      double p[3], l[3];
      knrbSurfaceGetPoint(s.get(), u, t, p);
      f.local(p, l);
      // Turning about the axis may change the angle only: distance and height have to match those
      // of the profile point for every u.
      EXPECT_NEAR(radial(l), radial(lc), 1e-12);
      EXPECT_NEAR(l[2], lc[2], 1e-12);
    }
  }
}

TEST(KnrbSurfaceCreateRevolve, Errors) {
  CurvePtr profile(sampleCubic());
  double zero[3] = {0, 0, 0}, twice[3] = {0, 0, 2};
  // The rows are an empty angle range, a zero axis, a zero reference, a reference parallel to the
  // axis and a null curve. The newline ending the general text keeps it from matching the longer
  // message about parallel axes.
  struct {
    const double *axis, *reference;
    double a0, a1;
    const knrbCurve *curve;
    const char *text;
  } cases[] = {
      {kZ, kX, 1, 1, profile.get(), "Invalid input to knrbSurfaceCreateRevolve\n"},
      {zero, kX, 0, 1, profile.get(), "Invalid input to knrbSurfaceCreateRevolve\n"},
      {kZ, zero, 0, 1, profile.get(), "Invalid input to knrbSurfaceCreateRevolve\n"},
      {kZ, twice, 0, 1, profile.get(),
       "Invalid input to knrbSurfaceCreateRevolve - parallel axes\n"},
      {kZ, kX, 0, 1, nullptr, "Invalid input to knrbSurfaceCreateRevolve\n"},
  };
  for (const auto &c : cases) {
    // Each capture has to be closed by GetCapturedStderr before the next one starts, so the pair
    // sits inside the loop.
    testing::internal::CaptureStderr();
    clearError();
    EXPECT_EQ(knrbSurfaceCreateRevolve(kOrigin, c.axis, c.reference, c.curve, c.a0, c.a1), nullptr);
    EXPECT_EQ(lastError(), KNRB_ERR_REVOLVE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.text), std::string::npos) << c.text;
  }
  // A profile point of weight 0 has no position to turn.
  CurvePtr weightless(sampleCubic());
  weightless->polygon->points[2][3] = 0.0;
  clearError();
  EXPECT_EQ(knrbSurfaceCreateRevolve(kOrigin, kZ, kX, weightless.get(), 0, 1), nullptr);
  EXPECT_EQ(lastError(), KNRB_ERR_REVOLVE);
}

TEST(KnrbControlPolygonTransformToLocal, UndoesTheMapAndRefusesSingularFrames) {
  CurvePtr c(sampleRationalCubic());
  knrbControlPolygon *copy = knrbControlPolygonCopy(c->polygon);
  Frame f;
  // Converting to local coordinates and mapping back with the same frame must restore the points;
  // c stays unchanged as the reference.
  ASSERT_EQ(knrbControlPolygonTransformToLocal(copy, f.o, f.x, f.y, f.z), 0);
  knrbControlPolygonMap(copy, f.o, f.x, f.y, f.z);
  for (int i = 0; i < copy->count; i++)
    for (int k = 0; k < 4; k++) EXPECT_NEAR(copy->points[i][k], c->polygon->points[i][k], 1e-13);
  clearError();
  // Using kX for two axes makes the frame singular, so there is no inverse. The refusal has to
  // come before any point is written, as the loop below checks.
  EXPECT_EQ(knrbControlPolygonTransformToLocal(copy, f.o, kX, kX, kZ), -1);
  EXPECT_EQ(lastError(), KNRB_ERR_POLYGON_TRANSFORM_LOCAL);
  for (int i = 0; i < copy->count; i++) // untouched by the failed call
    for (int k = 0; k < 4; k++) EXPECT_NEAR(copy->points[i][k], c->polygon->points[i][k], 1e-13);
  knrbControlPolygonFree(copy);
}

TEST(KnrbSurfaceCreateSweeps, ExtrudeRuledAndBilinear) {
  CurvePtr c(sampleRationalCubic());
  double d[3] = {0.5, -1, 2};
  SurfacePtr e(knrbSurfaceCreateExtrude(c.get(), d, -1.0, 3.0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->rational, 1);
  EXPECT_EQ(knotsOf(e->vKnots), (std::vector<double>{0, 0, 1, 1}));
  CurvePtr c2(sampleRationalCubic());
  // The points are homogeneous, so a shift by 3 in z means adding 3 times the weight; adding a
  // plain 3 would move points of other weights by a different distance.
  for (int i = 0; i < c2->polygon->count; i++)
    c2->polygon->points[i][2] += 3 * c2->polygon->points[i][3];
  const knrbCurve *pair[2] = {c.get(), c2.get()};
  SurfacePtr ruled(knrbSurfaceCreateRuled(pair)), ruledV(knrbSurfaceCreateRuledV(pair));
  ASSERT_NE(ruled, nullptr);
  ASSERT_NE(ruledV, nullptr);
  EXPECT_EQ(ruledV->net->uCount, 2);
  for (double t : {0.0, 0.3, 0.55, 1.0})
    for (double s : {0.0, 0.25, 1.0}) {
      // The ruled surface runs along the curves in U, while the RuledV one has them as its two
      // rows, so its parameters are swapped to (s, t).
      double p[3], q[3], r[3], x[3];
      knrbCurveGetPoint(c.get(), t, p);
      knrbSurfaceGetPoint(e.get(), t, s, q);
      // The sweep runs from -1 to 3 times d as s goes from 0 to 1. At s = 0.25 the factor is 0 and
      // the profile itself must appear.
      for (int k = 0; k < 3; k++) EXPECT_NEAR(q[k], p[k] + (-1 + 4 * s) * d[k], 1e-13);
      // The second curve is the first moved by 3 in z.
      knrbSurfaceGetPoint(ruled.get(), t, s, r);
      knrbSurfaceGetPoint(ruledV.get(), s, t, x);
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(r[k], p[k] + (k == 2 ? 3 * s : 0), 1e-13);
        EXPECT_NEAR(x[k], r[k], 1e-13);
      }
    }
  // Curves that do not pair their control points are refused.
  CurvePtr shorter(
      makeCurve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  const knrbCurve *mismatched[2] = {c.get(), shorter.get()};
  EXPECT_EQ(knrbSurfaceCreateRuled(mismatched), nullptr);
  EXPECT_EQ(knrbSurfaceCreateRuledV(mismatched), nullptr);

  const double corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 1}};
  SurfacePtr b(knrbSurfaceCreateBilinear(corners));
  EXPECT_EQ(b->rational, 0);
  EXPECT_EQ(b->flags, 0);
  // Same order as the corners: U changes fastest, so corner 1 is at (1, 0) and corner 2 at (0, 1).
  const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; i++) {
    double p[3];
    knrbSurfaceGetPoint(b.get(), uv[i][0], uv[i][1], p);
    for (int k = 0; k < 3; k++) EXPECT_EQ(p[k], corners[i][k]);
  }
  // Corners 0 and 2, the two with U = 0, coincide, so that edge shrinks to a point.
  const double triangle[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 1, 1}};
  SurfacePtr t(knrbSurfaceCreateBilinear(triangle));
  EXPECT_EQ(t->flags, KNRB_SURFACE_POLE_U_START);
}

TEST(KnrbSurfaceCreateFromDNM, RationalByteKnotsAndErrors) {
  // 3 x 2 points, Cartesian with weights, V-major.
  double points[6][4] = {{0, 0, 0, 1}, {1, 0, 1, 1}, {2, 0, 0, 1},
                         {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 0, 1}};
  // Degrees 2 and 1 mean orders 3 and 2. Type 2 comes with null knot arrays, and the constructor
  // then makes clamped knots over 0 .. 1.
  int degrees[2] = {2, 1}, counts[2] = {3, 2}, types[2] = {2, 2}, values[2] = {0, 0};
  SurfacePtr plain(knrbSurfaceCreateFromDNM(-1, degrees, counts, points, types, values, nullptr,
                                            nullptr, nullptr, nullptr));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->rational, 0);
  EXPECT_EQ(knotsOf(plain->uKnots), (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(knotsOf(plain->vKnots), (std::vector<double>{0, 0, 1, 1}));
  // With -1 as first argument the weights decide: all 1 gave a non-rational surface, and this
  // single 0.5 makes it rational. The array keeps the change for the calls that follow.
  points[4][3] = 0.5;
  SurfacePtr weighted(knrbSurfaceCreateFromDNM(-1, degrees, counts, points, types, values, nullptr,
                                               nullptr, nullptr, nullptr));
  EXPECT_EQ(weighted->rational, 1);
  // Point 4 is u = 1, v = 1 with x = 1, so its stored x is 1 * 0.5.
  EXPECT_EQ(weighted->net->rows[1][1][0], 0.5); // stored weighted
  SurfacePtr forced(knrbSurfaceCreateFromDNM(7, degrees, counts, points, types, values, nullptr,
                                             nullptr, nullptr, nullptr));
  // The argument 7 is stored as a plain 1.
  EXPECT_EQ(forced->rational, 1);
  // Given knots with multiplicities, unclamped in U: clamped on the way.
  int uMult[4] = {1, 2, 2, 1};
  double uVals[4] = {-1, 0, 1, 2};
  // U takes the given values, V the generated ones. The multiplicities expand -1, 0, 1, 2 to -1,
  // 0, 0, 1, 1, 2: six knots for 3 points of order 3, valid over 0 .. 1.
  int withValues[2] = {1, 2}, valueCounts[2] = {4, 0};
  SurfacePtr given(knrbSurfaceCreateFromDNM(1, degrees, counts, points, withValues, valueCounts,
                                            uMult, nullptr, uVals, nullptr));
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(knotsOf(given->uKnots), (std::vector<double>{0, 0, 0, 1, 1, 1}));

  const char *input = "Invalid input to knrbSurfaceCreateFromDNM\n";
  const char *knots = "Invalid knot definition given to knrbSurfaceCreateFromDNM\n";
  int negative[2] = {-1, 1}, huge[2] = {60, 1}, none[2] = {0, 2}, twoByTwo[2] = {2, 2};
  int badType[2] = {2, 9};
  double zeroWeight[6][4] = {{0, 0, 0, 1}, {1, 0, 1, 0}, {2, 0, 0, 1},
                             {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 0, 1}};
  // Both messages come with the same error number, so the captured text is what tells bad input
  // from bad knots.
  struct {
    const int *degrees, *counts, *types;
    const double (*points)[4];
    const char *text;
  } cases[] = {
      {negative, counts, types, points, input},  {degrees, none, types, points, input},
      {degrees, counts, types, nullptr, input},  {degrees, counts, types, zeroWeight, input},
      {huge, counts, types, points, knots},      // an order the basis arrays cannot hold
      {degrees, twoByTwo, types, points, knots}, // fewer points than the U order
      {degrees, counts, badType, points, knots},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    clearError();
    EXPECT_EQ(knrbSurfaceCreateFromDNM(-1, c.degrees, c.counts, c.points, c.types, values, nullptr,
                                       nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(lastError(), KNRB_ERR_SURFACE_DNM);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.text), std::string::npos) << c.text;
  }
}

namespace {

// A non-rational cubic shifted by (dx, dy, dz) and bent by k.
knrbCurve *row(double dx, double dy, double dz, double k, double w = 1.0) {
  // Order, knots and point count are the same for each call, so rows made here can be skinned
  // together. w sets the weights of the second and fourth points.
  return makeCurve(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1},
                   {{dx, dy, dz, 1},
                    {1 + dx, dy + k, dz, w},
                    {2 + dx, dy - k, dz + k, 1},
                    {3 + dx, dy, dz, w},
                    {4 + dx, dy + k, dz, 1}});
}

} // namespace

TEST(KnrbSurfaceCreateFromCurves, TwoCurvesMakeTheRuledSurface) {
  CurvePtr a(row(0, 0, 0, 1)), b(row(0, 2, 1, -1));
  const knrbCurve *curves[2] = {a.get(), b.get()};
  // The -1 values lie outside the expected range, so the checks below prove that the call has
  // written the parameters.
  double params[2] = {-1, -1};
  SurfacePtr s(knrbSurfaceCreateFromCurves(2, 2, curves, params));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(params[0], 0.0);
  EXPECT_EQ(params[1], 1.0);
  EXPECT_EQ(knotsOf(s->vKnots), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(s->rational, 0);
  // Linear interpolation of two curves is the ruled surface by definition, so the two constructors
  // must agree.
  SurfacePtr ruled(knrbSurfaceCreateRuled(curves));
  EXPECT_LT(maxDeviation(s.get(), ruled.get(), 0, 1, 0, 1), 1e-14);
}

TEST(KnrbSurfaceCreateFromCurves, InterpolatesEveryCurve) {
  for (bool rational : {false, true}) {
    // curves holds plain pointers, so owned has to keep the objects alive for as long as the
    // curves are used and compared.
    std::vector<CurvePtr> owned;
    std::vector<const knrbCurve *> curves;
    for (int c = 0; c < 6; c++) {
      // The x shift grows as c squared and the bend with c, which spaces the curves unevenly and
      // gives parameters that are not simply c / 5.
      owned.emplace_back(
          row(0.1 * c * c, c, std::sin(c), 0.5 + 0.2 * c, rational ? 0.8 + 0.1 * c : 1));
      curves.push_back(owned.back().get());
    }
    double params[6];
    SurfacePtr s(knrbSurfaceCreateFromCurves(3, 6, curves.data(), params));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rational, rational ? 1 : 0);
    // Six curves act as six points in V, and with order 3 that makes 6 + 3 knots.
    EXPECT_EQ(s->vKnots->count, 9);
    EXPECT_TRUE(std::is_sorted(params, params + 6));
    for (int c = 0; c < 6; c++)
      for (double t = 0; t <= 1; t += 0.1) {
        double p[3], q[3];
        knrbCurveGetPoint(curves[c], t, p);
        // U is the parameter along the curves and params[c] the V value where curve c must be met.
        knrbSurfaceGetPoint(s.get(), t, params[c], q);
        EXPECT_LT(dist(p, q), 1e-12) << "curve " << c << " at " << t;
      }
  }
  // Three curves of order 3: V knots 0, 0, 0, 1, 1, 1.
  CurvePtr a(row(0, 0, 0, 1)), b(row(0, 1, 0, 1)), c(row(0, 3, 1, 1));
  const knrbCurve *three[3] = {a.get(), b.get(), c.get()};
  double params[3];
  SurfacePtr s(knrbSurfaceCreateFromCurves(3, 3, three, params));
  // With as many curves as the order there is no room for interior knots.
  EXPECT_EQ(knotsOf(s->vKnots), (std::vector<double>{0, 0, 0, 1, 1, 1}));
}

TEST(KnrbSurfaceCreateFromCurves, Errors) {
  CurvePtr a(row(0, 0, 0, 1)), b(row(0, 1, 0, 1)), c(row(0, 2, 0, 1));
  CurvePtr quadratic(
      makeCurve(3, {0, 0, 0, 0.5, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  CurvePtr fewer(
      makeCurve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  const knrbCurve *ok[3] = {a.get(), b.get(), c.get()};
  const knrbCurve *orders[3] = {a.get(), quadratic.get(), fewer.get()};
  const knrbCurve *counts[3] = {a.get(), b.get(), fewer.get()};
  const knrbCurve *same[3] = {a.get(), a.get(), a.get()};
  const knrbCurve *repeated[3] = {a.get(), b.get(), b.get()};
  const knrbCurve *missing[3] = {a.get(), nullptr, c.get()};
  double params[3];
  // The first three rows have an order below 2, above the number of curves, or above the limit. In
  // the orders array the last curve differs from the first in point count, hence the count error
  // for three curves. With two, the quadratic differs in both order and count, and the order is
  // reported.
  struct {
    int order, count;
    const knrbCurve *const *curves;
    int error;
  } cases[] = {
      {1, 3, ok, KNRB_ERR_SKIN},
      {4, 3, ok, KNRB_ERR_SKIN},
      {KNRB_MAX_ORDER + 1, 3, ok, KNRB_ERR_SKIN},
      {2, 3, orders, KNRB_ERR_SKIN_COUNTS}, // compared from the last curve down
      {2, 2, orders, KNRB_ERR_SKIN_ORDERS},
      {2, 3, counts, KNRB_ERR_SKIN_COUNTS},
      {2, 3, same, KNRB_ERR_SKIN}, // coincident curves: no spacing
      {2, 3, missing, KNRB_ERR_SKIN},
      {2, 3, repeated, 0}, // singular: no message
  };
  for (const auto &c : cases) {
    // The repeated-curves row expects null with error 0, which means something only if nothing is
    // left over from the row before.
    clearError();
    EXPECT_EQ(knrbSurfaceCreateFromCurves(c.order, c.count, c.curves, params), nullptr);
    EXPECT_EQ(lastError(), c.error);
  }
}
