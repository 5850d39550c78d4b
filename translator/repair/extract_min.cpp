// Least form of the edge trimming after a face extraction: trimming the new
// face's edges where their curves cross is not built. The extracted face keeps
// its edges as they were, which is not the face the extraction promises, so
// the trimming fails and says why.
#include "repair_internal.h"
#include "rk_shell.h"

int trim_extracted_face_edges(gco_data *slots, int face) {
  if (!slots || !slots[face].header || slots[face].header->type != 25 || !slots[face].body)
    return -1;
  log_error("Edge trimming at curve crossings is not built: the edges of face %d are not trimmed\n",
            face);
  return -1;
}
