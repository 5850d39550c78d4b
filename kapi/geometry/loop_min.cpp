// The least of loops that coedges, faces and the assembly adders need: the
// record with its coedge chain, copy, unlink and destruction.
#include "ikgl.h"

kglLoop *kglLoopAlloc(void) { return ikglNew<kglLoop>(); }

void kglLoopAddCoedge(kglLoop *loop, kglCoedge *coedge) {
  kglCoedgeUnlink(coedge);
  ikglListAppend(loop->coedges, coedge);
  coedge->loop = loop;
}

kglLoop *kglLoopCopy(kvfShape *shape, const kglLoop *loop, const double *matrix) {
  kglLoop *copy = kglLoopAlloc();
  copy->type = loop->type;
  for (const kglCoedge *coedge = loop->coedges; coedge; coedge = coedge->next)
    kglLoopAddCoedge(copy, kglCoedgeCopy(shape, coedge, matrix));
  return copy;
}

void kglLoopUnlink(kglLoop *loop) {
  kglFace *face = loop->face;
  if (face) {
    ikglListRemove(face->loops, loop);
    loop->face = nullptr;
    if (face->loops) {
      if (face->surface) face->surface->flags &= ~KGL_SURFACE_RANGE_FROM_LOOPS;
    } else {
      face->defaultLoop = 1;
    }
  }
  loop->next = nullptr;
}

void kglLoopDestroy(kglLoop *loop) {
  kglLoopUnlink(loop);
  while (loop->coedges) kglCoedgeDestroy(loop->coedges);
  ikglFree(loop);
}
