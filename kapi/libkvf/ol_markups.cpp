// The OL geometry file's markup records in section 1: floating markups as
// text records by markup type, placement markups as bare face records, planar
// and screen markups as face records with their mesh (text and arrow levels
// of detail merged into the leader level for the write) and text items; with
// leader lines, geometry references and typed properties, and the markup
// text forms of versions 6 and 7.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ikvf.h"
#include "kvf_ol.h"

namespace {

// A flag bit that ikvfOlMarkupWrite clears in the markup before writing it.
constexpr uint32_t TRANSIENT = 0x100000;
constexpr int KVF_OL_PLACEMENT = 134, KVF_OL_TEXT = 166, KVF_OL_WEIGHT = 177,
              KVF_OL_START_ARROW = 159, KVF_OL_END_ARROW = 91, KVF_OL_PATH = 215,
              KVF_OL_MESH_INDEX = 216, KVF_OL_TEXT_HEIGHT = 218, KVF_OL_ROTATION_ANGLE = 219;
// The markup type, in the low byte of the flags, that setCentre exempts from its rule on leaders;
// floatingTag maps the same value to the dimension record.
constexpr int DIMENSION = 6;

// The record of a floating markup by its type; -1 for the types without one.
int floatingTag(uint32_t type) {
  static const int tags[16] = {KVF_OL_NOTE,
                               KVF_OL_NOTE,
                               KVF_OL_NOTE,
                               KVF_OL_SURFACE_FINISH,
                               KVF_OL_SURFACE_FINISH,
                               KVF_OL_TOLERANCE,
                               KVF_OL_DIMENSION,
                               KVF_OL_DATUM_FACE_LABEL,
                               KVF_OL_DATUM_CURVE_LABEL,
                               KVF_OL_DATUM_POINT_LABEL,
                               KVF_OL_DATUM_AXIS_LABEL,
                               KVF_OL_DATUM_CSYS_LABEL,
                               -1,
                               KVF_OL_SURFACE_FINISH,
                               KVF_OL_SURFACE_FINISH,
                               -1};
  // Types 12 and 15 and those from 16 up have no record; floatingWrite then writes nothing and
  // still succeeds.
  return type < 16 ? tags[type] : -1;
}

// ---- leaders, references, properties -----------------------------------------------------

uint8_t weightOf(const kappAppearance *a) {
  // Without an appearance or lookup the weight is 1. Otherwise the width falls into three steps:
  // 0.00075 and below gives 1, 0.001 gives 2, and 0.0015 and above gives 4.
  if (!a || !a->lookup) return 1;
  float width = a->lookup->parameters[0];
  if (width <= 0.00075f) return 1;
  return width < 0.0015f ? 2 : 4;
}

uint8_t lineStyleOf(const kappAppearance *a) {
  if (!a || !a->lookup) return 1;
  const char *name = a->lookup->name;
  // The name "D1" and a missing name both count as style 1; any other name gives 2.
  return !name || std::strcmp(name, "D1") == 0 ? 1 : 2;
}

// Writes one leader as a complete record. The size is worked out first under the same flag tests
// as the writes below, so a field added to one must be added to the other.
int leaderWrite(kvfOlWriter *writer, const kglLeader &l) {
  bool six = writer->version == 6;
  uint64_t n = static_cast<uint64_t>(l.pointCount);
  // Three floats for each point, plus four single bytes and the point count. Two points take 32
  // bytes.
  uint64_t size = 12 * n + 8;
  if (six) {
    size += 1;
    if (l.flags & 0x2) size += ikvfOlSymbolSize(writer, l.path);
    if (l.flags & 0x4) size += ikvfOlSymbolSize(writer, l.id);
    // The 16 bytes are the end point's three floats and an appearance index. With flags 0x18, two
    // points and version 6 the record is 32 + 1 + 16 + 4 = 53 bytes.
    if (l.flags & 0x8) size += 16;
    if (l.flags & 0x10) size += 4;
    if (l.flags & 0x40) size += 8;
  }
  if (ikvfOlBegin(writer, KVF_OL_LEADER_LINE, size, -1) < 0 ||
      ikvfOlU8(writer, KVF_OL_START_ARROW, -1, l.end0Type) < 0 ||
      ikvfOlU8(writer, KVF_OL_END_ARROW, -1, l.end1Type) < 0 ||
      ikvfOlU8(writer, KVF_OL_WEIGHT, -1, weightOf(l.appearance)) < 0 ||
      ikvfOlU8(writer, KVF_OL_LINE_STYLE, -1, lineStyleOf(l.appearance)) < 0 ||
      ikvfOlI32(writer, KVF_OL_POINT_COUNT, -1, l.pointCount) < 0)
    return -1;
  for (int i = 0; i < l.pointCount; ++i) {
    // Points are narrowed to float here whatever the writer's geometry width, which is why the
    // size uses a fixed 12 bytes a point.
    float p[3] = {static_cast<float>(l.points[i][0]), static_cast<float>(l.points[i][1]),
                  static_cast<float>(l.points[i][2])};
    if (ikvfOlFloatArray(writer, KVF_OL_POINT, i, 3, p) < 0) return -1;
  }
  if (six) {
    float end[3] = {static_cast<float>(l.point[0]), static_cast<float>(l.point[1]),
                    static_cast<float>(l.point[2])};
    // The kit's mesh objects carry no index of their own: the arrow meshes
    // are referred to as absent.
    int32_t meshes[2] = {-1, -1};
    if (ikvfOlU8(writer, KVF_OL_FLAGS, -1, l.flags) < 0 ||
        ((l.flags & 0x2) && ikvfOlSymbolString(writer, KVF_OL_PATH, -1, l.path) < 0) ||
        ((l.flags & 0x4) && ikvfOlSymbolString(writer, KVF_OL_ID, -1, l.id) < 0) ||
        ((l.flags & 0x8) && (ikvfOlFloatArray(writer, KVF_OL_POINT, -1, 3, end) < 0 ||
                             ikvfOlI32(writer, KVF_OL_APPEARANCE, -1,
                                       ikvfOlAppearanceIndex(writer, l.pointAppearance)) < 0)) ||
        ((l.flags & 0x10) && ikvfOlI32(writer, KVF_OL_APPEARANCE, -1,
                                       ikvfOlAppearanceIndex(writer, l.appearance)) < 0) ||
        ((l.flags & 0x40) && ikvfOlIntArray(writer, KVF_OL_MESH_INDEX, -1, 2, meshes) < 0))
      return -1;
  }
  return ikvfOlEnd(writer, KVF_OL_LEADER_LINE);
}

int leadersWrite(kvfOlWriter *writer, const kglMarkup *m) {
  for (int i = 0; i < m->leaderCount; ++i) {
    const kglLeader &l = m->leaders[i];
    // Leaders of another type or without points are passed over and do not count as a failure.
    if (l.type == 0 && l.pointCount > 0 && leaderWrite(writer, l) < 0) return -1;
  }
  return 0;
}

// Reference records exist only in version 6; for other versions this succeeds without output.
int referencesWrite(kvfOlWriter *writer, const kglMarkup *m) {
  if (writer->version != 6) return 0;
  for (const kglMarkupReference *r = m->references; r; r = r->next) {
    // A reference with neither of these two bits set gets no record.
    if (!(r->flags & 0x6)) continue;
    // One byte for the flags, then the strings that are present. Size and writes test the same
    // pointers.
    uint64_t size = 1 + (r->path ? ikvfOlSymbolSize(writer, r->path) : 0) +
                    (r->ids ? ikvfOlSymbolSize(writer, r->ids) : 0);
    if (ikvfOlBegin(writer, KVF_OL_REFERENCE, size, -1) < 0 ||
        ikvfOlU8(writer, KVF_OL_FLAGS, -1, r->flags) < 0 ||
        (r->path && ikvfOlSymbolString(writer, KVF_OL_PATH, -1, r->path) < 0) ||
        (r->ids && ikvfOlSymbolString(writer, KVF_OL_ID, -1, r->ids) < 0) ||
        ikvfOlEnd(writer, KVF_OL_REFERENCE) < 0)
      return -1;
  }
  return 0;
}

uint64_t valueSize(const kvfOlWriter *writer, const kpgPropertyValue *v) {
  // Bytes by property type. The type must not exceed KPG_PROPERTY_UCHAR, which propertiesWrite
  // checks before calling. Strings have no fixed size and are measured instead.
  static const uint64_t sizes[] = {0, 4, 8, 1, 2, 4, 1};
  return v->type == KPG_PROPERTY_STRING ? ikvfOlSymbolSize(writer, v->value.s) : sizes[v->type];
}

int valueWrite(kvfOlWriter *writer, const kpgPropertyValue *v) {
  switch (v->type) {
    case KPG_PROPERTY_STRING:
      return ikvfOlSymbolString(writer, KVF_OL_VALUE, -1, v->value.s);
    case KPG_PROPERTY_FLOAT:
      return ikvfOlFloat(writer, KVF_OL_VALUE, -1, v->value.f);
    case KPG_PROPERTY_DOUBLE:
      return ikvfOlDoubleArray(writer, KVF_OL_VALUE, -1, 1, &v->value.d);
    case KPG_PROPERTY_SHORT:
      return ikvfOlU16(writer, KVF_OL_VALUE, -1, static_cast<uint16_t>(v->value.h));
    case KPG_PROPERTY_INT:
      return ikvfOlI32(writer, KVF_OL_VALUE, -1, v->value.i);
    case KPG_PROPERTY_CHAR:
      return ikvfOlU8(writer, KVF_OL_VALUE, -1, static_cast<uint8_t>(v->value.c));
    default:
      // The unsigned char is the one type left for this branch, given the check in
      // propertiesWrite.
      return ikvfOlU8(writer, KVF_OL_VALUE, -1, v->value.uc);
  }
}

int propertiesWrite(kvfOlWriter *writer, const kglMarkup *m) {
  for (const kpgProperty *p = m->properties; p; p = p->next) {
    const kpgPropertyValue *v = p->value;
    // Properties without a value or with a type beyond the known ones are skipped, which also
    // keeps valueSize inside its table.
    if (!v || v->type > KPG_PROPERTY_UCHAR) continue;
    uint64_t size = ikvfOlSymbolSize(writer, p->name) + 1 + valueSize(writer, v);
    if (ikvfOlBegin(writer, KVF_OL_PROPERTY, size, -1) < 0 ||
        ikvfOlSymbolString(writer, KVF_OL_NAME, -1, p->name) < 0 ||
        ikvfOlU8(writer, KVF_OL_FLAGS, -1, v->type) < 0 || valueWrite(writer, v) < 0 ||
        ikvfOlEnd(writer, KVF_OL_PROPERTY) < 0)
      return -1;
  }
  return 0;
}

int textItemWrite(kvfOlWriter *writer, const kglMarkupText *t) {
  // The 49 bytes are three float vectors (36), text height, rotation angle and appearance index
  // (12) and the placement byte.
  if (ikvfOlBegin(writer, KVF_OL_MARKUP_TEXT, ikvfOlStringSize(writer, t->text) + 49, -1) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_POINT, -1, 3, t->point) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_AXIS_X, -1, 3, t->axisX) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_AXIS_Y, -1, 3, t->axisY) < 0 ||
      ikvfOlFloat(writer, KVF_OL_TEXT_HEIGHT, -1, t->textHeight) < 0 ||
      ikvfOlFloat(writer, KVF_OL_ROTATION_ANGLE, -1, t->rotationAngle) < 0 ||
      ikvfOlI32(writer, KVF_OL_APPEARANCE, -1, ikvfOlAppearanceIndex(writer, t->appearance)) < 0 ||
      ikvfOlU8(writer, KVF_OL_PLACEMENT, -1, t->placement) < 0 ||
      ikvfOlString(writer, KVF_OL_TEXT, -1, t->text) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_MARKUP_TEXT);
}

// ---- level-of-detail merge of planar and screen markups -----------------------------------

struct Merge {
  // What mergeLods changed, kept so that restoreLods can undo it after the write.
  kotLodGroup *group = nullptr;
  // The level that receives the objects; null if nothing was merged.
  kotLod *target = nullptr;
  // The target's centre and its flag as they were before setCentre changed them.
  float centre[3] = {0, 0, 0};
  uint8_t hadCentre = 0;
  std::vector<std::pair<kotObject *, kotLod *>> moved; // object, the LOD it came from
  // Levels taken out of the group but not deleted, to be appended again later.
  std::vector<kotLod *> unlinked;
  // Set only when the merge is temporary; otherwise restoreLods does nothing.
  bool restore = false;
};

bool hasObjects(const kotLod *lod) { return lod && lod->objects; }

void moveObjects(Merge &merge, kotLod *from, uint8_t decal) {
  // Takes the first object each time instead of following next, because adding an object to the
  // target changes its links. The loop ends only as kotLodAddObject empties the source, so a
  // source that is the target has to break out.
  for (kotObject *o = from->objects; o; o = from->objects) {
    o->markupPart = decal;
    if (from == merge.target) break;
    kotLodAddObject(merge.target, o);
    // The source level is recorded with the object, since text and arrow objects end up together
    // in one target.
    merge.moved.emplace_back(o, from);
  }
}

void markDecal(kotLod *lod, uint8_t decal) {
  for (kotObject *o = lod->objects; o; o = o->next) o->markupPart = decal;
}

void setCentre(Merge &merge, const kglMarkup *m, bool dimensionRule) {
  // The old centre has to be saved before either branch below changes it.
  merge.hadCentre = merge.target->hasCentre;
  std::copy(merge.target->centre, merge.target->centre + 3, merge.centre);
  bool planar = (m->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_PLANAR;
  bool otherLeaders = planar && m->leaderCount > 0 && (m->flags & 0xFF) != DIMENSION;
  // Under this rule a planar markup with leaders, unless it is a dimension, is written without a
  // centre. In the other cases the centre becomes the markup's own point.
  if (dimensionRule && otherLeaders) {
    merge.target->hasCentre = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) merge.target->centre[i] = static_cast<float>(m->point[i]);
  merge.target->hasCentre = 1;
}

// Brings the markup's levels together for the write and returns what is needed to undo it. There
// are two cases: a text level with objects is merged for the time of the write only, while a
// planar markup whose text is held as text items is changed for good.
Merge mergeLods(kglMarkup *m) {
  Merge merge;
  merge.group = m->mesh;
  if (!merge.group) return merge;
  kotLod *leader = kglMarkupFindLod(m, 0, 0), *text = kglMarkupFindLod(m, 1, 0),
         *arrow = kglMarkupFindLod(m, 2, 0);
  if (hasObjects(text)) {
    merge.restore = true;
    // Without a leader level the text level itself is the target, and only the arrows are moved.
    merge.target = leader ? leader : text;
    markDecal(text, 1);
    if (leader) {
      moveObjects(merge, text, 1);
      // The emptied level is unlinked so that it is not written with the mesh. It is kept in the
      // list, as restoreLods needs it back.
      kotLodUnlink(text);
      merge.unlinked.push_back(text);
    }
    if (hasObjects(arrow)) {
      markDecal(arrow, 2);
      moveObjects(merge, arrow, 2);
      kotLodUnlink(arrow);
      merge.unlinked.push_back(arrow);
    }
    setCentre(merge, m, true);
    return merge;
  }
  bool planar = (m->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_PLANAR;
  // From here the text level has no objects. Only a planar markup with text items and at least one
  // level goes on.
  if (!m->texts || !planar || !merge.group->lods) return merge;
  // If there is just an arrow level, it becomes the target and nothing moves; only its centre is
  // set.
  merge.target = leader ? leader : arrow;
  if (!merge.target) return merge;
  if (leader && arrow) {
    markDecal(arrow, 2);
    moveObjects(merge, arrow, 2);
    kotLodUnlink(arrow);
    kotLodDelete(arrow); // the merge stays: the emptied level goes
  }
  setCentre(merge, m, false);
  // The entries point to the deleted arrow level and must not be used again. restore is still
  // false, so restoreLods leaves this merge alone.
  merge.moved.clear();
  return merge;
}

void restoreLods(Merge &merge) {
  if (!merge.restore) return;
  // The levels rejoin the group at this point and get their objects back in the order they were
  // moved. The part marks set on the objects stay as they are.
  for (kotLod *lod : merge.unlinked) kotLodGroupAppendLod(merge.group, lod);
  for (auto &[object, from] : merge.moved) kotLodAddObject(from, object);
  std::copy(merge.centre, merge.centre + 3, merge.target->centre);
  merge.target->hasCentre = merge.hadCentre;
}

// ---- markups ------------------------------------------------------------------------------

int faceHead(kvfOlWriter *writer, const kglMarkup *m) {
  // The 13 bytes are three 32-bit integers and the sense byte: no appearance, no surface, no
  // loops. The face record is left open for further records, so the caller has to end it with
  // ikvfOlEnd.
  if (ikvfOlBegin(writer, KVF_OL_FACE, 13, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_APPEARANCE, -1, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_SURFACE, -1, -1) < 0 ||
      ikvfOlU8(writer, KVF_OL_SURFACE_SENSE, -1, 0) < 0 ||
      ikvfOlI32(writer, KVF_OL_LOOP_COUNT, -1, 0) < 0)
    return -1;
  return ikvfOlAttributeUseWrite(writer, &m->attributes);
}

// Writes a planar or screen markup as a face. Failures are carried in result and not returned at
// once, because restoreLods must run on every path; an early return would leave the caller's mesh
// merged.
int drawnWrite(kvfOlWriter *writer, kglMarkup *m) {
  Merge merge = mergeLods(m);
  int result = faceHead(writer, m);
  if (result == 0)
    result = propertiesWrite(writer, m) < 0 || referencesWrite(writer, m) < 0 ||
                     (writer->version == 6 && leadersWrite(writer, m) < 0) ||
                     (m->mesh && ikvfOlMeshWrite(writer, m->mesh) < 0)
                 ? -1
                 : 0;
  for (const kglMarkupText *t = m->texts; result == 0 && t; t = t->next)
    if (t->text && textItemWrite(writer, t) < 0) result = -1;
  if (result == 0) result = ikvfOlEnd(writer, KVF_OL_FACE);
  restoreLods(merge);
  return result;
}

int floatingWrite(kvfOlWriter *writer, kglMarkup *m) {
  int tag = floatingTag(m->flags & 0xFF);
  if (tag < 0) return 0; // no record for these types
  // The text is converted to the output character set first: the version 6
  // and 7 forms put bytes of that set (such as 0xB0) in place of the codes.
  std::string text;
  bool has = ikvfOlConvert(m->text, &text);
  // writer->version is a code, not the version number of the text form: 1 selects the version 6
  // form and 2 the version 7 form.
  if (has && writer->version == 1) text = ikvfOlMarkupTextToV6(text.c_str());
  if (has && writer->version == 2) text = ikvfOlMarkupTextToV7(text.c_str());
  // Measured after the conversion, which changes the length: a 4-byte count, the characters and a
  // closing byte, or the count alone when there is no text.
  uint64_t textSize = has ? 4 + text.size() + 1 : 4;
  float point[3] = {static_cast<float>(m->point[0]), static_cast<float>(m->point[1]),
                    static_cast<float>(m->point[2])};
  // The 13 bytes are the point's three floats and the placement byte. With the text "A1" the size
  // is 7 + 13 = 20. Attributes, properties, references and leaders are not counted in it, but come
  // before the record is ended.
  if (ikvfOlBegin(writer, tag, textSize + 13, -1) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_POINT, -1, 3, point) < 0 ||
      ikvfOlU8(writer, KVF_OL_PLACEMENT, -1, (m->flags >> 16) & 0xF) < 0 ||
      ikvfOlStringBytes(writer, KVF_OL_TEXT, -1, has ? &text : nullptr) < 0 ||
      ikvfOlAttributeUseWrite(writer, &m->attributes) < 0 || propertiesWrite(writer, m) < 0 ||
      referencesWrite(writer, m) < 0 || leadersWrite(writer, m) < 0)
    return -1;
  return ikvfOlEnd(writer, tag);
}

} // namespace

// Chooses the record by the draw type in the flags. Other draw types write nothing and return 0,
// so a caller cannot tell them from a written markup.
int ikvfOlMarkupWrite(kvfOlWriter *writer, kglMarkup *m) {
  m->flags &= ~TRANSIENT;
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing markup:\n");
  switch (m->flags & KGL_MARKUP_DRAW_MASK) {
    case KGL_MARKUP_FLOATING:
      return floatingWrite(writer, m);
    case KGL_MARKUP_PLACEMENT:
      if (faceHead(writer, m) < 0) return -1;
      return ikvfOlEnd(writer, KVF_OL_FACE);
    case KGL_MARKUP_PLANAR:
    case KGL_MARKUP_SCREEN:
      return drawnWrite(writer, m);
    default:
      return 0;
  }
}

int ikvfOlMarkupsWrite(kvfOlWriter *writer, kglShell *shell) {
  for (kglMarkup *m = shell->markups; m; m = m->next)
    if (ikvfOlMarkupWrite(writer, m) < 0) return -1;
  return 0;
}

// ---- markup text of versions 6 and 7 ------------------------------------------------------

std::string ikvfOlMarkupTextToV7(const char *text) {
  std::string out;
  for (const char *p = text ? text : ""; *p;) {
    if (std::strncmp(p, "%1SD", 4) == 0 || std::strncmp(p, "%1SP", 4) == 0) {
      out += static_cast<char>(p[3] == 'D' ? 0xB0 : 0xB1);
      p += 4;
    } else {
      out += *p++;
    }
  }
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Converted Markup text [%s] -> [%s]\n", text ? text : "",
               out.c_str());
  return out;
}

std::string ikvfOlMarkupTextToV6(const char *text) {
  // Tells whether a superscript or subscript is open, since the same code is written differently
  // depending on it. "x%+2%#" becomes x\\S2^; and "x%-2%#" becomes x\\S^2; while "%+a%-b%#" gives
  // \\Sa^b; with both parts in one group.
  enum { NONE, SUPER, SUB } mode = NONE;
  std::string out;
  const char *source = text ? text : "";
  size_t length = std::strlen(source);
  auto last = [&]() { return out.empty() ? '\0' : out.back(); };
  for (size_t i = 0; i < length;) {
    char c = source[i];
    if (c != '%') {
      // A second backslash in a row is followed by the separator %%Z if more text comes. Otherwise
      // a literal pair before an S would look like the opening of a superscript. The test has to
      // come before c is added to the output.
      bool doubled = c == '\\' && last() == '\\' && i + 1 < length;
      out += c;
      if (doubled) out += "%%Z";
      ++i;
      continue;
    }
    // "%", an optional decimal count, the code and count characters of argument.
    size_t j = i + 1;
    size_t count = 0;
    // The limit on count keeps a long run of digits from overflowing it.
    while (j < length && source[j] >= '0' && source[j] <= '9' && count < 1000)
      count = count * 10 + static_cast<size_t>(source[j++] - '0');
    // A "%" at the end of the text with no code after it is dropped.
    if (j >= length) break;
    char code = source[j++];
    // The argument is cut to what is left of the text. For "%1SD" the count is 1, the code S and
    // the argument "D".
    std::string argument(source + j, std::min(count, length - j));
    j += argument.size();
    switch (code) {
      case '#':
        if (mode == NONE)
          kpgError(11142, 1, "Termination of subscript when not in this mode [%s]\n", source);
        else
          out += mode == SUPER ? "^;" : ";";
        mode = NONE;
        break;
      case '%': {
        // Two literal percent signs in a row get the separator as well, unless the text ends
        // there.
        bool again = last() == '%' && j < length;
        out += '%';
        if (again) out += "%%Z";
        break;
      }
      case 'Z':
        out += "%%Z";
        break;
      case '+':
        // A superscript cannot follow an open subscript either; the code is reported and dropped,
        // and the mode stays.
        if (mode != NONE) {
          kpgError(11140, 1, "Change to superscript when already in this mode [%s]\n", source);
          break;
        }
        out += "\\\\S";
        mode = SUPER;
        break;
      case '-':
        if (mode == SUB) {
          kpgError(11141, 1, "Change to subscript when already in this mode [%s]\n", source);
          break;
        }
        // From an open superscript only the ^ is needed, which makes the subscript the lower part
        // of the same group.
        out += mode == NONE ? "\\\\S^" : "^";
        mode = SUB;
        break;
      case 'S':
        if (argument == "D")
          out += static_cast<char>(0xB0);
        else if (argument == "P")
          out += static_cast<char>(0xB1);
        else
          out += "%%S" + argument;
        break;
      case '|':
        out += "%%v";
        break;
      // An unknown code disappears together with its argument.
      default:
        break;
    }
    i = j;
  }
  // An open mode is reported but not closed in the output.
  if (mode != NONE) kpgError(11143, 1, "Missing termination of subscript mode [%s]\n", source);
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Converted Markup text [%s] -> [%s]\n", source, out.c_str());
  return out;
}
