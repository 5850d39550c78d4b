// Vector, matrix, frame and box primitives of the geometry kernel. None of
// them allocates or keeps state; outputs go through caller-owned arrays. The
// vector products and differences are the kit's shared ones (kmd.h).
#include "rk_geometry.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "kmd.h"
#include "kpg_limits.h"
#include "rk_shell.h"

double vec_dot(const double a[3], const double b[3]) { return kmdVectorDot(a, b); }

double vec_length(const double a[3]) { return kmdVectorLength(a); }

void point_distance(const double a[3], const double b[3], double *distance) {
  double d[3];
  vec_subtract(a, b, d);
  *distance = vec_length(d);
}

// The kit's routines take the result first, so the arguments are reordered here; swapping a and b
// would flip the sign of the difference.
void vec_subtract(const double a[3], const double b[3], double out[3]) {
  kmdVectorSubtract(out, a, b);
}

void vec_scale(double a[3], double s) {
  for (int i = 0; i < 3; ++i) a[i] *= s;
}

// A caller passing out == a still gets a x b.
void vec_cross(const double a[3], const double b[3], double out[3]) { kmdVectorCross(out, a, b); }

void vec_cross_product(const double a[3], const double b[3], double out[3]) {
  vec_cross(a, b, out);
}

void vec_cross_to(const double a[3], const double b[3], double out[3]) { vec_cross(a, b, out); }

// The test is on the squared length, so a vector shorter than 1e-5 is refused with -1 and left as
// it was. A length of 1e-6, for instance, squares to 1e-12, which is under 1e-10.
int vec_normalise(double a[3]) {
  const double sq = vec_dot(a, a);
  if (sq < 1e-10) return -1;
  vec_scale(a, 1.0 / std::sqrt(sq));
  return 0;
}

// Uses the same 1e-5 limit as vec_normalise, but a short vector becomes zero and no status comes
// back, so a caller must test for the zero vector itself.
void vec_normalise_len(double a[3]) {
  const double len = vec_length(a);
  if (len < 1e-5) {
    a[0] = a[1] = a[2] = 0.0;
    return;
  }
  vec_scale(a, 1.0 / len);
}

// tol serves twice: as the least length of either input and as the least sine of the angle between
// them. When the inputs are refused as nearly parallel, out already holds the unscaled cross
// product.
int vec_unit_cross(const double a[3], const double b[3], double out[3], double tol) {
  const double aa = vec_dot(a, a);
  const double bb = vec_dot(b, b);
  const double tol2 = tol * tol;
  if (aa < tol2 || bb < tol2) return -1;
  vec_cross(a, b, out);
  const double len = vec_length(out);
  // Dividing by both lengths leaves the sine, whatever the scale: (2,0,0) and (0,3,0) give 6 / (2
  // * 3) = 1.
  if (len / (std::sqrt(aa) * std::sqrt(bb)) < tol) return -1;
  vec_scale(out, 1.0 / len);
  return 0;
}

double vec_angle(const double a[3], const double b[3]) {
  // One square root of the product: sqrt(x*x) == x exactly, so a vector
  // with itself (or its negation) gives a cosine of exactly 1 (or -1).
  const double lens = std::sqrt(vec_dot(a, a) * vec_dot(b, b));
  // The limit applies to the product of the two lengths, not to each one. A degenerate pair yields
  // angle 0, the same answer as parallel vectors.
  if (lens < 1e-6) return 0.0;
  const double c = vec_dot(a, b) / lens;
  // Rounding can carry the cosine just past 1 or -1, where acos would return NaN.
  if (c >= 1.0) return 0.0;
  if (c <= -1.0) return M_PI;
  if (std::fabs(c) < 1e-16) return M_PI / 2.0;
  return std::acos(c);
}

void swap_ints(int *a, int *b) { std::swap(*a, *b); }

void swap_doubles(double *a, double *b) { std::swap(*a, *b); }

void matrix_times_vector(const double m[9], const double v[3], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

void matrix_multiply(const double a[9], const double b[9], double out[9]) {
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  for (int k = 0; k < 9; ++k) out[k] = r[k];
}

// Treats v as a row, so it applies the transpose of what matrix_times_vector applies; for a
// rotation that is the inverse.
void vec_times_matrix(double v[3], const double m[9]) {
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = v[0] * m[j] + v[1] * m[3 + j] + v[2] * m[6 + j];
  for (int j = 0; j < 3; ++j) v[j] = r[j];
}

int transform_points_by_matrix(double *points, int count, const double m[9]) {
  for (int k = 0; k < count; ++k) vec_times_matrix(points + 3 * k, m);
  return 0;
}

void point_to_frame(const double p[3], const double e0[3], const double e1[3], const double e2[3],
                    double c[3], double x[3], double y[3], double z[3]) {
  const double *axes[3] = {e0, e1, e2};
  for (int i = 0; i < 3; ++i) {
    c[i] = vec_dot(p, axes[i]);
    x[i] = axes[i][0];
    y[i] = axes[i][1];
    z[i] = axes[i][2];
  }
}

// n is d x w, and w is then rebuilt as n x d, keeping only its part across d: d = (0,0,2) and w =
// (1,0,1) give d = (0,0,1), n = (0,1,0), w = (1,0,0). On -1 d may already be unit length, while w,
// q and f are untouched.
int build_local_frame(const double p[3], double d[3], double w[3], double q[3], double f[9]) {
  if (vec_normalise(d) != 0) return -1;
  double n[3];
  double w2[3];
  if (vec_unit_cross(d, w, n, 1e-9) != 0 || vec_unit_cross(n, d, w2, 1e-9) != 0) return -1;
  for (int i = 0; i < 3; ++i) {
    w[i] = w2[i];
    f[3 * i] = d[i];
    f[3 * i + 1] = w[i];
    f[3 * i + 2] = n[i];
  }
  q[0] = vec_dot(p, d);
  q[1] = vec_dot(p, w);
  q[2] = vec_dot(p, n);
  return 0;
}

void bbox_reset(gco_extent_box box) {
  for (int i = 0; i < 3; ++i) {
    box[i] = DBL_MAX;
    box[3 + i] = -DBL_MAX;
  }
}

void bbox_add_point(double x, double y, double z, gco_extent_box box) {
  const double p[3] = {x, y, z};
  bbox_add_point_ptr(p, box);
}

// The two tests are independent because the first point after bbox_reset must set both the lower
// and the upper bound.
void bbox_add_point_ptr(const double point[3], gco_extent_box box) {
  for (int i = 0; i < 3; ++i) {
    if (point[i] < box[i]) box[i] = point[i];
    if (point[i] > box[3 + i]) box[3 + i] = point[i];
  }
}

int span_piece_count(double span, double per_unit, double base) {
  const double value = base + span * per_unit;
  // Checked before the cast, since converting a double outside the range of int is undefined.
  if (!std::isfinite(value) || value > KPG_LIMIT_SPAN_PIECES) {
    log_error("Error - a parameter span of %g makes more pieces than %d\n", span,
              KPG_LIMIT_SPAN_PIECES);
    return -1;
  }
  // The fraction is dropped: base 1 with span 2.5 at 3 per unit makes 8.5, hence 8 pieces.
  return value > 0 ? static_cast<int>(value) : 0;
}
