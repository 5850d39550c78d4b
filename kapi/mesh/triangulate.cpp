// Planar polygon triangulation: one closed loop of mesh vertices is cleaned,
// projected to two dimensions along its normal, split where it touches
// itself, and cut recursively along the diagonal that best bisects its
// sharpest corner, with ears as the fallback. Large loops are clipped ear by
// ear first (see kEarClipAbove).
//
// The recursion of the splitting runs on an explicit stack of loops (index
// lists into the call's working arrays): a loop of thousands of vertices that
// keeps losing one ear must not need thousands of stack frames.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "ikot.h"
#include "kpg_pages.h"
#include "split_rule.h"

intptr_t kotCoordMarkStamp = 0;
int32_t kotCoordMarkCount = 0;

namespace {

typedef double Point2[2];

// The caller's array of triangle corners and how many are in it.
struct Corners {
  int *at;
  size_t size;
};

// Everything a loop step reads: the call's arguments and working arrays.
struct Polygon {
  kotGroup *group;
  int flags;
  kotObject *object;
  kotVertex **vertices;
  const double (*points)[2];
  const double *normal; // of any length, as the caller gave it, or null
  kotTriangle **outList;
  Corners *corners = nullptr; // when set: the triangles' corners go there, and no vertices
  // With corners and no vertices: which vertices share a coordinate (equal
  // ids) and where each lies; null for bare 2-D points.
  const int *coords = nullptr;
  const float *const *positions = nullptr;
  // The points are the vertices' own positions seen along the normal: a
  // failure on them is final.
  bool onPositions = false;
  // The loop came through the split at repeated 2-D points, which a strict
  // call fails: a retry on the positions splits them the same way.
  bool splitAtRepeats = false;
};

// Appends corners to the caller's array, which has room for every triangle
// of the loop.
void keepCorners(const Polygon &poly, const int *corners, size_t count) {
  std::copy(corners, corners + count, poly.corners->at + poly.corners->size);
  poly.corners->size += count;
}

bool same2(const double *a, const double *b) { return a[0] == b[0] && a[1] == b[1]; }

// Unit vector from a to b; zero when they coincide.
void unit2(const double *a, const double *b, double out[2]) {
  out[0] = b[0] - a[0];
  out[1] = b[1] - a[1];
  double length = std::hypot(out[0], out[1]);
  if (length > 0) {
    out[0] /= length;
    out[1] /= length;
  }
}

// Whether vertices a and b of the loop lie on one coordinate.
bool sameCoordAt(const Polygon &poly, int a, int b) {
  if (poly.vertices) return ikotSameCoord(poly.vertices[a], poly.vertices[b]);
  return poly.coords && poly.coords[a] == poly.coords[b];
}

const float *positionAt(const Polygon &poly, int i) {
  return poly.vertices ? poly.vertices[i]->coord->position : poly.positions[i];
}

// The loop's triangle on vertices loop[0..2] in the winding the flags ask for.
void wound(const Polygon &poly, const int *loop, int t[3]) {
  t[0] = loop[0], t[1] = loop[1], t[2] = loop[2];
  if (poly.flags & 0x2) std::swap(t[1], t[2]);
}

// Whether the unit of the cross product n, in floats, faces the normal: the
// whole work for a triangle within rounding of edge-on (crossFaces), out
// of line, as it is rare.
__attribute__((noinline)) bool unitFaces(const double *normal, const double n[3]) {
  float unit[3];
  ikotUnitOf3(unit, n);
  return unit[0] * normal[0] + unit[1] * normal[1] + unit[2] * normal[2] > 0;
}

// Whether the triangle p0-p1-p2 faces the normal N: whether the mesh's own
// unit normal of it (kotVectorNormalOf3, in floats) has a positive dot
// product with N. That unit is the cross product n divided by its length
// and rounded to floats, which moves each term by at most 2^-23 of its size
// or a subnormal float's step, a step that N (callers pass theirs unscaled)
// multiplies by its size: where n's own dot product is clear of zero by
// more, its sign is the answer, without the square root and divisions
// (and while n's squares neither vanish nor overflow, which its size
// ensures, nor N's products underflow). Only triangles within rounding of
// edge-on are worked out whole. crossFaces answers from n (ikotCrossOf3 of
// the points, which an ear's making divides into its normal), normalFaces
// from the points; crossFacesReaching is crossFaces with the normal's
// reach (reachOf: the sum of its coordinates' magnitudes) given, for a
// caller that faces many triangles against one normal.
inline __attribute__((always_inline)) bool crossFacesReaching(const double *normal, double reach,
                                                              const double n[3]) {
  const double t[3] = {n[0] * normal[0], n[1] * normal[1], n[2] * normal[2]};
  const double dot = t[0] + t[1] + t[2];
  const double size = std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]);
  const double slack = (std::fabs(t[0]) + std::fabs(t[1]) + std::fabs(t[2])) * 0x1p-18 +
                       size * reach * 0x1p-147 + 0x1p-1060;
  if (size > 0x1p-400 && size < 0x1p400 && reach > 0x1p-900 && std::fabs(dot) > slack)
    return dot > 0;
  return unitFaces(normal, n);
}

double reachOf(const double *normal) {
  return std::fabs(normal[0]) + std::fabs(normal[1]) + std::fabs(normal[2]);
}

bool crossFaces(const double *normal, const double n[3]) {
  return crossFacesReaching(normal, reachOf(normal), n);
}

bool normalFaces(const double *normal, const float *p0, const float *p1, const float *p2) {
  double n[3];
  ikotCrossOf3(n, p0, p1, p2);
  return crossFaces(normal, n);
}

// Whether the triangle of the vertices' coordinates faces the loop normal.
bool facesNormal(const Polygon &poly, const int t[3]) {
  return normalFaces(poly.normal, positionAt(poly, t[0]), positionAt(poly, t[1]),
                     positionAt(poly, t[2]));
}

// Whether two corners of triangle t lie on one coordinate.
bool twoOnOneCoord(const Polygon &poly, const int t[3]) {
  return sameCoordAt(poly, t[0], t[1]) || sameCoordAt(poly, t[1], t[2]) ||
         sameCoordAt(poly, t[0], t[2]);
}

// Whether a triangle of collected corners faces the loop normal, or has
// nothing to face.
bool cornersFace(const Polygon &poly, const int t[3]) {
  return !poly.normal || !poly.positions || facesNormal(poly, t);
}

// Step 8 when the corners are collected: the triangle is kept where the
// mesh form would make it and keep it, and fails the call where that fails.
int keepTriangle(const Polygon &poly, const int *loop) {
  int t[3];
  wound(poly, loop, t);
  bool lenient = poly.flags & 0x100;
  if (twoOnOneCoord(poly, t)) return lenient ? 0 : -1;
  bool faces = cornersFace(poly, t);
  if (!faces && !lenient) return -1;
  if (faces || !(poly.flags & 0x400)) keepCorners(poly, t, 3);
  return 0;
}

// Whether the triangles go to the caller's array of corners, made of bare
// points: nothing refuses one.
bool bare(const Polygon &poly) { return poly.corners && !poly.vertices && !poly.coords; }

inline void keepBare(const Polygon &poly, const int *loop) {
  int t[3];
  wound(poly, loop, t);
  keepCorners(poly, t, 3);
}

// Whether the call only checks its triangles and has no normal for them to
// face: every triangle passes, unseen.
bool nothingToCheck(const Polygon &poly) {
  return !poly.corners && (poly.flags & 0x1) && !poly.normal;
}

// Lists a triangle made for the caller first; null where the mesh refused it.
kotTriangle *listMade(const Polygon &poly, kotTriangle *made) {
  if (made && poly.outList) {
    made->ordered = *poly.outList;
    *poly.outList = made;
  }
  return made;
}

// Makes triangle t of the vertices in the mesh and lists it first; null
// where the mesh refuses it.
kotTriangle *makeTriangle(const Polygon &poly, const int t[3]) {
  return listMade(poly, kotObjectAddTriangle(poly.group, poly.object, poly.vertices[t[0]],
                                             poly.vertices[t[1]], poly.vertices[t[2]]));
}

// The triangle of a three-vertex loop (step 8 of the triangulation).
int finishTriangle(const Polygon &poly, const int *loop) {
  if (bare(poly)) {
    keepBare(poly, loop);
    return 0;
  }
  if (poly.corners) return keepTriangle(poly, loop);
  if (nothingToCheck(poly)) return 0;
  int t[3];
  wound(poly, loop, t);
  kotVertex *v0 = poly.vertices[t[0]], *v1 = poly.vertices[t[1]], *v2 = poly.vertices[t[2]];
  if ((poly.flags & 0x4) && (v0 == v1 || v1 == v2 || v0 == v2)) return 0;
  bool lenient = poly.flags & 0x100;
  // The mesh refuses a triangle with a missing corner; a check answers so.
  if (!v0 || !v1 || !v2) return lenient ? 0 : -1;
  float normal[3];
  kotTriangle *made = nullptr;
  if (poly.flags & 0x1) {
    kotVectorNormalOf3(normal, v0->coord->position, v1->coord->position, v2->coord->position);
  } else {
    made = makeTriangle(poly, t);
    if (!made) return lenient ? 0 : -1;
    std::memcpy(normal, made->normal, sizeof normal);
  }
  if (!poly.normal) return 0;
  double facing =
      normal[0] * poly.normal[0] + normal[1] * poly.normal[1] + normal[2] * poly.normal[2];
  if (facing > 0) return 0;
  if (!lenient) return -1;
  if (made && (poly.flags & 0x400)) {
    if (poly.outList && *poly.outList == made) *poly.outList = made->ordered;
    kotTriangleDelete(made);
  }
  return 0;
}

// finishTriangle for the triangle of an ear, which passed step 8's tests as
// the ear was chosen (earMakes, trianglePasses: three coordinates and, with
// a loop normal, the mesh's own normal of them facing it): a call that only
// checks has nothing more to ask of it, and one for corners keeps them.
// Only the mesh may still refuse a triangle it makes.
inline int finishEar(const Polygon &poly, const int *corner) {
  if (poly.corners) {
    keepBare(poly, corner);
    return 0;
  }
  if (poly.flags & 0x1) return 0;
  int t[3];
  wound(poly, corner, t);
  return makeTriangle(poly, t) || (poly.flags & 0x100) ? 0 : -1;
}

// Whether a failing triangle leaves nothing the caller sees: a strict check,
// or a strict call for corners (which go only when every triangle passed).
bool failsUnseen(const Polygon &poly) {
  return !(poly.flags & 0x100) && !bare(poly) && (poly.corners || (poly.flags & 0x1));
}

// Whether finishing the triangle of a three-vertex loop fails a call that
// failsUnseen, worked out without keeping its corners.
bool triangleFails(const Polygon &poly, const int *loop) {
  if (!poly.corners) return finishTriangle(poly, loop) < 0;
  int t[3];
  wound(poly, loop, t);
  return twoOnOneCoord(poly, t) || !cornersFace(poly, t);
}

// Whether the triangle of a three-vertex loop would pass step 8 in a strict
// call: its vertices on three coordinates and, with a loop normal, its
// normal (of the vertices' coordinates) facing the normal's way.
bool trianglePasses(const Polygon &poly, const int *loop) {
  if (!poly.vertices && !poly.coords) return true;
  int t[3];
  wound(poly, loop, t);
  if (twoOnOneCoord(poly, t)) return false;
  return !poly.normal || facesNormal(poly, t);
}

// A loop of vertex indices as the rule reads its points.
struct LoopPoint {
  const Polygon &poly;
  const std::vector<int> &loop;
  const double *operator()(int i) const {
    return poly.points[loop[split_rule::around(i, (int)loop.size())]];
  }
};

// ---- ear clipping of large loops ----------------------------------------------------
//
// The diagonal rule below scans every vertex of a loop for every split, and a
// split that cuts off one tooth of a comb or one turn of a spiral leaves the
// rest almost as large: such loops cost the square of their size, or worse.
// Loops above this size are clipped ear by ear first, the shortest cut first;
// whatever no ear can be cut from (self-crossing or degenerate rests) goes
// on to the rule.
constexpr size_t kEarClipAbove = 64;

// One record per corner of the loop: its neighbours and its state, 16 bytes
// (the points are apart, the caller's own when the loop is in index order):
// from 10,000 corners up a call's records are fresh memory, whose every
// page costs as much as many ears.
struct Corner {
  int prev, next;
  int rank;             // its leaf, when it was reflex as the tree was built (else -1)
  unsigned char alive;  // not cut yet
  unsigned char convex; // turns the loop's way
  unsigned char listed; // waits in the tree's list of corners that turned back
  unsigned char tag;    // of its coordinate: corners of unequal tags lie on two coordinates
};

// A byte that the corners on one coordinate share. Most ears have three
// tags, and so three coordinates, without a look at their vertices, which
// lie all over the heap in a loop of mesh vertices.
unsigned char coordTag(const Polygon &poly, int i) {
  const uint64_t key = poly.vertices ? (uintptr_t)poly.vertices[i]->coord
                       : poly.coords ? (uint32_t)poly.coords[i]
                                     : 0;
  return (unsigned char)((key * 0x9E3779B97F4A7C15ull) >> 56);
}

// The corners that do not turn the loop's way (reflex or straight): in a
// simple loop only such a corner can lie inside an ear. Their points, as
// they were when the tree was built, sorted along a Z-order curve over the
// loop's box; a corner that turns the loop's way or is cut leaves at once,
// and the rare one that turns back (a self-crossing loop) waits in a list
// until the tree is built again. A small ear holds few points between the
// Z-order codes of its box's corners, so it reads the leaves next to its
// own corner's place; a larger one asks a tree over the leaves, each node
// with its box and the number of corners still in it.
struct ReflexTree {
  static constexpr int kLeaf = 8;
  static constexpr int kWalk = 32; // leaves read along the curve before the tree is asked
  // At most 2^15 coarse cells a side, so that a cell's number fits an int:
  // the grid grows with the corners, about one cell each.
  static constexpr int kLevels = 15;
  static constexpr int kCells = 48; // an ear over at most so many coarse cells reads them
  static constexpr size_t kFetchAbove = 1 << 15; // cells: a grid that outgrows the caches
  static constexpr int kPlainGroups = 16; // groups an ear's descent meets before it asks the sides
  // A leaf holds its point in floats, to the nearest: rounding keeps order,
  // so a point in a box has its floats in the box's floats, and only the
  // leaves there (and a few just outside) are read at full precision. 16
  // bytes a leaf: four to a cache line.
  struct Leaf {
    float p[2];
    uint32_t code; // on the Z-order curve; with a grid, the leaf's coarse cell
    int slot;      // ~slot once the corner has left
  };
  // The boxes (of their live leaves' floats) and counts of a node's four
  // children side by side: a visit tests all four at once, without a
  // branch a child.
  typedef float Float4 __attribute__((vector_size(16)));
  typedef int Int4 __attribute__((vector_size(16)));
  struct Pack {
    Float4 lo[2], hi[2]; // x and y bounds
    Int4 count;          // live leaves below
  };
  std::vector<Leaf> leaves; // in the order of their codes
  // Node 0 the root, children 4i + 1 to 4i + 4, each node above the groups
  // with its pack; node first + j holds the leaves from j * kLeaf, up to
  // kLeaf of them (none past the last leaf). Four children a node halve the
  // levels an ear descends. Made when an ear first asks for it: the grid
  // answers every ear of most loops.
  std::vector<Pack> packs;
  int first = 1;
  // A grid of coarse cells, about one a leaf, when no cell is crowded: the
  // leaves are then in the order of their cells, row by row (not along the
  // curve), and those of the cells from x0 to x1 in row y are the leaves
  // from start(y << columns | x0) up to start((y << columns | x1) + 1). The
  // cells are as much longer than high as the loop's box: a long flat loop
  // (a comb) spreads over its columns.
  int columns = 0, rows = 0; // 2^columns cells a row, 2^rows a column
  double cellScale[2] = {0, 0}, lastCell[2] = {0, 0};
  // Where a cell's leaves start: that of its block of 2^kBlockBits cells
  // and its own within the block, which fits 16 bits as no cell holds more
  // than kWalk. Half the bytes of a start each: at a million corners the
  // counts are fresh memory, cleared and faulted in on every call.
  static constexpr int kBlockBits = 10;
  static_assert(kWalk << kBlockBits <= 65535);
  std::vector<uint16_t> within; // a cell more than the grid's, for the end of the last
  std::vector<int> blocks;
  bool hasCells() const { return !within.empty(); }
  int start(uint32_t cell) const { return blocks[cell >> kBlockBits] + within[cell]; }
  std::vector<int> extra; // corners that turned back since the build
  double origin[2] = {0, 0}, scale = 0;
  double reach = 0; // the largest coordinate of a corner as the tree was built
};

// The vertices of a loop in its order: a list of them, or (no list) the
// vertices 0 to size - 1, as a whole polygon is, which then needs no list of
// its own: from 10,000 vertices up, a list is fresh memory.
struct LoopView {
  const int *list;
  int size;
  int operator[](int k) const { return list ? list[k] : k; }
  std::vector<int> copy() const {
    std::vector<int> all(size);
    for (int k = 0; k < size; k++) all[k] = (*this)[k];
    return all;
  }
};

LoopView viewOf(const std::vector<int> &loop) { return {loop.data(), (int)loop.size()}; }

// Makes the elements of a vector without clearing them first.
template <typename T>
using Uncleared = kpgUncleared<T>;

typedef std::array<float, 3> Position;

// What the making call knows of the mesh round a slot of the loop as it
// cuts ears: the triangle it made on the loop edge that leaves the slot,
// and whether the slot's vertex is its own: alone on its coordinate, with
// no use before its first ear and none since but the triangles made at the
// slot (its first use is the one seen after the last). Between two such
// slots an edge of the loop has one triangle at most, the ear that cut it
// (a loop edge stays one until an end is cut off), and the mesh's walks
// over the uses would find that one. 16 bytes a slot: a vertex not its own
// is a record that no vertex uses.
struct MadeEdge {
  kotTriangle *on;
  const kotUse *head; // its vertex's first use, where its own
};
const kotUse kSharedMark = {};
const kotUse *const kShared = &kSharedMark;

struct EarLoop {
  const Polygon &poly;
  LoopView loop;
  const double (*points)[2];                 // by slot
  std::vector<Corner, Uncleared<Corner>> at; // by slot: the loop's position
  ReflexTree reflex;
  kotCutQueue ears; // by the squared length of their cut
  double sense = 0;
  int left = 0;
  // By slot, where the ears are faced or made (placeCorners): the
  // position of its vertex's coordinate, copied in the loop's order. An
  // ear's triangle is faced against the normal before it is cut, and the
  // coordinates of a large loop's vertices lie all over the heap, two cache
  // misses a corner away.
  std::vector<Position, Uncleared<Position>> place;
  std::vector<MadeEdge, Uncleared<MadeEdge>> made; // by slot, where the ears are made
  // Of the last ear asked whether it makes a triangle, where it was faced
  // on the copied positions: its triangle's cross product (ikotCrossOf3),
  // which its making divides into the normal instead of working it out anew.
  double cross[3] = {0, 0, 0};
  bool crossed = false;
  // Whether a spike that rounding turns over fails the call: a strict one
  // whose ears are faced on the copied positions (cutEnds).
  bool foldsFail = false;
  double reach = 0; // of the loop normal, where there is one (reachOf)

  // The vertex at slot s. A loop in index order is viewed without its list
  // (clipEars drops one), so that an ear anywhere in a large loop does not
  // look it up: that look is a cache miss of its own.
  int vertex(int s) const { return loop[s]; }

  const double *P(int s) const { return points[s]; }
  // Twice the area of a-b-c, positive when it turns the loop's way.
  double turn(const double *a, const double *b, const double *c) const {
    return sense * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
  }
};

// Whether the direction from corner s towards q lies strictly inside the
// loop's angle at s.
inline __attribute__((always_inline)) bool insideCorner(const EarLoop &e, int s, const double *q) {
  const Corner &k = e.at[s];
  const double *a = e.P(s), *before = e.P(k.prev), *after = e.P(k.next);
  // Left of the edge in and of the edge out: both within a corner that
  // turns the loop's way, either within one that does not (turn(a, before,
  // q) is exactly -turn(a, q, before)). Worked out without a branch, as the
  // turns of a loop follow no pattern.
  const bool in = e.turn(a, q, before) > 0, out = e.turn(a, after, q) > 0;
  return k.convex ? in & out : in | out;
}

// insideCorner for the cut of an ear a-b-c at a, whose next corner b turns
// the loop's way: c lies left of a's edge out, as turn(a, b, c) is worked
// out as b's own turn was, so only the edge in is left to test, and only at
// a corner that turns the loop's way.
inline __attribute__((always_inline)) bool cutInsideAtStart(const EarLoop &e, int a,
                                                            const double *c) {
  const Corner &k = e.at[a];
  return !k.convex | (e.turn(e.P(a), c, e.P(k.prev)) > 0);
}

// A corner turns the loop's way when it turns by more than rounding: the
// points of a straight run, computed, come out a hair to either side, and an
// ear there is a triangle of no area.
constexpr double kStraight = 1e-12;

// Two doubles or floats, or 64-bit integers, in one vector register.
typedef double Double2 __attribute__((vector_size(16)));
typedef float Float2 __attribute__((vector_size(8)));
typedef int64_t Long2 __attribute__((vector_size(16)));

inline __attribute__((always_inline)) Double2 load2(const double *p) {
  Double2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether the corner a-b-c, of turn t > 0 and edges u = b - a, w = c - b,
// is a spike, turning the loop's way at less than a right angle, so thin
// that the rounding of its points to floats (some 2^-24 of their size)
// could turn it over. Most corners are not: their edges' dot product rules
// them out.
inline __attribute__((always_inline)) bool thinSpike(double t, Double2 u, Double2 w,
                                                     const double *a, const double *b,
                                                     const double *c) {
  const Double2 uw = u * w;
  if (!(uw[0] + uw[1] < 0)) return false;
  const double size = std::max({std::fabs(a[0]), std::fabs(a[1]), std::fabs(b[0]), std::fabs(b[1]),
                                std::fabs(c[0]), std::fabs(c[1])});
  const double reach = std::fabs(u[0]) + std::fabs(u[1]) + std::fabs(w[0]) + std::fabs(w[1]);
  return t <= 0x1p-20 * size * reach;
}

// Whether the corner a-b-c turns the loop's way (sense: +1 counter-clockwise);
// where thin is given, whether it is a thin spike is left there, worked out
// on the same differences and turn.
inline __attribute__((always_inline)) bool turnsWay(double sense, const double *a, const double *b,
                                                    const double *c, bool *thin = nullptr) {
  // Both axes at once, each value worked out as in the scalar form.
  const Double2 A = load2(a), B = load2(b), C = load2(c), ba = B - A, ca = C - A, cb = C - B;
  const Double2 cross = ba * __builtin_shufflevector(ca, ca, 1, 0);
  const double t = sense * (cross[0] - cross[1]);
  if (!(t > 0)) return false;
  if (thin) *thin = thinSpike(t, ba, cb, a, b, c);
  const Double2 ba2 = ba * ba, cb2 = cb * cb;
  const Double2 squares = __builtin_shufflevector(ba2, cb2, 0, 2) +
                          __builtin_shufflevector(ba2, cb2, 1, 3); // |ab|^2, |bc|^2
  const double lengths2 = squares[0] * squares[1];
  // The squares compare as the lengths do while they neither overflow nor
  // vanish; at the ends of the range the lengths are taken whole.
  if (lengths2 > 1e-280 && lengths2 < 1e280)
    return t > 0 && t * t > kStraight * kStraight * lengths2;
  return t >
         kStraight * std::hypot(b[0] - a[0], b[1] - a[1]) * std::hypot(c[0] - b[0], c[1] - b[1]);
}

// Whether the triangle on the copied positions of slots a-b-c, wound as the
// flags ask, faces the loop normal; its cross product is left in cross.
bool placedFaces(const EarLoop &e, int a, int b, int c, double cross[3]) {
  const float *p1 = e.place[b].data(), *p2 = e.place[c].data();
  if (e.poly.flags & 0x2) std::swap(p1, p2);
  ikotCrossOf3(cross, e.place[a].data(), p1, p2);
  return crossFacesReaching(e.poly.normal, e.reach, cross);
}

// The triangle is made of the vertices' own coordinates, which may be
// coarser than the points: an ear whose triangle would be refused, or would
// face against the loop's normal there, is not cut while others can be (a
// strict call would fail on it). The cross product of a triangle faced on
// the copied positions is kept (EarLoop::cross) for its making.
bool earMakes(EarLoop &e, int s) {
  const Corner &k = e.at[s];
  e.crossed = false;
  const Polygon &poly = e.poly;
  if (!poly.vertices && !poly.coords) return true;
  const int corner[3] = {e.vertex(k.prev), e.vertex(s), e.vertex(k.next)};
  const unsigned char a = e.at[k.prev].tag, b = k.tag, c = e.at[k.next].tag;
  if (a == b || b == c || a == c) return trianglePasses(poly, corner);
  if (!poly.normal) return true; // on three coordinates, with nothing to face
  if (e.place.empty()) {
    int t[3];
    wound(poly, corner, t);
    return facesNormal(poly, t);
  }
  e.crossed = true;
  return placedFaces(e, k.prev, s, k.next, e.cross);
}

// Whether the corners at slots a-b-c lie on three coordinates. Unequal
// tags answer at once; equal ones are asked of the vertices, since two
// coordinates may share a tag, and which do follows their addresses.
bool onThreeCoords(const EarLoop &e, int a, int b, int c) {
  const unsigned char x = e.at[a].tag, y = e.at[b].tag, z = e.at[c].tag;
  if (x != y && y != z && x != z) return true;
  const int t[3] = {e.vertex(a), e.vertex(b), e.vertex(c)};
  return !twoOnOneCoord(e.poly, t);
}

// Whether rounding to the vertices has turned the spike a-b-c over: its
// triangle on the copied positions faces away from the normal. The
// triangles at such a corner fill its angle, which is turned over, so one
// of them faces away, however the loop is cut (unless a corner lies within
// rounding of it).
__attribute__((noinline)) bool turnedOver(const EarLoop &e, int a, int b, int c) {
  double cross[3];
  return onThreeCoords(e, a, b, c) && !placedFaces(e, a, b, c, cross);
}

// The two ends of the cut of an ear a-b-c as they would stand: whether each
// turns the loop's way, and whether cutting the ear would leave a spike
// turned over by rounding at either end, which would fail the strict call
// later: a loop that rounding left simple can be cut another way. Spikes
// are looked for only where a strict call faces the ears against a normal
// (EarLoop::foldsFail); a lenient one cuts the ears it always cut. Refusing
// fewer such cuts only rescues fewer loops, so the test of thinness may be
// rough. The ends' turns are those the cut leaves them: worked out once
// here, on the points the spike test reads, and handed to cutEar.
struct CutEnds {
  bool convex[2]; // at a, at c
  bool folds;
};

inline __attribute__((always_inline)) CutEnds cutEnds(const EarLoop &e, int a, int c) {
  const int before = e.at[a].prev, after = e.at[c].next;
  bool thin[2] = {false, false};
  const bool spikes = e.foldsFail;
  CutEnds ends;
  ends.convex[0] = turnsWay(e.sense, e.P(before), e.P(a), e.P(c), spikes ? &thin[0] : nullptr);
  ends.convex[1] = turnsWay(e.sense, e.P(a), e.P(c), e.P(after), spikes ? &thin[1] : nullptr);
  ends.folds = (thin[0] && turnedOver(e, before, a, c)) || (thin[1] && turnedOver(e, a, c, after));
  return ends;
}

// The code of a point on the tree's Z-order curve: 16 bits a coordinate,
// interleaved. It grows with either coordinate, so the points in a box lie
// between the codes of its lowest and highest corners.
constexpr uint32_t spreadByte(uint32_t v) {
  v = (v | v << 4) & 0x0f0fu;
  v = (v | v << 2) & 0x3333u;
  return (v | v << 1) & 0x5555u;
}
constexpr std::array<uint16_t, 256> kSpread = [] {
  std::array<uint16_t, 256> table{};
  for (uint32_t v = 0; v < 256; v++) table[v] = (uint16_t)spreadByte(v);
  return table;
}();
uint32_t spread(uint32_t v) { return kSpread[v & 255] | (uint32_t)kSpread[v >> 8] << 16; }
uint32_t interleave(const uint32_t cell[2]) { return spread(cell[0]) | spread(cell[1]) << 1; }
// The cell of a point on the curve's grid, growing with each coordinate.
inline __attribute__((always_inline)) void cellOf(const ReflexTree &t, const double *p,
                                                  uint32_t cell[2]) {
  for (int axis = 0; axis < 2; axis++) {
    const double q = (p[axis] - t.origin[axis]) * t.scale;
    cell[axis] = !(q > 0) ? 0 : q >= 65535 ? 65535 : (uint32_t)q;
  }
}
inline __attribute__((always_inline)) uint32_t zCode(const ReflexTree &t, const double *p) {
  uint32_t cell[2];
  cellOf(t, p, cell);
  return interleave(cell);
}

// Node's box and count, kept in its parent's pack.
void setChild(ReflexTree &t, int node, const float box[4], int count) {
  ReflexTree::Pack &p = t.packs[(node - 1) / 4];
  const int k = (node - 1) % 4;
  p.lo[0][k] = box[0], p.lo[1][k] = box[1], p.hi[0][k] = box[2], p.hi[1][k] = box[3];
  p.count[k] = count;
}

// The boxes and counts of every node, from the live leaves up.
void buildNodes(ReflexTree &t) {
  const int m = (int)t.leaves.size(), groups = (m + ReflexTree::kLeaf - 1) / ReflexTree::kLeaf;
  int span = 1;
  t.first = 0;
  do t.first += span, span *= 4;
  while (span < groups);
  const ReflexTree::Float4 none = {INFINITY, INFINITY, INFINITY, INFINITY};
  t.packs.assign(t.first, ReflexTree::Pack{{none, none}, {-none, -none}, {}});
  for (int j = 0; j < groups; j++) {
    float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    const int lo = j * ReflexTree::kLeaf, hi = std::min(m, lo + ReflexTree::kLeaf);
    int live = 0;
    for (int i = lo; i < hi; i++) {
      if (t.leaves[i].slot < 0) continue;
      const float *p = t.leaves[i].p;
      box[0] = std::min(box[0], p[0]), box[1] = std::min(box[1], p[1]);
      box[2] = std::max(box[2], p[0]), box[3] = std::max(box[3], p[1]);
      live++;
    }
    setChild(t, t.first + j, box, live);
  }
  for (int node = t.first - 1; node >= 1; node--) {
    const ReflexTree::Pack &p = t.packs[node];
    float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int k = 0; k < 4; k++)
      box[0] = std::min(box[0], p.lo[0][k]), box[1] = std::min(box[1], p.lo[1][k]),
      box[2] = std::max(box[2], p.hi[0][k]), box[3] = std::max(box[3], p.hi[1][k]);
    setChild(t, node, box, p.count[0] + p.count[1] + p.count[2] + p.count[3]);
  }
}

// Sorts entries of a code (the high 32 bits) and a slot by their codes, the
// slots of one code in the order given, digit by digit from the lowest: no
// comparisons to mispredict. Small sorts take four passes of a byte, whose
// counts are soon cleared; large ones three of 11 bits.
template <int kBits, int kPasses>
void sortByDigits(std::vector<uint64_t> &order) {
  constexpr int kDigits = 1 << kBits;
  std::vector<uint32_t> counts(kPasses * kDigits, 0);
  for (uint64_t entry : order)
    for (int pass = 0; pass < kPasses; pass++)
      counts[pass * kDigits + (entry >> (32 + pass * kBits) & (kDigits - 1))]++;
  std::vector<uint64_t> other(order.size());
  for (int pass = 0; pass < kPasses; pass++) {
    uint32_t *start = &counts[pass * kDigits], sum = 0;
    for (int d = 0; d < kDigits; d++) {
      const uint32_t count = start[d];
      start[d] = sum, sum += count;
    }
    for (uint64_t entry : order)
      other[start[entry >> (32 + pass * kBits) & (kDigits - 1)]++] = entry;
    order.swap(other);
  }
}
void sortByCode(std::vector<uint64_t> &order) {
  if (order.size() < 4096) return sortByDigits<8, 4>(order);
  sortByDigits<11, 3>(order);
}

// The coarse cell of a point, row by row: its row << columns | its column.
// Both axes at once, clamped without branches (NaN to 0), as the ear's box
// falls anywhere.
inline __attribute__((always_inline)) uint32_t coarseCell(const ReflexTree &t, const double *p) {
  const Double2 zero = {0, 0}, last = load2(t.lastCell);
  Double2 q = (load2(p) - load2(t.origin)) * load2(t.cellScale);
  q = zero < q ? q : zero; // std::max(0.0, q)
  q = last < q ? last : q; // std::min(q, last)
  const Long2 cell = __builtin_convertvector(q, Long2);
  return (uint32_t)cell[1] << t.columns | (uint32_t)cell[0];
}

// Turns the cells' counts into where each ends within its block, and
// returns where each block starts.
std::vector<int> blockStarts(std::vector<uint16_t> &within) {
  constexpr size_t kBlock = (size_t)1 << ReflexTree::kBlockBits;
  std::vector<int> blocks((within.size() + kBlock - 1) / kBlock);
  int total = 0;
  for (size_t b = 0; b < blocks.size(); b++) {
    blocks[b] = total;
    uint16_t sum = 0;
    for (size_t j = b * kBlock; j < std::min(within.size(), (b + 1) * kBlock); j++)
      within[j] = sum += within[j];
    total += sum;
  }
  return blocks;
}

// How crowded a cell may be for a grid four times finer to be tried: the
// corners of a loop along a curve (a star's inner rim) halve a cell's count
// at each finer level, those of a fractal (a snowflake) a little more.
constexpr int kFinerUpTo = 4 * ReflexTree::kWalk;

// Shapes the grid to 4^level cells, as much wider than high as the loop's
// box.
void shapeCells(ReflexTree &t, int level, const double size[2]) {
  const int wider = (int)std::lround(std::log2(std::clamp(size[0] / size[1], 1e-9, 1e9)));
  t.columns = std::clamp(level + wider / 2, 0, 2 * level), t.rows = 2 * level - t.columns;
  t.cellScale[0] = (1 << t.columns) / size[0], t.cellScale[1] = (1 << t.rows) / size[1];
  t.lastCell[0] = (1 << t.columns) - 1, t.lastCell[1] = (1 << t.rows) - 1;
}

// Counts the reflex corners by cell, each cell kept in its corner's rank
// meanwhile: 0 when no cell holds more than a walk along the curve reads,
// 1 when one does but none more than kFinerUpTo, -1 when one does.
int countCells(EarLoop &e, std::vector<uint16_t> &within) {
  bool crowded = false;
  for (int s = 0; s < (int)e.at.size(); s++) {
    Corner &k = e.at[s];
    if (!k.alive || k.convex) continue;
    k.rank = (int)coarseCell(e.reflex, e.P(s));
    if (const int count = ++within[k.rank]; count > ReflexTree::kWalk) {
      if (count > kFinerUpTo) return -1;
      crowded = true;
    }
  }
  return crowded;
}

// The grid of coarse cells over the m reflex corners among the slots, with
// the leaves in its order; false, with nothing made, when there would be
// more cells than the levels allow, or a cell more crowded than a walk
// along the curve would be, at the level of the corners' count and at the
// next. The leaves are placed by counting, a slot's cell worked out again
// rather than kept: each array a call touches first is fresh memory, which
// costs more than the arithmetic.
bool buildCells(EarLoop &e, int m, const double size[2]) {
  ReflexTree &t = e.reflex;
  int level = 1;
  while (level < ReflexTree::kLevels && (1 << 2 * level) < m) level++;
  t.within.clear(), t.blocks.clear();
  if ((1 << 2 * level) < m || !(size[0] > 0) || !(size[1] > 0)) return false;
  // Counted by cell, summed within each block to where each cell ends,
  // then counted down while the leaves are placed from the last slot back:
  // each cell's leaves in the order of their slots, and start(cell) its
  // first. The counts take the room of the last loop's cells.
  std::vector<uint16_t> within;
  within.swap(t.within);
  for (const int first = level;; level++) {
    shapeCells(t, level, size);
    within.assign(((size_t)1 << 2 * level) + 1, 0);
    const int crowded = countCells(e, within);
    if (crowded == 0) break;
    if (crowded < 0 || level > first || level == ReflexTree::kLevels) {
      within.clear(), within.swap(t.within);
      return false;
    }
  }
  const int slots = (int)e.at.size();
  t.blocks = blockStarts(within);
  t.leaves.resize(m);
  for (int s = slots - 1; s >= 0; s--) {
    Corner &k = e.at[s];
    if (!k.alive || k.convex) continue;
    const double *p = e.P(s);
    const uint32_t cell = (uint32_t)k.rank;
    const int i = t.blocks[cell >> ReflexTree::kBlockBits] + --within[cell];
    k.rank = i;
    t.leaves[i] = {{(float)p[0], (float)p[1]}, cell, s};
  }
  within.swap(t.within);
  return true;
}

// The box of a loop's points.
struct Box2 {
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  void add(const double *p) { // both axes at once, as std::min and std::max do them
    const Double2 q = load2(p), l = load2(lo), h = load2(hi);
    const Double2 least = q < l ? q : l, most = h < q ? q : h;
    std::memcpy(lo, &least, sizeof least), std::memcpy(hi, &most, sizeof most);
  }
  double squaredDiagonal() const {
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1];
    return dx * dx + dy * dy;
  }
};

// The tree over the m reflex corners among the live ones, whose box is
// given; their ranks and marks are as a new loop's (none).
void buildReflexTreeIn(EarLoop &e, const Box2 &box, int m) {
  ReflexTree &t = e.reflex;
  const double *lo = box.lo, *hi = box.hi;
  const double size[2] = {hi[0] - lo[0], hi[1] - lo[1]}, span = std::max(size[0], size[1]);
  t.origin[0] = lo[0], t.origin[1] = lo[1];
  t.reach = std::max({std::fabs(lo[0]), std::fabs(lo[1]), std::fabs(hi[0]), std::fabs(hi[1])});
  t.scale = span > 0 ? 65535 / span : 0;
  t.leaves.clear(), t.extra.clear();
  if (!buildCells(e, m, size)) {
    // Freed before the ear queue is made, which takes its room.
    std::vector<uint64_t> order;
    order.reserve(m);
    for (int s = 0; s < (int)e.at.size(); s++)
      if (e.at[s].alive && !e.at[s].convex)
        order.push_back((uint64_t)zCode(t, e.P(s)) << 32 | (uint32_t)s);
    sortByCode(order);
    t.leaves.reserve(order.size());
    for (uint64_t entry : order) {
      const int s = (int)(uint32_t)entry;
      Corner &k = e.at[s];
      k.rank = (int)t.leaves.size();
      t.leaves.push_back({{(float)e.P(s)[0], (float)e.P(s)[1]}, (uint32_t)(entry >> 32), s});
    }
  }
  t.packs.clear();
}

// The tree built again over the corners still live.
void buildReflexTree(EarLoop &e) {
  Box2 box;
  int m = 0;
  for (int s = 0; s < (int)e.at.size(); s++) {
    Corner &k = e.at[s];
    k.rank = -1, k.listed = 0;
    if (!k.alive) continue;
    m += !k.convex;
    box.add(e.P(s));
  }
  buildReflexTreeIn(e, box, m);
}

inline __attribute__((always_inline)) void leaveReflexTree(EarLoop &e, int s) {
  ReflexTree &t = e.reflex;
  const int i = e.at[s].rank;
  if ((size_t)(unsigned)i >= t.leaves.size() || t.leaves[i].slot != s) return; // also i < 0
  t.leaves[i].slot = ~s;
  t.leaves[i].p[0] = NAN; // out of every box: the cells' scan reads no slot
  if (!t.packs.empty())
    for (int node = t.first + i / ReflexTree::kLeaf; node > 0; node = (node - 1) / 4)
      t.packs[(node - 1) / 4].count[(node - 1) % 4]--;
}

// The ear a-b-c and the box around it.
struct EarShape {
  const int *abc;
  const double *a, *b, *c;
  double lo[2], hi[2];
  float outer[4]; // the box's floats, to the nearest: min x, min y, max x, max y
};

// Whether the point of slot s, not one of the ear's own, lies inside the ear
// or on its border.
inline __attribute__((always_inline)) bool pointInEar(const EarLoop &e, const EarShape &ear,
                                                      int s) {
  const double *p = e.P(s);
  if (p[0] < ear.lo[0] || p[0] > ear.hi[0] || p[1] < ear.lo[1] || p[1] > ear.hi[1]) return false;
  return e.turn(ear.a, ear.b, p) >= 0 && e.turn(ear.b, ear.c, p) >= 0 &&
         e.turn(ear.c, ear.a, p) >= 0;
}

// Whether the leaf is a live corner, other than the ear's own, inside the ear
// or on its border.
inline __attribute__((always_inline)) bool leafInEar(const EarLoop &e, const EarShape &ear,
                                                     const ReflexTree::Leaf &l) {
  const float *p = l.p;
  if (l.slot < 0 || p[0] < ear.outer[0] || p[0] > ear.outer[2] || p[1] < ear.outer[1] ||
      p[1] > ear.outer[3] || l.slot == ear.abc[0] || l.slot == ear.abc[1] || l.slot == ear.abc[2])
    return false;
  return pointInEar(e, ear, l.slot);
}

// The side of an ear as a line, n . p = n . from, n towards the ear's
// inside; least is n . from less how far below it n . p may come out on a
// box's corner while a point behind that corner's floats still lies on the
// border. reach is the largest coordinate of the ear's box: a point further
// out is not in the ear whatever its side. Worked out once an ear, so that
// a group's test is two products and a comparison.
struct EarSide {
  double n[2], least;
  bool maxX, maxY; // the corner of a node's box furthest in
};

EarSide earSide(const EarLoop &e, const double *from, const double *to, double reach) {
  const double n[2] = {-e.sense * (to[1] - from[1]), e.sense * (to[0] - from[0])};
  // A float holds its point to within 2^-24 of its size; twice that covers
  // the rounding of f as well.
  const double slack = (std::fabs(n[0]) + std::fabs(n[1])) * reach * 0x1p-22;
  return {{n[0], n[1]}, n[0] * from[0] + n[1] * from[1] - slack, n[0] > 0, n[1] > 0};
}

// Whether the group's box (child k of a pack) lies wholly outside the side,
// by more than the floats may be off: the corner of the box furthest in does.
inline __attribute__((always_inline)) bool groupBeyond(const ReflexTree::Pack &p, int k,
                                                       const EarSide &side) {
  const double x = side.maxX ? p.hi[0][k] : p.lo[0][k], y = side.maxY ? p.hi[1][k] : p.lo[1][k];
  return side.n[0] * x + side.n[1] * y < side.least;
}

// A side for four boxes at once, in floats, with slack for their rounding:
// the products and sum in floats are off by a few units of 2^-24 of
// |n|_1 times the largest coordinate of a leaf, and the slack is 32 of
// them. Out of range (products that would overflow or fall into the
// denormals) no box is beyond it.
struct FourSide {
  ReflexTree::Float4 n[2], least;
  bool maxX, maxY;
};

FourSide fourSide(const EarSide &side, double reach) {
  const double bound = (std::fabs(side.n[0]) + std::fabs(side.n[1])) * reach;
  const float least =
      bound > 1e-30 && bound < 1e30 ? (float)(side.least - bound * 0x1p-19) : -INFINITY;
  const float x = (float)side.n[0], y = (float)side.n[1];
  FourSide four;
  four.n[0] = ReflexTree::Float4{x, x, x, x}, four.n[1] = ReflexTree::Float4{y, y, y, y};
  four.least = ReflexTree::Float4{least, least, least, least};
  four.maxX = side.maxX, four.maxY = side.maxY;
  return four;
}

// Which of a pack's four children may hold a live leaf in the ear, a bit
// each: those with live leaves whose box meets the ear's and, with sides,
// reaches inside each of them.
inline __attribute__((always_inline)) unsigned childrenInEar(const ReflexTree::Pack &p,
                                                             const float lo[2], const float hi[2],
                                                             const FourSide *sides) {
  ReflexTree::Int4 meets = (p.count > 0) & (p.lo[0] <= hi[0]) & (p.hi[0] >= lo[0]) &
                           (p.lo[1] <= hi[1]) & (p.hi[1] >= lo[1]);
  for (int j = 0; sides && j < 3; j++) {
    const FourSide &side = sides[j];
    const ReflexTree::Float4 x = side.maxX ? p.hi[0] : p.lo[0], y = side.maxY ? p.hi[1] : p.lo[1];
    meets &= ~(side.n[0] * x + side.n[1] * y < side.least);
  }
  const ReflexTree::Int4 bits = meets & ReflexTree::Int4{1, 2, 4, 8};
  return (unsigned)(bits[0] | bits[1] | bits[2] | bits[3]);
}

// A descent of the reflex corners' tree for one ear: the nodes that wait,
// and the groups whose leaves were read.
struct Descent {
  const EarLoop *e;
  const EarShape *ear;
  float lo[2], hi[2]; // the ear's box
  EarSide sides[3];
  int stack[64], top; // three a level at most wait: 64 hold the 14 levels of 2^28 groups
  int groups;
};

// One node of a descent: its children that may hold a leaf in the ear wait,
// and the leaves of its groups that reach inside each side are read. 1 when
// one lies in the ear.
inline __attribute__((always_inline)) bool descend(Descent &d, const FourSide *sides) {
  const ReflexTree &t = d.e->reflex;
  const int node = d.stack[--d.top];
  const ReflexTree::Pack &p = t.packs[node];
  for (unsigned in = childrenInEar(p, d.lo, d.hi, sides); in != 0; in &= in - 1) {
    const int k = std::countr_zero(in), child = 4 * node + 1 + k;
    if (child < t.first) {
      d.stack[d.top++] = child;
      continue;
    }
    d.groups++;
    if (groupBeyond(p, k, d.sides[0]) || groupBeyond(p, k, d.sides[1]) ||
        groupBeyond(p, k, d.sides[2]))
      continue;
    const int from = (child - t.first) * ReflexTree::kLeaf;
    for (int i = from; i < std::min(from + ReflexTree::kLeaf, (int)t.leaves.size()); i++)
      if (leafInEar(*d.e, *d.ear, t.leaves[i])) return true;
  }
  return false;
}

// The tree's answer for an ear: the leaves of the nodes that may hold one
// in it, first by the nodes' boxes alone. A long ear across a ring has a
// box over an arc of the hole's rim but a thin triangle, beside which most
// nodes lie: once a descent has met more groups than a small ear does, the
// nodes that remain are tested against the ear's sides as well (four at
// once, in floats). Most ears never need them, and pay nothing for them.
bool treeHoldsReflexCorner(EarLoop &e, const EarShape &ear) {
  if (e.reflex.packs.empty()) buildNodes(e.reflex);
  const double reach = std::max(
      {std::fabs(ear.lo[0]), std::fabs(ear.lo[1]), std::fabs(ear.hi[0]), std::fabs(ear.hi[1])});
  Descent d; // its stack is not cleared: the ear's descents are many
  d.e = &e, d.ear = &ear;
  d.lo[0] = ear.outer[0], d.lo[1] = ear.outer[1], d.hi[0] = ear.outer[2], d.hi[1] = ear.outer[3];
  d.sides[0] = earSide(e, ear.a, ear.b, reach), d.sides[1] = earSide(e, ear.b, ear.c, reach);
  d.sides[2] = earSide(e, ear.c, ear.a, reach);
  d.stack[0] = 0, d.top = 1, d.groups = 0;
  while (d.top > 0 && d.groups <= ReflexTree::kPlainGroups)
    if (descend(d, nullptr)) return true;
  if (d.top == 0) return false;
  const FourSide four[3] = {fourSide(d.sides[0], e.reflex.reach),
                            fourSide(d.sides[1], e.reflex.reach),
                            fourSide(d.sides[2], e.reflex.reach)};
  while (d.top > 0)
    if (descend(d, four)) return true;
  return false;
}

// How many leaves have codes below z: halving without branches, as which
// half it goes on in is anyone's guess.
int leavesBelow(const ReflexTree &t, uint32_t z) {
  const ReflexTree::Leaf *const first = t.leaves.data(), *base = first;
  size_t n = t.leaves.size();
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half].code < z ? base + half : base;
    n -= half;
  }
  return (int)(base - first) + (base->code < z);
}

// A place on the curve among the codes of the ear's points: the leaf of an
// end of its cut when that end was reflex as the tree was built (it stays in
// place when the corner leaves), else the place of the ear's corner.
int walkStart(const EarLoop &e, const int abc[3]) {
  if (const int r = e.at[abc[0]].rank; r >= 0) return r;
  if (const int r = e.at[abc[2]].rank; r >= 0) return r;
  return leavesBelow(e.reflex, zCode(e.reflex, e.P(abc[1])));
}

// Which of the four leaves from l lie within the ear's box (in floats), a
// bit each, tested at once; a leaf whose corner left is not (its x is NaN).
inline __attribute__((always_inline)) unsigned fourInBox(const EarShape &ear,
                                                         const ReflexTree::Leaf *l) {
  typedef ReflexTree::Float4 Float4;
  typedef ReflexTree::Int4 Int4;
  static_assert(sizeof(ReflexTree::Leaf) == sizeof(Float4));
  Float4 q0, q1, q2, q3;
  std::memcpy(&q0, l, sizeof q0), std::memcpy(&q1, l + 1, sizeof q1);
  std::memcpy(&q2, l + 2, sizeof q2), std::memcpy(&q3, l + 3, sizeof q3);
  const Float4 ab = __builtin_shufflevector(q0, q1, 0, 4, 1, 5); // x0 x1 y0 y1
  const Float4 cd = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
  const Float4 x = __builtin_shufflevector(ab, cd, 0, 1, 4, 5);
  const Float4 y = __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
  const Int4 in =
      (x >= ear.outer[0]) & (x <= ear.outer[2]) & (y >= ear.outer[1]) & (y <= ear.outer[3]);
#if defined(__SSE__)
  return (unsigned)__builtin_ia32_movmskps((Float4)in);
#else
  const Int4 bits = in & Int4{1, 2, 4, 8};
  return (unsigned)(bits[0] | bits[1] | bits[2] | bits[3]);
#endif
}

// Whether a leaf in the ear's box is a corner other than the ear's own
// inside the ear. The ear's corner turns the loop's way, so its leaf, if
// any, has left; those of the cut's ends may be live.
bool boxedLeafInEar(const EarLoop &e, const EarShape &ear, const ReflexTree::Leaf &l) {
  return l.slot != ear.abc[0] && l.slot != ear.abc[2] && pointInEar(e, ear, l.slot);
}

// The answer for a small ear, from the leaves of the coarse cells under its
// box, a row of cells at a time; -1 when the box covers more cells, or
// they hold more leaves, than that costs (a comb's crowded row), or the
// loop has no cells (see buildCells). The leaves of a row are read four at
// a time, the last four of the row where fewer are left (leaves of other
// cells, out of the box or harmless: a corner in the ear is one in the
// box), and the ear's triangle is tested only where a leaf lies in its box.
int cellsHoldReflexCorner(const EarLoop &e, const EarShape &ear) {
  const ReflexTree &t = e.reflex;
  if (!t.hasCells()) return -1;
  const uint32_t lo = coarseCell(t, ear.lo), hi = coarseCell(t, ear.hi);
  const uint32_t mask = (1u << t.columns) - 1, columns = (hi & mask) - (lo & mask) + 1;
  if (columns * ((hi >> t.columns) - (lo >> t.columns) + 1) > ReflexTree::kCells) return -1;
  if (t.leaves.size() < 4) { // not four to read at once
    for (const ReflexTree::Leaf &l : t.leaves)
      if (leafInEar(e, ear, l)) return 1;
    return 0;
  }
  // A row's leaves are counted before they are read, and too many rows
  // of them send the ear to the tree, whose answer is the same.
  int leaves = 0;
  for (uint32_t row = lo; row <= hi; row += 1u << t.columns) {
    const int from = t.start(row), to = t.start(row + columns);
    if ((leaves += to - from) > 2 * ReflexTree::kWalk) return -1;
    for (int i = from; i < to; i += 4) {
      const ReflexTree::Leaf *l = &t.leaves[std::max(0, std::min(i, to - 4))];
      for (unsigned in = fourInBox(ear, l); in != 0; in &= in - 1)
        if (boxedLeafInEar(e, ear, l[std::countr_zero(in)])) return 1;
    }
  }
  return 0;
}

// Whether a corner that still does not turn the loop's way lies inside the
// ear a-b-c or on its border.
// The answer for an ear of a loop without cells: along the curve from the
// place of a point of the ear, both ways, while the codes stay within the
// box's and the walk is short. Apart from the grid's way, whose ears then
// keep fewer values on the stack.
__attribute__((noinline)) bool walkHoldsReflexCorner(EarLoop &e, const EarShape &ear) {
  const ReflexTree &t = e.reflex;
  const int m = (int)t.leaves.size();
  const uint32_t zlo = zCode(t, ear.lo), zhi = zCode(t, ear.hi);
  // A long ear spans much of the curve: straight to the tree.
  if ((double)(zhi - zlo) * m > 2.0 * ReflexTree::kWalk * 4294967296.0)
    return treeHoldsReflexCorner(e, ear);
  const int from = walkStart(e, ear.abc);
  int budget = ReflexTree::kWalk, i = from;
  for (; i < m && t.leaves[i].code <= zhi && budget > 0; i++, budget--)
    if (leafInEar(e, ear, t.leaves[i])) return true;
  if (i < m && t.leaves[i].code <= zhi) return treeHoldsReflexCorner(e, ear);
  for (i = from - 1; i >= 0 && t.leaves[i].code >= zlo && budget > 0; i--, budget--)
    if (leafInEar(e, ear, t.leaves[i])) return true;
  if (i >= 0 && t.leaves[i].code >= zlo) return treeHoldsReflexCorner(e, ear);
  return false;
}

// Whether a corner listed as turned back since the build lies in the ear.
__attribute__((noinline)) bool extraInEar(const EarLoop &e, const EarShape &ear) {
  for (int s : e.reflex.extra) {
    const Corner &k = e.at[s];
    if (s != ear.abc[0] && s != ear.abc[1] && s != ear.abc[2] && k.alive && !k.convex &&
        pointInEar(e, ear, s))
      return true;
  }
  return false;
}

bool earHoldsReflexCorner(EarLoop &e, const int abc[3]) {
  const ReflexTree &t = e.reflex;
  EarShape ear{abc, e.P(abc[0]), e.P(abc[1]), e.P(abc[2]), {}, {}, {}};
  // Both axes at once (the points are finite: clipEars takes no other).
  const Double2 a = load2(ear.a), b = load2(ear.b), c = load2(ear.c);
  const Double2 ab = b < a ? b : a, lo = c < ab ? c : ab;
  const Double2 ba = a < b ? b : a, hi = ba < c ? c : ba;
  std::memcpy(ear.lo, &lo, sizeof lo), std::memcpy(ear.hi, &hi, sizeof hi);
  const Float2 outerLo = __builtin_convertvector(lo, Float2);
  const Float2 outerHi = __builtin_convertvector(hi, Float2);
  std::memcpy(ear.outer, &outerLo, sizeof outerLo);
  std::memcpy(ear.outer + 2, &outerHi, sizeof outerHi);
  if (!t.extra.empty() && extraInEar(e, ear)) return true;
  if (t.leaves.empty()) return false;
  if (const int held = cellsHoldReflexCorner(e, ear); held >= 0) return held == 1;
  // Leaves in the order of the cells: no walk along the curve.
  if (t.hasCells()) return treeHoldsReflexCorner(e, ear);
  return walkHoldsReflexCorner(e, ear);
}

// The squared length of a cut from a to c.
inline double squaredCut(const double *a, const double *c) {
  const double dx = c[0] - a[0], dy = c[1] - a[1];
  return dx * dx + dy * dy;
}

// A corner that turned back against the loop's way after the tree was built
// is listed, and many such rebuild the tree. Apart from endChanged, which
// runs twice an ear: the listing is rare.
void listTurnedBack(EarLoop &e, int s) {
  ReflexTree &t = e.reflex;
  e.at[s].listed = 1;
  t.extra.push_back(s);
  if (t.extra.size() > 16 + t.leaves.size() / 16) buildReflexTree(e);
}

// Queues the ear at slot s by the length of its cut while its corner turns
// the loop's way, or takes it out of the queue (a step that returns where s
// is not queued).
inline __attribute__((always_inline)) void queueEar(EarLoop &e, int s) {
  const Corner &k = e.at[s];
  if (k.convex) return kotCutQueueSetInline(&e.ears, s, squaredCut(e.P(k.prev), e.P(k.next)));
  kotCutQueueRemoveInline(&e.ears, s);
}

// An end of a cut whose turn was worked out anew: the tree and the queue
// follow it. One that turns the loop's way leaves the tree; one that does
// not, and turned back after the tree was built, is listed.
inline __attribute__((always_inline)) void endChanged(EarLoop &e, int s) {
  const ReflexTree &t = e.reflex;
  const Corner &k = e.at[s];
  if (k.convex)
    leaveReflexTree(e, s);
  else if (!((size_t)(unsigned)k.rank < t.leaves.size() && t.leaves[k.rank].slot == s) && !k.listed)
    listTurnedBack(e, s);
  queueEar(e, s);
}

// Whether the ear at slot b can be cut off: a corner turning the loop's way
// whose triangle can be made, whose cut lies inside the loop at both ends,
// with no corner of the loop inside it that could block it.
// Asked of queued ears only, whose corners turn the loop's way: the queue
// takes no other (queueEar, cutEar) and lets go of one that turns back.
bool earValid(EarLoop &e, int b) {
  int a = e.at[b].prev, c = e.at[b].next;
  // Past the caches the grid's counts and leaves under an ear are two cache
  // misses, one after the other: the count of the cell of the ear's corner
  // is fetched while the corners beside it are tested, and its leaves
  // before the grid is read.
  const ReflexTree &t = e.reflex;
  const bool ahead = t.within.size() > ReflexTree::kFetchAbove;
  const uint32_t cell = ahead ? coarseCell(t, e.P(b)) : 0;
  if (ahead) __builtin_prefetch(&t.within[cell]);
  if (!cutInsideAtStart(e, a, e.P(c)) || !insideCorner(e, c, e.P(a)) || !earMakes(e, b))
    return false;
  if (ahead && t.start(cell) < (int)t.leaves.size()) __builtin_prefetch(&t.leaves[t.start(cell)]);
  const int abc[3] = {a, b, c};
  return !earHoldsReflexCorner(e, abc);
}

// The squared length of the cut of the ear at slot s, or -1 when its corner
// does not turn the loop's way.
double earCut(const EarLoop &e, int s) {
  const Corner &k = e.at[s];
  if (!k.convex) return -1;
  return squaredCut(e.P(k.prev), e.P(k.next));
}

// Cuts the ear at slot b off the loop. The two ends of its cut have new
// cuts; their outer neighbours keep their cuts but not the angle at their
// far end, and are offered again unless already waiting.
void cutEar(EarLoop &e, int b, const CutEnds &ends) {
  int a = e.at[b].prev, c = e.at[b].next;
  e.at[a].next = c;
  e.at[c].prev = a;
  e.at[b].alive = 0;
  e.left--;
  // No leaf to leave: b turns the loop's way, and a corner's leaf leaves
  // the tree as it turns so.
  e.at[a].convex = ends.convex[0];
  e.at[c].convex = ends.convex[1];
  endChanged(e, a);
  endChanged(e, c);
  for (int s : {e.at[a].prev, e.at[c].next})
    if (!kotCutQueueHas(e.ears, s))
      if (const double cut = earCut(e, s); cut >= 0) kotCutQueueAddInline(&e.ears, s, cut);
}

// Loops of more corners than this outgrow the caches.
constexpr size_t kFetchAhead = 1 << 14;

// kotCutQueueTake, inline where the loop's cuts are not taken in exact
// order (queues above kotCutQueueExactUpTo slots): an ear is taken for each
// one cut.
inline __attribute__((always_inline)) int takeEar(kotCutQueue *ears) {
  if (ears->slots <= (int)kotCutQueueExactUpTo) return kotCutQueueTake(ears);
  return kotCutQueueTakeLowestInline(ears);
}

// The slot of the next valid ear, or -1 when none is left. An ear found
// blocked waits until its corner changes or until a round over every vertex
// finds ears again after others were cut.
inline __attribute__((always_inline)) int nextEar(EarLoop &e, int *cutThisRound) {
  for (;;) {
    // An ear taken is cut, or found blocked and offered again only after
    // the next is taken.
    for (int s; (s = takeEar(&e.ears)) >= 0;) {
      // On a large loop the next ear lies anywhere: its record is fetched
      // while this one is tried.
      if (const int next = e.at.size() > kFetchAhead ? kotCutQueueLikelyNext(e.ears) : -1;
          next >= 0) {
        __builtin_prefetch(&e.at[next]);
        __builtin_prefetch(e.points[next]);
        __builtin_prefetch(&e.ears.at[next]);
      }
      if (earValid(e, s)) return s;
    }
    if (*cutThisRound == 0) return -1;
    *cutThisRound = 0;
    for (int s = 0; s < (int)e.at.size(); s++)
      if (e.at[s].alive) queueEar(e, s);
  }
}

// The corners still in the loop, in its order, from a live one (or -1: no
// ear was cut) rather than from a pass over every record: the slots run up
// the loop but for one step round from the last to the first.
void keepRest(const EarLoop &e, int live, std::vector<int> &rest) {
  if (live < 0) {
    for (int k = 0; k < (int)e.at.size(); k++)
      if (e.at[k].alive) rest.push_back(k);
  } else {
    int s = live;
    do rest.push_back(s), s = e.at[s].next;
    while (s != live);
    std::rotate(rest.begin(), std::min_element(rest.begin(), rest.end()), rest.end());
  }
  for (int &s : rest) s = e.vertex(s);
}

// Twice the loop's signed area, in the order the ear clipping sums it:
// about the loop's first point, as about the origin a small loop far out
// adds terms of its distance squared, whose rounding outweighs its area.
inline double twiceAreaOf(const Polygon &poly, LoopView loop) {
  const int c = loop.size;
  const double *o = poly.points[loop[0]];
  double twice = 0;
  for (int k = 1; k + 1 < c; k++) {
    const double *p = poly.points[loop[k]], *q = poly.points[loop[k + 1]];
    twice += (p[0] - o[0]) * (q[1] - o[1]) - (q[0] - o[0]) * (p[1] - o[1]);
  }
  return twice;
}

// Whether every corner of the loop turns its way and the edges go round
// once: a convex and simple loop, of which every corner is an ear. Seen the
// loop's way up, each turn is below a half turn, so the edge directions pass
// from below the x axis to above it once a round.
// Worked out from the points before any record is made: a convex loop needs
// none. A call of its own: inlined, it leaves clipEars' ear loop compiled
// a few instructions an ear longer.
__attribute__((noinline)) bool convexAndSimple(const Polygon &poly, LoopView loop, double sense) {
  const int c = loop.size;
  int rounds = 0;
  for (int k = 0; k < c; k++) {
    const double *a = poly.points[loop[k == 0 ? c - 1 : k - 1]], *b = poly.points[loop[k]],
                 *d = poly.points[loop[k + 1 == c ? 0 : k + 1]];
    if (!turnsWay(sense, a, b, d)) return false;
    const double in = sense * (b[1] - a[1]), out = sense * (d[1] - b[1]);
    rounds += in < 0 && out >= 0;
  }
  return rounds == 1;
}

// A convex and simple loop is cut in rounds: every second corner of what is
// left goes, round after round, in time linear in its size and without the
// queue, into triangles of the even shape that the shortest cuts give a
// regular loop. rest is left holding its last three vertices: 1. 0,
// with nothing made, when a triangle would fail a strict call (the vertices'
// own coordinates may be coarser than the points); -1 when one did fail.
int clipRounds(const Polygon &poly, LoopView loop, std::vector<int> &rest) {
  std::vector<int> ring = loop.copy(), corners;
  corners.reserve(3 * ring.size());
  while (ring.size() > 3) {
    const size_t m = ring.size();
    size_t kept = 0, cut = 0;
    for (size_t i = 0; i < m; i += 2) {
      ring[kept++] = ring[i];
      if (i + 1 == m) break;
      if (m - cut == 3) { // the last three stay
        ring[kept++] = ring[i + 1];
        continue;
      }
      const int corner[3] = {ring[i], ring[i + 1], ring[(i + 2) % m]};
      if (!trianglePasses(poly, corner)) return 0;
      corners.insert(corners.end(), corner, corner + 3);
      cut++;
    }
    ring.resize(kept);
  }
  for (size_t t = 0; t < corners.size(); t += 3)
    if (finishEar(poly, &corners[t]) < 0) return -1;
  rest = std::move(ring);
  return 1;
}

// The records, tree and queue of the last loop clipped, kept by the thread
// for the next: at 100,000 corners a call's arrays come to some 10 MB, more
// than the heap keeps once they are freed, and each call would map them
// afresh, page by page, which costs more than the clipping. The arrays of a
// loop above kKeptUpTo corners are let go after it, so that one huge loop
// does not hold its memory for the rest of the run.
struct KeptEars {
  std::vector<Corner, Uncleared<Corner>> at;
  ReflexTree reflex;
  kotCutQueue ears;
  std::vector<Position, Uncleared<Position>> place;
  std::vector<MadeEdge, Uncleared<MadeEdge>> made;
};
constexpr size_t kKeptUpTo = size_t(1) << 18;

KeptEars &keptEars() {
  thread_local KeptEars kept;
  return kept;
}

// Hands an ear loop's arrays back to the thread however the clipping ends.
// Each call takes them whole and builds every part afresh in them.
struct EarsBack {
  EarLoop &e;
  ~EarsBack() {
    if (e.at.size() > kKeptUpTo) return;
    KeptEars &kept = keptEars();
    kept.at = std::move(e.at), kept.reflex = std::move(e.reflex), kept.ears = std::move(e.ears);
    kept.place = std::move(e.place), kept.made = std::move(e.made);
  }
};

// Whether placeCorners copies the positions: where the ears are made, or
// faced against a normal on coordinates.
bool placesCorners(const Polygon &poly) {
  return (poly.vertices && !poly.corners && !(poly.flags & 0x1)) ||
         (poly.normal && (poly.coords || poly.vertices));
}

// Copies the positions of the loop's coordinates by slot where the ears'
// triangles are faced against a loop normal or made: the coordinates of a
// large loop lie all over the heap, and an ear is faced several times
// before it is cut; a triangle made on the slots' own vertices takes its
// normal from the copies too (makeEar), and reads no coordinate. The
// vertex records are asked for two strides ahead, and their coordinates,
// which each record points to, one stride.
// The copies' pass reads the vertex records and so tags the corners
// (coordTag) as well: at a million corners a pass over the records, which
// lie all over the heap, costs as much as many ears.
void placeCorners(EarLoop &e) {
  const Polygon &poly = e.poly;
  const int c = e.loop.size;
  constexpr int kStride = 16;
  e.place.clear();
  e.made.clear(); // what the thread kept may be a making call's
  const bool makes = poly.vertices && !poly.corners && !(poly.flags & 0x1);
  if (!placesCorners(poly)) return;
  e.place.resize(c);
  if (makes) e.made.resize(c);
  for (int k = 0; k < c; k++) {
    if (poly.vertices && k + 2 * kStride < c)
      __builtin_prefetch(poly.vertices[e.loop[k + 2 * kStride]]);
    if (poly.vertices && k + kStride < c)
      __builtin_prefetch(poly.vertices[e.loop[k + kStride]]->coord);
    std::memcpy(e.place[k].data(), positionAt(poly, e.loop[k]), sizeof(Position));
    e.at[k].tag = coordTag(poly, e.loop[k]);
    // The call adds no vertex: one alone on its coordinate stays so. Its
    // uses are those it had as the call began until an ear is made on it;
    // the first ear at the slot finds any made since at another slot of
    // the same vertex, as every later one does (ownVertex).
    if (!makes) continue;
    const kotVertex *v = poly.vertices[e.loop[k]];
    e.made[k] = {nullptr, ikotAloneOnCoord(v) && !v->uses ? nullptr : kShared};
  }
}

// Whether the vertex at a slot is its own (MadeEdge), asked before a
// triangle is made there.
bool ownVertex(MadeEdge &m, const kotVertex *v) {
  if (m.head != kShared && v->uses != m.head) m.head = kShared;
  return m.head != kShared;
}

// An ear cut off whose triangle is still to be made: the slots of its
// corners a-b-c as they were and their vertices.
struct CutEar {
  int slot[3];
  int corner[3];
  bool crossed; // with its triangle's cross product, as EarLoop keeps it
  double cross[3];
};

// Right after the ear was found valid, which faced it last.
CutEar cutEarAt(const EarLoop &e, int b) {
  const int a = e.at[b].prev, c = e.at[b].next;
  return {{a, b, c},
          {e.vertex(a), e.vertex(b), e.vertex(c)},
          e.crossed,
          {e.cross[0], e.cross[1], e.cross[2]}};
}

// Asks for what making an ear's triangle reads first, its vertex records
// and its slots' records, which on a large loop lie anywhere: the next ear
// is cut while they come. Only a call that makes its ears has slot
// records (placeCorners).
void askForEar(const EarLoop &e, const CutEar &ear) {
  if (e.made.empty()) return;
  for (int i = 0; i < 3; i++) {
    __builtin_prefetch(e.poly.vertices[ear.corner[i]]);
    __builtin_prefetch(&e.made[ear.slot[i]]);
  }
}

// Then, once its slots' records are in, for the triangles across its loop
// edges, whose neighbour lists it adds to. Where an edge has none, its
// slot's record is asked for again, which is in: whether there is one
// follows no pattern, and a branch on it would be mispredicted every other
// ear.
void askForAcross(const EarLoop &e, const CutEar &ear) {
  if (e.made.empty()) return;
  for (int i = 0; i < 2; i++) {
    const MadeEdge &m = e.made[ear.slot[i]];
    __builtin_prefetch(m.on ? (const void *)m.on : &m);
  }
}

// kotObjectAddTriangle for the triangle w of an ear whose three vertices are
// their slots' own (MadeEdge): across its loop edges, the one from corner
// `from` and the one from corner 1, the walks would find the ears made on
// them (onFrom, onNext: null where none) alone, each in the object and on
// the edge run the other way, its own cut: edge `cut` of its corners, the
// same for every ear of a call. Linked in the walks' order, its corners' own
// positions copied in `at`, so that no record is looked up; its cross
// product given where the ear was faced on them. Its corners lie on three
// coordinates, as earMakes found.
inline __attribute__((always_inline)) kotTriangle *addOwnEar(
    const Polygon &poly, kotVertex *const w[3], const float *const at[3], const double *cross,
    kotTriangle *onFrom, kotTriangle *onNext, int from, int cut) {
  kotObject *object = poly.object;
  if (!object) return nullptr;
  kotTriangle *t = ikotMakeTriangle(object, w[0], w[1], w[2]);
  if (cross)
    ikotUnitOf3(t->normal, cross);
  else
    ikotNormalOf3(t->normal, at[0], at[1], at[2]);
  if (object->mode & KOT_MODE_LINK_LATER) return t;
  if (ikotInRange(object, ikotObjectRange(object))) {
    if (onFrom) ikotPushNeighbour(t, onFrom, from, 0), ikotPushNeighbour(onFrom, t, cut, 0);
    if (onNext) ikotPushNeighbour(t, onNext, 1, 0), ikotPushNeighbour(onNext, t, cut, 0);
  }
  ikotAddUses(t);
  return t;
}

// finishEar for an ear cut off a loop whose ears are made: where its three
// vertices are their slots' own, the triangles across the ear's two loop
// edges and the corners' copied positions are handed over instead of
// looked for.
int makeEar(EarLoop &e, const CutEar &ear) {
  const Polygon &poly = e.poly;
  const int *corner = ear.corner;
  if (poly.corners || (poly.flags & 0x1)) return finishEar(poly, corner);
  MadeEdge *m[3];
  kotVertex *v[3];
  const float *at[3];
  bool own = true;
  for (int i = 0; i < 3; i++) {
    m[i] = &e.made[ear.slot[i]];
    own &= ownVertex(*m[i], v[i] = poly.vertices[corner[i]]);
    at[i] = e.place[ear.slot[i]].data();
  }
  // Edge 2 of a-b-c is the new cut c-a, and edge 0 the loop edge from a;
  // wound the other way, edge 0 is the cut and edge 2 the one from a.
  const bool swapped = poly.flags & 0x2;
  kotVertex *w[3] = {v[0], v[1], v[2]};
  if (swapped) std::swap(at[1], at[2]), std::swap(w[1], w[2]);
  kotTriangle *made =
      listMade(poly, own ? addOwnEar(poly, w, at, ear.crossed ? ear.cross : nullptr, m[0]->on,
                                     m[1]->on, swapped ? 2 : 0, swapped ? 0 : 2)
                         : kotObjectAddTriangle(poly.group, poly.object, w[0], w[1], w[2]));
  m[0]->on = made; // on the cut, which now leaves a
  for (int i = 0; i < 3; i++)
    if (m[i]->head != kShared) m[i]->head = v[i]->uses;
  return made || (poly.flags & 0x100) ? 0 : -1;
}

// Cuts ears off a large loop until three vertices or no valid ear remain;
// rest is left holding what remains, in its order. -1 when a triangle fails
// a strict call.
int clipEars(const Polygon &poly, LoopView loop, std::vector<int> &rest) {
  const int c = loop.size;
  const double twice = twiceAreaOf(poly, loop);
  rest.clear();
  if (!std::isfinite(twice) || twice == 0) {
    rest = loop.copy();
    return 0;
  }
  const double sense = twice > 0 ? 1.0 : -1.0;
  if (const int rounds = convexAndSimple(poly, loop, sense) ? clipRounds(poly, loop, rest) : 0;
      rounds != 0)
    return rounds < 0 ? -1 : 0;
  // The points by slot: the caller's when the loop is in index order (as a
  // whole polygon is), else a packed copy.
  bool inOrder = true;
  for (int k = 0; loop.list && k < c; k++) inOrder &= loop.list[k] == k;
  if (inOrder) loop.list = nullptr;
  std::vector<std::array<double, 2>> copy;
  if (!inOrder) {
    copy.resize(c);
    for (int k = 0; k < c; k++) copy[k] = {poly.points[loop[k]][0], poly.points[loop[k]][1]};
  }
  KeptEars &kept = keptEars();
  EarLoop e{poly,
            loop,
            inOrder ? poly.points : (const double(*)[2])copy.data(),
            std::move(kept.at),
            std::move(kept.reflex),
            std::move(kept.ears),
            sense,
            c,
            std::move(kept.place),
            std::move(kept.made)};
  const EarsBack back{e};
  e.at.resize(c); // filled once, not cleared first: fresh memory costs
  // A tag reads the vertex record, one cache miss each after the caller
  // made the mesh: asked for well ahead, unless the positions' copies tag
  // the corners (placeCorners). Bare points have none to read.
  constexpr int kAhead = 16;
  const bool tagged = (poly.vertices || poly.coords) && !placesCorners(poly);
  constexpr unsigned char kNoTag = 0;
  // The queue's range runs from the shortest first cut to the box's
  // diagonal, which no cut is longer than.
  Box2 box;
  int reflex = 0;
  double least = INFINITY;
  const double *a = e.P(c - 1), *p = e.P(0);
  for (int k = 0; k < c; k++) {
    if (tagged && poly.vertices && k + kAhead < c)
      __builtin_prefetch(poly.vertices[loop[k + kAhead]]);
    const int after = k + 1 == c ? 0 : k + 1;
    const double *d = e.P(after);
    const bool convex = turnsWay(sense, a, p, d);
    e.at[k] = {k - 1, after, -1, 1, convex, 0, tagged ? coordTag(poly, loop[k]) : kNoTag};
    box.add(p);
    reflex += !convex;
    if (convex) least = std::min(least, squaredCut(a, d));
    a = p, p = d;
  }
  e.at[0].prev = c - 1;
  placeCorners(e);
  e.foldsFail = !(poly.flags & 0x100) && poly.normal && !e.place.empty();
  if (poly.normal) e.reach = reachOf(poly.normal);
  buildReflexTreeIn(e, box, reflex);
  kotCutQueueReset(&e.ears, c, least, box.squaredDiagonal(), false);
  for (int k = 0; k < c; k++)
    if (const double cut = earCut(e, k); cut >= 0) kotCutQueueAddInline(&e.ears, k, cut);
  int cut = 0, live = -1;
  const bool checks = !poly.corners && (poly.flags & 0x1); // nothing to do an ear
  // Each ear's triangle is made after the next ear is cut, which reads no
  // triangle or use record (only the corners' positions, which making a
  // triangle leaves as they are): its records come meanwhile. The triangles
  // are made in the order of the ears.
  CutEar waiting;
  bool waits = false;
  while (e.left > 3) {
    int b = nextEar(e, &cut);
    if (b < 0) break;
    const CutEnds ends = cutEnds(e, e.at[b].prev, e.at[b].next);
    if (ends.folds) continue; // waits, as a blocked ear
    const CutEar ear = cutEarAt(e, b);
    askForEar(e, ear);
    live = e.at[b].prev;
    cutEar(e, b, ends);
    cut++;
    if (waits && makeEar(e, waiting) < 0) return -1;
    askForAcross(e, ear);
    waiting = ear, waits = !checks;
  }
  if (waits && makeEar(e, waiting) < 0) return -1;
  keepRest(e, live, rest);
  return 0;
}

// ---- the diagonal rule over a loop and its parts -----------------------------------
//
// Every loop split off a loop is a subsequence of it in its order, so a
// split changes the edges of the two vertices at the diagonal and no
// others. The edges of a large loop are kept from split to split in box
// trees built once: one leaf per vertex of the first loop (its id, its
// position there), which holds the edge that leaves it in the loop being
// split, and no edge where the vertex is not in that loop. The smaller side
// of a split leaves the trees: a small part is split with trees of its own,
// and a small rest waits on the stack until the part is done. The diagonals
// cut (the edges to a vertex other than the next of the first loop) are kept
// in a tree apart: a long one would widen the nodes above it in the tree of
// the first loop's edges, which stay close to the loop's outline.
struct SplitEdges {
  std::vector<std::array<double, 2>> at; // by id
  kotEdgeTree trees[2];                  // the first loop's edges, the diagonals cut
  // By id: its edge's far end (-1 for none), its position and mark in the loop.
  std::vector<int> to, pos, mark;
  int serial = 0;
  std::vector<double> unit; // by id: its edge's unit direction
  bool built = false;
  // A small loop's tree is built afresh for each split, its leaves by
  // position, and walked from the root: for so few edges that costs less.
  bool fresh = false;
  double margin = 0;
};

SplitEdges splitEdges(const Polygon &poly, const std::vector<int> &first) {
  const int n = (int)first.size();
  SplitEdges e;
  e.at.resize(n);
  for (int i = 0; i < n; i++) e.at[i] = {poly.points[first[i]][0], poly.points[first[i]][1]};
  e.to.assign(n, -1), e.pos.assign(n, 0), e.mark.assign(n, 0);
  e.unit.resize(2 * n);
  for (kotEdgeTree &tree : e.trees) kotEdgeTreeInit(&tree, n);
  e.fresh = n <= (int)kEarClipAbove;
  return e;
}

// The tree that holds the edge from id to vertex to.
kotEdgeTree &treeOf(SplitEdges &e, int id, int to) { return e.trees[to != id + 1]; }

// Makes the tree, units and positions those of the loop about to be split,
// and works out its margin: a proper crossing lies on both segments, but for
// the rounding of its test.
void takeLoop(SplitEdges &e, const std::vector<int> &loop) {
  const int c = (int)loop.size();
  double lo[2] = {e.at[loop[0]][0], e.at[loop[0]][1]}, hi[2] = {lo[0], lo[1]};
  e.serial++;
  if (e.fresh) kotEdgeTreeInit(&e.trees[0], c);
  for (int k = 0; k < c; k++) {
    const int id = loop[k], next = loop[k + 1 == c ? 0 : k + 1];
    const double *p = e.at[id].data();
    e.pos[id] = k, e.mark[id] = e.serial;
    for (int axis = 0; axis < 2; axis++) {
      lo[axis] = std::min(lo[axis], p[axis]);
      hi[axis] = std::max(hi[axis], p[axis]);
    }
    if (e.fresh) kotEdgeTreeSet(&e.trees[0], k, p, e.at[next].data(), true);
    if (e.to[id] == next) continue;
    unit2(p, e.at[next].data(), &e.unit[2 * id]);
    if (e.fresh) {
      e.to[id] = next;
      continue;
    }
    if (e.to[id] >= 0 && &treeOf(e, id, e.to[id]) != &treeOf(e, id, next))
      kotEdgeTreeSet(&treeOf(e, id, e.to[id]), id, nullptr, nullptr);
    e.to[id] = next;
    kotEdgeTreeSet(&treeOf(e, id, next), id, p, e.at[next].data(), !e.built);
  }
  if (!e.built || e.fresh) kotEdgeTreeRebuild(&e.trees[0]);
  if (!e.built) kotEdgeTreeRebuild(&e.trees[1]);
  e.built = true;
  e.margin = 1e-9 * std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-300});
}

// A vertex that leaves the loop being split leaves the trees.
void dropVertex(SplitEdges &e, int id) {
  if (e.to[id] < 0 || e.fresh) return;
  kotEdgeTreeSet(&treeOf(e, id, e.to[id]), id, nullptr, nullptr);
  e.to[id] = -1;
}

// kotEdgeTreeVisit from a leaf up: leaf, then the subtree beside each node
// on its way to the root. The nodes on the way are passed without a test,
// which from the leaf of a diagonal's end they would pass.
template <typename Visit>
bool visitFrom(const kotEdgeTree &tree, int leaf, const kotEdgeTreeQuery &query,
               const Visit &visit) {
  int node = tree.leaves + leaf;
  if (kotEdgeTreeVisitBelow(tree, node, query, visit)) return true;
  for (; node > 1; node /= 2)
    if (kotEdgeTreeVisitBelow(tree, node ^ 1, query, visit)) return true;
  return false;
}

// Steps 9 and 10 read the loop through these (the rule is shared with the
// decimation's fill of small holes).
struct SplitPoint {
  const SplitEdges &e;
  const std::vector<int> &loop;
  const double *operator()(int i) const {
    return e.at[loop[split_rule::around(i, (int)loop.size())]].data();
  }
};
struct SplitUnit {
  const SplitEdges &e;
  const std::vector<int> &loop;
  const double *operator()(int i) const { return &e.unit[2 * loop[i]]; }
};

// Steps 9, 10, 12 and 13: the next cut of the loop (see split_rule::nextCut).
// Every diagonal searched from corner d starts at d, where the box trees
// would hand on d's two edges for each: they leave the trees for the search
// and are screened by their boxes on their own.
int nextCut(SplitEdges &e, const std::vector<int> &loop, bool mend, int *lo, int *hi) {
  const int c = (int)loop.size();
  auto screened = [&](int d, const auto &search) {
    if (e.fresh)
      return search([&](const double *a, const double *b, const auto &crosses) {
        return kotEdgeTreeVisit(e.trees[0], a, b, e.margin, crosses);
      });
    // In a small loop the nodes above d's edges are few: they stay.
    const bool apart = c > (int)kEarClipAbove;
    const int ends[2] = {loop[split_rule::around(d - 1, c)], loop[d]};
    double boxes[2][4];
    for (int k = 0; k < 2 && apart; k++) {
      kotEdgeTree &tree = treeOf(e, ends[k], e.to[ends[k]]);
      std::copy_n(&tree.box[4 * (tree.leaves + ends[k])], 4, boxes[k]);
      kotEdgeTreeSet(&tree, ends[k], nullptr, nullptr);
    }
    auto others = [&](const double *a, const double *b, const auto &crosses) {
      const kotEdgeTreeQuery query(a, b, e.margin);
      for (int k = 0; k < 2 && apart; k++)
        if (query.meets(boxes[k]) && crosses(e.pos[ends[k]])) return true;
      auto cross = [&](int id) { return e.mark[id] == e.serial && crosses(e.pos[id]); };
      const double *far = a == e.at[loop[d]].data() ? b : a;
      const int end = (int)(reinterpret_cast<const std::array<double, 2> *>(far) - e.at.data());
      return visitFrom(e.trees[0], end, query, cross) ||
             kotEdgeTreeVisitBelow(e.trees[1], 1, query, cross);
    };
    const int j = search(others);
    for (int id : ends)
      if (apart)
        kotEdgeTreeSet(&treeOf(e, id, e.to[id]), id, e.at[id].data(), e.at[e.to[id]].data());
    return j;
  };
  return split_rule::nextCutScreened(c, SplitPoint{e, loop}, SplitUnit{e, loop}, screened, e.margin,
                                     mend, lo, hi);
}

// Steps 8 to 13 over a loop and every loop split off it. A part split off
// is finished before the rest of its loop, as a recursion would do it. A
// trial (only where failsUnseen) finishes nothing and answers whether the
// loop would fail the call. The loops hold ids (positions in first).
int splitDown(const Polygon &poly, const std::vector<int> &first, bool mend, bool trial) {
  const bool lenient = poly.flags & 0x100, ahead = !trial && failsUnseen(poly);
  // A small loop's parts share its tree, built afresh for each split.
  SplitEdges edges = splitEdges(poly, first);
  const bool large = !edges.fresh;
  std::vector<std::vector<int>> stack(1, std::vector<int>(first.size()));
  std::iota(stack[0].begin(), stack[0].end(), 0);
  auto vertices = [&first](const int *from, const int *to) {
    std::vector<int> v(to - from);
    for (size_t k = 0; k < v.size(); k++) v[k] = first[from[k]];
    return v;
  };
  // Lenient calls never fail here: a refused triangle is passed over.
  auto finish = [&](const int *loop) {
    const int triangle[3] = {first[loop[0]], first[loop[1]], first[loop[2]]};
    return trial ? triangleFails(poly, triangle) : finishTriangle(poly, triangle) < 0;
  };
  while (!stack.empty()) {
    std::vector<int> loop = std::move(stack.back());
    stack.pop_back();
    while (loop.size() > 3) {
      takeLoop(edges, loop);
      int lo, hi, spike = nextCut(edges, loop, mend, &lo, &hi);
      if (spike >= 0) {
        if (!lenient) return -1;
        dropVertex(edges, loop[spike]);
        loop.erase(loop.begin() + spike);
        continue;
      }
      const int partSize = hi - lo + 1, restSize = (int)loop.size() - (hi - lo - 1);
      if (partSize == 3 || (partSize <= restSize && large)) {
        for (int k = lo + 1; k < hi; k++) dropVertex(edges, loop[k]);
        if (partSize == 3 ? finish(&loop[lo])
                          : splitDown(poly, vertices(&loop[lo], &loop[hi] + 1), mend, trial) < 0)
          return -1;
        loop.erase(loop.begin() + lo + 1, loop.begin() + hi);
        continue;
      }
      std::vector<int> part(loop.begin() + lo, loop.begin() + hi + 1);
      loop.erase(loop.begin() + lo + 1, loop.begin() + hi);
      // A small rest waits for the whole of a large part, each split of
      // which scans the part: a loop whose every ear faces the wrong way
      // is split a few vertices at a time and fails only at its end. Where
      // the failure shows nothing, the rest is tried first, for less than
      // the split cost.
      if (ahead && part.size() > kEarClipAbove && loop.size() * loop.size() <= part.size() &&
          splitDown(poly, vertices(loop.data(), loop.data() + loop.size()), mend, true) < 0)
        return -1;
      for (int id : loop)
        if (large && id != part.front() && id != part.back()) dropVertex(edges, id);
      stack.push_back(std::move(loop));
      loop = std::move(part);
    }
    if (loop.size() < 3) continue;
    if (finish(loop.data())) return -1;
    for (int id : loop) dropVertex(edges, id);
  }
  return 0;
}

// Whether the caller's array has a null in the loop (the group refuses a
// vertex at a position that is not finite). The ear clipping reads every
// corner's coordinate, so a large loop with a null never goes there.
__attribute__((noinline)) bool earsMissVertex(const Polygon &poly, LoopView loop) {
  if (loop.size <= (int)kEarClipAbove || !poly.vertices) return false;
  bool missing = false;
  for (int k = 0; k < loop.size; k++) missing |= !poly.vertices[loop[k]];
  return missing;
}

// Steps 8 to 13 over one loop: a large one's ears first, then the rule.
int triangulateOnce(const Polygon &poly, LoopView whole) {
  std::vector<int> first;
  if (whole.size <= (int)kEarClipAbove)
    first = whole.copy();
  else if (clipEars(poly, whole, first) < 0)
    return -1;
  const bool mend = split_rule::twiceArea((int)first.size(), LoopPoint{poly, first}) > 0;
  return splitDown(poly, first, mend, false);
}

// Whether a strict call may triangulate a loop that failed again on its
// vertices' positions: a lenient call passes a refused triangle over, and
// one without a normal or positions has nothing for the triangles to face.
bool mayRetryOnPositions(const Polygon &poly, LoopView whole) {
  return whole.size > 3 && !(poly.flags & 0x100) && poly.normal && !poly.onPositions &&
         (poly.vertices || poly.positions);
}

std::vector<int> nextAtSamePoint(const Polygon &poly, const std::vector<int> &loop);

// Whether a loop in index order repeats a 2-D point other than at two
// neighbours, as a strict split at repeated points finds it: the loop
// touches itself there.
bool touchesItself(const Polygon &poly, const std::vector<int> &loop) {
  const std::vector<int> next = nextAtSamePoint(poly, loop);
  for (size_t i = 0; i + 2 < loop.size(); i++) {
    int at = next[i];
    while (at >= 0 && at <= (int)i + 1) at = next[at];
    if (at >= 0) return true;
  }
  return false;
}

// The apex of a triangle on each chord i-j (i < j, indices into the loop)
// over which the part of the loop from i to j has a triangulation whose
// every triangle passes a strict call's test; -1 where none has. Every
// triangulation is searched, in the cube of the loop's size.
std::vector<int> passingApexes(const Polygon &poly, LoopView whole) {
  const int n = whole.size;
  std::vector<int> apex(n * n, -1);
  auto tiled = [&](int i, int j) { return j == i + 1 || apex[i * n + j] >= 0; };
  for (int gap = 2; gap < n; gap++)
    for (int i = 0; i + gap < n; i++) {
      const int j = i + gap;
      for (int k = i + 1; k < j && apex[i * n + j] < 0; k++) {
        const int t[3] = {whole[i], whole[k], whole[j]};
        if (tiled(i, k) && tiled(k, j) && trianglePasses(poly, t)) apex[i * n + j] = k;
      }
    }
  return apex;
}

// The loop made of triangles that each pass, where a triangulation of them
// exists: the rule keeps the first cut that fits, and a cut can leave a
// part with none where another cut would not.
int makePassingTriangles(const Polygon &poly, LoopView whole) {
  const int n = whole.size;
  const std::vector<int> apex = passingApexes(poly, whole);
  if (apex[n - 1] < 0) return -1;
  std::vector<std::pair<int, int>> chords = {{0, n - 1}};
  while (!chords.empty()) {
    const auto [i, j] = chords.back();
    chords.pop_back();
    const int k = apex[i * n + j];
    const int t[3] = {whole[i], whole[k], whole[j]};
    if (finishTriangle(poly, t) < 0) return -1;
    if (k > i + 1) chords.push_back({i, k});
    if (j > k + 1) chords.push_back({k, j});
  }
  return 0;
}

// Runs an attempt that lists what it makes. After a success the triangles
// stay, linked only on the caller's list (one of the attempt's own has its
// links cleared: a made triangle has none); after a failure they and the
// corners kept since are taken back. Whether it succeeded.
template <typename Attempt>
bool madeOrTakenBack(const Polygon &poly, Attempt attempt) {
  kotTriangle *own = nullptr;
  Polygon tracked = poly;
  if (!poly.outList) tracked.outList = &own;
  kotTriangle *const head = *tracked.outList;
  const size_t kept = poly.corners ? poly.corners->size : 0;
  const bool made = attempt(tracked) == 0;
  if (made && poly.outList) return true;
  for (kotTriangle *t = *tracked.outList; t != head;) {
    kotTriangle *next = t->ordered;
    if (made)
      t->ordered = nullptr;
    else
      kotTriangleDelete(t);
    t = next;
  }
  if (made) return true;
  *tracked.outList = head;
  if (poly.corners) poly.corners->size = kept;
  return false;
}

// The loop triangulated on its vertices' positions projected along the
// normal. The points a caller gives may lie a rounding off them, enough for
// a diagonal inside the points to cross an edge on the positions, or a thin
// triangle to turn over. On the positions the cuts are chosen where the
// triangles are tested; where the rule's cuts still fail, a loop the rule
// takes whole is made of triangles that each pass wherever a triangulation
// of them exists (a larger one, clipped to ears first, fails, as do
// corners asked for without vertices).
int triangulateOnPositions(const Polygon &poly, LoopView whole) {
  const double length = std::hypot(poly.normal[0], poly.normal[1], poly.normal[2]);
  if (!(length > 0 && std::isfinite(length))) return -1;
  int top = 0;
  for (int k = 0; k < whole.size; k++) {
    if (poly.vertices && !poly.vertices[whole[k]]) return -1;
    top = std::max(top, whole[k] + 1);
  }
  double n[3], U[3], V[3];
  for (int k = 0; k < 3; k++) n[k] = poly.normal[k] / length;
  split_rule::planeAxes(n, U, V);
  // Reversed triangles face the normal where the loop runs clockwise.
  if (poly.flags & 0x2) std::swap(U, V);
  std::vector<std::array<double, 2>> at(top);
  for (int k = 0; k < whole.size; k++) {
    const float *q = positionAt(poly, whole[k]);
    at[whole[k]] = {U[0] * q[0] + U[1] * q[1] + U[2] * q[2],
                    V[0] * q[0] + V[1] * q[1] + V[2] * q[2]};
  }
  Polygon again = poly;
  again.points = (const double(*)[2])at.data();
  again.onPositions = true;
  if (poly.splitAtRepeats && touchesItself(again, whole.copy())) return -1;
  // The decimation fills a hole with corners as the rule splits it.
  if (whole.size > (int)kEarClipAbove || poly.corners) return triangulateOnce(again, whole);
  auto rule = [whole](const Polygon &p) { return triangulateOnce(p, whole); };
  return madeOrTakenBack(again, rule) ? 0 : makePassingTriangles(again, whole);
}

// A strict call whose loop fails takes back what it made and triangulates
// the loop once more on its vertices' positions; a call that succeeds is
// left as it was.
int triangulateLoops(const Polygon &poly, LoopView whole) {
  if (!mayRetryOnPositions(poly, whole)) return triangulateOnce(poly, whole);
  auto first = [whole](const Polygon &p) { return triangulateOnce(p, whole); };
  return madeOrTakenBack(poly, first) ? 0 : triangulateOnPositions(poly, whole);
}

// A large loop with a missing vertex. A strict call fails at once: every
// triangulation has a triangle on that vertex, which the mesh refuses. A
// lenient one passes over the missing corners and triangulates the loop of
// the others (nothing, where fewer than three are left, as a small loop
// passes over every triangle): each triangle on a missing corner would be
// passed over, and its point (not a finite float) would place the others
// badly, or not at all, where the rule, which gets every loop the ears
// cannot place, takes the square of the loop's size to say so. The rule
// still answers for a loop of no area, and for one whose area is not a
// number (a missing vertex's point not finite) where the missing vertex
// does not settle the answer: a check with no normal (nothing is refused),
// or two missing vertices counted as one vertex twice (0x4: their triangles
// are skipped). A loop of finite area goes no further: the ear clipping
// would read its missing vertex.
__attribute__((noinline)) int missingVertexAnswer(const Polygon &poly, LoopView loop) {
  const double twice = twiceAreaOf(poly, loop);
  const bool unsettled = (poly.flags & 0x4) || nothingToCheck(poly);
  if (twice == 0 || (unsettled && !std::isfinite(twice))) return triangulateLoops(poly, loop);
  if (!(poly.flags & 0x100)) return -1;
  std::vector<int> kept;
  kept.reserve(loop.size);
  for (int k = 0; k < loop.size; k++)
    if (poly.vertices[loop[k]]) kept.push_back(loop[k]);
  return kept.size() < 3 ? 0 : triangulateLoops(poly, viewOf(kept));
}

// Whether the call answers 0 whatever its loop: a lenient check makes
// nothing, and every step that could fail it passes over what fails instead
// (a refused or wrongly facing triangle, a missing vertex, a spike no cut
// is found from). Running the rule would only take its time, the square of
// the loop's size where the ears cannot place it (points not finite, or
// every ear facing away from the normal).
bool passesWhatever(const Polygon &poly) { return !poly.corners && (poly.flags & 0x101) == 0x101; }

// A loop as the calls hand it on: with a missing vertex, large ones apart.
int triangulateWhole(const Polygon &poly, LoopView loop) {
  if (passesWhatever(poly)) return 0;
  return earsMissVertex(poly, loop) ? missingVertexAnswer(poly, loop)
                                    : triangulateLoops(poly, loop);
}

// For each entry of a loop (kept in index order), the position of the next
// entry at the same 2-D point, or -1: one sort instead of comparing every
// pair. -0 and +0 are one point; NaN is no point.
std::vector<int> nextAtSamePoint(const Polygon &poly, const std::vector<int> &loop) {
  struct Entry {
    uint64_t key[2];
    int position;
  };
  std::vector<Entry> entries;
  entries.reserve(loop.size());
  for (size_t i = 0; i < loop.size(); i++) {
    const double *p = poly.points[loop[i]];
    if (std::isnan(p[0]) || std::isnan(p[1])) continue;
    Entry e{{0, 0}, (int)i};
    for (int c = 0; c < 2; c++) {
      double v = p[c] + 0.0;
      std::memcpy(&e.key[c], &v, sizeof v);
    }
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry &x, const Entry &y) {
    if (x.key[0] != y.key[0]) return x.key[0] < y.key[0];
    if (x.key[1] != y.key[1]) return x.key[1] < y.key[1];
    return x.position < y.position;
  });
  std::vector<int> next(loop.size(), -1);
  for (size_t e = 0; e + 1 < entries.size(); e++)
    if (entries[e].key[0] == entries[e + 1].key[0] && entries[e].key[1] == entries[e + 1].key[1])
      next[entries[e].position] = entries[e + 1].position;
  return next;
}

// Step 7 over the index list: loops that touch the outer one at a repeated
// 2-D point are cut off and triangulated first. The list stays in index
// order, and whatever the scan removes lies before the entry after i, so the
// partner of entry i is the first later entry at its point beyond that one.
int splitLoops(const Polygon &poly, std::vector<int> loop) {
  if (poly.object && (poly.object->mode & KOT_MODE_TRIANGLES_ORDERED))
    kotObjectFreeLists(poly.object, KOT_MODE_TRIANGLES_ORDERED);
  if (passesWhatever(poly)) return 0;
  const std::vector<int> initial = loop, next = nextAtSamePoint(poly, loop);
  auto initialPosition = [&](int index) {
    return (int)(std::lower_bound(initial.begin(), initial.end(), index) - initial.begin());
  };
  for (size_t i = 0; i + 2 < loop.size(); i++) {
    int at = next[initialPosition(loop[i])];
    while (i + 2 < loop.size()) {
      while (at >= 0 && initial[at] <= loop[i + 1]) at = next[at];
      if (at < 0) break;
      if (!(poly.flags & 0x100)) return -1;
      size_t j = std::lower_bound(loop.begin(), loop.end(), initial[at]) - loop.begin();
      std::vector<int> inner(loop.begin() + i, loop.begin() + j);
      if (inner.size() > 2 && splitLoops(poly, inner) < 0) return -1;
      loop.erase(loop.begin() + i + 1, loop.begin() + j + 1);
    }
  }
  if (loop.size() <= 2) return 0;
  Polygon split = poly;
  split.splitAtRepeats = true;
  return triangulateWhole(split, viewOf(loop));
}

std::vector<int> allIndices(int count) {
  std::vector<int> loop(count);
  for (int i = 0; i < count; i++) loop[i] = i;
  return loop;
}

Polygon makePolygon(kotGroup *group, int flags, kotObject *object, kotVertex **vertices,
                    const double (*points)[2], const double *normal, kotTriangle **outList) {
  return Polygon{group, flags, object, vertices, points, normal, outList};
}

// Drops repeats from the working copies by an equality on kept neighbours;
// false when a repeat is not allowed or fewer than three stay.
template <typename T, typename Same>
bool dropRepeats(std::vector<T> &v, std::vector<std::array<double, 2>> &p, bool lenient,
                 Same same) {
  size_t kept = 0;
  for (size_t i = 0; i < v.size(); i++) {
    if (kept > 0 && same(kept - 1, i)) {
      if (!lenient) return false;
      continue;
    }
    v[kept] = v[i];
    if (!p.empty()) p[kept] = p[i];
    kept++;
  }
  if (kept > 1 && same(kept - 1, 0)) {
    if (!lenient) return false;
    kept--;
  }
  v.resize(kept);
  if (!p.empty()) p.resize(kept);
  return kept >= 3;
}

// Step 2: the normalised normal of the loop (given, or from its fan of
// cross products); false when it is zero.
bool loopNormal(const std::vector<const float *> &v, const double *given, double n[3]) {
  if (given) {
    std::copy(given, given + 3, n);
  } else {
    n[0] = n[1] = n[2] = 0;
    const float *p0 = v[0];
    for (size_t k = 2; k < v.size(); k++) {
      const float *a = v[k - 1], *b = v[k];
      double e[3] = {(double)a[0] - p0[0], (double)a[1] - p0[1], (double)a[2] - p0[2]};
      double f[3] = {(double)b[0] - p0[0], (double)b[1] - p0[1], (double)b[2] - p0[2]};
      n[0] += e[1] * f[2] - e[2] * f[1];
      n[1] += e[2] * f[0] - e[0] * f[2];
      n[2] += e[0] * f[1] - e[1] * f[0];
    }
  }
  double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0)) return false;
  for (int c = 0; c < 3; c++) n[c] /= length;
  return true;
}

// Step 3: the in-plane axes of the normal and the 2-D points of the loop.
void project(const std::vector<const float *> &v, const double n[3],
             std::vector<std::array<double, 2>> &p) {
  double U[3], V[3];
  split_rule::planeAxes(n, U, V);
  p.resize(v.size());
  for (size_t i = 0; i < v.size(); i++) {
    const float *q = v[i];
    p[i][0] = U[0] * q[0] + U[1] * q[1] + U[2] * q[2];
    p[i][1] = V[0] * q[0] + V[1] * q[1] + V[2] * q[2];
  }
}

// Steps 2 to 4 for the vertices v at positions: the loop's unit normal in
// n (false when it has none), the 2-D points p, and the repeats of a 2-D
// point dropped from both.
template <typename T>
bool projectLoop(std::vector<T> &v, const std::vector<const float *> &positions,
                 const double *given, bool lenient, double n[3],
                 std::vector<std::array<double, 2>> &p) {
  if (!loopNormal(positions, given, n)) return false;
  project(positions, n, p);
  return dropRepeats(v, p, lenient,
                     [&](size_t a, size_t b) { return same2(p[a].data(), p[b].data()); });
}

// Step 5: marks the coordinates between the loop's ends for the coordinate
// decimation.
void markBand(const std::vector<kotVertex *> &v, const std::vector<std::array<double, 2>> &p,
              int flags) {
  size_t n = v.size();
  auto work = [&](size_t i) { return (intptr_t)v[i]->coord->work; };
  bool wide = flags & 0x400;
  bool ends = wide ? (work(0) == 1 || work(n - 1) == 1) : (work(0) == 1 && work(n - 1) == 1);
  if (!ends) return;
  const double *S = p[0].data(), *E = p[n - 1].data();
  double d[2] = {E[0] - S[0], E[1] - S[1]}, L2 = d[0] * d[0] + d[1] * d[1];
  for (size_t k = n - 2; k >= 1; k--) {
    if (work(k) != 2) continue;
    const double *Q = p[k].data();
    double qs[2] = {Q[0] - S[0], Q[1] - S[1]}, qe[2] = {Q[0] - E[0], Q[1] - E[1]};
    bool left = d[0] * qs[1] - d[1] * qs[0] >= 0 && d[0] * qe[1] - d[1] * qe[0] >= 0;
    double along = qs[0] * d[0] + qs[1] * d[1], beyond = qe[0] * d[0] + qe[1] * d[1];
    bool within = wide ? (along / L2 > -0.707 && beyond / L2 < 0.707) : (along >= 0 && beyond <= 0);
    if (left && within) {
      v[k]->coord->work = (void *)kotCoordMarkStamp;
      kotCoordMarkCount++;
    }
  }
}

} // namespace

int kotPoint2Orient(const double a[2], const double b[2], const double c[2]) {
  return split_rule::orient(a, b, c);
}

int kotSegment2Intersect(const double a[2], const double b[2], const double c[2],
                         const double d[2]) {
  return split_rule::segmentsMeet(a, b, c, d);
}

int kotPolygonSplitLoops(kotGroup *group, int flags, kotObject *object, int count,
                         kotVertex **vertices, const double (*points)[2], const double *normal,
                         kotTriangle **outList) {
  if (count < 3 || !vertices || !points) return -1;
  Polygon poly = makePolygon(group, flags, object, vertices, points, normal, outList);
  return splitLoops(poly, allIndices(count));
}

int kotPolygonTriangulate(kotGroup *group, int flags, kotObject *object, int count,
                          kotVertex **vertices, const double (*points)[2], const double *normal,
                          kotTriangle **outList) {
  if (count < 3 || !vertices || !points) return -1;
  Polygon poly = makePolygon(group, flags, object, vertices, points, normal, outList);
  return triangulateWhole(poly, {nullptr, count});
}

int kotPolygon2ClipEars(int count, const double (*points)[2], int (*triangles)[3]) {
  if (count < 3 || !points || !triangles) return -1;
  std::vector<int> loop = {0, 1, 2};
  Corners corners{&triangles[0][0], 0};
  Polygon poly{nullptr, 0, nullptr, nullptr, points, nullptr, nullptr, &corners};
  if (count > 3 && clipEars(poly, {nullptr, count}, loop) < 0) return -1;
  if (loop.size() != 3) return -1;
  if (corners.size != 3 * static_cast<size_t>(count - 3)) return -1;
  keepCorners(poly, loop.data(), 3);
  return count - 2;
}

int kotGroupTriangulatePolygon(kotGroup *group, int flags, kotObject *object, int count,
                               kotVertex **vertices, const double (*points)[2],
                               const double *normal, kotTriangle **outList) {
  if (count < 3 || !vertices) return -1;
  for (int i = 0; i < count; i++)
    if (!vertices[i] || !vertices[i]->coord) return -1;
  bool lenient = flags & 0x100, given = points != nullptr;
  if (!given) flags &= ~0x4;
  std::vector<kotVertex *> v(vertices, vertices + count);
  std::vector<std::array<double, 2>> p;
  if (given)
    p.assign((const std::array<double, 2> *)points, (const std::array<double, 2> *)points + count);
  if (!(flags & 0x4) &&
      !dropRepeats(v, p, lenient, [&](size_t a, size_t b) { return ikotSameCoord(v[a], v[b]); }))
    return -1;
  double n[3];
  const double *loopNormalUsed = nullptr;
  if (!given) {
    std::vector<const float *> positions(v.size());
    for (size_t i = 0; i < v.size(); i++) positions[i] = v[i]->coord->position;
    if (!projectLoop(v, positions, normal, lenient, n, p)) return -1;
    loopNormalUsed = n;
  } else {
    if (normal && loopNormal({}, normal, n)) loopNormalUsed = n;
    if (!dropRepeats(v, p, lenient,
                     [&](size_t a, size_t b) { return same2(p[a].data(), p[b].data()); }))
      return -1;
  }
  if (flags & 0x200) markBand(v, p, flags);
  Polygon poly = makePolygon(group, flags, object, v.data(), (const double(*)[2])p.data(),
                             loopNormalUsed, outList);
  return splitLoops(poly, allIndices((int)v.size()));
}

int ikotPolygonSplitCorners(int flags, int count, const int *coords, const float *const *positions,
                            const double *normal, std::vector<std::array<int, 3>> &triangles) {
  triangles.clear();
  if (count < 3 || !coords || !positions) return -1;
  flags &= 0x2 | 0x100 | 0x400;
  bool lenient = flags & 0x100;
  std::vector<int> kept = allIndices(count);
  std::vector<std::array<double, 2>> p;
  if (!dropRepeats(kept, p, lenient,
                   [&](size_t a, size_t b) { return coords[kept[a]] == coords[kept[b]]; }))
    return -1;
  std::vector<const float *> at(kept.size());
  for (size_t i = 0; i < kept.size(); i++) at[i] = positions[kept[i]];
  double n[3];
  if (!projectLoop(kept, at, normal, lenient, n, p)) return -1;
  std::vector<int> ids(kept.size()), corners(3 * (kept.size() - 2));
  at.resize(kept.size());
  for (size_t i = 0; i < kept.size(); i++) ids[i] = coords[kept[i]], at[i] = positions[kept[i]];
  Corners out{corners.data(), 0};
  Polygon poly{nullptr, flags,   nullptr, nullptr,    (const double(*)[2])p.data(),
               n,       nullptr, &out,    ids.data(), at.data()};
  if (splitLoops(poly, allIndices((int)kept.size())) < 0) return -1;
  for (size_t k = 0; k < out.size; k += 3)
    triangles.push_back({kept[corners[k]], kept[corners[k + 1]], kept[corners[k + 2]]});
  return (int)triangles.size();
}
