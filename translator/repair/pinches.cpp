// Face self-intersection and pinch repair: at a place where a face's
// boundary crosses itself or two of its edges come within the heal tolerance
// (the FACE_SELF_INTERSECT and FACE_MIN_WIDTH attributes), the boundary is
// made to pass through one vertex; then two loops become one, a loop is cut
// in two, or the face is split into two faces on two copies of its surface.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

namespace {

// Repairs the recorded bad places of a face one at a time. heal_face makes sure the face has been
// analysed and has parameter curves, repair_places reads a place, and split_face_at_pinch turns
// its two ids into two pinch_vertex values, pairs of flat positions before and after a vertex. A
// join or split routine then edits the loops as vectors, and set_loops writes them back, passing
// curve pointers on without copying. Positions go stale once an edge is split or loops are
// replaced, so vertices are read and merged in the right order around those steps.
constexpr int kCrossKey = 5030, kNarrowKey = 5035;

// One entry of a face's loops, its curve owned by whichever loop holds it.
struct use_entry {
  int id, dir;
  gco_pcurve *curve;
};
using loop_list = std::vector<std::vector<use_entry>>;

// The face stores its loops end to end in flat arrays, so one index runs across the loop borders:
// with nedges {4, 2} the second loop takes entries 4 and 5. The curve pointers stay shared with
// the face.
loop_list loops_of(const gco_face *f) {
  loop_list loops(f->ndom);
  for (int d = 0, at = 0; d < f->ndom; ++d)
    for (int k = 0; k < f->nedges[d]; ++k, ++at)
      loops[d].push_back(
          {f->edgeptr[at], f->direction[at], f->edgecurve ? f->edgecurve[at] : nullptr});
  return loops;
}

// Replaces the face's loops; false (nothing changed) when memory runs out.
bool set_loops(gco_face *f, const loop_list &loops) {
  size_t total = 0;
  for (const auto &l : loops) total += l.size();
  const size_t room = std::max<size_t>(total, 1);
  int *counts = static_cast<int *>(std::calloc(std::max<size_t>(loops.size(), 1), sizeof(int)));
  int *ids = static_cast<int *>(std::calloc(room, sizeof(int)));
  int *dirs = static_cast<int *>(std::calloc(room, sizeof(int)));
  auto **curves = static_cast<gco_pcurve **>(std::calloc(room, sizeof(gco_pcurve *)));
  if (!counts || !ids || !dirs || !curves) {
    std::free(counts), std::free(ids), std::free(dirs), std::free(curves);
    return false;
  }
  size_t at = 0;
  for (size_t d = 0; d < loops.size(); ++d) {
    counts[d] = static_cast<int>(loops[d].size());
    for (const use_entry &u : loops[d]) ids[at] = u.id, dirs[at] = u.dir, curves[at++] = u.curve;
  }
  // The arrays are freed but not the curves in them, since the new loops may hold the same
  // pointers. A curve missing from the new loops must already belong to another face.
  std::free(f->nedges), std::free(f->edgeptr), std::free(f->direction), std::free(f->edgecurve);
  f->nedges = counts, f->edgeptr = ids, f->direction = dirs, f->edgecurve = curves;
  f->ndom = static_cast<int>(loops.size());
  return true;
}

int end_vertex_of_use(gco_block *block, const gco_face *f, int position) {
  const gco_edge *e = edge_of(block, f->edgeptr[position]);
  return e ? use_end(e, f->direction[position]) : -1;
}

// The first use in loop order of the id as an edge, or of an edge on the
// curve of that id.
int locate_pinch_use(gco_block *block, const gco_face *f, int id) {
  const bool edge = live_entity_type(block, id) == GCO_EDGE;
  for (int k = 0; k < gco_face_entry_count(f); ++k) {
    const gco_edge *e = f->edgeptr[k] > 0 ? edge_of(block, f->edgeptr[k]) : nullptr;
    if (e && (edge ? f->edgeptr[k] == id : e->curve == id)) return k;
  }
  return -1;
}

// The split vertex of a use and the point X; *split set when the edge was
// split at X (the new entry at position + 1).
bool pinch_vertex_at(gco_block *block, int face, int position, const double *X, double tol,
                     pinch_vertex &sv, bool *split) {
  gco_face *f = face_of(block, face);
  const int id = f->edgeptr[position];
  const gco_edge *e = edge_of(block, id);
  const gco_vertex *a = e ? vertex_of(block, e->vertices[0]) : nullptr;
  const gco_vertex *b = e ? vertex_of(block, e->vertices[1]) : nullptr;
  if (!a || !b) return false;
  // The distances to the two end vertices select the case. For an edge from 0 to 10 with tol 0.1,
  // X at 0.05 uses the existing first vertex and X at 4 splits the edge. With both ends within tol
  // the whole edge stands for the vertex, and before equals after.
  const double d0 = distance3(X, a->xyz), d1 = distance3(X, b->xyz);
  *split = false;
  if (d0 < tol && d1 < tol) return sv.before = sv.after = position, sv.whole = true, true;
  if (d0 < tol || d1 < tol) {
    const int v = e->vertices[d0 < tol ? 0 : 1];
    int other = -1, loop = 0, in_loop = 0, at = 0;
    if (adjacent_loop_edge(block, face, id, v, &other) != 0 ||
        find_face_edge_use(f, other, &loop, &in_loop, &at) != 0)
      return false;
    // before must be the use arriving at v and after the one leaving it, so the neighbour goes on
    // the side this use doesn't cover. If use 4 starts at v and its neighbour is use 3, before is
    // 3 and after is 4.
    const bool ends_here = use_end(e, f->direction[position]) == v;
    sv.before = ends_here ? position : at;
    sv.after = ends_here ? at : position;
    return true;
  }
  if (split_edge_at_point(block, id, X, tol) != 0) return false;
  *split = true;
  sv.before = position, sv.after = position + 1;
  return true;
}

// Keeps an earlier pair valid once the use at position has been split and an entry added behind
// it. After a split at 5, position 7 becomes 8 while 5 still names the first half.
void shift_after(pinch_vertex &sv, int position) {
  if (sv.before > position) ++sv.before;
  if (sv.after > position) ++sv.after;
}

// Twice the enclosed area of a chain of uses, negative for one running
// counter-clockwise in (u, v); the chord terms close the gaps when asked.
bool lobe_area(const std::vector<use_entry> &chain, bool chords, double *sum) {
  *sum = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    double area = 0, here[6], prev[6];
    const use_entry &u = chain[i], &p = chain[(i + chain.size() - 1) % chain.size()];
    if (!u.curve || get_pcurve_uv_area_u(u.curve, &area) != 0) return false;
    *sum += area;
    // The chord from the previous curve's end to this one's start adds twice the trapezoid below
    // it, in step with the doubled curve areas. From (2, 1) to (2.5, 1) that is 0.5 * (1 + 1) = 1.
    // The first use is paired with the last, which closes the chain.
    if (!chords) continue;
    if (!p.curve || get_pcurve_end_points(p.curve, prev) != 0 ||
        get_pcurve_end_points(u.curve, here) != 0)
      return false;
    *sum += (here[0] - prev[3]) * (prev[4] + here[1]);
  }
  return true;
}

// Merges the end vertices of the uses before the two split vertices.
int merge_pinch_vertices(gco_block *block, int face, const pinch_vertex &a, const pinch_vertex &b,
                         double tol) {
  const gco_face *f = face_of(block, face);
  const int va = end_vertex_of_use(block, f, a.before), vb = end_vertex_of_use(block, f, b.before);
  if (va < 0 || vb < 0) return -1;
  return va == vb ? 0 : merge_vertices(block, va, vb, tol);
}

// A new face on a copy of F's surface holding the loops, inserted after F in
// its solid; the moved edges name it in place of F. Its id, or -1.
int new_face_from_loops(gco_block *block, int face, const loop_list &loops) {
  // Room is made first because growing may move the slots. The surface copy goes to S and the face
  // to G, both past the current count, which rises only once the solid lists the new face.
  if (block->count + 3 > block->capacity && grow_gco_block(block, 100) != 0) return -1;
  gco_face *f = face_of(block, face);
  const int S = block->count, G = S + 1;
  if (copy_gco_data_entity(block->slots, f->surfid, block->slots, S) != 0) return -1;
  size_t total = 0;
  for (const auto &l : loops) total += l.size();
  gco_face *g = create_face(2100, f->solid, S, static_cast<int>(loops.size()),
                            static_cast<int>(total), f->dirn);
  if (!g || !set_loops(g, loops)) {
    if (g) free_face(&g);
    release_gco_slot(block->slots, S);
    return -1;
  }
  gco_data &slot = block->slots[G];
  slot.status = block->slots[face].status;
  slot.parent = block->slots[face].parent;
  slot.header = copy_entity_header(&block->slots[face].header);
  slot.body = g;
  for (const auto &l : loops)
    for (const use_entry &u : l)
      if (gco_edge *e = u.id > 0 ? edge_of(block, u.id) : nullptr) {
        // One reference moves per use. A seam edge names this face in both entries: if both uses
        // move, the first pass changes faces[0] and the second faces[1]; if one moves, the other
        // entry keeps the old face.
        if (e->faces[0] == face)
          e->faces[0] = G;
        else if (e->nfaces > 1 && e->faces[1] == face)
          e->faces[1] = G;
      }
  gco_bsolid *s = solid_of(block, f->solid);
  int total_faces = solid_face_count(s), at = 0, shell = 0;
  for (int k = 0, first = 0; k < s->nshells; first += s->nfaces[k], ++k)
    for (int i = 0; i < s->nfaces[k]; ++i)
      if (s->faces[first + i] == face) at = first + i, shell = k;
  int *faces = static_cast<int *>(std::realloc(s->faces, (total_faces + 1) * sizeof(int)));
  if (!faces) return -1;
  s->faces = faces;
  // The tail shifts from the back so that nothing is overwritten. With faces {7, 9, 12} and face 9
  // split, 12 moves to index 3 and the new face takes index 2. heal_face finds new faces by this
  // position.
  for (int k = total_faces; k > at + 1; --k) faces[k] = faces[k - 1];
  faces[at + 1] = G;
  ++s->nfaces[shell];
  block->count += 2;
  return G;
}

// Where an inner loop goes: 1 with lobe 1, 2 with lobe 2, 0 undecided.
int place_inner_loop(const std::vector<use_entry> &loop, int n1, const double *p1, int n2,
                     const double *p2) {
  for (const use_entry &u : loop) {
    if (!u.curve) continue;
    // A sample decides when it is inside one lobe and outside the other. In both or in neither it
    // says nothing, and the next sample or curve is tried.
    for (double t : {0.3333, 0.6666}) {
      double q[3];
      if (eval_pcurve_points(u.curve, 1, &t, 1, q) != 0) continue;
      const int in1 = point_in_uv_polygon_by_crossings(n1, p1, q);
      const int in2 = point_in_uv_polygon_by_crossings(n2, p2, q);
      if (in1 == 0 && in2 != 0) return 1;
      if (in1 != 0 && in2 == 0) return 2;
    }
  }
  return 0;
}

bool lobe_polygon(const std::vector<use_entry> &lobe, int *n, double **points) {
  std::vector<gco_pcurve *> curves;
  for (const use_entry &u : lobe) curves.push_back(u.curve);
  return sample_loop_uv_polygon(static_cast<int>(curves.size()), curves.data(), n, points) == 0;
}

// The uses of a loop from one loop position round to another, wrapping.
std::vector<use_entry> cyclic_run(const std::vector<use_entry> &loop, int from, int to) {
  std::vector<use_entry> out;
  const int n = static_cast<int>(loop.size());
  // Both ends are included: with five uses, from 3 to 1 gives 3, 4, 0, 1. The size test stops the
  // walk after one turn.
  for (int k = from; static_cast<int>(out.size()) < n; k = (k + 1) % n) {
    out.push_back(loop[k]);
    if (k == to) break;
  }
  return out;
}

// The two lobes of a loop cut at the two split vertices (loop positions):
// lobe 2 from the use after the first to the use before the second, lobe 1
// the rest, starting where the loop starts when it runs through there.
void cut_lobes(const std::vector<use_entry> &loop, int b1, int a1, int b2, int a2,
               std::vector<use_entry> &lobe1, std::vector<use_entry> &lobe2) {
  lobe2 = cyclic_run(loop, a1, b2);
  lobe1 = cyclic_run(loop, a2, b1);
  // Here lobe 1 wraps past the loop's end and is turned to begin at position 0 again. With six
  // uses and b1, a1, b2, a2 = 1, 2, 3, 4, it starts as {4, 5, 0, 1}; head is 2, so it becomes {0,
  // 1, 4, 5}.
  if (a2 > b1 && a2 > 0) {
    const int head = static_cast<int>(loop.size()) - a2;
    if (head < static_cast<int>(lobe1.size()))
      std::rotate(lobe1.begin(), lobe1.begin() + head, lobe1.end());
  }
}

} // namespace

// Returns 0 inside and -1 outside, judged by the nearest segments above and below the point. The
// inside lies left of a counter-clockwise boundary, so the upper one must run left and the lower
// one right. The unit square run counter-clockwise gives 0 for (0.5, 0.5); run clockwise it gives
// -1. The last point isn't joined to the first, so a closed polygon has to repeat its start.
int point_in_uv_polygon_by_crossings(int n, const double *points, const double *P) {
  if (n < 2) return -1;
  double umin = points[0], umax = points[0], vmin = points[1], vmax = points[1];
  for (int i = 1; i < n; ++i) {
    umin = std::min(umin, points[2 * i]), umax = std::max(umax, points[2 * i]);
    vmin = std::min(vmin, points[2 * i + 1]), vmax = std::max(vmax, points[2 * i + 1]);
  }
  if (P[0] < umin || P[0] > umax || P[1] < vmin || P[1] > vmax) return -1;
  const double m = 1e-5 * (umax - umin);
  double above = 1e300, below = 1e300;
  bool above_left = false, below_right = false;
  for (int i = 0; i + 1 < n; ++i) {
    const double *a = points + 2 * i, *b = points + 2 * i + 2;
    double lo = std::min(a[0], b[0]), hi = std::max(a[0], b[0]);
    if (hi - lo <= 0) continue;
    // The overlap stops a vertical line through a shared corner from slipping between two segments
    // by rounding. Segments no wider than ten margins keep their exact range, as the overlap would
    // be large beside them.
    if (hi - lo > 10 * m) lo -= m, hi += m;
    if (P[0] < lo || P[0] > hi) continue;
    const double v = a[1] + (b[1] - a[1]) * (P[0] - a[0]) / (b[0] - a[0]);
    if (v >= P[1] && v - P[1] < above) above = v - P[1], above_left = b[0] < a[0];
    if (v < P[1] && P[1] - v < below) below = P[1] - v, below_right = b[0] > a[0];
  }
  return above < 1e300 && below < 1e300 && above_left && below_right ? 0 : -1;
}

// Tells whether the edge at position i is doubled by the next edge in its loop: 1 if so, 0 if not
// or if no usable next edge exists, -1 if this edge can't be evaluated.
int edge_runs_along_next(gco_block *block, int face, int i, double tol) {
  if (i < 0) return 0;
  const gco_face *f = face_of(block, face);
  const int E = f && i < gco_face_entry_count(f) ? f->edgeptr[i] : 0;
  const gco_edge *e = E > 0 ? edge_of(block, E) : nullptr;
  double t0 = 0, t1 = 0;
  if (!e || get_edge_param_range(block->slots, E, &t0, &t1) != 0) return -1;
  if (f->direction[i] < 1) std::swap(t0, t1);
  const double range = t1 - t0, delta = 0.001 * range;
  const int type = live_entity_type(block, e->curve);
  int count = type == GCO_CONIC    ? span_piece_count(std::fabs(range), 10, 2)
              : type == GCO_STRING ? 5
              : type == GCO_PCURVE
                  ? static_cast<gco_pcurve *>(block->slots[e->curve].body)->npoints + 3
                  : 10;
  if (count < 0) return -1;
  if (type == GCO_CONIC) count = std::max(5, count);
  std::vector<double> t(count), p(3 * count);
  // Samples keep 0.1 percent of the range away from both ends, because the edges meet at their
  // common vertex anyway. A range of 0 to 1 is sampled from 0.001 to 0.999.
  for (int k = 0; k < count; ++k) t[k] = t0 + delta + (range - 2 * delta) * k / (count - 1);
  if (eval_curve_points(block->slots, e->curve, count, t.data(), 0, p.data()) != 0) return -1;
  int N = -1;
  double lo = 0, hi = 0;
  if (adjacent_loop_edge(block, face, E, use_end(e, f->direction[i]), &N) != 0 || N == E ||
      get_edge_param_range(block->slots, N, &lo, &hi) != 0)
    return 0;
  const gco_edge *n = edge_of(block, N);
  const double widen = 1e-4 * (hi - lo);
  int close = 0;
  for (int k = 0; k < count; ++k) {
    double foot[3], u = 0, d = 0;
    // A sample whose foot falls beyond the next edge is left out, as that edge may be shorter. One
    // that faces it farther away than tol settles the answer as 0. In the end more than half must
    // be close, three out of five.
    if (project_point_to_curve(block->slots, n->curve, &p[3 * k], foot, &u, &d) != 0 ||
        !(u > lo - widen && u < hi + widen))
      continue;
    if (d > tol) return 0;
    ++close;
  }
  return close > count / 2 ? 1 : 0;
}

// Moves X to the computed meeting point of two curves. The result is 0 on every path: if an id is
// no curve, the solver fails or the point is outside either curve's extents, X keeps its value and
// the caller goes on with that.
int refine_intersection_point(gco_block *block, int a, int b, double *X) {
  const int ta = live_entity_type(block, a), tb = live_entity_type(block, b);
  if (!is_edge_curve_type(ta) || !is_edge_curve_type(tb)) return 0;
  void *ca = block->slots[a].body, *cb = block->slots[b].body;
  const double tol = 1e-6 / (model_unit_factor > 0 ? model_unit_factor : 1);
  double point[3] = {X[0], X[1], X[2]}, ua = 0, ub = 0, foot[3], d = 0, s = 0, e = 0;
  if (!ca || !cb || intersect_curve_pair(ca, ta, cb, tb, point, tol, &ua) != 0 ||
      project_point_to_curve_record(cb, tb, point, tol, foot, &ub, &d) != 0)
    return 0;
  if (get_curve_extents(block->slots, a, &s, &e) != 0 || ua < std::min(s, e) || ua > std::max(s, e))
    return 0;
  if (get_curve_extents(block->slots, b, &s, &e) != 0 || ub < std::min(s, e) || ub > std::max(s, e))
    return 0;
  for (int c = 0; c < 3; ++c) X[c] = point[c];
  return 0;
}

int join_loops_at_pinch(gco_block *block, int face, int la, int lb, pinch_vertex v1,
                        pinch_vertex v2, double tol) {
  gco_face *f = face_of(block, face);
  if (la > lb) std::swap(la, lb), std::swap(v1, v2);
  // A whole edge standing for a vertex has no place to cut a loop at.
  if (v1.whole || v2.whole) return -1;
  int fa = 0, ea = 0, fb = 0, eb = 0;
  loop_bounds(f, la, &fa, &ea);
  loop_bounds(f, lb, &fb, &eb);
  loop_list loops = loops_of(f);
  // Loop a up to its split vertex, loop b once round from its split vertex
  // (wrapping at its end), then the rest of loop a.
  std::vector<use_entry> A = loops[la], B = loops[lb];
  std::rotate(A.begin(), A.begin() + (v1.after - fa), A.end());
  std::rotate(B.begin(), B.begin() + (v2.after - fb), B.end());
  // Both runs now begin behind their split vertices. With a0 a1 a2 a3 cut before a2 and b0 b1 cut
  // before b1, joined is a2 a3 a0 a1 b1 b0. head is 4 - 2 = 2, and turning by it gives a0 a1 b1 b0
  // a2 a3.
  std::vector<use_entry> joined = A;
  joined.insert(joined.end(), B.begin(), B.end());
  const int head = v1.after - fa > 0 ? static_cast<int>(A.size()) - (v1.after - fa) : 0;
  std::rotate(joined.begin(), joined.begin() + head, joined.end());
  const int va = end_vertex_of_use(block, f, v1.before),
            vb = end_vertex_of_use(block, f, v2.before);
  loops[la] = joined;
  loops.erase(loops.begin() + lb);
  if (!set_loops(f, loops)) return -1;
  if (va != vb && merge_vertices(block, va, vb, tol) != 0) return -1;
  return 0;
}

int split_outer_loop_at_pinch(gco_block *block, int face, pinch_vertex v1, pinch_vertex v2,
                              double tol) {
  gco_face *f = face_of(block, face);
  if (v1.after > v2.after) std::swap(v1, v2);
  loop_list loops = loops_of(f);
  std::vector<use_entry> lobe1, lobe2;
  cut_lobes(loops[0], v1.before, v1.after, v2.before, v2.after, lobe1, lobe2);
  double s1 = 0, s2 = 0;
  if (!lobe_area(lobe1, true, &s1) || !lobe_area(lobe2, true, &s2)) return -1;
  // Two clockwise lobes can't bound two faces, so the place is refused before the vertices are
  // merged.
  if (s1 > 0 && s2 > 0) return -1;
  if (merge_pinch_vertices(block, face, v1, v2, tol) != 0) return -1;
  // Lobes of opposite sense aren't separated either. The vertices are one by now, and the loop
  // stays whole, passing through that vertex twice.
  if ((s1 < 0 && s2 > 0) || (s1 > 0 && s2 < 0)) return 0;
  // Each inner loop goes with the lobe that holds it; one that no sample
  // places stays with this face, so that no hole is lost.
  loop_list with1 = {lobe1}, with2 = {lobe2};
  if (loops.size() > 1) {
    int n1 = 0, n2 = 0;
    double *p1 = nullptr, *p2 = nullptr;
    if (!lobe_polygon(lobe1, &n1, &p1) || !lobe_polygon(lobe2, &n2, &p2)) {
      std::free(p1), std::free(p2);
      return -1;
    }
    for (size_t k = 1; k < loops.size(); ++k)
      (place_inner_loop(loops[k], n1, p1, n2, p2) == 1 ? with1 : with2).push_back(loops[k]);
    std::free(p1), std::free(p2);
  }
  if (new_face_from_loops(block, face, with1) < 0) return -1;
  f = face_of(block, face);
  return set_loops(f, with2) ? 0 : -1;
}

int split_inner_loop_at_pinch(gco_block *block, int face, int loop, pinch_vertex v1,
                              pinch_vertex v2, double tol) {
  gco_face *f = face_of(block, face);
  if (v1.after > v2.after) std::swap(v1, v2);
  int first = 0, last = 0;
  loop_bounds(f, loop, &first, &last);
  loop_list loops = loops_of(f);
  std::vector<use_entry> lobe1, lobe2;
  cut_lobes(loops[loop], v1.before - first, v1.after - first, v2.before - first, v2.after - first,
            lobe1, lobe2);
  double s1 = 0, s2 = 0;
  if (!lobe_area(lobe1, false, &s1) || !lobe_area(lobe2, false, &s2)) return -1;
  // Two clockwise lobes are two holes that touch, so no new face comes out of them. If lobe 2 has
  // just two edges and the vertices differ, merging them is the whole repair.
  if (s1 > 0 && s2 > 0) {
    const int va = end_vertex_of_use(block, f, v1.before),
              vb = end_vertex_of_use(block, f, v2.before);
    if (lobe2.size() == 2 && va != vb) return merge_vertices(block, va, vb, tol);
    return -1;
  }
  if (s1 < 0 && s2 < 0) return -1;
  if (merge_pinch_vertices(block, face, v1, v2, tol) != 0) return -1;
  // The lobe with the negative sum runs counter-clockwise, so it bounds material and becomes the
  // outer loop of a new face. Sums of -2 and 6 move lobe 1 and leave lobe 2 as the hole.
  const bool first_moves = s1 < 0;
  if (new_face_from_loops(block, face, {first_moves ? lobe1 : lobe2}) < 0) return -1;
  loops[loop] = first_moves ? lobe2 : lobe1;
  return set_loops(face_of(block, face), loops) ? 0 : -1;
}

int split_face_at_pinch(gco_block *block, int face, int id1, int id2, const double *X, double tol) {
  gco_face *f = face_of(block, face);
  if (!f) return -1;
  int p1 = locate_pinch_use(block, f, id1), p2 = locate_pinch_use(block, f, id2);
  if (p1 < 0 || p2 < 0) return -1;
  // In this order a split at p1 pushes p2 up by one. A later split at p2 disturbs v1 only where
  // one of its positions lies behind p2, as when before wrapped to the loop's end.
  if (p2 < p1) std::swap(p1, p2);
  pinch_vertex v1, v2;
  bool split = false;
  if (!pinch_vertex_at(block, face, p1, X, tol, v1, &split)) return -1;
  if (split && p2 >= p1) ++p2;
  if (!pinch_vertex_at(block, face, p2, X, tol, v2, &split)) return -1;
  if (split) shift_after(v1, p2);
  f = face_of(block, face);
  if (f->edgeptr[v1.before] == f->edgeptr[v2.before]) return -1;
  const int l1 = loop_of_position(f, v1.before), l2 = loop_of_position(f, v2.before);
  if (l1 != l2) return join_loops_at_pinch(block, face, l1, l2, v1, v2, tol);
  int first = 0, last = 0;
  loop_bounds(f, l1, &first, &last);
  int next = 0;
  // Exactly two uses lie between the vertices, as with v1 = (3, 4) and v2 = (5, 6), where uses 4
  // and 5 form a strip. If the first runs along the second they are merged. Should that fail, the
  // solid's topology has to check out before the ordinary split is tried.
  if (next_loop_edge_position(f, v1.after, l1, first, last, &next) == 0 && next == v2.before &&
      v1.after != v2.before) {
    if (edge_runs_along_next(block, face, v1.after, tol) == 1) {
      if (merge_face_edges(block, f->edgeptr[v1.after], f->edgeptr[v2.before], face, tol) == 0)
        return 0;
      if (check_solid_topology(block, face_of(block, face)->solid) != 0) return -1;
    }
  } else if (v2.after == v1.before || v1.after == v2.before) {
    // One use lies between the vertices, as with v1 = (3, 4) and v2 = (4, 5). Deleting it when it
    // is short brings them together without cutting a loop.
    const int edge = f->edgeptr[v2.after == v1.before ? v2.after : v1.after];
    if (is_short_edge(block, edge, tol) == 1) return delete_short_edge(block, edge, tol);
  }
  f = face_of(block, face);
  if (l1 > 0) return split_inner_loop_at_pinch(block, face, l1, v1, v2, tol);
  if (v1.whole || v2.whole) return 0;
  return split_outer_loop_at_pinch(block, face, v1, v2, tol);
}

namespace {

// Where the face sits in its solid: its shell and flat index.
bool face_place(gco_block *block, int face, int *shell, int *index) {
  const gco_face *f = face_of(block, face);
  const gco_bsolid *s = f ? solid_of(block, f->solid) : nullptr;
  if (!s || s->nshells < 1) return false;
  for (int k = 0, first = 0; k < s->nshells; first += s->nfaces[k], ++k)
    for (int i = 0; i < s->nfaces[k]; ++i)
      if (s->faces[first + i] == face) return *shell = k, *index = first + i, true;
  return false;
}

int shell_count(gco_block *block, int solid, int shell) {
  const gco_bsolid *s = solid_of(block, solid);
  return s && shell < s->nshells ? s->nfaces[shell] : 0;
}

// Steps 4 and 5 on one face: its crossings, then its narrow places.
void repair_places(gco_block *block, int face, double tol, bool made) {
  const gco_face *f = face_of(block, face);
  if (!f) return;
  const int k = gco_face_entry_count(f);
  for (int key : {kCrossKey, kNarrowKey}) {
    // A crossing has five values and a narrow place nine. Both start with the two ids; the point
    // begins at index 2 or 3.
    const int n = key == kCrossKey ? 5 : 9, at = key == kCrossKey ? 2 : 3;
    // A repair can bring up further places, so the passes are bounded by the square of the use
    // count on entry: 16 per kind for four uses.
    for (int attempt = 0; attempt < k * k; ++attempt) {
      int row = -1;
      if (!face_of(block, face) || find_attribute(block->slots, face, key, &row) != 0) break;
      double v[9];
      int count = n;
      if (get_attribute_doubles(block->slots, face, row, &count, v) != 0) continue;
      double X[3] = {v[at], v[at + 1], v[at + 2]};
      const char *what = key == kCrossKey ? "self intersect" : "pinch point";
      log_info(made ? "#AMSG00 New face %d has %s at %f, %f, %f\n"
                    : "#AMSG00 Face %d has %s at %f, %f, %f\n",
               face, what, X[0], X[1], X[2]);
      const int solid = face_of(block, face)->solid;
      refine_intersection_point(block, static_cast<int>(v[0]), static_cast<int>(v[1]), X);
      if (split_face_at_pinch(block, face, static_cast<int>(v[0]), static_cast<int>(v[1]), X,
                              tol) != 0) {
        log_info("#AMSG00 Solid %d Face %d fix failed at %f, %f, %f\n", solid, face, X[0], X[1],
                 X[2]);
        // The failed place may still be recorded and would come up again, so this kind is given up
        // and the next one is tried.
        break;
      }
      log_info("#AMSG00 Solid %d Face %d fixed at %f, %f, %f\n", solid, face, X[0], X[1], X[2]);
      if (face_of(block, face)) analyse_face_widths(block, face, tol);
    }
  }
}

} // namespace

int heal_face(gco_block *block, int face, double tol) {
  int shell = 0, p = 0;
  if (!face_place(block, face, &shell, &p)) return -1;
  const int solid = face_of(block, face)->solid;
  const int n = shell_count(block, solid, shell);
  int row = -1;
  if (find_attribute(block->slots, face, kCrossKey, &row) != 0 &&
      find_attribute(block->slots, face, kNarrowKey, &row) != 0)
    analyse_face_widths(block, face, tol);
  const gco_face *f = face_of(block, face);
  const bool made = f->edgecurve && gco_face_entry_count(f) > 0 && !f->edgecurve[0];
  if (made && generate_face_edge_data(block, face) != 0) {
    log_error("Failure to create simple face edge curves - cannot proceed\n");
    return -1;
  }
  repair_places(block, face, tol, false);
  // New faces stand directly behind the old one, so with p = 2 and a shell grown from six faces to
  // seven, i = 6 gives index 3. The shell is counted again on each pass, which also brings in
  // faces split off from a new face.
  for (int i = n; i < shell_count(block, solid, shell); ++i) {
    const int g = solid_face_at(solid_of(block, solid), p + 1 + (i - n));
    if (!face_of(block, g)) continue;
    analyse_face_widths(block, g, tol);
    repair_places(block, g, tol, true);
  }
  // Curves generated for the repair are removed again, provided the face still exists, so it ends
  // without them as it began.
  if (made)
    if (gco_face *g = face_of(block, face))
      for (int k = 0; k < gco_face_entry_count(g) && g->edgecurve; ++k)
        if (g->edgecurve[k]) free_pcurve(&g->edgecurve[k]);
  return 0;
}
