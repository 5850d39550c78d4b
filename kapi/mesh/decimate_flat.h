// The flat copy the decimation's triangle pass works on, and what its two
// parts share: the pass itself (decimate_flat.cpp) and the bounds a removal
// hands on and the input points it is measured on (decimate_bound.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decimate_loop.h"
#include "kpg_pages.h"

namespace decimation {

using Point = std::array<float, 3>;
// The pass's lists over the whole mesh: read at random, so on large pages
// where their size and the system allow.
template <typename T>
using LargeList = std::vector<T, kpgLargeAllocator<T>>;
using Fan = Loop<int>;

// No triangle across an edge: a border, or an edge that more than two
// triangles share (a fan ends at either).
constexpr int NONE = -1;
constexpr int SHARED = -2;

// A triangle of the copy; object -1 once it is removed. It fills one cache
// line, and lies on one: a fan reads its triangles one by one.
struct alignas(64) Tri {
  int coords[3];
  int across[3];   // the triangle across the edge from corner k to k + 1 in a fan
  int vertices[3]; // into Mesh::vertices
  uint32_t work;   // MARK, and the bits of its bound (below)
  int32_t object;  // into Mesh::objects
  float normal[3];
  // Its areaOf: a fan's plane weighs each triangle's normal by it, and a
  // triangle is in a fan several times over (about six for each removal).
  double area;
};

// The triangles of the input copied, in the cells of a grid by the middle
// of their boxes: what a measured removal is checked on, found by where
// they lie rather than handed from triangle to triangle.
struct Samples {
  double lo[3] = {0, 0, 0}, cell = 1, perCell = 1; // perCell: 1 / cell
  double spread[3] = {0, 0, 0}; // the largest half of a box's side: how far a triangle
                                // reaches past the cell it is filed in
  int dims[3] = {0, 0, 0};
  // A triangle by its coordinates, with its box: about half of those a
  // measure reads lie beside the box it looks in, passed over without
  // reading their corners.
  struct Triangle {
    int coords[3];
    float lo[3], hi[3];
  };
  LargeList<uint32_t> start;     // each cell's first triangle, and the end
  LargeList<Triangle> triangles; // cell by cell

  size_t cellOf(const int at[3]) const {
    return (size_t(at[2]) * size_t(dims[1]) + size_t(at[1])) * size_t(dims[0]) + size_t(at[0]);
  }
  // The cell along axis i that x lies in (the nearest for x outside): both
  // the filing and the look-ups take this one rule, which never decreases.
  int axis(double x, int i) const {
    const double k = (x - lo[i]) * perCell;
    return !(k >= 1) ? 0 : k >= dims[i] - 1 ? dims[i] - 1 : int(k);
  }
};

// Where a coordinate's triangles lie among Mesh::slots.
struct Incident {
  uint32_t at, count, room;
};

// The candidates of a pass, cheapest first; among equal costs the one filed
// last first. A heap of four children a node (a pass files and serves its
// candidates about a million times): the cost and the filing order make one
// integer rank, so a step compares integers, and the heap holds the ranks
// alone, the coordinates kept by filing order beside it: at 8 bytes an
// entry a node's four children take half a cache line, and the sixteen
// below them two lines, as below the cached top each step down is a wait
// on memory. The candidate served stays on top while it is priced again:
// filed again at a new cost it sinks from there once, rather than leaving
// the top and rising again. Ranks are unique, so the order served is that
// of any heap over the same rule. The three places past the last entry
// hold a rank after every candidate's, so that every node below the last
// has four children to compare, without a count.
struct Queue {
  using Rank = uint64_t;
  static constexpr Rank PAST = ~Rank(0);
  static constexpr size_t PADDING = 3;
  // The heap starts at store[shift]. Its room is not cleared beforehand:
  // the candidates are filed as the first look finds them, into room for
  // every coordinate, and only the pages they fill are touched.
  std::unique_ptr<Rank[]> store;
  size_t room = 0, shift = 0, count = 0;
  // The coordinate of each filing, by its order (a refiled candidate's
  // earlier filings stay, unread).
  std::vector<int> coords;
  size_t afterTop = 0; // second()'s answer while the heap stays as it is; 0: not known

  // Ranks compare as the costs do (the bits of a float, turned so that
  // they order as integers), then the later filed first.
  static Rank rankOf(float key, uint32_t order) {
    uint32_t bits = std::bit_cast<uint32_t>(key == 0 ? 0.0f : key);
    bits = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    return Rank(bits) << 32 | ~order;
  }
  // The filing order of a rank: earlier filed, smaller.
  static uint32_t orderOf(Rank rank) { return ~uint32_t(rank); }
  static float keyOf(Rank rank) {
    const uint32_t bits = uint32_t(rank >> 32);
    return std::bit_cast<float>(bits & 0x80000000u ? bits & 0x7fffffffu : ~bits);
  }
  int coordOf(Rank rank) const { return coords[orderOf(rank)]; }
  Rank *heap() { return store.get() + shift; }
  const Rank *heap() const { return store.get() + shift; }

  void reserve(size_t n) {
    coords.reserve(n);
    if (shift + n + PADDING <= room) return;
    std::unique_ptr<Rank[]> bigger(new Rank[n + 8 + PADDING]);
    // heap()[5], the first of the top's grandchildren, at the start of a
    // line: every sixteen below four children then fill two lines.
    const uintptr_t at = reinterpret_cast<uintptr_t>(bigger.get() + 5);
    const size_t s = at % 64 == 0 ? 0 : (64 - at % 64) / sizeof(Rank) % 8;
    if (count > 0) std::copy_n(heap(), count, bigger.get() + s);
    std::fill_n(bigger.get() + s + count, PADDING, PAST);
    store = std::move(bigger);
    room = n + 8 + PADDING;
    shift = s;
  }
  void file(int c, float key) {
    if (shift + count + PADDING >= room) reserve(2 * count + 16);
    forget();
    Rank *h = heap();
    h[count + PADDING] = PAST;
    rise(h, count++, rankOf(key, order(c)));
  }
  // The order of a new filing of coordinate c.
  uint32_t order(int c) {
    coords.push_back(c);
    return uint32_t(coords.size() - 1);
  }
  bool firstKey(float &key) const {
    if (count == 0) return false;
    key = keyOf(heap()[0]);
    return true;
  }
  // The coordinate served first, or -1.
  int top() const { return count == 0 ? -1 : coordOf(heap()[0]); }
  // The entry served after the top (the smallest of the top's children),
  // or 0 when there is none. Found once: the pass asks for it before it
  // serves the top, and the pop or refile that follows takes its first
  // step down there rather than comparing the top's children again.
  size_t second() {
    if (afterTop == 0 && count > 1) afterTop = smallestChild(heap(), 1);
    return afterTop;
  }
  // The coordinate served after the top and its key, found once; -1 (key
  // untouched) when only the top is left.
  int following(float &key) {
    const size_t k = second();
    if (k == 0) return -1;
    key = keyOf(heap()[k]);
    return coordOf(heap()[k]);
  }
  // Takes the top away. The last entry takes its place and nearly always
  // sinks back to the bottom: the hole goes down the smallest children
  // first and the entry rises from there, a comparison a level fewer than
  // sinking it.
  void pop() {
    if (count == 0) return;
    Rank *h = heap();
    const Rank last = h[--count];
    h[count] = PAST;
    if (count == 0) return forget();
    settle(h, last);
  }
  // Files the top again at a new cost, as the last filed.
  void refile(float key) {
    if (count > 0) sink(rankOf(key, order(top())));
  }
  // Puts rank at the top and lets it sink to its place. A refiled
  // candidate nearly always costs more than the one served after it, and
  // most places lie in the lowest levels: it sinks as pop's last entry does.
  void sink(const Rank rank) { settle(heap(), rank); }
  // Puts rank in place of the top: the hole goes down the smallest
  // children to the bottom, and rank rises from there.
  void settle(Rank *h, const Rank rank) {
    size_t i = 0;
    if (count > 1) {
      i = firstStep(h);
      h[0] = h[i];
    }
    for (size_t first = 4 * i + 1; first < count; first = 4 * i + 1) {
      const size_t best = smallestChild(h, first);
      h[i] = h[best];
      i = best;
    }
    forget();
    rise(h, i, rank);
  }
  // Puts rank at place i, or above it while its parent ranks after it.
  static void rise(Rank *h, size_t i, const Rank rank) {
    while (i > 0 && h[(i - 1) / 4] > rank) {
      h[i] = h[(i - 1) / 4];
      i = (i - 1) / 4;
    }
    h[i] = rank;
  }
  // The top's smallest child, as second() found it while the heap stayed
  // as it is, else found now.
  size_t firstStep(const Rank *h) const {
    return afterTop > 0 && afterTop < count ? afterTop : smallestChild(h, 1);
  }
  void forget() { afterTop = 0; }
  // The smallest of the children that begin at first, below the last
  // entry (the places past it rank after every entry, and a tie goes to
  // the first).
  size_t smallestChild(const Rank *h, size_t first) const {
    // Their children, two lines, are asked for while these are compared.
    if (const size_t below = 4 * first + 1; below < count)
      __builtin_prefetch(h + below), __builtin_prefetch(h + below + 8);
    // Which child is the smallest is random: it is picked by arithmetic on
    // the comparisons, as a branch on each would be guessed wrong half the
    // time.
    const size_t a = first + size_t(h[first + 1] < h[first]);
    const size_t b = first + 2 + size_t(h[first + 3] < h[first + 2]);
    return a + (b - a) * size_t(h[b] < h[a]);
  }
};

// A bit for each of count indices, set one by one. (A std::vector<bool>
// worked out its size and each bit's place from its iterators, in signed
// arithmetic, at every removal.)
struct Marks {
  std::vector<uint64_t> words;
  size_t count = 0;

  void clear(size_t n) { words.assign((n + 63) / 64, 0), count = n; }
  bool operator[](size_t i) const { return words[i / 64] >> (i % 64) & 1; }
  void set(size_t i) { words[i / 64] |= uint64_t(1) << (i % 64); }
};

struct Mesh {
  LargeList<Tri> tris;
  LargeList<kotTriangle *> sources; // the input's records by index
  // Whether the input triangle of that index was removed (a triangle of the
  // pass may have taken its index since): a bit each, where a list of the
  // records removed was a fresh page of memory every 512 removals.
  Marks removed;
  std::vector<int> free; // indices of removed triangles, for reuse
  long live = 0;
  // Coordinates: those of the octree first, in its order.
  std::vector<kotCoord *> coords;
  LargeList<void *> coordWork; // their own work words, put back at the end
  LargeList<Point> positions;
  LargeList<Incident> incident;
  LargeList<int> slots;
  LargeList<kotVertex *> vertices;
  LargeList<int32_t> vertexWork;
  // Of each vertex, its format's colour and normal bits: one list, as a fan
  // reads both of its centre.
  std::vector<uint8_t> formats;
  std::vector<kotObject *> objects;
  int lastObject = 0; // of the last triangle copied
  Samples samples;

  const float *position(int c) const { return positions[c].data(); }
  const float *corners(int t, const float *p[3]) const {
    const Tri &tri = tris[t];
    for (int k = 0; k < 3; k++) p[k] = position(tri.coords[k]);
    return tri.normal;
  }
};

inline int cornerOn(const int coords[3], int c) {
  for (int k = 0; k < 3; k++)
    if (coords[k] == c) return k;
  return -1;
}

// A triangle of a fill, before it is made: its corners as slots of its
// loop's polygon, and what the triangle will be.
struct Made {
  int slots[3];
  int coords[3];
  int vertices[3];
  const float *points[3];
  float normal[3];
  int loop;
  // Bit e: edge e is a side of the loop's polygon (sides), a new side the
  // fill's test of new sides reads (fresh).
  uint8_t sides, fresh;
};

inline Point pointAt(const float *p) { return {p[0], p[1], p[2]}; }

inline double square(double x) { return x * x; }

// A triangle as the distances to it read it: its corners and its edge
// vectors, worked out once for all the points measured against it.
struct FillTriangle {
  const float *a, *b, *c;
  double ab[3], ac[3], bc[3];
  explicit FillTriangle(const float *const p[3]) : a(p[0]), b(p[1]), c(p[2]) {
    for (int i = 0; i < 3; i++)
      ab[i] = double(b[i]) - a[i], ac[i] = double(c[i]) - a[i], bc[i] = double(c[i]) - b[i];
  }
};

// A triangle seen along the loop's normal: its corners in the plane, its
// signed area, and its height above the plane as a linear function there.
struct Flat {
  double x[3][2];
  double area = 0;
  double h0 = 0, hx = 0, hy = 0;
  bool flat = false; // no height function: seen edge on
  double height(const double q[2]) const { return h0 + hx * q[0] + hy * q[1]; }
};

// A fill triangle's shadow as the hand-over clips the old ones against it:
// each edge's start and direction, turned so that the inside lies on the
// non-negative side, and the box.
struct Shadow {
  // The sides and the box are worked out before a clip reads them, so a
  // new shadow is not zeroed first: a walked loop never reads them.
  Shadow() {}
  Flat flat;
  double a[3][2], d[3][2], lo[2], hi[2];
};

Shadow shadowOf(const Flat &c);

// A convex polygon in the loop's plane: the piece two triangles share.
struct Piece {
  int n = 0;
  double p[12][2];
};

// The piece of the plane that triangle t and the fill triangle c share, seen
// along the normal, in one of the two pieces of room (decimate_bound.cpp).
const Piece &overlap(const Flat &t, const Shadow &c, Piece room[2]);

// The loop's plane: an origin and three orthonormal directions, the last
// its normal.
struct Frame {
  double o[3], u[3], w[3], n[3];
  Frame(const double normal[3], const float *origin) {
    for (int i = 0; i < 3; i++) o[i] = origin[i], n[i] = normal[i];
    int k = std::fabs(n[0]) < std::fabs(n[1]) ? (std::fabs(n[0]) < std::fabs(n[2]) ? 0 : 2)
                                              : (std::fabs(n[1]) < std::fabs(n[2]) ? 1 : 2);
    double axis[3] = {0, 0, 0};
    axis[k] = 1;
    cross(n, axis, u);
    double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double &x : u) x /= l;
    cross(n, u, w);
  }
  static void cross(const double a[3], const double b[3], double c[3]) {
    c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2],
    c[2] = a[0] * b[1] - a[1] * b[0];
  }
  Flat flat(const float *a, const float *b, const float *c) const {
    double x[3][2], h[3];
    project(a, x[0], h[0]), project(b, x[1], h[1]), project(c, x[2], h[2]);
    return assemble(x, h);
  }
  Flat flat(const float *const p[3]) const { return flat(p[0], p[1], p[2]); }
  void point(const double q[2], double h, double p[3]) const {
    for (int i = 0; i < 3; i++) p[i] = o[i] + q[0] * u[i] + q[1] * w[i] + h * n[i];
  }
  // How far p lies above the plane, along the normal.
  template <typename T>
  double height(const T *p) const {
    double h = 0;
    for (int i = 0; i < 3; i++) h += (p[i] - o[i]) * n[i];
    return h;
  }
  // p seen in the plane, and its height above it: a point shared by several
  // triangles is seen once, and every triangle built from the same values.
  void project(const float *p, double x[2], double &h) const {
    const double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    x[0] = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    x[1] = d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
    h = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  }
  // Twice the signed area of the triangle whose corners are seen at x.
  static double twiceArea(const double *const x[3]) {
    const double e1[2] = {x[1][0] - x[0][0], x[1][1] - x[0][1]},
                 e2[2] = {x[2][0] - x[0][0], x[2][1] - x[0][1]};
    return e1[0] * e2[1] - e1[1] * e2[0];
  }
  // Whether that triangle, of that twice area, is seen edge on: too thin
  // for the sign of its area to be sure, or for a height function.
  static bool edgeOn(const double *const x[3], double twice) {
    double extent = 0;
    for (int k = 0; k < 3; k++)
      extent = std::max(
          {extent, square(x[k][0] - x[(k + 1) % 3][0]) + square(x[k][1] - x[(k + 1) % 3][1])});
    return !(std::fabs(twice) > 1e-12 * extent);
  }
  // The height over the plane of that triangle, not edge on, at heights h,
  // as a linear function there: h0 + hx x + hy y (Flat::height).
  static void slopes(const double *const x[3], const double h[3], double twice, double &h0,
                     double &hx, double &hy) {
    const double e1[2] = {x[1][0] - x[0][0], x[1][1] - x[0][1]},
                 e2[2] = {x[2][0] - x[0][0], x[2][1] - x[0][1]};
    hx = ((h[1] - h[0]) * e2[1] - (h[2] - h[0]) * e1[1]) / twice;
    hy = (e1[0] * (h[2] - h[0]) - e2[0] * (h[1] - h[0])) / twice;
    h0 = h[0] - hx * x[0][0] - hy * x[0][1];
  }
  // The triangle whose corners are seen at x, at heights h.
  static Flat assemble(const double x[3][2], const double h[3]) {
    Flat f;
    for (int k = 0; k < 3; k++) f.x[k][0] = x[k][0], f.x[k][1] = x[k][1];
    const double *const at[3] = {f.x[0], f.x[1], f.x[2]};
    const double twice = twiceArea(at);
    f.flat = edgeOn(at, twice);
    f.area = twice / 2;
    if (!f.flat) slopes(at, h, twice, f.h0, f.hx, f.hy);
    return f;
  }
};

// The border sides made so far, each with the input border points it
// replaced, in order from the side's smaller coordinate to its larger.
using Chains = std::unordered_map<uint64_t, std::vector<Point>>;

inline uint64_t sideKey(int a, int b) {
  return uint64_t(uint32_t(std::min(a, b))) << 32 | uint32_t(std::max(a, b));
}

// Triangles as the distances read them, the lines of their sides seen
// along the first loop's normal (each as an outward unit normal and an
// offset, none for a triangle seen edge on) and how high they reach along
// it: a point seen farther than a distance beyond one of them, or farther
// above or below, lies farther than it from the triangle.
struct Seen {
  std::vector<FillTriangle> triangles;
  std::vector<std::array<double, 9>> sides;
  std::vector<std::array<double, 2>> heights; // lowest and highest
  std::vector<std::array<double, 3>> planes;  // the height over the plane: h0, hx, hy
  // Their boxes, lowest x, y, z then highest: the cut and the far test read
  // them of each triangle for each input triangle they look at.
  std::vector<std::array<float, 6>> boxes;

  void clear() { triangles.clear(), sides.clear(), heights.clear(), planes.clear(), boxes.clear(); }
  void add(const Frame &frame, const float *const p[3]);
  // How far xy lies beyond the sides of triangle k: no more than its
  // distance from it.
  double beyond(size_t k, const double xy[2]) const {
    const double *l = sides[k].data();
    return std::max({l[0] * xy[0] + l[1] * xy[1] + l[2], l[3] * xy[0] + l[4] * xy[1] + l[5],
                     l[6] * xy[0] + l[7] * xy[1] + l[8]});
  }
};

// A convex piece of an input triangle, in the triangle's own plane.
struct Part {
  Part() {} // its corners are written before they are read
  int n = 0;
  double p[16][2];
};

// The part of the convex polygon with those corners where line[0] x +
// line[1] y + line[2] is at least 0 (with `outside`, at most 0) into out;
// false when out could not hold it (decimate_bound.cpp).
bool clipCorners(const double (*c)[2], int corners, const double line[3], bool outside, Part &out);
// The same cut of a triangle that the line crosses, from the line's values
// s at its corners and the corners inside (bits, 1 to 6: the caller's to
// keep, asserted where asserts are on).
void cutTriangle(const double (*c)[2], const double s[3], int in, Part &out);

// A box of doubles as floats that compare with a float coordinate as the
// doubles do: it lies below lo exactly when below the smallest float no
// smaller than lo, above hi when above the largest no larger. The input's
// boxes are floats, and so the three axes are compared at once, laid out
// against a box's lo and hi read side by side, lo[2] to hi[2] against
// below, lo[0] to hi[0] against above (the ends never beside it).
struct FloatBox {
  alignas(16) float below[4]; // -infinity, then each lo rounded up
  alignas(16) float above[4]; // each hi rounded down, then infinity
};

// A fill triangle seen along its loop's normal, its box (widened by the
// measure's reach), and how much of its shadow the input has been found to
// lie under within the tolerance.
struct Cover {
  Flat seen;
  double lines[3][3]; // of its sides seen so, inward
  // The same lines laid out to be read at two points at once: each of line
  // e's numbers twice (pairs[e][i]), and lines 0 and 1 side by side
  // (pairs[3][i]).
  alignas(16) double pairs[4][3][2];
  double lo[3], hi[3], covered;
  FloatBox box; // lo-hi
  int frame;    // its loop
  bool counted; // whole, ahead of the scan
};

// Cover's pairs from its lines.
void pairLines(Cover &x);

// The values of a fill triangle's side lines at the corners of an input
// triangle's shadow, line by line, and which corners lie inside each line
// (bits), as the shadow's test found them: the first cut of the shadow
// reads them rather than working them out again.
struct SideValues {
  alignas(16) double v[3][4];
  int in[3];
};

// The cover's shadow test of the input triangle seen at under against fill
// triangle x (its lines paired): -1 when all of under lies beyond one of
// x's sides, else the sides that cross it as bits, with at holding the
// values and the corners inside of the lines up to the first that all of
// it lies beyond (decimate_bound.cpp).
int shadowValues(const double (*under)[2], const Cover &x, SideValues &at);

// An input triangle seen along a loop's normal, for the fill's cover: its
// corners there and, once a piece of it asks for a height, its plane
// (about a third of the input triangles a measure reads never do).
struct Under {
  const double (*x)[2] = nullptr; // its corners seen so
  const double *h = nullptr;      // their heights, until assembled
  Flat seen;
  bool assembled = false;
  // Only its flatness and its heights are read of it (its corners stay at x).
  const Flat &plane() {
    if (!assembled) {
      const double *const at[3] = {x[0], x[1], x[2]};
      const double twice = Frame::twiceArea(at);
      seen.flat = Frame::edgeOn(at, twice);
      if (!seen.flat) Frame::slopes(at, h, twice, seen.h0, seen.hx, seen.hy);
      assembled = true;
    }
    return seen;
  }
};

// Lists of one hand-over, kept for the next.
struct Held {
  Chains chains;
  std::vector<Point> border; // the input border a new side replaces
  // Lists of the border's tests kept from call to call: most removals at a
  // border ask them, and their room was otherwise sought anew each time.
  std::vector<std::pair<double, double>> stretches;           // of a new side, near the border
  std::vector<std::pair<uint64_t, std::vector<Point>>> sides; // borders to keep, by side
  std::vector<double> bounds;
  std::vector<Frame> frames;     // of each loop
  std::vector<Shadow> flats;     // of the fill
  Seen fan;                      // the old triangles, when measured
  Seen near;                     // the fill and the triangles that stay around it
  std::vector<int> ring;         // those triangles
  std::vector<Part> parts, rest; // of an input triangle, not yet shown to stay near
  std::vector<Cover> cover;      // of each fill triangle
  std::vector<Under> unders;     // an input triangle seen along each loop's normal
  std::vector<Flat> olds;        // a loop's old triangles, seen in its frame
  // A loop's polygon seen in its frame (x, y and height), its coordinate last.
  std::vector<std::array<double, 3>> corners;
  // Of each near triangle's sides, the near triangle across it (-1: none),
  // and the sides by their coordinates, in a table to pair them.
  std::vector<std::array<int, 3>> nearAcross;
  struct SideSlot {
    uint64_t key; // the side's key + 1: 0 for none
    uint32_t first, second, count;
  };
  std::vector<SideSlot> nearSides; // an open table by key
  // Whether the last part left of a cut was shown to stay by lying far from
  // the old triangles (else near a near triangle): the next asks that first.
  bool farFirst = false;
  // Where the next part's look through the near triangles starts (the
  // others after it in turn): the place of the one the last part shown near
  // lay near. It is only a place to start, kept across input triangles and
  // removals whose near lists differ (past the end, the look starts at 0):
  // whether any near triangle holds a part does not depend on the order.
  size_t nearFirst = 0;
  // Of each coordinate, the last two near triangles a measure (stamp) found
  // its corner near or not near, as (index << 1 | near): a corner is shared
  // by several input triangles, and most read it against the same one.
  struct Memo {
    uint32_t stamp = 0;
    uint32_t seen[2];
    // The answer kept for near triangle k in measure now: 0 or 1, -1 when
    // none is (an answer of another measure is of other near triangles).
    int answer(uint32_t now, uint32_t k) const {
      if (stamp != now) return -1;
      for (uint32_t s : seen)
        if (s >> 1 == k) return int(s & 1);
      return -1;
    }
    void keep(uint32_t now, uint32_t k, bool near) {
      seen[1] = stamp == now ? seen[0] : ~0u;
      stamp = now, seen[0] = k << 1 | uint32_t(near);
    }
  };
  std::vector<Memo> memo;
  uint32_t stamp = 0;
  // Input coordinates seen along the first loop's normal (one frame a
  // measure), with their heights: about six input triangles share each. A
  // measure reads a few hundred, so they are kept in a small table by
  // coordinate (a list over every coordinate, as the answers', is fresh
  // memory on every call: at 40 bytes a coordinate, 2,000 more pages at
  // 638,400 triangles than the answers' own).
  struct Sight {
    uint64_t key = 0; // the measure's stamp above the coordinate: one comparison
    double xy[2], h;
  };
  static constexpr size_t SIGHTS = 1024;
  std::vector<Sight> sights;

  // Starts a measure over count coordinates: no answer kept before is served.
  void startMeasure(size_t count) {
    if (memo.size() < count) memo.resize(count);
    if (sights.empty()) sights.resize(SIGHTS);
    if (++stamp == 0) { // every stamp used: none may be taken for this one
      std::fill(memo.begin(), memo.end(), Memo{}), stamp = 1;
      std::fill(sights.begin(), sights.end(), Sight{});
    }
  }
  // Coordinate id, at p, seen in frame in this measure: worked out once
  // while no other coordinate takes its place in the table.
  const Sight &see(int id, const Frame &frame, const float *p) {
    Sight &s = sights[size_t(id) & (SIGHTS - 1)];
    if (const uint64_t key = uint64_t(stamp) << 32 | uint32_t(id); s.key != key)
      frame.project(p, s.xy, s.h), s.key = key;
    return s;
  }
};

// The triangles a strict ikotPolygonSplitCorners call makes of a hole of
// count corners (the same triangles, in the same order; -1 where it
// fails): small holes without its working lists (decimate_fill.cpp). With
// normals, each triangle's unit normal as kotVectorNormalOf3 gives it.
int splitHole(int count, const int *coords, const float *const *positions, const double normal[3],
              std::vector<std::array<int, 3>> &triangles,
              std::vector<std::array<float, 3>> *normals = nullptr);

// The bound as a float no smaller than it (inline: each new triangle of the
// pass asks for its own). Rounded down, it is put up to the next float in
// its bits, as std::nextafter towards infinity would (a library call): one
// step away from zero above it, towards zero below, the least denormal from
// either zero.
inline uint32_t boundBits(double bound) {
  const float f = static_cast<float>(bound);
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  if (!(double(f) < bound)) return bits;
  return f > 0 ? bits + 1 : f < 0 ? bits - 1 : 1;
}

// Hands the bounds of the old triangles of the loops around coordinate v
// on to the fill `made` (starts: where each loop's fill begins in made, and
// its end), into held.bounds; false when the removal strays too far
// (handOver in decimate_bound.cpp says how).
bool handOver(const Mesh &mesh, const std::vector<Fan> &loops, int v, const std::vector<Made> &made,
              const std::vector<size_t> &starts, int mode, Held &held);
// Files the input border each open loop's new side replaced under that side.
void keepBorders(const std::vector<Fan> &loops, int v, Held &held);
// A stretch of side s-e, as parameters in [0, 1] (empty: first > second):
// the one within limit of segment a-b as the border test searches it, and
// a part of it vouched for in closed form, which answers most sides alone.
using Stretch = std::pair<double, double>;
Stretch stretchWithin(const float *s, const float *e, const Point &a, const Point &b, double limit);
Stretch sureStretch(const float *s, const float *e, const Point &a, const Point &b, double limit);
// Backs the pages of the first count entries of a list about to be written
// whole, within the room it has (kpgBackPages: 36 MB of triangles, as a copy
// of 638,400 takes, cost about 200 ms in faults, 120-170 ms backed at once).
// Its block asked for large pages when made: the pass reads its lists at
// random, and those 36 MB alone lie on some 9,000 small pages, more than
// the processor keeps the translations of.
template <typename T>
void backPages(const LargeList<T> &list, size_t count) {
  if (count <= list.capacity()) kpgBackPages(list.data(), count * sizeof(T));
}
// Files the points of the copied input (its coordinates and its
// triangles' samples) in mesh.samples.
void fileSamples(Mesh &mesh);

// The near triangles of a measured removal by where their shadows lie (seen
// along the first loop's normal): a grid over them, each cell holding, in
// their order, those whose shadow, widened past all that the rounding of
// the side lines could put inside it, meets the cell. A point's first
// holder then lies among its cell's triangles. A triangle with a side line
// missing or a sharp corner (where the rounding could reach far past the
// corner) is in every cell. A triangle's cells are a rectangle of rows and
// columns, so a cell's triangles are those of its row and of its column:
// each row and column keeps a mask of bits by the triangles' order, filed in
// a step a row and a column (a list of each cell's own was a step a cell,
// the rows times the columns, which kept the grid coarse).
struct Cells {
  static constexpr int n = 16; // along each axis
  double lo[2], hi[2], per[2];
  bool any = false;            // false: no grid, every search scans all
  size_t words = 0;            // of a mask
  std::vector<uint64_t> masks; // the rows' masks, then the columns'

  // The cell along axis i that x lies in: the filing and the look-ups take
  // this one rule, which never decreases.
  int axis(double x, int i) const {
    const double k = (x - lo[i]) * per[i];
    return !(k >= 1) ? 0 : k >= n - 1 ? n - 1 : int(k);
  }
  // The mask of row y (i = 1) or of column x (i = 0), to read or to file in.
  size_t maskAt(int at, int i) const { return size_t(i == 1 ? at : n + at) * words; }
  const uint64_t *mask(int at, int i) const { return masks.data() + maskAt(at, i); }
  uint64_t *mask(int at, int i) { return masks.data() + maskAt(at, i); }
};

// Files the near triangles in the cells of their widened shadow boxes.
void fileNear(const Seen &near, const Frame &frame, Cells &cells);
// The near triangle whose shadow holds the point seen at xy (the first that
// does), else the one it lies least far beyond; nearest is how far beyond.
// Without cells (any false) every triangle is scanned.
size_t shadowHolding(const Seen &near, const Cells &cells, const double xy[2], double &nearest);

// An input triangle seen along the first loop's normal (its corners there,
// and their heights along it) against the near triangles, with what lies
// across each of their sides (as the near triangle << 2 | which of its
// sides it is, -1 where none or more than one is).
struct Walked {
  const Seen &near;
  const std::array<int, 3> *across;
  const double (*seen)[2];
  const double *h;
  double limit;
};
// Whether all of the input triangle, seen from near triangle k across the
// sides of k it crosses, lies in the shadows of near triangles whose planes
// it lies within the limit of at its corners, straight along the normal
// (then all of it lies within the limit of them). False when it does not
// or that is not shown.
bool walkedNear(const Walked &w, size_t k);

// How near two border points must be to count as one, at the tolerance
// given (a share of it, bounded by the model's size); and how far apart
// two points are.
double coincidence(const kotGroup *group, double tolerance);
// The largest coordinate of the group's box: the model's size for the
// limits above.
float modelSize(const kotGroup *group);
double gapOf(const float *p, const float *q);

// The border points of the range that have another border point a hair
// away (within a share of the tolerance, bounded by the model's size), not
// on a triangle of theirs, flagged by their index in coords; empty when
// there is none. Two faces or seam sides meeting there hold a coordinate
// each: a pass that moves one and not its partner cracks a closed mesh.
std::vector<uint8_t> coincidentBorders(kotGroup *group, float range,
                                       const std::vector<kotCoord *> &coords, double tolerance);

} // namespace decimation
