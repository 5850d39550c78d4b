// Placement of control polygons and nets: local to global, global to local
// and frame to frame. Weights, knots and the two bytes are never touched.
#include "iknrb.h"
#include "kmd.h"
#include "kpg.h"

namespace {

// Points whose weight is exactly 1 need no division; the result is the same.
void transformPoints(double (*points)[4], int count, const double m[16]) {
  for (int i = 0; i < count; i++) {
    // points[i] decays to a pointer to its four doubles, so p refers to the stored point and the
    // result overwrites it in place.
    double *p = points[i];
    if (p[3] == 1.0)
      kmdPointTransform(p, p, m);
    else
      iknrbPointsTransform(points + i, 1, m);
  }
}

void transformNet(knrbControlNet *net, const double m[16]) {
  // Each of the uCount rows holds vCount points and is handed over by its own pointer, so the rows
  // need not be adjacent in memory.
  for (int u = 0; u < net->uCount; u++) transformPoints(net->rows[u], net->vCount, m);
}

// T = S^-1 * D for the source frame S and destination frame D; false when S is singular.
bool frameToFrame(double m[16], const double *dst[4], const double *src[4]) {
  double s[16], d[16], inverse[16];
  iknrbFrameMatrix(s, src[0], src[1], src[2], src[3]);
  iknrbFrameMatrix(d, dst[0], dst[1], dst[2], dst[3]);
  // m is written after the inversion has succeeded. On false it is still uninitialised, so a
  // caller must return before using it.
  if (!kmdMatrixInvert(inverse, s)) return false;
  // The inverse comes first: a point goes into the source frame's coordinates and from there out
  // through the destination frame. Swapping the factors would give another transformation.
  kmdMatrixMultiply(m, inverse, d);
  return true;
}

} // namespace

// Placing local points uses the frame's matrix as it stands. Nothing is inverted, so there is no
// singular case to report and no result.
void knrbControlPolygonMap(knrbControlPolygon *polygon, const double origin[3], const double x[3],
                           const double y[3], const double z[3]) {
  double m[16];
  iknrbFrameMatrix(m, origin, x, y, z);
  iknrbPointsTransform(polygon->points, polygon->count, m);
}

void knrbCurveTransform(knrbCurve *curve, const double origin[3], const double x[3],
                        const double y[3], const double z[3]) {
  knrbControlPolygonMap(curve->polygon, origin, x, y, z);
}

// Destination comes before source in the arguments. With equal axes, a source origin of (1,0,0)
// and a destination origin of (5,0,0), a point of weight 1 at (2,0,0) is 1 along x in the source
// frame and ends at (6,0,0).
int knrbControlPolygonTransform(knrbControlPolygon *polygon, const double dstOrigin[3],
                                const double dstX[3], const double dstY[3], const double dstZ[3],
                                const double srcOrigin[3], const double srcX[3],
                                const double srcY[3], const double srcZ[3]) {
  const double *dst[4] = {dstOrigin, dstX, dstY, dstZ}, *src[4] = {srcOrigin, srcX, srcY, srcZ};
  double m[16];
  if (!frameToFrame(m, dst, src))
    return kpgError(KNRB_ERR_POLYGON_TRANSFORM, 1,
                    "Invalid input to knrbControlPolygonTransform\n");
  transformPoints(polygon->points, polygon->count, m);
  return 0;
}

int knrbControlNetTransform(knrbControlNet *net, const double dstOrigin[3], const double dstX[3],
                            const double dstY[3], const double dstZ[3], const double srcOrigin[3],
                            const double srcX[3], const double srcY[3], const double srcZ[3]) {
  const double *dst[4] = {dstOrigin, dstX, dstY, dstZ}, *src[4] = {srcOrigin, srcX, srcY, srcZ};
  double m[16];
  // The test comes before any point is written, so a singular source frame leaves the net as it
  // was.
  if (!frameToFrame(m, dst, src))
    return kpgError(KNRB_ERR_NET_TRANSFORM, 1, "Invalid input to knrbControlNetTransform\n");
  transformNet(net, m);
  return 0;
}

namespace {

// The inverse of the frame's matrix; false when the frame is singular.
bool toLocal(double inverse[16], const double origin[3], const double x[3], const double y[3],
             const double z[3]) {
  double f[16];
  iknrbFrameMatrix(f, origin, x, y, z);
  return kmdMatrixInvert(inverse, f) != 0;
}

} // namespace

int knrbControlNetTransformLocal(knrbControlNet *net, const double origin[3], const double x[3],
                                 const double y[3], const double z[3]) {
  double inverse[16];
  if (!toLocal(inverse, origin, x, y, z))
    return kpgError(KNRB_ERR_NET_TRANSFORM_LOCAL, 1,
                    "Invalid input to knrbControlNetTransformLocal\n");
  transformNet(net, inverse);
  return 0;
}

int knrbControlPolygonTransformToLocal(knrbControlPolygon *polygon, const double origin[3],
                                       const double xAxis[3], const double yAxis[3],
                                       const double zAxis[3]) {
  double inverse[16];
  if (!toLocal(inverse, origin, xAxis, yAxis, zAxis))
    return kpgError(KNRB_ERR_POLYGON_TRANSFORM_LOCAL, 1,
                    "Invalid input to knrbControlPolygonTransformToLocal\n");
  // This undoes knrbControlPolygonMap: mapping the polygon with the same frame afterwards brings
  // the points back, up to rounding.
  transformPoints(polygon->points, polygon->count, inverse);
  return 0;
}
