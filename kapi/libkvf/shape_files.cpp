// What the shape-file writers other than the OL family share: where a shape
// file goes, and the walk over the meshes of a shape's entries.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kmd.h"
#include "kpg_filename.h"

// Builds the output path of a shape file, opens it for writing, and hands the meshes of a shape to
// a callback. A writer gets its path first and passes it on to be opened; a null path, as from an
// assembly without a shape file name, gives a null handle. The mesh walks share one convention: a
// nonzero result from the callback stops the walk and is returned, and 0 means everything was
// visited.
char *ikvfShapeFilePath(kvfFile *file, kvfAssembly *assembly, const char *subDirectory,
                        const char *extension) {
  const char *name = assembly->shapeFileName;
  if (!name) return nullptr;
  char *joined = kpgFileNameCreateInSubDir(
      file->outputDir, file->subDirMode ? subDirectory : nullptr, file->subDir, name, nullptr);
  if (!joined) return nullptr;
  std::string path = joined;
  std::free(joined);
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".???") == 0)
    path.replace(path.size() - 3, 3, extension);
  return ikvfInsideOrRefused(ikvfDup(path), file->outputDir, name);
}

kfuFile *ikvfShapeFileOpen(const char *path, uint32_t flags) {
  if (!path) return nullptr;
  kpgFileNameCreatePath(path, 0);
  return kfuFileOpenWrite(path, flags);
}

namespace {

// Each letter of the order string selects one kind of element, so "fl" visits all face meshes
// before the first edge mesh. Unknown letters are skipped, and a repeated letter visits its
// elements again.
int visitShell(kglBody *entry, kglShell *shell, const char *order, ikvfMeshVisit visit,
               void *data) {
  int r = 0;
  for (const char *part = order; *part && !r; ++part) {
    switch (*part) {
      case 'f':
        for (kglFace *f = shell->faces; f && !r; f = f->next)
          if (f->mesh) r = visit(entry, f->mesh, data);
        break;
      case 'l':
        for (kglEdgeList *l = shell->edgeLists; l && !r; l = l->next)
          for (int i = 0; i < l->edgeCount && !r; ++i)
            if (l->edges[i] && l->edges[i]->mesh) r = visit(entry, l->edges[i]->mesh, data);
        break;
      case 'w':
        for (kglWireframe *w = shell->wireframes; w && !r; w = w->next)
          for (int i = 0; i < w->count && !r; ++i)
            if (w->edges[i] && w->edges[i]->mesh) r = visit(entry, w->edges[i]->mesh, data);
        break;
      case 'm':
        for (kglMarkup *m = shell->markups; m && !r; m = m->next)
          if ((m->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_PLANAR && m->mesh)
            r = visit(entry, m->mesh, data);
        break;
    }
  }
  return r;
}

} // namespace

int ikvfShapeVisitMeshes(kvfShape *shape, const char *order, ikvfMeshVisit visit, void *data) {
  if (!shape) return 0;
  for (kglBody *entry = shape->bodies; entry; entry = entry->next) {
    // An entry may hold a mesh of its own as well as regions; its own comes first, whatever the
    // order string says.
    if (entry->lodGroup) {
      if (int r = visit(entry, entry->lodGroup, data)) return r;
    }
    for (kglRegion *region = entry->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        if (int r = visitShell(entry, shell, order, visit, data)) return r;
  }
  return 0;
}

// The range is matched by exact float equality, so pass a value taken from a LOD, not a recomputed
// one.
int ikvfLodGroupVisitNear(kotLodGroup *lodGroup, float nearValue, ikvfLodVisit visit, void *data) {
  for (kotLod *lod = lodGroup ? lodGroup->lods : nullptr; lod; lod = lod->next)
    if (lod->nearValue == nearValue)
      if (int r = visit(lod, data)) return r;
  return 0;
}

// kappWireframe is recognised by its address and counts as having no material, just like null.
const kappMaterial *ikvfMaterialOf(const kappAppearance *appearance) {
  return appearance && appearance != &kappWireframe ? appearance->material : nullptr;
}

void ikvfEntryPoint(const kglBody *entry, const kotVertex *vertex, float point[3]) {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // An identity matrix or a missing entry leaves the coordinates bit for bit as stored.
  if (!entry || std::memcmp(entry->matrix, identity, sizeof identity) == 0) {
    std::memcpy(point, vertex->coord->position, 3 * sizeof(float));
    return;
  }
  kmPointTransform(point, vertex->coord->position, entry->matrix);
}
