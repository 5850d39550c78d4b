// Entries of the structure and shape writers that the output selection
// installs. Each writer is a library of its own that is not built yet: until
// it lands its entry says so and reports the write as failed.
#include "ikvf.h"

static int notBuilt(const char *writer) {
  kpgWarning(1, "%s is not built yet\n", writer);
  return 0;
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
int kvfOlV4ShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfOlV4ShapeWrite"); }
int kvfOlV6ShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfOlV6ShapeWrite"); }
int kvfOlV7ShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfOlV7ShapeWrite"); }
int kvfOlV7aShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfOlV7aShapeWrite"); }
int kvfOlV7bShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfOlV7bShapeWrite"); }
int kvfOlV8ShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfOlV8ShapeWrite"); }
int kvfOlV9ShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfOlV9ShapeWrite"); }
int kvfQxgShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfQxgShapeWrite"); }
int kvfBgfShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfBgfShapeWrite"); }
int kvfGbfShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfGbfShapeWrite"); }
int kvfHpglShapeDrawingWrite(kvfFile *, kvfAssembly *) {
  return notBuilt("kvfHpglShapeDrawingWrite");
}
int kvfQxtShapeWrite(kvfFile *, kvfAssembly *) { return notBuilt("kvfQxtShapeWrite"); }
int kvfShapeScreenView(kvfFile *, kvfAssembly *) { return notBuilt("kvfShapeScreenView"); }
