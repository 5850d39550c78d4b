// The least of the job completion: the object's shapes and structure are left
// to the writers the object has installed, the object is freed, and a
// top-level job is reported to the driving process.
#include <cstdlib>

#include "ikvcon.h"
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

} // namespace

// Shapes are written when the object is completed; no shape writer runs
// earlier while the writers of the object are not available.
int kvconWriteAllShapes(kvfFile *file) {
  (void)file;
  return 0;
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
