// Shared fixture of the mesh tests: a group with one LOD group, one LOD and
// one object, with helpers that make vertices and walk primitive lists.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "kapp.h"
#include "kot.h"
#include "kpg.h"

class KotTest : public testing::Test {
 protected:
  kotGroup *group = nullptr;
  kotLodGroup *lodGroup = nullptr;
  kotLod *lod = nullptr;
  kotObject *object = nullptr;

  void SetUp() override {
    kpgProgramSetName("kottest");
    kotLibraryInit();
    kpgErrorClearLast();
    group = kotGroupCreate();
    lodGroup = kotLodGroupCreate();
    kotGroupAddLodGroup(group, lodGroup);
    lod = kotLodGroupGetLod(lodGroup, 0, -1, nullptr);
    object = kotLodGetObject(lod, nullptr, 0);
  }

  void TearDown() override { kotGroupDelete(group); }

  // A plain vertex at a point.
  kotVertex *at(float x, float y, float z = 0) {
    const float p[3] = {x, y, z};
    return kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
  }

  // A vertex with a normal.
  kotVertex *withNormal(const float p[3], float nx, float ny, float nz) {
    const float n[3] = {nx, ny, nz};
    return kotGroupAddVertex(group, KOT_FORMAT_NORMAL, p, n, nullptr, nullptr);
  }

  // A closed, outward box of 12 triangles from (0, 0, 0) to the size, its
  // vertices with normals (key 1).
  void addBox(kotObject *o, float sx, float sy, float sz) {
    const float p[8][3] = {{0, 0, 0},  {sx, 0, 0},  {sx, sy, 0},  {0, sy, 0},
                           {0, 0, sz}, {sx, 0, sz}, {sx, sy, sz}, {0, sy, sz}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (const auto &q : quads) {
      kotVertex *v[4];
      for (int i = 0; i < 4; i++) v[i] = withNormal(p[q[i]], 0, 0, 1);
      kotObjectAddTriangle(group, o, v[0], v[1], v[2]);
      kotObjectAddTriangle(group, o, v[0], v[2], v[3]);
    }
    o->key = 1;
  }

  template <typename T>
  static int length(T *head) {
    int n = 0;
    for (; head; head = head->next) n++;
    return n;
  }

  static int uses(const kotVertex *v, int kind) {
    int n = 0;
    for (kotUse *u = v->uses; u; u = u->next) n += u->kind == kind;
    return n;
  }

  static std::vector<kotTriangle *> chain(kotTriangle *first) {
    std::vector<kotTriangle *> result;
    for (; first; first = first->ordered) result.push_back(first);
    return result;
  }
};
