// Least forms of the primitive converters: they are not built. A model
// holding a primitive of these kinds says so and the job's result records it;
// the primitive stays as it was read.
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

int not_built(const char *what, const gco_data &primitive) {
  log_error("Error - %s is not built: the primitive solid is left as it is (layer %d)\n", what,
            primitive.header ? primitive.header->layer : 0);
  ++write_error_state;
  return -1;
}

} // namespace

int convert_pipe_primitive(gco_data primitive, gco_data *, gco_data **, int *) {
  return not_built("the pipe conversion", primitive);
}

int convert_linear_sweep_primitive(gco_data primitive, gco_data *, gco_data **, int *) {
  return not_built("the linear sweep conversion", primitive);
}

int convert_rotational_sweep_primitive(gco_data primitive, gco_data *, gco_data **, int *) {
  return not_built("the rotational sweep conversion", primitive);
}
