// The containment tree of a mesh group: LOD groups, LODs and objects, their
// links and lookups, the ordered lists of an object, appearances over a tree,
// the work marks of the optimisation passes and the library's registration.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ikot.h"
#include "kapp.h"
#include "kmd.h"
#include "kpg_msg.h"

// Builds, relinks, searches and frees the tree of a mesh group, in which LOD groups hold LODs and
// LODs hold objects. Each record points back to its parent, and a null parent means it is in no
// list, so the add functions unlink first and a record has one parent at a time. Deletion runs
// from the top down, and every record takes itself off its parent's list, which is what ends the
// parent's loop. The appearance and mark passes walk the same lists without changing them.
int kotModuleIndex = 0;

void kotLibraryInit(void) {
  // A nonzero index marks the library as registered, so later calls return here.
  if (kotModuleIndex != 0) return;
  kappLibraryInit();
  kmLibraryRegister();
  kotModuleIndex = kpgModuleRegister("kot");
  kpgModuleSetInfo(kotModuleIndex, "Kestrin Octree Library", "20.0.0.0-P5KNN2");
}

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

kotGroup *kotGroupCreate(void) {
  kotGroup *group = ikotNew<kotGroup>();
  group->root = kotOctreeCellAlloc();
  kotBoxReset(&group->box);
  return group;
}

void kotGroupDelete(kotGroup *group) {
  if (!group) return;
  while (group->lodGroups) kotLodGroupDelete(group->lodGroups);
  // The LOD groups are gone by now, so no object below them still holds triangles or lines when
  // the octree is freed.
  kotOctreeFree(group, group->root);
  while (kotCoord *coord = group->loose) {
    // The head moves on first, because the link cannot be read once the coordinate is deleted.
    group->loose = coord->next;
    kotCoordDelete(group, coord);
  }
  std::free(group->cellPath);
  std::free(group->childPath);
  ikotFree(group);
}

void kotGroupCompact(kotGroup *group) {
  if (!group) return;
  uint32_t before = group->coordinates;
  kotOctreeMergeVertices(group, group->root);
  // With 100 coordinates before and after, the old box stands; with 90 after, it is reset and
  // built anew from the octree, since accumulating into the old box could not shrink it.
  if (group->coordinates >= before) return;
  kotBoxReset(&group->box);
  kotOctreeAccumulateBBox(group->root, &group->box);
}

void kotGroupAddLodGroup(kotGroup *group, kotLodGroup *lodGroup) {
  if (!group || !lodGroup) return;
  // Unlinking first lets a LOD group move here from another group, or to the head of this one,
  // without its old neighbours still pointing at it.
  kotLodGroupUnlink(lodGroup);
  lodGroup->group = group;
  lodGroup->previous = nullptr;
  lodGroup->next = group->lodGroups;
  if (group->lodGroups) group->lodGroups->previous = lodGroup;
  group->lodGroups = lodGroup;
}

float kotGroupGetFirstLodRange(kotGroup *group) {
  float range = KOT_RANGE_NONE;
  if (!group) return range;
  bool found = false;
  for (kotLodGroup *g = group->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next) {
      // With near values 0, 10 and 50, a group of descending ranges gives 50 and any other gives
      // 0. The found flag makes the first LOD count whatever KOT_RANGE_NONE compares as.
      bool better = group->descendingRanges ? lod->nearValue > range : lod->nearValue < range;
      if (!found || better) range = lod->nearValue;
      found = true;
    }
  return range;
}

// ---------------------------------------------------------------------------
// LOD groups
// ---------------------------------------------------------------------------

kotLodGroup *kotLodGroupCreate(void) { return ikotNew<kotLodGroup>(); }

void kotLodGroupUnlink(kotLodGroup *lodGroup) {
  if (!lodGroup || !lodGroup->group) return;
  // Without a previous record this is the head, so the group's own pointer has to move on instead.
  if (lodGroup->previous)
    lodGroup->previous->next = lodGroup->next;
  else
    lodGroup->group->lodGroups = lodGroup->next;
  if (lodGroup->next) lodGroup->next->previous = lodGroup->previous;
  lodGroup->previous = lodGroup->next = nullptr;
  lodGroup->group = nullptr;
}

void kotLodGroupDelete(kotLodGroup *lodGroup) {
  if (!lodGroup) return;
  kotLodGroupUnlink(lodGroup);
  while (lodGroup->lods) kotLodDelete(lodGroup->lods);
  ikotFree(lodGroup);
}

void kotLodGroupReverseObjects(kotLodGroup *lodGroup) {
  if (!lodGroup) return;
  for (kotLod *lod = lodGroup->lods; lod; lod = lod->next)
    lod->objects = kotListReverse(lod->objects);
}

// ---------------------------------------------------------------------------
// LODs
// ---------------------------------------------------------------------------

kotLod *kotLodCreate(void) {
  kotLod *lod = ikotNew<kotLod>();
  lod->farValue = -1;
  return lod;
}

void kotLodGroupAppendLod(kotLodGroup *lodGroup, kotLod *lod) {
  if (!lodGroup || !lod) return;
  kotLodUnlink(lod);
  kotLod **tail = &lodGroup->lods;
  while (*tail) tail = &(*tail)->next;
  *tail = lod;
  // The link may still lead into the list the LOD came from, which would join the two lists.
  lod->next = nullptr;
  lod->lodGroup = lodGroup;
}

void kotLodUnlink(kotLod *lod) {
  if (!lod || !lod->lodGroup) return;
  ikotRemoveFrom(&lod->lodGroup->lods, lod);
  lod->lodGroup = nullptr;
}

void kotLodDelete(kotLod *lod) {
  if (!lod) return;
  kotLodUnlink(lod);
  while (lod->objects) kotObjectDelete(lod->objects);
  ikotFree(lod);
}

static bool lodMatches(const kotLod *lod, float nearValue, float farValue, const float *centre) {
  // Ranges match by exact equality, without a tolerance. A LOD without a centre matches only a
  // null centre, and centres are compared byte for byte, so 0 and -0 count as different.
  if (!(lod->nearValue == nearValue && lod->farValue == farValue)) return false;
  if (!centre) return !lod->hasCentre;
  return lod->hasCentre && std::memcmp(lod->centre, centre, sizeof lod->centre) == 0;
}

kotLod *kotLodGroupGetLod(kotLodGroup *lodGroup, float nearValue, float farValue,
                          const float *centre) {
  if (!lodGroup) return nullptr;
  for (kotLod *lod = lodGroup->lods; lod; lod = lod->next)
    if (lodMatches(lod, nearValue, farValue, centre)) return lod;
  kotLod *lod = kotLodCreate();
  lod->nearValue = nearValue;
  lod->farValue = farValue;
  if (centre) {
    std::memcpy(lod->centre, centre, sizeof lod->centre);
    lod->hasCentre = 1;
  }
  kotLodGroupAppendLod(lodGroup, lod);
  return lod;
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

kotObject *kotObjectCreate(void) { return ikotNew<kotObject>(); }

void kotLodAddObject(kotLod *lod, kotObject *object) {
  if (!lod || !object) return;
  kotObjectUnlink(object);
  // Objects go in at the head: added as A, B, C they stand as C, B, A, an order
  // kotLodGroupReverseObjects can turn round.
  object->next = lod->objects;
  lod->objects = object;
  object->lod = lod;
}

void kotObjectUnlink(kotObject *object) {
  if (!object || !object->lod) return;
  ikotRemoveFrom(&object->lod->objects, object);
  object->lod = nullptr;
}

kotObject *kotLodGetObject(kotLod *lod, kappAppearance *appearance, int key) {
  if (!lod) return nullptr;
  // Appearances are compared by address, not by content. The key is cut to its low eight bits here
  // and when stored, so 257 finds an object of key 1.
  for (kotObject *o = lod->objects; o; o = o->next)
    if (o->appearance == appearance && o->key == static_cast<uint8_t>(key)) return o;
  kotObject *object = kotObjectCreate();
  object->appearance = appearance;
  object->key = static_cast<uint8_t>(key);
  kotLodAddObject(lod, object);
  return object;
}

// The mode bits in which choose the orders to drop; the triangles and lines themselves stay in the
// object. The matching mode bit is cleared with each order, so the object no longer claims one
// that was freed.
void kotObjectFreeLists(kotObject *object, int which) {
  if (!object) return;
  if (which & KOT_MODE_TRIANGLES_ORDERED) {
    for (kotRun **list : {&object->stripRuns, &object->fanRuns})
      while (kotRun *run = *list) {
        *list = run->next;
        // A run owns its vertex array, which has to go before the record that points to it.
        std::free(run->vertices);
        ikotFree(run);
      }
    object->orderedTriangles = nullptr;
    object->mode &= ~KOT_MODE_TRIANGLES_ORDERED;
  }
  if (which & KOT_MODE_LINES_ORDERED) {
    while (kotPolyline *polyline = object->polylines) {
      object->polylines = polyline->next;
      ikotFree(polyline);
    }
    object->orderedLines = nullptr;
    object->mode &= ~KOT_MODE_LINES_ORDERED;
  }
}

void kotObjectClear(kotObject *object) {
  if (!object) return;
  // The orders go before the triangles and lines they refer to. The object itself stays in its LOD
  // with its appearance and key, and can be filled again.
  kotObjectFreeLists(object, KOT_MODE_TRIANGLES_ORDERED | KOT_MODE_LINES_ORDERED);
  ikotObjectDeleteTriangles(object);
  ikotObjectDeleteLines(object);
  while (object->points) kotPointDelete(object->points);
  while (object->texts) kotTextDelete(object->texts);
}

void kotObjectDelete(kotObject *object) {
  if (!object) return;
  kotObjectClear(object);
  kotObjectUnlink(object);
  ikotFree(object);
}

// ---------------------------------------------------------------------------
// Appearances
// ---------------------------------------------------------------------------

void kotLodGroupReplaceAppearance(kotLodGroup *lodGroup, kappAppearance *from, kappAppearance *to) {
  if (!lodGroup) return;
  ikotEachObject(lodGroup, [&](kotObject *o) {
    // Two objects of one LOD may now share appearance and key; they are not joined, and
    // kotLodGetObject returns the first of them.
    if (o->appearance == from) o->appearance = to;
  });
}

void kotGroupReplaceAppearance(kotGroup *group, kappAppearance *from, kappAppearance *to) {
  if (!group) return;
  for (kotLodGroup *g = group->lodGroups; g; g = g->next) kotLodGroupReplaceAppearance(g, from, to);
}

void kotLodGroupSetAppearance(kotLodGroup *lodGroup, kappAppearance *appearance) {
  if (!lodGroup) return;
  ikotEachObject(lodGroup, [&](kotObject *o) {
    // Objects using the kappWireframe record keep it; all others, those with a null appearance
    // included, get the new one.
    if (o->appearance != &kappWireframe) o->appearance = appearance;
  });
}

void kotGroupSetAppearance(kotGroup *group, kappAppearance *appearance) {
  if (!group) return;
  for (kotLodGroup *g = group->lodGroups; g; g = g->next) kotLodGroupSetAppearance(g, appearance);
}

// ---------------------------------------------------------------------------
// Work marks
// ---------------------------------------------------------------------------

void kotObjectClearLineMarks(kotObject *object) {
  for (kotLine *l = object ? object->lines : nullptr; l; l = l->next) l->work = nullptr;
}

void kotLodClearLineMarks(kotLod *lod) {
  for (kotObject *o = lod ? lod->objects : nullptr; o; o = o->next) kotObjectClearLineMarks(o);
}

void kotObjectSetTriangleMarks(kotObject *object, uint32_t value) {
  // The whole work word is overwritten, so any bits or stamps an earlier pass left in it are lost.
  for (kotTriangle *t = object ? object->triangles : nullptr; t; t = t->next) t->work = value;
}

void kotObjectClearTriangleMarks(kotObject *object) { kotObjectSetTriangleMarks(object, 0); }

void kotLodSetTriangleMarks(kotLod *lod, uint32_t value) {
  for (kotObject *o = lod ? lod->objects : nullptr; o; o = o->next)
    kotObjectSetTriangleMarks(o, value);
}

void kotLodClearTriangleMarks(kotLod *lod) { kotLodSetTriangleMarks(lod, 0); }

int kotObjectCountLines(kotObject *object) {
  int count = 0;
  for (kotLine *l = object ? object->lines : nullptr; l; l = l->next) count++;
  return count;
}
