// Markups: floating, planar, placement and screen markups with their text,
// point and curve leaders, geometry references, text items and annotation
// relations; the look-up of their levels of detail, unlink, copy, destruction
// and the scale and transform passes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikgl.h"
#include "kmd.h"
#include "kot.h"

namespace {

// Decides which of text and mesh the markup owns, so copying, setting a text and destruction all
// depend on it.
bool floating(const kglMarkup *markup) {
  return (markup->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_FLOATING;
}

double (*copyPoints(const double (*points)[3], int count))[3] {
  // Null stands for an empty list. The copy belongs to the leader and is freed in freeLeader.
  if (count <= 0 || !points) return nullptr;
  auto *copy = static_cast<double(*)[3]>(kpgMalloc(sizeof(double[3]) * count));
  std::memcpy(copy, points, sizeof(double[3]) * count);
  return copy;
}

// Every field of a leader, with its own point array or its own counted copy
// of the curve; the arrow meshes become the copies made with the mesh group,
// or none.
void copyLeader(kglLeader &to, const kglLeader &from, bool meshCopied) {
  // The assignment also copies the pointers, so until the lines below replace them both leaders
  // refer to the same curve or points. Path, id and appearance remain shared.
  to = from;
  if (from.type == 1) {
    to.curve = from.curve ? kglCurveCopy(from.curve, nullptr) : nullptr;
    // This count is given back by the release in freeLeader.
    if (to.curve) to.curve->count++;
  } else {
    to.points = copyPoints(from.points, from.pointCount);
  }
  to.arrow0 = meshCopied && from.arrow0 ? from.arrow0->copy : nullptr;
  to.arrow1 = meshCopied && from.arrow1 ? from.arrow1->copy : nullptr;
}

kglMarkup *createWithMesh(kotGroup *meshGroup, uint32_t flags) {
  kglMarkup *markup = ikglNew<kglMarkup>();
  markup->flags = flags;
  markup->mesh = kotLodGroupCreate();
  // Without a mesh group the markup still gets its LOD group, which is then attached to none.
  if (meshGroup) kotGroupAddLodGroup(meshGroup, markup->mesh);
  return markup;
}

kotLod *findLod(kotLodGroup *mesh, uint8_t key) {
  for (kotLod *lod = mesh ? mesh->lods : nullptr; lod; lod = lod->next)
    if (lod->key == key && lod->nearValue == 0) return lod;
  return nullptr;
}

// The plane normal of a planar markup (the centre of its leader LOD) turned
// with the matrix and made unit again.
void turnPlaneNormal(kglMarkup *markup, const double m[16]) {
  if ((markup->flags & KGL_MARKUP_DRAW_MASK) != KGL_MARKUP_PLANAR || !markup->mesh) return;
  // Asks for the LOD to be created if missing, which is why no null test follows once the mesh is
  // known to exist.
  kotLod *lod = kglMarkupFindLod(markup, 0, 1);
  if (!lod->hasCentre) return;
  double normal[3] = {lod->centre[0], lod->centre[1], lod->centre[2]};
  kmdVectorTransform(normal, normal, m);
  // The matrix may scale as well as turn, so the length is restored before the normal goes back to
  // floats.
  ikglNormalise3(normal);
  for (int i = 0; i < 3; i++) lod->centre[i] = (float)normal[i];
}

// Releases what the leader owns. The arrow meshes are left alone, and so is the leader itself,
// which sits in an array.
void freeLeader(kglLeader &leader) {
  if (leader.type == 1)
    kglCurveRelease(leader.curve);
  else
    std::free(leader.points);
}

void freeTexts(kglMarkupText *text) {
  while (text) {
    // The successor is read before its holder is freed.
    kglMarkupText *next = text->next;
    std::free(text->text);
    ikglFree(text);
    text = next;
  }
}

// One pass over a markup: by factor when m is null, else by m.
void markupPass(kglMarkup *markup, double factor, const double *m, uint32_t doneBit) {
  // The bit keeps a markup from being moved twice in one pass. A doneBit of 0 neither stops the
  // pass nor leaves a mark.
  if (markup->flags & doneBit) return;
  // A screen markup is left unchanged by an output pass but still counts as done.
  if ((doneBit & KGL_PASS_OUTPUT) && (markup->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_SCREEN) {
    markup->flags |= doneBit;
    return;
  }
  // The mean scale of the matrix is worked out at most once, and not at all if no leader has a
  // size.
  double mean = 0;
  bool meanKnown = false;
  auto place = [&](double p[3]) {
    if (m)
      kmdPointTransform(p, p, m);
    else
      ikglScale3(p, factor);
  };
  if (markup->flags & KGL_MARKUP_POINT_SET) place(markup->point);
  // A plain factor does not turn the plane, so the normal is touched for a matrix alone.
  if (m) turnPlaneNormal(markup, m);
  for (int i = 0; i < markup->leaderCount; i++) {
    kglLeader &leader = markup->leaders[i];
    if (!m) {
      leader.size = (float)(leader.size * factor);
    } else if (leader.size != 0) {
      if (!meanKnown) {
        mean = ikglMeanScale(m);
        meanKnown = true;
      }
      // A size is a single number, so the matrix acts on it through its mean scale.
      leader.size = (float)(leader.size * mean);
    }
    if (leader.type == 1) {
      if (m)
        kglCurveTransform(leader.curve, m, 0);
      else
        kglCurveScale(leader.curve, factor, 0);
    } else {
      for (int j = 0; j < leader.pointCount; j++) place(leader.points[j]);
    }
    if (leader.flags & KGL_LEADER_POINT_SET) place(leader.point);
  }
  markup->flags |= doneBit;
}

// The grown leader array with a zeroed element at its end.
kglLeader &appendLeader(kglMarkup *markup) {
  // The array may move when it grows, so pointers to earlier leaders are no longer valid after
  // this call.
  markup->leaders = static_cast<kglLeader *>(
      kpgRealloc(markup->leaders, sizeof(kglLeader) * ((size_t)markup->leaderCount + 1)));
  kglLeader &leader = markup->leaders[markup->leaderCount++];
  // The grown part holds arbitrary bytes; zeroing it gives type 0, no flags and null pointers,
  // which the callers build on.
  std::memset(&leader, 0, sizeof leader);
  return leader;
}

// Whether the comma-separated list holds the item as one of its entries.
bool listsItem(const char *list, const char *item) {
  const size_t length = std::strlen(item);
  for (const char *at = list; at && *at;) {
    const char *comma = std::strchr(at, ',');
    const size_t entry = comma ? (size_t)(comma - at) : std::strlen(at);
    // Length and characters must both agree: "12" is not found in "123,4", because the first entry
    // has three characters and the second has one.
    if (entry == length && std::strncmp(at, item, length) == 0) return true;
    at = comma ? comma + 1 : nullptr;
  }
  return false;
}

kglMarkupReference *newReference(kglMarkup *markup) {
  auto *node = static_cast<kglMarkupReference *>(kpgCalloc(1, sizeof(kglMarkupReference)));
  // New nodes go to the front, so the list runs from newest to oldest.
  ikglListPrepend(markup->references, node);
  return node;
}

} // namespace

kglMarkup *kglMarkupCreate(void) {
  kglMarkup *markup = ikglNew<kglMarkup>();
  markup->flags = 0x50000;
  return markup;
}

kglLeader *kglMarkupAddPointLeader(kglMarkup *markup, uint8_t end0Type, uint8_t end1Type,
                                   kappAppearance *appearance, int count,
                                   const double (*points)[3]) {
  kglLeader &leader = appendLeader(markup);
  leader.appearance = appearance;
  leader.end0Type = end0Type;
  leader.end1Type = end1Type;
  // The caller keeps its own points. Without a copy the count becomes 0, so later loops never read
  // a null array. The returned pointer holds until the next leader is added.
  leader.points = copyPoints(points, count);
  leader.pointCount = leader.points ? count : 0;
  return &leader;
}

kglLeader *kglMarkupAddCurveLeader(kglMarkup *markup, uint8_t end0Type, uint8_t end1Type,
                                   kappAppearance *appearance, kglCurve *curve) {
  kglLeader &leader = appendLeader(markup);
  leader.type = 1;
  leader.curve = curve;
  // The markup takes its own count on the curve, which freeLeader gives back later.
  if (curve) curve->count++;
  leader.appearance = appearance;
  leader.end0Type = end0Type;
  leader.end1Type = end1Type;
  return &leader;
}

void kglMarkupAppendLeaders(kglMarkup *markup, const kglLeader *leaders, int count) {
  if (count <= 0 || !leaders) return;
  const size_t total = (size_t)markup->leaderCount + count;
  markup->leaders = static_cast<kglLeader *>(
      markup->leaders ? kpgRealloc(markup->leaders, sizeof(kglLeader) * total)
                      : kpgCalloc(total, sizeof(kglLeader)));
  for (int i = 0; i < count; i++) {
    kglLeader &to = markup->leaders[markup->leaderCount + i];
    // This fills the whole element, so the grown array needs no zeroing first.
    copyLeader(to, leaders[i], false);
    // The arrow meshes are the caller's: they stay as given.
    to.arrow0 = leaders[i].arrow0;
    to.arrow1 = leaders[i].arrow1;
  }
  // Raised after the new leaders are complete; until then it marks where they begin.
  markup->leaderCount = (int32_t)total;
}

void kglLeaderArrayFree(kglLeader *leaders, int count) {
  // A null array is accepted. The caller must not use the array or its elements afterwards.
  for (int i = 0; leaders && i < count; i++) freeLeader(leaders[i]);
  std::free(leaders);
}

void kglLeaderSetReference(kglLeader *leader, const char *path, const char *id) {
  // A null argument leaves the earlier value and its flag in place. The strings are interned, so
  // the leader does not free them.
  if (path) {
    leader->path = kpgStringIntern(path, 1);
    leader->flags |= 0x2;
  }
  if (id) {
    leader->id = kpgStringIntern(id, 1);
    leader->flags |= 0x4;
  }
}

void kglLeaderSetSize(kglLeader *leader, double endLength, double size) {
  leader->size = (float)size;
  // The arrow length is kept in 64ths of the size in one byte: no size gives no
  // length, and a length beyond the byte keeps the largest it holds.
  const double sixtyFourths = size > 0 ? endLength * 64.0 / size : 0.0;
  // Size 2 with an end length of 1 gives 32; size 0.5 with length 2 gives 256 and is held at 255.
  // The limits come before the cast because converting a double outside the byte's range is
  // undefined. The negated test also turns a NaN into 0.
  leader->endSize = !(sixtyFourths > 0) ? 0 : sixtyFourths >= 255 ? 255 : (uint8_t)sixtyFourths;
}

void kglMarkupAddGeometryRef(kglMarkup *markup, const char *path, const char *id, uint8_t mark) {
  const uint8_t given = mark == 1 ? 0x1 : 0;
  // A path without an id gets a new entry each time, with no search for an equal one.
  if (!id) {
    if (!path) return;
    kglMarkupReference *node = newReference(markup);
    node->path = kpgStringIntern(path, 1);
    node->flags = 0x2 | given;
    return;
  }
  // Interning gives equal texts the same pointer, which lets the search below compare paths by
  // address.
  const char *ident = kpgStringIntern(id, 1);
  const char *where = path ? kpgStringIntern(path, 1) : nullptr;
  // Ids with the same path are gathered in one node. An id without a path skips the search and
  // gets its own node.
  for (kglMarkupReference *node = markup->references; node && where; node = node->next) {
    if (!node->path || !node->ids || node->path != where) continue;
    if (!listsItem(node->ids, ident)) {
      // The interned list may be shared, so it is replaced by a new string and not changed in
      // place. Adding "b" to "a" gives "a,b"; an id already listed is not added twice.
      std::string joined = std::string(node->ids) + "," + ident;
      node->ids = kpgStringIntern(joined.c_str(), 1);
    }
    // The mark can be added to an existing entry but is not taken away by a later call without it.
    node->flags |= given;
    return;
  }
  kglMarkupReference *node = newReference(markup);
  node->path = where;
  node->ids = ident;
  node->flags = (where ? 0x2 : 0) | 0x4 | given;
}

kglMarkup *kglMarkupCreatePlacement(void) {
  kglMarkup *markup = ikglNew<kglMarkup>();
  markup->flags = KGL_MARKUP_PLACEMENT;
  return markup;
}

char *kglMarkupSetText(kglMarkup *markup, const char *text) {
  // Only a floating markup holds a text: the other draw types keep their mesh
  // group in its place.
  if (!floating(markup)) return nullptr;
  // The old text goes first, so the argument must not point into it.
  std::free(markup->text);
  markup->text = kpgStrdup(text);
  return markup->text;
}

kglMarkupText *kglMarkupTextCreate(void) {
  kglMarkupText *item = ikglNew<kglMarkupText>();
  // The default axes are unit X and unit Y. Only the ones are written, which relies on ikglNew
  // handing out zeroed memory.
  item->axisX[0] = 1.0f;
  item->axisY[1] = 1.0f;
  return item;
}

char *kglMarkupTextSetText(kglMarkupText *item, const char *text) {
  std::free(item->text);
  item->text = kpgStrdup(text);
  return item->text;
}

void kglMarkupAddText(kglMarkup *markup, kglMarkupText *item) {
  // The item now belongs to the markup, which frees it in kglMarkupDestroy; the last one added
  // comes first.
  ikglListPrepend(markup->texts, item);
}

// Frees the item and everything linked after it, so an item still in a markup's list must be taken
// out beforehand.
void kglMarkupTextFree(kglMarkupText *item) { freeTexts(item); }

void kglMarkupFreeTexts(kglMarkup *markup) {
  if (!markup) return;
  freeTexts(markup->texts);
  // Clearing the head keeps kglMarkupDestroy from freeing the items a second time.
  markup->texts = nullptr;
}

void kglMarkupClearAnnotations(kglMarkup *markup) {
  kpgAttributeListDeleteAnnotationRelationship(&markup->attributes);
  // The child ids are needed to reach the children, so the list is read before the relation is
  // deleted at the end.
  const kpgAttribute *children = kpgAttributeListGetAnnotationChildren(&markup->attributes);
  for (int i = 0; children && i < children->count; i++) {
    // Children are looked up in the markup's own shell; an id that is not found there is passed
    // over.
    kglMarkup *child = kglMarkupFindRef(markup->shell, children->values[i]);
    if (child) kpgAttributeListDeleteAnnotationParent(&child->attributes);
  }
  kpgAttributeListDeleteAnnotationChild(&markup->attributes);
}

void kglMarkupRemoveAnnotationChild(kglMarkup *parent, kglMarkup *child, void *, const char *id) {
  // The relation is recorded on both sides, so both have to be cleared.
  kpgAttributeListRemoveAnnotationChild(&parent->attributes, id);
  kpgAttributeListDeleteAnnotationParent(&child->attributes);
}

void kglMarkupRemoveAnnotationChild2(kglMarkup *parent, kglMarkup *child, void *unused,
                                     const char *id) {
  kglMarkupRemoveAnnotationChild(parent, child, unused, id);
}

kglMarkup *kglMarkupCreatePlanar(kotGroup *meshGroup) {
  return createWithMesh(meshGroup, KGL_MARKUP_PLANAR);
}

kglMarkup *kglMarkupCreateScreen(kotGroup *meshGroup) {
  return createWithMesh(meshGroup, KGL_MARKUP_SCREEN);
}

kotLod *kglMarkupFindLod(kglMarkup *markup, uint8_t key, int create) {
  kotLod *lod = findLod(markup->mesh, key);
  // Without a mesh the result is null even when creation is asked for.
  if (lod || !create || !markup->mesh) return lod;
  lod = kotLodCreate();
  lod->key = key;
  kotLodGroupAppendLod(markup->mesh, lod);
  return lod;
}

kglMarkup *kglMarkupFindRef(kglShell *shell, const char *id) {
  if (!shell || !id) return nullptr;
  for (kglMarkup *markup = shell->markups; markup; markup = markup->next) {
    const char *markupId = kpgAttributeListGetId(&markup->attributes);
    // Markups without an id are skipped, and if two share an id the first in the list is returned.
    if (markupId && std::strcmp(markupId, id) == 0) return markup;
  }
  return nullptr;
}

void kglMarkupUnlink(kglMarkup *markup) {
  ikglUnlinkFrom(markup, &kglMarkup::shell, &kglShell::markups);
}

kglMarkup *kglMarkupCopy(kotGroup *meshGroup, const kglMarkup *markup, const double *matrix) {
  kglMarkup *copy = ikglNew<kglMarkup>();
  kpgAttributeListCopy(&copy->attributes, &markup->attributes);
  kpgPropertyListCopy(&copy->properties, markup->properties);
  // Any pass bits come along with the flags, so the transform at the end uses doneBit 0, which
  // they cannot block.
  copy->flags = markup->flags;
  if (markup->flags & KGL_MARKUP_POINT_SET) ikglCopy3(copy->point, markup->point);
  if (floating(markup)) {
    copy->text = kpgStrdup(markup->text);
  } else if ((copy->mesh = ikglLodGroupCopy(meshGroup, markup->mesh, matrix))) {
    // The plane normal travels with the leader LOD.
    kotLod *source = findLod(markup->mesh, 0);
    if (source && source->hasCentre) {
      kotLod *target = kglMarkupFindLod(copy, 0, 1);
      // The normal is copied as it is; the transform at the end turns it, and doing so here as
      // well would turn it twice.
      for (int i = 0; i < 3; i++) target->centre[i] = source->centre[i];
      target->hasCentre = 1;
    }
  }
  for (const kglMarkupReference *ref = markup->references; ref; ref = ref->next) {
    auto *node = static_cast<kglMarkupReference *>(kpgCalloc(1, sizeof(kglMarkupReference)));
    *node = *ref;
    // The prepend sets the node's own link after the copy, and the references end up in reverse
    // order.
    ikglListPrepend(copy->references, node);
  }
  copy->leaderCount = markup->leaderCount;
  if (markup->leaderCount > 0) {
    copy->leaders = static_cast<kglLeader *>(kpgCalloc(markup->leaderCount, sizeof(kglLeader)));
    // Leaders come after the mesh, because copyLeader takes the arrow meshes from the copy links
    // of the source meshes.
    for (int i = markup->leaderCount - 1; i >= 0; i--)
      copyLeader(copy->leaders[i], markup->leaders[i], copy->mesh != nullptr);
  }
  if (matrix) kglMarkupTransform(copy, matrix, 0);
  return copy;
}

void kglMarkupDestroy(kglMarkup *markup) {
  // Unlinking comes first, while the markup's shell and its place in the list can still be read.
  kglMarkupUnlink(markup);
  for (int i = markup->leaderCount - 1; i >= 0; i--) freeLeader(markup->leaders[i]);
  std::free(markup->leaders);
  // The draw type in the flags decides which of the two is owned, so it must not have changed
  // since text or mesh was set.
  if (floating(markup))
    std::free(markup->text);
  else if (markup->mesh)
    kotLodGroupDelete(markup->mesh);
  kpgAttributeListClear(&markup->attributes);
  kpgPropertyListFree(markup->properties);
  freeTexts(markup->texts);
  while (kglMarkupReference *ref = markup->references) {
    // The head moves on before the node is freed, which also ends the loop at null.
    markup->references = ref->next;
    std::free(ref);
  }
  ikglFree(markup);
}

void kglMarkupScale(kglMarkup *markup, double factor, uint32_t doneBit) {
  markupPass(markup, factor, nullptr, doneBit);
}

void kglMarkupTransform(kglMarkup *markup, const double matrix[16], uint32_t doneBit) {
  // With a matrix given, the factor 1 is not used.
  markupPass(markup, 1, matrix, doneBit);
}
