// Least form of the parametric trimming of face surfaces: not built. It says
// so and fails; its callers then keep the surface as it is.
#include "rk_geometry.h"
#include "rk_shell.h"

int trim_face_psurface(gco_data *, int face) {
  log_warn("Parametric trimming of face surfaces is not built: face %d surface kept whole\n", face);
  return -1;
}
