// The OL v4 keyword file's records of surfaces, trimming loops, curves and
// meshes. Surfaces the format cannot express are left out (the face's NURBS
// form stands for them); curves it cannot express go out in NURBS form.
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "ikvf.h"
#include "knrb.h"
#include "kvf_olv4.h"

namespace {

// Many keywords are not listed but reached by adding to one that is. K_NURB_SURFACE + 1 closes
// that record, K_DEGREE + 1 and + 2 are the U and V degrees (71 and 72), K_NON_RATIONAL + 1 is the
// rational mark, and K_END_LINE + 1 and + 2 close arcs and ellipses. A changed value here
// therefore moves its derived codes too.
enum : int {
  K_LINE = 11,
  K_ARC = 12,
  K_ELLIPSE = 13,
  K_END1 = 15,
  K_END2 = 16,
  K_DIRECTION = 17,
  K_NURB_CURVE = 26,
  K_NURB_SURFACE = 30,
  K_LOOP2D = 32,
  K_PLANE = 34,
  K_CYLINDER = 35,
  K_CONE = 36,
  K_SPHERE = 37,
  K_PS_NURBC = 39,
  K_POLYLINE = 43,
  K_END_LINE = 45,
  K_OUTER_LOOP2D = 57,
  K_CONTROL_POINTS = 69,
  K_DEGREE = 70,
  K_NON_RATIONAL = 73,
  K_KNOTS = 75,
  K_BOUNDS = 78,
  K_UVMIN = 79,
  K_UVMAX = 80,
};

// Only the presence of the variable counts, so a switch set to 0 is still on.
bool envSet(const char *name) { return std::getenv(name) != nullptr; }

// Tested once per process, as the switches are meant for a whole run.
bool curvesAlsoAsNurbs() {
  static const bool on = envSet("kvfOL_USE_CURVETONURB");
  return on;
}
bool compositesAlsoAsNurbs() {
  static const bool on = envSet("kvfOL_USE_COMPTONURB");
  return on;
}

int line(kvfOlV4Writer *w, int code) { return kvfOlV4KeywordWrite(w, code, 1); }

int vector(kvfOlV4Writer *w, const double v[3]) { return kvfOlV4DoublesWrite(w, 3, v); }

// The two file forms differ here: binary takes a plain integer 0 or 1 with no keyword, ASCII takes
// keyword 73 or 74 and no value.
int rational(kvfOlV4Writer *w, int isRational) {
  if (!w->ascii) return kfuFileWriteInt(w->file, isRational ? 1 : 0) < 0 ? -1 : 0;
  return line(w, isRational ? K_NON_RATIONAL + 1 : K_NON_RATIONAL);
}

// A knot vector: keyword with the count, then the knots ten to a line.
int knots(kvfOlV4Writer *w, int code, const knrbKnots *k) {
  // The count goes first, so a vector of 23 knots is its keyword with 23, then rows of 10, 10 and
  // 3.
  if (kvfOlV4KeywordSizeWrite(w, code, k->count) < 0) return -1;
  for (int i = 0; i < k->count; i += 10)
    if (kvfOlV4DoublesWrite(w, k->count - i < 10 ? k->count - i : 10, k->knots + i) < 0) return -1;
  return 0;
}

int labelled(kvfOlV4Writer *w, int code, int count, const double *values) {
  if (kvfOlV4KeywordWrite(w, code, 0) < 0) return -1;
  return kvfOlV4DoublesWrite(w, count, values);
}

} // namespace

// ---- surfaces ------------------------------------------------------------------------------

int kvfOlV4RangeWrite(kvfOlV4Writer *w, uint32_t flags, const double u[2], const double v[2]) {
  // Ranges come in per direction and go out as corners: u 0..2 with v 5..9 gives the low corner
  // (0, 5) and the high corner (2, 9).
  double low[2] = {u[0], v[0]}, high[2] = {u[1], v[1]};
  // A reversed surface is marked by the sign alone; its range is written unchanged.
  if (kvfOlV4KeywordIntWrite(w, K_DIRECTION, (flags & KGL_SURFACE_REVERSED) ? -1 : 1, 1) < 0 ||
      labelled(w, K_UVMIN, 2, low) < 0)
    return -1;
  return labelled(w, K_UVMAX, 2, high);
}

// Reads the surface data without a null test, so the caller must have made sure there is some. The
// sense and range come from the arguments, not from the surface.
int kvfOlV4NurbSurfaceWrite(kvfOlV4Writer *w, kglSurface *surface, uint32_t flags,
                            const double u[2], const double v[2]) {
  const knrbSurface *n = static_cast<const knrbSurface *>(surface->data);
  const knrbControlNet *net = n->net;
  int32_t counts[2] = {net->uCount, net->vCount};
  if (line(w, K_NURB_SURFACE) < 0 ||
      kvfOlV4KeywordIntWrite(w, K_DEGREE + 1, n->uKnots->order - 1, 1) < 0 ||
      kvfOlV4KeywordIntWrite(w, K_DEGREE + 2, n->vKnots->order - 1, 1) < 0 ||
      rational(w, n->rational) < 0 || knots(w, K_KNOTS + 1, n->uKnots) < 0 ||
      knots(w, K_KNOTS + 2, n->vKnots) < 0 || kvfOlV4KeywordWrite(w, K_CONTROL_POINTS, 0) < 0 ||
      kvfOlV4IntsWrite(w, 2, counts) < 0)
    return -1;
  // V runs inside U: a 2 by 3 net goes out as (0,0), (0,1), (0,2), (1,0) and so on. The reader in
  // olv5_elements.cpp relies on this order when it turns the net round.
  for (int i = 0; i < net->uCount; ++i)
    for (int j = 0; j < net->vCount; ++j)
      if (kvfOlV4DoublesWrite(w, n->rational ? 4 : 3, net->rows[i][j]) < 0) return -1;
  if (kvfOlV4RangeWrite(w, flags, u, v) < 0) return -1;
  return line(w, K_NURB_SURFACE + 1);
}

namespace {

// An analytic record: keyword, axis, X axis, origin, the shape values, the
// range with the scales given, end keyword.
struct Analytic {
  int code;
  const double *origin;
  // The axes as the surface holds them, which need not have unit length; their lengths carry radii
  // and parameter scales.
  const double *X, *Y, *Z;
  // Handed unchanged to kvfOlV4AxesCheck: 3 for a sphere, 1 for the other surfaces.
  int checkFlags;
};

int analyticWrite(kvfOlV4Writer *w, const kglSurface *s, const Analytic &a, int valueCount,
                  const double *values, double uScale, double vScale, const double unit[3][3]) {
  // The record holds unit axes, so the length taken out of an axis must go into the range instead.
  // A plane whose X axis has length 2 and whose U runs 0..3 is written with U 0..6.
  double u[2] = {s->rangeU[0] * uScale, s->rangeU[1] * uScale},
         v[2] = {s->rangeV[0] * vScale, s->rangeV[1] * vScale};
  // The Z axis goes before the X axis, and Y is not written at all.
  if (line(w, a.code) < 0 || vector(w, unit[2]) < 0 || vector(w, unit[0]) < 0 ||
      vector(w, a.origin) < 0)
    return -1;
  if (valueCount && kvfOlV4DoublesWrite(w, valueCount, values) < 0) return -1;
  if (kvfOlV4RangeWrite(w, s->flags, u, v) < 0) return -1;
  // Each analytic end keyword lies 14 above its start, as 34 and 48 for a plane. Success is 1
  // here, not 0, because 0 tells the callers that no record was written.
  return line(w, a.code + 14) < 0 ? -1 : 1;
}

// Each way of returning 0 comes before the first write, so a refused surface leaves nothing behind
// in the file.
int analyticSurfaceWrite(kvfOlV4Writer *w, const kglSurface *s) {
  Analytic a{};
  double values[2] = {0, 0};
  const kglConeData *cone = nullptr;
  switch (s->type) {
    case KGL_SURFACE_CONE:
      cone = static_cast<const kglConeData *>(s->data);
      // A cone of constant radius has no half-angle to give and is refused.
      if (cone->radiusSlope == 0) return 0;
      a = {K_CONE, cone->origin, cone->axisX, cone->axisY, cone->axisZ, 1};
      break;
    case KGL_SURFACE_CYLINDER:
    case KGL_SURFACE_SPHERE: {
      const kglFrameData *f = static_cast<const kglFrameData *>(s->data);
      bool sphere = s->type == KGL_SURFACE_SPHERE;
      a = {sphere ? K_SPHERE : K_CYLINDER, f->origin, f->axisX, f->axisY, f->axisZ, sphere ? 3 : 1};
      break;
    }
    case KGL_SURFACE_PLANE: {
      const kglPlaneData *p = static_cast<const kglPlaneData *>(s->data);
      a = {K_PLANE, p->origin, p->axisX, p->axisY, p->normal, 1};
      break;
    }
    default:
      return 0;
  }
  double unit[3][3], lengths[3];
  if (!kvfOlV4AxesCheck(a.checkFlags, a.X, a.Y, a.Z, unit[0], unit[1], unit[2], lengths)) return 0;
  switch (a.code) {
    case K_CONE:
      // Radius and slope are held relative to the X axis length, and the slope also to the Z axis
      // length. With X length 2, slope 0.5 and Z length 1 the half-angle is atan(1), or 45
      // degrees. V is scaled by the Z length to become a distance along the unit axis; U is an
      // angle and stays.
      values[0] = lengths[0] * cone->radius0;
      values[1] = std::atan(lengths[0] * cone->radiusSlope / lengths[2]);
      return analyticWrite(w, s, a, 2, values, 1, lengths[2], unit);
    case K_CYLINDER:
      // The X axis length is the radius, while V becomes a distance along the unit axis as for the
      // cone.
      values[0] = lengths[0];
      return analyticWrite(w, s, a, 1, values, 1, lengths[2], unit);
    case K_SPHERE:
      // Both sphere parameters are angles, so neither is scaled.
      values[0] = lengths[0];
      return analyticWrite(w, s, a, 1, values, 1, 1, unit);
    default: // plane
      return analyticWrite(w, s, a, 0, values, lengths[0], lengths[1], unit);
  }
}

} // namespace

// Returns 2 for a NURBS surface, 1 for an analytic one, 0 when nothing was written and -1 on a
// write failure.
int kvfOlV4SurfaceWrite(kvfOlV4Writer *w, kglFace *face) {
  kglSurface *s = face->surface;
  if (!s || !s->data) return 0;
  if (s->type == KGL_SURFACE_NURB)
    return kvfOlV4NurbSurfaceWrite(w, s, s->flags, s->rangeU, s->rangeV) < 0 ? -1 : 2;
  int r = analyticSurfaceWrite(w, s);
  // An analytic surface without loops is reported as 2 when the output asks for analytical
  // surfaces, although its record is the same.
  if (r == 1 && !face->loops && (w->output->outputFlags & KVF_OUTPUT_ANALYTICAL)) return 2;
  return r;
}

// ---- trimming loops ------------------------------------------------------------------------

namespace {

// Counts through nested composites: one plain member beside a composite of two gives 3. Null and
// degenerate curves add nothing, as they have no record.
int pieces(const kglCurve *c) {
  if (!c || (c->flags & KGL_CURVE_DEGENERATE_FLAG) || c->type == KGL_CURVE_DEGENERATE) return 0;
  if (c->type != KGL_CURVE_COMPOSITE || !c->data) return 1;
  const kglPointListData *list = static_cast<const kglPointListData *>(c->data);
  int n = 0;
  for (int i = 0; i < list->count; ++i) n += pieces(list->curves[i]);
  return n;
}

} // namespace

int kvfOlV4TrimLoopsWrite(kvfOlV4Writer *w, kglFace *face) {
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    int n = 0;
    // The loop keyword carries the number of curves ahead of them, so the coedges are walked once
    // to count and again to write.
    for (kglCoedge *c = loop->coedges; c; c = c->next) n += pieces(c->primaryPSCurve);
    // A loop with nothing to write gets no record, not an empty one.
    if (n == 0) continue;
    // Only a loop known to be inner gets K_LOOP2D; one of unknown type goes out as outer. Both
    // kinds share the end keyword K_LOOP2D + 1.
    int code = loop->type == KGL_LOOP_INNER ? K_LOOP2D : K_OUTER_LOOP2D;
    if (kvfOlV4KeywordSizeWrite(w, code, n) < 0) return -1;
    for (kglCoedge *c = loop->coedges; c; c = c->next)
      if (c->primaryPSCurve && kvfOlV4CurveWrite(w, c->primaryPSCurve, 1, 0, face->surface) < 0)
        return -1;
    if (line(w, K_LOOP2D + 1) < 0) return -1;
  }
  return 0;
}

// ---- curves --------------------------------------------------------------------------------

int kvfOlV4NurbCurveWrite(kvfOlV4Writer *w, kglCurve *curve, int space) {
  const knrbCurve *n = static_cast<const knrbCurve *>(curve->data);
  const knrbKnots *k = n->knots;
  int count = n->polygon->count;
  // Space 1 is the parameter space of a surface, space 0 the model space.
  bool ps = space == 1;
  if (line(w, ps ? K_PS_NURBC : K_NURB_CURVE) < 0 ||
      kvfOlV4KeywordIntWrite(w, K_DEGREE, k->order - 1, 1) < 0 || rational(w, n->rational) < 0 ||
      knots(w, K_KNOTS, k) < 0 || kvfOlV4KeywordSizeWrite(w, K_CONTROL_POINTS, count) < 0)
    return -1;
  for (int i = 0; i < count; ++i) {
    const double *p = n->polygon->points[i];
    // A parameter-space point has no third coordinate, so the weight moves up from index 3 to
    // follow x and y. Non-rational curves stop after the first two.
    double planar[3] = {p[0], p[1], p[3]};
    int r = ps ? kvfOlV4DoublesWrite(w, n->rational ? 3 : 2, planar)
               : kvfOlV4DoublesWrite(w, n->rational ? 4 : 3, p);
    if (r < 0) return -1;
  }
  // The parameter bounds, kept inside the knot vector of a short one.
  int first = k->order - 1 < 0 ? 0 : k->order - 1, last = count < k->count ? count : k->count - 1;
  // The bounds are the knots at index order - 1 and at the point count: a cubic of 4 points and 8
  // knots uses knots 3 and 4. With no knots both bounds are 0.
  if (first >= k->count) first = k->count - 1;
  double bounds[2] = {k->count > 0 ? k->knots[first] : 0, k->count > 0 ? k->knots[last] : 0};
  // Only the parameter-space record states its bounds. The model-space one gives a direction and
  // the two points evaluated at those bounds.
  if (ps) {
    if (labelled(w, K_BOUNDS, 2, bounds) < 0) return -1;
    return line(w, K_PS_NURBC + 1);
  }
  double s[3], e[3];
  knrbCurveGetPoint(n, bounds[0], s);
  knrbCurveGetPoint(n, bounds[1], e);
  if (kvfOlV4KeywordIntWrite(w, K_DIRECTION, 1, 1) < 0 || labelled(w, K_END1, 3, s) < 0 ||
      labelled(w, K_END2, 3, e) < 0)
    return -1;
  return line(w, K_NURB_CURVE + 1);
}

int kvfOlV4PolylineWrite(kvfOlV4Writer *w, int count, const double (*points)[3]) {
  if (kvfOlV4KeywordSizeWrite(w, K_POLYLINE, count) < 0) return -1;
  for (int i = 0; i < count; ++i)
    if (vector(w, points[i]) < 0) return -1;
  return line(w, K_POLYLINE + 1);
}

namespace {

// The curve in NURBS form: 0 written, 1 when it has none, -1 write failure.
int nurbForm(kvfOlV4Writer *w, kglCurve *curve, int space) {
  // A curve already in NURBS form is written directly; any other is converted over its own range
  // into a temporary, which is released whether or not the write succeeds.
  if (curve->type == KGL_CURVE_NURB) return kvfOlV4NurbCurveWrite(w, curve, space) < 0 ? -1 : 0;
  double range[2] = {curve->t0, curve->t1};
  kglCurve *nurb = kglCurveToNurb(curve, range);
  if (!nurb) return 1;
  int r = kvfOlV4NurbCurveWrite(w, nurb, space);
  kglCurveRelease(nurb);
  return r < 0 ? -1 : 0;
}

// After an own record: the NURBS form as well when the run asks for it.
int alsoNurb(kvfOlV4Writer *w, kglCurve *curve, int r) {
  // Adds nothing after a record that was refused or failed. A curve that has no NURBS form still
  // counts as written, since its own record stands; passing on 1 would send kvfOlV4CurveWrite into
  // its fallback.
  if (r != 0 || !curvesAlsoAsNurbs()) return r;
  return nurbForm(w, curve, 0) < 0 ? -1 : 0;
}

int endsOf(const kglCurve *curve, double s[3], double e[3]) {
  return kglCurveGetPoint(curve, curve->t0, s) < 0 || kglCurveGetPoint(curve, curve->t1, e) < 0 ? -1
                                                                                                : 0;
}

int tail(kvfOlV4Writer *w, const double s[3], const double e[3], int endCode) {
  if (kvfOlV4KeywordIntWrite(w, K_DIRECTION, 1, 1) < 0 || labelled(w, K_END1, 3, s) < 0 ||
      labelled(w, K_END2, 3, e) < 0)
    return -1;
  return line(w, endCode);
}

int lineWrite(kvfOlV4Writer *w, kglCurve *curve) {
  double s[3], e[3];
  // The ends are evaluated before the first write, so that returning 1 lets the caller use the
  // NURBS form with no half-written line before it.
  if (endsOf(curve, s, e) < 0) return 1;
  if (line(w, K_LINE) < 0 || vector(w, s) < 0 || vector(w, e) < 0) return -1;
  return tail(w, s, e, K_END_LINE);
}

// 1 when the conic's axes do not make a frame (it goes out in NURBS form).
int conicWrite(kvfOlV4Writer *w, kglCurve *curve) {
  const kglConicData *c = static_cast<const kglConicData *>(curve->data);
  double unit[3][3], lengths[3], s[3], e[3];
  if (!kvfOlV4AxesCheck(0, c->axisX, c->axisY, c->axisZ, unit[0], unit[1], unit[2], lengths) ||
      endsOf(curve, s, e) < 0)
    return 1;
  // The axis lengths decide, not the curve's type, and the comparison is exact: 5 and 5 make an
  // arc with one radius, 5 and 5.0001 an ellipse with two. The parameter range leads the values in
  // both.
  bool arc = lengths[0] == lengths[1];
  double values[4] = {curve->t0, curve->t1, lengths[0], lengths[1]};
  if (line(w, arc ? K_ARC : K_ELLIPSE) < 0 || vector(w, unit[0]) < 0 || vector(w, unit[1]) < 0 ||
      vector(w, c->point) < 0 || kvfOlV4DoublesWrite(w, arc ? 3 : 4, values) < 0)
    return -1;
  return tail(w, s, e, arc ? K_END_LINE + 1 : K_END_LINE + 2);
}

int polylineWrite(kvfOlV4Writer *w, kglCurve *curve) {
  const kglPointListData *list = static_cast<const kglPointListData *>(curve->data);
  // Parameters count points, so a list of 5 is whole when its range is 0..4 and its points can go
  // out directly. For a trimmed range an edge is made on the curve to work out the points.
  if (curve->t0 == 0 && curve->t1 == list->count - 1)
    return kvfOlV4PolylineWrite(w, list->count, list->points) < 0 ? -1 : 0;
  kglEdge *edge = kglEdgeCreate(curve);
  double(*points)[3] = nullptr;
  int n = edge ? kglEdgeGetPoints(edge, &points) : -1;
  // Fewer than two points make no polyline and give 1, which leads to the NURBS form. The point
  // array belongs to this method and is freed on every path, as is the edge.
  int r = n >= 2 ? (kvfOlV4PolylineWrite(w, n, points) < 0 ? -1 : 0) : 1;
  std::free(points);
  if (edge) kglEdgeRelease(edge);
  return r;
}

// Declared early because the calls form a circle: a composite writes its members through
// kvfOlV4CurveWrite, which comes back through ownRecord for nested composites.
int compositeWrite(kvfOlV4Writer *w, kglCurve *curve, int space, kglSurface *surface);

// The record of a curve of its own type: 0 written, 1 not, -1 failure.
int ownRecord(kvfOlV4Writer *w, kglCurve *curve, int space, kglSurface *surface) {
  if (curve->type == KGL_CURVE_COMPOSITE) return compositeWrite(w, curve, space, surface);
  if (curve->type == KGL_CURVE_NURB) return kvfOlV4NurbCurveWrite(w, curve, space) < 0 ? -1 : 0;
  // Composites and NURBS curves are handled above because they can be written in either space. The
  // other types have only model-space records, so in parameter space they are left to the NURBS
  // form.
  if (space == 1) return 1;
  switch (curve->type) {
    case KGL_CURVE_LINE:
      return alsoNurb(w, curve, lineWrite(w, curve));
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      return alsoNurb(w, curve, conicWrite(w, curve));
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST:
      return alsoNurb(w, curve, polylineWrite(w, curve));
    default:
      kpgWarning(2, "Cannot write out kglCurve type %d\n", curve->type);
      return 1;
  }
}

// Writes the members the composite's range covers, each narrowed to the part
// of it covered; 1 when a member cannot be written on its own.
int compositeWrite(kvfOlV4Writer *w, kglCurve *curve, int space, kglSurface *surface) {
  const kglPointListData *list = static_cast<const kglPointListData *>(curve->data);
  if (!list || list->count <= 0) return 1;
  // Member i covers the parameters i to i + 1. A range of 0.5 to 2.25 takes members 0 to 2, the
  // first from its middle on and the last up to its first quarter.
  int first = static_cast<int>(std::floor(curve->t0)), end = static_cast<int>(std::ceil(curve->t1));
  if (first < 0) first = 0;
  if (end > list->count) end = list->count;
  bool reversed = curve->flags & KGL_CURVE_REVERSED;
  for (int step = 0; step < end - first; ++step) {
    int i = reversed ? end - 1 - step : first + step;
    kglCurve *m = list->curves[i];
    if (!m) return 1;
    double r0 = m->t0, r1 = m->t1;
    uint32_t flags = m->flags;
    // Both cuts are worked out from the saved range, so they can fall on one member: a composite
    // range of 1.25 to 1.75 narrows member 1 from 0..4 to 1..3.
    if (curve->t0 > i) m->t0 = r0 + (r1 - r0) * (curve->t0 - i);
    if (curve->t1 < i + 1) m->t1 = r0 + (r1 - r0) * (curve->t1 - i);
    // Reversal is toggled, not set, so a member that was itself reversed runs forward inside a
    // reversed composite.
    if (reversed) m->flags ^= KGL_CURVE_REVERSED;
    int r = kvfOlV4CurveWrite(w, m, space, 1, surface);
    // The member is changed in place for the call, so it must be restored before the result is
    // tested; an early return would otherwise leave the model's curve narrowed.
    m->t0 = r0, m->t1 = r1, m->flags = flags;
    if (r != 0) return r;
  }
  if (space == 0 && compositesAlsoAsNurbs()) return nurbForm(w, curve, 0) < 0 ? -1 : 0;
  return 0;
}

} // namespace

// Returns 0 when written, 1 when the curve has no record and -1 on a write failure. A null or
// degenerate curve gives 0 with nothing written. With noFallback set, a curve without a record of
// its own gives 1 instead of going out in NURBS form.
int kvfOlV4CurveWrite(kvfOlV4Writer *w, kglCurve *curve, int space, int noFallback,
                      kglSurface *surface) {
  if (!curve || (curve->flags & KGL_CURVE_DEGENERATE_FLAG) || curve->type == KGL_CURVE_DEGENERATE)
    return 0;
  if (!curve->data) return 1;
  int r = ownRecord(w, curve, space, surface);
  if (r != 1 || noFallback) return r;
  return nurbForm(w, curve, space);
}

// ---- meshes --------------------------------------------------------------------------------

namespace {

int objectFaceSetWrite(kvfOlV4Writer *w, kotObject *object, const kpgAttributeList *attributes) {
  float colour[3];
  kvfOlV4AppearanceColour(object->appearance, colour);
  if (kvfOlV4ColourWrite(w, colour) < 0 || line(w, 20) < 0 ||
      kvfOlV4LayerIndexWrite(w, attributes) < 0)
    return -1;
  // Vertices are shared by address and numbered as first met. Triangles (A, B, C) and (C, B, D)
  // list A, B, C, D once each, and their corners go out as 0 2 1 and 2 3 1.
  std::unordered_map<const kotVertex *, int32_t> numbers;
  std::vector<const kotVertex *> order;
  int32_t triangles = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next, ++triangles)
    for (const kotVertex *v : t->vertices)
      if (numbers.emplace(v, static_cast<int32_t>(order.size())).second) order.push_back(v);
  int32_t count = static_cast<int32_t>(order.size());
  if (kvfOlV4KeywordSizeWrite(w, 21, count) < 0) return -1;
  for (const kotVertex *v : order)
    if (kvfOlV4FloatsWrite(w, 3, v->coord->position) < 0) return -1;
  // Normals follow the same order and count as the positions, as the two arrays are matched by
  // index and the reader refuses differing lengths.
  if (object->key & KOT_FORMAT_NORMAL) {
    if (kvfOlV4KeywordSizeWrite(w, 22, count) < 0) return -1;
    for (const kotVertex *v : order)
      if (kvfOlV4FloatsWrite(w, 3, v->values) < 0) return -1;
  }
  if (kvfOlV4KeywordSizeWrite(w, 23, triangles) < 0) return -1;
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    // The file's winding runs the other way round.
    int32_t corners[3] = {numbers[t->vertices[0]], numbers[t->vertices[2]],
                          numbers[t->vertices[1]]};
    if (kvfOlV4IntsWrite(w, 3, corners) < 0) return -1;
  }
  return line(w, 24);
}

} // namespace

int kvfOlV4FaceSetWrite(kvfOlV4Writer *w, kotLodGroup *lodGroup,
                        const kpgAttributeList *attributes) {
  for (kotLod *lod = lodGroup->lods; lod; lod = lod->next) {
    // Only the levels of detail that start at distance 0 are written; coarser ones for farther
    // viewing are skipped.
    if (lod->nearValue != 0) continue;
    // Each object becomes a facet set of its own, because colour is given once per set and belongs
    // to the object's appearance.
    for (kotObject *o = lod->objects; o; o = o->next)
      if (o->triangles && objectFaceSetWrite(w, o, attributes) < 0) return -1;
  }
  return 0;
}
