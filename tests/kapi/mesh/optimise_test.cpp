// Optimisation settings, LOD ranges and the building of fans, strips and
// polylines: every built run must turn back into the triangles it stands for.
#include <cmath>
#include <cstdlib>
#include <set>
#include <tuple>

#include "kapi/mesh/kot_fixture.h"

namespace {

// Builds small meshes, optimises them with kotGroupOptimise and checks the fans, strips, polylines
// and singles that come out. Each test starts from the settings made in SetUp, and those needing
// others change them before optimising again. The triangle checks expand the built runs back into
// vertex triples and compare these with the object's own triangle list, so a lost, repeated or
// invented triangle shows. The last test leaves optimising aside and follows LODs through the
// range calls, where a range is a LOD's near value.
class Optimise : public KotTest {
 protected:
  // The values are the fan, strip and polyline switches, a strip size of 60 and a fan minimum of
  // 10. The run lengths expected below depend on them.
  void SetUp() override {
    KotTest::SetUp();
    kotSetOptimiseParams(1, 1, 1, 60, 10);
  }

  // A band of n triangles over the vertices (i/2, i%2), wound consistently.
  void band(int n) {
    // The winding alternates because a strip's corners do: triangle 0 is (0,0), (0,1), (1,0) and
    // triangle 1 is (0,1), (1,1), (1,0), both clockwise. With one fixed corner order every second
    // triangle would face the other way.
    std::vector<kotVertex *> v;
    for (int i = 0; i < n + 2; i++) v.push_back(at(static_cast<float>(i / 2), i % 2 ? 1.f : 0.f));
    for (int i = 0; i < n; i++) {
      if (i % 2)
        kotObjectAddTriangle(group, object, v[i], v[i + 2], v[i + 1]);
      else
        kotObjectAddTriangle(group, object, v[i], v[i + 1], v[i + 2]);
    }
  }

  using Key = std::set<const kotVertex *>;

  // Keys are sets, so corner order and winding are not compared. The multiset keeps count, so a
  // triangle covered twice does not pass as one.
  static std::multiset<Key> trianglesOf(kotTriangle *first) {
    std::multiset<Key> out;
    for (kotTriangle *t = first; t; t = t->next) out.insert(Key(t->vertices, t->vertices + 3));
    return out;
  }

  // The triangles that a run's vertex array stands for.
  static std::multiset<Key> expand(kotRun *run, bool fan) {
    // The call hands over an array that is freed here with std::free.
    kotVertex **v = nullptr;
    int n = fan ? kotFanGetVertices(run, &v) : kotStripGetVertices(run, &v);
    std::multiset<Key> out;
    EXPECT_GE(n, 3);
    // n vertices stand for n - 2 triangles: a fan pairs v[0] with each following edge, a strip
    // takes each window of three. A repeated vertex would give a key of two, which matches no real
    // triangle.
    for (int i = 2; i < n; i++)
      out.insert(fan ? Key{v[0], v[i - 1], v[i]} : Key{v[i - 2], v[i - 1], v[i]});
    std::free(v);
    return out;
  }

  // Every triangle of the object is in exactly one ordered form.
  void expectCovered() {
    std::multiset<Key> covered;
    for (kotRun *r = object->stripRuns; r; r = r->next) {
      auto part = expand(r, false);
      // Compares the vertex array with the chain it was made from, so a run of 58 triangles must
      // give 60 vertices.
      EXPECT_EQ(part.size(), chain(r->first).size());
      covered.insert(part.begin(), part.end());
    }
    for (kotRun *r = object->fanRuns; r; r = r->next) {
      auto part = expand(r, true);
      EXPECT_EQ(part.size(), chain(r->first).size());
      covered.insert(part.begin(), part.end());
    }
    for (kotTriangle *t : chain(object->orderedTriangles))
      covered.insert(Key(t->vertices, t->vertices + 3));
    EXPECT_EQ(covered, trianglesOf(object->triangles));
    // Optimising leaves this mark in work on each triangle of the object.
    for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_EQ(t->work, 0xFFFFFFFFu);
  }

  static std::vector<int> runSizes(kotRun *first) {
    std::vector<int> sizes;
    for (; first; first = first->next)
      sizes.push_back(static_cast<int>(chain(first->first).size()));
    return sizes;
  }
};

TEST_F(Optimise, SettersStoreDerivedValues) {
  kotSetOptimiseParams(0, 1, 0, 20, 4);
  EXPECT_EQ(kotSetting.fanSwitch, 0);
  // Two less than the strip size, since 20 vertices make a strip of 18 triangles.
  EXPECT_EQ(kotSetting.stripRunLimit, 18);
  EXPECT_EQ(kotSetting.stripSize, 20u);
  EXPECT_EQ(kotSetting.fanMinimum, 4);
  kotSetWeldParams(0.5f, -1, 0.9f, 0.8f);
  EXPECT_FLOAT_EQ(kotSetting.weldDistanceSquared, 0.25f);
  EXPECT_FLOAT_EQ(kotSetting.weldJoinDistance, 0.05f);
  kotSetSmallTriangleParams(0.2f, 5);
  EXPECT_FLOAT_EQ(kotSetting.smallSizeSquared, 0.04f);
  kotSetEdgeReduceTolerance(3);
  EXPECT_FLOAT_EQ(kotSetting.edgeReduceToleranceSquared, 9);
  // The flags are global, so they are put back at the end for later tests.
  uint32_t saved = kpgMessage.printFlags;
  kotSetFlipMode(1);
  // Bit 4 is added to the mode given, 1 | 4 = 5. With print flag 0x8 set, bit 8 is added too, so
  // mode 0 becomes 4 | 8 = 12.
  EXPECT_EQ(kotSetting.flipMode, 5);
  kpgMessage.printFlags |= 0x8;
  kotSetFlipMode(0);
  EXPECT_EQ(kotSetting.flipMode, 12);
  kpgMessage.printFlags = saved;
}

TEST_F(Optimise, LongStripsAreCutIntoEvenRuns) {
  // With strip size 60 the run limit is 58: 58 triangles stay whole and 59 are split into 30 and
  // 29. The limit is no hard cap on a run, as 116 triangles give 60 and 56. Sizes are in list
  // order and add up to the band's length.
  const std::vector<std::tuple<int, std::vector<int>>> cases = {
      {2, {2}},        {58, {58}},          {59, {30, 29}},          {100, {52, 48}},
      {116, {60, 56}}, {150, {58, 48, 44}}, {200, {58, 58, 44, 40}},
  };
  for (const auto &[n, sizes] : cases) {
    SCOPED_TRACE(n);
    kotObjectClear(object);
    band(n);
    kotGroupOptimise(group, KOT_RANGE_ALL);
    EXPECT_EQ(runSizes(object->stripRuns), sizes);
    EXPECT_EQ(object->fanRuns, nullptr);
    EXPECT_EQ(object->orderedTriangles, nullptr);
    EXPECT_EQ(object->mode & KOT_MODE_TRIANGLES_ORDERED, 0);
    expectCovered();
  }
}

TEST_F(Optimise, LoneTriangleIsSingleAndFixedOrderStays) {
  kotTriangle *t = kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  kotGroupOptimise(group, KOT_RANGE_ALL);
  EXPECT_EQ(object->orderedTriangles, t);
  EXPECT_EQ(t->ordered, nullptr);
  EXPECT_EQ(object->stripRuns, nullptr);

  kotObject *fixed = kotLodGetObject(lod, nullptr, 1);
  // The same layout as a band of two, which would become a strip if its order were not fixed. The
  // list holds the latest triangle first, so b leads to a.
  kotVertex *v[4] = {at(5, 0), at(5, 1), at(6, 0), at(6, 1)};
  kotTriangle *a = kotObjectAddListTriangle(group, fixed, v[0], v[1], v[2]);
  kotTriangle *b = kotObjectAddListTriangle(group, fixed, v[2], v[1], v[3]);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  EXPECT_EQ(fixed->orderedTriangles, b);
  EXPECT_EQ(b->ordered, a);
  EXPECT_EQ(fixed->stripRuns, nullptr);
}

TEST_F(Optimise, WideFanComesBeforeStrips) {
  // Twelve triangles around the centre, then a short band elsewhere.
  kotVertex *centre = at(0, 0);
  std::vector<kotVertex *> rim;
  // 0.5235988 is a twelfth of a full turn in radians, and the modulo below closes the disc.
  for (int i = 0; i < 12; i++)
    rim.push_back(at(std::cos(i * 0.5235988f) * 2, std::sin(i * 0.5235988f) * 2));
  for (int i = 0; i < 12; i++)
    kotObjectAddTriangle(group, object, centre, rim[i], rim[(i + 1) % 12]);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  EXPECT_EQ(runSizes(object->fanRuns), std::vector<int>{12});
  EXPECT_EQ(object->stripRuns, nullptr);
  expectCovered();

  // Below the minimum the same disc is left to the strips and the small fans.
  kotSetOptimiseParams(1, 1, 1, 60, 13);
  kotObjectFreeLists(object, KOT_MODE_TRIANGLES_ORDERED);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  EXPECT_NE(object->stripRuns, nullptr);
  expectCovered();
}

TEST_F(Optimise, SwitchesOffLeaveSingles) {
  band(6);
  kotSetOptimiseParams(0, 0, 0, 60, 10);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  EXPECT_EQ(object->stripRuns, nullptr);
  EXPECT_EQ(object->fanRuns, nullptr);
  EXPECT_EQ(chain(object->orderedTriangles).size(), 6u);
  expectCovered();
}

TEST_F(Optimise, DeletingATriangleDropsTheBuiltRuns) {
  band(4);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  ASSERT_NE(object->stripRuns, nullptr);
  // Removing one triangle discards all the runs, and the three left do not become singles until
  // the group is optimised again.
  kotTriangleDelete(object->triangles);
  EXPECT_EQ(object->stripRuns, nullptr);
  EXPECT_EQ(object->orderedTriangles, nullptr);
}

TEST_F(Optimise, LinesBecomePolylinesOrSingles) {
  kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(0, 1);
  kotObjectAddLine(group, object, a, b);
  kotObjectAddLine(group, object, b, c);
  kotObjectAddLine(group, object, c, a);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  ASSERT_NE(object->polylines, nullptr);
  EXPECT_EQ(object->polylines->next, nullptr);
  EXPECT_EQ(object->orderedLines, nullptr);
  kotVertex **v = nullptr;
  // Three lines in a closed loop give four vertices, the first repeated at the end.
  EXPECT_EQ(kotPolylineGetVertices(object->polylines, &v), 4);
  EXPECT_EQ(v[0], v[3]);
  std::free(v);

  // A line running against the chain ends it; with the switch off every line is single.
  kotObjectAddLine(group, object, at(5, 0), at(6, 0));
  kotObjectFreeLists(object, KOT_MODE_LINES_ORDERED);
  kotSetOptimiseParams(1, 1, 0, 60, 10);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  EXPECT_EQ(object->polylines, nullptr);
  int singles = 0;
  for (kotLine *l = object->orderedLines; l; l = l->ordered) singles++;
  // The three lines of the loop and the one just added.
  EXPECT_EQ(singles, 4);
}

TEST_F(Optimise, LongPolylinesStopNearTheStripSize) {
  std::vector<kotVertex *> v;
  for (int i = 0; i <= 130; i++) v.push_back(at(static_cast<float>(i), 0));
  for (int i = 0; i < 130; i++) kotObjectAddLine(group, object, v[i], v[i + 1]);
  kotGroupOptimise(group, KOT_RANGE_ALL);
  int lines = 0;
  for (kotPolyline *p = object->polylines; p; p = p->next) {
    int n = 0;
    for (kotLine *l = p->first; l; l = l->ordered) n++;
    EXPECT_LE(n, 60);
    kotVertex **out = nullptr;
    EXPECT_EQ(kotPolylineGetVertices(p, &out), n + 1);
    std::free(out);
    lines += n;
  }
  // Lines left outside a polyline count too, so the total shows that none was dropped.
  for (kotLine *l = object->orderedLines; l; l = l->ordered) lines++;
  EXPECT_EQ(lines, 130);
}

TEST_F(Optimise, RangesSelectLodsByTheirNearValue) {
  EXPECT_EQ(kotGroupGetNextLodRange(group, KOT_RANGE_NONE), 0);
  // The near values are 0 for the fixture's LOD, then 5, then 2 in a second LOD group. The walk
  // must sort them across groups, not follow the order they were added in.
  kotLod *far = kotLodGroupGetLod(lodGroup, 5, -1, nullptr);
  kotLodGroup *second = kotLodGroupCreate();
  kotGroupAddLodGroup(group, second);
  kotLod *mid = kotLodGroupGetLod(second, 2, -1, nullptr);
  EXPECT_EQ(kotGroupGetNextLodRange(group, KOT_RANGE_NONE), 0);
  EXPECT_EQ(kotGroupGetNextLodRange(group, 0), 2);
  EXPECT_EQ(kotGroupGetNextLodRange(group, 2), 5);
  EXPECT_EQ(kotGroupGetNextLodRange(group, 5), KOT_RANGE_NONE);
  group->descendingRanges = 1;
  // KOT_RANGE_NONE asks for the start of the walk, which is the largest near value when
  // descending.
  EXPECT_EQ(kotGroupGetNextLodRange(group, KOT_RANGE_NONE), 5);
  EXPECT_EQ(kotGroupGetNextLodRange(group, 5), 2);
  group->descendingRanges = 0;

  kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  kotObject *o5 = kotLodGetObject(far, nullptr, 0);
  kotObjectAddTriangle(group, o5, at(0, 0), at(2, 0), at(0, 2));
  kotObject *o2 = kotLodGetObject(mid, nullptr, 0);
  kotObjectAddTriangle(group, o2, at(0, 0), at(3, 0), at(0, 3));
  kotObjectAddLine(group, o2, at(0, 0), at(3, 3));

  EXPECT_EQ(kotGroupCountTriangles(group, KOT_RANGE_ALL), 3u);
  EXPECT_EQ(kotGroupCountTriangles(group, 5), 1u);
  EXPECT_EQ(kotGroupCountTriangles(group, 7), 0u);
  EXPECT_EQ(kotGroupCountLines(group, 2), 1u);
  EXPECT_EQ(kotGroupFindLod(group, 5), far);
  EXPECT_EQ(kotGroupFindLod(group, 7), nullptr);

  // The walk visits every triangle of the range once, across LODs and groups.
  int walked = 0;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, KOT_RANGE_ALL); t;
       t = kotTriangleGetNext(KOT_RANGE_ALL, t))
    walked++;
  EXPECT_EQ(walked, 3);
  kotTriangle *only = kotGroupGetFirstTriangle(group, 5);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->object, o5);
  EXPECT_EQ(kotTriangleGetNext(5, only), nullptr);

  kotGroupSetTriangleMarks(group, 5, 7);
  EXPECT_EQ(only->work, 7u);
  kotGroupClearTriangleMarks(group, KOT_RANGE_ALL);
  EXPECT_EQ(only->work, 0u);

  // Now both far and mid have near value 2, so the next call with range 2 sets the far value of
  // both, and deleting range 2 removes both.
  kotGroupSetLodNear(group, 5, 2);
  kotGroupSetLodFar(group, 2, 9);
  EXPECT_EQ(far->nearValue, 2);
  EXPECT_EQ(far->farValue, 9);
  EXPECT_EQ(mid->farValue, 9);
  kotGroupDeleteLods(group, 2);
  EXPECT_EQ(kotGroupGetNextLodRange(group, 0), KOT_RANGE_NONE);
  kotGroupDeleteLods(group, KOT_RANGE_ALL);
  EXPECT_EQ(kotGroupGetFirstLodRange(group), KOT_RANGE_NONE);
  // The object went with its LOD, so the fixture's pointer must not be left dangling.
  object = nullptr;
}

} // namespace
