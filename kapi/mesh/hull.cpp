// Bounding volumes: each object of a LOD range is replaced by the convex hull
// of its coordinates, computed by the qhull library. qhull keeps its state in
// a record of our own, so a failure inside it leaves nothing behind.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "ikot.h"
#include "kpg_msg.h"

namespace {

// qhull's message file: the null device, opened once and kept.
FILE *nullDevice() {
  static FILE *file = std::fopen("/dev/null", "w");
  return file;
}

intptr_t number(const kotCoord *c) { return reinterpret_cast<intptr_t>(c->work); }

} // namespace

int kotObjectAddHullFacets(kotGroup *group, kotObject *object, const float *points, void *qhull) {
  qhT *qh = static_cast<qhT *>(qhull);
  facetT *facet;
  FORALLfacets {
    setT *vertices = qh_facet3vertex(qh, facet);
    std::vector<kotVertex *> ring;
    vertexT *vertex, **vertexp;
    FOREACHvertex_(vertices) {
      int id = qh_pointid(qh, vertex->point);
      ring.push_back(kotGroupAddVertex(group, 0, points + 3 * id, nullptr, nullptr, nullptr));
    }
    qh_settempfree(qh, &vertices);
    // A fan against qhull's order.
    for (size_t i = 2; i < ring.size(); i++)
      kotObjectAddTriangle(group, object, ring[0], ring[i], ring[i - 1]);
  }
  return 0;
}

int kotObjectHullFromPoints(kotGroup *group, kotObject *object, const float *points, int count) {
  FILE *errors = nullDevice();
  if (!errors || count < 4) return -1;
  // Without its checks qhull would build on a point that is not finite (a
  // loose vertex may hold one) and crash or leave an open hull; with them it
  // failed. Such a set has no hull.
  for (int i = 0; i < count; i++)
    if (!ikotFinitePoint(points + 3 * i)) return -1;
  std::vector<coordT> coordinates(points, points + 3 * count);
  qhT state;
  qhT *qh = &state;
  qh_zero(qh, errors);
  // No "Tc" or "Tv": they are qhull's self-checks, not part of the hull.
  // "Tc" checks every facet after each added point and merge, "Tv" every point
  // against every facet at the end, so the checks grew with the square of the
  // hull or worse: a ring of 50,000 cocircular points with two apexes took
  // minutes, a cylinder's two rims of 2,000 points 50 s. qhull builds the same
  // facets without them from finite points; "C-0" still merges what rounding
  // leaves non-convex.
  char command[] = "qhull  Pp C-0 o";
  // qhull's own error trap returns here with a non-zero code.
  int failed = qh_new_qhull(qh, 3, count, coordinates.data(), False, command, nullptr, errors);
  if (!failed) kotObjectAddHullFacets(group, object, points, qh);
  qh_freeqhull(qh, !qh_ALL);
  int longCurrent, longTotal;
  qh_memfreeshort(qh, &longCurrent, &longTotal);
  return failed ? -1 : 0;
}

int kotObjectBoundingVolume(kotGroup *group, kotObject *object, float *points) {
  // The object's ordered forms would name triangles that are about to go.
  kotObjectFreeLists(object, KOT_MODE_TRIANGLES_ORDERED);
  std::vector<kotTriangle *> before;
  int count = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    for (kotVertex *v : t->vertices) {
      kotCoord *c = v->coord;
      if (number(c) != 0) continue;
      std::copy(c->position, c->position + 3, points + 3 * count);
      c->work = reinterpret_cast<void *>(static_cast<intptr_t>(++count));
    }
    before.push_back(t);
  }
  ikotTrianglesUnlinkAdjacency(before.data(), before.size());
  bool made = count >= 4 && kotObjectHullFromPoints(group, object, points, count) == 0;
  for (kotTriangle *t : before)
    for (kotVertex *v : t->vertices) v->coord->work = nullptr;
  if (made) {
    // Their neighbours and uses went above; kotTriangleDelete would walk each
    // corner's list again for uses that are gone, and the hull's triangles
    // share the corners of a plain object: a cone's apex would be walked once
    // per triangle of its fan.
    for (kotTriangle *t : before) {
      kotTriangleUnlink(t);
      ikotFree(t);
    }
    object->key = 0;
  } else {
    for (kotTriangle *t : before) kotTriangleUpdate(t);
  }
  return made ? 0 : -1;
}

int kotOctreeBoundingVolume(kotGroup *group, float range) {
  uint32_t triangles = kotGroupCountTriangles(group, range);
  if (triangles == 0) return 0;
  kotCurrentPass = 7;
  bool trace = ikotTracing();
  if (trace) kpgPrint("kotOctreeBoundingVolume with %d triangles - ", static_cast<int>(triangles));
  // Room for every coordinate, loose ones (outside the octree) included.
  size_t room = std::max<size_t>(group->coordinates, 3 * static_cast<size_t>(triangles));
  std::vector<float> points(3 * room);
  for (kotLodGroup *g = group->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      if (range == KOT_RANGE_ALL || lod->nearValue == range) kotLodClearTriangleMarks(lod);
  for (kotLodGroup *g = group->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next) {
      if (range != KOT_RANGE_ALL && lod->nearValue != range) continue;
      for (kotObject *o = lod->objects; o; o = o->next)
        if (o->triangles) kotObjectBoundingVolume(group, o, points.data());
    }
  if (trace) {
    double after = kotGroupCountTriangles(group, range);
    kpgPrint("%4.1f%% Reduction\n", (triangles - after) * 100 / triangles);
  }
  kotCurrentPass = 0;
  return 0;
}
