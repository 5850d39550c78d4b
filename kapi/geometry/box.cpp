// Bounding boxes of the analytic model: cheap estimates that sample curves
// and surfaces at a fixed number of points, or box curves exactly by their
// defining points, with option bits that spend the dearer treatment on the
// first contributing item only.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "ikgl.h"
#include "knrb.h"
#include "kot.h"

namespace {

// BOX_LOW_BYTE is a mask rather than an option: if any bit under it is set, curves and surfaces
// are sampled at more than their middle. The bits from 0x100 up lie outside the mask, so they
// choose which shell items are boxed without raising the sampling. BOX_FIRST and BOX_CONIC_POLYGON
// are changed on the way once an item has contributed.
enum : int {
  BOX_FIRST = 0x01,
  BOX_CONIC_POLYGON = 0x02,
  BOX_LOW_BYTE = 0xff,
  BOX_SEVEN = 0x08,
  BOX_EXACT = 0x10,
  BOX_NO_EDGE_LISTS = 0x100,
  BOX_NO_DATUMS = 0x200,
  BOX_MARKUPS = 0x400,
};

void grow(double box[6], const double p[3]) {
  for (int c = 0; c < 3; c++) {
    // The two tests are independent because the first point put into an empty box has to set both
    // the minimum and the maximum.
    if (p[c] < box[c]) box[c] = p[c];
    if (p[c] > box[c + 3]) box[c + 3] = p[c];
  }
}

void empty(double box[6]) {
  for (int c = 0; c < 3; c++) {
    // The box starts inside out, with minima above maxima, so the first point replaces all six
    // values.
    box[c] = KGL_NOT_SET;
    box[c + 3] = -KGL_NOT_SET;
  }
}

// One axis is enough, since grow handles all three together. A box of a single point has equal
// bounds and is not empty.
bool isEmpty(const double box[6]) { return box[0] > box[3]; }

void merge(double box[6], const double other[6]) {
  // Growing by the corners of an empty box would push the target out to KGL_NOT_SET on both sides.
  if (isEmpty(other)) return;
  grow(box, other);
  grow(box, other + 3);
}

const kglPointListData *listOf(const kglCurve *curve) {
  return static_cast<const kglPointListData *>(curve->data);
}

// The control polygon of the conic's arc over its range.
void conicBox(const kglCurve *curve, double box[6]) {
  auto *conic = static_cast<const kglConicData *>(curve->data);
  // A range of zero length has no arc to build a polygon for, so its single point is taken.
  if (curve->t0 == curve->t1) {
    double p[3];
    if (kglCurveGetPoint(curve, curve->t0, p) == 0) grow(box, p);
    return;
  }
  // The control points of an arc enclose it, so the box covers the whole arc but may be larger
  // than it. If no polygon can be made the box stays empty, and the caller falls back to sampling.
  knrbControlPolygon *polygon = knrbControlPolygonArc(1.0, curve->t0, curve->t1);
  if (!polygon) return;
  knrbControlPolygonMap(polygon, conic->point, conic->axisX, conic->axisY, conic->axisZ);
  kglControlPolygonAddBox(polygon, box);
  knrbControlPolygonFree(polygon);
}

void pointListBox(const kglCurve *curve, double box[6]) {
  const kglPointListData *list = listOf(curve);
  // Point i lies at parameter i, and the range is widened to whole points so that partly used
  // segments are covered: 1.2 to 2.5 takes points 1, 2 and 3. A range such as 2 to 2 takes none.
  double first = std::floor(curve->t0), last = std::ceil(curve->t1);
  if (first >= last) return;
  for (long i = (long)std::max(first, 0.0); i <= (long)last && i < list->count; i++)
    grow(box, list->points[i]);
}

// The exact box by type into box; false when the type has none.
bool exactBox(const kglCurve *curve, double box[6]) {
  switch (curve->type) {
    case KGL_CURVE_COMPOSITE: {
      const kglPointListData *list = listOf(curve);
      double members[6];
      // Members gather in a box of their own, so a member without an exact box makes the whole
      // composite fail without leaving a partial result in the caller's box.
      empty(members);
      // Member i covers parameters i to i + 1. A range of 0.5 to 2 ends at member 1, while 0.5 to
      // 2.1 reaches member 2. Members are boxed over their own full ranges.
      long last = (long)std::ceil(curve->t1) - 1;
      for (long i = (long)std::max(std::floor(curve->t0), 0.0); i <= last && i < list->count; i++)
        if (!list->curves[i] || !exactBox(list->curves[i], members)) return false;
      merge(box, members);
      return true;
    }
    case KGL_CURVE_DEGENERATE:
      grow(box, static_cast<const kglLineData *>(curve->data)->point);
      return true;
    case KGL_CURVE_LINE: {
      double p[3];
      for (double t : {curve->t0, curve->t1})
        if (kglCurveGetPoint(curve, t, p) == 0) grow(box, p);
      return true;
    }
    case KGL_CURVE_NURB:
      // The whole control polygon is used whatever the curve's range is, so a trimmed curve gets
      // the box of the untrimmed one.
      kglControlPolygonAddBox(static_cast<const knrbCurve *>(curve->data)->polygon, box);
      return true;
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST:
      pointListBox(curve, box);
      return true;
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE:
      conicBox(curve, box);
      return true;
    default:
      return false;
  }
}

void sampleCurve(const kglCurve *curve, int options, double box[6]) {
  double t0 = curve->t0, span = curve->t1 - t0, p[3];
  auto at = [&](double fraction) {
    if (kglCurveGetPoint(curve, t0 + fraction * span, p) == 0) grow(box, p);
  };
  // The middle is sampled in any case, the ends with any low bit, and four more points with
  // BOX_SEVEN or BOX_EXACT. For a range of 2 to 6 that is 4, then 2 and 6, then 3, 5, 3.3332 and
  // 4.6668. A bulge between samples can stay outside the box.
  at(0.5);
  if (options & BOX_LOW_BYTE) {
    at(0);
    at(1);
  }
  if (options & (BOX_SEVEN | BOX_EXACT))
    for (double fraction : {0.25, 0.75, 0.3333, 0.6667}) at(fraction);
}

// Grows by the surface's points at the pairs; true when any was evaluated.
bool surfacePoints(const kglSurface *surface, const double (*pairs)[2], int count, double box[6]) {
  bool any = false;
  for (int i = 0; i < count; i++) {
    double p[3];
    // Pairs that cannot be evaluated are passed over, and the result is false if that happens to
    // all of them.
    if (kglSurfaceGetPoint(surface, pairs[i], p) != 0) continue;
    grow(box, p);
    any = true;
  }
  return any;
}

// The coedge's share of a loop box when its edge has no curve: the face
// surface's points at its parameter-space curve's middle (and ends).
bool parameterCurveBox(const kglFace *face, const kglCurve *curve, int options, double box[6]) {
  if (!face || !face->surface) return false;
  double pairs[3][2], p[3];
  int count = 0;
  // The middle comes first so that the single-sample case takes it and not an end.
  double t[3] = {0.5 * (curve->t0 + curve->t1), curve->t0, curve->t1};
  for (int i = 0; i < ((options & BOX_LOW_BYTE) ? 3 : 1); i++) {
    if (kglCurveGetPoint(curve, t[i], p) != 0) continue;
    // The curve lives in the surface's parameter space, so its first two coordinates are u and v.
    // Points that fail leave no gap, as count moves on success alone.
    pairs[count][0] = p[0];
    pairs[count][1] = p[1];
    count++;
  }
  return surfacePoints(face->surface, pairs, count, box);
}

// The face rule; options are the shell's or the caller's.
bool faceBox(const kglFace *face, int options, double box[6]) {
  if (!face->surface) return false;
  bool contributed = false;
  // Without a low bit the loops are skipped and one sample at the middle of the surface stands for
  // the face.
  if ((options & BOX_LOW_BYTE) && face->loops) {
    for (const kglLoop *loop = face->loops; loop; loop = loop->next) {
      // A loop without coedges has no curves to follow, so the surface's own points are used.
      // Loops that are neither outer nor of unknown type count just under BOX_EXACT.
      bool given;
      if (!loop->coedges)
        given = ikglSurfaceAddBox(face->surface, options, box) == 0;
      else if (loop->type == KGL_LOOP_UNKNOWN || loop->type == KGL_LOOP_OUTER ||
               (options & BOX_EXACT))
        given = kglFaceLoopAddBox(face, loop, options, box) == 0;
      else
        continue;
      if (!given) continue;
      contributed = true;
      // One contributing loop is normally enough. With BOX_SEVEN or BOX_EXACT the remaining loops
      // are taken too, but without the two bits meant for the first item. The options are a local
      // copy, so the shell's word does not change here.
      if (!(options & (BOX_SEVEN | BOX_EXACT))) break;
      options &= ~(BOX_FIRST | BOX_CONIC_POLYGON);
    }
  }
  if (contributed) return true;
  // No loop gave anything, so the surface itself is sampled.
  return ikglSurfaceAddBox(face->surface, options, box) == 0;
}

// The once-per-shell change of the option word after its first contributing item.
void convertOnce(int &options, bool &converted) {
  // The caller holds the flag, so the change happens once however many items follow. For example
  // 0x01 becomes 0x00, which cuts later curves from three samples to one, while 0x02 becomes 0x01,
  // which trades the conic polygon for three samples.
  if (converted) return;
  converted = true;
  if (options & BOX_FIRST)
    options &= ~BOX_FIRST;
  else
    options = (options & ~BOX_CONIC_POLYGON) | BOX_FIRST;
}

// Edges from the last to the first, each by its curve.
bool edgesBox(kglEdge *const *edges, int count, int &options, bool &converted, double box[6]) {
  bool any = false;
  // The direction matters: the last usable edge gets the options as they came in. Null edges and
  // edges without a curve do not use up the change.
  for (int i = count - 1; i >= 0; i--) {
    if (!edges[i] || kglEdgeAddBox(edges[i], options, box) != 0) continue;
    any = true;
    convertOnce(options, converted);
  }
  return any;
}

template <typename F>
int eachShell(const kglRegion *region, F f) {
  // The result turns 0 as soon as one shell contributes, but the walk goes on through all shells
  // of this region and the ones linked after it.
  int result = -1;
  for (; region; region = region->next)
    for (kglShell *shell = region->shells; shell; shell = shell->next)
      if (f(shell) == 0) result = 0;
  return result;
}

} // namespace

int kglControlPolygonAddBox(const knrbControlPolygon *polygon, double box[6]) {
  if (!polygon || polygon->count <= 0) return -1;
  for (int i = 0; i < polygon->count; i++) {
    const double *h = polygon->points[i];
    // Points are homogeneous, with coordinates already multiplied by the weight, so {2, 4, 6, 2}
    // stands for the point 1, 2, 3. The weight must not be zero.
    double p[3] = {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    grow(box, p);
  }
  return 0;
}

int ikglCurveAddBox(const kglCurve *curve, int options, double box[6]) {
  if (!curve) return -1;
  // The exact and conic boxes read the curve's data by type, so both need a listed type and data
  // that is present. Other curves go straight to sampling.
  bool known = curve->type >= KGL_CURVE_CIRCLE && curve->type <= KGL_CURVE_PSLIST && curve->data;
  // A separate box shows whether a method really found something; an empty result, such as a point
  // list over a zero-length range, falls through to sampling.
  double exact[6];
  empty(exact);
  bool given = false;
  if (known && (options & BOX_EXACT)) given = exactBox(curve, exact);
  bool conic = curve->type == KGL_CURVE_CIRCLE || curve->type == KGL_CURVE_ELLIPSE;
  if (known && !given && conic && (options & BOX_CONIC_POLYGON)) {
    conicBox(curve, exact);
    given = true;
  }
  if (given && !isEmpty(exact)) {
    merge(box, exact);
    return 0;
  }
  sampleCurve(curve, options, box);
  return 0;
}

int kglCurveAddBox(const kglCurve *curve, int options, double box[6]) {
  return ikglCurveAddBox(curve, options, box);
}

int kglCurveGetBox(const kglCurve *curve, int options, double box[6]) {
  // This call starts from an empty box, while the Add calls grow what the caller passes in.
  empty(box);
  return ikglCurveAddBox(curve, options, box);
}

int kglCurveAddBoxComposite(const kglCurve *curve, int options, double box[6]) {
  // The type in the name is not checked: this and the next three calls share one path, which
  // chooses the method by the curve's stored type.
  return ikglCurveAddBox(curve, options, box);
}
int kglCurveAddBoxDegenerate(const kglCurve *curve, int options, double box[6]) {
  return ikglCurveAddBox(curve, options, box);
}
int kglCurveAddBoxLine(const kglCurve *curve, int options, double box[6]) {
  return ikglCurveAddBox(curve, options, box);
}
int kglCurveAddBoxNurb(const kglCurve *curve, int options, double box[6]) {
  return ikglCurveAddBox(curve, options, box);
}

int kglEdgeAddBox(const kglEdge *edge, int options, double box[6]) {
  if (!edge || !edge->curve) return -1;
  return ikglCurveAddBox(edge->curve, options, box);
}

int ikglSurfaceAddBox(const kglSurface *surface, int options, double box[6]) {
  // A plane still flagged as pending is refused before its ranges are read.
  if (!surface ||
      (surface->type == KGL_SURFACE_PLANE && (surface->flags & KGL_SURFACE_PLANE_PENDING)))
    return -1;
  const double *u = surface->rangeU, *v = surface->rangeV;
  // The middle stands first so that a count of 1 takes it alone. For u from 0 to 2 and v from 0 to
  // 4 it is (1, 2), followed by the four corners.
  double pairs[5][2] = {{0.5 * (u[0] + u[1]), 0.5 * (v[0] + v[1])},
                        {u[0], v[0]},
                        {u[1], v[0]},
                        {u[0], v[1]},
                        {u[1], v[1]}};
  // A surface that cannot be evaluated anywhere gives nothing.
  return surfacePoints(surface, pairs, (options & BOX_LOW_BYTE) ? 5 : 1, box) ? 0 : -1;
}

int kglSurfaceAddBox(const kglSurface *surface, int options, double box[6]) {
  return ikglSurfaceAddBox(surface, options, box);
}

int kglFaceLoopAddBox(const kglFace *face, const kglLoop *loop, int options, double box[6]) {
  if (!loop) return -1;
  bool any = false;
  for (const kglCoedge *coedge = loop->coedges; coedge; coedge = coedge->next) {
    bool given;
    // The edge's own curve is preferred; the parameter-space curve serves an edge without one and
    // needs the face's surface to give points in space.
    if (coedge->edge && coedge->edge->curve)
      given = ikglCurveAddBox(coedge->edge->curve, options, box) == 0;
    else if (coedge->primaryPSCurve)
      given = parameterCurveBox(face, coedge->primaryPSCurve, options, box);
    else
      continue;
    if (!given) continue;
    any = true;
    // The first contributing coedge gets the fuller treatment: with 0x01 it is sampled at three
    // points and the later ones at their middle. BOX_SEVEN and BOX_EXACT stay in force for all.
    options &= ~(BOX_FIRST | BOX_CONIC_POLYGON);
  }
  return any ? 0 : -1;
}

int kglLoopGetBox(const kglLoop *loop, int options, double box[6]) {
  if (!loop) return -1;
  // In spite of Get in the name the box is not emptied, so the caller must prepare it; the body
  // and body list calls below work the same way.
  return kglFaceLoopAddBox(loop->face, loop, options, box);
}

int kglFaceAddBox(const kglFace *face, int options, double box[6]) {
  if (!face) return -1;
  return faceBox(face, options, box) ? 0 : -1;
}

int kglMarkupAddBox(const kglMarkup *markup, double box[6]) {
  if (!markup) return 1;
  switch (markup->flags & KGL_MARKUP_DRAW_MASK) {
    case KGL_MARKUP_FLOATING:
      grow(box, markup->point);
      break;
    case KGL_MARKUP_PLANAR:
      if (markup->mesh) {
        kotBox mesh;
        kotBoxReset(&mesh);
        kotLodGroupAccumulateBBox(markup->mesh, &mesh);
        // A mesh without any geometry leaves the reset box inside out, and its corners must not be
        // added.
        if (mesh.min[0] <= mesh.max[0]) {
          double lo[3] = {mesh.min[0], mesh.min[1], mesh.min[2]};
          double hi[3] = {mesh.max[0], mesh.max[1], mesh.max[2]};
          grow(box, lo);
          grow(box, hi);
        }
      }
      break;
    default: // placement and screen markups have no place of their own
      break;
  }
  for (int i = 0; i < markup->leaderCount; i++) {
    const kglLeader &leader = markup->leaders[i];
    // Leaders of other types, or without points, are passed over along with their separate end
    // point.
    if (leader.type != 0 || leader.pointCount < 1 || !leader.points) continue;
    for (int k = 0; k < leader.pointCount; k++) grow(box, leader.points[k]);
    if (leader.flags & KGL_LEADER_POINT_SET) grow(box, leader.point);
  }
  return 1;
}

int kglShellAddBox(const kglShell *shell, int options, double box[6]) {
  if (!shell) return -1;
  // One converted flag serves faces, wireframes, edge lists and markups, so a shell has a single
  // first item. The option word is this call's own copy, and the next shell starts afresh from the
  // caller's.
  bool converted = false, faces = false, edges = false, datums = false;
  for (const kglFace *face = shell->faces; face; face = face->next) {
    if (!faceBox(face, options, box)) continue;
    faces = true;
    convertOnce(options, converted);
  }
  // Wireframes stand in just when no face contributed, whereas edge lists are added beside the
  // faces unless switched off.
  if (!faces)
    for (const kglWireframe *w = shell->wireframes; w; w = w->next)
      edges |= edgesBox(w->edges, w->count, options, converted, box);
  if (!(options & BOX_NO_EDGE_LISTS))
    for (const kglEdgeList *list = shell->edgeLists; list; list = list->next)
      edges |= edgesBox(list->edges, list->edgeCount, options, converted, box);
  // Datums are grown by their origin points alone and leave the option word unchanged, yet they
  // are enough to make the call succeed.
  if (!(options & BOX_NO_DATUMS)) {
    for (const kglDatumPoint *d = shell->datumPoints; d; d = d->next, datums = true)
      grow(box, d->point);
    for (const kglDatumAxis *d = shell->datumAxes; d; d = d->next, datums = true)
      grow(box, d->point);
    for (const kglDatumCsys *d = shell->datumCsys; d; d = d->next, datums = true)
      grow(box, d->point);
  }
  // Markups enlarge the box but do not count towards the result, so a shell with markups alone
  // still returns -1.
  if (options & BOX_MARKUPS)
    for (const kglMarkup *m = shell->markups; m; m = m->next) {
      kglMarkupAddBox(m, box);
      convertOnce(options, converted);
    }
  return faces || edges || datums ? 0 : -1;
}

int kglRegionAddBox(const kglRegion *region, int options, double box[6]) {
  if (!region) return -1;
  int result = -1;
  // Just this region's shells are visited; kglBodyGetBox is the one that follows the chain of
  // regions.
  for (kglShell *shell = region->shells; shell; shell = shell->next)
    if (kglShellAddBox(shell, options, box) == 0) result = 0;
  return result;
}

int kglBodyGetBox(const kglBody *body, int options, double box[6]) {
  if (!body) return -1;
  return eachShell(body->regions, [&](kglShell *s) { return kglShellAddBox(s, options, box); });
}

int kglBodyListGetBox(kglBody *const *first, int options, double box[6]) {
  int result = -1;
  // The argument is the address of the list head, so both a null address and an empty list give
  // -1.
  for (const kglBody *body = first ? *first : nullptr; body; body = body->next)
    if (kglBodyGetBox(body, options, box) == 0) result = 0;
  return result;
}

int kglShapeGetBox(kglBody *const *bodies, int options, double box[6]) {
  // The box is emptied before the null test, so the caller gets a defined, empty box even when the
  // result is -1.
  empty(box);
  if (!bodies) return -1;
  return kglBodyListGetBox(bodies, options, box);
}
