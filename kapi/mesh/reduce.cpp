// Edge reduction: the two ends of edges shorter than a tolerance merge,
// shortest first, in sweeps repeated while they still change the mesh.
#include <algorithm>
#include <cmath>

#include "decimate_flat.h"
#include "ikot.h"
#include "kpg_msg.h"

namespace {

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

// Calls f(other) for the far corners (triangles) or ends (lines) of the
// primitives of the range at the coordinate.
template <typename F>
void eachOther(kotCoord *p, float range, bool lines, F f) {
  for (kotVertex *v = p->vertices; v; v = v->next)
    for (kotUse *u = v->uses; u; u = u->next) {
      if (lines && u->kind == KOT_USE_LINE) {
        auto *l = static_cast<kotLine *>(u->primitive);
        if (ikotInRange(l->object, range)) f(kotLineGetOtherVertex(l, v)->coord);
      } else if (!lines && u->kind == KOT_USE_TRIANGLE) {
        auto *t = static_cast<kotTriangle *>(u->primitive);
        if (ikotInRange(t->object, range))
          for (kotVertex *w : t->vertices) f(w->coord);
      }
    }
}

// Border points with a partner a hair away (two faces or seam sides
// meeting there, each with a coordinate of its own) stay where they are:
// merged each on its own, the two would part and crack a closed mesh. Their
// work words mark them; a point joined onto one of them goes, and it
// stays. With none (the usual case) the pass runs as it always did.
void *const KEPT = reinterpret_cast<void *>(uintptr_t(1));

bool kept(const kotCoord *c) { return c->work == KEPT; }

// Whether q is kept and p is joined by an edge to its partner too (a kept
// point within near of it, the distance the partners were found at), as the
// point where two faces' hair-apart borders begin is: joined onto one
// side's point, p would leave a sliver of no area between the two on the
// other.
bool twinBeside(kotCoord *p, const kotCoord *q, float range, double near) {
  if (!kept(q)) return false;
  bool found = false;
  eachOther(p, range, false, [&](kotCoord *r) {
    found |= r != q && kept(r) && decimation::gapOf(r->position, q->position) <= near;
  });
  return found;
}

// The nearest coordinate within the tolerance joined to p by an edge, the
// first met of equals. A coordinate met again, through another primitive,
// is weighed again to the same distance, which wins nothing the first
// weighing did not: none needs a mark.
kotCoord *partner(kotCoord *p, float range, bool lines, float &cost, double near) {
  kotCoord *best = nullptr;
  eachOther(p, range, lines, [&](kotCoord *q) {
    if (q == p) return;
    float d = ikotDistanceSquared(p->position, q->position);
    if (d <= kotSetting.edgeReduceToleranceSquared && (!best || d < cost) &&
        !twinBeside(p, q, range, near))
      best = q, cost = d;
  });
  return best;
}

double angleSum(kotCoord *c, float range) {
  double sum = 0;
  ikotFindCoordTriangle(c, range, [&](kotTriangle *t) {
    int k = ikotCornerOn(t, c);
    const float *p = c->position, *a = t->vertices[(k + 1) % 3]->coord->position,
                *b = t->vertices[(k + 2) % 3]->coord->position;
    double u[3], v[3];
    for (int i = 0; i < 3; i++) u[i] = a[i] - p[i], v[i] = b[i] - p[i];
    double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double cosine = lu > 0 && lv > 0 ? (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv) : 1;
    sum += cosine <= -1 ? M_PI : cosine >= 1 ? 0 : std::acos(cosine);
    return false;
  });
  return sum;
}

double crease(kotCoord *c, float range) {
  std::vector<kotTriangle *> triangles;
  ikotCoordTriangles(c, range, triangles);
  double largest = 0;
  for (size_t i = 0; i < triangles.size(); i++)
    for (size_t j = i + 1; j < triangles.size(); j++) {
      double cosine = ikotDot(triangles[i]->normal, triangles[j]->normal);
      double angle = cosine <= -1 ? M_PI : cosine >= 1 ? 0 : std::acos(cosine);
      if (angle > largest) largest = angle;
    }
  return largest;
}

int verticesInUse(kotCoord *c, float range, bool lines) {
  int n = 0;
  for (kotVertex *v = c->vertices; v; v = v->next)
    for (kotUse *u = v->uses; u; u = u->next) {
      if (u->kind != (lines ? KOT_USE_LINE : KOT_USE_TRIANGLE)) continue;
      kotObject *o = lines ? static_cast<kotLine *>(u->primitive)->object
                           : static_cast<kotTriangle *>(u->primitive)->object;
      if (ikotInRange(o, range)) {
        n++;
        break;
      }
    }
  return n;
}

int linesAt(kotCoord *c, float range) {
  int n = 0;
  eachOther(c, range, true, [&](kotCoord *) { n++; });
  return n;
}

// Whether p stays when the edge p-q merges.
bool pStays(kotCoord *p, kotCoord *q, float range, bool lines) {
  if (lines) return linesAt(p, range) >= linesAt(q, range);
  double sp = angleSum(p, range), sq = angleSum(q, range);
  if (sq > sp + 0.087266) return true;
  if (sp > sq + 0.087266) return false;
  double cp = crease(p, range), cq = crease(q, range);
  if (cp != cq) return cp < cq;
  return verticesInUse(p, range, false) >= verticesInUse(q, range, false);
}

uint32_t countOf(kotGroup *group, float range, bool lines) {
  return lines ? kotGroupCountLines(group, range) : kotGroupCountTriangles(group, range);
}

// The tolerance that has the coincident-border search (which takes an
// eighth of it) pair points no further apart than 2^-15 of the model's
// size. Where two faces share their edge points, their coordinates differ
// by the noise of evaluating one curve twice: up to 2^-16.4 of the size on
// the kit's models, at coarse chords. Where each face divides the edge on
// its own, the points lie 2^-13.2 of the size apart and more: the mesh is
// open there before the pass, and keeping those points closed no crack but
// stopped the pass from reducing those borders.
double hairTolerance(const kotGroup *group) {
  const float size = decimation::modelSize(group);
  const double tolerance = std::sqrt(double(kotSetting.edgeReduceToleranceSquared));
  return std::min(tolerance, std::ldexp(double(size), -12));
}

// Marks the kept points among coords, the walk's coordinates; true when
// there is one.
bool keepCoincident(kotGroup *group, float range, const std::vector<kotCoord *> &coords) {
  const double tolerance = hairTolerance(group);
  const std::vector<uint8_t> flags = decimation::coincidentBorders(group, range, coords, tolerance);
  for (size_t i = 0; i < flags.size(); i++)
    if (flags[i]) coords[i]->work = KEPT;
  return !flags.empty();
}

// What the sweeps of one pass share: whether the kept points are marked
// yet, whether there is one, and how near their partners were sought.
struct Keeping {
  bool sought = false;
  bool any = false;
  double near = 0;
};

// Clears the marks of the range's triangles and tells whether any has an
// edge within the tolerance: with none, no coordinate has a partner. The
// triangles are read in list order, where they lie, instead of through each
// coordinate's uses.
bool clearAndFindShort(kotGroup *group, float range) {
  bool found = false;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t;
       t = kotTriangleGetNext(range, t)) {
    t->work = 0;
    const float *p[3] = {t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                         t->vertices[2]->coord->position};
    for (int k = 0; k < 3; k++)
      found |= ikotDistanceSquared(p[k], p[(k + 1) % 3]) <= kotSetting.edgeReduceToleranceSquared;
  }
  return found;
}

// Files every coordinate that has a partner, in the walk's order; the first
// time (triangles only) the kept points are sought among them and filed
// not. Out of line: inlined, it cost a sweep without a short edge, which
// never calls it, 2.4 % more instructions.
__attribute__((noinline)) void fileAll(kotGroup *group, float range, bool lines, Keeping &keeping) {
  std::vector<kotCoord *> coords;
  ikotEachCoord(group, [&](kotCoord *c) {
    ikotTick();
    coords.push_back(c);
  });
  if (!lines && !keeping.sought) {
    keeping.any = keepCoincident(group, range, coords);
    keeping.near = decimation::coincidence(group, hairTolerance(group));
  }
  keeping.sought = !lines;
  for (kotCoord *c : coords) {
    float cost;
    if (!kept(c) && partner(c, range, lines, cost, keeping.near)) file(c, cost);
  }
}

void sweep(kotGroup *group, float range, bool lines, Keeping &keeping) {
  kotQueueBegin(sizeof(CoordEntry));
  bool any = true;
  if (lines)
    kotGroupClearLineMarks(group, range);
  else
    any = clearAndFindShort(group, range);
  if (any) {
    fileAll(group, range, lines, keeping);
  } else {
    // Only the deferred splits the coordinates' walk makes, and its ticks.
    ikotEachLeaf(group->root, [](kotOctreeCell *leaf) {
      for (int32_t i = 0; i < leaf->count; i++) ikotTick();
    });
  }
  while (auto *entry = reinterpret_cast<CoordEntry *>(kotQueueFirst())) {
    ikotTick();
    kotCoord *p = entry->coord;
    kotQueueRemove(&entry->links);
    kotQueueFreeEntry(&entry->links);
    float cost, smallest;
    kotCoord *q = partner(p, range, lines, cost, keeping.near);
    if (!q) continue;
    if (kotQueueFirstKey(&smallest) && cost > smallest) {
      file(p, cost);
      continue;
    }
    if (!kept(q) && pStays(p, q, range, lines))
      kotCoordJoin(group, range, p, q, 1, nullptr);
    else
      kotCoordJoin(group, range, q, p, 1, nullptr);
  }
  kotQueueEnd();
}

void edgeReduce(kotGroup *group, float range, bool lines) {
  uint32_t n = countOf(group, range, lines);
  if (n == 0) return;
  kotCurrentPass = 8;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint(lines ? "kotGroupEdgeReduceLines with %d lines - "
                   : "kotGroupEdgeReduceTriangles with %d triangles - ",
             static_cast<int>(n));
  kotOctreeClearMarks(group->root);
  ikotTickStart();
  uint32_t last = n;
  Keeping keeping;
  for (;;) {
    sweep(group, range, lines, keeping);
    uint32_t now = countOf(group, range, lines);
    bool changed = now != last;
    last = now;
    if (now == 0 || !changed) break;
  }
  if (keeping.any) kotOctreeClearMarks(group->root);
  if (trace) kpgPrint("%4.1f%% Reduction\n", (n - last) * 100.0 / n);
  kotCurrentPass = 0;
}

} // namespace

int kotGroupEdgeReduceTriangles(kotGroup *group, float range) {
  if (group) edgeReduce(group, range, false);
  return 0;
}

int kotGroupEdgeReduceLines(kotGroup *group, float range) {
  if (group) edgeReduce(group, range, true);
  return 0;
}
