// The least of the structure file's property sections and author-state
// references that the writer needs: neither is built yet, so a file that needs
// a property section is reported as failed rather than written without its
// properties, and an author-state reference is reported as not written.
#include "ikvf.h"
#include "kvf_qxs.h"

int kvfQxsPropertiesWrite(kvfQxsWriter *writer, int section) {
  const char *name =
      section >= 0 && section < writer->sectionCount ? writer->sections[section].name : nullptr;
  return IKVF_FAIL(1, "Failed to start writing of [%s] %s properties section: not built yet\n",
                   writer->path, name ? name : "info");
}

int kvfQxsAuthorStateWrite(kvfQxsWriter *, kvfAssembly *component, kvfAuthorStateRef *) {
  return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART,
                   "Failed to write component [%s] author state: not built yet\n",
                   ikvfShow(component->name));
}
