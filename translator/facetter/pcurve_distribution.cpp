// The segment distribution of a pcurve: where along its parameter the
// segment ends of a chordal division lie. Each knot interval is sampled five
// times; the local chordal step comes from the curvature (the second
// derivative normal to the tangent) and the turning of the tangent, and its
// reciprocal is integrated into a cumulative count that is made whole at
// every break knot and graded so that the density never falls abruptly.
// Also the rescaling of a distribution to a given count, its inversion into
// parameters, and the merge of curve distributions onto a surface's grid.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "facetter_internal.h"

namespace {

// The pcurve as the distribution walks it: Cartesian control points, weights
// and the knot vector of the translator's convention (npoints + degree - 1
// values; kinds 's' and 'z' on their implicit integer knots).
struct walk_curve {
  // Degree and number of control points; prepare_walk accepts a curve only when n is greater than
  // d and d is at least 1.
  int d = 0, n = 0;
  bool rational = false;
  std::vector<double> xyz, w, knots;
  double a = 0, b = 0; // the range walked
};

bool prepare_walk(const gco_pcurve *pc, walk_curve &c) {
  if (!pc || !pc->points || pc->degree < 1 || pc->npoints <= pc->degree) return false;
  if (pc->kind != 'n' && pc->kind != 's' && pc->kind != 'z') return false;
  if (pc->kind == 'n' && !pc->knots) return false;
  c.d = pc->degree;
  c.n = pc->npoints;
  // The knot vector lacks the outermost knot at each end of the textbook form: a cubic with 5
  // points has 5 + 3 - 1 = 7 values, such as 0 0 0 1 2 2 2.
  const int nk = c.n + c.d - 1;
  c.rational = pc->kind == 'n' && pc->rational != 0;
  // Points are stored four doubles apart, with the weight in the fourth; a curve that is not
  // rational gets weight 1 whatever that slot holds.
  for (int i = 0; i < c.n; ++i) {
    c.xyz.insert(c.xyz.end(), pc->points + 4 * i, pc->points + 4 * i + 3);
    c.w.push_back(c.rational ? pc->points[4 * i + 3] : 1.0);
  }
  c.knots.resize(nk);
  if (pc->kind == 'n')
    std::copy(pc->knots, pc->knots + nk, c.knots.begin());
  else
    set_clamped_knots(c.d, nk, c.knots.data());
  if (!ogl_all_finite(c.knots.data(), nk) || !ogl_all_finite(c.xyz.data(), 3L * c.n)) return false;
  if (pc->kind == 'n' && pc->trim_flag == 1) {
    c.a = pc->extents[0];
    c.b = pc->extents[1];
  } else {
    c.a = c.knots.front();
    c.b = c.knots.back();
  }
  return std::isfinite(c.a) && std::isfinite(c.b);
}

// First and second derivative at t: false when the basis cannot be made.
bool derivs_at(const walk_curve &c, double t, double d1[3], double d2[3]) {
  const int nk = static_cast<int>(c.knots.size());
  int first = 0;
  if (find_knot_span(nk, c.d, c.knots.data(), t, &first) != 0) return false;
  std::vector<double> basis(3 * (c.d + 1));
  if (bspline_basis_at_span(c.d, c.knots.data(), t, 2, first, basis.data()) != 0) return false;
  double out[9];
  if (eval_curve_derivs_from_basis(c.xyz.data(), c.w.data(), c.d, c.rational ? 1 : 0, 3, 2,
                                   basis.data(), first, nullptr, out) != 0)
    return false;
  std::copy(out + 3, out + 6, d1);
  std::copy(out + 6, out + 9, d2);
  return true;
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The chordal step of one sample from the curvature part of D2.
double chordal_step(const double d1[3], const double d2[3], double g, double tol) {
  double n[3] = {d2[0], d2[1], d2[2]};
  const double l2 = dot(d1, d1);
  // Taking out the part of D2 along the tangent leaves the bending. With a tangent shorter than
  // 1e-4 the division would blow up, so the whole of D2 is used.
  if (l2 >= 1e-8) {
    const double k = dot(d2, d1) / l2;
    for (int c = 0; c < 3; ++c) n[c] -= d1[c] * k;
  }
  const double W = std::sqrt(dot(n, n));
  // A chord over a parameter step s misses the curve by about W s^2 / 8, so the step that just
  // meets tol is sqrt(8 tol / W). With W = 8, tol = 0.01 and g = 1 that is 0.1. A sample flat
  // enough for the whole range g returns g, which also avoids dividing by a zero W.
  return W * g * g / 8.0 > tol ? std::sqrt(8.0 * tol / W) : g;
}

// Raises small increments behind dense stretches, forwards (step +1) or
// backwards (-1); returns the running shift.
double grade(double *c, const double *p, const int *f, int L, int step) {
  const int first = step > 0 ? 2 : L - 2, end = step > 0 ? L + 1 : -1;
  // o and t are the count increment and the parameter width of the interval before the current
  // one, the reference for its density; the end interval in the walking direction is therefore
  // never raised.
  double o = step > 0 ? c[1] - c[0] : c[L] - c[L - 1];
  double t = step > 0 ? p[1] - p[0] : p[L] - p[L - 1];
  double S = 0.0;
  for (int j = first; j != end; j += step) {
    const int prev = step > 0 ? j - 1 : j + 1;
    // Raises made so far move the later samples too, so their own increments stay as they were.
    c[j] += S;
    const double u = step > 0 ? c[j] - c[j - 1] : c[j + 1] - c[j];
    const double w = step > 0 ? p[j] - p[j - 1] : p[j + 1] - p[j];
    // The left side is this interval's density over the previous one's. A sample flagged 0 between
    // the two stops the grading there, since density may jump at a break, and increments of 1.5
    // segments or more are left alone.
    if (t * u / (w * o) < 0.75 && f[prev] == 1 && u < 1.5) {
      // T is the increment with three quarters of the previous density. With equal widths, o = 4
      // and u = 1, T is 3 but the raise is capped at 0.5, giving 1.5; o still carries on with 3.
      const double T = 0.75 * o * w / t;
      const double raise = std::min(1.5 - u, T - u);
      c[j] += step * raise;
      S += step * raise;
      o = T;
    } else {
      o = u;
    }
    t = w;
  }
  return S;
}

} // namespace

int pcurve_segment_distribution(gco_pcurve *pcurve, double *counts, double *params, int *flags,
                                int *last) {
  walk_curve c;
  const double tol = facet_tolerance;
  // Written as a negated comparison so that a NaN tolerance is refused as well.
  if (!(tol > 0.0) || !std::isfinite(tol) || !prepare_walk(pcurve, c)) return -1;
  const std::vector<double> &K = c.knots;
  const int d = c.d, N = c.n;
  const double a = c.a, b = c.b, g = b - a;
  // Knots closer together than this, a ten-millionth of the knot range, count as one knot.
  const double h = (K.back() - K.front()) * 1e-7;
  params[0] = a;
  counts[0] = 0.0;
  flags[0] = 0;
  // k is the last sample written and B the last break sample; both start at the curve's start.
  int k = 0, B = 0;
  double K0 = K.front();
  // K[d] is the first knot after the start and K[N - 1] the end of a clamped vector, so at most N
  // - d intervals of four samples are written, which fits the callers' arrays of 4 (npoints +
  // degree).
  for (int l = d; l <= N - 1; ++l) {
    const double Kl = K[l];
    // Skips repeated knots and intervals outside the trimmed range. K0 stays put on a skip, and
    // the clipping of P below makes up for it.
    if (!(Kl > K0 + h && Kl - h / 2 > a && b > K0 + h / 2)) continue;
    // Only a simple knot of a curve above degree 1 is smooth. At a repeated knot the next value
    // equals Kl, so its first occurrence becomes a break and the others are skipped above.
    const bool smooth = d > 1 && l + 1 < static_cast<int>(K.size()) && K[l + 1] > Kl + h;
    const double P = std::max(K0, a), q = (std::min(Kl, b) - P) / 4.0;
    double s[5], D1p[3] = {0, 0, 0};
    for (int m = 0; m <= 4; ++m) {
      const double t = P + m * q;
      double D1[3], D2[3];
      if (!derivs_at(c, t, D1, D2)) return -1;
      // After a break the left limit of the derivatives is the other piece's.
      double E1[3], E2[3];
      if (m == 0 && flags[k] == 0 && l > d && derivs_at(c, t + 10 * h, E1, E2))
        std::copy(E1, E1 + 3, D1), std::copy(E2, E2 + 3, D2);
      s[m] = chordal_step(D1, D2, g, tol);
      if (m > 0) {
        const double l1 = dot(D1, D1), l0 = dot(D1p, D1p), cosine = dot(D1p, D1);
        // Tangents that nearly vanish have no usable direction, so their angle is not taken.
        if (l1 * l0 > 1e-13 && cosine < std::sqrt(l1 * l0)) {
          const double phi = std::acos(std::clamp(cosine / std::sqrt(l1 * l0), -1.0, 1.0));
          if (phi > 0.01) {
            // Limits a segment to half a radian of turning: a quarter that turns by phi = 1 gets
            // the step q / 2, that is two segments. Both ends of the quarter are lowered so that
            // their mean obeys the limit.
            const double step = q / (2.0 * phi);
            s[m] = std::min(s[m], step);
            s[m - 1] = std::min(s[m - 1], step);
          }
        }
      }
      std::copy(D1, D1 + 3, D1p);
    }
    double sum = 0.0;
    for (int i = 1; i <= 4; ++i) {
      params[k + i] = params[k + i - 1] + q;
      // The quarter's width over the mean of its two end steps: q = 0.25 with steps 0.1 and 0.15
      // adds 0.5 / 0.25 = 2 segments.
      sum += 2.0 * q / (s[i - 1] + s[i]);
      counts[k + i] = counts[k] + sum;
      flags[k + i] = 1;
    }
    if (!smooth) {
      // A segment end falls exactly on the break: the counts since the last
      // break stretch so that it is whole.
      const double e = counts[k + 4];
      // Rounds up but forgives an excess of up to one percent of this interval's count: from
      // counts[k] = 0, e = 3.02 gives 3 while e = 3.2 gives 4. Since e lies above the last break's
      // whole count, the stretch gets at least one segment.
      const double C = std::ceil(e - 0.01 * (e - counts[k]));
      for (int j = B + 1; j < k + 4; ++j)
        counts[j] = counts[B] + (counts[j] - counts[B]) * (C - counts[B]) / (e - counts[B]);
      counts[k + 4] = C;
      flags[k + 4] = 0;
      B = k + 4;
    }
    // The next interval starts on this one's last sample, so the shared knot is stored once.
    k += 4;
    K0 = Kl;
  }
  if (k == 0) return -1;
  const int L = k;
  if (L > 1) {
    grade(counts, params, flags, L, +1);
    const double S = grade(counts, params, flags, L, -1);
    // The backward pass raises increments by lowering the samples before them, which leaves
    // counts[0] at S; taking S off brings the start back to 0.
    if (S < 0)
      for (int j = 0; j <= L; ++j) counts[j] -= S;
  }
  if (!ogl_all_finite(counts, L + 1)) return -1;
  *last = L;
  return 0;
}

int pcurve_segment_count(gco_pcurve *pcurve) {
  if (!pcurve || pcurve->npoints < 1 || pcurve->degree < 0) return -1;
  const size_t room = 4 * (static_cast<size_t>(pcurve->npoints) + pcurve->degree);
  std::vector<double> counts(room), params(room);
  std::vector<int> flags(room);
  int L = 0;
  if (pcurve_segment_distribution(pcurve, counts.data(), params.data(), flags.data(), &L) != 0)
    return -1;
  // The 0.01 keeps a total just above a whole number, such as 7.005, from costing another segment.
  return ogl_whole_count(counts[L] - 0.01);
}

void rescale_segment_distribution(int nspans, int target, double *counts, const double *params,
                                  int degree, int *flags, int mode) {
  (void)params;
  // A span is one knot interval of the distribution, four samples long, and neighbours share their
  // end sample.
  const int end = 4 * nspans;
  for (int i = 0; i < nspans; ++i) {
    const double e = counts[4 * i], E = counts[4 * i + 4], total = counts[end];
    if (!(total - e > 0.0) || !(E - e > 0.0)) continue;
    // The factor is worked out anew for each span from what is left of the target, so rounding at
    // one break is absorbed by the later spans and the last one ends on target.
    double h = (target - e) / (total - e);
    double l = (E - e) * h;
    const bool brk = mode == 2 ? flags[4 * i + 4] == 0 : degree < 2;
    // Break ends are made whole only while the count grows, and not for the last span, which must
    // end on target.
    if (h > 1.0 && brk && i < nspans - 1) {
      // Half of the span's last quarter is taken off before rounding up. With ends at 4 and 8, a
      // sample of 3 before the first end and target 11, l = 5.5 becomes ceil(5.5 - 0.5) = 5, and
      // the second span then takes 6.
      l = std::ceil(e + l - 0.5 * (E - counts[4 * i + 3])) - e;
      h = l / (E - e);
    }
    for (int j = 4 * i + 1; j <= 4 * i + 3; ++j) counts[j] = e + (counts[j] - e) * h;
    const double shift = l - (E - e);
    // Later samples, the total included, move along so that the next span's start and remainder
    // are right.
    for (int j = 4 * i + 4; j <= end; ++j) counts[j] += shift;
  }
}

void distribution_to_params(int last, const double *counts, const double *params, int n,
                            double *values) {
  values[0] = params[0];
  int a = 0;
  for (int i = 1; i < n; ++i) {
    while (a + 1 < last && counts[a + 1] < i) ++a;
    // The counts must not fall along the samples, because the interval index a only moves forwards
    // as i grows.
    const double span = counts[a + 1] - counts[a];
    const double r = span > 0.0 ? (i - counts[a]) / span : 0.0;
    values[i] = params[a] + r * (params[a + 1] - params[a]);
  }
  // The end parameter is set outright, so rounding in the counts cannot leave the curve short of
  // its end.
  if (n > 0) values[n] = params[last];
}

int pcurve_segment_points(gco_pcurve *pcurve, int n, double *points, double *params) {
  if (!pcurve || n < 1 || pcurve->npoints < 1 || pcurve->degree < 0) return -1;
  const size_t room = 4 * (static_cast<size_t>(pcurve->npoints) + pcurve->degree);
  std::vector<double> counts(room), samples(room);
  std::vector<int> flags(room);
  int L = 0;
  if (pcurve_segment_distribution(pcurve, counts.data(), samples.data(), flags.data(), &L) != 0)
    return -1;
  // In mode 2 the breaks come from the flags, so the degree passed here has no effect.
  rescale_segment_distribution(L / 4, n, counts.data(), samples.data(), 2, flags.data(), 2);
  std::vector<double> t(n + 1);
  distribution_to_params(L, counts.data(), samples.data(), n, t.data());
  if (eval_pcurve_points(pcurve, n + 1, t.data(), 0, points) != 0) return -1;
  const double t0 = t[0], width = t[n] - t[0];
  for (int i = 0; i <= n; ++i) params[i] = width != 0.0 ? (t[i] - t0) / width : 0.0;
  return 0;
}

int generator_segment_distribution(void *curve, int type, double **counts, double **params,
                                   int *last) {
  *counts = *params = nullptr;
  *last = 0;
  if (type == GCO_CONIC || type == GCO_STRING) {
    // A conic or string is divided evenly in its parameter, so two samples describe its whole
    // distribution.
    const int n = curve_segment_count(curve, type, facet_tolerance);
    if (n <= 0) return -1;
    *counts = static_cast<double *>(std::malloc(2 * sizeof(double)));
    *params = static_cast<double *>(std::malloc(2 * sizeof(double)));
    if (!*counts || !*params) {
      std::free(*counts), std::free(*params);
      *counts = *params = nullptr;
      return -1;
    }
    (*counts)[0] = 0.0, (*counts)[1] = n;
    (*params)[0] = 0.0, (*params)[1] = 1.0;
    *last = 1;
    return 0;
  }
  // Another type is no failure: the caller gets 0 with null arrays and must look at last before
  // using them.
  if (type != GCO_PCURVE) return 0;
  auto *pc = static_cast<gco_pcurve *>(curve);
  if (!pc || pc->npoints < 1 || pc->degree < 0) return -1;
  const size_t room = 4 * (static_cast<size_t>(pc->npoints) + pc->degree);
  *counts = static_cast<double *>(std::malloc(room * sizeof(double)));
  *params = static_cast<double *>(std::malloc(room * sizeof(double)));
  std::vector<int> flags(room);
  if (*counts && *params &&
      pcurve_segment_distribution(pc, *counts, *params, flags.data(), last) == 0)
    return 0;
  // On failure nothing is left for the caller to free; either pointer may be null here, which free
  // accepts.
  std::free(*counts), std::free(*params);
  *counts = *params = nullptr;
  *last = 0;
  return -1;
}

void merge_segment_distribution(const double *s, double *m, int nsamples, const double *params,
                                const double *counts, int last, int direction) {
  const double P0 = params[0], PL = params[last];
  for (int i = 0; i < nsamples; ++i) {
    // The grid must have s[nsamples] different from s[0], or this divides by zero.
    const double r = (s[i] - s[0]) / (s[nsamples] - s[0]);
    const double x = direction == 2 ? PL - r * (PL - P0) : P0 + r * (PL - P0);
    int j = 1;
    while (j < last && params[j] < x) ++j;
    const double span = params[j] - params[j - 1];
    const double f = span != 0.0 ? (x - params[j - 1]) / span : 0.0;
    double value = counts[j - 1] + f * (counts[j] - counts[j - 1]);
    // Against the grid, counting starts from the curve's far end: with a total of 6, a point where
    // 4.5 segments have passed has 1.5 from that end.
    if (direction == 2) value = counts[last] - value;
    // The caller sets m beforehand; repeated merges can only raise it, so the grid ends up as
    // dense as its most demanding curve.
    m[i] = std::max(m[i], value);
  }
  // At the grid's end the curve's whole count applies in either direction.
  m[nsamples] = std::max(m[nsamples], counts[last]);
}
