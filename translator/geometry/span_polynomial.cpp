// A rational Bezier span approximated by a polynomial one: the primitive
// converters build one face per span and want polynomial spans only.
#include <cmath>
#include <vector>

#include "rk_geometry.h"

namespace {

constexpr int kSamples = 15;

// The rational Bezier point at t (de Casteljau in homogeneous coordinates).
void rational_point(const double *points, const double *weights, int degree, int dim, double t,
                    double *out) {
  std::vector<double> h((degree + 1) * (dim + 1));
  for (int i = 0; i <= degree; ++i) {
    for (int k = 0; k < dim; ++k) h[i * (dim + 1) + k] = points[i * dim + k] * weights[i];
    h[i * (dim + 1) + dim] = weights[i];
  }
  for (int r = 1; r <= degree; ++r)
    for (int i = 0; i <= degree - r; ++i)
      for (int k = 0; k <= dim; ++k)
        h[i * (dim + 1) + k] = (1 - t) * h[i * (dim + 1) + k] + t * h[(i + 1) * (dim + 1) + k];
  const double w = h[dim] != 0 ? h[dim] : 1;
  for (int k = 0; k < dim; ++k) out[k] = h[k] / w;
}

double bernstein(int n, int i, double t) {
  double c = 1;
  for (int k = 1; k <= i; ++k) c = c * (n - i + k) / k;
  return c * std::pow(t, i) * std::pow(1 - t, n - i);
}

// The scale of an end tangent: degree times the weight ratio at that end.
double tangent_scale(int degree, double w_end, double w_next) {
  return w_end > 0.001 ? degree * w_next / w_end : degree;
}

// Solves the small symmetric system a x = b (n unknowns) by elimination with
// partial pivoting; false when it is singular.
bool solve(std::vector<double> &a, std::vector<double> &b, int n) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    if (std::fabs(a[pivot * n + c]) < 1e-14) return false;
    for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c * n + k] * b[k];
    b[c] = s / a[c * n + c];
  }
  return true;
}

} // namespace

void rational_span_to_polynomial(const double *points, const double *weights, int degree, int dim,
                                 int new_degree, double *out) {
  const int q = new_degree, p = degree;
  const double *first = points, *last = points + p * dim;
  const double s0 = tangent_scale(p, weights[0], weights[1]);
  const double s1 = tangent_scale(p, weights[p], weights[p - 1]);
  for (int k = 0; k < dim; ++k) {
    out[k] = first[k];
    out[q * dim + k] = last[k];
    out[dim + k] = first[k] + s0 * (points[dim + k] - first[k]) / q;
    out[(q - 1) * dim + k] = last[k] - s1 * (last[k] - points[(p - 1) * dim + k]) / q;
  }
  const int free_count = q - 3; // points 2 .. q - 2
  if (free_count <= 0) return;
  // A start for a singular fit: the free points evenly between their neighbours.
  for (int i = 2; i <= q - 2; ++i)
    for (int k = 0; k < dim; ++k)
      out[i * dim + k] = out[dim + k] + (out[(q - 1) * dim + k] - out[dim + k]) * (i - 1) / (q - 2);
  std::vector<double> sample(kSamples * dim), basis(kSamples * (q + 1));
  for (int s = 0; s < kSamples; ++s) {
    const double t = static_cast<double>(s) / (kSamples - 1);
    rational_point(points, weights, p, dim, t, &sample[s * dim]);
    for (int i = 0; i <= q; ++i) basis[s * (q + 1) + i] = bernstein(q, i, t);
  }
  // Least squares over the free points, the four fixed ones moved to the right.
  for (int k = 0; k < dim; ++k) {
    std::vector<double> a(free_count * free_count, 0.0), b(free_count, 0.0);
    for (int s = 0; s < kSamples; ++s) {
      const double *B = &basis[s * (q + 1)];
      double r = sample[s * dim + k];
      for (int i : {0, 1, q - 1, q}) r -= B[i] * out[i * dim + k];
      for (int i = 0; i < free_count; ++i) {
        b[i] += B[i + 2] * r;
        for (int j = 0; j < free_count; ++j) a[i * free_count + j] += B[i + 2] * B[j + 2];
      }
    }
    if (!solve(a, b, free_count)) return;
    for (int i = 0; i < free_count; ++i) out[(i + 2) * dim + k] = b[i];
  }
}
