// Face tessellation: the lattice builders per surface type. Samples come from
// a curve that stands for the surface's widest line in each direction,
// tessellated with the chord and angle settings; NURBS lattices start from
// the box and are refined square by square.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ikglgrid.h"
#include "knrb.h"

uint8_t ikglSurfaceMin = 0, ikglSurfaceMax = 0;

namespace {

// Heap arrays of the curve tessellation, freed on every path.
struct Samples {
  double *params = nullptr;
  double (*points)[3] = nullptr;
  int count = 0;
  ~Samples() {
    std::free(params);
    std::free(points);
  }
};

const double *rangeU(const kglGrid *context) { return context->surface->rangeU; }
const double *rangeV(const kglGrid *context) { return context->surface->rangeV; }

int curveSamples(kglGrid *context, kglCurve *curve, int useV, Samples &out, bool withPoints) {
  out.count =
      kglGridCurveSamples(context, curve, useV, &out.params, withPoints ? &out.points : nullptr);
  return out.count >= 2 ? 0 : -1;
}

// The largest distance of a span's middle from its chord: what the samples
// leave of the curve.
double largestSagitta(const kglCurve *curve, const Samples &s) {
  double worst = 0, a[3], b[3], m[3];
  for (int i = 0; i + 1 < s.count; i++) {
    if (kglCurveGetPoint(curve, s.params[i], a) != 0 ||
        kglCurveGetPoint(curve, s.params[i + 1], b) != 0 ||
        kglCurveGetPoint(curve, (s.params[i] + s.params[i + 1]) / 2, m) != 0)
      continue;
    double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
           e[3] = {m[0] - a[0], m[1] - a[1], m[2] - a[2]}, c[3];
    kmdVectorCross(c, d, e);
    double l = kmdVectorLength(d);
    worst = std::max(worst, l > 0 ? kmdVectorLength(c) / l : kmdVectorLength(e));
  }
  return worst;
}

// Evenly spaced parameters over the range, as few as the chord height, the
// edge angle and the edge length allow on a circle of radius r: a circle's
// deviation is the same on every span, so even spans need the fewest.
int evenCircleSamples(kglGrid *context, const double range[2], double r, Samples &out) {
  const kglTessSettings &S = ikglGridSettings(context);
  double span = range[1] - range[0], widest = S.maxEdgeAngle > 0 ? S.maxEdgeAngle : 1.309;
  if (S.maxChordHeight < KGL_NOT_SET && r > S.maxChordHeight)
    widest = std::min(widest, 2 * std::acos(1 - S.maxChordHeight / r));
  if (S.maxEdgeLength > 0 && r > 0 && S.maxEdgeLength < 2 * r)
    widest = std::min(widest, 2 * std::asin(S.maxEdgeLength / (2 * r)));
  double spans = std::max(1.0, std::ceil(std::fabs(span) / widest - 1e-9));
  // As many samples as a curve may have points, no more.
  if (!(spans < S.maxCurvePoints || S.maxCurvePoints <= 0) || !(spans < INT32_MAX))
    return ikglGridExhausted(context, KGL_ERR_GRID_SAMPLE_BOUND, "samples",
                             (long long)std::min(spans, 1e18));
  int n = (int)spans;
  out.count = n + 1;
  out.params = (double *)std::malloc(sizeof(double) * out.count);
  for (int k = 0; k <= n; k++) out.params[k] = range[0] + span * k / n;
  out.params[n] = range[1];
  return 0;
}

// The samples of a circle made for the purpose (centre, axes carrying the
// radius): its tessellation, or even spans (on a surface curved both ways,
// whose loops seldom follow its lattice lines); with sagitta given, also what
// they leave of the circle.
int circleSamples(kglGrid *context, const double centre[3], const double *x, const double *y,
                  const double *z, double radius, int useV, Samples &out, bool even = false,
                  double *sagitta = nullptr) {
  kglCurve *circle = kglCurveCreateCircle(centre, x, y, z, radius);
  if (!circle) return -1;
  int result = 0;
  if (even) {
    auto *conic = static_cast<const kglConicData *>(circle->data);
    double r = std::max(kmdVectorLength(conic->axisX), kmdVectorLength(conic->axisY));
    result = evenCircleSamples(context, useV ? rangeV(context) : rangeU(context), r, out);
  } else {
    result = curveSamples(context, circle, useV, out, false);
  }
  if (result == 0 && sagitta) *sagitta = largestSagitta(circle, out);
  kglCurveRelease(circle);
  return result;
}

// On a surface curved both ways the deviations of the two directions add up
// inside a square. The first direction is sampled to a share of the chord
// height, the second to what the first left of it: the lattice builder works
// to a copy of the face's settings with that height, the face's own settings
// (and the process-wide ones) staying as they are.
struct ChordShare {
  kglGrid *context;
  const kglTessSettings *saved;
  kglTessSettings face, share;
  ChordShare(kglGrid *grid, double fraction)
      : context(grid), saved(grid->settings), face(ikglGridSettings(grid)), share(face) {
    set(fraction * face.maxChordHeight);
    context->settings = &share;
  }
  // The second direction's height, after the first left sagitta.
  void rest(double sagitta) {
    set(std::max(face.maxChordHeight - sagitta, 0.25 * face.maxChordHeight));
  }
  void set(double height) {
    if (face.maxChordHeight < KGL_NOT_SET) kglTessSettingsSetMaxChordHeight(&share, height);
  }
  ~ChordShare() { context->settings = saved; }
  ChordShare(const ChordShare &) = delete;
  ChordShare &operator=(const ChordShare &) = delete;
};
constexpr double KGL_GRID_FIRST_SHARE = 0.5;

int lattice(kglGrid *context, const Samples &u, int nV, const double *v,
            const uint8_t *orient = nullptr) {
  return kglGridCreateLattice(context, u.count, u.params, nV, v, orient);
}

int envByte(const char *name, int unset) {
  const char *value = std::getenv(name);
  if (!value) return unset;
  return (uint8_t)std::atoi(value);
}

} // namespace

void ikglSurfaceLimits(uint8_t *min, uint8_t *max) {
  if (ikglSurfaceMax == 0) {
    ikglSurfaceMin = (uint8_t)envByte("kglSURFACE_MIN", 0);
    ikglSurfaceMax = (uint8_t)envByte("kglSURFACE_MAX", 30);
  }
  *min = ikglSurfaceMin;
  *max = ikglSurfaceMax;
}

int kglGridCurveSamples(kglGrid *context, kglCurve *curve, int useV, double **params,
                        double (**points)[3]) {
  *params = nullptr;
  if (points) *points = nullptr;
  uint32_t flags;
  double saved[2];
  kglCurveGetFlags(curve, &flags, saved);
  double range[2] = {useV ? rangeV(context)[0] : rangeU(context)[0],
                     useV ? rangeV(context)[1] : rangeU(context)[1]};
  kglCurveSetRange(curve, range);
  kglCTess tess{};
  tess.curve = curve;
  tess.forward = 1;
  tess.settings = &ikglGridSettings(context);
  int n = -1;
  if (kglCTessRun(&tess) == 0) n = kglCTessGetPoints(&tess, params, nullptr, points);
  if (tess.exhausted) context->exhausted = 1;
  kglCTessFree(&tess);
  kglCurveSetFlags(curve, flags, saved);
  return n;
}

double *kglGridRangeSamples(kglGrid *context, int useU) {
  auto *out = (double *)std::malloc(2 * sizeof(double));
  const double *r = useU ? rangeU(context) : rangeV(context);
  out[0] = r[0], out[1] = r[1];
  return out;
}

int kglGridCreateBoxLattice(kglGrid *context) {
  return kglGridCreateLattice(context, 2, rangeU(context), 2, rangeV(context), nullptr);
}

int kglGridCreateConeLattice(kglGrid *context) {
  auto *cone = static_cast<const kglConeData *>(context->surface->data);
  const double *v = rangeV(context);
  double radius = std::max(std::fabs(cone->radius0 + cone->radiusSlope * v[0]),
                           std::fabs(cone->radius0 + cone->radiusSlope * v[1]));
  Samples u;
  if (circleSamples(context, cone->origin, cone->axisX, cone->axisY, cone->axisZ, radius, 0, u) !=
      0)
    return -1;
  if (cone->apexV > v[0] && cone->apexV < v[1]) {
    double vs[3] = {v[0], cone->apexV, v[1]};
    return lattice(context, u, 3, vs);
  }
  return lattice(context, u, 2, v);
}

int kglGridCreateCylinderLattice(kglGrid *context) {
  auto *frame = static_cast<const kglFrameData *>(context->surface->data);
  Samples u;
  if (circleSamples(context, frame->origin, frame->axisX, frame->axisY, frame->axisZ, 1, 0, u) != 0)
    return -1;
  return lattice(context, u, 2, rangeV(context));
}

int kglGridCreateExtrudeLattice(kglGrid *context) {
  auto *extrude = static_cast<const kglExtrudeData *>(context->surface->data);
  Samples u;
  if (!extrude->curve || curveSamples(context, extrude->curve, 0, u, false) != 0) return -1;
  return lattice(context, u, 2, rangeV(context));
}

int kglGridCreateSphereLattice(kglGrid *context) {
  ChordShare chord(context, KGL_GRID_FIRST_SHARE);
  auto *frame = static_cast<const kglFrameData *>(context->surface->data);
  const double *v = rangeV(context);
  double radius = 1, sagitta = 0;
  if (std::sin(v[0]) * std::sin(v[1]) > 0)
    radius = std::max(std::fabs(std::cos(v[0])), std::fabs(std::cos(v[1])));
  Samples u, vs;
  if (circleSamples(context, frame->origin, frame->axisX, frame->axisY, frame->axisZ, radius, 0, u,
                    true, &sagitta) != 0)
    return -1;
  chord.rest(sagitta);
  if (circleSamples(context, frame->origin, frame->axisX, frame->axisZ, nullptr, 1, 1, vs, true) !=
      0)
    return -1;
  return lattice(context, u, vs.count, vs.params);
}

int kglGridCreateTorusLattice(kglGrid *context) {
  ChordShare chord(context, KGL_GRID_FIRST_SHARE);
  auto *torus = static_cast<const kglTorusData *>(context->surface->data);
  const double *v = rangeV(context);
  double p0[3], p1[3], uv0[2] = {0, v[0]}, uv1[2] = {0, v[1]};
  if (kglSurfaceGetPoint(context->surface, uv0, p0) != 0 ||
      kglSurfaceGetPoint(context->surface, uv1, p1) != 0)
    return -1;
  for (int k = 0; k < 3; k++) p0[k] -= torus->origin[k], p1[k] -= torus->origin[k];
  double m = std::max(std::fabs(kmdVectorDot(torus->unitMajorX, p0)),
                      std::fabs(kmdVectorDot(torus->unitMajorX, p1)));
  double major = (kmdVectorLength(torus->majorAxisX) + kmdVectorLength(torus->majorAxisY)) / 2;
  double minor = (kmdVectorLength(torus->minorAxisX) + kmdVectorLength(torus->minorAxisY)) / 2;
  double radius = m / major;
  if (m >= major && kmdVectorDot(torus->majorAxisZ, p0) * kmdVectorDot(torus->majorAxisZ, p1) <
                        0) // passes the outside
    radius = minor / major + 1;
  Samples u, vs;
  double sagitta = 0;
  if (circleSamples(context, torus->origin, torus->majorAxisX, torus->majorAxisY, torus->majorAxisZ,
                    radius, 0, u, true, &sagitta) != 0)
    return -1;
  chord.rest(sagitta);
  if (circleSamples(context, torus->origin, torus->minorAxisX, torus->minorAxisY, torus->minorAxisZ,
                    1, 1, vs, true) != 0)
    return -1;
  return lattice(context, u, vs.count, vs.params);
}

double kglRevolveLargestRadius(kglRevolveData *revolve, int n, const double (*points)[3]) {
  if (n < 1) return 0;
  const double *a = revolve->axis;
  double best = 0, far[3] = {0, 0, 0}, first[3] = {0, 0, 0};
  bool haveFirst = false;
  for (int i = 0; i < n; i++) {
    double d[3] = {points[i][0] - revolve->point[0], points[i][1] - revolve->point[1],
                   points[i][2] - revolve->point[2]};
    double along = kmdVectorDot(d, a);
    double squared = kmdVectorDot(d, d) - along * along;
    if (squared > 0 && !haveFirst) ikglCopy3(first, d), haveFirst = true;
    if (squared > best) best = squared, ikglCopy3(far, d);
  }
  if (best <= 0) return 0;
  double t[3], check[3];
  kmdVectorCross(t, a, far);
  ikglNormalise3(t);
  kmdVectorCross(check, a, first);
  if (kmdVectorDot(check, t) < 0) ikglScale3(t, -1);
  ikglCopy3(revolve->planeNormal, t);
  return std::sqrt(best);
}

int kglGridCreateRevolveLattice(kglGrid *context) {
  ChordShare chord(context, KGL_GRID_FIRST_SHARE);
  auto *revolve = static_cast<kglRevolveData *>(context->surface->data);
  Samples profile;
  if (!revolve->curve || curveSamples(context, revolve->curve, 1, profile, true) != 0) return -1;
  double radius = kglRevolveLargestRadius(revolve, profile.count, profile.points);
  if (radius <= 0)
    return kpgError(KGL_ERR_GRID_REVOLVE_RADIUS, 2,
                    "Largest radius calc. failed in kglGridCreateRevolveLattice\n");
  double r[3];
  kmdVectorCross(r, revolve->axis, revolve->planeNormal);
  ikglNormalise3(r);
  int n = profile.count;
  std::vector<double> side(n);
  for (int i = 0; i < n; i++) {
    double d[3] = {profile.points[i][0] - revolve->point[0],
                   profile.points[i][1] - revolve->point[1],
                   profile.points[i][2] - revolve->point[2]};
    side[i] = kmdVectorDot(d, r);
  }
  std::vector<uint8_t> orient(n, 1);
  for (int j = 1; j < n; j++) {
    double s = std::fabs(side[j]) > std::fabs(side[j - 1]) ? side[j] : side[j - 1];
    orient[j] = s >= 0 ? 1 : 0;
  }
  // The bytes tell the spans on either side of the axis apart; which side
  // keeps the parameters' winding follows from the surface's normal.
  double um = (rangeU(context)[0] + rangeU(context)[1]) / 2;
  for (int j = 1; j < n; j++) {
    int sense =
        ikglGridParamSense(context->surface, um, (profile.params[j - 1] + profile.params[j]) / 2);
    if (sense == 0) continue;
    if ((sense > 0) != (orient[j] == 1))
      for (int k = 0; k < n; k++) orient[k] ^= 1;
    break;
  }
  chord.rest(largestSagitta(revolve->curve, profile));
  Samples u;
  if (circleSamples(context, revolve->point, r, revolve->planeNormal, nullptr, radius, 0, u,
                    true) != 0)
    return -1;
  return lattice(context, u, n, profile.params, orient.data());
}

namespace {

// A ruled curve's samples over the surface's U range mapped into the
// curve's own range, brought back to the surface's parameters.
int ruledSamples(kglGrid *context, kglCurve *curve, std::vector<double> &out) {
  double t0 = curve->t0, t1 = curve->t1, span = t1 - t0;
  double saved[2] = {rangeU(context)[0], rangeU(context)[1]};
  double mapped[2] = {t0 + saved[0] * span, t0 + saved[1] * span};
  kglSurface *surface = context->surface;
  surface->rangeU[0] = mapped[0], surface->rangeU[1] = mapped[1];
  Samples s;
  int result = curveSamples(context, curve, 0, s, false);
  surface->rangeU[0] = saved[0], surface->rangeU[1] = saved[1];
  if (result != 0) return -1;
  for (int i = 0; i < s.count; i++)
    out.push_back(span != 0 ? (s.params[i] - t0) / span : s.params[i]);
  return 0;
}

} // namespace

int kglGridCreateRuledLattice(kglGrid *context) {
  auto *ruled = static_cast<const kglRuledData *>(context->surface->data);
  std::vector<double> a, b, merged;
  if (!ruled->curve1 || !ruled->curve2 || ruledSamples(context, ruled->curve1, a) != 0 ||
      ruledSamples(context, ruled->curve2, b) != 0)
    return -1;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j])
      merged.push_back(a[i++]);
    else if (b[j] < a[i])
      merged.push_back(b[j++]);
    else
      merged.push_back(a[i]), i++, j++;
  }
  if (merged.size() < 2) return -1;
  return kglGridCreateLattice(context, (int)merged.size(), merged.data(), 2, rangeV(context),
                              nullptr);
}

// ---------------------------------------------------------------------------
// NURBS refinement
// ---------------------------------------------------------------------------

namespace {

// Splits the single square of the box lattice at the knot-based samples
// strictly inside its inner interval, left to right; each piece gets split
// count 1 in that direction.
void splitAtSamples(kglGrid *context, kglGridSquare *square, int direction, int n,
                    const double *x) {
  double step = direction == 0 ? context->stepU : context->stepV;
  int far = direction == 0 ? 1 : 3;
  double left =
      (direction == 0 ? square->c[0]->u : square->c[0]->v) + KGL_GRID_OUTSIDE_STEPS * step;
  double right =
      (direction == 0 ? square->c[far]->u : square->c[far]->v) - KGL_GRID_OUTSIDE_STEPS * step;
  auto setCount = [&](kglGridSquare *s) { (direction == 0 ? s->splitU : s->splitV) = 1; };
  for (int i = 1; i < n - 1; i++) {
    double at = ikglSnap(x[i], step);
    if (!(at > left && at < right)) continue;
    // The fraction of the square's whole side, so that the line lies on the
    // sample itself.
    double s0 = direction == 0 ? square->c[0]->u : square->c[0]->v;
    double s1 = direction == 0 ? square->c[far]->u : square->c[far]->v;
    if (kglGridSquareSubDivide(context, square, direction, (at - s0) / (s1 - s0)) != 0) continue;
    setCount(square);
    square = square->next;
    left = at;
  }
  if (n > 2) setCount(square);
}

double turn(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Whether the segment p-q lies inside the face: no loop polygon segment
// crosses it or holds its middle, and a ray from the middle towards +u
// crosses the polygons an odd number of times.
bool insideLoops(const kglGrid *context, const double p[2], const double q[2]) {
  const double m[2] = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2};
  bool inside = false;
  for (int i = 0; i < context->loopCount; i++) {
    const double(*poly)[2] = context->polygons[i];
    for (int k = 0; k + 1 < context->counts[i]; k++) {
      const double *a = poly[k], *b = poly[k + 1];
      if (turn(p, q, a) * turn(p, q, b) < 0 && turn(a, b, p) * turn(a, b, q) < 0) return false;
      if (turn(a, b, m) == 0 && std::min(a[0], b[0]) <= m[0] && m[0] <= std::max(a[0], b[0]) &&
          std::min(a[1], b[1]) <= m[1] && m[1] <= std::max(a[1], b[1]))
        return false;
      if ((a[1] > m[1]) != (b[1] > m[1]) &&
          m[0] < a[0] + (m[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
        inside = !inside;
    }
  }
  return inside;
}

// Whether the side a-b (lattice direction d) lies past the chord height off
// the surface as the mesh will keep it: one lattice edge wholly inside the
// face whose middle lies that far from its nearest surface point. The point
// at the side's middle parameter bounds that distance from above, so the
// search for the nearest point runs only where that bound reaches the chord.
bool sidePastChord(kglGrid *context, const kglGridVertex *a, const kglGridVertex *b, int d) {
  const kglTessSettings &S = ikglGridSettings(context);
  double h2 = S.maxChordHeight * S.maxChordHeight;
  if (!a->edges[d] || a->edges[d]->end != b) return false;
  double uv[2] = {(a->u + b->u) / 2, (a->v + b->v) / 2}, m[3], q[3], foot[2];
  if (kglSurfaceGetPoint(context->surface, uv, q) != 0) return false;
  for (int k = 0; k < 3; k++) m[k] = (a->point[k] + b->point[k]) / 2, q[k] -= m[k];
  if (kmdVectorDot(q, q) < h2) return false;
  const double pa[2] = {a->u, a->v}, pb[2] = {b->u, b->v};
  if (!insideLoops(context, pa, pb)) return false;
  if (ikglSurfaceRefinePoint(context->surface, uv, m, foot, q, &S) < 0) return false;
  for (int k = 0; k < 3; k++) q[k] -= m[k];
  return kmdVectorDot(q, q) >= h2;
}

// The direction to halve a square in (0 halves its sides along u, 1 those
// along v) when one of its sides lies past the chord height, or -1.
int sidesPastChord(kglGrid *context, const kglGridSquare *square) {
  kglGridVertex *const *c = square->c;
  if (sidePastChord(context, c[0], c[1], 0) || sidePastChord(context, c[3], c[2], 0)) return 0;
  if (sidePastChord(context, c[0], c[3], 1) || sidePastChord(context, c[1], c[2], 1)) return 1;
  return -1;
}

// The refinement's tests measure points against the tangent plane at a
// square's centre, which misses a side that bends one way while the square
// bends the other: the sides the mesh keeps are measured on the finished
// lattice, and a square is halved across each side past the chord height.
void refineSides(kglGrid *context, int max) {
  for (kglGridSquare *square = context->squares; square && !context->exhausted;
       square = square->next)
    while (square->splitU + square->splitV < max) {
      int direction = sidesPastChord(context, square);
      if (direction < 0 || kglGridSquareSubDivide(context, square, direction, 0.5) != 0) break;
    }
}

} // namespace

int kglGridRefineNurb(kglGrid *context) {
  const kglTessSettings &S = ikglGridSettings(context);
  auto *nurbs = static_cast<knrbSurface *>(context->surface->data);
  int nU = 0, nV = 0;
  double *us = nullptr, *vs = nullptr;
  knrbSurfaceGridParameters(nurbs, S.maxChordHeight, &nU, &us, &nV, &vs);
  if (context->squares) {
    splitAtSamples(context, context->squares, 0, nU, us);
    std::vector<kglGridSquare *> columns;
    for (kglGridSquare *s = context->squares; s; s = s->next) columns.push_back(s);
    for (kglGridSquare *s : columns) splitAtSamples(context, s, 1, nV, vs);
  }
  std::free(us);
  std::free(vs);
  // Past the squares bound the face fails: refinement stops there.
  for (kglGridSquare *square = context->squares; square && !context->exhausted;
       square = square->next)
    kglGridRefineSquare(context, square, S.surfaceMin, S.surfaceMax, 3);
  refineSides(context, S.surfaceMax);
  return 0;
}

int kglGridRefineSquare(kglGrid *context, kglGridSquare *square, int min, int max, int flags) {
  int splits = 0;
  for (;;) {
    int depth = square->splitU + square->splitV;
    if (depth >= max) break;
    int test = depth < min ? flags : kglGridTestNurbSquare(context, square);
    if (test == 0) break;
    int made = 0;
    kglGridSquare *right = nullptr;
    if ((test & 1) && kglGridSquareSubDivide(context, square, 0, 0.5) == 0) {
      made++;
      right = square->next;
    }
    if (test & 2) {
      if (kglGridSquareSubDivide(context, square, 1, 0.5) == 0) made++;
      if (right && kglGridSquareSubDivide(context, right, 1, 0.5) == 0) made++;
    }
    if (made == 0) break;
    splits += made;
  }
  return 1 + splits;
}

namespace {

double angleBetween(const double a[3], const double b[3]) {
  double c = kmdVectorDot(a, b);
  if (c >= 1) return 0;
  if (c <= -1) return M_PI;
  return std::acos(c);
}

// Bit 0x1 (or 0x2) when the normals at the two ends turn away from the
// centre's unevenly or beyond the edge angle.
int normalTurn(const kglSurface *surface, double limit, const double a[2], const double b[2],
               const double *nC, int bit) {
  double nA[3], nB[3];
  if (kglSurfaceGetNormal(surface, a, nA) != 0 || kglSurfaceGetNormal(surface, b, nB) != 0)
    return 0;
  double alpha = angleBetween(nA, nC), beta = angleBetween(nB, nC), gamma = angleBetween(nB, nA);
  if (std::fabs(alpha - beta) >= limit || std::fabs(gamma - (alpha + beta)) >= limit) return bit;
  return 0;
}

} // namespace

int kglGridTestNurbSquare(kglGrid *context, kglGridSquare *square) {
  // A test evaluates the surface seventeen times.
  if (ikglGridSurfaceWork(context, 17) != 0) return 0;
  const kglTessSettings &S = ikglGridSettings(context);
  const kglSurface *surface = context->surface;
  double u0 = square->c[0]->u, v0 = square->c[0]->v, u1 = square->c[2]->u, v1 = square->c[2]->v;
  double uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
  double uq = (u0 + uc) / 2, u3q = (uc + u1) / 2, vq = (v0 + vc) / 2, v3q = (vc + v1) / 2;
  double centre[2] = {uc, vc}, pC[3], nC[3];
  if (kglSurfaceGetPoint(surface, centre, pC) != 0) return 0;
  bool normal = kglSurfaceGetNormal(surface, centre, nC) == 0;
  const double tests[8][2] = {{uc, v0}, {uc, v1}, {uc, v3q}, {uc, vq},
                              {u0, vc}, {u1, vc}, {uq, vc},  {u3q, vc}};
  double p[8][3], d[8] = {0};
  auto deviation = [&](const double q[3]) {
    double r[3] = {q[0] - pC[0], q[1] - pC[1], q[2] - pC[2]};
    return std::fabs(kmdVectorDot(r, nC));
  };
  for (int i = 0; i < 8; i++) {
    int answer = i < 4 ? 2 : 1;
    if (kglSurfaceGetPoint(surface, tests[i], p[i]) != 0) return 0;
    if (normal) {
      d[i] = deviation(p[i]);
      if (d[i] >= S.maxChordHeight) return answer;
    }
    if ((i & 1) && ikglCTessAngleTest(S.maxEdgeAngleCos, p[i - 1], p[i], pC) == 1) return answer;
  }
  if (!normal) return 0;
  auto compare = [&](int a, int b) { return d[a] > d[b] ? 1 : d[a] < d[b] ? 2 : 3; };
  const double corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  const int cornerPairs[4][2] = {{5, 0}, {6, 0}, {6, 1}, {5, 1}};
  const double quarters[4][2] = {{u3q, v3q}, {uq, v3q}, {uq, vq}, {u3q, vq}};
  const int quarterPairs[4][2] = {{6, 1}, {5, 1}, {5, 0}, {6, 0}};
  for (int pass = 0; pass < 2; pass++)
    for (int k = 0; k < 4; k++) {
      double q[3];
      if (kglSurfaceGetPoint(surface, pass ? quarters[k] : corners[k], q) != 0) return 0;
      const int *pair = pass ? quarterPairs[k] : cornerPairs[k];
      if (deviation(q) >= S.maxChordHeight) return compare(pair[0], pair[1]);
    }
  int bits = 0;
  if (square->splitU == 0) bits |= normalTurn(surface, S.maxEdgeAngle, tests[4], tests[5], nC, 1);
  if (square->splitV == 0) bits |= normalTurn(surface, S.maxEdgeAngle, tests[0], tests[1], nC, 2);
  return bits;
}
