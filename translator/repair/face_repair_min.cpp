// Least forms of the face and edge repair: the building of a face's
// parameter-space edge curves and the continuity of loops on closed surfaces
// are not built. Each says so and answers failure where it has a result, so
// callers fall back to the faces' 3-D edges.
#include "rk_repair.h"
#include "rk_shell.h"

int generate_face_edge_data(gco_data *, int face) {
  log_warn("Generation of face edge data is not built: face %d keeps its edge curves\n", face);
  return -1;
}

int generate_face_edge_data_tol(gco_data *slots, int face, double, int) {
  return generate_face_edge_data(slots, face);
}

void fix_closed_face_uv_loops(gco_block *block, int face) {
  if (!block || face < 0 || face >= block->count) return;
  const gco_data &slot = block->slots[face];
  const gco_face *f = slot.status >= 0 && slot.header && slot.header->type == 25
                          ? static_cast<const gco_face *>(slot.body)
                          : nullptr;
  if (!f) return;
  int uclosed = 0, vclosed = 0;
  gco_param_box box;
  const int surface = f->surfid;
  if (surface < 0 || surface >= block->count || block->slots[surface].status < 0 ||
      !block->slots[surface].header)
    return;
  if (check_surface_closed(block->slots, surface, &uclosed, &vclosed, &box) != 0) return;
  if (uclosed || vclosed)
    log_warn("Loop continuity on closed surfaces is not built: face %d loops left as read\n", face);
}
