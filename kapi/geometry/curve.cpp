// The curve record: creators, the range rule, point and tangent evaluation,
// copy and release.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

// Indexed directly by the curve type, so the order must match the KGL_CURVE_ values; a type with
// no entry here would read past the table.
const char *const typeNames[] = {"UNKNOWN", "circle", "ellipse",  "composite", "degenerate",
                                 "line",    "nurb",   "polyline", "pslist"};

// Both ends count. The unknown type falls outside, and the switches below rely on this test having
// passed, because their default branches treat what is left as a point list.
bool knownType(int type) { return type >= KGL_CURVE_CIRCLE && type <= KGL_CURVE_PSLIST; }

// The type goes straight into the name table, so callers pass a constant or a type they have
// already chosen. Creators call this before checking their arguments, so a line can be printed for
// a creation that then returns null.
void announce(int type) {
  if (ikglMonitor(KGL_MONITOR_CURVE))
    kpgMonitorPrint(kglModuleIndex, "Creating %s curve\n", typeNames[type]);
}

// The record takes the data over without copying it, and freeData later frees it according to the
// type, so the two must agree. The range is not set here; creators follow up with
// kglCurveSetRange.
kglCurve *newCurve(int type, void *data) {
  auto *curve = ikglNew<kglCurve>();
  curve->type = (uint8_t)type;
  curve->data = data;
  return curve;
}

// Exact comparison with no tolerance: end points that differ by 1e-12 do not close a curve, and a
// NaN coordinate equals nothing, itself included.
bool samePoint(const double a[3], const double b[3]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Shared by polylines and pslists. The points are copied, so the caller keeps its own array.
// Counts below one are refused, which lets the later code read points[0] without checking.
kglCurve *createPointList(int type, int count, const double (*points)[3]) {
  announce(type);
  if (count < 1 || !points) return nullptr;
  auto *data = ikglNew<kglPointListData>();
  data->count = count;
  data->points = static_cast<double(*)[3]>(kpgMalloc(sizeof(double[3]) * count));
  std::memcpy(data->points, points, sizeof(double[3]) * count);
  kglCurve *curve = newCurve(type, data);
  // One point, or two equal ones, has no extent. The flag survives the range call that follows,
  // since that call clears only the natural, trimmed and closed bits.
  if (count == 1 || (count == 2 && samePoint(points[0], points[1])))
    curve->flags |= KGL_CURVE_DEGENERATE_FLAG;
  kglCurveSetRange(curve, nullptr);
  return curve;
}

// An unchecked cast, valid only for composites, polylines and pslists, which share this record.
const kglPointListData *listOf(const kglCurve *curve) {
  return static_cast<const kglPointListData *>(curve->data);
}

// The natural range of a curve with type data.
void naturalRange(const kglCurve *curve, double &c, double &b) {
  // All natural ranges except that of a NURBS curve start at 0, so only that case replaces this
  // value.
  c = 0;
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      b = 2 * M_PI;
      return;
    case KGL_CURVE_COMPOSITE:
      // Each member takes one unit of the parameter whatever its own range: three members give 0
      // to 3.
      b = listOf(curve)->count;
      return;
    case KGL_CURVE_DEGENERATE:
      b = 0;
      return;
    case KGL_CURVE_LINE:
      b = 1;
      return;
    case KGL_CURVE_NURB: {
      // The first and last entries of the knot array bound the range, so the array must not be
      // empty.
      const knrbKnots *knots = static_cast<const knrbCurve *>(curve->data)->knots;
      c = knots->knots[0];
      b = knots->knots[knots->count - 1];
      return;
    }
    default: // polyline, pslist
      // One unit for each segment, not each point: five points give 0 to 4, and a single point
      // gives the empty range 0 to 0.
      b = listOf(curve)->count - 1;
  }
}

// Tells whether the full curve returns to its start. The result is meant to be merged into the
// flags, and some cases answer degenerate instead of closed because the ends meet without
// enclosing anything.
uint32_t closureFlags(const kglCurve *curve) {
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      return KGL_CURVE_CLOSED;
    case KGL_CURVE_COMPOSITE: {
      const kglPointListData *list = listOf(curve);
      kglCurve *first = list->curves[0], *last = list->curves[list->count - 1];
      if (!first || !last) return 0;
      // With a single member its own flag decides, so a composite around one full circle counts as
      // closed without comparing evaluated points, where rounding could keep the ends apart.
      if (list->count == 1)
        return (first->flags & KGL_CURVE_CLOSED) ? (uint32_t)KGL_CURVE_CLOSED : 0u;
      double a[3], b[3];
      // Parameters 0 and count are the outer ends of the first and last members. Going through
      // kglCurveGetPoint lets reversed or trimmed members answer with their true ends.
      if (kglCurveGetPoint(curve, 0, a) != 0 || kglCurveGetPoint(curve, list->count, b) != 0)
        return 0;
      return samePoint(a, b) ? (uint32_t)KGL_CURVE_CLOSED : 0u;
    }
    case KGL_CURVE_NURB: {
      uint8_t closure = static_cast<const knrbCurve *>(curve->data)->closure;
      if (closure == 0) return 0;
      // The lowest bit of closure means closed, the same bit that wrapPeriod tests; another
      // nonzero value marks the curve degenerate.
      return (closure & 1) ? KGL_CURVE_CLOSED : KGL_CURVE_DEGENERATE_FLAG;
    }
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST: {
      const kglPointListData *list = listOf(curve);
      if (!samePoint(list->points[0], list->points[list->count - 1])) return 0;
      // Equal ends need at least three points to make a loop. With one or two points the list
      // collapses to a single place, in agreement with the flag set in createPointList.
      return list->count > 2 ? KGL_CURVE_CLOSED : KGL_CURVE_DEGENERATE_FLAG;
    }
    default:
      return 0;
  }
}

// The member and the fraction of its range that a composite parameter
// selects; false for a parameter that is not a number.
bool compositeMember(const kglPointListData *list, double t, int &index, double &fraction) {
  if (std::isnan(t)) return false;
  // With three members, 2.25 selects member 2 at fraction 0.25, while 3 selects member 2 at
  // fraction 1, since there is no member 3. Large values are handled before the cast, because
  // converting a double that does not fit an int is undefined.
  double whole = std::trunc(t);
  if (whole < 0) {
    index = 0;
    fraction = 0;
  } else if (whole >= list->count) {
    index = list->count - 1;
    fraction = 1;
  } else {
    index = (int)whole;
    fraction = t - whole;
  }
  return true;
}

// Brings t into the knot range of a closed NURBS curve by whole periods.
double wrapPeriod(const knrbCurve *nurbs, double t) {
  // An open curve gets its parameter unchanged, even outside the knots.
  if (!(nurbs->closure & 1)) return t;
  const knrbKnots *knots = nurbs->knots;
  double first = knots->knots[0], last = knots->knots[knots->count - 1];
  double period = last - first;
  // A period that is zero, negative or NaN cannot be divided by, and the remainder of an infinite
  // parameter would be NaN.
  if (!(period > 0) || !std::isfinite(t)) return t;
  // Keeps the last knot as it is; the remainder below would move it to the first one.
  if (t >= first && t <= last) return t;
  // The remainder takes the sign of t - first, so parameters below the range need one more period.
  // With knots from 0 to 4, 5.5 becomes 1.5, while -1 gives -1 and then 3.
  double wrapped = first + std::fmod(t - first, period);
  if (wrapped < first) wrapped += period;
  return wrapped;
}

// Segment index and fraction of a polyline parameter; false for NaN.
bool polylineSegment(const kglPointListData *list, double t, int &index, double &fraction) {
  if (std::isnan(t)) return false;
  if (t <= 0) {
    index = 0;
    fraction = 0;
  } else if (t >= list->count - 1) {
    // The end is given as the last point with fraction 0, not as the last segment with fraction 1.
    // With four points, 1.25 gives index 1 and 0.25, and 3 gives index 3 and 0, so a caller must
    // not read index + 1 when the fraction is 0.
    index = list->count - 1;
    fraction = 0;
  } else {
    index = (int)std::trunc(t);
    fraction = t - index;
  }
  return true;
}

// Stretches the fraction over the member's current range, so a trimmed member contributes only its
// trimmed part. A member with range 2 to 6 and fraction 0.25 is evaluated at 3. The member applies
// its own reversal in the call.
int memberPoint(const kglCurve *member, double fraction, double point[3], bool tangent) {
  if (!member) return -1;
  double t = member->t0 + fraction * (member->t1 - member->t0);
  return tangent ? kglCurveGetTangent(member, t, point) : kglCurveGetPoint(member, t, point);
}

// Mirrors the parameter within the current range, leaving the range itself alone: for a reversed
// curve over 1 to 3, parameter 1 reads the geometry at 3 and 2 stays at 2.
double mapReversed(const kglCurve *curve, double t) {
  return (curve->flags & KGL_CURVE_REVERSED) ? curve->t0 + curve->t1 - t : t;
}

// The data pointer is untyped, so the curve type alone decides how it is freed. Conics, lines and
// NURBS curves own one record; the list types also own an array.
void freeData(kglCurve *curve) {
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      ikglFree(static_cast<kglConicData *>(curve->data));
      return;
    case KGL_CURVE_DEGENERATE:
    case KGL_CURVE_LINE:
      ikglFree(static_cast<kglLineData *>(curve->data));
      return;
    case KGL_CURVE_NURB:
      knrbCurveFree(static_cast<knrbCurve *>(curve->data));
      return;
    case KGL_CURVE_COMPOSITE:
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST: {
      auto *list = static_cast<kglPointListData *>(curve->data);
      if (curve->type == KGL_CURVE_COMPOSITE)
        for (int i = list->count - 1; i >= 0; i--) kglCurveRelease(list->curves[i]);
      std::free(list->entries);
      ikglFree(list);
      return;
    }
    default:
      return; // an unknown type's data is not ours to free
  }
}

// Builds a composite on the source's members first, then replaces them one by one with copies, so
// that changing the copy leaves the source's members alone. Empty slots stay empty.
kglCurve *copyComposite(const kglCurve *curve) {
  const kglPointListData *source = listOf(curve);
  kglCurve *copy = kglCurveCreateComposite(source->count, source->curves);
  if (!copy) return nullptr;
  auto *list = static_cast<kglPointListData *>(copy->data);
  for (int i = 0; i < list->count; i++) {
    kglCurve *member = list->curves[i];
    if (!member) continue;
    // The slot is cleared before the hold is dropped, so that a failure below does not release
    // this member twice. The member outlives the release because the source composite still holds
    // it.
    list->curves[i] = nullptr;
    kglCurveRelease(member);
    kglCurve *memberCopy = kglCurveCopy(member, nullptr);
    if (!memberCopy) {
      // Releasing the half-built composite frees the copies made so far and drops its holds on the
      // source members not yet replaced.
      kglCurveRelease(copy);
      return nullptr;
    }
    // The list needs its own hold on the copy, as the composite creator takes for its members, to
    // balance the release in freeData.
    memberCopy->count++;
    list->curves[i] = memberCopy;
  }
  return copy;
}

} // namespace

// ---------------------------------------------------------------------------
// Creators
// ---------------------------------------------------------------------------

kglCurve *kglCurveCreateEllipse(const double centre[3], const double *axisX, const double *axisY,
                                const double *normal, double r1, double r2) {
  announce(KGL_CURVE_ELLIPSE);
  // Two directions fix the third, so one at most may be missing. The derivations below depend on
  // this: their two inputs are then known to be present.
  if ((axisX != nullptr) + (axisY != nullptr) + (normal != nullptr) < 2) return nullptr;
  auto *data = ikglNew<kglConicData>();
  // The stored X and Y axes carry the radii in their lengths, which is why evaluation needs no
  // separate radius. The Z axis takes no radius.
  ikglCopy3(data->point, centre);
  if (axisX)
    kmdVectorCreate(data->axisX, axisX, r1, nullptr, nullptr, KMD_VECTOR_SCALE | KMD_VECTOR_COPY);
  if (axisY)
    kmdVectorCreate(data->axisY, axisY, r2, nullptr, nullptr, KMD_VECTOR_SCALE | KMD_VECTOR_COPY);
  if (normal) {
    ikglCopy3(data->axisZ, normal);
    ikglNormalise3(data->axisZ);
  }
  // The missing axis is built from the other two in cyclic order: X from Y and Z, Y from Z and X,
  // Z from X and Y. Swapping a pair would turn the axis round and with it the running direction.
  if (!axisX)
    kmdVectorCreate(data->axisX, nullptr, r1, axisY, normal, KMD_VECTOR_SCALE | KMD_VECTOR_SCALE_A);
  if (!axisY)
    kmdVectorCreate(data->axisY, nullptr, r2, normal, axisX, KMD_VECTOR_SCALE | KMD_VECTOR_SCALE_B);
  if (!normal) kmdVectorCreate(data->axisZ, nullptr, 1, axisX, axisY, 0);
  kglCurve *curve = newCurve(KGL_CURVE_ELLIPSE, data);
  kglCurveSetRange(curve, nullptr);
  return curve;
}

kglCurve *kglCurveCreateCircle(const double centre[3], const double *axisX, const double *axisY,
                               const double *normal, double r) {
  announce(KGL_CURVE_CIRCLE);
  kglCurve *curve = kglCurveCreateEllipse(centre, axisX, axisY, normal, r, r);
  // A circle shares the ellipse's data and its natural range, so changing the type is enough and
  // the range need not be set again.
  if (curve) curve->type = KGL_CURVE_CIRCLE;
  return curve;
}

// The pointer array is copied but the curves are shared, with one more hold on each. Null members
// are accepted and make evaluation fail only where the parameter selects them.
kglCurve *kglCurveCreateComposite(int count, kglCurve *const *members) {
  announce(KGL_CURVE_COMPOSITE);
  if (count < 1 || !members) return nullptr;
  auto *data = ikglNew<kglPointListData>();
  data->count = count;
  data->curves = static_cast<kglCurve **>(kpgMalloc(sizeof(kglCurve *) * count));
  for (int i = 0; i < count; i++) {
    data->curves[i] = members[i];
    if (members[i]) members[i]->count++;
  }
  kglCurve *curve = newCurve(KGL_CURVE_COMPOSITE, data);
  kglCurveSetRange(curve, nullptr);
  return curve;
}

kglCurve *kglCurveCreateDegenerate(const double point[3]) {
  announce(KGL_CURVE_DEGENERATE);
  auto *data = ikglNew<kglLineData>();
  ikglCopy3(data->point, point);
  kglCurve *curve = newCurve(KGL_CURVE_DEGENERATE, data);
  curve->flags = KGL_CURVE_DEGENERATE_FLAG;
  kglCurveSetRange(curve, nullptr);
  return curve;
}

kglCurve *kglCurveCreateLine(const double point[3], const double direction[3]) {
  announce(KGL_CURVE_LINE);
  // A line without direction has no tangent, so the caller receives a curve of the degenerate type
  // instead and must not assume a line came back.
  if (direction[0] == 0 && direction[1] == 0 && direction[2] == 0)
    return kglCurveCreateDegenerate(point);
  auto *data = ikglNew<kglLineData>();
  ikglCopy3(data->point, point);
  ikglCopy3(data->direction, direction);
  kglCurve *curve = newCurve(KGL_CURVE_LINE, data);
  curve->flags = KGL_CURVE_LINE_FLAG;
  kglCurveSetRange(curve, nullptr);
  return curve;
}

// Takes ownership of the NURBS data, which is freed with the curve; the caller must not free it or
// hand it to a second curve.
kglCurve *kglCurveCreateNurb(knrbCurve *nurbs) {
  announce(KGL_CURVE_NURB);
  if (!nurbs) {
    kpgError(KGL_ERR_NURB_NONE, 2, "Failed to create knrb curve!\n");
    return nullptr;
  }
  kglCurve *curve = newCurve(KGL_CURVE_NURB, nurbs);
  kglCurveSetRange(curve, nullptr);
  return curve;
}

kglCurve *kglCurveCreatePolyline(int count, const double (*points)[3]) {
  return createPointList(KGL_CURVE_POLYLINE, count, points);
}

kglCurve *kglCurveCreatePslist(int count, const double (*points)[3]) {
  return createPointList(KGL_CURVE_PSLIST, count, points);
}

kglCurve *kglCurveCreateNurbFromDnm(int rational, int degree, int count, const double (*points)[4],
                                    int knotType, int valueCount, const int *multiplicities,
                                    const double *values) {
  knrbCurve *nurbs = knrbCurveCreateFromDNM(rational, degree, count, points, knotType, valueCount,
                                            multiplicities, values);
  // Returning here keeps kglCurveCreateNurb from reporting the same failure again under its own
  // error code.
  if (!nurbs) {
    kpgError(KGL_ERR_NURB_DNM, 2, "Failed to create knrb curve!\n");
    return nullptr;
  }
  return kglCurveCreateNurb(nurbs);
}

// Joins the ends of the current range with a line whose own range is 0 to 1, so 0 gives the start
// and 1 the end. A reversed curve gives a chord in its running direction, and coinciding ends give
// a degenerate curve.
kglCurve *kglCurveCreateChord(kglCurve *curve) {
  double a[3], b[3];
  if (!curve || kglCurveGetPoint(curve, curve->t0, a) != 0 ||
      kglCurveGetPoint(curve, curve->t1, b) != 0)
    return nullptr;
  double direction[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return kglCurveCreateLine(a, direction);
}

// ---------------------------------------------------------------------------
// Range and flags
// ---------------------------------------------------------------------------

void kglCurveSetRange(kglCurve *curve, const double *range) {
  if (!knownType(curve->type)) {
    kpgError(KGL_ERR_CURVE_RANGE_TYPE, 1, "Unknown curve type!\n");
    return;
  }
  // Creators set the data before coming here; without it there is no natural range to compare
  // with, and the old range and flags stay.
  if (!curve->data) return;
  double c, b;
  naturalRange(curve, c, b);
  // The tolerance scales with the natural length: a polyline over 0 to 4 accepts ends within
  // 0.00004 of its own.
  double length = b - c, epsilon = 1e-5 * length;
  // These three bits are worked out afresh, while the reversed, line and degenerate bits set
  // elsewhere are kept.
  curve->flags &= ~(KGL_CURVE_NATURAL | KGL_CURVE_TRIMMED | KGL_CURVE_CLOSED);
  if (!range) {
    curve->flags |= KGL_CURVE_NATURAL;
    curve->t0 = c;
    curve->t1 = b;
  } else {
    curve->t0 = range[0];
    curve->t1 = range[1];
    // An explicit range close to the natural one counts as untrimmed but does not earn the natural
    // flag, which needs a null range.
    if (std::fabs(curve->t0 - c) > epsilon || std::fabs(curve->t1 - b) > epsilon) {
      curve->flags |= KGL_CURVE_TRIMMED;
      if (curve->t0 == curve->t1) curve->flags |= KGL_CURVE_DEGENERATE_FLAG;
    }
    // A shorter piece cannot close, so its closure is not examined. Length matters here, not
    // position: a circle over pi to 3 pi is trimmed, yet goes all the way round and still gets the
    // closed flag.
    if (curve->t1 - curve->t0 < length - epsilon) return;
  }
  curve->flags |= closureFlags(curve);
}

void kglCurveGetFlags(const kglCurve *curve, uint32_t *flags, double range[2]) {
  *flags = curve->flags;
  range[0] = curve->t0;
  range[1] = curve->t1;
}

// Writes the values as they are, without working out closure or trimming, so the flags must belong
// to the range, as a pair read by kglCurveGetFlags does.
void kglCurveSetFlags(kglCurve *curve, uint32_t flags, const double range[2]) {
  curve->flags = flags;
  curve->t0 = range[0];
  curve->t1 = range[1];
}

// Only the sense changes; data and range stay, and a second call restores the curve. Evaluation
// does the mirroring.
void kglCurveReverse(kglCurve *curve) { curve->flags ^= KGL_CURVE_REVERSED; }

int kglCurveIsForward(const kglCurve *curve) { return (curve->flags & KGL_CURVE_REVERSED) ? 0 : 1; }

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

int kglCurveGetPoint(const kglCurve *curve, double t, double point[3]) {
  if (!knownType(curve->type) || !curve->data) {
    kpgError(KGL_ERR_CURVE_POINT_TYPE, 2, "kglCurveGetPoint Bad type %d\n", curve->type);
    return -1;
  }
  // Must come before the switch, so that the cases below see parameters of the unreversed
  // geometry.
  t = mapReversed(curve, t);
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE: {
      auto *conic = static_cast<const kglConicData *>(curve->data);
      double c = std::cos(t), s = std::sin(t);
      // The axes include the radii: parameter 0 gives centre plus X axis, and a quarter turn gives
      // centre plus Y axis.
      for (int i = 0; i < 3; i++)
        point[i] = conic->point[i] + c * conic->axisX[i] + s * conic->axisY[i];
      return 0;
    }
    case KGL_CURVE_COMPOSITE: {
      int index;
      double fraction;
      if (!compositeMember(listOf(curve), t, index, fraction)) return -1;
      return memberPoint(listOf(curve)->curves[index], fraction, point, false);
    }
    case KGL_CURVE_DEGENERATE:
      ikglCopy3(point, static_cast<const kglLineData *>(curve->data)->point);
      return 0;
    case KGL_CURVE_LINE: {
      auto *line = static_cast<const kglLineData *>(curve->data);
      // The parameter is not clamped, so values outside 0 to 1 continue the line beyond its ends.
      for (int i = 0; i < 3; i++) point[i] = line->point[i] + t * line->direction[i];
      return 0;
    }
    case KGL_CURVE_NURB: {
      auto *nurbs = static_cast<const knrbCurve *>(curve->data);
      knrbCurveGetPoint(nurbs, wrapPeriod(nurbs, t), point);
      return 0;
    }
    default: { // polyline, pslist
      const kglPointListData *list = listOf(curve);
      int index;
      double f;
      if (!polylineSegment(list, t, index, f)) return -1;
      const double *p = list->points[index];
      // Besides saving work, this keeps the last point from reading a following point that does
      // not exist.
      if (f == 0) {
        ikglCopy3(point, p);
        return 0;
      }
      const double *q = list->points[index + 1];
      for (int i = 0; i < 3; i++) point[i] = p[i] + f * (q[i] - p[i]);
      return 0;
    }
  }
}

int kglCurveGetTangent(const kglCurve *curve, double t, double tangent[3]) {
  int type = curve->type;
  bool pointList = type == KGL_CURVE_POLYLINE || type == KGL_CURVE_PSLIST;
  // A point list of one point has no chord: it is as degenerate as type 4.
  if (!knownType(type) || type == KGL_CURVE_DEGENERATE || !curve->data ||
      (pointList && listOf(curve)->count < 2)) {
    kpgError(KGL_ERR_CURVE_TANGENT_TYPE, 2, "kglCurveGetTangent Bad type %d\n", type);
    return -1;
  }
  t = mapReversed(curve, t);
  switch (type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE: {
      auto *conic = static_cast<const kglConicData *>(curve->data);
      double c = std::cos(t), s = std::sin(t);
      // The derivative of the point formula; its length varies along an ellipse, hence the scaling
      // to unit length.
      for (int i = 0; i < 3; i++) tangent[i] = -s * conic->axisX[i] + c * conic->axisY[i];
      ikglNormalise3(tangent);
      break;
    }
    case KGL_CURVE_COMPOSITE: {
      int index;
      double fraction;
      if (!compositeMember(listOf(curve), t, index, fraction)) return -1;
      // The member has already applied its own reversal; the composite's reversal is applied on
      // top at the end.
      if (memberPoint(listOf(curve)->curves[index], fraction, tangent, true) != 0) return -1;
      break;
    }
    case KGL_CURVE_LINE:
      ikglCopy3(tangent, static_cast<const kglLineData *>(curve->data)->direction);
      ikglNormalise3(tangent);
      break;
    case KGL_CURVE_NURB: {
      auto *nurbs = static_cast<const knrbCurve *>(curve->data);
      knrbCurveGetTangent(nurbs, wrapPeriod(nurbs, t), tangent);
      break;
    }
    default: { // polyline, pslist
      const kglPointListData *list = listOf(curve);
      if (std::isnan(t)) return -1;
      // Unlike a point, a tangent needs a whole segment, so the end uses the last one. With four
      // points, parameter 3 takes segment 2, and an inner corner such as 1 takes the segment that
      // follows it.
      int n = list->count, index;
      if (t <= 0)
        index = 0;
      else if (t >= n - 1)
        index = n - 2;
      else
        index = (int)std::trunc(t);
      const double *p = list->points[index], *q = list->points[index + 1];
      for (int i = 0; i < 3; i++) tangent[i] = q[i] - p[i];
      ikglNormalise3(tangent);
    }
  }
  // A reversed curve runs through the same points the other way, so mirroring the parameter alone
  // would leave the direction wrong.
  if (curve->flags & KGL_CURVE_REVERSED) ikglScale3(tangent, -1);
  return 0;
}

// ---------------------------------------------------------------------------
// Copy and release
// ---------------------------------------------------------------------------

kglCurve *kglCurveCopy(const kglCurve *curve, const double *matrix) {
  if (!curve) return nullptr;
  kglCurve *copy = nullptr;
  const void *data = curve->data;
  // The cases below read the data at once. An unknown type is let through to get its error report
  // in the switch.
  if (!data && knownType(curve->type)) return nullptr;
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE: {
      auto *conic = static_cast<const kglConicData *>(data);
      // The stored axes already contain the radii, so a radius of 1 keeps their lengths.
      if (curve->type == KGL_CURVE_CIRCLE)
        copy = kglCurveCreateCircle(conic->point, conic->axisX, conic->axisY, conic->axisZ, 1.0);
      else
        copy =
            kglCurveCreateEllipse(conic->point, conic->axisX, conic->axisY, conic->axisZ, 1.0, 1.0);
      break;
    }
    case KGL_CURVE_DEGENERATE:
      copy = kglCurveCreateDegenerate(static_cast<const kglLineData *>(data)->point);
      break;
    case KGL_CURVE_LINE: {
      auto *line = static_cast<const kglLineData *>(data);
      copy = kglCurveCreateLine(line->point, line->direction);
      break;
    }
    case KGL_CURVE_NURB: {
      // The new curve will free its NURBS data, so it needs a copy of its own.
      knrbCurve *nurbs = knrbCurveCopy(static_cast<const knrbCurve *>(data));
      if (!nurbs) return nullptr;
      copy = kglCurveCreateNurb(nurbs);
      break;
    }
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST:
      copy = createPointList(curve->type, listOf(curve)->count, listOf(curve)->points);
      break;
    case KGL_CURVE_COMPOSITE:
      copy = copyComposite(curve);
      break;
    default:
      kpgError(KGL_ERR_CURVE_COPY_TYPE, 1, "Unknown curve type!\n");
      return nullptr;
  }
  if (!copy) return nullptr;
  // Creators produce forward curves over the natural range. The sense is carried over here, and
  // the range call then rebuilds the trimmed and closed flags from the source's range.
  copy->flags |= curve->flags & KGL_CURVE_REVERSED;
  double range[2] = {curve->t0, curve->t1};
  kglCurveSetRange(copy, range);
  if (matrix) kglCurveTransform(copy, matrix, 0);
  return copy;
}

void kglCurveRelease(kglCurve *curve) {
  if (!curve) return;
  // Frees when the count reaches zero or below, so one release also disposes of a curve that
  // nobody has taken a hold on.
  if (--curve->count > 0) return;
  if (curve->data) freeData(curve);
  ikglFree(curve);
}
