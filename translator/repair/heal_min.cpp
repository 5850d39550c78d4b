// Least form of the heal driver: healing a solid is not built. It says so,
// counts a write error and leaves the solid as it is.
#include "rk_repair.h"
#include "rk_shell.h"

int heal_solid(gco_block *, double, int solid) {
  log_warn("Healing is not built: solid [%d] not healed\n", solid);
  ++write_error_state;
  return -1;
}
