// Writing one assembly's shape, as far as it can be done while the shape
// record and its preparation are not built: with "outputSingleShape" the
// shapes wait for the condensed file and without shape writers nothing would
// be written, so both succeed; otherwise the node may hold geometry that
// cannot be prepared and written, and the write fails saying so.
#include "ikvf.h"

int kvfFileWriteAssemblyShape(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly) return 0;
  if ((file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE) || file->shapeWriterCount == 0) return 0;
  kpgWarning(1,
             "Shape preparation and writing are not built yet: the shape of [%s] is not written\n",
             ikvfShow(assembly->name));
  return -1;
}
