// Least form of the face edge data generation: the data of vertex loops and
// degenerate edges is not built. A face that has them fails, saying so, and
// keeps the curves it had.
#include "repair_internal.h"
#include "rk_shell.h"

int face_point_entry_data(gco_block *, int face, int) {
  log_error("Error - vertex loops and degenerate edges of faces are not built (face %d)\n", face);
  return -1;
}
