// The float box tree of the ear clipping never loses an edge that the double
// box test widened by the margin passes (kotEdgeTreeQuery, the test the
// clipping's exact edge test relies on), at any scale and offset, also after
// edges are moved and cleared; it never passes a cleared edge.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edge_boxes.h"
#include "kot.h"

namespace {

struct chain_case {
  double scale, offset, margin;
};

class EdgeBoxes : public ::testing::TestWithParam<chain_case> {};

TEST_P(EdgeBoxes, PassesEveryEdgeTheWidenedDoubleBoxesPass) {
  const chain_case c = GetParam();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  const int n = 500;
  // A random walk, so that slot neighbours are near neighbours, with long
  // jumps now and then; the query segments join chain points (as cuts do)
  // or run anywhere.
  std::vector<double> pts;
  double x = 0, y = 0;
  for (int k = 0; k < n; ++k) {
    const double step = k % 50 ? 0.02 : 0.5;
    x += step * unit(random), y += step * unit(random);
    pts.push_back(c.offset + c.scale * x), pts.push_back(c.offset + c.scale * y);
  }
  std::vector<std::array<double, 4>> edge(n); // from, to
  std::vector<bool> live(n, true);
  auto put = [&](int s, int to, bool deferred, edge_box_tree *tree) {
    edge[s] = {pts[2 * s], pts[2 * s + 1], pts[2 * to], pts[2 * to + 1]};
    edge_boxes_set(tree, s, &edge[s][0], &edge[s][2]);
    if (!deferred) edge_boxes_update(tree, s);
  };
  edge_box_tree tree;
  ASSERT_TRUE(edge_boxes_init(&tree, n, pts.data(), n));
  for (int s = 0; s < n; ++s) put(s, (s + 1) % n, true, &tree);
  edge_boxes_rebuild(&tree);
  std::uniform_int_distribution<int> any(0, n - 1);
  for (int round = 0; round < 4; ++round) {
    for (int query = 0; query < 300; ++query) {
      const int i = any(random), j = query % 3 ? (i + 1 + query % 40) % n : any(random);
      double a[2] = {pts[2 * i], pts[2 * i + 1]}, b[2] = {pts[2 * j], pts[2 * j + 1]};
      if (query % 7 == 0) b[0] = a[0];  // upright
      if (query % 11 == 0) b[1] = a[1]; // flat
      const kotEdgeTreeQuery reference(a, b, c.margin);
      // The walk climbs from the segment's first end, or from anywhere.
      const edge_boxes_query q(tree, a, b, c.margin);
      std::vector<bool> seen(n, false), climbed(n, false);
      edge_boxes_visit(tree, q, i, [&](int s) {
        EXPECT_TRUE(live[s]) << "cleared edge " << s;
        seen[s] = true;
        return false;
      });
      edge_boxes_visit(tree, q, any(random), [&](int s) { return climbed[s] = true, false; });
      for (int s = 0; s < n; ++s) {
        if (!live[s]) continue;
        const double box[4] = {std::min(edge[s][0], edge[s][2]), std::min(edge[s][1], edge[s][3]),
                               std::max(edge[s][0], edge[s][2]), std::max(edge[s][1], edge[s][3])};
        if (!reference.meets(box)) continue;
        EXPECT_TRUE(seen[s]) << "edge " << s << " round " << round;
        EXPECT_TRUE(climbed[s]) << "edge " << s << " round " << round << " from " << i;
      }
    }
    // Move some edges on past their next slot, as a clipped ear does, and
    // clear the slots they pass (the second end may be a slot gone since:
    // its point stays).
    for (int s = round; s + 2 < n; s += 9) {
      if (!live[s] || !live[s + 1]) continue;
      live[s + 1] = false;
      edge_boxes_set(&tree, s + 1, nullptr, nullptr);
      put(s, s + 2, true, &tree);
      edge_boxes_update(&tree, s + 1);
      edge_boxes_update(&tree, s);
    }
    // And some live edges to far points, which their nodes must grow to.
    for (int s = round + 4; s < n; s += 13)
      if (live[s]) put(s, any(random), false, &tree);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, EdgeBoxes,
                         ::testing::Values(chain_case{1, 0, 2e-6}, chain_case{1e-4, 0, 2e-6},
                                           chain_case{1e4, 0, 1e-2}, chain_case{1, 1e6, 2e-6},
                                           chain_case{1e3, -1e5, 0}));

// A random walk of n points with long jumps now and then, its closed chain's
// edges in a tree (every seventh slot cleared when asked), and their boxes:
// x0, y0, x1, y1, empty when cleared.
struct walk_chain {
  std::vector<double> pts;
  std::vector<std::array<double, 4>> box;
  edge_box_tree tree;

  walk_chain(int n, bool clear) : box(n) {
    std::mt19937 random(n);
    std::uniform_real_distribution<double> unit(-1, 1);
    double x = 0, y = 0;
    for (int k = 0; k < n; ++k) {
      const double step = k % 50 ? 0.02 : 0.5;
      x += step * unit(random), y += step * unit(random);
      pts.push_back(x), pts.push_back(y);
    }
    EXPECT_TRUE(edge_boxes_init(&tree, n, pts.data(), n));
    for (int s = 0; s < n; ++s) {
      const double *a = &pts[2 * s], *b = &pts[2 * ((s + 1) % n)];
      const bool cleared = clear && s % 7 == 3;
      edge_boxes_set(&tree, s, cleared ? nullptr : a, cleared ? nullptr : b);
      box[s] = cleared ? std::array<double, 4>{1, 1, -1, -1}
                       : std::array<double, 4>{std::min(a[0], b[0]), std::min(a[1], b[1]),
                                               std::max(a[0], b[0]), std::max(a[1], b[1])};
    }
    edge_boxes_rebuild(&tree);
  }
  // How far apart two boxes lie, along the axis where they lie farther.
  double gap(int a, int b) const {
    return std::max(std::max(box[a][0] - box[b][2], box[b][0] - box[a][2]),
                    std::max(box[a][1] - box[b][3], box[b][1] - box[a][3]));
  }
  bool live(int s) const { return box[s][0] <= box[s][2]; }
};

// The walk of the tree against itself hands on every pair of live edges whose
// boxes, one widened by the margin, meet, each once with the lower slot
// first, and no pair that lies apart by more than the margin and the float
// slack; a visit that answers true, or a budget that runs out, stops it. The
// sizes reach one to six levels, with partly filled nodes and cleared slots.
TEST(EdgeBoxesPairs, HandsOnEveryPairOfMeetingBoxesOnce) {
  for (int n : {1, 2, 4, 5, 16, 17, 63, 300, 1100}) {
    walk_chain chain(n, true);
    const edge_box_tree &tree = chain.tree;
    const double margin = 1e-3;
    std::vector<std::vector<bool>> seen(n, std::vector<bool>(n, false));
    long budget = 1L << 40;
    EXPECT_FALSE(edge_boxes_pairs(tree, margin, &budget, [&](int a, int b) {
      EXPECT_LT(a, b) << n;
      EXPECT_FALSE(seen[a][b]) << "pair " << a << " " << b << " twice, n " << n;
      EXPECT_LE(chain.gap(a, b), margin + 1e-5) << "pair " << a << " " << b << " apart, n " << n;
      seen[a][b] = true;
      return false;
    }));
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        if (chain.live(a) && chain.live(b) && chain.gap(a, b) <= margin) {
          EXPECT_TRUE(seen[a][b]) << "pair " << a << " " << b << " lost, n " << n;
        }
    if (n < 300) continue;
    int visits = 0;
    EXPECT_TRUE(edge_boxes_pairs(tree, margin, &budget, [&](int, int) { return ++visits == 5; }));
    EXPECT_EQ(visits, 5);
    budget = 20;
    EXPECT_TRUE(edge_boxes_pairs(tree, margin, &budget, [](int, int) { return false; }));
    EXPECT_LT(budget, 0);
  }
}

// Passing over the pairs of consecutive slots leaves every other pair handed
// on, and takes nothing off the budget for them: the walk that hands them on
// to a visit that counts itself uses as much more as there are such pairs,
// so a budget less their count runs out when it does in that walk. On chains
// with cleared slots too, whose consecutive pairs are fewer.
TEST(EdgeBoxesPairs, PassesOverConsecutiveSlotsFree) {
  for (int n : {2, 4, 5, 16, 17, 63, 300, 1100}) {
    walk_chain chain(n, n % 2 == 0);
    std::vector<std::pair<int, int>> all, skipping;
    long budget_all = 1L << 40, budget_skipping = budget_all;
    auto collect = [](std::vector<std::pair<int, int>> &into, long &budget) {
      return [&into, &budget](int a, int b) {
        into.emplace_back(a, b);
        return --budget < 0;
      };
    };
    EXPECT_FALSE(edge_boxes_pairs(chain.tree, 1e-3, &budget_all, collect(all, budget_all), false));
    EXPECT_FALSE(edge_boxes_pairs(chain.tree, 1e-3, &budget_skipping,
                                  collect(skipping, budget_skipping), true));
    const long consecutive = std::count_if(all.begin(), all.end(),
                                           [](const auto &p) { return p.second == p.first + 1; });
    if (n % 2 == 1) { // every slot live: all of them meet
      EXPECT_EQ(consecutive, n - 1) << n;
    }
    EXPECT_EQ(budget_skipping - consecutive, budget_all) << n;
    std::erase_if(all, [](const std::pair<int, int> &p) { return p.second == p.first + 1; });
    std::sort(all.begin(), all.end());
    std::sort(skipping.begin(), skipping.end());
    EXPECT_EQ(skipping, all) << n;
    const long used = (1L << 40) - budget_all;
    for (long budget : {used - 1, used}) { // one short, and just enough
      long left = budget - consecutive;
      std::vector<std::pair<int, int>> some;
      EXPECT_EQ(edge_boxes_pairs(chain.tree, 1e-3, &left, collect(some, left), true), budget < used)
          << n;
    }
  }
}

// Loading a closed chain at once gives the very floats, and the same typical
// size, that setting every slot and rebuilding gives, for chains that fill
// their last leaf or not, far from the origin or across it; also into a tree
// not emptied first, whose nodes still hold the boxes of a longer chain.
// Both trees hold the same boxes in every lane, the same typical size.
void expect_same_boxes(const edge_box_tree &a, const edge_box_tree &b, const std::string &what) {
  EXPECT_EQ(a.typical, b.typical) << what;
  ASSERT_EQ(a.nodes.size(), b.nodes.size()) << what;
  for (size_t i = 0; i < b.nodes.size(); ++i)
    for (int lane = 0; lane < 4; ++lane) {
      const edge_box_tree::node &x = a.nodes[i], &y = b.nodes[i];
      EXPECT_TRUE(x.lo_x[lane] == y.lo_x[lane] && x.lo_y[lane] == y.lo_y[lane] &&
                  x.hi_x[lane] == y.hi_x[lane] && x.hi_y[lane] == y.hi_y[lane])
          << "node " << i << " lane " << lane << ", " << what;
    }
}

// Refreshing the nodes above a list of changed slots at once leaves every
// node around what its children hold (a lane that still holds them is left
// as it is: an edge that shrinks or goes leaves its nodes' boxes wider than
// a rebuild makes them), and a search visits the very slots that it visits
// in the rebuilt tree: for lists of slots in any order with repeats, slots
// moved (to far points too) and cleared, a slot or many, in trees of one to
// six levels.
TEST(EdgeBoxesUpdateSlots, KeepsEveryNodeAroundWhatItsChildrenHold) {
  for (int n : {1, 3, 5, 17, 64, 300, 1100})
    for (int changes : {1, 2, 7, 40, 400}) {
      walk_chain chain(n, false);
      std::mt19937 random(n + changes);
      std::uniform_int_distribution<int> any(0, n - 1);
      std::vector<int> slots;
      for (int c = 0; c < changes; ++c) {
        const int s = any(random), to = c % 3 ? (s + 2) % n : any(random);
        if (c % 5 == 4)
          edge_boxes_set(&chain.tree, s, nullptr, nullptr);
        else
          edge_boxes_set(&chain.tree, s, &chain.pts[2 * s], &chain.pts[2 * to]);
        slots.push_back(s);
        if (c % 4 == 1) slots.push_back(s); // a repeat, as a slot changed twice
      }
      edge_box_tree rebuilt = chain.tree;
      edge_boxes_rebuild(&rebuilt);
      edge_boxes_update_slots(&chain.tree, &slots);
      EXPECT_TRUE(slots.empty());
      const edge_box_tree &tree = chain.tree;
      const std::string what = std::to_string(n) + " slots, " + std::to_string(changes);
      ASSERT_EQ(tree.nodes.size(), rebuilt.nodes.size()) << what;
      for (size_t i = 0; i < tree.nodes.size(); ++i)
        for (int lane = 0; lane < 4; ++lane) {
          const edge_box_tree::node &x = tree.nodes[i], &y = rebuilt.nodes[i];
          if (!(y.lo_x[lane] <= y.hi_x[lane])) continue; // nothing below to hold
          EXPECT_TRUE(x.lo_x[lane] <= y.lo_x[lane] && x.lo_y[lane] <= y.lo_y[lane] &&
                      x.hi_x[lane] >= y.hi_x[lane] && x.hi_y[lane] >= y.hi_y[lane])
              << "node " << i << " lane " << lane << ", " << what;
        }
      for (int query = 0; query < 50; ++query) {
        const int i = any(random), j = query % 2 ? (i + 3) % n : any(random);
        const edge_boxes_query q(tree, &chain.pts[2 * i], &chain.pts[2 * j], 1e-3);
        std::vector<int> seen, want;
        edge_boxes_visit(tree, q, i, [&seen](int s) { return seen.push_back(s), false; });
        edge_boxes_visit(rebuilt, q, i, [&want](int s) { return want.push_back(s), false; });
        std::sort(seen.begin(), seen.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(seen, want) << what << ", query " << query;
      }
    }
}

TEST(EdgeBoxesLoadChain, BuildsTheTreeThatSettingEverySlotBuilds) {
  walk_chain longer(1500, false);
  for (int n : {1, 2, 3, 4, 5, 17, 64, 300, 1100})
    for (double offset : {0.0, -0.25, 1e6}) {
      walk_chain chain(n, false);
      for (double &v : chain.pts) v = offset + v * (offset > 1 ? 1e-3 : 1);
      edge_box_tree set, loaded = longer.tree;
      ASSERT_TRUE(edge_boxes_init(&set, n, chain.pts.data(), n));
      const bool empty = offset != 0; // the stale boxes stay for the chains about the origin
      double lo[2] = {chain.pts[0], chain.pts[1]}, hi[2] = {lo[0], lo[1]};
      for (size_t k = 0; k < chain.pts.size(); ++k)
        lo[k % 2] = std::min(lo[k % 2], chain.pts[k]),
               hi[k % 2] = std::max(hi[k % 2], chain.pts[k]);
      ASSERT_TRUE(edge_boxes_init_within(&loaded, n, lo, hi, empty));
      for (int s = 0; s < n; ++s)
        edge_boxes_set(&set, s, &chain.pts[2 * s], &chain.pts[2 * ((s + 1) % n)]);
      edge_boxes_rebuild(&set);
      edge_boxes_load_chain(&loaded, chain.pts.data());
      expect_same_boxes(loaded, set,
                        "n " + std::to_string(n) + " offset " + std::to_string(offset));
    }
}

// Clipping a chain down vertex by vertex, in random order: the removed
// slot's box cleared and its previous live slot's edge run on to the next,
// both climbed at once, leaves every node the union of its children, as a
// rebuild from the leaves makes it. The previous live slot is in the same
// leaf at first and in ever farther subtrees later, and its new edge may
// reach beyond its node's old box.
TEST(EdgeBoxesUpdateTwo, KeepsTheTreeARebuildMakes) {
  for (int n : {5, 16, 70, 600}) {
    walk_chain chain(n, false);
    std::vector<int> next(n), prev(n), order(n);
    for (int s = 0; s < n; ++s) next[s] = (s + 1) % n, prev[s] = (s + n - 1) % n, order[s] = s;
    std::shuffle(order.begin(), order.end(), std::mt19937(n));
    for (int left = n, i = 0; left > 1; --left, ++i) {
      const int k = order[i], p = prev[k], q = next[k];
      next[p] = q, prev[q] = p;
      edge_boxes_set(&chain.tree, k, nullptr, nullptr);
      edge_boxes_set(&chain.tree, p, &chain.pts[2 * p], &chain.pts[2 * q]);
      edge_boxes_update_two(&chain.tree, k, p);
      edge_box_tree rebuilt = chain.tree;
      edge_boxes_rebuild(&rebuilt);
      rebuilt.typical = chain.tree.typical;
      expect_same_boxes(chain.tree, rebuilt,
                        "n " + std::to_string(n) + " removed " + std::to_string(i + 1) + " slot " +
                            std::to_string(k));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A tree given the shape of another, over the stale boxes of a longer or a
// shorter chain (or none), and then set slot by slot, some slots emptied,
// and rebuilt, is the tree that the same settings build from scratch.
TEST(EdgeBoxesShapeAs, TakesTheShapeThatSettingEverySlotFills) {
  walk_chain longer(1500, false), shorter(6, false);
  for (int n : {1, 3, 4, 5, 17, 64, 300, 1100})
    for (const edge_box_tree *stale :
         std::vector<const edge_box_tree *>{&longer.tree, &shorter.tree, nullptr}) {
      walk_chain chain(n, true);
      edge_box_tree shaped = stale ? *stale : edge_box_tree();
      edge_boxes_shape_as(&shaped, chain.tree);
      EXPECT_EQ(shaped.slots, chain.tree.slots);
      EXPECT_EQ(shaped.level_first, chain.tree.level_first);
      EXPECT_EQ(shaped.origin[0], chain.tree.origin[0]);
      EXPECT_EQ(shaped.slack, chain.tree.slack);
      for (int s = 0; s < n; ++s) {
        const bool cleared = s % 7 == 3;
        const double *a = &chain.pts[2 * s], *b = &chain.pts[2 * ((s + 1) % n)];
        edge_boxes_set(&shaped, s, cleared ? nullptr : a, cleared ? nullptr : b);
      }
      edge_boxes_rebuild(&shaped);
      expect_same_boxes(shaped, chain.tree, "n " + std::to_string(n));
    }
}

TEST(EdgeBoxesInit, RefusesPointsFloatsCannotHold) {
  edge_box_tree tree;
  const double fine[6] = {0, 0, 1, 0, 0, 1};
  EXPECT_TRUE(edge_boxes_init(&tree, 3, fine, 3));
  for (double bad : {double(NAN), double(INFINITY), 1e20}) {
    const double pts[6] = {0, 0, bad, 0, 0, 1};
    EXPECT_FALSE(edge_boxes_init(&tree, 3, pts, 3)) << bad;
  }
}

// A block of the size asked for, below and beyond the point where it gets a
// mapping of its own, that free lets go (the sanitizer build checks every
// byte written and the free); a size whose bytes overflow gives none.
TEST(MallocLarge, GivesTheBlockAskedForOrNone) {
  for (size_t count :
       {size_t(0), size_t(1), size_t(21845), size_t(21846), size_t(43690), size_t(100001)}) {
    auto *block = static_cast<unsigned char *>(malloc_large(count, 48));
    ASSERT_TRUE(count == 0 || block) << count;
    for (size_t i = 0; i < 48 * count; ++i) block[i] = static_cast<unsigned char>(i);
    size_t sum = 0;
    for (size_t i = 0; i < 48 * count; i += 4093) sum += block[i] == static_cast<unsigned char>(i);
    EXPECT_EQ(sum, (48 * count + 4092) / 4093) << count;
    free(block);
  }
  EXPECT_EQ(malloc_large(SIZE_MAX / 8, 16), nullptr);
}

} // namespace
