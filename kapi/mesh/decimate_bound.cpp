// What a removal of the decimation's triangle pass leaves of the input,
// bounded: the bound each triangle carries, handed on from the old
// triangles to the fill, the points of the input near the removal, measured
// when the bound alone would refuse it, and the input border each new
// border side stands for.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "decimate_flat.h"

namespace decimation {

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
uint32_t boundBits(double bound) {
  float f = static_cast<float>(bound);
  if (double(f) < bound) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return std::bit_cast<uint32_t>(f);
}

} // namespace decimation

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

double segmentDistance(const double p[3], const float *s, const float *e) {
  double se[3], sp[3], l = 0, f = 0;
  for (int i = 0; i < 3; i++) se[i] = double(e[i]) - s[i], sp[i] = p[i] - s[i];
  for (int i = 0; i < 3; i++) l += se[i] * se[i], f += sp[i] * se[i];
  f = l > 0 ? std::clamp(f / l, 0.0, 1.0) : 0;
  return std::sqrt(square(sp[0] - f * se[0]) + square(sp[1] - f * se[1]) +
                   square(sp[2] - f * se[2]));
}

// A triangle's box in the plane.
void flatBox(const Flat &t, double lo[2], double hi[2]) {
  for (int i = 0; i < 2; i++) {
    lo[i] = std::min({t.x[0][i], t.x[1][i], t.x[2][i]});
    hi[i] = std::max({t.x[0][i], t.x[1][i], t.x[2][i]});
  }
}

} // namespace

Shadow decimation::shadowOf(const Flat &c) {
  Shadow s;
  s.flat = c;
  s.sign = c.area < 0 ? -1 : 1;
  for (int e = 0; e < 3; e++) {
    const double *a = c.x[e], *b = c.x[(e + 1) % 3];
    s.a[e][0] = a[0], s.a[e][1] = a[1];
    s.d[e][0] = b[0] - a[0], s.d[e][1] = b[1] - a[1];
  }
  flatBox(c, s.lo, s.hi);
  return s;
}

// The piece of the plane that triangle t and the fill triangle c share, seen
// along the normal: t clipped by each side of c in turn. A side that has
// all of the piece on its inside leaves it as it is, and one that has all
// of it outside leaves nothing, so only a side that cuts it is clipped.
void decimation::overlap(const Flat &t, const Shadow &c, Piece &piece) {
  Piece other;
  Piece *in = &piece, *out = &other;
  in->n = 3;
  for (int k = 0; k < 3; k++) in->p[k][0] = t.x[k][0], in->p[k][1] = t.x[k][1];
  for (int e = 0; e < 3; e++) {
    const double *a = c.a[e], *d = c.d[e];
    double sides[12];
    int inside = 0;
    for (int i = 0; i < in->n; i++) {
      const double *q = in->p[i];
      sides[i] = c.sign * (d[0] * (q[1] - a[1]) - d[1] * (q[0] - a[0]));
      inside += sides[i] >= 0;
    }
    if (inside == in->n) continue;
    if (inside == 0) {
      piece.n = 0;
      return;
    }
    out->n = 0;
    for (int i = 0; i < in->n; i++) {
      const int j = i + 1 == in->n ? 0 : i + 1;
      const double *p = in->p[i], *q = in->p[j];
      const double sp = sides[i], sq = sides[j];
      out->p[out->n][0] = p[0], out->p[out->n][1] = p[1];
      out->n += sp >= 0;
      if ((sp >= 0) != (sq >= 0)) {
        const double f = sp / (sp - sq);
        out->p[out->n][0] = p[0] + f * (q[0] - p[0]);
        out->p[out->n++][1] = p[1] + f * (q[1] - p[1]);
      }
    }
    std::swap(in, out);
  }
  if (in == &piece) return;
  piece.n = in->n;
  for (int i = 0; i < in->n; i++) piece.p[i][0] = in->p[i][0], piece.p[i][1] = in->p[i][1];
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

// Hands the bounds of a loop's old triangles on to its fill. An open loop's
// old triangles may reach past its closing side S-E (the coordinate lay
// beyond it): that part is measured against the side itself.
Frame handLoop(const Mesh &mesh, const Fan &loop, std::span<const Made> fill,
               std::span<double> bounds, std::vector<Shadow> &all) {
  const Frame frame(loop.normal, loop.points.front());
  for (const Made &f : fill) all.push_back(shadowOf(frame.flat(f.points)));
  std::span<const Shadow> flats(all.data() + all.size() - fill.size(), fill.size());
  const float *s = loop.points.front(), *e = loop.points.back();
  int closing = loop.closed ? -1 : closingTriangle(loop, fill);
  Shadow beyond;
  if (closing >= 0) beyond = shadowOf(frame.flat(s, loop.at, e));
  for (int t : loop.triangles) {
    const float *corners[3];
    mesh.corners(t, corners);
    const Flat old = frame.flat(corners);
    const float r = boundOf(mesh.tris[t].work);
    if (old.flat) {
      handWhole(corners, r, fill, bounds);
      continue;
    }
    double covered = 0, lo[2], hi[2];
    flatBox(old, lo, hi);
    Piece piece;
    for (size_t k = 0; k < flats.size(); k++) {
      const Flat &f = flats[k].flat;
      if (f.flat || !boxesMeet(lo, hi, flats[k])) continue;
      overlap(old, flats[k], piece);
      if (piece.n < 3) continue;
      covered += areaOf(piece);
      double gap = 0;
      for (int i = 0; i < piece.n; i++)
        gap = std::max(gap, std::fabs(old.height(piece.p[i]) - f.height(piece.p[i])));
      bounds[k] = std::max(bounds[k], r + gap);
    }
    if (closing >= 0 && !beyond.flat.flat && boxesMeet(lo, hi, beyond)) {
      overlap(old, beyond, piece);
      if (piece.n >= 3) {
        covered += areaOf(piece);
        double gap = 0, p[3];
        for (int i = 0; i < piece.n; i++) {
          frame.point(piece.p[i], old.height(piece.p[i]), p);
          gap = std::max(gap, segmentDistance(p, s, e));
        }
        bounds[closing] = std::max(bounds[closing], r + gap);
      }
    }
    if (!(covered >= std::fabs(old.area) * (1 - 1e-9))) handWhole(corners, r, fill, bounds);
  }
  return frame;
}

// Points of the input: what a removal is measured on when the bounds alone
// would refuse it. An input triangle stands for its surface by its corners,
// its centre and points between it and its corners and edges (the distance
// to a fill bent across it can be largest inside it); the points are
// measured within a margin of the tolerance, for the surface between them.
// The fill's distance between the samples of a wavy input rises up to a
// quarter above the largest at the samples (wavy sheets with 0.9 came out
// up to 1.24 times the tolerance from their input), so the margin leaves
// that much room.
constexpr double kSampleMargin = 0.7;

// The samples of an input triangle; the middle of edge k (from corner k)
// only when bit k of `edges` is set: of two input triangles on an edge, one
// takes it (the same point, measured twice, would give the same answer).
void samplesOf(const float *const p[3], int edges, std::vector<Point> &points) {
  Point centre;
  for (int i = 0; i < 3; i++) centre[i] = (p[0][i] + p[1][i] + p[2][i]) / 3;
  points.push_back(centre);
  for (int k = 0; k < 3; k++) {
    const float *a = p[k], *b = p[(k + 1) % 3];
    if (edges & (1 << k))
      points.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
    points.push_back({(a[0] + centre[0]) / 2, (a[1] + centre[1]) / 2, (a[2] + centre[2]) / 2});
  }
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

// A box around the old triangles, in space and seen along the first loop's
// normal (a point farther from either than the tolerance is farther from
// them: seen along a direction, distances only shrink).
struct Box {
  double lo[3], hi[3], lo2[2], hi2[2];
  bool outside(const double p[3], double d) const {
    bool out = false;
    for (int i = 0; i < 3; i++) out |= p[i] < lo[i] - d || p[i] > hi[i] + d;
    return out;
  }
  bool outsideSeen(const double xy[2], double d) const {
    bool out = false;
    for (int i = 0; i < 2; i++) out |= xy[i] < lo2[i] - d || xy[i] > hi2[i] + d;
    return out;
  }
};

void seenAlong(const Frame &frame, const double p[3], double xy[2]) {
  const double d[3] = {p[0] - frame.o[0], p[1] - frame.o[1], p[2] - frame.o[2]};
  xy[0] = d[0] * frame.u[0] + d[1] * frame.u[1] + d[2] * frame.u[2];
  xy[1] = d[0] * frame.w[0] + d[1] * frame.w[1] + d[2] * frame.w[2];
}

Box boxOf(const Mesh &mesh, const std::vector<Fan> &loops, const Frame &frame) {
  Box box;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::fill_n(box.lo, 3, inf), std::fill_n(box.lo2, 2, inf);
  std::fill_n(box.hi, 3, -inf), std::fill_n(box.hi2, 2, -inf);
  for (const Fan &loop : loops)
    for (int t : loop.triangles)
      for (int c : mesh.tris[t].coords) {
        const double p[3] = {mesh.positions[c][0], mesh.positions[c][1], mesh.positions[c][2]};
        double xy[2];
        seenAlong(frame, p, xy);
        for (int i = 0; i < 3; i++) box.lo[i] = std::min(box.lo[i], p[i]);
        for (int i = 0; i < 3; i++) box.hi[i] = std::max(box.hi[i], p[i]);
        for (int i = 0; i < 2; i++) box.lo2[i] = std::min(box.lo2[i], xy[i]);
        for (int i = 0; i < 2; i++) box.hi2[i] = std::max(box.hi2[i], xy[i]);
      }
  return box;
}

// Whether p (seen at xy) lies within d of the fill triangle (the first
// `fill` of near) whose shadow along the first loop's normal lies nearest
// to it: where most points near a removal are found at once.
bool nearItsFill(const double p[3], const double xy[2], size_t fill, double d, const Seen &near) {
  size_t best = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < fill; k++)
    if (const double b = near.beyond(k, xy); b < nearest) nearest = b, best = k;
  return nearest <= d && pointTriangleDistance(p, near.triangles[best]) <= d;
}

// Whether the removal leaves every point of the input within the margin of
// the tolerance of what stays. Every point of the input lies within the
// tolerance of the triangles before it (the bounds, or the measures before,
// say so); only those within it of an old triangle may lose the triangle
// that kept them close, and each of them must lie near the fill or near a
// triangle that stays beside it.
bool pointsStay(const Mesh &mesh, const std::vector<Fan> &loops, int v,
                const std::vector<Made> &made, double limit, Held &held) {
  const Frame &frame = held.frames.front();
  held.fan.clear();
  held.near.clear();
  for (const Fan &loop : loops)
    for (int t : loop.triangles) addTriangle(mesh, frame, t, held.fan);
  for (const Made &m : made) held.near.add(frame, m.points);
  ringOf(mesh, loops, v, held.ring);
  for (int t : held.ring) addTriangle(mesh, frame, t, held.near);
  const Box box = boxOf(mesh, loops, frame);
  // Taken a little wider than the tolerance: a point the rounding puts just
  // past it is measured too.
  const double reach = limit * (1 + 1e-6) + 1e-30, margin = kSampleMargin * limit;
  const Samples &samples = mesh.samples;
  int from[3], to[3];
  for (int i = 0; i < 3; i++)
    from[i] = samples.axis(box.lo[i] - reach, i), to[i] = samples.axis(box.hi[i] + reach, i);
  int at[3];
  for (at[2] = from[2]; at[2] <= to[2]; at[2]++)
    for (at[1] = from[1]; at[1] <= to[1]; at[1]++) {
      at[0] = from[0];
      const size_t first = samples.cellOf(at);
      const uint32_t a = samples.start[first],
                     b = samples.start[first + size_t(to[0] - from[0]) + 1];
      for (uint32_t j = a; j < b; j++) {
        const Point &s = samples.points[j];
        const double p[3] = {s[0], s[1], s[2]};
        if (box.outside(p, reach)) continue;
        double xy[2];
        seenAlong(frame, p, xy);
        if (box.outsideSeen(xy, reach) || nearItsFill(p, xy, made.size(), margin, held.near))
          continue;
        if (held.fan.within(p, xy, reach) && !held.near.within(p, xy, margin)) return false;
      }
    }
  return true;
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

// The stretch of the side s-e (as parameters in [0, 1]) within limit of the
// segment a-b; empty (first > second) when none is. The distance from a point
// moving along s-e is convex, so its smallest value is found by ternary
// search and the ends of the stretch by bisection, each kept on the inner
// side so that the stretch found lies within it.
std::pair<double, double> stretchWithin(const float *s, const float *e, const Point &a,
                                        const Point &b, double limit) {
  auto distance = [&](double t) {
    const double p[3] = {s[0] + t * (double(e[0]) - s[0]), s[1] + t * (double(e[1]) - s[1]),
                         s[2] + t * (double(e[2]) - s[2])};
    return segmentDistance(p, a.data(), b.data());
  };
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

// Whether every point of the side s-e lies within limit of the border line
// through the points it replaces (the input's own border, so the result
// stays within limit of the input there: the points of the input's border
// lying near the fill do not show how far the new side lies from them).
bool sideWithin(const float *s, const float *e, const std::vector<Point> &line, double limit) {
  std::vector<std::pair<double, double>> stretches;
  for (size_t k = 0; k + 1 < line.size(); k++)
    if (auto r = stretchWithin(s, e, line[k], line[k + 1], limit); r.first <= r.second)
      stretches.push_back(r);
  std::sort(stretches.begin(), stretches.end());
  double reached = 0;
  for (const auto &r : stretches) {
    if (r.first > reached) return false;
    reached = std::max(reached, r.second);
  }
  return reached >= 1;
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
    if (!sideWithin(loop.points.front(), loop.points.back(), held.border, limit)) return false;
  }
  return true;
}

} // namespace

void decimation::Seen::add(const Frame &frame, const float *const p[3]) {
  triangles.emplace_back(p);
  const Flat f = frame.flat(p);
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

bool decimation::Seen::within(const double p[3], const double xy[2], double d) const {
  const double seen = d * (1 + 1e-6) + 1e-30;
  for (size_t k = 0; k < triangles.size(); k++)
    if (beyond(k, xy) <= seen && pointTriangleDistance(p, triangles[k]) <= d) return true;
  return false;
}

// Files the input border each open loop's new side replaced under that side
// (the loops of one coordinate cut at two creases share their sides, so all
// are read before any is changed).
void decimation::keepBorders(const std::vector<Fan> &loops, int v, Held &held) {
  std::vector<std::pair<uint64_t, std::vector<Point>>> sides;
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
    held.frames.push_back(handLoop(
        mesh, loops[i], fill, std::span<double>(bounds.data() + starts[i], fill.size()), flats));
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
// until there are no more cells than a few for every point.
double cellSide(const Mesh &mesh, const double extent[3], size_t points) {
  double sum = 0;
  for (const Tri &tri : mesh.tris) {
    const float *a = mesh.position(tri.coords[0]), *b = mesh.position(tri.coords[1]);
    sum += std::sqrt(square(double(a[0]) - b[0]) + square(double(a[1]) - b[1]) +
                     square(double(a[2]) - b[2]));
  }
  double side = mesh.tris.empty() ? 0 : 2 * sum / double(mesh.tris.size());
  if (!(side > 0) || !std::isfinite(side))
    side = std::max({extent[0], extent[1], extent[2], 1e-30});
  const double most = 4.0 * double(points) + 65536;
  for (;;) {
    double cells = 1;
    for (int i = 0; i < 3; i++) cells *= std::floor(extent[i] / side) + 1;
    if (cells <= most) return side;
    side *= 2;
  }
}

} // namespace

void decimation::fileSamples(Mesh &mesh) {
  std::vector<Point> all;
  all.reserve(mesh.positions.size() + 7 * mesh.tris.size());
  all = mesh.positions;
  for (int t = 0; t < int(mesh.tris.size()); t++) {
    const float *corners[3];
    mesh.corners(t, corners);
    samplesOf(corners, -1 - mesh.tris[t].input, all);
  }
  Samples &samples = mesh.samples;
  double hi[3], extent[3];
  for (int i = 0; i < 3; i++) {
    samples.lo[i] = std::numeric_limits<double>::infinity();
    hi[i] = -std::numeric_limits<double>::infinity();
  }
  for (const Point &p : mesh.positions) // the samples lie between them
    for (int i = 0; i < 3; i++)
      samples.lo[i] = std::min(samples.lo[i], double(p[i])), hi[i] = std::max(hi[i], double(p[i]));
  for (int i = 0; i < 3; i++) {
    if (all.empty()) samples.lo[i] = hi[i] = 0;
    extent[i] = hi[i] - samples.lo[i];
  }
  samples.cell = cellSide(mesh, extent, all.size());
  samples.perCell = 1 / samples.cell;
  for (int i = 0; i < 3; i++) samples.dims[i] = int(extent[i] / samples.cell) + 1;
  const size_t cells = size_t(samples.dims[0]) * size_t(samples.dims[1]) * size_t(samples.dims[2]);
  std::vector<uint32_t> cellOf(all.size());
  samples.start.assign(cells + 1, 0);
  for (size_t j = 0; j < all.size(); j++) {
    int at[3];
    for (int i = 0; i < 3; i++) at[i] = samples.axis(all[j][i], i);
    cellOf[j] = uint32_t(samples.cellOf(at));
    samples.start[cellOf[j] + 1]++;
  }
  for (size_t c = 0; c < cells; c++) samples.start[c + 1] += samples.start[c];
  std::vector<uint32_t> next(samples.start.begin(), samples.start.end() - 1);
  samples.points.resize(all.size());
  for (size_t j = 0; j < all.size(); j++) samples.points[next[cellOf[j]]++] = all[j];
}
