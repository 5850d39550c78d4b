// Planar polygon triangulation of faceted solids: each polygon is projected
// into its own plane, its holes are joined to the outer loop by bridge edges,
// coincident points are merged and ears are clipped shortest cut first.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "edge_boxes.h"
#include "geometry_internal.h"
#include "kmd.h"
#include "kot.h"
#include "kpg_pages.h"
#include "rk_shell.h"

// Kept by the surface facetter; the spike tests here only read it.
double facet_tolerance = 0.0;

namespace {

int loop_count(const gco_fsol_poly &poly) { return poly.loops ? std::abs(poly.nloops) : 0; }

// The box of a sequence's points (x0, y0, x1, y1) and whether every one is
// finite, as the merge measured them: known while no point has moved since,
// so that the clipping need not measure them again.
struct points_extent {
  double box[4] = {0, 0, 0, 0};
  bool finite = false, known = false;
};

// merge_coincident_points, measuring the points' extent on the way; with
// by_spacing, for the points of a solid's polygon in its plane, a fixed
// tolerance goes no further than the points' spacing allows (spacing_bound).
template <bool by_spacing = false>
void merge_points(int *ids, int n, double *points, points_extent *extent);

struct ear_work;

// Triangulates a sequence whose coincident points are merged, in the points
// and ids of w (n entries or more); the extent, when given, is that of its
// first n points.
int triangulate_merged(gco_fsol_poly *out, int *count, ear_work &w, int n, double turn_scale = 1,
                       const points_extent *extent = nullptr);

// A cut whose blocked flag is worked out only when it is needed, against the
// edges as they stood when the cut was made: its query, the vertices around
// it (k's previous p, the one before it pp and its next q), and the slots
// whose edge has since changed into one that the query meets, which the
// search passes over (their edge of then was tested when it changed).
struct pending_cut {
  int k, pp, p, q;
  edge_boxes_query query;
  int changed[4];
  int nchanged = 0;
  bool around(int s) const { return s == pp || s == p || s == k || s == q; }
  // For a live slot, as every slot that a search meets is: live slots keep
  // the sequence's order, so the only live ones from pp to q, cyclically,
  // are the four around the cut (pp may be gone since): one test for four.
  bool skips(int s) const {
    if (static_cast<unsigned>(s - pp) <= static_cast<unsigned>(q - pp)) return true;
    for (int i = 0; i < nchanged; ++i)
      if (changed[i] == s) return true;
    return false;
  }
};
// At most this many cuts wait at once; the oldest is settled to make room.
constexpr size_t kPendingCuts = 4;
// The waiting cuts, oldest first, in a ring: nearly every ear of a polygon
// that the points do not decide adds two and settles one or two, mostly the
// oldest, which leaves by moving the ring's start (a vector's erase moved the
// entries after it, a call to memmove each time, and its push_back was a
// call too).
struct pending_list {
  pending_cut at[kPendingCuts];
  // The boxes of their queries, a lane for each place in at (empty where no
  // cut waits): every removal of a vertex tests them all against the edges
  // that change, and gathering them then cost as much as the test.
  edge_box_tree::node boxes;
  size_t first = 0, count = 0;
  pending_list() { clear(); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  void clear() {
    first = count = 0;
    for (size_t place = 0; place < kPendingCuts; ++place) edge_boxes_clear_lane(&boxes, place);
  }
  pending_cut &operator[](size_t i) { return at[(first + i) % kPendingCuts]; }
  const pending_cut &operator[](size_t i) const { return at[(first + i) % kPendingCuts]; }
  // Adds the cut of k from p to q, pp before p, made in its place, its query
  // by make(&query): its list of changed slots starts empty and is written
  // only as it grows.
  template <typename Make>
  [[gnu::always_inline]] void push_back(int k, int pp, int p, int q, Make make) {
    const size_t place = (first + count++) % kPendingCuts;
    pending_cut &c = at[place];
    c.k = k, c.pp = pp, c.p = p, c.q = q, c.nchanged = 0;
    make(&c.query);
    put_box(place);
  }
  void erase(size_t i) {
    if (i == 0) {
      edge_boxes_clear_lane(&boxes, first);
      first = (first + 1) % kPendingCuts, --count;
      return;
    }
    for (--count; i < count; ++i) put((first + i) % kPendingCuts, (*this)[i + 1]);
    edge_boxes_clear_lane(&boxes, (first + count) % kPendingCuts);
  }
  // Bits by place in at, as bits by index from the oldest.
  unsigned by_index(unsigned places) const {
    static_assert(kPendingCuts == 4);
    return ((places | places << 4) >> first) & 0xfu;
  }

 private:
  void put_box(size_t place) {
    const edge_boxes_query &q = at[place].query;
    boxes.lo_x[place] = q.lo_x, boxes.lo_y[place] = q.lo_y;
    boxes.hi_x[place] = q.hi_x, boxes.hi_y[place] = q.hi_y;
  }
  void put(size_t place, const pending_cut &c) {
    at[place] = c;
    put_box(place);
  }
};
// A flag that waits in the pending list, or for the first check.
constexpr short kWaits = 1, kFirst = 2;

// The working data of one polygon. Vertices keep the slot they were loaded
// in and are linked in sequence order, so that removing one costs nothing
// and slot order stays the sequence order (position 0 is the first slot
// still alive; a counting tree over the live slots turns slots into
// positions and back). The polygon's edges sit in a box tree by slot, so
// that a cut is tested only against the edges near it (the float tree, or
// the kernel's double one for points that floats cannot hold); the valid
// ears wait in a queue ordered by the length of their cut.
// What the clipping keeps of one vertex, in one record of one cache line: an
// ear looks at a handful of neighbouring vertices, and on long polygons each
// array apart would cost a cache miss of its own.
struct alignas(64) vertex_state {
  double d[2] = {0, 0};   // unit edge direction to the next vertex
  double cut[2] = {0, 0}; // unit cut direction
  double len = 0;
  int nx = 0, pv = 0;
  int cut_ends[2] = {-1, -1}; // the slots its cut was made between
  bool turns = false;         // its turn value is above the tolerance (else counted as 0)
  // No char members: a store through a char may alias anything, which would
  // make the compiler load every pointer again after each flag is set.
  bool blocked = false;
  short unknown = 0; // 0 its flag is known, else kWaits or kFirst
  bool alive = true;
  bool crowded = false;   // it or an edge of it may come near another edge (mark_crowded)
  bool by_points = false; // its flag came from an empty triangle or a blocking edge near it
};

static_assert(sizeof(vertex_state) == 64);

// The entries an ear's scan looks at in one go.
constexpr int kGroup = 4;

// No entry of the grid's arrays is read before it is written (the entries
// past the live ones are set where the scans can reach them): on a polygon
// of a million points, resize's zeroing of them was 5 % of the call.
template <typename T>
using unset_vector = std::vector<T, kpgUncleared<T>>;

// The points as loaded, filed by cell: the entries of a cell side by side in
// slot order, the cells row by row, so that the cells of a row that an ear's
// box covers are one run of entries, looked at four at a time without a
// branch on each (a list per cell cost a mispredicted branch at the end of
// nearly every one, and a load that waited on the one before). A point that
// goes keeps its entry, its slot marked by the sign bit, until the live
// entries are moved together (grid_compact); the entries past the last hold
// no slot (-1) and lie outside every box (x +inf, where no point is: the
// grid is made for finite points only).
// An entry's x and y are floats, measured from the grid's corner: four of
// them fill one register, in half the lines that doubles took. Rounding
// keeps the order, and a box is rounded as the points are, so every point
// within a box passes its rounded test; the few more that pass are told
// apart exactly (see point_in_ear).
struct point_grid {
  double origin[2] = {0, 0}; // x, y of the corner of cell (0, 0)
  double last[2] = {0, 0};   // the last column and row, as numbers
  double scale = 0;
  int cols = 0, rows = 0;
  unset_vector<int> start;   // per cell, its first entry; then the end of the last
  unset_vector<int> slot;    // per entry, and kGroup - 1 more read past the last
  unset_vector<float> x, y;  // per entry, as slot, from origin (see entry_at)
  unset_vector<int> entry;   // per slot (and one more, see grid_compact)
  unset_vector<int> moved;   // per entry: the live entries before it (grid_compact)
  int entries = 0, gone = 0; // entries in use, of them gone
  int compact_at = 0;        // the count gone at which the entries are moved together
  // Sets compact_at for the entries in use: more than half of them gone, and
  // more than an eighth as many as there are cells (see grid_remove).
  void count_from_here() {
    gone = 0;
    compact_at = static_cast<int>(std::max(static_cast<size_t>(entries) / 2, start.size() / 8)) + 1;
  }
  // The entries as loaded, for the first flags, which are worked out against
  // the polygon as loaded when their ear comes up (see settle_first): until
  // the live entries are first moved, the entries in use, read with their
  // gone slots as they were; from then on (loaded_apart) the arrays that
  // move handed over, as they stood (hand_to_loaded), with nothing copied.
  bool keep_loaded = false, loaded_apart = false;
  unset_vector<int> first_start, first_slot;
  unset_vector<float> first_x, first_y;
  // A place as an entry holds it, on axis 0 (x) or 1 (y).
  float entry_at(double v, int axis) const { return static_cast<float>(v - origin[axis]); }
  int cell_x(double x) const {
    return std::clamp(static_cast<int>((x - origin[0]) * scale), 0, cols - 1);
  }
  int cell_y(double y) const {
    return std::clamp(static_cast<int>((y - origin[1]) * scale), 0, rows - 1);
  }
};

// The arrays of a grid's entries that a reader takes: those handed to the
// first flags (first set, once loaded_apart) or the live ones.
struct grid_entries {
  const int *start, *slot;
  const float *x, *y;
};

grid_entries entries_of(const point_grid &g, bool first) {
  if (first) return {g.first_start.data(), g.first_slot.data(), g.first_x.data(), g.first_y.data()};
  return {g.start.data(), g.slot.data(), g.x.data(), g.y.data()};
}

// The edges in a grid of cells, for the cuts that wait on polygons whose
// points cannot decide them: a short cut looks at the few cells around it
// instead of climbing the edge tree. An edge is filed in every cell it
// passes near, and filed again when it changes; the entries of its edge of
// before, or of a slot gone, are told by their number, below the slot's
// first entry of now, and are unlinked by the first search that meets them.
struct edge_cells {
  bool on = false;
  double x0 = 0, y0 = 0, scale = 0;
  int cols = 0, rows = 0;
  std::vector<int> head;        // per cell: its last entry, or -1
  std::vector<int> slot, below; // per entry: the slot filed, the cell's entry before
  std::vector<int> since;       // per slot: its first entry as its edge stands (kGone once gone)
  int used = 0;                 // entries made (the arrays grow ahead of them)
  std::vector<int> wide;        // slots of edges too long for the cells: tested by every search
  // Clamped before the conversion, which a place beyond int's range or not a
  // number would leave undefined (seen on a polygon far smaller than its
  // distance from the origin); such a place goes to the first cell.
  int cell_x(double x) const { return cell_of((x - x0) * scale, cols); }
  int cell_y(double y) const { return cell_of((y - y0) * scale, rows); }
  static int cell_of(double t, int cells) {
    return t > 0 ? static_cast<int>(std::min(t, double(cells - 1))) : 0;
  }
};

// The working data of one polygon. Its arrays and structures are kept from
// one polygon to the next (see kept_work): each polygon sets them up afresh
// before it reads them, or restart_work empties them; restart_work sets the
// rest as new.
struct ear_work {
  int n = 0;             // vertices left
  int first = 0;         // the slot at position 0
  std::vector<double> p; // 2 per vertex
  std::vector<int> id;
  // Per slot, once linked: one array, so that a record is one load away (a
  // table of blocks cost a load more on every reach, 3-4 % of the
  // instructions), on large pages when new (see reserve_large).
  std::vector<vertex_state> records;
  vertex_state *record = nullptr; // its data, one load nearer than the array's
  int slots = 0;
  double box[4] = {0, 0, 0, 0}; // x0, y0, x1, y1 of the points as loaded (measure_box)
  bool finite = false;          // every point as loaded is
  bool box_known = false;       // both came with the points (points_extent)
  double longest = -1.0;
  double slight = 1e-4;  // a corner turning less counts as straight (see turn_tolerance)
  double turn_scale = 1; // below 1 on a rest clipped again with a finer turn (see clip_finer)
  bool convex = false;   // every corner turns left, once round: no cut is ever blocked
  int next_look = -1;    // the vertex count at which look_convex looks again (-1 never)

  edge_box_tree boxes;
  bool boxed = false; // the float tree holds the edges, else the kernel's tree
  kotEdgeTree edges;
  double margin = 0;
  std::vector<int> live; // counting tree of the live slots
  std::vector<int> gone; // slots gone since the counting tree last heard

  kotCutQueue ready; // the valid ears, by the length of their cut
  // With the float tree, the blocked flags of refreshed vertices wait until
  // their ear comes up or an edge that their cut's query would meet changes;
  // a vertex refreshed again before either costs no query at all.
  // The flags of the first check wait too, for the polygon's own edges,
  // which a copy of the tree keeps as they were loaded.
  pending_list pending;
  edge_box_tree first_boxes;
  bool first_waits = false; // the tree is still as loaded: first_boxes is not made
  // The cuts are tested by the points near them (empty_ear_check), the
  // edge tree kept for those the points cannot tell.
  bool sparse = false;
  point_grid grid;
  bool points_first = false; // the grid keeps its entries as loaded
  int point_checks = 0, crowded_checks = 0;
  // Slots whose edge changed since the tree last heard: while the points
  // decide, the tree is brought up to date only when it is searched.
  std::vector<int> stale;
  std::vector<unsigned char> seen; // ids met, for ids_distinct
  edge_cells cells;
  bool by_cells = false;  // the edges went into cells (start_edge_cells)
  bool lazy_tree = false; // while the cells answer, only the tree's leaves are kept

  vertex_state &state(int k) { return record[k]; }
  const vertex_state &state(int k) const { return record[k]; }
  int next(int k) const { return state(k).nx; }
  int prev(int k) const { return state(k).pv; }
  const double *pt(int k) const { return &p[2 * k]; }
};

// Sets every field of kept working data as a new polygon needs it: the
// arrays that must start empty emptied, the others left to be set up afresh
// (p and id are the caller's to fill), and every other field as in a new
// ear_work.
void restart_work(ear_work &w) {
  w.n = w.first = w.slots = 0;
  w.record = nullptr;
  std::fill_n(w.box, 4, 0.0);
  w.finite = w.box_known = w.convex = w.boxed = false;
  w.longest = -1.0;
  w.slight = 1e-4;
  w.turn_scale = 1;
  w.margin = 0;
  w.live.clear(); // the counting tree is made when first asked for
  w.gone.clear();
  w.first_waits = w.sparse = w.points_first = w.by_cells = w.lazy_tree = false;
  w.point_checks = w.crowded_checks = 0;
  w.next_look = -1;
  w.stale.clear();
}

// The working data of the last polygon, kept by the thread for the next
// one: memory that the heap hands back to the system after a polygon must be
// mapped afresh, page by page, for the next, which on polygons of 10,000
// vertices and more costs more than the clipping itself; and the many small
// polygons of a solid would each make and let go some thirty arrays (moving
// kept ones in and out cost 600 instructions a polygon, 5 % of an 8-gon).
// The arrays of a polygon above kKeptUpTo vertices are let go after it, so
// that one huge polygon does not hold its memory for the rest of the run.
struct kept_work {
  ear_work work;
  bool busy = false;                     // work is a polygon's, whose recovery asks for another
  std::vector<int> cell_head, cell_next; // the merge's (see point_cells)
  int cell_base = 0;                     // the merge's base for cell_head
};
constexpr size_t kKeptUpTo = size_t(1) << 17;

kept_work &kept() {
  thread_local kept_work k;
  return k;
}

// The working data for one polygon, every field as a new polygon needs it:
// the thread's kept data, or data of its own while the kept data is in use
// (a polygon whose clipping fails triangulates its rest again).
struct work_lease {
  std::optional<ear_work> own;
  ear_work *work;
  work_lease() {
    kept_work &k = kept();
    if (k.busy) {
      work = &own.emplace();
      return;
    }
    k.busy = true;
    work = &k.work;
    restart_work(*work);
  }
  ~work_lease() {
    if (own) return;
    kept().busy = false;
    // The one place a polygon above kKeptUpTo lets its arrays go, on every
    // way out, a failure's too.
    if (work->p.capacity() > 2 * kKeptUpTo) *work = ear_work();
  }
  work_lease(const work_lease &) = delete;
  work_lease &operator=(const work_lease &) = delete;
};

// Forced inline, as push_back of the pending list is: the compiler's own
// choice turned both into calls once this file's code grew a little (the
// grid's arrays of unset elements), 0.5 % more instructions on a snowflake.
[[gnu::always_inline]] inline void unit(double x, double y, double *out) {
  const double l = std::sqrt(x * x + y * y);
  out[0] = l > 0 ? x / l : 0.0;
  out[1] = l > 0 ? y / l : 0.0;
}

double cross2(const double *a, const double *b) { return a[0] * b[1] - a[1] * b[0]; }

void edge_direction(ear_work &w, int k) {
  const double *a = w.pt(k), *b = w.pt(w.next(k));
  unit(b[0] - a[0], b[1] - a[1], w.state(k).d);
}

// The direction of the edge from p, which ran to k, now that it runs on to
// k's next: k's cut direction, when that cut still joins the two (the same
// root and divisions of the same differences), else worked out.
inline void new_edge_direction(ear_work &w, int k, int p) {
  const vertex_state &gone = w.state(k);
  if (!gone.turns || gone.cut_ends[0] != p || gone.cut_ends[1] != gone.nx)
    return edge_direction(w, p);
  w.state(p).d[0] = gone.cut[0];
  w.state(p).d[1] = gone.cut[1];
}

// Turn value, cut length and cut direction of the corner of record v, whose
// links and edge direction are set, after the edge direction before it.
// This and the other helpers that run a few times for every ear are forced
// inline: left as calls, their calls and the loads each of them repeated
// were 5 % of the clipping's instructions together.
// The points p, the tolerance slight and the longest cut as the caller holds
// them: the linking of a polygon keeps them in registers, where the stores
// of its records would have them loaded again for every corner.
[[gnu::always_inline]] inline void corner_cut_in(const double *p, double slight,
                                                 const double *before, vertex_state &v,
                                                 double &longest) {
  const int pv = v.pv, nx = v.nx;
  v.cut_ends[0] = pv;
  v.cut_ends[1] = nx;
  v.turns = cross2(before, v.d) > slight;
  if (!v.turns) {
    v.len = v.cut[0] = v.cut[1] = 0.0;
    return;
  }
  const double *a = p + 2 * pv, *b = p + 2 * nx;
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  // unit() would take the same root again.
  const double l = std::sqrt(dx * dx + dy * dy);
  v.len = l;
  v.cut[0] = l > 0 ? dx / l : 0.0;
  v.cut[1] = l > 0 ? dy / l : 0.0;
  longest = std::max(longest, l);
}

[[gnu::always_inline]] inline void corner_cut(ear_work &w, const double *before, vertex_state &v) {
  corner_cut_in(w.p.data(), w.slight, before, v, w.longest);
}

// The same for vertex k.
[[gnu::always_inline]] inline void vertex_cut(ear_work &w, int k) {
  vertex_state &v = w.state(k);
  corner_cut(w, w.state(v.pv).d, v);
}

// ---- the edges and the live slots ---------------------------------------------------

// The tree as loaded, for the first flags that the points cannot tell, is
// copied only before the tree first changes (every change of its boxes comes
// through sync_tree or the removal of a vertex): while the points decide,
// many polygons never search it.
[[gnu::noinline]] void copy_first_boxes(ear_work &w) {
  w.first_waits = false;
  reserve_large(w.first_boxes.nodes, w.boxes.nodes.size());
  w.first_boxes = w.boxes;
}

// Out of line, the copy leaves the removal of a vertex small enough for the
// compiler to keep its other calls inline.
inline void keep_first_boxes(ear_work &w) {
  if (w.first_waits) [[unlikely]]
    copy_first_boxes(w);
}

const edge_box_tree &first_boxes(const ear_work &w) {
  return w.first_waits ? w.boxes : w.first_boxes;
}

// Sets the box of the edge leaving slot s (cleared once s is gone) and,
// unless deferred, the boxes above it.
[[gnu::always_inline]] inline void edge_changed(ear_work &w, int s, bool deferred = false) {
  const double *a = w.state(s).alive ? w.pt(s) : nullptr, *b = a ? w.pt(w.next(s)) : nullptr;
  if (!w.boxed) return kotEdgeTreeSet(&w.edges, s, a, b, deferred);
  edge_boxes_set(&w.boxes, s, a, b);
  if (!deferred) edge_boxes_update(&w.boxes, s);
}

// Brings the float tree up to the edges as they stand: slot by slot, or all
// at once when more than a quarter changed (a rebuild visits every slot, dead
// ones too, and at an eighth 100,000 random vertices paid 1 % more for it)
// or when told to make it whole: slot by slot, the leaves of the slots gone
// since stay as they were (see note_stale).
void sync_tree(ear_work &w, bool whole = false) {
  if (w.stale.empty() && !whole) return;
  if (whole || w.stale.size() > static_cast<size_t>(w.slots / 4)) {
    // The tree as loaded becomes the first boxes, and the one they had
    // (the last polygon's) takes its shape, to be filled whole: a copy of
    // the tree would be overwritten whole at once.
    if (w.first_waits) {
      w.first_waits = false;
      std::swap(w.boxes, w.first_boxes);
      edge_boxes_shape_as(&w.boxes, w.first_boxes);
    }
    for (int s = 0; s < w.slots; ++s) edge_changed(w, s, true);
    edge_boxes_rebuild(&w.boxes);
  } else {
    keep_first_boxes(w);
    // A slot noted again at once (ears clipped one after another beside it)
    // is brought up to date once. The repeats are dropped first, without a
    // branch: whether a slot repeats is chance, and a branch on it
    // mispredicted often enough to cost what skipping the repeat saved.
    size_t kept = 0;
    int *stale = w.stale.data(), last = -1;
    for (const int s : w.stale) stale[kept] = s, kept += s != last, last = s;
    w.stale.resize(kept);
    for (const int s : w.stale) edge_changed(w, s, true);
    edge_boxes_update_slots(&w.boxes, &w.stale);
  }
  w.stale.clear();
}

// Notes that the edge of slot p, which now runs past the slot gone, changed
// while the tree does not hear of it. The slot gone keeps its leaf: the
// searches made while the points decide pass over slots gone (they read the
// record anyway), and the tree is made whole when the points give way;
// clearing those leaves was half of bringing the tree up to date on random
// polygons, their records and leaves fetched again long after. Beyond a
// quarter of the slots sync_tree rebuilds all of it, so the list stops
// there: it would grow at every removal for as long as no search comes, and
// on a spiral of 10,000 points, whose ears the points decide to the end, its
// growth took memory that the heap then handed back, so that the next
// polygon's lists came as fresh pages (eight times the page faults).
[[gnu::always_inline]] inline void note_stale(ear_work &w, int p) {
  if (w.stale.size() > static_cast<unsigned>(w.slots) / 4) [[unlikely]]
    return;
  if (w.n > 0) w.stale.push_back(p);
}

// The box of n points (x0, y0, x1, y1) and whether every one is finite (v - v
// is 0 for a finite v and not a number otherwise, so one sum tells). Where
// there are registers of two doubles, a point's x and y go side by side:
// their minimum and maximum instructions take the same operand as std::min
// and std::max, not a number included, so the box is the same.
bool points_box(const double *p, int n, double *box) {
#if defined(__SSE2__)
  __m128d lo = _mm_loadu_pd(p), hi = lo, probe = _mm_sub_pd(lo, lo);
  for (int k = 1; k < n; ++k) {
    const __m128d v = _mm_loadu_pd(p + 2 * k);
    lo = _mm_min_pd(v, lo), hi = _mm_max_pd(v, hi);
    probe = _mm_add_pd(probe, _mm_sub_pd(v, v));
  }
  _mm_storeu_pd(box, lo), _mm_storeu_pd(box + 2, hi);
  double sums[2];
  _mm_storeu_pd(sums, probe);
  return sums[0] + sums[1] == 0;
#else
  double x0 = p[0], x1 = p[0], y0 = p[1], y1 = p[1];
  double probe = (x0 - x0) + (y0 - y0);
  for (int k = 1; k < n; ++k) {
    const double x = p[2 * k], y = p[2 * k + 1];
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
    probe += (x - x) + (y - y);
  }
  box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
  return probe == 0;
#endif
}

// The box of the loaded points, which the edge tree, the grid and the cut
// queue each need: one pass over the points for the three, which also tells
// whether every point is finite, as the edge tree must know.
void measure_box(ear_work &w) {
  if (!w.box_known) w.finite = points_box(w.p.data(), w.n, w.box);
}

void build_edge_tree(ear_work &w) {
  const double x0 = w.box[0], y0 = w.box[1], x1 = w.box[2], y1 = w.box[3];
  // An edge blocks a cut only when it passes within 1e-6 of it, give or take
  // the rounding of the crossing, which grows with the square of the extent.
  const double extent = std::max(x1 - x0, y1 - y0);
  w.margin = 2e-6 + 1e-8 * (extent + extent * extent);
  const double lo[2] = {x0, y0}, hi[2] = {x1, y1};
  w.boxed = w.finite && edge_boxes_init_within(&w.boxes, w.n, lo, hi, false);
  // Every slot is alive and still in sequence order.
  if (w.boxed) return edge_boxes_load_chain(&w.boxes, w.p.data());
  kotEdgeTreeInit(&w.edges, w.n);
  for (int k = 0; k < w.n; ++k) edge_changed(w, k, true);
  kotEdgeTreeRebuild(&w.edges);
}

// The counting tree is made when a position is first asked for, which only
// a spike does, and from then on learns of the slots gone only when one is.
void slot_gone(ear_work &w, int s) {
  if (!w.live.empty()) w.gone.push_back(s);
}

void count_gone(ear_work &w) {
  if (w.live.empty()) {
    const int slots = w.slots;
    w.live.assign(slots + 1, 0);
    for (int k = 1; k <= slots; ++k) {
      w.live[k] += w.state(k - 1).alive;
      if (k + (k & -k) <= slots) w.live[k + (k & -k)] += w.live[k];
    }
    w.gone.clear();
  }
  for (int s : w.gone)
    for (int k = s + 1; k < static_cast<int>(w.live.size()); k += k & -k) --w.live[k];
  w.gone.clear();
}

// Live slots before slot s: its position.
int position_of(ear_work &w, int s) {
  count_gone(w);
  int count = 0;
  for (int k = s; k > 0; k -= k & -k) count += w.live[k];
  return count;
}

// The live slot at a position (taken cyclically).
int slot_at(ear_work &w, int position) {
  count_gone(w);
  position = ((position % w.n) + w.n) % w.n;
  int slot = 0, size = static_cast<int>(w.live.size()) - 1, step = 1;
  while (2 * step <= size) step *= 2;
  for (; step > 0; step /= 2)
    if (slot + step <= size && w.live[slot + step] <= position) {
      slot += step;
      position -= w.live[slot];
    }
  return slot;
}

// Whether the edge from slot i to slot j blocks the cut of k, which runs
// from p to q.
bool edge_blocks(const ear_work &w, int k, int i, int j, int p, int q) {
  const double *o = w.pt(p);
  const double *c = w.state(k).cut;
  const int cut_a = w.id[p], cut_b = w.id[q];
  const double qa[2] = {w.pt(i)[0] - o[0], w.pt(i)[1] - o[1]};
  const double qb[2] = {w.pt(j)[0] - o[0], w.pt(j)[1] - o[1]};
  double s1 = cross2(qa, c), s2 = cross2(qb, c);
  const double sq1 = s1 * s1, sq2 = s2 * s2;
  if (sq1 < 1e-18) s1 = 0;
  if (sq2 < 1e-18) s2 = 0;
  if (s1 * s2 > 0) return false;
  const bool shares = w.id[i] == cut_a || w.id[i] == cut_b || w.id[j] == cut_a || w.id[j] == cut_b;
  if (!((sq1 >= 1e-10 && sq2 >= 1e-10) || !shares)) return false;
  const double a1 = qa[0] * c[0] + qa[1] * c[1], a2 = qb[0] * c[0] + qb[1] * c[1];
  if (std::fabs(s2 - s1) >= 1e-6) {
    const double x = a1 - (a2 - a1) * s1 / (s2 - s1);
    return x >= 0 && x <= w.state(k).len;
  }
  return (a1 >= 0 || a2 >= 0) && (a1 <= w.state(k).len || a2 <= w.state(k).len);
}

#if defined(__SSE2__)
// The column and row of a point held x and y side by side in one register:
// the same operations on each as cell_x and cell_y, the clamp taken before
// the cut to an int, which gives the same cell wherever the cut fits an int
// (the points of the grid's box lie within n / 2 cells of its corner).
inline __m128i cell_pair_from(const point_grid &g, __m128d from_origin) {
  const __m128d t = _mm_mul_pd(from_origin, _mm_set1_pd(g.scale));
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(t, _mm_setzero_pd()), _mm_loadu_pd(g.last)));
}

inline __m128i cell_pair(const point_grid &g, __m128d v) {
  return cell_pair_from(g, _mm_sub_pd(v, _mm_loadu_pd(g.origin)));
}
#endif

// The cell of point v, as an index of the grid's cells.
inline int cell_of(const point_grid &g, const double *v) {
#if defined(__SSE2__)
  const __m128i c = cell_pair(g, _mm_loadu_pd(v));
  return _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1)) * g.cols + _mm_cvtsi128_si32(c);
#else
  return g.cell_y(v[1]) * g.cols + g.cell_x(v[0]);
#endif
}

// Entries past the last, which the scans read but never take (see
// scan_ear_cells): no slot, and a place beyond every ear's box.
void set_past_last(int *slot, float *x, float *y, size_t count) {
  std::fill_n(slot, count, -1);
  std::fill_n(x, count, INFINITY);
  std::fill_n(y, count, 0.0f);
}

// Files the loaded points in cells of two points each on average; false
// when the edges are long beside the cells or the points crowd into few
// cells (long straight runs, long teeth), where a triangle would look at many
// cells or points. The points are counted by cell first and filed only when
// the grid is taken. Only a polygon whose edge tree was set up comes here, so
// its reach is below 1e15 (edge_boxes_init_within): every entry and every ear
// edge rounds to a finite float, which keeps the +inf x of the entries past
// the last beyond all of them (a gone entry keeps its x: grid_remove marks
// its slot only).
bool grid_build(ear_work &w) {
  point_grid &g = w.grid;
  const double x0 = w.box[0], y0 = w.box[1], x1 = w.box[2], y1 = w.box[3];
  const double wx = x1 - x0, wy = y1 - y0, cells = w.n / 2.0;
  const double side = std::max(std::sqrt(wx * wy / cells), std::max(wx, wy) / cells);
  if (!(side > 0) || !(w.boxes.typical <= side)) return false;
  g.origin[0] = x0, g.origin[1] = y0, g.scale = 1 / side;
  g.cols = static_cast<int>(wx / side) + 1;
  g.rows = static_cast<int>(wy / side) + 1;
  g.last[0] = g.cols - 1, g.last[1] = g.rows - 1;
  const size_t cells_made = static_cast<size_t>(g.cols) * g.rows;
  const size_t padded = static_cast<size_t>(w.n) + kGroup - 1;
  reserve_large(g.start, cells_made + 2);
  reserve_large(g.entry, padded);
  g.start.assign(cells_made + 2, 0);
  g.entry.resize(w.n + 1);
  // Counted into start[c + 2], so that the sums leave start[c + 1] at the
  // first entry of cell c, which filing the points moves on to its end.
  for (int k = 0; k < w.n; ++k) ++g.start[(g.entry[k] = cell_of(g, w.pt(k))) + 2];
  int filled = 0;
  for (size_t c = 2; c < cells_made + 2; ++c) {
    filled += g.start[c] > 0;
    g.start[c] += g.start[c - 1];
  }
  if (w.n > 16 * filled) return false;
  for (unset_vector<int> *list : {&g.slot, &g.moved}) reserve_large(*list, padded);
  for (unset_vector<float> *list : {&g.x, &g.y}) reserve_large(*list, padded);
  // Every entry up to the last is written below, once: only those past it,
  // read but never taken (see scan_ear_cells), are set here.
  g.slot.resize(padded), g.x.resize(padded), g.y.resize(padded);
  set_past_last(g.slot.data() + w.n, g.x.data() + w.n, g.y.data() + w.n, padded - w.n);
  g.moved.resize(w.n + 1);
  for (int k = 0; k < w.n; ++k) {
    const int e = g.start[g.entry[k] + 1]++;
    g.entry[k] = e, g.slot[e] = k;
    g.x[e] = g.entry_at(w.pt(k)[0], 0), g.y[e] = g.entry_at(w.pt(k)[1], 1);
  }
  g.entries = w.n;
  g.count_from_here();
  g.keep_loaded = g.loaded_apart = false;
  return true;
}

// Hands the entries in use to the first flags, as they stand (see
// point_grid), and gives the live ones room of their own, as large, to be
// filled by the move that follows. The ear tests of the clipping's first
// half, most of them first flags, so read the same lines as the tests of the
// ears refreshed near them, where a copy made at the start cost a second miss
// on most, and nothing is copied.
template <typename T>
void hand_to_loaded(unset_vector<T> &live, unset_vector<T> &loaded) {
  std::swap(live, loaded);
  reserve_large(live, loaded.size());
  live.resize(loaded.size());
}

// Moves the live entries together, in their order, so that the scans no
// longer pass the gone ones; the first time while the first flags need the
// entries as loaded, into room of their own (hand_to_loaded). Every entry is
// copied and only a live one kept: whether one is, is chance, and a branch on
// it would mispredict as often.
[[gnu::noinline]] void grid_compact(point_grid &g) {
  const bool apart = g.keep_loaded && !g.loaded_apart;
  if (apart) {
    g.loaded_apart = true;
    hand_to_loaded(g.start, g.first_start), hand_to_loaded(g.slot, g.first_slot);
    hand_to_loaded(g.x, g.first_x), hand_to_loaded(g.y, g.first_y);
  }
  const int last = static_cast<int>(g.entry.size()) - 1; // where the gone ones' entries go
  const int entries = g.entries;
  int *slot = g.slot.data(), *entry = g.entry.data(), *moved = g.moved.data();
  float *x = g.x.data(), *y = g.y.data();
  const grid_entries from = entries_of(g, apart);
  int to = 0;
  for (int e = 0; e < entries; ++e) {
    const int s = from.slot[e], gone = s >> 31; // -1 for a gone entry, else 0
    moved[e] = to;
    slot[to] = s, x[to] = from.x[e], y[to] = from.y[e];
    entry[(s & ~gone) | (last & gone)] = to;
    to += 1 + gone;
  }
  moved[entries] = to;
  for (size_t c = 0; c < g.start.size(); ++c) g.start[c] = moved[from.start[c]];
  // The scans read up to kGroup - 1 entries past the last: those keep no
  // slot of the entries moved down, and no y left unset in fresh room.
  set_past_last(slot + to, x + to, y + to, kGroup - 1);
  g.entries = to;
  g.count_from_here();
}

// Takes slot k out of the grid. The entries are moved together once more
// than half of them are gone and the gone ones are many beside the cells,
// whose starts a move rewrites: late in the clipping, when few points are
// left, cells of gone entries cost the scans less than moving them would.
void grid_remove(point_grid &g, int k) {
  g.slot[g.entry[k]] |= INT_MIN;
  if (++g.gone == g.compact_at) grid_compact(g);
}

// What the points near an ear's triangle tell of its cut.
enum ear_points { kEmptyEar, kBlockedEar, kNearEar, kCrowdedEar };
// Points and cells an ear's search may visit before the edge tree takes
// over: long cuts late in the clipping cross many cells. A search that
// gives up brings the tree up to date first (thousands of instructions, a
// rebuild when a quarter of it changed), dearer than looking at another 64
// mostly empty cells: at 64, the late ears of a spiral of 10,000 points took
// 5 % of the call in the tree.
constexpr int kEarBudget = 128;
// Polygons of fewer vertices keep to the edge tree: on them the set-up costs
// about what the points save.
constexpr int kSparseFrom = 64;

// The edges of an ear's triangle, as the x range of each band of cells it
// crosses needs them: what stays the same from band to band is worked out
// once (a wide triangle crosses eight bands and more).
struct band_edges {
  double y_lo[3], y_hi[3], x0[3], y0[3], x1[3], dy[3], dx[3];
};

band_edges edges_of(const double *a, const double *b, const double *c) {
  const double *const t[3] = {a, b, c};
  band_edges e;
  for (int i = 0; i < 3; ++i) {
    const double *u = t[i], *v = t[(i + 1) % 3];
    e.y_lo[i] = std::min(u[1], v[1]), e.y_hi[i] = std::max(u[1], v[1]);
    e.x0[i] = u[0], e.y0[i] = u[1], e.x1[i] = v[0];
    e.dy[i] = v[1] - u[1], e.dx[i] = v[0] - u[0];
  }
  return e;
}

// The x range of the triangle within the band y0..y1: that of its edges
// clipped to the band (the part of the triangle in the band is convex and
// its corners lie on them). A level edge lies in the band whole.
[[gnu::always_inline]] inline void band_range(const band_edges &e, double y0, double y1, double *lo,
                                              double *hi) {
  double l = INFINITY, h = -INFINITY;
  for (int i = 0; i < 3; ++i) {
    const double from = std::max(y0, e.y_lo[i]), to = std::min(y1, e.y_hi[i]);
    if (from > to) continue;
    if (e.dy[i] == 0) {
      l = std::min({l, e.x0[i], e.x1[i]}), h = std::max({h, e.x0[i], e.x1[i]});
      continue;
    }
    const double x_from = e.x0[i] + (from - e.y0[i]) / e.dy[i] * e.dx[i];
    const double x_to = e.x0[i] + (to - e.y0[i]) / e.dy[i] * e.dx[i];
    l = std::min({l, x_from, x_to}), h = std::max({h, x_from, x_to});
  }
  *lo = l, *hi = h;
}

// The same, out of line, for the wide triangles of the first flags, which
// are few: inlined there too, it grew the unit past what the compiler
// inlines elsewhere (the ear loop's cut queries then became calls).
[[gnu::noinline]] void band_range_call(const band_edges &e, double y0, double y1, double *lo,
                                       double *hi) {
  band_range(e, y0, y1, lo, hi);
}

// An ear's box, widened by the margin, the same rounded as the grid's
// entries (x0, y0, x1, y1, see point_grid), and the cells it covers (first
// column and row, last column and row).
struct ear_box {
  double lo[2], hi[2];
  float rounded[4];
  int cells[4];
};

#if defined(__SSE2__)
// The box from low to high widened by m, and its cells.
[[gnu::always_inline]] inline void box_cells(const point_grid &g, __m128d low, __m128d high,
                                             double m, ear_box *box) {
  const __m128d widen = _mm_set1_pd(m);
  low = _mm_sub_pd(low, widen), high = _mm_add_pd(high, widen);
  _mm_storeu_pd(box->lo, low), _mm_storeu_pd(box->hi, high);
  const __m128d origin = _mm_loadu_pd(g.origin);
  const __m128d low_from = _mm_sub_pd(low, origin), high_from = _mm_sub_pd(high, origin);
  _mm_storeu_ps(box->rounded, _mm_movelh_ps(_mm_cvtpd_ps(low_from), _mm_cvtpd_ps(high_from)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(box->cells),
                   _mm_unpacklo_epi64(cell_pair_from(g, low_from), cell_pair_from(g, high_from)));
}
#endif

// The box of triangle a, b, c widened by m, and its cells. Where there are
// registers of two doubles, x and y go side by side (see cell_pair).
[[gnu::always_inline]] inline void triangle_cells(const point_grid &g, const double *a,
                                                  const double *b, const double *c, double m,
                                                  ear_box *box) {
#if defined(__SSE2__)
  const __m128d pa = _mm_loadu_pd(a), pb = _mm_loadu_pd(b), pc = _mm_loadu_pd(c);
  box_cells(g, _mm_min_pd(_mm_min_pd(pa, pb), pc), _mm_max_pd(_mm_max_pd(pa, pb), pc), m, box);
#else
  box->lo[0] = std::min({a[0], b[0], c[0]}) - m, box->hi[0] = std::max({a[0], b[0], c[0]}) + m;
  box->lo[1] = std::min({a[1], b[1], c[1]}) - m, box->hi[1] = std::max({a[1], b[1], c[1]}) + m;
  box->cells[0] = g.cell_x(box->lo[0]), box->cells[1] = g.cell_y(box->lo[1]);
  box->cells[2] = g.cell_x(box->hi[0]), box->cells[3] = g.cell_y(box->hi[1]);
  for (int axis = 0; axis < 2; ++axis) {
    box->rounded[axis] = g.entry_at(box->lo[axis], axis);
    box->rounded[axis + 2] = g.entry_at(box->hi[axis], axis);
  }
#endif
}

// A slot's neighbours, in the sequence as it stands or, with loaded set, as
// it was loaded.
template <bool loaded>
int slot_before(const ear_work &w, int s) {
  return !loaded ? w.prev(s) : s == 0 ? w.slots - 1 : s - 1;
}
template <bool loaded>
int slot_after(const ear_work &w, int s) {
  return !loaded ? w.next(s) : s + 1 == w.slots ? 0 : s + 1;
}

// What point s, whose entry passed the rounded test of box, the box of ear
// k, tells of its cut: kEmptyEar when it lies outside the box or outside the
// triangle by more than the margin, kBlockedEar when an edge of it blocks
// the cut, else kNearEar. The ear's corners and sides are looked up here:
// few points come this far, and the scan of the cells keeps its registers.
template <bool loaded>
[[gnu::always_inline]] inline ear_points point_in_ear(const ear_work &w, int k, int s,
                                                      const ear_box &box) {
  const double *v = w.pt(s);
  if (v[0] < box.lo[0] || v[0] > box.hi[0] || v[1] < box.lo[1] || v[1] > box.hi[1])
    return kEmptyEar;
  const int p = slot_before<loaded>(w, k), q = slot_after<loaded>(w, k);
  const double *a = w.pt(p), *b = w.pt(k), *c = w.pt(q);
  // A slot's direction is that of the edge to its next slot as it stands;
  // with loaded set, a spike taken away next to k may have turned an edge
  // since, which is then worked out again.
  const double *ab = w.state(p).d, *bc = w.state(k).d;
  double turned[4];
  if (loaded && w.next(p) != k) unit(b[0] - a[0], b[1] - a[1], turned), ab = turned;
  if (loaded && w.next(k) != q) unit(c[0] - b[0], c[1] - b[1], turned + 2), bc = turned + 2;
  const double m = w.margin;
  const double va[2] = {v[0] - a[0], v[1] - a[1]}, vb[2] = {v[0] - b[0], v[1] - b[1]};
  if (cross2(ab, va) < -m || cross2(bc, vb) < -m || cross2(w.state(k).cut, va) > m)
    return kEmptyEar;
  const int pp = slot_before<loaded>(w, p);
  auto around = [&](int r) { return r == pp || r == p || r == k || r == q; };
  if (!around(s) && edge_blocks(w, k, s, slot_after<loaded>(w, s), p, q)) return kBlockedEar;
  const int r = slot_before<loaded>(w, s);
  if (!around(r) && edge_blocks(w, k, r, s, p, q)) return kBlockedEar;
  return kNearEar;
}

// What a scan compares the entries with, four at a time: ear k's box, and
// the slots of its corners (p, its previous slot, and corners, q - p).
struct group_test {
#if defined(__SSE2__)
  __m128 lo_x, hi_x, lo_y, hi_y;
  __m128i p, corners; // corners moved by 2^31 (see look_at_group)
#else
  float lo[2], hi[2];
  unsigned p, corners;
#endif
};

group_test group_test_of(const ear_box &box, unsigned p, unsigned corners) {
#if defined(__SSE2__)
  const __m128 r = _mm_loadu_ps(box.rounded);
  return {_mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0)),
          _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2)),
          _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1)),
          _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3)),
          _mm_set1_epi32(static_cast<int>(p)),
          _mm_set1_epi32(static_cast<int>(corners ^ 0x80000000u))};
#else
  const float *r = box.rounded;
  return {{r[0], r[1]}, {r[2], r[3]}, p, corners};
#endif
}

// Of the kGroup entries from e on, the bits (entry j, bit j) of those that
// are live, neither a corner of the ear nor outside its box (a NaN
// coordinate counts as inside), in hits, and of those live, in live; with
// loaded set, every entry that holds a slot is live, its sign bit cleared.
// Live slots keep the sequence's order (and the entries as loaded hold the
// slots in it), so the ear's own corners are the only slots of the entries
// from p to q, cyclically: one test instead of three.
// A group may reach past the band's last entry, into the next cells (or the
// entries past the last, which hold no slot): their points are the
// polygon's all the same, one of them that passes is told apart exactly
// (point_in_ear) like any other, and the live ones count against the budget
// as if looked at. A mask for the band's end cost six instructions a group.
struct group_bits {
  unsigned hits, live;
};

template <bool loaded>
[[gnu::always_inline]] inline group_bits look_at_group(const group_test &t, const int *slot,
                                                       const float *x, const float *y) {
#if defined(__SSE2__)
  const __m128 vx = _mm_loadu_ps(x), vy = _mm_loadu_ps(y);
  const __m128 out_x = _mm_or_ps(_mm_cmplt_ps(vx, t.lo_x), _mm_cmpgt_ps(vx, t.hi_x));
  const __m128 out_y = _mm_or_ps(_mm_cmplt_ps(vy, t.lo_y), _mm_cmpgt_ps(vy, t.hi_y));
  const __m128 outside_all = _mm_or_ps(out_x, out_y);
  const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i *>(slot));
  const __m128i s = loaded ? _mm_and_si128(held, _mm_set1_epi32(INT_MAX)) : held;
  // Unsigned order by signed compares: both sides moved by 2^31.
  const __m128i from_p = _mm_xor_si128(_mm_sub_epi32(s, t.p), _mm_set1_epi32(INT_MIN));
  const __m128 not_corner = _mm_castsi128_ps(_mm_cmpgt_epi32(from_p, t.corners));
  const unsigned hits =
      static_cast<unsigned>(_mm_movemask_ps(_mm_andnot_ps(outside_all, not_corner)));
  // A gone entry's slot has its sign bit; one past the last is -1.
  const unsigned live = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(
                            loaded ? _mm_cmpeq_epi32(held, _mm_set1_epi32(-1)) : held))) ^
                        0xfu;
  return {loaded ? hits : hits & live, live};
#else
  group_bits b = {0, 0};
  for (int j = 0; j < kGroup; ++j) {
    const bool out = (x[j] < t.lo[0]) | (x[j] > t.hi[0]) | (y[j] < t.lo[1]) | (y[j] > t.hi[1]);
    const bool live = loaded ? slot[j] != -1 : slot[j] >= 0;
    const unsigned s = static_cast<unsigned>(loaded ? slot[j] & INT_MAX : slot[j]);
    b.hits |= unsigned(live && !(s - t.p <= t.corners) && !out) << j;
    b.live |= unsigned(live) << j;
  }
  return b;
#endif
}

// The count of bits set in a group's bits.
constexpr unsigned char kSetBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// What the points of a group from slots on tell of the cut of ear k, whose
// box is box: those of its bits hits, in order, each with the budget as it
// stands at its entry (budget at the group's first, less one for each bit of
// live before it); kEmptyEar when none is near. Out of line, with the test of
// a point inline: the scan keeps its registers for the groups, of which few
// have a point in the box (one in twelve on random polygons).
template <bool loaded>
[[gnu::noinline]] ear_points points_in_group(const ear_work &w, int k, const int *slots,
                                             unsigned hits, unsigned live, int budget,
                                             const ear_box &box) {
  bool near = false;
  for (; hits != 0; hits &= hits - 1) {
    const int j = std::countr_zero(hits);
    const ear_points found = point_in_ear<loaded>(w, k, slots[j] & INT_MAX, box);
    if (found == kEmptyEar) continue;
    const int left = budget - kSetBits[live & ((2u << j) - 1)];
    if (left < 0 || found == kBlockedEar) return left < 0 ? kCrowdedEar : kBlockedEar;
    near = true;
  }
  return near ? kNearEar : kEmptyEar;
}

// Scans the cells of ear k (whose previous slot is p) band after band of
// cells, each over the columns that columns(row, &first, &count) gives: one
// run of entries, kGroup at a time (so that the loop over a band's entries,
// most often one group long, seldom mispredicts its end). A cell costs the
// budget one, a live point one more (a live point of a group reaching past
// the band's end as well, so a search may give up a little sooner than one
// that stopped at the band's end: the edge tree then gives the same answer);
// within a band the budget only falls, so it is looked at at the band's end
// and before an answer, as it stands at that entry. With box_wide set, every
// band covers the box's columns, at least one cell: its end needs no test.
template <bool loaded, bool box_wide = false, typename Columns>
[[gnu::always_inline]] inline ear_points scan_ear_cells(const ear_work &w, int k, int p,
                                                        unsigned corners, const ear_box &box,
                                                        Columns columns) {
  const point_grid &g = w.grid;
  const grid_entries from = entries_of(g, loaded && g.loaded_apart);
  const int *const start = from.start, *const slots = from.slot;
  const float *const xs = from.x, *const ys = from.y;
  const group_test test = group_test_of(box, p, corners);
  int row = box.cells[1], budget = kEarBudget, e = 0, end = 0;
  const size_t cols = static_cast<size_t>(g.cols);
  const int *row_cells = start + row * cols; // the first cell of the band's row
  auto band = [&] {
    int first, count;
    columns(row, &first, &count);
    budget -= count;
    const int *cell = row_cells + first;
    e = cell[0], end = box_wide || count > 0 ? cell[count] : e;
  };
  band();
  if (budget < 0) return kCrowdedEar;
  bool near = false;
  for (;;) {
    if (e >= end) {
      if (budget < 0) return kCrowdedEar;
      if (row == box.cells[3]) break;
      ++row, row_cells += cols;
      band();
      if (budget < 0) return kCrowdedEar;
      continue;
    }
    const group_bits b = look_at_group<loaded>(test, slots + e, xs + e, ys + e);
    if (b.hits) [[unlikely]] {
      const ear_points found =
          points_in_group<loaded>(w, k, slots + e, b.hits, b.live, budget, box);
      if (found != kEmptyEar && found != kNearEar) return found;
      near |= found == kNearEar;
    }
    budget -= kSetBits[b.live];
    e += kGroup;
  }
  return near ? kNearEar : kEmptyEar;
}

// A wide triangle is looked at band by band of cells, each over the
// triangle's own width there.
template <bool loaded>
[[gnu::noinline]] ear_points wide_ear_check(const ear_work &w, int k, const ear_box &box) {
  const point_grid &g = w.grid;
  const double m = w.margin;
  const int p = slot_before<loaded>(w, k), q = slot_after<loaded>(w, k);
  const band_edges edges = edges_of(w.pt(p), w.pt(k), w.pt(q));
  // The line between two bands, worked out once for both: the rows come in
  // order.
  double below = g.origin[1] + box.cells[1] / g.scale;
  auto columns = [&](int row, int *first, int *count) {
    const double above = g.origin[1] + (row + 1) / g.scale;
    double from, to;
    (loaded ? band_range_call : band_range)(edges, below - m, above + m, &from, &to);
    below = above;
    *first = std::max(box.cells[0], g.cell_x(from - m));
    *count = std::min(box.cells[2], g.cell_x(to + m)) - *first + 1;
  };
  return scan_ear_cells<loaded>(w, k, p, q - p, box, columns);
}

// The answer for ear k, between p and q, whose box is box.
template <bool loaded>
[[gnu::always_inline]] inline ear_points ear_in_box(const ear_work &w, int k, int p, int q,
                                                    const ear_box &box) {
  const int cx0 = box.cells[0], cy0 = box.cells[1], cx1 = box.cells[2], cy1 = box.cells[3];
  if (cy1 > cy0 && cx1 - cx0 > 2) return wide_ear_check<loaded>(w, k, box);
  auto columns = [cx0, cx1](int, int *first, int *count) { *first = cx0, *count = cx1 - cx0 + 1; };
  return scan_ear_cells<loaded, true>(w, k, p, q - p, box, columns);
}

// The cut of k from the points in and near its triangle. While no edge
// without a corner of theirs comes within the margin of k's two edges (none
// of the three corners is crowded, see mark_crowded), an edge that blocks the
// cut has an end within the margin of the triangle: it cannot leave the
// triangle through its two sides, nor pass by its corners, and the test's
// tolerances reach no further than the margin. So the edges of the points
// found decide: blocked when one of them blocks, else clear. A clear cut with
// no point near (kEmptyEar) also brings no edge near another (but its
// neighbours) once the ear is clipped.
// With loaded set, the same for a vertex not refreshed since the polygon
// was loaded, against the polygon as loaded: its points and entries;
// the crowded marks of now, which only grow, leave more to the tree.
template <bool loaded = false>
ear_points empty_ear_check(ear_work &w, int k) {
  const int p = slot_before<loaded>(w, k), q = slot_after<loaded>(w, k);
  if (w.state(p).crowded || w.state(k).crowded || w.state(q).crowded) return kCrowdedEar;
  ear_box box;
  triangle_cells(w.grid, w.pt(p), w.pt(k), w.pt(q), w.margin, &box);
  return ear_in_box<loaded>(w, k, p, q, box);
}

// What the points tell of the two cuts that a clip refreshes: of b, and of
// h, its next. Their ears share two corners, b and h, whose bounds are
// taken once for both boxes; each ear is still scanned over its own cells
// with its own budget, so each answer is the one empty_ear_check gives.
struct ear_pair {
  ear_points before, here;
};

[[gnu::always_inline]] inline ear_pair empty_ear_checks(ear_work &w, int b, int h) {
  const int p = w.prev(b), q = w.next(h);
  const bool shared = w.state(b).crowded || w.state(h).crowded;
  ear_box boxes[2];
#if defined(__SSE2__)
  const __m128d pb = _mm_loadu_pd(w.pt(b)), ph = _mm_loadu_pd(w.pt(h));
  const __m128d pp = _mm_loadu_pd(w.pt(p)), pq = _mm_loadu_pd(w.pt(q));
  const __m128d low = _mm_min_pd(pb, ph), high = _mm_max_pd(pb, ph);
  box_cells(w.grid, _mm_min_pd(low, pp), _mm_max_pd(high, pp), w.margin, &boxes[0]);
  box_cells(w.grid, _mm_min_pd(low, pq), _mm_max_pd(high, pq), w.margin, &boxes[1]);
#else
  triangle_cells(w.grid, w.pt(p), w.pt(b), w.pt(h), w.margin, &boxes[0]);
  triangle_cells(w.grid, w.pt(b), w.pt(h), w.pt(q), w.margin, &boxes[1]);
#endif
  return {shared || w.state(p).crowded ? kCrowdedEar : ear_in_box<false>(w, b, p, h, boxes[0]),
          shared || w.state(q).crowded ? kCrowdedEar : ear_in_box<false>(w, h, b, q, boxes[1])};
}

// Squared distance from point v to the segment a-b.
double segment_distance2(const double *v, const double *a, const double *b) {
  const double ab[2] = {b[0] - a[0], b[1] - a[1]}, av[2] = {v[0] - a[0], v[1] - a[1]};
  const double ll = ab[0] * ab[0] + ab[1] * ab[1];
  const double t = ll > 0 ? std::clamp((av[0] * ab[0] + av[1] * ab[1]) / ll, 0.0, 1.0) : 0.0;
  const double dx = av[0] - t * ab[0], dy = av[1] - t * ab[1];
  return dx * dx + dy * dy;
}

double orient(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Whether segments a-b and c-d, which share no corner, keep more than the
// margin apart: neither passes within it of an end of the other, and they
// do not cross.
bool segments_apart(const ear_work &w, const double *a, const double *b, const double *c,
                    const double *d) {
  const double mm = w.margin * w.margin;
  auto apart = [mm](const double *v, const double *e0, const double *e1) {
    return segment_distance2(v, e0, e1) > mm;
  };
  if (!apart(a, c, d) || !apart(b, c, d) || !apart(c, a, b) || !apart(d, a, b)) return false;
  return !(orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0);
}

// Whether segment c-d lies wholly on one side of the line through a and b,
// more than twice the margin from it: then every point of it, so its nearest
// to a-b, lies beyond the margin of a-b, and the two do not cross. Twice the
// margin lies far beyond the rounding of segments_apart, which says apart too.
bool beyond_line(const double *a, const double *b, const double *c, const double *d, double mm) {
  const double oc = orient(a, b, c), od = orient(a, b, d);
  const double ab[2] = {b[0] - a[0], b[1] - a[1]};
  return oc * od > 0 && std::min(oc * oc, od * od) > 4 * mm * (ab[0] * ab[0] + ab[1] * ab[1]);
}

// The least and greatest of n ids (n > 0): where there are registers of
// four ints, four at a time (a minimum of ints is a compare and a blend).
void id_range(const int *id, int n, int *lo, int *hi) {
  int k = 0, least = id[0], most = id[0];
#if defined(__SSE2__)
  if (n >= 4) {
    __m128i low = _mm_set1_epi32(least), high = low;
    for (; k + 4 <= n; k += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(id + k));
      const __m128i below = _mm_cmplt_epi32(v, low), above = _mm_cmpgt_epi32(v, high);
      low = _mm_or_si128(_mm_and_si128(below, v), _mm_andnot_si128(below, low));
      high = _mm_or_si128(_mm_and_si128(above, v), _mm_andnot_si128(above, high));
    }
    alignas(16) int lows[4], highs[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i *>(highs), high);
    least = *std::min_element(lows, lows + 4);
    most = *std::max_element(highs, highs + 4);
  }
#endif
  for (; k < n; ++k) least = std::min(least, id[k]), most = std::max(most, id[k]);
  *lo = least, *hi = most;
}

// Whether no id of the loaded polygon repeats.
bool ids_distinct(ear_work &w) {
  const int *id = w.id.data(), n = w.n;
  int lo, hi;
  id_range(id, n, &lo, &hi);
  const long long range = static_cast<long long>(hi) - lo + 1;
  if (range > 8LL * n) {
    std::vector<int> sorted(n);
    std::copy_n(id, n, sorted.data());
    std::sort(sorted.data(), sorted.data() + n);
    return std::adjacent_find(sorted.data(), sorted.data() + n) == sorted.data() + n;
  }
  w.seen.assign(static_cast<size_t>(range), 0);
  // Held apart from w: a store of a byte may alias anything, and through w
  // the table and the least id were loaded again for every entry.
  unsigned char *seen = w.seen.data();
  for (int k = 0; k < n; ++k) {
    const int i = id[k] - lo;
    if (seen[i]) return false;
    seen[i] = 1;
  }
  return true;
}

// Marks crowded every end of two loaded edges that come within the margin
// of each other or cross (in a simple polygon, a few pairs that nearly touch
// by chance); false when the pairs to look at are too many for the points to
// pay (long edges all over each other).
// Edges that share a corner are passed over (they still count against the
// budget, so the search gives up where it did): they add no mark. When one
// of two such edges, a-b and b-c, comes within the margin of the other, an
// end of it does (a of b-c, or c of a-b), and so does the other edge at that
// end (the one into a, or out of c), which shares no corner with the edge it
// comes near: the same distance test fails for that pair and marks the same
// corners and one more. (Nor would the test by the points need them: an edge
// that blocks the cut of k is none of the four around it, so it shares no
// corner with k's two edges.)
bool mark_crowded(ear_work &w) {
  auto after = [&w](int s) { return s + 1 == w.n ? 0 : s + 1; };
  // Pairs of nodes and of edges; the walk passes over the pairs of
  // consecutive slots, which meet in every chain (one a slot but the last),
  // so they are taken off here at once.
  long budget = 3L * w.n - (w.n - 1);
  const double mm = w.margin * w.margin;
  auto near = [&](const double *a, const double *b, const double *c, const double *d) {
    return !beyond_line(a, b, c, d, mm) && !beyond_line(c, d, a, b, mm) &&
           !segments_apart(w, a, b, c, d);
  };
  const bool gave_up = edge_boxes_pairs(
      w.boxes, w.margin, &budget,
      [&](int i, int j) {
        if (after(i) != j && after(j) != i &&
            near(w.pt(i), w.pt(after(i)), w.pt(j), w.pt(after(j))))
          for (int s : {i, after(i), j, after(j)}) w.state(s).crowded = true;
        return --budget < 0;
      },
      true);
  return !gave_up;
}

// The test of an edge against the cut of a pending entry: the four edges
// around the cut never block it.
auto blocks_cut(const ear_work &w, const pending_cut &c) {
  return [&w, &c](int s) { return !c.skips(s) && edge_blocks(w, c.k, s, w.next(s), c.p, c.q); };
}

// The float tree's query for the cut of k from p to q (none for the
// kernel's tree).
edge_boxes_query cut_query(const ear_work &w, int k, int p, int q) {
  if (!w.boxed) return {};
  return edge_boxes_query(w.boxes, w.pt(p), w.pt(q), w.margin,
                          w.state(k).len > 0 ? w.state(k).cut : nullptr);
}

// ---- the edges in cells ----------------------------------------------------------------

// Cells an edge's box may cover before it goes to the wide list, the wide
// edges a search tests before the cells give way to the tree for good, and
// the cells a search looks at before it leaves the cut to the tree.
constexpr int kFileCells = 512, kWideEdges = 32, kSearchCells = 36;
// Up to this many cells an edge is filed in every cell of its box: walking
// its rows costs more than the entries it would save.
constexpr int kBoxCells = 4;
// Polygons of fewer vertices keep to the tree: on a disc with a hole of 300
// vertices, which the gate on the edges' size lets in, the cells cost 8 % more
// than the searches they save; on a plate of 98 holes (600 vertices) they
// save 5 %.
constexpr int kCellsFrom = 512;
// No entry's number reaches this: the entries of a slot gone.
constexpr int kGone = std::numeric_limits<int>::max();

// Room for the given number of entries. The arrays grow here, not by
// push_back: another caller of push_back made the compiler keep it out of
// line in the removal of a vertex (random simple polygons +0.9 %).
[[gnu::noinline]] void grow_entries(edge_cells &g, size_t entries) {
  const size_t size = std::max(entries, 2 * g.slot.size());
  g.slot.resize(size), g.below.resize(size);
}

// The cells from column x0 to x1 and row y0 to y1 that an edge's box, widened
// by the margin, covers.
struct cell_range {
  int x0, x1, y0, y1;
};

// Files every cell of the range with slot s.
[[gnu::always_inline]] inline void file_cells(edge_cells &g, const cell_range &r, int s) {
  if (const size_t need = static_cast<size_t>(g.used) + (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
      need > g.slot.size())
    grow_entries(g, need);
  for (int cy = r.y0; cy <= r.y1; ++cy)
    for (int cx = r.x0; cx <= r.x1; ++cx) {
      int &head = g.head[static_cast<size_t>(cy) * g.cols + cx];
      g.slot[g.used] = s;
      g.below[g.used] = head;
      head = g.used++;
    }
}

// Files an edge whose box covers more than kBoxCells: one over a single row
// or column in every cell of its box, unless it goes to the wide list (false
// when that is full); one over several rows and columns row by row, over its
// own part of each. An edge level or so nearly level that its slope is not
// finite goes whole, as its margin may reach a second row: that slope would
// place it nowhere, or give a row an empty range of columns. Out of line, so
// that the short edges' filing keeps to few registers.
[[gnu::noinline]] bool file_long_edge(ear_work &w, int s, const cell_range &r) {
  edge_cells &g = w.cells;
  const double *a = w.pt(s), *b = w.pt(w.next(s)), m = w.margin;
  const double slope = (b[0] - a[0]) / (b[1] - a[1]);
  if (r.y0 == r.y1 || r.x0 == r.x1 || !(std::fabs(slope) <= std::numeric_limits<double>::max())) {
    if ((r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > kFileCells) {
      g.wide.push_back(s);
      return g.wide.size() <= kWideEdges;
    }
    file_cells(g, r, s);
    return true;
  }
  const double ylo = std::min(a[1], b[1]), yhi = std::max(a[1], b[1]);
  for (int cy = r.y0; cy <= r.y1; ++cy) {
    const double y_a = std::clamp(g.y0 + cy / g.scale - m, ylo, yhi);
    const double y_b = std::clamp(g.y0 + (cy + 1) / g.scale + m, ylo, yhi);
    const double x_a = a[0] + (y_a - a[1]) * slope, x_b = a[0] + (y_b - a[1]) * slope;
    const int x0 = std::max(r.x0, g.cell_x(std::min(x_a, x_b) - m));
    const int x1 = std::min(r.x1, g.cell_x(std::max(x_a, x_b) + m));
    if (x0 <= x1) file_cells(g, {x0, x1, cy, cy}, s);
  }
  return true;
}

// Files the edge leaving slot s as it stands, in every cell it passes within
// the margin of; false when the wide list is full.
bool file_edge(ear_work &w, int s) {
  edge_cells &g = w.cells;
  g.since[s] = g.used;
  const double *a = w.pt(s), *b = w.pt(w.next(s)), m = w.margin;
  const cell_range r{g.cell_x(std::min(a[0], b[0]) - m), g.cell_x(std::max(a[0], b[0]) + m),
                     g.cell_y(std::min(a[1], b[1]) - m), g.cell_y(std::max(a[1], b[1]) + m)};
  if ((r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > kBoxCells) return file_long_edge(w, s, r);
  file_cells(g, r, s);
  return true;
}

// Files the loaded edges in cells of about one edge each, on a large polygon
// whose cuts the points do not decide, where the edges are short beside the
// cells and spread over them; otherwise the tree alone answers.
[[gnu::noinline]] void start_edge_cells(ear_work &w) {
  edge_cells &g = w.cells;
  g.on = w.by_cells = w.lazy_tree = false;
  if (!w.boxed || w.sparse || w.convex || w.n < kCellsFrom) return;
  const double x0 = w.box[0], y0 = w.box[1], wx = w.box[2] - x0, wy = w.box[3] - y0;
  const double side = std::max(std::sqrt(wx * wy / w.n), std::max(wx, wy) / w.n);
  // Edges much shorter than the cells crowd along a few curves (a disc with a
  // round hole, a square of points on lines): there the tree does better.
  if (!(side > 0) || !(w.boxes.typical <= side && 4 * w.boxes.typical >= side)) return;
  g.x0 = x0, g.y0 = y0, g.scale = 1 / side;
  g.cols = static_cast<int>(wx / side) + 1;
  g.rows = static_cast<int>(wy / side) + 1;
  g.head.assign(static_cast<size_t>(g.cols) * g.rows, -1);
  g.used = 0, g.wide.clear();
  // Three or four entries an edge as loaded, and as many again for the
  // edges that the clipping makes (arrays kept from an earlier polygon are
  // used as they are).
  const size_t room = 8 * static_cast<size_t>(w.n);
  reserve_large(g.slot, room);
  reserve_large(g.below, room);
  if (g.slot.size() < room) g.slot.resize(room), g.below.resize(room);
  reserve_large(g.since, w.n);
  g.since.resize(w.n);
  for (int s = 0; s < w.n; ++s)
    if (!file_edge(w, s)) return;
  const size_t filled = std::count_if(g.head.begin(), g.head.end(), [](int e) { return e >= 0; });
  g.on = static_cast<size_t>(g.used) <= 8 * filled;
  w.by_cells = w.lazy_tree = g.on;
}

// Whether an edge other than the four around the waiting cut blocks it: 1 or
// 0, or -1 when the cut covers too many cells (or the cells are off) and the
// tree must tell.
int cells_block(ear_work &w, const pending_cut &c) {
  edge_cells &g = w.cells;
  if (!g.on) return -1;
  const double *a = w.pt(c.p), *b = w.pt(c.q), m = w.margin;
  const double lo_x = std::min(a[0], b[0]) - m, hi_x = std::max(a[0], b[0]) + m;
  const double lo_y = std::min(a[1], b[1]) - m, hi_y = std::max(a[1], b[1]) + m;
  const int cx0 = g.cell_x(lo_x), cx1 = g.cell_x(hi_x), cy0 = g.cell_y(lo_y), cy1 = g.cell_y(hi_y);
  if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kSearchCells) return -1;
  // An entry that passes the number test is of a live slot's edge as it
  // stands. Live slots keep the sequence's order, so the four around the cut,
  // most of the slots met, are the only live ones from pp to q, cyclically:
  // one test instead of four.
  const unsigned around = static_cast<unsigned>(c.q - c.pp);
  auto blocks = [&](int s) {
    if (static_cast<unsigned>(s - c.pp) <= around) return false;
    for (int i = 0; i < c.nchanged; ++i)
      if (c.changed[i] == s) return false;
    const double *u = w.pt(s), *v = w.pt(w.next(s));
    if (std::max(u[0], v[0]) < lo_x || std::min(u[0], v[0]) > hi_x || std::max(u[1], v[1]) < lo_y ||
        std::min(u[1], v[1]) > hi_y)
      return false;
    return edge_blocks(w, c.k, s, w.next(s), c.p, c.q);
  };
  for (int s : g.wide)
    if (w.state(s).alive && blocks(s)) return 1;
  for (int cy = cy0; cy <= cy1; ++cy)
    for (int cx = cx0; cx <= cx1; ++cx)
      for (int *link = &g.head[static_cast<size_t>(cy) * g.cols + cx], e; (e = *link) >= 0;) {
        if (e < g.since[g.slot[e]]) {
          *link = g.below[e];
          continue;
        }
        if (blocks(g.slot[e])) return 1;
        link = &g.below[e];
      }
  return 0;
}

// Brings the nodes above the leaves up to date for a search of the tree,
// which from then on is kept whole.
void whole_tree(ear_work &w) {
  if (!w.lazy_tree) return;
  w.lazy_tree = false;
  edge_boxes_rebuild(&w.boxes);
}

// The flag of a waiting cut on a polygon whose edges went into cells: by the
// cells, else by the tree. Out of line, so that the tree's own search keeps
// its registers.
[[gnu::noinline]] bool blocked_in_cells(ear_work &w, const pending_cut &c) {
  if (const int found = cells_block(w, c); found >= 0) return found;
  whole_tree(w);
  return edge_boxes_visit(w.boxes, c.query, c.k, blocks_cut(w, c));
}

// Marks k blocked when an edge of the polygon, other than the four around
// it, crosses or overlaps its cut.
void check_cut_blocked(int k, ear_work &w) {
  w.state(k).blocked = false;
  if (!w.state(k).turns || w.convex) return;
  const int p = w.prev(k), q = w.next(k);
  const pending_cut c{k, w.prev(p), p, q, cut_query(w, k, p, q), {}};
  whole_tree(w);
  sync_tree(w);
  // The float tree is searched here only while the points decide, when it
  // keeps the leaves of slots gone (see note_stale).
  auto live_blocks = [&w, blocks = blocks_cut(w, c)](int s) {
    return w.state(s).alive && blocks(s);
  };
  w.state(k).blocked =
      w.boxed ? edge_boxes_visit(w.boxes, c.query, k, live_blocks)
              : kotEdgeTreeVisit(w.edges, w.pt(p), w.pt(q), w.margin, blocks_cut(w, c));
}

// Takes the i-th waiting cut off the list; its flag is the caller's to set.
int take_pending(ear_work &w, size_t i) {
  const int k = w.pending[i].k;
  w.pending.erase(i);
  w.state(k).unknown = 0;
  return k;
}

// Works out the flag of the i-th waiting cut; a blocked ear leaves the queue.
// The search reads the entry where it waits, which it leaves only after.
void settle_pending(ear_work &w, size_t i) {
  const pending_cut &c = w.pending[i];
  bool blocked;
  if (w.by_cells) [[unlikely]] {
    blocked = blocked_in_cells(w, c);
  } else {
    // Cuts wait only once the points have given way, when the tree was
    // brought up to date and has heard of every change since: told without
    // the call.
    if (!w.stale.empty()) [[unlikely]]
      sync_tree(w);
    blocked = edge_boxes_visit(w.boxes, c.query, c.k, blocks_cut(w, c));
  }
  const int k = take_pending(w, i);
  w.state(k).blocked = blocked;
  if (blocked) kotCutQueueRemove(&w.ready, k);
}

size_t pending_index(const ear_work &w, int k) {
  size_t i = 0;
  while (w.pending[i].k != k) ++i;
  return i;
}

[[gnu::noinline]] void drop_waiting(ear_work &w, int k) { take_pending(w, pending_index(w, k)); }

// Inline, the waiting list apart: every refresh passes here, and with the
// points deciding no cut ever waits.
inline void drop_pending(ear_work &w, int k) {
  if (w.state(k).unknown == kWaits) drop_waiting(w, k);
  w.state(k).unknown = 0;
}

// Works out a flag of the first check, which no refresh has replaced since:
// against the polygon's own edges, with the neighbours k was loaded with; by
// the points as loaded where they tell, else by the tree as loaded.
void settle_first(ear_work &w, int k) {
  w.state(k).unknown = 0;
  if (const ear_points found = w.points_first ? empty_ear_check<true>(w, k) : kCrowdedEar;
      found != kCrowdedEar) {
    w.state(k).blocked = found == kBlockedEar;
    w.state(k).by_points = found != kNearEar;
    if (w.state(k).blocked) kotCutQueueRemove(&w.ready, k);
    return;
  }
  const int loaded = static_cast<int>(w.id.size());
  auto after = [loaded](int s) { return s + 1 == loaded ? 0 : s + 1; };
  const int p = k == 0 ? loaded - 1 : k - 1, pp = p == 0 ? loaded - 1 : p - 1, q = after(k);
  const pending_cut c{k, pp, p, q, cut_query(w, k, p, q), {}};
  w.state(k).blocked = edge_boxes_visit(first_boxes(w), c.query, k, [&](int s) {
    return !c.around(s) && edge_blocks(w, k, s, after(s), p, q);
  });
  if (w.state(k).blocked) kotCutQueueRemove(&w.ready, k);
}

// The flag of k from the points near its cut, where they tell; false leaves
// it to the tree. Points that rarely tell are given up for the rest.
[[gnu::always_inline]] inline bool check_by_points(ear_work &w, int k, ear_points found) {
  ++w.point_checks;
  if (found == kCrowdedEar) {
    if (++w.crowded_checks > 32 && 8 * w.crowded_checks > w.point_checks) {
      w.sparse = false;
      sync_tree(w, true);
    }
    return false;
  }
  drop_pending(w, k);
  w.state(k).blocked = found == kBlockedEar;
  w.state(k).by_points = found != kNearEar;
  return true;
}

// check_cut_blocked for a refreshed vertex that the points do not decide:
// now with the kernel's tree, else once its flag is needed.
[[gnu::always_inline]] inline void schedule_cut_search(int k, ear_work &w) {
  drop_pending(w, k);
  // A straight or reflex corner has no cut to search (a third of the
  // refreshes on random polygons): told here without the call.
  if (!w.state(k).turns) {
    w.state(k).blocked = false;
    return;
  }
  // While the points decide, no cut waits: a waiting one would be tested
  // against every edge that changes.
  if (!w.boxed || w.convex || w.sparse) return check_cut_blocked(k, w);
  if (w.pending.size() == kPendingCuts) settle_pending(w, 0);
  const int p = w.prev(k), q = w.next(k);
  // The float tree's query, made where it waits.
  w.pending.push_back(k, w.prev(p), p, q, [&w, k, p, q](edge_boxes_query *query) {
    std::construct_at(query, w.boxes, w.pt(p), w.pt(q), w.margin,
                      w.state(k).len > 0 ? w.state(k).cut : nullptr);
  });
  w.state(k).unknown = kWaits;
}

// check_cut_blocked for a refreshed vertex: by the points where they tell.
[[gnu::always_inline]] inline void schedule_cut_check(int k, ear_work &w) {
  w.state(k).by_points = false;
  if (w.sparse && w.state(k).turns && check_by_points(w, k, empty_ear_check(w, k))) return;
  schedule_cut_search(k, w);
}

// schedule_cut_check for b and h, its next, both turning, while the points
// decide: the points asked for both at once. Out of line, as the scans are:
// inline, the ear loop kept fewer of its values in registers.
[[gnu::noinline]] void schedule_by_points(int b, int h, ear_work &w) {
  const ear_pair found = empty_ear_checks(w, b, h);
  w.state(b).by_points = false;
  if (!check_by_points(w, b, found.before)) schedule_cut_search(b, w);
  // b's answer may have given the points up.
  w.state(h).by_points = false;
  if (!w.sparse || !check_by_points(w, h, found.here)) schedule_cut_search(h, w);
}

// The two checks of a clip, of b and of h, its next.
[[gnu::always_inline]] inline void schedule_cut_checks(int b, int h, ear_work &w) {
  if (w.sparse && w.state(b).turns && w.state(h).turns) return schedule_by_points(b, h, w);
  schedule_cut_check(b, w);
  schedule_cut_check(h, w);
}

// Settles a waiting cut as blocked by an edge that is about to change.
void settle_blocked(ear_work &w, size_t i) {
  const int k = take_pending(w, i);
  w.state(k).blocked = true;
  kotCutQueueRemove(&w.ready, k);
}

// The waiting cuts whose boxes meet the box of all the changed edges (the
// lanes), a bit each by index: one test for all, as the changes mostly lie
// away from every one. A cut left out would find that none of the edges
// meets it. The new edge's box (lane 2) lies within those of the two edges
// it replaces (lanes 0 and 1), whose ends it shares, converted alike: the
// two boxes make the whole.
unsigned waiting_near(const ear_work &w, const edge_box_tree::node &lanes) {
  edge_boxes_query changes;
  changes.lo_x = std::min(lanes.lo_x[0], lanes.lo_x[1]);
  changes.lo_y = std::min(lanes.lo_y[0], lanes.lo_y[1]);
  changes.hi_x = std::max(lanes.hi_x[0], lanes.hi_x[1]);
  changes.hi_y = std::max(lanes.hi_y[0], lanes.hi_y[1]);
  return w.pending.by_index(changes.meets_as<false>(w.pending.boxes));
}

// The box of slot s's edge as the tree holds it, into one lane of a node:
// while cuts wait, every change of an edge reaches the tree at once, so the
// leaf is the box edge_boxes_lane would make of the edge as it stands.
void leaf_lane(const edge_box_tree &tree, int s, edge_box_tree::node *n, int lane) {
  const edge_box_tree::node &leaf = tree.nodes[s / 4];
  n->lo_x[lane] = leaf.lo_x[s % 4], n->lo_y[lane] = leaf.lo_y[s % 4];
  n->hi_x[lane] = leaf.hi_x[s % 4], n->hi_y[lane] = leaf.hi_y[s % 4];
}

// Before vertex k goes, for each waiting cut: the edges that change (k's,
// and its previous vertex p's, which will run on to k's next) and that the
// cut's query meets are dealt with while the edges still stand as they did.
// An edge of then is tested now, so that a blocking one settles the cut;
// p's new edge is noted to be passed over; when no room is left to note it,
// the cut is settled by a full search.
void settle_pending_near(ear_work &w, int k) {
  drop_pending(w, k);
  if (w.pending.empty()) return;
  const int p = w.prev(k), q = w.next(k);
  edge_box_tree::node lanes;
  leaf_lane(w.boxes, k, &lanes, 0);
  leaf_lane(w.boxes, p, &lanes, 1);
  edge_boxes_lane(w.boxes, w.pt(p), w.n > 1 ? w.pt(q) : nullptr, &lanes, 2);
  edge_boxes_lane(w.boxes, nullptr, nullptr, &lanes, 3);
  // From the last: settling one takes it off the list, the ones before stay.
  for (unsigned near = waiting_near(w, lanes); near;) {
    const size_t i = 31 - __builtin_clz(near);
    near &= ~(1u << i);
    pending_cut &c = w.pending[i];
    unsigned mask = c.query.meets(lanes);
    if (!mask) continue;
    if (c.skips(k)) mask &= ~1u;
    if (c.skips(p)) mask &= ~2u;
    if (c.around(p) || c.skips(p)) mask &= ~4u;
    if (((mask & 1) && edge_blocks(w, c.k, k, q, c.p, c.q)) ||
        ((mask & 2) && edge_blocks(w, c.k, p, k, c.p, c.q))) {
      settle_blocked(w, i);
      continue;
    }
    if (mask & 4) {
      if (c.nchanged == 4) {
        settle_pending(w, i);
        continue;
      }
      c.changed[c.nchanged++] = p;
    }
  }
}

// Before ear c is clipped: when its points did not prove the triangle empty
// with its corners clear, the ends of every edge that comes within the
// margin of the new edge or crosses it are marked crowded, and the new
// edge's ends too, so that the cuts near them go to the tree.
void mark_crowded_cut(ear_work &w, int c) {
  const int p = w.prev(c), q = w.next(c);
  if (w.state(c).by_points && !w.state(p).crowded && !w.state(c).crowded && !w.state(q).crowded)
    return;
  if (empty_ear_check(w, c) == kEmptyEar) return;
  sync_tree(w);
  edge_boxes_visit(w.boxes, cut_query(w, c, p, q), c, [&](int s) {
    if (!w.state(s).alive) return false; // a leaf kept (see note_stale)
    const int t = w.next(s);
    // The ear's own two edges go. The two beside the new edge add no mark
    // (see mark_crowded): when the end r of the one out of q comes near the
    // new edge, the edge out of r does too; when p comes near the one out of
    // q, the edge into p does, a pair marked when the later of the two came.
    if (s == p || s == c || t == p || s == q) return false;
    if (!segments_apart(w, w.pt(p), w.pt(q), w.pt(s), w.pt(t)))
      w.state(p).crowded = w.state(q).crowded = w.state(s).crowded = w.state(t).crowded = true;
    return false;
  });
}

// ---- ears ------------------------------------------------------------------------------

// Whether the candidate ear k leaves its reflex neighbours outside the cut.
[[gnu::always_inline]] inline bool ear_clears_neighbours(const ear_work &w, int k) {
  const int nx = w.next(k), pv = w.prev(k);
  const bool next_convex = w.state(nx).turns, prev_convex = w.state(pv).turns;
  if (!next_convex && !prev_convex) return true;
  // The unit vector from the next vertex to the previous one: the cut's
  // direction reversed, while the cut still joins them.
  double u[2] = {-w.state(k).cut[0], -w.state(k).cut[1]};
  if (w.state(k).cut_ends[0] != pv || w.state(k).cut_ends[1] != nx)
    unit(w.pt(pv)[0] - w.pt(nx)[0], w.pt(pv)[1] - w.pt(nx)[1], u);
  if (next_convex && !(cross2(u, w.state(nx).d) < -w.slight || w.id[pv] == w.id[w.next(nx)]))
    return false;
  if (prev_convex && !(cross2(u, w.state(w.prev(pv)).d) > w.slight || w.id[nx] == w.id[w.prev(pv)]))
    return false;
  return true;
}

// Takes k's ear out of the queue: most often it is not in it, which is
// told here without a call.
void unqueue(ear_work &w, int k) {
  if (kotCutQueueHas(w.ready, k)) kotCutQueueRemoveInline(&w.ready, k);
}

// A cut just refreshed mostly has a new length: the look for a key left as
// it was is for the others.
[[gnu::always_inline]] inline void update_candidate(ear_work &w, int k, bool refreshed = false) {
  if (!w.state(k).turns || (w.state(k).blocked && !w.state(k).unknown) ||
      !ear_clears_neighbours(w, k))
    return unqueue(w, k);
  if (!refreshed && kotCutQueueHas(w.ready, k) && w.ready.key[k] == w.state(k).len) return;
  kotCutQueueSetInline(&w.ready, k, w.state(k).len);
}

// The ear with the shortest valid cut, the first on ties, from k, the first
// queued; -1 when none.
[[gnu::noinline]] int settle_and_choose(ear_work &w, int k) {
  for (; k >= 0; k = kotCutQueueFirstInline(&w.ready)) {
    if (!(w.ready.key[k] < 2 * w.longest)) return -1;
    if (!w.state(k).unknown) return k;
    w.state(k).unknown == kWaits ? settle_pending(w, pending_index(w, k)) : settle_first(w, k);
  }
  return -1;
}

// The same, inline where the first ear's flag is known, as it mostly is: the
// call's entry and exit cost as much as the look.
[[gnu::always_inline]] inline int choose_ear(ear_work &w) {
  const int k = kotCutQueueFirstInline(&w.ready);
  if (k >= 0 && w.ready.key[k] < 2 * w.longest && !w.state(k).unknown) return k;
  return settle_and_choose(w, k);
}

// Polygons of more vertices than this outgrow the caches.
constexpr int kFetchAbove = 1 << 14;

// Triangle records this many on are asked for as one is written.
constexpr int kTriangleFetchAhead = 8;

// Asks for the lines that the next ear's clipping reads first, on the
// likely next ear: its record, its point and its place in the queue. On a
// polygon that outgrows the caches the shortest cut lies anywhere, and each
// of them would otherwise be a miss of its own, one after the other. Out of
// line: inline, it cost the loop of every smaller polygon a few instructions
// an ear (and as it changes nothing, the compiler would drop a call that it
// may look into). Also the triangle record whose loop pointer is read some
// ears from now (out and count as append_triangle takes them): they are
// read in order, one an ear, with too much between for the lines to stay.
[[gnu::noipa]] void fetch_next_ear(const ear_work &w, const gco_fsol_poly *out, int count) {
  // An address past the list's end is only asked for, never read.
  __builtin_prefetch(reinterpret_cast<const void *>(
      reinterpret_cast<uintptr_t>(out) + sizeof(gco_fsol_poly) * (count + kTriangleFetchAhead)));
  const int k = kotCutQueueLikelyNext(w.ready);
  if (k < 0) return;
  __builtin_prefetch(&w.record[k]);
  __builtin_prefetch(w.pt(k));
  __builtin_prefetch(&w.ready.key[k]);
  __builtin_prefetch(&w.ready.nodes[k]);
  // The records of the slots beside it, by number: most neighbours of a long
  // polygon's ear still lie there, and their records are read when it is
  // clipped (its two neighbours' cuts refreshed, and theirs looked at).
  // An address past either end is only asked for, never read.
  const uintptr_t at = reinterpret_cast<uintptr_t>(&w.record[k]);
  for (const uintptr_t step : {-2 * sizeof(vertex_state), -sizeof(vertex_state),
                               sizeof(vertex_state), 2 * sizeof(vertex_state)})
    __builtin_prefetch(reinterpret_cast<const void *>(at + step));
  if (w.sparse) __builtin_prefetch(&w.grid.entry[k]);
}

// Takes the chosen ear c out of the queue, before anything else changes it:
// on a polygon that the queue orders by bucket, c heads the lowest list.
[[gnu::always_inline]] inline void take_chosen(ear_work &w, int c) {
  if (w.ready.slots > static_cast<int>(kotCutQueueExactUpTo))
    return kotCutQueuePopInline(&w.ready, w.ready.low);
  kotCutQueueRemoveInline(&w.ready, c);
}

// Positions of a spike that clipping ear c leaves behind, in the sequence
// after c is gone; 0 when there is none. *pos is c's position when found.
int spike_after_ear(ear_work &w, int c, int *pos, int pair[2]) {
  auto id = [&w](int s) { return w.id[s]; };
  *pos = 0;
  if (c == w.first) {
    const int last = w.prev(w.first), before_last = w.prev(last);
    int found = 0;
    if (id(last) == id(w.next(w.next(c)))) pair[0] = pair[1] = 0, found = 1;
    if (id(before_last) == id(w.next(c))) pair[0] = w.n - 2, pair[1] = 0, found = 1;
    return found;
  }
  // The ids around c first: they almost never repeat, and the positions of
  // the last vertices then need no look.
  const bool around_before = id(w.next(c)) == id(w.prev(w.prev(c)));
  const bool around_after = id(w.next(w.next(c))) == id(w.prev(c));
  if (!around_before && !around_after) return 0;
  const int last = w.prev(w.first), before_last = w.prev(last);
  const bool below_n2 = c != last && c != before_last;
  const bool below_n3 = below_n2 && c != w.prev(before_last);
  const bool before = below_n2 && around_before, after = below_n3 && around_after;
  if (!before && !after) return 0;
  *pos = position_of(w, c);
  pair[0] = pair[1] = after ? *pos : *pos - 1;
  return 1;
}

// Takes slot k, between p and q, out of the sequence; the edge from p now
// runs to q.
[[gnu::always_inline]] inline void unlink_slot(ear_work &w, int k, int p, int q) {
  w.state(p).nx = q;
  w.state(q).pv = p;
  if (w.first == k) w.first = q;
  --w.n;
  w.state(k).alive = false;
  slot_gone(w, k);
  if (w.n > 0) new_edge_direction(w, k, p);
}

// remove_polygon_vertex where the points do not decide: the waiting cuts
// and the edges hear of the change.
[[gnu::noinline]] void remove_beside_edges(ear_work &w, int k) {
  if (w.boxed && !w.convex) settle_pending_near(w, k);
  const int p = w.prev(k), q = w.next(k);
  unlink_slot(w, k, p, q);
  if (w.convex) return; // no edge is ever asked for
  if (!w.boxed) {
    edge_changed(w, k);
    if (w.n > 0) edge_changed(w, p);
    return;
  }
  // Both leaves first: when they share a node, one climb refreshes both.
  keep_first_boxes(w);
  edge_changed(w, k, true);
  if (w.n > 0) edge_changed(w, p, true);
  if (w.by_cells) [[unlikely]] {
    w.cells.since[k] = kGone;
    if (w.cells.on && w.n > 0 && !file_edge(w, p)) w.cells.on = false;
    if (w.lazy_tree) return;
  }
  if (w.n > 0)
    edge_boxes_update_two(&w.boxes, k, p);
  else
    edge_boxes_update(&w.boxes, k);
}

// Takes slot k, out of the queue, out of the sequence; the edge from its
// previous vertex now runs to its next one. While the points decide (no cut
// waits then, and the tree hears of the change when searched), inline in the
// ear loop: every ear passes here, and a call saved and restored six
// registers for it.
[[gnu::always_inline]] inline void remove_polygon_vertex(ear_work &w, int k) {
  if (!w.sparse) return remove_beside_edges(w, k);
  drop_pending(w, k);
  const int p = w.prev(k), q = w.next(k);
  unlink_slot(w, k, p, q);
  grid_remove(w.grid, k);
  note_stale(w, p);
}

// The same for a vertex of a spike, which few ears leave.
[[gnu::noinline]] void remove_spike_vertex(ear_work &w, int k) { remove_polygon_vertex(w, k); }

void append_triangle(gco_fsol_poly *out, int *count, int a, int b, int c) {
  int *loop = out[*count].loops;
  loop[0] = 3;
  loop[1] = a;
  loop[2] = b;
  loop[3] = c;
  ++*count;
}

// Refreshes the cuts of here and the vertex before it, noting here among the
// touched when told to (only a spike's removal needs the list).
[[gnu::always_inline]] inline void refresh_around(ear_work &w, int here,
                                                  std::vector<int> *touched = nullptr) {
  if (w.n < 3) return;
  const int before = w.prev(here);
  vertex_cut(w, before);
  vertex_cut(w, here);
  schedule_cut_checks(before, here, w);
  if (touched) touched->push_back(here);
}

// Ears near every vertex whose neighbourhood changed are looked at again.
void update_candidates_near(ear_work &w, const std::vector<int> &touched) {
  if (w.n < 3) return;
  std::vector<int> near;
  for (int t : touched) {
    int s = t;
    for (int step = 0; step < 3; ++step) s = w.prev(s);
    for (int step = 0; step < 7; ++step, s = w.next(s)) near.push_back(s);
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  for (int s : near) update_candidate(w, s);
}

void log_polygon_edges(const ear_work &w) {
  for (int k = w.first, i = 0; i < w.n; ++i, k = w.next(k)) {
    const double *a = w.pt(k), *b = w.pt(w.next(k));
    log_info("INSERT LINE : X %.6f Y %.6f Z 0.0, X %.6f Y%.6f\n", a[0], a[1], b[0], b[1]);
  }
}

// The first entry from 1 on of n ids that repeats the one before it, or n:
// where there are registers of four ints, four entries at a time.
int first_repeat(const int *id, int n) {
  int k = 1;
#if defined(__SSE2__)
  for (; k + 4 <= n; k += 4) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(id + k));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(id + k - 1));
    const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(here, before)));
    if (same) return k + __builtin_ctz(same);
  }
#endif
  while (k < n && id[k] != id[k - 1]) ++k;
  return k;
}

// The working data from the merged sequence of n entries that its points
// and ids hold: entries that repeat the id before them (and a last one that
// repeats the first) are dropped in place. Only the points and ids are kept
// for now: a long convex polygon needs no more (see link_work).
void load_work(ear_work &w, int n) {
  // Most sequences repeat no id: the first repeat is looked for alone, and
  // entries move down only from there.
  int kept = n > 0 ? first_repeat(w.id.data(), n) : 0;
  for (int k = kept; k < n; ++k) {
    if (w.id[k] == w.id[kept - 1]) continue;
    w.id[kept] = w.id[k];
    w.p[2 * kept] = w.p[2 * k];
    w.p[2 * kept + 1] = w.p[2 * k + 1];
    ++kept;
  }
  if (kept > 1 && w.id[kept - 1] == w.id[0]) --kept;
  w.n = kept;
  w.id.resize(kept);
  w.p.resize(2 * static_cast<size_t>(kept));
}

// The unit direction of the edge from slot k to the next slot, while the
// slots are still in sequence order.
[[gnu::always_inline]] inline void loaded_edge(const ear_work &w, int k, double *out) {
  const int q = k + 1 == w.n ? 0 : k + 1;
  unit(w.p[2 * q] - w.p[2 * k], w.p[2 * q + 1] - w.p[2 * k + 1], out);
}

// Links the loaded slots in sequence order, every one alive, with their
// edge directions, turns and cuts, in one pass: a corner's cut needs only its
// own edge and the one before. Each record is made whole and written once (a
// pass that cleared them first cost about as much again, and a pass of its
// own for the cuts read every record back). Answers whether some corner
// turns, and sets *least to the shortest cut of one (infinity for none).
// With convexity, also sets *convex as convex_and_simple would answer, from
// the same directions and turns: a small polygon, which the rounds never
// take, is not walked twice for it (a tenth of its set-up).
template <bool convexity>
bool link_work(ear_work &w, double *least, bool *convex) {
  w.slots = w.n;
  reserve_large(w.records, w.n);
  w.records.clear();
  w.record = w.records.data();
  bool any = false, all = true;
  int rounds = 0;
  const double *p = w.p.data(), slight = w.slight;
  double longest = w.longest, shortest = INFINITY, before[2];
  const int n = w.n;
  loaded_edge(w, n - 1, before);
  for (int k = 0; k < n; ++k) {
    vertex_state v;
    v.nx = k + 1 == n ? 0 : k + 1;
    v.pv = k == 0 ? n - 1 : k - 1;
    unit(p[2 * v.nx] - p[2 * k], p[2 * v.nx + 1] - p[2 * k + 1], v.d);
    corner_cut_in(p, slight, before, v, longest);
    if (v.turns) shortest = std::min(shortest, v.len), any = true;
    if (convexity) all &= v.turns, rounds += before[1] < 0 && v.d[1] >= 0;
    before[0] = v.d[0], before[1] = v.d[1];
    w.records.push_back(v);
  }
  w.longest = longest;
  *least = shortest;
  *convex = convexity && all && rounds == 1;
  return any;
}

// The sequence's ids and edge directions, or points, in order, into room
// for w.n of each.
void sequence(const ear_work &w, int *ids, double *values, bool points) {
  for (int k = w.first, i = 0; i < w.n; ++i, k = w.next(k)) {
    ids[i] = w.id[k];
    const double *v = points ? w.pt(k) : w.state(k).d;
    values[2 * i] = v[0], values[2 * i + 1] = v[1];
  }
}

// The last four vertices: on arrays of the stack, as this ends every polygon.
int split_remaining(gco_fsol_poly *out, int *count, const ear_work &w) {
  int ids[4];
  double directions[8];
  sequence(w, ids, directions, false);
  return split_quadrilateral(out, count, 4, ids, directions);
}

// The rest of a polygon that runs counter-clockwise, clipped by the mesh
// library's ear clipping, whose tests scale with the polygon: the fixed
// tolerances above leave no ear on a polygon of many slight corners (a
// circle of 100,000 points turns 6.3e-5 at each) or on one of very narrow
// teeth. False, with nothing appended, when that cannot clip it out either.
bool clip_rest(gco_fsol_poly *out, int *count, const std::vector<int> &ids,
               const std::vector<double> &points) {
  const int n = static_cast<int>(ids.size());
  double twice = 0;
  for (int k = 0; k < n; ++k) {
    const int j = (k + 1) % n;
    twice += points[2 * k] * points[2 * j + 1] - points[2 * j] * points[2 * k + 1];
  }
  if (!(twice > 0)) return false;
  std::vector<int> corners(3 * std::max(n - 2, 1));
  const int made = kotPolygon2ClipEars(n, reinterpret_cast<const double(*)[2]>(points.data()),
                                       reinterpret_cast<int(*)[3]>(corners.data()));
  if (made != n - 2) return false;
  for (int t = 0; t < made; ++t)
    append_triangle(out, count, ids[corners[3 * t]], ids[corners[3 * t + 1]],
                    ids[corners[3 * t + 2]]);
  return true;
}

// The same, with the points moved so that the first is at the origin: the
// area and the mesh library's tests multiply coordinates, which for a small
// polygon far from the origin (a ring 2e-7 across at 1e6) cancel to nothing
// or to the wrong sign, whereas the moved points keep every difference.
// Tried last, so that no polygon that the other ways clip changes triangles.
bool clip_rest_moved(gco_fsol_poly *out, int *count, const std::vector<int> &ids,
                     std::vector<double> points) {
  if (points[0] == 0 && points[1] == 0) return false; // nothing to move
  for (size_t k = points.size(); k-- > 0;) points[k] -= points[k & 1];
  return clip_rest(out, count, ids, points);
}

// The rest of a polygon whose corners turn by less than the turn tolerance
// wherever an ear is left: the sliver wedges that long bridges cut out of a
// strip of holes (bridged back to its first corners) turn by 6e-5 and less, and
// clipping an ear beside them would leave its neighbour straighter than the
// tolerance, so the neighbour test refuses every one. The rest is clipped
// again with the tolerance a hundredth as large, and so on down to
// kFinestTurnScale; on failure the output count is as it was before.
constexpr double kFinerTurn = 0.01, kFinestTurnScale = 1e-4;

// Whether a finer turn could change the answer: some corner of the rest, as
// it stands or as the ear beside it would leave it, turns by no more than
// the tolerance but by more than the finer one.
bool turns_between(const ear_work &w, double finer) {
  auto way = [&w](int from, int to, double *d) {
    unit(w.pt(to)[0] - w.pt(from)[0], w.pt(to)[1] - w.pt(from)[1], d);
  };
  auto within = [&w, finer](double t) { return t > finer && t <= w.slight; };
  for (int k = w.first, i = 0; i < w.n; ++i, k = w.next(k)) {
    const int p = w.prev(k), q = w.next(k);
    double before[2], in[2], out[2], after[2], cut[2];
    way(w.prev(p), p, before), way(p, k, in), way(k, q, out), way(q, w.next(q), after);
    way(p, q, cut);
    if (within(cross2(in, out)) || within(cross2(cut, after)) || within(cross2(before, cut)))
      return true;
  }
  return false;
}

int clip_finer(gco_fsol_poly *out, int *count, const ear_work &w, std::vector<int> &&ids,
               std::vector<double> &&points) {
  const int before = *count, n = static_cast<int>(ids.size());
  work_lease rest;
  rest.work->p = std::move(points);
  rest.work->id = std::move(ids);
  const int result = triangulate_merged(out, count, *rest.work, n, w.turn_scale * kFinerTurn);
  if (result != 0) *count = before;
  return result;
}

// No cut is left: a polygon without width is done, spikes are removed and
// the rest tried again, the rest clipped by scaled tests, then with a finer
// turn, anything else fails.
int recover_without_cut(gco_fsol_poly *out, int *count, ear_work &w) {
  std::vector<int> ids(w.n);
  std::vector<double> points(2 * static_cast<size_t>(w.n));
  sequence(w, ids.data(), points.data(), true);
  if (!polygon_has_width(w.n, points.data())) return 0;
  int n = w.n;
  const int removed = remove_spike_points(&n, points.data(), ids.data());
  if (removed && n == 0) return 0;
  if (removed && n < w.n) return triangulate_polygon(out, count, n, points.data(), ids.data());
  if (clip_rest(out, count, ids, points)) return 0;
  if (w.turn_scale > kFinestTurnScale && turns_between(w, w.slight * kFinerTurn))
    return clip_finer(out, count, w, std::move(ids), std::move(points));
  if (clip_rest_moved(out, count, ids, points)) return 0;
  if (getenv("DEBUG_FIX_SOLID")) {
    if (removed) log_info("Spike found but npts not reduced");
    log_polygon_edges(w);
  }
  log_error("Error in triangulation - cannot find valid cut\n");
  return -1;
}

// The turn below which a corner counts as straight: 1e-4, or less on a
// polygon of so many corners that a regular one turns by less at each (a
// circle of 100,000 points turns 6.3e-5): there the fixed value would leave
// no ear at all. The cut of a regular polygon's corner meets the next edges
// at one and a half turns, so 1/n keeps both tests clear of such a polygon.
double turn_tolerance(int n) { return std::min(1e-4, 1.0 / n); }

// Whether every corner turns left (by more than the tolerance) and the edge
// directions go round once: such a polygon is convex and simple, and no edge
// can block a cut of it, then or after any ear is clipped. Each turn is
// below a half turn, so the directions pass from below the x axis to above
// it once a round. The slots are still in sequence order.
bool convex_and_simple(const ear_work &w) {
  int rounds = 0;
  double in[2], out[2];
  loaded_edge(w, w.n - 1, in);
  for (int k = 0; k < w.n; ++k, in[0] = out[0], in[1] = out[1]) {
    loaded_edge(w, k, out);
    if (!(cross2(in, out) > w.slight)) return false;
    rounds += in[1] < 0 && out[1] >= 0;
  }
  return rounds == 1;
}

// Convex and simple polygons of more corners than this are clipped in rounds.
constexpr int kRoundsAbove = 64;

// The points decide the cuts of a polygon of enough vertices, each of an id
// of its own (no bridges, no pinches), whose points spread over the cells.
void start_points(ear_work &w) {
  if (w.n < kSparseFrom || !ids_distinct(w)) return;
  if (!grid_build(w) || !mark_crowded(w)) return;
  w.sparse = true;
}

// The edges go into their tree and each cut's blocked flag is worked out,
// at once with the kernel's tree, else when the ear comes up (many never
// do: a refresh replaces the flag first), the points keeping their lists as
// loaded for it.
void check_first_cuts(ear_work &w) {
  build_edge_tree(w);
  if (!w.boxed) {
    for (int k = 0; k < w.n; ++k) check_cut_blocked(k, w);
    return;
  }
  start_points(w);
  // Some vertex turns (see prepare_clipping), so some flag waits.
  if (w.sparse) {
    w.grid.keep_loaded = true;
    w.points_first = true;
  }
  w.first_waits = true;
}

// The diagonal of the polygon's box: no cut is longer. A first point that
// is not a number leaves the measured box none either, while the other
// points still span one.
double span_of(const ear_work &w) {
  if (!std::isnan(w.box[0]) && !std::isnan(w.box[1]))
    return std::hypot(w.box[2] - w.box[0], w.box[3] - w.box[1]);
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int k = 0; k < w.n; ++k)
    for (int axis = 0; axis < 2; ++axis) {
      lo[axis] = std::min(lo[axis], w.pt(k)[axis]);
      hi[axis] = std::max(hi[axis], w.pt(k)[axis]);
    }
  return std::hypot(hi[0] - lo[0], hi[1] - lo[1]);
}

// Up to this many slots the cuts wait in one list (see reset_queue).
constexpr int kOneListUpTo = 12;

// The queue of the cuts, with room for keys from the least to the longest
// possible. A queue of few slots takes its cuts in exact order whatever its
// buckets, as long as a greater key never lies in a lower bucket: the lowest
// bucket with a cut holds the least key, and its list is searched whole. So
// the cuts of a small polygon share one bucket (a zero key goes below): a
// short list searched whole costs less than the 130 buckets and more that a
// range reaching well below the least cut is cleared with, for every small
// polygon of a faceted solid. A key is a number there: a corner that turns
// has edges of finite points, so its cut's length is finite or infinite.
void reset_queue(ear_work &w, double least) {
  static_assert(kOneListUpTo <= static_cast<int>(kotCutQueueExactUpTo));
  if (w.n <= kOneListUpTo) return kotCutQueueReset(&w.ready, w.n, 0.0, 0.0);
  kotCutQueueReset(&w.ready, w.n, least, span_of(w));
}

void prepare_clipping(ear_work &w) {
  w.slight = turn_tolerance(w.n) * w.turn_scale;
  double least;
  bool any;
  if (w.n > kRoundsAbove) {
    w.convex = convex_and_simple(w);
    if (w.convex) return; // clipped in rounds, without the queue
    any = link_work<false>(w, &least, &w.convex);
  } else {
    any = link_work<true>(w, &least, &w.convex);
  }
  measure_box(w);
  w.pending.clear();
  reserve_large(w.ready.at, w.n);
  reserve_large(w.ready.entry, w.n);
  reserve_large(w.ready.key, w.n);
  reserve_large(w.ready.nodes, w.n); // one node a slot: the reset only grows them
  reset_queue(w, least);
  // Without a convex vertex no ear is ever chosen, and the edges are never
  // asked for.
  if (!any) return;
  if (!w.convex) check_first_cuts(w);
  // Nothing is queued yet: no slot needs the look for its place. With the
  // float tree, the flags of the first check wait (see check_first_cuts).
  for (int k = 0; k < w.n; ++k) {
    if (!w.state(k).turns) continue;
    if (w.boxed) w.state(k).unknown = kFirst;
    if (!w.state(k).blocked && ear_clears_neighbours(w, k))
      kotCutQueueAddInline(&w.ready, k, w.state(k).len);
  }
}

// A convex and simple polygon is clipped in rounds: every second corner of
// what is left goes, round after round, in time linear in its size and
// without the queue. The triangles keep the even shape that the shortest cuts
// give a regular polygon, and every corner of a convex polygon is an ear.
void clip_rounds(gco_fsol_poly *out, int *count, std::vector<int> &ring) {
  while (ring.size() >= 3) {
    const size_t m = ring.size();
    if (m == 3) return append_triangle(out, count, ring[0], ring[1], ring[2]);
    size_t kept = 0;
    for (size_t i = 0; i < m; i += 2) {
      if (i + 1 < m) append_triangle(out, count, ring[i], ring[i + 1], ring[(i + 2) % m]);
      ring[kept++] = ring[i];
    }
    ring.resize(kept);
  }
}

// The vertex count at which to look again, once the count has come down by
// a sixteenth, and by eight at least: a look every ear or two cost small
// polygons 1-1.5 % more.
int look_after(int n) { return n - std::max(8, n / 16); }

// Whether the rest of the polygon has become convex and simple, as
// convex_and_simple tells of a polygon as loaded: every corner turns left and
// the edge directions go round once. Then no edge blocks a cut of it, now or
// after any ear is clipped: the waiting cuts are settled as clear and no cut
// is searched again. A waiting cut would be searched against edges that still
// stand (one that changed was tested then, its new edge is passed over), none
// of which blocks it. Looked at each time the vertex count comes down by a
// sixteenth, from the live vertex from: on most polygons the first corners
// looked at do not turn, and the look ends there; from the last ear clipped,
// where the clipping moves along a polygon, the corners not yet clipped are
// near. Not while the points decide, whose grid the clipping of a convex
// polygon no longer keeps.
[[gnu::noinline]] void look_convex(ear_work &w, int from) {
  w.next_look = look_after(w.n);
  int rounds = 0;
  for (int i = 0, k = from; i < w.n; ++i, k = w.next(k)) {
    if (!w.state(k).turns) return;
    rounds += w.state(w.prev(k)).d[1] < 0 && w.state(k).d[1] >= 0;
  }
  if (rounds != 1) return;
  w.convex = true;
  w.next_look = -1;
  while (!w.pending.empty()) w.state(take_pending(w, 0)).blocked = false;
}

int clip_ears(gco_fsol_poly *out, int *count, ear_work &w) {
  prepare_clipping(w);
  if (w.convex && w.n > kRoundsAbove) {
    clip_rounds(out, count, w.id); // the slots are still in sequence order
    return 0;
  }
  start_edge_cells(w);
  w.next_look = w.convex || w.sparse ? -1 : look_after(w.n);
  std::vector<int> touched;
  int here = w.first; // the vertex after the ear last clipped, still alive
  for (int clipped = 0, limit = w.n - 2; clipped < limit && w.n > 4; ++clipped) {
    if (w.n <= w.next_look) [[unlikely]]
      look_convex(w, here);
    const int c = choose_ear(w);
    if (c < 0) return recover_without_cut(out, count, w);
    take_chosen(w, c);
    // Right after the take, while the queue still knows it.
    if (w.slots > kFetchAbove) [[unlikely]]
      fetch_next_ear(w, out, *count);
    const int p = w.prev(c), q = w.next(c);
    if (w.sparse) mark_crowded_cut(w, c);
    append_triangle(out, count, w.id[p], w.id[c], w.id[q]);
    int pos = 0, pair[2] = {0, 0};
    const int spike = spike_after_ear(w, c, &pos, pair);
    remove_polygon_vertex(w, c);
    int later = -1;
    here = q;
    if (spike) {
      touched.assign({p, q});
      const int a = slot_at(w, pair[0]);
      touched.push_back(w.prev(a)), touched.push_back(w.next(a));
      unqueue(w, a);
      remove_spike_vertex(w, a);
      const int b = slot_at(w, pair[1]);
      touched.push_back(w.prev(b)), touched.push_back(w.next(b));
      unqueue(w, b);
      remove_spike_vertex(w, b);
      if (w.n > 0) here = slot_at(w, pos), later = slot_at(w, pair[1]);
    }
    if (w.n == 4) return split_remaining(out, count, w);
    if (w.n < 4) return 0;
    if (!spike) {
      // Only the ears within one vertex of the two refreshed ones can change.
      refresh_around(w, here);
      const int pp = w.prev(p), qq = w.next(q);
      update_candidate(w, pp), update_candidate(w, p, true), update_candidate(w, q, true);
      update_candidate(w, qq);
      continue;
    }
    refresh_around(w, here, &touched);
    if (later >= 0) refresh_around(w, later, &touched);
    touched.erase(
        std::remove_if(touched.begin(), touched.end(), [&w](int s) { return !w.state(s).alive; }),
        touched.end());
    update_candidates_near(w, touched);
  }
  return 0;
}

// Points by block of a grid, in chains by a hash of the block: a chain may
// mix blocks, which the caller tells apart by the distance test itself (a
// point of another block lies beyond the tolerance). Only the links are
// kept, four bytes a point: the cells are worked out from the points when
// needed, since on long loops fresh memory costs more than the arithmetic.
// Points are chained by number from a base that grows by each polygon's
// count, so that the heads of earlier polygons, all below it, read as empty
// and the table is never cleared (which on polygons of a thousand points
// cost a tenth of the merge): it can be twice the size so, and most points
// find their chain empty.
struct point_cells {
  std::vector<int> head; // per bucket: base + the last point chained, or below base
  std::vector<int> next; // per point: the next point of its chain, as head
  int base = 0;
  unsigned shift = 0;

  // The links are written before they are read: the kept arrays are taken
  // as they stand, not filled afresh.
  explicit point_cells(int n)
      : head(std::move(kept().cell_head)),
        next(std::move(kept().cell_next)),
        base(kept().cell_base) {
    size_t size = 32;
    for (shift = 59; size < 2 * static_cast<size_t>(n); size *= 2) --shift;
    if (base > std::numeric_limits<int>::max() - n) {
      std::fill(head.begin(), head.end(), -1);
      base = 0;
    }
    reserve_large(head, size);
    if (head.size() < size) head.resize(size, -1);
    reserve_large(next, n);
    next.resize(n);
  }
  // The arrays of a polygon above kKeptUpTo points are let go.
  ~point_cells() {
    kept().cell_base = base + static_cast<int>(next.size());
    if (next.size() > kKeptUpTo) return;
    kept().cell_head = std::move(head);
    kept().cell_next = std::move(next);
  }
  point_cells(const point_cells &) = delete;
  point_cells &operator=(const point_cells &) = delete;
  size_t bucket(long long x, long long y) const {
    return (static_cast<unsigned long long>(x) * 0x9E3779B97F4A7C15ull ^
            static_cast<unsigned long long>(y) * 0xC2B2AE3D27D4EB4Full) >>
           shift;
  }
  // The first point of a chain, or -1, and the next after point k.
  int first(size_t e) const { return head[e] - base; }
  int after(int k) const { return next[k] - base; }
  // Chains point k in its block's bucket.
  void add(int k, size_t e) {
    next[k] = head[e];
    head[e] = base + k;
  }
};

// Up to this many points spacing_bound lies above the fixed tolerance wherever
// that applies (a range above 0.001): it is not worked out for them.
constexpr int kSpacingBindsAbove = 62;

// A sixteenth of the least mean edge of a closed loop of n points spanning
// the box, over the square root of 2 (a loop crosses its box and comes back,
// so it is at least the square root of 2 times its width and height together
// long): points within it on both axes lie closer than a sixteenth of the
// mean edge. The fixed tolerance goes no further, so that a loop whose points
// are that dense (a square of 2,000,000 points, neighbours 1.4e-6 of its
// diagonal apart) keeps every one instead of merging neighbours pairwise and
// leaving them out of its triangles. A solid's polygon is mapped so that its
// first axis is 1 long: below some 62,500 points the bound lies above the
// fixed tolerance and the merges stand as they were.
double spacing_bound(const double *box, int n) {
  return (box[2] - box[0] + box[3] - box[1]) / (16.0 * n);
}

double merge_tolerance(double lo, double hi) {
  const double range = hi - lo;
  return range > 0.001 ? 1e-6 : 0.001 * range;
}

// The merge's tolerances of a box, each no more than spacing_bound where it
// is the fixed one.
void keep_spacing(const double *box, int n, double *tx, double *ty) {
  const double dense = spacing_bound(box, n);
  if (box[2] - box[0] > 0.001) *tx = std::min(*tx, dense);
  if (box[3] - box[1] > 0.001) *ty = std::min(*ty, dense);
}

// The merge's cell of a point, its coordinates over the tolerances; false
// for a point far beyond its tolerances, which has no cell (nor partner).
bool merge_cell(const double *point, double tx, double ty, long long *cx, long long *cy) {
#if defined(__SSE2__) && defined(__x86_64__) // a 64-bit conversion of a lane
  // Both at once: the same divisions, and the floor in doubles, exact below
  // 2^51: adding and taking away 1.5 x 2^52 rounds to the nearest integer,
  // one less where that is above.
  const __m128d v = _mm_div_pd(_mm_loadu_pd(point), _mm_set_pd(ty, tx));
  const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
  if (_mm_movemask_pd(_mm_cmplt_pd(size, _mm_set1_pd(1e15))) != 3) return false; // NaN too
  const __m128d round = _mm_set1_pd(6755399441055744.0);
  const __m128d near = _mm_sub_pd(_mm_add_pd(v, round), round);
  const __m128d down = _mm_sub_pd(near, _mm_and_pd(_mm_cmpgt_pd(near, v), _mm_set1_pd(1.0)));
  *cx = _mm_cvttsd_si64(down);
  *cy = _mm_cvttsd_si64(_mm_unpackhi_pd(down, down));
#else
  const double x = point[0] / tx, y = point[1] / ty;
  if (!(std::fabs(x) < 1e15 && std::fabs(y) < 1e15)) return false; // not a number fails too

  // floor without a library call: both lie within the range of a long long
  *cx = static_cast<long long>(x) - (x < static_cast<long long>(x));
  *cy = static_cast<long long>(y) - (y < static_cast<long long>(y));
#endif
  return true;
}

// Polygons of at most this many points (most of a faceted solid's) merge
// pairwise: for so few the table of cells costs more than it saves.
constexpr int kPairwiseUpTo = 16;

// Whether merge_cell finds the point a cell: the same divisions and bound,
// without the rest.
bool has_merge_cell(const double *point, double tx, double ty) {
#if defined(__SSE2__)
  const __m128d size =
      _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_div_pd(_mm_loadu_pd(point), _mm_set_pd(ty, tx)));
  return _mm_movemask_pd(_mm_cmplt_pd(size, _mm_set1_pd(1e15))) == 3; // NaN fails
#else
  return std::fabs(point[0] / tx) < 1e15 && std::fabs(point[1] / ty) < 1e15;
#endif
}

// The merge of a few points: each that has a cell against every earlier one
// that has one, the first within both tolerances its partner, as the table
// of cells would find it. The earlier points are looked at from a copy in
// which those without a cell are not numbers, which no point is within.
bool merge_few_points(int *ids, int n, double *points, double tx, double ty) {
  double seen[2 * kPairwiseUpTo];
  bool merged = false;
  for (int j = 0; j < n; ++j) {
    double *here = points + 2 * j;
    if (!has_merge_cell(here, tx, ty)) {
      seen[2 * j] = seen[2 * j + 1] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128d v = _mm_loadu_pd(here), tolerance = _mm_set_pd(ty, tx);
    const __m128d sign = _mm_set1_pd(-0.0);
    auto within = [&](int k) {
      const __m128d apart = _mm_andnot_pd(sign, _mm_sub_pd(v, _mm_loadu_pd(seen + 2 * k)));
      return _mm_movemask_pd(_mm_cmplt_pd(apart, tolerance)) == 3;
    };
#else
    auto within = [&](int k) {
      return std::fabs(here[0] - seen[2 * k]) < tx && std::fabs(here[1] - seen[2 * k + 1]) < ty;
    };
#endif
    while (i < j && !within(i)) ++i;
    if (i < j) {
      ids[j] = ids[i];
      here[0] = points[2 * i];
      here[1] = points[2 * i + 1];
      merged = true;
    }
    seen[2 * j] = here[0], seen[2 * j + 1] = here[1];
  }
  return merged;
}

// ---- projection and bridging ---------------------------------------------------------

bool loops_in_range(const gco_fsol &fsol, const gco_fsol_poly &poly) {
  // A negative index is a large unsigned one: one test a vertex, without a
  // branch (the compiler did not run it several vertices at a time).
  const unsigned limit = static_cast<unsigned>(std::max(fsol.nverts, 0));
  const int *loop = poly.loops;
  for (int l = 0; l < loop_count(poly); ++l) {
    if (loop[0] < 0) return false;
    int k = 1;
    bool outside = false;
#if defined(__SSE2__)
    // Four at a time, as signed numbers with the sign bit turned over,
    // which order as the unsigned ones do.
    const __m128i flip = _mm_set1_epi32(INT_MIN);
    const __m128i top = _mm_set1_epi32(static_cast<int>(limit ^ 0x80000000u));
    __m128i within = _mm_set1_epi32(-1);
    for (; k + 3 <= loop[0]; k += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(loop + k));
      within = _mm_and_si128(within, _mm_cmplt_epi32(_mm_xor_si128(v, flip), top));
    }
    outside = _mm_movemask_epi8(within) != 0xffff;
#endif
    for (; k <= loop[0]; ++k) outside |= static_cast<unsigned>(loop[k]) >= limit;
    if (outside) return false;
    loop += loop[0] + 1;
  }
  return true;
}

const double *vertex(const gco_fsol &fsol, int id) { return fsol.verts + 3 * id; }

// The map of a polygon's vertices into its plane: from A, x along U and y
// along N x U, both over |U|^2.
struct plane_map {
  double a[3], u[3], nu[3], uu;
};

// Appends the mapped vertices of every loop, loop after loop: a chunk at a
// time, as one append a point cost as much as the map itself. Both
// coordinates are worked out at once, each lane with the operations of
// kmdVectorDot and the division in their order, so that the points are those
// of the scalar form to the bit.
void map_loops(const gco_fsol &fsol, const gco_fsol_poly &poly, const plane_map &m,
               std::vector<double> &points) {
  constexpr int kChunk = 64; // points: well below the size where copies go by the byte
  double chunk[2 * kChunk];
  int filled = 0;
#if defined(__SSE2__)
  const __m128d ux = _mm_set_pd(m.nu[0], m.u[0]), uy = _mm_set_pd(m.nu[1], m.u[1]),
                uz = _mm_set_pd(m.nu[2], m.u[2]), uu = _mm_set1_pd(m.uu);
  const double ax = m.a[0], ay = m.a[1], az = m.a[2];
#endif
  const double *verts = fsol.verts;
  const int *loop = poly.loops;
  for (int l = 0, loops = loop_count(poly); l < loops; ++l) {
    for (const int *id = loop + 1, *end = id + loop[0]; id < end; ++id) {
      const double *q = verts + 3 * static_cast<size_t>(*id);
#if defined(__SSE2__)
      const __m128d sum = _mm_add_pd(_mm_mul_pd(ux, _mm_set1_pd(q[0] - ax)),
                                     _mm_mul_pd(uy, _mm_set1_pd(q[1] - ay)));
      _mm_storeu_pd(chunk + 2 * filled,
                    _mm_div_pd(_mm_add_pd(sum, _mm_mul_pd(uz, _mm_set1_pd(q[2] - az))), uu));
#else
      const double r[3] = {q[0] - m.a[0], q[1] - m.a[1], q[2] - m.a[2]};
      chunk[2 * filled] = kmdVectorDot(m.u, r) / m.uu;
      chunk[2 * filled + 1] = kmdVectorDot(m.nu, r) / m.uu;
#endif
      if (++filled == kChunk) points.insert(points.end(), chunk, chunk + 2 * kChunk), filled = 0;
    }
    loop += loop[0] + 1;
  }
  points.insert(points.end(), chunk, chunk + 2 * filled);
}

// The squared distance between two vertices of a solid.
double vertex_distance2(const gco_fsol &fsol, int a, int b) {
  const double *A = vertex(fsol, a), *B = vertex(fsol, b);
  const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  return kmdVectorDot(d, d);
}

// The second vertex of the projection axis for a polygon of more than three
// vertices: its position in the first loop, or -1.
int axis_end(const gco_fsol &fsol, const int *loop, int *b, double *uu) {
  const int n = loop[0];
  const int a = loop[1];
  int pos = (n + 2) / 2;
  if (loop[pos] == a)
    for (pos = 2; pos <= n && loop[pos] == a; ++pos) {
    }
  if (pos > n) return -1;
  auto length2 = [&](int p) { return vertex_distance2(fsol, a, loop[p]); };
  if (length2(pos) < 1e-9) {
    const int first_b = loop[pos];
    for (pos = 2; pos <= n && (loop[pos] == a || loop[pos] == first_b); ++pos) {
    }
    if (pos > n || length2(pos) < 1e-9) return -1;
  }
  *b = loop[pos];
  *uu = length2(pos);
  return 0;
}

// The axis of a polygon that axis_end refuses: the first loop's vertex
// farthest from its first. The projected points are measured in the axis's
// length, so a polygon a few hundred-thousandths across (a face of a model
// in metres) keeps its shape and is split as a large one is; -1 only where
// no vertex of the loop lies a measurable distance from the first: on it, not
// a finite point, or so near (below some 1e-162) or far (past some 1e154)
// that the squared distance is lost, which leaves nothing to split.
int farthest_axis_end(const gco_fsol &fsol, const int *loop, int *b, double *uu) {
  *uu = 0;
  for (int k = 2; k <= loop[0]; ++k) {
    const double length2 = vertex_distance2(fsol, loop[1], loop[k]);
    if (length2 > *uu && std::isfinite(length2)) *uu = length2, *b = loop[k];
  }
  return *uu > 0 ? 0 : -1;
}

// ---- the faceted solid -----------------------------------------------------------------

bool triangle_or_empty(const gco_fsol_poly &poly) {
  if (loop_count(poly) == 0) return true;
  return loop_count(poly) == 1 && poly.loops[0] == 3;
}

int expected_triangles(const gco_fsol_poly &poly) {
  const int *loop = poly.loops;
  int vertices = 0;
  for (int l = 0; l < loop_count(poly); ++l) {
    vertices += loop[0];
    loop += loop[0] + 1;
  }
  return std::max(0, vertices + 2 * (loop_count(poly) - 1) - 2);
}

// Whether every vertex of a loop is a finite point.
bool loop_finite(const gco_fsol &fsol, const int *loop) {
  for (int k = 1; k <= loop[0]; ++k) {
    const double *v = vertex(fsol, loop[k]);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
  }
  return true;
}

// A polygon that gives no triangle, refused by the projection or not: one
// whose outer loop is finite (on one point, or on one line) has nothing to
// split and is passed over (0); one whose outer loop has a vertex that is
// not a finite point cannot be placed in a plane (an infinite one leaves its
// points in the plane not numbers), and fails.
int refused_polygon(const gco_fsol &fsol, int index) {
  if (loop_finite(fsol, fsol.polys[index].loops)) return 0;
  log_error("Error in triangulation - polygon %d has a vertex that is not a finite point\n", index);
  return -1;
}

// Splits one polygon, appending at *count: 0, or -1 when it cannot be split.
int triangulate_one(gco_fsol *fsol, int index, gco_fsol_poly *out, int *count) {
  work_lease lease;
  ear_work &w = *lease.work;
  std::vector<double> &points = w.p;
  std::vector<int> &ids = w.id;
  int n = 0;
  if (project_fsol_polygon(fsol, index, points, &n) != 0) return 0; // see refused_polygon
  if (bridge_polygon_holes(fsol, index, points, ids, &n) != 0) {
    log_error("Error in triangulation - a hole of polygon %d meets no edge of its outer loop\n",
              index);
    return -1;
  }
  // Not closed as triangulate_polygon's callers close it: the merge and the
  // loading read the n entries alone.
  points_extent extent;
  merge_points<true>(ids.data(), n, points.data(), &extent);
  return triangulate_merged(out, count, w, n, 1, &extent);
}

} // namespace

int project_fsol_polygon(const gco_fsol *fsol, int index, std::vector<double> &points, int *count) {
  const gco_fsol_poly &poly = fsol->polys[index];
  const int *loop = poly.loops;
  if (loop_count(poly) == 0 || loop[0] < 3) return -1;
  const int a = loop[1];
  int b = a;
  double uu;
  if (loop_count(poly) == 1 && loop[0] == 3) {
    b = loop[2] == a ? loop[3] : loop[2];
    uu = vertex_distance2(*fsol, a, b);
  } else if (axis_end(*fsol, loop, &b, &uu) != 0 && farthest_axis_end(*fsol, loop, &b, &uu) != 0) {
    return -1;
  }
  if (!(uu > 0)) return -1;
  const double *A = vertex(*fsol, a), *B = vertex(*fsol, b);
  plane_map m = {{A[0], A[1], A[2]}, {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, {}, uu};
  vec_cross(poly.normal, m.u, m.nu);
  points.clear();
  // Room for the whole sequence with two points to spare.
  reserve_large(points, 2 * static_cast<size_t>(expected_triangles(poly) + 4 + 2));
  map_loops(*fsol, poly, m, points);
  if (loop_count(poly) == 1 && poly.loops[0] == 3) points[0] = points[1] = 0.0;
  *count = static_cast<int>(points.size() / 2);
  return 0;
}

namespace {

// A point's cell and bucket in the merge, worked out ahead of its turn.
struct merge_ahead {
  long long cx = 0, cy = 0;
  size_t bucket = 0;
  bool has = false; // the point has a cell
};

// Loops of more points than this have their cells worked out kMergeAhead
// points ahead of their turn, their buckets asked for then, and the first
// points of their chains halfway (see merge_loop).
constexpr int kMergeAheadAbove = 1 << 17, kMergeAhead = 16;

// The merge of merge_in_cells (below) over the table blocks. With ahead,
// for a long loop: its table outgrows the caches, and each point's bucket,
// at a place of its own, and the point its chain starts at (mostly one of
// another block, far away in the loop) would be misses waited for in turn.
template <bool ahead, typename Cell>
void merge_loop(int *ids, int n, double *points, double tx, double ty, points_extent *extent,
                Cell cell_of) {
  // Its own, not the caller's by reference: the compiler then knows that a
  // store of a merged id leaves the table's base as it was.
  point_cells blocks(n);
  // The earliest point of a block's chain within the tolerances of point j.
  auto partner = [&](int j, size_t bucket, int first) {
    for (int i = blocks.first(bucket); i >= 0; i = blocks.after(i))
      if ((first < 0 || i < first) && std::fabs(points[2 * j] - points[2 * i]) < tx &&
          std::fabs(points[2 * j + 1] - points[2 * i + 1]) < ty)
        first = i;
    return first;
  };
  merge_ahead ring[kMergeAhead]; // by point number modulo kMergeAhead
  constexpr int kRing = kMergeAhead - 1;
  // Point k's cell and bucket, into the ring; the bucket asked for.
  auto look_ahead = [&](int k) {
    merge_ahead &a = ring[k & kRing];
    a.has = cell_of(k, &a.cx, &a.cy);
    if (!a.has) return;
    a.bucket = blocks.bucket(a.cx >> 5, a.cy >> 5);
    __builtin_prefetch(&blocks.head[a.bucket]);
  };
  if constexpr (ahead)
    for (int k = 0; k < std::min(n, kMergeAhead); ++k) look_ahead(k);
  for (int j = 0; j < n; ++j) {
    long long cx, cy;
    size_t own;
    if constexpr (ahead) {
      const merge_ahead a = ring[j & kRing];
      if (j + kMergeAhead < n) look_ahead(j + kMergeAhead);
      if (j + kMergeAhead / 2 < n) {
        const merge_ahead &h = ring[(j + kMergeAhead / 2) & kRing];
        const int i = h.has ? blocks.first(h.bucket) : -1;
        if (i >= 0) __builtin_prefetch(points + 2 * i), __builtin_prefetch(&blocks.next[i]);
      }
      if (!a.has) continue;
      cx = a.cx, cy = a.cy, own = a.bucket;
    } else {
      if (!cell_of(j, &cx, &cy)) continue;
      own = blocks.bucket(cx >> 5, cy >> 5);
    }
    int first = -1;
    // Most often the cells around the point lie in one block, its own (the
    // point's cell is not on the block's rim): one chain, and the bucket it
    // joins.
    if (((cx + 1) & 31) > 1 && ((cy + 1) & 31) > 1) {
      first = partner(j, own, first);
    } else {
      for (long long bx = (cx - 1) >> 5; bx <= (cx + 1) >> 5; ++bx)
        for (long long by = (cy - 1) >> 5; by <= (cy + 1) >> 5; ++by)
          first = partner(j, blocks.bucket(bx, by), first);
    }
    if (first >= 0) {
      extent->known = false;
      ids[j] = ids[first];
      points[2 * j] = points[2 * first];
      points[2 * j + 1] = points[2 * first + 1];
      cell_of(j, &cx, &cy);
      own = blocks.bucket(cx >> 5, cy >> 5);
    }
    blocks.add(j, own);
  }
}

// The merge through cells of the tolerances, from cell_of(k, &cx, &cy),
// false for a point without a cell: a point's earlier partners lie in its
// own cell or a neighbouring one, so each point looks at a few instead of
// all. The table holds blocks of 32 by 32 cells, so that the three by three
// cells around a point lie in one block, or two or four at a block's edge:
// one point in eight looks at more than one chain (with blocks of eight
// cells a side nearly one in two, for 15 % more of the merge's instructions
// on random polygons). The fewest blocks, about a thousand, are those of a
// polygon whose two ranges are both below 0.001, 1,000 cells across. Every
// partner within the tolerances is looked at and the earliest taken, so the
// cells may be any whose width is at least the tolerance.
template <typename Cell>
void merge_in_cells(int *ids, int n, double *points, double tx, double ty, points_extent *extent,
                    Cell cell_of) {
  if (n > kMergeAheadAbove) return merge_loop<true>(ids, n, points, tx, ty, extent, cell_of);
  merge_loop<false>(ids, n, points, tx, ty, extent, cell_of);
}

// Cells counted from the box's corner fit ints with room to spare (a
// product below 2^26 is rounded by less than 2^-26 cells) and every point
// has a cell of merge_cell (far below its bound of 1e15 tolerances): then
// cells a shade wider than the tolerances, from a subtraction, a product and
// a conversion, find the same partners as merge_cell's, at a third of the
// instructions. Two points within the tolerances then lie less than a cell
// apart, rounding included, so in the same cell or neighbouring ones.
constexpr double kNearCellsUpTo = 67108864.0, kCellWiden = 1 + 1.0 / (1 << 20);

bool near_cells_fit(const points_extent &e, double tx, double ty) {
  const double *box = e.box;
  auto fits = [](double lo, double hi, double t) {
    return (hi - lo) / t < kNearCellsUpTo / 2 && std::max(std::fabs(lo), std::fabs(hi)) / t < 1e14;
  };
  // Below the smallest normal tolerance the cells' scale is no longer a
  // number to convert, nor is the widening kept.
  const double smallest = std::numeric_limits<double>::min();
  return e.finite && tx >= smallest && ty >= smallest && fits(box[0], box[2], tx) &&
         fits(box[1], box[3], ty);
}

template <bool by_spacing>
void merge_points(int *ids, int n, double *points, points_extent *extent) {
  if (n <= 0) return;
  const double *box = extent->box;
  extent->finite = points_box(points, n, extent->box);
  extent->known = true;
  double tx = merge_tolerance(box[0], box[2]), ty = merge_tolerance(box[1], box[3]);
  if (by_spacing && n > kSpacingBindsAbove) keep_spacing(box, n, &tx, &ty);
  if (!(tx > 0 && ty > 0)) return; // nothing lies strictly within a zero tolerance
  if (n <= kPairwiseUpTo) {
    if (merge_few_points(ids, n, points, tx, ty)) extent->known = false;
    return;
  }
  if (!near_cells_fit(*extent, tx, ty)) {
    return merge_in_cells(ids, n, points, tx, ty, extent, [&](int k, long long *cx, long long *cy) {
      return merge_cell(points + 2 * k, tx, ty, cx, cy);
    });
  }
  const double sx = 1 / (tx * kCellWiden), sy = 1 / (ty * kCellWiden);
#if defined(__SSE2__)
  const __m128d corner = _mm_loadu_pd(box), scale = _mm_set_pd(sy, sx);
  merge_in_cells(ids, n, points, tx, ty, extent, [&](int k, long long *cx, long long *cy) {
    const __m128i c =
        _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(points + 2 * k), corner), scale));
    *cx = _mm_cvtsi128_si32(c);
    *cy = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1));
    return true;
  });
#else
  merge_in_cells(ids, n, points, tx, ty, extent, [&](int k, long long *cx, long long *cy) {
    *cx = static_cast<int>((points[2 * k] - box[0]) * sx);
    *cy = static_cast<int>((points[2 * k + 1] - box[1]) * sy);
    return true;
  });
#endif
}

} // namespace

void merge_coincident_points(int *ids, int n, double *points) {
  points_extent extent;
  merge_points(ids, n, points, &extent);
}

int split_quadrilateral(gco_fsol_poly *out, int *count, int n, const int *ids,
                        const double *directions) {
  if (n != 4) return -1;
  auto cosine = [directions](int corner) {
    const double *a = directions + 2 * ((corner + 3) % 4), *b = directions + 2 * corner;
    return a[0] * b[0] + a[1] * b[1];
  };
  const double g[4] = {cosine(0), cosine(1), cosine(2), cosine(3)};
  double best = -1.0;
  int choice = -1;
  if (g[1] > -0.9999) best = g[1], choice = 1;
  for (int corner : {2, 3, 0}) {
    const double v = g[corner];
    if (v > best + 1e-4 || (v > best && (best > 0.9 || (v > 0 && best < 0))))
      best = v, choice = corner;
  }
  if (best < -0.99999) choice = static_cast<int>(std::max_element(g, g + 4) - g);
  if (best < 1e-6 && std::all_of(g, g + 4, [](double v) { return v > -1e-6; })) choice = 2;
  if (choice < 0) choice = 1;
  const int before = (choice + 3) % 4, opposite = (choice + 2) % 4, after = (choice + 1) % 4;
  append_triangle(out, count, ids[opposite], ids[before], ids[choice]);
  append_triangle(out, count, ids[choice], ids[after], ids[opposite]);
  return 0;
}

int polygon_has_width(int n, const double *points) {
  if (n < 1) return 0;
  const double limit = 0.01 * facet_tolerance;
  int far = 0;
  double far_d = -1;
  for (int k = 0; k < n; ++k) {
    const double d = std::hypot(points[2 * k] - points[0], points[2 * k + 1] - points[1]);
    if (d > far_d) far_d = d, far = k;
  }
  if (far_d < limit) return 0;
  for (int k = 1; k < n; ++k) {
    if (k == far) continue;
    double foot[2], t, d;
    project_point_to_segment(points, points + 2 * far, points + 2 * k, 2, foot, &t, &d);
    if (d > limit) return 1;
  }
  return 0;
}

int remove_spike_points(int *n, double *points, int *ids) {
  if (*n <= 0) return 0;
  const double limit = 0.01 * facet_tolerance;
  double prev[2] = {points[2 * (*n - 1)], points[2 * (*n - 1) + 1]};
  int removed = 0;
  for (int k = 0; k < *n;) {
    const int nx = k + 1 == *n ? 0 : k + 1;
    double foot[2], t, d;
    project_point_to_segment(points + 2 * nx, prev, points + 2 * k, 2, foot, &t, &d);
    if (d < limit && t <= 1) {
      std::copy(points + 2 * (k + 1), points + 2 * *n, points + 2 * k);
      std::copy(ids + k + 1, ids + *n, ids + k);
      --*n;
      removed = 1;
      continue;
    }
    prev[0] = points[2 * k];
    prev[1] = points[2 * k + 1];
    ++k;
  }
  return removed;
}

int triangulate_polygon(gco_fsol_poly *out, int *count, int n, double *points, int *ids) {
  points_extent extent;
  merge_points(ids, n, points, &extent);
  work_lease lease;
  lease.work->p.assign(points, points + 2 * std::max(n, 0));
  lease.work->id.assign(ids, ids + std::max(n, 0));
  return triangulate_merged(out, count, *lease.work, n, 1, &extent);
}

namespace {

int triangulate_loaded(gco_fsol_poly *out, int *count, ear_work &w) {
  if (w.n < 3) return 0;
  if (w.n == 3) {
    append_triangle(out, count, w.id[0], w.id[1], w.id[2]);
    return 0;
  }
  if (w.n == 4) {
    double directions[8];
    for (int k = 0; k < 4; ++k) loaded_edge(w, k, directions + 2 * k);
    return split_quadrilateral(out, count, 4, w.id.data(), directions);
  }
  return clip_ears(out, count, w);
}

int triangulate_merged(gco_fsol_poly *out, int *count, ear_work &w, int n, double turn_scale,
                       const points_extent *extent) {
  load_work(w, n);
  w.turn_scale = turn_scale;
  if (extent && extent->known && w.n == n) { // no entry dropped
    std::copy_n(extent->box, 4, w.box);
    w.finite = extent->finite;
    w.box_known = true;
  }
  return triangulate_loaded(out, count, w);
}

} // namespace

// Polygon lists from this many bytes have their pages backed at once, up to
// the size from which malloc_large gives them a mapping of their own on large
// pages (whose few faults were not shown to gain from it).
constexpr size_t kBackListFrom = size_t(64) << 10, kBackListBelow = size_t(1) << 20;

namespace {

// The new polygon list of room triangles (and one record over) with, in the
// same allocation after the records, each record's loop list of four ints:
// one allocation instead of one a triangle (3.4 M instructions of malloc on
// a polygon of 10,000 vertices, 8 % of its triangulation), freed with the
// list (see free_fsol_poly_list). Every record is written before it is read:
// on long polygons clearing the list first would cost as much again as
// filling it. The list is fresh memory each time (see malloc_large).
gco_fsol_poly *new_triangle_list(int room) {
  constexpr size_t kRecord = sizeof(gco_fsol_poly) + 4 * sizeof(int);
  const size_t records = static_cast<size_t>(room) + 1;
  auto *polys = static_cast<gco_fsol_poly *>(malloc_large(records, kRecord));
  // Where the caller's frees left the heap to give its top back to the
  // system, the list is fresh pages: backed in one call rather than a fault
  // a page (a snowflake of 12,286 triangles took a fifth less time so, and
  // where its pages were kept the call costs nothing measurable).
  if (polys && records * kRecord >= kBackListFrom && records * kRecord < kBackListBelow)
    kpgBackPages(polys, records * kRecord);
  return polys;
}

// Record k's loop list in a list of new_triangle_list.
int *triangle_loops(gco_fsol_poly *polys, int room, int k) {
  return reinterpret_cast<int *>(polys + room + 1) + 4 * static_cast<size_t>(k);
}

} // namespace

int triangulate_fsol_polygons(gco_fsol *fsol) {
  if (!fsol || fsol->npolys <= 0 || !fsol->polys) return 0;
  if (std::all_of(fsol->polys, fsol->polys + fsol->npolys, triangle_or_empty)) return 0;
  int room = 0;
  for (int i = 0; i < fsol->npolys; ++i) {
    const gco_fsol_poly &poly = fsol->polys[i];
    const char *fault = !loops_in_range(*fsol, poly) || !fsol->verts
                            ? "names a vertex the solid does not have"
                        : loop_count(poly) > 0 && poly.loops[0] < 3 ? "has fewer than 3 vertices"
                                                                    : nullptr;
    if (fault) {
      log_error("Error in triangulation - polygon %d %s\n", i, fault);
      write_error_state = 1;
      return -1;
    }
    room += expected_triangles(poly);
  }
  gco_fsol_poly *polys = new_triangle_list(room);
  if (!polys) return -1;
  int made = 0;
  bool failed = false;
  for (int i = 0; i < fsol->npolys; ++i) {
    const gco_fsol_poly &poly = fsol->polys[i];
    const int expect = expected_triangles(poly);
    // The polygon's normal and colour, one loop, from a copy held apart from
    // the list, which the compiler keeps in registers.
    gco_fsol_poly triangle = poly;
    triangle.nloops = 1;
    int *loops = triangle_loops(polys, room, made);
    for (int k = made; k < made + expect; ++k, loops += 4) {
      polys[k] = triangle;
      polys[k].loops = loops;
    }
    if (loop_count(poly) == 0) continue;
    const int start = made;
    if (triangulate_one(fsol, i, polys, &made) != 0 ||
        (made == start && refused_polygon(*fsol, i) != 0)) {
      write_error_state = 1;
      failed = true;
    }
  }
  if (failed) {
    free(polys); // with its loop lists; the solid is left as it was
    return -1;
  }
  free_fsol_poly_list(fsol->polys, fsol->npolys);
  fsol->polys = polys;
  fsol->npolys = made;
  return 0;
}
