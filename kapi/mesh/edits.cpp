// The coordinate edits on which every pass that changes a mesh's shape is
// built: interpolation of vertex attributes inside a triangle, joining one
// coordinate onto another, moving one to a position, and splitting the
// triangles of an edge at a third coordinate.
#include <algorithm>
#include <cmath>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

constexpr int ATTRIBUTES = KOT_FORMAT_NORMAL | KOT_FORMAT_COLOUR | KOT_FORMAT_TEXTURE;

// The two axes of the plane on which the triangle's projection is largest.
void projectionAxes(const double n[3], int &a, int &b) {
  double x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
  if (x >= y && x >= z) {
    a = 1, b = 2;
  } else if (y >= z) {
    a = 0, b = 2;
  } else {
    a = 0, b = 1;
  }
}

// Solves a1 g + b1 h = c1, a2 g + b2 h = c2 by elimination; false when a
// coefficient it needs is zero.
bool solve(double a1, double b1, double c1, double a2, double b2, double c2, double &g, double &h) {
  if (a1 == 0) {
    if (a2 == 0) return false;
    std::swap(a1, a2), std::swap(b1, b2), std::swap(c1, c2);
  }
  double f = a2 / a1;
  double coefficient = b2 - f * b1;
  if (coefficient == 0) return false;
  h = (c2 - f * c1) / coefficient;
  g = (c1 - b1 * h) / a1;
  return true;
}

void blend(float *out, const float *v0, const float *v1, const float *v2, int n, double g,
           double h) {
  for (int i = 0; i < n; i++)
    out[i] = static_cast<float>(v0[i] + g * (v1[i] - v0[i]) + h * (v2[i] - v0[i]));
}

// The values of a corner's vertex kept as they are, for a vertex at another place.
void valuesOf(const kotVertex *v, float normal[3], float colour[4], float uv[2]) {
  for (int i = 0; i < 3; i++) normal[i] = v->values[i];
  for (int i = 0; i < 4; i++) colour[i] = v->values[i];
  uv[0] = v->uv[0], uv[1] = v->uv[1];
}

// A vertex of `format` at the position, with `like`'s named attributes.
kotVertex *vertexAt(kotGroup *group, int format, const float position[3], const float normal[3],
                    const float colour[4], const float uv[2], const kotVertex *like) {
  kotVertex *v = kotGroupAddVertex(group, format, position, normal, colour, uv);
  if (v && !v->attributes && like && like->attributes) {
    v->attributes = kotAttributeTableCreate();
    kotAttributeTableCopy(v->attributes, like->attributes);
  }
  return v;
}

// The attributes of the triangle's corners at a position (zeros on failure).
void attributesAt(const kotTriangle *t, const float position[3], float normal[3], float colour[4],
                  float uv[2], const char *warning) {
  if (!kotVertexInterpolate(t->vertices[0], t->vertices[1], t->vertices[2], position, normal,
                            colour, uv) &&
      warning && kotCurrentPass != 8)
    kpgWarning(3, "%s", warning);
}

void joinTriangles(kotGroup *group, float range, kotCoord *target, kotVertex *q, int interpolate,
                   kotTriangle **cursor) {
  std::vector<kotTriangle *> triangles;
  for (kotUse *u = kotUseFind(q->uses, KOT_USE_TRIANGLE); u;
       u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
    auto *t = static_cast<kotTriangle *>(u->primitive);
    if (ikotInRange(t->object, range)) triangles.push_back(t);
  }
  ikotListReplace walk(triangles, q);
  for (size_t i = 0; i < triangles.size(); i++) {
    if (walk.gone(i)) continue;
    kotTriangle *t = triangles[i];
    int format = t->vertices[0]->format & ATTRIBUTES;
    float normal[3] = {0, 0, 0}, colour[4] = {0, 0, 0, 0}, uv[2] = {0, 0};
    if (format && interpolate)
      attributesAt(t, target->position, normal, colour, uv,
                   "Internal kotCoordJoin interpolation problem\n");
    else if (format)
      valuesOf(q, normal, colour, uv);
    kotVertex *c = vertexAt(group, format, target->position, normal, colour, uv, q);
    walk.replace(i, q, c, cursor);
  }
}

// Moves one line, point or text of q in the range onto the plain vertex made
// at the target on first need; 0 when the primitive was freed (it fell onto
// the target's coordinate).
int replaceOther(kotGroup *group, float range, kotCoord *target, kotVertex *q, const kotUse &u,
                 kotVertex *&c) {
  auto plain = [&] {
    return c ? c : c = kotGroupAddVertex(group, 0, target->position, nullptr, nullptr, nullptr);
  };
  if (u.kind == KOT_USE_LINE) {
    auto *l = static_cast<kotLine *>(u.primitive);
    if (ikotInRange(l->object, range)) return kotLineReplaceVertex(l, q, plain());
  } else if (u.kind == KOT_USE_POINT) {
    auto *p = static_cast<kotPoint *>(u.primitive);
    if (ikotInRange(p->object, range)) return kotPointReplaceVertex(p, q, plain());
  } else if (u.kind == KOT_USE_TEXT) {
    auto *x = static_cast<kotText *>(u.primitive);
    if (ikotInRange(x->object, range)) return kotTextReplaceVertex(x, q, plain());
  }
  return 1;
}

// Lines, points and texts of a plain vertex follow it to the target. One
// used twice over on q (linked again, or a line with both ends on q) comes
// twice; once freed, its later entries are passed over.
void joinOthers(kotGroup *group, float range, kotCoord *target, kotVertex *q) {
  if (q->format != 0) return;
  std::vector<kotUse> uses;
  for (kotUse *u = q->uses; u; u = u->next)
    if (u->kind != KOT_USE_TRIANGLE) uses.push_back(*u);
  std::vector<const void *> freed;
  for (const kotUse &u : uses) {
    if (!freed.empty() && std::find(freed.begin(), freed.end(), u.primitive) != freed.end())
      continue;
    kotVertex *c = nullptr;
    if (!replaceOther(group, range, target, q, u, c)) freed.push_back(u.primitive);
  }
}

} // namespace

int kotVertexInterpolate(const kotVertex *v0, const kotVertex *v1, const kotVertex *v2,
                         const float position[3], float normal[3], float colour[4], float uv[2]) {
  if (!v0 || !v1 || !v2 || !position) return 0;
  int format = v0->format;
  if (!(format & ATTRIBUTES)) return 1;
  const float *p0 = v0->coord->position, *p1 = v1->coord->position, *p2 = v2->coord->position;
  double e1[3], e2[3], d[3];
  for (int i = 0; i < 3; i++) {
    e1[i] = static_cast<double>(p1[i]) - p0[i];
    e2[i] = static_cast<double>(p2[i]) - p0[i];
    d[i] = static_cast<double>(position[i]) - p0[i];
  }
  double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
  int a, b;
  projectionAxes(n, a, b);
  double g = 0, h = 0;
  if (!solve(e1[a], e2[a], d[a], e1[b], e2[b], d[b], g, h)) {
    if (normal) normal[0] = normal[1] = normal[2] = 0;
    if (colour) colour[0] = colour[1] = colour[2] = colour[3] = 0;
    if (uv) uv[0] = uv[1] = 0;
    return 0;
  }
  if ((format & KOT_FORMAT_NORMAL) && normal) {
    blend(normal, v0->values, v1->values, v2->values, 3, g, h);
    double length = std::sqrt(static_cast<double>(ikotDot(normal, normal)));
    if (length != 0)
      for (int i = 0; i < 3; i++) normal[i] = static_cast<float>(normal[i] / length);
  }
  if ((format & KOT_FORMAT_COLOUR) && colour)
    blend(colour, v0->values, v1->values, v2->values, 4, g, h);
  if ((format & KOT_FORMAT_TEXTURE) && uv) blend(uv, v0->uv, v1->uv, v2->uv, 2, g, h);
  return 1;
}

void kotCoordJoin(kotGroup *group, float range, kotCoord *target, kotCoord *source, int interpolate,
                  kotTriangle **cursor) {
  if (!group || !target || !source || target == source) return;
  std::vector<kotVertex *> vertices;
  for (kotVertex *q = source->vertices; q; q = q->next) vertices.push_back(q);
  for (kotVertex *q : vertices) {
    joinTriangles(group, range, target, q, interpolate, cursor);
    joinOthers(group, range, target, q);
  }
  for (kotVertex *q = source->vertices; q;) {
    kotVertex *next = q->next;
    if (!q->uses) kotVertexDelete(group, q);
    q = next;
  }
}

kotCoord *kotCoordMove(kotGroup *group, float range, kotCoord *source, const float position[3],
                       int interpolate, kotTriangle **cursor) {
  if (!group || !source || !position || !std::isfinite(position[0]) ||
      !std::isfinite(position[1]) || !std::isfinite(position[2]))
    return source;
  kotOctreeCell *leaf = kotOctreeFindLeaf(group->root, position);
  kotCoord *target = kotOctreeFindCoord(leaf, position);
  if (target == source) return source;
  if (!target) {
    target = kotCoordAlloc();
    for (int i = 0; i < 3; i++) target->position[i] = position[i];
    kotOctreeInsertCoord(group, leaf, target);
  }
  kotCoordJoin(group, range, target, source, interpolate, cursor);
  return target;
}

// ---------------------------------------------------------------------------
// Insertion of a coordinate into an edge
// ---------------------------------------------------------------------------

namespace {

// The first triangle of the range with a corner on a and one on b.
kotTriangle *edgeTriangle(kotCoord *a, kotCoord *b, float range) {
  for (kotVertex *r = a->vertices; r; r = r->next)
    for (kotUse *u = kotUseFind(r->uses, KOT_USE_TRIANGLE); u;
         u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
      auto *t = static_cast<kotTriangle *>(u->primitive);
      if (ikotInRange(t->object, range) && ikotCornerOn(t, b) >= 0) return t;
    }
  return nullptr;
}

bool turnsOver(kotVertex *const corners[3], const float old[3]) {
  float n[3];
  kotVectorNormalOf3(n, corners[0]->coord->position, corners[1]->coord->position,
                     corners[2]->coord->position);
  return ikotDot(n, old) < 0;
}

struct Split {
  kotCoord *edgeFrom = nullptr; // a further edge to insert into, when set
  kotCoord *edgeTo = nullptr;
  bool restart = false; // a join changed the mesh around
};

// Splits one triangle of the edge a-b at p.
Split splitTriangle(kotGroup *group, float range, kotTriangle *s, kotCoord *a, kotCoord *b,
                    kotCoord *p, kotTriangle **cursor) {
  Split result;
  kotTriangleUnlinkAdjacency(s);
  float normal[3] = {0, 0, 0}, colour[4] = {0, 0, 0, 0}, uv[2] = {0, 0};
  attributesAt(s, p->position, normal, colour, uv,
               "Internal kotCoordInsert interpolation problem\n");
  kotVertex *w = vertexAt(group, s->vertices[0]->format & ATTRIBUTES, p->position, normal, colour,
                          uv, nullptr);
  float old[3] = {s->normal[0], s->normal[1], s->normal[2]};
  kotObject *object = s->object;
  int onA = ikotCornerOn(s, a), onB = ikotCornerOn(s, b);
  if (!w || ikotCornerOn(s, p) >= 0) {
    ikotDeleteTriangle(s, cursor);
    return result;
  }
  kotVertex *second[3] = {s->vertices[0], s->vertices[1], s->vertices[2]};
  second[onA] = w;
  s->vertices[onB] = w;
  kotCoord *third = s->vertices[3 - onA - onB]->coord;
  bool flipped = turnsOver(s->vertices, old);
  if (flipped)
    ikotDeleteTriangle(s, cursor);
  else
    kotTriangleUpdate(s);
  if (turnsOver(second, old)) {
    if (flipped) {
      kotCoordJoin(group, range, p, third, 1, cursor);
      result.restart = true;
      return result;
    }
    result.edgeFrom = third;
    result.edgeTo = b;
    return result;
  }
  if (!kotObjectAddTriangle(group, object, second[0], second[1], second[2])) {
    kpgError(7010, 1, "Failed to create new Triangle in kotCoordInsert 1\n");
    kpgError(7011, 1, "Verts (0x%x 0x%x 0x%x) vA 0x%x vB 0x%x vC 0x%x\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(second[0])),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(second[1])),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(second[2])),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(a)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  }
  if (flipped) {
    result.edgeFrom = a;
    result.edgeTo = third;
  }
  return result;
}

void insertInto(kotGroup *group, float range, kotCoord *a, kotCoord *b, kotCoord *p,
                kotTriangle **cursor, int depth) {
  if (a == b || a == p || b == p || depth > 64) return;
  // Every split takes one triangle off the edge; the bound only guards
  // against joins that keep feeding it.
  for (int guard = 0; guard < 100000; guard++) {
    kotTriangle *s = edgeTriangle(a, b, range);
    if (!s) return;
    Split split = splitTriangle(group, range, s, a, b, p, cursor);
    if (split.edgeFrom)
      insertInto(group, range, split.edgeFrom, split.edgeTo, p, cursor, depth + 1);
  }
}

} // namespace

void kotCoordInsert(kotGroup *group, float range, kotCoord *a, kotCoord *b, kotCoord *p,
                    kotTriangle **cursor) {
  if (!group || !a || !b || !p) return;
  insertInto(group, range, a, b, p, cursor, 0);
}
