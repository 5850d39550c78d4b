// Surface points and normals, and the range finisher that keeps a surface's
// ranges, closure and pole flags consistent with its type's natural ranges.
#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double HALF_PI = 1.5707963267948966;

// The components of a frame vector expression a * x + b * y (+ c * z).
void combine(double out[3], double a, const double x[3], double b, const double y[3]) {
  for (int i = 0; i < 3; i++) out[i] = a * x[i] + b * y[i];
}

void addScaled(double out[3], double s, const double v[3]) {
  for (int i = 0; i < 3; i++) out[i] += s * v[i];
}

// A parameter of a closed NURBS direction brought into its knot range.
double wrapKnots(double t, const knrbKnots *knots) {
  // The seam value last is returned as it is, not folded onto first, so evaluating at the end of
  // the range stays at the end. With knots from 0 to 4, t = 5.5 becomes 1.5. A null period or a
  // non-finite t is passed through unchanged, which also keeps fmod from dividing by zero.
  double first = knots->knots[0], last = knots->knots[knots->count - 1];
  double period = last - first;
  if (!(period > 0) || !std::isfinite(t) || (t >= first && t <= last)) return t;
  double wrapped = first + std::fmod(t - first, period);
  // fmod keeps the sign of its first argument, so a t below the range comes out below first and
  // needs one more period: with knots from 0 to 4, t = -1 gives -1 and then 3.
  return wrapped < first ? wrapped + period : wrapped;
}

// Each direction is wrapped on its own closed flag; an open direction goes to the evaluator as
// given, even outside its knots.
void nurbsParameters(const knrbSurface *nurbs, const double uv[2], double &u, double &v) {
  u = (nurbs->flags & KNRB_SURFACE_CLOSED_U) ? wrapKnots(uv[0], nurbs->uKnots) : uv[0];
  v = (nurbs->flags & KNRB_SURFACE_CLOSED_V) ? wrapKnots(uv[1], nurbs->vKnots) : uv[1];
}

// The parameter of a ruled surface's curve at u across its own range.
double ruledParameter(const kglCurve *curve, double u) {
  // Both curves of a ruled surface share one u from 0 to 1, though their own ranges may differ. A
  // curve running from 2 to 6 is read at 3 for u = 0.25.
  return curve->t0 + (curve->t1 - curve->t0) * u;
}

int ruledPoints(const kglRuledData *ruled, double u, double p1[3], double p2[3]) {
  if (!ruled->curve1 || !ruled->curve2) return -1;
  if (kglCurveGetPoint(ruled->curve1, ruledParameter(ruled->curve1, u), p1) != 0) return -1;
  return kglCurveGetPoint(ruled->curve2, ruledParameter(ruled->curve2, u), p2);
}

// Here v is the curve's own parameter, not a fraction of its range, and u is the turn in radians.
// The curve point is made relative to a point on the axis before the turn and moved back after it,
// because a quaternion turns about the origin.
int revolvePoint(const kglRevolveData *revolve, double u, double v, double point[3]) {
  double c[3], q[4];
  if (!revolve->curve || kglCurveGetPoint(revolve->curve, v, c) != 0) return -1;
  for (int i = 0; i < 3; i++) c[i] -= revolve->point[i];
  knrbRotationFromAxisAngle(q, revolve->axis, u);
  kmdQuaternionRotate(point, c, q);
  addScaled(point, 1, revolve->point);
  return 0;
}

void torusPoint(const kglTorusData *t, double u, double v, double point[3]) {
  double m[3], q[3];
  combine(m, std::cos(v), t->minorAxisX, std::sin(v), t->minorAxisY);
  // The minor circle offset is split into a part a away from the axis and a height h along it. The
  // split is right only while unitMajorX and majorAxisZ have unit length.
  double a = kmdVectorDot(m, t->unitMajorX), h = kmdVectorDot(m, t->majorAxisZ);
  combine(q, std::cos(u), t->majorAxisX, std::sin(u), t->majorAxisY);
  double lx = kmdVectorLength(t->majorAxisX), ly = kmdVectorLength(t->majorAxisY);
  double c = std::cos(u), s = std::sin(u);
  // The major axes may differ in length, so the outward part is weighted per axis. With equal
  // lengths, say 5 and 5, f is 5 and the weights f * c / lx and f * s / ly reduce to cos u and sin
  // u.
  double f = std::sqrt(lx * lx * c * c + ly * ly * s * s);
  ikglCopy3(point, t->origin);
  addScaled(point, 1, q);
  // A major axis of zero length drops its outward term instead of dividing by zero.
  if (lx != 0) addScaled(point, a * f * c / lx, t->unitMajorX);
  if (ly != 0) addScaled(point, a * f * s / ly, t->unitMajorY);
  addScaled(point, h, t->majorAxisZ);
}

// The point of the surface's own parameterisation, without offset.
int basePoint(const kglSurface *surface, const double uv[2], double point[3]) {
  double u = uv[0], v = uv[1];
  const void *data = surface->data;
  // Missing type data is treated as an unknown type and ends in the default error, so the cases
  // can cast and read data without their own null check.
  switch (data ? (int)surface->type : (int)KGL_SURFACE_UNKNOWN) {
    case KGL_SURFACE_CONE: {
      auto *cone = static_cast<const kglConeData *>(data);
      double radial[3];
      combine(radial, std::cos(u), cone->axisX, std::sin(u), cone->axisY);
      ikglCopy3(point, cone->origin);
      // The radius changes linearly with v and scales axisX and axisY. With radius0 = 2 and
      // radiusSlope = -0.5 it is 0 at v = 4, the apex, and negative beyond, which puts the point
      // on the opposite side of the axis.
      addScaled(point, cone->radius0 + cone->radiusSlope * v, radial);
      addScaled(point, v, cone->axisZ);
      return 0;
    }
    case KGL_SURFACE_CYLINDER: {
      auto *frame = static_cast<const kglFrameData *>(data);
      ikglCopy3(point, frame->origin);
      // No radius is read here: the lengths of axisX and axisY carry it. The sphere below uses its
      // frame the same way, on all three axes.
      addScaled(point, std::cos(u), frame->axisX);
      addScaled(point, std::sin(u), frame->axisY);
      addScaled(point, v, frame->axisZ);
      return 0;
    }
    case KGL_SURFACE_EXTRUDE: {
      auto *extrude = static_cast<const kglExtrudeData *>(data);
      if (!extrude->curve || kglCurveGetPoint(extrude->curve, u, point) != 0) return -1;
      // The curve is read at its own parameter u, while v counts lengths of direction, so v from 0
      // to 1 sweeps the whole of it.
      addScaled(point, v, extrude->direction);
      return 0;
    }
    case KGL_SURFACE_NURB: {
      auto *nurbs = static_cast<const knrbSurface *>(data);
      nurbsParameters(nurbs, uv, u, v);
      knrbSurfaceGetPoint(nurbs, u, v, point);
      return 0;
    }
    case KGL_SURFACE_PLANE: {
      auto *plane = static_cast<const kglPlaneData *>(data);
      ikglCopy3(point, plane->origin);
      addScaled(point, u, plane->axisX);
      addScaled(point, v, plane->axisY);
      return 0;
    }
    case KGL_SURFACE_REVOLVE:
      return revolvePoint(static_cast<const kglRevolveData *>(data), u, v, point);
    case KGL_SURFACE_RULED: {
      double p1[3], p2[3];
      if (ruledPoints(static_cast<const kglRuledData *>(data), u, p1, p2) != 0) return -1;
      // v = 0 lies on curve1 and v = 1 on curve2; v = 0.25 takes three quarters of p1 and one
      // quarter of p2.
      combine(point, 1 - v, p1, v, p2);
      return 0;
    }
    case KGL_SURFACE_SPHERE: {
      auto *frame = static_cast<const kglFrameData *>(data);
      ikglCopy3(point, frame->origin);
      // v is the latitude. At v = -pi/2 and pi/2 the cos v factor vanishes, so u no longer matters
      // and the whole edge meets in one pole.
      addScaled(point, std::cos(v) * std::cos(u), frame->axisX);
      addScaled(point, std::cos(v) * std::sin(u), frame->axisY);
      addScaled(point, std::sin(v), frame->axisZ);
      return 0;
    }
    case KGL_SURFACE_TORUS:
      torusPoint(static_cast<const kglTorusData *>(data), u, v, point);
      return 0;
    default:
      return kpgError(KGL_ERR_SURFACE_POINT_TYPE, 2, "kglSurfaceGetPoint Bad type %d\n",
                      surface->type);
  }
}

double middle(const double range[2]) { return (range[0] + range[1]) / 2; }

// Crosses the U direction with the slope of the side. Neither vector depends on the radius at v,
// so the normal does not vanish at the apex; v decides only the sign. The result is not of unit
// length, which kglSurfaceGetNormal sees to.
void coneNormal(const kglSurface *surface, double u, double v, double n[3]) {
  auto *cone = static_cast<const kglConeData *>(surface->data);
  double t[3], s[3];
  combine(t, -std::sin(u), cone->axisX, std::cos(u), cone->axisY);
  // At the apex the side test below would hang on rounding, so the middle of the V range decides
  // which side of the apex the surface lies on.
  if (std::fabs(v - cone->apexV) < 1e-4) v = middle(surface->rangeV);
  combine(s, cone->radiusSlope * std::cos(u), cone->axisX, cone->radiusSlope * std::sin(u),
          cone->axisY);
  addScaled(s, 1, cone->axisZ);
  // Beyond the apex the V direction runs the other way round the axis.
  if ((cone->radiusSlope > 0 && cone->apexV > v) || (cone->radiusSlope < 0 && cone->apexV < v))
    ikglScale3(s, -1);
  kmdVectorCross(n, t, s);
}

// The direction from the centre serves as the normal, which holds while the three axes are equally
// long. For a v past a pole, such as 2.0 where cos v is about -0.42, the U direction runs
// backwards and the normal is reversed to match.
void sphereNormal(const kglSurface *surface, double u, double v, double n[3]) {
  auto *frame = static_cast<const kglFrameData *>(surface->data);
  double radial[3];
  combine(radial, std::cos(u), frame->axisX, std::sin(u), frame->axisY);
  combine(n, std::cos(v), radial, std::sin(v), frame->axisZ);
  ikglNormalise3(n);
  // Near a pole cos v is no guide to the side: the middle of the range is.
  double c = std::fabs(std::cos(v)) < 0.0015 ? std::cos(middle(surface->rangeV)) : std::cos(v);
  if (c < 0) ikglScale3(n, -1);
}

void torusNormal(const kglSurface *surface, double u, double v, double n[3]) {
  auto *t = static_cast<const kglTorusData *>(surface->data);
  combine(n, std::cos(v), t->minorAxisX, std::sin(v), t->minorAxisY);
  ikglNormalise3(n);
  // With spindleCos above 1 the test is skipped: a unit normal's component along a unit axis
  // cannot exceed 1, so d would be negative for every v and all normals would be reversed.
  if (t->spindleCos <= 1) {
    double d = kmdVectorDot(n, t->unitMajorX) - t->spindleCos;
    if (std::fabs(d) < 0.0015) {
      double m[3];
      combine(m, std::cos(middle(surface->rangeV)), t->minorAxisX, std::sin(v), t->minorAxisY);
      ikglNormalise3(m);
      d = kmdVectorDot(m, t->unitMajorX) - t->spindleCos;
    }
    if (d < 0) ikglScale3(n, -1); // the part of the minor circle beyond the axis
  }
  // The normal so far belongs to the section at u = 0 and is now turned to u about the axis. The
  // call passes n as both input and output, so kmdQuaternionRotate must allow that.
  if (u != 0) {
    double q[4];
    kmdQuaternionFromAxisAngle(q, t->majorAxisZ, u);
    kmdQuaternionRotate(n, n, q);
  }
}

int revolveNormal(const kglRevolveData *revolve, double u, double v, double n[3]) {
  double tangent[3];
  if (!revolve->curve || kglCurveGetTangent(revolve->curve, v, tangent) != 0) return -1;
  // planeNormal stands in for the U direction at u = 0. The distance to the axis does not enter,
  // so the normal survives where the curve meets the axis and the true U derivative is zero.
  kmdVectorCross(n, revolve->planeNormal, tangent);
  if (u != 0) {
    double q[4];
    kmdQuaternionFromAxisAngle(q, revolve->axis, u);
    kmdQuaternionRotate(n, n, q);
  }
  return 0;
}

// Builds a normal at each end of the ruling through u, then blends the two by v. They are brought
// to unit length first so that the curve with the longer tangent does not outweigh the other.
int ruledNormal(const kglRuledData *ruled, double u, double v, double n[3]) {
  double p1[3], p2[3], t1[3], t2[3], d[3], n1[3], n2[3];
  if (ruledPoints(ruled, u, p1, p2) != 0) return -1;
  if (kglCurveGetTangent(ruled->curve1, ruledParameter(ruled->curve1, u), t1) != 0 ||
      kglCurveGetTangent(ruled->curve2, ruledParameter(ruled->curve2, u), t2) != 0)
    return -1;
  for (int i = 0; i < 3; i++) d[i] = p2[i] - p1[i];
  kmdVectorCross(n1, t1, d);
  kmdVectorCross(n2, t2, d);
  ikglNormalise3(n1);
  ikglNormalise3(n2);
  combine(n, 1 - v, n1, v, n2);
  return 0;
}

// The normal of the parameterisation before the negation flag.
int baseNormal(const kglSurface *surface, const double uv[2], double n[3]) {
  double u = uv[0], v = uv[1];
  const void *data = surface->data;
  switch (data ? (int)surface->type : (int)KGL_SURFACE_UNKNOWN) {
    case KGL_SURFACE_CONE:
      coneNormal(surface, u, v, n);
      return 0;
    case KGL_SURFACE_CYLINDER: {
      auto *frame = static_cast<const kglFrameData *>(data);
      double t[3];
      combine(t, -std::sin(u), frame->axisX, std::cos(u), frame->axisY);
      // U direction crossed with V direction, the order the other cross products here keep too. In
      // a right-handed frame u = 0 gives Y x Z = X, pointing away from the axis.
      kmdVectorCross(n, t, frame->axisZ);
      return 0;
    }
    case KGL_SURFACE_EXTRUDE: {
      auto *extrude = static_cast<const kglExtrudeData *>(data);
      double t[3];
      if (!extrude->curve || kglCurveGetTangent(extrude->curve, u, t) != 0) return -1;
      kmdVectorCross(n, t, extrude->direction);
      return 0;
    }
    case KGL_SURFACE_NURB: {
      auto *nurbs = static_cast<const knrbSurface *>(data);
      nurbsParameters(nurbs, uv, u, v);
      return knrbSurfaceGetNormal(nurbs, u, v, n) == 0 ? 0 : -1;
    }
    case KGL_SURFACE_PLANE:
      // The stored normal is used, not the cross product of the axes, so it has to be kept in step
      // with them by whoever changes the plane.
      ikglCopy3(n, static_cast<const kglPlaneData *>(data)->normal);
      return 0;
    case KGL_SURFACE_REVOLVE:
      return revolveNormal(static_cast<const kglRevolveData *>(data), u, v, n);
    case KGL_SURFACE_RULED:
      return ruledNormal(static_cast<const kglRuledData *>(data), u, v, n);
    case KGL_SURFACE_SPHERE:
      sphereNormal(surface, u, v, n);
      return 0;
    case KGL_SURFACE_TORUS:
      torusNormal(surface, u, v, n);
      return 0;
    default:
      return kpgError(KGL_ERR_SURFACE_NORMAL_TYPE, 2, "kglSurfaceGetPoint Bad type %d\n",
                      surface->type);
  }
}

// ---------------------------------------------------------------------------
// Range finishing
// ---------------------------------------------------------------------------

struct Natural {
  double u[2], v[2];
  bool angularU, angularV;
};

// A missing curve gives the empty range 0 to 0, which makes the tolerance in finishDirection 0 as
// well.
void curveRange(const kglCurve *curve, double out[2]) {
  out[0] = curve ? curve->t0 : 0;
  out[1] = curve ? curve->t1 : 0;
}

bool naturalRanges(const kglSurface *surface, Natural &n) {
  // Starts from 0 to 1 in both directions, so the cases below set only what differs. V of a cone
  // or cylinder and both directions of a plane keep this default.
  n = Natural{{0, 1}, {0, 1}, false, false};
  const void *data = surface->data;
  switch (surface->type) {
    case KGL_SURFACE_CONE:
    case KGL_SURFACE_CYLINDER:
      n.u[1] = TWO_PI, n.angularU = true;
      return true;
    case KGL_SURFACE_EXTRUDE:
      curveRange(data ? static_cast<const kglExtrudeData *>(data)->curve : nullptr, n.u);
      return true;
    case KGL_SURFACE_NURB:
      if (data) knrbSurfaceGetRange(static_cast<const knrbSurface *>(data), n.u, n.v);
      return true;
    case KGL_SURFACE_PLANE:
    case KGL_SURFACE_RULED:
      return true;
    case KGL_SURFACE_REVOLVE:
      n.u[1] = TWO_PI, n.angularU = true;
      curveRange(data ? static_cast<const kglRevolveData *>(data)->curve : nullptr, n.v);
      return true;
    case KGL_SURFACE_SPHERE:
      n.u[1] = TWO_PI, n.angularU = true;
      n.v[0] = -HALF_PI, n.v[1] = HALF_PI, n.angularV = true;
      return true;
    case KGL_SURFACE_TORUS:
      n.u[1] = TWO_PI, n.angularU = true;
      n.v[1] = TWO_PI, n.angularV = true;
      return true;
    default:
      return false;
  }
}

// What finishing one direction found.
struct Ends {
  bool start, end, full; // natural start, natural end, spans the natural length
};

double nearestQuarter(double x) { return std::floor(x / HALF_PI + 0.5) * HALF_PI; }

// Moves ends lying within 1e-5 inside a quarter turn out to it: 0.000004 to 6.28318 becomes 0 to 2
// pi. Ends already past the quarter turn are left alone, except that without oneSided an overshoot
// below 1e-7 is pulled back too.
void snapAngular(double r[2], bool oneSided) {
  double low = oneSided ? 0 : -1e-7;
  if (r[0] != 0) {
    double f = nearestQuarter(r[0]), gap = r[0] - f;
    if ((oneSided ? gap > 0 : gap > low) && gap < 1e-5) r[0] = f;
  }
  if (r[1] != 0) {
    double g = nearestQuarter(r[1]), gap = g - r[1];
    if ((oneSided ? gap > 0 : gap > low) && gap < 1e-5) r[1] = g;
  }
}

// Sets one direction's range from given (or the natural range) and its
// natural and trimmed bits; returns what closure and poles depend on.
Ends finishDirection(kglSurface *surface, double range[2], double *given, const double natural[2],
                     bool angular, bool oneSided, uint32_t naturalBit, uint32_t trimmedBit) {
  if (!given) {
    range[0] = natural[0], range[1] = natural[1];
    surface->flags |= naturalBit;
    return {true, true, true};
  }
  // The tolerance scales with the natural length, about 6.3e-8 for a full turn.
  double d = (natural[1] - natural[0]) * 1e-8;
  if (angular) snapAngular(given, oneSided);
  // Both gaps are positive when the given end lies inside the natural range.
  double startGap = given[0] - natural[0], endGap = natural[1] - given[1];
  // One-sided ends lie inside the natural range, or past it by no more than
  // the rounding of a value snapped to the face's steps: a sphere's loop
  // box snapped from -pi/2 lies a few 1e-12 below it and is still at its
  // pole.
  double past = -1e-3 * d;
  Ends ends;
  ends.start = oneSided ? (startGap >= past && startGap <= d) : std::fabs(startGap) <= d;
  ends.end = oneSided ? (endGap >= past && endGap <= d) : std::fabs(endGap) <= d;
  // Matching ends take the exact natural value, so small differences do not travel on into the
  // stored range.
  if (ends.start) given[0] = natural[0];
  if (ends.end) given[1] = natural[1];
  bool trimmed = !ends.start || !ends.end;
  if (trimmed) surface->flags |= trimmedBit;
  range[0] = given[0], range[1] = given[1];
  // Length counts here, not position. A cylinder with u from 1 to 1 + 2 pi is trimmed at both ends
  // and still full, so closureU marks it closed.
  ends.full = !trimmed || d >= (natural[1] - natural[0]) - (given[1] - given[0]);
  return ends;
}

bool curveClosed(const kglCurve *curve) { return curve && (curve->flags & KGL_CURVE_CLOSED); }

// Types turned about an axis close on a full turn alone and need no type data for it. The
// extrusion also needs a closed curve.
uint32_t closureU(const kglSurface *surface, const Ends &e) {
  const void *data = surface->data;
  switch (surface->type) {
    case KGL_SURFACE_CONE:
    case KGL_SURFACE_CYLINDER:
    case KGL_SURFACE_REVOLVE:
    case KGL_SURFACE_SPHERE:
    case KGL_SURFACE_TORUS:
      return e.full ? KGL_SURFACE_U_CLOSED : 0u;
    case KGL_SURFACE_EXTRUDE:
      return e.full && data && curveClosed(static_cast<const kglExtrudeData *>(data)->curve)
                 ? KGL_SURFACE_U_CLOSED
                 : 0u;
    case KGL_SURFACE_NURB: {
      if (!data) return 0;
      uint8_t f = static_cast<const knrbSurface *>(data)->flags;
      uint32_t out = 0;
      // A NURBS pole sits at a natural end, so trimming that end away drops its pole bit.
      if (e.start && (f & KNRB_SURFACE_POLE_U_START)) out |= KGL_SURFACE_U_START_POLE;
      if (e.end && (f & KNRB_SURFACE_POLE_U_END)) out |= KGL_SURFACE_U_END_POLE;
      if (e.full && (f & KNRB_SURFACE_CLOSED_U)) out |= KGL_SURFACE_U_CLOSED;
      return out;
    }
    case KGL_SURFACE_RULED: {
      auto *ruled = static_cast<const kglRuledData *>(data);
      return e.end && ruled && curveClosed(ruled->curve1) && curveClosed(ruled->curve2)
                 ? KGL_SURFACE_U_CLOSED
                 : 0u;
    }
    default:
      return 0;
  }
}

// Reads surface->rangeV, so it must run after finishDirection has stored the range. Without type
// data it returns no bits.
uint32_t closureV(const kglSurface *surface, const Ends &e, double d) {
  const void *data = surface->data;
  const double *r = surface->rangeV;
  switch (data ? (int)surface->type : (int)KGL_SURFACE_UNKNOWN) {
    case KGL_SURFACE_CONE: {
      double apex = static_cast<const kglConeData *>(data)->apexV;
      // A cone has one apex, so at most one pole bit is set, the start being tested first. d is
      // the slack allowed between range end and apex.
      if (std::fabs(r[0] - apex) <= d) return KGL_SURFACE_V_START_POLE;
      return std::fabs(r[1] - apex) <= d ? KGL_SURFACE_V_END_POLE : 0u;
    }
    case KGL_SURFACE_NURB: {
      uint8_t f = static_cast<const knrbSurface *>(data)->flags;
      uint32_t out = 0;
      if (e.start && (f & KNRB_SURFACE_POLE_V_START)) out |= KGL_SURFACE_V_START_POLE;
      if (e.end && (f & KNRB_SURFACE_POLE_V_END)) out |= KGL_SURFACE_V_END_POLE;
      if (e.full && (f & KNRB_SURFACE_CLOSED_V)) out |= KGL_SURFACE_V_CLOSED;
      return out;
    }
    case KGL_SURFACE_REVOLVE:
      return e.full && curveClosed(static_cast<const kglRevolveData *>(data)->curve)
                 ? KGL_SURFACE_V_CLOSED
                 : 0u;
    case KGL_SURFACE_SPHERE:
      return (e.start ? KGL_SURFACE_V_START_POLE : 0u) | (e.end ? KGL_SURFACE_V_END_POLE : 0u);
    case KGL_SURFACE_TORUS: {
      uint32_t out = e.full ? KGL_SURFACE_V_CLOSED : 0u;
      double spindle = static_cast<const kglTorusData *>(data)->spindleCos;
      if (spindle <= 1) {
        // The tube meets the axis where cos v equals spindleCos. With -0.5, a V range from -2 pi/3
        // to 2 pi/3 has a pole at each end.
        if (std::fabs(std::cos(r[0]) - spindle) < 1e-7) out |= KGL_SURFACE_V_START_POLE;
        if (std::fabs(std::cos(r[1]) - spindle) < 1e-7) out |= KGL_SURFACE_V_END_POLE;
      }
      return out;
    }
    default:
      return 0;
  }
}

} // namespace

int kglSurfaceGetPoint(const kglSurface *surface, const double uv[2], double point[3]) {
  if (basePoint(surface, uv, point) != 0) return -1;
  // The offset follows the finished unit normal, so KGL_SURFACE_NEGATE_NORMAL also reverses the
  // side it goes to. If the normal fails, point already holds the position without offset, so
  // callers must heed the return value.
  if (!(surface->flags & KGL_SURFACE_OFFSET)) return 0;
  double normal[3];
  if (kglSurfaceGetNormal(surface, uv, normal) != 0)
    return kpgError(KGL_ERR_SURFACE_POINT_NORMAL, 2, "kglSurfaceGetPoint failed to get normal\n");
  addScaled(point, surface->offset, normal);
  return 0;
}

int kglSurfaceGetNormal(const kglSurface *surface, const double uv[2], double normal[3]) {
  if (baseNormal(surface, uv, normal) != 0) return -1;
  // The helpers return vectors of differing lengths; the offset in kglSurfaceGetPoint counts on
  // unit length to be a true distance.
  ikglNormalise3(normal);
  if (surface->flags & KGL_SURFACE_NEGATE_NORMAL) ikglScale3(normal, -1);
  return 0;
}

// Bit 1 of mode finishes U, bit 2 finishes V and bit 4 asks for one-sided end tests, so 3 does
// both directions two-sided. A null u or v takes the natural range; otherwise the array may come
// back snapped. An unknown type leaves flags and ranges untouched.
void kglSurfaceFinishRange(kglSurface *surface, int mode, double *u, double *v) {
  Natural n;
  if (!naturalRanges(surface, n)) {
    kpgError(KGL_ERR_SURFACE_RANGE_TYPE, 1, "Unknown surface type!\n");
    return;
  }
  bool oneSided = (mode & 4) != 0;
  if (mode & 1) {
    // The later steps only add bits, so stale ones from an earlier range must go first. Bits of
    // the other direction and the offset and negate flags stay.
    surface->flags &= ~(KGL_SURFACE_U_NATURAL | KGL_SURFACE_U_TRIMMED | KGL_SURFACE_U_CLOSED |
                        KGL_SURFACE_U_START_POLE | KGL_SURFACE_U_END_POLE);
    Ends e = finishDirection(surface, surface->rangeU, u, n.u, n.angularU, oneSided,
                             KGL_SURFACE_U_NATURAL, KGL_SURFACE_U_TRIMMED);
    surface->flags |= closureU(surface, e);
  }
  if (mode & 2) {
    surface->flags &= ~(KGL_SURFACE_V_NATURAL | KGL_SURFACE_V_TRIMMED | KGL_SURFACE_V_CLOSED |
                        KGL_SURFACE_V_START_POLE | KGL_SURFACE_V_END_POLE);
    Ends e = finishDirection(surface, surface->rangeV, v, n.v, n.angularV, oneSided,
                             KGL_SURFACE_V_NATURAL, KGL_SURFACE_V_TRIMMED);
    // Same tolerance as in finishDirection. With the natural range it is 0, so a cone's apex must
    // then match an end exactly.
    double d = v ? (n.v[1] - n.v[0]) * 1e-8 : 0;
    surface->flags |= closureV(surface, e, d);
  }
}

void kglSurfaceGetRangeState(const kglSurface *surface, uint32_t *flags, double u[2], double v[2]) {
  *flags = surface->flags;
  kglSurfaceGetRange(surface, u, v);
}

void kglSurfaceSetRangeState(kglSurface *surface, uint32_t flags, const double u[2],
                             const double v[2]) {
  // Stores the state as given, with no finishing, and replaces the whole flag word, offset and
  // negate bits included. Flags and ranges must therefore belong together, as when they come from
  // kglSurfaceGetRangeState.
  surface->flags = flags;
  surface->rangeU[0] = u[0], surface->rangeU[1] = u[1];
  surface->rangeV[0] = v[0], surface->rangeV[1] = v[1];
}
