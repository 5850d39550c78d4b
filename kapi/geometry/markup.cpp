// Markups: floating, planar and screen markups with point leaders, the
// look-up of their levels of detail, unlink, copy, destruction and the scale
// and transform passes.
#include <cstdlib>
#include <cstring>

#include "ikgl.h"
#include "kmd.h"
#include "kot.h"

namespace {

bool floating(const kglMarkup *markup) {
  return (markup->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_FLOATING;
}

double (*copyPoints(const double (*points)[3], int count))[3] {
  if (count <= 0 || !points) return nullptr;
  auto *copy = static_cast<double(*)[3]>(kpgMalloc(sizeof(double[3]) * count));
  std::memcpy(copy, points, sizeof(double[3]) * count);
  return copy;
}

// Every field of a leader, with its own point array or its own counted copy
// of the curve; the arrow meshes become the copies made with the mesh group,
// or none.
void copyLeader(kglLeader &to, const kglLeader &from, bool meshCopied) {
  to = from;
  if (from.type == 1) {
    to.curve = from.curve ? kglCurveCopy(from.curve, nullptr) : nullptr;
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
  kotLod *lod = kglMarkupFindLod(markup, 0, 1);
  if (!lod->hasCentre) return;
  double normal[3] = {lod->centre[0], lod->centre[1], lod->centre[2]};
  kmdVectorTransform(normal, normal, m);
  ikglNormalise3(normal);
  for (int i = 0; i < 3; i++) lod->centre[i] = (float)normal[i];
}

void freeLeader(kglLeader &leader) {
  if (leader.type == 1)
    kglCurveRelease(leader.curve);
  else
    std::free(leader.points);
}

void freeTexts(kglMarkupText *text) {
  while (text) {
    kglMarkupText *next = text->next;
    std::free(text->text);
    ikglFree(text);
    text = next;
  }
}

// One pass over a markup: by factor when m is null, else by m.
void markupPass(kglMarkup *markup, double factor, const double *m, uint32_t doneBit) {
  if (markup->flags & doneBit) return;
  if ((doneBit & KGL_PASS_OUTPUT) && (markup->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_SCREEN) {
    markup->flags |= doneBit;
    return;
  }
  double mean = 0;
  bool meanKnown = false;
  auto place = [&](double p[3]) {
    if (m)
      kmdPointTransform(p, p, m);
    else
      ikglScale3(p, factor);
  };
  if (markup->flags & KGL_MARKUP_POINT_SET) place(markup->point);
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

} // namespace

kglMarkup *kglMarkupCreate(void) {
  kglMarkup *markup = ikglNew<kglMarkup>();
  markup->flags = 0x50000;
  return markup;
}

kglLeader *kglMarkupAddPointLeader(kglMarkup *markup, uint8_t end0Type, uint8_t end1Type,
                                   kappAppearance *appearance, int count,
                                   const double (*points)[3]) {
  markup->leaders = static_cast<kglLeader *>(
      kpgRealloc(markup->leaders, sizeof(kglLeader) * ((size_t)markup->leaderCount + 1)));
  kglLeader &leader = markup->leaders[markup->leaderCount++];
  std::memset(&leader, 0, sizeof leader);
  leader.appearance = appearance;
  leader.end0Type = end0Type;
  leader.end1Type = end1Type;
  leader.points = copyPoints(points, count);
  leader.pointCount = leader.points ? count : 0;
  return &leader;
}

kglMarkup *kglMarkupCreatePlanar(kotGroup *meshGroup) {
  return createWithMesh(meshGroup, KGL_MARKUP_PLANAR);
}

kglMarkup *kglMarkupCreateScreen(kotGroup *meshGroup) {
  return createWithMesh(meshGroup, KGL_MARKUP_SCREEN);
}

kotLod *kglMarkupFindLod(kglMarkup *markup, uint8_t key, int create) {
  kotLod *lod = findLod(markup->mesh, key);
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
  copy->flags = markup->flags;
  if (markup->flags & KGL_MARKUP_POINT_SET) ikglCopy3(copy->point, markup->point);
  if (floating(markup)) {
    copy->text = kpgStrdup(markup->text);
  } else if ((copy->mesh = ikglLodGroupCopy(meshGroup, markup->mesh, matrix))) {
    // The plane normal travels with the leader LOD.
    kotLod *source = findLod(markup->mesh, 0);
    if (source && source->hasCentre) {
      kotLod *target = kglMarkupFindLod(copy, 0, 1);
      for (int i = 0; i < 3; i++) target->centre[i] = source->centre[i];
      target->hasCentre = 1;
    }
  }
  for (const kglMarkupReference *ref = markup->references; ref; ref = ref->next) {
    auto *node = static_cast<kglMarkupReference *>(kpgCalloc(1, sizeof(kglMarkupReference)));
    *node = *ref;
    ikglListPrepend(copy->references, node);
  }
  copy->leaderCount = markup->leaderCount;
  if (markup->leaderCount > 0) {
    copy->leaders = static_cast<kglLeader *>(kpgCalloc(markup->leaderCount, sizeof(kglLeader)));
    for (int i = markup->leaderCount - 1; i >= 0; i--)
      copyLeader(copy->leaders[i], markup->leaders[i], copy->mesh != nullptr);
  }
  if (matrix) kglMarkupTransform(copy, matrix, 0);
  return copy;
}

void kglMarkupDestroy(kglMarkup *markup) {
  kglMarkupUnlink(markup);
  for (int i = markup->leaderCount - 1; i >= 0; i--) freeLeader(markup->leaders[i]);
  std::free(markup->leaders);
  if (floating(markup))
    std::free(markup->text);
  else if (markup->mesh)
    kotLodGroupDelete(markup->mesh);
  kpgAttributeListClear(&markup->attributes);
  kpgPropertyListFree(markup->properties);
  freeTexts(markup->texts);
  while (kglMarkupReference *ref = markup->references) {
    markup->references = ref->next;
    std::free(ref);
  }
  ikglFree(markup);
}

void kglMarkupScale(kglMarkup *markup, double factor, uint32_t doneBit) {
  markupPass(markup, factor, nullptr, doneBit);
}

void kglMarkupTransform(kglMarkup *markup, const double matrix[16], uint32_t doneBit) {
  markupPass(markup, 1, matrix, doneBit);
}
