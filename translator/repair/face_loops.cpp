// Face loop services: where the next edge of a loop sits.
#include "rk_repair.h"

int next_loop_edge_position(const gco_face *face, int position, int, int first, int last,
                            int *next) {
  const int *e = face->edgeptr;
  if (position != last) {
    if (e[position + 1] > 0) return *next = position + 1, 0;
    if (position + 2 <= last && e[position + 2] > 0) return *next = position + 2, 0;
    if (position + 1 == last && e[first] > 0) return *next = first, 0;
    return -1;
  }
  if (e[first] > 0) return *next = first, 0;
  if (last - first + 1 >= 3 && e[first + 1] > 0) return *next = first + 1, 0;
  return -1;
}
