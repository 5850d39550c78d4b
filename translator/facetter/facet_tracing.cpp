// Facet tracing: every grid triangle's perimeter is walked anticlockwise in
// (u, v); where the perimeter runs inside the face its corners and crossings
// are collected, where it leaves the face the boundary is followed inside
// the triangle until it comes back to the perimeter. Each closed polygon
// becomes a working facet with the triangle's normal. Inside and outside are
// decided by directions at the crossings, never by point-in-polygon tests
// (only holes inside one triangle use one).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// Positive when b points anticlockwise of a. Every inside or outside decision rests on this sign,
// with the face lying to the left of its boundary.
double cross2(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }
double dot2(const double a[2], const double b[2]) { return a[0] * b[0] + a[1] * b[1]; }

bool is_node_record(const ogl_grid_intersection &r) {
  return r.line < 0 || (r.line == 0 && r.lfrac < 1e-5);
}

// The trace state of one grid triangle.
struct trace_state {
  ogl_grid_work *w;
  // Three times the node index i * nv + j. Adding 0, 1 or 2 gives the number of the grid line that
  // leaves the node along v, along u or along the diagonal.
  int base = 0; // node base of the first corner
  // Side kinds in walking order, closed by a 0. The sign of kinds[1] also tells the two triangles
  // of a cell apart: negative means the upper one.
  int kinds[4] = {0, 0, 0, 0};
  int sense = 1;
  int nu = 0, nv = 0;
  // The first nsnap records of the list are the snapped ones. They may merely touch a side, so the
  // walk tests their directions where it takes other records as real crossings.
  int nrec = 0, nsnap = 0;
  int npts = 0;
  int first = -1;                           // catid of the first point of the facet being traced
  std::vector<int> index;                   // records in ascending line number
  std::vector<std::vector<int>> on_segment; // records of each boundary segment, list order
  long budget = 0; // side searches left for this triangle: a walk that does not end is an error
};

// Counts one side search; false (reported) when the triangle's walk has
// used more than any walk over its records can need.
bool spend(trace_state &t) {
  // Only the step that reaches -1 is reported, so the nested traces that unwind afterwards do not
  // repeat the message.
  if (--t.budget >= 0) return true;
  if (t.budget == -1) log_error("Tracing error - the walk of a grid triangle does not end\n");
  return false;
}

// One side stepped from a node.
struct side {
  int line, dir, end;
  double P[2];
};

side step_triangle_side(const trace_state &t, int b, int kind) {
  const ogl_grid_work &w = *t.w;
  const int nv = t.nv, i = b / (3 * nv), j = b / 3 - i * nv;
  const double *U = w.U(), *V = w.V();
  // Steps over the grid's edge get length 0 instead of reading past the parameter arrays.
  const double us = i + 1 < t.nu ? U[i + 1] - U[i] : 0, vs = j + 1 < nv ? V[j + 1] - V[j] : 0;
  const double ub = i > 0 ? U[i] - U[i - 1] : 0, vb = j > 0 ? V[j] - V[j - 1] : 0;
  switch (kind) {
    case 1:
      return {b + 1, 1, b + 3 * nv, {us, 0}};
    case 2:
      return {b + 2, 1, b + 3 * nv + 3, {us, vs}};
    case 3:
      return {b, 1, b + 3, {0, vs}};
    case -1:
      return {b - 3 * nv + 1, -1, b - 3 * nv, {-ub, 0}};
    case -2:
      return {b - 3 * nv - 1, -1, b - 3 * nv - 3, {-ub, -vb}};
    default:
      return {b - 3, -1, b - 3, {0, -vb}};
  }
}

int node_catid(const trace_state &t, int base) {
  const int k = base / 3;
  const auto &nodes = t.w->nodes;
  return k >= 0 && k < static_cast<int>(nodes.size()) ? nodes[k].catid : -1;
}

// The next record on a side beyond fraction f (measured along the side):
// its index (or -1) and the fraction along the side.
int next_side_crossing(const trace_state &t, const side &s, double f, double *fraction) {
  const std::vector<ogl_grid_intersection> &list = t.w->list;
  // Records store their fraction in the line's own direction, so a backward side searches
  // downwards. From f = 0.3 the limit is 0.699999, and a record at 0.6 is returned as fraction
  // 0.4. The 1e-6 step keeps the search from finding the record it stands on.
  const double x = s.dir > 0 ? f + 1e-6 : 1 - f - 1e-6;
  // The binary search needs the index sorted by line; sort_crossings_by_line must have run after
  // the last change to the list.
  auto lower = std::lower_bound(t.index.begin(), t.index.end(), s.line,
                                [&](int r, int line) { return list[r].line < line; });
  int best = -1;
  for (auto it = lower; it != t.index.end() && list[*it].line == s.line; ++it) {
    const ogl_grid_intersection &r = list[*it];
    if (is_node_record(r)) continue;
    if (s.dir > 0 ? r.lfrac > x && (best < 0 || r.lfrac < list[best].lfrac)
                  : r.lfrac < x && (best < 0 || r.lfrac > list[best].lfrac))
      best = *it;
  }
  if (best >= 0) {
    *fraction = s.dir > 0 ? list[best].lfrac : 1 - list[best].lfrac;
    return best;
  }
  // Crossings within the side come first. Only when there are none can a record at the end node
  // count, and it is reported at fraction 1.
  for (int r : t.index) {
    const ogl_grid_intersection &rec = list[r];
    if (is_node_record(rec) && (-rec.line == s.end || -rec.line - 1 == s.end)) {
      *fraction = 1;
      return r;
    }
  }
  return -1;
}

// Follows the boundary forward from X: later records on its segment, then later segments of the
// same loop, then round from the loop's start. It returns X itself when the loop has no other
// record. The first match is taken, so records of one segment must stand in the list by rising
// sfrac to give the nearest.
int next_boundary_crossing(const trace_state &t, int X) {
  const ogl_grid_work &w = *t.w;
  const ogl_grid_intersection &x = w.list[X];
  const int s = x.seg, first = w.loop_first[s], last = w.loop_last[s];
  for (int r : t.on_segment[s])
    if (r != X && w.list[r].sfrac > x.sfrac + 1e-6) return r;
  for (int k = s + 1; k <= last; ++k)
    if (!t.on_segment[k].empty()) return t.on_segment[k].front();
  // The wrap includes the segment of X again, since records lying before X on it are reached last.
  for (int k = first; k <= s; ++k)
    for (int r : t.on_segment[k])
      if (r != X) return r;
  return X;
}

// The collected points of one facet; entries beyond the room are counted
// but not written.
struct facet_points {
  std::vector<int> v;
  int n = 0;
  int room = 0;
  void add(int c) {
    if (n < room) v[n] = c;
    ++n;
  }
};

// Adds the boundary points passed between X and N, then N. Segment k starts at point k, so in a
// loop of points 0 to 4 the way from segment 3 to segment 1 adds 4, 0, 1 and N. When N is X the
// whole loop is added.
void append_boundary_points(const trace_state &t, int X, int N, facet_points &buf) {
  const ogl_grid_work &w = *t.w;
  const ogl_grid_intersection &x = w.list[X], &nrec = w.list[N];
  const int s = x.seg, s2 = nrec.seg;
  if (s2 == s && N != X && nrec.sfrac > x.sfrac) {
    buf.add(nrec.catid);
    return;
  }
  if (s2 > s) {
    for (int k = s + 1; k <= s2; ++k) buf.add(w.catid[k]);
  } else {
    for (int k = s + 1; k <= w.loop_last[s]; ++k) buf.add(w.catid[k]);
    for (int k = w.loop_first[s]; k <= s2; ++k) buf.add(w.catid[k]);
  }
  // A record at the very start of its segment coincides with the point just added, so adding it
  // too would double that vertex.
  if (nrec.sfrac > 1e-6) buf.add(nrec.catid);
}

// There is one cell less than nodes in each direction, so the index is recomputed. With nv = 4,
// base 15 is node 5, i = 1, j = 1, and the cell is 1 * 3 + 1 = 4.
const double *cell_of_base(const trace_state &t, int base) {
  const int k = base / 3, i = k / t.nv, j = k - i * t.nv;
  return t.w->cells[i * (t.nv - 1) + j].values;
}

void project_point(const double *q, const double *P00, const double *e1, const double *e2,
                   double *X, double *Y) {
  const double d[3] = {q[0] - P00[0], q[1] - P00[1], q[2] - P00[2]};
  *X = d[0] * e1[0] + d[1] * e1[1] + d[2] * e1[2];
  *Y = d[0] * e2[0] + d[1] * e2[1] + d[2] * e2[2];
}

} // namespace

// The facet's points in the cell's affine frame: X along P10 - P00, Y along P11 - P10.
void project_facet_polygon(const ogl_point_array *array, const int *points, int count,
                           const double P00[3], const double e1[3], const double e2[3],
                           std::vector<double> &X, std::vector<double> &Y) {
  X.assign(count, 0), Y.assign(count, 0);
  for (int k = 0; k < count; ++k)
    project_point(array->points + 3 * points[k], P00, e1, e2, &X[k], &Y[k]);
}

namespace {

void close_traced_facet(trace_state &t, const facet_points &buf) {
  ogl_grid_work &w = *t.w;
  const double *cell = cell_of_base(t, t.base);
  const double *normal = t.kinds[1] < 0 ? cell + 22 : cell + 13;
  const int n = std::min(buf.n, buf.room);
  // Only when one_cell is 2 does a loop other than the first lie within a single triangle, so
  // otherwise no holes need to be looked for.
  if (w.one_cell != 2) {
    store_facet(buf.v.data(), n, normal, t.sense, &w.pa);
    return;
  }
  const int triangle = t.base / 3 * 2 + (t.kinds[1] < 0 ? 1 : 0);
  // Loops are packed one after another, each as its point count followed by its point indices,
  // with the outer polygon first.
  std::vector<int> loops(1, n);
  loops.insert(loops.end(), buf.v.begin(), buf.v.begin() + n);
  int nloops = 1;
  for (int g = 0; g < w.npts(); g = w.loop_last[g] + 1) {
    if (g == 0) continue;
    const int last = w.loop_last[g];
    bool inside = true;
    // A hole must have all its points coded to this triangle. Testing its first point against the
    // polygon then picks the right facet when the triangle holds several.
    for (int k = g; k <= last && inside; ++k) inside = w.code[k] == triangle;
    const double *q = w.pa.points + 3 * w.catid[g];
    if (!inside ||
        !point_in_facet_polygon(&w.pa, buf.v.data(), n, cell + 4, cell + 7, cell + 10, q))
      continue;
    if (w.trace == 1) log_info("Included inner loop facet %d from %d to %d\n", triangle, g, last);
    loops.push_back(last - g + 1);
    for (int k = g; k <= last; ++k) loops.push_back(w.catid[k]);
    ++nloops;
  }
  if (nloops > 1) {
    store_facet_with_holes(nloops, loops.data(), static_cast<int>(loops.size()), normal, t.sense,
                           &w.pa);
  } else {
    store_facet(buf.v.data(), n, normal, t.sense, &w.pa);
  }
}

int trace_error(int code) {
  if (code == 204) {
    log_error("Tracing facet error 204\n");
  } else {
    log_error("Tracing error %d\n", code);
  }
  return -1;
}

int fsol_trace_facet(trace_state &t, double a, double b);

// The last side of a range ending at b and the fraction limit on it.
void range_end(double b, double small, int *last, double *limit) {
  *last = static_cast<int>(std::floor(b));
  *limit = b - *last;
  // A range ending on a corner belongs to the side before it: b = 2.0 gives last = 1 with limit
  // 1.0, not an empty stretch of side 2.
  if (*limit < small) --*last, *limit = 1.0;
}

// The start node of side s of the triangle.
int start_node(const trace_state &t, int s) {
  int node = t.base;
  for (int k = 0; k < s && k < 3; ++k) node = step_triangle_side(t, node, t.kinds[k]).end;
  return node;
}

// Walks an outside stretch of the perimeter. Positions are side number plus fraction, so 1.25 is a
// quarter along the second side. At the first crossing that leads inside, the rest of the range
// goes to fsol_trace_facet with that record as first point; with no such crossing there is nothing
// to build and 0 is returned.
int fsol_trace_out(trace_state &t, double a, double b) {
  const ogl_grid_work &w = *t.w;
  if (w.trace == 1) log_info("Trace_out from %f to %f\n", a, b);
  int last;
  double limit;
  range_end(b, 1e-7, &last, &limit);
  if (b - a < 1e-6) return 0;
  int s = static_cast<int>(std::floor(a));
  int node = start_node(t, s);
  double f = a - s;
  for (; s <= last && s < 3; ++s, f = 0) {
    const side sd = step_triangle_side(t, node, t.kinds[s]);
    for (;;) {
      if (!spend(t)) return -1;
      double fr = 0;
      const int r = next_side_crossing(t, sd, f, &fr);
      if (w.trace == 1) log_info("trace out i %d inext %d parameter %f\n", s, r, fr);
      // A record at the end of the range is the point where the caller resumes its own facet, so
      // it must not start another one here.
      if (r < 0 || (s == last && fr >= limit - 1e-6)) break;
      const ogl_grid_intersection &rec = w.list[r];
      if (is_node_record(rec)) {
        if (s + 1 >= 3) break;
        // At a corner the perimeter turns, so the direction tested is that of the next side, not
        // of the side just walked.
        const side next = step_triangle_side(t, sd.end, t.kinds[s + 1]);
        if (line_inout(next.P, rec.in, rec.out, w.trace) > 0) {
          t.first = rec.catid;
          return fsol_trace_facet(t, s + 1, b);
        }
        break;
      }
      const int in = line_inout(sd.P, rec.in, rec.out, w.trace);
      if (r >= t.nsnap && in < 0 && w.trace == 1)
        log_error("fsol_trace_out inout err 1\n %f %f %f %f %f %f\n", sd.P[0], sd.P[1], rec.in[0],
                  rec.in[1], rec.out[0], rec.out[1]);
      if (in > 0) {
        t.first = rec.catid;
        return fsol_trace_facet(t, s + fr, b);
      }
      f = fr;
    }
    node = sd.end;
  }
  return 0;
}

// Where the walk of a facet goes on after the boundary was followed.
struct walk_position {
  int side;
  int node;
  double f;
};

// Traces the stretch of perimeter from the exit to c: outside, or as a new
// facet starting at the entry record (a reflex exit).
int trace_stretch(trace_state &t, double from, double c, int entry, int test) {
  if (test < 0) return fsol_trace_out(t, from, c);
  // The nested trace starts its own facet through t.first, so the value is put back for the facet
  // still being built.
  const int saved = t.first;
  t.first = t.w->list[entry].catid;
  const int rc = fsol_trace_facet(t, from, c);
  t.first = saved;
  return rc;
}

// The fraction along side sd at which record r lies, or -1 when it is not on it.
double side_fraction(const ogl_grid_intersection &r, const side &sd) {
  // The result is measured in the grid line's direction, not the walking direction. The end of a
  // backward side therefore gives 0, and fsol_trace_inbnd turns the value round.
  if (!is_node_record(r)) return r.line == sd.line ? r.lfrac : -1;
  if (-r.line == sd.line) return r.lfrac;
  if (-r.line == sd.end) return sd.dir > 0 ? 1 : 0;
  return -1;
}

// Follows the boundary from exit record X until it closes the facet or re-enters the perimeter.
// The skipped perimeter stretch is traced first as separate work, then `at` tells fsol_trace_facet
// where to go on. X moves along the boundary while E stays at the exit.
int fsol_trace_inbnd(trace_state &t, double b, int X, int E, int test, facet_points &buf,
                     walk_position &at) {
  ogl_grid_work &w = *t.w;
  const double from = at.side + at.f;
  for (int guard = 0; guard <= t.nrec; ++guard) {
    const int N = next_boundary_crossing(t, X);
    if (w.trace == 1)
      log_info("Trace_inbnd from %f to %f, last intsect %d, next %d\n", from, b, X, N);
    append_boundary_points(t, X, N, buf);
    if (buf.n > buf.room) return trace_error(207);
    const ogl_grid_intersection &nrec = w.list[N];
    // Back at the first point: the repeated vertex is dropped and the facet stored. The perimeter
    // left up to b can still hold other facets, so it is traced before at.side is set past the
    // range to end the caller's loop.
    if (nrec.catid == buf.v[0]) {
      --buf.n;
      close_traced_facet(t, buf);
      if (w.trace == 1) log_info("Inbnd closes facet\n");
      if (trace_stretch(t, from, b, E, test) != 0) return -1;
      at.side = static_cast<int>(std::floor(b)) + 1;
      return 0;
    }
    const int whole = static_cast<int>(std::floor(b));
    if (whole < 0) return trace_error(203);
    int node = t.base;
    bool found = false;
    for (int m = 0; m <= whole && m < 3 && !found; ++m) {
      const side sd = step_triangle_side(t, node, t.kinds[m]);
      const double d = side_fraction(nrec, sd);
      if (d < 0) {
        node = sd.end;
        continue;
      }
      found = true;
      if (N < t.nsnap) {
        const int in = line_inout(sd.P, nrec.in, nrec.out, w.trace);
        // A snapped record where the boundary only touches the side is no re-entry, so the
        // boundary is followed further from there.
        if (in == -1 || in == 2) break;
      }
      // Turns the line fraction into a perimeter position: on backward side m = 2, d = 0.25 gives
      // c = 2.75.
      const double c = sd.dir > 0 ? m + d : m + 1 - d;
      // Re-entering behind the exit would walk the same stretch again.
      if (m < at.side || c < from - 1e-9) return trace_error(205);
      if (trace_stretch(t, from, c, E, test) != 0) return -1;
      const double d2 = sd.dir > 0 ? d : 1 - d;
      // An entry at the end of a side continues from the start of the next, so the corner is not
      // searched twice.
      if (d2 >= 0.999999) {
        at = {m + 1, sd.end, 0};
      } else {
        at = {m, node, d2};
      }
      return 0;
    }
    if (!found) return trace_error(203);
    if (w.trace == 1) log_info("Inbnd continues\n");
    X = N;
  }
  return trace_error(203);
}

// Builds one facet whose first point is t.first, alternating between perimeter sides and
// fsol_trace_inbnd. Over the whole perimeter it may close by returning to the start corner; over a
// part it must close along the boundary, otherwise error 204 is raised.
int fsol_trace_facet(trace_state &t, double a, double b) {
  ogl_grid_work &w = *t.w;
  facet_points buf;
  buf.room = t.npts + t.nrec + 4;
  buf.v.assign(buf.room, -1);
  buf.add(t.first);
  const bool whole = a < 1e-6 && b > 2.999995;
  if (w.trace == 1) log_info("Trace facet from %f to %f\n", a, b);
  int last;
  double limit;
  range_end(b, 1e-6, &last, &limit);
  walk_position at{static_cast<int>(std::floor(a)), 0, 0};
  at.node = start_node(t, at.side);
  at.f = a - at.side;
  while (at.side <= last && at.side < 3) {
    if (!spend(t)) return -1;
    const int s = at.side;
    const side sd = step_triangle_side(t, at.node, t.kinds[s]);
    double fr = 0;
    const int r = next_side_crossing(t, sd, at.f, &fr);
    if (w.trace == 1) log_info("trace facet next point inext %d, parameter %f\n", r, fr);
    if (r < 0) {
      if (buf.n >= buf.room) return trace_error(206);
      const int c = node_catid(t, sd.end);
      buf.add(c);
      if (c < 0) return trace_error(208);
      if (s == last) {
        if (!whole) return trace_error(204);
        if (w.trace == 1) log_info("facet closed\n");
        // The end node of the last side is the start corner, already the first vertex, so the copy
        // is taken off again.
        --buf.n;
        close_traced_facet(t, buf);
        return 0;
      }
      at = {s + 1, sd.end, 0};
      continue;
    }
    // A record at the end of the last side sits on the start corner, which is already in the
    // facet, so the facet closes without adding it.
    if (whole && s == last && fr >= limit - 1e-6) {
      if (w.trace == 1) log_info("facet closed\n");
      close_traced_facet(t, buf);
      return 0;
    }
    const ogl_grid_intersection &rec = w.list[r];
    if (buf.n >= buf.room) return trace_error(206);
    buf.add(rec.catid);
    int test;
    if (is_node_record(rec)) {
      test = -1;
      if (s < last && s + 1 < 3)
        test =
            line_inout(step_triangle_side(t, sd.end, t.kinds[s + 1]).P, rec.in, rec.out, w.trace);
      // The face continues along the next side, so the walk turns the corner. Starting at 1e-6
      // rather than 0 moves it just off the corner record.
      if (test >= 0) {
        at = {s + 1, sd.end, 1e-6};
        continue;
      }
      at.f = fr;
    } else {
      test = line_inout(sd.P, rec.in, rec.out, w.trace);
      if (r >= t.nsnap && test != -1 && w.trace == 1)
        log_error("fsol_trace_facet inout err 1\n %f %f %f %f %f %f\n", sd.P[0], sd.P[1], rec.in[0],
                  rec.in[1], rec.out[0], rec.out[1]);
      // At a reflex corner the facet follows the boundary only the first time. If its point is
      // already in the facet, the walk goes straight on; the search leaves out the entry just
      // added.
      if (test == 2 && std::find(buf.v.begin(), buf.v.begin() + std::min(buf.n - 1, buf.room),
                                 rec.catid) != buf.v.begin() + std::min(buf.n - 1, buf.room))
        test = 1;
      at.f = fr;
      if (test == 1) continue;
    }
    if (fsol_trace_inbnd(t, b, r, r, test, buf, at) != 0) return -1;
  }
  return 0;
}

// Decides whether the walk starts inside or outside. State -2 marks an outside corner; a state
// from 0 up is the index of a record on the corner, and the first side's direction against that
// record decides. The range stops at 2.999999 so that its end still belongs to the third side.
int start_facet_trace(trace_state &t) {
  ogl_grid_work &w = *t.w;
  const ogl_grid_node &corner = w.nodes[t.base / 3];
  if (w.trace == 1)
    log_info("******* start trace %s ip %d, first line type %d\n",
             corner.state == -2 ? "out" : "facet", t.base / 3, t.base);
  if (corner.state == -2) return fsol_trace_out(t, 0, 2.999999);
  if (corner.state >= 0 && corner.state < static_cast<int>(w.list.size())) {
    const ogl_grid_intersection &rec = w.list[corner.state];
    const side sd = step_triangle_side(t, t.base, t.kinds[0]);
    if (line_inout(sd.P, rec.in, rec.out, w.trace) < 1) return fsol_trace_out(t, 1e-6, 2.999999);
  }
  t.first = corner.catid;
  return fsol_trace_facet(t, 0, 2.999999);
}

// Line direction of a record's grid line for the separation of coincident records.
void line_direction(const ogl_grid_work &w, int line, double L[2]) {
  const int a = std::abs(line), type = a % 3;
  L[0] = type == 1 ? 1 : 0, L[1] = type == 0 ? 1 : 0;
  if (type == 2) {
    int i, j, ty;
    decode_grid_line(a, w.nv(), &i, &j, &ty);
    if (i + 1 < w.nu() && j + 1 < w.nv())
      L[0] = w.U()[i + 1] - w.U()[i], L[1] = w.V()[j + 1] - w.V()[j];
  }
  const double len = std::hypot(L[0], L[1]);
  if (len > 1e-8) L[0] /= len, L[1] /= len;
}

void sine_cosine(const double L[2], const double v[2], double *s, double *c) {
  const double len = std::hypot(v[0], v[1]);
  *s = len > 0 ? cross2(L, v) / len : 0;
  *c = len > 0 ? dot2(L, v) / len : 0;
}

enum separation { kNoChange, kAFirst, kEFirst, kRemoveA, kRemoveE };

// Decides the order of two records at one place on a line from the sines and cosines of their
// boundary directions against it. Equal signs of a record's two sines mean it crosses the line,
// otherwise it touches. The branch leaning further forward goes later. Incoming cosines are
// negated to look back along that branch.
separation decide_separation(const ogl_grid_intersection &E, const ogl_grid_intersection &A,
                             const double L[2]) {
  double P, Q, H, K, cEo, cEi, cAo, cAi;
  sine_cosine(L, E.out, &P, &cEo);
  sine_cosine(L, E.in, &Q, &cEi);
  sine_cosine(L, A.out, &H, &cAo);
  sine_cosine(L, A.in, &K, &cAi);
  auto pick = [](bool a_first) { return a_first ? kAFirst : kEFirst; };
  const auto same = [](double x, double y) { return (x > 0) == (y > 0); };
  if (P * Q > 0) {
    if (H != 0) return same(H, P) ? pick(cEo > cAo) : pick(-cEi > cAo);
    if (K != 0) return !same(K, P) ? pick(cEo > -cAi) : pick(cAi > cEi);
    return kNoChange;
  }
  if (K * H > 0) {
    if (P > 0) return H > 0 ? pick(cAo > cEo) : pick(cEo > -cAi);
    if (P < 0) return H > 0 ? pick(cEo > -cAi) : pick(cEo > cAo);
    if (Q != 0) return same(H, Q) ? pick(cAi > cEi) : pick(-cEi > cAo);
    return kNoChange;
  }
  if (H * P < 0) return kAFirst;
  // Both boundaries touch from the same side. With cEo = 0.8 and cAo = 0, A goes first if -cEi is
  // 0.6; if -cEi is -0.6, A lies between the two branches of E and is removed.
  if (cEo > cAo) return -cEi > cAo ? kAFirst : kRemoveA;
  return -cAi > cEo ? kEFirst : kRemoveE;
}

// Puts `lower` just before `upper` along their line, sharing upper's point.
void order_pair(ogl_grid_intersection &lower, ogl_grid_intersection &upper) {
  // For equal fractions this leaves a gap of 1.5e-6, wider than the 1e-6 step of
  // next_side_crossing, so both records are found in turn. Near the line's start the upper record
  // moves instead, which keeps the fraction from going negative.
  if (lower.lfrac > 2.5e-6) {
    lower.lfrac -= 1.5e-6;
  } else {
    upper.lfrac += 1.5e-6;
  }
  lower.catid = upper.catid;
}

void remove_record(ogl_grid_work &w, int gone, int kept) {
  w.list.erase(w.list.begin() + gone);
  --w.nsnapped;
  const int kept_after = kept > gone ? kept - 1 : kept;
  // Node states from 0 up are indices into the list, so they must follow the erase: those on the
  // removed record go to the kept one, and later ones move down by one.
  for (ogl_grid_node &n : w.nodes) {
    if (n.state == gone) {
      n.state = kept_after;
    } else if (n.state > gone) {
      --n.state;
    }
  }
}

} // namespace

int line_inout(const double P[2], const double I[2], const double O[2], int trace) {
  const double f = cross2(O, P), g = cross2(I, P), h = cross2(O, I);
  if (f > 1e-10) {
    if (std::fabs(g) < 1e-10) return dot2(I, P) > 0 ? 1 : -1;
    return g > 0 || h > 0 ? 1 : -1;
  }
  // The side runs along the outgoing boundary. In the same direction it counts as inside; against
  // it, only if the side lies clearly left of the incoming direction.
  if (std::fabs(f) < 1e-10) return dot2(P, O) > 0 || g >= 1e-10 ? 1 : -1;
  if (trace == 1 && g > 0 && g < 1e-10)
    log_warn("line_inout check - possible inconsistency %.12f\n", g);
  return g <= 1e-10 || h < 0 ? -1 : 2;
}

int separate_coincident_crossings(ogl_grid_work &w) {
  for (int e = 0; e + 1 < w.nsnapped; ++e) {
    int match = -1, count = 0;
    for (int a = e + 1; a < w.nsnapped; ++a)
      if (w.list[a].line == w.list[e].line && std::fabs(w.list[a].lfrac - w.list[e].lfrac) < 1.1e-6)
        match = a, ++count;
    // Only plain pairs are separated; three or more records at one place are left as they are.
    if (count != 1) continue;
    double L[2];
    line_direction(w, w.list[e].line, L);
    ogl_grid_intersection &E = w.list[e], &A = w.list[match];
    switch (decide_separation(E, A, L)) {
      case kAFirst:
        order_pair(A, E);
        break;
      case kEFirst:
        order_pair(E, A);
        break;
      case kRemoveA:
        remove_record(w, match, e);
        break;
      case kRemoveE:
        // The next record slides into slot e, so e steps back to examine it too.
        remove_record(w, e, match), --e;
        break;
      case kNoChange:
        break;
    }
  }
  return 0;
}

int sort_crossings_by_line(const std::vector<ogl_grid_intersection> &list,
                           std::vector<int> &index) {
  index.resize(list.size());
  for (size_t r = 0; r < list.size(); ++r) index[r] = static_cast<int>(r);
  std::stable_sort(index.begin(), index.end(),
                   [&](int a, int b) { return list[a].line < list[b].line; });
  return 0;
}

int grow_working_facets(ogl_point_array *array, int additional) {
  if (array->nfacets + additional <= array->max_facets) return 0;
  long g = array->grow_step;
  if (g <= additional) g += additional;
  for (int attempt = 0; attempt < 6; ++attempt) {
    // After a failed attempt the step shrinks halfway towards what is needed: a step of 100 with
    // 18 additional becomes 59, then 38. The old array stays valid throughout, because a failed
    // realloc does not free it.
    const long capacity = std::max(array->max_facets, array->nfacets) + g;
    void *grown = capacity < 0x7fffffff / 64
                      ? realloc(array->facets, sizeof(ogl_work_facet) * capacity)
                      : nullptr;
    if (grown) {
      array->facets = static_cast<ogl_work_facet *>(grown);
      // Entries past the old capacity are cleared, as realloc leaves them undefined.
      std::memset(array->facets + array->max_facets, 0,
                  sizeof(ogl_work_facet) * (capacity - array->max_facets));
      array->max_facets = static_cast<int>(capacity);
      return 0;
    }
    if (g <= additional) break;
    g = (g + additional) / 2;
  }
  log_error("Memory allocation error - cannot allocate additional memory");
  log_error(" for facet creation\n");
  log_error("Current allocation %d facets, require %d additional facets\n", array->max_facets,
            additional);
  return -1;
}

void store_facet_with_holes(int nloops, const int *loops, int length, const double normal[3],
                            int sense, ogl_point_array *array) {
  if (nloops == 1 && loops[0] < 3) return;
  if (array->nfacets >= array->max_facets && grow_working_facets(array, 1) != 0) return;
  // The facet keeps its own malloc'ed copy, so the caller's buffer can go away.
  int *copy = static_cast<int *>(malloc(sizeof(int) * std::max(length, 1)));
  if (!copy) return;
  std::memcpy(copy, loops, sizeof(int) * length);
  if (sense <= 0)
    for (int l = 0, p = 0; l < nloops && p < length; ++l, p += copy[p] + 1)
      std::reverse(copy + p + 1, copy + std::min(p + 1 + copy[p], length));
  ogl_work_facet &f = array->facets[array->nfacets++];
  for (int a = 0; a < 3; ++a) f.normal[a] = sense * normal[a];
  f.nloops = nloops;
  f.vertices = copy;
}

void store_facet(const int *points, int count, const double normal[3], int sense,
                 ogl_point_array *array) {
  if (count < 3) return;
  std::vector<int> loop(1, count);
  loop.insert(loop.end(), points, points + count);
  store_facet_with_holes(1, loop.data(), count + 1, normal, sense, array);
}

// Counts the edges met to the right (above) and to the left (below) on the line of constant Y
// through the point; both must be odd. In a unit square, (0.5, 0.5) gives 1 and 1, while (2, 0.5)
// gives 0 and 2.
int point_in_facet_polygon(const ogl_point_array *array, const int *points, int count,
                           const double P00[3], const double e1[3], const double e2[3],
                           const double tested[3]) {
  if (count < 3) return 0;
  std::vector<double> X, Y;
  project_facet_polygon(array, points, count, P00, e1, e2, X, Y);
  double x0, y0;
  project_point(tested, P00, e1, e2, &x0, &y0);
  auto near = [&](int k) { return std::fabs(Y[k] - y0) <= 1e-4; };
  int start = -1;
  // Starting from a vertex off the line means a run of vertices on it is never split. If all are
  // on the line, the polygon is flat and holds nothing.
  for (int k = count - 1; k >= 0 && start < 0; --k)
    if (!near(k)) start = k;
  if (start < 0) return 0;
  int above = 0, below = 0, prev = start;
  bool have_near = false;
  double near_x = 0;
  for (int step = 1; step <= count; ++step) {
    const int k = (start + step) % count;
    if (near(k)) {
      have_near = true, near_x = X[k];
      continue;
    }
    // Vertices on the line are skipped, and a crossing counts only when the vertices around them
    // lie on opposite sides. A corner that merely touches the line therefore adds nothing.
    if ((Y[prev] - y0) * (Y[k] - y0) < 0) {
      const double x =
          have_near ? near_x : X[prev] + (y0 - Y[prev]) * (X[k] - X[prev]) / (Y[k] - Y[prev]);
      (x > x0 ? above : below) += 1;
    }
    have_near = false, prev = k;
  }
  return above % 2 == 1 && below % 2 == 1 ? 1 : 0;
}

// Looks for a loop whose coded points all name one triangle. Points with a negative code do not
// contradict the candidate, so check_points_on_facet_sides can still reject it through flag. The
// first loop found sets one_cell to 1 if it is the face's first loop, otherwise 2.
void find_loop_in_one_triangle(ogl_grid_work &w) {
  w.one_cell = 0;
  int loop = 0;
  for (int g = 0; g < w.npts(); g = w.loop_last[g] + 1, ++loop) {
    const int last = w.loop_last[g];
    int candidate = w.code[g] >= 0 ? w.code[g] : -1, count = 0;
    bool ok = true;
    for (int k = g + 1; k <= last && ok; ++k) {
      const int c = w.code[k];
      if (c < 0) {
        ++count;
      } else if (candidate < 0) {
        candidate = c, ++count;
      } else if (c == candidate) {
        ++count;
      } else {
        ok = false;
      }
    }
    if (!ok || candidate < 0 || count == 0) continue;
    int flag = 1;
    check_points_on_facet_sides(w, g, last + 1, candidate, &flag);
    if (flag != 1) continue;
    w.one_cell = loop == 0 ? 1 : 2;
    return;
  }
}

// Turns all loops of the face into one facet, without tracing. The first point with a code names
// the triangle that gives the normal: with nv = 4, triangle 11 is node 5, cell 4, and being odd
// takes the upper normal.
int make_single_facet(ogl_grid_work &w) {
  if (grow_working_facets(&w.pa, 1) != 0) return -1;
  int triangle = -1;
  for (int k = 0; k < w.npts() && triangle < 0; ++k)
    if (w.code[k] >= 0) triangle = w.code[k];
  if (triangle < 0) return -1;
  const int node = triangle / 2, i = node / w.nv(), j = node - i * w.nv();
  if (i + 1 >= w.nu() || j + 1 >= w.nv()) return -1;
  const double *cell = w.cells[i * (w.nv() - 1) + j].values;
  const double *normal = triangle % 2 ? cell + 22 : cell + 13;
  std::vector<int> loops;
  int nloops = 0;
  for (int g = 0; g < w.npts(); g = w.loop_last[g] + 1, ++nloops) {
    const int last = w.loop_last[g];
    loops.push_back(last - g + 1);
    const size_t at = loops.size();
    for (int k = g; k <= last; ++k) loops.push_back(w.catid[k]);
    // The first point keeps its place; only the direction round the loop changes.
    if (w.face.sense < 0) std::reverse(loops.begin() + at + 1, loops.end());
  }
  int *copy = static_cast<int *>(malloc(sizeof(int) * loops.size()));
  if (!copy) return -1;
  std::copy(loops.begin(), loops.end(), copy);
  ogl_work_facet &f = w.pa.facets[w.pa.nfacets++];
  for (int a = 0; a < 3; ++a) f.normal[a] = w.face.sense < 0 ? -normal[a] : normal[a];
  f.nloops = nloops;
  f.vertices = copy;
  return 0;
}

int trace_grid_facets(ogl_grid_work &w) {
  trace_state t;
  t.w = &w;
  // This may remove records and shift the indices, so it must come before the sorted index, the
  // segment lists and the record counts are made.
  separate_coincident_crossings(w);
  sort_crossings_by_line(w.list, t.index);
  t.on_segment.assign(w.npts(), {});
  for (int r = 0; r < static_cast<int>(w.list.size()); ++r)
    if (w.list[r].seg >= 0 && w.list[r].seg < w.npts()) t.on_segment[w.list[r].seg].push_back(r);
  const int nu = w.nu(), nv = w.nv();
  if (grow_working_facets(&w.pa, 2 * (nu - 1) * (nv - 1)) != 0) return -1;
  t.sense = w.face.sense;
  t.nu = nu, t.nv = nv;
  t.nrec = static_cast<int>(w.list.size());
  t.nsnap = w.nsnapped;
  t.npts = w.npts();
  // The lower triangle goes along u, up v and back down the diagonal; the upper goes up the
  // diagonal, back along u and down v. Both are anticlockwise and start at the cell's first
  // corner.
  static const int kLower[4] = {1, 3, -2, 0}, kUpper[4] = {2, -1, -3, 0};
  int result = 0;
  for (int i = 0; i + 1 < nu; ++i)
    for (int j = 0; j + 1 < nv; ++j)
      for (const int *kinds : {kLower, kUpper}) {
        t.base = (i * nv + j) * 3;
        std::copy(kinds, kinds + 4, t.kinds);
        t.budget = 8L * (t.nrec + t.npts) + 64;
        // A failed triangle marks the result, but the remaining ones are still traced.
        if (start_facet_trace(t) != 0) result = -1;
      }
  return result;
}
