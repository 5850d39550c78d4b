// Decimation: a coordinate goes with the fans of triangles around it when it
// lies close enough to their plane, and the holes are filled anew; on
// polylines, a point goes when it lies close enough to the line through its
// two neighbours. Candidates are served cheapest first.
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

enum { ACCEPT_ANY = 1, TARGET = 2, ACT = 4, QUEUE = 8, POLYGON_OPTIONS = 0x700 };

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
    if (n->edge == edge && n->flags == 0 && n->triangle->work == 0) return n->triangle;
  return nullptr;
}

kotTriangle *anyNeighbour(const kotTriangle *t, int edge) {
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (n->edge == edge && n->flags == 0) return n->triangle;
  return nullptr;
}

// The fan is walked one way from t, then the other, straight into the
// loop's own list (the first walk reversed in place): a fan is collected for
// every candidate and every removal, so it allocates no lists of its own.
Loop collectFan(kotTriangle *t, kotCoord *v) {
  Loop loop;
  loop.triangles.reserve(8);
  t->work = 1;
  for (kotTriangle *c = t;;) {
    kotTriangle *n = fanNeighbour(c, ikotCornerOn(c, v));
    if (!n) break;
    n->work = 1;
    loop.triangles.push_back(n);
    c = n;
  }
  kotTriangle *farFirst = loop.triangles.empty() ? t : loop.triangles.back();
  std::reverse(loop.triangles.begin(), loop.triangles.end());
  loop.triangles.push_back(t);
  for (kotTriangle *c = t;;) {
    int edge = (ikotCornerOn(c, v) + 2) % 3;
    kotTriangle *n = fanNeighbour(c, edge);
    if (!n) {
      loop.closed = anyNeighbour(c, edge) == farFirst && (farFirst != t || c != t);
      break;
    }
    n->work = 1;
    loop.triangles.push_back(n);
    c = n;
  }
  loop.centre = t->vertices[ikotCornerOn(t, v)];
  kotTriangle *f1 = loop.triangles.front();
  loop.polygon.reserve(loop.triangles.size() + 1);
  loop.polygon.push_back(f1->vertices[(ikotCornerOn(f1, v) + 1) % 3]);
  for (kotTriangle *c : loop.triangles)
    loop.polygon.push_back(c->vertices[(ikotCornerOn(c, v) + 2) % 3]);
  return loop;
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

// The fans of the coordinate, evaluated; false when one refuses.
bool collectLoops(kotCoord *v, float range, int mode, std::vector<Loop> &loops) {
  bool refused = false;
  for (kotVertex *q = v->vertices; q && !refused;) {
    kotTriangle *start = nullptr;
    if (!(q->format & KOT_FORMAT_COLOUR))
      for (kotUse *u = kotUseFind(q->uses, KOT_USE_TRIANGLE); u && !start;
           u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
        auto *t = static_cast<kotTriangle *>(u->primitive);
        if (t->work == 0 && ikotInRange(t->object, range)) start = t;
      }
    if (!start) {
      q = q->next;
      continue;
    }
    Loop loop = collectFan(start, v);
    if (loop.closed) {
      if (loop.polygon.front() != loop.polygon.back()) refused = true;
      loop.polygon.pop_back();
    } else if (!loops.empty()) {
      kotCoord *a = loops.front().polygon.front()->coord, *b = loops.front().polygon.back()->coord;
      kotCoord *c = loop.polygon.front()->coord, *d = loop.polygon.back()->coord;
      if (!((a == c && b == d) || (a == d && b == c))) refused = true;
    }
    loops.push_back(std::move(loop));
    q = v->vertices;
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

void release(std::vector<Loop> &loops) {
  for (Loop &loop : loops)
    for (kotTriangle *t : loop.triangles) t->work = 0;
  loops.clear();
}

// The points of the mesh a decimation pass started from that its removals
// took away, each held by the triangle of the fill nearest to it. A removal
// is measured against them as well as by the Part's local test of the fan:
// the local test alone lets the removals add up unseen, each measured
// against a surface that earlier ones had already moved.
constexpr double kSampleMargin = 0.9;

struct Removed {
  bool tracking = false;
  std::unordered_map<const kotTriangle *, std::vector<std::array<float, 3>>> held;
} removed;

// A triangle of a fill as the distances to it read it: its corners and its
// edge vectors, worked out once for all the points handed over.
double square(double x) { return x * x; }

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
  bool beyond(const float p[3], double d) const {
    const double q = square(p[0] - centre[0]) + square(p[1] - centre[1]) + square(p[2] - centre[2]);
    const double reach = (radius + d) * (1 + 1e-9) + 1e-30;
    return q > reach * reach;
  }
};

double pointTriangleDistance(const float p[3], const FillTriangle &t) {
  const float *a = t.a, *b = t.b, *c = t.c;
  const double *ab = t.ab, *ac = t.ac;
  double ap[3], bp[3], cp[3];
  for (int i = 0; i < 3; i++)
    ap[i] = double(p[i]) - a[i], bp[i] = double(p[i]) - b[i], cp[i] = double(p[i]) - c[i];
  auto dot = [](const double *x, const double *y) {
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
  };
  auto from = [&](const float *o, const double *dir, double f) {
    double q = 0;
    for (int i = 0; i < 3; i++) {
      double e = double(p[i]) - (o[i] + f * dir[i]);
      q += e * e;
    }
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

// A triangle of the mesh the pass started from stands for its surface by
// its centre and the middles of its edges besides its corners: the distance
// to a fill bent across it can be largest inside it.
void samplesOf(const kotTriangle *t, std::vector<std::array<float, 3>> &points) {
  const float *p[3] = {t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                       t->vertices[2]->coord->position};
  std::array<float, 3> centre;
  for (int i = 0; i < 3; i++) centre[i] = (p[0][i] + p[1][i] + p[2][i]) / 3;
  points.push_back(centre);
  for (int k = 0; k < 3; k++) {
    const float *a = p[k], *b = p[(k + 1) % 3];
    points.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
    points.push_back({(a[0] + centre[0]) / 2, (a[1] + centre[1]) / 2, (a[2] + centre[2]) / 2});
  }
}

// The distance allowed between a removed point and the fill: the smaller
// tolerance that bounds anything, less a margin for the surface between the
// points (the fill may lie a little farther from it, and it from the fill,
// than from any point held); negative when any distance is allowed.
double removedLimit() {
  double d1 = kotSetting.decimateDistance1, d2 = kotSetting.decimateDistance2;
  if (d1 < 0) return d2;
  if (d2 < 0) return d1;
  return kSampleMargin * std::min(d1, d2);
}

// Hands the points the old triangles held, and the removed coordinate, to
// the nearest triangle of the fill: false, with nothing handed, when one of
// them lies farther from the fill than the tolerance allows.
bool handOver(const std::vector<Loop> &loops, const std::vector<kotTriangle *> &made, int mode) {
  std::vector<std::array<float, 3>> points;
  points.reserve(64);
  const float *v = loops.front().centre->coord->position;
  points.push_back({v[0], v[1], v[2]});
  for (const Loop &loop : loops)
    for (const kotTriangle *t : loop.triangles)
      if (auto it = removed.held.find(t); it != removed.held.end())
        points.insert(points.end(), it->second.begin(), it->second.end());
      else
        samplesOf(t, points);
  std::vector<std::pair<const kotTriangle *, const float *>> to;
  to.reserve(points.size());
  double limit = removedLimit();
  const std::vector<FillTriangle> candidates(made.begin(), made.end());
  for (const auto &p : points) {
    const kotTriangle *best = nullptr;
    double bestDistance = 0;
    for (const FillTriangle &t : candidates) {
      if (best && t.beyond(p.data(), bestDistance)) continue; // could not be nearer
      if (double d = pointTriangleDistance(p.data(), t); !best || d < bestDistance)
        best = t.triangle, bestDistance = d;
    }
    if (!best) return false;
    if (!(mode & ACCEPT_ANY) && limit >= 0 && bestDistance > limit) return false;
    to.push_back({best, p.data()});
  }
  for (const auto &[t, p] : to) removed.held[t].push_back({p[0], p[1], p[2]});
  for (const Loop &loop : loops)
    for (const kotTriangle *t : loop.triangles) removed.held.erase(t);
  return true;
}

// Fills every loop anew and deletes its old triangles: false, the old ones
// left as they were, when a filling failed or strays too far.
bool fill(kotGroup *group, std::vector<Loop> &loops, int mode) {
  std::vector<kotTriangle *> made;
  bool filled = true;
  for (Loop &loop : loops) {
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
  if (filled && removed.tracking) filled = handOver(loops, made, mode);
  if (!filled) {
    for (kotTriangle *t : made) kotTriangleDelete(t);
    return false;
  }
  for (kotTriangle *t : made) t->work = 0;
  for (Loop &loop : loops)
    for (kotTriangle *t : loop.triangles) kotTriangleDelete(t);
  return true;
}

int removeCoord(kotGroup *group, kotCoord *v, float range, int mode) {
  std::vector<Loop> loops;
  if (!collectLoops(v, range, mode, loops)) {
    release(loops);
    return -1;
  }
  float cost = 0;
  for (const Loop &loop : loops) cost = std::max(cost, loop.cost);
  float smallest;
  if ((mode & ACT) && (!(mode & QUEUE) || !kotQueueFirstKey(&smallest) || cost <= smallest)) {
    if (!fill(group, loops, mode)) {
      release(loops);
      return -1;
    }
    return 0;
  }
  release(loops);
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
  auto remove = [&](kotCoord *c, int flags) {
    return lines ? removeLineCoord(group, c, range, mode | flags)
                 : removeCoord(group, c, range, mode | flags);
  };
  auto count = [&] {
    return lines ? kotGroupCountLines(group, range) : kotGroupCountTriangles(group, range);
  };
  removed.tracking = !lines;
  if (removed.tracking) removed.held.reserve(n);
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
  removed = Removed();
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
  int result = removeCoord(group, coord, range, kotSetting.decimateMode | ACT);
  kotQueueEnd();
  return result;
}
