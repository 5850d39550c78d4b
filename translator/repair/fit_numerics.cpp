// Numerics of the edge-curve fits: the linear solve of their normal
// equations.
#include "rk_repair.h"

#include <cmath>

int gauss_eliminate(double *a, int m, double *x) {
  if (!a || !x || m < 1) return -1;
  const int w = m + 1;
  auto at = [a, w](int r, int c) -> double & { return a[r * w + c]; };
  if (std::fabs(at(0, 0)) < 1e-7) return -1;
  const double first = at(0, 0);
  for (int c = 0; c < w; ++c) at(0, c) /= first;
  for (int i = 1; i < m; ++i) {
    for (int r = i; r < m; ++r) {
      const double f = at(r, i - 1);
      for (int c = i - 1; c < w; ++c) at(r, c) -= f * at(i - 1, c);
    }
    // A small pivot beside small values is a badly scaled system rather than
    // a singular one: the remaining rows are scaled up and solved.
    if (std::fabs(at(i, i)) < 1e-7) {
      if (std::fabs(at(i, i)) < 1e-11 || std::fabs(at(i, i + 1)) > 1.0) return -1;
      for (int r = i; r < m; ++r)
        for (int c = i; c < w; ++c) at(r, c) *= 1e4;
    }
    const double pivot = at(i, i);
    for (int c = i + 1; c < w; ++c) at(i, c) /= pivot;
    at(i, i) = 1.0;
  }
  for (int j = m - 1; j >= 0; --j) {
    double s = at(j, m);
    for (int c = j + 1; c < m; ++c) s -= at(j, c) * x[c];
    x[j] = s;
  }
  return 0;
}
