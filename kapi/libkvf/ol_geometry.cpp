// The OL geometry file's curve, parameter-space curve and surface records of
// section 3/4, with the numbering of curves (members of a composite before
// the composite) and the curves-written counters that keep the records in
// number order.
#include <initializer_list>
#include <utility>

#include "ikvf.h"
#include "knrb.h"
#include "kvf_ol.h"

namespace {

// The file's type code of each kit curve type (pslists are polylines).
int curveCode(int type) {
  // The table is indexed by the kit's type: types 7 and 8 share code 7, and type 0 has code 0. A
  // type outside 0 to 8 gives -1, which writeCurve reports as unknown.
  static const int codes[] = {0, 1, 4, 2, 3, 5, 6, 7, 7};
  return type >= 0 && type <= 8 ? codes[type] : -1;
}

// Valid only where data is a point list: a composite, which uses its curves, or a polyline, which
// uses its points. Both use its count.
const kglPointListData *listOf(const kglCurve *c) {
  return static_cast<const kglPointListData *>(c->data);
}

// Curves in space and parameter-space curves are numbered apart. The reference lets numberCurve
// advance the right counter in place.
int32_t &numberSlot(kvfOlWriter *writer, bool ps) {
  return ps ? writer->psNumbers : writer->curveNumbers;
}

// Gives a curve its number on the first request and returns the same one afterwards; an id below
// zero means not yet numbered. With the counter at 5, a composite of three new curves numbers them
// 5, 6 and 7 and takes 8 itself, the order in which writeCurve writes the records. A null curve
// yields -1 and uses up no number.
int32_t numberCurve(kvfOlWriter *writer, kglCurve *curve, bool ps) {
  if (!curve) return -1;
  if (curve->id >= 0) return curve->id;
  if (curve->type == KGL_CURVE_COMPOSITE && curve->data)
    for (int i = 0; i < listOf(curve)->count; ++i)
      numberCurve(writer, listOf(curve)->curves[i], ps);
  curve->id = numberSlot(writer, ps)++;
  return curve->id;
}

// Geometry bytes of a curve's type fields; dims 3 (curves) or 2 (parameter
// space).
uint64_t curveGeometrySize(const kglCurve *c, int dims, uint64_t w) {
  // The result must equal the bytes typeFields writes for the same curve, because ikvfOlBegin
  // takes the record size before any field is written. A change to one needs the same change in
  // the other. w is the byte width of one geometry value.
  switch (curveCode(c->type)) {
    case 1:
    case 4:
      // Point, x axis and y axis: 3 * 3 * 8 = 72 bytes for a curve in space at width 8.
      return 3 * dims * w;
    case 2:
      return 4u * static_cast<uint64_t>(listOf(c)->count) + 4;
    case 3:
      return dims * w;
    case 5:
      return 2 * dims * w;
    case 6: {
      const knrbCurve *n = static_cast<const knrbCurve *>(c->data);
      // The 13 is the rational byte plus order, knot count and control point count at 4 bytes
      // each. A control point has dims coordinates and a weight. At width 8, a space curve with 8
      // knots and 4 points takes 8 * (8 + 16) + 13 = 205 bytes.
      uint64_t k = static_cast<uint64_t>(n->knots->count),
               p = static_cast<uint64_t>(n->polygon->count);
      return w * (k + (dims + 1) * p) + 13;
    }
    case 7:
      return dims * w * static_cast<uint64_t>(listOf(c)->count) + 4;
    default:
      return 0;
  }
}

// The rows hold three values whatever the space; with dims 2 the third is left out.
int points(kvfOlWriter *writer, int tag, int n, const double (*p)[3], int dims) {
  for (int i = 0; i < n; ++i)
    if (ikvfOlGeometry(writer, tag, i, dims, p[i]) < 0) return -1;
  return 0;
}

// Each count goes out ahead of the values it governs, and knots ahead of control points. The first
// failing write ends the function with -1.
int nurbFields(kvfOlWriter *writer, const knrbCurve *n, int dims) {
  const knrbKnots *k = n->knots;
  if (ikvfOlU8(writer, KVF_OL_RATIONAL, -1, n->rational) < 0 ||
      ikvfOlI32(writer, KVF_OL_ORDER, -1, k->order) < 0 ||
      ikvfOlI32(writer, KVF_OL_KNOT_COUNT, -1, k->count) < 0)
    return -1;
  for (int i = 0; i < k->count; ++i)
    if (ikvfOlGeometry(writer, KVF_OL_KNOT, i, 1, &k->knots[i]) < 0) return -1;
  if (ikvfOlI32(writer, KVF_OL_CONTROL_POINT_COUNT, -1, n->polygon->count) < 0) return -1;
  for (int i = 0; i < n->polygon->count; ++i) {
    const double *p = n->polygon->points[i];
    // The weight sits at index 3, but ikvfOlGeometry is given consecutive values, so for dims 2 it
    // moves up next to y: the point (1, 2, 0, 0.5) goes out as 1, 2, 0.5.
    double planar[3] = {p[0], p[1], p[3]}; // parameter space: x, y and the weight
    if (ikvfOlGeometry(writer, KVF_OL_CONTROL_POINT, i, dims + 1, dims == 3 ? p : planar) < 0)
      return -1;
  }
  return 0;
}

// Members are referred to by number, so they must be numbered before this runs. writeCurve sees to
// it that their own records come first.
int compositeFields(kvfOlWriter *writer, const kglCurve *c, bool ps) {
  const kglPointListData *list = listOf(c);
  if (ikvfOlI32(writer, ps ? KVF_OL_PSCURVE_COUNT : KVF_OL_CURVE_COUNT, -1, list->count) < 0)
    return -1;
  for (int i = 0; i < list->count; ++i)
    if (ikvfOlI32(writer, ps ? KVF_OL_PSCURVE : KVF_OL_CURVE, i, list->curves[i]->id) < 0)
      return -1;
  return 0;
}

// A trimmed parameter-space line carries its trim in point and direction.
int lineFields(kvfOlWriter *writer, const kglCurve *c, int dims, bool trimInto) {
  const kglLineData *l = static_cast<const kglLineData *>(c->data);
  double point[3], direction[3];
  for (int i = 0; i < 3; ++i) {
    // With the trim folded in, parameters 0 to 1 run over just the trimmed piece. Point (0, 0),
    // direction (2, 0), t0 = 1 and t1 = 3 give point (2, 0) and direction (4, 0), which ends at
    // (6, 0) as the trimmed line does.
    point[i] = trimInto ? l->point[i] + c->t0 * l->direction[i] : l->point[i];
    direction[i] = trimInto ? (c->t1 - c->t0) * l->direction[i] : l->direction[i];
  }
  if (ikvfOlGeometry(writer, KVF_OL_POINT, -1, dims, point) < 0) return -1;
  return ikvfOlGeometry(writer, KVF_OL_DIRECTION, -1, dims, direction);
}

// Writes what lies between the flag byte and the optional range of a curve record. Besides the
// number of coordinates, dims tells the space: 2 picks the parameter-space tags for the members of
// a composite.
int typeFields(kvfOlWriter *writer, const kglCurve *c, int dims, bool trimInto) {
  switch (curveCode(c->type)) {
    case 1:
    case 4: {
      const kglConicData *k = static_cast<const kglConicData *>(c->data);
      if (ikvfOlGeometry(writer, KVF_OL_POINT, -1, dims, k->point) < 0 ||
          ikvfOlGeometry(writer, KVF_OL_AXIS_X, -1, dims, k->axisX) < 0)
        return -1;
      return ikvfOlGeometry(writer, KVF_OL_AXIS_Y, -1, dims, k->axisY);
    }
    case 2:
      return compositeFields(writer, c, dims == 2);
    case 3:
      // This type keeps its data in the line structure too, but only the point goes out, which is
      // why its size is dims * w.
      return ikvfOlGeometry(writer, KVF_OL_POINT, -1, dims,
                            static_cast<const kglLineData *>(c->data)->point);
    case 5:
      return lineFields(writer, c, dims, trimInto);
    case 6:
      return nurbFields(writer, static_cast<const knrbCurve *>(c->data), dims);
    case 7:
      if (ikvfOlI32(writer, KVF_OL_POINT_COUNT, -1, listOf(c)->count) < 0) return -1;
      return points(writer, KVF_OL_POINT, listOf(c)->count, listOf(c)->points, dims);
    default:
      return 0;
  }
}

// Writes one curve record, after the records of any members still due. The curve and its members
// must have been numbered, since the ids decide what is written and are checked against the
// counter.
int writeCurve(kvfOlWriter *writer, kglCurve *c, bool ps) {
  // A reference, so that the recursive calls advance the same counter: after members 5, 6 and 7 it
  // stands at 8, the composite's own number.
  int32_t &written = ps ? writer->psWritten : writer->curvesWritten;
  if (c->type == KGL_CURVE_COMPOSITE && c->data)
    for (int i = 0; i < listOf(c)->count; ++i) {
      kglCurve *member = listOf(c)->curves[i];
      // A member numbered below the counter already has its record, as when two composites share
      // it. Writing it again would use up a number and shift the later records.
      if (member->id >= written && writeCurve(writer, member, ps) < 0) return -1;
    }
  int dims = ps ? 2 : 3;
  uint64_t w = static_cast<uint64_t>(writer->width);
  // A curve without data is written as code 0, whatever its type says.
  int code = c->data ? curveCode(c->type) : 0;
  bool trimmed = (c->flags & KGL_CURVE_TRIMMED) != 0;
  // A trimmed parameter-space line has its trim worked into point and direction, so it must not
  // carry a range as well: the trim would then apply twice. Other trimmed curves get the flag bit
  // and the t0, t1 pair.
  bool trimInto = ps && code == 5 && trimmed;
  bool range = trimmed && !trimInto && code > 0;
  // Two bytes are the primary and secondary type codes, all that a curve with code 0 needs.
  uint64_t size = 2;
  if (c->data && code < 0) {
    kpgError(ps ? KVF_OL_ERROR_PSCURVE_TYPE : KVF_OL_ERROR_CURVE_TYPE, 1, "Unknown curve type %d\n",
             c->type);
    // The unknown type is replaced by code 0 so that the file stays readable in sequence. The
    // third byte is the flag, which is written whenever size is above 2.
    code = 0;
    size = 3;
  } else if (code > 0) {
    // The 3 is both type codes and the flag byte. An untrimmed line in space at width 8 takes 48 +
    // 3 = 51 bytes, a trimmed one 51 + 16 = 67.
    size = curveGeometrySize(c, dims, w) + 3 + (range ? 2 * w : 0);
  }
  // Bit 8 announces the range pair, so it follows range and not the trimmed flag; for a trimmed
  // parameter-space line it stays clear.
  uint32_t flag = ((c->flags & KGL_CURVE_CLOSED) ? 2 : 0) |
                  ((c->flags & KGL_CURVE_REVERSED) ? 4 : 0) | (range ? 8 : 0);
  if (c->id != written)
    kpgError(ps ? KVF_OL_ERROR_PSCURVE_ORDER : KVF_OL_ERROR_CURVE_ORDER, 1,
             ps ? "PSCurve writing order has gone out of synch (%d,%d)\n"
                : "Curve writing order has gone out of synch (%d,%d)\n",
             c->id, written);
  // The record is numbered from the counter, not from c->id. After a mismatch the error has been
  // reported and writing goes on with the records still in sequence.
  int id = written++;
  double t[2] = {c->t0, c->t1};
  // The chain runs left to right and stops at the first failure, so its order is the field order
  // of the record. The secondary code is 0 here.
  if (ikvfOlBegin(writer, ps ? KVF_OL_PSCURVE : KVF_OL_CURVE, size, id) < 0 ||
      ikvfOlEnum(writer, KVF_OL_PRIMARY, -1, code, kvfOlCurveTypeNames) < 0 ||
      (size > 2 && ikvfOlU8(writer, KVF_OL_CURVE_FLAG, -1, flag) < 0) ||
      (code > 0 && typeFields(writer, c, dims, trimInto) < 0) ||
      (range && ikvfOlGeometry(writer, KVF_OL_RANGE, -1, 2, t) < 0) ||
      ikvfOlEnum(writer, KVF_OL_SECONDARY, -1, 0, kvfOlCurveTypeNames) < 0)
    return -1;
  return ikvfOlEnd(writer, ps ? KVF_OL_PSCURVE : KVF_OL_CURVE);
}

} // namespace

// Must run before a curve is numbered afresh, because numberCurve takes an id of zero or more as
// already given. Members are cleared along with their composite.
void ikvfOlCurveIdReset(kglCurve *curve) {
  if (!curve) return;
  curve->id = -1;
  if (curve->type == KGL_CURVE_COMPOSITE && curve->data)
    for (int i = 0; i < listOf(curve)->count; ++i) ikvfOlCurveIdReset(listOf(curve)->curves[i]);
}

int32_t ikvfOlCurveNumber(kvfOlWriter *writer, kglCurve *curve) {
  return numberCurve(writer, curve, false);
}

int32_t ikvfOlPsCurveNumber(kvfOlWriter *writer, kglCurve *curve) {
  return numberCurve(writer, curve, true);
}

int ikvfOlCurveWrite(kvfOlWriter *writer, kglCurve *curve) {
  return writeCurve(writer, curve, false);
}

int ikvfOlPsCurveWrite(kvfOlWriter *writer, kglCurve *curve) {
  return writeCurve(writer, curve, true);
}

// ---- surfaces ----------------------------------------------------------------------------

namespace {

// Translates the kit's flag bits to the file's. Bits 0x4, 0x80 and 0x100 of the result also decide
// whether offset, u range and v range are written, so size and fields both go by this word. Kit
// flags 0x24, for example, become 0x84: offset and u range.
uint32_t surfaceFlags(const kglSurface *s) {
  uint32_t f = 0;
  if (s->flags & 0x4) f |= 0x4;
  if (s->flags & 0x200) f |= 0x8;
  if (s->flags & 0x2000) f |= 0x10;
  if (s->flags & 0x20) f |= 0x80;
  if (s->flags & 0x80) f |= 0x100;
  return f;
}

// The fixed part is the rational byte and six 32-bit integers, the 25 bytes counted in
// surfaceTypeSize.
int nurbSurfaceFields(kvfOlWriter *writer, const knrbSurface *n) {
  const knrbKnots *u = n->uKnots, *v = n->vKnots;
  if (ikvfOlU8(writer, KVF_OL_RATIONAL, -1, n->rational) < 0 ||
      ikvfOlI32(writer, KVF_OL_ORDER_U, -1, u->order) < 0 ||
      ikvfOlI32(writer, KVF_OL_KNOT_COUNT_U, -1, u->count) < 0)
    return -1;
  for (int i = 0; i < u->count; ++i)
    if (ikvfOlGeometry(writer, KVF_OL_KNOT_U, i, 1, &u->knots[i]) < 0) return -1;
  if (ikvfOlI32(writer, KVF_OL_ORDER_V, -1, v->order) < 0 ||
      ikvfOlI32(writer, KVF_OL_KNOT_COUNT_V, -1, v->count) < 0)
    return -1;
  for (int i = 0; i < v->count; ++i)
    if (ikvfOlGeometry(writer, KVF_OL_KNOT_V, i, 1, &v->knots[i]) < 0) return -1;
  const knrbControlNet *net = n->net;
  if (ikvfOlI32(writer, KVF_OL_CONTROL_POINT_COUNT_U, -1, net->uCount) < 0 ||
      ikvfOlI32(writer, KVF_OL_CONTROL_POINT_COUNT_V, -1, net->vCount) < 0)
    return -1;
  // The v index runs fastest. Each point is written with four values, and unlike the knots it is
  // given no index.
  for (int i = 0; i < net->uCount; ++i)
    for (int j = 0; j < net->vCount; ++j)
      if (ikvfOlGeometry(writer, KVF_OL_CONTROL_POINT, -1, 4, net->rows[i][j]) < 0) return -1;
  return 0;
}

using Vec = const double *;

// Writes three-component vectors in the order listed, so the lists in the callers fix the field
// order of the record.
int vectors(kvfOlWriter *writer, std::initializer_list<std::pair<int, Vec>> fields) {
  for (const auto &[tag, v] : fields)
    if (ikvfOlGeometry(writer, tag, -1, 3, v) < 0) return -1;
  return 0;
}

int frameFields(kvfOlWriter *writer, const kglFrameData *f) {
  return vectors(writer, {{KVF_OL_POINT, f->origin},
                          {KVF_OL_AXIS_X, f->axisX},
                          {KVF_OL_AXIS_Y, f->axisY},
                          {KVF_OL_AXIS_Z, f->axisZ}});
}

// The start radius and the end radius (start plus the stored difference).
int coneFields(kvfOlWriter *writer, const kglConeData *c) {
  // The file takes both radii, not the difference: radius0 2 and radiusSlope 3 are written as 2
  // and 5.
  double scale[2] = {c->radius0, c->radius0 + c->radiusSlope};
  if (vectors(writer, {{KVF_OL_POINT, c->origin},
                       {KVF_OL_AXIS_X, c->axisX},
                       {KVF_OL_AXIS_Y, c->axisY},
                       {KVF_OL_AXIS_Z, c->axisZ}}) < 0)
    return -1;
  return ikvfOlGeometry(writer, KVF_OL_SCALE_Z, -1, 2, scale);
}

int torusFields(kvfOlWriter *writer, const kglTorusData *t) {
  return vectors(writer, {{KVF_OL_POINT, t->origin},
                          {KVF_OL_MAJOR_AXIS_X, t->majorAxisX},
                          {KVF_OL_MAJOR_AXIS_Y, t->majorAxisY},
                          {KVF_OL_MAJOR_AXIS_Z, t->majorAxisZ},
                          {KVF_OL_MINOR_AXIS_X, t->minorAxisX},
                          {KVF_OL_MINOR_AXIS_Y, t->minorAxisY},
                          {KVF_OL_MINOR_AXIS_Z, t->minorAxisZ}});
}

// The curves a surface holds get their numbers as its record is written.
int curveField(kvfOlWriter *writer, int tag, kglCurve *curve) {
  // A curve numbered earlier keeps its number, and an absent curve is written as -1. Because
  // numbers are handed out here, the order in which surfaces are written settles the order of
  // their curves.
  return ikvfOlI32(writer, tag, -1, ikvfOlCurveNumber(writer, curve));
}

// The default branch casts to torus data, so the type must have passed knownSurface first, as it
// has in surfaceGeometry.
int surfaceTypeFields(kvfOlWriter *writer, const kglSurface *s) {
  switch (s->type) {
    case KGL_SURFACE_CONE:
      return coneFields(writer, static_cast<const kglConeData *>(s->data));
    case KGL_SURFACE_CYLINDER:
    case KGL_SURFACE_SPHERE:
      return frameFields(writer, static_cast<const kglFrameData *>(s->data));
    case KGL_SURFACE_EXTRUDE: {
      const kglExtrudeData *e = static_cast<const kglExtrudeData *>(s->data);
      if (ikvfOlGeometry(writer, KVF_OL_DIRECTION, -1, 3, e->direction) < 0) return -1;
      return curveField(writer, KVF_OL_CURVE, e->curve);
    }
    case KGL_SURFACE_NURB:
      return nurbSurfaceFields(writer, static_cast<const knrbSurface *>(s->data));
    case KGL_SURFACE_PLANE: {
      const kglPlaneData *p = static_cast<const kglPlaneData *>(s->data);
      return vectors(writer, {{KVF_OL_POINT, p->origin},
                              {KVF_OL_AXIS_X, p->axisX},
                              {KVF_OL_AXIS_Y, p->axisY},
                              {KVF_OL_AXIS_Z, p->normal}});
    }
    case KGL_SURFACE_REVOLVE: {
      const kglRevolveData *r = static_cast<const kglRevolveData *>(s->data);
      if (vectors(writer, {{KVF_OL_POINT, r->point}, {KVF_OL_AXIS, r->axis}}) < 0) return -1;
      return curveField(writer, KVF_OL_CURVE, r->curve);
    }
    case KGL_SURFACE_RULED: {
      const kglRuledData *r = static_cast<const kglRuledData *>(s->data);
      // curve1 is numbered before curve2, the order in which ikvfOlSurfaceCurves hands them out.
      if (curveField(writer, KVF_OL_CURVE1, r->curve1) < 0) return -1;
      return curveField(writer, KVF_OL_CURVE2, r->curve2);
    }
    default: // torus, the last of the known types
      return torusFields(writer, static_cast<const kglTorusData *>(s->data));
  }
}

// Bytes of a surface's type fields.
uint64_t surfaceTypeSize(const kglSurface *s, uint64_t w) {
  // Must agree with surfaceTypeFields type by type. A cone, for one, is four vectors and two
  // radii, 14 values, and a torus seven vectors, 21 values.
  switch (s->type) {
    case KGL_SURFACE_CONE:
      return 14 * w;
    case KGL_SURFACE_EXTRUDE:
      return 3 * w + 4;
    case KGL_SURFACE_NURB: {
      const knrbSurface *n = static_cast<const knrbSurface *>(s->data);
      uint64_t points =
          static_cast<uint64_t>(n->net->uCount) * static_cast<uint64_t>(n->net->vCount);
      return w * (static_cast<uint64_t>(n->uKnots->count + n->vKnots->count) + 4 * points) + 25;
    }
    case KGL_SURFACE_REVOLVE:
      return 6 * w + 4;
    case KGL_SURFACE_RULED:
      return 8;
    case KGL_SURFACE_TORUS:
      return 21 * w;
    default: // cylinder, plane and sphere: a frame of four vectors
      return 12 * w;
  }
}

bool knownSurface(const kglSurface *s) {
  // Relies on the kit's surface types being consecutive from cone to torus.
  return s->type >= KGL_SURFACE_CONE && s->type <= KGL_SURFACE_TORUS;
}

// One surface's geometry: the type code, the flag word, its type fields,
// offset and ranges; an absent surface is the code 0 alone.
int surfaceGeometry(kvfOlWriter *writer, int tag, const kglSurface *s) {
  // These two exits write a single byte, and ikvfOlSurfaceSize returns 1 under the same
  // conditions; they have to be changed together.
  if (!s || !s->data) return ikvfOlEnum(writer, tag, -1, 0, kvfOlSurfaceTypeNames);
  if (!knownSurface(s)) {
    kpgError(KVF_OL_ERROR_SURFACE_TYPE, 1, "Unknown surface type %d\n", s->type);
    return ikvfOlEnum(writer, tag, -1, 0, kvfOlSurfaceTypeNames);
  }
  uint32_t flags = surfaceFlags(s);
  if (ikvfOlEnum(writer, tag, -1, s->type, kvfOlSurfaceTypeNames) < 0 ||
      ikvfOlU16(writer, KVF_OL_SURFACE_FLAG, -1, flags) < 0 || surfaceTypeFields(writer, s) < 0)
    return -1;
  // The optional fields follow in the order offset, u range, v range, each present only if its bit
  // is set in the flag word already written.
  return ((flags & 0x4) && ikvfOlGeometry(writer, KVF_OL_OFFSET, -1, 1, &s->offset) < 0) ||
                 ((flags & 0x80) && ikvfOlGeometry(writer, KVF_OL_RANGE_U, -1, 2, s->rangeU) < 0) ||
                 ((flags & 0x100) && ikvfOlGeometry(writer, KVF_OL_RANGE_V, -1, 2, s->rangeV) < 0)
             ? -1
             : 0;
}

} // namespace

// Fills only as many entries as it returns and leaves the rest untouched. An entry can be null if
// the surface has no curve there.
int ikvfOlSurfaceCurves(const kglSurface *s, kglCurve *curves[2]) {
  if (!s || !s->data) return 0;
  switch (s->type) {
    case KGL_SURFACE_EXTRUDE:
      curves[0] = static_cast<const kglExtrudeData *>(s->data)->curve;
      return 1;
    case KGL_SURFACE_REVOLVE:
      curves[0] = static_cast<const kglRevolveData *>(s->data)->curve;
      return 1;
    case KGL_SURFACE_RULED:
      curves[0] = static_cast<const kglRuledData *>(s->data)->curve1;
      curves[1] = static_cast<const kglRuledData *>(s->data)->curve2;
      return 2;
    default:
      return 0;
  }
}

int64_t ikvfOlSurfaceSize(const kvfOlWriter *writer, const kglSurface *s, uint32_t *flags) {
  *flags = 0;
  if (!s || !s->data || !knownSurface(s)) return 1; // the type code alone
  uint64_t w = static_cast<uint64_t>(writer->width);
  *flags = surfaceFlags(s);
  // The 3 is the type code and the 16-bit flag word. At width 8 a cylinder with offset and u range
  // takes 96 + 3 + 8 + 16 = 123 bytes.
  uint64_t size = surfaceTypeSize(s, w) + 3 + ((*flags & 0x4) ? w : 0) +
                  ((*flags & 0x80) ? 2 * w : 0) + ((*flags & 0x100) ? 2 * w : 0);
  return static_cast<int64_t>(size);
}

int ikvfOlSurfaceWrite(kvfOlWriter *writer, kglSurface *surface, kglSurface *secondary) {
  uint32_t flags;
  // The record holds both geometries, so the sizes are added; with neither surface present it is 2
  // bytes. The flag words are not used here, as surfaceGeometry works them out again, so both
  // calls can share one variable.
  int64_t size =
      ikvfOlSurfaceSize(writer, surface, &flags) + ikvfOlSurfaceSize(writer, secondary, &flags);
  if (ikvfOlBegin(writer, KVF_OL_SURFACE, static_cast<uint64_t>(size), ikvfOlSurfaceId(surface)) <
          0 ||
      surfaceGeometry(writer, KVF_OL_PRIMARY, surface) < 0 ||
      surfaceGeometry(writer, KVF_OL_SECONDARY, secondary) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_SURFACE);
}
