// Texture coordinates carried over from an old textured object to a new one
// over the same surface: every untextured vertex of the new object takes the
// coordinates interpolated in the nearest old triangle.
#include "ikot.h"
#include "kpg_msg.h"

namespace {

// The textured object's triangle with a corner on the coordinate nearest to
// the vertex, among the coordinates of the vertex's leaf; null when none.
kotTriangle *nearestInLeaf(kotGroup *group, kotObject *textured, const float p[3]) {
  kotOctreeCell *leaf = kotOctreeFindLeaf(group->root, p);
  kotTriangle *best = nullptr;
  float bestDistance = 0;
  for (kotCoord *c = leaf ? leaf->leaf.coords : nullptr; c; c = c->next)
    for (kotVertex *v = c->vertices; v; v = v->next)
      for (kotUse *u = kotUseFind(v->uses, KOT_USE_TRIANGLE); u;
           u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
        auto *t = static_cast<kotTriangle *>(u->primitive);
        if (t->object != textured) continue;
        float d = ikotDistanceSquared(c->position, p);
        if (!best || d < bestDistance) best = t, bestDistance = d;
      }
  return best;
}

} // namespace

kotTriangle *kotObjectFindNearestCorner(kotObject *object, const float point[3]) {
  kotTriangle *best = nullptr;
  float bestDistance = 0;
  for (kotTriangle *t = object ? object->triangles : nullptr; t; t = t->next)
    for (kotVertex *v : t->vertices) {
      float d = ikotDistanceSquared(v->coord->position, point);
      if (!best || d < bestDistance) best = t, bestDistance = d;
    }
  return best;
}

kotTriangle *kotObjectFindNearestTriangle(kotGroup *group, kotObject *object,
                                          const float point[3]) {
  kotTriangle *t = nearestInLeaf(group, object, point);
  return t ? t : kotObjectFindNearestCorner(object, point);
}

void kotObjectInterpolateTextureCoords(kotGroup *group, kotObject *textured, kotObject *target) {
  if (!group || !textured || !target) return;
  kotTriangle *t = target->triangles;
  while (t) {
    kotTriangle *cursor = t;
    for (int n = 0; n < 3 && cursor == t; n++) {
      kotVertex *old = t->vertices[n];
      if (old->format & KOT_FORMAT_TEXTURE) continue;
      const float *p = old->coord->position;
      kotTriangle *from = kotObjectFindNearestTriangle(group, textured, p);
      if (!from) {
        kpgWarning(1, "Failed to interpolate texture coods\n");
        continue;
      }
      float normal[3], colour[4], uv[2];
      if (!kotVertexInterpolate(from->vertices[0], from->vertices[1], from->vertices[2], p, normal,
                                colour, uv)) {
        kpgWarning(1, "Failed to interpolate vertex!.. \n");
        continue;
      }
      // The vertex keeps its own normal (or colour) and gains the coordinates.
      kotVertex *fresh = kotGroupAddVertex(group, old->format | KOT_FORMAT_TEXTURE, p, old->values,
                                           old->values, uv);
      if (!fresh) continue;
      target->key |= KOT_FORMAT_TEXTURE;
      kotTriangleReplaceVertex(t, old, fresh, &cursor);
    }
    t = cursor == t ? t->next : cursor;
  }
}
