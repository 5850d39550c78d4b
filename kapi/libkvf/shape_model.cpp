// Shapes: the geometry container of an assembly node, with its level-of-detail
// entries, mesh group, copyright notices, feature tree and mass properties.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kmd.h"
#include "kot.h"

namespace {

// Builds, searches, merges and frees shapes through linked lists whose elements know the list they
// are in. Adding an element first unlinks it from its old list, so it can be moved between shapes
// without being in two at once. Bodies and notices go in at the head and so end up in reverse
// order of adding, while features go in at the tail and keep theirs. Freeing a shape frees what
// hangs on it.
const kpgAttributeList kNoAttributes = {nullptr, 0};

// Kind, key and attributes must all agree, so two entries with the same kind and key can exist
// side by side if their attributes differ.
kglBody *findLod(kvfShape *shape, uint8_t kind, int key, const kpgAttributeList *attributes) {
  for (kglBody *body = shape->bodies; body; body = body->next)
    if (body->bodyType == kind && body->key == key &&
        kpgAttributeListCompare(&body->attributes, attributes) == 0)
      return body;
  return nullptr;
}

} // namespace

kvfShape *kvfShapeCreate(void) {
  kvfShape *shape = ikvfNew<kvfShape>();
  shape->meshGroup = kotGroupCreate();
  return shape;
}

// The list loops end because freeing an element unlinks it and moves the head on. Bodies go before
// the mesh group, since their meshes are made in that group.
void kvfShapeFree(kvfShape *shape) {
  if (!shape) return;
  while (shape->bodies) kglBodyDestroy(shape->bodies);
  while (shape->copyrights) kvfCopyrightFree(shape->copyrights);
  kglFeatureListFree(shape->features);
  kotGroupDelete(shape->meshGroup);
  std::free(shape->massProperties.material);
  ikvfFree(shape);
}

kglBody *kvfShapeGetCreateLod(kvfShape *shape, int kind, int key,
                              const kpgAttributeList *attributes) {
  // Null attributes are treated as an empty list, so they match only an entry without attributes.
  if (!attributes) attributes = &kNoAttributes;
  if (kglBody *body = findLod(shape, (uint8_t)kind, key, attributes)) return body;
  kglBody *body = kglBodyAlloc();
  body->bodyType = (uint8_t)kind;
  body->key = key;
  kpgAttributeListCopy(&body->attributes, attributes);
  kvfShapeAddLod(shape, body);
  return body;
}

void kvfShapeAddLod(kvfShape *shape, kglBody *body) {
  kglBodyUnlink(body);
  body->next = shape->bodies;
  shape->bodies = body;
  // The owner is the address of the list head, not of the shape, so the shape must stay in place
  // while it holds bodies.
  body->owner = &shape->bodies;
}

// To keep the order of an existing list, add its notices last to first, as replaceShape does.
void kvfShapeAddCopyright(kvfShape *shape, kvfCopyright *notice) {
  kvfCopyrightUnlink(notice);
  notice->next = shape->copyrights;
  shape->copyrights = notice;
  notice->shape = shape;
}

kvfCopyright *kvfShapeFindCopyright(kvfShape *shape, const char *text) {
  for (kvfCopyright *notice = shape->copyrights; notice; notice = notice->next)
    if (kpgStrcmp(notice->text, text) == 0) return notice;
  return nullptr;
}

void kvfShapeAddFeature(kvfShape *shape, kglFeature *feature) {
  kglFeatureUnlink(feature);
  feature->next = nullptr;
  kglFeature **tail = &shape->features;
  while (*tail) tail = &(*tail)->next;
  *tail = feature;
  // A feature's parent may be a shape's list or another feature, and the flag tells which; the two
  // must be changed together.
  feature->parent = &shape->features;
  feature->flags &= ~KGL_FEATURE_PARENT_IS_FEATURE;
}

void kvfShapeAddAttributeId(kvfShape *shape, kpgAttributeList *attributes) {
  if (kpgAttributeListGetId(attributes)) return;
  char id[16];
  // The counter is raised first and printed in hexadecimal, so the first id is "!_1" and the tenth
  // "!_a". Attributes that already have an id leave the counter alone.
  std::snprintf(id, sizeof id, "!_%x", ++shape->attributeIdCounter);
  kpgAttributeListSetId(attributes, id);
}

void *ikvfShapeFindGeometryRef(kvfShape *shape, const char *name) {
  for (kglBody *body = shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        if (kglMarkup *markup = kglMarkupFindRef(shell, name)) return markup;
  return nullptr;
}

void kvfShapeSetAppearance(kvfShape *shape, kappAppearance *appearance) {
  for (kglBody *body = shape->bodies; body; body = body->next)
    kglBodySetAppearance(body, appearance);
}

// Appearances are compared by pointer, so an equal but separate one is not replaced. The mesh
// group keeps its own references, hence the separate call.
void kvfShapeReplaceAppearance(kvfShape *shape, kappAppearance *from, kappAppearance *to) {
  kotGroupReplaceAppearance(shape->meshGroup, from, to);
  for (kglBody *body = shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next) {
        for (kglFace *face = shell->faces; face; face = face->next)
          if (face->appearance == from) face->appearance = to;
        for (kglEdgeList *list = shell->edgeLists; list; list = list->next)
          if (list->appearance == from) list->appearance = to;
      }
}

// The source is only copied from and must not be the target: features are appended to the tail, so
// walking the same list would never end.
void kvfShapeMerge(kvfShape *target, kvfShape *source, const double *matrix,
                   kappAppearance *appearance, int merge) {
  float m[16];
  if (matrix)
    for (int i = 0; i < 16; i++) m[i] = (float)matrix[i];
  for (kglBody *body = source->bodies; body; body = body->next) {
    // Merging puts each source body into the target's entry of the same kind, key and attributes,
    // created if needed. Without it each body becomes a new entry at the head, so A, B arrive as
    // B, A.
    if (merge) {
      kglBody *into = kvfShapeGetCreateLod(target, body->bodyType, body->key, &body->attributes);
      kglBodyMerge(ikvfMeshGroup(target), into, body, matrix, appearance);
      continue;
    }
    kglBody *copy = kglBodyCopy(ikvfMeshGroup(target), body, nullptr);
    if (matrix) kmMatrixMultiplyAffine(copy->matrix, copy->matrix, m);
    if (appearance) kglBodySetAppearance(copy, appearance);
    kvfShapeAddLod(target, copy);
  }
  for (kglFeature *feature = source->features; feature; feature = feature->next)
    kvfShapeAddFeature(target, kglFeatureCopy(feature));
  // The search covers notices added earlier in this loop too, so a text repeated in the source is
  // added once.
  for (kvfCopyright *notice = source->copyrights; notice; notice = notice->next)
    if (!kvfShapeFindCopyright(target, notice->text))
      kvfShapeAddCopyright(target, kvfCopyrightCopy(notice));
}

// The returned text belongs to the properties and is freed with the shape, so callers must not
// free it.
const char *kvfMassPropSetMaterial(kvfMassProperties *properties, const char *text) {
  ikvfSetString(&properties->material, text);
  return properties->material;
}

// ---------------------------------------------------------------------------
// Copyright notices
// ---------------------------------------------------------------------------

kvfCopyright *kvfCopyrightCreate(void) { return ikvfNew<kvfCopyright>(); }

// The copy has its own text and joins no shape until it is added to one.
kvfCopyright *kvfCopyrightCopy(const kvfCopyright *notice) {
  kvfCopyright *copy = kvfCopyrightCreate();
  copy->text = kpgStrdup(notice->text);
  return copy;
}

const char *kvfCopyrightSetText(kvfCopyright *notice, const char *text) {
  ikvfSetString(&notice->text, text);
  return notice->text;
}

void kvfCopyrightUnlink(kvfCopyright *notice) {
  if (kvfShape *shape = notice->shape) ikvfListRemove(shape->copyrights, notice);
  notice->shape = nullptr;
  notice->next = nullptr;
}

void kvfCopyrightFree(kvfCopyright *notice) {
  if (!notice) return;
  // Unlinking comes first so that the shape's list never points at freed memory; kvfShapeFree also
  // depends on it to reach the next notice.
  kvfCopyrightUnlink(notice);
  std::free(notice->text);
  ikvfFree(notice);
}
