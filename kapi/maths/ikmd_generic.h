// Precision-independent bodies shared by the double (kmd*) and single (km*)
// maths entry points. Every routine reads its inputs into locals before it
// writes, so a destination may alias a source.
#pragma once

#include <cmath>

#include "kmd.h"

namespace ikmd {

// Holds the matrix and quaternion arithmetic as templates, so that float and double callers run
// the same steps. Orthonormalising a 4x4 copies out its 3x3 part, corrects that and writes it back
// over a copy of the source. Quaternions built from matrices or by quaternionMultiply end in
// quaternionSign, while quaternionProduct leaves the sign as it falls.
template <typename T>
void matrixMultiply(T *dst, const T *a, const T *b) {
  T r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                     a[4 * i + 3] * b[12 + j];
  for (int i = 0; i < 16; i++) dst[i] = r[i];
}

// Takes p as (x, y, z, 1), so row 3 is added whole; column 3 of m is not read and there is no
// divide by w.
template <typename T>
void pointTransform(T *dst, const T *p, const T *m) {
  T x = p[0], y = p[1], z = p[2];
  for (int c = 0; c < 3; c++) dst[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
}

// M <- M * S, S the truncated binomial series of (M^T M)^(-1/2); the orthogonal
// polar factor for matrices near orthonormal, with a fixed number of terms.
template <typename T>
void matrix3Orthonormalise(T *m) {
  // coef[k] belongs to E^(k+1), where E = M^T M - I. For a uniform scale of 1.1, E is 0.21 on the
  // diagonal and the sum runs 1 - 0.105 + 0.0165 - 0.0029 and on towards 0.9091, which is 1/1.1.
  // The series needs E to be small, so strongly scaled input has to be normalised first.
  static const double coef[9] = {-1.0 / 2,      3.0 / 8,        -5.0 / 16,
                                 35.0 / 128,    -63.0 / 256,    231.0 / 1024,
                                 -429.0 / 2048, 6435.0 / 32768, -12155.0 / 65536};
  T e[9], pw[9], s[9], tmp[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      T g = m[i] * m[j] + m[3 + i] * m[3 + j] + m[6 + i] * m[6 + j];
      e[3 * i + j] = g - (i == j ? T(1) : T(0));
    }
  for (int i = 0; i < 9; i++) {
    pw[i] = e[i];
    s[i] = (i % 4 == 0 ? T(1) : T(0)) + T(coef[0]) * e[i];
  }
  for (int k = 1; k < 9; k++) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        tmp[3 * i + j] = pw[3 * i] * e[j] + pw[3 * i + 1] * e[3 + j] + pw[3 * i + 2] * e[6 + j];
    for (int i = 0; i < 9; i++) {
      // pw now holds E^(k+1), ready for coef[k]; tmp is needed because the product reads all of
      // the old power.
      pw[i] = tmp[i];
      s[i] += T(coef[k]) * pw[i];
    }
  }
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      tmp[3 * i + j] = m[3 * i] * s[j] + m[3 * i + 1] * s[3 + j] + m[3 * i + 2] * s[6 + j];
  for (int i = 0; i < 9; i++) m[i] = tmp[i];
}

template <typename T>
void extract3(T *m3, const T *m) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) m3[3 * r + c] = m[4 * r + c];
}

template <typename T>
void matrixOrthonormalise(T *dst, const T *src) {
  T m3[9];
  extract3(m3, src);
  matrix3Orthonormalise(m3);
  for (int i = 0; i < 16; i++) dst[i] = src[i];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) dst[4 * r + c] = m3[3 * r + c];
}

template <typename T>
inline void quaternionSign(T *q) {
  // q and -q are the same rotation, so flipping all four numbers keeps the meaning and brings w to
  // 0 or above.
  if (q[3] < 0)
    for (int i = 0; i < 4; i++) q[i] = -q[i];
}

// Shepperd's method on a 3x3 given with a row stride (3 or 4).
template <typename T>
void matrixToQuaternion(T *q, const T *m, int stride) {
  auto at = [&](int i, int j) { return m[stride * i + j]; };
  T r[4];
  T t = at(0, 0) + at(1, 1) + at(2, 2);
  // With a positive trace s exceeds 1, so the division is well conditioned. The identity gives t =
  // 3, s = 2 and w = 1.
  if (t > 0) {
    T s = std::sqrt(t + 1);
    T h = T(0.5) / s;
    r[3] = s / 2;
    r[0] = (at(1, 2) - at(2, 1)) * h;
    r[1] = (at(2, 0) - at(0, 2)) * h;
    r[2] = (at(0, 1) - at(1, 0)) * h;
  } else {
    static const int next[3] = {1, 2, 0};
    // Otherwise w may be near zero, so the largest diagonal entry picks the component to take the
    // root for. A half turn about X has diagonal 1, -1, -1: i = 0, s = 2, x = 1 and w = 0.
    int i = 0;
    if (at(1, 1) > at(0, 0)) i = 1;
    if (at(2, 2) > at(i, i)) i = 2;
    int j = next[i], k = next[j];
    T s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1);
    T h = T(0.5) / s;
    r[i] = s / 2;
    r[3] = (at(j, k) - at(k, j)) * h;
    r[j] = (at(i, j) + at(j, i)) * h;
    r[k] = (at(i, k) + at(k, i)) * h;
  }
  quaternionSign(r);
  for (int i = 0; i < 4; i++) q[i] = r[i];
}

// The plain product without the sign rule; kmdQuaternionRotate needs it, since flipping an
// intermediate result would negate the rotated point.
template <typename T>
void quaternionProduct(T *dst, const T *a, const T *b) {
  T x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  T y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  T z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  T w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  dst[0] = x;
  dst[1] = y;
  dst[2] = z;
  dst[3] = w;
}

template <typename T>
void quaternionMultiply(T *dst, const T *a, const T *b) {
  quaternionProduct(dst, a, b);
  quaternionSign(dst);
}

template <typename T>
void quaternionInvert(T *dst, const T *q) {
  // Dividing by the squared length makes this a true inverse for non-unit quaternions too; q must
  // not be all zero.
  T n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  T x = -q[0] / n, y = -q[1] / n, z = -q[2] / n, w = q[3] / n;
  dst[0] = x;
  dst[1] = y;
  dst[2] = z;
  dst[3] = w;
}

} // namespace ikmd
