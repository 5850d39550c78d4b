// The least of text stroking that the shape preparation needs: a group
// without texts has nothing to stroke; texts are not stroked yet, and a group
// that holds any says so and keeps them.
#include "ikot.h"
#include "kpg_msg.h"

int kotGroupStrokeTexts(kotGroup *group) {
  for (kotLodGroup *g = group ? group->lodGroups : nullptr; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        if (o->texts) {
          kpgWarning(1, "kotGroupStrokeTexts: text stroking is not built yet, texts are kept\n");
          return -1;
        }
  return 0;
}
