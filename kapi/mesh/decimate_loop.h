// What the two decimation paths share: the fans of triangles around a
// coordinate as loops, and the rules that refuse or price a removal. The
// single-coordinate removal works on the linked mesh records (a triangle is
// a kotTriangle *), the pass over a group on a flat copy of them (a triangle
// is an index); the rules read only the loop.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ikot.h"

namespace decimation {

enum { ACCEPT_ANY = 1, TARGET = 2, ACT = 4, QUEUE = 8, POLYGON_OPTIONS = 0x700 };

// How many triangles (or lines) of n a target-mode pass stops at, the
// percentage being the share to remove; -1 for none. A share past 100
// always came out below 0, so that no target held (nor did the first look
// count every triangle, as a target of 0 or more has it): one that is NaN or
// too large to scale the count by stands for the same, and one below 0 for
// 0, rather than being converted to a long it does not fit.
inline long decimateTarget(float percentage, uint32_t n) {
  if (!(percentage <= 100)) return -1;
  const double share = percentage < 0 ? 0 : percentage;
  return static_cast<long>((100.0 - share) * n / 100.0);
}

// The mark of a triangle in a fan being collected; the rest of its work word
// holds its bound.
constexpr uint32_t MARK = 0x80000000u;

// One fan of triangles around the coordinate being removed, in polygon order.
template <typename T>
struct Loop {
  std::vector<T> triangles;
  std::vector<kotVertex *> polygon;  // the flat pass lists it only when the centre has normals
  std::vector<const float *> points; // the polygon's positions
  std::vector<int> ring;             // its coordinates (the flat pass's indices)
  std::vector<int> ringVertices;     // and its vertices
  kotVertex *centre = nullptr;       // the coordinate's vertex in the fan
  bool normals = false;              // whether it carries a normal
  const float *at = nullptr;         // the coordinate's position
  double normal[3] = {0, 0, 0};
  float cost = 0;
  bool closed = false;

  void clear() {
    // A fan's polygon lists are sized anew for each fan and filled in place:
    // left at their last length they seldom grow, where each growth from
    // empty was a call and a fill of zeros (or an append a corner) for every
    // list of every fan. The flat pass sizes its triangle list so too, and
    // lists the vertex records only for the features, so that list is
    // emptied there; the linked removal appends its triangles.
    if constexpr (std::is_same_v<T, int>)
      polygon.clear();
    else
      triangles.clear();
    centre = nullptr;
    normals = false;
    at = nullptr;
    std::fill_n(normal, 3, 0.0);
    cost = 0;
    closed = false;
  }
  void popBack() {
    if (!polygon.empty()) polygon.pop_back();
    points.pop_back();
    if (!ring.empty()) ring.pop_back(), ringVertices.pop_back();
  }
};

// The loops of the coordinate at hand, and loops whose lists are kept for
// reuse: a fan is collected for every candidate and every removal.
template <typename T>
struct Loops {
  std::vector<Loop<T>> loops, spare;

  // Most coordinates have one fan: the lists then trade places whole,
  // rather than a loop's five lists being moved over one by one each way.
  Loop<T> &next() {
    if (spare.empty()) {
      loops.emplace_back();
    } else if (loops.empty() && spare.size() == 1) {
      std::swap(loops, spare);
    } else {
      loops.push_back(std::move(spare.back()));
      spare.pop_back();
    }
    return loops.back();
  }
  void recycle() {
    for (Loop<T> &loop : loops) loop.clear();
    if (spare.empty()) {
      std::swap(loops, spare);
      return;
    }
    for (Loop<T> &loop : loops) spare.push_back(std::move(loop));
    loops.clear();
  }
};

// The records the first look starts from, of the coordinates after
// coords[i]: they lie anywhere in memory, each found through the one
// before, so for the coordinates a few steps ahead they are asked for a
// link further down the chain at each step nearer.
inline void askForRecords(const std::vector<kotCoord *> &coords, size_t i) {
  const size_t n = coords.size();
  if (i + 8 < n) __builtin_prefetch(coords[i + 8]);
  if (i + 4 < n && coords[i + 4]->vertices) __builtin_prefetch(coords[i + 4]->vertices);
  if (i + 2 < n && coords[i + 2]->vertices && coords[i + 2]->vertices->uses)
    __builtin_prefetch(coords[i + 2]->vertices->uses);
  if (i + 1 < n && coords[i + 1]->vertices && coords[i + 1]->vertices->uses)
    __builtin_prefetch(coords[i + 1]->vertices->uses->primitive);
}

// A neighbour record's edge and flag bytes read as one value: below 3
// exactly when it lies across that edge with no flag (the same vertices
// at both ends, in the same object).
static_assert(offsetof(kotNeighbour, flags) == offsetof(kotNeighbour, edge) + 1 &&
              std::endian::native == std::endian::little);
inline uint16_t edgeAndFlags(const kotNeighbour *n) {
  uint16_t key;
  std::memcpy(&key, &n->edge, sizeof key);
  return key;
}

inline double costOf(double distance, double tolerance) {
  if (tolerance == 0) return distance + 2;
  if (tolerance < 0) return 0;
  return distance / tolerance;
}

inline bool agrees(const kotVertex *v0, const kotVertex *v1, const kotVertex *v2,
                   const kotVertex *at) {
  float n[3], colour[4], uv[2];
  if (!kotVertexInterpolate(v0, v1, v2, at->coord->position, n, colour, uv)) return false;
  return ikotDot(n, at->values) >= kotSetting.decimateFeatureCos;
}

// The polygon indices of the feature spokes.
template <typename T>
std::vector<int> features(const Loop<T> &loop) {
  std::vector<int> found;
  const auto &p = loop.polygon;
  int m = static_cast<int>(p.size());
  for (int i = loop.closed ? 0 : 1; i < (loop.closed ? m : m - 1); i++) {
    const kotVertex *before = p[(i + m - 1) % m], *after = p[(i + 1) % m];
    if (!agrees(loop.centre, before, p[i], after) && !agrees(loop.centre, after, p[i], before))
      found.push_back(i);
  }
  return found;
}

// The vertex and the coordinate of a polygon corner as values that compare
// as the records do: the flat pass's indices when the loop has them, as
// there the records are far and are read only for the features.
template <typename T>
intptr_t vertexKey(const Loop<T> &loop, size_t i) {
  return loop.ring.empty() ? reinterpret_cast<intptr_t>(loop.polygon[i]) : loop.ringVertices[i];
}
template <typename T>
intptr_t coordKey(const Loop<T> &loop, size_t i) {
  return loop.ring.empty() ? reinterpret_cast<intptr_t>(loop.polygon[i]->coord) : loop.ring[i];
}

// Whether the fan just collected (the last loop) fits the ones before it: a
// closed fan must come back to the corner it began at (whose repeat goes),
// and the open fans of a coordinate must all span the same two coordinates.
template <typename T>
bool fanFits(std::vector<Loop<T>> &loops) {
  Loop<T> &loop = loops.back();
  const size_t last = loop.points.size() - 1;
  if (loop.closed) {
    const bool back = vertexKey(loop, 0) == vertexKey(loop, last);
    loop.popBack();
    return back;
  }
  if (loops.size() == 1) return true;
  const Loop<T> &first = loops.front();
  const intptr_t a = coordKey(first, 0), b = coordKey(first, first.points.size() - 1);
  const intptr_t c = coordKey(loop, 0), d = coordKey(loop, last);
  return (a == c && b == d) || (a == d && b == c);
}

// The entries i..j (the first part) and j..i + n (the second) of a closed
// list of n, wrapping; `through` counts the far end in too.
template <typename V>
void cutList(const std::vector<V> &list, int i, int j, bool through, std::vector<V> &a,
             std::vector<V> &b) {
  int n = static_cast<int>(list.size()), last = through ? 1 : 0;
  for (int k = i; k < j + last; k++) a.push_back(list[k % n]);
  for (int k = j; k < i + n + last; k++) b.push_back(list[k % n]);
}

// Cuts a closed loop at two spokes into two open ones.
template <typename T>
void cut(Loop<T> &loop, int i, int j, Loop<T> &other) {
  Loop<T> a, b;
  a.centre = b.centre = loop.centre;
  a.normals = b.normals = loop.normals;
  a.at = b.at = loop.at;
  cutList(loop.triangles, i, j, false, a.triangles, b.triangles);
  if (!loop.polygon.empty()) cutList(loop.polygon, i, j, true, a.polygon, b.polygon);
  cutList(loop.points, i, j, true, a.points, b.points);
  if (!loop.ring.empty()) {
    cutList(loop.ring, i, j, true, a.ring, b.ring);
    cutList(loop.ringVertices, i, j, true, a.ringVertices, b.ringVertices);
  }
  loop = std::move(a);
  other = std::move(b);
}

#if defined(__SSE2__)
// The x and y of a float triple as two doubles.
inline __m128d pairOf(const float *v) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v))));
}
#endif

// The area of the triangle on the three points, as a fan's plane weighs
// its triangles' normals by it: half the length of the cross product of
// the edges from the first point, (u1 w2 - u2 w1, u2 w0 - u0 w2,
// u0 w1 - u1 w0). Every triangle copied or made asks it, so where the
// processor can, x and y go side by side: the lanes of u w2 - w u2 are the
// second term turned round (the same value negated, so the same square)
// and the first, and the squares are added in the plain order (an IEEE
// sum does not depend on the order of its two terms). The two agree bit for
// bit only while the compiler fuses no multiply into an add: the build's
// target (x86-64 without FMA) has no fused instruction to fuse them into.
inline double areaOf(const float *const c[3]) {
#if defined(__SSE2__)
  const __m128d o = pairOf(c[0]);
  const __m128d u = _mm_sub_pd(pairOf(c[1]), o), w = _mm_sub_pd(pairOf(c[2]), o);
  const double u2 = double(c[1][2]) - c[0][2], w2 = double(c[2][2]) - c[0][2];
  const __m128d first = _mm_sub_pd(_mm_mul_pd(u, _mm_set1_pd(w2)), _mm_mul_pd(w, _mm_set1_pd(u2)));
  const __m128d last = _mm_mul_pd(u, _mm_shuffle_pd(w, w, 1)); // u0 w1, u1 w0
  const double cr2 = _mm_cvtsd_f64(last) - _mm_cvtsd_f64(_mm_unpackhi_pd(last, last));
  const __m128d squares = _mm_mul_pd(first, first);
  const double sum = _mm_cvtsd_f64(_mm_add_sd(squares, _mm_unpackhi_pd(squares, squares)));
  return std::sqrt(sum + cr2 * cr2) / 2;
#else
  double u[3], w[3];
  for (int i = 0; i < 3; i++) u[i] = double(c[1][i]) - c[0][i], w[i] = double(c[2][i]) - c[0][i];
  double cr[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  return std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) / 2;
#endif
}

// The unit normal of a plane's sum of normals: false when it has no length.
inline bool unitOf(const double sum[3], double normal[3]) {
  double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  if (!(length > 0)) return false;
  for (int i = 0; i < 3; i++) normal[i] = sum[i] / length;
  return true;
}

// Adds weight times the float triple v to sum, x and y side by side where
// the processor can (each lane rounds as the sum of that axis alone would).
inline void addWeighted(double sum[3], double weight, const float *v) {
#if defined(__SSE2__)
  _mm_storeu_pd(sum, _mm_add_pd(_mm_loadu_pd(sum), _mm_mul_pd(_mm_set1_pd(weight), pairOf(v))));
  sum[2] += weight * v[2];
#else
  for (int i = 0; i < 3; i++) sum[i] += weight * v[i];
#endif
}

// The mean of a polygon's n corners, corner(i) the position of the i-th:
// each coordinate divided by n, then summed in order (a multiplication by
// 1 / n would round differently), x and y side by side where the processor
// can, as addWeighted.
template <typename Corner>
void centreOf(size_t n, Corner corner, double centre[3]) {
  const double count = double(n);
#if defined(__SSE2__)
  const __m128d counts = _mm_set1_pd(count);
  __m128d xy = _mm_setzero_pd();
  double z = 0;
  for (size_t k = 0; k < n; k++) {
    const float *q = corner(k);
    xy = _mm_add_pd(xy, _mm_div_pd(pairOf(q), counts));
    z += q[2] / count;
  }
  _mm_storeu_pd(centre, xy);
  centre[2] = z;
#else
  centre[0] = centre[1] = centre[2] = 0;
  for (size_t k = 0; k < n; k++) {
    const float *q = corner(k);
    for (int i = 0; i < 3; i++) centre[i] += q[i] / count;
  }
#endif
}

// The loop's normal, and the centre of its polygon. Without vertex normals
// the fan's triangle normals weighted by area; weighed(t, area) returns a
// triangle's unit normal and puts its areaOf in area.
template <typename T, typename Weighed>
bool plane(Loop<T> &loop, double centre[3], Weighed weighed) {
  double sum[3] = {0, 0, 0};
  const kotVertex *v = loop.centre;
  const auto &p = loop.points;
  if (!loop.normals) {
    for (const T &t : loop.triangles) {
      double area;
      const float *normal = weighed(t, area);
      addWeighted(sum, area, normal);
    }
  } else {
    size_t m = p.size();
    for (size_t k = 0; k + 2 < m + (loop.closed ? 2 : 0); k++) {
      const float *a = p[k % m], *b = p[(k + 1) % m], *c = p[(k + 2) % m];
      double u[3], w[3];
      for (int i = 0; i < 3; i++) u[i] = double(b[i]) - a[i], w[i] = double(c[i]) - b[i];
      double cr[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                      u[0] * w[1] - u[1] * w[0]};
      double sign = cr[0] * v->values[0] + cr[1] * v->values[1] + cr[2] * v->values[2] < 0 ? -1 : 1;
      for (int i = 0; i < 3; i++) sum[i] += sign * cr[i];
    }
  }
  if (!unitOf(sum, loop.normal)) return false;
  centreOf(
      p.size(), [&](size_t k) { return p[k]; }, centre);
  return true;
}

// The cost of removing v from a loop of that plane (normal, centre), by
// its height above or below it.
inline double heightCost(const float *v, const double normal[3], const double centre[3]) {
  double d = 0;
  for (int i = 0; i < 3; i++) d += (v[i] - centre[i]) * normal[i];
  return d == 0  ? 0
         : d > 0 ? costOf(d, kotSetting.decimateDistance1)
                 : costOf(-d, kotSetting.decimateDistance2);
}

// An open loop's cost: its height's, or that of v's distance from the
// border line between its outer end corners s and e where larger.
inline double withBorder(double cost, const float *v, const float *s, const float *e) {
  double vs = std::sqrt(ikotDistanceSquared(v, s)), ve = std::sqrt(ikotDistanceSquared(v, e));
  double f = vs + ve > 0 ? vs / (vs + ve) : 0, q[3], border = 0;
  for (int i = 0; i < 3; i++)
    q[i] = s[i] + f * (e[i] - s[i]), border += (v[i] - q[i]) * (v[i] - q[i]);
  border = std::sqrt(border);
  if (!(border > 0)) return cost;
  // A NaN price of the border is kept (std::max would drop it), so that the
  // loop is refused rather than taken at its height's price alone.
  const double along = costOf(border, kotSetting.decimateDistance1);
  return std::isnan(along) ? along : std::max(cost, along);
}

// Whether a loop of that cost may go. A NaN cost (a NaN tolerance: the
// setters store what they are given) never may: it orders against no other
// cost, and filed, the serve could neither take it nor let another pass it.
inline bool accepted(double cost, int mode) {
  return cost <= 1 || ((mode & ACCEPT_ANY) && !std::isnan(cost));
}

// Prices a loop whose plane is known: false when it refuses the removal.
template <typename T>
[[gnu::always_inline]] inline bool price(Loop<T> &loop, const double centre[3], int mode) {
  double cost = heightCost(loop.at, loop.normal, centre);
  if (!loop.closed) cost = withBorder(cost, loop.at, loop.points.front(), loop.points.back());
  loop.cost = static_cast<float>(cost);
  return accepted(cost, mode);
}

// Cuts closed loops at their two feature spokes (a loop with other feature
// spokes refuses) and prices every loop: false when one refuses.
template <typename T, typename Weighed>
bool finishLoops(std::vector<Loop<T>> &loops, int mode, Weighed weighed) {
  for (size_t i = 0; i < loops.size(); i++) {
    Loop<T> &loop = loops[i];
    if (loop.normals && kotSetting.decimateFeatureCos > 0) {
      std::vector<int> spokes = features(loop);
      if (!loop.closed && !spokes.empty()) return false;
      if (loop.closed && !spokes.empty()) {
        if (spokes.size() != 2) return false;
        Loop<T> other;
        cut(loop, spokes[0], spokes[1], other);
        loops.insert(loops.begin() + i + 1, std::move(other));
      }
    }
    double centre[3];
    if (!plane(loops[i], centre, weighed) || !price(loops[i], centre, mode)) return false;
  }
  return true;
}

// The largest cost of the loops.
template <typename T>
float costOfLoops(const std::vector<Loop<T>> &loops) {
  float cost = 0;
  for (const Loop<T> &loop : loops) cost = std::max(cost, loop.cost);
  return cost;
}

} // namespace decimation

// The triangle pass of kotGroupDecimateTriangles, on a flat copy of the range.
void ikotDecimateTrianglesFlat(kotGroup *group, float range);
// Its first evaluation of the coordinates of the group, listed in the
// octree's order, on the linked records: file(i, cost) for coords[i] when
// its fans allow its removal, until file returns true. Returns how many
// were looked at.
size_t ikotDecimateCandidates(const std::vector<kotCoord *> &coords, float range, int mode,
                              const std::function<bool(uint32_t, float)> &file);
// The same evaluation of every coordinate run on the pass's copy of the
// range, as the pass runs it once the copy is sure to be whole: file(i,
// cost) for each that can go, in no particular order; the group is left
// as it was. With linkedFirst, the pass's own first look: on the linked
// records until the candidates make the copy whole, the rest on the copy
// (i is a place in the octree's order only when the copy came out whole).
// Returns how many were looked at on the linked records.
size_t ikotDecimateCandidatesOnCopy(kotGroup *group, float range, int mode, bool linkedFirst,
                                    const std::function<void(uint32_t, float)> &file);
// The cost of removing coordinate c as that evaluation gives it, with mark
// bits rather than stamps (the triangles' work words may hold other
// numbers, below the mark); false when c cannot go.
bool ikotDecimateCost(kotCoord *c, float range, int mode, float &cost);
