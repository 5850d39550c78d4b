// Single-precision helpers of the mesh layer.
#include <cmath>

#include <gtest/gtest.h>

#include "kmd.h"

namespace {

// Indices 0, 5, 10 and 15 are the multiples of 5, which is the diagonal of a flat 4x4 matrix.
void identity(float m[16]) {
  for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A positive quarter turn takes x to y about Z, y to z about X and z to x about Y. The matrix is
// reset in between so that each check sees one rotation alone.
TEST(kmSingle, RotationsMatchDoubleConvention) {
  float m[16];
  identity(m);
  kmMatrixRotateZ(m, (float)(M_PI / 2));
  float p[3] = {1, 0, 0}, out[3];
  kmPointTransform(out, p, m);
  EXPECT_NEAR(out[1], 1, 1e-6);
  identity(m);
  kmMatrixRotateX(m, (float)(M_PI / 2));
  float y[3] = {0, 1, 0};
  kmPointTransform(out, y, m);
  EXPECT_NEAR(out[2], 1, 1e-6);
  identity(m);
  kmMatrixRotateY(m, (float)(M_PI / 2));
  float z[3] = {0, 0, 1};
  kmPointTransform(out, z, m);
  EXPECT_NEAR(out[0], 1, 1e-6);
  // The quaternion of a float rotation agrees with the double one.
  identity(m);
  kmMatrixRotateZ(m, 0.8f);
  float q[4];
  kmMatrixToQuaternion(q, m);
  // The quaternion is stored x, y, z, w and holds the half angle, so a turn of 0.8 gives sin and
  // cos of 0.4.
  EXPECT_NEAR(q[2], std::sin(0.4), 1e-6);
  EXPECT_NEAR(q[3], std::cos(0.4), 1e-6);
}

TEST(kmSingle, TranslateUsesProjectiveColumn) {
  float m[16];
  identity(m);
  m[3] = 2; // row 0 weighted by 2
  float v[3] = {1, 2, 3};
  // Each row gains its fourth element times v: row 0 becomes 1 + 2*1 = 3 and 0 + 2*2 = 4, while
  // row 3 has weight 1 and takes v unchanged.
  kmMatrixTranslate(m, v);
  EXPECT_EQ(m[0], 3);
  EXPECT_EQ(m[1], 4);
  EXPECT_EQ(m[5], 1); // row 1 has no projective weight
  EXPECT_EQ(m[12], 1);
  EXPECT_EQ(m[14], 3);
}

TEST(kmSingle, MultiplyAffineIgnoresFourthColumn) {
  float a[16], b[16], full[16], aff[16];
  identity(a);
  identity(b);
  kmMatrixRotateZ(a, 0.3f);
  a[12] = 1;
  a[13] = 2;
  kmMatrixRotateX(b, -0.4f);
  b[14] = 5;
  kmMatrixMultiply(full, a, b);
  // Set after the full product, so the reference stays free of it. If it were used, row 0 would
  // gain 9 times row 3 of b, putting aff[2] off by 45.
  a[3] = 9; // ignored by the affine form
  kmMatrixMultiplyAffine(aff, a, b);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(aff[i], full[i], 1e-6) << i;
}

TEST(kmSingle, OrthogonaliseKeepsAxisLengths) {
  float m[16];
  identity(m);
  kmMatrixRotateZ(m, 0.5f);
  // Stretches row 0 to length 3. The nudge to m[1] then tilts it, so it is no longer perpendicular
  // to row 1.
  for (int c = 0; c < 3; c++) m[c] *= 3;
  m[1] += 0.01f;
  float out[16];
  ASSERT_EQ(kmMatrixOrthogonalise(out, m), 1);
  float srcLength = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), srcLength, 1e-4);
  EXPECT_NEAR(out[0] * out[4] + out[1] * out[5] + out[2] * out[6], 0, 1e-4);
  // A zero row leaves no axis to work with, so the call must return 0 and keep the earlier result
  // in out.
  m[4] = m[5] = m[6] = 0;
  float keep[16];
  for (int i = 0; i < 16; i++) keep[i] = out[i];
  EXPECT_EQ(kmMatrixOrthogonalise(out, m), 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], keep[i]);
}

TEST(kmSingle, QuaternionHelpers) {
  float q[4], v[3];
  kmQuaternionSetIdentity(q);
  EXPECT_EQ(q[3], 1);
  kmVectorSetOne(v);
  EXPECT_EQ(v[2], 1);
  float a[4] = {0, 0, -0.6f, -0.8f}, r[4];
  // The plain product has w = -0.8. The result is negated as a whole to make w positive, which
  // describes the same rotation.
  kmQuaternionMultiply(r, q, a);
  EXPECT_FLOAT_EQ(r[3], 0.8f); // sign rule
  EXPECT_FLOAT_EQ(r[2], 0.6f);
  kmQuaternionInvert(r, r);
  EXPECT_FLOAT_EQ(r[2], -0.6f);
}

} // namespace
