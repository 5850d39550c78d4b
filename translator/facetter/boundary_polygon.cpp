// The boundary of a face as closed uv loops for the grid facetting: edges
// ordered and turned so that consecutive edges share their end points,
// their uv points collected, self-crossings cut away, the loops turned to
// run anticlockwise and refined where they cross constant-u grid lines.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// Total real edges of the face's loops.
int face_edge_count(const ogl_face_data *face) {
  int n = 0;
  for (int j = 0; j < face->Nbounds; ++j) n += face->loop_edges[j];
  return n;
}

// Equals the two lengths times the sine of the angle from a to b, positive when b lies
// anticlockwise of a; the parallel tests below divide the lengths out.
double cross2(double au, double av, double bu, double bv) { return au * bv - av * bu; }

} // namespace

// On entry direction_a is a preference and direction_b is ignored; on -1 both are left as they
// were. With A running 5 to 9, direction_a 1 and B running 12 to 9, A's end 9 matches b1, so B
// gets -1.
int match_edge_ends(const ogl_edge_data *edges, int a, int b, int *direction_a, int *direction_b) {
  const ogl_edge_data &A = edges[a], &B = edges[b];
  const int a0 = A.point_ids[0], a1 = A.point_ids[A.npoints - 1];
  const int b0 = B.point_ids[0], b1 = B.point_ids[B.npoints - 1];
  // Try the end A already leaves by first, then its other end.
  const int leave = *direction_a == -1 ? a0 : a1, other = *direction_a == -1 ? a1 : a0;
  const int leave_dir = *direction_a == -1 ? -1 : 1;
  for (int pass = 0; pass < 2; ++pass) {
    const int end = pass == 0 ? leave : other;
    const int dir = pass == 0 ? leave_dir : -leave_dir;
    if (end == b0 || end == b1) {
      *direction_a = dir;
      *direction_b = end == b0 ? 1 : -1;
      return 0;
    }
  }
  return -1;
}

// Directions are first read from the parameter ranges, then settled by shared end point ids in
// loops of three or more edges. Start indices are filled last, because the matching can still turn
// an edge.
int order_boundary_edges(const ogl_face_data *face, int face_index, int n,
                         const ogl_edge_data *edges, ogl_edge_order *order) {
  order->record.assign(n, 0), order->offset.assign(n, 0);
  order->direction.assign(n, 1), order->start.assign(n, 0);
  for (int k = 0; k < n; ++k) {
    // The face's edge list has two halves of n entries: edge ids first, then the matching record
    // indices, which are the ones used here.
    const int rec = face->edges[n + k];
    const ogl_edge_data &e = edges[rec];
    int side;
    if (e.face_recs[0] == face_index) {
      side = 0;
    } else if (e.face_recs[1] == face_index) {
      side = 1;
    } else {
      log_error("Sorting error - face data %d incorrectly", face_index);
      log_error(" aligned with edges %d\n", rec);
      return -1;
    }
    order->record[k] = rec;
    // An edge keeps one uv pair per point for its first face, then the same again for its second.
    // With 4 points, side 1 begins at double 8.
    order->offset[k] = side * 2 * e.npoints;
    order->direction[k] = e.ranges[2 * side + 1] > e.ranges[2 * side] ? 1 : -1;
  }
  bool failed = false;
  for (int j = 0, base = 0; j < face->Nbounds; base += face->loop_edges[j], ++j) {
    const int m = face->loop_edges[j];
    // Two edges that share both ends match whichever way they run, so shared ids cannot settle a
    // direction; such short loops keep the one from their ranges.
    if (m < 3) continue;
    int *dir = order->direction.data() + base;
    const int *rec = order->record.data() + base;
    bool ok = match_edge_ends(edges, rec[0], rec[1], &dir[0], &dir[1]) == 0;
    for (int k = 2; ok && k < m; ++k) {
      // The previous edge is already fixed by its own predecessor, so the match works on a copy. A
      // match reached only by turning that edge round changes the copy and counts as a break in
      // the loop.
      int copy = dir[k - 1];
      const int from_range = dir[k];
      ok = match_edge_ends(edges, rec[k - 1], rec[k], &copy, &dir[k]) == 0 && copy == dir[k - 1];
      if (ok && dir[k] != from_range)
        log_error("it discrepancy curve %d face %d\n", edges[rec[k]].curve, face_index);
    }
    failed = failed || !ok;
  }
  if (failed) {
    log_error("  Error on boundary of surface with gco id %d ", face->surface);
    log_error(" - constituent edges non-continuous\n");
    return -1;
  }
  for (int k = 0; k < n; ++k)
    order->start[k] = order->direction[k] == -1 ? edges[order->record[k]].npoints - 1 : 0;
  return 0;
}

namespace {

// The area sum over a loop's points as they come.
struct area_walk {
  // Twice the signed area, added up over all loops of the face and negative for anticlockwise
  // ones: the unit square (0,0), (1,0), (1,1), (0,1) gives 0 + 0 - 2 + 0 = -2.
  double *sum;
  bool started = false;
  double first[2] = {0, 0}, last[2] = {0, 0};
  void add(const double *p) {
    if (!started) {
      first[0] = p[0], first[1] = p[1], started = true;
    } else {
      *sum += (p[0] - last[0]) * (p[1] + last[1]);
    }
    last[0] = p[0], last[1] = p[1];
  }
  void close() {
    if (started) *sum += (first[0] - last[0]) * (first[1] + last[1]);
  }
};

// Whether every point of the run lies within tol of its first in component c.
bool iso_run(const double *uv, int start, int step, int count, int c, double tol) {
  for (int i = 0; i < count; ++i)
    if (std::fabs(uv[2 * (start + i * step) + c] - uv[2 * start + c]) > tol) return false;
  return true;
}

enum iso_kind { kNeither, kIsoU, kIsoV };

} // namespace

// Writes the loops one after another into the arrays, which must already have room for every point
// of every edge. The area is summed from the full edge runs, before any points are thinned out or
// joined.
void collect_boundary_points(const ogl_face_data *face, const ogl_edge_data *edges,
                             const ogl_edge_order *order, ogl_boundary *b) {
  // Join tolerances are a tenth of the grid's extent, and the constant-line tolerances a further
  // 1e-5 of that. A u grid from 0 to 10 gives bu = 1 and iu = 1e-5.
  const double bu = face->nuvals > 0 ? 0.1 * (face->uvals[face->nuvals - 1] - face->uvals[0]) : 0.1;
  const double bv = face->nvvals > 0 ? 0.1 * (face->vvals[face->nvvals - 1] - face->vvals[0]) : 0.1;
  const double iu = 1e-5 * bu, iv = 1e-5 * bv;
  const bool plane = face->surface_type == GCO_PLANE;
  double *P = b->points.data();
  int t = 0;
  b->area = 0;
  for (int j = 0, k = 0; j < face->Nbounds; ++j) {
    const int loop_first = t;
    area_walk area{&b->area};
    iso_kind previous = kNeither;
    for (int e = 0; e < face->loop_edges[j]; ++e, ++k) {
      const ogl_edge_data &edge = edges[order->record[k]];
      const double *uv = edge.uv + order->offset[k];
      const int step = order->direction[k], start = order->start[k], np = edge.npoints;
      for (int i = 0; i < np; ++i) area.add(uv + 2 * (start + i * step));
      const bool iso_u = iso_run(uv, start, step, np, 0, iu);
      const bool iso_v = iso_run(uv, start, step, np, 1, iv);
      // A run constant in both u and v has shrunk to a point and is treated like a general one, so
      // all its points are kept.
      const iso_kind kind = iso_u == iso_v ? kNeither : iso_u ? kIsoU : kIsoV;
      if (e > 0 && t > loop_first) {
        const double du = std::fabs(uv[2 * start] - P[2 * (t - 1)]);
        const double dv = std::fabs(uv[2 * start + 1] - P[2 * (t - 1) + 1]);
        // After a constant-u or constant-v edge the gap in the constant coordinate must be a
        // hundred times iu or iv at most, far tighter than the general limit. A gap that fails
        // leaves both end points in the loop, with a segment bridging them.
        const bool join = plane || (previous == kNeither && du < bu && dv < bv) ||
                          (previous == kIsoU && du < 100 * iu && dv < bv) ||
                          (previous == kIsoV && du < bu && dv < 100 * iv);
        // Stepping back lets the new edge's first point and id overwrite the last ones of the
        // previous edge.
        if (join) --t;
      }
      // A negative start marks the first edge of a loop. The very first loop starts at 0, which
      // has no sign, so readers of the table must treat entry 0 as a loop start too.
      b->starts[k] = e == 0 ? -t : t;
      for (int i = 0; i < np; ++i) {
        // An edge along a constant parameter is straight in uv, so its two end points describe it
        // fully.
        if (kind != kNeither && i != 0 && i != np - 1) continue;
        const int p = start + i * step;
        P[2 * t] = uv[2 * p], P[2 * t + 1] = uv[2 * p + 1];
        b->marks[t] = 1;
        b->ids[t++] = edge.point_ids[p];
      }
      previous = kind;
    }
    // The closing segment is implied, so a last point that meets the first is dropped rather than
    // stored twice.
    if (t - loop_first > 1 && std::fabs(P[2 * (t - 1)] - P[2 * loop_first]) < bu &&
        std::fabs(P[2 * (t - 1) + 1] - P[2 * loop_first + 1]) < bv)
      --t;
    if (t > loop_first) b->marks[loop_first] = -1;
    area.close();
  }
  b->npts = t;
}

int build_boundary_polygon(const ogl_face_data *face, int face_index, const ogl_edge_data *edges,
                           ogl_boundary *b) {
  const int n = face_edge_count(face);
  ogl_edge_order order;
  if (order_boundary_edges(face, face_index, n, edges, &order) != 0) return -1;
  int sum = 0;
  for (int k = 0; k < n; ++k) sum += edges[order.record[k]].npoints;
  // Joining and thinning only lower the count, so the sum over the edges is enough room for
  // collection.
  b->capacity = sum;
  b->points.assign(4 * static_cast<size_t>(sum) + 4, 0.0);
  b->marks.assign(sum + 1, 1);
  b->ids.assign(3 * static_cast<size_t>(sum) + 1, 0);
  b->starts.assign(n, 0);
  b->n = n;
  collect_boundary_points(face, edges, &order, b);
  return 0;
}

bool ogl_uv_segments_cross(const double *p0, const double *p1, const double *q0, const double *q1) {
  const double au = p1[0] - p0[0], av = p1[1] - p0[1], bu = q1[0] - q0[0], bv = q1[1] - q0[1];
  const double D = cross2(au, av, bu, bv);
  // Directions whose angle has a sine of 1e-5 or less count as parallel and never cross, even when
  // the segments overlap. This also catches zero-length segments before the division by D.
  if (D * D <= 1e-10 * (au * au + av * av) * (bu * bu + bv * bv)) return false;
  const double wu = q0[0] - p0[0], wv = q0[1] - p0[1];
  const double s = cross2(wu, wv, au, av) / D, r = cross2(wu, wv, bu, bv) / D;
  if (s < 0 || s > 1) return false;
  // r runs along p and s along q. Meeting end to end is no crossing, but an end touching the other
  // segment's interior is.
  return (r > 1e-6 && r < 0.999999) || (r >= 0 && r <= 1 && s > 1e-6 && s < 0.999999);
}

// Segment i joins point i to the next, wrapping at the end. On -1 the pair is returned with first
// < second and at least one segment between them; on 0 neither output is written.
int find_loop_crossing(const double *P, int count, int *first, int *second) {
  auto test = [&](int i, int h) {
    return ogl_uv_segments_cross(P + 2 * i, P + 2 * ((i + 1) % count), P + 2 * h,
                                 P + 2 * ((h + 1) % count));
  };
  for (int i = 0; i <= count - 3; ++i) {
    // Segment count - 1 ends at point 0 and so is a neighbour of segment 0, which must stop one
    // earlier. With 4 points the pairs tested are 0 with 2 and 1 with 3.
    const int closing = i == 0 ? count - 2 : count - 1;
    const int last = i == 0 ? count - 3 : count - 2;
    if (closing > i + 1 && test(i, closing)) return *first = i, *second = closing, -1;
    for (int h = i + 2; h <= last; ++h)
      if (test(i, h)) return *first = i, *second = h, -1;
  }
  return 0;
}

// Works on the unbounded lines, so ta and tb may fall outside 0..1. On 0, for a very short segment
// or a nearly parallel pair, no output is written.
int intersect_uv_lines(const double a[4], const double b[4], double *ta, double *tb, double *u,
                       double *v) {
  const double au = a[2] - a[0], av = a[3] - a[1], bu = b[2] - b[0], bv = b[3] - b[1];
  const double la = std::hypot(au, av), lb = std::hypot(bu, bv);
  if (la < 1e-5 || lb < 1e-5) return 0;
  const double D = cross2(au, av, bu, bv);
  if (std::fabs(D) / (la * lb) < 0.001) return 0;
  const double wu = b[0] - a[0], wv = b[1] - a[1];
  *ta = cross2(wu, wv, bu, bv) / D;
  *tb = cross2(wu, wv, au, av) / D;
  *u = a[0] + *ta * au;
  *v = a[1] + *ta * av;
  return 1;
}

namespace {

// The loop holding point p: its first point and one past its last.
void loop_of(const ogl_boundary &b, int p, int *first, int *end) {
  *first = p;
  while (*first > 0 && b.marks[*first] != -1) --*first;
  *end = p + 1;
  while (*end < b.npts && b.marks[*end] != -1) ++*end;
}

// Removes points from..from+count-1, moving the later ones down.
void remove_points(ogl_boundary &b, int from, int count) {
  for (int p = from; p + count < b.npts; ++p) {
    b.points[2 * p] = b.points[2 * (p + count)];
    b.points[2 * p + 1] = b.points[2 * (p + count) + 1];
    b.marks[p] = b.marks[p + count];
    b.ids[p] = b.ids[p + count];
  }
  b.npts -= count;
}

// Removes start table entries (and their edges from both halves of the
// face's edge list) whose flag is set.
void remove_edges(ogl_boundary &b, int *face_edges, const std::vector<bool> &gone) {
  // The second half moves down when n shrinks, so both halves are gathered with the old n before
  // anything is written back.
  std::vector<int> ids, records, starts;
  for (int k = 0; k < b.n; ++k) {
    if (gone[k]) continue;
    ids.push_back(face_edges[k]);
    records.push_back(face_edges[b.n + k]);
    starts.push_back(b.starts[k]);
  }
  b.n = static_cast<int>(ids.size());
  std::copy(ids.begin(), ids.end(), face_edges);
  std::copy(records.begin(), records.end(), face_edges + b.n);
  b.starts = starts;
}

// Cuts the loop between segment i (points i, i + 1) and segment h.
void cut_loop(ogl_boundary &b, int *face_edges, int i, int h, int loop_first, int loop_end) {
  const int h1 = h + 1 < loop_end ? h + 1 : loop_first;
  const double a[4] = {b.points[2 * i], b.points[2 * i + 1], b.points[2 * (i + 1)],
                       b.points[2 * (i + 1) + 1]};
  const double c[4] = {b.points[2 * h], b.points[2 * h + 1], b.points[2 * h1],
                       b.points[2 * h1 + 1]};
  double ta, tb, u, v;
  // This test is stricter about angles than the crossing search, so a found crossing can be
  // refused here; the midpoint of the shorter segment then stands in.
  if (!intersect_uv_lines(a, c, &ta, &tb, &u, &v)) {
    const bool first_shorter =
        std::hypot(a[2] - a[0], a[3] - a[1]) <= std::hypot(c[2] - c[0], c[3] - c[1]);
    const double *s = first_shorter ? a : c;
    u = (s[0] + s[2]) / 2, v = (s[1] + s[3]) / 2;
  }
  b.points[2 * (i + 1)] = u, b.points[2 * (i + 1) + 1] = v;
  // Point i + 1 becomes the crossing and points i + 2 to h go. For i = 2, h = 5, points 4 and 5
  // are removed and old point 6 becomes 4; later starts shift by the same 2, keeping their sign.
  const int E = h - i - 1;
  remove_points(b, i + 2, E);
  std::vector<int> inside;
  for (int k = 0; k < b.n; ++k) {
    const int s = std::abs(b.starts[k]);
    if (s > h)
      b.starts[k] += b.starts[k] < 0 ? E : -E;
    else if (s >= i + 1)
      inside.push_back(k);
  }
  if (inside.empty()) return;
  // The last edge starting in the cut stretch is the one that carries on beyond it, so it takes
  // the first such slot and starts at the crossing. The others have lost their points.
  const int keep = inside.back(), place = inside.front();
  const bool negative = b.starts[place] < 0;
  face_edges[place] = face_edges[keep];
  face_edges[b.n + place] = face_edges[b.n + keep];
  b.starts[place] = negative ? -(i + 1) : i + 1;
  std::vector<bool> gone(b.n, false);
  for (size_t k = 1; k < inside.size(); ++k) gone[inside[k]] = true;
  if (inside.size() > 1) remove_edges(b, face_edges, gone);
}

} // namespace

void remove_boundary_self_crossings(ogl_boundary *b, int *face_edges) {
  // A cut shifts later points and starts, so the search begins again from the first loop. It ends
  // because each cut removes at least one point.
  for (bool again = true; again;) {
    again = false;
    for (int g = 0; g < b->npts && !again;) {
      int first, end;
      loop_of(*b, g, &first, &end);
      int i, h;
      if (find_loop_crossing(b->points.data() + 2 * g, end - g, &i, &h) != 0) {
        cut_loop(*b, face_edges, g + i, g + h, g, end);
        again = true;
      }
      g = end;
    }
  }
}

void reverse_boundary_loops(ogl_boundary *b) {
  // Loop starts from the marks, edges of each loop from the start table.
  std::vector<int> loop_edges_first;
  for (int k = 0; k < b->n; ++k)
    if (k == 0 || b->starts[k] < 0) loop_edges_first.push_back(k);
  loop_edges_first.push_back(b->n);
  for (int g = 0, loop = 0; g < b->npts; ++loop) {
    int first, end;
    loop_of(*b, g, &first, &end);
    // The first point stays in place, so the marks, which differ only there, need no change.
    for (int p = g + 1, q = end - 1; p < q; ++p, --q) {
      std::swap(b->points[2 * p], b->points[2 * q]);
      std::swap(b->points[2 * p + 1], b->points[2 * q + 1]);
    }
    std::reverse(b->ids.begin() + g + 1, b->ids.begin() + end);
    if (loop + 1 < static_cast<int>(loop_edges_first.size())) {
      const int k0 = loop_edges_first[loop], k1 = loop_edges_first[loop + 1];
      std::vector<int> old(b->starts.begin() + k0 + 1, b->starts.begin() + k1);
      const int m = static_cast<int>(old.size());
      // A point at position p moves to g + end - p, and the runs now follow the old edges
      // backwards. With g = 0, end = 6, starts 0, 1, 4 become 0, 2, 5.
      for (int j = 0; j < m; ++j) b->starts[k0 + 1 + j] = g + end - old[m - 1 - j];
    }
    g = end;
  }
}

void orient_boundary(ogl_boundary *b, int *factor) {
  *factor = 1;
  // A positive sum means clockwise overall. The stored area is not negated, so a second call would
  // turn the loops back.
  if (b->area > 0) {
    reverse_boundary_loops(b);
    *factor = -1;
  }
}

void grid_index_range(const ogl_face_data *face, const double s[4], int *ulow, int *uhigh,
                      int *vlow, int *vhigh) {
  auto range = [](const double *values, int n, double a, double b, int *low, int *high) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    *low = 0;
    // Needs ascending values. The range brackets the segment with strict comparisons: for grid 0,
    // 1, 2, 3, 4 and a segment from 1.5 to 2.5, low is 1 and high is 3. Beyond the grid it falls
    // back to the end indices.
    for (int i = 1; i < n; ++i)
      if (values[i] < lo) *low = i;
    *high = n - 1;
    for (int i = 1; i < n; ++i)
      if (values[i] > hi) {
        *high = i;
        break;
      }
  };
  range(face->uvals, face->nuvals, s[0], s[2], ulow, uhigh);
  range(face->vvals, face->nvvals, s[1], s[3], vlow, vhigh);
}
