// kot: the kit's mesh library. Every polygon mesh of a conversion lives in a
// mesh group (kotGroup): an octree of shared coordinates, and LOD groups whose
// levels of detail hold objects (one per appearance and vertex format) of
// triangles, lines, points and texts. Vertices stand on coordinates; a
// coordinate is shared by every vertex at exactly the same position.
//
// Every record comes from the kit's record pools and goes back to them; lists
// are intrusive. Every primitive registers a use node with each vertex it
// refers to, and every triangle keeps neighbour nodes across its edges.
// Single-threaded; nothing here takes a lock.
//
// Results, unless a group or a line says otherwise: a function that makes,
// adds or finds a record returns it, or null when it is refused or absent; an
// int is 0 on success and -1 on failure; the box operations return -1 for a
// LOD (LOD group) without any object; the replacers and mergers of the use
// lists answer 1 while the primitive (coordinate) stays and 0 when it went;
// void functions cannot fail.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct kappAppearance;
struct kpgHashTable;

struct kotGroup;
struct kotLodGroup;
struct kotLod;
struct kotObject;
struct kotCoord;
struct kotVertex;
struct kotTriangle;
struct kotLine;
struct kotPoint;
struct kotText;
struct kotUse;
struct kotNeighbour;
struct kotOctreeCell;

// Error codes of the library.
enum {
  KOT_ERROR_BAD_VERTEX = 7020, // a vertex position with an infinite or NaN component
};

// Monitor topics of module "kot".
enum : uint32_t { KOT_MONITOR_TEXT = 0x10 };

// Vertex format bits, also the vertex-format key of an object.
enum : uint8_t {
  KOT_FORMAT_NORMAL = 0x1,
  KOT_FORMAT_COLOUR = 0x2,
  KOT_FORMAT_TEXTURE = 0x4,
  KOT_FORMAT_VECTOR = 0x8,
};

// Object mode bits.
enum : uint8_t {
  KOT_MODE_TRIANGLES_ORDERED = 0x1, // ordered triangle list and strip/fan runs valid
  KOT_MODE_LINES_ORDERED = 0x2,     // ordered line list and polyline records valid
  KOT_MODE_RAW_RUNS = 0x4,          // strip and fan adders keep the caller's vertex arrays
  KOT_MODE_LINK_LATER = 0x8,        // triangles added get their normal only: no uses, no
                                    // neighbours until their maker updates them all
};

// Use kinds.
enum : uint8_t { KOT_USE_TRIANGLE = 1, KOT_USE_LINE = 2, KOT_USE_POINT = 3, KOT_USE_TEXT = 4 };

// Neighbour flags.
enum : uint8_t {
  KOT_NEIGHBOUR_SAME_DIRECTION = 0x1, // the windings disagree across the edge
  KOT_NEIGHBOUR_BY_COORDINATE = 0x2,  // an end is a different vertex on the same coordinate
  KOT_NEIGHBOUR_OTHER_OBJECT = 0x4,
};

// LOD ranges: a LOD's range is its near value; these two select otherwise.
constexpr float KOT_RANGE_ALL = -2;
constexpr float KOT_RANGE_NONE = -3;

// A leaf holds up to this many coordinates before the next insertion splits it.
enum { KOT_LEAF_SIZE = 10 };

// Float box: minimum x, y, z then maximum x, y, z. Empty: +FLT_MAX / -FLT_MAX.
struct kotBox {
  float min[3];
  float max[3];
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct kotGroup {
  kotOctreeCell *root;
  kotLodGroup *lodGroups;   // doubly linked; new ones at the head
  kotBox box;               // of every coordinate inserted into the octree
  kotOctreeCell **cellPath; // ray-query state (spatial queries)
  int32_t *childPath;
  int32_t octreeDepth;
  int32_t pathLength;
  uint32_t coordinates; // in the octree
  int32_t vertices;     // created minus deleted or merged away
  int32_t refusedLines;
  int32_t refusedTriangles;
  int32_t queryStamp;
  uint8_t cellsHoldTriangles;
  uint8_t descendingRanges;
  kotCoord *loose; // coordinates outside the octree (kotVertexCreateLoose), freed with the group
};

struct kotLodGroup {
  kotLodGroup *previous;
  kotLodGroup *next;
  kotGroup *group; // null while not linked
  kotLod *lods;    // in order; appended at the end
};

struct kotLod {
  kotLod *next;
  kotLodGroup *lodGroup; // null while not linked
  float nearValue;       // the LOD's range
  float farValue;        // -1 unset
  float centre[3];
  kotObject *objects; // new ones at the head
  uint8_t key;
  uint8_t hasCentre;
};

struct kotRun {
  kotRun *next;
  kotTriangle *first;   // the run's triangles follow through their ordered links
  kotVertex **vertices; // raw-run mode only (kpgMalloc, owned)
  int32_t count;
};

struct kotPolyline {
  kotPolyline *next;
  kotLine *first; // the polyline's lines follow through their ordered links
};

struct kotObject {
  kotObject *next;
  kotLod *lod; // null while not linked
  kappAppearance *appearance;
  kotRun *stripRuns;
  kotRun *fanRuns;
  kotTriangle *orderedTriangles;
  kotPolyline *polylines;
  kotLine *orderedLines;
  kotTriangle *triangles; // the four primitive lists: doubly linked, new ones at the head
  kotLine *lines;
  kotPoint *points;
  kotText *texts;
  kotObject *copy; // the copy last made of this object
  int32_t triangleCount;
  uint8_t key;        // vertex-format key
  uint8_t markupPart; // 0, 1 text, 2 arrows
  uint8_t mode;       // KOT_MODE_*
};

struct kotTriangle {
  kotTriangle *previous;
  kotTriangle *next;
  kotTriangle *ordered; // next of the ordered list or of its run
  kotObject *object;
  kotVertex *vertices[3];
  kotNeighbour *neighbours;
  float normal[3];
  uint32_t work;
};

struct kotLine {
  kotLine *previous;
  kotLine *next;
  kotLine *ordered; // next of the ordered list or of its polyline
  kotObject *object;
  kotVertex *vertices[2];
  void *work;
};

struct kotPoint {
  kotPoint *previous;
  kotPoint *next;
  kotObject *object;
  kotVertex *vertex;
  void *spare;
};

struct kotText {
  kotText *previous;
  kotText *next;
  kotObject *object;
  kotVertex *anchor;
  float xAxis[3]; // direction and length of the baseline unit
  float yAxis[3]; // direction and height of a character
  char *string;   // owned
  int32_t kind;
};

struct kotUse {
  kotUse *next;
  void *primitive;
  uint8_t kind; // KOT_USE_*
};

struct kotNeighbour {
  kotNeighbour *next;
  kotTriangle *triangle;
  uint8_t edge;  // corner at which the shared edge starts in the list owner's view
  uint8_t flags; // KOT_NEIGHBOUR_*
};

struct kotCoord {
  kotCoord *next;      // next in its leaf
  kotVertex *vertices; // new ones at the head
  float position[3];   // compared bit for bit
  void *work;
};

struct kotVertex {
  kotVertex *next; // next on the same coordinate
  kotCoord *coord;
  kotUse *uses;
  kpgHashTable *attributes; // named attribute table, or null
  float values[4];          // normal (first three) or colour (all four)
  float uv[2];
  float vector[3];
  int32_t work;
  uint8_t format;
};

// A named per-vertex attribute array (kpgMalloc).
struct kotVertexAttribute {
  uint32_t count;
  int32_t kind; // at most 5
  int32_t type; // element type 0 to 6
  void *data;   // count x element size bytes, owned
};

// Leaf storage of a cell: coordinates, triangle references of spatial
// queries and the leaf's box once queries are prepared.
struct kotOctreeLeaf {
  kotCoord *coords;
  kotUse *triangles;
  float box[6];
};

struct kotOctreeCell {
  int32_t count; // coordinates of a leaf; -1 once split
  uint32_t size; // of a split cell: the coordinates below it; of a leaf: non-zero
                 // while a rebuild's deferred split waits for its first visit
  union {
    kotOctreeCell *children[8]; // by child index
    kotOctreeLeaf leaf;
  };
  float split[3];
  uint32_t built;        // of a split cell: its size when it was split or last rebuilt
  kotOctreeCell *parent; // the split cell above, null at the root
};

// ---------------------------------------------------------------------------
// Library
// ---------------------------------------------------------------------------

// Registers the appearance and maths libraries, then module "kot"; once.
void kotLibraryInit(void);
extern int kotModuleIndex;

// ---------------------------------------------------------------------------
// Containment. Lookups create what they do not find; deletes take the record
// out of its list first; operations on unlinked records skip the list.
// ---------------------------------------------------------------------------

kotGroup *kotGroupCreate(void);
void kotGroupDelete(kotGroup *group);
void kotGroupCompact(kotGroup *group);
void kotGroupAddLodGroup(kotGroup *group, kotLodGroup *lodGroup);
kotLodGroup *kotLodGroupCreate(void);
void kotLodGroupUnlink(kotLodGroup *lodGroup);
void kotLodGroupDelete(kotLodGroup *lodGroup);
kotLod *kotLodCreate(void);
void kotLodGroupAppendLod(kotLodGroup *lodGroup, kotLod *lod);
void kotLodUnlink(kotLod *lod);
void kotLodDelete(kotLod *lod);
// The first LOD with equal near, far and centre (bit for bit; null: none).
kotLod *kotLodGroupGetLod(kotLodGroup *lodGroup, float nearValue, float farValue,
                          const float *centre);
kotObject *kotObjectCreate(void);
void kotLodAddObject(kotLod *lod, kotObject *object);
void kotObjectUnlink(kotObject *object);
kotObject *kotLodGetObject(kotLod *lod, kappAppearance *appearance, int key);
void kotObjectClear(kotObject *object);
void kotObjectDelete(kotObject *object);
void kotObjectFreeLists(kotObject *object, int which);
void kotLodGroupReverseObjects(kotLodGroup *lodGroup);
// The smallest near value of any LOD (largest with descending ranges), or
// KOT_RANGE_NONE when the group has no LOD.
float kotGroupGetFirstLodRange(kotGroup *group);

// Reverses a singly linked list of records chained through `next`.
template <typename T>
T *kotListReverse(T *head) {
  T *reversed = nullptr;
  while (head) {
    T *next = head->next;
    head->next = reversed;
    reversed = head;
    head = next;
  }
  return reversed;
}

// ---------------------------------------------------------------------------
// Adders: the new record, or null when refused (a degenerate primitive, or a
// null vertex). Degenerate triangles and lines are counted in the group.
// ---------------------------------------------------------------------------

kotTriangle *kotObjectAddTriangle(kotGroup *group, kotObject *object, kotVertex *v0, kotVertex *v1,
                                  kotVertex *v2);
kotTriangle *kotObjectAddListTriangle(kotGroup *group, kotObject *object, kotVertex *v0,
                                      kotVertex *v1, kotVertex *v2);
kotRun *kotObjectAddStrip(kotGroup *group, kotObject *object, int count, kotVertex **vertices);
kotRun *kotObjectAddFan(kotGroup *group, kotObject *object, int count, kotVertex **vertices);
kotLine *kotObjectAddLine(kotGroup *group, kotObject *object, kotVertex *v0, kotVertex *v1);
kotLine *kotObjectAddListLine(kotGroup *group, kotObject *object, kotVertex *v0, kotVertex *v1);
kotPolyline *kotObjectAddPolyline(kotGroup *group, kotObject *object, int count,
                                  kotVertex **vertices);
kotPoint *kotObjectAddPoint(kotGroup *group, kotObject *object, kotVertex *vertex);
kotText *kotObjectAddText(kotGroup *group, kotObject *object, kotVertex *anchor,
                          const float xAxis[3], const float yAxis[3], const char *string);

// ---------------------------------------------------------------------------
// Copy and merge. Transforms are float 4x4 row-vector matrices (translation in
// the fourth row), null for none. Copied lists come out reversed.
// ---------------------------------------------------------------------------

void kotObjectCopyInto(kotGroup *group, kotObject *target, kotObject *source,
                       const float *transform);
kotObject *kotObjectCopy(kotGroup *group, kotObject *source, const float *transform);
kotLod *kotLodCopy(kotGroup *group, kotLod *source, const float *transform);
void kotLodCopyObjectsInto(kotGroup *group, kotLod *target, kotLod *source, const float *transform);
void kotLodMerge(kotGroup *group, kotLod *target, kotLod *source);
kotLodGroup *kotLodGroupCopy(kotGroup *group, kotLodGroup *source, const float *transform);
void kotLodGroupCopyInto(kotGroup *group, kotLodGroup *target, kotLodGroup *source,
                         const float *transform);
void kotLodGroupMerge(kotGroup *group, kotLodGroup *target, kotLodGroup *source);

// ---------------------------------------------------------------------------
// Boxes: 0, or -1 for a LOD (LOD group) without any object.
// ---------------------------------------------------------------------------

void kotBoxReset(kotBox *box);
// Inline and branch-free, a min and a max a component: every coordinate put
// into the point index grows its group's box. A NaN component leaves the box.
inline void kotBoxGrow(kotBox *box, const float point[3]) {
  for (int i = 0; i < 3; i++) {
    box->min[i] = point[i] < box->min[i] ? point[i] : box->min[i];
    box->max[i] = point[i] > box->max[i] ? point[i] : box->max[i];
  }
}
int kotObjectAccumulateBBox(kotObject *object, kotBox *box);
int kotObjectGetBBox(kotObject *object, kotBox *box);
int kotLodAccumulateBBox(kotLod *lod, kotBox *box);
int kotLodGetBBox(kotLod *lod, kotBox *box);
int kotLodGroupAccumulateBBox(kotLodGroup *lodGroup, kotBox *box);
int kotLodGroupGetBBox(kotLodGroup *lodGroup, kotBox *box);

// ---------------------------------------------------------------------------
// Appearances and marks
// ---------------------------------------------------------------------------

void kotGroupReplaceAppearance(kotGroup *group, kappAppearance *from, kappAppearance *to);
void kotLodGroupReplaceAppearance(kotLodGroup *lodGroup, kappAppearance *from, kappAppearance *to);
// Objects that hold kappWireframe keep it.
void kotLodGroupSetAppearance(kotLodGroup *lodGroup, kappAppearance *appearance);
void kotGroupSetAppearance(kotGroup *group, kappAppearance *appearance);

void kotObjectClearLineMarks(kotObject *object);
void kotLodClearLineMarks(kotLod *lod);
void kotObjectClearTriangleMarks(kotObject *object);
void kotLodClearTriangleMarks(kotLod *lod);
void kotObjectSetTriangleMarks(kotObject *object, uint32_t value);
void kotLodSetTriangleMarks(kotLod *lod, uint32_t value);
int kotObjectCountLines(kotObject *object);

// ---------------------------------------------------------------------------
// Vertex adders: the reused or new vertex, null at a non-finite position.
// kotGroupAddVertex reports that as error 7020 (the caller drops that mesh and
// goes on); the others stay silent. Values of absent format bits may be null.
// ---------------------------------------------------------------------------

kotVertex *kotGroupAddVertex(kotGroup *group, int format, const float point[3], const float *normal,
                             const float *colour, const float *uv);
kotVertex *kotGroupAddVertexChecked(kotGroup *group, int format, const float point[3],
                                    const float *normal, const float *colour, const float *uv,
                                    int *rejected);
kotVertex *kotGroupAddVertexFull(kotGroup *group, int format, const float point[3],
                                 const float *normal, const float *colour, const float *uv,
                                 const float *vector);
kotVertex *kotGroupAddVertexEx(kotGroup *group, int format, const float point[3],
                               const float *normal, const float *colour, const float *uv,
                               const float *vector);
// A new coordinate outside the octree (any position) with a new vertex on it.
kotVertex *kotVertexCreateLoose(kotGroup *group, int format, const float point[3],
                                const float *normal, const float *colour, const float *uv);

// ---------------------------------------------------------------------------
// Vertices and their named attributes (null when refused or absent)
// ---------------------------------------------------------------------------

kotVertex *kotVertexAlloc(void);
kotVertex *kotVertexCopy(kotGroup *group, kotVertex *vertex, const float *transform);
void kotVertexDelete(kotGroup *group, kotVertex *vertex);
void kotVertexUnlink(kotVertex *vertex);
kotVertexAttribute *kotVertexSetAttribute(kotVertex *vertex, const char *name, uint32_t count,
                                          int kind, int type, const void *data);
kotVertexAttribute *kotVertexGetAttribute(kotVertex *vertex, const char *name);

kpgHashTable *kotAttributeTableCreate(void);
kotVertexAttribute *kotAttributeTableSet(kpgHashTable *table, const char *name, uint32_t count,
                                         int kind, int type, const void *data);
// 0, or -1 when either table is null.
int kotAttributeTableCopy(kpgHashTable *target, kpgHashTable *source);
void kotAttributeTableFree(kpgHashTable *table);
// Stores the record under the interned name; the existing one when present.
kotVertexAttribute *kotAttributeTableInsert(kpgHashTable *table, const char *name,
                                            kotVertexAttribute *attribute);
kotVertexAttribute *kotAttributeCopy(const kotVertexAttribute *attribute);
void kotAttributeFree(kotVertexAttribute *attribute);
// Bytes of one element of a type, 0 for an unknown type.
int kotAttributeElementSize(int type);

// ---------------------------------------------------------------------------
// Coordinates and the octree
// ---------------------------------------------------------------------------

kotCoord *kotCoordAlloc(void);
kotOctreeCell *kotOctreeCellAlloc(void);
kotOctreeCell *kotOctreeFindLeaf(kotOctreeCell *cell, const float point[3]);
kotCoord *kotOctreeFindCoord(kotOctreeCell *leaf, const float point[3]);
void kotOctreeInsertCoord(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord);
int kotOctreeChildIndex(const kotOctreeCell *cell, const float point[3]);
kotBox kotOctreeChildBox(const kotBox *parent, const kotOctreeCell *cell, int index);
void kotOctreeMergeVertices(kotGroup *group, kotOctreeCell *cell);
// 0 when the coordinate was dropped, else 1.
int kotCoordMergeVertices(kotGroup *group, kotCoord *coord);
void kotCoordDelete(kotGroup *group, kotCoord *coord);
void kotOctreeFree(kotGroup *group, kotOctreeCell *cell);
void kotOctreeAccumulateBBox(kotOctreeCell *cell, kotBox *box);
void kotOctreeClearMarks(kotOctreeCell *cell);
void kotOctreeRebuild(kotGroup *group, kotOctreeCell *cell);
// Levels below the cell down to its deepest leaf (0 for a leaf), as look-ups
// meet them: the splits a rebuild deferred are made first.
int kotOctreeDepth(kotOctreeCell *cell);

// ---------------------------------------------------------------------------
// Use lists and primitive links. Replacers return 0 when the primitive became
// degenerate and was freed, else 1.
// ---------------------------------------------------------------------------

void kotUseAdd(kotUse **head, int kind, void *primitive);
void kotUseRemove(kotUse **head, void *primitive);
kotUse *kotUseFind(kotUse *node, int kind);     // from the node on
kotUse *kotUseFindNext(kotUse *node, int kind); // after the node

void kotLineLinkVertices(kotLine *line);
void kotLineUnlinkVertices(kotLine *line);
void kotLineUnlink(kotLine *line);
void kotLineDelete(kotLine *line);
kotVertex *kotLineGetOtherVertex(kotLine *line, kotVertex *vertex);
int kotLineReplaceVertex(kotLine *line, kotVertex *from, kotVertex *to);

void kotTriangleUpdate(kotTriangle *triangle);
void kotTriangleBuildAdjacency(kotTriangle *triangle);
void kotTriangleUnlinkAdjacency(kotTriangle *triangle);
void kotTriangleRemoveNeighbours(kotTriangle *triangle);
void kotTriangleAddNeighbour(kotTriangle *triangle, kotTriangle *neighbour, int edge, int flags);
void kotTriangleUnlink(kotTriangle *triangle);
void kotTriangleDelete(kotTriangle *triangle);
kotVertex *kotTriangleGetThirdVertex(kotTriangle *triangle, kotVertex *a, kotVertex *b);
// A cursor that points at a triangle deleted here moves to its successor.
int kotTriangleReplaceVertex(kotTriangle *triangle, kotVertex *from, kotVertex *to,
                             kotTriangle **cursor);

void kotPointLinkVertex(kotPoint *point);
void kotPointUnlinkVertex(kotPoint *point);
void kotPointUnlink(kotPoint *point);
void kotPointDelete(kotPoint *point);
int kotPointReplaceVertex(kotPoint *point, kotVertex *from, kotVertex *to);

void kotTextLinkVertex(kotText *text);
void kotTextUnlinkVertex(kotText *text);
void kotTextUnlink(kotText *text);
void kotTextDelete(kotText *text);
int kotTextReplaceVertex(kotText *text, kotVertex *from, kotVertex *to);

// Unit normal of (p1 - p0) x (p2 - p0) in double precision: 1, or 0 with a
// zero vector when the product has zero length.
int kotVectorNormalOf3(float out[3], const float p0[3], const float p1[3], const float p2[3]);
// The vector times the upper 3x3 of a row-vector matrix; no renormalisation.
void kotVectorTransform(float out[3], const float vector[3], const float *matrix);

// ---------------------------------------------------------------------------
// Planar polygon triangulation: triangles of one closed loop of vertices into
// the object (pushed on *outList through their ordered links when given);
// 0, or -1 on failure.
// ---------------------------------------------------------------------------

// Flags: 0x1 check only, 0x2 reverse winding, 0x4 take the given 2-D points
// as they are, 0x100 lenient, 0x200 mark the band between the loop's ends for
// the coordinate decimation, 0x400 delete wrongly facing triangles (lenient)
// or widen the band. Holes are no part of the input.
int kotGroupTriangulatePolygon(kotGroup *group, int flags, kotObject *object, int count,
                               kotVertex **vertices, const double (*points)[2],
                               const double *normal, kotTriangle **outList);
// Its two stages on a loop that is already clean and has its 2-D points:
// loops that touch at a repeated point are cut off first, then each loop is
// split recursively. 0, or -1 on failure.
int kotPolygonSplitLoops(kotGroup *group, int flags, kotObject *object, int count,
                         kotVertex **vertices, const double (*points)[2], const double *normal,
                         kotTriangle **outList);
int kotPolygonTriangulate(kotGroup *group, int flags, kotObject *object, int count,
                          kotVertex **vertices, const double (*points)[2], const double *normal,
                          kotTriangle **outList);
// Ear clipping of one loop of 2-D points that does not cross itself, the
// shortest cut first, for callers with points of their own: the count - 2
// triangles as index triples running the loop's way, and their number;
// -1 when the loop cannot be clipped out whole (a crossing or degenerate
// loop), the triangles then undefined.
int kotPolygon2ClipEars(int count, const double (*points)[2], int (*triangles)[3]);
// 1 when a, b, c turn clockwise, -1 counter-clockwise, 0 collinear.
int kotPoint2Orient(const double a[2], const double b[2], const double c[2]);
// Segment a-b against c-d: 0 apart (or parallel), 1 at a, 2 at b, 3 at c,
// 4 at d, 5 a proper crossing.
int kotSegment2Intersect(const double a[2], const double b[2], const double c[2],
                         const double d[2]);

// The candidate cuts of an ear clipping, by slot, taken shortest first to
// within a sixteenth of their key (a length, or its square), first come
// first served among keys that close: buckets a sixteenth of a power of two
// wide, so that
// queuing, moving and taking a cut cost the same on a loop of any size. A
// cut moved to another bucket, or taken out and queued again, comes after
// the cuts already in its bucket: it leaves its old bucket's list at once. A
// queued cut given a new key in the same bucket keeps its place. So the
// order is that of the last entry into the bucket, whatever a slot's earlier
// entries were.
struct kotCutQueue {
  struct Node {
    int next; // the slot queued after it in its bucket, -1 for the last
  };
  // The arrays only grow: a queue reset for fewer slots or buckets than it
  // had uses the first of them (slots and buckets), so that the reset of a
  // small polygon's queue writes its few entries and sizes nothing.
  std::vector<Node> nodes;      // by slot
  std::vector<int> head, tail;  // per bucket: its first and last slot, -1 when empty
  std::vector<uint64_t> filled; // a bit per bucket whose list is not empty
  std::vector<int> at;          // by slot: its bucket, -1 when not queued
  std::vector<int> entry;       // by slot: the slot queued before it in its bucket, -1 first
  std::vector<double> key;      // by slot: the key it was last queued with (when keyed)
  int base = 0, low = 0, live = 0;
  int slots = 0, buckets = 0; // in use
  bool keyed = false;
};
// Room for count slots and keys from well below least up to most (keys
// beyond either end share the end's bucket). Without keys, a queue that
// needs none for its order (more than 64 slots) keeps none in key: less
// memory for a caller that never reads them back.
void kotCutQueueReset(kotCutQueue *queue, int count, double least, double most, bool keys = true);
// Queues the slot with the key, or moves it there.
void kotCutQueueSet(kotCutQueue *queue, int slot, double key);
// Queues a slot that is not queued (as every slot of a new queue): the same
// as kotCutQueueSet without its look for the slot's place.
void kotCutQueueAdd(kotCutQueue *queue, int slot, double key);
void kotCutQueueRemove(kotCutQueue *queue, int slot);
// The first queued slot, left queued; -1 when none is.
int kotCutQueueFirst(kotCutQueue *queue);
inline bool kotCutQueueHas(const kotCutQueue &queue, int slot) { return queue.at[slot] >= 0; }
// The first queued slot, taken out of the queue; -1 when none is: the same
// as kotCutQueueFirst and then kotCutQueueRemove.
int kotCutQueueTake(kotCutQueue *queue);
// Right after kotCutQueueTake: the slot now at the head of the bucket it
// came from, or -1: a hint for fetching the data of the likely next one
// ahead.
inline int kotCutQueueLikelyNext(const kotCutQueue &queue) {
  if (queue.low >= queue.buckets) return -1;
  return queue.head[queue.low];
}

// The same steps inline, for a caller whose loop runs them for every ear:
// as calls, their entries and exits (the registers saved, the queue's arrays
// loaded afresh) cost as much as the steps. The calls above run these.

// A queue of at most this many slots takes its cuts in exact order, the
// shorter key first and then the lower slot: on a small polygon the choice
// between two nearly equal cuts shows.
constexpr std::size_t kotCutQueueExactUpTo = 64;

// The bucket of a key: its exponent and first four bits of mantissa, which
// order as the key does (NaN last); a bucket spans a sixteenth of the power
// of two below it.
[[gnu::always_inline]] inline int kotCutQueueRawBucket(double key) {
  return static_cast<int>((std::bit_cast<uint64_t>(key) & 0x7fffffffffffffffull) >> 48);
}

[[gnu::always_inline]] inline int kotCutQueueBucket(const kotCutQueue &q, double key) {
  const int b = kotCutQueueRawBucket(key) - q.base, last = q.buckets - 1;
  return b < 0 ? 0 : b > last ? last : b;
}

// A bucket's bit in filled. Buckets count from 0: unsigned division is a
// shift, where a signed one would need a fix-up for negatives.
inline uint64_t &kotCutQueueFilledWord(kotCutQueue *q, int b) {
  return q->filled[unsigned(b) / 64];
}
inline uint64_t kotCutQueueFilledBit(int b) { return 1ull << (unsigned(b) % 64); }

// Takes the queued slot out of its bucket's list.
[[gnu::always_inline]] inline void kotCutQueueUnlink(kotCutQueue *q, int slot) {
  const int b = q->at[slot], before = q->entry[slot], after = q->nodes[slot].next;
  if (before >= 0)
    q->nodes[before].next = after;
  else
    q->head[b] = after;
  if (after >= 0)
    q->entry[after] = before;
  else
    q->tail[b] = before;
  if (q->head[b] < 0) kotCutQueueFilledWord(q, b) &= ~kotCutQueueFilledBit(b);
}

// Puts the slot, not queued, at the end of bucket b's list.
[[gnu::always_inline]] inline void kotCutQueueAppend(kotCutQueue *q, int slot, int b) {
  q->live++;
  q->at[slot] = b;
  q->nodes[slot].next = -1;
  q->entry[slot] = q->tail[b];
  if (q->tail[b] < 0) {
    q->head[b] = slot;
    kotCutQueueFilledWord(q, b) |= kotCutQueueFilledBit(b);
  } else {
    q->nodes[q->tail[b]].next = slot;
  }
  q->tail[b] = slot;
  q->low = q->low < b ? q->low : b;
}

[[gnu::always_inline]] inline void kotCutQueueSetInline(kotCutQueue *q, int slot, double key) {
  if (q->keyed) q->key[slot] = key;
  const int b = kotCutQueueBucket(*q, key);
  if (q->at[slot] == b) return;
  if (q->at[slot] >= 0) {
    kotCutQueueUnlink(q, slot); // moved on: it comes after the cuts already there
    q->live--;
  }
  kotCutQueueAppend(q, slot, b);
}

[[gnu::always_inline]] inline void kotCutQueueAddInline(kotCutQueue *q, int slot, double key) {
  if (q->keyed) q->key[slot] = key;
  kotCutQueueAppend(q, slot, kotCutQueueBucket(*q, key));
}

[[gnu::always_inline]] inline void kotCutQueueRemoveInline(kotCutQueue *q, int slot) {
  if (q->at[slot] < 0) return;
  kotCutQueueUnlink(q, slot);
  q->at[slot] = -1;
  q->live--;
}

// The lowest bucket with a list, from low on (live is above 0, so one has).
[[gnu::always_inline]] inline int kotCutQueueLowest(kotCutQueue *q) {
  std::size_t w = unsigned(q->low) / 64;
  uint64_t bits = q->filled[w] & (~0ull << (unsigned(q->low) % 64));
  while (!bits) bits = q->filled[++w];
  q->low = static_cast<int>(w * 64 + __builtin_ctzll(bits));
  return q->low;
}

// Takes the first slot of bucket b's list, which has one, out of the queue:
// nothing before it to relink.
[[gnu::always_inline]] inline void kotCutQueuePopInline(kotCutQueue *q, int b) {
  const int slot = q->head[b], after = q->nodes[slot].next;
  q->head[b] = after;
  if (after >= 0) {
    q->entry[after] = -1;
  } else {
    q->tail[b] = -1;
    kotCutQueueFilledWord(q, b) &= ~kotCutQueueFilledBit(b);
  }
  q->at[slot] = -1;
  q->live--;
}

// The first slot of the lowest bucket, taken out of the queue; -1 when none
// is: kotCutQueueTake on a queue of more than kotCutQueueExactUpTo slots.
[[gnu::always_inline]] inline int kotCutQueueTakeLowestInline(kotCutQueue *q) {
  if (q->live == 0) return -1;
  const int b = kotCutQueueLowest(q), slot = q->head[b];
  kotCutQueuePopInline(q, b);
  return slot;
}

// The queued slot of the least key, then slot, in the list from slot s.
int kotCutQueueLeastInList(const kotCutQueue &q, int s);

[[gnu::always_inline]] inline int kotCutQueueFirstInline(kotCutQueue *q) {
  if (q->live == 0) return -1;
  const int head = q->head[kotCutQueueLowest(q)];
  return q->slots <= static_cast<int>(kotCutQueueExactUpTo) ? kotCutQueueLeastInList(*q, head)
                                                            : head;
}

// A box tree over the edges of a 2-D chain, one leaf per slot (the edge that
// leaves the chain's vertex in that slot): an edge's box is replaced or
// cleared in log time, and the edges whose boxes, widened by a margin, meet a
// segment are visited, so that a segment is tested against the edges near it
// only. Slots that are neighbours in the chain sit side by side in the tree.
struct kotEdgeTree {
  int leaves = 0;          // a power of two, at least the slot count
  std::vector<double> box; // per node: min x, min y, max x, max y (node 1 the root)
};
void kotEdgeTreeInit(kotEdgeTree *tree, int slots);
// Sets the box of a slot's edge a-b, or clears it (a null); with deferred
// set, the nodes above are left for kotEdgeTreeRebuild.
void kotEdgeTreeSet(kotEdgeTree *tree, int slot, const double a[2], const double b[2],
                    bool deferred = false);
void kotEdgeTreeRebuild(kotEdgeTree *tree);
// Segment a-b against boxes widened by margin.
struct kotEdgeTreeQuery {
  double from[2], inverse[2], low[2], high[2], margin;
  kotEdgeTreeQuery(const double a[2], const double b[2], double margin);
  bool meets(const double box[4]) const {
    if (box[0] > box[2] || box[0] - margin > high[0] || box[2] + margin < low[0] ||
        box[1] - margin > high[1] || box[3] + margin < low[1])
      return false; // an empty box, or one beside the segment's
    double t0 = 0, t1 = 1;
    for (int axis = 0; axis < 2; axis++) {
      if (inverse[axis] == 0) continue; // the axis is flat: the test above is the whole test
      double s0 = (box[axis] - margin - from[axis]) * inverse[axis];
      double s1 = (box[axis + 2] + margin - from[axis]) * inverse[axis];
      if (s0 > s1) std::swap(s0, s1);
      t0 = s0 > t0 ? s0 : t0;
      t1 = s1 < t1 ? s1 : t1;
      if (t0 > t1) return false;
    }
    return true;
  }
};
// Calls visit(slot) for every edge below node (1 the root) whose widened box
// meets the query's segment, in no fixed order, until visit answers true;
// answers whether one did.
template <typename Visit>
bool kotEdgeTreeVisitBelow(const kotEdgeTree &tree, int node, const kotEdgeTreeQuery &query,
                           const Visit &visit) {
  const double *boxes = tree.box.data();
  int stack[64], top = 0;
  stack[top++] = node;
  while (top > 0) {
    const int node = stack[--top];
    if (!query.meets(boxes + 4 * node)) continue;
    if (node >= tree.leaves) {
      if (visit(node - tree.leaves)) return true;
      continue;
    }
    stack[top++] = 2 * node + 1;
    stack[top++] = 2 * node;
  }
  return false;
}
// The same over the whole tree, for segment a-b.
template <typename Visit>
bool kotEdgeTreeVisit(const kotEdgeTree &tree, const double a[2], const double b[2], double margin,
                      Visit visit) {
  if (tree.leaves == 0) return false;
  const kotEdgeTreeQuery query(a, b, margin);
  return kotEdgeTreeVisitBelow(tree, 1, query, visit);
}
// The coordinate decimation's stamp and counter: the band marking (flag
// 0x200) writes the stamp into a coordinate's work value and counts it.
extern intptr_t kotCoordMarkStamp;
extern int32_t kotCoordMarkCount;

// ---------------------------------------------------------------------------
// Optimisation settings, shared by every mesh pass. Process-wide: the setters
// store their arguments unchecked and nothing resets them between shapes or
// jobs. Angles arrive as cosines; distances are in mesh units.
// ---------------------------------------------------------------------------

struct kotOptimiseSettings {
  uint8_t fanSwitch = 1;
  uint8_t stripSwitch = 1;
  uint8_t polylineSwitch = 1;
  int32_t stripRunLimit = 58; // triangles: strip size minus 2
  uint32_t stripSize = 60;    // vertices; also the polyline length
  float polylineEndFraction = 0.1f;
  int32_t fanMinimum = 10;
  float breakAwayCos = 0.34202f; // 70 degrees
  float weldDistance = 0.001f;
  float weldDistanceSquared = 1e-6f;
  float weldJoinDistance = 0.0001f;
  float weldInnerCos = 0.9659f;
  float weldCreaseCos = 0.7071f;
  float edgeWeldDistance = 0.0005f;
  float normalWeldCos = 0.9962f;
  float smallSize = 0.0001f;
  float smallSizeSquared = 1e-8f;
  float smallMaxPercentage = 10;
  int32_t flipMode = 0;
  int32_t decimateMode = 0;
  float decimatePercentage = 0;
  float decimateDistance1 = 0;
  float decimateDistance2 = 0;
  float decimateFeatureCos = 0.9962f;
  float edgeReduceToleranceSquared = 0;
};
extern kotOptimiseSettings kotSetting;

// The pass running now, 0 between passes: 1 duplicate removal, 2 welding,
// 3 small and thin triangles, 4 orientation, 5 normals, 6 decimation,
// 7 bounding volumes, 8 edge reduction.
extern int kotCurrentPass;

void kotSetOptimiseParams(int fans, int strips, int polylines, int stripSize, int fanMinimum);
void kotSetNormaliseAngle(float cosine);
// A negative join distance becomes a tenth of the weld distance.
void kotSetWeldParams(float distance, float joinDistance, float innerCos, float creaseCos);
void kotSetEdgeWeldTolerance(float distance);
void kotSetNormalWeldAngle(float cosine);
void kotSetSmallTriangleParams(float size, float maxPercentage);
// Orientation mode 4 (12 with print flag 0x8), plus 1 for convex.
void kotSetFlipMode(int convex);
void kotSetDecimateParams(int mode, float percentage, float distance1, float distance2,
                          float featureCos);
void kotSetEdgeReduceTolerance(float tolerance); // stores its square

// What the mesh passes need of the conversion frame, which stands above this
// library: its progress tick and the orientation pass's console question (1
// for y, 2 for q, 0 for anything else, end of input included). The frame
// installs them at start-up; without them nothing ticks and nobody is asked.
typedef void (*kotFrameTickFn)(void);
typedef int (*kotFramePromptFlipFn)(int kept, int flipped);
void kotSetFrameCalls(kotFrameTickFn tick, kotFramePromptFlipFn promptFlip);

// ---------------------------------------------------------------------------
// Optimisation priority queue: one per process, used by one pass at a time.
// A skip list of keys, cheapest first; the entries of one key form a stack,
// so among equal keys the one filed last is served first. An entry is a pool
// record of the size given to kotQueueBegin; the caller's payload follows the
// two links.
// ---------------------------------------------------------------------------

struct kotQueueNode;
struct kotQueueEntry {
  kotQueueNode *node; // null while not queued
  kotQueueEntry *next;
};

void kotQueueBegin(int entrySize);
kotQueueEntry *kotQueueAllocEntry(void);
void kotQueueFreeEntry(kotQueueEntry *entry);
void kotQueueInsert(kotQueueEntry *entry, float key);
void kotQueueRemove(kotQueueEntry *entry);
kotQueueEntry *kotQueueFirst(void);
// 1 with the smallest key in *key, 0 when the queue is empty.
int kotQueueFirstKey(float *key);
void kotQueueEnd(void);

// ---------------------------------------------------------------------------
// Coordinate edits of the passes. A cursor, when given, names the caller's
// current triangle: an edit that deletes it moves the cursor to the next one.
// ---------------------------------------------------------------------------

// Splits every triangle of the range on the edge a-b at p.
void kotCoordInsert(kotGroup *group, float range, kotCoord *a, kotCoord *b, kotCoord *p,
                    kotTriangle **cursor);
// Moves every use of `source` onto `target`, the attributes kept (flag 0) or
// interpolated at the target (flag 1).
void kotCoordJoin(kotGroup *group, float range, kotCoord *target, kotCoord *source, int interpolate,
                  kotTriangle **cursor);
// The coordinate at the position (found or made) after joining `source` onto it.
kotCoord *kotCoordMove(kotGroup *group, float range, kotCoord *source, const float position[3],
                       int interpolate, kotTriangle **cursor);
// The attributes at a position inside the triangle v0 v1 v2 (v0's format
// decides which): 1, or 0 with zeros when the position cannot be expressed.
int kotVertexInterpolate(const kotVertex *v0, const kotVertex *v1, const kotVertex *v2,
                         const float position[3], float normal[3], float colour[4], float uv[2]);

// The cleaning and reduction passes of the shape preparation, each over one
// LOD range (KOT_RANGE_ALL: every LOD) with the settings of its setter above:
// 0, or -1 when the pass is not built yet and the range is left as it was.
int kotGroupRemoveTriangleNormals(kotGroup *group, float range);
int kotOctreeRemoveDuplicateTriangles(kotGroup *group, float range);
int kotGroupRemoveDuplicateLines(kotGroup *group, float range);
int kotGroupRemoveThinTriangles(kotGroup *group, float range);
int kotGroupRemoveSmallTriangles(kotGroup *group, float range);
int kotGroupEdgeWeldTriangles(kotGroup *group, float range);
int kotGroupWeldTriangles(kotGroup *group, float range);
int kotGroupLogicFlipTriangles(kotGroup *group, float range);
int kotGroupNormalWeldTriangles(kotGroup *group, float range);
int kotGroupNormalise(kotGroup *group, float range);
int kotOctreeBoundingVolume(kotGroup *group, float range);
int kotGroupEdgeReduceTriangles(kotGroup *group, float range);
int kotGroupEdgeReduceLines(kotGroup *group, float range);
int kotGroupDecimateTriangles(kotGroup *group, float range);
int kotGroupDecimateLines(kotGroup *group, float range);
// The single-coordinate and per-range workers of the face tessellation:
// removes the coordinate under the decimation settings (0 removed, -1
// otherwise), and collapses thin triangles (flag 0x10 keeps the coordinates'
// work values) answering the number collapsed, -1 when not built.
int kotCoordDecimate(kotGroup *group, float range, kotCoord *coord);
int kotGroupRemoveThinTrianglesRange(kotGroup *group, float range, int flags);

// The thin-triangle worker on its own (flags 0x10: keep the coordinates'
// integer tags): the number of triangles collapsed.
int kotGroupRemoveThinTrianglesRange(kotGroup *group, float range, int flags);
// Removes one coordinate with the decimation settings: 0 when it went, -1
// when it stays.
int kotCoordDecimate(kotGroup *group, float range, kotCoord *coord);
// Orients the region of one seed so that it disagrees with the seed: the
// number flipped.
int kotGroupLogicFlipSeed(kotGroup *group, kotTriangle *seed);

// ---------------------------------------------------------------------------
// LOD ranges: a range selects the LODs whose near value equals it exactly;
// KOT_RANGE_ALL selects every LOD. Walks go LOD groups, LODs and objects in
// list order. Look-ups give null (ranges KOT_RANGE_NONE) when nothing is left.
// ---------------------------------------------------------------------------

float kotGroupGetNextLodRange(kotGroup *group, float range);
void kotGroupDeleteLods(kotGroup *group, float range);
void kotGroupFreeObjectLists(kotGroup *group, float range, int which);
uint32_t kotGroupCountLines(kotGroup *group, float range);
uint32_t kotGroupCountTriangles(kotGroup *group, float range);
kotLod *kotGroupFindLod(kotGroup *group, float range);
kotTriangle *kotGroupGetFirstTriangle(kotGroup *group, float range);
kotTriangle *kotTriangleGetNext(float range, kotTriangle *triangle);
void kotGroupSetLodNear(kotGroup *group, float range, float value);
void kotGroupSetLodFar(kotGroup *group, float range, float value);
void kotGroupClearLineMarks(kotGroup *group, float range);
void kotGroupClearTriangleMarks(kotGroup *group, float range);
void kotGroupSetTriangleMarks(kotGroup *group, float range, uint32_t value);

// Rebuilds the ordered forms (fans, strips and single triangles; polylines and
// single lines) of every object of the selected LODs whose order is not fixed
// by its mode bits; the mode bits are left as they are.
void kotGroupOptimise(kotGroup *group, float range);
void kotObjectOptimise(kotObject *object);

// ---------------------------------------------------------------------------
// Text markup and stroking. A text's string is the kit's text markup: plain
// characters, '\n' line breaks and '%' codes (a count of argument characters,
// the code letter, the arguments). It is parsed into a tree of blocks laid out
// in block space (x to the right, y downward, one unit per character size),
// and stroked with the built-in vector fonts into lines.
// ---------------------------------------------------------------------------

enum {
  KOT_ERROR_TEXT_END_BOX = 7001,      // a closing box code with no box open
  KOT_ERROR_TEXT_END_SCRIPT = 7003,   // %# outside a script block
  KOT_ERROR_TEXT_UNTERMINATED = 7004, // a box or script still open at the end
};

// Block flags.
enum : uint32_t {
  KOT_TEXT_PROPORTIONAL = 0x1,
  KOT_TEXT_SUPERSCRIPT = 0x2,
  KOT_TEXT_SUBSCRIPT = 0x4, // also a denominator
  KOT_TEXT_BAR = 0x10,
  KOT_TEXT_LINE = 0x20,
  KOT_TEXT_UNDERLINE = 0x40, // with KOT_TEXT_LINE: the line draws a rule
  KOT_TEXT_ITALIC = 0x80,
  KOT_TEXT_OPEN_POINTED = 0x100,
  KOT_TEXT_OPEN_BRACE = 0x200,
  KOT_TEXT_OPEN_ROUND = 0x400,
  KOT_TEXT_OPEN_SQUARE = 0x800,
  KOT_TEXT_CLOSE_POINTED = 0x1000,
  KOT_TEXT_CLOSE_BRACE = 0x2000,
  KOT_TEXT_CLOSE_ROUND = 0x4000,
  KOT_TEXT_CLOSE_SQUARE = 0x8000,
  KOT_TEXT_SYMBOL = 0x20000,
  KOT_TEXT_OPEN_BAR = 0x100000,
  KOT_TEXT_CLOSE_BAR = 0x200000,
  KOT_TEXT_OVERLAP = 0x400000,
  KOT_TEXT_SQUARE_ROUND = 0x800000,
};

// Static glyph data: strokes x0, y0, x1, y1 in the unit cell (y upward, the
// baseline at 0.2).
struct kotGlyph {
  int32_t count;
  const float *strokes;
  float leftOffset; // subtracted from stroke x values in proportional mode
  float advance;    // width as a fraction of the cell in proportional mode
  float spare[2];
};

enum { kotSymbolFontSize = 255, kotExtendedGlyphCount = 73 };

// A row of the symbol table: exactly one of the two indexes is set (-1 none).
struct kotSymbol {
  int64_t code; // Unicode code point
  char key[5];  // four upper-case hexadecimal digits
  int32_t symbolIndex;
  int32_t extendedIndex;
};

struct kotTextBlock {
  kotTextBlock *next, *previous;
  kotTextBlock *firstChild, *lastChild;
  kotTextBlock *parent;
  const kotGlyph *glyph; // glyph nodes only
  float x, y;            // top-left corner in the parent's content space
  float width, height;
  int32_t rootMark;
  float slant;           // degrees
  float underlineOffset; // fraction of the glyph height
  uint32_t flags;        // KOT_TEXT_*
  uint8_t kind;          // placement kind 0 to 9
};

// The laid-out tree of a markup string (never null); aspect is the symbol
// width term P. Free it with kotTextBlockFree.
kotTextBlock *kotTextCreateBlock(const char *markup, float aspect);
void kotTextBlockLayout(kotTextBlock *block);
void kotTextBlockFree(kotTextBlock *root);
void kotTextBlockAppendChild(kotTextBlock *block, kotTextBlock *node);
// Width and height of a markup for a character width and height: 0, or -1.
int kotTextGetExtent(const char *markup, float width, float height, float extent[2]);
int kotTextStroke(kotGroup *group, kotObject *object, kotText *text);
// Stroke every text that has a string into lines, then delete every text: 0.
int kotObjectStrokeTexts(kotGroup *group, kotObject *object);
int kotGroupStrokeTexts(kotGroup *group);
// The object that receives the stroked lines of the object's texts.
kotObject *kotObjectGetTextObject(kotObject *object);
// Symbol table look-ups.
int kotSymbolGetGlyph(const char *key);
void kotSymbolFindByCode(int64_t code, char *buffer); // buffer of 5 bytes
int kotSymbolGetIndex(int64_t code);
float kotTextGetSymbolWidth(void);
void kotTextSetSymbolWidth(float width);

// ---------------------------------------------------------------------------
// Point-set statistics over a group's octree. Visits call back with each
// coordinate (or float point: split points of split cells first, then the
// coordinates of the leaves); a callback answers 1 to go on, 0 or -1 to stop
// with that result; anything else is reported (errors 7005 to 7009) and
// stops with -1. A visit that went through answers 1.
// ---------------------------------------------------------------------------

enum { KOT_ERROR_BBOX_DIFFERS = 7000 };

typedef int (*kotCoordVisitFn)(kotCoord *coord, void *data);
typedef int (*kotPointVisitFn)(float *point, void *data);
int kotVoxelVisitPoints(kotOctreeCell *cell, kotCoordVisitFn visit, void *data);
int kotVoxelVisitFPoint3s(kotOctreeCell *cell, kotPointVisitFn visit, void *data);
int kotGroupVisitPoints(kotGroup *group, kotCoordVisitFn visit, void *data);
int kotGroupVisitFPoint3s(kotGroup *group, kotPointVisitFn visit, void *data);
// The visitors behind the statistics; each answers 1.
int kotVoxelAddPoint(kotCoord *coord, void *data);
int kotVoxelAddCovariance(kotCoord *coord, void *data);
int kotVoxelGrowBox(float *point, void *box);
int kotVoxelGrowRotatedBox(float *point, void *data);
int kotVoxelExtentVisitor(float *point, void *data);
int kotVoxelSupportVisitor(float *point, void *data);
int kotVoxelDistanceVisitor(float *point, void *data);
int kotVoxelTranslateVisitor(float *point, void *data);

// The mean of the coordinates (zeros for a group without any).
void kotVoxelGetCentre(kotGroup *group, float centre[3]);
// The matrix that maps a point onto the principal axes about the centre.
void kotVoxelGetAxes(kotGroup *group, float matrix[16], const float centre[3]);
// The box of every float point: 0, or -1 (error 7000) when it differs from
// the group's stored box, which stays as it is.
int kotVoxelCheckBBox(kotGroup *group, kotBox *box);
void kotVoxelGetPrincipalBox(kotGroup *group, float matrix[16], kotBox *box);
// The box of every float point turned by the matrix's rotation.
void kotVoxelGetFrameBox(kotGroup *group, const float matrix[16], kotBox *box);
void kotVoxelGetExtentAlong(kotGroup *group, const float direction[3], float *minimum,
                            float *maximum);
void kotVoxelGetSupportPoint(kotGroup *group, const float direction[3], float point[3]);
// -1 for a group without points.
float kotVoxelGetMaxDistance(kotGroup *group, const float point[3]);
void kotVoxelTranslate(kotGroup *group, const float vector[3]);

// Eigenvectors (rows of the upper 3x3) of a symmetric matrix given as xx, yy,
// zz, xy, xz, yz, by cyclic Jacobi rotations; the identity after 50 sweeps.
void eigen(float out[16], const float symmetric[6]);
// 0, or -1 for a singular matrix (out unchanged); out may be the matrix.
int kotMatrixInvertAffine(float out[16], const float matrix[16]);
// 1 with translation, rotation and scales (a negative third scale for a
// reflection); 0 with the identity rotation and unit scales when the rows
// form no rotation. Any out may be null.
int kotMatrixDecompose(float translation[3], float quaternion[4], float scales[3],
                       const float matrix[16]);
void kotPointRotate(float out[3], const float point[3], const float quaternion[4]);
int kotVectorMaxAxis(const float v[3]);
void kotPointSetZero(float point[3]);

// Bounding volumes: every object of the range becomes the convex hull of its
// coordinates (qhull). The per-object steps: 0 with the hull's triangles
// added, -1 when qhull failed (nothing added).
int kotObjectBoundingVolume(kotGroup *group, kotObject *object, float *points);
int kotObjectHullFromPoints(kotGroup *group, kotObject *object, const float *points, int count);
// Adds the triangles of the hull held by a qhull state (qhT) to the object.
int kotObjectAddHullFacets(kotGroup *group, kotObject *object, const float *points, void *qhull);

// Spatial queries over triangles distributed into the octree's leaves.
void kotGroupPrepareRayQueries(kotGroup *group, float range);
void kotGroupInsertTriangles(kotGroup *group, float range);
void kotGroupClearCellTriangles(kotGroup *group);
void kotGroupSetCellBoxes(kotGroup *group);
void kotOctreeInsertObjectTriangles(kotGroup *group, kotObject *object);
void kotOctreeInsertTriangle(kotOctreeCell *cell, kotTriangle *triangle);
// The nearest triangle hit (distance limit and hit point optional), or null.
kotTriangle *kotGroupRayCast(kotGroup *group, const float origin[3], const float direction[3],
                             float *distance, float hit[3]);
kotOctreeCell *kotGroupFindLeafPath(kotGroup *group, const float point[3]);
kotOctreeCell *kotGroupNextCell(kotGroup *group, const float origin[3], const float direction[3]);
// 1 hit from the front, 2 from the back, 0 miss.
int kotTriangleIntersectRay(const kotTriangle *triangle, const float origin[3],
                            const float direction[3], float *parameter, float point[3]);
int kotTriangleOverlapsBox(const kotTriangle *triangle, const float box[6]);
// 1 origin inside, 2 the ray enters at *parameter, 0 miss.
int kotBoxIntersectRay(const float box[6], const float origin[3], const float direction[3],
                       float *parameter);
// The exit face (0 -x, 4 +x, 1 -y, 5 +y, 2 -z, 6 +z; -1 for a zero direction).
int kotBoxRayExit(const float box[6], const float inside[3], const float direction[3],
                  float exit[3]);
int kotTriangleContainsPoint(const kotTriangle *triangle, const float point[3]);
kotCoord *kotOctreeFindNearestCoord(kotOctreeCell *root, const float point[3]);
kotTriangle *kotGroupFindTriangleAt(kotGroup *group, float range, const float point[3]);

// ---------------------------------------------------------------------------
// Texture projection: a map places texture space over a mesh (its matrix is
// built by the rotations, scales and translations) and gives triangles
// texture coordinates. Create: the map with its defaults (kpgMalloc; free
// it with kotTextureMapFree).
// ---------------------------------------------------------------------------

enum {
  KOT_TEXTURE_POLAR = 1,
  KOT_TEXTURE_CUBE = 2,
  KOT_TEXTURE_CYLINDER = 3,
  KOT_TEXTURE_PLANAR = 4,
  KOT_TEXTURE_SPHERE = 5,
  KOT_TEXTURE_BOX = 6,
};

struct kotTextureMap {
  uint32_t type;       // KOT_TEXTURE_*
  uint32_t origin;     // 0: texture space centred on the fitted box
  uint32_t unitsGiven; // unitU and unitV given, wrapU and wrapV derived
  float unitU, unitV;
  int32_t axisU, axisV; // model axes 0 X, 1 Y, 2 Z
  uint32_t axesCyclic;
  float matrix[16]; // texture-space frame, row vectors
  uint8_t matrixReady;
  float wrapU, wrapV;
  float extent[3];
  uint8_t seamFix;
  uint8_t principalAxes;
  uint8_t autoAxes;
  uint8_t mirrorNegative;
  float scaleU, scaleV;
  float rotation; // degrees
  float offsetU, offsetV;
  uint32_t flipU, flipV;
};

kotTextureMap *kotTextureMapCreate(void);
void kotTextureMapFree(kotTextureMap *map);
void kotTextureMapRotateX(kotTextureMap *map, float radians);
void kotTextureMapRotateY(kotTextureMap *map, float radians);
void kotTextureMapRotateZ(kotTextureMap *map, float radians);
void kotTextureMapScale(kotTextureMap *map, const float factors[3]);
void kotTextureMapTranslate(kotTextureMap *map, const float vector[3]);
void kotTextureMapSetMatrix(kotTextureMap *map, const float matrix[16]);
void kotTextureMapSetScale(kotTextureMap *map, float su, float sv);
void kotTextureMapSetRotation(kotTextureMap *map, float degrees);
void kotTextureMapSetOffset(kotTextureMap *map, float ou, float ov);
void kotTextureMapSetFlip(kotTextureMap *map, uint32_t fu, uint32_t fv);
void kotTextureMapNoop(kotTextureMap *map);
// Fits the map to the group's points (0; -1 for a null argument). A stored
// box that differs from the points' box is reported (7000) and the fit goes on.
int kotVoxelFitTextureMap(kotGroup *group, kotTextureMap *map);
// Texture coordinates for every triangle of the object (of the range).
int kotGroupApplyTextureMap(kotGroup *group, kotObject *object, kotTextureMap *map);
int kotGroupApplyTextureMapToRange(kotGroup *group, float range, kotTextureMap *map);
void kotTriangleApplyTextureMap(kotGroup *group, kotTriangle *triangle, kotTextureMap *map);
// The pieces of the fit and the projections.
void kotTextureMapChooseAxes(kotTextureMap *map);
void kotTextureMapFitScales(kotTextureMap *map, int i, int j);
float kotTextureMapAzimuth(const kotTextureMap *map, const float r[3], float *u);
void kotTextureMapProjectPlanar(const kotTextureMap *map, const float p[3], float uv[2]);
void kotTextureMapProjectCylinder(const kotTextureMap *map, const float p[3], float uv[2]);
void kotTextureMapProjectSphere(const kotTextureMap *map, const float p[3], float uv[2]);
void kotTextureMapProjectPolar(const kotTextureMap *map, const float p[3], float uv[2]);
void kotTextureMapTransformNormal(const kotTextureMap *map, const float normal[3], float out[3]);
void kotTextureMapRotateCoord(const kotTextureMap *map, float *su, float *sv);
void kotTextureMapAdjustCoord(const kotTextureMap *map, float uv[2]);
int kotVectorMinIndex(const float v[3]);
// Brings [low, high] into [0, |period|]: value' = (value + shift) x scale.
// 0 when it was inside already, else 1 (scale 0 for a range beyond 1e6).
int kotTextureRangeNormalise(float period, float low, float high, float *scale, float *shift,
                             int *counter);
int kotTextureRangeNormalise2(float period, float range[2], float *scale, float *shift);
// Texture ranges: minimum u, v then maximum u, v.
void kotTextureRangeAdd(float range[4], const float uv[2]);
int kotGroupGetTextureRange(kotGroup *group, float range, float out[4]);
int kotGroupNormaliseTextureRange(kotGroup *group, float range);
void kotTextureCoordOffset(float uv[2], float du, float dv, float su, float sv);
void kotTriangleOffsetTextureCoords(kotGroup *group, kotTriangle *triangle, float du, float dv,
                                    float su, float sv);

// Gives every untextured vertex of the target object texture coordinates
// interpolated in the nearest triangle of the textured object.
void kotObjectInterpolateTextureCoords(kotGroup *group, kotObject *textured, kotObject *target);
kotTriangle *kotObjectFindNearestTriangle(kotGroup *group, kotObject *object, const float point[3]);
kotTriangle *kotObjectFindNearestCorner(kotObject *object, const float point[3]);

// ---------------------------------------------------------------------------
// Vertex arrays for the writers: the vertex count with a new kpgMalloc array
// in *out, or -1 (nothing allocated) for a run that is no strip or fan.
// ---------------------------------------------------------------------------

int kotStripGetVertices(kotRun *run, kotVertex ***out);
int kotFanGetVertices(kotRun *run, kotVertex ***out);
int kotRunGetVertices(kotTriangle *first, int fan, kotVertex ***out);
int kotPolylineGetVertices(kotPolyline *polyline, kotVertex ***out);
