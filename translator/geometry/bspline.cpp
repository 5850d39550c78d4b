// Knot spans, B-spline basis functions with derivatives, the point and
// derivative sums of polynomial and rational curves, knot multiplicities and
// the wrap of periodic parameters.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rk_shell.h"

namespace {

// The first and last usable (non-empty) spans of a knot vector, as the lower
// and upper search bounds lo and hi: the span lo - 1 is the first, hi the last.
struct span_bounds {
  int lo, hi;
  double tol;
};

// n counts knots and p is the degree; an end knot is repeated p times, not p + 1. For p = 3 and
// knots 0 0 0 1 2 2 2, lo and hi are both 3, so the usable spans are 2 and 3. With a single span,
// as in 0 0 0 1 1 1, hi is lo - 1.
span_bounds usable_spans(int n, int p, const double *T) {
  span_bounds b{0, n - p - 1, 1e-7 * (T[n - 1] - T[0])};
  if (T[p] - T[p - 1] > b.tol) {
    b.lo = p;
  } else {
    for (int i = p; i < n; ++i)
      if (T[i] > T[i - 1] + b.tol) {
        b.lo = i;
        break;
      }
  }
  if (T[b.hi] + b.tol > T[b.hi + 1]) {
    int i = b.hi - 1;
    while (i > b.lo && !(T[i + 1] > T[i] + b.tol)) --i;
    b.hi = std::max(i, b.lo);
  }
  return b;
}

// The span s (T[s] <= v < T[s + 1]) for v between the bounds, by bisection.
int bisect_span(int n, const double *T, double v, int lo, int hi) {
  // Needs T[lo] <= v < T[hi]. Halving stops at a width of two, where the one comparison with T[lo
  // + 1] settles the answer.
  for (int round = 0; hi > lo + 2 && round < n; ++round) {
    const int mid = (lo + hi) / 2;
    if (v >= T[mid])
      lo = mid;
    else
      hi = mid;
  }
  return v >= T[lo + 1] ? lo + 1 : lo;
}

// Keeps every index the recurrence reads inside the knot vector, whatever
// the knots hold.
int clamp_span(int s, int n, int p) { return std::clamp(s, p - 1, n - p - 1); }

// a / b, or 0 where the knots leave no room (the 0/0 = 0 rule of the
// recurrence).
double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// Fills N with nderiv + 1 rows of p + 1 values: row 0 the basis functions that are nonzero on span
// s, row d their d-th derivatives. Round j raises the degree to j - 1 in place. For p = 1, a span
// from 0 to 1 and t = 0.25, the values are 0.75 and 0.25 and the first derivatives -1 and 1.
void cox_de_boor(int p, const double *T, double t, int nderiv, int s, double *N) {
  const int w = p + 1;
  std::fill(N, N + w * (nderiv + 1), 0.0);
  N[p] = 1.0;
  for (int j = 2; j <= p + 1; ++j) {
    double a_prev = 0.0;
    for (int i = s + 1 - j; i <= s; ++i) {
      const int c = i - s + p;
      const bool first = i == s + 1 - j;
      const bool last = i == s;
      const double h_l = first ? 0.0 : T[i + j - 1] - T[i];
      const double h_r = last ? 0.0 : T[i + j] - T[i + 1];
      const double a = last ? 0.0 : ratio(T[i + j] - t, h_r);
      // The rising factor of function i is one minus the falling factor of function i - 1, since
      // both share the same knot difference.
      const double b = first ? 0.0 : 1.0 - a_prev;
      // Row d needs row d - 1 from the previous round, so the rows are updated from the highest
      // down and row 0 last. Moving i upwards likewise leaves entry c + 1 still unchanged when
      // entry c reads it.
      for (int d = nderiv; d >= 1; --d) {
        double v = b * N[d * w + c];
        if (!first) v += ratio(d * N[(d - 1) * w + c], h_l);
        if (!last) v += a * N[d * w + c + 1] - ratio(d * N[(d - 1) * w + c + 1], h_r);
        N[d * w + c] = v;
      }
      N[c] = b * N[c] + (last ? 0.0 : a * N[c + 1]);
      a_prev = a;
    }
  }
}

// The span of t (moved onto an end knot it all but touches), the bisection
// narrowed by a previous first index when one is given (not negative).
int locate_span(int n, int p, const double *T, double *t, int hint) {
  const span_bounds b = usable_spans(n, p, T);
  // The small shift puts a parameter lying on an interior knot into the span that ends there. With
  // knots 0 0 0 1 2 2 2, t = 1 is evaluated on the span from 0 to 1, so derivatives at the knot
  // are those from the left.
  const double v = *t - 0.01 * b.tol;
  int s;
  if (v < T[b.lo]) {
    s = b.lo - 1;
    if (std::fabs(*t - T[0]) < 0.001 * b.tol) *t = T[0];
  } else if (v >= T[b.hi]) {
    s = b.hi;
    if (std::fabs(*t - T[n - 1]) < 0.001 * b.tol) *t = T[n - 1];
  } else {
    int lo = b.lo, hi = b.hi;
    const int hinted = hint + p - 1;
    // The hint only narrows the search bounds; a stale one still leads to the right span, after
    // more steps.
    if (hint >= 0 && lo <= hinted && hinted < hi) {
      if (v > T[hinted]) {
        lo = hinted;
        if (v < T[hinted + 1]) hi = hinted + 1;
      } else {
        hi = hinted + 1;
      }
    }
    s = bisect_span(n, T, v, lo, hi);
  }
  // The span must lie in p - 1 to n - p - 1 so that the p + 1 control points from s - p + 1 on all
  // exist. Callers check n >= 2 * p first, which keeps these limits in order.
  return clamp_span(s, n, p);
}

} // namespace

// basis needs (p + 1) * (nderiv + 1) entries, and first receives the index of the control point
// that basis[0] belongs to. Parameters somewhat outside the knots are evaluated by extending the
// end spans.
int bspline_basis_derivs(int n, int p, const double *T, double t, int nderiv, double *basis,
                         int *first) {
  if (p < 1 || n < 2 * p || !T) return -1;
  const double range = T[n - 1] - T[0];
  // Written as a negated condition so that a NaN parameter fails too, as does a knot vector of
  // zero length.
  if (!(T[0] - 2 * range < t && t < T[n - 1] + 2 * range)) return -1;
  const int s = locate_span(n, p, T, &t, -1);
  cox_de_boor(p, T, t, std::max(nderiv, 0), s, basis);
  *first = s - p + 1;
  return 0;
}

// first is read as well as written: it must hold a value on entry, and is kept if its span still
// contains t. Parameters outside the knots get the first or last usable span.
int find_knot_span(int n, int p, const double *T, double t, int *first) {
  if (p < 1 || n < 2 * p || !T || !(T[n - 1] > T[0])) return -1;
  const span_bounds b = usable_spans(n, p, T);
  const double v = t - 0.01 * b.tol;
  const int prev = *first + p - 1;
  if (prev >= p - 1 && prev <= n - p - 1 && T[prev] <= v && v < T[prev + 1]) return 0;
  int s;
  if (v < T[b.lo] || b.hi < b.lo)
    s = b.lo - 1;
  else if (v >= T[b.hi])
    s = b.hi;
  else
    s = bisect_span(n, T, v, b.lo, b.hi);
  *first = clamp_span(s, n, p) - p + 1;
  return 0;
}

// Nothing is checked here; first must come from a span search on the same knots and degree.
int bspline_basis_at_span(int p, const double *T, double t, int nderiv, int first, double *basis) {
  cox_de_boor(p, T, t, std::max(nderiv, 0), first + p - 1, basis);
  return 0;
}

// P holds plain coordinates, not multiplied by the weights. In the rational case only rows up to
// the second derivative and the first three coordinates are computed; the rest of out stays zero.
int eval_curve_derivs_from_basis(const double *P, const double *w, int p, int rational, int dim,
                                 int nderiv, const double *basis, int f, const double *origin,
                                 double *out) {
  const int width = p + 1;
  std::fill(out, out + (nderiv + 1) * dim, 0.0);
  if (!rational) {
    for (int d = 0; d <= nderiv; ++d)
      for (int i = 0; i <= p; ++i)
        for (int c = 0; c < dim; ++c)
          out[d * dim + c] += basis[d * width + i] * P[(f + i) * dim + c];
  } else {
    if (nderiv > 2)
      print_console("Warning - request for %d derivatives of rational curve not supported\n",
                    nderiv);
    // The quotient rule is kept in fixed storage: three rows of three values.
    const int rows = std::min(nderiv, 2);
    const int cdim = std::min(dim, 3);
    double A[3][3] = {}, W[3] = {};
    for (int d = 0; d <= rows; ++d)
      for (int i = 0; i <= p; ++i) {
        const double bw = basis[d * width + i] * w[f + i];
        W[d] += bw;
        for (int c = 0; c < cdim; ++c) A[d][c] += bw * P[(f + i) * dim + c];
      }
    // From A = W C it follows that C' = (A' - W' C) / W and C'' = (A'' - 2 W' C' - W'' C) / W, so
    // each row needs the ones before it. The weighted sum W[0] must not be zero.
    for (int c = 0; c < cdim; ++c) {
      const double c0 = A[0][c] / W[0];
      out[c] = c0;
      if (rows >= 1) out[dim + c] = (A[1][c] - W[1] * c0) / W[0];
      if (rows >= 2) out[2 * dim + c] = (A[2][c] - 2 * W[1] * out[dim + c] - W[2] * c0) / W[0];
    }
  }
  // Moving the origin shifts the point but not the derivatives, so only the first row changes.
  if (origin)
    for (int c = 0; c < dim; ++c) out[c] += origin[c];
  return 0;
}

// knots must hold npoints + p - 1 values, for example 7 for a cubic with 5 points.
int eval_nurbs_derivs(const double *points, int npoints, int p, const double *knots, int rational,
                      const double *weights, int dim, int nderiv, double t, double *out) {
  if (p < 1 || npoints < p + 1 || !points || !knots || (rational && !weights)) return -1;
  nderiv = std::max(nderiv, 0);
  scratch<64> table;
  double *basis = table.get(static_cast<size_t>(p + 1) * (nderiv + 1));
  int first = 0;
  if (bspline_basis_derivs(npoints + p - 1, p, knots, t, nderiv, basis, &first) != 0) return -1;
  return eval_curve_derivs_from_basis(points, weights, p, rational, dim, nderiv, basis, first,
                                      nullptr, out);
}

// Gives both tables or neither. They come from malloc, so whoever receives them releases them with
// free.
bool alloc_knot_table(int n, double **values, int **multiplicities) {
  *values = static_cast<double *>(std::malloc(sizeof(double) * n));
  *multiplicities = static_cast<int *>(std::malloc(sizeof(int) * n));
  if (*values && *multiplicities) return true;
  std::free(*values);
  std::free(*multiplicities);
  *values = nullptr;
  *multiplicities = nullptr;
  log_error("Error in memory allocation\n");
  return false;
}

void get_knot_multiplicities(const double *knots, int n, int *count, double **values,
                             int **multiplicities) {
  *count = 0;
  *values = nullptr;
  *multiplicities = nullptr;
  if (n <= 0 || !knots) return;
  double *v;
  int *m;
  if (!alloc_knot_table(n, &v, &m)) return;
  const double tol = 1e-7 * (knots[n - 1] - knots[0]);
  int k = 0;
  v[0] = knots[0];
  m[0] = 1;
  for (int i = 1; i < n; ++i) {
    // Knots are compared with the first one of their group, not with their neighbour, so a slow
    // drift cannot stretch a group beyond tol. The knots 0 0 0 1 2 2 2 give values 0, 1, 2 and
    // multiplicities 3, 1, 3.
    if (knots[i] > v[k] + tol) {
      v[++k] = knots[i];
      m[k] = 1;
    } else {
      ++m[k];
    }
  }
  *count = k + 1;
  *values = v;
  *multiplicities = m;
}

void make_integer_knots(int p, int npoints, int *count, double **values, int **multiplicities) {
  *count = 0;
  *values = nullptr;
  *multiplicities = nullptr;
  const int n = npoints - p + 1;
  if (n <= 0) return;
  double *v;
  int *m;
  if (!alloc_knot_table(n, &v, &m)) return;
  for (int i = 0; i < n; ++i) {
    v[i] = i;
    // End knots of multiplicity p bring the total to npoints + p - 1, the length the evaluators
    // expect.
    m[i] = i == 0 || i == n - 1 ? p : 1;
  }
  *count = n;
  *values = v;
  *multiplicities = m;
}

// Both ends count as inside, so high is not turned into low. For the range 0 to 2, t = 5 goes to 3
// and then 1. The step limit ends the loop for huge values that subtracting a period no longer
// changes.
void wrap_periodic_parameter(double t, double low, double high, double *out) {
  const double period = high - low;
  if (period < 1e-4) {
    *out = 0.5 * (low + high);
    return;
  }
  for (int step = 0; t < low && step < 100000; ++step) t += period;
  for (int step = 0; t > high && step < 100000; ++step) t -= period;
  *out = t;
}

// On entry first is the previous index used as a hint, or negative for none. Unlike
// bspline_basis_derivs, t is not range-checked, and unusable input gives an all-zero basis with
// result 0.
int bspline_basis_with_hint(int n, int p, const double *T, double t, int nderiv, double *basis,
                            int *first) {
  if (p < 1 || n < 2 * p || !T) {
    std::fill(basis, basis + std::max(p + 1, 0) * (std::max(nderiv, 0) + 1), 0.0);
    *first = 0;
    return 0;
  }
  const int s = locate_span(n, p, T, &t, *first);
  cox_de_boor(p, T, t, std::max(nderiv, 0), s, basis);
  *first = s - p + 1;
  return 0;
}
