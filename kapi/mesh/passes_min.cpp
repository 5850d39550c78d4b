// The least of the bounding-volume pass, which is not built yet: a range
// without triangles needs no work; otherwise the pass says once per process
// that it is not built, leaves the range as it was and answers -1.
#include "ikot.h"
#include "kpg_msg.h"

int kotOctreeBoundingVolume(kotGroup *group, float range) {
  static bool told = false;
  if (kotGroupCountTriangles(group, range) == 0) return 0;
  if (!told) kpgWarning(1, "kotOctreeBoundingVolume is not built yet: meshes are left as they are\n");
  told = true;
  return -1;
}
