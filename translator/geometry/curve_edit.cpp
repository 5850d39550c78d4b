// Knot insertion, cutting and trimming of B-spline control polygons, and the
// reversal of pcurves with their span caches.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// Replaces the pcurve's arrays by the polygon's, knots moved to start at 0.
int store_polygon(gco_pcurve *pc, const polygon &poly) {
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
  for (int i = 0; i < n + p - 1; ++i) knots[i] = poly.knots[i] - poly.knots[0];
  std::free(pc->points);
  std::free(pc->knots);
  pc->points = points;
  pc->knots = knots;
  pc->npoints = static_cast<short>(n);
  pc->extents[0] = 0.0;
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
