// Edge points of a solid's facetting data: how many points each edge gets
// for the tolerance, where they lie on the curve, which vertex starts each
// run and where each point lies in the parameter space of its faces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// The curve body and entity type of an edge record; null when the curve
// slot holds no live curve.
void *edge_curve(gco_block *block, const ogl_edge_data &edge, int *type) {
  *type = ogl_entity_type(block, edge.curve);
  // The type is handed back even when the result is null, so a caller can still branch on it.
  if (*type != GCO_CONIC && *type != GCO_STRING && *type != GCO_PCURVE) return nullptr;
  return block->slots[edge.curve].body;
}

// The 2-D curve of the edge's use on its face k, or null.
gco_pcurve *face_uv_curve(gco_block *block, const ogl_edge_data &edge, int k, gco_face **face) {
  *face = edge.faces[k] >= 0 ? ogl_face_any(block, edge.faces[k]) : nullptr;
  // The face may be set although null is returned, so the face pointer says nothing about whether
  // a curve was found. The position is checked against the entry count before it indexes the
  // face's arrays.
  if (!*face || edge.face_pos[k] < 0 || edge.face_pos[k] >= gco_face_entry_count(*face))
    return nullptr;
  return (*face)->edgecurve[edge.face_pos[k]];
}

double squared_distance(const double *a, const double *b) {
  double s = 0;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

// ceil(c - 0.01) of the last cumulative count, or -1 for an absurd one.
int distribution_segments(double last_count) { return ogl_whole_count(last_count - 0.01); }

// A pcurve edge whose face 0 holds the edge at its position: the refinement
// can ask that face (and face 1) for its surface.
bool pcurve_edge_qualifies(gco_block *block, const ogl_edge_data &edge) {
  // The face entry must lead back to an edge with the same curve; a position that merely lies in
  // range could belong to another edge after a broken link.
  if (ogl_entity_type(block, edge.curve) != GCO_PCURVE) return false;
  const gco_face *f = ogl_face_body(block, edge.faces[0]);
  if (!f || edge.face_pos[0] < 0 || edge.face_pos[0] >= gco_face_entry_count(f)) return false;
  const auto *e = gco_live_body<gco_edge>(block, f->edgeptr[edge.face_pos[0]], GCO_EDGE);
  return e && e->curve == edge.curve;
}

// A pcurve's distribution in vectors sized for it.
struct pcurve_distribution {
  // counts holds the running segment count reached at the matching entry of params, and last is
  // the index of the final valid entry, so counts[last] is the total. The vectors themselves are
  // longer than last + 1.
  std::vector<double> counts, params;
  std::vector<int> flags;
  int last = 0;
  bool make(gco_pcurve *pc) {
    // Rejecting a null curve here lets callers pass the slot body straight in.
    if (!pc || pc->npoints < 1 || pc->degree < 0) return false;
    const size_t room = 4 * (static_cast<size_t>(pc->npoints) + pc->degree);
    counts.assign(room, 0.0), params.assign(room, 0.0), flags.assign(room, 0);
    return pcurve_segment_distribution(pc, counts.data(), params.data(), flags.data(), &last) == 0;
  }
};

// One walk point of the refinement: its 3-D point and its uv on each face.
struct walk_point {
  double xyz[3];
  double uv[2][2];
  // Tells whether uv[k] holds a value for face k. The flags travel with the point when it is
  // copied, so a finished projection is not repeated.
  bool projected[2] = {false, false};
};

// Evaluates the walk point at curve parameter t (mode 2 through the faces'
// 2-D curves, mode 1 on the pcurve itself).
bool eval_walk_point(gco_block *block, const ogl_edge_data &edge, int mode, double t, double t0,
                     double t1, walk_point &w) {
  // The same walk point object is filled again for each parameter, so flags from its last use must
  // be cleared first.
  w.projected[0] = w.projected[1] = false;
  if (mode == 1) {
    auto *pc = static_cast<gco_pcurve *>(block->slots[edge.curve].body);
    // Only the 3-D position is set in mode 1; face_request projects it onto a face when that
    // face's uv is needed.
    return eval_pcurve_points(pc, 1, &t, 0, w.xyz) == 0;
  }
  // The 2-D curves are evaluated at a fraction of their range, so t is turned into its fraction of
  // the 3-D curve's extents. A range of no width gives 0.
  const double r = t1 != t0 ? (t - t0) / (t1 - t0) : 0.0;
  for (int k = 0; k < 2; ++k) {
    gco_face *f = nullptr;
    gco_pcurve *uv = face_uv_curve(block, edge, k, &f);
    if (!uv) continue;
    // The 2-D curve runs the face's way round.
    const double s = f->direction[edge.face_pos[k]] < 1 ? 1.0 - r : r;
    double p[3];
    if (eval_pcurve_points(uv, 1, &s, 1, p) != 0) return false;
    w.uv[k][0] = p[0], w.uv[k][1] = p[1];
    w.projected[k] = true;
    // In mode 2 the 3-D point comes from the surface of face 0. That mode is chosen only when face
    // 0 has a 2-D curve, so xyz is set whenever this function succeeds.
    if (k == 0 && eval_surface_points(block->slots, f->surfid, 1, w.uv[0], w.xyz) != 0)
      return false;
  }
  return true;
}

// Extra segments face k asks for between two walk points.
int face_request(gco_block *block, const ogl_edge_data &edge, int k, int mode, double tolerance,
                 walk_point &a, walk_point &b) {
  const gco_face *f = ogl_face_body(block, edge.faces[k]);
  if (!f) return 0;
  double values[9];
  for (walk_point *w : {&a, &b}) {
    // Mode 2 has its uv from the face curves already. In mode 1 the earlier point usually arrives
    // projected, having been the later point of the step before.
    if (mode == 2 || w->projected[k]) continue;
    if (project_point_to_surface(w->xyz, block->slots, f->surfid, 0.01 * tolerance, 0, 0, values,
                                 w->uv[k]) != 0)
      return 0;
    w->projected[k] = true;
  }
  // In mode 2 a face without a 2-D curve leaves its flag unset and so asks for nothing.
  if (!a.projected[k] || !b.projected[k]) return 0;
  // The surface is sampled at the middle of the two uv positions, and the distance of that sample
  // from the 3-D chord measures how far the facet edge would leave the surface.
  const double mid[2] = {(a.uv[k][0] + b.uv[k][0]) / 2, (a.uv[k][1] + b.uv[k][1]) / 2};
  double s[3], foot[3], t, d;
  if (eval_surface_points(block->slots, f->surfid, 1, mid, s) != 0) return 0;
  project_point_to_segment(a.xyz, b.xyz, s, 3, foot, &t, &d);
  // Written as a negation so that a NaN distance also asks for no segments.
  if (!(d > tolerance)) return 0;
  const double chord = std::sqrt(squared_distance(a.xyz, b.xyz));
  // Chord error falls with the square of the number of pieces, hence the root; the second term
  // stops short chords from being split into pieces near the tolerance. With tolerance 0.01, d =
  // 0.1 and chord 2 this is min(3, 20) = 3; a chord of 0.25 lowers it to 2.
  return std::min(static_cast<int>(std::sqrt(d / tolerance)),
                  static_cast<int>(0.1 * chord / tolerance));
}

} // namespace

// Makes room for extra more points without changing npoints. The array may move, so pointers into
// it taken before the call must not be used afterwards.
int ensure_point_capacity(ogl_point_array *points, int extra) {
  if (extra < 0) return -1;
  if (static_cast<long>(points->max_points) >= static_cast<long>(points->npoints) + extra) return 0;
  const long step = std::max(points->grow_step, 1);
  // Growing by at least grow_step keeps single appends from reallocating each time. With 100
  // points in a full array and a step of 50, extra = 1 gives room for 150 and extra = 60 gives
  // 210.
  long capacity = std::max(points->npoints, points->max_points) + step;
  if (extra >= step) capacity += extra;
  // The bound keeps 3 * index within an int, which is how coordinates are addressed throughout. If
  // realloc fails, the old array is still owned by the record and unchanged.
  void *grown = capacity <= INT32_MAX / 3
                    ? std::realloc(points->points, sizeof(double) * 3 * capacity)
                    : nullptr;
  if (!grown) {
    log_error("Memory allocation error - cannot allocate additional memory");
    log_error(" for points creation\n");
    return -1;
  }
  points->points = static_cast<double *>(grown);
  points->max_points = static_cast<int>(capacity);
  return 0;
}

// Returns the index of the new point, or -1. xyz must not point into the array itself, because
// growing may release the old storage before the copy is made.
int append_ogl_point(ogl_point_array *points, const double xyz[3]) {
  if (ensure_point_capacity(points, 1) != 0) return -1;
  std::memcpy(points->points + 3 * points->npoints, xyz, 3 * sizeof(double));
  return points->npoints++;
}

// Walks along the edge one segment at a time and raises counts in place wherever a face's surface
// strays too far from the chord; params stays as it is. A failure in the middle of the walk
// returns -1 but leaves the increases made so far.
int refine_pcurve_edge_distribution(gco_block *block, const ogl_edge_data *edge, double tolerance,
                                    double *counts, const double *params, int last) {
  if (!pcurve_edge_qualifies(block, *edge) || last < 1) return -1;
  gco_face *f0 = nullptr, *f1 = nullptr;
  const bool uv0 = face_uv_curve(block, *edge, 0, &f0) != nullptr;
  const bool two = edge->faces[1] >= 0 && ogl_face_body(block, edge->faces[1]);
  const bool uv1 = two && face_uv_curve(block, *edge, 1, &f1) != nullptr;
  // Mode 2 needs a 2-D curve on every face that takes part; if one is missing, both faces are
  // handled by projection.
  const int mode = (uv0 && (!two || uv1)) ? 2 : 1;
  double t0, t1;
  get_pcurve_extents(static_cast<gco_pcurve *>(block->slots[edge->curve].body), &t0, &t1);
  // T is the number of segments to visit. The 0.01 taken off before rounding up absorbs noise, so
  // a total of 7.005 stays 7 rather than becoming 8.
  int T = distribution_segments(counts[last]);
  if (T < 0) return -1;
  walk_point previous, current;
  if (!eval_walk_point(block, *edge, mode, params[0], t0, t1, previous)) return -1;
  // This is the square of ten tolerances: walk points closer together than that are not refined
  // further.
  const double limit = 100 * tolerance * tolerance;
  // D is the cumulative count being looked for. Each pass either raises D by 1, or raises T by k
  // and D by k + 1, so the gap closes by one every time and the loop ends after as many passes as
  // T had at the start.
  for (int D = 1; D <= T;) {
    int a = 0;
    while (a + 1 < last && counts[a + 1] < D) ++a;
    // Linear interpolation inside interval a. With counts 2 and 5 at parameters 0.4 and 0.7, D = 3
    // lies a third of the way, at 0.5. An interval that adds no count gives its start.
    const double span = counts[a + 1] - counts[a];
    const double r = span > 0 ? (D - counts[a]) / span : 0.0;
    const double t = params[a] + r * (params[a + 1] - params[a]);
    if (!eval_walk_point(block, *edge, mode, t, t0, t1, current)) return -1;
    int k = 0;
    if (squared_distance(previous.xyz, current.xyz) > limit) {
      // The larger request of the two faces wins; they are not added, since one set of segments
      // serves both.
      for (int face = 0; face < (two ? 2 : 1); ++face)
        k = std::max(k, face_request(block, *edge, face, mode, tolerance, previous, current));
    }
    if (k >= 1) {
      // The k new segments are spread in proportion to the parameter up to interval a, and every
      // entry beyond it gains the full k, so the counts keep rising. With params 0, 1, 2, a = 1
      // and k = 3, counts[1] gains 1.5 and counts[2] gains 3.
      const double width = params[a + 1] - params[0];
      for (int i = 1; i <= last; ++i)
        counts[i] += i <= a && width > 0 ? k * (params[i] - params[0]) / width : k;
      T += k;
      // The current point has moved up by k in the count, so the next one to visit is k + 1
      // further on.
      D += k + 1;
    } else {
      D += 1;
    }
    previous = current;
  }
  return 0;
}

int pcurve_edge_segment_count(gco_block *block, const ogl_edge_data *edge, double tolerance) {
  int type = 0;
  void *curve = edge_curve(block, *edge, &type);
  // An edge that cannot be refined takes the plain count of its curve; a null curve gives 0 there.
  if (!pcurve_edge_qualifies(block, *edge)) return curve_segment_count(curve, type, tolerance);
  pcurve_distribution d;
  if (!d.make(static_cast<gco_pcurve *>(curve))) return -1;
  int count = distribution_segments(d.counts[d.last]);
  // The refined total counts only if the walk reached the end; otherwise the count from before the
  // refinement stands.
  if (refine_pcurve_edge_distribution(block, edge, tolerance, d.counts.data(), d.params.data(),
                                      d.last) == 0)
    count = distribution_segments(d.counts[d.last]);
  return count;
}

// max_segments is never below 1, and total adds up segments, not points. The tolerance is the
// global facet_tolerance, so the caller sets the accuracy by changing it around the call.
int set_ogl_edge_point_counts(gco_block *block, int nedges, ogl_edge_data *edges, int *max_segments,
                              long *total) {
  *max_segments = 1;
  *total = 0;
  for (int i = 0; i < nedges; ++i) {
    int type = 0;
    void *curve = edge_curve(block, edges[i], &type);
    const int count = type == GCO_PCURVE
                          ? pcurve_edge_segment_count(block, &edges[i], facet_tolerance)
                          : curve_segment_count(curve, type, facet_tolerance);
    // Both 0 and -1 mean failure here, because the curve counters use both values.
    if (count <= 0) {
      log_error("Error in processing edge curve %s %d to tolerance %f\n", ogl_system_label(),
                ogl_system_id(block, edges[i].curve), facet_tolerance);
      return -1;
    }
    edges[i].npoints = count + 1;
    *max_segments = std::max(*max_segments, count);
    *total += count;
  }
  return 0;
}

// Builds and refines the distribution again and then fits it to n segments, so the points crowd
// where the refinement asked for them even if n differs from the count found earlier.
int pcurve_edge_points(gco_block *block, const ogl_edge_data *edge, double tolerance, int n,
                       double *points, double *params) {
  auto *pc = static_cast<gco_pcurve *>(block->slots[edge->curve].body);
  pcurve_distribution d;
  if (n < 1 || !d.make(pc)) return -1;
  // The distribution is used as the refinement leaves it, finished or not.
  refine_pcurve_edge_distribution(block, edge, tolerance, d.counts.data(), d.params.data(), d.last);
  // The rescaling must come before the parameters are read off, because n need not match the total
  // the refinement produced.
  rescale_segment_distribution(d.last / 4, n, d.counts.data(), d.params.data(), pc->degree,
                               d.flags.data(), 2);
  std::vector<double> t(n + 1);
  distribution_to_params(d.last, d.counts.data(), d.params.data(), n, t.data());
  if (eval_pcurve_points(pc, n + 1, t.data(), 0, points) != 0) return -1;
  const double width = t[n] - t[0];
  // Parameters are normalised to 0 to 1, the scale the conics and strings also deliver, so later
  // steps need not know the curve type.
  for (int i = 0; i <= n; ++i) params[i] = width != 0 ? (t[i] - t[0]) / width : 0.0;
  return 0;
}

// Expects the edge's params and point_ids to have room for n + 1 entries. It leaves the two end
// ids open for assign_edge_end_vertices.
int compute_edge_curve_points(gco_block *block, int n, ogl_edge_data *edge,
                              ogl_point_array *points) {
  int type = 0;
  void *curve = edge_curve(block, *edge, &type);
  std::vector<double> xyz(3 * (n + 1)), t(n + 1);
  const int r = type == GCO_PCURVE
                    ? pcurve_edge_points(block, edge, facet_tolerance, n, xyz.data(), t.data())
                    : curve_segment_points(curve, type, n, xyz.data(), t.data());
  if (!curve || r != 0) {
    log_error("Error in calculating points on curve %s %d\n", ogl_system_label(),
              ogl_system_id(block, edge->curve));
    return -1;
  }
  // Room is reserved in one go, so none of the n - 1 appends below can fail and put -1 among the
  // point ids.
  if (ensure_point_capacity(points, n) != 0) return -1;
  for (int i = 0; i <= n; ++i) edge->params[i] = t[i];
  for (int i = 1; i < n; ++i) edge->point_ids[i] = append_ogl_point(points, xyz.data() + 3 * i);
  // The number may be lower than the one the arrays were allocated for, and later steps use this
  // value as the stride of the uv data.
  edge->npoints = n + 1;
  // The curve's own end positions are kept because the vertices may lie slightly off them; they
  // later decide which vertex starts the edge.
  std::memcpy(edge->first, xyz.data(), sizeof edge->first);
  std::memcpy(edge->last, xyz.data() + 3 * n, sizeof edge->last);
  if (ogl_trace_switch == 1) {
    log_info("curve %d - ", edge->curve);
    for (int i = 1; i < n; ++i) log_info(" %d %s", edge->point_ids[i], i % 11 == 0 ? "\n" : "");
    log_info("\n");
  }
  return 0;
}

namespace {

// The entry positions before and after pos in its loop of the face.
bool loop_neighbours(const gco_face *f, int pos, int *previous, int *next) {
  // Loops are stored one after another, and base is the first entry of loop j. The neighbours wrap
  // inside the loop: for three entries starting at 4, position 4 has 6 before it and 5 after it. A
  // loop of one entry is its own neighbour.
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j) {
    if (pos < base || pos >= base + f->nedges[j]) continue;
    const int n = f->nedges[j];
    *previous = base + (pos - base + n - 1) % n;
    *next = base + (pos - base + 1) % n;
    return true;
  }
  return false;
}

// Whether the edge record lies on the face (as either face) at the position.
bool edge_at(const ogl_edge_data &e, int face, int pos) {
  return (e.faces[0] == face && e.face_pos[0] == pos) ||
         (e.faces[1] == face && e.face_pos[1] == pos);
}

// Whether vertex a starts the edge when the distances cannot tell: the
// other edges of a at the loop positions before and after the edge decide.
bool loop_order_starts_with(gco_block *block, const ogl_vertex_data &a, const ogl_edge_data *edges,
                            int edge) {
  const ogl_edge_data &e = edges[edge];
  const gco_face *f = ogl_face_any(block, e.faces[0]);
  int previous = -1, next = -1;
  // Without a loop on face 0 there is no order to go by, and the answer falls to the other vertex.
  if (!f || !loop_neighbours(f, e.face_pos[0], &previous, &next)) return false;
  for (int i = 0; i < a.nedges; ++i) {
    const int other = a.edge_recs[i];
    if (other == edge || other < 0) continue;
    // The previous position is tested first. In a loop of two edges both positions are the same,
    // so the shared neighbour makes vertex a the start.
    if (edge_at(edges[other], e.faces[0], previous)) return true;
    if (edge_at(edges[other], e.faces[0], next)) return false;
  }
  return false;
}

} // namespace

// Must run after the vertices have received their point indices and after
// compute_edge_curve_points has set first and npoints, because it writes both ends of point_ids
// from them.
int assign_edge_end_vertices(gco_block *block, const ogl_vertex_data *vertices,
                             ogl_edge_data *edges, int edge) {
  ogl_edge_data &e = edges[edge];
  const ogl_vertex_data &A = vertices[e.vertices[0]], &B = vertices[e.vertices[1]];
  const double dA = squared_distance(e.first, A.xyz), dB = squared_distance(e.first, B.xyz);
  // Distances decide nothing when both vertices lie within 1e-4 of the curve start, or when the
  // squared distances differ by less than a fifth: 0.9 against 1.0 is ambiguous, 0.5 against 1.0
  // is not.
  const bool ambiguous = (dA < 1e-8 && dB < 1e-8) || std::min(dA, dB) > 0.8 * std::max(dA, dB);
  const bool a_starts = ambiguous ? loop_order_starts_with(block, A, edges, edge) : dA <= dB;
  e.point_ids[0] = a_starts ? A.point : B.point;
  e.point_ids[e.npoints - 1] = a_starts ? B.point : A.point;
  if (ogl_trace_switch == 1) log_info("curve %d - vertices %d %d\n", e.curve, A.point, B.point);
  for (int k = 0; k < 2; ++k) {
    gco_face *f = nullptr;
    gco_pcurve *uv = face_uv_curve(block, e, k, &f);
    if (!uv) continue;
    double start, end;
    get_pcurve_extents(uv, &start, &end);
    // Swapping the extents makes ranges run with the edge rather than with the face. The range of
    // a face without a 2-D curve is left untouched.
    const bool reversed = f->direction[e.face_pos[k]] < 1;
    e.ranges[2 * k] = reversed ? end : start;
    e.ranges[2 * k + 1] = reversed ? start : end;
  }
  return 0;
}

// S holds the surface points found at the parameters s. Each interior parameter is shifted to
// bring its surface point closer to the edge point; the two ends stay fixed. Returns 1 if anything
// moved, which tells the caller to evaluate again.
int adjust_edge_uv_parameters(const ogl_point_array *points, const ogl_edge_data *edge,
                              const double *S, double *s) {
  const double tol2 = 4 * facet_tolerance * facet_tolerance;
  int moved = 0;
  double previous = s[0]; // s'(k-1) as it was before this pass
  for (int k = 1; k + 1 < edge->npoints; ++k) {
    const double *P = points->points + 3 * edge->point_ids[k];
    const double old = s[k];
    const bool far = squared_distance(P, S + 3 * k) > tol2;
    double foot[3], h, d;
    project_point_to_segment(S + 3 * (k - 1), S + 3 * k, P, 3, foot, &h, &d);
    // h is where the edge point falls between surface points k - 1 and k. Up to about 1 the
    // parameter is too large or right; beyond that the next segment is searched instead.
    if (h < 1.001) {
      if (far || h < 0.8) {
        // The move is damped to avoid overshooting, and never falls back onto the previous
        // parameter. With h = 0.5 the factor is 0.55, so a parameter of 3 after 2 becomes 2.55.
        const double f = h < 0 ? 0.1 : h <= 0.9 ? 0.9 * h + 0.1 : h;
        s[k] = previous + (s[k] - previous) * f;
      }
    } else {
      double l;
      project_point_to_segment(S + 3 * k, S + 3 * (k + 1), P, 3, foot, &l, &d);
      if (l > 0 && (far || l > 0.2)) {
        // The step towards the next parameter is capped at 0.9 so that s[k] stays short of s[k +
        // 1]. With l = 0.5 the factor is 0.46, which takes 3 to 3.46 when the next is 4.
        const double g = l < 0.1 ? l : l < 0.99 ? 0.9 * l + 0.01 : 0.9;
        s[k] += (s[k + 1] - s[k]) * g;
      }
    }
    if (s[k] != old) moved = 1;
    // S was evaluated with the old parameters, so the next step must measure from the old value,
    // not from the shifted one.
    previous = old;
  }
  return moved;
}

namespace {

// The unit normal of a plane from its two direction vectors.
int plane_normal(const gco_plane *plane, double n[3]) {
  // A missing plane fails the same way as direction vectors that give no normal, so the caller has
  // one error path.
  return plane ? vec_unit_cross(plane->uvec, plane->vvec, n, 0.001) : -1;
}

// Moves the edge's interior points onto its planar face.
int fix_edge_points_to_plane(gco_block *block, const ogl_edge_data &edge, int surface,
                             ogl_point_array *points, bool trace_as_error) {
  const auto *plane = gco_live_body<gco_plane>(block, surface, GCO_PLANE);
  double n[3];
  if (plane_normal(plane, n) != 0) {
    log_error("  Invalid plane vectors - plane %s %d\n", ogl_system_label(),
              ogl_system_id(block, surface));
    return -1;
  }
  // The end points are left out because they belong to vertices that other edges share; moving one
  // here would pull those edges along.
  for (int i = 1; i + 1 < edge.npoints; ++i) {
    double *p = points->points + 3 * edge.point_ids[i];
    double d = 0;
    // The signed distance to the plane along the unit normal; subtracting that multiple of the
    // normal is the perpendicular projection.
    for (int c = 0; c < 3; ++c) d += (p[c] - plane->org[c]) * n[c];
    if (std::fabs(d) <= 4.5e-6) continue;
    for (int c = 0; c < 3; ++c) p[c] -= d * n[c];
    // The flag picks the log channel and also the condition: the error channel reports at any
    // positive trace level, the information channel only at level 1.
    if (trace_as_error ? ogl_trace_switch > 0 : ogl_trace_switch == 1)
      (trace_as_error ? log_error : log_info)("Curve %d points fixed to plane - err %f\n",
                                              edge.curve, d);
  }
  return 0;
}

} // namespace

// Returns 0 without doing anything for a face that is not planar or an edge without interior
// points, so callers need not test for either.
int ogl_fix_edge_to_plane(gco_block *block, const ogl_edge_data &edge, int face,
                          ogl_point_array *points, bool trace_as_error) {
  const gco_face *f = ogl_face_any(block, edge.faces[face]);
  if (!f || ogl_entity_type(block, f->surfid) != GCO_PLANE || edge.npoints <= 2) return 0;
  return fix_edge_points_to_plane(block, edge, f->surfid, points, trace_as_error);
}

// s is in the 2-D curve's own parameters, not fractions. The evaluator delivers three values per
// point and the third is dropped.
int ogl_eval_edge_uv(gco_block *block, const ogl_edge_data &edge, int face, const double *s,
                     double *uv) {
  gco_face *f = nullptr;
  gco_pcurve *curve = face_uv_curve(block, edge, face, &f);
  std::vector<double> p(3 * edge.npoints);
  if (!curve || eval_pcurve_points(curve, edge.npoints, s, 0, p.data()) != 0) {
    log_error("Error in calculating edge uv points on edge curve block %d\n", edge.face_pos[face]);
    return -1;
  }
  for (int i = 0; i < edge.npoints; ++i) uv[2 * i] = p[3 * i], uv[2 * i + 1] = p[3 * i + 1];
  return 0;
}

// Maps edge parameters linearly onto the face's range, so ranges must be set first. A reversed
// face has r0 above r1 and its parameters fall: for the range 5 to 1, t values 0, 0.25, 1 give 5,
// 4, 1.
void ogl_edge_face_params(const ogl_edge_data &edge, int face, const double *t, double *s) {
  const int n = edge.npoints;
  const double width = t[n - 1] - t[0];
  const double r0 = edge.ranges[2 * face], r1 = edge.ranges[2 * face + 1];
  for (int i = 0; i < n; ++i) s[i] = r0 + (width != 0 ? (t[i] - t[0]) / width : 0.0) * (r1 - r0);
}

int compute_edge_uv_points(gco_block *block, ogl_edge_data *edge, const double *params,
                           double *work, ogl_point_array *points) {
  const int n = edge->npoints;
  std::vector<double> s(n), uv(2 * n);
  for (int k = 0; k < 2; ++k) {
    if (edge->faces[k] < 0) continue;
    const gco_face *f = ogl_face_any(block, edge->faces[k]);
    ogl_edge_face_params(*edge, k, params, s.data());
    // At most three evaluations with two adjustments between them. The loop leaves before
    // adjusting on the last pass, so uv always belongs to the final s.
    for (int pass = 0; pass < 3; ++pass) {
      if (ogl_eval_edge_uv(block, *edge, k, s.data(), uv.data()) != 0) return -1;
      if (!f || eval_surface_points(block->slots, f->surfid, n, uv.data(), work) != 0) {
        log_error("Error in calculating surface points on surface %s %d\n", ogl_system_label(),
                  ogl_system_id(block, f ? f->surfid : -1));
        return -1;
      }
      if (pass == 2 || n <= 2 || !adjust_edge_uv_parameters(points, edge, work, s.data())) break;
    }
    // Snapping to the plane comes after the uv search of this face, and face 1 then works against
    // points that face 0 may already have moved.
    if (ogl_fix_edge_to_plane(block, *edge, k, points, false) != 0) return -1;
    // The uv pairs of face 0 fill the first 2 * n values and those of face 1 the next 2 * n.
    std::memcpy(edge->uv + 2 * n * k, uv.data(), 2 * n * sizeof(double));
  }
  return 0;
}

int compute_ogl_edge_points(gco_block *block, int max_segments, int nedges, ogl_edge_data *edges,
                            int nvertices, ogl_vertex_data *vertices, ogl_point_array *points) {
  // Vertices must be in their final place first, because their coordinates are copied into the
  // point array just below.
  if (fix_vertices_to_planes(block, nedges, edges, nvertices, vertices) != 0) return -1;
  for (int i = 0; i < nvertices; ++i) {
    const int index = append_ogl_point(points, vertices[i].xyz);
    if (index < 0) return -1;
    if (ogl_trace_switch == 1)
      log_info("vertex %s %d -> solid vertex %d\n", ogl_system_label(), vertices[i].point, index);
    // From here on point is an index into the point array; until now it held the status of the
    // vertex's slot.
    vertices[i].point = index;
  }
  for (int i = 0; i < nedges; ++i) {
    ogl_edge_data &e = edges[i];
    const int c = e.requested > 0 ? e.requested : e.npoints;
    // The limit found while counting holds an edge back if more points are requested than any edge
    // was counted for.
    const int n = std::min(max_segments, c - 1);
    if (compute_edge_curve_points(block, n, &e, points) != 0) {
      log_error("Error in calculating points on edge curve %s %d\n", ogl_system_label(),
                ogl_system_id(block, e.curve));
      return -1;
    }
    // Has to stand between the two computations: it needs the curve ends from the one before and
    // supplies the ranges for the one after.
    assign_edge_end_vertices(block, vertices, edges, i);
    std::vector<double> work(3 * e.npoints);
    if (compute_edge_uv_points(block, &e, e.params, work.data(), points) != 0) return -1;
    if (ogl_trace_switch == 1) {
      log_info("curve %s %d verts ", ogl_system_label(), ogl_system_id(block, e.curve));
      int width = 0;
      for (int p = 0; p < e.npoints; ++p) {
        log_info("%d ", e.point_ids[p]);
        width += std::snprintf(nullptr, 0, "%d ", e.point_ids[p]);
        if (width > 74) log_info(" \n"), width = 0;
      }
      log_info(" \n");
    }
  }
  return 0;
}
