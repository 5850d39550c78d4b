// Feature-tree nodes of a shape: id, name, attributes and type, with children.
// Trees read from files may be deep: copies and frees walk them with their
// own stacks instead of recursing.
#include <cstdlib>
#include <utility>
#include <vector>

#include "ikgl.h"

namespace {

// Builds, relinks, copies and frees nodes joined by child and sibling pointers. A node's parent is
// an untyped pointer read according to KGL_FEATURE_PARENT_IS_FEATURE, which kglFeatureAddChild
// sets and kglFeatureUnlink consults and clears. Copies share the interned id but own their name,
// so freeing a node releases the name and leaves the id.
kglFeature *copyNode(const kglFeature *feature) {
  kglFeature *copy = kglFeatureAlloc();
  copy->id = feature->id;
  copy->name = kpgStrdup(feature->name);
  kpgAttributeListCopy(&copy->attributes, &feature->attributes);
  return copy;
}

} // namespace

kglFeature *kglFeatureAlloc(void) { return ikglNew<kglFeature>(); }

const char *kglFeatureSetId(kglFeature *feature, const char *text) {
  feature->id = kpgStringIntern(text, 1);
  return feature->id;
}

const char *kglFeatureSetName(kglFeature *feature, const char *text) {
  // The old name is freed first, so text must not point into it.
  std::free(feature->name);
  feature->name = kpgStrdup(text);
  return feature->name;
}

void kglFeatureAddChild(kglFeature *parent, kglFeature *child) {
  // Must run before the flag and parent change, since unlinking reads the old values to find the
  // list to leave.
  kglFeatureUnlink(child);
  ikglListAppend(parent->children, child);
  child->flags |= KGL_FEATURE_PARENT_IS_FEATURE;
  child->parent = parent;
}

void kglFeatureUnlink(kglFeature *feature) {
  if (!feature->parent) return;
  // Without the flag, parent holds the address of a list head rather than a feature.
  if (feature->flags & KGL_FEATURE_PARENT_IS_FEATURE)
    ikglListRemove(static_cast<kglFeature *>(feature->parent)->children, feature);
  else
    ikglListRemove(*static_cast<kglFeature **>(feature->parent), feature);
  feature->flags &= ~KGL_FEATURE_PARENT_IS_FEATURE;
  feature->parent = nullptr;
}

kglFeature *kglFeatureCopy(const kglFeature *feature) {
  kglFeature *copy = copyNode(feature);
  // Children are appended as they are read, so sibling order is kept even though the last child's
  // subtree is filled first.
  std::vector<std::pair<const kglFeature *, kglFeature *>> pending = {{feature, copy}};
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    for (const kglFeature *child = source->children; child; child = child->next) {
      kglFeature *childCopy = copyNode(child);
      kglFeatureAddChild(target, childCopy);
      pending.emplace_back(child, childCopy);
    }
  }
  return copy;
}

void kglFeatureDestroy(kglFeature *feature) {
  kglFeatureUnlink(feature);
  // kglFeatureListFree follows next, so a leftover link would free the siblings too.
  feature->next = nullptr;
  kglFeatureListFree(feature);
}

void kglFeatureListFree(kglFeature *first) {
  std::vector<kglFeature *> lists = {first};
  while (!lists.empty()) {
    kglFeature *feature = lists.back();
    lists.pop_back();
    while (feature) {
      kglFeature *next = feature->next;
      // Children and next are saved before the node is freed; a null first simply ends the walk.
      if (feature->children) lists.push_back(feature->children);
      std::free(feature->name);
      kpgAttributeListClear(&feature->attributes);
      ikglFree(feature);
      feature = next;
    }
  }
}
