// Instances in the structure file: one component_instance per child of a
// component (the placed library component, or the child itself), with its
// transform, hidden state, phantom flag, overrides of transparency, of face
// appearances and of the whole appearance; and the component's instance
// appearance overrides.
#include <cstring>
#include <string>

#include "iqxs.h"

namespace {

// Filled completely before anything is written, because the record header carries the flags and
// the size ahead of the attributes. The pointers are borrowed from the child or its target.
struct InstanceRecord {
  uint32_t flags = 0;
  uint32_t size = 0;
  uint64_t index = 0;
  const double *transform = nullptr; // the chosen transform
  const char *name = nullptr;        // written when it differs from the target's
  bool override = false;             // an appearance_override child
};

// The classification is a bit set: 1 for a translation, 2 for an orientation, and 0 when there is
// nothing to write.
bool hasTransform(const double *transform) { return kvfQxsTransformClassify(transform) != 0; }

// Every face id of the face appearance overrides with its appearance index.
uint32_t faceOverridesSize(kvfQxsWriter *writer, const kvfAssembly *child) {
  uint64_t total = 0;
  uint32_t size = 0;
  for (const kvfFaceAppearanceOverride *e = child->faceOverrides; e; e = e->next) {
    uint32_t index = iqxsAppearanceIndex(writer, e->appearance);
    // The appearance index is repeated for each face id, so its size counts once per face and not
    // once per override. This mirrors the binary loop of kvfQxsFaceAppearanceOverridesWrite.
    for (int i = 0; i < e->count; ++i)
      size += iqxsInlineSize(writer, e->faceIds[i]) + iqxsVarintSize(index);
    total += static_cast<uint64_t>(e->count);
  }
  return size + iqxsVarintSize(total);
}

void describeTransform(kvfQxsWriter *writer, const kvfAssembly *child, InstanceRecord &r) {
  const kvfAssembly *target = child->instance;
  // The child's own transform wins, and the target's is used only when the child has none. The two
  // are never multiplied together.
  if (hasTransform(child->transform))
    r.transform = child->transform;
  else if (target && hasTransform(target->transform))
    r.transform = target->transform;
  if (!r.transform) return;
  int kind = kvfQxsTransformClassify(r.transform);
  // The translation is three doubles, 24 bytes. The orientation is nine doubles (72 bytes) from
  // level 4 and nine floats (36 bytes) below, which must match the choice in writeOrientation.
  if (kind & 1) r.flags |= 0x02, r.size += 24;
  if (kind & 2) r.flags |= 0x04, r.size += writer->level >= 4 ? 72 : 36;
}

// Hidden-state bits of the child or of its target; relation 4 hides both.
bool hidden(const kvfAssembly *child, int bit) {
  const kvfAssembly *target = child->instance;
  return child->relation == 4 || (child->hidden & bit) || (target && (target->hidden & bit));
}

InstanceRecord describeInstance(kvfQxsWriter *writer, kvfAssembly *child, int64_t index) {
  InstanceRecord r;
  const kvfAssembly *target = child->instance;
  r.index = static_cast<uint64_t>(index);
  // The index has no flag bit because it is present in every record.
  r.size = iqxsVarintSize(r.index);
  if (child->relation) r.flags |= 0x01, r.size += iqxsVarintSize(child->relation);
  describeTransform(writer, child, r);
  if (child->id) r.flags |= 0x08, r.size += iqxsInlineSize(writer, child->id);
  // The name is stored only when it adds something: an instance named like its target, or a child
  // without a target, gets no name attribute.
  if (target && child->name && (!target->name || std::strcmp(child->name, target->name) != 0)) {
    r.name = child->name;
    r.flags |= 0x10;
    r.size += iqxsInlineSize(writer, child->name);
  }
  // These bits and the phantom bit are the whole value, so they add nothing to the size.
  if (hidden(child, KVF_HIDE_SELF)) r.flags |= 0x20;
  if (hidden(child, KVF_HIDE_CHILDREN)) r.flags |= 0x40;
  if (writer->level >= 8 && child->phantom) r.flags |= 0x80;
  if (child->transparencyOverrideSet) r.flags |= 0x100, r.size += 4;
  // Below level 8 face overrides are dropped, in line with collectChild, which does not list their
  // appearances there either.
  if (writer->level >= 8 && child->faceOverrides)
    r.flags |= 0x200, r.size += faceOverridesSize(writer, child);
  // Kept apart from the flags because it decides whether the record has a child record, not which
  // attributes it has.
  r.override = child->appearanceOverride && !(child->overrideFlags & 0x4);
  return r;
}

int writeOrientation(kvfQxsWriter *writer, const double *m) {
  // Takes the 3 by 3 part of the 16-element matrix, skipping every fourth element; the translation
  // sits at elements 12 to 14 and is written separately.
  double rows[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  if (writer->level >= 4) return kvfQxsDoublesWrite(writer, KVF_QXS_A_ORIENTATION, 9, rows, 8);
  float single[9];
  for (int i = 0; i < 9; ++i) single[i] = static_cast<float>(rows[i]);
  return kvfQxsFloatsWrite(writer, KVF_QXS_A_ORIENTATION, 9, single);
}

int writeAppearanceOverride(kvfQxsWriter *writer, const kvfAssembly *child) {
  uint32_t index = iqxsAppearanceIndex(writer, child->appearanceOverride);
  // Only the two low bits go into the record. Bit 0x4 suppresses the override as a whole and has
  // already been tested in describeInstance.
  uint32_t flags = child->overrideFlags & 0x3;
  if (kvfQxsRecordBegin(writer, KVF_QXS_APPEARANCE_OVERRIDE, 0, flags, iqxsVarintSize(index)) < 0 ||
      kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX, index) < 0 ||
      kvfQxsBooleanWrite(writer, KVF_QXS_A_NOT_SELF, flags & 0x1) < 0 ||
      kvfQxsBooleanWrite(writer, KVF_QXS_A_NOT_CHILD, flags & 0x2) < 0)
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_APPEARANCE_OVERRIDE, 0);
}

// Attributes follow the order in which describeInstance added up their sizes. Each optional one is
// guarded by its flag bit, so the header and the data cannot disagree about what is present.
int writeAttributes(kvfQxsWriter *writer, kvfAssembly *child, const InstanceRecord &r) {
  if (kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX, r.index) < 0) return -1;
  if ((r.flags & 0x01) && kvfQxsVarintWrite(writer, KVF_QXS_A_RELATION, child->relation) < 0)
    return -1;
  if ((r.flags & 0x02) &&
      kvfQxsDoublesWrite(writer, KVF_QXS_A_TRANSLATION, 3, r.transform + 12, 16) < 0)
    return -1;
  if ((r.flags & 0x04) && writeOrientation(writer, r.transform) < 0) return -1;
  if ((r.flags & 0x08) && kvfQxsStringWrite(writer, KVF_QXS_A_ID, child->id, 0) < 0) return -1;
  if ((r.flags & 0x10) && kvfQxsStringWrite(writer, KVF_QXS_A_NAME, r.name, 0) < 0) return -1;
  // The booleans are passed on even when false, unlike the optional attributes above.
  if (kvfQxsBooleanWrite(writer, KVF_QXS_A_HIDE_SELF, r.flags & 0x20) < 0 ||
      kvfQxsBooleanWrite(writer, KVF_QXS_A_HIDE_CHILD, r.flags & 0x40) < 0 ||
      kvfQxsBooleanWrite(writer, KVF_QXS_A_PHANTOM, r.flags & 0x80) < 0)
    return -1;
  if ((r.flags & 0x100) && kvfQxsFloatsWrite(writer, KVF_QXS_A_TRANSPARENCY_OVERRIDE, 1,
                                             &child->transparencyOverride) < 0)
    return -1;
  return 0;
}

int writeInstance(kvfQxsWriter *writer, kvfAssembly *component, kvfAssembly *child,
                  const InstanceRecord &r) {
  // The override member goes unchanged to the begin, open-children and end calls, so all three
  // agree on whether a child record follows.
  if (kvfQxsRecordBegin(writer, KVF_QXS_COMPONENT_INSTANCE, r.override, r.flags, r.size) < 0 ||
      writeAttributes(writer, child, r) < 0)
    return -1;
  // The face overrides report their own failure.
  if ((r.flags & 0x200) && kvfQxsFaceAppearanceOverridesWrite(writer, child) <= 0) {
    IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART,
              "Failed to write face appearance override for assembly [%s].\n",
              ikvfShow(component->name));
    return -1;
  }
  // Children are opened only after the last attribute, the face overrides included.
  if (kvfQxsRecordOpenChildren(writer, KVF_QXS_COMPONENT_INSTANCE, r.override) < 0 ||
      (r.override && writeAppearanceOverride(writer, child) < 0))
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_COMPONENT_INSTANCE, r.override);
}

// ---- instance appearance overrides ----------------------------------------------------

int writeInstanceOverride(kvfQxsWriter *writer, const kvfInstanceAppearanceOverride *e) {
  uint32_t index = iqxsAppearanceIndex(writer, e->appearance);
  // Masking to the lowest bit keeps other input flags from colliding with 0x02 and 0x04, which are
  // set here for the name and the paths.
  uint32_t flags = e->flags & 0x1;
  uint32_t size = iqxsVarintSize(index);
  if (e->name) flags |= 0x02, size += iqxsInlineSize(writer, e->name);
  std::string joined;
  if (e->count > 0) {
    flags |= 0x04;
    size += iqxsVarintSize(static_cast<uint64_t>(e->count));
    for (int i = 0; i < e->count; ++i) {
      size += iqxsInlineSize(writer, e->paths[i]);
      // A null path leaves an empty place in the list, so the positions still match the count:
      // "a", null, "b" becomes "a,,b".
      joined += std::string(i ? "," : "") + (e->paths[i] ? e->paths[i] : "");
    }
  }
  if (kvfQxsRecordBegin(writer, KVF_QXS_INSTANCE_APPEARANCE_OVERRIDE, 0, flags, size) < 0 ||
      kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX, index) < 0 ||
      kvfQxsBooleanWrite(writer, KVF_QXS_A_DONOT_RECURSE, flags & 0x1) < 0 ||
      ((flags & 0x02) &&
       kvfQxsStringWrite(writer, KVF_QXS_A_INSTANCE_COMPONENT_PATH, e->name, 0) < 0))
    return -1;
  if (flags & 0x04) {
    if (kvfQxsVarintWrite(writer, KVF_QXS_A_COUNT, static_cast<uint64_t>(e->count)) < 0) return -1;
    // The XML form joins the paths into one attribute.
    if (writer->xml) {
      if (kvfQxsStringWrite(writer, KVF_QXS_A_FACE_ID, joined.c_str(), 0) < 0) return -1;
    } else {
      for (int i = 0; i < e->count; ++i)
        if (kvfQxsStringWrite(writer, KVF_QXS_A_FACE_ID, e->paths[i], 0) < 0) return -1;
    }
  }
  return kvfQxsRecordEnd(writer, KVF_QXS_INSTANCE_APPEARANCE_OVERRIDE, 0);
}

} // namespace

// Returns 1 or 0, never a negative value, which is why writeInstance tests for 0 or less. Faces a
// and b with appearance 3 and face c with appearance 5 give a total of 3.
int kvfQxsFaceAppearanceOverridesWrite(kvfQxsWriter *writer, kvfAssembly *child) {
  uint64_t total = 0;
  std::string faces, indices;
  for (const kvfFaceAppearanceOverride *e = child->faceOverrides; e; e = e->next) {
    total += static_cast<uint64_t>(e->count);
    uint32_t index = iqxsAppearanceIndex(writer, e->appearance);
    for (int i = 0; i < e->count; ++i) {
      faces += std::string(faces.empty() ? "" : ",") + (e->faceIds[i] ? e->faceIds[i] : "");
      // The index is added once per face so that both lists have equal length: for faces a, b with
      // index 3 and c with index 5 they read "a,b,c" and "3,3,5".
      indices += (indices.empty() ? "" : ",") + std::to_string(index);
    }
  }
  if (kvfQxsVarintWrite(writer, KVF_QXS_A_FACE_APPEARANCE_OVERRIDES, total) < 0) return 0;
  // The XML form cannot repeat an attribute in one element: the face ids and
  // their appearance indices go into one list each, in the same order.
  if (writer->xml)
    return kvfQxsStringWrite(writer, KVF_QXS_A_FACE_ID, faces.c_str(), 0) == 0 &&
                   kvfQxsXmlAttributeWriteRaw(writer, KVF_QXS_A_APPEARANCE_INDEX,
                                              indices.c_str()) == 0
               ? 1
               : 0;
  // The binary form alternates face id and index, the layout that faceOverridesSize has measured.
  for (const kvfFaceAppearanceOverride *e = child->faceOverrides; e; e = e->next) {
    uint32_t index = iqxsAppearanceIndex(writer, e->appearance);
    for (int i = 0; i < e->count; ++i)
      if (kvfQxsStringWrite(writer, KVF_QXS_A_FACE_ID, e->faceIds[i], 0) < 0 ||
          kvfQxsVarintWrite(writer, KVF_QXS_A_APPEARANCE_INDEX, index) < 0)
        return 0;
  }
  return 1;
}

int iqxsInstancesWrite(kvfQxsWriter *writer, kvfAssembly *component) {
  for (kvfAssembly *child = component->firstChild; child; child = child->next) {
    if (!iqxsIsWrittenChild(child)) continue;
    // An instance refers to the component it places, and any other child refers to itself.
    kvfAssembly *target = child->instance ? child->instance : child;
    const char *shown = child->name ? child->name : target->name;
    int64_t index = iqxsIndexOf(target);
    // The index test comes first, so describeInstance never turns a negative index into a huge
    // unsigned one. The first failing child ends the loop, and later children are not written.
    if (index < 0 ||
        writeInstance(writer, component, child, describeInstance(writer, child, index)) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_INSTANCE, "Failed to write component [%s] instance [%s]\n",
                       ikvfShow(component->name), ikvfShow(shown));
  }
  return 1;
}

// The level is not tested here, and collectAppearances lists these appearances only from level 5,
// so the call belongs to those levels. A component without overrides counts as success.
int iqxsInstanceOverridesWrite(kvfQxsWriter *writer, kvfAssembly *component) {
  for (const kvfInstanceAppearanceOverride *e = component->instanceOverrides; e; e = e->next)
    if (writeInstanceOverride(writer, e) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART,
                       "Failed to write component [%s] instance override\n",
                       ikvfShow(component->name));
  return 1;
}
