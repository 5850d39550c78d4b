// The polygon file (".qxg") as a container: the encodings shared by its
// records, the header with its section index (written with placeholders and
// rewritten once the section is complete), the compressed tessellation
// section, the appearance table, the layer records and the quantised vertex
// pool with the vertex numbering that the bodies' meshes refer to.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kvf_qxg.h"

// ---- encoders ----------------------------------------------------------------------------

int kvfQxgVarintSize(uint32_t value) {
  // Must agree with kvfQxgVarintWrite: 127 takes one byte, 128 two, and the largest 32-bit value
  // five.
  int n = 1;
  while (value >= 0x80) value >>= 7, ++n;
  return n;
}

// Seven bits a byte, lowest first, with the high bit set while more bytes follow: 300 becomes AC
// 02.
void kvfQxgVarintWrite(std::string &out, uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Lowest byte first. Bits above the width are dropped, which the wrapping steps rely on, and a
// width of 0 writes nothing. The width must not exceed 4, as a shift by 32 bits is undefined.
void kvfQxgIndexWrite(std::string &out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The argument is how many values must be told apart, not the largest one: 256 values, 0 to 255,
// still fit one byte, and 257 need two.
int kvfQxgIndexWidth(uint64_t count) {
  if (count <= 0x100) return 1;
  if (count <= 0x10000) return 2;
  if (count <= 0x1000000) return 3;
  return 4;
}

// Stores the step from the number after the previous one, so consecutive references become zeros,
// which compress well. Steps back wrap: from 5 to 3 at width 1 gives FD, and 5 + 1 + FD is 3 again
// modulo 256. The caller keeps *previous for the length of one record.
void kvfQxgDeltaWrite(std::string &out, uint32_t reference, uint32_t *previous, int width) {
  kvfQxgIndexWrite(out, reference - *previous - 1, width);
  *previous = reference;
}

void kvfQxgStringWrite(std::string &out, const char *text) {
  int length = 0;
  char *utf8 = text && *text
                   ? kpgStringConvert(KPG_CHARSET_UTF8, kpgCharSetGetKapi(), text, &length)
                   : nullptr;
  // A null, empty or unconvertible text is written as length 0. The length is in bytes of UTF-8,
  // not in characters.
  if (!utf8 || length <= 0) {
    std::free(utf8);
    out.push_back(0);
    return;
  }
  kvfQxgVarintWrite(out, static_cast<uint32_t>(length));
  out.append(utf8, static_cast<size_t>(length));
  std::free(utf8);
}

namespace {

// The low 16 bits of the integer part; 0 for a value that is no number, so
// that a bad normal or colour never reaches an undefined conversion.
uint16_t low16(double value) {
  // The bound keeps the cast to 64 bits defined. In the masking that follows 65536 becomes 0, so
  // an angle rounded up to a full turn ends up at 0.
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return 0;
  return static_cast<uint16_t>(static_cast<int64_t>(value) & 0xFFFF);
}

// Bytes needed for the value itself, unlike kvfQxgIndexWidth: 0 takes none, so the field vanishes
// from the record, and 256 takes two.
int fieldSize(uint32_t value) {
  if (value == 0) return 0;
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  if (value < 0x1000000) return 3;
  return 4;
}

} // namespace

// Packs a direction into two 16-bit angles, the polar angle in the low half and the turn about Z
// in the high half. The normal (0.7071, 0, 0.7071) has a polar angle of 45 degrees and a turn of
// 90, both 16384, which gives 0x40004000. The length of the normal does not matter outside the
// axis tests.
uint32_t kvfQxgNormalEncode(const float normal[3]) {
  const double eps = 2.298e-9;
  double x = normal[0], y = normal[1], z = normal[2];
  uint32_t p = 0, a = 0;
  // Directions along an axis get a code from 0 to 5 in the high half and a polar angle of 0. A
  // zero vector matches this first test and is written as +Y. What remains has r well above zero,
  // so the divisions below are defined.
  if (z * z + x * x < eps) {
    a = y >= 0 ? 1 : 4;
  } else if (z * z + y * y < eps) {
    a = x >= 0 ? 2 : 3;
  } else if (x * x + y * y < eps) {
    a = z >= 0 ? 0 : 5;
  } else {
    double r = std::sqrt(x * x + y * y);
    double angle = std::acos(std::clamp(y / r, -1.0, 1.0));
    // acos covers only half a turn, and the sign of x picks the half: x >= 0 gives 0 to pi, x < 0
    // gives pi to 2 pi.
    angle = x < 0 ? angle + M_PI : M_PI - angle;
    a = low16(angle * 32768.0 / M_PI + 0.5);
    // Turned about -Z by that angle the normal lies in the plane x = 0 at
    // (0, -r, z): its polar angle from +Z.
    double length = std::sqrt(r * r + z * z);
    // Half a turn is spread over 65536 steps here, while the angle about Z spreads a full turn
    // over the same number.
    p = low16(std::acos(std::clamp(z / length, -1.0, 1.0)) * 65536.0 / M_PI + 0.5);
  }
  return (p & 0xFFFF) | ((a & 0xFFFF) << 16);
}

// The fraction is cut off, not rounded: 1.0 becomes 65535 and 0.5 becomes 32767.
uint16_t kvfQxgColourEncode(float component) { return low16(component * 65535.0f); }

void kvfQxgTagWrite(std::string &out, uint8_t code, bool compound, uint32_t flags,
                    uint32_t length) {
  int lengthSize = fieldSize(length), flagSize = fieldSize(flags);
  // The tag tells how many bytes the length and the flags take, three bits for each. For 300 bytes
  // of data and flags 3 the sizes are 2 and 1, so the tag is the code plus 0x1400, followed by 2C
  // 01 and 03.
  uint16_t tag = static_cast<uint16_t>(code | (lengthSize * 0x200) | (flagSize * 0x1000) |
                                       (compound ? KVF_QXG_COMPOUND : 0));
  kvfQxgIndexWrite(out, tag, 2);
  kvfQxgIndexWrite(out, length, lengthSize);
  kvfQxgIndexWrite(out, flags, flagSize);
}

// ---- the section's byte stream -------------------------------------------------------------

int ikvfQxgFlush(kvfQxgWriter *writer, bool all) {
  // A failed write is remembered, so later records fail too instead of continuing after a gap.
  if (writer->failed) return 0;
  // Records pile up in memory and reach the file in blocks of at least 1 MiB. The last, smaller
  // block goes out only with `all` set, which kvfQxgSectionWrite does at the end of the section.
  if (writer->out.empty() || (!all && writer->out.size() < (1u << 20))) return 1;
  if (kfuFileWriteArray(writer->file, static_cast<int64_t>(writer->out.size()), 1,
                        writer->out.data()) < 0) {
    writer->failed = true;
    return 0;
  }
  writer->out.clear();
  return 1;
}

int ikvfQxgRecord(kvfQxgWriter *writer, uint8_t code, bool compound, uint32_t flags,
                  const std::string &data) {
  // The length field has at most four bytes. The check comes before the tag is written, so a
  // refused record leaves the output as it was.
  if (data.size() > UINT32_MAX) {
    kpgError(1, 1, "A record of %zu bytes does not fit the polygon file [%s]\n", data.size(),
             ikvfShow(writer->path));
    return 0;
  }
  kvfQxgTagWrite(writer->out, code, compound, flags, static_cast<uint32_t>(data.size()));
  writer->out += data;
  return ikvfQxgFlush(writer, false);
}

int ikvfQxgEnd(kvfQxgWriter *writer) {
  // A zero tag closes the innermost compound record still open. One call is needed for each
  // compound tag written, or the nesting of what follows is lost.
  kvfQxgIndexWrite(writer->out, 0, 2);
  return ikvfQxgFlush(writer, false);
}

// ---- shared walks ----------------------------------------------------------------------------

bool ikvfQxgIncluded(const kvfFile *file, const kotObject *object) {
  // The pool and the mesh writer both ask this, and they must agree: an object left out of the
  // pool has no plan to be written from.
  return object->appearance != &kappWireframe || (file->outputFlags & KVF_OUTPUT_WIREFRAME);
}

const kpgAttribute *ikvfQxgLayerAttribute(const kpgAttributeList *list) {
  kpgAttributeName *key = kpgAttributeNameGetLayer();
  if (!key || !list) return nullptr;
  // Searches from the end, so the last layer attribute wins when a list has several.
  for (int i = list->count - 1; i >= 0; --i)
    if (list->attributes[i] && list->attributes[i]->key == key) return list->attributes[i];
  return nullptr;
}

// The levels with a near value of 0 that hold objects, in list order; a null mesh gives an empty
// result.
std::vector<kotLod *> ikvfQxgFullDetail(kotLodGroup *mesh) {
  std::vector<kotLod *> levels;
  for (kotLod *lod = mesh ? mesh->lods : nullptr; lod; lod = lod->next)
    if (lod->nearValue == 0 && lod->objects) levels.push_back(lod);
  return levels;
}

namespace {

template <typename T>
std::vector<T *> chain(T *first) {
  std::vector<T *> items;
  // Follows the `ordered` links of a run or ordered list, not the `next` links of the object's
  // full list.
  for (T *t = first; t; t = t->ordered) items.push_back(t);
  return items;
}

// Appends to `list` every primitive of the object's full list that no run and
// no ordered list holds: a primitive the optimisation left out is written
// all the same.
template <typename T>
void addStrays(T *all, size_t placed, std::vector<T *> &list,
               const std::vector<std::vector<T *>> &runs) {
  size_t total = 0;
  for (T *t = all; t; t = t->next) ++total;
  // Equal counts mean that nothing was left out, which saves building the map.
  if (total == placed) return;
  std::unordered_map<const T *, bool> seen;
  for (const auto &run : runs)
    for (T *t : run) seen[t] = true;
  // What is already in the list has to be marked before the loop below appends to that same list.
  for (T *t : list) seen[t] = true;
  for (T *t = all; t; t = t->next)
    if (!seen.count(t)) list.push_back(t);
}

template <typename T>
size_t placedCount(const std::vector<std::vector<T *>> &runs, const std::vector<T *> &list) {
  size_t n = list.size();
  for (const auto &run : runs) n += run.size();
  return n;
}

} // namespace

// Sorts an object's primitives into fans, strips, loose triangles, polylines and loose lines. The
// numbering and the writing both use this one plan, so the vertices numbered are those that get
// referenced.
kvfQxgObjectPlan ikvfQxgPlan(kotObject *object) {
  kvfQxgObjectPlan plan;
  // With raw runs the fans and strips are passed over. Their triangles are not lost: addStrays
  // finds them in the full list and puts them among the loose ones.
  if (!(object->mode & KOT_MODE_RAW_RUNS)) {
    for (kotRun *r = object->fanRuns; r; r = r->next)
      if (r->first) plan.fans.push_back(chain(r->first));
    for (kotRun *r = object->stripRuns; r; r = r->next)
      if (r->first) plan.strips.push_back(chain(r->first));
  }
  plan.triangles = chain(object->orderedTriangles);
  // Fans and strips are put together because a triangle in either counts as placed.
  std::vector<std::vector<kotTriangle *>> runs = plan.fans;
  runs.insert(runs.end(), plan.strips.begin(), plan.strips.end());
  addStrays(object->triangles, placedCount(runs, plan.triangles), plan.triangles, runs);
  for (kotPolyline *p = object->polylines; p; p = p->next)
    if (p->first) plan.polylines.push_back(chain(p->first));
  plan.lines = chain(object->orderedLines);
  addStrays(object->lines, placedCount(plan.polylines, plan.lines), plan.lines, plan.polylines);
  return plan;
}

namespace {

// Calls f once for every corner, so a shared vertex comes up repeatedly and f must bear that. The
// order of the first visits becomes the vertex numbering.
template <typename F>
void eachPlanVertex(const kvfQxgObjectPlan &plan, F f) {
  for (const auto *runs : {&plan.fans, &plan.strips})
    for (const auto &run : *runs)
      for (kotTriangle *t : run)
        for (kotVertex *v : t->vertices) f(v);
  for (kotTriangle *t : plan.triangles)
    for (kotVertex *v : t->vertices) f(v);
  for (const auto &run : plan.polylines)
    for (kotLine *l : run)
      for (kotVertex *v : l->vertices) f(v);
  for (kotLine *l : plan.lines)
    for (kotVertex *v : l->vertices) f(v);
}

// ---- appearances -------------------------------------------------------------------------

bool equal3(const float *v, float a) { return v[0] == a && v[1] == a && v[2] == a; }

void floats(std::string &out, const float *v, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t bits;
    // The bit pattern is copied and written lowest byte first, so the bytes are the same on any
    // host with 32-bit IEEE floats: 1.0 gives 00 00 80 3F.
    std::memcpy(&bits, &v[i], 4);
    kvfQxgIndexWrite(out, bits, 4);
  }
}

int appearanceTableWrite(kvfQxgWriter *writer) {
  kappFile *file = writer->output->appearances;
  if (!file || !file->appearanceFirst) return 1;
  kvfQxgIndexWrite(writer->out, KVF_QXG_COMPOUND | KVF_QXG_APPEARANCE_TABLE, 2);
  int32_t next = 0;
  for (kappAppearance *a = file->appearanceFirst; a; a = a->next) {
    // ikvfQxgMarkAppearances must have run: it leaves -3 for an unused appearance and -2 for a
    // used one. Used ones get 0, 1, 2 and so on in the order of their records, which is how mesh
    // groups refer to them.
    int32_t &index = writer->appearanceIndex[a];
    if (index <= -3) continue;
    index = next++;
    if (kvfQxgAppearanceWrite(writer, a) <= 0) return 0;
  }
  return ikvfQxgEnd(writer);
}

} // namespace

void ikvfQxgMarkAppearances(kvfQxgWriter *writer) {
  kappFile *file = writer->output->appearances;
  if (!file) return;
  // Starts with everything unused; only the meshes of the full-detail levels walked below can
  // change that.
  for (kappAppearance *a = file->appearanceFirst; a; a = a->next) writer->appearanceIndex[a] = -3;
  if (!writer->meshGroup) return;
  for (kotLodGroup *g = writer->meshGroup->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      if (lod->nearValue == 0)
        for (kotObject *o = lod->objects; o; o = o->next) {
          // An appearance that is not in the file's list is not added here. It has no record, and
          // ikvfQxgAppearanceIndex gives -1 for it.
          auto found = writer->appearanceIndex.find(o->appearance);
          if (o->appearance && o->appearance != &kappWireframe &&
              found != writer->appearanceIndex.end())
            found->second = -2;
        }
}

// Gives real numbers only after the table has been written, because the marks before that are
// negative. The -1 makes groupOpen leave the appearance out.
int32_t ikvfQxgAppearanceIndex(const kvfQxgWriter *writer, const kappAppearance *appearance) {
  auto found = writer->appearanceIndex.find(appearance);
  return appearance && found != writer->appearanceIndex.end() && found->second >= 0 ? found->second
                                                                                    : -1;
}

uint32_t ikvfQxgAppearanceFlags(const kappMaterial *m) {
  // Each flag stands for a value that differs from its default, so a material with default values,
  // or none at all, gives 0 and an empty record.
  if (!m) return 0;
  bool plainAmbient = equal3(m->ambient, 1.0f), plainDiffuse = equal3(m->diffuse, 0.85f);
  // Diffuse 0.85 times the ambient colour, within the single-precision 1e-4.
  bool fromBase = true;
  // The comparison is negated so that a NaN counts as not derived.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(m->diffuse[i] - 0.85f * m->ambient[i]) < 1e-4f)) fromBase = false;
  uint32_t flags = 0;
  // Ambient 0.5 with diffuse 0.425 gives 0x01, and the diffuse colour is left to be derived.
  // Ambient 0.5 with diffuse 0.85 gives 0x02, and with diffuse 0.2 it gives 0x02 and 0x04.
  if (!plainAmbient) flags |= fromBase && !plainDiffuse ? 0x01 : 0x02;
  if (!plainDiffuse && !fromBase) flags |= 0x04;
  if (!equal3(m->emissive, 0.0f)) flags |= 0x08;
  if (!equal3(m->specular, 0.8f) || m->shininess != 32.0f) flags |= 0x10;
  if (m->opacity != 1.0f) flags |= 0x20;
  return flags;
}

int kvfQxgAppearanceWrite(kvfQxgWriter *writer, const kappAppearance *appearance) {
  const kappMaterial *m = appearance->material;
  uint32_t flags = ikvfQxgAppearanceFlags(m);
  std::string data;
  // Fields follow in the order of the flag bits, and both ambient flags carry the same three
  // floats. A null material has no flags, so it is not read.
  if (flags & 0x03) floats(data, m->ambient, 3);
  if (flags & 0x04) floats(data, m->diffuse, 3);
  if (flags & 0x08) floats(data, m->emissive, 3);
  if (flags & 0x10) floats(data, m->specular, 3), floats(data, &m->shininess, 1);
  if (flags & 0x20) floats(data, &m->opacity, 1);
  return ikvfQxgRecord(writer, KVF_QXG_APPEARANCE, false, flags, data);
}

// ---- layers ------------------------------------------------------------------------------

namespace {

// A non-empty string of digits whose value fits the varint's 32 bits.
bool numericLayer(const char *value, uint32_t *number) {
  if (!value || !*value) return false;
  uint64_t n = 0;
  for (const char *c = value; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(*c - '0');
    // Checking after each digit also keeps the 64-bit sum from overflowing on a long string:
    // 4294967295 is accepted and 4294967296 becomes a named layer.
    if (n > UINT32_MAX) return false;
  }
  *number = static_cast<uint32_t>(n);
  return true;
}

int layerRecordWrite(kvfQxgWriter *writer, const char *value) {
  uint32_t hidden = kvfFileIsLayerShown(writer->output, value) ? 0 : 1;
  std::string data;
  uint32_t number = 0;
  if (numericLayer(value, &number)) {
    kvfQxgVarintWrite(data, number);
    return ikvfQxgRecord(writer, KVF_QXG_LAYER_NUMERIC, false, hidden, data);
  }
  kvfQxgStringWrite(data, value);
  return ikvfQxgRecord(writer, KVF_QXG_LAYER_NAMED, false, hidden, data);
}

} // namespace

int kvfQxgLayerAdd(kvfQxgWriter *writer, const kpgAttribute *attribute,
                   std::unordered_map<const char *, int32_t> &layers,
                   std::vector<std::vector<int32_t>> &groups) {
  // An object without a layer value adds nothing, and that is no error.
  if (!attribute || attribute->count <= 0) return 1;
  std::vector<int32_t> work;
  for (int i = attribute->count - 1; i >= 0; --i) {
    const char *value = attribute->values[i];
    // The map compares pointers, not text, so two equal names count as one layer only when they
    // share one address.
    auto found = layers.find(value);
    int32_t number;
    if (found == layers.end()) {
      // The number is the layer's place among the layer records. It is taken before the entry is
      // added, so the first layer is 0.
      number = static_cast<int32_t>(layers.size());
      if (layerRecordWrite(writer, value) <= 0) return 0;
      layers.emplace(value, number);
    } else {
      number = found->second;
    }
    // Kept sorted, so that the same layers listed in another order give an equal vector and find
    // the same group.
    work.insert(std::lower_bound(work.begin(), work.end(), number), number);
  }
  // The body and face records look up their layer by this attribute pointer. Kind 1 refers to a
  // single layer and kind 2 to a layer group.
  kvfQxgLayerRef &ref = writer->layerRefs[attribute];
  if (attribute->count == 1) {
    ref = {1, static_cast<uint32_t>(work[0])};
    return 1;
  }
  for (size_t g = groups.size(); g-- > 0;)
    if (groups[g] == work) {
      ref = {2, static_cast<uint32_t>(g)};
      return 1;
    }
  groups.push_back(work);
  ref = {2, static_cast<uint32_t>(groups.size() - 1)};
  // The width depends on the layers written up to this point, which include those of the group
  // itself. A later group may be wider.
  int width = kvfQxgIndexWidth(layers.size());
  std::string data;
  kvfQxgVarintWrite(data, static_cast<uint32_t>(work.size()));
  for (int32_t n : work) kvfQxgIndexWrite(data, static_cast<uint32_t>(n), width);
  return ikvfQxgRecord(writer, KVF_QXG_LAYER_GROUP, false, 0, data);
}

// Walks the bodies and their faces and writes a layer when it is first met. It has to run before
// the bodies are written, since they only look up the references made here.
int kvfQxgLayersWrite(kvfQxgWriter *writer) {
  std::unordered_map<const char *, int32_t> layers;
  std::vector<std::vector<int32_t>> groups;
  for (kglBody *body = writer->shape->bodies; body; body = body->next) {
    if (kvfQxgLayerAdd(writer, ikvfQxgLayerAttribute(&body->attributes), layers, groups) <= 0)
      return 0;
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        for (kglFace *face = shell->faces; face; face = face->next)
          if (kvfQxgLayerAdd(writer, ikvfQxgLayerAttribute(&face->attributes), layers, groups) <= 0)
            return 0;
  }
  // layerOf takes a count of 0 as a sign that no lookup is needed.
  writer->layerCount = static_cast<int32_t>(layers.size());
  return 1;
}

// ---- the vertex pool -----------------------------------------------------------------------

namespace {

// The coordinate's work pointer is used as a plain number: 0 for not yet numbered, otherwise its
// place in Pool::coords counted from 1.
intptr_t coordNumber(const kotCoord *c) { return reinterpret_cast<intptr_t>(c->work); }

struct Pool {
  std::vector<kotObject *> objects; // included, in walk order
  std::vector<kotCoord *> coords;   // by number - 1
  // One list for each of the eight formats in the low three bits of an object's key, in the order
  // of the vertex numbers.
  std::vector<kotVertex *> lists[8];
};

void collect(kvfQxgWriter *writer, Pool &pool) {
  if (!writer->meshGroup) return;
  for (kotLodGroup *g = writer->meshGroup->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      if (lod->nearValue == 0)
        for (kotObject *o = lod->objects; o; o = o->next)
          if (ikvfQxgIncluded(writer->output, o)) pool.objects.push_back(o);
}

// Makes a plan for each object and numbers coordinates and vertices from 1, in order of first use.
// The numbers stay in the work fields, where the body writers pick them up later, so nothing may
// change those fields in between.
void number(kvfQxgWriter *writer, Pool &pool) {
  bool used[8] = {};
  for (kotObject *o : pool.objects) {
    kvfQxgObjectPlan &plan = writer->plans[o] = ikvfQxgPlan(o);
    used[o->key & 7] = true;
    // The work fields may hold values from other uses. They are cleared for all objects before any
    // numbering starts, because objects can share coordinates.
    eachPlanVertex(plan, [](kotVertex *v) {
      v->work = 0;
      v->coord->work = nullptr;
    });
  }
  // Format 0 must come first. Each new plain vertex then adds one coordinate and one list entry
  // together, so its number equals its coordinate's number and list 0 can be stored as a mere
  // count.
  for (int f = 0; f < 8; ++f) {
    if (!used[f]) continue;
    if (f & KOT_FORMAT_TEXTURE) kpgPrint("Texture not yet supported\n");
    std::vector<kotVertex *> &list = pool.lists[f];
    for (kotObject *o : pool.objects) {
      if ((o->key & 7) != f) continue;
      kvfQxgObjectPlan &plan = writer->plans[o];
      eachPlanVertex(plan, [&](kotVertex *v) {
        // Plain vertices are their coordinates (list 0 holds no references):
        // two plain vertices on one position are one vertex of the file.
        if (v->work == 0 && f == 0 && coordNumber(v->coord) != 0)
          v->work = static_cast<int32_t>(coordNumber(v->coord));
        if (v->work == 0) {
          // Vertices of other formats may share a coordinate, which is stored once, but each gets
          // an entry of its own in its list.
          if (coordNumber(v->coord) == 0) {
            pool.coords.push_back(v->coord);
            v->coord->work = reinterpret_cast<void *>(static_cast<intptr_t>(pool.coords.size()));
          }
          list.push_back(v);
          v->work = static_cast<int32_t>(list.size());
        }
        // Keeps the lowest and highest number the object uses, with 0 standing for none yet. The
        // mesh writer narrows its references by this span.
        if (plan.min == 0 || v->work < plan.min) plan.min = v->work;
        if (v->work > plan.max) plan.max = v->work;
      });
    }
  }
}

// The group's box grown by every coordinate written, so that each quantised
// value lies within 24 bits; false when a value is no finite number.
bool poolBox(const kvfQxgWriter *writer, const Pool &pool, float box[6]) {
  // Needs a mesh group. The caller gets here only with a non-empty list, which cannot exist
  // without one.
  const kotBox &b = writer->meshGroup->box;
  for (int a = 0; a < 3; ++a) box[a] = b.min[a], box[a + 3] = b.max[a];
  for (const kotCoord *c : pool.coords)
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(c->position[a])) return false;
      box[a] = std::min(box[a], c->position[a]);
      box[a + 3] = std::max(box[a + 3], c->position[a]);
    }
  // The coordinates were checked above; this catches values of the group's own box that are still
  // not finite.
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(box[i])) return false;
  return true;
}

void coordinatesWrite(std::string &data, const Pool &pool, const float box[6]) {
  double scale[3];
  for (int a = 0; a < 3; ++a) {
    double extent = static_cast<double>(box[a + 3]) - box[a];
    // Maps the box to 0 to 16777215 on each axis. In a box from 0 to 10 the value 5 becomes
    // 8388608. A flat axis has scale 0, which avoids the division, and its values are written as
    // 0.
    scale[a] = extent > 0 ? 16777215.0 / extent : 0;
  }
  int64_t previous[3] = {0, 0, 0};
  for (const kotCoord *c : pool.coords)
    for (int a = 0; a < 3; ++a) {
      int64_t q = scale[a] == 0
                      ? 0
                      : static_cast<int64_t>(
                            (static_cast<double>(c->position[a]) - box[a]) * scale[a] + 0.5);
      // Steps are taken per axis between quantised values, so rounding does not add up along the
      // list. They wrap at 24 bits: from 10 back to 7 gives FFFFFD.
      kvfQxgIndexWrite(data, static_cast<uint32_t>(q - previous[a]) & 0xFFFFFF, 3);
      previous[a] = q;
    }
}

int vertexListWrite(kvfQxgWriter *writer, int format, const std::vector<kotVertex *> &list) {
  std::string data;
  kvfQxgVarintWrite(data, static_cast<uint32_t>(list.size()));
  // Vertices refer to coordinates, so the width comes from the number of coordinates and not from
  // the length of this list.
  writer->currentWidth = kvfQxgIndexWidth(writer->coordinateCount);
  uint32_t previous = 0;
  for (const kotVertex *v : list) kvfQxgVertexWrite(writer, data, v, &previous);
  // Each normal is combined by exclusive or with the one before, so a run of equal normals becomes
  // zeros after the first.
  if (format & KOT_FORMAT_NORMAL) {
    uint32_t last = 0;
    for (const kotVertex *v : list) {
      uint32_t word = kvfQxgNormalEncode(v->values);
      kvfQxgIndexWrite(data, word ^ last, 4);
      last = word;
    }
  }
  if (format & KOT_FORMAT_COLOUR)
    for (const kotVertex *v : list)
      for (float c : v->values) kvfQxgIndexWrite(data, kvfQxgColourEncode(c), 2);
  return ikvfQxgRecord(writer, KVF_QXG_VERTEX_LIST, false, static_cast<uint32_t>(format & 3), data);
}

} // namespace

// Writes the vertex's coordinate number as a step. The caller sets writer->currentWidth for the
// coordinate list beforehand.
void kvfQxgVertexWrite(kvfQxgWriter *writer, std::string &data, const kotVertex *vertex,
                       uint32_t *previous) {
  kvfQxgDeltaWrite(data, static_cast<uint32_t>(coordNumber(vertex->coord)), previous,
                   writer->currentWidth);
}

// Numbers the vertices and writes the pool. It must come before the bodies, which need the plans,
// list numbers and widths set here. A shape without vertices writes no record and still succeeds.
int kvfQxgVertexPoolWrite(kvfQxgWriter *writer) {
  Pool pool;
  collect(writer, pool);
  number(writer, pool);
  bool formatted = false, any = false;
  for (int f = 0; f < 8; ++f) {
    if (pool.lists[f].empty()) continue;
    any = true;
    formatted = formatted || f > 0;
  }
  if (!any) return 1;
  uint8_t next = 0;
  for (int f = 0; f < 8; ++f)
    if (!pool.lists[f].empty()) {
      // Only lists with vertices are numbered: with formats 0, 2 and 5 in use they become 0, 1 and
      // 2. Without plain vertices the first formatted list is number 0.
      writer->listNumber[f] = next++;
      writer->indexWidth[f] = static_cast<uint8_t>(kvfQxgIndexWidth(pool.lists[f].size()));
    }
  float box[6];
  if (!poolBox(writer, pool, box)) {
    kpgError(KVF_QXG_ERROR_PART, 1, "Non-finite coordinate or box value in the shape of [%s]\n",
             ikvfShow(writer->path));
    return 0;
  }
  writer->coordinateCount = static_cast<uint32_t>(pool.coords.size());
  std::string data;
  floats(data, box, 6);
  kvfQxgVarintWrite(data, writer->coordinateCount);
  coordinatesWrite(data, pool, box);
  // The count alone describes the plain list, since its vertices are the first coordinates of the
  // pool in the same order.
  bool plain = !pool.lists[0].empty();
  if (plain) kvfQxgVarintWrite(data, static_cast<uint32_t>(pool.lists[0].size()));
  // With formatted lists the record is compound: the lists follow inside it and the end tag below
  // closes it. Otherwise it stands alone and gets no end tag.
  if (ikvfQxgRecord(writer, KVF_QXG_VERTEX_POOL, formatted, plain ? 1 : 0, data) <= 0) return 0;
  for (int f = 1; f < 8; ++f)
    if (!pool.lists[f].empty() && vertexListWrite(writer, f, pool.lists[f]) <= 0) return 0;
  return formatted ? ikvfQxgEnd(writer) : 1;
}

// ---- the section and the file ----------------------------------------------------------------

namespace {

int partFailed(kvfQxgWriter *writer, const char *what) {
  kpgError(KVF_QXG_ERROR_PART, 1, "Failed to write %s of [%s]\n", what, ikvfShow(writer->path));
  return 0;
}

} // namespace

int kvfQxgSectionWrite(kvfQxgWriter *writer) {
  int64_t start = 0;
  if (kfuFileWriteReopen(writer->file, KFU_COMPRESSED, -1, &start) < 0) {
    kpgError(KVF_QXG_ERROR_SECTION_START, 1,
             "Failed to start writing of [%s] tessellation section\n", ikvfShow(writer->path));
    return 0;
  }
  // Kept for the header's index, which is filled in once the section is complete.
  writer->sectionStart = start;
  kvfQxgIndexWrite(writer->out, KVF_QXG_COMPOUND | KVF_QXG_SECTION_TESSELLATION, 2);
  // The tag is pushed out at once, so an unwritable section is reported as such before any part is
  // tried.
  if (ikvfQxgFlush(writer, true) <= 0) {
    kpgError(KVF_QXG_ERROR_SECTION_TAG, 1, "Failed to write start of [%s] tessellation section\n",
             ikvfShow(writer->path));
    return 0;
  }
  // The order matters: bodies refer to appearances, layers and vertices by numbers that the three
  // steps before them hand out.
  if (appearanceTableWrite(writer) <= 0) return partFailed(writer, "appearance table");
  if (kvfQxgLayersWrite(writer) <= 0) return partFailed(writer, "layers");
  if (kvfQxgVertexPoolWrite(writer) <= 0) return partFailed(writer, "vertex pool");
  for (kglBody *body = writer->shape->bodies; body; body = body->next)
    if (kvfQxgBodyWrite(writer, body) <= 0) return partFailed(writer, "body");
  kvfQxgIndexWrite(writer->out, 0, 2);
  // Whatever is still below the block size must go out now, before the file is reopened for the
  // header.
  if (ikvfQxgFlush(writer, true) <= 0) {
    kpgError(KVF_QXG_ERROR_SECTION_END, 1, "Failed to write end of [%s] structure section\n",
             ikvfShow(writer->path));
    return 0;
  }
  writer->sectionsWritten = 1;
  return 1;
}

namespace {

// The index as the header holds it: placeholders until the section is done.
std::string indexBytes(const kvfQxgWriter *writer, bool final) {
  std::string out;
  // Both forms are 15 bytes long, so the final index covers the placeholder exactly. The type and
  // flag bytes are the same in both.
  kvfQxgIndexWrite(out, final ? static_cast<uint32_t>(writer->sectionStart) : 0, 4);
  kvfQxgIndexWrite(out, final ? static_cast<uint32_t>(writer->entryCount) : 0, 2);
  kvfQxgIndexWrite(out, 0, 2);
  out.push_back(static_cast<char>(writer->entryType));
  out.push_back(static_cast<char>(writer->entryFlag));
  out.push_back(0); // no name
  kvfQxgIndexWrite(out,
                   final ? static_cast<uint32_t>(writer->sectionEnd - writer->sectionStart) : 0, 4);
  return out;
}

int rewriteFailed(kvfQxgWriter *writer, bool header) {
  if (header) kpgError(KVF_QXG_ERROR_REWRITE, 1, "Failed to rewrite QXG1 header\n");
  kpgError(1, 1, "Failed to rewrite index of [%s]\n", ikvfShow(writer->path));
  return 0;
}

} // namespace

int kvfQxgHeaderRewrite(kvfQxgWriter *writer, int result) {
  // A failed section is passed on with the header left as placeholders; ikvfQxgShapeFileWrite then
  // removes the file.
  if (result != 1) return result;
  int64_t end = 0;
  // Goes back to offset 10, just past the ten signature characters that headerWrite puts before
  // the index. The position handed back is used as the end of the section.
  if (kfuFileWriteReopen(writer->file, 0, 10, &end) < 0) return rewriteFailed(writer, true);
  writer->sectionEnd = end;
  // The offsets and the length are 32-bit fields: a larger file is an error,
  // never a wrapped value.
  if (end > UINT32_MAX) return rewriteFailed(writer, true);
  std::string bytes = indexBytes(writer, true);
  // The index goes out in two pieces, the first 8 bytes and the remaining 7. Only a failure of the
  // first is also reported as a header error.
  if (kfuFileWriteArray(writer->file, 8, 1, bytes.data()) < 0) return rewriteFailed(writer, true);
  if (kfuFileWriteArray(writer->file, static_cast<int64_t>(bytes.size() - 8), 1, bytes.data() + 8) <
      0)
    return rewriteFailed(writer, false);
  return 1;
}

namespace {

int headerWrite(kvfQxgWriter *writer) {
  std::string bytes = "QX-QXG0100" + indexBytes(writer, false);
  if (kfuFileWriteArray(writer->file, static_cast<int64_t>(bytes.size()), 1, bytes.data()) < 0) {
    kpgError(KVF_QXG_ERROR_INDEX, 1, "Failed to write index of [%s]\n", ikvfShow(writer->path));
    return 0;
  }
  return 1;
}

int binaryWrite(kvfQxgWriter *writer) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE_PROGRESS, "Writing QXG file -> [%s]\n", ikvfShow(writer->path));
  // Has to come first, because the appearance table is written from these marks.
  ikvfQxgMarkAppearances(writer);
  if (writer->path) kpgFileNameCreatePath(writer->path, 0);
  // Without a path the file stays null and ends in the same error as a failed open.
  writer->file = writer->path ? kfuFileOpenWrite(writer->path, 0) : nullptr;
  if (!writer->file) {
    kpgError(KVF_QXG_ERROR_OPEN, 1, "Failed to open [%s] for writing\n", ikvfShow(writer->path));
    return 0;
  }
  int result = headerWrite(writer);
  if (result == 1) result = kvfQxgSectionWrite(writer);
  return kvfQxgHeaderRewrite(writer, result);
}

} // namespace

// Runs one writer function and handles everything around it: opening state, closing, removal after
// a failure and the result. It takes over `path`, which must come from malloc or be null, and
// frees it last because the steps before still use it.
int ikvfQxgShapeFileWrite(kvfFile *file, kvfAssembly *assembly, char *path,
                          int (*write)(kvfQxgWriter *)) {
  kvfQxgWriter writer;
  writer.output = file;
  writer.assembly = assembly;
  writer.shape = assembly->shape;
  writer.meshGroup = assembly->shape->meshGroup;
  writer.path = path;
  int result = write(&writer);
  // A failing close can mean that data did not reach the disk, so it turns a success into a
  // failure. The file is closed before it may be removed.
  if (writer.file && kfuFileClose(writer.file) < 0) result = 0;
  // A failed file would keep its placeholder header (or end mid-document): a
  // viewer must not find it as if it were a shape.
  if (result != 1 && writer.file && writer.path) std::remove(writer.path);
  IKVF_MONITOR(KVF_MONITOR_SHAPE_PROGRESS, "Writing complete (%d)\n", result);
  std::free(writer.path);
  // The writer's failure is the shape's failure: 1 keeps the shape, -1 fails it.
  return result == 1 ? 1 : -1;
}

int kvfQxgShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  // Three results are possible: 0 when there is no shape to write, 1 for a written file and -1 for
  // a failed one.
  if (!file || !assembly || !assembly->shape) return 0;
  if (file->outputFlags & KVF_OUTPUT_ASCII_OL) return kvfQxgAsciiShapeWrite(file, assembly);
  return ikvfQxgShapeFileWrite(
      file, assembly, ikvfShapeFilePath(file, assembly->shapeFileName, ".qxg"), binaryWrite);
}
