// The least of the structure file's author-state references that the writer
// needs: the author-state model and its XML file are not built yet, so a
// reference is reported as not written rather than written without its file.
#include "ikvf.h"
#include "kvf_qxs.h"

int kvfQxsAuthorStateWrite(kvfQxsWriter *, kvfAssembly *component, kvfAuthorStateRef *) {
  return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART,
                   "Failed to write component [%s] author state: not built yet\n",
                   ikvfShow(component->name));
}
