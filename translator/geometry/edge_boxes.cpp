// The float box tree over the edges of a 2-D chain (edge_boxes.h).
#include "edge_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// The large page of the system's address cache (x86-64, and most others).
constexpr size_t kLargePage = size_t(1) << 21;

edge_box_tree::node &node_at(edge_box_tree *tree, int level, int index) {
  return tree->nodes[tree->level_first[level] + index];
}

// The union of a node's four boxes: lo_x, lo_y, hi_x, hi_y.
struct lane_box {
  float at[4];
};
[[gnu::always_inline]] inline lane_box union_of(const edge_box_tree::node &n) {
  return {{std::min(std::min(n.lo_x[0], n.lo_x[1]), std::min(n.lo_x[2], n.lo_x[3])),
           std::min(std::min(n.lo_y[0], n.lo_y[1]), std::min(n.lo_y[2], n.lo_y[3])),
           std::max(std::max(n.hi_x[0], n.hi_x[1]), std::max(n.hi_x[2], n.hi_x[3])),
           std::max(std::max(n.hi_y[0], n.hi_y[1]), std::max(n.hi_y[2], n.hi_y[3]))}};
}

void set_lane(edge_box_tree::node &up, int lane, const lane_box &b) {
  up.lo_x[lane] = b.at[0], up.lo_y[lane] = b.at[1], up.hi_x[lane] = b.at[2],
  up.hi_y[lane] = b.at[3];
}

// The union of a node's four boxes into the lane of its parent that holds
// it; whether that lane changed.
[[gnu::always_inline]] inline bool lift(edge_box_tree *tree, int level, int index) {
  const lane_box b = union_of(node_at(tree, level, index));
  edge_box_tree::node &up = node_at(tree, level + 1, index / 4);
  const int lane = index % 4;
  if (up.lo_x[lane] == b.at[0] && up.lo_y[lane] == b.at[1] && up.hi_x[lane] == b.at[2] &&
      up.hi_y[lane] == b.at[3])
    return false;
  set_lane(up, lane, b);
  return true;
}

// The nodes above the leaves, from the leaves up, and the typical box size
// from the sum of the boxes' sizes. Every lane with a child is written,
// without the look whether it changed that an update needs.
void lift_all(edge_box_tree *tree, double sum) {
  tree->typical = tree->slots > 0 ? sum / tree->slots : 0;
  const int levels = static_cast<int>(tree->level_first.size());
  for (int level = 0; level + 1 < levels; ++level) {
    const edge_box_tree::node *from = tree->nodes.data() + tree->level_first[level];
    edge_box_tree::node *up = tree->nodes.data() + tree->level_first[level + 1];
    const int size = tree->level_first[level + 1] - tree->level_first[level];
    for (int index = 0; index < size; ++index)
      set_lane(up[index / 4], index % 4, union_of(from[index]));
  }
}

// The leaves of the chain's first slots, four at a time while the four edges'
// ends are points in order (none wraps round to point 0), adding their sizes
// to *sum slot by slot; the slots set. Rounding keeps the order, so the
// float of the smaller of two doubles is the smaller of their floats: each
// point is converted once, not once for each of its two edges, and the
// minimum and maximum take the same operand on ties as std::min and std::max.
int load_leaves(edge_box_tree *tree, const double *points, double *sum) {
#if defined(__SSE2__)
  const __m128d origin = _mm_loadu_pd(tree->origin);
  auto at = [points, origin](int k) { // x, y, 0, 0
    return _mm_cvtpd_ps(_mm_sub_pd(_mm_loadu_pd(points + 2 * k), origin));
  };
  int slot = 0;
  double total = *sum; // in a register: the stores of the boxes may alias *sum
  for (__m128 c0 = at(0); slot + 4 < tree->slots; slot += 4) {
    const __m128 c1 = at(slot + 1), c2 = at(slot + 2), c3 = at(slot + 3), c4 = at(slot + 4);
    const __m128 p01 = _mm_movelh_ps(c0, c1), p23 = _mm_movelh_ps(c2, c3);
    const __m128 p12 = _mm_movelh_ps(c1, c2), p34 = _mm_movelh_ps(c3, c4);
    const __m128 ax = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 ay = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 bx = _mm_shuffle_ps(p12, p34, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 by = _mm_shuffle_ps(p12, p34, _MM_SHUFFLE(3, 1, 3, 1));
    edge_box_tree::node &n = tree->nodes[slot / 4];
    const __m128 lx = _mm_min_ps(bx, ax), hx = _mm_max_ps(bx, ax);
    const __m128 ly = _mm_min_ps(by, ay), hy = _mm_max_ps(by, ay);
    _mm_store_ps(n.lo_x, lx), _mm_store_ps(n.hi_x, hx);
    _mm_store_ps(n.lo_y, ly), _mm_store_ps(n.hi_y, hy);
    const __m128 size_of = _mm_max_ps(_mm_sub_ps(hy, ly), _mm_sub_ps(hx, lx));
    const __m128d low = _mm_cvtps_pd(size_of), high = _mm_cvtps_pd(_mm_movehl_ps(size_of, size_of));
    total = _mm_cvtsd_f64(_mm_add_sd(_mm_set_sd(total), low)); // slot by slot, in order
    total += _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
    total += _mm_cvtsd_f64(high);
    total += _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
    c0 = c4;
  }
  *sum = total;
  return slot;
#else
  (void)tree, (void)points, (void)sum;
  return 0;
#endif
}

} // namespace

void advise_large_pages(void *data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < 2 * kLargePage) return; // not worth a call
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
  // Only advice: where large pages are not to be had, nothing changes.
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data, (void)bytes;
#endif
}

void *malloc_large(size_t count, size_t size) {
  if (size == 0 || count > SIZE_MAX / size) return nullptr;
  const size_t bytes = count * size;
  // What the heap keeps before a block of a mapping of its own, and a little
  // over: asked for whole large pages less that, the heap maps exactly whole
  // large pages, which the system lays on a large page bound.
  constexpr size_t kHeader = 32;
  // A list kept for long holds the rest of its last large page once that is
  // touched: on lists of half a large page or more, at most as much again.
  if (bytes < kLargePage / 2) return malloc(bytes);
  const size_t whole = (bytes + kHeader + kLargePage - 1) & ~(kLargePage - 1);
  void *block = malloc(whole - kHeader);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t at = reinterpret_cast<uintptr_t>(block), from = at & ~(kLargePage - 1);
  // Elsewhere (a heap that keeps no such bounds) it is left as it came.
  if (block && at - from <= kHeader) madvise(reinterpret_cast<void *>(from), whole, MADV_HUGEPAGE);
#endif
  return block;
}

bool edge_boxes_init(edge_box_tree *tree, int slots, const double *points, int count) {
  tree->slots = 0;
  if (count <= 0 || slots <= 0) return false;
  double lo[2] = {points[0], points[1]}, hi[2] = {points[0], points[1]};
  for (int k = 0; k < count; ++k)
    for (int axis = 0; axis < 2; ++axis) {
      const double v = points[2 * k + axis];
      if (!std::isfinite(v)) return false;
      lo[axis] = std::min(lo[axis], v);
      hi[axis] = std::max(hi[axis], v);
    }
  return edge_boxes_init_within(tree, slots, lo, hi);
}

bool edge_boxes_init_within(edge_box_tree *tree, int slots, const double lo[2], const double hi[2],
                            bool empty) {
  tree->slots = 0;
  if (slots <= 0) return false;
  double reach = 0;
  for (int axis = 0; axis < 2; ++axis) {
    tree->origin[axis] = lo[axis] + (hi[axis] - lo[axis]) / 2;
    reach = std::max(reach, std::max(hi[axis] - tree->origin[axis], tree->origin[axis] - lo[axis]));
  }
  if (!(reach < 1e15)) return false; // the margin grows with the square of the extent
  // A float keeps 24 bits: a few roundings of coordinates within reach, of the
  // unit normal and of its products stay below 1e-6 of reach.
  tree->slack = 1e-6 * reach + 1e-30;
  tree->level_first.clear();
  int total = 0;
  for (int size = (slots + 3) / 4;; size = (size + 3) / 4) {
    tree->level_first.push_back(total);
    total += size;
    if (size == 1) break;
  }
  reserve_large(tree->nodes, total);
  tree->nodes.resize(total);
  for (edge_box_tree::node &n : tree->nodes)
    for (int lane = 0; empty && lane < 4; ++lane) edge_boxes_clear_lane(&n, lane);
  tree->slots = slots;
  return true;
}

void edge_boxes_update(edge_box_tree *tree, int slot) {
  const int levels = static_cast<int>(tree->level_first.size());
  for (int level = 0, index = slot / 4; level + 1 < levels && lift(tree, level, index);
       ++level, index /= 4) {
  }
}

void edge_boxes_update_slots(edge_box_tree *tree, std::vector<int> *slots) {
  const int levels = static_cast<int>(tree->level_first.size());
  for (int s : *slots) {
    const edge_box_tree::node &leaf = tree->nodes[s / 4];
    const int at = s % 4;
    const float lx = leaf.lo_x[at], ly = leaf.lo_y[at], hx = leaf.hi_x[at], hy = leaf.hi_y[at];
    if (!(lx <= hx)) continue; // emptied: the lanes above still hold what it held
    // Every lane above one that holds the box holds that lane, so the box.
    for (int level = 0, index = s / 4; level + 1 < levels; ++level, index /= 4) {
      edge_box_tree::node &up = node_at(tree, level + 1, index / 4);
      const int lane = index % 4;
      if (up.lo_x[lane] <= lx && up.lo_y[lane] <= ly && up.hi_x[lane] >= hx && up.hi_y[lane] >= hy)
        break;
      up.lo_x[lane] = std::min(up.lo_x[lane], lx), up.lo_y[lane] = std::min(up.lo_y[lane], ly);
      up.hi_x[lane] = std::max(up.hi_x[lane], hx), up.hi_y[lane] = std::max(up.hi_y[lane], hy);
    }
  }
  slots->clear();
}

void edge_boxes_update_two(edge_box_tree *tree, int a, int b) {
  const int levels = static_cast<int>(tree->level_first.size());
  // Whether the node of a's path (b's) at this level changed, so that its
  // lane above must be lifted; from the node the paths share, one climb.
  bool up_a = true, up_b = true;
  for (int level = 0, ia = a / 4, ib = b / 4; level + 1 < levels; ++level, ia /= 4, ib /= 4) {
    if (ia == ib) {
      up_a = (up_a || up_b) && lift(tree, level, ia);
      up_b = false;
    } else {
      up_a = up_a && lift(tree, level, ia);
      up_b = up_b && lift(tree, level, ib);
    }
    if (!up_a && !up_b) return;
  }
}

void edge_boxes_rebuild(edge_box_tree *tree) {
  double sum = 0;
  for (int slot = 0; slot < tree->slots; ++slot) {
    const edge_box_tree::node &n = tree->nodes[slot / 4];
    const int lane = slot % 4;
    if (n.lo_x[lane] <= n.hi_x[lane])
      sum += std::max(n.hi_x[lane] - n.lo_x[lane], n.hi_y[lane] - n.lo_y[lane]);
  }
  lift_all(tree, sum);
}

namespace {

// Empties the lanes that no slot and no child fills, those of each level's
// last node (and the rest of that node): a tree whose slots are all set and
// then rebuilt needs no more clearing.
void clear_last_nodes(edge_box_tree *tree) {
  const int levels = static_cast<int>(tree->level_first.size());
  for (int level = 0; level < levels; ++level) {
    const int end =
        level + 1 < levels ? tree->level_first[level + 1] : tree->level_first[level] + 1;
    for (int lane = 0; lane < 4; ++lane) edge_boxes_clear_lane(&tree->nodes[end - 1], lane);
  }
}

} // namespace

void edge_boxes_shape_as(edge_box_tree *tree, const edge_box_tree &like) {
  tree->slots = like.slots;
  tree->level_first = like.level_first;
  tree->origin[0] = like.origin[0], tree->origin[1] = like.origin[1];
  tree->slack = like.slack;
  reserve_large(tree->nodes, like.nodes.size());
  tree->nodes.resize(like.nodes.size());
  if (tree->slots > 0) clear_last_nodes(tree);
}

void edge_boxes_load_chain(edge_box_tree *tree, const double *points) {
  const int slots = tree->slots;
  if (slots == 0) return;
  auto at = [tree, points](int k, float *x, float *y) {
    *x = static_cast<float>(points[2 * k] - tree->origin[0]);
    *y = static_cast<float>(points[2 * k + 1] - tree->origin[1]);
  };
  clear_last_nodes(tree); // the rest are all written below
  double sum = 0;
  const int from = load_leaves(tree, points, &sum);
  float ax, ay, bx, by;
  at(from, &ax, &ay);
  for (int slot = from; slot < slots; ++slot, ax = bx, ay = by) {
    at(slot + 1 == slots ? 0 : slot + 1, &bx, &by);
    edge_box_tree::node &n = tree->nodes[slot / 4];
    const int lane = slot % 4;
    n.lo_x[lane] = std::min(ax, bx), n.hi_x[lane] = std::max(ax, bx);
    n.lo_y[lane] = std::min(ay, by), n.hi_y[lane] = std::max(ay, by);
    sum += std::max(n.hi_x[lane] - n.lo_x[lane], n.hi_y[lane] - n.lo_y[lane]);
  }
  lift_all(tree, sum);
}

edge_boxes_query::edge_boxes_query(const edge_box_tree &tree, const double a[2], const double b[2],
                                   double margin, const double *direction) {
  const double ax = a[0] - tree.origin[0], ay = a[1] - tree.origin[1];
  const double bx = b[0] - tree.origin[0], by = b[1] - tree.origin[1];
  // The margin is widened a little too: it may dwarf the extent, and with it
  // the slack.
  const double widen = margin * (1 + 1e-6) + tree.slack;
  lo_x = static_cast<float>(std::min(ax, bx) - widen);
  lo_y = static_cast<float>(std::min(ay, by) - widen);
  hi_x = static_cast<float>(std::max(ax, bx) + widen);
  hi_y = static_cast<float>(std::max(ay, by) + widen);
  // Most segments are short beside the edges, and their test is the box
  // alone: the band below is read only by the test across.
  across = std::min(std::fabs(bx - ax), std::fabs(by - ay)) > 4 * tree.typical;
  if (!across) return;
  // The box widened by margin meets the segment's line when its corners'
  // values of n . p, widened by margin (|nx| + |ny|), straddle the line's.
  double unit_x = 0, unit_y = 0;
  if (direction) {
    unit_x = -direction[1], unit_y = direction[0];
  } else {
    const double dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
    if (length > 0 && std::isfinite(length)) unit_x = -dy / length, unit_y = dx / length;
  }
  const double level = unit_x * ax + unit_y * ay;
  const double band = widen * (std::fabs(unit_x) + std::fabs(unit_y)) + 2 * tree.slack;
  nx = static_cast<float>(unit_x);
  ny = static_cast<float>(unit_y);
  low = static_cast<float>(level - band);
  high = static_cast<float>(level + band);
}
