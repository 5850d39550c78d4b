// Author states in memory: references on assembly nodes, their files, items,
// scripts and the trees of component states with cameras, layers, sections,
// annotation entries, objects and appearance entries. A free releases
// everything below the record, so freeing a node's references frees all of
// its author states.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kvf_as.h"

namespace {

// Unlinks a record from its owner's list through the list head the owner
// holds; the record keeps no link afterwards.
template <typename T, typename O>
void unlinkFrom(T *record, O *owner, T *O::*head) {
  // A record without an owner is in no list, so the call does nothing. That lets the add and free
  // functions unlink first without asking.
  if (!record || !owner) return;
  // The head is given as a pointer to member, so one template serves each kind of list;
  // owner->*head is the owner's own field and changes when the first record goes.
  ikvfListRemove(owner->*head, record);
  record->owner = nullptr;
  record->next = nullptr;
}

// Puts the record at the end and makes the owner responsible for it. The record is not taken out
// of an earlier list here, so the add functions unlink it beforehand.
template <typename T, typename O>
void appendTo(O *owner, T *O::*head, T *record) {
  if (!owner || !record) return;
  ikvfListAppend(owner->*head, record);
  record->owner = owner;
}

// Frees every record of a list through its own free, which unlinks it.
template <typename T>
void freeAll(T *first, void (*release)(T *)) {
  while (first) {
    T *next = first->next;
    // Without an owner the unlink inside release finds nothing to do, which saves a list search
    // per record. The owner's head is not touched and ends up stale, so the owner must be freed
    // next or its head reset.
    first->owner = nullptr;
    release(first);
    first = next;
  }
}

// Two null ids are equal, but null and an empty id differ; compareBytes instead treats null as
// empty.
bool sameId(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

int compareBytes(const char *a, const char *b) {
  return std::strcmp(a ? a : "", b ? b : ""); // strcmp compares unsigned bytes
}

void freeSketch(kvfSketchPolyline *line) {
  while (line) {
    kvfSketchPolyline *next = line->next;
    std::free(line->points);
    ikvfFree(line);
    line = next;
  }
}

kvfSketchPolyline *newPolyline(const double *points, int count) {
  auto *line = ikvfNew<kvfSketchPolyline>();
  // Each point takes two doubles: two points are four doubles, or 32 bytes.
  line->points = static_cast<double *>(std::malloc(sizeof(double) * 2 * count));
  std::memcpy(line->points, points, sizeof(double) * 2 * count);
  line->count = count;
  return line;
}

// The first polyline doubles as the list head: its last field names the tail, while that field in
// the others is not kept up. For a lone polyline, last points to itself.
void appendPolyline(kvfSection *section, kvfSketchPolyline *line) {
  if (!section->sketch) {
    section->sketch = line;
  } else {
    section->sketch->last->next = line;
  }
  section->sketch->last = line;
}

} // namespace

// ---- references -------------------------------------------------------------------------

kvfAuthorStateRef *kvfAuthorStateRefCreate(void) { return ikvfNew<kvfAuthorStateRef>(); }
void kvfAuthorStateRefSetId(kvfAuthorStateRef *ref, const char *id) { ikvfSetString(&ref->id, id); }
void kvfAuthorStateRefSetName(kvfAuthorStateRef *ref, const char *name) {
  ikvfSetString(&ref->name, name);
}
void kvfAuthorStateRefSetFileName(kvfAuthorStateRef *ref, const char *fileName) {
  ikvfSetString(&ref->fileName, fileName);
}

void kvfAssemblyAddAuthorStateRef(kvfAssembly *node, kvfAuthorStateRef *ref) {
  if (!node || !ref) return;
  kvfAuthorStateRefUnlink(ref);
  appendTo(node, &kvfAssembly::authorStateRefs, ref);
}

void kvfAuthorStateRefUnlink(kvfAuthorStateRef *ref) {
  if (ref) unlinkFrom(ref, ref->owner, &kvfAssembly::authorStateRefs);
}

void kvfAuthorStateRefFree(kvfAuthorStateRef *ref) {
  if (!ref) return;
  kvfAuthorStateRefUnlink(ref);
  // The reference owns its file, so the items, scripts and states below go too.
  kvfAuthorStateFileFree(ref->file);
  std::free(ref->fileName);
  std::free(ref->name);
  std::free(ref->id);
  ikvfFree(ref);
}

void ikvfFreeAuthorStateRefs(kvfAssembly *node) {
  freeAll(node->authorStateRefs, kvfAuthorStateRefFree);
  // The node lives on and freeAll left the head pointing at freed memory, so it is cleared.
  node->authorStateRefs = nullptr;
}

// ---- files and items --------------------------------------------------------------------

kvfAuthorStateFile *kvfAuthorStateFileCreate(void) { return ikvfNew<kvfAuthorStateFile>(); }
void kvfAuthorStateFileSetName(kvfAuthorStateFile *file, const char *name) {
  ikvfSetString(&file->name, name);
}

void kvfAuthorStateFileFree(kvfAuthorStateFile *file) {
  // Each kvfAuthorStateItemFree takes the item off firstItem through the item's file pointer, and
  // the loop ends because of that. An item must therefore not be listed here without that pointer.
  if (!file) return;
  while (file->firstItem) kvfAuthorStateItemFree(file->firstItem);
  std::free(file->name);
  ikvfFree(file);
}

kvfAuthorStateItem *kvfAuthorStateItemCreate(void) { return ikvfNew<kvfAuthorStateItem>(); }
void kvfAuthorStateItemSetId(kvfAuthorStateItem *item, const char *id) {
  ikvfSetString(&item->id, id);
}
void kvfAuthorStateItemSetName(kvfAuthorStateItem *item, const char *name) {
  ikvfSetString(&item->name, name);
}
void kvfAuthorStateItemSetUseId(kvfAuthorStateItem *item, const char *useId) {
  ikvfSetString(&item->useId, useId);
}

void kvfAuthorStateFileAddItem(kvfAuthorStateFile *file, kvfAuthorStateItem *item) {
  if (!file || !item) return;
  kvfAuthorStateItemUnlink(item);
  ikvfListAppend(file->firstItem, item);
  item->file = file;
  // The flag tells a top-level item from a nested one; after the unlink exactly one of file and
  // parent is set, here file.
  item->flags &= ~KVF_ASI_CHILD;
}

void kvfAuthorStateItemAddChild(kvfAuthorStateItem *parent, kvfAuthorStateItem *item) {
  if (!parent || !item) return;
  kvfAuthorStateItemUnlink(item);
  ikvfChildListAppend(parent->firstChild, parent->lastChild, item);
  item->parent = parent;
  item->flags |= KVF_ASI_CHILD;
}

void kvfAuthorStateItemUnlink(kvfAuthorStateItem *item) {
  if (!item) return;
  // The parent is looked at first. A child list has both a first and a last pointer to maintain, a
  // file just a first. An item with neither merely has its next link cleared.
  if (item->parent)
    ikvfChildListRemove(item->parent->firstChild, item->parent->lastChild, item);
  else if (item->file)
    ikvfListRemove(item->file->firstItem, item);
  item->parent = nullptr;
  item->file = nullptr;
  item->next = nullptr;
}

void kvfAuthorStateItemFree(kvfAuthorStateItem *item) {
  if (!item) return;
  // The item leaves its own list first, then its children leave firstChild one by one as they are
  // freed, so the loop stops at null. Scripts and states follow, since they belong to the item.
  kvfAuthorStateItemUnlink(item);
  while (item->firstChild) kvfAuthorStateItemFree(item->firstChild);
  freeAll(item->scripts, kvfAuthorStateScriptFree);
  kvfComponentStateListFree(item->states);
  std::free(item->id);
  std::free(item->name);
  std::free(item->useId);
  ikvfFree(item);
}

// ---- scripts ----------------------------------------------------------------------------

kvfAuthorStateScript *kvfAuthorStateScriptCreate(void) { return ikvfNew<kvfAuthorStateScript>(); }
void kvfAuthorStateScriptSetId(kvfAuthorStateScript *script, const char *id) {
  ikvfSetString(&script->id, id);
}
void kvfAuthorStateItemAddScript(kvfAuthorStateItem *item, kvfAuthorStateScript *script) {
  // Detached before item is looked at, so with a null item the script ends up in no list and the
  // caller still has to free it.
  kvfAuthorStateScriptUnlink(script);
  appendTo(item, &kvfAuthorStateItem::scripts, script);
}
void kvfAuthorStateScriptUnlink(kvfAuthorStateScript *script) {
  if (script) unlinkFrom(script, script->owner, &kvfAuthorStateItem::scripts);
}
void kvfAuthorStateScriptFree(kvfAuthorStateScript *script) {
  if (!script) return;
  kvfAuthorStateScriptUnlink(script);
  freeAll(script->bodies, kvfAuthorStateScriptBodyFree);
  std::free(script->id);
  ikvfFree(script);
}

kvfAuthorStateScriptBody *kvfAuthorStateScriptBodyCreate(void) {
  return ikvfNew<kvfAuthorStateScriptBody>();
}
void kvfAuthorStateScriptBodySetLanguage(kvfAuthorStateScriptBody *body, const char *language) {
  ikvfSetString(&body->language, language);
}
void kvfAuthorStateScriptBodySetText(kvfAuthorStateScriptBody *body, const char *text) {
  ikvfSetString(&body->text, text);
}
void kvfAuthorStateScriptAddBody(kvfAuthorStateScript *script, kvfAuthorStateScriptBody *body) {
  kvfAuthorStateScriptBodyUnlink(body);
  appendTo(script, &kvfAuthorStateScript::bodies, body);
}
void kvfAuthorStateScriptBodyUnlink(kvfAuthorStateScriptBody *body) {
  if (body) unlinkFrom(body, body->owner, &kvfAuthorStateScript::bodies);
}
void kvfAuthorStateScriptBodyFree(kvfAuthorStateScriptBody *body) {
  if (!body) return;
  kvfAuthorStateScriptBodyUnlink(body);
  std::free(body->language);
  std::free(body->text);
  ikvfFree(body);
}

// ---- component states -------------------------------------------------------------------

kvfComponentState *kvfComponentStateCreate(void) { return ikvfNew<kvfComponentState>(); }
void kvfComponentStateSetId(kvfComponentState *state, const char *id) {
  ikvfSetString(&state->id, id);
}
void kvfComponentStateSetName(kvfComponentState *state, const char *name) {
  ikvfSetString(&state->name, name);
}
void kvfComponentStateSetShapeSource(kvfComponentState *state, const char *source) {
  ikvfSetString(&state->shapeSource, source);
}
void kvfComponentStateSetAlternateShapeSource(kvfComponentState *state, const char *source) {
  ikvfSetString(&state->alternateShapeSource, source);
}
void kvfComponentStateSetExtraText(kvfComponentState *state, const char *text) {
  ikvfSetString(&state->extraText, text);
}
void kvfComponentStateSetRepresentationId(kvfComponentState *state, const char *id) {
  ikvfSetString(&state->representationId, id);
}
void kvfComponentStateSetSubstitutePath(kvfComponentState *state, const char *path) {
  ikvfSetString(&state->substitutePath, path);
}

void kvfAuthorStateItemAddComponentState(kvfAuthorStateItem *item, kvfComponentState *state) {
  if (!item || !state) return;
  kvfComponentStateUnlink(state);
  ikvfListAppend(item->states, state);
  state->item = item;
  // A top-level state has item set and the child flag clear; kvfComponentStateAddChild does the
  // reverse.
  state->flags &= ~KVF_CS_CHILD;
}

void kvfComponentStateAddChild(kvfComponentState *parent, kvfComponentState *state) {
  if (!parent || !state) return;
  kvfComponentStateUnlink(state);
  ikvfChildListAppend(parent->firstChild, parent->lastChild, state);
  state->parent = parent;
  state->flags |= KVF_CS_CHILD;
}

void kvfComponentStateUnlink(kvfComponentState *state) {
  if (!state) return;
  if (state->parent)
    ikvfChildListRemove(state->parent->firstChild, state->parent->lastChild, state);
  else if (state->item)
    ikvfListRemove(state->item->states, state);
  state->parent = nullptr;
  state->item = nullptr;
  state->next = nullptr;
}

void kvfComponentStateFree(kvfComponentState *state) {
  if (!state) return;
  kvfComponentStateUnlink(state);
  // The whole child list goes at once without unlinking each child from this state, whose
  // firstChild is stale afterwards but not read again.
  kvfComponentStateListFree(state->firstChild);
  freeAll(state->cameras, kvfCameraFree);
  freeAll(state->layerSettings, kvfLayerSettingFree);
  freeAll(state->sections, kvfSectionFree);
  freeAll(state->layerStates, kvfLayerStateFree);
  freeAll(state->objects, kvfObjectStateFree);
  freeAll(state->appearanceStates, kvfAppearanceStateFree);
  // Seven strings belong to a state. A new string field has to be added to this list as well, or
  // its memory is lost with each state.
  for (char *text : {state->id, state->name, state->shapeSource, state->substitutePath,
                     state->extraText, state->representationId, state->alternateShapeSource})
    std::free(text);
  ikvfFree(state);
}

// States of a sibling list, each with everything below it.
void kvfComponentStateListFree(kvfComponentState *first) {
  while (first) {
    kvfComponentState *next = first->next;
    // With all three links cleared, the unlink in kvfComponentStateFree has no list to search.
    // Siblings are taken by this loop and only levels by recursion, so a long list does not deepen
    // the stack. A caller whose item or parent lives on must reset its head.
    first->parent = nullptr;
    first->item = nullptr;
    first->next = nullptr;
    kvfComponentStateFree(first);
    first = next;
  }
}

// ---- cameras, layers, objects, appearance entries ---------------------------------------

kvfCamera *kvfCameraCreate(void) { return ikvfNew<kvfCamera>(); }
void kvfCameraSetId(kvfCamera *camera, const char *id) { ikvfSetString(&camera->id, id); }
void kvfCameraSetName(kvfCamera *camera, const char *name) { ikvfSetString(&camera->name, name); }
void kvfComponentStateAddCamera(kvfComponentState *state, kvfCamera *camera) {
  kvfCameraUnlink(camera);
  appendTo(state, &kvfComponentState::cameras, camera);
}
void kvfCameraUnlink(kvfCamera *camera) {
  if (camera) unlinkFrom(camera, camera->owner, &kvfComponentState::cameras);
}
void kvfCameraFree(kvfCamera *camera) {
  if (!camera) return;
  kvfCameraUnlink(camera);
  std::free(camera->id);
  std::free(camera->name);
  ikvfFree(camera);
}

kvfLayerSetting *kvfLayerSettingCreate(void) { return ikvfNew<kvfLayerSetting>(); }
void kvfLayerSettingSetName(kvfLayerSetting *layer, const char *name) {
  ikvfSetString(&layer->name, name);
}
void kvfComponentStateAddLayerSetting(kvfComponentState *state, kvfLayerSetting *layer) {
  kvfLayerSettingUnlink(layer);
  appendTo(state, &kvfComponentState::layerSettings, layer);
}
void kvfLayerSettingUnlink(kvfLayerSetting *layer) {
  if (layer) unlinkFrom(layer, layer->owner, &kvfComponentState::layerSettings);
}
void kvfLayerSettingFree(kvfLayerSetting *layer) {
  if (!layer) return;
  kvfLayerSettingUnlink(layer);
  std::free(layer->name);
  ikvfFree(layer);
}

kvfObjectState *kvfObjectStateCreate(void) { return ikvfNew<kvfObjectState>(); }
void kvfObjectStateSetId(kvfObjectState *object, const char *id) { ikvfSetString(&object->id, id); }
void kvfObjectStateSetName(kvfObjectState *object, const char *name) {
  ikvfSetString(&object->name, name);
}
void kvfComponentStateAddObject(kvfComponentState *state, kvfObjectState *object) {
  kvfObjectStateUnlink(object);
  appendTo(state, &kvfComponentState::objects, object);
}
void kvfObjectStateUnlink(kvfObjectState *object) {
  if (object) unlinkFrom(object, object->owner, &kvfComponentState::objects);
}
void kvfObjectStateFree(kvfObjectState *object) {
  if (!object) return;
  kvfObjectStateUnlink(object);
  std::free(object->id);
  std::free(object->name);
  ikvfFree(object);
}

kvfAppearanceState *kvfAppearanceStateCreate(void) { return ikvfNew<kvfAppearanceState>(); }
void kvfAppearanceStateSetFaceList(kvfAppearanceState *entry, const char *faces) {
  ikvfSetString(&entry->faceList, faces);
}
void kvfAppearanceStateSetIndex(kvfAppearanceState *entry, uint32_t index) { entry->index = index; }
uint32_t kvfAppearanceStateGetIndex(const kvfAppearanceState *entry) { return entry->index; }
const char *kvfAppearanceStateGetFaceList(const kvfAppearanceState *entry) {
  return entry->faceList;
}
void kvfComponentStateAddAppearanceState(kvfComponentState *state, kvfAppearanceState *entry) {
  kvfAppearanceStateUnlink(entry);
  appendTo(state, &kvfComponentState::appearanceStates, entry);
}
void kvfAppearanceStateUnlink(kvfAppearanceState *entry) {
  if (entry) unlinkFrom(entry, entry->owner, &kvfComponentState::appearanceStates);
}
void kvfAppearanceStateFree(kvfAppearanceState *entry) {
  if (!entry) return;
  kvfAppearanceStateUnlink(entry);
  // The appearance the entry points to is not freed; it is only referenced.
  std::free(entry->faceList);
  ikvfFree(entry);
}

// ---- sections ---------------------------------------------------------------------------

kvfSection *kvfSectionCreate(void) {
  auto *section = ikvfNew<kvfSection>();
  section->flags = 0x3;
  return section;
}
void kvfSectionSetName(kvfSection *section, const char *name) {
  ikvfSetString(&section->name, name);
}

// Chains lines into polylines. (0,0)-(1,0) makes a polyline of two points; (1,0)-(1,1) starts at
// its end and makes it three; (5,5)-(6,5) opens a second polyline, and a line from (1,1) after
// that opens a third, because only the last polyline is looked at.
void kvfSectionAddSketchLine(kvfSection *section, const double start[2], const double end[2]) {
  kvfSketchPolyline *last = section->sketch ? section->sketch->last : nullptr;
  // The line continues the last polyline only where it starts exactly there.
  if (last && std::memcmp(last->points + 2 * (last->count - 1), start, 2 * sizeof(double)) == 0) {
    // The test compares bits, so 0.0 and -0.0 do not join. A match stores just the end point: with
    // count 2 the block grows to six doubles and the end goes to indices 4 and 5.
    last->points =
        static_cast<double *>(std::realloc(last->points, sizeof(double) * 2 * (last->count + 1)));
    last->points[2 * last->count] = end[0];
    last->points[2 * last->count + 1] = end[1];
    ++last->count;
    return;
  }
  const double points[4] = {start[0], start[1], end[0], end[1]};
  appendPolyline(section, newPolyline(points, 2));
}

void kvfSectionCopy(const kvfSection *source, kvfSection *target) {
  if (!source || !target) return;
  kvfSectionSetName(target, source->name);
  target->type = source->type;
  target->flags = source->flags;
  std::memcpy(target->point, source->point, sizeof target->point);
  std::memcpy(target->xAxis, source->xAxis, sizeof target->xAxis);
  std::memcpy(target->yAxis, source->yAxis, sizeof target->yAxis);
  // Only type 1 carries its sketch over. The polylines are copied into new blocks, so both
  // sections can be freed separately; they are appended, so a sketch the target already has stays
  // in front.
  if (source->type != 1) return;
  for (const kvfSketchPolyline *line = source->sketch; line; line = line->next)
    appendPolyline(target, newPolyline(line->points, line->count));
}

void kvfComponentStateAddSection(kvfComponentState *state, kvfSection *section) {
  kvfSectionUnlink(section);
  appendTo(state, &kvfComponentState::sections, section);
}
void kvfSectionUnlink(kvfSection *section) {
  if (section) unlinkFrom(section, section->owner, &kvfComponentState::sections);
}
void kvfSectionFree(kvfSection *section) {
  if (!section) return;
  kvfSectionUnlink(section);
  freeSketch(section->sketch);
  std::free(section->name);
  ikvfFree(section);
}

// ---- annotation and datum entries -------------------------------------------------------

kvfLayerState *kvfLayerStateCreate(void) { return ikvfNew<kvfLayerState>(); }
// Sets id, not a name; kvfComponentStateAddLayerStateSorted orders by it, so it has to be set
// before that call.
void kvfLayerStateSetName(kvfLayerState *entry, const char *id) { ikvfSetString(&entry->id, id); }
void kvfLayerStateSetMode(kvfLayerState *entry, uint8_t kind) { entry->kind = kind; }
void kvfLayerStateSetTransform(kvfLayerState *entry, const double transform[16]) {
  std::memcpy(entry->transform, transform, sizeof entry->transform);
  // The bit is set together with the matrix, so writing the field directly would leave it
  // unmarked.
  entry->flags |= 0x4;
}
void kvfComponentStateAddLayerState(kvfComponentState *state, kvfLayerState *entry) {
  kvfLayerStateUnlink(entry);
  appendTo(state, &kvfComponentState::layerStates, entry);
}

// Keeps layerStates in byte order of id, provided every entry came in this way;
// kvfComponentStateAddLayerState appends regardless. Ids are compared as text: "10" sorts before
// "9", since 0x31 is below 0x39.
void kvfComponentStateAddLayerStateSorted(kvfComponentState *state, kvfLayerState *entry) {
  if (!state || !entry) return;
  kvfLayerStateUnlink(entry);
  // place points at the link to change, be it the head or some record's next, so the front needs
  // no special case. The search stops at an equal id, so a new entry goes ahead of its equals.
  kvfLayerState **place = &state->layerStates;
  while (*place && compareBytes((*place)->id, entry->id) < 0) place = &(*place)->next;
  entry->next = *place;
  *place = entry;
  entry->owner = state;
}

void kvfLayerStateUnlink(kvfLayerState *entry) {
  if (entry) unlinkFrom(entry, entry->owner, &kvfComponentState::layerStates);
}
void kvfLayerStateFree(kvfLayerState *entry) {
  if (!entry) return;
  kvfLayerStateUnlink(entry);
  std::free(entry->id);
  ikvfFree(entry);
}

// ---- look-ups ---------------------------------------------------------------------------

namespace {

// States found by id are those without a name.
kvfComponentState *findState(kvfComponentState *first, const char *id) {
  // Named states are passed over even when the id fits, and a null id finds an unnamed state that
  // has no id.
  for (kvfComponentState *s = first; s; s = s->next)
    if (!s->name && sameId(s->id, id)) return s;
  return nullptr;
}

} // namespace

kvfComponentState *kvfAuthorStateItemGetCreateComponentState(kvfAuthorStateItem *item,
                                                             const char *id, int create) {
  if (!item) return nullptr;
  if (kvfComponentState *found = findState(item->states, id)) return found;
  if (!create) return nullptr;
  kvfComponentState *state = kvfComponentStateCreate();
  kvfComponentStateSetId(state, id);
  kvfAuthorStateItemAddComponentState(item, state);
  return state;
}

kvfComponentState *kvfComponentStateGetCreateChild(kvfComponentState *state, const char *id,
                                                   int create) {
  if (!state) return nullptr;
  if (kvfComponentState *found = findState(state->firstChild, id)) return found;
  if (!create) return nullptr;
  kvfComponentState *child = kvfComponentStateCreate();
  kvfComponentStateSetId(child, id);
  kvfComponentStateAddChild(state, child);
  return child;
}

kvfAuthorStateItem *kvfAuthorStateItemGetCreateKey(kvfAuthorStateItem *item, uint32_t mode,
                                                   double time, int create) {
  if (!item) return nullptr;
  const uint32_t bits = KVF_ASI_TIME | KVF_ASI_TIME_ABSOLUTE;
  // A key is identified by its two time bits and, unless mode is 0, by its time. Times are
  // compared exactly, so 0.1 + 0.2 does not find a key stored as 0.3. With mode 0 any time finds
  // the first key that has neither bit.
  for (kvfAuthorStateItem *key = item->firstChild; key; key = key->next)
    if (key->type == KVF_ASI_KEY && (key->flags & bits) == mode && (mode == 0 || key->time == time))
      return key;
  if (!create) return nullptr;
  kvfAuthorStateItem *key = kvfAuthorStateItemCreate();
  key->type = KVF_ASI_KEY;
  key->flags = mode & bits;
  key->time = time;
  kvfAuthorStateItemAddChild(item, key);
  return key;
}

// The first answer is kept for the whole process, so a later recipe gets the same one until reset
// is nonzero.
int kvfFileUseQxaV3(krcpFile *recipe, int reset) {
  static int cached = -1; // -1: no answer yet
  if (reset) cached = -1;
  if (cached >= 0) return cached;
  // A null recipe answers 0 without storing it, so the next call with a recipe still reads the
  // settings.
  if (!recipe) return 0;
  kregNode *node = recipe->adapterNode;
  // Both limits must hold: 1500 and 3 give 1, while 1499 or 2 gives 0. The values passed along,
  // 2147483647 and 3, meet both.
  cached = krcpNodeGetInt(node, "outputQxLens", 2147483647) >= 1500 &&
           krcpNodeGetInt(node, "outputQXA", 3) > 2;
  return cached;
}

// ---- what output generation and merging do to author states -----------------------------

namespace {

// Compares the assembly's id with the state's name, ignoring case; a missing one never matches.
bool nameMatches(const kvfAssembly *ancestor, const kvfComponentState *state) {
  return ancestor->id && state->name && kpgStricmp(ancestor->id, state->name) == 0;
}

// Marks the state at the end of an id path as hidden with its children,
// unless its visibility is already decided.
void markSubstituted(kvfComponentState *root, const kvfIdPath *path) {
  kvfComponentState *state = root;
  // Ids are looked up as decimal text, and missing levels are created: the path 12, 7 leads to
  // child "12" and then to its child "7". An empty path ends at root itself.
  for (int i = 0; i < path->count && state; ++i)
    state = kvfComponentStateGetCreateChild(state, std::to_string(path->ids[i]).c_str(), 1);
  if (!state || (state->flags & KVF_CS_SELF_VISIBILITY)) return;
  // The VISIBILITY bits record that a decision exists and the VISIBLE bits hold it; the first set
  // and the second clear mean hidden. A second path to the same state then stops at the test
  // above.
  state->flags |= KVF_CS_CHILD_VISIBILITY | KVF_CS_SELF_VISIBILITY;
  state->flags &= ~(KVF_CS_CHILD_VISIBLE | KVF_CS_SELF_VISIBLE);
}

} // namespace

// The states of one level are matched by name against the ancestor of that
// level; once the walk has gone down one of them, it goes down all later ones.
void kvfComponentStateSetIdByPath(kvfComponentState *states, kvfAssembly **ancestors,
                                  int targetDepth, int depth, const char *id) {
  if (!ancestors || depth > targetDepth) return;
  // ancestors needs targetDepth + 1 entries, one for each depth from 0; null entries are allowed.
  const kvfAssembly *ancestor = ancestors[depth];
  bool descended = false;
  for (kvfComponentState *state = states; state; state = state->next) {
    bool match = ancestor && nameMatches(ancestor, state);
    if (match && depth == targetDepth) {
      // Only the first match of a sibling list gets the id. The return ends this level alone; the
      // callers go on with their own siblings, so another branch can get the id as well.
      kvfComponentStateSetId(state, id);
      return;
    }
    // An ancestor that is null or has no id gives nothing to compare, so each state of this level
    // is entered. Otherwise, with states A, B, C and a match at B, both B and C are entered and A
    // is not.
    if (depth < targetDepth && (match || descended || !ancestor || !ancestor->id)) {
      descended = true;
      kvfComponentStateSetIdByPath(state->firstChild, ancestors, targetDepth, depth + 1, id);
    }
  }
}

void kvfFileUpdateStateIdsTop(kvfAuthorStateRef *refs, kvfAssembly **ancestors, int targetDepth,
                              const char *id) {
  // Covers the top-level items of each file; child items are not visited, unlike in
  // kvfAuthorStateItemsFixAppearances.
  for (kvfAuthorStateRef *ref = refs; ref; ref = ref->next)
    for (kvfAuthorStateItem *item = ref->file ? ref->file->firstItem : nullptr; item;
         item = item->next)
      kvfComponentStateSetIdByPath(item->states, ancestors, targetDepth, 0, id);
}

void ikvfAuthorStatesSetId(kvfAssembly *top, kvfAssembly **ancestors, int depth, const char *id) {
  if (top) kvfFileUpdateStateIdsTop(top->authorStateRefs, ancestors, depth, id);
}

void ikvfAuthorStatesMarkSubstituted(kvfAssembly *top, const kvfIdPath *paths) {
  for (kvfAuthorStateRef *ref = top ? top->authorStateRefs : nullptr; ref; ref = ref->next) {
    if (!ref->file || (ref->kind != KVF_AS_VIEW_STATE && ref->kind != KVF_AS_ALTERNATE_REP))
      continue;
    kvfAuthorStateItem *item = ref->file->firstItem;
    while (item && item->type != KVF_ASI_SET) item = item->next;
    // Of the file only its first set item counts, and that item's first state serves as the root
    // all paths start from; further states are left alone.
    if (!item || !item->states) continue;
    for (const kvfIdPath *path = paths; path; path = path->next)
      markSubstituted(item->states, path);
  }
}

// Appearance entries follow the copy link of an appearance replaced by a merge.
void kvfComponentStateFixAppearances(kvfComponentState *states) {
  for (kvfComponentState *state = states; state; state = state->next) {
    // Just one link is followed: an entry on A with copy B moves to B even if B has a copy too.
    // The replaced appearance must still exist at this point, since its copy field is read.
    for (kvfAppearanceState *entry = state->appearanceStates; entry; entry = entry->next)
      if (entry->appearance && entry->appearance->copy) entry->appearance = entry->appearance->copy;
    kvfComponentStateFixAppearances(state->firstChild);
  }
}

// Goes into child items too, so the states of nested items such as keys are updated as well.
void kvfAuthorStateItemsFixAppearances(kvfAuthorStateItem *items) {
  for (kvfAuthorStateItem *item = items; item; item = item->next) {
    kvfComponentStateFixAppearances(item->states);
    kvfAuthorStateItemsFixAppearances(item->firstChild);
  }
}

void ikvfAuthorStatesFixAppearances(kvfAssembly *node) {
  for (kvfAuthorStateRef *ref = node->authorStateRefs; ref; ref = ref->next)
    if (ref->file) kvfAuthorStateItemsFixAppearances(ref->file->firstItem);
}
