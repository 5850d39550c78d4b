// The least of the job completion: merging positional results, dropping the
// pending work of a failed job, freeing the object and the end-of-job report.
// Output generation, condensing, side files, source output, post-processes,
// packages and zips are not built: a job that asks for any of them fails
// with a message naming it, and one that asks for none completes.
#include <cstdlib>

#include "ikvcon.h"
#include "krcp.h"
#include "kpg.h"
#include "kvf.h"

namespace {

void setOwner(kvfAssembly *first, kvfFile *owner) {
  for (kvfAssembly *node = first; node; node = node->next) {
    node->owner = owner;
    setOwner(node->firstChild, owner);
  }
}

void dropPendingWork(kvconJob *job) {
  kvconJob *root = kvconJobGetRoot();
  while (job && job->parent && job->parent != root) {
    kvconJob *parent = job->parent;
    kvconJobFree(parent->children);
    parent->children = nullptr;
    if (!(parent->flags & 1)) {
      kvfFileFree(parent->result);
      parent->result = nullptr;
    }
    job = parent;
  }
  kvconJobSetCurrent(job);
}

bool recipeHas(const kvfFile *file, const char *key) {
  const char *value =
      file->recipe ? krcpNodeGetString(file->recipe->adapterNode, key, nullptr) : nullptr;
  return value && *value;
}

// The first step of a successful completion that the job asks for and that is
// not built; null when it asks for none.
const char *unbuiltStep(const kvfFile *file) {
  if (!file) return ikvconSet.zippedJob ? "Zipping the job's output" : nullptr;
  if (file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE) return "Condensing to a single shape file";
  if (ikvconSet.attributeXml || ikvconSet.filterXml)
    return "Applying attribute and component-filter files";
  if ((file->outputFlags & KVF_OUTPUT_SOURCE) && file->sourceOutputPath) return "Source output";
  if (file->structureWriterCount > 0 || file->shapeWriterCount > 0) return "Output generation";
  if (recipeHas(file, "externalProcessPost") || recipeHas(file, "externalProcessFinal"))
    return "Running external processes";
  if (file->modeFlags & KVF_MODE_PACKED) return "Packaging the output";
  if (ikvconSet.zippedJob) return "Zipping the job's output";
  return nullptr;
}

int writeShapes(kvfFile *file, kvfAssembly *first) {
  for (kvfAssembly *node = first; node; node = node->next)
    if (kvfFileWriteAssemblyShape(file, node) < 0 || writeShapes(file, node->firstChild) < 0)
      return -1;
  return 0;
}

} // namespace

// The shapes of the library list and then of the root tree, through the
// object's shape writing; the first failure ends the walk.
int kvconWriteAllShapes(kvfFile *file) {
  if (!file) return 0;
  if (writeShapes(file, file->libraryFirst) < 0) return -1;
  return file->root ? writeShapes(file, file->root) : 0;
}

// A positional sub-assembly's sources, trees and libraries join the object of
// its parent; the emptied object is freed.
void ikvconMergeResult(kvfFile *target, kvfFile *source) {
  if (!target || !source || target == source) return;
  kvfSource **tail = &target->sources;
  while (*tail) tail = &(*tail)->next;
  *tail = source->sources;
  source->sources = nullptr;
  if (source->root && target->root) {
    while (kvfAssembly *child = source->root->firstChild) kvfAssemblyAddChild(target->root, child);
    setOwner(target->root->firstChild, target);
  }
  while (kvfAssembly *library = source->libraryFirst) kvfFileAddLibrary(target, library);
  setOwner(target->libraryFirst, target);
  kvfFileFree(source);
}

int kvconJobComplete(int result, kvfFile *file, int (*hook)(void), int single) {
  if (result == -1) return -1;
  if (result == 1 && kpgJobGetFailed()) result = 0;
  if (result != 1) result = 0;
  if (const char *step = result == 1 ? unbuiltStep(file) : nullptr) {
    kpgWarning(1, "%s is not built yet: the job's output is not complete\n", step);
    result = 0;
  }
  kvconJob *job = kvconJobGetCurrent();
  kvconJob *root = kvconJobGetRoot();
  if (result == 0 && !single) {
    dropPendingWork(job);
    job = kvconJobGetCurrent();
  }
  kvfFileFree(file);
  if (job && job->result == file) job->result = nullptr;
  kvconJobFree(kvconJobGetExtraFiles()->children);
  kvconJobGetExtraFiles()->children = nullptr;
  bool topLevel = job && job->parent == root;
  if (!single && topLevel) {
    if (hook && hook() == -1) return -1;
    // An error of the abort list asked for a restart through the helper.
    if (kpgStopGetRequest() == 2) {
      kvconServerRestart();
      kpgStopSetRequest(1);
    }
    if (ikvconSet.runMode != 4)
      kvconChildCompleteCommand(result == 0 || kpgJobGetFailed() ? -1 : 0);
    kpgPurge();
  }
  kpgJobSetFailed(0);
  return 0;
}
