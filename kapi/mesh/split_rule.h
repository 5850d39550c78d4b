// The diagonal rule that splits a loop, shared by the polygon call and the
// decimation's fill of small holes, which keep their loops in different
// lists. The two must make the same triangles, so the rule is written once:
// each caller passes how it reads a corner's point (`point(i)`, for
// -1 <= i <= c, taken round the loop: a caller may keep the last point before
// the first and the first after the last), the unit direction of the edge leaving corner i
// (`unit(i)`, 0 <= i < c) and how the edges away from a diagonal's ends are
// screened (`others(a, b, crosses)`: true when `crosses(k)` holds for an
// edge k it hands on). A caller that keeps its edges' lengths may hand them
// on too (`length(i)`, the planarDistance of the edge leaving corner i).
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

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
// turning back (the largest |u|, u the scalar product of its edges' unit
// directions); a sharp convex spike (in *spike, else -1) is split from beside
// it, at the end of its longer edge. Read from the unit directions alone.
template <typename Unit, typename Length>
int startCornerByUnits(int c, const Unit &unit, const Length &length, int *spike) {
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

// How sure the filter below must be. A unit direction worked out with a
// square root instead of hypot (within 3 ulps a component) gives a u and a
// cross product within 13 ulps of 1 (1.5e-15) of the exact ones, as do
// the rule's unit directions: two values more than kTurnMargin apart compare
// the same way in both.
constexpr double kTurnMargin = 4e-15;

// The unit direction of a-b with a square root, and its length (within 2
// ulps of planarDistance's), into out; false where its squared length leaves
// the range in which the bounds above hold.
inline bool roughDirection(const double *a, const double *b, double out[3]) {
  const double x = b[0] - a[0], y = b[1] - a[1], square = x * x + y * y;
  if (!(square > 1e-280 && square < 1e280)) return false;
  const double root = std::sqrt(square);
  out[0] = x / root, out[1] = y / root, out[2] = root;
  return true;
}

// The rule's u at corner i of a loop of c corners (the scalar product of its
// edges' unit directions), and the cross product of the unit directions of
// edges in and out, from the rule's units.
template <typename Unit>
inline double unitTurn(const Unit &unit, int i, int c) {
  const double *in = unit(around(i - 1, c)), *out = unit(i);
  return in[0] * out[0] + in[1] * out[1];
}

template <typename Unit>
inline double unitCross(const Unit &unit, int in, int out) {
  const double *a = unit(in), *b = unit(out);
  return a[0] * b[1] - a[1] * b[0];
}

// A spike's neighbour at the end of its longer edge, the edge before the
// spike against the one leaving it: from measures of the two that order them
// as their lengths do (rough lengths or squares) where they differ by more
// than the margin, from the rule's own lengths nearer.
template <typename Length>
inline int longerSide(int before, int spike, int after, double measureBefore, double measureSpike,
                      double margin, const Length &length) {
  if (measureBefore > measureSpike * (1 + margin)) return before;
  if (measureBefore < measureSpike * (1 - margin)) return after;
  return length(before) > length(spike) ? before : after;
}

// startCornerByUnits' corner, from rough unit directions and lengths
// (`rough(i)`, the edge leaving corner i, from roughDirection, or null where
// there is none): the rule's own are read only where two corners' turns, a
// turn's sign, or a spike's edges' lengths are too near to tell apart.
template <typename Rough, typename Unit, typename Length>
int startCorner(int c, const Rough &rough, const Unit &unit, const Length &length, int *spike) {
  auto exactU = [&](int i) { return unitTurn(unit, i, c); };
  const double *in = rough(c - 1);
  if (!in) [[unlikely]]
    return startCornerByUnits(c, unit, length, spike);
  int best = 0;
  double bestAbs = -2, bestU = 0, bestCross = 0;
  for (int i = 0; i < c; i++) {
    const double *out = rough(i), *before = in;
    if (!out) [[unlikely]]
      return startCornerByUnits(c, unit, length, spike);
    in = out;
    const double u = before[0] * out[0] + before[1] * out[1], a = std::fabs(u);
    if (!(a > bestAbs + kTurnMargin) &&
        (a < bestAbs - kTurnMargin || std::fabs(exactU(i)) <= std::fabs(exactU(best))))
      continue;
    bestAbs = a, bestU = u, best = i;
    bestCross = before[0] * out[1] - before[1] * out[0];
  }
  *spike = -1;
  auto negative = [&](double approximate, auto exact) {
    return approximate < -kTurnMargin || (approximate <= kTurnMargin && exact() < 0);
  };
  const int before = around(best - 1, c), after = around(best + 1, c);
  if (!negative(bestU, [&] { return exactU(best); }) ||
      negative(bestCross, [&] { return unitCross(unit, before, best); }))
    return best;
  *spike = best;
  return longerSide(before, best, after, rough(before)[2], rough(best)[2], 1e-14, length);
}

// startCornerByUnits' answer for a loop of C corners, without unit
// directions, roots or quotients: from the edges themselves (the rule's own
// differences of corners). |u_i| is compared with |u_b| as dot_i^2 P_b
// against dot_b^2 P_i, P a corner's product of its edges' squared lengths.
// With Q the exact product of the two corners' exact P's (of the edges the
// rule itself reads), each side is within 12 ulps of 1 of Q u^2 (the dot
// product's rounding is within 2 ulps of the lengths' product), while the
// rule's u, from unit directions within 2 ulps a component, is within 8 of
// the exact. The tie is kSquaresTie times the rounded P_i P_b, which lies
// within 12 ulps of Q too: a difference beyond it exceeds kSquaresTie Q less
// a few parts in 1e15 of it, still far beyond the sides' 24 ulps, so the
// exact |u| differ by more than 4e-14, and the rule's by more than 16 ulps,
// in the same order. Nearer ones, and signs within kTurnMargin of 0, are read
// from the rule's own units, as are lengths of a spike's edges whose squares
// lie within 1e-13 of each other. -1 where an edge's squared length leaves
// the range in which these products neither overflow nor lose their bounds
// (within it, roughDirection has an answer for every edge).
constexpr double kSquaresTie = 1e-13;

template <int C, typename Point, typename Unit, typename Length>
int startCornerBySquares(const Point &point, const Unit &unit, const Length &length, int *spike) {
  double x[C], y[C], s[C];
  bool within = true;
#pragma GCC unroll 6
  for (int k = 0; k < C; k++) {
    const double *a = point(k), *b = point(k + 1);
    x[k] = b[0] - a[0], y[k] = b[1] - a[1], s[k] = x[k] * x[k] + y[k] * y[k];
    within &= s[k] > 1e-70 && s[k] < 1e70;
  }
  if (!within) return -1;
  auto exactU = [&](int i) { return unitTurn(unit, i, C); };
  // Corner i's dot product, its square and P.
  auto turn = [&](int i, double &dot, double &square, double &product) {
    const int k = around(i - 1, C);
    dot = x[k] * x[i] + y[k] * y[i], square = dot * dot, product = s[k] * s[i];
  };
  int best = 0;
  double bestDot, bestSquare, bestProduct;
  turn(0, bestDot, bestSquare, bestProduct);
#pragma GCC unroll 5
  for (int i = 1; i < C; i++) {
    double dot, square, product;
    turn(i, dot, square, product);
    const double ahead = square * bestProduct - bestSquare * product;
    const double tie = kSquaresTie * (product * bestProduct);
    if (!(ahead > tie) && (ahead < -tie || std::fabs(exactU(i)) <= std::fabs(exactU(best))))
      continue;
    best = i, bestDot = dot, bestSquare = square, bestProduct = product;
  }
  // Whether the rule's value is negative, from an approximation v of it times
  // the root of bestProduct.
  const double sure = kTurnMargin * kTurnMargin * bestProduct;
  auto negative = [sure](double v, auto exact) { return v * v > sure ? v < 0 : exact() < 0; };
  *spike = -1;
  const int before = around(best - 1, C), after = around(best + 1, C);
  if (!negative(bestDot, [&] { return exactU(best); }) ||
      negative(x[before] * y[best] - y[before] * x[best],
               [&] { return unitCross(unit, before, best); }))
    return best;
  *spike = best;
  return longerSide(before, best, after, s[before], s[best], kSquaresTie, length);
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

// Whether the diagonal lo-hi leaves both ends into the loop, the first half
// of diagonalInside's test (see there). The strict test is seldom asked for
// (after an unsound cut): as a compile-time choice the plain test, whose
// code a hole fill fetches afresh for every hole, carries none of its checks.
template <bool strict, typename Point>
bool endsInside(const Point &point, int lo, int hi) {
  auto P = [&](int i) { return point(i); };
  const double *a = P(lo), *b = P(hi);
  auto reflexLo = [&] { return orient(P(lo - 1), a, P(lo + 1)) == 1; };
  auto reflexHi = [&] { return orient(b, P(hi - 1), P(hi + 1)) == -1; };
  auto beforeLo = [&] { return orient(a, b, P(lo - 1)) == -1; };
  auto afterHi = [&] { return orient(a, b, P(hi - 1)) == 1; };
  if (orient(a, b, P(lo + 1)) == 1) {
    if constexpr (strict)
      if (!beforeLo() && !reflexLo()) return false;
  } else if (!(beforeLo() && reflexLo())) {
    return false;
  }
  if (orient(a, b, P(hi + 1)) == -1) {
    if constexpr (strict)
      if (!afterHi() && !reflexHi()) return false;
  } else if (!(afterHi() && reflexHi())) {
    return false;
  }
  return true;
}

// Whether the diagonal lo-hi leaves both ends into the loop and crosses no
// edge (a touch at an edge's start or end counts as a crossing). The strict
// test, for where the plain one let through an unsound cut (see nextCut),
// also wants the diagonal between both edges at a convex end (the plain
// test reads one side only), and no other corner within margin of it.
// passIntoLo: the caller vouches that the edge into lo cannot cross (the
// plain test of finite corners, see the fill's screen), which is then not
// tested where it is the edge after hi + 1.
template <bool strict, typename Point, typename Others>
bool diagonalInside(int c, const Point &point, const Others &others, double margin, int lo, int hi,
                    bool passIntoLo = false) {
  if (!endsInside<strict>(point, lo, hi)) return false;
  auto P = [&](int i) { return point(i); };
  const double *a = P(lo), *b = P(hi);
  // Every edge but the three at the diagonal's ends (the fourth, into lo,
  // meets it at a exactly and never crosses); the edges leaving the two
  // vertices after the ends first, as they are among the likeliest to cross.
  // In the strict test each edge's start stands for its corner (the corner
  // before hi starts an edge at hi and is taken on its own).
  auto crosses = [&](int k) {
    k = around(k, c);
    if (k == lo || k == hi - 1 || k == hi) return false;
    if (segmentsMeet(a, b, P(k), P(k + 1)) > 2) return true;
    if constexpr (strict) return nearSegment(a, b, P(k), margin);
    return false;
  };
  if constexpr (strict)
    if (nearSegment(a, b, P(hi - 1), margin)) return false;
  const int gap = hi - lo;
  if (crosses(lo + 1) || (!(passIntoLo && c - gap == 2) && crosses(hi + 1))) return false;
  // Nothing is left to screen when the edges tested or excluded above are
  // all the loop has: at most three from lo round to hi, two from hi back.
  // A screen is asked only once the edges leaving lo + 1 and hi + 1 are
  // found clear, so it may pass them over.
  return (gap <= 3 && c - gap <= 2) || !others(a, b, crosses);
}

// Candidate q as the rule weighs it from corner d: its distance r, the
// angle K between the direction to it and t, and L = |K - pi/2|.
struct Bearing {
  double r, K, L;
};

inline Bearing bearingOf(const double *pd, const double *q, const double t[2]) {
  const double r = std::hypot(q[0] - pd[0], q[1] - pd[1]);
  if (r == 0) return {0, 0, 0};
  const double cosine = std::clamp(((q[0] - pd[0]) * t[0] + (q[1] - pd[1]) * t[1]) / r, -1.0, 1.0);
  const double K = std::acos(cosine);
  return {r, K, std::fabs(K - M_PI / 2)};
}

// The search's choice between candidates, as the rule makes it with a
// hypot and an arc cosine for every candidate, but from the cosine
// along / sqrt(r2), along a rough bisector, while that settles it. That
// cosine lies within 3e-13 of the rule's, and the arc cosine is within an
// ulp: so |cosine| tells the order of two L (L = asin |cosine|); against
// sin(F - 0.17453), worked out from the best's cosine with one square root
// while it is no closer to +-1 than 1e-6 (a slope of at most 707), whether L
// is below F - 0.17453; and cos(K - G) whether K is within 0.17453 of G, all
// within 1e-9, where kAngleMargin is asked for. Anything nearer is weighed
// with the rule's own values, worked out for the candidates it needs.
template <typename Bisector>
class Choice {
 public:
  // rough: the bisector from rough unit directions, within 3e-13 of the
  // rule's t (the rule's own when it was asked for); bisector(t) works the
  // rule's t out.
  Choice(const double *pd, const double rough[2], const Bisector &bisector)
      : pd(pd), rough(rough), bisector(bisector) {}

  // Whether candidate q is considered: F - 0.17453 > L, or |K - G| <
  // 0.17453 and it is nearer than the best so far.
  bool considers(const double *q) {
    const double dx = q[0] - pd[0], dy = q[1] - pd[1], along = dx * rough[0] + dy * rough[1];
    at = q, known = false, r2 = dx * dx + dy * dy;
    sure = r2 > 1e-280 && r2 < 1e280 && std::fabs(along) < 1e280;
    if (!sure) return exactly();
    cosine = along / std::sqrt(r2);
    if (!square) return true; // F = 4: any L is below it
    if (!coneSure) return exactly();
    const double a = std::fabs(cosine);
    if (a < sinCone - kAngleMargin) return true;
    if (a <= sinCone + kAngleMargin || !nearestSure) return exactly();
    // The other leg: nearer than the best, and K within 0.17453 of G, that
    // is cos(K - G) = cos K cos G + sin K sin G above cos 0.17453.
    if (r2 > bestR2 * (1 + 1e-13)) return false;
    if (r2 >= bestR2 * (1 - 1e-13) || a > 1 - 1e-6) return exactly();
    const double near = cosine * squareCosine + std::sqrt(1 - a * a) * squareSine;
    if (near > kCosCone + kAngleMargin) return true;
    if (near < kCosCone - kAngleMargin) return false;
    return exactly();
  }

  // The candidate considers() was last asked about becomes the best:
  // bestDistance = r, and F = L and G = K when L < F.
  void take(int j) {
    const bool squarest = !square || squarer();
    best = j, nearest = at, bestR2 = r2, nearestSure = sure, nearestKnown = known;
    if (known) bestDistance = bearing.r;
    if (!squarest) return;
    square = at, squareSure = sure, squareKnown = known;
    if (known) F = bearing.L, G = bearing.K;
    squareCosine = cosine;
    const double a = std::fabs(cosine);
    coneSure = sure && a <= 1 - 1e-6;
    if (!coneSure) return;
    squareSine = std::sqrt(1 - a * a);
    sinCone = a * kCosCone - squareSine * kSinCone;
  }

  int best = -1;

 private:
  static constexpr double kAngleMargin = 1e-8;
  static constexpr double kCone = 0.17453;
  static constexpr double kCosCone = 0.9848082609635455, kSinCone = 0.17364529690710673;

  // The rule's own test, on its own values. Few candidates come near
  // enough to a tie to need it: it is kept out of the way of the common
  // path (gnu::cold), whose code a hole fill fetches afresh each time.
  [[gnu::cold]] bool exactly() {
    if (!known) bearing = bearingOf(pd, at, exactT()), known = true;
    if (bearing.r == 0) return false;
    settleSquare();
    if (nearest && !nearestKnown)
      bestDistance = bearingOf(pd, nearest, exactT()).r, nearestKnown = true;
    return F - kCone > bearing.L || (std::fabs(bearing.K - G) < kCone && bearing.r < bestDistance);
  }

  // Whether the candidate's L is below the best's F.
  bool squarer() {
    if (sure && squareSure) {
      const double a = std::fabs(cosine), b = std::fabs(squareCosine);
      if (a < b - kAngleMargin) return true;
      if (a > b + kAngleMargin) return false;
    }
    return squarerExactly();
  }

  [[gnu::cold]] bool squarerExactly() {
    if (!known) bearing = bearingOf(pd, at, exactT()), known = true;
    settleSquare();
    return bearing.L < F;
  }

  // The squarest best's angles as the rule keeps them.
  [[gnu::cold]] void settleSquare() {
    if (!square || squareKnown) return;
    const Bearing b = bearingOf(pd, square, exactT());
    F = b.L, G = b.K, squareKnown = true;
  }

  const double *exactT() {
    if (!tKnown) bisector(t), tKnown = true;
    return t;
  }

  const double *pd, *rough;
  const Bisector &bisector;
  // Written by bisector before it is read (tKnown); set here as well, as
  // GCC cannot follow that where a caller compiles the search in whole.
  double t[2] = {0, 0};
  bool tKnown = false;
  // The candidate: its point, r2, approximate cosine, and the rule's values.
  const double *at = nullptr;
  double r2 = 0, cosine = 0;
  bool sure = false, known = false;
  Bearing bearing{0, 0, 0};
  // The nearest best (its distance) and the squarest (F and G), each read
  // exactly once asked for.
  const double *nearest = nullptr, *square = nullptr;
  double bestR2 = 0, bestDistance = 0, F = 4, G = 2;
  bool nearestKnown = true, nearestSure = false, squareKnown = true, squareSure = false;
  double squareCosine = 0, squareSine = 0, sinCone = 0;
  bool coneSure = false;
};

// The far end of the best diagonal from corner d: the one nearest to square
// with the bisector of d, or one about as square and nearer; -1 for none.
// rough(i) is a unit direction within 3 ulps a component of unit(i) (or
// null where there is none; unit itself will do).
template <bool strict, typename Point, typename Rough, typename Unit, typename Others>
int findDiagonal(int c, const Point &point, const Rough &rough, const Unit &unit,
                 const Others &others, double margin, int d, bool passIntoLo = false) {
  auto bisector = [&](double t[2]) {
    const double *in = unit(around(d - 1, c)), *out = unit(d);
    t[0] = in[0] + out[0], t[1] = in[1] + out[1];
    const double tl = std::hypot(t[0], t[1]);
    if (tl > 0) t[0] /= tl, t[1] /= tl;
  };
  // Where the edges nearly turn back, their sum is too short for the rough
  // one to stay near the rule's, which is then worked out at once.
  double t[2];
  const double *in = rough(around(d - 1, c)), *out = rough(d);
  bool roughSum = in && out;
  if (roughSum) {
    t[0] = in[0] + out[0], t[1] = in[1] + out[1];
    const double square = t[0] * t[0] + t[1] * t[1];
    roughSum = square > 1e-4;
    if (roughSum) {
      const double root = std::sqrt(square);
      t[0] /= root, t[1] /= root;
    }
  }
  if (!roughSum) bisector(t);
  const double *pd = point(d);
  Choice<decltype(bisector)> choice(pd, t, bisector);
  // The corners not beside d, in order: up to d - 2 and from d + 2 on, the
  // first left out when d is the last and the last when d is the first
  // (beside it round the loop). With d below 2 there is no d - 2 to jump
  // from, and the walk steps over d and its neighbours one by one.
  const int last = d == 0 ? c - 2 : c - 1;
  for (int j = d == c - 1 ? 1 : 0; j <= last; j = j == d - 2 ? d + 2 : j + 1) {
    if (j >= d - 1 && j <= d + 1) continue;
    if (choice.considers(point(j)) &&
        diagonalInside<strict>(c, point, others, margin, std::min(d, j), std::max(d, j),
                               passIntoLo))
      choice.take(j);
  }
  return choice.best;
}

// An edge's term of a loop's signed area: the edge from p to q with the
// origin makes a triangle of twice this area. Every sum of the rule adds
// these, spelled once so that each caller rounds them alike.
inline double crossTerm(const double *p, const double *q) { return p[0] * q[1] - q[0] * p[1]; }

// Twice the loop's signed area (positive counter-clockwise).
template <typename Point>
double twiceArea(int c, const Point &point) {
  double sum = 0;
  for (int i = 0; i < c; i++) sum += crossTerm(point(i), point(i + 1));
  return sum;
}

// A loop of four cut between opposite corners (lo < 2, hi = lo + 2) is
// nearly every cut of the decimation's small holes (a ring of five or six
// is cut down to rings of four): each part is a triangle, so the same sums
// are written out in the same order (the cut's term, then the part's edges
// from lo, or the rest's edge before lo or after hi and the closing one),
// and only the two corners off the cut are measured.
template <typename Point>
bool soundCutOfFour(const Point &point, double margin, int lo, int hi) {
  const double *a = point(lo), *b = point(hi), *off = point(lo + 1);
  const int before = lo == 0 ? 2 : 0; // the rest's edge that is not the closing one
  const double cut = crossTerm(b, a);
  const double part = cut + crossTerm(a, off) + crossTerm(off, b);
  const double rest =
      -cut + crossTerm(point(before), point(before + 1)) + crossTerm(point(3), point(0));
  if (!(part > 0 && rest > 0)) return false;
  const Segment side(a, b);
  return !side.near(off, margin) && !side.near(point(lo == 0 ? 3 : 0), margin);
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
  if (c == 4 && hi == lo + 2) return soundCutOfFour(point, margin, lo, hi);
  const double *a = point(lo), *b = point(hi);
  double part = crossTerm(b, a), rest = -part;
  auto add = [&point](int from, int to, double &sum) {
    const double *p = point(from);
    for (int i = from; i < to; i++) {
      const double *q = point(i + 1);
      sum += crossTerm(p, q);
      p = q;
    }
  };
  add(0, lo, rest);
  add(lo, hi, part);
  add(hi, c - 1, rest);
  rest += crossTerm(point(c - 1), point(0));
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
// is the search from corner d (strict a std::bool_constant): findDiagonal,
// or a caller's shortcut that provably answers the same.
// start(&spike) is startCorner's or startCornerByUnits' answer.
template <typename Point, typename Start, typename Find>
int nextCutBy(int c, const Point &point, const Start &start, const Find &find, double margin,
              bool mend, int *lo, int *hi) {
  auto search = [&](int d) {
    const int j = find(d, std::false_type{});
    if (j < 0 || !mend || soundCut(c, point, margin, std::min(d, j), std::max(d, j))) return j;
    return find(d, std::true_type{});
  };
  int spike, d = start(&spike);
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

// nextCut with the edge screen set up afresh for each corner searched from:
// screened(d, search) answers search(others), others the screen for the
// search from corner d.
template <typename Point, typename Unit, typename Screened>
int nextCutScreened(int c, const Point &point, const Unit &unit, const Screened &screened,
                    double margin, bool mend, int *lo, int *hi) {
  auto length = [&](int i) { return planarDistance(point(i), point(i + 1)); };
  auto find = [&](int d, auto strict) {
    return screened(d, [&](const auto &others) {
      return findDiagonal<decltype(strict)::value>(c, point, unit, unit, others, margin, d);
    });
  };
  auto start = [&](int *spike) { return startCornerByUnits(c, unit, length, spike); };
  return nextCutBy(c, point, start, find, margin, mend, lo, hi);
}

template <typename Point, typename Unit, typename Others>
int nextCut(int c, const Point &point, const Unit &unit, const Others &others, double margin,
            bool mend, int *lo, int *hi) {
  auto screened = [&others](int, const auto &search) { return search(others); };
  return nextCutScreened(c, point, unit, screened, margin, mend, lo, hi);
}

} // namespace split_rule
