// The OL geometry file's survey and section 0: the numbers of the model reset,
// the used appearances and line styles marked, the attribute and symbol
// tables gathered and the present sections decided; then the copyright
// notices, the appearance table with its materials and textures, edge line
// styles, the attribute table, the feature tree, symbols, mass properties,
// shape tolerances and bodies with their meshes.
#include <cstring>

#include "ikvf.h"
#include "kvf_ol.h"

namespace {

// Marks share one map with the final table positions, so the states are negative and numbers from
// 0 up are positions. Their order matters: appearanceTableWrite counts with m >= USED, which takes
// in USED and FIRST_FACE and leaves out UNUSED.
constexpr int32_t UNUSED = -3, USED = -2, FIRST_FACE = -1;
// The largest finite float, held as a double. A tolerance counts as set when it is below this
// value.
constexpr double UNSET_TOLERANCE = 3.4028234663852886e38;

void tick() { ikvfFrame().progressTick(); }

// A key not yet in the map is added with the value 0, which would read as table position 0. Code
// that must not add an entry, such as markUsed and ikvfOlAppearanceIndex, uses find instead.
int32_t &mark(kvfOlWriter *writer, const kappAppearance *a) { return writer->appearanceMarks[a]; }

// An appearance met in the shape: a known unused one becomes used.
void markUsed(kvfOlWriter *writer, const kappAppearance *a) {
  if (!a || a == &kappWireframe) return;
  auto found = writer->appearanceMarks.find(a);
  // Moving just from UNUSED keeps a FIRST_FACE mark in place when the same appearance turns up
  // again, and an appearance missing from the map gets no entry.
  if (found != writer->appearanceMarks.end() && found->second == UNUSED) found->second = USED;
}

void merge(kvfOlWriter *writer, const kpgAttributeList *list) {
  kpgAttributeListMerge(&writer->attributes, list);
}

// Siblings are walked by the loop and children by recursion, so the stack depth follows the depth
// of the tree and not the number of features.
void mergeFeatures(kvfOlWriter *writer, const kglFeature *feature) {
  for (; feature; feature = feature->next) {
    merge(writer, &feature->attributes);
    mergeFeatures(writer, feature->children);
  }
}

void resetEdge(kvfOlWriter *writer, kglEdge *edge) {
  merge(writer, &edge->attributes);
  // An id of -1 means not yet numbered. edgeNumber gives the next number at the first reference,
  // so an id left over from an earlier writing would point to the wrong edge record.
  edge->id = -1;
  if (edge->curve) {
    ikvfOlCurveIdReset(edge->curve);
    // Bit 0x8 asks for the geometry section. An edge with a curve needs it even when the shape has
    // no faces.
    writer->presence |= 0x8;
  }
}

// The surface and the curves it holds are numbered afresh in this file.
void resetSurface(kglSurface *surface) {
  if (!surface) return;
  // ikvfOlFaceWrite numbers a surface just when its id is below 0, so an old id left here would be
  // taken as valid.
  ikvfOlSetSurfaceId(surface, -1);
  kglCurve *held[2];
  for (int i = 0, n = ikvfOlSurfaceCurves(surface, held); i < n; ++i) ikvfOlCurveIdReset(held[i]);
}

bool isNurb(const kglSurface *s) { return s && s->type == KGL_SURFACE_NURB; }

bool needsFlip(const kglFace *face) {
  // The secondary surface, when there is one, decides alone: if it is no NURBS surface the answer
  // is false, even when the primary is one.
  const kglSurface *s = face->secondarySurface ? face->secondarySurface : face->surface;
  return isNurb(s) && !(s->flags & KGL_SURFACE_REVERSED);
}

void surveyFace(kvfOlWriter *writer, kglFace *face, bool *firstFaceSeen) {
  tick();
  merge(writer, &face->attributes);
  if (face->appearance && face->appearance != &kappWireframe) {
    if (!*firstFaceSeen) {
      // The first face with an appearance claims it for table position 0. The plain assignment
      // also replaces a USED mark, so the mesh marks have to be set before the faces are surveyed;
      // set afterwards, they would overwrite FIRST_FACE.
      mark(writer, face->appearance) = FIRST_FACE;
      *firstFaceSeen = true;
    } else {
      markUsed(writer, face->appearance);
    }
  }
  if (!face->surface) return;
  int type = face->surface->type;
  // The NURBS form is requested before the resets and before needsFlip, so that both work on the
  // surfaces the face holds after the call.
  if (face->loops || type == KGL_SURFACE_EXTRUDE || type == KGL_SURFACE_REVOLVE ||
      type == KGL_SURFACE_RULED)
    kglFaceCreateNurbsForm(face); // a face without its NURBS form is written as it is
  resetSurface(face->surface);
  resetSurface(face->secondarySurface);
  writer->presence |= 0x8;
  // The question is asked once per face, so its loops are turned together or not at all. The
  // turning is done in the model itself, and the sections write the loops as they are left here.
  bool flip = needsFlip(face);
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    if (flip) kglLoopReverse(loop);
    for (kglCoedge *c = loop->coedges; c; c = c->next) {
      if (c->edge) resetEdge(writer, c->edge);
      if (c->primaryPSCurve) ikvfOlCurveIdReset(c->primaryPSCurve);
      if (c->secondaryPSCurve) ikvfOlCurveIdReset(c->secondaryPSCurve);
    }
  }
}

void surveyMarkup(kvfOlWriter *writer, kglMarkup *markup) {
  // Bit 0x1000 is kept from version 5 on and dropped before: flags of 0x1234 give the text 1234 in
  // version 5 and 234 in version 4.
  uint32_t mask = writer->version >= 5 ? 0x1FFF : 0xFFF;
  char type[16];
  std::snprintf(type, sizeof type, "%x", markup->flags & mask);
  // The value is set before the merge below, so that the attribute table takes it in with the
  // markup's other attributes.
  kpgAttributeListSetValue(&markup->attributes, kpgAttributeNameIntern("!qxType", 1),
                           kpgStringIntern(type, 1));
  merge(writer, &markup->attributes);
  // symbolsWrite writes no table for ascii or direct output, so nothing is gathered for them. The
  // two tests have to change together.
  if (!writer->ascii && !writer->direct) {
    ikvfOlSymbolAdd(writer, kpgAttributeListGetName(&markup->attributes));
    for (kpgProperty *p = markup->properties; p; p = p->next) {
      ikvfOlSymbolAdd(writer, p->name);
      if (p->value && p->value->type == KPG_PROPERTY_STRING)
        ikvfOlSymbolAdd(writer, p->value->value.s);
    }
    // The version does not change during the loop, so the test in the condition runs it in full
    // for version 6 and not at all otherwise. The references below work the same way.
    for (int i = 0; writer->version == 6 && i < markup->leaderCount; ++i) {
      ikvfOlSymbolAdd(writer, markup->leaders[i].path);
      ikvfOlSymbolAdd(writer, markup->leaders[i].id);
    }
    for (kglMarkupReference *r = markup->references; writer->version == 6 && r; r = r->next) {
      ikvfOlSymbolAdd(writer, r->path);
      ikvfOlSymbolAdd(writer, r->ids);
    }
  }
  for (int i = 0; i < markup->leaderCount; ++i) {
    kglLeader &leader = markup->leaders[i];
    if (leader.appearance && leader.appearance->material) {
      auto found = writer->appearanceMarks.find(leader.appearance);
      // Flag 0x10 goes on together with the change from UNUSED to USED. A leader whose appearance
      // is already used, has no material or is missing from the map keeps its flags.
      if (found != writer->appearanceMarks.end() && found->second == UNUSED) {
        leader.flags |= 0x10;
        found->second = USED;
      }
    }
    markUsed(writer, leader.pointAppearance);
  }
  if (markup->texts) markUsed(writer, markup->texts->appearance);
}

// An edge reached by several paths, such as an edge list and a loop, is reset more than once. That
// does no harm, because edges get their numbers later, when the sections are written.
void surveyShell(kvfOlWriter *writer, kglShell *shell, bool *firstFaceSeen) {
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next) {
    tick();
    merge(writer, &list->attributes);
    markUsed(writer, list->appearance);
    // Here 1 is a mark for used, against the -1 set by ikvfOlSurvey. ikvfOlEdgeLineStylesWrite
    // replaces it with the style's number.
    if (list->lineStyle) list->lineStyle->index = 1;
    for (int i = 0; i < list->edgeCount; ++i) resetEdge(writer, list->edges[i]);
  }
  for (kglWireframe *w = shell->wireframes; w; w = w->next) {
    tick();
    // Bit 0x4 records that there is a wireframe to write, which is what section 2 is made of.
    writer->presence |= 0x4;
    for (int i = 0; i < w->count; ++i) resetEdge(writer, w->edges[i]);
  }
  for (kglFace *face = shell->faces; face; face = face->next)
    surveyFace(writer, face, firstFaceSeen);
  for (kglDatumPoint *p = shell->datumPoints; p; p = p->next) merge(writer, &p->attributes);
  for (kglDatumAxis *a = shell->datumAxes; a; a = a->next) {
    merge(writer, &a->attributes);
    if (a->lineStyle) a->lineStyle->index = 1;
  }
  for (kglDatumCsys *c = shell->datumCsys; c; c = c->next) merge(writer, &c->attributes);
  for (kglMarkup *m = shell->markups; m; m = m->next) surveyMarkup(writer, m);
}

// A mesh appearance outside the output file's list gets an entry here too. The table is written
// from that list, so such an entry gets no position and ikvfOlAppearanceIndex answers -1 for it.
void markMeshAppearances(kvfOlWriter *writer) {
  if (!writer->shapeMesh) return;
  for (kotLodGroup *g = writer->shapeMesh->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        if (o->appearance && o->appearance != &kappWireframe) mark(writer, o->appearance) = USED;
}

} // namespace

// Has to run before the sections are written, since they read the marks, ids, attributes and
// symbols settled here. Appearances are set to UNUSED first because markUsed changes just the
// entries it finds; the mesh marks come next and the shape after them.
void ikvfOlSurvey(kvfOlWriter *writer) {
  kvfFile *file = writer->output;
  if (file->appearances)
    for (kappAppearance *a = file->appearances->appearanceFirst; a; a = a->next)
      mark(writer, a) = UNUSED;
  if (file->lineStyles)
    for (kglEdgeLineStyle *s = file->lineStyles->head; s; s = s->next) s->index = -1;
  markMeshAppearances(writer);
  tick();
  mergeFeatures(writer, writer->shape->features);
  // Starting from 0x1 keeps section 0 present even for an empty shape. The walk below adds 0x2 for
  // regions, 0x4 for wireframes and 0x8 for geometry.
  writer->presence = 0x1;
  bool firstFaceSeen = false;
  for (kglBody *body = writer->shape->bodies; body; body = body->next) {
    merge(writer, &body->attributes);
    for (kglRegion *region = body->regions; region; region = region->next) {
      writer->presence |= 0x2;
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        surveyShell(writer, shell, &firstFaceSeen);
    }
  }
  // With 8-byte geometry, section 4 takes the place of section 3. Bit 0x8 is known to be set and
  // 0x10 to be clear, so the exclusive or moves one to the other: 0xB becomes 0x13.
  if ((writer->presence & 0x8) && writer->width == 8) writer->presence ^= 0x8 | 0x10;
  for (kvfPropertyGroup *g = writer->assembly->propertyGroups; g; g = g->next)
    if (kvfPropertyGroupIsLoadCase(g)) merge(writer, &g->properties);
}

int ikvfOlAppearanceIndex(const kvfOlWriter *writer, const kappAppearance *a) {
  if (!a) return -1;
  if (a == &kappWireframe) return -2;
  auto found = writer->appearanceMarks.find(a);
  // A mark still below 0 means the appearance has no table position, and the answer is -1.
  // Returned as it is, USED would pass for the wireframe's -2. Positions exist once
  // appearanceTableWrite has run, so records that refer to appearances must come after it.
  return found != writer->appearanceMarks.end() && found->second >= 0 ? found->second : -1;
}

// ---- appearance table --------------------------------------------------------------------

int ikvfOlMaterialWrite(kvfOlWriter *writer, const kappMaterial *m) {
  // The size is read before the entry is added, so the numbers run 0, 1, 2 in writing order.
  int32_t number = static_cast<int32_t>(writer->materialNumbers.size());
  writer->materialNumbers[m] = number;
  // The 56 bytes are four colours of three 4-byte floats, 48 in all, plus 4 each for specular
  // power and opacity. A change to the fields has to change this size too.
  if (ikvfOlBegin(writer, KVF_OL_MATERIAL, 56, number) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_AMBIENT_COLOR, -1, 3, m->ambient) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_DIFFUSE_COLOR, -1, 3, m->diffuse) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_SPECULAR_COLOR, -1, 3, m->specular) < 0 ||
      ikvfOlFloat(writer, KVF_OL_SPECULAR_POWER, -1, m->shininess) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_EMISSIVE_COLOR, -1, 3, m->emissive) < 0 ||
      ikvfOlFloat(writer, KVF_OL_OPACITY, -1, m->opacity) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_MATERIAL);
}

namespace {

// Among 16 values the diagonal stands at 0, 5, 10 and 15, the multiples of 5. The comparison is
// exact, so a matrix off by a rounding error is written out.
bool isIdentity(const float *m) {
  for (int i = 0; i < 16; ++i)
    if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
  return true;
}

} // namespace

int ikvfOlTextureWrite(kvfOlWriter *writer, const kappTexture *t) {
  int32_t number = static_cast<int32_t>(writer->textureNumbers.size());
  writer->textureNumbers[t] = number;
  // An identity matrix is left out and its set byte is 0. The five fixed bytes are that byte,
  // minify, magnify and the two clamps; a matrix adds 16 floats of 4 bytes, giving 5 + 64 = 69.
  bool matrix = !isIdentity(t->matrix);
  uint64_t size = ikvfOlStringSize(writer, t->name) + ikvfOlStringSize(writer, t->detailMap) +
                  (matrix ? 69 : 5);
  if (ikvfOlBegin(writer, KVF_OL_TEXTURE, size, number) < 0 ||
      ikvfOlString(writer, KVF_OL_IMAGE_MAP, -1, t->name) < 0 ||
      ikvfOlString(writer, KVF_OL_DETAIL_MAP, -1, t->detailMap) < 0 ||
      ikvfOlU8(writer, KVF_OL_MATRIX_SET, -1, matrix) < 0 ||
      (matrix && ikvfOlFloatArray(writer, KVF_OL_MATRIX, -1, 16, t->matrix) < 0) ||
      ikvfOlU8(writer, KVF_OL_MINIFY, -1, t->minify) < 0 ||
      ikvfOlU8(writer, KVF_OL_MAGNIFY, -1, t->magnify) < 0 ||
      ikvfOlU8(writer, KVF_OL_CLAMP_U, -1, t->clampU) < 0 ||
      ikvfOlU8(writer, KVF_OL_CLAMP_V, -1, t->clampV) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_TEXTURE);
}

namespace {

// The number of a texture, written first when this file has not yet.
int textureNumber(kvfOlWriter *writer, const kappTexture *t, int32_t *number) {
  *number = -1;
  // A missing texture is no failure: the number stays -1 while the result is 0.
  if (!t) return 0;
  auto found = writer->textureNumbers.find(t);
  if (found == writer->textureNumbers.end()) {
    if (ikvfOlTextureWrite(writer, t) < 0) return -1;
    // The write has added the entry, but the earlier search result is still the end of the map, so
    // the search is made again before it is read.
    found = writer->textureNumbers.find(t);
  }
  *number = found->second;
  return 0;
}

} // namespace

int ikvfOlAppearanceWrite(kvfOlWriter *writer, const kappAppearance *a, int index) {
  // Material and textures are settled before the appearance record is begun. Those not yet in the
  // file thus become records of their own ahead of it, and the numbers it refers to are known. A
  // missing material is written as -1.
  int32_t material = -1;
  if (a->material) {
    auto found = writer->materialNumbers.find(a->material);
    if (found == writer->materialNumbers.end()) {
      if (ikvfOlMaterialWrite(writer, a->material) < 0) return -1;
      found = writer->materialNumbers.find(a->material);
    }
    material = found->second;
  }
  int32_t textures[4];
  const kappTexture *slots[4] = {a->diffuseTexture, a->opacityTexture, a->environmentTexture,
                                 a->bumpTexture};
  for (int i = 0; i < 4; ++i)
    if (textureNumber(writer, slots[i], &textures[i]) < 0) return -1;
  // The 21 bytes beside the name are five 4-byte numbers, for the material and four textures, and
  // the diffuse modulate byte.
  if (ikvfOlBegin(writer, KVF_OL_APPEARANCE, ikvfOlStringSize(writer, a->name) + 21, index) < 0 ||
      ikvfOlString(writer, KVF_OL_NAME, -1, a->name) < 0 ||
      ikvfOlI32(writer, KVF_OL_MATERIAL, -1, material) < 0 ||
      ikvfOlI32(writer, KVF_OL_DIFFUSE_TEXTURE, -1, textures[0]) < 0 ||
      ikvfOlU8(writer, KVF_OL_DIFFUSE_MODULATE, -1, a->diffuseModulate) < 0 ||
      ikvfOlI32(writer, KVF_OL_OPACITY_TEXTURE, -1, textures[1]) < 0 ||
      ikvfOlI32(writer, KVF_OL_ENVIRONMENT_TEXTURE, -1, textures[2]) < 0 ||
      ikvfOlI32(writer, KVF_OL_BUMP_TEXTURE, -1, textures[3]) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_APPEARANCE);
}

namespace {

// Numbers are given in two rounds, the first face's appearance and then the used ones in list
// order. With A unused, B used and C on the first face, C gets 0, B gets 1 and A is not written.
int appearanceTableWrite(kvfOlWriter *writer) {
  kappFile *af = writer->output->appearances;
  if (!af) return 0;
  kappAppearance *first = nullptr;
  int count = 0;
  for (kappAppearance *a = af->appearanceFirst; a; a = a->next) {
    int32_t m = mark(writer, a);
    if (m >= USED) ++count;
    if (m == FIRST_FACE) first = a;
  }
  if (count == 0) return 0;
  int index = 0;
  if (first) {
    if (ikvfOlAppearanceWrite(writer, first, index) < 0) return -1;
    // The mark now holds the position, so the loop below, which takes marks equal to USED, passes
    // over this appearance.
    mark(writer, first) = index++;
  }
  for (kappAppearance *a = af->appearanceFirst; a; a = a->next) {
    if (mark(writer, a) != USED) continue;
    if (ikvfOlAppearanceWrite(writer, a, index) < 0) return -1;
    mark(writer, a) = index++;
  }
  return 0;
}

int lineStyleWrite(kvfOlWriter *writer, kglEdgeLineStyle *s) {
  bool pattern = s->type == KGL_EDGELINESTYLE_CUSTOM && s->patterndef && s->patterndeflen > 0;
  int n = pattern ? s->patterndeflen : 0;
  // A pattern needs three bytes for type, length and flags and 4 for each of its numbers; without
  // one, type and flags remain. The flags then add 4 bytes per float and 1 per end style: 0x9
  // without a pattern gives 2 + 4 + 1 = 7.
  uint64_t size = pattern ? 4u * static_cast<uint64_t>(n) + 3 : 2;
  for (uint8_t bit : {0x1, 0x2, 0x4, 0x20})
    if (s->flags & bit) size += 4;
  for (uint8_t bit : {0x8, 0x10})
    if (s->flags & bit) size += 1;
  if (ikvfOlBegin(writer, KVF_OL_EDGELINESTYLE, size, s->index) < 0 ||
      ikvfOlU8(writer, KVF_OL_TYPE, -1, s->type) < 0 ||
      (pattern && (ikvfOlU8(writer, KVF_OL_PATTERNDEFLEN, -1, static_cast<uint32_t>(n)) < 0 ||
                   ikvfOlFloatArray(writer, KVF_OL_PATTERNDEF, -1, n, s->patterndef) < 0)) ||
      ikvfOlU8(writer, KVF_OL_FLAGS, -1, s->flags) < 0 ||
      ((s->flags & 0x1) && ikvfOlFloat(writer, KVF_OL_THICKNESS, -1, s->thickness) < 0) ||
      ((s->flags & 0x2) && ikvfOlFloat(writer, KVF_OL_STARTOFFSET, -1, s->startoffset) < 0) ||
      ((s->flags & 0x4) && ikvfOlFloat(writer, KVF_OL_ENDOFFSET, -1, s->endoffset) < 0) ||
      ((s->flags & 0x8) && ikvfOlU8(writer, KVF_OL_STARTSTYLE, -1, s->startstyle) < 0) ||
      ((s->flags & 0x10) && ikvfOlU8(writer, KVF_OL_ENDSTYLE, -1, s->endstyle) < 0) ||
      ((s->flags & 0x20) && ikvfOlFloat(writer, KVF_OL_OPACITY, -1, s->opacity) < 0))
    return -1;
  writer->output->currentLineStyle = s;
  return ikvfOlEnd(writer, KVF_OL_EDGELINESTYLE);
}

bool lineStylesOn(const kvfOlWriter *writer) {
  // The table and the references to it both ask here, so a value below 1300 switches them off
  // together and leaves no reference without its table.
  return ikvfInt(writer->output, "outputQxLens", 2147483647) >= 1300;
}

} // namespace

int ikvfOlEdgeLineStylesWrite(kvfOlWriter *writer) {
  if (!lineStylesOn(writer) || !writer->output->lineStyles) return 0;
  int32_t index = 0;
  for (kglEdgeLineStyle *s = writer->output->lineStyles->head; s; s = s->next) {
    // The index changes from mark to number in this loop. A style is visited once, so the number 1
    // given to the second used style is not mistaken for a mark: -1, 1, 1 becomes -1, 0, 1.
    // Another run needs a fresh survey first.
    if (s->index != 1) continue;
    s->index = index++;
    if (lineStyleWrite(writer, s) < 0) return -1;
  }
  return 0;
}

int ikvfOlLineStyleRefWrite(kvfOlWriter *writer, const kglEdgeLineStyle *s) {
  // The reference shares its tag with the style record but has -1 in place of a number and a body
  // of just the 4-byte index. With no style, or styles switched off, nothing is written and the
  // result is success.
  if (!s || !lineStylesOn(writer)) return 0;
  if (ikvfOlBegin(writer, KVF_OL_EDGELINESTYLE, 4, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_LINE_STYLE, -1, s->index) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_EDGELINESTYLE);
}

// ---- attributes --------------------------------------------------------------------------

namespace {

bool hiddenLayer(const kvfFile *file, const char *value) {
  for (int i = 0; i < file->hiddenLayerCount; ++i)
    if (file->hiddenLayers[i] == value) return true;
  return false;
}

int visibilityWrite(kvfOlWriter *writer, int number, const kpgAttribute *layer) {
  std::vector<uint8_t> shown;
  bool anyHidden = false;
  for (int v = 0; v < layer->count; ++v) {
    bool hidden = hiddenLayer(writer->output, layer->values[v]);
    anyHidden = anyHidden || hidden;
    shown.push_back(hidden ? 0 : 1);
  }
  // With nothing hidden no record is written. Otherwise one byte per value follows the attribute's
  // own order: three values with the second hidden give 1, 0, 1.
  if (!anyHidden) return 0;
  if (ikvfOlBegin(writer, KVF_OL_ATTRIBUTE_VISIBILITY, static_cast<uint64_t>(layer->count) + 8,
                  -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_ATTRIBUTE, -1, number) < 0 ||
      ikvfOlI32(writer, KVF_OL_VALUE_COUNT, -1, layer->count) < 0)
    return -1;
  for (int v = 0; v < layer->count; ++v)
    if (ikvfOlU8(writer, KVF_OL_VALUE, v, shown[static_cast<size_t>(v)]) < 0) return -1;
  return ikvfOlEnd(writer, KVF_OL_ATTRIBUTE_VISIBILITY);
}

int attributeWrite(kvfOlWriter *writer, int number, const kpgAttribute *a) {
  // The size must be known before the record begins, so the values are walked once for their
  // lengths and again for writing. The 4 is the value count.
  uint64_t size = ikvfOlStringSize(writer, a->key->name) + 4;
  for (int v = 0; v < a->count; ++v) size += ikvfOlStringSize(writer, a->values[v]);
  if (ikvfOlBegin(writer, KVF_OL_ATTRIBUTE, size, number) < 0 ||
      ikvfOlString(writer, KVF_OL_NAME, -1, a->key->name) < 0 ||
      ikvfOlI32(writer, KVF_OL_VALUE_COUNT, -1, a->count) < 0)
    return -1;
  for (int v = 0; v < a->count; ++v)
    if (ikvfOlString(writer, KVF_OL_VALUE, v, a->values[v]) < 0) return -1;
  return ikvfOlEnd(writer, KVF_OL_ATTRIBUTE);
}

// The position of an attribute in the table, -1 when absent.
int tablePosition(const kvfOlWriter *writer, const kpgAttributeName *key) {
  for (int i = 0; i < writer->attributes.count; ++i)
    if (writer->attributes.attributes[i]->key == key) return i;
  return -1;
}

// Compares addresses, not text, so it counts on equal strings sharing one address, as interned
// strings do.
int valuePosition(const kpgAttribute *a, const char *value) {
  for (int v = 0; v < a->count; ++v)
    if (a->values[v] == value) return v;
  return -1;
}

} // namespace

int ikvfOlAttributeTableWrite(kvfOlWriter *writer) {
  kpgAttributeName *layer = kpgAttributeNameGetLayer();
  // The loop index becomes the attribute's number in the file, and tablePosition later finds it by
  // searching the same list. The list must not be reordered once this table is written.
  for (int i = 0; i < writer->attributes.count; ++i) {
    const kpgAttribute *a = writer->attributes.attributes[i];
    if (attributeWrite(writer, i, a) < 0) return -1;
    // The layer rule is a setting nothing turns on: only the visibility follows.
    if (a->key == layer && visibilityWrite(writer, i, a) < 0) return -1;
  }
  return 0;
}

// Attributes and values are referred to by position in the surveyed table: a value standing third
// among the table's values is written as 2. A null or empty list writes nothing.
int ikvfOlAttributeUseWrite(kvfOlWriter *writer, const kpgAttributeList *list) {
  for (int i = 0; list && i < list->count; ++i) {
    const kpgAttribute *a = list->attributes[i];
    int number = tablePosition(writer, a->key);
    if (number < 0) continue; // not surveyed: nothing to refer to
    const kpgAttribute *table = writer->attributes.attributes[number];
    if (ikvfOlBegin(writer, KVF_OL_ATTRIBUTE_USE, 4u * static_cast<uint64_t>(a->count) + 8, -1) <
            0 ||
        ikvfOlI32(writer, KVF_OL_ATTRIBUTE, -1, number) < 0 ||
        ikvfOlI32(writer, KVF_OL_VALUE_COUNT, -1, a->count) < 0)
      return -1;
    for (int v = 0; v < a->count; ++v)
      if (ikvfOlI32(writer, KVF_OL_VALUE, v, valuePosition(table, a->values[v])) < 0) return -1;
    if (ikvfOlEnd(writer, KVF_OL_ATTRIBUTE_USE) < 0) return -1;
  }
  return 0;
}

// ---- features, mass properties, tolerances -----------------------------------------------

int ikvfOlFeatureWrite(kvfOlWriter *writer, const kglFeature *f) {
  for (; f; f = f->next) {
    // The size covers the record's own fields, with 1 for the type byte. Attribute uses and child
    // features are written before the record ends but are not counted, so the nesting in the file
    // mirrors the tree.
    uint64_t size = ikvfOlStringSize(writer, f->id) + ikvfOlStringSize(writer, f->name) + 1;
    if (ikvfOlBegin(writer, KVF_OL_FEATURE, size, -1) < 0 ||
        ikvfOlU8(writer, KVF_OL_TYPE, -1, f->type) < 0 ||
        ikvfOlString(writer, KVF_OL_ID, -1, f->id) < 0 ||
        ikvfOlString(writer, KVF_OL_NAME, -1, f->name) < 0 ||
        ikvfOlAttributeUseWrite(writer, &f->attributes) < 0 ||
        ikvfOlFeatureWrite(writer, f->children) < 0 || ikvfOlEnd(writer, KVF_OL_FEATURE) < 0)
      return -1;
  }
  return 0;
}

int ikvfOlMassPropertyWrite(kvfOlWriter *writer) {
  const kvfMassProperties &m = writer->shape->massProperties;
  uint64_t w = static_cast<uint64_t>(writer->width);
  uint64_t size = ikvfOlStringSize(writer, m.material) + 6;
  // The flags are added as numbers, so they must be 0 or 1. The 6 above is one set byte per field.
  // With width 8 and just area and centre set, the size is the material string plus 6 + 8 + 24.
  size += w * (m.hasArea + m.hasVolume + m.hasMass + m.hasDensity);
  size += (m.hasCentre ? 3 * w : 0) + (m.hasInertia ? 9 * w : 0);
  int tag = writer->width == 8 ? KVF_OL_MASS_PROPERTY_DOUBLE : KVF_OL_MASS_PROPERTY;
  // The rows stand in file order. A set byte is written for each row, and the values follow just
  // when it is 1, so the row counts must agree with the sizes summed above.
  struct {
    int setTag, tag;
    uint8_t set;
    int n;
    const double *values;
  } fields[] = {
      {KVF_OL_SURFACE_AREA_SET, KVF_OL_SURFACE_AREA, m.hasArea, 1, &m.area},
      {KVF_OL_VOLUME_SET, KVF_OL_VOLUME, m.hasVolume, 1, &m.volume},
      {KVF_OL_MASS_SET, KVF_OL_MASS, m.hasMass, 1, &m.mass},
      {KVF_OL_DENSITY_SET, KVF_OL_DENSITY, m.hasDensity, 1, &m.density},
      {KVF_OL_CENTER_OF_MASS_SET, KVF_OL_CENTER_OF_MASS, m.hasCentre, 3, m.centre},
      {KVF_OL_INERTIA_TENSOR_SET, KVF_OL_INERTIA_TENSOR, m.hasInertia, 9, m.inertia},
  };
  if (ikvfOlBegin(writer, tag, size, -1) < 0 ||
      ikvfOlString(writer, KVF_OL_MATERIAL_NAME, -1, m.material) < 0)
    return -1;
  for (const auto &f : fields)
    if (ikvfOlU8(writer, f.setTag, -1, f.set ? 1 : 0) < 0 ||
        (f.set && ikvfOlGeometry(writer, f.tag, -1, f.n, f.values) < 0))
      return -1;
  return ikvfOlEnd(writer, tag);
}

int ikvfOlShapeTolerancesWrite(kvfOlWriter *writer) {
  const double *t = writer->assembly->shapeTolerances;
  static const int tags[4] = {KVF_OL_MODEL_TOLERANCE, KVF_OL_MAX_EDGE_LENGTH_TOL,
                              KVF_OL_MAX_EDGE_ANGLE_TOL, KVF_OL_MAX_CHORD_HEIGHT_TOL};
  uint32_t flags = 0;
  uint64_t size = 1;
  // Bit i tells that tolerance i follows. With the first and third set, the flags are 0x5 and the
  // size is 1 + 8 + 8 = 17. The values are doubles whatever the geometry width.
  for (int i = 0; i < 4; ++i)
    if (t[i] < UNSET_TOLERANCE) flags |= 1u << i, size += 8;
  if (ikvfOlBegin(writer, KVF_OL_SHAPE_TOLERANCES, size, -1) < 0 ||
      ikvfOlU8(writer, KVF_OL_FLAGS, -1, flags) < 0)
    return -1;
  for (int i = 0; i < 4; ++i)
    if ((flags & (1u << i)) && ikvfOlDoubleArray(writer, tags[i], -1, 1, &t[i]) < 0) return -1;
  return ikvfOlEnd(writer, KVF_OL_SHAPE_TOLERANCES);
}

// ---- section 0 ---------------------------------------------------------------------------

namespace {

int copyrightsWrite(kvfOlWriter *writer) {
  for (kvfCopyright *c = writer->shape->copyrights; c; c = c->next) {
    if (!c->text) continue;
    if (ikvfOlBegin(writer, KVF_OL_COPYRIGHT, ikvfOlStringSize(writer, c->text), -1) < 0 ||
        ikvfOlString(writer, KVF_OL_NOTICE, -1, c->text) < 0 ||
        ikvfOlEnd(writer, KVF_OL_COPYRIGHT) < 0)
      return -1;
  }
  return 0;
}

int symbolsWrite(kvfOlWriter *writer) {
  if (writer->ascii || writer->direct || writer->symbols.empty()) return 0;
  if (ikvfOlBegin(writer, KVF_OL_SYMBOLS, writer->symbolBytes + 4, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_VALUE_COUNT, -1, static_cast<int32_t>(writer->symbols.size())) < 0)
    return -1;
  // Symbols are stored converted: written as they are, without a keyword.
  for (const std::string &s : writer->symbols) {
    // The length counts the closing zero that c_str supplies: a symbol of 3 characters writes the
    // number 4 and then 4 bytes.
    int32_t n = static_cast<int32_t>(s.size() + 1);
    if (kfuFileWriteArray(writer->file, 1, 4, &n) < 0 ||
        kfuFileWriteArray(writer->file, n, 1, s.c_str()) < 0)
      return -1;
  }
  return ikvfOlEnd(writer, KVF_OL_SYMBOLS);
}

bool hasMassProperties(const kvfOlWriter *writer) {
  const kvfMassProperties &m = writer->shape->massProperties;
  // With the output flag on but no property set, the record is left out.
  return (writer->output->outputFlags & KVF_OUTPUT_MASS_PROPS) &&
         (m.material || m.hasArea || m.hasVolume || m.hasMass || m.hasDensity || m.hasCentre ||
          m.hasInertia);
}

bool hasTolerances(const kvfOlWriter *writer) {
  if (writer->version < 5 || !ikvfInt(writer->output, "loadAttr", 1)) return false;
  for (double t : writer->assembly->shapeTolerances)
    if (t < UNSET_TOLERANCE) return true;
  return false;
}

bool isIdentity16(const float *m) { return isIdentity(m); }

int regionCount(const kglBody *body) {
  int n = 0;
  for (const kglRegion *r = body->regions; r; r = r->next) ++n;
  return n;
}

int bodyWrite(kvfOlWriter *writer, kglBody *body, int32_t *region) {
  bool matrix = !isIdentity16(body->matrix);
  int n = regionCount(body);
  // The 30 bytes are the body type, a box of six floats, the matrix byte and the region count: 1 +
  // 24 + 1 + 4. A matrix adds 64, and each region number 4.
  uint64_t size = (matrix ? 94 : 30) + 4u * static_cast<uint64_t>(n);
  float box[6] = {0, 0, 0, 0, 0, 0};
  if (writer->shapeMesh) {
    // The box is that of the whole shape mesh, so the bodies of a shape carry the same one.
    // Without a mesh it stays zero.
    const kotBox &b = writer->shapeMesh->box;
    std::memcpy(box, b.min, sizeof b.min);
    std::memcpy(box + 3, b.max, sizeof b.max);
  }
  std::vector<int32_t> regions;
  // Region numbers run on from body to body: two regions and then three give 0, 1 and 2, 3, 4.
  // regionWrite counts the same walk again in section 1, so both must visit the regions in the
  // same order.
  for (int i = 0; i < n; ++i) regions.push_back((*region)++);
  if (ikvfOlBegin(writer, KVF_OL_BODY, size, -1) < 0 ||
      ikvfOlU8(writer, KVF_OL_BODY_TYPE, -1, body->bodyType) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_BOUNDING_BOX, -1, 6, box) < 0 ||
      ikvfOlU8(writer, KVF_OL_MATRIX_SET, -1, matrix) < 0 ||
      (matrix && ikvfOlFloatArray(writer, KVF_OL_MATRIX, -1, 16, body->matrix) < 0) ||
      ikvfOlI32(writer, KVF_OL_REGION_COUNT, -1, n) < 0)
    return -1;
  for (int i = 0; i < n; ++i)
    if (ikvfOlI32(writer, KVF_OL_REGION, i, regions[static_cast<size_t>(i)]) < 0) return -1;
  if (ikvfOlAttributeUseWrite(writer, &body->attributes) < 0 ||
      (body->lodGroup && ikvfOlMeshWrite(writer, body->lodGroup) < 0))
    return -1;
  return ikvfOlEnd(writer, KVF_OL_BODY);
}

} // namespace

int kvfOlSection0Write(kvfOlWriter *writer) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing section 0\n");
  // The tables come ahead of the features and bodies because later records refer to them by
  // number, and writing them is what turns appearance and line style marks into those numbers.
  if (ikvfOlSectionStart(writer, 0, KVF_OL_ERROR_SECTION0) < 0 || copyrightsWrite(writer) < 0 ||
      appearanceTableWrite(writer) < 0 || ikvfOlEdgeLineStylesWrite(writer) < 0 ||
      ikvfOlAttributeTableWrite(writer) < 0)
    return -1;
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing feature tree:\n");
  if (ikvfOlFeatureWrite(writer, writer->shape->features) < 0 || symbolsWrite(writer) < 0 ||
      (hasMassProperties(writer) && ikvfOlMassPropertyWrite(writer) < 0) ||
      (hasTolerances(writer) && ikvfOlShapeTolerancesWrite(writer) < 0))
    return -1;
  int32_t region = 0;
  for (kglBody *body = writer->shape->bodies; body; body = body->next)
    if (bodyWrite(writer, body, &region) < 0) return -1;
  return ikvfOlSectionEnd(writer);
}
