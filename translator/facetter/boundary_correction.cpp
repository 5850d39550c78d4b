// Boundary correction of a solid's faces in parameter space: loops that
// cross themselves or each other are repaired by inserting the points of
// edges that run along one another and by quartering the crossing edges,
// up to a bounded number of attempts; chords of surface-of-revolution
// faces that leave the surface get denser edges.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// The boundary of one face as the corrections see it.
struct correction_polygon {
  // Indexed by position, that is by one use of an edge in a loop; an edge used twice has two
  // positions.
  ogl_edge_order order;
  std::vector<double> uv; // P points
  std::vector<int> ids;   // point-array index of each
  std::vector<int> flags; // 1, -1 on the first point of every loop after the first
  std::vector<int> marks; // per position: its first point, negated for a loop's first
  // Loop n has its first point at 2n and its last, inclusive, at 2n + 1.
  std::vector<int> loops; // first and last point of each loop
  int positions = 0;
  int npoints() const { return static_cast<int>(ids.size()); }
};

// Rebuilds c from the current edges. Each edge gives all its points but the last, which the next
// edge supplies as its own first, so a loop does not repeat its closing point. Four edges of three
// points give eight points and the marks 0, 2, 4, 6.
int build_correction_polygon(const ogl_face_data &face, int face_index, const ogl_edge_data *edges,
                             correction_polygon &c) {
  int n = 0;
  for (int j = 0; j < face.Nbounds; ++j) n += face.loop_edges[j];
  c.positions = n;
  if (order_boundary_edges(&face, face_index, n, edges, &c.order) != 0) return -1;
  c.uv.clear(), c.ids.clear(), c.flags.clear(), c.marks.assign(n, 0), c.loops.clear();
  for (int j = 0, k = 0; j < face.Nbounds; ++j) {
    const int first = c.npoints();
    for (int e = 0; e < face.loop_edges[j]; ++e, ++k) {
      const ogl_edge_data &edge = edges[c.order.record[k]];
      // The very first position gets 0, which cannot carry a sign; code that counts loop starts
      // therefore begins at position 1.
      c.marks[k] = e == 0 ? -c.npoints() : c.npoints();
      const double *uv = edge.uv + c.order.offset[k];
      for (int i = 0; i + 1 < edge.npoints; ++i) {
        // A negative direction walks the edge backwards: from start 4 with direction -1 a
        // five-point edge gives points 4, 3, 2, 1 and leaves 0 to the next edge.
        const int p = c.order.start[k] + i * c.order.direction[k];
        c.uv.push_back(uv[2 * p]), c.uv.push_back(uv[2 * p + 1]);
        c.ids.push_back(edge.point_ids[p]);
        c.flags.push_back(i == 0 && e == 0 && j > 0 ? -1 : 1);
      }
    }
    // A loop that gave no points is left out, so loop numbers here can differ from the face's
    // bound numbers.
    if (c.npoints() > first) c.loops.push_back(first), c.loops.push_back(c.npoints() - 1);
  }
  return 0;
}

// The point after p in its loop.
int next_in_loop(const correction_polygon &c, int loop, int p) {
  return p == c.loops[2 * loop + 1] ? c.loops[2 * loop] : p + 1;
}

const double *point_xyz(const ogl_point_array *points, int id) { return points->points + 3 * id; }

// Resizes an edge's arrays for count points (uv keeps both faces' halves
// apart: the caller refills them).
int resize_edge_arrays(ogl_edge_data &e, int count) {
  // Each successful realloc is stored at once, because the old block is gone by then; after a
  // later failure the edge still owns valid arrays. The uv array needs four values per point, a
  // pair for each of two faces. The caller sets npoints afterwards.
  auto *params = static_cast<double *>(std::realloc(e.params, count * sizeof(double)));
  if (params) e.params = params;
  auto *ids = static_cast<int *>(std::realloc(e.point_ids, count * sizeof(int)));
  if (ids) e.point_ids = ids;
  auto *uv = static_cast<double *>(std::realloc(e.uv, 4 * count * sizeof(double)));
  if (uv) e.uv = uv;
  if (!params || !ids || !uv) {
    log_error("Memory allocation error - cannot allocate additional memory");
    log_error(" for points creation\n");
    return -1;
  }
  return 0;
}

// The grid of a face again when it is not on a plane and has none yet.
int regrid_face(gco_block *block, ogl_face_data *faces, int face, double tolerance) {
  // A negative index is what other_face gives for an edge without a second face, so callers can
  // pass it on unchecked.
  if (face < 0 || faces[face].surface_type == GCO_PLANE || faces[face].nuvals != 0) return 0;
  return surface_grid_values(block, face, faces, tolerance);
}

// The other face record of an edge as seen from face.
int other_face(const ogl_edge_data &e, int face) {
  // For an edge that has the same face on both sides the result is that face again.
  return e.face_recs[0] == face ? e.face_recs[1] : e.face_recs[0];
}

// Splits every segment of the edge into parts at equal parameter steps:
// the new points are appended, the old keep their indices. The message
// names the curve when it cannot be evaluated.
int split_edge_segments(gco_block *block, ogl_edge_data &e, int parts, const char *message,
                        ogl_point_array *points) {
  // With 3 points and 4 parts there are 9 points; the old ones land at 0, 4 and 8.
  const int np = e.npoints, count = 1 + (np - 1) * parts;
  std::vector<double> t(count), xyz(3 * count);
  for (int i = 0; i + 1 < np; ++i)
    for (int k = 0; k < parts; ++k)
      t[i * parts + k] = e.params[i] + (e.params[i + 1] - e.params[i]) * k / parts;
  // The loop fills only the starts of the parts, so the final parameter is copied exactly.
  t[count - 1] = e.params[np - 1];
  if (eval_curve_points(block->slots, e.curve, count, t.data(), 1, xyz.data()) != 0) {
    log_error(message, ogl_system_label(), ogl_system_id(block, e.curve));
    return -1;
  }
  // Reserves a little more than needed: for 3 points and 4 parts it asks for 9, while 6 are
  // appended.
  if (ensure_point_capacity(points, (parts - 1) * np) != 0) return -1;
  std::vector<int> ids(count);
  for (int i = 0; i < count; ++i) {
    ids[i] = i % parts == 0 ? e.point_ids[i / parts] : append_ogl_point(points, &xyz[3 * i]);
    if (ids[i] < 0) return -1;
  }
  // The edge is touched only after all points exist, so an earlier failure leaves its arrays as
  // they were.
  if (resize_edge_arrays(e, count) != 0) return -1;
  std::copy(t.begin(), t.end(), e.params);
  std::copy(ids.begin(), ids.end(), e.point_ids);
  e.npoints = count;
  std::vector<double> work(3 * count);
  // All uv values are computed anew, because the second face's half starts at a place that depends
  // on the point count.
  return compute_edge_uv_points(block, &e, e.params, work.data(), points);
}

} // namespace

// Finds the edge use that a polygon point belongs to: the last position whose first point is not
// after it. With marks 0, 2, -4, 6, point 5 belongs to position 2. Signs are ignored, as they only
// flag loop starts.
int ogl_find_crossing_position(const std::vector<int> &marks, int point) {
  int position = 0;
  for (int p = 1; p < static_cast<int>(marks.size()); ++p)
    if (std::abs(marks[p]) <= point) position = p;
  return position;
}

// Here split is the number of points added inside each segment, hence split + 1 parts. A two-point
// edge with split 9 ends up with 11 points.
int subdivide_edge_points(gco_block *block, int split, ogl_edge_data *edges, int edge,
                          ogl_point_array *points) {
  ogl_edge_data &e = edges[edge];
  if (split_edge_segments(block, e, split + 1,
                          "  Failure to evaluate curve %s %d to increase edge definition\n",
                          points) != 0)
    return -1;
  e.requested = e.npoints;
  return 0;
}

// Puts three values into each grid interval, so 3 values become 9. A direction with two values or
// fewer is left alone, and so is one whose new array cannot be allocated.
void quarter_face_grid(ogl_face_data *faces, int face) {
  auto quarter = [](int &n, double *&values) {
    if (n <= 2) return;
    const int count = 4 * (n - 1) + 1;
    auto *grown = static_cast<double *>(std::malloc((count + 1) * sizeof(double)));
    if (!grown) return;
    for (int i = 0; i + 1 < n; ++i)
      for (int k = 0; k < 4; ++k)
        grown[4 * i + k] = values[i] + (values[i + 1] - values[i]) * k / 4;
    // The last value is stored twice; the array holds one entry more than the count says.
    grown[count - 1] = grown[count] = values[n - 1];
    std::free(values);
    values = grown;
    n = count;
  };
  quarter(faces[face].nuvals, faces[face].uvals);
  quarter(faces[face].nvvals, faces[face].vvals);
}

int quarter_edge_segments(gco_block *block, ogl_face_data *faces, int face, ogl_edge_data *edges,
                          int edge, ogl_point_array *points) {
  ogl_edge_data &e = edges[edge];
  if (split_edge_segments(block, e, 4,
                          "  Failure to evaluate curve %s %d to correct overlapping edge\n",
                          points) != 0)
    return -1;
  // Both faces on the edge must follow its finer points, so an existing grid is quartered and a
  // missing one is made at a sixteenth of the tolerance. Planes need no grid.
  for (int f : {other_face(e, face), face}) {
    if (f < 0 || faces[f].surface_type == GCO_PLANE) continue;
    if (faces[f].nuvals > 0)
      quarter_face_grid(faces, f);
    else if (surface_grid_values(block, f, faces, facet_tolerance / 16) != 0)
      return -1;
  }
  return 0;
}

// Compares each chord with the surface at the middle of its uv segment. A single chord that strays
// too far makes the edges of the whole face denser.
int check_srev_face_edges(gco_block *block, ogl_face_data *faces, int face, ogl_edge_data *edges,
                          ogl_point_array *points) {
  const ogl_face_data &r = faces[face];
  int k = 0;
  for (int j = 0; j < r.Nbounds; ++j) k += r.loop_edges[j];
  const double tol = facet_tolerance;
  bool deviates = false;
  for (int i = 0; i < k && !deviates; ++i) {
    // The record indices follow the first k entries of r.edges, one for each position.
    const ogl_edge_data &e = edges[r.edges[k + i]];
    const int n = std::min(e.requested > 0 ? e.requested : e.npoints, e.npoints);
    // The second face's uv pairs follow the first face's, which take 2 * npoints values.
    const double *uv = e.uv + (e.face_recs[0] == face ? 0 : 2 * e.npoints);
    for (int p = 0; p + 1 < n && !deviates; ++p) {
      const double mid[2] = {(uv[2 * p] + uv[2 * p + 2]) / 2, (uv[2 * p + 1] + uv[2 * p + 3]) / 2};
      double S[3], M[3], foot[3], t, d;
      if (eval_surface_points(block->slots, r.surface, 1, mid, S) != 0) {
        log_error("Error in evaluation of srev check point\n");
        return -1;
      }
      const double *a = point_xyz(points, e.point_ids[p]),
                   *b = point_xyz(points, e.point_ids[p + 1]);
      for (int c = 0; c < 3; ++c) M[c] = (a[c] + b[c]) / 2;
      double dm = 0;
      for (int c = 0; c < 3; ++c) dm += (S[c] - M[c]) * (S[c] - M[c]);
      // Measuring to the whole segment as well disregards a surface point that is merely shifted
      // along the chord. With a tolerance of 0.1 the squared distance to the chord's middle must
      // exceed 0.02 and the projection's d must exceed 0.15.
      project_point_to_segment(a, b, S, 3, foot, &t, &d);
      deviates = dm > 2 * tol * tol && d > 1.5 * tol;
    }
  }
  if (deviates) {
    for (int i = 0; i < k; ++i) {
      const int rec = r.edges[k + i];
      ogl_edge_data &e = edges[rec];
      const int n = e.requested > 0 ? e.requested : e.npoints;
      // Edges that already have 25 points, and strings, keep their points.
      if (n >= 25 || ogl_entity_type(block, e.curve) == GCO_STRING) continue;
      // Coarse edges get more points per segment: 2 points become 11, 3 become 13, 9 become 33 and
      // 15 become 43.
      const int split = n <= 2 ? 9 : n == 3 ? 5 : n <= 9 ? 3 : n < 16 ? 2 : 1;
      if (subdivide_edge_points(block, split, edges, rec, points) != 0 ||
          regrid_face(block, faces, other_face(e, face), tol) != 0)
        return -1;
    }
  }
  // Runs even when no chord deviates, so a face without a grid gets one here.
  return regrid_face(block, faces, face, tol);
}

// Recomputes the uv pairs of an edge for each face it has. Interior points start from the
// evaluated edge uv and are then projected from their 3-D position onto the surface. The end pairs
// come from the caller, in the order first face start and end, then second face start and end.
int project_edge_uv_points(gco_block *block, ogl_edge_data *edge, const double ends[8],
                           ogl_point_array *points) {
  const int n = edge->npoints;
  std::vector<double> s(n), uv(2 * n);
  for (int k = 0; k < 2; ++k) {
    if (edge->faces[k] < 0) continue;
    const gco_face *f = ogl_face_any(block, edge->faces[k]);
    ogl_edge_face_params(*edge, k, edge->params, s.data());
    if (ogl_eval_edge_uv(block, *edge, k, s.data(), uv.data()) != 0) return -1;
    // The end points are left out because their uv pairs are restored below.
    for (int i = 1; i + 1 < n; ++i) {
      double values[9];
      if (!f || project_point_to_surface(point_xyz(points, edge->point_ids[i]), block->slots,
                                         f->surfid, 1e-6, 1, 0, values, &uv[2 * i]) != 0) {
        log_error("Error in evaluation of surface normal for added point");
        log_error(" on surface %s %d\n", ogl_system_label(),
                  ogl_system_id(block, f ? f->surfid : -1));
        return -1;
      }
    }
    if (ogl_fix_edge_to_plane(block, *edge, k, points, true) != 0) return -1;
    // Keeping the previous end pairs makes the edge still meet its neighbours exactly in parameter
    // space. This comes after the plane adjustment, so the saved ends have the last word.
    std::copy(ends + 4 * k, ends + 4 * k + 2, uv.begin());
    std::copy(ends + 4 * k + 2, ends + 4 * k + 4, uv.end() - 2);
    // Relies on npoints being the new count and on an array already resized for it.
    std::copy(uv.begin(), uv.end(), edge->uv + 2 * n * k);
  }
  return 0;
}

namespace {

// The first and last uv pair of both faces of an edge.
void edge_end_uv(const ogl_edge_data &e, double ends[8]) {
  // Has to run before npoints changes, since the position of the end pairs depends on it.
  const int n = e.npoints;
  for (int k = 0; k < 2; ++k) {
    const double *uv = e.uv + 2 * n * k;
    ends[4 * k] = uv[0], ends[4 * k + 1] = uv[1];
    ends[4 * k + 2] = uv[2 * n - 2], ends[4 * k + 3] = uv[2 * n - 1];
  }
}

} // namespace

// Renews the interior uv pairs without adding points or moving the ends.
int reproject_edge_uv(gco_block *block, ogl_edge_data *edge, ogl_point_array *points) {
  double ends[8];
  edge_end_uv(*edge, ends);
  return project_edge_uv_points(block, edge, ends, points);
}

// Expects params in the curve's own parameter range and in ascending order, because they are
// merged with the edge's points in a single pass. The edge's own params are fractions of the
// curve's extent.
int insert_edge_points(gco_block *block, ogl_face_data *faces, int face, ogl_edge_data *edges,
                       int edge, int count, const double *params, ogl_point_array *points) {
  ogl_edge_data &e = edges[edge];
  std::vector<double> xyz(3 * std::max(count, 1));
  double t0, t1;
  if (ensure_point_capacity(points, count) != 0) return -1;
  if (eval_curve_points(block->slots, e.curve, count, params, 0, xyz.data()) != 0) {
    log_error("  Failure to evaluate curve %s %d to correct overlapping edge\n", ogl_system_label(),
              ogl_system_id(block, e.curve));
    return -1;
  }
  if (get_curve_extents(block->slots, e.curve, &t0, &t1) != 0) {
    log_error("  Failure to get curve %s %d extents\n", ogl_system_label(),
              ogl_system_id(block, e.curve));
    return -1;
  }
  // The extent is the divisor when parameters are turned into fractions.
  if (std::fabs(t1 - t0) < 1e-6) {
    log_error("  Degenerate curve %s %d extents\n", ogl_system_label(),
              ogl_system_id(block, e.curve));
    return -1;
  }
  // Saved while the arrays still have their old layout.
  double ends[8];
  edge_end_uv(e, ends);
  std::vector<double> t{e.params[0]};
  std::vector<int> ids{e.point_ids[0]};
  int next = 0;
  for (int i = 0; i + 1 < e.npoints; ++i) {
    const double end = e.params[i + 1];
    for (; next < count; ++next) {
      const double p = (params[next] - t0) / (t1 - t0);
      // A parameter at or past this segment's end waits for the next segment.
      if (p >= end) break;
      // Points closer than 1e-4 to a neighbour are dropped, which also removes duplicates. With
      // edge params 0, 0.5, 1 and new ones 0.2, 0.20005, 0.5, only 0.2 is inserted.
      if (p < end - 1e-4 && p > t.back() + 1e-4) {
        const int id = append_ogl_point(points, &xyz[3 * next]);
        if (id < 0) return -1;
        t.push_back(p), ids.push_back(id);
      }
    }
    t.push_back(end), ids.push_back(e.point_ids[i + 1]);
  }
  const int n = static_cast<int>(t.size());
  if (resize_edge_arrays(e, n) != 0) return -1;
  std::copy(t.begin(), t.end(), e.params);
  std::copy(ids.begin(), ids.end(), e.point_ids);
  e.npoints = n;
  if (project_edge_uv_points(block, &e, ends, points) != 0) return -1;
  // Only a missing grid is made here; one that exists is kept as it is.
  for (int f : {other_face(e, face), face})
    if (regrid_face(block, faces, f, facet_tolerance / 4) != 0) return -1;
  return 0;
}

// Looks for boundary points of one edge that lie on the curve of another and inserts them there,
// so edges running along one another share points. Returns 0 when points were inserted and -1 on
// failure or when nothing was found, which tells the caller to try something else.
int add_overlap_points_to_edges(gco_block *block, ogl_face_data *faces, int face, int npositions,
                                ogl_edge_data *edges, int pass, ogl_point_array *points) {
  const ogl_face_data &r = faces[face];
  const int *recs = r.edges + npositions;
  std::vector<double> lo(npositions), hi(npositions);
  for (int l = 0; l < npositions; ++l)
    if (get_curve_extents(block->slots, edges[recs[l]].curve, &lo[l], &hi[l]) != 0) return -1;
  // The previous position of each in its loop.
  std::vector<int> previous(npositions);
  // The step back wraps inside the loop: in a first loop of four edges, position 0 follows
  // position 3.
  for (int j = 0, base = 0; j < r.Nbounds; base += r.loop_edges[j], ++j)
    for (int k = 0; k < r.loop_edges[j]; ++k)
      previous[base + k] = base + (k + r.loop_edges[j] - 1) % r.loop_edges[j];
  std::vector<std::vector<double>> found(npositions);
  bool any = false;
  for (int j = 0; j < npositions; ++j) {
    const ogl_edge_data &e = edges[recs[j]];
    const int side = e.face_recs[0] == face ? 0 : 1;
    // Points are taken in boundary direction, so i = 0 is where the loop enters the edge. The last
    // point is left to the following edge.
    const bool up = e.ranges[2 * side + 1] > e.ranges[2 * side];
    for (int i = 0; i + 1 < e.npoints; ++i) {
      const int p = up ? i : e.npoints - 1 - i;
      const double *xyz = point_xyz(points, e.point_ids[p]);
      for (int l = 0; l < npositions; ++l) {
        // The entry point is shared with the previous edge and would be found on its curve every
        // time.
        if (l == j || (i == 0 && l == previous[j])) continue;
        double foot[3], t, d;
        if (project_point_to_curve(block->slots, edges[recs[l]].curve, xyz, foot, &t, &d) != 0)
          continue;
        // Keeps feet inside the curve's extent and within tolerance; written as a negation, the
        // test also rejects a distance that is not a number.
        if (t < lo[l] || t > hi[l] || !(d < facet_tolerance)) continue;
        found[l].push_back(t);
        any = true;
      }
    }
  }
  if (!any) return -1;
  for (int l = 0; l < npositions; ++l) {
    if (found[l].empty()) {
      // On the first pass, edges that gain no points still get fresh uv pairs, since the crossing
      // may come from those alone.
      if (pass == 0 && reproject_edge_uv(block, &edges[recs[l]], points) != 0) return -1;
      continue;
    }
    // Hits come from several edges in no particular order, but the insertion needs them ascending.
    std::sort(found[l].begin(), found[l].end());
    if (insert_edge_points(block, faces, face, edges, recs[l], static_cast<int>(found[l].size()),
                           found[l].data(), points) != 0) {
      log_error("Error in fsol edge add\n");
      return -1;
    }
  }
  return 0;
}

namespace {

// Loop starts among positions 1..upto.
int count_loop_starts(const std::vector<int> &marks, int upto) {
  int n = 0;
  for (int p = 1; p <= upto; ++p) n += marks[p] < 0;
  return n;
}

} // namespace

// Quarters the edges that the crossing segments a and b lie on. Each position is refined at most
// twice, so a two-point edge grows to 5 and then 17 points. The result is -1 once neither may be
// refined again.
int refine_crossing_edges(gco_block *block, ogl_face_data *faces, int face, int *counters, int a,
                          int b, const std::vector<int> &marks, ogl_edge_data *edges, int pass,
                          ogl_point_array *points) {
  const int pa = ogl_find_crossing_position(marks, a), pb = ogl_find_crossing_position(marks, b);
  ++counters[pa];
  // A crossing within one edge counts only once against its limit.
  if (pb != pa) ++counters[pb];
  const bool ra = counters[pa] < 3, rb = counters[pb] < 3;
  if (!ra && !rb) return -1;
  const int *recs = faces[face].edges + marks.size();
  bool only_a = false, only_b = false;
  // For neighbouring edges of one loop, a segment that touches their joint marks the edge to
  // refine alone at first. With the joint at point 4, a = 3 refines only the first edge, a = 1
  // with b = 4 only the second, and a = 1 with b = 6 both.
  if (pass == 0 && ra && rb && pb == pa + 1 &&
      count_loop_starts(marks, pa) == count_loop_starts(marks, pb)) {
    const int joint = std::abs(marks[pb]);
    only_a = a + 1 == joint;
    only_b = !only_a && b == joint;
  }
  if (ra && !only_b && quarter_edge_segments(block, faces, face, edges, recs[pa], points) != 0)
    return -1;
  if (rb && pb != pa && !only_a &&
      quarter_edge_segments(block, faces, face, edges, recs[pb], points) != 0)
    return -1;
  return 0;
}

// Expects the first point repeated at the end, so count points make count - 1 segments. Returns
// the number of crossings and logs each one, but i1, i2 and the crossing point describe only the
// first. With none they stay unset.
int find_polygon_self_intersection(const double *P, int count, int *i1, int *i2,
                                   double crossing[2]) {
  int found = 0;
  const int segments = count - 1;
  for (int i = 0; i < segments; ++i)
    for (int h = i + 2; h < segments; ++h) {
      if (i == 0 && h == segments - 1) continue; // neighbours across the closing point
      if (!ogl_uv_segments_cross(P + 2 * i, P + 2 * i + 2, P + 2 * h, P + 2 * h + 2)) continue;
      ++found;
      log_error("Number of points = %d\n", count);
      log_error("Number of intersections = %d\n", found);
      log_error("  i1 = %d, i2 = %d\n", i, h);
      for (int p = 0; p < count; ++p) log_error("INS POI: X%f Y%f Z0.0\n", P[2 * p], P[2 * p + 1]);
      if (found > 1) continue;
      *i1 = i, *i2 = h;
      const double a[4] = {P[2 * i], P[2 * i + 1], P[2 * i + 2], P[2 * i + 3]};
      const double c[4] = {P[2 * h], P[2 * h + 1], P[2 * h + 2], P[2 * h + 3]};
      double ta, tb;
      // Without an intersection of the two lines, the middle of the first segment stands in.
      if (!intersect_uv_lines(a, c, &ta, &tb, &crossing[0], &crossing[1]))
        crossing[0] = (a[0] + a[2]) / 2, crossing[1] = (a[1] + a[3]) / 2;
    }
  return found;
}

// Both outlines close by wrapping round, so neither repeats its first point. Stops at the first
// crossing with -1. A loop lying wholly inside the other does not cross it and gives 0.
int find_polygons_intersection(const double *a, int na, const double *b, int nb, int *ia, int *ib) {
  for (int i = 0; i < na; ++i)
    for (int h = 0; h < nb; ++h)
      if (ogl_uv_segments_cross(a + 2 * i, a + 2 * ((i + 1) % na), b + 2 * h,
                                b + 2 * ((h + 1) % nb)))
        return *ia = i, *ib = h, -1;
  return 0;
}

// The sum is minus twice the enclosed area for a counter-clockwise outline: the unit square (0,0),
// (1,0), (1,1), (0,1) gives -2 and passes. Clockwise or flat outlines return -1.
int check_boundary_rotation(const double *P, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double *p = P + 2 * i, *q = P + 2 * ((i + count - 1) % count);
    sum += (p[0] - q[0]) * (p[1] + q[1]);
  }
  return sum < 0 ? 0 : -1;
}

// Finds where the line through p2 and p3 meets the line through p0 and p1, seen in the plane of
// their directions. For p0 (0,0,0), p1 (2,0,0), p2 (0,-1,0) and p3 (2,1,0), w is 1 and the point
// is (1,0,0). The result may lie beyond the segments.
void boundary_problem_point(const double p0[3], const double p1[3], const double p2[3],
                            const double p3[3], double out[3]) {
  // Serves as the answer whenever the lines are too short or too nearly parallel for an
  // intersection.
  std::copy(p0, p0 + 3, out);
  double p[3], q[3], n[3], r[3], d2[3], d3[3];
  vec_subtract(p1, p0, p);
  vec_subtract(p3, p2, q);
  if (vec_dot(p, p) < 1e-10 || vec_dot(q, q) < 1e-10) return;
  vec_normalise(p), vec_normalise(q);
  if (vec_unit_cross(p, q, n, 1e-4) != 0 || vec_unit_cross(n, p, r, 1e-4) != 0) return;
  vec_subtract(p2, p0, d2);
  vec_subtract(p3, p0, d3);
  // C and A + C are the offsets of p2 and p3 from the first line, so -C / A is the fraction of the
  // way from p2 to p3 where that line is reached.
  const double C = vec_dot(d2, r), A = vec_dot(d3, r) - C;
  if (std::fabs(A) < 1e-4) return;
  const double w = vec_dot(d2, p) - (vec_dot(d3, p) - vec_dot(d2, p)) * C / A;
  for (int c = 0; c < 3; ++c) out[c] = p0[c] + w * p[c];
}

namespace {

// The last crossing a face's correction met: its four 3-D corner ids.
struct crossing_points {
  // A negative first id means no crossing has been recorded.
  int ids[4] = {-1, -1, -1, -1};
};

// One face's correction passes: true when the last pass was clean.
int correct_face(gco_block *block, ogl_face_data *faces, int face, ogl_edge_data *edges,
                 ogl_point_array *points, crossing_points &last) {
  correction_polygon c;
  std::vector<int> counters;
  int limiter = 0;
  bool clean = false;
  for (int pass = 0; pass < 20 && !clean && limiter < 3; ++pass) {
    // Edges gain points during a pass, so the polygon is built anew for the next one.
    if (build_correction_polygon(faces[face], face, edges, c) != 0) return -1;
    // Existing counts survive the resize, so the refinement limit holds over all passes.
    counters.resize(c.positions, 0);
    clean = true;
    const int nloops = static_cast<int>(c.loops.size()) / 2;
    // A crossing handled: points added, else the crossing edges refined.
    auto handle = [&](int a, int b) {
      if (add_overlap_points_to_edges(block, faces, face, c.positions, edges, pass, points) == 0)
        return;
      // Only refinement asks for another pass; inserted overlap points leave clean as it was. When
      // refinement gives up, the limiter ends the passes.
      clean = false;
      if (refine_crossing_edges(block, faces, face, counters.data(), a, b, c.marks, edges, pass,
                                points) != 0)
        limiter = 3;
    };
    for (int loop = 0; loop < nloops; ++loop) {
      const int first = c.loops[2 * loop], count = c.loops[2 * loop + 1] - first + 1;
      int i, h;
      bool crossing = find_loop_crossing(c.uv.data() + 2 * first, count, &i, &h) != 0;
      if (crossing) {
        // The loop test counts from the loop's own first point, while marks and ids use the
        // numbering of the whole polygon.
        const int a = first + i, b = first + h;
        const int a1 = next_in_loop(c, loop, a), b1 = next_in_loop(c, loop, b);
        const int ends[4] = {c.ids[a], c.ids[a1], c.ids[b], c.ids[b1]};
        // Segments that share a 3-D point merely meet there, so their contact in parameter space
        // is not treated as a crossing.
        crossing =
            ends[0] != ends[2] && ends[0] != ends[3] && ends[1] != ends[2] && ends[1] != ends[3];
        if (crossing) {
          last.ids[0] = last.ids[1] = c.ids[a], last.ids[2] = c.ids[b], last.ids[3] = c.ids[b1];
          handle(a, b);
          continue;
        }
      }
      // The rotation is checked when there are as many points as positions, as when each edge is a
      // single segment. A failed attempt only warns and does not make the pass unclean.
      if (c.npoints() == c.positions && check_boundary_rotation(c.uv.data(), c.npoints()) != 0 &&
          add_overlap_points_to_edges(block, faces, face, c.positions, edges, pass, points) != 0) {
        log_warn("Warning for face with incorrect rotation\n");
        log_warn("Attempt to correct edge definition has failed on ");
        log_warn("surface with %s %d\n", ogl_system_label(),
                 ogl_system_id(block, faces[face].surface));
      }
    }
    for (int x = 0; x < nloops; ++x)
      for (int y = x + 1; y < nloops; ++y) {
        const int fx = c.loops[2 * x], nx = c.loops[2 * x + 1] - fx + 1;
        const int fy = c.loops[2 * y], ny = c.loops[2 * y + 1] - fy + 1;
        int i, h;
        if (find_polygons_intersection(c.uv.data() + 2 * fx, nx, c.uv.data() + 2 * fy, ny, &i,
                                       &h) == 0)
          continue;
        // These numbers refer to the polygon as built at the start of the pass. They stay usable
        // after edges have gained points, because the marks turn them into positions, and
        // positions do not change.
        const int a = fx + i, b = fy + h;
        last.ids[0] = c.ids[a], last.ids[1] = c.ids[next_in_loop(c, x, a)];
        last.ids[2] = c.ids[b], last.ids[3] = c.ids[next_in_loop(c, y, b)];
        handle(a, b);
      }
  }
  // Gives 0 after a clean last pass and 1 when passes or refinements ran out; a polygon that
  // cannot be built has already returned -1.
  return clean ? 0 : 1;
}

} // namespace

int correct_face_boundaries(gco_block *block, ogl_face_data *faces, int nfaces,
                            ogl_edge_data *edges, ogl_point_array *points) {
  int result = 0;
  for (int f = 0; f < nfaces; ++f) {
    // Comes before the correction because denser edges change the polygon that is then tested.
    if (faces[f].surface_type == GCO_SREVOLUTION)
      check_srev_face_edges(block, faces, f, edges, points);
    crossing_points last;
    const int r = correct_face(block, faces, f, edges, points, last);
    // A polygon that cannot be built ends the work at once. A face that stays uncorrected only
    // sets the result, so the remaining faces are still handled and reported.
    if (r < 0) return -1;
    if (r == 0) continue;
    // The origin is logged when the face has no recorded crossing.
    double at[3] = {0, 0, 0};
    if (last.ids[0] >= 0)
      boundary_problem_point(point_xyz(points, last.ids[0]), point_xyz(points, last.ids[1]),
                             point_xyz(points, last.ids[2]), point_xyz(points, last.ids[3]), at);
    log_error("  Error in creating non-overlapping boundary for face");
    log_error(" on surface with %s %d\n", ogl_system_label(),
              ogl_system_id(block, faces[f].surface));
    log_error("  Coords of point on problem boundary x %f y %f z %f\n \n", at[0], at[1], at[2]);
    log_error("Solid not processed\n");
    result = -1;
  }
  return result;
}
