// Vertices: the adders that find or make the vertex of a position and its
// values on the group's shared coordinates, copies, deletion, and the named
// per-vertex attribute arrays.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ikot.h"
#include "kmd.h"
#include "kpg_msg.h"

namespace {

// The values a vertex of `format` is made with; absent arguments read as zeros.
kotVertex prototype(int format, const float *normal, const float *colour, const float *uv,
                    const float *vector) {
  // Zeroing first matters: the values are later compared as a whole, so parts the format leaves
  // out must be the same in every prototype. A normal fills three of the four floats in values and
  // leaves the fourth at zero.
  kotVertex v = {};
  v.format = static_cast<uint8_t>(format);
  if ((format & KOT_FORMAT_NORMAL) && normal) std::memcpy(v.values, normal, 3 * sizeof(float));
  // Normal and colour share the same storage, and colour is copied second. With both bits set and
  // both arrays given, the colour overwrites the normal.
  if ((format & KOT_FORMAT_COLOUR) && colour) std::memcpy(v.values, colour, 4 * sizeof(float));
  if ((format & KOT_FORMAT_TEXTURE) && uv) std::memcpy(v.uv, uv, sizeof v.uv);
  if ((format & KOT_FORMAT_VECTOR) && vector) std::memcpy(v.vector, vector, sizeof v.vector);
  return v;
}

// Always makes a vertex, without looking for a match. It goes to the head of the coordinate's
// list, so later searches meet the newest vertex first, and the group's count rises here to
// balance the decrement in kotVertexDelete.
kotVertex *newVertex(kotGroup *group, kotCoord *coord, const kotVertex &values) {
  kotVertex *vertex = kotVertexAlloc();
  vertex->format = values.format;
  std::memcpy(vertex->values, values.values, sizeof values.values);
  std::memcpy(vertex->uv, values.uv, sizeof values.uv);
  std::memcpy(vertex->vector, values.vector, sizeof values.vector);
  vertex->coord = coord;
  vertex->next = coord->vertices;
  coord->vertices = vertex;
  group->vertices++;
  return vertex;
}

// The shared vertex on a coordinate: the first one with the same format and
// values, else a new one.
kotVertex *vertexOn(kotGroup *group, kotCoord *coord, const kotVertex &values, bool withVector) {
  // Formats must be equal, not merely compatible: a plain vertex and one with a normal at the same
  // point stay two vertices sharing one coordinate. The vector takes part in the comparison only
  // when withVector is set.
  for (kotVertex *v = coord->vertices; v; v = v->next)
    if (v->format == values.format && ikotValuesMatch(v, &values, withVector)) return v;
  return newVertex(group, coord, values);
}

// The shared vertex of a finite point, on its coordinate in the octree (made
// when there is none).
kotVertex *addVertex(kotGroup *group, const float point[3], const kotVertex &values,
                     bool withVector) {
  // The leaf found for the lookup is used again for the insertion. Callers must have refused
  // non-finite points before this.
  kotOctreeCell *leaf = kotOctreeFindLeaf(group->root, point);
  kotCoord *coord = kotOctreeFindCoord(leaf, point);
  if (!coord) {
    coord = kotCoordAlloc();
    // The position is filled in before the octree gets the coordinate. A new coordinate has no
    // vertices, so the vertex is made directly, with no search for a match.
    std::memcpy(coord->position, point, sizeof coord->position);
    ikotInsertCoord(group, leaf, coord);
    return newVertex(group, coord, values);
  }
  return vertexOn(group, coord, values, withVector);
}

// Adders that take no vector mask the format with this, so a vector bit passed by the caller is
// dropped rather than stored with nothing behind it.
constexpr int BASIC_FORMAT = KOT_FORMAT_NORMAL | KOT_FORMAT_COLOUR | KOT_FORMAT_TEXTURE;

} // namespace

kotVertex *kotGroupAddVertex(kotGroup *group, int format, const float point[3], const float *normal,
                             const float *colour, const float *uv) {
  if (!group || !point) return nullptr;
  // A non-finite point is reported as an error here, whereas a null group or point returns null
  // silently. kotGroupAddVertexChecked and kotGroupAddVertexFull report nothing in either case.
  if (!ikotFinitePoint(point)) {
    kpgError(KOT_ERROR_BAD_VERTEX, 1, "Bad vertex point found!\n");
    return nullptr;
  }
  return addVertex(group, point, prototype(format & BASIC_FORMAT, normal, colour, uv, nullptr),
                   false);
}

// Skips the octree search by starting from the coordinate of a vertex already at hand. Neither
// group nor at may be null. One loose coordinate anywhere in the group sends every call through
// the octree, even when at itself is not loose.
kotVertex *ikotAddVertexAt(kotGroup *group, const kotVertex *at, int format, const float *normal,
                           const float *colour, const float *uv) {
  // A loose coordinate is in no leaf: the octree may hold another at its place.
  if (group->loose)
    return kotGroupAddVertex(group, format, at->coord->position, normal, colour, uv);
  // A vertex without values matches every one of its format on the
  // coordinate: the first such is found without a prototype to compare.
  if (!(format & BASIC_FORMAT))
    for (kotVertex *v = at->coord->vertices; v; v = v->next)
      if (v->format == 0) return v;
  return vertexOn(group, at->coord, prototype(format & BASIC_FORMAT, normal, colour, uv, nullptr),
                  false);
}

kotVertex *kotGroupAddVertexChecked(kotGroup *group, int format, const float point[3],
                                    const float *normal, const float *colour, const float *uv,
                                    int *rejected) {
  bool bad = !group || !point || !ikotFinitePoint(point);
  // The flag is written on success too, so the caller need not clear it beforehand.
  if (rejected) *rejected = bad ? 1 : 0;
  if (bad) return nullptr;
  return addVertex(group, point, prototype(format & BASIC_FORMAT, normal, colour, uv, nullptr),
                   false);
}

kotVertex *kotGroupAddVertexFull(kotGroup *group, int format, const float point[3],
                                 const float *normal, const float *colour, const float *uv,
                                 const float *vector) {
  if (!group || !point || !ikotFinitePoint(point)) return nullptr;
  // The mask keeps the low four bits of the format, so 0x1F becomes 0xF. Passing true makes
  // vertices that differ only in their vector stay separate.
  return addVertex(group, point, prototype(format & 0xF, normal, colour, uv, vector), true);
}

kotVertex *kotGroupAddVertexEx(kotGroup *group, int format, const float point[3],
                               const float *normal, const float *colour, const float *uv,
                               const float *vector) {
  return kotGroupAddVertexFull(group, format, point, normal, colour, uv, vector);
}

kotVertex *kotVertexCreateLoose(kotGroup *group, int format, const float point[3],
                                const float *normal, const float *colour, const float *uv) {
  if (!group || !point) return nullptr;
  // The coordinate is neither looked up nor put in the octree, only chained on the group's loose
  // list. Two calls with the same point therefore give two coordinates with one vertex each.
  kotCoord *coord = kotCoordAlloc();
  std::memcpy(coord->position, point, sizeof coord->position);
  coord->next = group->loose;
  group->loose = coord;
  return newVertex(group, coord, prototype(format & BASIC_FORMAT, normal, colour, uv, nullptr));
}

// ---------------------------------------------------------------------------
// Vertices
// ---------------------------------------------------------------------------

kotVertex *kotVertexAlloc(void) { return ikotMake<kotVertex>(); }

kotVertex *kotVertexCopy(kotGroup *group, kotVertex *vertex, const float *transform) {
  if (!group || !vertex) return nullptr;
  const float *position = vertex->coord->position;
  // Without a transform the ordinary adder does the work, so the result can be an existing vertex,
  // even the source itself, and attributes are left alone.
  if (!transform)
    return kotGroupAddVertexFull(group, vertex->format, position, vertex->values, vertex->values,
                                 vertex->uv, vertex->vector);
  float point[3], values[4], second[3];
  kmPointTransform(point, position, transform);
  // All four floats are copied first so that a colour passes through unchanged; only a normal is
  // transformed below.
  std::memcpy(values, vertex->values, sizeof values);
  if (vertex->format & KOT_FORMAT_NORMAL) {
    kotVectorTransform(values, vertex->values, transform);
    double length = std::sqrt(double(values[0]) * values[0] + double(values[1]) * values[1] +
                              double(values[2]) * values[2]);
    // Rescales the transformed normal to unit length, so (0, 0, 2) becomes (0, 0, 1). A zero
    // normal is left as it is, which avoids dividing by zero.
    if (length > 0)
      for (int i = 0; i < 3; i++) values[i] = static_cast<float>(values[i] / length);
  }
  kotVectorTransform(second, vertex->vector, transform);
  // The same array serves as normal and colour because the format decides which one is read.
  kotVertex *copy =
      kotGroupAddVertexFull(group, vertex->format, point, values, values, vertex->uv, second);
  if (copy) { // the copy's table becomes a copy of the source's
    kpgHashTable *table = nullptr;
    if (vertex->attributes) {
      table = kotAttributeTableCreate();
      kotAttributeTableCopy(table, vertex->attributes);
    }
    // The new table is built before the old one is freed because copy may be the source vertex
    // itself, for instance under an identity transform. A source without attributes leaves the
    // copy with none, and a shared vertex that was found loses the table it had.
    kotAttributeTableFree(copy->attributes);
    copy->attributes = table;
  }
  return copy;
}

// Only takes the vertex off its coordinate's list: the group's count, the attributes and the
// memory are left to the caller.
void kotVertexUnlink(kotVertex *vertex) {
  if (vertex && vertex->coord) ikotRemoveFrom(&vertex->coord->vertices, vertex);
}

void kotVertexDelete(kotGroup *group, kotVertex *vertex) {
  if (!vertex) return;
  // Uses are released while the vertex is still whole and linked. The memory goes last, since
  // unlinking still reads the vertex's coordinate.
  ikotReleaseUses(vertex, nullptr);
  kotAttributeTableFree(vertex->attributes);
  if (group) group->vertices--;
  kotVertexUnlink(vertex);
  ikotFree(vertex);
}

// ---------------------------------------------------------------------------
// Named attributes
// ---------------------------------------------------------------------------

int kotAttributeElementSize(int type) {
  static const int sizes[] = {4, 1, 2, 2, 4, 4, 8};
  // An unknown type gives 0, which kotAttributeTableSet takes as a reason to refuse the attribute.
  return type >= 0 && type < 7 ? sizes[type] : 0;
}

kpgHashTable *kotAttributeTableCreate(void) {
  return kpgHashTableCreate(37, kpgHashString, kpgHashCompareString);
}

// The table takes the attribute only if the returned pointer is the one passed in. When the name
// is already present the existing entry is returned, and the caller still owns its own.
kotVertexAttribute *kotAttributeTableInsert(kpgHashTable *table, const char *name,
                                            kotVertexAttribute *attribute) {
  if (!table || !name || !attribute) return nullptr;
  const char *key = kpgStringIntern(name, 1);
  if (auto *existing = static_cast<kotVertexAttribute *>(kpgHashTableFind(table, key)))
    return existing;
  kpgHashTableInsert(table, key, attribute);
  return attribute;
}

kotVertexAttribute *kotAttributeTableSet(kpgHashTable *table, const char *name, uint32_t count,
                                         int kind, int type, const void *data) {
  int size = kotAttributeElementSize(type);
  if (!table || !name || !data || kind > 5 || size == 0) return nullptr;
  const char *key = kpgStringIntern(name, 1);
  // An existing name keeps its entry: the new count, type and data are ignored and the old
  // attribute is returned.
  if (auto *existing = static_cast<kotVertexAttribute *>(kpgHashTableFind(table, key)))
    return existing;
  auto *attribute = static_cast<kotVertexAttribute *>(kpgMalloc(sizeof(kotVertexAttribute)));
  attribute->count = count;
  attribute->kind = kind;
  attribute->type = type;
  // Count is the total number of elements, and kind does not enter the size: 3 elements of type 6
  // take 24 bytes. The cast comes first so that the product is computed in size_t.
  size_t bytes = static_cast<size_t>(count) * size;
  attribute->data = kpgMalloc(bytes);
  if (bytes) std::memcpy(attribute->data, data, bytes);
  kpgHashTableInsert(table, key, attribute);
  return attribute;
}

kotVertexAttribute *kotAttributeCopy(const kotVertexAttribute *attribute) {
  if (!attribute) return nullptr;
  auto *copy = static_cast<kotVertexAttribute *>(kpgMalloc(sizeof(kotVertexAttribute)));
  *copy = *attribute;
  size_t bytes = static_cast<size_t>(attribute->count) * kotAttributeElementSize(attribute->type);
  // The struct assignment also copied the data pointer, so it must be replaced with a separate
  // block, or both attributes would free the same one.
  copy->data = kpgMalloc(bytes);
  if (bytes) std::memcpy(copy->data, attribute->data, bytes);
  return copy;
}

void kotAttributeFree(kotVertexAttribute *attribute) {
  if (!attribute) return;
  std::free(attribute->data);
  std::free(attribute);
}

int kotAttributeTableCopy(kpgHashTable *target, kpgHashTable *source) {
  if (!target || !source) return -1;
  kpgHashIterator it;
  const void *key = nullptr;
  for (void *value = kpgHashTableFirst(&it, source, &key); value;
       value = kpgHashTableNext(&it, &key)) {
    // Entries already in the target win. A copy that the insertion did not take belongs to nobody,
    // so it is freed at once.
    kotVertexAttribute *copy = kotAttributeCopy(static_cast<const kotVertexAttribute *>(value));
    if (kotAttributeTableInsert(target, static_cast<const char *>(key), copy) != copy)
      kotAttributeFree(copy);
  }
  return 0;
}

void kotAttributeTableFree(kpgHashTable *table) {
  if (!table) return;
  kpgHashIterator it;
  const void *key = nullptr;
  // The attributes are freed while the table can still be walked, and the table itself only
  // afterwards.
  for (void *value = kpgHashTableFirst(&it, table, &key); value;
       value = kpgHashTableNext(&it, &key))
    kotAttributeFree(static_cast<kotVertexAttribute *>(value));
  kpgHashTableFree(table);
}

kotVertexAttribute *kotVertexSetAttribute(kotVertex *vertex, const char *name, uint32_t count,
                                          int kind, int type, const void *data) {
  if (!vertex) return nullptr;
  // The table is made on first use, so a vertex without attributes carries none.
  if (!vertex->attributes) vertex->attributes = kotAttributeTableCreate();
  return kotAttributeTableSet(vertex->attributes, name, count, kind, type, data);
}

kotVertexAttribute *kotVertexGetAttribute(kotVertex *vertex, const char *name) {
  if (!vertex || !vertex->attributes || !name) return nullptr;
  // Unlike the setters, the lookup passes 0 when interning. A null key means that no attribute can
  // have that name.
  const char *key = kpgStringIntern(name, 0);
  if (!key) return nullptr;
  return static_cast<kotVertexAttribute *>(kpgHashTableFind(vertex->attributes, key));
}
