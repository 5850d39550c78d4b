// Filling the holes the decimation makes. A removal's hole is the ring of a
// coordinate's fan, most of 3 to 12 corners, and a pass fills about one a
// removal: the general polygon call (ikotPolygonSplitCorners) spends as
// much on its dozen working lists, allocated and freed for every hole, as on
// the rule itself at that size. Rings up to kSmallRing corners are filled
// here on fixed arrays by the same rule in a strict call (repeats refused,
// the diagonal that best bisects the sharpest corner, the ear as fallback,
// every triangle facing the normal), with the same arithmetic, so the
// triangles are the ones that call makes; larger rings go to it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decimate_flat.h"
#include "ikot.h"
#include "split_rule.h"

namespace decimation {
namespace {

constexpr int kSmallRing = 32;

using Corner2 = std::array<double, 2>;

// A ring being cut: its corners as indices into the hole's lists.
struct Part {
  int size;
  int at[kSmallRing];
};

// The hole seen along its normal.
struct Hole {
  int count;
  const int *coords;
  const float *const *positions;
  double normal[3];
  Corner2 p[kSmallRing + 1]; // the first again after the last
  bool finite;               // every corner in the plane is a finite number
  bool counterClockwise;     // the whole ring runs that way in the plane
  // By corner: the far end of the edge last read from it, its unit
  // direction and length (a cut changes the edges at its two ends only).
  // Set up when the first edge is read, as most holes read none.
  bool read;
  int to[kSmallRing];
  double unit[kSmallRing][2];
  double length[kSmallRing];
};

bool samePoint(const Corner2 &a, const Corner2 &b) { return a[0] == b[0] && a[1] == b[1]; }

// The unit normal, or false when it has no length.
bool unitNormal(const double given[3], double n[3]) {
  std::copy(given, given + 3, n);
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0)) return false;
  for (int c = 0; c < 3; c++) n[c] /= length;
  return true;
}

// The corners in the plane: two axes across the normal, the first taken
// from its largest components.
template <int C>
void flatten(Hole &h) {
  double U[3], V[3];
  split_rule::planeAxes(h.normal, U, V);
  h.finite = true;
  for (int i = 0; i < (C ? C : h.count); i++) {
    const float *q = h.positions[i];
    h.p[i][0] = U[0] * q[0] + U[1] * q[1] + U[2] * q[2];
    h.p[i][1] = V[0] * q[0] + V[1] * q[1] + V[2] * q[2];
    h.finite &= std::isfinite(h.p[i][0] + h.p[i][1]);
  }
  h.p[h.count] = h.p[0];
}

// A strict call refuses a ring with a coordinate twice in a row, two
// corners on one point of the plane, or a normal of no length.
template <int C>
bool acceptable(Hole &h) {
  const int m = C ? C : h.count;
  for (int i = 0; i < m; i++)
    if (h.coords[i] == h.coords[split_rule::around(i + 1, m)]) return false;
  if (!unitNormal(h.normal, h.normal)) return false;
  flatten<C>(h);
  for (int i = 0; i < m; i++)
    for (int j = i + 1; j < m; j++)
      if (samePoint(h.p[i], h.p[j])) return false;
  // The winding the cuts are mended by (nextCut), summed where the code
  // knows the count.
  h.counterClockwise = split_rule::twiceArea(m, [&h](int i) { return h.p[i].data(); }) > 0;
  return true;
}

// The unit direction from a to b, and its length: the rule's planarDistance,
// as the spike test reads it.
double direction(const double *a, const double *b, double out[2]) {
  out[0] = b[0] - a[0];
  out[1] = b[1] - a[1];
  const double length = std::hypot(out[0], out[1]);
  if (length > 0) out[0] /= length, out[1] /= length;
  return length;
}

// The box of edge a-b, for the screen of the edges away from a diagonal.
void edgeBox(const double *a, const double *b, double box[4]) {
  if (std::isnan(a[0] + a[1] + b[0] + b[1])) { // met by every segment
    box[0] = box[1] = -INFINITY;
    box[2] = box[3] = INFINITY;
  } else {
    box[0] = std::min(a[0], b[0]), box[1] = std::min(a[1], b[1]);
    box[2] = std::max(a[0], b[0]), box[3] = std::max(a[1], b[1]);
  }
}

// Reads the edge from corner `from` to `to` into the cache. A cut's
// diagonal becomes an edge of both parts, once each way: the way read
// second takes the first's direction negated and its length. That is
// direction()'s own answer: b - a is exactly -(a - b), hypot does not see
// the signs, and a quotient changes only its sign with its dividend's (a
// NaN's sign bit aside, so rings with a corner not finite read both ways).
// Few cuts read it (the rough directions settle most), so it is kept out of
// the common path's way (gnu::cold, as in split_rule::Choice), and out of
// the cut's code that is compiled in whole (see cutOf).
[[gnu::cold, gnu::noinline]] void readEdge(Hole &h, int from, int to) {
  if (!h.read) std::fill_n(h.to, h.count, -1), h.read = true;
  if (h.to[from] == to) return;
  h.to[from] = to;
  if (h.finite && h.to[to] == from) {
    h.unit[from][0] = -h.unit[to][0], h.unit[from][1] = -h.unit[to][1];
    h.length[from] = h.length[to];
  } else {
    h.length[from] = direction(h.p[from].data(), h.p[to].data(), h.unit[from]);
  }
}

// A part as one cut reads it: its corners in the part's order, and the
// margin a crossing is granted for rounding. Gathered once a cut, as the
// rule reads each several times; the edges' unit directions and lengths are
// read from the hole's cache when the rule asks for them (the start corner's
// two, most cuts, and none for most rings of four).
struct View {
  explicit View(Hole &hole) : h(hole) {} // the rest is written before it is read
  Hole &h;
  const int *at; // the part's corners in the hole
  int c;
  bool finite;
  // The part's corners from p[-1] (the last) to p[c] (the first), as the
  // rule reads them round the part without a modulo.
  Corner2 padded[kSmallRing + 2];
  Corner2 *p = padded + 1;
  // The rough direction and length of the edge leaving each corner
  // (split_rule::roughDirection), when every edge has one: all of them
  // (roughs), or, where the start corner was read from the edges' squares
  // (squares, see Start), each one as the search asks for it.
  mutable double rough[kSmallRing][3];
  bool roughs, squares;
  double margin;
  // The hole's corner the edge leaving corner i starts from, read.
  int edge(int i) const {
    const int from = at[i];
    readEdge(h, from, at[i + 1 < c ? i + 1 : 0]);
    return from;
  }
};

#if defined(__SSE2__)
// The box of corners p[0] to p[c - 1], both axes at once: min and max
// choose as std::min and std::max do (the kept value on a tie or a NaN).
void boxOf(const Corner2 *p, int c, double lo[2], double hi[2]) {
  __m128d low = _mm_loadu_pd(p[0].data()), high = low;
  for (int k = 0; k < c; k++) {
    const __m128d a = _mm_loadu_pd(p[k].data());
    low = _mm_min_pd(a, low), high = _mm_max_pd(a, high);
  }
  _mm_storeu_pd(lo, low), _mm_storeu_pd(hi, high);
}

// split_rule::roughDirection for the edges leaving corners k and k + 1 at
// once, the same arithmetic in each half; false when either has none.
inline __attribute__((always_inline)) bool twoRough(const Corner2 *p, int k, double rough[][3]) {
  const __m128d a = _mm_loadu_pd(p[k].data()), b = _mm_loadu_pd(p[k + 1].data()),
                e0 = _mm_sub_pd(b, a), e1 = _mm_sub_pd(_mm_loadu_pd(p[k + 2].data()), b);
  const __m128d x = _mm_unpacklo_pd(e0, e1), y = _mm_unpackhi_pd(e0, e1);
  const __m128d square = _mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y));
  const __m128d within = _mm_and_pd(_mm_cmpgt_pd(square, _mm_set1_pd(1e-280)),
                                    _mm_cmplt_pd(square, _mm_set1_pd(1e280)));
  if (_mm_movemask_pd(within) != 3) return false;
  const __m128d root = _mm_sqrt_pd(square), ux = _mm_div_pd(x, root), uy = _mm_div_pd(y, root);
  _mm_storeu_pd(rough[k], _mm_unpacklo_pd(ux, uy));
  _mm_storel_pd(&rough[k][2], root);
  _mm_storeu_pd(rough[k + 1], _mm_unpackhi_pd(ux, uy));
  _mm_storeh_pd(&rough[k + 1][2], root);
  return true;
}
#else
void boxOf(const Corner2 *p, int c, double lo[2], double hi[2]) {
  lo[0] = hi[0] = p[0][0], lo[1] = hi[1] = p[0][1];
  for (int k = 0; k < c; k++)
    for (int axis = 0; axis < 2; axis++) {
      lo[axis] = std::min(lo[axis], p[k][axis]);
      hi[axis] = std::max(hi[axis], p[k][axis]);
    }
}

bool twoRough(const Corner2 *p, int k, double rough[][3]) {
  return split_rule::roughDirection(p[k].data(), p[k + 1].data(), rough[k]) &&
         split_rule::roughDirection(p[k + 1].data(), p[k + 2].data(), rough[k + 1]);
}
#endif

// The rough directions of a part's edges (split_rule::roughDirection),
// two at a time; false when an edge has none (the others are then not
// read).
bool roughsOf(const Corner2 *p, int c, double rough[][3]) {
  int k = 0;
  for (; k + 1 < c; k += 2)
    if (!twoRough(p, k, rough)) return false;
  return k == c || split_rule::roughDirection(p[k].data(), p[k + 1].data(), rough[k]);
}

// A ring of four has one diagonal from each corner, to the opposite one,
// and the rule considers it whenever its angle to the corner's bisector is
// a number, having no other to weigh it against: with finite corners the
// choice comes down to whether it lies inside, and the angle is never
// worked out. Nor are the other edges screened: the one edge away from the
// diagonal's ends runs into its first end, which the plain test passes over
// (see Screen) and the strict one reads itself. Of the two edges beside
// the ends, the one after lo + 1 runs into hi and the one after hi + 1 into
// lo, which the plain test passes over too: it is its ends' test alone.
template <int C = 0>
bool fourCorners(const View &v) {
  return (C ? C : v.c) == 4 && v.finite;
}

// Whether the start corner is read from the edges' squares
// (split_rule::startCornerBySquares): on rings of four and five, most cuts,
// compiled for their count.
template <int C>
bool bySquares(const View &v) {
  return (C == 4 || C == 5) && v.finite;
}

template <int C>
void readCorners(const Part &r, View &v) {
  const int c = C ? C : r.size;
  v.at = r.at, v.c = c, v.finite = v.h.finite;
  for (int k = 0; k < c; k++) v.p[k] = v.h.p[r.at[k]];
  v.p[-1] = v.p[c - 1], v.p[c] = v.p[0];
  double lo[2], hi[2];
  boxOf(v.p, c, lo, hi);
  v.squares = bySquares<C>(v);
  v.roughs = !v.squares && roughsOf(v.p, c, v.rough);
  v.margin = 1e-9 * std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-300});
}

// The rule reads the part through these. C: the part's count of corners
// where the caller knows it (0: read from the view), so that each such count
// gets the rule's code compiled for it alone (see cutRing).
template <int C = 0>
struct RingPoint {
  const Corner2 *p;
  const double *operator()(int i) const { return p[i].data(); }
};
template <int C = 0>
struct RingRough {
  const View &v;
  const double *operator()(int i) const {
    if (v.squares) split_rule::roughDirection(v.p[i].data(), v.p[i + 1].data(), v.rough[i]);
    return v.roughs || v.squares ? v.rough[i] : nullptr;
  }
};
struct RingUnit {
  const View &v;
  const double *operator()(int i) const { return v.h.unit[v.edge(i)]; }
};
struct RingLength {
  const View &v;
  double operator()(int i) const { return v.h.length[v.edge(i)]; }
};

// The corner to split from: from the edges' squares where they are in
// range (every edge then has a rough direction, read as the search asks for
// it: two a search of five), else from the rough directions first.
template <int C>
struct Start {
  View &v;
  int operator()(int *spike) const {
    if (v.squares) {
      if constexpr (C == 4 || C == 5) {
        const int start = split_rule::startCornerBySquares<C>(RingPoint<C>{v.p}, RingUnit{v},
                                                              RingLength{v}, spike);
        if (start >= 0) return start;
      }
      v.squares = false, v.roughs = roughsOf(v.p, v.c, v.rough);
    }
    return split_rule::startCorner(C ? C : v.c, RingRough<C>{v}, RingUnit{v}, RingLength{v}, spike);
  }
};

// The plain test of a ring of four's diagonal, its orientation tests
// compiled in: nearly every quad's search is this one test.
[[gnu::flatten]] inline bool endsInsideQuad(const View &v, int first, int last) {
  return split_rule::endsInside<false>(RingPoint<4>{v.p}, first, last);
}

// The search from corner d of a ring of four: the opposite corner, or -1.
template <bool strict>
int oppositeOf(const View &v, int d) {
  const int j = split_rule::around(d + 2, 4), first = std::min(d, j), last = std::max(d, j);
  auto none = [](const double *, const double *, const auto &) { return false; };
  const RingPoint<> point{v.p};
  if constexpr (strict)
    return split_rule::diagonalInside<true>(4, point, none, v.margin, first, last) ? j : -1;
  return endsInsideQuad(v, first, last) ? j : -1;
}

// The screen of the edges away from diagonal a-b: an edge is tested where
// its box, widened by the margin, meets the diagonal, which is what the
// general call's box tree hands on. Edges whose test cannot find a crossing
// are passed over, their boxes unread: those at the diagonal's ends
// (leaving a or b, or into b), those leaving the corners after a and b
// (the inside test found them clear before it screens), and, in the plain
// test of finite corners, the edge into a (which the inside test then
// passes over too). Its segment test meets the diagonal at a: the parameter
// along the diagonal is a product less the same product, exactly 0 (no
// product of corners from float coordinates overflows), which is no
// crossing.
template <int C>
struct Screen {
  RingPoint<C> point;
  int c;
  double margin;
  bool passIntoA;
  template <typename Crosses>
  bool operator()(const double *a, const double *b, const Crosses &crosses) const {
    // A ring of five is screened only for a diagonal that leaves two edges
    // on one side and three on the other (the other way round is not
    // screened at all): each of its edges is one of those passed over.
    if ((C ? C : c) == 5 && passIntoA) return false;
    std::optional<kotEdgeTreeQuery> query; // made for the first edge tested
    const double *before = point(c - 1);   // the start of the edge before
    for (int k = 0; k < c; k++) {
      const double *from = point(k), *to = point(k + 1);
      const bool passed =
          from == a || from == b || to == b || before == a || before == b || (passIntoA && to == a);
      before = from;
      if (passed) continue;
      if (!query) query.emplace(a, b, margin);
      double box[4];
      edgeBox(from, to, box);
      if (query->meets(box) && crosses(k)) return true;
    }
    return false;
  }
};

// The search from corner d (split_rule::findDiagonal).
template <bool strict, int C = 0>
int diagonalFrom(const View &v, int d) {
  if (fourCorners<C>(v)) return oppositeOf<strict>(v, d);
  const int c = C ? C : v.c;
  const RingPoint<C> point{v.p};
  const Screen<C> others{point, c, v.margin, !strict && v.finite};
  return split_rule::findDiagonal<strict>(c, point, RingRough<C>{v}, RingUnit{v}, others, v.margin,
                                          d, others.passIntoA);
}

// The strict search, asked for only after an unsound cut: compiled apart,
// out of the plain search's way.
[[gnu::cold, gnu::noinline]] int diagonalStrictlyFrom(const View &v, int d) {
  return diagonalFrom<true>(v, d);
}

// The next cut of the ring (split_rule::nextCut).
template <int C>
int nextCut(View &v, bool mend, int *lo, int *hi) {
  auto find = [&v](int d, auto strict) {
    if constexpr (strict) return diagonalStrictlyFrom(v, d);
    return diagonalFrom<false, C>(v, d);
  };
  return split_rule::nextCutBy(C ? C : v.c, RingPoint<C>{v.p}, Start<C>{v}, find, v.margin, mend,
                               lo, hi);
}

// The next cut of part r, read into v. The rule's code is compiled in
// whole here (gnu::flatten): with the search's choice inlined, its fields
// live in registers instead of being written back for every candidate.
template <int C>
[[gnu::flatten]] int cutOf(const Part &r, View &v, bool mend, int *lo, int *hi) {
  readCorners<C>(r, v);
  return nextCut<C>(v, mend, lo, hi);
}

// The triangle of a ring of three, kept when its corners lie on three
// coordinates and it faces the normal; its unit normal, worked out for that
// test, goes to normals when asked for.
bool keep(const Hole &h, int a, int b, int c, std::vector<std::array<int, 3>> &triangles,
          std::vector<std::array<float, 3>> *normals) {
  if (h.coords[a] == h.coords[b] || h.coords[b] == h.coords[c] || h.coords[a] == h.coords[c])
    return false;
  float n[3];
  ikotNormalOf3(n, h.positions[a], h.positions[b], h.positions[c]);
  if (!(n[0] * h.normal[0] + n[1] * h.normal[1] + n[2] * h.normal[2] > 0)) return false;
  triangles.push_back({a, b, c});
  if (normals) normals->push_back({n[0], n[1], n[2]});
  return true;
}

// Cuts the ring along diagonals until triangles are left, the part between
// a cut's ends first and the rest after it. The parts wait on a stack, each
// cut in its own place: the part between the cut's ends goes on top and
// the rest closes up below it. A part of three, the part of most cuts, is
// kept at once, as it would be next, without its trip through the stack.
// Parts of four to six corners, nearly every cut a fill makes (three in
// four holes have five, most others six), are cut by the rule compiled for
// that count: the same code and arithmetic, in the same order, with its
// loops of known length and fewer instructions.
bool cutRing(Hole &h, std::vector<std::array<int, 3>> &triangles,
             std::vector<std::array<float, 3>> *normals) {
  Part stack[kSmallRing]; // written before it is read
  int depth = 1;
  stack[0].size = h.count;
  for (int i = 0; i < h.count; i++) stack[0].at[i] = i;
  const bool mend = h.counterClockwise;
  View v(h);
  while (depth > 0) {
    Part &r = stack[depth - 1];
    const int c = r.size;
    int a, b, e; // the corners of the triangle kept
    if (c == 3) {
      depth--;
      a = r.at[0], b = r.at[1], e = r.at[2];
    } else {
      int lo, hi;
      const int spike = c == 5   ? cutOf<5>(r, v, mend, &lo, &hi)
                        : c == 4 ? cutOf<4>(r, v, mend, &lo, &hi)
                        : c == 6 ? cutOf<6>(r, v, mend, &lo, &hi)
                                 : cutOf<0>(r, v, mend, &lo, &hi);
      if (spike >= 0) return false; // a spike: strict calls fail
      a = r.at[lo], b = r.at[lo + 1], e = r.at[hi];
      const bool three = hi - lo == 2;
      if (!three) {
        Part &part = stack[depth++];
        part.size = hi - lo + 1;
        std::copy(r.at + lo, r.at + hi + 1, part.at);
      }
      int rest = lo + 1;
      for (int k = hi; k < c; k++) r.at[rest++] = r.at[k];
      r.size = rest;
      if (!three) continue;
    }
    if (!keep(h, a, b, e, triangles, normals)) return false;
  }
  return true;
}

void normalsOf(const float *const *positions, const std::vector<std::array<int, 3>> &triangles,
               std::vector<std::array<float, 3>> &normals) {
  for (const std::array<int, 3> &t : triangles) {
    std::array<float, 3> &n = normals.emplace_back();
    kotVectorNormalOf3(n.data(), positions[t[0]], positions[t[1]], positions[t[2]]);
  }
}

} // namespace

int splitHole(int count, const int *coords, const float *const *positions, const double normal[3],
              std::vector<std::array<int, 3>> &triangles,
              std::vector<std::array<float, 3>> *normals) {
  if (normals) normals->clear();
  if (count > kSmallRing || !normal) {
    const int made = ikotPolygonSplitCorners(0, count, coords, positions, normal, triangles);
    if (made > 0 && normals) normalsOf(positions, triangles, *normals);
    return made;
  }
  triangles.clear();
  if (count < 3 || !coords || !positions) return -1;
  Hole h; // its lists are filled as far as the hole reaches
  h.count = count, h.coords = coords, h.positions = positions;
  std::copy_n(normal, 3, h.normal);
  h.read = false;
  // Rings of four to six, most holes, are read by code compiled for their
  // count, as their cuts are (see cutRing).
  const bool fits = count == 5   ? acceptable<5>(h)
                    : count == 4 ? acceptable<4>(h)
                    : count == 6 ? acceptable<6>(h)
                                 : acceptable<0>(h);
  if (!fits || !cutRing(h, triangles, normals)) {
    triangles.clear();
    if (normals) normals->clear();
    return -1;
  }
  return int(triangles.size());
}

} // namespace decimation
