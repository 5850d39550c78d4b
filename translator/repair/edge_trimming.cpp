// Edge trimming at curve intersections: a vertex and the curves of the edges
// meeting there are made to agree. A vertex already on every curve only
// trims them; otherwise it moves to the best of three candidates found from
// the crossings of curves bounding a common face, the curves are trimmed
// there and the vertex's tolerance attribute is raised to the gap left.
#include <algorithm>
#include <cmath>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

constexpr double kNear = 0.9;
constexpr double kTangent = 0.999;
constexpr double kParallelFloor = 1e-13;
constexpr double kExtractTolerance = 0.001; // mm

struct point_box {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool empty = true;
  void add(const double *p) {
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
    empty = false;
  }
  void centre(double *out) const {
    for (int c = 0; c < 3; ++c) out[c] = (lo[c] + hi[c]) / 2;
  }
};

// One edge of the vertex with its curve.
struct edge_use {
  int edge, curve;
  const gco_edge *body;
  double param = 0, distance = 0, foot[3] = {0, 0, 0};
  double tangent[6] = {0, 0, 0, 0, 0, 0}; // point and first derivative
  bool derivs = false;
};

int project(gco_block *block, int curve, const double *point, double *foot, double *param,
            double *distance) {
  const gco_data &slot = block->slots[curve];
  if (!slot.header || !slot.body) return -1;
  if (project_point_to_curve_record(slot.body, slot.header->type, point, 1e-6, foot, param,
                                    distance) == 0)
    return 0;
  // A vertex just past the end of a pcurve: the curve is run on to it.
  if (slot.header->type != GCO_PCURVE ||
      locate_point_on_pcurve_end(block->slots, curve, point, param, distance) != 0)
    return -1;
  return eval_curve_points(block->slots, curve, 1, param, 0, foot);
}

// The parameter lies on the half of the curve away from the end at which
// the edge touches the vertex.
bool on_far_half(gco_block *block, const edge_use &use, int vertex, double u) {
  double s = 0, e = 0;
  if (get_curve_extents(block->slots, use.curve, &s, &e) != 0) return false;
  const double middle = (s + e) / 2;
  return use.body->vertices[0] == vertex ? u > middle : u < middle;
}

void midpoint(const double *a, const double *b, double *out) {
  for (int c = 0; c < 3; ++c) out[c] = (a[c] + b[c]) / 2;
}

bool bounds_face(const gco_edge *e, int face) {
  for (int i = 0; i < e->nfaces; ++i)
    if (e->faces[i] == face) return true;
  return false;
}

// The point one pair of curves gives, or false for none.
bool pair_point(gco_block *block, const edge_use &k, const edge_use &j, int vertex,
                double tolerance, double *out) {
  double m[3];
  midpoint(k.tangent, j.tangent, m);
  const double *tk = k.tangent + 3, *tj = j.tangent + 3;
  double dot = 0, qk = 0, qj = 0;
  for (int c = 0; c < 3; ++c) dot += tk[c] * tj[c], qk += tk[c] * tk[c], qj += tj[c] * tj[c];
  const double cosine = qk * qj <= kParallelFloor ? 1.0 : dot / std::sqrt(qk * qj);
  std::copy(m, m + 3, out);
  if (std::fabs(cosine) >= kTangent) return true;
  const gco_data &a = block->slots[k.curve], &b = block->slots[j.curve];
  double x[3] = {m[0], m[1], m[2]}, u = 0;
  if (intersect_curve_pair(a.body, a.header->type, b.body, b.header->type, x, tolerance, &u) != 0)
    return true;
  if (on_far_half(block, k, vertex, u)) return false;
  double foot[3], uj = 0, d = 0;
  if (project(block, j.curve, x, foot, &uj, &d) != 0) {
    std::copy(x, x + 3, out);
    return true;
  }
  if (!on_far_half(block, j, vertex, uj)) midpoint(x, foot, out);
  return true;
}

// A candidate projected onto every curve: per edge the parameter and
// whether the projection held, and the worst distance among those that did.
struct candidate {
  double point[3];
  std::vector<double> params;
  std::vector<char> held;
  double worst = 0;
};

void measure(gco_block *block, const std::vector<edge_use> &uses, candidate &c, point_box *feet) {
  c.params.assign(uses.size(), 0);
  c.held.assign(uses.size(), 0);
  for (size_t i = 0; i < uses.size(); ++i) {
    double foot[3], d = 0;
    if (project(block, uses[i].curve, c.point, foot, &c.params[i], &d) != 0) continue;
    c.held[i] = 1;
    c.worst = std::max(c.worst, d);
    if (feet) feet->add(foot);
  }
}

// Trims the curve of the vertex's i-th edge at p.
int trim_use(gco_block *block, const std::vector<edge_use> &uses, size_t i, int vertex, double p) {
  const edge_use &use = uses[i];
  const bool closed = use.body->vertices[0] == vertex && use.body->vertices[1] == vertex;
  if (!closed)
    return trim_edge_curve_end(block->slots, use.curve, p, use.body->vertices[0] == vertex ? 0 : 1);
  for (size_t k = 0; k < i; ++k)
    if (uses[k].edge == use.edge) return 0; // handled at its first occurrence
  double s = 0, e = 0;
  if (get_curve_extents(block->slots, use.curve, &s, &e) != 0) return 0;
  const double period = e - s;
  const double lo = p > (s + e) / 2 ? p - period : p, hi = lo + period;
  if (block->slots[use.curve].header->type == GCO_CONIC)
    return set_curve_trim_range(block->slots, use.curve, lo, hi);
  return trim_edge_curve_end(block->slots, use.curve, lo, 0) +
         trim_edge_curve_end(block->slots, use.curve, hi, 1);
}

// Raises every VERTEX_TOL of the vertex to the value (never lowers it).
void raise_vertex_tolerance(gco_data *slots, int vertex, double value) {
  for (int row = -1; find_next_attribute(slots, vertex, RK_KEY_VERTEX_TOL, &row) == 0;) {
    attribute &a = slots[vertex].attributes->items[row];
    if (a.value_type == 'd' && a.value_count > 0 && a.values && a.values[0].d < value)
      a.values[0].d = value;
  }
}

} // namespace

int trim_face_edges_at_intersections(gco_block *block, int vertex, double tolerance) {
  gco_vertex *v = gco_live_body<gco_vertex>(block, vertex, GCO_VERTEX);
  if (!v) return -1;
  std::vector<edge_use> uses;
  for (int i = 0; i < v->nedges && v->edges; ++i) {
    const int id = v->edges[i];
    const gco_edge *e = gco_live_body<gco_edge>(block, id, GCO_EDGE);
    if (!e || e->curve < 0 || e->curve >= block->count) return -1;
    uses.push_back({id, e->curve, e});
  }
  point_box own;
  bool near = true;
  for (edge_use &use : uses) {
    if (project(block, use.curve, v->xyz, use.foot, &use.param, &use.distance) != 0) return -1;
    own.add(use.foot);
    near = near && use.distance <= kNear * tolerance;
  }
  int sum = 0;
  if (near) {
    for (size_t i = 0; i < uses.size(); ++i) sum += trim_use(block, uses, i, vertex, uses[i].param);
    return sum;
  }
  double worst_start = 0;
  for (edge_use &use : uses) {
    use.derivs = eval_curve_derivs(block->slots, use.curve, 1, &use.param, 0, use.tangent) == 0;
    if (use.derivs) worst_start = std::max(worst_start, use.distance);
  }
  double total[3] = {0, 0, 0};
  int points = 0;
  for (size_t k = 0; k < uses.size(); ++k) {
    if (!uses[k].derivs) continue;
    for (int n = 0; n < uses[k].body->nfaces; ++n)
      for (size_t j = k + 1; j < uses.size(); ++j) {
        if (!uses[j].derivs || !bounds_face(uses[j].body, uses[k].body->faces[n])) continue;
        double p[3];
        if (!pair_point(block, uses[k], uses[j], vertex, tolerance, p)) continue;
        for (int c = 0; c < 3; ++c) total[c] += p[c];
        ++points;
      }
  }
  if (points == 0) return 0;
  candidate a, b, c;
  for (int i = 0; i < 3; ++i) a.point[i] = total[i] / points;
  point_box feet_of_a;
  measure(block, uses, a, &feet_of_a);
  feet_of_a.centre(b.point);
  own.centre(c.point);
  measure(block, uses, b, nullptr);
  measure(block, uses, c, nullptr);
  const candidate *chosen = nullptr;
  if (c.worst <= a.worst && c.worst <= b.worst && c.worst <= worst_start)
    chosen = &c;
  else if (b.worst <= a.worst && b.worst <= worst_start)
    chosen = &b;
  else if (a.worst <= worst_start)
    chosen = &a;
  if (!chosen) {
    for (size_t i = 0; i < uses.size(); ++i) sum += trim_use(block, uses, i, vertex, uses[i].param);
    raise_vertex_tolerance(block->slots, vertex, worst_start);
    return sum;
  }
  std::copy(chosen->point, chosen->point + 3, v->xyz);
  for (size_t i = 0; i < uses.size(); ++i)
    if (chosen->held[i]) sum += trim_use(block, uses, i, vertex, chosen->params[i]);
  raise_vertex_tolerance(block->slots, vertex, chosen->worst);
  return sum;
}

int trim_extracted_face_edges(gco_block *block, int face) {
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) return -1;
  const double factor = model_unit_factor;
  const double tolerance =
      std::fabs(factor) > 0.01 ? kExtractTolerance / factor : kExtractTolerance;
  for (int i = 0; i < gco_face_entry_count(f) && f->edgeptr; ++i) {
    const gco_edge *e = gco_live_body<gco_edge>(block, f->edgeptr[i], GCO_EDGE);
    if (f->edgeptr[i] <= 0 || !e) continue;
    trim_face_edges_at_intersections(block, e->vertices[f->direction[i] > 0 ? 0 : 1], tolerance);
  }
  return 0;
}
