// kgl: the kit's analytic geometry library (curves, surfaces, boundary
// representation, tessellation). Its process-wide tessellation settings are
// written by the output-file set-up and read by every tessellation.
//
// Records come from the kit's record pools. Curves, surfaces and edges are
// shared and counted: a new one has count 0, every holder that stores it adds
// one, and the holder's release takes one away and frees the record at 0 or
// below. Containers (bodies, regions, shells, loops, features) own their
// members through singly linked lists with a link back to the owner; every add
// first unlinks the member from where it was. The copies and the mesh makers
// take the mesh group that their meshes go into (an assembly node's shape
// holds it); without one a copy has no mesh.
//
// Results, unless a group or a line says otherwise: an int is 0 on success and
// -1 on failure (after a numbered error where one is listed); a function that
// makes or copies a record returns it, or null on failure; a question
// (Is...) answers 1 or 0; the box operations return 0 when something
// contributed to the box and -1 when nothing did; the point searches return
// result bits (kglFindPointResult) or -1; void functions cannot fail.
#pragma once

#include "kpg_limits.h"
#include <cstdint>

#include "kpg_attr.h"

struct kappAppearance;
struct knrbCurve;
struct knrbControlPolygon;
struct knrbSurface;
struct kotGroup;
struct kotLodGroup;
struct kotLod;
struct kotObject;

// The largest float, used as "not set" by the tolerance settings.
constexpr double KGL_NOT_SET = 3.4028234663852886e38;

// A 4x4 double matrix, row-major, used with row vectors: rows 0 to 2 are the
// images of the axes and row 3 the translation.
typedef double kglTransform[16];

// ---- library registration ----
// Registers the NURBS, mesh, settings-tree and appearance libraries first,
// then the module "kgl"; once per process. Returns the module index.
int kglInit(void);
extern int kglModuleIndex;
// The integer value of kgl_USE_PSLIST at registration (0 when unset).
extern int kglUsePslist;

// Monitor topics of module "kgl".
enum : uint32_t { KGL_MONITOR_CURVE = 0x10 };

// The conversion frame links above this library; it installs its progress
// tick here at start-up. Unset: no tick.
typedef void (*kglFrameTickFn)(void);
void kglSetFrameTick(kglFrameTickFn tick);

// ---- process-wide tessellation settings ----
// Written only by their setters, read by the tessellators and by the code
// that compares lengths with the tolerance. KGL_NOT_SET means no limit.
extern double kglTolerance; // the tolerance setting x 0.001
extern double kglToleranceSquared;
extern double kglMaxChordHeight;
extern double kglMaxChordHeightSquared;
extern double kglMaxEdgeAngle; // radians; 1.309 (75 degrees) until set
extern double kglMaxEdgeAngleCos;
extern double kglMaxEdgeLength;       // not positive: no length limit
extern unsigned char kglCoedgePrefer; // 0 per coedge, 1 parameter curves, 2 edge curves

// Monitor topic of the settings' traces.
enum : uint32_t { KGL_MONITOR_SETTINGS = 0x80 };

void kglSetTolerance(double value);
void kglSetMaxChordHeight(double value);
void kglSetMaxEdgeAngle(double radians);
void kglSetMaxEdgeLength(double value);
void kglSetCoedgePrefer(int value);

// ---- tessellation settings as a value ----
// What one shape's curve and face tessellations work to, captured once and
// handed down, so that nothing changes the process-wide settings in the
// middle of a face and conversions with different tolerances can share a
// process. The fields mirror the process-wide settings (same meaning, same
// rules of their setters below), plus the bounds of the work that hostile
// geometry can ask for: a curve or face that reaches one fails with an
// error instead of running on.
struct kglTessSettings {
  double tolerance; // the tolerance setting x 0.001
  double toleranceSquared;
  double maxChordHeight;
  double maxChordHeightSquared;
  double maxEdgeAngle; // radians
  double maxEdgeAngleCos;
  double maxEdgeLength;        // not positive: no length limit
  uint8_t curveDepth;          // recursion limit of curve splitting (kglCURVE_MAX)
  uint8_t surfaceMin;          // NURBS squares split without a test below this depth
  uint8_t surfaceMax;          // NURBS squares never split at this depth (kglSURFACE_MAX)
  uint8_t removeBogusVertices; // 1: trimming removes the crossing vertices left on face borders
  uint8_t quietBounds;         // 1: a work bound reached is left to the caller to report
  int32_t maxCurvePoints;      // points (probes included) one curve tessellation may make
  int32_t maxFaceSquares;      // lattice squares of one face
  int32_t maxFaceTriangles;    // triangles of one face
};

// Defaults of the work bounds: far beyond what real models ask for at any
// tolerance a viewer uses (kpg_limits.h).
enum : int32_t {
  KGL_TESS_MAX_CURVE_POINTS = KPG_LIMIT_CURVE_POINTS,
  KGL_TESS_MAX_FACE_SQUARES = KPG_LIMIT_FACE_SQUARES,
  KGL_TESS_MAX_FACE_TRIANGLES = KPG_LIMIT_FACE_TRIANGLES,
};

// The process-wide settings now, with the recursion limits of the
// environment (kglCURVE_MAX, kglSURFACE_MIN, kglSURFACE_MAX, read once per
// process) and the default work bounds.
kglTessSettings kglTessSettingsCurrent(void);
// The setters of a value, with the rules of the process-wide setters.
void kglTessSettingsSetTolerance(kglTessSettings *settings, double value);
void kglTessSettingsSetMaxChordHeight(kglTessSettings *settings, double value);
void kglTessSettingsSetMaxEdgeAngle(kglTessSettings *settings, double radians);
void kglTessSettingsSetMaxEdgeLength(kglTessSettings *settings, double value);

// ===========================================================================
// Records
// ===========================================================================

struct kglCurve;
struct kglSurface;
struct kglEdge;
struct kglCoedge;
struct kglLoop;
struct kglFace;
struct kglEdgeList;
struct kglWireframe;
struct kglMarkup;
struct kglShell;
struct kglRegion;
struct kglBody;
struct kglFeature;
struct kglEdgeLineStyle;
struct kglEdgeLineStyleList;

// ---- curves ----
enum {
  KGL_CURVE_UNKNOWN = 0,
  KGL_CURVE_CIRCLE = 1,
  KGL_CURVE_ELLIPSE = 2,
  KGL_CURVE_COMPOSITE = 3,
  KGL_CURVE_DEGENERATE = 4,
  KGL_CURVE_LINE = 5,
  KGL_CURVE_NURB = 6,
  KGL_CURVE_POLYLINE = 7,
  KGL_CURVE_PSLIST = 8,
};

enum : uint32_t {
  KGL_CURVE_REVERSED = 0x1,
  KGL_CURVE_DEGENERATE_FLAG = 0x2,
  KGL_CURVE_NATURAL = 0x4,
  KGL_CURVE_TRIMMED = 0x8,
  KGL_CURVE_LINE_FLAG = 0x10,
  KGL_CURVE_CLOSED = 0x20,
};

// Done bit of the output unit and axis pass.
constexpr uint32_t KGL_PASS_OUTPUT = 0x10000000u;

struct kglCurve {
  int32_t id;
  double t0, t1; // the parameter range in use
  void *data;    // type data, owned
  uint32_t flags;
  uint8_t type;
  // Holders. Wider than the byte the format's model names: a curve shared by
  // hundreds of edges must not wrap its count and be freed early.
  int32_t count;
};

// Circle and ellipse: the point at t is point + cos t * axisX + sin t * axisY;
// the radii are folded into the axes, axisZ is the unit normal (or zero).
struct kglConicData {
  double point[3];
  double axisX[3];
  double axisY[3];
  double axisZ[3];
};

// Line (point + t * direction) and degenerate curve (zero direction).
struct kglLineData {
  double point[3];
  double direction[3];
};

// Composite: count member curves; polyline and pslist: count points.
struct kglPointListData {
  int32_t count;
  union {
    void *entries;
    kglCurve **curves;
    double (*points)[3];
  };
};

// ---- surfaces ----
enum {
  KGL_SURFACE_UNKNOWN = 0,
  KGL_SURFACE_CONE = 1,
  KGL_SURFACE_CYLINDER = 2,
  KGL_SURFACE_EXTRUDE = 3,
  KGL_SURFACE_NURB = 4,
  KGL_SURFACE_PLANE = 5,
  KGL_SURFACE_REVOLVE = 6,
  KGL_SURFACE_RULED = 7,
  KGL_SURFACE_SPHERE = 8,
  KGL_SURFACE_TORUS = 9,
};

enum : uint32_t {
  KGL_SURFACE_REVERSED = 0x1,      // sense opposite to the parameterisation's normal
  KGL_SURFACE_PLANE_PENDING = 0x2, // plane made without an origin, computed by the face check
  KGL_SURFACE_OFFSET = 0x4,        // points moved by offset along the unit normal
  KGL_SURFACE_NEGATE_NORMAL = 0x8,
  KGL_SURFACE_U_NATURAL = 0x10,
  KGL_SURFACE_U_TRIMMED = 0x20,
  KGL_SURFACE_V_NATURAL = 0x40,
  KGL_SURFACE_V_TRIMMED = 0x80,
  KGL_SURFACE_IS_PLANE = 0x100,
  KGL_SURFACE_U_CLOSED = 0x200,
  KGL_SURFACE_U_START_POLE = 0x400,
  KGL_SURFACE_U_END_POLE = 0x800,
  KGL_SURFACE_CONSTRUCTED = 0x1000,
  KGL_SURFACE_V_CLOSED = 0x2000,
  KGL_SURFACE_V_START_POLE = 0x4000,
  KGL_SURFACE_V_END_POLE = 0x8000,
  KGL_SURFACE_RANGE_FROM_LOOPS = 0x1000000,
};

// Monitor topic of the surface constructors' traces.
enum : uint32_t { KGL_MONITOR_SURFACE = 0x1 };

struct kglSurface {
  void *id; // writers' numbering slot, never interpreted here
  double rangeU[2];
  double rangeV[2];
  double offset; // meaningful while KGL_SURFACE_OFFSET is set
  void *data;    // type data, owned; null for an unknown type
  uint32_t flags;
  uint8_t type;
  // Holders. Wider than the byte the format's model names: a surface shared
  // by hundreds of faces must not wrap its count and be freed early.
  int32_t refCount;
};

// Cone: the point at (u, v) is origin + (radius0 + radiusSlope * v) *
// (cos u * axisX + sin u * axisY) + v * axisZ; apexV is the apex's v, or
// -KGL_NOT_SET for a cylinder-like cone.
struct kglConeData {
  double origin[3];
  double axisX[3];
  double axisY[3];
  double axisZ[3];
  double radius0;
  double radiusSlope;
  double apexV;
};

// Cylinder: origin + cos u * axisX + sin u * axisY + v * axisZ. Sphere:
// origin + cos v * (cos u * axisX + sin u * axisY) + sin v * axisZ. The axes
// carry the radius (and the cylinder's axisZ its length).
struct kglFrameData {
  double origin[3];
  double axisX[3];
  double axisY[3];
  double axisZ[3];
};

// Plane frame: the point at (u, v) is origin + u * axisX + v * axisY.
struct kglPlaneData {
  double origin[3];
  double axisX[3];
  double axisY[3];
  double normal[3];
};

// Extrusion: the profile's point at u + v * direction.
struct kglExtrudeData {
  kglCurve *curve; // counted
  double direction[3];
};

// Surface of revolution: the profile's point at v turned by u about the axis
// through point.
struct kglRevolveData {
  kglCurve *curve; // counted
  double point[3];
  double axis[3];        // unit, or zero
  double planeNormal[3]; // unit normal of the profile's plane
  uint8_t bothSides;     // the profile has points on both sides of the axis
};

// Ruled: (1 - v) * curve1 + v * curve2, each curve over its own range by u.
struct kglRuledData {
  kglCurve *curve1; // counted
  kglCurve *curve2; // counted
};

// Torus: the major axes carry the major radius, the minor axes the minor
// radius; majorAxisZ and minorAxisZ are unit; spindleCos is 2 for a ring
// torus, else where the minor circle meets the axis.
struct kglTorusData {
  double origin[3];
  double majorAxisX[3];
  double majorAxisY[3];
  double majorAxisZ[3];
  double minorAxisX[3];
  double minorAxisY[3];
  double minorAxisZ[3];
  double unitMajorX[3];
  double unitMajorY[3];
  double spindleCos;
};

// ---- boundary representation ----
enum : uint8_t { KGL_EDGE_FROM_PSCURVE = 0x1, KGL_EDGE_IN_WIREFRAME = 0x2 };

struct kglEdge {
  int32_t id;
  kglCoedge *firstCoedge;
  kglCoedge *secondCoedge;
  kglCurve *curve;   // counted
  kotLodGroup *mesh; // polyline, owned
  kpgAttributeList attributes;
  uint8_t flags;
  int32_t useCount; // holders, widened like the curve's count
};

struct kglCoedge {
  kglCoedge *next;
  kglLoop *loop;
  kglEdge *edge; // one use counted
  kglCurve *primaryPSCurve;
  kglCurve *secondaryPSCurve;
  uint8_t edgeSense; // 1: runs with the edge's curve
  uint8_t prefer;    // 2: the tessellation takes the edge's 3-D curve
};

enum : uint8_t { KGL_LOOP_UNKNOWN = 0, KGL_LOOP_OUTER = 1, KGL_LOOP_INNER = 2 };

struct kglLoop {
  int32_t id;
  kglLoop *next;
  kglFace *face;
  kglCoedge *coedges; // owned, in the loop's direction
  uint8_t type;
};

struct kglFace {
  int32_t id;
  kglFace *next;
  kglShell *shell;
  kappAppearance *appearance;
  kglSurface *surface;          // counted
  kglSurface *secondarySurface; // counted
  kglLoop *loops;               // owned
  kotLodGroup *mesh;            // owned
  kpgAttributeList attributes;
  uint8_t defaultLoop;      // 1 while the face stands for its whole surface range
  uint8_t edgesToWireframe; // boundary edges go to the shell's wireframe
  uint8_t datumKind;        // 0 ordinary, 1 datum plane, 2 cosmetic
  uint32_t flags;
};

struct kglEdgeList {
  kglEdgeList *next;
  kglShell *shell;
  kappAppearance *appearance;
  kglEdgeLineStyle *lineStyle; // not owned
  kglEdge **edges;             // each counted
  kpgAttributeList attributes;
  int32_t edgeCount;
  uint8_t flags; // bit 0: cosmetic edges
};

struct kglWireframe {
  kglWireframe *next;
  kglShell *shell;
  kglEdge **edges; // each counted
  int32_t count;
  int32_t capacity;
};

// ---- markups ----
enum : uint32_t {
  KGL_MARKUP_DRAW_MASK = 0xf00,
  KGL_MARKUP_FLOATING = 0x000,
  KGL_MARKUP_PLANAR = 0x100,
  KGL_MARKUP_PLACEMENT = 0x200,
  KGL_MARKUP_SCREEN = 0x300,
  KGL_MARKUP_POINT_SET = 0x8000,
};

enum : uint8_t { KGL_LEADER_POINT_SET = 0x8 };

struct kglLeader {
  uint8_t flags;
  kappAppearance *appearance;
  union {
    double (*points)[3]; // type 0, owned
    kglCurve *curve;     // type 1, counted
  };
  int32_t pointCount;
  float size;
  uint8_t endSize;
  uint8_t end0Type;
  uint8_t end1Type;
  uint8_t type; // 0 points, 1 curve
  const char *path;
  const char *id;
  kappAppearance *pointAppearance;
  double point[3];
  kotObject *arrow0;
  kotObject *arrow1;
};

struct kglMarkupReference {
  kglMarkupReference *next;
  uint8_t flags;
  const char *path; // interned
  const char *ids;  // interned
};

struct kglMarkupText {
  float point[3];
  float axisX[3];
  float axisY[3];
  float textHeight;
  float rotationAngle;
  uint8_t placement;
  kappAppearance *appearance;
  char *text;
  kglMarkupText *next;
};

struct kglMarkup {
  kglMarkup *next;
  kglShell *shell;
  kglLeader *leaders; // owned array
  kpgAttributeList attributes;
  kpgProperty *properties;
  double point[3];
  uint32_t flags;
  int32_t leaderCount;
  kglMarkupReference *references;
  union {
    char *text;        // floating
    kotLodGroup *mesh; // other draw types
  };
  kglMarkupText *texts;
  uint8_t type; // the annotation kind, which picks the layer of a floating markup
};

// ---- datums ----
enum : uint32_t { KGL_DATUM_HAS_LENGTH = 0x1 };

struct kglDatumPoint {
  kglDatumPoint *next;
  kglShell *shell;
  double point[3];
  kpgAttributeList attributes;
  kappAppearance *appearance;
  uint32_t flags;
};

struct kglDatumAxis {
  kglDatumAxis *next;
  kglShell *shell;
  double point[3];
  double axis[3];
  kpgAttributeList attributes;
  kappAppearance *appearance;
  kglEdgeLineStyle *lineStyle; // not owned
  uint32_t flags;
};

struct kglDatumCsys {
  kglDatumCsys *next;
  kglShell *shell;
  double point[3];
  double axisX[3];
  double axisZ[3];
  kpgAttributeList attributes;
  kappAppearance *appearance;
  uint32_t flags;
};

// ---- feature tree ----
enum : uint8_t { KGL_FEATURE_PARENT_IS_FEATURE = 0x1 };

struct kglFeature {
  kglFeature *next;
  void *parent; // a kglFeature, or the head of the owner's feature list (a kglFeature **)
  kglFeature *children;
  const char *id; // interned
  char *name;     // owned
  kpgAttributeList attributes;
  uint8_t type;
  uint8_t flags;
};

// ---- containers ----
struct kglBody {
  int32_t id;
  kglBody *next;
  kglBody **owner; // the head of the owning list (a shape's bodies), null while unlinked
  kglRegion *regions;
  kpgAttributeList attributes;
  kotLodGroup *lodGroup; // belongs to the owning shape's mesh group
  float matrix[16];
  int32_t key;
  uint8_t bodyType;
  float box[6];
  uint32_t boxFlags; // bit 0: the box holds a value
};

struct kglRegion {
  kglRegion *next;
  kglBody *body;
  kglShell *shells;
  int32_t key;
};

struct kglShell {
  kglShell *next;
  kglRegion *region;
  kglFace *faces;             // newest first
  kglEdgeList *edgeLists;     // newest first
  kglWireframe *wireframes;   // oldest first
  kglMarkup *markups;         // oldest first
  kglDatumPoint *datumPoints; // oldest first
  kglDatumAxis *datumAxes;    // oldest first
  kglDatumCsys *datumCsys;    // oldest first
  int32_t key;
};

// ---- edge line styles ----
enum { KGL_EDGELINESTYLE_CUSTOM = 1, KGL_EDGELINESTYLE_MAX_PATTERN = 6 };

struct kglEdgeLineStyle {
  kglEdgeLineStyle *next;
  kglEdgeLineStyleList *list;
  uint8_t type;
  float *patterndef; // owned, custom styles only
  int32_t patterndeflen;
  uint8_t flags;
  float thickness;
  float startoffset;
  float endoffset;
  uint8_t startstyle;
  uint8_t endstyle;
  float opacity;
  int32_t index;
};

// The line styles of one output-file object; owns its styles.
struct kglEdgeLineStyleList {
  kglEdgeLineStyle *head;
  kglEdgeLineStyle *tail;
};

// ===========================================================================
// Operations. Constructors and copies return the new record, or null where
// stated; int results are 0 on success and -1 on failure unless stated.
// ===========================================================================

// ---- curves ----
// Creators return a new curve with count 0 and its natural range, or null
// (ellipse without two of its three axes, empty lists, nurb without a NURBS
// curve).
kglCurve *kglCurveCreateEllipse(const double centre[3], const double *axisX, const double *axisY,
                                const double *normal, double r1, double r2);
kglCurve *kglCurveCreateCircle(const double centre[3], const double *axisX, const double *axisY,
                               const double *normal, double r);
kglCurve *kglCurveCreateComposite(int count, kglCurve *const *members);
kglCurve *kglCurveCreateDegenerate(const double point[3]);
kglCurve *kglCurveCreateLine(const double point[3], const double direction[3]);
kglCurve *kglCurveCreateNurb(knrbCurve *nurbs); // takes the NURBS curve over
kglCurve *kglCurveCreatePolyline(int count, const double (*points)[3]);
kglCurve *kglCurveCreatePslist(int count, const double (*points)[3]);
kglCurve *kglCurveCreateNurbFromDnm(int rational, int degree, int count, const double (*points)[4],
                                    int knotType, int valueCount, const int *multiplicities,
                                    const double *values);
kglCurve *kglCurveCreateChord(kglCurve *curve);

// range is null (natural range) or t0, t1.
void kglCurveSetRange(kglCurve *curve, const double *range);
void kglCurveGetFlags(const kglCurve *curve, uint32_t *flags, double range[2]);
void kglCurveSetFlags(kglCurve *curve, uint32_t flags, const double range[2]);
void kglCurveReverse(kglCurve *curve);
int kglCurveIsForward(const kglCurve *curve); // 1 forward, 0 reversed

// 0, or -1 for a bad type (and for the tangent of a degenerate curve).
int kglCurveGetPoint(const kglCurve *curve, double t, double point[3]);
int kglCurveGetTangent(const kglCurve *curve, double t, double tangent[3]);

// Null on a bad type or when a part cannot be copied.
kglCurve *kglCurveCopy(const kglCurve *curve, const double *matrix);
void kglCurveRelease(kglCurve *curve); // null ignored

// NURBS forms (new nurb curves, null when the curve has none) and conic forms
// of a nurb curve (kind 1 circle, 2 ellipse, 5 line; null otherwise).
kglCurve *kglCurveToNurb(kglCurve *curve, const double *range);
kglCurve *kglCurveCompositeToNurb(kglCurve *curve, const double *range);
kglCurve *kglCurvePolylineToNurb(kglCurve *curve, const double *range);
kglCurve *kglCurveFromNurb(kglCurve *curve, int kind);
kglCurve *kglCurveCircleFromNurb(kglCurve *curve);
kglCurve *kglCurveEllipseFromNurb(kglCurve *curve);

// ---- curve point search, frame copies and plane fit ----
// The parameter t (in the curve's own, possibly reversed, parametrisation,
// within its range) whose point Q lies nearest to P, from a seed parameter
// when given: 1 when Q lies within the point tolerance, 0x1001 when farther,
// -1 on failure (error 9011 for a bad type). The point tolerance is the
// settings' (a face's own), or the process-wide one when none are given.
int kglCurveFindPoint(const kglCurve *curve, const double *seed, const double P[3], double *t,
                      double Q[3], const kglTessSettings *settings = nullptr);
// A new curve (count 0) whose points have the same coordinates in the target
// frame (O1, X1, Y1, Z1) as the source curve's have in the source frame;
// modes 1 and 3 flatten it into a parameter space (z = 0), mode 2 keeps z.
// Null on failure (error 9009 for a singular source frame or a bad type).
kglCurve *kglCurveTransformCopy(int mode, const kglCurve *curve, const double O1[3],
                                const double X1[3], const double Y1[3], const double Z1[3],
                                const double O2[3], const double X2[3], const double Y2[3],
                                const double Z2[3]);
// A plane surface's curve into its (u, v, 0) parameter space and back; null
// when the surface is no plane or the copy fails.
kglCurve *kglPlaneCurveToPSCurve(const kglSurface *plane, const kglCurve *curve);
kglCurve *kglPlanePSCurveToCurve(const kglSurface *plane, const kglCurve *curve);
// The parameter pair (u, v) whose point Q lies on or nearest to P, from a
// seed pair when given; a second candidate goes to uv2 and Q2 (when given)
// with KGL_FIND_SECOND. Result: an OR of kglFindPointResult bits (other bits
// of the NURBS search pass through); -1 on failure (error 9010 for a bad type).
// The point tolerance is the settings' (a face's own), or the process-wide one
// when none are given.
enum kglFindPointResult : int {
  KGL_FIND_FOUND = 0x1,              // set on every success
  KGL_FIND_SECOND = 0x2,             // a second candidate is written
  KGL_FIND_FAR = 0x1000,             // farther from P than the point tolerance
  KGL_FIND_VERY_FAR = 0x2000,        // with KGL_FIND_FAR: farther than ten times it
  KGL_FIND_V_UNDETERMINED = 0x20000, // v undetermined (a pole); with a seed, the seed's v
  KGL_FIND_U_UNDETERMINED = 0x40000, // u undetermined (on an axis or a pole); likewise
};
int kglSurfaceFindPoint(const kglSurface *surface, const double *seed, const double P[3],
                        double uv[2], double Q[3], double *uv2, double *Q2,
                        const kglTessSettings *settings = nullptr);
// Least-squares plane frame through n points (origin = the first point):
// 0, or -1 (error 9008 for fewer than three points).
int kglPlaneLeastSquares(const double (*points)[3], int n, kglPlaneData *frame);

// ---- curve tessellation ----
// A point of a tessellation (pool record): the curve's point at t, a 3-D
// point or (u, v, 0), with the surface's point in parameter-space mode.
struct kglCTessPoint {
  kglCTessPoint *next;
  double t;
  double point[3];
  double surfacePoint[3];
  uint8_t keep; // 1 stays in the result, 0 a probe
};

// A tessellation set up by its caller: clear it, set the curve and forward
// (and close, paramSpace, surface and an empty box for parameter-space work),
// run it, take the arrays, free it. The composite walk leaves the curve at
// its last member.
struct kglCTess {
  kglCurve *curve;
  uint8_t forward;    // 1: from t0 to t1 of the curve's own direction
  uint8_t close;      // the output repeats its first point at the end
  uint8_t paramSpace; // the curve lies in the surface's (u, v) plane
  double box[4];      // parameter-space mode: umin, vmin, umax, vmax so far
  kglSurface *surface;
  int32_t count;
  kglCTessPoint *head;
  kglCTessPoint *tail;
  // The settings it works to, owned by the caller; null: the process-wide
  // settings as they are at each step (own holds the copy in use).
  const kglTessSettings *settings;
  kglTessSettings own;
  int32_t made;      // points made so far, probes included
  uint8_t exhausted; // the points bound was reached: the tessellation fails
};

// 0, or -1 after an error report (9020 when nothing was made).
int kglCTessRun(kglCTess *ctx);
int kglCTessCurve(kglCTess *ctx, int forward);
int kglCTessEvaluateCurve(kglCTess *ctx, double a, double b, int forward);
// A new probe point at t after the given point (standalone when null), or
// null after error 9014.
kglCTessPoint *kglCTessPointCreate(kglCTess *ctx, kglCTessPoint *after, double t);
int kglCTessSubdivide(kglCTess *ctx, kglCTessPoint *A, kglCTessPoint *C, int depth);
// 0 straight enough, 1 split, -1 all three coincide, -2 B on C, -3 A on B.
int kglCTessAngleTest(const double A[3], const double C[3], const double B[3]);
// 1 when B lies at least the chord height (the settings', null: the
// process-wide one) off the line through A along unit.
int kglCTessChordTest(const double A[3], const double unit[3], const double B[3],
                      const kglTessSettings *settings = nullptr);
void kglCTessSplitSpan(kglCTess *ctx, kglCTessPoint *point);
void kglCTessAppend(kglCTess *ctx, kglCTessPoint *list, int forward);
// 1 when the points (surface points in parameter-space mode) lie within the
// point tolerance of each other.
int kglCTessPointsCoincide(const kglCTess *ctx, const kglCTessPoint *a, const kglCTessPoint *b);
// The number of entries, each output optional: new kpgMalloc arrays of the
// parameters, the (u, v) pairs and the points; null arrays and 0 when empty.
int kglCTessGetPoints(const kglCTess *ctx, double **params, double (**psPoints)[2],
                      double (**points)[3]);
int kglCTessRemoveCollinear(kglCTess *ctx); // 0
// Splits every span longer than the maximum edge length into equal pieces: 0.
int kglCTessSplitLong(kglCTess *ctx);
void kglCTessFree(kglCTess *ctx);
// The unit tangent of a NURBS surface along the parameter direction duv at
// uv: 0, or -1 (no NURBS surface, zero direction or zero tangent).
int kglSurfaceParamTangent(const kglSurface *surface, const double uv[2], const double duv[2],
                           double tangent[3]);

// ---- transforms, scale and transform passes ----
// out = a then b (affine part; out may be a or b).
void kglTransformMultiply(double out[16], const double a[16], const double b[16]);
// Parameter-space identity: (x, y, z) maps to (x, y, 0).
void kglTransformIdentity(double m[16]);
void kglTransformSwapUV(double m[16]);
// Maps U (or V) outputs in from linearly onto to; an empty range collapses
// the coordinate to to[0].
void kglTransformRemapU(double m[16], const double from[2], const double to[2]);
void kglTransformRemapV(double m[16], const double from[2], const double to[2]);
// A record whose flags hold any bit of doneBit is left alone; doneBit 0
// always applies and marks nothing.
void kglCurveScale(kglCurve *curve, double factor, uint32_t doneBit);
void kglCurveTransform(kglCurve *curve, const double matrix[16], uint32_t doneBit);
// A parameter-space curve under a parameter-space matrix; no done bits.
void kglCurveTransformParam(kglCurve *curve, const double matrix[16]);
void kglSurfaceScale(kglSurface *surface, double factor, uint32_t doneBit);
void kglSurfaceTransform(kglSurface *surface, const double matrix[16], uint32_t doneBit);
void kglDatumPointScale(kglDatumPoint *datum, double factor, uint32_t doneBit);
void kglDatumPointTransform(kglDatumPoint *datum, const double matrix[16], uint32_t doneBit);
void kglDatumAxisScale(kglDatumAxis *datum, double factor, uint32_t doneBit);
void kglDatumAxisTransform(kglDatumAxis *datum, const double matrix[16], uint32_t doneBit);
void kglDatumCsysScale(kglDatumCsys *datum, double factor, uint32_t doneBit);
void kglDatumCsysTransform(kglDatumCsys *datum, const double matrix[16], uint32_t doneBit);
void kglEdgeScale(kglEdge *edge, double factor, uint32_t doneBit);
void kglEdgeTransform(kglEdge *edge, const double matrix[16], uint32_t doneBit);
void kglFaceScale(kglFace *face, double factor, uint32_t doneBit);
void kglFaceTransform(kglFace *face, const double matrix[16], uint32_t doneBit);
void kglMarkupScale(kglMarkup *markup, double factor, uint32_t doneBit);
void kglMarkupTransform(kglMarkup *markup, const double matrix[16], uint32_t doneBit);

// ---- surfaces ----
// Constructors return a new surface with count 0 and finished ranges (null
// only where stated). Of the three axes of a cone, cylinder, sphere or torus
// frame at most one may be null; it is derived from the other two.
kglSurface *kglSurfaceCreateCone(const double origin[3], const double *xAxis, const double *yAxis,
                                 const double *zAxis, double radius, double length, double factor0,
                                 double factor1);
kglSurface *kglSurfaceCreateCylinder(const double origin[3], const double *xAxis,
                                     const double *yAxis, const double *zAxis, double radius,
                                     double length);
kglSurface *kglSurfaceCreateExtrude(kglCurve *curve, const double direction[3], double length);
kglSurface *kglSurfaceCreateNurb(knrbSurface *nurbs); // null (9053) without one; takes it over
kglSurface *kglSurfaceCreateNurbFromDNM(int rational, const int degrees[2], const int counts[2],
                                        const double (*points)[4], const int knotTypes[2],
                                        const int valueCounts[2], const int *uMultiplicities,
                                        const int *vMultiplicities, const double *uValues,
                                        const double *vValues); // null (9052) when refused
// Without an origin the plane waits for the face check (KGL_SURFACE_PLANE_PENDING).
kglSurface *kglSurfaceCreatePlane(const double *origin, const double *xAxis, const double *yAxis,
                                  const double *normal);
kglSurface *kglSurfaceCreateRevolve(kglCurve *curve, const double point[3], const double axis[3]);
kglSurface *kglSurfaceCreateRuled(kglCurve *curve1, kglCurve *curve2);
kglSurface *kglSurfaceCreateSphere(const double origin[3], const double *xAxis, const double *yAxis,
                                   const double *zAxis, double radius);
// A major radius of 0 gives a sphere.
kglSurface *kglSurfaceCreateTorus(const double origin[3], const double *majorX,
                                  const double *majorY, const double *majorZ, double majorRadius,
                                  const double *minorX, const double *minorY, const double *minorZ,
                                  double minorRadius);

// Profile-curve setters: 0, or -1 (nothing changed) on a surface of another type.
int kglSurfaceSetExtrudeCurve(kglSurface *surface, kglCurve *curve);
int kglSurfaceSetRevolveCurve(kglSurface *surface, kglCurve *curve);
int kglSurfaceSetRuledCurve1(kglSurface *surface, kglCurve *curve);
int kglSurfaceSetRuledCurve2(kglSurface *surface, kglCurve *curve);
int kglSurfaceSetRuledCurves(kglSurface *surface, int mask, kglCurve *curve1, kglCurve *curve2);
void kglSurfaceCalcRevolvePlaneNormal(kglSurface *surface);

void kglSurfaceReverse(kglSurface *surface);
int kglSurfaceIsForward(const kglSurface *surface); // 1 forward, 0 reversed
void kglSurfaceSetOffset(kglSurface *surface, double distance);
// Ranges are two doubles, null for the natural range; the finisher may snap
// the caller's values in place.
void kglSurfaceSetRange(kglSurface *surface, double *u, double *v);
void kglSurfaceSetURange(kglSurface *surface, double *u);
void kglSurfaceSetVRange(kglSurface *surface, double *v);
void kglSurfaceGetRange(const kglSurface *surface, double *u, double *v);
// mode 0x1 U, 0x2 V, 0x4 one-sided snapping.
void kglSurfaceFinishRange(kglSurface *surface, int mode, double *u, double *v);
void kglSurfaceGetRangeState(const kglSurface *surface, uint32_t *flags, double u[2], double v[2]);
void kglSurfaceSetRangeState(kglSurface *surface, uint32_t flags, const double u[2],
                             const double v[2]);

// 0, or -1 after an error report.
int kglSurfaceGetPoint(const kglSurface *surface, const double uv[2], double point[3]);
int kglSurfaceGetNormal(const kglSurface *surface, const double uv[2], double normal[3]);

void kglSurfaceRelease(kglSurface *surface); // null ignored; frees at a count of 0 or below
kglSurface *kglSurfaceCopy(const kglSurface *surface, const double *matrix);

// NURBS twins and simpler forms: new surfaces with count 0, or null.
kglSurface *kglSurfaceToNurb(const kglSurface *surface);
kglSurface *kglSurfaceRuledToNurb(const kglSurface *surface);
kglSurface *kglSurfaceConeToNurb(const kglSurface *surface);
kglSurface *kglSurfaceCylinderToNurb(const kglSurface *surface);
kglSurface *kglSurfaceExtrudeToNurb(const kglSurface *surface);
kglSurface *kglSurfacePlaneToNurb(const kglSurface *surface);
kglSurface *kglSurfaceRevolveToNurb(const kglSurface *surface);
kglSurface *kglSurfaceSphereToNurb(const kglSurface *surface);
kglSurface *kglSurfaceTorusToNurb(const kglSurface *surface);
kglSurface *kglSurfaceFromSurface(const kglSurface *surface);

// ---- edges, edge lists and wireframes ----
// Monitor topic: an edge's dump before its mesh is made.
enum : uint32_t { KGL_MONITOR_EDGE_DUMP = 0x20 };

kglEdge *kglEdgeAlloc(void);
kglEdge *kglEdgeCreate(kglCurve *curve); // holds the curve
void kglEdgeSetCurve(kglEdge *edge, kglCurve *curve);
void kglEdgeSetMesh(kglEdge *edge, kotLodGroup *mesh); // deletes the old polyline
void kglEdgeRelease(kglEdge *edge);                    // frees at a use count of 0 or below
kglEdge *kglEdgeCopy(kotGroup *meshGroup, const kglEdge *edge, const double *matrix);
// The point count of the curve's tessellation (*points a heap array for the
// caller to free), or -1 (and null) without a curve or when a step fails.
// settings: null for the process-wide settings now.
int kglEdgeGetPoints(kglEdge *edge, double (**points)[3],
                     const kglTessSettings *settings = nullptr);
// The edge's polyline mesh, made in the mesh group when missing; null
// when the curve gives no polyline. list (may be null) gives the appearance.
kotLodGroup *kglEdgeCreateMesh(kotGroup *meshGroup, kglEdgeList *list, kglEdge *edge,
                               const kglTessSettings *settings = nullptr);

kglEdgeList *kglEdgeListAlloc(void);
void kglEdgeListAddEdge(kglEdgeList *list, kglEdge *edge);
void kglEdgeListRemoveEdge(kglEdgeList *list, kglEdge *edge);
kglEdgeLineStyle *kglEdgeListGetLineStyle(const kglEdgeList *list);
void kglEdgeListSetLineStyle(kglEdgeList *list, kglEdgeLineStyle *style); // null ignored
kglEdgeList *kglEdgeListCopy(kotGroup *meshGroup, const kglEdgeList *list, const double *matrix);
void kglEdgeListUnlink(kglEdgeList *list);
void kglEdgeListDestroy(kglEdgeList *list);

kglWireframe *kglWireframeAlloc(void);
void kglWireframeAddEdge(kglWireframe *wireframe, kglEdge *edge);
// The drawable edges of the face's (or loop's) coedges.
void kglWireframeAddFaceEdges(kglWireframe *wireframe, const kglFace *face);
void kglWireframeAddLoopEdges(kglWireframe *wireframe, const kglLoop *loop);
void kglEdgeArrayReserve(kglWireframe *wireframe, int n);
void kglWireframeRemoveEdge(kglWireframe *wireframe, kglEdge *edge);
kglWireframe *kglWireframeCopy(kotGroup *meshGroup, const kglWireframe *wireframe,
                               const double *matrix);
void kglWireframeUnlink(kglWireframe *wireframe);
void kglWireframeDestroy(kglWireframe *wireframe);

// ---- face grid tessellation ----
struct kglGridVertex;
struct kglGridEdge;
struct kglGridSquare;
struct kglGridCrossing;
struct kglGridTrimState;
struct kglGridEdgePoints;

// The context of one face tessellation, owned by its caller: clear it, set
// face, group, lod and appearance; the driver fills the rest and frees it.
struct kglGrid {
  kglFace *face;
  kglSurface *surface;
  kotGroup *group;
  kotLod *lod;
  kotObject *object;
  kappAppearance *appearance;
  uint8_t forward;            // 1 when the surface is not reversed
  uint8_t vertexKey;          // 5 with the texture callback, else 1
  uint8_t paramSense;         // 1 when the parameters' own normal agrees with the surface normal
  int32_t loopCount;          // loop polygons
  double (*boxes)[4];         // per polygon: umin, vmin, umax, vmax
  int32_t *counts;            // per polygon: points, the closing one included
  double (**polygons)[2];     // per polygon: closed (u, v) points
  int32_t *contained;         // work list of the loops inside one square
  uint8_t *classes;           // per polygon: KGL_GRID_LOOP_* bits
  double stepU, stepV;        // snap steps
  kglGridTrimState *trim;     // the trimming's per-face scratch
  kglGridEdge *edges;         // every lattice edge
  kglGridCrossing *crossings; // every crossing of a polygon with a lattice line
  kglGridVertex *vertices;    // every lattice vertex
  kglGridSquare *squares;     // every lattice square, in creation order
  // The polygon points that are their edges' own.
  kglGridEdgePoints *edgePoints;
  // The settings it works to, owned by the caller; null: the driver
  // captures the process-wide settings into own for the whole face (steps
  // called on their own read them as they are).
  const kglTessSettings *settings;
  kglTessSettings own;
  int32_t squareCount; // squares made
  int64_t surfaceWork; // weighted surface evaluations of the refinement
  uint8_t exhausted;   // a work bound was reached: the face fails
  int32_t boundCode;   // the error code of the bound reached (0: a curve's points bound)
};

// Loop class bits.
enum : uint8_t {
  KGL_GRID_LOOP_REVERSED = 0x1, // clockwise in (u, v), reversed to counter-clockwise
  KGL_GRID_LOOP_USED = 0x2,     // trimming used it
  KGL_GRID_LOOP_INNER = 0x4,    // trimming met it as an inner loop
  KGL_GRID_LOOP_RESOLVED = 0x8, // made by loop resolution, no loop of the face
};

// Monitor topics of face tessellation: the trace with face dumps, the dump
// before trimming, loop reversal.
enum : uint32_t {
  KGL_MONITOR_GRID = 0x2,
  KGL_MONITOR_GRID_DUMP = 0x8,
  KGL_MONITOR_LOOP_REVERSE = 0x1000,
};

// Texture coordinates of a face vertex from its (u, v) and point; unset (the
// default), faces get normals only.
typedef void (*kglGridTexCoordFn)(const double uv[2], const double point[3], float texture[2]);
extern kglGridTexCoordFn kglGridTexCoordCallback;

// The mesh object made in the context's LOD (options 0x1 the trimmed
// lattice's triangles, 0x2 the loops as polylines, 0x4 report loop types
// that disagree with trimming), or null on failure.
kotObject *kglGridTessellateFace(kglGrid *context, unsigned options);
// Frees the polygons and every lattice record of the context.
void kglGridFree(kglGrid *context);

// ---- text dumps ----
// Indented, brace-structured text of the model on the message channel. The
// entry points read kglDUMP_FLAGS while it is 0 (unset: 31): 1 secondary
// surfaces and parameter curves, 2 the edge of each coedge, 4 the coedges'
// parameter curves. With the kgl monitor bit 0x2000 an unnamed edge that is
// dumped gets the identifier "!_GE<n>".
void kglFaceDump(const kglFace *face, unsigned indent);
void kglLoopDump(const kglLoop *loop, unsigned indent);
void kglCoedgeDump(const kglCoedge *coedge, unsigned indent);
void kglEdgeDumpBlock(const kglEdge *edge, unsigned indent);
void kglEdgeDump(const kglEdge *edge, unsigned indent);
void kglEdgeListDump(const kglEdgeList *list, unsigned indent);
void kglCurveDumpBlock(const kglCurve *curve, unsigned indent);
void kglCurveDump(const kglCurve *curve, const char *name, unsigned indent);
void kglSurfaceDumpBlock(const kglSurface *surface, unsigned indent);
void kglSurfaceDump(const kglSurface *surface, const char *name, unsigned indent);
void kglAttributesDump(const kpgAttributeList *list, unsigned indent);
void kglDatumPointDump(const kglDatumPoint *datum, unsigned indent);
void kglDatumAxisDump(const kglDatumAxis *datum, unsigned indent);
void kglDatumCsysDump(const kglDatumCsys *datum, unsigned indent);
void kglFeatureDump(const kglFeature *feature, unsigned indent);
void kglMarkupDump(kglMarkup *markup, unsigned indent); // may make its leader LOD
void kglMeshDump(const kotObject *object, unsigned indent);
void kglMeshListDump(const kotLod *lod, const char *name, unsigned indent);
// Reads kglDUMP_FLAGS again: its leading integer, or 0 (31 stored) when unset.
int kglDumpFlagsReset(void);

// ---- coedges ----
kglCoedge *kglCoedgeAlloc(void);
kglCoedge *kglCoedgeCreate(kglEdge *edge, int sense, kglCurve *primaryPSCurve);
void kglCoedgeSetEdge(kglCoedge *coedge, kglEdge *edge);
void kglCoedgeSetPrimaryCurve(kglCoedge *coedge, kglCurve *curve);
void kglCoedgeSetPrimaryCurve2(kglCoedge *coedge, kglCurve *curve);
void kglCoedgeSetSecondaryCurve(kglCoedge *coedge, kglCurve *curve);
void kglCoedgeClearSecondaryCurve(kglCoedge *coedge);
int kglCoedgeSwapCurves(kglCoedge *coedge); // -1 with a primary but no secondary curve
void kglCoedgeUnlink(kglCoedge *coedge);
kglCoedge *kglCoedgeCopy(kotGroup *meshGroup, const kglCoedge *coedge, const double *matrix);
void kglCoedgeDestroy(kglCoedge *coedge);
// 0 when the counted pointer array and all its entries are set, else -1.
int kglArrayAllSet(const kglPointListData *array);

// ---- loops ----
kglLoop *kglLoopAlloc(void);
void kglLoopAddCoedge(kglLoop *loop, kglCoedge *coedge);
kglLoop *kglLoopCreateFromCoedges(kglCoedge *first);
kglLoop *kglLoopCopy(kotGroup *meshGroup, const kglLoop *loop, const double *matrix);
// Appends the four sides of the surface's whole range; -1 without a surface.
int kglLoopCreateDefault(kglFace *face, kglLoop *loop);
void kglLoopReverse(kglLoop *loop);
void kglLoopClearSecondaryCurves(kglLoop *loop);
// 0, or -1 (loop unchanged) when a coedge has a primary but no secondary curve.
int kglLoopSwapCurves(kglLoop *loop);
void kglLoopUnlink(kglLoop *loop);
void kglLoopDestroy(kglLoop *loop);
// The loop preparation a face receives before it is checked: 0 or -1.
int kglFacePrepareLoops(kglFace *face, const kglTessSettings *settings = nullptr);

// ---- loop preparation records ----
// One record per loop, built and freed inside one preparation run. Points are
// normalised: u_n = (u - uStart) * uScale, so that one period of a closed
// direction is exactly 1 (every tolerance of the preparation is in these
// units). Directions: 0 u, 1 v.
struct kglLoopInfo {
  kglLoopInfo *next;
  kglLoop *loop;
  kglCoedge **coedges;
  kglCurve **edgeCurves; // null for a coedge without an edge curve
  kglCurve **psCurves;
  double (*starts)[2];
  double (*ends)[2];
  double boxMin[2], boxMax[2];
  double travel[2];     // end - start of every coedge plus every gap but the largest
  double largestGap[2]; // signed, next start minus previous end
  double uStart, uEnd, uScale, vStart, vEnd, vScale;
  int32_t count;
  // The settings whose point tolerance the curves are made to (the face's
  // own, owned by the caller); null: the process-wide tolerance.
  const kglTessSettings *settings;
};

// Marks of parameter-space curves read and set by the preparation.
enum : uint32_t {
  KGL_PSCURVE_POLE = 0x40,              // lies on a collapsed side or along a pole; no edge
  KGL_PSCURVE_STARTS_AT_U_POLE = 0x200, // a pole at constant u
  KGL_PSCURVE_ENDS_AT_U_POLE = 0x400,
  KGL_PSCURVE_STARTS_AT_V_POLE = 0x2000, // a pole at constant v
  KGL_PSCURVE_ENDS_AT_V_POLE = 0x4000,
  KGL_PSCURVE_PROJECTED = 0x80, // every projected sample had two candidates
};

// Records: 0 (*out set) or -1; FindPartner 1 (type stored) or 0; the face
// operations 0, or -1 (null) on failure.
int kglLoopInfoCreate(kglFace *face, kglLoop *loop, kglLoopInfo **out,
                      const kglTessSettings *settings = nullptr);
void kglLoopInfoMeasure(kglLoopInfo *info);
void kglLoopInfoRefreshBox(kglLoopInfo *info);
int kglLoopInfoFindPartner(const kglLoopInfo *info, int *type);
void kglLoopInfoFree(kglLoopInfo *info); // null ignored
void kglLoopInfoBridgeGaps(kglFace *face, kglLoopInfo *info);
int kglFaceFillDefaultLoop(kglFace *face, kglLoop *loop, const kglTessSettings *settings = nullptr);
kglEdge *kglFaceCreateCoedgeEdge(kglFace *face, kglCoedge *coedge,
                                 const kglTessSettings *settings = nullptr);
int kglFaceCreateCoedgePSCurve(kglFace *face, kglCoedge *coedge,
                               const kglTessSettings *settings = nullptr);
// Period shifts and continuity. ShiftLoop returns the new box minimum;
// ConnectCost a code (0x1 reverse, 0x2 shift in u, 0x4 shift in v) with the
// squared distance it reaches; MakeContinuous always 0.
void kglLoopInfoShiftCoedge(kglLoopInfo *info, int i, int direction, int periods);
double kglLoopInfoShiftLoop(kglLoopInfo *info, int direction, int periods);
void kglLoopInfoReverse(kglLoopInfo *info);
int kglLoopInfoConnectCost(const kglFace *face, const double start[2], const double end[2],
                           const double previousEnd[2], double *distance);
int kglLoopInfoMakeContinuous(kglFace *face, kglLoopInfo *info);
// Seam and pole closing: 0 when the face was changed (the records are then
// stale), non-zero when declined with the face unchanged. ChooseSeam stores
// the seam and returns 0 (start there) or 1 (end there); SeamIsClear 1 or 0.
int kglFaceJoinWindingLoops(kglFace *face, kglLoopInfo *infos, kglLoopInfo *first,
                            kglLoopInfo *second, int direction);
int kglFaceCloseLoopAtPole(kglFace *face, kglLoopInfo *infos, kglLoopInfo *info, int direction);
int kglFaceCloseLoopAtBothPoles(kglFace *face, kglLoopInfo *infos, kglLoopInfo *info,
                                int direction);
int kglFaceDetourLoopOverPoles(kglFace *face, kglLoopInfo *infos, kglLoopInfo *info, int direction);
int kglLoopInfoChooseSeam(kglLoopInfo *infos, kglLoopInfo *first, kglLoopInfo *second,
                          int direction, double *seam);
int kglLoopInfoSeamIsClear(const kglLoopInfo *infos, const kglLoopInfo *first,
                           const kglLoopInfo *second, int direction, double seam);
int kglLoopInfoStartAtSeam(kglFace *face, kglLoopInfo *info, int direction, double seam,
                           double across);
int kglLoopInfoEndAtSeam(kglFace *face, kglLoopInfo *info, int direction, double seam,
                         double across);
// Splits the coedge at parameter t of its primary curve (point: that curve's
// (u, v, 0) there), with its edge and the neighbouring face's coedge.
void kglFaceSplitCoedge(kglFace *face, kglCoedge *coedge, double t, const double point[3]);

// ---- faces ----
// Monitor topics: the face check trace, dumps after a failed NURBS form.
enum : uint32_t { KGL_MONITOR_FACE_CHECK = 0x200, KGL_MONITOR_FACE_FAILURE = 0x400 };

kglFace *kglFaceAlloc(void);
void kglFaceAddLoop(kglFace *face, kglLoop *loop); // a refused loop is not added
void kglFaceUnlink(kglFace *face);
void kglFaceSetSurface(kglFace *face, kglSurface *surface);
void kglFaceSetSecondarySurface(kglFace *face, kglSurface *surface);
void kglFaceSetMesh(kglFace *face, kotLodGroup *mesh); // deletes the old mesh
// 0, or -1 (everything as it was) without a secondary surface or curves.
int kglFaceSwapSurfaces(kglFace *face);
kglFace *kglFaceCopy(kotGroup *meshGroup, const kglFace *face, const double *matrix);
void kglFaceDestroy(kglFace *face);
// 0 or -1 each.
int kglFaceCheck(kglFace *face, const kglTessSettings *settings = nullptr);
int kglFaceComputePlane(kglFace *face);
int kglPlaneFromPoints(kglSurface *plane, int n, const double (*points)[3]);
int kglFaceSetSurfaceRangeFromLoops(kglFace *face);
int kglFaceCreateNurbsForm(kglFace *face);
int kglFaceCreateNurbsTrims(kglFace *face);
int kglFaceMakeSecondaryCurves(kglFace *face);
void kglFaceClearSecondary(kglFace *face); // null ignored
// The face's tessellation LOD group, or null.
// settings: what the shape's faces are tessellated to (null: the
// process-wide settings now).
kotLodGroup *kglFaceTessellate(kotGroup *meshGroup, kglFace *face, unsigned options,
                               const kglTessSettings *settings = nullptr);
void kglFaceSetFlag(kglFace *face, uint8_t value); // null ignored

// ---- scale and transform of boundary records ----
void kglCoedgeScale(kglCoedge *coedge, double factor, uint32_t doneBit);
void kglCoedgeTransform(kglCoedge *coedge, const double matrix[16], uint32_t doneBit);
void kglLoopScale(kglLoop *loop, double factor, uint32_t doneBit);
void kglLoopTransform(kglLoop *loop, const double matrix[16], uint32_t doneBit);
void kglFaceTransformParamCurves(kglFace *face, const double matrix[16]);

// ---- curve conversions between 3-D space and parameter space ----
// New curves (count 0), or null on failure; composites are converted member
// by member over their range. The parameter-space image of a 3-D curve lying
// on the surface (an input curve with an empty range, or whose samples all
// coincide, gets its degenerate bit), the 3-D image of a parameter-space
// curve, and a parameter-space curve of surface moved onto otherSurface's
// parameters (keeping its pole marks). Exact where the geometry allows,
// otherwise fitted within the point tolerance (the settings', a face's own;
// null: the process-wide one).
kglCurve *kglSurfaceCurveToPSCurve(kglSurface *surface, kglCurve *curve,
                                   const kglTessSettings *settings = nullptr);
kglCurve *kglSurfacePSCurveToCurve(kglSurface *surface, kglCurve *curve,
                                   const kglTessSettings *settings = nullptr);
kglCurve *kglSurfacePSCurveToPSCurve(kglSurface *surface, kglCurve *curve, kglSurface *otherSurface,
                                     const kglTessSettings *settings = nullptr);

// ---- markups ----
kglMarkup *kglMarkupCreate(void); // floating, placement 5
// Planar and screen markups with a mesh group linked into the mesh group.
kglMarkup *kglMarkupCreatePlanar(kotGroup *meshGroup);
kglMarkup *kglMarkupCreateScreen(kotGroup *meshGroup);
// The LOD of the markup's mesh group with that key and near value 0; null when
// there is none and create is 0 (keys 0 leaders, 1 text, 2 arrows).
kotLod *kglMarkupFindLod(kglMarkup *markup, uint8_t key, int create);
kglMarkup *kglMarkupCreatePlacement(void);
// A copy of the text for a floating markup (the old one freed); null, and
// nothing changed, for the other draw types, which hold their mesh group there.
char *kglMarkupSetText(kglMarkup *markup, const char *text);
kglLeader *kglMarkupAddPointLeader(kglMarkup *markup, uint8_t end0Type, uint8_t end1Type,
                                   kappAppearance *appearance, int count,
                                   const double (*points)[3]);
// The curve gains one reference.
kglLeader *kglMarkupAddCurveLeader(kglMarkup *markup, uint8_t end0Type, uint8_t end1Type,
                                   kappAppearance *appearance, kglCurve *curve);
// Copies of the leaders (their own points, their own curve copies; the arrow
// mesh pointers as given) appended; the caller frees its array.
void kglMarkupAppendLeaders(kglMarkup *markup, const kglLeader *leaders, int count);
void kglLeaderArrayFree(kglLeader *leaders, int count);
void kglLeaderSetReference(kglLeader *leader, const char *path, const char *id);
// endSize = endLength in 64ths of the size: 0 without a positive size, at most 255.
void kglLeaderSetSize(kglLeader *leader, double endLength, double size);
// A reference to geometry: a path alone is a node of its own; an id joins the
// ids of the first node of the same path (once), or starts a node. mark 1 flags
// the node 0x1.
void kglMarkupAddGeometryRef(kglMarkup *markup, const char *path, const char *id, uint8_t mark);
// Text items: (0,0,0), axes x and y, no text, at the head of the markup's list.
kglMarkupText *kglMarkupTextCreate(void);
char *kglMarkupTextSetText(kglMarkupText *item, const char *text);
void kglMarkupAddText(kglMarkup *markup, kglMarkupText *item);
void kglMarkupTextFree(kglMarkupText *item); // the item and those after it
void kglMarkupFreeTexts(kglMarkup *markup);
// Annotation relations ("!qxAnnotationParent", "!qxAnnotationChild",
// "!qxAnnotationRelationship"): all of the markup's dropped, and the parent
// link of each child of the same shell; or one child taken off its parent.
void kglMarkupClearAnnotations(kglMarkup *markup);
void kglMarkupRemoveAnnotationChild(kglMarkup *parent, kglMarkup *child, void *unused,
                                    const char *id);
void kglMarkupRemoveAnnotationChild2(kglMarkup *parent, kglMarkup *child, void *unused,
                                     const char *id);
// The first markup of the shell whose "!qxId" is the id, or null.
kglMarkup *kglMarkupFindRef(kglShell *shell, const char *id);
void kglMarkupUnlink(kglMarkup *markup);
// Leader stroking. StrokeLeaders turns every leader into a polyline with its
// arrows in the leader LOD and drops the leader records (a curve leader is
// tessellated with the settings given, null for the process-wide ones);
// StrokeArrows meshes only the arrows of leaders that stay records. Both: 0, or
// -1 when an arrow asked for could not be drawn (each such end warned about).
int kglMarkupStrokeArrows(kglMarkup *markup);
int kglMarkupStrokeLeaders(kglMarkup *markup, const kglTessSettings *settings = nullptr);
// One arrow symbol at end 0 or 1 of the points: 1 when the end point was moved
// to the symbol's rear, else 0; *drawn (may be null) is false when the arrow
// asked for could not be drawn.
int kglMarkupStrokeArrowShape(kglMarkup *markup, kotGroup *group, kotObject *object, int end,
                              uint8_t type, double width, double length, int count,
                              double (*points)[3], bool *drawn = nullptr);
int kglLeaderStrokeArrow(kglMarkup *markup, kotGroup *group, kotObject *object, kglLeader *leader,
                         int end, int count, double (*points)[3], bool *drawn = nullptr);
int kglMarkupStrokeArrow(kglMarkup *markup, int end, double width, double length, uint8_t type,
                         kappAppearance *appearance, int count, double (*points)[3]);
kglMarkup *kglMarkupCopy(kotGroup *meshGroup, const kglMarkup *markup, const double *matrix);
void kglMarkupDestroy(kglMarkup *markup);

// ---- datums ----
kglDatumPoint *kglDatumPointCreate(const double point[3]);
kglDatumAxis *kglDatumAxisCreate(const double point[3], const double axis[3], uint8_t hasLength);
kglDatumCsys *kglDatumCsysCreate(const double origin[3], const double *axisX, const double *axisY,
                                 const double *axisZ, uint8_t hasLength);
kglEdgeLineStyle *kglDatumAxisGetLineStyle(const kglDatumAxis *axis);
void kglDatumAxisSetLineStyle(kglDatumAxis *axis, kglEdgeLineStyle *style); // null ignored
kglDatumPoint *kglDatumPointCopy(const kglDatumPoint *datum, const double *matrix);
kglDatumAxis *kglDatumAxisCopy(const kglDatumAxis *datum, const double *matrix);
kglDatumCsys *kglDatumCsysCopy(const kglDatumCsys *datum, const double *matrix);
void kglDatumPointUnlink(kglDatumPoint *datum);
void kglDatumAxisUnlink(kglDatumAxis *datum);
void kglDatumCsysUnlink(kglDatumCsys *datum);
void kglDatumPointDestroy(kglDatumPoint *datum);
void kglDatumAxisDestroy(kglDatumAxis *datum);
void kglDatumCsysDestroy(kglDatumCsys *datum);

// ---- features ----
kglFeature *kglFeatureAlloc(void);
const char *kglFeatureSetId(kglFeature *feature, const char *text);   // the interned copy
const char *kglFeatureSetName(kglFeature *feature, const char *text); // the owned copy
void kglFeatureAddChild(kglFeature *parent, kglFeature *child);
void kglFeatureUnlink(kglFeature *feature);
kglFeature *kglFeatureCopy(const kglFeature *feature);
void kglFeatureDestroy(kglFeature *feature);
void kglFeatureListFree(kglFeature *first);

// ---- bodies, regions and shells ----
kglBody *kglBodyAlloc(void);
void kglBodyAddRegion(kglBody *body, kglRegion *region);
kglRegion *kglBodyGetRegion(kglBody *body, int key); // created when missing
// The body's LOD group, made and linked into the mesh group (when given) when missing.
kotLodGroup *kglBodyGetMesh(kotGroup *meshGroup, kglBody *body);
void kglBodySetMesh(kglBody *body, kotLodGroup *lodGroup); // deletes the old one
void kglBodyUnlink(kglBody *body);
kglBody *kglBodyCopy(kotGroup *meshGroup, const kglBody *body, const double *matrix);
void kglBodyMerge(kotGroup *meshGroup, kglBody *target, const kglBody *source, const double *matrix,
                  kappAppearance *appearance);
void kglBodySetAppearance(kglBody *body, kappAppearance *appearance);
void kglBodyAddBox(kglBody *body, const float box[6], int grow);
void kglBodyDestroy(kglBody *body);

kglRegion *kglRegionAlloc(void);
void kglRegionAddShell(kglRegion *region, kglShell *shell);
kglShell *kglRegionGetShell(kglRegion *region, int key); // created when missing
kglRegion *kglRegionCopy(kotGroup *meshGroup, const kglRegion *region, const double *matrix);
void kglRegionSetAppearance(kglRegion *region, kappAppearance *appearance);
void kglRegionUnlink(kglRegion *region);
void kglRegionDestroy(kglRegion *region);

kglShell *kglShellAlloc(void);
void kglShellAddFace(kglShell *shell, kglFace *face);
void kglShellAddEdgeList(kglShell *shell, kglEdgeList *list);
void kglShellAddWireframe(kglShell *shell, kglWireframe *wireframe);
void kglShellAddMarkup(kglShell *shell, kglMarkup *markup);
void kglShellAddDatumPoint(kglShell *shell, kglDatumPoint *datum);
void kglShellAddDatumAxis(kglShell *shell, kglDatumAxis *datum);
void kglShellAddDatumCsys(kglShell *shell, kglDatumCsys *datum);
kglShell *kglShellCopy(kotGroup *meshGroup, const kglShell *shell, const double *matrix);
void kglShellSetAppearance(kglShell *shell, kappAppearance *appearance);
void kglShellUnlink(kglShell *shell);
void kglShellDestroy(kglShell *shell);

// Reverse a non-empty list in place whose link is the first field of its
// records (regions, shells, edge lists, wireframes, markups, datums), or the
// second (bodies, faces); the new first record is stored in newFirst.
void kglListReverse(void *first, void **newFirst);
void kglListReverse2(void *first, void **newFirst);

// ---- boxes ----
// A double box: minimum x, y, z then maximum x, y, z; empty, it holds
// KGL_NOT_SET in the minima and -KGL_NOT_SET in the maxima. The operations
// grow the box (the Get forms of curves and shapes empty it first) and
// return 0 when something contributed, -1 when nothing did, unless stated.
// Options: 0x01 the first contributing item also at its ends or corners,
// 0x02 circles and ellipses by their arc's control polygon, any low-byte
// bit curve ends and surface corners (faces through their loops), 0x08 seven
// samples per curve and every outer loop, 0x10 curves exactly by their
// defining points and every loop, 0x100 no edge lists, 0x200 no datums,
// 0x400 markups too.
typedef double kglBox[6];
int kglCurveAddBox(const kglCurve *curve, int options, double box[6]); // always 0
int kglCurveGetBox(const kglCurve *curve, int options, double box[6]);
int kglCurveAddBoxComposite(const kglCurve *curve, int options, double box[6]);
int kglCurveAddBoxDegenerate(const kglCurve *curve, int options, double box[6]);
int kglCurveAddBoxLine(const kglCurve *curve, int options, double box[6]);
int kglCurveAddBoxNurb(const kglCurve *curve, int options, double box[6]);
int kglEdgeAddBox(const kglEdge *edge, int options, double box[6]); // -1 without a curve
// Every homogeneous control point as (x/w, y/w, z/w).
int kglControlPolygonAddBox(const knrbControlPolygon *polygon, double box[6]);
int kglSurfaceAddBox(const kglSurface *surface, int options, double box[6]);
int kglFaceLoopAddBox(const kglFace *face, const kglLoop *loop, int options, double box[6]);
int kglLoopGetBox(const kglLoop *loop, int options, double box[6]);
int kglFaceAddBox(const kglFace *face, int options, double box[6]);
int kglMarkupAddBox(const kglMarkup *markup, double box[6]); // always 1: never contributing
int kglShellAddBox(const kglShell *shell, int options, double box[6]);
int kglRegionAddBox(const kglRegion *region, int options, double box[6]);
int kglBodyGetBox(const kglBody *body, int options, double box[6]);
// Over a list of bodies given by the address of its first link.
int kglBodyListGetBox(kglBody *const *first, int options, double box[6]);
// Over a shape's bodies, given by the address of its body list (null: -1).
int kglShapeGetBox(kglBody *const *bodies, int options, double box[6]);

// ---- edge line styles ----
// Null for a custom style without a usable pattern (error 9067).
kglEdgeLineStyle *kglEdgeLineStyleCreate(int type, const float *pattern, int length);
void kglEdgeLineStyleFree(kglEdgeLineStyle *style);  // unlinks it first
int kglEdgeLineStyleUnlink(kglEdgeLineStyle *style); // 0
int kglEdgeLineStyleCompare(const kglEdgeLineStyle *a, const kglEdgeLineStyle *b); // 0 equal
kglEdgeLineStyleList *kglEdgeLineStyleListCreate(void);
void kglEdgeLineStyleListFree(kglEdgeLineStyleList *list);
void kglEdgeLineStyleListAppend(kglEdgeLineStyleList *list, kglEdgeLineStyle *style);
// The listed style equal to style (which then stays unlinked for its creator
// to free), or style itself appended; null when either is null.
kglEdgeLineStyle *kglEdgeLineStyleListAdd(kglEdgeLineStyleList *list, kglEdgeLineStyle *style);
kglEdgeLineStyle *kglEdgeLineStyleListFind(const kglEdgeLineStyleList *list, int type);
int kglEdgeLineStyleGetType(const kglEdgeLineStyle *style);
const float *kglEdgeLineStyleGetPattern(const kglEdgeLineStyle *style);
int kglEdgeLineStyleGetPatternLength(const kglEdgeLineStyle *style);
float kglEdgeLineStyleGetThickness(const kglEdgeLineStyle *style);
float kglEdgeLineStyleGetStartOffset(const kglEdgeLineStyle *style);
float kglEdgeLineStyleGetEndOffset(const kglEdgeLineStyle *style);
int kglEdgeLineStyleGetStartStyle(const kglEdgeLineStyle *style);
int kglEdgeLineStyleGetEndStyle(const kglEdgeLineStyle *style);
float kglEdgeLineStyleGetOpacity(const kglEdgeLineStyle *style);
// Each setter also sets the field's bit in flags; a start or end style of 0
// is ignored.
void kglEdgeLineStyleSetThickness(kglEdgeLineStyle *style, float value);
void kglEdgeLineStyleSetStartOffset(kglEdgeLineStyle *style, float value);
void kglEdgeLineStyleSetEndOffset(kglEdgeLineStyle *style, float value);
void kglEdgeLineStyleSetStartStyle(kglEdgeLineStyle *style, int value);
void kglEdgeLineStyleSetEndStyle(kglEdgeLineStyle *style, int value);
void kglEdgeLineStyleSetOpacity(kglEdgeLineStyle *style, float value);
