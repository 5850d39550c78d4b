// Splits of one edge of a face at a point: the parameter on the face's uv
// curve nearest a model point, the split of that uv curve into two uses, the
// new edge and vertex, and the split of every loop made of one closed edge
// into two edges at the middle of its curve.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

int split_curve_entity_mid(gco_block *block, int curve, int new_id) {
  gco_data *slots = block->slots;
  switch (live_entity_type(block, curve)) {
    case GCO_CONIC: {
      const gco_conic *c = static_cast<const gco_conic *>(slots[curve].body);
      return split_conic_entity(slots, curve, new_id, 0.5 * (c->start_angle + c->end_angle));
    }
    case GCO_STRING:
      return split_string_entity(slots, curve, new_id, 0.5);
    case GCO_PCURVE: {
      gco_pcurve *pc = static_cast<gco_pcurve *>(slots[curve].body);
      if (pc->kind != 'n' || !pc->knots || pc->degree < 1 || pc->npoints < 2) return -1;
      double a, b;
      get_pcurve_extents(pc, &a, &b);
      int count = 0;
      double *knots = nullptr;
      get_distinct_knots(pc->knots, pc->npoints + pc->degree - 1, pc->degree, &count, &knots);
      // The middle of the range, or the inner knot that splits it most evenly.
      double split = 0.5 * (a + b), best = -1;
      for (int i = 1; knots && count >= 3 && i + 1 < count; ++i) {
        const double k = knots[i], w = (k - knots[0]) * (knots[count - 1] - k);
        if (k > a && k < b && w > best) best = w, split = k;
      }
      std::free(knots);
      return split_pcurve_entity(slots, curve, new_id, split);
    }
    default:
      return -1;
  }
}

void free_split_slots(gco_block *block, int first) {
  for (int id = first; id < first + 3 && id < block->capacity; ++id)
    release_gco_slot(block->slots, id);
}

namespace {

double dist2(const double *a, const double *b) {
  double d[3];
  vec_subtract(a, b, d);
  return vec_dot(d, d);
}

// A bracket sample: its parameter and surface point.
struct sample {
  double t;
  double p[3];
};

bool surface_at(gco_block *block, int surface, gco_pcurve *pc, double t, double p[3]) {
  double w[3];
  if (eval_pcurve_points(pc, 1, &t, 0, w) != 0) {
    log_error("Error in evaluation of face edge curve points\n");
    return false;
  }
  if (eval_surface_points(block->slots, surface, 1, w, p) != 0) {
    log_error("Error in evaluation of surface points for face edge\n");
    return false;
  }
  return true;
}

std::vector<double> sample_params(const double *k, int m, double range) {
  std::vector<double> t = {k[0]};
  if (0.001 * (k[1] - k[0]) > 1e-6 * range) t.push_back(k[0] + 0.001 * (k[1] - k[0]));
  for (int s = 1; s <= m; ++s) {
    const double from = t.back();
    for (int q = 1; q <= 5; ++q) t.push_back(from + (k[s] - from) * q / 5);
  }
  const double tail = 0.001 * (k[m] - k[m - 1]);
  if (tail > 1e-6 * range) t.insert(t.end() - 1, k[m] - tail);
  return t;
}

} // namespace

int find_face_edge_curve_param(gco_block *block, int surface, gco_pcurve *pc, const double P[3],
                               double *param) {
  if (!block || !pc || !param || !uv_curve_usable(pc) || !pc->knots || pc->degree < 1) return -1;
  int count = 0;
  double *knots = nullptr;
  get_distinct_knots(pc->knots, pc->npoints + pc->degree - 1, pc->degree, &count, &knots);
  if (!knots || count < 2) {
    std::free(knots);
    return -1;
  }
  const double k0 = knots[0], km = knots[count - 1], tol = 1e-8 * (km - k0);
  const std::vector<double> t = sample_params(knots, count - 1, km - k0);
  std::free(knots);
  const int n = static_cast<int>(t.size());
  std::vector<sample> s(n);
  for (int i = 0; i < n; ++i) {
    s[i].t = t[i];
    if (!surface_at(block, surface, pc, t[i], s[i].p)) return -1;
  }
  int near = 0;
  double best = HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    double q[3];
    const int j = i == 0 ? 1 : i == n - 1 ? n - 2 : i;
    for (int c = 0; c < 3; ++c) q[c] = j == i ? s[i].p[c] : 0.99 * s[i].p[c] + 0.01 * s[j].p[c];
    const double d = dist2(q, P);
    if (d < best) best = d, near = i;
  }
  const int mode = near == 0 ? 0 : near == n - 1 ? 2 : 1; // start, middle, end
  const int first = mode == 0 ? 0 : mode == 2 ? n - 3 : near - 1;
  if (n < 3) return -1;
  sample A = s[first], B = s[first + 1], C = s[first + 2];
  double prev = B.t, t_new = B.t;
  for (int step = 1; step <= 15; ++step) {
    double seg[3], off[3];
    const sample &from = mode == 2 ? B : A, &to = mode == 0 ? B : C;
    vec_subtract(to.p, from.p, seg);
    vec_subtract(P, mode == 1 ? B.p : from.p, off);
    const double len2 = vec_dot(seg, seg), dot = vec_dot(off, seg);
    if (len2 < 1e-13 && (dot == 0 || dot > 2 * len2)) {
      log_error("Error in processing of coincident face edge curve points\n");
      return -1;
    }
    if (mode == 0) {
      t_new = A.t + std::max(dot, 0.001 * len2) / len2 * (B.t - A.t);
      if (t_new - A.t < 10 * tol) {
        if (B.t - A.t < 31 * tol)
          t_new = prev = A.t;
        else
          t_new = A.t + 15 * tol;
      }
    } else if (mode == 2) {
      t_new = B.t + std::min(dot, 0.999 * len2) / len2 * (C.t - B.t);
      if (C.t - t_new < 10 * tol) {
        if (C.t - B.t < 31 * tol)
          t_new = prev = C.t;
        else
          t_new = C.t - 15 * tol;
      }
    } else {
      t_new = B.t + dot / len2 * (C.t - A.t);
      const double lo = prev + 0.99 * (A.t - prev), hi = prev + 0.99 * (C.t - prev);
      t_new = std::clamp(t_new, std::min(lo, hi), std::max(lo, hi));
    }
    if (std::fabs(t_new - prev) < tol || step == 15) {
      double result = 0.5 * (t_new + prev);
      // The foot on the surface, brought back onto the uv curve, wins when
      // it lies nearer.
      double frame[9], uv[3] = {0, 0, 0}, foot[3], u, d;
      if (project_point_to_surface(P, block->slots, surface, 1e-7, 0, 0, frame, uv) == 0 &&
          project_point_to_pcurve_default(pc, uv, foot, &u, &d) == 0 && u > k0 && u < km) {
        double q[3];
        if (surface_at(block, surface, pc, u, q) && dist2(q, P) < dist2(B.p, P)) result = u;
      }
      *param = result;
      return 0;
    }
    prev = t_new;
    sample N{t_new, {0, 0, 0}};
    if (!surface_at(block, surface, pc, t_new, N.p)) return -1;
    if (t_new < 0.5 * (A.t + B.t))
      C = B, B = N;
    else if (t_new > 0.5 * (B.t + C.t))
      A = B, B = N;
    else
      B = N;
  }
  return -1;
}

int split_uv_curve_halves(gco_pcurve *curve, double t, gco_pcurve **first, gco_pcurve **second) {
  *first = *second = nullptr;
  if (!curve) return 0;
  gco_pcurve *a = copy_pcurve(&curve), *b = copy_pcurve(&curve);
  if (a && b) {
    double s, e;
    get_pcurve_extents(curve, &s, &e);
    a->trim_flag = b->trim_flag = 1;
    a->extents[0] = s, a->extents[1] = t;
    b->extents[0] = t, b->extents[1] = e;
    if (trim_pcurve(&a) == 0 && trim_pcurve(&b) == 0) return *first = a, *second = b, 0;
  }
  if (a) free_pcurve(&a);
  if (b) free_pcurve(&b);
  log_error("Error in evaluation of face edge split curve\n");
  return -1;
}

int insert_split_entry(gco_face *f, int loop, int i, int new_edge, gco_pcurve *first,
                       gco_pcurve *second) {
  // The entry opens before anything else changes, so running out of memory
  // leaves the use whole with its own curve.
  if (!insert_face_entry(f, i + 1)) return -1;
  if (f->edgecurve[i]) {
    free_pcurve(&f->edgecurve[i]);
    f->edgecurve[i] = first, f->edgecurve[i + 1] = second;
  }
  f->direction[i + 1] = f->direction[i];
  // Against the edge, the loop meets the new edge first.
  if (f->direction[i] >= 1) {
    f->edgeptr[i + 1] = new_edge;
  } else {
    f->edgeptr[i + 1] = f->edgeptr[i];
    f->edgeptr[i] = new_edge;
  }
  ++f->nedges[loop];
  return 0;
}

int split_face_edge_curve(gco_block *block, int face, int loop, int i, double t, int new_edge) {
  gco_face *f = edge_data_face(block, face);
  if (!f || loop < 0 || loop >= f->ndom || i < 0 || i >= gco_face_entry_count(f)) return -1;
  gco_pcurve *first = nullptr, *second = nullptr;
  if (split_uv_curve_halves(f->edgecurve[i], t, &first, &second) != 0) return -1;
  if (insert_split_entry(f, loop, i, new_edge, first, second) == 0) return 0;
  if (first) free_pcurve(&first);
  if (second) free_pcurve(&second);
  return -1;
}

namespace {

// Header, relations and attributes of the slot, as copies, and its status.
void copy_records(gco_data *slots, int from, int to) {
  copy_slot_records(slots, from, slots[to]);
  slots[to].status = slots[from].status;
}

} // namespace

void create_split_edge(gco_block *block, int edge, int curve, const double P[3], int new_edge,
                       int new_vertex) {
  gco_data *slots = block->slots;
  gco_edge *e = static_cast<gco_edge *>(slots[edge].body);
  const int vs = e->vertices[0], ve = e->vertices[1];
  slots[new_edge].body = create_edge(2200, curve, e->nfaces, e->faces, new_vertex, ve);
  copy_records(slots, edge, new_edge);
  e->vertices[1] = new_vertex;
  const gco_vertex *start = gco_live_body<gco_vertex>(block, vs, GCO_VERTEX);
  const int edges[2] = {edge, new_edge};
  slots[new_vertex].body = create_vertex(2300, P, start ? start->solid : -1, 2, edges);
  if (start) copy_records(slots, vs, new_vertex);
  gco_vertex *end = gco_live_body<gco_vertex>(block, ve, GCO_VERTEX);
  if (!end) return;
  // A closed edge still starts at its one vertex: that vertex keeps the old
  // edge and gains the new one (in place of the edge's second listing).
  const int skip = ve == vs ? 1 : 0;
  int seen = 0;
  for (int k = 0; k < end->nedges; ++k)
    if (end->edges[k] == edge && seen++ == skip) {
      end->edges[k] = new_edge;
      return;
    }
  if (ve == vs) add_vertex_edge(slots, ve, new_edge);
}

void split_undo::save_use(int face, int loop, int i) {
  gco_face *f = edge_data_face(block, face);
  gco_pcurve *c = f->edgecurve[i];
  uses.push_back({face, loop, i, f->edgeptr[i], c ? copy_pcurve(&c) : nullptr});
}

void split_undo::restore(int first_slot) {
  for (auto u = uses.rbegin(); u != uses.rend(); ++u) {
    gco_face *f = edge_data_face(block, u->face);
    if (f->edgecurve[u->i]) free_pcurve(&f->edgecurve[u->i]);
    remove_face_entry(f, u->i + 1);
    f->edgeptr[u->i] = u->id;
    f->edgecurve[u->i] = u->curve;
    u->curve = nullptr;
    --f->nedges[u->loop];
  }
  uses.clear();
  if (curve_body) {
    free_entity_body(block->slots, curve);
    block->slots[curve].body = curve_body;
    curve_body = nullptr;
  }
  free_split_slots(block, first_slot);
}

// A use saved for a split that then failed before changing the face: its
// curve copy goes with it.
void split_undo::drop_last() {
  if (uses.empty()) return;
  if (uses.back().curve) free_pcurve(&uses.back().curve);
  uses.pop_back();
}

void split_undo::forget() {
  for (use &u : uses)
    if (u.curve) free_pcurve(&u.curve);
  uses.clear();
  if (curve_body) {
    gco_data tmp{};
    tmp.header = block->slots[curve].header;
    tmp.body = curve_body;
    free_entity_body(&tmp, 0);
    curve_body = nullptr;
  }
}

namespace {

// The loop and flat position of the face's first use of the edge outside
// positions skip and skip + 1: false when there is none.
bool other_edge_use(const gco_face *f, int edge, int skip, int *loop, int *i) {
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j)
    for (int k = base; k < base + f->nedges[j]; ++k)
      if (f->edgeptr[k] == edge && k != skip && k != skip + 1) return *loop = j, *i = k, true;
  return false;
}

// The parameter on the face's uv curve of the entry where the model point
// lies, within the curve's knot range; 0 without a curve. false on failure.
bool split_param(gco_block *block, const gco_face *f, int i, const double P[3], double *t) {
  gco_pcurve *c = f->edgecurve[i];
  if (!c) {
    *t = 0;
    return true;
  }
  if (find_face_edge_curve_param(block, f->surfid, c, P, t) != 0) return false;
  const double k0 = c->knots[0], k1 = c->knots[c->npoints + c->degree - 2];
  if (k0 > *t)
    *t += k1 - k0;
  else if (*t > k1)
    *t -= k1 - k0;
  return true;
}

// Splits loop `loop` of the face, one closed edge at flat position i: 0 or -1.
int split_one_loop(gco_block *block, int face, int loop, int i, int *counter) {
  const int c = *counter;
  gco_face *f = edge_data_face(block, face);
  const int edge = f->edgeptr[i];
  gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  if (!e || c < 0 || c + 2 >= block->capacity) return -1;
  split_undo undo{block, e->curve, nullptr, {}};
  undo.curve_body = copy_body(block->slots, e->curve, -1);
  if (!undo.curve_body || split_curve_entity_mid(block, e->curve, c) != 0) {
    log_error("Error in curve division for single edge domain");
    undo.restore(c);
    return -1;
  }
  double P[3];
  const double one = 1;
  if (eval_curve_points(block->slots, e->curve, 1, &one, 1, P) != 0) {
    log_error("Error in evaluation of single edge curve \n");
    undo.restore(c);
    return -1;
  }
  double t = 0;
  if (gco_pcurve *uv = f->edgecurve[i]) {
    if (find_face_edge_curve_param(block, f->surfid, uv, P, &t) != 0) {
      double a, b, w[3], q[3];
      get_pcurve_extents(uv, &a, &b);
      t = 0.5 * (a + b);
      if (eval_pcurve_points(uv, 1, &t, 0, w) != 0 ||
          eval_surface_points(block->slots, f->surfid, 1, w, q) != 0 || dist2(q, P) >= 1e-10) {
        log_error("Error in evaluation of single edge split point\n");
        undo.restore(c);
        return -1;
      }
    }
  }
  undo.save_use(face, loop, i);
  if (split_face_edge_curve(block, face, loop, i, t, c + 1) != 0) {
    undo.drop_last();
    log_error("Failure in splitting of face single edge\n");
    undo.restore(c);
    return -1;
  }
  if (e->nfaces == 2) {
    const int other = e->faces[0] == face ? e->faces[1] : e->faces[0];
    gco_face *g = edge_data_face(block, other);
    int l2 = -1, i2 = -1;
    double t2 = 0;
    // In a face that uses the edge twice, the split use now fills positions
    // i and i + 1 (the old edge at either), so the other use lies elsewhere.
    const int skip = other == face ? i : -2;
    const bool found = g && other_edge_use(g, edge, skip, &l2, &i2);
    if (found && i2 >= 0 && !split_param(block, g, i2, P, &t2)) {
      log_error("Error in evaluation of single edge split point");
      undo.restore(c);
      return -1;
    }
    if (found && i2 >= 0) {
      undo.save_use(other, l2, i2);
      if (split_face_edge_curve(block, other, l2, i2, t2, c + 1) != 0) {
        undo.drop_last();
        log_error("Failure in splitting of single edge face\n");
        undo.restore(c);
        return -1;
      }
    }
  }
  create_split_edge(block, edge, c, P, c + 1, c + 2);
  undo.forget();
  *counter = c + 3;
  block->count = std::max(block->count, *counter);
  return 0;
}

} // namespace

int split_single_edge_loops(gco_block *block, int face, int *counter) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !counter) return -1;
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j) {
    if (f->nedges[j] != 1 || f->edgeptr[base] <= 0) continue;
    if (split_one_loop(block, face, j, base, counter) != 0) return -1;
    f = edge_data_face(block, face);
  }
  return 0;
}
