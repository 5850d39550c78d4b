// The passes that decide which normals a mesh carries: stripping them, and
// smooth vertex normals for normal-less triangles, split where neighbouring
// triangles meet at more than the break-away angle.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

constexpr int NORMAL_OR_COLOUR = KOT_FORMAT_NORMAL | KOT_FORMAT_COLOUR;

kotVertex *reduced(kotGroup *group, const kotVertex *v) {
  return ikotAddVertexAt(group, v, v->format & ~KOT_FORMAT_NORMAL, nullptr, v->values, v->uv);
}

// Where the copy of an old triangle finds the triangles across its edges: by
// the place in the old list of the one triangle across an edge (kNone where
// there is none), or by the mesh's walks (kWalk) where several are across or
// one of another object.
constexpr int kNone = -1, kWalk = -2;
using Across = std::array<int, 3>;

// Calls f(n) for each triangle of the range but t with corners on both ends
// of t's edge from `corner`.
template <typename F>
void eachOnEdge(const kotTriangle *t, int corner, float range, F f) {
  const kotCoord *e = t->vertices[(corner + 1) % 3]->coord;
  for (const kotVertex *r = t->vertices[corner]->coord->vertices; r; r = r->next)
    for (const kotUse *u = r->uses; u; u = u->next) {
      auto *n = static_cast<kotTriangle *>(u->primitive);
      if (u->kind == KOT_USE_TRIANGLE && n != t && ikotInRange(n->object, range) &&
          ikotCornerOn(n, e) >= 0)
        f(n);
    }
}

// The old links cover every triangle of the range across each edge: those
// are the triangles the walks of the copy would meet, or rather their copies,
// all in the new object. An edge without a link is looked at once more, as
// links can be missing there: taken away by hand, or never made with a
// triangle that came into the range later (its LOD's range changed, its
// object added to the LOD). Where the edge's coordinates carry another
// triangle of the range, the copy goes to the walks, and so does the copy of
// each such triangle of `from` (in `walkToo`): whichever is made second must
// meet the first. Only open edges pay for this look, sheets' borders. A
// link that is there is trusted: one added by hand must name a triangle
// that really shares the edge.
Across acrossOf(const kotTriangle *t, const kotObject *from, std::vector<uint32_t> &walkToo) {
  Across out{kNone, kNone, kNone};
  for (const kotNeighbour *n = t->neighbours; n; n = n->next) {
    if (n->edge >= 3) return {kWalk, kWalk, kWalk}; // a node the caller added by hand
    int &at = out[n->edge];
    at = at == kNone && n->triangle->object == from ? static_cast<int>(n->triangle->work) : kWalk;
  }
  if (out[0] != kNone && out[1] != kNone && out[2] != kNone) return out;
  bool unnamed = false;
  for (int i = 0; i < 3; i++)
    if (out[i] == kNone)
      eachOnEdge(t, i, ikotObjectRange(from), [&](const kotTriangle *n) {
        unnamed = true;
        if (n->object == from) walkToo.push_back(n->work);
      });
  return unnamed ? Across{kWalk, kWalk, kWalk} : out;
}

// The copy of an old triangle, linked with the copies across its edges that
// are made already, as its walks would find them alone in the same order;
// the walks run where an edge is not known or a copy across it does not
// share both its vertices (other texture coordinates or colours on one
// coordinate).
kotTriangle *addCopy(kotGroup *group, kotObject *to, kotVertex *const v[3], const Across &at,
                     const std::vector<kotTriangle *> &copies) {
  kotTriangle *across[3];
  for (int i = 0; i < 3; i++) {
    kotTriangle *n = at[i] >= 0 ? copies[at[i]] : nullptr;
    if (at[i] == kWalk || (n && (ikotCornerOf(n, v[i]) < 0 || ikotCornerOf(n, v[(i + 1) % 3]) < 0)))
      return kotObjectAddTriangle(group, to, v[0], v[1], v[2]);
    across[i] = n;
  }
  const float *const corners[3] = {v[0]->coord->position, v[1]->coord->position,
                                   v[2]->coord->position};
  return ikotObjectAddTriangleAcross(group, to, v[0], v[1], v[2], across, corners);
}

// kotTriangleUnlinkAdjacency of a triangle of `from` when every triangle of
// it goes, leaving the other triangles' lists as that would: a link between
// two of them goes with both without a search for its other end (the other
// end's list stays whole until its own turn), and a use list is cleared of
// them all in one walk.
void unlinkFrom(kotTriangle *t, const kotObject *from) {
  while (kotNeighbour *n = t->neighbours) {
    t->neighbours = n->next;
    if (n->triangle->object != from) ikotDropNeighbour(n->triangle, t);
    ikotFree(n);
  }
  for (kotVertex *v : t->vertices)
    for (kotUse **at = &v->uses; *at;) {
      kotUse *u = *at;
      if (u->kind == KOT_USE_TRIANGLE && static_cast<kotTriangle *>(u->primitive)->object == from) {
        *at = u->next;
        ikotFree(u);
      } else {
        at = &u->next;
      }
    }
}

// The old triangles give up their links and uses first, all of them: each
// copy then meets only the copies made before it and the other objects'
// triangles, never an old triangle that it would be linked with and unlinked
// from again when that one's turn comes (the copies' lists come out as they
// would, only the passing entries are gone). The copies form the same mesh
// as the old triangles, so the old links, each list read just before it
// goes, tell most copies what lies across their edges without a walk. Each
// triangle leaves the old object before its copy is made in the new one, so
// the copy takes the records it freed at once and stripping a mesh needs no
// second mesh's worth of fresh memory.
void moveWithoutNormals(kotGroup *group, kotObject *from, kotObject *to) {
  uint32_t count = 0;
  for (kotTriangle *t = from->triangles; t; t = t->next) t->work = count++;
  std::vector<Across> across(count, Across{kWalk, kWalk, kWalk});
  const bool linked = !(from->mode & KOT_MODE_LINK_LATER);
  std::vector<uint32_t> walkToo;
  for (kotTriangle *t = from->triangles; t; t = t->next) {
    if (linked) across[t->work] = acrossOf(t, from, walkToo);
    unlinkFrom(t, from);
  }
  for (uint32_t i : walkToo) across[i] = Across{kWalk, kWalk, kWalk};
  std::vector<kotTriangle *> copies(count, nullptr);
  for (uint32_t i = 0; kotTriangle *t = from->triangles; i++) {
    kotVertex *v[3] = {reduced(group, t->vertices[0]), reduced(group, t->vertices[1]),
                       reduced(group, t->vertices[2])};
    kotTriangleUnlink(t);
    ikotFree(t);
    copies[i] = addCopy(group, to, v, across[i], copies);
  }
  kotObjectFreeLists(to, to->mode & KOT_MODE_TRIANGLES_ORDERED);
  for (kotLine *l = from->lines; l; l = l->next)
    kotObjectAddLine(group, to, reduced(group, l->vertices[0]), reduced(group, l->vertices[1]));
  kotObjectFreeLists(to, to->mode & KOT_MODE_LINES_ORDERED);
  for (kotPoint *p = from->points; p; p = p->next)
    kotObjectAddPoint(group, to, reduced(group, p->vertex));
  for (kotText *x = from->texts; x; x = x->next)
    kotObjectAddText(group, to, reduced(group, x->anchor), x->xAxis, x->yAxis, x->string);
}

bool plain(const kotVertex *v) { return !(v->format & NORMAL_OR_COLOUR); }

// The neighbour of t across its edge `edge` that may join a smoothing group.
kotTriangle *smoothNeighbour(const kotTriangle *t, int edge, const kotCoord *c) {
  for (kotNeighbour *n = t->neighbours; n; n = n->next) {
    if (n->edge != edge || n->triangle->work != 0) continue;
    if (n->flags & (KOT_NEIGHBOUR_SAME_DIRECTION | KOT_NEIGHBOUR_OTHER_OBJECT)) continue;
    int corner = ikotCornerOn(n->triangle, c);
    if (corner < 0 || !plain(n->triangle->vertices[corner])) continue;
    if (ikotDot(n->triangle->normal, t->normal) >= kotSetting.breakAwayCos) return n->triangle;
  }
  return nullptr;
}

// The triangles reached from t by crossing, at each step, the edge that
// starts (or ends) at the coordinate's corner.
void walk(kotTriangle *t, const kotCoord *c, bool starts, std::vector<kotTriangle *> &out) {
  for (;;) {
    int corner = ikotCornerOn(t, c);
    kotTriangle *n = smoothNeighbour(t, starts ? corner : (corner + 2) % 3, c);
    if (!n) return;
    n->work = 1;
    out.push_back(n);
    t = n;
  }
}

double angleAt(const kotTriangle *t, int corner) {
  const float *p = t->vertices[corner]->coord->position;
  const float *a = t->vertices[(corner + 1) % 3]->coord->position;
  const float *b = t->vertices[(corner + 2) % 3]->coord->position;
  double u[3], v[3];
  for (int i = 0; i < 3; i++) u[i] = a[i] - p[i], v[i] = b[i] - p[i];
  double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (lu == 0 || lv == 0) return -1;
  double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv);
  return std::fabs(cosine) < 1 ? std::acos(cosine) : -1;
}

// The vertex of the coordinate with normals that a corner switches to.
kotVertex *normalVertex(kotGroup *group, kotCoord *c, kotVertex *v, const float normal[3]) {
  if (!v->uses) {
    v->format |= KOT_FORMAT_NORMAL;
    std::memcpy(v->values, normal, 3 * sizeof(float));
    return v;
  }
  int format = v->format | KOT_FORMAT_NORMAL;
  bool uv = format & KOT_FORMAT_TEXTURE;
  for (kotVertex *w = c->vertices; w; w = w->next)
    if (w->format == format && std::memcmp(w->values, normal, 3 * sizeof(float)) == 0 &&
        (!uv || (w->uv[0] == v->uv[0] && w->uv[1] == v->uv[1])))
      return w;
  kotVertex *w = kotVertexAlloc();
  *w = kotVertex{};
  w->format = static_cast<uint8_t>(format);
  std::memcpy(w->values, normal, 3 * sizeof(float));
  w->uv[0] = v->uv[0], w->uv[1] = v->uv[1];
  w->coord = c;
  if (c->vertices && c->vertices->attributes) {
    w->attributes = kotAttributeTableCreate();
    kotAttributeTableCopy(w->attributes, c->vertices->attributes);
  }
  w->next = c->vertices;
  c->vertices = w;
  group->vertices++;
  return w;
}

void smoothingGroup(kotGroup *group, kotCoord *c, kotTriangle *t) {
  t->work = 1;
  std::vector<kotTriangle *> members{t};
  walk(t, c, true, members);
  walk(t, c, false, members);
  double sum[3] = {0, 0, 0};
  bool added = false;
  ikotTrianglesUnlinkAdjacency(members.data(), members.size());
  for (kotTriangle *m : members) {
    double angle = angleAt(m, ikotCornerOn(m, c));
    if (angle < 0) continue;
    for (int i = 0; i < 3; i++) sum[i] += angle * m->normal[i];
    added = true;
  }
  float normal[3] = {0, 0, 1};
  if (added) {
    double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int i = 0; i < 3; i++)
      normal[i] = static_cast<float>(length > 0 ? sum[i] / length : sum[i]);
  }
  for (kotTriangle *m : members) {
    for (int i = 0; i < 3; i++) {
      kotVertex *v = m->vertices[i];
      if (v->coord == c && !(v->format & KOT_FORMAT_NORMAL))
        m->vertices[i] = normalVertex(group, c, v, normal);
    }
    kotTriangleUpdate(m);
  }
}

// A triangle of the range at a plain vertex of the coordinate not yet in a group.
kotTriangle *ungrouped(kotCoord *c, float range) {
  for (kotVertex *v = c->vertices; v; v = v->next) {
    if (!plain(v)) continue;
    for (kotUse *u = kotUseFind(v->uses, KOT_USE_TRIANGLE); u;
         u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
      auto *t = static_cast<kotTriangle *>(u->primitive);
      if (t->work == 0 && ikotInRange(t->object, range)) return t;
    }
  }
  return nullptr;
}

int normaliseCoord(kotGroup *group, kotCoord *c, float range) {
  for (kotVertex *v = c->vertices; v; v = v->next) {
    if (!plain(v)) continue;
    for (kotUse *u = kotUseFind(v->uses, KOT_USE_TRIANGLE); u;
         u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
      auto *t = static_cast<kotTriangle *>(u->primitive);
      if (ikotInRange(t->object, range)) t->work = 0;
    }
  }
  int groups = 0;
  while (kotTriangle *t = ungrouped(c, range)) {
    smoothingGroup(group, c, t);
    groups++;
  }
  return groups > 0 ? groups - 1 : 0;
}

template <typename F>
void eachSelectedObject(kotGroup *group, float range, F f) {
  for (kotLodGroup *lg = group->lodGroups; lg; lg = lg->next)
    for (kotLod *lod = lg->lods; lod; lod = lod->next) {
      if (range != KOT_RANGE_ALL && lod->nearValue != range) continue;
      for (kotObject *o = lod->objects; o;) {
        kotObject *next = o->next;
        f(lod, o);
        o = next;
      }
    }
}

} // namespace

int kotGroupRemoveTriangleNormals(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 5;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("koGroupRemoveTriangleNormals with %d points - ",
             static_cast<int>(group->coordinates));
  eachSelectedObject(group, range, [&](kotLod *lod, kotObject *o) {
    if (!(o->key & KOT_FORMAT_NORMAL)) return;
    kotObject *q = kotLodGetObject(lod, o->appearance, o->key & ~KOT_FORMAT_NORMAL);
    moveWithoutNormals(group, o, q);
    kotObjectDelete(o);
  });
  if (trace) kpgPrint("COMPLETE\n");
  kotCurrentPass = 0;
  return 0;
}

int kotGroupNormalise(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 5;
  bool trace = ikotTracing();
  if (trace) kpgPrint("kotGroupNormalise with %d points - ", static_cast<int>(group->coordinates));
  int breakAways = 0;
  ikotTickStart();
  ikotEachLeaf(group->root, [&](kotOctreeCell *leaf) {
    ikotTick();
    for (kotCoord *c = leaf->leaf.coords; c; c = c->next)
      breakAways += normaliseCoord(group, c, range);
  });
  eachSelectedObject(group, range, [](kotLod *, kotObject *o) {
    if (!(o->key & NORMAL_OR_COLOUR) && o->triangles) o->key |= KOT_FORMAT_NORMAL;
  });
  if (trace) kpgPrint("%d Break-aways\n", breakAways);
  kotCurrentPass = 0;
  return 0;
}
