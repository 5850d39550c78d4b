// Least form of the piecewise fitting helpers of parameter-space curves,
// which are not built: the first step says so and leaves parameters that no
// caller can use (all 0), and every later step fails or gives nothing, so a
// fit through them fails and its caller's other fitter runs.
#include <cstring>

#include "repair_internal.h"
#include "rk_shell.h"

void chord_deviation_parameters(int n, const double *, int, double *params) {
  log_error("Error - piecewise fitting of uv points is not built\n");
  if (params && n > 0) std::memset(params, 0, sizeof(double) * n);
}

int fit_bezier_fixed_ends(const double *, int, const double *, int, int, double *) { return -1; }

void correct_bezier_parameters(const double *, int, int, const double *, int, double *,
                               double *largest_correction, double *largest_error2) {
  if (largest_correction) *largest_correction = 0;
  if (largest_error2) *largest_error2 = 0;
}

void place_cubic_breaks(const double *, int, double, int, int *count, double *) {
  if (count) *count = 0;
}

void fit_breaks_to_data(int *count, double *, int, const double *) {
  if (count) *count = 0;
}

void make_break_knots(int, const double *, int, int, int *knot_count, double **knots) {
  if (knot_count) *knot_count = 0;
  if (knots) *knots = nullptr;
}

int fit_bspline_fixed_ends(int, const double *, const double *, int, int, int, const double *, int,
                           double *) {
  return -1;
}
