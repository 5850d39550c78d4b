// Least forms of the primitive converters: they are not built. A model
// holding a primitive of these kinds says so and the job's result records it;
// the primitive stays as it was read.
#include "primitive_internal.h"
#include "rk_shell.h"

namespace {

int not_built(const char *what, const gco_data &primitive) {
  log_error("Error - %s is not built: the primitive solid is left as it is (layer %d)\n", what,
            primitive.header ? primitive.header->layer : 0);
  ++write_error_state;
  return -1;
}

} // namespace

// The rotational sweep of an open profile (a chain whose ends may lie on the
// axis).
int convert_rot_sweep_open_full(gco_data primitive, gco_data *, gco_data **, int *) {
  return not_built("the rotational sweep of an open profile", primitive);
}
int convert_rot_sweep_open_over_half(gco_data primitive, gco_data *, gco_data **, int *) {
  return not_built("the rotational sweep of an open profile", primitive);
}
int convert_rot_sweep_open_up_to_half(gco_data primitive, gco_data *, gco_data **, int *) {
  return not_built("the rotational sweep of an open profile", primitive);
}
