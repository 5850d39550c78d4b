// The readers of OL versions 4 and 5 are not built yet: each says so and
// fails, and the load reports failure.
#include "ikvf.h"
#include "kvf_olread.h"

namespace {

int notBuilt(const char *what, const char *path) {
  return kpgError(11157, 1, "Reading %s is not built yet: [%s] not loaded\n", what, path);
}

} // namespace

int kol5ShapeReadV4(kvfFile *, kvfAssembly *, const char *path) {
  return notBuilt("OL version 4 files", path);
}

int kol5ShapeReadV5(kvfFile *, kvfAssembly *, const char *path) {
  return notBuilt("OL version 5 files", path);
}
