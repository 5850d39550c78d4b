// Least form of the projection of points onto surface entities: not built.
// It says so and fails, so no caller takes a point for lying on a surface
// that was never measured.
#include "rk_geometry.h"
#include "rk_shell.h"

int project_point_to_surface(const double *, gco_data *, int surface, double, int, int, double *,
                             double *) {
  log_error("Error - the projection of points onto surfaces is not built (surface %d)\n", surface);
  return -1;
}
