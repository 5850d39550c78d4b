// Bodies (the level-of-detail entries of a shape) and their keyed regions.
#include "ikgl.h"
#include "kot.h"

namespace {

// The first member with the key, or a new one with it added to the container.
template <typename C, typename T>
T *findOrAdd(C *container, T *first, int key, T *(*alloc)(), void (*add)(C *, T *)) {
  while (first && first->key != key) first = first->next;
  // A null here means the walk reached the end without a match. With repeated keys the member
  // nearest the head is returned.
  if (first) return first;
  T *member = alloc();
  // The key is set before the member joins the container, so a later call with the same key finds
  // it instead of making another.
  member->key = key;
  add(container, member);
  return member;
}

bool isIdentity(const double m[16]) {
  // Indices 0, 5, 10 and 15 are the diagonal. The test is exact, so a matrix that rounding has
  // moved slightly off the identity is still applied.
  for (int i = 0; i < 16; i++)
    if (m[i] != (i % 5 == 0 ? 1 : 0)) return false;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------

kglBody *kglBodyAlloc(void) {
  kglBody *body = ikglNew<kglBody>();
  for (int i = 0; i < 4; i++) body->matrix[5 * i] = 1;
  return body;
}

void kglBodyAddRegion(kglBody *body, kglRegion *region) {
  // The region leaves its former body before its list link is reused for this one. The back
  // pointer set last is what kglRegionUnlink later needs to find the list.
  kglRegionUnlink(region);
  ikglListPrepend(body->regions, region);
  region->body = body;
}

kglRegion *kglBodyGetRegion(kglBody *body, int key) {
  return findOrAdd(body, body->regions, key, kglRegionAlloc, kglBodyAddRegion);
}

kotLodGroup *kglBodyGetMesh(kotGroup *meshGroup, kglBody *body) {
  // The group is made on first request and then kept, so it joins the mesh group at most once; a
  // later call with another meshGroup does not move it.
  if (body->lodGroup) return body->lodGroup;
  body->lodGroup = kotLodGroupCreate();
  if (meshGroup) kotGroupAddLodGroup(meshGroup, body->lodGroup);
  return body->lodGroup;
}

void kglBodySetMesh(kglBody *body, kotLodGroup *lodGroup) {
  // The body owns its group, so the previous one is deleted on replacement. Passing null just
  // drops it, as kglBodyDestroy does.
  if (body->lodGroup) kotLodGroupDelete(body->lodGroup);
  body->lodGroup = lodGroup;
}

void kglBodyUnlink(kglBody *body) {
  // The owner is the address of the list's head pointer, not a body or shape, so the head itself
  // can be changed when this body stands first.
  if (body->owner) ikglListRemove(*body->owner, body);
  body->owner = nullptr;
  body->next = nullptr;
}

kglBody *kglBodyCopy(kotGroup *meshGroup, const kglBody *body, const double *matrix) {
  kglBody *copy = kglBodyAlloc();
  copy->key = body->key;
  copy->bodyType = body->bodyType;
  // The body's own matrix is copied as it is; the matrix argument is handed on to the regions and
  // the mesh instead.
  for (int i = 0; i < 16; i++) copy->matrix[i] = body->matrix[i];
  kpgAttributeListCopy(&copy->attributes, &body->attributes);
  // Regions are put at the front one by one, so the copy holds them in reverse: A, B, C becomes C,
  // B, A.
  for (const kglRegion *region = body->regions; region; region = region->next)
    kglBodyAddRegion(copy, kglRegionCopy(meshGroup, region, matrix));
  copy->lodGroup = ikglLodGroupCopy(meshGroup, body->lodGroup, matrix);
  return copy;
}

void kglBodyMerge(kotGroup *meshGroup, kglBody *target, const kglBody *source, const double *matrix,
                  kappAppearance *appearance) {
  double m[16];
  for (int i = 0; i < 16; i++) m[i] = source->matrix[i];
  // The source body's own placement is combined with the given matrix, because the target keeps
  // its own matrix and the merged geometry must carry the placement itself. An identity result is
  // passed on as null.
  if (matrix) kglTransformMultiply(m, m, matrix);
  const double *placement = isIdentity(m) ? nullptr : m;
  for (const kglRegion *region = source->regions; region; region = region->next) {
    kglRegion *copy = kglRegionCopy(meshGroup, region, placement);
    // The appearance is set on the copy before it joins the target, so neither the source nor the
    // target's earlier regions change.
    if (appearance) kglRegionSetAppearance(copy, appearance);
    kglBodyAddRegion(target, copy);
  }
  kotLodGroup *mesh = ikglLodGroupCopy(meshGroup, source->lodGroup, placement);
  // A source without a mesh has nothing further to merge; its regions are already in the target.
  if (!mesh) return;
  if (appearance) kotLodGroupSetAppearance(mesh, appearance);
  if (target->lodGroup)
    kotLodGroupMerge(meshGroup, target->lodGroup, mesh);
  else
    target->lodGroup = mesh;
}

void kglBodySetAppearance(kglBody *body, kappAppearance *appearance) {
  if (body->lodGroup) kotLodGroupSetAppearance(body->lodGroup, appearance);
  for (kglRegion *region = body->regions; region; region = region->next)
    kglRegionSetAppearance(region, appearance);
}

void kglBodyAddBox(kglBody *body, const float box[6], int grow) {
  // Bit 1 of boxFlags says that a box is stored. Without it, or with grow other than 1, the given
  // box replaces the old values instead of being combined with stale ones.
  if (!(body->boxFlags & 1) || grow != 1) {
    for (int i = 0; i < 6; i++) body->box[i] = box[i];
    body->boxFlags |= 1;
    return;
  }
  for (int i = 0; i < 3; i++) {
    // Elements 0 to 2 are the minima and 3 to 5 the maxima: x from -1 to 2 grown by 0 to 5 gives
    // -1 to 5.
    if (box[i] < body->box[i]) body->box[i] = box[i];
    if (box[i + 3] > body->box[i + 3]) body->box[i + 3] = box[i + 3];
  }
}

void kglBodyDestroy(kglBody *body) {
  // The body leaves its list first. The loop then ends because kglRegionDestroy unlinks the head
  // region, which moves the next one to the front.
  kglBodyUnlink(body);
  while (body->regions) kglRegionDestroy(body->regions);
  kglBodySetMesh(body, nullptr);
  ikglProgressTick();
  kpgAttributeListClear(&body->attributes);
  ikglFree(body);
}

// ---------------------------------------------------------------------------
// Regions
// ---------------------------------------------------------------------------

kglRegion *kglRegionAlloc(void) { return ikglNew<kglRegion>(); }

void kglRegionAddShell(kglRegion *region, kglShell *shell) {
  kglShellUnlink(shell);
  ikglListPrepend(region->shells, shell);
  shell->region = region;
}

kglShell *kglRegionGetShell(kglRegion *region, int key) {
  return findOrAdd(region, region->shells, key, kglShellAlloc, kglRegionAddShell);
}

kglRegion *kglRegionCopy(kotGroup *meshGroup, const kglRegion *region, const double *matrix) {
  kglRegion *copy = kglRegionAlloc();
  copy->key = region->key;
  // As with bodies, adding at the front reverses the order of the shells in the copy.
  for (const kglShell *shell = region->shells; shell; shell = shell->next)
    kglRegionAddShell(copy, kglShellCopy(meshGroup, shell, matrix));
  return copy;
}

void kglRegionSetAppearance(kglRegion *region, kappAppearance *appearance) {
  for (kglShell *shell = region->shells; shell; shell = shell->next)
    kglShellSetAppearance(shell, appearance);
}

void kglRegionUnlink(kglRegion *region) {
  ikglUnlinkFrom(region, &kglRegion::body, &kglBody::regions);
}

void kglRegionDestroy(kglRegion *region) {
  // The region must leave its body before it is freed, or the body's list would keep a pointer to
  // it.
  kglRegionUnlink(region);
  while (region->shells) kglShellDestroy(region->shells);
  ikglFree(region);
}
