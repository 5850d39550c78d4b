// Reading the binary polygon file: the header and section index, the tag
// frame of the tessellation section (headers, skipping, own data, extra
// information), the appearance table, the layers and the vertex pool with
// its vertex lists.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kvf_qxgread.h"

// ---- encodings ------------------------------------------------------------------------------

bool kolQxgData::varint(uint32_t *value) {
  // Seven bits per byte, lowest group first, with 0x80 marking that another byte follows: 0xAC
  // 0x02 gives 0x2C + (2 << 7) = 300. The sum is kept in 64 bits because five groups hold 35 bits,
  // so a value beyond 32 bits is noticed and refused rather than silently cut.
  uint64_t v = 0;
  // Shifts 0 to 28 allow five bytes; a fifth byte that still announces another ends the loop and
  // fails.
  for (int shift = 0; shift < 35; shift += 7) {
    if (at >= bytes.size()) return false;
    auto b = static_cast<unsigned char>(bytes[at++]);
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      *value = static_cast<uint32_t>(v);
      return v <= UINT32_MAX;
    }
  }
  return false;
}

// Assembles a little-endian number of 1 to 4 bytes. The length is tested before anything is taken,
// so a failure changes neither the position nor *value. Callers that have already compared their
// whole count with left() ignore the result.
bool kolQxgData::uint(int width, uint32_t *value) {
  if (width < 1 || width > 4 || left() < size_t(width)) return false;
  uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  at += size_t(width);
  *value = v;
  return true;
}

// Takes each float as a four-byte little-endian pattern through uint() and copies it bit for bit.
// On a short block the floats before the gap are already stored in out.
bool kolQxgData::floats(int count, float *out) {
  for (int i = 0; i < count; ++i) {
    uint32_t bits;
    if (!uint(4, &bits)) return false;
    std::memcpy(&out[i], &bits, 4);
  }
  return true;
}

bool kolQxgData::string(std::string *text) {
  uint32_t n;
  // The count must be checked first: assign() would quietly take a shorter string, and the
  // position would then run past the end of the block.
  if (!varint(&n) || left() < n) return false;
  text->assign(bytes, at, n);
  at += n;
  return true;
}

// Gives the bytes needed for an index into n entries. The limits are inclusive because the highest
// index is n - 1: 256 entries still fit one byte, 257 need two.
int kolQxgIndexWidth(uint64_t n) {
  return n <= 0x100 ? 1 : n <= 0x10000 ? 2 : n <= 0x1000000 ? 3 : 4;
}

// Decodes a running index, stored as the distance from the entry just after the previous one,
// modulo the width. With *previous starting at -1, the values 5, 0, 0 give 5, 6, 7. A step back
// wraps round: at width 1 after 10, the value 248 gives (248 + 11) & 255 = 3.
uint32_t kolQxgDeltaNext(uint32_t value, int64_t *previous, int width) {
  uint64_t mask = width >= 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
  uint64_t next = (uint64_t(value) + uint64_t(*previous + 1)) & mask;
  *previous = static_cast<int64_t>(next);
  return static_cast<uint32_t>(next);
}

// ---- tags -----------------------------------------------------------------------------------

namespace {

// Reads n little-endian bytes straight from the file; n may not exceed the 8 bytes of the buffer.
// A count of 0 reads nothing and yields 0, which is how a tag can leave out its size or flags.
bool readUint(kolQxgReader *r, int n, uint64_t *value) {
  unsigned char b[8] = {};
  if (n > 0 && kfuFileRead(r->handle, n, 1, b) != 0) return false;
  *value = 0;
  for (int i = 0; i < n; ++i) *value |= uint64_t(b[i]) << (8 * i);
  return true;
}

long long position(kolQxgReader *r) { return static_cast<long long>(kfuFileTell(r->handle)); }

} // namespace

// Decodes the two-byte tag word: bits 0-8 are the id, bits 9-11 the byte count of the size, bits
// 12-14 the byte count of the flags, bit 15 tells that sub tags follow. So 0x9222 is id 34 with
// one size byte, one flag byte and sub tags.
int kolQxgReadTag(kolQxgReader *r) {
  uint64_t word, size, flags;
  if (!readUint(r, 2, &word))
    return kpgError(1, 2, "Failed to read tag at point %lld\n", position(r));
  if (!readUint(r, (word >> 9) & 7, &size))
    return kpgError(1, 2, "Failed to read tag size at point %lld\n", position(r));
  if (!readUint(r, (word >> 12) & 7, &flags))
    return kpgError(1, 2, "Failed to read tag bit flags at point %lld\n", position(r));
  // The tag is replaced only once all its parts were read. Its position is that of the first data
  // byte, which later error messages build on.
  r->tag = {static_cast<int>(word & 0x1FF), size, flags, (word & 0x8000) != 0,
            kfuFileTell(r->handle)};
  return 0;
}

namespace {

int skipBytes(kolQxgReader *r, uint64_t n) {
  return n == 0 || kfuFileSkip(r->handle, static_cast<int64_t>(n)) == 0 ? 0 : -1;
}

} // namespace

// Passes over the current tag, whose data must not have been read yet, and everything nested in
// it. Nesting is counted instead of recursed, so depth costs no stack. If there were sub tags,
// r->tag holds the closing tag afterwards.
int kolQxgSkipTag(kolQxgReader *r) {
  int id = r->tag.id;
  if (skipBytes(r, r->tag.size) < 0)
    return kpgError(1, 1, "Failed to skip tag %d at point %lld of file [%s]\n", id, position(r),
                    r->path);
  // A tag with sub tags opens a level, a tag of id 0 closes one.
  for (int level = r->tag.sub ? 1 : 0; level > 0;) {
    if (kolQxgReadTag(r) < 0)
      return kpgError(KOL_QXG_ERROR_SKIP_READ, 1, "Failed to read next tag while skipping tag\n");
    if (skipBytes(r, r->tag.size) < 0)
      return kpgError(KOL_QXG_ERROR_SKIP, 1,
                      "Failed to skip sub tag %d at point %lld of file [%s]\n", r->tag.id,
                      position(r), r->path);
    // Id 0 is tested first, so a closing tag lowers the level whatever its sub bit says. A tag
    // without sub tags leaves the level as it is.
    level += r->tag.id == 0 ? -1 : r->tag.sub ? 1 : 0;
  }
  return 0;
}

// Loads the current tag's own data into memory and leaves the file just behind it, at the first
// sub tag if there is one. The readers below then decode from data and go back to the file only
// for sub tags.
int kolQxgReadData(kolQxgReader *r, kolQxgData *data) {
  data->bytes.clear();
  data->at = 0;
  char chunk[65536];
  for (uint64_t left = r->tag.size; left > 0;) {
    // The block grows piece by piece, so a wrong size in the tag ends at the failed read instead
    // of first claiming that much memory.
    int take = static_cast<int>(std::min<uint64_t>(sizeof chunk, left));
    if (kfuFileRead(r->handle, take, 1, chunk) != 0)
      return kpgError(KOL_QXG_ERROR_DATA, 1,
                      "Failed to read tag %d data at point %lld (%llx,%llu)\n", r->tag.id,
                      position(r), (unsigned long long)r->tag.flags, (unsigned long long)left);
    data->bytes.append(chunk, static_cast<size_t>(take));
    left -= static_cast<uint64_t>(take);
  }
  return 0;
}

// The position is worked out from the tag and the decoder's offset, because the file itself
// already stands behind the whole data block.
int kolQxgDataError(kolQxgReader *r, const kolQxgData &data) {
  return kpgError(KOL_QXG_ERROR_DATA, 1, "Failed to read tag %d data at point %lld (%llx,%llu)\n",
                  r->tag.id, static_cast<long long>(r->tag.position + int64_t(data.at)),
                  (unsigned long long)r->tag.flags, (unsigned long long)data.left());
}

// Warns about flag bits the caller does not know and about bytes it left undecoded. It looks at
// r->tag, so it has to run before sub tags are read, as each of them overwrites that tag.
void kolQxgExtra(kolQxgReader *r, const kolQxgData &data, uint64_t knownFlags) {
  if ((r->tag.flags & ~knownFlags) || data.left() > 0)
    kpgWarning(1, "Extra information given with tag %d (%llx,%llu) - read may be incomplete\n",
               r->tag.id, (unsigned long long)r->tag.flags, (unsigned long long)data.left());
}

// ---- appearances ----------------------------------------------------------------------------

int kolQxgReadAppearanceTable(kolQxgReader *r) {
  static const kolQxgSubTags texts = {
      "Unknown or unexpected sub tag %d in appearance table - skipping\n",
      "Failed to read tag in appearance table\n", KOL_QXG_ERROR_SUB_TAG};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  kolQxgExtra(r, data, 0);
  // A table without sub tags leaves the appearances read so far in place.
  if (r->tag.sub) r->appearances.clear();
  // The handler answers 1 for a sub tag it has read, -1 for a failure and 0 for an id it does not
  // take; the other handlers here follow the same convention.
  return kolQxgReadSubTags(
      r, texts, [r](int id) { return id == 33 ? (kolQxgReadAppearance(r) < 0 ? -1 : 1) : 0; });
}

namespace {

void setGrey(float *c, float value) { c[0] = c[1] = c[2] = value; }

} // namespace

int kolQxgReadAppearance(kolQxgReader *r) {
  static const kolQxgSubTags texts = {
      "Unknown or unexpected sub tag %d in an appearance - skipping\n",
      "Failed to read tag in an appearance\n", KOL_QXG_ERROR_SUB_TAG_OTHER};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  // Each flag bit announces a group of floats, and the groups are stored in bit order, so the
  // tests below must keep their sequence. A group that is absent takes no bytes and leaves the
  // default standing.
  uint64_t f = r->tag.flags;
  float base[3] = {1, 1, 1};
  kappMaterial *m = kappMaterialCreate();
  setGrey(m->specular, 0.8f);
  m->shininess = 32;
  bool ok = !(f & 0x01) || data.floats(3, base);
  // The base colour only supplies defaults, which the next two groups may replace. A base of 0.5
  // gives ambient 0.5 and diffuse 0.425.
  for (int i = 0; i < 3; ++i) m->ambient[i] = base[i], m->diffuse[i] = 0.85f * base[i];
  ok = ok && (!(f & 0x02) || data.floats(3, m->ambient));
  ok = ok && (!(f & 0x04) || data.floats(3, m->diffuse));
  ok = ok && (!(f & 0x08) || data.floats(3, m->emissive));
  ok = ok && (!(f & 0x10) || (data.floats(3, m->specular) && data.floats(1, &m->shininess)));
  ok = ok && (!(f & 0x20) || data.floats(1, &m->opacity));
  // Until it is added to the file's appearances the material belongs to this function, so it must
  // be freed here.
  if (!ok) {
    kappMaterialFree(m);
    return kolQxgDataError(r, data);
  }
  kolQxgExtra(r, data, 0x3F);
  kappFile *own = r->file->appearances;
  if (!own) own = r->file->appearances = kappFileCreate();
  // Adding may hand back a different, already present material. The new one is then surplus and is
  // freed, and the appearance must refer to the kept one. The appearance itself is treated
  // likewise below.
  kappMaterial *kept = kappFileAddMaterial(own, m);
  if (kept != m) kappMaterialFree(m);
  kappAppearance *a = kappAppearanceCreate();
  a->material = kept;
  kappAppearanceSetNameFromContent(a);
  kappAppearance *same = kappFileAddAppearance(own, a);
  if (same != a) kappAppearanceFree(a);
  // One entry is added per tag even if the appearance was already known, so that positions in this
  // list keep matching the order in the file.
  r->appearances.push_back(same);
  return kolQxgReadSubTags(r, texts, [](int) { return 0; });
}

// ---- layers ---------------------------------------------------------------------------------

namespace {

// A layer name of the file (UTF-8) in the kit's character set, interned.
const char *layerName(const std::string &utf8) {
  int length = 0;
  char *text = kpgStringConvert(kpgCharSetGetKapi(), KPG_CHARSET_UTF8, utf8.c_str(), &length);
  // If the conversion yields nothing, the UTF-8 bytes serve as the name. The converted text is
  // freed right after, so only the interned pointer may be kept.
  const char *name = kpgStringIntern(text ? text : utf8.c_str(), 1);
  std::free(text);
  return name;
}

} // namespace

int kolQxgReadLayer(kolQxgReader *r) {
  static const kolQxgSubTags texts = {"Unknown or unexpected sub tag %d in a layer - skipping\n",
                                      "Failed to read tag in an layer\n",
                                      KOL_QXG_ERROR_SUB_TAG_OTHER};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  std::string name;
  uint32_t number = 0;
  // Tag 39 carries the name as text, tag 40 a number that becomes its decimal text, so layer 12 is
  // named "12".
  if (r->tag.id == 39 ? !data.string(&name) : !data.varint(&number))
    return kolQxgDataError(r, data);
  if (r->tag.id == 40) name = std::to_string(number);
  kolQxgExtra(r, data, 0x1);
  if (!r->layerKey) r->layerKey = kpgAttributeNameIntern("Layer", 1);
  const char *layer = layerName(name);
  r->layers.push_back(layer);
  // Flag 0x1 marks a hidden layer. The test uses r->tag and so has to come before the sub tags are
  // read.
  if (r->tag.flags & 0x1) kvfFileHideLayer(r->file, layer, 0);
  return kolQxgReadSubTags(r, texts, [](int) { return 0; });
}

int kolQxgReadLayerGroup(kolQxgReader *r) {
  static const kolQxgSubTags texts = {
      "Unknown or unexpected sub tag %d in layer_group - skipping\n",
      "Failed to read tag in layer_group\n", KOL_QXG_ERROR_SUB_TAG};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  // The last number in the message tells the cases apart: 1 for an empty group, 0 for data that is
  // too short.
  auto failed = [&](int last) {
    return kpgError(KOL_QXG_ERROR_DATA, 1,
                    "Failed to read tag %d data at point %lld (%llx,%llu,%d)\n", r->tag.id,
                    static_cast<long long>(r->tag.position + int64_t(data.at)),
                    (unsigned long long)r->tag.flags, (unsigned long long)data.left(), last);
  };
  uint32_t k;
  if (!data.varint(&k)) return failed(0);
  // An empty group is reported but does not end the read, and it gets no place in layerGroups.
  if (k == 0) {
    failed(1);
    return 0;
  }
  int width = kolQxgIndexWidth(r->layers.size());
  // Dividing avoids an overflow of k * width. Once this holds, the uint() calls in the loop cannot
  // run short.
  if (data.left() / size_t(width) < k) return failed(0);
  std::vector<const char *> names;
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t index = 0;
    data.uint(width, &index);
    if (index >= r->layers.size())
      return kpgError(KOL_QXG_ERROR_DATA, 1,
                      "Layer index %u of a layer group outside the %zu layers of [%s]\n", index,
                      r->layers.size(), r->path);
    names.push_back(r->layers[index]);
  }
  kolQxgExtra(r, data, 0);
  r->layerGroups.push_back(names);
  return kolQxgReadSubTags(r, texts, [](int) { return 0; });
}

// Puts the layer, or all layers of a group, that ref points to into the attribute list. Kind 0
// means no layer, kind 1 an index into layers, any other kind an index into layerGroups. Without
// any layers the reference is ignored, not refused.
int kolQxgSetLayer(kolQxgReader *r, kpgAttributeList *attributes, const kolQxgLayerRef &ref) {
  if (ref.kind == 0 || r->layers.empty()) return 0;
  size_t count = ref.kind == 1 ? r->layers.size() : r->layerGroups.size();
  if (ref.index >= count)
    return kpgError(KOL_QXG_ERROR_DATA, 1, "%s index %u outside the %zu of [%s]\n",
                    ref.kind == 1 ? "Layer" : "Layer group", ref.index, count, r->path);
  if (ref.kind == 1) {
    kpgAttributeListSetValue(attributes, r->layerKey, r->layers[ref.index]);
  } else {
    const auto &names = r->layerGroups[ref.index];
    kpgAttributeListSetValues(attributes, r->layerKey, static_cast<int>(names.size()),
                              names.data());
  }
  return 0;
}

// ---- the vertex pool ------------------------------------------------------------------------

namespace {

// The normal of a pair of running codes: an axis for polar code 0.
void normalOf(uint32_t theta, uint32_t phi, float *n) {
  // With a polar code of 0 the other code is free to pick one of six exact axes, which the sine
  // and cosine below would only approximate. A code of 6 or more falls back to the first axis.
  static const float axes[6][3] = {{0, 0, 1},  {0, 1, 0},  {1, 0, 0},
                                   {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  if (theta == 0) {
    std::memcpy(n, axes[phi < 6 ? phi : 0], 3 * sizeof(float));
    return;
  }
  // The 16-bit codes span half a turn for theta and a full turn for phi. Theta 32768 with phi
  // 16384 gives two right angles and so the normal (1, 0, 0), up to rounding.
  double t = theta * M_PI / 65536, p = phi * M_PI / 32768;
  n[0] = static_cast<float>(std::sin(p) * std::sin(t));
  n[1] = static_cast<float>(-std::cos(p) * std::sin(t));
  n[2] = static_cast<float>(std::cos(t));
}

bool readPositions(kolQxgData &data, std::vector<std::array<float, 3>> *out) {
  float box[6];
  uint32_t count;
  // A position takes three 3-byte deltas, hence the 9. Checking the count here keeps the
  // allocation within what the data can fill and lets the loop ignore the results of uint().
  if (!data.floats(6, box) || !data.varint(&count) || data.left() / 9 < count) return false;
  out->assign(count, {});
  uint32_t q[3] = {0, 0, 0};
  for (auto &p : *out)
    for (int a = 0; a < 3; ++a) {
      uint32_t delta = 0;
      data.uint(3, &delta);
      // Each axis keeps its own running sum modulo 2^24, so a step down is stored as a large
      // delta: from 10, a delta of 0xFFFFFE leads to 8.
      q[a] = (q[a] + delta) & 0xFFFFFF;
      // The box holds one corner in its first three floats and the opposite one in the last three.
      // A code of 0 lands on the first corner and 0xFFFFFF on the opposite one, apart from float
      // rounding.
      double extent = double(box[3 + a]) - double(box[a]);
      p[a] = static_cast<float>(extent / 16777215.0 * q[a]) + box[a];
    }
  return true;
}

} // namespace

int kolQxgReadVertexPool(kolQxgReader *r) {
  static const kolQxgSubTags texts = {
      "Unknown or unexpected sub tag %d in vertex_pool - skipping\n",
      "Failed to read tag in vertex_pool\n", KOL_QXG_ERROR_SUB_TAG};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  uint32_t plain = 0;
  if (!readPositions(data, &r->positions) || ((r->tag.flags & 0x1) && !data.varint(&plain)))
    return kolQxgDataError(r, data);
  if (r->tag.flags & 0x1) {
    // List 0: vertex k stands on position k.
    if (plain > r->positions.size())
      return kpgError(KOL_QXG_ERROR_DATA, 1,
                      "Vertex pool of [%s]: %u plain vertices on %zu positions\n", r->path, plain,
                      r->positions.size());
    // Plain vertices carry neither normal nor colour, hence format 0. The width is the one that
    // indexes into this list need.
    kolQxgList list = {{}, kolQxgIndexWidth(plain), 0};
    for (uint32_t k = 0; k < plain; ++k) {
      kotVertex *v =
          kotGroupAddVertex(r->meshGroup, 0, r->positions[k].data(), nullptr, nullptr, nullptr);
      if (!v) return -1; // a position that is no number, reported by the mesh
      list.vertices.push_back(v);
    }
    r->lists.assign(1, list);
  }
  // Must be set before the sub tags are read, because each vertex list uses it to size its
  // position references.
  r->positionWidth = kolQxgIndexWidth(r->positions.size());
  kolQxgExtra(r, data, 0x1);
  return kolQxgReadSubTags(
      r, texts, [r](int id) { return id == 35 ? (kolQxgReadVertexList(r) < 0 ? -1 : 1) : 0; });
}

int kolQxgReadVertexList(kolQxgReader *r) {
  static const kolQxgSubTags texts = {
      "Unknown or unexpected sub tag %d in vertex_list - skipping\n",
      "Failed to read tag in vertex_list\n", KOL_QXG_ERROR_SUB_TAG_OTHER};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  uint32_t n;
  if (!data.varint(&n)) return kolQxgDataError(r, data);
  if (n == 0)
    return kpgError(KOL_QXG_ERROR_DATA, 1, "Invalid number of vertices given at point %lld (%d)\n",
                    static_cast<long long>(r->tag.position), 0);
  if (r->lists.size() >= KOL_QXG_MAX_LISTS)
    return kpgError(KOL_QXG_ERROR_DATA, 1,
                    "Invalid number of vertex lists, maximum allowed is %d\n", KOL_QXG_MAX_LISTS);
  // Bit 1 adds a four-byte normal per vertex, bit 2 four colour channels of two bytes. With 300
  // positions and both bits set, a vertex takes 2 + 4 + 8 = 14 bytes.
  uint8_t format = r->tag.flags & 0x3;
  size_t each = size_t(r->positionWidth) + ((format & 1) ? 4 : 0) + ((format & 2) ? 8 : 0);
  if (data.left() / each < n) return kolQxgDataError(r, data);
  // The data is stored by kind, not by vertex: first all references, then all normals, then all
  // colours. The three loops must therefore run in this order.
  std::vector<uint32_t> refs(n);
  int64_t previous = -1;
  for (uint32_t &ref : refs) {
    uint32_t value = 0;
    data.uint(r->positionWidth, &value);
    ref = kolQxgDeltaNext(value, &previous, r->positionWidth);
    // Wrapping in the delta decoding can produce any number of that width, so each result is
    // checked before it is used as an index.
    if (ref >= r->positions.size())
      return kpgError(KOL_QXG_ERROR_DATA, 1,
                      "Position %u of a vertex list outside the %zu positions of [%s]\n", ref,
                      r->positions.size(), r->path);
  }
  std::vector<float> normals(3 * size_t(n)), colours(4 * size_t(n));
  // The normal codes are running values too, but joined by exclusive or: the low half of each word
  // changes theta, the high half phi. A word of 0 repeats the previous normal.
  uint32_t theta = 0, phi = 0, word = 0;
  for (uint32_t i = 0; (format & 1) && i < n; ++i) {
    data.uint(4, &word);
    theta ^= word & 0xFFFF;
    phi ^= word >> 16;
    normalOf(theta, phi, &normals[3 * i]);
  }
  for (uint32_t i = 0; (format & 2) && i < 4 * n; ++i) {
    data.uint(2, &word);
    colours[i] = static_cast<float>(word) / 65535.0f;
  }
  kolQxgList list = {{}, kolQxgIndexWidth(n), format};
  // Vertices are added in file order, so an index into the list is also the vertex's place in the
  // file. Normals or colours missing from the format are passed as zeros.
  for (uint32_t i = 0; i < n; ++i) {
    kotVertex *v = kotGroupAddVertex(r->meshGroup, format, r->positions[refs[i]].data(),
                                     &normals[3 * i], &colours[4 * i], nullptr);
    if (!v) return -1; // a position that is no number, reported by the mesh
    list.vertices.push_back(v);
  }
  r->lists.push_back(std::move(list));
  kolQxgExtra(r, data, 0x3);
  return kolQxgReadSubTags(r, texts, [](int) { return 0; });
}

// ---- the file -------------------------------------------------------------------------------

namespace {

int readIndex(kolQxgReader *r) {
  unsigned char head[8];
  if (kfuFileRead(r->handle, 8, 1, head) != 0) return -1;
  // The top byte is widened to unsigned before the shift, since shifting it as an int could reach
  // the sign bit.
  int32_t base =
      static_cast<int32_t>(head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t(head[3]) << 24));
  int count = head[4] | (head[5] << 8);
  // The index stores sizes only. Each section starts where the one before ends: a base of 100 with
  // sizes 50 and 30 gives starts 100 and 150.
  int64_t start = base;
  for (int i = 0; i < count; ++i) {
    unsigned char b[2];
    kolQxgSection s = {};
    if (kfuFileRead(r->handle, 2, 1, b) != 0) return -1;
    s.type = b[0];
    s.flags = b[1];
    // The name: a varint length and its bytes.
    uint64_t length = 0;
    // A sixth length byte is refused, so the shift stays at 28 or below.
    for (int shift = 0;; shift += 7) {
      int c = kfuFileGetChar(r->handle);
      if (c < 0 || shift > 28) return -1;
      length |= uint64_t(c & 0x7F) << shift;
      if (!(c & 0x80)) break;
    }
    // Reading byte by byte makes an overlong length stop at the end of the file instead of
    // reserving room for it beforehand.
    for (uint64_t k = 0; k < length; ++k) {
      int c = kfuFileGetChar(r->handle);
      if (c < 0) return -1;
      s.name += static_cast<char>(c);
    }
    unsigned char z[4];
    if (kfuFileRead(r->handle, 4, 1, z) != 0) return -1;
    s.size = static_cast<int32_t>(z[0] | (z[1] << 8) | (z[2] << 16) | (uint32_t(z[3]) << 24));
    s.start = start;
    start += s.size;
    r->sections.push_back(s);
  }
  return 0;
}

int readTessellation(kolQxgReader *r, int index) {
  const kolQxgSection &s = r->sections[size_t(index)];
  // Sizes are signed, so the summed start can be negative; such a section is refused before the
  // file is moved there.
  if (s.start < 0 || kfuFileReadReopen(r->handle, 0, s.start, 0) < 0)
    return kpgError(1, 1, "Failed to open structure section %d at offset %lld\n", index,
                    static_cast<long long>(s.start));
  if (kolQxgReadTag(r) < 0 || r->tag.id != 5)
    return kpgError(1, 1, "Failed to read structure section tag at offset %lld\n",
                    static_cast<long long>(s.start));
  // The data of the section's outer tag is passed over unread; the content comes from its sub
  // tags.
  if (skipBytes(r, r->tag.size) < 0)
    return kpgError(1, 1, "Failed to read structure section tag at offset %lld\n",
                    static_cast<long long>(s.start));
  static const kolQxgSubTags texts = {
      "Unknown or unexpected tag %d in tessellation section - skipping\n",
      "Failed to read tag in structure section\n", KOL_QXG_ERROR_SECTION_TAG};
  int result = kolQxgReadSubTags(r, texts, [r](int id) {
    int read;
    switch (id) {
      case 32:
        read = kolQxgReadAppearanceTable(r);
        break;
      case 34:
        read = kolQxgReadVertexPool(r);
        break;
      case 36:
        read = kolQxgReadBody(r);
        break;
      case 39:
      case 40:
        read = kolQxgReadLayer(r);
        break;
      case 41:
        read = kolQxgReadLayerGroup(r);
        break;
      default:
        return 0;
    }
    return read < 0 ? -1 : 1;
  });
  // Indexes into these lists hold only within the section, so they are dropped on success and
  // failure alike. This must wait until all sub tags are read, because the bodies come through the
  // same loop.
  r->lists.clear();
  r->layerGroups.clear();
  r->layers.clear();
  return result;
}

// Reads the first section of type 5 and warns about those of other types. The result is that of
// this one section.
int readSections(kolQxgReader *r) {
  if (r->sections.empty())
    return kpgError(KOL_QXG_ERROR_NO_SECTION, 1,
                    "Failed to locate an internal tessellation section within the QXG file\n");
  int read = -1;
  bool found = false;
  for (size_t i = 0; i < r->sections.size(); ++i) {
    if (r->sections[i].type != 5) {
      kpgWarning(1, "Unknown QXG internal section %d type %d - skipping\n", int(i),
                 r->sections[i].type);
      continue;
    }
    if (found) {
      // A second tessellation section is reported and not read, but the result of the first one
      // stands.
      kpgError(1, 1, "QXG file [%s] has more than one tessellation section\n", r->path);
      break;
    }
    found = true;
    read = readTessellation(r, static_cast<int>(i));
    if (read < 0) break;
  }
  if (!found)
    return kpgError(KOL_QXG_ERROR_NO_SECTION, 1,
                    "Failed to locate an internal tessellation section within the QXG file\n");
  return read;
}

} // namespace

// Checks the magic, reads the index and then the sections, and returns 0 or -1. The geometry goes
// into the assembly's existing shape if it has one. Once the file is open, every path runs through
// the close at the end.
int kolQxgShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path) {
  if (!file || !assembly || !path) return -1;
  kolQxgReader r;
  r.file = file;
  r.assembly = assembly;
  r.path = path;
  r.shape = assembly->shape ? assembly->shape : kvfAssemblyCreateShape(assembly);
  r.meshGroup = r.shape->meshGroup;
  r.handle = kfuFileOpenRead(path, nullptr, 0);
  if (!r.handle)
    return kpgError(KOL_QXG_ERROR_OPEN, 1, "Failed to open binary QXG file [%s]\n", path);
  char magic[10];
  int result = -1;
  // Ten bytes are read but only eight must match; the last two are the minor version. The section
  // index follows directly behind them.
  if (kfuFileRead(r.handle, 10, 1, magic) != 0 || std::memcmp(magic, "QX-QXG01", 8) != 0) {
    kpgError(KOL_QXG_ERROR_MAGIC, 1, "File [%s] not recognised as a QXG file\n", path);
  } else {
    // The minor version is compared as characters, so "01" draws the warning while "00" does not.
    // Reading goes on either way.
    if (std::memcmp(magic + 8, "00", 2) > 0)
      kpgWarning(1, "Minor version of QXG file [%s] is greater - read may be incomplete\n", path);
    if (readIndex(&r) < 0)
      kpgError(KOL_QXG_ERROR_INDEX, 1, "Failed to read index of QXG file [%s]\n", path);
    else
      result = readSections(&r) < 0 ? -1 : 0;
  }
  kfuFileClose(r.handle);
  return result;
}

int kolQxgAsciiShapeRead(kvfFile *, kvfAssembly *, const char *) {
  return kpgError(1, 1, "Support of ASCII QXG not yet implemented\n");
}
