// Bezier fits of sampled curves: the straight shortcut for parameter-space
// point lists, the collinearity test, the planar rational Bezier evaluator,
// the least-squares fit with fixed ends and end tangents, and the polynomial
// approximation of a rational Bezier.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rk_shell.h"

// Tests the points against the chord from first to last. Returns 1 when every interior point is
// within tolerance of that line, 0 when one is not, and -1 for missing input or a chord shorter
// than tolerance, so a closed loop gives -1. params receives each point's signed distance along
// the chord; nothing requires these to increase or to stay within the chord.
int check_points_collinear(const double *points, int count, double tolerance, double origin[3],
                           double direction[3], double *params, int *index) {
  *index = 0;
  if (!points || count < 2) return -1;
  const double *last = points + 3 * (count - 1);
  double length = 0.0;
  for (int c = 0; c < 3; ++c) {
    origin[c] = points[c];
    direction[c] = last[c] - points[c];
  }
  length = vec_length(direction);
  if (length < tolerance) return -1;
  for (int c = 0; c < 3; ++c) direction[c] /= length;
  params[0] = 0.0;
  params[count - 1] = length;
  // Starting below zero makes the first interior point set index even if it lies exactly on the
  // line. With two points the loop is skipped, worst stays -1 and the result is 1 with index 0.
  double worst = -1.0;
  for (int k = 1; k < count - 1; ++k) {
    double d[3];
    vec_subtract(points + 3 * k, origin, d);
    params[k] = vec_dot(d, direction);
    for (int c = 0; c < 3; ++c) d[c] -= params[k] * direction[c];
    const double d2 = vec_dot(d, d);
    if (d2 > worst) {
      worst = d2;
      *index = k;
    }
  }
  return worst <= tolerance * tolerance ? 1 : 0;
}

// Succeeds only for points that a single straight line can replace, and returns -1 for a curved
// list. The points are padded with z = 0 so that the three-dimensional collinearity test can be
// used on them.
int fit_uv_bezier(const double *points, int count, gco_pcurve **pcurve) {
  *pcurve = nullptr;
  if (!points || count < 1) return -1;
  constexpr double tol = 1e-5;
  std::vector<double> xyz(3L * count, 0.0);
  for (int i = 0; i < count; ++i) {
    xyz[3 * i] = points[2 * i];
    xyz[3 * i + 1] = points[2 * i + 1];
  }
  auto near_first = [&](int i) {
    return std::fabs(xyz[3 * i] - xyz[0]) <= tol && std::fabs(xyz[3 * i + 1] - xyz[1]) <= tol;
  };
  // Coinciding points are accepted here because the collinearity test would answer -1 for a chord
  // of no length. A single point also passes, and gives a line from that point to itself.
  bool one_point = true;
  for (int i = 1; i < count && one_point; ++i) one_point = near_first(i);
  bool straight = count == 2 || one_point;
  if (!straight) {
    std::vector<double> params(count);
    double origin[3], direction[3];
    int index;
    straight = check_points_collinear(xyz.data(), count, tol, origin, direction, params.data(),
                                      &index) == 1;
  }
  if (!straight) return -1;
  const double *b = points + 2 * (count - 1);
  return create_uv_line(points[0], points[1], b[0], b[1], pcurve) ? 0 : -1;
}

// Runs de Casteljau's scheme in place on (x, y, weight) triples, whose x and y are already
// multiplied by the weight. Bad degrees return 1, not -1, and leave out untouched.
int eval_2d_bezier(const double *triples, int degree, double t, double out[4]) {
  if (degree > 20) {
    print_console("eval_2d_bezier limitation - degree %d requested, limit 20 \n", degree);
    return 1;
  }
  if (degree < 0) return 1;
  double q[21][3];
  for (int k = 0; k <= degree; ++k)
    for (int c = 0; c < 3; ++c) q[k][c] = triples[3 * k + c];
  for (int i = 1; i <= degree; ++i)
    for (int k = 0; k <= degree - i; ++k)
      for (int c = 0; c < 3; ++c) q[k][c] += t * (q[k + 1][c] - q[k][c]);
  // After the passes q[0] is the point and q[1] still the second point of
  // the level before last.
  double d[3] = {0.0, 0.0, 0.0};
  // The last pass leaves q[1] - q[0] equal to (1 - t) times the difference it started from, hence
  // the division. For degree 1 with x from 0 to 2 and t = 0.5, q[0] is 1, q[1] is 2, and d is (2 -
  // 1) / 0.5 = 2. Near t = 1 the last control leg gives the same slope without dividing.
  for (int c = 0; degree > 0 && c < 3; ++c)
    d[c] = std::fabs(1.0 - t) > 1e-5
               ? degree * (q[1][c] - q[0][c]) / (1.0 - t)
               : degree * (triples[3 * degree + c] - triples[3 * degree - 3 + c]);
  const double w = q[0][2];
  const bool divide = std::fabs(w) > 1e-4;
  out[0] = divide ? q[0][0] / w : q[0][0];
  out[1] = divide ? q[0][1] / w : q[0][1];
  out[2] = divide ? d[0] / w : d[0];
  out[3] = divide ? d[1] / w : d[1];
  return 0;
}

// Builds the left side of the least-squares equations, one row for each free control point 2 to n
// - 2 and one column for each control point. tpow and upow hold the powers of t and 1 - t by row,
// need ncontrol * npoints entries each, and are used again by the caller for the right side.
void bernstein_power_table(int npoints, const double *params, int ncontrol, double *matrix,
                           double *tpow, double *upow) {
  const int n = ncontrol - 1;
  for (int j = 0; j < npoints; ++j) {
    tpow[j] = upow[j] = 1.0;
    for (int k = 1; k <= n; ++k) {
      tpow[k * npoints + j] = tpow[(k - 1) * npoints + j] * params[j];
      upow[k * npoints + j] = upow[(k - 1) * npoints + j] * (1.0 - params[j]);
    }
  }
  std::vector<double> binom(n + 1, 1.0);
  // The loop stops before n because binom[n] is already 1; n = 4 gives 1, 4, 6, 4, 1.
  for (int k = 1; k < n; ++k) binom[k] = binom[k - 1] * (n - k + 1) / k;
  for (int r = 2; r <= n - 2; ++r)
    for (int c = 0; c <= n; ++c) {
      double s = 0.0;
      for (int j = 1; j <= npoints - 2; ++j)
        s += tpow[r * npoints + j] * upow[(n - r) * npoints + j] * tpow[c * npoints + j] *
             upow[(n - c) * npoints + j];
      // The factor binom[r] is left out of the whole row. The right side must leave it out too, or
      // the equations no longer balance.
      matrix[(r - 2) * (n + 1) + c] = binom[c] * s;
    }
}

// The two control points at each end follow from the end points and tangents; only those between
// them are solved for. On failure control may already be partly overwritten.
int fit_bezier_with_end_tangents(const double *points, int npoints, const double *params,
                                 const double *start_tangent, const double *end_tangent, int dim,
                                 int ncontrol, double *control) {
  if (ncontrol <= 3 || npoints < 2) return -1;
  const int n = ncontrol - 1;
  const double *last = points + dim * (npoints - 1);
  for (int c = 0; c < dim; ++c) {
    control[c] = points[c];
    // A Bezier curve of degree n starts with derivative n (P1 - P0), so a tangent of 8 at degree 4
    // puts P1 at an offset of 2.
    control[dim + c] = points[c] + start_tangent[c] / n;
    control[dim * n + c] = last[c];
    control[dim * (n - 1) + c] = last[c] - end_tangent[c] / n;
  }
  if (ncontrol == 4) return 0;
  if (npoints < ncontrol) return -1;
  const int m = ncontrol - 4;
  std::vector<double> table(static_cast<size_t>(m) * ncontrol), tpow(ncontrol * npoints),
      upow(ncontrol * npoints), system(static_cast<size_t>(m) * (m + 1)), x(m);
  bernstein_power_table(npoints, params, ncontrol, table.data(), tpow.data(), upow.data());
  for (int c = 0; c < dim; ++c) {
    for (int r = 2; r <= n - 2; ++r) {
      const double *row = &table[(r - 2) * ncontrol];
      double *eq = &system[(r - 2) * (m + 1)];
      for (int k = 2; k <= n - 2; ++k) eq[k - 2] = row[k];
      double rhs = 0.0;
      for (int j = 1; j <= npoints - 2; ++j)
        rhs += tpow[r * npoints + j] * upow[(n - r) * npoints + j] * points[dim * j + c];
      // The four fixed control points are known, so their terms move to the right side and leave m
      // unknowns.
      for (int k : {0, 1, n - 1, n}) rhs -= row[k] * control[dim * k + c];
      eq[m] = rhs;
    }
    if (repair_gauss_eliminate(system.data(), m, x.data()) != 0) return -1;
    for (int k = 2; k <= n - 2; ++k) control[dim * k + c] = x[k - 2];
  }
  return 0;
}

// Samples the rational curve at 15 even parameters and fits a polynomial of degree target to them.
// The fit needs at least as many samples as control points, so target must be 3 to 14. out is
// written only on success.
int approximate_rational_bezier(const double *control, const double *weights, int degree, int dim,
                                int target, double *out) {
  const int a = degree, hd = dim + 1;
  if (a < 1 || dim < 1 || dim > 3) return -1;
  std::vector<double> h(static_cast<size_t>(a + 1) * hd);
  for (int i = 0; i <= a; ++i) {
    for (int c = 0; c < dim; ++c) h[i * hd + c] = weights[i] * control[i * dim + c];
    h[i * hd + dim] = weights[i];
  }
  double ts[3], te[3];
  // The end derivative of a rational Bezier is degree * (w1 / w0) * (P1 - P0). With degree 2 and
  // weights 1 and 0.5 the factor is 1. An end weight of 0.001 or less falls back to a ratio of 1.
  const double s0 = weights[0] > 0.001 ? weights[1] / weights[0] : 1.0;
  const double s1 = weights[a] > 0.001 ? weights[a - 1] / weights[a] : 1.0;
  for (int c = 0; c < dim; ++c) {
    ts[c] = a * s0 * (control[dim + c] - control[c]);
    te[c] = a * s1 * (control[a * dim + c] - control[(a - 1) * dim + c]);
  }
  constexpr int samples = 15;
  std::vector<double> pts(samples * dim), params(samples), value(hd);
  for (int i = 0; i < samples; ++i) {
    params[i] = i / 14.0;
    eval_rational_bezier(h.data(), dim, a, params[i], value.data());
    std::copy(value.begin(), value.begin() + dim, pts.begin() + i * dim);
  }
  std::vector<double> fitted(static_cast<size_t>(target + 1) * dim);
  if (target < 3 || fit_bezier_with_end_tangents(pts.data(), samples, params.data(), ts, te, dim,
                                                 target + 1, fitted.data()) != 0)
    return -1;
  std::copy(fitted.begin(), fitted.end(), out);
  return 0;
}
