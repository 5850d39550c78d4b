// Least form of the planar polygon triangulation of faceted solids: a solid
// whose polygons are all single-loop triangles needs no work; any other is
// left as it is, with a message naming what is missing and a write error
// counted, as the triangulation does when it cannot split a polygon.
#include "geometry_internal.h"
#include "rk_shell.h"

namespace {

bool triangle_or_empty(const gco_fsol_poly &poly) {
  if (poly.nloops == 0 || !poly.loops) return true;
  return (poly.nloops == 1 || poly.nloops == -1) && poly.loops[0] == 3;
}

} // namespace

int triangulate_fsol_polygons(gco_fsol *fsol) {
  if (!fsol || fsol->npolys <= 0 || !fsol->polys) return 0;
  for (int i = 0; i < fsol->npolys; ++i) {
    if (triangle_or_empty(fsol->polys[i])) continue;
    log_error("Error in triangulation - polygon triangulation is not built (polygon %d)\n", i);
    write_error_state = 1;
    return -1;
  }
  return 0;
}
