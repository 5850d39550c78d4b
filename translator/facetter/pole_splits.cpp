// Edges split where they pass a pole of a degenerate surface (a sphere's
// poles, a cone's apex) inside, so that every uv curve of a face stays on
// one side of the collapsed line. Each split cuts the edge's curve, makes a
// new edge and vertex, and gives both faces of the edge the new entry.
#include <algorithm>
#include <cmath>
#include <vector>

#include "facetter_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

bool low_collapsed(int code) { return code == 1 || code == 3; }
bool high_collapsed(int code) { return code == 2 || code == 3; }

// The domain of flat entry i and the flat index of that domain's first entry.
int entry_domain(const gco_face *f, int i, int *base) {
  int b = 0;
  for (int j = 0; j < f->ndom; ++j) {
    if (i < b + f->nedges[j]) {
      *base = b;
      return j;
    }
    b += f->nedges[j];
  }
  *base = b;
  return -1;
}

// Room for n more entities after the count: 0, or -1 after a message.
int ensure_room(gco_block *block, int n) {
  if (block->count + n <= block->capacity) return 0;
  if (grow_gco_block(block, n) == 0) return 0;
  log_error("Error in gco_block increase for %d entities\n", n);
  return -1;
}

// The surface points of the surface's collapsed sides.
int pole_points(gco_block *block, int surface, int cu, int cv, const gco_param_box &b,
                std::vector<double> &poles) {
  std::vector<double> uv;
  if (low_collapsed(cu) || low_collapsed(cv)) uv.insert(uv.end(), {b.umin, b.vmin});
  if (high_collapsed(cu)) uv.insert(uv.end(), {b.umax, b.vmin});
  // A collapsed high v side: its point at the low u end stands for it.
  if (high_collapsed(cv)) uv.insert(uv.end(), {b.umin, b.vmax});
  const int n = static_cast<int>(uv.size() / 2);
  poles.resize(3 * n);
  if (eval_surface_points(block->slots, surface, n, uv.data(), poles.data()) != 0 ||
      !ogl_all_finite(poles.data(), 3L * n)) {
    log_error("Error in evaluation of degenerate surface %d for edge split\n", surface);
    return -1;
  }
  return 0;
}

// The parameter of a uv curve lies within 1e-6 of its range at an end.
bool at_curve_end(const gco_pcurve *pc, double t) {
  double a, b;
  get_pcurve_extents(pc, &a, &b);
  const double tol = 1e-6 * std::fabs(b - a);
  return std::fabs(t - a) <= tol || std::fabs(b - t) <= tol;
}

// What one candidate split needs.
struct pole_split {
  int edge = 0, curve = 0;
  double X[3] = {0, 0, 0}, t = 0, t0 = 0, t1 = 0;
  double uv_t = 0;                           // on the entry's uv curve, when it has one
  int partner = -1, position = -1, dom = -1; // the edge's other use
  double partner_t = 0;
};

// The checks a split of entry k at pole P must pass; 1 allowed, 0 not,
// -1 failure (reported).
int plan_split(gco_block *block, int face, int k, const double P[3], int cu, int cv,
               const gco_param_box &box, pole_split &s) {
  gco_face *f = ogl_face_body(block, face);
  const gco_edge *E = gco_live_body<gco_edge>(block, f->edgeptr[k], GCO_EDGE);
  if (!E) return 0;
  s.edge = f->edgeptr[k];
  s.curve = E->curve;
  const double D = 0.05 / model_unit_factor, small = 0.001 / model_unit_factor;
  double length = 0, distance = 0;
  if (get_curve_entity_length(block, s.curve, &length) != 0) {
    log_error("Error in evaluation of curve %d length for edge split\n", s.curve);
    return -1;
  }
  if (project_point_to_curve(block->slots, s.curve, P, s.X, &s.t, &distance) != 0) return 0;
  if (get_curve_extents(block->slots, s.curve, &s.t0, &s.t1) != 0) return 0;
  const double w = s.t1 - s.t0;
  if (!(distance < D) || !(s.t - s.t0 > 1e-4) || !(s.t1 - s.t > 1e-4)) return 0;
  if (!((s.t - s.t0) / w * length > small) || !((s.t1 - s.t) / w * length > small)) return 0;
  const double extents[2] = {s.t0, s.t1};
  if (check_pole_split_uv(block, face, k, s.t, extents, cu, cv, &box) != 0) return 0;
  if (gco_pcurve *pc = f->edgecurve[k]) {
    if (eval_face_edge_points(block, f->surfid, pc, s.X, &s.uv_t) != 0) {
      log_error("Error in normal processing for edge split\n");
      return -1;
    }
    if (at_curve_end(pc, s.uv_t)) {
      // The uv curve cannot tell: the position along the 3-D curve decides.
      const double r = (s.t - s.t0) / w;
      if (r < 0.02 || r > 0.99) return 0;
      double a, b;
      get_pcurve_extents(pc, &a, &b);
      s.uv_t = a + r * (b - a);
    }
  }
  if (find_partner_face_edge(block, face, k, &s.partner, &s.position, &s.dom) == 0 &&
      s.position >= 0) {
    const gco_face *g = ogl_face_body(block, s.partner);
    if (gco_pcurve *pc = g->edgecurve[s.position]) {
      if (eval_face_edge_points(block, g->surfid, pc, s.X, &s.partner_t) != 0) {
        log_error("Error in normal processing for edge2 split\n");
        return -1;
      }
      if (at_curve_end(pc, s.partner_t)) return 0;
    }
  }
  // Next to a degenerate entry the split must leave the pole a real edge.
  int base = 0;
  const int j = entry_domain(f, k, &base), n = f->nedges[j];
  const int prev = base + (k - base + n - 1) % n, next = base + (k - base + 1) % n;
  const bool reversed = f->direction[k] < 1;
  const int start = E->vertices[reversed ? 1 : 0], end = E->vertices[reversed ? 0 : 1];
  const bool polar = cu == 3 || cv == 3;
  for (int side = 0; side < 2; ++side) {
    if (f->edgeptr[side == 0 ? prev : next] != 0) continue;
    const gco_vertex *v = gco_live_body<gco_vertex>(block, side == 0 ? start : end, GCO_VERTEX);
    double d = 0;
    if (v) point_distance(v->xyz, P, &d);
    if (!polar || !v || d < D) return 0;
  }
  return 1;
}

// Splits the use at flat position k of the face with the new edge: on its
// uv curve at t when it has one, else as a new entry.
int split_use(gco_block *block, int face, int dom, int k, double t, int new_edge) {
  gco_face *f = ogl_face_body(block, face);
  if (f->edgecurve[k]) {
    if (split_face_edge_curve(block, face, dom, k, t, new_edge) == 0) return 0;
    log_error("Error in edge split process\n");
    return -1;
  }
  return insert_face_edge_entry(f, dom, k, new_edge);
}

int do_split(gco_block *block, int face, int dom, int k, pole_split &s) {
  if (ensure_room(block, 3) != 0) return -1;
  const int n = block->count;
  if (split_curve_entity(block->slots, s.curve, n + 1, s.t) != 0) {
    log_error("Error in splitting of sphere edge curve\n");
    return -1;
  }
  block->count = n + 3;
  if (split_use(block, face, dom, k, s.uv_t, n) != 0) return -1;
  create_split_edge(block, s.edge, n + 1, s.X, n, n + 2);
  const gco_edge *E = gco_live_body<gco_edge>(block, s.edge, GCO_EDGE);
  if (!E || E->nfaces != 2) return 0;
  if (s.position < 0) {
    log_error("Normal at split %f %f %f\n", s.X[0], s.X[1], s.X[2]);
    log_error("Error in processing for sphere edge split - cannot match edge %d\n", s.edge);
    return 0;
  }
  const int m = s.partner == face && s.position > k ? s.position + 1 : s.position;
  return split_use(block, s.partner, s.dom, m, s.partner_t, n);
}

} // namespace

int split_edges_at_poles(gco_block *block, int face) {
  gco_face *f = ogl_face_body(block, face);
  if (!f) return -1;
  const int surface = f->surfid;
  int cu = 0, cv = 0;
  gco_param_box box{};
  get_surface_degeneracy(block->slots, surface, &cu, &cv, &box);
  if (cu == 0 && cv == 0) return 0;
  std::vector<double> poles;
  if (pole_points(block, surface, cu, cv, box, poles) != 0) return -1;
  for (size_t p = 0; p < poles.size(); p += 3) {
    for (int j = 0; j < ogl_face_body(block, face)->ndom; ++j) {
      // Entries are read afresh: every split adds one after the entry split.
      for (int i = 0;; ++i) {
        f = ogl_face_body(block, face);
        int base = 0;
        for (int b = 0; b < j; ++b) base += f->nedges[b];
        if (i >= f->nedges[j]) break;
        const int k = base + i;
        if (f->edgeptr[k] <= 0) continue;
        pole_split s;
        const int plan = plan_split(block, face, k, &poles[p], cu, cv, box, s);
        if (plan < 0) return -1;
        if (plan == 1 && do_split(block, face, j, k, s) != 0) return -1;
      }
    }
  }
  return 0;
}

int check_pole_split_uv(gco_block *block, int face, int entry, double t, const double extents[2],
                        int ucode, int vcode, const gco_param_box *box) {
  const gco_face *f = ogl_face_body(block, face);
  const gco_edge *E = f ? gco_live_body<gco_edge>(block, f->edgeptr[entry], GCO_EDGE) : nullptr;
  if (!E) return -1;
  const double t0 = extents[0], t1 = extents[1], w = t1 - t0;
  const double params[2] = {t - t0 < 0.2 * w ? 0.5 * (t0 + t) : t - 0.1 * w,
                            t1 - t < 0.2 * w ? 0.5 * (t1 + t) : t + 0.1 * w};
  double points[6];
  if (eval_curve_points(block->slots, E->curve, 2, params, 0, points) != 0) return -1;
  const double W = box->umax - box->umin, H = box->vmax - box->vmin;
  // A projection may answer a closed direction a period away from the box
  // (a sphere's longitude in -pi..pi against a box of 0..2 pi): the same
  // point, so it is brought into the box before it is judged.
  int uclosed = 0, vclosed = 0;
  gco_param_box closure;
  if (check_surface_closed(block->slots, f->surfid, &uclosed, &vclosed, &closure) != 0)
    uclosed = vclosed = 0;
  for (int i = 0; i < 2; ++i) {
    double values[9], uv[2] = {0, 0};
    if (project_point_to_surface(points + 3 * i, block->slots, f->surfid, 1e-4 / model_unit_factor,
                                 0, 0, values, uv) != 0)
      return -1;
    double u = uv[0], v = uv[1];
    if (uclosed) wrap_periodic_parameter(u, box->umin, box->umax, &u);
    if (vclosed) wrap_periodic_parameter(v, box->vmin, box->vmax, &v);
    if (u < box->umin - 1e-6 * W || u > box->umax + 1e-6 * W || v < box->vmin - 1e-6 * H ||
        v > box->vmax + 1e-6 * H)
      return -1;
    if ((low_collapsed(ucode) && std::fabs(u - box->umin) < 1e-6 * W) ||
        (high_collapsed(ucode) && std::fabs(u - box->umax) < 1e-6 * W) ||
        (low_collapsed(vcode) && std::fabs(v - box->vmin) < 1e-6 * H) ||
        (high_collapsed(vcode) && std::fabs(v - box->vmax) < 1e-6 * H))
      return -1;
  }
  return 0;
}

int find_partner_face_edge(gco_block *block, int face, int entry, int *partner, int *position,
                           int *domain) {
  const gco_face *f = ogl_face_body(block, face);
  const int e = f ? f->edgeptr[entry] : 0;
  const gco_edge *E = e > 0 ? gco_live_body<gco_edge>(block, e, GCO_EDGE) : nullptr;
  if (!E || E->nfaces != 2) return -1;
  *partner = E->faces[0] == face ? E->faces[1] : E->faces[0];
  *position = *domain = -1;
  const gco_face *g = ogl_face_body(block, *partner);
  if (!g) return 0;
  const int n = gco_face_entry_count(g);
  for (int i = 0; i < n; ++i) {
    if (g->edgeptr[i] != e || (*partner == face && i == entry)) continue;
    int base = 0;
    *position = i;
    *domain = entry_domain(g, i, &base);
    break;
  }
  return 0;
}

int insert_face_edge_entry(gco_face *face, int domain, int entry, int new_edge) {
  // The entry keeps its own uv curve; the new one has none.
  gco_pcurve *own = face->edgecurve[entry];
  face->edgecurve[entry] = nullptr;
  const int r = insert_split_entry(face, domain, entry, new_edge, nullptr, nullptr);
  face->edgecurve[entry] = own;
  return r;
}
