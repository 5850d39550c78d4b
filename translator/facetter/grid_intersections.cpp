// Where a face's boundary meets its parameter grid: boundary points that lie
// almost on grid lines are snapped onto them, every crossing of a boundary
// segment with a constant-u, constant-v or diagonal line is recorded, grid
// nodes are classified inside, outside or on the boundary by the direction
// of the crossings on their constant-u line, and every point a facet can use
// gets its number (catid) in the facet block and the point array.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// The catid of -1 marks the record as not yet numbered; number_intersection_points relies on it to
// tell which records still need a point. The zero initialisation leaves sense and both vectors at
// 0 until the caller fills them in.
ogl_grid_intersection make_record(int line, int seg, double sfrac, double lfrac, double u,
                                  double v) {
  ogl_grid_intersection r{};
  r.line = line, r.seg = seg, r.catid = -1;
  r.sfrac = sfrac, r.lfrac = lfrac, r.u = u, r.v = v;
  return r;
}

// Vectors of a snapped point's record: to its next and from its previous point.
void set_point_vectors(const ogl_grid_work &w, int j, ogl_grid_intersection &r) {
  const double *n = w.P(ogl_next_point(w, j)), *p = w.P(ogl_prev_point(w, j));
  r.out[0] = n[0] - r.u, r.out[1] = n[1] - r.v;
  r.in[0] = r.u - p[0], r.in[1] = r.v - p[1];
}

// The first index whose value lies within tol of x, scanning while x
// exceeds value - window; -1 when none.
int find_value(const double *values, int n, double x, double tol, double window) {
  // Values must ascend, because the scan stops at the first one that x does not exceed by more
  // than -window. The window has to be at least tol, or the scan could stop before a value that
  // matches; window_of keeps it at twice the tolerance or more.
  for (int k = 0; k < n && x > values[k] - window; ++k)
    if (std::fabs(x - values[k]) <= tol) return k;
  return -1;
}

// The cell of values containing x: the last index below n - 1 whose value is below x.
int cell_of(const double *values, int n, double x) {
  // An x at or below the first value gives cell 0 and one beyond the last gives n - 2, so index c
  // + 1 is valid whenever n is at least 2. The test is strict: with values 0, 1, 2 an x of 1
  // belongs to cell 0.
  int c = 0;
  for (int k = 0; k < n - 1; ++k)
    if (values[k] < x) c = k;
  return c;
}

// The diagonal of the cell whose v at the point's u lies within tol of its
// v: true with the cell and the fraction r along u.
bool find_diagonal(const ogl_grid_work &w, double u, double v, double tol, int *m, int *k,
                   double *r, double *dv) {
  const double *U = w.U(), *V = w.V();
  for (int a = 0; a + 1 < w.nu(); ++a) {
    const double f = (u - U[a]) / (U[a + 1] - U[a]);
    // The u values ascend, so once u is not beyond U[a] no later cell can contain it. A u exactly
    // on a grid line has f = 1 in one cell and f = 0 in the next, and so never matches a diagonal.
    if (!(f > 0)) return false;
    if (f >= 1) continue;
    for (int c = 0; c + 1 < w.nv(); ++c) {
      const double d = V[c] + f * (V[c + 1] - V[c]);
      if (std::fabs(v - d) <= tol) {
        *m = a, *k = c, *r = f, *dv = d;
        return true;
      }
    }
  }
  return false;
}

double window_of(double a, double c0) { return a > 0.01 * c0 ? 2 * a : 0.02 * c0; }

// Per-segment working state of the crossing search.
struct segment_scan {
  const double *S, *T;
  int k;
  // Inclusive index ranges of the grid lines this segment can meet; marks and crossings are
  // handled only inside them.
  int ulow, uhigh, vlow, vhigh;
  // When the segment passes through node (a, j), um[a] is j and vm[j] is a. A line met away from a
  // node is marked 0, which is also a valid index, so a 0 alone does not prove that the node with
  // index 0 was hit.
  std::vector<int> um, vm; // line marks, -1 not met
  int snap_s, snap_t;      // snapped records of the segment's ends, -1 when none
};

// Marks the grid lines on which the segment end X lies, so that the later passes do not record a
// second crossing where the end's own snapped record already stands.
void mark_end(const ogl_grid_work &w, segment_scan &s, const double *X, double su, double sv) {
  const double *U = w.U(), *V = w.V();
  for (int a = s.ulow; a <= s.uhigh; ++a) {
    if (std::fabs(U[a] - X[0]) > su) continue;
    int j = -1;
    for (int c = s.vlow; c <= s.vhigh && j < 0; ++c)
      if (std::fabs(V[c] - X[1]) <= sv) j = c;
    if (j >= 0) {
      // A node mark replaces a plain one, but the plain mark below is set only on an unmarked
      // line, so the second end cannot erase a node found at the first.
      s.um[a] = j, s.vm[j] = a;
    } else if (s.um[a] < 0) {
      s.um[a] = 0;
    }
  }
}

// Constant-v lines get their plain marks last, after both ends have had the chance to set node
// marks in vm.
void mark_segment_end_lines(const ogl_grid_work &w, segment_scan &s, double su, double sv) {
  mark_end(w, s, s.S, su, sv);
  mark_end(w, s, s.T, su, sv);
  for (int c = s.vlow; c <= s.vhigh; ++c)
    if (s.vm[c] < 0 && (std::fabs(w.V()[c] - s.S[1]) <= sv || std::fabs(w.V()[c] - s.T[1]) <= sv))
      s.vm[c] = 0;
}

// Sets the vectors as if this were the segment's only crossing, measured from and to its ends.
// sort_segment_crossings later replaces those that face a neighbouring crossing.
void finish_crossing(const segment_scan &s, ogl_grid_intersection &r) {
  r.out[0] = s.T[0] - r.u, r.out[1] = s.T[1] - r.v;
  r.in[0] = r.u - s.S[0], r.in[1] = r.v - s.S[1];
}

// Records the crossing with line U[a] at fraction f of the segment. If it falls within sv of a
// constant-v line it becomes a node record, with the coordinates of the node itself instead of the
// computed ones.
void add_u_line_crossing(ogl_grid_work &w, segment_scan &s, int a, double f, double sv) {
  const double *U = w.U(), *V = w.V();
  const int nv = w.nv();
  const double v = s.S[1] + f * (s.T[1] - s.S[1]);
  ogl_grid_intersection r;
  int j = -1;
  for (int c = s.vlow; c <= s.vhigh && j < 0; ++c)
    if (std::fabs(V[c] - v) <= sv) j = c;
  if (j >= 0) {
    r = make_record(ogl_grid_node_number(a, j, nv), s.k, f, 0, U[a], V[j]);
    // Marking vm too keeps the constant-v pass, which runs afterwards, from recording the same
    // node again.
    s.um[a] = j, s.vm[j] = a;
  } else {
    // Finds the cell along the line: i stops at the first cell whose upper value exceeds v, or at
    // the last cell of the range. With V = 0, 1, 2 and v = 1.25 it is 1, and lfrac becomes 0.25.
    int i = s.vlow;
    while (i + 1 < s.vhigh && !(V[i + 1] > v)) ++i;
    r = make_record(ogl_grid_line_number(a, i, nv, OGL_LINE_U), s.k, f,
                    (v - V[i]) / (V[i + 1] - V[i]), U[a], v);
    s.um[a] = 0;
  }
  // The sense is 1 when the segment passes to the right of the line's increasing direction.
  // Towards larger u that is 1 here, and for constant-v lines it is 1 towards smaller v, hence the
  // reversed signs there.
  r.sense = s.T[0] > s.S[0] ? 1 : -1;
  finish_crossing(s, r);
  w.list.push_back(r);
}

// Counterpart of add_u_line_crossing for line V[l]. It stops at the first i that is either a node
// within su or the cell holding u, so at most one record is added.
void add_v_line_crossing(ogl_grid_work &w, segment_scan &s, int l, double f, double su) {
  const double *U = w.U(), *V = w.V();
  const int nv = w.nv(), nu = w.nu();
  const double u = s.S[0] + f * (s.T[0] - s.S[0]);
  for (int i = s.ulow; i <= s.uhigh; ++i) {
    ogl_grid_intersection r;
    if (std::fabs(U[i] - u) <= su) {
      // With both ends on U[i] the segment runs along that constant-u line. The constant-u pass
      // skips such a line, so its nodes between the ends are found here, and the flag gives their
      // number a different form.
      const bool along = std::fabs(s.S[0] - U[i]) <= su && std::fabs(s.T[0] - U[i]) <= su;
      r = make_record(ogl_grid_node_number(i, l, nv, along), s.k, f, 0, U[i], V[l]);
      s.um[i] = l, s.vm[l] = i;
    } else if (i + 1 < nu && u < U[i + 1]) {
      r = make_record(ogl_grid_line_number(i, l, nv, OGL_LINE_V), s.k, f,
                      (u - U[i]) / (U[i + 1] - U[i]), u, V[l]);
      s.vm[l] = 0;
    } else {
      continue;
    }
    r.sense = s.T[1] > s.S[1] ? -1 : 1;
    finish_crossing(s, r);
    w.list.push_back(r);
    return;
  }
}

bool near_end(const double *X, double u, double v, double mu, double mv) {
  return std::fabs(u - X[0]) <= mu && std::fabs(v - X[1]) <= mv;
}

bool near_bounds(const double *X, const double lo[2], const double hi[2], double e) {
  return std::fabs(X[1] - lo[1]) <= e || std::fabs(X[1] - hi[1]) <= e ||
         std::fabs(X[0] - lo[0]) <= e || std::fabs(X[0] - hi[0]) <= e;
}

// Records where the segment meets the diagonal from node (a, l) to node (a + 1, l + 1). Only
// crossings strictly inside both count, since the ends belong to point and node records.
void add_diagonal_crossing(ogl_grid_work &w, segment_scan &s, int a, int l, double t) {
  const double *U = w.U(), *V = w.V();
  const double Q0[2] = {U[a], V[l]}, Q1[2] = {U[a + 1], V[l + 1]};
  double fd, fs, o;
  intersect_segment_diagonal(s.S, s.T, Q0, Q1, &fd, &fs, &o);
  if (!(fd > 0 && fd < 1 && fs > 0 && fs < 1)) return;
  const double u = s.S[0] + fs * (s.T[0] - s.S[0]), v = s.S[1] + fs * (s.T[1] - s.S[1]);
  const double du = Q1[0] - Q0[0], dv = Q1[1] - Q0[1], L2 = du * du + dv * dv;
  // The u and v parts of the perpendicular distance to the diagonal of a point that is t away from
  // it in v. For a cell with du = dv = 1 and t = 0.01, L2 is 2 and both margins are 0.005.
  const double mu = t * du * dv / L2, mv = t * du * du / L2;
  if (near_end(s.S, u, v, mu, mv) || near_end(s.T, u, v, mu, mv)) {
    const double e = 0.001 * mv;
    const bool very_near =
        near_end(s.S, u, v, mu / 10, mv / 10) || near_end(s.T, u, v, mu / 10, mv / 10);
    // A crossing close to a segment end is normally dropped as a duplicate of that end. It is kept
    // only if it is more than a tenth of the margin away and an end lies on one of the lines
    // bounding the cell.
    if (very_near || !(near_bounds(s.S, Q0, Q1, e) || near_bounds(s.T, Q0, Q1, e))) return;
  }
  ogl_grid_intersection r =
      make_record(ogl_grid_line_number(a, l, w.nv(), OGL_LINE_DIAGONAL), s.k, fs, fd, u, v);
  r.sense = o > 0 ? 1 : -1;
  finish_crossing(s, r);
  w.list.push_back(r);
}

// Tells from the marks whether the segment can be ruled out for the diagonal of cell (L, l): it
// passes a corner where the diagonal ends, runs along a side of the cell, or has an end snapped
// onto that diagonal.
bool skip_diagonal(const ogl_grid_work &w, const segment_scan &s, int L, int l) {
  const std::vector<int> &um = s.um, &vm = s.vm;
  if ((um[L] == l && vm[l] == L) || (um[L + 1] == l + 1 && vm[l + 1] == L + 1)) return true;
  // Equal node marks on both constant-u lines mean that the segment follows the lower or upper
  // side of the cell. For l = 0 the lower test is left out, because two marks of 0 may just mean
  // that both lines were crossed somewhere.
  if ((l != 0 && um[L] == l && um[L + 1] == l) || (um[L] == l + 1 && um[L + 1] == l + 1))
    return true;
  if ((L != 0 && vm[l] == L && vm[l + 1] == L) || (vm[l] == L + 1 && vm[l + 1] == L + 1))
    return true;
  const int diagonal = ogl_grid_line_number(L, l, w.nv(), OGL_LINE_DIAGONAL);
  return (s.snap_s >= 0 && w.list[s.snap_s].line == diagonal) ||
         (s.snap_t >= 0 && w.list[s.snap_t].line == diagonal);
}

// The passes depend on each other's marks: ends first, then constant-u lines, constant-v lines and
// finally diagonals, where skip_diagonal needs the complete um and vm.
void scan_segment(ogl_grid_work &w, segment_scan &s, double su, double sv) {
  const double *U = w.U(), *V = w.V();
  const double seg[4] = {s.S[0], s.S[1], s.T[0], s.T[1]};
  grid_index_range(&w.face, seg, &s.ulow, &s.uhigh, &s.vlow, &s.vhigh);
  std::fill(s.um.begin(), s.um.end(), -1);
  std::fill(s.vm.begin(), s.vm.end(), -1);
  mark_segment_end_lines(w, s, su, sv);
  const double dU = s.T[0] - s.S[0], dV = s.T[1] - s.S[1];
  for (int L = s.ulow; L <= s.uhigh; ++L) {
    // A segment whose extent in u is within the tolerance counts as parallel to the line, which
    // also keeps the division by dU away from zero.
    if (s.um[L] >= 0 || std::fabs(dU) <= su) continue;
    const double f = (U[L] - s.S[0]) / dU;
    if (f > 0 && f < 1) add_u_line_crossing(w, s, L, f, sv);
  }
  for (int l = s.vlow; l <= s.vhigh; ++l) {
    if (s.vm[l] >= 0 || std::fabs(dV) <= sv) continue;
    const double f = (V[l] - s.S[1]) / dV;
    if (f > 0 && f < 1) add_v_line_crossing(w, s, l, f, su);
  }
  for (int L = s.ulow; L < s.uhigh; ++L)
    for (int l = s.vlow; l < s.vhigh; ++l)
      if (!skip_diagonal(w, s, L, l)) add_diagonal_crossing(w, s, L, l, sv);
}

} // namespace

// A negative mark starts a new loop. With five points and negative marks at 0 and 3, loop_first
// becomes 0 0 0 3 3 and loop_last 2 2 2 4 4. ogl_prev_point and ogl_next_point wrap around with
// these arrays, so this has to run before either is used.
void ogl_index_loops(ogl_grid_work &w) {
  const int n = w.npts();
  w.loop_first.assign(n, 0);
  w.loop_last.assign(n, n - 1);
  for (int i = 0, first = 0; i < n; ++i) {
    if (w.b.marks[i] < 0) first = i;
    w.loop_first[i] = first;
  }
  for (int i = n - 1, last = n - 1; i >= 0; --i) {
    w.loop_last[i] = last;
    if (w.b.marks[i] < 0) last = i - 1;
  }
}

int ogl_prev_point(const ogl_grid_work &w, int i) {
  return i == w.loop_first[i] ? w.loop_last[i] : i - 1;
}

int ogl_next_point(const ogl_grid_work &w, int i) {
  return i == w.loop_last[i] ? w.loop_first[i] : i + 1;
}

// Shrinks the tolerances until two distinct boundary points can no longer be snapped onto the same
// node. It compares every pair of points, so the cost grows with the square of their number.
void limit_snap_tolerances(const ogl_grid_work &w, double *su, double *sv) {
  double e = 2 * *su, f = 2 * *sv;
  const int n = w.npts();
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double du = std::fabs(w.P(i)[0] - w.P(j)[0]), dv = std::fabs(w.P(i)[1] - w.P(j)[1]);
      // Points within 1e-5 of each other in both directions count as coincident and do not limit
      // anything.
      if (!(du < e && dv < f) || (du * du <= 1e-10 && dv * dv <= 1e-10)) continue;
      // Only the direction in which the pair is relatively further apart is reduced. With e = f =
      // 1, du = 0.8 and dv = 0.1, e becomes 0.72 and su 0.36, so one line can no longer attract
      // both points.
      if (du / e > dv / f) {
        e = 0.9 * du, *su = e / 2;
      } else {
        f = 0.9 * dv, *sv = f / 2;
      }
    }
  // A boundary that turns back in one direction keeps its two sides apart
  // in the other.
  for (int i = 0; i < n; ++i) {
    const double *p = w.P(ogl_prev_point(w, i)), *x = w.P(i), *q = w.P(ogl_next_point(w, i));
    for (int c = 0; c < 2; ++c) {
      const int o = 1 - c;
      double &limit = o == 1 ? f : e;
      double &half = o == 1 ? *sv : *su;
      // A negative product means that the boundary reverses at x in direction c; the tolerance
      // limited is that of the other direction o.
      if (!((x[c] - p[c]) * (q[c] - x[c]) < 0)) continue;
      if (!(std::fabs(p[o] - x[o]) < limit && std::fabs(x[o] - q[o]) < limit &&
            std::fabs(p[o] - q[o]) < limit))
        continue;
      double d = std::fabs(p[o] - q[o]);
      // When both neighbours have practically the same coordinate, their distance says nothing
      // about the width, so the larger distance to the turning point is used.
      if (d <= 1e-6) d = std::max(std::fabs(x[o] - p[o]), std::fabs(x[o] - q[o]));
      limit = 0.9 * d, half = limit / 2;
    }
  }
}

// Moves the points in w.off and appends at most one record for each. On return su and sv hold the
// limited tolerances, which the crossing search continues with.
void snap_boundary_points(ogl_grid_work &w, double *su, double *sv) {
  const double c0 = *su, d0 = *sv;
  double a = c0, b = d0;
  limit_snap_tolerances(w, &a, &b);
  const double ra = c0 > 0 ? a / c0 : 1, rb = d0 > 0 ? b / d0 : 1;
  // Applies the stronger of the two reductions to both directions, which keeps their proportion.
  // From 0.1 and 0.2 limited to 0.05 and 0.2, the second also drops to 0.1.
  if (ra < 1 && ra < rb) {
    b = d0 * ra;
  } else if (rb < 1 && ra > rb) {
    a = c0 * rb;
  }
  const double wu = window_of(a, c0), wv = window_of(b, d0);
  const double *U = w.U(), *V = w.V();
  const int nu = w.nu(), nv = w.nv(), n = w.npts();
  for (int i = 0; i < n; ++i) {
    double *x = w.off.data() + 2 * i;
    const int ku = find_value(U, nu, x[0], a, wu), kv = find_value(V, nv, x[1], b, wv);
    if (ku >= 0) x[0] = U[ku];
    if (kv >= 0) x[1] = V[kv];
    int m, k;
    double r, dv;
    // The diagonal is tried only if no grid line took the point, and only v moves, so u stays as
    // it was.
    if (ku < 0 && kv < 0 && nu >= 2 && find_diagonal(w, x[0], x[1], b, &m, &k, &r, &dv)) x[1] = dv;
  }
  // A second pass is needed because set_point_vectors reads both neighbours, which must have been
  // snapped already. Points on lines now match almost exactly, so a hundredth of the tolerance is
  // enough to recognise them.
  for (int j = 0; j < n; ++j) {
    double *x = w.off.data() + 2 * j;
    const int D = find_value(U, nu, x[0], 0.01 * a, wu), E = find_value(V, nv, x[1], 0.01 * b, wv);
    ogl_grid_intersection r;
    if (D >= 0 && E >= 0) {
      // A snapped point is recorded as fraction 0 of the segment that starts at it, so seg is also
      // the index of the point.
      r = make_record(ogl_grid_node_number(D, E, nv), j, 0, 0, U[D], V[E]);
    } else if (E >= 0) {
      const int F = cell_of(U, nu, x[0]);
      r = make_record(ogl_grid_line_number(F, E, nv, OGL_LINE_V), j, 0,
                      (x[0] - U[F]) / (U[F + 1] - U[F]), x[0], V[E]);
    } else if (D >= 0) {
      const int G = cell_of(V, nv, x[1]);
      r = make_record(ogl_grid_line_number(D, G, nv, OGL_LINE_U), j, 0,
                      (x[1] - V[G]) / (V[G + 1] - V[G]), U[D], x[1]);
    } else {
      int m, k;
      double f, dv;
      if (nu < 2 || !find_diagonal(w, x[0], x[1], b, &m, &k, &f, &dv)) continue;
      x[1] = dv;
      r = make_record(ogl_grid_line_number(m, k, nv, OGL_LINE_DIAGONAL), j, 0, f, x[0], dv);
    }
    set_point_vectors(w, j, r);
    w.list.push_back(r);
  }
  *su = a, *sv = b;
}

// Solves S + fs * (T - S) = Q0 + fd * (Q1 - Q0) with cross products. For S = (0, 0.5), T = (1,
// 0.5) and the diagonal from (0, 0) to (1, 1), o is 1 and both fractions are 0.5.
void intersect_segment_diagonal(const double S[2], const double T[2], const double Q0[2],
                                const double Q1[2], double *fraction_diagonal,
                                double *fraction_segment, double *cross) {
  const double su = T[0] - S[0], sv = T[1] - S[1], qu = Q1[0] - Q0[0], qv = Q1[1] - Q0[1];
  const double o = qv * su - qu * sv;
  const double wu = Q0[0] - S[0], wv = Q0[1] - S[1];
  const double d = wu * sv - wv * su, r = wu * qv - wv * qu;
  // The test fails when o is zero or when both fractions would be at least 10 in size, so no
  // crossing inside both pieces is lost. The -10 returned then fails the caller's range check.
  if (o * o > 0.01 * std::min(d * d, r * r)) {
    *fraction_segment = r / o, *fraction_diagonal = d / o, *cross = o;
  } else {
    *fraction_segment = *fraction_diagonal = -10, *cross = 0;
  }
}

// Orders the records first to end - 1 along the segment. The rotation keeps records with equal
// fractions in the order in which they were found.
void sort_segment_crossings(std::vector<ogl_grid_intersection> &list, int first, int end) {
  for (int i = first; i < end; ++i) {
    int best = i;
    for (int j = i + 1; j < end; ++j)
      if (list[j].sfrac < list[best].sfrac) best = j;
    if (best != i) std::rotate(list.begin() + i, list.begin() + best, list.begin() + best + 1);
  }
  // Neighbouring crossings now point at each other; the first one's in and the last one's out
  // still refer to the segment ends.
  for (int i = first + 1; i < end; ++i) {
    list[i].in[0] = list[i].u - list[i - 1].u, list[i].in[1] = list[i].v - list[i - 1].v;
    list[i - 1].out[0] = list[i].u - list[i - 1].u, list[i - 1].out[1] = list[i].v - list[i - 1].v;
  }
}

// Builds w.list with the snapped point records first and then one contiguous, sorted run for each
// segment. Later steps use nsnapped, seg_first and seg_count to find these parts, so the list must
// not be reordered. It needs the loop index from ogl_index_loops.
int find_boundary_grid_intersections(ogl_grid_work &w, double su, double sv) {
  w.list.clear();
  snap_boundary_points(w, &su, &sv);
  w.nsnapped = static_cast<int>(w.list.size());
  // A line that did not attract a point was further away than the full tolerance. The slightly
  // smaller value keeps rounding from marking that line as met at the segment's end.
  su *= 0.95, sv *= 0.95;
  const int n = w.npts();
  std::vector<int> snap_of(n, -1);
  for (int r = 0; r < w.nsnapped; ++r) snap_of[w.list[r].seg] = r;
  w.seg_count.assign(n, 0);
  w.seg_first.assign(n, 0);
  segment_scan s;
  s.um.assign(w.nu(), -1);
  s.vm.assign(w.nv(), -1);
  for (int k = 0; k < n; ++k) {
    const int t = ogl_next_point(w, k);
    s.S = w.P(k), s.T = w.P(t), s.k = k;
    s.snap_s = snap_of[k], s.snap_t = snap_of[t];
    const int first = static_cast<int>(w.list.size());
    scan_segment(w, s, su, sv);
    const int end = static_cast<int>(w.list.size());
    sort_segment_crossings(w.list, first, end);
    if (end > first) {
      if (s.snap_s >= 0) {
        // The reference is taken only after scan_segment, whose push_back calls may move the list.
        // The snapped point's vector is shortened to the nearest crossing, in place of the next
        // boundary point.
        ogl_grid_intersection &r = w.list[s.snap_s];
        r.out[0] = w.list[first].u - r.u, r.out[1] = w.list[first].v - r.v;
      }
      if (s.snap_t >= 0) {
        ogl_grid_intersection &r = w.list[s.snap_t];
        r.in[0] = r.u - w.list[end - 1].u, r.in[1] = r.v - w.list[end - 1].v;
      }
    }
    w.seg_count[k] = end - first, w.seg_first[k] = first;
  }
  return 0;
}

// ---- node states --------------------------------------------------------------------------

void crossing_direction(const ogl_grid_work &w, int segment, double fraction, int *above,
                        int *below) {
  // The outputs are named for where the crossing lies as seen from a node on the same constant-u
  // line: above serves a node below it, below a node above it. A value of 1 means that the node is
  // inside, -1 outside, and 0 that the boundary runs along the line there. The inside is to the
  // left of the boundary's direction.
  const double *P = w.P(segment), *N = w.P(ogl_next_point(w, segment));
  const double *R = w.P(ogl_prev_point(w, segment));
  const double du = N[0] - P[0];
  if (fraction > 1e-4) {
    *above = du > 0 ? -1 : du < 0 ? 1 : 0;
    *below = -*above;
    return;
  }
  // At the start point of a segment the incoming segment counts as well. If the boundary turns
  // back in u, both sides get the same answer from the turn: 1 for a right turn, -1 otherwise. If
  // one of the two segments is vertical, the side it covers gets 0.
  const double di = P[0] - R[0], dvo = N[1] - P[1], dvi = P[1] - R[1];
  if (du * di > 0) {
    *above = di > 0 ? -1 : 1, *below = -*above;
  } else if (du * di < 0) {
    *above = *below = dvo * di - du * dvi < 0 ? 1 : -1;
  } else if (du == 0 && di > 0) {
    *above = dvo > 0 ? -1 : 0, *below = dvo > 0 ? 0 : 1;
  } else if (du == 0 && di < 0) {
    *above = dvo > 0 ? 1 : 0, *below = dvo > 0 ? 0 : -1;
  } else if (du > 0) {
    *above = dvi > 0 ? 0 : -1, *below = dvi > 0 ? 1 : 0;
  } else if (du < 0) {
    *above = dvi <= 0 ? 1 : 0, *below = dvi > 0 ? -1 : 0;
  } else {
    *above = *below = 0;
  }
}

namespace {

// The records on each constant-u line (crossings and nodes of that u
// index) and the first record on each node.
struct node_index {
  std::vector<std::vector<int>> on_u;
  std::vector<int> at_node;
};

node_index index_records(const ogl_grid_work &w) {
  node_index x;
  const int nv = w.nv(), nodes = w.nu() * nv;
  x.on_u.resize(w.nu());
  x.at_node.assign(nodes, -1);
  for (int r = 0; r < static_cast<int>(w.list.size()); ++r) {
    const ogl_grid_intersection &rec = w.list[r];
    const int a = std::abs(rec.line);
    if (rec.line < 0 || (rec.line == 0 && rec.lfrac < 1e-5)) {
      const int node = a / 3;
      if (node < nodes && x.at_node[node] < 0) x.at_node[node] = r;
    }
    if (a % 3 == 0 && a / (3 * nv) < w.nu()) x.on_u[a / (3 * nv)].push_back(r);
  }
  return x;
}

// The state is the index of a record if one lies on the node, -1 for inside and -2 for outside.
// Otherwise the nearest crossings below and above on the node's constant-u line decide, and they
// have to agree.
int classify_grid_node(const ogl_grid_work &w, const node_index &x, int i, int j, int *state) {
  const int nv = w.nv(), node = i * nv + j;
  if (x.at_node[node] >= 0) {
    *state = x.at_node[node];
    return 0;
  }
  int below = -1, above = -1;
  for (int r : x.on_u[i]) {
    const ogl_grid_intersection &rec = w.list[r];
    const int jj = std::abs(rec.line) / 3 - i * nv;
    if (jj < j) {
      if (below < 0 || rec.v > w.list[below].v) below = r;
    } else if (above < 0 || rec.v < w.list[above].v) {
      above = r;
    }
  }
  int dmin = 0, dmax = 0, unused;
  // On a counterclockwise square from 0 to 2, the node at (1, 1) has the bottom side below it,
  // running towards larger u, and the top side above it, running back. Both directions are 1, so
  // the node is inside.
  if (below >= 0) crossing_direction(w, w.list[below].seg, w.list[below].sfrac, &unused, &dmin);
  if (above >= 0) crossing_direction(w, w.list[above].seg, w.list[above].sfrac, &dmax, &unused);
  *state = -2;
  if (below >= 0 && above < 0) {
    // A crossing on one side only cannot enclose the node, so a direction that says inside is a
    // contradiction and stops the classification.
    if (dmin > 0) {
      log_error("Inconsistency in tracing facets 103\n");
      log_error("corner %d uline %d vseg %d dirmin %d\n", 3 * node, i, j, dmin);
      return -1;
    }
  } else if (above >= 0 && below < 0) {
    if (dmax > 0) {
      log_error("Inconsistency in tracing facets 1022\n");
      log_error("corner %d uline %d vseg %d dirmax %d\n", 3 * node, i, j, dmax);
      return -1;
    }
  } else if (above >= 0 && below >= 0) {
    if (dmin != dmax) {
      log_error("Inconsistency in tracing facets 101\n");
      log_error("corner %d uline %d vseg %d dmin %d dmax %d\n", 3 * node, i, j, dmin, dmax);
      return -1;
    }
    if (dmin > 0) *state = -1;
  }
  return 0;
}

} // namespace

// Needs the complete record list, because a state can be an index into it. The first inconsistent
// node ends the run with -1.
int classify_grid_nodes(ogl_grid_work &w) {
  const node_index x = index_records(w);
  w.nodes.assign(static_cast<size_t>(w.nu()) * w.nv(), ogl_grid_node{-2, -1});
  for (int i = 0; i < w.nu(); ++i)
    for (int j = 0; j < w.nv(); ++j) {
      ogl_grid_node &node = w.nodes[i * w.nv() + j];
      if (classify_grid_node(w, x, i, j, &node.state) != 0) return -1;
    }
  return 0;
}

// ---- point numbering ---------------------------------------------------------------------------

int reserve_facet_points(ogl_grid_work &w, int count) {
  ogl_point_array &pa = w.pa;
  ogl_fsurf &out = *w.out;
  const long need = static_cast<long>(pa.npoints) + count;
  if (pa.max_points >= need && out.max_points >= need) return 0;
  // Grows by at least grow_step to avoid frequent reallocations. With 90 points, room for 100, a
  // step of 50 and a count of 70, the capacity becomes 100 + 50 + 70 = 220.
  long capacity = std::max(pa.npoints, pa.max_points) + static_cast<long>(pa.grow_step);
  if (count >= pa.grow_step) capacity += count;
  capacity = std::max(capacity, need);
  auto *points =
      capacity < 0x7fffffff ? static_cast<double *>(realloc(pa.points, 24 * capacity)) : nullptr;
  // Each new pointer is stored at once, since a successful realloc invalidates the old one even if
  // a later allocation fails. The capacities are raised only after all three have succeeded.
  if (points) pa.points = points;
  auto *xyz = points ? static_cast<double *>(realloc(out.points, 24 * capacity)) : nullptr;
  if (xyz) out.points = xyz;
  auto *uv = xyz ? static_cast<double *>(realloc(out.params, 16 * capacity)) : nullptr;
  if (uv) out.params = uv;
  if (!uv) {
    log_error("Memory allocation error - cannot allocate additional memory");
    log_error(" for ogl facetted surface points creation\n");
    return -1;
  }
  pa.max_points = out.max_points = static_cast<int>(capacity);
  return 0;
}

namespace {

// Stores point c of both arrays.
void put_point(ogl_grid_work &w, int c, const double xyz[3], double u, double v) {
  std::memcpy(w.pa.points + 3 * c, xyz, 3 * sizeof(double));
  std::memcpy(w.out->points + 3 * c, xyz, 3 * sizeof(double));
  w.out->params[2 * c] = u, w.out->params[2 * c + 1] = v;
}

void set_point_count(ogl_grid_work &w, int c) { w.pa.npoints = w.out->npoints = c; }

} // namespace

// Numbers inside and boundary nodes in grid order; outside nodes keep catid -1. This comes before
// number_intersection_points, which expects the nodes on the boundary to have their numbers.
int number_grid_nodes(ogl_grid_work &w) {
  if (reserve_facet_points(w, w.nu() * w.nv()) != 0) return -1;
  int c = w.pa.npoints;
  if (w.trace > 0) log_info("Grid starting catid after %d ", c);
  for (int k = 0; k < w.nu() * w.nv(); ++k) {
    ogl_grid_node &node = w.nodes[k];
    if (node.state < -1) continue;
    const ogl_grid_point &g = w.grid[k];
    const double xyz[3] = {g.x, g.y, g.z};
    put_point(w, c, xyz, g.u, g.v);
    node.catid = c;
    // The record on this node takes the same number, so the boundary and the grid share one point.
    if (node.state >= 0) w.list[node.state].catid = c;
    ++c;
  }
  if (w.trace > 0) log_info("     ending catid %d\n", c);
  set_point_count(w, c);
  return 0;
}

void decode_grid_line(int line, int nvvals, int *i, int *j, int *type) {
  *i = line / (3 * nvvals);
  *j = line / 3 - *i * nvvals;
  *type = line - 3 * (*i * nvvals + *j);
}

int number_intersection_points(ogl_grid_work &w) {
  if (reserve_facet_points(w, static_cast<int>(w.list.size())) != 0) return -1;
  int c = w.pa.npoints;
  const int nu = w.nu(), nv = w.nv();
  for (ogl_grid_intersection &r : w.list) {
    if (r.catid >= 0) continue;
    if (r.line < 0 || (r.line == 0 && r.lfrac < 1e-5)) {
      // A second record on a node already numbered shares the node's point.
      const int node = std::abs(r.line) / 3;
      if (node < nu * nv && w.nodes[node].catid >= 0) {
        r.catid = w.nodes[node].catid;
        continue;
      }
      log_error("Error in generating intersection facet points\n");
      return -1;
    }
    int i, j, type;
    decode_grid_line(r.line, nv, &i, &j, &type);
    // The far end of the line piece: one step in v for a constant-u line, one in u for a
    // constant-v line, and both for a diagonal.
    const int i1 = type == OGL_LINE_U ? i : i + 1, j1 = type == OGL_LINE_V ? j : j + 1;
    if (i < 0 || j < 0 || i1 >= nu || j1 >= nv) {
      log_error("Error in generating intersection facet points\n");
      return -1;
    }
    const ogl_grid_point &a = w.grid[i * nv + j], &b = w.grid[i1 * nv + j1];
    // A constant-u line has no extent in u, so its fraction comes from v; the other two kinds use
    // u. The point is interpolated on the straight edge between the two nodes, so it lies on the
    // side shared by the adjoining facets.
    const double f = type == OGL_LINE_U ? (r.v - a.v) / (b.v - a.v) : (r.u - a.u) / (b.u - a.u);
    const double xyz[3] = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
    put_point(w, c, xyz, a.u + f * (b.u - a.u), a.v + f * (b.v - a.v));
    r.catid = c++;
  }
  set_point_count(w, c);
  return 0;
}

// Gives each boundary point its number and its place in the grid. Snapped points take the number
// of their record, so number_intersection_points has to run first; the others get new points.
int number_offset_points(ogl_grid_work &w) {
  const int n = w.npts(), nu = w.nu(), nv = w.nv();
  if (reserve_facet_points(w, n) != 0) return -1;
  if (w.trace == 1) {
    log_info("Offset points catia ids and facet within grid\n");
    log_info("triangular facets\n");
  }
  w.catid.assign(n, -1);
  w.code.assign(n, 0);
  for (int s = 0; s < w.nsnapped; ++s) {
    const ogl_grid_intersection &r = w.list[s];
    w.catid[r.seg] = r.catid;
    w.code[r.seg] = -std::abs(r.line) - 1;
  }
  int c = w.pa.npoints;
  const double *U = w.U(), *V = w.V();
  for (int i = 0; i < n; ++i) {
    if (w.catid[i] >= 0) continue;
    const double u = w.P(i)[0], v = w.P(i)[1];
    // The defaults catch values at or beyond the last grid line, which belong to the last cell;
    // values before the first line end up in cell 0.
    int h = nu - 2, m = nv - 2;
    for (int k = 1; k < nu; ++k)
      if (U[k] > u) {
        h = k - 1;
        break;
      }
    for (int k = 1; k < nv; ++k)
      if (V[k] > v) {
        m = k - 1;
        break;
      }
    const double *cell = w.cells[h * (nv - 1) + m].values;
    const double r = (u - U[h]) / cell[1], q = (v - V[m]) / cell[3];
    // Above the cell's diagonal the point belongs to triangle 1, on or below it to triangle 0. The
    // edge vectors of that triangle place the point in its plane.
    const int t = q > r ? 1 : 0;
    const double *e1 = t ? cell + 16 : cell + 7, *e2 = t ? cell + 19 : cell + 10;
    double xyz[3];
    for (int a = 0; a < 3; ++a) xyz[a] = cell[4 + a] + r * e1[a] + q * e2[a];
    put_point(w, c, xyz, u, v);
    w.catid[i] = c;
    w.code[i] = ogl_grid_triangle_number(h, m, nv, t);
    if (w.trace == 1) log_info("uvoff %f %f, catid %d facet %d\n", u, v, c, w.code[i]);
    ++c;
  }
  set_point_count(w, c);
  return 0;
}

// Clears the flag at the first snapped point in the range whose line number is none of the
// triangle's three sides. Points with a non-negative code are passed over, and a flag that is not
// 1 on entry is left alone.
void check_points_on_facet_sides(const ogl_grid_work &w, int first, int end, int triangle,
                                 int *flag) {
  const int k = triangle / 2, t = triangle % 2, nv = w.nv();
  int sides[3];
  if (t == 0) {
    // Triangle 0 lies below the diagonal: lower side, right side, diagonal. With nv = 4, triangle
    // 12 has k = 6 and the sides 19, 30 and 20. Triangle 1 takes the left side, the diagonal and
    // the upper side.
    sides[0] = 3 * k + 1, sides[1] = 3 * (k + nv), sides[2] = 3 * k + 2;
  } else {
    sides[0] = 3 * k, sides[1] = 3 * k + 2, sides[2] = 3 * (k + 1) + 1;
  }
  for (int i = first; i < end && *flag == 1; ++i) {
    const int code = w.code[i];
    if (code >= 0) continue;
    const int line = -code - 1;
    if (line != sides[0] && line != sides[1] && line != sides[2]) *flag = 0;
  }
}
