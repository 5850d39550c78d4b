// The least of the routines of the Newton projection onto generated
// surfaces (surfaces of revolution, tabulated cylinders, ruled surfaces):
// start guesses, evaluation with generator spans, steps and their
// application are not built yet. Each fails and says so; the projection
// onto those surfaces then falls back to its general search.
#include "geometry_internal.h"
#include "rk_shell.h"

namespace {

int missing(const char *what) {
  log_error("Error - the %s of the Newton projection onto generated surfaces is not built\n", what);
  return -1;
}

} // namespace

int find_srev_start_uv(const double *, gco_srevolution *, double *, double *) {
  return missing("start guess on surfaces of revolution");
}
int find_tcyl_start_uv(const double *, gco_tcylinder *, double *, double *) {
  return missing("start guess on tabulated cylinders");
}
int find_rsurface_start_uv(const double *, gco_rsurface *, double *, double *, double *) {
  return missing("start guess on ruled surfaces");
}
int eval_srev_point_derivs(const double *, gco_srevolution *, double *, int *) {
  return missing("evaluation on surfaces of revolution");
}
int eval_tcyl_point_derivs(const double *, gco_tcylinder *, double *, int *) {
  return missing("evaluation on tabulated cylinders");
}
int eval_rsurface_point_derivs(const double *, gco_rsurface *, double *) {
  return missing("evaluation on ruled surfaces");
}
int srev_newton_step(const double *, const double *, const double *, const double *, double *,
                     double *, double *, int *) {
  return missing("step on surfaces of revolution");
}
int apply_srev_step(double *, double, double, double, double, int, int, int,
                    const gco_param_box *, int, gco_srevolution *) {
  return missing("step application on surfaces of revolution");
}
int apply_tcyl_step(double *, double, double, double, double, int, int, gco_tcylinder *, int *) {
  return missing("step application on tabulated cylinders");
}
int apply_rsurface_step(double *, double, double, double, double, int, int, int,
                        const gco_param_box *) {
  return missing("step application on ruled surfaces");
}
int snap_srev_to_knot(double *, const double *, double *, int) {
  return missing("knot refinement on surfaces of revolution");
}
int snap_tcyl_to_knot(double *, double, double, int, gco_tcylinder *, double *) {
  return missing("knot step on tabulated cylinders");
}
int project_point_to_srev_fallback(const double *, gco_srevolution *, double, double *, double *) {
  return missing("fallback iteration on surfaces of revolution");
}
