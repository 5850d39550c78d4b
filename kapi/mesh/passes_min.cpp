// The least of the mesh cleaning and reduction passes that the shape
// preparation runs: none of them is built yet. A range that holds nothing the
// pass works on needs no work; otherwise the pass says once per process that
// it is not built, leaves the range as it was and answers -1.
#include "ikot.h"
#include "kpg_msg.h"

namespace {

enum Works { TRIANGLES, LINES };

int notBuilt(kotGroup *group, float range, Works works, const char *pass, bool &told) {
  uint32_t triangles = works == LINES ? 0 : kotGroupCountTriangles(group, range);
  uint32_t lines = works == TRIANGLES ? 0 : kotGroupCountLines(group, range);
  if (triangles == 0 && lines == 0) return 0;
  if (!told) kpgWarning(1, "%s is not built yet: meshes are left as they are\n", pass);
  told = true;
  return -1;
}

} // namespace

#define KOT_PASS_NOT_BUILT(name, works)                \
  int name(kotGroup *group, float range) {             \
    static bool told = false;                          \
    return notBuilt(group, range, works, #name, told); \
  }

KOT_PASS_NOT_BUILT(kotGroupRemoveTriangleNormals, TRIANGLES)
KOT_PASS_NOT_BUILT(kotOctreeRemoveDuplicateTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupRemoveDuplicateLines, LINES)
KOT_PASS_NOT_BUILT(kotGroupRemoveThinTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupRemoveSmallTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupEdgeWeldTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupWeldTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupLogicFlipTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupNormalWeldTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupNormalise, TRIANGLES)
KOT_PASS_NOT_BUILT(kotOctreeBoundingVolume, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupEdgeReduceTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupEdgeReduceLines, LINES)
KOT_PASS_NOT_BUILT(kotGroupDecimateTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupDecimateLines, LINES)

// The face tessellation's workers of the same passes: nothing is removed, and
// the caller keeps the coordinate or the triangles as they are.
int kotCoordDecimate(kotGroup *, float, kotCoord *) {
  static bool told = false;
  if (!told) kpgWarning(1, "kotCoordDecimate is not built yet: coordinates are kept\n");
  told = true;
  return -1;
}

int kotGroupRemoveThinTrianglesRange(kotGroup *group, float range, int) {
  static bool told = false;
  return notBuilt(group, range, TRIANGLES, "kotGroupRemoveThinTrianglesRange", told);
}
