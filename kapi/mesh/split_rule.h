// The diagonal rule that splits a loop, shared by the polygon call and the
// decimation's fill of small holes, which keep their loops in different
// lists. The two must make the same triangles, so the rule is written once:
// each caller passes how it reads a corner's point (`point(i)`, any i, taken
// round the loop), the unit direction of the edge leaving corner i
// (`unit(i)`, 0 <= i < c) and how the edges away from a diagonal's ends are
// screened (`others(a, b, crosses)`: true when `crosses(k)` holds for an
// edge k it hands on). A caller that keeps its edges' lengths may hand them
// on too (`length(i)`, the planarDistance of the edge leaving corner i).
#pragma once

#include <algorithm>
#include <cmath>

#include "kot.h"

namespace split_rule {

// Corner i of a loop of c corners taken round the loop, for -c <= i < 2c:
// i mod c without a division, which a search makes for every corner it reads.
inline int around(int i, int c) { return i < 0 ? i + c : i >= c ? i - c : i; }

inline double planarDistance(const double *a, const double *b) {
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

// kotPoint2Orient and kotSegment2Intersect, inline: the rule asks for them
// a few times a diagonal.
inline int orient(const double a[2], const double b[2], const double c[2]) {
  double e = (c[0] - b[0]) * (b[1] - a[1]) - (c[1] - b[1]) * (b[0] - a[0]);
  double f = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
  if (std::fabs(e) > std::fabs(f)) return e > 0 ? 1 : -1;
  if (f == 0) return 0;
  return f > 0 ? -1 : 1;
}

inline int segmentsMeet(const double a[2], const double b[2], const double c[2],
                        const double d[2]) {
  double m = (d[0] - c[0]) * (b[1] - a[1]) - (d[1] - c[1]) * (b[0] - a[0]);
  if (m == 0) return 0;
  double o = ((c[1] - a[1]) * (d[0] - c[0]) - (c[0] - a[0]) * (d[1] - c[1])) / m;
  if (o < 0) return 0;
  if (o == 0) return 1;
  if (o > 0.9) {
    double fromB = ((d[0] - b[0]) * (d[1] - c[1]) - (d[1] - b[1]) * (d[0] - c[0])) / m;
    if (fromB < 0) return 0;
    if (fromB == 0) return 2;
  }
  double s = ((c[1] - a[1]) * (b[0] - a[0]) - (c[0] - a[0]) * (b[1] - a[1])) / m;
  if (s < 0) return 0;
  if (s == 0) return 3;
  if (s > 0.9) {
    double fromD = ((d[0] - b[0]) * (b[1] - a[1]) - (d[1] - b[1]) * (b[0] - a[0])) / m;
    if (fromD < 0) return 0;
    if (fromD == 0) return 4;
  }
  return 5;
}

// Two unit axes across the unit normal n, in which a loop is seen along n:
// the first from n's largest components.
inline void planeAxes(const double n[3], double U[3], double V[3]) {
  int a = 1, b = 2;
  if (std::fabs(n[0]) >= std::fabs(n[1]) && std::fabs(n[0]) >= std::fabs(n[2]))
    a = 2, b = 0;
  else if (std::fabs(n[1]) >= std::fabs(n[2]))
    a = 0, b = 1;
  std::copy(n, n + 3, U);
  U[b] = n[a];
  U[a] = -n[b];
  V[0] = n[1] * U[2] - n[2] * U[1];
  V[1] = n[2] * U[0] - n[0] * U[2];
  V[2] = n[0] * U[1] - n[1] * U[0];
  double length = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
  if (length > 0)
    for (int c = 0; c < 3; c++) V[c] /= length;
}

// The corner to split from: the one whose edges are nearest to straight or to
// turning back; a sharp convex spike (in *spike, else -1) is split from beside
// it, at the end of its longer edge.
template <typename Unit, typename Length>
int startCorner(int c, const Unit &unit, const Length &length, int *spike) {
  int best = 0;
  double bestAbs = -2, bestU = 0, bestCross = 0;
  const double *in = unit(c - 1);
  for (int i = 0; i < c; i++) {
    const double *out = unit(i), *before = in;
    in = out;
    double u = before[0] * out[0] + before[1] * out[1];
    if (std::fabs(u) <= bestAbs) continue;
    bestAbs = std::fabs(u);
    bestU = u;
    bestCross = before[0] * out[1] - before[1] * out[0];
    best = i;
  }
  *spike = -1;
  if (!(bestU < 0 && bestCross >= 0)) return best;
  *spike = best;
  int before = around(best - 1, c), after = around(best + 1, c);
  return length(before) > length(best) ? before : after;
}

// Segment a-b, to measure several points from.
struct Segment {
  const double *a;
  double d[2], length2;
  Segment(const double *a, const double *b) : a(a), d{b[0] - a[0], b[1] - a[1]} {
    length2 = d[0] * d[0] + d[1] * d[1];
  }
  // Whether p lies within margin of it. A point farther than twice the
  // margin from its line is far from it whatever the rounding of the test
  // (a few parts in 1e16 of the loop's extent, against a margin of 1e-9 of
  // it), so that is asked first, where no square comes near the ends of
  // the doubles' range.
  bool near(const double *p, double margin) const {
    const double e[2] = {p[0] - a[0], p[1] - a[1]};
    const double across = e[0] * d[1] - e[1] * d[0], square = across * across;
    if (square > 4 * margin * margin * length2 && length2 > 1e-280 && square < 1e280) return false;
    double t = length2 > 0 ? (e[0] * d[0] + e[1] * d[1]) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double x = e[0] - t * d[0], y = e[1] - t * d[1];
    return x * x + y * y <= margin * margin;
  }
};

// Whether p lies within margin of segment a-b.
inline bool nearSegment(const double *a, const double *b, const double *p, double margin) {
  return Segment(a, b).near(p, margin);
}

// Whether the diagonal lo-hi leaves both ends into the loop and crosses no
// edge (a touch at an edge's start or end counts as a crossing). The strict
// test, for where the plain one let through an unsound cut (see nextCut),
// also wants the diagonal between both edges at a convex end (the plain
// test reads one side only), and no other corner within margin of it.
template <typename Point, typename Others>
bool diagonalInside(int c, const Point &point, const Others &others, double margin, bool strict,
                    int lo, int hi) {
  auto P = [&](int i) { return point(around(i, c)); };
  const double *a = P(lo), *b = P(hi);
  auto reflexLo = [&] { return orient(P(lo - 1), a, P(lo + 1)) == 1; };
  auto reflexHi = [&] { return orient(b, P(hi - 1), P(hi + 1)) == -1; };
  auto beforeLo = [&] { return orient(a, b, P(lo - 1)) == -1; };
  auto afterHi = [&] { return orient(a, b, P(hi - 1)) == 1; };
  if (orient(a, b, P(lo + 1)) == 1 ? strict && !beforeLo() && !reflexLo()
                                   : !(beforeLo() && reflexLo()))
    return false;
  if (orient(a, b, P(hi + 1)) == -1 ? strict && !afterHi() && !reflexHi()
                                    : !(afterHi() && reflexHi()))
    return false;
  // Every edge but the three at the diagonal's ends (the fourth, into lo,
  // meets it at a exactly and never crosses); the edges leaving the two
  // vertices after the ends first, as they are among the likeliest to cross.
  // In the strict test each edge's start stands for its corner (the corner
  // before hi starts an edge at hi and is taken on its own).
  auto crosses = [&](int k) {
    k = around(k, c);
    if (k == lo || k == hi - 1 || k == hi) return false;
    return segmentsMeet(a, b, P(k), P(k + 1)) > 2 || (strict && nearSegment(a, b, P(k), margin));
  };
  if (strict && nearSegment(a, b, P(hi - 1), margin)) return false;
  if (crosses(lo + 1) || crosses(hi + 1)) return false;
  // Nothing is left to screen when the edges tested or excluded above are
  // all the loop has: at most three from lo round to hi, two from hi back.
  // A screen is asked only once the edges leaving lo + 1 and hi + 1 are
  // found clear, so it may pass them over.
  const int gap = hi - lo;
  return (gap <= 3 && c - gap <= 2) || !others(a, b, crosses);
}

// A cheap bound before the exact test of a diagonal: false only when
// candidate q can be considered under neither rule (its angle from the
// bisector t is too far from square, and it is no nearer than the best so far).
inline bool mayBeConsidered(const double *pd, const double *q, const double t[2], double F,
                            double bestDistance) {
  double dx = q[0] - pd[0], dy = q[1] - pd[1], r2 = dx * dx + dy * dy;
  if (!(r2 > 1e-280) || !(r2 < 1e280)) return true;
  const double slack = 1 + 1e-9;
  if (bestDistance > 0 && r2 < bestDistance * bestDistance * slack) return true;
  double cone = F - 0.17453;
  if (cone >= M_PI / 2 - 1e-9) return true;
  if (!(cone > 0)) return false;
  double along = dx * t[0] + dy * t[1], limit = std::sin(cone) + 1e-9;
  return along * along < limit * limit * r2 * slack;
}

// The far end of the best diagonal from corner d: the one nearest to square
// with the bisector of d, or one about as square and nearer; -1 for none.
// Its length, the hypot of its ends' difference, goes to *length if asked.
template <typename Point, typename Unit, typename Others>
int findDiagonal(int c, const Point &point, const Unit &unit, const Others &others, double margin,
                 bool strict, int d, double *length = nullptr) {
  const double *pd = point(d), *in = unit(around(d - 1, c)), *out = unit(d);
  double t[2] = {in[0] + out[0], in[1] + out[1]};
  double tl = std::hypot(t[0], t[1]);
  if (tl > 0) t[0] /= tl, t[1] /= tl;
  double F = 4, G = 2, bestDistance = 0;
  int best = -1;
  // The corners not beside d, in order: up to d - 2 and from d + 2 on, the
  // first left out when d is the last and the last when d is the first
  // (beside it round the loop). With d below 2 there is no d - 2 to jump
  // from, and the walk steps over d and its neighbours one by one.
  const int last = d == 0 ? c - 2 : c - 1;
  for (int j = d == c - 1 ? 1 : 0; j <= last; j = j == d - 2 ? d + 2 : j + 1) {
    if (j >= d - 1 && j <= d + 1) continue;
    const double *pj = point(j);
    if (!mayBeConsidered(pd, pj, t, F, bestDistance)) continue;
    double r = std::hypot(pj[0] - pd[0], pj[1] - pd[1]);
    if (r == 0) continue;
    double cosine = std::clamp(((pj[0] - pd[0]) * t[0] + (pj[1] - pd[1]) * t[1]) / r, -1.0, 1.0);
    double K = std::acos(cosine), L = std::fabs(K - M_PI / 2);
    bool considered = F - 0.17453 > L || (std::fabs(K - G) < 0.17453 && r < bestDistance);
    if (!considered ||
        !diagonalInside(c, point, others, margin, strict, std::min(d, j), std::max(d, j)))
      continue;
    best = j;
    bestDistance = r;
    if (L < F) F = L, G = K;
  }
  if (length) *length = bestDistance;
  return best;
}

// Twice the loop's signed area (positive counter-clockwise).
template <typename Point>
double twiceArea(int c, const Point &point) {
  double sum = 0;
  for (int i = 0; i < c; i++) {
    const double *p = point(i), *q = point(around(i + 1, c));
    sum += p[0] * q[1] - q[0] * p[1];
  }
  return sum;
}

// Whether cutting along the diagonal lo-hi leaves two parts that run
// counter-clockwise and passes no other corner within margin. A simple loop
// cut where this fails (the plain test let through a diagonal outside the
// loop, or one through a corner a rounding away) gets triangles that face
// the wrong way or have no area.
// Each part sums its edges' terms in the loop's order (the rest those
// before lo, then those from hi on), and the corners are measured only
// when both parts run counter-clockwise.
template <typename Point>
bool soundCut(int c, const Point &point, double margin, int lo, int hi) {
  const double *a = point(lo), *b = point(hi);
  double part = b[0] * a[1] - a[0] * b[1], rest = -part;
  auto add = [&point](int from, int to, double &sum) {
    const double *p = point(from);
    for (int i = from; i < to; i++) {
      const double *q = point(i + 1);
      sum += p[0] * q[1] - q[0] * p[1];
      p = q;
    }
  };
  add(0, lo, rest);
  add(lo, hi, part);
  add(hi, c - 1, rest);
  const double *p = point(c - 1), *q = point(0);
  rest += p[0] * q[1] - q[0] * p[1];
  if (!(part > 0 && rest > 0)) return false;
  const Segment cut(a, b);
  for (int i = 0; i < c; i++)
    if (i != lo && i != hi && cut.near(point(i), margin)) return false;
  return true;
}

// The next cut of a loop of c > 3 corners: the diagonal between corners
// *lo < *hi (result -1), or the spike no cut was found from (its corner, to
// be dropped or to fail the call). The diagonal that best bisects the start
// corner, else one from the spike, else the ear at the start corner. With
// mend (the whole loop runs counter-clockwise, the way the tests read it; a
// loop whose normal is against its winding is left as it is), a diagonal
// whose cut is unsound is searched again by the strict test. find(d, strict)
// is the search from corner d: findDiagonal, or a caller's shortcut that
// provably answers the same.
template <typename Point, typename Unit, typename Length, typename Find>
int nextCutBy(int c, const Point &point, const Unit &unit, const Length &length, const Find &find,
              double margin, bool mend, int *lo, int *hi) {
  auto search = [&](int d) {
    const int j = find(d, false);
    if (j < 0 || !mend || soundCut(c, point, margin, std::min(d, j), std::max(d, j))) return j;
    return find(d, true);
  };
  int spike, d = startCorner(c, unit, length, &spike);
  int j = search(d);
  if (j < 0 && spike >= 0) {
    d = spike;
    j = search(d);
    if (j < 0) return spike;
  } else if (j < 0) { // the ear at the corner
    j = around(d + 1, c);
    d = around(d - 1, c);
  }
  *lo = std::min(d, j), *hi = std::max(d, j);
  return -1;
}

template <typename Point, typename Unit, typename Others>
int nextCut(int c, const Point &point, const Unit &unit, const Others &others, double margin,
            bool mend, int *lo, int *hi) {
  auto length = [&](int i) { return planarDistance(point(i), point(around(i + 1, c))); };
  auto find = [&](int d, bool strict) {
    return findDiagonal(c, point, unit, others, margin, strict, d);
  };
  return nextCutBy(c, point, unit, length, find, margin, mend, lo, hi);
}

} // namespace split_rule
