// Splitting one edge of a face at a point: where the point lies on the
// use's uv curve, the use split in two there, and the new edge and vertex
// that carry the second half.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

namespace {

// Finds the parameter on a face's uv curve whose surface point is nearest a given point, then uses
// such a parameter to divide the face's loop entry, while the solid's edge and vertex records are
// divided separately. The search samples the curve, picks the nearest sample and narrows a bracket
// of three samples A, B, C around it. The loop step changes one face at a time, so each face that
// uses the edge needs its own call with its own parameter. A sample pairs a curve parameter with
// its evaluated surface point.
struct sample {
  double t;
  double p[3];
};

// The uv curve and the surface at the parameters; false (with the message)
// when either evaluation fails.
bool surface_points_at(gco_data *slots, int surface, const gco_pcurve *pcurve, int n,
                       const double *t, double *points) {
  // Curve points come back three doubles each and the surface takes pairs, so the third coordinate
  // is dropped. The caller's points array must hold 3 * n doubles.
  std::vector<double> uv3(3 * n), uv(2 * n);
  if (eval_pcurve_points(pcurve, n, t, 0, uv3.data()) != 0) {
    log_error("Error in evaluation of face edge curve points\n");
    return false;
  }
  for (int i = 0; i < n; ++i) uv[2 * i] = uv3[3 * i], uv[2 * i + 1] = uv3[3 * i + 1];
  if (eval_surface_points(slots, surface, n, uv.data(), points) != 0) {
    log_error("Error in evaluation of surface points for face edge\n");
    return false;
  }
  return true;
}

// The sample parameters: the first knot, a step just after it, five steps a
// span, and one just before the last knot.
std::vector<double> curve_param_samples(const double *k, int m) {
  // For knots 0 and 1 the result is 0, 0.001, 0.2008, 0.4006, 0.6004, 0.8002, 0.999, 1. An end
  // step is left out when its span is under a thousandth of the whole range. At least six samples
  // result, which the three-sample windows of the search rely on.
  const double whole = k[m] - k[0];
  std::vector<double> t{k[0]};
  if (0.001 * (k[1] - k[0]) > 1e-6 * whole) t.push_back(k[0] + 0.001 * (k[1] - k[0]));
  for (int s = 1; s <= m; ++s) {
    const double from = t.back(), step = (k[s] - from) / 5;
    // The fifth step takes the knot itself, so rounding cannot move a sample off it.
    for (int j = 1; j <= 5; ++j) t.push_back(j == 5 ? k[s] : from + j * step);
  }
  const double last = 0.001 * (k[m] - k[m - 1]);
  if (last > 1e-6 * whole) t.insert(t.end() - 1, k[m] - last);
  return t;
}

// The dot product (p - a) . (b - c).
double dot_diff(const double *p, const double *a, const double *b, const double *c) {
  double s = 0;
  for (int i = 0; i < 3; ++i) s += (p[i] - a[i]) * (b[i] - c[i]);
  return s;
}

// The finishing projection: through the surface's (u, v) back onto the uv
// curve, kept when it lands nearer the point than the bracket's middle.
double polish_param(gco_data *slots, int surface, gco_pcurve *pcurve, const double *P, double t,
                    const sample &B, double k0, double km) {
  double frame[9], uv[2] = {0, 0};
  // Each failure from here on falls back to t, so polishing never fails the search. A foot on or
  // outside the end knots is refused too, which keeps a polished parameter strictly inside the
  // curve.
  if (project_point_to_surface(P, slots, surface, 1e-7, 0, 0, frame, uv) != 0) return t;
  const double q[3] = {uv[0], uv[1], 0};
  double foot[3], s, d;
  if (project_point_to_pcurve_default(pcurve, q, foot, &s, &d) != 0 || s <= k0 || s >= km) return t;
  double point[3];
  if (!surface_points_at(slots, surface, pcurve, 1, &s, point)) return t;
  return heal::distance3_squared(point, P) < heal::distance3_squared(B.p, P) ? s : t;
}

} // namespace

// Returns 0 with the parameter in *param, or -1 when the curve has fewer than two distinct knots,
// an evaluation fails or the bracket's points coincide.
int find_face_edge_curve_param(gco_data *slots, int surface, gco_pcurve *pcurve, const double *P,
                               double *param) {
  if (!pcurve || !pcurve->knots || pcurve->npoints < 2) return -1;
  int m1 = 0;
  double *knots = nullptr;
  get_distinct_knots(pcurve->knots, pcurve->npoints + pcurve->degree - 1, pcurve->degree, &m1,
                     &knots);
  if (!knots || m1 < 2) return std::free(knots), -1;
  const std::vector<double> k(knots, knots + m1);
  std::free(knots);
  const int m = m1 - 1;
  const double tol = 1e-8 * (k[m] - k[0]);
  const std::vector<double> t = curve_param_samples(k.data(), m);
  const int n = static_cast<int>(t.size());
  std::vector<double> pts(3 * n);
  if (!surface_points_at(slots, surface, pcurve, n, t.data(), pts.data())) return -1;
  std::vector<sample> s(n);
  for (int i = 0; i < n; ++i) s[i].t = t[i], std::memcpy(s[i].p, &pts[3 * i], sizeof s[i].p);
  int near = 0;
  double best = 0;
  for (int i = 0; i < n; ++i) {
    double q[3];
    // End samples are compared 1% of the way towards their neighbour. On a closed curve both ends
    // are the same point, and this shift lets the side on which P lies decide between them.
    const int j = i == 0 ? 1 : i == n - 1 ? n - 2 : i;
    for (int c = 0; c < 3; ++c) q[c] = i == j ? s[i].p[c] : 0.99 * s[i].p[c] + 0.01 * s[j].p[c];
    const double d = heal::distance3_squared(q, P);
    if (i == 0 || d < best) best = d, near = i;
  }
  // Mode 0 starts at the first sample, 2 at the last, 1 in between. The window is moved inwards at
  // the ends so that it always has three samples.
  const int mode = near == 0 ? 0 : near == n - 1 ? 2 : 1;
  const int first = mode == 0 ? 0 : mode == 2 ? n - 3 : near - 1;
  sample A = s[first], B = s[first + 1], C = s[first + 2];
  double prev = B.t;
  for (int step = 1; step <= 15; ++step) {
    double tt;
    const sample &lo = mode == 2 ? B : A, &hi = mode == 2 ? C : (mode == 0 ? B : C);
    const double *base = mode == 1 ? B.p : lo.p;
    const double len = heal::distance3_squared(hi.p, lo.p);
    const double dotp = dot_diff(P, base, hi.p, lo.p);
    // Equal points give len 0 and dotp 0 and are rejected here, so the divisions by len below
    // never see zero.
    if (len < 1e-13 && (dotp <= 0 || dotp > 2 * len)) {
      log_error("Error in processing of coincident face edge curve points\n");
      return -1;
    }
    // At the start P is projected onto the chord from A to B, with the fraction held to at least
    // 0.001 so that the parameter moves past A.
    if (mode == 0) {
      const double f = std::max(dotp, 0.001 * len) / len;
      tt = A.t + f * (B.t - A.t);
      // Close to A there are two outcomes. A bracket under 31 tol sets prev to A.t as well, so the
      // convergence test below ends the search there. A wider one tries 15 tol past A, which is
      // under half the bracket, so the next bracket shrinks towards A.
      if (tt - A.t < 10 * tol) tt = B.t - A.t < 31 * tol ? (prev = A.t) : A.t + 15 * tol;
    } else if (mode == 2) {
      const double f = std::min(dotp, 0.999 * len) / len;
      tt = B.t + f * (C.t - B.t);
      if (C.t - tt < 10 * tol) tt = C.t - B.t < 31 * tol ? (prev = C.t) : C.t - 15 * tol;
    } else {
      // A secant step along the chord from A to C: with parameters 0.2, 0.4, 0.6 and dotp / len
      // 0.3, tt is 0.4 + 0.3 * 0.4 = 0.52. The clamp then stops it at 99% of the way to A or C, so
      // the bracket keeps its order.
      tt = B.t + dotp / len * (C.t - A.t);
      tt = std::max(prev + 0.99 * (A.t - prev), std::min(prev + 0.99 * (C.t - prev), tt));
    }
    // The fifteenth step accepts the current estimate even if it has not settled.
    if (std::fabs(tt - prev) < tol || step == 15) {
      *param = polish_param(slots, surface, pcurve, P, (tt + prev) / 2, B, k[0], k[m]);
      return 0;
    }
    prev = tt;
    sample N{tt, {0, 0, 0}};
    if (!surface_points_at(slots, surface, pcurve, 1, &tt, N.p)) return -1;
    // The new sample becomes B in every branch, so prev equals B.t on the next step. In the
    // example 0.52 lies past 0.5, the middle of B and C, and the bracket becomes 0.4, 0.52, 0.6.
    if (tt < (A.t + B.t) / 2)
      C = B, B = N;
    else if (tt > (B.t + C.t) / 2)
      A = B, B = N;
    else
      B = N;
  }
  return -1;
}

// The input curve is left as it was and the caller owns both halves. A null curve is no error: it
// gives 0 and two null halves.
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

// Here i counts entries across all loops of the face, while loop only selects the count to raise,
// so the two must agree. The halves pass to the face only on 0; on -1 the face is unchanged.
int insert_split_entry(gco_face *f, int loop, int i, int new_edge, gco_pcurve *first,
                       gco_pcurve *second) {
  const int total = gco_face_entry_count(f);
  int *ids = static_cast<int *>(std::malloc((total + 1) * sizeof(int)));
  int *dirs = static_cast<int *>(std::malloc((total + 1) * sizeof(int)));
  auto **curves = static_cast<gco_pcurve **>(std::calloc(total + 1, sizeof(gco_pcurve *)));
  if (!ids || !dirs || !curves) {
    std::free(ids), std::free(dirs), std::free(curves);
    return -1;
  }
  for (int k = 0, to = 0; k < total; ++k, ++to) {
    ids[to] = f->edgeptr[k], dirs[to] = f->direction[k];
    curves[to] = f->edgecurve ? f->edgecurve[k] : nullptr;
    // The split entry is doubled with its direction. Ids 7, 8, 9 with i = 1 become 7, 8, 8, 9; new
    // edge 12 then gives 7, 8, 12, 9 for a forward use and 7, 12, 8, 9 for a reversed one.
    if (k == i) ++to, ids[to] = ids[k], dirs[to] = dirs[k], curves[to] = nullptr;
  }
  if (f->edgecurve && f->edgecurve[i]) {
    free_pcurve(&f->edgecurve[i]);
    curves[i] = first, curves[i + 1] = second;
  }
  // A loop that runs against the edge meets the new edge first.
  (dirs[i] >= 1 ? ids[i + 1] : ids[i]) = new_edge;
  std::free(f->edgeptr), std::free(f->direction), std::free(f->edgecurve);
  f->edgeptr = ids, f->direction = dirs, f->edgecurve = curves;
  ++f->nedges[loop];
  return 0;
}

// Both halves are made before the face is touched, so a failed trim or allocation leaves it
// intact, and halves it did not take are freed.
int split_face_edge_curve(gco_data *slots, int face, int loop, int i, double t, int new_edge) {
  if (!slots || face < 0 || !slots[face].header || slots[face].header->type != GCO_FACE ||
      !slots[face].body)
    return -1;
  gco_face *f = static_cast<gco_face *>(slots[face].body);
  if (loop < 0 || loop >= f->ndom || i < 0 || i >= gco_face_entry_count(f)) return -1;
  gco_pcurve *first = nullptr, *second = nullptr;
  if (f->edgecurve && split_uv_curve_halves(f->edgecurve[i], t, &first, &second) != 0) return -1;
  if (insert_split_entry(f, loop, i, new_edge, first, second) == 0) return 0;
  if (first) free_pcurve(&first);
  if (second) free_pcurve(&second);
  return -1;
}

namespace {

// Header, relations and attributes of one slot copied into another, with its
// status.
void copy_slot_frame(gco_data *slots, int from, int to) {
  // The target's old pointers are overwritten without being freed, so it must be an empty slot.
  gco_data &s = slots[from], &d = slots[to];
  d.status = s.status;
  d.parent = s.parent;
  d.header = copy_entity_header(&s.header);
  if (check_gco_pointer(18, &s.relations) == 0) d.relations = copy_relations(&s.relations);
  if (check_gco_pointer(19, &s.attributes) == 0) d.attributes = copy_attributes(&s.attributes);
}

} // namespace

// The old edge keeps its start and now ends at the new vertex; the new edge runs from there to the
// old end. The ids are not checked, and the loops of the faces are not updated here.
void create_split_edge(gco_data *slots, int edge, int curve, const double *P, int new_edge,
                       int new_vertex) {
  gco_edge *e = static_cast<gco_edge *>(slots[edge].body);
  // Both ends are read first because vertices[1] is overwritten below.
  const int vs = e->vertices[0], ve = e->vertices[1];
  copy_slot_frame(slots, edge, new_edge);
  gco_edge *n = create_edge(2200, curve, e->nfaces, e->faces, new_vertex, ve);
  slots[new_edge].body = n;
  e->vertices[1] = new_vertex;
  const int edges[2] = {edge, new_edge};
  const gco_vertex *start = static_cast<const gco_vertex *>(slots[vs].body);
  copy_slot_frame(slots, vs, new_vertex);
  slots[new_vertex].body = create_vertex(2300, P, start ? start->solid : -1, 2, edges);
  gco_vertex *end = static_cast<gco_vertex *>(slots[ve].body);
  for (int k = 0; end && k < end->nedges; ++k)
    if (end->edges[k] == edge) {
      // Only the first match changes. If a closed edge is listed twice at its one vertex, the
      // other entry stays for the half that still starts there.
      end->edges[k] = new_edge;
      break;
    }
}
