// The least of the curve services of the repair passes that the geometry
// kernel calls: the iterative intersections and span projection, which fail
// until they are built. The rest of those services (edge ranges, trims,
// splits, restarts) is not built yet.
#include "rk_repair.h"
#include "rk_shell.h"

// ---- iterations not built yet ---------------------------------------------------------
// Each says what is missing and answers RK_NOT_BUILT, so the kernel's searches
// fail instead of claiming that nothing was there to find.

namespace {

int not_built(const char *what) {
  log_error("Error - the solid check's %s is not built\n", what);
  return RK_NOT_BUILT;
}

} // namespace

int intersect_curve_pair(void *, int, void *, int, double *, double, double *) {
  return not_built("iterative curve-curve intersection");
}

int intersect_curve_with_line(void *, int, const gco_string *, double *, double, double *) {
  return not_built("iterative curve-line intersection");
}

int project_point_to_pcurve_span(gco_pcurve *, const double *, int, double *, double *, double *) {
  return not_built("span projection onto pcurves");
}
