// Decimation: a coordinate goes with the fans of triangles around it when it
// lies close enough to their plane, and the holes are filled anew; on
// polylines, a point goes when it lies close enough to the line through its
// two neighbours. Candidates are served cheapest first.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

enum { ACCEPT_ANY = 1, TARGET = 2, ACT = 4, QUEUE = 8, POLYGON_OPTIONS = 0x700 };

// The mark of a triangle in a fan being collected; the rest of its work word
// holds its bound.
constexpr uint32_t MARK = 0x80000000u;

struct CoordEntry {
  kotQueueEntry links;
  float key;
  kotCoord *coord;
};

void file(kotCoord *c, float key) {
  auto *entry = reinterpret_cast<CoordEntry *>(kotQueueAllocEntry());
  entry->key = key;
  entry->coord = c;
  kotQueueInsert(&entry->links, key);
}

// One fan of triangles around the coordinate being removed, in polygon order.
struct Loop {
  std::vector<kotTriangle *> triangles;
  std::vector<kotVertex *> polygon;
  kotVertex *centre = nullptr; // the coordinate's vertex in the fan
  double normal[3] = {0, 0, 0};
  float cost = 0;
  bool closed = false;
};

kotTriangle *fanNeighbour(const kotTriangle *t, int edge) {
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (n->edge == edge && n->flags == 0 && !(n->triangle->work & MARK)) return n->triangle;
  return nullptr;
}

kotTriangle *anyNeighbour(const kotTriangle *t, int edge) {
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (n->edge == edge && n->flags == 0) return n->triangle;
  return nullptr;
}

// The first corner of t on v, q being v's vertex in the fan: the vertex
// records of the other corners are read only when they come first.
int cornerOf(const kotTriangle *t, const kotVertex *q, const kotCoord *v) {
  for (int i = 0; i < 3; i++)
    if (t->vertices[i] == q || t->vertices[i]->coord == v) return i;
  return -1;
}

// The fan is walked one way from t, then the other, straight into the
// loop's own list (the first walk reversed in place): a fan is collected for
// every candidate and every removal, so it fills a loop whose lists are
// reused.
void collectFan(kotTriangle *t, kotCoord *v, Loop &loop) {
  const kotVertex *q = t->vertices[ikotCornerOn(t, v)];
  t->work |= MARK;
  for (kotTriangle *c = t;;) {
    kotTriangle *n = fanNeighbour(c, cornerOf(c, q, v));
    if (!n) break;
    n->work |= MARK;
    loop.triangles.push_back(n);
    c = n;
  }
  kotTriangle *farFirst = loop.triangles.empty() ? t : loop.triangles.back();
  std::reverse(loop.triangles.begin(), loop.triangles.end());
  loop.triangles.push_back(t);
  for (kotTriangle *c = t;;) {
    int edge = (cornerOf(c, q, v) + 2) % 3;
    kotTriangle *n = fanNeighbour(c, edge);
    if (!n) {
      loop.closed = anyNeighbour(c, edge) == farFirst && (farFirst != t || c != t);
      break;
    }
    n->work |= MARK;
    loop.triangles.push_back(n);
    c = n;
  }
  loop.centre = t->vertices[ikotCornerOn(t, v)];
  kotTriangle *f1 = loop.triangles.front();
  loop.polygon.push_back(f1->vertices[(cornerOf(f1, q, v) + 1) % 3]);
  for (kotTriangle *c : loop.triangles)
    loop.polygon.push_back(c->vertices[(cornerOf(c, q, v) + 2) % 3]);
}

double costOf(double distance, double tolerance) {
  if (tolerance == 0) return distance + 2;
  if (tolerance < 0) return 0;
  return distance / tolerance;
}

bool agrees(const kotVertex *v0, const kotVertex *v1, const kotVertex *v2, const kotVertex *at) {
  float n[3], colour[4], uv[2];
  if (!kotVertexInterpolate(v0, v1, v2, at->coord->position, n, colour, uv)) return false;
  return ikotDot(n, at->values) >= kotSetting.decimateFeatureCos;
}

// The polygon indices of the feature spokes.
std::vector<int> features(const Loop &loop) {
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

// Cuts a closed loop at two spokes into two open ones.
void cut(Loop &loop, int i, int j, Loop &other) {
  int n = static_cast<int>(loop.triangles.size()), m = static_cast<int>(loop.polygon.size());
  Loop a, b;
  a.centre = b.centre = loop.centre;
  for (int k = i; k < j; k++) a.triangles.push_back(loop.triangles[k % n]);
  for (int k = i; k <= j; k++) a.polygon.push_back(loop.polygon[k % m]);
  for (int k = j; k < i + n; k++) b.triangles.push_back(loop.triangles[k % n]);
  for (int k = j; k <= i + m; k++) b.polygon.push_back(loop.polygon[k % m]);
  loop = std::move(a);
  other = std::move(b);
}

bool plane(Loop &loop, double centre[3]) {
  double sum[3] = {0, 0, 0};
  const kotVertex *v = loop.centre;
  const auto &p = loop.polygon;
  if (!(v->format & KOT_FORMAT_NORMAL)) {
    for (kotTriangle *t : loop.triangles) {
      const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                  *c = t->vertices[2]->coord->position;
      double u[3], w[3];
      for (int i = 0; i < 3; i++) u[i] = double(b[i]) - a[i], w[i] = double(c[i]) - a[i];
      double cr[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                      u[0] * w[1] - u[1] * w[0]};
      double area = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) / 2;
      for (int i = 0; i < 3; i++) sum[i] += area * t->normal[i];
    }
  } else {
    size_t m = p.size();
    for (size_t k = 0; k + 2 < m + (loop.closed ? 2 : 0); k++) {
      const float *a = p[k % m]->coord->position, *b = p[(k + 1) % m]->coord->position,
                  *c = p[(k + 2) % m]->coord->position;
      double u[3], w[3];
      for (int i = 0; i < 3; i++) u[i] = double(b[i]) - a[i], w[i] = double(c[i]) - b[i];
      double cr[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                      u[0] * w[1] - u[1] * w[0]};
      double sign = cr[0] * v->values[0] + cr[1] * v->values[1] + cr[2] * v->values[2] < 0 ? -1 : 1;
      for (int i = 0; i < 3; i++) sum[i] += sign * cr[i];
    }
  }
  double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  if (!(length > 0)) return false;
  for (int i = 0; i < 3; i++) loop.normal[i] = sum[i] / length;
  centre[0] = centre[1] = centre[2] = 0;
  for (const kotVertex *q : p)
    for (int i = 0; i < 3; i++) centre[i] += q->coord->position[i] / double(p.size());
  return true;
}

// Evaluates a loop: false when it refuses the removal.
bool evaluateLoop(Loop &loop, int mode) {
  double centre[3];
  if (!plane(loop, centre)) return false;
  const float *v = loop.centre->coord->position;
  double d = 0;
  for (int i = 0; i < 3; i++) d += (v[i] - centre[i]) * loop.normal[i];
  double cost = d == 0  ? 0
                : d > 0 ? costOf(d, kotSetting.decimateDistance1)
                        : costOf(-d, kotSetting.decimateDistance2);
  if (!loop.closed) {
    const float *s = loop.polygon.front()->coord->position,
                *e = loop.polygon.back()->coord->position;
    double vs = std::sqrt(ikotDistanceSquared(v, s)), ve = std::sqrt(ikotDistanceSquared(v, e));
    double f = vs + ve > 0 ? vs / (vs + ve) : 0, q[3], border = 0;
    for (int i = 0; i < 3; i++)
      q[i] = s[i] + f * (e[i] - s[i]), border += (v[i] - q[i]) * (v[i] - q[i]);
    border = std::sqrt(border);
    if (border > 0) cost = std::max(cost, costOf(border, kotSetting.decimateDistance1));
  }
  loop.cost = static_cast<float>(cost);
  return (mode & ACCEPT_ANY) || cost <= 1;
}

// What the removals of one pass share: the points the removals took away
// (when the pass bounds what it leaves of the input), the loops of the
// coordinate at hand and loops whose lists are kept for reuse.
struct Held;
struct Work {
  Held *held = nullptr;
  std::vector<Loop> loops, spare;
  std::vector<kotTriangle *> made; // the fill of the coordinate at hand
  std::vector<size_t> starts;      // where each loop's fill begins in made
};

Loop &nextLoop(Work &work) {
  if (work.spare.empty()) {
    work.loops.emplace_back();
  } else {
    work.loops.push_back(std::move(work.spare.back()));
    work.spare.pop_back();
  }
  return work.loops.back();
}

// The fans of the coordinate, evaluated into work.loops; false when one
// refuses.
bool collectLoops(kotCoord *v, float range, int mode, Work &work) {
  std::vector<Loop> &loops = work.loops;
  bool refused = false;
  // A fan only adds marks, so the uses before the start of the last one hold
  // no start: the search for the next goes on from there rather than from
  // the first vertex again.
  kotVertex *q = v->vertices;
  kotUse *u = q ? kotUseFind(q->uses, KOT_USE_TRIANGLE) : nullptr;
  while (q && !refused) {
    kotTriangle *start = nullptr;
    if (!(q->format & KOT_FORMAT_COLOUR))
      for (; u && !start; u = start ? u : kotUseFindNext(u, KOT_USE_TRIANGLE)) {
        auto *t = static_cast<kotTriangle *>(u->primitive);
        if (!(t->work & MARK) && ikotInRange(t->object, range)) start = t;
      }
    if (!start) {
      q = q->next;
      u = q ? kotUseFind(q->uses, KOT_USE_TRIANGLE) : nullptr;
      continue;
    }
    Loop &loop = nextLoop(work);
    collectFan(start, v, loop);
    if (loop.closed) {
      if (loop.polygon.front() != loop.polygon.back()) refused = true;
      loop.polygon.pop_back();
    } else if (loops.size() > 1) {
      kotCoord *a = loops.front().polygon.front()->coord, *b = loops.front().polygon.back()->coord;
      kotCoord *c = loop.polygon.front()->coord, *d = loop.polygon.back()->coord;
      if (!((a == c && b == d) || (a == d && b == c))) refused = true;
    }
  }
  if (refused || loops.empty()) return false;
  for (size_t i = 0; i < loops.size(); i++) {
    Loop &loop = loops[i];
    if ((loop.centre->format & KOT_FORMAT_NORMAL) && kotSetting.decimateFeatureCos > 0) {
      std::vector<int> spokes = features(loop);
      if (!loop.closed && !spokes.empty()) return false;
      if (loop.closed && !spokes.empty()) {
        if (spokes.size() != 2) return false;
        Loop other;
        cut(loop, spokes[0], spokes[1], other);
        loops.insert(loops.begin() + i + 1, std::move(other));
      }
    }
    if (!evaluateLoop(loops[i], mode)) return false;
  }
  return true;
}

// Puts the loops' lists aside for the next coordinate.
void recycle(Work &work) {
  for (Loop &loop : work.loops) {
    loop.triangles.clear();
    loop.polygon.clear();
    loop.centre = nullptr;
    std::fill_n(loop.normal, 3, 0.0);
    loop.cost = 0;
    loop.closed = false;
    work.spare.push_back(std::move(loop));
  }
  work.loops.clear();
}

void release(Work &work) {
  for (Loop &loop : work.loops)
    for (kotTriangle *t : loop.triangles) t->work &= ~MARK;
  recycle(work);
}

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
float boundOf(const kotTriangle *t) { return std::bit_cast<float>(t->work & ~MARK); }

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
  const kotTriangle *triangle;
  const float *a, *b, *c;
  double ab[3], ac[3], bc[3];
  double centre[3], radius = 0; // a ball holding the triangle
  explicit FillTriangle(const kotTriangle *t)
      : triangle(t),
        a(t->vertices[0]->coord->position),
        b(t->vertices[1]->coord->position),
        c(t->vertices[2]->coord->position) {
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
  Flat flat(const kotTriangle *t) const {
    return flat(t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                t->vertices[2]->coord->position);
  }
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
void handWhole(const kotTriangle *t, std::span<kotTriangle *const> fill, std::span<double> bounds) {
  double best = std::numeric_limits<double>::infinity();
  size_t at = 0;
  for (size_t k = 0; k < fill.size(); k++) {
    FillTriangle f(fill[k]);
    double worst = 0;
    for (const kotVertex *v : t->vertices) {
      const float *p = v->coord->position;
      const double q[3] = {p[0], p[1], p[2]};
      worst = std::max(worst, pointTriangleDistance(q, f));
    }
    if (worst < best) best = worst, at = k;
  }
  bounds[at] = std::max(bounds[at], boundOf(t) + best);
}

// The fill triangle on the closing side S-E of an open loop, or -1.
int closingTriangle(const Loop &loop, std::span<kotTriangle *const> fill) {
  const kotCoord *s = loop.polygon.front()->coord, *e = loop.polygon.back()->coord;
  for (size_t k = 0; k < fill.size(); k++)
    if (ikotCornerOn(fill[k], s) >= 0 && ikotCornerOn(fill[k], e) >= 0) return int(k);
  return -1;
}

// Hands the bounds of a loop's old triangles on to its fill. An open loop's
// old triangles may reach past its closing side S-E (the coordinate lay
// beyond it): that part is measured against the side itself.
Frame handLoop(const Loop &loop, std::span<kotTriangle *const> fill, std::span<double> bounds,
               std::vector<Flat> &all) {
  const Frame frame(loop.normal, loop.polygon.front()->coord->position);
  for (const kotTriangle *f : fill) all.push_back(frame.flat(f));
  std::span<const Flat> flats(all.data() + all.size() - fill.size(), fill.size());
  const float *s = loop.polygon.front()->coord->position, *e = loop.polygon.back()->coord->position;
  int closing = loop.closed ? -1 : closingTriangle(loop, fill);
  Flat beyond;
  if (closing >= 0) beyond = frame.flat(s, loop.centre->coord->position, e);
  for (const kotTriangle *t : loop.triangles) {
    const Flat old = frame.flat(t);
    if (old.flat) {
      handWhole(t, fill, bounds);
      continue;
    }
    const double r = boundOf(t);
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
    if (!(covered >= std::fabs(old.area) * (1 - 1e-9))) handWhole(t, fill, bounds);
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

using Point = std::array<float, 3>;

// The border sides made so far, each with the input border points it
// replaced, in order from the first coordinate of its key to the second.
struct CoordPairHash {
  size_t operator()(const std::pair<const kotCoord *, const kotCoord *> &k) const {
    return std::hash<const void *>()(k.first) * 31 ^ std::hash<const void *>()(k.second);
  }
};
using Chains = std::unordered_map<std::pair<const kotCoord *, const kotCoord *>, std::vector<Point>,
                                  CoordPairHash>;

struct Held {
  std::unordered_map<const kotTriangle *, std::vector<Point>> points;
  Chains chains;
  std::vector<Point> border; // the input border a new side replaces
  // Lists of one hand-over, kept for the next.
  std::vector<double> bounds;
  std::vector<Frame> frames;
  std::vector<Flat> flats;
  std::vector<FillTriangle> candidates;
  std::vector<std::vector<Point>> into; // what each new triangle will hold
  std::vector<Point> taken;             // the points of an input triangle
};

void samplesOf(const kotTriangle *t, std::vector<Point> &points) {
  const float *p[3] = {t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                       t->vertices[2]->coord->position};
  Point centre;
  for (int i = 0; i < 3; i++) centre[i] = (p[0][i] + p[1][i] + p[2][i]) / 3;
  points.push_back(centre);
  for (int k = 0; k < 3; k++) {
    const float *a = p[k], *b = p[(k + 1) % 3];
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
void appendChain(const Chains &chains, const kotCoord *a, const kotCoord *b,
                 std::vector<Point> &out) {
  bool ordered = std::less<const kotCoord *>()(a, b);
  auto it = chains.find(ordered ? std::pair(a, b) : std::pair(b, a));
  if (it == chains.end()) return;
  if (ordered)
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
// S-V replaced, V, what V-E replaced, E.
void borderOf(const Loop &loop, const Chains &chains, std::vector<Point> &line) {
  const kotCoord *s = loop.polygon.front()->coord, *v = loop.centre->coord,
                 *e = loop.polygon.back()->coord;
  line.clear();
  line.push_back({s->position[0], s->position[1], s->position[2]});
  appendChain(chains, s, v, line);
  line.push_back({v->position[0], v->position[1], v->position[2]});
  appendChain(chains, v, e, line);
  line.push_back({e->position[0], e->position[1], e->position[2]});
}

// Whether every open loop's new side stays within limit of the border it
// replaces.
bool bordersWithin(const std::vector<Loop> &loops, double limit, Held &held) {
  for (const Loop &loop : loops) {
    if (loop.closed) continue;
    borderOf(loop, held.chains, held.border);
    if (!sideWithin(loop.polygon.front()->coord->position, loop.polygon.back()->coord->position,
                    held.border, limit))
      return false;
  }
  return true;
}

// Files the input border each open loop's new side replaced under that side
// (the loops of one coordinate cut at two creases share their sides, so all
// are read before any is changed).
void keepBorders(const std::vector<Loop> &loops, Held &held) {
  std::vector<std::pair<std::pair<const kotCoord *, const kotCoord *>, std::vector<Point>>> sides;
  for (const Loop &loop : loops) {
    if (loop.closed) continue;
    const kotCoord *s = loop.polygon.front()->coord, *e = loop.polygon.back()->coord;
    borderOf(loop, held.chains, held.border);
    std::vector<Point> inner(held.border.begin() + 1, held.border.end() - 1);
    if (!std::less<const kotCoord *>()(s, e)) {
      std::swap(s, e);
      std::reverse(inner.begin(), inner.end());
    }
    sides.push_back({{s, e}, std::move(inner)});
  }
  for (const Loop &loop : loops) {
    if (loop.closed) continue;
    const kotCoord *s = loop.polygon.front()->coord, *v = loop.centre->coord,
                   *e = loop.polygon.back()->coord;
    for (const auto &key : {std::pair(s, v), std::pair(v, s), std::pair(v, e), std::pair(e, v)})
      held.chains.erase(key);
  }
  for (auto &side : sides) held.chains[side.first] = std::move(side.second);
}

// Hands the bounds of the old triangles, and the points they held, on to
// the fill (starts: where each loop's fill begins in made, and its end).
// When every new bound is within the tolerance, each point goes to the new
// triangle it lies over when within the tolerance of it, else to the nearest
// (the bounds put one within it); otherwise each is measured and goes to the
// nearest one. False, with nothing changed, when a loop has no fill or a point lies
// farther than the tolerance allows.
bool handOver(const std::vector<Loop> &loops, const std::vector<kotTriangle *> &made,
              const std::vector<size_t> &starts, int mode, Held &held) {
  std::vector<double> &bounds = held.bounds;
  std::vector<Frame> &frames = held.frames;
  std::vector<Flat> &flats = held.flats;
  bounds.assign(made.size(), 0);
  frames.clear();
  flats.clear();
  for (size_t i = 0; i < loops.size(); i++) {
    std::span<kotTriangle *const> fill(made.data() + starts[i], starts[i + 1] - starts[i]);
    if (fill.empty()) return false;
    frames.push_back(
        handLoop(loops[i], fill, std::span<double>(bounds.data() + starts[i], fill.size()), flats));
  }
  const double limit = removedLimit();
  const bool any = (mode & ACCEPT_ANY) || limit < 0;
  if (!any && !bordersWithin(loops, limit, held)) return false;
  const bool within =
      any || std::all_of(bounds.begin(), bounds.end(), [&](double b) { return b <= limit; });
  std::vector<FillTriangle> &candidates = held.candidates;
  candidates.clear();
  for (const kotTriangle *t : made) candidates.emplace_back(t);
  std::vector<std::vector<Point>> &into = held.into;
  into.resize(made.size());
  for (std::vector<Point> &list : into) list.clear();
  for (size_t i = 0; i < loops.size(); i++) {
    std::span<const Flat> loopFlats(flats.data() + starts[i], starts[i + 1] - starts[i]);
    // The new triangle a point goes to: false when it lies too far from all.
    auto hand = [&](const Point &p) {
      const double q[3] = {p[0], p[1], p[2]};
      double d;
      if (within) {
        int k = any ? under(frames[i], loopFlats, p, std::numeric_limits<double>::infinity())
                    : under(frames[i], loopFlats, p, limit);
        into[k >= 0 ? starts[i] + k : nearest(q, candidates, d)].push_back(p);
        return true;
      }
      size_t k = nearest(q, candidates, d);
      if (!any && d > kSampleMargin * limit) return false;
      into[k].push_back(p);
      return true;
    };
    const float *v = loops.front().centre->coord->position;
    if (i == 0 && !hand({v[0], v[1], v[2]})) return false;
    for (const kotTriangle *t : loops[i].triangles) {
      const std::vector<Point> *from = &held.taken;
      if (auto it = held.points.find(t); it != held.points.end()) {
        from = &it->second;
      } else {
        held.taken.clear();
        samplesOf(t, held.taken);
      }
      for (const Point &p : *from)
        if (!hand(p)) return false;
    }
  }
  for (const Loop &loop : loops)
    for (const kotTriangle *t : loop.triangles) held.points.erase(t);
  for (size_t k = 0; k < made.size(); k++)
    if (!into[k].empty()) held.points[made[k]].swap(into[k]);
  for (size_t k = 0; k < made.size(); k++) made[k]->work = boundBits(bounds[k]);
  keepBorders(loops, held);
  return true;
}

// Fills every loop anew and deletes its old triangles: false, the old ones
// left as they were, when a filling failed or strays too far.
bool fill(kotGroup *group, Work &work, int mode) {
  std::vector<Loop> &loops = work.loops;
  std::vector<kotTriangle *> &made = work.made;
  std::vector<size_t> &starts = work.starts;
  made.clear();
  starts.clear();
  bool filled = true;
  for (Loop &loop : loops) {
    starts.push_back(made.size());
    if (loop.polygon.size() <= 2) continue;
    kotTriangle *list = nullptr;
    int options = loop.closed ? 0 : (mode & POLYGON_OPTIONS);
    int result = kotGroupTriangulatePolygon(group, options, loop.triangles.front()->object,
                                            static_cast<int>(loop.polygon.size()),
                                            loop.polygon.data(), nullptr, loop.normal, &list);
    for (; list; list = list->ordered) made.push_back(list);
    if (result != 0) {
      filled = false;
      break;
    }
  }
  starts.push_back(made.size());
  if (filled && work.held) {
    filled = handOver(loops, made, starts, mode, *work.held);
  } else if (filled) {
    for (kotTriangle *t : made) t->work = 0;
  }
  if (!filled) {
    for (kotTriangle *t : made) kotTriangleDelete(t);
    return false;
  }
  for (Loop &loop : loops)
    for (kotTriangle *t : loop.triangles) kotTriangleDelete(t);
  return true;
}

int removeCoord(kotGroup *group, kotCoord *v, float range, int mode, Work &work) {
  std::vector<Loop> &loops = work.loops;
  if (!collectLoops(v, range, mode, work)) {
    release(work);
    return -1;
  }
  float cost = 0;
  for (const Loop &loop : loops) cost = std::max(cost, loop.cost);
  float smallest;
  if ((mode & ACT) && (!(mode & QUEUE) || !kotQueueFirstKey(&smallest) || cost <= smallest)) {
    if (!fill(group, work, mode)) {
      release(work);
      return -1;
    }
    recycle(work);
    return 0;
  }
  release(work);
  if (!(mode & QUEUE)) return -1;
  file(v, cost);
  return 0;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

struct LineCandidate {
  kotLine *lines[2];
  kotVertex *ends[2];
  float cost;
};

bool lineCandidate(kotCoord *v, float range, LineCandidate &c) {
  int n = 0;
  kotVertex *through = nullptr;
  for (kotVertex *q = v->vertices; q; q = q->next)
    for (kotUse *u = kotUseFind(q->uses, KOT_USE_LINE); u; u = kotUseFindNext(u, KOT_USE_LINE)) {
      auto *l = static_cast<kotLine *>(u->primitive);
      if (!ikotInRange(l->object, range)) continue;
      if (n == 2) return false;
      if (through && through != q) return false;
      through = q;
      c.lines[n] = l;
      c.ends[n++] = kotLineGetOtherVertex(l, q);
    }
  if (n != 2 || c.lines[0]->object != c.lines[1]->object || c.ends[0]->coord == c.ends[1]->coord)
    return false;
  const float *p = c.ends[0]->coord->position, *s = c.ends[1]->coord->position, *x = v->position;
  double ps[3], px[3], l2 = 0, t = 0;
  for (int i = 0; i < 3; i++)
    ps[i] = s[i] - p[i], px[i] = x[i] - p[i], l2 += ps[i] * ps[i], t += ps[i] * px[i];
  double distance;
  if (t <= 0 || l2 == 0) {
    distance = std::sqrt(ikotDistanceSquared(x, p));
  } else if (t >= l2) {
    distance = std::sqrt(ikotDistanceSquared(x, s));
  } else {
    double d2 = 0;
    for (int i = 0; i < 3; i++) {
      double q = px[i] - ps[i] * t / l2;
      d2 += q * q;
    }
    distance = std::sqrt(d2);
  }
  if (distance > kotSetting.decimateDistance1 && kotSetting.decimateDistance1 >= 0) return false;
  c.cost = static_cast<float>(distance);
  return true;
}

int removeLineCoord(kotGroup *group, kotCoord *v, float range, int mode) {
  LineCandidate c;
  if (!lineCandidate(v, range, c)) return -1;
  float smallest;
  if ((mode & ACT) && (!(mode & QUEUE) || !kotQueueFirstKey(&smallest) || c.cost <= smallest)) {
    kotObject *object = c.lines[0]->object;
    kotLineDelete(c.lines[0]);
    kotLineDelete(c.lines[1]);
    kotObjectAddLine(group, object, c.ends[0], c.ends[1]);
    return 0;
  }
  if (!(mode & QUEUE)) return -1;
  file(v, c.cost);
  return 0;
}

void decimate(kotGroup *group, float range, bool lines) {
  uint32_t n = lines ? kotGroupCountLines(group, range) : kotGroupCountTriangles(group, range);
  if (n == 0) return;
  kotCurrentPass = 6;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint(lines ? "kotGroupDecimateLines with %d lines (%g) - "
                   : "kotGroupDecimateTriangles with %d triangles (%g) - ",
             static_cast<int>(n), static_cast<double>(kotSetting.decimateDistance1));
  kotQueueBegin(sizeof(CoordEntry));
  if (lines)
    kotGroupClearLineMarks(group, range);
  else
    kotGroupClearTriangleMarks(group, range);
  int mode = kotSetting.decimateMode & ~(ACT | QUEUE);
  long target = -1;
  if (mode & TARGET) {
    target = static_cast<long>((100.0 - kotSetting.decimatePercentage) * n / 100.0);
    mode |= ACCEPT_ANY;
  }
  Held held;
  Work work;
  if (!lines) held.points.reserve(n), work.held = &held;
  auto remove = [&](kotCoord *c, int flags) {
    return lines ? removeLineCoord(group, c, range, mode | flags)
                 : removeCoord(group, c, range, mode | flags, work);
  };
  auto count = [&] {
    return lines ? kotGroupCountLines(group, range) : kotGroupCountTriangles(group, range);
  };
  ikotTickStart();
  ikotEachCoord(group, [&](kotCoord *c) {
    ikotTick();
    remove(c, QUEUE);
  });
  float smallest;
  while (kotQueueFirstKey(&smallest) && (smallest < 1 || (target > 0 && target < long(count())))) {
    ikotTick();
    auto *entry = reinterpret_cast<CoordEntry *>(kotQueueFirst());
    kotCoord *c = entry->coord;
    kotQueueRemove(&entry->links);
    kotQueueFreeEntry(&entry->links);
    remove(c, ACT | QUEUE);
  }
  kotQueueEnd();
  if (trace) kpgPrint("%4.1f%% Reduction\n", (n - count()) * 100.0 / n);
  kotCurrentPass = 0;
}

} // namespace

int kotGroupDecimateTriangles(kotGroup *group, float range) {
  if (group) decimate(group, range, false);
  return 0;
}

int kotGroupDecimateLines(kotGroup *group, float range) {
  if (group) decimate(group, range, true);
  return 0;
}

int kotCoordDecimate(kotGroup *group, float range, kotCoord *coord) {
  if (!group || !coord) return -1;
  kotQueueBegin(sizeof(CoordEntry));
  Work work;
  int result = removeCoord(group, coord, range, kotSetting.decimateMode | ACT, work);
  kotQueueEnd();
  return result;
}
