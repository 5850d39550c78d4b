// The preparation settings of the geometry file writers: the mesh preparation
// that reads and uses them is not built. Without a preparation set named in
// the recipe there is nothing to read; a named set is refused with a message.
#include "ikvf.h"
#include "kot.h"

int kvfFileReadPrepSettings(kvfFile *file) {
  const char *set = ikvfString(file, "prep");
  if (!set || !*set) return 0;
  kpgWarning(1, "Shape preparation is not built yet: the preparation set [%s] is not read\n", set);
  return -1;
}

// Without a preparation set or a level-of-detail set only the strips, fans
// and polylines are built, which is all the preparation does then. The passes
// and the level generation are not built: a named set says so, and the shape
// is written as tessellated.
void kvfFileOptimiseLods(kvfFile *file, kvfAssembly *assembly) {
  kvfShape *shape = assembly ? assembly->shape : nullptr;
  if (!file || !shape || !shape->meshGroup) return;
  if (kotGroupGetFirstLodRange(shape->meshGroup) == KOT_RANGE_NONE) return;
  for (const char *key : {"prep", "lod"}) {
    const char *set = ikvfString(file, key);
    if (set && *set)
      kpgWarning(
          1, "The mesh passes and level generation are not built yet: [%s] set [%s] not applied\n",
          key, set);
  }
  kotGroupOptimise(shape->meshGroup, KOT_RANGE_ALL);
}

// No shape goes through level generation yet, so there are no totals.
void kvfFilePrintLodTotals(kvfFile *) {}
