// Services of the repair library that the kernel calls: the iterative
// intersections and the span projection of the solid check, and the linear
// solve of the edge-curve fits. The repair library stands above the kernel, so
// it installs them at start-up
// (rk_repair_install_kernel_calls); until then the kernel reports each call it
// cannot make as an error.
#pragma once

#include "gco.h"

// What a call answers when the service behind it is not there (not installed,
// or not built yet): unlike -1 (no result from this start), the caller cannot
// claim a complete answer without it.
enum { RK_NOT_BUILT = -2 };

struct rk_kernel_repair_calls {
  int (*project_point_to_pcurve_span)(gco_pcurve *pcurve, const double point[3], int span,
                                      double foot[3], double *param, double *distance);
  int (*intersect_curve_pair)(void *body, int type, void *other, int other_type, double point[3],
                              double tolerance, double *param);
  int (*intersect_curve_with_line)(void *body, int type, const gco_string *line, double point[3],
                                   double tolerance, double *param);
  // The linear solve of the edge-curve fits (augmented matrix, m, solution).
  int (*gauss_eliminate)(double *matrix, int m, double *solution);
};

// Installs the calls (copied); null uninstalls them.
void set_kernel_repair_calls(const rk_kernel_repair_calls *calls);
