// The solid check's services that the geometry kernel below it calls.
#include "rk_repair.h"

void rk_repair_install_kernel_calls(void) {
  rk_kernel_repair_calls calls{};
  calls.check_conic_closed = check_conic_closed;
  calls.check_pcurve_closed = check_pcurve_closed;
  set_kernel_repair_calls(&calls);
}
