// Appearance file: sharing of equal records, clashing names, content names,
// colour materials, copies of whole files and release of referenced records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kapp.h"
#include "kpg.h"

namespace {

// Each test gets an empty file of its own. Records that a test links into the file are left for
// TearDown to release with it; records the file turned away, or never received, are freed by the
// test itself. Mixing the two up leads to a leak or a double free.
class KappTest : public testing::Test {
 protected:
  kappFile *file = nullptr;

  void SetUp() override {
    // The library is initialised again before each test, so repeated calls must be harmless;
    // LibraryRegistersOnce checks that. The error is cleared last, so a code left by an earlier
    // test cannot satisfy an expectation here.
    kpgProgramSetName("kapptest");
    kappLibraryInit();
    kpgErrorClearLast();
    file = kappFileCreate();
  }
  void TearDown() override { kappFileFree(file); }

  // A named appearance with a colour material of the file.
  kappAppearance *named(const char *name, float r, float g, float b) {
    // The appearance is not linked yet: its material comes from the file, but the caller must
    // still add or free the appearance. Freeing it leaves the material with the file.
    kappAppearance *a = kappAppearanceCreate();
    kappAppearanceSetName(a, name);
    float colour[3] = {r, g, b};
    a->material = kappFileGetColourMaterial(file, colour);
    return a;
  }

  std::string contentName(const kappAppearance *a) {
    // The callee fills a buffer of KAPP_NAME_SIZE bytes. Returning a std::string copies the text
    // before the local buffer goes out of scope.
    char buffer[KAPP_NAME_SIZE];
    kappAppearanceGetContentName(a, buffer);
    return buffer;
  }

  int count() {
    // The links are walked, so a record that was dropped or linked a second time shows up in the
    // result.
    int n = 0;
    for (kappAppearance *a = file->appearanceFirst; a; a = a->next) n++;
    return n;
  }
};

TEST_F(KappTest, ClashingNamesGetSuffixesAndEqualContentIsShared) {
  // The three records differ in red, so their contents differ and none can be shared. The first
  // keeps its name, and the next two take the first free suffixes, _0 and _1.
  kappAppearance *first = named("Steel", 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(kappFileAddAppearance(file, first), first);
  kappAppearance *second = named("Steel", 0.2f, 0.5f, 0.5f);
  EXPECT_EQ(kappFileAddAppearance(file, second), second);
  EXPECT_STREQ(second->name, "Steel_0");
  kappAppearance *third = named("Steel", 0.9f, 0.5f, 0.5f);
  EXPECT_EQ(kappFileAddAppearance(file, third), third);
  EXPECT_STREQ(third->name, "Steel_1");

  // Equal content returns the file's record; the given one stays the caller's.
  kappAppearance *again = named("Steel", 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(kappFileAddAppearance(file, again), first);
  EXPECT_EQ(again->owner, nullptr);
  kappAppearanceFree(again);
  // The same record twice is not linked twice.
  EXPECT_EQ(kappFileAddAppearance(file, first), first);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(kappFileFindAppearance(file, "Steel_1"), third);
  // Lookup by name is case-sensitive.
  EXPECT_EQ(kappFileFindAppearance(file, "steel"), nullptr);
}

TEST_F(KappTest, NamelessAppearanceIsRefusedWithError4000) {
  // A refused appearance is not taken over, so the test still has to free it at the end.
  kappAppearance *a = kappAppearanceCreate();
  EXPECT_EQ(kappFileAddAppearance(file, a), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KAPP_ERROR_NO_NAME);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(kappFileAddAppearance(nullptr, a), nullptr);
  EXPECT_EQ(kappFileAddAppearance(file, nullptr), nullptr);
  kappAppearanceFree(a);
}

TEST_F(KappTest, AllSuffixesTakenIgnoresTheNewAppearance) {
  // "Paint" and "Paint_0" .. "Paint_999", appended without the add rule.
  for (int i = -1; i < 1000; i++) {
    // An index of -1 stands for the bare name, so the loop links 1 + 1000 = 1001 records, the
    // count expected at the end.
    std::string name = i < 0 ? "Paint" : "Paint_" + std::to_string(i);
    kappFileAppendAppearance(file, named(name.c_str(), 0.5f, 0.5f, 0.5f));
  }
  EXPECT_NE(kappFileFindAppearance(file, "Paint_999"), nullptr);
  int warnings = kpgWarningGetCount();
  kappAppearance *late = named("Paint", 0.5f, 0.5f, 0.5f);
  // The odd line width makes the content differ from the listed "Paint". Without it the add would
  // return that equal record and never look for a free suffix.
  late->lineWidth = -1;
  // Running out of suffixes gives null and one warning. The name is left as it was and the record
  // stays with the caller.
  EXPECT_EQ(kappFileAddAppearance(file, late), nullptr);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 1);
  EXPECT_STREQ(late->name, "Paint");
  EXPECT_EQ(count(), 1001);
  kappAppearanceFree(late);
}

TEST_F(KappTest, ContentNames) {
  // Each case starts from a new material and appearance and changes a field or two. The content
  // name lists just the parts that differ from the defaults, and is DEFAULT when there are none.
  struct Case {
    const char *what;
    // A plain function pointer accepts only lambdas that capture nothing. That is why the texture
    // and lookup records below are static: a lambda may name them without a capture.
    void (*set)(kappMaterial *, kappAppearance *);
    const char *name;
  };
  // The name points at a string literal, so these static records must never be renamed, freed or
  // given to the file.
  static kappTexture texture = [] {
    kappTexture t = {};
    t.name = const_cast<char *>("wood.png");
    return t;
  }();
  static kappTexture clamped = [] {
    kappTexture t = {};
    t.name = const_cast<char *>("tile");
    t.clampU = 1;
    return t;
  }();
  static kappTextureLookup lookup = [] {
    kappTextureLookup l = {};
    l.name = const_cast<char *>("sphere");
    return l;
  }();
  // Channels are written as two hex digits: 0.5 * 255 = 127.5 rounds to 128, which is 80.
  // Shininess comes out at about twice its value, so 32 gives 40 (64) and 3 gives 06. A shininess
  // of 0.2 falls to 00, and with a black specular colour the S part is dropped.
  const Case cases[] = {
      {"default white material", [](kappMaterial *, kappAppearance *) {}, "DEFAULT"},
      {"shininess byte 0 and black specular",
       [](kappMaterial *m, kappAppearance *) { m->shininess = 0.2f; }, "DEFAULT"},
      {"half opacity", [](kappMaterial *m, kappAppearance *) { m->opacity = 0.5f; }, "O80"},
      {"ambient and diffuse",
       [](kappMaterial *m, kappAppearance *) {
         // The default colours are white, so clearing ambient red gives 00ffff and halving diffuse
         // blue gives ffff80.
         m->ambient[0] = 0;
         m->diffuse[2] = 0.5f;
       },
       "A00ffffDffff80"},
      {"specular with shininess",
       [](kappMaterial *m, kappAppearance *) {
         m->specular[1] = 1;
         m->shininess = 32;
       },
       "S00ff0040"},
      {"shininess alone", [](kappMaterial *m, kappAppearance *) { m->shininess = 3; }, "S00000006"},
      {"emissive", [](kappMaterial *m, kappAppearance *) { m->emissive[0] = 1; }, "Eff0000"},
      {"texture", [](kappMaterial *, kappAppearance *a) { a->diffuseTexture = &texture; },
       "Twood.png"},
      {"clamped texture", [](kappMaterial *, kappAppearance *a) { a->diffuseTexture = &clamped; },
       "Ttile10"},
      {"lookup", [](kappMaterial *, kappAppearance *a) { a->lookup = &lookup; }, "Lsphere"},
  };
  for (const Case &c : cases) {
    kappMaterial *m = kappMaterialCreate();
    kappAppearance *a = kappAppearanceCreate();
    a->material = m;
    c.set(m, a);
    EXPECT_EQ(contentName(a), c.name) << c.what;
    EXPECT_STREQ(kappAppearanceSetNameFromContent(a), c.name) << c.what;
    // The appearance does not own its material, and this material is in no file, so both are freed
    // here.
    kappAppearanceFree(a);
    kappMaterialFree(m);
  }
}

TEST_F(KappTest, LongContentNamesAreCutAtACharacterBoundary) {
  // Index 509 of the texture name is index 510 of the content name because of the leading T.
  // Keeping one byte more would leave C3 without its A9, which is broken UTF-8.
  std::string longName(600, 'x');
  longName.replace(509, 2, "\xC3\xA9"); // a two-byte character across the cut
  kappTexture *t = kappTextureCreate();
  kappTextureSetName(t, longName.c_str());
  kappAppearance *a = kappAppearanceCreate();
  a->diffuseTexture = t;
  std::string name = contentName(a);
  EXPECT_EQ(name.size(), 510u); // "T" and 509 bytes; the character does not fit whole
  EXPECT_EQ(name, "T" + std::string(509, 'x'));
  kappAppearanceFree(a);
  kappTextureFree(t);
}

TEST_F(KappTest, ColourAppearancesShareNearColours) {
  // Ambient and diffuse (0.85 of the colour) keep their bytes in every channel.
  const float a[3] = {0.4f, 0.2f, 1.0f};
  const float near[3] = {0.4008f, 0.1995f, 0.999f};
  const float other[3] = {0.4f, 0.2f, 0.9f};
  kappAppearance *first = kappFileGetColourAppearance(file, a);
  ASSERT_NE(first, nullptr);
  // The name holds the colour itself, not the diffuse value: 0.4 * 255 = 102 is 66, 0.2 * 255 = 51
  // is 33, and 1.0 is ff.
  EXPECT_STREQ(first->name, "C6633ff");
  EXPECT_EQ(kappFileGetColourAppearance(file, near), first);
  kappAppearance *third = kappFileGetColourAppearance(file, other);
  EXPECT_NE(third, first);
  EXPECT_NE(third->material, first->material);
  EXPECT_EQ(kappFileGetColourMaterial(file, near), first->material);

  const kappMaterial *m = first->material;
  EXPECT_FLOAT_EQ(m->diffuse[0], 0.85f * 0.4f);
  EXPECT_FLOAT_EQ(m->specular[2], 0.8f);
  EXPECT_EQ(m->shininess, 32);
  EXPECT_EQ(m->opacity, 1);
  // One material serves the first two colours and one serves the third. Asking for the near colour
  // again must not have added another.
  int materials = 0;
  for (kappMaterial *x = file->materialFirst; x; x = x->next) materials++;
  EXPECT_EQ(materials, 2);
}

TEST_F(KappTest, RecordsAreAddedOnceByContent) {
  // An add returns the record that stands for the content in the file. If that is not the one
  // passed in, the caller still owns its own. Here t2 is turned away, then changed and accepted,
  // so it is not freed below as l2 and m2 are.
  kappTexture *t1 = kappTextureCreate();
  kappTextureSetName(t1, "img");
  kappTexture *t2 = kappTextureCopy(t1);
  EXPECT_EQ(kappFileAddTexture(file, t1), t1);
  EXPECT_EQ(kappFileAddTexture(file, t2), t1);
  t2->matrix[12] = 1; // one matrix byte differs
  EXPECT_EQ(kappFileAddTexture(file, t2), t2);

  kappTextureLookup *l1 = kappTextureLookupCreate();
  kappTextureLookupSetName(l1, "cyl");
  l1->parameters[0] = 2;
  kappTextureLookup *l2 = kappTextureLookupCopy(l1);
  EXPECT_EQ(kappFileAddTextureLookup(file, l1), l1);
  EXPECT_EQ(kappFileAddTextureLookup(file, l2), l1);
  kappTextureLookupFree(l2);

  kappMaterial *m1 = kappMaterialCreate();
  kappMaterial *m2 = kappMaterialCopy(m1);
  // 0.999 * 255 = 254.7 rounds to 255, the byte of full opacity.
  m2->opacity = 0.999f; // the same opacity byte
  EXPECT_EQ(kappFileAddMaterial(file, m1), m1);
  EXPECT_EQ(kappFileAddMaterial(file, m2), m1);
  kappMaterialFree(m2);
}

TEST_F(KappTest, ReleasingARecordClearsTheAppearancesThatUseIt) {
  kappAppearance *a = named("A", 1, 0, 0);
  kappFileAddAppearance(file, a);
  kappTexture *t = kappTextureCreate();
  kappFileAppendTexture(file, t);
  kappTextureLookup *l = kappTextureLookupCreate();
  kappFileAppendTextureLookup(file, l);
  // One texture fills both slots, so freeing it has to clear both and not stop at the first match.
  a->diffuseTexture = a->bumpTexture = t;
  a->lookup = l;
  kappTextureFree(t);
  kappTextureLookupFree(l);
  EXPECT_EQ(a->diffuseTexture, nullptr);
  EXPECT_EQ(a->bumpTexture, nullptr);
  EXPECT_EQ(a->lookup, nullptr);
  EXPECT_EQ(file->textureFirst, nullptr);
  EXPECT_EQ(file->textureLast, nullptr);
  kappMaterialFree(a->material);
  EXPECT_EQ(a->material, nullptr);
  EXPECT_EQ(file->materialFirst, nullptr);

  kappAppearance *b = named("B", 0, 1, 0);
  kappFileAddAppearance(file, b);
  // Removing the head must move appearanceFirst on to b, which is then both first and last.
  kappAppearanceFree(a);
  EXPECT_EQ(file->appearanceFirst, b);
  EXPECT_EQ(file->appearanceLast, b);
}

TEST_F(KappTest, FileCopyRepointsRecordsAndCrossLinks) {
  kappAppearance *a = named("Red", 1, 0, 0);
  kappFileAddAppearance(file, a);
  kappTexture *t1 = kappTextureCreate();
  kappTextureSetName(t1, "same");
  kappTexture *t2 = kappTextureCopy(t1); // equal in content, both in the file
  // Append is used because an add would return t1 for the equal t2 and leave a single texture in
  // the file.
  kappFileAppendTexture(file, t1);
  kappFileAppendTexture(file, t2);
  kappTextureSetDetailMap(t1, "detail");
  kappTextureSetDetailMap(t2, "detail");
  // The appearance points at the first of two equal textures, yet its copy is expected to point at
  // the last. References are therefore matched by content, not by position.
  a->diffuseTexture = t1;
  a->lineWidth = 2;
  a->flags = 3;

  // The second argument asks for the cross links between originals and copies; with 0 the copied
  // appearance has none.
  kappFile *copy = kappFileCopy(file, 1);
  kappAppearance *c = copy->appearanceFirst;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->copy, c);
  EXPECT_EQ(c->copy, a);
  EXPECT_EQ(c->owner, copy);
  EXPECT_STREQ(c->name, "Red");
  // This compares pointers: the copy must hold its own string, or freeing one file would break the
  // other.
  EXPECT_NE(c->name, a->name);
  EXPECT_EQ(c->material, copy->materialFirst);
  EXPECT_EQ(kappMaterialCompare(c->material, a->material), 0);
  EXPECT_EQ(c->diffuseTexture, copy->textureLast); // the last equal texture
  EXPECT_STREQ(c->diffuseTexture->detailMap, "detail");
  EXPECT_EQ(c->lineWidth, 2);
  EXPECT_EQ(c->flags, 3);
  EXPECT_EQ(kappAppearanceCompare(a, c), 0); // equal records of another file compare equal
  kappFileFree(copy);

  kappFile *plain = kappFileCopy(file, 0);
  EXPECT_EQ(plain->appearanceFirst->copy, nullptr);
  kappFileFree(plain);
}

TEST_F(KappTest, AssignCopiesContentAndKeepsLinks) {
  kappAppearance *a = named("A", 0, 0, 1);
  kappFileAddAppearance(file, a);
  kappAppearance *b = kappAppearanceCreate();
  // The name is duplicated while the material pointer is shared. The target's own links stay, so b
  // still belongs to no file.
  kappAppearanceAssign(b, a);
  EXPECT_EQ(b->owner, nullptr);
  EXPECT_STREQ(b->name, "A");
  EXPECT_NE(b->name, a->name);
  EXPECT_EQ(b->material, a->material);
  EXPECT_EQ(kappAppearanceCompare(a, b), 0);
  kappAppearanceFree(b);
}

TEST_F(KappTest, WireframeIsABuiltInRecordThatCannotBeFreedOrRenamed) {
  EXPECT_STREQ(kappWireframe.name, "kappWireframe");
  EXPECT_EQ(kappWireframe.owner, nullptr);
  // The free, the rename and the append must each leave the built-in record untouched, as the name
  // check at the end reads it again.
  kappAppearanceFree(&kappWireframe);
  EXPECT_EQ(kappAppearanceSetName(&kappWireframe, "other"), nullptr);
  kappFileAppendAppearance(file, &kappWireframe);
  EXPECT_EQ(file->appearanceFirst, nullptr);
  EXPECT_STREQ(kappWireframe.name, "kappWireframe");
}

TEST_F(KappTest, LibraryRegistersOnce) {
  // The index outlives a single test, so a second registration would move it or use up another
  // slot of the module table.
  int index = kappModuleIndex;
  ASSERT_GT(index, 0);
  kappLibraryInit();
  EXPECT_EQ(kappModuleIndex, index);
  EXPECT_STREQ(kpgModuleTable[index].name, "kapp");
  EXPECT_STREQ(kpgModuleTable[index].description, "Appearance File Library");
}

} // namespace
