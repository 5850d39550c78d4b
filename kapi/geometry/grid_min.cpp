// The least of face tessellation that a face's own tessellation needs: the
// grid call, which says that face tessellation is not built yet.
#include "ikgl.h"

kotObject *kglGridTessellateFace(kglGrid *context, unsigned options) {
  (void)context, (void)options;
  kpgWarning(1, "kglGridTessellateFace: face tessellation is not built yet\n");
  return nullptr;
}
