// Internal helpers shared by the sources of the analytic geometry library.
#pragma once

#include <cmath>

#include "kgl.h"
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

// The numeric refinement of a surface point search from the start pair (out
// may be the start): 0 within the point tolerance, 0x1000 stopped short of
// it, -1 when the surface cannot be evaluated.
int ikglSurfaceRefinePoint(const kglSurface *surface, const double start[2], const double P[3],
                           double out[2], double Q[3]);

// The box operations' own entries for curves and surfaces (see kgl.h).
int ikglCurveAddBox(const kglCurve *curve, int options, double box[6]);
int ikglSurfaceAddBox(const kglSurface *surface, int options, double box[6]);

// The cached recursion limit of curve tessellation (kglCURVE_MAX, read
// while it is 0).
extern uint8_t ikglCurveMax;
// The kit's shared default appearance: that of an edge's polyline when no
// edge list gives one.
kappAppearance *ikglDefaultAppearance(void);

// Steps 4 to 6 of an edge's mesh: the polyline of the points (consecutive
// coincident ones collapsed) in the shape's mesh group, stored as the edge's
// mesh; null (error 9025, except for two points that became one) when fewer
// than two distinct vertices remain.
kotLodGroup *ikglEdgeMeshFromPoints(kvfShape *shape, kglEdgeList *list, kglEdge *edge, int count,
                                    const double (*points)[3]);

// The progress tick the frame installed (nothing when none).
void ikglProgressTick(void);

// The mean of a matrix's scale factors (each 1 when it is not a scaled
// rotation): lengths that are no vectors of the geometry scale by it.
double ikglMeanScale(const double m[16]);

// The float form of a double matrix, element by element.
void ikglMatrixToFloat(float out[16], const double *matrix);

// A copy of a LOD group in the shape's mesh group, under the matrix taken to
// single precision (none when null); null without a LOD group or a shape.
kotLodGroup *ikglLodGroupCopy(kvfShape *shape, kotLodGroup *lodGroup, const double *matrix);

inline void ikglCopy3(double out[3], const double in[3]) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}

inline double ikglLength3(const double v[3]) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline double ikglDot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void ikglCross3(double out[3], const double a[3], const double b[3]) {
  double x = a[1] * b[2] - a[2] * b[1];
  double y = a[2] * b[0] - a[0] * b[2];
  double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Rescales to unit length; a zero vector is left as it is.
inline void ikglNormalise3(double v[3]) {
  double length = ikglLength3(v);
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
kglCurve *ikglSurfaceCurveToPSCurve(kglSurface *surface, kglCurve *curve, int branch);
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
