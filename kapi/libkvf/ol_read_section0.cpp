// The OL reader's section 0: materials, textures and appearances (into the
// output-file object's appearance file and the reader's tables, where meshes,
// faces and edge lists find them by position), attribute definitions with
// their visibility and rule, copyright notices, the feature tree, mass
// properties, shape tolerances, the symbol table and edge line styles; and
// the small readers every section shares: attribute use, typed properties and
// line-style references.
#include <cstring>

#include "ikvf.h"
#include "kapp.h"
#include "kvf_olread.h"

namespace {

// The appearance file is created on first use, so an output file whose section 0 has no such
// record is left without one. Materials, textures and appearances all go through here and so land
// in the same object.
kappFile *appearanceFile(kol6Reader *r) {
  if (!r->file->appearances) r->file->appearances = kappFileCreate();
  return r->file->appearances;
}

// The record the file keeps in place of one just read (freed when equal to
// one already there).
template <typename T>
T *kept(T *read, T *inFile, void (*release)(T *)) {
  // The two pointers differ when the add function answered with a record it already held. The one
  // just read then belongs to nobody and is released, and the caller must go on with the returned
  // pointer.
  if (inFile != read) release(read);
  return inFile;
}

// The table entry of an index of a table read so far; the warning names an
// index too high.
template <typename T>
T *indexed(const std::vector<T *> &table, int32_t index, const char *warning) {
  // A negative index means "no reference" and gives null without a warning. It has to be caught
  // before the cast below, which would turn -1 into a huge unsigned number and report it as too
  // high.
  if (index < 0) return nullptr;
  // An index equal to the size is already too high: with three entries, 2 is the last good one and
  // 3 warns.
  if (static_cast<size_t>(index) >= table.size()) {
    kpgWarning(1, warning, index);
    return nullptr;
  }
  return table[static_cast<size_t>(index)];
}

} // namespace

// The values are read in one chain in the order the record holds them, so the first failure stops
// the rest. The material stays local until the record is closed, which is why the error path can
// simply free it.
int kol6ReadMaterial(kol6Reader *r) {
  kappMaterial *m = kappMaterialCreate();
  if (kol6Open(r) < 0 || kol6ReadFloats(r, KVF_OL_AMBIENT_COLOR, 3, m->ambient) < 0 ||
      kol6ReadFloats(r, KVF_OL_DIFFUSE_COLOR, 3, m->diffuse) < 0 ||
      kol6ReadFloats(r, KVF_OL_SPECULAR_COLOR, 3, m->specular) < 0 ||
      kol6ReadFloats(r, KVF_OL_SPECULAR_POWER, 1, &m->shininess) < 0 ||
      kol6ReadFloats(r, KVF_OL_EMISSIVE_COLOR, 3, m->emissive) < 0 ||
      kol6ReadFloats(r, KVF_OL_OPACITY, 1, &m->opacity) < 0 || kol6Close(r) < 0) {
    kappMaterialFree(m);
    return -1;
  }
  // The table gets an entry even when the material is a duplicate. If records 0 and 2 are equal,
  // both positions hold the same pointer and later indices still count records as the file does.
  r->materials.push_back(kept(m, kappFileAddMaterial(appearanceFile(r), m), kappMaterialFree));
  return 0;
}

namespace {

// Fills a texture between the open and the close done by kol6ReadTexture, which also frees it on
// failure. A string length of 1 is treated like an absent name here, since an empty string still
// counts as 1.
int textureValues(kol6Reader *r, kappTexture *t) {
  int length = kol6ReadStringValue(r, KVF_OL_IMAGE_MAP);
  if (length < 0) return -1;
  if (length > 1) {
    // The frame installs no source-file hook: the name is kept as it is and
    // listed among the texture names the output uses.
    kappTextureSetName(t, r->buffer);
    kvfFileAddTextureName(r->file, r->buffer);
  }
  // The next string read reuses r->buffer, so the image map name has to be handed on before this
  // call.
  length = kol6ReadStringValue(r, KVF_OL_DETAIL_MAP);
  if (length < 0) return -1;
  if (length > 1) kappTextureSetDetailMap(t, r->buffer);
  // The 16 matrix floats are in the record just when the matrix byte is nonzero; otherwise
  // t->matrix keeps the values it was created with. The four mode bytes wait in a local array
  // until all of them have been read.
  uint8_t matrixSet, bytes[4];
  if (kol6ReadByte(r, KVF_OL_MATRIX_SET, &matrixSet) < 0 ||
      (matrixSet && kol6ReadFloats(r, KVF_OL_MATRIX, 16, t->matrix) < 0) ||
      kol6ReadByte(r, KVF_OL_MINIFY, &bytes[0]) < 0 ||
      kol6ReadByte(r, KVF_OL_MAGNIFY, &bytes[1]) < 0 ||
      kol6ReadByte(r, KVF_OL_CLAMP_U, &bytes[2]) < 0 ||
      kol6ReadByte(r, KVF_OL_CLAMP_V, &bytes[3]) < 0)
    return -1;
  t->minify = bytes[0];
  t->magnify = bytes[1];
  t->clampU = bytes[2];
  t->clampV = bytes[3];
  return 0;
}

} // namespace

int kol6ReadTexture(kol6Reader *r) {
  kappTexture *t = kappTextureCreate();
  if (kol6Open(r) < 0 || textureValues(r, t) < 0 || kol6Close(r) < 0) {
    kappTextureFree(t);
    return -1;
  }
  r->textures.push_back(kept(t, kappFileAddTexture(appearanceFile(r), t), kappTextureFree));
  return 0;
}

// Reads the name and the indices first and looks the indices up after the record is closed.
// Materials and textures must therefore come before the appearances that use them: an index to a
// later record warns and becomes null.
int kol6AppearanceRead(kol6Reader *r) {
  kappAppearance *a = kappAppearanceCreate();
  int32_t material, textures[4];
  uint8_t modulate;
  // A failed open is folded into a length of -1, so that it leaves through the same exit as a
  // failed read and the appearance is freed in one place.
  int length = kol6Open(r) < 0 ? -1 : kol6ReadStringValue(r, KVF_OL_NAME);
  if (length > 1) kappAppearanceSetName(a, r->buffer);
  if (length < 0 || kol6ReadInt(r, KVF_OL_MATERIAL, &material) < 0 ||
      kol6ReadInt(r, KVF_OL_DIFFUSE_TEXTURE, &textures[0]) < 0 ||
      kol6ReadByte(r, KVF_OL_DIFFUSE_MODULATE, &modulate) < 0 ||
      kol6ReadInt(r, KVF_OL_OPACITY_TEXTURE, &textures[1]) < 0 ||
      kol6ReadInt(r, KVF_OL_ENVIRONMENT_TEXTURE, &textures[2]) < 0 ||
      kol6ReadInt(r, KVF_OL_BUMP_TEXTURE, &textures[3]) < 0 || kol6Close(r) < 0) {
    kappAppearanceFree(a);
    return -1;
  }
  // The texture indices are still read, because the record has to be consumed. Setting them to -1
  // afterwards makes each lookup below give null without a warning.
  if (r->file->modeFlags & KOL6_READ_NO_TEXTURES)
    for (int32_t &t : textures) t = -1;
  a->material =
      indexed(r->materials, material, "Appearance material index (%d) too high - ignored\n");
  a->diffuseTexture = indexed(r->textures, textures[0],
                              "Appearance diffuse texture index (%d) too high - ignored\n");
  a->diffuseModulate = modulate;
  a->opacityTexture = indexed(r->textures, textures[1],
                              "Appearance opacity texture index (%d) too high - ignored\n");
  a->environmentTexture = indexed(r->textures, textures[2],
                                  "Appearance environment texture index (%d) too high - ignored\n");
  a->bumpTexture =
      indexed(r->textures, textures[3], "Appearance bump texture index (%d) too high - ignored\n");
  // The output file may answer with an equal appearance it already has. The new one is then freed,
  // but the table still gains an entry, so that the indices in faces and edge lists keep counting
  // records.
  kappAppearance *inFile = kappFileAddAppearance(appearanceFile(r), a);
  if (inFile != a) kappAppearanceFree(a);
  r->appearances.push_back(inFile);
  return 0;
}

// In direct mode shapeChild skips the appearance records and the table stays empty. Without the
// early return each index would be reported as too high. The text passed in must hold one %d for
// the index.
kappAppearance *kol6AppearanceAt(kol6Reader *r, int32_t index, const char *what) {
  if (index < 0 || r->direct) return nullptr;
  return indexed(r->appearances, index, what);
}

// ---- attributes -----------------------------------------------------------------------------

int kol6ReadAttribute(kol6Reader *r) {
  // The definition is built in locals and joins the reader's tables at the very end, so a record
  // that fails halfway leaves no entry behind.
  int length = kol6Open(r) < 0 ? -1 : kol6ReadStringValue(r, KVF_OL_NAME);
  if (length < 0) return -1;
  kpgAttributeName *key = kpgAttributeNameIntern(r->buffer, 1);
  int32_t count;
  if (kol6ReadInt(r, KVF_OL_VALUE_COUNT, &count) < 0) return -1;
  // The count comes from the file and is checked before it drives the loop. The 4 goes with
  // strings and ints, where kol6ReadAttributeVisibility passes 1 for its single bytes.
  if (kol6CountFits(r, "Attribute value count", count, 4) < 0) return -1;
  std::vector<const char *> values;
  for (int32_t i = 0; i < count; ++i) {
    if (kol6ReadStringValue(r, KVF_OL_VALUE) < 0) return -1;
    // r->buffer is overwritten by the next value, so the list holds interned strings and not
    // pointers into the buffer.
    values.push_back(kpgStringIntern(r->buffer, 1));
  }
  if (kol6Close(r) < 0) return -1;
  // The key is remembered so that markupType can look a face's type up by pointer. When no
  // definition has this name, faces are not tested for markup at all.
  if (std::strcmp(key->name, "!qxType") == 0) r->qxTypeKey = key;
  // Keys and values are parallel vectors: one definition number indexes both, so they must always
  // grow together.
  r->attributeKeys.push_back(key);
  r->attributeValues.push_back(std::move(values));
  return 0;
}

namespace {

// The number of an attribute definition, which must have been read.
int definition(kol6Reader *r, int32_t *number) {
  // Callers use the number as an index into the parallel vectors without a test of their own, so
  // both the lower and the upper bound are checked here.
  if (kol6ReadInt(r, KVF_OL_ATTRIBUTE, number) < 0) return -1;
  if (*number < 0 || static_cast<size_t>(*number) >= r->attributeKeys.size())
    return kol6Unexpected(r);
  return 0;
}

} // namespace

// Each value is one byte, matched by position to the names of the definition. With two names and a
// count of 3, the first two bytes set layers and the third is read and dropped.
int kol6ReadAttributeVisibility(kol6Reader *r) {
  int32_t number, count;
  if (kol6Open(r) < 0 || definition(r, &number) < 0 ||
      kol6ReadInt(r, KVF_OL_VALUE_COUNT, &count) < 0)
    return -1;
  if (kol6CountFits(r, "Visibility value count", count, 1) < 0) return -1;
  // Visibility has an effect for the layer attribute alone. For other attributes the loop still
  // reads each byte, because kol6Close expects the values to have been consumed.
  bool layer = r->attributeKeys[static_cast<size_t>(number)] == kpgAttributeNameGetLayer();
  const std::vector<const char *> &names = r->attributeValues[static_cast<size_t>(number)];
  for (int32_t i = 0; i < count; ++i) {
    uint8_t shown;
    if (kol6ReadByte(r, KVF_OL_VALUE, &shown) < 0) return -1;
    // A value beyond the definition's names has no layer to show or hide.
    if (!layer || static_cast<size_t>(i) >= names.size()) continue;
    // The mode decides whether the layer is hidden or shown in the assembly being read or in the
    // output file as a whole.
    if (r->file->modeFlags & KOL6_READ_ASSEMBLY_LAYERS)
      kvfAssemblyHideLayer(r->assembly, names[static_cast<size_t>(i)], shown);
    else
      kvfFileHideLayer(r->file, names[static_cast<size_t>(i)], shown);
  }
  return kol6Close(r);
}

// The attribute number is checked but not stored. The rule goes into a single field of the output
// file, so a later record replaces an earlier one, and a record that fails to close changes
// nothing.
int kol6ReadAttributeRule(kol6Reader *r) {
  int32_t number;
  uint8_t rule;
  if (kol6Open(r) < 0 || definition(r, &number) < 0 || kol6ReadByte(r, KVF_OL_VALUE, &rule) < 0 ||
      kol6Close(r) < 0)
    return -1;
  r->file->layerRule = rule;
  return 0;
}

// Adds values of an already defined attribute to a list, by number. A bad definition number ends
// the read, while a bad value index is passed over with a warning. With two defined values and the
// indices 1 and 5, the second value is added and 5 is reported.
int kol6ReadAttributeUse(kol6Reader *r, kpgAttributeList *list) {
  int32_t number, count;
  if (kol6Open(r) < 0 || kol6ReadInt(r, KVF_OL_ATTRIBUTE, &number) < 0 ||
      kol6ReadInt(r, KVF_OL_VALUE_COUNT, &count) < 0)
    return -1;
  if (number < 0 || static_cast<size_t>(number) >= r->attributeKeys.size())
    return kol6Unexpected(r);
  if (kol6CountFits(r, "Attribute use count", count, 4) < 0) return -1;
  const std::vector<const char *> &values = r->attributeValues[static_cast<size_t>(number)];
  kpgAttribute *attribute =
      kpgAttributeListGetAttribute(list, r->attributeKeys[static_cast<size_t>(number)], 1);
  for (int32_t i = 0; i < count; ++i) {
    int32_t v;
    if (kol6ReadInt(r, KVF_OL_VALUE, &v) < 0) return -1;
    if (v < 0 || static_cast<size_t>(v) >= values.size()) {
      kpgWarning(1, "Attribute value index (%d) out of range - ignored\n", v);
      continue;
    }
    // The add function returns the attribute to go on with. The next round has to use that pointer
    // and not the one it passed in.
    attribute = kpgAttributeAddValue(list, attribute, values[static_cast<size_t>(v)]);
  }
  return kol6Close(r);
}

// ---- copyright, features, mass properties, tolerances, symbols ------------------------------

int kol6ReadCopyright(kol6Reader *r) {
  // The notice is created after the record is closed, so the failure path has nothing to free.
  // This relies on kol6Close leaving the text in r->buffer untouched.
  int length = kol6Open(r) < 0 ? -1 : kol6ReadStringValue(r, KVF_OL_NOTICE);
  if (length < 0 || kol6Close(r) < 0) return -1;
  kvfCopyright *notice = kvfCopyrightCreate();
  kvfCopyrightSetText(notice, r->buffer);
  kvfShapeAddCopyright(r->shape, notice);
  return 0;
}

namespace {

// Feature trees deeper than this are no model's: the read fails instead of
// running out of stack.
constexpr int FEATURE_DEPTH = 256;

struct FeatureChild {
  kglFeature *feature;
};

// Together with kol6ReadFeature this forms the recursion over the tree: the feature in the context
// becomes the parent of each nested one. The result 1 stands for a tag not handled here, as in the
// other child callbacks.
int featureChild(kol6Reader *r, int tag, void *context) {
  kglFeature *feature = static_cast<FeatureChild *>(context)->feature;
  if (tag == KVF_OL_ATTRIBUTE_USE) return kol6ReadAttributeUse(r, &feature->attributes);
  if (tag == KVF_OL_FEATURE) return kol6ReadFeature(r, feature);
  return 1;
}

} // namespace

int kol6ReadFeature(kol6Reader *r, kglFeature *parent) {
  // The root is read at depth 0 and each level adds one, so 256 nested features are accepted and
  // the 257th fails. The test comes before the allocation and leaves nothing to free.
  if (r->featureDepth >= FEATURE_DEPTH) return kol6BadValue(r, "Feature depth", r->featureDepth);
  kglFeature *feature = kglFeatureAlloc();
  uint8_t type;
  int length = kol6Open(r) < 0 || kol6ReadByte(r, KVF_OL_TYPE, &type) < 0
                   ? -1
                   : kol6ReadStringValue(r, KVF_OL_ID);
  if (length > 1) kglFeatureSetId(feature, r->buffer);
  if (length >= 0) length = kol6ReadStringValue(r, KVF_OL_NAME);
  if (length > 1) kglFeatureSetName(feature, r->buffer);
  // Up to this point nothing else points to the feature, so it is destroyed here. Once it is
  // linked below, a failure among its children must not free it.
  if (length < 0 || kol6ValuesDone(r) < 0) {
    kglFeatureDestroy(feature);
    return -1;
  }
  feature->type = type;
  // The feature is linked before its children are read. If one of them fails, the part read so far
  // stays in the tree and is owned by the parent or the shape.
  if (parent)
    kglFeatureAddChild(parent, feature);
  else
    kvfShapeAddFeature(r->shape, feature);
  FeatureChild context{feature};
  // The depth counts the levels now open. The result is held back until the counter has gone down
  // again, so it stays balanced when a child fails.
  ++r->featureDepth;
  int result = kol6ReadChildren(r, featureChild, &context);
  --r->featureDepth;
  return result;
}

int kol6ReadMassProperty(kol6Reader *r) {
  // Values go straight into the shape's record, so a read that fails halfway leaves those already
  // stored.
  kvfMassProperties &m = r->shape->massProperties;
  int length = kol6Open(r) < 0 ? -1 : kol6ReadStringValue(r, KVF_OL_MATERIAL_NAME);
  if (length < 0) return -1;
  // An empty name the file holds is kept: written again, the record is the same.
  if (length > 0) kvfMassPropSetMaterial(&m, r->buffer);
  // Each row is one optional field: a set byte, followed by n reals if that byte is nonzero. The
  // rows are in the order of the file and must not be rearranged.
  struct {
    int setTag, tag, n;
    uint8_t *set;
    double *values;
  } fields[] = {
      {KVF_OL_SURFACE_AREA_SET, KVF_OL_SURFACE_AREA, 1, &m.hasArea, &m.area},
      {KVF_OL_VOLUME_SET, KVF_OL_VOLUME, 1, &m.hasVolume, &m.volume},
      {KVF_OL_MASS_SET, KVF_OL_MASS, 1, &m.hasMass, &m.mass},
      {KVF_OL_DENSITY_SET, KVF_OL_DENSITY, 1, &m.hasDensity, &m.density},
      {KVF_OL_CENTER_OF_MASS_SET, KVF_OL_CENTER_OF_MASS, 3, &m.hasCentre, m.centre},
      {KVF_OL_INERTIA_TENSOR_SET, KVF_OL_INERTIA_TENSOR, 9, &m.hasInertia, m.inertia},
  };
  for (const auto &f : fields) {
    uint8_t set;
    if (kol6ReadByte(r, f.setTag, &set) < 0) return -1;
    if (!set) continue;
    // The reals are read through the pointer that selectDouble switches, so single and double
    // records share this loop. The has-flag is raised after the values are in. For the centre of
    // mass, a set byte of 1 is followed by three reals and then hasCentre becomes 1.
    if (r->readReals(r, f.tag, f.n, f.values) < 0) return -1;
    *f.set = 1;
  }
  return kol6Close(r);
}

int kol6ReadShapeTolerances(kol6Reader *r) {
  static const int tags[4] = {KVF_OL_MODEL_TOLERANCE, KVF_OL_MAX_EDGE_LENGTH_TOL,
                              KVF_OL_MAX_EDGE_ANGLE_TOL, KVF_OL_MAX_CHORD_HEIGHT_TOL};
  uint8_t flags;
  if (kol6Open(r) < 0 || kol6ReadByte(r, KVF_OL_FLAGS, &flags) < 0) return -1;
  // Bit i of the flags tells whether tolerance i is present. Flags of 5 have bits 0 and 2 set: the
  // model tolerance goes to slot 0, the edge angle tolerance to slot 2, and slots 1 and 3 keep
  // their values.
  for (int i = 0; i < 4; ++i)
    if ((flags & (1u << i)) && kol6ReadDoubles(r, tags[i], 1, &r->assembly->shapeTolerances[i]) < 0)
      return -1;
  return kol6Close(r);
}

int kol6ReadSymbols(kol6Reader *r) {
  // A new symbol record replaces the table instead of adding to it, so symbol numbers start from 0
  // again.
  r->symbols.clear();
  int32_t count;
  if (kol6ReadInt(r, KVF_OL_VALUE_COUNT, &count) < 0) return -1;
  if (kol6CountFits(r, "Symbol count", count, 4) < 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (kol6ReadString(r) < 0) return -1;
    r->symbols.push_back(kpgStringIntern(r->buffer, 1));
  }
  return kol6ValuesDone(r);
}

// ---- edge line styles -----------------------------------------------------------------------

namespace {

kglEdgeLineStyleList *styleList(kol6Reader *r) {
  if (!r->file->lineStyles) r->file->lineStyles = kglEdgeLineStyleListCreate();
  return r->file->lineStyles;
}

// Each of the low six bits announces one field, in the order of the tests. Flags of 0x21 mean a
// thickness followed by an opacity, and the other fields keep what the style was created with. The
// flags are stored last, once all announced fields are in.
int styleFields(kol6Reader *r, kglEdgeLineStyle *s) {
  uint8_t flags;
  if (kol6ReadByte(r, KVF_OL_FLAGS, &flags) < 0 ||
      ((flags & 0x1) && kol6ReadFloats(r, KVF_OL_THICKNESS, 1, &s->thickness) < 0) ||
      ((flags & 0x2) && kol6ReadFloats(r, KVF_OL_STARTOFFSET, 1, &s->startoffset) < 0) ||
      ((flags & 0x4) && kol6ReadFloats(r, KVF_OL_ENDOFFSET, 1, &s->endoffset) < 0) ||
      ((flags & 0x8) && kol6ReadByte(r, KVF_OL_STARTSTYLE, &s->startstyle) < 0) ||
      ((flags & 0x10) && kol6ReadByte(r, KVF_OL_ENDSTYLE, &s->endstyle) < 0) ||
      ((flags & 0x20) && kol6ReadFloats(r, KVF_OL_OPACITY, 1, &s->opacity) < 0))
    return -1;
  s->flags = flags;
  return 0;
}

} // namespace

int kol6ReadEdgeLineStyle(kol6Reader *r) {
  uint8_t type, length = 0;
  // The pattern length is a single byte, at most 255, so 256 floats hold any pattern and no bounds
  // test is needed.
  float pattern[256];
  if (kol6Open(r) < 0 || kol6ReadByte(r, KVF_OL_TYPE, &type) < 0) return -1;
  // A pattern length is present for custom styles alone. For other types the length stays at its
  // initial 0.
  if (type == KGL_EDGELINESTYLE_CUSTOM &&
      (kol6ReadByte(r, KVF_OL_PATTERNDEFLEN, &length) < 0 ||
       (length > 0 && kol6ReadFloats(r, KVF_OL_PATTERNDEF, length, pattern) < 0)))
    return -1;
  // With a length of 0 the array was not filled, so null is passed in its place.
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(type, length ? pattern : nullptr, length);
  // A style that cannot be made leaves values that nothing could read: the
  // read ends here.
  if (!style) return kol6BadValue(r, "Edge line style of type", type);
  if (styleFields(r, style) < 0 || kol6Close(r) < 0) {
    kglEdgeLineStyleFree(style);
    return -1;
  }
  // The list may return an equal style it already holds, in which case the new one is freed. The
  // reader's table still gets one entry per record, because kol6ReadLineStyleRef counts records.
  kglEdgeLineStyle *listed = kglEdgeLineStyleListAdd(styleList(r), style);
  if (listed != style) kglEdgeLineStyleFree(style);
  r->lineStyles.push_back(listed);
  return 0;
}

int kol6ReadLineStyleRef(kol6Reader *r, kglEdgeLineStyle **out) {
  int32_t index;
  *out = nullptr;
  if (kol6Open(r) < 0 || kol6ReadInt(r, KVF_OL_LINE_STYLE, &index) < 0 || kol6Close(r) < 0)
    return -1;
  // A negative number selects style 0. A number past the table, or any number while the table is
  // empty, leaves null in the output and is not an error.
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) < r->lineStyles.size())
    *out = r->lineStyles[static_cast<size_t>(index)];
  return 0;
}

// ---- typed properties -----------------------------------------------------------------------

namespace {

// Null means failure to the caller, whether a read failed or the type is unknown, so each good
// path has to return a value object.
kpgPropertyValue *propertyValue(kol6Reader *r, const char *name, uint8_t type) {
  switch (type) {
    case KPG_PROPERTY_STRING: {
      const char *text;
      if (kol6ReadSymbolString(r, KVF_OL_VALUE, &text) < 0) return nullptr;
      // The read can succeed and still leave the text null. An empty string takes its place and
      // the property is kept.
      return kpgPropertyValueCreateString(text ? text : kpgStringIntern("", 1), 1);
    }
    case KPG_PROPERTY_FLOAT: {
      float v;
      return kol6ReadFloats(r, KVF_OL_VALUE, 1, &v) < 0 ? nullptr : kpgPropertyValueCreateFloat(v);
    }
    case KPG_PROPERTY_DOUBLE: {
      double v;
      return kol6ReadDoubles(r, KVF_OL_VALUE, 1, &v) < 0 ? nullptr
                                                         : kpgPropertyValueCreateDouble(v);
    }
    // Both kinds read the same byte and differ in how it is stored: 200 stays 200 as an unsigned
    // char and becomes -56 where char is signed.
    case KPG_PROPERTY_CHAR:
    case KPG_PROPERTY_UCHAR: {
      uint8_t v;
      if (kol6ReadByte(r, KVF_OL_VALUE, &v) < 0) return nullptr;
      return type == KPG_PROPERTY_CHAR ? kpgPropertyValueCreateChar(static_cast<char>(v))
                                       : kpgPropertyValueCreateUChar(v);
    }
    case KPG_PROPERTY_SHORT: {
      // The reader delivers unsigned 16-bit values, and the cast restores the sign: 65535 becomes
      // -1.
      uint16_t v;
      return kol6ReadShorts(r, KVF_OL_VALUE, 1, &v) < 0
                 ? nullptr
                 : kpgPropertyValueCreateShort(static_cast<short>(v));
    }
    case KPG_PROPERTY_INT: {
      int32_t v;
      return kol6ReadInt(r, KVF_OL_VALUE, &v) < 0 ? nullptr : kpgPropertyValueCreateInt(v);
    }
    default:
      kpgWarning(1, "Unknown Property Value type for [%s] = %d \n", name, type);
      return nullptr;
  }
}

} // namespace

// The type of the value is read first, under the flags keyword, since it decides how the value
// itself is read. The property is set in the list after the record is closed, so a broken record
// does not change the list.
int kol6ReadProperty(kol6Reader *r, kpgProperty **list) {
  const char *name;
  uint8_t type;
  if (kol6Open(r) < 0 || kol6ReadSymbolString(r, KVF_OL_NAME, &name) < 0 ||
      kol6ReadByte(r, KVF_OL_FLAGS, &type) < 0)
    return -1;
  if (!name) name = kpgStringIntern("", 1);
  kpgPropertyValue *value = propertyValue(r, name, type);
  if (!value) return -1;
  if (kol6Close(r) < 0) {
    // Until kpgPropertyListSet takes it, the value belongs to this method and has to be freed
    // here.
    kpgPropertyValueFree(value);
    return -1;
  }
  kpgPropertyListSet(list, name, value);
  return 0;
}

// ---- the section ----------------------------------------------------------------------------

namespace {

// Any one of these outputs is enough for shapeChild to read the feature tree; with none of them
// features are skipped.
constexpr uint32_t ANNOTATION = KOL6_OUTPUT_PLANAR | KOL6_OUTPUT_FLOATING | KOL6_OUTPUT_SCREEN;

// The switch outlasts the record that caused it: later reads through r->readReals take doubles
// too, until the pointer is set again.
void selectDouble(kol6Reader *r) {
  r->readReals = kol6ReadRealsDouble;
  r->assembly->flags |= KVF_ASSEMBLY_DOUBLE_GEOMETRY;
}

// Sends each element of section 0 to its reader. An unwanted element still has to be consumed with
// kol6SkipElement, or the next tag would be looked for in the middle of it.
int shapeChild(kol6Reader *r, int tag, void *) {
  switch (tag) {
    case KVF_OL_ATTRIBUTE:
      return kol6ReadAttribute(r);
    case KVF_OL_ATTRIBUTE_VISIBILITY:
      return kol6ReadAttributeVisibility(r);
    case KVF_OL_MATERIAL:
    case KVF_OL_TEXTURE:
    case KVF_OL_APPEARANCE:
    case KVF_OL_COPYRIGHT:
      // Direct mode leaves these four kinds out. Attributes, symbols and line styles are still
      // read, since later records refer to them by number.
      if (r->direct) return kol6SkipElement(r, 0);
      if (tag == KVF_OL_MATERIAL) return kol6ReadMaterial(r);
      if (tag == KVF_OL_TEXTURE) return kol6ReadTexture(r);
      return tag == KVF_OL_APPEARANCE ? kol6AppearanceRead(r) : kol6ReadCopyright(r);
    case KVF_OL_BODY:
      return kol6ReadBody(r);
    case KVF_OL_ATTRIBUTE_RULE:
      return kol6ReadAttributeRule(r);
    case KVF_OL_FEATURE:
      return (r->file->outputFlags & ANNOTATION) ? kol6ReadFeature(r, nullptr)
                                                 : kol6SkipElement(r, 0);
    case KVF_OL_MASS_PROPERTY_DOUBLE:
      // The switch to doubles must come before the read, which takes its reals through
      // r->readReals.
      selectDouble(r);
      return kol6ReadMassProperty(r);
    case KVF_OL_MASS_PROPERTY:
      return kol6ReadMassProperty(r);
    case KVF_OL_SHAPE_TOLERANCES:
      return kol6ReadShapeTolerances(r);
    case KVF_OL_SYMBOLS:
      return kol6ReadSymbols(r);
    case KVF_OL_EDGELINESTYLE:
      return kol6ReadEdgeLineStyle(r);
    default:
      return 1;
  }
}

} // namespace

int kol6ReadShapeSection(kol6Reader *r) {
  if (kol6ReadSectionStart(r, 0) < 0) return -1;
  // The result is kept until the notices have been turned round, so their order is right after a
  // failed read as well.
  int result = kol6ReadChildren(r, shapeChild, nullptr);
  // Notices are prepended as they are read: turned back to the file's order.
  kvfCopyright *reversed = nullptr;
  // Each step moves the front notice of the old list to the front of the new one. Notices read as
  // A, B, C are linked C, B, A and end as A, B, C. An empty list stays null.
  for (kvfCopyright *c = r->shape->copyrights; c;) {
    kvfCopyright *next = c->next;
    c->next = reversed;
    reversed = c;
    c = next;
  }
  r->shape->copyrights = reversed;
  return result;
}
