// The linear sweep primitive (a pad or extrusion) as boundary
// representation: per contour solid of its profile one solid of two planar
// end faces and one side face per profile span, with their edges, edge
// curves and vertices, built into a work block.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kmd.h"
#include "primitive_internal.h"
#include "rk_shell.h"

namespace {

// Tolerances compare unit vectors: absolute, not model units.
constexpr double kPlaneTolerance = 0.001;

// A plane frame: origin, x axis, y axis (nine doubles).
struct frame9 {
  // The three pointers look into the caller's nine doubles and copy nothing, so the array must
  // outlive the frame, and swapping its values changes what the frame reads.
  const double *origin, *x, *y;
  explicit frame9(const double *f) : origin(f), x(f + 3), y(f + 6) {}
};

// One contour solid under construction: its spans and their end points.
struct sweep_solid {
  gco_plswp *sweep = nullptr;
  const gco_cont_sol *sol = nullptr;
  // Owned here and freed by the destructor. The struct is passed by reference because a copy would
  // free the same curves twice.
  std::vector<gco_pcurve *> spans;
  std::vector<int> per_curve; // spans of each curve, in curve order
  // Three doubles per span: the start point of span l sits at 3*l, and its end is the start point
  // of the successor.
  std::vector<double> bottom, top;
  int n = 0;
  // Slots from b: the solid, two plane and face pairs, n surface and face pairs, then n each of
  // start, end and lateral edges, their curves in the same order, bottom vertices and top
  // vertices. With n = 4 the edges start at b+13, b+17 and b+21, the curves at b+25, the vertices
  // at b+37 and b+41, and 45 slots are used.
  int b = 0; // the solid's first slot in the work block

  ~sweep_solid() {
    for (gco_pcurve *&s : spans)
      if (s) free_pcurve(&s);
  }
  // Ids relative to the solid's first slot.
  int start_edge(int l) const { return b + 2 * n + 5 + l; }
  int end_edge(int l) const { return b + 3 * n + 5 + l; }
  int lateral_edge(int l) const { return b + 4 * n + 5 + l; }
  int bottom_vertex(int l) const { return b + 8 * n + 5 + l; }
  int top_vertex(int l) const { return b + 9 * n + 5 + l; }
  // The successor and predecessor of span l within its domain's loop.
  int successor(int l) const { return neighbour(l, +1); }
  int predecessor(int l) const { return neighbour(l, -1); }
  // Finds the domain whose span range holds l and steps within it, wrapping at its ends. With
  // domains of 4 and 3 spans, span 6 has successor 4 and span 4 has predecessor 6. Adding count
  // keeps the remainder from going negative for step -1. A loop of one span is its own neighbour.
  int neighbour(int l, int step) const {
    int first = 0;
    for (int d = 0, c = 0; d < sol->dom_count; ++d) {
      int count = 0;
      for (int k = 0; k < sol->doms[d]->curve_count; ++k) count += per_curve[c++];
      if (l < first + count) return first + (l - first + step + count) % count;
      first += count;
    }
    return l;
  }
};

// The curve ids of every domain of a contour solid, in order.
std::vector<int> contour_curves(const gco_cont_sol *sol) {
  // This order, domain by domain, fixes the numbering of per_curve and of the spans; the code that
  // counts edges per loop walks the domains the same way.
  std::vector<int> ids;
  for (int d = 0; d < sol->dom_count; ++d)
    for (int k = 0; k < sol->doms[d]->curve_count; ++k) ids.push_back(sol->doms[d]->curves[k]);
  return ids;
}

// The count of distinct knot intervals of a pcurve.
int pcurve_span_count(const gco_pcurve *c) {
  // The knot vector has npoints + degree - 1 entries, without the extra knot at each end that
  // other conventions carry. A cubic with 5 points and knots 0 0 0 0.5 1 1 1 is scanned at indices
  // 3 and 4 and gives 2 spans.
  const int nknots = c->npoints + c->degree - 1;
  // Relative to the knot range, so repeated knots that differ by rounding do not count as an
  // interval of their own.
  const double eps = 1e-7 * (c->knots[nknots - 1] - c->knots[0]);
  double last = c->knots[0];
  int count = 0;
  for (int i = c->degree; i <= c->npoints - 1; ++i)
    if (c->knots[i] > last + eps) {
      ++count;
      last = c->knots[i];
    }
  return count;
}

// The spans of one string (its first two points) or pcurve.
int append_spans(gco_data &slot, std::vector<gco_pcurve *> &spans) {
  if (slot.header->type == GCO_STRING) {
    const auto *s = static_cast<const gco_string *>(slot.body);
    const double *p = s->segments[0].points;
    // The line is written relative to its first point, which is passed along as the origin.
    // Readers of a span therefore add origin to each control point.
    const double line[6] = {0, 0, 0, p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    // A failed creation leaves a null in the list; the -1 makes the caller stop, and the
    // destructor skips the null.
    spans.push_back(bezier_span_pcurve(1, line, p));
    return spans.back() ? 1 : -1;
  }
  return append_pcurve_spans(static_cast<const gco_pcurve *>(slot.body), spans);
}

// Guards the read of six coordinates in append_spans, which takes the first segment and its first
// two points without a check.
bool usable_string(const gco_data &slot) {
  const auto *s = static_cast<const gco_string *>(slot.body);
  return s && s->nsegs >= 1 && s->segments && s->segments[0].npoints >= 2;
}

} // namespace

// Works in two passes: the first trims and counts, the second cuts the spans and compares them
// with the counts. per_curve needs room for ncurves entries. Spans appended before a failure stay
// in the list, for its owner to free.
int split_sweep_contour(int ncurves, const int *ids, gco_data *slots, int *count, int *per_curve,
                        std::vector<gco_pcurve *> *spans) {
  *count = 0;
  for (int i = 0; i < ncurves; ++i) {
    gco_data &slot = slots[ids[i]];
    const int type = slot.header->type;
    if (type == GCO_STRING && usable_string(slot)) {
      per_curve[i] = 1;
    } else if (type == GCO_PCURVE && slot.body) {
      // The slot's body goes in by address, so trimming can replace the curve in the caller's
      // slot. Counting has to follow it, because the second pass cuts the trimmed curve.
      auto **curve = reinterpret_cast<gco_pcurve **>(&slot.body);
      if (trim_split_curve(curve) != 0) return -1;
      per_curve[i] = pcurve_span_count(*curve);
    } else {
      return unsupported_split_curve(type);
    }
    *count += per_curve[i];
  }
  for (int i = 0; i < ncurves; ++i) {
    const size_t before = spans->size();
    // The counts size the edge loops and the slot ranges, so a curve that yields a different
    // number of spans would shift every id after it.
    if (append_spans(slots[ids[i]], *spans) != per_curve[i] ||
        spans->size() != before + per_curve[i] || (per_curve[i] && !spans->back())) {
      log_error("Error in conversion\n");
      return -1;
    }
  }
  return *count > 0 ? 0 : -1;
}

// Moves the points along V, in place, onto the plane through origin. Both refusals come before the
// loop, so a failure leaves the points unchanged.
int check_linear_sweep_plane(double *points, int count, const double *V, const double *origin,
                             const double *x_axis, const double *y_axis) {
  double N[3];
  if (vec_unit_cross(x_axis, y_axis, N, kPlaneTolerance) != 0) {
    log_error("Error in linear sweep - plane is not defined\n");
    return -1;
  }
  const double D = kmdVectorDot(N, V);
  // N is a unit vector but V is used as given, so this is a pure angle test only when V has unit
  // length. It also keeps the division by D below away from zero.
  if (std::fabs(D) < kPlaneTolerance) {
    log_error("Error in linear sweep - sweep vector is parallel to plane\n");
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    double *P = points + 3 * i;
    double rel[3];
    kmdVectorSubtract(rel, P, origin);
    // With N = (0,0,1), V = (0,0,2), the plane at z = 5 and a point at z = 1, D is 2 and t is -4 /
    // 2 = -2, so the point moves by +4 to z = 5.
    const double t = kmdVectorDot(rel, N) / D;
    for (int k = 0; k < 3; ++k) P[k] -= V[k] * t;
  }
  return 0;
}

// Makes the sweep rise along the contour's normal, which the fixed senses of the end faces (-1 at
// the start, +1 at the end) rely on. Only the first point pair is tested, so n must be at least 1.
void orient_linear_sweep(double *bottom, double *top, int n, gco_plswp *sweep) {
  double Np[3], rise[3];
  kmdVectorCross(Np, sweep->contour->axis1, sweep->contour->axis2);
  kmdVectorSubtract(rise, top, bottom);
  if (!(kmdVectorDot(rise, Np) < 0)) return;
  // This changes the shared sweep record, not a copy: contour solids built later from the same
  // sweep start with the exchanged planes.
  for (int k = 0; k < 9; ++k) std::swap(sweep->limit_plane1[k], sweep->limit_plane2[k]);
  for (int i = 0; i < 3 * n; ++i) std::swap(bottom[i], top[i]);
  // length1 and length2 are not exchanged, so from here on the limit planes must define the ends.
  // Mode 0 makes the side faces, and the points of later solids, use the planes.
  sweep->limit_mode = 0;
}

int span_to_sweep_plane_uv(const gco_pcurve *span, const double *V, const double *O,
                           const double *X, const double *Y, gco_pcurve **out) {
  *out = nullptr;
  // A projection along one direction is affine, so moving the control points and keeping weights
  // and knots moves the whole curve. The dot products below are plane coordinates only if X and Y
  // are unit length and perpendicular.
  const int n = span->npoints;
  std::vector<double> xyz(3 * n), net(4 * n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) xyz[3 * i + k] = span->points[4 * i + k] + span->origin[k];
  if (check_linear_sweep_plane(xyz.data(), n, V, O, X, Y) != 0) return -1;
  for (int i = 0; i < n; ++i) {
    double rel[3];
    kmdVectorSubtract(rel, &xyz[3 * i], O);
    net[4 * i] = kmdVectorDot(rel, X);
    net[4 * i + 1] = kmdVectorDot(rel, Y);
    net[4 * i + 2] = 0;
    net[4 * i + 3] = span->points[4 * i + 3];
  }
  const double origin[3] = {0, 0, 0};
  *out = create_pcurve(702, span->degree, n, net.data(), span->knots, origin, span->trim_flag,
                       span->extents, span->uniform, span->rational, span->closed, span->iges_type,
                       span->planar);
  return *out ? 0 : -1;
}

// The same projection as for the uv curve, but the result stays in model space and serves as the
// edge's curve. Both keep the span's knots, so the two curves share one parameter.
void project_span_to_sweep_plane(const gco_pcurve *span, const double *frame, const double *V,
                                 gco_pcurve **out) {
  const frame9 f(frame);
  double N[3];
  kmdVectorCross(N, f.x, f.y);
  const double VN = kmdVectorDot(V, N);
  const int n = span->npoints;
  std::vector<double> net(4 * n);
  for (int i = 0; i < n; ++i) {
    double P[3], rel[3];
    for (int k = 0; k < 3; ++k) P[k] = span->points[4 * i + k] + span->origin[k];
    kmdVectorSubtract(rel, P, f.origin);
    // N is not normalised, but its length cancels in the quotient. When V lies in the plane, t is
    // 0 and the points stay where they are.
    const double t = VN != 0 ? -kmdVectorDot(rel, N) / VN : 0;
    for (int k = 0; k < 3; ++k) net[4 * i + k] = P[k] + V[k] * t;
    net[4 * i + 3] = span->points[4 * i + 3];
  }
  const double origin[3] = {0, 0, 0};
  *out =
      create_pcurve(702, span->degree, n, net.data(), span->knots, origin, span->trim_flag,
                    span->extents, span->uniform, span->rational, span->closed, span->iges_type, 0);
}

// Both results are handed out even when a later step fails, so the caller must store them before
// it looks at the return code.
int create_sweep_end_face(const gco_plswp *sweep, const gco_cont_sol *sol,
                          const std::vector<gco_pcurve *> &spans, const int *per_curve, int sense,
                          const double *frame, int solid, int plane_id, const int *edge_ids,
                          gco_plane **plane_out, gco_face **face_out) {
  const frame9 f(frame);
  double N[3];
  kmdVectorCross(N, f.x, f.y);
  *plane_out = create_plane(2500, N[0], N[1], N[2], -kmdVectorDot(N, f.origin), f.origin, f.x, f.y);
  const int n = static_cast<int>(spans.size());
  *face_out = create_face(2100, solid, plane_id, sol->dom_count, n, sense);
  if (!*plane_out || !*face_out) return -1;
  gco_face *face = *face_out;
  // c runs on across domains because per_curve is one flat list. A domain whose curves have 1, 1
  // and 2 spans gets a loop of 4 edges.
  for (int d = 0, c = 0; d < sol->dom_count; ++d) {
    face->nedges[d] = 0;
    for (int k = 0; k < sol->doms[d]->curve_count; ++k) face->nedges[d] += per_curve[c++];
  }
  for (int l = 0; l < n; ++l) {
    face->edgeptr[l] = edge_ids[l];
    face->direction[l] = 1;
    if (span_to_sweep_plane_uv(spans[l], sweep->direction, f.origin, f.x, f.y,
                               &face->edgecurve[l]) != 0)
      return -1;
  }
  return 0;
}

int create_sweep_tcylinder_face(const gco_plswp *sweep, const gco_pcurve *span, int solid,
                                int surface_id, int sense, const int edges[4],
                                gco_tcylinder **surface_out, gco_face **face_out) {
  // The string runs from s*V to e*V, an offset from the span rather than a place in the model.
  // With V = (0,0,1), s = 2 and e = 5 it goes from z = 2 to z = 5, and the face's v range is 2 to
  // 5.
  const double *V = sweep->direction, s = sweep->length1, e = sweep->length2;
  gco_string *directrix =
      create_string(302, s * V[0], s * V[1], s * V[2], e * V[0], e * V[1], e * V[2], 304);
  *surface_out = create_tcylinder(1100, s, e, 3, directrix, 6, const_cast<gco_pcurve *>(span));
  free_string(&directrix);
  *face_out = create_face(2100, solid, surface_id, 1, 4, sense);
  if (*face_out) box_domain(*face_out, edges, span->extents[0], s, span->extents[1], e);
  // Returns 0 even if a creation gave null; the caller tests the surface and the face instead.
  return 0;
}

// Builds a ruled surface between two copies of the span, one projected onto each limit plane, so
// the end planes may be tilted against each other.
int create_sweep_psurface_face(const gco_plswp *sweep, gco_pcurve *span, int solid, int surface_id,
                               int sense, const int edges[4], gco_psurface **surface_out,
                               gco_face **face_out) {
  if (span->trim_flag == 1 && trim_pcurve(&span) != 0) return -1;
  const int n = span->npoints;
  std::vector<double> rows(6 * n);
  // Fills both rows with the same points: row 0 at indices 0 to n-1, row 1 at n to 2n-1. They
  // differ only after the two projections below.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k)
      rows[3 * i + k] = rows[3 * (n + i) + k] = span->points[4 * i + k] + span->origin[k];
  const frame9 p1(sweep->limit_plane1), p2(sweep->limit_plane2);
  if (check_linear_sweep_plane(rows.data(), n, sweep->direction, p1.origin, p1.x, p1.y) != 0 ||
      check_linear_sweep_plane(rows.data() + 3 * n, n, sweep->direction, p2.origin, p2.x, p2.y) !=
          0)
    return -1;
  std::vector<double> net(8 * n);
  // The index i % n gives both rows the span's weights, since projecting along the sweep does not
  // change them.
  for (int i = 0; i < 2 * n; ++i) {
    for (int k = 0; k < 3; ++k) net[4 * i + k] = rows[3 * i + k];
    net[4 * i + 3] = span->points[4 * (i % n) + 3];
  }
  const double vknots[2] = {0, 1}, origin[3] = {0, 0, 0};
  *surface_out = create_psurface(802, span->degree, 1, n, 2, net.data(), 0, span->knots, vknots,
                                 origin, 0, 0, span->rational, 0, 0, 0, 0);
  *face_out = create_face(2100, solid, surface_id, 1, 4, sense);
  // The same knot count rule as for curves. The face covers the full knot range in u and 0 to 1 in
  // v, where 0 is the first limit plane.
  const int nknots = n + span->degree - 1;
  if (*face_out) box_domain(*face_out, edges, span->knots[0], 0, span->knots[nknots - 1], 1);
  return 0;
}

namespace {

int create_linear_sweep_faces(sweep_solid &s, prim_work &work) {
  const int b = s.b, n = s.n;
  gco_plane *plane = nullptr;
  gco_face *face = nullptr;
  std::vector<int> ids(n);
  for (int l = 0; l < n; ++l) ids[l] = s.start_edge(l);
  const int start =
      create_sweep_end_face(s.sweep, s.sol, s.spans, s.per_curve.data(), -1, s.sweep->limit_plane1,
                            b, b + 1, ids.data(), &plane, &face);
  // Stored before the return code is tested, so that on failure the work block already holds these
  // bodies when the caller releases it.
  work.set(b + 1, GCO_PLANE, plane);
  work.set(b + 2, GCO_FACE, face);
  if (start != 0) return -1;
  for (int l = 0; l < n; ++l) ids[l] = s.end_edge(l);
  const int end = create_sweep_end_face(s.sweep, s.sol, s.spans, s.per_curve.data(), +1,
                                        s.sweep->limit_plane2, b, b + 3, ids.data(), &plane, &face);
  work.set(b + 3, GCO_PLANE, plane);
  work.set(b + 4, GCO_FACE, face);
  if (end != 0) return -1;
  for (int l = 0; l < n; ++l) {
    const int m = s.successor(l);
    // The side's boundary in order: along the start, up at the span's end, along the end, and the
    // lateral edge at the span's own start. For the last of 4 spans in a loop, m is 0, which
    // closes the ring of sides.
    const int edges[4] = {s.start_edge(l), s.lateral_edge(m), s.end_edge(l), s.lateral_edge(l)};
    const int surface = b + 5 + 2 * l;
    if (s.sweep->limit_mode == 1) {
      gco_tcylinder *tc = nullptr;
      create_sweep_tcylinder_face(s.sweep, s.spans[l], b, surface, 1, edges, &tc, &face);
      work.set(surface, GCO_TCYLINDER, tc);
    } else {
      gco_psurface *ps = nullptr;
      face = nullptr;
      const int rc =
          create_sweep_psurface_face(s.sweep, s.spans[l], b, surface, 1, edges, &ps, &face);
      work.set(surface, GCO_PSURFACE, ps);
      if (rc != 0) return -1;
    }
    work.set(surface + 1, GCO_FACE, face);
    if (!face || !work.slots[surface].body) return -1;
  }
  return 0;
}

// Each pass writes the start and end edge of span l but the lateral edge of its successor m.
// Within a loop each span is the successor of exactly one other, or of itself when alone, so each
// lateral edge is written once.
void create_linear_sweep_edges(sweep_solid &s, prim_work &work) {
  const int b = s.b, n = s.n;
  for (int l = 0; l < n; ++l) {
    const int m = s.successor(l), side = b + 6 + 2 * l;
    gco_pcurve *curve = nullptr;
    int faces[2] = {b + 2, side};
    work.set(
        s.start_edge(l), GCO_EDGE,
        create_edge(2200, b + 5 * n + 5 + l, 2, faces, s.bottom_vertex(l), s.bottom_vertex(m)));
    project_span_to_sweep_plane(s.spans[l], s.sweep->limit_plane1, s.sweep->direction, &curve);
    work.set(b + 5 * n + 5 + l, GCO_PCURVE, curve);
    faces[0] = b + 4;
    work.set(s.end_edge(l), GCO_EDGE,
             create_edge(2200, b + 6 * n + 5 + l, 2, faces, s.top_vertex(l), s.top_vertex(m)));
    project_span_to_sweep_plane(s.spans[l], s.sweep->limit_plane2, s.sweep->direction, &curve);
    work.set(b + 6 * n + 5 + l, GCO_PCURVE, curve);
    // Lateral edge m stands where span l ends and span m begins, so it borders both their side
    // faces. In a loop of one span both entries name the same face.
    const int lateral_faces[2] = {b + 6 + 2 * m, side};
    work.set(s.lateral_edge(m), GCO_EDGE,
             create_edge(2200, b + 7 * n + 5 + m, 2, lateral_faces, s.bottom_vertex(m),
                         s.top_vertex(m)));
    const double *p = &s.bottom[3 * m], *q = &s.top[3 * m];
    work.set(b + 7 * n + 5 + m, GCO_STRING,
             create_string(302, p[0], p[1], p[2], q[0], q[1], q[2], 304));
  }
}

// Three edges meet at each vertex: the one arriving from the predecessor, the one leaving along
// span l, and the lateral edge. The ids must match those used for the edges.
void create_linear_sweep_vertices(sweep_solid &s, prim_work &work) {
  for (int top = 0; top < 2; ++top)
    for (int l = 0; l < s.n; ++l) {
      const int k = s.predecessor(l);
      const int edges[3] = {top ? s.end_edge(k) : s.start_edge(k),
                            top ? s.end_edge(l) : s.start_edge(l), s.lateral_edge(l)};
      const double *at = top ? &s.top[3 * l] : &s.bottom[3 * l];
      work.set(top ? s.top_vertex(l) : s.bottom_vertex(l), GCO_VERTEX,
               create_vertex(2300, at, s.b, 3, edges));
    }
}

// The bottom and top points of every span.
int sweep_points(sweep_solid &s) {
  const int n = s.n;
  s.bottom.assign(3 * n, 0.0);
  for (int l = 0; l < n; ++l) {
    const double zero = 0;
    // Evaluates each span at parameter 0, its start. End points are not evaluated, so each loop
    // has to be closed and its spans in order.
    if (eval_pcurve_points(s.spans[l], 1, &zero, 1, &s.bottom[3 * l]) != 0) return -1;
  }
  s.top = s.bottom;
  const gco_plswp *w = s.sweep;
  // In mode 1 the points come from the lengths while the end faces still use the limit planes, so
  // both must describe the same two ends.
  if (w->limit_mode == 1) {
    for (int i = 0; i < 3 * n; ++i) {
      s.bottom[i] += w->length1 * w->direction[i % 3];
      s.top[i] += w->length2 * w->direction[i % 3];
    }
    return 0;
  }
  const frame9 p1(w->limit_plane1), p2(w->limit_plane2);
  if (check_linear_sweep_plane(s.bottom.data(), n, w->direction, p1.origin, p1.x, p1.y) != 0 ||
      check_linear_sweep_plane(s.top.data(), n, w->direction, p2.origin, p2.x, p2.y) != 0)
    return -1;
  return 0;
}

int build_contour_solid(gco_plswp *sweep, const gco_cont_sol *sol, gco_data *slots,
                        prim_work &work) {
  sweep_solid s;
  s.sweep = sweep;
  s.sol = sol;
  const std::vector<int> ids = contour_curves(sol);
  s.per_curve.assign(ids.size(), 0);
  if (split_sweep_contour(static_cast<int>(ids.size()), ids.data(), slots, &s.n, s.per_curve.data(),
                          &s.spans) != 0)
    return -1;
  // The span count must be known first, because it fixes the size of the block and the place of
  // each range in it.
  s.b = work.grow(10 * s.n + 5);
  if (s.b < 0 || sweep_points(s) != 0) return -1;
  // Has to come after the points, which it compares, and before the faces, which read the planes
  // and the mode it may change.
  orient_linear_sweep(s.bottom.data(), s.top.data(), s.n, sweep);
  std::vector<int> faces(s.n + 2);
  // Face slots are every second one from b+2: start face, end face, then the sides. With n = 4
  // they are b+2 to b+12, six faces in one shell.
  for (int k = 0; k < s.n + 2; ++k) faces[k] = s.b + 2 + 2 * k;
  const int nfaces = s.n + 2;
  work.slots[s.b].header->dependency = 'n';
  work.set(s.b, GCO_BREP, create_bsolid(2400, 0, 1, &nfaces, faces.data()));
  if (create_linear_sweep_faces(s, work) != 0) return -1;
  create_linear_sweep_edges(s, work);
  create_linear_sweep_vertices(s, work);
  return 0;
}

} // namespace

// Puts the solids of all contours into one work block, whose slots pass to the caller on success.
// The sweep record and the source curves may be changed on the way, even when the call fails.
int convert_linear_sweep_primitive(gco_data primitive, gco_data *slots, gco_data **out,
                                   int *count) {
  *out = nullptr;
  *count = 0;
  const auto *psol = static_cast<const gco_psol *>(primitive.body);
  auto *sweep = psol ? static_cast<gco_plswp *>(psol->record) : nullptr;
  if (!sweep || !sweep->contour) return -1;
  prim_work work;
  work.source = primitive.header;
  // One failing contour discards the solids already built, so the caller gets either all of them
  // or none. A contour without solids skips the loop and still returns 0.
  for (int c = 0; c < sweep->contour->sol_count; ++c)
    if (build_contour_solid(sweep, sweep->contour->sols[c], slots, work) != 0) {
      work.release();
      return -1;
    }
  *out = work.slots;
  *count = work.count;
  return 0;
}
