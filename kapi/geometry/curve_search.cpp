// Curve point search, curve copies between frames, and the least-squares
// plane fit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

// Relies on the type constants being consecutive from circle to pslist. A type outside that span
// is refused by both the point search and the copy.
bool knownType(int type) { return type >= KGL_CURVE_CIRCLE && type <= KGL_CURVE_PSLIST; }

const kglPointListData *listOf(const kglCurve *curve) {
  return static_cast<const kglPointListData *>(curve->data);
}

// Moves t by whole turns until it lies within pi of the reference.
double nearTurn(double t, double reference) {
  while (t - reference < -M_PI) t += 2 * M_PI;
  while (t - reference > M_PI) t -= 2 * M_PI;
  return t;
}

// The parameter (fraction unclamped) of the foot of P on a polyline.
double polylineParameter(const kglPointListData *list, const double P[3]) {
  // Finds the nearest vertex first and then looks only at the segments that meet there. The result
  // may lie outside the polyline's range; clampAndSnap limits it later.
  int n = list->count, a = 0;
  const double(*p)[3] = list->points;
  if (n < 2) return 0;
  double best = kmdPointDistanceSquared(P, p[0]);
  for (int i = 1; i < n; i++) {
    double d = kmdPointDistanceSquared(P, p[i]);
    // The strict comparison keeps the earlier of two equally near vertices.
    if (d < best) best = d, a = i;
  }
  // The fraction along segment s (its start index alone for a zero segment).
  auto along = [&](int s) {
    double e[3] = {p[s + 1][0] - p[s][0], p[s + 1][1] - p[s][1], p[s + 1][2] - p[s][2]};
    double f[3] = {P[0] - p[s][0], P[1] - p[s][1], P[2] - p[s][2]}, l2 = kmdVectorDot(e, e);
    // For segment 2 from (0, 0, 0) to (4, 0, 0) and P = (1, 3, 0) the fraction is 4 / 16, which
    // gives 2.25.
    return l2 > 0 ? s + kmdVectorDot(f, e) / l2 : (double)s;
  };
  // Squared perpendicular distance from segment s.
  auto across = [&](int s) {
    double e[3] = {p[s + 1][0] - p[s][0], p[s + 1][1] - p[s][1], p[s + 1][2] - p[s][2]};
    double f[3] = {P[0] - p[s][0], P[1] - p[s][1], P[2] - p[s][2]}, l = kmdVectorLength(e);
    double signedAlong = l > 0 ? kmdVectorDot(f, e) / l : 0;
    return kmdVectorDot(f, f) - signedAlong * signedAlong;
  };
  // An end vertex has only one segment, so there is nothing to compare. Elsewhere the segment
  // whose line passes nearer to P is used, and a tie goes to the earlier one.
  if (a == 0) return along(0);
  if (a == n - 1) return along(n - 2);
  return across(a - 1) > across(a) ? along(a) : along(a - 1);
}

// The natural parameter of the foot of P by type; false on failure.
bool searchByType(const kglCurve *curve, const double *seed, const double P[3], double &t,
                  const kglTessSettings *settings) {
  switch (curve->type) {
    case KGL_CURVE_COMPOSITE: {
      const kglPointListData *list = listOf(curve);
      double best = 0;
      bool found = false;
      for (int j = 0; j < list->count; j++) {
        kglCurve *member = list->curves[j];
        double tm, q[3];
        // Members are searched without a seed, since the seed is in the composite's parameter and
        // not the member's. Results below 1 are failures; both success codes of kglCurveFindPoint
        // pass.
        if (!member || kglCurveFindPoint(member, nullptr, P, &tm, q, settings) < 1) continue;
        double d = kmdPointDistanceSquared(P, q);
        if (found && !(d < best)) continue;
        found = true;
        best = d;
        double span = member->t1 - member->t0;
        // Turns the member's parameter into member index plus fraction. For member 2 with the
        // range 10 to 20, a foot at 15 gives 2.5. A member with an empty range gives its index
        // alone.
        t = j + (span != 0 ? (tm - member->t0) / span : 0);
      }
      return found;
    }
    case KGL_CURVE_LINE: {
      auto *line = static_cast<const kglLineData *>(curve->data);
      double f[3] = {P[0] - line->point[0], P[1] - line->point[1], P[2] - line->point[2]};
      double l2 = kmdVectorDot(line->direction, line->direction);
      // Dividing by the squared length measures t in units of the direction vector, which need not
      // have length 1. With direction (2, 0, 0) and offset (6, 1, 0), t is 12 / 4 = 3.
      t = l2 > 0 ? kmdVectorDot(f, line->direction) / l2 : 0;
      return true;
    }
    case KGL_CURVE_DEGENERATE:
      t = 0;
      return true;
    case KGL_CURVE_NURB: {
      double q[3];
      // The point q is dropped, because kglCurveFindPoint evaluates the curve again after t has
      // been limited to the range.
      return knrbCurveFindPoint(static_cast<knrbCurve *>(curve->data), ikglTolerance(settings),
                                nullptr, seed, P, &t, q) >= 0;
    }
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST:
      t = polylineParameter(listOf(curve), P);
      return true;
    default: { // circle, ellipse
      auto *conic = static_cast<const kglConicData *>(curve->data);
      // P is written in the conic's own axes, which turns an ellipse into the unit circle, and t
      // is the angle there. With axes of length 2 and 1 along x and y, P = (2, 1) becomes (1, 1),
      // or 45 degrees. At the centre t is 0.
      double rhs[3] = {P[0] - conic->point[0], P[1] - conic->point[1], P[2] - conic->point[2]},
             abc[3];
      if (!ikglSolve3(conic->axisX, conic->axisY, conic->axisZ, rhs, abc)) return false;
      double rho = std::hypot(abc[0], abc[1]);
      t = rho > 0 ? std::atan2(abc[1] / rho, abc[0] / rho) : 0;
      // A seed selects the turn nearest to it: 0.1 with a seed of 6.2 becomes about 6.383. Without
      // a seed, the loops below choose the turn that misses the range by least, so 0.5 with the
      // range 3 to 7 becomes about 6.783.
      if (seed) return t = nearTurn(t, *seed), true;
      while (curve->t0 - t > (t + 2 * M_PI) - curve->t1) t += 2 * M_PI;
      while (t - curve->t1 > curve->t0 - (t - 2 * M_PI)) t -= 2 * M_PI;
      return true;
    }
  }
}

// Clamps t into the range and snaps it to an end it lies next to when P is
// at least as close to the end's point.
double clampAndSnap(const kglCurve *curve, double t, bool seeded, const double P[3]) {
  double t0 = curve->t0, t1 = curve->t1;
  if (t <= t0) return t0;
  if (t >= t1) return t1;
  // The band is relative to the length of the range and narrower when a seed is given. For the
  // range 0 to 2 without a seed it is 2e-6, so t = 1.999999 is tested against the end at 2.
  double band = (t1 - t0) * (seeded ? 1e-8 : 1e-6), end;
  if (t - t0 < band)
    end = t0;
  else if (t1 - t < band)
    end = t1;
  else
    return t;
  double atEnd[3], atT[3];
  if (kglCurveGetPoint(curve, end, atEnd) != 0) return t;
  // The end wins a tie, so a point on the curve's end returns the exact end parameter and not one
  // that is off by rounding.
  if (kglCurveGetPoint(curve, t, atT) != 0 ||
      kmdPointDistanceSquared(P, atEnd) <= kmdPointDistanceSquared(P, atT))
    return end;
  return t;
}

// The affine matrix of a frame: rows X, Y, Z, O.
void frameMatrix(double m[16], const double O[3], const double X[3], const double Y[3],
                 const double Z[3]) {
  // The origin comes first in the arguments but goes into the last row, which fits points
  // multiplied as row vectors: (x, y, z, 1) becomes x X + y Y + z Z + O.
  const double *rows[4] = {X, Y, Z, O};
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 3; c++) m[4 * r + c] = rows[r][c];
    m[4 * r + 3] = r == 3 ? 1 : 0;
  }
}

struct FrameCopy {
  // Mode 2 keeps all three coordinates. Any other mode sets z to 0, for copies into a plane's
  // parameter space.
  int mode;
  // These are the caller's arrays and are not copied, so a FrameCopy must not outlive the call
  // that made it.
  const double *target[4]; // O, X, Y, Z
  const double *source[4];
  // Stays zero for a NURBS curve, whose control polygon is transformed from the frames themselves.
  double matrix[16];

  bool flatten() const { return mode != 2; }
  void point(double out[3], const double in[3]) const {
    kmdPointTransform(out, in, matrix);
    if (flatten()) out[2] = 0;
  }
  void vector(double out[3], const double in[3]) const {
    kmdVectorTransform(out, in, matrix);
    if (flatten()) out[2] = 0;
  }
};

kglCurve *copyByType(const FrameCopy &f, const kglCurve *curve) {
  switch (curve->type) {
    case KGL_CURVE_COMPOSITE: {
      const kglPointListData *list = listOf(curve);
      // Entries start as null, so a missing source member and a member that failed to copy are
      // both caught by the test below.
      std::vector<kglCurve *> members(list->count, nullptr);
      for (int i = 0; i < list->count; i++)
        if (list->curves[i])
          members[i] = kglCurveTransformCopy(f.mode, list->curves[i], f.target[0], f.target[1],
                                             f.target[2], f.target[3], f.source[0], f.source[1],
                                             f.source[2], f.source[3]);
      // A member without a copy (a conic seen edge-on) leaves the composite
      // without a form there: no copy at all.
      bool complete = std::find(members.begin(), members.end(), nullptr) == members.end();
      // Once the composite exists it holds the member copies. Only when none was made are they
      // released here.
      kglCurve *copy = complete ? kglCurveCreateComposite(list->count, members.data()) : nullptr;
      if (!copy)
        for (kglCurve *m : members) kglCurveRelease(m);
      return copy;
    }
    case KGL_CURVE_DEGENERATE:
    case KGL_CURVE_LINE: {
      auto *line = static_cast<const kglLineData *>(curve->data);
      double p[3], d[3];
      f.point(p, line->point);
      if (curve->type == KGL_CURVE_DEGENERATE) return kglCurveCreateDegenerate(p);
      f.vector(d, line->direction);
      return kglCurveCreateLine(p, d);
    }
    case KGL_CURVE_NURB: {
      knrbCurve *nurbs = knrbCurveCopy(static_cast<const knrbCurve *>(curve->data));
      if (!nurbs) return nullptr;
      // Works on the private copy, so the source curve is untouched and a failure only has to free
      // that copy.
      if (knrbControlPolygonTransform(nurbs->polygon, f.target[0], f.target[1], f.target[2],
                                      f.target[3], f.source[0], f.source[1], f.source[2],
                                      f.source[3]) != 0) {
        knrbCurveFree(nurbs);
        return nullptr;
      }
      // Setting z to 0 on every control point puts the whole curve into the plane z = 0, whatever
      // its weights.
      if (f.flatten())
        for (int i = 0; i < nurbs->polygon->count; i++) nurbs->polygon->points[i][2] = 0;
      return kglCurveCreateNurb(nurbs);
    }
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST: {
      const kglPointListData *list = listOf(curve);
      kglCurve *copy = kglCurveCreatePolyline(list->count, list->points);
      if (!copy) return nullptr;
      // The creator is the one for polylines, so the type is put back to keep a pslist a pslist.
      copy->type = curve->type;
      auto *points = static_cast<kglPointListData *>(copy->data)->points;
      // Source and result are the same array here, so the transform has to read a whole point
      // before it writes one.
      for (int i = 0; i < list->count; i++) f.point(points[i], points[i]);
      return copy;
    }
    default: { // circle, ellipse
      auto *conic = static_cast<const kglConicData *>(curve->data);
      // The default normal (0, 0, 1) is kept for flattened copies; a copy in space replaces it
      // with the transformed axis.
      double c[3], x[3], y[3], n[3] = {0, 0, 1};
      kmdPointTransform(c, conic->point, f.matrix);
      kmdVectorTransform(x, conic->axisX, f.matrix);
      kmdVectorTransform(y, conic->axisY, f.matrix);
      if (!f.flatten()) {
        kmdVectorTransform(n, conic->axisZ, f.matrix);
      } else {
        // Seen edge-on, the conic has no form in the flat parameter space.
        if ((x[0] == 0 && x[1] == 0) || (y[0] == 0 && y[1] == 0)) return nullptr;
        c[2] = x[2] = y[2] = 0;
      }
      // A circle is also built as an ellipse, because the frames may stretch its two axes
      // differently. The radii are in the axis lengths, so both factors are 1.
      return kglCurveCreateEllipse(c, x, y, n, 1, 1);
    }
  }
}

// The scale that brings the points' largest box face near unit area.
double fitScale(const double (*points)[3], int n) {
  double lo[3], hi[3];
  for (int c = 0; c < 3; c++) lo[c] = hi[c] = points[0][c];
  for (int i = 1; i < n; i++)
    for (int c = 0; c < 3; c++) {
      lo[c] = std::min(lo[c], points[i][c]);
      hi[c] = std::max(hi[c], points[i][c]);
    }
  double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  double axy = dx * dy, azx = dz * dx, ayz = dz * dy, area;
  if (axy >= azx && axy >= ayz)
    area = axy;
  else if (azx <= axy)
    area = ayz;
  else
    area = azx;
  // Points on a line parallel to a coordinate axis have a box without area and keep the scale 1.
  // An area of 0.0025 has the side 0.05 and gets the scale 100.
  if (!(area > 0)) return 1;
  return std::pow(10.0, std::trunc(std::log10(1 / std::sqrt(area))) + 1);
}

// Determinant magnitude of a 3x3 system.
double determinant(const double m[3][3]) {
  // Expanded along the first row. The sign is dropped because the plane fit only compares sizes.
  return std::fabs(m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]));
}

} // namespace

// Finds the weights for which out[0] a + out[1] b + out[2] c equals rhs. The vectors are copied
// into the scratch columns because the decomposition works in place.
bool ikglSolve3(const double a[3], const double b[3], const double c[3], const double rhs[3],
                double out[3]) {
  // One scratch array for the process, shared by the point searches.
  static double **columns = kmdArrayCreate2D(3, 3);
  const double *given[3] = {a, b, c};
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) columns[j][i] = given[j][i];
  int pivots[3];
  if (kmdMatrixLUDecompose(columns, 3, pivots) != 0) return false;
  ikglCopy3(out, rhs);
  kmdMatrixLUSolve(columns, 3, pivots, out);
  // A nearly singular system can pass the decomposition and still overflow, so results that are
  // not finite count as failure. In that case out has already been written.
  return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// Returns 1 when P lies within tolerance of the curve, 0x1001 when the point found is farther
// away, and -1 when the search fails. The outputs t and Q are optional.
int kglCurveFindPoint(const kglCurve *curve, const double *seed, const double P[3], double *t,
                      double Q[3], const kglTessSettings *settings) {
  if (!curve || !P) return -1;
  double tLocal, qLocal[3];
  if (!t) t = &tLocal;
  if (!Q) Q = qLocal;
  if (!knownType(curve->type) || !curve->data)
    return kpgError(KGL_ERR_CURVE_FIND_TYPE, 2, "kglCurveFindPoint Bad type %d\n", curve->type);
  bool reversed = curve->flags & KGL_CURVE_REVERSED;
  double working = 0;
  // searchByType ignores the reversed flag, so the seed is mirrored on the way in and the result
  // on the way out. For the range 1 to 4, 1.5 and 3.5 change places.
  if (seed) working = reversed ? curve->t0 + curve->t1 - *seed : *seed;
  double found = 0;
  if (!searchByType(curve, seed ? &working : nullptr, P, found, settings)) return -1;
  if (reversed) found = curve->t0 + curve->t1 - found;
  // Runs after the mirroring because it evaluates the curve, which needs the parameter in the
  // caller's sense.
  found = clampAndSnap(curve, found, seed != nullptr, P);
  *t = found;
  if (kglCurveGetPoint(curve, found, Q) != 0) return -1;
  return kmdPointDistanceSquared(P, Q) > ikglToleranceSquared(settings) ? 0x1001 : 1;
}

// A point keeps its coordinates but changes frame, from the second frame given to the first. If
// the axes agree and the origins are O1 = (0, 0, 0) and O2 = (5, 0, 0), the point (7, 1, 0) moves
// to (2, 1, 0).
kglCurve *kglCurveTransformCopy(int mode, const kglCurve *curve, const double O1[3],
                                const double X1[3], const double Y1[3], const double Z1[3],
                                const double O2[3], const double X2[3], const double Y2[3],
                                const double Z2[3]) {
  if (!curve) return nullptr;
  FrameCopy f{mode, {O1, X1, Y1, Z1}, {O2, X2, Y2, Z2}, {}};
  if (curve->type != KGL_CURVE_NURB) {
    double m1[16], m2[16], inverse[16];
    frameMatrix(m1, O1, X1, Y1, Z1);
    frameMatrix(m2, O2, X2, Y2, Z2);
    // The source frame has no inverse when its axes are linearly dependent, and the copy is
    // refused.
    if (!kmdMatrixInvert(inverse, m2)) {
      kpgError(KGL_ERR_CURVE_TRANSFORM_COPY, 1, "Invalid input to kglCurveTransformCopy\n");
      return nullptr;
    }
    // With row vectors the inverse comes first: it yields the coordinates in the source frame, and
    // m1 then places them in the target frame.
    kmdMatrixMultiply(f.matrix, inverse, m1);
  }
  if (!knownType(curve->type) || !curve->data) {
    kpgError(KGL_ERR_CURVE_TRANSFORM_COPY, 1, "kglCurveTransformCopy - unknown curve type!\n");
    return nullptr;
  }
  kglCurve *copy = copyByType(f, curve);
  if (!copy) return nullptr;
  // Only the reversed flag is carried over. Together with the same range it lets a parameter on
  // the source name the matching point on the copy.
  copy->flags |= curve->flags & KGL_CURVE_REVERSED;
  double range[2] = {curve->t0, curve->t1};
  kglCurveSetRange(copy, range);
  return copy;
}

namespace {
// The identity frame stands for the plane's parameter space, as the target in one conversion below
// and as the source in the other.
const double worldOrigin[3] = {0, 0, 0}, worldX[3] = {1, 0, 0}, worldY[3] = {0, 1, 0},
             worldZ[3] = {0, 0, 1};
}

kglCurve *kglPlaneCurveToPSCurve(const kglSurface *plane, const kglCurve *curve) {
  if (!plane || plane->type != KGL_SURFACE_PLANE || !plane->data) return nullptr;
  auto *frame = static_cast<const kglPlaneData *>(plane->data);
  // Mode 3 flattens the result. For a plane with origin (0, 0, 5) and axes along x and y, the
  // point (2, 3, 5) becomes (2, 3, 0).
  return kglCurveTransformCopy(3, curve, worldOrigin, worldX, worldY, worldZ, frame->origin,
                               frame->axisX, frame->axisY, frame->normal);
}

kglCurve *kglPlanePSCurveToCurve(const kglSurface *plane, const kglCurve *curve) {
  if (!plane || !plane->data) return nullptr;
  auto *frame = static_cast<const kglPlaneData *>(plane->data);
  // The way back uses mode 2, since the result lies in space and must keep its z: for the same
  // plane (2, 3, 0) becomes (2, 3, 5).
  return kglCurveTransformCopy(2, curve, frame->origin, frame->axisX, frame->axisY, frame->normal,
                               worldOrigin, worldX, worldY, worldZ);
}

// Fits one coordinate as a linear function of the other two, after setting up all three choices,
// since a plane parallel to the fitted coordinate's axis cannot be written that way. Returns 0 on
// success; the frame is written only then.
int kglPlaneLeastSquares(const double (*points)[3], int n, kglPlaneData *frame) {
  if (n < 3 || !points || !frame)
    return kpgError(KGL_ERR_PLANE_FIT_INPUT, 1, "Invalid input to kglPlaneLeastSquares\n");
  double s = fitScale(points, n), s2 = s * s;
  double S[3] = {0, 0, 0}, SS[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < n; i++) {
    double d[3];
    // Offsets from the first point keep the sums small when the points lie far from the origin.
    // Neither the shift nor the scale changes the two slopes.
    for (int c = 0; c < 3; c++) d[c] = points[i][c] - points[0][c];
    for (int a = 0; a < 3; a++) {
      S[a] += d[a] * s;
      for (int b = 0; b < 3; b++) SS[a][b] += d[a] * d[b] * s2;
    }
  }
  // The three normal-equation systems: the fitted coordinate f from the two
  // others p and q, with the matrix [[Spp, Spq, Sp], [Spq, Sqq, Sq], [Sp, Sq, n]].
  const int axes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}; // p, q, f: z, x, y systems
  double systems[3][3][3], rhs[3][3], det[3];
  for (int k = 0; k < 3; k++) {
    int p = axes[k][0], q = axes[k][1], f = axes[k][2];
    double m[3][3] = {
        {SS[p][p], SS[p][q], S[p]}, {SS[p][q], SS[q][q], S[q]}, {S[p], S[q], (double)n}};
    std::copy(&m[0][0], &m[0][0] + 9, &systems[k][0][0]);
    rhs[k][0] = SS[p][f];
    rhs[k][1] = SS[q][f];
    rhs[k][2] = S[f];
    det[k] = determinant(m);
  }
  // Points in a plane x = constant make dz and dy zero, as x is then useless as an input. Only dx
  // is left, and system 1 fits x from y and z.
  double dz = det[0], dx = det[1], dy = det[2];
  int chosen = dz >= dy ? (dx <= dz ? 0 : 1) : 2;
  // The fit's own scratch array, kept for the process.
  static double **rows = kmdArrayCreate2D(3, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) rows[i][j] = systems[chosen][i][j];
  double b[3] = {rhs[chosen][0], rhs[chosen][1], rhs[chosen][2]};
  // The matrix is symmetric, and positive definite as long as the two input coordinates vary
  // independently. Collinear points break this and have no single plane. The third unknown, the
  // offset, is not used afterwards.
  if (kmdMatrixCholeskyDecompose(rows, 3) != 0) return -1;
  kmdMatrixCholeskySolve(rows, 3, b);
  // Raw normal: the two slopes on their coordinates, -1 on the fitted one.
  double normal[3];
  normal[axes[chosen][0]] = b[0];
  normal[axes[chosen][1]] = b[1];
  normal[axes[chosen][2]] = -1;
  double length = kmdVectorLength(normal);
  if (!std::isfinite(length)) return -1;
  // The raw vector has a component of -1, so its length is at least 1. The change of sign makes
  // the fitted coordinate's component positive: level points give (0, 0, 1).
  for (double &v : normal) v = -v / length;
  // Picks the world axis least aligned with the normal, so its projection onto the plane is never
  // close to zero and can be normalised. For the normal (0, 0, 1) this is x, which gives axisX =
  // (1, 0, 0) and axisY = (0, 1, 0).
  int k = 2;
  double an[3] = {std::fabs(normal[0]), std::fabs(normal[1]), std::fabs(normal[2])};
  if (an[0] <= an[1] && an[0] <= an[2])
    k = 0;
  else if (an[1] <= an[0] && an[1] <= an[2])
    k = 1;
  double x[3] = {0, 0, 0};
  x[k] = 1;
  for (int c = 0; c < 3; c++) x[c] -= normal[k] * normal[c];
  ikglNormalise3(x);
  // The frame sits on the first point, not on the centroid, so that point may lie slightly off the
  // best-fitting plane. samplePlane gets its (0, 0) for sample 0 from this.
  ikglCopy3(frame->origin, points[0]);
  ikglCopy3(frame->axisX, x);
  kmdVectorCross(frame->axisY, normal, x);
  ikglCopy3(frame->normal, normal);
  return 0;
}
