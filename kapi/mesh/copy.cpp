// Copies and merges over the containment tree, and the boxes of objects, LODs
// and LOD groups.
#include <cstdlib>
#include <cstring>

#include "ikot.h"
#include "kmd.h"

namespace {

// Copies and merges objects, LODs and LOD groups, within a group or into another, and measures
// their boxes. The copies at every level end in copyContent, which adds the source's primitives to
// a target object, reusing vertices where it can. Whole-LOD copies first pair objects by
// appearance and key, and copies into a LOD group first pair LODs by range and centre. A merge is
// such a copy followed by deletion of the source LOD. The box functions come in pairs, one growing
// a given box and one resetting it first.
kotGroup *groupOf(const kotObject *object) {
  if (!object || !object->lod || !object->lod->lodGroup) return nullptr;
  return object->lod->lodGroup->group;
}

// The target-group vertex of a source vertex: the same record when the copy
// stays in its group untransformed.
kotVertex *copyVertex(kotGroup *group, kotVertex *vertex, const float *transform, bool share) {
  return share ? vertex : kotVertexCopy(group, vertex, transform);
}

void copyContent(kotGroup *group, kotObject *target, kotObject *source, const float *transform) {
  // Sharing needs both no transform and the same group. An object not linked up to a group has
  // none here, so its vertices are copied even if they came from this group.
  bool share = !transform && groupOf(source) == group;
  for (kotTriangle *t = source->triangles; t; t = t->next) {
    kotVertex *v[3];
    for (int i = 0; i < 3; i++) v[i] = copyVertex(group, t->vertices[i], transform, share);
    kotObjectAddTriangle(group, target, v[0], v[1], v[2]);
  }
  for (kotLine *l = source->lines; l; l = l->next)
    kotObjectAddLine(group, target, copyVertex(group, l->vertices[0], transform, share),
                     copyVertex(group, l->vertices[1], transform, share));
  for (kotPoint *p = source->points; p; p = p->next)
    kotObjectAddPoint(group, target, copyVertex(group, p->vertex, transform, share));
  for (kotText *t = source->texts; t; t = t->next) {
    float x[3], y[3];
    std::memcpy(x, t->xAxis, sizeof x);
    std::memcpy(y, t->yAxis, sizeof y);
    if (transform) {
      // The axes go through the vector transform, while the anchor goes through copyVertex with
      // the other vertices.
      kotVectorTransform(x, t->xAxis, transform);
      kotVectorTransform(y, t->yAxis, transform);
    }
    kotObjectAddText(group, target, copyVertex(group, t->anchor, transform, share), x, y,
                     t->string);
  }
}

// Copies every object of `source` into the object of equal appearance and key
// of `target`, made at the head where missing.
void copyObjects(kotGroup *group, kotLod *target, kotLod *source, const float *transform) {
  for (kotObject *o = source->objects; o; o = o->next) {
    // Source objects of equal appearance and key end up in one target object. Objects made here go
    // in at the head, so A, B, C copied into an empty LOD stand as C, B, A.
    kotObject *into = kotLodGetObject(target, o->appearance, o->key);
    if (into == o) continue;
    kotObjectCopyInto(group, into, o, transform);
    o->copy = into;
  }
}

void copyCentre(kotLod *target, const kotLod *source, const float *transform) {
  // Without a centre or a transform the stored values are copied as they are, so the target's
  // centre is filled in either case.
  if (source->hasCentre && transform)
    kmPointTransform(target->centre, source->centre, transform);
  else
    std::memcpy(target->centre, source->centre, sizeof target->centre);
}

} // namespace

void kotObjectCopyInto(kotGroup *group, kotObject *target, kotObject *source,
                       const float *transform) {
  // An object copied into itself would add to the very lists being walked, so that call does
  // nothing.
  if (!group || !target || !source || target == source) return;
  bool triangles = source->triangles != nullptr, lines = source->lines != nullptr;
  copyContent(group, target, source, transform);
  if (triangles) ikotTriangleLeaves(target);
  if (lines) ikotLineLeaves(target);
}

kotObject *kotObjectCopy(kotGroup *group, kotObject *source, const float *transform) {
  if (!group || !source) return nullptr;
  kotObject *copy = kotObjectCreate();
  copy->appearance = source->appearance;
  copy->key = source->key;
  // The ordered bits are left out because the strip runs, fan runs and polylines behind them are
  // not copied.
  copy->mode = source->mode & ~(KOT_MODE_TRIANGLES_ORDERED | KOT_MODE_LINES_ORDERED);
  kotObjectCopyInto(group, copy, source, transform);
  source->copy = copy;
  return copy;
}

kotLod *kotLodCopy(kotGroup *group, kotLod *source, const float *transform) {
  if (!group || !source) return nullptr;
  kotLod *lod = kotLodCreate();
  lod->nearValue = source->nearValue;
  lod->farValue = source->farValue;
  lod->key = source->key;
  lod->hasCentre = source->hasCentre;
  copyCentre(lod, source, transform);
  copyObjects(group, lod, source, transform);
  // The new LOD belongs to no LOD group yet; the caller has to append or delete it.
  return lod;
}

void kotLodCopyObjectsInto(kotGroup *group, kotLod *target, kotLod *source,
                           const float *transform) {
  if (group && target && source && target != source) copyObjects(group, target, source, transform);
}

void kotLodMerge(kotGroup *group, kotLod *target, kotLod *source) {
  if (!group || !target || !source || target == source) return;
  // Everything is copied before the source is deleted, along with its objects and the copy
  // pointers just set in them, so neither may be used afterwards.
  copyObjects(group, target, source, nullptr);
  kotLodDelete(source);
}

kotLodGroup *kotLodGroupCopy(kotGroup *group, kotLodGroup *source, const float *transform) {
  if (!group || !source) return nullptr;
  kotLodGroup *copy = kotLodGroupCreate();
  kotGroupAddLodGroup(group, copy);
  for (kotLod *lod = source->lods; lod; lod = lod->next)
    kotLodGroupAppendLod(copy, kotLodCopy(group, lod, transform));
  return copy;
}

void kotLodGroupCopyInto(kotGroup *group, kotLodGroup *target, kotLodGroup *source,
                         const float *transform) {
  if (!group || !target || !source || target == source) return;
  for (kotLod *lod = source->lods; lod; lod = lod->next) {
    float centre[3];
    std::memcpy(centre, lod->centre, sizeof centre);
    // The centre is moved before the lookup, because target centres are already in target space:
    // (1, 0, 0) shifted by 5 along x looks for a LOD at (6, 0, 0).
    if (lod->hasCentre && transform) kmPointTransform(centre, lod->centre, transform);
    kotLod *into =
        kotLodGroupGetLod(target, lod->nearValue, lod->farValue, lod->hasCentre ? centre : nullptr);
    copyObjects(group, into, lod, transform);
  }
}

void kotLodGroupMerge(kotGroup *group, kotLodGroup *target, kotLodGroup *source) {
  if (!group || !target || !source || target == source) return;
  // Merging deletes the LOD, which unlinks it and brings the next one to the head. The source LOD
  // group is left empty but not deleted.
  while (kotLod *lod = source->lods) {
    kotLod *into = kotLodGroupGetLod(target, lod->nearValue, lod->farValue,
                                     lod->hasCentre ? lod->centre : nullptr);
    kotLodMerge(group, into, lod);
  }
}

// ---------------------------------------------------------------------------
// Boxes
// ---------------------------------------------------------------------------

void kotBoxReset(kotBox *box) {
  for (int i = 0; i < 3; i++) {
    // The box starts inside out, at the largest finite floats, so that the first point sets both
    // ends. A box that met no point keeps min above max.
    box->min[i] = 3.4028235e38f;
    box->max[i] = -3.4028235e38f;
  }
}

int kotObjectAccumulateBBox(kotObject *object, kotBox *box) {
  if (!object || !box) return 0;
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) kotBoxGrow(box, v->coord->position);
  for (kotLine *l = object->lines; l; l = l->next)
    for (kotVertex *v : l->vertices) kotBoxGrow(box, v->coord->position);
  for (kotPoint *p = object->points; p; p = p->next) kotBoxGrow(box, p->vertex->coord->position);
  for (kotText *t = object->texts; t; t = t->next) kotBoxGrow(box, t->anchor->coord->position);
  // The result is 0 even when the object is empty, so it does not tell whether the box grew.
  return 0;
}

int kotObjectGetBBox(kotObject *object, kotBox *box) {
  if (!box) return 0;
  kotBoxReset(box);
  return kotObjectAccumulateBBox(object, box);
}

int kotLodAccumulateBBox(kotLod *lod, kotBox *box) {
  if (!lod || !box) return -1;
  for (kotObject *o = lod->objects; o; o = o->next) kotObjectAccumulateBBox(o, box);
  // Success means the LOD has objects, not that they hold anything: with only empty ones the
  // result is 0 and the box is unchanged.
  return lod->objects ? 0 : -1;
}

int kotLodGetBBox(kotLod *lod, kotBox *box) {
  if (!box) return -1;
  kotBoxReset(box);
  return kotLodAccumulateBBox(lod, box);
}

int kotLodGroupAccumulateBBox(kotLodGroup *lodGroup, kotBox *box) {
  if (!lodGroup || !box) return -1;
  // One LOD with objects is enough for 0; LODs without any are passed over and do not stop the
  // walk.
  int result = -1;
  for (kotLod *lod = lodGroup->lods; lod; lod = lod->next)
    if (kotLodAccumulateBBox(lod, box) == 0) result = 0;
  return result;
}

int kotLodGroupGetBBox(kotLodGroup *lodGroup, kotBox *box) {
  if (!box) return -1;
  kotBoxReset(box);
  return kotLodGroupAccumulateBBox(lodGroup, box);
}
