// The boundary records: edges, edge lists and wireframes, line styles, loops
// and faces, with the scale and transform passes through them and the passes
// over curves, datums and markups.
#include "kapi/geometry/kgl_test_util.h"
#include "ikgl.h"
#include "kapp.h"
#include "knrb.h"
#include "kot.h"

using namespace kgltest;

namespace {

// The fixture adds nothing to KglTest; it only names the suite.
class BoundaryTest : public KglTest {};

// Row-vector layout: the factors are on the diagonal, and elements 12 to 14, the translation, stay
// zero.
std::array<double, 16> scaling(double s) {
  return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
}

} // namespace

TEST_F(BoundaryTest, EdgeListsCountEveryAddAndRemoveEveryOccurrence) {
  PoolWatch pools;
  kglEdge *edge = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  // A new edge counts no holders. Setting 1 stands for the test's own hold, which keeps the edge
  // alive when the list lets go of both its entries.
  edge->useCount = 1;
  kglEdgeList *list = kglEdgeListAlloc();
  kglEdgeListAddEdge(list, edge);
  kglEdgeListAddEdge(list, edge);
  // A null edge is skipped and leaves no gap: the count stays at 2.
  kglEdgeListAddEdge(list, nullptr);
  EXPECT_EQ(list->edgeCount, 2);
  EXPECT_EQ(edge->useCount, 3);
  for (int i = 0; i < 20; i++) kglEdgeListAddEdge(list, kglEdgeCreate(nullptr)); // past 16 slots
  // Removal takes out both entries and returns one use for each, so the count falls from 3 to 1
  // and the 20 other edges remain.
  kglEdgeListRemoveEdge(list, edge);
  EXPECT_EQ(list->edgeCount, 20);
  EXPECT_EQ(edge->useCount, 1);
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(0, nullptr, 0);
  kglEdgeListSetLineStyle(list, style);
  // Passing null does not clear the style; the list keeps the one it has.
  kglEdgeListSetLineStyle(list, nullptr);
  EXPECT_EQ(kglEdgeListGetLineStyle(list), style);
  kglEdgeList *copy = kglEdgeListCopy(nullptr, list, nullptr);
  // The style is not carried into the copy, and the copied edges are new records with a single
  // holder.
  EXPECT_EQ(copy->lineStyle, nullptr);
  EXPECT_EQ(copy->edgeCount, 20);
  EXPECT_NE(copy->edges[0], list->edges[0]);
  EXPECT_EQ(copy->edges[0]->useCount, 1);
  kglEdgeListDestroy(copy);
  kglEdgeListDestroy(list);
  kglEdgeRelease(edge);
  // The list does not own its style, so the test frees it once the list is gone.
  kglEdgeLineStyleFree(style);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, WireframesTakeAnEdgeOnceAndCopyInBlocks) {
  PoolWatch pools;
  kglWireframe *wireframe = kglWireframeAlloc(), *other = kglWireframeAlloc();
  kglEdge *edge = kglEdgeCreate(nullptr);
  // Joining sets KGL_EDGE_IN_WIREFRAME on the edge, and that mark turns away the repeat here and
  // the second wireframe below. The use count therefore rises only once.
  kglWireframeAddEdge(wireframe, edge);
  kglWireframeAddEdge(wireframe, edge);
  kglWireframeAddEdge(other, edge); // already in a wireframe
  EXPECT_EQ(wireframe->count, 1);
  EXPECT_EQ(other->count, 0);
  EXPECT_EQ(edge->useCount, 1);
  // Edge number 128 fills the block exactly. The copy then has no free slot, and the next add must
  // enlarge its array before it writes.
  for (int i = 1; i < 128; i++) kglWireframeAddEdge(wireframe, kglEdgeCreate(nullptr));
  kglWireframe *copy = kglWireframeCopy(nullptr, wireframe, nullptr);
  EXPECT_EQ(copy->count, 128);
  EXPECT_EQ(copy->capacity, 0);
  EXPECT_EQ(copy->edges[0]->flags & KGL_EDGE_IN_WIREFRAME, 0);
  kglWireframeAddEdge(copy, kglEdgeCreate(nullptr)); // grows from 128 to 256 slots
  EXPECT_EQ(copy->count, 129);
  kglWireframeRemoveEdge(wireframe, edge); // frees it: the wireframe was its only holder
  EXPECT_EQ(wireframe->count, 127);
  // The source here never took an edge, so there is nothing to allocate for the copy.
  kglWireframe *empty = kglWireframeCopy(nullptr, other, nullptr);
  EXPECT_EQ(empty->edges, nullptr);
  for (kglWireframe *w : {wireframe, other, copy, empty}) kglWireframeDestroy(w);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, FaceLoopRules) {
  kglFace *face = kglFaceAlloc();
  // A new face counts as having the default boundary, the whole surface, until a loop with coedges
  // joins.
  EXPECT_EQ(face->defaultLoop, 1);
  kglLoop *first = kglLoopAlloc(), *second = kglLoopAlloc();
  kglFaceAddLoop(face, first);
  // The refusal leaves second unlinked and the face as it was, which is why the same loop can be
  // added again further down.
  kglFaceAddLoop(face, second);
  EXPECT_EQ(kpgErrorGetLastCode(), 9026);
  EXPECT_EQ(second->face, nullptr);
  EXPECT_EQ(face->defaultLoop, 1);
  kglLoop *bounded = kglLoopAlloc();
  kglLoopAddCoedge(bounded, kglCoedgeAlloc());
  kglFaceAddLoop(face, bounded);
  EXPECT_EQ(face->defaultLoop, 0);
  kglFaceAddLoop(face, second); // empty loops are fine once a bounded one is in
  EXPECT_EQ(second->face, face);
  kglLoopDestroy(second);
  // Unlinking returns ownership to the test. The bounded loop goes first and leaves an empty one
  // behind; after both are gone the face reports its default boundary again.
  kglLoopUnlink(bounded);
  kglLoopUnlink(first);
  EXPECT_EQ(face->defaultLoop, 1);
  kglLoopDestroy(first);
  kglLoopDestroy(bounded);

  // Without an origin the plane is created pending: its frame is to be worked out later from the
  // boundary of the face. An empty loop offers no boundary, hence the refusal with 9027.
  kglSurface *plane = kglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr);
  kglFaceSetSurface(face, plane);
  EXPECT_EQ(plane->refCount, 1);
  kglLoop *empty = kglLoopAlloc();
  kglFaceAddLoop(face, empty);
  EXPECT_EQ(kpgErrorGetLastCode(), 9027);
  EXPECT_EQ(empty->face, nullptr);
  // The refused loop never became part of the face, so destroying the face would not free it.
  kglLoopDestroy(empty);
  kglFaceDestroy(face); // releases the surface
}

TEST_F(BoundaryTest, FaceCopyAndDestroy) {
  PoolWatch pools;
  kglFace *face = kglFaceAlloc();
  face->datumKind = 1;
  // This bit is set only to show that the copy does not inherit it, while datumKind does carry
  // over.
  face->flags = 0x10;
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(kglEdgeCreate(line(1, 0, 0, 0, 1, 0)), 1, nullptr));
  kglFaceAddLoop(face, loop);
  auto m = scaling(2);
  kglFace *copy = kglFaceCopy(nullptr, face, m.data());
  EXPECT_EQ(copy->datumKind, 1);
  EXPECT_EQ(copy->flags, 0u);
  EXPECT_EQ(copy->defaultLoop, 0);
  ASSERT_NE(copy->loops, nullptr);
  EXPECT_EQ(copy->loops->face, copy);
  // The original point at parameter 1 is (1,0,0) + (0,1,0) = (1,1,0); doubled, it is (2,2,0).
  expectPoint(pointAt(copy->loops->coedges->edge->curve, 1).data(), 2, 2, 0);
  kglFaceDestroy(copy);
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, FacePassesMoveASharedCurveOnce) {
  // One curve is held by two edges, so the face pass meets it twice. The mark bit stored on the
  // curve is what keeps a marked pass from moving it a second time.
  kglCurve *curve = line(1, 0, 0, 1, 0, 0);
  kglFace *face = kglFaceAlloc();
  kglLoop *loop = kglLoopAlloc();
  for (int i = 0; i < 2; i++)
    kglLoopAddCoedge(loop, kglCoedgeCreate(kglEdgeCreate(curve), 1, nullptr));
  kglFaceAddLoop(face, loop);
  kglFaceScale(face, 3, KGL_PASS_OUTPUT);
  expectPoint(pointAt(curve, 0).data(), 3, 0, 0);
  kglFaceScale(face, 3, KGL_PASS_OUTPUT);
  expectPoint(pointAt(curve, 0).data(), 3, 0, 0);
  // With no mark to test, both edges apply the factor: 3 * 2 * 2 = 12.
  kglFaceScale(face, 2, 0); // bit 0: applies every time, per holder
  expectPoint(pointAt(curve, 0).data(), 12, 0, 0);
  auto move = translation(0, 1, 0);
  // A fresh bit is needed, as the curve still carries KGL_PASS_OUTPUT from the scaling. One move
  // of 1 in y shows that the new bit is honoured too.
  kglFaceTransform(face, move.data(), 0x20000000);
  expectPoint(pointAt(curve, 0).data(), 12, 1, 0);
  kglFaceDestroy(face);
}

TEST_F(BoundaryTest, CurvePassesByType) {
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 0, 1, 0)};
  kglCurve *composite = kglCurveCreateComposite(2, members);
  kglCurveScale(composite, 2, KGL_PASS_OUTPUT);
  kglCurveScale(composite, 2, KGL_PASS_OUTPUT);
  // Two members of length 1 give the composite a range of 0 to 2. Its end (1,1,0) is doubled once,
  // since the second call finds the mark on the composite.
  expectPoint(pointAt(composite, 2).data(), 2, 2, 0);
  EXPECT_EQ(members[0]->flags & KGL_PASS_OUTPUT, 0u);
  EXPECT_NE(composite->flags & KGL_PASS_OUTPUT, 0u);

  double knots[4] = {0, 0, 1, 1};
  // Each row is x, y, z and weight, with the coordinates already multiplied by the weight. A move
  // of 1 in x therefore adds the weight 2 to the second point and gives 4.
  double points[2][4] = {{0, 0, 0, 1}, {2, 4, 6, 2}};
  knrbCurve *nurbs = knrbCurveCreate(2, 4, knots, 2, points, 1, 0);
  ASSERT_NE(nurbs, nullptr);
  kglCurve *n = kglCurveCreateNurb(nurbs);
  auto move = translation(1, 0, 0);
  kglCurveTransform(n, move.data(), 0);
  const double *p = nurbs->polygon->points[1];
  double expected[4] = {4, 4, 6, 2};
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(p[i], expected[i]) << i;

  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, nrm[3] = {0, 0, 1};
  kglCurve *circle = kglCurveCreateCircle(c, x, nullptr, nrm, 1);
  auto grow = scaling(3);
  kglCurveTransform(circle, grow.data(), 0);
  auto *conic = static_cast<kglConicData *>(circle->data);
  expectPoint(conic->axisZ, 0, 0, 1); // renormalised
  // The radius lives in the length of axisX, so that vector must grow to 3 while the normal is
  // brought back to length 1.
  expectPoint(conic->axisX, 3, 0, 0);

  // Type 14 is unknown to both passes. Each reports its own code and the transform still marks the
  // record, so a repeat of that pass would not report again. The scale needs a different bit to
  // get past the mark.
  kglCurve bad{};
  bad.type = 14;
  bad.data = &bad; // any data: the type is what is unknown
  kglCurveTransform(&bad, move.data(), KGL_PASS_OUTPUT);
  EXPECT_EQ(kpgErrorGetLastCode(), 9059);
  EXPECT_NE(bad.flags & KGL_PASS_OUTPUT, 0u);
  kglCurveScale(&bad, 2, 0x20000000);
  EXPECT_EQ(kpgErrorGetLastCode(), 9058);
  for (kglCurve *k : {composite, n, circle}) kglCurveRelease(k);
}

TEST_F(BoundaryTest, DatumPassesKeepDirectionsAndScaleLengths) {
  double p[3] = {1, 0, 0}, a[3] = {0, 0, 1};
  // The two axes differ just in the last argument. Under the factor 5 the one made with 0 keeps
  // its unit axis, and the one made with 1 grows to length 5.
  kglDatumAxis *direction = kglDatumAxisCreate(p, a, 0);
  kglDatumAxis *vector = kglDatumAxisCreate(p, a, 1);
  auto five = scaling(5);
  kglDatumAxisTransform(direction, five.data(), 0);
  kglDatumAxisTransform(vector, five.data(), 0);
  expectPoint(direction->point, 5, 0, 0);
  expectPoint(direction->axis, 0, 0, 1);
  expectPoint(vector->axis, 0, 0, 5);
  kglDatumAxisScale(direction, 2, KGL_PASS_OUTPUT);
  // The second call is stopped by the mark, so the point ends at 5 * 2 = 10.
  kglDatumAxisScale(direction, 2, KGL_PASS_OUTPUT);
  expectPoint(direction->point, 10, 0, 0);
  expectPoint(direction->axis, 0, 0, 1);
  // The final 1 makes the axes lengths rather than directions, so scaling by 2 doubles axisX.
  kglDatumCsys *csys = kglDatumCsysCreate(p, a, nullptr, a, 1);
  kglDatumCsysScale(csys, 2, 0);
  expectPoint(csys->axisX, 0, 0, 2);
  kglDatumPoint *point = kglDatumPointCreate(p);
  kglDatumPointScale(point, 4, 0);
  expectPoint(point->point, 4, 0, 0);
  kglDatumAxisDestroy(direction);
  kglDatumAxisDestroy(vector);
  kglDatumCsysDestroy(csys);
  kglDatumPointDestroy(point);
}

TEST_F(BoundaryTest, TransformProduct) {
  auto a = translation(1, 2, 3), b = scaling(2);
  double out[16];
  // The translation row shows the order: (1,2,3) is doubled because the scaling is applied after
  // the move.
  kglTransformMultiply(out, a.data(), b.data()); // a first, then b
  expectPoint(out + 12, 2, 4, 6);
  EXPECT_EQ(out[0], 2);
  auto aliased = a;
  // Writing into the first operand must give the same product as a separate output array.
  kglTransformMultiply(aliased.data(), aliased.data(), b.data());
  for (int i = 0; i < 16; i++) EXPECT_EQ(aliased[i], out[i]);
  std::array<double, 16> odd = a;
  odd[3] = 7; // a stray column 3 is ignored and written back as (0, 0, 0, 1)
  kglTransformMultiply(out, odd.data(), b.data());
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[15], 1);
}

TEST_F(BoundaryTest, MarkupsCopyTransformAndScreenPass) {
  PoolWatch pools;
  kglMarkup *markup = kglMarkupCreate();
  EXPECT_EQ(markup->flags, 0x50000u);
  markup->flags |= KGL_MARKUP_POINT_SET;
  markup->point[0] = 1;
  double leader[2][3] = {{0, 0, 0}, {1, 1, 0}};
  kglLeader *l = kglMarkupAddPointLeader(markup, 1, 2, nullptr, 2, leader);
  l->size = 2;
  // This leader has no size and its first end type is 0, in contrast to the leader above, so the
  // copy can be checked for both.
  kglMarkupAddPointLeader(markup, 0, 0, nullptr, 2, leader);
  auto m = scaling(3);
  // The matrix is applied to the copy alone. Lengths such as the leader size follow the factor as
  // the points do: 2 * 3 = 6.
  kglMarkup *copy = kglMarkupCopy(nullptr, markup, m.data());
  EXPECT_EQ(copy->leaderCount, 2);
  EXPECT_EQ(copy->point[0], 3);
  EXPECT_EQ(copy->leaders[0].size, 6);
  EXPECT_EQ(copy->leaders[1].size, 0); // a size of 0 stays 0
  expectPoint(copy->leaders[0].points[1], 3, 3, 0);
  expectPoint(markup->leaders[0].points[1], 1, 1, 0);
  EXPECT_EQ(copy->leaders[0].end1Type, 2);
  kglMarkupDestroy(copy);

  // The draw bits are cleared before the new kind is set, so the old kind cannot mix with it.
  markup->flags = (markup->flags & ~KGL_MARKUP_DRAW_MASK) | KGL_MARKUP_SCREEN;
  kglMarkupScale(markup, 10, KGL_PASS_OUTPUT); // screen markups are only marked by the pass
  EXPECT_EQ(markup->point[0], 1);
  EXPECT_NE(markup->flags & KGL_PASS_OUTPUT, 0u);
  // The output pass has marked the markup without moving it. A pass under the other bit is not
  // held back and takes the point from 1 to 10.
  kglMarkupScale(markup, 10, 0x20000000);
  EXPECT_EQ(markup->point[0], 10);
  markup->flags &= ~KGL_MARKUP_DRAW_MASK; // back to floating: the text union is a text again
  kglMarkupDestroy(markup);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, LineStylesCompareByValue) {
  float dash[2] = {2.66f, 2.66f}, dot[2] = {0.66f, 0.66f};
  kglEdgeLineStyle *a = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 2);
  kglEdgeLineStyle *b = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 2);
  kglEdgeLineStyle *c = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dot, 2);
  EXPECT_EQ(kglEdgeLineStyleCompare(a, a), 0);
  EXPECT_EQ(kglEdgeLineStyleCompare(a, b), 0);
  EXPECT_EQ(kglEdgeLineStyleCompare(a, c), 1);
  EXPECT_EQ(kglEdgeLineStyleCompare(a, nullptr), 1);
  // One changed field is enough to make two otherwise equal styles differ.
  b->thickness = 1;
  EXPECT_EQ(kglEdgeLineStyleCompare(a, b), 1);
  // A pattern of 7 entries is too long and gives null with 9067; six are accepted in
  // LineStyleListKeepsOneRecordPerLook.
  EXPECT_EQ(kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 7), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9067);
  kglEdgeLineStyle *plain = kglEdgeLineStyleCreate(0, nullptr, 0);
  EXPECT_FLOAT_EQ(plain->thickness, 0.088f);
  EXPECT_EQ(plain->flags, 0);
  kglEdgeLineStyleList *list = kglEdgeLineStyleListCreate();
  // The list is built by hand: the first style becomes the head because the tail is still null,
  // and each later one hangs on the previous tail.
  for (kglEdgeLineStyle *s : {a, b, c}) {
    s->list = list;
    (list->tail ? list->tail->next : list->head) = s;
    list->tail = s;
  }
  // Freeing a listed style must first join its neighbours, or a->next would point at released
  // memory when the list is freed.
  kglEdgeLineStyleFree(b); // leaves the list
  EXPECT_EQ(a->next, c);
  kglEdgeLineStyleListFree(list);
  kglEdgeLineStyleFree(plain);
}

TEST_F(BoundaryTest, SurfacesHeldByHundredsOfFacesLiveToTheLastRelease) {
  PoolWatch pools;
  double origin[3] = {0, 0, 0};
  kglSurface *surface = kglSurfaceCreatePlane(origin, nullptr, nullptr, nullptr);
  // The number is chosen above 255, beyond the range of an 8-bit counter.
  std::vector<kglFace *> faces(300);
  for (kglFace *&face : faces) {
    face = kglFaceAlloc();
    kglFaceSetSurface(face, surface);
  }
  EXPECT_EQ(surface->refCount, 300);
  kglSurfaceScale(surface, 2, KGL_PASS_OUTPUT);
  // This plane has type data, so the pass applies and leaves its mark.
  EXPECT_NE(surface->flags & KGL_PASS_OUTPUT, 0u);
  for (int i = 0; i < 299; i++) kglFaceDestroy(faces[i]);
  // With 299 faces gone the surface is still held by the last one, whose release frees it.
  EXPECT_EQ(surface->refCount, 1);
  kglFaceDestroy(faces[299]);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, FaceTessellationLeavesNothingWhenTheGridFails) {
  PoolWatch pools;
  kotGroup *group = kotGroupCreate();
  kglFace *face = kglFaceAlloc();
  // Without a surface the call returns before it has made anything.
  EXPECT_EQ(kglFaceTessellate(group, face, 1), nullptr); // no surface: nothing to do
  double origin[3] = {0, 0, 0};
  kglFaceSetSurface(face, kglSurfaceCreatePlane(origin, nullptr, nullptr, nullptr));
  EXPECT_EQ(kglFaceTessellate(group, face, 1), nullptr); // a face without loops fails
  // The failure must be undone in both places: no mesh on the face and no LOD group in the group,
  // or a later caller would find a half-built mesh.
  EXPECT_EQ(face->mesh, nullptr);
  EXPECT_EQ(group->lodGroups, nullptr); // the new LOD group went again
  kglFaceDestroy(face);
  kotGroupDelete(group);
  EXPECT_EQ(pools.outstanding(), 0);
}

// ---------------------------------------------------------------------------
// Line styles
// ---------------------------------------------------------------------------

TEST_F(BoundaryTest, LineStyleListKeepsOneRecordPerLook) {
  float dash[2] = {2.66f, 2.66f}, dot[2] = {0.66f, 0.66f}, six[6] = {1, 2, 3, 4, 5, 6};
  // A custom style needs its pattern, so a null pointer is refused just like a length that is too
  // large.
  EXPECT_EQ(kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, nullptr, 2), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9067);
  kglEdgeLineStyle *full = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, six, 6);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(kglEdgeLineStyleGetPatternLength(full), 6);
  EXPECT_EQ(kglEdgeLineStyleGetPattern(full)[5], 6);

  kglEdgeLineStyleList *list = kglEdgeLineStyleListCreate();
  kglEdgeLineStyle *a = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 2);
  kglEdgeLineStyle *b = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dot, 2);
  // The add returns the style to use from then on. A new look is linked and returned; for a look
  // already listed the earlier record comes back.
  EXPECT_EQ(kglEdgeLineStyleListAdd(list, a), a);
  EXPECT_EQ(kglEdgeLineStyleListAdd(list, b), b);
  EXPECT_EQ(kglEdgeLineStyleListAdd(list, a), a); // itself: nothing changes
  EXPECT_EQ(list->head, a);
  EXPECT_EQ(list->tail, b);
  // Equal but for the flags: the listed one is used and the new one stays out.
  kglEdgeLineStyle *again = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 2);
  // The value equals the default, but setting it still raises flag 0x1. The styles now differ in
  // their flags alone, which the comparison leaves out.
  kglEdgeLineStyleSetThickness(again, 0.088f);
  EXPECT_EQ(again->flags, 0x1);
  EXPECT_EQ(kglEdgeLineStyleListAdd(list, again), a);
  EXPECT_EQ(again->list, nullptr);
  // The list did not take this one, so the test has to free it.
  kglEdgeLineStyleFree(again);
  EXPECT_EQ(kglEdgeLineStyleListAdd(nullptr, a), nullptr);
  EXPECT_EQ(kglEdgeLineStyleListAdd(list, nullptr), nullptr);

  // 0x101 is cut to its low byte, 1. Both listed styles are custom, and the search returns the
  // first of them.
  EXPECT_EQ(kglEdgeLineStyleListFind(list, 0x101), a); // the low byte
  EXPECT_EQ(kglEdgeLineStyleListFind(list, 2), nullptr);

  // Freeing the tail, then appending: the new style follows the new tail.
  kglEdgeLineStyleFree(b);
  EXPECT_EQ(list->tail, a);
  kglEdgeLineStyleListAppend(list, full);
  EXPECT_EQ(a->next, full);
  EXPECT_EQ(list->tail, full);
  // Unlinking takes a style out without freeing it. Taking out the last one must reset both head
  // and tail, so that the next append starts the list again.
  kglEdgeLineStyleUnlink(a);
  kglEdgeLineStyleUnlink(full);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  kglEdgeLineStyleListAppend(list, full);
  EXPECT_EQ(list->head, full);
  // This one is unlinked and the list would not free it.
  kglEdgeLineStyleFree(a);
  kglEdgeLineStyleListFree(list); // frees full
}

TEST_F(BoundaryTest, LineStyleSettersMarkTheirFields) {
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(0, nullptr, 0);
  // A start or end style of 0 raises no flag, and the value is judged after the cut to one byte,
  // so 0x100 counts as 0 too.
  kglEdgeLineStyleSetStartStyle(style, 0);
  kglEdgeLineStyleSetEndStyle(style, 0x100); // low byte 0
  EXPECT_EQ(style->flags, 0);
  kglEdgeLineStyleSetStartOffset(style, 1.5f);
  kglEdgeLineStyleSetEndOffset(style, 2.5f);
  kglEdgeLineStyleSetStartStyle(style, 3);
  kglEdgeLineStyleSetEndStyle(style, 4);
  kglEdgeLineStyleSetOpacity(style, 0.5f);
  // The five setters together give 0x3e. Bit 0x1 is missing because the thickness was never set,
  // although it has its default value.
  EXPECT_EQ(style->flags, 0x2 | 0x4 | 0x8 | 0x10 | 0x20);
  EXPECT_EQ(kglEdgeLineStyleGetStartOffset(style), 1.5f);
  EXPECT_EQ(kglEdgeLineStyleGetEndOffset(style), 2.5f);
  EXPECT_EQ(kglEdgeLineStyleGetStartStyle(style), 3);
  EXPECT_EQ(kglEdgeLineStyleGetEndStyle(style), 4);
  EXPECT_EQ(kglEdgeLineStyleGetOpacity(style), 0.5f);
  EXPECT_EQ(kglEdgeLineStyleGetThickness(style), 0.088f);
  EXPECT_EQ(kglEdgeLineStyleGetType(style), 0);
  kglEdgeLineStyle *nan = kglEdgeLineStyleCreate(0, nullptr, 0);
  // A NaN never equals itself, so a field-by-field comparison would call the record different from
  // itself. Comparing the same pointer must answer before the fields are looked at; two separate
  // records with NaN do differ.
  kglEdgeLineStyleSetOpacity(nan, NAN);
  EXPECT_EQ(kglEdgeLineStyleCompare(nan, nan), 0); // the same record
  kglEdgeLineStyle *nan2 = kglEdgeLineStyleCreate(0, nullptr, 0);
  kglEdgeLineStyleSetOpacity(nan2, NAN);
  EXPECT_EQ(kglEdgeLineStyleCompare(nan, nan2), 1);
  for (kglEdgeLineStyle *s : {style, nan, nan2}) kglEdgeLineStyleFree(s);
}

// ---------------------------------------------------------------------------
// Edges
// ---------------------------------------------------------------------------

TEST_F(BoundaryTest, EdgeLifecycles) {
  PoolWatch pools;
  kglEdgeRelease(kglEdgeCreate(line(0, 0, 0, 1, 0, 0))); // never counted: the first release frees
  EXPECT_EQ(pools.outstanding(), 0);

  kglEdge *edge = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  kglEdgeList *list = kglEdgeListAlloc();
  kglWireframe *wireframe = kglWireframeAlloc();
  // The list and the wireframe each take a hold, so the count is 2. Leaving the wireframe returns
  // one, and the edge lives on in the list.
  kglEdgeListAddEdge(list, edge);
  kglWireframeAddEdge(wireframe, edge);
  kglWireframeRemoveEdge(wireframe, edge); // one release: the list still holds it
  EXPECT_EQ(edge->useCount, 1);
  EXPECT_NE(edge->flags & KGL_EDGE_IN_WIREFRAME, 0); // removal keeps the mark
  kglEdgeListDestroy(list); // the last holder: frees the edge and its curve
  kglWireframeDestroy(wireframe);
  EXPECT_EQ(pools.outstanding(), 0);

  // Hundreds of holders keep it alive to the last release.
  edge = kglEdgeCreate(nullptr);
  list = kglEdgeListAlloc();
  // The same edge is added 300 times and gets a use for each. The direct releases below then take
  // 299 of them away behind the list's back.
  for (int i = 0; i < 300; i++) kglEdgeListAddEdge(list, edge);
  for (int i = 0; i < 299; i++) kglEdgeRelease(edge);
  EXPECT_EQ(edge->useCount, 1);
  // Emptying the list by hand is needed: its destroy call would otherwise release an edge that is
  // already freed.
  list->edgeCount = 0; // the list no longer holds them
  kglEdgeRelease(edge);
  kglEdgeListDestroy(list);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, EdgeMeshesCollapseCoincidentPoints) {
  kotGroup *group = kotGroupCreate();
  struct Case {
    const char *name;
    std::vector<std::array<double, 3>> points;
    // For a mesh that is made, the number of points left after neighbouring repeats are merged.
    // The polyline then has one segment fewer, which is what the loop below counts.
    int vertices; // 0: no mesh
    bool reported;
  };
  // Two coincident ends give no mesh and no message, while three such points or a NaN are reported
  // with 9025. The repeat inside shrinks four points to three, so two segments are expected.
  const Case cases[] = {
      {"two coincident", {{1, 1, 1}, {1, 1, 1 + 1e-12}}, 0, false},
      {"three coincident", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0, true},
      {"a line", {{0, 0, 0}, {1, 0, 0}}, 2, false},
      {"a repeat inside", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 3, false},
      {"not finite", {{0, 0, 0}, {NAN, 0, 0}}, 0, true},
  };
  kappAppearance *red = kappAppearanceCreate();
  for (const Case &c : cases) {
    // Cleared for each case, so that an unreported one reads 0 and not the code of the case before
    // it.
    kpgErrorClearLast();
    kglEdge *edge = kglEdgeCreate(nullptr);
    kglEdgeList *list = kglEdgeListAlloc();
    // The edge is never added to this list. The list only supplies the appearance for the mesh.
    list->appearance = red;
    kotLodGroup *mesh =
        ikglEdgeMeshFromPoints(group, list, edge, (int)c.points.size(),
                               reinterpret_cast<const double(*)[3]>(c.points.data()));
    EXPECT_EQ(kpgErrorGetLastCode(), c.reported ? 9025 : 0) << c.name;
    if (c.vertices == 0) {
      EXPECT_EQ(mesh, nullptr) << c.name;
      EXPECT_EQ(edge->mesh, nullptr) << c.name;
    } else {
      ASSERT_NE(mesh, nullptr) << c.name;
      EXPECT_EQ(edge->mesh, mesh) << c.name;
      kotObject *object = mesh->lods->objects;
      EXPECT_EQ(object->appearance, red) << c.name;
      int lines = 0;
      // The segments of a polyline are chained through ordered.
      for (kotLine *l = object->polylines->first; l; l = l->ordered) lines++;
      EXPECT_EQ(lines, c.vertices - 1) << c.name;
      EXPECT_EQ(mesh->group, group) << c.name;
    }
    kglEdgeListDestroy(list);
    kglEdgeRelease(edge);
  }
  // Without an edge list the shared default appearance is used.
  kglEdge *edge = kglEdgeCreate(nullptr);
  const double ends[2][3] = {{0, 0, 0}, {0, 0, 1}};
  kotLodGroup *mesh = ikglEdgeMeshFromPoints(group, nullptr, edge, 2, ends);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->lods->objects->appearance, ikglDefaultAppearance());
  // The edge has no curve to build from, so this call can succeed only by returning the mesh it
  // already has.
  EXPECT_EQ(kglEdgeCreateMesh(group, nullptr, edge), mesh); // made once
  kglEdgeRelease(edge);
  kotGroupDelete(group);
  // Freed after the group, whose mesh objects point to it.
  kappAppearanceFree(red);
}

TEST_F(BoundaryTest, EdgeMeshesFromCurves) {
  kotGroup *group = kotGroupCreate();
  kglEdge *bare = kglEdgeCreate(nullptr);
  kpgErrorClearLast();
  EXPECT_EQ(kglEdgeCreateMesh(group, nullptr, bare), nullptr); // no curve: no message
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
  // The pointer starts out as a non-null value, so the check below shows that a failed call resets
  // it and leaves the caller nothing to free.
  double(*points)[3] = reinterpret_cast<double(*)[3]>(group);
  EXPECT_EQ(kglEdgeGetPoints(bare, &points), -1);
  EXPECT_EQ(points, nullptr);
  // A line tessellates to its two ends: one polyline of one segment.
  kglEdge *edge = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  double(*ends)[3] = nullptr;
  // The return value is the number of points. The array passes to the caller, who releases it with
  // std::free.
  EXPECT_EQ(kglEdgeGetPoints(edge, &ends), 2);
  ASSERT_NE(ends, nullptr);
  expectPoint(ends[1], 1, 0, 0);
  std::free(ends);
  kotLodGroup *mesh = kglEdgeCreateMesh(group, nullptr, edge);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(edge->mesh, mesh);
  EXPECT_NE(mesh->lods->objects->polylines, nullptr);
  kglEdgeRelease(edge);
  kglEdgeRelease(bare);
  kotGroupDelete(group);
}

TEST_F(BoundaryTest, WireframesTakeTheDrawableEdgesOfFaces) {
  PoolWatch pools;
  kotGroup *group = kotGroupCreate();
  double at[3] = {1, 2, 3};
  // Both edges have a curve that is a single point. Only the second gets a mesh, and that makes it
  // drawable.
  kglEdge *point = kglEdgeCreate(kglCurveCreateDegenerate(at));
  kglEdge *drawnPoint = kglEdgeCreate(kglCurveCreateDegenerate(at));
  const double ends[2][3] = {{0, 0, 0}, {0, 0, 1}};
  ikglEdgeMeshFromPoints(group, nullptr, drawnPoint, 2, ends);
  kglEdge *straight = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  kglLoop *loop = kglLoopAlloc();
  // The four coedges cover the choices: a bare point is skipped, a point with a mesh and a real
  // line are taken, and a coedge without an edge is passed over. The cast gives the list one
  // element type.
  for (kglEdge *e : {point, drawnPoint, straight, (kglEdge *)nullptr})
    kglLoopAddCoedge(loop, kglCoedgeCreate(e, 1, nullptr));
  kglFace *face = kglFaceAlloc();
  kglFaceAddLoop(face, loop);
  kglWireframe *wireframe = kglWireframeAlloc();
  kglWireframeAddFaceEdges(wireframe, face);
  ASSERT_EQ(wireframe->count, 2);
  EXPECT_EQ(wireframe->edges[0], drawnPoint);
  EXPECT_EQ(wireframe->edges[1], straight);
  // The loop holds the same edges as the face, and their membership marks keep the count at 2.
  kglWireframeAddLoopEdges(wireframe, loop); // each edge joins once
  EXPECT_EQ(wireframe->count, 2);
  kglWireframeDestroy(wireframe);
  kglFaceDestroy(face);
  kotGroupDelete(group);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, ReservedWireframeSlots) {
  PoolWatch pools;
  kglWireframe *wireframe = kglWireframeAlloc();
  // A reserve sets an exact capacity of 3. The fourth add finds it full and grows it by one step:
  // 3 + 128 = 131.
  kglEdgeArrayReserve(wireframe, 3);
  EXPECT_EQ(wireframe->capacity, 3);
  for (int i = 0; i < 5; i++) kglWireframeAddEdge(wireframe, kglEdgeCreate(nullptr));
  EXPECT_EQ(wireframe->capacity, 131); // one step of 128 past the reserve
  // A further reserve is added to the capacity and not to the 5 edges in use: 131 + 10 = 141.
  kglEdgeArrayReserve(wireframe, 10);
  EXPECT_EQ(wireframe->capacity, 141);
  kglWireframe *grown = kglWireframeAlloc();
  kglWireframeAddEdge(grown, kglEdgeCreate(nullptr));
  // Here no capacity was set before, so the reserve counts from the one edge present: 1 + 4 = 5.
  // The six adds that follow pass this limit and have to grow the array again.
  kglEdgeArrayReserve(grown, 4);
  EXPECT_EQ(grown->capacity, 5);
  for (int i = 0; i < 6; i++) kglWireframeAddEdge(grown, kglEdgeCreate(nullptr));
  EXPECT_EQ(grown->count, 7);
  kglWireframeDestroy(wireframe);
  kglWireframeDestroy(grown);
  EXPECT_EQ(pools.outstanding(), 0);
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

namespace {

// Takes the start of each coedge's primary parameter curve in loop order. For a closed loop of
// straight pieces these starts are its corners, and their order shows the direction of travel.
std::vector<std::array<double, 3>> corners(const kglLoop *loop) {
  std::vector<std::array<double, 3>> out;
  for (const kglCoedge *c = loop->coedges; c; c = c->next)
    out.push_back(pointAt(c->primaryPSCurve, 0));
  return out;
}

} // namespace

TEST_F(BoundaryTest, DefaultRectangleFollowsTheSurfaceSense) {
  PoolWatch pools;
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  kglFace *face = kglFaceAlloc();
  kglLoop *loop = kglLoopAlloc();
  // With no surface there is no parameter range to outline, so the call fails and leaves the loop
  // empty.
  EXPECT_EQ(kglLoopCreateDefault(face, loop), -1); // no surface
  EXPECT_EQ(loop->coedges, nullptr);
  kglSurface *plane = kglSurfaceCreatePlane(origin, x, y, nullptr);
  // The unequal ranges, u from 1 to 2 and v from 3 to 5, tell the two parameters apart in the
  // expected corners.
  double u[2] = {1, 2}, v[2] = {3, 5};
  kglSurfaceSetRange(plane, u, v);
  kglFaceSetSurface(face, plane);
  ASSERT_EQ(kglLoopCreateDefault(face, loop), 0);
  using P = std::vector<std::array<double, 3>>;
  // On the forward surface the rectangle leaves (1,3) along v, which is clockwise in the u-v
  // plane.
  EXPECT_EQ(corners(loop), (P{{1, 3, 0}, {1, 5, 0}, {2, 5, 0}, {2, 3, 0}}));
  const kglCoedge *first = loop->coedges;
  // A default boundary has parameter curves but no 3-D edges. Parameter 1 of the first curve is
  // the second corner, so the pieces meet end to start.
  EXPECT_EQ(first->edge, nullptr);
  EXPECT_EQ(first->edgeSense, 1);
  EXPECT_EQ(first->primaryPSCurve->count, 1);
  expectPoint(pointAt(first->primaryPSCurve, 1).data(), 1, 5, 0);
  kglLoopDestroy(loop);

  // Reversing the surface turns the direction round: from the same first corner the loop now runs
  // along u, which is counterclockwise.
  kglSurfaceReverse(plane);
  loop = kglLoopAlloc();
  kglLoopCreateDefault(face, loop);
  EXPECT_EQ(corners(loop), (P{{1, 3, 0}, {2, 3, 0}, {2, 5, 0}, {1, 5, 0}}));
  kglLoopDestroy(loop);
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, ReversingALoopTwiceIsTheIdentity) {
  PoolWatch pools;
  kglLoop *loop = kglLoopAlloc();
  kglCurve *shared = line(0, 0, 0, 1, 0, 0);
  // The three coedges cover separate cases: a and c share a parameter curve, b has no edge but
  // carries a secondary curve, and c has an edge without a curve.
  kglCoedge *a = kglCoedgeCreate(kglEdgeCreate(line(0, 0, 0, 1, 0, 0)), 1, shared);
  kglCoedge *b = kglCoedgeCreate(nullptr, 1, line(1, 0, 0, 0, 1, 0));
  kglCoedge *c = kglCoedgeCreate(kglEdgeCreate(nullptr), 0, shared);
  kglCoedgeSetSecondaryCurve(b, line(5, 5, 0, 1, 0, 0));
  for (kglCoedge *e : {a, b, c}) kglLoopAddCoedge(loop, e);
  int warnings = kpgWarningGetCount();
  // Reversal turns the chain a, b, c into c, b, a and flips the edge sense of each coedge that has
  // an edge. The curve shared by a and c is flipped twice and ends up forward, which the two
  // warnings report.
  kglLoopReverse(loop);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 2); // the shared curve, once per use
  EXPECT_EQ(loop->coedges, c);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->edgeSense, 0);
  EXPECT_EQ(b->edgeSense, 1); // no edge
  EXPECT_EQ(c->edgeSense, 1);
  EXPECT_EQ(kglCurveIsForward(b->primaryPSCurve), 0);
  EXPECT_EQ(kglCurveIsForward(b->secondaryPSCurve), 0);
  EXPECT_EQ(kglCurveIsForward(shared), 1); // toggled twice
  // A second reversal must bring back the order, the senses and the curve directions.
  kglLoopReverse(loop);
  EXPECT_EQ(loop->coedges, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(a->edgeSense, 1);
  EXPECT_EQ(c->edgeSense, 0);
  EXPECT_EQ(kglCurveIsForward(b->primaryPSCurve), 1);
  EXPECT_EQ(kglCurveIsForward(b->secondaryPSCurve), 1);
  kglLoopClearSecondaryCurves(loop);
  // Only the secondary curve goes; the primary one is still held by the coedge until the loop is
  // destroyed.
  EXPECT_EQ(b->secondaryPSCurve, nullptr);
  kglLoopDestroy(loop);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, LoopsLeavingAFace) {
  PoolWatch pools;
  double origin[3] = {0, 0, 0};
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, kglSurfaceCreatePlane(origin, nullptr, nullptr, nullptr));
  kglLoop *one = kglLoopAlloc(), *two = kglLoopAlloc();
  kglLoopAddCoedge(one, kglCoedgeAlloc());
  kglLoopAddCoedge(two, kglCoedgeAlloc());
  kglFaceAddLoop(face, one);
  kglFaceAddLoop(face, two);
  // The flag is set by hand, as these coedges have no curves to take a range from. A range taken
  // from the loops no longer holds once a loop leaves, so the destroy call has to clear it.
  face->surface->flags |= KGL_SURFACE_RANGE_FROM_LOOPS;
  kglLoopDestroy(one);
  EXPECT_EQ(face->surface->flags & KGL_SURFACE_RANGE_FROM_LOOPS, 0u);
  // The second loop still bounds the face. The default boundary returns when that one is gone as
  // well.
  EXPECT_EQ(face->defaultLoop, 0);
  kglLoopDestroy(two);
  EXPECT_EQ(face->defaultLoop, 1);

  // A coedge added to another loop moves there; a chain moves whole.
  kglLoop *from = kglLoopAlloc();
  kglCoedge *c1 = kglCoedgeAlloc(), *c2 = kglCoedgeAlloc();
  kglLoopAddCoedge(from, c1);
  kglLoopAddCoedge(from, c2);
  kglLoop *to = kglLoopAlloc();
  // Adding c2 elsewhere must take it out of its old chain, or two loops would own the same coedge
  // and both would free it.
  kglLoopAddCoedge(to, c2);
  EXPECT_EQ(from->coedges, c1);
  EXPECT_EQ(c1->next, nullptr);
  EXPECT_EQ(c2->loop, to);
  kglLoopAddCoedge(from, kglCoedgeAlloc());
  // The first coedge brings the ones after it along, each with its loop pointer changed. The old
  // loop is left empty but still has to be destroyed.
  kglLoop *made = kglLoopCreateFromCoedges(from->coedges);
  EXPECT_EQ(from->coedges, nullptr);
  EXPECT_EQ(made->coedges, c1);
  EXPECT_NE(c1->next, nullptr);
  EXPECT_EQ(c1->next->loop, made);
  for (kglLoop *l : {from, to, made}) kglLoopDestroy(l);
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}

// ---------------------------------------------------------------------------
// Faces
// ---------------------------------------------------------------------------

TEST_F(BoundaryTest, PlaneFromABoundary) {
  double origin[3] = {0, 0, 0};
  kglSurface *plane = kglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr);
  // A closed outline repeats its first point at the end, so five points describe the four corners.
  const double rectangle[5][3] = {{1, 1, 0}, {3, 1, 0}, {3, 2, 0}, {1, 2, 0}, {1, 1, 0}};
  ASSERT_EQ(kglPlaneFromPoints(plane, 5, rectangle), 0);
  auto *frame = static_cast<kglPlaneData *>(plane->data);
  expectPoint(frame->origin, 1, 1, 0);
  // The chord from (1,1,0) to (3,2,0) is (2,1,0), of length sqrt(5). axisY gets that same length
  // at a right angle to it.
  expectPoint(frame->axisX, 2, 1, 0); // the diagonal: the longest chord
  expectPoint(frame->normal, 0, 0, 1);
  EXPECT_NEAR(kmdVectorLength(frame->axisY), std::sqrt(5.0), 1e-12);
  EXPECT_NEAR(kmdVectorDot(frame->axisY, frame->axisX), 0, 1e-12);
  EXPECT_EQ(plane->flags & KGL_SURFACE_PLANE_PENDING, 0u);

  kglSurface *pending = kglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr);
  const double collinear[5][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0}};
  // Points on one line leave the normal undetermined. The call returns -1, writes nothing to the
  // frame and keeps the plane pending, so it can be tried again with other points.
  EXPECT_EQ(kglPlaneFromPoints(pending, 5, collinear), -1);
  EXPECT_NE(pending->flags & KGL_SURFACE_PLANE_PENDING, 0u);
  expectPoint(static_cast<kglPlaneData *>(pending->data)->axisX, 0, 0, 0); // unchanged
  const double onePoint[5][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  EXPECT_EQ(kglPlaneFromPoints(pending, 5, onePoint), -1);

  // The face check computes a pending plane from the edges of its boundary;
  // until curve tessellation is built it cannot, and says so.
  kglFace *face = kglFaceAlloc();
  // From here the face holds the pending plane and releases it, so just the other plane is
  // released by hand below.
  kglFaceSetSurface(face, pending);
  EXPECT_EQ(kglFaceCheck(face), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9063);
  kglFace *bare = kglFaceAlloc();
  EXPECT_EQ(kglFaceCheck(bare), -1); // no surface
  kglFaceDestroy(face);
  kglFaceDestroy(bare);
  kglSurfaceRelease(plane);
  (void)origin;
}

TEST_F(BoundaryTest, AFailedSurfaceSwapRestoresEverything) {
  PoolWatch pools;
  double origin[3] = {0, 0, 0};
  kglFace *face = kglFaceAlloc();
  kglSurface *first = kglSurfaceCreatePlane(origin, nullptr, nullptr, nullptr);
  kglSurface *second = kglSurfaceCreateSphere(origin, nullptr, nullptr, nullptr, 1);
  kglFaceSetSurface(face, first);
  EXPECT_EQ(kglFaceSwapSurfaces(face), -1); // no secondary surface
  kglFaceSetSecondarySurface(face, second);
  // The pointers are kept outside the coedges so that the state after the failed swap can be
  // compared with the one before it.
  kglCurve *p[4], *s[4];
  kglLoop *loops[2] = {kglLoopAlloc(), kglLoopAlloc()};
  for (int i = 0; i < 4; i++) {
    p[i] = line(i, 0, 0, 1, 0, 0);
    s[i] = line(0, i, 0, 0, 1, 0);
    kglCoedge *c = kglCoedgeCreate(nullptr, 1, p[i]);
    if (i != 3) kglCoedgeSetSecondaryCurve(c, s[i]); // the last coedge cannot swap
    // i / 2 puts coedges 0 and 1 in the first loop and 2 and 3 in the second. The one that cannot
    // swap is thus met last, after three others.
    kglLoopAddCoedge(loops[i / 2], c);
  }
  kglFaceAddLoop(face, loops[0]);
  kglFaceAddLoop(face, loops[1]);
  // A swap exchanges the two surfaces and both parameter curves of each coedge. When the fourth
  // coedge has no secondary curve, the surfaces and the other curves must all be back in place, or
  // curves would be paired with the wrong surface.
  EXPECT_EQ(kglFaceSwapSurfaces(face), -1);
  EXPECT_EQ(face->surface, first);
  EXPECT_EQ(face->secondarySurface, second);
  // The index runs on across both loops, matching the order in which the curves were made.
  int i = 0;
  for (kglLoop *loop : loops)
    for (kglCoedge *c = loop->coedges; c; c = c->next, i++) {
      EXPECT_EQ(c->primaryPSCurve, p[i]) << i;
      EXPECT_EQ(c->secondaryPSCurve, i == 3 ? nullptr : s[i]) << i;
    }
  // Supplying the missing curve lets the same call succeed. It also hands s[3] to the coedge,
  // which then releases it with the face.
  kglCoedgeSetSecondaryCurve(loops[1]->coedges->next, s[3]);
  EXPECT_EQ(kglFaceSwapSurfaces(face), 0);
  EXPECT_EQ(face->surface, second);
  EXPECT_EQ(loops[1]->coedges->next->primaryPSCurve, s[3]);
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, NurbsFormOfAFace) {
  PoolWatch pools;
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  kglFace *face = kglFaceAlloc();
  EXPECT_EQ(kglFaceCreateNurbsForm(face), -1); // no surface
  kglSurface *cylinder = kglSurfaceCreateCylinder(origin, x, nullptr, z, 2, 3);
  kglFaceSetSurface(face, cylinder);
  // The NURBS twin goes into the secondary slot and the cylinder stays the primary surface. The
  // face is the twin's only holder.
  ASSERT_EQ(kglFaceCreateNurbsForm(face), 0);
  kglSurface *twin = face->secondarySurface;
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->type, KGL_SURFACE_NURB);
  EXPECT_EQ(twin->refCount, 1);
  // A second call succeeds without building anew: the same twin must still be there.
  EXPECT_EQ(kglFaceCreateNurbsForm(face), 0); // already there
  EXPECT_EQ(face->secondarySurface, twin);
  EXPECT_EQ(kglFaceCreateNurbsTrims(face), 0); // no coedges to convert
  kglFaceClearSecondary(face);
  EXPECT_EQ(face->secondarySurface, nullptr);

  // A face bounded by parameter curves gets them carried onto the twin.
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(nullptr, 1, line(0, 0, 0, 1, 0, 0)));
  kglFaceAddLoop(face, loop);
  ASSERT_EQ(kglFaceCreateNurbsForm(face), 0);
  ASSERT_NE(face->secondarySurface, nullptr);
  ASSERT_NE(loop->coedges->secondaryPSCurve, nullptr);
  // Existing secondary curves are not replaced. The call fails, so they have to be cleared before
  // new ones can be made.
  EXPECT_EQ(kglFaceMakeSecondaryCurves(face), -1); // they are there already
  kglFaceClearSecondary(face);

  // A NURBS primary converts its parameter curves in place.
  kglFaceSetSurface(face, kglSurfaceToNurb(cylinder));
  EXPECT_EQ(kglFaceCreateNurbsTrims(face), 0);
  // With a NURBS primary surface no twin is needed, and the line in the primary slot is itself
  // replaced by a NURBS curve.
  EXPECT_EQ(loop->coedges->primaryPSCurve->type, KGL_CURVE_NURB);
  kglFaceClearSecondary(nullptr);
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, SurfaceRangeFromLoops) {
  double origin[3] = {0, 0, 0};
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, kglSurfaceCreatePlane(origin, nullptr, nullptr, nullptr));
  // The range is already that of the whole surface, so this counts as success.
  EXPECT_EQ(kglFaceSetSurfaceRangeFromLoops(face), 0); // a default face: nothing to do
  kglLoop *inner = kglLoopAlloc();
  // The face gets an inner loop and no outer one. An inner loop bounds a hole, so it gives no
  // outer range, and the call fails with 9028 without setting the flag.
  inner->type = KGL_LOOP_INNER;
  kglLoopAddCoedge(inner, kglCoedgeCreate(nullptr, 1, line(0, 0, 0, 1, 0, 0)));
  kglFaceAddLoop(face, inner);
  EXPECT_EQ(kglFaceSetSurfaceRangeFromLoops(face), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9028);
  EXPECT_EQ(face->surface->flags & KGL_SURFACE_RANGE_FROM_LOOPS, 0u);
  // Setting the flag by hand makes the same call succeed at once, which shows that it is tested
  // before the loops are looked at.
  face->surface->flags |= KGL_SURFACE_RANGE_FROM_LOOPS;
  EXPECT_EQ(kglFaceSetSurfaceRangeFromLoops(face), 0); // already taken
  // A value of 1 gives bits 0 and 1, and a value of 2 clears bit 1 but keeps bit 0. A null face is
  // ignored.
  kglFaceSetFlag(face, 1);
  EXPECT_EQ(face->flags, 0x3u);
  kglFaceSetFlag(face, 2);
  EXPECT_EQ(face->flags, 0x1u);
  kglFaceSetFlag(nullptr, 1);
  kglFaceDestroy(face);
}

TEST_F(BoundaryTest, ParameterCurvesFollowAParameterSpaceMatrix) {
  PoolWatch pools;
  kglFace *face = kglFaceAlloc();
  kglLoop *loop = kglLoopAlloc();
  const double pts[3][3] = {{1, 2, 0}, {3, 4, 0}, {5, 7, 0}};
  kglCurve *ps = kglCurveCreatePslist(3, pts);
  double c[3] = {1, 2, 0}, x[3] = {1, 0, 0}, n[3] = {0, 0, 1};
  kglCurve *arc = kglCurveCreateCircle(c, x, nullptr, n, 1);
  kglCurve *edgeCurve = line(1, 2, 3, 1, 0, 0);
  // The point list is the primary curve and the circle the secondary one, so the pass has to reach
  // both slots. The edge curve is in model space and must be left alone.
  kglCoedge *coedge = kglCoedgeCreate(kglEdgeCreate(edgeCurve), 1, ps);
  kglCoedgeSetSecondaryCurve(coedge, arc);
  kglLoopAddCoedge(loop, coedge);
  kglFaceAddLoop(face, loop);
  double m[16];
  kglTransformIdentity(m);
  // The matrix exchanges u and v, so (1,2) becomes (2,1) and (5,7) becomes (7,5).
  kglTransformSwapUV(m);
  kglFaceTransformParamCurves(face, m);
  expectPoint(pointAt(ps, 0).data(), 2, 1, 0);
  expectPoint(pointAt(ps, 2).data(), 7, 5, 0);
  // The centre (1,2) moves to (2,1) and axisX from (1,0) to (0,1), so the point at parameter 0 is
  // (2,1) + (0,1) = (2,2).
  expectPoint(pointAt(arc, 0).data(), 2, 2, 0);
  auto *conic = static_cast<kglConicData *>(arc->data);
  // The swapped axes are (0,1,0) and (1,0,0), and their cross product is (0,0,-1). Keeping the old
  // normal would leave the frame left-handed.
  expectPoint(conic->axisZ, 0, 0, -1);                // rebuilt from the swapped axes
  expectPoint(pointAt(edgeCurve, 0).data(), 1, 2, 3); // 3-D curves stay
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}
