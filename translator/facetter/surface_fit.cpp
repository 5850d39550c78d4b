// Fitting a face's surface to the face before its grid is made: a closed
// psurface gains one period across its seam where the face runs over it,
// the surface is trimmed to the face's parameter box with a small margin and
// extended where the face reaches beyond it. Everything happens in the
// working block that holds the extracted face.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facetter_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// The face's surface and its type, or -1.
int face_surface(gco_block *block, int face, gco_face **body) {
  *body = ogl_face_body(block, face);
  return *body ? ogl_entity_type(block, (*body)->surfid) : -1;
}

double lo_of(const gco_param_box &b, int d) { return d == 0 ? b.umin : b.vmin; }
double hi_of(const gco_param_box &b, int d) { return d == 0 ? b.umax : b.vmax; }

// Every uv curve of the face moved by delta in u (d 0) or v (1).
void shift_face_uv(gco_face *face, int d, double delta) {
  const int n = gco_face_entry_count(face);
  for (int i = 0; face->edgecurve && i < n; ++i)
    if (gco_pcurve *c = face->edgecurve[i]) c->origin[d] += delta;
}

// Whether the surface's u is re-parametrised to 0..1 by a trim: a generator
// that is a string, or a ruled surface.
bool u_trim_renormalises(gco_block *block, int surface, int type) {
  if (type == GCO_RSURFACE) return true;
  const gco_generator *g = nullptr;
  if (type == GCO_TCYLINDER)
    g = static_cast<gco_tcylinder *>(block->slots[surface].body)->generator;
  else if (type == GCO_SREVOLUTION)
    g = static_cast<gco_srevolution *>(block->slots[surface].body)->generator;
  return g && g->kind == GCO_STRING;
}

// After a psurface's trim its knots start at 0 (or stay where they were):
// they move so that they start at the new low end, as the face's curves
// expect, and the direction is no longer closed.
void settle_psurface_knots(gco_psurface *ps, int d, double low) {
  double *k = d == 0 ? ps->uknots : ps->vknots;
  const int n = d == 0 ? ps->ncols + ps->degree_u - 1 : ps->nrows + ps->degree_v - 1;
  if (!k || n < 1) return;
  const double shift = low - k[0];
  for (int i = 0; i < n; ++i) k[i] += shift;
  (d == 0 ? ps->uclosed : ps->vclosed) = 0;
}

// Trims the surface to [low, high] in direction d and keeps the face's
// curves valid on it.
int trim_direction(gco_block *block, int face, gco_face *f, int d, double low, double high) {
  const int s = f->surfid, type = ogl_entity_type(block, s);
  if (d == 1 && type == GCO_RSURFACE) return 0;
  if (type == GCO_PSURFACE) {
    auto *ps = static_cast<gco_psurface *>(block->slots[s].body);
    if (ps->kind != 'n' && psurface_make_nurbs(ps) != 0) return -1;
  }
  const bool renormalise = d == 0 && u_trim_renormalises(block, s, type);
  const int r = d == 0 ? trim_surface_u(block, s, low, high) : trim_surface_v(block, s, low, high);
  if (r != 0) return -1;
  if (type == GCO_PSURFACE)
    settle_psurface_knots(static_cast<gco_psurface *>(block->slots[s].body), d, low);
  if (!renormalise) return 0;
  const gco_param_box from{low, 0, high, 0}, to{0, 0, 1, 0};
  return remap_face_uv_curves(ogl_face_body(block, face), 1, &from, &to);
}

} // namespace

int extend_psurface_period(gco_psurface *ps, int direction, int sense) {
  int uc = 0, vc = 0;
  gco_param_box box;
  if (!ps || !ps->rows || !ps->rows[0]) return -1;
  check_psurface_closed(ps, &uc, &vc, &box);
  const bool u = direction == 1;
  if (!(u ? uc : vc) || (ps->kind != 'n' && psurface_make_nurbs(ps) != 0)) return -1;
  const int n = u ? ps->ncols : ps->nrows, d = u ? ps->degree_u : ps->degree_v;
  const int m = n + d - 1, cols = ps->ncols, rows = ps->nrows;
  if (2 * n - 1 > 32767 || n < 2) return -1;
  const double P = u ? box.umax - box.umin : box.vmax - box.vmin;
  const double *K = u ? ps->uknots : ps->vknots;
  std::vector<double> knots;
  if (sense >= 0) {
    knots.assign(K, K + m);
    for (int i = d; i < m; ++i) knots.push_back(K[i] + P);
  } else {
    for (int i = 0; i <= n - 2; ++i) knots.push_back(K[i] - P);
    knots.insert(knots.end(), K, K + m);
  }
  // The net: the existing columns (rows) followed by columns 1..n-1 again,
  // the same for both senses as the first and last coincide.
  const int ncols = u ? 2 * cols - 1 : cols, nrows = u ? rows : 2 * rows - 1;
  auto *net = static_cast<double *>(std::malloc(sizeof(double) * 4L * ncols * nrows));
  auto **rowp = static_cast<double **>(std::malloc(sizeof(double *) * nrows));
  auto *kn = static_cast<double *>(std::malloc(sizeof(double) * knots.size()));
  if (!net || !rowp || !kn) {
    std::free(net), std::free(rowp), std::free(kn);
    return -1;
  }
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) {
      const int sr = u || r < rows ? r : r - rows + 1, sc = !u || c < cols ? c : c - cols + 1;
      std::memcpy(net + 4L * (r * ncols + c), ps->rows[sr] + 4L * sc, 4 * sizeof(double));
    }
  for (int r = 0; r < nrows; ++r) rowp[r] = net + 4L * r * ncols;
  std::copy(knots.begin(), knots.end(), kn);
  std::free(ps->rows[0]);
  std::free(ps->rows);
  ps->rows = rowp;
  std::free(u ? ps->uknots : ps->vknots);
  (u ? ps->uknots : ps->vknots) = kn;
  ps->ncols = static_cast<short>(ncols);
  ps->nrows = static_cast<short>(nrows);
  ps->degeneracy = 0;
  free_psurface_eval_data(&ps->isocurves);
  return 0;
}

int extend_closed_psurface_for_face(gco_block *block, int face) {
  gco_face *f = nullptr;
  if (face_surface(block, face, &f) != GCO_PSURFACE) return 0;
  auto *ps = static_cast<gco_psurface *>(block->slots[f->surfid].body);
  gco_param_box box, fb;
  int closed[2] = {0, 0};
  if (!ps || !ps->rows) return -1;
  check_psurface_closed(ps, &closed[0], &closed[1], &box);
  if (get_face_uv_extents(f, &fb) != 0) return 0;
  for (int d = 0; d < 2; ++d) {
    if (!closed[d]) continue;
    const double P = hi_of(box, d) - lo_of(box, d);
    if (hi_of(fb, d) - lo_of(fb, d) >= 0.9 * P) continue;
    int sense = 0;
    if (hi_of(fb, d) > hi_of(box, d))
      sense = 1;
    else if (lo_of(fb, d) < lo_of(box, d))
      sense = -1;
    if (sense != 0 && extend_psurface_period(ps, d + 1, sense) != 0) return -1;
    check_psurface_closed(ps, &closed[0], &closed[1], &box);
  }
  return 0;
}

int trim_surface_to_face(gco_block *block, int face) {
  return trim_surface_to_face_box(block, face, 0.01);
}

int trim_surface_to_face_box(gco_block *block, int face, double margin) {
  gco_face *f = nullptr;
  const int type = face_surface(block, face, &f);
  if (type < GCO_PSURFACE || type > GCO_RSURFACE) return 0;
  for (int d = 0; d < 2; ++d) {
    gco_param_box box, fb;
    int closed[2] = {0, 0};
    if (check_surface_closed(block->slots, f->surfid, &closed[0], &closed[1], &box) != 0) return -1;
    if (get_face_uv_extents(f, &fb) != 0) return 0;
    const double lo = lo_of(box, d), hi = hi_of(box, d), D = hi - lo, e = 0.05 * D;
    double flo = lo_of(fb, d), fhi = hi_of(fb, d);
    if (closed[d]) {
      if ((flo < lo - e && fhi > lo + e) || (flo < hi - e && fhi > hi + e)) continue;
      // A face a period away from the range is moved onto it.
      if (flo < lo - e && flo > lo - D - e && fhi < lo + 0.01 * e) {
        shift_face_uv(f, d, D), flo += D, fhi += D;
      } else if (fhi > hi + e && fhi < hi + D + e && flo > hi - 0.01 * e) {
        shift_face_uv(f, d, -D), flo -= D, fhi -= D;
      } else if (0.5 * (flo + fhi) < lo || 0.5 * (flo + fhi) > hi) {
        continue;
      }
    }
    if (fhi - flo >= 0.9 * D) continue;
    const double high = hi - fhi > e ? fhi + margin * D : hi;
    const double low = flo - lo > e ? flo - margin * D : lo;
    if (high == hi && low == lo) continue;
    if (trim_direction(block, face, f, d, low, high) != 0) return -1;
    f = ogl_face_body(block, face);
  }
  return 0;
}

int extend_surface_u(gco_block *block, int surface, double low, double high) {
  void *body = block->slots[surface].body;
  switch (ogl_entity_type(block, surface)) {
    case GCO_PSURFACE:
      return trim_psurface_u(static_cast<gco_psurface *>(body), low, high) == 0 ? 0 : -1;
    case GCO_TCYLINDER:
      return trim_tcyl_u(static_cast<gco_tcylinder *>(body), low, high);
    case GCO_SREVOLUTION:
      return trim_srev_u(static_cast<gco_srevolution *>(body), low, high);
    case GCO_RSURFACE:
      return trim_rsurface_u(static_cast<gco_rsurface *>(body), low, high);
    case GCO_PLANE:
    case GCO_CYLINDER:
    case GCO_CONE:
    case GCO_SPHERE:
    case GCO_TORUS:
      return 0;
    default:
      return -1;
  }
}

int extend_surface_v(gco_block *block, int surface, double low, double high) {
  void *body = block->slots[surface].body;
  switch (ogl_entity_type(block, surface)) {
    case GCO_PSURFACE:
      return trim_psurface_v(static_cast<gco_psurface *>(body), low, high) == 0 ? 0 : -1;
    case GCO_TCYLINDER:
      return trim_tcyl_v(static_cast<gco_tcylinder *>(body), low, high);
    case GCO_SREVOLUTION:
      return trim_srev_v(static_cast<gco_srevolution *>(body), low, high);
    case GCO_PLANE:
    case GCO_CYLINDER:
    case GCO_CONE:
    case GCO_SPHERE:
    case GCO_TORUS:
      return 0;
    default:
      return -1;
  }
}

int extend_surface_to_face(gco_block *block, int face) {
  gco_face *f = nullptr;
  const int type = face_surface(block, face, &f);
  if (type < 0) return -1;
  const int s = f->surfid;
  int closed[2] = {0, 0}, code[2] = {0, 0};
  gco_param_box box, fb, dbox;
  if (check_surface_closed(block->slots, s, &closed[0], &closed[1], &box) != 0) return -1;
  if (get_face_uv_extents(f, &fb) != 0) return 0;
  get_surface_degeneracy(block->slots, s, &code[0], &code[1], &dbox);
  for (int d = 0; d < 2; ++d) {
    if (closed[d]) continue;
    get_surface_param_box(block->slots, s, &box);
    const double lo = lo_of(box, d), hi = hi_of(box, d);
    const double flo = lo_of(fb, d), fhi = hi_of(fb, d), r = (fhi - flo) * 5e-6 * 10;
    const bool low_free = code[d] != 1 && code[d] != 3, high_free = code[d] != 2 && code[d] != 3;
    const double low = low_free && flo < lo ? flo - r : lo;
    const double high = high_free && fhi > hi ? fhi + r : hi;
    if (low == lo && high == hi) continue;
    const bool renormalise = d == 0 && u_trim_renormalises(block, s, type);
    const int result =
        d == 0 ? extend_surface_u(block, s, low, high) : extend_surface_v(block, s, low, high);
    if (result != 0) return -1;
    // A string generator or a ruled surface runs 0..1 again after the cut:
    // the face's curves follow, as after a trim.
    const gco_param_box from{low, 0, high, 0}, to{0, 0, 1, 0};
    if (renormalise && remap_face_uv_curves(ogl_face_body(block, face), 1, &from, &to) != 0)
      return -1;
  }
  return 0;
}

namespace {

// The absolute coordinate c (0 u, 1 v) of control point i.
double absolute(const gco_pcurve *pc, int i, int c) {
  return pc->points[4 * i + c] + pc->origin[c];
}

} // namespace

int ogl_map_uv_curves(gco_face *face, int direction, const gco_param_box *from,
                      const gco_param_box *to, bool vertex_loops) {
  const bool map[2] = {direction == 1 || direction == 3, direction == 2 || direction == 3};
  double scale[2] = {1, 1};
  for (int c = 0; c < 2; ++c) {
    if (!map[c]) continue;
    const double w = c == 0 ? from->umax - from->umin : from->vmax - from->vmin;
    if (!(std::fabs(w) >= 1e-6)) return -1;
    scale[c] = (c == 0 ? to->umax - to->umin : to->vmax - to->vmin) / w;
  }
  const double old_lo[2] = {from->umin, from->vmin}, new_lo[2] = {to->umin, to->vmin};
  const int n = gco_face_entry_count(face);
  for (int i = 0; face->edgecurve && face->edgeptr && i < n; ++i) {
    gco_pcurve *pc = face->edgecurve[i];
    if (!pc || !pc->points || pc->npoints < 1 || (!vertex_loops && face->edgeptr[i] < 0)) continue;
    for (int c = 0; c < 2; ++c) {
      if (!map[c]) continue;
      const double origin = (absolute(pc, 0, c) - old_lo[c]) * scale[c] + new_lo[c];
      for (int k = 0; k < pc->npoints; ++k)
        pc->points[4 * k + c] = (absolute(pc, k, c) - old_lo[c]) * scale[c] + new_lo[c] - origin;
      pc->origin[c] = origin;
    }
    free_pcurve_eval_data(&pc->spans);
  }
  return 0;
}

int remap_face_uv_curves(gco_face *face, int direction, const gco_param_box *old_box,
                         const gco_param_box *new_box) {
  return face ? ogl_map_uv_curves(face, direction, old_box, new_box, true) : -1;
}
