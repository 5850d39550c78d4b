// The least forms of edges, edge lists, wireframes, faces, markups, line
// styles, surfaces and the scale and transform passes that the geometry
// records stand on.
#include "kapi/geometry/kgl_test_util.h"
#include "knrb.h"

using namespace kgltest;

namespace {

// An empty fixture: it only gives these tests a suite name of their own on top of KglTest.
class BoundaryTest : public KglTest {};

// Uniform scaling with the translation in elements 12 to 14, the layout TransformProduct reads
// through out + 12.
std::array<double, 16> scaling(double s) {
  return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
}

} // namespace

TEST_F(BoundaryTest, EdgeListsCountEveryAddAndRemoveEveryOccurrence) {
  PoolWatch pools;
  kglEdge *edge = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  // The test takes a hold of its own first. Two adds then raise the count from 1 to 3, and
  // removing both occurrences brings it back to 1 instead of freeing the edge.
  edge->useCount = 1;
  kglEdgeList *list = kglEdgeListAlloc();
  kglEdgeListAddEdge(list, edge);
  kglEdgeListAddEdge(list, edge);
  kglEdgeListAddEdge(list, nullptr);
  EXPECT_EQ(list->edgeCount, 2);
  EXPECT_EQ(edge->useCount, 3);
  for (int i = 0; i < 20; i++) kglEdgeListAddEdge(list, kglEdgeCreate(nullptr)); // past 16 slots
  kglEdgeListRemoveEdge(list, edge);
  EXPECT_EQ(list->edgeCount, 20);
  EXPECT_EQ(edge->useCount, 1);
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(0, nullptr, 0);
  kglEdgeListSetLineStyle(list, style);
  // Setting null is ignored, so the earlier style is still returned.
  kglEdgeListSetLineStyle(list, nullptr);
  EXPECT_EQ(kglEdgeListGetLineStyle(list), style);
  // The copy gets new edges, each held once by the copy alone, and does not take over the line
  // style.
  kglEdgeList *copy = kglEdgeListCopy(nullptr, list, nullptr);
  EXPECT_EQ(copy->lineStyle, nullptr);
  EXPECT_EQ(copy->edgeCount, 20);
  EXPECT_NE(copy->edges[0], list->edges[0]);
  EXPECT_EQ(copy->edges[0]->useCount, 1);
  kglEdgeListDestroy(copy);
  kglEdgeListDestroy(list);
  // This gives back the test's own hold. The list dropped its two when the edge was removed, and
  // it does not own the style, which is freed separately.
  kglEdgeRelease(edge);
  kglEdgeLineStyleFree(style);
  EXPECT_EQ(pools.outstanding(), 0);
}

// The wireframe marks an edge when it joins, and a marked edge is refused by this and any other
// wireframe. Repeats therefore change neither the edge count nor the use count.
TEST_F(BoundaryTest, WireframesTakeAnEdgeOnceAndCopyInBlocks) {
  PoolWatch pools;
  kglWireframe *wireframe = kglWireframeAlloc(), *other = kglWireframeAlloc();
  kglEdge *edge = kglEdgeCreate(nullptr);
  kglWireframeAddEdge(wireframe, edge);
  kglWireframeAddEdge(wireframe, edge);
  kglWireframeAddEdge(other, edge); // already in a wireframe
  EXPECT_EQ(wireframe->count, 1);
  EXPECT_EQ(other->count, 0);
  EXPECT_EQ(edge->useCount, 1);
  // With the first edge this makes 128, a full block, so the next add to the copy has to grow the
  // array.
  for (int i = 1; i < 128; i++) kglWireframeAddEdge(wireframe, kglEdgeCreate(nullptr));
  kglWireframe *copy = kglWireframeCopy(nullptr, wireframe, nullptr);
  EXPECT_EQ(copy->count, 128);
  EXPECT_EQ(copy->capacity, 0);
  // The new edges do not inherit the membership mark of their originals.
  EXPECT_EQ(copy->edges[0]->flags & KGL_EDGE_IN_WIREFRAME, 0);
  kglWireframeAddEdge(copy, kglEdgeCreate(nullptr)); // grows from 128 to 256 slots
  EXPECT_EQ(copy->count, 129);
  kglWireframeRemoveEdge(wireframe, edge); // frees it: the wireframe was its only holder
  EXPECT_EQ(wireframe->count, 127);
  // Copying an empty wireframe allocates no edge array.
  kglWireframe *empty = kglWireframeCopy(nullptr, other, nullptr);
  EXPECT_EQ(empty->edges, nullptr);
  for (kglWireframe *w : {wireframe, other, copy, empty}) kglWireframeDestroy(w);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, FaceLoopRules) {
  kglFace *face = kglFaceAlloc();
  // defaultLoop stays 1 for as long as the face has no loop with coedges.
  EXPECT_EQ(face->defaultLoop, 1);
  kglLoop *first = kglLoopAlloc(), *second = kglLoopAlloc();
  kglFaceAddLoop(face, first);
  // A second empty loop is refused with 9026 while no bounded loop is present. It is not linked,
  // so the same record can be offered again later.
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
  // An unlinked loop belongs to the test again. Once the bounded one has left, the face falls back
  // to its default loop.
  kglLoopUnlink(bounded);
  kglLoopUnlink(first);
  EXPECT_EQ(face->defaultLoop, 1);
  kglLoopDestroy(first);
  kglLoopDestroy(bounded);

  // The surface is made by hand from pool memory. The size is rounded up to whole 8-byte units, so
  // the last bytes of the record are covered.
  kglSurface *plane = static_cast<kglSurface *>(kpgPoolAlloc((sizeof(kglSurface) + 7) / 8, 1));
  plane->type = KGL_SURFACE_PLANE;
  plane->flags = KGL_SURFACE_PLANE_PENDING;
  kglFaceSetSurface(face, plane);
  EXPECT_EQ(plane->refCount, 1);
  // A plane that is still pending needs a boundary to be computed from, so a loop without coedges
  // is refused, here with 9027.
  kglLoop *empty = kglLoopAlloc();
  kglFaceAddLoop(face, empty);
  EXPECT_EQ(kpgErrorGetLastCode(), 9027);
  EXPECT_EQ(empty->face, nullptr);
  kglLoopDestroy(empty);
  kglFaceDestroy(face); // releases the surface
}

TEST_F(BoundaryTest, FaceCopyAndDestroy) {
  PoolWatch pools;
  kglFace *face = kglFaceAlloc();
  // The datum kind is carried into the copy, the flag bits are not.
  face->datumKind = 1;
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
  // The line starts at (1,0,0) and runs along y, so parameter 1 is (1,1,0), which the factor 2
  // takes to (2,2,0). Reading it through the copied loop shows that the matrix reaches the edge
  // curves.
  expectPoint(pointAt(copy->loops->coedges->edge->curve, 1).data(), 2, 2, 0);
  kglFaceDestroy(copy);
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}

// Two edges share one curve. A pass with a mark bit scales it on the first visit and skips it
// after that, so x goes from 1 to 3 and stays there. A pass of 0 leaves no mark and scales once
// per edge: 3 * 2 * 2 = 12.
TEST_F(BoundaryTest, FacePassesMoveASharedCurveOnce) {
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
  kglFaceScale(face, 2, 0); // bit 0: applies every time, per holder
  expectPoint(pointAt(curve, 0).data(), 12, 0, 0);
  auto move = translation(0, 1, 0);
  // This uses another mark bit, as the curve already carries KGL_PASS_OUTPUT and would be skipped
  // under it. The curve moves by 1 in y, not 2, although two edges hold it.
  kglFaceTransform(face, move.data(), 0x20000000);
  expectPoint(pointAt(curve, 0).data(), 12, 1, 0);
  kglFaceDestroy(face);
}

TEST_F(BoundaryTest, CurvePassesByType) {
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 0, 1, 0)};
  kglCurve *composite = kglCurveCreateComposite(2, members);
  kglCurveScale(composite, 2, KGL_PASS_OUTPUT);
  kglCurveScale(composite, 2, KGL_PASS_OUTPUT);
  // Parameter 2 is the end of the second member, (1,1,0), doubled once. The mark is kept on the
  // composite and not on its members.
  expectPoint(pointAt(composite, 2).data(), 2, 2, 0);
  EXPECT_EQ(members[0]->flags & KGL_PASS_OUTPUT, 0u);
  EXPECT_NE(composite->flags & KGL_PASS_OUTPUT, 0u);

  double knots[4] = {0, 0, 1, 1};
  // The points are homogeneous, with the weight last. Moving the second one by 1 in x must add 1 *
  // 2, so 2 becomes 4 and the weight stays 2.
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
  // The normal stays a unit vector, while axisX takes the factor 3 and with it the size of the
  // circle.
  expectPoint(conic->axisZ, 0, 0, 1); // renormalised
  expectPoint(conic->axisX, 3, 0, 0);

  // An unknown type is reported, with 9059 by the transform and 9058 by the scale, and still gets
  // marked. The scale uses a second mark bit, or it would be skipped as already done. The record
  // lives on the stack, so it is left out of the releases below.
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
  // The last argument decides how the axis behaves: with 0 it is a pure direction and keeps its
  // length, with 1 it is a vector whose length follows the scale. The point moves in both.
  kglDatumAxis *direction = kglDatumAxisCreate(p, a, 0);
  kglDatumAxis *vector = kglDatumAxisCreate(p, a, 1);
  auto five = scaling(5);
  kglDatumAxisTransform(direction, five.data(), 0);
  kglDatumAxisTransform(vector, five.data(), 0);
  expectPoint(direction->point, 5, 0, 0);
  expectPoint(direction->axis, 0, 0, 1);
  expectPoint(vector->axis, 0, 0, 5);
  kglDatumAxisScale(direction, 2, KGL_PASS_OUTPUT);
  // The repeat under the same mark changes nothing, so the point goes from 5 to 10 and not to 20.
  kglDatumAxisScale(direction, 2, KGL_PASS_OUTPUT);
  expectPoint(direction->point, 10, 0, 0);
  expectPoint(direction->axis, 0, 0, 1);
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
  // The order shows in the translation: moving by (1,2,3) and then doubling gives (2,4,6), while
  // the other order would leave (1,2,3).
  kglTransformMultiply(out, a.data(), b.data()); // a first, then b
  expectPoint(out + 12, 2, 4, 6);
  EXPECT_EQ(out[0], 2);
  auto aliased = a;
  // Output and first input are the same array, so the product must not overwrite elements it has
  // yet to read.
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
  kglMarkupAddPointLeader(markup, 0, 0, nullptr, 2, leader);
  auto m = scaling(3);
  // The factor 3 reaches the anchor (1 to 3), the leader size (2 to 6) and the leader points. The
  // source keeps its values, so the copy has point arrays of its own.
  kglMarkup *copy = kglMarkupCopy(nullptr, markup, m.data());
  EXPECT_EQ(copy->leaderCount, 2);
  EXPECT_EQ(copy->point[0], 3);
  EXPECT_EQ(copy->leaders[0].size, 6);
  EXPECT_EQ(copy->leaders[1].size, 0); // a size of 0 stays 0
  expectPoint(copy->leaders[0].points[1], 3, 3, 0);
  expectPoint(markup->leaders[0].points[1], 1, 1, 0);
  EXPECT_EQ(copy->leaders[0].end1Type, 2);
  kglMarkupDestroy(copy);

  markup->flags = (markup->flags & ~KGL_MARKUP_DRAW_MASK) | KGL_MARKUP_SCREEN;
  kglMarkupScale(markup, 10, KGL_PASS_OUTPUT); // screen markups are only marked by the pass
  EXPECT_EQ(markup->point[0], 1);
  EXPECT_NE(markup->flags & KGL_PASS_OUTPUT, 0u);
  // A pass with the other bit does scale a screen markup, taking the point from 1 to 10.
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
  // The comparison gives 0 for equal and 1 for different. It is not an ordering, so it cannot be
  // used for sorting.
  EXPECT_EQ(kglEdgeLineStyleCompare(a, a), 0);
  EXPECT_EQ(kglEdgeLineStyleCompare(a, b), 0);
  EXPECT_EQ(kglEdgeLineStyleCompare(a, c), 1);
  EXPECT_EQ(kglEdgeLineStyleCompare(a, nullptr), 1);
  b->thickness = 1;
  EXPECT_EQ(kglEdgeLineStyleCompare(a, b), 1);
  EXPECT_EQ(kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 7), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9067);
  kglEdgeLineStyle *plain = kglEdgeLineStyleCreate(0, nullptr, 0);
  EXPECT_FLOAT_EQ(plain->thickness, 0.088f);
  EXPECT_EQ(plain->flags, 0);
  kglEdgeLineStyleList *list = kglEdgeLineStyleListCreate();
  // The styles are linked by hand at the tail. With an empty list the tail is null, so the first
  // style becomes the head.
  for (kglEdgeLineStyle *s : {a, b, c}) {
    s->list = list;
    (list->tail ? list->tail->next : list->head) = s;
    list->tail = s;
  }
  kglEdgeLineStyleFree(b); // leaves the list
  EXPECT_EQ(a->next, c);
  // This frees a and c, which are still listed; plain was never in the list and is freed by
  // itself.
  kglEdgeLineStyleListFree(list);
  kglEdgeLineStyleFree(plain);
}

TEST_F(BoundaryTest, SurfacesHeldByHundredsOfFacesLiveToTheLastRelease) {
  PoolWatch pools;
  kglSurface *surface = static_cast<kglSurface *>(kpgPoolAlloc((sizeof(kglSurface) + 7) / 8, 1));
  // 300 holders are more than an 8-bit count could keep, so a narrow reference count would release
  // the surface too early.
  std::vector<kglFace *> faces(300);
  for (kglFace *&face : faces) {
    face = kglFaceAlloc();
    kglFaceSetSurface(face, surface);
  }
  EXPECT_EQ(surface->refCount, 300);
  kglSurfaceScale(surface, 2, KGL_PASS_OUTPUT);
  EXPECT_EQ(surface->flags, 0u); // no type data: skipped and not marked
  EXPECT_EQ(kglSurfaceCopy(surface, nullptr), nullptr);
  for (int i = 0; i < 299; i++) kglFaceDestroy(faces[i]);
  EXPECT_EQ(surface->refCount, 1);
  kglFaceDestroy(faces[299]);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(BoundaryTest, FaceTessellationIsNotBuiltYet) {
  kglFace *face = kglFaceAlloc();
  EXPECT_EQ(kglFaceTessellate(nullptr, face, 1), nullptr); // no surface: nothing to do
  kglSurface *surface = static_cast<kglSurface *>(kpgPoolAlloc((sizeof(kglSurface) + 7) / 8, 1));
  kglFaceSetSurface(face, surface);
  // The count is taken after the first call, so the one expected warning belongs to the call that
  // has a surface.
  int warnings = kpgWarningGetCount();
  EXPECT_EQ(kglFaceTessellate(nullptr, face, 1), nullptr);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 1);
  kglFaceDestroy(face);
}
