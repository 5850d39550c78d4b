// The expanded-node mark that the multi-body expansion leaves on a detail.
#include "rk_repair.h"

int has_expand_node_attribute(gco_data *slots, int id) {
  int row = -1;
  return slots && id >= 0 && find_attribute(slots, id, GCO_KEY_EXPAND_NODE, &row) == 0 ? 1 : 0;
}
