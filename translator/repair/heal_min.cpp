// Least forms of the heal passes: removing small edges, slivers, spikes,
// pinches and self-intersections is not built. Each says so, counts a write
// error and leaves the entity as it is.
#include "rk_repair.h"
#include "rk_shell.h"

int heal_solid(gco_block *, double, int solid) {
  log_warn("Healing is not built: solid [%d] not healed\n", solid);
  ++write_error_state;
  return -1;
}

int heal_face(gco_block *, int face, double) {
  log_warn("Face healing is not built: face [%d] not healed\n", face);
  ++write_error_state;
  return -1;
}
