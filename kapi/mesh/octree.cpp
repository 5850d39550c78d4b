// The octree of shared coordinates: look-up, insertion with leaf splits,
// merging and deletion of coordinates, rebuilds, and the walks over cells.
//
// A leaf splits on the insertion that finds it full, at a point taken from
// the coordinates it held. That rule alone lets a tree grow one level for every
// few insertions when points arrive in scan order (a tessellation does just
// that). Every split cell therefore keeps the number of coordinates below it,
// and an insertion rebuilds the highest cell on its way down that one child
// outweighs, once the cell has grown by a share of its size since it was
// built: each rebuild is paid for by the insertions that unbalanced it, and
// look-ups stay a short descent whatever the order in which points arrive.
// A rebuild spreads a curve's or a surface's points over as many children as
// it can, so that a rebuilt subtree is shallow and has room to grow.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ikot.h"
#include "kpg_pages.h"

namespace {

// The factor of the split point of a leaf split by an insertion.
constexpr float ELEVENTH = 1.0f / 11.0f;

// A split cell is out of balance when one child holds more than
// HEAVY_PART / HEAVY_WHOLE of its coordinates, and it has grown by a quarter
// since it was built. A rebuilt cell's largest child holds about a half of
// them at most (a third along a curve), so the heavy child has taken in
// several times the cell's size before the cell is rebuilt again. A tighter
// balance moves every coordinate more often than the levels it saves are
// worth; the depth limit below keeps the tree short whatever the balance.
constexpr uint32_t HEAVY_PART = 4, HEAVY_WHOLE = 5;

// Cells smaller than this are not rebuilt for their balance: a chain of a few
// leaf splits costs less than the rebuilds that would undo it.
constexpr uint32_t SMALLEST_REBUILT = 64;

// Levels a subtree may grow per level of a median rebuild of its points.
constexpr double LIMIT_FACTOR = 1.2;

// See rebuildTooDeep.
constexpr uint64_t CHAIN_PART = 2, CHAIN_WHOLE = 3;

// The split cells on the way from the root down to a leaf, the root first.
// A way deeper than the room is not recorded: only a tree that may not be
// rebalanced grows so deep, and nothing is rebuilt from it.
struct Way {
  static constexpr int ROOM = 64;
  kotOctreeCell *cells[ROOM];
  int depth; // of the leaf
};

bool isLeaf(const kotOctreeCell *cell) { return cell->count >= 0; }

uint32_t childIndex(const float c[3], const float p[3]) {
  return 4 * (p[2] > c[2]) + 2 * (p[1] > c[1]) + (p[0] > c[0]);
}

uint32_t sizeOf(const kotOctreeCell *cell) {
  return isLeaf(cell) ? static_cast<uint32_t>(cell->count) : cell->size;
}

// Deepest level below a cell with n coordinates that an insertion may leave
// before the cell is rebuilt, when the tree as a whole is too deep.
int depthLimit(double n) {
  return static_cast<int>(LIMIT_FACTOR * std::log2(std::max(n + 1, 10.0) / 10)) + 2;
}

// The fewest coordinates of a cell whose depthLimit reaches each number of
// levels (none where it never does): the limit is asked of every cell on the
// way of many insertions, and a look-up here gives what the logarithm would.
constexpr int LEVELS_LISTED = 80;
const auto REACHED_FROM = [] {
  std::array<uint64_t, LEVELS_LISTED> from{};
  for (int levels = 0; levels < LEVELS_LISTED; levels++) {
    uint64_t low = 0, high = uint64_t{1} << 40; // the limit grows with the size
    if (depthLimit(static_cast<double>(high)) < levels) {
      from[levels] = UINT64_MAX;
      continue;
    }
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      if (depthLimit(static_cast<double>(middle)) >= levels)
        high = middle;
      else
        low = middle + 1;
    }
    from[levels] = low;
  }
  return from;
}();

// Whether `levels` below a cell of n coordinates are more than its limit.
bool deeperThanLimit(int levels, uint64_t n) {
  if (levels < 0 || levels >= LEVELS_LISTED) return levels > depthLimit(static_cast<double>(n));
  return n < REACHED_FROM[static_cast<size_t>(levels)];
}

// Whether a leaf `levels` deep is too deep for a group of n coordinates, so
// that the insertion rebuilds the smallest subtree too deep for its size (the
// whole tree at most): deeper than log2(n) + 2, or than the limit of the root
// for very large groups.
bool deeperThanTree(int levels, uint32_t n) {
  return levels > static_cast<int>(std::bit_width(uint64_t{n} + 1)) + 1 &&
         deeperThanLimit(levels, n);
}

// Whether a split cell, whose child on an insertion's way holds `child`
// coordinates, is to be rebuilt.
bool outOfBalance(const kotOctreeCell *cell, uint32_t child) {
  uint64_t size = cell->size;
  return size >= SMALLEST_REBUILT && 4 * size >= 5 * uint64_t{cell->built} &&
         HEAVY_WHOLE * uint64_t{child} > HEAVY_PART * size;
}

// Eight empty leaves below a cell being split.
void makeChildren(kotOctreeCell *cell) {
  for (kotOctreeCell *&child : cell->children) {
    child = kotOctreeCellAlloc();
    child->parent = cell;
  }
}

void freeTriangleRefs(kotOctreeCell *leaf) {
  while (kotUse *use = leaf->leaf.triangles) {
    leaf->leaf.triangles = use->next;
    ikotFree(use);
  }
}

// Every cell below and including `cell`, parents before children, with the
// splits a rebuild deferred made on the way.
template <typename F>
void eachCell(kotOctreeCell *cell, F f) {
  std::vector<kotOctreeCell *> stack{cell};
  while (!stack.empty()) {
    kotOctreeCell *c = stack.back();
    stack.pop_back();
    const bool split = ikotIsSplit(c);
    f(c);
    if (split)
      for (kotOctreeCell *child : c->children) stack.push_back(child);
  }
}

template <typename F>
void eachCoord(kotOctreeCell *cell, F f) {
  eachCell(cell, [&](kotOctreeCell *c) {
    if (!isLeaf(c)) return;
    for (kotCoord *coord = c->leaf.coords; coord;) {
      kotCoord *next = coord->next; // f may take the coordinate out
      f(coord);
      coord = next;
    }
  });
}

// A coordinate of a rebuild with its position beside it: the splits read the
// positions many times over, and from one array they do not wait on memory.
struct Entry {
  float position[3];
  uint32_t unused; // makes sixteen bytes from the position, read at once (see sortChildren)
  kotCoord *coord;
};
static_assert(offsetof(Entry, unused) == sizeof Entry::position, "sixteen bytes from the position");

// The coordinates of a leaf as entries, in list order, from `out` on (room
// for them first); the end of them. Every rebuilt coordinate passes here: its
// position is copied as sixteen bytes at once where the processor can, the
// padding after it landing in the unused field.
Entry *gather(const kotOctreeCell *leaf, Entry *out) {
  for (kotCoord *coord = leaf->leaf.coords; coord; coord = coord->next, out++) {
#if defined(__SSE2__)
    static_assert(offsetof(kotCoord, work) >= offsetof(kotCoord, position) + 16,
                  "sixteen bytes from the position");
    _mm_storeu_ps(out->position, _mm_loadu_ps(coord->position));
#else
    std::copy(coord->position, coord->position + 3, out->position);
#endif
    out->coord = coord;
  }
  return out;
}

// Arrays of a rebuild this large or larger have their pages backed in one
// call before they are written (kpgBackPages): blocks of this size come fresh
// from the system, and a fault a page costs more than the copying into it.
constexpr size_t BACKED_FROM = size_t{1} << 16; // bytes

void backLarge(const Entry *first, size_t count) {
  if (count * sizeof(Entry) >= BACKED_FROM) kpgBackPages(first, count * sizeof(Entry));
}

// The entries of a rebuild, in an array that is written without being
// cleared first. Most rebuilds take a few hundred coordinates: they share one
// array kept from each to the next (the largest that is not backed), which
// spares each of them a trip to the heap; a larger one is the rebuild's own.
struct Entries {
  static constexpr size_t KEPT = BACKED_FROM / sizeof(Entry) - 1;
  Entry *at = nullptr;
  size_t size = 0, room = 0;
  std::unique_ptr<Entry[]> own;

  void reserve(size_t n) {
    if (n <= room) return;
    if (n <= KEPT && !at) {
      // One a thread, so that groups rebuilt on two threads never share it.
      thread_local const std::unique_ptr<Entry[]> kept =
          std::make_unique_for_overwrite<Entry[]>(KEPT);
      at = kept.get();
      room = KEPT;
      return;
    }
    auto more = std::make_unique_for_overwrite<Entry[]>(n);
    std::copy(at, at + size, more.get());
    own = std::move(more);
    at = own.get();
    room = n;
  }
};

// Takes every coordinate below the cell into the entries, frees the cells
// below it and leaves it an empty leaf.
void collapse(kotOctreeCell *cell, Entries &entries) {
  entries.reserve(sizeOf(cell));
  backLarge(entries.at, entries.room);
  // Kept from one rebuild to the next on a thread, like the entries.
  thread_local std::vector<kotOctreeCell *> stack = [] {
    std::vector<kotOctreeCell *> room;
    room.reserve(8 * Way::ROOM); // as deep as a way may be without growing
    return room;
  }();
  stack.push_back(cell);
  while (!stack.empty()) {
    kotOctreeCell *c = stack.back();
    stack.pop_back();
    if (isLeaf(c)) {
      const size_t n = static_cast<size_t>(c->count);
      if (entries.size + n > entries.room)
        entries.reserve(std::max(2 * entries.room + KOT_LEAF_SIZE, entries.size + n));
      entries.size = static_cast<size_t>(gather(c, entries.at + entries.size) - entries.at);
      freeTriangleRefs(c);
    } else {
      for (kotOctreeCell *child : c->children) stack.push_back(child);
    }
    if (c != cell) ikotFree(c);
  }
  kotOctreeCell *parent = cell->parent;
  std::memset(static_cast<void *>(cell), 0, sizeof *cell);
  cell->parent = parent;
}

void makeLeaf(kotOctreeCell *cell, const Entry *entries, size_t n) {
  cell->count = static_cast<int32_t>(n);
  cell->leaf.coords = nullptr;
  for (size_t i = n; i-- > 0;) {
    entries[i].coord->next = cell->leaf.coords;
    cell->leaf.coords = entries[i].coord;
  }
}

// Split points of a rebuild: the mean, or per axis the median moved below the
// maximum where that separates anything.
void meanSplit(Entry *entries, size_t n, float split[3]) {
  double sum[3] = {};
  for (size_t i = 0; i < n; i++)
    for (int a = 0; a < 3; a++) sum[a] += entries[i].position[a];
  for (int a = 0; a < 3; a++) split[a] = static_cast<float>(sum[a] / static_cast<double>(n));
}

void medianSplit(Entry *entries, size_t n, float split[3]) {
  float low[3], top[3];
  for (int a = 0; a < 3; a++) low[a] = top[a] = entries[0].position[a];
  for (size_t i = 1; i < n; i++)
    for (int a = 0; a < 3; a++) {
      low[a] = std::min(low[a], entries[i].position[a]);
      top[a] = std::max(top[a], entries[i].position[a]);
    }
  for (int a = 0; a < 3; a++) {
    split[a] = top[a];
    if (!(low[a] < top[a])) continue; // a flat axis: nothing to separate
    auto less = [a](const Entry &x, const Entry &y) { return x.position[a] < y.position[a]; };
    Entry *middle = entries + (n - 1) / 2;
    std::nth_element(entries, middle, entries + n, less);
    float median = middle->position[a];
    if (median < top[a]) {
      split[a] = median;
      continue;
    }
    float below = low[a]; // the largest value under the maximum
    for (size_t i = 0; i < n; i++) {
      float v = entries[i].position[a];
      if (v < top[a] && v > below) below = v;
    }
    split[a] = below;
  }
}

// Split values tried per axis, as shares of a sample ordered on that axis. The
// medians of x and y cut a monotone arc at one place, into two children; x at
// a third and y at two thirds cut it into three, and a line through space cut
// at a quarter, a half and three quarters falls into four.
constexpr double SHARES[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75};
constexpr int CUTS = 5, MEDIAN_CUT = 2;
constexpr size_t SAMPLE = 16;
// Smaller cells split at their mean: a single pass, and near the leaves a
// level more or less matters little.
constexpr size_t SPREAD_FROM = 64;

// The points of a sample, one bit each, on the low side of each cut per axis:
// the children of a combination of cuts are intersections of these, counted
// a few instructions a child.
using Members = uint32_t;
static_assert(SAMPLE <= 16, "a bit for every point of a sample, two bytes in all");

// Bits set in each byte: a look-up costs less than counting where the
// processor has no instruction for it.
constexpr auto BITS = [] {
  std::array<uint8_t, 256> bits{};
  for (int i = 0; i < 256; i++) bits[i] = static_cast<uint8_t>(std::popcount(unsigned(i)));
  return bits;
}();

int members(Members set) { return BITS[set & 0xFF] + BITS[(set >> 8) & 0xFF]; }

// The four parts of a cut in x and a cut in y, whatever z, and their sizes.
struct Quarters {
  Members part[4];
  int size[4];
};

Quarters quartersOf(const Members (&low)[3][CUTS], Members all, int i, int j) {
  const Members x = low[0][i], y = low[1][j];
  Quarters q = {{x & y, ~x & y & all, x & ~y & all, ~x & ~y & all}, {}};
  for (int c = 0; c < 4; c++) q.size[c] = members(q.part[c]);
  return q;
}

// The largest child of the quarters cut by z.
int largestChild(const Quarters &q, Members z) {
  int largest = 0;
  for (int c = 0; c < 4; c++) {
    const int below = members(q.part[c] & z);
    largest = std::max({largest, below, q.size[c] - below});
  }
  return largest;
}

// An order of floats as unsigned integers (-0 before 0, which compare equal).
uint32_t orderOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// The cuts of one axis at the shares of a sample, and the points on or below
// each, found from one ordering of the sample.
void cutAxis(const float *values, size_t m, float cuts[CUTS], Members low[CUTS]) {
  uint64_t order[SAMPLE]; // the value's order above the point's number
  for (size_t i = 0; i < m; i++) order[i] = uint64_t{orderOf(values[i])} << 8 | i;
  std::sort(order, order + m);
  Members upTo[SAMPLE]; // the points of the first i + 1 in order
  Members seen = 0;
  for (size_t i = 0; i < m; i++) upTo[i] = seen |= Members{1} << (order[i] & 0xFF);
  for (int c = 0; c < CUTS; c++) {
    size_t at = static_cast<size_t>(SHARES[c] * (m - 1));
    cuts[c] = values[order[at] & 0xFF];
    while (at + 1 < m && values[order[at + 1] & 0xFF] == cuts[c]) at++; // equal ones too
    low[c] = upTo[at];
  }
}

// Of the combinations of the cuts, the one whose largest child holds the
// fewest points of an evenly spaced sample, the medians on a tie.
void spreadSplit(const Entry *entries, size_t n, float split[3]) {
  const size_t m = std::min(n, SAMPLE);
  float sample[3][SAMPLE]; // by axis, gathered once
  for (size_t i = 0; i < m; i++)
    for (int a = 0; a < 3; a++) sample[a][i] = entries[i * n / m].position[a];
  float cuts[3][CUTS];
  Members low[3][CUTS];
  for (int a = 0; a < 3; a++) cutAxis(sample[a], m, cuts[a], low[a]);
  const Members all = (Members{1} << m) - 1;
  // The cuts of an axis that differ from the one before, the only ones that
  // make a difference (a flat axis has one).
  int distinct[3][CUTS], count[3] = {};
  for (int a = 0; a < 3; a++)
    for (int c = 0; c < CUTS; c++)
      if (c == 0 || cuts[a][c] != cuts[a][c - 1]) distinct[a][count[a]++] = c;
  int best[3] = {MEDIAN_CUT, MEDIAN_CUT, MEDIAN_CUT};
  int fewest = largestChild(quartersOf(low, all, MEDIAN_CUT, MEDIAN_CUT), low[2][MEDIAN_CUT]);
  for (int i : std::span(distinct[0], count[0]))
    for (int j : std::span(distinct[1], count[1])) {
      const Quarters q = quartersOf(low, all, i, j);
      // A cut in z halves each quarter at best: when that cannot beat the
      // best so far, no cut in z can.
      if (count[2] > 1 && (*std::max_element(q.size, q.size + 4) + 1) / 2 >= fewest) continue;
      for (int k : std::span(distinct[2], count[2]))
        if (int largest = largestChild(q, low[2][k]); largest < fewest) {
          fewest = largest;
          best[0] = i, best[1] = j, best[2] = k;
        }
    }
  for (int a = 0; a < 3; a++) split[a] = cuts[a][best[a]];
}

// The entries of a cell being split, sorted into the lists of its children
// in their order, and counted there.
struct Children {
  kotCoord *list[8];
  size_t count[8];
};

// Sorts the entries by child index in one pass: the part of a rebuild that
// runs most often. The position and the field beside it make sixteen bytes,
// compared with the split point at once where the processor can. False when
// they all fall into one child.
bool sortChildren(const kotOctreeCell *cell, const Entry *first, size_t n, Children &children) {
  size_t count[8] = {}; // not the output, which the compiler would reload each time
  kotCoord *list[8];
  kotCoord **tail[8];
  for (int c = 0; c < 8; c++) tail[c] = &list[c];
#if defined(__SSE2__)
  const __m128 split = _mm_setr_ps(cell->split[0], cell->split[1], cell->split[2], 0);
  for (size_t i = 0; i < n; i++) {
    const __m128 p = _mm_loadu_ps(first[i].position);
    const uint32_t child = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(p, split)) & 7);
#else
  const float split[3] = {cell->split[0], cell->split[1], cell->split[2]};
  for (size_t i = 0; i < n; i++) {
    const uint32_t child = childIndex(split, first[i].position);
#endif
    *tail[child] = first[i].coord;
    tail[child] = &first[i].coord->next;
    count[child]++;
  }
  for (int c = 0; c < 8; c++) {
    *tail[c] = nullptr;
    children.list[c] = list[c];
    children.count[c] = count[c];
  }
  return std::count(count, count + 8, size_t{0}) < 7;
}

// Hands the sorted entries of a split cell to its children. A child too
// large for a leaf waits for its own split until it is first visited
// (ikotSplitDeferred).
void distribute(kotOctreeCell *cell, const Children &children) {
  for (int c = 0; c < 8; c++) {
    kotOctreeCell *child = cell->children[c];
    child->leaf.coords = children.list[c];
    child->count = static_cast<int32_t>(children.count[c]);
    child->size = children.count[c] > KOT_LEAF_SIZE ? static_cast<uint32_t>(children.count[c]) : 0;
  }
}

// Where a new point lies among the other entries of a rebuild, per axis:
// whether any lies above it, whether any lies below it, and the largest
// value under its own.
struct Arrival {
  bool above[3], below[3];
  float behind[3];
};

Arrival arrivalAmong(const Entry *first, size_t n, const float p[3]) {
  Arrival at;
#if defined(__SSE2__)
  // One pass of a rebuild over all its entries: the three axes at once.
  const __m128 point = _mm_setr_ps(p[0], p[1], p[2], 0);
  const __m128 lowest = _mm_set1_ps(-INFINITY);
  __m128 above = _mm_setzero_ps(), below = _mm_setzero_ps(), behind = lowest;
  for (size_t i = 0; i < n; i++) {
    const __m128 v = _mm_loadu_ps(first[i].position);
    const __m128 under = _mm_cmplt_ps(v, point);
    above = _mm_or_ps(above, _mm_cmpgt_ps(v, point));
    below = _mm_or_ps(below, under);
    const __m128 candidate = _mm_or_ps(_mm_and_ps(under, v), _mm_andnot_ps(under, lowest));
    behind = _mm_max_ps(candidate, behind); // an equal one keeps the first, as std::max
  }
  const int up = _mm_movemask_ps(above), down = _mm_movemask_ps(below);
  float largest[4];
  _mm_storeu_ps(largest, behind);
  for (int a = 0; a < 3; a++) {
    at.above[a] = up >> a & 1;
    at.below[a] = down >> a & 1;
    at.behind[a] = largest[a];
  }
#else
  for (int a = 0; a < 3; a++) {
    at.above[a] = at.below[a] = false;
    at.behind[a] = -INFINITY;
  }
  for (size_t i = 0; i < n; i++)
    for (int a = 0; a < 3; a++) {
      const float v = first[i].position[a];
      at.above[a] |= v > p[a];
      if (v < p[a]) {
        at.below[a] = true;
        at.behind[a] = std::max(at.behind[a], v);
      }
    }
#endif
  return at;
}

// Whether the new point lies beyond all the others along an axis (it has
// entries on one side only).
bool beyond(const Arrival &at, int a) { return at.above[a] != at.below[a]; }

// Points arriving in order go on past the newest one: a rebuild made by its
// insertion moves the cut of each axis along which it lies beyond all the
// other entries to just behind it, so that the child ahead, where the input
// goes on, starts with it alone and the cell takes in several times its size
// before it is out of balance again, while the entries behind wait whole for
// their split (which ordered input seldom asks for). True when a cut moved.
bool cutBehind(const Arrival &at, const float p[3], float split[3]) {
  bool moved = false;
  for (int a = 0; a < 3; a++) {
    if (!beyond(at, a)) continue; // p inside the others' range, or the axis flat
    split[a] = at.above[a] ? p[a] : at.behind[a];
    moved = true;
  }
  return moved;
}

// Whether the cuts behind the new point leave nothing for a spread or mean
// cut to decide: every other axis is flat, all the entries on the new point's
// value, where any cut at that value (which a spread or mean cut is) divides
// them alike.
bool behindOnly(const Arrival &at) {
  for (int a = 0; a < 3; a++)
    if (at.above[a] == at.below[a] && at.above[a]) return false;
  return true;
}

// Sets the split point of a cell over n entries and sorts them into its
// children; false when none separates them. A split that leaves more than
// three quarters of them in one child (a sample that misled, a mean drawn
// aside by a few far points) gives way to the medians, which halve every axis
// that is not flat. A rebuild made by the insertion of `arrival` cuts just
// behind it along each axis on which it lies beyond all the others (see
// cutBehind).
bool chooseSplit(kotOctreeCell *cell, Entry *first, size_t n, bool median, const float *arrival,
                 Children &children) {
  if (!median) {
    meanSplit(first, n, cell->split);
    return sortChildren(cell, first, n, children);
  }
  Arrival at{};
  if (arrival) at = arrivalAmong(first, n, arrival);
  if (arrival && behindOnly(at)) {
    std::copy(arrival, arrival + 3, cell->split);
    if (cutBehind(at, arrival, cell->split)) return sortChildren(cell, first, n, children);
  }
  if (n > SPREAD_FROM)
    spreadSplit(first, n, cell->split);
  else
    meanSplit(first, n, cell->split);
  if (arrival && cutBehind(at, arrival, cell->split)) return sortChildren(cell, first, n, children);
  if (sortChildren(cell, first, n, children) &&
      4 * *std::max_element(children.count, children.count + 8) <= 3 * n)
    return true;
  medianSplit(first, n, cell->split);
  return sortChildren(cell, first, n, children);
}

// Splits a cell one level over its entries, its children holding their
// coordinates as leaves; false when it stays a leaf (few entries, or none that
// a split point separates).
bool splitLevel(kotOctreeCell *cell, Entry *first, size_t n, bool median,
                const float *arrival = nullptr) {
  Children children;
  if (n <= KOT_LEAF_SIZE || !chooseSplit(cell, first, n, median, arrival, children)) {
    makeLeaf(cell, first, n);
    cell->size = 0;
    return false;
  }
  cell->count = -1;
  cell->size = cell->built = static_cast<uint32_t>(n);
  makeChildren(cell);
  distribute(cell, children);
  return true;
}

// Makes every split below a cell that waits, at the means of the coordinates.
void splitAllAtMeans(kotOctreeCell *cell, std::vector<Entry> &entries) {
  std::vector<kotOctreeCell *> stack{cell};
  while (!stack.empty()) {
    kotOctreeCell *c = stack.back();
    stack.pop_back();
    if (isLeaf(c)) {
      if (c->size == 0) continue;
      entries.resize(static_cast<size_t>(c->count));
      gather(c, entries.data());
      if (!splitLevel(c, entries.data(), entries.size(), false)) continue;
    }
    for (kotOctreeCell *child : c->children) stack.push_back(child);
  }
}

// A rebuild for the balance (`median`) splits the cell itself and defers the
// splits below it: a rebuilt cell's coordinates are moved once, not once for
// every level below it, and the parts that ordered input has left behind are
// split only when something comes back to them. kotOctreeRebuild builds every
// level at the means at once. `arrival`: the position whose insertion asked
// for the rebuild, or null.
void rebuild(kotOctreeCell *cell, bool median, const float *arrival = nullptr) {
  Entries entries;
  collapse(cell, entries);
  splitLevel(cell, entries.at, entries.size, median, arrival);
  if (!median) {
    std::vector<Entry> scratch;
    splitAllAtMeans(cell, scratch);
  }
}

// The child index of a coordinate in a split cell: a leaf split asks it of
// every coordinate of the leaf, the three comparisons at once where the
// processor can (the fourth lanes, the field after each, are dropped).
uint32_t childOfCoord(const kotOctreeCell *cell, const kotCoord *coord) {
#if defined(__SSE2__)
  static_assert(offsetof(kotCoord, work) >= offsetof(kotCoord, position) + 16,
                "sixteen bytes from the position");
  const __m128 p = _mm_loadu_ps(coord->position), split = _mm_loadu_ps(cell->split);
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(p, split)) & 7);
#else
  return childIndex(cell->split, coord->position);
#endif
}

// The sum over the coordinates of a list of their offsets from p per axis,
// in double precision; x and y side by side where the processor can (each
// lane rounds as the single sum would).
void sumOffsets(const kotCoord *list, const float p[3], double sum[3]) {
#if defined(__SSE2__)
  auto pairOf = [](const float *v) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v))));
  };
  const __m128d from = pairOf(p);
  __m128d xy = _mm_setzero_pd();
  double z = 0;
  for (const kotCoord *q = list; q; q = q->next) {
    xy = _mm_add_pd(xy, _mm_sub_pd(pairOf(q->position), from));
    z += static_cast<double>(q->position[2]) - p[2];
  }
  _mm_storeu_pd(sum, xy);
  sum[2] = z;
#else
  sum[0] = sum[1] = sum[2] = 0;
  for (const kotCoord *q = list; q; q = q->next)
    for (int a = 0; a < 3; a++) sum[a] += static_cast<double>(q->position[a]) - p[a];
#endif
}

// Splits a full leaf that just received `added` (at the head of its list).
void splitByInsertion(kotOctreeCell *leaf, kotCoord *added) {
  freeTriangleRefs(leaf);
  kotCoord *list = leaf->leaf.coords;
  const float *p = added->position;
  double sum[3];
  sumOffsets(added->next, p, sum); // the coordinates it held
  leaf->count = -1;
  for (int a = 0; a < 3; a++) leaf->split[a] = static_cast<float>(p[a] + ELEVENTH * sum[a]);
  makeChildren(leaf);
  uint32_t moved = 0;
  while (kotCoord *coord = list) {
    list = coord->next;
    kotOctreeCell *child = leaf->children[childOfCoord(leaf, coord)];
    coord->next = child->leaf.coords;
    child->leaf.coords = coord;
    child->count++;
    moved++;
  }
  leaf->size = leaf->built = moved;
}

// Counts `change` coordinates in every split cell above a leaf.
void countAbove(kotOctreeCell *leaf, int change) {
  for (kotOctreeCell *cell = leaf->parent; cell; cell = cell->parent) cell->size += change;
}

// The way from the root down to a leaf, read upwards from it: only an
// insertion that leaves a leaf too deep needs it, so no look-up records its way.
void wayTo(const kotOctreeCell *leaf, Way *way) {
  int depth = 0;
  for (kotOctreeCell *cell = leaf->parent; cell; cell = cell->parent) depth++;
  way->depth = depth;
  if (depth > Way::ROOM) return; // too deep to be rebalanced: no use for it
  for (kotOctreeCell *cell = leaf->parent; cell; cell = cell->parent) way->cells[--depth] = cell;
}

// Counts a new coordinate in every cell above a leaf it just split, on one
// walk to the root that also finds the highest of them out of balance (null
// when none, or when the way is too deep to be rebalanced) and the leaf's depth.
kotOctreeCell *countUpwards(const kotOctreeCell *split, int *depth) {
  kotOctreeCell *heavy = nullptr;
  int levels = 0;
  for (kotOctreeCell *cell = split->parent, *child = nullptr; cell; cell = cell->parent) {
    cell->size++;
    if (outOfBalance(cell, sizeOf(child ? child : split))) heavy = cell;
    child = cell;
    levels++;
  }
  *depth = levels;
  return levels > Way::ROOM ? nullptr : heavy; // its lower part would go unrecorded
}

// After `split`, at the end of a way, was split by the insertion of `arrival`
// and left its children too deep for the group's size: rebuilds the lowest
// cell of the way that is too deep for its own size, together with the cells
// above it that hold at most CHAIN_WHOLE / CHAIN_PART times as many
// coordinates. Points in scan order leave a chain of such cells behind their
// moving end, each a level that holds a few points, and one rebuild of the
// chain regains all of its levels at little more cost than its lowest cell.
void rebuildTooDeep(const Way &way, kotOctreeCell *split, const float *arrival) {
  if (way.depth >= Way::ROOM) return;
  for (int i = way.depth; i >= 0; i--) {
    kotOctreeCell *cell = i < way.depth ? way.cells[i] : split;
    if (deeperThanLimit(way.depth + 1 - i, cell->size)) {
      const uint64_t most = uint64_t{cell->size} * CHAIN_WHOLE / CHAIN_PART;
      while (i > 0 && way.cells[i - 1]->size <= most) cell = way.cells[--i];
      rebuild(cell, true, arrival);
      return;
    }
  }
}

// Takes a coordinate out of its leaf, or out of the group's loose list.
void unlinkCoord(kotGroup *group, kotCoord *coord) {
  kotOctreeCell *leaf = kotOctreeFindLeaf(group->root, coord->position);
  if (leaf && ikotRemoveFrom(&leaf->leaf.coords, coord)) {
    leaf->count--;
    group->coordinates--;
    countAbove(leaf, -1);
  } else {
    ikotRemoveFrom(&group->loose, coord);
  }
}

// Links a new coordinate into a leaf. A leaf that is not the one its position
// leads to (a caller's choice) is never rebuilt from: its way says nothing
// about where the coordinate belongs.
[[gnu::noinline]] void splitFull(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord, bool own);

void insertCoord(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord, bool own) {
  kotBoxGrow(&group->box, coord->position);
  coord->next = leaf->leaf.coords;
  leaf->leaf.coords = coord;
  group->coordinates++;
  if (leaf->count < KOT_LEAF_SIZE) {
    leaf->count++;
    countAbove(leaf, 1);
    return;
  }
  splitFull(group, leaf, coord, own);
}

// The rest of an insertion that found its leaf full, out of line: most
// insertions end above without needing the registers and the room it takes.
void splitFull(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord, bool own) {
  splitByInsertion(leaf, coord);
  int depth;
  kotOctreeCell *heavy = countUpwards(leaf, &depth);
  if (group->cellsHoldTriangles || !own) return; // a rebuild would drop the query lists
  if (heavy) {
    rebuild(heavy, true, coord->position);
  } else if (deeperThanTree(depth + 1, group->coordinates)) {
    Way way;
    wayTo(leaf, &way);
    rebuildTooDeep(way, leaf, coord->position);
  }
}

[[gnu::noinline]] kotOctreeCell *findLeafSplitting(kotOctreeCell *leaf, const float point[3]) {
  if (!ikotSplitDeferred(leaf)) return leaf;
  return kotOctreeFindLeaf(leaf, point);
}

} // namespace

kotCoord *kotCoordAlloc(void) { return ikotMake<kotCoord>(); }

kotOctreeCell *kotOctreeCellAlloc(void) { return ikotMake<kotOctreeCell>(); }

int kotOctreeChildIndex(const kotOctreeCell *cell, const float p[3]) {
  return childIndex(cell->split, p);
}

bool ikotSplitDeferred(kotOctreeCell *cell) {
  // Most of these splits are small and come on a look-up: on the stack
  // they cost no allocation.
  constexpr size_t ON_STACK = 512;
  Entry local[ON_STACK];
  std::vector<Entry> large;
  const size_t n = static_cast<size_t>(cell->count);
  if (n > ON_STACK) large.resize(n);
  Entry *entries = n > ON_STACK ? large.data() : local;
  gather(cell, entries);
  return splitLevel(cell, entries, n, true);
}

kotOctreeCell *kotOctreeFindLeaf(kotOctreeCell *cell, const float point[3]) {
#if defined(__SSE2__)
  // Every look-up is this loop: the three comparisons of a level at once.
  // The split point's fourth lane (the next field) is compared and dropped.
  static_assert(offsetof(kotOctreeCell, built) == offsetof(kotOctreeCell, split) + 12,
                "sixteen bytes from the split point");
  // A split cell always has its eight children, so only the start is tested
  // for null.
  if (!cell) return nullptr;
  const __m128 p = _mm_setr_ps(point[0], point[1], point[2], 0);
  while (!isLeaf(cell)) {
    const __m128 split = _mm_loadu_ps(cell->split);
    cell = cell->children[_mm_movemask_ps(_mm_cmpgt_ps(p, split)) & 7];
  }
#else
  if (!cell) return nullptr;
  while (!isLeaf(cell)) cell = cell->children[kotOctreeChildIndex(cell, point)];
#endif
  if (cell->size != 0) [[unlikely]]
    return findLeafSplitting(cell, point);
  return cell;
}

kotCoord *kotOctreeFindCoord(kotOctreeCell *leaf, const float point[3]) {
  if (!leaf || !isLeaf(leaf)) return nullptr;
  for (kotCoord *coord = leaf->leaf.coords; coord; coord = coord->next)
    if (std::memcmp(coord->position, point, sizeof coord->position) == 0) return coord;
  return nullptr;
}

void ikotInsertCoord(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord) {
  if (leaf) insertCoord(group, leaf, coord, true);
}

void kotOctreeInsertCoord(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord) {
  if (!group || !leaf || !coord || !isLeaf(leaf)) return;
  if (ikotIsSplit(leaf)) leaf = kotOctreeFindLeaf(leaf, coord->position); // split it deferred
  insertCoord(group, leaf, coord, kotOctreeFindLeaf(group->root, coord->position) == leaf);
}

kotBox kotOctreeChildBox(const kotBox *parent, const kotOctreeCell *cell, int index) {
  kotBox box = *parent;
  for (int a = 0; a < 3; a++) {
    if (index & (1 << a))
      box.min[a] = cell->split[a];
    else
      box.max[a] = cell->split[a];
  }
  return box;
}

int kotOctreeDepth(kotOctreeCell *cell) {
  int deepest = 0;
  std::vector<std::pair<kotOctreeCell *, int>> stack{{cell, 0}};
  while (!stack.empty()) {
    auto [c, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (ikotIsSplit(c))
      for (kotOctreeCell *child : c->children) stack.push_back({child, depth + 1});
  }
  return deepest;
}

int kotCoordMergeVertices(kotGroup *group, kotCoord *coord) {
  if (!group || !coord) return 1;
  for (kotVertex *q = coord->vertices; q;) {
    if (!q->uses) {
      kotVertex *next = q->next;
      kotVertexUnlink(q);
      kotAttributeTableFree(q->attributes);
      group->vertices--;
      ikotFree(q);
      q = next;
      continue;
    }
    for (kotVertex *s = q->next; s; s = s->next)
      if (s->format == q->format && ikotValuesMatch(s, q, false)) ikotReleaseUses(s, q);
    q = q->next;
  }
  if (coord->vertices) return 1;
  unlinkCoord(group, coord);
  ikotFree(coord);
  return 0;
}

void kotOctreeMergeVertices(kotGroup *group, kotOctreeCell *cell) {
  if (!group || !cell) return;
  eachCoord(cell, [&](kotCoord *coord) { kotCoordMergeVertices(group, coord); });
}

void kotCoordDelete(kotGroup *group, kotCoord *coord) {
  if (!coord) return;
  while (coord->vertices) kotVertexDelete(group, coord->vertices);
  ikotFree(coord);
}

void kotOctreeFree(kotGroup *group, kotOctreeCell *cell) {
  if (!cell) return;
  std::vector<kotOctreeCell *> stack{cell};
  while (!stack.empty()) {
    kotOctreeCell *c = stack.back();
    stack.pop_back();
    if (isLeaf(c)) {
      while (kotCoord *coord = c->leaf.coords) {
        c->leaf.coords = coord->next;
        kotCoordDelete(group, coord);
      }
      freeTriangleRefs(c);
    } else {
      for (kotOctreeCell *child : c->children) stack.push_back(child);
    }
    ikotFree(c);
  }
}

void kotOctreeAccumulateBBox(kotOctreeCell *cell, kotBox *box) {
  if (!cell || !box) return;
  eachCoord(cell, [&](kotCoord *coord) { kotBoxGrow(box, coord->position); });
}

void kotOctreeClearMarks(kotOctreeCell *cell) {
  if (!cell) return;
  eachCoord(cell, [](kotCoord *coord) { coord->work = nullptr; });
}

void kotOctreeRebuild(kotGroup *group, kotOctreeCell *cell) {
  if (!group || !cell) return;
  if (group->cellsHoldTriangles) {
    eachCell(group->root, [](kotOctreeCell *c) {
      if (isLeaf(c)) freeTriangleRefs(c);
    });
    group->cellsHoldTriangles = 0;
  }
  rebuild(cell, false);
}
