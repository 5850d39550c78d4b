// Records a node of the assembly tree owns besides its children: alternate
// shape sources, face and instance appearance overrides, key-frame
// animations and lights.
#include <cstdlib>
#include <cstring>

#include "ikvf.h"

// ---------------------------------------------------------------------------
// Alternate shape sources
// ---------------------------------------------------------------------------

kvfAlternateShapeSource *kvfAlternateShapeSourceCreate(const char *id, const char *fileName) {
  auto *source =
      static_cast<kvfAlternateShapeSource *>(kpgCalloc(1, sizeof(kvfAlternateShapeSource)));
  source->id = kpgStrdup(id);
  source->fileName = kpgStrdup(fileName);
  for (int i = 0; i < 3; i++) {
    // Starts as an empty box, minimum above maximum, until kvfAlternateShapeSourceSetBox fills it.
    source->box[i] = 3.4028235e38f;
    source->box[i + 3] = -3.4028235e38f;
  }
  return source;
}

// Puts the source at the head of the list. The node owns it from here on, since
// kvfAssemblyFreeAlternateShapeSources frees whatever the list holds.
void kvfAssemblyAddAlternateShapeSource(kvfAssembly *node, kvfAlternateShapeSource *source) {
  if (!node || !source) return;
  source->next = node->alternateShapeSources;
  node->alternateShapeSources = source;
}

kvfAlternateShapeSource *kvfAssemblyGetAlternateShapeSource(kvfAssembly *node, const char *id,
                                                            const char *fileName) {
  if (!node) return nullptr;
  for (kvfAlternateShapeSource *s = node->alternateShapeSources; s; s = s->next)
    if (kpgStrcmp(s->id, id) == 0 && kpgStrcmp(s->fileName, fileName) == 0) return s;
  // No entry has both the same id and the same file name, so a new one is made; an equal id with
  // another file name gives a second entry.
  kvfAlternateShapeSource *source = kvfAlternateShapeSourceCreate(id, fileName);
  kvfAssemblyAddAlternateShapeSource(node, source);
  return source;
}

void kvfAlternateShapeSourceSetBox(kvfAlternateShapeSource *source, const float box[6]) {
  if (source && box) std::memcpy(source->box, box, sizeof source->box);
}

// Does not take the source out of a node's list; the caller has to move the head past it first, as
// kvfAssemblyFreeAlternateShapeSources does.
void kvfAlternateShapeSourceFree(kvfAlternateShapeSource *source) {
  if (!source) return;
  std::free(source->extra);
  std::free(source->id);
  std::free(source->fileName);
  std::free(source);
}

void kvfAssemblyFreeAlternateShapeSources(kvfAssembly *node) {
  if (!node) return;
  while (kvfAlternateShapeSource *source = node->alternateShapeSources) {
    node->alternateShapeSources = source->next;
    kvfAlternateShapeSourceFree(source);
  }
}

// ---------------------------------------------------------------------------
// Appearance overrides
// ---------------------------------------------------------------------------

kvfFaceAppearanceOverride *kvfAssemblyGetFaceAppearanceOverride(kvfAssembly *node,
                                                                kappAppearance *appearance,
                                                                const char *faceId) {
  if (!node || !appearance) return nullptr;
  kvfFaceAppearanceOverride *entry = node->faceOverrides;
  while (entry && entry->appearance != appearance) entry = entry->next;
  // The search gives one entry per appearance. A count of zero means the whole node, so a first
  // call with a null faceId makes an entry that later face ids no longer narrow; a first call with
  // a face id makes one limited to that face and those added later.
  if (!entry) {
    entry =
        static_cast<kvfFaceAppearanceOverride *>(kpgCalloc(1, sizeof(kvfFaceAppearanceOverride)));
    entry->appearance = appearance;
    entry->next = node->faceOverrides;
    node->faceOverrides = entry;
  } else if (entry->count == 0) {
    return entry; // it stands for the whole node already
  }
  if (faceId) ikvfAppendInterned(&entry->faceIds, &entry->count, kpgStringIntern(faceId, 1));
  return entry;
}

int kvfInstanceAppearanceOverrideAddPath(kvfInstanceAppearanceOverride *entry, const char *path) {
  if (!entry || !path) return 0;
  ikvfAppendInterned(&entry->paths, &entry->count, kpgStringIntern(path, 1));
  return 1;
}

kvfInstanceAppearanceOverride *kvfAssemblyGetInstanceAppearanceOverride(kvfAssembly *node,
                                                                        kappAppearance *appearance,
                                                                        int all, const char *name,
                                                                        const char *path) {
  if (!node || !appearance) return nullptr;
  // Interning gives equal names one address, so the search can compare entry->name and key as
  // pointers; a null name matches just entries without a name.
  const char *key = name ? kpgStringIntern(name, 1) : nullptr;
  kvfInstanceAppearanceOverride *entry = node->instanceOverrides;
  while (entry && (entry->appearance != appearance || entry->name != key)) entry = entry->next;
  if (!entry) {
    entry = static_cast<kvfInstanceAppearanceOverride *>(
        kpgCalloc(1, sizeof(kvfInstanceAppearanceOverride)));
    entry->appearance = appearance;
    entry->name = key;
    // The flag is fixed when the entry is made: all equal to 1 stores 0, other values store 1.
    // Later calls for the same appearance and name ignore all.
    entry->flags = all == 1 ? 0 : 1;
    entry->next = node->instanceOverrides;
    node->instanceOverrides = entry;
  } else if (entry->count == 0) {
    return entry;
  }
  kvfInstanceAppearanceOverrideAddPath(entry, path);
  return entry;
}

// Frees the arrays and the records but not the strings, which are interned, nor the appearances,
// which the entries merely point to. Moving the head before each free leaves both lists empty at
// the end.
void ikvfFreeAppearanceOverrides(kvfAssembly *node) {
  while (kvfFaceAppearanceOverride *entry = node->faceOverrides) {
    node->faceOverrides = entry->next;
    std::free(entry->faceIds);
    std::free(entry);
  }
  while (kvfInstanceAppearanceOverride *entry = node->instanceOverrides) {
    node->instanceOverrides = entry->next;
    std::free(entry->paths);
    std::free(entry);
  }
}

// ---------------------------------------------------------------------------
// Key frames and lights
// ---------------------------------------------------------------------------

kvfKeyFrames *kvfKeyFramesCreate(void) {
  auto *frames = static_cast<kvfKeyFrames *>(kpgCalloc(1, sizeof(kvfKeyFrames)));
  frames->loopCount = 1;
  return frames;
}

void kvfKeyFramesFree(kvfKeyFrames *frames) {
  if (!frames) return;
  while (kvfKeyFrame *frame = frames->first) {
    frames->first = frame->next;
    std::free(frame);
  }
  std::free(frames);
}

void kvfKeyFramesAddFrame(kvfKeyFrames *frames, kvfKeyFrame *frame) {
  if (!frames || !frame) return;
  // The old next link is dropped, so the frame must not be in another list. With last null the
  // frame becomes first; afterwards last names the new end.
  frame->next = nullptr;
  (frames->last ? frames->last->next : frames->first) = frame;
  frames->last = frame;
}

kvfKeyFrame *kvfKeyFrameCreate(void) {
  return static_cast<kvfKeyFrame *>(kpgCalloc(1, sizeof(kvfKeyFrame)));
}

namespace {

// Sets one component group of a frame with its flag bit; null clears the bit.
void setComponent(kvfKeyFrame *frame, float *target, const float *value, int n, uint8_t bit) {
  if (!frame) return;
  if (!value) {
    // The complement is computed as int, so the cast brings it back to eight bits: for a bit of
    // 0x02, -3 becomes 0xFD. The stored numbers stay; only the flag says they are not in use.
    frame->flags &= static_cast<uint8_t>(~bit);
    return;
  }
  std::memcpy(target, value, n * sizeof(float));
  frame->flags |= bit;
}

} // namespace

void kvfKeyFrameSetPosition(kvfKeyFrame *frame, const float position[3]) {
  // The null test has to be here too, because frame->position is formed before setComponent can
  // look at frame.
  setComponent(frame, frame ? frame->position : nullptr, position, 3, KVF_KEY_POSITION);
}

void kvfKeyFrameSetOrientation(kvfKeyFrame *frame, const float quaternion[4]) {
  setComponent(frame, frame ? frame->orientation : nullptr, quaternion, 4, KVF_KEY_ORIENTATION);
}

void kvfKeyFrameSetScale(kvfKeyFrame *frame, const float scale[3]) {
  setComponent(frame, frame ? frame->scale : nullptr, scale, 3, KVF_KEY_SCALE);
}

void kvfAssemblySetKeyFrames(kvfAssembly *node, kvfKeyFrames *frames) {
  // Setting the frames already held returns early; otherwise they would be freed and then stored
  // again. Null frames removes the animation.
  if (!node || node->keyFrames == frames) return;
  kvfKeyFramesFree(node->keyFrames);
  node->keyFrames = frames;
}

kvfLight *kvfLightCreate(void) { return static_cast<kvfLight *>(kpgCalloc(1, sizeof(kvfLight))); }

void kvfAssemblySetLight(kvfAssembly *node, kvfLight *light) {
  if (!node || node->light == light) return;
  // The old light goes and the node owns the new one; a null light just removes it.
  std::free(node->light);
  node->light = light;
}
