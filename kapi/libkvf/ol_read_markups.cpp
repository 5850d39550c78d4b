// The OL reader's annotations and datums of a shell: markup elements (notes,
// dimensions, tolerances, surface finishes, datum labels) with their leaders,
// geometry references and properties; faces that carry a "!qxType" value,
// which become planar, screen or placement markups at their end; markup text
// items; datum points, axes and coordinate systems. All are linked into the
// shell as they are read: nothing waits for the resolution pass.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "ikvf.h"
#include "kvf_olread.h"

namespace {

constexpr int KVF_OL_PLACEMENT = 134, KVF_OL_TEXT = 166, KVF_OL_WEIGHT = 177,
              KVF_OL_START_ARROW = 159, KVF_OL_END_ARROW = 91, KVF_OL_PATH = 215,
              KVF_OL_MESH_INDEX = 216, KVF_OL_TEXT_HEIGHT = 218, KVF_OL_ROTATION_ANGLE = 219;
// POINT_SET marks a markup whose point has been filled in, by kol6ReadMarkup or from a level's
// centre in takeMesh. PENDING_LEADERS marks one that got its leaders from the reader's pending
// array.
constexpr uint32_t POINT_SET = 0x8000, PENDING_LEADERS = 0x100000;

// Leaders and text items name appearances by index: an index outside the
// table gives none, without a message.
kappAppearance *appearanceOf(const kol6Reader *r, int32_t index) {
  // In direct mode the answer is null whatever the index. The sign is tested before the cast,
  // because -1, the default for "none" in LeaderValues, would become a huge size_t.
  if (index < 0 || r->direct || static_cast<size_t>(index) >= r->appearances.size()) return nullptr;
  return r->appearances[static_cast<size_t>(index)];
}

const char *updatedPath(kol6Reader *r, const char *path) {
  // Null stays null, so callers can pass an optional path without testing it. A path that has no
  // update comes back as the same pointer.
  if (!path) return nullptr;
  const char *update = kvfFileFindCompRefUpdate(r->file, path);
  return update ? kpgStringIntern(update, 1) : path;
}

// A reference's flags, path and id between braces.
int referenceRead(kol6Reader *r, uint8_t *flags, const char **path, const char **id) {
  *path = *id = nullptr;
  // The flags are read first because they decide what follows: 0x2 a path, 0x4 an id. A string
  // whose bit is missing stays null, and callers must expect that.
  if (kol6Open(r) < 0 || kol6ReadByte(r, KVF_OL_FLAGS, flags) < 0 ||
      ((*flags & 0x2) && kol6ReadSymbolString(r, KVF_OL_PATH, path) < 0) ||
      ((*flags & 0x4) && kol6ReadSymbolString(r, KVF_OL_ID, id) < 0) || kol6Close(r) < 0)
    return -1;
  return 0;
}

void doublesOf(const float *in, double *out, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[i];
}

} // namespace

// ---- leaders and text items -----------------------------------------------------------------

namespace {

// A leader is parsed into this struct before its target is touched, so a failed read leaves
// neither the markup nor the pending array half changed. The defaults stand for whatever the file
// leaves out.
struct LeaderValues {
  uint8_t start = 0, end = 0, flags = 0;
  std::vector<double> points; // three per point
  const char *path = nullptr, *id = nullptr;
  float second[3] = {0, 0, 0};
  // -1 means no appearance: appearanceOf turns it into null.
  int32_t secondAppearance = -1, appearance = -1;
  // Positions in the object list of the face's first level, for the start and end arrow; objectAt
  // gives null for -1.
  int32_t meshIndex[2] = {-1, -1};
};

int leaderValuesRead(kol6Reader *r, LeaderValues *l) {
  uint8_t weight, lineStyle;
  int32_t n;
  // Weight and line style are read just to get past them; no field keeps them. The count is
  // checked against 12 bytes a point, its three floats, before the loop trusts it.
  if (kol6Open(r) < 0 || kol6ReadByte(r, KVF_OL_START_ARROW, &l->start) < 0 ||
      kol6ReadByte(r, KVF_OL_END_ARROW, &l->end) < 0 ||
      kol6ReadByte(r, KVF_OL_WEIGHT, &weight) < 0 ||
      kol6ReadByte(r, KVF_OL_LINE_STYLE, &lineStyle) < 0 ||
      kol6ReadInt(r, KVF_OL_POINT_COUNT, &n) < 0 || kol6CountFits(r, "Point count", n, 12) < 0)
    return -1;
  for (int32_t i = 0; i < n; ++i) {
    float p[3];
    if (kol6ReadFloats(r, KVF_OL_POINT, 3, p) < 0) return -1;
    l->points.insert(l->points.end(), p, p + 3);
  }
  // Files of other versions end the leader after its points, so flags stay 0 and the optional
  // fields keep their defaults.
  if (r->version == 9) {
    // Each bit announces one optional part, and the parts come in this fixed order. With flags
    // 0x12, for example, a path (0x2) and then an appearance (0x10) are read, and the id, second
    // point and mesh indices keep their defaults.
    if (kol6ReadByte(r, KVF_OL_FLAGS, &l->flags) < 0 ||
        ((l->flags & 0x2) && kol6ReadSymbolString(r, KVF_OL_PATH, &l->path) < 0) ||
        ((l->flags & 0x4) && kol6ReadSymbolString(r, KVF_OL_ID, &l->id) < 0) ||
        ((l->flags & 0x8) && (kol6ReadFloats(r, KVF_OL_POINT, 3, l->second) < 0 ||
                              kol6ReadInt(r, KVF_OL_APPEARANCE, &l->secondAppearance) < 0)) ||
        ((l->flags & 0x10) && kol6ReadInt(r, KVF_OL_APPEARANCE, &l->appearance) < 0) ||
        ((l->flags & 0x40) && kol6ReadInts(r, KVF_OL_MESH_INDEX, 2, l->meshIndex) < 0))
      return -1;
  }
  if (kol6Close(r) < 0) return -1;
  l->path = updatedPath(r, l->path);
  return 0;
}

// The fields a leader takes besides its points and arrow types.
void leaderFill(kol6Reader *r, const LeaderValues &v, kglLeader *l) {
  // The flags must go along with the values: a missing second point is stored as 0,0,0, and bit
  // 0x8 is what tells it from a real point at the origin.
  l->flags = v.flags;
  l->path = v.path;
  l->id = v.id;
  doublesOf(v.second, l->point, 3);
  l->pointAppearance = appearanceOf(r, v.secondAppearance);
}

} // namespace

// Works in two ways. With a markup the leader is added to it directly, and pending and count are
// not touched and may be null. Without one it is appended to the pending array, since a face's
// markup is not made until kol6FaceToMarkup runs.
int kol6ReadLeader(kol6Reader *r, kglMarkup *markup, kglLeader **pending, int32_t *count) {
  LeaderValues v;
  if (leaderValuesRead(r, &v) < 0) return -1;
  // The vector is flat, three doubles a point: 6 values make 2 points, and the cast below views
  // them as rows of three.
  int n = static_cast<int>(v.points.size() / 3);
  const double(*points)[3] = reinterpret_cast<const double(*)[3]>(v.points.data());
  kappAppearance *appearance = appearanceOf(r, v.appearance);
  if (markup) {
    kglLeader *l = kglMarkupAddPointLeader(markup, v.start, v.end, appearance, n, points);
    leaderFill(r, v, l);
    return 0;
  }
  *pending = static_cast<kglLeader *>(
      std::realloc(*pending, sizeof(kglLeader) * (static_cast<size_t>(*count) + 1)));
  // This reference is good until the next call, whose realloc may move the array.
  kglLeader &l = (*pending)[(*count)++];
  // realloc leaves the new entry uninitialised; cleared here, a leader without points keeps a null
  // array and a count of 0.
  std::memset(&l, 0, sizeof l);
  l.appearance = appearance;
  l.end0Type = v.start;
  l.end1Type = v.end;
  if (n > 0) {
    // The entry needs a block of its own, as the vector in v is gone when this function returns.
    l.points = static_cast<double(*)[3]>(std::malloc(sizeof(double[3]) * static_cast<size_t>(n)));
    std::memcpy(l.points, points, sizeof(double[3]) * static_cast<size_t>(n));
    l.pointCount = n;
  }
  leaderFill(r, v, &l);
  // The arrow meshes are found by this pair when the face's mesh is known.
  l.arrow0 = reinterpret_cast<kotObject *>(static_cast<intptr_t>(v.meshIndex[0]));
  // Until takeMesh replaces them, both arrow fields hold plain numbers, not addresses, and must
  // not be followed. The number 2 stands for the third object in the level's list.
  l.arrow1 = reinterpret_cast<kotObject *>(static_cast<intptr_t>(v.meshIndex[1]));
  return 0;
}

// The item is created after the last read that can fail, so the error returns have nothing to free
// and leave *out null.
int kol6ReadMarkupText(kol6Reader *r, kglMarkupText **out) {
  *out = nullptr;
  // Laid out as point 0 to 2, X axis 3 to 5, Y axis 6 to 8, text height 9 and rotation angle 10.
  float values[11];
  int32_t appearance;
  uint8_t placement;
  if (kol6Open(r) < 0 || kol6ReadFloats(r, KVF_OL_POINT, 3, values) < 0 ||
      kol6ReadFloats(r, KVF_OL_AXIS_X, 3, values + 3) < 0 ||
      kol6ReadFloats(r, KVF_OL_AXIS_Y, 3, values + 6) < 0 ||
      kol6ReadFloats(r, KVF_OL_TEXT_HEIGHT, 1, values + 9) < 0 ||
      kol6ReadFloats(r, KVF_OL_ROTATION_ANGLE, 1, values + 10) < 0 ||
      kol6ReadInt(r, KVF_OL_APPEARANCE, &appearance) < 0 ||
      kol6ReadByte(r, KVF_OL_PLACEMENT, &placement) < 0)
    return -1;
  int length = kol6ReadStringValue(r, KVF_OL_TEXT);
  if (length < 0) return -1;
  // The text is copied out of the reader's buffer at once, because reading further values or
  // children may overwrite it.
  std::string text = length > 0 ? r->buffer : "";
  // The callback answers 1 for each tag, as the other callbacks do for a tag they do not handle,
  // so nothing below the item is kept.
  if (kol6ValuesDone(r) < 0 || kol6ReadChildren(
                                   r, [](kol6Reader *, int, void *) { return 1; }, nullptr) < 0)
    return -1;
  kglMarkupText *item = kglMarkupTextCreate();
  std::memcpy(item->point, values, sizeof item->point);
  std::memcpy(item->axisX, values + 3, sizeof item->axisX);
  std::memcpy(item->axisY, values + 6, sizeof item->axisY);
  item->textHeight = values[9];
  item->rotationAngle = values[10];
  item->appearance = appearanceOf(r, appearance);
  item->placement = placement;
  if (!text.empty()) kglMarkupTextSetText(item, text.c_str());
  *out = item;
  return 0;
}

// ---- old markup text ------------------------------------------------------------------------

std::string kol6ConvertOldMarkupText(const char *text) {
  // The mode tracks a stacked text, so that its separators count as such inside it alone. Two
  // backslashes followed by S1^2; become %+1%-2%#, while a ^ or ; in plain text is copied as it
  // is.
  enum { PLAIN, NUMERATOR, DENOMINATOR } mode = PLAIN;
  std::string out;
  for (const char *p = text ? text : ""; *p;) {
    // The test of p[2] comes last and keeps the code from looking past the terminator: a %% that
    // ends the text falls through and is copied unchanged.
    if (p[0] == '%' && p[1] == '%' && p[2]) {
      char c = p[2];
      if (c == 'Z') {
        // This code has no counterpart in the new notation and is dropped without output.
        p += 3;
      } else if (c == 'v') {
        out += "%|";
        p += 3;
      } else if (c == 'S' && p[3]) {
        // The character after the S belongs to the code, so four characters are used up. Where the
        // text ends at the S, the branch below copies it unchanged instead.
        out += "%1S";
        out += p[3];
        p += 4;
      } else {
        // Moving on by one keeps a code that starts at the second percent: %%%v gives one % and
        // then %| for the remaining %%v.
        out += '%';
        p += 1; // the second percent and what follows are read as they come
      }
    } else if (p[0] == '\\' && p[1] == '\\' && p[2] == 'S') {
      out += "%+";
      mode = NUMERATOR;
      p += 3;
    } else if (*p == '^' && mode == NUMERATOR) {
      out += "%-";
      mode = DENOMINATOR;
      ++p;
    } else if ((*p == ';' || *p == '\n') && mode == DENOMINATOR) {
      // The terminator is swallowed, a newline as well as a semicolon. A semicolon in the
      // numerator does not end the stack and is copied.
      out += "%#";
      mode = PLAIN;
      ++p;
    } else {
      out += *p++;
    }
  }
  // A stack still open at the end of the text is closed here, so each %+ written has its %#.
  if (mode != PLAIN) out += "%#";
  return out;
}

// ---- markup elements ------------------------------------------------------------------------

namespace {

int markupChild(kol6Reader *r, int tag, void *context) {
  kglMarkup *m = static_cast<kglMarkup *>(context);
  switch (tag) {
    case KVF_OL_ATTRIBUTE_USE:
      return kol6ReadAttributeUse(r, &m->attributes);
    case KVF_OL_LEADER_LINE:
      return kol6ReadLeader(r, m, nullptr, nullptr);
    case KVF_OL_REFERENCE: {
      uint8_t flags;
      const char *path, *id;
      if (referenceRead(r, &flags, &path, &id) < 0) return -1;
      // Path and id may each be null here, depending on the flags. Bit 0x1 is handed on
      // separately, as it announces no string.
      kglMarkupAddGeometryRef(m, path, id, flags & 0x1);
      return 0;
    }
    case KVF_OL_PROPERTY:
      return kol6ReadProperty(r, &m->properties);
    default:
      return 1;
  }
}

} // namespace

int kol6ReadMarkup(kol6Reader *r, kglShell *shell, int type) {
  float point[3];
  uint8_t placement;
  if (kol6Open(r) < 0 || kol6ReadFloats(r, KVF_OL_POINT, 3, point) < 0 ||
      kol6ReadByte(r, KVF_OL_PLACEMENT, &placement) < 0)
    return -1;
  int length = kol6ReadStringValue(r, KVF_OL_TEXT);
  if (length < 0) return -1;
  kglMarkup *m = kglMarkupCreate();
  // Replaces the type in bits 0 to 7 and the placement in bits 16 to 19, and keeps what else
  // kglMarkupCreate has set. Type 3 with placement 2 gives 0x28003, POINT_SET included.
  m->flags = (m->flags & ~0xF00FFu) | static_cast<uint32_t>(type & 0xFF) | POINT_SET |
             (static_cast<uint32_t>(placement & 0xF) << 16);
  doublesOf(point, m->point, 3);
  if (length > 0 && r->buffer[0]) {
    // Version 6 files hold the old notation of stacked text and symbols.
    std::string text = r->version == 6 ? kol6ConvertOldMarkupText(r->buffer) : r->buffer;
    kglMarkupSetText(m, text.c_str());
  }
  // From here on the shell holds the markup, so the error return below must not free it. No return
  // lies between its creation and this line.
  kglShellAddMarkup(shell, m);
  if (kol6ValuesDone(r) < 0) return -1;
  // The result is held back so that the property list is put in order even when a child fails.
  int result = kol6ReadChildren(r, markupChild, m);
  // The property adder puts the newest first: kept in the file's order.
  m->properties = kotListReverse(m->properties);
  return result;
}

// ---- markups stored as faces ----------------------------------------------------------------

void kol6PendingMarkupFree(kol6Reader *r) {
  // Frees what is still pending after a face. Whoever takes something over from here must null its
  // field, as takeText and takeMesh do, or it would be freed twice.
  kol6PendingMarkup &p = r->pending;
  kglLeaderArrayFree(p.leaders, p.leaderCount);
  kglMarkupTextFree(p.text);
  while (kglMarkupReference *ref = p.references) {
    // The link is read before its node goes. The path and ids strings are not freed with it.
    p.references = ref->next;
    std::free(ref);
  }
  kpgPropertyListFree(p.properties);
  // The reset also takes back the referenced mark, which would otherwise keep the next face from
  // becoming a markup.
  p = kol6PendingMarkup{};
}

// Gathers a face's markup parts in r->pending; the face itself is not used, as the kind of markup
// is not settled until kol6FaceToMarkup. Tags other than the first three are taken as references,
// so the caller must pass no foreign ones.
int kol6ReadFaceMarkupChild(kol6Reader *r, kglFace *, int tag) {
  kol6PendingMarkup &p = r->pending;
  switch (tag) {
    case KVF_OL_LEADER_LINE:
      if (kol6ReadLeader(r, nullptr, &p.leaders, &p.leaderCount) == 0) return 0;
      // One bad leader drops those gathered before it too. Pointer and count are cleared together,
      // so that a later kol6PendingMarkupFree finds an empty array.
      kglLeaderArrayFree(p.leaders, p.leaderCount);
      p.leaders = nullptr;
      p.leaderCount = 0;
      return -1;
    case KVF_OL_MARKUP_TEXT: {
      kglMarkupText *item;
      if (kol6ReadMarkupText(r, &item) < 0) return -1;
      // A face keeps one text item, the last. The earlier one is freed after the new one has been
      // read, so a failed read leaves it in place.
      kglMarkupTextFree(p.text);
      p.text = item;
      return 0;
    }
    case KVF_OL_PROPERTY:
      return kol6ReadProperty(r, &p.properties);
    default: { // reference
      uint8_t flags;
      const char *path, *id;
      if (referenceRead(r, &flags, &path, &id) < 0) return -1;
      // With flags 0 or 1 neither path nor id was read, so there is nothing to refer to.
      if (flags < 2) return 0;
      auto *ref = static_cast<kglMarkupReference *>(std::calloc(1, sizeof(kglMarkupReference)));
      ref->flags = flags;
      ref->path = updatedPath(r, path);
      ref->ids = id;
      ref->next = p.references;
      p.references = ref;
      return 0;
    }
  }
}

namespace {

kotObject *objectAt(kotLod *lod, intptr_t index) {
  kotObject *o = lod->objects;
  for (intptr_t i = 0; o && i < index; ++i) o = o->next;
  // An index past the end has run the loop to a null object; a negative one skips the loop and
  // must not yield the first object.
  return index < 0 ? nullptr : o;
}

void takeText(kol6Reader *r, kglMarkup *m) {
  if (!r->pending.text) return;
  kglMarkupAddText(m, r->pending.text);
  // The markup has the item now; clearing the field keeps kol6PendingMarkupFree from freeing it.
  r->pending.text = nullptr;
}

// The face's objects sorted into the markup's levels by their decal mark:
// all text (1) makes the whole level the text; otherwise text and arrows (2)
// move to levels of their own.
void sortObjects(kglMarkup *m, kotLod *lod) {
  // An empty list would count as all text, so takeMesh calls this with at least one object
  // present.
  bool allText = true;
  for (kotObject *o = lod->objects; o; o = o->next) allText &= o->markupPart == 1;
  if (allText) {
    lod->key = 1;
    return;
  }
  lod->key = 0;
  for (kotObject *o = lod->objects, *next; o; o = next) {
    // The successor is saved first, because adding o to another level changes its link.
    next = o->next;
    if (o->markupPart == 1 || o->markupPart == 2)
      kotLodAddObject(kglMarkupFindLod(m, o->markupPart, 1), o);
  }
  // With parts 1, 1 and 2 each object moves away and the empty level is deleted; with 0 and 1 it
  // stays and holds the first. The caller must not use lod after this.
  if (!lod->objects) kotLodDelete(lod);
}

// Planar and screen markups: the face's tessellation becomes the markup's.
void takeMesh(kol6Reader *r, kglFace *face, kglMarkup *m) {
  kol6PendingMarkup &p = r->pending;
  kotLodGroup *mesh = face->mesh;
  kotLod *lod = mesh ? mesh->lods : nullptr;
  if (lod) {
    // The group made with the markup gives way to the face's. The face's pointer is then cleared,
    // because kol6FaceToMarkup destroys the face while the markup goes on using the mesh.
    kotLodGroupDelete(m->mesh);
    m->mesh = mesh;
    face->mesh = nullptr;
    if (lod->hasCentre) {
      doublesOf(lod->centre, m->point, 3);
      m->flags |= POINT_SET;
      lod->hasCentre = 0;
    }
    // The arrow numbers count along the list as it was read, so they must be turned into pointers
    // before sortObjects moves objects to other levels or deletes this one.
    for (int i = 0; i < p.leaderCount; ++i) {
      kglLeader &l = p.leaders[i];
      l.arrow0 = objectAt(lod, reinterpret_cast<intptr_t>(l.arrow0));
      l.arrow1 = objectAt(lod, reinterpret_cast<intptr_t>(l.arrow1));
    }
    if (!lod->objects && !p.text) kpgWarning(1, "Problem in reading Markup\n");
    if (lod->objects) sortObjects(m, lod);
    takeText(r, m);
  } else {
    // Without a level there is nothing to look the numbers up in; they are cleared so that no
    // leader carries one as a pointer.
    for (int i = 0; i < p.leaderCount; ++i) p.leaders[i].arrow0 = p.leaders[i].arrow1 = nullptr;
  }
  // References were prepended as read: kept in the file's order.
  m->references = kotListReverse(p.references);
  p.references = nullptr;
  if (p.leaderCount > 0) {
    kglMarkupAppendLeaders(m, p.leaders, p.leaderCount);
    m->flags |= PENDING_LEADERS;
    kglLeaderArrayFree(p.leaders, p.leaderCount);
    p.leaders = nullptr;
    p.leaderCount = 0;
  }
}

void forgetFace(kglFace *face) {
  if (!kol6Collect.faces || !kol6Collect.faceCount) return;
  // Entries are set to null, not taken out, so the other faces keep their positions in the table.
  for (int32_t i = 0; i < *kol6Collect.faceCount; ++i)
    if ((*kol6Collect.faces)[i] == face) (*kol6Collect.faces)[i] = nullptr;
}

} // namespace

// Returns 1 when the face has been replaced and destroyed, after which the caller must not touch
// it, and 0 when it stays a face.
int kol6FaceToMarkup(kol6Reader *r, kglFace *face, kglShell *shell, const char *type) {
  // A face that names a surface or loops is referred to from the element
  // tables: it stays a face rather than leave them pointing at nothing.
  if (r->pending.referenced) return 0;
  // The value is hexadecimal, and bits 8 to 11 choose the kind. 1203 gives 2, a placement markup;
  // text that is no number gives 0 and leaves the face alone.
  unsigned long d = std::strtoul(type, nullptr, 16);
  kglMarkup *m = nullptr;
  uint32_t wanted = 0;
  switch ((d >> 8) & 0xF) {
    case 1:
      m = kglMarkupCreatePlanar(r->shape->meshGroup);
      wanted = KOL6_OUTPUT_PLANAR;
      break;
    case 2:
      m = kglMarkupCreatePlacement();
      break;
    case 3:
      m = kglMarkupCreateScreen(r->shape->meshGroup);
      wanted = KOL6_OUTPUT_SCREEN;
      break;
    default:
      return 0;
  }
  if (!m) return 0;
  // A placement markup takes no mesh, so its leaders, text and references stay in r->pending until
  // kol6PendingMarkupFree.
  if ((m->flags & KGL_MARKUP_DRAW_MASK) != KGL_MARKUP_PLACEMENT) takeMesh(r, face, m);
  // The low byte and bit 0x1000 come from the face's value: 1203 contributes 0x1003. The kind in
  // bits 8 to 11 is left as the creating function set it.
  m->flags = (m->flags & ~0x10FFu) | static_cast<uint32_t>(d & 0x10FF);
  // The face's attributes go over to the markup in their order (a copy
  // would turn them round).
  std::swap(m->attributes, face->attributes);
  m->properties = kotListReverse(r->pending.properties);
  r->pending.properties = nullptr;
  kglShellAddMarkup(shell, m);
  // Must come before the face is destroyed, or the collected table would keep a pointer to freed
  // memory.
  forgetFace(face);
  kglFaceDestroy(face);
  // A kind that the output does not ask for is still built first, so the face disappears and its
  // pending parts are used up either way. Placement markups leave wanted at 0 and are kept.
  if (wanted && !(r->file->outputFlags & wanted)) kglMarkupDestroy(m);
  return 1;
}

// ---- datums ---------------------------------------------------------------------------------

namespace {

// Flags and colour of a datum; its plain-colour appearance when flag 0x1.
int datumTail(kol6Reader *r, uint8_t *flags, kappAppearance **appearance) {
  uint8_t rgb[3];
  if (kol6ReadByte(r, KVF_OL_FLAGS, flags) < 0 || kol6ReadBytes(r, KVF_OL_COLOR, 3, rgb) < 0 ||
      kol6ValuesDone(r) < 0)
    return -1;
  *appearance = nullptr;
  // The colour bytes are in the file whether or not the bit is set, so they are read above and
  // used just here. A byte of 51 becomes 0.2.
  if (*flags & 0x1) {
    float colour[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    *appearance = kappFileGetColourAppearance(r->file->appearances, colour);
  }
  return 0;
}

int attributesChild(kol6Reader *r, int tag, void *context) {
  if (tag != KVF_OL_ATTRIBUTE_USE) return 1;
  return kol6ReadAttributeUse(r, static_cast<kpgAttributeList *>(context));
}

int pointChildren(kol6Reader *r, kglShell *shell, const double point[3], kappAppearance *a) {
  kglDatumPoint *datum = kglDatumPointCreate(point);
  datum->appearance = a;
  // The datum is linked before its children are read, so a failing child leaves it with the shell
  // and nothing is freed here.
  kglShellAddDatumPoint(shell, datum);
  return kol6ReadChildren(r, attributesChild, &datum->attributes);
}

int axisChild(kol6Reader *r, int tag, void *context) {
  kglDatumAxis *axis = static_cast<kglDatumAxis *>(context);
  if (tag == KVF_OL_ATTRIBUTE_USE) return kol6ReadAttributeUse(r, &axis->attributes);
  if (tag != KVF_OL_EDGELINESTYLE) return 1;
  kglEdgeLineStyle *style;
  if (kol6ReadLineStyleRef(r, &style) < 0) return -1;
  kglDatumAxisSetLineStyle(axis, style);
  return 0;
}

} // namespace

int kol6ReadDatumPoint(kol6Reader *r, kglShell *shell) {
  double point[3];
  uint8_t flags;
  kappAppearance *a;
  if (kol6Open(r) < 0 || r->readReals(r, KVF_OL_POINT, 3, point) < 0 ||
      datumTail(r, &flags, &a) < 0)
    return -1;
  return pointChildren(r, shell, point, a);
}

// Differs from a datum point in that its position is stored as floats and there is no flag or
// colour. The point style is read and dropped, and the point gets no appearance.
int kol6ReadGeomPoint(kol6Reader *r, kglShell *shell) {
  float p[3];
  uint8_t style;
  if (kol6Open(r) < 0 || kol6ReadFloats(r, KVF_OL_POINT, 3, p) < 0 ||
      kol6ReadByte(r, KVF_OL_POINT_STYLE, &style) < 0 || kol6ValuesDone(r) < 0)
    return -1;
  double point[3];
  doublesOf(p, point, 3);
  return pointChildren(r, shell, point, nullptr);
}

int kol6ReadDatumAxis(kol6Reader *r, kglShell *shell) {
  double v[6];
  uint8_t flags;
  kappAppearance *a;
  if (kol6Open(r) < 0 || r->readReals(r, KVF_OL_POINT, 3, v) < 0 ||
      r->readReals(r, KVF_OL_AXIS, 3, v + 3) < 0 || datumTail(r, &flags, &a) < 0)
    return -1;
  // v holds the point in 0 to 2 and the axis in 3 to 5; flag 0x2 is passed on as 1 or 0.
  kglDatumAxis *axis = kglDatumAxisCreate(v, v + 3, (flags & 0x2) ? 1 : 0);
  axis->appearance = a;
  kglShellAddDatumAxis(shell, axis);
  return kol6ReadChildren(r, axisChild, axis);
}

int kol6ReadDatumCsys(kol6Reader *r, kglShell *shell) {
  double v[9];
  uint8_t flags;
  kappAppearance *a;
  if (kol6Open(r) < 0 || r->readReals(r, KVF_OL_POINT, 3, v) < 0 ||
      r->readReals(r, KVF_OL_AXIS_X, 3, v + 3) < 0 ||
      r->readReals(r, KVF_OL_AXIS_Z, 3, v + 6) < 0 || datumTail(r, &flags, &a) < 0)
    return -1;
  // The file gives the X and Z axes alone, so null is passed in the place between them.
  kglDatumCsys *csys = kglDatumCsysCreate(v, v + 3, nullptr, v + 6, (flags & 0x2) ? 1 : 0);
  csys->appearance = a;
  kglShellAddDatumCsys(shell, csys);
  return kol6ReadChildren(r, attributesChild, &csys->attributes);
}
