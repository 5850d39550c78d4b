// The preparation settings of the geometry file writers, as far as the
// output-file object needs them: an empty block until the mesh preparation
// reads its recipe sections.
#include "ikvf.h"

int kvfFileReadPrepSettings(kvfFile *file) {
  (void)file;
  return 0;
}
