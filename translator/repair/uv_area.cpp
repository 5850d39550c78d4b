// Signed areas that uv curves sweep, from which the repairs tell the
// orientation and nesting of a face's loops.
#include <algorithm>
#include <vector>

#include "repair_internal.h"

// Samples a NURBS uv curve evenly over its trimmed or full knot range and sums trapezoids against
// one axis, giving twice the signed area; the two wrappers choose the axis.
int get_pcurve_uv_area(gco_pcurve *pcurve, int direction, double *area) {
  if (!uv_curve_usable(pcurve) || pcurve->kind != 'n' || !pcurve->knots) return -1;
  const int n = std::min(3 * pcurve->npoints + 2, 500);
  const double start = pcurve->trim_flag ? pcurve->extents[0] : pcurve->knots[0];
  const double end =
      pcurve->trim_flag ? pcurve->extents[1] : pcurve->knots[pcurve->degree + pcurve->npoints - 2];
  std::vector<double> t(n), p(3L * n);
  for (int i = 0; i < n; ++i) t[i] = start + (end - start) * i / (n - 1);
  t[n - 1] = end;
  if (eval_nurbs_pcurve_points(pcurve, n, t.data(), 0, p.data()) != 0) return -1;
  double sum = 0;
  for (int i = 1; i < n; ++i) {
    const double *a = &p[3L * (i - 1)], *b = &p[3L * i];
    // A step from (0, 1) to (2, 1) adds 2 * (1 + 1) = 4, twice the area below it. Running it
    // backwards gives -4, so the sign carries the direction.
    sum += direction == 2 ? (b[1] - a[1]) * (a[0] + b[0]) : (b[0] - a[0]) * (a[1] + b[1]);
  }
  *area = sum;
  return 0;
}

int get_pcurve_uv_area_u(gco_pcurve *pcurve, double *area) {
  return get_pcurve_uv_area(pcurve, 1, area);
}

int get_pcurve_v_area(gco_pcurve *pcurve, double *area) {
  return get_pcurve_uv_area(pcurve, 2, area);
}
