// The least of faces that shells and the assembly adders need: the record,
// the loop rules, surfaces, mesh, copy, destruction and the scale and
// transform passes. Face tessellation is not built yet and says so.
#include "ikgl.h"
#include "kot.h"

namespace {

// Keeps a face's loops, surfaces and mesh consistent as it is built, copied, moved and freed.
// Loops enter through kglFaceAddLoop, which applies the loop rules and clears defaultLoop once a
// loop with coedges arrives; copying goes through the same path. Both surface fields are reference
// counted through one helper, while the mesh belongs to the face alone. Scaling and transforming
// reach the surfaces directly and the edges through the coedges, leaving parameter curves and mesh
// as they are.
bool planePending(const kglSurface *surface) {
  return surface && surface->type == KGL_SURFACE_PLANE &&
         (surface->flags & KGL_SURFACE_PLANE_PENDING);
}

void setSurface(kglSurface *&field, kglSurface *surface) {
  // The new surface is counted before the old one is released, so setting the surface a field
  // already holds cannot drop its last reference.
  if (surface) surface->refCount++;
  kglSurfaceRelease(field);
  field = surface;
}

// The loop rules of a face: false (reported) for a loop the face refuses.
bool acceptsLoop(const kglFace *face, const kglLoop *loop) {
  if (loop->coedges) return true;
  // A new face has the flag at 1 and no loops, so its first loop without coedges passes and a
  // second is refused. Once a loop with coedges has set the flag to 0, this test no longer refuses
  // anything.
  if (face->defaultLoop == 1 && face->loops) {
    kpgError(KGL_ERR_SECOND_DEFAULT_LOOP, 1,
             "Internal kglFaceAddLoop: Second default loop added\n");
    return false;
  }
  if (planePending(face->surface)) {
    kpgError(KGL_ERR_DEFAULT_LOOP_PLANE, 1,
             "Internal kglFaceAddLoop: Cannot use Default MS trim when calculating info\n");
    return false;
  }
  return true;
}

// Nothing here filters repeats: an edge used by two coedges is visited twice with the same
// doneBit, so telling the second visit apart is left to the visited function.
void forEachEdge(kglFace *face, void (*visit)(kglEdge *, const void *, uint32_t), const void *how,
                 uint32_t doneBit) {
  for (kglLoop *loop = face->loops; loop; loop = loop->next)
    for (kglCoedge *coedge = loop->coedges; coedge; coedge = coedge->next)
      if (coedge->edge) visit(coedge->edge, how, doneBit);
}

} // namespace

kglFace *kglFaceAlloc(void) {
  kglFace *face = ikglNew<kglFace>();
  face->defaultLoop = 1;
  return face;
}

void kglFaceAddLoop(kglFace *face, kglLoop *loop) {
  // A refused loop is left untouched, still linked where it was. Nothing is returned, so a caller
  // learns of the refusal by comparing loop->face, as kglFaceCopy does.
  if (!acceptsLoop(face, loop)) return;
  if (loop->coedges) face->defaultLoop = 0;
  kglLoopUnlink(loop);
  ikglListAppend(face->loops, loop);
  loop->face = face;
}

void kglFaceUnlink(kglFace *face) { ikglUnlinkFrom(face, &kglFace::shell, &kglShell::faces); }

void kglFaceSetSurface(kglFace *face, kglSurface *surface) { setSurface(face->surface, surface); }

void kglFaceSetSecondarySurface(kglFace *face, kglSurface *surface) {
  setSurface(face->secondarySurface, surface);
}

void kglFaceSetMesh(kglFace *face, kotLodGroup *mesh) {
  if (face->mesh) kotLodGroupDelete(face->mesh);
  face->mesh = mesh;
}

kglFace *kglFaceCopy(kvfShape *shape, const kglFace *face, const double *matrix) {
  kglFace *copy = kglFaceAlloc();
  copy->appearance = face->appearance;
  kpgAttributeListCopy(&copy->attributes, &face->attributes);
  if (face->surface) kglFaceSetSurface(copy, kglSurfaceCopy(face->surface, matrix));
  if (face->secondarySurface)
    kglFaceSetSecondarySurface(copy, kglSurfaceCopy(face->secondarySurface, matrix));
  // Set before the loops are added, because kglFaceAddLoop consults the flag for a loop without
  // coedges.
  copy->defaultLoop = face->defaultLoop;
  copy->edgesToWireframe = face->edgesToWireframe;
  copy->datumKind = face->datumKind;
  for (const kglLoop *loop = face->loops; loop; loop = loop->next) {
    kglLoop *loopCopy = kglLoopCopy(shape, loop, matrix);
    kglFaceAddLoop(copy, loopCopy);
    // A refused copy belongs to no face and would leak if it were not destroyed here.
    if (loopCopy->face != copy) kglLoopDestroy(loopCopy);
  }
  copy->mesh = ikglLodGroupCopy(shape, face->mesh, matrix);
  return copy;
}

void kglFaceDestroy(kglFace *face) {
  // The loop that follows takes the list head each time, so it ends only because destroying a loop
  // also takes it off the face.
  kglFaceUnlink(face);
  while (face->loops) kglLoopDestroy(face->loops);
  kglFaceSetSurface(face, nullptr);
  kglFaceSetSecondarySurface(face, nullptr);
  kglFaceSetMesh(face, nullptr);
  kpgAttributeListClear(&face->attributes);
  ikglFree(face);
}

void kglFaceScale(kglFace *face, double factor, uint32_t doneBit) {
  if (face->surface) kglSurfaceScale(face->surface, factor, doneBit);
  if (face->secondarySurface) kglSurfaceScale(face->secondarySurface, factor, doneBit);
  forEachEdge(
      face,
      [](kglEdge *edge, const void *how, uint32_t bit) {
        kglEdgeScale(edge, *static_cast<const double *>(how), bit);
      },
      &factor, doneBit);
}

void kglFaceTransform(kglFace *face, const double matrix[16], uint32_t doneBit) {
  if (face->surface) kglSurfaceTransform(face->surface, matrix, doneBit);
  if (face->secondarySurface) kglSurfaceTransform(face->secondarySurface, matrix, doneBit);
  forEachEdge(
      face,
      [](kglEdge *edge, const void *how, uint32_t bit) {
        kglEdgeTransform(edge, static_cast<const double *>(how), bit);
      },
      matrix, doneBit);
}

kotLodGroup *kglFaceTessellate(kvfShape *shape, kglFace *face, unsigned options) {
  (void)shape, (void)options;
  // An existing mesh is returned whatever the options; only a face with a surface but no mesh gets
  // the warning.
  if (face->mesh) return face->mesh;
  if (!face->surface) return nullptr;
  kpgWarning(1, "kglFaceTessellate: face tessellation is not built yet\n");
  return nullptr;
}

// The face check and the surface range from the loops are not built: a face
// with a surface is reported as not checked, and its range is left as it is.
int kglFaceCheck(kglFace *face) {
  if (!face || !face->surface) return 0;
  kpgWarning(1, "kglFaceCheck: the face check is not built yet, the face is taken as unusable\n");
  return -1;
}

int kglFaceSetSurfaceRangeFromLoops(kglFace *face) {
  // A nonzero defaultLoop means no loop with coedges has bounded the face, so there is no range to
  // derive and 0 is returned.
  if (!face || !face->surface || face->defaultLoop) return 0;
  kpgWarning(1, "kglFaceSetSurfaceRangeFromLoops is not built yet: the surface range is kept\n");
  return -1;
}
