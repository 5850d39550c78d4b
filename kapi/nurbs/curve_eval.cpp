// Evaluation of curves: points, derivatives, tangent and curvature, sampled
// analyses, shape tests, and the closest point seeded from cached samples.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "iknrb.h"
#include "kpg.h"

namespace {

// Sizes the stack arrays for basis values and derivatives, so a curve's order must not exceed it.
constexpr int MAX = KNRB_MAX_ORDER;
constexpr double PI = 3.141592653589793;

// Parameters beyond the ends are moved to the nearest end, so evaluation there repeats the end
// point and does not extrapolate.
double clampParameter(const knrbKnots *knots, double t) {
  double first = knots->knots[0], last = knots->knots[knots->count - 1];
  if (t < first) return first;
  if (t > last) return last;
  return t;
}

double curvatureOf(const double d[3][3]) {
  double a2 = kmdVectorDot(d[1], d[1]);
  // A vanishing first derivative would divide by zero, so the curvature is reported as 0 there.
  if (a2 == 0.0) return 0.0;
  double c[3];
  kmdVectorCross(c, d[1], d[2]);
  // This is |d1 × d2| / |d1|³ under a single root. On a circle of radius 2 with d1 = (0,2,0) and
  // d2 = (-2,0,0) it is the root of 16 / 64, which is 0.5.
  return std::sqrt(kmdVectorDot(c, c) / (a2 * a2 * a2));
}

// Walks the samples of a range as the analyses take them; false when none was taken.
template <typename Sample>
bool sampleRange(const knrbCurve *curve, const double range[2], int density, Sample sample) {
  const double *t = curve->knots->knots;
  int o = curve->knots->order, p = o - 1, n = curve->polygon->count;
  if (n <= p) return false;
  double lo = range[0], hi = range[1];
  // The number of steps per span grows with the degree, and a density below 1 counts as 1. A cubic
  // at density 2 takes 6 steps, so 7 samples in a span.
  int m = p * std::max(density, 1);
  bool any = false;
  for (int i = o - 1; i <= n - 1; i++) {
    // Knots ascend, so no later span can reach back into the range. Spans before the range and
    // those of zero length are skipped next.
    if (t[i] > hi) break;
    if (t[i + 1] < lo || t[i] == t[i + 1]) continue;
    for (int j = 0; j <= m; j++) {
      double f = (double)j / m;
      // This form gives exactly t[i] and t[i + 1] at the two ends. A knot between two sampled
      // spans is visited twice, once from either side, and counts twice in an average.
      double u = (1.0 - f) * t[i] + f * t[i + 1];
      // Samples stay on the grid of the span and the range ends are not added. With 2 steps on a
      // span from 0 to 1, the range 0.4 to 0.45 yields no sample.
      if (u > hi) break;
      if (u < lo) continue;
      sample(u);
      any = true;
    }
  }
  return any;
}

} // namespace

namespace {

// The point at t, with the degree fixed at compile time for 1 to 3 (0: any
// degree, taken at run time).
template <int FIXED, bool RATIONAL>
void pointKernel(const knrbCurve *curve, double t, double point[3]) {
  const knrbKnots *knots = curve->knots;
  const int p = FIXED > 0 ? FIXED : knots->order - 1;
  int s = iknrbFindSpan(knots, t);
  double N[MAX];
  iknrbBasis<FIXED>(knots->knots, p, t, s, N);
  // On span s just p + 1 basis functions are nonzero, and they belong to the control points s - p
  // to s.
  const double(*P)[4] = curve->polygon->points + (s - p);
  // Whole stored points (the weight is not used unless rational) pair up in
  // the vector registers; two running sums, even and odd terms, halve the
  // chain of additions.
  double sum[2][4] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
  for (int j = 0; j <= p; j++)
    for (int c = 0; c < 4; c++) sum[j & 1][c] += N[j] * P[j][c];
  double h[4];
  for (int c = 0; c < 4; c++) h[c] = sum[0][c] + sum[1][c];
  // Divided, not multiplied by the reciprocal: a coordinate that all control
  // points share comes out exactly.
  for (int c = 0; c < 3; c++) point[c] = RATIONAL ? h[c] / h[3] : h[c];
}

// Chooses between rational and plain once per call, keeping the test out of the summing loops.
template <int FIXED>
void pointOfDegree(const knrbCurve *curve, double t, double point[3]) {
  if (curve->rational)
    pointKernel<FIXED, true>(curve, t, point);
  else
    pointKernel<FIXED, false>(curve, t, point);
}

} // namespace

// A curve that cannot be evaluated gives the origin. Degrees 1 to 3 go to kernels compiled for
// them, and the default kernel reads the degree from the order.
void knrbCurveGetPoint(const knrbCurve *curve, double t, double point[3]) {
  if (!iknrbCurveEvaluable(curve)) {
    point[0] = point[1] = point[2] = 0.0;
    return;
  }
  t = clampParameter(curve->knots, t);
  switch (curve->knots->order - 1) {
    case 1:
      return pointOfDegree<1>(curve, t, point);
    case 2:
      return pointOfDegree<2>(curve, t, point);
    case 3:
      return pointOfDegree<3>(curve, t, point);
    default:
      return pointOfDegree<0>(curve, t, point);
  }
}

// Fills n + 1 rows, with the point itself in row 0. A negative n leaves the output untouched, and
// a curve that cannot be evaluated gives zeros.
void knrbCurveEvaluateDerivatives(const knrbCurve *curve, double t, int n,
                                  double (*derivatives)[3]) {
  if (n < 0) return;
  if (!iknrbCurveEvaluable(curve)) {
    for (int k = 0; k <= n; k++) derivatives[k][0] = derivatives[k][1] = derivatives[k][2] = 0.0;
    return;
  }
  const knrbKnots *knots = curve->knots;
  int p = knots->order - 1;
  t = clampParameter(knots, t);
  int s = knrbKnotsFindSpan(knots, t);
  // Basis derivatives above the degree vanish, rational or not.
  int m = std::min(n, p);
  double ders[MAX][MAX];
  knrbKnotsBasisDerivatives(knots, t, s, m, ders);
  const double(*P)[4] = curve->polygon->points + (s - p);
  int coordinates = curve->rational ? 4 : 3;
  // Derivatives of the weighted coordinates, with those of the weight in column 3. They are not
  // yet derivatives of the curve when it is rational.
  double A[MAX][4];
  for (int k = 0; k <= m; k++)
    for (int c = 0; c < coordinates; c++) {
      double sum = 0.0;
      for (int j = 0; j <= p; j++) sum += ders[k][j] * P[j][c];
      A[k][c] = sum;
    }
  if (!curve->rational) {
    for (int k = 0; k <= n; k++)
      for (int c = 0; c < 3; c++) derivatives[k][c] = k <= m ? A[k][c] : 0.0;
    return;
  }
  // Orders must be computed upwards, since each uses the finished lower ones. Above the degree the
  // sum starts at zero but still subtracts weight terms, so rational derivatives need not vanish
  // there.
  for (int k = 0; k <= n; k++) {
    double v[3];
    for (int c = 0; c < 3; c++) v[c] = k <= m ? A[k][c] : 0.0;
    for (int i = 1; i <= std::min(k, m); i++) {
      // The quotient rule solved for the highest derivative. For 2t / (1 + t) at t = 1 the value
      // is 1, and the first derivative is (2 - 1·1) / 2 = 0.5.
      double f = iknrbBinomial(k, i) * A[i][3];
      for (int c = 0; c < 3; c++) v[c] -= f * derivatives[k - i][c];
    }
    for (int c = 0; c < 3; c++) derivatives[k][c] = v[c] / A[0][3];
  }
}

void knrbCurveGetTangent(const knrbCurve *curve, double t, double tangent[3]) {
  double d[2][3];
  knrbCurveEvaluateDerivatives(curve, t, 1, d);
  double length = std::sqrt(kmdVectorDot(d[1], d[1]));
  // Where the first derivative vanishes there is no direction, and tangent keeps what the caller
  // had in it.
  if (length == 0.0) return;
  for (int c = 0; c < 3; c++) tangent[c] = d[1][c] / length;
}

void knrbCurveGetCurvature(const knrbCurve *curve, double t, double *curvature) {
  double d[3][3];
  knrbCurveEvaluateDerivatives(curve, t, 2, d);
  *curvature = curvatureOf(d);
}

// Spread is the larger of the extents in azimuth and elevation, in radians, over the sampled
// tangents. When no sample falls in the range it returns -1 and leaves both outputs unset.
int knrbCurveTangentSpread(const knrbCurve *curve, const double range[2], int density,
                           double *spread, double mean[3]) {
  double minAz = PI, maxAz = -PI, minEl = PI, maxEl = -PI;
  // T lives outside the sampling function so that a later sample with zero derivative reuses the
  // last direction.
  double sum[3] = {0.0, 0.0, 0.0}, T[3] = {0.0, 0.0, 0.0};
  bool haveTangent = false;
  int samples = 0;
  bool any = sampleRange(curve, range, density, [&](double u) {
    double d[3][3];
    knrbCurveEvaluateDerivatives(curve, u, 2, d);
    double length = std::sqrt(kmdVectorDot(d[1], d[1]));
    if (length != 0.0) {
      for (int c = 0; c < 3; c++) T[c] = d[1][c] / length;
      haveTangent = true;
    } else if (!haveTangent) {
      // A first sample on a cusp takes the limit direction of the tangent there.
      double bend = std::sqrt(kmdVectorDot(d[2], d[2]));
      if (bend != 0.0)
        for (int c = 0; c < 3; c++) T[c] = d[2][c] / bend;
    }
    double az = std::atan2(T[1], T[0]);
    double el = std::atan2(T[2], std::sqrt(T[0] * T[0] + T[1] * T[1]));
    minAz = std::min(minAz, az), maxAz = std::max(maxAz, az);
    minEl = std::min(minEl, el), maxEl = std::max(maxEl, el);
    for (int c = 0; c < 3; c++) sum[c] += T[c];
    samples++;
  });
  if (!any) return -1;
  *spread = std::max(maxEl - minEl, maxAz - minAz);
  // The average of unit vectors is not scaled back to unit length: (1,0,0) and (0,1,0) give (0.5,
  // 0.5, 0).
  for (int c = 0; c < 3; c++) mean[c] = sum[c] / samples;
  return 0;
}

// The result is the largest sampled value, so a sharper peak between samples is not seen; a higher
// density narrows that gap.
int knrbCurveMaxCurvature(const knrbCurve *curve, const double range[2], int density,
                          double *curvature) {
  double largest = 0.0;
  bool first = true;
  bool any = sampleRange(curve, range, density, [&](double u) {
    double d[3][3];
    knrbCurveEvaluateDerivatives(curve, u, 2, d);
    double k = curvatureOf(d);
    if (first || k > largest) largest = k;
    first = false;
  });
  if (!any) return -1;
  *curvature = largest;
  return 0;
}

// Tests control points, not curve points. Two points count as linear even if they coincide, while
// a longer polygon whose ends coincide does not, having no chord to measure from.
int knrbCurveIsLinear(const knrbCurve *curve, double tolerance) {
  const knrbControlPolygon *polygon = curve->polygon;
  int n = polygon->count;
  if (n == 2) return 1;
  if (n < 2) return 0;
  double q0[3], qn[3], d[3];
  iknrbCartesian(polygon->points[0], q0);
  iknrbCartesian(polygon->points[n - 1], qn);
  for (int c = 0; c < 3; c++) d[c] = qn[c] - q0[c];
  double length = std::sqrt(kmdVectorDot(d, d));
  if (length == 0.0) return 0;
  for (int i = 1; i <= n - 2; i++) {
    double q[3], v[3];
    iknrbCartesian(polygon->points[i], q);
    for (int c = 0; c < 3; c++) v[c] = q[c] - q0[c];
    // The projection on the chord; v·v - a² is then the squared distance from the line. For chord
    // (10,0,0) and v = (3, 0.01, 0) it is 0.0001, which passes at tolerance 0.1. Rounding can make
    // it slightly negative, hence fabs. Points beyond the chord's ends still pass.
    double a = kmdVectorDot(v, d) / length;
    if (tolerance * tolerance < std::fabs(kmdVectorDot(v, v) - a * a)) return 0;
  }
  return 1;
}

// Measures from the unweighted average of the control points, so two of them may lie up to twice
// the tolerance apart.
int knrbCurveIsPoint(const knrbCurve *curve, double tolerance) {
  const knrbControlPolygon *polygon = curve->polygon;
  int n = polygon->count;
  if (n <= 0) return 0;
  double centre[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < n; i++) {
    double q[3];
    iknrbCartesian(polygon->points[i], q);
    for (int c = 0; c < 3; c++) centre[c] += q[c];
  }
  for (int c = 0; c < 3; c++) centre[c] /= n;
  for (int i = 0; i < n; i++) {
    double q[3], v[3];
    iknrbCartesian(polygon->points[i], q);
    for (int c = 0; c < 3; c++) v[c] = q[c] - centre[c];
    if (kmdVectorDot(v, v) > tolerance * tolerance) return 0;
  }
  return 1;
}

void knrbCurveGetRange(const knrbCurve *curve, double range[2]) {
  range[0] = curve->knots->knots[0];
  range[1] = curve->knots->knots[curve->knots->count - 1];
}

// Stores the start plus o samples for each span of nonzero length: order 4 with two such spans
// gives 9. The counting loop and the filling loop must skip the same spans, or count and params
// disagree.
knrbCurveSampleCache *knrbCurveBuildSampleCache(const knrbCurve *curve) {
  const double *t = curve->knots->knots;
  int o = curve->knots->order, n = curve->polygon->count, K = curve->knots->count;
  // The bound K - 2 keeps t[i + 1] inside the knot array.
  int last = std::min(n, K - 2);
  int intervals = 0;
  for (int i = o - 1; i <= last; i++)
    if (t[i] != t[i + 1]) intervals++;
  auto *cache = static_cast<knrbCurveSampleCache *>(kpgMalloc(sizeof(knrbCurveSampleCache)));
  cache->count = o * intervals + 1;
  cache->params = static_cast<double *>(kpgMalloc(sizeof(double) * cache->count));
  cache->points = static_cast<double(*)[3]>(kpgMalloc(sizeof(double[3]) * cache->count));
  int k = 0;
  cache->params[k++] = t[o - 1];
  for (int i = o - 1; i <= last; i++) {
    if (t[i] == t[i + 1]) continue;
    // Starts at 1 because the start of the span is already stored as the end of the one before.
    for (int j = 1; j <= o; j++) cache->params[k++] = t[i] + j * (t[i + 1] - t[i]) / o;
  }
  for (int j = 0; j < cache->count; j++)
    knrbCurveGetPoint(curve, cache->params[j], cache->points[j]);
  return cache;
}

void knrbCurveFindNearestSample(knrbCurve *curve, const double point[3], double *t) {
  // Built on first use and then kept on the curve, so a change to its knots or points must also
  // discard the cache.
  if (!curve->cache) curve->cache = knrbCurveBuildSampleCache(curve);
  const knrbCurveSampleCache *cache = curve->cache;
  int best = 0;
  double bestDistance = 0.0;
  for (int j = 0; j < cache->count; j++) {
    double v[3];
    for (int c = 0; c < 3; c++) v[c] = cache->points[j][c] - point[c];
    double d = kmdVectorDot(v, v);
    // Squared distances order the same way as distances. On a tie the earlier parameter stays.
    if (j == 0 || d < bestDistance) best = j, bestDistance = d;
  }
  *t = cache->params[best];
}

namespace {

// Curve point at u into out, returning the measure compared with tolerance squared.
double measureAt(const knrbCurve *curve, knrbDistanceFunction distance, const double target[3],
                 double u, double out[3], double D[3]) {
  knrbCurveGetPoint(curve, u, out);
  // D stays the plain difference even with a distance function, because the search steps along it.
  // A supplied function must return a value comparable with the squared tolerance.
  for (int c = 0; c < 3; c++) D[c] = out[c] - target[c];
  return distance ? distance(curve, target, out) : kmdVectorDot(D, D);
}

} // namespace

// Newton search for the parameter where the curve is closest. Both exits return 1, so that value
// does not say the point lies within tolerance. On return curvePoint belongs to t.
int knrbCurveFindPoint(knrbCurve *curve, double tolerance, knrbDistanceFunction distance,
                       const double *seed, const double point[3], double *t, double curvePoint[3]) {
  const knrbKnots *knots = curve->knots;
  double a = knots->knots[0], b = knots->knots[knots->count - 1];
  // A step is limited to a tenth of the parameter range, which keeps Newton from leaping to a
  // distant part of the curve.
  double accept = tolerance * tolerance, stall = accept * 1e-4, h = 0.1 * std::fabs(b - a);
  double u;
  if (seed)
    u = *seed;
  else
    knrbCurveFindNearestSample(curve, point, &u);
  double D[3];
  double e = measureAt(curve, distance, point, u, curvePoint, D);
  if (e <= accept) {
    *t = u;
    return 1;
  }
  bool closed = (curve->closure & 1) != 0;
  double next = u;
  for (int iteration = 0; iteration < 20; iteration++) {
    double d[3][3];
    knrbCurveEvaluateDerivatives(curve, u, 2, d);
    double g = kmdVectorDot(d[1], D), q = kmdVectorDot(d[1], d[1]), dd = kmdVectorDot(D, D);
    // Stops when the squared cosine between tangent and D is at most 3e-10, so the offset is
    // practically perpendicular. It also stops when the first derivative is zero.
    if (q * dd * 3e-10 >= g * g) {
      next = u;
      break;
    }
    // The derivative of g = C'·D with respect to u is C''·D + C'·C'. If it is zero the squared
    // distance serves as the step, subject to the same limit.
    double den = kmdVectorDot(d[2], D) + q;
    double step = den != 0.0 ? -g / den : dd;
    if (std::fabs(step) > h) step = step < 0.0 ? -h : h;
    next = u + step;
    // On a closed curve a step past one end re-enters at the other: over 0 to 1, 1.03 becomes
    // 0.03. On an open curve it stops at the end.
    if (closed) {
      if (next < a) next = b - (a - next);
      if (next > b) next = a + (next - b);
    } else {
      next = std::clamp(next, a, b);
    }
    double e2 = measureAt(curve, distance, point, next, curvePoint, D);
    if (e2 <= accept) break;
    // A step that increases the distance is undone, and the point is evaluated again at u so that
    // curvePoint and t agree.
    if (e2 > e) {
      measureAt(curve, distance, point, u, curvePoint, D);
      next = u;
      break;
    }
    // Too little progress ends the search, but the new parameter is kept since it is no worse than
    // the last.
    if (e - e2 < stall) break;
    u = next;
    e = e2;
  }
  *t = next;
  return 1;
}
