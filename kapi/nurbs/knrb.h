// knrb: the kit's NURBS library. Knot vectors, control polygons and nets,
// curves and surfaces, their creation, evaluation and algorithms.
//
// Control points are stored homogeneous and weighted: (w*x, w*y, w*z, w).
// A record of order k with n control points has n + k knots; its valid range
// is knots[k - 1] .. knots[n]. Records are plain heap blocks released with
// free() through the *Free functions; nothing here is reference counted.
//
// Results, unless a group says otherwise: a function that makes a record
// returns it, or null on failure; an int result is 0 on success and -1 on
// failure (after a numbered error where one is listed below); a question
// (Is...) answers 1 or 0; void functions cannot fail or report nothing.
#pragma once

#include <cstdint>

// The basis routines work in fixed arrays of this many values a row, so no
// order may exceed it (degree 49); every constructor that takes an order from
// outside enforces it.
enum { KNRB_MAX_ORDER = 50 };

// Relative tolerance of every closure and pole test.
constexpr double KNRB_CLOSURE_TOLERANCE = 1e-5;

// Closure byte of a curve.
enum { KNRB_OPEN = 0, KNRB_CLOSED = 1, KNRB_DEGENERATE = 2 };

// Flags byte of a surface.
enum : uint8_t {
  KNRB_SURFACE_CLOSED_U = 0x01,
  KNRB_SURFACE_POLE_U_START = 0x02,
  KNRB_SURFACE_POLE_U_END = 0x04,
  KNRB_SURFACE_CLOSED_V = 0x10,
  KNRB_SURFACE_POLE_V_START = 0x20,
  KNRB_SURFACE_POLE_V_END = 0x40,
};

// Error numbers of the curve half of the library.
enum {
  KNRB_ERR_CURVE_KNOTS_NO_CHANGE = 8001,
  KNRB_ERR_CURVE_KNOTS = 8002,
  KNRB_ERR_CURVE_CLAMP = 8003,
  KNRB_ERR_BASE_ARC_ANGLE = 8004,
  KNRB_ERR_CURVE_DNM = 8005,
  KNRB_ERR_POLYGON_TRANSFORM = 8010,
  KNRB_ERR_NET_TRANSFORM_LOCAL = 8024,
  KNRB_ERR_NET_TRANSFORM = 8025,
  KNRB_ERR_ARC_ANGLE = 8033,
};

struct knrbKnots {
  int32_t order;
  int32_t count;
  double *knots;
};

struct knrbControlPolygon {
  int32_t count;
  double (*points)[4];
};

// rows[u] points at the vCount points of U index u; all points lie in one
// block starting at rows[0].
struct knrbControlNet {
  int32_t uCount;
  int32_t vCount;
  double (**rows)[4];
};

// Samples of the closest-point search, built on first use.
struct knrbCurveSampleCache {
  int32_t count;
  double *params;
  double (*points)[3];
};

// Sample grid of the surface closest-point search: rows[a][b] holds the point
// at (uSamples[a], vSamples[b]) and a scratch squared distance.
struct knrbSurfaceSampleCache {
  int32_t uCount;
  int32_t vCount;
  double *uSamples;
  double *vSamples;
  double (**rows)[4];
};

struct knrbCurve {
  knrbKnots *knots;
  knrbControlPolygon *polygon;
  knrbCurveSampleCache *cache;
  uint8_t rational;
  uint8_t closure;
};

struct knrbSurface {
  knrbKnots *uKnots;
  knrbKnots *vKnots;
  knrbControlNet *net;
  knrbSurfaceSampleCache *cache;
  uint8_t rational;
  uint8_t flags;
};

// Distance measure of knrbCurveFindPoint, compared with tolerance squared.
typedef double (*knrbDistanceFunction)(const knrbCurve *curve, const double target[3],
                                       const double point[3]);

// ---------------------------------------------------------------------------
// Registration, records, checks, closure and dumps
// New and Copy: the record (memory exhaustion stops the program). Check: 0
// sound, -1 not.
// ---------------------------------------------------------------------------

void knrbInit(void);

knrbKnots *knrbKnotsNew(int order, int count);
knrbKnots *knrbKnotsCopy(const knrbKnots *knots);
void knrbKnotsFree(knrbKnots *knots);
int knrbKnotsCheck(const knrbKnots *knots);

knrbControlPolygon *knrbControlPolygonNew(int count);
knrbControlPolygon *knrbControlPolygonCopy(const knrbControlPolygon *polygon);
void knrbControlPolygonFree(knrbControlPolygon *polygon);
int knrbControlPolygonCheck(const knrbControlPolygon *polygon);

knrbControlNet *knrbControlNetNew(int uCount, int vCount);
knrbControlNet *knrbControlNetCopy(const knrbControlNet *net);
void knrbControlNetFree(knrbControlNet *net);
knrbControlPolygon *knrbControlNetGetRow(const knrbControlNet *net, int u);
knrbControlPolygon *knrbControlNetGetColumn(const knrbControlNet *net, int v);
knrbControlNet *knrbControlNetFromWeighted(const int counts[2], const double (*points)[4]);
int knrbControlNetIsRational(const int counts[2], const double (*points)[4]);
void knrbControlNetMap(knrbControlNet *net, const double origin[3], const double xAxis[3],
                       const double yAxis[3], const double zAxis[3]);

knrbCurve *knrbCurveCopy(const knrbCurve *curve);
void knrbCurveFree(knrbCurve *curve);
int knrbCurveCheck(const knrbCurve *curve);
void knrbCurveSetClosure(knrbCurve *curve, double tolerance);
void knrbCurveSampleCacheFree(knrbCurveSampleCache *cache);
void knrbCurveDump(const knrbCurve *curve, int indent);

knrbSurface *knrbSurfaceCopy(const knrbSurface *surface);
void knrbSurfaceFree(knrbSurface *surface);
int knrbSurfaceCheck(const knrbSurface *surface);
void knrbSurfaceGetRange(const knrbSurface *surface, double uRange[2], double vRange[2]);
void knrbSurfaceSetClosure(knrbSurface *surface, double tolerance);
void knrbSurfaceTransform(knrbSurface *surface, const double origin[3], const double xAxis[3],
                          const double yAxis[3], const double zAxis[3]);
void knrbSurfaceSampleCacheFree(knrbSurfaceSampleCache *cache);
void knrbSurfaceDump(const knrbSurface *surface, int indent);

// ---------------------------------------------------------------------------
// Knot spans and basis functions
// knrbKnotsFindSpan: the span index, clamped to the valid range; the others
// fill their out arguments.
// ---------------------------------------------------------------------------

int knrbKnotsFindSpan(const knrbKnots *knots, double t);
void knrbKnotsBasis(const knrbKnots *knots, double t, int span, double *N);
void knrbKnotsBasisDerivatives(const knrbKnots *knots, double t, int span, int d,
                               double (*ders)[KNRB_MAX_ORDER]);
void knrbKnotsRescale(knrbKnots *knots, double a, double b);
void knrbKnotsBreakpoints(const knrbCurve *curve, int *count, double **values);
void knrbSurfaceBreakpoints(const knrbSurface *surface, int *uCount, double **uValues, int *vCount,
                            double **vValues);
void knrbKnotsLockBreakpoints(int order, int knotCount, const double *knots, int paramCount,
                              const double *params, int *flags);
void knrbKnotsSampleParameters(int order, int knotCount, const double *knots, const double *lengths,
                               int *count, double *out);

// ---------------------------------------------------------------------------
// Curve evaluation and closest point
// Evaluators fill their out arguments. TangentSpread, MaxCurvature: 0, or -1
// when no sample could be taken. FindPoint: 1, with the closest parameter
// found (the seed when no step improved on it).
// ---------------------------------------------------------------------------

void knrbCurveGetPoint(const knrbCurve *curve, double t, double point[3]);
void knrbCurveEvaluateDerivatives(const knrbCurve *curve, double t, int n,
                                  double (*derivatives)[3]);
void knrbCurveGetTangent(const knrbCurve *curve, double t, double tangent[3]);
void knrbCurveGetCurvature(const knrbCurve *curve, double t, double *curvature);
int knrbCurveTangentSpread(const knrbCurve *curve, const double range[2], int density,
                           double *spread, double mean[3]);
int knrbCurveMaxCurvature(const knrbCurve *curve, const double range[2], int density,
                          double *curvature);
int knrbCurveIsLinear(const knrbCurve *curve, double tolerance);
int knrbCurveIsPoint(const knrbCurve *curve, double tolerance);
void knrbCurveGetRange(const knrbCurve *curve, double range[2]);
knrbCurveSampleCache *knrbCurveBuildSampleCache(const knrbCurve *curve);
void knrbCurveFindNearestSample(knrbCurve *curve, const double point[3], double *t);
int knrbCurveFindPoint(knrbCurve *curve, double tolerance, knrbDistanceFunction distance,
                       const double *seed, const double point[3], double *t, double curvePoint[3]);

// ---------------------------------------------------------------------------
// Curve algorithms
// A new curve, null on failure (the inputs stay unchanged); knrbCurveReverse
// 0, or -1 for an incomplete curve.
// ---------------------------------------------------------------------------

knrbCurve *knrbCurveRefine(const knrbCurve *curve, int r, const double *knots);
knrbCurve *knrbCurveExtract(const knrbCurve *curve, double a, double b);
knrbCurve *knrbCurveElevate(const knrbCurve *curve, int order);
knrbCurve *knrbCurveJoin(int count, knrbCurve *const *curves);
int knrbCurveReverse(knrbCurve *curve);
knrbCurve *knrbSurfaceIsoCurveUStart(const knrbSurface *surface);
knrbCurve *knrbSurfaceIsoCurveUEnd(const knrbSurface *surface);
knrbCurve *knrbSurfaceIsoCurveVStart(const knrbSurface *surface);
knrbCurve *knrbSurfaceIsoCurveVEnd(const knrbSurface *surface);
knrbCurve *knrbSurfaceIsoCurveU(const knrbSurface *surface, double u);
knrbCurve *knrbSurfaceIsoCurveV(const knrbSurface *surface, double v);

// ---------------------------------------------------------------------------
// Curve creation
// The new record, null on failure (8001, 8002, 8004, 8005, 8033: bad knots,
// angles or knot definitions). knrbCurveClamp takes the curve: the clamped
// curve, the curve unclamped after 8003, or null (the curve freed) after 8001
// or 8002.
// ---------------------------------------------------------------------------

knrbCurve *knrbCurveCreateBaseCircularArc(double radius, double startAngle, double endAngle);
knrbCurve *knrbCurveCreateCircularArc(const double centre[3], const double xAxis[3],
                                      const double yAxis[3], double radius, double startAngle,
                                      double endAngle);
knrbCurve *knrbCurveCreateLine(const double start[3], const double end[3]);
knrbCurve *knrbCurveCreateFromDNM(int rational, int degree, int count, const double (*points)[4],
                                  int knotType, int valueCount, const int *multiplicities,
                                  const double *values);
knrbCurve *knrbCurveCreate(int order, int knotCount, const double *knots, int pointCount,
                           const double (*points)[4], uint8_t rational, uint8_t closure);
knrbCurve *knrbCurveClamp(knrbCurve *curve);
knrbKnots *knrbKnotsArc(double startAngle, double endAngle);
knrbKnots *knrbKnotsLine(void);
knrbKnots *knrbKnotsFromDNM(int count, int degree, int knotType, int valueCount,
                            const int *multiplicities, const double *values);
knrbControlPolygon *knrbControlPolygonArc(double radius, double startAngle, double endAngle);
knrbControlPolygon *knrbControlPolygonArcInFrame(const double centre[3], const double xAxis[3],
                                                 const double yAxis[3], double radius,
                                                 double startAngle, double endAngle);
knrbControlPolygon *knrbControlPolygonFromWeighted(int count, const double (*points)[4]);
int knrbControlPolygonIsRational(int count, const double (*points)[4]);

// ---------------------------------------------------------------------------
// Control polygon and net transforms (frames: origin and X, Y, Z axes as given)
// Map and knrbCurveTransform cannot fail; the others 0, or -1 after 8010,
// 8024 or 8025 when a frame is singular.
// ---------------------------------------------------------------------------

void knrbControlPolygonMap(knrbControlPolygon *polygon, const double origin[3], const double x[3],
                           const double y[3], const double z[3]);
void knrbCurveTransform(knrbCurve *curve, const double origin[3], const double x[3],
                        const double y[3], const double z[3]);
int knrbControlPolygonTransform(knrbControlPolygon *polygon, const double dstOrigin[3],
                                const double dstX[3], const double dstY[3], const double dstZ[3],
                                const double srcOrigin[3], const double srcX[3],
                                const double srcY[3], const double srcZ[3]);
int knrbControlNetTransform(knrbControlNet *net, const double dstOrigin[3], const double dstX[3],
                            const double dstY[3], const double dstZ[3], const double srcOrigin[3],
                            const double srcX[3], const double srcY[3], const double srcZ[3]);
int knrbControlNetTransformLocal(knrbControlNet *net, const double origin[3], const double x[3],
                                 const double y[3], const double z[3]);
