// What a removal of the decimation's triangle pass leaves of the input,
// bounded: the bound each triangle carries, handed on from the old
// triangles to the fill, the input points the pass took away, held by the
// triangles near them and measured when the bound alone would refuse, and
// the input border each new border side stands for.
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
// measured on the points it took away (below). The local test of the fan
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

// A convex polygon in the loop's plane: the piece two triangles share.
struct Piece {
  int n = 0;
  double p[12][2];
};

// The piece of the plane that two triangles seen along the normal share.
Piece overlap(const Flat &t, const Flat &c) {
  Piece pieces[2];
  Piece *in = &pieces[0], *out = &pieces[1];
  in->n = 3;
  for (int k = 0; k < 3; k++) in->p[k][0] = t.x[k][0], in->p[k][1] = t.x[k][1];
  double sign = c.area < 0 ? -1 : 1;
  for (int e = 0; e < 3 && in->n > 0; e++) {
    const double *a = c.x[e], *b = c.x[(e + 1) % 3];
    // Each corner's side once, and a corner kept without a branch (which
    // way it lies is not to be guessed).
    double sides[12];
    for (int i = 0; i < in->n; i++) {
      const double *q = in->p[i];
      sides[i] = sign * ((b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]));
    }
    out->n = 0;
    for (int i = 0; i < in->n && out->n < 10; i++) {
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
  return *in;
}

double areaOf(const Piece &piece) {
  double twice = 0;
  for (int i = 0; i < piece.n; i++) {
    const double *p = piece.p[i], *q = piece.p[(i + 1) % piece.n];
    twice += p[0] * q[1] - p[1] * q[0];
  }
  return std::fabs(twice) / 2;
}

bool boxesMeet(const Flat &a, const Flat &b) {
  for (int i = 0; i < 2; i++) {
    double alo = std::min({a.x[0][i], a.x[1][i], a.x[2][i]}),
           ahi = std::max({a.x[0][i], a.x[1][i], a.x[2][i]});
    double blo = std::min({b.x[0][i], b.x[1][i], b.x[2][i]}),
           bhi = std::max({b.x[0][i], b.x[1][i], b.x[2][i]});
    if (ahi < blo || bhi < alo) return false;
  }
  return true;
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
               std::span<double> bounds, std::vector<Flat> &all) {
  const Frame frame(loop.normal, loop.points.front());
  for (const Made &f : fill) all.push_back(frame.flat(f.points));
  std::span<const Flat> flats(all.data() + all.size() - fill.size(), fill.size());
  const float *s = loop.points.front(), *e = loop.points.back();
  int closing = loop.closed ? -1 : closingTriangle(loop, fill);
  Flat beyond;
  if (closing >= 0) beyond = frame.flat(s, loop.at, e);
  for (int t : loop.triangles) {
    const float *corners[3];
    mesh.corners(t, corners);
    const Flat old = frame.flat(corners);
    const float r = boundOf(mesh.tris[t].work);
    if (old.flat) {
      handWhole(corners, r, fill, bounds);
      continue;
    }
    double covered = 0;
    for (size_t k = 0; k < flats.size(); k++) {
      if (flats[k].flat || !boxesMeet(old, flats[k])) continue;
      Piece piece = overlap(old, flats[k]);
      if (piece.n < 3) continue;
      covered += areaOf(piece);
      double gap = 0;
      for (int i = 0; i < piece.n; i++)
        gap = std::max(gap, std::fabs(old.height(piece.p[i]) - flats[k].height(piece.p[i])));
      bounds[k] = std::max(bounds[k], r + gap);
    }
    if (closing >= 0 && !beyond.flat && boxesMeet(old, beyond)) {
      Piece piece = overlap(old, beyond);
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

// Points of the input the pass has taken away, each held by a triangle near
// it: what a removal is measured on when the bounds alone would refuse it.
// An input triangle stands for its surface by its centre and points between
// it and its corners and edges besides its corners (the distance to a fill
// bent across it can be largest inside it); the points are measured within
// a margin of the tolerance, for the surface between them.
constexpr double kSampleMargin = 0.9;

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

// The fill triangle nearest to p, with its distance; of two as near, the
// first. hint: one likely nearest, measured first so that the balls pass
// over more of the others, or -1.
size_t nearest(const double p[3], const std::vector<FillTriangle> &fill, int hint,
               double &distance) {
  size_t best = 0;
  distance = std::numeric_limits<double>::infinity();
  if (hint >= 0) {
    const double d = pointTriangleDistance(p, fill[size_t(hint)]);
    if (d <= distance) best = size_t(hint), distance = d; // not when no number
  }
  for (size_t k = 0; k < fill.size(); k++) {
    if (int(k) == hint && best == k) continue;
    if (fill[k].beyond(p, distance)) continue; // could not be nearer
    if (double d = pointTriangleDistance(p, fill[k]); d < distance || (d == distance && k < best))
      best = k, distance = d;
  }
  return best;
}

// For each of the points of a loop, the triangle of its fill it lies over
// seen along the loop's normal, when within the distance reach of it along
// the normal (so at most that far from it), or -1. The triangles are taken
// in turn over all points still without one: a branch a point and triangle
// costs more than the sums.
void under(const Frame &frame, std::span<const Flat> flats, std::span<const Point> points,
           double reach, Held &held, std::span<int> over) {
  const size_t n = points.size();
  held.qx.resize(n), held.qy.resize(n), held.qh.resize(n);
  double *qx = held.qx.data(), *qy = held.qy.data(), *qh = held.qh.data();
  for (size_t j = 0; j < n; j++) {
    const Point &p = points[j];
    const double d[3] = {p[0] - frame.o[0], p[1] - frame.o[1], p[2] - frame.o[2]};
    qx[j] = d[0] * frame.u[0] + d[1] * frame.u[1] + d[2] * frame.u[2];
    qy[j] = d[0] * frame.w[0] + d[1] * frame.w[1] + d[2] * frame.w[2];
    qh[j] = d[0] * frame.n[0] + d[1] * frame.n[1] + d[2] * frame.n[2];
    over[j] = -2; // not yet over any
  }
  for (size_t k = 0; k < flats.size(); k++) {
    const Flat &f = flats[k];
    if (f.flat) continue;
    const double sign = f.area < 0 ? -1 : 1;
    double ex[3], ey[3];
    for (int e = 0; e < 3; e++)
      ex[e] = f.x[(e + 1) % 3][0] - f.x[e][0], ey[e] = f.x[(e + 1) % 3][1] - f.x[e][1];
    for (size_t j = 0; j < n; j++) {
      // Every side read, without a branch: which way a point goes is not
      // to be guessed.
      bool inside = over[j] == -2;
      for (int e = 0; e < 3; e++)
        inside &= sign * (ex[e] * (qy[j] - f.x[e][1]) - ey[e] * (qx[j] - f.x[e][0])) >= 0;
      const double q[2] = {qx[j], qy[j]};
      const int found = std::fabs(qh[j] - f.height(q)) <= reach ? int(k) : -1;
      over[j] = inside ? found : over[j];
    }
  }
  for (size_t j = 0; j < n; j++) over[j] = std::max(over[j], -1);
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

// Calls visit(chunk, its number of points) for each chunk of the points a
// triangle holds (held >= 0), in order.
template <typename Visit>
void eachChunk(const Pool &pool, const Tri &tri, Visit visit) {
  uint32_t c = tri.heldAt;
  for (uint32_t left = uint32_t(tri.held); left > 0; c = pool.next[c]) {
    const uint32_t n = std::min(left, kChunk);
    visit(c, n);
    left -= n;
  }
}

// Appends the points an old triangle answers for: those it holds, or, for
// a triangle of the input, its samples.
void appendPoints(const Mesh &mesh, int t, std::vector<Point> &out) {
  const Tri &tri = mesh.tris[t];
  if (tri.held >= 0) {
    eachChunk(mesh.pool, tri, [&](uint32_t c, uint32_t n) {
      out.insert(out.end(), mesh.pool.chunk(c), mesh.pool.chunk(c) + n);
    });
    return;
  }
  const float *corners[3];
  mesh.corners(t, corners);
  samplesOf(corners, -1 - tri.held, out);
}

// Every point the removal takes away into held.moved, loop by loop (the
// coordinate's own with the first); held.loopAt: where each loop's begin,
// and their end.
void takePoints(const Mesh &mesh, const std::vector<Fan> &loops, Held &held) {
  held.moved.clear();
  held.loopAt.clear();
  for (size_t i = 0; i < loops.size(); i++) {
    held.loopAt.push_back(held.moved.size());
    if (i == 0) held.moved.push_back(pointAt(loops.front().at));
    for (int t : loops[i].triangles) appendPoints(mesh, t, held.moved);
  }
  held.loopAt.push_back(held.moved.size());
}

} // namespace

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

// Hands the bounds of the old triangles, and the points they held, on to
// the fill (starts: where each loop's fill begins in made, and its end),
// into held.bounds and held.targets. When every new bound is within the
// tolerance, each point goes to the new triangle it lies over when within
// the tolerance of it, else to the nearest (the bounds put one within it);
// otherwise each is measured and goes to the nearest one. False when a loop
// has no fill, a new border side strays, or a point lies farther than the
// tolerance allows.
bool decimation::handOver(const Mesh &mesh, const std::vector<Fan> &loops, int v,
                          const std::vector<Made> &made, const std::vector<size_t> &starts,
                          int mode, Held &held) {
  std::vector<double> &bounds = held.bounds;
  std::vector<Frame> &frames = held.frames;
  std::vector<Flat> &flats = held.flats;
  bounds.assign(made.size(), 0);
  frames.clear();
  flats.clear();
  for (size_t i = 0; i < loops.size(); i++) {
    std::span<const Made> fill(made.data() + starts[i], starts[i + 1] - starts[i]);
    if (fill.empty()) return false;
    frames.push_back(handLoop(mesh, loops[i], fill,
                              std::span<double>(bounds.data() + starts[i], fill.size()), flats));
  }
  const double limit = removedLimit();
  const bool any = (mode & ACCEPT_ANY) || limit < 0;
  if (!any && !bordersWithin(loops, v, limit, held)) return false;
  const bool within =
      any || std::all_of(bounds.begin(), bounds.end(), [&](double b) { return b <= limit; });
  std::vector<FillTriangle> &candidates = held.candidates;
  candidates.clear();
  for (const Made &m : made) candidates.emplace_back(m.points);
  takePoints(mesh, loops, held);
  std::vector<Point> &moved = held.moved;
  held.over.resize(moved.size());
  for (size_t i = 0; i < loops.size(); i++) {
    std::span<const Flat> loopFlats(flats.data() + starts[i], starts[i + 1] - starts[i]);
    const size_t a = held.loopAt[i], b = held.loopAt[i + 1];
    // Without the bounds, the triangle a point lies over only points to
    // its likely nearest.
    const double reach = any || !within ? std::numeric_limits<double>::infinity() : limit;
    under(frames[i], loopFlats, std::span<const Point>(moved.data() + a, b - a), reach, held,
          std::span<int>(held.over.data() + a, b - a));
    for (size_t j = a; j < b; j++)
      if (held.over[j] >= 0) held.over[j] += int(starts[i]);
  }
  // The new triangle each point goes to: false when one lies too far from
  // all.
  held.targets.resize(moved.size());
  for (size_t j = 0; j < moved.size(); j++) {
    const double q[3] = {moved[j][0], moved[j][1], moved[j][2]};
    double d;
    if (within) {
      held.targets[j] = uint32_t(held.over[j] >= 0 ? held.over[j] : nearest(q, candidates, -1, d));
      continue;
    }
    held.targets[j] = uint32_t(nearest(q, candidates, held.over[j], d));
    if (d > kSampleMargin * limit) return false;
  }
  return true;
}

// Room for every point the pass can take away (each input triangle's
// samples and each coordinate) and a half more for the chunks' slack, made
// at once: grown step by step it is copied at every step, into fresh
// memory.
void decimation::reservePool(Mesh &mesh) {
  size_t points = mesh.coords.size();
  for (const Tri &tri : mesh.tris)
    if (tri.held < 0) points += size_t(4 + std::popcount(unsigned(-1 - tri.held)));
  const size_t chunks = (points + points / 2) / kChunk + 1;
  mesh.pool.points.reserve(chunks * kChunk);
  mesh.pool.next.reserve(chunks);
}

void decimation::freePoints(Mesh &mesh, const Tri &tri) {
  if (tri.held <= 0) return;
  eachChunk(mesh.pool, tri, [&](uint32_t c, uint32_t) { mesh.pool.spare.push_back(c); });
}

namespace {

// A chunk for the points of a new triangle: the last freed, or a new one.
uint32_t takeChunk(Pool &pool) {
  if (!pool.spare.empty()) {
    const uint32_t c = pool.spare.back();
    pool.spare.pop_back();
    return c;
  }
  pool.points.resize(pool.points.size() + kChunk);
  pool.next.push_back(0);
  return uint32_t(pool.next.size() - 1);
}

} // namespace

// Moves the points the removal took away to the new triangles' chunks; at:
// each one's first chunk on return.
void decimation::movePoints(Mesh &mesh, size_t made, Held &held, std::vector<size_t> &at,
                            std::vector<size_t> &counts) {
  Pool &pool = mesh.pool;
  counts.assign(made, 0);
  for (uint32_t k : held.targets) counts[k]++;
  at.assign(made, 0);
  std::vector<uint32_t> &chunks = held.chunks; // each new triangle's, in order
  std::vector<size_t> &first = held.firstChunk;
  chunks.clear();
  first.resize(made);
  for (size_t k = 0; k < made; k++) {
    first[k] = chunks.size();
    for (size_t n = 0; n < counts[k]; n += kChunk) {
      const uint32_t c = takeChunk(pool);
      if (n > 0) pool.next[chunks.back()] = c;
      chunks.push_back(c);
    }
    if (counts[k] > 0) at[k] = chunks[first[k]];
  }
  std::vector<size_t> &written = held.written;
  written.assign(made, 0);
  for (size_t n = 0; n < held.targets.size(); n++) {
    const uint32_t k = held.targets[n];
    const size_t i = written[k]++;
    pool.chunk(chunks[first[k] + i / kChunk])[i % kChunk] = held.moved[n];
  }
}
