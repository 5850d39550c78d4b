// Appearances: creation, names, content comparison and content names, and the
// add rule that keeps one appearance per distinct content in a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikapp.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

namespace {

// Names tried after a clash: "<name>_0" to "<name>_999".
constexpr int SUFFIXES = 1000;

char hexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

// Two digits are written even for small values, high digit first: 10 becomes "0a".
void appendByte(std::string &text, uint8_t byte) {
  text += hexDigit(byte >> 4);
  text += hexDigit(byte);
}

// Bytes 255, 0 and 16 with tag 'D' append "Dff0010"; the seventh place in hex is for the
// terminator.
void appendColour(std::string &text, char tag, const float colour[3]) {
  char hex[7];
  kappColourToHex(colour, hex);
  text += tag;
  text += hex;
}

// The test is made on converted bytes, not floats, so a component that would be written with the
// same digits as the default counts as the default.
bool colourIs(const float colour[3], uint8_t byte) {
  for (int i = 0; i < 3; i++)
    if (ikappColourByte(colour[i]) != byte) return false;
  return true;
}

// Copies text into a buffer of `size` bytes, cut at a character boundary.
void copyBounded(char *buffer, size_t size, const std::string &text) {
  // The size must be at least 1, because the terminator is written even when no text fits.
  size_t length = text.size();
  if (length >= size) {
    // text[length] is the first byte left out. While it is a UTF-8 continuation byte the cut moves
    // back, so a split character is dropped whole. With size 4, "ab" plus a two-byte character is
    // cut at 3, then at 2, and leaves "ab".
    length = size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) length--;
  }
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// Returns the first match in list order, where a compare result of 0 means equal. An empty list
// gives null.
template <typename T>
T *firstEqual(T *first, const T *wanted, int (*compare)(const T *, const T *)) {
  for (T *r = first; r; r = r->next)
    if (compare(r, wanted) == 0) return r;
  return nullptr;
}

// The walk goes on after a match, so among equal textures the last in the list wins, unlike
// firstEqual. A null file or texture gives null, which lets kappAppearanceCopy pass its texture
// fields unchecked.
kappTexture *lastEqualTexture(kappFile *file, const kappTexture *wanted) {
  if (!file || !wanted) return nullptr;
  kappTexture *found = nullptr;
  for (kappTexture *t = file->textureFirst; t; t = t->next)
    if (kappTextureCompare(t, wanted) == 0) found = t;
  return found;
}

} // namespace

// The record is only ever compared by address and read; nothing writes to it.
static char wireframeName[] = "kappWireframe";
// The name is a static array, not heap memory, so it must never reach free. kappAppearanceSetName,
// kappAppearanceAssign and kappAppearanceFree therefore turn this address away first.
kappAppearance kappWireframe = {nullptr, nullptr, wireframeName, nullptr, 0,
                                0,       nullptr, nullptr,       1,       nullptr,
                                nullptr, nullptr, nullptr,       nullptr};

// The buffer needs 7 bytes: six lower-case digits and the terminator, which the copy takes from
// c_str().
void kappColourToHex(const float colour[3], char *buffer) {
  std::string text;
  for (int i = 0; i < 3; i++) appendByte(text, ikappColourByte(colour[i]));
  std::memcpy(buffer, text.c_str(), 7);
}

kappAppearance *kappAppearanceCreate(void) {
  auto *appearance = static_cast<kappAppearance *>(kpgCalloc(1, sizeof(kappAppearance)));
  // The zeroed record leaves the name, material and textures null; this is the one field whose
  // default is not zero.
  appearance->diffuseModulate = 1;
  return appearance;
}

const char *kappAppearanceSetName(kappAppearance *appearance, const char *name) {
  if (!appearance || appearance == &kappWireframe) return nullptr;
  // The new name is copied before the old one is freed, so a caller may pass the appearance's own
  // name. The returned pointer belongs to the appearance and lasts until the next rename or free.
  char *copy = kpgStrdup(name);
  std::free(appearance->name);
  appearance->name = copy;
  return copy;
}

// Builds the name from tagged parts and leaves out material values equal to the defaults. Diffuse
// bytes 255, 0, 0 with opacity byte 128 and all else default give "Dff0000O80". The buffer must
// hold KAPP_NAME_SIZE bytes. Line width, flags and the opacity, environment and bump textures are
// not part of the name, so appearances that differ only there share one.
void kappAppearanceGetContentName(const kappAppearance *appearance, char *buffer) {
  // A missing material reads as the default one.
  kappMaterial defaults = {};
  defaults.ambient[0] = defaults.ambient[1] = defaults.ambient[2] = 1;
  defaults.diffuse[0] = defaults.diffuse[1] = defaults.diffuse[2] = 1;
  defaults.opacity = 1;
  const kappMaterial *m = appearance->material ? appearance->material : &defaults;
  std::string name;
  if (!colourIs(m->ambient, 255)) appendColour(name, 'A', m->ambient);
  if (!colourIs(m->diffuse, 255)) appendColour(name, 'D', m->diffuse);
  uint8_t shininess = ikappShininessByte(m->shininess);
  // Shininess has no tag of its own and follows the specular digits, so either one being non-zero
  // writes both. Black specular with shininess byte 10 gives "S0000000a".
  if (!colourIs(m->specular, 0) || shininess != 0) {
    appendColour(name, 'S', m->specular);
    appendByte(name, shininess);
  }
  if (!colourIs(m->emissive, 0)) appendColour(name, 'E', m->emissive);
  uint8_t opacity = ikappOpacityByte(m->opacity);
  if (opacity != 255) {
    name += 'O';
    appendByte(name, opacity);
  }
  if (const kappTexture *t = appearance->diffuseTexture) {
    name += 'T';
    if (t->name) name += t->name;
    // Both digits are written as soon as one direction is clamped, so the position tells which:
    // clampU 1 and clampV 0 give "10".
    if (t->clampU || t->clampV) {
      name += static_cast<char>('0' + t->clampU);
      name += static_cast<char>('0' + t->clampV);
    }
  }
  if (appearance->lookup) {
    name += 'L';
    if (appearance->lookup->name) name += appearance->lookup->name;
  }
  if (name.empty()) name = "DEFAULT";
  copyBounded(buffer, KAPP_NAME_SIZE, name);
}

// The name is not checked against any file; a clash is settled later by kappFileAddAppearance. For
// kappWireframe the result is null, as kappAppearanceSetName refuses it.
const char *kappAppearanceSetNameFromContent(kappAppearance *appearance) {
  if (!appearance) return nullptr;
  char buffer[KAPP_NAME_SIZE];
  kappAppearanceGetContentName(appearance, buffer);
  return kappAppearanceSetName(appearance, buffer);
}

void kappAppearanceAssign(kappAppearance *target, const kappAppearance *source) {
  if (!target || !source || target == source || target == &kappWireframe) return;
  char *name = kpgStrdup(source->name);
  std::free(target->name);
  ikappAssignContent(target, source);
  // Set last, so that the target ends up with its own copy of the name whatever the content
  // assignment left in the field.
  target->name = name;
}

// The material, lookup and textures are not duplicated: the copy points to equal records already
// in the given file. One without an equal there stays null, as do all of them without a file, so
// the file must be filled with them first. The copy itself is not added to the file.
kappAppearance *kappAppearanceCopy(const kappAppearance *appearance, kappFile *file) {
  if (!appearance) return nullptr;
  kappAppearance *copy = kappAppearanceCreate();
  copy->name = kpgStrdup(appearance->name);
  if (file) {
    if (appearance->material)
      copy->material = firstEqual(file->materialFirst, appearance->material, kappMaterialCompare);
    if (appearance->lookup)
      copy->lookup = firstEqual(file->lookupFirst, appearance->lookup, kappTextureLookupCompare);
  }
  copy->lineWidth = appearance->lineWidth;
  copy->flags = appearance->flags;
  copy->diffuseModulate = appearance->diffuseModulate;
  copy->diffuseTexture = lastEqualTexture(file, appearance->diffuseTexture);
  copy->opacityTexture = lastEqualTexture(file, appearance->opacityTexture);
  copy->environmentTexture = lastEqualTexture(file, appearance->environmentTexture);
  copy->bumpTexture = lastEqualTexture(file, appearance->bumpTexture);
  return copy;
}

void kappAppearanceUnlink(kappAppearance *appearance) {
  if (appearance) ikappUnlink(appearance);
}

void kappAppearanceFree(kappAppearance *appearance) {
  if (!appearance || appearance == &kappWireframe) return;
  // Unlinking comes first so that no list keeps a pointer to freed memory. The material, lookup
  // and textures are not freed here.
  ikappUnlink(appearance);
  std::free(appearance->name);
  std::free(appearance);
}

// The result says only equal (0) or different (1) and gives no order, so it cannot serve for
// sorting. The name counts too: the same content under two names is different.
int kappAppearanceCompare(const kappAppearance *a, const kappAppearance *b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  return kpgStrcmp(a->name, b->name) != 0 || kappMaterialCompare(a->material, b->material) ||
         a->lineWidth != b->lineWidth || a->flags != b->flags ||
         kappTextureLookupCompare(a->lookup, b->lookup) ||
         kappTextureCompare(a->diffuseTexture, b->diffuseTexture) ||
         kappTextureCompare(a->opacityTexture, b->opacityTexture) ||
         kappTextureCompare(a->environmentTexture, b->environmentTexture) ||
         kappTextureCompare(a->bumpTexture, b->bumpTexture) ||
         a->diffuseModulate != b->diffuseModulate;
}

// Callers must go on with the returned pointer, not the one they passed. It may be an equal
// appearance already in the file, in which case the passed one is not appended, and a passed one
// that is appended may have been renamed.
kappAppearance *kappFileAddAppearance(kappFile *file, kappAppearance *appearance) {
  if (!file || !appearance) return nullptr;
  if (!appearance->name) {
    kpgError(KAPP_ERROR_NO_NAME, 1, "Appearance with no name given to kappFileAddAppearance\n");
    return nullptr;
  }
  kappAppearance *named = kappFileFindAppearance(file, appearance->name);
  if (!named) {
    kappFileAppendAppearance(file, appearance);
    return appearance;
  }
  if (named == appearance || kappAppearanceCompare(named, appearance) == 0) return named;
  std::string base = appearance->name;
  for (int i = 0; i < SUFFIXES; i++) {
    std::string candidate = base + "_" + std::to_string(i);
    // The first free suffix is taken: with "red" and "red_0" in the file, a different "red"
    // becomes "red_1".
    if (kappFileFindAppearance(file, candidate.c_str())) continue;
    kappAppearanceSetName(appearance, candidate.c_str());
    kappFileAppendAppearance(file, appearance);
    return appearance;
  }
  // Reached only when every suffix is taken. The appearance then keeps its name and is not
  // appended.
  kpgWarning(1,
             "2 appearances with the same name [%s] but different characteristics.\n!!! NEW "
             "APPEARANCE IGNORED!!!\n",
             base.c_str());
  return nullptr;
}
