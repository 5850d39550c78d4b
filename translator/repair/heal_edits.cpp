// Face edge split and merge: an edge split at a point in every face that
// uses it, two consecutive edges of a loop collapsed into one, and one edge
// use taken out of a face. With the small helpers the heal passes share.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

namespace heal {

gco_bsolid *solid_of(gco_block *block, int id) {
  gco_data *s = gco_live_slot(block, id, GCO_BREP);
  if (!s) s = gco_live_slot(block, id, GCO_OPEN_BREP);
  return s ? static_cast<gco_bsolid *>(s->body) : nullptr;
}

int other_face(const gco_edge *e, int face) {
  if (e->nfaces < 2) return -1;
  return e->faces[0] == face ? e->faces[1] : e->faces[0];
}

bool loop_bounds(const gco_face *f, int loop, int *first, int *last) {
  if (!f || loop < 0 || loop >= f->ndom || !f->nedges) return false;
  int at = 0;
  for (int d = 0; d < loop; ++d) at += f->nedges[d];
  *first = at;
  *last = at + f->nedges[loop] - 1;
  return true;
}

int loop_of_position(const gco_face *f, int position) {
  int at = 0;
  for (int d = 0; f && d < f->ndom && f->nedges; at += f->nedges[d], ++d)
    if (position >= at && position < at + f->nedges[d]) return d;
  return -1;
}

void close_up_entry(gco_face *f, int position) {
  const int loop = loop_of_position(f, position);
  if (loop < 0) return;
  remove_face_entry(f, position);
  --f->nedges[loop];
}

void remove_entry_and_empty_loop(gco_face *f, int position) {
  const int loop = loop_of_position(f, position);
  if (loop < 0) return;
  close_up_entry(f, position);
  if (f->nedges[loop] > 0) return;
  for (int d = loop; d + 1 < f->ndom; ++d) f->nedges[d] = f->nedges[d + 1];
  --f->ndom;
}

double distance3_squared(const double *a, const double *b) {
  double s = 0;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}
double distance3(const double *a, const double *b) { return std::sqrt(distance3_squared(a, b)); }

int solid_face_count(const gco_bsolid *s) {
  int n = 0;
  for (int i = 0; s && i < s->nshells && s->nfaces; ++i) n += s->nfaces[i];
  return n;
}

int solid_face_at(const gco_bsolid *s, int position) {
  return s && s->faces && position >= 0 && position < solid_face_count(s) ? s->faces[position] : -1;
}

void delete_solid_if_empty(gco_block *block, int solid) {
  const gco_bsolid *s = solid_of(block, solid);
  if (s && s->nshells == 1 && s->nfaces && s->nfaces[0] == 0)
    delete_gco_entity(block->slots, solid);
}

void detach_vertex_edge(gco_block *block, int vertex, int edge) {
  gco_vertex *v = vertex_of(block, vertex);
  if (!v) return;
  int_list_remove(v, edge);
  if (v->nedges == 0) delete_gco_entity(block->slots, vertex);
}

void delete_edge_and_curve(gco_block *block, int edge) {
  const gco_edge *e = edge_of(block, edge);
  if (!e) return;
  if (is_edge_curve_type(live_entity_type(block, e->curve)))
    delete_gco_entity(block->slots, e->curve);
  delete_gco_entity(block->slots, edge);
}

} // namespace heal

using namespace heal;

int remove_face_edge_entry(gco_face *face, int edge) {
  int loop = 0, in_loop = 0, position = 0;
  if (find_face_edge_use(face, edge, &loop, &in_loop, &position) != 0) return -1;
  remove_entry_and_empty_loop(face, position);
  return 0;
}

namespace {

// What step 5 of a split finds in one face: where the use sits and the two
// halves its uv curve splits into (none without a curve).
struct face_split {
  int face = -1, loop = -1, position = -1;
  gco_pcurve *first = nullptr, *second = nullptr;
};

void free_halves(std::vector<face_split> &plan) {
  for (face_split &s : plan) {
    if (s.first) free_pcurve(&s.first);
    if (s.second) free_pcurve(&s.second);
  }
}

// The use of the edge in the face: the first one, or for the second face of
// a seam edge (both faces one face) the use after the first.
bool locate_split_use(const gco_face *f, int edge, bool second_of_seam, face_split &s) {
  int in_loop = 0;
  if (find_face_edge_use(f, edge, &s.loop, &in_loop, &s.position) != 0) return false;
  if (!second_of_seam) return true;
  for (int k = s.position + 1; k < gco_face_entry_count(f); ++k)
    if (f->edgeptr[k] == edge) return s.position = k, s.loop = loop_of_position(f, k), true;
  return false;
}

// Step 5: each face's use and the halves of its uv curve at the point's
// parameter, which must lie inside the curve's extents. Nothing changes.
bool plan_face_splits(gco_block *block, int edge, const double *P, std::vector<face_split> &plan) {
  const gco_edge *e = edge_of(block, edge);
  for (int j = 0; j < e->nfaces; ++j) {
    face_split s;
    s.face = e->faces[j];
    const gco_face *f = face_of(block, s.face);
    const bool seam = j == 1 && e->faces[0] == e->faces[1];
    if (!f) return false;
    plan.push_back(s);
    if (!locate_split_use(f, edge, seam, plan.back())) return false;
    gco_pcurve *uv = f->edgecurve ? f->edgecurve[plan.back().position] : nullptr;
    if (!uv) continue;
    double t = 0, a = 0, b = 0;
    if (find_face_edge_curve_param(block, f->surfid, uv, P, &t) != 0) return false;
    get_pcurve_extents(uv, &a, &b);
    const double margin = 1e-6 * std::fabs(b - a);
    if (t < std::min(a, b) + margin || t > std::max(a, b) - margin) return false;
    if (split_uv_curve_halves(uv, t, &plan.back().first, &plan.back().second) != 0) return false;
  }
  return true;
}

} // namespace

int split_edge_at_point(gco_block *block, int edge, const double *P, double tol) {
  const gco_edge *e = edge_of(block, edge);
  if (!e) return -1;
  double S[3], t = 0, d = 0, lo = 0, hi = 0;
  if (project_point_to_curve_tol(block->slots, e->curve, P, 0.001 * tol, S, &t, &d) != 0 ||
      get_edge_param_range(block->slots, edge, &lo, &hi) != 0 || t < lo || t > hi)
    return -1;
  for (int k = 0; k < 2; ++k) {
    const gco_vertex *v = vertex_of(block, e->vertices[k]);
    if (!v || distance3(S, v->xyz) <= tol) return -1;
  }
  if (block->count + 3 > block->capacity && grow_gco_block(block, 3) != 0) return -1;
  e = edge_of(block, edge);
  // Every check and every allocation comes before the first change, so a
  // refusal leaves the block as it was: no half-registered curve, edge or
  // vertex beyond the entity count.
  std::vector<face_split> plan;
  if (!plan_face_splits(block, edge, P, plan)) return free_halves(plan), -1;
  const int n = block->count;
  if (split_curve_entity(block->slots, e->curve, n, t) != 0) {
    release_gco_slot(block->slots, n);
    return free_halves(plan), -1;
  }
  create_split_edge(block, edge, n, S, n + 1, n + 2);
  for (face_split &s : plan) {
    gco_face *f = face_of(block, s.face);
    if (insert_split_entry(f, s.loop, s.position, n + 1, s.first, s.second) == 0)
      s.first = s.second = nullptr;
  }
  free_halves(plan);
  block->count += 3;
  return 0;
}

namespace {

// Step 4 of the merge: which edges go and which of A and B survives.
struct merge_plan {
  bool drop_e1 = false, drop_e2 = false;
  bool keep_b = true; // B survives and A is merged into it
};

// e loses the face from its face list.
void drop_face(gco_edge *e, int face) {
  if (e->nfaces > 0 && e->faces[0] == face) e->faces[0] = e->faces[1];
  e->faces[1] = -1;
  e->nfaces = e->nfaces > 0 ? e->nfaces - 1 : 0;
}

} // namespace

int merge_face_edges(gco_block *block, int e1, int e2, int face, double tol) {
  gco_face *f = face_of(block, face);
  int d = 0, in_loop = 0, i = 0, first = 0, last = 0, j = 0;
  if (!f || find_face_edge_use(f, e1, &d, &in_loop, &i) != 0 || !loop_bounds(f, d, &first, &last))
    return -1;
  if (next_loop_edge_position(f, i, d, first, last, &j) != 0) return -1;
  if (f->edgeptr[j] != e2) {
    if (previous_loop_edge_position(f, i, d, first, last, &j) != 0 || f->edgeptr[j] != e2)
      return -1;
    std::swap(e1, e2);
    std::swap(i, j);
  }
  gco_edge *a = edge_of(block, e1), *b = edge_of(block, e2);
  if (!a || !b) return -1;
  const int A = use_start(a, f->direction[i]), M = use_end(a, f->direction[i]);
  if (use_start(b, f->direction[j]) != M) return -1;
  const int B = use_end(b, f->direction[j]);
  gco_vertex *va = vertex_of(block, A), *vb = vertex_of(block, B), *vm = vertex_of(block, M);
  if (!va || !vb || !vm || distance3(va->xyz, vb->xyz) > tol) return -1;
  merge_plan plan;
  if (a->nfaces == 2 && b->nfaces == 2) {
    const int N = other_face(a, face);
    gco_face *nf = face_of(block, N);
    int nd = 0, nk = 0, np = 0;
    if (!nf || find_face_edge_use(nf, e1, &nd, &nk, &np) != 0) return -1;
    b->faces[b->faces[0] == face ? 0 : 1] = N;
    nf->edgeptr[np] = e2;
    if ((f->direction[i] > 0) == (f->direction[j] > 0)) nf->direction[np] = -nf->direction[np];
    plan.drop_e1 = true;
  } else if (a->nfaces == 2) {
    drop_face(a, face);
    plan.drop_e2 = true, plan.keep_b = false;
  } else if (b->nfaces == 2) {
    drop_face(b, face);
    plan.drop_e1 = true;
  } else {
    plan.drop_e1 = plan.drop_e2 = true;
  }
  const int keep = plan.keep_b ? B : A, drop = plan.keep_b ? A : B;
  if (plan.drop_e1 && plan.drop_e2) {
    if (vm->nedges == 2) {
      delete_gco_entity(block->slots, M);
    } else {
      int_list_remove(vm, e1);
      int_list_remove(vm, e2);
    }
    int_list_remove(va, e1);
    int_list_remove(vb, e2);
  } else {
    const int gone = plan.drop_e1 ? e1 : e2;
    int_list_remove(vm, gone);
    int_list_remove(vertex_of(block, drop), gone);
  }
  gco_vertex *kv = vertex_of(block, keep);
  const gco_vertex *dv = vertex_of(block, drop);
  for (int c = 0; c < 3 && dv != kv; ++c) kv->xyz[c] = 0.5 * (kv->xyz[c] + dv->xyz[c]);
  if (merge_vertices(block, keep, drop, tol) != 0) return -1;
  if (remove_face_edge_entry(f, e1) != 0 || remove_face_edge_entry(f, e2) != 0) return -1;
  if (plan.drop_e1) delete_edge_and_curve(block, e1);
  if (plan.drop_e2) delete_edge_and_curve(block, e2);
  return 0;
}
