// Rational Bezier evaluation, circular arcs as rational quadratic curves and
// the inverse of a banded matrix.
#include "geometry_internal.h"
#include "kpg_limits.h"

#include <cmath>
#include <cstring>

int eval_rational_bezier(const double *hpoints, int dim, int p, double t, double *out) {
  const int h = dim + 1;
  scratch<64> work;
  double *q = work.get(static_cast<size_t>(p + 1) * h);
  std::memcpy(q, hpoints, sizeof(double) * (p + 1) * h);
  for (int round = 0; round < p; ++round)
    for (int j = 0; j < h * (p - round); ++j) q[j] += t * (q[j + h] - q[j]);
  const double weight = q[dim];
  for (int c = 0; c < dim; ++c) out[c] = std::fabs(weight) > 1e-4 ? q[c] / weight : q[c];
  return 0;
}

int eval_rational_bezier_derivs(const double *hpoints, int dim, int p, double t, double *out) {
  const int h = dim + 1;
  scratch<64> work;
  double *q = work.get(static_cast<size_t>(p + 1) * h);
  std::memcpy(q, hpoints, sizeof(double) * (p + 1) * h);
  // Near the end the derivative is taken from the first point of the last
  // step instead of the second, so that nothing divides by 1 - t there.
  const bool near_end = t >= 0.95;
  for (int round = 0; round < p - (near_end ? 1 : 0); ++round)
    for (int j = 0; j < h * (p - round); ++j) q[j] += t * (q[j + h] - q[j]);
  double other[4] = {0, 0, 0, 0}; // R (second point) or L (first point) of the last step
  if (near_end) {
    std::memcpy(other, q, sizeof(double) * h);
    for (int j = 0; j < h; ++j) q[j] += t * (q[j + h] - q[j]);
  } else {
    std::memcpy(other, q + h, sizeof(double) * h);
  }
  const double weight = q[dim];
  const bool divide = std::fabs(weight) > 1e-4;
  for (int c = 0; c < dim; ++c) out[c] = divide ? q[c] / weight : q[c];
  for (int c = 0; c < dim; ++c) {
    const double rel = divide ? other[c] - out[c] * other[dim] : other[c] - q[c];
    const double scale = divide ? weight : 1.0;
    out[dim + c] = near_end ? -p * rel / (scale * t) : p * rel / (scale * (1.0 - t));
  }
  return 0;
}

gco_pcurve *arc_to_nurbs(double start, double end, double radius, const double centre[3],
                         const double xaxis[3], const double yaxis[3], gco_pcurve **out) {
  *out = nullptr;
  const double sweep = end - start;
  const double third = 4.0 * std::atan(1.0) / 3.0;
  const double spans = std::floor(1.0 + (sweep - 0.1) / third);
  // A sweep below 0.1 makes no span (and nothing to divide it by).
  if (!(spans >= 1.0) || spans > KPG_LIMIT_ARC_SPANS) return nullptr;
  const int d = static_cast<int>(spans);
  const double h = sweep / d;
  const int n = 2 * d + 1;
  std::vector<double> points(4L * n), knots(2L * d + 2);
  for (int k = 0; k < n; ++k) {
    const double angle = start + k * h / 2;
    const double w = k % 2 == 0 ? 1.0 : std::cos(h / 2);
    const double cx = radius * std::cos(angle) / w, cy = radius * std::sin(angle) / w;
    for (int c = 0; c < 3; ++c) points[4 * k + c] = cx * xaxis[c] + cy * yaxis[c];
    points[4 * k + 3] = w;
  }
  for (int i = 0; i <= d; ++i) knots[2 * i] = knots[2 * i + 1] = i * h;
  const double extents[2] = {0.0, sweep};
  *out = create_pcurve(702, 2, n, points.data(), knots.data(), centre, 0, extents, 0, 1, 0, 2, 0);
  return *out;
}

int invert_matrix(const double *a, int n, double *inverse) {
  if (n <= 0) return -1;
  const int w = 2 * n;
  std::vector<double> m(static_cast<size_t>(n) * w, 0.0);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) m[r * w + c] = a[r * n + c];
    m[r * w + n + r] = 1.0;
  }
  auto normalise_row = [&](int k) {
    const double pivot = m[k * w + k];
    if (std::fabs(pivot) < 1e-7) return false;
    for (int c = k + 1; c < k + 1 + n; ++c) m[k * w + c] /= pivot;
    m[k * w + k] = 1.0;
    return true;
  };
  if (!normalise_row(0)) return -1;
  for (int k = 1; k < n; ++k) {
    // The matrix is banded: below the diagonal of column k - 1 the entries
    // that matter form one run starting at row k.
    for (int r = k; r < n; ++r) {
      const double e = m[r * w + k - 1];
      if (std::fabs(e) <= 1e-7) break;
      m[r * w + k - 1] = 0.0;
      for (int c = k; c < k + n; ++c) m[r * w + c] -= e * m[(k - 1) * w + c];
    }
    if (!normalise_row(k)) return -1;
  }
  for (int j = n - 1; j >= 1; --j)
    for (int r = 0; r < j; ++r) {
      const double e = m[r * w + j];
      for (int c = n; c < w; ++c) m[r * w + c] -= e * m[j * w + c];
    }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) inverse[r * n + c] = m[r * w + n + c];
  return 0;
}
