// Transforms, quaternions, Euler angles and decomposition.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kmd.h"
#include "kpg_msg.h"

namespace {

const double kEps = 1e-12;

void identity(double m[16]) {
  for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Written out by hand so that expected values don't rest on the library's own rotations. Points
// are row vectors, so row 0 is the image of the x axis: (cos a, sin a, 0).
void rotationZ(double m[16], double a) {
  identity(m);
  m[0] = std::cos(a);
  m[1] = std::sin(a);
  m[4] = -std::sin(a);
  m[5] = std::cos(a);
}

// The minus sign is in row 0 here: a positive turn about Y takes z towards x and x towards -z.
void rotationY(double m[16], double a) {
  identity(m);
  m[0] = std::cos(a);
  m[2] = -std::sin(a);
  m[8] = std::sin(a);
  m[10] = std::cos(a);
}

void expectMatrixNear(const double *a, const double *b, double eps) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i], b[i], eps) << "index " << i;
}

TEST(kmdMatrix, RowVectorConventionTranslationInFourthRow) {
  double m[16];
  rotationZ(m, M_PI / 2);
  m[12] = 10;
  m[13] = 20;
  m[14] = 30;
  double p[3] = {1, 0, 0}, out[3];
  // The quarter turn takes (1, 0, 0) to (0, 1, 0), and adding row 3 gives (10, 21, 30).
  // kmdVectorTransform below leaves the translation out, as a direction needs.
  kmdPointTransform(out, p, m);
  EXPECT_NEAR(out[0], 10, kEps);
  EXPECT_NEAR(out[1], 21, kEps);
  EXPECT_NEAR(out[2], 30, kEps);
  kmdVectorTransform(out, p, m);
  EXPECT_NEAR(out[0], 0, kEps);
  EXPECT_NEAR(out[1], 1, kEps);
  // Aliasing the destination with the source.
  double q[3] = {1, 0, 0};
  kmdPointTransform(q, q, m);
  EXPECT_NEAR(q[1], 21, kEps);
}

TEST(kmdMatrix, MultiplyAppliesLeftFirstAndAliases) {
  double a[16], b[16], ab[16];
  rotationZ(a, 0.3);
  a[12] = 1;
  rotationY(b, -0.7);
  b[13] = 2;
  kmdMatrixMultiply(ab, a, b);
  double p[3] = {0.5, -1, 2}, pa[3], pab[3], direct[3];
  kmdPointTransform(pa, p, a);
  kmdPointTransform(pab, pa, b);
  kmdPointTransform(direct, p, ab);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(direct[i], pab[i], kEps);
  // The destination is also the left operand, so an element must not be overwritten while it is
  // still needed as input.
  kmdMatrixMultiply(a, a, b);
  expectMatrixNear(a, ab, kEps);
}

TEST(kmdMatrix, InvertAffineRoundTrip) {
  double m[16], inv[16], prod[16], id[16];
  rotationZ(m, 0.4);
  // Scaling by 2 means the inverse is not just the transpose of the rotation part.
  kmdMatrixScale(m, 2.0);
  m[12] = 3;
  m[13] = -4;
  m[14] = 5;
  m[3] = 7; // the fourth column is ignored
  ASSERT_EQ(kmdMatrixInvert(inv, m), 1);
  EXPECT_EQ(inv[3], 0.0);
  EXPECT_EQ(inv[15], 1.0);
  // The general product does read the fourth column, so the 7 must go before the round trip can
  // give the identity.
  m[3] = 0;
  kmdMatrixMultiply(prod, m, inv);
  identity(id);
  expectMatrixNear(prod, id, 1e-12);
}

TEST(kmdMatrix, InvertSingularLeavesDestination) {
  // The 3x3 part is zero and so has no inverse, although the translation and m[15] are set. The
  // value 42 shows whether a failed call writes anything.
  double m[16] = {0}, dst[16];
  m[15] = 1;
  m[12] = 1;
  for (int i = 0; i < 16; i++) dst[i] = 42;
  EXPECT_EQ(kmdMatrixInvert(dst, m), 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(dst[i], 42);
}

TEST(kmdMatrix, ScaleAndScaleAxes) {
  double m[16];
  // Distinct values 1 to 16 make a mixed-up row or column visible.
  for (int i = 0; i < 16; i++) m[i] = i + 1;
  double s[16];
  for (int i = 0; i < 16; i++) s[i] = m[i];
  // Multiplies the first three columns in all four rows, translation included, and leaves the
  // fourth column alone.
  kmdMatrixScale(s, 2);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(s[4 * r + c], c == 3 ? m[4 * r + c] : 2 * m[4 * r + c]);
  double v[3] = {2, 3, 4};
  // Scales by column, not by row: 1*2 = 2, 2*3 = 6 and 3*4 = 12 in row 0, and 13*2 = 26 in the
  // translation row.
  kmdMatrixScaleAxes(m, v);
  EXPECT_EQ(m[0], 2);
  EXPECT_EQ(m[1], 6);
  EXPECT_EQ(m[2], 12);
  EXPECT_EQ(m[3], 4);
  EXPECT_EQ(m[12], 26);
  EXPECT_EQ(m[15], 16);
}

TEST(kmdMatrix, OrthonormaliseNearlyOrthonormal) {
  double m[16];
  rotationZ(m, 0.5);
  m[0] *= 1.01;
  m[5] *= 0.99;
  m[1] += 0.01;
  m[12] = 9;
  double out[16];
  // Translation is carried over unchanged. The loop checks the dot products of the rows: 1 for a
  // row with itself, 0 for two different rows.
  kmdMatrixOrthonormalise(out, m);
  EXPECT_EQ(out[12], 9);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double d = out[4 * i] * out[4 * j] + out[4 * i + 1] * out[4 * j + 1] +
                 out[4 * i + 2] * out[4 * j + 2];
      EXPECT_NEAR(d, i == j ? 1 : 0, 1e-6);
    }
}

TEST(kmdQuaternion, FromMatrixCases) {
  double m[16], q[4];
  identity(m);
  kmdMatrixToQuaternion(q, m);
  EXPECT_NEAR(q[0], 0, kEps);
  EXPECT_NEAR(q[3], 1, kEps);
  // A half turn has w = 0, so the other components can't be found by dividing by w. The largest
  // diagonal element, here z, has to lead instead.
  rotationZ(m, M_PI);
  kmdMatrixToQuaternion(q, m);
  EXPECT_NEAR(q[0], 0, kEps);
  EXPECT_NEAR(q[1], 0, kEps);
  EXPECT_NEAR(q[2], 1, kEps);
  EXPECT_NEAR(q[3], 0, kEps);
  // Trace -1 with equal diagonal: x is chosen.
  double t[16] = {-1.0 / 3, 0, 0, 0, 0, -1.0 / 3, 0, 0, 0, 0, -1.0 / 3, 0, 0, 0, 0, 1};
  // This matrix is not a rotation; it only exercises the tie. The off-diagonal elements are zero,
  // so y and z vanish and x is sqrt(4/3)/2, about 0.577.
  kmdMatrixToQuaternion(q, t);
  EXPECT_NEAR(q[0], std::sqrt(-1.0 / 3 + 2.0 / 3 + 1) / 2, kEps);
  EXPECT_NEAR(q[1], 0, kEps);
  EXPECT_NEAR(q[2], 0, kEps);
}

TEST(kmdQuaternion, MatrixRoundTripAndRotateAgree) {
  const double axes[][3] = {{1, 0, 0}, {0, 0.6, 0.8}, {0.48, 0.6, 0.64}};
  // At 5.5 the half angle 2.75 has a negative cosine, so the sign must be flipped. With w kept
  // non-negative, back can be compared with q directly, since q and -q are the same rotation.
  const double angles[] = {0.1, 1.0, 2.5, 3.0, 5.5};
  for (const auto &axis : axes)
    for (double a : angles) {
      double q[4], m[16], back[4];
      kmdQuaternionFromAxisAngle(q, axis, a);
      EXPECT_GE(q[3], 0);
      kmdQuaternionToMatrix(m, q);
      kmdMatrixToQuaternion(back, m);
      for (int i = 0; i < 4; i++) EXPECT_NEAR(back[i], q[i], 1e-12);
      double p[3] = {0.3, -2, 1.5}, viaQ[3], viaM[3];
      kmdQuaternionRotate(viaQ, p, q);
      kmdPointTransform(viaM, p, m);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(viaQ[i], viaM[i], 1e-12);
    }
}

TEST(kmdQuaternion, AxisAngleSignRule) {
  double axis[3] = {0, 0, 1}, q[4];
  // The half angle 3*pi/4 gives w = -0.707 and z = 0.707, which are both negated. Read back, this
  // is a turn of pi/2 about -z, the same rotation as 3*pi/2 about +z.
  kmdQuaternionFromAxisAngle(q, axis, 3 * M_PI / 2);
  EXPECT_NEAR(q[3], -std::cos(3 * M_PI / 4), kEps);
  EXPECT_NEAR(q[2], -std::sin(3 * M_PI / 4), kEps);
  double outAxis[3], angle;
  kmdQuaternionToAxisAngle(outAxis, &angle, q);
  EXPECT_NEAR(angle, M_PI / 2, 1e-12);
  EXPECT_NEAR(outAxis[2], -1, kEps);
  // No rotation has no definite axis, so the x axis is returned with angle 0.
  double id[4] = {0, 0, 0, 1};
  kmdQuaternionToAxisAngle(outAxis, &angle, id);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(outAxis[0], 1);
}

TEST(kmdQuaternion, MultiplyComposesAndInverse) {
  double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  double a[4], b[4], ab[4], ma[16], mb[16], mab[16], prod[16];
  kmdQuaternionFromAxisAngle(a, x, 0.7);
  kmdQuaternionFromAxisAngle(b, z, -1.9);
  kmdQuaternionMultiply(ab, a, b);
  EXPECT_GE(ab[3], 0);
  kmdQuaternionToMatrix(ma, a);
  kmdQuaternionToMatrix(mb, b);
  kmdQuaternionToMatrix(mab, ab);
  // Hamilton a*b rotates by b first, then a: with row vectors that is Mb * Ma.
  kmdMatrixMultiply(prod, mb, ma);
  expectMatrixNear(prod, mab, 1e-12);
  double inv[4], one[4];
  // Length 2 tells the inverse from the conjugate: it has to be divided by the squared length 4,
  // or the plain product would give w = 4 instead of 1.
  double scaled[4] = {2 * a[0], 2 * a[1], 2 * a[2], 2 * a[3]};
  kmdQuaternionInvert(inv, scaled);
  kmdQuaternionMultiply(one, scaled, inv);
  EXPECT_NEAR(one[3], 1, kEps);
  EXPECT_NEAR(one[0], 0, kEps);
}

TEST(kmdEuler, XYZAndGimbal) {
  double m[16], e[3];
  rotationY(m, 1.5);
  kmdMatrixToEulerXYZ(e, m);
  EXPECT_NEAR(e[0], 0, kEps);
  EXPECT_NEAR(e[1], 1.5, kEps);
  EXPECT_NEAR(e[2], 0, kEps);
  double g[16], r[16];
  // With y at pi/2, the x and z turns act about the same line and can't be told apart. The rule is
  // to set x to exactly 0 and give the whole remaining angle, 0.4, to z.
  rotationY(m, M_PI / 2);
  rotationZ(r, 0.4);
  kmdMatrixMultiply(g, m, r);
  kmdMatrixToEulerXYZ(e, g);
  EXPECT_EQ(e[0], 0);
  EXPECT_NEAR(e[1], M_PI / 2, kEps);
  EXPECT_NEAR(e[2], 0.4, 1e-9);
  rotationY(m, -M_PI / 2);
  kmdMatrixToEulerXYZ(e, m);
  EXPECT_NEAR(e[1], -M_PI / 2, kEps);
}

TEST(kmdEuler, YXZThroughQuaternion) {
  double xAxis[3] = {1, 0, 0}, q[4], e[3];
  // A pure x turn has the same angles in either order, which shows that both functions store the x
  // angle in e[0].
  kmdQuaternionFromAxisAngle(q, xAxis, 0.6);
  kmdQuaternionToEulerYXZ(e, q);
  EXPECT_NEAR(e[0], 0.6, kEps);
  EXPECT_NEAR(e[1], 0, kEps);
  EXPECT_NEAR(e[2], 0, kEps);
  kmdQuaternionToEulerXYZ(e, q);
  EXPECT_NEAR(e[0], 0.6, kEps);
}

TEST(kmdDecompose, ScalesRotationAndMirror) {
  double r[16], m[16];
  rotationZ(r, 0.8);
  // Scales apply to rows, the images of the axes. One negative factor mirrors the matrix, and the
  // sign must come back in the z scale so that the quaternion still matches the unscaled rotation
  // r.
  double s[3] = {2, 3, -4};
  for (int i = 0; i < 16; i++) m[i] = r[i];
  for (int row = 0; row < 3; row++)
    for (int c = 0; c < 3; c++) m[4 * row + c] *= s[row];
  m[12] = 1;
  m[13] = 2;
  m[14] = 3;
  double t[3], q[4], sc[3];
  ASSERT_EQ(kmdMatrixDecomposeTransform(t, q, sc, m), 1);
  EXPECT_EQ(t[2], 3);
  EXPECT_NEAR(sc[0], 2, kEps);
  EXPECT_NEAR(sc[1], 3, kEps);
  EXPECT_NEAR(sc[2], -4, kEps);
  double expect[4];
  kmdMatrixToQuaternion(expect, r);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(q[i], expect[i], 1e-12);
}

TEST(kmdDecompose, SkewedAndDegenerateFail) {
  double m[16];
  identity(m);
  m[8] = 0.5; // third row leans away from x cross y
  m[10] = 0.5;
  // The 9s show that a failed call does not leave q alone: it sets the rotation to the identity
  // and the scales to 1.
  double t[3], q[4] = {9, 9, 9, 9}, sc[3];
  EXPECT_EQ(kmdMatrixDecomposeTransform(t, q, sc, m), 0);
  EXPECT_EQ(sc[0], 1);
  EXPECT_EQ(sc[2], 1);
  EXPECT_EQ(q[3], 1);
  EXPECT_EQ(q[0], 0);
  identity(m);
  m[5] = 0;
  // A zero second row can't give an axis. The translation pointer may be null.
  EXPECT_EQ(kmdMatrixDecomposeTransform(nullptr, q, sc, m), 0);
  m[13] = 7;
  // With neither rotation nor scale requested, only the translation is read, so the call succeeds
  // on the same degenerate matrix.
  EXPECT_EQ(kmdMatrixDecomposeTransform(t, nullptr, nullptr, m), 1);
  EXPECT_EQ(t[1], 7);
}

TEST(kmdVector, CreateForms) {
  double v[3] = {3, 0, 4}, out[3] = {7, 7, 7};
  // v has length 5. SCALE with COPY multiplies v by the factor, 3*2 = 6; COPY alone ignores the
  // factor; SCALE alone sets the length to 10, so 3/5*10 = 6.
  kmdVectorCreate(out, v, 2, nullptr, nullptr, KMD_VECTOR_SCALE | KMD_VECTOR_COPY);
  EXPECT_EQ(out[0], 6);
  kmdVectorCreate(out, v, 2, nullptr, nullptr, KMD_VECTOR_COPY);
  EXPECT_EQ(out[2], 4);
  kmdVectorCreate(out, v, 10, nullptr, nullptr, KMD_VECTOR_SCALE);
  EXPECT_NEAR(out[0], 6, kEps);
  EXPECT_NEAR(out[2], 8, kEps);
  double zero[3] = {0, 0, 0};
  // A zero vector has no direction, so out keeps the result of the previous call.
  kmdVectorCreate(out, zero, 1, nullptr, nullptr, 0);
  EXPECT_NEAR(out[0], 6, kEps); // unchanged
  double a[3] = {2, 0, 0}, b[3] = {0, 3, 0};
  // With no v, the direction is a cross b = (0, 0, 6), made unit length. SCALE and SCALE_A then
  // give 5*|a| = 10, and SCALE_B alone gives |b| = 3.
  kmdVectorCreate(out, nullptr, 5, a, b, 0);
  EXPECT_EQ(out[2], 1);
  kmdVectorCreate(out, nullptr, 5, a, b, KMD_VECTOR_SCALE | KMD_VECTOR_SCALE_A);
  EXPECT_EQ(out[2], 10);
  kmdVectorCreate(out, nullptr, 5, a, b, KMD_VECTOR_SCALE_B);
  EXPECT_EQ(out[2], 3);
}

} // namespace

namespace {

// Counts table entries with this name, starting at index 1 and skipping null names. The
// description is that of the last match and is left untouched if there is none.
int modulesNamed(const char *name, const char **description) {
  int count = 0;
  for (int i = 1; i < kpgModuleCount; i++)
    if (kpgModuleTable[i].name && std::string(kpgModuleTable[i].name) == name) {
      count++;
      *description = kpgModuleTable[i].description;
    }
  return count;
}

TEST(kmdLibrary, RegistersBothModulesOnce) {
  // Registering twice must not add a second entry, so each count below stays at 1.
  kmdLibraryRegister();
  kmdLibraryRegister();
  kmLibraryRegister();
  kmLibraryRegister();
  const char *description = nullptr;
  EXPECT_EQ(modulesNamed("kmd", &description), 1);
  EXPECT_STREQ(description, "Double precision maths library");
  EXPECT_EQ(modulesNamed("km", &description), 1);
  EXPECT_STREQ(description, "Single precision maths library");
}

} // namespace

// The shared vector helpers in both precisions; a destination may be a source.
TEST(kmdVector, ProductsAndDifferencesAlias) {
  double a[3] = {1, 2, 3}, b[3] = {-4, 5, 0.5};
  EXPECT_DOUBLE_EQ(kmdVectorDot(a, b), 7.5);
  EXPECT_DOUBLE_EQ(kmdVectorLength(a), std::sqrt(14.0));
  double d[3];
  kmdVectorSubtract(d, a, b);
  EXPECT_EQ(d[0], 5);
  EXPECT_EQ(d[1], -3);
  EXPECT_EQ(d[2], 2.5);
  kmdVectorCross(a, a, b); // (2*0.5 - 3*5, 3*-4 - 1*0.5, 1*5 - 2*-4)
  EXPECT_EQ(a[0], -14);
  EXPECT_EQ(a[1], -12.5);
  EXPECT_EQ(a[2], 13);
  kmdVectorSubtract(b, b, b);
  EXPECT_EQ(kmdVectorLength(b), 0);
  float f[3] = {0, 0, 2}, g[3] = {3, 0, 0};
  // The destination is the second operand this time, in float: y is 2*3 - 0*0 = 6. The result is
  // perpendicular to f, hence the zero dot product.
  kmdVectorCross(g, f, g);
  EXPECT_EQ(g[1], 6.0f);
  EXPECT_EQ(kmdVectorDot(f, g), 0.0f);
}
