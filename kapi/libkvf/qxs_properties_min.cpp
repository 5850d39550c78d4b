// The least of the structure file's property sections that the container
// needs: the section is not built yet, so a file that needs one is reported as
// failed rather than written without its properties.
#include "ikvf.h"
#include "kvf_qxs.h"

int kvfQxsPropertiesWrite(kvfQxsWriter *writer, int section) {
  const char *name =
      section >= 0 && section < writer->sectionCount ? writer->sections[section].name : nullptr;
  return IKVF_FAIL(1, "Failed to start writing of [%s] %s properties section: not built yet\n",
                   writer->path, name ? name : "info");
}
