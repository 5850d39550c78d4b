// Entries of the structure and shape writers that the output selection
// installs. Each writer is a library of its own that is not built yet: until
// it lands its entry says so and reports the write as failed (0 for a
// structure writer, -1 for a shape writer, whose 0 means written).
#include "ikvf.h"

static int notBuilt(const char *writer) {
  kpgWarning(1, "%s is not built yet\n", writer);
  return 0;
}

static int shapeNotBuilt(const char *writer) {
  notBuilt(writer);
  return -1;
}

int kvfQxsV3eWrite(kvfFile *) { return notBuilt("kvfQxsV3eWrite"); }
int kvfQxsV3dWrite(kvfFile *) { return notBuilt("kvfQxsV3dWrite"); }
int kvfQxsV3cWrite(kvfFile *) { return notBuilt("kvfQxsV3cWrite"); }
int kvfQxsV3bWrite(kvfFile *) { return notBuilt("kvfQxsV3bWrite"); }
int kvfQxsV3aWrite(kvfFile *) { return notBuilt("kvfQxsV3aWrite"); }
int kvfQxsV3Write(kvfFile *) { return notBuilt("kvfQxsV3Write"); }
int kvfQxsV2aWrite(kvfFile *) { return notBuilt("kvfQxsV2aWrite"); }
int kvfQxsV2Write(kvfFile *) { return notBuilt("kvfQxsV2Write"); }
int kvfEdV1aWrite(kvfFile *) { return notBuilt("kvfEdV1aWrite"); }
int kvfEdV1Write(kvfFile *) { return notBuilt("kvfEdV1Write"); }
int kvfVdiV4Write(kvfFile *) { return notBuilt("kvfVdiV4Write"); }
int kvfVdiV3Write(kvfFile *) { return notBuilt("kvfVdiV3Write"); }
int kvfPsFileWrite(kvfFile *) { return notBuilt("kvfPsFileWrite"); }
int kvfOlV4ShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV4ShapeWrite"); }
int kvfOlV6ShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV6ShapeWrite"); }
int kvfOlV7ShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV7ShapeWrite"); }
int kvfOlV7aShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV7aShapeWrite"); }
int kvfOlV7bShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV7bShapeWrite"); }
int kvfOlV8ShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV8ShapeWrite"); }
int kvfOlV9ShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfOlV9ShapeWrite"); }
int kvfQxgShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfQxgShapeWrite"); }
int kvfBgfShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfBgfShapeWrite"); }
int kvfGbfShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfGbfShapeWrite"); }
int kvfHpglShapeDrawingWrite(kvfFile *, kvfAssembly *) {
  return shapeNotBuilt("kvfHpglShapeDrawingWrite");
}
int kvfQxtShapeWrite(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfQxtShapeWrite"); }
int kvfShapeScreenView(kvfFile *, kvfAssembly *) { return shapeNotBuilt("kvfShapeScreenView"); }
