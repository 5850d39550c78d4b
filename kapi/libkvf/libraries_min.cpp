// The least of the library assemblies that the assembly tree needs: a node
// put at the head of the library list, and instance links moved from one
// target to another. Merging of output-file objects, clean-up and the
// dependency ordering of libraries are not built.
#include <vector>

#include "ikvf.h"

void kvfFileAddLibrary(kvfFile *file, kvfAssembly *node) {
  if (!file || !node) return;
  kvfAssemblyUnlink(node);
  node->next = file->libraryFirst;
  file->libraryFirst = node;
  if (!file->libraryLast) file->libraryLast = node;
  node->flags = (node->flags & ~KVF_ASSEMBLY_CHILD) | KVF_ASSEMBLY_LIBRARY;
  node->owner = file;
}

void kvfAssemblyRetargetInstances(kvfAssembly *first, kvfAssembly *from, kvfAssembly *to) {
  std::vector<kvfAssembly *> stack;
  for (kvfAssembly *n = first; n; n = n->next) stack.push_back(n);
  while (!stack.empty()) {
    kvfAssembly *n = stack.back();
    stack.pop_back();
    if (n->instance == from) n->instance = to;
    for (kvfAssembly *c = n->firstChild; c; c = c->next) stack.push_back(c);
  }
}
