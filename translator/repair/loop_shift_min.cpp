// Least form of the loop shift of the loop alignment on closed surfaces: not
// built here. It says so and fails, and the split-domain measurement that
// asks for it gives its face no FACE_SPLIT_DOMAINS.
#include "rk_repair.h"
#include "rk_shell.h"

int shift_loop_uv_curves(gco_face *, int loop, int, int, int, int, const gco_param_box *) {
  log_warn("WARN : loop alignment on closed surfaces is not built (loop %d not shifted)\n", loop);
  return -1;
}
