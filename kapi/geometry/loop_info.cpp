// Loop records of the loop preparation: the normalised parameter units, the
// record of one loop with its missing curves filled in both directions, the
// face's default rectangle with edges and pole sides, and the bridges over
// the gaps that remain between consecutive coedges.
#include <algorithm>
#include <cstdlib>

#include "ikgl.h"
#include "knrb.h"

namespace {

// Turns a loop into a record of parallel arrays: coedges, their curves and the curves' end points
// in units where the surface's span runs from 0 to 1. Creation fills an empty loop with the
// default rectangle, checks the coedges, sets the units, derives whichever of edge and parameter
// curve is missing, and then measures the result. The units must be set before end points are
// stored. Bridging works later from these stored points and adds coedges to the loop, but not to
// the record.
constexpr double TWO_PI = 6.283185307179586;
constexpr double SAME = 1e-5; // coincidence in normalised units

// This is the span of the curve's parameter, not its arc length.
double curveLength(const kglCurve *curve) { return curve ? curve->t1 - curve->t0 : 0; }

} // namespace

// A surface flagged closed where its type cannot close is bad input for this
// face or curve alone, not for the process: reported, never fatal.
bool ikglSurfaceClosedSpan(const kglSurface *s, int direction, double &start, double &end) {
  // Direction 0 is U, any other is V. The caller's start is kept and the end set one period later,
  // except for NURBS, where the knots give both. On failure neither is changed.
  const void *data = s->data;
  if (direction == 0) {
    switch (s->type) {
      case KGL_SURFACE_EXTRUDE:
        end =
            start + curveLength(data ? static_cast<const kglExtrudeData *>(data)->curve : nullptr);
        return true;
      case KGL_SURFACE_NURB: {
        const knrbKnots *k = data ? static_cast<const knrbSurface *>(data)->uKnots : nullptr;
        // A surface without knots leaves the switch and is reported like an unexpected type.
        if (!k || k->count < 1) break;
        start = k->knots[0], end = k->knots[k->count - 1];
        return true;
      }
      case KGL_SURFACE_RULED:
        end = start + 1;
        return true;
      case KGL_SURFACE_CONE:
      case KGL_SURFACE_CYLINDER:
      case KGL_SURFACE_REVOLVE:
      case KGL_SURFACE_SPHERE:
      case KGL_SURFACE_TORUS:
        // A full turn from the given start, however small the trimmed range is: a start of 1 gives
        // an end of about 7.283.
        end = start + TWO_PI;
        return true;
      default:
        break;
    }
    kpgError(KGL_ERR_LOOP_INFO, 1, "Got unexpected U closed surface type %d\n", s->type);
    return false;
  }
  switch (s->type) {
    case KGL_SURFACE_NURB: {
      const knrbKnots *k = data ? static_cast<const knrbSurface *>(data)->vKnots : nullptr;
      if (!k || k->count < 1) break;
      start = k->knots[0], end = k->knots[k->count - 1];
      return true;
    }
    // V follows the revolved curve, so its period is that curve's parameter span; a missing curve
    // gives a span of 0.
    case KGL_SURFACE_REVOLVE:
      end = start + curveLength(data ? static_cast<const kglRevolveData *>(data)->curve : nullptr);
      return true;
    case KGL_SURFACE_TORUS:
      end = start + TWO_PI;
      return true;
    default:
      break;
  }
  kpgError(KGL_ERR_LOOP_INFO, 1, "Got unexpected V closed surface type %d\n", s->type);
  return false;
}

namespace {

// A closed direction is measured by its full period, not by the surface's range. For a cylinder
// closed in U with range 0 to pi, uEnd becomes 2 pi and the parameter pi maps to 0.5.
bool normalisation(const kglSurface *s, kglLoopInfo *info) {
  info->uStart = s->rangeU[0], info->uEnd = s->rangeU[1];
  info->vStart = s->rangeV[0], info->vEnd = s->rangeV[1];
  if ((s->flags & KGL_SURFACE_U_CLOSED) && !ikglSurfaceClosedSpan(s, 0, info->uStart, info->uEnd))
    return false;
  if ((s->flags & KGL_SURFACE_V_CLOSED) && !ikglSurfaceClosedSpan(s, 1, info->vStart, info->vEnd))
    return false;
  double du = info->uEnd - info->uStart, dv = info->vEnd - info->vStart;
  // An empty span gets the scale 1, which avoids a division by zero and keeps the conversion back
  // possible.
  info->uScale = du != 0 ? 1 / du : 1;
  info->vScale = dv != 0 ? 1 / dv : 1;
  return true;
}

// Two blocks hold two arrays each: with a count of 4, edgeCurves has 8 slots and psCurves starts
// at the fifth. The second array of a pair must therefore not be freed by itself.
kglLoopInfo *allocate(int count) {
  auto *info = static_cast<kglLoopInfo *>(kpgCalloc(1, sizeof(kglLoopInfo)));
  info->count = count;
  info->coedges = static_cast<kglCoedge **>(kpgCalloc((size_t)count, sizeof(kglCoedge *)));
  info->edgeCurves = static_cast<kglCurve **>(kpgCalloc((size_t)count * 2, sizeof(kglCurve *)));
  info->psCurves = info->edgeCurves + count;
  info->starts = static_cast<double(*)[2]>(kpgCalloc((size_t)count * 2, sizeof(double[2])));
  info->ends = info->starts + count;
  return info;
}

// Needs psCurves[i] and the record's scales to be set already.
void storePoints(kglLoopInfo *info, int i) {
  double p[3];
  ikglCurveStart(info->psCurves[i], p);
  info->starts[i][0] = ikglLoopInfoNormal(info, 0, p[0]);
  info->starts[i][1] = ikglLoopInfoNormal(info, 1, p[1]);
  ikglCurveEnd(info->psCurves[i], p);
  info->ends[i][0] = ikglLoopInfoNormal(info, 0, p[0]);
  info->ends[i][1] = ikglLoopInfoNormal(info, 1, p[1]);
}

// What the coedges bring: 3-D edges, own parameter curves; false (reported)
// for a coedge with neither.
bool scanCoedges(const kglLoop *loop, bool &edges, bool &ownCurves, int &count) {
  edges = ownCurves = false;
  count = 0;
  for (const kglCoedge *c = loop->coedges; c; c = c->next, count++) {
    bool edgeCurve = c->edge && c->edge->curve;
    if (!edgeCurve && !c->primaryPSCurve) {
      kpgError(KGL_ERR_COEDGE_NO_CURVE, 1, "Coedge has no Edge or PS curve\n");
      return false;
    }
    edges |= edgeCurve;
    // Set as soon as one coedge brings its own parameter curve; kglLoopInfoCreate then leaves out
    // the step that makes the curves continuous.
    ownCurves |= c->primaryPSCurve != nullptr || !edgeCurve;
  }
  return true;
}

// The four sides of the default rectangle: the side on v0 first, the side on
// v1 third; which of the others lies on u0 depends on the reversed bit.
struct Sides {
  kglCoedge *v0, *u0, *v1, *u1;
};

bool isPole(const kglCoedge *c) { return c->primaryPSCurve->flags & KGL_PSCURVE_POLE; }

// A collapsed side becomes a pole curve running along its pole; the sides
// that meet it carry the matching start and end marks.
void markPoles(const kglSurface *s, kglCoedge *sides[4], const Sides &named) {
  struct Pole {
    uint32_t surfaceBit;
    kglCoedge *side;
    uint32_t along;
  } poles[4] = {
      {KGL_SURFACE_V_START_POLE, named.v0,
       KGL_PSCURVE_STARTS_AT_V_POLE | KGL_PSCURVE_ENDS_AT_V_POLE},
      {KGL_SURFACE_V_END_POLE, named.v1, KGL_PSCURVE_STARTS_AT_V_POLE | KGL_PSCURVE_ENDS_AT_V_POLE},
      {KGL_SURFACE_U_START_POLE, named.u0,
       KGL_PSCURVE_STARTS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_U_POLE},
      {KGL_SURFACE_U_END_POLE, named.u1, KGL_PSCURVE_STARTS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_U_POLE},
  };
  // For a pole at the start of V the side sides[0] becomes the pole curve, sides[3] is marked as
  // ending at it and sides[1] as starting at it.
  for (const Pole &pole : poles) {
    if (!(s->flags & pole.surfaceBit)) continue;
    pole.side->primaryPSCurve->flags |= KGL_PSCURVE_POLE | pole.along;
    int i = 0;
    while (sides[i] != pole.side) i++;
    // Each start mark lies one bit below its end mark, so the shift by one further down turns the
    // end mark into the start mark.
    uint32_t endMark = pole.along & (KGL_PSCURVE_ENDS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_V_POLE);
    sides[(i + 3) % 4]->primaryPSCurve->flags |= endMark;
    sides[(i + 1) % 4]->primaryPSCurve->flags |= endMark >> 1;
  }
}

// On a closed surface two opposite sides are the same seam in space. They run in opposite
// directions, hence the edge sense 0 against the 1 of the side that made the edge.
void shareEdge(kglCoedge *side, kglCoedge *with) {
  kglCoedgeSetEdge(side, with->edge);
  side->edgeSense = 0;
  side->prefer = 1;
}

// The bridge's marks: the first curve's end-at-pole marks become start
// marks, the second's start marks end marks.
uint32_t bridgeMarks(const kglCurve *first, const kglCurve *second) {
  uint32_t ends = KGL_PSCURVE_ENDS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_V_POLE;
  uint32_t starts = KGL_PSCURVE_STARTS_AT_U_POLE | KGL_PSCURVE_STARTS_AT_V_POLE;
  // The bridge starts where the first curve ends and ends where the second starts, so the marks
  // change roles. Running marks are used because a reversed curve stores them the other way round.
  uint32_t marks = ((ikglCurveRunningMarks(first) & ends) >> 1) |
                   ((ikglCurveRunningMarks(second) & starts) << 1);
  uint32_t uAlong = KGL_PSCURVE_STARTS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_U_POLE;
  uint32_t vAlong = KGL_PSCURVE_STARTS_AT_V_POLE | KGL_PSCURVE_ENDS_AT_V_POLE;
  // A bridge that starts and ends at a pole of the same direction runs along that pole.
  if ((marks & uAlong) == uAlong || (marks & vAlong) == vAlong) marks |= KGL_PSCURVE_POLE;
  return marks;
}

// Moves the first (last) point of a pole point list onto a point.
bool movePolePoint(kglCurve *curve, bool atEnd, const double target[3]) {
  // Other curve types have no stored point to move; the caller then inserts a bridge instead.
  if (curve->type != KGL_CURVE_PSLIST || !curve->data) return false;
  auto *list = static_cast<kglPointListData *>(curve->data);
  if (list->count < 1) return false;
  // On a reversed curve the running end is the first stored point, so atEnd with the reversed flag
  // selects index 0.
  bool last = atEnd != ((curve->flags & KGL_CURVE_REVERSED) != 0);
  double *p = list->points[last ? list->count - 1 : 0];
  p[0] = target[0], p[1] = target[1];
  curve->flags &= ~KGL_CURVE_DEGENERATE_FLAG;
  return true;
}

bool needsBridge(const kglSurface *s, const kglLoopInfo *info, const double end[2],
                 const double start[2], const double endReal[3], const double startReal[3]) {
  // A gap of more than a hundredth of the span is bridged without looking at the points in space.
  if (std::fabs(end[0] - start[0]) > 0.01 || std::fabs(end[1] - start[1]) > 0.01) return true;
  double a[3], b[3];
  // A smaller gap whose ends cannot be evaluated on the surface is left open.
  if (kglSurfaceGetPoint(s, endReal, a) != 0 || kglSurfaceGetPoint(s, startReal, b) != 0)
    return false;
  double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  // Squared lengths are compared, so the limit is twice the tolerance: with a tolerance of 0.1,
  // the squared distance must exceed 0.04.
  return kmdVectorDot(d, d) > 4 * ikglToleranceSquared(info->settings);
}

// Closes the gap between the end of curve i and the start of curve j. Stretching a neighbouring
// pole curve is tried first, as this adds no coedge; otherwise a straight two-point curve is
// inserted between them.
void bridge(kglFace *face, kglLoopInfo *info, int i, int j) {
  const double *end = info->ends[i], *start = info->starts[j];
  if (std::fabs(end[0] - start[0]) <= SAME && std::fabs(end[1] - start[1]) <= SAME) return;
  kglCurve *first = info->psCurves[i], *second = info->psCurves[j];
  double endReal[3], startReal[3];
  ikglCurveEnd(first, endReal);
  ikglCurveStart(second, startReal);
  if (!needsBridge(face->surface, info, end, start, endReal, startReal)) return;
  uint32_t firstMarks = ikglCurveRunningMarks(first), secondMarks = ikglCurveRunningMarks(second);
  uint32_t endsAtPole = KGL_PSCURVE_ENDS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_V_POLE;
  uint32_t startsAtPole = KGL_PSCURVE_STARTS_AT_U_POLE | KGL_PSCURVE_STARTS_AT_V_POLE;
  if ((firstMarks & KGL_PSCURVE_POLE) && (firstMarks & endsAtPole) &&
      (secondMarks & startsAtPole) && movePolePoint(first, true, startReal))
    return;
  if ((secondMarks & KGL_PSCURVE_POLE) && (secondMarks & startsAtPole) &&
      (firstMarks & endsAtPole) && movePolePoint(second, false, endReal))
    return;
  const double points[2][3] = {{endReal[0], endReal[1], 0}, {startReal[0], startReal[1], 0}};
  kglCurve *line = kglCurveCreatePslist(2, points);
  line->flags |= bridgeMarks(first, second);
  kglCoedge *coedge = kglCoedgeCreate(nullptr, 1, line);
  // The record's arrays are not touched, so the indices of the remaining gaps stay valid.
  ikglLoopInsertAfter(info->loop, info->coedges[i], coedge);
  // A pole curve collapses to a point in space and gets no edge; for other bridges the edge is
  // marked as derived from a parameter curve.
  if (!(line->flags & KGL_PSCURVE_POLE))
    if (kglEdge *edge = kglFaceCreateCoedgeEdge(face, coedge, info->settings))
      edge->flags |= KGL_EDGE_FROM_PSCURVE;
  // The bridge gets a secondary curve when the coedge before it has one; if the conversion fails
  // it goes without.
  if (info->coedges[i]->secondaryPSCurve && face->secondarySurface)
    if (kglCurve *other =
            kglSurfacePSCurveToPSCurve(face->surface, line, face->secondarySurface, info->settings))
      kglCoedgeSetSecondaryCurve(coedge, other);
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers shared by the preparation's sources
// ---------------------------------------------------------------------------

double ikglLoopInfoReal(const kglLoopInfo *info, int direction, double normalised) {
  return direction == 0 ? info->uStart + normalised / info->uScale
                        : info->vStart + normalised / info->vScale;
}

// With uStart 2 and uEnd 6 the scale is 0.25, so the parameter 5 becomes 0.75; ikglLoopInfoReal
// turns 0.75 back into 5.
double ikglLoopInfoNormal(const kglLoopInfo *info, int direction, double real) {
  return direction == 0 ? (real - info->uStart) * info->uScale
                        : (real - info->vStart) * info->vScale;
}

int ikglCurveStart(const kglCurve *curve, double point[3]) {
  return kglCurveGetPoint(curve, curve->t0, point);
}

int ikglCurveEnd(const kglCurve *curve, double point[3]) {
  return kglCurveGetPoint(curve, curve->t1, point);
}

// Gives the marks as met when running along the curve: on a reversed one, start and end marks
// change places and the other flags stay.
uint32_t ikglCurveRunningMarks(const kglCurve *curve) {
  uint32_t f = curve->flags;
  if (!(f & KGL_CURVE_REVERSED)) return f;
  uint32_t starts = KGL_PSCURVE_STARTS_AT_U_POLE | KGL_PSCURVE_STARTS_AT_V_POLE;
  uint32_t ends = starts << 1;
  return (f & ~(starts | ends)) | ((f & starts) << 1) | ((f & ends) >> 1);
}

void ikglLoopInsertAfter(kglLoop *loop, kglCoedge *after, kglCoedge *coedge) {
  // Unlinking comes before after->next is read, so a coedge that already follows in the same chain
  // can be moved.
  kglCoedgeUnlink(coedge);
  coedge->loop = loop;
  // No predecessor means the coedge becomes the new head.
  if (!after) {
    coedge->next = loop->coedges;
    loop->coedges = coedge;
    return;
  }
  coedge->next = after->next;
  after->next = coedge;
}

// If before is null or not in the loop, the search runs to the end and the coedge is appended.
void ikglLoopInsertBefore(kglLoop *loop, kglCoedge *before, kglCoedge *coedge) {
  kglCoedge *previous = nullptr;
  for (kglCoedge *c = loop->coedges; c && c != before; c = c->next) previous = c;
  ikglLoopInsertAfter(loop, previous, coedge);
}

// Changes where the chain begins but not its cyclic order: A B C D with head C becomes C D A B. A
// head that is not in the loop leaves it unchanged.
void ikglLoopRotate(kglLoop *loop, kglCoedge *head) {
  if (!head || loop->coedges == head) return;
  kglCoedge *previous = loop->coedges;
  while (previous && previous->next != head) previous = previous->next;
  if (!previous) return;
  kglCoedge *tail = head;
  while (tail->next) tail = tail->next;
  tail->next = loop->coedges;
  previous->next = nullptr;
  loop->coedges = head;
}

// The points are in real parameter units, not normalised ones.
kglCoedge *ikglCoedgeOnLine(const double a[2], const double b[2], uint32_t marks) {
  double from[3] = {a[0], a[1], 0}, direction[3] = {b[0] - a[0], b[1] - a[1], 0};
  kglCurve *line = kglCurveCreateLine(from, direction);
  line->flags |= marks;
  return kglCoedgeCreate(nullptr, 1, line);
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

int kglLoopInfoCreate(kglFace *face, kglLoop *loop, kglLoopInfo **out,
                      const kglTessSettings *settings) {
  *out = nullptr;
  if (!face->surface) return -1;
  // The default rectangle is added to the loop itself and stays there after the record is freed.
  if (!loop->coedges && (kglFaceFillDefaultLoop(face, loop, settings) != 0 || !loop->coedges))
    return -1;
  bool edges, ownCurves;
  int count;
  // Supplies the count that sizes the arrays and makes sure that a coedge without a parameter
  // curve has an edge to derive one from.
  if (!scanCoedges(loop, edges, ownCurves, count)) return -1;
  kglLoopInfo *info = allocate(count);
  info->loop = loop;
  info->settings = settings;
  if (!normalisation(face->surface, info)) {
    kglLoopInfoFree(info);
    return -1;
  }
  int i = 0;
  for (kglCoedge *c = loop->coedges; c; c = c->next, i++) {
    info->coedges[i] = c;
    // A failure drops the record, but curves already made for earlier coedges stay with them.
    if (!c->primaryPSCurve && kglFaceCreateCoedgePSCurve(face, c, settings) != 0) {
      kglLoopInfoFree(info);
      return -1;
    }
    info->psCurves[i] = c->primaryPSCurve;
    storePoints(info, i);
    // A missing edge is made from the parameter curve, except at poles. It is marked as derived
    // only if some coedge of the loop came with a 3-D curve. If no edge can be made, the entry in
    // edgeCurves is null.
    if (!c->edge && !(c->primaryPSCurve->flags & KGL_PSCURVE_POLE))
      if (kglEdge *edge = kglFaceCreateCoedgeEdge(face, c, settings); edge && edges)
        edge->flags |= KGL_EDGE_FROM_PSCURVE;
    info->edgeCurves[i] = c->edge ? c->edge->curve : nullptr;
  }
  // Reached when all parameter curves were derived from edges here; curves that came with the loop
  // are not adjusted.
  if (!ownCurves && count >= 2) kglLoopInfoMakeContinuous(face, info);
  kglLoopInfoMeasure(info);
  *out = info;
  return 0;
}

// Needs at least one coedge, since the box starts from the first start point. The box covers curve
// end points, not what lies between them.
void kglLoopInfoMeasure(kglLoopInfo *info) {
  int n = info->count;
  for (int d = 0; d < 2; d++) {
    info->boxMin[d] = info->boxMax[d] = info->starts[0][d];
    info->travel[d] = info->largestGap[d] = 0;
  }
  for (int k = 0; k < n; k++) {
    int i = k == 0 ? 0 : n - k; // the first, then from the last down to the second
    int previous = i == 0 ? n - 1 : i - 1;
    for (int d = 0; d < 2; d++) {
      for (double value : {info->starts[i][d], info->ends[i][d]}) {
        info->boxMin[d] = std::min(info->boxMin[d], value);
        info->boxMax[d] = std::max(info->boxMax[d], value);
      }
      info->travel[d] += info->ends[i][d] - info->starts[i][d];
      double gap = info->starts[i][d] - info->ends[previous][d];
      // The swap keeps the largest gap out of the travel and adds the one it displaces. One curve
      // running once round from 0 to 1 has a step of 1 and a gap of -1, so the travel is 1 and the
      // largest gap -1. Of equally large gaps, the first one visited is kept.
      if (std::fabs(gap) > std::fabs(info->largestGap[d])) std::swap(gap, info->largestGap[d]);
      info->travel[d] += gap;
    }
  }
}

// Measures the whole curves, so a curve bulging beyond its end points widens the box.
void kglLoopInfoRefreshBox(kglLoopInfo *info) {
  double box[6] = {KGL_NOT_SET, KGL_NOT_SET, KGL_NOT_SET, -KGL_NOT_SET, -KGL_NOT_SET, -KGL_NOT_SET};
  for (int i = 0; i < info->count; i++)
    if (info->psCurves[i]) kglCurveAddBox(info->psCurves[i], 0x10, box);
  // The box starts inverted; if no curve has extended it, the old values stay.
  if (box[0] > box[3] || box[1] > box[4]) return;
  for (int d = 0; d < 2; d++) {
    info->boxMin[d] = ikglLoopInfoNormal(info, d, box[d]);
    info->boxMax[d] = ikglLoopInfoNormal(info, d, box[d + 3]);
  }
}

// Searches from the last coedge for an edge used by two coedges and gives the type of the loop on
// its other side. A result of 1 with type 0 can also mean that the partner has no loop.
int kglLoopInfoFindPartner(const kglLoopInfo *info, int *type) {
  for (int i = info->count - 1; i >= 0; i--) {
    const kglCoedge *c = info->coedges[i];
    const kglEdge *edge = c->edge;
    if (!edge || !edge->firstCoedge || !edge->secondCoedge) continue;
    const kglCoedge *other = edge->firstCoedge == c ? edge->secondCoedge : edge->firstCoedge;
    *type = other->loop ? other->loop->type : 0;
    return 1;
  }
  *type = 0;
  return 0;
}

// Frees the arrays, with psCurves and ends going as parts of their blocks. The loop, its coedges
// and their curves are not touched.
void kglLoopInfoFree(kglLoopInfo *info) {
  if (!info) return;
  std::free(info->coedges);
  std::free(info->edgeCurves);
  std::free(info->starts);
  std::free(info);
}

// The modulo includes the gap from the last coedge back to the first: for a count of 3 the pairs
// are 2-0, 1-2 and 0-1. To see the added coedges, a new record has to be created.
void kglLoopInfoBridgeGaps(kglFace *face, kglLoopInfo *info) {
  for (int i = info->count - 1; i >= 0; i--) bridge(face, info, i, (i + 1) % info->count);
}

// ---------------------------------------------------------------------------
// Coedge curves in both directions
// ---------------------------------------------------------------------------

kglEdge *kglFaceCreateCoedgeEdge(kglFace *face, kglCoedge *coedge,
                                 const kglTessSettings *settings) {
  // Returns null if the surface or parameter curve is absent or the conversion fails; the coedge
  // is then unchanged.
  if (!face->surface || !coedge->primaryPSCurve) return nullptr;
  kglCurve *curve = kglSurfacePSCurveToCurve(face->surface, coedge->primaryPSCurve, settings);
  if (!curve) return nullptr;
  curve->flags |= face->surface->flags & KGL_PASS_OUTPUT;
  kglEdge *edge = kglEdgeCreate(curve);
  kglCoedgeSetEdge(coedge, edge);
  // The curve was made from the coedge's own parameter curve, so both run the same way.
  coedge->edgeSense = 1;
  coedge->prefer = 1;
  return edge;
}

int kglFaceCreateCoedgePSCurve(kglFace *face, kglCoedge *coedge, const kglTessSettings *settings) {
  kglCurve *edgeCurve = coedge->edge ? coedge->edge->curve : nullptr;
  kglCurve *curve = nullptr;
  if (edgeCurve && face->surface) {
    // With sense 0 the coedge runs against its edge. The edge curve is turned round for the
    // conversion, so the parameter curve follows the coedge, and turned back even if the
    // conversion failed.
    if (coedge->edgeSense == 0) kglCurveReverse(edgeCurve);
    curve = kglSurfaceCurveToPSCurve(face->surface, edgeCurve, settings);
    if (coedge->edgeSense == 0) kglCurveReverse(edgeCurve);
  }
  if (!curve)
    return kpgError(KGL_ERR_PSCURVE_FROM_EDGE, 1, "Failed to generate a PS curve from an Edge\n");
  kglCoedgeSetPrimaryCurve(coedge, curve);
  coedge->prefer = 2;
  return 0;
}

int kglFaceFillDefaultLoop(kglFace *face, kglLoop *loop, const kglTessSettings *settings) {
  const kglSurface *s = face->surface;
  if (!s) return -1;
  double u[2], v[2];
  kglSurfaceGetRange(s, u, v);
  bool reversed = s->flags & KGL_SURFACE_REVERSED;
  // The first row is for a surface that is not reversed. With u 0..2 and v 0..1 it runs (2,0),
  // (0,0), (0,1), (2,1) and back; the second runs the opposite way round. In both the first side
  // lies on v0 and the third on v1.
  const double corners[2][5][2] = {
      {{u[1], v[0]}, {u[0], v[0]}, {u[0], v[1]}, {u[1], v[1]}, {u[1], v[0]}},
      {{u[0], v[0]}, {u[1], v[0]}, {u[1], v[1]}, {u[0], v[1]}, {u[0], v[0]}},
  };
  kglCoedge *sides[4];
  for (int i = 0; i < 4; i++) {
    sides[i] = ikglCoedgeOnLine(corners[reversed][i], corners[reversed][i + 1], 0);
    kglLoopAddCoedge(loop, sides[i]);
  }
  Sides named{sides[0], reversed ? sides[3] : sides[1], sides[2], reversed ? sides[1] : sides[3]};
  // Poles must be marked before edges are made, because the marks decide which sides get one.
  markPoles(s, sides, named);
  auto own = [&](kglCoedge *side) {
    if (!isPole(side)) kglFaceCreateCoedgeEdge(face, side, settings);
  };
  own(named.v0);
  own(named.u0);
  // A surface closed in V has one seam for both sides, so v1 takes over the edge of v0. If v0 is a
  // pole or got no edge, v1 makes its own.
  if ((s->flags & KGL_SURFACE_V_CLOSED) && named.v0->edge && !isPole(named.v1))
    shareEdge(named.v1, named.v0);
  else
    own(named.v1);
  if ((s->flags & KGL_SURFACE_U_CLOSED) && named.u0->edge && !isPole(named.u1))
    shareEdge(named.u1, named.u0);
  else
    own(named.u1);
  return 0;
}
