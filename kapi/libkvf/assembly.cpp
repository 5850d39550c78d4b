// The assembly tree: nodes and their links, instances of library nodes, names,
// transforms and hidden layers, descendants named by paths and by the split
// attributes, the component of a source, and the release of nodes and trees.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kpg_filename.h"

namespace {

// Everything a node owns, and the node; its links are left as they are.
void freeNode(kvfAssembly *node) {
  std::free(node->id);
  std::free(node->name);
  std::free(node->shapeFileName);
  std::free(node->light);
  // The list head is a part of the node, so its contents are cleared here and the head goes with
  // the node.
  kpgAttributeListClear(&node->attributes);
  kvfAssemblyFreeAlternateShapeSources(node);
  std::free(node->hiddenLayers);
  kpgHashTableFree(node->loadedIds);
  kvfShapeFree(node->shape);
  kvfKeyFramesFree(node->keyFrames);
  ikvfFreeViewables(node);
  ikvfFreeAuthorStateRefs(node);
  while (node->propertyGroups) kvfPropertyGroupFree(node->propertyGroups); // each unlinks itself
  ikvfFreeAppearanceOverrides(node);
  kvfAssemblyFreeLocators(node);
  std::free(node);
}

// The child of a node named by one path segment, made where missing.
kvfAssembly *childNamed(kvfAssembly *node, const char *segment, size_t length) {
  for (kvfAssembly *c = node->firstChild; c; c = c->next)
    if (c->name && std::strlen(c->name) == length && std::memcmp(c->name, segment, length) == 0)
      return c;
  // An empty segment is a name like any other: "a//b" gives a child with an empty name between a
  // and b, found again on the next call.
  kvfAssembly *child = kvfAssemblyCreate();
  child->name = static_cast<char *>(kpgMalloc(length + 1));
  std::memcpy(child->name, segment, length);
  child->name[length] = '\0';
  kvfAssemblyAddChild(node, child);
  return child;
}

// Gives the nodes from `found` up to (not including) `start` the icons of the
// split levels: the node at depth d below start gets the icon of level d - 1.
void setSplitIcons(kvfFile *file, kvfAssembly *start, kvfAssembly *found) {
  int depth = 0;
  // Counted first because the walk goes upwards while the icons are listed from the top: for
  // start/A/B the depth is 2, B gets icons[1] and A gets icons[0]. With one split level B keeps
  // the icon it had.
  for (kvfAssembly *n = found; n && n != start; n = n->parent) depth++;
  int levels = ikvfFileSplitLevels(file);
  const int32_t *icons = ikvfFileSplitIcons(file);
  for (kvfAssembly *n = found; n && n != start; n = n->parent, depth--)
    if (depth - 1 < levels) n->icon = static_cast<uint8_t>(icons[depth - 1]);
}

// Name of a new library node: "lib_" and the base of the output name, in the
// kit's character set, cut to the name buffer at a character boundary.
std::string libraryName(const kvfSource *source) {
  std::string name =
      std::string("lib_") + kpgFileNameGetBase(source->outputName ? source->outputName : "");
  // The converted text is a temporary of the kit, so it is copied into the string at once.
  const char *converted = kpgStringSystemToKapiTemp(name.c_str());
  name = converted ? converted : "";
  if (name.size() > KVF_NAME_SIZE - 1) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character. If the first byte to be cut off
    // is one, the cut moves back to the character's lead byte, and the whole character is dropped
    // instead of half of it.
    size_t length = KVF_NAME_SIZE - 1;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) length--;
    name.resize(length);
  }
  return name;
}

} // namespace

kvfAssembly *kvfAssemblyCreate(void) {
  auto *node = static_cast<kvfAssembly *>(kpgCalloc(1, sizeof(kvfAssembly)));
  for (int i = 0; i < 3; ++i) {
    // The box starts inside out, lows at the largest float and highs at its negative, so the first
    // point merged into it sets both ends.
    node->box[i] = 3.4028235e38f;
    node->box[i + 3] = -3.4028235e38f;
  }
  // Elements 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix; with the zeroed rest this is
  // the identity.
  for (int i = 0; i < 4; ++i) node->transform[i * 5] = 1;
  for (double &tolerance : node->shapeTolerances) tolerance = 3.4028234663852886e38;
  return node;
}

// Takes the node out of the one place that holds it: the parent's child list if it is flagged as a
// child, otherwise the file's root or library list. The back pointer is cleared, so a second call
// does nothing.
void kvfAssemblyUnlink(kvfAssembly *node) {
  if (!node) return;
  if (node->flags & KVF_ASSEMBLY_CHILD) {
    kvfAssembly *parent = node->parent;
    if (!parent) return;
    node->parent = nullptr;
    ikvfChildListRemove(parent->firstChild, parent->lastChild, node);
    return;
  }
  kvfFile *owner = node->owner;
  if (!owner) return;
  node->owner = nullptr;
  if (owner->root == node) {
    owner->root = nullptr;
    return;
  }
  ikvfChildListRemove(owner->libraryFirst, owner->libraryLast, node);
}

// Appends at the end and takes the child out of its former place first, so one call moves a node
// between parents. Adding a child again to its own parent moves it to the end.
void kvfAssemblyAddChild(kvfAssembly *parent, kvfAssembly *child) {
  if (!parent || !child) return;
  kvfAssemblyUnlink(child);
  child->flags |= KVF_ASSEMBLY_CHILD;
  child->next = nullptr;
  child->parent = parent;
  (parent->lastChild ? parent->lastChild->next : parent->firstChild) = child;
  parent->lastChild = child;
}

void kvfAssemblySetAssemblyInstance(kvfAssembly *instance, kvfAssembly *target) {
  if (!instance) return;
  // An instance may point at a child of a library node, or at a library node that has no children.
  // A null target or one from elsewhere is reported and leaves the instance unchanged.
  bool libraryPart =
      target && (target->parent ? (target->parent->flags & KVF_ASSEMBLY_LIBRARY)
                                : (target->flags & KVF_ASSEMBLY_LIBRARY) && !target->firstChild);
  if (!libraryPart) {
    kpgError(KVF_ERROR_BAD_INSTANCE, 1, "Bad kvfAssemblySetAssemblyInstance\n");
    return;
  }
  instance->instance = target;
  target->instanceCount++;
}

// The node owns the string it returns: it is released with the node and replaced by the next call.
// The name and shape file name setters below work the same way.
const char *kvfAssemblySetId(kvfAssembly *node, const char *id) {
  if (!node) return nullptr;
  ikvfSetString(&node->id, id);
  return node->id;
}

const char *kvfAssemblySetName(kvfAssembly *node, const char *name) {
  if (!node) return nullptr;
  ikvfSetString(&node->name, name);
  return node->name;
}

const char *kvfAssemblySetShapeFileName(kvfAssembly *node, const char *name) {
  if (!node) return nullptr;
  ikvfSetString(&node->shapeFileName, name);
  return node->shapeFileName;
}

// The matrix is copied before scaling, so the caller's stays as it was. Without a file the values
// are stored as given.
void kvfAssemblySetTransform(kvfFile *file, kvfAssembly *node, const double matrix[16]) {
  if (!node || !matrix) return;
  std::memcpy(node->transform, matrix, sizeof node->transform);
  if (file) kvfFileScaleTransform(file, node->transform);
}

void kvfAssemblySetTransformFloat(kvfFile *file, kvfAssembly *node, const float matrix[16]) {
  if (!node || !matrix) return;
  double wide[16];
  for (int i = 0; i < 16; i++) wide[i] = matrix[i];
  kvfAssemblySetTransform(file, node, wide);
}

void kvfAssemblyHideLayer(kvfAssembly *node, const char *name, int remove) {
  if (node) ikvfLayerListHide(&node->hiddenLayers, &node->hiddenLayerCount, name, remove);
}

// A missing node hides nothing, so the answer is then shown.
int kvfAssemblyIsLayerShown(kvfAssembly *node, const char *name) {
  return !node || ikvfLayerListShows(node->hiddenLayers, node->hiddenLayerCount, name);
}

// Walks down one level for each segment between slashes and makes what is missing: "a/b" gives
// child a and below it b, and a second call finds the same b. An empty or null path names the node
// itself.
kvfAssembly *kvfAssemblyGetCreateChildFromPath(kvfAssembly *node, const char *path) {
  if (!node || !path || !*path) return node;
  for (const char *segment = path;;) {
    const char *end = std::strchr(segment, '/');
    size_t length = end ? static_cast<size_t>(end - segment) : std::strlen(segment);
    node = childNamed(node, segment, length);
    if (!end) return node;
    segment = end + 1;
  }
}

kvfAssembly *kvfFileGetSplitAssembly(kvfFile *file, kvfAssembly *node) {
  if (!file || !node) return node;
  char *path = kvfFileGetAttributePath(file, 4);
  kvfAssembly *found = node;
  if (path && *path) {
    const char *mapped = file->recipe ? krcpFileGetSplitName(file->recipe, path) : path;
    // A name mapped by the recipe may have other levels than the attribute path, so the split
    // icons are set just for the unmapped path, whose segments match the split levels.
    if (mapped && std::strcmp(mapped, path) != 0) {
      found = kvfAssemblyGetCreateChildFromPath(node, mapped);
    } else {
      found = kvfAssemblyGetCreateChildFromPath(node, path);
      setSplitIcons(file, node, found);
    }
  }
  // The path can go now because childNamed copied each segment into its node.
  std::free(path);
  return found;
}

kvfAssembly *kvfFileCreateComponent(kvfFile *file, kvfAssembly *node, int kind, const char *path,
                                    const char *workspace, const char *part, const char *form,
                                    const char *extra) {
  kvfSource *source = kvfFileAddSource(file, kind, path, workspace, part, form, nullptr);
  if (!source) return nullptr;
  // An optional source is hung on the node itself and makes no library node; a name the node
  // already has is kept.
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
    kvfAssemblySetName(library, libraryName(source).c_str());
    library->source = source;
    kvfFileAddLibrary(file, library);
  }
  kvfAssembly *component = library->firstChild;
  while (component && component->source != source) component = component->next;
  // Tests the kind of the record, not the argument. A source inside the job gets its own child
  // below the library node; for other kinds the library node serves as the component.
  if (!component && source->kind == KVF_SOURCE_IN_JOB) {
    component = kvfAssemblyCreate();
    char *name =
        kvfFileMakeName(file, source->path, source->part, source->form, extra, file->outputDir);
    kvfAssemblySetName(component, name);
    std::free(name);
    component->source = source;
    kvfAssemblyAddChild(library, component);
    // Instances made earlier may point at the library node while it had no children. Now that it
    // has one it is no longer a valid target, so they are moved to the new component.
    if (existed) kvfAssemblyRetargetInstances(file->libraryFirst, library, component);
  } else if (!component) {
    component = library;
  }
  if (node) node->instance = component;
  return component;
}

int kvfAssemblyIsSolid(kvfAssembly *node) {
  return node && (node->componentType == KVF_COMPONENT_MULTI_SOLID ||
                  node->componentType == KVF_COMPONENT_LUMPS);
}

// The node's own value 1 wins; otherwise an instance answers with the value of its target. A node
// with 0 whose target has 1 gives 1.
uint8_t kvfAssemblyIsMultiBody(kvfAssembly *node) {
  if (!node) return 0;
  if (node->multiBody == 1 || !node->instance) return node->multiBody;
  return node->instance->multiBody;
}

// The table exists only for nodes that loaded something by id, so a missing table means not found.
void *kvfAssemblyFindLoadedId(kvfAssembly *node, const char *key) {
  if (!node || !node->loadedIds || !key) return nullptr;
  return kpgHashTableFind(node->loadedIds, key);
}

void *kvfAssemblyFindGeometryRef(kvfAssembly *node, const char *name) {
  if (!node || !node->shape || !name) return nullptr;
  return ikvfShapeFindGeometryRef(node->shape, name);
}

// Releases this node alone. Its children are not visited; kvfAssemblyFreeTree is the call for a
// node with everything below it.
void kvfAssemblyFree(kvfAssembly *node) {
  if (!node) return;
  kvfAssemblyUnlink(node);
  freeNode(node);
}

// Covers the given node, its later siblings and all below them. Nothing is unlinked, so whoever
// holds the list must reset its own pointers.
void kvfAssemblyFreeTree(kvfAssembly *first) {
  // Every node of the list and below, parents before children; freed in
  // reverse, so each node goes after its children. No recursion: a tree may
  // be as deep as the paths of a model make it.
  std::vector<kvfAssembly *> nodes;
  for (kvfAssembly *n = first; n; n = n->next) nodes.push_back(n);
  // The vector grows while it is walked, so the loop uses an index and asks for the size each
  // time; iterators would break when the storage moves.
  for (size_t i = 0; i < nodes.size(); i++)
    for (kvfAssembly *c = nodes[i]->firstChild; c; c = c->next) nodes.push_back(c);
  // For a root R with children A and B, and C below A, the order is R, A, B, C and the release
  // runs C, B, A, R. The decrement inside the condition lets the unsigned index reach 0 without
  // wrapping in the body.
  for (size_t i = nodes.size(); i-- > 0;) freeNode(nodes[i]);
}
