// Spatial queries: the triangles of a range distributed into the octree's
// leaves, ray casting from leaf to leaf, triangle-box overlap and finding the
// triangle under a point.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ikot.h"

namespace {

bool isLeaf(kotOctreeCell *cell) { return !ikotIsSplit(cell); }

void setBox(float out[6], const kotBox &box) {
  std::memcpy(out, box.min, 3 * sizeof(float));
  std::memcpy(out + 3, box.max, 3 * sizeof(float));
}

// Sets the leaves' boxes below a cell; the deepest level reached.
int setCellBoxes(kotOctreeCell *cell, const kotBox &box, int depth) {
  if (!cell) return depth;
  if (isLeaf(cell)) {
    setBox(cell->leaf.box, box);
    return depth;
  }
  int deepest = depth;
  for (int i = 0; i < 8; i++) {
    kotBox child = kotOctreeChildBox(&box, cell, i);
    int d = setCellBoxes(cell->children[i], child, depth + 1);
    if (d > deepest) deepest = d;
  }
  return deepest;
}

void clearTriangles(kotOctreeCell *root) {
  ikotEachLeaf(root, [](kotOctreeCell *leaf) {
    while (kotUse *use = leaf->leaf.triangles) {
      leaf->leaf.triangles = use->next;
      ikotFree(use);
    }
  });
}

// Room on the recorded path for `levels` cells.
void pathRoom(kotGroup *group, int levels) {
  if (group->cellPath && levels <= group->octreeDepth + 1) return;
  int depth = levels - 1 > group->octreeDepth ? levels - 1 : group->octreeDepth;
  group->cellPath = static_cast<kotOctreeCell **>(
      std::realloc(group->cellPath, (depth + 1) * sizeof(kotOctreeCell *)));
  group->childPath =
      static_cast<int32_t *>(std::realloc(group->childPath, (depth + 1) * sizeof(int32_t)));
  if (!group->cellPath || !group->childPath) std::abort();
  group->octreeDepth = depth;
}

// Records the path from `cell` (at level `level`) down to the point's leaf.
kotOctreeCell *descend(kotGroup *group, kotOctreeCell *cell, int level, const float point[3]) {
  for (;;) {
    pathRoom(group, level + 1);
    group->cellPath[level] = cell;
    if (isLeaf(cell)) {
      group->childPath[level] = -1;
      group->pathLength = level + 1;
      return cell;
    }
    int index = kotOctreeChildIndex(cell, point);
    group->childPath[level] = index;
    cell = cell->children[index];
    level++;
  }
}

void cross(double out[3], const double a[3], const double b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int countLeaves(kotOctreeCell *root) {
  int n = 0;
  ikotEachLeaf(root, [&](kotOctreeCell *) { n++; });
  return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Preparation
// ---------------------------------------------------------------------------

void kotGroupSetCellBoxes(kotGroup *group) {
  if (!group || !group->root) return;
  int depth = setCellBoxes(group->root, group->box, 0);
  group->octreeDepth = -1; // the path arrays follow the octree's depth
  pathRoom(group, depth + 1);
}

void kotGroupClearCellTriangles(kotGroup *group) {
  if (!group) return;
  clearTriangles(group->root);
  group->cellsHoldTriangles = 0;
}

void kotOctreeInsertTriangle(kotOctreeCell *cell, kotTriangle *triangle) {
  if (!cell) return;
  if (isLeaf(cell)) {
    if (kotTriangleOverlapsBox(triangle, cell->leaf.box))
      kotUseAdd(&cell->leaf.triangles, KOT_USE_TRIANGLE, triangle);
    return;
  }
  // Per axis: whether any corner lies above the split and whether all do.
  bool anyAbove[3] = {false, false, false}, allAbove[3] = {true, true, true};
  for (kotVertex *v : triangle->vertices)
    for (int a = 0; a < 3; a++) {
      bool above = v->coord->position[a] > cell->split[a];
      anyAbove[a] = anyAbove[a] || above;
      allAbove[a] = allAbove[a] && above;
    }
  for (int i = 0; i < 8; i++) {
    bool visit = true;
    for (int a = 0; a < 3 && visit; a++) visit = (i & (1 << a)) ? anyAbove[a] : !allAbove[a];
    if (visit) kotOctreeInsertTriangle(cell->children[i], triangle);
  }
}

void kotOctreeInsertObjectTriangles(kotGroup *group, kotObject *object) {
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    t->work = 0;
    kotOctreeInsertTriangle(group->root, t);
  }
}

void kotGroupInsertTriangles(kotGroup *group, float range) {
  if (!group) return;
  for (kotLodGroup *g = group->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      if (range == KOT_RANGE_ALL || lod->nearValue == range)
        for (kotObject *o = lod->objects; o; o = o->next) kotOctreeInsertObjectTriangles(group, o);
  group->cellsHoldTriangles = 1;
}

void kotGroupPrepareRayQueries(kotGroup *group, float range) {
  if (!group || !group->root) return;
  if (group->cellsHoldTriangles) kotGroupClearCellTriangles(group);
  kotGroupSetCellBoxes(group);
  kotGroupInsertTriangles(group, range);
  group->pathLength = 0;
  group->queryStamp = 1;
}

// ---------------------------------------------------------------------------
// Geometry of one triangle or box
// ---------------------------------------------------------------------------

int kotTriangleIntersectRay(const kotTriangle *triangle, const float origin[3],
                            const float direction[3], float *parameter, float point[3]) {
  double v0[3], e1[3], e2[3], d[3], s[3], p[3], q[3];
  for (int i = 0; i < 3; i++) {
    v0[i] = triangle->vertices[0]->coord->position[i];
    e1[i] = triangle->vertices[1]->coord->position[i] - v0[i];
    e2[i] = triangle->vertices[2]->coord->position[i] - v0[i];
    d[i] = direction[i];
    s[i] = origin[i] - v0[i];
  }
  cross(p, d, e2);
  double det = dot(e1, p);
  if (std::fabs(det) <= 0x1p-50) return 0;
  double u = dot(s, p) / det;
  if (u < 0 || u > 1) return 0;
  cross(q, s, e1);
  double v = dot(d, q) / det;
  if (v < 0 || u + v > 1) return 0;
  double t = dot(e2, q) / det;
  if (parameter) *parameter = static_cast<float>(t);
  if (point)
    for (int i = 0; i < 3; i++) point[i] = static_cast<float>(origin[i] + t * d[i]);
  return det > 0 ? 1 : 2;
}

int kotBoxIntersectRay(const float box[6], const float origin[3], const float direction[3],
                       float *parameter) {
  const float *lo = box, *hi = box + 3;
  float entry = -std::numeric_limits<float>::infinity();
  float exit = std::numeric_limits<float>::infinity();
  int entryAxis = -1;
  for (int a = 0; a < 3; a++) {
    float o = origin[a], d = direction[a], t;
    if (o < lo[a] || o > hi[a]) {
      if ((o < lo[a] && !(d > 0)) || (o > hi[a] && !(d < 0))) return 0;
      t = ((o < lo[a] ? lo[a] : hi[a]) - o) / d;
      if (t > entry) entry = t, entryAxis = a;
    } else if (d != 0) {
      t = ((d > 0 ? hi[a] : lo[a]) - o) / d;
      if (t < exit) exit = t;
    }
  }
  if (entryAxis < 0) {
    *parameter = exit;
    return 1;
  }
  for (int a = 0; a < 3; a++) {
    if (a == entryAxis) continue;
    float x = origin[a] + entry * direction[a];
    if (x < lo[a] || x > hi[a]) return 0;
  }
  *parameter = entry;
  return 2;
}

int kotBoxRayExit(const float box[6], const float inside[3], const float direction[3],
                  float exit[3]) {
  int face = -1;
  float best = std::numeric_limits<float>::infinity();
  for (int a = 0; a < 3; a++) {
    float d = direction[a];
    if (d == 0) continue;
    float t = ((d > 0 ? box[3 + a] : box[a]) - inside[a]) / d;
    if (t < best) best = t, face = a + (d > 0 ? 4 : 0);
  }
  if (face < 0) return -1;
  for (int a = 0; a < 3; a++) exit[a] = inside[a] + best * direction[a];
  return face;
}

int kotTriangleOverlapsBox(const kotTriangle *triangle, const float box[6]) {
  for (int i = 0; i < 3; i++) {
    const float *a = triangle->vertices[i]->coord->position;
    const float *b = triangle->vertices[(i + 1) % 3]->coord->position;
    float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, t;
    int r = kotBoxIntersectRay(box, a, d, &t);
    if (r == 1 || (r == 2 && t <= 1)) return 1;
  }
  // The box's diagonal across the triangle's plane.
  float from[3], dir[3], t;
  for (int a = 0; a < 3; a++) {
    bool up = triangle->normal[a] >= 0;
    from[a] = up ? box[a] : box[3 + a];
    dir[a] = (up ? box[3 + a] : box[a]) - from[a];
  }
  return kotTriangleIntersectRay(triangle, from, dir, &t, nullptr) && t >= 0 && t <= 1;
}

int kotTriangleContainsPoint(const kotTriangle *triangle, const float point[3]) {
  const float *c[3];
  for (int i = 0; i < 3; i++) {
    c[i] = triangle->vertices[i]->coord->position;
    if (std::memcmp(c[i], point, 3 * sizeof(float)) == 0) return 1;
  }
  const float *n = triangle->normal;
  float offset[3] = {point[0] - c[2][0], point[1] - c[2][1], point[2] - c[2][2]};
  float distance = ikotDot(n, offset);
  if (distance < -1e-5f || distance > 1e-5f) return 0;
  const float magnitude[3] = {std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])};
  int k = kotVectorMaxAxis(magnitude), x = (k + 1) % 3, y = (k + 2) % 3;
  bool inside = false;
  for (int i = 0, j = 2; i < 3; j = i++) {
    if ((c[i][y] > point[y]) != (c[j][y] > point[y]) &&
        point[x] < (c[j][x] - c[i][x]) * (point[y] - c[i][y]) / (c[j][y] - c[i][y]) + c[i][x])
      inside = !inside;
  }
  return inside ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Walks
// ---------------------------------------------------------------------------

kotOctreeCell *kotGroupFindLeafPath(kotGroup *group, const float point[3]) {
  if (!group || !group->root) return nullptr;
  return descend(group, group->root, 0, point);
}

kotOctreeCell *kotGroupNextCell(kotGroup *group, const float origin[3], const float direction[3]) {
  if (!group || group->pathLength == 0) return nullptr;
  kotOctreeCell *leaf = group->cellPath[group->pathLength - 1];
  float exit[3];
  int face = kotBoxRayExit(leaf->leaf.box, origin, direction, exit);
  if (face < 0) return nullptr;
  int axis = face & 3, bit = 1 << axis;
  bool positive = face >= 4;
  for (int level = group->pathLength - 2; level >= 0; level--) {
    int index = group->childPath[level];
    if (positive == ((index & bit) != 0)) continue;
    int sibling = index ^ bit;
    group->childPath[level] = sibling;
    return descend(group, group->cellPath[level]->children[sibling], level + 1, exit);
  }
  return nullptr;
}

kotTriangle *kotGroupRayCast(kotGroup *group, const float origin[3], const float direction[3],
                             float *distance, float hit[3]) {
  if (!group || !group->root || !group->cellsHoldTriangles) return nullptr;
  float rootBox[6], start[3] = {origin[0], origin[1], origin[2]}, t0;
  setBox(rootBox, group->box);
  // A ray from outside the octree starts where it enters it.
  int r = kotBoxIntersectRay(rootBox, origin, direction, &t0);
  if (r == 0) return nullptr;
  if (r == 2)
    for (int i = 0; i < 3; i++) start[i] = origin[i] + t0 * direction[i];
  bool limited = distance && *distance >= 0;
  float bestT = limited ? *distance : std::numeric_limits<float>::infinity();
  kotTriangle *best = nullptr;
  uint32_t stamp = static_cast<uint32_t>(group->queryStamp);
  kotOctreeCell *target = nullptr;
  if (limited) {
    float p[3] = {origin[0] + bestT * direction[0], origin[1] + bestT * direction[1],
                  origin[2] + bestT * direction[2]};
    target = kotOctreeFindLeaf(group->root, p);
  }
  // Each step crosses into a neighbouring leaf; the bound only guards against
  // a ray that runs along the leaves' faces.
  int steps = 4 * countLeaves(group->root) + 16;
  for (kotOctreeCell *leaf = kotGroupFindLeafPath(group, start); leaf && steps-- > 0;
       leaf = kotGroupNextCell(group, start, direction)) {
    for (kotUse *u = leaf->leaf.triangles; u; u = u->next) {
      auto *t = static_cast<kotTriangle *>(u->primitive);
      if (t->work == stamp) continue;
      t->work = stamp;
      float tt;
      if (!kotTriangleIntersectRay(t, origin, direction, &tt, nullptr) || tt < 0 || tt >= bestT)
        continue;
      best = t;
      bestT = tt;
      float p[3] = {origin[0] + tt * direction[0], origin[1] + tt * direction[1],
                    origin[2] + tt * direction[2]};
      target = kotOctreeFindLeaf(group->root, p);
    }
    if (target && leaf == target) break;
  }
  group->queryStamp++;
  if (best) {
    if (distance) *distance = bestT;
    if (hit)
      for (int i = 0; i < 3; i++) hit[i] = origin[i] + bestT * direction[i];
  }
  return best;
}

kotCoord *kotOctreeFindNearestCoord(kotOctreeCell *root, const float point[3]) {
  kotOctreeCell *leaf = kotOctreeFindLeaf(root, point);
  kotCoord *best = nullptr;
  float bestDistance = 0;
  for (kotCoord *c = leaf ? leaf->leaf.coords : nullptr; c; c = c->next) {
    float d = ikotDistanceSquared(c->position, point);
    if (!best || d < bestDistance) best = c, bestDistance = d;
  }
  return best;
}

kotTriangle *kotGroupFindTriangleAt(kotGroup *group, float range, const float point[3]) {
  if (!group) return nullptr;
  if (kotCoord *c = kotOctreeFindNearestCoord(group->root, point)) {
    std::vector<kotTriangle *> near;
    ikotCoordTriangles(c, range, near);
    for (kotTriangle *t : near)
      if (kotTriangleContainsPoint(t, point)) return t;
  }
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t; t = kotTriangleGetNext(range, t))
    if (kotTriangleContainsPoint(t, point)) return t;
  return nullptr;
}
