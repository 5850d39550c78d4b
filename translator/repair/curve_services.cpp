// Curve services of the repair passes that the geometry kernel calls: the
// closure tests of conics and pcurves.
#include "rk_repair.h"

#include <cmath>
#include <vector>

void check_conic_closed(const gco_conic *conic, int *closed, double *start, double *end) {
  *start = conic->start_angle;
  *end = conic->end_angle;
  const double two_pi = 8.0 * std::atan(1.0);
  *closed = (conic->type == 'a' || conic->type == 'e') &&
                    std::fabs(std::fabs(*end - *start) - two_pi) < 1e-5
                ? 1
                : 0;
}

namespace {

bool differ(const double *a, const double *b, double t) {
  return std::fabs(a[0] - b[0]) > t || std::fabs(a[1] - b[1]) > t || std::fabs(a[2] - b[2]) > t;
}

// Up to four passes, the tolerance tightened tenfold after each: the ends
// must meet, and some middle point must stand apart from them.
int closure_passes(const double *first, const double *last, const double *const *middles,
                   int nmiddles, const double *reference) {
  double tol = 0.001;
  for (int pass = 0; pass < 4; ++pass, tol /= 10) {
    if (differ(first, last, tol)) return 0;
    for (int i = 0; i < nmiddles; ++i)
      if (differ(middles[i], reference, tol)) return 1;
  }
  return 0;
}

} // namespace

void check_pcurve_closed(const gco_pcurve *pc, int *closed, double *start, double *end) {
  *closed = 0;
  get_pcurve_extents(pc, start, end);
  if (pc->npoints <= 2 || !pc->points) return;
  if (pc->trim_flag == 1) {
    const double u[3] = {0.0, 0.5, 1.0};
    double p[9];
    if (eval_pcurve_points(pc, 3, u, 1, p) != 0) return;
    const double *middle = p + 3;
    *closed = closure_passes(p, p + 6, &middle, 1, p);
    return;
  }
  const int n = pc->npoints;
  std::vector<const double *> middles;
  for (int i = 1; i < n - 1; ++i) middles.push_back(pc->points + 4 * i);
  const double *last = pc->points + 4 * (n - 1);
  *closed = closure_passes(pc->points, last, middles.data(), n - 2, last);
}
