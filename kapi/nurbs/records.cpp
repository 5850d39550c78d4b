// Registration, the five records with their copies and destructors, validity
// checks, closure of curves and closure/pole bits of surfaces, text dumps.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iknrb.h"
#include "kmd.h"
#include "kpg.h"

namespace {

// Zero means not yet registered. knrbInit tests it, so repeated calls return at once after the
// first registration.
int moduleIndex = 0;

// With a null source the array is allocated but its values are unset, which is how knrbKnotsNew
// uses it. A count of zero or less gives null without allocating.
double *copyDoubles(const double *source, int count) {
  if (count <= 0) return nullptr;
  auto *copy = static_cast<double *>(kpgMalloc(sizeof(double) * count));
  if (source) std::memcpy(copy, source, sizeof(double) * count);
  return copy;
}

// Each coordinate differs by at most tol.
bool coincide(const double a[3], const double b[3], double tol) {
  // The limit is inclusive, so a tol of 0 still accepts equal points. A coordinate that is not a
  // number makes the result false.
  return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol &&
         std::fabs(a[2] - b[2]) <= tol;
}

} // namespace

void knrbInit(void) {
  if (moduleIndex != 0) return;
  kmdLibraryRegister();
  moduleIndex = kpgModuleRegister("knrb");
  kpgModuleSetInfo(moduleIndex, "NURB Geometry Library", "20.0.0.0-P5KNN2");
}

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

knrbCurve *iknrbCurveNew(knrbKnots *knots, knrbControlPolygon *polygon, uint8_t rational) {
  // The curve takes over knots and polygon, and knrbCurveFree releases them, so pass records that
  // nothing else will free. The zeroed allocation leaves the cache pointer null and closure at
  // zero until a caller sets it.
  auto *curve = static_cast<knrbCurve *>(kpgCalloc(1, sizeof(knrbCurve)));
  curve->knots = knots;
  curve->polygon = polygon;
  curve->rational = rational;
  return curve;
}

knrbSurface *iknrbSurfaceNew(knrbKnots *uKnots, knrbKnots *vKnots, knrbControlNet *net,
                             uint8_t rational) {
  auto *surface = static_cast<knrbSurface *>(kpgCalloc(1, sizeof(knrbSurface)));
  surface->uKnots = uKnots;
  surface->vKnots = vKnots;
  surface->net = net;
  surface->rational = rational;
  return surface;
}

// Each axis fills a row and the origin fills the fourth, the layout for points written as row
// vectors. An origin of (5, 0, 0) puts 5 in m[12]; the last column is 0, 0, 0, 1.
void iknrbFrameMatrix(double m[16], const double origin[3], const double x[3], const double y[3],
                      const double z[3]) {
  const double *rows[4] = {x, y, z, origin};
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 3; c++) m[4 * r + c] = rows[r][c];
    m[4 * r + 3] = r == 3 ? 1.0 : 0.0;
  }
}

// Points are stored multiplied by their weight, so each goes to Cartesian form, through the matrix
// and back. Take a stored (4, 0, 0, 2) moved by 1 in x: 4 / 2 = 2, then 3, stored as 6. Adding 1
// to the stored 4 would move the point by only a half. The weight itself is unchanged.
void iknrbPointsTransform(double (*points)[4], int count, const double m[16]) {
  for (int i = 0; i < count; i++) {
    double *p = points[i];
    double w = p[3], c[3];
    iknrbCartesian(p, c);
    kmdPointTransform(c, c, m);
    p[0] = c[0] * w;
    p[1] = c[1] * w;
    p[2] = c[2] * w;
  }
}

// ---------------------------------------------------------------------------
// Knot vectors
// ---------------------------------------------------------------------------

knrbKnots *knrbKnotsNew(int order, int count) {
  auto *knots = static_cast<knrbKnots *>(kpgMalloc(sizeof(knrbKnots)));
  knots->order = order;
  knots->count = count;
  // The values are not initialised; the caller must fill them before any check or levelling reads
  // them.
  knots->knots = copyDoubles(nullptr, count);
  return knots;
}

knrbKnots *knrbKnotsCopy(const knrbKnots *knots) {
  if (!knots) return nullptr;
  knrbKnots *copy = knrbKnotsNew(knots->order, knots->count);
  if (knots->knots && copy->knots)
    std::memcpy(copy->knots, knots->knots, sizeof(double) * knots->count);
  return copy;
}

void knrbKnotsFree(knrbKnots *knots) {
  if (!knots) return;
  free(knots->knots);
  free(knots);
}

// Tests without repairing: knots may repeat but not decrease, and from order 2 up each end must
// hold one value order times. The end tests are exact, unlike the tolerance in iknrbKnotsLevel.
// Order 4 accepts 0 0 0 0 1 1 1 1 and refuses 0 0 0 1 1 1 1 1.
int knrbKnotsCheck(const knrbKnots *knots) {
  if (!knots || !knots->knots) return -1;
  const double *t = knots->knots;
  int count = knots->count, k = knots->order;
  // An order the basis arrays cannot hold is never valid.
  if (k > KNRB_MAX_ORDER) return -1;
  for (int i = 0; i + 1 < count; i++)
    if (t[i] > t[i + 1]) return -1;
  if (k < 2) return 0;
  // Without this the end loops below would index outside the array, since count - k would be
  // negative.
  if (count < k) return -1;
  for (int i = 1; i < k; i++)
    if (t[i] != t[0]) return -1;
  // The last knot is the reference, so the loop stops one before it: for 8 knots of order 4 it
  // compares indices 4 to 6 with index 7.
  for (int i = count - k; i <= count - 2; i++)
    if (t[i] != t[count - 1]) return -1;
  return 0;
}

// Repairs tiny decreases in place. Returns 0 when the vector is usable, -1 when its overall range
// is not positive and finite, and -2 for a real decrease or a non-finite knot. After -2, knots
// ahead of the bad one may already have been raised.
int iknrbKnotsLevel(knrbKnots *knots) {
  double *t = knots->knots;
  int count = knots->count;
  double range = t[count - 1] - t[0];
  // Written as a negation so that a range that is not a number is refused too. A finite range also
  // proves the first knot finite, which the loop does not test.
  if (!(range > 0.0) || !std::isfinite(range)) return -1;
  for (int i = 0; i + 1 < count; i++) {
    // A knot that is not a number compares neither way; it is as invalid as a
    // real decrease.
    if (!std::isfinite(t[i + 1]) || t[i] - t[i + 1] >= 1e-5 * range) return -2;
    // Raising the later knot keeps the order for the next comparison, which then starts from the
    // raised value. With a range of 10 the limit is 1e-4: 5 followed by 4.99995 becomes 5, 5,
    // while 5 followed by 4.9998 returns -2.
    if (t[i] > t[i + 1]) t[i + 1] = t[i];
  }
  return 0;
}

// One comparison per end is enough only because the knots do not decrease, so level them first.
// For order 3 and 7 knots it compares t[2] with t[0] and t[4] with t[6].
bool iknrbKnotsClamped(const knrbKnots *knots) {
  const double *t = knots->knots;
  int count = knots->count, o = knots->order;
  return t[o - 1] == t[0] && t[count - o] == t[count - 1];
}

// ---------------------------------------------------------------------------
// Control polygons and nets
// ---------------------------------------------------------------------------

knrbControlPolygon *knrbControlPolygonNew(int count) {
  auto *polygon = static_cast<knrbControlPolygon *>(kpgMalloc(sizeof(knrbControlPolygon)));
  polygon->count = count;
  // The points are left unset, and a count of zero or less leaves the pointer null.
  polygon->points =
      count > 0 ? static_cast<double(*)[4]>(kpgMalloc(sizeof(double[4]) * count)) : nullptr;
  return polygon;
}

knrbControlPolygon *knrbControlPolygonCopy(const knrbControlPolygon *polygon) {
  if (!polygon) return nullptr;
  knrbControlPolygon *copy = knrbControlPolygonNew(polygon->count);
  if (polygon->points && copy->points)
    std::memcpy(copy->points, polygon->points, sizeof(double[4]) * polygon->count);
  return copy;
}

void knrbControlPolygonFree(knrbControlPolygon *polygon) {
  if (!polygon) return;
  free(polygon->points);
  free(polygon);
}

// Looks only for the presence of the array; the count and the point values are not examined.
int knrbControlPolygonCheck(const knrbControlPolygon *polygon) {
  return polygon && polygon->points ? 0 : -1;
}

// All points live in one block and rows[u] points into it, V running fastest. With uCount 3 and
// vCount 4, rows[2] starts at point 8. No U count leaves rows null; no V count gives an array of
// null rows.
knrbControlNet *knrbControlNetNew(int uCount, int vCount) {
  auto *net = static_cast<knrbControlNet *>(kpgCalloc(1, sizeof(knrbControlNet)));
  net->uCount = uCount;
  net->vCount = vCount;
  if (uCount <= 0) return net;
  net->rows = static_cast<double(**)[4]>(kpgMalloc(sizeof(double(*)[4]) * uCount));
  double(*block)[4] =
      vCount > 0 ? static_cast<double(*)[4]>(kpgMalloc(sizeof(double[4]) * uCount * vCount))
                 : nullptr;
  for (int u = 0; u < uCount; u++) net->rows[u] = block ? block + (size_t)u * vCount : nullptr;
  return net;
}

knrbControlNet *knrbControlNetCopy(const knrbControlNet *net) {
  if (!net) return nullptr;
  knrbControlNet *copy = knrbControlNetNew(net->uCount, net->vCount);
  // Copying row by row asks nothing of how the source rows lie in memory, while the copy always
  // gets a single block.
  if (net->rows && copy->rows && copy->rows[0])
    for (int u = 0; u < net->uCount; u++)
      std::memcpy(copy->rows[u], net->rows[u], sizeof(double[4]) * net->vCount);
  return copy;
}

void knrbControlNetFree(knrbControlNet *net) {
  if (!net) return;
  // The first row pointer is the start of the shared block, so it alone is freed. Code that
  // reorders row pointers would break this.
  if (net->rows) free(net->rows[0]);
  free(net->rows);
  free(net);
}

knrbControlPolygon *knrbControlNetGetRow(const knrbControlNet *net, int u) {
  knrbControlPolygon *row = knrbControlPolygonNew(net->vCount);
  for (int v = 0; v < net->vCount; v++)
    std::memcpy(row->points[v], net->rows[u][v], sizeof(double[4]));
  return row;
}

// A column is scattered across the rows, so points are gathered one at a time. The result is a
// separate polygon that the caller must free.
knrbControlPolygon *knrbControlNetGetColumn(const knrbControlNet *net, int v) {
  knrbControlPolygon *column = knrbControlPolygonNew(net->uCount);
  for (int u = 0; u < net->uCount; u++)
    std::memcpy(column->points[u], net->rows[u][v], sizeof(double[4]));
  return column;
}

knrbControlNet *knrbControlNetFromWeighted(const int counts[2], const double (*points)[4]) {
  knrbControlNet *net = knrbControlNetNew(counts[0], counts[1]);
  for (int v = 0; v < counts[1]; v++)
    for (int u = 0; u < counts[0]; u++) {
      const double *p = points[(size_t)v * counts[0] + u];
      double *q = net->rows[u][v];
      q[0] = p[3] * p[0];
      q[1] = p[3] * p[1];
      q[2] = p[3] * p[2];
      q[3] = p[3];
    }
  return net;
}

int knrbControlNetIsRational(const int counts[2], const double (*points)[4]) {
  return knrbControlPolygonIsRational(counts[0] * counts[1], points);
}

void knrbControlNetMap(knrbControlNet *net, const double origin[3], const double xAxis[3],
                       const double yAxis[3], const double zAxis[3]) {
  double m[16];
  iknrbFrameMatrix(m, origin, xAxis, yAxis, zAxis);
  for (int u = 0; u < net->uCount; u++) iknrbPointsTransform(net->rows[u], net->vCount, m);
}

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

knrbCurve *knrbCurveCopy(const knrbCurve *curve) {
  if (!curve) return nullptr;
  knrbCurve *copy = iknrbCurveNew(knrbKnotsCopy(curve->knots),
                                  knrbControlPolygonCopy(curve->polygon), curve->rational);
  // The sample cache is not carried over: the copy starts with none, so the two curves never free
  // the same one.
  copy->closure = curve->closure;
  return copy;
}

void knrbCurveFree(knrbCurve *curve) {
  if (!curve) return;
  knrbKnotsFree(curve->knots);
  knrbControlPolygonFree(curve->polygon);
  knrbCurveSampleCacheFree(curve->cache);
  free(curve);
}

int knrbCurveCheck(const knrbCurve *curve) {
  if (!curve || knrbKnotsCheck(curve->knots) != 0 || knrbControlPolygonCheck(curve->polygon) != 0)
    return -1;
  return 0;
}

// Compares the ends relative to the size of the curve, so scaling the curve does not change the
// answer.
void knrbCurveSetClosure(knrbCurve *curve, double tolerance) {
  const knrbControlPolygon *polygon = curve->polygon;
  int n = polygon->count;
  // With at most two points there is no middle point to give a size, so the ends must match
  // exactly, weight included. A single point matches itself and counts as degenerate; an empty
  // polygon counts as open.
  if (n <= 2) {
    bool same = n > 0;
    for (int c = 0; same && c < 4; c++)
      if (polygon->points[0][c] != polygon->points[n - 1][c]) same = false;
    curve->closure = same ? KNRB_DEGENERATE : KNRB_OPEN;
    return;
  }
  double a[3], m[3], b[3];
  iknrbCartesian(polygon->points[0], a);
  iknrbCartesian(polygon->points[(n - 1) / 2], m);
  iknrbCartesian(polygon->points[n - 1], b);
  // The path through the middle point keeps its length even when the ends meet. For ends at the
  // origin and a middle at (3, 4, 0), the root of 25 + 25 is about 7.07, so a tolerance of 0.001
  // allows about 0.007 per coordinate. The comparison is strict, so a limit of 0 gives open.
  double limit = tolerance * std::sqrt(iknrbDistance2(a, m) + iknrbDistance2(m, b));
  bool closed = std::fabs(a[0] - b[0]) < limit && std::fabs(a[1] - b[1]) < limit &&
                std::fabs(a[2] - b[2]) < limit;
  curve->closure = closed ? KNRB_CLOSED : KNRB_OPEN;
}

void knrbCurveSampleCacheFree(knrbCurveSampleCache *cache) {
  if (!cache) return;
  free(cache->params);
  free(cache->points);
  free(cache);
}

namespace {

void dumpKnotValues(const knrbKnots *knots) {
  for (int i = 0; i < knots->count; i++) kpgPrint(" %0.16g", knots->knots[i]);
}

} // namespace

// The width and the single blank in "%*c" produce the indentation, so an indent of 0 still prints
// one space. Points are printed as stored, with coordinates multiplied by the weight.
void knrbCurveDump(const knrbCurve *curve, int indent) {
  kpgPrint("%*cdegree     : %d\n", indent, ' ', curve->knots->order - 1);
  kpgPrint("%*ccontrolPointCount : %d\n", indent, ' ', curve->polygon->count);
  for (int i = 0; i < curve->polygon->count; i++) {
    const double *p = curve->polygon->points[i];
    kpgPrint("%*c  [%d] { %0.16g, %0.16g, %0.16g, %0.16g }\n", indent, ' ', i, p[0], p[1], p[2],
             p[3]);
  }
  kpgPrint("%*cknotCount  : %d\n%*c ", indent, ' ', curve->knots->count, indent, ' ');
  dumpKnotValues(curve->knots);
  kpgPrint("\n");
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

knrbSurface *knrbSurfaceCopy(const knrbSurface *surface) {
  if (!surface) return nullptr;
  knrbSurface *copy =
      iknrbSurfaceNew(knrbKnotsCopy(surface->uKnots), knrbKnotsCopy(surface->vKnots),
                      knrbControlNetCopy(surface->net), surface->rational);
  // The closure and pole bits are copied rather than computed again, and the sample cache stays
  // null in the copy.
  copy->flags = surface->flags;
  return copy;
}

void knrbSurfaceFree(knrbSurface *surface) {
  if (!surface) return;
  knrbKnotsFree(surface->uKnots);
  knrbKnotsFree(surface->vKnots);
  knrbControlNetFree(surface->net);
  knrbSurfaceSampleCacheFree(surface->cache);
  free(surface);
}

namespace {
// One hook shared by all surfaces; while it is null, knrbSurfaceCheck uses its own loop.
knrbArrayCheckFn arrayCheck = nullptr;
} // namespace

void knrbSetArrayCheck(knrbArrayCheckFn check) { arrayCheck = check; }

int knrbSurfaceCheck(const knrbSurface *surface) {
  if (!surface || knrbKnotsCheck(surface->uKnots) != 0 || knrbKnotsCheck(surface->vKnots) != 0)
    return -1;
  const knrbControlNet *net = surface->net;
  if (!net || !net->rows) return -1;
  // An installed hook replaces the row loop below, and its return value goes to the caller
  // unchanged.
  if (arrayCheck) return arrayCheck(net->uCount, reinterpret_cast<void *const *>(net->rows));
  for (int u = 0; u < net->uCount; u++)
    if (!net->rows[u]) return -1;
  return 0;
}

// Gives the first and last knot, which for an unclamped vector is wider than the span where the
// surface is fully defined: order 3 over 0 1 2 3 4 5 reports 0 to 5, not 2 to 3. Either output may
// be null to skip that direction.
void knrbSurfaceGetRange(const knrbSurface *surface, double uRange[2], double vRange[2]) {
  const knrbKnots *directions[2] = {surface->uKnots, surface->vKnots};
  double *ranges[2] = {uRange, vRange};
  for (int d = 0; d < 2; d++) {
    if (!ranges[d]) continue;
    ranges[d][0] = directions[d]->knots[0];
    ranges[d][1] = directions[d]->knots[directions[d]->count - 1];
  }
}

namespace {

// Reads net points in Cartesian form, so the comparisons concern positions and ignore differing
// weights.
struct NetView {
  const knrbControlNet *net;
  void at(int u, int v, double c[3]) const { iknrbCartesian(net->rows[u][v], c); }
};

// Every point of a run of the net coincides with the reference point (or, with
// other set, with the matching point of the other run).
bool runCoincides(const NetView &view, int u0, int v0, int du, int dv, int count,
                  const double *reference, int otherU, int otherV, double tol) {
  // The steps du and dv choose the direction of the run. When a reference is given, the other
  // run's start is ignored.
  for (int i = 0; i < count; i++) {
    double p[3], q[3];
    view.at(u0 + i * du, v0 + i * dv, p);
    if (reference) {
      if (!coincide(p, reference, tol)) return false;
    } else {
      view.at(otherU + i * du, otherV + i * dv, q);
      if (!coincide(p, q, tol)) return false;
    }
  }
  return true;
}

} // namespace

// Computes every bit afresh from the net and replaces the old flags, including those a caller
// handed to knrbSurfaceCreate once its clamp step gets here. The net needs at least one point in
// each direction.
void knrbSurfaceSetClosure(knrbSurface *surface, double tolerance) {
  const knrbControlNet *net = surface->net;
  int nu = net->uCount, nv = net->vCount;
  NetView view{net};
  double a[3], b[3];
  view.at(0, 0, a);
  view.at(nu - 1, nv - 1, b);
  double length;
  // Opposite corners can meet on a closed surface, so their distance alone could vanish; a middle
  // point keeps the scale meaningful. Three points in either direction are enough: a 3 by 2 net
  // uses point (1, 0).
  if (nu >= 3 || nv >= 3) {
    double m[3];
    view.at((nu - 1) / 2, (nv - 1) / 2, m);
    length = std::sqrt(iknrbDistance2(a, m) + iknrbDistance2(m, b));
  } else {
    length = std::sqrt(iknrbDistance2(a, b));
  }
  double tol = tolerance * length;
  uint8_t flags = 0;
  // Closed in U means the first and last rows agree at every V index. Two rows are not enough, as
  // coinciding ones would enclose nothing. For a 5 by 3 net, (0, v) is compared with (4, v) for v
  // from 0 to 2.
  if (nu >= 3 && runCoincides(view, 0, 0, 0, 1, nv, nullptr, nu - 1, 0, tol))
    flags |= KNRB_SURFACE_CLOSED_U;
  if (nv >= 3 && runCoincides(view, 0, 0, 1, 0, nu, nullptr, 0, nv - 1, tol))
    flags |= KNRB_SURFACE_CLOSED_V;
  // A pole is a whole edge shrunk to one point. This edge is the row u = 0 and the reference is
  // its own corner, so the run begins at v = 1.
  if (nv > 1 && runCoincides(view, 0, 1, 0, 1, nv - 1, a, 0, 0, tol))
    flags |= KNRB_SURFACE_POLE_U_START;
  if (nu > 1 && runCoincides(view, 1, 0, 1, 0, nu - 1, a, 0, 0, tol))
    flags |= KNRB_SURFACE_POLE_V_START;
  // The end edges use the opposite corner as reference; it lies last in the run, so the count
  // stops one short of it.
  if (nv > 1 && runCoincides(view, nu - 1, 0, 0, 1, nv - 1, b, 0, 0, tol))
    flags |= KNRB_SURFACE_POLE_U_END;
  if (nu > 1 && runCoincides(view, 0, nv - 1, 1, 0, nu - 1, b, 0, 0, tol))
    flags |= KNRB_SURFACE_POLE_V_END;
  surface->flags = flags;
}

void knrbSurfaceTransform(knrbSurface *surface, const double origin[3], const double xAxis[3],
                          const double yAxis[3], const double zAxis[3]) {
  // Moving the control points with their weights kept moves the whole surface, so knots and
  // parameters stay valid.
  knrbControlNetMap(surface->net, origin, xAxis, yAxis, zAxis);
}

void knrbSurfaceSampleCacheFree(knrbSurfaceSampleCache *cache) {
  if (!cache) return;
  free(cache->uSamples);
  free(cache->vSamples);
  // As in the control net, the rows share one block that starts at the first row.
  if (cache->rows) free(cache->rows[0]);
  free(cache->rows);
  iknrbSampleIndexFree(cache->index);
  free(cache);
}

void knrbSurfaceDump(const knrbSurface *surface, int indent) {
  const knrbControlNet *net = surface->net;
  kpgPrint("%*cdegreeU    : %d\n", indent, ' ', surface->uKnots->order - 1);
  kpgPrint("%*cdegreeV    : %d\n", indent, ' ', surface->vKnots->order - 1);
  kpgPrint("%*ccontrolPointCountU : %d\n", indent, ' ', net->uCount);
  kpgPrint("%*ccontrolPointCountV : %d\n", indent, ' ', net->vCount);
  // U runs fastest here, the order in which knrbSurfaceCreate takes its points, though the net
  // stores V fastest.
  for (int v = 0; v < net->vCount; v++)
    for (int u = 0; u < net->uCount; u++) {
      const double *p = net->rows[u][v];
      kpgPrint("%*c  [%d, %d] { %0.16g, %0.16g, %0.16g, %0.16g }\n", indent, ' ', u, v, p[0], p[1],
               p[2], p[3]);
    }
  kpgPrint("%*cknotCountU : %d\n%*c ", indent, ' ', surface->uKnots->count, indent, ' ');
  dumpKnotValues(surface->uKnots);
  kpgPrint("\n%*cknotCountV : %d\n%*c ", indent, ' ', surface->vKnots->count, indent, ' ');
  dumpKnotValues(surface->vKnots);
  kpgPrint("\n");
}
