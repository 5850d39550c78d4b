// Signed areas swept by parameter-space curves, and a loop's curves sampled
// into one (u, v) polygon.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "heal_internal.h"

int get_pcurve_uv_area(gco_pcurve *pcurve, int direction, double *area) {
  if (!pcurve || pcurve->npoints < 1 || !pcurve->knots) return -1;
  const int n = std::min(3 * pcurve->npoints + 2, 500);
  double s = 0, e = 0;
  if (pcurve->trim_flag)
    s = pcurve->extents[0], e = pcurve->extents[1];
  else
    s = pcurve->knots[0], e = pcurve->knots[pcurve->degree + pcurve->npoints - 2];
  std::vector<double> t(n), p(3 * n);
  for (int i = 0; i < n; ++i) t[i] = i == n - 1 ? e : s + (e - s) * i / (n - 1);
  if (eval_nurbs_pcurve_points(pcurve, n, t.data(), 0, p.data()) != 0) return -1;
  double sum = 0;
  for (int i = 1; i < n; ++i) {
    const double *a = &p[3 * (i - 1)], *b = &p[3 * i];
    sum += direction == 2 ? (b[1] - a[1]) * (a[0] + b[0]) : (b[0] - a[0]) * (a[1] + b[1]);
  }
  *area = sum;
  return 0;
}

int get_pcurve_uv_area_u(gco_pcurve *pcurve, double *area) {
  return get_pcurve_uv_area(pcurve, 1, area);
}

int sample_loop_uv_polygon(int count, gco_pcurve *const *curves, int *npoints, double **points) {
  std::vector<double> out;
  for (int c = 0; c < count; ++c) {
    const gco_pcurve *pc = curves[c];
    if (!pc || !pc->knots) continue;
    const int nk = pc->npoints + pc->degree - 1;
    const double range = pc->knots[nk - 1] - pc->knots[0];
    std::vector<double> t{pc->knots[0]};
    double last = pc->knots[0];
    for (int k = 1; k < nk; ++k) {
      if (!(pc->knots[k] > last + 1e-7 * range)) continue;
      for (int j = 1; j <= pc->degree; ++j)
        t.push_back(j == pc->degree ? pc->knots[k] : last + (pc->knots[k] - last) * j / pc->degree);
      last = pc->knots[k];
    }
    std::vector<double> p(3 * t.size());
    if (eval_pcurve_points(pc, static_cast<int>(t.size()), t.data(), 0, p.data()) != 0) continue;
    for (size_t i = 0; i < t.size(); ++i) out.insert(out.end(), {p[3 * i], p[3 * i + 1]});
  }
  *npoints = static_cast<int>(out.size() / 2);
  *points = static_cast<double *>(std::malloc(std::max<size_t>(out.size(), 1) * sizeof(double)));
  if (!*points) return -1;
  std::copy(out.begin(), out.end(), *points);
  return 0;
}
