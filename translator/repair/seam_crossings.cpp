// Boundary edges of a face on a closed surface cut where their uv curves
// cross a seam line (the lower bound, the middle and the upper bound of a
// closed direction, and their images a period away), so that the face can
// later be cut into pieces that each lie in one half of the period.
//
// Parameters: every split position is a native knot parameter of the uv
// curve it is applied to (the Bezier breakpoints are knot values, the
// evaluator and the trims take native parameters). A curve's first piece
// after a split is re-read and the smaller positions still to come are
// carried onto its range, so they stay right whatever range the trim leaves.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Crossings one level of the search may return, and how deep the halving
// goes: past that depth a piece is narrower than any tolerance the search is
// given, so nothing more can be told apart.
constexpr int kMaxCrossings = 50;
constexpr int kMaxDepth = 48;
// An edge of a face runs round a closed direction a few times at most; a
// longer uv curve comes from a broken file.
constexpr double kMaxSeamPeriods = 64;

double coord(const double *points, int k, int c) { return points[3 * k + c]; }

// The three line values of a direction (1 u, 2 v).
void direction_lines(const split_box &box, int direction, double x[3]) {
  if (direction == 1)
    x[0] = box.umin, x[1] = box.umid, x[2] = box.umax;
  else
    x[0] = box.vmin, x[1] = box.vmid, x[2] = box.vmax;
}

split_box make_split_box(const gco_param_box &b) {
  return {b.umin, b.vmin, 0.5 * (b.umin + b.umax), 0.5 * (b.vmin + b.vmax), b.umax, b.vmax};
}

// The half (interior points within t of R, far end within 0.1 t) runs along
// the line; within 0.25 t when its end tangents point opposite ways.
bool runs_along(const double *half, int a, double R, double t, int c, int far) {
  if (std::fabs(coord(half, far, c) - R) >= 0.1 * t) return false;
  const double d0 = coord(half, 1, c) - coord(half, 0, c),
               d1 = coord(half, a, c) - coord(half, a - 1, c);
  const double lim = d0 * d1 < 0 ? 0.25 * t : t;
  for (int k = 1; k < a; ++k)
    if (std::fabs(coord(half, k, c) - R) >= lim) return false;
  return true;
}

int search_crossings(const double *points, const double *weights, int a, int rational, double R,
                     double t, int c, double *out, int depth) {
  if (depth > kMaxDepth) return 0;
  int j = -1;
  double f = 0;
  for (int k = 0; k < a && j < 0; ++k) {
    const double c0 = coord(points, k, c), c1 = coord(points, k + 1, c), len = std::fabs(c1 - c0);
    if ((c0 - R) * (c1 - R) > 0 || len <= t) continue;
    const double frac = (R - c0) / (c1 - c0);
    const double lo = k == 0 ? 0.5 * t / (a * len) : -1,
                 hi = k == a - 1 ? 1 - 0.5 * t / (a * len) : 2;
    if (frac > lo && frac < hi) j = k, f = frac;
  }
  if (j < 0) return 0;
  const double s = (j + f) / a;
  double left[(2 * RK_MAX_FIT_DEGREE + 1) * 3], right[(RK_MAX_FIT_DEGREE + 1) * 3];
  double lw[2 * RK_MAX_FIT_DEGREE + 1], rw[RK_MAX_FIT_DEGREE + 1];
  if (split_bezier_at(points, weights, a, 3, rational, s, left, right, lw, rw) != 0) return 0;
  int n = 0;
  double crossing = 0, radius = -1;
  const double c0 = coord(right, 0, c);
  if (std::fabs(c0 - R) < 0.9 * t) {
    bool along = runs_along(right, a, R, t, c, a);
    if (std::fabs(coord(left, 0, c) - R) < 0.1 * t) along = runs_along(left, a, R, t, c, 0);
    if (!along) {
      const double D = a * (coord(right, 1, c) - c0) / (1 - s);
      if (std::fabs(D) > 5 * std::fabs(R - c0)) {
        crossing = s + (R - c0) / D, radius = std::fabs(t / D);
      } else {
        const double sign = D * (R - c0);
        crossing = s + (sign > 0 ? 0.2 : sign < 0 ? -0.2 : 0) * (1 - s), radius = 0.2 * (1 - s);
      }
      out[n++] = crossing;
    }
  }
  double found[kMaxCrossings];
  const int nl = search_crossings(left, lw, a, rational, R, t, c, found, depth + 1);
  for (int k = 0; k < nl && n < kMaxCrossings; ++k) {
    const double x = found[k] * s;
    if (radius < 0 || std::fabs(x - crossing) > radius) out[n++] = x;
  }
  const int nr = search_crossings(right, rw, a, rational, R, t, c, found, depth + 1);
  for (int k = 0; k < nr && n < kMaxCrossings; ++k) {
    const double x = s + found[k] * (1 - s);
    if (radius < 0 || std::fabs(x - crossing) > radius) out[n++] = x;
  }
  return n;
}

double value_at(const double *points, int a, double s, int c) {
  double pd[6] = {};
  eval_bezier3_point_deriv(points, a, s, pd);
  return pd[c];
}

// A bracketing walk from the extremum toward the end (step sign): the
// crossing of R, or false when none is accepted within 50 evaluations.
bool walk_to_crossing(const double *points, int a, double R, double t, int c, double from,
                      double step, double *s) {
  double inner = from, fi = value_at(points, a, inner, c) - R, h = std::fabs(step);
  const double sign = step < 0 ? -1 : 1;
  for (int k = 0; k < 50; ++k) {
    const double outer = std::clamp(inner + sign * h, 0.0, 1.0);
    const double fo = value_at(points, a, outer, c) - R;
    if (fi * fo <= 0) {
      if (std::fabs(fi) < 0.05 * t && std::fabs(fo) < 0.05 * t) {
        *s = fo == fi ? outer : inner + (outer - inner) * fi / (fi - fo);
        return true;
      }
      h *= 0.2; // the crossing lies between: step again from the inner end
    } else {
      if (outer == inner) return false;
      inner = outer, fi = fo;
    }
  }
  return false;
}

} // namespace

void sort_doubles(double *values, int count) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < count; ++i)
      if (values[i] > values[i + 1]) swap_doubles(&values[i], &values[i + 1]), swapped = true;
  }
}

void snap_uv_points_to_line(gco_pcurve *pc, double x, double t, int direction) {
  if (!uv_curve_usable(pc)) return;
  const int c = direction - 1, o = 1 - c, n = pc->npoints;
  x -= pc->origin[c];
  double *P = pc->points;
  double previous = P[c]; // the previous point's coordinate as the walk met it
  for (int i = 0; i < n; ++i) {
    const double ci = P[4 * i + c], g = std::fabs(ci - x);
    const double before = previous;
    previous = ci;
    if (g >= t) continue;
    if (i > 0) {
      const double pc_ = c == 0 ? before : P[4 * (i - 1) + c];
      const double along = std::fabs(ci - pc_),
                   across = std::fabs(P[4 * i + o] - P[4 * (i - 1) + o]);
      if (std::fabs(pc_ - x) < g && along > across) continue;
    }
    if (i + 1 < n) {
      const double cn = P[4 * (i + 1) + c];
      const double along = std::fabs(cn - ci),
                   across = std::fabs(P[4 * (i + 1) + o] - P[4 * i + o]);
      if (std::fabs(cn - x) < g && along > across) continue;
    }
    for (int k = i + 1; k < n; ++k) {
      const double ck = P[4 * k + c], gk = std::fabs(ck - x);
      const bool same_side = (ck - x) * (ci - x) > 0 && gk < g;
      const bool trailing = k + 1 < n && gk < t && gk > std::fabs(P[4 * (k + 1) + c] - x);
      if (!same_side && !trailing) break;
      P[4 * k + c] = x;
    }
    P[4 * i + c] = x;
  }
  if (pc->spans) free_pcurve_eval_data(&pc->spans);
}

void shift_uv_curve_into_range(gco_pcurve *pc, double lo, double hi, double t, int direction) {
  if (!uv_curve_usable(pc)) return;
  double box[4];
  get_pcurve_uv_box(pc, box);
  const int c = direction - 1;
  const double cmin = box[c], cmax = box[c + 2], P = hi - lo, m = 0.5 * (cmin + cmax);
  if (!(P > 0)) return;
  double n = 0;
  if (cmax < lo - t)
    n = std::trunc((m - P) / P);
  else if (cmin > hi + t)
    n = std::trunc(m / P);
  else if (cmax < lo + t && m < lo)
    n = -1;
  else if (cmin > hi - t && m > hi)
    n = 1;
  if (n == 0) return;
  for (int k = 0; k < pc->npoints; ++k) pc->points[4 * k + c] -= n * P;
  if (pc->spans) free_pcurve_eval_data(&pc->spans);
}

int control_polygon_crosses_line(const gco_pcurve *pc, double x, int direction) {
  if (!uv_curve_usable(pc)) return 0;
  const int c = direction - 1, n = pc->npoints;
  x -= pc->origin[c];
  int first = -1;
  for (int k = 0; k < n && first < 0; ++k)
    if (std::fabs(pc->points[4 * k + c] - x) > 1e-9) first = k;
  if (first < 0 || first == n - 1) return 0;
  const double d0 = pc->points[4 * first + c] - x;
  for (int k = first + 1; k < n; ++k)
    if (d0 * (pc->points[4 * k + c] - x) <= 0) return 1;
  return 0;
}

int get_pcurve_bezier_segments(const gco_pcurve *pc, double **points, double **breaks, int *count,
                               int *degree) {
  *points = nullptr, *breaks = nullptr, *count = 0, *degree = 0;
  if (!uv_curve_usable(pc) || !pc->knots || pc->degree > RK_MAX_FIT_DEGREE) return -1;
  const int n = pc->npoints;
  std::vector<double> xyz(3 * n), w(n);
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) xyz[3 * k + c] = pc->points[4 * k + c];
    w[k] = pc->points[4 * k + 3];
  }
  pcurve_to_bezier_segments(xyz.data(), n, pc->degree, pc->knots, pc->rational, w.data(), 1e-5,
                            points, breaks, count, degree);
  if (!*points || *count < 1) return -1;
  for (int k = 0; k < *count * (*degree + 1); ++k)
    for (int c = 0; c < 3; ++c) (*points)[3 * k + c] += pc->origin[c];
  return 0;
}

int find_seam_crossings(const double *points, const double *weights, int degree, int rational,
                        double R, double t, int direction, double *out) {
  if (!points || !out || degree < 1 || degree > RK_MAX_FIT_DEGREE) return -1;
  return search_crossings(points, weights, degree, rational, R, t, direction - 1, out, 0);
}

int find_seam_crossing_pair(const double *points, int degree, double R, double t, int direction,
                            double s0, double out[2]) {
  const int c = direction - 1;
  double lo = std::max(s0 - 0.1, 0.0), mid = s0, hi = std::min(s0 + 0.1, 1.0), h = 0.1;
  const double w = R > coord(points, 0, c) ? -1 : 1;
  for (int k = 0; k < 50; ++k) {
    const double fl = value_at(points, degree, lo, c), fm = value_at(points, degree, mid, c),
                 fh = value_at(points, degree, hi, c);
    if (w * (fl - fm) < 0 && w * (fh - fm) > 0) {
      if (lo > h)
        lo -= h, mid -= h, hi -= h;
      else
        lo = 0, mid = 0.5 * mid, hi = 0.5 * (hi + mid);
    } else if (w * (fl - fm) > 0 && w * (fh - fm) < 0) {
      if (mid < 1 - h) {
        lo += h, mid += h, hi += h;
      } else {
        const double m = 0.5 * (mid + 1);
        lo = 0.5 * (lo + m), mid = m, hi = 1;
      }
    } else if (std::fabs(fl - fm) < 0.05 * t && std::fabs(fh - fm) < 0.05 * t) {
      break;
    } else {
      h *= 0.2;
      lo = std::max(mid - h, 0.0), hi = std::min(mid + h, 1.0);
    }
  }
  const double fm = value_at(points, degree, mid, c);
  if (std::fabs(fm - R) < t || w * (fm - R) > 1.0) {
    out[0] = mid;
    return 1;
  }
  // The extremum stays short of the line: only the crossings a walk
  // accepts are returned.
  int n = 0;
  double s;
  if (walk_to_crossing(points, degree, R, t, c, mid, -0.05, &s)) out[n++] = s;
  if (walk_to_crossing(points, degree, R, t, c, mid, 0.05, &s)) out[n++] = s;
  return n;
}

namespace {

// Moves the curve's end (0 first, 1 last) and its loop neighbour's matching
// end onto the point.
void move_ends(gco_pcurve *current, gco_pcurve *neighbour, int end, const double point[3]) {
  set_split_curve_end(current, end, point);
  if (neighbour) set_split_curve_end(neighbour, 1 - end, point);
}

// A position at the curve's end: the curve is trimmed there and its end (and
// the neighbour's) set exactly onto the line.
void snap_curve_end(gco_pcurve **current, gco_pcurve *neighbour, int end, double p, double R,
                    int direction) {
  gco_pcurve *cur = *current;
  const double range = cur->knots[cur->npoints - 1] - cur->knots[0];
  double a, b;
  get_pcurve_extents(cur, &a, &b);
  if (std::fabs(p - (end == 0 ? a : b)) > 1e-6 * range) {
    const short flag = cur->trim_flag;
    const double ext[2] = {cur->extents[0], cur->extents[1]};
    cur->trim_flag = 1;
    cur->extents[0] = a, cur->extents[1] = b;
    cur->extents[end] = p;
    if (trim_pcurve_local(current) != 0) {
      cur->trim_flag = flag;
      cur->extents[0] = ext[0], cur->extents[1] = ext[1];
    }
  }
  double ends[6];
  if (get_pcurve_end_points(*current, ends) != 0) return;
  double *q = ends + 3 * end;
  q[direction - 1] = R, q[2] = 0;
  move_ends(*current, neighbour, end, q);
}

} // namespace

int split_uv_curve_at_params(double *params, int n, double b0, double b1, int direction, double R,
                             gco_pcurve **current, gco_pcurve *previous, gco_pcurve *next) {
  sort_doubles(params, n);
  const double f = 5e-6 * (b1 - b0);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const double p = params[i];
    if (std::fabs(p - b0) < f)
      snap_curve_end(current, previous, 0, p, R, direction);
    else if (std::fabs(p - b1) < f)
      snap_curve_end(current, next, 1, p, R, direction);
    else if (kept == 0 || std::fabs(p - params[kept - 1]) >= f)
      params[kept++] = p;
  }
  return kept;
}

namespace {

struct seam_context {
  gco_block *block;
  int face;
  int *counter;
  split_box lines;
  int direction;
  double tol, period, lo, hi;
};

int domain_of(const gco_face *f, int i) {
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j)
    if (i < base + f->nedges[j]) return j;
  return -1;
}

// The uses before and after i within its domain, cyclically.
void loop_neighbours(const gco_face *f, int i, int *previous, int *next) {
  const int j = domain_of(f, i), base = face_loop_base(f, j), n = f->nedges[j];
  *previous = base + (i - base + n - 1) % n;
  *next = base + (i - base + 1) % n;
}

// The other use of the edge: its face (-1 when the edge has none) and flat
// position. 0, or -1 after a message.
int find_mate_use(seam_context &s, int i, int edge, int *mate_face, int *mate_use) {
  gco_edge *e = gco_live_body<gco_edge>(s.block, edge, GCO_EDGE);
  *mate_face = -1, *mate_use = -1;
  if (!e || e->nfaces < 2) return 0;
  const int other = e->faces[0] == s.face ? e->faces[1] : e->faces[0];
  gco_face *g = edge_data_face(s.block, other);
  const int entries = g ? gco_face_entry_count(g) : 0;
  if (other == s.face) {
    if (g->edgeptr[i] != edge) {
      log_error("Failure to identify edgelist edge in split process\n");
      return -1;
    }
    for (int k = 0; k < entries && *mate_use < 0; ++k)
      if (k != i && g->edgeptr[k] == edge) *mate_use = k;
  } else {
    for (int k = 0; k < entries && *mate_use < 0; ++k)
      if (g->edgeptr[k] == edge) *mate_use = k;
  }
  if (*mate_use < 0) {
    log_error("Failure to identify matching edgelist edge in split process\n");
    return -1;
  }
  *mate_face = other;
  return 0;
}

// Where a split at parameter t would fall on the model: the 3-D point, its
// parameter on the edge's curve and the mate use's parameter. 1 when the
// split can be made, 0 when it is refused (an end of either curve), -1 on
// failure.
struct split_site {
  double uv[6], P[3], v, mate_t;
  int mate_face, mate_use;
};

int locate_split(seam_context &s, int i, int edge, split_site &site) {
  gco_face *f = edge_data_face(s.block, s.face);
  gco_data *slots = s.block->slots;
  // The ids come from the file: an edge or curve of another kind is no
  // split site.
  const gco_edge *e = gco_live_body<gco_edge>(s.block, edge, GCO_EDGE);
  const int curve = e ? e->curve : -1;
  if (!e || !is_edge_curve_type(live_entity_type(s.block, curve))) {
    log_error("Error in evaluation of geometry curve split point\n");
    return -1;
  }
  if (eval_surface_points(slots, f->surfid, 1, site.uv, site.P) != 0) {
    log_error("Error in evaluation of edge curve surface point\n");
    return -1;
  }
  double closest[3], distance;
  if (project_point_to_curve_tol(slots, curve, site.P, 1e-9, closest, &site.v, &distance) != 0) {
    log_error("Error in evaluation of geometry curve split point\n");
    return -1;
  }
  copy_point3(closest, site.P);
  int closed = 0;
  double range[2] = {0, 0};
  if (check_curve_closed(&slots[curve], &closed, range) != 0) {
    log_error("Error in evaluation of geometry curve split point\n");
    return -1;
  }
  const double span = range[1] - range[0];
  if (closed && (site.v < range[0] || site.v > range[1])) {
    const double v = site.v + (site.v < range[0] ? span : -span);
    double q[3];
    if (eval_curve_points(slots, curve, 1, &v, 0, q) == 0) site.v = v, copy_point3(q, site.P);
  }
  if (std::fabs(site.v - range[0]) < 1e-6 * span || std::fabs(site.v - range[1]) < 1e-6 * span)
    return 0;
  if (find_mate_use(s, i, edge, &site.mate_face, &site.mate_use) != 0) return -1;
  if (site.mate_face < 0) return 1;
  gco_face *g = edge_data_face(s.block, site.mate_face);
  gco_pcurve *mc = g->edgecurve[site.mate_use];
  site.mate_t = 0;
  if (!mc) return 1;
  if (find_face_edge_curve_param(s.block, g->surfid, mc, site.P, &site.mate_t) != 0) {
    log_error("Failure in splitting of seam edge next edge\n");
    return -1;
  }
  double e0, e1;
  get_pcurve_extents(mc, &e0, &e1);
  if (std::fabs(site.mate_t - e0) < 1e-6 * (e1 - e0) ||
      std::fabs(site.mate_t - e1) < 1e-6 * (e1 - e0))
    return 0;
  return 1;
}

// A refused split: the nearby end of the use's curve (and its neighbour's
// matching end) goes onto the snapped point instead.
void move_near_end(seam_context &s, int i, double t, const double uv[6]) {
  gco_face *f = edge_data_face(s.block, s.face);
  gco_pcurve *V = f->edgecurve[i];
  double e0, e1;
  get_pcurve_extents(V, &e0, &e1);
  const double window = 0.05 * (e1 - e0);
  int previous, next;
  loop_neighbours(f, i, &previous, &next);
  int end, other;
  if (t < e0 + window)
    end = 0, other = previous;
  else if (t > e1 - window)
    end = 1, other = next;
  else
    return;
  double point[3] = {uv[0], uv[1], 0};
  set_split_curve_end(V, end, point);
  shift_uv_curve_into_range(V, s.lo, s.hi, s.tol, s.direction);
  gco_pcurve *N = f->edgecurve[other];
  double ends[6];
  if (!N || N == V || get_pcurve_end_points(N, ends) != 0) return;
  const int c = s.direction - 1;
  const double x = ends[3 * (1 - end) + c], P = s.period;
  bool near = std::fabs(x - point[c]) < 0.05 * P;
  for (double shift : {P, -P})
    if (!near && std::fabs(x - (point[c] + shift)) < 0.05 * P) point[c] += shift, near = true;
  if (!near) return;
  set_split_curve_end(N, 1 - end, point);
  shift_uv_curve_into_range(N, s.lo, s.hi, s.tol, s.direction);
}

// One split of the use at *i (at t) with an edge entity: the uses (this one
// and its mate), the 3-D curve, then the new edge and vertex. A mate split
// before the use in the same face moves the use on by one (*i follows). A
// failure puts every change of this split back. 0 or -1.
int split_edge_use(seam_context &s, int loop, int *at, int edge, double t, const split_site &site) {
  const int i = *at;
  const int c = *s.counter;
  gco_block *block = s.block;
  gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  split_undo undo{block, e->curve, nullptr, {}};
  undo.curve_body = copy_body(block->slots, e->curve, -1);
  if (!undo.curve_body) {
    log_error("Failure in splitting of face edge\n");
    return -1;
  }
  undo.save_use(s.face, loop, i);
  if (split_face_edge_curve(block, s.face, loop, i, t, c) != 0) {
    undo.uses.pop_back();
    log_error("Failure in splitting of face edge\n");
    undo.restore(c);
    return -1;
  }
  gco_face *f = edge_data_face(block, s.face);
  shift_uv_curve_into_range(f->edgecurve[i + 1], s.lo, s.hi, s.tol, s.direction);
  if (split_curve_entity(block->slots, e->curve, c + 2, site.v) != 0) {
    log_error("Failure in splitting of edge geometry curve\n");
    undo.restore(c);
    return -1;
  }
  for (int id : {e->curve, c + 2})
    if (gco_pcurve *pc = gco_live_body<gco_pcurve>(block, id, GCO_PCURVE)) pc->closed = 0;
  if (site.mate_face >= 0) {
    int m = site.mate_use;
    if (site.mate_face == s.face && m > i) ++m; // the insertion moved it
    gco_face *g = edge_data_face(block, site.mate_face);
    const bool ours = g->edgeptr[m] == edge;
    if (!ours ||
        (undo.save_use(site.mate_face, domain_of(g, m), m),
         split_face_edge_curve(block, site.mate_face, domain_of(g, m), m, site.mate_t, c) != 0)) {
      if (ours) undo.uses.pop_back();
      log_error("Failure in splitting of seam edge face\n");
      if (!ours) log_error("Shared edge curve sorting problem\n");
      undo.restore(c);
      return -1;
    }
    if (check_closed_surface_for_split(block, site.mate_face, m) != 0) {
      undo.restore(c);
      return -1;
    }
    if (site.mate_face == s.face && m < i) ++*at;
  }
  create_split_edge(block, edge, c + 2, site.P, c, c + 1);
  undo.forget();
  *s.counter = c + 3;
  block->count = std::max(block->count, *s.counter);
  return 0;
}

} // namespace

// The positions are applied from the largest down, so the first piece of
// each split keeps the use index; *n becomes the number of splits made, *at
// the use's index after them.
static int split_edges_at_seam_params(seam_context &s, double *params, int *n, int loop, int *at) {
  int splits = *n;
  for (int k = *n - 1; k >= 0; --k) {
    const int i = *at;
    gco_face *f = edge_data_face(s.block, s.face);
    gco_pcurve *V = f->edgecurve[i];
    double t = params[k];
    split_site site{};
    if (eval_pcurve_derivs(V, 1, &t, 0, site.uv) != 0) {
      log_error("Error in evaluation of edge curve split point\n");
      return -1;
    }
    if (V->rational)
      snap_split_point_to_seam(V, &t, site.uv, s.direction, &s.lines);
    else
      snap_uv_to_seam_value(site.uv, s.direction, &s.lines);
    const int edge = f->edgeptr[i];
    if (edge >= 1) {
      if (*s.counter < 0 || *s.counter + 2 >= s.block->capacity) {
        log_error("Failure in splitting of face edge\n");
        return -1;
      }
      const int r = locate_split(s, i, edge, site);
      if (r < 0) return -1;
      if (r == 0) {
        --splits;
        move_near_end(s, i, t, site.uv);
        continue;
      }
    }
    double a_old, b_old;
    get_pcurve_extents(V, &a_old, &b_old);
    if (edge >= 1) {
      if (split_edge_use(s, loop, at, edge, t, site) != 0) return -1;
    } else if (split_face_edge_curve(s.block, s.face, loop, i, t, edge) != 0) {
      log_error("Failure in splitting of face edge\n");
      return -1;
    } else {
      f = edge_data_face(s.block, s.face);
      shift_uv_curve_into_range(f->edgecurve[i + 1], s.lo, s.hi, s.tol, s.direction);
    }
    f = edge_data_face(s.block, s.face);
    gco_pcurve *first = f->edgecurve[*at];
    if (k == 0) {
      shift_uv_curve_into_range(first, s.lo, s.hi, s.tol, s.direction);
      continue;
    }
    // The smaller positions still to come, carried onto the first piece.
    double a_new, b_new;
    get_pcurve_extents(first, &a_new, &b_new);
    const double scale = t > a_old ? (b_new - a_new) / (t - a_old) : 1;
    for (int q = 0; q < k; ++q) params[q] = a_new + (params[q] - a_old) * scale;
  }
  *n = splits;
  return 0;
}

namespace {

// Step 5 of the search for one segment m and one line value R: the curve
// parameters of its crossings appended to the list. The count appended.
int segment_crossings(double *seg, int nseg, int m, int deg, const double *breaks, double R,
                      double tol, int direction, double *list) {
  const int c = direction - 1;
  double *cur = seg + 3 * (deg + 1) * m;
  auto side = [&](const double *pt) { return pt[c] - R; };
  int n = 0;
  if (m > 0 && std::fabs(cur[c] - R) < tol) {
    const double *prev = seg + 3 * (deg + 1) * (m - 1);
    if (side(prev + 3 * (deg - 1)) * side(cur + 3) < 0) list[n++] = breaks[m], cur[c] = R;
  }
  double *last = cur + 3 * deg;
  if (m < nseg - 1 && std::fabs(last[c] - R) < tol) {
    const double *nxt = seg + 3 * (deg + 1) * (m + 1);
    if (side(cur + 3 * (deg - 1)) * side(nxt + 3) < 0) list[n++] = breaks[m + 1], last[c] = R;
  }
  const int h = n;
  double w[RK_MAX_FIT_DEGREE + 1];
  for (int k = 0; k <= deg; ++k) w[k] = 1;
  double local[kMaxCrossings];
  int u = find_seam_crossings(cur, w, deg, 1, R, tol, direction, local);
  if (u < 0) return -1;
  const bool across = side(cur) * side(last)<0, same = side(cur) * side(last)> 0;
  if (h + u == 0 && across) {
    double tt = tol;
    for (int k = 1; k + 1 <= deg - 1; ++k) {
      const double c0 = cur[3 * k + c], c1 = cur[3 * (k + 1) + c], L = std::fabs(c1 - c0);
      if ((c0 - R) * (c1 - R) <= 0 && L > 0.01 * tol && L < tt) tt = L / 4;
    }
    if (tt < tol) u = find_seam_crossings(cur, w, deg, 1, R, tt, direction, local);
    if (u < 0) return -1;
  }
  if (u == 1 && same) u = find_seam_crossing_pair(cur, deg, R, tol, direction, local[0], local);
  for (int k = 0; k < u; ++k) list[n++] = breaks[m] + local[k] * (breaks[m + 1] - breaks[m]);
  if (n == 0) {
    if (m < nseg - 1 && std::fabs(cur[c] - R) > tol && std::fabs(last[c] - R) < 1e-6 * tol)
      list[n++] = breaks[m + 1];
    else if (m > 0 && std::fabs(last[c] - R) > tol && std::fabs(cur[c] - R) < 1e-6 * tol)
      list[n++] = breaks[m];
  }
  return n;
}

// The crossing positions of the use's curve with the lines of the direction
// (after its end handling), sorted: 0, or -1 for a curve the search cannot
// take (a degree above RK_MAX_FIT_DEGREE).
int curve_crossings(seam_context &s, int i, std::vector<double> &list) {
  gco_face *f = edge_data_face(s.block, s.face);
  int previous, next;
  loop_neighbours(f, i, &previous, &next);
  const int c = s.direction - 1;
  double x[3], box[4];
  direction_lines(s.lines, s.direction, x);
  get_pcurve_uv_box(f->edgecurve[i], box);
  const double P = s.period;
  const int g0 = static_cast<int>(std::trunc((box[c] - x[0] - 0.5001 * P) / P));
  const int g1 = static_cast<int>(std::trunc((box[c + 2] - x[0] + 1.001 * P) / P));
  double *seg = nullptr, *breaks = nullptr;
  int nseg = 0, deg = 0;
  if (f->edgecurve[i]->degree > RK_MAX_FIT_DEGREE) {
    // Its segments would overrun the fixed scratch of the search.
    log_error("Edge curve of degree %d too high for the seam crossing search\n",
              f->edgecurve[i]->degree);
    return -1;
  }
  if (get_pcurve_bezier_segments(f->edgecurve[i], &seg, &breaks, &nseg, &deg) != 0 ||
      deg > RK_MAX_FIT_DEGREE) {
    std::free(seg), std::free(breaks);
    log_error("Error in evaluation of edge curve split point\n");
    return -1;
  }
  list.clear();
  int groups = 0;
  const int room = 3 * (deg + 1) + 2 * kMaxCrossings;
  for (int m = 0; m < nseg; ++m)
    for (int img = g0; img < g1; ++img)
      for (int l = 0; l < (img == g1 - 1 ? 3 : 2); ++l) {
        const double R = img * P + x[l];
        std::vector<double> found(room);
        const int n =
            segment_crossings(seg, nseg, m, deg, breaks, R, s.tol, s.direction, found.data());
        if (n < 0) {
          std::free(seg), std::free(breaks);
          log_error("Error in evaluation of edge curve split point\n");
          return -1;
        }
        if (n == 0) continue;
        ++groups;
        f = edge_data_face(s.block, s.face);
        gco_pcurve *prev =
            f->edgecurve[previous] == f->edgecurve[i] ? nullptr : f->edgecurve[previous];
        gco_pcurve *nxt = f->edgecurve[next] == f->edgecurve[i] ? nullptr : f->edgecurve[next];
        const int kept = split_uv_curve_at_params(found.data(), n, breaks[0], breaks[nseg],
                                                  s.direction, R, &f->edgecurve[i], prev, nxt);
        list.insert(list.end(), found.begin(), found.begin() + kept);
      }
  if (groups > 1 && !list.empty()) sort_doubles(list.data(), static_cast<int>(list.size()));
  std::free(seg), std::free(breaks);
  return 0;
}

// Steps 1 to 3 for one use: snapped, brought into range, and whether its
// control polygon reaches a line at all (1) or not (0). A uv box spanning
// more periods than an edge of a face can run round, or not finite, is -1:
// the snapping walks every period it spans.
int needs_search(seam_context &s, gco_pcurve *pc) {
  const int c = s.direction - 1;
  double x[3], box[4];
  direction_lines(s.lines, s.direction, x);
  get_pcurve_uv_box(pc, box);
  const double P = s.period;
  const double span = (box[c + 2] - box[c]) / P;
  if (!std::isfinite(box[c]) || !std::isfinite(box[c + 2]) || !(span <= kMaxSeamPeriods) ||
      !(std::fabs(box[c] - x[0]) / P <= 1e6)) {
    log_error(
        "Edge curve running %g periods of its closed surface cannot be searched for seam "
        "crossings\n",
        span);
    return -1;
  }
  const int k0 = static_cast<int>(std::trunc((box[c] - x[0] - 0.6 * P) / P));
  const int k1 = static_cast<int>(std::trunc((box[c + 2] - x[0] + 1.1 * P) / P));
  for (int k = k0; k < k1; ++k)
    for (double line : x) snap_uv_points_to_line(pc, line + k * P, 4 * s.tol, s.direction);
  get_pcurve_uv_box(pc, box);
  shift_uv_curve_into_range(pc, box[c], box[c + 2], s.tol, s.direction);
  for (double line : x)
    if (control_polygon_crosses_line(pc, line, s.direction)) return 1;
  return 0;
}

} // namespace

int split_face_edges_at_seams(gco_block *block, int face, int *counter, int direction,
                              const gco_param_box *box) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !counter || !box || (direction != 1 && direction != 2)) return -1;
  seam_context s{block, face, counter, make_split_box(*box), direction, 0, 0, 0, 0};
  double x[3];
  direction_lines(s.lines, direction, x);
  s.lo = x[0], s.hi = x[2], s.period = x[2] - x[0], s.tol = 5e-6 * s.period;
  if (!(s.period > 0)) return -1;
  std::vector<double> list;
  for (int j = 0; j < f->ndom; ++j) {
    // A seam edge's mate in an earlier loop moves this loop on when split.
    for (int i = face_loop_base(f, j);; ++i) {
      f = edge_data_face(block, face);
      if (i >= face_loop_base(f, j) + f->nedges[j]) break;
      gco_pcurve *pc = f->edgecurve[i];
      if (!uv_curve_usable(pc)) continue;
      const int wanted = needs_search(s, pc);
      if (wanted < 0) return -1;
      if (wanted == 0) continue;
      if (curve_crossings(s, i, list) != 0) return -1;
      if (list.empty()) continue;
      int n = static_cast<int>(list.size());
      if (split_edges_at_seam_params(s, list.data(), &n, j, &i) != 0) return -1;
      i += n; // the new uses follow the current one
    }
  }
  return 0;
}

int split_seam_single_edge_loops(gco_block *block, int face, int *counter, int uclosed, int vclosed,
                                 const gco_param_box *box) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !box) return -1;
  const int before = gco_face_entry_count(f);
  if (split_single_edge_loops(block, face, counter) != 0) return -1;
  f = edge_data_face(block, face);
  if (gco_face_entry_count(f) == before) return 0;
  const int entries = gco_face_entry_count(f);
  for (int k = 0; k < entries; ++k) {
    if (uclosed)
      shift_uv_curve_into_range(f->edgecurve[k], box->umin, box->umax,
                                5e-6 * (box->umax - box->umin), 1);
    if (vclosed)
      shift_uv_curve_into_range(f->edgecurve[k], box->vmin, box->vmax,
                                5e-6 * (box->vmax - box->vmin), 2);
  }
  return 0;
}
