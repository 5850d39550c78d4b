// Bodies, regions and shells: keyed look-ups, moves between containers,
// copies with their list orders, merges, boxes, destruction and list reversal.
#include "kapi/geometry/kgl_test_util.h"

using namespace kgltest;

namespace {

// Counts frame-tick callbacks. It lives at file scope so that the captureless lambda installed by
// the fixture can reach it, and it starts from zero in each test. The merge test also borrows its
// address as an opaque pointer value.
int ticks = 0;

class ShellTest : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    ticks = 0;
    kglSetFrameTick([] { ticks++; });
  }
  // Removes the callback, so that destructions in later tests no longer count here.
  void TearDown() override { kglSetFrameTick(nullptr); }
};

// Builds the smallest face that carries a position: one loop, one coedge, one edge on a line
// starting at (x, 0, 0). Each part is handed to its container, so destroying the face, or whatever
// holds it, frees the whole chain.
kglFace *faceWithEdge(double x) {
  kglFace *face = kglFaceAlloc();
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(kglEdgeCreate(line(x, 0, 0, 1, 0, 0)), 1, nullptr));
  kglFaceAddLoop(face, loop);
  return face;
}

// Reads back the x given to faceWithEdge, as moved by any transform since, by evaluating the first
// edge's line at parameter 0. The face must have a loop with a coedge whose edge has a curve.
double faceX(const kglFace *face) { return pointAt(face->loops->coedges->edge->curve, 0)[0]; }

} // namespace

TEST_F(ShellTest, KeyedLookUpsFindOrPrepend) {
  PoolWatch pools;
  kglBody *body = kglBodyAlloc();
  kglRegion *seven = kglBodyGetRegion(body, 7);
  EXPECT_EQ(kglBodyGetRegion(body, 7), seven);
  kglRegion *eight = kglBodyGetRegion(body, 8);
  EXPECT_EQ(body->regions, eight);
  EXPECT_EQ(eight->next, seven);
  EXPECT_EQ(seven->body, body);
  kglShell *shell = kglRegionGetShell(seven, 3);
  EXPECT_EQ(kglRegionGetShell(seven, 3), shell);
  EXPECT_EQ(shell->region, seven);
  // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix, so a new body starts with the
  // identity.
  for (int i = 0; i < 16; i++) EXPECT_EQ(body->matrix[i], i % 5 == 0 ? 1.0f : 0.0f);
  kglBodyDestroy(body);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(ShellTest, AddingMovesMembersBetweenContainers) {
  kglShell *one = kglShellAlloc(), *two = kglShellAlloc();
  kglFace *face = kglFaceAlloc();
  kglShellAddFace(one, face);
  // Added without being removed from the first shell: the add itself must unlink the face from its
  // old list.
  kglShellAddFace(two, face);
  EXPECT_EQ(one->faces, nullptr);
  EXPECT_EQ(two->faces, face);
  EXPECT_EQ(face->shell, two);
  double p[3] = {0, 0, 0};
  kglDatumPoint *datum = kglDatumPointCreate(p);
  kglShellAddDatumPoint(one, datum);
  kglShellAddDatumPoint(two, datum);
  EXPECT_EQ(one->datumPoints, nullptr);
  EXPECT_EQ(two->datumPoints, datum);
  kglRegion *region = kglRegionAlloc(), *other = kglRegionAlloc();
  kglRegionAddShell(region, one);
  kglRegionAddShell(other, one);
  EXPECT_EQ(region->shells, nullptr);
  EXPECT_EQ(one->region, other);
  // This region is empty by now; the shell goes with the other region, which is why only the
  // second shell is destroyed by hand.
  kglRegionDestroy(region);
  kglRegionDestroy(other);
  kglShellDestroy(two);
}

TEST_F(ShellTest, ShellCopyReversesPrependedListsAndKeepsAppendedOnes) {
  PoolWatch pools;
  kglShell *shell = kglShellAlloc();
  shell->key = 4;
  for (double x : {1.0, 2.0, 3.0}) kglShellAddFace(shell, faceWithEdge(x)); // list order 3, 2, 1
  for (double x : {1.0, 2.0}) {
    double p[3] = {x, 0, 0};
    kglShellAddDatumPoint(shell, kglDatumPointCreate(p)); // list order 1, 2
  }
  auto move = translation(0, 0, 1);
  // The copy walks the faces as 3, 2, 1 and prepends each, which yields 1, 2, 3. Datum points are
  // appended, so theirs stays 1, 2.
  kglShell *copy = kglShellCopy(nullptr, shell, move.data());
  EXPECT_EQ(copy->key, 4);
  EXPECT_EQ(copy->region, nullptr);
  std::vector<double> xs;
  for (kglFace *f = copy->faces; f; f = f->next) {
    xs.push_back(faceX(f));
    EXPECT_EQ(f->shell, copy);
  }
  EXPECT_EQ(xs, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(copy->datumPoints->point[0], 1);
  EXPECT_EQ(copy->datumPoints->next->point[0], 2);
  EXPECT_EQ(copy->datumPoints->point[2], 1); // moved
  EXPECT_EQ(shell->datumPoints->point[2], 0);
  kglShellDestroy(copy);
  kglShellDestroy(shell);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(ShellTest, BodyCopyKeepsItsMatrixWhileGeometryMoves) {
  kglBody *body = kglBodyAlloc();
  body->key = 5;
  body->bodyType = 2;
  body->matrix[12] = 9;
  body->id = 3;
  kglShellAddFace(kglRegionGetShell(kglBodyGetRegion(body, 1), 1), faceWithEdge(0));
  // Prepended, so the source list runs 2, 1, and only region 1 has a shell.
  kglBodyGetRegion(body, 2);
  auto move = translation(2, 0, 0);
  kglBody *copy = kglBodyCopy(nullptr, body, move.data());
  EXPECT_EQ(copy->key, 5);
  EXPECT_EQ(copy->bodyType, 2);
  EXPECT_EQ(copy->matrix[12], 9);
  EXPECT_EQ(copy->id, 0);
  EXPECT_EQ(copy->owner, nullptr);
  EXPECT_EQ(copy->regions->key, 1); // regions come out reversed
  EXPECT_EQ(copy->regions->next->key, 2);
  // The first region of the copy is the one with the face, whose line start went from x = 0 to 2.
  // The matrix entry stayed 9, so the move is applied to the geometry and not to the matrix as
  // well.
  EXPECT_EQ(faceX(copy->regions->shells->faces), 2);
  kglBodyDestroy(copy);
  kglBodyDestroy(body);
}

TEST_F(ShellTest, MergeUsesTheSourcePlacement) {
  kglBody *target = kglBodyAlloc(), *source = kglBodyAlloc();
  kglShellAddFace(kglRegionGetShell(kglBodyGetRegion(source, 1), 1), faceWithEdge(1));
  kglBodyGetRegion(target, 1);
  kglBodyMerge(nullptr, target, source, nullptr, nullptr); // identity: untransformed
  EXPECT_EQ(faceX(target->regions->shells->faces), 1);
  source->matrix[13] = 4; // a pure translation
  auto extra = translation(10, 0, 0);
  // Never dereferenced here: the test only checks that the same pointer arrives on the merged
  // face.
  kappAppearance *look = reinterpret_cast<kappAppearance *>(&ticks);
  kglBodyMerge(nullptr, target, source, extra.data(), look);
  kglFace *merged = target->regions->shells->faces;
  // Both placements apply: x = 1 + 10 from the extra transform, and y = 0 + 4 from the source
  // matrix. The newest merged region is at the head of the list.
  EXPECT_EQ(faceX(merged), 11);
  EXPECT_EQ(pointAt(merged->loops->coedges->edge->curve, 0)[1], 4);
  EXPECT_EQ(merged->appearance, look);
  int regions = 0;
  for (kglRegion *r = target->regions; r; r = r->next) regions += r->key == 1;
  // The target's own region plus one from each of the two merges, all with key 1.
  EXPECT_EQ(regions, 3); // regions are not merged by key
  for (int i = 0; i < 16; i++) EXPECT_EQ(target->matrix[i], i % 5 == 0 ? 1.0f : 0.0f);
  // The source keeps its face at its old place, since the merge works on copies.
  EXPECT_EQ(faceX(source->regions->shells->faces), 1);
  kglBodyDestroy(target);
  kglBodyDestroy(source);
}

TEST_F(ShellTest, BodyBox) {
  kglBody *body = kglBodyAlloc();
  float a[6] = {0, 0, 0, 1, 1, 1}, b[6] = {-1, 0.5f, 0, 0.5f, 2, 1};
  kglBodyAddBox(body, a, 1); // grow before any box: stored unchanged
  EXPECT_EQ(body->boxFlags & 1, 1u);
  for (int i = 0; i < 6; i++) EXPECT_EQ(body->box[i], a[i]);
  kglBodyAddBox(body, b, 1);
  // Minimum of the first three entries and maximum of the last three, taken per axis: x runs from
  // min(0, -1) to max(1, 0.5).
  float grown[6] = {-1, 0, 0, 1, 2, 1};
  for (int i = 0; i < 6; i++) EXPECT_EQ(body->box[i], grown[i]);
  // With 0 the box is replaced. Growing by b again would have left the larger box unchanged, so
  // this tells the two modes apart.
  kglBodyAddBox(body, b, 0);
  for (int i = 0; i < 6; i++) EXPECT_EQ(body->box[i], b[i]);
  kglBodyDestroy(body);
}

TEST_F(ShellTest, DestroyingAShellEmptiesEveryListAndTicks) {
  PoolWatch pools;
  kglShell *shell = kglShellAlloc();
  double p[3] = {0, 0, 0}, a[3] = {0, 0, 1};
  kglShellAddFace(shell, faceWithEdge(0));
  kglShellAddMarkup(shell, kglMarkupCreate());
  // A second markup shows that this list ticks once as a whole, not once per member.
  kglShellAddMarkup(shell, kglMarkupCreate());
  kglShellAddDatumPoint(shell, kglDatumPointCreate(p));
  kglShellAddDatumAxis(shell, kglDatumAxisCreate(p, a, 0));
  kglShellAddDatumCsys(shell, kglDatumCsysCreate(p, a, nullptr, a, 0));
  kglEdgeList *list = kglEdgeListAlloc();
  kglEdgeListAddEdge(list, kglEdgeCreate(nullptr));
  kglShellAddEdgeList(shell, list);
  kglWireframe *wireframe = kglWireframeAlloc();
  kglShellAddWireframe(shell, wireframe);
  kglShellDestroy(shell);
  EXPECT_EQ(pools.outstanding(), 0);
  // The four remaining lists are markups, datum points, datum axes and datum coordinate systems.
  EXPECT_EQ(ticks, 3 + 4); // one per face, edge list and wireframe; one per remaining list
}

TEST_F(ShellTest, UnlinkedMembersOnlyLoseTheirNextLink) {
  kglShell *shell = kglShellAlloc(), *loose = kglShellAlloc();
  // Linked by hand with no region as container, so unlinking has no list to repair and must leave
  // the other shell alone.
  loose->next = shell;
  kglShellUnlink(loose);
  EXPECT_EQ(loose->next, nullptr);
  kglBody *body = kglBodyAlloc();
  kglBody *bodies = body; // a shape's body list
  // The owner is the address of the list head, so unlinking can write the body's successor, here
  // null, straight into the local variable.
  body->owner = &bodies;
  kglBodyUnlink(body);
  EXPECT_EQ(bodies, nullptr);
  EXPECT_EQ(body->owner, nullptr);
  kglShellDestroy(shell);
  kglShellDestroy(loose);
  kglBodyDestroy(body);
}

TEST_F(ShellTest, ListReversal) {
  kglRegion *regions[3];
  for (auto &r : regions) r = kglRegionAlloc();
  regions[0]->next = regions[1];
  regions[1]->next = regions[2];
  void *first = nullptr;
  // The new head comes back through the second argument, while the old head becomes the tail and
  // must end in null.
  kglListReverse(regions[0], &first);
  EXPECT_EQ(first, regions[2]);
  EXPECT_EQ(regions[2]->next, regions[1]);
  EXPECT_EQ(regions[0]->next, nullptr);
  kglFace *a = kglFaceAlloc(), *b = kglFaceAlloc();
  a->next = b;
  kglListReverse2(a, &first);
  EXPECT_EQ(first, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->next, nullptr);
  for (auto &r : regions) {
    // These links were made by hand, outside any container, so they are cleared and each region is
    // destroyed on its own.
    r->next = nullptr;
    kglRegionDestroy(r);
  }
  b->next = nullptr;
  kglFaceDestroy(a);
  kglFaceDestroy(b);
}
