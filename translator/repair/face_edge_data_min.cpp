// Least forms of the face edge data generation: the fitting of edge curves
// onto surfaces other than planes, and the data of vertex loops and
// degenerate edges, are not built. A face that needs them fails, saying so,
// and keeps the curves it had.
#include "repair_internal.h"
#include "rk_shell.h"

int fit_face_edge_data(gco_block *, int face, double) {
  log_error("Error - edge data of faces on surfaces other than planes is not built (face %d)\n",
            face);
  return -1;
}

int plane_face_point_entry_data(gco_block *, int face, int) {
  log_error("Error - vertex loops and degenerate edges of plane faces are not built (face %d)\n",
            face);
  return -1;
}
