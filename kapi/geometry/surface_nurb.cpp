// NURBS twins of analytic surfaces, and the recognition of generic surfaces
// (extrusions, surfaces of revolution, ruled surfaces) that are in fact
// planes, cylinders, cones, spheres or tori. Both leave the source as it is
// and carry its sense and offset onto the result.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ikgl.h"
#include "knrb.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = 3.14159265358979323846;

// The cast is unchecked, so Data must be the struct that belongs to the given type. A null
// surface, another type or missing data all give nullptr, which the callers take as no twin.
template <typename Data>
const Data *dataOf(const kglSurface *surface, int type) {
  return surface && surface->type == type && surface->data
             ? static_cast<const Data *>(surface->data)
             : nullptr;
}

// The end of an angular U range for the twin: one period from the start when
// the surface is closed, else the range's end.
double angularEnd(const kglSurface *surface, uint32_t closedBit, const double range[2]) {
  // A closed range from 0 to 4 pi ends at 2 pi here, so the NURBS is built over a single turn and
  // extraTurns records the rest.
  return (surface->flags & closedBit) ? range[0] + TWO_PI : range[1];
}

// A twin of a range beyond one period keeps the extra turns in its range end.
void extraTurns(const kglSurface *source, kglSurface *twin, bool inV) {
  uint32_t closed = inV ? KGL_SURFACE_V_CLOSED : KGL_SURFACE_U_CLOSED;
  const double *r = inV ? source->rangeV : source->rangeU;
  double *out = inV ? twin->rangeV : twin->rangeU;
  // The small slack keeps a full turn with rounding in its end from counting as more than one.
  // With a closed range from 0 to 4 pi the twin's range end becomes 2, a count of turns and not an
  // angle; its start is left alone.
  if ((source->flags & closed) && r[1] > angularEnd(source, closed, r) + 1e-10)
    out[1] = (r[1] - r[0]) / TWO_PI;
}

// A failed NURBS construction passes through as nullptr, so callers can wrap a result without
// testing it first.
kglSurface *wrap(knrbSurface *nurbs) { return nurbs ? kglSurfaceCreateNurb(nurbs) : nullptr; }

// The twin of an analytic surface whose NURBS form turns round an axis.
kglSurface *angularTwin(const kglSurface *source, knrbSurface *nurbs, bool torus) {
  kglSurface *twin = wrap(nurbs);
  if (!twin) return nullptr;
  extraTurns(source, twin, false);
  // Of the surfaces that come through here the torus alone can also be closed in V, so the others
  // leave V as it was made.
  if (torus) extraTurns(source, twin, true);
  return twin;
}

// The NURBS form of a profile curve over part of its range; the caller
// releases it.
kglCurve *profileNurb(kglCurve *curve, double a, double b) {
  if (!curve) return nullptr;
  double range[2] = {a, b};
  return kglCurveToNurb(curve, range);
}

// The cast is valid just for curves that hold NURBS data, such as those from profileNurb. The
// result points into the curve, so the curve must be released after the last use of it.
const knrbCurve *nurbsOf(const kglCurve *curve) {
  return static_cast<const knrbCurve *>(curve->data);
}

void carrySense(const kglSurface *source, kglSurface *result) {
  // The flag is toggled and not set, because the result may already be reversed by its own
  // parametrisation; two reversals cancel out.
  if (source->flags & KGL_SURFACE_REVERSED) result->flags ^= KGL_SURFACE_REVERSED;
  if (source->flags & KGL_SURFACE_OFFSET) {
    result->flags |= KGL_SURFACE_OFFSET;
    result->offset = source->offset;
  }
}

// ---- ruled twins ----

// The knots of b that a lacks, walking both sorted vectors together.
std::vector<double> missingKnots(const knrbKnots *a, const knrbKnots *b) {
  // Equal knots are consumed one for one, so multiplicity counts: a knot that b has twice and a
  // once is reported once. With a = 0 0 1 1 and b = 0 0 0.5 1 1 the result is 0.5. Knots of b left
  // over once a runs out are not reported.
  std::vector<double> missing;
  missing.reserve((size_t)a->count + b->count);
  int i = 0, j = 0;
  while (i < a->count && j < b->count) {
    // The comparison is exact. Two knots that differ by rounding count as different, and each
    // curve then receives the other's.
    if (a->knots[i] == b->knots[j]) {
      i++, j++;
    } else if (a->knots[i] < b->knots[j]) {
      i++;
    } else {
      missing.push_back(b->knots[j++]);
    }
  }
  return missing;
}

bool sameKnots(const knrbKnots *a, const knrbKnots *b) {
  // The counts are compared first so that std::equal does not read past the end of b.
  return a->count == b->count && std::equal(a->knots, a->knots + a->count, b->knots);
}

// Replaces curve by its refinement with the knots of other that it lacks; the
// refinement joins the intermediates to free.
void refineAgainst(const knrbCurve *&curve, const knrbCurve *other,
                   std::vector<knrbCurve *> &made) {
  std::vector<double> missing = missingKnots(curve->knots, other->knots);
  if (missing.empty()) return;
  knrbCurve *refined = knrbCurveRefine(curve, (int)missing.size(), missing.data());
  // A failed refinement leaves curve as it was; the caller still holds a usable pointer, though
  // its knots then differ from the other's.
  if (!refined) return;
  made.push_back(refined);
  // curve is the caller's own slot, so later steps see the refinement. The curve it replaces is
  // not freed here, since it belongs to its twin or is already in made.
  curve = refined;
}

// Weights are held at the end values outside 0 to 1, while trimRows lets positions run on in a
// straight line. A range beyond the rails therefore cannot push a weight to zero or below when
// both end weights are positive.
double weightAt(double w0, double w1, double t) {
  if (w0 == w1) return w0;
  if (t <= 0) return w0;
  if (t >= 1) return w1;
  return w0 + (w1 - w0) * t;
}

// Trims the V direction of a net of two points per row to [v0, v1].
void trimRows(knrbControlNet *net, double v0, double v1) {
  for (int u = 0; u < net->uCount; u++) {
    double *a = net->rows[u][0], *b = net->rows[u][1];
    double wa = a[3], wb = b[3], pa[3], pb[3];
    // The net stores coordinates multiplied by their weight, so they are divided out here and
    // multiplied by the new weight below. Both points are copied before either is written, because
    // each new end depends on both old ones. With unit weights, x from 0 to 8 and a trim to 0.25
    // and 1, the row becomes 2 and 8.
    for (int c = 0; c < 3; c++) pa[c] = a[c] / wa, pb[c] = b[c] / wb;
    double w0 = weightAt(wa, wb, v0), w1 = weightAt(wa, wb, v1);
    for (int c = 0; c < 3; c++) {
      a[c] = ((1 - v0) * pa[c] + v0 * pb[c]) * w0;
      b[c] = ((1 - v1) * pa[c] + v1 * pb[c]) * w1;
    }
    a[3] = w0;
    b[3] = w1;
  }
}

// ---- simpler forms ----

struct Simpler {
  // Stays null while the source is not recognised, which the entry point reports as no simpler
  // form.
  kglSurface *result = nullptr;
  // The source's ranges expressed in the parameters of the result; they may be shifted, negated or
  // rescaled against the source's own.
  double u[2] = {0, 0};
  double v[2] = {0, 0};
};

// On false, line is left unset, so callers may read it just after a true result. The same holds
// for circleOf.
bool lineOf(const kglCurve *curve, const kglLineData *&line) {
  if (!curve || curve->type != KGL_CURVE_LINE || !curve->data) return false;
  line = static_cast<const kglLineData *>(curve->data);
  return true;
}

bool circleOf(const kglCurve *curve, const kglConicData *&circle) {
  if (!curve || curve->type != KGL_CURVE_CIRCLE || !curve->data) return false;
  circle = static_cast<const kglConicData *>(curve->data);
  return true;
}

void copy2(double out[2], const double in[2]) { out[0] = in[0], out[1] = in[1]; }

void negated2(double out[2], const double in[2]) {
  // Both values are read before the first write, so in and out may be one array, as fromRuled uses
  // it. The ends swap to keep the range ascending: 1 to 3 becomes -3 to -1.
  double a = in[0], b = in[1];
  out[0] = -b, out[1] = -a;
}

// A line swept at right angles to itself becomes a plane, and a circle swept along its own normal
// becomes a cylinder. Anything else leaves the result null.
void fromExtrude(const kglSurface *source, Simpler &s) {
  auto *extrude = static_cast<const kglExtrudeData *>(source->data);
  const double *d = extrude->direction;
  copy2(s.u, source->rangeU);
  copy2(s.v, source->rangeV);
  const kglLineData *line;
  const kglConicData *circle;
  if (lineOf(extrude->curve, line)) {
    double scale = kmdVectorLength(d) * kmdVectorLength(line->direction);
    // The cosine between sweep and line must be within 1e-6 of zero. Testing for the negated
    // condition also turns away NaN, which would pass a plain greater-than test.
    if (!(std::fabs(kmdVectorDot(d, line->direction)) <= scale * 1e-6)) return;
    s.result = kglSurfaceCreatePlane(line->point, line->direction, d, nullptr);
    kpgPrint("Here Ex 1\n");
  } else if (circleOf(extrude->curve, circle)) {
    double b = kmdVectorDot(d, circle->axisZ), length = kmdVectorLength(d);
    // The sweep must be parallel to the circle's normal, either way round; an oblique sweep gives
    // a slanted tube that is no circular cylinder. The comparison takes axisZ to have unit length.
    if (!(std::fabs(b) >= length * 0.999999) || length == 0) return;
    double z[3];
    ikglCopy3(z, d);
    // For a sweep against the normal the axis is turned back, so that it keeps to the side of the
    // circle's normal and the angle U needs no change.
    if (b < 0) ikglScale3(z, -1);
    s.result = kglSurfaceCreateCylinder(circle->point, circle->axisX, circle->axisY, z, 1.0, 1.0);
    if (b < 0) {
      // With the axis turned, v times d equals -v times z, so a sweep range from 1 to 3 becomes -3
      // to -1. Reversing one parameter puts the natural normal on the other side, which the flag
      // makes up for.
      negated2(s.v, source->rangeV);
      s.result->flags ^= KGL_SURFACE_REVERSED;
    }
  }
}

// The turn that brings a circle's X axis onto the made surface's: acos of
// their cosine, negative when the circle's axis leans against the axis.
double turnTo(double x, const double xc[3], const double axis[3]) {
  // Rounding can take a cosine just below -1, where acos gives NaN. The upper side needs no guard
  // because callers come here just for cosines below 0.999999.
  double delta = x <= -1 ? PI : std::acos(x);
  return kmdVectorDot(xc, axis) < 0 ? -delta : delta;
}

void revolveLine(const kglRevolveData *r, const kglLineData *line, Simpler &s) {
  const double *a = r->axis, *d = line->direction;
  double g = kmdVectorLength(d), ad = kmdVectorDot(a, d);
  // The line must lie in a plane through the axis direction, or it would sweep a hyperboloid. A
  // line at right angles to the axis sweeps a flat disc or ring, which has no cylinder or cone
  // form.
  if (std::fabs(kmdVectorDot(d, r->planeNormal)) > g * 1e-6 || std::fabs(ad) < 1e-6) return;
  double c[3], rad[3], q[3];
  for (int i = 0; i < 3; i++) q[i] = line->point[i] - r->point[i];
  // foot is the height of the line's start along the axis, which needs a unit axis. It gives c,
  // the centre of the start's circle, and rad, the arm from that centre to the line.
  double foot = kmdVectorDot(q, a);
  for (int i = 0; i < 3; i++) c[i] = r->point[i] + foot * a[i], rad[i] = line->point[i] - c[i];
  double w = kmdVectorLength(rad);
  if (std::fabs(ad) / g > 0.999999) {
    // A line on the axis itself sweeps no surface and gives no result. ad is how far one unit of
    // the line's parameter climbs along the axis, negative when the line runs against it.
    if (w != 0) s.result = kglSurfaceCreateCylinder(c, rad, nullptr, a, 1.0, ad);
    return;
  }
  double x[3], r1;
  if (w != 0) {
    for (int i = 0; i < 3; i++) x[i] = rad[i] / w;
    // w and r1 are the radii at line parameters 0 and 1. A start at radius 3 with a direction that
    // moves 2 outwards gives radii 3 and 5.
    r1 = kmdVectorDot(x, d) + w;
  } else {
    // The line starts on the axis, so there is no arm to take the X direction from. The part of
    // its direction across the axis serves instead, and its length is the radius at parameter 1.
    for (int i = 0; i < 3; i++) x[i] = d[i] - ad * a[i];
    r1 = kmdVectorLength(x);
    ikglNormalise3(x);
  }
  s.result = kglSurfaceCreateCone(c, x, nullptr, a, 1.0, ad, w, r1);
}

void revolveCircle(const kglRevolveData *r, const kglConicData *circle, Simpler &s,
                   const double v[2]) {
  const double *a = r->axis, *n = circle->axisZ, *xc = circle->axisX;
  // The circle's plane must run parallel to the axis; a tilted circle sweeps neither a sphere nor
  // a torus.
  if (std::fabs(kmdVectorDot(a, n)) > 1e-6) return;
  double c[3], rad[3], q[3];
  for (int i = 0; i < 3; i++) q[i] = circle->point[i] - r->point[i];
  double foot = kmdVectorDot(q, a);
  for (int i = 0; i < 3; i++) c[i] = r->point[i] + foot * a[i], rad[i] = circle->point[i] - c[i];
  double m = kmdVectorLength(rad), rho = kmdVectorLength(xc);
  if (rho == 0) return;
  // A centre within a ten-millionth of the radius from the axis counts as on it: for radius 10
  // that is a distance of 1e-6.
  if (m < rho * 1e-5 * 0.01) {
    double down[3] = {-n[0], -n[1], -n[2]};
    s.result = kglSurfaceCreateSphere(circle->point, nullptr, down, a, rho);
    auto *sphere = static_cast<const kglFrameData *>(s.result->data);
    // The X axis is read back from the made sphere because none was passed in. Both vectors have
    // length rho, so dividing by its square leaves the cosine between them.
    double x = kmdVectorDot(xc, sphere->axisX) / (rho * rho);
    if (x < 0.999999) {
      double delta = turnTo(x, xc, a);
      // The circle's angle starts at its own X axis, the sphere's V at the equator. A circle that
      // starts at the upper pole has delta = pi/2, so its range from -pi/2 to pi/2 becomes 0 to
      // pi.
      s.v[0] = v[0] + delta, s.v[1] = v[1] + delta;
    }
    return;
  }
  double unit[3];
  for (int i = 0; i < 3; i++) unit[i] = rad[i] / m;
  s.result = kglSurfaceCreateTorus(c, unit, nullptr, a, m, unit, a, nullptr, rho);
  auto *torus = static_cast<const kglTorusData *>(s.result->data);
  double x = kmdVectorDot(xc, torus->minorAxisX) / (rho * rho);
  double side = kmdVectorDot(torus->minorAxisZ, n);
  double delta = x < 0.999999 ? turnTo(x, xc, a) : 0;
  // The tube's circle turns against the source circle, so its angle is delta - v. The ends swap to
  // stay ascending: with delta 0, a range from 0 to 1 becomes -1 to 0. The reversal restores the
  // side of the normal.
  if (side < 0) {
    s.result->flags ^= KGL_SURFACE_REVERSED;
    s.v[0] = delta - v[1], s.v[1] = delta - v[0];
  } else if (x < 0.999999) {
    s.v[0] = v[0] + delta, s.v[1] = v[1] + delta;
  }
}

void fromRevolve(const kglSurface *source, Simpler &s) {
  auto *revolve = static_cast<const kglRevolveData *>(source->data);
  // The source's ranges are the default; the helpers overwrite V just where the new surface starts
  // its angle elsewhere or turns the other way.
  copy2(s.u, source->rangeU);
  copy2(s.v, source->rangeV);
  const kglLineData *line;
  const kglConicData *circle;
  if (lineOf(revolve->curve, line))
    revolveLine(revolve, line, s);
  else if (circleOf(revolve->curve, circle))
    revolveCircle(revolve, circle, s, source->rangeV);
}

void ruledLines(const kglLineData *l1, const kglLineData *l2, Simpler &s) {
  double h = kmdVectorDot(l1->direction, l1->direction);
  if (!(h > 0)) return;
  // The rails must match in direction and in length, since both are run through by the same
  // fraction. A second rail twice as long passes the first test, where 1 - 2 is negative, and is
  // caught by the second.
  if (1 - kmdVectorDot(l2->direction, l1->direction) / h > 1e-6 ||
      std::fabs((kmdVectorDot(l2->direction, l2->direction) - h) / h) > 1e-6)
    return;
  double across[3];
  for (int i = 0; i < 3; i++) across[i] = l2->point[i] - l1->point[i];
  s.result = kglSurfaceCreatePlane(l1->point, l1->direction, across, nullptr);
}

// Two coaxial circles; flipped when the second lies against the first's normal.
void ruledCircles(const kglCurve *c1, const kglCurve *c2, Simpler &s, bool &flipped) {
  auto *a = static_cast<const kglConicData *>(c1->data);
  auto *b = static_cast<const kglConicData *>(c2->data);
  double delta[3];
  for (int i = 0; i < 3; i++) delta[i] = b->point[i] - a->point[i];
  double c = kmdVectorLength(delta);
  // Circles with one centre span no cylinder or cone.
  if (!(c > 0)) return;
  double d = kmdVectorDot(delta, a->axisZ) / c;
  flipped = d + 1 < 1e-6;
  // The line between the centres must lie along the first circle's normal, forwards or backwards.
  // Otherwise the circles are offset sideways and span a slanted surface.
  if (!flipped && 1 - d > 1e-6) return;
  double e = kmdVectorDot(delta, b->axisZ) / c;
  // When one of the two curves is reversed its normal counts the other way round, so the
  // comparison is made with the opposite sign.
  if ((c1->flags & KGL_CURVE_REVERSED) != (c2->flags & KGL_CURVE_REVERSED)) e = -e;
  if ((flipped ? 1 + e : 1 - e) > 1e-6) return;
  double r1 = kmdVectorLength(a->axisX), r2 = kmdVectorLength(b->axisX);
  // The X axes must point the same way so that equal angles on both circles face each other;
  // otherwise the rulings would be twisted.
  if (!(r1 > 0 && r2 > 0) || 1 - kmdVectorDot(a->axisX, b->axisX) / (r1 * r2) > 1e-6) return;
  // Radii that agree to one part in ten million make a cylinder. A cone with so small a difference
  // would have its apex extremely far away.
  if (std::fabs(r1 / r2 - 1) < 1e-7) {
    s.result = kglSurfaceCreateCylinder(a->point, a->axisX, nullptr, delta, 1.0, 1.0);
  } else {
    double x[3];
    for (int i = 0; i < 3; i++) x[i] = a->axisX[i] / r1;
    s.result = kglSurfaceCreateCone(a->point, x, nullptr, delta, 1.0, 1.0, r1, r2);
  }
  if (c1->flags & KGL_CURVE_REVERSED) s.result->flags ^= KGL_SURFACE_REVERSED;
}

void fromRuled(const kglSurface *source, Simpler &s) {
  auto *ruled = static_cast<const kglRuledData *>(source->data);
  const kglCurve *c1 = ruled->curve1, *c2 = ruled->curve2;
  if (!c1 || !c2 || c1->type != c2->type || !c1->data || !c2->data) return;
  double t0 = c1->t0, span = c1->t1 - c1->t0;
  // A ruled surface's U is a fraction of its rails, while the simpler form takes the rail's own
  // parameter. A rail from 2 to 6 with U from 0 to 0.5 gives 2 to 4.
  s.u[0] = t0 + span * source->rangeU[0];
  s.u[1] = t0 + span * source->rangeU[1];
  copy2(s.v, source->rangeV);
  bool flipped = false;
  if (c1->type == KGL_CURVE_LINE)
    ruledLines(static_cast<const kglLineData *>(c1->data),
               static_cast<const kglLineData *>(c2->data), s);
  else if (c1->type == KGL_CURVE_CIRCLE)
    ruledCircles(c1, c2, s, flipped);
  if (s.result && flipped) {
    // The made axis follows the line between the centres, here against the circle's normal, so
    // angles about it run backwards. U is negated and the sense toggled to match.
    negated2(s.u, s.u);
    s.result->flags ^= KGL_SURFACE_REVERSED;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// NURBS twins
// ---------------------------------------------------------------------------

kglSurface *kglSurfaceConeToNurb(const kglSurface *surface) {
  auto *cone = dataOf<kglConeData>(surface, KGL_SURFACE_CONE);
  if (!cone) return nullptr;
  const double *u = surface->rangeU, *v = surface->rangeV;
  double base[3];
  // The NURBS cone starts at height 0, so its base is moved up to the start of V. With radius 2,
  // slope 0.5 and V from 2 to 4, the radii are 3 and 4 and the height is 2.
  for (int i = 0; i < 3; i++) base[i] = cone->origin[i] + v[0] * cone->axisZ[i];
  knrbSurface *nurbs = knrbSurfaceCreateCone(base, cone->axisX, cone->axisY, cone->axisZ,
                                             cone->radius0 + cone->radiusSlope * v[0],
                                             cone->radius0 + cone->radiusSlope * v[1], v[1] - v[0],
                                             u[0], angularEnd(surface, KGL_SURFACE_U_CLOSED, u));
  return angularTwin(surface, nurbs, false);
}

kglSurface *kglSurfaceCylinderToNurb(const kglSurface *surface) {
  auto *frame = dataOf<kglFrameData>(surface, KGL_SURFACE_CYLINDER);
  if (!frame) return nullptr;
  const double *u = surface->rangeU, *v = surface->rangeV;
  double base[3];
  // As for the cone, the base moves to the start of V and the height is the length of the range.
  for (int i = 0; i < 3; i++) base[i] = frame->origin[i] + v[0] * frame->axisZ[i];
  knrbSurface *nurbs =
      knrbSurfaceCreateCylinder(base, frame->axisX, frame->axisY, frame->axisZ, 1.0, v[1] - v[0],
                                u[0], angularEnd(surface, KGL_SURFACE_U_CLOSED, u));
  return angularTwin(surface, nurbs, false);
}

kglSurface *kglSurfaceExtrudeToNurb(const kglSurface *surface) {
  auto *extrude = dataOf<kglExtrudeData>(surface, KGL_SURFACE_EXTRUDE);
  if (!extrude) return nullptr;
  kglCurve *profile = profileNurb(extrude->curve, surface->rangeU[0], surface->rangeU[1]);
  if (!profile) return nullptr;
  knrbSurface *nurbs = knrbSurfaceCreateExtrude(nurbsOf(profile), extrude->direction,
                                                surface->rangeV[0], surface->rangeV[1]);
  // The profile is needed just while the surface is built, so it is released here whether or not
  // the construction worked.
  kglCurveRelease(profile);
  return wrap(nurbs);
}

kglSurface *kglSurfacePlaneToNurb(const kglSurface *surface) {
  if (!dataOf<kglPlaneData>(surface, KGL_SURFACE_PLANE)) return nullptr;
  const double *u = surface->rangeU, *v = surface->rangeV;
  // The order matters to the bilinear surface: U changes fastest, so the first two corners lie at
  // the start of V and the last two at its end.
  const double corners[4][2] = {{u[0], v[0]}, {u[1], v[0]}, {u[0], v[1]}, {u[1], v[1]}};
  double points[4][3];
  for (int i = 0; i < 4; i++)
    if (kglSurfaceGetPoint(surface, corners[i], points[i]) != 0) return nullptr;
  return wrap(knrbSurfaceCreateBilinear(points));
}

kglSurface *kglSurfaceRevolveToNurb(const kglSurface *surface) {
  auto *revolve = dataOf<kglRevolveData>(surface, KGL_SURFACE_REVOLVE);
  if (!revolve) return nullptr;
  // Here the profile runs along V and the rotation along U, the reverse of an extrusion, so the
  // curve is cut to rangeV.
  kglCurve *profile = profileNurb(revolve->curve, surface->rangeV[0], surface->rangeV[1]);
  if (!profile) return nullptr;
  knrbSurface *nurbs = knrbSurfaceCreateRevolve(
      revolve->point, revolve->axis, revolve->planeNormal, nurbsOf(profile), surface->rangeU[0],
      angularEnd(surface, KGL_SURFACE_U_CLOSED, surface->rangeU));
  kglCurveRelease(profile);
  return angularTwin(surface, nurbs, false);
}

kglSurface *kglSurfaceSphereToNurb(const kglSurface *surface) {
  auto *frame = dataOf<kglFrameData>(surface, KGL_SURFACE_SPHERE);
  if (!frame) return nullptr;
  const double *u = surface->rangeU, *v = surface->rangeV;
  knrbSurface *nurbs =
      knrbSurfaceCreateSphere(frame->origin, frame->axisX, frame->axisY, frame->axisZ, 1.0, u[0],
                              angularEnd(surface, KGL_SURFACE_U_CLOSED, u), v[0], v[1]);
  return angularTwin(surface, nurbs, false);
}

kglSurface *kglSurfaceTorusToNurb(const kglSurface *surface) {
  auto *t = dataOf<kglTorusData>(surface, KGL_SURFACE_TORUS);
  if (!t) return nullptr;
  const double *u = surface->rangeU, *v = surface->rangeV;
  knrbSurface *nurbs = knrbSurfaceCreateTorus(
      t->origin, t->majorAxisX, t->majorAxisY, t->majorAxisZ, t->minorAxisX, t->minorAxisY,
      t->minorAxisZ, 1.0, 1.0, u[0], angularEnd(surface, KGL_SURFACE_U_CLOSED, u), v[0],
      angularEnd(surface, KGL_SURFACE_V_CLOSED, v));
  return angularTwin(surface, nurbs, true);
}

kglSurface *kglSurfaceRuledToNurb(const kglSurface *surface) {
  auto *ruled = dataOf<kglRuledData>(surface, KGL_SURFACE_RULED);
  if (!ruled || !ruled->curve1 || !ruled->curve2) return nullptr;
  const double *u = surface->rangeU;
  kglCurve *twins[2] = {nullptr, nullptr};
  kglCurve *curves[2] = {ruled->curve1, ruled->curve2};
  for (int i = 0; i < 2; i++) {
    double span = curves[i]->t1 - curves[i]->t0;
    // The end is measured back from t1, so that u[1] = 1 gives exactly t1 without rounding. A rail
    // from 2 to 6 with U from 0.25 to 1 is cut to 3 and 6.
    twins[i] =
        profileNurb(curves[i], curves[i]->t0 + span * u[0], curves[i]->t1 - (1 - u[1]) * span);
    if (!twins[i]) {
      // When the second rail fails the first twin already exists and would leak without this.
      kglCurveRelease(twins[0]);
      return nullptr;
    }
  }
  std::vector<knrbCurve *> made;
  const knrbCurve *n[2];
  for (int i = 0; i < 2; i++) {
    n[i] = nurbsOf(twins[i]);
    // Both knot vectors are brought to 0 to 1 in place, because the exact comparisons below mean
    // nothing between different parameter ranges.
    knrbKnotsRescale(n[i]->knots, 0, 1);
  }
  int order0 = n[0]->knots->order, order1 = n[1]->knots->order;
  // Orders are matched before knots, since raising the order changes the knot multiplicities and
  // would undo a match made earlier.
  if (order0 != order1) {
    int low = order0 < order1 ? 0 : 1;
    if (knrbCurve *raised = knrbCurveElevate(n[low], n[1 - low]->knots->order)) {
      made.push_back(raised);
      n[low] = raised;
    }
  }
  if (!sameKnots(n[0]->knots, n[1]->knots)) {
    // The first curve takes the second's extra knots, then the second takes what the enlarged
    // first has beyond it. Interior knots 0.3 on one and 0.6 on the other leave both with 0.3 and
    // 0.6.
    refineAgainst(n[0], n[1], made);
    refineAgainst(n[1], n[0], made);
  }
  knrbSurface *nurbs = knrbSurfaceCreateRuled(n);
  // n may point into made or into the twins, so neither is freed before the surface has been built
  // from them.
  for (knrbCurve *curve : made) knrbCurveFree(curve);
  kglCurveRelease(twins[0]);
  kglCurveRelease(twins[1]);
  if (!nurbs) return nullptr;
  // The surface spans the full distance between the rails, so V is cut to the source's range as
  // the last step.
  trimRows(nurbs->net, surface->rangeV[0], surface->rangeV[1]);
  return kglSurfaceCreateNurb(nurbs);
}

kglSurface *kglSurfaceToNurb(const kglSurface *surface) {
  if (!surface || !surface->data) return nullptr;
  kglSurface *twin = nullptr;
  switch (surface->type) {
    case KGL_SURFACE_CONE:
      twin = kglSurfaceConeToNurb(surface);
      break;
    case KGL_SURFACE_CYLINDER:
      twin = kglSurfaceCylinderToNurb(surface);
      break;
    case KGL_SURFACE_EXTRUDE:
      twin = kglSurfaceExtrudeToNurb(surface);
      break;
    case KGL_SURFACE_PLANE:
      twin = kglSurfacePlaneToNurb(surface);
      break;
    case KGL_SURFACE_REVOLVE:
      twin = kglSurfaceRevolveToNurb(surface);
      break;
    case KGL_SURFACE_RULED:
      twin = kglSurfaceRuledToNurb(surface);
      break;
    case KGL_SURFACE_SPHERE:
      twin = kglSurfaceSphereToNurb(surface);
      break;
    case KGL_SURFACE_TORUS:
      twin = kglSurfaceTorusToNurb(surface);
      break;
    default:
      return nullptr;
  }
  // Sense and offset are applied here and not in the functions for the single types, so a twin
  // taken straight from one of those lacks both.
  if (twin) carrySense(surface, twin);
  return twin;
}

// ---------------------------------------------------------------------------
// Simpler forms
// ---------------------------------------------------------------------------

kglSurface *kglSurfaceFromSurface(const kglSurface *surface) {
  if (!surface || !surface->data) return nullptr;
  Simpler s;
  switch (surface->type) {
    case KGL_SURFACE_EXTRUDE:
      fromExtrude(surface, s);
      break;
    case KGL_SURFACE_REVOLVE:
      fromRevolve(surface, s);
      break;
    case KGL_SURFACE_RULED:
      fromRuled(surface, s);
      break;
    case KGL_SURFACE_NURB:
      // No caller passes one; it keeps its surface rather than ending the run.
      kpgWarning(1, "kglSurfaceFromSurface TODO\n");
      return nullptr;
    default:
      return nullptr;
  }
  if (!s.result) return nullptr;
  // A simpler surface whose parameters run the other way has its normal on
  // the other side: its offset changes sign to stay on the source's side.
  bool flipped = (s.result->flags & KGL_SURFACE_REVERSED) != 0;
  carrySense(surface, s.result);
  if (flipped) s.result->offset = -s.result->offset;
  // The ranges go on last, after the sense and offset are settled. They are in the result's own
  // parameters, not the source's.
  kglSurfaceFinishRange(s.result, 3, s.u, s.v);
  return s.result;
}
