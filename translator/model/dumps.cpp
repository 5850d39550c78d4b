// Geometry dumps: the conic's structure dump, which the geometry kernel's
// conic conversion writes after a warning.
#include "gco.h"
#include "rk_shell.h"

void dump_conic(const gco_conic *conic) {
  if (!conic) return;
  log_info("----------- GCO CONIC OBJECT STRUCTURE -----------\n");
  log_info("<char>\t\t conic->type = '%c'\n", conic->type);
  log_info("<double>\t conic->vertex.x = %.8f\n", conic->vertex[0]);
  log_info("<double>\t conic->vertex.y = %.8f\n", conic->vertex[1]);
  log_info("<double>\t conic->vertex.z = %.8f\n", conic->vertex[2]);
  log_info("<double>\t conic->theta = %.8f\n", conic->theta);
  log_info("<double>\t conic->hmajor = %.8f\n", conic->hmajor);
  log_info("<double>\t conic->hminor = %.8f\n", conic->hminor);
  log_info("<double>\t conic->start_angle = %.8f\n", conic->start_angle);
  log_info("<double>\t conic->end_angle = %.8f\n", conic->end_angle);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      log_info("<double>\t conic->orient[%d][%d] = %.8f\n", i, j, conic->orient[i][j]);
  log_info("---------------------- END ---------------------------\n");
}
