// Welding: meshes of neighbouring faces are tessellated one face at a time,
// so their borders do not meet exactly. The passes here close the cracks
// between them and merge vertex normals that differ by less than an angle.
#include <cmath>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

bool hasTriangleInRange(const kotVertex *v, float range) {
  for (kotUse *u = kotUseFind(v->uses, KOT_USE_TRIANGLE); u;
       u = kotUseFindNext(u, KOT_USE_TRIANGLE))
    if (ikotInRange(static_cast<kotTriangle *>(u->primitive)->object, range)) return true;
  return false;
}

float cosineOf(const float a[3], const float b[3]) {
  double la = std::sqrt(static_cast<double>(ikotDot(a, a)));
  double lb = std::sqrt(static_cast<double>(ikotDot(b, b)));
  if (la == 0 || lb == 0) return -2;
  return static_cast<float>(ikotDot(a, b) / (la * lb));
}

// Replaces a member by a vertex with the group's normal in its triangles.
void replaceMember(kotGroup *group, kotVertex *m, const float normal[3], float range) {
  kotVertex *w = kotGroupAddVertex(group, m->format, m->coord->position, normal, m->values, m->uv);
  if (!w || w == m) return;
  std::vector<kotTriangle *> triangles;
  for (kotUse *u = kotUseFind(m->uses, KOT_USE_TRIANGLE); u;
       u = kotUseFindNext(u, KOT_USE_TRIANGLE)) {
    auto *t = static_cast<kotTriangle *>(u->primitive);
    if (ikotInRange(t->object, range)) triangles.push_back(t);
  }
  for (kotTriangle *t : triangles) kotTriangleReplaceVertex(t, m, w, nullptr);
}

int normalWeldCoord(kotGroup *group, kotCoord *x, float range) {
  std::vector<kotVertex *> candidates;
  for (kotVertex *v = x->vertices; v; v = v->next)
    if ((v->format & KOT_FORMAT_NORMAL) && hasTriangleInRange(v, range)) candidates.push_back(v);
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

} // namespace

int kotGroupNormalWeldTriangles(kotGroup *group, float range) {
  if (!group) return 0;
  kotCurrentPass = 2;
  bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupNormalWeldTriangles with %d points - ",
             static_cast<int>(group->coordinates));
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
