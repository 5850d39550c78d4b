// The links between vertices and primitives: use lists, triangle normals and
// neighbours, and the link, unlink, delete and replace operations of every
// primitive kind.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <numeric>

#include "ikot.h"

// ---------------------------------------------------------------------------
// Use lists
// ---------------------------------------------------------------------------

void kotUseAdd(kotUse **head, int kind, void *primitive) { ikotAddUse(head, kind, primitive); }

namespace {

// Takes every node naming the primitive off a list known to hold at most
// `left` of them: the walk ends at the last one instead of the list's end.
void removeUses(kotUse **head, const void *primitive, uint32_t &left) {
  for (kotUse **at = head; *at && left;) {
    kotUse *use = *at;
    if (use->primitive != primitive) {
      at = &use->next;
      continue;
    }
    *at = use->next;
    ikotFree(use);
    left--;
  }
}

} // namespace

void kotUseRemove(kotUse **head, void *primitive) {
  uint32_t any = UINT32_MAX;
  removeUses(head, primitive, any);
}

kotUse *kotUseFind(kotUse *node, int kind) { return ikotUseFind(node, kind); }

kotUse *kotUseFindNext(kotUse *node, int kind) {
  return node ? ikotUseFind(node->next, kind) : nullptr;
}

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

int kotVectorNormalOf3(float out[3], const float p0[3], const float p1[3], const float p2[3]) {
  return ikotNormalOf3(out, p0, p1, p2);
}

void kotVectorTransform(float out[3], const float vector[3], const float *m) {
  float x = vector[0], y = vector[1], z = vector[2];
  for (int c = 0; c < 3; c++) out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c];
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

namespace {

// Removes the first node of t's list that names n.
void dropNeighbour(kotTriangle *t, const kotTriangle *n) {
  for (kotNeighbour **at = &t->neighbours; *at; at = &(*at)->next)
    if ((*at)->triangle == n) {
      kotNeighbour *node = *at;
      *at = node->next;
      ikotFree(node);
      return;
    }
}

bool inRangeOf(float range, const kotTriangle *n) {
  return range == KOT_RANGE_ALL || ikotObjectRange(n->object) == range;
}

// Links t's edge from corner `start` with triangle n, whose corners k and j
// lie on the edge's start and end.
void linkPair(kotTriangle *t, int start, kotTriangle *n, int k, int j, int flags = 0) {
  if (n->object != t->object) flags |= KOT_NEIGHBOUR_OTHER_OBJECT;
  int edge = k;
  if (j == (k == 0 ? 2 : k - 1))
    edge = j;
  else
    flags |= KOT_NEIGHBOUR_SAME_DIRECTION;
  ikotPushNeighbour(t, n, start, flags);
  ikotPushNeighbour(n, t, edge, flags);
}

// Links t's edge from corner `start` with triangle n, met through a use of
// vertex r on the edge's start coordinate; nothing when n does not share the
// edge. `alone` says that the edge's end vertex is the only one on its
// coordinate: a triangle then shares the coordinate only through the vertex,
// and the corners of n need not be read for coordinates.
void linkAcross(kotTriangle *t, int start, kotVertex *r, kotTriangle *n, bool alone = false) {
  kotVertex *s = t->vertices[start], *e = t->vertices[(start + 1) % 3];
  int flags = 0;
  int j = ikotCornerOf(n, e);
  if (j >= 0) {
    if (r != s) flags |= KOT_NEIGHBOUR_BY_COORDINATE;
  } else if (!alone && (j = ikotCornerOn(n, e->coord)) >= 0) {
    flags |= KOT_NEIGHBOUR_BY_COORDINATE;
  } else {
    return;
  }
  int k = ikotCornerOf(n, r);
  if (k < 0) return; // a stale use: the triangle no longer names r
  linkPair(t, start, n, k, j, flags);
}

// The uses of the vertices on a coordinate, counted up to limit + 1.
int usesUpTo(const kotCoord *c, int limit) {
  int count = 0;
  for (const kotVertex *r = c->vertices; r; r = r->next)
    for (const kotUse *u = r->uses; u; u = u->next)
      if (++count > limit) return count;
  return count;
}

constexpr int kFewUses = 16;

// The edge s -> e seen from e's side, for a start coordinate that carries
// many triangles (the centre of a fan) and an end that carries few: the
// triangles on both coordinates are found among the few. Each corner such a
// triangle has on s's coordinate is one use that the walk from s's side
// would meet; with more than one of them the order of the walk matters and
// the answer is false, nothing linked.
bool linkEdgeFromEnd(kotTriangle *t, int start) {
  kotVertex *s = t->vertices[start], *e = t->vertices[(start + 1) % 3];
  float range = ikotObjectRange(t->object);
  kotTriangle *seen[kFewUses], *found = nullptr;
  kotVertex *foundAt = nullptr;
  int seenCount = 0, met = 0;
  bool alone = ikotAloneOnCoord(s) && ikotAloneOnCoord(e);
  for (kotVertex *q = e->coord->vertices; q; q = q->next)
    for (kotUse *u = kotUseFind(q->uses, KOT_USE_TRIANGLE); u;
         u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
      auto *n = static_cast<kotTriangle *>(u->primitive);
      // Only a triangle with a corner on s's coordinate can count: the
      // others, most of those round e, are passed over first.
      if (n == t || (alone ? ikotCornerOf(n, s) : ikotCornerOn(n, s->coord)) < 0 ||
          !inRangeOf(range, n) || std::find(seen, seen + seenCount, n) != seen + seenCount)
        continue;
      seen[seenCount++] = n;
      if (alone) {
        if (ikotCornerOf(n, e) >= 0) met++, found = n, foundAt = s;
        continue;
      }
      if (ikotCornerOf(n, e) < 0 && ikotCornerOn(n, e->coord) < 0) continue;
      for (kotVertex *r : n->vertices)
        if (r->coord == s->coord) met++, found = n, foundAt = r;
    }
  if (met > 1) return false;
  if (met == 1) linkAcross(t, start, foundAt, found);
  return true;
}

// Whether the coordinate of each corner of a triangle carries many uses,
// counted when first asked: linking adds no use, so a count holds for the
// whole of one triangle's linking.
struct CornerUses {
  const kotTriangle *t;
  int counts[3] = {-1, -1, -1};
  bool many(int corner) {
    if (counts[corner] < 0) counts[corner] = usesUpTo(t->vertices[corner]->coord, kFewUses);
    return counts[corner] > kFewUses;
  }
};

// Links t with every triangle of its range that shares the edge s -> e, where
// s is corner `start` of t.
void linkEdge(kotTriangle *t, int start, CornerUses &uses) {
  kotVertex *s = t->vertices[start], *e = t->vertices[(start + 1) % 3];
  if (uses.many(start) && !uses.many((start + 1) % 3) && linkEdgeFromEnd(t, start)) return;
  float range = ikotObjectRange(t->object);
  bool alone = ikotAloneOnCoord(e);
  for (kotVertex *r = s->coord->vertices; r; r = r->next)
    for (kotUse *u = kotUseFind(r->uses, KOT_USE_TRIANGLE); u;
         u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
      auto *n = static_cast<kotTriangle *>(u->primitive);
      // Most triangles round s do not share the edge: with e alone on its
      // coordinate, its corners tell at once, before the call.
      if (n == t || (alone && ikotCornerOf(n, e) < 0) || !inRangeOf(range, n)) continue;
      linkAcross(t, start, r, n, alone);
    }
}

// A triangle round a vertex v, with the corners at which it has v and
// another vertex of the edge it may share.
struct Round {
  kotTriangle *n;
  int atV, atOther;
};

// The triangles in t's range round vertex v, alone on its coordinate, that
// have a corner on vertex a (onA) or b (onB), in the order of v's uses: what
// the walks of linkEdge and linkEdgeFromEnd over v's uses would link. False
// when v has more than kFewUses uses, where those walks decide as they do.
struct Sharing {
  Round onA[kFewUses], onB[kFewUses];
  int a = 0, b = 0;
};

bool shareFew(const kotTriangle *t, const kotVertex *v, const kotVertex *a, const kotVertex *b,
              Sharing &out) {
  float range = ikotObjectRange(t->object);
  bool ownInRange = inRangeOf(range, t);
  int count = 0;
  for (kotUse *u = v->uses; u; u = u->next) {
    if (++count > kFewUses) return false;
    if (u->kind != KOT_USE_TRIANGLE) continue;
    auto *n = static_cast<kotTriangle *>(u->primitive);
    kotVertex *const *c = n->vertices;
    bool onA = c[0] == a || c[1] == a || c[2] == a, onB = c[0] == b || c[1] == b || c[2] == b;
    if (!(onA || onB) || n == t) continue;
    int atV = ikotCornerOf(n, v);
    if (atV < 0 || !(n->object == t->object ? ownInRange : inRangeOf(range, n))) continue;
    if (onA) out.onA[out.a++] = {n, atV, ikotCornerOf(n, a)};
    if (onB) out.onB[out.b++] = {n, atV, ikotCornerOf(n, b)};
  }
  return true;
}

// kotTriangleBuildAdjacency where each corner is the only vertex on its
// coordinate and corner 0 carries few uses, as in most meshes: one walk over
// corner 0's uses serves edges 2 -> 0 and 0 -> 1, one over corner 1's serves
// edge 1 -> 2, and the links go on in the order of the general walks. False,
// nothing linked, where the general walks must run.
bool linkAlone(kotTriangle *t) {
  kotVertex *v0 = t->vertices[0], *v1 = t->vertices[1], *v2 = t->vertices[2];
  Sharing round0;
  if (v0 == v1 || v1 == v2 || v0 == v2 || !ikotAloneOnCoord(v0) || !ikotAloneOnCoord(v1) ||
      !ikotAloneOnCoord(v2) || !shareFew(t, v0, v1, v2, round0))
    return false;
  CornerUses uses{t};
  // Across edge 2 -> 0 one triangle is linked from here; several are linked
  // in the order of corner 2's uses.
  bool several = false;
  for (int i = 1; i < round0.b; i++) several |= round0.onB[i].n != round0.onB[0].n;
  if (several)
    linkEdge(t, 2, uses);
  else if (round0.b > 0)
    linkPair(t, 2, round0.onB[0].n, round0.onB[0].atOther, round0.onB[0].atV);
  for (int i = 0; i < round0.a; i++)
    linkPair(t, 0, round0.onA[i].n, round0.onA[i].atV, round0.onA[i].atOther);
  Sharing round1;
  if (!shareFew(t, v1, v2, nullptr, round1)) {
    linkEdge(t, 1, uses);
    return true;
  }
  for (int i = 0; i < round1.a; i++)
    linkPair(t, 1, round1.onA[i].n, round1.onA[i].atV, round1.onA[i].atOther);
  return true;
}

} // namespace

void kotTriangleBuildAdjacency(kotTriangle *t) {
  if (!t || linkAlone(t)) return;
  // Every triangle across edge 2 -> 0 lies on corner 0 too, whose triangles
  // the next edge reads anyway: found among them, corner 2's need not be read.
  CornerUses uses{t};
  if (uses.many(0) || !linkEdgeFromEnd(t, 2)) linkEdge(t, 2, uses);
  linkEdge(t, 0, uses);
  linkEdge(t, 1, uses);
}

namespace {

void setNormal(kotTriangle *t) {
  kotVectorNormalOf3(t->normal, t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                     t->vertices[2]->coord->position);
}

} // namespace

void kotTriangleUpdate(kotTriangle *t) {
  if (!t) return;
  setNormal(t);
  kotTriangleBuildAdjacency(t);
  ikotAddUses(t);
}

// kotObjectAddTriangle where the triangles across are known: the walks
// would find each alone, in the object and so in range exactly when t is,
// and link the edges in this order.
kotTriangle *ikotObjectAddTriangleAcross(kotGroup *group, kotObject *object, kotVertex *v0,
                                         kotVertex *v1, kotVertex *v2, kotTriangle *const across[3],
                                         const float *const at[3]) {
  kotTriangle *t = ikotNewTriangle(group, object, v0, v1, v2);
  if (!t) return nullptr;
  ikotNormalOf3(t->normal, at[0], at[1], at[2]);
  if (object->mode & KOT_MODE_LINK_LATER) return t;
  if (inRangeOf(ikotObjectRange(object), t))
    for (int start : {2, 0, 1})
      if (kotTriangle *n = across[start])
        linkPair(t, start, n, ikotCornerOf(n, t->vertices[start]),
                 ikotCornerOf(n, t->vertices[(start + 1) % 3]));
  ikotAddUses(t);
  return t;
}

void kotTriangleRemoveNeighbours(kotTriangle *t) {
  if (!t) return;
  while (kotNeighbour *node = t->neighbours) {
    t->neighbours = node->next;
    dropNeighbour(node->triangle, t);
    ikotFree(node);
  }
}

namespace {

// Takes t off its corners' use lists. On the corner `counted` at most `left`
// nodes name t, and the walk ends at the last of them.
void dropCornerUses(kotTriangle *t, const kotVertex *counted, uint32_t &left) {
  for (kotVertex *v : t->vertices)
    if (v == counted)
      removeUses(&v->uses, t, left);
    else
      kotUseRemove(&v->uses, t);
}

// On the corner `counted`, t's work word holds the number of nodes naming t.
void deleteTriangle(kotTriangle *t, const kotVertex *counted) {
  kotTriangleUnlink(t);
  kotTriangleRemoveNeighbours(t);
  dropCornerUses(t, counted, t->work);
  ikotFree(t);
}

} // namespace

void kotTriangleUnlinkAdjacency(kotTriangle *t) {
  if (!t) return;
  kotTriangleRemoveNeighbours(t);
  uint32_t any = UINT32_MAX;
  dropCornerUses(t, nullptr, any);
}

void kotTriangleAddNeighbour(kotTriangle *t, kotTriangle *neighbour, int edge, int flags) {
  if (t) ikotPushNeighbour(t, neighbour, edge, flags);
}

void kotTriangleUnlink(kotTriangle *t) {
  if (!t) return;
  kotObject *object = t->object;
  if (!ikotUnlinkPrimitive(t)) return;
  object->triangleCount--;
  ikotTriangleLeaves(object);
}

void kotTriangleDelete(kotTriangle *t) {
  if (t) deleteTriangle(t, nullptr);
}

kotVertex *kotTriangleGetThirdVertex(kotTriangle *t, kotVertex *a, kotVertex *b) {
  if (!t) return nullptr;
  for (kotVertex *v : t->vertices)
    if (v != a && v != b) return v;
  return nullptr;
}

int kotTriangleReplaceVertex(kotTriangle *t, kotVertex *from, kotVertex *to, kotTriangle **cursor) {
  return ikotTriangleReplaceCounted(t, from, to, cursor, UINT32_MAX);
}

int ikotTriangleReplaceCounted(kotTriangle *t, kotVertex *from, kotVertex *to, kotTriangle **cursor,
                               uint32_t onFrom) {
  if (!t || !to) return 1;
  // Given from again, the triangle puts uses back on from's list that were
  // not counted.
  if (to == from) onFrom = UINT32_MAX;
  kotTriangleRemoveNeighbours(t);
  dropCornerUses(t, from, onFrom);
  for (int i = 2; i >= 0; i--) {
    if (t->vertices[i] == from) {
      t->vertices[i] = to;
    } else if (ikotSameCoord(t->vertices[i], to)) {
      if (cursor && *cursor == t) *cursor = t->next;
      kotTriangleUnlink(t);
      ikotFree(t);
      return 0;
    }
  }
  kotTriangleUpdate(t);
  return 1;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

void kotLineLinkVertices(kotLine *line) {
  if (!line) return;
  for (kotVertex *v : line->vertices) kotUseAdd(&v->uses, KOT_USE_LINE, line);
}

void kotLineUnlinkVertices(kotLine *line) {
  if (!line) return;
  for (kotVertex *v : line->vertices) kotUseRemove(&v->uses, line);
}

void kotLineUnlink(kotLine *line) {
  if (!line) return;
  kotObject *object = line->object;
  if (ikotUnlinkPrimitive(line)) ikotLineLeaves(object);
}

void kotLineDelete(kotLine *line) {
  if (!line) return;
  kotLineUnlink(line);
  kotLineUnlinkVertices(line);
  ikotFree(line);
}

kotVertex *kotLineGetOtherVertex(kotLine *line, kotVertex *vertex) {
  if (!line) return nullptr;
  return line->vertices[0] == vertex ? line->vertices[1] : line->vertices[0];
}

namespace {
int lineReplaceCounted(kotLine *line, kotVertex *from, kotVertex *to, uint32_t onFrom);
} // namespace

int kotLineReplaceVertex(kotLine *line, kotVertex *from, kotVertex *to) {
  return lineReplaceCounted(line, from, to, UINT32_MAX);
}

namespace {

// kotLineReplaceVertex where at most onFrom nodes of from's use list name
// the line.
int lineReplaceCounted(kotLine *line, kotVertex *from, kotVertex *to, uint32_t onFrom) {
  if (!line || !to) return 1;
  if (to == from) onFrom = UINT32_MAX; // uses put back on from, not counted
  for (kotVertex *v : line->vertices)
    if (v == from)
      removeUses(&v->uses, line, onFrom);
    else
      kotUseRemove(&v->uses, line);
  for (kotVertex *&end : line->vertices) {
    if (end == from) {
      end = to;
    } else if (ikotSameCoord(end, to)) {
      kotLineUnlink(line);
      ikotFree(line);
      return 0;
    }
  }
  kotLineLinkVertices(line);
  return 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Points and texts: primitives on one vertex. Replacing it drops the
// primitive when its vertex lands on the new one's coordinate.
// ---------------------------------------------------------------------------

namespace {

kotVertex *&soleVertex(kotPoint *point) { return point->vertex; }
kotVertex *&soleVertex(kotText *text) { return text->anchor; }
int useKind(const kotPoint *) { return KOT_USE_POINT; }
int useKind(const kotText *) { return KOT_USE_TEXT; }
void release(kotPoint *point) { ikotFree(point); }
void release(kotText *text) {
  std::free(text->string);
  ikotFree(text);
}

template <typename T>
void linkSole(T *p) {
  if (p) kotUseAdd(&soleVertex(p)->uses, useKind(p), p);
}

template <typename T>
void unlinkSole(T *p) {
  if (p) kotUseRemove(&soleVertex(p)->uses, p);
}

template <typename T>
void deleteSole(T *p) {
  if (!p) return;
  ikotUnlinkPrimitive(p);
  unlinkSole(p);
  release(p);
}

// At most onFrom nodes of from's use list name p.
template <typename T>
int replaceSole(T *p, kotVertex *from, kotVertex *to, uint32_t onFrom = UINT32_MAX) {
  if (!p || !to) return 1;
  if (soleVertex(p) == from && to != from)
    removeUses(&from->uses, p, onFrom);
  else
    unlinkSole(p);
  if (soleVertex(p) == from) soleVertex(p) = to;
  if (ikotSameCoord(soleVertex(p), to)) {
    ikotUnlinkPrimitive(p);
    release(p);
    return 0;
  }
  linkSole(p);
  return 1;
}

} // namespace

void kotPointLinkVertex(kotPoint *point) { linkSole(point); }
void kotPointUnlinkVertex(kotPoint *point) { unlinkSole(point); }
void kotPointDelete(kotPoint *point) { deleteSole(point); }
int kotPointReplaceVertex(kotPoint *point, kotVertex *from, kotVertex *to) {
  return replaceSole(point, from, to);
}
void kotPointUnlink(kotPoint *point) {
  if (point) ikotUnlinkPrimitive(point);
}

void kotTextLinkVertex(kotText *text) { linkSole(text); }
void kotTextUnlinkVertex(kotText *text) { unlinkSole(text); }
void kotTextDelete(kotText *text) { deleteSole(text); }
int kotTextReplaceVertex(kotText *text, kotVertex *from, kotVertex *to) {
  return replaceSole(text, from, to);
}
void kotTextUnlink(kotText *text) {
  if (text) ikotUnlinkPrimitive(text);
}

// ---------------------------------------------------------------------------
// Every use of a vertex
// ---------------------------------------------------------------------------

namespace {

bool fewUses(const kotVertex *v) {
  int count = 0;
  for (const kotUse *u = v->uses; u; u = u->next)
    if (++count > kFewUses) return false;
  return true;
}

// Each triangle on the vertex's list, all of which its release deletes, gets
// the number of nodes naming it there in its work word: a vertex with many
// triangles had its whole list walked for each of them.
void countTriangleUses(kotVertex *vertex) {
  for (int pass = 0; pass < 2; pass++)
    for (kotUse *u = vertex->uses; u; u = u->next)
      if (u->kind == KOT_USE_TRIANGLE) {
        auto *t = static_cast<kotTriangle *>(u->primitive);
        t->work = pass ? t->work + 1 : 0;
      }
}

// The number of entries of the list that name each entry's primitive, at its
// first entry; none at the later ones.
std::vector<uint32_t> firstEntryCounts(const std::vector<const void *> &list) {
  std::vector<uint32_t> order(list.size()), counts(list.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::less<const void *>()(list[a], list[b]);
  });
  for (size_t i = 0, j = 0; i < order.size(); i = j) {
    while (j < order.size() && list[order[j]] == list[order[i]]) j++;
    counts[order[i]] = static_cast<uint32_t>(j - i);
  }
  return counts;
}

// The primitives on a vertex's list, in its order, each with the number of
// its nodes there at its first entry (none at a later one), for moving them
// all to another vertex: each triangle's and line's walk of the list ends at
// its last node instead of the list's end.
struct Moving {
  std::vector<const void *> list;
  std::vector<uint32_t> uses;
  size_t next = 0;

  // Nothing for a null vertex or a short list.
  explicit Moving(const kotVertex *vertex) {
    if (!vertex || fewUses(vertex)) return;
    for (const kotUse *u = vertex->uses; u; u = u->next) list.push_back(u->primitive);
    uses = firstEntryCounts(list);
  }
  // The nodes of p, now at the list's head, that may be left on it: the
  // primitives come to the head in the order of their first entries, and one
  // that comes again no longer names the vertex, so takes nothing off it.
  uint32_t at(const void *p) {
    while (next < list.size() && uses[next] == 0) next++;
    if (next < list.size() && list[next] == p) return uses[next++];
    return UINT32_MAX;
  }
};

} // namespace

void ikotReleaseUses(kotVertex *vertex, kotVertex *to) {
  Moving moving(to ? vertex : nullptr);
  if (!to) countTriangleUses(vertex);
  while (kotUse *use = vertex->uses) {
    void *p = use->primitive;
    const uint32_t left = moving.at(p);
    switch (use->kind) {
      case KOT_USE_TRIANGLE:
        if (to)
          ikotTriangleReplaceCounted(static_cast<kotTriangle *>(p), vertex, to, nullptr, left);
        else
          deleteTriangle(static_cast<kotTriangle *>(p), vertex);
        break;
      case KOT_USE_LINE:
        if (to)
          lineReplaceCounted(static_cast<kotLine *>(p), vertex, to, left);
        else
          kotLineDelete(static_cast<kotLine *>(p));
        break;
      case KOT_USE_POINT:
        if (to)
          replaceSole(static_cast<kotPoint *>(p), vertex, to, left);
        else
          deleteSole(static_cast<kotPoint *>(p));
        break;
      case KOT_USE_TEXT:
        if (to)
          replaceSole(static_cast<kotText *>(p), vertex, to, left);
        else
          deleteSole(static_cast<kotText *>(p));
        break;
      default:
        break;
    }
    if (vertex->uses == use) { // a node that no primitive took back
      vertex->uses = use->next;
      ikotFree(use);
    }
  }
}

// ---------------------------------------------------------------------------
// For the passes that unlink many triangles at once
// ---------------------------------------------------------------------------

void ikotDropNeighbour(kotTriangle *t, const kotTriangle *n) { dropNeighbour(t, n); }

// ---------------------------------------------------------------------------
// For the passes that delete many triangles at once
// ---------------------------------------------------------------------------

namespace {

// The triangles list[i] whose bit i is set in goes, each holding its i in
// its work word.
struct Batch {
  kotTriangle *const *list;
  const uint64_t *goes;
  size_t count;

  bool has(size_t i) const { return goes[i / 64] >> (i % 64) & 1; }
  // A triangle outside the batch may hold any value in its work word, so the
  // place must also name it.
  bool holds(const kotTriangle *t) const {
    const uint32_t i = t->work;
    return i < count && has(i) && list[i] == t;
  }
};

// Takes off v's list every use by a triangle of the batch, in one walk: one
// by one, each delete walked the whole list to its end (a use may come
// twice), and a vertex whose triangles all go had its list walked once for
// each of them.
void dropBatchUses(kotVertex *v, const Batch &batch) {
  for (kotUse **at = &v->uses; *at;) {
    kotUse *use = *at;
    if (use->kind != KOT_USE_TRIANGLE || !batch.holds(static_cast<kotTriangle *>(use->primitive))) {
      at = &use->next;
      continue;
    }
    *at = use->next;
    ikotFree(use);
  }
}

} // namespace

void ikotTrianglesDelete(kotTriangle *const *list, const uint64_t *goes, size_t count) {
  const Batch batch{list, goes, count};
  for (size_t i = 0; i < count; i++) {
    if (!batch.has(i)) continue;
    kotTriangle *t = list[i];
    kotTriangleUnlink(t);
    kotTriangleRemoveNeighbours(t);
    // Those of the batch still to come are in the lists yet and read here.
    for (kotVertex *v : t->vertices) dropBatchUses(v, batch);
    ikotFree(t);
  }
}

// ---------------------------------------------------------------------------
// For the deletion of a whole object's triangles and lines
// ---------------------------------------------------------------------------

namespace {

// While an object's triangles or lines are deleted, each one's ordered link
// holds the uses taken off its vertices' lists and not yet freed, each
// naming the vertex it was on. The ordered lists are gone by then.
template <typename T>
kotUse *takenUses(const T *p) {
  return reinterpret_cast<kotUse *>(p->ordered);
}
template <typename T>
void setTakenUses(T *p, kotUse *uses) {
  p->ordered = reinterpret_cast<T *>(uses);
}

int useKindOf(const kotTriangle *) { return KOT_USE_TRIANGLE; }
int useKindOf(const kotLine *) { return KOT_USE_LINE; }

// What kotTriangleDelete and kotLineDelete do before they take the uses.
void leaveObject(kotTriangle *t) {
  kotTriangleUnlink(t);
  kotTriangleRemoveNeighbours(t);
}
void leaveObject(kotLine *line) { kotLineUnlink(line); }

template <typename T>
bool names(const T *p, const kotVertex *v) {
  return std::find(std::begin(p->vertices), std::end(p->vertices), v) != std::end(p->vertices);
}

// Whether a stack of taken uses holds one taken from v.
bool tookFrom(const kotUse *stack, const kotVertex *v) {
  for (const kotUse *u = stack; u; u = u->next)
    if (u->primitive == v) return true;
  return false;
}

// Takes off v's list, in one walk, every use that takes(use, v) holds for,
// and hands it to push(primitive, use), naming v instead.
template <typename Takes, typename Push>
void takeUses(kotVertex *v, Takes takes, Push push) {
  for (kotUse **at = &v->uses; *at;) {
    kotUse *use = *at;
    if (!takes(use, v)) {
      at = &use->next;
      continue;
    }
    *at = use->next;
    void *p = use->primitive;
    use->primitive = v;
    push(p, use);
  }
}

// Frees uses taken from p's corners as kotUseRemove would have on each
// corner in turn: vertex by vertex, each list's in its order (taken in that
// order and stacked, so read back reversed).
template <typename T>
void freeTaken(kotUse *stack, const T *p) {
  kotUse *taken = nullptr;
  while (kotUse *u = stack) {
    stack = u->next;
    u->next = taken;
    taken = u;
  }
  for (kotVertex *v : p->vertices) {
    uint32_t any = UINT32_MAX;
    removeUses(&taken, v, any);
  }
}

template <typename T>
void deleteAll(kotObject *object) {
  T *&head = ikotHead(object, static_cast<T *>(nullptr));
  for (T *p = head; p; p = p->next) setTakenUses(p, nullptr);
  // kotUseRemove leaves a use by a primitive that no longer names v, and so
  // does this.
  auto takes = [object](const kotUse *use, const kotVertex *v) {
    auto *p = static_cast<const T *>(use->primitive);
    return use->kind == useKindOf(p) && p->object == object && names(p, v);
  };
  auto push = [](void *p, kotUse *use) {
    use->next = takenUses(static_cast<T *>(p));
    setTakenUses(static_cast<T *>(p), use);
  };
  // A vertex already walked for the object has left this primitive a use of
  // its own; a vertex without one (a triangle not linked yet) is walked
  // again, which finds the object's uses gone.
  for (T *p = head; p; p = p->next)
    for (kotVertex *v : p->vertices)
      if (!tookFrom(takenUses(p), v)) takeUses(v, takes, push);
  while (T *p = head) {
    leaveObject(p);
    freeTaken(takenUses(p), p);
    ikotFree(p);
  }
}

} // namespace

void ikotObjectDeleteTriangles(kotObject *object) { deleteAll<kotTriangle>(object); }
void ikotObjectDeleteLines(kotObject *object) { deleteAll<kotLine>(object); }

// ---------------------------------------------------------------------------
// For the passes that move or unlink many triangles of a vertex at once
// ---------------------------------------------------------------------------

namespace {

// Gives list[i] the place i in its work word, the first place of one that
// comes more than once; the words found there are kept in saved.
void placeTriangles(kotTriangle *const *list, size_t count, std::vector<uint32_t> &saved) {
  saved.resize(count);
  for (size_t i = 0; i < count; i++) saved[i] = list[i]->work;
  for (size_t i = count; i-- > 0;) list[i]->work = static_cast<uint32_t>(i);
}

void restoreWork(kotTriangle *const *list, size_t count, const std::vector<uint32_t> &saved) {
  for (size_t i = 0; i < count; i++) list[i]->work = saved[i];
}

// The place of a triangle of the list, placed as above; count for any other,
// whose work word may hold anything.
size_t placeOf(const kotTriangle *t, kotTriangle *const *list, size_t count) {
  const uint32_t i = t->work;
  return i < count && list[i] == t ? i : count;
}

} // namespace

ikotUseCounts ikotTriangleUsesOn(const kotVertex *v, const std::vector<kotTriangle *> &list) {
  ikotUseCounts out;
  if (fewUses(v)) return out;
  std::vector<uint32_t> &uses = out.counts;
  uses.resize(list.size());
  std::vector<uint32_t> saved;
  placeTriangles(list.data(), list.size(), saved);
  for (const kotUse *u = v->uses; u; u = u->next) {
    if (u->kind != KOT_USE_TRIANGLE) continue;
    size_t i = placeOf(static_cast<const kotTriangle *>(u->primitive), list.data(), list.size());
    if (i < list.size()) uses[i]++;
  }
  restoreWork(list.data(), list.size(), saved);
  return out;
}

bool ikotListReplace::freedEarlier(size_t i) const {
  // Counted, only a later entry holds no use: a first one was freed by none.
  if (!uses.counts.empty() && uses.counts[i] != 0) return false;
  return std::find(freed.begin(), freed.end(), list[i]) != freed.end();
}

void ikotTrianglesReplaceVertex(const std::vector<kotTriangle *> &list, kotVertex *from,
                                kotVertex *to) {
  ikotListReplace walk(list, from);
  for (size_t i = 0; i < list.size(); i++) walk.replace(i, from, to, nullptr);
}

void ikotTrianglesUnlinkAdjacency(kotTriangle *const *list, size_t count) {
  // A few triangles walk their corners' lists a few times at most: the
  // batch's bookkeeping would cost more than it saves (a smoothing group).
  if (count <= static_cast<size_t>(kFewUses)) {
    for (size_t i = 0; i < count; i++) kotTriangleUnlinkAdjacency(list[i]);
    return;
  }
  std::vector<uint32_t> saved;
  std::vector<kotUse *> taken(count);
  placeTriangles(list, count, saved);
  auto takes = [&](const kotUse *use, const kotVertex *v) {
    if (use->kind != KOT_USE_TRIANGLE) return false;
    auto *t = static_cast<const kotTriangle *>(use->primitive);
    return placeOf(t, list, count) < count && names(t, v);
  };
  auto push = [&](void *t, kotUse *use) {
    kotUse *&stack = taken[static_cast<kotTriangle *>(t)->work];
    use->next = stack;
    stack = use;
  };
  for (size_t i = 0; i < count; i++)
    for (kotVertex *v : list[i]->vertices)
      if (list[i]->work == i && !tookFrom(taken[i], v)) takeUses(v, takes, push);
  // The records go back in the order of the one-by-one unlinks.
  for (size_t i = 0; i < count; i++) {
    if (list[i]->work != i) continue;
    kotTriangleRemoveNeighbours(list[i]);
    freeTaken(taken[i], list[i]);
  }
  restoreWork(list, count, saved);
}
