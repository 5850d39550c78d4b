// The least of texture projection: fitting a map to a mesh and projecting
// it onto triangles are not built yet; each says so and answers -1.
#include "ikot.h"
#include "kpg_msg.h"

int kotVoxelFitTextureMap(kotGroup *, kotTextureMap *) {
  kpgWarning(1, "kotVoxelFitTextureMap is not built yet: the texture map is not fitted\n");
  return -1;
}

int kotGroupApplyTextureMap(kotGroup *, kotObject *, kotTextureMap *) {
  kpgWarning(1, "kotGroupApplyTextureMap is not built yet: no texture coordinates are given\n");
  return -1;
}
