// The least of the curve conversions between 3-D space and parameter space
// that the face code needs: the exact shortcuts (plane frames, lines and
// conics on iso-parameter lines, parameter lines lifted onto cones,
// cylinders, extrusions and ruled surfaces). The sampling and fitting engine
// behind the general case, composite curves and the transfer between two
// surfaces are not built: those report so and fail.
#include <algorithm>

#include "ikgl.h"

namespace {

constexpr int FAR_OR_UNDETERMINED =
    KGL_FIND_FAR | KGL_FIND_VERY_FAR | KGL_FIND_V_UNDETERMINED | KGL_FIND_U_UNDETERMINED;

// Returns null so that a caller can warn and fail in one return statement. A null argument gives
// null without this warning, which tells the two cases apart.
kglCurve *notBuilt(const char *operation, const char *what) {
  kpgWarning(1, "%s: %s is not built yet\n", operation, what);
  return nullptr;
}

bool oneOf(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

kglCurve *psLine(const double a[2], const double b[2]) {
  double from[3] = {a[0], a[1], 0}, direction[3] = {b[0] - a[0], b[1] - a[1], 0};
  return kglCurveCreateLine(from, direction);
}

// The point of the curve at a fraction of its range, searched on the surface.
int searchAt(kglSurface *s, const kglCurve *c, double fraction, const double *seed, double uv[2]) {
  double P[3], Q[3];
  if (kglCurveGetPoint(c, c->t0 + fraction * (c->t1 - c->t0), P) != 0) return -1;
  return kglSurfaceFindPoint(s, seed, P, uv, Q, nullptr, nullptr);
}

bool clean(int result) { return result >= 1 && !(result & FAR_OR_UNDETERMINED); }

// The names cross: a search that leaves v undetermined marks a U pole, one that leaves u
// undetermined a V pole.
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
               double value, double uv[2]) {
  // The range state is saved first and put back after the search, whatever its result, since
  // narrowing the range changes the caller's surface.
  uint32_t flags;
  double u[2], v[2];
  kglSurfaceGetRangeState(s, &flags, u, v);
  double held[2] = {value, value};
  if (k == 0)
    kglSurfaceSetURange(s, held);
  else
    kglSurfaceSetVRange(s, held);
  int result = searchAt(s, c, fraction, seed, uv);
  kglSurfaceSetRangeState(s, flags, u, v);
  return result;
}

// A circle or ellipse on an iso-parameter line of the surface.
kglCurve *conicToPSLine(kglSurface *s, const kglCurve *c) {
  using T = std::initializer_list<int>;
  if (!oneOf(s->type,
             T{KGL_SURFACE_CONE, KGL_SURFACE_CYLINDER, KGL_SURFACE_EXTRUDE, KGL_SURFACE_REVOLVE,
               KGL_SURFACE_RULED, KGL_SURFACE_SPHERE, KGL_SURFACE_TORUS}))
    return nullptr;
  // A coordinate counts as constant when it changes by less than a hundred-thousandth of the
  // surface's range: over a range of 0 to 2 that is 0.00002.
  double f[2] = {(s->rangeU[1] - s->rangeU[0]) * 1e-5, (s->rangeV[1] - s->rangeV[0]) * 1e-5};
  double a[2], b[2], m[2];
  // The first samples lie just inside the curve, since at its very ends a seam or pole could give
  // a misleading coordinate.
  if (!clean(searchAt(s, c, 0.01, nullptr, a)) || !clean(searchAt(s, c, 0.99, nullptr, b)))
    return nullptr;
  int k; // the constant coordinate
  if (std::fabs(b[0] - a[0]) < f[0])
    k = 0;
  else if (std::fabs(b[1] - a[1]) < f[1])
    k = 1;
  else
    return nullptr;
  int w = 1 - k;
  if (!clean(searchAt(s, c, 0.5, nullptr, m)) || std::fabs(m[k] - a[k]) >= f[k]) return nullptr;
  // The other coordinate must run on through the middle. A full circle starting at u = 3 on a
  // range of 0 to 6.283 gives about 3.06, 6.14 and 2.94; the middle value is not between the
  // others, so this seam crossing is declined.
  if (!(std::min(a[w], b[w]) < m[w] && m[w] < std::max(a[w], b[w]))) return nullptr;
  double start[2], end[2];
  // The nearby samples seed the search for the ends. A pole is allowed here, unlike at the
  // samples, and is recorded in the line's flags below.
  int rs = searchAt(s, c, 0, a, start), re = searchAt(s, c, 1, b, end);
  if (rs <= 0 || re <= 0) return nullptr;
  // When the ends disagree on the constant, an end that strayed from its own sample is searched
  // again with the coordinate held there; if they still differ, the curve is declined.
  if (std::fabs(start[k] - end[k]) >= f[k]) {
    if (std::fabs(start[k] - a[k]) >= f[k] && (rs = searchHeld(s, c, 0, a, k, a[k], start)) <= 0)
      return nullptr;
    if (std::fabs(end[k] - b[k]) >= f[k] && (re = searchHeld(s, c, 1, b, k, b[k], end)) <= 0)
      return nullptr;
    if (std::fabs(start[k] - end[k]) >= f[k]) return nullptr;
  }
  kglCurve *line = psLine(start, end);
  line->flags |= poleMarks(rs, re);
  return line;
}

// Squared distance from the axis line, as |d x axis|^2 / |axis|^2, so axis need not be a unit
// vector. With d = (3, 0, 5) and axis (0, 0, 2) the cross product is (0, -6, 0), giving 36 / 4 =
// 9. A zero axis falls back to the distance from origin.
double axisDistance2(const double P[3], const double origin[3], const double axis[3]) {
  double d[3] = {P[0] - origin[0], P[1] - origin[1], P[2] - origin[2]}, c[3];
  kmdVectorCross(c, d, axis);
  double a2 = kmdVectorDot(axis, axis);
  return a2 > 0 ? kmdVectorDot(c, c) / a2 : kmdVectorDot(d, d);
}

// A line on a ruling of the surface.
kglCurve *lineToPSLine(kglSurface *s, const kglCurve *c) {
  using T = std::initializer_list<int>;
  if (!oneOf(s->type, T{KGL_SURFACE_CONE, KGL_SURFACE_CYLINDER, KGL_SURFACE_EXTRUDE,
                        KGL_SURFACE_PLANE, KGL_SURFACE_REVOLVE, KGL_SURFACE_RULED}))
    return nullptr;
  double a[2], b[2], P0[3], P1[3];
  if (!clean(searchAt(s, c, 0, nullptr, a)) || !clean(searchAt(s, c, 1, nullptr, b)))
    return nullptr;
  kglCurveGetPoint(c, c->t0, P0);
  kglCurveGetPoint(c, c->t1, P1);
  // A straight line on a cylinder runs along its axis, so u cannot change; copying it removes
  // search noise and lets psLineToCurve's exact comparison recognise the ruling.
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
    double d0 = axisDistance2(P0, origin, axis), d1 = axisDistance2(P1, origin, axis);
    // Close to the axis a small error in position is a large error in angle, so the end farther
    // out supplies u for both. On equal distances the second end supplies it.
    if (d1 < d0)
      b[0] = a[0];
    else
      a[0] = b[0];
  } else {
    // Nothing yet shows that the straight line between a and b follows the curve, so its middle is
    // lifted to 3-D and has to be found on the curve.
    double middle[2] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}, M[3], Q[3], t;
    double seed = (c->t0 + c->t1) / 2;
    if (kglSurfaceGetPoint(s, middle, M) != 0 || kglCurveFindPoint(c, &seed, M, &t, Q) != 1)
      return nullptr;
  }
  return psLine(a, b);
}

// A parameter line of a cone or cylinder, extrusion or ruled surface lifted
// exactly: a ruling becomes a line, a cone or cylinder's constant v a circle.
kglCurve *psLineToCurve(kglSurface *s, const kglCurve *c) {
  double a[3], b[3], A[3], B[3];
  if (ikglCurveStart(c, a) != 0 || ikglCurveEnd(c, b) != 0) return nullptr;
  if (kglSurfaceGetPoint(s, a, A) != 0 || kglSurfaceGetPoint(s, b, B) != 0) return nullptr;
  double chord[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  switch (s->type) {
    case KGL_SURFACE_CONE:
    case KGL_SURFACE_CYLINDER: {
      // Comparisons are exact here: a line that slants by even a rounding error is neither ruling
      // nor circle and is declined.
      if (a[0] == b[0]) return kglCurveCreateLine(A, chord);
      if (a[1] != b[1]) return nullptr;
      const double *origin, *x, *y, *z;
      double r = 1;
      if (s->type == KGL_SURFACE_CONE) {
        auto *cone = static_cast<const kglConeData *>(s->data);
        origin = cone->origin, x = cone->axisX, y = cone->axisY, z = cone->axisZ;
        // axisX and axisY already carry the radius, so r is a factor on them. With factors 1 at v
        // = 0 and 0.5 at v = 1, v = 0.5 gives 0.75.
        r = cone->radius0 + cone->radiusSlope * a[1];
      } else {
        auto *frame = static_cast<const kglFrameData *>(s->data);
        origin = frame->origin, x = frame->axisX, y = frame->axisY, z = frame->axisZ;
      }
      // At the apex the circle shrinks to a point, so there is no ellipse to build.
      if (r == 0) return nullptr;
      double centre[3] = {origin[0] + a[1] * z[0], origin[1] + a[1] * z[1],
                          origin[2] + a[1] * z[2]};
      kglCurve *circle = kglCurveCreateEllipse(centre, x, y, z, r, r);
      if (!circle) return nullptr;
      if (!(a[0] < b[0])) kglCurveReverse(circle);
      double range[2] = {std::min(a[0], b[0]), std::max(a[0], b[0])};
      kglCurveSetRange(circle, range);
      return circle;
    }
    case KGL_SURFACE_EXTRUDE:
    case KGL_SURFACE_RULED:
      // Constant v would follow the profile curve, which need not be straight, so that case is
      // declined.
      return a[0] == b[0] ? kglCurveCreateLine(A, chord) : nullptr;
    default:
      return nullptr;
  }
}

} // namespace

kglCurve *ikglSurfaceCurveToPSCurve(kglSurface *surface, kglCurve *curve, int branch) {
  (void)branch; // only the general path has branches
  if (!surface || !curve || !curve->data) return nullptr;
  if (surface->type == KGL_SURFACE_PLANE)
    if (kglCurve *copy = kglPlaneCurveToPSCurve(surface, curve)) return copy;
  // A curve of zero range is a single point. It becomes a list of two equal points, so that the
  // result still has a start and an end; the caller's curve is flagged as degenerate too.
  if (curve->t0 == curve->t1) {
    curve->flags |= KGL_CURVE_DEGENERATE_FLAG;
    double P[3], Q[3], uv[2];
    kglCurveGetPoint(curve, curve->t0, P);
    int result = kglSurfaceFindPoint(surface, nullptr, P, uv, Q, nullptr, nullptr);
    if (result < 0) return nullptr;
    const double points[2][3] = {{uv[0], uv[1], 0}, {uv[0], uv[1], 0}};
    kglCurve *list = kglCurveCreatePslist(2, points);
    if (result & KGL_FIND_V_UNDETERMINED) list->flags |= 0x640;
    if (result & KGL_FIND_U_UNDETERMINED) list->flags |= 0x6040;
    return list;
  }
  kglCurve *shortcut = nullptr;
  if (curve->type == KGL_CURVE_CIRCLE || curve->type == KGL_CURVE_ELLIPSE)
    shortcut = conicToPSLine(surface, curve);
  else if (curve->type == KGL_CURVE_LINE)
    shortcut = lineToPSLine(surface, curve);
  // Null from a shortcut means that the curve is not one of its cases, so it ends in the warning
  // for the general path.
  if (shortcut) return shortcut;
  return notBuilt("kglSurfaceCurveToPSCurve", "the sampling and fitting of parameter-space curves");
}

kglCurve *kglSurfaceCurveToPSCurve(kglSurface *surface, kglCurve *curve) {
  if (curve && curve->type == KGL_CURVE_COMPOSITE)
    return notBuilt("kglSurfaceCurveToPSCurve", "the projection of composite curves");
  return ikglSurfaceCurveToPSCurve(surface, curve, 0);
}

kglCurve *kglSurfacePSCurveToCurve(kglSurface *surface, kglCurve *curve) {
  if (!surface || !curve || !curve->data) return nullptr;
  if (curve->type == KGL_CURVE_COMPOSITE)
    return notBuilt("kglSurfacePSCurveToCurve", "the lifting of composite curves");
  kglCurve *exact = nullptr;
  if (surface->type == KGL_SURFACE_PLANE)
    exact = kglPlanePSCurveToCurve(surface, curve);
  else if (curve->type == KGL_CURVE_LINE)
    exact = psLineToCurve(surface, curve);
  if (exact) return exact;
  return notBuilt("kglSurfacePSCurveToCurve", "the sampling and fitting of parameter-space curves");
}

kglCurve *kglSurfaceTransferPSCurve(kglSurface *surface, kglCurve *curve,
                                    kglSurface *otherSurface) {
  (void)surface, (void)curve, (void)otherSurface;
  kpgWarning(1, "kglSurfaceTransferPSCurve: parameter curve transfer is not built yet\n");
  return nullptr;
}
