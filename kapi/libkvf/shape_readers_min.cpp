// The readers of the scene geometry and polygon files are not built yet:
// each says so and fails, and the load reports failure.
#include "ikvf.h"
#include "kvf_olread.h"

namespace {

int notBuilt(const char *what, const char *path) {
  return kpgError(11157, 1, "Reading %s is not built yet: [%s] not loaded\n", what, path);
}

} // namespace

int kbgfShapeRead(kvfFile *, kvfAssembly *, const char *path) {
  return notBuilt("scene geometry files", path);
}

int kolQxgShapeRead(kvfFile *, kvfAssembly *, const char *path) {
  return notBuilt("polygon files", path);
}

int kolQxgAsciiShapeRead(kvfFile *, kvfAssembly *, const char *path) {
  return kpgError(11157, 1, "The XML form of polygon files is not read: [%s] not loaded\n", path);
}
