// Property groups of assembly nodes: named sets of name=value properties that
// the structure file writes as property sections (filled, for example, from
// the PropertyGroup entries of a job file).
#include <cstdlib>
#include <cstring>

#include "ikvf.h"

namespace {

// Keeps named property groups in a singly linked list on each assembly node, with an owner pointer
// from the group back to its node. A group starts unlinked, is filled with values, and joins a
// node through kvfAssemblyAddPropertyGroup. Unlinking relies on that owner pointer, so list and
// owner have to change together. The size is rounded up to 8-byte words, and allocation and
// release must use the same count.
constexpr int GROUP_WORDS = (sizeof(kvfPropertyGroup) + 7) / 8;

kpgAttribute *addValue(kvfPropertyGroup *group, const char *name, const char *value) {
  if (!group || !name || !value) return nullptr;
  return kpgAttributeListAddValue(&group->properties, kpgAttributeNameIntern(name, 1),
                                  kpgStringIntern(value, 1));
}

} // namespace

kvfPropertyGroup *kvfPropertyGroupCreate(void) {
  return static_cast<kvfPropertyGroup *>(kpgPoolAlloc(GROUP_WORDS, 1));
}

// A group made here is not yet on the node: the caller has to add it, and asking twice for a new
// name without adding gives two groups. A null name matches nothing and so gives a new group.
kvfPropertyGroup *kvfAssemblyGetPropertyGroup(kvfAssembly *node, const char *name) {
  if (node)
    for (kvfPropertyGroup *g = node->propertyGroups; g; g = g->next)
      if (g->name && name && std::strcmp(g->name, name) == 0) return g;
  kvfPropertyGroup *group = kvfPropertyGroupCreate();
  kvfPropertyGroupSetName(group, name);
  return group;
}

void kvfAssemblyAddPropertyGroup(kvfAssembly *node, kvfPropertyGroup *group) {
  if (!node || !group) return;
  // Takes the group out of its former list first, so it is in one list at a time. This must
  // precede the search for the end: adding the node's own last group again would otherwise link it
  // to itself.
  kvfPropertyGroupUnlink(group);
  kvfPropertyGroup **end = &node->propertyGroups;
  while (*end) end = &(*end)->next;
  *end = group;
  group->next = nullptr;
  group->owner = node;
}

// The group owns its name, which kvfPropertyGroupFree releases.
const char *kvfPropertyGroupSetName(kvfPropertyGroup *group, const char *name) {
  ikvfSetString(&group->name, name);
  return group->name;
}

void kvfPropertyGroupAddValue(kvfFile *, kvfPropertyGroup *group, const char *name,
                              const char *value) {
  addValue(group, name, value);
}

kpgAttribute *kvfPropertyGroupAddFlaggedValue(kvfFile *, kvfPropertyGroup *group, const char *name,
                                              const char *value) {
  kpgAttribute *property = addValue(group, name, value);
  if (property) property->flags |= KPG_ATTRIBUTE_FLAGGED;
  return property;
}

bool kvfPropertyGroupIsLoadCase(const kvfPropertyGroup *group) {
  static const size_t prefix = std::strlen(KVF_LOAD_CASE_PREFIX);
  return group && group->name && std::strncmp(group->name, KVF_LOAD_CASE_PREFIX, prefix) == 0;
}

void kvfPropertyGroupUnlink(kvfPropertyGroup *group) {
  if (!group || !group->owner) return;
  // Walks the links rather than the groups, so removing the first one needs no special case.
  for (kvfPropertyGroup **link = &group->owner->propertyGroups; *link; link = &(*link)->next) {
    if (*link != group) continue;
    *link = group->next;
    break;
  }
  // With the owner cleared, a second unlink does nothing.
  group->owner = nullptr;
  group->next = nullptr;
}

void kvfPropertyGroupFree(kvfPropertyGroup *group) {
  if (!group) return;
  // Must come first, while the group is still intact, or the node's list would keep a pointer to
  // released memory.
  kvfPropertyGroupUnlink(group);
  std::free(group->name);
  kpgAttributeListClear(&group->properties);
  kpgPoolFree(group, GROUP_WORDS);
}
