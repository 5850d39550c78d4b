// The post-processing steps of a loaded shape that are not built yet:
// hidden-layer removal, small-feature removal and re-tessellation. Each says
// so and fails, and the load that asked for it reports failure.
#include "ikvf.h"

namespace {

int notBuilt(const char *step) {
  return kpgError(1, 1, "%s of a loaded shape is not built yet\n", step);
}

} // namespace

int kvfAssemblyRemoveHiddenLayers(kvfFile *, kvfAssembly *, int) {
  return notBuilt("Hidden-layer removal");
}

int kvfAssemblyRemoveSmallFeatures(kvfAssembly *, double, int *faces) {
  if (faces) *faces = 0;
  return notBuilt("Small-feature removal");
}

int kvfAssemblyRetessellateFaces(kvfFile *, kvfAssembly *, int, int *count) {
  if (count) *count = 0;
  return notBuilt("Re-tessellation");
}
