// Surface constructors, profile-curve and range setters, copy and release.
// Every constructor ends by finishing both ranges to the natural ones, except
// where a profile curve is still missing: such a surface keeps zero ranges
// until its curves are set.
#include <cstring>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

// Indexed by surface type, so the order must follow the KGL_SURFACE values and a new type needs
// its name here.
const char *const typeNames[] = {"UNKNOWN", "cone",    "cylinder", "extrude", "nurb",
                                 "plane",   "revolve", "ruled",    "sphere",  "torus"};

const double ZERO[3] = {0, 0, 0};

// A missing frame axis stands in as zero in the cross products that derive
// another, so a frame given with two missing axes gives zero axes, not a crash.
const double *orZero(const double *v) { return v ? v : ZERO; }

void announce(int type) {
  if (ikglMonitor(KGL_MONITOR_SURFACE))
    kpgMonitorPrint(kglModuleIndex, "Creating %s surface\n", typeNames[type]);
}

// The size in pool words of a type's data block; 0 for an unknown type.
int dataWords(int type) {
  switch (type) {
    case KGL_SURFACE_CONE:
      return ikglWords<kglConeData>();
    case KGL_SURFACE_CYLINDER:
    case KGL_SURFACE_SPHERE:
      return ikglWords<kglFrameData>();
    case KGL_SURFACE_EXTRUDE:
      return ikglWords<kglExtrudeData>();
    case KGL_SURFACE_PLANE:
      return ikglWords<kglPlaneData>();
    case KGL_SURFACE_REVOLVE:
      return ikglWords<kglRevolveData>();
    case KGL_SURFACE_RULED:
      return ikglWords<kglRuledData>();
    case KGL_SURFACE_TORUS:
      return ikglWords<kglTorusData>();
    // NURB surfaces land here too: their data belongs to the knrb library, and copyData and
    // freeData treat them apart.
    default:
      return 0;
  }
}

// The block is sized by Data here but freed by the size dataWords gives for type, so the two must
// agree. The reference count is not raised here; that is left to whoever holds the surface.
template <typename Data>
kglSurface *newSurface(int type, Data *&data, uint32_t flags) {
  announce(type);
  auto *surface = ikglNew<kglSurface>();
  surface->type = (uint8_t)type;
  surface->flags = flags;
  data = ikglNew<Data>();
  surface->data = data;
  return surface;
}

// 3 selects both directions, 1 for u and 2 for v, and null in place of limits asks for the natural
// range.
void finishNatural(kglSurface *surface) { kglSurfaceFinishRange(surface, 3, nullptr, nullptr); }

// An axis given (times scale), or derived as unit(a x b) times scale and, by
// the flags, the lengths of a and b.
void axis(double out[3], const double *given, double scale, const double *a, const double *b,
          int lengths) {
  // A given axis is not normalised: (0, 0, 2) with scale 3 becomes (0, 0, 6).
  if (given)
    kmdVectorCreate(out, given, scale, nullptr, nullptr, KMD_VECTOR_SCALE | KMD_VECTOR_COPY);
  else
    kmdVectorCreate(out, nullptr, scale, orZero(a), orZero(b), KMD_VECTOR_SCALE | lengths);
}

// A unit axis: the given one normalised, or unit(a x b).
void unitAxis(double out[3], const double *given, const double *a, const double *b) {
  if (given)
    kmdVectorCreate(out, given, 0, nullptr, nullptr, 0);
  else
    kmdVectorCreate(out, nullptr, 0, orZero(a), orZero(b), 0);
}

// The X, Y and Z axes of a cone, cylinder or sphere frame; zLengths says
// which lengths scale a derived Z axis.
void frameAxes(double x[3], double y[3], double z[3], const double *xAxis, const double *yAxis,
               const double *zAxis, double radius, double zScale, int zLengths) {
  // The cyclic order Y x Z, Z x X, X x Y keeps a derived frame right-handed. A derived X or Y
  // takes the length of the other, not that of Z: with Y = (0, 2, 0), Z = (0, 0, 5) and radius 3,
  // X becomes (6, 0, 0), as long as the scaled Y.
  axis(x, xAxis, radius, yAxis, zAxis, KMD_VECTOR_SCALE_A);
  axis(y, yAxis, radius, zAxis, xAxis, KMD_VECTOR_SCALE_B);
  axis(z, zAxis, zScale, xAxis, yAxis, zLengths);
}

// Swaps the curve held in a field, with one count per holder. The new curve is counted before the
// old one is released, so setting a curve that is already held cannot destroy it. A null curve
// clears the field.
void hold(kglCurve *&field, kglCurve *curve) {
  if (curve) curve->count++;
  kglCurveRelease(field);
  field = curve;
}

bool ruledComplete(const kglRuledData *ruled) { return ruled->curve1 && ruled->curve2; }

kglCurve *copyCurve(const kglCurve *curve) {
  if (!curve) return nullptr;
  kglCurve *copy = kglCurveCopy(curve, nullptr);
  // The copy is counted for the surface that will hold it; freeData gives the count back.
  if (copy) copy->count++;
  return copy;
}

void *copyData(const kglSurface *surface) {
  int words = dataWords(surface->type);
  // Tested before the word count, which is 0 for NURB and would give no data at all.
  if (surface->type == KGL_SURFACE_NURB)
    return knrbSurfaceCopy(static_cast<const knrbSurface *>(surface->data));
  if (words == 0) return nullptr;
  void *data = kpgPoolAlloc(words, 1);
  // The byte copy also duplicates curve pointers, whose counts belong to the source. The switch
  // replaces them with copies of their own, as otherwise both surfaces would release the same
  // curve on a single count.
  std::memcpy(data, surface->data, (size_t)words * 8);
  switch (surface->type) {
    case KGL_SURFACE_EXTRUDE: {
      auto *extrude = static_cast<kglExtrudeData *>(data);
      extrude->curve = copyCurve(extrude->curve);
      break;
    }
    case KGL_SURFACE_REVOLVE: {
      auto *revolve = static_cast<kglRevolveData *>(data);
      revolve->curve = copyCurve(revolve->curve);
      break;
    }
    case KGL_SURFACE_RULED: {
      auto *ruled = static_cast<kglRuledData *>(data);
      ruled->curve1 = copyCurve(ruled->curve1);
      ruled->curve2 = copyCurve(ruled->curve2);
      break;
    }
    default:
      break;
  }
  return data;
}

void freeData(kglSurface *surface) {
  if (!surface->data) return;
  switch (surface->type) {
    case KGL_SURFACE_EXTRUDE:
      kglCurveRelease(static_cast<kglExtrudeData *>(surface->data)->curve);
      break;
    case KGL_SURFACE_REVOLVE:
      kglCurveRelease(static_cast<kglRevolveData *>(surface->data)->curve);
      break;
    case KGL_SURFACE_RULED: {
      auto *ruled = static_cast<kglRuledData *>(surface->data);
      kglCurveRelease(ruled->curve1);
      kglCurveRelease(ruled->curve2);
      break;
    }
    case KGL_SURFACE_NURB:
      knrbSurfaceFree(static_cast<knrbSurface *>(surface->data));
      surface->data = nullptr;
      return;
    default:
      break;
  }
  // The size is worked out again from type, which must therefore not change during the surface's
  // life.
  if (int words = dataWords(surface->type)) kpgPoolFree(surface->data, words);
  surface->data = nullptr;
}

template <typename Data>
Data *dataOf(kglSurface *surface, int type) {
  return surface && surface->type == type && surface->data ? static_cast<Data *>(surface->data)
                                                           : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Constructors
// ---------------------------------------------------------------------------

kglSurface *kglSurfaceCreateCone(const double origin[3], const double *xAxis, const double *yAxis,
                                 const double *zAxis, double radius, double length, double factor0,
                                 double factor1) {
  kglConeData *cone;
  kglSurface *surface = newSurface(KGL_SURFACE_CONE, cone, KGL_SURFACE_CONSTRUCTED);
  ikglCopy3(cone->origin, origin);
  // The 0 leaves the lengths of X and Y out of a derived Z, which is then exactly length long.
  frameAxes(cone->axisX, cone->axisY, cone->axisZ, xAxis, yAxis, zAxis, radius, length, 0);
  cone->radius0 = factor0;
  // The relative radius at v is factor0 + v * (factor1 - factor0). Factors 1 and 0.5 give slope
  // -0.5 and an apex at v = 2, where the radius reaches zero. Equal factors have no apex, and the
  // division is avoided.
  cone->radiusSlope = factor1 - factor0;
  cone->apexV = cone->radiusSlope != 0 ? -cone->radius0 / cone->radiusSlope : -KGL_NOT_SET;
  finishNatural(surface);
  return surface;
}

kglSurface *kglSurfaceCreateCylinder(const double origin[3], const double *xAxis,
                                     const double *yAxis, const double *zAxis, double radius,
                                     double length) {
  kglFrameData *frame;
  kglSurface *surface = newSurface(KGL_SURFACE_CYLINDER, frame, KGL_SURFACE_CONSTRUCTED);
  ikglCopy3(frame->origin, origin);
  frameAxes(frame->axisX, frame->axisY, frame->axisZ, xAxis, yAxis, zAxis, radius, length, 0);
  finishNatural(surface);
  return surface;
}

kglSurface *kglSurfaceCreateSphere(const double origin[3], const double *xAxis, const double *yAxis,
                                   const double *zAxis, double radius) {
  kglFrameData *frame;
  kglSurface *surface = newSurface(KGL_SURFACE_SPHERE, frame, 0);
  ikglCopy3(frame->origin, origin);
  // A derived Z also takes the length of X, to match the other axes: with X and Y of length 2 and
  // radius 3 all three are 6 long.
  frameAxes(frame->axisX, frame->axisY, frame->axisZ, xAxis, yAxis, zAxis, radius, radius,
            KMD_VECTOR_SCALE_A);
  finishNatural(surface);
  return surface;
}

kglSurface *kglSurfaceCreateExtrude(kglCurve *curve, const double direction[3], double length) {
  kglExtrudeData *extrude;
  kglSurface *surface = newSurface(KGL_SURFACE_EXTRUDE, extrude, KGL_SURFACE_CONSTRUCTED);
  // The direction is not normalised first: (0, 0, 2) with length 5 gives (0, 0, 10).
  for (int i = 0; i < 3; i++) extrude->direction[i] = length * direction[i];
  hold(extrude->curve, curve);
  if (curve) finishNatural(surface);
  return surface;
}

kglSurface *kglSurfaceCreateNurb(knrbSurface *nurbs) {
  announce(KGL_SURFACE_NURB);
  if (!nurbs) {
    kpgError(KGL_ERR_SURFACE_NURB_NONE, 2, "Failed to create knrb surface!\n");
    return nullptr;
  }
  auto *surface = ikglNew<kglSurface>();
  surface->type = KGL_SURFACE_NURB;
  // The surface takes over nurbs without copying it and frees it on the last release, so the
  // caller must not free it as well.
  surface->data = nurbs;
  finishNatural(surface);
  return surface;
}

kglSurface *kglSurfaceCreateNurbFromDNM(int rational, const int degrees[2], const int counts[2],
                                        const double (*points)[4], const int knotTypes[2],
                                        const int valueCounts[2], const int *uMultiplicities,
                                        const int *vMultiplicities, const double *uValues,
                                        const double *vValues) {
  announce(KGL_SURFACE_NURB);
  knrbSurface *nurbs =
      knrbSurfaceCreateFromDNM(rational, degrees, counts, points, knotTypes, valueCounts,
                               uMultiplicities, vMultiplicities, uValues, vValues);
  if (!nurbs) {
    kpgError(KGL_ERR_SURFACE_DNM, 2, "Failed to create knrb surface!\n");
    return nullptr;
  }
  return kglSurfaceCreateNurb(nurbs);
}

kglSurface *kglSurfaceCreatePlane(const double *origin, const double *xAxis, const double *yAxis,
                                  const double *normal) {
  kglPlaneData *plane;
  uint32_t flags = KGL_SURFACE_IS_PLANE | KGL_SURFACE_CONSTRUCTED;
  kglSurface *surface =
      newSurface(KGL_SURFACE_PLANE, plane, origin ? flags : flags | KGL_SURFACE_PLANE_PENDING);
  // Without an origin the plane is marked pending and its axes are not filled in, even if some
  // were given.
  if (origin) {
    ikglCopy3(plane->origin, origin);
    axis(plane->axisX, xAxis, 1, yAxis, normal, KMD_VECTOR_SCALE_A);
    axis(plane->axisY, yAxis, 1, normal, xAxis, KMD_VECTOR_SCALE_B);
    unitAxis(plane->normal, normal, xAxis, yAxis);
  }
  finishNatural(surface);
  return surface;
}

kglSurface *kglSurfaceCreateRevolve(kglCurve *curve, const double point[3], const double axis[3]) {
  kglRevolveData *revolve;
  kglSurface *surface = newSurface(KGL_SURFACE_REVOLVE, revolve, 0);
  ikglCopy3(revolve->point, point);
  ikglCopy3(revolve->axis, axis);
  // kglSurfaceCalcRevolvePlaneNormal relies on a unit axis when it subtracts the part of a point
  // along it.
  ikglNormalise3(revolve->axis);
  hold(revolve->curve, curve);
  if (curve) {
    kglSurfaceCalcRevolvePlaneNormal(surface);
    finishNatural(surface);
  }
  return surface;
}

kglSurface *kglSurfaceCreateRuled(kglCurve *curve1, kglCurve *curve2) {
  kglRuledData *ruled;
  kglSurface *surface = newSurface(KGL_SURFACE_RULED, ruled, KGL_SURFACE_CONSTRUCTED);
  hold(ruled->curve1, curve1);
  hold(ruled->curve2, curve2);
  if (ruledComplete(ruled)) finishNatural(surface);
  return surface;
}

kglSurface *kglSurfaceCreateTorus(const double origin[3], const double *majorX,
                                  const double *majorY, const double *majorZ, double majorRadius,
                                  const double *minorX, const double *minorY, const double *minorZ,
                                  double minorRadius) {
  // With no major radius the tube turns about its own centre and is a sphere. The sphere's frame
  // is minor X, minus minor Z and minor Y, which is right-handed when the minor axes are, since X
  // x -Z = Y. If minorZ is missing, the sphere derives the same Y axis from the other two.
  if (majorRadius == 0) {
    announce(KGL_SURFACE_TORUS);
    double down[3];
    if (minorZ)
      kmdVectorCreate(down, minorZ, -1, nullptr, nullptr, KMD_VECTOR_SCALE | KMD_VECTOR_COPY);
    return kglSurfaceCreateSphere(origin, minorX, minorZ ? down : nullptr, minorY, minorRadius);
  }
  kglTorusData *torus;
  kglSurface *surface = newSurface(KGL_SURFACE_TORUS, torus, 0);
  ikglCopy3(torus->origin, origin);
  axis(torus->majorAxisX, majorX, majorRadius, majorY, majorZ, KMD_VECTOR_SCALE_A);
  axis(torus->majorAxisY, majorY, majorRadius, majorZ, majorX, KMD_VECTOR_SCALE_B);
  unitAxis(torus->majorAxisZ, majorZ, majorX, majorY);
  axis(torus->minorAxisX, minorX, minorRadius, minorY, minorZ, KMD_VECTOR_SCALE_A);
  axis(torus->minorAxisY, minorY, minorRadius, minorZ, minorX, KMD_VECTOR_SCALE_B);
  unitAxis(torus->minorAxisZ, minorZ, minorX, minorY);
  ikglCopy3(torus->unitMajorX, torus->majorAxisX);
  ikglNormalise3(torus->unitMajorX);
  ikglCopy3(torus->unitMajorY, torus->majorAxisY);
  ikglNormalise3(torus->unitMajorY);
  double major = (kmdVectorLength(torus->majorAxisX) + kmdVectorLength(torus->majorAxisY)) / 2;
  double minor = (kmdVectorLength(torus->minorAxisX) + kmdVectorLength(torus->minorAxisY)) / 2;
  // With major >= minor the tube does not cross the axis, and 2.0 is a value no cosine can take.
  // Otherwise this is the cosine of the tube angle at the axis, where major + minor * cos = 0:
  // radii 1 and 2 give -0.5, or 0.5 when minor X points inward.
  if (major >= minor)
    torus->spindleCos = 2.0;
  else
    torus->spindleCos =
        kmdVectorDot(torus->unitMajorX, torus->minorAxisX) < 0 ? major / minor : -major / minor;
  // The sense in which the tube is traced decides the flag. With major Y (0, 1, 0), minor X (1, 0,
  // 0) and minor Y (0, 0, 1), minor Z is (0, -1, 0), the product is -1 and the flag stays; the
  // opposite minor Z toggles it.
  if (kmdVectorDot(torus->minorAxisZ, torus->unitMajorY) > 0)
    surface->flags ^= KGL_SURFACE_NEGATE_NORMAL;
  finishNatural(surface);
  return surface;
}

// ---------------------------------------------------------------------------
// Profile curves
// ---------------------------------------------------------------------------

void kglSurfaceCalcRevolvePlaneNormal(kglSurface *surface) {
  // Finds the normal of the plane through the axis and the profile from eight samples, both ends
  // included. The sample farthest from the axis gives the cross product least disturbed by
  // rounding, so it wins.
  auto *revolve = dataOf<kglRevolveData>(surface, KGL_SURFACE_REVOLVE);
  if (!revolve || !revolve->curve) return;
  const kglCurve *curve = revolve->curve;
  double best[3] = {0, 0, 0}, bestDistance = 0;
  bool found = false;
  for (int i = 0; i < 8; i++) {
    double t = curve->t0 + i * (curve->t1 - curve->t0) / 7, q[3];
    if (kglCurveGetPoint(curve, t, q) != 0) continue;
    for (int c = 0; c < 3; c++) q[c] -= revolve->point[c];
    // Squared distance from the axis by Pythagoras: for q = (3, 0, 4) and axis (0, 0, 1) it is 25
    // - 16 = 9.
    double along = kmdVectorDot(q, revolve->axis);
    double distance = kmdVectorDot(q, q) - along * along;
    // A point on the axis has no direction to offer. The negated form also skips a NaN.
    if (!(distance > 0)) continue;
    double n[3];
    kmdVectorCross(n, revolve->axis, q);
    // Opposite cross products mean samples on both sides of the axis.
    if (found && kmdVectorDot(n, best) < 0) revolve->bothSides = 1;
    if (distance > bestDistance) {
      ikglCopy3(best, n);
      bestDistance = distance;
      found = true;
    }
  }
  if (found) {
    ikglNormalise3(best);
    ikglCopy3(revolve->planeNormal, best);
    return;
  }
  // Reached when no sample could be evaluated off the axis, as with a profile lying along it.
  kpgWarning(2, "Failed to calc revolve plane normal\n");
  const double *a = revolve->axis;
  revolve->planeNormal[0] = a[1];
  revolve->planeNormal[1] = a[2];
  revolve->planeNormal[2] = a[0];
}

int kglSurfaceSetExtrudeCurve(kglSurface *surface, kglCurve *curve) {
  if (!surface || surface->type != KGL_SURFACE_EXTRUDE || !surface->data) return -1;
  hold(static_cast<kglExtrudeData *>(surface->data)->curve, curve);
  // A null curve releases the held one and leaves the ranges as they were.
  if (curve) finishNatural(surface);
  return 0;
}

int kglSurfaceSetRevolveCurve(kglSurface *surface, kglCurve *curve) {
  if (!surface || surface->type != KGL_SURFACE_REVOLVE || !surface->data) return -1;
  hold(static_cast<kglRevolveData *>(surface->data)->curve, curve);
  if (curve) {
    // The plane normal is derived from the curve, so a new curve needs a new one.
    kglSurfaceCalcRevolvePlaneNormal(surface);
    finishNatural(surface);
  }
  return 0;
}

int kglSurfaceSetRuledCurves(kglSurface *surface, int mask, kglCurve *curve1, kglCurve *curve2) {
  if (!surface || surface->type != KGL_SURFACE_RULED || !surface->data) return -1;
  auto *ruled = static_cast<kglRuledData *>(surface->data);
  // A mask bit decides whether its curve is touched: null with the bit set clears the curve, while
  // mask 2 leaves curve1 alone whatever is passed for it.
  if (mask & 1) hold(ruled->curve1, curve1);
  if (mask & 2) hold(ruled->curve2, curve2);
  if (ruledComplete(ruled)) finishNatural(surface);
  return 0;
}

int kglSurfaceSetRuledCurve1(kglSurface *surface, kglCurve *curve) {
  return kglSurfaceSetRuledCurves(surface, 1, curve, nullptr);
}

int kglSurfaceSetRuledCurve2(kglSurface *surface, kglCurve *curve) {
  return kglSurfaceSetRuledCurves(surface, 2, nullptr, curve);
}

// ---------------------------------------------------------------------------
// Sense, offset and ranges
// ---------------------------------------------------------------------------

void kglSurfaceReverse(kglSurface *surface) { surface->flags ^= KGL_SURFACE_REVERSED; }

// kglSurfaceReverse toggles this one flag and leaves the geometry alone, so two reversals cancel
// out.
int kglSurfaceIsForward(const kglSurface *surface) {
  return (surface->flags & KGL_SURFACE_REVERSED) ? 0 : 1;
}

void kglSurfaceSetOffset(kglSurface *surface, double distance) {
  if (distance != 0) {
    surface->offset = distance;
    surface->flags |= KGL_SURFACE_OFFSET;
  } else {
    // The old distance stays in offset, so the flag has to be tested before that field is used.
    surface->flags &= ~KGL_SURFACE_OFFSET;
  }
}

void kglSurfaceSetRange(kglSurface *surface, double *u, double *v) {
  kglSurfaceFinishRange(surface, 3, u, v);
}

void kglSurfaceSetURange(kglSurface *surface, double *u) {
  kglSurfaceFinishRange(surface, 1, u, nullptr);
}

void kglSurfaceSetVRange(kglSurface *surface, double *v) {
  kglSurfaceFinishRange(surface, 2, nullptr, v);
}

void kglSurfaceGetRange(const kglSurface *surface, double *u, double *v) {
  if (u) u[0] = surface->rangeU[0], u[1] = surface->rangeU[1];
  if (v) v[0] = surface->rangeV[0], v[1] = surface->rangeV[1];
}

// ---------------------------------------------------------------------------
// Copy and release
// ---------------------------------------------------------------------------

kglSurface *kglSurfaceCopy(const kglSurface *surface, const double *matrix) {
  if (!surface) return nullptr;
  auto *copy = ikglNew<kglSurface>();
  // Fields are copied singly so that the reference count stays out: the copy has holders of its
  // own.
  copy->type = surface->type;
  copy->flags = surface->flags;
  kglSurfaceGetRange(surface, copy->rangeU, copy->rangeV);
  copy->offset = surface->offset;
  if (surface->data) copy->data = copyData(surface);
  // Transformed last, when the copy has its own data, so the source keeps its shape.
  if (matrix) kglSurfaceTransform(copy, matrix, 0);
  return copy;
}

void kglSurfaceRelease(kglSurface *surface) {
  if (!surface) return;
  // A count of 2 drops to 1 and the surface lives on; at 1 the last holder is gone, and the data
  // is freed before the struct that points to it.
  if (--surface->refCount > 0) return;
  freeData(surface);
  ikglFree(surface);
}
