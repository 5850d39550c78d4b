// The solid check's and the edge-curve fits' services that the geometry kernel below it calls,
// and the repair state that the option parsing below it resets.
#include "rk_options.h"
#include "rk_repair.h"

void rk_repair_install_kernel_calls(void) {
  rk_kernel_repair_calls calls{};
  calls.intersect_curve_pair = intersect_curve_pair;
  calls.intersect_curve_with_line = intersect_curve_with_line;
  calls.project_point_to_pcurve_span = project_point_to_pcurve_span;
  calls.gauss_eliminate = gauss_eliminate;
  set_kernel_repair_calls(&calls);
  translator_options_reset_hook = drop_change_list;
}
