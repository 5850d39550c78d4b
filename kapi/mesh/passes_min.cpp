// The least of the mesh passes that are not built yet: a range that holds
// nothing the pass works on needs no work; otherwise the pass says once per
// process that it is not built, leaves the range as it was and answers -1.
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

KOT_PASS_NOT_BUILT(kotOctreeBoundingVolume, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupDecimateTriangles, TRIANGLES)
KOT_PASS_NOT_BUILT(kotGroupDecimateLines, LINES)
