// Splitting a coedge at a parameter of its parameter-space curve, with its
// edge and the coedge of the same edge on the neighbouring face, so that a
// seam may run through the split point.
#include <utility>

#include "ikgl.h"

namespace {

// The first part keeps the range before t in the curve's running direction.
void splitRanges(kglCurve *first, kglCurve *second, double t) {
  double t0 = first->t0, t1 = first->t1;
  double mirrored = t0 + t1 - t;
  double a[2] = {t0, t}, b[2] = {t, t1};
  if (first->flags & KGL_CURVE_REVERSED) a[0] = mirrored, a[1] = t1, b[0] = t0, b[1] = mirrored;
  kglCurveSetRange(first, a);
  if (second) kglCurveSetRange(second, b);
}

void splitFailed(kglFace *face, kglCoedge *coedge, kglCoedge *copy) {
  coedge->prefer = 1;
  kglCoedgeSetEdge(copy, nullptr);
  if (copy->primaryPSCurve) copy->primaryPSCurve->flags |= KGL_PSCURVE_POLE;
  kglFaceDump(face, 0);
  kpgWarning(1, "Failed to get edge point during coedge split\n");
  if (ikglMonitor(KGL_MONITOR_FACE_FAILURE)) kglFaceDump(face, 0);
}

// Identifiers of the two edges: "0" and "1" for a first split, "2" for the
// new piece of an edge that was split before.
void subIdentifiers(kglEdge *split, kglEdge *piece) {
  if (!kpgAttributeListGetId(&split->attributes)) return;
  if (kpgAttributeListGetSId(&split->attributes)) {
    kpgAttributeListSetSId(&piece->attributes, "2");
    return;
  }
  kpgAttributeListSetSId(&split->attributes, "0");
  kpgAttributeListSetSId(&piece->attributes, "1");
}

void toWireframe(kglFace *face, kglEdge *edge) {
  kglShell *shell = face->shell;
  if (!shell) return;
  if (!shell->wireframes) kglShellAddWireframe(shell, kglWireframeAlloc());
  kglWireframeAddEdge(shell->wireframes, edge);
}

// The neighbour's part: its curve split where the edge was, or a warning and
// no curve. Returns the neighbour's split parameter's success.
bool splitNeighbourCurve(kglCoedge *P, kglCoedge *P2, const kglCoedge *C, double fraction,
                         const double edgePoint[3]) {
  kglFace *other = P->loop ? P->loop->face : nullptr;
  if (!other || !other->surface) {
    kpgWarning(1, "Failed to split second coedge - no surface\n");
    return false;
  }
  kglCurve *curve = P->primaryPSCurve;
  double p0 = curve->t0, p1 = curve->t1;
  double tp = P->edgeSense == C->edgeSense ? p0 + fraction * (p1 - p0) : p1 - fraction * (p1 - p0);
  double seed[3], uv[2], Q[3];
  kglCurveGetPoint(curve, tp, seed);
  if (kglSurfaceFindPoint(other->surface, seed, edgePoint, uv, Q, nullptr, nullptr) <= 0) {
    kpgWarning(1, "Failed to split second coedge - failed to find surface point\n");
    return false;
  }
  double target[3] = {uv[0], uv[1], 0}, t, found[3];
  if (kglCurveFindPoint(curve, &tp, target, &t, found) <= 0) {
    kpgWarning(1, "Failed to split second coedge - failed to find pscurve point\n");
    return false;
  }
  kglCurve *copy = kglCurveCopy(curve, nullptr);
  if (!copy) return false;
  kglCoedgeSetPrimaryCurve(P2, copy);
  splitRanges(curve, copy, t);
  return true;
}

void splitNeighbour(kglCoedge *C, kglCoedge *P, kglEdge *piece, double fraction,
                    const double edgePoint[3]) {
  kglCoedge *P2 = kglCoedgeCreate(piece, P->edgeSense, nullptr);
  P2->prefer = P->prefer;
  bool curved = false;
  if (P->primaryPSCurve) {
    curved = splitNeighbourCurve(P, P2, C, fraction, edgePoint);
    if (!curved) P->prefer = 1;
  }
  if (!P->loop) {
    kglCoedgeDestroy(P2);
    return;
  }
  if (P->edgeSense == C->edgeSense) {
    ikglLoopInsertAfter(P->loop, P, P2);
    return;
  }
  ikglLoopInsertBefore(P->loop, P, P2);
  if (curved) std::swap(P->primaryPSCurve, P2->primaryPSCurve);
}

} // namespace

void kglFaceSplitCoedge(kglFace *face, kglCoedge *coedge, double t, const double point[3]) {
  kglCoedge *C = coedge;
  kglCurve *curve = C->primaryPSCurve;
  if (!curve || !C->loop) return;
  double t0 = curve->t0, t1 = curve->t1;
  kglCoedge *C2 = kglCoedgeCopy(nullptr, C, nullptr);
  ikglLoopInsertAfter(C->loop, C, C2);
  splitRanges(curve, C2->primaryPSCurve, t);
  kglEdge *edge = C->edge;
  if (!edge || !edge->curve) return;
  kglCurve *edgeCurve = edge->curve;
  bool against = C->edgeSense == 0;
  if (against) kglCurveReverse(edgeCurve);
  double fraction = t1 != t0 ? (t - t0) / (t1 - t0) : 0;
  double seed = edgeCurve->t0 + fraction * (edgeCurve->t1 - edgeCurve->t0);
  double uv[2] = {point[0], point[1]}, S[3], Q[3], s;
  // A failed search gives no split point: the edge stays whole rather than
  // being cut at a parameter nobody found.
  bool found = face->surface && kglSurfaceGetPoint(face->surface, uv, S) == 0 &&
               kglCurveFindPoint(edgeCurve, &seed, S, &s, Q) > 0;
  if (!found) {
    if (against) kglCurveReverse(edgeCurve);
    splitFailed(face, C, C2);
    return;
  }
  kglEdge *piece = C2->edge;
  if (!face->edgesToWireframe && (edge->flags & KGL_EDGE_IN_WIREFRAME)) toWireframe(face, piece);
  subIdentifiers(edge, piece);
  kglCurve *pieceCurve = piece->curve;
  if (pieceCurve && against) kglCurveReverse(pieceCurve); // both now run with C
  splitRanges(edgeCurve, pieceCurve, s);
  if (against) {
    kglCurveReverse(edgeCurve);
    if (pieceCurve) kglCurveReverse(pieceCurve);
  }
  kglCoedge *P = edge->firstCoedge == C ? edge->secondCoedge : edge->firstCoedge;
  if (P && P != C) splitNeighbour(C, P, piece, fraction, Q);
}
