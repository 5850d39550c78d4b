// Welding: meshes of neighbouring faces are tessellated one face at a time,
// so their borders do not meet exactly. The passes here close the cracks
// between them and merge vertex normals that differ by less than an angle.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include "ikot.h"
#include "kmd.h"
#include "kpg_msg.h"

namespace {

bool hasTriangleInRange(const kotVertex *v, float range) {
  for (kotUse *u = ikotUseFind(v->uses, KOT_USE_TRIANGLE); u;
       u = ikotUseFind(u->next, KOT_USE_TRIANGLE))
    if (ikotInRange(static_cast<kotTriangle *>(u->primitive)->object, range)) return true;
  return false;
}

bool weldCandidate(const kotVertex *v, float range) {
  return (v->format & KOT_FORMAT_NORMAL) && hasTriangleInRange(v, range);
}

float cosineOf(const float a[3], const float b[3]) {
  double la = std::sqrt(static_cast<double>(ikotDot(a, a)));
  double lb = std::sqrt(static_cast<double>(ikotDot(b, b)));
  if (la == 0 || lb == 0) return -2;
  return static_cast<float>(ikotDot(a, b) / (la * lb));
}

// Replaces a member by a vertex with the group's normal in its triangles.
void replaceMember(kotGroup *group, kotVertex *m, const float normal[3], float range) {
  kotVertex *w = ikotAddVertexAt(group, m, m->format, normal, m->values, m->uv);
  if (!w || w == m) return;
  std::vector<kotTriangle *> triangles;
  for (kotUse *u = kotUseFind(m->uses, KOT_USE_TRIANGLE); u;
       u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
    auto *t = static_cast<kotTriangle *>(u->primitive);
    if (ikotInRange(t->object, range)) triangles.push_back(t);
  }
  ikotTrianglesReplaceVertex(triangles, m, w);
}

int normalWeldCoord(kotGroup *group, kotCoord *x, float range) {
  // Most coordinates carry one normal at most: nothing to weld, no list made.
  int count = 0;
  for (kotVertex *v = x->vertices; v && count < 2; v = v->next) count += weldCandidate(v, range);
  if (count < 2) return 0;
  std::vector<kotVertex *> candidates;
  for (kotVertex *v = x->vertices; v; v = v->next)
    if (weldCandidate(v, range)) candidates.push_back(v);
  int welds = 0;
  while (!candidates.empty()) {
    std::vector<kotVertex *> members{candidates.front()}, rest;
    for (size_t i = 1; i < candidates.size(); i++) {
      bool joins = false;
      for (kotVertex *m : members)
        if (cosineOf(candidates[i]->values, m->values) >= kotSetting.normalWeldCos) joins = true;
      (joins ? members : rest).push_back(candidates[i]);
    }
    candidates.swap(rest);
    if (members.size() < 2) continue;
    welds += static_cast<int>(members.size()) - 1;
    float sum[3] = {0, 0, 0};
    for (kotVertex *m : members)
      for (int i = 0; i < 3; i++) sum[i] += m->values[i];
    double length = std::sqrt(static_cast<double>(ikotDot(sum, sum)));
    if (!(length > 0)) continue;
    for (float &s : sum) s = static_cast<float>(s / length);
    for (kotVertex *m : members) replaceMember(group, m, sum, range);
  }
  if (welds) kotCoordMergeVertices(group, x);
  return welds;
}

// ---------------------------------------------------------------------------
// Searches shared by the crack welds
// ---------------------------------------------------------------------------

struct Vec {
  double x[3];
  double &operator[](int i) { return x[i]; }
  double operator[](int i) const { return x[i]; }
};

Vec sub(const float *a, const float *b) {
  return {{double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}};
}
double dot(const Vec &a, const Vec &b) { return kmdVectorDot(a.x, b.x); }
Vec cross(const Vec &a, const Vec &b) {
  Vec c;
  kmdVectorCross(c.x, a.x, b.x);
  return c;
}
double norm(const Vec &a) { return std::sqrt(dot(a, a)); }
double cosine(const Vec &a, const Vec &b) {
  double l = norm(a) * norm(b);
  return l > 0 ? dot(a, b) / l : -2;
}

bool hasTriangleUse(const kotCoord *c) {
  for (kotVertex *v = c->vertices; v; v = v->next)
    if (kotUseFind(v->uses, KOT_USE_TRIANGLE)) return true;
  return false;
}

// Calls f(coord) for every coordinate of the leaves that meet the cube of
// half-size h around the centre.
template <typename F>
void eachNear(kotOctreeCell *cell, const double centre[3], double h, F f) {
  if (!cell) return;
  if (!ikotIsSplit(cell)) {
    for (kotCoord *c = cell->leaf.coords; c; c = c->next) f(c);
    return;
  }
  for (int index = 0; index < 8; index++) {
    bool meets = true;
    for (int a = 0; a < 3 && meets; a++)
      meets = (index & (1 << a)) ? centre[a] + h > cell->split[a] : centre[a] - h <= cell->split[a];
    if (meets) eachNear(cell->children[index], centre, h, f);
  }
}

// The triangles of the range that use both coordinates.
int edgeTriangles(kotCoord *a, kotCoord *b, float range, kotTriangle **last) {
  int n = 0;
  ikotFindCoordTriangle(a, range, [&](kotTriangle *t) {
    if (ikotCornerOn(t, b) >= 0) {
      n++;
      if (last) *last = t;
    }
    return false;
  });
  return n;
}

bool usesThree(kotCoord *a, kotCoord *b, kotCoord *c, float range) {
  return ikotFindCoordTriangle(
      a, range, [&](kotTriangle *t) { return ikotCornerOn(t, b) >= 0 && ikotCornerOn(t, c) >= 0; });
}

// The bit of a neighbour node's edge: none for a number past a triangle's
// three edges, which kotTriangleAddNeighbour lets a caller give.
constexpr std::array<uint8_t, 256> kEdgeBit = {1, 2, 4};

// The bits of the triangle's edges that have a neighbour of the range.
int linkedEdges(const kotTriangle *t, float range) {
  int linked = 0;
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (ikotInRange(n->triangle->object, range)) linked |= kEdgeBit[n->edge];
  return linked;
}

// The coordinates that may end an open edge of the range: at first the ends
// of the edges without a neighbour of the range (a triangle alone on an edge
// has none, while a link names a triangle on both its coordinates); an edge
// weld then adds its midpoint and the corners of the triangles round it, the
// only triangles whose links a merge takes away or gives. Every other
// coordinate has no open neighbour and no boundary spoke, and its weld would
// find nothing to do.
// This trusts two things the welds' own walks over the use lists do not
// need. The triangles are found through the group's LODs: a triangle on the
// group's coordinates in an object of no LOD (made with kotObjectCreate and
// never added), or of a LOD never appended to a LOD group, is not seen, and
// the coordinates of its open edges are not welded. And the links are true
// and current: a link added by hand (kotTriangleAddNeighbour) between
// triangles that do not share that edge closes the edge here, while a walk
// would have counted it open.
struct OpenEnds {
  std::unordered_set<const kotCoord *> coords;

  OpenEnds(kotGroup *group, float range) {
    for (kotLodGroup *lg = group->lodGroups; lg; lg = lg->next)
      ikotEachObject(lg, [&](kotObject *o) {
        if (!ikotInRange(o, range)) return;
        for (kotTriangle *t = o->triangles; t; t = t->next) {
          int linked = linkedEdges(t, range);
          for (int e = 0; e < 3; e++)
            if (!(linked & (1 << e)))
              coords.insert(t->vertices[e]->coord), coords.insert(t->vertices[(e + 1) % 3]->coord);
        }
      });
  }

  bool has(const kotCoord *c) const { return coords.count(c) > 0; }

  void addRound(const kotCoord *m) {
    coords.insert(m);
    for (kotVertex *v = m->vertices; v; v = v->next)
      for (kotUse *u = ikotUseFind(v->uses, KOT_USE_TRIANGLE); u;
           u = ikotUseFind(u->next, KOT_USE_TRIANGLE))
        for (kotVertex *corner : static_cast<kotTriangle *>(u->primitive)->vertices)
          coords.insert(corner->coord);
  }
};

uintptr_t wordOf(const kotCoord *c) { return reinterpret_cast<uintptr_t>(c->work); }

// A coordinate of the triangles of the range at some x, with the number of
// those triangles that use it too and the last of them met.
struct Spoke {
  kotCoord *coord;
  int triangles;
  kotTriangle *last;
};

// The coordinates of the triangles of the range at x, each once, first met
// first, counted in one walk over x's uses instead of one walk per
// coordinate: x-c is a boundary edge exactly when c's count is 1.
void spokes(kotCoord *x, float range, std::vector<Spoke> &out) {
  out.clear();
  ikotFindCoordTriangle(x, range, [&](kotTriangle *t) {
    for (int k = 0; k < 3; k++) {
      kotCoord *w = t->vertices[k]->coord;
      bool again = (k > 0 && t->vertices[0]->coord == w) || (k > 1 && t->vertices[1]->coord == w);
      if (w == x || again) continue;
      auto at = std::find_if(out.begin(), out.end(), [&](const Spoke &s) { return s.coord == w; });
      if (at == out.end()) {
        out.push_back({w, 1, t});
      } else {
        at->triangles++;
        at->last = t;
      }
    }
    return false;
  });
}

// The spoke lists of the candidate evaluation and of the boundary follower
// it calls, kept from call to call.
std::vector<Spoke> candidateSpokes, followSpokes;

struct Nearest {
  kotCoord *coord = nullptr;
  double distance = 0;
};

// The coordinate nearest to the part lo..hi of the segment a->b, within the
// weld distance.
Nearest nearestToSegment(kotGroup *group, kotCoord *a, kotCoord *b, double lo, double hi) {
  Nearest best;
  double w = (hi - lo) / 2;
  if (!(w > 0)) return best;
  Vec ab = sub(b->position, a->position);
  double h = norm(ab) * w;
  if (!(h > 0)) return best;
  double centre[3];
  Vec axis;
  for (int i = 0; i < 3; i++) centre[i] = a->position[i] + ab[i] * (lo + w), axis[i] = ab[i] * w;
  double e = h * h, bound = kotSetting.weldDistanceSquared;
  eachNear(group->root, centre, h, [&](kotCoord *p) {
    if (p == a || p == b || !p->vertices) return;
    Vec d = {{p->position[0] - centre[0], p->position[1] - centre[1], p->position[2] - centre[2]}};
    double t = dot(d, axis);
    if (t / e < -1 || t / e > 1) return;
    double measure = dot(d, d) - t * (t / e);
    if (measure < bound) {
      bound = measure;
      best.coord = p;
      best.distance = measure > 0 ? std::sqrt(measure) : 0;
    }
  });
  return best;
}

// The boundary neighbour of m that runs on most nearly along a->b.
kotCoord *follow(kotCoord *m, const Vec &direction, bool strict, float range) {
  double unitLength = norm(direction);
  if (!(unitLength > 0)) return nullptr;
  spokes(m, range, followSpokes);
  double threshold = strict ? kotSetting.weldInnerCos : -0.34;
  kotCoord *result = nullptr;
  for (const Spoke &spoke : followSpokes) {
    if (spoke.triangles != 1) continue;
    kotCoord *q = spoke.coord;
    Vec d = sub(q->position, m->position);
    double length = norm(d);
    if (length == 0) return nullptr;
    double c = dot(d, direction) / (length * unitLength);
    if (strict) c = std::fabs(c);
    if (c > threshold) {
      threshold = c;
      result = q;
    }
  }
  return result;
}

kotTriangle *lastTriangleOf(kotCoord *a, kotCoord *b, float range) {
  kotTriangle *last = nullptr;
  edgeTriangles(a, b, range, &last);
  return last;
}

// Seen along u, the triangle's centroid lies on the same side of both edges.
bool sameSide(const kotTriangle *t, kotCoord *u1, kotCoord *u2, kotCoord *v1, kotCoord *v2,
              const Vec &u) {
  if (!t) return false;
  float g[3] = {0, 0, 0};
  for (kotVertex *v : t->vertices)
    for (int i = 0; i < 3; i++) g[i] += v->coord->position[i] / 3;
  auto nearer = [&](kotCoord *x1, kotCoord *x2) {
    double p1 = std::fabs(dot(sub(g, x1->position), u)),
           p2 = std::fabs(dot(sub(g, x2->position), u));
    return p2 < p1 ? x2 : x1;
  };
  Vec p = sub(g, nearer(u1, u2)->position), q = sub(g, nearer(v1, v2)->position);
  return dot(cross(u, p), cross(u, q)) >= 0;
}

// ---------------------------------------------------------------------------
// Crack welding
// ---------------------------------------------------------------------------

struct WeldEntry {
  kotQueueEntry links;
  kotCoord *coord;
};

struct Crack {
  kotCoord *c = nullptr, *p2 = nullptr, *n = nullptr, *p1 = nullptr;
  double cost = 0;
};

struct Event {
  kotCoord *chain1, *chain2;
  float position[3];
  int type;
};

enum State { NORMAL, CHAIN2_ONLY, LAST };

Crack candidate(kotGroup *group, kotCoord *c, float range) {
  Crack best;
  spokes(c, range, candidateSpokes);
  double d = kotSetting.weldDistance;
  for (const Spoke &spoke : candidateSpokes) {
    if (spoke.triangles != 1) continue;
    kotCoord *n = spoke.coord;
    kotTriangle *t = spoke.last;
    Nearest m = nearestToSegment(group, c, n, 0, 1);
    if (!m.coord || m.distance > d) continue;
    Vec cn = sub(n->position, c->position);
    kotCoord *k = follow(m.coord, cn, true, range);
    if (!k) continue;
    kotCoord *p2 = m.coord, *p1 = k;
    if (dot(sub(k->position, m.coord->position), cn) < 0) p2 = k, p1 = m.coord;
    if (p1 == c || p2 == n) continue;
    double length = norm(cn);
    Vec u = {{cn[0] / length, cn[1] / length, cn[2] / length}};
    if (!sameSide(t, c, n, p2, p1, u)) continue;
    Vec p21 = sub(p1->position, p2->position);
    double l21 = norm(p21);
    if (!(l21 > 0)) continue;
    Vec u2 = {{p21[0] / l21, p21[1] / l21, p21[2] / l21}};
    if (!sameSide(lastTriangleOf(p2, p1, range), c, n, p2, p1, u2)) continue;
    double overlap = length;
    double s = dot(sub(p2->position, c->position), u);
    if (s > 0) overlap -= s;
    double s2 = dot(sub(p1->position, n->position), u);
    if (s2 < 0) overlap += s2;
    if (overlap <= 0) continue;
    double cost = (m.distance + 1) / overlap;
    if (!best.c || cost < best.cost) best = {c, p2, n, p1, cost};
  }
  return best;
}

bool seenAs(const std::vector<Event> &events, size_t before, kotCoord *c, bool chain1) {
  for (size_t i = 0; i < before; i++)
    if ((chain1 ? events[i].chain1 : events[i].chain2) == c) return true;
  return false;
}

// Another open border beside chain 2 between the chain-1 points.
bool borderBesideChain2(kotGroup *group, kotCoord *c, kotCoord *n, kotCoord *p2, kotCoord *p1,
                        float range) {
  Vec f = sub(p1->position, p2->position);
  double ff = dot(f, f);
  if (!(ff > 0)) return false;
  double s0 = dot(sub(n->position, p2->position), f) / ff;
  double s1 = dot(sub(c->position, p2->position), f) / ff;
  Nearest m2 = nearestToSegment(group, p2, p1, std::max(s1, 0.0), std::min(s0, 1.0));
  if (!m2.coord || m2.coord == c || m2.coord == n) return false;
  kotCoord *k2 = follow(m2.coord, f, true, range);
  if (!k2) return false;
  Vec mk = sub(k2->position, m2.coord->position);
  return sameSide(lastTriangleOf(p2, p1, range), p2, p1, m2.coord, k2, f) &&
         sameSide(lastTriangleOf(m2.coord, k2, range), m2.coord, k2, p2, p1, mk);
}

// The triangle's normal (not unit) with some of its corners put elsewhere.
Vec normalWith(const kotTriangle *t,
               std::initializer_list<std::pair<const kotCoord *, const float *>> placed) {
  const float *p[3];
  for (int k = 0; k < 3; k++) {
    const kotCoord *c = t->vertices[k]->coord;
    p[k] = c->position;
    for (const auto &[moved, position] : placed)
      if (c == moved) p[k] = position;
  }
  return cross(sub(p[1], p[0]), sub(p[2], p[0]));
}

// Whether splitting the edge a-b at x, with a put at `at` first, turns a
// piece of a triangle on it over: x then lies behind a corner of the
// triangle, and the split would drop the piece and the moved point from
// that side instead of closing the edge to x.
bool splitTurnsOver(kotCoord *a, const float at[3], kotCoord *b, kotCoord *x, float range) {
  return ikotFindCoordTriangle(a, range, [&](kotTriangle *t) {
    if (ikotCornerOn(t, b) < 0) return false;
    Vec before = normalWith(t, {{a, at}});
    return dot(before, normalWith(t, {{a, x->position}})) < 0 ||
           dot(before, normalWith(t, {{a, at}, {b, x->position}})) < 0;
  });
}

// Walks the two chains of a crack side by side and collects what to do: 1
// when the crack closed on itself.
int zip(kotGroup *group, kotCoord *c, kotCoord *n, kotCoord *p2, kotCoord *p1, float range,
        std::vector<Event> &events) {
  double d2 = kotSetting.weldDistanceSquared, j = kotSetting.weldJoinDistance;
  double cc = kotSetting.weldCreaseCos;
  kotCoord *firstN = n, *firstP1 = p1;
  State state = NORMAL;
  float r[3] = {0, 0, 0};
  bool moved = false;
  for (int guard = 0; n != p1 && guard < 1000000; guard++) {
    if (usesThree(c, n, p1, range) || usesThree(n, p2, p1, range)) return 0;
    Vec e = sub(n->position, c->position);
    double ee = dot(e, e);
    int type = -1;
    double t = ee > 0 ? dot(sub(p1->position, c->position), e) / ee : 0;
    // A chain-2 point just beyond N but within the join distance of it is
    // joined onto it: inserting N into chain 2 there would leave a sliver
    // pair on the same three points facing both ways.
    bool beyond = t > 1 && state != LAST && ikotDistanceSquared(n->position, p1->position) > j * j;
    if (state != CHAIN2_ONLY && !beyond) {
      for (int i = 0; i < 3; i++) r[i] = static_cast<float>(c->position[i] + t * e[i]);
      if (ikotDistanceSquared(p1->position, r) > d2) return 0;
      bool creaseTest = true;
      if (t < 0) {
        if (ikotDistanceSquared(c->position, r) > d2) return 0;
        type = 2;
      } else if (t < 0.5 && std::sqrt(ikotDistanceSquared(c->position, r)) <= j) {
        type = 2;
        creaseTest = false;
      } else if (t >= 0.5 && std::sqrt(ikotDistanceSquared(n->position, r)) <= j) {
        type = 3;
      } else {
        if (state == LAST) return 0;
        type = 1;
        creaseTest = t > 0.1;
      }
      if (creaseTest && cosine(e, sub(p1->position, p2->position)) < cc) return 0;
    } else {
      // After a move the seam runs on from the moved point, not from C,
      // which lies off chain 2: N is measured against the edge the move
      // leaves behind.
      Vec f = sub(p1->position, moved ? r : p2->position);
      Vec g = moved ? sub(n->position, r) : e;
      double ff = dot(f, f), ef = dot(g, f);
      if (!(ff > 0) || dot(g, g) - ef * ef / ff > d2) return 0;
      if (moved && splitTurnsOver(p2, r, p1, n, range)) return 0;
      type = 0;
      state = NORMAL;
    }
    Event event = {n, p1, {r[0], r[1], r[2]}, type};
    events.push_back(event);
    moved = type == 1;
    if (state == LAST) return 0;
    size_t earlier = events.size() - 1;
    if (type == 0) {
      if (seenAs(events, earlier, n, true)) return 1;
      kotCoord *k = follow(n, e, false, range);
      if (!k) {
        state = LAST;
        continue;
      }
      if (k == p2) return 0;
      if (k == firstN && p1 == firstP1) return 1;
      c = n;
      n = k;
    } else {
      if (seenAs(events, earlier, p1, false)) return 1;
      kotCoord *k = follow(p1, sub(p1->position, p2->position), false, range);
      if (!k) return 0;
      if (k == c) {
        events.back().type = 2;
        return 0;
      }
      if (k == firstP1 && n == firstN) return 1;
      p2 = p1;
      p1 = k;
      if (type == 3) {
        state = CHAIN2_ONLY;
        continue;
      }
    }
    Vec f = sub(p1->position, p2->position);
    e = sub(n->position, c->position);
    if (cosine(e, f) < cc) return 0;
    if (borderBesideChain2(group, c, n, p2, p1, range)) return 0;
  }
  return 0;
}

// Turns the forward events round for a walk from the other end.
void reverseEvents(std::vector<Event> &events, kotCoord *c, kotCoord *p2) {
  kotCoord *t1 = c, *t2 = p2;
  for (Event &ev : events) {
    if (ev.type == 0) {
      kotCoord *own = ev.chain1;
      ev.chain2 = t2;
      t1 = own;
    } else {
      kotCoord *own = ev.chain2;
      ev.chain1 = t1;
      t2 = own;
      if (ev.type == 2)
        ev.type = 3;
      else if (ev.type == 3)
        ev.type = 2;
    }
  }
  std::reverse(events.begin(), events.end());
}

// The triangle of the range round x that moving x to the position turns
// over: a sliver narrower than the move would fold onto its neighbours.
kotTriangle *turningAt(kotCoord *x, const float position[3], float range) {
  return ikotFindCoordTriangle(x, range, [&](kotTriangle *t) {
    return dot(normalWith(t, {}), normalWith(t, {{x, position}})) < 0;
  });
}

// The spoke lists of closesNext.
std::vector<Spoke> sideSpokes[2];

// The other end of an open edge at a that b ends too (b itself when a-b is
// open): where the two sides of a crack meet one edge past a and b.
kotCoord *meetingPoint(kotCoord *a, kotCoord *b, float range) {
  spokes(a, range, sideSpokes[0]);
  spokes(b, range, sideSpokes[1]);
  for (const Spoke &p : sideSpokes[0]) {
    if (p.triangles != 1) continue;
    if (p.coord == b) return b;
    for (const Spoke &q : sideSpokes[1])
      if (q.triangles == 1 && q.coord == p.coord) return p.coord;
  }
  return nullptr;
}

// Whether the crack closes past a lone move or insert, which splits the
// edge from `from` to the event's point on the other side: the two sides
// meet one edge beyond it, and the point left between lies within the weld
// distance of the edge that closes the rest, or the split triangle's third
// corner is where they meet, so that the split itself closes the seam and
// leaves a sliver that the fin removal takes away.
bool closesNext(const Event &ev, kotCoord *from, float range) {
  kotCoord *meet = meetingPoint(ev.chain1, ev.chain2, range);
  if (!meet || meet == ev.chain2) return meet != nullptr;
  bool moves = ev.type == 1;
  const float *seam = moves ? ev.position : ev.chain1->position;
  const kotCoord *between = moves ? ev.chain1 : ev.chain2;
  const float *b = between->position;
  const double at[3] = {b[0], b[1], b[2]};
  double gap = ikotSegmentDistance(at, seam, meet->position);
  if (gap <= kotSetting.weldDistance) return true;
  kotTriangle *split = lastTriangleOf(from, moves ? ev.chain1 : ev.chain2, range);
  return split && ikotCornerOn(split, meet) >= 0 && gap <= 0.1 * norm(sub(meet->position, seam));
}

// The corner of the triangle that is neither a nor b.
kotVertex *thirdCorner(const kotTriangle *t, const kotCoord *a, const kotCoord *b) {
  for (kotVertex *v : t->vertices)
    if (v->coord != a && v->coord != b) return v;
  return nullptr;
}

// Flips the edge x-a between the only two triangles of the range on it when
// neither new triangle turns over, with x where it stands or moved to the
// position: a fan's sliver at x then no longer lies across the move.
// A flip made: the corner each triangle had before it and the one it took.
struct Flip {
  kotTriangle *triangle;
  kotVertex *before, *after;
};

bool flipFor(kotCoord *x, kotCoord *a, const float position[3], float range,
             std::vector<Flip> &made) {
  kotTriangle *pair[2] = {nullptr, nullptr};
  int n = 0;
  ikotFindCoordTriangle(x, range, [&](kotTriangle *t) {
    if (ikotCornerOn(t, a) >= 0 && n++ < 2) pair[n - 1] = t;
    return false;
  });
  if (n != 2 || pair[0]->object != pair[1]->object) return false;
  // t1 runs x -> a, t2 a -> x: t1 takes t2's far corner for a, t2 t1's for x.
  int k = ikotCornerOn(pair[0], x);
  bool firstRunsOn = pair[0]->vertices[(k + 1) % 3]->coord == a;
  kotTriangle *t1 = firstRunsOn ? pair[0] : pair[1], *t2 = firstRunsOn ? pair[1] : pair[0];
  kotVertex *c = thirdCorner(t1, x, a), *d = thirdCorner(t2, x, a);
  if (!c || !d || c->coord == d->coord) return false;
  Vec n1 = normalWith(t1, {}), n2 = normalWith(t2, {});
  if (dot(n1, normalWith(t1, {{a, d->coord->position}})) <= 0 ||
      dot(n1, normalWith(t1, {{a, d->coord->position}, {x, position}})) <= 0 ||
      dot(n2, normalWith(t2, {{x, c->coord->position}})) <= 0)
    return false;
  kotVertex *atA = t1->vertices[ikotCornerOn(t1, a)], *atX = t2->vertices[ikotCornerOn(t2, x)];
  kotTriangleReplaceVertex(t1, atA, d, nullptr);
  kotTriangleReplaceVertex(t2, atX, c, nullptr);
  made.push_back({t1, atA, d});
  made.push_back({t2, atX, c});
  return true;
}

// Whether x can move to the position with no triangle turned over, once the
// edges at x of those that would turn are flipped where that helps (a fan's
// long sliver at a plate's corner). Otherwise the flips are undone and the
// crack is left open from there on, which a viewer sees as a slit instead of
// a triangle facing in.
std::vector<Flip> flipsMade;

bool unfoldAt(kotCoord *x, const float position[3], float range) {
  flipsMade.clear();
  for (int guard = 0;; guard++) {
    kotTriangle *turning = turningAt(x, position, range);
    if (!turning) return true;
    bool flipped = false;
    for (kotVertex *v : turning->vertices)
      if (guard < 4 && !flipped && v->coord != x)
        flipped = flipFor(x, v->coord, position, range, flipsMade);
    if (!flipped) break;
  }
  // Taken back newest first, each finds the corner it put in where it left it.
  for (auto f = flipsMade.rbegin(); f != flipsMade.rend(); ++f)
    kotTriangleReplaceVertex(f->triangle, f->after, f->before, nullptr);
  return false;
}

void evaluate(kotGroup *group, kotCoord *c, float range, bool immediate, int *welds,
              bool open = true);

constexpr int WELDS_PER_COORD = 8;
std::unordered_map<kotCoord *, int> weldsAt;

int weldCrack(kotGroup *group, const Crack &k, float range) {
  std::vector<Event> events;
  int closed = zip(group, k.c, k.n, k.p2, k.p1, range, events);
  kotCoord *t1 = k.c, *t2 = k.p2;
  if (!closed && k.c != k.p2) {
    // The events are carried out from the far end of the forward walk, or,
    // when it found nothing, from where the backward walk starts: from C and
    // P2 the first backward event would insert into the edge C-C.
    if (events.empty())
      t1 = k.n, t2 = k.p1;
    else
      t1 = events.back().chain1, t2 = events.back().chain2;
    reverseEvents(events, k.c, k.p2);
    zip(group, k.n, k.c, k.p1, k.p2, range, events);
  }
  // A lone move or insert from two different points closes no edge of the
  // crack: it splits an open edge and leaves the crack as wide as before,
  // so the crack stays as it was, unless the two sides meet one edge past
  // the event and the next weld closes the rest. A lone join makes the two
  // sides meet at a point, from which the next weld closes edges.
  if (events.empty()) return 0;
  if (events.size() == 1 && events[0].type < 2 && t1 != t2 &&
      !closesNext(events[0], events[0].type == 1 ? t1 : t2, range))
    return 0;
  std::vector<kotCoord *> noted;
  size_t i = 0;
  for (; i < events.size(); i++) {
    const Event &ev = events[i];
    if (ev.type == 1 && !unfoldAt(ev.chain2, ev.position, range)) break;
    switch (ev.type) {
      case 0: {
        kotCoord *x = ev.chain1;
        bool nextJoins = i + 1 < events.size() && events[i + 1].type == 2;
        if (x != t2 && !nextJoins) {
          kotCoordInsert(group, range, t2, ev.chain2, x, nullptr);
          t2 = x;
          noted.push_back(x);
        }
        t1 = x;
        break;
      }
      case 1: {
        kotCoord *y = kotCoordMove(group, range, ev.chain2, ev.position, 1, nullptr);
        t2 = y;
        if (y != t1) {
          kotCoordInsert(group, range, t1, ev.chain1, y, nullptr);
          noted.push_back(y);
          t1 = y;
        }
        break;
      }
      case 2:
        kotCoordJoin(group, range, t1, ev.chain2, 1, nullptr);
        t2 = t1;
        break;
      default:
        kotCoordJoin(group, range, ev.chain1, ev.chain2, 1, nullptr);
        t2 = ev.chain1;
        break;
    }
  }
  for (kotCoord *c : noted) evaluate(group, c, range, false, nullptr);
  return i > 0;
}

WeldEntry *entryOf(kotCoord *c) { return reinterpret_cast<WeldEntry *>(wordOf(c) & ~uintptr_t(1)); }

// A coordinate that is not `open` has no boundary spoke, so no crack: it is
// only cleared.
void evaluate(kotGroup *group, kotCoord *c, float range, bool immediate, int *welds, bool open) {
  WeldEntry *held = entryOf(c);
  if (held) kotQueueRemove(&held->links);
  c->work = nullptr;
  Crack k = open ? candidate(group, c, range) : Crack{};
  if (!k.c) {
    if (held) kotQueueFreeEntry(&held->links);
    return;
  }
  float smallest;
  // Compared as filed: a double a little above its own float key would
  // otherwise be re-filed under that key for ever.
  float cost = static_cast<float>(k.cost);
  if (immediate && (!kotQueueFirstKey(&smallest) || cost <= smallest)) {
    if (held) kotQueueFreeEntry(&held->links);
    // A crack whose events change nothing would come back for ever through
    // its noted points: a coordinate welds a bounded number of times a sweep.
    if (++weldsAt[c] > WELDS_PER_COORD) return;
    int made = weldCrack(group, k, range);
    if (welds) *welds += made;
    return;
  }
  if (!held) held = reinterpret_cast<WeldEntry *>(kotQueueAllocEntry());
  held->coord = c;
  c->work = held;
  kotQueueInsert(&held->links, cost);
}

// ---------------------------------------------------------------------------
// Edge welds
// ---------------------------------------------------------------------------

struct Pair {
  kotCoord *nearest = nullptr, *second = nullptr;
  double nearestDistance = 0, secondDistance = 0;
};

Pair nearestTwo(kotGroup *group, kotCoord *x) {
  Pair pair;
  double radius = 5.0 * kotSetting.edgeWeldDistance;
  double centre[3] = {x->position[0], x->position[1], x->position[2]};
  eachNear(group->root, centre, radius, [&](kotCoord *p) {
    if (p == x || !hasTriangleUse(p)) return;
    double d = std::sqrt(ikotDistanceSquared(p->position, x->position));
    if (d > radius) return;
    if (!pair.nearest || d < pair.nearestDistance) {
      pair.second = pair.nearest, pair.secondDistance = pair.nearestDistance;
      pair.nearest = p, pair.nearestDistance = d;
    } else if (!pair.second || d < pair.secondDistance) {
      pair.second = p, pair.secondDistance = d;
    }
    if (pair.second) radius = pair.secondDistance;
  });
  return pair;
}

// Read straight off the use lists: nothing changes while they are read, and
// most coordinates, with no open edge at all, then cost no list of their own.
void openNeighbours(kotCoord *f, float range, std::vector<kotCoord *> &out) {
  out.clear();
  auto open = [](const kotTriangle *t, int edge) {
    for (kotNeighbour *n = t->neighbours; n; n = n->next)
      if (n->edge == edge) return false;
    return true;
  };
  ikotFindCoordTriangle(f, range, [&](kotTriangle *t) {
    int k = ikotCornerOn(t, f);
    if (open(t, k) && out.size() < 100) out.push_back(t->vertices[(k + 1) % 3]->coord);
    if (open(t, (k + 2) % 3) && out.size() < 100) out.push_back(t->vertices[(k + 2) % 3]->coord);
    return false;
  });
}

kotCoord *mergeAtMidpoint(kotGroup *group, float range, kotCoord *a, kotCoord *b) {
  float mid[3];
  for (int i = 0; i < 3; i++) mid[i] = (a->position[i] + b->position[i]) / 2;
  kotCoord *m = kotCoordMove(group, range, a, mid, 0, nullptr);
  if (m != b) kotCoordJoin(group, range, m, b, 0, nullptr);
  return m;
}

// The lists of one coordinate's edge welds, kept from one coordinate to the
// next so that a pass over a mesh allocates them once.
// merged collects the midpoint coordinates that its welds made or met.
struct EdgeWeldLists {
  std::vector<kotCoord *> work, open, merged;
  std::vector<std::pair<kotCoord *, kotCoord *>> pairs;
};

int edgeWeld(kotGroup *group, kotCoord *f0, float range, EdgeWeldLists &lists) {
  std::vector<kotCoord *> &work = lists.work, &open = lists.open;
  std::vector<std::pair<kotCoord *, kotCoord *>> &pairs = lists.pairs;
  work.assign(1, f0);
  int welds = 0;
  double de = kotSetting.edgeWeldDistance;
  auto append = [&](kotCoord *c) {
    lists.merged.push_back(c);
    if (work.size() < 200) work.push_back(c);
  };
  for (size_t w = 0; w < work.size(); w++) {
    kotCoord *f = work[w];
    openNeighbours(f, range, open);
    pairs.clear();
    for (size_t i = open.size(); i-- > 0;) {
      kotCoord *u = open[i];
      if (!u) continue;
      Pair p = nearestTwo(group, u);
      double g = p.nearestDistance;
      if (!p.nearest || g > de || std::sqrt(ikotDistanceSquared(u->position, f->position)) < 50 * g)
        continue;
      auto other = std::find(open.begin(), open.end(), p.nearest);
      if (other != open.end()) {
        append(mergeAtMidpoint(group, range, u, p.nearest));
        open[i] = nullptr;
        *other = nullptr;
        welds++;
      } else if (!p.second || p.secondDistance >= 5 * g) {
        pairs.push_back({u, p.nearest});
      }
    }
    if (pairs.empty()) continue;
    Pair v = nearestTwo(group, f);
    double g = v.nearestDistance;
    if (!v.nearest || g > de || (v.second && v.secondDistance < 5 * g)) continue;
    for (size_t i = pairs.size(); i-- > 0;) {
      auto [u, e] = pairs[i];
      if (edgeTriangles(v.nearest, e, range, nullptr) == 0) continue;
      if (std::sqrt(ikotDistanceSquared(u->position, f->position)) < 50 * g) continue;
      append(mergeAtMidpoint(group, range, f, v.nearest));
      append(mergeAtMidpoint(group, range, u, e));
      welds += 2;
      break;
    }
  }
  return welds;
}

// Whether the triangle is a fin: a sliver that a crack weld left on an edge
// it split on one side only. Its other two edges are open, the third is used
// by two more triangles, one each way round, that already close the seam.
// Taking it away moves no point and opens nothing: what is left there is the
// edge both sides share. Only slivers go, their far corner within a tenth of
// that edge's length of it: the gap between two tessellations of one border,
// which at a weld distance below the chord height is wider than the weld
// distance.
bool isFin(kotTriangle *t, float range) {
  if (linkedEdges(t, range) == 7) return false;
  int shared = -1;
  for (int e = 0; e < 3; e++) {
    kotCoord *a = t->vertices[e]->coord, *b = t->vertices[(e + 1) % 3]->coord;
    int uses = edgeTriangles(a, b, range, nullptr);
    if (uses == 3 && shared < 0)
      shared = e;
    else if (uses != 1)
      return false;
  }
  if (shared < 0) return false;
  kotCoord *a = t->vertices[shared]->coord, *b = t->vertices[(shared + 1) % 3]->coord;
  kotCoord *apex = t->vertices[(shared + 2) % 3]->coord;
  // The two left on the edge must run opposite ways round: of the three, the
  // fin is the one running the same way as one of the others.
  int forward = 0;
  ikotFindCoordTriangle(a, range, [&](kotTriangle *u) {
    int k = ikotCornerOn(u, a);
    forward += u->vertices[(k + 1) % 3]->coord == b;
    return false;
  });
  if (forward != 2) return false;
  Vec ab = sub(b->position, a->position), ap = sub(apex->position, a->position);
  double length = norm(ab);
  return length > 0 && norm(cross(ab, ap)) <= 0.1 * length * length;
}

// Takes away the fins the crack welds left, each an edge used three times.
void removeFins(kotGroup *group, float range) {
  std::vector<kotTriangle *> fins;
  for (kotLodGroup *lg = group->lodGroups; lg; lg = lg->next)
    ikotEachObject(lg, [&](kotObject *o) {
      if (!ikotInRange(o, range)) return;
      for (kotTriangle *t = o->triangles; t; t = t->next)
        if (isFin(t, range)) fins.push_back(t);
    });
  for (kotTriangle *t : fins) kotTriangleDelete(t);
}

std::vector<kotCoord *> allCoords(kotGroup *group) {
  std::vector<kotCoord *> coords;
  ikotEachCoord(group, [&](kotCoord *c) { coords.push_back(c); });
  return coords;
}

} // namespace

int kotGroupWeldTriangles(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 2;
  kotQueueBegin(sizeof(WeldEntry));
  kotOctreeClearMarks(group->root);
  ikotTickStart();
  bool trace = ikotTracing();
  for (int sweep = 0; sweep < 2; sweep++) {
    if (trace)
      kpgPrint("kotGroupWeldTriangles with %d points - ", static_cast<int>(group->coordinates));
    int welds = 0;
    weldsAt.clear();
    OpenEnds ends(group, range);
    ikotEachLeaf(group->root, [&](kotOctreeCell *leaf) {
      ikotTick();
      for (kotCoord *c = leaf->leaf.coords; c; c = c->next)
        evaluate(group, c, range, false, nullptr, ends.has(c));
    });
    while (kotQueueEntry *first = kotQueueFirst()) {
      ikotTick();
      evaluate(group, reinterpret_cast<WeldEntry *>(first)->coord, range, true, &welds);
    }
    if (trace) kpgPrint("%d welds made\n", welds);
    if (welds == 0) break;
  }
  kotQueueEnd();
  weldsAt.clear();
  removeFins(group, range);
  kotOctreeClearMarks(group->root);
  kotCurrentPass = 0;
  return 0;
}

int kotGroupEdgeWeldTriangles(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 2;
  bool trace = ikotTracing();
  for (int sweep = 0; sweep < 2; sweep++) {
    if (trace)
      kpgPrint("kotGroupEdgeWeldTriangles with %d points - ", static_cast<int>(group->coordinates));
    int welds = 0;
    ikotTickStart();
    EdgeWeldLists lists;
    OpenEnds ends(group, range);
    for (kotCoord *c : allCoords(group)) {
      ikotTick();
      if (!c->vertices || !ends.has(c)) continue;
      lists.merged.clear();
      welds += edgeWeld(group, c, range, lists);
      for (kotCoord *m : lists.merged) ends.addRound(m);
    }
    if (trace) kpgPrint("%d edge welds made\n", welds);
    if (welds == 0) break;
  }
  kotCurrentPass = 0;
  return 0;
}

int kotGroupNormalWeldTriangles(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 2;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupNormalWeldTriangles with %d points - ", static_cast<int>(group->coordinates));
  int welds = 0;
  ikotTickStart();
  ikotEachLeaf(group->root, [&](kotOctreeCell *leaf) {
    ikotTick();
    for (kotCoord *c = leaf->leaf.coords; c;) {
      kotCoord *next = c->next;
      welds += normalWeldCoord(group, c, range);
      c = next;
    }
  });
  if (trace) kpgPrint("%d normal welds made\n", welds);
  kotCurrentPass = 0;
  return 0;
}
