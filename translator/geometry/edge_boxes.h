// A box tree over the edges of a 2-D chain for the ear clipping of the planar
// triangulation: one leaf per slot (the edge leaving the vertex loaded in that
// slot), four children a node, each node holding its children's boxes side by
// side in floats so that one pass tests all four. Coordinates are held
// relative to the middle of the chain's extent; a query widens its test by a
// slack far beyond the float rounding, so the tree only ever passes too many
// edges on to the caller's exact test, never too few.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#include <vector>

#include "kpg_pages.h"

// Asks the system to back a long array, not yet touched, with large pages
// where it can: the ear clipping reaches its vertices in the order of their
// cuts' lengths, all over the polygon, and on a million vertices nearly every
// reach with small pages would first miss the address cache.
void advise_large_pages(void *data, size_t bytes);

// malloc of count elements of the given size for a block that the caller
// fills at once and hands on, to be let go with free: a long one is given a
// mapping of its own on large pages where the system has them, so that its
// first writes cost a fault of the system's a large page instead of one
// every 4 KB, each of them dear on a virtual machine.
void *malloc_large(size_t count, size_t size);

// Room for n elements, advised as above and backed when it is new.
template <typename T, typename Allocator>
void reserve_large(std::vector<T, Allocator> &v, size_t n) {
  if (v.capacity() >= n) return;
  v.reserve(n);
  advise_large_pages(v.data(), n * sizeof(T));
  kpgBackPages(v.data(), n * sizeof(T));
}

struct edge_box_tree {
  struct alignas(16) node {
    float lo_x[4], lo_y[4], hi_x[4], hi_y[4];
  };
  int slots = 0;
  std::vector<int> level_first; // first node of each level, the leaves' level first
  std::vector<node> nodes;
  double origin[2] = {0, 0};
  double slack = 0;   // added to every test: covers the float rounding
  double typical = 0; // the mean size of the edges' boxes as built
};

// Prepares the tree for the given slot count over points (x, y pairs) whose
// extent it measures, every box empty; false when some point is not finite
// or lies too far out for floats.
bool edge_boxes_init(edge_box_tree *tree, int slots, const double *points, int count);
// The same for points whose finite extent the caller has measured. With
// empty false the boxes are left as they stand (stale ones from an earlier
// chain included), for edge_boxes_load_chain, which sets every one.
bool edge_boxes_init_within(edge_box_tree *tree, int slots, const double lo[2], const double hi[2],
                            bool empty = true);
// Empties one lane of a node.
inline void edge_boxes_clear_lane(edge_box_tree::node *n, int lane) {
  constexpr float kEmpty = std::numeric_limits<float>::infinity();
  n->lo_x[lane] = n->lo_y[lane] = kEmpty;
  n->hi_x[lane] = n->hi_y[lane] = -kEmpty;
}
// Puts the box of edge a-b (as edge_boxes_set would hold it; empty for a
// null) in one lane of a node of the caller's. Inline, as the set below: a
// removal sets two leaves and a search makes a node of the changed edges, and
// calls into another unit cost as much again as the work.
inline void edge_boxes_lane(const edge_box_tree &tree, const double a[2], const double b[2],
                            edge_box_tree::node *n, int lane) {
  if (!a || !b) return edge_boxes_clear_lane(n, lane);
  const double ax = a[0] - tree.origin[0], ay = a[1] - tree.origin[1];
  const double bx = b[0] - tree.origin[0], by = b[1] - tree.origin[1];
  n->lo_x[lane] = static_cast<float>(std::min(ax, bx));
  n->lo_y[lane] = static_cast<float>(std::min(ay, by));
  n->hi_x[lane] = static_cast<float>(std::max(ax, bx));
  n->hi_y[lane] = static_cast<float>(std::max(ay, by));
}
// Sets the box of a slot's edge a-b, or empties it (a null); the nodes above
// are brought up to date by edge_boxes_update or edge_boxes_rebuild.
inline void edge_boxes_set(edge_box_tree *tree, int slot, const double a[2], const double b[2]) {
  edge_boxes_lane(*tree, a, b, &tree->nodes[slot / 4], slot % 4);
}
// Refreshes the nodes above a slot, stopping at the first that does not change.
void edge_boxes_update(edge_box_tree *tree, int slot);
// The same for every slot of a list (repeats allowed), which it leaves
// empty: the lanes above each slot are widened to hold its box, up to the
// first that holds it already, and never narrowed (a search then looks into
// a lane wider than its children for nothing, but finds the same edges).
// After an ear is clipped, most lanes above its two slots would only shrink:
// the first lane up mostly holds the new box, one test, where working out
// each node's union anew took four times the instructions.
void edge_boxes_update_slots(edge_box_tree *tree, std::vector<int> *slots);
// The same for two slots at once: above the node their paths share, one
// climb.
void edge_boxes_update_two(edge_box_tree *tree, int a, int b);
void edge_boxes_rebuild(edge_box_tree *tree);
// Gives tree the slots, levels and frame of like, with room for its nodes,
// the lanes that no slot and no child fills emptied and the rest left as
// they stand: for a caller that sets every slot and then rebuilds, in place
// of a copy of like that it would overwrite whole.
void edge_boxes_shape_as(edge_box_tree *tree, const edge_box_tree &like);
// The boxes of a closed chain of as many points as the tree has slots, the
// edge of slot k from point k to the next (the last to point 0), with the
// nodes above: edge_boxes_set on every slot and edge_boxes_rebuild, the same
// floats, in one pass that converts each point once. Every box is set, so
// the tree need not be emptied first.
void edge_boxes_load_chain(edge_box_tree *tree, const double *points);

// Segment a-b against the boxes widened by margin (and the slack): an axis
// test on x and y and, for a segment whose own box is wide both ways beside
// the edges' boxes, one across the segment.
struct edge_boxes_query {
  float lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0; // the segment's box, widened
  // Its unit normal and the band of n . p it sweeps, widened: worked out only
  // when the test across the segment is worth its cost (across).
  float nx = 0, ny = 0, low = 0, high = 0;
  bool across = false;
  edge_boxes_query() = default;
  // The segment's unit direction may be given, else it is worked out.
  edge_boxes_query(const edge_box_tree &tree, const double a[2], const double b[2], double margin,
                   const double *direction = nullptr);
  // One bit per child box that the segment meets.
  unsigned meets(const edge_box_tree::node &n) const {
    return across ? meets_as<true>(n) : meets_as<false>(n);
  }
  // The same, with the test across the segment fixed: a walk decides it once.
  template <bool Across>
  unsigned meets_as(const edge_box_tree::node &n) const {
    using v4f = float __attribute__((vector_size(16)));
    using v4i = int __attribute__((vector_size(16)));
    v4f lx, ly, hx, hy;
    std::memcpy(&lx, n.lo_x, sizeof lx);
    std::memcpy(&ly, n.lo_y, sizeof ly);
    std::memcpy(&hx, n.hi_x, sizeof hx);
    std::memcpy(&hy, n.hi_y, sizeof hy);
    v4i in = (lx <= hi_x) & (hx >= lo_x) & (ly <= hi_y) & (hy >= lo_y);
    if constexpr (Across) {
      // The corners of least and most n . p follow from the signs of n.
      const v4f least = nx * (nx < 0 ? hx : lx) + ny * (ny < 0 ? hy : ly);
      const v4f most = nx * (nx < 0 ? lx : hx) + ny * (ny < 0 ? ly : hy);
      in &= (least <= high) & (most >= low);
    }
#if defined(__SSE__)
    return static_cast<unsigned>(__builtin_ia32_movmskps(reinterpret_cast<__m128>(in)));
#else
    return (in[0] & 1) | (in[1] & 2) | (in[2] & 4) | (in[3] & 8);
#endif
  }
};

// The walk of edge_boxes_visit below, with the test across the segment fixed.
template <bool Across, typename Visit>
bool edge_boxes_walk(const edge_box_tree &tree, const edge_boxes_query &query, int start,
                     Visit &visit) {
  const int levels = static_cast<int>(tree.level_first.size());
  const edge_box_tree::node *nodes = tree.nodes.data();
  const int *level_first = tree.level_first.data();
  // Node indices are unsigned: a quarter and a lane are a shift and a mask.
  auto meets = [nodes, level_first, &query](int level, unsigned index) {
    return query.meets_as<Across>(nodes[level_first[level] + index]);
  };
  int level_of[128];
  unsigned node_of[128];
  // Every edge below the node (level, index) whose lane bits are in mask.
  auto below = [&](int level, unsigned index, unsigned mask) {
    int top = 0;
    for (;;) {
      for (; mask; mask &= mask - 1) {
        const unsigned child = 4 * index + __builtin_ctz(mask);
        if (level == 0) {
          if (visit(static_cast<int>(child))) return true;
        } else {
          level_of[top] = level - 1;
          node_of[top++] = child;
        }
      }
      if (top == 0) return false;
      --top;
      level = level_of[top];
      index = node_of[top];
      mask = meets(level, index);
    }
  };
  unsigned index = static_cast<unsigned>(start) / 4;
  if (below(0, index, meets(0, index))) return true;
  for (int level = 1; level < levels; ++level) {
    const unsigned from = 1u << (index % 4);
    index /= 4;
    if (below(level, index, meets(level, index) & ~from)) return true;
  }
  return false;
}

// Calls visit(slot) for every edge whose box meets the query's segment, in no
// fixed order, until visit answers true; answers whether one did. The walk
// starts at the leaf of slot start and climbs, turning aside into the other
// children that the segment meets: a short segment near that slot costs one
// node a level. (Fetching the path's nodes ahead gained nothing measurable
// even at 100,000 edges and cost 2-3 % of the clipping's instructions.)
template <typename Visit>
bool edge_boxes_visit(const edge_box_tree &tree, const edge_boxes_query &query, int start,
                      Visit visit) {
  if (tree.slots == 0) return false;
  return query.across ? edge_boxes_walk<true>(tree, query, start, visit)
                      : edge_boxes_walk<false>(tree, query, start, visit);
}

// One bit, 4 i + j, for each box i of node a that, widened, meets box j of
// node b: the sixteen tests in four passes of four.
inline unsigned edge_boxes_node_pairs(const edge_box_tree::node &a, const edge_box_tree::node &b,
                                      float widen) {
  using v4f = float __attribute__((vector_size(16)));
  using v4i = int __attribute__((vector_size(16)));
  v4f alx, aly, ahx, ahy, blx, bly, bhx, bhy;
  std::memcpy(&alx, a.lo_x, sizeof alx), std::memcpy(&aly, a.lo_y, sizeof aly);
  std::memcpy(&ahx, a.hi_x, sizeof ahx), std::memcpy(&ahy, a.hi_y, sizeof ahy);
  std::memcpy(&blx, b.lo_x, sizeof blx), std::memcpy(&bly, b.lo_y, sizeof bly);
  std::memcpy(&bhx, b.hi_x, sizeof bhx), std::memcpy(&bhy, b.hi_y, sizeof bhy);
  alx -= widen, aly -= widen, ahx += widen, ahy += widen;
  unsigned pairs = 0;
#pragma GCC unroll 4
  for (unsigned i = 0; i < 4; ++i) {
    const v4i in = (blx <= ahx[i]) & (bhx >= alx[i]) & (bly <= ahy[i]) & (bhy >= aly[i]);
#if defined(__SSE__)
    const unsigned lanes = __builtin_ia32_movmskps(reinterpret_cast<__m128>(in));
#else
    const unsigned lanes = (in[0] & 1) | (in[1] & 2) | (in[2] & 4) | (in[3] & 8);
#endif
    pairs |= lanes << (4 * i);
  }
  return pairs;
}

// The bits of edge_boxes_node_pairs of a node with itself for the pairs of
// its boxes that are not neighbours, (0, 2), (0, 3) and (1, 3): three tests
// in place of sixteen, for a chain's leaf, where the rest are passed over.
inline unsigned edge_boxes_leaf_far_pairs(const edge_box_tree::node &n, float widen) {
  auto meet = [&n, widen](int i, int j) {
    return n.lo_x[j] <= n.hi_x[i] + widen && n.hi_x[j] >= n.lo_x[i] - widen &&
           n.lo_y[j] <= n.hi_y[i] + widen && n.hi_y[j] >= n.lo_y[i] - widen;
  };
  return (meet(0, 2) ? 0x4u : 0u) | (meet(0, 3) ? 0x8u : 0u) | (meet(1, 3) ? 0x80u : 0u);
}

// Calls visit(a, b) for every pair of slots a < b whose boxes, one widened
// by margin (and the slack), meet, in no fixed order, until visit answers
// true or more pairs of nodes than *budget were looked at; answers whether
// it stopped early. The tree is walked against itself, a pair of nodes at a
// time, so that pairs far apart cost nothing. With skip_next set, the pairs
// of consecutive slots (s, s + 1), whose edges share a corner in a chain and
// so always meet, are passed over without taking anything off the budget: a
// chain's caller has nothing to learn from them, and they were most of the
// visits. A caller whose visit counts itself takes them off at once (for a
// chain of every slot live, one a slot but the last): the budget then runs
// out in this walk when it does in one that counts them as they come.
template <typename Visit>
bool edge_boxes_pairs(const edge_box_tree &tree, double margin, long *budget, Visit visit,
                      bool skip_next = false) {
  if (tree.slots == 0) return false;
  struct pair_at {
    int level;
    unsigned a, b;
  };
  const float widen = static_cast<float>(margin * (1 + 1e-6) + 2 * tree.slack);
  const edge_box_tree::node *nodes = tree.nodes.data();
  const int *level_first = tree.level_first.data();
  // The pairs of node pair (level, a, b): those of its boxes that meet.
  auto meeting = [&](int level, unsigned a, unsigned b) {
    const unsigned pairs =
        edge_boxes_node_pairs(nodes[level_first[level] + a], nodes[level_first[level] + b], widen);
    // A node against itself: each pair of its boxes once, and a leaf's box
    // not with itself.
    return a != b ? pairs : pairs & (level == 0 ? 0x08CEu : 0x8CEFu);
  };
  // The pairs of edges of the leaves a and b, handed on; true to stop. Leaves
  // are met from their parents' pair at once, not stacked, and inline (the
  // compiler kept a call, a tenth of the walk's cost on random polygons).
  auto leaves = [&](unsigned a, unsigned b) __attribute__((always_inline)) {
    if (--*budget < 0) return true;
    // Within a leaf (0, 1), (1, 2) and (2, 3); from a leaf to the next (3, 0).
    unsigned pairs = skip_next && a == b
                         ? edge_boxes_leaf_far_pairs(nodes[level_first[0] + a], widen)
                         : meeting(0, a, b);
    if (skip_next && b == a + 1) pairs &= ~0x1000u;
    for (; pairs; pairs &= pairs - 1) {
      const unsigned bit = __builtin_ctz(pairs);
      if (visit(static_cast<int>(4 * a + bit / 4), static_cast<int>(4 * b + bit % 4))) return true;
    }
    return false;
  };
  const int root = static_cast<int>(tree.level_first.size()) - 1;
  if (root == 0) return leaves(0, 0);
  // Depth first, a pair hands on at most 16 pairs a level down, so the stack
  // holds at most 15 of each level above the pair in hand: an int's worth of
  // slots has no more than 16 levels.
  pair_at todo[16 * 17];
  int top = 0;
  todo[top++] = {root, 0, 0};
  while (top > 0) {
    const pair_at at = todo[--top];
    if (--*budget < 0) return true;
    for (unsigned pairs = meeting(at.level, at.a, at.b); pairs; pairs &= pairs - 1) {
      const unsigned bit = __builtin_ctz(pairs), a = 4 * at.a + bit / 4, b = 4 * at.b + bit % 4;
      if (at.level > 1)
        todo[top++] = {at.level - 1, a, b};
      else if (leaves(a, b))
        return true;
    }
  }
  return false;
}
