// Analytic surfaces of prepared faces turned into the swept surfaces that
// the grid facetter knows: cylinders, cones, spheres and tori become
// surfaces of revolution, limited to the face's parameter ranges where the
// face allows it, and ruled surfaces become psurfaces. The face's uv curves
// follow each new parameterisation.
#include <cmath>

#include "facetter_internal.h"
#include "rk_repair.h"

namespace {

// The surface's body replaced by the new one of the type.
void replace_surface(gco_block *block, int surface, void *body, int type) {
  free_entity_body(block->slots, surface);
  block->slots[surface].body = body;
  block->slots[surface].header->type = static_cast<unsigned char>(type);
}

// The straight generator's points, or null.
double *line_points(gco_srevolution *sr) {
  if (!sr->generator || sr->generator->kind != GCO_STRING) return nullptr;
  auto *s = static_cast<gco_string *>(sr->generator->curve);
  if (!s || s->nsegs < 1 || !s->segments || s->segments[0].npoints < 2) return nullptr;
  return s->segments[0].points;
}

// A cone's face that closes at its apex: one of its loops is the apex
// vertex alone.
bool has_apex_loop(const gco_face *f) {
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j)
    if (f->nedges[j] == 1 && f->edgeptr[base] < 0) return true;
  return false;
}

// Cylinder or cone (cone true) to a surface of revolution over the face.
int line_face_to_srev(gco_block *block, int face, int surface, gco_srevolution *sr, bool cone) {
  gco_face *f = ogl_face_any(block, face);
  gco_param_box fb;
  if (!f || get_face_uv_extents(f, &fb) != 0) {
    replace_surface(block, surface, sr, GCO_SREVOLUTION);
    return 0;
  }
  const bool apex = cone && has_apex_loop(f);
  double *g = line_points(sr);
  if (!g) {
    free_srevolution(&sr);
    return -1;
  }
  if (!cone || fb.umax - fb.umin > 1e-5) {
    double d[3];
    vec_subtract(g + 3, g, d);
    const double len = vec_length(d);
    const gco_param_box to{0, 0, 1, 0};
    if (len < 1e-6 || ogl_map_uv_curves(f, 1, &fb, &to, !cone) != 0) {
      free_srevolution(&sr);
      return -1;
    }
    double p0[3];
    for (int c = 0; c < 3; ++c) p0[c] = g[c];
    for (int c = 0; c < 3; ++c) {
      g[c] = p0[c] + d[c] * fb.umin / len;
      g[3 + c] = p0[c] + d[c] * fb.umax / len;
    }
  }
  if (apex) move_generator_end_to_apex(sr);
  if (fb.vmax - fb.vmin < 6) sr->start_angle = fb.vmin, sr->end_angle = fb.vmax;
  replace_surface(block, surface, sr, GCO_SREVOLUTION);
  return apex ? generate_face_edge_data(block, face) : 0;
}

// The area terms of the loop's edge entries with uv curves.
double loop_area_terms(const gco_face *f, int loop) {
  int base = 0;
  for (int j = 0; j < loop; ++j) base += f->nedges[j];
  double sum = 0;
  for (int i = base; i < base + f->nedges[loop]; ++i) {
    double a = 0;
    if (f->edgeptr[i] > 0 && f->edgecurve[i] && get_pcurve_sample_params(f->edgecurve[i], &a) == 0)
      sum += a;
  }
  return sum;
}

// Sphere or torus (torus_box given) to a surface of revolution over the face.
int arc_face_to_srev(gco_block *block, int face, int surface, gco_srevolution *sr,
                     const gco_param_box *torus_box) {
  gco_face *f = ogl_face_any(block, face);
  gco_param_box fb;
  if (!f || get_face_uv_extents(f, &fb) != 0) {
    replace_surface(block, surface, sr, GCO_SREVOLUTION);
    return 0;
  }
  double A = loop_area_terms(f, 0);
  if (torus_box && shift_loop_uv_curves(f, 0, 1, 1, 0, 0, torus_box) > 0)
    for (int j = 1; j < f->ndom; ++j)
      if (shift_loop_uv_curves(f, j, 1, 1, 0, 0, torus_box) > 0) A += loop_area_terms(f, j);
  // Only a face whose outer loop runs counter-clockwise in (u, v) bounds the
  // ranges it covers.
  if (fb.vmax - fb.vmin < 6 && A < 0) {
    sr->start_angle = fb.vmin, sr->end_angle = fb.vmax;
    auto *arc = sr->generator && sr->generator->kind == GCO_CONIC
                    ? static_cast<gco_conic *>(sr->generator->curve)
                    : nullptr;
    if (arc && fb.umax - fb.umin < (torus_box ? 6 : 3))
      arc->start_angle = fb.umin, arc->end_angle = fb.umax;
  }
  replace_surface(block, surface, sr, GCO_SREVOLUTION);
  return 0;
}

} // namespace

int cylinder_face_to_srev(gco_block *block, int face, int surface) {
  const auto *cy = gco_live_body<gco_cylinder>(block, surface, GCO_CYLINDER);
  gco_srevolution *sr = nullptr;
  if (!cy || cylinder_to_srev(cy, &sr) != 0) return -1;
  return line_face_to_srev(block, face, surface, sr, false);
}

int cone_face_to_srev(gco_block *block, int face, int surface) {
  auto *co = gco_live_body<gco_cone>(block, surface, GCO_CONE);
  gco_srevolution *sr = nullptr;
  if (!co || cone_to_srev(co, &sr) != 0) return -1;
  return line_face_to_srev(block, face, surface, sr, true);
}

int sphere_face_to_srev(gco_block *block, int face, int surface) {
  const auto *sp = gco_live_body<gco_sphere>(block, surface, GCO_SPHERE);
  gco_srevolution *sr = nullptr;
  if (!sp || sphere_to_srev(sp, &sr) != 0) return -1;
  return arc_face_to_srev(block, face, surface, sr, nullptr);
}

int torus_face_to_srev(gco_block *block, int face, int surface) {
  const auto *to = gco_live_body<gco_torus>(block, surface, GCO_TORUS);
  if (!to) return -1;
  gco_param_box box;
  get_torus_param_box(to, &box);
  gco_srevolution *sr = nullptr;
  if (torus_to_srev(to, &sr) != 0) return -1;
  return arc_face_to_srev(block, face, surface, sr, &box);
}

int rsurface_face_to_psurface(gco_block *block, int face, int surface) {
  const auto *rs = gco_live_body<gco_rsurface>(block, surface, GCO_RSURFACE);
  if (!rs) return -1;
  gco_param_box from, to, fb;
  get_surface_param_box(block->slots, surface, &from);
  gco_psurface *ps = nullptr;
  if (rsurface_to_psurface(rs, &ps) != 0) return -1;
  replace_surface(block, surface, ps, GCO_PSURFACE);
  gco_face *f = ogl_face_any(block, face);
  if (!f || get_face_uv_extents(f, &fb) != 0) return 0;
  get_psurface_param_box(ps, &to);
  return ogl_map_uv_curves(f, 3, &from, &to, true);
}

int move_generator_end_to_apex(gco_srevolution *srev) {
  double *g = srev ? line_points(srev) : nullptr;
  if (!g || !srev->axis) return -1;
  gco_string *generator = static_cast<gco_string *>(srev->generator->curve);
  double axis_ends[6], axis_dir[3], ends[6], dir[3], t0, t1, X[3];
  if (get_line_direction(srev->axis, axis_ends, axis_dir) != 0 ||
      get_line_direction(generator, ends, dir) != 0)
    return -1;
  if (intersect_lines(axis_ends, axis_dir, ends, dir, &t0, &t1, X) != 1) return -1;
  double d0, d1;
  point_distance(g, X, &d0);
  point_distance(g + 3, X, &d1);
  double *end = d0 <= d1 ? g : g + 3;
  for (int c = 0; c < 3; ++c) end[c] = X[c];
  return 0;
}
