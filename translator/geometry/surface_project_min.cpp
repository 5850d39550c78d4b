// Least form of the point-to-surface projection: the projection by surface
// type is not built. It says so and answers RK_NOT_BUILT, so the fitters of
// edge uv curves fail instead of fitting to points never projected.
#include "rk_geo_calls.h"
#include "rk_geo_project.h"
#include "rk_shell.h"

int project_point_to_surface(const double *, gco_data *, int surface, double, int, int, double *,
                             double *) {
  log_error("Error - projection of points onto surface %d is not built\n", surface);
  return RK_NOT_BUILT;
}
