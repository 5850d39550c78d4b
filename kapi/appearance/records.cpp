// Materials, textures and texture lookups: creation, copies, content
// comparison and release. Taking one out of its file clears every appearance
// reference to it, so no appearance points at a record that is gone.
#include <cstdlib>
#include <cstring>

#include "ikapp.h"
#include "kpg_mem.h"
#include "kpg_text.h"

namespace {

void setColour(float target[3], float r, float g, float b) {
  target[0] = r;
  target[1] = g;
  target[2] = b;
}

void replaceText(char **slot, const char *text) {
  // The new text is duplicated before the old one is freed, so the caller may pass the slot's own
  // current text.
  char *copy = kpgStrdup(text);
  std::free(*slot);
  *slot = copy;
}

} // namespace

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

kappMaterial *kappMaterialCreate(void) {
  auto *material = static_cast<kappMaterial *>(kpgCalloc(1, sizeof(kappMaterial)));
  // The zero-filled block already gives black specular and emissive colours and shininess 0, so
  // just the white ambient and diffuse colours and full opacity need setting.
  setColour(material->ambient, 1, 1, 1);
  setColour(material->diffuse, 1, 1, 1);
  material->opacity = 1;
  return material;
}

kappMaterial *kappMaterialCreateColour(const float colour[3]) {
  kappMaterial *material = kappMaterialCreate();
  for (int i = 0; i < 3; i++) {
    material->ambient[i] = colour[i];
    // Diffuse is a little darker than ambient: a channel of 1 compares as byte 255 in ambient, and
    // as 217 in diffuse, from 0.85 * 255 + 0.5 = 217.25.
    material->diffuse[i] = 0.85f * colour[i];
  }
  setColour(material->specular, 0.8f, 0.8f, 0.8f);
  material->shininess = 32;
  return material;
}

void kappMaterialAssign(kappMaterial *target, const kappMaterial *source) {
  // A material holds no texts of its own, so the plain content copy is enough. Assigning to itself
  // is skipped, and the target stays in its own file and list position.
  if (target && source && target != source) ikappAssignContent(target, source);
}

kappMaterial *kappMaterialCopy(const kappMaterial *material) {
  if (!material) return nullptr;
  kappMaterial *copy = kappMaterialCreate();
  kappMaterialAssign(copy, material);
  return copy;
}

void kappMaterialUnlink(kappMaterial *material) {
  if (!material || !material->owner) return;
  // References are cleared while the owner is still known, because ikappUnlink sets it to null.
  // Just the appearances listed in the owning file are searched.
  for (kappAppearance *a = material->owner->appearanceFirst; a; a = a->next)
    if (a->material == material) a->material = nullptr;
  ikappUnlink(material);
}

void kappMaterialFree(kappMaterial *material) {
  if (!material) return;
  kappMaterialUnlink(material);
  std::free(material);
}

int kappColourCompare(const float a[3], const float b[3]) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  // Channels are compared as rounded bytes, so tiny differences vanish: 0.5 and 0.501 both become
  // 128 and count as equal, while 0.504 becomes 129 and differs.
  for (int i = 0; i < 3; i++)
    if (ikappColourByte(a[i]) != ikappColourByte(b[i])) return 1;
  return 0;
}

int kappMaterialCompare(const kappMaterial *a, const kappMaterial *b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  if (kappColourCompare(a->ambient, b->ambient) || kappColourCompare(a->diffuse, b->diffuse) ||
      kappColourCompare(a->specular, b->specular) || kappColourCompare(a->emissive, b->emissive))
    return 1;
  // Shininess is compared in half steps: 32 and 32.2 both give 64, while 32.5 gives 65. Opacity is
  // rounded to a byte as the colour channels are.
  return ikappShininessByte(a->shininess) != ikappShininessByte(b->shininess) ||
         ikappOpacityByte(a->opacity) != ikappOpacityByte(b->opacity);
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

kappTexture *kappTextureCreate(void) {
  auto *texture = static_cast<kappTexture *>(kpgCalloc(1, sizeof(kappTexture)));
  // Elements 0, 5, 10 and 15 are the diagonal, which makes the zero-filled matrix an identity.
  for (int i = 0; i < 4; i++) texture->matrix[i * 5] = 1;
  return texture;
}

void kappTextureAssign(kappTexture *target, const kappTexture *source) {
  if (!target || !source || target == source) return;
  // Both texts are duplicated first and the target's old ones freed before the content copy, which
  // overwrites the target's pointers with the source's. The duplicates then replace those, so the
  // two records never share a text.
  char *name = kpgStrdup(source->name), *detail = kpgStrdup(source->detailMap);
  std::free(target->name);
  std::free(target->detailMap);
  ikappAssignContent(target, source);
  target->name = name;
  target->detailMap = detail;
}

kappTexture *kappTextureCopy(const kappTexture *texture) {
  if (!texture) return nullptr;
  kappTexture *copy = kappTextureCreate();
  kappTextureAssign(copy, texture);
  return copy;
}

const char *kappTextureSetName(kappTexture *texture, const char *name) {
  // The returned text belongs to the texture and lasts until the next name is set or the texture
  // is assigned to or freed.
  if (!texture) return nullptr;
  replaceText(&texture->name, name);
  return texture->name;
}

const char *kappTextureSetDetailMap(kappTexture *texture, const char *name) {
  if (!texture) return nullptr;
  replaceText(&texture->detailMap, name);
  return texture->detailMap;
}

void kappTextureUnlink(kappTexture *texture) {
  if (!texture || !texture->owner) return;
  for (kappAppearance *a = texture->owner->appearanceFirst; a; a = a->next) {
    // One texture may serve an appearance in several roles, so all four slots are tested without
    // stopping at the first match.
    kappTexture **slots[] = {&a->diffuseTexture, &a->opacityTexture, &a->environmentTexture,
                             &a->bumpTexture};
    for (kappTexture **slot : slots)
      if (*slot == texture) *slot = nullptr;
  }
  ikappUnlink(texture);
}

void kappTextureFree(kappTexture *texture) {
  if (!texture) return;
  // The unlink has to come before the frees, because it reads the owner and repairs the list
  // around this record.
  kappTextureUnlink(texture);
  std::free(texture->name);
  std::free(texture->detailMap);
  std::free(texture);
}

int kappTextureCompare(const kappTexture *a, const kappTexture *b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  // The matrix is compared byte by byte, without the rounding used for materials, so even 0.0 and
  // -0.0 make two textures different.
  return kpgStrcmp(a->name, b->name) != 0 || kpgStrcmp(a->detailMap, b->detailMap) != 0 ||
         a->clampU != b->clampU || a->clampV != b->clampV || a->minify != b->minify ||
         a->magnify != b->magnify || std::memcmp(a->matrix, b->matrix, sizeof a->matrix) != 0;
}

// ---------------------------------------------------------------------------
// Texture lookups
// ---------------------------------------------------------------------------

kappTextureLookup *kappTextureLookupCreate(void) {
  return static_cast<kappTextureLookup *>(kpgCalloc(1, sizeof(kappTextureLookup)));
}

void kappTextureLookupAssign(kappTextureLookup *target, const kappTextureLookup *source) {
  if (!target || !source || target == source) return;
  // Same order as for textures: duplicate, free the old name, copy the content, then put the
  // private name in place of the source's pointer.
  char *name = kpgStrdup(source->name);
  std::free(target->name);
  ikappAssignContent(target, source);
  target->name = name;
}

kappTextureLookup *kappTextureLookupCopy(const kappTextureLookup *lookup) {
  if (!lookup) return nullptr;
  kappTextureLookup *copy = kappTextureLookupCreate();
  kappTextureLookupAssign(copy, lookup);
  return copy;
}

const char *kappTextureLookupSetName(kappTextureLookup *lookup, const char *name) {
  if (!lookup) return nullptr;
  replaceText(&lookup->name, name);
  return lookup->name;
}

void kappTextureLookupUnlink(kappTextureLookup *lookup) {
  if (!lookup || !lookup->owner) return;
  // With no owner there is no appearance list to search, which is why an unlisted lookup returns
  // above.
  for (kappAppearance *a = lookup->owner->appearanceFirst; a; a = a->next)
    if (a->lookup == lookup) a->lookup = nullptr;
  ikappUnlink(lookup);
}

void kappTextureLookupFree(kappTextureLookup *lookup) {
  if (!lookup) return;
  kappTextureLookupUnlink(lookup);
  std::free(lookup->name);
  std::free(lookup);
}

int kappTextureLookupCompare(const kappTextureLookup *a, const kappTextureLookup *b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  // The parameters are compared exactly as floating-point values, so a small rounding difference
  // keeps two lookups apart when they are added to a file.
  return kpgStrcmp(a->name, b->name) != 0 || a->parameters[0] != b->parameters[0] ||
         a->parameters[1] != b->parameters[1] || a->bytes[0] != b->bytes[0] ||
         a->bytes[1] != b->bytes[1];
}
