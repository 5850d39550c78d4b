// Least form of the deletion of short edges: the small edge removal of the
// heal passes is not built. It says so and leaves the edge.
#include "rk_repair.h"
#include "rk_shell.h"

int delete_short_edge(gco_block *, int edge, double) {
  log_warn("Short edge deletion is not built: edge [%d] kept\n", edge);
  return -1;
}
