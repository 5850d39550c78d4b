// NURBS forms of every curve type and the conic and line forms of a NURBS
// curve.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

const kglPointListData *listOf(const kglCurve *curve) {
  return static_cast<const kglPointListData *>(curve->data);
}

// A null range stands for the curve's whole stored range. A given one is taken as it is, so each
// caller checks or limits its own a and b.
void rangeOf(const kglCurve *curve, const double *range, double &a, double &b) {
  a = range ? range[0] : curve->t0;
  b = range ? range[1] : curve->t1;
}

// Wraps a finished NURBS curve, reversed first when the source runs backward.
kglCurve *wrap(knrbCurve *nurbs, const kglCurve *source) {
  // A null argument passes straight through, so callers can hand over the result of a builder or a
  // join without testing it first.
  if (!nurbs) return nullptr;
  if (source->flags & KGL_CURVE_REVERSED) knrbCurveReverse(nurbs);
  return kglCurveCreateNurb(nurbs);
}

// The arc is built on the unit circle, with a and b as angles, and then carried into the conic's
// frame. The axis vectors hold the radii as their lengths, which is why circles and ellipses share
// this path.
knrbCurve *conicToNurbs(const kglCurve *curve, double a, double b) {
  auto *conic = static_cast<const kglConicData *>(curve->data);
  knrbCurve *nurbs = knrbCurveCreateBaseCircularArc(1.0, a, b);
  if (nurbs) knrbCurveTransform(nurbs, conic->point, conic->axisX, conic->axisY, conic->axisZ);
  return nurbs;
}

// Cuts [a, b] out of the source. When bit 0 of closure is set, the range may also lie past the
// knots or run over the seam; otherwise a and b go to the extraction unchanged.
knrbCurve *nurbsPart(const kglCurve *curve, double a, double b) {
  auto *nurbs = static_cast<const knrbCurve *>(curve->data);
  if (!std::isfinite(a) || !std::isfinite(b)) return nullptr;
  if (!(nurbs->closure & 1)) return knrbCurveExtract(nurbs, a, b);
  const knrbKnots *knots = nurbs->knots;
  double first = knots->knots[0], last = knots->knots[knots->count - 1], period = last - first;
  if (period > 0 && (a < first || a > last)) {
    // Moves both ends by the same whole number of periods, so the length of the range is kept.
    // With knots from 0 to 4, the range 5 to 7 becomes 1 to 3, and a = -1 becomes 3 because floor
    // rounds down.
    double shift = std::floor((a - first) / period) * period;
    a -= shift;
    b -= shift;
  }
  if (b <= last) return knrbCurveExtract(nurbs, a, b);
  // A range that crosses the seam is cut into its tail and its head. With knots from 0 to 4, the
  // range 3 to 5 gives the parts 3 to 4 and 0 to 1.
  knrbCurve *parts[2] = {knrbCurveExtract(nurbs, a, last),
                         knrbCurveExtract(nurbs, first, b - period)};
  knrbCurve *joined = parts[0] && parts[1] ? knrbCurveJoin(2, parts) : nullptr;
  // The parts still belong to this function after the join, so they are freed whether or not it
  // succeeded.
  knrbCurveFree(parts[0]);
  knrbCurveFree(parts[1]);
  return joined;
}

// ---- conic fits ----

struct PlanarSamples {
  std::vector<double> pts; // 3-D samples, three doubles each
  kglPlaneData frame;
  std::vector<double> x, y; // plane coordinates

  // The sum of the chord lengths between consecutive samples, or of their
  // squares.
  double chordSum(bool squared) const {
    double sum = 0;
    // Starting at the second point lets each pass look back by one. Four samples give three
    // chords; the chord that would close the loop from last to first is not counted.
    for (size_t j = 3; j < pts.size(); j += 3) {
      double d[3] = {pts[j] - pts[j - 3], pts[j + 1] - pts[j - 2], pts[j + 2] - pts[j - 1]};
      sum += squared ? kmdVectorDot(d, d) : kmdVectorLength(d);
    }
    return sum;
  }
};

// Samples of the curve at count equal steps over its range, the plane fitted
// through them and their plane coordinates, turned so that they run counter-
// clockwise about the normal.
bool samplePlane(const kglCurve *curve, int count, PlanarSamples &s) {
  s.pts.resize(3 * count);
  for (int j = 0; j < count; j++) {
    // Dividing by count - 1 puts the first sample on t0 and the last on t1. Four samples over 0 to
    // 3 fall at 0, 1, 2 and 3.
    double t = curve->t0 + j * (curve->t1 - curve->t0) / (count - 1);
    if (kglCurveGetPoint(curve, t, &s.pts[3 * j]) != 0) return false;
  }
  if (kglPlaneLeastSquares(reinterpret_cast<const double(*)[3]>(s.pts.data()), count, &s.frame) !=
      0)
    return false;
  s.x.resize(count);
  s.y.resize(count);
  for (int j = 0; j < count; j++) {
    // The fitted frame has its origin at the first point, so sample 0 gets the plane coordinates
    // (0, 0).
    double d[3] = {s.pts[3 * j] - s.frame.origin[0], s.pts[3 * j + 1] - s.frame.origin[1],
                   s.pts[3 * j + 2] - s.frame.origin[2]};
    s.x[j] = kmdVectorDot(d, s.frame.axisX);
    s.y[j] = kmdVectorDot(d, s.frame.axisY);
  }
  // The shoelace sum over the closed polygon of samples gives twice its signed area. Only the sign
  // matters here: negative means the samples run clockwise.
  double area = 0;
  for (int j = 0; j < count; j++) {
    int k = (j + 1) % count;
    area += s.x[j] * s.y[k] - s.x[k] * s.y[j];
  }
  // Normal and axisY are flipped together, which keeps the frame right-handed. The stored y values
  // then only need a change of sign, not a new projection.
  if (area < 0) {
    ikglScale3(s.frame.normal, -1);
    ikglScale3(s.frame.axisY, -1);
    for (double &v : s.y) v = -v;
  }
  return true;
}

// 10^(k + 1) with k the integer part of log10(1 / value); 1 for 0.
double scaleFactor(double value) {
  // Written as a negated test so that NaN gives 1 as well. A value of 0.05 gets the factor 100 and
  // becomes 5, and 2000 gets 0.01 and becomes 20.
  if (!(value > 0)) return 1;
  return std::pow(10.0, std::trunc(std::log10(1 / value)) + 1);
}

// Solves rows . unknowns = rhs by LU; false when singular.
bool solve(int n, const std::vector<std::vector<double>> &rows, std::vector<double> &rhs) {
  // The matrix routines index by column first, hence the swapped indices in the copy. The solution
  // replaces rhs; for a singular matrix rhs keeps its old content.
  double **columns = kmdArrayCreate2D(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) columns[j][i] = rows[i][j];
  std::vector<int> pivots(n);
  bool ok = kmdMatrixLUDecompose(columns, n, pivots.data()) == 0;
  if (ok) kmdMatrixLUSolve(columns, n, pivots.data(), rhs.data());
  kmdArrayFree2D(columns);
  return ok;
}

double angle0To2Pi(double y, double x) {
  double a = std::atan2(y, x);
  return a < 0 ? a + 2 * M_PI : a;
}

// The sweep from sample 0 past sample 1 to the last sample, angles about the
// centre in plane coordinates.
double sweepAngle(const PlanarSamples &s, int last, double cx, double cy) {
  // Sample 1 tells which way round the arc goes and lets a full turn be seen. Angles of 300, 30
  // and 120 degrees become 300, 390 and 480, a sweep of 180; for 0, 120 and 0 the sweep is 360 and
  // not 0.
  double a0 = angle0To2Pi(s.y[0] - cy, s.x[0] - cx);
  double a1 = angle0To2Pi(s.y[1] - cy, s.x[1] - cx);
  double an = angle0To2Pi(s.y[last] - cy, s.x[last] - cx);
  if (a0 > a1) a1 += 2 * M_PI;
  if (an < a1) an += 2 * M_PI;
  return an - a0;
}

// A point of the plane from plane coordinates.
void planePoint(const kglPlaneData &frame, double x, double y, double out[3]) {
  for (int i = 0; i < 3; i++) out[i] = frame.origin[i] + x * frame.axisX[i] + y * frame.axisY[i];
}

// The frame axes of a conic: U of length r1 along the plane direction (dx,
// dy), V of length r2 along normal x U.
void conicAxes(const kglPlaneData &frame, double dx, double dy, double r1, double r2, double u[3],
               double v[3]) {
  // The direction (dx, dy) may have any length other than zero, as U is normalised before it is
  // scaled. V from normal x U makes the conic's parameter grow counter-clockwise, the way
  // samplePlane has turned the samples.
  for (int i = 0; i < 3; i++) u[i] = dx * frame.axisX[i] + dy * frame.axisY[i];
  ikglNormalise3(u);
  kmdVectorCross(v, frame.normal, u);
  ikglNormalise3(v);
  ikglScale3(u, r1);
  ikglScale3(v, r2);
}

kglCurve *finishConic(kglCurve *conic, double start, double end) {
  if (!conic) return nullptr;
  double range[2] = {start, end};
  kglCurveSetRange(conic, range);
  return conic;
}

} // namespace

// Returns a new curve for the part between a and b, or null on failure. Composites and polylines
// receive the range pointer itself, because they resolve and limit it in their own units.
kglCurve *kglCurveToNurb(kglCurve *curve, const double *range) {
  if (!curve || !curve->data) return nullptr;
  double a, b;
  rangeOf(curve, range, a, b);
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      return wrap(conicToNurbs(curve, a, b), curve);
    case KGL_CURVE_LINE: {
      double p[3], q[3];
      // The line is built from its evaluated points at a and b and so already runs from a to b.
      // That is why this case does not go through wrap.
      if (kglCurveGetPoint(curve, a, p) != 0 || kglCurveGetPoint(curve, b, q) != 0) return nullptr;
      knrbCurve *nurbs = knrbCurveCreateLine(p, q);
      return nurbs ? kglCurveCreateNurb(nurbs) : nullptr;
    }
    case KGL_CURVE_NURB:
      return wrap(nurbsPart(curve, a, b), curve);
    case KGL_CURVE_COMPOSITE:
      return kglCurveCompositeToNurb(curve, range);
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST:
      return kglCurvePolylineToNurb(curve, range);
    default:
      // Degenerate curves end here too and have no NURBS form.
      return nullptr;
  }
}

kglCurve *kglCurveCompositeToNurb(kglCurve *curve, const double *range) {
  const kglPointListData *list = listOf(curve);
  int n = list->count;
  double a, b;
  rangeOf(curve, range, a, b);
  if (!std::isfinite(a) || !std::isfinite(b)) return nullptr;
  // Member i covers the parameters i to i + 1, so the whole part of a names the first member. A
  // start below 0 is moved to 0.
  double first = a <= 0 ? 0 : std::trunc(a);
  double last = n - 1;
  // An end on a whole number belongs to the member before it, which avoids a piece of zero length.
  // With four members, b = 2.25 ends in member 2, b = 3 also ends in member 2, and b = 4 in member
  // 3.
  if (!(b > n - 1)) last = std::trunc(b) - (b == std::trunc(b) ? 1 : 0);
  if (first > last || first > n - 1 || last < 0) return nullptr;
  int i0 = (int)first, i1 = (int)last;
  std::vector<kglCurve *> parts;
  std::vector<knrbCurve *> nurbs;
  bool failed = false;
  for (int i = i0; i <= i1 && !failed; i++) {
    kglCurve *member = list->curves[i];
    // The loop is left without returning, so that the pieces made so far still reach the release
    // below.
    if (!member) {
      failed = true;
      break;
    }
    // Only the first and last members can be cut. For a = 0.5 and a member range of 10 to 20 the
    // piece starts at 15; inner members keep their full range.
    double s = member->t0, e = member->t1;
    double part[2] = {i == i0 && a > i ? s + (a - i) * (e - s) : s,
                      i == i1 && b < i + 1 ? e - (i + 1 - b) * (e - s) : e};
    kglCurve *piece = kglCurveToNurb(member, part);
    if (!piece) {
      failed = true;
      break;
    }
    parts.push_back(piece);
    nurbs.push_back(static_cast<knrbCurve *>(piece->data));
  }
  // The nurbs entries are borrowed from the pieces, so the join has to come before the pieces are
  // released.
  knrbCurve *joined = failed ? nullptr : knrbCurveJoin((int)nurbs.size(), nurbs.data());
  for (kglCurve *piece : parts) kglCurveRelease(piece);
  return wrap(joined, curve);
}

kglCurve *kglCurvePolylineToNurb(kglCurve *curve, const double *range) {
  const kglPointListData *list = listOf(curve);
  int n = list->count;
  double a, b;
  rangeOf(curve, range, a, b);
  // Point i sits at parameter i, so a start at or past n - 1 leaves no segment. Starts below 0 and
  // ends above n - 1 are limited to the polyline.
  if (n < 2 || !std::isfinite(a) || !std::isfinite(b) || a >= n - 1) return nullptr;
  int i0 = 0, i1 = n - 1;
  double f0 = 0, f1 = 0;
  if (a > 0) {
    i0 = (int)std::trunc(a);
    f0 = a - i0;
  }
  if (b < n - 1) {
    if (b < 0) return nullptr;
    i1 = (int)std::trunc(b);
    f1 = b - i1;
  }
  // With a = 0.5 and b = 2.25 the span is 1.75 and k is 3 segments: the cut start, points 1 and 2,
  // and the cut end.
  double span = (i1 + f1) - (i0 + f0);
  int k = i1 - i0 + (f1 != 0 ? 1 : 0);
  if (!(span > 0) || k < 1) return nullptr;
  std::vector<double> points, knots = {0, 0};
  auto addPoint = [&](int i, double f) {
    const double *p = list->points[i];
    // The test for f == 0 is needed at the last point, where there is no point i + 1 to read.
    for (int c = 0; c < 3; c++)
      points.push_back(f == 0 ? p[c] : p[c] + f * (list->points[i + 1][c] - p[c]));
    points.push_back(1);
  };
  addPoint(i0, f0);
  for (int i = i0 + 1; i <= i1; i++) addPoint(i, 0);
  if (f1 != 0) addPoint(i1, f1);
  // Interior knots keep the source's spacing, rescaled to 0 to 1. For a = 0.5 and b = 2.25 they
  // are 0.5 / 1.75 and 1.5 / 1.75, about 0.286 and 0.857.
  for (int j = 1; j <= k - 1; j++) knots.push_back((j - f0) / span);
  knots.push_back(1);
  knots.push_back(1);
  // Order 2 means straight segments. The knot count must equal points plus order: k + 1 points and
  // k + 3 knots.
  knrbCurve *nurbs = knrbCurveCreate(2, k + 3, knots.data(), k + 1,
                                     reinterpret_cast<const double(*)[4]>(points.data()), 0, 0);
  if (!nurbs) return nullptr;
  knrbCurveSetClosure(nurbs, 1e-5);
  return wrap(nurbs, curve);
}

kglCurve *kglCurveFromNurb(kglCurve *curve, int kind) {
  if (!curve || curve->type != KGL_CURVE_NURB || !curve->data) return nullptr;
  switch (kind) {
    case 1:
      return kglCurveCircleFromNurb(curve);
    case 2:
      return kglCurveEllipseFromNurb(curve);
    case 5:
      return kglCurveCreateChord(curve);
    default:
      return nullptr;
  }
}

// Solves x^2 + y^2 + D x + E y + F = 0 through samples 0 to 2; the centre is (-D / 2, -E / 2).
// Points (0, 0), (2, 0) and (1, 1) give D = -2 and E = 0, so the centre is (1, 0). Sample 3 only
// sets where the sweep ends.
kglCurve *kglCurveCircleFromNurb(kglCurve *curve) {
  PlanarSamples s;
  if (!samplePlane(curve, 4, s)) return nullptr;
  double scale = scaleFactor(s.chordSum(false));
  std::vector<std::vector<double>> rows(3);
  std::vector<double> rhs(3);
  for (int j = 0; j < 3; j++) {
    // The factor multiplies both sides of each equation, so it changes the size of the numbers but
    // not the solution.
    rows[j] = {scale * s.x[j], scale * s.y[j], scale};
    rhs[j] = -scale * (s.x[j] * s.x[j] + s.y[j] * s.y[j]);
  }
  if (!solve(3, rows, rhs)) return nullptr;
  double cx = -rhs[0] / 2, cy = -rhs[1] / 2;
  double r = std::hypot(s.x[0] - cx, s.y[0] - cy);
  double centre[3], u[3], v[3];
  planePoint(s.frame, cx, cy, centre);
  // U points at sample 0, so the arc starts at parameter 0. The radius is carried by the axis
  // lengths, which is why the creator gets 1.0.
  conicAxes(s.frame, s.x[0] - cx, s.y[0] - cy, r, r, u, v);
  return finishConic(kglCurveCreateCircle(centre, u, v, s.frame.normal, 1.0), 0,
                     sweepAngle(s, 3, cx, cy));
}

kglCurve *kglCurveEllipseFromNurb(kglCurve *curve) {
  PlanarSamples s;
  if (!samplePlane(curve, 6, s)) return nullptr;
  double g = s.chordSum(true);
  // The tolerance is compared with differences of squared distances, so it is taken from the sum
  // of squared chords.
  double tolerance = 1e-10 * g, scale = scaleFactor(g);
  // x^2 + A xy + B y^2 + C x + D y + E = 0 through samples 0..4.
  std::vector<std::vector<double>> rows(5);
  std::vector<double> k(5);
  for (int j = 0; j < 5; j++) {
    double x = s.x[j], y = s.y[j];
    rows[j] = {scale * x * y, scale * y * y, scale * x, scale * y, scale};
    k[j] = -scale * x * x;
  }
  if (!solve(5, rows, k)) return nullptr;
  double A = k[0], B = k[1], C = k[2], D = k[3];
  double denominator = 4 * B - A * A;
  if (denominator == 0) return nullptr;
  // The centre is where both partial derivatives vanish: 2x + A y + C = 0 and A x + 2B y + D = 0.
  // A zero denominator means that these have no single solution.
  double cx = (A * D - 2 * B * C) / denominator, cy = (A * C - 2 * D) / denominator;
  double centre[3], u[3], v[3];
  planePoint(s.frame, cx, cy, centre);
  double d0 = (s.x[0] - cx) * (s.x[0] - cx) + (s.y[0] - cy) * (s.y[0] - cy);
  // Equal distances leave no preferred axis direction, so a round conic takes its first axis
  // through sample 0 instead of from the angle theta.
  bool circular = true;
  for (int j = 1; j < 6 && circular; j++) {
    double dj = (s.x[j] - cx) * (s.x[j] - cx) + (s.y[j] - cy) * (s.y[j] - cy);
    circular = std::fabs(dj - d0) <= tolerance;
  }
  if (circular) {
    double r = std::sqrt(d0);
    conicAxes(s.frame, s.x[0] - cx, s.y[0] - cy, r, r, u, v);
    return finishConic(kglCurveCreateEllipse(centre, u, v, s.frame.normal, 1.0, 1.0), 0,
                       sweepAngle(s, 5, cx, cy));
  }
  double theta = B >= 0 ? 0.5 * std::atan2(A, B - 1) : 0.5 * std::atan2(-A, -B - 1);
  // Turned by theta the conic loses its cross term: with x = c u + s v and
  // y = -s u + c v it reads l1 u^2 + l2 v^2 = k. Its first axis therefore runs
  // along the plane direction (c, -s), the angle -theta.
  double c = std::cos(theta), sn = std::sin(theta);
  double l1 = c * c - A * c * sn + B * sn * sn, l2 = sn * sn + A * c * sn + B * c * c;
  auto turned = [&](int j, double &pu, double &pv) {
    double x = s.x[j] - cx, y = s.y[j] - cy;
    pu = c * x - sn * y;
    pv = sn * x + c * y;
  };
  double u0, v0;
  turned(0, u0, v0);
  // Sample 0 fixes the constant of the turned equation. For x^2 + 4 y^2 = 4, l1 = 1, l2 = 4 and kk
  // = 4, so the squared radii are 4 and 1.
  double kk = l1 * u0 * u0 + l2 * v0 * v0;
  double a2 = kk / l1, b2 = kk / l2;
  if (!(a2 > 0) || !(b2 > 0)) return nullptr;
  double ra = std::sqrt(a2), rb = std::sqrt(b2);
  auto parameter = [&](int j) {
    double pu, pv;
    turned(j, pu, pv);
    // Dividing by the radii gives the ellipse parameter, not the geometric angle. With radii 2 and
    // 1, the point (1.414, 0.707) has the parameter 45 degrees.
    return angle0To2Pi(pv / rb, pu / ra);
  };
  double start = parameter(0), second = parameter(1), end = parameter(5);
  if (start > second) second += 2 * M_PI;
  if (end < second) end += 2 * M_PI;
  // Keeps the end at or below one full turn. A range of 300 to 480 degrees becomes -60 to 120.
  if (end > 2 * M_PI) {
    start -= 2 * M_PI;
    end -= 2 * M_PI;
  }
  conicAxes(s.frame, c, -sn, ra, rb, u, v);
  return finishConic(kglCurveCreateEllipse(centre, u, v, s.frame.normal, 1.0, 1.0), start, end);
}
