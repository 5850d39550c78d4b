// The span cache of a pcurve (samples at its distinct knots, refined where a
// span bends, each with point and first derivative) and evaluation on known
// spans.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A breakpoint sample: its parameter, the first control point of its span,
// and whether it sits just before (1) or just after (2) a break knot.
struct span_sample {
  double t;
  int first;
  int flag;
};

// Samples at the distinct knots of a NURBS knot vector; a knot of full
// multiplicity gets one sample on each side of its tangent break.
void nurbs_breakpoints(const double *d, const int *m, int count, int p,
                       std::vector<span_sample> &out) {
  out.push_back({d[0], m[0] - p, 0});
  for (int c = 1; c < count - 1; ++c) {
    const int prev = out.back().first;
    if (m[c] < p) {
      out.push_back({d[c], prev + m[c], 0});
      continue;
    }
    const double delta = 0.001 * std::min(d[c] - d[c - 1], d[c + 1] - d[c]);
    out.push_back({d[c] - delta, prev, 1});
    out.push_back({d[c] + delta, prev + m[c], 2});
  }
  out.push_back({d[count - 1], out.back().first, 0});
}

// Moves the span of samples near an unclamped end onto a span that has all
// p + 1 control points; nknots is the stored knot count.
void clamp_end_spans(const int *m, int count, int p, int nknots, int npoints,
                     std::vector<span_sample> &s) {
  if (m[0] < p) {
    int sum = 0, lo = 0;
    for (int c = 0; c < count; ++c)
      if ((sum += m[c]) >= p) {
        lo = sum - p;
        break;
      }
    for (auto &x : s) {
      if (x.first >= lo) break;
      x.first = lo;
    }
  }
  if (m[count - 1] < p) {
    int sum = m[count - 1], hi = nknots - sum - p;
    for (int c = count - 2; c >= 1; --c)
      if ((sum += m[c]) >= p) {
        hi = nknots - sum - p;
        break;
      }
    for (size_t i = s.size() - 1; i >= 1; --i) {
      if (s[i].first <= hi) break;
      s[i].first = hi;
    }
  }
  // Whatever the knots hold, no span may reach past the control points.
  for (auto &x : s) x.first = std::clamp(x.first, 0, std::max(npoints - p - 1, 0));
}

// Points and derivatives (six doubles each) of the samples, by their spans.
bool eval_samples(gco_pcurve *pc, const std::vector<span_sample> &s, std::vector<double> &out) {
  std::vector<double> t(s.size());
  std::vector<int> first(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    t[i] = s[i].t;
    first[i] = s[i].first;
  }
  out.assign(6 * s.size(), 0.0);
  return eval_pcurve_derivs_by_span(pc, static_cast<int>(s.size()), t.data(), 0, first.data(), 1,
                                    out.data()) == 0;
}

// Whether the interval from sample a to sample b bends enough to be split.
bool needs_split(const span_sample &a, const span_sample &b, const double *da, const double *db,
                 int p, int n, int rational, double *bend) {
  const double dt = b.t - a.t;
  const double chord[3] = {db[0] - da[0], db[1] - da[1], db[2] - da[2]};
  const double ad = vec_dot(da + 3, db + 3) * dt, bd = vec_dot(da + 3, da + 3) * dt,
               cd = vec_dot(chord, da + 3);
  *bend = ad;
  return ad < 0 || cd < 1e-6 || std::fabs(ad + bd) > std::fabs(p * cd) || n == 2 || rational == 1 ||
         a.flag == 2 || b.flag == 1;
}

// Splits the intervals that bend into equal parts and merges the new samples
// in; on any failure the samples stay as they are.
void refine_samples(gco_pcurve *pc, std::vector<span_sample> &s, std::vector<double> &derivs) {
  const int n = static_cast<int>(s.size()), p = pc->degree;
  std::vector<span_sample> added;
  int split = 0;
  for (int i = 1; i < n; ++i) {
    if (s[i - 1].flag == 1 && s[i].flag == 2) continue;
    double bend;
    if (!needs_split(s[i - 1], s[i], &derivs[6 * (i - 1)], &derivs[6 * i], p, n, pc->rational,
                     &bend))
      continue;
    if (split == 0) split = bend < 0 && pc->rational == 1 ? 8 : p > 3 ? p + 1 : 4;
    const double dt = s[i].t - s[i - 1].t;
    for (int j = 1; j < split; ++j)
      added.push_back({s[i - 1].t + j * dt / split, s[i - 1].first, 0});
  }
  std::vector<double> added_derivs;
  if (added.empty() || !eval_samples(pc, added, added_derivs)) return;
  std::vector<span_sample> merged;
  std::vector<double> merged_derivs;
  merged.reserve(s.size() + added.size());
  merged_derivs.reserve(derivs.size() + added_derivs.size());
  size_t a = 0, b = 0;
  while (a < s.size() || b < added.size()) {
    const bool take_old = b == added.size() || (a < s.size() && s[a].t <= added[b].t);
    const double *d = take_old ? &derivs[6 * a] : &added_derivs[6 * b];
    merged.push_back(take_old ? s[a++] : added[b++]);
    merged_derivs.insert(merged_derivs.end(), d, d + 6);
  }
  s.swap(merged);
  derivs.swap(merged_derivs);
}

// A copy of a vector in a new C array, or null.
template <class T>
T *c_array(const std::vector<T> &v) {
  auto *a = static_cast<T *>(std::malloc(sizeof(T) * std::max<size_t>(v.size(), 1)));
  if (a) std::copy(v.begin(), v.end(), a);
  return a;
}

} // namespace

int eval_pcurve_derivs_by_span(gco_pcurve *pc, int count, const double *params, int mode,
                               const int *spans, int derivs, double *out) {
  if (!pcurve_usable(pc)) return -1;
  const pcurve_split cp(pc);
  drop_equal_weights(pc);
  const int p = pc->degree, nderiv = derivs ? 1 : 0;
  double lo, hi;
  get_pcurve_extents(pc, &lo, &hi);
  scratch<16> basis_store;
  double *basis = basis_store.get(static_cast<size_t>(p + 1) * 2);
  for (int i = 0; i < count; ++i) {
    const double t = mode == 1 ? denormalise(params[i], lo, hi) : params[i];
    const int first = std::clamp(spans[i], 0, pc->npoints - p - 1);
    double row[6] = {0, 0, 0, 0, 0, 0};
    if (bspline_basis_at_span(p, pc->knots, t, nderiv, first, basis) != 0 ||
        eval_curve_derivs_from_basis(cp.xyz.data(), cp.w.data(), p, pc->rational, 3, nderiv, basis,
                                     first, pc->origin, row) != 0)
      return -1;
    std::copy(row, row + 6, out + 6 * i);
  }
  return 0;
}

int build_pcurve_spans(gco_pcurve *pc) {
  if (!pc) return -1;
  free_pcurve_eval_data(&pc->spans);
  if (!pcurve_usable(pc)) return -1;
  const int p = pc->degree, N = pc->npoints, K = N + p - 1;
  int count = 0;
  double *distinct = nullptr;
  int *mult = nullptr;
  if (pc->kind == 'n')
    get_knot_multiplicities(pc->knots, K, &count, &distinct, &mult);
  else
    make_integer_knots(p, N, &count, &distinct, &mult);
  if (count < 2) {
    std::free(distinct);
    std::free(mult);
    return -1;
  }
  std::vector<span_sample> s;
  if (pc->kind == 'n') {
    nurbs_breakpoints(distinct, mult, count, p, s);
  } else {
    for (int i = 0; i < count; ++i) s.push_back({static_cast<double>(i), i, 0});
    s.back().first = s[s.size() - 2].first;
  }
  clamp_end_spans(mult, count, p, K, N, s);
  std::vector<double> derivs;
  auto *cache = static_cast<gco_pcurve_spans *>(std::calloc(1, sizeof(gco_pcurve_spans)));
  if (!cache || !eval_samples(pc, s, derivs)) {
    std::free(cache);
    std::free(distinct);
    std::free(mult);
    return -1;
  }
  if (s.size() <= 500) refine_samples(pc, s, derivs);
  std::vector<double> params(s.size());
  for (size_t i = 0; i < s.size(); ++i) params[i] = s[i].t;
  cache->ndistinct = count;
  cache->distinct_knots = distinct;
  cache->multiplicities = mult;
  cache->nsamples = static_cast<int>(s.size());
  cache->samples = c_array(params);
  cache->sample_derivs = c_array(derivs);
  if (!cache->samples || !cache->sample_derivs) {
    free_pcurve_eval_data(&cache);
    return -1;
  }
  pc->spans = cache;
  return 0;
}
