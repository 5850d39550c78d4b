// Joining a polygon's holes to its outer loop by bridge edges. The rule looks
// at the whole current sequence for every hole (its ray against every edge,
// its candidates among every vertex, its splice moving the rest), which on a
// part with thousands of holes costs more than all the ear clipping after it.
// Here the sequence is a list linked both ways whose nodes carry order labels,
// and its edges and points sit in a grid of cells, so that a hole looks only
// at the cells along its ray and in its bridge's box; the answers are those of
// the rule, comparison for comparison, taken in the sequence's order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "rk_geometry.h"

namespace {

struct hole_info {
  int first; // position of its first vertex in the projected points
  int count;
  int leftmost; // position within the hole
  double x, y;
};

void describe_holes(const gco_fsol_poly &poly, const std::vector<double> &pts,
                    std::vector<hole_info> &holes) {
  holes.clear();
  const int *loop = poly.loops;
  int first = loop[0];
  loop += loop[0] + 1;
  for (int l = 1; l < std::abs(poly.nloops); ++l) {
    hole_info hole{first, loop[0], 0, 0, 0};
    for (int k = 0; k < hole.count; ++k)
      if (k == 0 || pts[2 * (first + k)] < hole.x) {
        hole.leftmost = k;
        hole.x = pts[2 * (first + k)];
        hole.y = pts[2 * (first + k) + 1];
      }
    holes.push_back(hole);
    first += loop[0];
    loop += loop[0] + 1;
  }
}

// The holes in the order they are joined: leftmost vertex first, ties to the
// lower hole number; a hole at or beyond the sentinel (or without a number
// for its x) is never joined.
void joining_order(const std::vector<hole_info> &holes, double first_x,
                   std::vector<std::pair<double, int>> &keys, std::vector<hole_info> &order) {
  double sentinel = first_x + 1;
  for (const hole_info &hole : holes)
    if (hole.count > 0 && sentinel - 0.1 < hole.x) sentinel = hole.x + 1;
  // Sorted as pairs of x and hole number (the stable order), which move for a
  // third of the cost of a stable sort of the records.
  keys.clear();
  for (size_t i = 0; i < holes.size(); ++i)
    if (holes[i].count > 0 && holes[i].x < sentinel)
      keys.emplace_back(holes[i].x, static_cast<int>(i));
  std::sort(keys.begin(), keys.end());
  order.clear();
  for (const auto &key : keys) order.push_back(holes[key.second]);
}

// The crossing of the leftward ray from (b, h) with the edge from s to e of
// the sequence, or false when the edge does not straddle h.
bool ray_crossing(const double *s, const double *e, double h, double *x) {
  const double y1 = s[1], y2 = e[1];
  if ((y2 - h) * (y1 - h) > 0) return false;
  if (std::fabs(y2 - y1) < 1e-6)
    *x = std::fabs(y1 - h) < std::fabs(y2 - h) ? s[0] : e[0];
  else
    *x = s[0] + (h - y1) * (e[0] - s[0]) / (y2 - y1);
  return true;
}

// Open addressing from 64-bit keys to the first node of a chain.
struct key_table {
  std::unique_ptr<uint64_t[]> keys; // a slot's key is written when it is taken
  std::vector<int> heads;           // -1: empty
  uint64_t mask = 0;
  int shift = 64;

  void init(size_t count) {
    size_t size = 16;
    shift = 60;
    while (size < 2 * count) size *= 2, --shift;
    keys = std::make_unique_for_overwrite<uint64_t[]>(size);
    heads.assign(size, -1);
    mask = size - 1;
  }
  size_t slot(uint64_t key) const {
    size_t i = (key * 0x9E3779B97F4A7C15ull) >> shift;
    while (heads[i] >= 0 && keys[i] != key) i = (i + 1) & mask;
    return i;
  }
  int find(uint64_t key) const { return heads[slot(key)]; }
  // The chain's head, to be replaced by the caller (-1 when new).
  int &at(uint64_t key) {
    const size_t i = slot(key);
    keys[i] = key;
    return heads[i];
  }
};

uint64_t pair_key(int from, int to) {
  return uint64_t{static_cast<uint32_t>(from)} << 32 | static_cast<uint32_t>(to);
}

// The order labels of the linked sequence grow along it from node 0; an
// insertion takes the middle of its gap, and where there is none the
// smallest aligned range of labels around it that is sparse enough (the
// larger the range, the lower the density asked) is spread out evenly, the
// ordered-list labelling of Bender et al.: a few nodes an insertion over all.
constexpr uint64_t kLabelEnd = uint64_t{1} << 62;

// Without cells the sequence is kept as plain arrays in its order, spliced
// in place: a few holes move it a few times. With cells, every node's
// entries are written as it is added or linked, before they are read, so the
// arrays are not filled first (on 10,000 holes the filling was a tenth of
// the joining's instructions).
struct sequence {
  std::vector<double> xy;
  std::vector<int> id;
  std::unique_ptr<int[]> next, prev;
  std::unique_ptr<uint64_t[]> label;
  int size = 0;

  void init(size_t nodes) {
    xy.reserve(2 * nodes), id.reserve(nodes);
    next = std::make_unique_for_overwrite<int[]>(nodes);
    prev = std::make_unique_for_overwrite<int[]>(nodes);
    label = std::make_unique_for_overwrite<uint64_t[]>(nodes);
  }
  int add(const double *p, int vid) {
    xy.push_back(p[0]), xy.push_back(p[1]);
    id.push_back(vid);
    return size++;
  }
  double x(int k) const { return xy[2 * k]; }
  double y(int k) const { return xy[2 * k + 1]; }
};

void spread_labels(sequence &s, int c) {
  const uint64_t lo = s.label[c];
  int a = c, z = s.next[c];
  uint64_t count = 2;
  double sparse = 1; // 1.5^-i
  for (int i = 1;; ++i) {
    const uint64_t size = uint64_t{1} << i, base = lo & ~(size - 1);
    sparse /= 1.5;
    while (a != 0 && s.label[s.prev[a]] >= base) a = s.prev[a], ++count;
    while (s.next[z] != 0 && s.label[s.next[z]] < base + size) z = s.next[z], ++count;
    if (static_cast<double>(count) > static_cast<double>(size) * sparse && size < kLabelEnd)
      continue;
    const uint64_t gap = size / count;
    uint64_t l = base;
    for (int k = a;; k = s.next[k], l += gap) {
      s.label[k] = l;
      if (k == z) return;
    }
  }
}

void link_after(sequence &s, int c, int y) {
  const int z = s.next[c];
  s.next[c] = y, s.prev[y] = c, s.next[y] = z, s.prev[z] = y;
  const uint64_t lo = s.label[c], hi = z == 0 ? kLabelEnd : s.label[z];
  if (hi - lo >= 2)
    s.label[y] = lo + (hi - lo) / 2;
  else
    spread_labels(s, c);
}

// Cells over the polygon's extent, each with the edges that may cross a ray
// in it (an edge is filed by the vertex it ends at) and the points in it.
struct cell_grid {
  double x0 = 0, y0 = 0, sx = 0, sy = 0; // cells a unit
  int nx = 1, ny = 1;
  double last_col = 0, last_row = 0; // nx - 1 and ny - 1, for the clamp
  std::vector<int> edge_head;
  // Per entry, written as it is made: the node filed, the cell's entry before.
  std::unique_ptr<int[]> entry_node, entry_next;
  int entries = 0;
  size_t room = 0;
  std::vector<int> point_head;
  std::unique_ptr<int[]> point_next; // written as a point is filed

  // Every t here is a number (the extent is finite and mappable, its scale
  // too), so the clamp needs no branch: 4 instructions instead of 9, on the
  // few calls of each edge filed and each cell walked.
  static int index(double t, double last) { return static_cast<int>(std::clamp(t, 0.0, last)); }
  int col(double x) const { return index((x - x0) * sx, last_col); }
  int row(double y) const { return index((y - y0) * sy, last_row); }
};

bool mappable(double lo, double hi) {
  const double far = 1e150;
  return lo >= -far && hi <= far && (hi == lo || hi - lo >= 1e-100);
}

void size_grid(cell_grid &g, const double *box, size_t nodes) {
  const double w = box[1] - box[0], h = box[3] - box[2], n = static_cast<double>(nodes);
  g.x0 = box[0], g.y0 = box[2];
  if (w > 0 && h > 0)
    g.nx = static_cast<int>(std::clamp(std::round(std::sqrt(n * w / h)), 1.0, n));
  else
    g.nx = w > 0 ? static_cast<int>(n) : 1;
  g.ny = h > 0 ? static_cast<int>(std::clamp(std::round(n / g.nx), 1.0, n)) : 1;
  g.sx = w > 0 ? g.nx / w : 0;
  g.sy = h > 0 ? g.ny / h : 0;
  g.last_col = g.nx - 1, g.last_row = g.ny - 1;
}

// Room for the given number of entries, out of line: the filing of an edge
// checks once a row instead of twice a cell as push_back would.
[[gnu::noinline]] void grow_entries(cell_grid &g, size_t entries) {
  g.room = std::max(entries, 2 * g.room);
  for (std::unique_ptr<int[]> *list : {&g.entry_node, &g.entry_next}) {
    std::unique_ptr<int[]> more = std::make_unique_for_overwrite<int[]>(g.room);
    std::copy_n(list->get(), g.entries, more.get());
    *list = std::move(more);
  }
}

// Files the node in the row's cells c0 to c1.
void file_in_row(cell_grid &g, int r, int c0, int c1, int node) {
  if (const size_t need = static_cast<size_t>(g.entries) + (c1 - c0 + 1); need > g.room)
    grow_entries(g, need);
  for (int c = c0; c <= c1; ++c) {
    const size_t cell = static_cast<size_t>(r) * g.nx + c;
    g.entry_node[g.entries] = node;
    g.entry_next[g.entries] = g.edge_head[cell];
    g.edge_head[cell] = g.entries++;
  }
}

// Files the edge from s into node m in every cell where the ray of a hole
// may cross it. Its y range is widened beyond the rounding of the rule's
// straddle test, whose product of two tiny differences may round to 0; a
// steep edge over several rows goes only into the cells of its part in each
// (with a tenth of a row and far more than the crossing's rounding to spare).
void file_edge(cell_grid &g, const double *s, const double *e, int m) {
  const double ylo = std::min(s[1], e[1]), yhi = std::max(s[1], e[1]);
  const double xlo = std::min(s[0], e[0]), xhi = std::max(s[0], e[0]);
  const double slack = 1e-9 * (std::fabs(xlo) + std::fabs(xhi));
  const int r0 = g.row(ylo - (0x1p-536 + std::fabs(ylo) * 0x1p-50));
  const int r1 = g.row(yhi + (0x1p-536 + std::fabs(yhi) * 0x1p-50));
  const bool steep = r1 > r0 + 1 && std::fabs(e[1] - s[1]) >= 1e-6;
  if (!steep) { // the same columns in every row
    const int c0 = g.col(xlo - slack), c1 = g.col(xhi + slack);
    for (int r = r0; r <= r1; ++r) file_in_row(g, r, c0, c1, m);
    return;
  }
  for (int r = r0; r <= r1; ++r) {
    const double y_a = std::clamp(g.y0 + (r - 0.1) / g.sy, ylo, yhi);
    const double y_b = std::clamp(g.y0 + (r + 1.1) / g.sy, ylo, yhi);
    const double x_a = s[0] + (y_a - s[1]) * (e[0] - s[0]) / (e[1] - s[1]);
    const double x_b = s[0] + (y_b - s[1]) * (e[0] - s[0]) / (e[1] - s[1]);
    const double a = std::max(xlo, std::min(x_a, x_b)), b = std::min(xhi, std::max(x_a, x_b));
    file_in_row(g, r, g.col(a - slack), g.col(b + slack), m);
  }
}

struct crossing {
  int from, m; // the edge from node from into node m
  double x;
  int group; // its class of edges with the same or swapped ids, or -1
};

struct id_group {
  double lo, hi; // the class's crossings
};

// The working state of one polygon's bridging. Without cells (a few holes,
// where filing every edge would cost more than the walks it saves, or
// numbers the cells cannot map: not finite, far out, an extent too thin, one
// vertex id at two places) each hole walks the whole sequence in order.
// The range of a polygon's ids, and whether tables over it stand in for key
// tables: where the range is at most eight times the nodes, as on most
// polygons, one load an id instead of a hash and a probe.
struct id_span {
  int lo = 0;
  size_t range = 0;
  bool direct = false;
};

struct bridging {
  sequence seq;
  bool cells = false;
  cell_grid grid;
  id_span ids;
  // The edges by their ends' ids, chained by node: when the ids' span is
  // direct, by the id they leave, per id (an id is left by one edge or by
  // the few of its bridges: the chain is short); else by (from id, to id).
  // Most edges are never looked up (only those the rays cross), so a table
  // filled for each costs more than the chains' few extra steps.
  std::vector<int> leaving;
  key_table edges;
  // Per node, written as its edge is filed: the next edge of its chain, the
  // last query that met its edge.
  std::unique_ptr<int[]> same_key, seen;
  int query = 0;
  std::vector<crossing> met;
  std::vector<id_group> groups;
  std::vector<int> order;
  // The polygon's ids loop after loop, its holes as loaded and as joined.
  std::vector<int> all_ids;
  std::vector<hole_info> holes, joins;
  std::vector<std::pair<double, int>> keys;
  std::vector<int> places; // for grid_fits, by id when direct
};

// Sets kept bridging data as a new polygon needs it: the lists that are
// read before they are filled emptied, the rest set as new.
void restart(bridging &B) {
  B.seq.xy.clear(), B.seq.id.clear();
  B.seq.size = 0;
  B.cells = false;
  B.grid.entries = 0;
  B.query = 0;
  B.all_ids.clear();
}

// The bridging of the last holed polygon, kept by the thread for the next,
// as the triangulation keeps its working data: the hole of a small polygon
// made and let go some nine lists, which cost as much as the rest of its
// bridging. Those of a polygon of more than kKeptUpTo nodes, or whose cells
// took more than kCellsKeptUpTo entries (one long thin extent: every edge
// across it files in each of a row of cells, whatever the node count), are let
// go after it, so that one huge polygon does not hold its memory for the rest
// of the run.
constexpr size_t kKeptUpTo = size_t(1) << 17;
constexpr size_t kCellsKeptUpTo = 8 * kKeptUpTo;

bool holds_much(const bridging &B) {
  return B.seq.xy.capacity() > 2 * kKeptUpTo || B.grid.room > kCellsKeptUpTo ||
         B.grid.edge_head.capacity() > kCellsKeptUpTo || B.places.capacity() > kCellsKeptUpTo ||
         B.leaving.capacity() > kCellsKeptUpTo;
}

struct bridging_lease {
  bridging &B;
  bridging_lease() : B(kept()) { restart(B); }
  ~bridging_lease() {
    if (holds_much(B)) B = bridging();
  }
  bridging_lease(const bridging_lease &) = delete;
  bridging_lease &operator=(const bridging_lease &) = delete;
  static bridging &kept() {
    thread_local bridging kept_bridging;
    return kept_bridging;
  }
};

// The chain that holds the edges from id `from` to id `to`: its head.
int &edge_chain(bridging &B, int from, int to) {
  return B.ids.direct ? B.leaving[from - B.ids.lo] : B.edges.at(pair_key(from, to));
}

// The first edge into id `to` of a chain, from node k on, or -1: in a chain
// by the id left, those into other ids are passed over.
int edge_into(const bridging &B, int k, int to) {
  while (k >= 0 && B.seq.id[k] != to) k = B.same_key[k];
  return k;
}

// The first edge from id `from` to id `to`, or -1.
int first_edge(const bridging &B, int from, int to) {
  return edge_into(B, B.ids.direct ? B.leaving[from - B.ids.lo] : B.edges.find(pair_key(from, to)),
                   to);
}

void add_edge(bridging &B, int m) {
  const int s = B.seq.prev[m];
  file_edge(B.grid, &B.seq.xy[2 * s], &B.seq.xy[2 * m], m);
  int &head = edge_chain(B, B.seq.id[s], B.seq.id[m]);
  B.same_key[m] = head;
  B.seen[m] = 0;
  head = m;
}

void add_point(bridging &B, int k) {
  cell_grid &g = B.grid;
  const size_t cell = static_cast<size_t>(g.row(B.seq.y(k))) * g.nx + g.col(B.seq.x(k));
  B.grid.point_next[k] = g.point_head[cell];
  g.point_head[cell] = k;
}

// Notes the edge into m when the ray crosses it; false when it does not.
[[gnu::always_inline]] inline bool meet(bridging &B, int m, double h, int group, double b,
                                        double *inside) {
  B.seen[m] = B.query;
  double x;
  if (!ray_crossing(&B.seq.xy[2 * B.seq.prev[m]], &B.seq.xy[2 * m], h, &x)) return false;
  B.met.push_back({B.seq.prev[m], m, x, group});
  if (-10000.0 < x && x < b && !(x <= *inside)) *inside = x;
  if (group >= 0) {
    B.groups[group].lo = std::min(B.groups[group].lo, x);
    B.groups[group].hi = std::max(B.groups[group].hi, x);
  }
  return true;
}

// An edge with the same or swapped ids as another can take the best
// crossing from it (the rule's reversed edge): such edges are met together.
void meet_class(bridging &B, int m, double h, double b, double *inside) {
  if (!meet(B, m, h, -1, b, inside)) return;
  const int from = B.seq.id[B.seq.prev[m]], to = B.seq.id[m];
  const int swapped = first_edge(B, to, from);
  if (swapped < 0) return;
  const int group = static_cast<int>(B.groups.size());
  const double x = B.met.back().x;
  B.met.back().group = group;
  B.groups.push_back({x, x});
  for (const auto &[head, into] :
       {std::pair{first_edge(B, from, to), to}, std::pair{swapped, from}})
    for (int k = head; k >= 0; k = edge_into(B, B.same_key[k], into))
      if (B.seen[k] != B.query) meet(B, k, h, group, b, inside);
}

void scan_cell(bridging &B, int r, int c, double b, double h, double *inside) {
  const cell_grid &g = B.grid;
  for (int i = g.edge_head[static_cast<size_t>(r) * g.nx + c]; i >= 0; i = g.entry_next[i])
    if (B.seen[g.entry_node[i]] != B.query) meet_class(B, g.entry_node[i], h, b, inside);
}

// Lowers the bound until no class of edges has crossings on both sides of
// it.
double below_classes(const bridging &B, double bound) {
  for (bool lowered = true; lowered;) {
    lowered = false;
    for (const id_group &g : B.groups)
      if (g.lo < bound && g.hi >= bound) bound = g.lo, lowered = true;
  }
  return bound;
}

// Walks the ray's row of cells leftwards from the hole until every edge that
// may decide the best crossing is met: the crossings from the nearest one
// inside the ray, lowered past any class of swapped edges that reaches
// below it. Edges further left can be the best only before one of these is,
// and one of these always becomes it, so the rule taken over the edges met
// in the sequence's order ends where it ends over all. Returns that bound.
double walk_ray(bridging &B, double b, double h) {
  const double none = std::numeric_limits<double>::infinity();
  double inside = -none, bound = none;
  const int r = B.grid.row(h);
  int c = B.grid.col(b);
  for (;;) {
    for (; c >= 0; --c) {
      if (bound != none && c < B.grid.col(bound)) break;
      scan_cell(B, r, c, b, h, &inside);
      if (bound == none && inside > -none) bound = inside;
    }
    if (bound == none || c < 0) return bound == none ? -none : below_classes(B, bound);
    const double lowered = below_classes(B, bound);
    if (lowered == bound) return bound;
    bound = lowered;
  }
}

// The best edge of the ray from (b, h), from node *w to node *u, crossed at
// *v: false when the ray meets none.
bool best_edge(bridging &B, double b, double h, int *w, int *u, double *v) {
  const sequence &s = B.seq;
  std::vector<crossing> &list = B.met;
  list.clear();
  if (B.cells) {
    ++B.query;
    B.groups.clear();
    const double bound = walk_ray(B, b, h);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [bound](const crossing &c) { return c.x < bound; }),
               list.end());
    std::sort(list.begin(), list.end(),
              [&s](const crossing &p, const crossing &q) { return s.label[p.m] < s.label[q.m]; });
  } else {
    double x;
    for (int m = 0; m < s.size; ++m) {
      const int from = m == 0 ? s.size - 1 : m - 1;
      if (ray_crossing(&s.xy[2 * from], &s.xy[2 * m], h, &x)) list.push_back({from, m, x, -1});
    }
  }
  *v = -10000.0;
  *w = *u = -1;
  for (const crossing &c : list) {
    const int from = c.from;
    const bool reversed = *w >= 0 && s.id[from] == s.id[*u] && s.id[c.m] == s.id[*w];
    const bool downward = s.y(from) > s.y(c.m);
    const bool inside = *v < c.x && c.x < b;
    if ((inside && (!reversed || downward)) || (!inside && reversed && downward))
      *v = c.x, *w = from, *u = c.m;
  }
  return *w >= 0;
}

// The points in the box, those that pass the test, in the sequence's order.
template <typename Test>
const std::vector<int> &points_in(bridging &B, const double *box, Test test) {
  const cell_grid &g = B.grid;
  B.order.clear();
  if (!B.cells) {
    for (int k = 0; k < B.seq.size; ++k)
      if (test(k)) B.order.push_back(k);
    return B.order;
  }
  for (int r = g.row(box[2]), r1 = g.row(box[3]); r <= r1; ++r)
    for (int c = g.col(box[0]), c1 = g.col(box[1]); c <= c1; ++c)
      for (int k = g.point_head[static_cast<size_t>(r) * g.nx + c]; k >= 0; k = g.point_next[k])
        if (test(k)) B.order.push_back(k);
  const sequence &s = B.seq;
  std::sort(B.order.begin(), B.order.end(), [&s](int p, int q) { return s.label[p] < s.label[q]; });
  return B.order;
}

// The point of the box (x_lo, x_hi) x the open y range from h up (or down)
// to y_end nearest h in y (the first in the sequence's order among equals), and the
// next nearest y after it: rows are scanned from h outwards and the scan
// stops once both are known.
struct nearest_y {
  int j = -1;
  double y = 0, next = 0;
  bool has_next = false;

  void offer_next(double t, bool up) {
    if (!has_next || (up ? t < next : t > next)) next = t, has_next = true;
  }
};

nearest_y nearest_point(const bridging &B, double x_lo, double x_hi, double h, double y_end,
                        bool up) {
  const cell_grid &g = B.grid;
  const sequence &s = B.seq;
  const int step = up ? 1 : -1, last = g.row(y_end);
  nearest_y n;
  for (int r = g.row(h); up ? r <= last : r >= last; r += step) {
    if (n.has_next && (up ? r > g.row(n.next) : r < g.row(n.next))) break;
    for (int c = g.col(x_lo), c1 = g.col(x_hi); c <= c1; ++c)
      for (int k = g.point_head[static_cast<size_t>(r) * g.nx + c]; k >= 0; k = g.point_next[k]) {
        const double y = s.y(k);
        if (!(x_lo < s.x(k) && s.x(k) < x_hi && (up ? h < y && y < y_end : y_end < y && y < h)))
          continue;
        if (n.j < 0 || (up ? y < n.y : y > n.y)) {
          if (n.j >= 0) n.offer_next(n.y, up);
          n.j = k, n.y = y;
        } else if (y == n.y) {
          if (s.label[k] < s.label[n.j]) n.j = k;
        } else {
          n.offer_next(y, up);
        }
      }
  }
  return n;
}

// The rule's walk over the vertices for the bridge end takes a vertex when
// it lies nearer the ray than the last one taken and passes a test against
// the last one's y; the nearest vertex of the box, once taken, is the
// answer. Whether the test passes at every y the walk can hold when it comes
// to that vertex: the test is monotone in that y (its side of the crossing
// decides which way), so it is asked at the end that is hardest, the start
// y or the next nearest y. A polygon without cells has no such shortcut.
template <typename Test>
bool nearest_is_taken(const nearest_y &n, double x_j, double v, double y0, Test test) {
  if (n.j < 0) return true;
  return test(n.j, x_j - v < 0 || !n.has_next ? y0 : n.next);
}

// The walk from one end of the best edge: above the ray from w (up), or
// below it from u, the test the rule asks of each vertex in that case.
template <typename Test>
int end_from(bridging &B, int start, double b, double h, double v, bool up, Test test) {
  const sequence &s = B.seq;
  const double x0 = s.x(start), y0 = s.y(start);
  auto inside = [&](int j, double Y) {
    const double y = s.y(j);
    return x0 < s.x(j) && s.x(j) < b && (up ? h < y && y < Y : Y < y && y < h);
  };
  const nearest_y n = B.cells ? nearest_point(B, x0, b, h, y0, up) : nearest_y{-2};
  if (n.j >= -1 && nearest_is_taken(n, s.x(n.j < 0 ? start : n.j), v, y0, test))
    return n.j < 0 ? start : n.j;
  int cand = start;
  double Y = y0;
  const double box[4] = {x0, b, up ? h : y0, up ? y0 : h};
  for (int j : points_in(B, box, [&](int j) { return inside(j, y0); }))
    if (inside(j, Y) && test(j, Y)) cand = j, Y = s.y(j);
  return cand;
}

// The vertex the hole's leftmost vertex (b, h) is joined to, given the best
// edge from w to u crossed at v: the end of the edge on the hole's side, or a
// vertex between it and the hole that would hide it. A vertex can only pass
// inside the box of the first bound, which only shrinks.
int bridge_end(bridging &B, int w, int u, double v, double b, double h) {
  const sequence &s = B.seq;
  auto X = [&s](int j) { return s.x(j); };
  auto Y_ = [&s](int j) { return s.y(j); };
  if (X(w) < b)
    return end_from(B, w, b, h, v, true, [&](int j, double Y) {
      return (X(j) - v) * (Y - h) > (Y_(j) - h) * (X(w) - v);
    });
  return end_from(B, u, b, h, v, false,
                  [&](int j, double Y) { return (X(j) - v) * (h - Y) > (h - Y_(j)) * (X(u) - v); });
}

id_span span_of_ids(const std::vector<int> &all_ids, size_t nodes) {
  if (all_ids.empty()) return {0, 0, true};
  const auto [least, most] = std::minmax_element(all_ids.begin(), all_ids.end());
  const long long range = static_cast<long long>(*most) - *least + 1;
  return {*least, static_cast<size_t>(range), range <= 8 * static_cast<long long>(nodes)};
}

// Whether the cells can map the vertices that enter the sequence (the outer
// loop's and those of the holes in the order): finite numbers within reach,
// and each vertex id at one place (the swapped edges are found by their ids
// and met where their geometry lies). Fills the extent box. The first place
// of each id is looked up in a table of the ids' span (by, kept by the
// caller) when it is direct.
bool grid_fits(const std::vector<double> &points, const std::vector<int> &all_ids, int outer,
               const std::vector<hole_info> &order, size_t nodes, const id_span &ids, double *box,
               std::vector<int> &by) {
  const bool direct = ids.direct;
  key_table places;
  if (direct)
    by.assign(ids.range, -1);
  else
    places.init(nodes);
  const int lo = ids.lo;
  box[0] = box[2] = std::numeric_limits<double>::infinity();
  box[1] = box[3] = -box[0];
  auto fits = [&](int from, int count) {
    for (int k = from; k < from + count; ++k) {
      const double x = points[2 * k], y = points[2 * k + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) return false;
      box[0] = std::min(box[0], x), box[1] = std::max(box[1], x);
      box[2] = std::min(box[2], y), box[3] = std::max(box[3], y);
      int &at = direct ? by[all_ids[k] - lo] : places.at(static_cast<uint32_t>(all_ids[k]));
      if (at < 0)
        at = k;
      else if (std::memcmp(&points[2 * at], &points[2 * k], 2 * sizeof(double)) != 0)
        return false;
    }
    return true;
  };
  if (!fits(0, outer)) return false;
  for (const hole_info &hole : order)
    if (!fits(hole.first, hole.count)) return false;
  return mappable(box[0], box[1]) && mappable(box[2], box[3]);
}

// Below this many holes the walks of the whole sequence cost less than
// filing it in cells (a disc with one hole: 17 % more instructions in the
// whole triangulation with cells; eight round holes of 100 vertices in a
// disc, 2 % more). Both grow with the sequence, so the count of holes alone
// decides: from 16 on the cells save, 10 % on a disc with 20 holes of 8
// vertices, 3 % with 20 of 100.
constexpr size_t kCellsFrom = 16;

void start_cells(bridging &B, const double *box, size_t nodes) {
  size_grid(B.grid, box, nodes);
  cell_grid &g = B.grid;
  g.edge_head.assign(static_cast<size_t>(g.nx) * g.ny, -1);
  g.point_head.assign(static_cast<size_t>(g.nx) * g.ny, -1);
  g.point_next = std::make_unique_for_overwrite<int[]>(nodes);
  if (B.ids.direct)
    B.leaving.assign(B.ids.range, -1);
  else
    B.edges.init(nodes);
  B.same_key = std::make_unique_for_overwrite<int[]>(nodes);
  B.seen = std::make_unique_for_overwrite<int[]>(nodes);
  // An edge is filed in two or three cells most often.
  if (3 * nodes > g.room) grow_entries(g, 3 * nodes);
}

// Files the edges into the nodes from the given one on, and their points.
void file_new(bridging &B, int first) {
  if (!B.cells) return;
  for (int k = first; k < B.seq.size; ++k) add_edge(B, k), add_point(B, k);
}

void start_bridging(bridging &B, const std::vector<double> &points, const std::vector<int> &all_ids,
                    int outer, const std::vector<hole_info> &order) {
  size_t nodes = outer;
  for (const hole_info &hole : order) nodes += hole.count + 2;
  double box[4] = {0, 0, 0, 0};
  if (order.size() >= kCellsFrom) {
    B.ids = span_of_ids(all_ids, nodes);
    B.cells = grid_fits(points, all_ids, outer, order, nodes, B.ids, box, B.places);
  }
  if (B.cells) start_cells(B, box, nodes);
  sequence &s = B.seq;
  if (!B.cells) {
    // Room for every hole: a splice then moves the rest of the sequence
    // along, not all of it to new memory.
    s.xy.reserve(2 * nodes), s.id.reserve(nodes);
    s.xy.assign(points.begin(), points.begin() + 2 * outer);
    s.id.assign(all_ids.begin(), all_ids.begin() + outer);
    s.size = outer;
    return;
  }
  s.init(nodes);
  const uint64_t gap = kLabelEnd / (static_cast<uint64_t>(outer) + 1);
  for (int k = 0; k < outer; ++k) {
    s.add(&points[2 * k], all_ids[k]);
    s.next[k] = k + 1 == outer ? 0 : k + 1;
    s.prev[k] = k == 0 ? outer - 1 : k - 1;
    s.label[k] = k * gap;
  }
  file_new(B, 0);
}

// The room is opened first and filled in place: the sequence has room for
// every hole (see start_bridging), while lists of the new entries built
// apart were a handful of allocations a hole, a third of the bridging of a
// small polygon's hole.
void splice_in_place(sequence &s, const hole_info &hole, int c, const std::vector<double> &points,
                     const std::vector<int> &all_ids) {
  const int added = hole.count + 2;
  s.xy.insert(s.xy.begin() + 2 * (c + 1), 2 * static_cast<size_t>(added), 0.0);
  s.id.insert(s.id.begin() + c + 1, added, 0);
  int at = c + 1;
  auto put = [&](int from) {
    s.xy[2 * at] = from < 0 ? s.xy[2 * c] : points[2 * from];
    s.xy[2 * at + 1] = from < 0 ? s.xy[2 * c + 1] : points[2 * from + 1];
    s.id[at++] = from < 0 ? s.id[c] : all_ids[from];
  };
  for (int k = hole.leftmost; k < hole.count; ++k) put(hole.first + k);
  for (int k = 0; k <= hole.leftmost; ++k) put(hole.first + k);
  put(-1);
  s.size += added;
}

// Splices the hole after node c: its vertices from the leftmost to its last,
// from its first back to the leftmost, then c again.
void splice_hole(bridging &B, const hole_info &hole, int c, const std::vector<double> &points,
                 const std::vector<int> &all_ids) {
  sequence &s = B.seq;
  if (!B.cells) {
    splice_in_place(s, hole, c, points, all_ids);
    return;
  }
  const int first_new = s.size;
  int at = c;
  auto put = [&](const double *p, int vid) {
    const int k = s.add(p, vid);
    link_after(s, at, k);
    at = k;
  };
  for (int k = hole.leftmost; k < hole.count; ++k)
    put(&points[2 * (hole.first + k)], all_ids[hole.first + k]);
  for (int k = 0; k <= hole.leftmost; ++k)
    put(&points[2 * (hole.first + k)], all_ids[hole.first + k]);
  const double again[2] = {s.x(c), s.y(c)};
  put(again, s.id[c]);
  file_new(B, first_new);
}

// The node before or after k in the sequence.
int step(const bridging &B, int k, bool forward) {
  if (B.cells) return forward ? B.seq.next[k] : B.seq.prev[k];
  return forward ? (k + 1 == B.seq.size ? 0 : k + 1) : (k == 0 ? B.seq.size - 1 : k - 1);
}

// The first node from k on (forward or back) whose id differs from k's, or -1.
int other_node(const bridging &B, int k, bool forward) {
  for (int j = step(B, k, forward), seen = 0; seen < B.seq.size; j = step(B, j, forward), ++seen)
    if (B.seq.id[j] != B.seq.id[k]) return j;
  return -1;
}

// Whether direction d from node k points into the polygon's side of its
// corner there (the left of the edges through it, the sequence running
// counter-clockwise).
bool opens_towards(const bridging &B, int k, const double *d) {
  const int p = other_node(B, k, false), q = other_node(B, k, true);
  if (p < 0 || q < 0) return false;
  const sequence &s = B.seq;
  const double ax = s.x(p) - s.x(k), ay = s.y(p) - s.y(k);
  const double bx = s.x(q) - s.x(k), by = s.y(q) - s.y(k);
  const bool after_out = bx * d[1] - by * d[0] > 0, before_in = d[0] * ay - d[1] * ax > 0;
  return bx * ay - by * ax >= 0 ? after_out && before_in : after_out || before_in;
}

// The hole's side at its leftmost vertex: between its edges there, halfway.
void into_hole(const hole_info &hole, const std::vector<double> &points,
               const std::vector<int> &all_ids, double *d) {
  const int m = hole.first + hole.leftmost;
  d[0] = d[1] = 0;
  for (int dir : {-1, 1})
    for (int k = 1; k < hole.count; ++k) {
      const int j = hole.first + (hole.leftmost + dir * k + hole.count) % hole.count;
      if (all_ids[j] == all_ids[m]) continue;
      const double ex = points[2 * j] - points[2 * m], ey = points[2 * j + 1] - points[2 * m + 1];
      const double len = std::hypot(ex, ey);
      if (len > 0) d[0] += ex / len, d[1] += ey / len;
      break;
    }
}

// The first node (in the sequence's order) of vertex id vid, at (x, y), whose
// corner opens towards the direction that aim writes, or -1. The direction
// is worked out only once a node of that id is met.
template <typename Aim>
int opening_node(const bridging &B, int vid, double x, double y, Aim aim) {
  double d[2];
  bool aimed = false;
  auto fits = [&](int k) {
    if (B.seq.id[k] != vid) return false;
    if (!aimed) aim(d), aimed = true;
    return opens_towards(B, k, d);
  };
  if (!B.cells) {
    for (int k = 0; k < B.seq.size; ++k)
      if (fits(k)) return k;
    return -1;
  }
  const cell_grid &g = B.grid;
  int found = -1;
  const size_t cell = static_cast<size_t>(g.row(y)) * g.nx + g.col(x);
  for (int k = g.point_head[cell]; k >= 0; k = g.point_next[k])
    if (fits(k) && (found < 0 || B.seq.label[k] < B.seq.label[found])) found = k;
  return found;
}

// A hole whose leftmost vertex is already a vertex of the sequence (a hole
// touching the outer loop or a hole joined before at a shared id) is joined
// right there: the ray from that vertex runs along the edges that meet it,
// and may pick an edge seen from inside the other hole. The node, or -1.
int shared_node(const bridging &B, const hole_info &hole, const std::vector<double> &points,
                const std::vector<int> &all_ids) {
  const int vid = all_ids[hole.first + hole.leftmost];
  return opening_node(B, vid, hole.x, hole.y,
                      [&](double *d) { into_hole(hole, points, all_ids, d); });
}

// The node to join the hole's leftmost vertex (b, h) to, given the rule's
// end e: a point where earlier bridges end or pass is a node once per pass,
// and the rule takes the first in the sequence's order, whose corner may
// face away from the hole (a hole corner that several bridges end on, or a
// row of holes whose bridges lie on one line). A splice there would lap the
// polygon over itself, and no cut could clear it: the first node of that
// point whose corner faces the hole is taken instead.
int facing_end(const bridging &B, int e, double b, double h) {
  const double d[2] = {b - B.seq.x(e), h - B.seq.y(e)};
  if (opens_towards(B, e, d)) return e;
  const int other = opening_node(B, B.seq.id[e], B.seq.x(e), B.seq.y(e),
                                 [&d](double *to) { to[0] = d[0], to[1] = d[1]; });
  return other < 0 ? e : other;
}

} // namespace

int bridge_polygon_holes(const gco_fsol *fsol, int index, std::vector<double> &points,
                         std::vector<int> &ids, int *count) {
  const gco_fsol_poly &poly = fsol->polys[index];
  const int outer = poly.loops[0];
  ids.reserve(points.capacity() / 2 + 2);
  ids.assign(poly.loops + 1, poly.loops + 1 + outer);
  if (std::abs(poly.nloops) == 1) {
    *count = outer;
    return 0;
  }
  bridging_lease lease;
  bridging &B = lease.B;
  std::vector<int> &all_ids = B.all_ids;
  const int *loop = poly.loops;
  for (int l = 0; l < std::abs(poly.nloops); ++l) {
    all_ids.insert(all_ids.end(), loop + 1, loop + 1 + loop[0]);
    loop += loop[0] + 1;
  }
  describe_holes(poly, points, B.holes);
  joining_order(B.holes, points.empty() ? 0.0 : points[0], B.keys, B.joins);
  const std::vector<hole_info> &order = B.joins;
  if (outer <= 0 && !order.empty()) return -1;
  start_bridging(B, points, all_ids, outer, order);
  for (const hole_info &hole : order) {
    int w, u;
    double v;
    const double b = hole.x, h = hole.y;
    const int at = shared_node(B, hole, points, all_ids);
    if (at >= 0) {
      splice_hole(B, hole, at, points, all_ids);
      continue;
    }
    if (!best_edge(B, b, h, &w, &u, &v)) return -1;
    splice_hole(B, hole, facing_end(B, bridge_end(B, w, u, v, b, h), b, h), points, all_ids);
  }
  points.resize(2 * static_cast<size_t>(B.seq.size));
  ids.resize(B.seq.size);
  for (int k = 0, at = 0; at < B.seq.size; k = step(B, k, true), ++at) {
    points[2 * at] = B.seq.x(k), points[2 * at + 1] = B.seq.y(k);
    ids[at] = B.seq.id[k];
  }
  *count = B.seq.size;
  return 0;
}
