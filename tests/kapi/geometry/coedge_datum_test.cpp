// Coedges with their edges and parameter-space curves, datums, feature trees
// and the counted pointer array check.
#include "kapi/geometry/kgl_test_util.h"

using namespace kgltest;

namespace {

class CoedgeTest : public KglTest {};

kglCurve *psLine() {
  double pts[2][3] = {{0, 0, 0}, {1, 0, 0}};
  return kglCurveCreatePslist(2, pts);
}

} // namespace

// The edge has two back pointers but can have more holders than that, so the slots and the use
// count are checked apart. With the test's hold the count runs 1, then 4 after three coedges, 3
// once a lets go, and 1 when b and c are destroyed.
TEST_F(CoedgeTest, EdgeBackPointersAndUseCount) {
  PoolWatch pools;
  kglEdge *edge = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  // Without this hold, destroying the last coedge would free the edge, and the count read after
  // the loop would touch freed memory.
  edge->useCount = 1; // the test's own hold
  kglCoedge *a = kglCoedgeCreate(edge, 0, nullptr);
  kglCoedge *b = kglCoedgeCreate(edge, 1, nullptr);
  kglCoedge *c = kglCoedgeCreate(edge, 1, nullptr);
  EXPECT_EQ(a->edgeSense, 0);
  EXPECT_EQ(edge->firstCoedge, a);
  EXPECT_EQ(edge->secondCoedge, c); // a third coedge overwrites the second slot
  EXPECT_EQ(edge->useCount, 4);
  kglCoedgeSetEdge(a, nullptr); // the first leaves: the second moves up
  EXPECT_EQ(a->edge, nullptr);
  EXPECT_EQ(edge->firstCoedge, c);
  EXPECT_EQ(edge->secondCoedge, nullptr);
  EXPECT_EQ(edge->useCount, 3);
  kglCoedgeSetEdge(c, edge); // the edge it holds already: kept alive, counted once
  EXPECT_EQ(edge->useCount, 3);
  EXPECT_EQ(edge->firstCoedge, c);
  for (kglCoedge *coedge : {a, b, c}) kglCoedgeDestroy(coedge);
  EXPECT_EQ(edge->useCount, 1);
  kglEdgeRelease(edge);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CoedgeTest, SoleHolderReattachingKeepsTheEdge) {
  PoolWatch pools;
  kglCoedge *coedge = kglCoedgeCreate(kglEdgeCreate(nullptr), 1, nullptr);
  kglEdge *edge = coedge->edge;
  // Letting go of the old edge before taking the new one would drop the count from 1 to 0 and free
  // the very edge that is about to be attached.
  kglCoedgeSetEdge(coedge, edge);
  EXPECT_EQ(coedge->edge, edge);
  EXPECT_EQ(edge->useCount, 1);
  EXPECT_EQ(edge->firstCoedge, coedge);
  kglCoedgeDestroy(coedge);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CoedgeTest, CurvesAreHeldAndSwapped) {
  PoolWatch pools;
  kglCurve *curve = psLine();
  kglCoedge *coedge = kglCoedgeCreate(nullptr, 0, curve);
  EXPECT_EQ(coedge->edgeSense, 1); // a sense is only taken with an edge
  EXPECT_EQ(curve->count, 1);
  // With a primary curve and no secondary the swap is refused with -1 and the primary stays in
  // place; with both slots empty, as at the end of this test, it returns 0.
  EXPECT_EQ(kglCoedgeSwapCurves(coedge), -1);
  EXPECT_EQ(coedge->primaryPSCurve, curve);
  kglCoedgeSetPrimaryCurve(coedge, curve); // the same curve again stays alive
  EXPECT_EQ(curve->count, 1);
  kglCurve *second = psLine();
  kglCoedgeSetSecondaryCurve(coedge, second);
  EXPECT_EQ(kglCoedgeSwapCurves(coedge), 0);
  EXPECT_EQ(coedge->primaryPSCurve, second);
  EXPECT_EQ(coedge->secondaryPSCurve, curve);
  kglCoedgeClearSecondaryCurve(coedge);
  EXPECT_EQ(coedge->secondaryPSCurve, nullptr);
  kglCoedgeSetPrimaryCurve2(coedge, nullptr);
  EXPECT_EQ(kglCoedgeSwapCurves(coedge), 0);
  kglCoedgeDestroy(coedge);
  EXPECT_EQ(pools.outstanding(), 0);
}

// Two coedges share one edge in the source, yet the copy makes an edge for each, with a use count
// of 1. The transform reaches the edge curve, whose start goes from (0, 0, 0) to (0, 3, 0). The
// parameter curve still ends at (1, 0, 0), as its coordinates belong to a surface's parameter
// space and not to the model.
TEST_F(CoedgeTest, LoopCopyGivesEachCoedgeItsOwnEdge) {
  PoolWatch pools;
  kglEdge *shared = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  kglLoop *loop = kglLoopAlloc();
  kglCoedge *a = kglCoedgeCreate(shared, 1, psLine());
  kglCoedge *b = kglCoedgeCreate(shared, 0, nullptr);
  a->prefer = 2;
  kglLoopAddCoedge(loop, a);
  kglLoopAddCoedge(loop, b);
  auto move = translation(0, 3, 0);
  kglLoop *copy = kglLoopCopy(nullptr, loop, move.data());
  kglCoedge *ca = copy->coedges, *cb = ca->next;
  ASSERT_NE(cb, nullptr);
  EXPECT_NE(ca->edge, cb->edge);
  EXPECT_EQ(ca->edge->useCount, 1);
  EXPECT_EQ(cb->edge->useCount, 1);
  EXPECT_EQ(ca->edgeSense, 1);
  EXPECT_EQ(cb->edgeSense, 0);
  EXPECT_EQ(ca->prefer, 2);
  EXPECT_EQ(ca->loop, copy);
  expectPoint(pointAt(ca->edge->curve, 0).data(), 0, 3, 0);    // edges move
  expectPoint(pointAt(ca->primaryPSCurve, 1).data(), 1, 0, 0); // parameter curves do not
  EXPECT_NE(ca->primaryPSCurve, a->primaryPSCurve);
  kglLoopDestroy(copy);
  kglLoopDestroy(loop);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CoedgeTest, MovingACoedgeBetweenLoops) {
  kglLoop *one = kglLoopAlloc(), *two = kglLoopAlloc();
  kglCoedge *coedge = kglCoedgeAlloc();
  kglLoopAddCoedge(one, coedge);
  // Adding to the second loop takes the coedge out of the first without a separate unlink. Left in
  // both lists, it would be reached twice when the loops are destroyed.
  kglLoopAddCoedge(two, coedge);
  EXPECT_EQ(one->coedges, nullptr);
  EXPECT_EQ(two->coedges, coedge);
  EXPECT_EQ(coedge->loop, two);
  kglCoedgeUnlink(coedge);
  EXPECT_EQ(two->coedges, nullptr);
  EXPECT_EQ(coedge->loop, nullptr);
  kglCoedgeDestroy(coedge);
  kglLoopDestroy(one);
  kglLoopDestroy(two);
}

// Result 0 means that the array exists and its first count entries are non-null; otherwise it is
// -1. The same pointer may appear twice, and a count of 0 passes with an array but fails once the
// array pointer is null.
TEST_F(CoedgeTest, ArrayAllSet) {
  kglCurve a{}, b{};
  kglCurve *entries[3] = {&a, nullptr, &b};
  kglPointListData array{};
  array.count = 3;
  array.curves = entries;
  EXPECT_EQ(kglArrayAllSet(&array), -1);
  entries[1] = &a;
  EXPECT_EQ(kglArrayAllSet(&array), 0);
  array.count = 0;
  EXPECT_EQ(kglArrayAllSet(&array), 0);
  array.curves = nullptr;
  EXPECT_EQ(kglArrayAllSet(&array), -1);
  EXPECT_EQ(kglArrayAllSet(nullptr), -1);
}

// A missing X or Z axis is built from the other two and takes the length of one of them. Y x Z =
// (12, 0, 0) has unit (1, 0, 0), times |Y| = 3 gives (3, 0, 0). X x Y = (0, 0, 6) has unit (0, 0,
// 1), times |X| = 2 gives (0, 0, 2). With X and Z both missing, X stays zero.
TEST_F(CoedgeTest, DatumCreation) {
  double o[3] = {1, 2, 3}, x[3] = {2, 0, 0}, y[3] = {0, 3, 0}, z[3] = {0, 0, 4};
  kglDatumCsys *given = kglDatumCsysCreate(o, x, nullptr, z, 0);
  expectPoint(given->axisX, 2, 0, 0); // stored unnormalised
  expectPoint(given->axisZ, 0, 0, 4);
  EXPECT_EQ(given->flags, 0u);
  kglDatumCsys *noX = kglDatumCsysCreate(o, nullptr, y, z, 1);
  expectPoint(noX->axisX, 3, 0, 0); // unit(Y x Z) * |Y|
  EXPECT_EQ(noX->flags, 1u);
  kglDatumCsys *noZ = kglDatumCsysCreate(o, x, y, nullptr, 0);
  expectPoint(noZ->axisZ, 0, 0, 2); // unit(X x Y) * |X|
  kglDatumCsys *neither = kglDatumCsysCreate(o, nullptr, y, nullptr, 0);
  expectPoint(neither->axisX, 0, 0, 0);
  kglDatumAxis *axis = kglDatumAxisCreate(o, x, 1);
  EXPECT_EQ(axis->flags, 1u);
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(0, nullptr, 0);
  kglDatumAxisSetLineStyle(axis, style);
  kglDatumAxisSetLineStyle(axis, nullptr);
  EXPECT_EQ(kglDatumAxisGetLineStyle(axis), style);
  for (kglDatumCsys *d : {given, noX, noZ, neither}) kglDatumCsysDestroy(d);
  kglDatumAxisDestroy(axis);
  kglEdgeLineStyleFree(style);
}

TEST_F(CoedgeTest, DatumCopiesCarryGeometryAttributesAndFlagsOnly) {
  const char *name = kpgStringIntern("Name", 1);
  kpgAttributeName *key = kpgAttributeNameIntern(name, 1);
  const char *value = kpgStringIntern("A1", 1);
  PoolWatch pools;
  double p[3] = {1, 0, 0}, a[3] = {0, 0, 2};
  kglDatumAxis *axis = kglDatumAxisCreate(p, a, 0);
  kpgAttributeListAddValue(&axis->attributes, key, value);
  axis->flags |= 0x20000000;
  // Copying and destroying the axis must not follow this pointer, since no appearance lies behind
  // it.
  kappAppearance *appearance = reinterpret_cast<kappAppearance *>(&axis->point); // any pointer
  axis->appearance = appearance;
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(0, nullptr, 0);
  axis->lineStyle = style;
  kglDatumAxis *copy = kglDatumAxisCopy(axis, nullptr);
  EXPECT_EQ(copy->appearance, nullptr);
  EXPECT_EQ(copy->lineStyle, nullptr);
  EXPECT_EQ(copy->flags, axis->flags);
  expectPoint(copy->axis, 0, 0, 2);
  EXPECT_STREQ(attributeValue(&copy->attributes, "Name"), "A1");
  // A transform applies even though the source's done bit is copied.
  auto move = translation(5, 0, 0);
  kglDatumPoint *point = kglDatumPointCreate(p);
  point->flags = 0x10000000;
  kglDatumPoint *moved = kglDatumPointCopy(point, move.data());
  expectPoint(moved->point, 6, 0, 0);
  kglDatumAxisDestroy(copy);
  kglDatumAxisDestroy(axis);
  kglDatumPointDestroy(point);
  kglDatumPointDestroy(moved);
  kglEdgeLineStyleFree(style);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(CoedgeTest, FeatureTreeCopyAndFree) {
  kpgStringIntern("F1", 1); // interned strings live on: made before the watch
  PoolWatch pools;
  kglFeature *root = kglFeatureAlloc();
  root->type = 7;
  kglFeatureSetName(root, "Pad");
  const char *id = kglFeatureSetId(root, "F1");
  // Ids are compared as pointers: setting one yields the interned string, so equal ids share one
  // address. Names are compared by their text.
  EXPECT_EQ(id, kpgStringIntern("F1", 0));
  EXPECT_EQ(kglFeatureSetId(root, "F1"), id);
  const char *names[3] = {"a", "b", "c"};
  for (const char *n : names) {
    kglFeature *child = kglFeatureAlloc();
    kglFeatureSetName(child, n);
    child->type = 3;
    kglFeatureAddChild(root, child);
  }
  kglFeature *copy = kglFeatureCopy(root);
  // The copy keeps names, the id and the order of children but not the type: 7 on the root and 3
  // on the children both come back as 0.
  EXPECT_EQ(copy->type, 0);
  EXPECT_EQ(copy->id, id);
  EXPECT_STREQ(copy->name, "Pad");
  EXPECT_EQ(copy->parent, nullptr);
  int i = 0;
  for (kglFeature *child = copy->children; child; child = child->next, i++) {
    EXPECT_STREQ(child->name, names[i]);
    EXPECT_EQ(child->type, 0);
    EXPECT_EQ(child->parent, copy);
    EXPECT_EQ(child->flags & KGL_FEATURE_PARENT_IS_FEATURE, 1);
  }
  EXPECT_EQ(i, 3);
  kglFeature *middle = root->children->next;
  kglFeatureUnlink(middle);
  EXPECT_STREQ(root->children->next->name, "c");
  EXPECT_EQ(middle->parent, nullptr);
  kglFeatureDestroy(middle);
  kglFeatureDestroy(root);
  kglFeatureListFree(copy);
  EXPECT_EQ(pools.outstanding(), 0);
}

// Builds a chain of 200001 features, each child hung under the one before. Copying and both ways
// of freeing must walk it without a call frame per level, which could exhaust the stack. There are
// no expectations: running to the end is the check.
TEST_F(CoedgeTest, DeepFeatureTreesNeedNoDeepStack) {
  kglFeature *root = kglFeatureAlloc();
  kglFeature *tip = root;
  for (int i = 0; i < 200000; i++) {
    kglFeature *child = kglFeatureAlloc();
    kglFeatureAddChild(tip, child);
    tip = child;
  }
  kglFeature *copy = kglFeatureCopy(root);
  kglFeatureDestroy(root);
  kglFeatureListFree(copy);
}
