// The least of the author-state model that the assembly tree needs. Nothing
// creates author-state references yet, so a node never holds one; should one
// appear, its release says what is missing.
#include "ikvf.h"

void ikvfFreeAuthorStateRefs(kvfAssembly *node) {
  if (node->authorStateRefs)
    kpgWarning(1,
               "kvfAuthorStateRefFree: author-state references are not built yet, they are not "
               "freed\n");
  node->authorStateRefs = nullptr;
}
