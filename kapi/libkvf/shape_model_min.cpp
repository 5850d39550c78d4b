// The least of the shape model (shapes, views and viewables) that the
// assembly tree needs. Nothing creates shapes or viewables yet, so a node
// never holds one; should one appear, its release says what is missing
// instead of guessing at a record it does not know.
#include <cstdlib>

#include "ikvf.h"

void kvfShapeFree(kvfShape *shape) {
  if (shape) kpgWarning(1, "kvfShapeFree: shapes are not built yet, the shape is not freed\n");
}

void ikvfFreeViewables(kvfAssembly *node) {
  if (node->viewables)
    kpgWarning(1, "kvfViewableFree: viewables are not built yet, they are not freed\n");
  node->viewables = nullptr;
}

void *ikvfShapeFindGeometryRef(kvfShape *shape, const char *name) {
  (void)name;
  if (shape) kpgWarning(1, "kvfAssemblyFindGeometryRef: shape bodies are not built yet\n");
  return nullptr;
}

void kvfViewFree(kvfView *view) {
  if (!view) return;
  std::free(view->name);
  std::free(view);
}
