// Sliver face removal: a face narrower than the heal tolerance is collapsed
// corner by corner, from its sharpest corner, until at most two edges are
// left and the face goes. With the corner angle of a loop entry, which the
// tolerance analysis also reads.
#include <algorithm>
#include <cmath>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

namespace {

// The previous edge entry of a loop for the corner angle: wraps to the loop's
// end only from its first entry.
int corner_previous(const gco_face *f, int k, int first, int last) {
  const int *e = f->edgeptr;
  if (k == first) {
    if (e[last] > 0) return last;
    if (last - first + 1 > 2 && e[last - 1] > 0) return last - 1;
    return -1;
  }
  if (e[k - 1] > 0) return k - 1;
  if (k - 2 >= first && e[k - 2] > 0) return k - 2;
  return -1;
}

int sign_of(int direction) { return direction > 0 ? 1 : -1; }

// The curve point at the parameter.
bool curve_point(gco_block *block, int curve, double t, double p[3]) {
  return eval_curve_points(block->slots, curve, 1, &t, 0, p) == 0;
}

// Walks s along edge `along` from parameter t (sign dir) and tests whether
// the point there lies farther than tol from `other`, within its range (or,
// failing that, whether other's nearest end lies farther than tol from
// `along` within along's range). -1 when a step fails.
int corner_is_open(gco_block *block, int along, int other, double t, int dir, double speed,
                   double s, double tol) {
  const gco_edge *a = edge_of(block, along), *o = edge_of(block, other);
  double lo = 0, hi = 0, olo = 0, ohi = 0, Q[3], foot[3], u = 0, d = 0;
  double tt = t + dir * s / speed;
  if (get_edge_param_range(block->slots, along, &lo, &hi) == 0) tt = std::clamp(tt, lo, hi);
  if (!curve_point(block, a->curve, tt, Q) ||
      project_point_to_curve(block->slots, o->curve, Q, foot, &u, &d) != 0)
    return -1;
  if (!(d > tol) || get_edge_param_range(block->slots, other, &olo, &ohi) != 0) return 0;
  if (u >= olo && u <= ohi) return 1;
  double R[3];
  if (!curve_point(block, o->curve, std::clamp(u, olo, ohi), R) ||
      project_point_to_curve(block->slots, a->curve, R, foot, &u, &d) != 0)
    return -1;
  return d > tol && get_edge_param_range(block->slots, along, &lo, &hi) == 0 && u >= lo && u <= hi
             ? 1
             : 0;
}

} // namespace

int loop_corner_angle(gco_block *block, int face, int k, double tol, double *angle, int *corner) {
  const gco_face *f = face_of(block, face);
  if (!f || f->ndom < 1 || k < 0 || k >= gco_face_entry_count(f) || f->edgeptr[k] <= 0) return -1;
  *corner = 0;
  int first = 0, last = 0;
  if (!loop_bounds(f, loop_of_position(f, k), &first, &last)) return -1;
  const int q = corner_previous(f, k, first, last);
  if (q < 0) return -1;
  const gco_edge *e = edge_of(block, f->edgeptr[k]), *g = edge_of(block, f->edgeptr[q]);
  if (!e || !g) return -1;
  const int de = sign_of(f->direction[k]), df = sign_of(f->direction[q]);
  const gco_vertex *V = vertex_of(block, use_start(e, f->direction[k]));
  double foot[3], te = 0, tf = 0, d = 0, Te[6], Tf[6];
  if (!V || project_point_to_curve(block->slots, e->curve, V->xyz, foot, &te, &d) != 0 ||
      project_point_to_curve(block->slots, g->curve, V->xyz, foot, &tf, &d) != 0 ||
      eval_curve_derivs(block->slots, e->curve, 1, &te, 0, Te) != 0 ||
      eval_curve_derivs(block->slots, g->curve, 1, &tf, 0, Tf) != 0)
    return -1;
  const double ee = Te[3] * Te[3] + Te[4] * Te[4] + Te[5] * Te[5];
  const double ff = Tf[3] * Tf[3] + Tf[4] * Tf[4] + Tf[5] * Tf[5];
  if (ee < 1e-12 || ff < 1e-12) return -1;
  const double c = de * df * (Tf[3] * Te[3] + Tf[4] * Te[4] + Tf[5] * Te[5]) / std::sqrt(ee * ff);
  const double a = c < -1                    ? 0
                   : c > 1                   ? M_PI
                   : std::fabs(c + 1) < 1e-6 ? std::sqrt(2 * (c + 1))
                                             : M_PI - std::acos(c);
  *angle = a;
  if (!(tol > 0) || !(a < M_PI / 2) || !(a > 1e-5) || !(std::sin(a) > 1e-6)) return 0;
  const double s = 1.5 * tol / std::sin(a);
  int open = 0;
  if (ee > 1e-5)
    open = corner_is_open(block, f->edgeptr[k], f->edgeptr[q], te, de, std::sqrt(ee), s, tol);
  else if (ff > 1e-5)
    open = corner_is_open(block, f->edgeptr[q], f->edgeptr[k], tf, -df, std::sqrt(ff), s, tol);
  if (open == 1) *corner = 1;
  return 0;
}

namespace {

// While recording is on, the entity goes into the change list with the
// status it has before it is deleted or changed.
void note_change(gco_block *block, int id, int action) {
  if (change_recording_mode != 1 || id < 0 || id >= block->count) return;
  const gco_data &s = block->slots[id];
  if (s.header) add_change_record(id, s.status, action, s.header->type);
}

// The edge's curve and the edge are noted, then deleted.
void note_and_delete_edge(gco_block *block, int edge) {
  if (const gco_edge *e = edge_of(block, edge)) note_change(block, e->curve, 2);
  note_change(block, edge, 2);
  delete_edge_and_curve(block, edge);
}

// Removes the edge from the vertex's list once.
void remove_once(gco_vertex *v, int edge) {
  if (!v) return;
  for (int i = 0; i < v->nedges; ++i)
    if (v->edges[i] == edge) {
      for (int j = i; j + 1 < v->nedges; ++j) v->edges[j] = v->edges[j + 1];
      --v->nedges;
      return;
    }
}

// The face and its surface go, the solid's list closing up.
void delete_face_and_surface(gco_block *block, int solid, int face) {
  const gco_face *f = face_of(block, face);
  if (gco_bsolid *s = solid_of(block, solid)) unlist_face(s, face);
  if (f && is_face_surface_type(live_entity_type(block, f->surfid))) {
    note_change(block, f->surfid, 2);
    delete_gco_entity(block->slots, f->surfid);
  }
  note_change(block, face, 2);
  delete_gco_entity(block->slots, face);
}

// Step 3a: the face is the solid's last: its edges and the face go.
void remove_last_two_edge_face(gco_block *block, int solid, int face) {
  const gco_face *f = face_of(block, face);
  for (int k = 0; k < 2; ++k) {
    const int id = f->edgeptr[k];
    const gco_edge *e = edge_of(block, id);
    if (id <= 0 || !e) continue;
    for (int v : e->vertices) {
      const gco_vertex *x = vertex_of(block, v);
      if (x && x->nedges == 1 && x->edges[0] == id) note_change(block, v, 1);
      detach_vertex_edge(block, v, id);
    }
    note_change(block, e->curve, 2);
    note_change(block, id, 2);
    delete_gco_entity(block->slots, id); // its curve stays in the block
  }
  delete_face_and_surface(block, solid, face);
  if (gco_bsolid *s = solid_of(block, solid)) s->nfaces[0] = 0;
}

} // namespace

int remove_two_edge_face(gco_block *block, int solid, int face) {
  gco_face *f = face_of(block, face);
  if (!f || f->ndom > 1 || f->ndom < 1 || f->nedges[0] != 2) return 0;
  const int e0 = f->edgeptr[0], e1 = f->edgeptr[1];
  gco_edge *a = edge_of(block, e0), *b = edge_of(block, e1);
  if (!a) return 0;
  const int N = other_face(a, face);
  if (N < 0 || N == face) {
    const gco_bsolid *s = solid_of(block, solid);
    if (s && s->nshells > 0 && s->nfaces[0] < 2)
      return remove_last_two_edge_face(block, solid, face), 0;
    if (b) {
      if (b->nfaces > 0 && (b->faces[0] == face || b->faces[1] == face)) {
        if (b->faces[0] == face) b->faces[0] = b->faces[1];
        b->faces[1] = -1;
        --b->nfaces;
      }
      if (b->nfaces == 0) {
        for (int v : b->vertices) remove_once(vertex_of(block, v), e1);
        note_and_delete_edge(block, e1);
      }
    }
  } else {
    gco_face *n = face_of(block, N);
    int loop = 0, in_loop = 0, at = 0;
    if (!n || n->ndom < 1 || find_face_edge_use(n, e0, &loop, &in_loop, &at) != 0) return 0;
    n->edgeptr[at] = e1;
    n->direction[at] =
        -(sign_of(f->direction[1]) * sign_of(n->direction[at]) * sign_of(f->direction[0]));
    if (b) b->faces[b->faces[0] == face ? 0 : 1] = N;
  }
  remove_once(vertex_of(block, a->vertices[0]), e0);
  remove_once(vertex_of(block, a->vertices[1]), e0);
  note_and_delete_edge(block, e0);
  delete_face_and_surface(block, solid, face);
  return 0;
}

namespace {

// Step 5: the degenerate entries of the face's one loop go; the entry that
// moves into a removed one's place is not examined.
void drop_degenerate_entries(gco_face *f) {
  for (int k = 0; k < f->nedges[0]; ++k)
    if (f->edgeptr[k] == 0) close_up_entry(f, k);
}

// Far end of a split: a projection that counts lies closer than 2 x tolS and
// strictly inside the edge's range.
struct split_target {
  bool counts = false;
  double P[3] = {0, 0, 0};
  double a = 0, b = 0; // from the corner, from the far end
};

split_target project_far_end(gco_block *block, int edge, const double *F, const double *C,
                             const double *near_far, double tol, double tolS) {
  split_target s;
  const gco_edge *e = edge_of(block, edge);
  double t = 0, d = 0, lo = 0, hi = 0;
  if (!e || project_point_to_curve_tol(block->slots, e->curve, F, 0.1 * tol, s.P, &t, &d) != 0 ||
      !(d < 2 * tolS) || get_edge_param_range(block->slots, edge, &lo, &hi) != 0 ||
      !(t > lo && t < hi))
    return s;
  s.counts = true;
  s.a = distance3(C, s.P);
  s.b = distance3(near_far, s.P);
  return s;
}

struct sliver_state {
  int face, solid, n;
  double tol, tolS;
  int b = -1, p = -1, e1 = -1, e2 = -1;
  int snapshot[2] = {0, 0}; // of the change list, while recording is on
};

// The result, once the change list has lost the records of what this
// removal made and took away again.
int with_pruned(gco_block *block, const sliver_state &st, int result) {
  if (change_recording_mode == 1) prune_change_records(block->slots, block->count, st.snapshot);
  return result;
}

int restart_or_fail(gco_block *block, const sliver_state &st);

// Step 10: splits the edge whose far end comes closer to the other edge's
// far end, so that the two far ends lie within tolS. 0 done, 1 restarted
// (result in *result), -1 failed.
int split_to_meet(gco_block *block, sliver_state &st, int *result) {
  gco_face *f = face_of(block, st.face);
  const gco_edge *x = edge_of(block, st.e1), *y = edge_of(block, st.e2);
  const double *C = vertex_of(block, use_start(x, f->direction[st.b]))->xyz;
  const double *F1 = vertex_of(block, use_end(x, f->direction[st.b]))->xyz;
  const double *F2 = vertex_of(block, use_start(y, f->direction[st.p]))->xyz;
  const split_target t1 = project_far_end(block, st.e1, F2, C, F1, st.tol, st.tolS);
  const split_target t2 = project_far_end(block, st.e2, F1, C, F2, st.tol, st.tolS);
  if (!t1.counts && !t2.counts) return -1;
  const bool second = t2.counts;
  const split_target &t = second ? t2 : t1;
  const int split = second ? st.e2 : st.e1, other = second ? st.e1 : st.e2;
  if (t.a < st.tol && is_short_edge(block, other, 1.5 * st.tol) == 1) {
    if (remove_small_edge(block, other, 1.5 * st.tol) != 0) return -1;
    const gco_face *g = face_of(block, st.face);
    if (!g || g->nedges[0] < st.n) return *result = restart_or_fail(block, st), 1;
  }
  const double s = t.a < st.tol ? 0.9 * t.a : t.b < st.tol ? 0.9 * t.b : st.tol;
  const double P[3] = {t.P[0], t.P[1], t.P[2]};
  if (split_edge_at_point(block, split, P, s) != 0) return -1;
  f = face_of(block, st.face);
  if (second) {
    if (st.b > st.p) ++st.b;
    ++st.p;
    st.e2 = f->edgeptr[st.p];
  } else {
    if (st.p > st.b) ++st.p;
    st.e1 = f->edgeptr[st.b];
  }
  return 0;
}

int remove_sliver_at(gco_block *block, sliver_state st);

int restart_or_fail(gco_block *block, const sliver_state &st) {
  const gco_face *f = face_of(block, st.face);
  // Without its face the removal is complete: the edge took it along.
  return with_pruned(block, st, f ? remove_sliver_face(block, st.solid, st.face, st.tol) : 0);
}

// Steps 7 to 13, once the loop has more than two entries.
int remove_sliver_at(gco_block *block, sliver_state st) {
  gco_face *f = face_of(block, st.face);
  double best = 10;
  for (int l = 0; l < st.n; ++l) {
    double a = 0;
    int flag = 0;
    if (loop_corner_angle(block, st.face, l, st.tolS, &a, &flag) == 0 && a < best)
      best = a, st.b = l;
  }
  if (best > 3.0 || st.b < 0) return -1;
  st.e1 = f->edgeptr[st.b];
  if (previous_loop_edge_position(f, st.b, 0, 0, st.n - 1, &st.p) != 0) return -1;
  st.e2 = f->edgeptr[st.p];
  const int corner_edge = is_short_edge(block, st.e1, st.tolS) == 1   ? st.e1
                          : is_short_edge(block, st.e2, st.tolS) == 1 ? st.e2
                                                                      : -1;
  if (corner_edge > 0) {
    if (remove_small_edge(block, corner_edge, st.tolS) != 0) return -1;
    f = face_of(block, st.face);
    if (!f || f->nedges[0] < st.n) return restart_or_fail(block, st);
    return -1;
  }
  const gco_edge *x = edge_of(block, st.e1), *y = edge_of(block, st.e2);
  double d = distance3(vertex_of(block, use_end(x, f->direction[st.b]))->xyz,
                       vertex_of(block, use_start(y, f->direction[st.p]))->xyz);
  if (d > st.tolS) {
    log_debug("INFO : dist (%f) > tol (%f) - attempt to split one of the edges (%d %d)\n", d,
              st.tolS, st.e1, st.e2);
    int result = 0;
    const int rc = split_to_meet(block, st, &result);
    if (rc != 0) return rc > 0 ? result : -1;
    f = face_of(block, st.face);
    x = edge_of(block, st.e1), y = edge_of(block, st.e2);
    d = distance3(vertex_of(block, use_end(x, f->direction[st.b]))->xyz,
                  vertex_of(block, use_start(y, f->direction[st.p]))->xyz);
  }
  if (!(d < st.tolS)) return -1;
  log_debug("INFO : dist (%f) < tol (%f) - attempt to merge the %d edges in face %d\n", d, st.tolS,
            f->nedges[0], st.face);
  const int count = f->nedges[0];
  if (count == 3) {
    int before = 0;
    if (previous_loop_edge_position(f, st.p, 0, 0, count - 1, &before) != 0 ||
        remove_small_edge(block, f->edgeptr[before], st.tolS) != 0)
      return with_pruned(block, st, -1);
    return with_pruned(block, st, remove_two_edge_face(block, st.solid, st.face));
  }
  const int rc = st.e1 == st.e2 ? process_double_edge(block, st.e1)
                                : merge_face_edges(block, st.e1, st.e2, st.face, st.tolS);
  if (rc != 0) return with_pruned(block, st, -1);
  f = face_of(block, st.face);
  if (!f || f->nedges[0] < st.n) return restart_or_fail(block, st);
  return with_pruned(block, st, -1);
}

} // namespace

int remove_sliver_face(gco_block *block, int solid, int face, double tol) {
  check_solid_topology(block, solid);
  gco_face *f = face_of(block, face);
  const gco_bsolid *s = solid_of(block, solid);
  if (!f || f->ndom > 1 || !s || !solid_lists_face(s, face)) return -1;
  if (f->ndom < 1) return remove_face_without_domain(block, face, 1.01 * tol);
  drop_degenerate_entries(f);
  sliver_state st{face, solid, f->nedges[0], tol, 1.01 * tol};
  if (change_recording_mode == 1) count_change_records(block->count, st.snapshot);
  if (st.n > 2) return remove_sliver_at(block, st);
  int shorts = 0;
  for (int k = 0; k < st.n; ++k)
    if (f->edgeptr[k] > 0) shorts += is_short_edge(block, f->edgeptr[k], st.tolS);
  if (shorts == st.n)
    return with_pruned(block, st, remove_face_without_domain(block, face, st.tolS));
  return with_pruned(block, st, remove_two_edge_face(block, solid, face));
}
