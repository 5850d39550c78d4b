// The least of degree elevation: B-spline degree elevation is not built yet,
// so raising a curve's degree fails and says so. Ruled surfaces between two
// curves of different degrees (neither a straight line) are not converted.
#include "rk_geometry.h"
#include "rk_shell.h"

int elevate_curve_degree(int, const double *, int, const double *, int, int *new_npoints,
                         double **new_hpoints, int *new_nknots, double **new_knots) {
  *new_npoints = *new_nknots = 0;
  *new_hpoints = *new_knots = nullptr;
  log_error("Error - degree elevation of B-spline curves is not built\n");
  return -1;
}
