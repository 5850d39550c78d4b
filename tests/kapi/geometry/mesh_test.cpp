// The meshes that geometry records hold: a body's LOD group in the shape's
// mesh group, copies and merges of it, appearances, and the meshes of faces,
// edges and planar markups under copies and transforms.
#include "kapi/geometry/kgl_test_util.h"
#include "kapp.h"
#include "kot.h"

using namespace kgltest;

namespace {

class MeshTest : public KglTest {
 protected:
  kotGroup *meshGroup = nullptr;
  kglBody *bodies = nullptr; // a shape's body list
  kappAppearance red{}, blue{};

  void SetUp() override {
    KglTest::SetUp();
    meshGroup = kotGroupCreate();
  }
  void TearDown() override { kotGroupDelete(meshGroup); }

  // Each mesh made here is a LOD group in this list, so a count of 0 after the records are
  // destroyed shows that they took their meshes with them.
  int lodGroupsInShape() {
    int n = 0;
    for (kotLodGroup *g = meshGroup->lodGroups; g; g = g->next) n++;
    return n;
  }

  // A LOD group in the shape holding one triangle at x offset x.
  kotLodGroup *triangleMesh(double x, kappAppearance *appearance) {
    // The LOD group is linked into the shape but belongs to no record yet. The caller hands it to
    // a body, face or edge, whose destruction then removes it.
    kotLodGroup *group = kotLodGroupCreate();
    kotGroupAddLodGroup(meshGroup, group);
    kotLod *lod = kotLodGroupGetLod(group, 0, -1, nullptr);
    kotObject *object = kotLodGetObject(lod, appearance, 0);
    kotVertex *v[3];
    float p[3][3] = {{(float)x, 0, 0}, {(float)x + 1, 0, 0}, {(float)x, 1, 0}};
    for (int i = 0; i < 3; i++)
      v[i] = kotGroupAddVertex(meshGroup, 0, p[i], nullptr, nullptr, nullptr);
    kotObjectAddTriangle(meshGroup, object, v[0], v[1], v[2]);
    return group;
  }

  static kotObject *firstObject(kotLodGroup *group) { return group->lods->objects; }
  static float firstX(kotLodGroup *group) {
    return firstObject(group)->triangles->vertices[0]->coord->position[0];
  }
};

} // namespace

TEST_F(MeshTest, BodyMeshIsMadeOnceAndDeletedWithTheBody) {
  kglBody *body = kglBodyAlloc();
  kotLodGroup *mesh = kglBodyGetMesh(meshGroup, body);
  EXPECT_EQ(kglBodyGetMesh(meshGroup, body), mesh);
  EXPECT_EQ(meshGroup->lodGroups, mesh);
  // Setting null does more than clear the field: the old LOD group is deleted from the shape as
  // well.
  kglBodySetMesh(body, nullptr);
  EXPECT_EQ(body->lodGroup, nullptr);
  EXPECT_EQ(lodGroupsInShape(), 0);
  body->lodGroup = triangleMesh(0, &red);
  kglBodyDestroy(body);
  EXPECT_EQ(lodGroupsInShape(), 0);
}

TEST_F(MeshTest, BodyCopyAndMergeCarryTheMesh) {
  kglBody *source = kglBodyAlloc(), *target = kglBodyAlloc();
  source->lodGroup = triangleMesh(0, &red);
  auto move = translation(5, 0, 0);
  kglBody *copy = kglBodyCopy(meshGroup, source, move.data());
  ASSERT_NE(copy->lodGroup, nullptr);
  EXPECT_EQ(firstX(copy->lodGroup), 5);
  kglBody *unplaced = kglBodyCopy(nullptr, source, nullptr);
  EXPECT_EQ(unplaced->lodGroup, nullptr); // no shape: no mesh
  kglBodyDestroy(unplaced);

  kglBodyMerge(meshGroup, target, source, nullptr, &blue); // target has none: takes the copy
  ASSERT_NE(target->lodGroup, nullptr);
  EXPECT_EQ(firstObject(target->lodGroup)->appearance, &blue);
  // Element 12 is the x translation of the body's own matrix. The merge has to place the mesh by
  // it in the copied triangles only, so the source's first vertex still reads 0 afterwards. The
  // target then has its earlier triangle and this one, 2 in all.
  source->matrix[12] = 2;
  kglBodyMerge(meshGroup, target, source, nullptr, &blue); // merged into the target's LOD
  int triangles = 0;
  for (kotObject *o = target->lodGroup->lods->objects; o; o = o->next)
    triangles += o->triangleCount;
  EXPECT_EQ(triangles, 2);
  EXPECT_EQ(firstX(source->lodGroup), 0); // the source is unchanged
  for (kglBody *b : {source, target, copy}) kglBodyDestroy(b);
}

TEST_F(MeshTest, AppearancesReachMeshesButNotWireframeObjects) {
  kglShell *shell = kglShellAlloc();
  kglFace *face = kglFaceAlloc();
  kglFaceSetMesh(face, triangleMesh(0, &red));
  kotLod *lod = face->mesh->lods;
  // Adds a second, empty object with the wireframe appearance to the same LOD, which the
  // recolouring of the body must pass over.
  kotLodGetObject(lod, &kappWireframe, 0);
  kglShellAddFace(shell, face);
  kglEdge *edge = kglEdgeCreate(nullptr);
  kglEdgeSetMesh(edge, triangleMesh(3, &red));
  kglEdgeList *list = kglEdgeListAlloc();
  kglEdgeListAddEdge(list, edge);
  kglShellAddEdgeList(shell, list);
  kglBody *body = kglBodyAlloc();
  kglRegionAddShell(kglBodyGetRegion(body, 0), shell);
  kglBodySetAppearance(body, &blue);
  EXPECT_EQ(face->appearance, &blue);
  // The whole && expression is the condition of the ?:, so the object with the triangle must be
  // blue and the empty one must still be wireframe.
  for (kotObject *o = lod->objects; o; o = o->next)
    EXPECT_EQ(o->appearance, o->key == 0 && o->triangleCount ? &blue : &kappWireframe);
  EXPECT_EQ(list->appearance, &blue);
  EXPECT_EQ(firstObject(edge->mesh)->appearance, &blue);
  kglBodyDestroy(body);
  EXPECT_EQ(lodGroupsInShape(), 0);
}

TEST_F(MeshTest, FaceAndEdgeCopiesCopyTheirMeshes) {
  kglFace *face = kglFaceAlloc();
  kglFaceSetMesh(face, triangleMesh(1, &red));
  kglEdge *edge = kglEdgeCreate(nullptr);
  kglEdgeSetMesh(edge, triangleMesh(2, &red));
  auto move = translation(10, 0, 0);
  // The face copy is moved, 1 + 10 = 11, while the edge copy gets no matrix and stays at 2. Each
  // copy has a LOD group of its own, so all four records must be released before the shape is
  // empty again.
  kglFace *faceCopy = kglFaceCopy(meshGroup, face, move.data());
  kglEdge *edgeCopy = kglEdgeCopy(meshGroup, edge, nullptr);
  EXPECT_EQ(firstX(faceCopy->mesh), 11);
  EXPECT_EQ(firstX(edgeCopy->mesh), 2);
  EXPECT_NE(edgeCopy->mesh, edge->mesh);
  kglFaceDestroy(face);
  kglFaceDestroy(faceCopy);
  kglEdgeRelease(edge);
  kglEdgeRelease(edgeCopy);
  EXPECT_EQ(lodGroupsInShape(), 0);
}

TEST_F(MeshTest, PlanarMarkupKeepsItsPlaneNormalThroughCopyAndTransform) {
  kglMarkup *markup = kglMarkupCreatePlanar(meshGroup);
  EXPECT_EQ(markup->flags, KGL_MARKUP_PLANAR);
  EXPECT_EQ(kglMarkupFindLod(markup, 0, 0), nullptr);
  // A new planar markup has no such LOD until it is asked for with a last argument of 1. From then
  // on a plain lookup with 0 finds the same one.
  kotLod *leaderLod = kglMarkupFindLod(markup, 0, 1);
  EXPECT_EQ(kglMarkupFindLod(markup, 0, 0), leaderLod);
  leaderLod->centre[2] = 1;
  leaderLod->hasCentre = 1;
  leaderLod->nearValue = 0;
  // A quarter turn about x and a translation: the normal turns, it does not move.
  double turn[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 7, 8, 9, 1};
  // The matrix takes z to its elements 8 to 10, (0, -1, 0), and that is the normal expected in the
  // copy. Were the normal treated as a point, the translation (7, 8, 9) would be added and give
  // (7, 7, 9). The source's LOD must keep its own normal.
  kglMarkup *copy = kglMarkupCopy(meshGroup, markup, turn);
  kotLod *copied = kglMarkupFindLod(copy, 0, 0);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->hasCentre, 1);
  EXPECT_NEAR(copied->centre[0], 0, 1e-7);
  EXPECT_NEAR(copied->centre[1], -1, 1e-7);
  EXPECT_NEAR(copied->centre[2], 0, 1e-7);
  EXPECT_EQ(leaderLod->centre[2], 1);
  kglMarkup *screen = kglMarkupCreateScreen(meshGroup);
  EXPECT_EQ(screen->flags, KGL_MARKUP_SCREEN);
  for (kglMarkup *m : {markup, copy, screen}) kglMarkupDestroy(m);
  EXPECT_EQ(lodGroupsInShape(), 0);
}

TEST_F(MeshTest, ShapeBoxOfBodiesWithoutGeometry) {
  double box[6];
  // On failure the box is still written, turned inside out: the low side holds KGL_NOT_SET and the
  // high side its negative.
  EXPECT_EQ(kglShapeGetBox(&bodies, 2, box), -1); // no bodies
  EXPECT_EQ(box[0], KGL_NOT_SET);
  EXPECT_EQ(box[3], -KGL_NOT_SET);
  kglBody *body = kglBodyAlloc();
  bodies = body;
  // The body is put in the list by hand, so its owner must point at the list head. Destroying the
  // body then unlinks it, which leaves bodies null at the end.
  body->owner = &bodies;
  int warnings = kpgWarningGetCount();
  EXPECT_EQ(kglShapeGetBox(&bodies, 2, box), -1); // nothing to box, and nothing to warn of
  EXPECT_EQ(kpgWarningGetCount(), warnings);
  EXPECT_EQ(box[0], KGL_NOT_SET);
  kglBodyDestroy(body);
  EXPECT_EQ(bodies, nullptr);
}
