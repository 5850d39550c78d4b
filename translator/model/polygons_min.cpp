// The least of the polygon-to-triangle conversion that runs after reading:
// the conversion itself is not built yet, so faceted solids keep the polygons
// they were read with, and the reader says so once per file.
#include "gco.h"
#include "rk_shell.h"

void convert_fsol_polygons(gco_data *slots, int count) {
  if (!polys_to_tris_switch || !slots) return;
  int solids = 0;
  for (int i = 0; i < count; ++i)
    if (slots[i].header && slots[i].status >= 0 && slots[i].body && slots[i].header->type == 28)
      ++solids;
  if (solids > 0)
    log_warn(
        "Warning: converting polygons to triangles after reading is not built: "
        "%d faceted solids keep their polygons\n",
        solids);
}
