// Least form of the face and edge repair's loop continuity on closed
// surfaces, which is not built: it says so for a face that would need it.
#include "rk_repair.h"
#include "rk_shell.h"

void fix_closed_face_uv_loops(gco_block *block, int face) {
  if (!block || face < 0 || face >= block->count) return;
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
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
