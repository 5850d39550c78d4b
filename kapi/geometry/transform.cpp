// Transforms and the process-wide tessellation settings; the scale and
// transform passes over curves, surfaces and datums. A record whose flags
// already hold a bit of the pass's done bit is left alone, so a curve or
// surface shared by several faces moves once per pass; done bit 0 always
// applies and marks nothing (copies, and records reached through another).
#include <initializer_list>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

// Moves or resizes curve, surface and datum records in place, and holds the process-wide limits
// used for tessellation. The public scale and transform calls share one path: a null matrix means
// scale by the factor, a non-null one means use the matrix and ignore the factor. The curve and
// surface passes check the record's flags, switch on its type to rewrite its data, then set the
// done bit; surfaces reach their defining curves through the same curve pass. Nothing here clears
// a done bit, so a later pass needs a bit that is not yet set. The settings setters fill a scratch
// struct and copy it to the globals, and the matrix helpers build parameter-space maps.
double kglTolerance = KGL_NOT_SET;
double kglToleranceSquared = KGL_NOT_SET;
double kglMaxChordHeight = KGL_NOT_SET;
double kglMaxChordHeightSquared = KGL_NOT_SET;
double kglMaxEdgeAngle = 1.309;
double kglMaxEdgeAngleCos = 0.259; // rounded until a setter computes it
double kglMaxEdgeLength = -1.0;
unsigned char kglCoedgePrefer = 0;

namespace {

constexpr double DEFAULT_EDGE_ANGLE = 1.309;

// The format must take exactly one double, as value is the only argument passed on.
void traceSetting(const char *format, double value) {
  if (ikglMonitor(KGL_MONITOR_SETTINGS)) kpgMonitorPrint(kglModuleIndex, format, value);
}

// With doneBit 0 the test is false whatever the flags hold, and OR-ing 0 in afterwards changes
// nothing.
bool done(uint32_t flags, uint32_t doneBit) { return (flags & doneBit) != 0; }

// The same array is given as input and output, so these helpers overwrite their argument; read any
// old length or weight before calling them.
void point(double p[3], const double m[16]) { kmdPointTransform(p, p, m); }
void direction(double v[3], const double m[16]) { kmdVectorTransform(v, v, m); }
void unitDirection(double v[3], const double m[16]) {
  direction(v, m);
  ikglNormalise3(v);
}

// A homogeneous control point moved as a point; a weight other than 1 is
// divided out first and put back after.
void controlPoint(double h[4], bool rational, const double m[16]) {
  // Stored xyz is position times weight, so a translation must act on the divided point. For
  // example (4,0,0) with weight 2 is position 2; moved by 1 in x it becomes 3 and is stored as 6.
  // Moving the stored 4 directly would give 5, which is position 2.5. A zero weight cannot be
  // divided out, so such a point is moved as it stands.
  double w = h[3];
  bool weighted = rational && w != 1 && w != 0;
  if (weighted) ikglScale3(h, 1 / w);
  point(h, m);
  if (weighted) ikglScale3(h, w);
}

// One homogeneous point: scaled by factor when m is null (w unchanged), else
// moved by m.
void homogeneous(double h[4], bool rational, double factor, const double *m) {
  if (m)
    controlPoint(h, rational, m);
  else
    ikglScale3(h, factor);
}

// An axis vector under a transform: with a length it moves with the geometry;
// as a direction its transformed vector is rescaled by its former length over
// the mean scale.
void axisVector(double v[3], bool hasLength, const double m[16]) {
  if (hasLength) {
    direction(v, m);
    return;
  }
  // Length is measured before direction() overwrites v. A unit axis under a uniform scale of 3
  // comes out 3 long and is multiplied by 1 * 1/3, which brings it back to 1. A zero mean scale
  // would divide by zero, so the factor 1 is used instead.
  double length = kmdVectorLength(v);
  double mean = ikglMeanScale(m);
  double c = mean != 0 ? 1 / mean : 1;
  direction(v, m);
  ikglScale3(v, length * c);
}

// A point scaled by factor, or moved by m.
void place(double p[3], double factor, const double *m) {
  if (m)
    point(p, m);
  else
    ikglScale3(p, factor);
}

void conicPass(kglConicData *conic, double factor, const double *m, bool param) {
  place(conic->point, factor, m);
  // Scaling changes the sizes carried by axisX and axisY but not the direction of the normal, so
  // axisZ is left as it was.
  if (!m) {
    ikglScale3(conic->axisX, factor);
    ikglScale3(conic->axisY, factor);
    return;
  }
  direction(conic->axisX, m);
  direction(conic->axisY, m);
  // Both in-plane axes must already be moved here, since the cross product reads their new values.
  // With the u and v swap, (1,0,0) and (0,1,0) become (0,1,0) and (1,0,0), and the rebuilt normal
  // is (0,0,-1).
  if (param) {
    // A parameter-space matrix has a zero z column: rebuild the normal.
    kmdVectorCross(conic->axisZ, conic->axisX, conic->axisY);
  } else {
    direction(conic->axisZ, m);
  }
  ikglNormalise3(conic->axisZ);
}

// One pass over a curve's type data: by factor when m is null, else by m.
void curveData(kglCurve *curve, double factor, const double *m, bool param) {
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      conicPass(static_cast<kglConicData *>(curve->data), factor, m, param);
      break;
    case KGL_CURVE_COMPOSITE: {
      auto *list = static_cast<kglPointListData *>(curve->data);
      // Members are moved without reading or setting their own flags; only the flags of the outer
      // curve decide whether the pass runs. Null members and members with no data are skipped, and
      // param is handed down so nested conics rebuild their normals too.
      for (int i = 0; i < list->count; i++)
        if (kglCurve *member = list->curves[i]; member && member->data)
          curveData(member, factor, m, param);
      break;
    }
    case KGL_CURVE_DEGENERATE:
    case KGL_CURVE_LINE: {
      auto *line = static_cast<kglLineData *>(curve->data);
      place(line->point, factor, m);
      // Scaling resizes the direction of both types, but under a matrix a degenerate curve moves
      // only its point and keeps its direction.
      if (!m)
        ikglScale3(line->direction, factor);
      else if (curve->type == KGL_CURVE_LINE)
        direction(line->direction, m);
      break;
    }
    case KGL_CURVE_NURB: {
      auto *nurbs = static_cast<knrbCurve *>(curve->data);
      for (int i = 0; i < nurbs->polygon->count; i++)
        homogeneous(nurbs->polygon->points[i], nurbs->rational != 0, factor, m);
      // The closest-point samples are stale once the curve moves.
      knrbCurveSampleCacheFree(nurbs->cache);
      // Cleared so that nothing later reads or frees the released samples through this pointer.
      nurbs->cache = nullptr;
      break;
    }
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST: {
      auto *list = static_cast<kglPointListData *>(curve->data);
      for (int i = 0; i < list->count; i++) place(list->points[i], factor, m);
      break;
    }
    // The error is reported but not returned, so curvePass still marks a curve of unknown type as
    // done.
    default:
      if (m)
        kpgError(KGL_ERR_CURVE_TRANSFORM_TYPE, 1, "Unknown curve type!\n");
      else
        kpgError(KGL_ERR_CURVE_SCALE_TYPE, 1, "Unknown curve type!\n");
  }
}

void curvePass(kglCurve *curve, double factor, const double *m, uint32_t doneBit) {
  // The null test has to come before the flags are read. A curve without data is left unmarked.
  if (!curve || done(curve->flags, doneBit) || !curve->data) return;
  curveData(curve, factor, m, false);
  curve->flags |= doneBit;
}

// Cones, cylinders and spheres: the origin and three axes.
template <typename Frame>
void framePass(Frame *frame, double factor, const double *m) {
  place(frame->origin, factor, m);
  double *axes[3] = {frame->axisX, frame->axisY, frame->axisZ};
  for (double *axis : axes) {
    if (m)
      direction(axis, m);
    else
      ikglScale3(axis, factor);
  }
}

// The torus's unit major axes follow the moved radius-carrying axes; a
// collapsed axis keeps its former unit vector.
void unitFrom(double unit[3], const double axis[3]) {
  double length = kmdVectorLength(axis);
  // Dividing by a zero length would fill the unit vector with NaN or infinity. Otherwise (3,0,4)
  // has length 5 and gives (0.6,0,0.8).
  if (length == 0) return;
  for (int i = 0; i < 3; i++) unit[i] = axis[i] / length;
}

void torusPass(kglTorusData *torus, double factor, const double *m) {
  // A scale leaves the unit axes and the two Z axes alone, since only the origin and the axes that
  // carry radii have a size to change.
  if (!m) {
    ikglScale3(torus->origin, factor);
    ikglScale3(torus->majorAxisX, factor);
    ikglScale3(torus->majorAxisY, factor);
    ikglScale3(torus->minorAxisX, factor);
    ikglScale3(torus->minorAxisY, factor);
    return;
  }
  point(torus->origin, m);
  direction(torus->majorAxisX, m);
  direction(torus->majorAxisY, m);
  direction(torus->majorAxisZ, m);
  // These must follow the moves of majorAxisX and majorAxisY, because they are derived from the
  // new vectors.
  unitFrom(torus->unitMajorX, torus->majorAxisX);
  unitFrom(torus->unitMajorY, torus->majorAxisY);
  ikglNormalise3(torus->majorAxisZ);
  direction(torus->minorAxisX, m);
  direction(torus->minorAxisY, m);
  unitDirection(torus->minorAxisZ, m);
}

void surfaceData(kglSurface *surface, double factor, const double *m) {
  switch (surface->type) {
    case KGL_SURFACE_CONE: // its radius factors and apex stay
      framePass(static_cast<kglConeData *>(surface->data), factor, m);
      break;
    case KGL_SURFACE_CYLINDER:
    case KGL_SURFACE_SPHERE:
      framePass(static_cast<kglFrameData *>(surface->data), factor, m);
      break;
    case KGL_SURFACE_EXTRUDE: {
      auto *extrude = static_cast<kglExtrudeData *>(surface->data);
      // Done bit 0 moves the profile curve whatever its flags say and leaves it unmarked; the
      // surface's own done bit guards against a second move.
      curvePass(extrude->curve, factor, m, 0);
      if (m)
        direction(extrude->direction, m);
      else
        ikglScale3(extrude->direction, factor);
      break;
    }
    case KGL_SURFACE_NURB: {
      auto *nurbs = static_cast<knrbSurface *>(surface->data);
      knrbControlNet *net = nurbs->net;
      for (int u = 0; u < net->uCount; u++)
        for (int v = 0; v < net->vCount; v++)
          homogeneous(net->rows[u][v], nurbs->rational != 0, factor, m);
      // The samples were taken from the old control net, so they are dropped and the pointer
      // cleared once the points have moved.
      knrbSurfaceSampleCacheFree(nurbs->cache);
      nurbs->cache = nullptr;
      break;
    }
    case KGL_SURFACE_PLANE: {
      auto *plane = static_cast<kglPlaneData *>(surface->data);
      place(plane->origin, factor, m);
      // The normal is a pure direction, so only the matrix branch touches it, and it is brought
      // back to unit length there.
      if (m) {
        direction(plane->axisX, m);
        direction(plane->axisY, m);
        unitDirection(plane->normal, m);
      } else {
        ikglScale3(plane->axisX, factor);
        ikglScale3(plane->axisY, factor);
      }
      break;
    }
    case KGL_SURFACE_REVOLVE: {
      auto *revolve = static_cast<kglRevolveData *>(surface->data);
      curvePass(revolve->curve, factor, m, 0);
      place(revolve->point, factor, m);
      // The axis and plane normal carry no size, so a scale changes only the curve and the point.
      if (m) {
        unitDirection(revolve->axis, m);
        unitDirection(revolve->planeNormal, m);
      }
      break;
    }
    case KGL_SURFACE_RULED: {
      auto *ruled = static_cast<kglRuledData *>(surface->data);
      curvePass(ruled->curve1, factor, m, 0);
      curvePass(ruled->curve2, factor, m, 0);
      break;
    }
    case KGL_SURFACE_TORUS:
      torusPass(static_cast<kglTorusData *>(surface->data), factor, m);
      break;
    default:
      if (m)
        kpgError(KGL_ERR_SURFACE_TRANSFORM_TYPE, 1, "Unknown surface type!\n");
      else
        kpgError(KGL_ERR_SURFACE_SCALE_TYPE, 1, "Unknown surface type!\n");
      // Returns before the offset is changed; surfacePass still marks the surface as done.
      return;
  }
  // An offset is a single distance, so under a matrix it takes the average of the three axis
  // scales. With scales 1, 2 and 3 the mean is 2, and an offset of 5 becomes 10.
  if (surface->flags & KGL_SURFACE_OFFSET) surface->offset *= m ? ikglMeanScale(m) : factor;
}

void surfacePass(kglSurface *surface, double factor, const double *m, uint32_t doneBit) {
  // The done bit shares the flags word with KGL_SURFACE_OFFSET, so a pass must use a different bit
  // or it would be skipped on offset surfaces and mark others as offset.
  if (!surface || done(surface->flags, doneBit) || !surface->data) return;
  surfaceData(surface, factor, m);
  surface->flags |= doneBit;
}

// Changes one output column so that the range from lands on the range to. Starting from
// kglTransformIdentity, from {1,3} and to {10,14} give s = 4/2 = 2 and a translation of 10 - 1*2 =
// 8, so 1 goes to 10 and 3 to 14. A reversed range simply gives a negative s.
void remap(double m[16], int column, const double from[2], const double to[2]) {
  double d = from[1] - from[0], e = to[1] - to[0];
  if (d != 0 && e != 0) {
    double s = e / d;
    m[column] *= s;
    m[4 + column] *= s;
    m[12 + column] += to[0] - from[0] * s;
  } else {
    // If either range has zero width, no usable ratio exists, so the whole column collapses to the
    // constant to[0]; this also avoids dividing by zero.
    m[column] = 0;
    m[4 + column] = 0;
    m[12 + column] = to[0];
  }
}

} // namespace

double ikglMeanScale(const double m[16]) {
  // Starts at 1 so that an entry the decomposition does not write counts as unscaled. The two null
  // arguments are outputs not needed here.
  double scale[3] = {1, 1, 1};
  kmdMatrixDecomposeTransform(nullptr, nullptr, scale, m);
  return (scale[0] + scale[1] + scale[2]) / 3;
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void kglTessSettingsSetTolerance(kglTessSettings *settings, double value) {
  // Zero, negative and NaN values all fail this test and unset both fields. A value of 2 is stored
  // as 0.002, with the square taken from the stored tolerance, 0.000004, not from the argument.
  bool set = value > 0;
  settings->tolerance = set ? value * 0.001 : KGL_NOT_SET;
  settings->toleranceSquared = set ? settings->tolerance * settings->tolerance : KGL_NOT_SET;
}

void kglTessSettingsSetMaxChordHeight(kglTessSettings *settings, double value) {
  // Same rule for unset values as the tolerance, but the height is stored without the 0.001
  // factor.
  bool set = value > 0;
  settings->maxChordHeight = set ? value : KGL_NOT_SET;
  settings->maxChordHeightSquared = set ? value * value : KGL_NOT_SET;
}

void kglTessSettingsSetMaxEdgeAngle(kglTessSettings *settings, double radians) {
  settings->maxEdgeAngle = radians > 0 ? radians : DEFAULT_EDGE_ANGLE; // NaN too
  // The cosine is taken from the stored angle, so it matches the default when the argument was
  // rejected.
  settings->maxEdgeAngleCos = std::cos(settings->maxEdgeAngle);
}

void kglTessSettingsSetMaxEdgeLength(kglTessSettings *settings, double value) {
  // Stored as given, with no test for a positive value.
  settings->maxEdgeLength = value;
}

kglTessSettings kglTessSettingsCurrent(void) {
  kglTessSettings s{};
  s.tolerance = kglTolerance;
  s.toleranceSquared = kglToleranceSquared;
  s.maxChordHeight = kglMaxChordHeight;
  s.maxChordHeightSquared = kglMaxChordHeightSquared;
  s.maxEdgeAngle = kglMaxEdgeAngle;
  s.maxEdgeAngleCos = kglMaxEdgeAngleCos;
  s.maxEdgeLength = kglMaxEdgeLength;
  // Runs last because it works on the settings just copied from the globals.
  ikglTessSettingsLimits(&s);
  return s;
}

void kglSetTolerance(double value) {
  // Going through the struct setter keeps one set of rules for both forms. The trace shows the
  // stored value, so setting 2 reports 0.002.
  kglTessSettings s{};
  kglTessSettingsSetTolerance(&s, value);
  kglTolerance = s.tolerance;
  kglToleranceSquared = s.toleranceSquared;
  traceSetting("Tolerance set to %g\n", kglTolerance);
}

void kglSetMaxChordHeight(double value) {
  kglTessSettings s{};
  kglTessSettingsSetMaxChordHeight(&s, value);
  kglMaxChordHeight = s.maxChordHeight;
  kglMaxChordHeightSquared = s.maxChordHeightSquared;
  traceSetting("MaxChordHeight set to %g\n", kglMaxChordHeight);
}

void kglSetMaxEdgeAngle(double radians) {
  kglTessSettings s{};
  kglTessSettingsSetMaxEdgeAngle(&s, radians);
  kglMaxEdgeAngle = s.maxEdgeAngle;
  kglMaxEdgeAngleCos = s.maxEdgeAngleCos;
  traceSetting("MaxEdgeAngle set to %g\n", kglMaxEdgeAngle);
}

void kglSetMaxEdgeLength(double value) {
  kglMaxEdgeLength = value;
  traceSetting("MaxEdgeLength set to %g\n", kglMaxEdgeLength);
}

// The cast keeps only the low byte, so 256 would be stored as 0.
void kglSetCoedgePrefer(int value) { kglCoedgePrefer = static_cast<unsigned char>(value); }

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------

void kglTransformMultiply(double out[16], const double a[16], const double b[16]) {
  // Built in a local array so that out may be the same matrix as a or b.
  double r[16];
  // Points are row vectors with the translation in elements 12 to 14, so the product applies a
  // first and then b. If a moves x by 1 and b doubles x, element 12 becomes 1*2 + 0 = 2. The
  // fourth column of both inputs is not read: they are taken as affine, and the result's is
  // written as 0, 0, 0, 1.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                     (i == 3 ? b[12 + j] : 0);
  for (int i = 0; i < 4; i++) r[4 * i + 3] = i == 3 ? 1 : 0;
  for (int i = 0; i < 16; i++) out[i] = r[i];
}

void kglTransformIdentity(double m[16]) {
  for (int i = 0; i < 16; i++) m[i] = 0;
  // Element 10 stays 0, so this is the identity for u and v only and drops z; it is not a neutral
  // matrix for 3D geometry.
  m[0] = m[5] = m[15] = 1;
}

void kglTransformSwapUV(double m[16]) {
  // Swaps the columns that produce u and v, after whatever the matrix already does: a point it
  // sent to (2,5) now goes to (5,2). Row 2 is skipped, as it only weighs an input z.
  for (int row : {0, 1, 3}) {
    double t = m[4 * row];
    m[4 * row] = m[4 * row + 1];
    m[4 * row + 1] = t;
  }
}

void kglTransformRemapU(double m[16], const double from[2], const double to[2]) {
  remap(m, 0, from, to);
}

void kglTransformRemapV(double m[16], const double from[2], const double to[2]) {
  remap(m, 1, from, to);
}

// ---------------------------------------------------------------------------
// Curves and surfaces
// ---------------------------------------------------------------------------

void kglCurveScale(kglCurve *curve, double factor, uint32_t doneBit) {
  curvePass(curve, factor, nullptr, doneBit);
}

void kglCurveTransform(kglCurve *curve, const double matrix[16], uint32_t doneBit) {
  curvePass(curve, 1, matrix, doneBit);
}

void kglCurveTransformParam(kglCurve *curve, const double matrix[16]) {
  // Neither reads nor sets the done flags, so each call moves the curve again.
  if (curve && curve->data) curveData(curve, 1, matrix, true);
}

void kglSurfaceScale(kglSurface *surface, double factor, uint32_t doneBit) {
  surfacePass(surface, factor, nullptr, doneBit);
}

void kglSurfaceTransform(kglSurface *surface, const double matrix[16], uint32_t doneBit) {
  surfacePass(surface, 1, matrix, doneBit);
}

// ---------------------------------------------------------------------------
// Datums
// ---------------------------------------------------------------------------

void kglDatumPointScale(kglDatumPoint *datum, double factor, uint32_t doneBit) {
  // The datum calls read the flags straight away, so unlike the curve and surface calls they need
  // a non-null record.
  if (done(datum->flags, doneBit)) return;
  ikglScale3(datum->point, factor);
  datum->flags |= doneBit;
}

void kglDatumPointTransform(kglDatumPoint *datum, const double matrix[16], uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  point(datum->point, matrix);
  datum->flags |= doneBit;
}

void kglDatumAxisScale(kglDatumAxis *datum, double factor, uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  ikglScale3(datum->point, factor);
  // Without a length the axis is only a direction, which a scale must not stretch.
  if (datum->flags & KGL_DATUM_HAS_LENGTH) ikglScale3(datum->axis, factor);
  datum->flags |= doneBit;
}

void kglDatumAxisTransform(kglDatumAxis *datum, const double matrix[16], uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  point(datum->point, matrix);
  // The done bit is OR-ed into the same word as KGL_DATUM_HAS_LENGTH, so the two must differ, or a
  // later pass would treat a bare direction as a sized axis.
  axisVector(datum->axis, datum->flags & KGL_DATUM_HAS_LENGTH, matrix);
  datum->flags |= doneBit;
}

void kglDatumCsysScale(kglDatumCsys *datum, double factor, uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  ikglScale3(datum->point, factor);
  if (datum->flags & KGL_DATUM_HAS_LENGTH) {
    ikglScale3(datum->axisX, factor);
    ikglScale3(datum->axisZ, factor);
  }
  datum->flags |= doneBit;
}

void kglDatumCsysTransform(kglDatumCsys *datum, const double matrix[16], uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  point(datum->point, matrix);
  // Each axis is corrected from its own former length, so the two are handled independently and no
  // right angle between them is restored after a skewing matrix.
  axisVector(datum->axisX, datum->flags & KGL_DATUM_HAS_LENGTH, matrix);
  axisVector(datum->axisZ, datum->flags & KGL_DATUM_HAS_LENGTH, matrix);
  datum->flags |= doneBit;
}
