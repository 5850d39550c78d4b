// The preparation settings of the geometry file writers: the mesh preparation
// that reads and uses them is not built. Without a preparation set named in
// the recipe there is nothing to read; a named set is refused with a message.
#include "ikvf.h"

int kvfFileReadPrepSettings(kvfFile *file) {
  const char *set = ikvfString(file, "prep");
  if (!set || !*set) return 0;
  kpgWarning(1, "Shape preparation is not built yet: the preparation set [%s] is not read\n", set);
  return -1;
}
