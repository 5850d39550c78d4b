// Double-precision matrices and vectors in the row-vector convention.
#include "kmd.h"
#include "ikmd_generic.h"

using namespace ikmd;

// Multiplies, inverts, scales and applies double matrices, and builds vectors from a source or a
// cross product. Points take the translation row and vectors do not. The scale calls act as a
// further step after the matrix, so they stretch its translation as well.
void kmdMatrixMultiply(double dst[16], const double a[16], const double b[16]) {
  matrixMultiply(dst, a, b);
}

// Inverts the 3x3 part by cofactors over the determinant and takes column 3 as 0, 0, 0, 1 whatever
// m holds there. All reading of m ends before dst is written, so the two may be the same.
int kmdMatrixInvert(double dst[16], const double m[16]) {
  double a = m[0], b = m[1], c = m[2];
  double d = m[4], e = m[5], f = m[6];
  double g = m[8], h = m[9], i = m[10];
  double c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
  double det = a * c00 + b * c01 + c * c02;
  // The test is for an exact zero; a nearly singular matrix still goes through and gives very
  // large entries.
  if (det == 0.0) return 0;
  double inv[9] = {c00 / det, (c * h - b * i) / det, (b * f - c * e) / det,
                   c01 / det, (a * i - c * g) / det, (c * d - a * f) / det,
                   c02 / det, (b * g - a * h) / det, (a * e - b * d) / det};
  double t[3] = {m[12], m[13], m[14]};
  for (int r = 0; r < 3; r++) {
    for (int k = 0; k < 3; k++) dst[4 * r + k] = inv[3 * r + k];
    dst[4 * r + 3] = 0.0;
  }
  // The new translation is the old one, negated and sent through the inverse. For a scale of 2 and
  // an offset of 4 in x, it is -(4 * 0.5) = -2.
  for (int k = 0; k < 3; k++)
    dst[12 + k] = -(t[0] * inv[k] + t[1] * inv[3 + k] + t[2] * inv[6 + k]);
  dst[15] = 1.0;
  return 1;
}

void kmdPointTransform(double dst[3], const double p[3], const double m[16]) {
  pointTransform(dst, p, m);
}

void kmdVectorTransform(double dst[3], const double v[3], const double m[16]) {
  double x = v[0], y = v[1], z = v[2];
  for (int c = 0; c < 3; c++) dst[c] = x * m[c] + y * m[4 + c] + z * m[8 + c];
}

void kmdMatrixScale(double m[16], double s) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) m[4 * r + c] *= s;
}

void kmdMatrixScaleAxes(double m[16], const double v[3]) {
  // The factors are copied first in case v points into m.
  double s[3] = {v[0], v[1], v[2]};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) m[4 * r + c] *= s[c];
}

void kmdMatrix3Orthonormalise(double m[9]) { matrix3Orthonormalise(m); }

void kmdMatrixOrthonormalise(double dst[16], const double src[16]) {
  matrixOrthonormalise(dst, src);
}

static void scaleVector(double v[3], double f) {
  for (int i = 0; i < 3; i++) v[i] *= f;
}

// Normalises in place; a zero vector keeps its previous contents.
static void normaliseInto(double dst[3], const double src[3]) {
  double len = kmdVectorLength(src);
  if (len == 0.0) return;
  for (int i = 0; i < 3; i++) dst[i] = src[i] / len;
}

void kmdVectorCreate(double dst[3], const double *v, double s, const double a[3], const double b[3],
                     int flags) {
  // With v given, a and b are not read. COPY skips the normalising, so COPY with SCALE is s * v,
  // while SCALE alone gives a vector of length s along v.
  if (v) {
    double in[3] = {v[0], v[1], v[2]};
    if ((flags & KMD_VECTOR_SCALE) && (flags & KMD_VECTOR_COPY)) {
      for (int i = 0; i < 3; i++) dst[i] = s * in[i];
    } else if (flags & KMD_VECTOR_COPY) {
      for (int i = 0; i < 3; i++) dst[i] = in[i];
    } else {
      normaliseInto(dst, in);
      if (flags & KMD_VECTOR_SCALE) scaleVector(dst, s);
    }
    return;
  }
  double la = kmdVectorLength(a), lb = kmdVectorLength(b);
  double c[3];
  kmdVectorCross(c, a, b);
  normaliseInto(dst, c);
  if (flags == 0) return;
  // The cross product is a unit normal by now. For a = (2, 0, 0) and b = (0, 3, 0) it is (0, 0,
  // 1), and SCALE_A with SCALE_B multiplies by 6. The sine of the angle between them is not put
  // back, so this equals a x b only for perpendicular vectors.
  double f = (flags & KMD_VECTOR_SCALE) ? s : 1.0;
  if (flags & KMD_VECTOR_SCALE_A) f *= la;
  if (flags & KMD_VECTOR_SCALE_B) f *= lb;
  scaleVector(dst, f);
}
