// Entries of the text structure, scene-script, product-list and shape writers
// that the output selection installs. None is built yet: until each lands its
// entry says so and reports failure (0 for a structure writer, -1 for a shape
// writer, whose 0 means written).
#include "ikvf.h"

static int notBuilt(const char *writer) {
  kpgWarning(1, "%s is not built yet\n", writer);
  return 0;
}

static int shapeNotBuilt(const char *writer) {
  notBuilt(writer);
  return -1;
}

int kvfOlV4ShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV4ShapeWrite"); }
int kvfBgfShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfBgfShapeWrite"); }
int kvfGbfShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfGbfShapeWrite"); }
int kvfHpglShapeDrawingWrite(kvfFile *, kvfAssembly *) {
  return shapeNotBuilt("kvfHpglShapeDrawingWrite");
}
int kvfShapeScreenView(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfShapeScreenView"); }
