// Orientation: every connected piece of a mesh gets one consistent winding,
// the majority's (or, with the convex choice, the one facing away from the
// piece's centre). Pieces whose adjacency contradicts itself stay as they are.
#include <cmath>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

constexpr uint32_t REACHED = 1, FLIP = 2, CONFLICT = 4, DONE = 8, UNVISITED = 16;
enum { MODE_CONVEX = 1, MODE_SEED = 2, MODE_TICKS = 4, MODE_ASK = 8 };

// The one neighbour across each edge, null when there is none or several,
// found in one walk of the triangle's list.
void soleNeighbours(const kotTriangle *t, kotNeighbour *sole[3]) {
  int count[3] = {0, 0, 0};
  sole[0] = sole[1] = sole[2] = nullptr;
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (n->edge < 3 && count[n->edge]++ == 0) sole[n->edge] = n;
  for (int edge = 0; edge < 3; edge++)
    if (count[edge] > 1) sole[edge] = nullptr;
}

void spread(kotTriangle *c, std::vector<kotTriangle *> &region) {
  kotNeighbour *sole[3];
  soleNeighbours(c, sole);
  for (int edge = 2; edge >= 0; edge--) {
    kotNeighbour *entry = sole[edge];
    if (!entry) continue;
    kotTriangle *n = entry->triangle;
    uint32_t w = n->work;
    if (w == DONE) {
      kpgError(1, 1,
               "Unexpected problem during triangle orientation, please report this issue and "
               "disable\n");
    } else if (c->work & CONFLICT) {
      n->work = c->work;
      if (w == UNVISITED) region.push_back(n);
    } else if (w & CONFLICT) {
      c->work |= CONFLICT;
    } else {
      uint32_t expected = c->work ^ ((entry->flags & KOT_NEIGHBOUR_SAME_DIRECTION) ? FLIP : 0);
      if (w == UNVISITED) {
        n->work = expected;
        region.push_back(n);
      } else if (w != expected) {
        c->work |= CONFLICT;
        n->work = c->work;
      }
    }
  }
}

// The walk knows the triangles it takes next: their records are asked for
// ahead in stages, the triangle, its first link, its other links, then the
// triangles across, each stage far enough behind the one before that its
// load has arrived. The links of a triangle lie wherever its neighbours were
// made, and a walk that waited on each in turn spent most of its time there.
// Inlined by force: the compiler counts a function that only prefetches as
// one without effects and drops the calls it does not inline early.
[[gnu::always_inline]] inline void fetchAhead(const std::vector<kotTriangle *> &region, size_t i) {
  size_t n = region.size();
  if (i + 64 < n) __builtin_prefetch(region[i + 64]);
  if (i + 32 < n) __builtin_prefetch(region[i + 32]->neighbours);
  if (i + 16 < n)
    if (kotNeighbour *first = region[i + 16]->neighbours; first && first->next) {
      __builtin_prefetch(first->next);
      __builtin_prefetch(first->next->next);
    }
  if (i + 8 < n)
    for (kotNeighbour *a = region[i + 8]->neighbours; a; a = a->next)
      __builtin_prefetch(&a->triangle->work);
}

// Votes of the corners at the region's extremes: keep when a triangle that
// agrees with the seed faces away from the centre there.
void convexVotes(const std::vector<kotTriangle *> &region, int &keep, int &flip) {
  kotCoord *low[3] = {}, *high[3] = {};
  for (kotTriangle *t : region)
    for (kotVertex *v : t->vertices)
      for (int k = 0; k < 3; k++) {
        if (!low[k] || v->coord->position[k] < low[k]->position[k]) low[k] = v->coord;
        if (!high[k] || v->coord->position[k] > high[k]->position[k]) high[k] = v->coord;
      }
  keep = flip = 0;
  if (!low[0]) return;
  float centre[3];
  for (int k = 0; k < 3; k++) centre[k] = (low[k]->position[k] + high[k]->position[k]) / 2;
  for (kotTriangle *t : region)
    for (int k = 0; k < 3; k++) {
      if (!(std::fabs(t->normal[k]) > 0.4f)) continue;
      for (kotVertex *v : t->vertices) {
        if (v->coord != low[k] && v->coord != high[k]) continue;
        bool outward = (v->coord->position[k] - centre[k]) * t->normal[k] > 0;
        bool agrees = !(t->work & FLIP);
        (outward == agrees ? keep : flip)++;
      }
    }
}

uint32_t askTarget(uint32_t target, int keep, int flip) {
  if (!ikotPromptFlip) return target;
  for (;;) {
    // The ones that stay, then the ones that would change.
    int answer = target == FLIP ? ikotPromptFlip(flip, keep) : ikotPromptFlip(keep, flip);
    if (answer != 1 && answer != 2) break;
    target ^= FLIP;
  }
  kpgPrint("\nContinuing - ");
  return target;
}

void flipTriangle(kotGroup *group, kotTriangle *t) {
  kotTriangleUnlinkAdjacency(t);
  std::swap(t->vertices[1], t->vertices[2]);
  if (t->vertices[1]->format & KOT_FORMAT_NORMAL)
    for (kotVertex *&v : t->vertices) {
      float normal[3] = {-v->values[0], -v->values[1], -v->values[2]};
      kotVertex *w = ikotAddVertexAt(group, v, v->format, normal, v->values, v->uv);
      if (w) v = w;
    }
  kotTriangleUpdate(t);
}

int orientRegion(kotGroup *group, kotTriangle *seed, int mode) {
  seed->work = REACHED;
  std::vector<kotTriangle *> region{seed};
  int keep = 0, flip = 0;
  bool conflict = false;
  for (size_t i = 0; i < region.size(); i++) {
    if (mode & MODE_TICKS) ikotTick();
    fetchAhead(region, i);
    kotTriangle *c = region[i];
    spread(c, region);
    if (conflict) continue;
    if (c->work & CONFLICT)
      conflict = true;
    else
      (c->work & FLIP ? flip : keep)++;
  }
  if (conflict) {
    for (kotTriangle *t : region) t->work = DONE;
    return 0;
  }
  uint32_t target;
  if (mode & MODE_SEED) {
    target = FLIP;
  } else {
    if (mode & MODE_CONVEX) convexVotes(region, keep, flip);
    target = flip > keep ? FLIP : 0;
    if (mode & MODE_ASK) target = askTarget(target, keep, flip);
  }
  // One pass: a flip reads no other triangle's mark.
  int flipped = 0;
  for (size_t i = 0; i < region.size(); i++) {
    if (i + 16 < region.size()) __builtin_prefetch(&region[i + 16]->work, 1);
    kotTriangle *t = region[i];
    if ((t->work & FLIP) != target) {
      flipTriangle(group, t);
      flipped++;
    }
    t->work = DONE;
  }
  return flipped;
}

bool seesAsSole(const kotTriangle *n, const kotTriangle *t) {
  kotNeighbour *sole[3];
  soleNeighbours(n, sole);
  return (sole[0] && sole[0]->triangle == t) || (sole[1] && sole[1]->triangle == t) ||
         (sole[2] && sole[2]->triangle == t);
}

bool ownedBy(const kotTriangle *t, const kotGroup *group) {
  const kotObject *o = t->object;
  return o && o->lod && o->lod->lodGroup && o->lod->lodGroup->group == group;
}

// The test below for one triangle's sole neighbours.
bool soleLinksAgree(kotGroup *group, kotTriangle *t) {
  kotNeighbour *sole[3];
  soleNeighbours(t, sole);
  for (kotNeighbour *s : sole)
    if (s && ((s->flags & KOT_NEIGHBOUR_SAME_DIRECTION) || !ownedBy(s->triangle, group) ||
              !seesAsSole(s->triangle, t)))
      return false;
  return true;
}

kotTriangle *nextOf(kotTriangle *t, int steps = 1) {
  while (t && steps-- > 0) t = kotTriangleGetNext(KOT_RANGE_ALL, t);
  return t;
}

// Whether the walks over the whole group would flip nothing: every sole
// neighbour is a triangle of the group, wound the other way across the edge
// (so each region keeps its first triangle's winding without a conflict),
// and has the triangle as a sole neighbour of its own (so no walk reaches a
// region walked before). Read in list order, where the records lie, instead
// of in the walks' order; the walks' marks and ticks are then given as they
// would have left them.
bool windingAgrees(kotGroup *group, int mode) {
  if (mode & (MODE_CONVEX | MODE_SEED | MODE_ASK)) return false;
  kotTriangle *first = kotGroupGetFirstTriangle(group, KOT_RANGE_ALL);
  // A triangle's links lie wherever its neighbours were made: those of the
  // triangles a few places ahead, then those of the triangles across them,
  // are asked for before they are read.
  kotTriangle *far = nextOf(first, 16), *near = nextOf(first, 8);
  for (kotTriangle *t = first; t; t = nextOf(t)) {
    if (far) {
      __builtin_prefetch(far->neighbours);
      far = nextOf(far);
    }
    if (near) {
      for (kotNeighbour *a = near->neighbours; a; a = a->next)
        __builtin_prefetch(a->triangle->neighbours);
      near = nextOf(near);
    }
    if (!soleLinksAgree(group, t)) return false;
  }
  uint32_t n = kotGroupCountTriangles(group, KOT_RANGE_ALL);
  kotGroupSetTriangleMarks(group, KOT_RANGE_ALL, DONE);
  if (mode & MODE_TICKS)
    for (uint32_t i = 0; i < n; i++) ikotTick();
  return true;
}

} // namespace

int kotGroupLogicFlipTriangles(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 4;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupLogicFlipTriangles with %d triangles - ",
             static_cast<int>(kotGroupCountTriangles(group, range)));
  ikotTickStart();
  int flipped = 0;
  if (range != KOT_RANGE_ALL || !windingAgrees(group, kotSetting.flipMode)) {
    kotGroupSetTriangleMarks(group, range, UNVISITED);
    for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t;
         t = kotTriangleGetNext(range, t))
      if (t->work == UNVISITED) flipped += orientRegion(group, t, kotSetting.flipMode);
  }
  if (trace) kpgPrint("%d flipped\n", flipped);
  kotCurrentPass = 0;
  return 0;
}

int kotGroupLogicFlipSeed(kotGroup *group, kotTriangle *seed) {
  if (!group || !seed) return 0;
  kotCurrentPass = 4;
  bool trace = ikotTracing();
  if (trace) kpgPrint("kotGroupLogicFlipSeed with seed - ");
  kotGroupSetTriangleMarks(group, ikotObjectRange(seed->object), UNVISITED);
  int flipped = orientRegion(group, seed, MODE_SEED);
  if (trace) kpgPrint("%d flipped\n", flipped);
  kotCurrentPass = 0;
  return flipped;
}
