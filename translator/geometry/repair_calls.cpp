// The table of solid-check services that the kernel calls upwards.
#include "geometry_internal.h"
#include "rk_shell.h"

namespace {

// Value-initialised, so every pointer starts null and a call made before installation takes its
// wrapper's error path. No lock guards the table, so installing must not overlap with calls from
// other threads.
rk_kernel_repair_calls installed{};

void not_installed(const char *what) {
  log_error("Error - the solid check's %s is not installed in the geometry kernel\n", what);
}

} // namespace

void set_kernel_repair_calls(const rk_kernel_repair_calls *calls) {
  // The whole struct is replaced, so a member left null in the new table disables that service
  // even if it was installed before.
  installed = calls ? *calls : rk_kernel_repair_calls{};
}

int repair_project_point_to_pcurve_span(gco_pcurve *pc, const double point[3], int span,
                                        double foot[3], double *param, double *distance) {
  if (!installed.project_point_to_pcurve_span) {
    not_installed("span projection");
    // Answers -1 where the other wrappers answer RK_NOT_BUILT (-2); foot, param and distance stay
    // unwritten.
    return -1;
  }
  // The argument order changes here: the service takes point before span.
  return installed.project_point_to_pcurve_span(pc, point, span, foot, param, distance);
}

int repair_intersect_curve_pair(void *body, int type, void *other, int other_type, double point[3],
                                double tolerance, double *param) {
  if (!installed.intersect_curve_pair) {
    not_installed("curve pair intersection");
    return RK_NOT_BUILT;
  }
  return installed.intersect_curve_pair(body, type, other, other_type, point, tolerance, param);
}

int repair_intersect_curve_with_line(void *body, int type, const gco_string *line, double point[3],
                                     double tolerance, double *param) {
  if (!installed.intersect_curve_with_line) {
    not_installed("curve and line intersection");
    return RK_NOT_BUILT;
  }
  return installed.intersect_curve_with_line(body, type, line, point, tolerance, param);
}

int repair_gauss_eliminate(double *matrix, int m, double *solution) {
  if (!installed.gauss_eliminate) {
    not_installed("linear solve");
    // Returned before matrix or solution is touched, so solution holds no result.
    return RK_NOT_BUILT;
  }
  return installed.gauss_eliminate(matrix, m, solution);
}
