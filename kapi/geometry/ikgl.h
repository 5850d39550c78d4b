// Internal helpers shared by the sources of the analytic geometry library.
#pragma once

#include <cmath>

#include "kgl.h"
#include "kmd.h"
#include "kpg_mem.h"
#include "kpg_msg.h"

// Error numbers of the library.
enum {
  KGL_ERR_CURVE_POINT_TYPE = 9012,
  KGL_ERR_CURVE_TANGENT_TYPE = 9013,
  KGL_ERR_NURB_DNM = 9021,
  KGL_ERR_NURB_NONE = 9022,
  KGL_ERR_CURVE_RANGE_TYPE = 9023,
  KGL_ERR_CURVE_COPY_TYPE = 9024,
  KGL_ERR_CURVE_POINTS = 9025,
  KGL_ERR_SECOND_DEFAULT_LOOP = 9026,
  KGL_ERR_DEFAULT_LOOP_PLANE = 9027,
  KGL_ERR_RANGE_FROM_LOOPS = 9028,
  KGL_ERR_FACE_PLANE = 9063,
  KGL_ERR_PLANE_FIT_INPUT = 9008,
  KGL_ERR_CURVE_TRANSFORM_COPY = 9009,
  KGL_ERR_CURVE_FIND_TYPE = 9011,
  KGL_ERR_SURFACE_DNM = 9052,
  KGL_ERR_SURFACE_NURB_NONE = 9053,
  KGL_ERR_SURFACE_RANGE_TYPE = 9054,
  KGL_ERR_SURFACE_POINT_TYPE = 9055,
  KGL_ERR_SURFACE_POINT_NORMAL = 9056,
  KGL_ERR_SURFACE_NORMAL_TYPE = 9057,
  KGL_ERR_SURFACE_FIND_TYPE = 9010,
  KGL_ERR_CURVE_SCALE_TYPE = 9058,
  KGL_ERR_CURVE_TRANSFORM_TYPE = 9059,
  KGL_ERR_SURFACE_SCALE_TYPE = 9060,
  KGL_ERR_SURFACE_TRANSFORM_TYPE = 9061,
  KGL_ERR_LINE_STYLE_PATTERN = 9067,
  KGL_ERR_SHIFT_PSCURVE = 9035,
  KGL_ERR_LOOP_INFO = 9064,
  KGL_ERR_COEDGE_NO_CURVE = 9065,
  KGL_ERR_PSCURVE_FROM_EDGE = 9066,
};

// Pool records: the size class is the record's size in eight-byte words.
template <typename T>
constexpr int ikglWords() {
  return (int)((sizeof(T) + 7) / 8);
}

template <typename T>
T *ikglNew() {
  static_assert(ikglWords<T>() <= KPG_POOL_CLASSES, "record too large for the pools");
  return static_cast<T *>(kpgPoolAlloc(ikglWords<T>(), 1));
}

template <typename T>
void ikglFree(T *record) {
  kpgPoolFree(record, ikglWords<T>());
}

// Singly linked lists through a `next` field.
template <typename T>
void ikglListAppend(T *&head, T *item) {
  item->next = nullptr;
  T **place = &head;
  while (*place) place = &(*place)->next;
  *place = item;
}

template <typename T>
void ikglListPrepend(T *&head, T *item) {
  item->next = head;
  head = item;
}

// Splices the item out of the list; false when it is not there.
template <typename T>
bool ikglListRemove(T *&head, T *item) {
  for (T **place = &head; *place; place = &(*place)->next) {
    if (*place != item) continue;
    *place = item->next;
    return true;
  }
  return false;
}

// Removes a record from its owner's list and clears its owner and next link.
template <typename T, typename O>
void ikglUnlinkFrom(T *item, O *T::*owner, T *O::*head) {
  if (O *container = item->*owner) ikglListRemove(container->*head, item);
  item->*owner = nullptr;
  item->next = nullptr;
}

// Solves a*x + b*y + c*z = rhs (the three vectors as columns) by LU
// decomposition on the point searches' shared scratch array; false when the
// system is singular.
bool ikglSolve3(const double a[3], const double b[3], const double c[3], const double rhs[3],
                double out[3]);

// The point tolerance a search works to: the settings' (a face's own), or
// the process-wide one when none are given.
inline double ikglTolerance(const kglTessSettings *settings) {
  return settings ? settings->tolerance : kglTolerance;
}
inline double ikglToleranceSquared(const kglTessSettings *settings) {
  return settings ? settings->toleranceSquared : kglToleranceSquared;
}

// The numeric refinement of a surface point search from the start pair (out
// may be the start): 0 within the point tolerance (the settings', null: the
// process-wide one), KGL_FIND_FAR stopped short of it, -1 when the surface
// cannot be evaluated. With `enough` it also stops (0) at the first point
// nearer than that: a caller asking only whether P lies within a distance
// needs no closer foot.
int ikglSurfaceRefinePoint(const kglSurface *surface, const double start[2], const double P[3],
                           double out[2], double Q[3], const kglTessSettings *settings = nullptr,
                           double enough = 0);

// The box operations' own entries for curves and surfaces (see kgl.h).
int ikglCurveAddBox(const kglCurve *curve, int options, double box[6]);
int ikglSurfaceAddBox(const kglSurface *surface, int options, double box[6]);

// The cached recursion limit of curve tessellation (kglCURVE_MAX, read
// while it is 0).
extern uint8_t ikglCurveMax;
// The settings' recursion limits from the environment and the default work
// bounds.
void ikglTessSettingsLimits(kglTessSettings *settings);
// The settings a curve tessellation works to: the caller's, or the
// process-wide ones as they are now.
const kglTessSettings &ikglCTessSettings(kglCTess *ctx);
// The NURBS lattice depth limits from the environment (kglSURFACE_MIN,
// kglSURFACE_MAX), read while the cached maximum is 0.
void ikglSurfaceLimits(uint8_t *min, uint8_t *max);
// The turn and chord tests of curve tessellation against given limits (the
// cosine of the edge angle, the squared chord height).
int ikglCTessAngleTest(double angleCos, const double A[3], const double C[3], const double B[3]);
int ikglCTessChordTest(double height2, const double A[3], const double unit[3], const double B[3]);
// The kit's shared default appearance: that of an edge's polyline when no
// edge list gives one.
kappAppearance *ikglDefaultAppearance(void);

// Steps 4 to 6 of an edge's mesh: the polyline of the points (consecutive
// coincident ones collapsed) in the shape's mesh group, stored as the edge's
// mesh; null (error 9025, except for two points that became one) when fewer
// than two distinct vertices remain.
kotLodGroup *ikglEdgeMeshFromPoints(kotGroup *meshGroup, kglEdgeList *list, kglEdge *edge,
                                    int count, const double (*points)[3]);

// The progress tick the frame installed (nothing when none).
void ikglProgressTick(void);

// The mean of a matrix's scale factors (each 1 when it is not a scaled
// rotation): lengths that are no vectors of the geometry scale by it.
double ikglMeanScale(const double m[16]);

// The float form of a double matrix, element by element.
void ikglMatrixToFloat(float out[16], const double *matrix);

// A copy of a LOD group in the shape's mesh group, under the matrix taken to
// single precision (none when null); null without a LOD group or a shape.
kotLodGroup *ikglLodGroupCopy(kotGroup *meshGroup, kotLodGroup *lodGroup, const double *matrix);

inline void ikglCopy3(double out[3], const double in[3]) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}

// Rescales to unit length; a zero vector is left as it is.
inline void ikglNormalise3(double v[3]) {
  double length = kmdVectorLength(v);
  if (length == 0) return;
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

inline void ikglScale3(double v[3], double factor) {
  v[0] *= factor;
  v[1] *= factor;
  v[2] *= factor;
}

inline bool ikglMonitor(uint32_t bit) { return kpgMonitorOn(kglModuleIndex, bit); }

// ---- loop preparation internals ----
// The other branch of a projection whose samples all had two candidates
// (branch 1), or the projection itself (branch 0); null on failure.
kglCurve *ikglSurfaceCurveToPSCurve(kglSurface *surface, kglCurve *curve, int branch,
                                    const kglTessSettings *settings = nullptr);
// The single-curve forms of the other two conversions (no composites).
kglCurve *ikglSurfacePSCurveToCurve(kglSurface *surface, kglCurve *curve,
                                    const kglTessSettings *settings = nullptr);
kglCurve *ikglSurfacePSCurveToPSCurve(kglSurface *a, kglCurve *curve, kglSurface *b,
                                      const kglTessSettings *settings = nullptr);
// Moves a parameter-space curve by whole periods of the record's direction;
// wholeLoop picks the message of a type that cannot move.
void ikglLoopInfoShiftCurve(const kglLoopInfo *info, kglCurve *curve, int direction, int periods,
                            bool wholeLoop);
// The whole periods below a normalised value (floor): 0 for a value that is
// not finite or beyond any period count, so a loop of hostile parameter
// curves is left where it is instead of moved by an undefined count.
int ikglWholePeriods(double value);
// Real parameter <-> normalised value in a direction.
double ikglLoopInfoReal(const kglLoopInfo *info, int direction, double normalised);
double ikglLoopInfoNormal(const kglLoopInfo *info, int direction, double real);
// The (u, v, 0) point at the start or end of a curve in its running direction.
int ikglCurveStart(const kglCurve *curve, double point[3]);
int ikglCurveEnd(const kglCurve *curve, double point[3]);
// The pole marks read in the curve's running direction (a reversed curve's
// start and end marks exchange).
uint32_t ikglCurveRunningMarks(const kglCurve *curve);
// Chain edits of a loop: insert after (null: at the head) or before a coedge,
// and make a coedge the head keeping the cyclic order.
void ikglLoopInsertAfter(kglLoop *loop, kglCoedge *after, kglCoedge *coedge);
void ikglLoopInsertBefore(kglLoop *loop, kglCoedge *before, kglCoedge *coedge);
void ikglLoopRotate(kglLoop *loop, kglCoedge *head);
// A coedge on a new parameter-space line from a to b (z 0), carrying marks.
kglCoedge *ikglCoedgeOnLine(const double a[2], const double b[2], uint32_t marks);

// The start and end of one period of a closed direction (0 u, 1 v): false,
// after an error report, for a surface type that cannot close that way.
bool ikglSurfaceClosedSpan(const kglSurface *surface, int direction, double &start, double &end);

// ---- sampling and fitting of parameter-space curves ----
// One sample of a curve being moved between 3-D space and a parameter space
// (pool record, not zeroed).
struct kglPSSample {
  kglPSSample *next, *previous;
  double t;           // parameter of the source NURBS curve
  double sourcePS[2]; // the source (u, v) (parameter-space sources only)
  double source3D[3]; // the source's 3-D point
  double chord;       // normalised chord length along the run
  double targetPS[2]; // (u, v) on the target surface
  double target3D[3]; // the target surface's point, or the 3-D point itself
  double secondPS[2]; // the surface search's second candidate
  double second3D[3];
  int bits;  // the surface search's result bits, or 1
  int flags; // KGL_PSSAMPLE_* below; bits 16-23 the refinement budget of a run starting here
};

enum : int {
  KGL_PSSAMPLE_MIDPOINT = 0x1,
  KGL_PSSAMPLE_INSERTED = 0x2,
  KGL_PSSAMPLE_BREAK = 0x10,
  KGL_PSSAMPLE_FIT = 0x20,
  KGL_PSSAMPLE_WAS_INSIDE = 0x40,
  KGL_PSSAMPLE_INSIDE = 0x80,
  KGL_PSSAMPLE_OUTSIDE = 0x100,
  KGL_PSSAMPLE_FORCED = 0x200,
};

// Modes: 1 parameter space of A to that of B, 2 parameter space to 3-D space
// (on A), 3 3-D space to parameter space (on A).
enum { KGL_PS_TO_PS = 1, KGL_PS_TO_3D = 2, KGL_3D_TO_PS = 3 };

// The sampler: PS-curve marks (>= 0), or -1 (nothing left allocated).
int ikglPSSampleCurve(int mode, knrbCurve *source, kglSurface *a, kglSurface *b, int branch,
                      kglPSSample **first, kglPSSample **last, int *breakpoints,
                      const kglTessSettings *settings = nullptr);
void ikglPSSamplesFree(kglPSSample *first);
int ikglPSSampleParams(kglPSSample *start, kglPSSample *end);
knrbCurve *ikglPSFitSamples(int mode, int order, kglPSSample *start, kglPSSample *end, int m);
int ikglPSCheckFit(int mode, knrbCurve *source, knrbCurve *piece, kglSurface *a, kglSurface *b,
                   kglPSSample *start, kglPSSample *end, double *error,
                   const kglTessSettings *settings = nullptr);
// Samples shifted, or -1 (reported) on a surface closed where its type cannot be.
int ikglSurfaceUnwrapSamples(kglSurface *surface, kglPSSample *first, int keepPosition);
int ikglPSSamplesDegenerate(const kglPSSample *start, const kglPSSample *end);
double ikglPSFitDistance(const knrbCurve *piece, const double target[3], const double point[3]);
// Every run fitted and the pieces joined: a new nurb curve, or null.
kglCurve *ikglPSFitRuns(int mode, knrbCurve *source, kglSurface *a, kglSurface *b,
                        kglPSSample *first, kglPSSample *last, int breakpoints,
                        const kglTessSettings *settings = nullptr);
