// The appearance table of the structure file: the appearances the tree uses,
// each written by how its material differs from the viewer's defaults
// (ambient 1, diffuse 0.85, emissive 0, specular 0.8, shininess 32, opacity 1).
#include <cmath>

#include "iqxs.h"

namespace {

bool sameColour(const float *colour, float r, float g, float b) {
  // The comparison is exact, so a colour one rounding step away from the default is treated as
  // different.
  return colour[0] == r && colour[1] == g && colour[2] == b;
}

// Diffuse within 1e-4 of 0.85 times the ambient colour, channel by channel.
bool diffuseFollowsAmbient(const kappMaterial *m) {
  // The negated less-than makes a NaN channel fail the test; a plain ">= 1e-4" would let it pass.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(double(m->diffuse[i]) - 0.85 * double(m->ambient[i])) < 1e-4)) return false;
  return true;
}

struct AppearanceRecord {
  uint32_t flags = 0;
  uint32_t size = 0;
};

// The size grows by 4 bytes per float and must match what kvfQxsAppearanceWrite emits for the same
// bits. A null material gives no bits, so the writer never reads through it.
AppearanceRecord describeAppearance(const kappMaterial *m) {
  AppearanceRecord r;
  if (!m) return r;
  bool defaultDiffuse = sameColour(m->diffuse, 0.85f, 0.85f, 0.85f);
  bool whiteAmbient = sameColour(m->ambient, 1, 1, 1);
  bool follows = diffuseFollowsAmbient(m);
  // Bits 0x01 and 0x02 exclude each other, and both carry the ambient colour. Ambient 0.5 with
  // diffuse 0.425 sets only 0x01 (12 bytes); ambient 0.5 with diffuse 0.2 sets 0x02 and 0x04 (24
  // bytes).
  if (!defaultDiffuse && follows && !whiteAmbient) r.flags |= 0x01, r.size += 12;
  if (!whiteAmbient && !(r.flags & 0x01)) r.flags |= 0x02, r.size += 12;
  if (!defaultDiffuse && !follows) r.flags |= 0x04, r.size += 12;
  if (!sameColour(m->emissive, 0, 0, 0)) r.flags |= 0x08, r.size += 12;
  // Shininess travels as the fourth float of the specularity, so a change in either writes all 16
  // bytes.
  if (!sameColour(m->specular, 0.8f, 0.8f, 0.8f) || m->shininess != 32)
    r.flags |= 0x10, r.size += 16;
  if (m->opacity != 1) r.flags |= 0x20, r.size += 4;
  return r;
}

} // namespace

int iqxsAppearanceTableWrite(kvfQxsWriter *writer) {
  if (kvfQxsRecordBegin(writer, KVF_QXS_APPEARANCE_TABLE, 1, 0, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_APPEARANCE_TABLE, 1) < 0)
    return -1;
  uintptr_t index = 0;
  kappAppearance *next = nullptr;
  for (kappAppearance *a = writer->appearances; a; a = next) {
    // The slot is still the list link here, so the successor has to be read before the index
    // overwrites it.
    next = kvfQxsAppearanceNext(a);
    // The slot now holds the table index (plus one, so that 0 stays "none").
    a->writerSlot = reinterpret_cast<void *>(++index);
    if (kvfQxsAppearanceWrite(writer, a) <= 0) return -1;
  }
  // From here on kvfQxsAppearanceIndex may read the slots as numbers, and kvfQxsAppearanceNext
  // must no longer be used on them.
  writer->appearancesNumbered = 1;
  return kvfQxsRecordEnd(writer, KVF_QXS_APPEARANCE_TABLE, 1);
}

int kvfQxsAppearanceWrite(kvfQxsWriter *writer, kappAppearance *appearance) {
  const kappMaterial *m = appearance->material;
  AppearanceRecord r = describeAppearance(m);
  if (kvfQxsRecordBegin(writer, KVF_QXS_APPEARANCE, 0, r.flags, r.size) < 0) return 0;
  bool ok = true;
  if (r.flags & 0x01)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_BASE_COLOR, 3, m->ambient) == 0;
  if (r.flags & 0x02)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_AMBIENT_COLOR, 3, m->ambient) == 0;
  if (r.flags & 0x04)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_DIFFUSE_COLOR, 3, m->diffuse) == 0;
  if (r.flags & 0x08)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_EMISSIVE_COLOR, 3, m->emissive) == 0;
  if (r.flags & 0x10) {
    float specularity[4] = {m->specular[0], m->specular[1], m->specular[2], m->shininess};
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_SPECULARITY, 4, specularity) == 0;
  }
  if (r.flags & 0x20) ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_OPACITY, 1, &m->opacity) == 0;
  return ok && kvfQxsRecordEnd(writer, KVF_QXS_APPEARANCE, 0) == 0 ? 1 : 0;
}
