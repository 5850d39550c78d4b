// What a removal of the decimation's triangle pass leaves of the input,
// bounded: the bound each triangle carries, handed on from the old
// triangles to the fill, the points of the input near the removal, measured
// when the bound alone would refuse it, and the input border each new
// border side stands for.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decimate_flat.h"
#include "ikot.h"

// Every triangle of a pass
// carries in its work word, below the mark bit, a bound (a float) on how far
// the part of the input it answers for lies from it; the input's own
// triangles answer for themselves, at 0. A removal hands each old triangle's
// part on to the fill: seen along the loop's normal, fan and fill are two
// surfaces over one polygon, and over each piece where an old and a new
// triangle overlap the gap between them is linear, so its largest value is at
// a corner of the piece. A new triangle's bound is the largest old bound plus
// gap over the pieces it lies under. A removal whose new bounds all stay
// within the tolerance is safe without further measuring; one whose bounds
// pass it (they add up the largest gaps of each step, wherever they lay) is
// measured on the points of the input near it (below). The local test of the fan
// alone would let the removals add up unseen, each measured against a
// surface that earlier ones had already moved.

namespace {

using namespace decimation;

float boundOf(uint32_t work) { return std::bit_cast<float>(work & ~MARK); }

double pointTriangleDistance(const double p[3], const FillTriangle &t) {
  const float *a = t.a, *b = t.b, *c = t.c;
  const double *ab = t.ab, *ac = t.ac;
  double ap[3], bp[3], cp[3];
  for (int i = 0; i < 3; i++) ap[i] = p[i] - a[i], bp[i] = p[i] - b[i], cp[i] = p[i] - c[i];
  auto dot = [](const double *x, const double *y) {
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
  };
  auto from = [&](const float *o, const double *dir, double f) {
    double q = 0;
    for (int i = 0; i < 3; i++) q += square(p[i] - (o[i] + f * dir[i]));
    return std::sqrt(q);
  };
  double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return std::sqrt(dot(ap, ap));
  double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return std::sqrt(dot(bp, bp));
  double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return from(a, ab, d1 / (d1 - d3));
  double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return std::sqrt(dot(cp, cp));
  double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return from(a, ac, d2 / (d2 - d6));
  double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return from(b, t.bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
  double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                 ab[0] * ac[1] - ab[1] * ac[0]};
  double nn = dot(n, n);
  return nn > 0 ? std::fabs(dot(n, ap)) / std::sqrt(nn) : std::sqrt(dot(ap, ap));
}

} // namespace

double ikotSegmentDistance(const double p[3], const float *s, const float *e) {
  double se[3], sp[3], l = 0, f = 0;
  for (int i = 0; i < 3; i++) se[i] = double(e[i]) - s[i], sp[i] = p[i] - s[i];
  for (int i = 0; i < 3; i++) l += se[i] * se[i], f += sp[i] * se[i];
  f = l > 0 ? std::clamp(f / l, 0.0, 1.0) : 0;
  return std::sqrt(square(sp[0] - f * se[0]) + square(sp[1] - f * se[1]) +
                   square(sp[2] - f * se[2]));
}

namespace {

// A triangle's box in the plane.
void flatBox(const Flat &t, double lo[2], double hi[2]) {
  for (int i = 0; i < 2; i++) {
    lo[i] = std::min({t.x[0][i], t.x[1][i], t.x[2][i]});
    hi[i] = std::max({t.x[0][i], t.x[1][i], t.x[2][i]});
  }
}

} // namespace

namespace {

// Works out the sides and the box of a shadow from its triangle: only the
// clip reads them.
void shapeShadow(Shadow &s) {
  const Flat &c = s.flat;
  // Turning a side by -1 is exact: the clip reads the same values.
  const double sign = c.area < 0 ? -1 : 1;
  for (int e = 0; e < 3; e++) {
    const double *a = c.x[e], *b = c.x[(e + 1) % 3];
    s.a[e][0] = a[0], s.a[e][1] = a[1];
    s.d[e][0] = sign * (b[0] - a[0]), s.d[e][1] = sign * (b[1] - a[1]);
  }
  flatBox(c, s.lo, s.hi);
}

} // namespace

Shadow decimation::shadowOf(const Flat &c) {
  Shadow s;
  s.flat = c;
  shapeShadow(s);
  return s;
}

// The piece of the plane that triangle t and the fill triangle c share, seen
// along the normal: t clipped by each side of c in turn. A side that has
// all of the piece on its inside leaves it as it is, and one that has all
// of it outside leaves nothing, so only a side that cuts it is clipped; the
// first cut reads t's own corners, and the piece is left in the room it was
// cut into.
const Piece &decimation::overlap(const Flat &t, const Shadow &c, Piece room[2]) {
  const double(*in)[2] = t.x;
  int n = 3;
  Piece *out = &room[0];
  for (int e = 0; e < 3; e++) {
    const double *a = c.a[e], *d = c.d[e];
    double sides[12];
    int inside = 0;
    for (int i = 0; i < n; i++) {
      sides[i] = d[0] * (in[i][1] - a[1]) - d[1] * (in[i][0] - a[0]);
      inside += sides[i] >= 0;
    }
    if (inside == n) continue;
    if (inside == 0) {
      room[0].n = 0;
      return room[0];
    }
    out->n = 0;
    for (int i = 0; i < n; i++) {
      const int j = i + 1 == n ? 0 : i + 1;
      const double *p = in[i], *q = in[j];
      const double sp = sides[i], sq = sides[j];
      out->p[out->n][0] = p[0], out->p[out->n][1] = p[1];
      out->n += sp >= 0;
      if ((sp >= 0) != (sq >= 0)) {
        const double f = sp / (sp - sq);
        out->p[out->n][0] = p[0] + f * (q[0] - p[0]);
        out->p[out->n++][1] = p[1] + f * (q[1] - p[1]);
      }
    }
    in = out->p, n = out->n;
    out = out == &room[0] ? &room[1] : &room[0];
  }
  if (in == t.x) {
    room[0].n = 3;
    std::copy_n(&t.x[0][0], 6, &room[0].p[0][0]);
    return room[0];
  }
  return out == &room[0] ? room[1] : room[0];
}

namespace {

bool boxesMeet(const double alo[2], const double ahi[2], const Shadow &b) {
  return !(ahi[0] < b.lo[0] || b.hi[0] < alo[0] || ahi[1] < b.lo[1] || b.hi[1] < alo[1]);
}

double areaOf(const Piece &piece) {
  double twice = 0;
  for (int i = 0; i < piece.n; i++) {
    const double *p = piece.p[i], *q = piece.p[i + 1 == piece.n ? 0 : i + 1];
    twice += p[0] * q[1] - p[1] * q[0];
  }
  return std::fabs(twice) / 2;
}

// The bound for an old triangle seen whole: the new triangle whose largest
// distance from its corners is smallest (the distance from a triangle is
// convex, so none of the old one lies farther). For what the pieces miss.
void handWhole(const float *const corners[3], float bound, std::span<const Made> fill,
               std::span<double> bounds) {
  double best = std::numeric_limits<double>::infinity();
  size_t at = 0;
  for (size_t k = 0; k < fill.size(); k++) {
    FillTriangle f(fill[k].points);
    double worst = 0;
    for (int i = 0; i < 3; i++) {
      const float *p = corners[i];
      const double q[3] = {p[0], p[1], p[2]};
      worst = std::max(worst, pointTriangleDistance(q, f));
    }
    if (worst < best) best = worst, at = k;
  }
  bounds[at] = std::max(bounds[at], bound + best);
}

// The fill triangle on the closing side S-E of an open loop, or -1.
int closingTriangle(const Fan &loop, std::span<const Made> fill) {
  const int s = loop.ring.front(), e = loop.ring.back();
  for (size_t k = 0; k < fill.size(); k++)
    if (cornerOn(fill[k].coords, s) >= 0 && cornerOn(fill[k].coords, e) >= 0) return int(k);
  return -1;
}

using Corners = std::vector<std::array<double, 3>>;

// How a triangle of a loop's corners turns, as its Flat has it: its area
// and whether it is seen edge on, the same arithmetic without the height
// function.
struct Turned {
  bool flat = true;
  double area = 0;
};

Turned turnedAt(const Corners &seen, size_t i, size_t j, size_t k) {
  const double *const x[3] = {seen[i].data(), seen[j].data(), seen[k].data()};
  const double twice = Frame::twiceArea(x);
  return {Frame::edgeOn(x, twice), twice / 2};
}

// The triangle on corners i, j and k of a loop's polygon, seen as seen
// holds them (the coordinate at its end).
Flat flatAt(const Corners &seen, size_t i, size_t j, size_t k) {
  const double x[3][2] = {{seen[i][0], seen[i][1]},
                          {seen[j][0], seen[j][1]},
                          {seen[k][0], seen[k][1]}},
               h[3] = {seen[i][2], seen[j][2], seen[k][2]};
  return Frame::assemble(x, h);
}

// Old triangle i of a loop from the corners seen: its corners are the
// coordinate and polygon corners i and i + 1, found by position in the
// triangle's own order (any other corner is seen afresh). along: whether
// they are those three, and the triangle, not flat, turns like V, Pi, Pi+1.
Flat oldFlat(const Frame &frame, const Fan &loop, const Corners &seen, size_t i,
             const float *const p[3], bool &along) {
  const size_t m = loop.points.size(), next = i + 1 == m ? 0 : i + 1;
  double x[3][2], h[3];
  // Nearly every old triangle is V, Pi, Pi+1 read from one of its corners,
  // one way round or the other: the same values as below, with fewer tests.
  if (const int v = p[0] == loop.at ? 0 : p[1] == loop.at ? 1 : p[2] == loop.at ? 2 : -1; v >= 0) {
    const int b = v == 2 ? 0 : v + 1, c = b == 2 ? 0 : b + 1;
    const bool rotated = p[b] == loop.points[i] && p[c] == loop.points[next];
    if (rotated || (p[b] == loop.points[next] && p[c] == loop.points[i])) {
      const size_t from[3] = {m, rotated ? i : next, rotated ? next : i};
      for (int k = 0; k < 3; k++) {
        const std::array<double, 3> &s = seen[from[k]];
        const int at = k == 0 ? v : k == 1 ? b : c;
        x[at][0] = s[0], x[at][1] = s[1], h[at] = s[2];
      }
      const Flat old = Frame::assemble(x, h);
      along = !old.flat && (rotated ? old.area > 0 : old.area < 0);
      return old;
    }
  }
  int place[3] = {-1, -1, -1}; // of V, Pi and Pi+1 among p
  for (int c = 0; c < 3; c++) {
    const size_t at = p[c] == loop.at             ? m
                      : p[c] == loop.points[i]    ? i
                      : p[c] == loop.points[next] ? next
                                                  : m + 1;
    if (at > m) {
      frame.project(p[c], x[c], h[c]);
      continue;
    }
    place[at == m ? 0 : at == i ? 1 : 2] = c;
    x[c][0] = seen[at][0], x[c][1] = seen[at][1], h[c] = seen[at][2];
  }
  const Flat old = Frame::assemble(x, h);
  // The order V, Pi, Pi+1 turns as p does when it is p's own read from
  // another corner; a non-flat area's sign is exact.
  const bool rotated = place[1] == (place[0] + 1) % 3 && place[2] == (place[0] + 2) % 3;
  const bool swapped = place[1] == (place[0] + 2) % 3 && place[2] == (place[0] + 1) % 3;
  along = place[0] >= 0 && !old.flat && (rotated ? old.area > 0 : swapped && old.area < 0);
  return old;
}

// The corner after corner c of a triangle.
constexpr int NEXT[3] = {1, 2, 0};

// Where a fill's other sides are filed by their corners (first * n +
// second, n eight for fills of up to eight corners, else count): which
// triangle and side of it (triangle << 2 | side), NO_SIDE for none yet. A
// fill of count corners has at most 62 triangles, so every entry fits a
// byte; the table is 4 KiB on the stack, of which n * n bytes are
// cleared for each fill: most have five or six corners, and a table kept
// between fills cost more in its stamps than the clearing does.
constexpr uint8_t NO_SIDE = 255;

// Whether the fill, read by its corners' places on the polygon (of count
// corners), is a disc bounded by the polygon once round: each side of the
// polygon once, along it, every other side once each way. Its triangles,
// none seen edge on, then lie over a point as often as the polygon winds
// around it, counted with their turn. across: of each fill triangle's
// sides, the fill triangle beyond it and which of its sides that is
// (triangle << 2 | side), -1 on the polygon: whole only when true (every
// other side met), and read only then.
//
// Each other side is filed by its corners as it is read, and met by its
// other way when that was filed before it: a side filed twice the same way
// is refused, and every side must be met.
bool fillsOnce(std::span<const Made> fill, size_t count, int across[][3]) {
  if (count > 64 || fill.size() + 2 != count) return false;
  // Rows of eight, a fixed size cleared without a call, for nearly every fill.
  const int n = count <= 8 ? 8 : int(count);
  uint8_t at[64 * 64];
  if (n == 8)
    std::memset(at, NO_SIDE, 64);
  else
    std::memset(at, NO_SIDE, count * count);
  uint64_t sides = 0;
  size_t along = 0, met = 0;
  const int last = int(count) - 1;
  for (size_t k = 0; k < fill.size(); k++)
    for (int e = 0; e < 3; e++) {
      const int a = fill[k].slots[e], b = fill[k].slots[NEXT[e]];
      if (b == (a == last ? 0 : a + 1)) {
        sides |= uint64_t(1) << a, along++;
        across[k][e] = -1;
        continue;
      }
      const uint8_t side = uint8_t(k << 2 | size_t(e));
      uint8_t &own = at[a * n + b];
      const uint8_t other = at[b * n + a];
      if (own != NO_SIDE) return false;
      own = side;
      if (other == NO_SIDE) continue;
      met++;
      across[k][e] = other;
      across[other >> 2][other & 3] = side;
    }
  // count sides along the polygon, all of its own: each once.
  return along == count && sides == (count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1) &&
         2 * met == 3 * fill.size() - along;
}

// Twice the signed area of a triangle of a loop's corners seen, and
// whether it is seen edge on, as its Flat has them (Frame::assemble). No
// side is longer than twice the corners' reach (|x| + |y|), so an area
// past room, 5e-12 of the reach squared (1e-12 of four times it, with
// room for rounding), is surely not edge on: the sides' lengths are
// worked out only for thinner triangles.
double turnedArea(const double *const x[3], double room, bool &flat) {
  const double twice = Frame::twiceArea(x);
  flat = !(std::fabs(twice) > room) && Frame::edgeOn(x, twice);
  return twice;
}

// How the fill's triangles turn, read at the corners seen: whether one is
// seen edge on, and whether all turn like the polygon, none edge on. The
// same arithmetic as their Flats', without the height functions, which a
// walked loop never reads.
struct FillTurns {
  bool edgeOn = false, along = true;
};

FillTurns fillTurns(const Corners &seen, std::span<const Made> fill, double room) {
  FillTurns turns;
  for (const Made &f : fill) {
    const double *const x[3] = {seen[size_t(f.slots[0])].data(), seen[size_t(f.slots[1])].data(),
                                seen[size_t(f.slots[2])].data()};
    bool flat;
    const double twice = turnedArea(x, room, flat);
    turns.edgeOn = turns.edgeOn || flat;
    turns.along = turns.along && !flat && twice > 0;
  }
  return turns;
}

// Whether every old triangle of a loop around coordinate centre is V, Pi,
// Pi+1 (read from one of its corners, one way round or the other) and, not
// seen edge on, turns that way: oldFlat's along for all, with the same
// arithmetic, without the height functions. A coordinate has one
// position, so its number tells it as its position does. r: each old
// triangle's bound, read while its corners are.
bool oldsTurn(const Mesh &mesh, const Fan &loop, int centre, const Corners &seen, double room,
              double r[]) {
  const size_t m = loop.points.size();
  for (size_t i = 0; i < loop.triangles.size(); i++) {
    const Tri &tri = mesh.tris[size_t(loop.triangles[i])];
    const int *p = tri.coords;
    r[i] = boundOf(tri.work);
    const size_t next = i + 1 == m ? 0 : i + 1;
    const int v = p[0] == centre ? 0 : p[1] == centre ? 1 : p[2] == centre ? 2 : -1;
    if (v < 0) return false;
    const int b = v == 2 ? 0 : v + 1, c = b == 2 ? 0 : b + 1;
    const bool rotated = p[b] == loop.ring[i] && p[c] == loop.ring[next];
    if (!rotated && !(p[b] == loop.ring[next] && p[c] == loop.ring[i])) return false;
    // V, Pi and Pi+1 in the triangle's own order, from its first corner.
    const double *V = seen[m].data(), *P = seen[i].data(), *Q = seen[next].data();
    if (!rotated) std::swap(P, Q);
    const double *const x[3] = {v == 0   ? V
                                : v == 1 ? Q
                                         : P,
                                v == 0   ? P
                                : v == 1 ? V
                                         : Q,
                                v == 0   ? Q
                                : v == 1 ? P
                                         : V};
    bool flat;
    const double twice = turnedArea(x, room, flat);
    if (flat || !(rotated ? twice > 0 : twice < 0)) return false;
  }
  return true;
}

// A loop's fill and what its old triangles are handed on to.
struct Handing {
  const Frame &frame;
  std::span<const Made> fill;
  std::span<const Shadow> flats;
  std::span<double> bounds;
  int closing; // the fill triangle on an open loop's side S-E, or -1
  Shadow beyond;
  const float *s, *e;
};

// The pieces an old triangle, not flat, shares with each fill triangle and
// with beyond raise the bounds by its own and their largest gap; with
// cover, their areas are summed, and an old triangle they leave partly
// uncovered is bounded whole.
void handTriangle(const Handing &h, const Flat &old, const float *const corners[3], float r,
                  bool cover) {
  double covered = 0, lo[2], hi[2];
  flatBox(old, lo, hi);
  Piece room[2];
  for (size_t k = 0; k < h.flats.size(); k++) {
    const Flat &f = h.flats[k].flat;
    if (f.flat || !boxesMeet(lo, hi, h.flats[k])) continue;
    const Piece &piece = overlap(old, h.flats[k], room);
    if (piece.n < 3) continue;
    if (cover) covered += areaOf(piece);
    double gap = 0;
    for (int i = 0; i < piece.n; i++)
      gap = std::max(gap, std::fabs(old.height(piece.p[i]) - f.height(piece.p[i])));
    h.bounds[k] = std::max(h.bounds[k], r + gap);
  }
  if (h.closing >= 0 && !h.beyond.flat.flat && boxesMeet(lo, hi, h.beyond)) {
    const Piece &piece = overlap(old, h.beyond, room);
    if (piece.n >= 3) {
      if (cover) covered += areaOf(piece);
      double gap = 0, p[3];
      for (int i = 0; i < piece.n; i++) {
        h.frame.point(piece.p[i], old.height(piece.p[i]), p);
        gap = std::max(gap, ikotSegmentDistance(p, h.s, h.e));
      }
      h.bounds[h.closing] = std::max(h.bounds[h.closing], r + gap);
    }
  }
  if (cover && !(covered >= std::fabs(old.area) * (1 - 1e-9)))
    handWhole(corners, r, h.fill, h.bounds);
}

// How c lies from the line a-b: the cross product, and in sign 1 on its
// left, -1 on its right, 0 when the rounding of the products could have
// turned the sign; size: the sum of the products' sizes, which the
// rounding of the cross product is a few units in the last place of.
double turnOf(const double *a, const double *b, const double *c, int &sign, double &size) {
  const double l = (b[0] - a[0]) * (c[1] - a[1]), r = (b[1] - a[1]) * (c[0] - a[0]);
  const double turn = l - r;
  size = std::fabs(l) + std::fabs(r);
  sign = std::fabs(turn) > 1e-12 * size ? (turn > 0 ? 1 : -1) : 0;
  return turn;
}

double turnOf(const double *a, const double *b, const double *c, int &sign) {
  double size;
  return turnOf(a, b, c, sign, size);
}

// A loop whose old and fill triangles all turn like its polygon.
struct Walk {
  Walk(const Corners &corners, std::span<const Made> made, size_t count, std::span<double> handed,
       const int (*beyond)[3])
      : seen(corners),
        fill(made),
        olds(count),
        bounds(handed),
        across(beyond) {} // the rest: handLoop and walkLoop
  const Corners &seen;    // the polygon's corners, V last
  std::span<const Made> fill;
  size_t olds; // how many old triangles
  std::span<double> bounds;
  const int (*across)[3]; // beyond each side, as fillsOnce gives it
  double r[64];           // of each old triangle, its bound (oldsTurn)
  // The largest height and reach (|x| + |y|) of the corners seen (handLoop),
  // and the pad of a gap at a corner (setPads).
  double height, reach, pad;
  // An open loop's: its closing triangle, whether V lies beyond the side
  // S-E, that side in space, and the pad for a distance from it.
  bool open = false, outside = false;
  int closing = -1;
  const Frame *frame = nullptr;
  const float *s = nullptr, *e = nullptr;
  double sidePad = 0;

  // Corner c of fill triangle k, as seen.
  const double *corner(size_t k, int c) const { return seen[size_t(fill[k].slots[c])].data(); }
};

// The old triangles on spoke j, before and after it: an open loop's first
// and last spokes have one only, named twice.
void oldsOn(const Walk &w, size_t j, size_t on[2]) {
  on[0] = j ? j - 1 : w.open ? 0 : w.olds - 1;
  on[1] = std::min(j, w.olds - 1);
}

// The pads for the rounding of the gaps the walk works out (see
// handCrossing): no height it reads or works out passes the corners'
// largest, nor a point's place their reach. A distance from an open loop's
// side, at V put back in space, is off by the rounding of V's place and of
// the side's ends.
void setPads(Walk &w) {
  w.pad = 2e-11 * (w.height + w.reach);
  if (!w.open) return;
  double place = 0;
  for (int i = 0; i < 3; i++) place += std::fabs(w.s[i]) + std::fabs(w.e[i]);
  w.sidePad = w.pad + 2e-11 * place;
}

// A spoke as its crossings read it: from V, its run in the plane and in
// height, the larger bound of its old triangles and the pad of a gap on it.
struct Spoke {
  // V's place and height held by value: the bounds the walk raises are
  // doubles too, and through a pointer V would be read again after each.
  double v[3];
  double run[2], rise, across, r, pad; // across: 1 / the squared run
};

// Spoke j: worked out only once its walk is known to cross a side, so its
// end is surely apart from V (a turn from it was sure). Inlined: nearly
// every walked spoke is worked out, and the call cost more than its copies.
inline __attribute__((always_inline)) Spoke spokeOf(const Walk &w, size_t j) {
  const double *v = w.seen.back().data(), *p = w.seen[j].data();
  Spoke s{{v[0], v[1], v[2]}, {p[0] - v[0], p[1] - v[1]}, p[2] - v[2], 0, 0, 0};
  s.across = 1 / (s.run[0] * s.run[0] + s.run[1] * s.run[1]);
  size_t on[2];
  oldsOn(w, j, on);
  s.r = std::max(w.r[on[0]], w.r[on[1]]);
  // At least its slope (the 1-norm is no shorter than the run).
  const double slope = std::fabs(s.rise) * (std::fabs(s.run[0]) + std::fabs(s.run[1])) * s.across;
  s.pad = 2e-11 * (w.height + w.reach * (1 + slope));
  return s;
}

// Raises the bounds of fill triangles k and l, on either side of their
// side a-b that a spoke crosses (ta, tb: the turns of a and b from the
// spoke, of sure and opposite signs, and their sizes), by the spoke's old
// triangles: the crossing is a corner of all four pieces. There both old
// triangles are at the spoke's height and both fill triangles at the
// side's, each worked out along its own line, so one gap serves the four
// pairs. False when the crossing is too near parallel to be placed within
// the pad.
//
// The pad: |ta - tb| is |ta| + |tb| (sure opposite signs), and each turn is
// off by a few units in the last place of its size, so with the crossing
// in doubt unless |ta - tb| passes 1e-4 of the sizes, t is off by at most
// about 5e-12. The side's height, between two of the corners', is then off
// by 1e-11 of their largest; the crossing's place by 1e-11 of the reach,
// which along the spoke is at most its slope times as much in height.
// Inlined: the walk of every spoke runs through it.
inline __attribute__((always_inline)) bool handCrossing(Walk &w, const Spoke &spoke, size_t k,
                                                        size_t l, const double *a, const double *b,
                                                        double ta, double tb, double sa,
                                                        double sb) {
  const double apart = ta - tb;
  if (!(std::fabs(apart) > 1e-4 * (sa + sb))) return false;
  const double t = ta / apart;
  const double x[2] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
  const double side = a[2] + t * (b[2] - a[2]);
  const double *v = spoke.v;
  const double along = ((x[0] - v[0]) * spoke.run[0] + (x[1] - v[1]) * spoke.run[1]) * spoke.across;
  const double most = spoke.r + std::fabs(v[2] + along * spoke.rise - side) + spoke.pad;
  w.bounds[k] = std::max(w.bounds[k], most);
  w.bounds[l] = std::max(w.bounds[l], most);
  return true;
}

// Raises the bounds at the pieces' corners that are not crossings: V, in
// the fill triangle holding it (or, beyond an open loop's side, its
// distance from that side), and the polygon's corners. Every old triangle
// has V as a corner and each fill triangle on Pj has it too, with the old
// triangles on spoke j: there the gap is nothing (the pad stands for the
// rounding a clip would find); at V it is V's own height less the
// holder's, read from the holder's height function.
void handCorners(Walk &w, int holder) {
  const size_t n = w.olds;
  double most = w.r[0], atCorner[64];
  atCorner[0] = std::max(w.r[w.open ? 0 : n - 1], w.r[0]) + w.pad;
  for (size_t j = 1; j < n; j++) {
    most = std::max(most, w.r[j]);
    atCorner[j] = std::max(w.r[j - 1], w.r[j]) + w.pad;
  }
  if (w.open) atCorner[n] = w.r[n - 1] + w.pad;
  const double *v = w.seen.back().data();
  if (holder >= 0) {
    // The holder's height function, as its Flat has it: no fill triangle is
    // seen edge on (fillTurns).
    const double *const x[3] = {w.corner(size_t(holder), 0), w.corner(size_t(holder), 1),
                                w.corner(size_t(holder), 2)};
    const double h[3] = {x[0][2], x[1][2], x[2][2]};
    double h0, hx, hy;
    Frame::slopes(x, h, Frame::twiceArea(x), h0, hx, hy);
    // The height function is off by a few units in the last place of its
    // terms at V.
    const double pad = w.pad + 2e-11 * (std::fabs(hx) + std::fabs(hy)) * w.reach;
    const double gap = std::fabs(v[2] - (h0 + hx * v[0] + hy * v[1]));
    w.bounds[size_t(holder)] = std::max(w.bounds[size_t(holder)], most + gap + pad);
  } else {
    double p[3];
    w.frame->point(v, v[2], p);
    const size_t c = size_t(w.closing);
    w.bounds[c] = std::max(w.bounds[c], most + ikotSegmentDistance(p, w.s, w.e) + w.sidePad);
  }
  for (size_t k = 0; k < w.fill.size(); k++)
    for (const int j : w.fill[k].slots) w.bounds[k] = std::max(w.bounds[k], atCorner[j]);
}

// The one fill triangle V lies inside, or -1 when it lies inside none or
// several, or too near a side to tell.
//
// Only the sides within the polygon are read (Made::sides tells the
// others): V lies surely inside a side Pi-Pi+1 of the polygon, as the old
// triangle V, Pi, Pi+1 surely turns like it (oldsTurn), and a triangle's
// turn is the same from each of its corners.
int holderOfV(const Walk &w) {
  const double *v = w.seen.back().data();
  int at = -1;
  for (size_t k = 0; k < w.fill.size(); k++) {
    bool inside = true, sure = true;
    for (int e = 0; e < 3 && inside; e++) {
      if (w.fill[k].sides >> e & 1) continue;
      int s;
      turnOf(w.corner(k, e), w.corner(k, NEXT[e]), v, s);
      inside = s >= 0, sure = sure && s != 0;
    }
    if (!inside) continue;
    if (!sure || at >= 0) return -1;
    at = int(k);
  }
  return at;
}

// Walks the spoke from V to corner j, not a corner of the triangle holding
// V, through the fill from that triangle, handing the two old triangles on
// its sides on at each side of the fill it crosses. False when a step
// cannot be told for certain (a corner too near the spoke, a side crossed
// too near parallel, a side of the polygon crossed, no end).
//
// A triangle entered across a side shares that side's two corners, the
// same seen values, with the one left: their turns from the spoke are
// taken along, and only the third corner's is worked out. The shared side
// runs the other way round in the triangle entered, its corners on the
// spoke's two sides as before, so the side of the spoke the third corner
// lies on alone tells which side the walk leaves by.
bool walkSpoke(Walk &w, int holder, size_t j) {
  // The spoke's ends by value, as the bounds raised at each crossing could
  // otherwise be taken to change them.
  const double *vs = w.seen.back().data(), *ps = w.seen[j].data();
  const double v[2] = {vs[0], vs[1]}, p[2] = {ps[0], ps[1]};
  size_t at = size_t(holder);
  double turn[3], size[3];
  int s[3];
  for (int c = 0; c < 3; c++)
    if (turn[c] = turnOf(v, p, w.corner(at, c), s[c], size[c]); s[c] == 0) return false;
  int e = 0;
  while (e < 3 && !(s[e] < 0 && s[NEXT[e]] > 0)) e++;
  if (e == 3) return false;
  const Spoke spoke = spokeOf(w, j);
  for (size_t steps = 1; steps <= w.fill.size(); steps++) {
    const int beyond = w.across[at][e];
    if (beyond < 0) return false;
    const double ta = turn[e], tb = turn[NEXT[e]], sa = size[e], sb = size[NEXT[e]];
    const size_t next = size_t(beyond >> 2);
    if (!handCrossing(w, spoke, at, next, w.corner(at, e), w.corner(at, NEXT[e]), ta, tb, sa, sb))
      return false;
    at = next;
    // Entered across side in, from b to a; c is the third corner.
    const int in = beyond & 3, c = NEXT[NEXT[in]];
    if (w.fill[at].slots[c] == int(j)) return true;
    turn[in] = tb, turn[NEXT[in]] = ta, size[in] = sb, size[NEXT[in]] = sa;
    if (turn[c] = turnOf(v, p, w.corner(at, c), s[c], size[c]); s[c] == 0) return false;
    e = s[c] > 0 ? NEXT[in] : c;
  }
  return false;
}

// Where V lies beyond an open loop's side S-E, spoke j enters the fill
// across that side, into the closing triangle: the spoke and the side must
// surely cross, each end of one on its own side of the other, and there
// the old triangles on the spoke are handed on to the closing triangle.
// That also hands on their parts beyond S-E at that corner: the side lies
// in the closing triangle, so its point there is at most their gap from
// them. False when the crossing is in doubt. Out of line: only the open
// loops with V beyond S-E come here, and the walk's own code keeps more in
// registers without it.
[[gnu::noinline]] bool enterAcross(Walk &w, size_t j) {
  const double *v = w.seen.back().data(), *p = w.seen[j].data();
  const double *s = w.seen.front().data(), *e = w.seen[w.seen.size() - 2].data();
  int ss, se, sv, sp;
  double sizeS, sizeE;
  const double ts = turnOf(v, p, s, ss, sizeS), te = turnOf(v, p, e, se, sizeE);
  turnOf(s, e, v, sv), turnOf(s, e, p, sp);
  if (ss * se != -1 || sv * sp != -1) return false;
  const size_t c = size_t(w.closing);
  return handCrossing(w, spokeOf(w, j), c, c, s, e, ts, te, sizeS, sizeE);
}

// Walks the spokes but those to a corner of the triangle they start in
// (ends); beyond S-E, the inner ones, each entering across S-E first. False
// when a step is in doubt. Each walk only raises bounds to a largest, so
// the order they come in does not matter.
bool walkSpokes(Walk &w, int start, uint64_t ends) {
  const size_t m = w.seen.size() - 1;
  uint64_t left = (m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1) & ~ends;
  if (w.outside) {
    for (size_t j = 1; j + 1 < m; j++)
      if (!enterAcross(w, j)) return false;
    left &= ~(uint64_t(1) | uint64_t(1) << (m - 1));
  }
  // By their bits (a fill has at most 64 corners, fillsOnce): the three
  // passed over fall anywhere among the spokes, and a test of each was
  // mispredicted.
  for (; left; left &= left - 1)
    if (!walkSpoke(w, start, size_t(std::countr_zero(left)))) return false;
  return true;
}

// Hands a loop's bounds on at the corners of the pieces its old and fill
// triangles share, each corner worked out once, instead of clipping every
// pair. Every old and fill triangle turns like the polygon.
//
// A closed loop: near V the old triangles count as often as the fan winds
// around V, and the fill's count is the same (fillsOnce): with V inside
// exactly one fill triangle, the fan winds once. The polygon is then
// simple and seen whole from V, and the fill, counting as often as the
// polygon winds, covers it once: the fill's sides inside the polygon meet
// its sides at their ends only, and so do the spokes but at their own end.
// A piece of old triangle (V, Pi, Pi+1) and a fill triangle then has its
// corners at V (in the triangle holding it), at Pi or Pi+1 (in each fill
// triangle on them) or where spoke i or i+1 crosses a side of the fill
// triangle, and each is handed on there.
//
// So each corner of a piece lies on a side of both of its triangles (a
// spoke of the old one, a side of the fill one) or is a corner of one:
// the gap there is read along those lines, from the corners' own heights,
// and a triangle's height function is needed at V only. Over a piece the
// gap is linear, so it is largest at a corner, and every point of an old
// triangle lies in some piece: each bound handed on is at least the old
// bound plus the largest gap over the pieces of its fill triangle (up to
// the pads, which stand for the rounding), and the distance from a point
// of the input, which lies within the old bound of its old triangle, to
// the fill triangle over it is at most that, the gap being measured along
// one direction.
//
// An open loop with V on the fill's side of S-E (S-V-E turning like the
// polygon): its old triangles and S-V-E are a closed fan whose count is
// the fill's, so with V inside exactly one fill triangle it is the closed
// case above, with nothing of the input over S-V-E: spokes 0 and m-1, the
// sides of S-V-E, are walked for their one old triangle each.
//
// An open loop with V beyond S-E: each inner spoke surely crossing S-E
// lies, seen from V, between V-S and V-E, so the old triangles, each
// turning onward from the one before, span less than a half turn and
// overlap nowhere. The fill counts one where they do, less one over S-V-E,
// now turning the other way, and never less than none: the old triangles
// cover S-V-E and the fill covers the rest of them once. A piece of an old
// triangle beyond S-E has its corners at V (handed on to the closing
// triangle by V's distance from S-E) and where its spokes cross S-E; one
// under a fill triangle as in the closed case, its spokes' walks starting
// where they cross S-E, into the closing triangle.
//
// False, with the bounds as they were, when a step is in doubt: the pairs
// are then clipped.
bool walkLoop(Walk &w) {
  const int holder = w.outside ? -1 : holderOfV(w);
  if (!w.outside && holder < 0) return false;
  setPads(w);
  // The spokes start in the triangle holding V (or, beyond S-E, the
  // closing one): the spokes to its own corners end there.
  const int start = w.outside ? w.closing : holder;
  uint64_t ends = 0;
  for (const int c : w.fill[size_t(start)].slots) ends |= uint64_t(1) << c;
  // A loop's bounds start at nothing (handOver), and go back to it when a
  // step is in doubt.
  if (!walkSpokes(w, start, ends)) {
    std::fill(w.bounds.begin(), w.bounds.end(), 0.0);
    return false;
  }
  handCorners(w, holder);
  return true;
}

// What the walk of an open loop reads of its closing side: beyond is
// S-V-E seen, closing the fill triangle on S-E.
void openWalk(const Frame &frame, const Fan &loop, const Turned &beyond, int closing, Walk &w) {
  w.open = true;
  w.outside = beyond.area < 0;
  w.closing = closing;
  w.frame = &frame;
  w.s = loop.points.front(), w.e = loop.points.back();
}

// Clips each old triangle of a loop by each fill triangle (and, open, by
// S-V-E: beyond, closing) and hands its bound on over the pieces; with
// cover, where the pieces do not show they cover it, whole.
void clipLoop(const Mesh &mesh, const Fan &loop, const Handing &h, const Corners &seen, bool cover,
              std::vector<Flat> &olds) {
  olds.clear();
  for (size_t i = 0; i < loop.triangles.size(); i++) {
    const int t = loop.triangles[i];
    const float *corners[3];
    mesh.corners(t, corners);
    bool along;
    olds.push_back(oldFlat(h.frame, loop, seen, i, corners, along));
    cover = cover || !along;
  }
  for (size_t i = 0; i < loop.triangles.size(); i++) {
    const int t = loop.triangles[i];
    const float *corners[3];
    mesh.corners(t, corners);
    const float r = boundOf(mesh.tris[t].work);
    if (olds[i].flat)
      handWhole(corners, r, h.fill, h.bounds);
    else
      handTriangle(h, olds[i], corners, r, cover);
  }
}

// A loop's corners seen (Frame::project), V last, with their largest
// height and reach (|x| + |y|). Every removal sees each corner of its
// loops, so the two axes in the plane are worked out side by side: the same
// products and sums, in the same order.
void seeCorners(const Frame &frame, const Fan &loop, Corners &seen, double &height, double &reach) {
  const size_t m = loop.points.size();
  seen.resize(m + 1);
  const float *const *points = loop.points.data();
  std::array<double, 3> *out = seen.data();
  double most = 0, far = 0;
#if defined(__SSE2__)
  // Read into registers first: the stores into seen might otherwise be
  // taken to change them.
  const __m128d o = _mm_loadu_pd(frame.o), n = _mm_loadu_pd(frame.n);
  const __m128d u0 = _mm_setr_pd(frame.u[0], frame.w[0]), u1 = _mm_setr_pd(frame.u[1], frame.w[1]),
                u2 = _mm_setr_pd(frame.u[2], frame.w[2]);
  const double o2 = frame.o[2], n2 = frame.n[2];
  // The polygon's corners, then V: a choice between them in the loop was
  // mispredicted at its end.
  const auto see = [&](const float *p, double *to) __attribute__((always_inline)) {
    const __m128d d = _mm_sub_pd(
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)))), o);
    const double d2 = double(p[2]) - o2;
    const __m128d x = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(d, d), u0), _mm_mul_pd(_mm_unpackhi_pd(d, d), u1)),
        _mm_mul_pd(_mm_set1_pd(d2), u2));
    const __m128d dn = _mm_mul_pd(d, n);
    const double h = _mm_cvtsd_f64(_mm_add_sd(dn, _mm_unpackhi_pd(dn, dn))) + d2 * n2;
    _mm_storeu_pd(to, x);
    to[2] = h;
    most = std::max(most, std::fabs(h));
    far = std::max(far,
                   std::fabs(_mm_cvtsd_f64(x)) + std::fabs(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x))));
  };
  for (size_t i = 0; i < m; i++) see(points[i], out[i].data());
  see(loop.at, out[m].data());
#else
  for (size_t i = 0; i <= m; i++) {
    frame.project(i < m ? points[i] : loop.at, out[i].data(), out[i][2]);
    most = std::max(most, std::fabs(out[i][2]));
    far = std::max(far, std::fabs(out[i][0]) + std::fabs(out[i][1]));
  }
#endif
  height = most, reach = far;
}

// Builds the fill's triangles (and, open with a closing triangle, S-V-E)
// with their height functions and clips the loop by them (clipLoop). Few
// loops come here: kept out of the walk's code, which then keeps more of
// its values in registers.
[[gnu::cold, gnu::noinline]] void clipFill(const Mesh &mesh, const Fan &loop, const Frame &frame,
                                           std::span<const Made> fill, std::span<double> bounds,
                                           int closing, bool cover, const Corners &seen,
                                           std::vector<Shadow> &all, std::vector<Flat> &olds) {
  const size_t m = loop.points.size();
  all.clear();
  for (const Made &f : fill)
    all.push_back(
        shadowOf(flatAt(seen, size_t(f.slots[0]), size_t(f.slots[1]), size_t(f.slots[2]))));
  Handing h{frame, fill, all, bounds, closing, {}, loop.points.front(), loop.points.back()};
  if (closing >= 0) h.beyond = shadowOf(flatAt(seen, 0, m, m - 1));
  clipLoop(mesh, loop, h, seen, cover, olds);
}

// Hands the bounds of a loop's old triangles on to its fill. An open loop's
// old triangles may reach past its closing side S-E (the coordinate lay
// beyond it): that part is measured against the side itself. Each corner of
// the polygon is seen once, old and new triangles built from those values.
//
// Whether the pieces cover each old triangle need not be summed when the
// fill is a disc on the polygon (fillsOnce), every old triangle turns like
// V, Pi, Pi+1 (oldsTurn, oldFlat's along) and an open loop's beyond,
// S-V-E, is not flat. Counted with their turn, the old triangles lie over
// a point as often as their border, the polygon (closed by E-V-S when
// open), winds around it, and so do the fill's with the polygon closed by
// E-S: over any point the fill's count is the old ones' count plus
// beyond's, S-V-E (+1, -1 or 0), when open. With all old triangles turning
// one way, each point of one counts at least 1; so where beyond is not,
// the fill counts at least 1, and one of its triangles, turning that way,
// holds the point. Every old triangle is then covered, in exact
// arithmetic, by the pieces the clip is asked for (no fill triangle or
// beyond is skipped as flat), as the summed test finds it up to its
// rounding. All of this is read from the same seen values the clip reads,
// and the signs of areas not flat are exact. Such a loop is first walked
// (walkLoop), from the corners seen alone; the triangles' height functions
// are built only for a loop that is clipped.
Frame handLoop(const Mesh &mesh, const Fan &loop, int centre, std::span<const Made> fill,
               std::span<double> bounds, std::vector<Shadow> &all, Corners &seen,
               std::vector<Flat> &olds) {
  const Frame frame(loop.normal, loop.points.front());
  const size_t m = loop.points.size();
  double height, reach;
  seeCorners(frame, loop, seen, height, reach);
  const double room = 5e-12 * reach * reach;
  int closing = -1;
  // S-V-E, of an open loop with a closing triangle: the walk reads only
  // its turn, the clip its height function too.
  Turned beyond;
  if (!loop.closed && (closing = closingTriangle(loop, fill)) >= 0)
    beyond = turnedAt(seen, 0, m, m - 1);
  int across[62][3];
  const FillTurns fills = fillTurns(seen, fill, room);
  const bool once = loop.triangles.size() == (loop.closed ? m : m - 1) && !fills.edgeOn &&
                    fillsOnce(fill, m, across) && (loop.closed || (closing >= 0 && !beyond.flat));
  if (once && fills.along) {
    Walk w(seen, fill, loop.triangles.size(), bounds, across);
    w.height = height, w.reach = reach;
    if (!loop.closed) openWalk(frame, loop, beyond, closing, w);
    if (oldsTurn(mesh, loop, centre, seen, room, w.r) && walkLoop(w)) return frame;
  }
  // Where an old triangle turns otherwise, the pieces are summed.
  clipFill(mesh, loop, frame, fill, bounds, closing, !once, seen, all, olds);
  return frame;
}

// The largest distance allowed between the input and the result: the
// smaller tolerance that bounds anything; negative when any is allowed.
double removedLimit() {
  double d1 = kotSetting.decimateDistance1, d2 = kotSetting.decimateDistance2;
  if (d1 < 0) return d2;
  if (d2 < 0) return d1;
  return std::min(d1, d2);
}

void addTriangle(const Mesh &mesh, const Frame &frame, int t, Seen &out) {
  const float *corners[3];
  mesh.corners(t, corners);
  out.add(frame, corners);
}

// The triangles that stay on the corners of the loops (and on v, such as
// those of a coloured vertex): a point of the input near the old triangles
// may be nearest to one of them.
void ringOf(const Mesh &mesh, const std::vector<Fan> &loops, int v, std::vector<int> &ring) {
  ring.clear();
  auto add = [&](int c) {
    const Incident &inc = mesh.incident[size_t(c)];
    for (uint32_t i = 0; i < inc.count; i++)
      if (const int t = mesh.slots[inc.at + i]; !(mesh.tris[t].work & MARK)) ring.push_back(t);
  };
  add(v);
  for (const Fan &loop : loops)
    for (int c : loop.ring) add(c);
  std::sort(ring.begin(), ring.end());
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
}

// A box around the old triangles, widened by a reach (a point farther from
// it than the tolerance is farther from them). A box seen along the first
// loop's normal as well passes over few more (at 638,400 triangles, 13,000
// of the 2.14 million inside this one), and those cost less to measure
// than that box does for every triangle read.
struct Box {
  double lo[3], hi[3];
  FloatBox floats;
};

// The smallest float no smaller than d.
float floatUp(double d) {
  constexpr float top = std::numeric_limits<float>::max();
  if (!std::isfinite(d)) return float(d);
  if (d > top) return std::numeric_limits<float>::infinity();
  if (d < -top) return -top;
  const float f = float(d);
  return double(f) < d ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

FloatBox floatBox(const double lo[3], const double hi[3]) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  FloatBox b;
  b.below[0] = -inf, b.above[3] = inf;
  for (int i = 0; i < 3; i++) b.below[i + 1] = floatUp(lo[i]), b.above[i] = -floatUp(-hi[i]);
  return b;
}

// Whether input triangle s lies beside box b along an axis (as comparing
// its box with b's doubles would show).
inline __attribute__((always_inline)) bool beside(const Samples::Triangle &s, const FloatBox &b) {
#if defined(__SSE2__)
  static_assert(offsetof(Samples::Triangle, hi) ==
                offsetof(Samples::Triangle, lo) + 3 * sizeof(float));
  const __m128 low = _mm_loadu_ps(s.lo), high = _mm_loadu_ps(s.lo + 2);
  return _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(high, _mm_load_ps(b.below)),
                                   _mm_cmpgt_ps(low, _mm_load_ps(b.above)))) != 0;
#else
  for (int i = 0; i < 3; i++)
    if (s.hi[i] < b.below[i + 1] || s.lo[i] > b.above[i]) return true;
  return false;
#endif
}

void seenAlong(const Frame &frame, const double p[3], double xy[2]) {
  const double d[3] = {p[0] - frame.o[0], p[1] - frame.o[1], p[2] - frame.o[2]};
  xy[0] = d[0] * frame.u[0] + d[1] * frame.u[1] + d[2] * frame.u[2];
  xy[1] = d[0] * frame.w[0] + d[1] * frame.w[1] + d[2] * frame.w[2];
}

Box boxOf(const Mesh &mesh, const std::vector<Fan> &loops, double reach) {
  Box box;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::fill_n(box.lo, 3, inf), std::fill_n(box.hi, 3, -inf);
  for (const Fan &loop : loops)
    for (int t : loop.triangles)
      for (int c : mesh.tris[t].coords)
        for (int i = 0; i < 3; i++)
          box.lo[i] = std::min(box.lo[i], double(mesh.positions[c][i])),
          box.hi[i] = std::max(box.hi[i], double(mesh.positions[c][i]));
  for (int i = 0; i < 3; i++) box.lo[i] -= reach, box.hi[i] += reach;
  box.floats = floatBox(box.lo, box.hi);
  return box;
}

// What a measured removal reads of its surroundings.
struct Around {
  const Frame &frame;
  const Seen &fan, &near; // fan: seen when first asked for (seeFan)
  Box box;
  double limit, reach;
  const Cells &cells;
  Held::Memo *memo; // of each coordinate, for this measure's stamp
  uint32_t stamp;
  // Of each near triangle's sides, the one across it as (triangle << 2 |
  // its side), -1 when none is.
  const std::array<int, 3> *across;
  const Mesh &mesh;
  const std::vector<Fan> &loops;
};

// The old triangles seen along the first loop's normal, into fan once a
// measure: only the input the fill and the staying triangles are not
// shown to hold reads them, and most measures have none.
void seeFan(const Around &a, Seen &fan) {
  if (!fan.triangles.empty()) return;
  for (const Fan &loop : a.loops)
    for (int t : loop.triangles) addTriangle(a.mesh, a.frame, t, fan);
}

// An input triangle near a measured removal as the measures read it: its
// corners, its box, and its corners seen along the first loop's normal,
// with their heights along it.
struct Input {
  Input(const Mesh &mesh, const Samples::Triangle &s) // the rest: readInput
      : t{mesh.position(s.coords[0]), mesh.position(s.coords[1]), mesh.position(s.coords[2])},
        ids{s.coords[0], s.coords[1], s.coords[2]},
        box(&s) {}
  const float *t[3];
  int ids[3];                   // their coordinates
  const Samples::Triangle *box; // as filed
  double seen[3][2], h[3];
};

// Whether a line separates two convex polygons seen in a plane: the
// distance between them when it does (at a corner of one of them), else 0.
double seenApart(const double (*a)[2], int n, const double (*b)[2], int m) {
  auto separates = [&](const double *p, const double *q) {
    const double ex = q[0] - p[0], ey = q[1] - p[1];
    auto side = [&](const double *r) { return ex * (r[1] - p[1]) - ey * (r[0] - p[0]); };
    double alo = side(a[0]), ahi = alo, blo = side(b[0]), bhi = blo;
    for (int i = 1; i < n; i++) alo = std::min(alo, side(a[i])), ahi = std::max(ahi, side(a[i]));
    for (int i = 1; i < m; i++) blo = std::min(blo, side(b[i])), bhi = std::max(bhi, side(b[i]));
    return ahi < blo || bhi < alo;
  };
  bool apart = false;
  for (int i = 0; i < n && !apart; i++) apart = separates(a[i], a[(i + 1) % n]);
  for (int i = 0; i < m && !apart; i++) apart = separates(b[i], b[(i + 1) % m]);
  if (!apart) return 0;
  auto toSegment = [](const double *r, const double *p, const double *q) {
    const double ex = q[0] - p[0], ey = q[1] - p[1], l = ex * ex + ey * ey;
    const double f =
        l > 0 ? std::clamp(((r[0] - p[0]) * ex + (r[1] - p[1]) * ey) / l, 0.0, 1.0) : 0;
    return std::sqrt(square(r[0] - p[0] - f * ex) + square(r[1] - p[1] - f * ey));
  };
  double nearest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; i++)
    for (int k = 0; k < m; k++)
      nearest = std::min(
          {nearest, toSegment(a[i], b[k], b[(k + 1) % m]), toSegment(b[k], a[i], a[(i + 1) % n])});
  return nearest;
}

// Whether none of the points (n of them, spanning a convex piece of the
// input) comes within reach of an old triangle: shown in space by an axis
// along which the piece and the triangle lie farther apart than that (the
// first loop's normal, the axes, the lines of the triangle's sides seen
// along that normal), or by their distance seen along it. A lower bound of the
// distance only: near pieces may pass.
bool farFromFan(const double (*p)[3], int n, const Around &a) {
  double lo[3], hi[3], xy[16][2], hlo = std::numeric_limits<double>::infinity(), hhi = -hlo;
  std::fill_n(lo, 3, hlo), std::fill_n(hi, 3, hhi);
  for (int c = 0; c < n; c++) {
    seenAlong(a.frame, p[c], xy[c]);
    const double h = a.frame.height(p[c]);
    hlo = std::min(hlo, h), hhi = std::max(hhi, h);
    for (int i = 0; i < 3; i++) lo[i] = std::min(lo[i], p[c][i]), hi[i] = std::max(hi[i], p[c][i]);
  }
  for (size_t k = 0; k < a.fan.triangles.size(); k++) {
    const FillTriangle &t = a.fan.triangles[k];
    const std::array<float, 6> &box = a.fan.boxes[k];
    // Each bound is looked at only while those before show too little.
    double apart = std::max(a.fan.heights[k][0] - hhi, hlo - a.fan.heights[k][1]);
    if (apart > a.reach) continue;
    for (int i = 0; i < 3; i++)
      apart = std::max({apart, double(box[i]) - hi[i], lo[i] - double(box[3 + i])});
    if (apart > a.reach) continue;
    const double *l = a.fan.sides[k].data();
    for (int e = 0; e < 3; e++) {
      double nearest = std::numeric_limits<double>::infinity();
      for (int c = 0; c < n; c++)
        nearest = std::min(nearest, l[3 * e] * xy[c][0] + l[3 * e + 1] * xy[c][1] + l[3 * e + 2]);
      apart = std::max(apart, nearest);
    }
    if (apart > a.reach) continue;
    double seen[3][2];
    const float *corners[3] = {t.a, t.b, t.c};
    for (int c = 0; c < 3; c++) {
      const double q[3] = {corners[c][0], corners[c][1], corners[c][2]};
      seenAlong(a.frame, q, seen[c]);
    }
    if (!(seenApart(xy, n, seen, 3) > a.reach)) return false;
  }
  return true;
}

// An input triangle's own plane: an origin and two directions in it.
struct Plane {
  double o[3], u[3], w[3], n[3];
  void onto(const float *c, double q[2]) const {
    const double d[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
    q[0] = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    q[1] = d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
  }
  void lift(const double q[2], double p[3]) const {
    for (int i = 0; i < 3; i++) p[i] = o[i] + q[0] * u[i] + q[1] * w[i];
  }
};

// The plane of triangle t, with t as a part of itself; false when its
// corners lie on a line.
bool planeOf(const float *const t[3], Plane &plane, Part &whole) {
  double ab[3], ac[3], n[3];
  for (int i = 0; i < 3; i++)
    plane.o[i] = t[0][i], ab[i] = double(t[1][i]) - t[0][i], ac[i] = double(t[2][i]) - t[0][i];
  Frame::cross(ab, ac, n);
  const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]),
               lab = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]);
  if (!(ln > 1e-12 * lab * lab)) return false;
  for (int i = 0; i < 3; i++) plane.u[i] = ab[i] / lab, plane.n[i] = n[i] / ln;
  Frame::cross(plane.n, plane.u, plane.w);
  whole.n = 3;
  for (int k = 0; k < 3; k++) plane.onto(t[k], whole.p[k]);
  return true;
}

// The clip below for a polygon of N corners (0: as many as given): most are
// whole triangles, clipped with the loops laid out. With Whole, a polygon
// that lies inside whole is only told so (whole true), not copied.
template <int N, bool Whole = false>
bool clipOf(const double (*c)[2], int corners, const double line[3], bool outside, Part &out,
            bool *whole = nullptr) {
  const int count = N > 0 ? N : corners;
  const double s = outside ? -1 : 1;
  double sides[16];
  int in = 0;
  for (int i = 0; i < count; i++) {
    sides[i] = s * (line[0] * c[i][0] + line[1] * c[i][1] + line[2]);
    in += sides[i] >= 0;
  }
  out.n = 0;
  if (in == 0) return true;
  if (in == count) {
    if constexpr (Whole) return *whole = true;
    out.n = count;
    std::copy_n(&c[0][0], 2 * count, &out.p[0][0]);
    return true;
  }
  // Counted in a local: stores into out could otherwise be c's corners for
  // all the compiler knows, and each corner would be read again.
  int n = 0;
  double(*to)[2] = out.p;
  for (int i = 0; i < count; i++) {
    if (n + 2 > 16) return out.n = n, false; // rounding may bend a part out of convex
    const int j = i + 1 == count ? 0 : i + 1;
    const double p0 = c[i][0], p1 = c[i][1];
    const double sp = sides[i], sq = sides[j];
    if (sp >= 0) to[n][0] = p0, to[n][1] = p1, n++;
    if ((sp >= 0) != (sq >= 0)) {
      const double f = sp / (sp - sq);
      to[n][0] = p0 + f * (c[j][0] - p0), to[n][1] = p1 + f * (c[j][1] - p1), n++;
    }
  }
  out.n = n;
  return true;
}

} // namespace

bool decimation::clipCorners(const double (*c)[2], int corners, const double line[3], bool outside,
                             Part &out) {
  return corners == 3 ? clipOf<3>(c, 3, line, outside, out)
                      : clipOf<0>(c, corners, line, outside, out);
}

namespace {

// The same of part c.
bool clip(const Part &c, const double line[3], bool outside, Part &out) {
  return clipCorners(c.p, c.n, line, outside, out);
}

// clip inside the line of part c, but for a part inside whole, which is
// only told so: its line values are those the clip works with.
bool clipUnlessWhole(const Part &c, const double line[3], Part &out, bool &whole) {
  return c.n == 3 ? clipOf<3, true>(c.p, 3, line, false, out, &whole)
                  : clipOf<0, true>(c.p, c.n, line, false, out, &whole);
}

// Whether a part is a sliver the rounding left between two others: none of
// it lies farther from its sides than a ten-millionth of the tolerance.
bool sliver(const Part &c, double limit) {
  double twice = 0, longest = 0;
  for (int i = 0; i < c.n; i++) {
    const double *p = c.p[i], *q = c.p[i + 1 == c.n ? 0 : i + 1];
    twice += p[0] * q[1] - p[1] * q[0];
    longest = std::max(longest, square(q[0] - p[0]) + square(q[1] - p[1]));
  }
  return c.n < 3 || std::fabs(twice) <= 1e-7 * limit * std::sqrt(longest);
}

// The lines of the sides of a triangle seen in a plane, inward; false
// when it is seen edge on.
bool sideLines(const double s[3][2], double lines[3][3]) {
  const double twice =
      (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[1][1] - s[0][1]) * (s[2][0] - s[0][0]);
  double extent = 0;
  for (int k = 0; k < 3; k++)
    extent =
        std::max(extent, square(s[(k + 1) % 3][0] - s[k][0]) + square(s[(k + 1) % 3][1] - s[k][1]));
  if (!(std::fabs(twice) > 1e-12 * extent)) return false;
  const double sign = twice < 0 ? -1 : 1;
  for (int k = 0; k < 3; k++) {
    const double *a = s[k], *b = s[(k + 1) % 3];
    lines[k][0] = -sign * (b[1] - a[1]), lines[k][1] = sign * (b[0] - a[0]);
    lines[k][2] = -(lines[k][0] * a[0] + lines[k][1] * a[1]);
  }
  return true;
}

// A triangle cast along the input triangle's normal: the lines of its
// sides in the input triangle's plane, inward, and its height above that
// plane as a linear function there.
struct Cast {
  double lines[3][3], h0, hx, hy;
};

// x seen so; false when it is seen edge on.
bool castOf(const FillTriangle &x, const Plane &plane, Cast &shadow) {
  double s[3][2], h[3];
  const float *corners[3] = {x.a, x.b, x.c};
  for (int k = 0; k < 3; k++) {
    plane.onto(corners[k], s[k]);
    h[k] = (corners[k][0] - plane.o[0]) * plane.n[0] + (corners[k][1] - plane.o[1]) * plane.n[1] +
           (corners[k][2] - plane.o[2]) * plane.n[2];
  }
  if (!sideLines(s, shadow.lines)) return false;
  const double e1[2] = {s[1][0] - s[0][0], s[1][1] - s[0][1]},
               e2[2] = {s[2][0] - s[0][0], s[2][1] - s[0][1]},
               twice = e1[0] * e2[1] - e1[1] * e2[0];
  shadow.hx = ((h[1] - h[0]) * e2[1] - (h[2] - h[0]) * e1[1]) / twice;
  shadow.hy = (e1[0] * (h[2] - h[0]) - e2[0] * (h[1] - h[0])) / twice;
  shadow.h0 = h[0] - shadow.hx * s[0][0] - shadow.hy * s[0][1];
  return true;
}

// Whether every corner of a part (its n corners lifted onto the input
// triangle at p) lies within limit of x: then all of it does (the distance
// from a triangle is convex).
bool partNear(const double (*p)[3], int n, const FillTriangle &x, double limit) {
  for (int i = 0; i < n; i++)
    if (!(pointTriangleDistance(p[i], x) <= limit)) return false;
  return true;
}

// The same for a part inside x's shadow: a corner whose height under x is
// within limit needs no more (x lies straight above it).
bool partUnder(const Part &c, const Plane &plane, const Cast &shadow, const FillTriangle &x,
               double limit) {
  for (int i = 0; i < c.n; i++) {
    if (std::fabs(shadow.h0 + shadow.hx * c.p[i][0] + shadow.hy * c.p[i][1]) <= limit) continue;
    double p[3];
    plane.lift(c.p[i], p);
    if (!(pointTriangleDistance(p, x) <= limit)) return false;
  }
  return true;
}

// The part of c inside all three lines, and on the way what lies inside
// the first line and inside the first two: at[e + 1] is the part of at[e]
// inside line e, at[e] itself when all of it lies there (most lines of a
// large triangle miss a small part), else a piece in room[e]; at[3] is
// empty when nothing lies inside. False when a piece outgrows its room.
bool clipInside(const Part &c, const double lines[3][3], Part room[3], const Part *at[4]) {
  room[0].n = 0;
  at[0] = &c, at[1] = at[2] = at[3] = &room[0];
  for (int e = 0; e < 3; e++) {
    bool beyond = true;
    for (int i = 0; i < c.n && beyond; i++)
      beyond = lines[e][0] * c.p[i][0] + lines[e][1] * c.p[i][1] + lines[e][2] < 0;
    if (beyond) return true;
  }
  for (int e = 0; e < 3; e++) {
    bool whole = false;
    if (!clipUnlessWhole(*at[e], lines[e], room[e], whole)) return false;
    if (whole) {
      at[e + 1] = at[e];
      continue;
    }
    at[e + 1] = &room[e];
    if (room[e].n == 0) return at[3] = &room[e], true;
  }
  return true;
}

void keep(const Part &c, std::vector<Part> &parts) {
  Part &kept = parts.emplace_back();
  kept.n = c.n;
  std::copy_n(&c.p[0][0], 2 * c.n, &kept.p[0][0]);
}

// Splits the parts of `held.parts` by the shadow of x: a part's piece in
// it that lies within the limit of x is done with, the rest stays on.
// False when the pieces outgrow their room.
bool coverBy(const FillTriangle &x, const Plane &plane, double limit, Held &held) {
  Cast shadow;
  if (!castOf(x, plane, shadow)) return true;
  const double(&lines)[3][3] = shadow.lines;
  held.rest.clear();
  for (const Part &c : held.parts) {
    Part room[3];
    const Part *at[4];
    if (!clipInside(c, lines, room, at)) return false;
    if (sliver(*at[3], limit) || !partUnder(*at[3], plane, shadow, x, limit)) {
      keep(c, held.rest);
      continue;
    }
    // Beyond each side, what lay inside the sides before it (nothing when
    // all of it lay inside that side too).
    for (int e = 0; e < 3; e++) {
      if (at[e + 1] == at[e]) continue;
      Part &out = held.rest.emplace_back();
      if (!clip(*at[e], lines[e], true, out)) return false;
      if (sliver(out, limit)) held.rest.pop_back();
    }
  }
  std::swap(held.parts, held.rest);
  return held.parts.size() <= 64;
}

// Whether the box of a triangle lies farther than d from the box lo-hi
// along an axis.
bool boxesApart(const std::array<float, 6> &box, const double lo[3], const double hi[3], double d) {
  for (int i = 0; i < 3; i++)
    if (box[i] > hi[i] + d || box[3 + i] < lo[i] - d) return true;
  return false;
}

// Whether triangle k of seen lies farther than reach from the triangle
// whose corners are seen at xy, at heights h along the first loop's normal:
// shown by the height spans or by a side of k's shadow with all of xy
// beyond it (seen along a direction, distances only shrink).
bool seenFar(const double xy[3][2], const double h[3], const Seen &seen, size_t k, double reach) {
  const std::array<double, 2> &span = seen.heights[k];
  if (span[0] - std::max({h[0], h[1], h[2]}) > reach ||
      std::min({h[0], h[1], h[2]}) - span[1] > reach)
    return true;
  const double *l = seen.sides[k].data();
  for (int e = 0; e < 3; e++, l += 3)
    if (std::min({l[0] * xy[0][0] + l[1] * xy[0][1], l[0] * xy[1][0] + l[1] * xy[1][1],
                  l[0] * xy[2][0] + l[1] * xy[2][1]}) +
            l[2] >
        reach)
      return true;
  return false;
}

// Whether the point seen at xy, at height h along the first loop's normal,
// lies straight above or below an old triangle within the limit: then the
// triangle holding it is not far from the fan.
bool overFan(const double xy[2], double h, const Around &a) {
  for (size_t k = 0; k < a.fan.triangles.size(); k++) {
    const std::array<double, 3> &f = a.fan.planes[k];
    if ((a.fan.sides[k][0] != 0 || a.fan.sides[k][1] != 0) && a.fan.beyond(k, xy) <= 0 &&
        std::fabs(f[0] + f[1] * xy[0] + f[2] * xy[1] - h) <= a.limit)
      return true;
  }
  return false;
}

// Whether the corner (seen at xy, at height h along the first loop's
// normal) lies within limit of near triangle k: straight above or below it
// when it lies inside its shadow, else measured (p: in space, as the input
// has it or cut).
template <typename T>
bool cornerNear(const T p[3], const double xy[2], double h, const Seen &near, size_t k,
                double limit) {
  const std::array<double, 3> &f = near.planes[k];
  // The sides' values once, for how far beyond (as beyond has it) and the
  // side that is of (the first of the largest, as side has it).
  const double *l = near.sides[k].data();
  const double v[3] = {l[0] * xy[0] + l[1] * xy[1] + l[2], l[3] * xy[0] + l[4] * xy[1] + l[5],
                       l[6] * xy[0] + l[7] * xy[1] + l[8]};
  const double beyond = std::max({v[0], v[1], v[2]});
  if (beyond <= 0 && (l[0] != 0 || l[1] != 0) &&
      std::fabs(f[0] + f[1] * xy[0] + f[2] * xy[1] - h) <= limit)
    return true;
  // Seen along the normal it lies beyond a side by more than the limit: no
  // nearer in space.
  if (beyond > limit) return false;
  // Just beyond a side (where a cut crosses it, most often) it lies no
  // farther from the triangle than from that side.
  const int e = beyond > 0 ? (v[0] == beyond ? 0 : v[1] == beyond ? 1 : 2) : -1;
  const FillTriangle &x = near.triangles[k];
  const float *corners[3] = {x.a, x.b, x.c};
  const double q[3] = {p[0], p[1], p[2]};
  if (e >= 0 && ikotSegmentDistance(q, corners[e], corners[e == 2 ? 0 : e + 1]) <= limit)
    return true;
  return pointTriangleDistance(q, x) <= limit;
}

// The near triangle whose shadow holds the point seen at xy (the first that
// does), else the one it lies least far beyond; nearest is how far beyond.
size_t shadowScan(const Seen &near, const double xy[2], double &nearest) {
  size_t best = 0;
  nearest = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < near.triangles.size() && nearest > 0; k++) {
    // How far beyond is no less than how far beyond its first side.
    const double *l = near.sides[k].data();
    if (l[0] * xy[0] + l[1] * xy[1] + l[2] >= nearest) continue;
    if (const double b = near.beyond(k, xy); b < nearest) nearest = b, best = k;
  }
  return best;
}

// The first holder is looked for among the triangles filed in the cell of
// xy (every holder is filed there), in their order, as the bits of the
// cell's row and column masks have it; a point that none there holds is
// scanned for. Inline where the scan asks it of each input triangle's
// middle.
inline __attribute__((always_inline)) size_t holding(const Seen &near, const Cells &cells,
                                                     const double xy[2], double &nearest) {
  if (cells.any && xy[0] >= cells.lo[0] && xy[0] <= cells.hi[0] && xy[1] >= cells.lo[1] &&
      xy[1] <= cells.hi[1]) {
    const uint64_t *row = cells.mask(cells.axis(xy[1], 1), 1),
                   *column = cells.mask(cells.axis(xy[0], 0), 0);
    for (size_t w = 0; w < cells.words; w++)
      for (uint64_t in = row[w] & column[w]; in != 0; in &= in - 1) {
        // How far beyond is the largest side value, as beyond has it, and
        // the point is held exactly when that largest is at most 0 (then
        // none is above 0; a value that is not a number fails the test
        // where it comes first and is passed over after a number): one
        // test, without a branch for each side, which guessed wrong often.
        const size_t k = 64 * w + size_t(std::countr_zero(in));
        if (const double b = near.beyond(k, xy); b <= 0) {
          nearest = b;
          return k;
        }
      }
  }
  return shadowScan(near, xy, nearest);
}

} // namespace

size_t decimation::shadowHolding(const Seen &near, const Cells &cells, const double xy[2],
                                 double &nearest) {
  return holding(near, cells, xy, nearest);
}

namespace {

// A convex piece of an input triangle cut by the lines of a near
// triangle's sides seen along the first loop's normal: its corners in
// space, seen so, and their heights along the normal.
struct Lifted {
  int n = 0;
  double p[8][3], xy[8][2], h[8];
  int ids[8]; // the input coordinate at each corner, -1 where a line cut it
};

void copyCorner(const Lifted &c, int i, Lifted &to, int at) {
  std::copy_n(c.p[i], 3, to.p[at]), std::copy_n(c.xy[i], 2, to.xy[at]);
  to.ids[at] = c.ids[i];
  to.h[at] = c.h[i];
}

// The split below for a piece of N corners (0: as many as c has), as clipOf.
template <int N>
bool splitOf(const Lifted &c, const double line[3], const Frame &frame, Lifted &in, Lifted &out) {
  double s[8];
  const int count = N > 0 ? N : c.n;
  for (int i = 0; i < count; i++) s[i] = line[0] * c.xy[i][0] + line[1] * c.xy[i][1] + line[2];
  int ni = 0, no = 0;
  for (int i = 0; i < count; i++) {
    if (ni + 2 > 8 || no + 2 > 8) return in.n = ni, out.n = no, false;
    if (s[i] <= 0) copyCorner(c, i, in, ni++);
    if (s[i] >= 0) copyCorner(c, i, out, no++);
    const int j = i + 1 == count ? 0 : i + 1;
    if (!((s[i] < 0 && s[j] > 0) || (s[i] > 0 && s[j] < 0))) continue;
    const double f = s[i] / (s[i] - s[j]);
    double *p = in.p[ni];
    for (int k = 0; k < 3; k++) p[k] = c.p[i][k] + f * (c.p[j][k] - c.p[i][k]);
    seenAlong(frame, p, in.xy[ni]);
    in.ids[ni] = -1;
    in.h[ni] = frame.height(p);
    copyCorner(in, ni++, out, no++);
  }
  in.n = ni, out.n = no;
  return true;
}

// Splits c by an outward side line into the part inside it and the part
// beyond it, a corner on the line going to both; false when a part
// outgrows its room (rounding may bend a piece out of convex). The parts
// are counted in locals, as in clip; a whole triangle is split with the
// loops laid out.
bool split(const Lifted &c, const double line[3], const Frame &frame, Lifted &in, Lifted &out) {
  return c.n == 3 ? splitOf<3>(c, line, frame, in, out) : splitOf<0>(c, line, frame, in, out);
}

// cornerNear of a corner at input coordinate id (-1: none), its answers
// kept for the rest of the measure: the corners a line cut are seen once,
// but the input's own are shared by several input triangles, and most of
// those read them against the same near triangle. The same values give the
// same answer, so the two last asked of each are kept.
template <typename T>
bool inputNear(int id, const T p[3], const double xy[2], double h, const Around &a, size_t k) {
  if (id < 0) return cornerNear(p, xy, h, a.near, k, a.limit);
  Held::Memo &m = a.memo[size_t(id)];
  if (const int kept = m.answer(a.stamp, uint32_t(k)); kept >= 0) return kept;
  const bool near = cornerNear(p, xy, h, a.near, k, a.limit);
  m.keep(a.stamp, uint32_t(k), near);
  return near;
}

// Whether every corner of piece c lies within the limit of near triangle k.
bool pieceNear(const Lifted &c, const Around &a, size_t k) {
  for (int i = 0; i < c.n; i++)
    if (!inputNear(c.ids[i], c.p[i], c.xy[i], c.h[i], a, k)) return false;
  return true;
}

// Whether each piece of c cut by the lines of near triangle k's sides in
// crossed (m of them) lies within the limit of one near triangle: the
// piece inside them all of k (without a test when under says so), any
// other of the triangle whose shadow holds its corner farthest beyond k's
// sides. A piece of fewer than three corners lies on a line that the piece
// beside it holds too.
bool piecesNear(const Lifted &c, const int *crossed, int m, bool beyond, bool under,
                const Around &a, size_t k) {
  if (m > 0) {
    Lifted in, out;
    const double *line = a.near.sides[k].data() + 3 * crossed[0];
    return split(c, line, a.frame, in, out) &&
           piecesNear(in, crossed + 1, m - 1, beyond, under, a, k) &&
           piecesNear(out, crossed + 1, m - 1, true, under, a, k);
  }
  if (c.n < 3) return true;
  if (!beyond) return under || pieceNear(c, a, k);
  int far = 0;
  double deepest = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < c.n; i++)
    if (const double b = a.near.beyond(k, c.xy[i]); b > deepest) deepest = b, far = i;
  double nearest;
  const size_t other = shadowHolding(a.near, a.cells, c.xy[far], nearest);
  return other != k && nearest <= a.limit && pieceNear(c, a, other);
}

// Whether the input triangle lies within the limit of near triangle k's
// plane straight along the first loop's normal at its three corners: then
// at every point (the gap is linear over the triangle), and so all of it
// that lies in k's shadow lies within the limit of k.
inline __attribute__((always_inline)) bool gapWithin(const Walked &w, size_t k) {
  if (w.near.sides[k][0] == 0 && w.near.sides[k][1] == 0) return false;
  const std::array<double, 3> &f = w.near.planes[k];
  for (int c = 0; c < 3; c++)
    if (!(std::fabs(f[0] + f[1] * w.seen[c][0] + f[2] * w.seen[c][1] - w.h[c]) <= w.limit))
      return false;
  return true;
}

// The sides of near triangle k that the triangle whose corners are seen at
// seen crosses (some corner beyond their lines), into crossed; how many.
// All nine values are worked out, without a branch on each: which corner
// lies beyond which side is what the input triangles differ in, and the
// branches were guessed wrong about 0.9 million times at 638,400 triangles.
// They are kept in at (side by corner) for beyondUnder, which reads one
// side's three again.
int crossedSides(const Seen &near, size_t k, const double (*seen)[2], int crossed[3],
                 double at[3][3]) {
  int m = 0;
  for (int e = 0; e < 3; e++) {
    const double *l = near.sides[k].data() + 3 * e;
    bool beyond = false;
    for (int c = 0; c < 3; c++)
      at[e][c] = l[0] * seen[c][0] + l[1] * seen[c][1] + l[2], beyond |= at[e][c] > 0;
    crossed[m] = e, m += beyond;
  }
  return m;
}

// Whether any corner of c lies beyond an outward side line.
bool anyBeyond(const Part &c, const double line[3]) {
  for (int i = 0; i < c.n; i++)
    if (line[0] * c.p[i][0] + line[1] * c.p[i][1] + line[2] > 0) return true;
  return false;
}

bool walkBeyond(const Part &c, const Walked &w, int across, int steps);

// Whether the pieces of c (a piece of the input triangle seen along the
// first loop's normal) beyond the lines of near triangle k's sides in
// `sides` (m of them) lie in the shadows of near triangles that the input
// triangle lies within the limit of, walked across those sides; what lies
// inside them all is k's to answer for. The pieces on either side of a
// line share their cut corners, so no point falls between them.
bool walkOut(const Part &c, const Walked &w, size_t k, const int *sides, int m, int steps) {
  const Part *piece = &c;
  Part room[2];
  for (int i = 0; i < m && piece->n >= 3; i++) {
    const double *l = w.near.sides[k].data() + 3 * sides[i];
    Part out;
    if (!clip(*piece, l, false, out) ||
        (out.n >= 3 && !walkBeyond(out, w, w.across[k][sides[i]], steps)))
      return false;
    // What lies inside the last side is k's, read by nothing; a piece of at
    // most seven corners cuts into at most fourteen, which never outgrow
    // the room, so the cut can only give true.
    if (i + 1 == m && piece->n <= 7) break;
    Part &in = room[piece == &room[0] ? 1 : 0];
    if (!clip(*piece, l, true, in)) return false;
    piece = &in;
  }
  return true;
}

// Whether piece c of the input triangle, seen beyond a side of a near
// triangle (across: the one across that side, and which of its own sides
// that is), lies in the shadows of near triangles that the input triangle
// lies within the limit of: c lies on the far side of the shared side's
// line, so what of it lies inside the across triangle's other two side
// lines lies in its shadow, and what lies beyond them is walked on, at
// most steps triangles on from the first.
bool walkBeyond(const Part &c, const Walked &w, int across, int steps) {
  if (across < 0 || steps == 0) return false;
  const size_t j = size_t(across >> 2);
  if (!gapWithin(w, j)) return false;
  int sides[2], m = 0;
  for (int e = 0; e < 3; e++)
    if (e != (across & 3) && anyBeyond(c, w.near.sides[j].data() + 3 * e)) sides[m++] = e;
  return walkOut(c, w, j, sides, m, steps - 1);
}

// Whether the part of the input triangle beyond side e of near triangle k
// (the one side of k that it crosses, seen along the first loop's normal)
// lies within the limit of the near triangle across that side, shown
// without cutting. The triangle lies inside k's other two side lines, so
// the line of side e crosses it within the side itself, which the triangle
// across shares; with the input corners beyond the line in that triangle's
// shadow, all of the part beyond lies in it, no farther from the triangle
// than its gap to the triangle's plane straight above or below, and that
// gap is linear over the input triangle, so largest at a corner (line: the
// values of side e's line at the corners, as crossedSides has them).
bool beyondUnder(const Walked &w, size_t k, int e, const double line[3]) {
  if (w.across[k][e] < 0) return false;
  const size_t j = size_t(w.across[k][e] >> 2);
  for (int c = 0; c < 3; c++)
    if (line[c] >= 0 && !(w.near.beyond(j, w.seen[c]) <= 0)) return false;
  return gapWithin(w, j);
}

// walkedNear once the gap to k's plane is within the limit at the corners,
// from the sides crossed (m of them, their values at the corners in at).
bool walkedFrom(const Walked &w, size_t k, const int crossed[3], int m, const double at[3][3]) {
  if (m == 1 && beyondUnder(w, k, crossed[0], at[crossed[0]])) return true;
  Part whole;
  whole.n = 3;
  for (int c = 0; c < 3; c++) std::copy_n(w.seen[c], 2, whole.p[c]);
  return walkOut(whole, w, k, crossed, m, 4);
}

} // namespace

// A point of the input triangle under k lies no farther from k than its gap
// to k's plane straight above or below, and that gap is linear over the
// triangle: within the limit at its corners, the piece under k is near k
// throughout, and the pieces beyond k's sides are walked from triangle to
// triangle without lifting a corner.
bool decimation::walkedNear(const Walked &w, size_t k) {
  if (!gapWithin(w, k)) return false;
  int crossed[3];
  double at[3][3];
  const int m = crossedSides(w.near, k, w.seen, crossed, at);
  return walkedFrom(w, k, crossed, m, at);
}

namespace {

// Whether input triangle t, seen across sides of near triangle k, lies
// within the limit of k inside the lines of those sides and, piece by
// piece, of the near triangles beyond them. Most are shown so by walking
// across the sides in the plane (walkedNear); the others are cut by the
// lines into convex pieces, each measured at its corners in space (the
// distance from a triangle is convex, so all of a piece is within the limit
// when its corners are), the points where the lines cross t's sides among
// them. Out of line: about a third of the triangles scanned ask it, and
// inlined into the scan it cost the scan more than the call.
__attribute__((noinline)) bool acrossSides(const Input &t, const Around &a, size_t k) {
  if (a.near.sides[k][0] == 0 && a.near.sides[k][1] == 0) return false;
  const Walked w{a.near, a.across, t.seen, t.h, a.limit};
  // The piece under k is near k throughout when t's gap to k's plane is
  // within the limit at its corners (as walkedNear has it); the gap and the
  // sides crossed are worked out once, for the walk and the cut alike.
  const bool under = gapWithin(w, k);
  int crossed[3];
  double at[3][3];
  const int m = crossedSides(a.near, k, t.seen, crossed, at);
  if (under && walkedFrom(w, k, crossed, m, at)) return true;
  if (m == 0) return false;
  Lifted whole;
  whole.n = 3;
  for (int c = 0; c < 3; c++) {
    std::copy_n(t.t[c], 3, whole.p[c]), std::copy_n(t.seen[c], 2, whole.xy[c]);
    whole.h[c] = t.h[c], whole.ids[c] = t.ids[c];
  }
  return piecesNear(whole, crossed, m, false, under, a, k);
}

// Whether the answers kept for t's corners already show all three within
// the limit of one near triangle: then all of t is (the distance from a
// triangle is convex), whichever triangle its middle lies under. Neighbours
// share corners and mostly lie under the same triangle, so most input
// triangles are shown so by what their neighbours asked, without a search.
// A corner's two kept answers are of two near triangles (one is kept only
// where none was), so "near k" is one entry equal to k << 1 | 1, and each
// of the first corner's near answers is looked for in the others' entries
// without a branch on each comparison.
bool keptNear(const Input &t, const Around &a) {
  const Held::Memo *m[3];
  for (int c = 0; c < 3; c++)
    if (m[c] = &a.memo[size_t(t.ids[c])]; m[c]->stamp != a.stamp) return false;
  const auto has = [](const Held::Memo *memo, uint32_t s) {
    return (memo->seen[0] == s) | (memo->seen[1] == s);
  };
  bool near = false;
  for (const uint32_t s : m[0]->seen) near |= (s != ~0u) & (s & 1) & has(m[1], s) & has(m[2], s);
  return near;
}

bool partsStay(const Input &t, const Around &a, Held &held, const double middle[3],
               const double xy[2]);

// Whether every point of input triangle t that lies within the tolerance of
// an old triangle lies within it of the fill or of a triangle that stays
// beside it. Most lie within it of the one triangle over their middle
// at all three corners (then all of t does: the distance from a triangle is
// convex), and many that lie across its sides lie within it of that
// triangle and of the ones beyond, piece by piece; the others are cut where
// the shadows of the fill's and the staying triangles' sides cross them, in
// their own plane, and each piece is measured at its corners against the
// triangle it lies under, so no point between the corners is left
// unmeasured.
bool triangleStays(const Input &t, const Around &a, Held &held) {
  if (keptNear(t, a)) return true;
  const float *const *corners = t.t;
  double middle[3], xy[2];
  for (int i = 0; i < 3; i++)
    middle[i] = (double(corners[0][i]) + double(corners[1][i]) + double(corners[2][i])) / 3;
  seenAlong(a.frame, middle, xy);
  double nearest;
  const size_t best = holding(a.near, a.cells, xy, nearest);
  if (nearest <= a.limit) {
    bool near = true;
    for (int c = 0; c < 3 && near; c++)
      near = inputNear(t.ids[c], corners[c], t.seen[c], t.h[c], a, best);
    if (near || acrossSides(t, a, best)) return true;
  }
  return partsStay(t, a, held, middle, xy);
}

// triangleStays for the few input triangles that no near triangle is shown
// to hold whole (middle: their middle, seen at xy): kept apart, as what it
// works on would otherwise weigh on the common path's calls.
__attribute__((noinline)) bool partsStay(const Input &t, const Around &a, Held &held,
                                         const double middle[3], const double xy[2]) {
  seeFan(a, held.fan);
  double corners[3][3];
  for (int c = 0; c < 3; c++) std::copy_n(t.t[c], 3, corners[c]);
  if (!overFan(xy, a.frame.height(middle), a) && farFromFan(corners, 3, a)) return true;
  Plane plane;
  held.parts.resize(1);
  if (!planeOf(t.t, plane, held.parts[0])) return false;
  const double lo[3] = {t.box->lo[0], t.box->lo[1], t.box->lo[2]},
               hi[3] = {t.box->hi[0], t.box->hi[1], t.box->hi[2]};
  // A near triangle seen farther than reach from t holds no point of it
  // within the limit, so cutting t by it would leave every part as it is.
  for (size_t k = 0; k < a.near.triangles.size() && !held.parts.empty(); k++)
    if (!boxesApart(a.near.boxes[k], lo, hi, a.limit) &&
        !seenFar(t.seen, t.h, a.near, k, a.reach) &&
        !coverBy(a.near.triangles[k], plane, a.limit, held))
      return false;
  // Each part lifted once, for all the near triangles and the fan. A part
  // stays when it lies near one of them or far from the fan: neither answer
  // hangs on the other, so either may be asked first, and the one that
  // showed the last part to stay is (a part far from the fan would
  // otherwise be measured against every near triangle, one near a near
  // triangle against the fan; parts in a row mostly stay the same way, and
  // mostly near the same near triangle).
  for (const Part &c : held.parts) {
    double p[16][3];
    for (int i = 0; i < c.n; i++) plane.lift(c.p[i], p[i]);
    const auto near = [&] {
      const size_t count = a.near.triangles.size();
      for (size_t i = 0, k = held.nearFirst < count ? held.nearFirst : 0; i < count; i++) {
        if (partNear(p, c.n, a.near.triangles[k], a.limit)) {
          held.nearFirst = k;
          return true;
        }
        k = k + 1 == count ? 0 : k + 1;
      }
      return false;
    };
    if (held.farFirst ? farFromFan(p, c.n, a) : near()) continue;
    if (!(held.farFirst ? near() : farFromFan(p, c.n, a))) return false;
    held.farFirst = !held.farFirst;
  }
  return true;
}

// Input triangle in (within reach of the box) as the measures read it, seen
// in the first loop's frame.
void readInput(const Frame &frame, Held &held, Input &in) {
  const float *const *t = in.t;
  for (int c = 0; c < 3; c++) {
    const Held::Sight &m = held.see(in.ids[c], frame, t[c]);
    in.seen[c][0] = m.xy[0], in.seen[c][1] = m.xy[1], in.h[c] = m.h;
  }
}

// Each fill triangle as its loop sees it, for what of it the input lies
// under, its box widened by the reach.
void startCover(const std::vector<Made> &made, double reach, Held &held) {
  held.cover.resize(made.size());
  held.unders.resize(held.frames.size());
  for (size_t k = 0; k < made.size(); k++) {
    Cover &x = held.cover[k];
    x.frame = made[k].loop;
    x.seen = held.frames[size_t(x.frame)].flat(made[k].points);
    x.seen.flat = x.seen.flat || !sideLines(x.seen.x, x.lines);
    pairLines(x);
    x.covered = 0, x.counted = false;
    const float *const *t = made[k].points;
    for (int i = 0; i < 3; i++)
      x.lo[i] = std::min({t[0][i], t[1][i], t[2][i]}) - reach,
      x.hi[i] = std::max({t[0][i], t[1][i], t[2][i]}) + reach;
    x.box = floatBox(x.lo, x.hi);
  }
}

// Where the input triangle's shadow lies against the fill triangle's: -1
// all beyond one of its sides, else the sides that cross it as bits (0
// all inside), their values into at (of the lines up to the first that
// all of the shadow lies beyond). The nine values are those of the side
// lines at the corners one by one, two at a time where the processor can:
// the measures' cover asks this of about 3.5 million pairs at 638,400
// triangles, inline in its loop.
#if defined(__SSE2__)
inline __attribute__((always_inline)) int shadowSide(const double (*under)[2], const Cover &x,
                                                     SideValues &at) {
  // Each half of a pair a product and two sums as the single value has them.
  auto values = [](const double(*l)[2], __m128d px, __m128d py) {
    return _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_load_pd(l[0]), px), _mm_mul_pd(_mm_load_pd(l[1]), py)),
        _mm_load_pd(l[2]));
  };
  auto inside = [](__m128d v) { return _mm_movemask_pd(_mm_cmpge_pd(v, _mm_setzero_pd())); };
  const __m128d px = _mm_setr_pd(under[0][0], under[1][0]),
                py = _mm_setr_pd(under[0][1], under[1][1]);
  // Lines 0 and 1 at the third corner, and line 2 there alone.
  const __m128d last = values(x.pairs[3], _mm_set1_pd(under[2][0]), _mm_set1_pd(under[2][1]));
  _mm_storel_pd(&at.v[0][2], last), _mm_storeh_pd(&at.v[1][2], last);
  at.v[2][2] = x.lines[2][0] * under[2][0] + x.lines[2][1] * under[2][1] + x.lines[2][2];
  const int third = inside(last) | int(at.v[2][2] >= 0) << 2;
  int across = 0;
  for (int e = 0; e < 3; e++) {
    const __m128d v = values(x.pairs[e], px, py);
    _mm_store_pd(at.v[e], v);
    const int in = inside(v) | (third >> e & 1) << 2;
    at.in[e] = in;
    if (in == 0) return -1;
    if (in != 7) across |= 1 << e;
  }
  return across;
}
#else
inline __attribute__((always_inline)) int shadowSide(const double (*under)[2], const Cover &x,
                                                     SideValues &at) {
  int across = 0;
  for (int e = 0; e < 3; e++) {
    const double *l = x.lines[e];
    int in = 0;
    for (int c = 0; c < 3; c++) {
      at.v[e][c] = l[0] * under[c][0] + l[1] * under[c][1] + l[2];
      in |= int(at.v[e][c] >= 0) << c;
    }
    at.in[e] = in;
    if (in == 0) return -1;
    if (in != 7) across |= 1 << e;
  }
  return across;
}
#endif

} // namespace

void decimation::pairLines(Cover &x) {
  for (int i = 0; i < 3; i++) {
    for (int e = 0; e < 3; e++) x.pairs[e][i][0] = x.pairs[e][i][1] = x.lines[e][i];
    x.pairs[3][i][0] = x.lines[0][i], x.pairs[3][i][1] = x.lines[1][i];
  }
}

int decimation::shadowValues(const double (*under)[2], const Cover &x, SideValues &at) {
  return shadowSide(under, x, at);
}

// Each corner inside and each crossing of a side, in the clip's order and
// worked out as the clip works them out (to the bit where the build does
// not fuse a multiply and an add: the shadow test's values and the clip's
// may then be rounded differently). A line that crosses a triangle crosses
// two of its sides, and only those two are divided (a side not crossed
// could give 0 / 0 or divide by zero, and so raise the floating-point
// flags, or trap). The sides and the order are looked up by in, not found
// corner by corner: which corners lie inside comes in no order a processor
// could guess.
void decimation::cutTriangle(const double (*c)[2], const double s[3], int in, Part &out) {
  // The two sides crossed, each from its first corner to its second; then
  // places among the corners (0-2) and those two crossings (3, 4), the last
  // repeated for a cut of three; the count last.
  static constexpr uint8_t CUT[7][9] = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 0, 0, 3, 4, 4, 3},
                                        {0, 1, 1, 2, 3, 1, 4, 4, 3}, {1, 2, 2, 0, 0, 1, 3, 4, 4},
                                        {1, 2, 2, 0, 3, 2, 4, 4, 3}, {0, 1, 1, 2, 0, 3, 4, 2, 4},
                                        {0, 1, 2, 0, 3, 1, 2, 4, 4}};
  assert(in >= 1 && in <= 6);
  const uint8_t *cut = CUT[in];
  double at[5][2];
  std::memcpy(at, c, sizeof(double[3][2]));
  for (int k = 0; k < 2; k++) {
    const int i = cut[2 * k], j = cut[2 * k + 1];
    const double p0 = c[i][0], p1 = c[i][1], f = s[i] / (s[i] - s[j]);
    at[3 + k][0] = p0 + f * (c[j][0] - p0), at[3 + k][1] = p1 + f * (c[j][1] - p1);
  }
  for (int k = 0; k < 4; k++) std::memcpy(out.p[k], at[cut[4 + k]], sizeof(double[2]));
  out.n = cut[8];
}

namespace {

// The heights of a and b at q, each as Flat::height gives it: the same
// products and sums, two at a time where the processor can (the cover's
// corner loop asks both of each corner of every piece).
inline __attribute__((always_inline)) void heightsAt(const Flat &a, const Flat &b,
                                                     const double q[2], double &ha, double &hb) {
#if defined(__SSE2__)
  const __m128d h = _mm_add_pd(
      _mm_add_pd(_mm_setr_pd(a.h0, b.h0), _mm_mul_pd(_mm_setr_pd(a.hx, b.hx), _mm_set1_pd(q[0]))),
      _mm_mul_pd(_mm_setr_pd(a.hy, b.hy), _mm_set1_pd(q[1])));
  ha = _mm_cvtsd_f64(h), hb = _mm_cvtsd_f64(_mm_unpackhi_pd(h, h));
#else
  ha = a.height(q), hb = b.height(q);
#endif
}

// Whether the point seen at q, at height h, lies within limit of triangle
// p: kept out of the cover's loop, which seldom leaves it for this, so that
// the loop keeps its values in registers.
__attribute__((noinline)) bool liftedNear(const Frame &frame, const double q[2], double h,
                                          const float *const p[3], double limit) {
  double at[3];
  frame.point(q, h, at);
  return pointTriangleDistance(at, FillTriangle(p)) <= limit;
}

// Counts the piece of fill triangle x that input triangle t (seen as under
// along x's loop's normal) lies under as covered when every corner of it
// lies within the limit of t (then all of it does: the distance from a
// triangle is convex). Directly above or below is no nearer than the
// nearest point. The piece is t's shadow cut by the sides of x that cross
// it: t is small beside most fill triangles, and x's sides are at hand. A
// shadow seen edge on (flat) counts nothing, which is asked only once a
// piece is found. Inline: it is asked of every pair, the pair's box test
// first.
inline __attribute__((always_inline)) void coverFill(const Input &t, Under &under, const Held &held,
                                                     double limit, Cover &x) {
  if (beside(*t.box, x.box)) return;
  SideValues values;
  const int across = x.seen.flat ? -1 : shadowSide(under.x, x, values);
  if (across < 0) return;
  // The piece: t's shadow itself when no side crosses it, else cut out
  // (the first cut from the shadow's corners where they lie, by the values
  // its test found).
  const double(*corners)[2] = under.x;
  int n = 3;
  Part cut[2];
  if (across != 0) {
    const int first = std::countr_zero(unsigned(across));
    cutTriangle(under.x, values.v[first], values.in[first], cut[0]);
    corners = cut[0].p, n = cut[0].n;
    Part *next = &cut[1];
    for (int e = first + 1; e < 3; e++)
      if (across & 1 << e) {
        if (!clipCorners(corners, n, x.lines[e], false, *next) || next->n < 3) return;
        corners = next->p, n = next->n;
        next = next == &cut[0] ? &cut[1] : &cut[0];
      }
  }
  const Flat &plane = under.plane();
  if (plane.flat) return;
  const Frame &frame = held.frames[size_t(x.frame)];
  const float *const *p = t.t;
  double twice = 0;
  for (int i = 0; i < n; i++) {
    const double *q = corners[i], *r = corners[i + 1 == n ? 0 : i + 1];
    twice += q[0] * r[1] - q[1] * r[0];
    double h, under;
    heightsAt(x.seen, plane, q, h, under);
    if (!(std::fabs(h - under) <= limit) && !liftedNear(frame, q, h, p, limit)) return;
  }
  x.covered += std::fabs(twice) / 2;
}

// Input triangle t seen along loop k's normal, for the fill's cover: in the
// first loop's frame t was seen in already.
void underOf(const Input &t, const Held &held, size_t k, Under &under) {
  if (k == 0) {
    under.x = t.seen, under.h = t.h, under.assembled = false;
    return;
  }
  under.seen = held.frames[k].flat(t.t), under.x = under.seen.x, under.assembled = true;
}

// Counts what of each fill triangle input triangle t lies under (but for
// those counted ahead of the scan).
void coverFills(const Input &t, double limit, Held &held) {
  for (size_t k = 0; k < held.frames.size(); k++) underOf(t, held, k, held.unders[k]);
  for (Cover &x : held.cover)
    if (!x.counted) coverFill(t, held.unders[size_t(x.frame)], held, limit, x);
}

// Whether the input lies under fill triangle x once, within the limit: a
// shortfall is a part of it over no input near enough, an excess input
// lying twice (which could hide one).
bool coverHolds(const Cover &x) {
  const double area = std::fabs(x.seen.area);
  return !x.seen.flat && x.covered >= area * (1 - 1e-9) && x.covered <= area * (1 + 1e-6);
}

bool fillCovered(const Held &held) {
  return std::all_of(held.cover.begin(), held.cover.end(), coverHolds);
}

// A near triangle's shadow box, widened by all that the rounding of its
// side lines could put inside them: a point held (each line's value at most
// 0) lies within a few units in the last place of the coordinates of the
// true shadow widened by as much, and where two sides meet at an angle whose
// sine is s, up to 2 / s times that from their corner. False for a triangle
// to list everywhere: a side line missing, or a corner sharper than a sine
// of 1e-3.
bool shadowBox(const Seen &near, size_t k, const Frame &frame, double lo[2], double hi[2]) {
  const double *l = near.sides[k].data();
  for (int e = 0; e < 3; e++)
    if (l[3 * e] == 0 && l[3 * e + 1] == 0) return false;
  const FillTriangle &t = near.triangles[k];
  const float *corners[3] = {t.a, t.b, t.c};
  double xy[3][2], longest = 0;
  for (int c = 0; c < 3; c++) {
    const double p[3] = {corners[c][0], corners[c][1], corners[c][2]};
    seenAlong(frame, p, xy[c]);
  }
  for (int c = 0; c < 3; c++)
    longest = std::max(
        longest, square(xy[(c + 1) % 3][0] - xy[c][0]) + square(xy[(c + 1) % 3][1] - xy[c][1]));
  const double twice =
      (xy[1][0] - xy[0][0]) * (xy[2][1] - xy[0][1]) - (xy[1][1] - xy[0][1]) * (xy[2][0] - xy[0][0]);
  if (!(std::fabs(twice) >= 1e-3 * longest) || !std::isfinite(longest)) return false;
  double reach = std::sqrt(longest);
  for (int i = 0; i < 2; i++) {
    lo[i] = std::min({xy[0][i], xy[1][i], xy[2][i]}),
    hi[i] = std::max({xy[0][i], xy[1][i], xy[2][i]});
    reach += std::fabs(lo[i]) + std::fabs(hi[i]);
  }
  // Reach bounds the coordinates of the corners and of any point held, so
  // a billionth of it is far more than the rounding's 1e-15 times reach
  // over a sine of 1e-3.
  for (int i = 0; i < 2; i++) lo[i] -= 1e-9 * reach, hi[i] += 1e-9 * reach;
  return true;
}

} // namespace

// A triangle's bit is its place in the near list, so a cell's masks give
// the triangles in that order, whatever order they are filed in.
void decimation::fileNear(const Seen &near, const Frame &frame, Cells &cells) {
  const size_t count = near.triangles.size();
  std::vector<std::array<double, 4>> boxes(count);
  std::vector<bool> everywhere(count);
  constexpr double inf = std::numeric_limits<double>::infinity();
  cells.lo[0] = cells.lo[1] = inf, cells.hi[0] = cells.hi[1] = -inf;
  for (size_t k = 0; k < count; k++) {
    double *b = boxes[k].data();
    everywhere[k] = !shadowBox(near, k, frame, b, b + 2);
    if (everywhere[k]) continue;
    for (int i = 0; i < 2; i++)
      cells.lo[i] = std::min(cells.lo[i], b[i]), cells.hi[i] = std::max(cells.hi[i], b[2 + i]);
  }
  cells.any = cells.lo[0] <= cells.hi[0] && cells.lo[1] <= cells.hi[1];
  if (!cells.any) return;
  for (int i = 0; i < 2; i++)
    cells.per[i] = cells.hi[i] > cells.lo[i] ? Cells::n / (cells.hi[i] - cells.lo[i]) : 0;
  cells.words = (count + 63) / 64;
  cells.masks.assign(2 * Cells::n * cells.words, 0);
  for (size_t k = 0; k < count; k++) {
    const double *b = boxes[k].data();
    const uint64_t bit = uint64_t(1) << (k % 64);
    // Rows y, then columns x.
    for (int i = 1; i >= 0; i--) {
      const int from = everywhere[k] ? 0 : cells.axis(b[i], i),
                to = everywhere[k] ? Cells::n - 1 : cells.axis(b[2 + i], i);
      uint64_t *at = cells.mask(from, i);
      for (int c = from; c <= to; c++, at += cells.words) at[k / 64] |= bit;
    }
  }
}

namespace {

// Of each near triangle's sides (the fill's triangles first, then the
// ring's, as in held.near), the near triangle that shares it and which of
// its sides it is, as (triangle << 2 | side): the one other with both its
// coordinates, -1 when none or more than one has them.
void nearAcross(const Mesh &mesh, const std::vector<Made> &made, Held &held) {
  const size_t count = made.size() + held.ring.size();
  // A table of at least two slots a side: a side's slot is most often its
  // first look.
  int bits = 6;
  while (size_t(1) << bits < 6 * count) bits++;
  const size_t mask = (size_t(1) << bits) - 1;
  std::vector<Held::SideSlot> &table = held.nearSides;
  table.assign(mask + 1, Held::SideSlot{});
  std::vector<std::array<int, 3>> &across = held.nearAcross;
  across.assign(count, {-1, -1, -1});
  auto pair = [&](uint32_t p, int q) { across[p >> 2][p & 3] = q; };
  auto add = [&](const int coords[3], size_t k) {
    for (int e = 0; e < 3; e++) {
      const uint64_t key = sideKey(coords[e], coords[e == 2 ? 0 : e + 1]) + 1;
      const uint32_t side = uint32_t(k << 2 | size_t(e));
      size_t i = size_t((key * 0x9e3779b97f4a7c15u) >> (64 - bits));
      while (table[i].key != key && table[i].key != 0) i = (i + 1) & mask;
      Held::SideSlot &s = table[i];
      if (s.key == 0) s = {key, side, 0, 0};
      if (++s.count == 2) s.second = side, pair(s.first, int(side)), pair(side, int(s.first));
      if (s.count == 3) pair(s.first, -1), pair(s.second, -1);
    }
  };
  for (size_t k = 0; k < made.size(); k++) add(made[k].coords, k);
  for (size_t i = 0; i < held.ring.size(); i++)
    add(mesh.tris[size_t(held.ring[i])].coords, made.size() + i);
}

// The input triangles filed in the cells that the box lo-hi meets (widened
// by how far a triangle reaches past its cell), as runs of the grid's list
// row by row: each run's first and its end are handed to f, in the grid's
// order, so that the triangles of a smaller box come in the order of a
// larger one's; false when f stops it.
template <typename F>
inline __attribute__((always_inline)) bool eachRun(const Samples &samples, const double lo[3],
                                                   const double hi[3], F &&f) {
  int from[3], to[3];
  for (int i = 0; i < 3; i++) {
    from[i] = samples.axis(lo[i] - samples.spread[i], i);
    to[i] = samples.axis(hi[i] + samples.spread[i], i);
  }
  int at[3];
  for (at[2] = from[2]; at[2] <= to[2]; at[2]++)
    for (at[1] = from[1]; at[1] <= to[1]; at[1]++) {
      at[0] = from[0];
      const size_t first = samples.cellOf(at);
      if (!f(samples.start[first], samples.start[first + size_t(to[0] - from[0]) + 1]))
        return false;
    }
  return true;
}

// Calls f on each of those triangles in turn.
template <typename F>
inline __attribute__((always_inline)) bool eachFiled(const Samples &samples, const double lo[3],
                                                     const double hi[3], F &&f) {
  return eachRun(samples, lo, hi, [&](uint32_t b, uint32_t e) {
    for (uint32_t j = b; j < e; j++)
      if (!f(samples.triangles[j])) return false;
    return true;
  });
}

void borderOf(const Fan &loop, int v, const Chains &chains, std::vector<Point> &line);

// Whether a point of the input border that a side of fill triangle m (seen
// as x) replaced lies inside that side's line, seen along its loop's normal:
// then the fill reaches past the input there, and its cover is most often
// short (a reflex border corner cut off by an open loop's new side, or a
// side made so before).
bool reachesPast(const std::vector<Fan> &loops, int v, const Made &m, const Cover &x, Held &held) {
  const Fan &loop = loops[size_t(m.loop)];
  const int last = int(loop.ring.size()) - 1;
  for (int e = 0; e < 3; e++) {
    const int i = m.slots[e], j = m.slots[e == 2 ? 0 : e + 1];
    const Point *from = nullptr, *to = nullptr;
    if (!loop.closed && std::min(i, j) == 0 && std::max(i, j) == last) {
      // Its ends are the side's own.
      borderOf(loop, v, held.chains, held.border);
      from = held.border.data() + 1, to = held.border.data() + held.border.size() - 1;
    } else if ((m.sides >> e & 1) && !held.chains.empty()) {
      const auto it = held.chains.find(sideKey(m.coords[e], m.coords[e == 2 ? 0 : e + 1]));
      if (it == held.chains.end()) continue;
      from = it->second.data(), to = from + it->second.size();
    }
    const double *l = x.lines[e];
    for (; from < to; from++) {
      double xy[2], h;
      held.frames[size_t(m.loop)].project(from->data(), xy, h);
      if (l[0] * xy[0] + l[1] * xy[1] + l[2] > 0) return true;
    }
  }
  return false;
}

// Counts the cover of fill triangle x whole ahead of the scan: the scan
// reads the grid's list in its order, and the input near x is all filed in
// the cells of x's box, which lies inside the scan's, so the sum comes out
// as the scan's own, bit for bit.
void countCover(const Mesh &mesh, double limit, Held &held, Cover &x) {
  Under under;
  eachFiled(mesh.samples, x.lo, x.hi, [&](const Samples::Triangle &s) {
    if (beside(s, x.box)) return true;
    Input t(mesh, s);
    readInput(held.frames.front(), held, t);
    underOf(t, held, size_t(x.frame), under);
    coverFill(t, under, held, limit, x);
    return true;
  });
  x.counted = true;
}

// The input triangles filed in the cells of the box lo-hi.
size_t filedIn(const Samples &samples, const double lo[3], const double hi[3]) {
  size_t filed = 0;
  eachRun(samples, lo, hi, [&](uint32_t b, uint32_t e) { return (filed += e - b), true; });
  return filed;
}

// Whether no fill triangle is shown short of cover ahead of the scan: one
// seen edge on is never covered, and the cover of those that reach past the
// input border is counted whole first where little input lies near them (a
// scan refused at an input triangle is most often refused at one of its
// first few, and counting ahead a large cover would be lost there). A
// shortfall found so refuses the removal as the scan would at its end, and
// spares the scan (at a sheet's border corners, nearly half of the
// measures).
bool coverAhead(const Mesh &mesh, const std::vector<Fan> &loops, int v,
                const std::vector<Made> &made, double limit, Held &held) {
  constexpr size_t most = 256; // input triangles filed near one counted ahead
  for (size_t k = 0; k < made.size(); k++) {
    Cover &x = held.cover[k];
    if (x.seen.flat) return false;
    if (!reachesPast(loops, v, made[k], x, held) || filedIn(mesh.samples, x.lo, x.hi) > most)
      continue;
    countCover(mesh, limit, held, x);
    if (!coverHolds(x)) return false;
  }
  return true;
}

// Whether the removal leaves every point of the input within the tolerance
// of what stays. Every point of the input lies within the tolerance of the
// triangles before it (the bounds, or the measures before, say so); only
// those within it of an old triangle may lose the triangle that kept them
// close, and each of them must lie near the fill or near a triangle that
// stays beside it.
bool pointsStay(const Mesh &mesh, const std::vector<Fan> &loops, int v,
                const std::vector<Made> &made, double limit, Held &held) {
  held.startMeasure(mesh.positions.size());
  // Taken a little wider than the tolerance: a point the rounding puts just
  // past it is measured too.
  const double reach = limit * (1 + 1e-6) + 1e-30;
  startCover(made, reach, held);
  if (!coverAhead(mesh, loops, v, made, limit, held)) return false;
  const Frame &frame = held.frames.front();
  held.fan.clear();
  held.near.clear();
  for (const Made &m : made) held.near.add(frame, m.points);
  ringOf(mesh, loops, v, held.ring);
  for (int t : held.ring) addTriangle(mesh, frame, t, held.near);
  nearAcross(mesh, made, held);
  Cells cells;
  fileNear(held.near, frame, cells);
  const Around a{frame, held.fan,         held.near,  boxOf(mesh, loops, reach), limit, reach,
                 cells, held.memo.data(), held.stamp, held.nearAcross.data(),    mesh,  loops};
  const Samples &samples = mesh.samples;
  const bool stays = eachFiled(samples, a.box.lo, a.box.hi, [&](const Samples::Triangle &s) {
    // About half of the triangles scanned lie beside the box.
    if (beside(s, a.box.floats)) return true;
    Input t(mesh, s);
    readInput(frame, held, t);
    if (!triangleStays(t, a, held)) return false;
    coverFills(t, limit, held);
    return true;
  });
  return stays && fillCovered(held);
}

// Appends the input border points the side a-b replaced, from a to b.
void appendChain(const Chains &chains, int a, int b, std::vector<Point> &out) {
  auto it = chains.find(sideKey(a, b));
  if (it == chains.end()) return;
  if (a < b)
    out.insert(out.end(), it->second.begin(), it->second.end());
  else
    out.insert(out.end(), it->second.rbegin(), it->second.rend());
}

// The distance of the point at t along the side s-e from the segment a-b,
// as ikotSegmentDistance works it out, its terms that t leaves alone taken once
// (the search below asks about 200 times): the same values, summed in the
// same order.
struct Along {
  Along(const float *s, const float *e, const Point &a, const Point &b) : a(a) {
    for (int i = 0; i < 3; i++)
      from[i] = s[i], step[i] = double(e[i]) - s[i], ab[i] = double(b[i]) - a[i];
    for (int i = 0; i < 3; i++) l += ab[i] * ab[i];
  }
  double distance(double t) const {
    double ap[3], f = 0;
    for (int i = 0; i < 3; i++) ap[i] = (from[i] + t * step[i]) - a[i];
    for (int i = 0; i < 3; i++) f += ap[i] * ab[i];
    f = l > 0 ? std::clamp(f / l, 0.0, 1.0) : 0;
    return std::sqrt(square(ap[0] - f * ab[0]) + square(ap[1] - f * ab[1]) +
                     square(ap[2] - f * ab[2]));
  }
  const Point &a;
  double from[3], step[3], ab[3], l = 0;
};

// The span of t where A t^2 + 2 B t + C <= 0, or false when there is none.
// Where A is not positive (B is then 0 in the forms below) the span is
// every t when C <= 0.
bool rootsOf(double A, double B, double C, double &lo, double &hi) {
  if (!(A > 0)) {
    lo = -INFINITY, hi = INFINITY;
    return C <= 0;
  }
  const double disc = B * B - A * C;
  if (!(disc >= 0)) return false;
  const double root = std::sqrt(disc);
  lo = (-B - root) / A, hi = (-B + root) / A;
  return true;
}

// The parameters in [0, 1] of the side's points within r of the segment,
// in closed form: of the ball round each end and of the cylinder between
// them (the slab of points projecting onto the segment), which lie along
// the side as one stretch. Rounded as it comes: stretchWithin's only when
// checked (sureStretch).
Stretch withinInClosedForm(const Along &g, double r) {
  double g0[3], g1[3], w2 = 0, a0 = 0, a1 = 0, c0 = -r * r, c1 = -r * r;
  for (int i = 0; i < 3; i++) g0[i] = g.from[i] - g.a[i], g1[i] = g0[i] - g.ab[i];
  for (int i = 0; i < 3; i++) {
    w2 += g.step[i] * g.step[i];
    a0 += g0[i] * g.step[i], c0 += g0[i] * g0[i];
    a1 += g1[i] * g.step[i], c1 += g1[i] * g1[i];
  }
  double lo = INFINITY, hi = -INFINITY, from, to;
  auto join = [&](double a, double b) {
    if (a <= b) lo = std::min(lo, a), hi = std::max(hi, b);
  };
  if (rootsOf(w2, a0, c0, from, to)) join(from, to);
  if (rootsOf(w2, a1, c1, from, to)) join(from, to);
  if (g.l > 0) {
    double onG = 0, onW = 0, gp[3], wp[3], A = 0, B = 0, C = -r * r;
    for (int i = 0; i < 3; i++) onG += g0[i] * g.ab[i], onW += g.step[i] * g.ab[i];
    for (int i = 0; i < 3; i++) {
      gp[i] = g0[i] - onG / g.l * g.ab[i], wp[i] = g.step[i] - onW / g.l * g.ab[i];
      A += wp[i] * wp[i], B += gp[i] * wp[i], C += gp[i] * gp[i];
    }
    double slabLo = -INFINITY, slabHi = INFINITY;
    if (onW != 0) {
      slabLo = -onG / onW, slabHi = (g.l - onG) / onW;
      if (slabLo > slabHi) std::swap(slabLo, slabHi);
    } else if (!(onG >= 0 && onG <= g.l)) {
      slabLo = INFINITY;
    }
    if (rootsOf(A, B, C, from, to)) join(std::max(from, slabLo), std::min(to, slabHi));
  }
  return {std::max(lo, 0.0), std::min(hi, 1.0)};
}

} // namespace

// The distance from a point moving along the side is convex, so its
// smallest value is found by ternary search and the ends of the stretch by
// bisection, each kept on the inner side so that the stretch found lies
// within it.
Stretch decimation::stretchWithin(const float *s, const float *e, const Point &a, const Point &b,
                                  double limit) {
  const Along along(s, e, a, b);
  auto distance = [&along](double t) { return along.distance(t); };
  double lo = 0, hi = 1;
  while (hi - lo > 1e-9) {
    double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (distance(m1) < distance(m2))
      hi = m2;
    else
      lo = m1;
  }
  const double best = (lo + hi) / 2;
  if (!(distance(best) <= limit)) return {1, 0};
  auto end = [&](double inside, double outside) {
    if (distance(outside) <= limit) return outside;
    for (int i = 0; i < 50; i++) {
      double m = (inside + outside) / 2;
      (distance(m) <= limit ? inside : outside) = m;
    }
    return inside;
  };
  return {end(best, 0), end(best, 1)};
}

// A stretch of the side surely within the one stretchWithin finds (empty
// when none can be vouched for), found in closed form at a radius pad
// below limit and checked by the search's own distances at its ends.
//
// The search's distances are within eps (1e-12 of the largest coordinate,
// far above the few dozen ulps their rounding makes) of the exact ones,
// which are convex in t and change by at most |s-e| a unit of t. Each
// ternary step keeps a point within 2 eps of the best of the span it
// leaves, so the search's middle lies within some 160 eps and 5e-10 |s-e|
// of the smallest distance; each bisection keeps its outer point where the
// exact distance passes limit - eps, and ends within 2^-50 of it. So with
// both ends of a stretch found here at most limit - pad by the search's own
// distance (pad: 400 eps and 2e-9 |s-e|), every point between them lies
// within limit - pad + eps exactly: the search finds a middle at most
// limit, and its stretch reaches both ends.
Stretch decimation::sureStretch(const float *s, const float *e, const Point &a, const Point &b,
                                double limit) {
  const Along g(s, e, a, b);
  double size = 0, w2 = 0;
  for (int i = 0; i < 3; i++) {
    size = std::max({size, std::fabs(g.from[i]), std::fabs(g.from[i] + g.step[i]),
                     std::fabs(double(g.a[i])), std::fabs(g.a[i] + g.ab[i])});
    w2 += g.step[i] * g.step[i];
  }
  const double pad = 400 * 1e-12 * size + 2e-9 * std::sqrt(w2);
  const Stretch none{1, 0};
  if (!std::isfinite(size + w2) || !(limit - 2 * pad > 0)) return none;
  const Stretch r = withinInClosedForm(g, limit - 2 * pad);
  if (!(r.first <= r.second) || !(g.distance(r.first) <= limit - pad) ||
      !(g.distance(r.second) <= limit - pad))
    return none;
  return r;
}

namespace {

// Whether the stretches cover [0, 1].
bool coverSide(std::vector<Stretch> &stretches) {
  std::sort(stretches.begin(), stretches.end());
  double reached = 0;
  for (const Stretch &r : stretches) {
    if (r.first > reached) return false;
    reached = std::max(reached, r.second);
  }
  return reached >= 1;
}

// Whether every point of the side s-e lies within limit of the border line
// through the points it replaces (the input's own border, so the result
// stays within limit of the input there: the points of the input's border
// lying near the fill do not show how far the new side lies from them).
// The answer is the search's (stretchWithin); where the stretches vouched
// for in closed form already cover the side, it is that.
bool sideWithin(const float *s, const float *e, const std::vector<Point> &line, double limit,
                std::vector<Stretch> &stretches) {
  auto cover = [&](auto stretchOf) {
    stretches.clear();
    for (size_t k = 0; k + 1 < line.size(); k++)
      if (Stretch r = stretchOf(s, e, line[k], line[k + 1], limit); r.first <= r.second)
        stretches.push_back(r);
    return coverSide(stretches);
  };
  return cover(sureStretch) || cover(stretchWithin);
}

// The input border an open loop's new side S-E replaces, in order: S, what
// S-V replaced, V, what V-E replaced, E (v: V's coordinate).
void borderOf(const Fan &loop, int v, const Chains &chains, std::vector<Point> &line) {
  const int s = loop.ring.front(), e = loop.ring.back();
  line.clear();
  line.push_back(pointAt(loop.points.front()));
  appendChain(chains, s, v, line);
  line.push_back(pointAt(loop.at));
  appendChain(chains, v, e, line);
  line.push_back(pointAt(loop.points.back()));
}

// Whether every open loop's new side stays within limit of the border it
// replaces.
bool bordersWithin(const std::vector<Fan> &loops, int v, double limit, Held &held) {
  for (const Fan &loop : loops) {
    if (loop.closed) continue;
    borderOf(loop, v, held.chains, held.border);
    if (!sideWithin(loop.points.front(), loop.points.back(), held.border, limit, held.stretches))
      return false;
  }
  return true;
}

} // namespace

void decimation::Seen::add(const Frame &frame, const float *const p[3]) {
  triangles.emplace_back(p);
  std::array<float, 6> &box = boxes.emplace_back();
  for (int i = 0; i < 3; i++)
    box[i] = std::min({p[0][i], p[1][i], p[2][i]}),
    box[3 + i] = std::max({p[0][i], p[1][i], p[2][i]});
  std::array<double, 2> &span = heights.emplace_back();
  span = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  double x[3][2], h[3];
  for (int k = 0; k < 3; k++) {
    frame.project(p[k], x[k], h[k]);
    span = {std::min(span[0], h[k]), std::max(span[1], h[k])};
  }
  const Flat f = Frame::assemble(x, h);
  planes.push_back({f.h0, f.hx, f.hy});
  std::array<double, 9> &lines = sides.emplace_back();
  lines.fill(0);
  if (f.flat) return;
  const double sign = f.area < 0 ? -1 : 1;
  for (int e = 0; e < 3; e++) {
    const double *a = f.x[e], *b = f.x[(e + 1) % 3];
    const double ex = b[0] - a[0], ey = b[1] - a[1], l = std::sqrt(ex * ex + ey * ey);
    if (!(l > 0)) continue;
    lines[3 * e] = sign * ey / l, lines[3 * e + 1] = -sign * ex / l;
    lines[3 * e + 2] = -(lines[3 * e] * a[0] + lines[3 * e + 1] * a[1]);
  }
}

// Files the input border each open loop's new side replaced under that side
// (the loops of one coordinate cut at two creases share their sides, so all
// are read before any is changed).
void decimation::keepBorders(const std::vector<Fan> &loops, int v, Held &held) {
  std::vector<std::pair<uint64_t, std::vector<Point>>> &sides = held.sides;
  sides.clear();
  for (const Fan &loop : loops) {
    if (loop.closed) continue;
    const int s = loop.ring.front(), e = loop.ring.back();
    borderOf(loop, v, held.chains, held.border);
    std::vector<Point> inner(held.border.begin() + 1, held.border.end() - 1);
    if (s > e) std::reverse(inner.begin(), inner.end());
    sides.push_back({sideKey(s, e), std::move(inner)});
  }
  for (const Fan &loop : loops) {
    if (loop.closed) continue;
    held.chains.erase(sideKey(loop.ring.front(), v));
    held.chains.erase(sideKey(v, loop.ring.back()));
  }
  for (auto &side : sides) held.chains[side.first] = std::move(side.second);
}

// Hands the bounds of the old triangles on to the fill (starts: where each
// loop's fill begins in made, and its end), into held.bounds. When every new
// bound is within the tolerance the removal is safe as it is; otherwise the
// points of the input near it are measured. False when a loop has no fill,
// a new border side strays, or a point would lie farther than the tolerance
// allows. No point is handed from triangle to triangle: most removals stay
// within their bounds, and a removal that handed its points on spent most
// of its time on them.
bool decimation::handOver(const Mesh &mesh, const std::vector<Fan> &loops, int v,
                          const std::vector<Made> &made, const std::vector<size_t> &starts,
                          int mode, Held &held) {
  std::vector<double> &bounds = held.bounds;
  std::vector<Shadow> &flats = held.flats;
  bounds.assign(made.size(), 0);
  held.frames.clear();
  flats.clear();
  for (size_t i = 0; i < loops.size(); i++) {
    std::span<const Made> fill(made.data() + starts[i], starts[i + 1] - starts[i]);
    if (fill.empty()) return false;
    held.frames.push_back(handLoop(mesh, loops[i], v, fill,
                                   std::span<double>(bounds.data() + starts[i], fill.size()), flats,
                                   held.corners, held.olds));
  }
  const double limit = removedLimit();
  const bool any = (mode & ACCEPT_ANY) || limit < 0;
  if (!any && !bordersWithin(loops, v, limit, held)) return false;
  if (any || std::all_of(bounds.begin(), bounds.end(), [&](double b) { return b <= limit; }))
    return true;
  return pointsStay(mesh, loops, v, made, limit, held);
}

namespace {

// The side of the grid's cells: about two of the input's edges, so that a
// measured removal reads the cells of its fans and little more, widened
// until there are no more cells than a few for every triangle filed.
double cellSide(const Mesh &mesh, const double extent[3], size_t filed) {
  double sum = 0;
  for (const Tri &tri : mesh.tris) {
    const float *a = mesh.position(tri.coords[0]), *b = mesh.position(tri.coords[1]);
    sum += std::sqrt(square(double(a[0]) - b[0]) + square(double(a[1]) - b[1]) +
                     square(double(a[2]) - b[2]));
  }
  double side = mesh.tris.empty() ? 0 : 2 * sum / double(mesh.tris.size());
  if (!(side > 0) || !std::isfinite(side))
    side = std::max({extent[0], extent[1], extent[2], 1e-30});
  const double most = 4.0 * double(filed) + 65536;
  for (;;) {
    double cells = 1;
    for (int i = 0; i < 3; i++) cells *= std::floor(extent[i] / side) + 1;
    if (cells <= most) return side;
    side *= 2;
  }
}

// Triangle t as the grid files it: its coordinates and its box (worked
// out again when filed: that costs less than a list of the boxes as large
// as the grid's).
inline __attribute__((always_inline)) void sampleOf(const Mesh &mesh, size_t t,
                                                    Samples::Triangle &s) {
  const int *coords = mesh.tris[t].coords;
  const float *a = mesh.position(coords[0]), *b = mesh.position(coords[1]),
              *c = mesh.position(coords[2]);
  for (int i = 0; i < 3; i++) {
    s.coords[i] = coords[i];
    s.lo[i] = std::min(std::min(a[i], b[i]), c[i]), s.hi[i] = std::max(std::max(a[i], b[i]), c[i]);
  }
}

} // namespace

void decimation::fileSamples(Mesh &mesh) {
  Samples &samples = mesh.samples;
  double hi[3], extent[3];
  for (int i = 0; i < 3; i++) {
    samples.lo[i] = std::numeric_limits<double>::infinity();
    hi[i] = -std::numeric_limits<double>::infinity();
    samples.spread[i] = 0;
  }
  for (const Point &p : mesh.positions)
    for (int i = 0; i < 3; i++)
      samples.lo[i] = std::min(samples.lo[i], double(p[i])), hi[i] = std::max(hi[i], double(p[i]));
  for (int i = 0; i < 3; i++) {
    if (mesh.positions.empty()) samples.lo[i] = hi[i] = 0;
    extent[i] = hi[i] - samples.lo[i];
  }
  const size_t count = mesh.tris.size();
  samples.cell = cellSide(mesh, extent, count);
  samples.perCell = 1 / samples.cell;
  for (int i = 0; i < 3; i++) samples.dims[i] = int(extent[i] / samples.cell) + 1;
  const size_t cells = size_t(samples.dims[0]) * size_t(samples.dims[1]) * size_t(samples.dims[2]);
  // Each cell's triangles are counted two places on; summed, the place one
  // on holds the cell's first slot, and filing moves it to the next cell's
  // first: the starts come out in place, without a second list of cells.
  LargeList<uint32_t> cellOf;
  LargeList<uint32_t> &start = samples.start;
  cellOf.reserve(count);
  start.reserve(cells + 2);
  samples.triangles.reserve(count);
  backPages(cellOf, count);
  backPages(start, cells + 2);
  backPages(samples.triangles, count);
  cellOf.resize(count);
  start.assign(cells + 2, 0);
  for (size_t t = 0; t < count; t++) {
    Samples::Triangle s;
    sampleOf(mesh, t, s);
    int at[3];
    for (int i = 0; i < 3; i++) {
      const double lo = s.lo[i], top = s.hi[i];
      samples.spread[i] = std::max(samples.spread[i], (top - lo) / 2);
      at[i] = samples.axis((lo + top) / 2, i);
    }
    cellOf[t] = uint32_t(samples.cellOf(at));
    start[cellOf[t] + 2]++;
  }
  for (size_t c = 0; c < cells; c++) start[c + 2] += start[c + 1];
  samples.triangles.resize(count);
  for (size_t t = 0; t < count; t++) sampleOf(mesh, t, samples.triangles[start[cellOf[t] + 1]++]);
  start.pop_back();
}
