// Degree elevation of B-spline curves in homogeneous form: Bezier
// decomposition, elevation of each segment and removal of the surplus knots
// (Piegl and Tiller's algorithm), with the binomial and knot-run helpers it
// stands on.
#include "geometry_internal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

double binomial_coefficient(int n, int k) {
  if (n <= 0 || k < 0) return 0.0;
  if (k == 0 || k == n) return 1.0;
  double num = 1.0, den = 1.0;
  for (int i = 1; i <= n; ++i) num *= i;
  for (int i = 1; i <= k; ++i) den *= i;
  for (int i = 1; i <= n - k; ++i) den *= i;
  return num / den;
}

void count_distinct_knots(const double *knots, int nknots, double tolerance, int *count,
                          double **values, int **multiplicities) {
  *count = 0;
  *values = nullptr;
  *multiplicities = nullptr;
  if (!knots || nknots < 1 || !alloc_knot_table(nknots, values, multiplicities)) return;
  const double gap = tolerance * (knots[nknots - 1] - knots[0]);
  int n = 0;
  double first = 0.0;
  for (int i = 0; i < nknots; ++i) {
    if (n > 0 && !(knots[i] - first > gap)) {
      ++(*multiplicities)[n - 1];
      continue;
    }
    first = knots[i];
    (*values)[n] = first;
    (*multiplicities)[n++] = 1;
  }
  *count = n;
}

namespace {

using point4 = std::array<double, 4>;

point4 mix(double a, const point4 &p, const point4 &q) {
  point4 r;
  for (int c = 0; c < 4; ++c) r[c] = a * p[c] + (1.0 - a) * q[c];
  return r;
}

// A full knot vector the walk can take: non-decreasing, clamped at both ends
// (p + 1 equal values, no more) and with a span between them.
bool clamped_vector(const double *U, int m, int p) {
  for (int i = 0; i < m; ++i)
    if (!(U[i] <= U[i + 1])) return false;
  return U[p] == U[0] && U[p] < U[p + 1] && U[m - p] == U[m] && U[m - p - 1] < U[m - p];
}

// The elevation proper, on arrays sized from the exact runs of the knot
// vector; every write is checked against those sizes, so a vector the walk
// reads differently from the count fails instead of overrunning.
struct elevation {
  int n, p, t, ph;
  const double *U;
  std::vector<point4> P, Q;
  std::vector<double> Uh;
  std::vector<std::vector<double>> bezalfs;

  bool put_knot(int &kind, double u) {
    if (kind >= static_cast<int>(Uh.size())) return false;
    Uh[kind++] = u;
    return true;
  }
  bool put_point(int &cind, const point4 &q) {
    if (cind >= static_cast<int>(Q.size())) return false;
    Q[cind++] = q;
    return true;
  }

  void coefficients() {
    bezalfs.assign(ph + 1, std::vector<double>(p + 1, 0.0));
    if (t == 0) {
      for (int i = 0; i <= p; ++i) bezalfs[i][i] = 1.0;
      return;
    }
    bezalfs[0][0] = bezalfs[ph][p] = 1.0;
    const int ph2 = ph / 2;
    for (int i = 1; i <= ph2; ++i) {
      const double inv = 1.0 / binomial_coefficient(ph, i);
      for (int j = std::max(0, i - t); j <= std::min(p, i); ++j)
        bezalfs[i][j] = inv * binomial_coefficient(p, j) * binomial_coefficient(t, i - j);
    }
    for (int i = ph2 + 1; i <= ph - 1; ++i)
      for (int j = std::max(0, i - t); j <= std::min(p, i); ++j)
        bezalfs[i][j] = bezalfs[ph - i][p - j];
  }

  bool run() {
    const int m = n + p + 1;
    std::vector<point4> bpts(p + 1), ebpts(ph + 1), next(std::max(p - 1, 1));
    std::vector<double> alfs(std::max(p - 1, 1));
    int kind = 0, cind = 0, r = -1, a = p, b = p + 1;
    double ua = U[0];
    for (int i = 0; i <= ph; ++i)
      if (!put_knot(kind, ua)) return false;
    if (!put_point(cind, P[0])) return false;
    for (int i = 0; i <= p; ++i) bpts[i] = P[i];
    while (b < m) {
      const int first_b = b;
      while (b < m && U[b] == U[b + 1]) ++b;
      const int mul = b - first_b + 1;
      const double ub = U[b];
      const int oldr = r;
      r = p - mul;
      const int lbz = oldr > 0 ? (oldr + 2) / 2 : 1;
      const int rbz = r > 0 ? ph - (r + 1) / 2 : ph;
      if (r > 0) {
        for (int k = p; k > mul; --k) alfs[k - mul - 1] = (ub - ua) / (U[a + k] - ua);
        for (int j = 1; j <= r; ++j) {
          const int s = mul + j;
          for (int k = p; k >= s; --k) bpts[k] = mix(alfs[k - s], bpts[k], bpts[k - 1]);
          next[r - j] = bpts[p];
        }
      }
      for (int i = lbz; i <= ph; ++i) {
        ebpts[i] = point4{};
        for (int j = std::max(0, i - t); j <= std::min(p, i); ++j)
          for (int c = 0; c < 4; ++c) ebpts[i][c] += bezalfs[i][j] * bpts[j][c];
      }
      if (oldr > 1) remove_knot(oldr, kind, cind, lbz, ua, ub, ebpts);
      if (a != p)
        for (int i = 0; i < ph - oldr; ++i)
          if (!put_knot(kind, ua)) return false;
      for (int j = lbz; j <= rbz; ++j)
        if (!put_point(cind, ebpts[j])) return false;
      if (b < m) {
        for (int j = 0; j < r; ++j) bpts[j] = next[j];
        for (int j = std::max(r, 0); j <= p; ++j) bpts[j] = P[b - p + j];
        a = b++;
        ua = ub;
      } else {
        for (int i = 0; i <= ph; ++i)
          if (!put_knot(kind, ub)) return false;
      }
    }
    return kind == static_cast<int>(Uh.size()) && cind == static_cast<int>(Q.size());
  }

  // Removes ua oldr - 1 times from the points written so far and from the
  // new segment.
  void remove_knot(int oldr, int kind, int cind, int lbz, double ua, double ub,
                   std::vector<point4> &ebpts) {
    int first = kind - 2, last = kind;
    const double den = ub - ua, bet = (ub - Uh[kind - 1]) / den;
    for (int tr = 1; tr < oldr; ++tr) {
      int i = first, j = last, kj = j - kind + 1;
      while (j - i > tr) {
        if (i < cind) Q[i] = mix((ub - Uh[i]) / (ua - Uh[i]), Q[i], Q[i - 1]);
        if (j >= lbz) {
          const double g = j - tr <= kind - ph + oldr ? (ub - Uh[j - tr]) / den : bet;
          ebpts[kj] = mix(g, ebpts[kj], ebpts[kj + 1]);
        }
        ++i;
        --j;
        --kj;
      }
      --first;
      ++last;
    }
  }
};

} // namespace

int elevate_bspline_degree(int npoints, const double *hpoints, int degree, const double *knots,
                           int increase, int *new_npoints, double **new_hpoints, int *new_nknots,
                           double **new_knots) {
  *new_npoints = *new_nknots = 0;
  *new_hpoints = *new_knots = nullptr;
  const int n = npoints - 1, p = degree, t = increase, m = n + p + 1;
  if (!hpoints || !knots || p < 1 || n < p || t < 0 || !clamped_vector(knots, m, p)) return -1;
  // The output is sized from runs of exactly equal knots, the runs the walk
  // takes one at a time; knots closer than a relative tolerance but not equal
  // are runs of their own here.
  int s = 0;
  double *values = nullptr;
  int *mults = nullptr;
  count_distinct_knots(knots, m + 1, 0.0, &s, &values, &mults);
  std::free(values);
  std::free(mults);
  if (s < 2) return -1;
  elevation e{n, p, t, p + t, knots, {}, {}, {}, {}};
  e.P.resize(n + 1);
  for (int i = 0; i <= n; ++i) std::copy(hpoints + 4 * i, hpoints + 4 * i + 4, e.P[i].begin());
  e.Q.resize(n + 1 + t * (s - 1));
  e.Uh.resize(m + 1 + t * s);
  e.coefficients();
  if (!e.run()) return -1;
  auto *pts = static_cast<double *>(std::malloc(sizeof(double) * 4 * e.Q.size()));
  auto *kts = static_cast<double *>(std::malloc(sizeof(double) * e.Uh.size()));
  if (!pts || !kts) {
    std::free(pts);
    std::free(kts);
    return -1;
  }
  for (size_t i = 0; i < e.Q.size(); ++i) std::copy(e.Q[i].begin(), e.Q[i].end(), pts + 4 * i);
  std::copy(e.Uh.begin(), e.Uh.end(), kts);
  *new_npoints = static_cast<int>(e.Q.size());
  *new_hpoints = pts;
  *new_nknots = static_cast<int>(e.Uh.size());
  *new_knots = kts;
  return 0;
}
