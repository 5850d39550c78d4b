// Knot spans, basis functions and their derivatives, knot rescaling,
// breakpoints and the sample parameters of tessellation.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "iknrb.h"
#include "kpg.h"

namespace {

constexpr int MAX = KNRB_MAX_ORDER;

// 0! .. 49!
const std::array<double, MAX> factorialTable = [] {
  // Each entry builds on the one before it, so the loop has to run upwards from the seeded 0!.
  std::array<double, MAX> table{};
  table[0] = 1.0;
  for (int i = 1; i < MAX; i++) table[i] = table[i - 1] * i;
  return table;
}();

// Lengths of the runs of exactly equal knots, visited in order.
template <typename Visit>
void forEachRun(int count, const double *knots, Visit visit) {
  int i = 0;
  while (i < count) {
    int j = i + 1;
    while (j < count && knots[j] == knots[i]) j++;
    // The visitor gets the value and the run length: 0 0 0 1 2 2 2 gives (0, 3), (1, 1), (2, 3).
    // Equality is exact, so knots that differ by rounding form separate runs.
    visit(knots[i], j - i);
    i = j;
  }
}

// Keeps the knot values repeated at least order - 1 times. With order 4 and knots 0 0 0 0 1 2 2 2
// 3 3 3 3 the result is 0, 2, 3. The first pass counts the runs, an upper bound for the array,
// which passes to the caller.
void breakpoints(const knrbKnots *knots, int *count, double **values) {
  int runs = 0;
  forEachRun(knots->count, knots->knots, [&](double, int) { runs++; });
  double *out = static_cast<double *>(kpgMalloc(sizeof(double) * runs));
  int n = 0;
  forEachRun(knots->count, knots->knots, [&](double value, int length) {
    if (length >= knots->order - 1) out[n++] = value;
  });
  *count = n;
  *values = out;
}

} // namespace

double iknrbBinomial(int n, int k) {
  if (k < 0 || k > n) return 0.0;
  if (n < MAX) {
    const auto &f = factorialTable;
    return f[n] / (f[k] * f[n - k]);
  }
  // Multiplying before dividing keeps the intermediate values binomials themselves: for n = 60, k
  // = 2 they are 59 and then 59 * 60 / 2 = 1770.
  double value = 1.0;
  for (int i = 1; i <= k; i++) value = value * (n - k + i) / i;
  return value;
}

int knrbKnotsFindSpan(const knrbKnots *knots, double t) { return iknrbFindSpan(knots, t); }

void knrbKnotsBasis(const knrbKnots *knots, double t, int span, double *N) {
  iknrbBasisAny(knots->knots, std::min(knots->order, (int)MAX) - 1, t, span, N);
}

// Row k of ders receives the k-th derivatives, column j belonging to basis function span - p + j.
// The caller provides rows 0 to d, and span has to be the one that contains t.
void knrbKnotsBasisDerivatives(const knrbKnots *knots, double t, int span, int d,
                               double (*ders)[MAX]) {
  const double *U = knots->knots;
  int p = std::min(knots->order, (int)MAX) - 1;
  d = std::clamp(d, 0, MAX - 1);
  // ndu holds two triangles: on and above the diagonal the basis values of rising degree, below it
  // the knot differences they were divided by. The derivative loops reuse both.
  double ndu[MAX][MAX], left[MAX], right[MAX], a[2][MAX];
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; j++) {
    left[j] = t - U[span + 1 - j];
    right[j] = U[span + j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; r++) {
      ndu[j][r] = right[r + 1] + left[j - r];
      double temp = ndu[r][j - 1] / ndu[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int j = 0; j <= p; j++) ders[0][j] = ndu[j][p];
  int top = std::min(d, p); // rows above the degree vanish
  for (int r = 0; r <= p; r++) {
    // Two rows of a suffice, because the coefficients of derivative k depend only on those of k -
    // 1; s1 and s2 swap roles after each order.
    int s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int k = 1; k <= top; k++) {
      int rk = r - k, pk = p - k;
      double sum = 0.0;
      if (r >= k) {
        a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
        sum = a[s2][0] * ndu[rk][pk];
      }
      int j1 = rk >= -1 ? 1 : -rk;
      int j2 = r - 1 <= pk ? k - 1 : p - r;
      for (int j = j1; j <= j2; j++) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
        sum += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
        sum += a[s2][k] * ndu[r][pk];
      }
      ders[k][r] = sum;
      std::swap(s1, s2);
    }
  }
  // The factor grows to p! / (p - k)!: for degree 3 it is 3, 6, 6.
  double f = p;
  for (int k = 1; k <= top; k++) {
    for (int j = 0; j <= p; j++) ders[k][j] *= f;
    f *= p - k;
  }
  for (int k = top + 1; k <= d; k++)
    for (int j = 0; j <= p; j++) ders[k][j] = 0.0;
}

void knrbKnotsRescale(knrbKnots *knots, double a, double b) {
  double *U = knots->knots;
  int m = knots->count;
  if (m <= 0) return;
  double first = U[0], last = U[m - 1];
  // Copies of the end knots are set to a and b directly rather than computed, so rounding cannot
  // break up the end runs.
  for (int j = 1; j < m - 1; j++) {
    if (U[j] == first)
      U[j] = a;
    else if (U[j] == last)
      U[j] = b;
    else
      U[j] = ((U[j] - first) * (b - a)) / (last - first) + a;
  }
  U[0] = a;
  U[m - 1] = b;
}

void knrbKnotsBreakpoints(const knrbCurve *curve, int *count, double **values) {
  breakpoints(curve->knots, count, values);
}

void knrbSurfaceBreakpoints(const knrbSurface *surface, int *uCount, double **uValues, int *vCount,
                            double **vValues) {
  breakpoints(surface->uKnots, uCount, uValues);
  breakpoints(surface->vKnots, vCount, vValues);
}

void knrbKnotsLockBreakpoints(int order, int knotCount, const double *knots, int paramCount,
                              const double *params, int *flags) {
  // The return inside the visitor ends only the current run. The first parameter exactly equal to
  // a breakpoint gets -1, and other flags keep the caller's values.
  forEachRun(knotCount, knots, [&](double value, int length) {
    if (length < order - 1) return;
    for (int j = 0; j < paramCount; j++)
      if (params[j] == value) {
        flags[j] = -1;
        return;
      }
  });
}

// Writes the start of the range, then order - 1 values per non-empty span, so out needs room for 1
// + spans * (order - 1) values.
void knrbKnotsSampleParameters(int order, int knotCount, const double *knots, const double *lengths,
                               int *count, double *out) {
  const double *U = knots;
  int k = order, p = order - 1, n = knotCount - order;
  int written = 0;
  out[written++] = U[p];
  for (int i = p; i < n; i++) {
    if (!(U[i] < U[i + 1])) continue;
    if (k >= 3) {
      int j = i - p;
      double span = U[i + 1] - U[i];
      // lengths is cumulative over the control points, and points j to j + p govern this span. For
      // order 4, span 0 to 1 and lengths 0, 1, 3, 4, the inner samples are 0.25 and 0.75.
      double measure = lengths[j + p] - lengths[j];
      double g = span / measure;
      for (int l = 1; l <= k - 2; l++) {
        // Coincident governing points give no measure: space the samples evenly.
        out[written++] =
            measure > 0.0 ? U[i] + (lengths[j + l] - lengths[j]) * g : U[i] + span * l / (k - 1);
      }
    }
    out[written++] = U[i + 1];
  }
  *count = written;
}
