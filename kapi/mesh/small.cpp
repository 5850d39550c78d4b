// Needles and small triangles: thin triangles collapse their short edge onto
// a neighbour; small ones (little height over their longest edge) push their
// apex onto that edge, cheapest first, within a budget.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

struct Edges {
  float e[3][3];
  float squared[3];
};

Edges edgesOf(const kotTriangle *t) {
  Edges r;
  for (int k = 0; k < 3; k++) {
    const float *a = t->vertices[k]->coord->position,
                *b = t->vertices[(k + 1) % 3]->coord->position;
    for (int i = 0; i < 3; i++) r.e[k][i] = b[i] - a[i];
    r.squared[k] = ikotDot(r.e[k], r.e[k]);
  }
  return r;
}

int longestEdge(const Edges &r) {
  if (r.squared[0] >= r.squared[1] && r.squared[0] >= r.squared[2]) return 0;
  return r.squared[1] >= r.squared[2] ? 1 : 2;
}

int shortestEdge(const Edges &r) {
  if (r.squared[0] <= r.squared[1] && r.squared[0] <= r.squared[2]) return 0;
  return r.squared[1] <= r.squared[2] ? 1 : 2;
}

// The squared distance of the apex from the longest edge's line.
float heightOf(const Edges &r, int &longest) {
  int k = longest = longestEdge(r);
  if (r.squared[k] == 0) return 0;
  int before = (k + 2) % 3, after = (k + 1) % 3;
  int j = r.squared[before] <= r.squared[after] ? before : after;
  float d = ikotDot(r.e[k], r.e[j]);
  return r.squared[j] - d * d / r.squared[k];
}

float heightOf(const kotTriangle *t) {
  int k;
  return heightOf(edgesOf(t), k);
}

float heightOfPoints(const float *p0, const float *p1, const float *p2) {
  Edges r;
  const float *p[3] = {p0, p1, p2};
  for (int k = 0; k < 3; k++) {
    for (int i = 0; i < 3; i++) r.e[k][i] = p[(k + 1) % 3][i] - p[k][i];
    r.squared[k] = ikotDot(r.e[k], r.e[k]);
  }
  int k;
  return heightOf(r, k);
}

bool isThin(const kotTriangle *t) {
  Edges r = edgesOf(t);
  float s[3] = {r.squared[0], r.squared[1], r.squared[2]};
  std::sort(s, s + 3);
  return s[0] <= kotSetting.smallSizeSquared && s[1] >= 10000 * s[0];
}

kotTriangle *across(const kotTriangle *t, int edge) {
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (n->edge == edge) return n->triangle;
  return nullptr;
}

intptr_t tagOf(const kotCoord *c) { return reinterpret_cast<intptr_t>(c->work); }

// Collapses the short edge k of a needle; false when its neighbours forbid it.
bool collapseNeedle(kotGroup *group, kotTriangle *t, int k, int flags, kotTriangle **cursor) {
  kotTriangle *g = across(t, (k + 1) % 3), *f = across(t, (k + 2) % 3);
  if (!g && !f) return false;
  bool gThin = g && isThin(g), fThin = f && isThin(f);
  if ((g && !f && gThin) || (f && !g && fThin)) return false;
  kotCoord *h = t->vertices[k]->coord, *i = t->vertices[(k + 1) % 3]->coord;
  intptr_t tag = tagOf(h);
  if (tag != 1 && (tagOf(i) == 1 || tagOf(i) > tag)) tag = tagOf(i);
  float range = ikotObjectRange(t->object);
  kotCoord *survivor;
  if (g && f && gThin == fThin) {
    float mid[3];
    for (int a = 0; a < 3; a++) mid[a] = (h->position[a] + i->position[a]) / 2;
    survivor = kotCoordMove(group, range, h, mid, 0, cursor);
    if (survivor != i) kotCoordJoin(group, range, survivor, i, 0, cursor);
  } else if (g && (!f || gThin)) {
    kotCoordJoin(group, range, h, i, 0, cursor);
    survivor = h;
  } else {
    kotCoordJoin(group, range, i, h, 0, cursor);
    survivor = i;
  }
  if (flags & 0x10) survivor->work = reinterpret_cast<void *>(tag);
  return true;
}

} // namespace

int kotGroupRemoveThinTrianglesRange(kotGroup *group, float range, int flags) {
  if (!group) return 0;
  float s2 = kotSetting.smallSizeSquared;
  int collapsed = 0;
  for (kotLodGroup *lg = group->lodGroups; lg; lg = lg->next)
    for (kotLod *lod = lg->lods; lod; lod = lod->next) {
      if (range != KOT_RANGE_ALL && lod->nearValue != range) continue;
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotTriangle *t = o->triangles; t;) {
          kotTriangle *next = t->next;
          Edges r = edgesOf(t);
          int k = shortestEdge(r);
          float q = r.squared[k];
          bool needle =
              q <= s2 && 10000 * q <= r.squared[(k + 1) % 3] && 10000 * q <= r.squared[(k + 2) % 3];
          if (needle && collapseNeedle(group, t, k, flags, &next)) collapsed++;
          t = next;
        }
    }
  return collapsed;
}

int kotGroupRemoveThinTriangles(kotGroup *group, float range) {
  if (!group || kotSetting.smallSize <= 0) return 0;
  kotCurrentPass = 3;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupRemoveThinTriangles with %d triangles - ",
             static_cast<int>(kotGroupCountTriangles(group, range)));
  int removed = kotGroupRemoveThinTrianglesRange(group, range, 0);
  if (trace) kpgPrint("removed %d triangles\n", removed);
  kotCurrentPass = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Small triangles
// ---------------------------------------------------------------------------

namespace {

// SMALL: a triangle under the height limit that the first scan has not met yet.
enum : uint32_t { COUNTED = 1, REMADE = 3, SMALL = 4 };

struct SmallEntry {
  kotQueueEntry links;
  float key;
  kotCoord *coord;
};

struct Smallest {
  kotTriangle *triangle = nullptr;
  float height = 0;
};

// The smallest of the coordinate's small triangles not looked at yet.
Smallest evaluate(kotCoord *x, float range) {
  Smallest best;
  if (x->work) return best;
  ikotFindCoordTriangle(x, range, [&](kotTriangle *t) {
    if (t->work != 0) return false;
    t->work = COUNTED;
    float h = heightOf(t);
    if (h < kotSetting.smallSizeSquared && (!best.triangle || h < best.height)) best = {t, h};
    return false;
  });
  return best;
}

void file(kotCoord *x, float key) {
  auto *entry = reinterpret_cast<SmallEntry *>(kotQueueAllocEntry());
  entry->key = key;
  entry->coord = x;
  kotQueueInsert(&entry->links, key);
}

bool zeroNormal(const kotTriangle *t) {
  return t->normal[0] == 0 && t->normal[1] == 0 && t->normal[2] == 0;
}

// Whether every triangle of the edge l-a may be split at x.
bool mayInsert(kotCoord *l, kotCoord *a, const float x[3], float limit, float range) {
  return !ikotFindCoordTriangle(l, range, [&](kotTriangle *t) {
    int cl = ikotCornerOn(t, l), ca = ikotCornerOn(t, a);
    if (ca < 0) return false;
    if (zeroNormal(t)) return true;
    const float *r = t->vertices[3 - cl - ca]->coord->position;
    return heightOfPoints(l->position, r, x) <= limit || heightOfPoints(a->position, x, r) <= limit;
  });
}

bool mayMove(kotCoord *v, const float f[3], float limit, float range) {
  float saved[3];
  std::memcpy(saved, v->position, sizeof saved);
  std::memcpy(v->position, f, sizeof saved);
  bool ok = !ikotFindCoordTriangle(
      v, range, [&](kotTriangle *t) { return zeroNormal(t) || heightOf(t) <= limit; });
  std::memcpy(v->position, saved, sizeof saved);
  return ok;
}

void requeue(kotCoord *x, float range) {
  Smallest s = evaluate(x, range);
  if (s.triangle) file(x, s.height);
}

// The first scan's test: a NaN height (an edge whose square overflows) or a
// NaN limit counts as small, so such a triangle is filed and popped as any
// other. evaluate() keeps its own `<`, under which NaN is never small.
bool isSmall(float h) { return !(h >= kotSetting.smallSizeSquared); }

// Marks every triangle of the range SMALL or COUNTED by its height, in list
// order: the records are read where they lie, and the scan by coordinates
// that follows reads only the marks. The number marked SMALL.
int markSmall(kotGroup *group, float range) {
  int small = 0;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t;
       t = kotTriangleGetNext(range, t)) {
    bool s = isSmall(heightOf(t));
    t->work = s ? SMALL : COUNTED;
    small += s;
  }
  return small;
}

// The first scan: each coordinate of the octree, in walk order, is filed
// under the smallest of the small triangles it is the first to meet (marked
// SMALL, or unmarked and weighed here). With none small the walk only makes
// the octree's deferred splits, as the scan would. The number of small
// triangles met.
int fileSmall(kotGroup *group, float range, bool any) {
  int found = 0;
  ikotEachLeaf(group->root, [&](kotOctreeCell *leaf) {
    ikotTick();
    if (!any) return;
    for (kotCoord *c = leaf->leaf.coords; c; c = c->next) {
      if (c->work || !c->vertices) continue;
      Smallest best;
      ikotFindCoordTriangle(c, range, [&](kotTriangle *t) {
        if (t->work != 0 && t->work != SMALL) return false;
        t->work = COUNTED;
        float h = heightOf(t);
        if (!isSmall(h)) return false;
        found++;
        if (!best.triangle || h < best.height) best = {t, h};
        return false;
      });
      if (best.triangle) file(c, best.height);
    }
  });
  return found;
}

// 1 collapsed, 0 not small, -1 left as it was.
int collapseSmall(kotGroup *group, kotTriangle *t, float range) {
  Edges r = edgesOf(t);
  int k;
  float h = heightOf(r, k);
  if (h >= kotSetting.smallSizeSquared) return 0;
  kotVertex *corners[3] = {t->vertices[k], t->vertices[(k + 1) % 3], t->vertices[(k + 2) % 3]};
  kotCoord *l = corners[0]->coord, *a = corners[1]->coord, *v = corners[2]->coord;
  float toApex[3];
  for (int i = 0; i < 3; i++) toApex[i] = v->position[i] - l->position[i];
  float rest = ikotDot(toApex, toApex) - h;
  float g = rest > 0 && r.squared[k] > 0 ? std::sqrt(rest / r.squared[k]) : 0;
  float foot[3];
  for (int i = 0; i < 3; i++) foot[i] = l->position[i] + g * r.e[k][i];
  bool degenerate = zeroNormal(t);
  kotObject *object = t->object;
  bool applied = false;
  kotCoord *apex = v;
  if (!t->neighbours) {
    if (!degenerate) return -1;
    kotTriangleDelete(t);
    applied = true;
  } else {
    bool neighbour = across(t, k) != nullptr;
    kotTriangleDelete(t);
    if (neighbour && mayInsert(l, a, v->position, h, range)) {
      kotCoordInsert(group, range, l, a, v, nullptr);
      applied = true;
    } else if (mayMove(v, foot, h, range) && (!neighbour || mayInsert(l, a, foot, h, range))) {
      apex = kotCoordMove(group, range, v, foot, 1, nullptr);
      if (neighbour && apex != l && apex != a) kotCoordInsert(group, range, l, a, apex, nullptr);
      applied = true;
    }
  }
  int result = 1;
  if (!applied && !degenerate) {
    kotTriangle *remade = kotObjectAddTriangle(group, object, corners[(3 - k) % 3],
                                               corners[(4 - k) % 3], corners[(5 - k) % 3]);
    if (remade) remade->work = REMADE;
    result = -1;
  }
  for (kotCoord *c : {l, apex, a}) requeue(c, range);
  return result;
}

} // namespace

int kotGroupRemoveSmallTriangles(kotGroup *group, float range) {
  if (!group || kotSetting.smallSize < 0) return 0;
  kotCurrentPass = 3;
  uint32_t n = kotGroupCountTriangles(group, range);
  bool trace = ikotTracing();
  if (trace) kpgPrint("kotGroupRemoveSmallTriangles with %d triangles - ", static_cast<int>(n));
  kotQueueBegin(sizeof(SmallEntry));
  kotOctreeClearMarks(group->root);
  // Loose coordinates are in no leaf: the scan meets no triangle of theirs
  // alone, and those stay unmarked.
  bool any = true;
  if (group->loose)
    kotGroupClearTriangleMarks(group, range);
  else
    any = markSmall(group, range) > 0;
  ikotTickStart();
  int found = fileSmall(group, range, any);
  if (trace) kpgPrint("Found %d - ", found);
  int budget = static_cast<int>(static_cast<float>(n) * kotSetting.smallMaxPercentage / 100.0f);
  int fixed = 0;
  ikotTickStart();
  while (fixed < budget && kotQueueFirst()) {
    ikotTick(100);
    auto *entry = reinterpret_cast<SmallEntry *>(kotQueueFirst());
    kotCoord *x = entry->coord;
    kotQueueRemove(&entry->links);
    kotQueueFreeEntry(&entry->links);
    ikotFindCoordTriangle(x, range, [](kotTriangle *t) {
      t->work &= ~1u;
      return false;
    });
    Smallest s = evaluate(x, range);
    if (!s.triangle) continue;
    float smallest;
    if (kotQueueFirstKey(&smallest) && s.height > smallest) {
      file(x, s.height);
      continue;
    }
    if (kotQueueFirst()) x->work = reinterpret_cast<void *>(1);
    if (collapseSmall(group, s.triangle, range) == 1) fixed++;
  }
  if (trace) kpgPrint("%d fixed\n", fixed);
  if (kotQueueFirst())
    kpgWarning(2, "More than %g%% of triangles are small, removal aborted\n",
               static_cast<double>(kotSetting.smallMaxPercentage));
  kotQueueEnd();
  kotCurrentPass = 0;
  return 0;
}
