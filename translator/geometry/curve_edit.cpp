// Knot insertion, cutting and trimming of B-spline control polygons, and the
// reversal of pcurves with their span caches.
#include "geometry_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rk_shell.h"

int insert_knot(double *P, int *npoints, int p, double *T, int rational, double *w, int dim,
                double value, int times) {
  int n = *npoints;
  if (p < 1 || n < p + 1 || times <= 0) return 0;
  const double c = 1e-7 * (T[n + p - 2] - T[0]);
  // The first knot at or above the value: the span ends there. A value at
  // the start is taken on the first span, so that no index runs below 0.
  int s = n - 1;
  for (int lo = p - 1, hi = n - 1; lo <= hi;) {
    const int mid = (lo + hi) / 2;
    if (value - c <= T[mid]) {
      s = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  s = std::max(s, p);
  if (rational)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < dim; ++k) P[i * dim + k] *= w[i];
  for (int j = 0; j < times; ++j) {
    std::memmove(P + (s + 1) * dim, P + s * dim, sizeof(double) * (n - s) * dim);
    if (w) std::memmove(w + s + 1, w + s, sizeof(double) * (n - s));
    std::memmove(T + s + p, T + s + p - 1, sizeof(double) * (n - s));
    for (int h = s; h >= s - p + j + 1; --h) {
      const double denom = T[h - 1 + p] - T[h - 1];
      const double alpha = denom < c ? 0.0 : (T[h - 1 + p] - value) / denom;
      for (int k = 0; k < dim; ++k)
        P[h * dim + k] = alpha * P[(h - 1) * dim + k] + (1.0 - alpha) * P[h * dim + k];
      if (w) w[h] = alpha * w[h - 1] + (1.0 - alpha) * w[h];
      T[h - 1 + p] = T[h + p - 2];
    }
    T[s] = value;
    ++n;
  }
  if (rational)
    for (int i = 0; i < n; ++i)
      if (w[i] != 0.0)
        for (int k = 0; k < dim; ++k) P[i * dim + k] /= w[i];
  *npoints = n;
  return 0;
}

// ---- knot insertion into control nets -----------------------------------------

namespace {

// The lines of a net along one direction (the rows for u, the columns for
// v), each point homogeneous (x w, y w, z w, w) for a rational net.
struct net_lines {
  int nlines = 0, count = 0;
  std::vector<std::vector<double>> lines;
};

// Index of point k of line l in the net: rows run along u.
int net_index(bool along_u, int l, int k, int columns) {
  return along_u ? l * columns + k : k * columns + l;
}

net_lines read_net(const double *net, int columns, int rows, bool along_u, int rational,
                   const double *w) {
  net_lines nl;
  nl.nlines = along_u ? rows : columns;
  nl.count = along_u ? columns : rows;
  nl.lines.assign(nl.nlines, std::vector<double>(4L * nl.count));
  for (int l = 0; l < nl.nlines; ++l)
    for (int k = 0; k < nl.count; ++k) {
      const int i = net_index(along_u, l, k, columns);
      const double wk = rational ? w[i] : 1.0;
      for (int c = 0; c < 3; ++c) nl.lines[l][4 * k + c] = net[3 * i + c] * wk;
      nl.lines[l][4 * k + 3] = wk;
    }
  return nl;
}

void write_net(const net_lines &nl, double *net, int columns, bool along_u, int rational,
               double *w) {
  for (int l = 0; l < nl.nlines; ++l)
    for (int k = 0; k < nl.count; ++k) {
      const int i = net_index(along_u, l, k, columns);
      const double *h = &nl.lines[l][4 * k];
      const double wk = rational ? h[3] : 1.0;
      for (int c = 0; c < 3; ++c) net[3 * i + c] = wk != 0.0 ? h[c] / wk : h[c];
      if (rational) w[i] = h[3];
    }
}

// Boehm's insertion of a, times times, into every line, on knots T of
// count + p - 1 values (with room for the new ones).
void insert_into_lines(net_lines &nl, int p, double *T, double a, int times) {
  int c = nl.count;
  const double range = T[p + c - 2] - T[0];
  int lo = p - 1, hi = c - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (T[mid] >= a ? hi : lo) = mid;
  }
  const int i = hi;
  for (int j = 0; j < times; ++j) {
    for (auto &line : nl.lines) {
      const std::array<double, 4> copy{line[4 * i], line[4 * i + 1], line[4 * i + 2],
                                       line[4 * i + 3]};
      line.insert(line.begin() + 4 * (i + 1), copy.begin(), copy.end());
    }
    std::memmove(T + i + p, T + i + p - 1, sizeof(double) * (c - i));
    for (int h = i; h >= i + j - p + 1; --h) {
      const double q = T[h + p - 1], delta = q - T[h - 1];
      const double alpha = delta < 1e-7 * range ? 0.0 : (q - a) / delta;
      for (auto &line : nl.lines)
        for (int k = 0; k < 4; ++k)
          line[4 * h + k] = (1.0 - alpha) * line[4 * h + k] + alpha * line[4 * (h - 1) + k];
      T[h + p - 1] = T[h + p - 2];
    }
    T[i] = a;
    ++c;
  }
  nl.count = c;
}

int insert_knot_net(double *net, int *columns, int *rows, int p, double *knots, int rational,
                    double *weights, double value, int times, int point_room, int knot_room,
                    bool along_u) {
  const int c = along_u ? *columns : *rows, k = along_u ? *rows : *columns;
  if (times <= 0) return 0;
  if (!net || !knots || p < 1 || c < p + 1 || k < 1 || (rational && !weights)) return -1;
  // The arrays must hold the grown net and knot vector: the caller says how
  // much they hold, and a request beyond that changes nothing.
  if (static_cast<long>(c + times) * k > point_room || c + times + p - 1 > knot_room) return -1;
  net_lines nl = read_net(net, *columns, *rows, along_u, rational, weights);
  insert_into_lines(nl, p, knots, value, times);
  (along_u ? *columns : *rows) = nl.count;
  write_net(nl, net, *columns, along_u, rational, weights);
  return 0;
}

} // namespace

int insert_knot_net_u(double *net, int *columns, int *rows, int p, double *knots, int rational,
                      double *weights, double value, int times, int point_room, int knot_room) {
  return insert_knot_net(net, columns, rows, p, knots, rational, weights, value, times, point_room,
                         knot_room, true);
}

int insert_knot_net_v(double *net, int *columns, int *rows, int p, double *knots, int rational,
                      double *weights, double value, int times, int point_room, int knot_room) {
  return insert_knot_net(net, columns, rows, p, knots, rational, weights, value, times, point_room,
                         knot_room, false);
}

int cut_bspline_at(double *P, int *npoints, int p, double *T, int rational, double *w, int dim,
                   double t, int side) {
  const int n0 = *npoints;
  if ((side != 1 && side != 2) || p < 1 || n0 < p + 1) return -1;
  const int nk = n0 + p - 1;
  const double h = 1e-7 * (T[nk - 1] - T[0]);
  if (!(t >= T[0] - 10 * h && t <= T[nk - 1] + 10 * h)) return -1;
  int f = 0, j = 0;
  bool snapped = false, repeat = false;
  double cut = t;
  for (int i = p; i <= n0 - 2; ++i) {
    const double k = T[i];
    const bool near = std::fabs(k - t) < h;
    // A knot just inside the kept part takes the cut, so that the sliver
    // between it and t goes too; the cut is then made again at t.
    const bool kept = side == 1 ? k < t && t - k < 10 * h : k > t && k - t < 10 * h;
    if (near || kept) {
      snapped = true;
      repeat = !near;
      cut = k;
      for (int m = i; m < nk && std::fabs(T[m] - k) < h; ++m) ++j;
      break;
    }
    if (k >= t + (side == 1 ? h : 10 * h)) break;
    ++f;
  }
  int n = n0;
  if (p - j > 0) insert_knot(P, &n, p, T, rational, w, dim, cut, p - j);
  const int refined = n;
  if (side == 1) {
    n = std::min(p + f + 1, refined);
    if (snapped)
      for (int i = p + f; i < 2 * p + f; ++i) T[i] = cut;
  } else {
    if (j > p) f += j - p;
    const int from = std::min(p + f, refined - 1);
    n = refined - from;
    std::memmove(P, P + from * dim, sizeof(double) * n * dim);
    if (w) std::memmove(w, w + from, sizeof(double) * n);
    std::memmove(T, T + from, sizeof(double) * (n + p - 1));
    if (snapped)
      for (int i = 0; i < p; ++i) T[i] = cut;
  }
  *npoints = n;
  if (repeat && n < refined) return cut_bspline_at(P, npoints, p, T, rational, w, dim, t, side);
  return 0;
}

// ---- trimming ---------------------------------------------------------------------

namespace {

// A working copy of a pcurve's polygon with room for two cuts.
struct polygon {
  int n, p;
  std::vector<double> xyz, w, knots;

  explicit polygon(const gco_pcurve *pc)
      : n(pc->npoints),
        p(pc->degree),
        xyz(3L * (n + 2 * p + 2)),
        w(n + 2 * p + 2),
        knots(n + 3 * p + 2) {
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) xyz[3 * i + c] = pc->points[4 * i + c];
      w[i] = pc->points[4 * i + 3];
    }
    std::copy(pc->knots, pc->knots + n + p - 1, knots.begin());
  }

  double distance(int a, int b) const {
    double d;
    point_distance(&xyz[3 * a], &xyz[3 * b], &d);
    return d;
  }

  int cut(double t, int side, int rational) {
    return cut_bspline_at(xyz.data(), &n, p, knots.data(), rational, w.data(), 3, t, side);
  }
};

// The refusal test of a cut at an end that lies within the knot tolerance of
// the other end: the extent must still be a sensible fraction of the end
// span, measured against the length of its control leg.
bool extent_acceptable(double extent, double span, double leg) {
  const double scale = leg * (model_unit_factor > 0.0 ? model_unit_factor : 1.0);
  if (!(scale > 0.0)) return false;
  return extent > 0.0 && extent > 0.001 / scale * span;
}

int refuse_trim(const gco_pcurve *pc) {
  log_error("Error in trim - parametric extent too small\n");
  log_error("Extent from %f to %f\n", pc->extents[0], pc->extents[1]);
  return -1;
}

int trim_failed() {
  log_error("Error in curve definition - trim value outside curve range\n");
  return -1;
}

// Replaces the pcurve's arrays by the polygon's, knots moved to start at 0
// unless the parameters are kept.
int store_polygon(gco_pcurve *pc, const polygon &poly, bool keep_params = false) {
  const int n = poly.n, p = poly.p;
  auto *points = static_cast<double *>(std::malloc(sizeof(double) * 4 * n));
  auto *knots = static_cast<double *>(std::malloc(sizeof(double) * (n + p - 1)));
  if (!points || !knots) {
    std::free(points);
    std::free(knots);
    print_gco_error(GCO_ERR_NO_MEMORY, "trim_pcurve");
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) points[4 * i + c] = poly.xyz[3 * i + c];
    points[4 * i + 3] = poly.w[i];
  }
  const double shift = keep_params ? 0.0 : poly.knots[0];
  for (int i = 0; i < n + p - 1; ++i) knots[i] = poly.knots[i] - shift;
  std::free(pc->points);
  std::free(pc->knots);
  pc->points = points;
  pc->knots = knots;
  pc->npoints = static_cast<short>(n);
  pc->extents[0] = knots[0];
  pc->extents[1] = knots[n - 1];
  pc->trim_flag = 0;
  return 0;
}

} // namespace

int trim_pcurve(gco_pcurve **pcurve) {
  gco_pcurve *pc = pcurve ? *pcurve : nullptr;
  if (!pc) return -1;
  if (pc->trim_flag == 0) return 0;
  if (!pcurve_usable(pc)) return -1;
  if (pc->kind == 's' || pc->kind == 'z') {
    set_clamped_knots(pc->degree, pc->npoints + pc->degree - 1, pc->knots);
    pc->kind = 'n';
  }
  const int p = pc->degree, n = pc->npoints;
  const double lo = pc->knots[0], hi = pcurve_last_knot(pc);
  const double ts = pc->extents[0], te = pc->extents[1];
  const double e = 1e-6 * (hi - lo);
  const double ds = std::fabs(ts - lo), de = std::fabs(te - hi);
  const bool start_cut = ds > 0.1 * e;
  const bool start_shift = !start_cut && ds > 1e-4 * e && pc->knots[p] - lo > p * ds;
  const bool end_cut = de > 0.1 * e;
  const bool end_shift = !end_cut && de > 1e-4 * e && hi - pc->knots[n + p - 3] > p * de;
  if (!start_cut && !start_shift && !end_cut && !end_shift) {
    pc->trim_flag = 0;
    return 0;
  }
  free_pcurve_eval_data(&pc->spans);
  // The work is done on a copy, so that a refused or failed end leaves the
  // pcurve's points, knots and counts as they were.
  polygon poly(pc);
  if (start_cut) {
    if (hi - ts < e && !(ts < hi && extent_acceptable(hi - ts, hi - poly.knots[n - 2],
                                                      poly.distance(n - 2, n - 1))))
      return refuse_trim(pc);
    if (poly.cut(ts, 2, pc->rational) != 0) return trim_failed();
  } else if (start_shift) {
    const double beta = (ts - lo) * p / (poly.knots[p] - lo);
    for (int c = 0; c < 3; ++c) poly.xyz[c] += beta * (poly.xyz[3 + c] - poly.xyz[c]);
    for (int i = 0; i < p; ++i) poly.knots[i] += ts - lo;
  }
  if (end_cut) {
    if (te - lo < e &&
        !(te > lo && extent_acceptable(te - lo, poly.knots[p] - lo, poly.distance(0, 1))))
      return refuse_trim(pc);
    if (poly.cut(te, 1, pc->rational) != 0) return trim_failed();
  } else if (end_shift) {
    const int m = poly.n;
    const double span = hi - poly.knots[m - 2];
    if (!(span > 0.0)) return trim_failed();
    const double delta = te - hi;
    for (int i = m - 1; i < m + p - 1; ++i) poly.knots[i] += delta;
    const double f = p * delta / span;
    for (int c = 0; c < 3; ++c)
      poly.xyz[3 * (m - 1) + c] += f * (poly.xyz[3 * (m - 1) + c] - poly.xyz[3 * (m - 2) + c]);
  }
  return store_polygon(pc, poly);
}

namespace {

// Moves the first control point along its leg and the first p knots up to
// ts, for an end too close to the knot to cut at.
void shift_start(polygon &poly, double ts) {
  const int p = poly.p;
  const double lo = poly.knots[0];
  const double beta = p * (ts - lo) / (poly.knots[p] - lo);
  for (int c = 0; c < 3; ++c) poly.xyz[c] += beta * (poly.xyz[3 + c] - poly.xyz[c]);
  for (int i = 0; i < p; ++i) poly.knots[i] += ts - lo;
}

void shift_end(polygon &poly, double te) {
  const int m = poly.n, p = poly.p;
  const double hi = poly.knots[m + p - 2];
  const double lambda = p * (te - hi) / (hi - poly.knots[m - 2]);
  double *last = &poly.xyz[3 * (m - 1)];
  for (int c = 0; c < 3; ++c) last[c] += lambda * (last[c] - last[c - 3]);
  for (int i = m - 1; i < m + p - 1; ++i) poly.knots[i] += te - hi;
}

// Kinds 's' and 'z' become 'n', with integer clamped knots when they have
// none: false when memory runs out.
bool make_nurbs_kind(gco_pcurve *pc) {
  if (pc->kind != 's' && pc->kind != 'z') return true;
  if (!pc->knots && pc->degree >= 1 && pc->npoints > pc->degree) {
    const int nk = pc->npoints + pc->degree - 1;
    pc->knots = static_cast<double *>(std::malloc(sizeof(double) * nk));
    if (!pc->knots) {
      print_gco_error(GCO_ERR_NO_MEMORY, "trim_pcurve_local");
      return false;
    }
    set_clamped_knots(pc->degree, nk, pc->knots);
  }
  pc->kind = 'n';
  return true;
}

} // namespace

int trim_pcurve_local(gco_pcurve **pcurve) {
  gco_pcurve *pc = pcurve ? *pcurve : nullptr;
  if (!pc) return -1;
  if (pc->trim_flag == 0) return 0;
  if (!make_nurbs_kind(pc) || !pcurve_usable(pc)) return -1;
  const int p = pc->degree, n = pc->npoints;
  const double *T = pc->knots;
  const double lo = T[0], hi = pcurve_last_knot(pc), range = hi - lo;
  const double ts = pc->extents[0], te = pc->extents[1];
  const double e = 1e-6 * range;
  const double ds = std::fabs(ts - lo), de = std::fabs(te - hi);
  const bool start_cut = ds > 1e-7 * range;
  const bool start_shift = !start_cut && ds > 1e-10 * range && T[p] - lo > p * ds;
  const bool end_cut = de > 1e-7 * range;
  const bool end_shift = !end_cut && de > 1e-10 * range && hi - T[n - 2] > p * de;
  if (!start_cut && !start_shift && !end_cut && !end_shift) return 0;
  free_pcurve_eval_data(&pc->spans);
  polygon poly(pc);
  if (start_cut) {
    if (ts > hi - e && !(ts < hi && extent_acceptable(hi - ts, hi - poly.knots[n - 2],
                                                      poly.distance(n - 2, n - 1))))
      return refuse_trim(pc);
    if (poly.cut(ts, 2, pc->rational) != 0) return trim_failed();
  } else if (start_shift) {
    shift_start(poly, ts);
  }
  const double lo2 = poly.knots[0];
  if (end_cut) {
    if (te < lo2 + e &&
        !(te > lo2 && extent_acceptable(te - lo2, poly.knots[p] - lo2, poly.distance(0, 1))))
      return refuse_trim(pc);
    if (poly.cut(te, 1, pc->rational) != 0) return trim_failed();
  } else if (end_shift) {
    shift_end(poly, te);
  }
  return store_polygon(pc, poly, true);
}

// ---- reversal ---------------------------------------------------------------------

namespace {

// Mirrors the span cache about c: samples in reverse order with mirrored
// parameters and negated derivatives, distinct knots likewise.
void mirror_spans(gco_pcurve_spans *s, double c) {
  auto mirror = [c](double *v, int n) {
    if (!v) return;
    std::reverse(v, v + n);
    for (int i = 0; i < n; ++i) v[i] = c - v[i];
  };
  mirror(s->distinct_knots, s->ndistinct);
  if (s->multiplicities) std::reverse(s->multiplicities, s->multiplicities + s->ndistinct);
  if (s->samples != s->distinct_knots) mirror(s->samples, s->nsamples);
  if (s->sample_derivs) {
    double *d = s->sample_derivs;
    for (int i = 0, j = s->nsamples - 1; i < j; ++i, --j)
      std::swap_ranges(d + 6 * i, d + 6 * i + 6, d + 6 * j);
    for (int i = 0; i < s->nsamples; ++i)
      for (int k = 3; k < 6; ++k) d[6 * i + k] = -d[6 * i + k];
  }
}

} // namespace

void reverse_pcurve(gco_pcurve **pcurve) {
  gco_pcurve *pc = pcurve ? *pcurve : nullptr;
  if (!pc || !pc->points || pc->npoints < 1) return;
  double *pts = pc->points;
  for (int i = 0, j = pc->npoints - 1; i < j; ++i, --j)
    std::swap_ranges(pts + 4 * i, pts + 4 * i + 4, pts + 4 * j);
  const int nk = pc->npoints + pc->degree - 1;
  if (!pc->knots || nk < 1) return;
  const double c = pc->knots[nk - 1];
  if (pc->kind == 'n') {
    std::reverse(pc->knots, pc->knots + nk);
    for (int i = 0; i < nk; ++i) pc->knots[i] = c - pc->knots[i];
    const double e0 = pc->extents[0];
    pc->extents[0] = c - pc->extents[1];
    pc->extents[1] = c - e0;
  }
  if (pc->spans) mirror_spans(pc->spans, c);
}
