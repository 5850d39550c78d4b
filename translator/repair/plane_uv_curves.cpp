// Exact uv curves of edges on planes: the plane's parameters are an affine
// map of space, so every conic, string and pcurve edge maps exactly.
#include <cmath>
#include <utility>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// The plane's (u, v) of space points: p = org + u U + v V.
struct plane_map {
  const gco_plane *plane;
  double g[3]; // U.U, U.V, V.V
  double det;

  explicit plane_map(const gco_plane *p) : plane(p) {
    g[0] = vec_dot(p->uvec, p->uvec);
    g[1] = vec_dot(p->uvec, p->vvec);
    g[2] = vec_dot(p->vvec, p->vvec);
    det = g[0] * g[2] - g[1] * g[1];
  }

  // False when the point lies off the plane by more than the tolerance.
  bool to_uv(const double p[3], double tolerance, double uv[2]) const {
    double d[3];
    vec_subtract(p, plane->org, d);
    const double a = vec_dot(d, plane->uvec), b = vec_dot(d, plane->vvec);
    uv[0] = (a * g[2] - b * g[1]) / det;
    uv[1] = (b * g[0] - a * g[1]) / det;
    double off[3];
    for (int c = 0; c < 3; ++c) off[c] = d[c] - uv[0] * plane->uvec[c] - uv[1] * plane->vvec[c];
    return vec_length(off) <= tolerance;
  }
};

// The edge's curve as a new pcurve in space, or null.
gco_pcurve *space_curve(gco_block *block, int curve) {
  if (curve < 0 || curve >= block->count || block->slots[curve].status < 0 ||
      !block->slots[curve].header || !block->slots[curve].body)
    return nullptr;
  gco_pcurve *pc = nullptr;
  void *body = block->slots[curve].body;
  switch (block->slots[curve].header->type) {
    case GCO_CONIC:
      if (conic_to_pcurve(static_cast<gco_conic *>(body), &pc) != 0) pc = nullptr;
      break;
    case GCO_STRING:
      if (string_to_pcurve(static_cast<gco_string *>(body), &pc) != 0) pc = nullptr;
      break;
    case GCO_PCURVE:
      pc = copy_pcurve(reinterpret_cast<gco_pcurve **>(&block->slots[curve].body));
      break;
    default:
      break;
  }
  return pc;
}

// The plane's uv curve of the curve, in the curve's own direction, with
// its 3-D ends; null when the curve does not lie on the plane.
gco_pcurve *plane_uv_curve(gco_block *block, const plane_map &map, int curve, double tolerance,
                           double ends[6]) {
  gco_pcurve *pc = space_curve(block, curve);
  if (!pc || !pc->points || pc->npoints < 2) {
    if (pc) free_pcurve(&pc);
    return nullptr;
  }
  double uv[2];
  for (int i = 0; i < pc->npoints; ++i) {
    double *p = pc->points + 4 * i;
    double x[3];
    for (int c = 0; c < 3; ++c) x[c] = p[c] + pc->origin[c];
    if (i == 0 || i == pc->npoints - 1) copy_point3(x, ends + (i == 0 ? 0 : 3));
    if (!map.to_uv(x, tolerance, uv)) {
      free_pcurve(&pc);
      return nullptr;
    }
    p[0] = uv[0], p[1] = uv[1], p[2] = 0;
  }
  for (double &o : pc->origin) o = 0;
  return pc;
}

} // namespace

int plane_edge_uv_curve(gco_block *block, int surface, int curve, int direction, double ends[6],
                        gco_pcurve **out) {
  const gco_plane *plane = block ? gco_live_body<gco_plane>(block, surface, GCO_PLANE) : nullptr;
  if (!plane || !ends || !out) return -1;
  const int type = curve >= 0 && curve < block->count && block->slots[curve].header
                       ? block->slots[curve].header->type
                       : -1;
  if (type != GCO_CONIC && type != GCO_STRING && type != GCO_PCURVE) {
    log_error("Error in creation of edge curve ");
    log_error("- unsupported curve type %d\n", type);
    return -1;
  }
  const plane_map map(plane);
  if (!(std::fabs(map.det) > 1e-12)) return -1;
  const double tolerance =
      model_unit_factor > 0 && model_unit_factor < 1000 ? 0.01 / model_unit_factor : 0.01;
  double e[6];
  gco_pcurve *pc = plane_uv_curve(block, map, curve, tolerance, e);
  if (!pc) return -1;
  if (direction < 0) {
    reverse_pcurve(&pc);
    for (int c = 0; c < 3; ++c) std::swap(e[c], e[3 + c]);
  }
  for (int c = 0; c < 6; ++c) ends[c] = e[c];
  *out = pc;
  return 0;
}
