// Coedges: the use of a shared edge by a loop, with the parameter-space
// curves of that use; and the check of a counted pointer array.
#include "ikgl.h"

namespace {

// Takes a hold on the new curve before letting go of the old one, so that
// setting the curve already held keeps it alive.
void holdCurve(kglCurve *&field, kglCurve *curve) {
  if (curve) curve->count++;
  kglCurveRelease(field);
  field = curve;
}

// Clears the coedge's back-pointer slot in its edge; a coedge in the first
// slot lets the second one move up.
void clearSlot(kglCoedge *coedge) {
  kglEdge *edge = coedge->edge;
  if (edge->firstCoedge == coedge) {
    edge->firstCoedge = edge->secondCoedge;
    edge->secondCoedge = nullptr;
  } else if (edge->secondCoedge == coedge) {
    edge->secondCoedge = nullptr;
  }
}

} // namespace

kglCoedge *kglCoedgeAlloc(void) {
  kglCoedge *coedge = ikglNew<kglCoedge>();
  coedge->edgeSense = 1;
  return coedge;
}

kglCoedge *kglCoedgeCreate(kglEdge *edge, int sense, kglCurve *primaryPSCurve) {
  kglCoedge *coedge = kglCoedgeAlloc();
  if (edge) {
    kglCoedgeSetEdge(coedge, edge);
    coedge->edgeSense = (uint8_t)sense;
  }
  if (primaryPSCurve) kglCoedgeSetPrimaryCurve(coedge, primaryPSCurve);
  return coedge;
}

void kglCoedgeSetEdge(kglCoedge *coedge, kglEdge *edge) {
  // The new edge is counted first: re-attaching the edge the coedge already
  // holds must not free it on the way.
  if (edge) edge->useCount++;
  if (kglEdge *old = coedge->edge) {
    clearSlot(coedge);
    coedge->edge = nullptr;
    kglEdgeRelease(old);
  }
  coedge->edge = edge;
  if (!edge) return;
  if (!edge->firstCoedge)
    edge->firstCoedge = coedge;
  else
    edge->secondCoedge = coedge;
}

void kglCoedgeSetPrimaryCurve(kglCoedge *coedge, kglCurve *curve) {
  holdCurve(coedge->primaryPSCurve, curve);
}

void kglCoedgeSetPrimaryCurve2(kglCoedge *coedge, kglCurve *curve) {
  holdCurve(coedge->primaryPSCurve, curve);
}

void kglCoedgeSetSecondaryCurve(kglCoedge *coedge, kglCurve *curve) {
  holdCurve(coedge->secondaryPSCurve, curve);
}

void kglCoedgeClearSecondaryCurve(kglCoedge *coedge) {
  holdCurve(coedge->secondaryPSCurve, nullptr);
}

int kglCoedgeSwapCurves(kglCoedge *coedge) {
  if (!coedge->secondaryPSCurve) return coedge->primaryPSCurve ? -1 : 0;
  kglCurve *primary = coedge->primaryPSCurve;
  coedge->primaryPSCurve = coedge->secondaryPSCurve;
  coedge->secondaryPSCurve = primary;
  return 0;
}

void kglCoedgeUnlink(kglCoedge *coedge) {
  ikglUnlinkFrom(coedge, &kglCoedge::loop, &kglLoop::coedges);
}

kglCoedge *kglCoedgeCopy(kotGroup *meshGroup, const kglCoedge *coedge, const double *matrix) {
  kglCoedge *copy = kglCoedgeAlloc();
  if (coedge->edge) kglCoedgeSetEdge(copy, kglEdgeCopy(meshGroup, coedge->edge, matrix));
  copy->edgeSense = coedge->edgeSense;
  copy->prefer = coedge->prefer;
  if (coedge->primaryPSCurve)
    kglCoedgeSetPrimaryCurve(copy, kglCurveCopy(coedge->primaryPSCurve, nullptr));
  if (coedge->secondaryPSCurve)
    kglCoedgeSetSecondaryCurve(copy, kglCurveCopy(coedge->secondaryPSCurve, nullptr));
  return copy;
}

void kglCoedgeDestroy(kglCoedge *coedge) {
  kglCoedgeUnlink(coedge);
  kglCoedgeSetEdge(coedge, nullptr);
  holdCurve(coedge->primaryPSCurve, nullptr);
  holdCurve(coedge->secondaryPSCurve, nullptr);
  ikglFree(coedge);
}

int kglArrayAllSet(const kglPointListData *array) {
  if (!array || !array->entries) return -1;
  for (int i = 0; i < array->count; i++)
    if (!array->curves[i]) return -1;
  return 0;
}
