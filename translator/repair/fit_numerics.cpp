// Numerics of the edge-curve fits: the parameters of a run of uv points, the
// Bezier fit with fixed ends and its parameter correction, the cuts of that
// Bezier into cubic pieces, the knot vector made from the cuts and the cubic
// B-spline fit with fixed ends, and the linear solve under all of them.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_repair.h"

namespace {

// Each pass leaves r equal to a smaller binomial, so the division comes out whole. For n = 5, k =
// 2, r goes 1, 4, 10.
double binomial(int n, int k) {
  double r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

double norm(const double *a, int d) {
  double s = 0;
  for (int c = 0; c < d; ++c) s += a[c] * a[c];
  return std::sqrt(s);
}

bool dimension_ok(int d) { return d >= 1 && d <= 3; }

// Drops entry i of a list of m values.
void remove_at(double *q, int &m, int i) {
  for (int k = i; k + 1 < m; ++k) q[k] = q[k + 1];
  --m;
}

} // namespace

// Solves m equations held row by row in a, each row being m coefficients followed by its
// right-hand side. The matrix is overwritten, and x is written only on success. Rows are never
// exchanged, so the pivots must be usable in the order given; otherwise the result is -1.
int gauss_eliminate(double *a, int m, double *x) {
  if (!a || !x || m < 1) return -1;
  const int w = m + 1;
  auto at = [a, w](int r, int c) -> double & { return a[r * w + c]; };
  if (std::fabs(at(0, 0)) < 1e-7) return -1;
  const double first = at(0, 0);
  for (int c = 0; c < w; ++c) at(0, c) /= first;
  for (int i = 1; i < m; ++i) {
    for (int r = i; r < m; ++r) {
      // Copied before the inner loop, whose first pass turns this very entry into zero. Row i - 1
      // already has a pivot of one, so the entry itself is the multiplier.
      const double f = at(r, i - 1);
      for (int c = i - 1; c < w; ++c) at(r, c) -= f * at(i - 1, c);
    }
    // A small pivot beside small values is a badly scaled system rather than
    // a singular one: the remaining rows are scaled up and solved.
    if (std::fabs(at(i, i)) < 1e-7) {
      // On the last row, column i + 1 is the right-hand side, so there the size test looks at that
      // instead of a coefficient.
      if (std::fabs(at(i, i)) < 1e-11 || std::fabs(at(i, i + 1)) > 1.0) return -1;
      // Scaling whole rows, right-hand side included, leaves the solution unchanged. A pivot of at
      // least 1e-11 comes out at 1e-7 or more.
      for (int r = i; r < m; ++r)
        for (int c = i; c < w; ++c) at(r, c) *= 1e4;
    }
    const double pivot = at(i, i);
    for (int c = i + 1; c < w; ++c) at(i, c) /= pivot;
    at(i, i) = 1.0;
  }
  // Back substitution from the last unknown up. It needs no division because every diagonal entry
  // was made one.
  for (int j = m - 1; j >= 0; --j) {
    double s = at(j, m);
    for (int c = j + 1; c < m; ++c) s -= at(j, c) * x[c];
    x[j] = s;
  }
  return 0;
}

// Each step adds the chord length plus the distances of its two end points from the line through
// their neighbours, so sharp bends get more parameter room. For (0,0), (1,1), (2,0) the middle
// distance is 1 and t becomes 0, 3.414, 6.828. The values are not scaled to end at 1, while the
// Bezier functions below take 0 to 1 as the curve's range.
void chord_deviation_parameters(int n, const double *points, int d, double *t) {
  if (n < 1 || !points || !t || !dimension_ok(d)) return;
  t[0] = 0;
  double h_prev = 0; // h of the point before
  for (int i = 1; i + 1 < n; ++i) {
    const double *a = points + d * (i - 1), *p = points + d * i, *b = points + d * (i + 1);
    double D[3], e[3], off[3];
    for (int c = 0; c < d; ++c) D[c] = b[c] - a[c], e[c] = p[c] - a[c];
    double dd = 0, de = 0;
    for (int c = 0; c < d; ++c) dd += D[c] * D[c], de += D[c] * e[c];
    // When both neighbours nearly coincide there is no line to project on. A ratio of 1 avoids the
    // division and makes h the distance to the next point.
    const double r = dd > 1e-11 ? de / dd : 1.0;
    for (int c = 0; c < d; ++c) off[c] = e[c] - r * D[c];
    const double h = norm(off, d);
    // The end points have no deviation of their own, so the first and last steps count their
    // single inner neighbour twice.
    t[i] = t[i - 1] + norm(e, d) + (i == 1 ? 2 : 1) * h + h_prev;
    h_prev = h;
  }
  if (n < 2) return;
  double last[3];
  for (int c = 0; c < d; ++c) last[c] = points[d * (n - 1) + c] - points[d * (n - 2) + c];
  t[n - 1] = t[n - 2] + norm(last, d) + 2 * h_prev;
}

// Fills c - 2 rows of c columns, one row per inner control point; tpow and upow each need c * n
// entries, with power k of point i at k * n + i. The end points are left out of the sums because
// the fit meets them exactly.
void bezier_normal_matrix(int n, const double *t, int c, double *normal, double *tpow,
                          double *upow) {
  if (n < 1 || c < 2 || !t || !normal || !tpow || !upow) return;
  const int p = c - 1;
  for (int i = 0; i < n; ++i) tpow[i] = upow[i] = 1;
  for (int k = 1; k < c; ++k)
    for (int i = 0; i < n; ++i) {
      tpow[k * n + i] = tpow[(k - 1) * n + i] * t[i];
      upow[k * n + i] = upow[(k - 1) * n + i] * (1 - t[i]);
    }
  std::vector<double> C(c);
  for (int k = 0; k <= p / 2; ++k) C[k] = C[p - k] = binomial(p, k);
  for (int j = 1; j + 1 < c; ++j)
    for (int k = 0; k < c; ++k) {
      double s = 0;
      for (int i = 1; i + 1 < n; ++i)
        s += tpow[j * n + i] * upow[(p - j) * n + i] * tpow[k * n + i] * upow[(p - k) * n + i];
      // The row's own factor C[j] is left out. The right-hand side in fit_bezier_fixed_ends omits
      // it too, so the two must change together.
      normal[(j - 1) * c + k] = C[k] * s;
    }
}

int fit_bezier_fixed_ends(const double *points, int n, const double *t, int d, int c,
                          double *control) {
  if (c <= 1 || !points || !t || !control || !dimension_ok(d) || n < 1) return -1;
  // The ends are set before the remaining checks, so they are written even when the fit then
  // returns -1. With c == 2 they are the whole answer.
  for (int x = 0; x < d; ++x) {
    control[x] = points[x];
    control[d * (c - 1) + x] = points[d * (n - 1) + x];
  }
  if (c == 2) return 0;
  // There are n - 2 inner points for c - 2 unknown control points, so fewer points than controls
  // cannot settle the fit.
  if (n < c || c > RK_MAX_FIT_DEGREE + 1) return -1;
  const int m = c - 2, p = c - 1;
  std::vector<double> normal(m * c), tpow(c * n), upow(c * n), aug(m * (m + 1)), x(m);
  bezier_normal_matrix(n, t, c, normal.data(), tpow.data(), upow.data());
  for (int k = 0; k < d; ++k) {
    for (int j = 1; j <= m; ++j) {
      double *row = &aug[(j - 1) * (m + 1)];
      const double *nr = &normal[(j - 1) * c];
      // Copied afresh for each coordinate, because the solver destroys its matrix.
      for (int col = 1; col <= m; ++col) row[col - 1] = nr[col];
      double rhs = 0;
      for (int i = 1; i + 1 < n; ++i)
        rhs += tpow[j * n + i] * upow[(p - j) * n + i] * points[d * i + k];
      // The end controls are known, so their columns move to the right-hand side.
      row[m] = rhs - nr[0] * control[k] - nr[c - 1] * control[d * (c - 1) + k];
    }
    if (gauss_eliminate(aug.data(), m, x.data()) != 0) return -1;
    for (int j = 1; j <= m; ++j) control[d * j + k] = x[j - 1];
  }
  return 0;
}

// Writes 2 * d values to out, the point first and the derivative after it.
int eval_bezier_point_deriv(const double *control, int degree, int d, double s, double *out) {
  if (!control || !out || degree < 0 || degree > RK_MAX_FIT_DEGREE || !dimension_ok(d)) return -1;
  const int p = degree;
  if (p == 0) {
    for (int c = 0; c < d; ++c) out[c] = control[c], out[d + c] = 0;
    return 0;
  }
  // Repeated interpolation done in place: k rises, so entry k + 1 still holds the previous level
  // when entry k is replaced.
  double q[3 * (RK_MAX_FIT_DEGREE + 1)];
  for (int i = 0; i < d * (p + 1); ++i) q[i] = control[i];
  // Down to the two points of the last level: L = q[0], R = q[1].
  for (int r = 1; r < p; ++r)
    for (int k = 0; k + r <= p; ++k)
      for (int c = 0; c < d; ++c) q[d * k + c] = (1 - s) * q[d * k + c] + s * q[d * (k + 1) + c];
  for (int c = 0; c < d; ++c) {
    const double L = q[c], R = q[d + c], B = (1 - s) * L + s * R;
    out[c] = B;
    // Both forms equal p * (R - L), as R - B is (1 - s)(R - L) and B - L is s(R - L). Choosing by
    // s keeps the divisor at one half or more, even at the ends of the curve.
    out[d + c] = s < 0.5 ? p * (R - B) / (1 - s) : p * (B - L) / s;
  }
  return 0;
}

// Makes one correction pass, moving each parameter towards the foot of the perpendicular from its
// point to the curve. The errors reported are squared and measured before the move.
void correct_bezier_parameters(const double *control, int c, int n, const double *points, int d,
                               double *t, double *largest_step, double *largest_error2) {
  if (largest_step) *largest_step = 0;
  if (largest_error2) *largest_error2 = 0;
  if (!control || !points || !t || n < 1 || c < 1 || !dimension_ok(d)) return;
  for (int i = 0; i < n; ++i) {
    double bd[6], e[3];
    if (eval_bezier_point_deriv(control, c - 1, d, t[i], bd) != 0) return;
    double eb = 0, bb = 0, ee = 0;
    for (int x = 0; x < d; ++x) {
      e[x] = points[d * i + x] - bd[x];
      eb += e[x] * bd[d + x], bb += bd[d + x] * bd[d + x], ee += e[x] * e[x];
    }
    // The error projected on the derivative, divided by the derivative's squared length, is a
    // first-order step. A zero derivative gives no direction, so the parameter stays.
    const double delta = bb > 0 ? eb / bb : 0;
    if (largest_step && delta > *largest_step) *largest_step = delta;
    if (largest_error2 && ee > *largest_error2) *largest_error2 = ee;
    const double moved = t[i] + delta;
    // A step that would reach or pass the neighbour is dropped, which keeps ascending parameters
    // ascending. The first value never goes down and the last never goes up.
    if ((delta > 0 && i + 1 < n && moved < t[i + 1]) || (delta < 0 && i > 0 && moved > t[i - 1]))
      t[i] = moved;
  }
}

// Coefficient i is binomial(degree, i) times the i-th forward difference of the controls. Controls
// 0, 1, 0 give 0, 2, -2, that is 2s - 2s^2.
void bezier_to_power_basis(const double *control, int degree, int d, double *a) {
  if (!control || !a || degree < 0 || !dimension_ok(d)) return;
  for (int i = 0; i <= degree; ++i) {
    const double ci = binomial(degree, i);
    for (int x = 0; x < d; ++x) {
      double s = 0;
      for (int j = 0; j <= i; ++j)
        s += ((i - j) % 2 ? -1.0 : 1.0) * binomial(i, j) * control[d * j + x];
      a[d * i + x] = ci * s;
    }
  }
}

namespace {

// The length of the part of degree four and above of a power-basis curve.
double high_order_error(const std::vector<double> &a, int c, int d, double s) {
  double v[3] = {0, 0, 0}, sk = s * s * s * s;
  for (int k = 4; k < c; ++k, sk *= s)
    for (int x = 0; x < d; ++x) v[x] += a[d * k + x] * sk;
  return norm(v, d);
}

// The coefficients of the same curve expanded about s.
void reexpand(std::vector<double> &a, int c, int d, double s) {
  std::vector<double> b(a.size(), 0.0);
  for (int m = 0; m < c; ++m)
    for (int k = m; k < c; ++k)
      for (int x = 0; x < d; ++x)
        b[d * m + x] += binomial(k, m) * a[d * k + x] * std::pow(s, k - m);
  a.swap(b);
}

} // namespace

// Walks the curve in hundredths and starts a new piece where the terms a cubic cannot hold exceed
// twice tol. Up to 101 values can be written to breaks. With c of 4 or less those terms vanish and
// the result is just 0 and 1.
void place_cubic_breaks(const double *control, int c, double tol, int d, int *count,
                        double *breaks) {
  if (!count || !breaks) return;
  *count = 0;
  if (!control || c < 1 || c > RK_MAX_FIT_DEGREE + 1 || !dimension_ok(d)) return;
  std::vector<double> a(d * c);
  bezier_to_power_basis(control, c - 1, d, a.data());
  int b[102], m = 1, L = 0;
  b[0] = 0;
  double s = 0, last_error = 0;
  for (int step = 1; step <= 100; ++step) {
    s += 0.01;
    const double e = high_order_error(a, c, d, s);
    last_error = e;
    if (!(e > 2 * tol)) continue;
    // The break belongs at the last step that passed: a failure at 31 puts it at 30, and step 31
    // is then tried again from there. If the failing step directly follows the last break, it
    // becomes the break itself, so the walk always advances.
    if (L + 1 < step) --step, s -= 0.01;
    b[m++] = step;
    L = step;
    // Expanding about the new break lets the error of the next piece be measured from s = 0.
    reexpand(a, c, d, s);
    s = 0;
  }
  // A break at 99 or 100 is turned into the end, so no extra sliver follows it.
  if (L >= 99) {
    b[m - 1] = 100;
  } else if (m == 1) {
    b[m++] = 100;
  } else {
    const int B = b[m - 1], A = b[m - 2];
    if (101 - B <= B - A) {
      // The last piece would be no longer than the one before: the last
      // break moves back as far as the tolerance allows.
      int lo = (100 + A) / 2;
      if (lo > B - 1) lo = B - 1;
      int moved = lo;
      s = 0;
      for (int k = L - 1; k >= lo; --k) {
        s += 0.01;
        if (last_error + high_order_error(a, c, d, s) > 2 * tol) {
          moved = k + 1;
          break;
        }
      }
      b[m - 1] = moved;
    }
    b[m++] = 100;
  }
  for (int i = 0; i < m; ++i) breaks[i] = 0.01 * b[i];
  *count = m;
}

// Works in place on ascending breaks over 0 to 1 and ascending parameters. A B-spline control
// point that no inner data reach gives a zero row and makes the later solve fail.
void fit_breaks_to_data(int *count, double *q, int n, const double *t) {
  if (!count || !q || !t || n < 2) return;
  int m = *count;
  // Drop inner breaks with no data parameter between their neighbours.
  for (int i = 1, start = 1; i < m - 1;) {
    // The search resumes at the last match because both lists ascend. After a removal i stays put,
    // since the next break has moved into its place.
    int found = -1;
    for (int j = start; j <= n - 2 && found < 0; ++j)
      if (q[i - 1] < t[j] && t[j] < q[i + 1]) found = j;
    if (found >= 0)
      start = found, ++i;
    else
      remove_at(q, m, i);
  }
  // Move breaks so that every piece holds data.
  for (int k = 1, start = 1; k < m - 1; ++k) {
    int j = start;
    bool inside = false;
    for (; j <= n - 2 && t[j] < q[k]; ++j)
      if (t[j] > q[k - 1]) {
        inside = true;
        break;
      }
    if (inside) {
      start = j;
      continue;
    }
    // The empty piece is stretched to the next hundredth above the parameter: t = 0.437 gives 44,
    // so the break moves to 0.44.
    const int c = static_cast<int>(100 * t[j < n ? j : n - 1] + 1);
    if (c <= 100) {
      const double shift = c / 100.0 - q[k];
      q[k] = c / 100.0;
      // The previous inner break follows by half the shift to even out the pieces; k > 1 keeps the
      // first break fixed.
      if (k > 1) q[k - 1] += shift / 2;
    } else {
      // No hundredth is left before the end, so this break becomes the last one and the rest are
      // cut off.
      q[k] = 1;
      m = k + 1;
    }
    while (k + 1 < m && !(q[k + 1] > q[k])) remove_at(q, m, k + 1);
  }
  // A last inner break beyond the last-but-one parameter goes.
  for (int r = 0; r < m - 2 && q[m - 2] > t[n - 2]; ++r) remove_at(q, m, m - 2);
  // No more breaks than the data can carry.
  for (int removals = m - n + 2; removals > 0 && m > 2; --removals) {
    int k = 1;
    // The break whose neighbours lie closest together goes first, as its removal makes the
    // shortest merged piece.
    double gap = q[2] - q[0];
    for (int i = 2; i <= m - 2; ++i)
      if (q[i + 1] - q[i - 1] < gap) gap = q[i + 1] - q[i - 1], k = i;
    remove_at(q, m, k);
  }
  *count = m;
}

// Breaks 0, 0.5, 1 with multiplicities 4 and 2 give ten knots: four 0, two 0.5, four 1. The array
// comes from malloc and passes to the caller, to be released with free. On failure the count is 0
// and the pointer null.
void make_break_knots(int count, const double *breaks, int end_multiplicity, int inner_multiplicity,
                      int *knot_count, double **knots) {
  if (!knot_count || !knots) return;
  *knot_count = 0, *knots = nullptr;
  if (!breaks || count < 2 || count > 100000 || end_multiplicity < 1 || inner_multiplicity < 0 ||
      end_multiplicity > RK_MAX_FIT_DEGREE + 1 || inner_multiplicity > RK_MAX_FIT_DEGREE + 1)
    return;
  const int n = inner_multiplicity * (count - 2) + 2 * end_multiplicity;
  double *k = static_cast<double *>(std::malloc(sizeof(double) * n));
  if (!k) return;
  int w = 0;
  for (int i = 0; i < end_multiplicity; ++i) k[w++] = breaks[0];
  for (int b = 1; b + 1 < count; ++b)
    for (int i = 0; i < inner_multiplicity; ++i) k[w++] = breaks[b];
  for (int i = 0; i < end_multiplicity; ++i) k[w++] = breaks[count - 1];
  *knot_count = n, *knots = k;
}

// Least squares over the inner points, with the first and last control points held at the end
// points. The count rule suits end knots repeated degree times: a cubic with 3 + 1 + 3 = 7 knots
// has 5 control points. On -1, control may already hold some coordinates.
int fit_bspline_fixed_ends(int n, const double *points, const double *t, int degree, int d,
                           int nknots, const double *knots, int c, double *control) {
  if (n < 2 || !points || !t || !knots || !control || !dimension_ok(d) || degree < 1 ||
      degree > RK_MAX_FIT_DEGREE || c < 2 || c != nknots - degree + 1)
    return -1;
  std::vector<double> N(static_cast<size_t>(n) * c, 0.0), basis(degree + 1);
  for (int i = 0; i < n; ++i) {
    int first = 0;
    if (bspline_basis_derivs(nknots, degree, knots, t[i], 0, basis.data(), &first) != 0) return -1;
    // Only degree + 1 basis functions can be nonzero at a parameter, so the rest of the row keeps
    // its zeros.
    for (int k = 0; k <= degree; ++k)
      if (first + k >= 0 && first + k < c) N[static_cast<size_t>(i) * c + first + k] = basis[k];
  }
  auto Nat = [&](int i, int j) { return N[static_cast<size_t>(i) * c + j]; };
  std::vector<double> normal(static_cast<size_t>(c) * c, 0.0),
      aug(static_cast<size_t>(c) * (c + 1)), x(c);
  // The first and last rows are plain equations, control equals end point, so the ends stay in the
  // system instead of being moved to the right as in the Bezier fit.
  normal[0] = 1, normal[static_cast<size_t>(c) * c - 1] = 1;
  for (int j = 1; j + 1 < c; ++j)
    for (int k = 0; k < c; ++k) {
      double s = 0;
      for (int i = 1; i + 1 < n; ++i) s += Nat(i, j) * Nat(i, k);
      normal[static_cast<size_t>(j) * c + k] = s;
    }
  for (int coordinate = 0; coordinate < d; ++coordinate) {
    for (int j = 0; j < c; ++j) {
      double *row = &aug[static_cast<size_t>(j) * (c + 1)];
      // The solver overwrites aug, so normal is kept intact and copied for each coordinate.
      for (int k = 0; k < c; ++k) row[k] = normal[static_cast<size_t>(j) * c + k];
      double rhs = 0;
      if (j == 0)
        rhs = points[coordinate];
      else if (j == c - 1)
        rhs = points[d * (n - 1) + coordinate];
      else
        for (int i = 1; i + 1 < n; ++i) rhs += Nat(i, j) * points[d * i + coordinate];
      row[c] = rhs;
    }
    if (gauss_eliminate(aug.data(), c, x.data()) != 0) return -1;
    for (int j = 0; j < c; ++j) control[d * j + coordinate] = x[j];
  }
  return 0;
}
