// Internal records and operations of face tessellation: the lattice that is
// laid over a face's parameter box, the crossings of loop polygons with its
// lines, and the steps of the driver. Every parameter value used here is an
// exact multiple of the context's snap steps, so parameter comparisons are
// exact.
#pragma once

#include "ikgl.h"
#include "kot.h"

// Error numbers of face tessellation.
enum {
  KGL_ERR_GRID_BOUNDARY = 9003,
  KGL_ERR_GRID_NO_BOUNDARY = 9004,
  KGL_ERR_GRID_ORIENT = 9005,
  KGL_ERR_GRID_CLEANED_AWAY = 9006,
  KGL_ERR_GRID_RESOLVED_AWAY = 9007,
  KGL_ERR_GRID_NON_HORIZONTAL_1 = 9029,
  KGL_ERR_GRID_NON_HORIZONTAL_0 = 9030,
  KGL_ERR_GRID_REVOLVE_RADIUS = 9031,
  KGL_ERR_GRID_NO_FACE = 9032,
  KGL_ERR_GRID_PLANE_PENDING = 9033,
  KGL_ERR_GRID_NO_LOOP = 9034,
  KGL_ERR_GRID_LINE = 9045,
  KGL_ERR_GRID_END = 9046,
  KGL_ERR_GRID_END_SECOND = 9047,
  KGL_ERR_GRID_COUNT = 9048,
  KGL_ERR_GRID_EXIT = 9049,
  KGL_ERR_GRID_SIDE_SPLIT = 9050,
  KGL_ERR_GRID_SQUARE_BOUND = 9069,
  KGL_ERR_GRID_TRIANGLE_BOUND = 9070,
  KGL_ERR_GRID_SAMPLE_BOUND = 9071,
  KGL_ERR_GRID_WORK_BOUND = 9072,
};

// Lattice directions: 0 towards +u, 1 towards +v, 2 towards -u, 3 towards -v;
// the opposite of d is d ^ 2.
struct kglGridVertex {
  kglGridVertex *next;
  kglGridEdge *edges[4];
  kotVertex *mesh; // made when first needed
  double u, v;
  double point[3];
  int32_t cls; // 0 not classified, 1 inside, 2 outside
};

// The start lies on the lower parameter side.
struct kglGridEdge {
  kglGridEdge *next;
  kglGridVertex *start;
  kglGridVertex *end;
  kglGridCrossing *crossings; // ordered along the line
  int32_t count;              // -1 until its line was intersected with the loops
};

// Corners c0 (u0, v0), c1 (u1, v0), c2 (u1, v1), c3 (u0, v1).
struct kglGridSquare {
  kglGridSquare *next;
  kglGridVertex *c[4];
  uint8_t splitU;
  uint8_t splitV;
  uint8_t orientation; // 1 unless a revolve lattice turns the span round
  uint8_t done;        // needs no triangulation pass
};

struct kglGridCrossing {
  kglGridCrossing *next;    // along its edge
  kglGridCrossing *nextAll; // in the context's list
  kglGridVertex *vertex;
  int32_t loop;
  int32_t segment; // on the polygon segment from point segment to segment + 1
  uint32_t direction;
  uint32_t onVertex; // at a polygon point lying exactly on the line
};

// Texture callback: the vertex key's texture bit.
enum : uint8_t { KGL_GRID_KEY_NORMALS = 1, KGL_GRID_KEY_TEXTURE = 5 };

// Steps 100000 and 10000 of the rules that move lattice lines outside the
// loops and that match a crossing with a polygon point.
constexpr double KGL_GRID_OUTSIDE_STEPS = 100000;
constexpr double KGL_GRID_NEAR_STEPS = 10000;

inline double ikglSnap(double x, double step) { return std::floor(x / step + 0.5) * step; }
double kglGridStep(double extent);
// The snap steps of the union box (umin, vmin, umax, vmax) of the polygons.
void kglGridSetSnapSteps(kglGrid *context, const double box[4]);
// 1, -1 or 0 as a is greater than, less than or equal to b.
int kglGridCompare(double a, double b);
// The settings the face works to: the caller's, or the process-wide ones
// as they are now (the driver captures them once per face).
const kglTessSettings &ikglGridSettings(kglGrid *context);
// Makes room for more squares: 0, or -1 (reported once per face, the face
// marked exhausted) past the settings' squares bound.
int ikglGridSquareRoom(kglGrid *context, long long more);
// Counts the refinement's surface evaluations, each weighted by what one costs
// (the product of the surface's orders; a bicubic patch's for the analytic
// kinds): 0, or -1 (reported once, the face marked exhausted) past the face's
// work bound, so that a surface of high degree is refined within the time a
// bicubic one is.
int ikglGridSurfaceWork(kglGrid *context, int evaluations);
// Reports a reached work bound once per face and marks the face: -1.
int ikglGridExhausted(kglGrid *context, int code, const char *what, long long count);
// The report of a reached work bound (code, what was counted and how much).
void ikglGridReportBound(int code, const char *what, long long count);
// What the surface-work bound counts, as its report names it.
extern const char *const kglGridSurfaceWorkUnits;

// ---- driver and lattice (grid.cpp) ----
// The surface point of a mesh vertex: kglSurfaceGetPoint, with a pole's
// parameter pairs all giving the same point.
int ikglGridPoint(const kglGrid *context, const double uv[2], double point[3]);
// True at a pole or a cone's apex: at is then the parameters whose point
// stands for it; else at is uv.
bool ikglGridPole(const kglGrid *context, const double uv[2], double at[2]);
kglGridVertex *kglGridVertexCreate(kglGrid *context, const double uv[2]);
kglGridEdge *kglGridEdgeCreate(kglGrid *context, int direction, kglGridVertex *a, kglGridVertex *b);
kglGridSquare *kglGridSquareCreate(kglGridVertex *c0, kglGridVertex *c1, kglGridVertex *c2,
                                   kglGridVertex *c3);
int kglGridCreateLattice(kglGrid *context, int nU, const double *u, int nV, const double *v,
                         const uint8_t *orient);
int kglGridSquareSubDivide(kglGrid *context, kglGridSquare *square, int direction, double fraction);
// The vertex at the fraction from a to b, snapped and evaluated, or null.
kglGridVertex *kglGridVertexInterpolate(kglGrid *context, const kglGridVertex *a,
                                        const kglGridVertex *b, double fraction);
// Splits the edge at the fraction with a new vertex (returned, or null).
kglGridVertex *kglGridEdgeSplit(kglGrid *context, int direction, kglGridEdge *edge,
                                double fraction);
kglGridVertex *kglGridSideSplit(kglGrid *context, int direction, kglGridVertex *a, kglGridVertex *b,
                                double fraction);
int kglGridSquareSplitByLength(kglGrid *context, kglGridSquare *square);
// 1 when the normal of the parameters (u then v) agrees with the surface's
// normal at (u, v), -1 when it opposes it, 0 when that cannot be told.
int ikglGridParamSense(const kglSurface *surface, double u, double v);
// Recomputes the normal, the uses and the neighbours of every triangle of the
// object, as unlinking and updating each in list order would leave them.
void ikglGridRelink(kotObject *object);

// ---- lattice builders (grid_lattice.cpp) ----
int kglGridCurveSamples(kglGrid *context, kglCurve *curve, int useV, double **params,
                        double (**points)[3]);
// The surface's U range (useU 1) or V range as a new two-value array.
double *kglGridRangeSamples(kglGrid *context, int useU);
int kglGridCreateBoxLattice(kglGrid *context);
int kglGridCreateConeLattice(kglGrid *context);
int kglGridCreateCylinderLattice(kglGrid *context);
int kglGridCreateExtrudeLattice(kglGrid *context);
int kglGridCreateRevolveLattice(kglGrid *context);
int kglGridCreateRuledLattice(kglGrid *context);
int kglGridCreateSphereLattice(kglGrid *context);
int kglGridCreateTorusLattice(kglGrid *context);
int kglGridRefineNurb(kglGrid *context);
int kglGridTestNurbSquare(kglGrid *context, kglGridSquare *square);
// Refines one square (depth limits min and max, flags split without a test):
// 1 when nothing was split, else 1 + the number of successful splits.
int kglGridRefineSquare(kglGrid *context, kglGridSquare *square, int min, int max, int flags);
double kglRevolveLargestRadius(kglRevolveData *revolve, int n, const double (*points)[3]);
// The lattice depth limits of NURBS refinement (kglSURFACE_MIN, kglSURFACE_MAX).
extern uint8_t ikglSurfaceMin, ikglSurfaceMax;

// ---- boundary polygons (grid_boundary.cpp) ----
int kglGridConvertBoundary(kglGrid *context);
// Every box value and polygon point snapped to the steps.
void kglGridSnapPolygons(kglGrid *context);
// settings: what the points are made to (null: the process-wide settings);
// exhausted (when given) is set when a curve reached the points bound.
int kglLoopToParamPolygon(kglSurface *surface, kglLoop *loop, double (**polygon)[2], double box[4],
                          const kglTessSettings *settings = nullptr, uint8_t *exhausted = nullptr);
// The point of the edge curve that a polygon point at uv was projected from
// (snapped as the polygons are): true when there is one.
bool ikglGridEdgePoint(const kglGrid *context, const double uv[2], double point[3]);
void ikglGridFreeEdgePoints(kglGrid *context);
int kglGridCleanPolygon(kglGrid *context, int index);
int kglGridOrientPolygon(kglGrid *context, int index);
// Drops polygon index from the context's arrays (freeing its points).
void ikglGridDropPolygon(kglGrid *context, int index);
// Moves the loop to the end of its face's loop list.
void ikglLoopMoveToEnd(kglLoop *loop);

// ---- trimming (grid_trim.cpp) ----
int kglGridTrim(kglGrid *context);
kotVertex *kglGridMeshVertex(kglGrid *context, const double uv[2], const double point[3]);

// ---- intersecting loops (grid_loops.cpp) ----
int kglGridResolveLoops(kglGrid *context);
// Segments P0P1 and Q0Q1: 0 parallel or apart; 2, 3, 4, 5 when they meet at
// P0, P1, Q0, Q1 (x that point); 1 an interior crossing, x the mean of the
// points computed on either segment.
int kglSegIntersect2D(const double P0[2], const double P1[2], const double Q0[2],
                      const double Q1[2], double x[2]);
