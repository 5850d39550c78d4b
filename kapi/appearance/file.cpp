// The appearance file: its lists, the add rules of materials, lookups and
// textures, copies of whole files, the colour materials and plain-colour
// appearances, and the library's registration.
#include <cstdlib>
#include <string>

#include "ikapp.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

// Keeps an appearance file as four owned lists and spares duplicates: adding a material, lookup or
// texture returns an equal record of the file where there is one, while the append functions skip
// that search. A plain-colour request first looks for an appearance by its colour name, then adds
// material and appearance. Appearances point at the other three kinds without owning them, so
// release takes them first and copying takes them last.
int kappModuleIndex = 0;

void kappLibraryInit(void) {
  if (kappModuleIndex != 0) return;
  kpgLibraryRegister();
  kappModuleIndex = kpgModuleRegister("kapp");
  kpgModuleSetInfo(kappModuleIndex, "Appearance File Library", "20.0.0.0-P5KNN2");
}

kappFile *kappFileCreate(void) { return static_cast<kappFile *>(kpgCalloc(1, sizeof(kappFile))); }

namespace {

// Frees a whole list without taking records out one by one.
template <typename T>
void freeList(T *first, void (*release)(T *)) {
  while (first) {
    T *next = first->next;
    // With the owner cleared, the material, lookup and texture unlinks return at once; otherwise
    // they would walk the file's appearances, which kappFileFree has already freed.
    first->owner = nullptr;
    release(first);
    first = next;
  }
}

template <typename T>
T *addUnique(kappFile *file, T *record, int (*compare)(const T *, const T *)) {
  if (!file || !record) return record;
  auto [first, last] = ikappEnds(file, record);
  (void)last;
  // The search runs from the head, so the oldest of several equal records wins. A record already
  // in the file meets itself or an earlier equal one and is not appended again.
  for (T *r = first; r; r = r->next)
    if (compare(r, record) == 0) return r;
  ikappAppend(file, record);
  return record;
}

} // namespace

void kappFileFree(kappFile *file) {
  if (!file) return;
  freeList(file->appearanceFirst, kappAppearanceFree);
  freeList(file->lookupFirst, kappTextureLookupFree);
  freeList(file->textureFirst, kappTextureFree);
  freeList(file->materialFirst, kappMaterialFree);
  std::free(file);
}

void kappFileAppendAppearance(kappFile *file, kappAppearance *appearance) {
  if (file && appearance && appearance != &kappWireframe) ikappAppend(file, appearance);
}
void kappFileAppendMaterial(kappFile *file, kappMaterial *material) {
  if (file && material) ikappAppend(file, material);
}
void kappFileAppendTextureLookup(kappFile *file, kappTextureLookup *lookup) {
  if (file && lookup) ikappAppend(file, lookup);
}
void kappFileAppendTexture(kappFile *file, kappTexture *texture) {
  if (file && texture) ikappAppend(file, texture);
}

kappMaterial *kappFileAddMaterial(kappFile *file, kappMaterial *material) {
  return addUnique(file, material, kappMaterialCompare);
}

kappTextureLookup *kappFileAddTextureLookup(kappFile *file, kappTextureLookup *lookup) {
  return addUnique(file, lookup, kappTextureLookupCompare);
}

kappTexture *kappFileAddTexture(kappFile *file, kappTexture *texture) {
  return addUnique(file, texture, kappTextureCompare);
}

kappAppearance *kappFileFindAppearance(kappFile *file, const char *name) {
  if (!file) return nullptr;
  for (kappAppearance *a = file->appearanceFirst; a; a = a->next)
    if (kpgStrcmp(a->name, name) == 0) return a;
  return nullptr;
}

kappMaterial *kappFileGetColourMaterial(kappFile *file, const float colour[3]) {
  kappMaterial *material = kappMaterialCreateColour(colour);
  kappMaterial *kept = kappFileAddMaterial(file, material);
  // A different pointer means an equal material was there already, and the new one is still this
  // function's to free. With a null file the new material comes back unowned.
  if (kept != material) kappMaterialFree(material);
  return kept;
}

kappAppearance *kappFileGetColourAppearance(kappFile *file, const float colour[3]) {
  if (!file) return nullptr;
  char hex[7];
  kappColourToHex(colour, hex);
  // Red {1, 0, 0} gives the name Cff0000; an appearance already bearing it is returned without a
  // look at its content.
  std::string name = std::string("C") + hex;
  if (kappAppearance *found = kappFileFindAppearance(file, name.c_str())) return found;
  kappAppearance *appearance = kappAppearanceCreate();
  appearance->material = kappFileGetColourMaterial(file, colour);
  kappAppearanceSetName(appearance, name.c_str());
  return kappFileAddAppearance(file, appearance);
}

kappFile *kappFileCopy(kappFile *file, int crossLink) {
  if (!file) return nullptr;
  kappFile *copy = kappFileCreate();
  // Appending keeps equal records separate and in order. These three lists come before the
  // appearances, whose copies refer to the equal records of the new file.
  for (kappMaterial *m = file->materialFirst; m; m = m->next)
    ikappAppend(copy, kappMaterialCopy(m));
  for (kappTextureLookup *l = file->lookupFirst; l; l = l->next)
    ikappAppend(copy, kappTextureLookupCopy(l));
  for (kappTexture *t = file->textureFirst; t; t = t->next) ikappAppend(copy, kappTextureCopy(t));
  for (kappAppearance *a = file->appearanceFirst; a; a = a->next) {
    kappAppearance *c = kappAppearanceCopy(a, copy);
    ikappAppend(copy, c);
    if (crossLink) {
      a->copy = c;
      c->copy = a;
    }
  }
  return copy;
}
