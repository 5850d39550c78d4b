// The least of the assembly tree that the output-file object needs: nodes,
// child and library links, names, release (with the property groups and
// locators), the component of a source and views.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kpg_filename.h"

// Allocates nodes and moves them between a parent's child list and a file's library list. Both add
// functions first call kvfAssemblyUnlink, which picks the list to leave by KVF_ASSEMBLY_CHILD and
// then by the parent or owner pointer, so flag and pointers have to change together.
// kvfFileCreateComponent ties a source to a library node, adds a child component for an in-job
// source and points the using node's instance at the result. Release handles either one node or a
// sibling list with its subtrees.
kvfAssembly *kvfAssemblyCreate(void) {
  auto *node = static_cast<kvfAssembly *>(kpgCalloc(1, sizeof(kvfAssembly)));
  // An empty box: the first three values start at the largest float and the last three at the
  // lowest, so the first point merged by minimum and maximum replaces both.
  for (int i = 0; i < 3; ++i) {
    node->box[i] = 3.4028235e38f;
    node->box[i + 3] = -3.4028235e38f;
  }
  // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix; with the zeroed rest this is the
  // identity.
  for (int i = 0; i < 4; ++i) node->transform[i * 5] = 1;
  return node;
}

static void removeFromList(kvfAssembly *&first, kvfAssembly *&last, kvfAssembly *node) {
  kvfAssembly *previous = nullptr;
  for (kvfAssembly *n = first; n; previous = n, n = n->next) {
    if (n != node) continue;
    if (previous)
      previous->next = n->next;
    else
      first = n->next;
    // Removing the tail moves last back one node; in a one-node list previous is null, so both
    // ends become null.
    if (last == n) last = previous;
    break;
  }
  node->next = nullptr;
}

void kvfAssemblyUnlink(kvfAssembly *node) {
  if (!node) return;
  if (node->flags & KVF_ASSEMBLY_CHILD) {
    kvfAssembly *parent = node->parent;
    if (!parent) return;
    node->parent = nullptr;
    removeFromList(parent->firstChild, parent->lastChild, node);
    return;
  }
  kvfFile *owner = node->owner;
  if (!owner) return;
  node->owner = nullptr;
  // The root hangs on the file by a single pointer and is in no library list, so only that pointer
  // is cleared.
  if (owner->root == node) {
    owner->root = nullptr;
    return;
  }
  removeFromList(owner->libraryFirst, owner->libraryLast, node);
}

void kvfAssemblyAddChild(kvfAssembly *parent, kvfAssembly *child) {
  if (!parent || !child) return;
  kvfAssemblyUnlink(child);
  child->flags |= KVF_ASSEMBLY_CHILD;
  child->next = nullptr;
  child->parent = parent;
  if (parent->lastChild)
    parent->lastChild->next = child;
  else
    parent->firstChild = child;
  parent->lastChild = child;
}

void kvfFileAddLibrary(kvfFile *file, kvfAssembly *node) {
  kvfAssemblyUnlink(node);
  node->next = file->libraryFirst;
  file->libraryFirst = node;
  if (!file->libraryLast) file->libraryLast = node;
  node->flags = (node->flags & ~KVF_ASSEMBLY_CHILD) | KVF_ASSEMBLY_LIBRARY;
  node->owner = file;
}

const char *kvfAssemblySetName(kvfAssembly *node, const char *name) {
  ikvfSetString(&node->name, name);
  return node->name;
}

// The property group loop rereads the list head each time, so it relies on kvfPropertyGroupFree to
// take the group off the node.
static void freeNode(kvfAssembly *node) {
  std::free(node->id);
  std::free(node->name);
  std::free(node->shapeFileName);
  kpgAttributeListClear(&node->attributes);
  while (node->propertyGroups) kvfPropertyGroupFree(node->propertyGroups);
  kvfAssemblyFreeLocators(node);
  std::free(node);
}

void kvfAssemblyFree(kvfAssembly *node) {
  if (!node) return;
  kvfAssemblyUnlink(node);
  freeNode(node);
}

// Siblings are handled by the loop and levels by recursion. Nothing is unlinked, so the caller has
// to drop its own pointer to the list.
void kvfAssemblyFreeTree(kvfAssembly *first) {
  while (first) {
    kvfAssembly *next = first->next;
    kvfAssemblyFreeTree(first->firstChild);
    freeNode(first);
    first = next;
  }
}

static void retarget(kvfAssembly *first, kvfAssembly *from, kvfAssembly *to) {
  for (kvfAssembly *n = first; n; n = n->next) {
    if (n->instance == from) n->instance = to;
    retarget(n->firstChild, from, to);
  }
}

kvfAssembly *kvfFileCreateComponent(kvfFile *file, kvfAssembly *node, int kind, const char *path,
                                    const char *workspace, const char *part, const char *form,
                                    const char *extra) {
  kvfSource *source = kvfFileAddSource(file, kind, path, workspace, part, form, nullptr);
  if (kind == KVF_SOURCE_OPTIONAL) {
    if (node) {
      node->source = source;
      if (!node->name) {
        char *name = kvfFileMakeName(file, path, part, form, extra, file->outputDir);
        kvfAssemblySetName(node, kpgStringSystemToKapiTemp(name));
        std::free(name);
      }
    }
    return node;
  }
  kvfAssembly *library = file->libraryFirst;
  while (library && library->source != source) library = library->next;
  bool existed = library != nullptr;
  if (!library) {
    library = kvfAssemblyCreate();
    std::string name =
        std::string("lib_") + kpgFileNameGetBase(source->outputName ? source->outputName : "");
    if (name.size() > KVF_NAME_SIZE - 1) name.resize(KVF_NAME_SIZE - 1);
    kvfAssemblySetName(library, kpgStringSystemToKapiTemp(name.c_str()));
    library->source = source;
    kvfFileAddLibrary(file, library);
  }
  kvfAssembly *component = library->firstChild;
  while (component && component->source != source) component = component->next;
  if (!component && source->kind == KVF_SOURCE_IN_JOB) {
    component = kvfAssemblyCreate();
    char *name =
        kvfFileMakeName(file, source->path, source->part, source->form, extra, file->outputDir);
    kvfAssemblySetName(component, name);
    std::free(name);
    component->source = source;
    kvfAssemblyAddChild(library, component);
    // A library from an earlier call may already be the instance of nodes inside the library
    // trees; those move to the new component. A library made in this call has no users yet.
    if (existed) retarget(file->libraryFirst, library, component);
  } else if (!component) {
    component = library;
  }
  if (node) node->instance = component;
  return component;
}

void kvfViewFree(kvfView *view) {
  if (!view) return;
  std::free(view->name);
  std::free(view);
}
