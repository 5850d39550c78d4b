// Links between vertices and primitives: neighbour flags across shared edges,
// vertex replacement that deletes degenerate primitives, and the walks of
// strip, fan and polyline records back into vertex arrays.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ikot.h"
#include "kapi/mesh/kot_fixture.h"

namespace {

// Run and polyline warnings are of level 3: shown (and counted) here.
class Links : public KotTest {
 protected:
  int savedLevel = 0;
  void SetUp() override {
    KotTest::SetUp();
    savedLevel = kpgMessage.warningLevel;
    kpgMessage.warningLevel = 3;
  }
  void TearDown() override {
    kpgMessage.warningLevel = savedLevel;
    KotTest::TearDown();
  }
};

struct Pair {
  int edgeOfFirst, edgeOfSecond, flags;
};

// The neighbour records of two triangles that share an edge.
Pair pairOf(kotTriangle *a, kotTriangle *b) {
  EXPECT_NE(a->neighbours, nullptr);
  EXPECT_NE(b->neighbours, nullptr);
  if (!a->neighbours || !b->neighbours) return {-1, -1, -1};
  EXPECT_EQ(a->neighbours->next, nullptr);
  EXPECT_EQ(b->neighbours->next, nullptr);
  EXPECT_EQ(a->neighbours->triangle, b);
  EXPECT_EQ(b->neighbours->triangle, a);
  EXPECT_EQ(a->neighbours->flags, b->neighbours->flags);
  return {a->neighbours->edge, b->neighbours->edge, a->neighbours->flags};
}

TEST_F(Links, NeighbourFlagsTable) {
  kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(0, 1), *d = at(1, 1);
  const float bp[3] = {1, 0, 0};

  // Consistent windings across b-c: no flag; edge 1 (b -> c) of the first, 0 (c -> b) of the
  // second.
  kotTriangle *t1 = kotObjectAddTriangle(group, object, a, b, c);
  kotTriangle *t2 = kotObjectAddTriangle(group, object, c, b, d);
  Pair p = pairOf(t1, t2);
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.edgeOfFirst, 1);
  EXPECT_EQ(p.edgeOfSecond, 0);
  kotTriangleDelete(t2);
  EXPECT_EQ(t1->neighbours, nullptr);

  // The same direction along b-c.
  t2 = kotObjectAddTriangle(group, object, b, c, d);
  p = pairOf(t1, t2);
  EXPECT_EQ(p.flags, KOT_NEIGHBOUR_SAME_DIRECTION);
  EXPECT_EQ(p.edgeOfSecond, 0);
  kotTriangleDelete(t2);

  // Another vertex on b's coordinate.
  kotVertex *b2 = withNormal(bp, 0, 0, 1);
  t2 = kotObjectAddTriangle(group, object, c, b2, d);
  p = pairOf(t1, t2);
  EXPECT_EQ(p.flags, KOT_NEIGHBOUR_BY_COORDINATE);
  kotTriangleDelete(t2);

  // Another object of the same LOD.
  kotObject *other = kotLodGetObject(lod, nullptr, 1);
  t2 = kotObjectAddTriangle(group, other, c, b, d);
  p = pairOf(t1, t2);
  EXPECT_EQ(p.flags, KOT_NEIGHBOUR_OTHER_OBJECT);
  kotTriangleDelete(t2);

  // A LOD of another range does not link; range -2 links to everything.
  kotLod *coarse = kotLodGroupGetLod(lodGroup, 100, -1, nullptr);
  t2 = kotObjectAddTriangle(group, kotLodGetObject(coarse, nullptr, 0), c, b, d);
  EXPECT_EQ(t2->neighbours, nullptr);
  kotTriangleDelete(t2);
  kotLod *all = kotLodGroupGetLod(lodGroup, KOT_RANGE_ALL, -1, nullptr);
  t2 = kotObjectAddTriangle(group, kotLodGetObject(all, nullptr, 0), c, b, d);
  EXPECT_NE(t2->neighbours, nullptr);
}

// The same relations when an end of the shared edge already carries a fan
// of many triangles (the centre of a pole or of a comb's bar): a triangle is
// then linked from whichever end carries fewer, with the same edges and
// flags, and an edge shared by three triangles still links each with both.
TEST_F(Links, NeighboursAreTheSameWhateverAnEndCarries) {
  const float bp[3] = {1, 0, 0};
  for (int fanAt : {0, 1, 2}) { // none, on b's coordinate, on c's
    SCOPED_TRACE(fanAt);
    kotObjectClear(object);
    kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(0, 1), *d = at(1, 1);
    if (fanAt > 0) {
      kotVertex *centre = fanAt == 1 ? b : c, *rim = at(10, 0);
      for (int i = 1; i <= 24; i++) {
        kotVertex *next = at(10 + (float)i, (float)(i % 2));
        kotObjectAddTriangle(group, object, centre, rim, next);
        rim = next;
      }
    }
    auto onEdge = [](kotTriangle *t, kotTriangle *n) {
      int count = 0;
      for (kotNeighbour *x = t->neighbours; x; x = x->next) count += x->triangle == n;
      return count;
    };
    auto pair = [&](kotTriangle *t1, kotTriangle *t2) {
      EXPECT_EQ(onEdge(t1, t2), 1);
      EXPECT_EQ(onEdge(t2, t1), 1);
      kotNeighbour *x = t1->neighbours, *y = t2->neighbours;
      while (x && x->triangle != t2) x = x->next;
      while (y && y->triangle != t1) y = y->next;
      return x && y ? Pair{x->edge, y->edge, x->flags} : Pair{-1, -1, -1};
    };
    kotTriangle *t1 = kotObjectAddTriangle(group, object, a, b, c);
    const struct {
      kotVertex *v[3];
      Pair want;
    } cases[] = {
        {{c, b, d}, {1, 0, 0}},
        {{b, c, d}, {1, 0, KOT_NEIGHBOUR_SAME_DIRECTION}},
        {{c, withNormal(bp, 0, 0, 1), d}, {1, 0, KOT_NEIGHBOUR_BY_COORDINATE}},
    };
    for (const auto &k : cases) {
      kotTriangle *t2 = kotObjectAddTriangle(group, object, k.v[0], k.v[1], k.v[2]);
      Pair got = pair(t1, t2);
      EXPECT_EQ(got.edgeOfFirst, k.want.edgeOfFirst);
      EXPECT_EQ(got.edgeOfSecond, k.want.edgeOfSecond);
      EXPECT_EQ(got.flags, k.want.flags);
      kotTriangleDelete(t2);
    }
    kotTriangle *t2 = kotObjectAddTriangle(group, object, c, b, d);
    kotTriangle *t3 = kotObjectAddTriangle(group, object, b, c, at(-1, -1));
    for (auto [x, y] : {std::pair{t1, t2}, {t1, t3}, {t2, t3}}) {
      EXPECT_EQ(onEdge(x, y), 1);
      EXPECT_EQ(onEdge(y, x), 1);
    }
  }
}

// The neighbour links of a whole mesh entered in a shuffled order, against
// the rule applied pair by pair: when a triangle comes, every earlier one of
// its range that has corners on both ends of one of its edges is linked with
// it. The mesh has what makes linking take its other paths: poles with more
// triangles than a short walk takes, a seam whose points carry two vertices,
// a second object, a triangle facing the other way and a fin on a shared edge.
TEST_F(Links, EveryNeighbourLinkFollowsTheRuleWhateverTheOrder) {
  const int rings = 6, segments = 24;
  const float pi = 3.14159265f;
  auto point = [&](int ring, int segment, float out[3]) {
    float a = pi * ring / rings, b = 2 * pi * (segment % segments) / segments;
    out[0] = std::sin(a) * std::cos(b), out[1] = std::sin(a) * std::sin(b), out[2] = std::cos(a);
    if (ring == 0 || ring == rings) out[0] = out[1] = 0; // one point at each pole
  };
  // Segment 0 and the last column use vertices of their own on the seam.
  auto vertex = [&](int ring, int segment) {
    float p[3];
    point(ring, segment, p);
    bool seam = segment == segments && ring > 0 && ring < rings;
    return seam ? withNormal(p, 0, 1, 0)
                : kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
  };
  kotObject *second = kotLodGetObject(lod, nullptr, 1);
  struct Made {
    kotVertex *v[3];
    kotObject *object;
  };
  std::vector<Made> mesh;
  for (int r = 0; r < rings; r++)
    for (int s = 0; s < segments; s++) {
      kotVertex *a = vertex(r, s), *b = vertex(r + 1, s), *c = vertex(r + 1, s + 1),
                *d = vertex(r, s + 1);
      kotObject *o = s % 5 == 0 ? second : object;
      if (r > 0) mesh.push_back({{a, b, d}, o});
      if (r + 1 < rings) mesh.push_back({{d, b, c}, o});
    }
  std::swap(mesh[7].v[1], mesh[7].v[2]); // facing the other way
  Made fin = mesh[40];
  fin.v[2] = at(3, 3, 3);
  mesh.push_back(fin);
  std::shuffle(mesh.begin(), mesh.end(), std::mt19937(11));

  using Link = std::tuple<kotTriangle *, int, int>; // neighbour, edge, flags
  std::map<kotTriangle *, std::vector<Link>> want;
  std::vector<kotTriangle *> made;
  auto cornerOn = [](kotTriangle *n, const kotCoord *c, std::vector<int> &out) {
    out.clear();
    for (int i = 0; i < 3; i++)
      if (n->vertices[i]->coord == c) out.push_back(i);
  };
  for (const Made &m : mesh) {
    kotTriangle *t = kotObjectAddTriangle(group, m.object, m.v[0], m.v[1], m.v[2]);
    ASSERT_NE(t, nullptr);
    for (int start : {2, 0, 1}) {
      kotVertex *sv = t->vertices[start], *ev = t->vertices[(start + 1) % 3];
      for (kotTriangle *n : made) {
        std::vector<int> onS, onE;
        cornerOn(n, sv->coord, onS);
        cornerOn(n, ev->coord, onE);
        if (onE.empty()) continue;
        for (int k : onS) {
          int flags = n->object != t->object ? KOT_NEIGHBOUR_OTHER_OBJECT : 0;
          int j = -1;
          for (int i : onE)
            if (n->vertices[i] == ev) j = i;
          if (j < 0 || n->vertices[k] != sv) flags |= KOT_NEIGHBOUR_BY_COORDINATE;
          if (j < 0) j = onE.front();
          int edge = j;
          if (j != (k + 2) % 3) edge = k, flags |= KOT_NEIGHBOUR_SAME_DIRECTION;
          want[t].push_back({n, start, flags});
          want[n].push_back({t, edge, flags});
        }
      }
    }
    made.push_back(t);
  }
  int links = 0;
  for (kotTriangle *t : made) {
    std::vector<Link> got;
    for (kotNeighbour *x = t->neighbours; x; x = x->next)
      got.push_back({x->triangle, x->edge, x->flags});
    std::sort(got.begin(), got.end());
    std::sort(want[t].begin(), want[t].end());
    EXPECT_EQ(got, want[t]);
    links += static_cast<int>(got.size());
  }
  // Closed: every edge of the sphere linked both ways; the fin adds two pairs.
  EXPECT_EQ(links, 3 * (static_cast<int>(made.size()) - 1) + 2 * 2);
}

// The order of the neighbour lists, which the decimation reads in order:
// three triangles on a fin edge b-c, then a fourth on it with the edge as
// each of its three edges in turn. Whichever end carries a fan of more
// triangles than a short walk takes, or none, the fourth lists the three
// oldest first and each of them lists the fourth first, with the same edges
// and flags.
TEST_F(Links, NeighbourListsKeepTheirOrderWhateverAnEndCarries) {
  using Link = std::tuple<int, int, int>; // neighbour's index, edge, flags
  auto listOf = [](kotTriangle *t, const std::vector<kotTriangle *> &made) {
    std::vector<Link> out;
    for (kotNeighbour *x = t->neighbours; x; x = x->next) {
      int i = static_cast<int>(std::find(made.begin(), made.end(), x->triangle) - made.begin());
      out.push_back({i, x->edge, x->flags});
    }
    return out;
  };
  for (int edge : {0, 1, 2}) {
    std::vector<std::vector<Link>> first;
    for (int fanAt : {0, 1, 2, 3}) { // none, on b, on c, on the fourth's own corner
      SCOPED_TRACE(testing::Message() << "edge " << edge << " fan " << fanAt);
      kotObjectClear(object);
      kotVertex *b = at(1, 0), *c = at(0, 1), *f = at(2, 2);
      kotVertex *fanned[] = {nullptr, b, c, f};
      if (fanAt > 0)
        for (int i = 0; i < 20; i++)
          kotObjectAddTriangle(group, object, fanned[fanAt], at(10 + (float)i, 5),
                               at(11 + (float)i, 6));
      std::vector<kotTriangle *> made = {kotObjectAddTriangle(group, object, at(0, 0), b, c),
                                         kotObjectAddTriangle(group, object, c, b, at(1, 1)),
                                         kotObjectAddTriangle(group, object, b, c, at(-1, -1))};
      kotVertex *corners[3] = {c, b, f}; // the fin as edge 0, rotated to `edge`
      kotTriangle *fourth = kotObjectAddTriangle(group, object, corners[(3 - edge) % 3],
                                                 corners[(4 - edge) % 3], corners[(5 - edge) % 3]);
      ASSERT_NE(fourth, nullptr);
      made.push_back(fourth);
      std::vector<std::vector<Link>> lists;
      for (kotTriangle *t : made) lists.push_back(listOf(t, made));
      ASSERT_EQ(lists[3].size(), 3u);
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(std::get<0>(lists[3][i]), i);
        EXPECT_EQ(std::get<1>(lists[3][i]), edge);
        ASSERT_FALSE(lists[i].empty());
        EXPECT_EQ(std::get<0>(lists[i].front()), 3);
      }
      if (fanAt == 0)
        first = lists;
      else
        EXPECT_EQ(lists, first);
    }
  }
}

TEST_F(Links, ReplacingAVertexThatMakesATriangleDegenerateDeletesIt) {
  kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(0, 1), *d = at(1, 1);
  kotTriangle *t1 = kotObjectAddTriangle(group, object, a, b, c);
  kotTriangle *t2 = kotObjectAddTriangle(group, object, b, d, c);
  // Moving b onto d: t1 becomes (a, d, c), t2 degenerate.
  kotTriangle *cursor = t2;
  EXPECT_EQ(kotTriangleReplaceVertex(t2, b, d, &cursor), 0);
  EXPECT_EQ(cursor, t1); // t2 was the head; its successor is t1
  EXPECT_EQ(object->triangleCount, 1);
  EXPECT_EQ(kotTriangleReplaceVertex(t1, b, d, nullptr), 1);
  EXPECT_EQ(t1->vertices[1], d);
  EXPECT_EQ(uses(b, KOT_USE_TRIANGLE), 0);
  EXPECT_EQ(uses(d, KOT_USE_TRIANGLE), 1);
  EXPECT_EQ(kotTriangleGetThirdVertex(t1, a, c), d);

  kotLine *l = kotObjectAddLine(group, object, a, b);
  EXPECT_EQ(kotLineReplaceVertex(l, b, c), 1);
  EXPECT_EQ(l->vertices[1], c);
  EXPECT_EQ(kotLineReplaceVertex(l, c, a), 0); // both ends on a's coordinate
  EXPECT_EQ(object->lines, nullptr);
  EXPECT_EQ(uses(a, KOT_USE_LINE), 0);

  kotPoint *p = kotObjectAddPoint(group, object, a);
  EXPECT_EQ(kotPointReplaceVertex(p, a, b), 0); // a point lands on the new coordinate
  EXPECT_EQ(object->points, nullptr);
}

TEST_F(Links, NormalOfThreePoints) {
  const float p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {0, 3, 0}, p3[3] = {4, 0, 0};
  float n[3];
  EXPECT_EQ(kotVectorNormalOf3(n, p0, p1, p2), 1);
  EXPECT_EQ(n[2], 1);
  EXPECT_EQ(kotVectorNormalOf3(n, p0, p2, p1), 1);
  EXPECT_EQ(n[2], -1);
  EXPECT_EQ(kotVectorNormalOf3(n, p0, p1, p3), 0);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[2], 0);
}

TEST_F(Links, UseListLookUp) {
  kotVertex *v = at(0, 0);
  kotObjectAddPoint(group, object, v);
  kotLine *l = kotObjectAddLine(group, object, v, at(1, 0));
  kotObjectAddPoint(group, object, v);
  kotUse *first = kotUseFind(v->uses, KOT_USE_POINT);
  ASSERT_NE(first, nullptr);
  kotUse *second = kotUseFindNext(first, KOT_USE_POINT);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(kotUseFindNext(second, KOT_USE_POINT), nullptr);
  EXPECT_EQ(kotUseFind(v->uses, KOT_USE_LINE)->primitive, l);
}

// Triangles chained by hand into a run, as a reader or pass might leave them.
kotTriangle *chainOf(std::initializer_list<kotTriangle *> triangles) {
  kotTriangle *previous = nullptr;
  for (kotTriangle *t : triangles) {
    t->ordered = nullptr;
    if (previous) previous->ordered = t;
    previous = t;
  }
  return *triangles.begin();
}

TEST_F(Links, MalformedRunsGiveMinusOneWithTheirWarning) {
  kotVertex *v0 = at(0, 0), *v1 = at(0, 1), *v2 = at(1, 0), *v3 = at(1, 1), *v4 = at(2, 0);
  kotTriangle *t1 = kotObjectAddTriangle(group, object, v0, v1, v2);
  kotTriangle *t2 = kotObjectAddTriangle(group, object, v1, v3, v2);
  kotTriangle *lefthanded = kotObjectAddTriangle(group, object, v1, v3, v4);
  kotTriangle *both = kotObjectAddTriangle(group, object, v1, v2, v4);
  kotTriangle *neither = kotObjectAddTriangle(group, object, v3, v4, at(3, 3));
  kotTriangle *same = kotObjectAddTriangle(group, object, v2, v1, v0);
  kotVertex **out = nullptr;
  for (kotTriangle *third : {lefthanded, both, neither}) {
    int warnings = kpgWarningGetCount();
    EXPECT_EQ(kotRunGetVertices(chainOf({t1, t2, third}), 0, &out), -1);
    EXPECT_EQ(kpgWarningGetCount(), warnings + 1);
  }
  int warnings = kpgWarningGetCount();
  EXPECT_EQ(kotRunGetVertices(chainOf({t1, same, both}), 0, &out), -1);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 1);
  EXPECT_EQ(kotRunGetVertices(chainOf({t1, same}), 1, &out), -1);
  // One triangle is its own strip.
  ASSERT_EQ(kotRunGetVertices(chainOf({t2}), 0, &out), 3);
  EXPECT_EQ(out[1], v3);
  std::free(out);
}

TEST_F(Links, PolylineWithADuplicateLineSkipsIt) {
  kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(2, 0);
  kotLine *l1 = kotObjectAddLine(group, object, b, a);
  kotLine *dup = kotObjectAddLine(group, object, a, b);
  kotLine *l2 = kotObjectAddLine(group, object, b, c);
  l1->ordered = dup;
  dup->ordered = l2;
  kotPolyline record = {nullptr, l1};
  kotVertex **out = nullptr;
  int warnings = kpgWarningGetCount();
  ASSERT_EQ(kotPolylineGetVertices(&record, &out), 3);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 1);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], b);
  EXPECT_EQ(out[2], c);
  std::free(out);
  // Reversed first line: the walk starts at its free end.
  l1->ordered = l2;
  ASSERT_EQ(kotPolylineGetVertices(&record, &out), 3);
  EXPECT_EQ(out[0], a);
  std::free(out);
  l2->ordered = nullptr;
  record.first = l2;
  ASSERT_EQ(kotPolylineGetVertices(&record, &out), 2);
  EXPECT_EQ(out[0], b);
  std::free(out);
}

} // namespace

// A batch delete against the same triangles deleted one by one, on twin
// meshes: a sheet with a seam of two vertices on each of its coordinates, a
// fin of three triangles on one edge, a coarser level's triangles and a line
// on the sheet's vertices. Whatever goes, what stays has the same neighbour
// lists, use lists and object lists, in order, and the pools take back the
// same records. The triangles that stay hold work words that name places of
// the batch (their own, or one that goes), which must not count them in.
TEST_F(Links, ABatchDeleteLeavesWhatStaysAsDeletesOneByOneDo) {
  struct Twin {
    kotGroup *group;
    std::vector<kotTriangle *> triangles;
    std::vector<kotVertex *> vertices;
    kotLine *line;
  };
  const int side = 6;
  auto build = [&](kotGroup *g) {
    kotLodGroup *lods = kotLodGroupCreate();
    kotGroupAddLodGroup(g, lods);
    kotObject *o = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
    kotObject *coarse = kotLodGetObject(kotLodGroupGetLod(lods, 1, -1, nullptr), nullptr, 0);
    Twin twin{g, {}, {}, nullptr};
    auto vertex = [&](int x, int y, bool seam) {
      const float p[3] = {float(x), float(y), 0}, n[3] = {0, 0, 1};
      twin.vertices.push_back(kotGroupAddVertex(g, seam ? KOT_FORMAT_NORMAL : 0, p,
                                                seam ? n : nullptr, nullptr, nullptr));
      return twin.vertices.back();
    };
    auto add = [&](kotObject *in, kotVertex *a, kotVertex *b, kotVertex *c) {
      twin.triangles.push_back(kotObjectAddTriangle(g, in, a, b, c));
    };
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        const bool seam = x == 3; // the right column's own vertices on x = 3
        kotVertex *a = vertex(x, y, seam), *b = vertex(x + 1, y, false),
                  *c = vertex(x + 1, y + 1, false), *d = vertex(x, y + 1, seam);
        add(o, a, b, c);
        add(o, a, c, d);
      }
    kotVertex *b = vertex(1, 1, false), *c = vertex(2, 2, false);
    add(o, b, c, vertex(1, 2, false)); // a fin on edge (1,1)-(2,2) with the sheet's
    add(o, c, b, vertex(3, 9, false));
    add(coarse, vertex(0, 0, false), vertex(side, 0, false), vertex(side, side, false));
    twin.line = kotObjectAddLine(g, o, vertex(2, 2, false), vertex(2, 3, false));
    return twin;
  };
  using Snapshot = std::vector<std::vector<std::tuple<int, int, int>>>;
  auto snapshot = [](const Twin &twin, const std::vector<bool> &goes) {
    auto indexOf = [&](const void *p) {
      for (size_t i = 0; i < twin.triangles.size(); i++)
        if (twin.triangles[i] == p) return int(i);
      return p == twin.line ? -2 : -1;
    };
    Snapshot out;
    for (size_t i = 0; i < twin.triangles.size(); i++) {
      if (goes[i]) continue;
      kotTriangle *t = twin.triangles[i];
      out.emplace_back();
      for (kotNeighbour *n = t->neighbours; n; n = n->next)
        out.back().push_back({indexOf(n->triangle), n->edge, n->flags});
      out.back().push_back({indexOf(t->next), t->object->triangleCount, -1});
    }
    for (kotVertex *v : twin.vertices) {
      out.emplace_back();
      for (kotUse *u = v->uses; u; u = u->next)
        out.back().push_back({indexOf(u->primitive), u->kind, 0});
    }
    return out;
  };
  auto inUse = [] {
    std::vector<int> counts;
    for (const kpgPool &pool : kpgPools) counts.push_back(pool.inUse);
    return counts;
  };
  auto change = [](const std::vector<int> &before, const std::vector<int> &after) {
    std::vector<int> out;
    for (size_t i = 0; i < before.size(); i++) out.push_back(after[i] - before[i]);
    return out;
  };
  const size_t count = 2 * side * side + 3;
  std::mt19937 random(5);
  std::vector<std::pair<const char *, std::vector<bool>>> cases = {
      {"none", std::vector<bool>(count, false)},
      {"all", std::vector<bool>(count, true)},
      {"every third", {}},
      {"the left half and the fin", {}},
      {"random half", {}},
      {"random most", {}}};
  for (size_t i = 0; i < count; i++) {
    cases[2].second.push_back(i % 3 == 0);
    cases[3].second.push_back(i + 1 < count && (i / 2 % side < 3 || i + 3 >= count));
    cases[4].second.push_back(random() % 2 == 0);
    cases[5].second.push_back(random() % 8 != 0);
  }
  for (const auto &[name, goes] : cases) {
    SCOPED_TRACE(name);
    kotGroup *oneByOne = kotGroupCreate(), *batched = kotGroupCreate();
    const Twin a = build(oneByOne), b = build(batched);
    ASSERT_EQ(a.triangles.size(), count);
    ASSERT_EQ(snapshot(a, goes), snapshot(b, goes));
    std::vector<int> before = inUse();
    for (size_t i = 0; i < count; i++)
      if (goes[i]) kotTriangleDelete(a.triangles[i]);
    const std::vector<int> alone = change(before, inUse());
    std::vector<uint64_t> bits((count + 63) / 64, 0);
    size_t firstGoing = count;
    for (size_t i = 0; i < count; i++)
      if (goes[i]) bits[i / 64] |= uint64_t(1) << (i % 64), firstGoing = std::min(firstGoing, i);
    for (size_t i = 0; i < count; i++)
      b.triangles[i]->work = uint32_t(goes[i] || firstGoing == count || i % 2 ? i : firstGoing);
    before = inUse();
    ikotTrianglesDelete(b.triangles.data(), bits.data(), count);
    EXPECT_EQ(change(before, inUse()), alone);
    EXPECT_EQ(snapshot(b, goes), snapshot(a, goes));
    kotGroupDelete(oneByOne);
    kotGroupDelete(batched);
  }
}

namespace {

// The roles of the records that an object's deletion frees: each use by
// corner and primitive, each neighbour link by its two ends, each triangle.
using Roles = std::map<const void *, std::string>;

Roles rolesOf(const std::vector<kotTriangle *> &triangles,
              const std::vector<kotVertex *> &vertices) {
  Roles roles;
  auto name = [&](const void *p) {
    for (size_t i = 0; i < triangles.size(); i++)
      if (triangles[i] == p) return "t" + std::to_string(i);
    return std::string("other");
  };
  for (size_t i = 0; i < vertices.size(); i++) {
    int place = 0;
    for (kotUse *u = vertices[i]->uses; u; u = u->next)
      roles[u] =
          "use v" + std::to_string(i) + " " + name(u->primitive) + " #" + std::to_string(place++);
  }
  for (kotTriangle *t : triangles) {
    roles[t] = name(t);
    for (kotNeighbour *n = t->neighbours; n; n = n->next)
      roles[n] = "link " + name(t) + ">" + name(n->triangle);
  }
  return roles;
}

// The roles of the records that the pools hand out next, most recently
// freed first, for the sizes of uses and links and of triangles.
std::vector<std::string> handedOut(const Roles &roles, int records) {
  std::vector<std::string> out;
  std::vector<std::pair<void *, int>> taken;
  for (int words : {ikotWords<kotUse>(), ikotWords<kotTriangle>()})
    for (int i = 0; i < records; i++) {
      void *p = kpgPoolAlloc(words, 0);
      taken.push_back({p, words});
      auto found = roles.find(p);
      out.push_back(found == roles.end() ? "new" : found->second);
    }
  for (auto [p, words] : taken) kpgPoolFree(p, words);
  return out;
}

} // namespace

namespace {

// A fan of many triangles round a hub, a second object on the hub and the
// fan's rim with links across, lines on the hub of both objects, a fan run,
// and a triangle and a line whose uses (and links) were made twice over.
struct FanTwin {
  std::vector<kotTriangle *> triangles;
  std::vector<kotVertex *> vertices; // the hub first
  kotObject *fan, *other;
};

constexpr int kTwinSpokes = 40;

FanTwin buildFanTwin(kotGroup *g) {
  kotLodGroup *lods = kotLodGroupCreate();
  kotGroupAddLodGroup(g, lods);
  kotLod *l = kotLodGroupGetLod(lods, 0, -1, nullptr);
  FanTwin twin{{}, {}, kotLodGetObject(l, nullptr, 0), kotLodGetObject(l, nullptr, 1)};
  auto vertex = [&](float x, float y) {
    const float p[3] = {x, y, 0};
    twin.vertices.push_back(kotGroupAddVertex(g, 0, p, nullptr, nullptr, nullptr));
    return twin.vertices.back();
  };
  kotVertex *hub = vertex(0, 0);
  std::vector<kotVertex *> rim;
  for (int i = 0; i <= kTwinSpokes; i++)
    rim.push_back(vertex(std::cos(i * 0.1f) * 10, std::sin(i * 0.1f) * 10));
  for (int i = 0; i < kTwinSpokes; i++)
    twin.triangles.push_back(kotObjectAddTriangle(g, twin.fan, hub, rim[i], rim[i + 1]));
  for (int i : {3, 17, 30})
    twin.triangles.push_back(kotObjectAddTriangle(g, twin.other, hub, rim[i + 1], rim[i]));
  twin.triangles.push_back(
      kotObjectAddTriangle(g, twin.other, rim[5], rim[6], vertex(std::cos(0.55f) * 20, 5)));
  kotTriangleUpdate(twin.triangles[7]); // its uses and links twice over
  kotObjectAddLine(g, twin.fan, hub, rim[9]);
  kotLineLinkVertices(kotObjectAddLine(g, twin.fan, hub, rim[12])); // its uses twice over
  kotObjectAddLine(g, twin.fan, rim[12], rim[13]);
  kotObjectAddLine(g, twin.other, hub, rim[14]);
  kotVertex *run[4] = {hub, rim[20], rim[21], rim[22]};
  kotObjectAddFan(g, twin.fan, 4, run);
  for (kotTriangle *t = twin.fan->triangles; t; t = t->next)
    if (std::find(twin.triangles.begin(), twin.triangles.end(), t) == twin.triangles.end())
      twin.triangles.push_back(t);
  return twin;
}

// The other object's triangles with their links, and every vertex's uses
// from the one at `from` on, by index.
std::vector<std::vector<int>> snapshotOf(const FanTwin &twin, size_t from = 0) {
  auto indexOf = [&](const void *p) {
    for (size_t i = 0; i < twin.triangles.size(); i++)
      if (twin.triangles[i] == p) return int(i);
    return -1;
  };
  std::vector<std::vector<int>> out;
  for (kotTriangle *t = twin.other->triangles; t; t = t->next) {
    out.push_back({indexOf(t)});
    for (kotNeighbour *n = t->neighbours; n; n = n->next)
      out.back().insert(out.back().end(), {indexOf(n->triangle), n->edge, n->flags});
  }
  for (size_t i = from; i < twin.vertices.size(); i++) {
    out.emplace_back();
    for (kotUse *u = twin.vertices[i]->uses; u; u = u->next)
      out.back().insert(out.back().end(), {indexOf(u->primitive), u->kind});
  }
  return out;
}

int trianglesAmong(const std::vector<std::string> &roles) {
  return int(
      std::count_if(roles.begin(), roles.end(), [](const std::string &s) { return s[0] == 't'; }));
}

} // namespace

// An object deleted whole against the same object's triangles deleted one by
// one, on twin groups: what stays has the same lists in order, and the pools
// hand the freed records out again in the same order.
TEST_F(Links, DeletingAnObjectWholeFreesAsDeletesOneByOneDo) {
  kotGroup *oneByOne = kotGroupCreate(), *whole = kotGroupCreate();
  FanTwin a = buildFanTwin(oneByOne), b = buildFanTwin(whole);
  ASSERT_EQ(snapshotOf(a), snapshotOf(b));
  const Roles rolesA = rolesOf(a.triangles, a.vertices), rolesB = rolesOf(b.triangles, b.vertices);
  const int records = 3 * kTwinSpokes;
  kotObjectFreeLists(a.fan, KOT_MODE_TRIANGLES_ORDERED | KOT_MODE_LINES_ORDERED);
  while (a.fan->triangles) kotTriangleDelete(a.fan->triangles);
  while (a.fan->lines) kotLineDelete(a.fan->lines);
  const std::vector<std::string> freedA = handedOut(rolesA, records);
  kotObjectClear(b.fan);
  const std::vector<std::string> freedB = handedOut(rolesB, records);
  EXPECT_EQ(freedB, freedA);
  EXPECT_EQ(trianglesAmong(freedA), kTwinSpokes + 2); // the fan's own and its run's two
  EXPECT_EQ(b.fan->triangles, nullptr);
  EXPECT_EQ(b.fan->triangleCount, 0u);
  EXPECT_EQ(snapshotOf(b), snapshotOf(a));
  kotGroupDelete(oneByOne);
  kotGroupDelete(whole);
}

// The hub deleted against its primitives deleted one by one first, on twin
// groups, as above: every triangle on the hub goes, of either object.
TEST_F(Links, DeletingAHubVertexFreesAsDeletesOneByOneDo) {
  kotGroup *oneByOne = kotGroupCreate(), *whole = kotGroupCreate();
  FanTwin a = buildFanTwin(oneByOne), b = buildFanTwin(whole);
  const Roles rolesA = rolesOf(a.triangles, a.vertices), rolesB = rolesOf(b.triangles, b.vertices);
  const int records = 3 * kTwinSpokes;
  kotVertex *hub = a.vertices[0];
  while (kotUse *u = hub->uses)
    if (u->kind == KOT_USE_TRIANGLE)
      kotTriangleDelete(static_cast<kotTriangle *>(u->primitive));
    else
      kotLineDelete(static_cast<kotLine *>(u->primitive));
  kotVertexDelete(oneByOne, hub);
  const std::vector<std::string> freedA = handedOut(rolesA, records);
  kotVertexDelete(whole, b.vertices[0]);
  const std::vector<std::string> freedB = handedOut(rolesB, records);
  EXPECT_EQ(freedB, freedA);
  EXPECT_EQ(trianglesAmong(freedA), kTwinSpokes + 5); // the run's two and three of the other's
  EXPECT_EQ(b.fan->triangleCount, 0u);
  EXPECT_EQ(b.other->triangleCount, 1u);
  EXPECT_EQ(snapshotOf(b, 1), snapshotOf(a, 1));
  kotGroupDelete(oneByOne);
  kotGroupDelete(whole);
}

// A hub that carries 200,000 triangles of one object and two of another,
// each way it can go: deleting the first object leaves the hub the other's
// two uses; deleting the hub takes every triangle on it. One by one, each
// triangle's delete walked the hub's whole list.
TEST_F(Links, DeletingAFanOfManyTriangles) {
  const int spokes = 200000;
  for (bool hubGoes : {false, true}) {
    SCOPED_TRACE(hubGoes ? "the hub deleted" : "the fan's object deleted");
    kotGroup *g = kotGroupCreate();
    kotLodGroup *lods = kotLodGroupCreate();
    kotGroupAddLodGroup(g, lods);
    kotLod *l = kotLodGroupGetLod(lods, 0, -1, nullptr);
    kotObject *fan = kotLodGetObject(l, nullptr, 0), *other = kotLodGetObject(l, nullptr, 1);
    auto vertex = [&](float x, float y) {
      const float p[3] = {x, y, 0};
      return kotGroupAddVertex(g, 0, p, nullptr, nullptr, nullptr);
    };
    kotVertex *hub = vertex(0, 0);
    std::vector<kotVertex *> rim;
    for (int i = 0; i <= spokes; i++) {
      const float turn = 6.0f * i / spokes;
      rim.push_back(vertex(std::cos(turn) * 100, std::sin(turn) * 100));
    }
    for (int i = 0; i < spokes; i++)
      ASSERT_NE(kotObjectAddTriangle(g, fan, hub, rim[i], rim[i + 1]), nullptr);
    kotTriangle *kept[2] = {kotObjectAddTriangle(g, other, hub, rim[11], rim[10]),
                            kotObjectAddTriangle(g, other, hub, rim[spokes], rim[spokes - 1])};
    if (hubGoes) {
      kotVertexDelete(g, hub);
      EXPECT_EQ(fan->triangleCount, 0u);
      EXPECT_EQ(other->triangleCount, 0u);
      EXPECT_EQ(rim[10]->uses, nullptr);
    } else {
      kotObjectDelete(fan);
      std::vector<void *> uses;
      for (kotUse *u = hub->uses; u; u = u->next) uses.push_back(u->primitive);
      EXPECT_EQ(uses, (std::vector<void *>{kept[1], kept[0]}));
      for (kotTriangle *t : kept) EXPECT_EQ(t->neighbours, nullptr);
      EXPECT_EQ(other->triangleCount, 2u);
    }
    EXPECT_EQ(rim[spokes / 2]->uses, nullptr);
    kotGroupDelete(g);
  }
}

// The making call on loops whose triangulations put about n triangles on one
// vertex (the square's far corners, the comb bar's ends), at a size that a
// delete walking the whole use list per triangle could not finish: the
// loop's count - 2 triangles cover its area, and the group goes.
TEST_F(Links, MakingCallsOnLoopsWithCrowdedCornersAndTheirDeletion) {
  const int n = 200000;
  std::vector<std::pair<const char *, std::vector<double>>> loops(2);
  loops[0].first = "square with points along one side";
  for (int i = 0; i <= n; i++) loops[0].second.insert(loops[0].second.end(), {double(i) / n, 0});
  loops[0].second.insert(loops[0].second.end(), {1, 1, 0, 1});
  // A comb: n / 4 teeth 1 wide and 10 high, 1 apart, on a bar 1 high.
  loops[1].first = "comb";
  const int teeth = n / 4;
  loops[1].second = {0, -1, 2.0 * teeth, -1};
  for (int i = teeth - 1; i >= 0; i--)
    loops[1].second.insert(loops[1].second.end(),
                           {2.0 * i + 2, 0, 2.0 * i + 2, 10, 2.0 * i + 1, 10, 2.0 * i + 1, 0});
  loops[1].second.insert(loops[1].second.end(), {0, 0});
  const double areas[2] = {1, 2.0 * teeth + 10.0 * teeth};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(loops[k].first);
    const std::vector<double> &l = loops[k].second;
    kotGroup *g = kotGroupCreate();
    kotLodGroup *lods = kotLodGroupCreate();
    kotGroupAddLodGroup(g, lods);
    kotObject *o = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
    const int count = int(l.size() / 2);
    std::vector<kotVertex *> v(count);
    for (int i = 0; i < count; i++) {
      const float p[3] = {float(l[2 * i]), float(l[2 * i + 1]), 0};
      v[i] = kotGroupAddVertex(g, 0, p, nullptr, nullptr, nullptr);
    }
    const double normal[3] = {0, 0, 1};
    kotTriangle *made = nullptr;
    ASSERT_EQ(kotPolygonTriangulate(g, 0, o, count, v.data(),
                                    reinterpret_cast<const double(*)[2]>(l.data()), normal, &made),
              0);
    int triangles = 0;
    double area = 0;
    for (kotTriangle *t = made; t; t = t->ordered, triangles++) {
      const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                  *c = t->vertices[2]->coord->position;
      area += ((b[0] - a[0]) * double(c[1] - a[1]) - (c[0] - a[0]) * double(b[1] - a[1])) / 2;
    }
    EXPECT_EQ(triangles, count - 2);
    EXPECT_NEAR(area, areas[k], 1e-6 * areas[k]);
    kotGroupDelete(g);
  }
}

namespace {

// Each live triangle of both objects by index, with its work word.
std::vector<std::pair<int, uint32_t>> workWordsOf(const FanTwin &twin) {
  std::vector<std::pair<int, uint32_t>> out;
  for (kotObject *o : {twin.fan, twin.other})
    for (kotTriangle *t = o->triangles; t; t = t->next) {
      auto at = std::find(twin.triangles.begin(), twin.triangles.end(), t);
      out.push_back({int(at - twin.triangles.begin()), t->work});
    }
  return out;
}

void markWorkWords(const FanTwin &twin) {
  for (size_t i = 0; i < twin.triangles.size(); i++) twin.triangles[i]->work = uint32_t(7 + 3 * i);
}

// The hub's triangles in the order of its uses, those with two uses there
// twice.
std::vector<kotTriangle *> trianglesOnHub(const FanTwin &twin) {
  std::vector<kotTriangle *> out;
  for (kotUse *u = kotUseFind(twin.vertices[0]->uses, KOT_USE_TRIANGLE); u;
       u = kotUseFindNext(u, KOT_USE_TRIANGLE))
    out.push_back(static_cast<kotTriangle *>(u->primitive));
  return out;
}

} // namespace

// Unlinking many triangles at once against one by one, on twin groups: the
// lists left, the order the pools hand out the freed records, and the work
// words come out the same. Lists that name a triangle twice (and one with
// two uses on each corner) and an empty list.
TEST_F(Links, UnlinkingManyTrianglesFreesAsUnlinksOneByOneDo) {
  for (int form = 0; form < 3; form++) {
    SCOPED_TRACE(form == 0 ? "object" : form == 1 ? "hub's triangles, some twice" : "none");
    kotGroup *oneByOne = kotGroupCreate(), *batch = kotGroupCreate();
    FanTwin a = buildFanTwin(oneByOne), b = buildFanTwin(batch);
    markWorkWords(a);
    markWorkWords(b);
    const Roles rolesA = rolesOf(a.triangles, a.vertices),
                rolesB = rolesOf(b.triangles, b.vertices);
    std::vector<kotTriangle *> listA, listB;
    if (form == 0)
      for (kotTriangle *t = a.fan->triangles; t; t = t->next) listA.push_back(t);
    if (form == 1) listA = trianglesOnHub(a), listB = trianglesOnHub(b);
    for (kotTriangle *t : listA) kotTriangleUnlinkAdjacency(t);
    const std::vector<std::string> freedA = handedOut(rolesA, 3 * kTwinSpokes);
    if (form == 0)
      for (kotTriangle *t = b.fan->triangles; t; t = t->next) listB.push_back(t);
    ikotTrianglesUnlinkAdjacency(listB.data(), listB.size());
    EXPECT_EQ(handedOut(rolesB, 3 * kTwinSpokes), freedA);
    EXPECT_EQ(snapshotOf(b), snapshotOf(a));
    EXPECT_EQ(workWordsOf(b), workWordsOf(a));
    for (kotTriangle *t : listB) {
      EXPECT_EQ(t->neighbours, nullptr);
      for (kotVertex *v : t->vertices)
        for (kotUse *u = v->uses; u; u = u->next) EXPECT_NE(u->primitive, t);
    }
    kotGroupDelete(oneByOne);
    kotGroupDelete(batch);
  }
}

// The hub's triangles moved to another vertex on its coordinate at once
// (the list names the triangle with two uses there twice) and the hub's
// every use (lines and points too) released onto it, against the same moves one by one, on twin
// groups, as above.
TEST_F(Links, MovingAHubsTrianglesFreesAsMovesOneByOneDo) {
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "every use released" : "the triangles moved");
    kotGroup *oneByOne = kotGroupCreate(), *batch = kotGroupCreate();
    FanTwin a = buildFanTwin(oneByOne), b = buildFanTwin(batch);
    for (FanTwin *twin : {&a, &b}) {
      markWorkWords(*twin);
      kotGroup *g = twin->fan == a.fan ? oneByOne : batch;
      for (kotObject *o : {twin->fan, twin->other}) kotObjectAddPoint(g, o, twin->vertices[0]);
      const float normal[3] = {0, 0, 1};
      twin->vertices.push_back(kotGroupAddVertex(
          g, KOT_FORMAT_NORMAL, twin->vertices[0]->coord->position, normal, nullptr, nullptr));
    }
    kotVertex *hubA = a.vertices[0], *toA = a.vertices.back();
    const Roles rolesA = rolesOf(a.triangles, a.vertices),
                rolesB = rolesOf(b.triangles, b.vertices);
    if (release) {
      while (kotUse *u = hubA->uses) {
        if (u->kind == KOT_USE_TRIANGLE)
          kotTriangleReplaceVertex(static_cast<kotTriangle *>(u->primitive), hubA, toA, nullptr);
        else if (u->kind == KOT_USE_LINE)
          kotLineReplaceVertex(static_cast<kotLine *>(u->primitive), hubA, toA);
        else
          kotPointReplaceVertex(static_cast<kotPoint *>(u->primitive), hubA, toA);
        if (hubA->uses == u) { // a use that no primitive took back
          hubA->uses = u->next;
          ikotFree(u);
        }
      }
    } else {
      for (kotTriangle *t : trianglesOnHub(a)) kotTriangleReplaceVertex(t, hubA, toA, nullptr);
    }
    const std::vector<std::string> freedA = handedOut(rolesA, 3 * kTwinSpokes);
    if (release)
      ikotReleaseUses(b.vertices[0], b.vertices.back());
    else
      ikotTrianglesReplaceVertex(trianglesOnHub(b), b.vertices[0], b.vertices.back());
    EXPECT_EQ(handedOut(rolesB, 3 * kTwinSpokes), freedA);
    EXPECT_EQ(snapshotOf(b), snapshotOf(a));
    EXPECT_EQ(workWordsOf(b), workWordsOf(a));
    kotGroupDelete(oneByOne);
    kotGroupDelete(batch);
  }
}
