// The rotational sweep of an open profile: a chain of curves whose ends lie
// on the axis (and become poles) or are closed by the sweep itself (a disc
// for a full turn, a radial line that sweeps a sector for a partial one); a
// partial sweep is capped at both angles by the chain and an axis edge.
#include <cmath>
#include <vector>

#include "kmd.h"
#include "primitive_internal.h"
#include "rk_shell.h"

namespace {

// atan(1) is a quarter of pi, so this needs no M_PI, which standard C++ does not define.
double pi_value() { return 4 * std::atan(1.0); }

// One open-profile solid under construction.
struct open_solid {
  // The sweep, slots and curves pointers are borrowed from the caller of build_open_solid. The
  // slots are not read-only here: snapping an end to the axis rewrites the end point of the curve
  // stored there.
  const gco_prswp *sweep = nullptr;
  gco_data *slots = nullptr;
  const int *curves = nullptr;
  int n = 0;
  // Index of the solid's own slot in the work block. The id helpers below add it, while
  // prim_work::set() is handed ids with it taken off again.
  int b = 0;
  // Every count and id below depends on these two flags, so they must have their final values
  // before slot_count() or any id helper is used.
  int s0 = 1, s1 = 1; // 1: the end lies off the axis
  int sense = 1;
  double F[9] = {};
  double u[3] = {};
  revolution_frame frame{};
  int positions = 2, spans = 2;
  bool full = true;
  std::vector<double> angles;       // span boundaries
  // A null record stands for the unturned profile, as at position 0 of a full turn.
  std::vector<const double *> turn; // rotation record of each position
  std::vector<double> points;       // position groups of n + 1 points
  double feet[2][3] = {};           // F0 and Fn

  // k() counts the ends closed by the sweep and m() the elements of the chain: the n curves plus a
  // radial line for each end off the axis. With s0 = 1, element 0 is the start line and curve i is
  // element i + 1.
  int k() const { return s0 + s1; }
  int m() const { return n + k(); }
  bool on_axis(int j) const { return (j == 0 && !s0) || (j == n && !s1); }
  // Position p holds n + 1 points of three doubles each. With n = 2, point 0 of position 1 starts
  // at 3 * (1 * 3 + 0) = 9.
  const double *P(int p, int j) const { return &points[3 * (p * (n + 1) + j)]; }

  // ---- layout --------------------------------------------------------------------------
  int slot_count() const {
    // The block holds the solid, then a surface and face pair per face, all edges, one curve slot
    // per edge, and the vertices. For a full turn with n = 2, s0 = 1, s1 = 0 that is 1 + 2 * 5 + 2
    // * 8 + 5 = 32, which equals 14 * 2 + 7 - 3. These closed forms must change together with the
    // id helpers.
    return full ? 14 * n + 7 * k() - 3 : spans == 2 ? 17 * m() + 2 : 10 * m() + 5;
  }
  int face_count() const { return full ? 2 * n + k() : spans * m() + 2; }
  int first_edge() const { return full ? 4 * n + 2 * k() + 1 : 2 * spans * m() + 5; }
  // A full turn has 2n copies and two rings of n - 1 + k arcs. A partial sweep has m copies per
  // position, m - 1 arcs per span and one axis edge: with m = 3, three positions and two spans
  // that is 9 + 4 + 1 = 14.
  int edge_count() const {
    return full ? 4 * n + 2 * k() - 2 : (positions + spans) * m() - spans + 1;
  }
  int first_vertex() const { return first_edge() + 2 * edge_count(); }
  int arcs_per_span() const { return full ? n - 1 + k() : m() - 1; }
  // Curves follow the edges in the same order, so an edge finds its curve edge_count() slots
  // later. Id 0 means no edge and stays 0.
  int curve_of(int edge) const { return edge == 0 ? 0 : edge + edge_count(); }

  // Full turn: faces of c_i, discs, copies and arcs.
  int full_face(int j, int i) const {
    // Faces sit on every second slot, each right after its surface. With b = 0, n = 2, s0 = 1, s1
    // = 0 the start disc is 2, the first half has faces 4 and 6, and the second half has 8 and 10.
    return b + (j == 0 ? 2 * s0 + 2 * i + 2 : 2 * n + 2 * k() + 2 * i + 2);
  }
  // The disc ids hold only when the matching flag is set. With s1 = 0, end_disc() gives the same
  // slot as full_face(1, 0).
  int start_disc() const { return b + 2; }
  int end_disc() const { return b + 2 * s0 + 2 * n + 2; }
  int full_copy(int p, int i) const {
    return b + first_edge() + (p == 0 ? i : n + arcs_per_span() + i);
  }
  int full_arc(int j, int vertex) const {
    // A point on the axis sweeps no arc. The 0 returned here goes into the face's edge list as the
    // missing side at a pole.
    if (on_axis(vertex)) return 0;
    // Arcs are numbered from the first vertex off the axis: vertex 0 gets index 0 when s0 is 1,
    // vertex 1 gets it when s0 is 0.
    const int index = vertex + s0 - 1;
    return b + first_edge() + (j == 0 ? n : 2 * n + arcs_per_span()) + index;
  }

  // Partial sweeps: faces of element t, caps, copies, arcs at chain vertex q.
  int partial_face(int j, int t) const { return b + 2 * (j * m() + t) + 2; }
  int start_cap() const { return b + 2 * spans * m() + 2; }
  int end_cap() const { return b + 2 * spans * m() + 4; }
  // Edges come in groups of 2m - 1, the m copies at a position followed by the m - 1 arcs that
  // leave it. The last position has copies only, and the axis edge takes the one slot after them.
  int partial_copy(int p, int t) const { return b + first_edge() + p * (2 * m() - 1) + t; }
  int partial_arc(int j, int q) const {
    // The chain's two extreme vertices lie on the axis, as feet or poles, and have no arc.
    if (q <= 0 || q >= m()) return 0;
    return b + first_edge() + m() + j * (2 * m() - 1) + q - 1;
  }
  int axis_edge() const { return b + first_edge() + edge_count() - 1; }

  // Vertices: P_j at a position (an end on the axis stands for all), and the
  // feet of the radial lines.
  int vertex(int p, int j) const {
    // Position 0 stores all n + 1 points. Later positions store only those off the axis, n - 1 + k
    // of them, so a pole resolves to its position 0 id whatever p is, and the numbering shifts
    // down by one when P0 is a pole.
    if (p == 0 || on_axis(j)) return b + first_vertex() + j;
    return b + first_vertex() + n + 1 + (p - 1) * (n - 1 + k()) + j - (s0 ? 0 : 1);
  }
  int foot_vertex(int end) const {
    // Feet come after the vertices of all positions. The end foot takes the second place only if
    // there is a start foot before it.
    const int after = b + first_vertex() + n + 1 + (positions - 1) * (n - 1 + k());
    return after + (end == 1 && s0 ? 1 : 0);
  }
  // Chain vertex q at position p (partial sweeps).
  int chain_vertex(int p, int q) const {
    // The extreme chain vertices are shared by all positions, so p matters only for those in
    // between.
    if (q == 0) return s0 ? foot_vertex(0) : vertex(0, 0);
    if (q == m()) return s1 ? foot_vertex(1) : vertex(0, n);
    return vertex(p, q - s0);
  }
};

} // namespace

void rot_sweep_ends_off_axis(const gco_prswp *sweep, const double *u, const double *first,
                             const double *last, int flags[2]) {
  const double *ends[2] = {first, last};
  for (int e = 0; e < 2; ++e) {
    double d[3];
    kmdVectorSubtract(d, ends[e], sweep->axis_origin);
    // Only the component of the offset along u is measured. The limit shrinks with the unit
    // factor: 0.25 for a factor of 1, 0.00025 for 1000. An end exactly at the limit counts as off
    // the axis.
    flags[e] = 0.25 / model_unit_factor > std::fabs(kmdVectorDot(d, u)) ? 0 : 1;
  }
}

void rot_sweep_snap_end_to_axis(int end, gco_data *slots, int curve, const gco_prswp *sweep,
                                double *P) {
  const double *A = sweep->axis_origin;
  const double B[3] = {A[0] + sweep->axis_dir[0], A[1] + sweep->axis_dir[1],
                       A[2] + sweep->axis_dir[2]};
  double foot[3], t = 0, d = 0;
  // The second point B is one axis_dir away from the origin, so A and B span the axis that P is
  // projected onto.
  project_point_to_segment(A, B, P, 3, foot, &t, &d);
  gco_data &slot = slots[curve];
  auto *string = slot.header->type == GCO_STRING ? static_cast<gco_string *>(slot.body) : nullptr;
  if (string && string->nsegs >= 1 && string->segments) {
    // The end point of the chain is the first point of the first segment, or the last point of the
    // last one, so the other points of the string stay as they are.
    gco_segment &seg = string->segments[end ? string->nsegs - 1 : 0];
    if (seg.points && seg.npoints >= 1) {
      double *at = end ? seg.points + 3 * (seg.npoints - 1) : seg.points;
      for (int c = 0; c < 3; ++c) at[c] = foot[c];
    }
  } else if (slot.header->type == GCO_PCURVE) {
    auto **pc = reinterpret_cast<gco_pcurve **>(&slot.body);
    // A curve with trim_flag 1 is trimmed first, so that its first and last poles are its ends. If
    // trimming fails the curve is left alone, though P is still moved below.
    if (*pc && (*pc)->points && (*pc)->npoints >= 1 &&
        ((*pc)->trim_flag != 1 || trim_pcurve(pc) == 0)) {
      // Read the pointer again here, because trim_pcurve() was given its address and can replace
      // the curve.
      gco_pcurve *c = *pc;
      // Poles are four values apart and relative to the curve's origin. Only the first three
      // values are written; the fourth is kept.
      double *at = c->points + (end ? 4 * (c->npoints - 1) : 0);
      for (int k = 0; k < 3; ++k) at[k] = foot[k] - c->origin[k];
    }
  }
  // P is moved for curves of any type, so the vertices and edges built later meet the axis exactly
  // at this point.
  for (int c = 0; c < 3; ++c) P[c] = foot[c];
}

namespace {

// ---- faces ------------------------------------------------------------------------------

void revolution_face(open_solid &s, int i, int j, int face_slot, const int edges[4],
                     prim_work &work) {
  gco_srevolution *surface = nullptr;
  gco_face *face = nullptr;
  create_revolution_face(&s.frame, s.slots[s.curves[i]], s.angles[j], s.angles[j + 1], s.b,
                         face_slot - 1, edges, s.sense, &surface, &face);
  // The surface goes in the slot just before its face, matching the face_slot - 1 passed to the
  // builder.
  work.set(face_slot - 1 - s.b, GCO_SREVOLUTION, surface);
  work.set(face_slot - s.b, GCO_FACE, face);
}

void full_faces(open_solid &s, prim_work &work) {
  for (int end = 0; end < 2; ++end) {
    if (!(end ? s.s1 : s.s0)) continue;
    const int j = end ? s.n : 0, face_slot = end ? s.end_disc() : s.start_disc();
    // A disc is bounded by the two half-circle arcs of its end point. The two discs get opposite
    // senses because they close opposite ends of the solid.
    const int edges[2] = {s.full_arc(0, j), s.full_arc(1, j)};
    gco_plane *plane = nullptr;
    gco_face *face = nullptr;
    create_revolution_disc_face(&s.frame, s.b, face_slot - 1, edges, end ? -s.sense : s.sense,
                                s.P(0, j), s.u, &plane, &face);
    work.set(face_slot - 1 - s.b, GCO_PLANE, plane);
    work.set(face_slot - s.b, GCO_FACE, face);
  }
  for (int i = 0; i < s.n; ++i)
    for (int j = 0; j < 2; ++j) {
      // The first half runs from position 0 to position 1 and the second half back again, so the
      // two copies swap roles. Either arc may be 0 where the curve touches the axis.
      const int first = j == 0 ? 0 : 1, second = j == 0 ? 1 : 0;
      const int edges[4] = {s.full_copy(first, i), s.full_arc(j, i + 1), s.full_copy(second, i),
                            s.full_arc(j, i)};
      revolution_face(s, i, j, s.full_face(j, i), edges, work);
    }
}

void partial_faces(open_solid &s, const gco_string *lines[3], prim_work &work) {
  const double pi = pi_value();
  // The sector angles are shifted by pi unless the sense is -1, and advance by one equal step per
  // span. A sweep from 0 to 3pi/2 in two spans has steps of 3pi/4.
  const double alpha = s.sense == -1 ? s.angles[0] : s.angles[0] + pi;
  const double step = (s.angles.back() - s.angles[0]) / s.spans;
  for (int j = 0; j < s.spans; ++j) {
    for (int t = 0; t < s.m(); ++t) {
      const int face_slot = s.partial_face(j, t);
      const bool start_line = s.s0 && t == 0, end_line = s.s1 && t == s.m() - 1;
      if (start_line || end_line) {
        // A sector has one arc, at the outer end of its radial line: chain vertex 1 for the start
        // line, m - 1 for the end line. Both flags cannot hold at once, since two lines and at
        // least one curve make m at least 3.
        const int q = start_line ? 1 : s.m() - 1;
        const int edges[3] = {s.partial_copy(j, t), s.partial_arc(j, q), s.partial_copy(j + 1, t)};
        gco_plane *plane = nullptr;
        gco_face *face = nullptr;
        create_revolution_sector_face(
            &s.frame, s.b, face_slot - 1, edges, start_line ? s.sense : -s.sense, alpha + j * step,
            alpha + (j + 1) * step, s.P(0, start_line ? 0 : s.n), s.u, &plane, &face);
        work.set(face_slot - 1 - s.b, GCO_PLANE, plane);
        work.set(face_slot - s.b, GCO_FACE, face);
        continue;
      }
      // Take off the start line to get from chain element to curve index.
      const int i = t - s.s0;
      const int edges[4] = {s.partial_copy(j, t), s.partial_arc(j, t + 1), s.partial_copy(j + 1, t),
                            s.partial_arc(j, t)};
      revolution_face(s, i, j, face_slot, edges, work);
    }
  }
  for (int end = 0; end < 2; ++end) {
    const int p = end ? s.positions - 1 : 0, face_slot = end ? s.end_cap() : s.start_cap();
    std::vector<int> edges;
    // The cap's loop is the whole chain at this position, closed by the axis edge that both caps
    // share. The profile and the three lines are passed unturned, with turn[p] to place them.
    for (int t = 0; t < s.m(); ++t) edges.push_back(s.partial_copy(p, t));
    edges.push_back(s.axis_edge());
    const int closing[2] = {s.s0, s.s1};
    gco_plane *plane = nullptr;
    gco_face *face = nullptr;
    create_closed_profile_plane_face(&s.frame, s.slots, s.curves, s.n, end ? s.sense : -s.sense,
                                     closing, lines[0], lines[1], lines[2], s.b, face_slot - 1,
                                     edges.data(), s.turn[p], &plane, &face);
    work.set(face_slot - 1 - s.b, GCO_PLANE, plane);
    work.set(face_slot - s.b, GCO_FACE, face);
  }
}

// ---- edges --------------------------------------------------------------------------------

void set_edge(prim_work &work, const open_solid &s, int edge, int f0, int f1, int v0, int v1) {
  const int faces[2] = {f0, f1};
  work.set(edge - s.b, GCO_EDGE, create_edge(2200, s.curve_of(edge), 2, faces, v0, v1));
}

void set_curve(prim_work &work, const open_solid &s, int edge, int type, void *curve) {
  // Type 0 means no curve was produced, and the curve slot is then left unset.
  if (type) work.set(s.curve_of(edge) - s.b, type, curve);
}

gco_string *line_string(const double *a, const double *b) {
  return create_string(302, a[0], a[1], a[2], b[0], b[1], b[2], 304);
}

void full_edges(open_solid &s, prim_work &work) {
  for (int j = 0; j <= s.n; ++j) {
    // There are n + 1 points but only n curves, so the last round of j makes arcs alone.
    for (int p = 0; j < s.n && p < 2; ++p) {
      const int e = s.full_copy(p, j);
      set_edge(work, s, e, s.full_face(0, j), s.full_face(1, j), s.vertex(p, j),
               s.vertex(p, j + 1));
      void *curve = nullptr;
      const int type = rot_sweep_profile_copy(s.slots, s.curves[j], s.turn[p], true, &curve);
      set_curve(work, s, e, type, curve);
    }
    if (s.on_axis(j)) continue;
    for (int span = 0; span < 2; ++span) {
      const int before = j == 0 ? s.start_disc() : s.full_face(span, j - 1);
      const int after = j == s.n ? s.end_disc() : s.full_face(span, j);
      const int e = s.full_arc(span, j);
      // The arc of span 0 goes from position 0 to position 1 and that of span 1 returns, so
      // together they close the circle.
      set_edge(work, s, e, before, after, s.vertex(span, j), s.vertex(1 - span, j));
      set_curve(work, s, e, GCO_CONIC,
                rot_sweep_arc(s.sweep, s.F, s.P(0, j), s.angles[span], s.angles[span + 1]));
    }
  }
}

// The faces a copy of element t at position p bounds, as the topology says.
void copy_faces(const open_solid &s, int p, int t, bool line, int faces[2]) {
  const int last = s.positions - 1;
  // At position 0 a radial line lists the cap first and a curve lists it second. At the last
  // position the cap comes second for both, and a copy in the middle separates the two spans
  // instead.
  if (p == 0) {
    faces[0] = line ? s.start_cap() : s.partial_face(0, t);
    faces[1] = line ? s.partial_face(0, t) : s.start_cap();
  } else if (p == last) {
    faces[0] = s.partial_face(s.spans - 1, t);
    faces[1] = s.end_cap();
  } else {
    faces[0] = s.partial_face(0, t);
    faces[1] = s.partial_face(1, t);
  }
}

void partial_edges(open_solid &s, prim_work &work) {
  for (int j = 0; j <= s.n; ++j) {
    // Curve j is chain element s0 + j, and its start point is the chain vertex of the same number,
    // which is why t and q below are equal.
    const int t = s.s0 + j;
    for (int p = 0; j < s.n && p < s.positions; ++p) {
      int faces[2];
      copy_faces(s, p, t, false, faces);
      const int e = s.partial_copy(p, t);
      set_edge(work, s, e, faces[0], faces[1], s.vertex(p, j), s.vertex(p, j + 1));
      void *curve = nullptr;
      const int type = rot_sweep_profile_copy(s.slots, s.curves[j], s.turn[p], true, &curve);
      set_curve(work, s, e, type, curve);
    }
    if (s.on_axis(j)) continue;
    const int q = s.s0 + j;
    for (int span = 0; span < s.spans; ++span) {
      const int e = s.partial_arc(span, q);
      set_edge(work, s, e, s.partial_face(span, q - 1), s.partial_face(span, q),
               s.chain_vertex(span, q), s.chain_vertex(span + 1, q));
      set_curve(work, s, e, GCO_CONIC,
                rot_sweep_arc(s.sweep, s.F, s.P(0, j), s.angles[span], s.angles[span + 1]));
    }
  }
  for (int end = 0; end < 2; ++end) {
    if (!(end ? s.s1 : s.s0)) continue;
    const int t = end ? s.m() - 1 : 0, j = end ? s.n : 0;
    for (int p = 0; p < s.positions; ++p) {
      int faces[2];
      copy_faces(s, p, t, true, faces);
      const int e = s.partial_copy(p, t);
      // Both radial lines run from the foot on the axis out to the profile's end, so the line at
      // the end of the chain runs against the chain. The string below must keep the same direction
      // as the edge's vertices.
      set_edge(work, s, e, faces[0], faces[1], s.foot_vertex(end), s.vertex(p, j));
      set_curve(work, s, e, GCO_STRING, line_string(s.feet[end], s.P(p, j)));
    }
  }
  // The axis edge runs from the end of the chain back to its start, which closes the loop. An end
  // without a foot is a pole and uses its own snapped point.
  const double *first = s.s0 ? s.feet[0] : s.P(0, 0), *last = s.s1 ? s.feet[1] : s.P(0, s.n);
  set_edge(work, s, s.axis_edge(), s.start_cap(), s.end_cap(), s.chain_vertex(0, s.m()),
           s.chain_vertex(0, 0));
  set_curve(work, s, s.axis_edge(), GCO_STRING, line_string(last, first));
}

// ---- vertices ------------------------------------------------------------------------------

void add_vertex(prim_work &work, const open_solid &s, int id, const double *at,
                const std::vector<int> &edges) {
  work.set(id - s.b, GCO_VERTEX,
           create_vertex(2300, at, s.b, static_cast<int>(edges.size()), edges.data()));
}

void full_vertices(open_solid &s, prim_work &work) {
  for (int p = 0; p < 2; ++p)
    for (int j = 0; j <= s.n; ++j) {
      // A pole has a single vertex, added at position 0. This also means its point at position 1,
      // which was computed before snapping, is never read.
      if (p == 1 && s.on_axis(j)) continue;
      std::vector<int> edges;
      if (s.on_axis(j)) {
        const int i = j == 0 ? 0 : s.n - 1;
        // A pole is met only by the two copies of the curve that ends there; a lone curve with two
        // poles gives the same pair to both.
        edges = {s.full_copy(0, i), s.full_copy(1, i)};
      } else if (j == 0 || j == s.n) {
        edges = {s.full_copy(p, j == 0 ? 0 : s.n - 1), s.full_arc(0, j), s.full_arc(1, j)};
      } else {
        edges = {s.full_copy(p, j), s.full_copy(p, j - 1), s.full_arc(0, j), s.full_arc(1, j)};
      }
      add_vertex(work, s, s.vertex(p, j), s.P(p, j), edges);
    }
}

void partial_vertices(open_solid &s, prim_work &work) {
  const int m = s.m();
  for (int p = 0; p < s.positions; ++p)
    for (int j = 0; j <= s.n; ++j) {
      if (s.on_axis(j)) continue;
      const int q = s.s0 + j;
      // Both neighbours exist for any point off the axis, because an end point has its radial line
      // as the missing neighbour.
      std::vector<int> edges = {s.partial_copy(p, q - 1), s.partial_copy(p, q)};
      // Only the middle position of a three-position sweep touches arcs of both spans, giving four
      // edges; the outer positions have one arc and three edges.
      if (p > 0 && p < s.positions - 1) {
        edges.push_back(s.partial_arc(1, q));
        edges.push_back(s.partial_arc(0, q));
      } else {
        edges.push_back(s.partial_arc(p == 0 ? 0 : s.spans - 1, q));
      }
      add_vertex(work, s, s.vertex(p, j), s.P(p, j), edges);
    }
  // The two chain ends on the axis, foot or pole, are shared by all positions. Each collects one
  // copy per position plus the axis edge, so four edges with three positions.
  for (int end = 0; end < 2; ++end) {
    const int t = end ? m - 1 : 0;
    std::vector<int> edges;
    for (int p = 0; p < s.positions; ++p) edges.push_back(s.partial_copy(p, t));
    edges.push_back(s.axis_edge());
    const bool foot = end ? s.s1 : s.s0;
    const int id = foot ? s.foot_vertex(end) : s.vertex(0, end ? s.n : 0);
    add_vertex(work, s, id, foot ? s.feet[end] : s.P(0, end ? s.n : 0), edges);
  }
}

// ---- the variants ---------------------------------------------------------------------------

// Each variant's face, edge and vertex steps. The full turn has rules of its
// own; the two partial sweeps share theirs, working from the positions and
// spans of the solid record.
int rot_sweep_open_full_faces(open_solid &s, const gco_string **, prim_work &work) {
  full_faces(s, work);
  return 0;
}
void rot_sweep_open_full_edges(open_solid &s, prim_work &work) { full_edges(s, work); }
void rot_sweep_open_full_vertices(open_solid &s, prim_work &work) { full_vertices(s, work); }
int rot_sweep_open_over_half_faces(open_solid &s, const gco_string **lines, prim_work &work) {
  partial_faces(s, lines, work);
  return 0;
}
void rot_sweep_open_over_half_edges(open_solid &s, prim_work &work) { partial_edges(s, work); }
void rot_sweep_open_over_half_vertices(open_solid &s, prim_work &work) {
  partial_vertices(s, work);
}
int rot_sweep_open_up_to_half_faces(open_solid &s, const gco_string **lines, prim_work &work) {
  partial_faces(s, lines, work);
  return 0;
}
void rot_sweep_open_up_to_half_edges(open_solid &s, prim_work &work) { partial_edges(s, work); }
void rot_sweep_open_up_to_half_vertices(open_solid &s, prim_work &work) {
  partial_vertices(s, work);
}

struct open_steps {
  int (*faces)(open_solid &, const gco_string **, prim_work &);
  void (*edges)(open_solid &, prim_work &);
  void (*vertices)(open_solid &, prim_work &);
};

// Indexed by variant: 0 is the full turn, 1 over half a turn, 2 up to half. The order must match
// the numbers passed by the three entry points at the end.
constexpr open_steps kOpenSteps[3] = {
    {rot_sweep_open_full_faces, rot_sweep_open_full_edges, rot_sweep_open_full_vertices},
    {rot_sweep_open_over_half_faces, rot_sweep_open_over_half_edges,
     rot_sweep_open_over_half_vertices},
    {rot_sweep_open_up_to_half_faces, rot_sweep_open_up_to_half_edges,
     rot_sweep_open_up_to_half_vertices},
};

// The reference point of the sense: the middle of the first segment, or the
// middle of a lone curve whose ends both lie on the axis.
void reference_point(const open_solid &s, double *X) {
  // With both ends on the axis the chord's middle would lie on the axis too and could not show
  // which side the profile is on, so a point of the curve itself is used.
  if (s.n == 1 && s.k() == 0) {
    const double half = 0.5;
    eval_curve_points(s.slots, s.curves[0], 1, &half, 1, X);
    return;
  }
  for (int c = 0; c < 3; ++c) X[c] = 0.5 * (s.points[c] + s.points[3 + c]);
}

int build_open_solid(open_solid &s, const open_steps &steps, const double (*R)[12],
                     prim_work &work) {
  const int n = s.n;
  const double *A = s.sweep->axis_origin, *a = s.sweep->axis_dir;
  double N[3];
  rot_sweep_axis_frame(s.sweep, s.u, N);
  s.points.assign(3 * (n + 1) * s.positions, 0.0);
  const double zero = 0, one = 1;
  // Each curve gives only its start point and the last one also its end, so the curves must be
  // ordered with each starting where the previous one ends.
  for (int j = 0; j < n; ++j)
    eval_curve_points(s.slots, s.curves[j], 1, &zero, 1, &s.points[3 * j]);
  eval_curve_points(s.slots, s.curves[n - 1], 1, &one, 1, &s.points[3 * n]);
  if (s.full)
    for (int j = 0; j <= n; ++j)
      rot_sweep_turn_point(R[3], A, &s.points[3 * j], &s.points[3 * (n + 1 + j)]);
  int flags[2];
  rot_sweep_ends_off_axis(s.sweep, s.u, &s.points[0], &s.points[3 * n], flags);
  // From here on the layout helpers are valid, as the flags they depend on are known.
  s.s0 = flags[0];
  s.s1 = flags[1];
  if (!s.s0) rot_sweep_snap_end_to_axis(0, s.slots, s.curves[0], s.sweep, &s.points[0]);
  if (!s.s1) rot_sweep_snap_end_to_axis(1, s.slots, s.curves[n - 1], s.sweep, &s.points[3 * n]);
  // The foot is A + ((P - A) . a) a, which relies on the axis direction having unit length. With A
  // at the origin, a = (0, 0, 1) and P = (2, 0, 5) it is (0, 0, 5). Turning about the axis does
  // not move it, so it serves all positions.
  for (int end = 0; end < 2; ++end) {
    const double *P = &s.points[3 * (end ? n : 0)];
    double d[3];
    kmdVectorSubtract(d, P, A);
    const double t = kmdVectorDot(d, a);
    for (int c = 0; c < 3; ++c) s.feet[end][c] = A[c] + t * a[c];
  }
  gco_string *lines[3] = {nullptr, nullptr, nullptr};
  // These lines must be made before the points are turned below, because the caps receive them
  // together with a turn record. The third line closes the profile along the axis.
  if (!s.full) {
    if (s.s0) lines[0] = line_string(s.feet[0], &s.points[0]);
    if (s.s1) lines[1] = line_string(&s.points[3 * n], s.feet[1]);
    lines[2] = line_string(s.s1 ? s.feet[1] : &s.points[3 * n], s.s0 ? s.feet[0] : &s.points[0]);
  }
  double X[3];
  // The sense is also taken from the unturned profile, so this has to stay ahead of the code that
  // moves the points to their positions.
  reference_point(s, X);
  rot_sweep_sense(s.sweep, s.u, N, X, s.F, &s.sense);
  if (s.positions == 3) {
    rot_sweep_place_points(s.points.data(), n + 1, A, R[0], R[3]);
  } else if (!s.full) {
    // The points at position 0 are replaced by the profile turned to the start angle. R[4] is then
    // applied to that result, not to the original profile, to reach the other position.
    for (int j = 0; j <= n; ++j) {
      double at[3];
      rot_sweep_turn_point(R[0], A, &s.points[3 * j], at);
      for (int c = 0; c < 3; ++c) s.points[3 * j + c] = at[c];
      rot_sweep_turn_point(R[4], A, at, &s.points[3 * (n + 1 + j)]);
    }
  }
  // The new solid starts at the current end of the block, so solids of earlier contours keep their
  // ids.
  s.b = work.count;
  if (work.grow(s.slot_count()) < 0) {
    for (gco_string *&l : lines) free_string(&l);
    return -1;
  }
  const int nfaces = s.face_count();
  std::vector<int> faces(nfaces);
  // The list covers every face slot in order: b + 2, b + 4 and so on, the same places the face
  // helpers return.
  for (int f = 0; f < nfaces; ++f) faces[f] = s.b + 2 + 2 * f;
  gco_data &solid = work.slots[s.b];
  solid.header->dependency = 'n';
  work.set(s.b, GCO_BREP, create_bsolid(2400, 0, 1, &nfaces, faces.data()));
  // Ids in the records are block-relative to the work block; set() takes
  // slots relative to the solid, so shift the work view while building.
  prim_work view{work.slots + s.b, work.count - s.b, work.source};
  const gco_string *held[3] = {lines[0], lines[1], lines[2]};
  steps.faces(s, held, view);
  steps.edges(s, view);
  steps.vertices(s, view);
  // The lines were only input for the caps. The solid's own radial and axis edges get strings of
  // their own from line_string().
  for (gco_string *&l : lines)
    if (l) free_string(&l);
  return 0;
}

int convert_rot_sweep_open(int variant, const gco_data &primitive, gco_data *slots, gco_data **out,
                           int *count) {
  const auto *sweep =
      static_cast<const gco_prswp *>(static_cast<gco_psol *>(primitive.body)->record);
  const double pi = pi_value(), t0 = sweep->angle1, t1 = sweep->angle2, h = (t1 - t0) / 2;
  double u[3], N[3], R[5][12];
  rot_sweep_records(sweep, variant == 0, u, N, R);
  prim_work work;
  work.source = primitive.header;
  const gco_cont_def *def = sweep->contour;
  for (int c = 0; c < def->sol_count; ++c) {
    const gco_cont_sol *sol = def->sols[c];
    // Only contours with exactly one domain and at least one curve are converted; others are
    // skipped without an error. The count is tested first, so doms[0] is read only when it exists.
    if (sol->dom_count != 1 || sol->doms[0]->curve_count < 1) continue;
    open_solid s;
    s.sweep = sweep;
    s.slots = slots;
    s.curves = sol->doms[0]->curves;
    s.n = sol->doms[0]->curve_count;
    s.full = variant == 0;
    s.positions = variant == 1 ? 3 : 2;
    s.spans = variant == 2 ? 1 : 2;
    s.frame = rot_sweep_frame(sweep);
    if (variant == 0) {
      // The closed turn is cut at pi, giving two half-turn faces per curve. The turn entries point
      // into the local array R, so the solid record must not outlive this call.
      s.angles = {0, pi, 2 * pi};
      s.turn = {nullptr, R[3]};
    } else if (variant == 1) {
      // More than half a turn is split at its middle: from 0 to 3pi/2, h is 3pi/4 and the
      // boundaries are 0, 3pi/4 and 3pi/2.
      s.angles = {t0, t0 + h, t1};
      s.turn = {R[0], R[1], R[2]};
    } else {
      s.angles = {t0, t1};
      s.turn = {R[0], R[2]};
    }
    if (build_open_solid(s, kOpenSteps[variant], R, work) != 0) {
      // A failure drops the whole block, including solids already finished, and leaves out and
      // count untouched.
      work.release();
      return -1;
    }
    work.slots[s.b].status = primitive.status;
  }
  *out = work.slots;
  *count = work.count;
  return 0;
}

} // namespace

// Two spans and two positions, with discs at the ends off the axis and no caps.
int convert_rot_sweep_open_full(gco_data primitive, gco_data *slots, gco_data **out, int *count) {
  return convert_rot_sweep_open(0, primitive, slots, out, count);
}
// Two spans over three positions, closed by two caps.
int convert_rot_sweep_open_over_half(gco_data primitive, gco_data *slots, gco_data **out,
                                     int *count) {
  return convert_rot_sweep_open(1, primitive, slots, out, count);
}
// One span between two positions, closed by two caps.
int convert_rot_sweep_open_up_to_half(gco_data primitive, gco_data *slots, gco_data **out,
                                      int *count) {
  return convert_rot_sweep_open(2, primitive, slots, out, count);
}
