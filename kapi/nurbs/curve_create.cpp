// Curve creation: raw arrays with their check-and-clamp step, circular arcs,
// lines and curves in degree/number/multiplicity form, with the knot and
// control-polygon builders behind them.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iknrb.h"
#include "kmd.h"
#include "kpg.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double THREE_HALF_PI = 4.71238898038469;

// Sweep of the counter-clockwise arc from s to e and its number of segments.
int arcSegments(double s, double *e, double *sweep) {
  // An end below the start gets one turn added, so the arc runs counter-clockwise through zero.
  // From 3π/2 to π/2 the end becomes 5π/2, the sweep is π and the arc takes two segments. The
  // caller's end angle is changed through the pointer.
  if (s > *e) *e += TWO_PI;
  *sweep = *e - s;
  // One segment per started quarter turn keeps the half-angle of a segment at or below π/4, so the
  // middle weight cos(h) in knrbControlPolygonArc does not fall below about 0.707.
  if (*sweep <= HALF_PI) return 1;
  if (*sweep <= PI) return 2;
  if (*sweep <= THREE_HALF_PI) return 3;
  // More than a full turn is cut to one turn, and the end moves with it so that the last control
  // point still matches the sweep.
  if (*sweep > TWO_PI) {
    *sweep = TWO_PI;
    *e = s + TWO_PI;
  }
  return 4;
}

// Returns the pointer it was given, so a creator can set the closure and return in one expression.
// knrbCurveFindPoint later reads that closure to decide whether parameters wrap.
knrbCurve *finish(knrbCurve *curve) {
  knrbCurveSetClosure(curve, KNRB_CLOSURE_TOLERANCE);
  return curve;
}

} // namespace

// Must split the arc exactly as knrbControlPolygonArc does. Both run arcSegments on the same
// angles, giving 2c + 1 points and, at order 3, 2c + 4 knots. The parameter runs from 0 to 1
// whatever the sweep.
knrbKnots *knrbKnotsArc(double startAngle, double endAngle) {
  double sweep;
  int c = arcSegments(startAngle, &endAngle, &sweep);
  knrbKnots *knots = knrbKnotsNew(3, 2 * c + 4);
  double *t = knots->knots;
  int k = 0;
  for (int i = 0; i < 3; i++) t[k++] = 0.0;
  // The row is picked by the segment count. Three segments give 0,0,0, 1/3,1/3, 2/3,2/3, 1,1,1,
  // which is ten knots for seven points. Each interior knot is doubled so that the quadratic
  // passes through the control point where two segments meet.
  static const double interior[5][3] = {
      {0, 0, 0}, {0, 0, 0}, {0.5, 0, 0}, {1.0 / 3.0, 2.0 / 3.0, 0}, {0.25, 0.5, 0.75}};
  for (int i = 0; i < c - 1; i++) t[k++] = interior[c][i], t[k++] = interior[c][i];
  for (int i = 0; i < 3; i++) t[k++] = 1.0;
  return knots;
}

// Two knots at either end with order 2 make the curve a plain linear blend, so the parameter is
// the fraction of the way from start to end.
knrbKnots *knrbKnotsLine(void) {
  knrbKnots *knots = knrbKnotsNew(2, 4);
  knots->knots[0] = knots->knots[1] = 0.0;
  knots->knots[2] = knots->knots[3] = 1.0;
  return knots;
}

// Points with even index lie on the circle with weight 1, and those with odd index are the tangent
// corners between them with weight cos(h). The arc lies in the plane z = 0 around the origin.
knrbControlPolygon *knrbControlPolygonArc(double radius, double startAngle, double endAngle) {
  double sweep;
  int c = arcSegments(startAngle, &endAngle, &sweep);
  knrbControlPolygon *polygon = knrbControlPolygonNew(2 * c + 1);
  // A corner lies at distance radius / cos(h), but stored coordinates are multiplied by the
  // weight, so the two factors cancel and plain radius is right. For a unit quarter arc from 0, h
  // is π/4 and the corner is stored as (0.707, 0.707, 0, 0.707), which is the point (1, 1, 0).
  double h = sweep / (2 * c), w = std::cos(h);
  auto set = [&](int i, double angle, double weight) {
    double *p = polygon->points[i];
    p[0] = radius * std::cos(angle);
    p[1] = radius * std::sin(angle);
    p[2] = 0.0;
    p[3] = weight;
  };
  set(0, startAngle, 1.0);
  double angle = startAngle;
  for (int k = 1; k <= c; k++) {
    angle += h;
    set(2 * k - 1, angle, w);
    // The last point is set from endAngle itself, not from the running sum, so rounding in the
    // additions does not shift the end of the arc.
    angle += h;
    set(2 * k, k == c ? endAngle : angle, 1.0);
  }
  return polygon;
}

knrbControlPolygon *knrbControlPolygonArcInFrame(const double centre[3], const double xAxis[3],
                                                 const double yAxis[3], double radius,
                                                 double startAngle, double endAngle) {
  knrbControlPolygon *polygon = knrbControlPolygonArc(radius, startAngle, endAngle);
  // The normal is the cross product of the two axes, scaled to unit length. The axes themselves
  // are passed on as given.
  double z[3] = {xAxis[1] * yAxis[2] - xAxis[2] * yAxis[1],
                 xAxis[2] * yAxis[0] - xAxis[0] * yAxis[2],
                 xAxis[0] * yAxis[1] - xAxis[1] * yAxis[0]};
  double length = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  // Parallel or zero axes give a zero normal; dividing by 1 leaves it zero instead of producing
  // NaN.
  if (length == 0.0) length = 1.0;
  for (double &v : z) v /= length;
  double m[16];
  iknrbFrameMatrix(m, centre, xAxis, yAxis, z);
  iknrbPointsTransform(polygon->points, polygon->count, m);
  return polygon;
}

// Takes plain coordinates with a weight and stores them multiplied by it, the form that evaluation
// sums and then divides. The point (2, 4, 0) with weight 0.5 becomes (1, 2, 0, 0.5).
knrbControlPolygon *knrbControlPolygonFromWeighted(int count, const double (*points)[4]) {
  knrbControlPolygon *polygon = knrbControlPolygonNew(count);
  for (int i = 0; i < count; i++) {
    const double *p = points[i];
    double *q = polygon->points[i];
    q[0] = p[3] * p[0];
    q[1] = p[3] * p[1];
    q[2] = p[3] * p[2];
    q[3] = p[3];
  }
  return polygon;
}

// The comparison with 1 is exact, so a weight off by rounding, or a NaN, makes the polygon
// rational. An empty polygon is not rational.
int knrbControlPolygonIsRational(int count, const double (*points)[4]) {
  for (int i = 0; i < count; i++)
    if (!(points[i][3] == 1.0)) return 1;
  return 0;
}

knrbCurve *knrbCurveCreateBaseCircularArc(double radius, double startAngle, double endAngle) {
  // Equal angles are refused, not read as a full circle. A full circle needs an end one turn away
  // from the start.
  if (startAngle == endAngle) {
    kpgError(KNRB_ERR_BASE_ARC_ANGLE, 1, "Invalid angle input to knrbCurveCreateBaseCircularArc\n");
    return nullptr;
  }
  return finish(iknrbCurveNew(knrbKnotsArc(startAngle, endAngle),
                              knrbControlPolygonArc(radius, startAngle, endAngle), 1));
}

knrbCurve *knrbCurveCreateCircularArc(const double centre[3], const double xAxis[3],
                                      const double yAxis[3], double radius, double startAngle,
                                      double endAngle) {
  if (startAngle == endAngle) {
    kpgError(KNRB_ERR_ARC_ANGLE, 1, "Invalid angle input to knrbCurveCreateCircularArc\n");
    return nullptr;
  }
  knrbControlPolygon *polygon =
      knrbControlPolygonArcInFrame(centre, xAxis, yAxis, radius, startAngle, endAngle);
  return finish(iknrbCurveNew(knrbKnotsArc(startAngle, endAngle), polygon, 1));
}

knrbCurve *knrbCurveCreateLine(const double start[3], const double end[3]) {
  knrbControlPolygon *polygon = knrbControlPolygonNew(2);
  for (int c = 0; c < 3; c++) {
    polygon->points[0][c] = start[c];
    polygon->points[1][c] = end[c];
  }
  // Unit weights make the stored coordinates equal to the plain ones, so the ends are copied
  // without multiplying.
  polygon->points[0][3] = polygon->points[1][3] = 1.0;
  return finish(iknrbCurveNew(knrbKnotsLine(), polygon, 1));
}

knrbKnots *knrbKnotsFromDNM(int count, int degree, int knotType, int valueCount,
                            const int *multiplicities, const double *values) {
  // Degree and count come from files: the knot vector must fit the basis
  // arrays and hold at least one span before anything is sized from them.
  if (degree < 0 || degree >= KNRB_MAX_ORDER || count < degree + 1 ||
      count > INT_MAX - (degree + 1))
    return nullptr;
  int o = degree + 1, K = count + o;
  // With -1 the type follows from the data: explicit knots when values are given, generated
  // uniform knots otherwise.
  if (knotType == -1) knotType = values ? 1 : 2;
  knrbKnots *knots = knrbKnotsNew(o, K);
  double *t = knots->knots;
  bool valid = true;
  switch (knotType) {
    case 0:
      for (int i = 0; i < K; i++) t[i] = 0.0;
      break;
    case 1:
      // With multiplicities, values holds distinct knots that are repeated. For count 4 and degree
      // 2, values 0,1,2 with multiplicities 3,1,3 give the seven knots 0,0,0,1,2,2,2. Without
      // them, values must already hold the full vector of K knots.
      if (values && multiplicities && valueCount >= 0) {
        long total = 0;
        for (int i = 0; i < valueCount; i++) {
          if (multiplicities[i] < 0) valid = false;
          total += multiplicities[i];
        }
        // The sum is compared with K before any knot is written, because the copying loop has no
        // bound of its own on k.
        valid = valid && total == K;
        for (int i = 0, k = 0; valid && i < valueCount; i++)
          for (int j = 0; j < multiplicities[i]; j++) t[k++] = values[i];
      } else if (values && valueCount == K) {
        std::memcpy(t, values, sizeof(double) * K);
      } else {
        valid = false;
      }
      break;
    case 2:
    case 3: {
      int k = 0;
      // Uniform interior knots between fully repeated ends: count 5 and degree 2 give
      // 0,0,0,1,2,3,3,3.
      for (int i = 0; i < o; i++) t[k++] = 0.0;
      for (int v = 1; v <= count - o; v++) t[k++] = v;
      for (int i = 0; i < o; i++) t[k++] = count - o + 1;
      break;
    }
    case 4: {
      // Interior knots come in groups of degree, so the interior count must divide evenly. Degree
      // 0 is tested first because it would be the divisor.
      if (degree == 0 || (count - o) % degree != 0) {
        valid = false;
        break;
      }
      // Here segments counts the interior break values, one fewer than the polynomial pieces.
      // Count 7 and degree 3 give one break: four zeros, three ones and four twos.
      int k = 0, segments = (count - o) / degree;
      for (int i = 0; i < o; i++) t[k++] = 0.0;
      for (int v = 1; v <= segments; v++)
        for (int j = 0; j < degree; j++) t[k++] = v;
      for (int i = 0; i < o; i++) t[k++] = segments + 1;
      break;
    }
    default:
      valid = false;
  }
  if (!valid) {
    knrbKnotsFree(knots);
    return nullptr;
  }
  return knots;
}

knrbCurve *knrbCurveCreateFromDNM(int rational, int degree, int count, const double (*points)[4],
                                  int knotType, int valueCount, const int *multiplicities,
                                  const double *values) {
  uint8_t flag = rational == -1 ? (uint8_t)knrbControlPolygonIsRational(count, points)
                                : (uint8_t)(rational != 0);
  // The knots come first because their builder checks count and degree; a refused definition
  // returns before a polygon is sized from them.
  knrbKnots *knots = knrbKnotsFromDNM(count, degree, knotType, valueCount, multiplicities, values);
  if (!knots) {
    kpgError(KNRB_ERR_CURVE_DNM, 1, "Invalid knot definition given to knrbCurveCreateFromDNM\n");
    return nullptr;
  }
  return knrbCurveClamp(iknrbCurveNew(knots, knrbControlPolygonFromWeighted(count, points), flag));
}

// Points are copied as they stand, so they must already be multiplied by their weights, unlike
// those given to knrbCurveCreateFromDNM. Either array may be null, and the caller then fills it in
// and does the checking and clamping.
knrbCurve *knrbCurveCreate(int order, int knotCount, const double *knots, int pointCount,
                           const double (*points)[4], uint8_t rational, uint8_t closure) {
  // The counts size the arrays and, through the order, the basis arrays of
  // every later evaluation: they are checked before anything is made.
  if (!iknrbCountsValid(order, knotCount, pointCount)) {
    kpgError(KNRB_ERR_CURVE_KNOTS, 1, "Nurb curve knot values invalid\n");
    return nullptr;
  }
  knrbCurve *curve =
      iknrbCurveNew(knrbKnotsNew(order, knotCount), knrbControlPolygonNew(pointCount), rational);
  curve->closure = closure;
  if (knots) std::memcpy(curve->knots->knots, knots, sizeof(double) * knotCount);
  if (points) std::memcpy(curve->polygon->points, points, sizeof(double[4]) * pointCount);
  // Clamping replaces the closure given by the caller, so that value stays only when an array was
  // left out.
  if (knots && points) return knrbCurveClamp(curve);
  return curve;
}

// Takes over the curve. The result may be the same curve, a new one or null, and the argument must
// not be used afterwards.
knrbCurve *knrbCurveClamp(knrbCurve *curve) {
  if (!iknrbCurveEvaluable(curve)) {
    kpgError(KNRB_ERR_CURVE_KNOTS, 1, "Nurb curve knot values invalid\n");
    knrbCurveFree(curve);
    return nullptr;
  }
  int level = iknrbKnotsLevel(curve->knots);
  if (level != 0) {
    if (level == -1)
      kpgError(KNRB_ERR_CURVE_KNOTS_NO_CHANGE, 1, "Nurb curve knot values invalid - no change\n");
    else
      kpgError(KNRB_ERR_CURVE_KNOTS, 1, "Nurb curve knot values invalid\n");
    knrbCurveFree(curve);
    return nullptr;
  }
  if (iknrbKnotsClamped(curve->knots)) return finish(curve);
  const double *t = curve->knots->knots;
  int K = curve->knots->count, o = curve->knots->order;
  // The basis is complete only between t[o - 1] and t[K - o], so that part is cut out. With order
  // 3 and knots 0 to 6 it is the range 2 to 4.
  knrbCurve *clamped = knrbCurveExtract(curve, t[o - 1], t[K - o]);
  // A failed cut is reported, but the unclamped curve is still returned with its closure set; null
  // is kept for invalid knots.
  if (!clamped) {
    kpgError(KNRB_ERR_CURVE_CLAMP, 1, "Failed to clamp nurb curve\n");
    return finish(curve);
  }
  knrbCurveFree(curve);
  return clamped;
}
