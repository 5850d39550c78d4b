// Loops: the ordered coedge chains that bound a face in its surface's
// parameter space, with copies, the default rectangle of a surface's whole
// range, reversal and destruction.
#include "ikgl.h"

namespace {

// Builds, copies, reverses and destroys loops, each holding its coedges as a singly linked chain
// whose order is the running order round the boundary. Coedges enter at the tail through
// kglLoopAddCoedge, which first takes them out of any chain they were in. Changes to the curves
// are passed on to the coedges, and unlinking a loop also updates its face and surface.
void addSide(kglLoop *loop, const double from[3], const double to[3]) {
  double direction[3] = {to[0] - from[0], to[1] - from[1], 0};
  kglLoopAddCoedge(loop, kglCoedgeCreate(nullptr, 1, kglCurveCreateLine(from, direction)));
}

// Swaps back the curves of the coedges before stop, after a failed swap.
void swapBack(kglLoop *loop, kglCoedge *stop) {
  for (kglCoedge *c = loop->coedges; c != stop; c = c->next) kglCoedgeSwapCurves(c);
}

} // namespace

kglLoop *kglLoopAlloc(void) { return ikglNew<kglLoop>(); }

void kglLoopAddCoedge(kglLoop *loop, kglCoedge *coedge) {
  kglCoedgeUnlink(coedge);
  ikglListAppend(loop->coedges, coedge);
  coedge->loop = loop;
}

kglLoop *kglLoopCreateFromCoedges(kglCoedge *first) {
  kglLoop *loop = kglLoopAlloc();
  while (first) {
    // Read before the coedge is moved, because the move relinks it.
    kglCoedge *next = first->next;
    kglLoopAddCoedge(loop, first);
    first = next;
  }
  return loop;
}

kglLoop *kglLoopCopy(kotGroup *meshGroup, const kglLoop *loop, const double *matrix) {
  kglLoop *copy = kglLoopAlloc();
  copy->type = loop->type;
  for (const kglCoedge *coedge = loop->coedges; coedge; coedge = coedge->next)
    kglLoopAddCoedge(copy, kglCoedgeCopy(meshGroup, coedge, matrix));
  return copy;
}

// Appends four sides. With u 0..2 and v 0..1 they run (0,0), (0,1), (2,1), (2,0) and back; on a
// reversed surface they run (0,0), (2,0), (2,1), (0,1) and back.
int kglLoopCreateDefault(kglFace *face, kglLoop *loop) {
  const kglSurface *surface = face->surface;
  if (!surface) return -1;
  double u[2], v[2];
  kglSurfaceGetRange(surface, u, v);
  double corners[5][3] = {{u[0], v[0], 0}, {u[0], v[1], 0}, {u[1], v[1], 0}, {u[1], v[0], 0}};
  if (surface->flags & KGL_SURFACE_REVERSED) {
    corners[1][0] = u[1], corners[1][1] = v[0];
    corners[3][0] = u[0], corners[3][1] = v[1];
  }
  // The repeated first corner lets the fourth side close the rectangle.
  ikglCopy3(corners[4], corners[0]);
  for (int i = 0; i < 4; i++) addSide(loop, corners[i], corners[i + 1]);
  return 0;
}

// Pushing each coedge onto the front of a new chain turns the order round; the edge sense and the
// parameter curves must flip with it so that ends still meet starts.
void kglLoopReverse(kglLoop *loop) {
  if (!loop) return;
  kglCoedge *reversed = nullptr;
  for (kglCoedge *c = loop->coedges, *next; c; c = next) {
    next = c->next;
    c->next = reversed;
    reversed = c;
    if (c->edge) c->edgeSense = c->edgeSense ? 0 : 1;
    if (c->primaryPSCurve) {
      // The reversal works in place, so other users of a shared curve see it reversed too.
      if (c->primaryPSCurve->count > 1) kpgWarning(1, "Reversed PS curve used multiple times\n");
      kglCurveReverse(c->primaryPSCurve);
    }
    if (c->secondaryPSCurve) kglCurveReverse(c->secondaryPSCurve);
  }
  loop->coedges = reversed;
}

void kglLoopClearSecondaryCurves(kglLoop *loop) {
  for (kglCoedge *c = loop->coedges; c; c = c->next) kglCoedgeClearSecondaryCurve(c);
}

// Swaps the curves of the whole loop or none: at the first failure the coedges before it are
// swapped a second time, which restores them.
int kglLoopSwapCurves(kglLoop *loop) {
  for (kglCoedge *c = loop->coedges; c; c = c->next) {
    if (kglCoedgeSwapCurves(c) == 0) continue;
    swapBack(loop, c);
    return -1;
  }
  return 0;
}

void kglLoopUnlink(kglLoop *loop) {
  if (kglFace *face = loop->face) {
    ikglListRemove(face->loops, loop);
    loop->face = nullptr;
    // While other loops remain, the surface loses its mark that the range came from the loops;
    // when the last one goes, the face is set to use a default loop.
    if (face->loops) {
      if (face->surface) face->surface->flags &= ~KGL_SURFACE_RANGE_FROM_LOOPS;
    } else {
      face->defaultLoop = 1;
    }
  }
  loop->next = nullptr;
}

// Leaves the face first, then destroys the head coedge until the chain is empty.
void kglLoopDestroy(kglLoop *loop) {
  kglLoopUnlink(loop);
  while (loop->coedges) kglCoedgeDestroy(loop->coedges);
  ikglFree(loop);
}

// ---------------------------------------------------------------------------
// Scale and transform: the curves of the coedges' edges carry the done bits
// ---------------------------------------------------------------------------

void kglCoedgeScale(kglCoedge *coedge, double factor, uint32_t doneBit) {
  // Just the 3-D edge is scaled; the parameter curves stay as they are. The done bit is handed on
  // because two coedges can share one edge.
  if (coedge->edge) kglEdgeScale(coedge->edge, factor, doneBit);
}

void kglCoedgeTransform(kglCoedge *coedge, const double matrix[16], uint32_t doneBit) {
  if (coedge->edge) kglEdgeTransform(coedge->edge, matrix, doneBit);
}

void kglLoopScale(kglLoop *loop, double factor, uint32_t doneBit) {
  for (kglCoedge *c = loop->coedges; c; c = c->next) kglCoedgeScale(c, factor, doneBit);
}

void kglLoopTransform(kglLoop *loop, const double matrix[16], uint32_t doneBit) {
  for (kglCoedge *c = loop->coedges; c; c = c->next) kglCoedgeTransform(c, matrix, doneBit);
}
