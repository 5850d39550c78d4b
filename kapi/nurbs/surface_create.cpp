// Surface creation: the NURBS forms of cones, cylinders, spheres, tori and
// surfaces of revolution, extrusions, ruled surfaces and bilinear patches,
// surfaces in degree/number/multiplicity form and surfaces interpolated
// through a row of curves, with the net and knot builders behind them.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "iknrb.h"
#include "kmd.h"
#include "kpg.h"

namespace {

// Each constructor checks its input, builds a control net and the two knot vectors that go with
// it, and joins them with iknrbSurfaceNew. The cone, cylinder, sphere, torus and revolution are
// first built in a local frame where angles are simple; placed then maps the net into the caller's
// frame. Net rows follow U and columns follow V, and coordinates are stored already multiplied by
// their weight, so a translation has to be weighted too. The finishing step computes closure last,
// because it needs the final positions, and returns the same pointer; knrbSurfaceCreateFromDNM
// ends in knrbSurfaceClamp instead. Input polygons and knots stay with the caller: the code copies
// or reads them and frees its own temporary polygons once the net exists.
knrbSurface *finish(knrbSurface *surface) {
  knrbSurfaceSetClosure(surface, KNRB_CLOSURE_TOLERANCE);
  return surface;
}

// Turns a Cartesian position into the stored form: (2, 0, 1) with weight 0.5 becomes (1, 0, 0.5,
// 0.5), and dividing by the last entry gives the position back.
void setPoint(double out[4], const double cartesian[3], double w) {
  out[0] = cartesian[0] * w;
  out[1] = cartesian[1] * w;
  out[2] = cartesian[2] * w;
  out[3] = w;
}

// Two points per arc point: the arc point scaled by s0 in the plane z = 0
// and scaled by s1 at z = height (stored terms, weights kept).
knrbControlNet *sweptArc(const knrbControlPolygon *arc, double s0, double s1, double height) {
  knrbControlNet *net = knrbControlNetNew(arc->count, 2);
  for (int j = 0; j < arc->count; j++) {
    const double *a = arc->points[j];
    double *p = net->rows[j][0], *q = net->rows[j][1];
    p[0] = s0 * a[0], p[1] = s0 * a[1], p[2] = a[2], p[3] = a[3];
    // Scaling works on stored terms directly, but the lift has to be multiplied by the weight.
    // With a[3] = 0.5 and height = 10 the stored z grows by 5, which divides back to 10; adding
    // the plain height would lift points of different weight by different amounts and bend the end
    // arc out of its plane.
    q[0] = s1 * a[0], q[1] = s1 * a[1], q[2] = a[2] + a[3] * height, q[3] = a[3];
  }
  return net;
}

// Every weight finite and non-zero: the Cartesian positions divide by them.
bool weightsUsable(int count, const double (*points)[4]) {
  // Negative weights pass, since they can still be divided by. The loop reads exactly count
  // points, so the caller must have validated count first.
  for (int i = 0; i < count; i++)
    if (!std::isfinite(points[i][3]) || points[i][3] == 0.0) return false;
  return true;
}

// Maps the net in place before the surface is made, so the closure test in finish sees the placed
// points. The rational flag is fixed at 1 because the callers all build their nets from arcs,
// whose points carry weights.
knrbSurface *placed(knrbControlNet *net, const double origin[3], const double x[3],
                    const double y[3], const double z[3], knrbKnots *uKnots, knrbKnots *vKnots) {
  knrbControlNetMap(net, origin, x, y, z);
  return finish(iknrbSurfaceNew(uKnots, vKnots, net, 1));
}

} // namespace

// ---------------------------------------------------------------------------
// Net builders
// ---------------------------------------------------------------------------

knrbControlNet *knrbControlNetRevolve(const knrbControlPolygon *profile, double startAngle,
                                      double endAngle) {
  // The profile turns about the local Y axis. A unit arc supplies the rotation, and its points
  // become the rows while the profile points become the columns.
  knrbControlPolygon *arc = knrbControlPolygonArc(1.0, startAngle, endAngle);
  knrbControlNet *net = knrbControlNetNew(arc->count, profile->count);
  for (int k = 0; k < profile->count; k++) {
    const double *P = profile->points[k];
    double c[3];
    iknrbCartesian(P, c);
    // g is the distance from the Y axis and theta the angle at which the point already stands,
    // measured from +X towards -Z. The arc angle is added to it through the sum formulas below, so
    // angle 0 leaves the profile where it is. For (0, 5, 2), g = 2 and theta is -90 degrees; a
    // quarter turn moves the point to (2, 5, 0). A point on the axis has g = 0, so its whole
    // column falls on one position.
    double g = std::sqrt(c[0] * c[0] + c[2] * c[2]), theta = std::atan2(-c[2], c[0]);
    double ct = std::cos(theta), st = std::sin(theta);
    for (int j = 0; j < arc->count; j++) {
      double a[3];
      iknrbCartesian(arc->points[j], a);
      double q[3] = {g * (a[0] * ct - a[1] * st), c[1] + a[2], -g * (a[1] * ct + a[0] * st)};
      // The weight is the product of the profile weight and the arc weight, as a tensor product of
      // two rational curves requires.
      setPoint(net->rows[j][k], q, P[3] * arc->points[j][3]);
    }
  }
  knrbControlPolygonFree(arc);
  return net;
}

// Builds the arc at the radius of larger magnitude and shrinks the other end by the ratio q, which
// then lies between -1 and 1. For r0 = 0 and r1 = 4 this gives R = 4 and q = 0, so the z = 0 end
// collapses to the apex. At least one radius must be non-zero, or q would be 0 / 0;
// knrbSurfaceCreateCone checks this before calling.
knrbControlNet *knrbControlNetCone(double r0, double r1, double height, double a0, double a1) {
  bool first = std::fabs(r0) > std::fabs(r1);
  double R = first ? r0 : r1, q = (first ? r1 : r0) / R;
  knrbControlPolygon *arc = knrbControlPolygonArc(R, a0, a1);
  knrbControlNet *net = sweptArc(arc, first ? 1.0 : q, first ? q : 1.0, height);
  knrbControlPolygonFree(arc);
  return net;
}

knrbControlNet *knrbControlNetCylinder(double radius, double height, double a0, double a1) {
  knrbControlPolygon *arc = knrbControlPolygonArc(radius, a0, a1);
  knrbControlNet *net = sweptArc(arc, 1.0, 1.0, height);
  knrbControlPolygonFree(arc);
  return net;
}

knrbControlNet *knrbControlNetSphere(double radius, double uStart, double uEnd, double vStart,
                                     double vEnd) {
  // The V arc is the profile and U is the revolution. Angles measured from the X axis make V a
  // latitude: 0 lies on the equator, and a quarter turn either way reaches the axis.
  knrbControlPolygon *meridian = knrbControlPolygonArc(radius, vStart, vEnd);
  knrbControlNet *net = knrbControlNetRevolve(meridian, uStart, uEnd);
  knrbControlPolygonFree(meridian);
  // (x, y, z) -> (x, -z, y): the axis of revolution becomes the local Z axis.
  const double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 0, 1}, z[3] = {0, -1, 0};
  // The revolution turns +X towards -Z, and this map takes -Z to +Y, so U increases from local X
  // towards local Y as it does for the cone and cylinder.
  knrbControlNetMap(net, origin, x, y, z);
  return net;
}

// The offsets are multiples of direction as given, which is not normalised here: direction (0, 0,
// 2) with offset1 = 3 moves that edge by 6. Both edges keep the weights of the polygon, hence the
// factor P[3] on the shift.
knrbControlNet *knrbControlNetExtrude(const knrbControlPolygon *polygon, const double direction[3],
                                      double offset0, double offset1) {
  knrbControlNet *net = knrbControlNetNew(polygon->count, 2);
  for (int i = 0; i < polygon->count; i++) {
    const double *P = polygon->points[i];
    double *a = net->rows[i][0], *b = net->rows[i][1];
    for (int c = 0; c < 3; c++) {
      a[c] = P[c] + P[3] * offset0 * direction[c];
      b[c] = P[c] + P[3] * offset1 * direction[c];
    }
    a[3] = b[3] = P[3];
  }
  return net;
}

// The curves run along U and become columns 0 and 1, with V leading from first to second. Points
// are copied with their weights, so each edge keeps its own. The count is taken from first alone;
// second must have at least as many points.
knrbControlNet *knrbControlNetRuled(const knrbControlPolygon *first,
                                    const knrbControlPolygon *second) {
  knrbControlNet *net = knrbControlNetNew(first->count, 2);
  for (int i = 0; i < first->count; i++) {
    std::memcpy(net->rows[i][0], first->points[i], sizeof(double[4]));
    std::memcpy(net->rows[i][1], second->points[i], sizeof(double[4]));
  }
  return net;
}

// The transposed layout of knrbControlNetRuled: each curve fills a whole row and so runs along V,
// which lets a single copy move all its points.
knrbControlNet *knrbControlNetRuledV(const knrbControlPolygon *first,
                                     const knrbControlPolygon *second) {
  knrbControlNet *net = knrbControlNetNew(2, first->count);
  std::memcpy(net->rows[0], first->points, sizeof(double[4]) * first->count);
  std::memcpy(net->rows[1], second->points, sizeof(double[4]) * first->count);
  return net;
}

// Gives all curves one common knot vector: each interior knot is the mean of the curves' knots at
// that index after scaling their ranges to 0 .. 1. A knot 4 in 0 .. 10 and a knot 0.6 in 0 .. 1
// average to 0.5. All curves need the same order and knot count, and a range above zero, since the
// range is divided by.
knrbKnots *knrbKnotsSkinU(int curveCount, const knrbCurve *const *curves) {
  const knrbKnots *model = curves[0]->knots;
  int k = model->order, count = model->count;
  knrbKnots *knots = knrbKnotsNew(k, count);
  for (int j = 0; j < count; j++) knots->knots[j] = j < k ? 0.0 : 1.0;
  // Only the interior knots are replaced; the first k stay 0 and the last k stay 1. With count
  // equal to 2 * k there are none and the loop does nothing.
  for (int j = k; j <= count - k - 1; j++) {
    double sum = 0.0;
    for (int c = 0; c < curveCount; c++) {
      const double *t = curves[c]->knots->knots;
      sum += (t[j] - t[0]) / (t[count - 1] - t[0]);
    }
    knots->knots[j] = sum / curveCount;
  }
  return knots;
}

// Fills params, which must hold curveCount values, with one V parameter per curve, and derives the
// knots from them. The spacing follows the summed distances between matching control points of
// neighbouring curves, so every curve needs the same point count. vOrder must be at least 2,
// because p is a divisor. Params is overwritten even when null is returned.
knrbKnots *knrbKnotsSkinV(int vOrder, int curveCount, const knrbCurve *const *curves,
                          double *params) {
  int N = curveCount, p = vOrder - 1;
  params[0] = 0.0;
  for (int c = 1; c < N; c++) {
    double sum = 0.0;
    for (int i = 0; i < curves[c]->polygon->count; i++) {
      double a[3], b[3];
      iknrbCartesian(curves[c]->polygon->points[i], a);
      iknrbCartesian(curves[c - 1]->polygon->points[i], b);
      sum += std::sqrt(iknrbDistance2(a, b));
    }
    params[c] = params[c - 1] + sum;
  }
  // Kept aside before the scaling. The test below is written as a negation so that a total that is
  // not a number is refused along with zero.
  double total = params[N - 1];
  // Coincident curves leave nothing to space the parameters by.
  if (!(total > 0.0) || !std::isfinite(total)) return nullptr;
  for (int c = 1; c < N - 1; c++) params[c] /= total;
  params[N - 1] = 1.0;
  knrbKnots *knots = knrbKnotsNew(vOrder, N + vOrder);
  double *t = knots->knots;
  int at = 0;
  for (int i = 0; i < vOrder; i++) t[at++] = 0.0;
  // Each interior knot is the mean of p consecutive parameters, which keeps the knots in step with
  // the parameters and the interpolation system solvable. With vOrder = 3 and params 0, 0.2, 0.6,
  // 1 there is one, (0.2 + 0.6) / 2 = 0.4, giving 0 0 0 0.4 1 1 1: N + vOrder = 7 knots.
  for (int j = 1; j <= N - vOrder; j++) {
    double sum = 0.0;
    for (int i = j; i <= j + p - 1; i++) sum += params[i];
    t[at++] = sum / p;
  }
  for (int i = 0; i < vOrder; i++) t[at++] = 1.0;
  return knots;
}

// Finds the control points that make the surface take on curve c's control points at V =
// params[c]. Interpolation runs on the stored terms, weight included. The parameters must come
// from the same knrbKnotsSkinV call as vKnots; on null the caller still owns vKnots.
knrbControlNet *knrbControlNetSkin(const knrbKnots *vKnots, int curveCount,
                                   const knrbCurve *const *curves, const double *params) {
  int N = curveCount;
  // Two curves at one parameter make two equal rows of the system.
  for (int c = 1; c < N; c++)
    if (!(params[c] > params[c - 1])) return nullptr;
  iknrbBandSystem system;
  // The matrix depends only on the knots and parameters, so it is factored once and reused for all
  // four terms of every control point.
  if (iknrbBandFactor(vKnots, N, params, &system) != 0) return nullptr;
  int count = curves[0]->polygon->count;
  knrbControlNet *net = knrbControlNetNew(count, N);
  std::vector<double> rhs(N);
  for (int i = 0; i < count; i++)
    for (int k = 0; k < 4; k++) {
      // Gathers one term of point i across the curves; the solve overwrites rhs with the control
      // values, which then go along row i.
      for (int c = 0; c < N; c++) rhs[c] = curves[c]->polygon->points[i][k];
      iknrbBandSolve(&system, rhs.data());
      for (int c = 0; c < N; c++) net->rows[i][c][k] = rhs[c];
    }
  iknrbBandFree(&system);
  return net;
}

// ---------------------------------------------------------------------------
// Constructors
// ---------------------------------------------------------------------------

knrbSurface *knrbSurfaceCreateCone(const double origin[3], const double xAxis[3],
                                   const double yAxis[3], const double zAxis[3], double r0,
                                   double r1, double height, double a0, double a1) {
  // One zero radius is allowed and gives an apex; two would leave knrbControlNetCone dividing by
  // zero.
  if (a0 == a1 || (r0 == 0.0 && r1 == 0.0)) {
    kpgError(KNRB_ERR_CONE, 1, "Invalid input to knrbSurfaceCreateCone\n");
    return nullptr;
  }
  // The net and the U knots must be given the same two angles, so that the knot count fits the
  // number of rows in the net.
  return placed(knrbControlNetCone(r0, r1, height, a0, a1), origin, xAxis, yAxis, zAxis,
                knrbKnotsArc(a0, a1), knrbKnotsLine());
}

knrbSurface *knrbSurfaceCreateCylinder(const double origin[3], const double xAxis[3],
                                       const double yAxis[3], const double zAxis[3], double radius,
                                       double height, double a0, double a1) {
  if (a0 == a1) {
    kpgError(KNRB_ERR_CYLINDER, 1, "Invalid input to knrbSurfaceCreateCylinder\n");
    return nullptr;
  }
  return placed(knrbControlNetCylinder(radius, height, a0, a1), origin, xAxis, yAxis, zAxis,
                knrbKnotsArc(a0, a1), knrbKnotsLine());
}

knrbSurface *knrbSurfaceCreateSphere(const double origin[3], const double xAxis[3],
                                     const double yAxis[3], const double zAxis[3], double radius,
                                     double uStart, double uEnd, double vStart, double vEnd) {
  if (uStart == uEnd || vStart == vEnd) {
    kpgError(KNRB_ERR_SPHERE, 1, "Invalid input to knrbSurfaceCreateSphere\n");
    return nullptr;
  }
  return placed(knrbControlNetSphere(radius, uStart, uEnd, vStart, vEnd), origin, xAxis, yAxis,
                zAxis, knrbKnotsArc(uStart, uEnd), knrbKnotsArc(vStart, vEnd));
}

knrbSurface *knrbSurfaceCreateTorus(const double centre[3], const double majorX[3],
                                    const double majorY[3], const double axis[3],
                                    const double minorX[3], const double minorY[3],
                                    const double /*minorZ*/[3], double majorScale,
                                    double minorScale, double uStart, double uEnd, double vStart,
                                    double vEnd) {
  // The length of majorX serves as the unit for the ring and also divides majorY, so the two are
  // expected to be equally long. With length 2 and majorScale = 3 the tube centre lies 6 from the
  // torus centre.
  double R = kmdVectorLength(majorX);
  if (uStart == uEnd || vStart == vEnd || R == 0.0) {
    kpgError(KNRB_ERR_TORUS, 1, "Invalid input to knrbSurfaceCreateTorus\n");
    return nullptr;
  }
  // Local x along majorY / R, y along the axis, z along majorX / R.
  double a[3], b[3];
  for (int c = 0; c < 3; c++) a[c] = majorX[c] / R, b[c] = majorY[c] / R;
  // The tube centre lies on local Z because the revolution leaves angle 0 in place and carries +Z
  // towards +X. With Z mapped to majorX and X to majorY, U starts at majorX and turns towards
  // majorY.
  const double tubeCentre[3] = {0.0, 0.0, R * majorScale};
  // Expresses the tube's directions in the local frame, with the component along majorY set to 0
  // so that the profile stays in the plane containing the axis. The axis is used here and again in
  // the mapping without being normalised, so it must have unit length for the tube to keep its
  // shape.
  const double first[3] = {0.0, kmdVectorDot(minorX, axis), kmdVectorDot(minorX, a)};
  const double second[3] = {0.0, kmdVectorDot(minorY, axis), kmdVectorDot(minorY, a)};
  knrbControlPolygon *tube =
      knrbControlPolygonArcInFrame(tubeCentre, first, second, minorScale, vStart, vEnd);
  knrbControlNet *net = knrbControlNetRevolve(tube, uStart, uEnd);
  knrbControlPolygonFree(tube);
  return placed(net, centre, b, axis, a, knrbKnotsArc(uStart, uEnd), knrbKnotsArc(vStart, vEnd));
}

knrbSurface *knrbSurfaceCreateRevolve(const double origin[3], const double axis[3],
                                      const double reference[3], const knrbCurve *profile,
                                      double a0, double a1) {
  double axisLength = kmdVectorLength(axis), referenceLength = kmdVectorLength(reference);
  // A profile point of weight 0 has no Cartesian position to turn.
  if (a0 == a1 || axisLength == 0.0 || referenceLength == 0.0 || !iknrbCurveEvaluable(profile) ||
      !weightsUsable(profile->polygon->count, profile->polygon->points)) {
    kpgError(KNRB_ERR_REVOLVE, 1, "Invalid input to knrbSurfaceCreateRevolve\n");
    return nullptr;
  }
  double a[3], r[3], n[3];
  for (int c = 0; c < 3; c++) a[c] = axis[c] / axisLength, r[c] = reference[c] / referenceLength;
  // The third axis is perpendicular to both the axis and the reference. Although a and r have unit
  // length, their cross product is shorter unless they are at right angles, so it is normalised
  // after the test for zero length.
  kmdVectorCross(n, a, r);
  double nLength = kmdVectorLength(n);
  if (nLength == 0.0) {
    kpgError(KNRB_ERR_REVOLVE, 1, "Invalid input to knrbSurfaceCreateRevolve - parallel axes\n");
    return nullptr;
  }
  for (double &c : n) c /= nLength;
  // The transform changes the points in place, so it works on a copy and leaves the caller's
  // profile alone. In the frame n, a, r the axis of revolution is local Y, the axis
  // knrbControlNetRevolve turns about.
  knrbControlPolygon *local = knrbControlPolygonCopy(profile->polygon);
  if (knrbControlPolygonTransformToLocal(local, origin, n, a, r) != 0) {
    knrbControlPolygonFree(local);
    return nullptr;
  }
  knrbControlNet *net = knrbControlNetRevolve(local, a0, a1);
  knrbControlPolygonFree(local);
  // The same n, a, r and origin that took the profile to local coordinates bring the net back. The
  // profile's knots are copied because the curve keeps its own.
  return placed(net, origin, n, a, r, knrbKnotsArc(a0, a1), knrbKnotsCopy(profile->knots));
}

knrbSurface *knrbSurfaceCreateExtrude(const knrbCurve *curve, const double direction[3],
                                      double offset0, double offset1) {
  if (!iknrbCurveEvaluable(curve)) return nullptr;
  knrbControlNet *net = knrbControlNetExtrude(curve->polygon, direction, offset0, offset1);
  return finish(
      iknrbSurfaceNew(knrbKnotsCopy(curve->knots), knrbKnotsLine(), net, curve->rational));
}

namespace {

// The two curves of a ruled surface must pair their control points one to
// one: a shorter second curve would be read past its end.
bool ruledPair(const knrbCurve *const curves[2]) {
  // Tests run left to right, so a null array or an unusable curve stops the check before its
  // counts are read. Equal point counts and orders also let the knots of curves[0] fit both edges.
  return curves && iknrbCurveEvaluable(curves[0]) && iknrbCurveEvaluable(curves[1]) &&
         curves[0]->polygon->count == curves[1]->polygon->count &&
         curves[0]->knots->order == curves[1]->knots->order;
}

} // namespace

knrbSurface *knrbSurfaceCreateRuled(const knrbCurve *const curves[2]) {
  if (!ruledPair(curves)) return nullptr;
  knrbControlNet *net = knrbControlNetRuled(curves[0]->polygon, curves[1]->polygon);
  return finish(
      iknrbSurfaceNew(knrbKnotsCopy(curves[0]->knots), knrbKnotsLine(), net, curves[0]->rational));
}

knrbSurface *knrbSurfaceCreateRuledV(const knrbCurve *const curves[2]) {
  if (!ruledPair(curves)) return nullptr;
  knrbControlNet *net = knrbControlNetRuledV(curves[0]->polygon, curves[1]->polygon);
  return finish(
      iknrbSurfaceNew(knrbKnotsLine(), knrbKnotsCopy(curves[0]->knots), net, curves[0]->rational));
}

// Corners go in by parameter, not around the outline: 0 is the start of both directions, 1 the end
// of U, 2 the end of V and 3 the end of both. A unit square is therefore passed as (0,0), (1,0),
// (0,1), (1,1).
knrbSurface *knrbSurfaceCreateBilinear(const double corners[4][3]) {
  knrbControlNet *net = knrbControlNetNew(2, 2);
  setPoint(net->rows[0][0], corners[0], 1.0);
  setPoint(net->rows[1][0], corners[1], 1.0);
  setPoint(net->rows[0][1], corners[2], 1.0);
  setPoint(net->rows[1][1], corners[3], 1.0);
  return finish(iknrbSurfaceNew(knrbKnotsLine(), knrbKnotsLine(), net, 0));
}

// The order of the tests matters: counts are known to be positive, and their product to fit an
// int, before that product is used as the length to scan. The product is formed in long long,
// since 50000 by 50000 would overflow an int.
knrbSurface *knrbSurfaceCreateFromDNM(int rational, const int degrees[2], const int counts[2],
                                      const double (*points)[4], const int knotTypes[2],
                                      const int valueCounts[2], const int *uMultiplicities,
                                      const int *vMultiplicities, const double *uValues,
                                      const double *vValues) {
  // The net is made from the weighted points, so a weight of 0 (or none at
  // all) would leave points without a position.
  if (!degrees || !counts || !points || !knotTypes || !valueCounts || degrees[0] < 0 ||
      degrees[1] < 0 || counts[0] <= 0 || counts[1] <= 0 ||
      (long long)counts[0] * counts[1] > INT_MAX || !weightsUsable(counts[0] * counts[1], points)) {
    kpgError(KNRB_ERR_SURFACE_DNM, 1, "Invalid input to knrbSurfaceCreateFromDNM\n");
    return nullptr;
  }
  // A value of -1 asks for the flag to be worked out from the weights; any other non-zero value
  // means rational.
  uint8_t flag =
      rational == -1 ? (uint8_t)knrbControlNetIsRational(counts, points) : (uint8_t)(rational != 0);
  const int *multiplicities[2] = {uMultiplicities, vMultiplicities};
  const double *values[2] = {uValues, vValues};
  knrbKnots *knots[2] = {nullptr, nullptr};
  for (int d = 0; d < 2; d++) {
    knots[d] = knrbKnotsFromDNM(counts[d], degrees[d], knotTypes[d], valueCounts[d],
                                multiplicities[d], values[d]);
    if (!knots[d]) {
      kpgError(KNRB_ERR_SURFACE_DNM, 1,
               "Invalid knot definition given to knrbSurfaceCreateFromDNM\n");
      // When the V definition fails, the U knots already exist and must be released. The net is
      // not built until both knot vectors are, so there is none to free here.
      knrbKnotsFree(knots[0]);
      return nullptr;
    }
  }
  return knrbSurfaceClamp(
      iknrbSurfaceNew(knots[0], knots[1], knrbControlNetFromWeighted(counts, points), flag));
}

knrbSurface *knrbSurfaceCreateFromCurves(int vOrder, int curveCount, const knrbCurve *const *curves,
                                         double *params) {
  // Needs at least vOrder curves, as the knot builder places curveCount - vOrder interior knots.
  // The null tests come first, and the loop below stops at once when they fail, so curves is not
  // read through a null pointer.
  bool usable = vOrder >= 2 && vOrder <= KNRB_MAX_ORDER && curveCount >= vOrder && curves && params;
  for (int c = 0; usable && c < curveCount; c++) usable = iknrbCurveEvaluable(curves[c]);
  if (!usable) {
    kpgError(KNRB_ERR_SKIN, 1, "Invalid input to knrbSurfaceCreateFromCurves\n");
    return nullptr;
  }
  for (int c = curveCount - 1; c >= 1; c--) {
    if (curves[c]->knots->order != curves[0]->knots->order) {
      kpgError(KNRB_ERR_SKIN_ORDERS, 1, "Curves have inconsistent orders\n");
      return nullptr;
    }
    if (curves[c]->polygon->count != curves[0]->polygon->count) {
      kpgError(KNRB_ERR_SKIN_COUNTS, 1, "Curves have inconsistent numbers of control points\n");
      return nullptr;
    }
  }
  // Each curve's knots are normalised by their range; the parameters across
  // the curves by the distance between them.
  uint8_t rational = 0;
  // knrbKnotsSkinU divides by each curve's knot range, so a range that is empty, reversed or not a
  // number rules out the whole set. One rational curve makes the surface rational.
  for (int c = 0; c < curveCount; c++) {
    const knrbKnots *k = curves[c]->knots;
    if (!(k->knots[k->count - 1] > k->knots[0])) usable = false;
    if (curves[c]->rational) rational = 1;
  }
  knrbKnots *vKnots = usable ? knrbKnotsSkinV(vOrder, curveCount, curves, params) : nullptr;
  if (!vKnots) {
    kpgError(KNRB_ERR_SKIN, 1, "Invalid input to knrbSurfaceCreateFromCurves\n");
    return nullptr;
  }
  // Must follow knrbKnotsSkinV, which fills the params read here. They stay filled after a
  // failure, while the V knots have to be freed.
  knrbControlNet *net = knrbControlNetSkin(vKnots, curveCount, curves, params);
  if (!net) {
    knrbKnotsFree(vKnots);
    return nullptr;
  }
  // The U knots are made last because that builder has no failure return, so the earlier exits
  // never need to release them.
  return finish(iknrbSurfaceNew(knrbKnotsSkinU(curveCount, curves), vKnots, net, rational));
}
