// Surface evaluation: points, derivatives against finite differences and
// across the evaluators, the robust normal, tangents, second-derivative
// lengths and the axis-angle quaternion.
#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

const double pi = 3.141592653589793;

// Derivative rows for d, triangle or square, in one block.
struct Derivatives {
  // Highest order in either direction. The constructor sizes block first and then points rows into
  // it, so a copied object would carry pointers into the source's block; pass it by reference or
  // hand out rows.data().
  int d;
  std::vector<double> block;
  std::vector<double *> rows;
  // Holds (order + 1) squared vectors of three doubles. The filler -7 makes an entry the evaluator
  // never wrote stand out, most clearly where a test expects zero.
  explicit Derivatives(int order) : d(order), block(3 * (order + 1) * (order + 1), -7.0) {
    // Row k starts 3 * (d + 1) * k doubles in. With d = 3, row 2 starts at 24 and at(2, 1) reads
    // from block[27].
    for (int k = 0; k <= d; k++) rows.push_back(&block[3 * (d + 1) * k]);
  }
  const double *at(int k, int l) const { return rows[k] + 3 * l; }
};

// A quintic-by-linear surface: the evaluators' run-time degree path.
knrbSurface *quinticSurface(bool rational) {
  // Order 6 with 7 points needs 13 knots, order 2 with 3 points needs 5. The interior knots are
  // 0.4 in U and 0.5 in V, and the rational weights cycle through 1.0, 1.2 and 1.4.
  return makeSurface(6, {0, 0, 0, 0, 0, 0, 0.4, 1, 1, 1, 1, 1, 1}, 2, {0, 0, 0.5, 1, 1}, 7, 3,
                     [&](int u, int v) {
                       return Cart{u + 0.1 * v, (double)v, std::cos(u * 0.8 - v),
                                   rational ? 1.0 + 0.2 * ((u + v) % 3) : 1.0};
                     });
}

// Finite-difference derivative of the lower-order entry along u or v.
template <typename Eval>
void centralDifference(Eval eval, double u, double v, int k, int l, bool alongU, double h,
                       double out[3]) {
  double a[3], b[3];
  // k and l name the entry being differenced, one order below the derivative wanted. Only the
  // chosen parameter moves, h to each side, so the caller must keep both sides within one knot
  // span.
  eval(alongU ? u + h : u, alongU ? v : v + h, k, l, a);
  eval(alongU ? u - h : u, alongU ? v : v - h, k, l, b);
  for (int c = 0; c < 3; c++) out[c] = (a[c] - b[c]) / (2 * h);
}

} // namespace

TEST(KnrbSurfaceEvaluate, ParametersOutsideTheRangeEvaluateAtItsEnds) {
  SurfacePtr s(sampleSurface());
  double a[3], b[3];
  knrbSurfaceGetPoint(s.get(), -5, 0.2, a);
  knrbSurfaceGetPoint(s.get(), 0, 1, b);
  // Exact equality holds only if -5 and 0.2 are replaced by the range starts 0 and 1 before any
  // arithmetic; extrapolating would give another point.
  for (int k = 0; k < 3; k++) EXPECT_EQ(a[k], b[k]);
  knrbSurfaceGetPoint(s.get(), 40, 9, a);
  knrbSurfaceGetPoint(s.get(), 3, 2, b);
  for (int k = 0; k < 3; k++) EXPECT_EQ(a[k], b[k]);
  // The corner of a clamped surface is its corner control point.
  double c[3];
  cartesian(s->net->rows[6][4], c);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(b[k], c[k], 1e-15);
}

TEST(KnrbSurfaceEvaluate, DerivativesAgreeWithFiniteDifferences) {
  for (int which = 0; which < 4; which++) {
    // 0 and 1 are the sample surface without and with weights, 2 and 3 the quintic likewise.
    SurfacePtr s(which < 2 ? sampleSurface(which == 1) : quinticSurface(which == 3));
    double u[2], v[2];
    knrbSurfaceGetRange(s.get(), u, v);
    const int d = 3;
    auto eval = [&](double uu, double vv, int k, int l, double out[3]) {
      Derivatives r(d);
      knrbSurfaceEvaluateDerivativesFull(s.get(), uu, vv, d, r.rows.data());
      for (int c = 0; c < 3; c++) out[c] = r.at(k, l)[c];
    };
    for (double fu : {0.13, 0.41, 0.77})
      for (double fv : {0.2, 0.62, 0.9}) {
        // Fractions of the range keep the samples off its ends, where a step of h outside would be
        // clamped and spoil the difference. On the quintic, 0.41 lies 0.01 past the knot 0.4, far
        // more than the step of 1e-6.
        double uu = u[0] + (u[1] - u[0]) * fu, vv = v[0] + (v[1] - v[0]) * fv;
        Derivatives full(d), tri(d);
        knrbSurfaceEvaluateDerivativesFull(s.get(), uu, vv, d, full.rows.data());
        knrbSurfaceEvaluateDerivatives(s.get(), uu, vv, d, tri.rows.data());
        double p[3];
        knrbSurfaceGetPoint(s.get(), uu, vv, p);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(full.at(0, 0)[c], p[c], 1e-14);
        for (int k = 0; k <= d; k++)
          for (int l = 0; l <= d; l++) {
            // The triangular evaluator is held only to total orders up to d; the rest of its block
            // may still be filler.
            if (k + l <= d) {
              for (int c = 0; c < 3; c++) EXPECT_NEAR(tri.at(k, l)[c], full.at(k, l)[c], 1e-10);
            }
            // The point itself has no lower entry to difference, and orders above d are left out
            // of the finite-difference check.
            if (k + l == 0 || k + l > d) continue;
            double fd[3];
            // Lowers k when it can, otherwise l: (2, 1) is checked from (1, 1) along U, (0, 2)
            // from (0, 1) along V.
            bool alongU = k > 0;
            centralDifference(eval, uu, vv, alongU ? k - 1 : k, alongU ? l : l - 1, alongU, 1e-6,
                              fd);
            // The bound is absolute for small values and relative for large ones: a difference of
            // 99 allows 2e-3.
            for (int c = 0; c < 3; c++)
              EXPECT_NEAR(full.at(k, l)[c], fd[c], 2e-5 * (1 + std::fabs(fd[c])))
                  << "surface " << which << " k " << k << " l " << l;
          }
        // The first-derivative evaluators agree with the general one.
        Derivatives one(1), oneFull(1);
        knrbSurfaceEvaluateDerivatives(s.get(), uu, vv, 1, one.rows.data());
        knrbSurfaceEvaluateDerivativesFull(s.get(), uu, vv, 1, oneFull.rows.data());
        for (int c = 0; c < 3; c++) {
          EXPECT_NEAR(one.at(1, 0)[c], full.at(1, 0)[c], 1e-11);
          EXPECT_NEAR(one.at(0, 1)[c], full.at(0, 1)[c], 1e-11);
          // The mixed derivative has total order 2, so at d = 1 only the square form delivers it.
          EXPECT_NEAR(oneFull.at(1, 1)[c], full.at(1, 1)[c], 1e-10);
        }
      }
  }
}

TEST(KnrbSurfaceEvaluate, UnitWeightsMatchTheNonRationalSurface) {
  SurfacePtr plain(sampleSurface(false)), weighted(sampleSurface(false));
  // Both surfaces are built alike and differ in this flag alone, so a mismatch below comes from
  // the rational evaluation.
  weighted->rational = 1;
  for (double uu : {0.0, 0.7, 2.0, 2.9})
    for (double vv : {1.0, 1.3, 1.99}) {
      Derivatives a(2), b(2);
      knrbSurfaceEvaluateDerivatives(plain.get(), uu, vv, 2, a.rows.data());
      knrbSurfaceEvaluateDerivatives(weighted.get(), uu, vv, 2, b.rows.data());
      for (int k = 0; k <= 2; k++)
        for (int l = 0; l + k <= 2; l++)
          for (int c = 0; c < 3; c++) EXPECT_NEAR(a.at(k, l)[c], b.at(k, l)[c], 1e-12);
    }
}

TEST(KnrbSurfaceEvaluate, ACoordinateAllControlPointsShareComesOutExactly) {
  // A rational patch in the plane z = 2: every evaluator keeps it there.
  SurfacePtr s(makeSurface(4, 3, 6, 5, [](int u, int v) {
    // The weights vary between 0.6 and 1.35 while z stays 2. Multiplying by a power of two rounds
    // nothing, which suits the exact comparisons below.
    return Cart{u + 0.3 * v, v - 0.2 * u, 2.0, 0.6 + 0.25 * ((u * 2 + v) % 4)};
  }));
  for (double u = 0; u <= 3; u += 0.37)
    for (double v = 0; v <= 3; v += 0.41) {
      // The triangle of order 1 needs two vectors in row 0, the point and S_v, but just one in row
      // 1, S_u. The square evaluator would write past row1.
      double p[3], row0[6], row1[3], *rows[2] = {row0, row1};
      knrbSurfaceGetPoint(s.get(), u, v, p);
      knrbSurfaceEvaluateDerivatives(s.get(), u, v, 1, rows);
      EXPECT_EQ(p[2], 2.0);
      EXPECT_EQ(row0[2], 2.0);
      EXPECT_EQ(row1[2], 0.0);
    }
}

TEST(KnrbSurfaceEvaluate, DerivativesAboveTheDegreesVanish) {
  // Degree 1 in U: S_uu is zero, and so is its length.
  SurfacePtr s(makeSurface(2, 3, 3, 4, [](int u, int v) {
    return Cart{(double)u, (double)v, std::sin(u + 2.0 * v)};
  }));
  double uu, vv;
  knrbSurfaceGetSecondDerivativeLengths(s.get(), 0.3, 0.6, &uu, &vv);
  EXPECT_EQ(uu, 0.0);
  EXPECT_GT(vv, 0.0);
  // Orders far beyond the degrees (and beyond the fixed tables) only add
  // zero rows for a non-rational surface, and finite ones for a rational one.
  for (bool rational : {false, true}) {
    SurfacePtr q(sampleSurface(rational));
    Derivatives big(60);
    knrbSurfaceEvaluateDerivativesFull(q.get(), 1.3, 1.4, 60, big.rows.data());
    for (int k = 0; k <= 60; k++)
      for (int l = 0; l <= 60; l++)
        for (int c = 0; c < 3; c++) {
          EXPECT_TRUE(std::isfinite(big.at(k, l)[c]));
          // The sample surface has degree 3 in U and 2 in V, so polynomial derivatives past those
          // orders must be exactly zero. With weights the quotient has derivatives of higher order
          // too, hence only the finiteness check.
          if (!rational && (k > 3 || l > 2)) {
            EXPECT_EQ(big.at(k, l)[c], 0.0);
          }
        }
  }
}

TEST(KnrbSurfaceNormal, RegularCollapsedAndDegenerate) {
  SurfacePtr s(sampleSurface());
  Derivatives r(1);
  knrbSurfaceEvaluateDerivatives(s.get(), 1.2, 1.7, 1, r.rows.data());
  double n[3], expected[3];
  ASSERT_EQ(knrbSurfaceGetNormal(s.get(), 1.2, 1.7, n), 0);
  const double *Su = r.at(1, 0), *Sv = r.at(0, 1);
  // S_u x S_v from the separate derivative evaluator, divided by its length below, gives an
  // independent value for the normal.
  expected[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
  expected[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
  expected[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
  double l =
      std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] + expected[2] * expected[2]);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(n[k], expected[k] / l, 1e-14);

  // The first U row collapses onto the apex of a cone-like patch: S_v is zero
  // there and the normal is S_u x S_uv, oriented like the normal just inside.
  SurfacePtr apex(makeSurface(3, 3, 3, 3, [](int u, int v) {
    double a = v * pi / 4;
    // The row u = 0 sits at (0, 0, 2) for each v. The next rows have radius 1 and 2 at heights 1
    // and 0, spread over angles 0, 45 and 90 degrees.
    return u == 0 ? Cart{0, 0, 2} : Cart{u * std::cos(a), u * std::sin(a), 2.0 - u};
  }));
  ASSERT_TRUE(apex->flags & KNRB_SURFACE_POLE_U_START);
  for (double vv : {0.0, 0.4, 1.0}) {
    double atApex[3], inside[3];
    ASSERT_EQ(knrbSurfaceGetNormal(apex.get(), 0.0, vv, atApex), 0);
    // A small step off the apex makes S_v nonzero again, so this normal comes from a regular point
    // and can settle the sign.
    ASSERT_EQ(knrbSurfaceGetNormal(apex.get(), 1e-3, vv, inside), 0);
    Derivatives f(1);
    // The square form is needed because S_uv is not part of the order 1 triangle.
    knrbSurfaceEvaluateDerivativesFull(apex.get(), 0.0, vv, 1, f.rows.data());
    EXPECT_NEAR(std::hypot(f.at(0, 1)[0], f.at(0, 1)[1], f.at(0, 1)[2]), 0.0, 1e-15);
    double c[3];
    const double *a = f.at(1, 0), *b = f.at(1, 1);
    c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2],
    c[2] = a[0] * b[1] - a[1] * b[0];
    double cl = std::hypot(c[0], c[1], c[2]);
    // The cross product fixes only the line of the normal; a negative dot product with the inside
    // normal turns it round.
    double sign = c[0] * inside[0] + c[1] * inside[1] + c[2] * inside[2] < 0 ? -1 : 1;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(atApex[k], sign * c[k] / cl, 1e-12) << vv;
    // For unit vectors 0.9 allows about 26 degrees between the two normals, enough to rule out a
    // flipped one.
    EXPECT_GT(atApex[0] * inside[0] + atApex[1] * inside[1] + atApex[2] * inside[2], 0.9);
  }

  // All control points at one place: no normal anywhere, output untouched.
  SurfacePtr dot(makeSurface(3, 3, 3, 3, [](int, int) { return Cart{1, 2, 3}; }));
  double untouched[3] = {9, 9, 9};
  EXPECT_EQ(knrbSurfaceGetNormal(dot.get(), 0.5, 0.5, untouched), -1);
  EXPECT_EQ(untouched[0], 9.0);
}

TEST(KnrbSurfaceTangents, UnitVectorsAndUntouchedWhereZero) {
  SurfacePtr s(sampleSurface());
  double t[3];
  knrbSurfaceGetUTangent(s.get(), 1.5, 1.5, t);
  EXPECT_NEAR(std::hypot(t[0], t[1], t[2]), 1.0, 1e-15);
  knrbSurfaceGetVTangent(s.get(), 1.5, 1.5, t);
  EXPECT_NEAR(std::hypot(t[0], t[1], t[2]), 1.0, 1e-15);
  // Along the collapsed row S_v is zero: the caller's vector stays.
  SurfacePtr apex(makeSurface(2, 2, 2, 2, [](int u, int v) {
    return u == 0 ? Cart{0, 0, 0} : Cart{1, (double)v, 0};
  }));
  // Not a unit vector, so a normalised result written here could not pass for the original.
  double keep[3] = {4, 5, 6};
  knrbSurfaceGetVTangent(apex.get(), 0.0, 0.5, keep);
  EXPECT_EQ(keep[0], 4.0);
  EXPECT_EQ(keep[2], 6.0);
}

TEST(KnrbRotationFromAxisAngle, Table) {
  const double h = std::sqrt(0.5);
  // Quaternions are stored as x, y, z, w: the unit axis times sin(angle / 2), then cos(angle / 2).
  // The axis of length 2 turned by pi gives (0, 0, 1, 0), so its length must not matter, and a
  // zero or nearly zero axis gives the identity.
  const struct {
    double axis[3], angle, q[4];
  } cases[] = {
      {{0, 0, 0}, 1.0, {0, 0, 0, 1}},
      {{1e-16, 0, 0}, 1.0, {0, 0, 0, 1}},
      {{0, 0, 2}, pi, {0, 0, 1, 0}},
      {{1, 0, 0}, 5 * pi / 2, {h, 0, 0, h}}, // negated from (-h, 0, 0, -h)
      {{0, 3, 0}, pi / 2, {0, h, 0, h}},
  };
  for (const auto &c : cases) {
    double q[4];
    knrbRotationFromAxisAngle(q, c.axis, c.angle);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(q[k], c.q[k], 1e-15) << c.angle;
    // q and -q are the same rotation; the result is the one whose w is not negative. For 5 * pi /
    // 2 the half angle has cosine -h, so all four signs flip.
    EXPECT_GE(q[3], 0.0);
  }
}

TEST(KnrbSurfaceEvaluate, UnusableSurfacesEvaluateToZero) {
  SurfacePtr s(sampleSurface());
  // An order above the maximum must be refused by the evaluators: they write zeros over the
  // caller's values, while the normal reports -1, as it does for a null surface.
  s->uKnots->order = KNRB_MAX_ORDER + 5; // as a damaged record would carry it
  double p[3] = {1, 1, 1}, n[3];
  knrbSurfaceGetPoint(s.get(), 0.5, 1.5, p);
  EXPECT_EQ(p[0], 0.0);
  Derivatives r(2);
  knrbSurfaceEvaluateDerivatives(s.get(), 0.5, 1.5, 2, r.rows.data());
  // The block began at -7, so a zero here shows the evaluator cleared the entry instead of
  // returning early without writing.
  EXPECT_EQ(r.at(1, 1)[2], 0.0);
  EXPECT_EQ(knrbSurfaceGetNormal(s.get(), 0.5, 1.5, n), -1);
  EXPECT_EQ(knrbSurfaceGetNormal(nullptr, 0.5, 1.5, n), -1);
}
