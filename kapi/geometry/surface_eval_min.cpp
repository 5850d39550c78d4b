// The least of surface evaluation that boxes, curve tessellation and the
// point searches call: surface type data is not built yet, so no surface can
// be evaluated and both calls fail saying so.
#include "ikgl.h"

int kglSurfaceGetPoint(const kglSurface *surface, const double uv[2], double point[3]) {
  (void)uv;
  (void)point;
  return kpgError(9055, 2, "kglSurfaceGetPoint: surface evaluation of type %d is not built yet\n",
                  surface ? surface->type : 0);
}

int kglSurfaceGetNormal(const kglSurface *surface, const double uv[2], double normal[3]) {
  (void)uv;
  (void)normal;
  return kpgError(9057, 2, "kglSurfaceGetNormal: surface evaluation of type %d is not built yet\n",
                  surface ? surface->type : 0);
}
