// The least of the face forms that the geometry file writer needs: a loop
// reversed in place, the exchange of a face's primary and secondary surfaces,
// and the NURBS form of a face, which needs the NURBS forms of analytic
// surfaces that are not built yet: a face that lacks one is reported and
// keeps its surfaces.
#include "ikgl.h"

void kglLoopReverse(kglLoop *loop) {
  if (!loop) return;
  kglCoedge *reversed = nullptr;
  for (kglCoedge *c = loop->coedges; c;) {
    kglCoedge *next = c->next;
    if (c->edge) c->edgeSense = c->edgeSense ? 0 : 1;
    if (c->primaryPSCurve) {
      if (c->primaryPSCurve->count > 1) kpgWarning(1, "Reversed PS curve used multiple times\n");
      kglCurveReverse(c->primaryPSCurve);
    }
    if (c->secondaryPSCurve) kglCurveReverse(c->secondaryPSCurve);
    c->next = reversed;
    reversed = c;
    c = next;
  }
  loop->coedges = reversed;
}

namespace {

// Exchanges the curves of every coedge; on a failure the coedges before it
// are exchanged back.
int swapLoopCurves(kglLoop *loop) {
  for (kglCoedge *c = loop->coedges; c; c = c->next) {
    if (kglCoedgeSwapCurves(c) == 0) continue;
    for (kglCoedge *back = loop->coedges; back != c; back = back->next) kglCoedgeSwapCurves(back);
    return -1;
  }
  return 0;
}

} // namespace

int kglFaceSwapSurfaces(kglFace *face) {
  if (!face || !face->secondarySurface) return -1;
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    if (swapLoopCurves(loop) == 0) continue;
    for (kglLoop *back = face->loops; back != loop; back = back->next) swapLoopCurves(back);
    return -1;
  }
  kglSurface *primary = face->surface;
  face->surface = face->secondarySurface;
  face->secondarySurface = primary;
  return 0;
}

int kglFaceCreateNurbsForm(kglFace *face) {
  if (!face || !face->surface) return -1;
  if (face->surface->type == KGL_SURFACE_NURB ||
      (face->secondarySurface && face->secondarySurface->type == KGL_SURFACE_NURB))
    return 0;
  kpgWarning(1, "The NURBS form of a surface of type %d is not built yet\n", face->surface->type);
  return -1;
}
