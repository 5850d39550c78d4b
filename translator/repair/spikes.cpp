// Edge spike repair: where a face's boundary runs out along one edge and
// comes back along its neighbour within the tolerance, the spike edge and the
// part of the neighbour it covers leave the face; the neighbour ends at the
// spike's far vertex and the covered part goes to the face across it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

namespace {

constexpr int kWidthKey = 5026;
constexpr const char *kWidthName = "FACE_EDGE_EDGE_WIDTH";

enum class sampling { measure, repair };

// Samples of a use's edge along the use, just inside its ends.
struct use_samples {
  std::vector<double> t, p; // parameters, points (three doubles each)
  int count() const { return static_cast<int>(t.size()); }
  const double *at(int i) const { return &p[3 * i]; }
};

int sample_count(gco_block *block, int curve, double range, sampling how) {
  const int type = live_entity_type(block, curve);
  if (type == GCO_CONIC) {
    const int n = span_piece_count(std::fabs(range), how == sampling::measure ? 10 : 5, 2);
    if (n < 0) return -1;
    return how == sampling::measure ? std::max(n, 5) : std::max(n, 2);
  }
  if (type == GCO_STRING) return 5;
  if (type == GCO_PCURVE) {
    const int n = static_cast<const gco_pcurve *>(block->slots[curve].body)->npoints + 3;
    return how == sampling::measure ? std::min(n, 100) : n;
  }
  return 10;
}

bool sample_use(gco_block *block, const gco_face *f, int use, sampling how, use_samples &out) {
  const gco_edge *e = edge_of(block, f->edgeptr[use]);
  double a = 0, b = 0;
  if (!e || get_edge_param_range(block->slots, f->edgeptr[use], &a, &b) != 0) return false;
  if (f->direction[use] < 1) std::swap(a, b);
  const int n = sample_count(block, e->curve, b - a, how);
  if (n < 0) return false;
  const double from = a + 0.001 * (b - a), to = b - 0.001 * (b - a);
  out.t.resize(n);
  out.p.resize(3 * n);
  for (int i = 0; i < n; ++i) out.t[i] = n > 1 ? from + (to - from) * i / (n - 1) : from;
  return eval_curve_points(block->slots, e->curve, n, out.t.data(), 0, out.p.data()) == 0;
}

// How the samples lie against a neighbour's curve.
struct along_result {
  bool along = false, inside = false;
  double widest = 0; // the largest sample distance
  std::vector<double> feet, dist;
};

along_result test_along(gco_block *block, const use_samples &s, int neighbour, double x,
                        bool strictly) {
  along_result r;
  const gco_edge *n = edge_of(block, neighbour);
  double lo = 0, hi = 0;
  if (!n || get_edge_param_range(block->slots, neighbour, &lo, &hi) != 0) return r;
  const double ext = 0.001 * (hi - lo);
  r.along = true;
  for (int i = 0; i < s.count(); ++i) {
    double foot[3], u = 0, d = 0;
    if (project_point_to_curve(block->slots, n->curve, s.at(i), foot, &u, &d) != 0 ||
        u < lo - ext || u > hi + ext || d > x) {
      r.along = false;
      return r;
    }
    r.feet.insert(r.feet.end(), foot, foot + 3);
    r.dist.push_back(d);
    r.widest = std::max(r.widest, d);
    if (strictly ? (u > lo && u < hi) : (u >= lo && u <= hi)) r.inside = true;
  }
  return r;
}

// The two neighbours of a use: at its start and at its end in loop order.
bool use_neighbours(gco_block *block, int face, const gco_face *f, int use, int *before,
                    int *after) {
  const gco_edge *e = edge_of(block, f->edgeptr[use]);
  return e &&
         adjacent_loop_edge(block, face, f->edgeptr[use], use_start(e, f->direction[use]),
                            before) == 0 &&
         adjacent_loop_edge(block, face, f->edgeptr[use], use_end(e, f->direction[use]), after) ==
             0;
}

// Step 2 of the width measure: an edge of the face that lies between the
// samples and the neighbour makes the place no narrow one.
bool edge_between(gco_block *block, const gco_face *f, int E, int N, const use_samples &s,
                  const along_result &r) {
  for (int k = 0; k < gco_face_entry_count(f); ++k) {
    const int id = f->edgeptr[k];
    const gco_edge *o = id > 0 && id != E && id != N ? edge_of(block, id) : nullptr;
    double lo = 0, hi = 0;
    if (!o || get_edge_param_range(block->slots, id, &lo, &hi) != 0) continue;
    for (int i = 0; i < s.count(); ++i) {
      double foot[3], u = 0, d = 0;
      if (project_point_to_curve(block->slots, o->curve, s.at(i), foot, &u, &d) != 0) continue;
      if (u >= lo && u <= hi && d < r.dist[i] && distance3(foot, &r.feet[3 * i]) < r.dist[i])
        return true;
    }
  }
  return false;
}

} // namespace

int measure_edge_edge_width(gco_block *block, int face, int use, double x, double *width) {
  *width = 0;
  if (use < 0) return 0;
  const gco_face *f = face_of(block, face);
  if (!f || use >= gco_face_entry_count(f)) return -1;
  const int E = f->edgeptr[use];
  const gco_edge *e = E > 0 ? edge_of(block, E) : nullptr;
  use_samples s;
  if (!e || !sample_use(block, f, use, sampling::measure, s)) return -1;
  double best = 2 * x;
  for (int end = 0; end < 2; ++end) {
    int N = -1;
    double w = 2 * x;
    if (adjacent_loop_edge(block, face, E, e->vertices[end], &N) == 0 && N != E) {
      const along_result r = test_along(block, s, N, x, true);
      if (r.along && r.inside) w = r.widest;
      if (w < x && edge_between(block, f, E, N, s, r)) w = 2 * x;
    }
    best = std::min(best, w);
  }
  *width = best;
  return 0;
}

namespace {

// A temporary id for the covered piece of a split neighbour.
int spike_marker_id(const gco_face *f) {
  int largest = 0;
  for (int k = 0; k < gco_face_entry_count(f); ++k) largest = std::max(largest, f->edgeptr[k]);
  return std::max(50000, largest + 1);
}

// The use of the edge in the face at or after flat position `from`.
int use_position(const gco_face *f, int edge) {
  int loop = 0, in_loop = 0, at = -1;
  return find_face_edge_use(f, edge, &loop, &in_loop, &at) == 0 ? at : -1;
}

// E loses F from its face list.
void edge_drops_face(gco_edge *e, int face) {
  if (e->faces[0] == face) e->faces[0] = e->faces[1];
  e->faces[1] = -1;
  if (e->nfaces > 0) --e->nfaces;
}

// The uv parameter of the sample on the edge's uv curve in the face.
bool uv_param_at(gco_block *block, const gco_face *f, int position, const double *P, double *t) {
  gco_pcurve *uv = f->edgecurve ? f->edgecurve[position] : nullptr;
  return uv && find_face_edge_curve_param(block, f->surfid, uv, P, t) == 0;
}

// Moves N's end at the slot to V and trims N's curve to its vertices; on a
// failed trim the vertex move is undone and false returned.
bool move_neighbour_end(gco_block *block, int N, int slot, int V) {
  gco_edge *n = edge_of(block, N);
  const int S = n->vertices[slot];
  gco_vertex *vs = vertex_of(block, S);
  if (!vs || add_vertex_edge(block->slots, V, N) != 0) return false;
  const std::vector<int> listed(vs->edges, vs->edges + vs->nedges);
  int_list_remove(vs, N);
  n->vertices[slot] = V;
  if (trim_edge_curve_to_vertices(block, N) == 0) return true;
  // Every refusal of the trim comes before it changes the curve, so the
  // curve is as it was: the vertices go back too (the list keeps its array).
  n->vertices[slot] = S;
  int_list_remove(vertex_of(block, V), N);
  std::copy(listed.begin(), listed.end(), vs->edges);
  vs->nedges = static_cast<int>(listed.size());
  return false;
}

// The spike use's edge E and the neighbour N, both of the face F, and G,
// N's other face (null when none).
struct spike_pair {
  gco_face *f = nullptr, *g = nullptr;
  gco_edge *e = nullptr, *n = nullptr;
  int E = -1, G = -1;
};

bool locate_spike_pair(gco_block *block, int face, int use, int N, spike_pair &p) {
  p.f = face_of(block, face);
  p.e = p.f ? edge_of(block, p.f->edgeptr[use]) : nullptr;
  p.n = edge_of(block, N);
  if (!p.e || !p.n) return false;
  p.E = p.f->edgeptr[use];
  auto has_face = [face](const gco_edge *x) {
    return x->faces[0] == face || (x->nfaces > 1 && x->faces[1] == face);
  };
  p.G = other_face(p.n, face);
  p.g = p.G >= 0 && p.G != face ? face_of(block, p.G) : nullptr;
  return has_face(p.e) && has_face(p.n);
}

// With nothing across N to take it, E loses F, or goes when F was its only
// face.
void release_spike_edge(gco_block *block, gco_edge *e, int E, int face) {
  if (e->nfaces == 2) {
    edge_drops_face(e, face);
    return;
  }
  for (int v : e->vertices) detach_vertex_edge(block, v, E);
  delete_edge_and_curve(block, E);
}

} // namespace

int split_spike_neighbour(gco_block *block, int face, int use, int N, int side, int, int n_use,
                          int slot, int sample, const double *samples) {
  spike_pair sp;
  if (!locate_spike_pair(block, face, use, N, sp)) return -1;
  gco_face *f = sp.f, *g = sp.g;
  gco_edge *e = sp.e;
  const int E = sp.E, G = sp.G;
  const double *P = samples + 3 * sample;
  double tF = 0, tG = 0;
  const int g_use = g ? use_position(g, N) : -1;
  if (!uv_param_at(block, f, n_use, P, &tF) ||
      (g && (g_use < 0 || !uv_param_at(block, g, g_use, P, &tG))))
    return -1;
  const int V = side < 0 ? use_end(e, f->direction[use]) : use_start(e, f->direction[use]);
  const bool n_forward = f->direction[n_use] > 0;
  const bool same_sign = (f->direction[n_use] > 0) == (f->direction[use] > 0);
  // The far ends first: a neighbour whose curve cannot be trimmed to them
  // leaves the face as it was.
  if (!move_neighbour_end(block, N, slot, V)) return -1;
  const int marker = spike_marker_id(f);
  if (split_face_edge_curve(block, face, loop_of_position(f, n_use), n_use, tF, marker) != 0)
    return -1;
  const bool exchange = (!n_forward && side < 0) || (n_forward && side > 0);
  if (exchange) std::swap(f->edgeptr[n_use], f->edgeptr[n_use + 1]);
  remove_face_edge_entry(f, E);
  remove_face_edge_entry(f, marker);
  e = edge_of(block, E);
  if (!g) return release_spike_edge(block, e, E, face), 0;
  e->faces[e->faces[0] == face || e->nfaces < 2 ? 0 : 1] = G;
  const int at = use_position(g, N);
  if (split_face_edge_curve(block, G, loop_of_position(g, at), at, tG, E) != 0) return -1;
  if (exchange) std::swap(g->edgeptr[at], g->edgeptr[at + 1]);
  if (same_sign) {
    const int pe = g->edgeptr[at] == E ? at : at + 1;
    g->direction[pe] = -g->direction[pe];
  }
  return 0;
}

namespace {

// Merges vertex V into W whatever the distance: W takes V's edges.
void merge_into(gco_block *block, int W, int V) {
  gco_vertex *w = vertex_of(block, W), *v = vertex_of(block, V);
  if (!w || !v || W == V) return;
  for (int i = 0; i < v->nedges; ++i) {
    if (gco_edge *x = edge_of(block, v->edges[i]))
      for (int &end : x->vertices)
        if (end == V) end = W;
    add_vertex_edge(block->slots, W, v->edges[i]);
  }
  delete_gco_entity(block->slots, V);
}

// Every face but `except` gives up its uses of the edge.
void drop_other_uses(gco_block *block, int edge, int except) {
  const gco_edge *e = edge_of(block, edge);
  const int faces[2] = {e->faces[0], e->nfaces > 1 ? e->faces[1] : -1};
  for (int id : faces)
    if (gco_face *o = id >= 0 && id != except ? face_of(block, id) : nullptr)
      while (remove_face_edge_entry(o, edge) == 0) {
      }
}

} // namespace

int remove_spike_pair(gco_block *block, int face, int use, int N, int n_use, int slot) {
  spike_pair sp;
  const bool found = locate_spike_pair(block, face, use, N, sp);
  gco_face *f = sp.f, *g = sp.g;
  gco_edge *e = sp.e, *n = sp.n;
  const int E = sp.E, G = sp.G;
  if (!found || (G >= 0 && G != face && (!g || use_position(g, N) < 0))) return -1;
  const int S = n->vertices[slot], W = n->vertices[1 - slot];
  const int V = e->vertices[0] == S ? e->vertices[1] : e->vertices[0];
  const bool same_sign = (f->direction[n_use] > 0) == (f->direction[use] > 0);
  gco_vertex *vs = vertex_of(block, S);
  if (!vs) return -1;
  int_list_remove(vs, N);
  const bool s_gone = vs->nedges == 1 && vs->edges[0] == E;
  if (s_gone) delete_gco_entity(block->slots, S);
  if (gco_vertex *w = vertex_of(block, W)) int_list_remove(w, N);
  if (s_gone)
    if (gco_vertex *v = vertex_of(block, V)) int_list_remove(v, E);
  merge_into(block, W, V);
  if (remove_face_edge_entry(f, E) != 0 || remove_face_edge_entry(f, N) != 0) return -1;
  if (s_gone) {
    // Both edges go: no face may keep a use of either.
    drop_other_uses(block, E, face);
    drop_other_uses(block, N, face);
    delete_edge_and_curve(block, E);
    delete_edge_and_curve(block, N);
    return 0;
  }
  if (!g) {
    release_spike_edge(block, e, E, face);
    delete_edge_and_curve(block, N);
    return 0;
  }
  const int at = use_position(g, N);
  g->edgeptr[at] = E;
  if (same_sign) g->direction[at] = -g->direction[at];
  e->faces[e->faces[0] == face || e->nfaces < 2 ? 0 : 1] = G;
  delete_edge_and_curve(block, N);
  return 0;
}

int repair_edge_spike(gco_block *block, int face, int use, double x) {
  gco_face *f = face_of(block, face);
  if (!f || use < 0 || use >= gco_face_entry_count(f) || f->edgeptr[use] < 1) return -1;
  const int E = f->edgeptr[use];
  int A0 = -1, A1 = -1;
  use_samples s;
  if (!use_neighbours(block, face, f, use, &A0, &A1) ||
      !sample_use(block, f, use, sampling::repair, s))
    return -1;
  double length = 0;
  for (int i = 1; i < s.count(); ++i) length += distance3(s.at(i - 1), s.at(i));
  if (length < x) return delete_short_edge(block, E, x);
  const along_result r0 = A0 != E ? test_along(block, s, A0, x, false) : along_result{};
  const along_result r1 =
      A1 != E && !(r0.along && r0.inside) ? test_along(block, s, A1, x, false) : along_result{};
  int N = -1, side = 0;
  if (r0.along && (r0.inside || !r1.along))
    N = A0, side = -1;
  else if (r1.along && (!r0.along || r1.inside))
    N = A1, side = 1;
  if (N < 0) return 1; // no spike: nothing changed
  const gco_edge *e = edge_of(block, E), *n = edge_of(block, N);
  const int n_use = use_position(f, N);
  if (!n || n_use < 0) return -1;
  const int V = side < 0 ? use_end(e, f->direction[use]) : use_start(e, f->direction[use]);
  const int W = side < 0 ? use_start(n, f->direction[n_use]) : use_end(n, f->direction[n_use]);
  const int S = side < 0 ? use_start(e, f->direction[use]) : use_end(e, f->direction[use]);
  const int slot = n->vertices[0] == S ? 0 : 1;
  const gco_vertex *vv = vertex_of(block, V), *vw = vertex_of(block, W);
  if (!vv || !vw) return -1;
  const double gap = distance3(vv->xyz, vw->xyz);
  bool whole = gap <= x;
  if (!whole && gap <= 2 * x) {
    double foot[3], t = 0, d = 0;
    whole = project_point_to_curve(block->slots, n->curve, vv->xyz, foot, &t, &d) == 0 &&
            distance3(foot, vw->xyz) <= x;
  }
  if (whole) return remove_spike_pair(block, face, use, N, n_use, slot);
  return split_spike_neighbour(block, face, use, N, side, loop_of_position(f, n_use), n_use, slot,
                               side < 0 ? s.count() - 1 : 0, s.p.data());
}

namespace {

// Every use's width again: 2x, or the measured width when below x. True
// when some width is below x.
bool measure_widths(gco_block *block, int face, double x, std::vector<double> &w) {
  const gco_face *f = face_of(block, face);
  const int n = gco_face_entry_count(f);
  w.assign(n, 2 * x);
  bool narrow = false;
  for (int k = 0; k < n; ++k) {
    double width = 0;
    if (f->edgeptr[k] > 0 && measure_edge_edge_width(block, face, k, x, &width) == 0 && width < x)
      w[k] = width, narrow = true;
  }
  return narrow;
}

// One pass: the first narrow use whose spike can be repaired. True when one was.
bool repair_first_spike(gco_block *block, int face, double x, const std::vector<double> &w) {
  for (size_t k = 0; k < w.size(); ++k) {
    const gco_face *f = face_of(block, face);
    if (!f || static_cast<int>(k) >= gco_face_entry_count(f)) return false;
    if (!(w[k] >= 0 && w[k] < 1.001 * x)) continue;
    const int edge = f->edgeptr[k], solid = f->solid;
    log_info("#AMSG00 Face %d edge %d has edge-edge width value %f\n", face, edge, w[k]);
    if (repair_edge_spike(block, face, static_cast<int>(k), x) != 0) continue;
    log_info("#AMSG00 Solid %d Face %d Edge %d Edge Spike FIXED\n", solid, face, edge);
    return true;
  }
  return false;
}

} // namespace

int fix_face_all_edge_edge_width(gco_block *block, int face, int n, double *widths, double x) {
  std::vector<double> w(widths, widths + std::max(n, 0));
  bool narrow = false;
  for (int pass = 0;; ++pass) {
    const bool repaired = repair_first_spike(block, face, x, w);
    const gco_face *f = face_of(block, face);
    if (!f) return 0; // the face went with a short edge
    const int uses = gco_face_entry_count(f);
    if (uses > 1) narrow = measure_widths(block, face, x, w);
    if (!repaired || !narrow || pass + 1 >= uses) break;
  }
  for (int k = 0; k < n && k < static_cast<int>(w.size()); ++k) widths[k] = w[k];
  delete_attributes_by_key(block->slots, face, kWidthKey);
  if (!narrow) return 0;
  const gco_face *f = face_of(block, face);
  log_info("FACE_EDGE_EDGE_WIDTH added to face %d\n", face);
  for (size_t k = 0; k < w.size(); ++k)
    if (w[k] < x)
      log_info("  width %f located on edge %d edge id %d\n", w[k], static_cast<int>(k),
               f->edgeptr[k]);
  set_double_array_attribute(block->slots, face, kWidthKey, kWidthName, static_cast<int>(w.size()),
                             w.data());
  return 0;
}
