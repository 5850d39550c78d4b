// Polyline thinning by chord height, turning angle and segment length, the
// control-polygon lengths that space samples, and the sample parameters of a
// curve that survive its chord-height test.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "iknrb.h"
#include "kpg.h"

namespace {

// The thinning's view of the points and its work arrays. A point that is
// no longer a candidate has the error M = chord + 1.
struct Thinning {
  const double (*points)[3];
  int stride, n;
  double M;
  std::vector<double> s, e, acc, d;
  std::vector<int> prev, next;

  const double *P(int i) const { return points[(size_t)i * stride]; }

  // The distance from point i to the point of the chord between its
  // neighbours at the same arc-length fraction.
  double removalError(int i) const {
    int a = prev[i], b = next[i];
    double f = s[b] == s[a] ? 0.0 : (s[i] - s[a]) / (s[b] - s[a]);
    const double *p = P(i), *pa = P(a), *pb = P(b);
    double q[3];
    for (int c = 0; c < 3; c++) q[c] = (1.0 - f) * pa[c] + f * pb[c];
    return std::sqrt(iknrbDistance2(p, q));
  }

  // The smallest error below M, the lowest index on ties; -1 when none.
  int smallest() const {
    int best = -1;
    for (int i = 0; i < n; i++)
      if (e[i] < M && (best < 0 || e[i] < e[best])) best = i;
    return best;
  }
};

double distance(const double a[3], const double b[3]) { return std::sqrt(iknrbDistance2(a, b)); }

// The polyline turns at B by more than the angle whose cosine is cosLimit.
bool turns(const double *D, const double *B, const double *L, double cosLimit) {
  double u[3], v[3];
  for (int c = 0; c < 3; c++) u[c] = B[c] - D[c], v[c] = L[c] - B[c];
  double lu = std::sqrt(kmdVectorDot(u, u)), lv = std::sqrt(kmdVectorDot(v, v));
  return lu != 0.0 && lu * lv != 0.0 && kmdVectorDot(u, v) / (lu * lv) < cosLimit;
}

} // namespace

void knrbPolylineThin(int n, const double (*points)[3], int *flags, double chordTolerance,
                      double maxAngle, double maxLength, int stride) {
  if (n <= 0) return;
  for (int i = 0; i < n; i++)
    if (flags[i] != -1) flags[i] = 0;
  Thinning t{points, stride > 0 ? stride : 1, n, chordTolerance + 1.0, {}, {}, {}, {}, {}, {}};
  bool angleTest = maxAngle > 0.0;
  double cosLimit = angleTest ? std::cos(maxAngle) : 0.0;
  t.s.assign(n, 0.0), t.e.assign(n, 0.0), t.acc.assign(n, 0.0), t.d.assign(n, 0.0);
  t.prev.resize(n), t.next.resize(n);
  for (int i = 0; i < n; i++) t.prev[i] = i - 1, t.next[i] = i + 1;
  for (int i = 1; i < n; i++) t.s[i] = t.s[i - 1] + distance(t.P(i), t.P(i - 1));
  double total = t.s[n - 1] == 0.0 ? 1.0 : t.s[n - 1];
  for (int i = 1; i < n; i++) t.s[i] /= total;
  t.s[n - 1] = 1.0;
  for (int i = 1; i < n - 1; i++) t.e[i] = t.removalError(i);
  t.e[0] = t.e[n - 1] = t.M;
  for (int i = 0; i < n; i++)
    if (flags[i] == -1) t.e[i] = t.M;

  for (int B; (B = t.smallest()) >= 0;) {
    int D = t.prev[B], L = t.next[B];
    double error = t.e[B];
    t.e[B] = t.M; // decided now, whatever follows
    if (maxLength > 0.0 && distance(t.P(L), t.P(D)) > maxLength) continue;
    if (angleTest && turns(t.P(D), t.P(B), t.P(L), cosLimit)) continue;
    // The deviation that dropping B adds between its neighbours.
    double F = 0.0;
    for (int k = D + 1; k <= L - 1; k++) {
      double lo = k <= B ? t.s[D] : t.s[B], hi = k <= B ? t.s[B] : t.s[L];
      t.d[k] = hi == lo ? 0.0 : (t.s[k] - lo) / (hi - lo) * error;
      F = std::max(F, t.d[k] + t.acc[k]);
    }
    if (!(chordTolerance >= F)) continue;
    flags[B] = 1;
    for (int k = D + 1; k <= L - 1; k++) t.acc[k] += t.d[k];
    t.next[D] = L, t.prev[L] = D;
    if (D > 0 && t.e[D] < t.M) t.e[D] = t.removalError(D);
    if (L < n - 1 && t.e[L] < t.M) t.e[L] = t.removalError(L);
  }
}

void knrbControlPolygonLengths(int count, const double (*points)[4], double *lengths) {
  for (int i = 1; i < count; i++) {
    double a[3], b[3];
    iknrbCartesian(points[i], a);
    iknrbCartesian(points[i - 1], b);
    lengths[i] += distance(a, b);
  }
  for (int i = 2; i < count; i++) lengths[i] += lengths[i - 1];
}

void knrbCurveSampleParameters(const knrbCurve *curve, double chordTolerance, int *count,
                               double **parameters) {
  *count = 0;
  *parameters = nullptr;
  if (!iknrbCurveEvaluable(curve)) return;
  const knrbKnots *knots = curve->knots;
  int o = knots->order, p = o - 1, N = curve->polygon->count;
  std::vector<double> lengths(N, 0.0);
  knrbControlPolygonLengths(N, curve->polygon->points, lengths.data());
  // One value per span for order 1 as well, where p is 0.
  auto *params =
      static_cast<double *>(kpgMalloc(sizeof(double) * ((size_t)(N - o + 1) * std::max(p, 1) + 1)));
  int n = 0;
  knrbKnotsSampleParameters(o, knots->count, knots->knots, lengths.data(), &n, params);
  std::vector<double> points(3 * (size_t)n);
  auto *xyz = reinterpret_cast<double(*)[3]>(points.data());
  for (int i = 0; i < n; i++) knrbCurveGetPoint(curve, params[i], xyz[i]);
  std::vector<int> flags(n, 0);
  knrbKnotsLockBreakpoints(o, knots->count, knots->knots, n, params, flags.data());
  knrbPolylineThin(n, xyz, flags.data(), chordTolerance, -1.0, -1.0, 1);
  int kept = 0;
  for (int i = 0; i < n; i++)
    if (flags[i] != 1) params[kept++] = params[i];
  *count = kept;
  *parameters = params;
}
