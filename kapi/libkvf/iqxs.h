// Helpers shared by the sources of the structure file writer.
#pragma once

#include <string>

#include "ikvf.h"
#include "kvf_qxs.h"

// A child that stands for a library component placed in its parent.
inline bool iqxsIsInstance(const kvfAssembly *node) { return node->instance != nullptr; }

// Children written as component instances: not excluded from output, not
// animated.
inline bool iqxsIsWrittenChild(const kvfAssembly *child) {
  return !(child->stateFlags & KVF_ASSEMBLY_EXCLUDED) && !child->keyFrames;
}

// The component index given to a node in this write, -1 when it has none.
inline int64_t iqxsIndexOf(const kvfAssembly *node) { return node->writerIndex; }

// The table index of an appearance as written (0 when it is not in the table,
// which the collection walk rules out).
inline uint32_t iqxsAppearanceIndex(const kvfQxsWriter *writer, const kappAppearance *a) {
  int index = kvfQxsAppearanceIndex(writer, a);
  return index < 0 ? 0u : static_cast<uint32_t>(index);
}

inline uint32_t iqxsVarintSize(uint64_t value) {
  return static_cast<uint32_t>(kvfQxsVarintSize(value));
}

// Attribute payload sizes by kind.
inline uint32_t iqxsInlineSize(kvfQxsWriter *writer, const char *text) {
  return kvfQxsStringSize(writer, text, 0);
}

// Writes the table of appearances the tree uses, numbering them: 0 or -1.
int iqxsAppearanceTableWrite(kvfQxsWriter *writer);
// Writes the instance records of a component's children: 1, or 0 after a
// reported failure.
int iqxsInstancesWrite(kvfQxsWriter *writer, kvfAssembly *component);
// Writes the instance appearance override records of a component: 1 or 0.
int iqxsInstanceOverridesWrite(kvfQxsWriter *writer, kvfAssembly *component);
// Writes the viewable records of a component (with their additional files
// and languages): 1, or 0 after a reported failure.
int iqxsViewablesWrite(kvfQxsWriter *writer, kvfAssembly *component);

// A property value as the file holds it: a value that carries a workspace
// password has the password masked, as every message shows it.
std::string iqxsPropertyValue(const char *value);
