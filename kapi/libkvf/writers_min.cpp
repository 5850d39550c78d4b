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

int kvfEdV1aWrite(kvfFile *) { return notBuilt("kvfEdV1aWrite"); }
int kvfEdV1Write(kvfFile *) { return notBuilt("kvfEdV1Write"); }
int kvfVdiV4Write(kvfFile *) { return notBuilt("kvfVdiV4Write"); }
int kvfVdiV3Write(kvfFile *) { return notBuilt("kvfVdiV3Write"); }
int kvfPsFileWrite(kvfFile *) { return notBuilt("kvfPsFileWrite"); }
int kvfQxgShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfQxgShapeWrite"); }
