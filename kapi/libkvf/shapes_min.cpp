// The least of shape preparation and writing per assembly: with
// "outputSingleShape" the shapes wait for the condensed file, and a node
// without a shape or an object without shape writers has nothing to write,
// so these succeed; a node with a shape would need the preparation, which is
// not built, and its write fails saying so. The datum appearances of the
// preparation are not built either and say so.
#include "ikvf.h"

int kvfFileWriteAssemblyShape(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly) return 0;
  if ((file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE) || !assembly->shape ||
      file->shapeWriterCount == 0)
    return 0;
  kpgWarning(1,
             "Shape preparation and writing are not built yet: the shape of [%s] is not written\n",
             ikvfShow(assembly->name));
  return -1;
}

static kappAppearance *datumAppearanceNotBuilt(const char *name) {
  kpgWarning(1, "The datum appearance \"%s\" is not built yet\n", name);
  return nullptr;
}

kappAppearance *kvfFileGetDatumCurveAppearance(kvfFile *) {
  return datumAppearanceNotBuilt("qxDatumCurve");
}

kappAppearance *kvfFileGetDatumFaceAppearance(kvfFile *) {
  return datumAppearanceNotBuilt("qxDatumFace");
}
