// The post-processing a loaded shape may ask for: elements on hidden layers
// taken out, small holes closed, and the faces tessellated again.
#include <cmath>
#include <unordered_set>
#include <vector>

#include "ikvf.h"

// ---- hidden layers -------------------------------------------------------------------------

int kvfFileIsHiddenByLayer(kvfFile *file, const kpgAttributeList *attributes, int mode) {
  if (!file || !file->hiddenLayerCount || !attributes) return 0;
  const kpgAttribute *layer = nullptr;
  kpgAttributeName *key = kpgAttributeNameGetLayer();
  for (int i = 0; i < attributes->count && !layer; ++i)
    if (attributes->attributes[i]->key == key) layer = attributes->attributes[i];
  if (!layer) return 0;
  int hidden = 0;
  for (int i = 0; i < layer->count; ++i)
    hidden += !ikvfLayerListShows(file->hiddenLayers, file->hiddenLayerCount, layer->values[i]);
  return mode == 1 ? hidden == layer->count : hidden > 0;
}

namespace {

int removeHidden(kvfFile *file, kvfAssembly *assembly, kglShell *shell, int mode) {
  int removed = 0;
  for (kglEdgeList *l = shell->edgeLists; l;) {
    kglEdgeList *next = l->next;
    if (kvfFileIsHiddenByLayer(file, &l->attributes, mode)) kglEdgeListDestroy(l), ++removed;
    l = next;
  }
  for (kglFace *f = shell->faces; f;) {
    kglFace *next = f->next;
    if (kvfFileIsHiddenByLayer(file, &f->attributes, mode))
      ikvfAssemblyDestroyFace(assembly, f), ++removed;
    f = next;
  }
  for (kglMarkup *m = shell->markups; m;) {
    kglMarkup *next = m->next;
    if (kvfFileIsHiddenByLayer(file, &m->attributes, mode)) kglMarkupDestroy(m), ++removed;
    m = next;
  }
  return removed;
}

} // namespace

int kvfAssemblyRemoveHiddenLayers(kvfFile *file, kvfAssembly *assembly, int mode) {
  if (!file || !assembly || !assembly->shape) return 0;
  if (!file->hiddenLayerCount && !assembly->hiddenLayerCount) return 0;
  const char **saved = file->hiddenLayers;
  int32_t savedCount = file->hiddenLayerCount;
  std::vector<const char *> merged;
  // The object's and the assembly's hidden layers together, for this step only.
  if (file->modeFlags & 0x10000) {
    merged.assign(saved, saved + savedCount);
    for (int i = 0; i < assembly->hiddenLayerCount; ++i)
      if (ikvfLayerListShows(merged.data(), static_cast<int32_t>(merged.size()),
                             assembly->hiddenLayers[i]))
        merged.push_back(assembly->hiddenLayers[i]);
    file->hiddenLayers = merged.data();
    file->hiddenLayerCount = static_cast<int32_t>(merged.size());
  }
  ikvfFrame().progressTick();
  int removed = 0;
  for (kglBody *body = assembly->shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        removed += removeHidden(file, assembly, shell, mode);
  file->hiddenLayers = saved;
  file->hiddenLayerCount = savedCount;
  return removed;
}

// ---- small features ------------------------------------------------------------------------

namespace {

// Boxes of faces through their loops, arcs by their control polygons.
constexpr int kBoxOptions = 2;

double diagonal(const double box[6]) {
  double d = 0;
  for (int i = 0; i < 3; ++i) d += (box[i + 3] - box[i]) * (box[i + 3] - box[i]);
  return std::sqrt(d);
}

// The loop on the other side of a coedge's edge, or null.
kglLoop *across(const kglCoedge *c) {
  const kglEdge *e = c->edge;
  if (!e) return nullptr;
  const kglCoedge *other = e->firstCoedge == c ? e->secondCoedge : e->firstCoedge;
  return other && other != c ? other->loop : nullptr;
}

// Members kept in the order they were met, so that removal is repeatable.
template <typename T>
struct OrderedSet {
  std::unordered_set<T *> seen;
  std::vector<T *> items;
  bool add(T *item) {
    if (!item || !seen.insert(item).second) return false;
    items.push_back(item);
    return true;
  }
};

struct Holes {
  OrderedSet<kglFace> faces;
  OrderedSet<kglLoop> loops;
};

// A small inner loop: the loop, the wall faces across its edges, and across
// the walls' edges the far end of a through hole or the floor of a blind one.
void collectHole(Holes *h, kglLoop *loop) {
  h->loops.add(loop);
  std::vector<kglFace *> walls;
  for (kglCoedge *c = loop->coedges; c; c = c->next) {
    kglLoop *other = across(c);
    if (other && other->face && h->faces.add(other->face)) walls.push_back(other->face);
  }
  for (kglFace *wall : walls)
    for (kglLoop *l = wall->loops; l; l = l->next)
      for (kglCoedge *c = l->coedges; c; c = c->next) {
        kglLoop *far = across(c);
        if (!far || far->face == wall) continue;
        if (far->type == KGL_LOOP_INNER)
          h->loops.add(far);
        else if (far->face)
          h->faces.add(far->face);
      }
}

void collectShell(Holes *h, kglShell *shell, double limit) {
  for (kglFace *f = shell->faces; f; f = f->next) {
    if (!f->loops || !f->loops->next) continue;
    for (kglLoop *l = f->loops; l; l = l->next) {
      double box[6] = {KGL_NOT_SET,  KGL_NOT_SET,  KGL_NOT_SET,
                       -KGL_NOT_SET, -KGL_NOT_SET, -KGL_NOT_SET};
      if (l->type == KGL_LOOP_INNER && kglLoopGetBox(l, kBoxOptions, box) == 0 &&
          diagonal(box) < limit)
        collectHole(h, l);
    }
  }
}

} // namespace

int kvfAssemblyRemoveSmallFeatures(kvfAssembly *assembly, double fraction, int *faces) {
  if (faces) *faces = 0;
  kvfShape *shape = assembly ? assembly->shape : nullptr;
  if (!shape || !shape->bodies) return 0;
  double box[6];
  if (kglShapeGetBox(&shape->bodies, kBoxOptions, box) != 0) return 0;
  double limit = fraction * diagonal(box);
  Holes h;
  for (kglBody *body = shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        collectShell(&h, shell, limit);
  // A loop of a face that goes as well goes with its face.
  for (kglLoop *l : h.loops.items)
    if (!h.faces.seen.count(l->face)) kglLoopDestroy(l);
  for (kglFace *f : h.faces.items) ikvfAssemblyDestroyFace(assembly, f);
  int faceCount = static_cast<int>(h.faces.items.size());
  if (faces) *faces = faceCount;
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Number of faces-loops removed for [%s] - [%d] [%d] \n",
               assembly->name ? assembly->name : "", faceCount,
               static_cast<int>(h.loops.items.size()));
  return 1;
}

// ---- re-tessellation -----------------------------------------------------------------------

namespace {

// The object with texture coordinates among the LODs of the shape's first
// range (all LODs for the range "all"), or null.
kotObject *texturedObject(kotLodGroup *mesh, float firstRange) {
  for (kotLod *lod = mesh ? mesh->lods : nullptr; lod; lod = lod->next) {
    if (firstRange != KOT_RANGE_ALL && lod->nearValue != firstRange) continue;
    for (kotObject *o = lod->objects; o; o = o->next)
      if (o->key & KOT_FORMAT_TEXTURE) return o;
  }
  return nullptr;
}

} // namespace

int kvfAssemblyRetessellateFaces(kvfFile *file, kvfAssembly *assembly, int mode, int *count) {
  if (count) *count = 0;
  kvfShape *shape = assembly ? assembly->shape : nullptr;
  if (!file || !shape) return 0;
  if ((file->toleranceFlags & KVF_TOL_PERCENT) && !(file->stateFlags & KVF_STATE_SOURCE_SIZE))
    kvfAssemblyCalcSize(file, assembly);
  kotGroup *group = shape->meshGroup;
  float firstRange = group ? kotGroupGetFirstLodRange(group) : KOT_RANGE_NONE;
  int failures = 0, done = 0;
  for (kglBody *body = shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        for (kglFace *f = shell->faces; f; f = f->next) {
          if (!f->surface || (f->flags & 0x10) || kglFaceCheck(f, &file->tessSettings) != 0)
            continue;
          kotLodGroup *old = f->mesh;
          kotObject *textured = texturedObject(old, firstRange);
          f->mesh = nullptr; // set aside: a textured mesh lends its coordinates below
          kotLodGroup *mesh = kglFaceTessellate(group, f, mode ? 0 : 1, &file->tessSettings);
          if (mesh) {
            ++done;
            kotObject *target = mesh->lods ? mesh->lods->objects : nullptr;
            if (textured && target) kotObjectInterpolateTextureCoords(group, textured, target);
          } else if (old) {
            ++failures;
          }
          if (old) kotLodGroupDelete(old);
        }
  if (count) *count = done;
  return failures;
}
