// Curves through given points: global interpolation of any order at chord-length
// or given parameters (one banded linear system), and the Catmull-Rom spline as a
// chain of cubic Bezier pieces.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iknrb.h"
#include "kmd.h"
#include "kpg.h"

// Parameters come first, knots are derived from them, and control points from both; the same
// parameter array has to serve all three steps, or the curve misses its points. Interpolation
// factors one banded matrix and solves it for x, y and z in turn, while the Catmull-Rom route
// writes its control points by direct formula and needs no system. The public constructors check
// their input before calling the steps, which index the arrays unchecked. Knots and polygon then
// pass to a new non-rational curve, whose closure is set last.
enum {
  KNRB_ERR_CATMULL_ROM = 8006,
  KNRB_ERR_FROM_POINTS = 8028,
  KNRB_ERR_FROM_S_VALUES = 8029,
};

// ---- the band system, shared with skinning ---------------------------------------------------

int iknrbBandFactor(const knrbKnots *knots, int n, const double *params, iknrbBandSystem *system) {
  const int p = knots->order - 1;
  // The first index is the matrix column, the second the place in the band. The clearing matters
  // because each row fills at most p + 1 entries, and places 0 .. p - 1 of a column stay zero as
  // room for the fill-in of row exchanges.
  double **band = kmdArrayCreate2D(3 * p + 1, n);
  std::memset(band[0], 0, sizeof(double) * (3 * p + 1) * n);
  bool banded = true;
  for (int c = 0; c < n && banded; c++) {
    int span = knrbKnotsFindSpan(knots, params[c]);
    double basis[KNRB_MAX_ORDER];
    knrbKnotsBasis(knots, params[c], span, basis);
    for (int m = 0; m <= p; m++) {
      // Row c may only touch columns within p of the diagonal. With p = 3, row 5 and column 4 give
      // 6 + 5 - 4 = 7, inside 3 .. 9; column 1 would give 10 and fall outside. A zero basis value
      // out there loses nothing, but a non-zero one cannot be stored and ends the assembly.
      int i = span - p + m, at = 2 * p + c - i;
      if (at >= p && at <= 3 * p)
        band[i][at] = basis[m];
      else if (basis[m] != 0.0)
        banded = false;
    }
  }
  int *pivots = static_cast<int *>(kpgMalloc(sizeof(int) * n));
  // An incomplete matrix never reaches the decomposition. On either failure the caller's system is
  // left unwritten, so both arrays are released here.
  if (!banded || kmdBandLUDecompose(band, n, p, p, pivots) != 0) {
    std::free(pivots);
    kmdArrayFree2D(band);
    return -1;
  }
  *system = iknrbBandSystem{band, n, p, pivots};
  return 0;
}

// Overwrites rhs, n values, with the solution; the factors can be used again for the next
// right-hand side.
void iknrbBandSolve(const iknrbBandSystem *system, double *rhs) {
  kmdBandLUSolve(system->band, system->n, system->p, system->p, system->pivots, rhs);
}

// Resetting the record to its defaults leaves no dangling pointers, so a second call does nothing.
void iknrbBandFree(iknrbBandSystem *system) {
  std::free(system->pivots);
  if (system->band) kmdArrayFree2D(system->band);
  *system = iknrbBandSystem{};
}

namespace {

double distance(const double a[3], const double b[3]) { return std::sqrt(iknrbDistance2(a, b)); }

// Chord-length parameters into params; false when the points give no length
// to divide by (all coincide, or a coordinate is not finite).
bool chordLengths(int n, const double (*points)[3], double *params) {
  params[0] = 0.0;
  for (int i = 1; i < n; i++) params[i] = params[i - 1] + distance(points[i], points[i - 1]);
  const double total = params[n - 1];
  // Written as a negation so that a NaN total fails too. By then params already holds the
  // undivided lengths, so its contents mean nothing after a false result.
  if (!(total > 0.0) || !std::isfinite(total)) return false;
  // Points at 0, 1 and 4 along a line give 0, 0.25 and 1. Coinciding neighbours get equal
  // parameters.
  for (int i = 1; i < n - 1; i++) params[i] /= total;
  params[n - 1] = 1.0;
  return true;
}

// The first order knots at the first parameter, the interior ones averaged
// over p parameters each, the last order knots at 1.
knrbKnots *averagedKnots(int order, int n, const double *params) {
  const int p = order - 1;
  knrbKnots *knots = knrbKnotsNew(order, n + order);
  double *t = knots->knots;
  for (int i = 0; i < order; i++) {
    t[i] = params[0];
    t[n + i] = 1.0;
  }
  // Only interior parameters enter the averages, since k ends at n - 2 at most. Order 4 with
  // parameters 0, 0.2, 0.5, 0.7, 1 has one interior knot, (0.2 + 0.5 + 0.7) / 3 = 0.467. Averaging
  // keeps the knots in step with the parameters, so that each basis function has a parameter in
  // its support. With n equal to order there are no interior knots.
  for (int j = 0; j < n - order; j++) {
    double sum = 0.0;
    for (int k = j + 1; k <= j + p; k++) sum += params[k];
    t[order + j] = sum / p;
  }
  return knots;
}

bool interpolationInputValid(int order, int n, const double (*points)[3], const double *params) {
  // Order 1 is refused because the averaging divides by order - 1; fewer points than the order
  // would leave too few control points for the basis.
  return order > 1 && order <= KNRB_MAX_ORDER && n >= order && points && params;
}

// The curve of the knots through the points at the parameters; null (the knots
// freed) when the system is singular.
knrbCurve *interpolated(knrbKnots *knots, int n, const double (*points)[3], const double *params) {
  // Takes over the knots: they end up in the curve or are freed here, so callers must not release
  // them.
  knrbControlPolygon *polygon = knrbControlPolygonInterpolate(knots, n, points, params);
  if (!polygon) {
    knrbKnotsFree(knots);
    return nullptr;
  }
  knrbCurve *curve = iknrbCurveNew(knots, polygon, 0);
  knrbCurveSetClosure(curve, KNRB_CLOSURE_TOLERANCE);
  return curve;
}

// The phantom point beyond P0 from P0, P1 and P2: P2 mirrored in the plane that
// halves P0P1 at right angles, then brought to distance 1 from P0.
void phantomPoint(const double p0[3], const double p1[3], const double p2[3], double out[3]) {
  const double g = distance(p1, p0);
  // Coinciding end points give no direction to mirror along, so the phantom falls back on P0
  // itself.
  if (!(g > 0.0)) {
    for (int c = 0; c < 3; c++) out[c] = p0[c];
    return;
  }
  double u[3], q[3], along = 0.0;
  for (int c = 0; c < 3; c++) u[c] = (p1[c] - p0[c]) / g;
  for (int c = 0; c < 3; c++) along += (p2[c] - p0[c]) * u[c];
  // Mirroring turns the distance along u into g minus that distance. For P0 = (0,0,0), P1 =
  // (2,0,0), P2 = (3,1,0), along is 3 and q is (-1,1,0); scaled to length 1 this gives about
  // (-0.707,0.707,0).
  for (int c = 0; c < 3; c++) q[c] = p2[c] - (2.0 * along - g) * u[c];
  const double d = distance(q, p0);
  for (int c = 0; c < 3; c++) out[c] = d > 0.0 ? p0[c] + (q[c] - p0[c]) / d : q[c];
}

} // namespace

// ---- knots -----------------------------------------------------------------------------------

knrbKnots *knrbKnotsChordLength(int order, int n, const double (*points)[3], double *params) {
  if (!chordLengths(n, points, params)) return nullptr;
  return averagedKnots(order, n, params);
}

knrbKnots *knrbKnotsAveraged(int order, int n, double *sValues) {
  // Changes the caller's array so that the last parameter meets the end knots, which are fixed at
  // 1. The first value is kept and becomes the start of the range.
  sValues[n - 1] = 1.0;
  return averagedKnots(order, n, sValues);
}

knrbKnots *knrbKnotsCatmullRom(int n, const double (*points)[3], double *params) {
  if (!chordLengths(n, points, params)) return nullptr;
  // 3n - 2 control points plus order 4 make 3n + 2 knots: four at each end and three for each of
  // the n - 2 interior points. The triple knots split the curve into Bezier pieces, so it passes
  // through every given point.
  knrbKnots *knots = knrbKnotsNew(4, 3 * n + 2);
  double *t = knots->knots;
  int at = 0;
  for (int i = 0; i < 4; i++) t[at++] = 0.0;
  for (int i = 1; i < n - 1; i++)
    for (int k = 0; k < 3; k++) t[at++] = params[i];
  for (int i = 0; i < 4; i++) t[at++] = 1.0;
  return knots;
}

// ---- control polygons ----------------------------------------------------------------------

knrbControlPolygon *knrbControlPolygonInterpolate(const knrbKnots *knots, int n,
                                                  const double (*points)[3], const double *params) {
  iknrbBandSystem system;
  // A failed factorisation leaves nothing to free, hence the plain return.
  if (iknrbBandFactor(knots, n, params, &system) != 0) return nullptr;
  knrbControlPolygon *polygon = knrbControlPolygonNew(n);
  std::vector<double> rhs(n);
  for (int c = 0; c < 3; c++) {
    for (int i = 0; i < n; i++) rhs[i] = points[i][c];
    iknrbBandSolve(&system, rhs.data());
    for (int i = 0; i < n; i++) polygon->points[i][c] = rhs[i];
  }
  for (int i = 0; i < n; i++) polygon->points[i][3] = 1.0;
  iknrbBandFree(&system);
  return polygon;
}

knrbControlPolygon *knrbControlPolygonCatmullRom(const knrbKnots *, int n,
                                                 const double (*points)[3]) {
  // Needs at least three points, as each phantom is built from the three nearest its end.
  double start[3], end[3];
  phantomPoint(points[0], points[1], points[2], start);
  phantomPoint(points[n - 1], points[n - 2], points[n - 3], end);
  // P(-1) is the start phantom and P(n) the end phantom.
  auto at = [&](int i) { return i < 0 ? start : i >= n ? end : points[i]; };
  knrbControlPolygon *polygon = knrbControlPolygonNew(3 * n - 2);
  double(*C)[4] = polygon->points;
  for (int c = 0; c < 3; c++) C[0][c] = points[0][c];
  for (int i = 1; i < n; i++)
    for (int c = 0; c < 3; c++) {
      // Piece i runs from point i - 1 to point i on control points 3i - 3 .. 3i. The tangent at a
      // point is half the difference of its neighbours, and a cubic Bezier's inner points lie a
      // third of the tangent away, hence the 6. The phantoms stand in as neighbours only at the
      // two ends.
      C[3 * i - 2][c] = at(i - 1)[c] + (at(i)[c] - at(i - 2)[c]) / 6.0;
      C[3 * i - 1][c] = at(i)[c] - (at(i + 1)[c] - at(i - 1)[c]) / 6.0;
      C[3 * i][c] = at(i)[c];
    }
  for (int i = 0; i < 3 * n - 2; i++) C[i][3] = 1.0;
  return polygon;
}

// ---- constructors ----------------------------------------------------------------------------

knrbCurve *knrbCurveCreateFromPoints(int order, int n, const double (*points)[3], double *params) {
  knrbKnots *knots = interpolationInputValid(order, n, points, params)
                         ? knrbKnotsChordLength(order, n, points, params)
                         : nullptr;
  if (!knots) {
    kpgError(KNRB_ERR_FROM_POINTS, 1, "Invalid input to knrbCurveCreateFromPoints\n");
    return nullptr;
  }
  return interpolated(knots, n, points, params);
}

knrbCurve *knrbCurveCreateFromPointsAndSValues(int order, int n, const double (*points)[3],
                                               double *sValues) {
  if (!interpolationInputValid(order, n, points, sValues)) {
    kpgError(KNRB_ERR_FROM_S_VALUES, 1, "Invalid input to knrbCurveCreateFromPointsAndSValues\n");
    return nullptr;
  }
  // The knots argument is evaluated before the call, so the last s value is already 1 when the
  // system is built from sValues.
  return interpolated(knrbKnotsAveraged(order, n, sValues), n, points, sValues);
}

knrbCurve *knrbCurveCreateFromCatmullRom(int n, const double (*points)[3], double *params) {
  knrbKnots *knots = n > 2 && points && params ? knrbKnotsCatmullRom(n, points, params) : nullptr;
  // Two points are too few for the phantoms, so they become a straight line with parameters 0 and
  // 1. If they coincide, knots is still null and control falls through to the error below.
  if (n == 2 && points && params) {
    params[0] = 0.0;
    params[1] = 1.0;
    if (distance(points[0], points[1]) > 0.0) return knrbCurveCreateLine(points[0], points[1]);
  }
  if (!knots) {
    kpgError(KNRB_ERR_CATMULL_ROM, 1, "Invalid input to knrbCurveCreateFromCatmullRom\n");
    return nullptr;
  }
  knrbCurve *curve = iknrbCurveNew(knots, knrbControlPolygonCatmullRom(knots, n, points), 0);
  knrbCurveSetClosure(curve, KNRB_CLOSURE_TOLERANCE);
  return curve;
}
