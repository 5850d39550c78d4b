// Internals of the mesh library shared by its sources: pool records by type,
// the doubly linked primitive lists of an object, and walks over a group.
#pragma once

#include <array>
#include <cmath>
#include <new>
#include <type_traits>
#include <vector>

#include "kot.h"
#include "kpg_mem.h"

// Every record of the library is a pool record of its own size class.
template <typename T>
constexpr int ikotWords() {
  return static_cast<int>((sizeof(T) + 7) / 8);
}

template <typename T>
T *ikotNew() {
  return static_cast<T *>(kpgPoolAlloc(ikotWords<T>(), 1));
}

// ikotNew for the records made by the million (cells, coordinates,
// vertices): zeroed field by field in a few wide stores.
template <typename T>
T *ikotMake() {
  static_assert(std::is_trivially_copyable_v<T>);
  return ::new (kpgPoolAlloc(ikotWords<T>(), 0)) T{};
}

// ikotNew for the records made for every triangle (the triangle itself, its
// uses and neighbour links): every field given, in the record's own stores
// instead of a clearing pass first.
template <typename T, typename... Fields>
T *ikotNewOf(Fields... fields) {
  static_assert(std::is_trivially_copyable_v<T>);
  return ::new (kpgPoolAlloc(ikotWords<T>(), 0)) T{fields...};
}

template <typename T>
void ikotFree(T *record) {
  kpgPoolFree(record, ikotWords<T>());
}

// Only a point with three finite values has a place in the octree or a cell.
inline bool ikotFinitePoint(const float p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The head of the object list that holds primitives of this type.
inline kotTriangle *&ikotHead(kotObject *o, kotTriangle *) { return o->triangles; }
inline kotLine *&ikotHead(kotObject *o, kotLine *) { return o->lines; }
inline kotPoint *&ikotHead(kotObject *o, kotPoint *) { return o->points; }
inline kotText *&ikotHead(kotObject *o, kotText *) { return o->texts; }

// Links a primitive at the head of its object's list.
template <typename T>
void ikotLinkPrimitive(kotObject *object, T *primitive) {
  T *&head = ikotHead(object, primitive);
  primitive->object = object;
  primitive->previous = nullptr;
  primitive->next = head;
  if (head) head->previous = primitive;
  head = primitive;
}

// Takes a primitive out of its object's list; false when it was in none.
template <typename T>
bool ikotUnlinkPrimitive(T *primitive) {
  kotObject *object = primitive->object;
  if (!object) return false;
  if (primitive->previous)
    primitive->previous->next = primitive->next;
  else
    ikotHead(object, primitive) = primitive->next;
  if (primitive->next) primitive->next->previous = primitive->previous;
  primitive->previous = primitive->next = nullptr;
  primitive->object = nullptr;
  return true;
}

// Takes a record out of a singly linked list; false when it is not in it.
template <typename T>
bool ikotRemoveFrom(T **head, T *record) {
  for (T **at = head; *at; at = &(*at)->next)
    if (*at == record) {
      *at = record->next;
      record->next = nullptr;
      return true;
    }
  return false;
}

// The triangles kotGroupTriangulatePolygon makes of a loop, as index
// triples into the loop instead of mesh records: coords tells which corners
// share a coordinate (equal ids), positions where each lies. Flags 0x2,
// 0x100 and 0x400 act as there; the others are ignored. The number of
// triangles, or -1 where that call fails.
int ikotPolygonSplitCorners(int flags, int count, const int *coords, const float *const *positions,
                            const double *normal, std::vector<std::array<int, 3>> &triangles);

// kotObjectAddTriangle for a caller that knows, for each edge i of the new
// triangle (from corner i), what the walks would find across it: across[i]
// has both of the edge's vertex records as corners and is the only triangle
// of the object's range on the edge's two coordinates, or is null where
// there is none. Other vertices may share the corners' coordinates (texture
// seams, other objects' vertices) as long as no other triangle of the range
// lies on both ends of an edge. `at` holds the corners' positions, copies of
// their coordinates' own, so that the normal needs no coordinate record. The
// links and uses come out as kotObjectAddTriangle makes them.
kotTriangle *ikotObjectAddTriangleAcross(kotGroup *group, kotObject *object, kotVertex *v0,
                                         kotVertex *v1, kotVertex *v2, kotTriangle *const across[3],
                                         const float *const at[3]);

inline bool ikotSameCoord(const kotVertex *a, const kotVertex *b) { return a->coord == b->coord; }

// A use of a vertex, or a neighbour of a triangle, at the head of its list:
// inline for the making call, which makes them for every triangle along
// with the triangle itself.
inline kotUse *ikotAddUse(kotUse **head, int kind, void *primitive) {
  return *head = ikotNewOf<kotUse>(*head, primitive, static_cast<uint8_t>(kind));
}
// A new triangle's three uses, one on each corner, in corner order.
inline void ikotAddUses(kotTriangle *t) {
  for (kotVertex *v : t->vertices) ikotAddUse(&v->uses, KOT_USE_TRIANGLE, t);
}
inline void ikotPushNeighbour(kotTriangle *t, kotTriangle *n, int edge, int flags) {
  t->neighbours = ikotNewOf<kotNeighbour>(t->neighbours, n, static_cast<uint8_t>(edge),
                                          static_cast<uint8_t>(flags));
}

// The record of a new triangle of the object, at the head of its list, for
// a caller that knows its corners to lie on three coordinates.
inline kotTriangle *ikotMakeTriangle(kotObject *object, kotVertex *v0, kotVertex *v1,
                                     kotVertex *v2) {
  kotTriangle *t = ikotNewOf<kotTriangle>(nullptr, nullptr, nullptr, object, v0, v1, v2, nullptr,
                                          0.0f, 0.0f, 0.0f, uint32_t{0});
  ikotLinkPrimitive(object, t);
  object->triangleCount++;
  return t;
}

// ikotMakeTriangle where the corners are not known to be sound: null,
// counted as refused, where a corner is missing or two lie on one coordinate.
inline kotTriangle *ikotNewTriangle(kotGroup *group, kotObject *object, kotVertex *v0,
                                    kotVertex *v1, kotVertex *v2) {
  if (!object || !v0 || !v1 || !v2) return nullptr;
  if (ikotSameCoord(v0, v1) || ikotSameCoord(v1, v2) || ikotSameCoord(v0, v2)) {
    if (group) group->refusedTriangles++;
    return nullptr;
  }
  return ikotMakeTriangle(object, v0, v1, v2);
}

// Whether a vertex is the only one on its coordinate: a triangle then lies on
// the coordinate exactly when the vertex is one of its corners, and no corner
// of it need be read for its coordinate.
inline bool ikotAloneOnCoord(const kotVertex *v) { return v->coord->vertices == v && !v->next; }

// The near value of the LOD that holds an object; KOT_RANGE_NONE when unlinked.
inline float ikotObjectRange(const kotObject *object) {
  return object && object->lod ? object->lod->nearValue : KOT_RANGE_NONE;
}

// Calls f(object) for every object of every LOD of a LOD group.
template <typename F>
void ikotEachObject(kotLodGroup *lodGroup, F f) {
  for (kotLod *lod = lodGroup->lods; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o;) {
      kotObject *next = o->next;
      f(o);
      o = next;
    }
}

// The triangle lists of an object stop being valid when a triangle goes (the
// ordered chains would name a freed record); the same for lines. The
// optimisation builds the lists without setting the mode bits, so the lists
// themselves say whether there is anything to drop. Inline: most objects have
// no lists, and a deletion only tests for them.
inline void ikotTriangleLeaves(kotObject *object) {
  if ((object->mode & KOT_MODE_TRIANGLES_ORDERED) || object->stripRuns || object->fanRuns ||
      object->orderedTriangles)
    kotObjectFreeLists(object, KOT_MODE_TRIANGLES_ORDERED);
}
inline void ikotLineLeaves(kotObject *object) {
  if ((object->mode & KOT_MODE_LINES_ORDERED) || object->polylines || object->orderedLines)
    kotObjectFreeLists(object, KOT_MODE_LINES_ORDERED);
}

// kotGroupAddVertex at the position of a vertex of the group, without the
// octree descent: the coordinate is the vertex's own.
kotVertex *ikotAddVertexAt(kotGroup *group, const kotVertex *at, int format, const float *normal,
                           const float *colour, const float *uv);

// Takes every use off a vertex: with `to` null the primitives are deleted,
// else `vertex` is replaced by `to` in each of them.
void ikotReleaseUses(kotVertex *vertex, kotVertex *to);

// Whether two vertices of one format carry the same values: each component
// of the normal or colour, texture coordinates and (when asked) second vector
// within 1e-4.
inline bool ikotNear(const float *a, const float *b, int n) {
  for (int i = 0; i < n; i++) {
    float d = a[i] - b[i];
    if (!(d <= 1e-4f && d >= -1e-4f)) return false;
  }
  return true;
}

inline bool ikotValuesMatch(const kotVertex *a, const kotVertex *b, bool withVector) {
  uint8_t f = a->format;
  int values = (f & KOT_FORMAT_COLOUR) ? 4 : (f & KOT_FORMAT_NORMAL) ? 3 : 0;
  return ikotNear(a->values, b->values, values) &&
         (!(f & KOT_FORMAT_TEXTURE) || ikotNear(a->uv, b->uv, 2)) &&
         (!withVector || !(f & KOT_FORMAT_VECTOR) || ikotNear(a->vector, b->vector, 3));
}

// ---------------------------------------------------------------------------
// What the passes share
// ---------------------------------------------------------------------------

// Whether a primitive's object lies in a LOD range.
inline bool ikotInRange(const kotObject *object, float range) {
  return range == KOT_RANGE_ALL || ikotObjectRange(object) == range;
}

// kotOctreeInsertCoord into the leaf a look-up of the coordinate's position
// just found.
void ikotInsertCoord(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord);

// A rebuild splits only the cell it rebuilds and leaves the children that are
// too large for a leaf as leaves whose split waits (size non-zero): ordered
// input moves on and seldom comes back, and the parts it left behind are taken
// apart again by the next rebuild above them. Every descent and walk makes the
// deferred split when it first meets such a leaf, so that the tree it sees is
// the one a full rebuild would have made.
bool ikotSplitDeferred(kotOctreeCell *cell);

// Whether a cell is split, making first the split a rebuild deferred.
inline bool ikotIsSplit(kotOctreeCell *cell) {
  if (cell->count < 0) return true;
  return cell->size != 0 && ikotSplitDeferred(cell);
}

// Calls f(leaf) for every leaf below the cell, depth first, children in index
// order. f may split the leaf; the walk then goes on into its children.
template <typename F>
void ikotEachLeaf(kotOctreeCell *cell, F f) {
  if (!cell) return;
  if (!ikotIsSplit(cell)) {
    f(cell);
    if (cell->count >= 0) return;
  }
  for (kotOctreeCell *child : cell->children) ikotEachLeaf(child, f);
}

// Calls f(coord) for every coordinate of the group (the next one taken first).
template <typename F>
void ikotEachCoord(kotGroup *group, F f) {
  ikotEachLeaf(group->root, [&](kotOctreeCell *leaf) {
    for (kotCoord *c = leaf->leaf.coords; c;) {
      kotCoord *next = c->next;
      f(c);
      c = next;
    }
  });
}

// The triangles of the range that use a coordinate, each once per corner on
// it, gathered first so that f may change the use lists.
void ikotCoordTriangles(kotCoord *coord, float range, std::vector<kotTriangle *> &out);

// kotUseFind, inline for the walks that step over every use of a vertex.
inline kotUse *ikotUseFind(kotUse *node, int kind) {
  while (node && node->kind != kind) node = node->next;
  return node;
}

// The triangles of the range that use a coordinate, each once per corner on
// it, in the order of ikotCoordTriangles, read straight off the use lists
// (f must leave them as they are) until f returns true: that triangle is
// the result, else null. A walk that only reads needs no list of its own.
template <typename F>
kotTriangle *ikotFindCoordTriangle(const kotCoord *coord, float range, F f) {
  for (kotVertex *v = coord->vertices; v; v = v->next)
    for (kotUse *u = ikotUseFind(v->uses, KOT_USE_TRIANGLE); u;
         u = ikotUseFind(u->next, KOT_USE_TRIANGLE)) {
      auto *t = static_cast<kotTriangle *>(u->primitive);
      if (ikotInRange(t->object, range) && f(t)) return t;
    }
  return nullptr;
}

// The corner of a triangle that is the vertex, -1 when none.
inline int ikotCornerOf(const kotTriangle *t, const kotVertex *v) {
  for (int i = 0; i < 3; i++)
    if (t->vertices[i] == v) return i;
  return -1;
}

// The corner of a triangle that lies on a coordinate, -1 when none.
inline int ikotCornerOn(const kotTriangle *t, const kotCoord *c) {
  for (int i = 0; i < 3; i++)
    if (t->vertices[i]->coord == c) return i;
  return -1;
}

// Whether the trace lines of the passes are on.
bool ikotTracing(void);

// Progress: the counter is reset when a pass starts; every item counts down
// and the frame's tick comes at the first item and then after every 1001.
void ikotTickStart(void);
void ikotTick(int period = 1000);

// Inline: the edge reduction weighs every coordinate joined to each one.
inline float ikotDistanceSquared(const float a[3], const float b[3]) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// The distance of p from the segment s-e: the decimation's bound and the
// crack weld's closing test measure gaps alike.
double ikotSegmentDistance(const double p[3], const float *s, const float *e);

// The frame's console question of the orientation pass, or null.
extern kotFramePromptFlipFn ikotPromptFlip;

// Deletes a triangle, moving the cursor off it first.
inline void ikotDeleteTriangle(kotTriangle *t, kotTriangle **cursor) {
  if (cursor && *cursor == t) *cursor = t->next;
  kotTriangleDelete(t);
}

// Scalar product of two float vectors.
inline float ikotDot(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The cross product of the edges from p0 to p1 and to p2, in doubles: the
// direction of kotVectorNormalOf3.
inline void ikotCrossOf3(double n[3], const float p0[3], const float p1[3], const float p2[3]) {
  double a[3], b[3];
  for (int i = 0; i < 3; i++) {
    a[i] = static_cast<double>(p1[i]) - p0[i];
    b[i] = static_cast<double>(p2[i]) - p0[i];
  }
  n[0] = a[1] * b[2] - a[2] * b[1];
  n[1] = a[2] * b[0] - a[0] * b[2];
  n[2] = a[0] * b[1] - a[1] * b[0];
}

// kotVectorNormalOf3 of the points whose cross product is n.
inline int ikotUnitOf3(float out[3], const double n[3]) {
  double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0)) {
    out[0] = out[1] = out[2] = 0;
    return 0;
  }
  for (int i = 0; i < 3; i++) out[i] = static_cast<float>(n[i] / length);
  return 1;
}

// kotVectorNormalOf3, inline for the hole fills, which ask for it for each
// triangle they make.
inline int ikotNormalOf3(float out[3], const float p0[3], const float p1[3], const float p2[3]) {
  double n[3];
  ikotCrossOf3(n, p0, p1, p2);
  return ikotUnitOf3(out, n);
}

// ---------------------------------------------------------------------------
// Fonts of text stroking: null for a byte or index without a glyph.
// ---------------------------------------------------------------------------

const kotGlyph *ikotTextGlyph(unsigned char byte);
const kotGlyph *ikotSymbolGlyph(unsigned char code);
const kotGlyph *ikotExtendedGlyph(int index);
const kotGlyph *ikotBarGlyph(void);
// The first row with the key's four characters; null when the key is shorter
// than four characters or in no row.
const kotSymbol *ikotSymbolFind(const char *key, size_t length);
int ikotSymbolTableSize(void);
const kotSymbol *ikotSymbolRow(int i);

// Removes the first node of t's neighbour list that names n: the other end
// of a link whose own node its caller frees.
void ikotDropNeighbour(kotTriangle *t, const kotTriangle *n);

// Deletes the triangles list[i] whose bit i is set in goes (bit i % 64 of
// word i / 64), i below count, in that order, as kotTriangleDelete would one
// by one: every other triangle's neighbour and use lists come out the same.
// Each triangle that goes holds its i in its work word: the uses of a batch
// are taken off each vertex's list in one walk.
void ikotTrianglesDelete(kotTriangle *const *list, const uint64_t *goes, size_t count);

// Deletes every triangle of the object, head first, as kotTriangleDelete
// would one by one: every record is freed in the same order, and every other
// primitive's neighbour and use lists come out the same. Each corner's use
// list is walked once for the whole object instead of once per triangle.
// The object's ordered lists must be gone: the triangles' ordered links carry
// the walk's findings.
void ikotObjectDeleteTriangles(kotObject *object);
// The same for the object's lines, as kotLineDelete would one by one.
void ikotObjectDeleteLines(kotObject *object);

// kotTriangleReplaceVertex where at most onFrom nodes of from's use list name
// t: the walk of that list ends at the last of them instead of its end.
int ikotTriangleReplaceCounted(kotTriangle *t, kotVertex *from, kotVertex *to, kotTriangle **cursor,
                               uint32_t onFrom);
// The number of nodes of v's use list that name each triangle of the list,
// counted in one walk; none for a triangle's later entries. A short list is
// not counted (each bound is UINT32_MAX: a walk to its end costs less than the
// count). The work words are used for the count and left as found.
struct ikotUseCounts {
  std::vector<uint32_t> counts;
  uint32_t operator[](size_t i) const { return counts.empty() ? UINT32_MAX : counts[i]; }
};
ikotUseCounts ikotTriangleUsesOn(const kotVertex *v, const std::vector<kotTriangle *> &list);
// Replaces a vertex in the triangles of a list gathered from its uses, one
// entry at a time. A triangle used twice over on the vertex (updated while
// linked) comes twice; when an earlier entry's replace made it degenerate and
// freed it, its later entry is gone and must be passed over.
struct ikotListReplace {
  const std::vector<kotTriangle *> &list;
  ikotUseCounts uses;
  std::vector<const kotTriangle *> freed;

  ikotListReplace(const std::vector<kotTriangle *> &triangles, const kotVertex *from)
      : list(triangles), uses(ikotTriangleUsesOn(from, triangles)) {}
  // Nothing is freed in most walks: one test, no call.
  bool gone(size_t i) const { return !freed.empty() && freedEarlier(i); }
  int replace(size_t i, kotVertex *from, kotVertex *to, kotTriangle **cursor) {
    if (gone(i)) return 0;
    const int kept = ikotTriangleReplaceCounted(list[i], from, to, cursor, uses[i]);
    if (!kept) freed.push_back(list[i]);
    return kept;
  }
  bool freedEarlier(size_t i) const;
};
// kotTriangleReplaceVertex on each triangle of the list in turn, all on from:
// from's list is walked once to count, then only up to each one's last node.
void ikotTrianglesReplaceVertex(const std::vector<kotTriangle *> &list, kotVertex *from,
                                kotVertex *to);
// kotTriangleUnlinkAdjacency on each of list[0..count) in turn, every record
// freed in the same order, but each corner's use list walked once for the
// whole list (a corner whose list lacks its triangle, once for each such
// triangle); up to 16 triangles go one by one, where a walk saves nothing.
// The work words are used for the walk and left as found.
void ikotTrianglesUnlinkAdjacency(kotTriangle *const *list, size_t count);
