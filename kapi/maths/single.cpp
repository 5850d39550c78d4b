// Single-precision matrices, points and quaternions of the mesh layer.
#include <cmath>

#include "kmd.h"
#include "ikmd_generic.h"

using namespace ikmd;

// Works on float matrices in place or into a destination, mostly by passing on to the shared
// templates. The rotate and translate calls append their step to m, as if m were multiplied on the
// right by it, so calls take effect on a point in the order they are made.
void kmMatrixMultiply(float dst[16], const float a[16], const float b[16]) {
  matrixMultiply(dst, a, b);
}

// Takes column 3 of both inputs as 0, 0, 0, 1 without reading it, and writes exactly those values
// to the result. Use the full product for a projective matrix.
void kmMatrixMultiplyAffine(float dst[16], const float a[16], const float b[16]) {
  float r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
  // The loop above left out b's translation, which counts for row 3 alone because w is 1 there.
  for (int j = 0; j < 3; j++) r[12 + j] += b[12 + j];
  r[3] = r[7] = r[11] = 0.0f;
  r[15] = 1.0f;
  for (int i = 0; i < 16; i++) dst[i] = r[i];
}

void kmPointTransform(float dst[3], const float p[3], const float m[16]) {
  pointTransform(dst, p, m);
}

// Rotates columns (u, v) of all four rows: (c*u - s*v, s*u + c*v).
static void rotateColumns(float m[16], int u, int v, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 4; r++) {
    // Both old values are needed for both results, so they are saved before either column is
    // written.
    float a = m[4 * r + u], b = m[4 * r + v];
    m[4 * r + u] = c * a - s * b;
    m[4 * r + v] = s * a + c * b;
  }
}

// A positive angle turns Y towards Z: with a quarter turn a row (0, 1, 0) becomes (0, 0, 1).
void kmMatrixRotateX(float m[16], float angle) { rotateColumns(m, 1, 2, angle); }
// About Y the pair (column 2, column 0) turns the same way as (1, 2) about X.
void kmMatrixRotateY(float m[16], float angle) { rotateColumns(m, 2, 0, angle); }
void kmMatrixRotateZ(float m[16], float angle) { rotateColumns(m, 0, 1, angle); }

void kmMatrixTranslate(float m[16], const float v[3]) {
  // v may point into m itself, for example at its translation row, so it is copied before m
  // changes.
  float t[3] = {v[0], v[1], v[2]};
  for (int r = 0; r < 4; r++) {
    float w = m[4 * r + 3];
    // In an affine matrix rows 0 to 2 have w = 0 and are skipped, leaving row 3 to take the
    // offset.
    if (w == 0.0f) continue;
    for (int c = 0; c < 3; c++) m[4 * r + c] += w * t[c];
  }
}

void kmMatrix3Orthonormalise(float m[9]) { matrix3Orthonormalise(m); }

void kmMatrixOrthonormalise(float dst[16], const float src[16]) { matrixOrthonormalise(dst, src); }

// Removes skew but keeps the row lengths: the rows are brought to unit length, orthonormalised,
// then multiplied by their old lengths. A zero row returns 0 before dst is written.
int kmMatrixOrthogonalise(float dst[16], const float src[16]) {
  float m3[9], len[3];
  extract3(m3, src);
  for (int r = 0; r < 3; r++) {
    len[r] = kmdVectorLength(m3 + 3 * r);
    if (len[r] == 0.0f) return 0;
    for (int c = 0; c < 3; c++) m3[3 * r + c] /= len[r];
  }
  matrix3Orthonormalise(m3);
  for (int i = 0; i < 16; i++) dst[i] = src[i];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) dst[4 * r + c] = m3[3 * r + c] * len[r];
  return 1;
}

void kmMatrixToQuaternion(float q[4], const float m[16]) { matrixToQuaternion(q, m, 4); }

void kmQuaternionSetIdentity(float q[4]) {
  q[0] = q[1] = q[2] = 0.0f;
  q[3] = 1.0f;
}

void kmVectorSetOne(float v[3]) { v[0] = v[1] = v[2] = 1.0f; }

void kmQuaternionInvert(float dst[4], const float q[4]) { quaternionInvert(dst, q); }

void kmQuaternionMultiply(float dst[4], const float a[4], const float b[4]) {
  quaternionMultiply(dst, a, b);
}
