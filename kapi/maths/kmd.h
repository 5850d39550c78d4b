// kmd: the kit's maths. Double-precision transforms, quaternions, Euler angles,
// 2-D arrays and linear solvers (kmd*), and the single-precision matrix,
// point, quaternion and vector helpers of the mesh layer (kmMatrix*, kmPoint*,
// kmQuaternion*, kmVector*).
//
// Layout: a vector is three numbers x, y, z; a matrix is sixteen numbers
// row-major (m[r][c] at 4r + c) used with row vectors, (x, y, z, 1) * M, so
// rows 0..2 are the images of the axes and row 3 holds the translation; a
// quaternion is x, y, z, w with w kept at or above 0; a 3x3 matrix is nine
// numbers row-major. Destinations come first and may alias a source of the
// same type.
#pragma once

#include <cmath>

typedef double kmdVector[3];
typedef double kmdMatrix[16];
typedef double kmdQuaternion[4];
typedef double kmdMatrix3[9];

typedef float kmVector[3];
typedef float kmMatrix[16];
typedef float kmQuaternion[4];
typedef float kmMatrix3[9];

// kmdVectorCreate flags.
enum {
  KMD_VECTOR_SCALE = 0x1,   // multiply by s
  KMD_VECTOR_COPY = 0x2,    // copy v instead of normalising it
  KMD_VECTOR_SCALE_A = 0x4, // multiply by |a| (cross-product form)
  KMD_VECTOR_SCALE_B = 0x8, // multiply by |b| (cross-product form)
};

// ---- vectors, both precisions: the kit's one set of vector helpers ----
template <typename T>
inline T kmdVectorDot(const T a[3], const T b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// dst = a x b; dst may be a or b.
template <typename T>
inline void kmdVectorCross(T dst[3], const T a[3], const T b[3]) {
  T x = a[1] * b[2] - a[2] * b[1];
  T y = a[2] * b[0] - a[0] * b[2];
  T z = a[0] * b[1] - a[1] * b[0];
  dst[0] = x;
  dst[1] = y;
  dst[2] = z;
}

template <typename T>
inline T kmdVectorLength(const T v[3]) {
  return std::sqrt(kmdVectorDot(v, v));
}

// The squared distance between two points: what nearest-point searches
// compare, without a square root.
template <typename T>
inline T kmdPointDistanceSquared(const T a[3], const T b[3]) {
  const T d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return kmdVectorDot(d, d);
}

// dst = a - b; dst may be a or b.
template <typename T>
inline void kmdVectorSubtract(T dst[3], const T a[3], const T b[3]) {
  for (int i = 0; i < 3; i++) dst[i] = a[i] - b[i];
}

// ---- double precision: transforms ----
void kmdMatrixMultiply(double dst[16], const double a[16], const double b[16]);
// Affine inverse; returns 0 (dst untouched) when the 3x3 determinant is 0, else 1.
int kmdMatrixInvert(double dst[16], const double m[16]);
void kmdPointTransform(double dst[3], const double p[3], const double m[16]);
void kmdVectorTransform(double dst[3], const double v[3], const double m[16]);
void kmdMatrixScale(double m[16], double s);
void kmdMatrixScaleAxes(double m[16], const double v[3]);
void kmdMatrix3Orthonormalise(double m[9]);
void kmdMatrixOrthonormalise(double dst[16], const double src[16]);
void kmdVectorCreate(double dst[3], const double *v, double s, const double a[3], const double b[3],
                     int flags);

// ---- double precision: rotations ----
void kmdMatrixToQuaternion(double q[4], const double m[16]);
void kmdQuaternionToMatrix(double m[16], const double q[4]);
void kmdQuaternionMultiply(double dst[4], const double a[4], const double b[4]);
void kmdQuaternionInvert(double dst[4], const double q[4]);
void kmdQuaternionRotate(double dst[3], const double p[3], const double q[4]);
void kmdQuaternionFromAxisAngle(double q[4], const double axis[3], double angle);
void kmdQuaternionToAxisAngle(double axis[3], double *angle, const double q[4]);
void kmdMatrixToEulerXYZ(double angles[3], const double m[16]);
void kmdMatrixToEulerYXZ(double angles[3], const double m[16]);
void kmdQuaternionToEulerXYZ(double angles[3], const double q[4]);
void kmdQuaternionToEulerYXZ(double angles[3], const double q[4]);
// Splits m into translation, rotation and per-axis scale (each out may be
// null); 1 on success, 0 for a degenerate or skewed matrix (identity rotation,
// unit scale).
int kmdMatrixDecomposeTransform(double translation[3], double *quaternion, double *scale,
                                const double m[16]);

// ---- double precision: arrays and solvers ----
// n pointers into one uninitialised block of n * k doubles.
double **kmdArrayCreate2D(int k, int n);
void kmdArrayFree2D(double **array);
// Band storage: n columns of 2*ml + mu + 1 doubles, a(i, j) at
// columns[j][ml + mu + i - j]. Pivots are 1-based row numbers.
int kmdBandLUDecompose(double **columns, int n, int ml, int mu, int *pivots);
void kmdBandLUSolve(double **columns, int n, int ml, int mu, const int *pivots, double *b);
void kmdBandLUSolveTransposed(double **columns, int n, int ml, int mu, const int *pivots,
                              double *b);
// Dense storage: columns[j][i] = a(i, j).
int kmdMatrixLUDecompose(double **columns, int n, int *pivots);
void kmdMatrixLUSolve(double **columns, int n, const int *pivots, double *b);
void kmdMatrixLUSolveTransposed(double **columns, int n, const int *pivots, double *b);
// Row storage: rows[i][j] = a(i, j); the factor overwrites the lower triangle.
int kmdMatrixCholeskyDecompose(double **rows, int n);
void kmdMatrixCholeskySolve(double **rows, int n, double *b);

void kmdLibraryRegister(void);

// ---- single precision ----
void kmMatrixMultiply(float dst[16], const float a[16], const float b[16]);
void kmMatrixMultiplyAffine(float dst[16], const float a[16], const float b[16]);
void kmPointTransform(float dst[3], const float p[3], const float m[16]);
void kmMatrixRotateX(float m[16], float angle);
void kmMatrixRotateY(float m[16], float angle);
void kmMatrixRotateZ(float m[16], float angle);
void kmMatrixTranslate(float m[16], const float v[3]);
void kmMatrix3Orthonormalise(float m[9]);
void kmMatrixOrthonormalise(float dst[16], const float src[16]);
int kmMatrixOrthogonalise(float dst[16], const float src[16]);
void kmMatrixToQuaternion(float q[4], const float m[16]);
void kmQuaternionSetIdentity(float q[4]);
void kmVectorSetOne(float v[3]);
void kmQuaternionInvert(float dst[4], const float q[4]);
void kmQuaternionMultiply(float dst[4], const float a[4], const float b[4]);

void kmLibraryRegister(void);
