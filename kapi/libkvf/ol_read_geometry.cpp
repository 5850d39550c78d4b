// The OL reader's geometry of sections 3 and 4: surfaces (primary and
// secondary, with their flag word's offset, ranges, senses and the parameter
// transform of a NURBS surface), curves and parameter-space curves, and the
// section's loop, edge, surface and curve elements. Curves that surfaces and
// composites hold are referred to by number until the resolution pass.
#include <cmath>

#include "ikvf.h"
#include "knrb.h"
#include "kvf_olread.h"

namespace {

// Radians in one degree. Ranges flagged 0x1 are multiplied by it, so 180 in the file becomes pi in
// the surface or curve.
constexpr double DEGREE = M_PI / 180;

// The width follows from which read function is installed, so readReals must be set before a count
// is checked with it. The NURBS and polyline readers pass it to kol6CountFits before they size
// their arrays.
int sizeOfReal(const kol6Reader *r) { return r->readReals == kol6ReadRealsDouble ? 8 : 4; }

// Every real in these readers goes through this call, so one code path serves both float and
// double sections. A negative result means failure.
int reals(kol6Reader *r, int keyword, int n, double *out) {
  return r->readReals(r, keyword, n, out);
}

// Surfaces whose U (V) parameter is an angle.
bool angularU(int type) {
  return type == KGL_SURFACE_CONE || type == KGL_SURFACE_CYLINDER || type == KGL_SURFACE_REVOLVE ||
         type == KGL_SURFACE_SPHERE || type == KGL_SURFACE_TORUS;
}

// Narrower than angularU: cones, cylinders and revolved surfaces have an angle in U only, so with
// flag 0x1 a cylinder's U range is scaled to radians and its V range is left as read.
bool angularV(int type) { return type == KGL_SURFACE_SPHERE || type == KGL_SURFACE_TORUS; }

// Surfaces that take their range directly: their curves come later.
bool profiled(int type) {
  return type == KGL_SURFACE_EXTRUDE || type == KGL_SURFACE_REVOLVE || type == KGL_SURFACE_RULED;
}

// Use this rather than kglSurfaceRelease alone for surfaces made here, because a NURBS surface may
// carry a kol6ParamTransform in id. The pool is given the size in units of 8 bytes, which must
// match the allocation in nurbTransform.
void releaseSurface(kglSurface *s) {
  if (!s) return;
  if (s->id) kpgPoolFree(s->id, sizeof(kol6ParamTransform) / 8);
  // Cleared before the release so that the surface no longer points at the freed block.
  s->id = nullptr;
  kglSurfaceRelease(s);
}

// A curve that a surface or composite holds: referred to by number.
int curveRef(kol6Reader *r, int keyword, int kind, int index, void *referrer, int table) {
  int32_t number;
  if (kol6ReadInt(r, keyword, &number) < 0) return -1;
  // A negative number means no curve: nothing is registered, the surface's slot stays null and the
  // read still succeeds. Zero is a real curve number.
  if (number < 0) return 0;
  return kol6TableAddRef(r, table, number, kind, index, referrer) ? 0 : -1;
}

// ---- surface types --------------------------------------------------------------------------

struct Frame {
  double point[3], x[3], y[3], z[3];
};

// The || chain fixes the order in which the values are taken from the file: point, then X, Y and Z
// axes. It stops at the first failure, leaving the rest of the frame unset, so callers must not
// use it after -1.
int frameValues(kol6Reader *r, Frame *f) {
  return reals(r, KVF_OL_POINT, 3, f->point) < 0 || reals(r, KVF_OL_AXIS_X, 3, f->x) < 0 ||
                 reals(r, KVF_OL_AXIS_Y, 3, f->y) < 0 || reals(r, KVF_OL_AXIS_Z, 3, f->z) < 0
             ? -1
             : 0;
}

int nurbSurface(kol6Reader *r, kglSurface **out) {
  uint8_t rational;
  int32_t order[2], count[2], points[2];
  std::vector<double> knots[2];
  int w = sizeOfReal(r);
  if (kol6ReadByte(r, KVF_OL_RATIONAL, &rational) < 0) return -1;
  for (int d = 0; d < 2; ++d) {
    // U and V are stored one after the other, each as order, knot count and knots. The count is
    // checked before the resize, so a bad count is refused before it becomes an allocation.
    if (kol6ReadInt(r, d ? KVF_OL_ORDER_V : KVF_OL_ORDER_U, &order[d]) < 0 ||
        kol6ReadInt(r, d ? KVF_OL_KNOT_COUNT_V : KVF_OL_KNOT_COUNT_U, &count[d]) < 0 ||
        kol6CountFits(r, "Knot count", count[d], w) < 0)
      return -1;
    knots[d].resize(static_cast<size_t>(count[d]));
    for (double &k : knots[d])
      if (reals(r, d ? KVF_OL_KNOT_V : KVF_OL_KNOT_U, 1, &k) < 0) return -1;
  }
  if (kol6ReadInt(r, KVF_OL_CONTROL_POINT_COUNT_U, &points[0]) < 0 ||
      kol6ReadInt(r, KVF_OL_CONTROL_POINT_COUNT_V, &points[1]) < 0)
    return -1;
  // The product is taken in 64 bits, and only when both counts are positive. Otherwise counts of
  // -2 and -3 would pass as 6 points.
  int64_t n = points[0] > 0 && points[1] > 0 ? int64_t{points[0]} * points[1] : 0;
  if (kol6CountFits(r, "Control point count", 4 * n, w) < 0) return -1;
  // The file lists V fastest; the NURBS surface keeps U fastest.
  std::vector<double> net(static_cast<size_t>(4 * n));
  // With 3 points in U and 2 in V, the second point read has i = 0 and j = 1. It goes to slot 1 *
  // 3 + 0 = 3, which starts at net[12].
  for (int64_t i = 0; i < points[0] && n > 0; ++i)
    for (int64_t j = 0; j < points[1]; ++j)
      if (reals(r, KVF_OL_CONTROL_POINT, 4, &net[static_cast<size_t>(4 * (j * points[0] + i))]) < 0)
        return -1;
  *out = nullptr;
  // Unusable sizes are not a read error. The values have been consumed, so the reader is still in
  // step, and the null surface makes kol6ReadSurface report no surface.
  if (count[0] <= 0 || count[1] <= 0 || n <= 0 || order[0] <= 0 || order[1] <= 0) return 0;
  knrbSurface *nurbs = knrbSurfaceCreate(
      order[0], count[0], knots[0].data(), order[1], count[1], knots[1].data(), points[0],
      points[1], reinterpret_cast<const double(*)[4]>(net.data()), rational, 0);
  *out = nurbs ? kglSurfaceCreateNurb(nurbs) : nullptr;
  return 0;
}

// Reads the values belonging to one surface type and builds the surface. A return of 0 with a null
// *out means the values were read but made no surface; -1 means the read itself failed.
int surfaceType(kol6Reader *r, int type, int role, kglSurface **out) {
  Frame f;
  *out = nullptr;
  switch (type) {
    case KGL_SURFACE_CONE: {
      double scale[2];
      if (frameValues(r, &f) < 0 || reals(r, KVF_OL_SCALE_Z, 2, scale) < 0) return -1;
      *out = kglSurfaceCreateCone(f.point, f.x, f.y, f.z, 1.0, 1.0, scale[0], scale[1]);
      return 0;
    }
    case KGL_SURFACE_CYLINDER:
      if (frameValues(r, &f) < 0) return -1;
      *out = kglSurfaceCreateCylinder(f.point, f.x, f.y, f.z, 1.0, 1.0);
      return 0;
    case KGL_SURFACE_PLANE:
      if (frameValues(r, &f) < 0) return -1;
      *out = kglSurfaceCreatePlane(f.point, f.x, f.y, f.z);
      return 0;
    case KGL_SURFACE_SPHERE:
      if (frameValues(r, &f) < 0) return -1;
      *out = kglSurfaceCreateSphere(f.point, f.x, f.y, f.z, 1.0);
      return 0;
    // Extruded, revolved and ruled surfaces are created with null curves and then registered as
    // referrers, so that resolution can fill the curves in. *out is set before curveRef runs,
    // which lets the caller release the surface if that call fails.
    case KGL_SURFACE_EXTRUDE: {
      double direction[3];
      if (reals(r, KVF_OL_DIRECTION, 3, direction) < 0) return -1;
      *out = kglSurfaceCreateExtrude(nullptr, direction, 1.0);
      return curveRef(r, KVF_OL_CURVE, KOL6_REF_EXTRUDE, role, *out, KOL6_CURVES);
    }
    case KGL_SURFACE_REVOLVE: {
      double point[3], axis[3];
      if (reals(r, KVF_OL_POINT, 3, point) < 0 || reals(r, KVF_OL_AXIS, 3, axis) < 0) return -1;
      *out = kglSurfaceCreateRevolve(nullptr, point, axis);
      return curveRef(r, KVF_OL_CURVE, KOL6_REF_REVOLVE, role, *out, KOL6_CURVES);
    }
    case KGL_SURFACE_RULED:
      *out = kglSurfaceCreateRuled(nullptr, nullptr);
      return curveRef(r, KVF_OL_CURVE1, KOL6_REF_RULED1, role, *out, KOL6_CURVES) < 0 ||
                     curveRef(r, KVF_OL_CURVE2, KOL6_REF_RULED2, role, *out, KOL6_CURVES) < 0
                 ? -1
                 : 0;
    case KGL_SURFACE_TORUS: {
      double centre[3], major[3][3], minor[3][3];
      if (reals(r, KVF_OL_POINT, 3, centre) < 0 || reals(r, KVF_OL_MAJOR_AXIS_X, 3, major[0]) < 0 ||
          reals(r, KVF_OL_MAJOR_AXIS_Y, 3, major[1]) < 0 ||
          reals(r, KVF_OL_MAJOR_AXIS_Z, 3, major[2]) < 0 ||
          reals(r, KVF_OL_MINOR_AXIS_X, 3, minor[0]) < 0 ||
          reals(r, KVF_OL_MINOR_AXIS_Y, 3, minor[1]) < 0 ||
          reals(r, KVF_OL_MINOR_AXIS_Z, 3, minor[2]) < 0)
        return -1;
      *out = kglSurfaceCreateTorus(centre, major[0], major[1], major[2], 1.0, minor[0], minor[1],
                                   minor[2], 1.0);
      return 0;
    }
    default: // nurb
      return nurbSurface(r, out);
  }
}

// ---- surface flags --------------------------------------------------------------------------

// One direction's range: degrees, widening of a closed direction, then the
// range taken directly (profiled surfaces) or finished. False when the
// range is empty the wrong way round.
bool applyRange(kglSurface *s, uint32_t flags, bool v, double range[2]) {
  // Tested before anything on the surface is changed. Equal ends pass.
  if (range[0] > range[1]) return false;
  // The conversion comes first because the lines below compare with and store into the surface's
  // own range, which is in radians for an angular direction.
  if ((flags & 0x1) && (v ? angularV(s->type) : angularU(s->type))) {
    range[0] *= DEGREE;
    range[1] *= DEGREE;
  }
  // Points into the surface, so for profiled types the assignments below change its range in
  // place.
  double *current = v ? s->rangeV : s->rangeU;
  if (flags & (v ? 0x10 : 0x8)) {
    double d = (current[1] - current[0]) - (range[1] - range[0]);
    if (d > 0) {
      if (range[0] != 0) range[0] -= d / 2;
      range[1] += range[0] != 0 ? d / 2 : d;
    }
  }
  if (profiled(s->type)) {
    current[0] = range[0];
    current[1] = range[1];
  } else if (v) {
    kglSurfaceSetVRange(s, range);
  } else {
    kglSurfaceSetURange(s, range);
  }
  // A range the file gives stays given, even where it is the natural one:
  // the surface is written again with it.
  s->flags |= v ? KGL_SURFACE_V_TRIMMED : KGL_SURFACE_U_TRIMMED;
  if (flags & (v ? 0x10 : 0x8)) s->flags |= v ? KGL_SURFACE_V_CLOSED : KGL_SURFACE_U_CLOSED;
  return true;
}

// A NURBS surface's parameter transform of its reversal and mapping bits.
void nurbTransform(kglSurface *s, uint32_t flags, const double mapping[2][2]) {
  // Allocated in units of 8 bytes and handed to the surface through id at the end. releaseSurface
  // returns it to the pool with the same size.
  auto *t = static_cast<kol6ParamTransform *>(kpgPoolAlloc(sizeof(kol6ParamTransform) / 8, 1));
  kglTransformIdentity(t->matrix);
  // Runs after applyRange, so range is the surface's final one and each remap pairs from with it.
  // A direction that is neither reversed nor mapped is left as the identity.
  for (int d = 0; d < 2; ++d) {
    uint32_t reversed = d ? 0x40 : 0x20, mapped = d ? 0x400 : 0x200;
    double *range = d ? s->rangeV : s->rangeU;
    double from[2];
    // Reversal swaps the ends of from. A range of 0 to 4 without a mapping gives from = 4, 0; a
    // mapping of 2 to 6 gives 6, 2. Parity and the reversed flag are both toggled, so reversing U
    // and V cancels out in each.
    if (flags & reversed) {
      t->parity ^= 1;
      from[0] = (flags & mapped) ? mapping[d][1] : range[1];
      from[1] = (flags & mapped) ? mapping[d][0] : range[0];
      s->flags ^= KGL_SURFACE_REVERSED;
    } else if (flags & mapped) {
      from[0] = mapping[d][0];
      from[1] = mapping[d][1];
    } else {
      continue;
    }
    (d ? kglTransformRemapV : kglTransformRemapU)(t->matrix, from, range);
  }
  // The swap comes after the remaps, which are expressed in the surface's own U and V. It toggles
  // the parity but not the surface's reversed flag.
  if (flags & 0x2) {
    t->parity ^= 1;
    kglTransformSwapUV(t->matrix);
  }
  s->id = t;
}

// The values the flag word announces after the type's own, applied to the
// surface when there is one; kept false when a range ruled it out.
int surfaceFlags(kol6Reader *r, kglSurface *s, uint32_t flags, bool *kept) {
  // All announced values are read before any is applied, in the fixed order offset, U range, V
  // range, U mapping, V mapping. This happens even when s is null, because the values are in the
  // file regardless and the next read must start after them.
  double offset = 0, range[2][2], mapping[2][2] = {{0, 0}, {0, 0}};
  if (((flags & 0x4) && reals(r, KVF_OL_OFFSET, 1, &offset) < 0) ||
      ((flags & 0x80) && reals(r, KVF_OL_RANGE_U, 2, range[0]) < 0) ||
      ((flags & 0x100) && reals(r, KVF_OL_RANGE_V, 2, range[1]) < 0) ||
      ((flags & 0x200) && reals(r, KVF_OL_MAPPING_U, 2, mapping[0]) < 0) ||
      ((flags & 0x400) && reals(r, KVF_OL_MAPPING_V, 2, mapping[1]) < 0))
    return -1;
  *kept = s != nullptr;
  if (!s) return 0;
  if (flags & 0x4) kglSurfaceSetOffset(s, offset);
  // Stops at the first refused range, so a bad U range leaves the V range unapplied.
  for (int d = 0; d < 2 && *kept; ++d)
    if (flags & (d ? 0x100 : 0x80)) *kept = applyRange(s, flags, d == 1, range[d]);
  if (!*kept) return 0;
  // Other surface types carry reversal in their flags alone and get no transform. The toggles for
  // 0x20 and 0x40 act on the same flag, so a surface reversed in both directions ends as it began.
  if (s->type != KGL_SURFACE_NURB) {
    if ((flags & 0x2) && angularU(s->type)) s->flags ^= KGL_SURFACE_NEGATE_NORMAL;
    if (flags & 0x20) s->flags ^= KGL_SURFACE_REVERSED;
    if (flags & 0x40) s->flags ^= KGL_SURFACE_REVERSED;
  } else if (flags & (0x2 | 0x20 | 0x40 | 0x200 | 0x400)) {
    nurbTransform(s, flags, mapping);
  }
  return 0;
}

} // namespace

int kol6ReadSurface(kol6Reader *r, int role, kglSurface **out) {
  *out = nullptr;
  int type;
  uint16_t flags;
  if (kol6ReadType(r, role, kvfOlSurfaceTypeNames, 10, &type) < 0) return -1;
  // Type unknown stands for an absent surface. It returns before the flag word, so nothing more is
  // read for this role.
  if (type == KGL_SURFACE_UNKNOWN) return 0;
  kglSurface *s = nullptr;
  // Set by surfaceFlags only once its reads have succeeded, so it must not be looked at on the
  // failure path.
  bool kept;
  // The flag word precedes the type's values in the file, but the values it announces follow them.
  // Until *out is set the surface belongs to this function, which releases it on each early exit.
  if (kol6ReadShorts(r, KVF_OL_SURFACE_FLAG, 1, &flags) < 0 || surfaceType(r, type, role, &s) < 0 ||
      surfaceFlags(r, s, flags, &kept) < 0) {
    releaseSurface(s);
    return -1;
  }
  // A NURBS surface that cannot be made, or a range the wrong way round:
  // no surface.
  if (!kept) {
    releaseSurface(s);
    return 0;
  }
  *out = s;
  return 0;
}

int kol6ReadSurfaceElement(kol6Reader *r) {
  if (kol6Open(r) < 0) return -1;
  // The number is taken before the surface is read, so a skipped surface still uses one up and
  // later surfaces keep the numbers by which the file refers to them.
  int32_t number = r->surfaceCount++;
  kglSurface *primary, *secondary;
  if (kol6ReadSurface(r, KVF_OL_PRIMARY, &primary) < 0) return -1;
  if (!primary) {
    kpgWarning(1, "Surface %d could not be made - skipped\n", number);
    return kol6SkipRest(r);
  }
  // From here the table entry holds the primary, which is why a failure in the secondary below
  // does not release it. Only a failed insertion leaves it to be released here.
  kol6Entry *entry = kol6TableSet(r, KOL6_SURFACES, number, primary);
  if (!entry) {
    releaseSurface(primary);
    return -1;
  }
  if (kol6ReadSurface(r, KVF_OL_SECONDARY, &secondary) < 0) return -1;
  // May be null, when the file gives no secondary or it could not be made.
  entry->second = secondary;
  return kol6Close(r);
}

// ---- curves ---------------------------------------------------------------------------------

namespace {

// The file's curve type codes (kvfOlCurveTypeNames) as the kit's types.
int kitCurveType(int code) {
  // Indexed by the file's code without a bounds check, so the order must follow
  // kvfOlCurveTypeNames and there must be an entry for each of the eight codes, 0 to 7.
  static const int types[] = {KGL_CURVE_UNKNOWN,    KGL_CURVE_CIRCLE,  KGL_CURVE_COMPOSITE,
                              KGL_CURVE_DEGENERATE, KGL_CURVE_ELLIPSE, KGL_CURVE_LINE,
                              KGL_CURVE_NURB,       KGL_CURVE_POLYLINE};
  return types[code];
}

// A point of a curve (dims 3) or parameter-space curve (dims 2, z 0).
int point(kol6Reader *r, int keyword, int dims, double out[3]) {
  // Set before the read: with dims 2 it stays zero, with dims 3 the read overwrites it.
  out[2] = 0;
  return reals(r, keyword, dims, out);
}

int composite(kol6Reader *r, bool ps, int role, kglCurve **out) {
  int32_t n;
  if (kol6ReadInt(r, ps ? KVF_OL_PSCURVE_COUNT : KVF_OL_CURVE_COUNT, &n) < 0 ||
      kol6CountFits(r, "Member count", n, 4) < 0)
    return -1;
  // An empty composite leaves *out null, which readCurve turns into a failed read.
  if (n <= 0) return 0;
  // The composite starts with n null members. Each reference below records its index i, so that
  // resolution knows which slot to fill.
  std::vector<kglCurve *> members(static_cast<size_t>(n), nullptr);
  kglCurve *curve = kglCurveCreateComposite(n, members.data());
  *out = curve;
  int kind = role == KVF_OL_PRIMARY ? KOL6_REF_MEMBER : KOL6_REF_MEMBER_SECOND;
  for (int32_t i = 0; i < n; ++i) {
    int32_t number;
    if (kol6ReadInt(r, ps ? KVF_OL_PSCURVE : KVF_OL_CURVE, &number) < 0) return -1;
    // A negative number registers no reference, so the slot stays null while later members keep
    // their own index.
    if (number < 0) continue;
    // Members are numbered before their composite: a member at or after it
    // could only make a composite hold itself.
    if (number >= r->element) return kol6BadValue(r, "Composite member", number);
    if (!kol6TableAddRef(r, ps ? KOL6_PSCURVES : KOL6_CURVES, number, kind, i, curve)) return -1;
  }
  return 0;
}

int nurbCurve(kol6Reader *r, int dims, kglCurve **out) {
  uint8_t rational;
  int32_t order, k, m;
  int w = sizeOfReal(r);
  if (kol6ReadByte(r, KVF_OL_RATIONAL, &rational) < 0 || kol6ReadInt(r, KVF_OL_ORDER, &order) < 0 ||
      kol6ReadInt(r, KVF_OL_KNOT_COUNT, &k) < 0 || kol6CountFits(r, "Knot count", k, w) < 0)
    return -1;
  std::vector<double> knots(static_cast<size_t>(k));
  for (double &knot : knots)
    if (reals(r, KVF_OL_KNOT, 1, &knot) < 0) return -1;
  if (kol6ReadInt(r, KVF_OL_CONTROL_POINT_COUNT, &m) < 0 ||
      kol6CountFits(r, "Control point count", int64_t{m} * (dims + 1), w) < 0)
    return -1;
  // Points take four values each whatever dims is, since the NURBS kit expects homogeneous points.
  // A 2D point fills only three of them from the file.
  std::vector<double> points(4 * static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    double *p = &points[4 * static_cast<size_t>(i)];
    if (reals(r, KVF_OL_CONTROL_POINT, dims + 1, p) < 0) return -1;
    // The weight must move before its old place is cleared: (5, 7, 0.5) becomes (5, 7, 0, 0.5).
    if (dims == 2) p[3] = p[2], p[2] = 0; // (u, v, w) stands as (u, v, 0, w)
  }
  // Unlike a NURBS surface, which is then merely left out, a curve without knots or points fails
  // the read, because readCurve does not accept a null curve of a known type.
  if (k <= 0 || m <= 0) return 0;
  knrbCurve *nurbs = knrbCurveCreate(
      order, k, knots.data(), m, reinterpret_cast<const double(*)[4]>(points.data()), rational, 0);
  *out = nurbs ? kglCurveCreateNurb(nurbs) : nullptr;
  return 0;
}

int polyline(kol6Reader *r, int dims, kglCurve **out) {
  int32_t n;
  if (kol6ReadInt(r, KVF_OL_POINT_COUNT, &n) < 0 ||
      kol6CountFits(r, "Point count", int64_t{n} * dims, sizeOfReal(r)) < 0)
    return -1;
  std::vector<double> points(3 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    if (point(r, KVF_OL_POINT, dims, &points[3 * static_cast<size_t>(i)]) < 0) return -1;
  // No points leaves *out null and so fails the read in readCurve.
  if (n > 0) *out = kglCurveCreatePolyline(n, reinterpret_cast<const double(*)[3]>(points.data()));
  return 0;
}

// Takes the kit's type, not the file's code. Dims 2 selects parameter-space curves, whose points
// get z 0 and whose composites refer to the parameter-space table.
int curveType(kol6Reader *r, int type, int dims, int role, kglCurve **out) {
  double p[3], x[3], y[3];
  *out = nullptr;
  switch (type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      if (point(r, KVF_OL_POINT, dims, p) < 0 || point(r, KVF_OL_AXIS_X, dims, x) < 0 ||
          point(r, KVF_OL_AXIS_Y, dims, y) < 0)
        return -1;
      *out = type == KGL_CURVE_CIRCLE ? kglCurveCreateCircle(p, x, y, nullptr, 1.0)
                                      : kglCurveCreateEllipse(p, x, y, nullptr, 1.0, 1.0);
      return 0;
    case KGL_CURVE_COMPOSITE:
      return composite(r, dims == 2, role, out);
    case KGL_CURVE_DEGENERATE:
      if (point(r, KVF_OL_POINT, dims, p) < 0) return -1;
      *out = kglCurveCreateDegenerate(p);
      return 0;
    case KGL_CURVE_LINE:
      if (point(r, KVF_OL_POINT, dims, p) < 0 || point(r, KVF_OL_DIRECTION, dims, x) < 0) return -1;
      *out = kglCurveCreateLine(p, x);
      return 0;
    case KGL_CURVE_NURB:
      return nurbCurve(r, dims, out);
    default: // polyline
      return polyline(r, dims, out);
  }
}

// A curve or parameter-space curve of one role; null for type none. A curve
// whose values make none fails the read.
int readCurve(kol6Reader *r, int role, int dims, kglCurve **out) {
  *out = nullptr;
  int code;
  uint8_t flags;
  if (kol6ReadType(r, role, kvfOlCurveTypeNames, 8, &code) < 0) return -1;
  if (code == 0) return 0;
  int type = kitCurveType(code);
  kglCurve *curve = nullptr;
  // curveType can fail after a composite has been created, so curve may already be set and has to
  // be released here.
  if (kol6ReadByte(r, KVF_OL_CURVE_FLAG, &flags) < 0 ||
      curveType(r, type, dims, role, &curve) < 0) {
    kglCurveRelease(curve);
    return -1;
  }
  if (!curve) return kol6Failed(r, dims == 2 ? "PS curve" : "curve", r->element);
  double range[2], mapping[2];
  if (((flags & 0x8) && reals(r, KVF_OL_RANGE, 2, range) < 0) ||
      ((flags & 0x10) && reals(r, KVF_OL_MAPPING, 2, mapping) < 0)) {
    kglCurveRelease(curve);
    return -1;
  }
  if (flags & 0x8) {
    // Only circles and ellipses have an angle as parameter. For other types the degree flag has no
    // effect and the range is taken as read.
    if ((flags & 0x1) && (type == KGL_CURVE_CIRCLE || type == KGL_CURVE_ELLIPSE))
      range[0] *= DEGREE, range[1] *= DEGREE;
    kglCurveSetRange(curve, range);
  }
  if (flags & 0x4) curve->flags |= KGL_CURVE_REVERSED;
  *out = curve;
  return 0;
}

} // namespace

int kol6ReadCurve(kol6Reader *r, int role, kglCurve **out) { return readCurve(r, role, 3, out); }

int kol6ReadPSCurve(kol6Reader *r, int role, kglCurve **out) { return readCurve(r, role, 2, out); }

int kol6ReadCurveElement(kol6Reader *r, int ps) {
  if (kol6Open(r) < 0) return -1;
  // Set before the curve is read because composite() compares its members with it: composite 5 may
  // hold curve 4 but not 5. Curves and parameter-space curves are numbered separately, and a curve
  // of type none still uses up its number.
  r->element = ps ? r->psCurveCount++ : r->curveCount++;
  int (*read)(kol6Reader *, int, kglCurve **) = ps ? kol6ReadPSCurve : kol6ReadCurve;
  kglCurve *primary, *secondary;
  if (read(r, KVF_OL_PRIMARY, &primary) < 0) return -1;
  if (!primary) return kol6SkipRest(r);
  // On success the table holds the curve, so the failure return after the secondary does not
  // release it.
  if (!kol6TableSet(r, ps ? KOL6_PSCURVES : KOL6_CURVES, r->element, primary)) {
    kglCurveRelease(primary);
    return -1;
  }
  if (read(r, KVF_OL_SECONDARY, &secondary) < 0) return -1;
  kglCurveRelease(secondary); // secondary curves are not kept
  return kol6Close(r);
}

// ---- the section ----------------------------------------------------------------------------

namespace {

int geometryChild(kol6Reader *r, int tag, void *) {
  switch (tag) {
    case KVF_OL_LOOP:
      return kol6ReadLoop(r);
    case KVF_OL_EDGE:
      return kol6ReadEdge(r);
    case KVF_OL_SURFACE:
      return kol6ReadSurfaceElement(r);
    case KVF_OL_CURVE:
      return kol6ReadCurveElement(r, 0);
    case KVF_OL_PSCURVE:
      return kol6ReadCurveElement(r, 1);
    default:
      // Tags not handled here give 1, distinct from the 0 of a child that was read and the -1 of a
      // failure.
      return 1;
  }
}

} // namespace

// Entry point for the geometry. Section 4 is taken when present, otherwise section 3; the two
// differ here only in the width of their reals. Children are then dispatched by tag through
// geometryChild, and surfaces and curves go into their tables under running numbers.
int kol6ReadGeometrySection(kol6Reader *r) {
  int s = r->present[4] ? 4 : 3;
  if (kol6ReadSectionStart(r, s) < 0) return -1;
  // Must come before the children are read, since reals() calls through this pointer and
  // sizeOfReal() compares it.
  r->readReals = s == 4 ? kol6ReadRealsDouble : kol6ReadRealsFloat;
  return kol6ReadChildren(r, geometryChild, nullptr);
}

// Gives code outside this file the release that also returns the parameter transform held in id.
void kol6ReleaseSurface(kglSurface *surface) { releaseSurface(surface); }
