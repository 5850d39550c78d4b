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

#include "kpg_limits.h"
#include <cstdint>

// The basis routines work in fixed arrays of this many values a row, so no
// order may exceed it (degree 49); every constructor that takes an order from
// outside enforces it.
enum { KNRB_MAX_ORDER = KPG_LIMIT_NURBS_ORDER };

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

// Error numbers of the library.
enum {
  KNRB_ERR_CURVE_KNOTS_NO_CHANGE = 8001,
  KNRB_ERR_CURVE_KNOTS = 8002,
  KNRB_ERR_CURVE_CLAMP = 8003,
  KNRB_ERR_BASE_ARC_ANGLE = 8004,
  KNRB_ERR_CURVE_DNM = 8005,
  KNRB_ERR_SURFACE_U_KNOTS_NO_CHANGE = 8007,
  KNRB_ERR_SURFACE_U_KNOTS = 8008,
  KNRB_ERR_POLYGON_TRANSFORM_LOCAL = 8009,
  KNRB_ERR_POLYGON_TRANSFORM = 8010,
  KNRB_ERR_SURFACE_DNM = 8011,
  KNRB_ERR_SURFACE_V_KNOTS_NO_CHANGE = 8012,
  KNRB_ERR_CONE = 8013,
  KNRB_ERR_SPHERE = 8014,
  KNRB_ERR_CYLINDER = 8015,
  KNRB_ERR_TORUS = 8016,
  KNRB_ERR_SURFACE_CLAMP = 8017,
  KNRB_ERR_SURFACE_V_KNOTS = 8018,
  KNRB_ERR_NET_TRANSFORM_LOCAL = 8024,
  KNRB_ERR_NET_TRANSFORM = 8025,
  KNRB_ERR_ARC_ANGLE = 8033,
  KNRB_ERR_REVOLVE = 8033,
  KNRB_ERR_SKIN = 8048,
  KNRB_ERR_SKIN_ORDERS = 8050,
  KNRB_ERR_SKIN_COUNTS = 8051,
};

// Result bits of knrbSurfaceFindPoint.
enum {
  KNRB_FOUND = 0x1,         // uv / closest hold the best answer
  KNRB_FOUND_SECOND = 0x2,  // uv2 / closest2 hold a second, nearly as good answer
  KNRB_FAR = 0x1000,        // the best answer is not within the tolerance
  KNRB_SECOND_FAR = 0x2000, // nor is the second
  KNRB_ON_POLE_U = 0x20000, // the best answer lies on a pole in U (u is the pole's knot)
  KNRB_ON_POLE_V = 0x40000, // ... in V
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

struct iknrbSampleIndex;

// Sample grid of the surface closest-point search: rows[a][b] holds the point
// at (uSamples[a], vSamples[b]) and a scratch squared distance. The index
// holds the search tree over the grid and what the surface was when the
// samples were taken, so that a surface whose knots or points have changed
// since gets new samples.
struct knrbSurfaceSampleCache {
  int32_t uCount;
  int32_t vCount;
  double *uSamples;
  double *vSamples;
  double (**rows)[4];
  iknrbSampleIndex *index;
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
// The check of a counted pointer array (0 when the array and all count
// entries are set, else -1) that the analytic geometry library above installs
// at start-up for the net rows of knrbSurfaceCheck; unset, the check is done
// here.
typedef int (*knrbArrayCheckFn)(int32_t count, void *const *entries);
void knrbSetArrayCheck(knrbArrayCheckFn check);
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
// Interpolation: curves through points. The chord-length constructors write
// their parameters into params; FromPointsAndSValues sets the caller's last s
// value to 1. Null after 8028, 8029 or 8006 (order outside 2..KNRB_MAX_ORDER,
// fewer points than the order, missing arrays, or points that all coincide,
// which leave no chord length to divide by), or without a message when the
// interpolation system is singular.
// ---------------------------------------------------------------------------

knrbCurve *knrbCurveCreateFromPoints(int order, int n, const double (*points)[3], double *params);
knrbCurve *knrbCurveCreateFromPointsAndSValues(int order, int n, const double (*points)[3],
                                               double *sValues);
knrbCurve *knrbCurveCreateFromCatmullRom(int n, const double (*points)[3], double *params);
// Null when the points all coincide.
knrbKnots *knrbKnotsChordLength(int order, int n, const double (*points)[3], double *params);
knrbKnots *knrbKnotsAveraged(int order, int n, double *sValues);
knrbKnots *knrbKnotsCatmullRom(int n, const double (*points)[3], double *params);
// Null when the system is singular.
knrbControlPolygon *knrbControlPolygonInterpolate(const knrbKnots *knots, int n,
                                                  const double (*points)[3], const double *params);
knrbControlPolygon *knrbControlPolygonCatmullRom(const knrbKnots *knots, int n,
                                                 const double (*points)[3]);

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

// ---------------------------------------------------------------------------
// Polyline thinning and curve sampling (flags: -1 locked, 1 dropped, 0 kept)
// ---------------------------------------------------------------------------

void knrbPolylineThin(int n, const double (*points)[3], int *flags, double chordTolerance,
                      double maxAngle, double maxLength, int stride);
void knrbControlPolygonLengths(int count, const double (*points)[4], double *lengths);
// The caller frees *parameters; a curve that cannot be evaluated gives none.
void knrbCurveSampleParameters(const knrbCurve *curve, double chordTolerance, int *count,
                               double **parameters);

// ---------------------------------------------------------------------------
// Surface knot checks, clamping, extraction and refinement (null on failure)
// ---------------------------------------------------------------------------

// points: uCount * vCount homogeneous points, V-major (index v * uCount + u).
knrbSurface *knrbSurfaceCreate(int uOrder, int uKnotCount, const double *uKnots, int vOrder,
                               int vKnotCount, const double *vKnots, int uCount, int vCount,
                               const double (*points)[4], uint8_t rational, uint8_t flags);
knrbSurface *knrbSurfaceClamp(knrbSurface *surface);
knrbSurface *knrbSurfaceExtract(const knrbSurface *surface, double uStart, double uEnd,
                                double vStart, double vEnd);
knrbSurface *knrbSurfaceRefine(const knrbSurface *surface, int uInsertCount, const double *uInsert,
                               int vInsertCount, const double *vInsert);

// ---------------------------------------------------------------------------
// Surface creation (null on failure; angles in radians)
// ---------------------------------------------------------------------------

knrbSurface *knrbSurfaceCreateCone(const double origin[3], const double xAxis[3],
                                   const double yAxis[3], const double zAxis[3], double r0,
                                   double r1, double height, double a0, double a1);
knrbSurface *knrbSurfaceCreateCylinder(const double origin[3], const double xAxis[3],
                                       const double yAxis[3], const double zAxis[3], double radius,
                                       double height, double a0, double a1);
knrbSurface *knrbSurfaceCreateSphere(const double origin[3], const double xAxis[3],
                                     const double yAxis[3], const double zAxis[3], double radius,
                                     double uStart, double uEnd, double vStart, double vEnd);
knrbSurface *knrbSurfaceCreateTorus(const double centre[3], const double majorX[3],
                                    const double majorY[3], const double axis[3],
                                    const double minorX[3], const double minorY[3],
                                    const double minorZ[3], double majorScale, double minorScale,
                                    double uStart, double uEnd, double vStart, double vEnd);
knrbSurface *knrbSurfaceCreateRevolve(const double origin[3], const double axis[3],
                                      const double reference[3], const knrbCurve *profile,
                                      double a0, double a1);
knrbSurface *knrbSurfaceCreateExtrude(const knrbCurve *curve, const double direction[3],
                                      double offset0, double offset1);
knrbSurface *knrbSurfaceCreateRuled(const knrbCurve *const curves[2]);
knrbSurface *knrbSurfaceCreateRuledV(const knrbCurve *const curves[2]);
knrbSurface *knrbSurfaceCreateBilinear(const double corners[4][3]);
// points: Cartesian with weights (x, y, z, w), V-major.
knrbSurface *knrbSurfaceCreateFromDNM(int rational, const int degrees[2], const int counts[2],
                                      const double (*points)[4], const int knotTypes[2],
                                      const int valueCounts[2], const int *uMultiplicities,
                                      const int *vMultiplicities, const double *uValues,
                                      const double *vValues);
knrbSurface *knrbSurfaceCreateFromCurves(int vOrder, int curveCount, const knrbCurve *const *curves,
                                         double *params);
// 0, or -1 when the frame is singular.
int knrbControlPolygonTransformToLocal(knrbControlPolygon *polygon, const double origin[3],
                                       const double xAxis[3], const double yAxis[3],
                                       const double zAxis[3]);

// The constructors' steps: nets and knot vectors in the constructors' local
// frames, each a new record owned by the caller.
knrbControlNet *knrbControlNetRevolve(const knrbControlPolygon *profile, double startAngle,
                                      double endAngle);
knrbControlNet *knrbControlNetCone(double r0, double r1, double height, double a0, double a1);
knrbControlNet *knrbControlNetCylinder(double radius, double height, double a0, double a1);
knrbControlNet *knrbControlNetSphere(double radius, double uStart, double uEnd, double vStart,
                                     double vEnd);
knrbControlNet *knrbControlNetExtrude(const knrbControlPolygon *polygon, const double direction[3],
                                      double offset0, double offset1);
knrbControlNet *knrbControlNetRuled(const knrbControlPolygon *first,
                                    const knrbControlPolygon *second);
knrbControlNet *knrbControlNetRuledV(const knrbControlPolygon *first,
                                     const knrbControlPolygon *second);
knrbKnots *knrbKnotsSkinU(int curveCount, const knrbCurve *const *curves);
// Fills params with the curves' V parameters; null when the curves coincide.
knrbKnots *knrbKnotsSkinV(int vOrder, int curveCount, const knrbCurve *const *curves,
                          double *params);
// Null when the interpolation system is singular.
knrbControlNet *knrbControlNetSkin(const knrbKnots *vKnots, int curveCount,
                                   const knrbCurve *const *curves, const double *params);

// ---------------------------------------------------------------------------
// Surface evaluation (no allocation; parameters are clamped into range)
// ---------------------------------------------------------------------------

void knrbSurfaceGetPoint(const knrbSurface *surface, double u, double v, double point[3]);
// rows[k] + 3 * l receives d^(k+l) S / du^k dv^l for k + l <= d.
void knrbSurfaceEvaluateDerivatives(const knrbSurface *surface, double u, double v, int d,
                                    double *const *rows);
// The same for every k <= d and l <= d.
void knrbSurfaceEvaluateDerivativesFull(const knrbSurface *surface, double u, double v, int d,
                                        double *const *rows);
// 0, or -1 when no non-zero normal was found (normal untouched).
int knrbSurfaceGetNormal(const knrbSurface *surface, double u, double v, double normal[3]);
void knrbSurfaceGetUTangent(const knrbSurface *surface, double u, double v, double tangent[3]);
void knrbSurfaceGetVTangent(const knrbSurface *surface, double u, double v, double tangent[3]);
void knrbSurfaceGetSecondDerivativeLengths(const knrbSurface *surface, double u, double v,
                                           double *uuLength, double *vvLength);
// quaternion: x, y, z, w with w >= 0.
void knrbRotationFromAxisAngle(double quaternion[4], const double axis[3], double angle);

// ---------------------------------------------------------------------------
// Surface closest point and grid parameters
// ---------------------------------------------------------------------------

knrbSurfaceSampleCache *knrbSurfaceBuildSampleCache(const knrbSurface *surface);
// The number of (u, v) seeds written: 1 or 2 (0 for a surface that cannot be
// evaluated).
int knrbSurfaceFindNearestSample(knrbSurface *surface, const double point[3], double seeds[2][2]);
// The KNRB_FOUND... bits; 0 for a surface that cannot be evaluated.
int knrbSurfaceFindPoint(knrbSurface *surface, double tolerance, const double seed[2],
                         const double point[3], double uv[2], double closest[3], double uv2[2],
                         double closest2[3]);
void knrbControlNetLengthsU(int rowCount, int columnCount, double (*const *rows)[4], double *sums);
void knrbControlNetLengthsV(int rowCount, int columnCount, double (*const *rows)[4], double *sums);
// The caller frees both arrays; a surface that cannot be evaluated gives none.
void knrbSurfaceGridParameters(const knrbSurface *surface, double tolerance, int *uCount,
                               double **uParams, int *vCount, double **vParams);
