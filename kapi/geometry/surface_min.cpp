// The least of the surface record that faces and the output-file transforms
// need: counted release, copy and the scale and transform passes. Surface
// constructors and type data are not built yet, so the only surfaces are
// records without type data; one that carries type data is reported and left
// as it is.
#include "ikgl.h"

namespace {

void notBuilt(const char *operation, const kglSurface *surface) {
  kpgWarning(1, "%s: surfaces of type %d are not built yet\n", operation, surface->type);
}

void pass(const char *operation, kglSurface *surface, uint32_t doneBit) {
  if (!surface || (surface->flags & doneBit) || !surface->data) return;
  notBuilt(operation, surface);
}

} // namespace

void kglSurfaceRelease(kglSurface *surface) {
  if (!surface) return;
  if (--surface->refCount > 0) return;
  if (surface->data) notBuilt("kglSurfaceRelease", surface);
  ikglFree(surface);
}

kglSurface *kglSurfaceCopy(const kglSurface *surface, const double *matrix) {
  (void)matrix;
  if (surface) notBuilt("kglSurfaceCopy", surface);
  return nullptr;
}

void kglSurfaceScale(kglSurface *surface, double factor, uint32_t doneBit) {
  (void)factor;
  pass("kglSurfaceScale", surface, doneBit);
}

void kglSurfaceTransform(kglSurface *surface, const double matrix[16], uint32_t doneBit) {
  (void)matrix;
  pass("kglSurfaceTransform", surface, doneBit);
}
