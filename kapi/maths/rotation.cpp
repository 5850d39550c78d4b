// Double-precision quaternions, Euler angles and transform decomposition.
#include <cmath>

#include "kmd.h"
#include "ikmd_generic.h"

using namespace ikmd;

// Tolerance below which a component or residual counts as zero (2^-50).
static const double kTiny = 8.881784197001252e-16;

// Stride 4 lets the shared routine pick the 3x3 part out of the 4x4; translation and column 3 play
// no part. The rows must be orthonormal, as scale is not removed here.
void kmdMatrixToQuaternion(double q[4], const double m[16]) { matrixToQuaternion(q, m, 4); }

// Expects a unit quaternion, since nothing is normalised. For a quarter turn about Z, z = w =
// 0.7071, so m[0] = 1 - 2 * 0.5 = 0 and m[1] = 2 * 0.5 = 1: the X axis lands on Y.
void kmdQuaternionToMatrix(double m[16], const double q[4]) {
  double x = q[0], y = q[1], z = q[2], w = q[3];
  double r[16] = {1 - 2 * (y * y + z * z),
                  2 * (x * y + z * w),
                  2 * (x * z - y * w),
                  0,
                  2 * (x * y - z * w),
                  1 - 2 * (x * x + z * z),
                  2 * (y * z + x * w),
                  0,
                  2 * (x * z + y * w),
                  2 * (y * z - x * w),
                  1 - 2 * (x * x + y * y),
                  0,
                  0,
                  0,
                  0,
                  1};
  for (int i = 0; i < 16; i++) m[i] = r[i];
}

// As kmdQuaternionRotate applies quaternions, the product turns by b first and then by a, the
// reverse of the reading order of kmdMatrixMultiply.
void kmdQuaternionMultiply(double dst[4], const double a[4], const double b[4]) {
  quaternionMultiply(dst, a, b);
}

void kmdQuaternionInvert(double dst[4], const double q[4]) { quaternionInvert(dst, q); }

// Computes q * p * q^-1. The w of 1 given to p passes through to t[3] and does not affect x, y, z.
// Because the true inverse is used, the length of q cancels out.
void kmdQuaternionRotate(double dst[3], const double p[3], const double q[4]) {
  double pq[4] = {p[0], p[1], p[2], 1.0};
  double inv[4], t[4];
  quaternionInvert(inv, q);
  quaternionProduct(t, q, pq);
  quaternionProduct(t, t, inv);
  for (int i = 0; i < 3; i++) dst[i] = t[i];
}

// The axis must have unit length for a unit result. Angles past a half turn come out with the sign
// flipped: for 270 degrees cos(135) is negative, so all four numbers are negated, which is the
// same rotation.
void kmdQuaternionFromAxisAngle(double q[4], const double axis[3], double angle) {
  double s = std::sin(angle / 2);
  double r[4] = {s * axis[0], s * axis[1], s * axis[2], std::cos(angle / 2)};
  quaternionSign(r);
  for (int i = 0; i < 4; i++) q[i] = r[i];
}

void kmdQuaternionToAxisAngle(double axis[3], double *angle, const double q[4]) {
  double x = q[0], y = q[1], z = q[2], w = q[3];
  double n2 = x * x + y * y + z * z;
  // Without a vector part there is no axis to recover, so the X axis with angle 0 stands in.
  if (n2 > 0) {
    double n = std::sqrt(n2);
    // Rounding can push w just past 1, where acos would return NaN.
    double wc = w > 1 ? 1 : (w < -1 ? -1 : w);
    *angle = 2 * std::acos(wc);
    axis[0] = x / n;
    axis[1] = y / n;
    axis[2] = z / n;
  } else {
    *angle = 0;
    axis[0] = 1;
    axis[1] = 0;
    axis[2] = 0;
  }
}

// Compared with the squared sine of the middle angle, so it takes effect within about 0.02 degrees
// of plus or minus 90.
static const double kGimbal = 0.9999999;

// Reads m as a turn about X, then Y, then Z, which puts -sin(y) in m[2]. Near y = 90 degrees the X
// and Z turns share one axis and cannot be told apart, so x is set to 0 and z takes the whole
// turn.
void kmdMatrixToEulerXYZ(double angles[3], const double m[16]) {
  double s = -m[2];
  double x, y, z;
  if (s * s >= kGimbal) {
    y = s < 0 ? -M_PI / 2 : M_PI / 2;
    x = 0;
    z = std::atan2(-m[4], m[5]);
  } else {
    y = std::atan2(s, std::sqrt(1 - s * s));
    x = std::atan2(m[6], m[10]);
    z = std::atan2(m[1], m[0]);
  }
  angles[0] = x;
  angles[1] = y;
  angles[2] = z;
}

// Here X is the middle angle: m is read as a turn about Z, then X, then Y, with -sin(x) in m[9].
// At the pole y is set to 0. The results are still stored in x, y, z order.
void kmdMatrixToEulerYXZ(double angles[3], const double m[16]) {
  double s = -m[9];
  double x, y, z;
  if (s * s >= kGimbal) {
    x = s < 0 ? -M_PI / 2 : M_PI / 2;
    y = 0;
    z = std::atan2(-m[4], m[0]);
  } else {
    x = std::atan2(s, std::sqrt(1 - s * s));
    y = std::atan2(m[8], m[10]);
    z = std::atan2(m[1], m[5]);
  }
  angles[0] = x;
  angles[1] = y;
  angles[2] = z;
}

void kmdQuaternionToEulerXYZ(double angles[3], const double q[4]) {
  double m[16];
  kmdQuaternionToMatrix(m, q);
  kmdMatrixToEulerXYZ(angles, m);
}

void kmdQuaternionToEulerYXZ(double angles[3], const double q[4]) {
  double m[16];
  kmdQuaternionToMatrix(m, q);
  kmdMatrixToEulerYXZ(angles, m);
}

// This is a squared distance, so the limit of 0.01 used below allows the third axis to be off by
// 0.1.
static double residual(const double c[3], const double r2[3]) {
  double d[3] = {c[0] - r2[0], c[1] - r2[1], c[2] - r2[2]};
  return kmdVectorDot(d, d);
}

// A mirrored frame has its third axis opposite to r0 x r1; the first clearly
// non-zero component of the cross product decides.
static bool isMirrored(const double c[3], const double r2[3]) {
  for (int i = 0; i < 3; i++) {
    if (std::fabs(c[i]) > kTiny) return (c[i] < 0 && r2[i] > 0) || (c[i] > 0 && r2[i] < 0);
  }
  return false;
}

// Both outputs get neutral values, so a caller that ignores the return code still has a usable
// rotation and scale. The translation has already been stored by then.
static int decomposeFail(double *quaternion, double *scale) {
  if (scale) scale[0] = scale[1] = scale[2] = 1;
  if (quaternion) {
    quaternion[0] = quaternion[1] = quaternion[2] = 0;
    quaternion[3] = 1;
  }
  return 0;
}

int kmdMatrixDecomposeTransform(double translation[3], double *quaternion, double *scale,
                                const double m[16]) {
  if (translation)
    for (int i = 0; i < 3; i++) translation[i] = m[12 + i];
  // A request for the translation alone succeeds even for a degenerate matrix.
  if (!quaternion && !scale) return 1;
  double r[9];
  double s[3];
  for (int i = 0; i < 3; i++) {
    s[i] = kmdVectorLength(m + 4 * i);
    if (s[i] == 0) return decomposeFail(quaternion, scale);
    for (int j = 0; j < 3; j++) r[3 * i + j] = m[4 * i + j] / s[i];
  }
  double c[3];
  kmdVectorCross(c, r, r + 3);
  double g = residual(c, r + 6);
  if (g > 0.01) {
    // A large residual means either a mirror or skew. For the diagonal 1, 1, -1 the cross product
    // is (0, 0, 1) against a third row of (0, 0, -1): the row is flipped, the residual drops to 0
    // and the scale becomes (1, 1, -1).
    if (!isMirrored(c, r + 6)) return decomposeFail(quaternion, scale);
    for (int j = 6; j < 9; j++) r[j] = -r[j];
    g = residual(c, r + 6);
    if (g > 0.01) return decomposeFail(quaternion, scale);
    s[2] = -s[2];
  }
  if (quaternion) {
    // Small skew is smoothed out before the conversion, which assumes orthonormal rows; a frame
    // that is already exact skips the series.
    if (g > kTiny) matrix3Orthonormalise(r);
    matrixToQuaternion(quaternion, r, 3);
  }
  if (scale)
    for (int i = 0; i < 3; i++) scale[i] = s[i];
  return 1;
}
