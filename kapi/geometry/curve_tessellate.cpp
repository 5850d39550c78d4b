// Curve tessellation: a curve's range becomes an ordered list of points whose
// polyline keeps within the chord height, edge angle and edge length
// settings, by recursive splitting of spans. In parameter-space mode the
// curve lies in a surface's (u, v) plane and the tolerances are measured on
// the surface.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"
#include "kot.h"

uint8_t ikglCurveMax = 0;

namespace {

enum {
  ERR_POINT_CREATE = 9014,
  ERR_POINT_BOUND = 9068,
  ERR_EVALUATE_INIT = 9015,
  ERR_COMPOSITE = 9017,
  ERR_PS_POLYLINE = 9018,
  ERR_CURVE = 9019,
  ERR_RUN = 9020,
};

// The environment is read once: zero in ikglCurveMax means not read yet, and later calls return
// the stored value. Unset, zero or unreadable text falls back to 30, so the stored result is not
// zero and the lookup is not repeated.
uint8_t curveMax() {
  if (ikglCurveMax == 0) {
    const char *value = std::getenv("kglCURVE_MAX");
    long n = value ? std::strtol(value, nullptr, 10) : 0;
    ikglCurveMax = (uint8_t)n;
    if (ikglCurveMax == 0) ikglCurveMax = 30;
  }
  return ikglCurveMax;
}

// The point that the tolerances measure: on the surface in parameter-space mode.
const double *measured(const kglCTess *ctx, const kglCTessPoint *p) {
  return ctx->paramSpace ? p->surfacePoint : p->point;
}

// The new point takes over the rest of the list before it is linked in; with the two assignments
// swapped the tail behind after would be lost.
void insertAfter(kglCTessPoint *after, kglCTessPoint *p) {
  p->next = after->next;
  after->next = p;
}

// The successor is read before the point is freed. A null list is accepted, which the failure
// paths rely on when their first point could not be made.
void freeList(kglCTessPoint *p) {
  while (p) {
    kglCTessPoint *next = p->next;
    ikglFree(p);
    p = next;
  }
}

// Makes a point that the clean-up sweep in kglCTessEvaluateCurve must not drop. With a null after,
// the point is not linked to anything and can start a list of its own; null comes back when
// creation fails.
kglCTessPoint *keptPoint(kglCTess *ctx, kglCTessPoint *after, double t) {
  kglCTessPoint *p = kglCTessPointCreate(ctx, after, t);
  if (p) p->keep = 1;
  return p;
}

// Angle between two unit vectors, 0 at or above a scalar product of 1 and pi
// at or below -1.
double angleBetween(const double a[3], const double b[3]) {
  double c = kmdVectorDot(a, b);
  // Rounding can push the scalar product of two unit vectors slightly past 1 or -1, where acos
  // would return NaN, so both ends are clamped first.
  if (c >= 1) return 0;
  if (c <= -1) return M_PI;
  return std::acos(c);
}

// The three unit directions of the curvature test; false when one cannot be
// had (the test then keeps the span), normals set when they are normals.
bool curvatureDirections(kglCTess *ctx, const kglCTessPoint *const q[3], double T[3][3],
                         bool &normals) {
  normals = false;
  if (!ctx->paramSpace) {
    // Outside parameter-space mode only NURBS curves take the curvature test; for the other types
    // false here means that the span is not split by it.
    if (ctx->curve->type != KGL_CURVE_NURB) return false;
    for (int i = 0; i < 3; i++) {
      if (kglCurveGetTangent(ctx->curve, q[i]->t, T[i]) != 0) return false;
      ikglNormalise3(T[i]);
    }
    return true;
  }
  bool tangents = ctx->surface && ctx->surface->type == KGL_SURFACE_NURB;
  for (int i = 0; i < 3 && tangents; i++) {
    double d[3];
    // One failed tangent ends the loop, and all three directions are then taken anew as surface
    // normals. The angles are therefore never measured between a tangent and a normal.
    tangents = kglCurveGetTangent(ctx->curve, q[i]->t, d) == 0 &&
               kglSurfaceParamTangent(ctx->surface, q[i]->point, d, T[i]) == 0;
  }
  if (tangents) return true;
  normals = true;
  for (int i = 0; i < 3; i++)
    if (kglSurfaceGetNormal(ctx->surface, q[i]->point, T[i]) != 0) return false;
  return true;
}

// Step 6 of the subdivision: 1 when the span must split.
int curvatureTest(kglCTess *ctx, kglCTessPoint *A, kglCTessPoint *B, kglCTessPoint *C,
                  const double chord[3]) {
  const kglCTessPoint *q[3] = {A, B, C};
  double T[3][3];
  bool normals;
  if (!curvatureDirections(ctx, q, T, normals)) return 0;
  // An evenly bending span has alpha equal to beta and gamma equal to their sum. Directions at 0,
  // 20 and 40 degrees give 20, 20 and 40, so both differences are 0. An S shape with 0, 20 and 0
  // degrees gives 20, 20 and 0, and the second difference of 40 degrees shows the bend that the
  // end directions hide.
  double alpha = angleBetween(T[0], T[1]), beta = angleBetween(T[2], T[1]),
         gamma = angleBetween(T[2], T[0]);
  const kglTessSettings &S = ikglCTessSettings(ctx);
  double limit = S.maxEdgeAngle;
  if (std::fabs(alpha - beta) >= limit || std::fabs(gamma - (alpha + beta)) >= limit) return 1;
  // The last check compares the middle direction with the chord, which has a meaning for tangents
  // only.
  if (normals) return 0;
  double length = kmdVectorLength(chord);
  // When A and C coincide the chord has no direction, and the division below would be by zero.
  if (length == 0) return 0;
  // The comparison is between cosines: the span passes while the middle tangent is closer to the
  // chord than the maximum edge angle. The absolute value makes a tangent pointing against the
  // chord count the same as one along it.
  return std::fabs(kmdVectorDot(T[1], chord)) / length > S.maxEdgeAngleCos ? 0 : 1;
}

// Step 5 of the subdivision: 1 when B, or a probe at a quarter or three
// quarters, lies at least a chord height off the chord; probes made here
// stay in the list as the halves' middles. -1 when a probe cannot be made.
int chordTest(kglCTess *ctx, kglCTessPoint *A, kglCTessPoint *B, kglCTessPoint *C,
              const double chord[3]) {
  double height2 = ikglCTessSettings(ctx).maxChordHeightSquared;
  // A chord shorter than the chord height is accepted at once, without making probes.
  if (kmdVectorDot(chord, chord) < height2) return 0;
  // The normalising works in place, and the caller still needs the chord with its true length for
  // the curvature test.
  double unit[3] = {chord[0], chord[1], chord[2]};
  ikglNormalise3(unit);
  if (ikglCTessChordTest(height2, measured(ctx, A), unit, measured(ctx, B))) return 1;
  double dt = C->t - A->t;
  // Each probe is linked after its own neighbour, so the list becomes A, early, B, late, C and
  // stays in parameter order. With A at 0 and C at 4 the probes lie at 3 and 1, just the middles
  // that kglCTessSubdivide looks for when it goes on with the halves 0 to 2 and 2 to 4.
  kglCTessPoint *late = kglCTessPointCreate(ctx, B, A->t + 0.75 * dt);
  if (!late) return -1;
  kglCTessPoint *early = kglCTessPointCreate(ctx, A, A->t + 0.25 * dt);
  if (!early) return -1;
  return ikglCTessChordTest(height2, measured(ctx, A), unit, measured(ctx, late)) ||
         ikglCTessChordTest(height2, measured(ctx, A), unit, measured(ctx, early));
}

// The samples of a polyline's range: t0, its own vertices strictly inside
// in increasing parameter order, and t1; none when no vertex lies inside.
std::vector<double> polylineSamples(const kglCurve *curve) {
  double t0 = curve->t0, t1 = curve->t1;
  // The vertices of a polyline sit at whole parameters. For a range of 0.5 to 3, k0 is 1 and k1
  // drops from 3 to 2, giving the samples 0.5, 1, 2 and 3. For 1 to 2, k0 becomes 2 and k1 becomes
  // 1, and the result is empty.
  double k0 = std::ceil(t0), k1 = std::floor(t1);
  if (k0 == t0) k0 += 1;
  if (k1 == t1) k1 -= 1;
  std::vector<double> samples;
  if (k0 > k1) return samples;
  bool reversed = curve->flags & KGL_CURVE_REVERSED;
  samples.push_back(t0);
  // On a reversed curve vertex m is met at t0 + t1 - m. In the range 0.5 to 3, vertices 1 and 2
  // land at 2.5 and 1.5, which is falling order; hence the sort of the inner samples below.
  for (double m = k0; m <= k1; m++) samples.push_back(reversed ? t0 + t1 - m : m);
  samples.push_back(t1);
  std::sort(samples.begin() + 1, samples.end() - 1);
  return samples;
}

// Thinning marks (0 stays) of points; all 0 when there are none.
std::vector<int> thin(const std::vector<std::array<double, 3>> &points, double chord, double angle,
                      double length) {
  std::vector<int> marks(points.size(), 0);
  // Two points or fewer have no inner vertex to drop, so the marks stay 0.
  if (points.size() > 2)
    knrbPolylineThin((int)points.size(), (const double(*)[3])points.data(), marks.data(), chord,
                     angle, length, 1);
  return marks;
}

// Evaluates the parameters on the curve (and the surface in parameter-space
// mode); false when any evaluation fails.
bool evaluateAll(kglCTess *ctx, const std::vector<double> &ts,
                 std::vector<std::array<double, 3>> &points,
                 std::vector<std::array<double, 3>> &onSurface) {
  points.resize(ts.size());
  for (size_t i = 0; i < ts.size(); i++)
    if (kglCurveGetPoint(ctx->curve, ts[i], points[i].data()) != 0) return false;
  // Outside parameter-space mode onSurface is left untouched, and callers must not index it.
  if (!ctx->paramSpace) return true;
  onSurface.resize(ts.size());
  for (size_t i = 0; i < ts.size(); i++)
    if (kglSurfaceGetPoint(ctx->surface, points[i].data(), onSurface[i].data()) != 0) return false;
  return true;
}

// Given to thin as the chord height where only the change of direction is to decide.
const double kNoChord = KGL_NOT_SET;
// Takes the place of maxEdgeAngle in those calls; it is in radians, about 75 degrees, so only
// sharp corners hold a vertex.
const double kBreakAngle = 1.309;

// Polyline and pslist curves: their vertices are the only candidates.
int polylineCurve(kglCTess *ctx, int forward) {
  // In parameter-space mode the caller must have checked that polylineSamples is not empty,
  // because the index of the last sample is used without a test. In the other mode an empty result
  // is fine and leaves just the two ends.
  kglCurve *curve = ctx->curve;
  const kglTessSettings &S = ikglCTessSettings(ctx);
  std::vector<double> samples = polylineSamples(curve);
  if (!ctx->paramSpace) {
    kglCTessPoint *first = keptPoint(ctx, nullptr, curve->t0);
    if (!first) return -1;
    kglCTessPoint *last = first;
    std::vector<std::array<double, 3>> points, unused;
    std::vector<int> marks;
    // When a vertex cannot be evaluated marks stays empty, and the loop below then tries to keep
    // each inner vertex instead of thinning.
    if (!samples.empty() && evaluateAll(ctx, samples, points, unused))
      marks = thin(points, S.maxChordHeight, S.maxEdgeAngle, S.maxEdgeLength);
    // The first and last samples are left out because the points at t0 and t1 are made separately.
    // The cursor last moves on only when a point was made, so a failed vertex is passed over.
    for (size_t i = 1; i + 1 < samples.size(); i++)
      if (marks.empty() || marks[i] == 0)
        if (kglCTessPoint *p = keptPoint(ctx, last, samples[i])) last = p;
    if (!keptPoint(ctx, last, curve->t1)) {
      freeList(first);
      return -1;
    }
    if (S.maxEdgeLength > 0)
      for (kglCTessPoint *p = first; p->next;) {
        // Splitting puts new points between p and next, so the old neighbour is remembered to
        // avoid visiting the new, already short spans.
        kglCTessPoint *next = p->next;
        kglCTessSplitSpan(ctx, p);
        p = next;
      }
    kglCTessAppend(ctx, first, forward);
    return 0;
  }
  // Parameter-space mode: a sample stays when either the surface points or
  // the parameter-space points need it.
  std::vector<std::array<double, 3>> points, onSurface;
  // All samples stay unless the evaluation succeeds and thinning can judge them.
  std::vector<int> stays(samples.size(), 1);
  if (evaluateAll(ctx, samples, points, onSurface)) {
    std::vector<int> bySurface = thin(onSurface, S.maxChordHeight, S.maxEdgeAngle, S.maxEdgeLength);
    std::vector<int> byPlane = thin(points, kNoChord, kBreakAngle, -1.0);
    for (size_t i = 0; i < samples.size(); i++) stays[i] = bySurface[i] == 0 || byPlane[i] == 0;
  }
  int n = (int)samples.size();
  int step = forward ? 1 : -1, at = forward ? 0 : n - 1, end = forward ? n - 1 : 0;
  // The far end must stay or the last stretch would be missing. The near end needs no mark, since
  // the walk starts from it.
  stays[end] = 1;
  for (int i = at + step, previous = at; i != end + step; i += step) {
    if (!stays[i]) continue;
    // The two parameters are passed in walking order with forward set to 1. When the walk runs
    // downwards the first is the larger, and kglCTessEvaluateCurve turns its output round for
    // that, so consecutive pieces meet end to end.
    if (kglCTessEvaluateCurve(ctx, samples[previous], samples[i], 1) != 0)
      return kpgError(ERR_PS_POLYLINE, 2, "Failed to convert curve\n");
    previous = i;
  }
  return 0;
}

int compositeCurve(kglCTess *ctx, int forward) {
  // Kept in a local because ctx->curve is pointed at each member below, and a member that is
  // itself a composite moves it again.
  kglCurve *composite = ctx->curve;
  auto *list = static_cast<const kglPointListData *>(composite->data);
  int n = list->count;
  double t0 = composite->t0, t1 = composite->t1;
  // Member k covers the composite's parameters k to k + 1. With three members and a range of 0.5
  // to 2, i0 is 0 and i1 is 1: a whole t1 ends the member before it, so member 2 is not entered
  // for a single point.
  int i0 = t0 > 0 ? (int)t0 : 0;
  int i1 = t1 > n - 1 ? n - 1 : (int)t1 - (t1 == std::trunc(t1) ? 1 : 0);
  // A backward request on a reversed composite cancels out, and the members are then walked
  // upwards.
  bool up = (forward != 0) != ((composite->flags & KGL_CURVE_REVERSED) != 0);
  for (int step = 0; step <= i1 - i0; step++) {
    int k = up ? i0 + step : i1 - step;
    kglCurve *member = list->curves[k];
    if (!member) return kpgError(ERR_COMPOSITE, 2, "Failed to tessellate COMPOSITE_CURVE %d\n", k);
    uint32_t flags;
    double saved[2];
    // Trimming changes the member itself, so its flags and range are saved here and put back
    // before the result is looked at, on failure as well.
    kglCurveGetFlags(member, &flags, saved);
    double r0 = saved[0], r1 = saved[1], range[2] = {r0, r1};
    // Both trims are taken from the saved range, so they do not disturb each other when one member
    // holds both ends. With a member range of 2 to 4, t0 = 0.5 on member 0 starts it at 3, and t1
    // = 1.25 on member 1 ends it at 4 - 2 * 0.75 = 2.5.
    if (k == i0 && k < t0) range[0] = r0 + (r1 - r0) * (t0 - k);
    if (k == i1 && t1 < k + 1) range[1] = r1 - (r1 - r0) * (k + 1 - t1);
    kglCurveSetRange(member, range);
    ctx->curve = member;
    int result = kglCTessCurve(ctx, up ? 1 : 0);
    kglCurveSetFlags(member, flags, saved);
    if (result != 0)
      return kpgError(ERR_COMPOSITE, 2, "Failed to tessellate COMPOSITE_CURVE %d\n", k);
  }
  return 0;
}

// The breakpoints of a NURBS curve inside (lo, hi) that the thinning keeps,
// in the curve's own parametrisation and increasing order.
std::vector<double> keptBreakpoints(kglCTess *ctx, double lo, double hi) {
  const kglCurve *curve = ctx->curve;
  int count = 0;
  double *values = nullptr;
  knrbKnotsBreakpoints(static_cast<const knrbCurve *>(curve->data), &count, &values);
  std::vector<double> breaks(values, values + count);
  // The array is ours to release, and its values have been copied into breaks by now.
  std::free(values);
  std::vector<double> kept;
  // With fewer than three breakpoints there is none between the two ends.
  if (breaks.size() < 3) return kept;
  if (curve->flags & KGL_CURVE_REVERSED) {
    // The breakpoints belong to the unreversed data. For a range of 0 to 10 the values 0, 3, 10
    // turn into 10, 7, 0, and the reversal below puts them back in rising order for the thinning.
    for (double &b : breaks) b = curve->t0 + curve->t1 - b;
    std::reverse(breaks.begin(), breaks.end());
  }
  std::vector<std::array<double, 3>> points, onSurface;
  // A breakpoint stays when either mark is 0. Outside parameter-space mode marksB starts at 1 so
  // that marksA alone decides; in that mode it starts at 0, so a failed surface evaluation keeps
  // the breakpoints rather than losing them.
  std::vector<int> marksA(breaks.size(), 0), marksB(breaks.size(), ctx->paramSpace ? 0 : 1);
  points.resize(breaks.size());
  bool evaluated = true;
  for (size_t i = 0; i < breaks.size() && evaluated; i++)
    evaluated = kglCurveGetPoint(curve, breaks[i], points[i].data()) == 0;
  if (evaluated) {
    marksA = thin(points, kNoChord, kBreakAngle, -1.0);
    if (ctx->paramSpace) {
      onSurface.resize(breaks.size());
      bool mapped = true;
      for (size_t i = 0; i < breaks.size() && mapped; i++)
        mapped = kglSurfaceGetPoint(ctx->surface, points[i].data(), onSurface[i].data()) == 0;
      if (mapped) {
        const kglTessSettings &S = ikglCTessSettings(ctx);
        marksB = thin(onSurface, S.maxChordHeight, S.maxEdgeAngle, S.maxEdgeLength);
      }
    }
  }
  for (size_t i = 0; i < breaks.size(); i++)
    if (breaks[i] > lo && breaks[i] < hi && (marksA[i] == 0 || marksB[i] == 0))
      kept.push_back(breaks[i]);
  // Breakpoints of a reversed curve were turned: keep increasing order.
  std::sort(kept.begin(), kept.end());
  return kept;
}

} // namespace

// Fills the depth, surface and size limits of the settings and leaves the tolerances to the
// caller.
void ikglTessSettingsLimits(kglTessSettings *settings) {
  settings->curveDepth = curveMax();
  ikglSurfaceLimits(&settings->surfaceMin, &settings->surfaceMax);
  settings->removeBogusVertices = 1;
  settings->maxCurvePoints = KGL_TESS_MAX_CURVE_POINTS;
  settings->maxFaceSquares = KGL_TESS_MAX_FACE_SQUARES;
  settings->maxFaceTriangles = KGL_TESS_MAX_FACE_TRIANGLES;
}

// Without settings of its own, the context takes a fresh copy of the current ones on each call and
// hands out a reference to it. A reference held across calls therefore shows the refreshed values.
const kglTessSettings &ikglCTessSettings(kglCTess *ctx) {
  if (ctx->settings) return *ctx->settings;
  ctx->own = kglTessSettingsCurrent();
  return ctx->own;
}

// Squared distances are compared, which saves the root, and a distance equal to the tolerance
// counts as coincident.
int kglCTessPointsCoincide(const kglCTess *ctx, const kglCTessPoint *a, const kglCTessPoint *b) {
  double tolerance2 = ctx->settings ? ctx->settings->toleranceSquared : kglToleranceSquared;
  return kmdPointDistanceSquared(measured(ctx, a), measured(ctx, b)) <= tolerance2;
}

kglCTessPoint *kglCTessPointCreate(kglCTess *ctx, kglCTessPoint *after, double t) {
  // A curve that the tolerances would cut into more points than any real
  // model needs (a huge angle range, hostile control points) fails here
  // instead of holding the conversion for minutes.
  int32_t bound = ikglCTessSettings(ctx).maxCurvePoints;
  // Once the bound has been hit all further requests fail here quietly, so the message is given a
  // single time.
  if (ctx->exhausted) return nullptr;
  // A bound of zero or less switches the check off. made counts the points requested, including
  // probes that are freed later, so it limits the work done and not the length of the result. With
  // a bound of 100 the hundredth point is still made and the next one fails.
  if (bound > 0 && ctx->made >= bound) {
    ctx->exhausted = 1;
    if (!ikglCTessSettings(ctx).quietBounds)
      kpgError(ERR_POINT_BOUND, 1,
               "Curve tessellation stopped at %d points - the tolerances ask too much of the "
               "curve\n",
               (int)ctx->made);
    return nullptr;
  }
  ctx->made++;
  auto *p = ikglNew<kglCTessPoint>();
  p->t = t;
  bool ok = kglCurveGetPoint(ctx->curve, t, p->point) == 0;
  // In parameter-space mode the curve yields a (u, v) point, which is then mapped to the surface;
  // the tolerances need both to exist.
  if (ok && ctx->paramSpace) ok = kglSurfaceGetPoint(ctx->surface, p->point, p->surfacePoint) == 0;
  // The point is not linked yet, so it can simply be freed and the list holds no half-evaluated
  // point.
  if (!ok) {
    ikglFree(p);
    kpgError(ERR_POINT_CREATE, 2, "kglCTessPointCreate failed on param %g\n", t);
    return nullptr;
  }
  if (after) insertAfter(after, p);
  return p;
}

int kglCTessAngleTest(const double A[3], const double C[3], const double B[3]) {
  return ikglCTessAngleTest(kglMaxEdgeAngleCos, A, C, B);
}

// Judges the bend at B on the way from A to C. The result is 1 when it is too sharp and 0 when it
// is acceptable; -1 means that B is practically at both ends, -2 at C and -3 at A, where a
// direction would be mostly rounding noise.
int ikglCTessAngleTest(double angleCos, const double A[3], const double C[3], const double B[3]) {
  double ab2 = kmdPointDistanceSquared(A, B), bc2 = kmdPointDistanceSquared(B, C),
         ac2 = kmdPointDistanceSquared(A, C);
  // The distances add up exactly when B lies on the segment, as with 0, 1 and 3 on an axis, where
  // 3 = 1 + 2. This comes first, so a B exactly equal to an end also gives 0 and not a negative
  // result.
  if (std::sqrt(ac2) == std::sqrt(ab2) + std::sqrt(bc2)) return 0;
  double sum[3] = {A[0] + C[0], A[1] + C[1], A[2] + C[2]};
  // The threshold grows with the coordinates, because rounding does: it corresponds to a distance
  // of 1e-10 times the length of A + C.
  double epsilon = 1e-20 * kmdVectorDot(sum, sum);
  if (ab2 <= epsilon) return bc2 <= epsilon ? -1 : -3;
  if (bc2 <= epsilon) return -2;
  // The factor applies to squares, so it stands for a length ratio of 1000. A leg of 1000 against
  // one of 1 is treated as B lying at the near end.
  if (ab2 >= 1e6 * bc2) return -2;
  if (bc2 >= 1e6 * ab2) return -3;
  double u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]},
         v[3] = {C[0] - B[0], C[1] - B[1], C[2] - B[2]};
  ikglNormalise3(u);
  ikglNormalise3(v);
  return kmdVectorDot(u, v) < angleCos ? 1 : 0;
}

int kglCTessChordTest(const double A[3], const double unit[3], const double B[3],
                      const kglTessSettings *settings) {
  return ikglCTessChordTest(settings ? settings->maxChordHeightSquared : kglMaxChordHeightSquared,
                            A, unit, B);
}

// The cross product with a unit vector has the length of B's perpendicular distance from the line
// through A. For d = (3, 4, 0) and unit = (1, 0, 0) it is (0, 0, -4), squared 16, which reaches a
// height of 4. The line is unbounded, so a B beyond the ends of the chord is not noticed here.
int ikglCTessChordTest(double height2, const double A[3], const double unit[3], const double B[3]) {
  double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, c[3];
  kmdVectorCross(c, d, unit);
  return kmdVectorDot(c, c) >= height2 ? 1 : 0;
}

// Refines the span from A to C, both already in one list, by halving. Points worth having are
// marked keep; probes stay unmarked for the caller to sweep out. It returns -1 when the middle
// point cannot be made.
int kglCTessSubdivide(kglCTess *ctx, kglCTessPoint *A, kglCTessPoint *C, int depth) {
  const kglTessSettings &S = ikglCTessSettings(ctx);
  // At the depth limit the span is accepted as it is, which ends the recursion on curves that
  // never become flat enough.
  if (depth > S.curveDepth) return 0;
  // A point already lying between A and C is a probe left by chordTest on the level above, and it
  // is reused as the middle.
  kglCTessPoint *B = A->next;
  if (B == C && !(B = kglCTessPointCreate(ctx, A, 0.5 * (A->t + C->t)))) return -1;
  double angleCos = S.maxEdgeAngleCos;
  int r = ikglCTessAngleTest(angleCos, measured(ctx, A), measured(ctx, C), measured(ctx, B));
  // Distinct parameter points can fall together on the surface, for instance at a pole. The test
  // is then repeated in the (u, v) plane to see whether the curve still moves there.
  if (ctx->paramSpace && r == -1) r = ikglCTessAngleTest(angleCos, A->point, C->point, B->point);
  // B practically at C leaves only the first half to examine, and -3 is the mirror case. B is not
  // marked as kept in either.
  if (r == -2) return kglCTessSubdivide(ctx, A, B, depth + 1);
  if (r == -3) return kglCTessSubdivide(ctx, B, C, depth + 1);
  if (r < 0) return 0;
  if (r == 0) {
    const double *a = measured(ctx, A), *c = measured(ctx, C);
    double chord[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    int split = chordTest(ctx, A, B, C, chord);
    if (split <= 0) {
      // Only a span examined at depth 0 gets the curvature test. Halves do not, nor do the spans
      // between NURBS breakpoints, which start at depth 1.
      if (depth != 0) return 0;
      split = curvatureTest(ctx, A, B, C, chord);
    }
    if (!split) return 0;
  }
  // Marked before the halves are examined, since from here on B is a vertex of the result whatever
  // they need.
  B->keep = 1;
  if (kglCTessSubdivide(ctx, A, B, depth + 1) != 0) return -1;
  return kglCTessSubdivide(ctx, B, C, depth + 1);
}

void kglCTessSplitSpan(kglCTess *ctx, kglCTessPoint *P) {
  kglCTessPoint *S = P->next;
  double edgeLength = ikglCTessSettings(ctx).maxEdgeLength;
  if (!S || !(edgeLength > 0)) return;
  double length = std::sqrt(kmdPointDistanceSquared(measured(ctx, P), measured(ctx, S)));
  // A span of length 10 with a limit of 3 needs ceil(3.33) = 4 pieces, so three new points.
  double pieces = std::ceil(length / edgeLength);
  // Written as a negation so that NaN is rejected along with spans already short enough.
  if (!(pieces > 1) || !std::isfinite(pieces)) return;
  // Past the points bound the tessellation fails: no need to go on.
  for (long k = (long)std::min(pieces, 2.0 * INT32_MAX) - 1; k >= 1 && !ctx->exhausted; k--) {
    // Points are made from the far end towards P and each is linked directly after P, which keeps
    // the order. With four pieces over 0 to 1, k = 3 gives 3/4, k = 2 gives 2/3 of that, 1/2, and
    // k = 1 gives 1/4. The steps are equal in parameter, not necessarily in length.
    double t = P->t + (double)k / (k + 1) * (S->t - P->t);
    if (kglCTessPoint *p = keptPoint(ctx, P, t)) S = p;
  }
}

int kglCTessEvaluateCurve(kglCTess *ctx, double a, double b, int forward) {
  double lo = std::min(a, b), hi = std::max(a, b);
  // The list is built in rising order, so a falling request is met by turning it round. For a = 4,
  // b = 1 and forward set, forward becomes 0 and the points are appended from 4 down to 1.
  forward = (forward != 0) != (a > b);
  kglCTessPoint *N0 = keptPoint(ctx, nullptr, lo);
  kglCTessPoint *N1 = N0 ? keptPoint(ctx, N0, hi) : nullptr;
  if (!N1) {
    freeList(N0);
    return kpgError(ERR_EVALUATE_INIT, 2, "kglCTessEvaluateCurve failed to initialise (%g,%g)\n",
                    lo, hi);
  }
  int result = 0;
  if (ctx->curve->type == KGL_CURVE_NURB) {
    std::vector<double> kept = keptBreakpoints(ctx, lo, hi);
    kglCTessPoint *previous = N0;
    for (size_t i = 0; i < kept.size() && result == 0; i++) {
      kglCTessPoint *p = keptPoint(ctx, previous, kept[i]);
      // A breakpoint that cannot be made is passed over, and the next span simply starts from the
      // previous good point.
      if (!p) continue;
      result = kglCTessSubdivide(ctx, previous, p, 1);
      previous = p;
    }
    if (result == 0) result = kglCTessSubdivide(ctx, previous, N1, kept.empty() ? 0 : 1);
  } else {
    result = kglCTessSubdivide(ctx, N0, N1, 0);
  }
  // Probe points that no split kept go.
  for (kglCTessPoint *p = N0; p != N1;) {
    kglCTessPoint *next = p->next;
    // p stays in place while its successor is removed, so several probes in a row all go. N0 and
    // N1 are not candidates.
    if (next != N1 && !next->keep) {
      p->next = next->next;
      ikglFree(next);
      continue;
    }
    p = next;
  }
  // Done after the sweep, because only now are the neighbours final and their distances those of
  // the result.
  if (ikglCTessSettings(ctx).maxEdgeLength > 0)
    for (kglCTessPoint *p = N0; p != N1;) {
      kglCTessPoint *next = p->next;
      kglCTessSplitSpan(ctx, p);
      p = next;
    }
  // Appended even after a failure: the context then owns the points, and kglCTessFree releases
  // them.
  kglCTessAppend(ctx, N0, forward);
  // A probe refused by the bound can leave the result at 0, since kglCTessSubdivide takes it as no
  // split; the flag turns that into a failure.
  return ctx->exhausted ? -1 : result;
}

// Sends the curve to the cheapest way that fits its type. Composites come back here for each
// member, and what has no short cut goes to kglCTessEvaluateCurve.
int kglCTessCurve(kglCTess *ctx, int forward) {
  kglCurve *curve = ctx->curve;
  if (!curve) return -1;
  if (curve->flags & KGL_CURVE_DEGENERATE_FLAG) {
    kglCTessPoint *p = keptPoint(ctx, nullptr, curve->t0);
    if (!p) return -1;
    kglCTessAppend(ctx, p, forward);
    return 0;
  }
  if (curve->type == KGL_CURVE_COMPOSITE && curve->data) return compositeCurve(ctx, forward);
  bool pointList = curve->type == KGL_CURVE_POLYLINE || curve->type == KGL_CURVE_PSLIST;
  // A point list without inner vertices is left to the general subdivision in parameter-space
  // mode, since its straight piece may bend on the surface.
  if (pointList && curve->data && (!ctx->paramSpace || !polylineSamples(curve).empty()))
    return polylineCurve(ctx, forward);
  // In space two ends describe a line exactly. In parameter-space mode its image can be curved, so
  // it takes the general way below.
  if (curve->type == KGL_CURVE_LINE && curve->data && !ctx->paramSpace) {
    kglCTessPoint *first = keptPoint(ctx, nullptr, curve->t0);
    if (!first || !keptPoint(ctx, first, curve->t1)) {
      freeList(first);
      return -1;
    }
    kglCTessSplitSpan(ctx, first);
    kglCTessAppend(ctx, first, forward);
    return ctx->exhausted ? -1 : 0;
  }
  if (kglCTessEvaluateCurve(ctx, curve->t0, curve->t1, forward) != 0)
    return kpgError(ERR_CURVE, 2, "Failed to convert curve\n");
  return 0;
}

int kglCTessRun(kglCTess *ctx) {
  // A run that succeeds without producing a point is reported as a failure too.
  if (!ctx || kglCTessCurve(ctx, ctx->forward) != 0 || ctx->count == 0)
    return kpgError(ERR_RUN, 2, "Failed to convert CURVE\n");
  return 0;
}

// Takes ownership of the list: its points end up in the context or are freed. The context's count
// and tail are kept in step with head.
void kglCTessAppend(kglCTess *ctx, kglCTessPoint *list, int forward) {
  if (!list) return;
  if (!forward) list = kotListReverse(list);
  if (ctx->paramSpace)
    for (kglCTessPoint *p = list; p; p = p->next) {
      ctx->box[0] = std::min(ctx->box[0], p->point[0]);
      ctx->box[1] = std::min(ctx->box[1], p->point[1]);
      ctx->box[2] = std::max(ctx->box[2], p->point[0]);
      ctx->box[3] = std::max(ctx->box[3], p->point[1]);
    }
  // Consecutive curves share their joint, and the copy already in the context is the one that
  // stays. Lists of 5 and 4 points with a common joint give 8 points, and a single coincident
  // point adds nothing.
  if (ctx->tail && kglCTessPointsCoincide(ctx, list, ctx->tail)) {
    kglCTessPoint *next = list->next;
    ikglFree(list);
    list = next;
    if (!list) return;
  }
  int added = 0;
  kglCTessPoint *last = list;
  for (kglCTessPoint *p = list; p; p = p->next) {
    added++;
    last = p;
  }
  if (ctx->tail)
    ctx->tail->next = list;
  else
    ctx->head = list;
  ctx->tail = last;
  ctx->count += added;
}

int kglCTessGetPoints(const kglCTess *ctx, double **params, double (**psPoints)[2],
                      double (**points)[3]) {
  // The outputs are cleared first, so a return of 0 leaves null pointers behind and not stale
  // ones.
  if (params) *params = nullptr;
  if (psPoints) *psPoints = nullptr;
  if (points) *points = nullptr;
  if (!ctx || ctx->count <= 0 || !ctx->head) return 0;
  int n = ctx->count;
  // An extra entry is needed only when the ends do not already meet: four points with separate
  // ends give five entries, with coincident ends four.
  bool close = ctx->close && n > 1 && !kglCTessPointsCoincide(ctx, ctx->tail, ctx->head);
  int entries = n + (close ? 1 : 0);
  double *t = params ? (double *)kpgMalloc(sizeof(double) * entries) : nullptr;
  auto *uv = psPoints ? (double(*)[2])kpgMalloc(sizeof(double[2]) * entries) : nullptr;
  auto *xyz = points ? (double(*)[3])kpgMalloc(sizeof(double[3]) * entries) : nullptr;
  int i = 0;
  for (const kglCTessPoint *p = ctx->head; p && i < n; p = p->next, i++) {
    if (t) t[i] = p->t;
    if (uv) uv[i][0] = p->point[0], uv[i][1] = p->point[1];
    if (xyz) ikglCopy3(xyz[i], p->point);
  }
  // The last entry becomes an exact copy of the first, whether it was added or was merely within
  // tolerance, so a closed result has no gap.
  if (ctx->close && entries > 1) {
    int last = entries - 1;
    if (t) t[last] = t[0];
    if (uv) uv[last][0] = uv[0][0], uv[last][1] = uv[0][1];
    if (xyz) ikglCopy3(xyz[last], xyz[0]);
  }
  if (params) *params = t;
  if (psPoints) *psPoints = uv;
  if (points) *points = xyz;
  return entries;
}

int kglCTessRemoveCollinear(kglCTess *ctx) {
  // previous: the last point kept, always the one linked to current.
  kglCTessPoint *previous = nullptr, *current = ctx->head;
  while (current && current->next) {
    kglCTessPoint *next = current->next;
    // Only bitwise equal points count as duplicates. current stays where it is, so a whole run of
    // copies collapses onto it.
    if (std::memcmp(next->point, current->point, sizeof next->point) == 0) {
      current->next = next->next;
      if (ctx->tail == next) ctx->tail = current;
      ikglFree(next);
      ctx->count--;
      continue;
    }
    if (previous) {
      double a[3], b[3];
      for (int c = 0; c < 3; c++) {
        a[c] = current->point[c] - previous->point[c];
        b[c] = next->point[c] - current->point[c];
      }
      double la = kmdVectorDot(a, a), lb = kmdVectorDot(b, b);
      double edgeLength = ikglCTessSettings(ctx).maxEdgeLength;
      bool shortSpans = !(edgeLength > 0) || la + lb <= edgeLength;
      // The quotient is the cosine between the two directions, and the checks on la and lb keep
      // the division from being by zero. Spans of (1, 0, 0) and (2, 0, 0) give 2 / sqrt(4) = 1, so
      // the point between them goes.
      if (shortSpans && la > 0 && lb > 0 && kmdVectorDot(a, b) / std::sqrt(la * lb) > 0.9999) {
        // previous is not moved, so the next direction is measured from the last point kept. The
        // tail needs no care, because current has a successor.
        previous->next = next;
        ikglFree(current);
        ctx->count--;
        current = next;
        continue;
      }
    }
    previous = current;
    current = next;
  }
  return 0;
}

int kglCTessSplitLong(kglCTess *ctx) {
  if (!ctx || !(ikglCTessSettings(ctx).maxEdgeLength > 0)) return 0;
  int count = 0;
  for (kglCTessPoint *p = ctx->head; p;) {
    kglCTessPoint *next = p->next;
    if (next) kglCTessSplitSpan(ctx, p);
    // Walks over the points just inserted to count them and to move the tail. For the last point
    // next is null, and the loop counts that point alone.
    for (; p != next; p = p->next) {
      count++;
      ctx->tail = p;
    }
  }
  ctx->count = count;
  return ctx->exhausted ? -1 : 0;
}

// Frees the points but not the context, and leaves it empty so that a second call does no harm.
void kglCTessFree(kglCTess *ctx) {
  if (!ctx) return;
  freeList(ctx->head);
  ctx->head = ctx->tail = nullptr;
  ctx->count = 0;
}

int kglSurfaceParamTangent(const kglSurface *surface, const double uv[2], const double duv[2],
                           double tangent[3]) {
  if (!surface || surface->type != KGL_SURFACE_NURB || !surface->data) return -1;
  // A zero direction in the parameter plane has no image on the surface.
  if (duv[0] == 0 && duv[1] == 0) return -1;
  // The first row receives the point followed by the derivative in v, the second the derivative in
  // u; the result is their sum weighted by duv, as the chain rule has it.
  double row0[6], row1[3], *rows[2] = {row0, row1};
  knrbSurfaceEvaluateDerivatives(static_cast<const knrbSurface *>(surface->data), uv[0], uv[1], 1,
                                 rows);
  const double *Su = row1, *Sv = row0 + 3;
  // Along one parameter alone the tangent is that partial's own direction.
  double du = duv[1] == 0 ? 1 : duv[0], dv = duv[0] == 0 ? 1 : duv[1];
  for (int c = 0; c < 3; c++) tangent[c] = du * Su[c] + dv * Sv[c];
  double length = kmdVectorLength(tangent);
  // Where the partials vanish or cancel there is no tangent. The negated comparison also catches
  // NaN.
  if (!(length > 0)) return -1;
  ikglScale3(tangent, 1 / length);
  return 0;
}
