// Curve conversions between 3-D space and a surface's parameter space, and
// between the parameter spaces of two surfaces. Exact forms where the
// geometry gives them (plane frames, lines and conics on iso-parameter
// lines, parameter lines lifted onto cones, cylinders, extrusions and ruled
// surfaces, affine maps between a plane and another surface); otherwise the
// curve's NURBS form goes through the sampling and fitting engine. Composite
// curves are converted member by member.
#include <algorithm>
#include <vector>

#include "ikgl.h"
#include "knrb.h"

namespace {

// Bits that disqualify a search result even though it is positive. A result carries a status and
// these bits together, so a test of its sign alone still lets far or undetermined points through.
constexpr int FAR_OR_UNDETERMINED =
    KGL_FIND_FAR | KGL_FIND_VERY_FAR | KGL_FIND_V_UNDETERMINED | KGL_FIND_U_UNDETERMINED;

bool oneOf(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The parameter-space line from a to b, or the two-point pslist of its ends
// when kgl_USE_PSLIST asks for point lists.
kglCurve *psLine(const double a[2], const double b[2]) {
  if (kglUsePslist) {
    const double points[2][3] = {{a[0], a[1], 0}, {b[0], b[1], 0}};
    return kglCurveCreatePslist(2, points);
  }
  double from[3] = {a[0], a[1], 0}, direction[3] = {b[0] - a[0], b[1] - a[1], 0};
  return kglCurveCreateLine(from, direction);
}

// The point of the curve at a fraction of its range, searched on the surface.
int searchAt(kglSurface *s, const kglCurve *c, double fraction, const double *seed, double uv[2],
             const kglTessSettings *settings) {
  // The fraction runs over the curve's own range: 0.25 of a range 2 to 6 evaluates at 3. A failed
  // evaluation gives -1, which fails the callers' sign tests just as a failed search does. The
  // found 3-D point Q is dropped, so the result bits are what tells near from far.
  double P[3], Q[3];
  if (kglCurveGetPoint(c, c->t0 + fraction * (c->t1 - c->t0), P) != 0) return -1;
  return kglSurfaceFindPoint(s, seed, P, uv, Q, nullptr, nullptr, settings);
}

bool clean(int result) { return result >= 1 && !(result & FAR_OR_UNDETERMINED); }

// The names cross over on purpose: where v is undetermined the curve touches a u pole, and where u
// is undetermined a v pole. Start and end results are marked separately, and one end may set both
// marks.
uint32_t poleMarks(int startResult, int endResult) {
  uint32_t marks = 0;
  if (startResult & KGL_FIND_V_UNDETERMINED) marks |= KGL_PSCURVE_STARTS_AT_U_POLE;
  if (startResult & KGL_FIND_U_UNDETERMINED) marks |= KGL_PSCURVE_STARTS_AT_V_POLE;
  if (endResult & KGL_FIND_V_UNDETERMINED) marks |= KGL_PSCURVE_ENDS_AT_U_POLE;
  if (endResult & KGL_FIND_U_UNDETERMINED) marks |= KGL_PSCURVE_ENDS_AT_V_POLE;
  return marks;
}

// Searches an end again with the surface held to the constant value of the
// iso-line, so that an end at a pole or seam takes the line's value.
int searchHeld(kglSurface *s, const kglCurve *c, double fraction, const double seed[2], int k,
               double value, double uv[2], const kglTessSettings *settings) {
  uint32_t flags;
  double u[2], v[2];
  kglSurfaceGetRangeState(s, &flags, u, v);
  // Equal limits shrink the range of coordinate k to the single value, so the search can move in
  // the other coordinate alone.
  double held[2] = {value, value};
  if (k == 0)
    kglSurfaceSetURange(s, held);
  else
    kglSurfaceSetVRange(s, held);
  int result = searchAt(s, c, fraction, seed, uv, settings);
  // The surface itself was changed for the search, so its range state is put back before
  // returning, whether or not the point was found.
  kglSurfaceSetRangeState(s, flags, u, v);
  return result;
}

// A circle or ellipse on an iso-parameter line of the surface.
kglCurve *ikglSurfaceConicToPSLine(kglSurface *s, const kglCurve *c,
                                   const kglTessSettings *settings) {
  using T = std::initializer_list<int>;
  if (!oneOf(s->type,
             T{KGL_SURFACE_CONE, KGL_SURFACE_CYLINDER, KGL_SURFACE_EXTRUDE, KGL_SURFACE_REVOLVE,
               KGL_SURFACE_RULED, KGL_SURFACE_SPHERE, KGL_SURFACE_TORUS}))
    return nullptr;
  // Tolerances for calling a coordinate constant scale with the surface's ranges: a span of 10
  // allows a difference below 1e-4.
  double f[2] = {(s->rangeU[1] - s->rangeU[0]) * 1e-5, (s->rangeV[1] - s->rangeV[0]) * 1e-5};
  double a[2], b[2], m[2];
  // Sampling starts just inside the ends because an end may lie on a seam or pole. The two ends of
  // a full circle are the same 3-D point, so searching there could not tell one side of the seam
  // from the other.
  if (!clean(searchAt(s, c, 0.01, nullptr, a, settings)) ||
      !clean(searchAt(s, c, 0.99, nullptr, b, settings)))
    return nullptr;
  int k; // the constant coordinate
  if (std::fabs(b[0] - a[0]) < f[0])
    k = 0;
  else if (std::fabs(b[1] - a[1]) < f[1])
    k = 1;
  else
    return nullptr;
  int w = 1 - k;
  // Two matching samples do not prove an iso-line, so the middle must keep the same constant value
  // too.
  if (!clean(searchAt(s, c, 0.5, nullptr, m, settings)) || std::fabs(m[k] - a[k]) >= f[k])
    return nullptr;
  // The middle must fall strictly between the samples in the varying coordinate. With samples at 6
  // and 1 and the middle at 0.2, the path wraps over a seam, and a straight parameter line would
  // run the wrong way round.
  if (!(std::min(a[w], b[w]) < m[w] && m[w] < std::max(a[w], b[w]))) return nullptr;
  double start[2], end[2];
  // Each end is seeded from its inner neighbour, which steers it to that side of a seam. A
  // positive result is enough here, since an end may be at a pole; its undetermined bits are
  // needed later for the pole marks.
  int rs = searchAt(s, c, 0, a, start, settings), re = searchAt(s, c, 1, b, end, settings);
  if (rs <= 0 || re <= 0) return nullptr;
  // Ends that disagree in the constant coordinate usually mean that one took an arbitrary value at
  // a pole or seam. Whichever end strays from its inner sample is searched again with that
  // sample's value held, and its result replaces the earlier one. If they still disagree, the
  // curve is left to the sampling engine.
  if (std::fabs(start[k] - end[k]) >= f[k]) {
    if (std::fabs(start[k] - a[k]) >= f[k] &&
        (rs = searchHeld(s, c, 0, a, k, a[k], start, settings)) <= 0)
      return nullptr;
    if (std::fabs(end[k] - b[k]) >= f[k] &&
        (re = searchHeld(s, c, 1, b, k, b[k], end, settings)) <= 0)
      return nullptr;
    if (std::fabs(start[k] - end[k]) >= f[k]) return nullptr;
  }
  kglCurve *line = psLine(start, end);
  line->flags |= poleMarks(rs, re);
  return line;
}

// Squared distance from P to the axis line, from |d x axis|^2 / |axis|^2, so the axis need not be
// a unit vector. With d = (3, 4, 5) and axis (0, 0, 2) the cross product is (8, -6, 0), and 100 /
// 4 gives 25. A zero axis falls back to the distance from the origin.
double axisDistance2(const double P[3], const double origin[3], const double axis[3]) {
  double d[3] = {P[0] - origin[0], P[1] - origin[1], P[2] - origin[2]}, c[3];
  kmdVectorCross(c, d, axis);
  double a2 = kmdVectorDot(axis, axis);
  return a2 > 0 ? kmdVectorDot(c, c) / a2 : kmdVectorDot(d, d);
}

// A line on a ruling of the surface.
kglCurve *ikglSurfaceLineToPSLine(kglSurface *s, const kglCurve *c,
                                  const kglTessSettings *settings) {
  using T = std::initializer_list<int>;
  if (!oneOf(s->type, T{KGL_SURFACE_CONE, KGL_SURFACE_CYLINDER, KGL_SURFACE_EXTRUDE,
                        KGL_SURFACE_PLANE, KGL_SURFACE_REVOLVE, KGL_SURFACE_RULED}))
    return nullptr;
  double a[2], b[2], P0[3], P1[3];
  // Both ends must be near and determined. A line that ends where u or v has no value, as at a
  // cone's apex, goes to the sampling engine instead.
  if (!clean(searchAt(s, c, 0, nullptr, a, settings)) ||
      !clean(searchAt(s, c, 1, nullptr, b, settings)))
    return nullptr;
  kglCurveGetPoint(c, c->t0, P0);
  kglCurveGetPoint(c, c->t1, P1);
  // Both ends get the start's u, which removes the rounding between two separate searches. The
  // exact equality matters later: ikglSurfacePSLineToCurve recognises a ruling by comparing the u
  // values with ==.
  if (s->type == KGL_SURFACE_CYLINDER) {
    b[0] = a[0];
  } else if (s->type == KGL_SURFACE_CONE || s->type == KGL_SURFACE_REVOLVE) {
    const double *origin, *axis;
    if (s->type == KGL_SURFACE_CONE) {
      auto *cone = static_cast<const kglConeData *>(s->data);
      origin = cone->origin, axis = cone->axisZ;
    } else {
      auto *revolve = static_cast<const kglRevolveData *>(s->data);
      origin = revolve->point, axis = revolve->axis;
    }
    // The end farther from the axis supplies u, because the same position error turns the angle
    // less there: 1e-6 is about 1e-6 radians at radius 1 but 1e-7 at radius 10. Squared distances
    // are enough for the comparison, and a tie takes the end's u.
    double d0 = axisDistance2(P0, origin, axis), d1 = axisDistance2(P1, origin, axis);
    if (d1 < d0)
      b[0] = a[0];
    else
      a[0] = b[0];
  } else {
    // Nothing here forces a shared u, so the straight parameter line is checked at its middle: the
    // surface point there must be found on the 3-D line with a result of exactly 1. Otherwise the
    // parameter path bends away from the line and the shortcut is refused.
    double middle[2] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}, M[3], Q[3], t;
    double seed = (c->t0 + c->t1) / 2;
    if (kglSurfaceGetPoint(s, middle, M) != 0 ||
        kglCurveFindPoint(c, &seed, M, &t, Q, settings) != 1)
      return nullptr;
  }
  return psLine(a, b);
}

// A parameter line of a cone or cylinder, extrusion or ruled surface lifted
// exactly: a ruling becomes a line, a cone or cylinder's constant v a circle.
kglCurve *ikglSurfacePSLineToCurve(kglSurface *s, const kglCurve *c) {
  double a[3], b[3], A[3], B[3];
  if (ikglCurveStart(c, a) != 0 || ikglCurveEnd(c, b) != 0) return nullptr;
  if (kglSurfaceGetPoint(s, a, A) != 0 || kglSurfaceGetPoint(s, b, B) != 0) return nullptr;
  double chord[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  switch (s->type) {
    case KGL_SURFACE_CONE:
    case KGL_SURFACE_CYLINDER: {
      // The comparisons are exact. A parameter line that is merely close to constant u or v gives
      // null and is fitted, rather than being forced onto a ruling or circle.
      if (a[0] == b[0]) return kglCurveCreateLine(A, chord);
      if (a[1] != b[1]) return nullptr;
      const double *origin, *x, *y, *z;
      // The factor stays 1 for a cylinder, so its radius has to be in the lengths of the frame's
      // axes already.
      double r = 1;
      if (s->type == KGL_SURFACE_CONE) {
        auto *cone = static_cast<const kglConeData *>(s->data);
        origin = cone->origin, x = cone->axisX, y = cone->axisY, z = cone->axisZ;
        // The cone's radius changes linearly with v: radius0 5 and slope -0.5 give 3 at v = 4 and
        // 0 at v = 10, the apex, where no circle exists and null is returned.
        r = cone->radius0 + cone->radiusSlope * a[1];
      } else {
        auto *frame = static_cast<const kglFrameData *>(s->data);
        origin = frame->origin, x = frame->axisX, y = frame->axisY, z = frame->axisZ;
      }
      if (r == 0) return nullptr;
      double centre[3] = {origin[0] + a[1] * z[0], origin[1] + a[1] * z[1],
                          origin[2] + a[1] * z[2]};
      kglCurve *circle = kglCurveCreateEllipse(centre, x, y, z, r, r);
      if (!circle) return nullptr;
      // The range must ascend, so the direction is carried by a reversal: u running from 3 to 1
      // becomes a reversed circle over 1 to 3.
      if (!(a[0] < b[0])) kglCurveReverse(circle);
      double range[2] = {std::min(a[0], b[0]), std::max(a[0], b[0])};
      kglCurveSetRange(circle, range);
      return circle;
    }
    case KGL_SURFACE_EXTRUDE:
    case KGL_SURFACE_RULED:
      // Constant v would follow the surface's defining curves, which need not be lines or circles,
      // so it is left to the fit.
      return a[0] == b[0] ? kglCurveCreateLine(A, chord) : nullptr;
    default:
      return nullptr;
  }
}

// The corner images that make a parameter-space map affine: each must be
// found exactly (single, near, determined).
bool cornerImages(const kglSurface *from, const kglSurface *onto, double images[3][3],
                  const kglTessSettings *settings) {
  // An affine map of the plane is fixed by three points that are not in line: the range's origin,
  // its far u corner and its far v corner.
  const double corners[3][2] = {{from->rangeU[0], from->rangeV[0]},
                                {from->rangeU[1], from->rangeV[0]},
                                {from->rangeU[0], from->rangeV[1]}};
  for (int i = 0; i < 3; i++) {
    double P[3], Q[3], uv[2];
    if (kglSurfaceGetPoint(from, corners[i], P) != 0) return false;
    // A result of exactly 1 is demanded, stricter than clean(), because an error in one corner
    // would shift or skew the whole mapped curve.
    if (kglSurfaceFindPoint(onto, nullptr, P, uv, Q, nullptr, nullptr, settings) != 1) return false;
    images[i][0] = uv[0], images[i][1] = uv[1], images[i][2] = 0;
  }
  return true;
}

// A parameter-space curve carried between a plane and another surface whose
// parameters are an affine image of the plane's, or null.
kglCurve *ikglSurfacePSCurvePlaneMap(kglSurface *a, kglSurface *b, kglCurve *curve,
                                     const kglTessSettings *settings) {
  // The corners come from the surface that is not the plane and are searched on the plane. When
  // both are planes, b supplies the corners.
  const kglSurface *corners = a->type == KGL_SURFACE_PLANE ? b : a;
  const kglSurface *onto = corners == a ? b : a;
  double images[3][3];
  if (!cornerImages(corners, onto, images, settings)) return nullptr;
  const double O[3] = {corners->rangeU[0], corners->rangeV[0], 0};
  const double X[3] = {corners->rangeU[1] - corners->rangeU[0], 0, 0};
  const double Y[3] = {0, corners->rangeV[1] - corners->rangeV[0], 0};
  const double Z[3] = {0, 0, 1};
  double imageX[3], imageY[3];
  for (int c = 0; c < 3; c++) {
    imageX[c] = images[1][c] - images[0][c];
    imageY[c] = images[2][c] - images[0][c];
  }
  // The first frame is the destination and the second the source, so the two calls swap them
  // according to which space the curve lives in. With O = (0, 0), X = (2, 0), images[0] = (10, 5)
  // and imageX = (4, 0), the point (1, 0) lies halfway along X and lands on (12, 5).
  if (corners == a)
    return kglCurveTransformCopy(1, curve, images[0], imageX, imageY, Z, O, X, Y, Z);
  return kglCurveTransformCopy(1, curve, O, X, Y, Z, images[0], imageX, imageY, Z);
}

// Each point of a pslist found on B from A, seeded by the linear map of the
// ranges; null when a point is not found.
kglCurve *ikglSurfacePSListToPSList(kglSurface *a, kglSurface *b, kglCurve *curve,
                                    const kglTessSettings *settings) {
  const kglPointListData *list = static_cast<const kglPointListData *>(curve->data);
  if (list->count < 1) return nullptr;
  double k[2];
  const double *ra[2] = {a->rangeU, a->rangeV}, *rb[2] = {b->rangeU, b->rangeV};
  for (int d = 0; d < 2; d++) {
    double spanA = ra[d][1] - ra[d][0], spanB = rb[d][1] - rb[d][0];
    // A zero span on either surface gives a factor of 0, which avoids the division and seeds that
    // coordinate at the start of b's range.
    k[d] = spanA != 0 && spanB != 0 ? spanB / spanA : 0;
  }
  std::vector<double> points(3 * list->count);
  for (int i = 0; i < list->count; i++) {
    double P[3], Q[3], seed[2], *uv = &points[3 * i];
    if (kglSurfaceGetPoint(a, list->points[i], P) != 0) return nullptr;
    for (int d = 0; d < 2; d++) {
      double offset = (list->points[i][d] - ra[d][0]) * k[d];
      // The seed is clamped to b's range. With a over 0 to 2 and b over 10 to 14 the factor is 2:
      // 0.5 seeds 11, 3 is cut back to 14, and -1 gives 10.
      seed[d] = rb[d][0] + (offset > 0 ? std::min(offset, rb[d][1] - rb[d][0]) : 0);
    }
    // One missing point abandons the whole list, and the caller then turns to the sampling engine.
    // Far or undetermined points are accepted, as the sign alone is tested.
    if (kglSurfaceFindPoint(b, seed, P, uv, Q, nullptr, nullptr, settings) <= 0) return nullptr;
    uv[2] = 0;
  }
  kglCurve *result =
      kglCurveCreatePslist(list->count, reinterpret_cast<const double(*)[3]>(points.data()));
  if (result) {
    // The point count is unchanged, so keeping the source's range lets a parameter value refer to
    // the same list position on both curves.
    double range[2] = {curve->t0, curve->t1};
    kglCurveSetRange(result, range);
  }
  return result;
}

// The engine's samples of a curve, freed with the NURBS form on every path.
struct Sampled {
  kglCurve *nurbs = nullptr;
  kglPSSample *first = nullptr, *last = nullptr;
  int breakpoints = 0;
  // Starts negative so that a failed NURBS conversion, which leaves the constructor early, reads
  // as not ok(). After a successful run it holds the flag bits for the result.
  int marks = -1;
  // Borrowed from the caller and used again by fit(), so the settings must outlive this object.
  const kglTessSettings *settings;
  Sampled(int mode, kglCurve *curve, kglSurface *a, kglSurface *b, int branch,
          const kglTessSettings *settings)
      : settings(settings) {
    nurbs = kglCurveToNurb(curve, nullptr);
    if (!nurbs) return;
    marks = ikglPSSampleCurve(mode, source(), a, b, branch, &first, &last, &breakpoints, settings);
  }
  ~Sampled() {
    ikglPSSamplesFree(first);
    kglCurveRelease(nurbs);
  }
  // A copy would free the same samples and release the same NURBS curve a second time.
  Sampled(const Sampled &) = delete;
  Sampled &operator=(const Sampled &) = delete;
  // Reads through nurbs, so it and fit() may be called only after ok() has returned true.
  knrbCurve *source() const { return static_cast<knrbCurve *>(nurbs->data); }
  bool ok() const { return marks >= 0; }
  bool degenerate() const { return ikglPSSamplesDegenerate(first, last); }
  // The pslist of the samples' (u, v): every sample, or the first and last.
  kglCurve *pslist(bool every) const {
    std::vector<double> points;
    // Without every, the loop stops after the first sample and the last is appended below. A lone
    // sample is therefore listed twice, keeping the list at two points.
    for (const kglPSSample *s = first; s; s = every ? s->next : nullptr)
      points.insert(points.end(), {s->targetPS[0], s->targetPS[1], 0});
    if (!every) points.insert(points.end(), {last->targetPS[0], last->targetPS[1], 0});
    return kglCurveCreatePslist((int)points.size() / 3,
                                reinterpret_cast<const double(*)[3]>(points.data()));
  }
  kglCurve *fit(int mode, kglSurface *a, kglSurface *b) const {
    return ikglPSFitRuns(mode, source(), a, b, first, last, breakpoints, settings);
  }
};

// A curve lying at a pole: a two-point pslist, marked as a pole and where
// its direction is undetermined.
uint32_t poleListMarks(int searchBits) {
  // When both bits are set, the v test wins and the u marks are not added.
  if (searchBits & KGL_FIND_V_UNDETERMINED) return 0x640;
  if (searchBits & KGL_FIND_U_UNDETERMINED) return 0x6040;
  return 0;
}

// Converts a composite member by member over its range; other curves go
// straight to the single-curve form.
template <typename Convert>
kglCurve *convertComposite(kglCurve *curve, Convert convert) {
  if (curve->type != KGL_CURVE_COMPOSITE) return convert(curve);
  const kglPointListData *list = static_cast<const kglPointListData *>(curve->data);
  int n = list->count;
  double t0 = curve->t0, t1 = curve->t1;
  // The limits are cast to int below, which is undefined for infinite values, so an unbounded
  // composite is refused.
  if (n < 1 || !std::isfinite(t0) || !std::isfinite(t1)) return nullptr;
  // Member i covers the parameters i to i + 1. Capping at n makes a start at or past the end give
  // first > last, which counts as failure.
  int first = t0 <= 0 ? 0 : (int)std::min<double>(std::trunc(t0), n);
  int last = n - 1;
  // An end on a whole number belongs to the member before it: t1 = 3 stops at member 2, as does t1
  // = 2.5. Without the step back, member 3 would be converted over an empty range.
  if (t1 <= n - 1) last = (int)std::trunc(t1) - (t1 == std::trunc(t1) ? 1 : 0);
  std::vector<kglCurve *> converted;
  bool failed = first > last;
  for (int i = first; i <= last && !failed; i++) {
    kglCurve *member = list->curves[i];
    if (!member) {
      failed = true;
      break;
    }
    uint32_t flags;
    double saved[2];
    kglCurveGetFlags(member, &flags, saved);
    double range[2] = {saved[0], saved[1]}, length = saved[1] - saved[0];
    // The part of the composite's range inside this member is scaled to the member's own range.
    // For a member over 0 to 8, t0 = 1.25 starts member 1 at 2, and t1 = 2.5 ends member 2 at 4.
    if (t0 > i) range[0] = saved[0] + (t0 - i) * length;
    if (t1 < i + 1) range[1] = saved[1] - (i + 1 - t1) * length;
    if (range[0] != saved[0] || range[1] != saved[1]) kglCurveSetRange(member, range);
    kglCurve *done = convertComposite(member, convert);
    // The member is trimmed in place, so its range and flags are restored before the result is
    // examined. This also clears a degenerate flag that the conversion may have set on it.
    kglCurveSetFlags(member, flags, saved);
    if (!done)
      failed = true;
    else
      converted.push_back(done);
  }
  kglCurve *result =
      failed ? nullptr : kglCurveCreateComposite((int)converted.size(), converted.data());
  if (!result) {
    // Without a composite to hold them, the members converted so far still belong to this function
    // and are released here.
    for (kglCurve *c : converted) kglCurveRelease(c);
    return nullptr;
  }
  // Members are converted in list order whatever the composite's direction, so a reversed source
  // needs its result reversed as a whole.
  if (!kglCurveIsForward(curve)) kglCurveReverse(result);
  return result;
}

bool usable(const kglSurface *surface, const kglCurve *curve) {
  return surface && surface->data && curve && curve->data;
}

} // namespace

// Tries the cheapest exact form first: plane, single point, conic or line, then sampling. A null
// from the plane or line and conic steps means the form does not apply and the next is tried. The
// input curve may be flagged degenerate on the way.
kglCurve *ikglSurfaceCurveToPSCurve(kglSurface *surface, kglCurve *curve, int branch,
                                    const kglTessSettings *settings) {
  if (!usable(surface, curve)) return nullptr;
  if (surface->type == KGL_SURFACE_PLANE)
    if (kglCurve *copy = kglPlaneCurveToPSCurve(surface, curve)) return copy;
  // An empty range has no direction to follow, so its one point is searched once and listed twice,
  // with pole marks taken from the search bits.
  if (curve->t0 == curve->t1) {
    curve->flags |= KGL_CURVE_DEGENERATE_FLAG;
    double P[3], Q[3], uv[2];
    if (kglCurveGetPoint(curve, curve->t0, P) != 0) return nullptr;
    int result = kglSurfaceFindPoint(surface, nullptr, P, uv, Q, nullptr, nullptr, settings);
    if (result < 0) return nullptr;
    const double points[2][3] = {{uv[0], uv[1], 0}, {uv[0], uv[1], 0}};
    kglCurve *list = kglCurveCreatePslist(2, points);
    list->flags |= poleListMarks(result);
    return list;
  }
  kglCurve *shortcut = nullptr;
  if (curve->type == KGL_CURVE_CIRCLE || curve->type == KGL_CURVE_ELLIPSE)
    shortcut = ikglSurfaceConicToPSLine(surface, curve, settings);
  else if (curve->type == KGL_CURVE_LINE)
    shortcut = ikglSurfaceLineToPSLine(surface, curve, settings);
  if (shortcut) return shortcut;
  Sampled sampled(KGL_3D_TO_PS, curve, surface, nullptr, branch, settings);
  if (!sampled.ok()) return nullptr;
  kglCurve *result;
  // Tested before the pslist option and the fit, because samples that collapse to a point leave
  // nothing to fit.
  if (sampled.degenerate()) {
    curve->flags |= KGL_CURVE_DEGENERATE_FLAG;
    result = sampled.pslist(false);
    if (result) result->flags |= poleListMarks(sampled.first->bits);
  } else if (kglUsePslist) {
    result = sampled.pslist(true);
  } else {
    result = sampled.fit(KGL_3D_TO_PS, surface, nullptr);
  }
  // Applies to all three sampled forms, and ok() has ruled out a negative value, which would set
  // nearly every flag. The shortcuts returned earlier do not pass through here.
  if (result) result->flags |= (uint32_t)sampled.marks;
  return result;
}

kglCurve *ikglSurfacePSCurveToCurve(kglSurface *surface, kglCurve *curve,
                                    const kglTessSettings *settings) {
  if (!usable(surface, curve)) return nullptr;
  kglCurve *exact = nullptr;
  if (surface->type == KGL_SURFACE_PLANE)
    exact = kglPlanePSCurveToCurve(surface, curve);
  else if (curve->type == KGL_CURVE_LINE)
    exact = ikglSurfacePSLineToCurve(surface, curve);
  if (exact) return exact;
  Sampled sampled(KGL_PS_TO_3D, curve, surface, nullptr, 0, settings);
  if (!sampled.ok()) return nullptr;
  // The result is a 3-D curve, so a collapsed one becomes a degenerate point curve and
  // kglUsePslist is not consulted.
  if (sampled.degenerate()) return kglCurveCreateDegenerate(sampled.first->target3D);
  return sampled.fit(KGL_PS_TO_3D, surface, nullptr);
}

kglCurve *ikglSurfacePSCurveToPSCurve(kglSurface *a, kglCurve *curve, kglSurface *b,
                                      const kglTessSettings *settings) {
  if (!usable(a, curve) || !b || !b->data) return nullptr;
  kglCurve *exact = nullptr;
  // A plane on either side takes precedence over the list form. If its affine map fails, even a
  // pslist goes on to sampling, not to the point-by-point search.
  if (a->type == KGL_SURFACE_PLANE || b->type == KGL_SURFACE_PLANE)
    exact = ikglSurfacePSCurvePlaneMap(a, b, curve, settings);
  else if (curve->type == KGL_CURVE_PSLIST)
    exact = ikglSurfacePSListToPSList(a, b, curve, settings);
  if (exact) return exact;
  Sampled sampled(KGL_PS_TO_PS, curve, a, b, 0, settings);
  if (!sampled.ok()) return nullptr;
  if (sampled.degenerate()) return sampled.pslist(false);
  if (kglUsePslist) return sampled.pslist(true);
  return sampled.fit(KGL_PS_TO_PS, a, b);
}

kglCurve *kglSurfaceCurveToPSCurve(kglSurface *surface, kglCurve *curve,
                                   const kglTessSettings *settings) {
  // Checked here because convertComposite reads the curve's type before the single-curve form gets
  // to test its arguments.
  if (!curve) return nullptr;
  return convertComposite(
      curve, [&](kglCurve *c) { return ikglSurfaceCurveToPSCurve(surface, c, 0, settings); });
}

kglCurve *kglSurfacePSCurveToCurve(kglSurface *surface, kglCurve *curve,
                                   const kglTessSettings *settings) {
  if (!curve) return nullptr;
  return convertComposite(
      curve, [&](kglCurve *c) { return ikglSurfacePSCurveToCurve(surface, c, settings); });
}

kglCurve *kglSurfacePSCurveToPSCurve(kglSurface *a, kglCurve *curve, kglSurface *b,
                                     const kglTessSettings *settings) {
  if (!curve) return nullptr;
  kglCurve *result = convertComposite(
      curve, [&](kglCurve *c) { return ikglSurfacePSCurveToPSCurve(a, c, b, settings); });
  // The single-curve form adds no sampling marks of its own, so the source's are carried over
  // here. The mask covers both values that poleListMarks can give, so a pole list stays marked
  // after moving to the other surface.
  if (result) result->flags |= curve->flags & 0x7740;
  return result;
}
