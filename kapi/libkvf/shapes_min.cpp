// Writing one assembly's shape, as far as the output-file object can do it
// today: the assembly record carries no shape yet (the shape model and its
// preparation are not built), so every assembly is one without a shape, and
// that is written as nothing, successfully, with or without
// "outputSingleShape".
#include "ikvf.h"

int kvfFileWriteAssemblyShape(kvfFile *file, kvfAssembly *assembly) {
  (void)file, (void)assembly;
  return 0;
}
