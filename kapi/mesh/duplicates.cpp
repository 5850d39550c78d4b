// What every cleaning pass shares (the frame's calls, progress and trace),
// and the two passes that delete lines and triangles repeating another of
// their object.
#include <cmath>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

kotFrameTickFn frameTick = nullptr;
int32_t tickCounter = 0;

} // namespace

kotFramePromptFlipFn ikotPromptFlip = nullptr;

void kotSetFrameCalls(kotFrameTickFn tick, kotFramePromptFlipFn promptFlip) {
  frameTick = tick;
  ikotPromptFlip = promptFlip;
}

void ikotTickStart(void) { tickCounter = 0; }

void ikotTick(int period) {
  if (--tickCounter >= 0) return;
  if (frameTick) frameTick();
  tickCounter = period;
}

bool ikotTracing(void) { return (kpgMessage.printFlags & 0x4) != 0; }

void ikotCoordTriangles(kotCoord *coord, float range, std::vector<kotTriangle *> &out) {
  out.clear();
  ikotFindCoordTriangle(coord, range, [&out](kotTriangle *t) {
    out.push_back(t);
    return false;
  });
}

// ---------------------------------------------------------------------------
// Duplicates
// ---------------------------------------------------------------------------

namespace {

// Whether another line of the line's object joins its end vertex through the
// line uses of its start vertex.
bool repeatedLine(kotLine *line) {
  kotVertex *s = line->vertices[0], *e = line->vertices[1];
  for (kotUse *u = kotUseFind(s->uses, KOT_USE_LINE); u; u = kotUseFindNext(u, KOT_USE_LINE)) {
    auto *m = static_cast<kotLine *>(u->primitive);
    if (m != line && m->object == line->object && (m->vertices[0] == e || m->vertices[1] == e))
      return true;
  }
  return false;
}

// Whether t's links name one triangle across each edge, three different
// ones: a triangle on the same three coordinates shares all three edges, so
// it would be linked across each of them, and t has no repeat to look for.
// That holds while the links are true and current. A repeat whose links were
// taken away by hand (kotTriangleRemoveNeighbours) is not linked with t, so
// t skips the search; the repeat's own search then finds t and deletes it,
// where a search from t would have deleted the repeat.
bool threeOthersAcross(const kotTriangle *t) {
  const kotTriangle *across[3] = {nullptr, nullptr, nullptr};
  for (const kotNeighbour *n = t->neighbours; n; n = n->next) {
    if (n->edge >= 3 || across[n->edge]) return false;
    across[n->edge] = n->triangle;
  }
  return across[0] && across[1] && across[2] && across[0] != across[1] && across[1] != across[2] &&
         across[0] != across[2];
}

// A later triangle of t's object and range on the same three coordinates,
// met through the uses on t's first one; the other two tell most apart.
kotTriangle *repeatOf(kotTriangle *t, float range) {
  const kotCoord *c0 = t->vertices[0]->coord, *c1 = t->vertices[1]->coord,
                 *c2 = t->vertices[2]->coord;
  return ikotFindCoordTriangle(c0, range, [&](kotTriangle *o) {
    return o != t && o->object == t->object && ikotCornerOn(o, c1) >= 0 &&
           ikotCornerOn(o, c2) >= 0 && ikotCornerOn(o, c0) >= 0;
  });
}

} // namespace

int kotGroupRemoveDuplicateLines(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 1;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupRemoveDuplicateLines with %d lines - ",
             static_cast<int>(kotGroupCountLines(group, range)));
  int found = 0;
  for (kotLodGroup *lg = group->lodGroups; lg; lg = lg->next)
    for (kotLod *lod = lg->lods; lod; lod = lod->next) {
      if (range != KOT_RANGE_ALL && lod->nearValue != range) continue;
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotLine *l = o->lines; l;) {
          kotLine *next = l->next;
          if (repeatedLine(l)) {
            kotLineDelete(l);
            found++;
          }
          l = next;
        }
    }
  if (trace) kpgPrint("%d duplicates found\n", found);
  kotCurrentPass = 0;
  return 0;
}

int kotOctreeRemoveDuplicateTriangles(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 1;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotOctreeRemoveDuplicateTriangles with %d triangles - ",
             static_cast<int>(kotGroupCountTriangles(group, range)));
  ikotTickStart();
  int found = 0;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t;
       t = kotTriangleGetNext(range, t)) {
    ikotTick();
    if (threeOthersAcross(t)) continue;
    while (kotTriangle *o = repeatOf(t, range)) {
      kotTriangleDelete(o);
      found++;
    }
  }
  if (trace) kpgPrint("%d duplicates found\n", found);
  kotCurrentPass = 0;
  return 0;
}
