// The triangle pass of the decimation over a group, on a flat copy of its
// range: the triangles as index triples with their neighbours across each
// edge, the coordinates' positions and the triangles on each, the points
// the removals took away in one pool, and the candidates in a binary heap.
// The removals follow the rules of the linked records' removal
// (decimate_loop.h) and the result is written back at the end through the
// mesh library's own calls: walking linked neighbour and use records,
// linking each new triangle and allocating records for every step cost
// more than the rest of the pass together.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decimate_loop.h"
#include "ikot.h"
#include "kpg_msg.h"

namespace {

using namespace decimation;

using Point = std::array<float, 3>;
using Fan = Loop<int>;

// No triangle across an edge: a border, or an edge that more than two
// triangles share (a fan ends at either).
constexpr int NONE = -1;
constexpr int SHARED = -2;

// A triangle of the copy; object -1 once it is removed.
struct Tri {
  int coords[3];
  int across[3];   // the triangle across the edge from corner k to k + 1 in a fan
  int vertices[3]; // into Mesh::vertices
  uint32_t work;   // MARK, and the bits of its bound (below)
  uint32_t heldAt; // its first held point in the pool
  int32_t held;    // how many it holds; negative: an input triangle, standing for
                   // itself, -1 - the edges whose middles it takes (samplesOf)
  int32_t object;  // into Mesh::objects
  float normal[3];
};

// The points removals took away, each triangle's in one stretch: a buffer
// filled without being cleared first (fresh memory costs).
struct Pool {
  std::unique_ptr<Point[]> points;
  size_t size = 0, room = 0;

  Point *data() const { return points.get(); }
  void reserve(size_t n) {
    if (n <= room) return;
    std::unique_ptr<Point[]> grown = std::make_unique_for_overwrite<Point[]>(n);
    std::copy_n(points.get(), size, grown.get());
    points = std::move(grown);
    room = n;
  }
};

// Where a coordinate's triangles lie among Mesh::slots.
struct Incident {
  uint32_t at, count, room;
};

struct Mesh {
  std::vector<Tri> tris;
  std::vector<kotTriangle *> sources; // the input's records by index; null once removed
  std::vector<int> free;              // indices of removed triangles, for reuse
  std::vector<kotTriangle *> gone;    // input triangles removed
  long live = 0;
  // Coordinates: those of the octree first, in its order.
  std::vector<kotCoord *> coords;
  std::vector<void *> coordWork; // their own work words, put back at the end
  std::vector<Point> positions;
  std::vector<Incident> incident;
  std::vector<int> slots;
  std::vector<kotVertex *> vertices;
  std::vector<int32_t> vertexWork;
  std::vector<uint8_t> coloured;
  std::vector<kotObject *> objects;
  int lastObject = 0; // of the last triangle copied
  Pool pool;
  size_t garbage = 0; // points of the pool no triangle holds any more

  const float *position(int c) const { return positions[c].data(); }
  const float *corners(int t, const float *p[3]) const {
    const Tri &tri = tris[t];
    for (int k = 0; k < 3; k++) p[k] = position(tri.coords[k]);
    return tri.normal;
  }
};

int cornerOn(const int coords[3], int c) {
  for (int k = 0; k < 3; k++)
    if (coords[k] == c) return k;
  return -1;
}

// A triangle of a fill, before it is made: its corners as slots of its
// loop's polygon, and what the triangle will be.
struct Made {
  int slots[3];
  int coords[3];
  int vertices[3];
  const float *points[3];
  int loop;
};

// What a removal leaves of the input, bounded. Every triangle of a pass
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
float boundOf(uint32_t work) { return std::bit_cast<float>(work & ~MARK); }

// The bound as a float no smaller than it.
uint32_t boundBits(double bound) {
  float f = static_cast<float>(bound);
  if (double(f) < bound) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return std::bit_cast<uint32_t>(f);
}

double square(double x) { return x * x; }

// A triangle of a fill as the distances to it read it: its corners and its
// edge vectors, worked out once for all the points handed over.
struct FillTriangle {
  const float *a, *b, *c;
  double ab[3], ac[3], bc[3];
  double centre[3], radius = 0; // a ball holding the triangle
  explicit FillTriangle(const float *const p[3]) : a(p[0]), b(p[1]), c(p[2]) {
    for (int i = 0; i < 3; i++) {
      ab[i] = double(b[i]) - a[i], ac[i] = double(c[i]) - a[i], bc[i] = double(c[i]) - b[i];
      centre[i] = (double(a[i]) + b[i] + c[i]) / 3;
    }
    for (const float *p : {a, b, c})
      radius = std::max(radius, std::sqrt(square(p[0] - centre[0]) + square(p[1] - centre[1]) +
                                          square(p[2] - centre[2])));
  }
  // Whether p lies clearly farther than d from the triangle: beyond its ball
  // by more than d, with room for the rounding of either distance.
  bool beyond(const double p[3], double d) const {
    const double q = square(p[0] - centre[0]) + square(p[1] - centre[1]) + square(p[2] - centre[2]);
    const double reach = (radius + d) * (1 + 1e-9) + 1e-30;
    return q > reach * reach;
  }
};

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

// A triangle seen along the loop's normal: its corners in the plane, its
// signed area, and its height above the plane as a linear function there.
struct Flat {
  double x[3][2];
  double area = 0;
  double h0 = 0, hx = 0, hy = 0;
  bool flat = false; // no height function: seen edge on
  double height(const double q[2]) const { return h0 + hx * q[0] + hy * q[1]; }
};

// The loop's plane: an origin and three orthonormal directions, the last
// its normal.
struct Frame {
  double o[3], u[3], w[3], n[3];
  Frame(const double normal[3], const float *origin) {
    for (int i = 0; i < 3; i++) o[i] = origin[i], n[i] = normal[i];
    int k = std::fabs(n[0]) < std::fabs(n[1]) ? (std::fabs(n[0]) < std::fabs(n[2]) ? 0 : 2)
                                              : (std::fabs(n[1]) < std::fabs(n[2]) ? 1 : 2);
    double axis[3] = {0, 0, 0};
    axis[k] = 1;
    cross(n, axis, u);
    double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double &x : u) x /= l;
    cross(n, u, w);
  }
  static void cross(const double a[3], const double b[3], double c[3]) {
    c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2],
    c[2] = a[0] * b[1] - a[1] * b[0];
  }
  Flat flat(const float *a, const float *b, const float *c) const {
    Flat f;
    double h[3];
    const float *p[3] = {a, b, c};
    double extent = 0;
    for (int k = 0; k < 3; k++) {
      double d[3] = {p[k][0] - o[0], p[k][1] - o[1], p[k][2] - o[2]};
      f.x[k][0] = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
      f.x[k][1] = d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
      h[k] = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    }
    double e1[2] = {f.x[1][0] - f.x[0][0], f.x[1][1] - f.x[0][1]},
           e2[2] = {f.x[2][0] - f.x[0][0], f.x[2][1] - f.x[0][1]};
    for (int k = 0; k < 3; k++)
      extent = std::max({extent, square(f.x[k][0] - f.x[(k + 1) % 3][0]) +
                                     square(f.x[k][1] - f.x[(k + 1) % 3][1])});
    double twice = e1[0] * e2[1] - e1[1] * e2[0];
    f.area = twice / 2;
    f.flat = !(std::fabs(twice) > 1e-12 * extent);
    if (!f.flat) {
      f.hx = ((h[1] - h[0]) * e2[1] - (h[2] - h[0]) * e1[1]) / twice;
      f.hy = (e1[0] * (h[2] - h[0]) - e2[0] * (h[1] - h[0])) / twice;
      f.h0 = h[0] - f.hx * f.x[0][0] - f.hy * f.x[0][1];
    }
    return f;
  }
  Flat flat(const float *const p[3]) const { return flat(p[0], p[1], p[2]); }
  void point(const double q[2], double h, double p[3]) const {
    for (int i = 0; i < 3; i++) p[i] = o[i] + q[0] * u[i] + q[1] * w[i] + h * n[i];
  }
};

// The piece of the plane that two triangles seen along the normal share.
Piece overlap(const Flat &t, const Flat &c) {
  Piece in;
  in.n = 3;
  for (int k = 0; k < 3; k++) in.p[k][0] = t.x[k][0], in.p[k][1] = t.x[k][1];
  double sign = c.area < 0 ? -1 : 1;
  for (int e = 0; e < 3 && in.n > 0; e++) {
    const double *a = c.x[e], *b = c.x[(e + 1) % 3];
    auto side = [&](const double *q) {
      return sign * ((b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]));
    };
    Piece out;
    for (int i = 0; i < in.n && out.n < 10; i++) {
      const double *p = in.p[i], *q = in.p[(i + 1) % in.n];
      double sp = side(p), sq = side(q);
      if (sp >= 0) out.p[out.n][0] = p[0], out.p[out.n++][1] = p[1];
      if ((sp >= 0) != (sq >= 0)) {
        double f = sp / (sp - sq);
        out.p[out.n][0] = p[0] + f * (q[0] - p[0]), out.p[out.n++][1] = p[1] + f * (q[1] - p[1]);
      }
    }
    in = out;
  }
  return in;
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

// The border sides made so far, each with the input border points it
// replaced, in order from the side's smaller coordinate to its larger.
using Chains = std::unordered_map<uint64_t, std::vector<Point>>;

uint64_t sideKey(int a, int b) {
  return uint64_t(uint32_t(std::min(a, b))) << 32 | uint32_t(std::max(a, b));
}

// Lists of one hand-over, kept for the next.
struct Held {
  Chains chains;
  std::vector<Point> border; // the input border a new side replaces
  std::vector<double> bounds;
  std::vector<Frame> frames;
  std::vector<Flat> flats;
  std::vector<FillTriangle> candidates;
  std::vector<uint32_t> targets; // the new triangle each point goes to, in order
  std::vector<Point> taken;      // the points of an input triangle
};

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

// The fill triangle nearest to p, with its distance.
size_t nearest(const double p[3], const std::vector<FillTriangle> &fill, double &distance) {
  size_t best = 0;
  distance = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < fill.size(); k++) {
    if (k > 0 && fill[k].beyond(p, distance)) continue; // could not be nearer
    if (double d = pointTriangleDistance(p, fill[k]); d < distance) best = k, distance = d;
  }
  return best;
}

// The triangle of a loop's fill that a point lies over seen along the
// loop's normal, within the distance reach of it along the normal (so at
// most that far from it), or -1.
int under(const Frame &frame, std::span<const Flat> flats, const Point &p, double reach) {
  double d[3] = {p[0] - frame.o[0], p[1] - frame.o[1], p[2] - frame.o[2]};
  double q[2] = {d[0] * frame.u[0] + d[1] * frame.u[1] + d[2] * frame.u[2],
                 d[0] * frame.w[0] + d[1] * frame.w[1] + d[2] * frame.w[2]};
  for (size_t k = 0; k < flats.size(); k++) {
    const Flat &f = flats[k];
    double sign = f.area < 0 ? -1 : 1;
    bool inside = !f.flat;
    for (int e = 0; e < 3 && inside; e++) {
      const double *a = f.x[e], *b = f.x[(e + 1) % 3];
      inside = sign * ((b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0])) >= 0;
    }
    if (inside) {
      double h = d[0] * frame.n[0] + d[1] * frame.n[1] + d[2] * frame.n[2];
      return std::fabs(h - f.height(q)) <= reach ? static_cast<int>(k) : -1;
    }
  }
  return -1;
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

Point pointAt(const float *p) { return {p[0], p[1], p[2]}; }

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

// Files the input border each open loop's new side replaced under that side
// (the loops of one coordinate cut at two creases share their sides, so all
// are read before any is changed).
void keepBorders(const std::vector<Fan> &loops, int v, Held &held) {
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

// The points an old triangle answers for: those it holds, or, for a
// triangle of the input, its samples.
std::span<const Point> pointsOf(const Mesh &mesh, int t, std::vector<Point> &taken) {
  const Tri &tri = mesh.tris[t];
  if (tri.held >= 0) return {mesh.pool.data() + tri.heldAt, size_t(tri.held)};
  const float *corners[3];
  mesh.corners(t, corners);
  taken.clear();
  samplesOf(corners, -1 - tri.held, taken);
  return taken;
}

// Calls f(loop, point) for every point the removal takes away, loop by
// loop (the coordinate's own with the first): the hand-over and the moving
// of the points meet them in one order. False as soon as f says so.
template <typename F>
bool eachPointTaken(const Mesh &mesh, const std::vector<Fan> &loops, std::vector<Point> &taken,
                    F f) {
  for (size_t i = 0; i < loops.size(); i++) {
    if (i == 0 && !f(i, pointAt(loops.front().at))) return false;
    for (int t : loops[i].triangles)
      for (const Point &p : pointsOf(mesh, t, taken))
        if (!f(i, p)) return false;
  }
  return true;
}

// Hands the bounds of the old triangles, and the points they held, on to
// the fill (starts: where each loop's fill begins in made, and its end),
// into held.bounds and held.targets. When every new bound is within the
// tolerance, each point goes to the new triangle it lies over when within
// the tolerance of it, else to the nearest (the bounds put one within it);
// otherwise each is measured and goes to the nearest one. False when a loop
// has no fill, a new border side strays, or a point lies farther than the
// tolerance allows.
bool handOver(const Mesh &mesh, const std::vector<Fan> &loops, int v, const std::vector<Made> &made,
              const std::vector<size_t> &starts, int mode, Held &held) {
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
  held.targets.clear();
  // The new triangle a point goes to: false when it lies too far from all.
  return eachPointTaken(mesh, loops, held.taken, [&](size_t i, const Point &p) {
    std::span<const Flat> loopFlats(flats.data() + starts[i], starts[i + 1] - starts[i]);
    const double q[3] = {p[0], p[1], p[2]};
    double d;
    if (within) {
      int k = any ? under(frames[i], loopFlats, p, std::numeric_limits<double>::infinity())
                  : under(frames[i], loopFlats, p, limit);
      held.targets.push_back(uint32_t(k >= 0 ? starts[i] + k : nearest(q, candidates, d)));
      return true;
    }
    size_t k = nearest(q, candidates, d);
    if (!any && d > kSampleMargin * limit) return false;
    held.targets.push_back(uint32_t(k));
    return true;
  });
}

// ---------------------------------------------------------------------------
// The copy. While the pass runs, the work words of the range's coordinates,
// vertices and triangles hold their indices in it; the coordinates' and
// vertices' own are put back at the end.
// ---------------------------------------------------------------------------

int coordIndex(Mesh &mesh, kotCoord *c) {
  const intptr_t i = reinterpret_cast<intptr_t>(c->work);
  if (i >= 0 && i < intptr_t(mesh.coords.size()) && mesh.coords[i] == c) return int(i);
  // A coordinate outside the octree.
  mesh.coords.push_back(c);
  mesh.coordWork.push_back(c->work);
  mesh.positions.push_back(pointAt(c->position));
  c->work = reinterpret_cast<void *>(intptr_t(mesh.coords.size() - 1));
  return int(mesh.coords.size() - 1);
}

int vertexIndex(Mesh &mesh, kotVertex *v) {
  const int32_t i = v->work;
  if (i >= 0 && i < int32_t(mesh.vertices.size()) && mesh.vertices[i] == v) return i;
  mesh.vertices.push_back(v);
  mesh.vertexWork.push_back(v->work);
  mesh.coloured.push_back((v->format & KOT_FORMAT_COLOUR) != 0);
  v->work = int32_t(mesh.vertices.size() - 1);
  return v->work;
}

int objectIndex(Mesh &mesh, kotObject *object) {
  auto at = std::find(mesh.objects.begin(), mesh.objects.end(), object);
  if (at != mesh.objects.end()) return int(at - mesh.objects.begin());
  mesh.objects.push_back(object);
  return int(mesh.objects.size() - 1);
}

void copyCoords(kotGroup *group, Mesh &mesh) {
  ikotEachCoord(group, [&](kotCoord *c) { coordIndex(mesh, c); });
}

void copyTriangle(Mesh &mesh, kotTriangle *t) {
  if (t->work < mesh.sources.size() && mesh.sources[t->work] == t) return; // copied
  if (mesh.objects.empty() || mesh.objects[mesh.lastObject] != t->object)
    mesh.lastObject = objectIndex(mesh, t->object);
  Tri tri{};
  for (int k = 0; k < 3; k++) {
    tri.coords[k] = coordIndex(mesh, t->vertices[k]->coord);
    tri.vertices[k] = vertexIndex(mesh, t->vertices[k]);
    tri.across[k] = NONE;
    tri.normal[k] = t->normal[k];
  }
  tri.held = -1;
  tri.object = mesh.lastObject;
  t->work = uint32_t(mesh.tris.size());
  mesh.tris.push_back(tri);
  mesh.sources.push_back(t);
  mesh.live++;
}

void copyTriangles(kotGroup *group, float range, Mesh &mesh) {
  const uint32_t n = kotGroupCountTriangles(group, range);
  mesh.tris.reserve(n);
  mesh.sources.reserve(n);
  mesh.vertices.reserve(mesh.coords.size());
  mesh.vertexWork.reserve(mesh.coords.size());
  mesh.coloured.reserve(mesh.coords.size());
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t; t = kotTriangleGetNext(range, t))
    copyTriangle(mesh, t);
}

// Calls f(t) for every triangle of the range on coordinate c.
template <typename F>
void eachTriangleOn(kotCoord *c, float range, F f) {
  for (kotVertex *q = c->vertices; q; q = q->next)
    for (kotUse *u = kotUseFind(q->uses, KOT_USE_TRIANGLE); u;
         u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
      auto *t = static_cast<kotTriangle *>(u->primitive);
      if (ikotInRange(t->object, range)) f(t);
    }
}

// The triangles a pass over a few candidates can meet: those on the
// candidates and on their neighbours. A removal joins only coordinates
// that were neighbours of a candidate, so every fan is collected, and
// every side looked for, among triangles all on the copy; the copy's
// triangles at its rim end fans there, but no fan reaches them.
void copyAround(const std::vector<kotCoord *> &candidates, float range, Mesh &mesh) {
  for (kotCoord *c : candidates) coordIndex(mesh, c);
  for (kotCoord *c : candidates)
    eachTriangleOn(c, range, [&](kotTriangle *t) {
      for (kotVertex *v : t->vertices) coordIndex(mesh, v->coord);
    });
  const size_t near = mesh.coords.size();
  for (size_t i = 0; i < near; i++)
    eachTriangleOn(mesh.coords[i], range, [&](kotTriangle *t) { copyTriangle(mesh, t); });
}

bool names(const Tri &tri, int t) {
  return tri.across[0] == t || tri.across[1] == t || tri.across[2] == t;
}

// The neighbours a fan walks to: across an edge with the same vertices at
// both ends, wound the other way, in the same object. An edge with more
// than one such neighbour ends the fans there.
void copyNeighbours(Mesh &mesh) {
  const int count = int(mesh.tris.size());
  for (int i = 0; i < count; i++)
    for (const kotNeighbour *n = mesh.sources[i]->neighbours; n; n = n->next) {
      if (n->flags != 0 || n->edge > 2) continue;
      const uint32_t j = n->triangle->work;
      int &across = mesh.tris[i].across[n->edge];
      across =
          across == NONE && j < uint32_t(count) && mesh.sources[j] == n->triangle ? int(j) : SHARED;
    }
  for (int i = 0; i < count; i++)
    for (int &across : mesh.tris[i].across)
      if (across >= 0 && !names(mesh.tris[across], i)) across = SHARED;
  for (int i = 0; i < count; i++) {
    Tri &tri = mesh.tris[i];
    int edges = 0;
    for (int k = 0; k < 3; k++)
      if (tri.across[k] < 0 || tri.across[k] > i) edges |= 1 << k;
    tri.held = -1 - edges;
  }
}

void listIncident(Mesh &mesh) {
  mesh.incident.assign(mesh.coords.size(), Incident{0, 0, 2});
  for (const Tri &tri : mesh.tris)
    for (int c : tri.coords) mesh.incident[c].room++;
  uint32_t at = 0;
  for (Incident &inc : mesh.incident) inc.at = at, at += inc.room;
  mesh.slots.resize(at);
  for (int t = 0; t < int(mesh.tris.size()); t++)
    for (int c : mesh.tris[t].coords) {
      Incident &inc = mesh.incident[c];
      mesh.slots[inc.at + inc.count++] = t;
    }
}

void addIncident(Mesh &mesh, int c, int t) {
  Incident &inc = mesh.incident[c];
  if (inc.count == inc.room) { // moved to the end, with room to grow
    const uint32_t at = uint32_t(mesh.slots.size());
    mesh.slots.resize(at + 2 * inc.room);
    std::copy_n(mesh.slots.begin() + inc.at, inc.count, mesh.slots.begin() + at);
    inc.at = at;
    inc.room *= 2;
  }
  mesh.slots[inc.at + inc.count++] = t;
}

void dropIncident(Mesh &mesh, int c, int t) {
  Incident &inc = mesh.incident[c];
  int *first = mesh.slots.data() + inc.at, *last = first + inc.count;
  int *at = std::find(first, last, t);
  if (at == last) return;
  std::copy(at + 1, last, at);
  inc.count--;
}

// Copies the range, or only what the candidates can reach when they are
// few (a pass that removes little would spend its time on the copy).
void copyRange(kotGroup *group, float range, const std::vector<kotCoord *> &candidates, bool whole,
               Mesh &mesh) {
  if (whole || candidates.size() > group->coordinates / 8) {
    copyCoords(group, mesh);
    copyTriangles(group, range, mesh);
  } else {
    copyAround(candidates, range, mesh);
  }
  copyNeighbours(mesh);
  listIncident(mesh);
}

// Deletes the input's removed triangles, makes the new ones, and puts the
// work words back: kept input triangles 0, new ones their bound, as the
// linked removal leaves them.
void writeBack(kotGroup *group, Mesh &mesh) {
  for (kotTriangle *t : mesh.gone) kotTriangleDelete(t);
  for (size_t i = 0; i < mesh.tris.size(); i++) {
    const Tri &tri = mesh.tris[i];
    if (tri.object < 0) continue;
    if (i < mesh.sources.size() && mesh.sources[i]) {
      mesh.sources[i]->work = 0;
      continue;
    }
    kotTriangle *t =
        kotObjectAddTriangle(group, mesh.objects[tri.object], mesh.vertices[tri.vertices[0]],
                             mesh.vertices[tri.vertices[1]], mesh.vertices[tri.vertices[2]]);
    if (t) t->work = tri.work & ~MARK;
  }
  for (size_t i = 0; i < mesh.coords.size(); i++) mesh.coords[i]->work = mesh.coordWork[i];
  for (size_t i = 0; i < mesh.vertices.size(); i++) mesh.vertices[i]->work = mesh.vertexWork[i];
}

// ---------------------------------------------------------------------------
// Fans
// ---------------------------------------------------------------------------

int fanNeighbour(const Mesh &mesh, int t, int edge) {
  const int n = mesh.tris[t].across[edge];
  return n >= 0 && !(mesh.tris[n].work & MARK) ? n : NONE;
}

void addCorner(const Mesh &mesh, Fan &loop, int t, int k) {
  const Tri &tri = mesh.tris[t];
  loop.polygon.push_back(mesh.vertices[tri.vertices[k]]);
  loop.ring.push_back(tri.coords[k]);
  loop.ringVertices.push_back(tri.vertices[k]);
  loop.points.push_back(mesh.position(tri.coords[k]));
}

int cornerOf(const Mesh &mesh, int t, int v) { return cornerOn(mesh.tris[t].coords, v); }

// The fan is walked one way from t, then the other, straight into the
// loop's own list (the first walk reversed in place).
void collectFan(Mesh &mesh, int t, int v, Fan &loop) {
  mesh.tris[t].work |= MARK;
  for (int c = t;;) {
    const int n = fanNeighbour(mesh, c, cornerOf(mesh, c, v));
    if (n < 0) break;
    mesh.tris[n].work |= MARK;
    loop.triangles.push_back(n);
    c = n;
  }
  const int farFirst = loop.triangles.empty() ? t : loop.triangles.back();
  std::reverse(loop.triangles.begin(), loop.triangles.end());
  loop.triangles.push_back(t);
  for (int c = t;;) {
    const int edge = (cornerOf(mesh, c, v) + 2) % 3;
    const int n = fanNeighbour(mesh, c, edge);
    if (n < 0) {
      loop.closed = mesh.tris[c].across[edge] == farFirst && (farFirst != t || c != t);
      break;
    }
    mesh.tris[n].work |= MARK;
    loop.triangles.push_back(n);
    c = n;
  }
  loop.centre = mesh.vertices[mesh.tris[t].vertices[cornerOf(mesh, t, v)]];
  loop.at = mesh.position(v);
  const int f1 = loop.triangles.front();
  addCorner(mesh, loop, f1, (cornerOf(mesh, f1, v) + 1) % 3);
  for (int c : loop.triangles) addCorner(mesh, loop, c, (cornerOf(mesh, c, v) + 2) % 3);
}

// Whether triangle t can start a fan around v: not in one yet, and not on
// v through a coloured vertex.
bool startsFan(const Mesh &mesh, int t, int v) {
  const Tri &tri = mesh.tris[t];
  return !(tri.work & MARK) && !mesh.coloured[tri.vertices[cornerOn(tri.coords, v)]];
}

// The fans of the coordinate, evaluated into work.loops; false when one
// refuses.
bool collectLoops(Mesh &mesh, int v, int mode, Loops<int> &work) {
  std::vector<Fan> &loops = work.loops;
  const Incident &inc = mesh.incident[v];
  bool refused = false;
  for (uint32_t i = 0; i < inc.count && !refused; i++) {
    const int t = mesh.slots[inc.at + i];
    if (!startsFan(mesh, t, v)) continue;
    Fan &loop = work.next();
    collectFan(mesh, t, v, loop);
    if (loop.closed) {
      if (loop.polygon.front() != loop.polygon.back()) refused = true;
      loop.popBack();
    } else if (loops.size() > 1) {
      const int a = loops.front().ring.front(), b = loops.front().ring.back();
      const int c = loop.ring.front(), d = loop.ring.back();
      if (!((a == c && b == d) || (a == d && b == c))) refused = true;
    }
  }
  if (refused || loops.empty()) return false;
  return finishLoops(loops, mode, [&](int t, const float *p[3]) { return mesh.corners(t, p); });
}

void release(Mesh &mesh, Loops<int> &work) {
  for (Fan &loop : work.loops)
    for (int t : loop.triangles) mesh.tris[t].work &= ~MARK;
  work.recycle();
}

// ---------------------------------------------------------------------------
// Filling a hole: ears clipped off the loop seen along its normal, the
// shortest cut first. An ear is cut only when its corner turns the loop's
// way, its triangle (of the vertices' own coordinates) faces the normal,
// and no other corner of the loop lies in it or beyond its cut; a loop with
// no such ear, or on a coordinate twice, is not filled (as a strict
// triangulation refuses it). Loops above kSmallFill corners are clipped by
// the mesh library's ear clipping of 2-D points.
// ---------------------------------------------------------------------------

constexpr int kSmallFill = 32;

struct FillScratch {
  std::vector<std::array<double, 2>> p;
  std::vector<std::array<int, 3>> ears;
  std::vector<int> sorted;
};

bool faces(const Fan &loop, int a, int b, int c) {
  float n[3];
  kotVectorNormalOf3(n, loop.points[a], loop.points[b], loop.points[c]);
  return n[0] * loop.normal[0] + n[1] * loop.normal[1] + n[2] * loop.normal[2] > 0;
}

bool repeats(const std::vector<int> &ring, std::vector<int> &sorted) {
  sorted.assign(ring.begin(), ring.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

double turn2(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

double distance2(const double *a, const double *b) {
  return square(b[0] - a[0]) + square(b[1] - a[1]);
}

// Whether a-b-c turns the way `sense` gives by more than the rounding of a
// straight run.
bool convex(double sense, const double *a, const double *b, const double *c) {
  const double t = sense * turn2(a, b, c);
  return t > 0 && t * t > 1e-24 * distance2(a, b) * distance2(b, c);
}

// Whether segments a-c and q-r cross properly.
bool crosses(const double *a, const double *c, const double *q, const double *r) {
  const double d1 = turn2(a, c, q), d2 = turn2(a, c, r), d3 = turn2(q, r, a), d4 = turn2(q, r, c);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

struct SmallLoop {
  const double (*p)[2];
  double sense;
  int prev[kSmallFill], next[kSmallFill];

  // Whether a corner of the loop other than a, b, c lies in the triangle
  // a-b-c (or on it), or an edge of the loop crosses its cut a-c.
  bool blocked(int a, int b, int c) const {
    for (int r = next[c]; r != a; r = next[r]) {
      const double *q = p[r];
      if (sense * turn2(p[a], p[b], q) >= 0 && sense * turn2(p[b], p[c], q) >= 0 &&
          sense * turn2(p[c], p[a], q) >= 0)
        return true;
      if (next[r] != a && crosses(p[a], p[c], q, p[next[r]])) return true;
    }
    return false;
  }
};

bool clipSmall(const Fan &loop, FillScratch &s, double sense) {
  const int m = int(loop.ring.size());
  SmallLoop e{reinterpret_cast<const double(*)[2]>(s.p.data()), sense, {}, {}};
  for (int i = 0; i < m; i++) e.prev[i] = (i + m - 1) % m, e.next[i] = (i + 1) % m;
  int first = 0;
  for (int left = m; left > 3; left--) {
    int best = -1;
    double bestCut = std::numeric_limits<double>::infinity();
    for (int n = 0, b = first; n < left; n++, b = e.next[b]) {
      const int a = e.prev[b], c = e.next[b];
      const double cut = distance2(e.p[a], e.p[c]);
      if (cut < bestCut && convex(sense, e.p[a], e.p[b], e.p[c]) && faces(loop, a, b, c) &&
          !e.blocked(a, b, c))
        best = b, bestCut = cut;
    }
    if (best < 0) return false;
    const int a = e.prev[best], c = e.next[best];
    s.ears.push_back({a, best, c});
    e.next[a] = c, e.prev[c] = a;
    if (first == best) first = c;
  }
  const int a = e.prev[first], c = e.next[first];
  if (!convex(sense, e.p[a], e.p[first], e.p[c]) || !faces(loop, a, first, c)) return false;
  s.ears.push_back({a, first, c});
  return true;
}

bool clipLarge(const Fan &loop, FillScratch &s) {
  const int m = int(loop.ring.size());
  s.ears.resize(m - 2);
  if (kotPolygon2ClipEars(m, reinterpret_cast<const double(*)[2]>(s.p.data()),
                          reinterpret_cast<int(*)[3]>(s.ears.data())) != m - 2)
    return false;
  return std::all_of(s.ears.begin(), s.ears.end(),
                     [&](const std::array<int, 3> &t) { return faces(loop, t[0], t[1], t[2]); });
}

// The fill of loop number li appended to made; false when it cannot be
// filled.
bool fillLoop(const Fan &loop, int li, FillScratch &s, std::vector<Made> &made) {
  const int m = int(loop.ring.size());
  if (m < 3 || repeats(loop.ring, s.sorted)) return false;
  const Frame frame(loop.normal, loop.points.front());
  s.p.resize(m);
  double twice = 0;
  for (int i = 0; i < m; i++) {
    const float *q = loop.points[i];
    const double d[3] = {q[0] - frame.o[0], q[1] - frame.o[1], q[2] - frame.o[2]};
    s.p[i] = {d[0] * frame.u[0] + d[1] * frame.u[1] + d[2] * frame.u[2],
              d[0] * frame.w[0] + d[1] * frame.w[1] + d[2] * frame.w[2]};
  }
  for (int i = 0; i < m; i++) twice += turn2(s.p[0].data(), s.p[i].data(), s.p[(i + 1) % m].data());
  if (!(twice != 0) || !std::isfinite(twice)) return false;
  s.ears.clear();
  if (!(m <= kSmallFill ? clipSmall(loop, s, twice > 0 ? 1 : -1) : clipLarge(loop, s)))
    return false;
  for (const std::array<int, 3> &ear : s.ears) {
    Made t;
    for (int k = 0; k < 3; k++) {
      t.slots[k] = ear[k];
      t.coords[k] = loop.ring[ear[k]];
      t.vertices[k] = loop.ringVertices[ear[k]];
      t.points[k] = loop.points[ear[k]];
    }
    t.loop = li;
    made.push_back(t);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Making the removal
// ---------------------------------------------------------------------------

// Whether slots i -> j of a loop are a side of its polygon (of an old
// triangle) rather than a side the fill makes anew.
bool polygonSide(const Fan &loop, int i, int j) {
  return j == i + 1 || (loop.closed && j == 0 && i == int(loop.ring.size()) - 1);
}

// Whether a triangle that stays has an edge on coordinates a and b.
bool edgeStays(const Mesh &mesh, int a, int b) {
  if (mesh.incident[b].count < mesh.incident[a].count) std::swap(a, b);
  const Incident &inc = mesh.incident[a];
  for (uint32_t i = 0; i < inc.count; i++) {
    const Tri &t = mesh.tris[mesh.slots[inc.at + i]];
    if (!(t.work & MARK) && cornerOn(t.coords, b) >= 0) return true;
  }
  return false;
}

// Whether every side the fills make anew is free: one on an edge of a
// triangle that stays would put a third triangle on that edge, or join two
// borders the pass was not asked to close.
bool newSidesFree(const Mesh &mesh, const std::vector<Fan> &loops, const std::vector<Made> &made) {
  for (const Made &t : made)
    for (int e = 0; e < 3; e++) {
      const int i = t.slots[e], j = t.slots[(e + 1) % 3];
      const Fan &loop = loops[t.loop];
      // A diagonal is a side of two triangles of the fill: read once.
      const bool diagonal = loop.closed || (i != int(loop.ring.size()) - 1 || j != 0);
      if (!polygonSide(loop, i, j) && (!diagonal || i < j) &&
          edgeStays(mesh, t.coords[e], t.coords[(e + 1) % 3]))
        return false;
    }
  return true;
}

// Moves the held points to the front of the pool, when it is full and a
// good part of it is points no triangle holds any more, rather than let it
// grow.
void compactPool(Mesh &mesh) {
  if (mesh.garbage < (1u << 16) || mesh.garbage < mesh.pool.size / 4) return;
  std::vector<std::pair<uint32_t, int>> order;
  for (int t = 0; t < int(mesh.tris.size()); t++)
    if (mesh.tris[t].object >= 0 && mesh.tris[t].held > 0)
      order.push_back({mesh.tris[t].heldAt, t});
  std::sort(order.begin(), order.end());
  size_t at = 0;
  for (const auto &[from, t] : order) {
    Tri &tri = mesh.tris[t];
    std::copy_n(mesh.pool.data() + from, tri.held, mesh.pool.data() + at);
    tri.heldAt = uint32_t(at);
    at += size_t(tri.held);
  }
  mesh.pool.size = at;
  mesh.garbage = 0;
}

// Room in the pool for n more points: dropped points are squeezed out
// first when that frees a good part of it.
void makeRoom(Mesh &mesh, size_t n) {
  if (mesh.pool.size + n <= mesh.pool.room) return;
  compactPool(mesh);
  if (mesh.pool.size + n > mesh.pool.room)
    mesh.pool.reserve(std::max(2 * mesh.pool.room, mesh.pool.size + n));
}

// Moves the points the removal took away to the new triangles' stretches
// at the end of the pool (before the old triangles go: their points are
// read where they are); at: the stretches' starts on return.
void movePoints(Mesh &mesh, const std::vector<Fan> &loops, size_t made, Held &held,
                std::vector<size_t> &at, std::vector<size_t> &counts) {
  makeRoom(mesh, held.targets.size());
  counts.assign(made, 0);
  for (uint32_t k : held.targets) counts[k]++;
  at.resize(made);
  size_t next = mesh.pool.size;
  for (size_t k = 0; k < made; k++) at[k] = next, next += counts[k];
  Point *pool = mesh.pool.data();
  size_t n = 0;
  eachPointTaken(mesh, loops, held.taken, [&](size_t, const Point &p) {
    pool[at[held.targets[n++]]++] = p;
    return true;
  });
  mesh.pool.size = next;
  for (size_t k = 0; k < made; k++) at[k] -= counts[k];
}

int newTriangle(Mesh &mesh) {
  if (mesh.free.empty()) {
    mesh.tris.emplace_back();
    return int(mesh.tris.size() - 1);
  }
  const int t = mesh.free.back();
  mesh.free.pop_back();
  return t;
}

// Makes a triangle of the fill, holding count points from at in the pool.
int addTriangle(Mesh &mesh, const Made &m, int object, double bound, size_t at, size_t count) {
  const int id = newTriangle(mesh);
  Tri &tri = mesh.tris[id];
  for (int k = 0; k < 3; k++) {
    tri.coords[k] = m.coords[k];
    tri.vertices[k] = m.vertices[k];
    tri.across[k] = NONE;
  }
  kotVectorNormalOf3(tri.normal, m.points[0], m.points[1], m.points[2]);
  tri.work = boundBits(bound);
  tri.object = object;
  tri.heldAt = uint32_t(at);
  tri.held = int32_t(count);
  for (int c : m.coords) addIncident(mesh, c, id);
  mesh.live++;
  return id;
}

void removeTriangle(Mesh &mesh, int t) {
  Tri &tri = mesh.tris[t];
  for (int c : tri.coords) dropIncident(mesh, c, t);
  if (tri.held > 0) mesh.garbage += size_t(tri.held);
  if (tri.held < 0) { // one of the input's
    mesh.gone.push_back(mesh.sources[t]);
    mesh.sources[t] = nullptr;
  }
  tri.object = -1;
  tri.work = 0;
  mesh.free.push_back(t);
  mesh.live--;
}

// What lay across a side of a loop's polygon from the old triangle on it:
// the triangle there and its edge.
struct Outer {
  int triangle = NONE, edge = 0;
};

Outer outerOf(const Mesh &mesh, const Fan &loop, int v, int slot) {
  const int old = loop.triangles[slot];
  Outer o;
  o.triangle = mesh.tris[old].across[(cornerOf(mesh, old, v) + 1) % 3];
  if (o.triangle >= 0 && (mesh.tris[o.triangle].work & MARK)) o.triangle = NONE;
  if (o.triangle >= 0) {
    while (o.edge < 3 && mesh.tris[o.triangle].across[o.edge] != old) o.edge++;
    if (o.edge == 3) o = Outer{}; // links go both ways; never one way only
  }
  return o;
}

// Links edge e of new triangle id, a side of its loop's polygon, with the
// triangle that lay across it.
void linkSide(Mesh &mesh, const Outer &o, int id, int e) {
  mesh.tris[id].across[e] = o.triangle;
  if (o.triangle >= 0) mesh.tris[o.triangle].across[o.edge] = id;
}

// The new triangle on edge e of new triangle k the other way, of the same
// vertices and object (its edge in *edge); NONE, or SHARED when more than one.
int matchOf(const Mesh &mesh, const std::vector<Made> &made, const std::vector<int> &ids, size_t k,
            int e, int *edge) {
  const int from = made[k].vertices[e], to = made[k].vertices[(e + 1) % 3];
  int found = NONE;
  for (size_t j = 0; j < made.size(); j++)
    for (int f = 0; f < 3; f++)
      if (j != k && made[j].vertices[f] == to && made[j].vertices[(f + 1) % 3] == from &&
          mesh.tris[ids[j]].object == mesh.tris[ids[k]].object)
        found = found == NONE ? int(j) : SHARED, *edge = f;
  return found;
}

// Links edge e of new triangle k with the new triangle on the same edge the
// other way, when each is the other's only one; else the edge ends fans.
void linkNew(Mesh &mesh, const std::vector<Made> &made, const std::vector<int> &ids, size_t k,
             int e) {
  int f = 0, back = 0;
  const int j = matchOf(mesh, made, ids, k, e, &f);
  if (j >= 0 && matchOf(mesh, made, ids, size_t(j), f, &back) == int(k))
    mesh.tris[ids[k]].across[e] = ids[j];
  else
    mesh.tris[ids[k]].across[e] = j == NONE ? NONE : SHARED;
}

// The candidates, cheapest first; among equal costs the one filed last
// first.
struct Candidate {
  float key;
  uint32_t order;
  int coord;
};

bool servedLater(const Candidate &a, const Candidate &b) {
  return a.key > b.key || (a.key == b.key && a.order < b.order);
}

struct Queue {
  std::vector<Candidate> heap;
  uint32_t filed = 0;

  void file(int c, float key) {
    heap.push_back({key, filed++, c});
    std::push_heap(heap.begin(), heap.end(), servedLater);
  }
  bool firstKey(float &key) const {
    if (heap.empty()) return false;
    key = heap.front().key;
    return true;
  }
  int take() {
    std::pop_heap(heap.begin(), heap.end(), servedLater);
    const int c = heap.back().coord;
    heap.pop_back();
    return c;
  }
};

struct Pass {
  Mesh mesh;
  Queue queue;
  Loops<int> work;
  Held held;
  FillScratch scratch;
  std::vector<Made> made;
  std::vector<size_t> starts; // where each loop's fill begins in made, and its end
  std::vector<int> ids;       // the new triangles of made
  std::vector<std::array<Outer, 3>> outer;
  std::vector<size_t> at, counts; // where the new triangles' points lie in the pool
  std::vector<int> objects;       // of each loop's fill
  int mode = 0;
};

// Replaces the old triangles of the loops around v by the fill. The new
// triangles take the records of the old ones (they were just read, and lie
// where the fill does).
void apply(Pass &pass, int v) {
  Mesh &mesh = pass.mesh;
  const std::vector<Fan> &loops = pass.work.loops;
  std::vector<std::array<Outer, 3>> &outer = pass.outer;
  outer.assign(pass.made.size(), {});
  std::vector<int> &objects = pass.objects;
  objects.clear();
  for (size_t k = 0; k < pass.made.size(); k++) {
    const Made &t = pass.made[k];
    for (int e = 0; e < 3; e++)
      if (polygonSide(loops[t.loop], t.slots[e], t.slots[(e + 1) % 3]))
        outer[k][e] = outerOf(mesh, loops[t.loop], v, t.slots[e]);
  }
  for (const Fan &loop : loops) objects.push_back(mesh.tris[loop.triangles.front()].object);
  movePoints(mesh, loops, pass.made.size(), pass.held, pass.at, pass.counts);
  for (auto loop = loops.rbegin(); loop != loops.rend(); ++loop)
    for (auto t = loop->triangles.rbegin(); t != loop->triangles.rend(); ++t)
      removeTriangle(mesh, *t);
  pass.ids.clear();
  for (size_t k = 0; k < pass.made.size(); k++)
    pass.ids.push_back(addTriangle(mesh, pass.made[k], objects[pass.made[k].loop],
                                   pass.held.bounds[k], pass.at[k], pass.counts[k]));
  for (size_t k = 0; k < pass.made.size(); k++) {
    const Made &t = pass.made[k];
    for (int e = 0; e < 3; e++)
      if (polygonSide(loops[t.loop], t.slots[e], t.slots[(e + 1) % 3]))
        linkSide(mesh, outer[k][e], pass.ids[k], e);
      else
        linkNew(mesh, pass.made, pass.ids, k, e);
  }
  keepBorders(loops, v, pass.held);
}

// Fills every loop anew and replaces its old triangles: false, nothing
// changed, when a filling fails or strays too far.
bool fillLoops(Pass &pass, int v) {
  const std::vector<Fan> &loops = pass.work.loops;
  pass.made.clear();
  pass.starts.clear();
  for (size_t i = 0; i < loops.size(); i++) {
    pass.starts.push_back(pass.made.size());
    if (!fillLoop(loops[i], int(i), pass.scratch, pass.made)) return false;
  }
  pass.starts.push_back(pass.made.size());
  if (!newSidesFree(pass.mesh, loops, pass.made) ||
      !handOver(pass.mesh, loops, v, pass.made, pass.starts, pass.mode, pass.held))
    return false;
  apply(pass, v);
  return true;
}

// Removes coordinate v when that is asked for and it is the cheapest,
// else files it at its cost: -1 when its fans refuse the removal.
int removeCoord(Pass &pass, int v, int flags) {
  const int mode = pass.mode | flags;
  if (!collectLoops(pass.mesh, v, mode, pass.work)) {
    release(pass.mesh, pass.work);
    return -1;
  }
  const float cost = costOfLoops(pass.work.loops);
  float smallest;
  if ((mode & ACT) && (!pass.queue.firstKey(smallest) || cost <= smallest)) {
    if (!fillLoops(pass, v)) {
      release(pass.mesh, pass.work);
      return -1;
    }
    pass.work.recycle();
    return 0;
  }
  release(pass.mesh, pass.work);
  pass.queue.file(v, cost);
  return 0;
}

// Serves the candidates cheapest first while one is within its tolerance
// (or, with a target, while the triangles are more than it).
void run(Pass &pass, long target) {
  float smallest;
  while (pass.queue.firstKey(smallest) &&
         (smallest < 1 || (target > 0 && target < pass.mesh.live))) {
    ikotTick();
    removeCoord(pass, pass.queue.take(), ACT | QUEUE);
  }
}

// Every coordinate is evaluated once on the linked records; only when
// some can go is the range copied, thinned out and written back.
void decimateRange(kotGroup *group, float range, Pass &pass, long target) {
  std::vector<kotCoord *> filed;
  std::vector<float> costs;
  ikotTickStart();
  ikotDecimateCandidates(group, range, pass.mode | QUEUE, [&](kotCoord *c, float cost) {
    filed.push_back(c);
    costs.push_back(cost);
  });
  if (filed.empty()) return;
  // With a target every triangle counts: the whole range is copied.
  copyRange(group, range, filed, target >= 0, pass.mesh);
  for (size_t i = 0; i < filed.size(); i++)
    pass.queue.file(coordIndex(pass.mesh, filed[i]), costs[i]);
  filed = {};
  run(pass, target);
  writeBack(group, pass.mesh);
}

} // namespace

void ikotDecimateTrianglesFlat(kotGroup *group, float range) {
  const uint32_t n = kotGroupCountTriangles(group, range);
  if (n == 0) return;
  kotCurrentPass = 6;
  const bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupDecimateTriangles with %d triangles (%g) - ", static_cast<int>(n),
             static_cast<double>(kotSetting.decimateDistance1));
  kotGroupClearTriangleMarks(group, range);
  Pass pass;
  pass.mode = kotSetting.decimateMode & ~(ACT | QUEUE);
  long target = -1;
  if (pass.mode & TARGET) {
    target = static_cast<long>((100.0 - kotSetting.decimatePercentage) * n / 100.0);
    pass.mode |= ACCEPT_ANY;
  }
  decimateRange(group, range, pass, target);
  if (trace)
    kpgPrint("%4.1f%% Reduction\n", (n - kotGroupCountTriangles(group, range)) * 100.0 / n);
  kotCurrentPass = 0;
}
