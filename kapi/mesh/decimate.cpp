// Decimation: a coordinate goes with the fans of triangles around it when it
// lies close enough to their plane, and the holes are filled anew; on
// polylines, a point goes when it lies close enough to the line through its
// two neighbours. Candidates are served cheapest first. This file holds the
// removal on the linked mesh records (one coordinate at a time, as the face
// tessellation asks for it) and the line pass; the triangle pass over a
// group runs on a flat copy (decimate_flat.cpp).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "decimate_loop.h"
#include "ikot.h"
#include "kpg_msg.h"

namespace {

using namespace decimation;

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

using Fan = Loop<kotTriangle *>;

// How a fan being collected marks its triangles. The removal of one
// coordinate sets the mark bit and clears it again after; the first look of
// a pass stamps them with a number of the coordinate's own, which the next
// coordinate's differs from, so its fans are never walked again only to
// clear their marks (the pass clears what the stamps leave).
struct MarkBit {
  static bool on(const kotTriangle *t) { return (t->work & MARK) != 0; }
  static void set(kotTriangle *t) { t->work |= MARK; }
};

struct Stamp {
  uint32_t value;
  bool on(const kotTriangle *t) const { return t->work == value; }
  void set(kotTriangle *t) const { t->work = value; }
};

// Whether neighbour record n lies across the edge with the same vertices at
// both ends.
bool sameAcross(const kotNeighbour *n, int edge) { return edgeAndFlags(n) == edge; }

template <typename Marks>
kotTriangle *fanNeighbour(const kotTriangle *t, int edge, const Marks &marks) {
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (sameAcross(n, edge) && !marks.on(n->triangle)) return n->triangle;
  return nullptr;
}

kotTriangle *anyNeighbour(const kotTriangle *t, int edge) {
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (sameAcross(n, edge)) return n->triangle;
  return nullptr;
}

// The coordinate a fan is collected around, and its vertex in the fan.
// When that vertex is the coordinate's only one, a corner lies on the
// coordinate exactly when it is that vertex, and the corners' vertex
// records need not be read.
struct Centre {
  const kotVertex *q;
  const kotCoord *v;
  bool alone;
};

// The first corner of t on the centre (every triangle a fan meets has one:
// its neighbours across flag-free edges share both vertex records).
int cornerOf(const kotTriangle *t, const Centre &c) {
  if (c.alone) return t->vertices[0] == c.q ? 0 : t->vertices[1] == c.q ? 1 : 2;
  for (int i = 0; i < 3; i++)
    if (t->vertices[i] == c.q || t->vertices[i]->coord == c.v) return i;
  return -1;
}

void setCorner(Fan &loop, size_t i, kotVertex *q) {
  loop.polygon[i] = q;
  loop.points[i] = q->coord->position;
}

// The fan is walked one way from t, then the other, straight into the
// loop's own list (the first walk reversed in place).
template <typename Marks>
void collectFan(kotTriangle *t, kotCoord *v, Fan &loop, const Marks &marks) {
  kotVertex *q = t->vertices[ikotCornerOn(t, v)];
  const Centre centre{q, v, v->vertices == q && !q->next};
  marks.set(t);
  for (kotTriangle *c = t;;) {
    kotTriangle *n = fanNeighbour(c, cornerOf(c, centre), marks);
    if (!n) break;
    marks.set(n);
    loop.triangles.push_back(n);
    c = n;
  }
  kotTriangle *farFirst = loop.triangles.empty() ? t : loop.triangles.back();
  std::reverse(loop.triangles.begin(), loop.triangles.end());
  loop.triangles.push_back(t);
  for (kotTriangle *c = t;;) {
    int edge = (cornerOf(c, centre) + 2) % 3;
    kotTriangle *n = fanNeighbour(c, edge, marks);
    if (!n) {
      loop.closed = anyNeighbour(c, edge) == farFirst && (farFirst != t || c != t);
      break;
    }
    marks.set(n);
    loop.triangles.push_back(n);
    c = n;
  }
  loop.centre = q;
  loop.normals = (q->format & KOT_FORMAT_NORMAL) != 0;
  loop.at = v->position;
  // The polygon's lists are sized once (a loop's lists keep their room and
  // length from fan to fan) and filled in place.
  const size_t corners = loop.triangles.size() + 1;
  loop.polygon.resize(corners);
  loop.points.resize(corners);
  kotTriangle *f1 = loop.triangles.front();
  setCorner(loop, 0, f1->vertices[(cornerOf(f1, centre) + 1) % 3]);
  for (size_t i = 0; i + 1 < corners; i++) {
    kotTriangle *c = loop.triangles[i];
    setCorner(loop, i + 1, c->vertices[(cornerOf(c, centre) + 2) % 3]);
  }
}

// Inline in its callers: the first look asks it of every triangle it has not
// weighed yet, and as a call it took about a third more instructions.
[[gnu::always_inline]] inline const float *weighed(kotTriangle *t, double &area) {
  const float *p[3];
  for (int k = 0; k < 3; k++) p[k] = t->vertices[k]->coord->position;
  area = areaOf(p);
  return t->normal;
}

// The fans of the coordinate, evaluated into loops (weigh(t, area) as
// weighed gives it); false when one refuses.
template <typename Marks, typename Weigh>
bool collectLoops(kotCoord *v, float range, int mode, Loops<kotTriangle *> &work,
                  const Marks &marks, Weigh weigh) {
  std::vector<Fan> &loops = work.loops;
  bool refused = false;
  // A fan only adds marks, so the uses before the start of the last one hold
  // no start: the search for the next goes on from there rather than from
  // the first vertex again.
  kotVertex *q = v->vertices;
  kotUse *u = q ? ikotUseFind(q->uses, KOT_USE_TRIANGLE) : nullptr;
  while (q && !refused) {
    kotTriangle *start = nullptr;
    if (!(q->format & KOT_FORMAT_COLOUR))
      for (; u && !start; u = start ? u : ikotUseFind(u->next, KOT_USE_TRIANGLE)) {
        auto *t = static_cast<kotTriangle *>(u->primitive);
        if (!marks.on(t) && ikotInRange(t->object, range)) start = t;
      }
    if (!start) {
      q = q->next;
      u = q ? ikotUseFind(q->uses, KOT_USE_TRIANGLE) : nullptr;
      continue;
    }
    Fan &loop = work.next();
    collectFan(start, v, loop, marks);
    refused = !fanFits(loops);
  }
  if (refused || loops.empty()) return false;
  return finishLoops(loops, mode, weigh);
}

// The areas of the triangles the first look weighed lately. A triangle lies
// in the fans of its three corners, which the octree's order mostly visits
// close together, so its area is mostly worked out once rather than three
// times; the slot a triangle takes is picked from its address.
class RecentAreas {
  struct Slot {
    const kotTriangle *triangle = nullptr;
    double area = 0;
  };
  int bits = 4;
  std::vector<Slot> slots;

 public:
  // At most 8,192 slots (larger tables spared hardly any more), fewer for a
  // small mesh, whose call would otherwise spend more on clearing the table
  // than on its points.
  explicit RecentAreas(size_t points) {
    while (bits < 13 && (size_t(1) << bits) < 2 * points) bits++;
    slots.resize(size_t(1) << bits);
  }
  const float *operator()(kotTriangle *t, double &area) {
    Slot &slot = slots[(reinterpret_cast<uintptr_t>(t) * 0x9E3779B97F4A7C15u) >> (64 - bits)];
    if (slot.triangle != t) {
      weighed(t, slot.area);
      slot.triangle = t;
    }
    area = slot.area;
    return t->normal;
  }
};

void release(Loops<kotTriangle *> &work) {
  for (Fan &loop : work.loops)
    for (kotTriangle *t : loop.triangles) t->work &= ~MARK;
  work.recycle();
}

// How far a point written in floats may lie from the point it was worked
// out as: half the float spacing at each of its coordinates.
double roundingOf(const float p[3]) {
  double sum = 0;
  for (int i = 0; i < 3; i++) {
    const float a = std::fabs(p[i]);
    const double half = (double(std::nextafter(a, HUGE_VALF)) - a) / 2;
    sum += half * half;
  }
  return std::sqrt(sum);
}

// The corner of t that stands on one line with the other two but for the
// rounding of their own coordinates, apart from both, or -1: it stands off
// the longest side by no more than its own rounding and the larger of the
// side's ends', and further than that from either end. A fill cuts such a
// needle where a turn left a run of points a float step off their line: it
// has no area to speak of and faces anywhere, a speck under flat shading.
// Exact points (whole numbers, say) stand off by their true height, so only
// the truly thin are taken for one (thinner than a float step at their
// size: beyond 2^20 a sixteenth); two corners on one spot are no needle
// (every fill of a ring with them beside each other has that triangle).
int needleCorner(const float *const c[3]) {
  double side[3];
  int across = -1;
  for (int k = 0; k < 3; k++) {
    const float *a = c[(k + 1) % 3], *b = c[(k + 2) % 3];
    const double d[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    side[k] = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (side[k] > 0 && (across < 0 || side[k] > side[across])) across = k;
  }
  if (across < 0) return -1;
  // A corner's rounding is under sqrt(3) times 2^-24 of the largest
  // coordinate (and of the least float), so any two corners' bound is under
  // four times 2^-24 of it: most triangles stand clear of that without
  // their own roundings being worked out.
  const double height = 2 * areaOf(c) / side[across];
  double largest = 0;
  for (int k = 0; k < 3; k++)
    for (int i = 0; i < 3; i++) largest = std::max(largest, double(std::fabs(c[k][i])));
  if (height > 4 * (std::ldexp(largest, -24) + 0x1p-149)) return -1;
  const double ends = std::max(roundingOf(c[(across + 1) % 3]), roundingOf(c[(across + 2) % 3]));
  const double bound = roundingOf(c[across]) + ends;
  const bool apart = side[(across + 1) % 3] > bound && side[(across + 2) % 3] > bound;
  return apart && height <= bound ? across : -1;
}

int needleCorner(const kotTriangle *t) {
  const float *c[3];
  for (int k = 0; k < 3; k++) c[k] = t->vertices[k]->coord->position;
  return needleCorner(c);
}

// Whether corners a, b, c of the ring lie on one line as a needle's do.
bool inLine(const std::vector<kotVertex *> &ring, size_t a, size_t b, size_t c) {
  const float *p[3] = {ring[a]->coord->position, ring[b]->coord->position,
                       ring[c]->coord->position};
  return needleCorner(p) >= 0;
}

struct Refill {
  kotGroup *group;
  kotObject *object;
  const double *normal;
  std::vector<kotTriangle *> &made;
  int tries;    // the splits a fill may still try for its needles
  long corners; // and the ring corners those tries may still fill
};

void dropFrom(std::vector<kotTriangle *> &made, size_t first) {
  for (size_t i = first; i < made.size(); i++) kotTriangleDelete(made[i]);
  made.resize(first);
}

bool fillRing(Refill &r, std::vector<kotVertex *> &ring, int options, bool outer);

// The ring cut along the diagonal from corner b to another corner, each
// side filled as a strict call fills it and without a needle; the nearest
// partner first, none on the line of b and a neighbour (that cut would
// hold a needle itself). A strict fill whose triangles all face the normal
// is one that lies inside the ring.
bool splitAt(Refill &r, const std::vector<kotVertex *> &ring, size_t b) {
  const size_t m = ring.size(), before = (b + m - 1) % m, after = (b + 1) % m;
  std::vector<std::pair<double, size_t>> partners;
  for (size_t j = 0; j < m; j++) {
    if (j == b || j == before || j == after) continue;
    if (inLine(ring, before, b, j) || inLine(ring, b, after, j)) continue;
    const float *p = ring[b]->coord->position, *q = ring[j]->coord->position;
    double d2 = 0;
    for (int i = 0; i < 3; i++) d2 += (double(q[i]) - p[i]) * (double(q[i]) - p[i]);
    partners.push_back({d2, j});
  }
  std::sort(partners.begin(), partners.end());
  for (const auto &partner : partners) {
    // Each try fills the whole ring again, at a cost growing faster than
    // the ring: a large ring gets few tries (one of 400 corners six, one of
    // 2,000 none), so that its fill costs a few times the first at most.
    const long size = long(m) + 2;
    r.corners -= std::max(size, size * size / 64);
    if (r.tries-- <= 0 || r.corners < 0) return false;
    std::vector<kotVertex *> one, other;
    for (size_t k = b;; k = (k + 1) % m) {
      one.push_back(ring[k]);
      if (k == partner.second) break;
    }
    for (size_t k = partner.second;; k = (k + 1) % m) {
      other.push_back(ring[k]);
      if (k == b) break;
    }
    const size_t first = r.made.size();
    if (fillRing(r, one, 0, false) && fillRing(r, other, 0, false)) return true;
    dropFrom(r.made, first);
  }
  return false;
}

// Fills the ring into the made list: false when the fill fails. A fill
// with a needle is made again from a cut at the needle's lone corner, which
// gives that corner triangles of its own; the ring's outer fill stays as it
// was when no cut does without a needle, the parts of a cut fail.
bool fillRing(Refill &r, std::vector<kotVertex *> &ring, int options, bool outer) {
  const size_t first = r.made.size();
  kotTriangle *list = nullptr;
  const int result = kotGroupTriangulatePolygon(r.group, options, r.object, int(ring.size()),
                                                ring.data(), nullptr, r.normal, &list);
  for (; list; list = list->ordered) r.made.push_back(list);
  if (result != 0) return false;
  const size_t end = r.made.size();
  for (size_t i = first; i < end; i++) {
    const int corner = needleCorner(r.made[i]);
    if (corner < 0) continue;
    const kotVertex *lone = r.made[i]->vertices[corner];
    const size_t b = size_t(std::find(ring.begin(), ring.end(), lone) - ring.begin());
    if (b == ring.size() || !splitAt(r, ring, b)) return outer;
    for (size_t k = first; k < end; k++) kotTriangleDelete(r.made[k]);
    r.made.erase(r.made.begin() + long(first), r.made.begin() + long(end));
    return true;
  }
  return true;
}

// Fills every loop anew and deletes its old triangles (a loop of two
// corners leaves nothing): false, the old ones left as they were, when a
// filling failed.
bool fill(kotGroup *group, std::vector<Fan> &loops, int mode) {
  std::vector<kotTriangle *> made;
  bool filled = true;
  for (Fan &loop : loops) {
    if (loop.polygon.size() <= 2) continue;
    int options = loop.closed ? 0 : (mode & POLYGON_OPTIONS);
    Refill r{group, loop.triangles.front()->object, loop.normal, made, 256, 256 * 64};
    if (!fillRing(r, loop.polygon, options, true)) {
      filled = false;
      break;
    }
  }
  if (!filled) {
    for (kotTriangle *t : made) kotTriangleDelete(t);
    return false;
  }
  for (kotTriangle *t : made) t->work = 0;
  for (Fan &loop : loops)
    for (kotTriangle *t : loop.triangles) kotTriangleDelete(t);
  return true;
}

int removeCoord(kotGroup *group, kotCoord *v, float range, int mode) {
  Loops<kotTriangle *> work;
  if (!collectLoops(v, range, mode, work, MarkBit{}, weighed)) {
    release(work);
    return -1;
  }
  if ((mode & ACT) && fill(group, work.loops, mode)) return 0;
  release(work);
  return -1;
}

} // namespace

// The first evaluation of the coordinates of the triangle pass, on the
// linked records: a pass that finds nothing to remove needs no copy. The
// triangles it looks at keep its stamps in their work words.
size_t ikotDecimateCandidates(const std::vector<kotCoord *> &coords, float range, int mode,
                              const std::function<bool(uint32_t, float)> &file) {
  Loops<kotTriangle *> work;
  const size_t n = coords.size();
  RecentAreas areas(n); // the mesh stays as it is throughout, and so do the areas
  size_t end = n;
  for (size_t i = 0; i < end; i++) {
    askForRecords(coords, i);
    kotCoord *c = coords[i];
    ikotTick();
    const Stamp stamp{uint32_t(i + 1)}; // the pass begins with every work word 0
    if (collectLoops(c, range, mode, work, stamp,
                     [&](kotTriangle *t, double &a) { return areas(t, a); }))
      if (file(uint32_t(i), costOfLoops(work.loops))) end = i + 1;
    work.recycle();
  }
  return end;
}

bool ikotDecimateCost(kotCoord *c, float range, int mode, float &cost) {
  Loops<kotTriangle *> work;
  const bool priced = collectLoops(c, range, mode, work, MarkBit{}, weighed);
  if (priced) cost = costOfLoops(work.loops);
  release(work);
  return priced;
}

namespace {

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

void decimateLines(kotGroup *group, float range) {
  uint32_t n = kotGroupCountLines(group, range);
  if (n == 0) return;
  kotCurrentPass = 6;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupDecimateLines with %d lines (%g) - ", static_cast<int>(n),
             static_cast<double>(kotSetting.decimateDistance1));
  kotQueueBegin(sizeof(CoordEntry));
  kotGroupClearLineMarks(group, range);
  int mode = kotSetting.decimateMode & ~(ACT | QUEUE);
  long target = -1;
  if (mode & TARGET) {
    target = decimateTarget(kotSetting.decimatePercentage, n);
    mode |= ACCEPT_ANY;
  }
  ikotTickStart();
  ikotEachCoord(group, [&](kotCoord *c) {
    ikotTick();
    removeLineCoord(group, c, range, mode | QUEUE);
  });
  float smallest;
  while (kotQueueFirstKey(&smallest) &&
         (smallest < 1 || (target > 0 && target < long(kotGroupCountLines(group, range))))) {
    ikotTick();
    auto *entry = reinterpret_cast<CoordEntry *>(kotQueueFirst());
    kotCoord *c = entry->coord;
    kotQueueRemove(&entry->links);
    kotQueueFreeEntry(&entry->links);
    removeLineCoord(group, c, range, mode | ACT | QUEUE);
  }
  kotQueueEnd();
  if (trace) kpgPrint("%4.1f%% Reduction\n", (n - kotGroupCountLines(group, range)) * 100.0 / n);
  kotCurrentPass = 0;
}

} // namespace

namespace {

bool infinite(const float p[3]) { return std::isinf(p[0]) || std::isinf(p[1]) || std::isinf(p[2]); }

// Whether a triangle of the range has a corner at an infinite position. The
// adders keep such points out of the octree, but a loose coordinate
// (kotVertexCreateLoose) takes any point, and the bounds of the pass's
// samples over an infinite box take minutes to fill. Only loose ones are
// read unless one of them is infinite. A NaN compares false and passes.
bool rangeHasInfiniteCorner(kotGroup *group, float range) {
  bool any = false;
  for (const kotCoord *c = group->loose; c && !any; c = c->next) any = infinite(c->position);
  if (!any) return false;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t; t = kotTriangleGetNext(range, t))
    for (const kotVertex *v : t->vertices)
      if (infinite(v->coord->position)) return true;
  return false;
}

} // namespace

int kotGroupDecimateTriangles(kotGroup *group, float range) {
  if (!group) return 0;
  if (rangeHasInfiniteCorner(group, range)) {
    kpgError(KOT_ERROR_BAD_VERTEX, 1, "Decimation refused: a triangle has an infinite corner\n");
    return -1;
  }
  ikotDecimateTrianglesFlat(group, range);
  return 0;
}

int kotGroupDecimateLines(kotGroup *group, float range) {
  if (group) decimateLines(group, range);
  return 0;
}

int kotCoordDecimate(kotGroup *group, float range, kotCoord *coord) {
  if (!group || !coord) return -1;
  return removeCoord(group, coord, range, kotSetting.decimateMode | ACT);
}
