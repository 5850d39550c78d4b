// The least of the structure file's viewable records: the viewable model is
// not built yet, so a component that holds viewables is reported as failed
// rather than written without them.
#include "iqxs.h"

int iqxsViewablesWrite(kvfQxsWriter *, kvfAssembly *component) {
  if (!component->viewables) return 1;
  return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART,
                   "Failed to write component [%s] viewable: viewables are not built yet\n",
                   ikvfShow(component->name));
}
