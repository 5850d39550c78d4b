// The joining of holes to the outer loop against a plain reading of the rule
// (every edge of the sequence for each hole's ray, every vertex for its
// bridge, the sequence spliced as an array): the same sequence to the bit on
// layouts full of ties, touching holes, edges run both ways, numbers too
// small to multiply and numbers the cells cannot map.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rk_geometry.h"

namespace {

// ---- the rule, step by step --------------------------------------------------------------

struct plain_hole {
  int first, count, leftmost;
  double x, y;
  bool done;
};

bool plain_crossing(const double *s, const double *e, double h, double *x) {
  const double y1 = s[1], y2 = e[1];
  if ((y2 - h) * (y1 - h) > 0) return false;
  if (std::fabs(y2 - y1) < 1e-6)
    *x = std::fabs(y1 - h) < std::fabs(y2 - h) ? s[0] : e[0];
  else
    *x = s[0] + (h - y1) * (e[0] - s[0]) / (y2 - y1);
  return true;
}

int plain_target(const std::vector<double> &pts, const std::vector<int> &ids, double b, double h) {
  const int n = static_cast<int>(ids.size());
  double v = -10000.0;
  int w = -1, u = -1;
  for (int m = 0; m < n; ++m) {
    const int s = m == 0 ? n - 1 : m - 1;
    double x;
    if (!plain_crossing(&pts[2 * s], &pts[2 * m], h, &x)) continue;
    const bool reversed = w >= 0 && ids[s] == ids[u] && ids[m] == ids[w];
    const bool downward = pts[2 * s + 1] > pts[2 * m + 1];
    const bool inside = v < x && x < b;
    if ((inside && (!reversed || downward)) || (!inside && reversed && downward))
      v = x, w = s, u = m;
  }
  if (w < 0) return -1;
  auto X = [&pts](int j) { return pts[2 * j]; };
  auto Y_ = [&pts](int j) { return pts[2 * j + 1]; };
  if (X(w) < b) {
    int cand = w;
    double Y = Y_(w);
    for (int j = 0; j < n; ++j)
      if (X(w) < X(j) && X(j) < b && h < Y_(j) && Y_(j) < Y &&
          (X(j) - v) * (Y - h) > (Y_(j) - h) * (X(w) - v))
        cand = j, Y = Y_(j);
    return cand;
  }
  int cand = u;
  double Y = Y_(u);
  for (int j = 0; j < n; ++j)
    if (X(u) < X(j) && X(j) < b && Y < Y_(j) && Y_(j) < h &&
        (X(j) - v) * (h - Y) > (h - Y_(j)) * (X(u) - v))
      cand = j, Y = Y_(j);
  return cand;
}

// Whether the corner at place `at` opens towards d: between the neighbours
// there of other ids, the polygon on the left.
bool plain_opens(const std::vector<double> &pts, const std::vector<int> &ids, int at,
                 const double *d) {
  const int n = static_cast<int>(ids.size());
  auto other = [&](int dir) {
    for (int j = (at + dir + n) % n, seen = 0; seen < n; j = (j + dir + n) % n, ++seen)
      if (ids[j] != ids[at]) return j;
    return -1;
  };
  const int p = other(-1), q = other(1);
  if (p < 0) return false;
  const double ax = pts[2 * p] - pts[2 * at], ay = pts[2 * p + 1] - pts[2 * at + 1];
  const double bx = pts[2 * q] - pts[2 * at], by = pts[2 * q + 1] - pts[2 * at + 1];
  const bool out = bx * d[1] - by * d[0] > 0, in = d[0] * ay - d[1] * ax > 0;
  return bx * ay - by * ax >= 0 ? out && in : out || in;
}

// The first place of id vid whose corner opens towards d, or -1.
int plain_opening(const std::vector<double> &pts, const std::vector<int> &ids, int vid,
                  const double *d) {
  for (int at = 0; at < static_cast<int>(ids.size()); ++at)
    if (ids[at] == vid && plain_opens(pts, ids, at, d)) return at;
  return -1;
}

// A hole whose leftmost vertex is already in the sequence joins at the first
// place of that id whose corner opens towards the hole, or -1.
int plain_shared(const std::vector<double> &pts, const std::vector<int> &ids,
                 const plain_hole &hole, const std::vector<double> &points,
                 const std::vector<int> &all_ids) {
  const int m = hole.first + hole.leftmost;
  double d[2] = {0, 0};
  for (int dir : {-1, 1})
    for (int k = 1; k < hole.count; ++k) {
      const int j = hole.first + (hole.leftmost + dir * k + hole.count) % hole.count;
      if (all_ids[j] == all_ids[m]) continue;
      const double ex = points[2 * j] - points[2 * m], ey = points[2 * j + 1] - points[2 * m + 1];
      if (std::hypot(ex, ey) > 0) d[0] += ex / std::hypot(ex, ey), d[1] += ey / std::hypot(ex, ey);
      break;
    }
  return plain_opening(pts, ids, all_ids[m], d);
}

// The joining place of a hole from the ray's rule: the rule's place, or when
// its corner does not open towards the hole, the first place of that id
// whose corner does (several bridges end at or pass through that point).
int plain_facing(const std::vector<double> &pts, const std::vector<int> &ids, int target, double b,
                 double h) {
  if (target < 0) return target;
  const double d[2] = {b - pts[2 * target], h - pts[2 * target + 1]};
  if (plain_opens(pts, ids, target, d)) return target;
  const int other = plain_opening(pts, ids, ids[target], d);
  return other < 0 ? target : other;
}

int plain_bridge(const gco_fsol_poly &poly, const std::vector<double> &points,
                 std::vector<double> &seq, std::vector<int> &ids) {
  const int outer = poly.loops[0];
  ids.assign(poly.loops + 1, poly.loops + 1 + outer);
  seq.assign(points.begin(), points.begin() + 2 * outer);
  std::vector<int> all_ids;
  std::vector<plain_hole> holes;
  const int *loop = poly.loops;
  for (int l = 0, first = 0; l < poly.nloops; ++l) {
    all_ids.insert(all_ids.end(), loop + 1, loop + 1 + loop[0]);
    if (l > 0) {
      plain_hole hole{first, loop[0], 0, 0, 0, false};
      for (int k = 0; k < hole.count; ++k)
        if (k == 0 || points[2 * (first + k)] < hole.x)
          hole.leftmost = k, hole.x = points[2 * (first + k)], hole.y = points[2 * (first + k) + 1];
      holes.push_back(hole);
    }
    first += loop[0];
    loop += loop[0] + 1;
  }
  double sentinel = points[0] + 1;
  for (const plain_hole &hole : holes)
    if (hole.count > 0 && sentinel - 0.1 < hole.x) sentinel = hole.x + 1;
  for (;;) {
    int i = -1;
    double smallest = sentinel;
    for (size_t k = 0; k < holes.size(); ++k)
      if (!holes[k].done && holes[k].count > 0 && holes[k].x < smallest)
        i = static_cast<int>(k), smallest = holes[k].x;
    if (i < 0) return 0;
    plain_hole &hole = holes[i];
    hole.done = true;
    const int shared = plain_shared(seq, ids, hole, points, all_ids);
    const int target = shared >= 0 ? shared
                                   : plain_facing(seq, ids, plain_target(seq, ids, hole.x, hole.y),
                                                  hole.x, hole.y);
    if (target < 0) return -1;
    std::vector<double> add_pts;
    std::vector<int> add_ids;
    auto add = [&](int at) {
      add_pts.insert(add_pts.end(), {points[2 * at], points[2 * at + 1]});
      add_ids.push_back(all_ids[at]);
    };
    for (int k = hole.leftmost; k < hole.count; ++k) add(hole.first + k);
    for (int k = 0; k <= hole.leftmost; ++k) add(hole.first + k);
    add_pts.insert(add_pts.end(), {seq[2 * target], seq[2 * target + 1]});
    add_ids.push_back(ids[target]);
    seq.insert(seq.begin() + 2 * (target + 1), add_pts.begin(), add_pts.end());
    ids.insert(ids.begin() + target + 1, add_ids.begin(), add_ids.end());
  }
}

// ---- layouts -------------------------------------------------------------------------------

// Loops of vertex ids over a pool of (x, y) points: a vertex used twice sits
// at one place, as the projection puts it.
struct layout {
  std::vector<double> pool;
  std::vector<std::vector<int>> loops;

  int point(double x, double y) {
    pool.push_back(x);
    pool.push_back(y);
    return static_cast<int>(pool.size() / 2) - 1;
  }
};

gco_fsol *solid_of(const layout &l) {
  auto *fsol = static_cast<gco_fsol *>(calloc(1, sizeof(gco_fsol)));
  fsol->type = 28;
  fsol->nverts = static_cast<int>(l.pool.size() / 2);
  fsol->verts = static_cast<double *>(calloc(3 * l.pool.size() / 2 + 3, sizeof(double)));
  for (size_t k = 0; k < l.pool.size() / 2; ++k)
    fsol->verts[3 * k] = l.pool[2 * k], fsol->verts[3 * k + 1] = l.pool[2 * k + 1];
  std::vector<int> packed;
  for (const auto &loop : l.loops) {
    packed.push_back(static_cast<int>(loop.size()));
    packed.insert(packed.end(), loop.begin(), loop.end());
  }
  fsol->npolys = 1;
  fsol->polys = static_cast<gco_fsol_poly *>(calloc(1, sizeof(gco_fsol_poly)));
  fsol->polys[0].normal[2] = 1;
  fsol->polys[0].nloops = static_cast<int>(l.loops.size());
  fsol->polys[0].loops = static_cast<int *>(malloc(packed.size() * sizeof(int)));
  std::copy(packed.begin(), packed.end(), fsol->polys[0].loops);
  return fsol;
}

void free_solid(gco_fsol *fsol) {
  free(fsol->polys[0].loops);
  free(fsol->polys);
  free(fsol->verts);
  free(fsol);
}

// The loops' points in loop order, as the projection hands them on.
std::vector<double> loop_points(const layout &l) {
  std::vector<double> pts;
  for (const auto &loop : l.loops)
    for (int v : loop) pts.insert(pts.end(), {l.pool[2 * v], l.pool[2 * v + 1]});
  return pts;
}

// Both joinings of the layout agree to the bit; returns the result code.
// The points are the layout's, or those given.
int expect_same_joining(const layout &l, const char *what, int seed,
                        const std::vector<double> *given = nullptr) {
  gco_fsol *fsol = solid_of(l);
  std::vector<double> points = given ? *given : loop_points(l), want_pts;
  std::vector<int> ids, want_ids;
  const int want = plain_bridge(fsol->polys[0], points, want_pts, want_ids);
  int n = static_cast<int>(points.size() / 2);
  const int got = bridge_polygon_holes(fsol, 0, points, ids, &n);
  free_solid(fsol);
  EXPECT_EQ(got, want) << what << " seed " << seed;
  if (got != 0 || want != 0) return got;
  EXPECT_EQ(n, static_cast<int>(want_ids.size())) << what << " seed " << seed;
  EXPECT_EQ(ids, want_ids) << what << " seed " << seed;
  EXPECT_TRUE(points.size() == want_pts.size() &&
              std::memcmp(points.data(), want_pts.data(), points.size() * sizeof(double)) == 0)
      << what << " seed " << seed;
  return got;
}

// Small integer coordinates: equal x and y everywhere, rays through
// vertices and along edges, holes sharing vertices with the outer loop and
// with each other, spikes that run an edge both ways.
layout tie_layout(std::mt19937 &rng) {
  layout l;
  auto coord = [&](int k) { return static_cast<double>(rng() % (k + 1)); };
  const int size = 4 + rng() % 12;
  std::vector<int> outer;
  const bool box = rng() % 4 != 0;
  if (box) {
    outer = {l.point(0, 0), l.point(size, 0), l.point(size, size), l.point(0, size)};
  } else {
    for (int k = 0, m = 3 + rng() % 8; k < m; ++k)
      outer.push_back(l.point(coord(size), coord(size)));
  }
  l.loops.push_back(outer);
  for (int hcount = rng() % 4 ? 16 + rng() % 40 : 1 + rng() % 15, i = 0; i < hcount; ++i) {
    std::vector<int> hole;
    for (int k = 0, m = 1 + rng() % 6; k < m; ++k) {
      const int shared = static_cast<int>(rng() % 5);
      if (shared == 0 && !l.pool.empty())
        hole.push_back(static_cast<int>(rng() % (l.pool.size() / 2)));
      else
        hole.push_back(box ? l.point(1 + coord(size - 2), 1 + coord(size - 2))
                           : l.point(coord(size), coord(size)));
      if (rng() % 9 == 0 && hole.size() >= 2) hole.push_back(hole[hole.size() - 2]); // a spike
    }
    l.loops.push_back(hole);
  }
  return l;
}

// The benchmark's family: a rectangle with a grid of square holes, here of
// random size, some of them shifted by half a unit, some vertices on a
// neighbour's line.
layout grid_layout(std::mt19937 &rng) {
  layout l;
  const int cols = 1 + rng() % 40, rows = 1 + rng() % 10;
  l.loops.push_back({l.point(0, 0), l.point(20.0 * cols, 0), l.point(20.0 * cols, 20.0 * rows),
                     l.point(0, 20.0 * rows)});
  const bool shift = rng() % 2;
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < rows; ++j) {
      const double x = 20.0 * i + 5 + (shift ? 0.5 * (rng() % 3) : 0);
      const double y = 20.0 * j + 5 + (shift ? 0.5 * (rng() % 3) : 0);
      l.loops.push_back(
          {l.point(x, y), l.point(x, y + 10), l.point(x + 10, y + 10), l.point(x + 10, y)});
    }
  if (rng() % 2) std::shuffle(l.loops.begin() + 1, l.loops.end(), rng);
  return l;
}

// Random doubles: no ties, bridges that cross earlier bridges.
layout real_layout(std::mt19937 &rng) {
  layout l;
  std::uniform_real_distribution<double> u(0, 100);
  l.loops.push_back({l.point(-1, -1), l.point(101, -1), l.point(101, 101), l.point(-1, 101)});
  for (int i = 0, hcount = 1 + rng() % 60; i < hcount; ++i) {
    const double cx = 3 + 0.94 * u(rng), cy = 3 + 0.94 * u(rng), r = 0.1 + u(rng) / 40;
    std::vector<int> hole;
    for (int k = 0, m = 3 + rng() % 5; k < m; ++k) {
      const double a = -2 * M_PI * k / m;
      hole.push_back(l.point(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    l.loops.push_back(hole);
  }
  return l;
}

TEST(HoleBridges, SameSequenceAsTheRuleOnLayoutsFullOfTies) {
  int joined = 0, failed = 0;
  for (int seed = 0; seed < 3000; ++seed) {
    std::mt19937 rng(seed);
    (expect_same_joining(tie_layout(rng), "ties", seed) == 0 ? joined : failed)++;
  }
  // Both outcomes occur often: holes that meet no edge and holes joined.
  EXPECT_GT(joined, 300);
  EXPECT_GT(failed, 100);
}

TEST(HoleBridges, SameSequenceAsTheRuleOnGridsAndRandomHoles) {
  for (int seed = 0; seed < 300; ++seed) {
    std::mt19937 rng(seed);
    EXPECT_EQ(expect_same_joining(grid_layout(rng), "grid", seed), 0);
    EXPECT_EQ(expect_same_joining(real_layout(rng), "real", seed), 0);
  }
}

// A vertex id that stands at two places with two different points (the
// projection never makes one, a caller may): the cells, which find the
// swapped edges by their ids, are not used, and the joining is the rule's.
TEST(HoleBridges, SameSequenceAsTheRuleWhenAnIdStandsAtTwoPlaces) {
  for (int seed = 0; seed < 200; ++seed) {
    std::mt19937 rng(seed);
    layout l = seed % 2 ? tie_layout(rng) : grid_layout(rng);
    if (l.loops.size() < 17) continue;
    const std::vector<double> points = loop_points(l);
    // A hole's vertex takes the id of a vertex of the outer loop or of
    // another hole, keeping its own point.
    std::vector<int> &hole = l.loops[1 + rng() % (l.loops.size() - 1)];
    const std::vector<int> &other = l.loops[rng() % l.loops.size()];
    hole[rng() % hole.size()] = other[rng() % other.size()];
    expect_same_joining(l, "moved id", seed, &points);
  }
}

// The layout's ids spread over a range of stride times the points: the
// unused ids name points at the origin that no loop uses.
layout spread_ids(const layout &l, int stride) {
  layout out;
  out.pool.assign(stride * l.pool.size(), 0.0);
  for (size_t v = 0; v < l.pool.size() / 2; ++v) {
    out.pool[2 * stride * v] = l.pool[2 * v];
    out.pool[2 * stride * v + 1] = l.pool[2 * v + 1];
  }
  for (const auto &loop : l.loops) {
    out.loops.emplace_back();
    for (int v : loop) out.loops.back().push_back(stride * v);
  }
  return out;
}

// Edges that run both ways between two ids, or twice the same way (spikes,
// bridges, holes sharing vertices), are found by their ids through a table
// of the ids' range when it is small beside the sequence, else through a
// table of keys: both give the rule's joining.
TEST(HoleBridges, SameSequenceAsTheRuleWhateverTheIdsRange) {
  for (int seed = 0; seed < 600; ++seed) {
    std::mt19937 rng(seed);
    const layout l = tie_layout(rng);
    if (l.loops.size() < 17) continue;
    for (int stride : {2, 9, 40}) expect_same_joining(spread_ids(l, stride), "spread", seed);
  }
}

// Scaled layouts: far from the origin, tiny (the straddle test's product of
// two differences rounds to 0 and counts as a crossing), huge, and with
// numbers the cells cannot map (every hole then looks at everything).
TEST(HoleBridges, SameSequenceAsTheRuleAtEveryScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int seed = 0; seed < 600; ++seed) {
    std::mt19937 rng(seed);
    layout l = seed % 2 ? tie_layout(rng) : grid_layout(rng);
    switch (seed % 6) {
      case 0: // near zero: y differences of 1e-170 multiply to nothing
        for (size_t k = 1; k < l.pool.size(); k += 2)
          if (l.pool[k] != 0 && rng() % 3 == 0) l.pool[k] = 1e-170 * (1 + rng() % 3);
        l.pool[1] = 1e6; // keeps the extent mappable
        break;
      case 1:
        for (double &c : l.pool) c = c * 1e-300;
        break;
      case 2:
        for (double &c : l.pool) c = c * 1e200;
        break;
      case 3:
        for (double &c : l.pool) c += 1e12;
        break;
      case 4:
        l.pool[2 * (rng() % (l.pool.size() / 2)) + rng() % 2] = rng() % 2 ? nan : inf;
        break;
      default:
        for (double &c : l.pool) c = c * 0.1 - 0.35;
    }
    expect_same_joining(l, "scaled", seed);
  }
}

} // namespace
