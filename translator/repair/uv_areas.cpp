// A loop's parameter-space curves sampled into one (u, v) polygon.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "heal_internal.h"

// Samples each curve knot span by knot span, skips curves without knots or with a failed
// evaluation, and returns one malloc'ed array the caller must free, non-null even when empty.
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
      // Each span adds as many points as the degree, ending exactly on its knot: degree 3 from 0
      // to 3 adds 1, 2 and 3. Repeated knots were skipped above.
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
