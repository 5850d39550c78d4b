// The assembly geometry adders: containers made on first use, the current
// selection stamped on records, edge lists and loose mesh objects matched by
// it, coordinates in output units and turned Y-up, merged child shapes, the
// pruning of LOD groups, the object transforms and the size of a shape.
#include <cmath>
#include <string>

#include "kapi/libkpg/kpg_capture.h"
#include "kapp.h"
#include "kot.h"
#include "kvf_fixture.h"

namespace {

// Builds small assemblies record by record through the geometry adders and inspects the resulting
// tree of shape, body, region and shell. Each test opens a file from recipe keys, sets the
// selection in it (appearance, line style, entity attributes, keys) and then adds to the node; the
// adders read that selection from the file, so it has to be set before the call it is meant for.
// The same file settings decide how coordinates are scaled and turned. Later tests cover pruning,
// merging child shapes, the size of a shape and bad vertices.
class Adders : public KvfTest {
 protected:
  kvfFile *file = nullptr;
  kvfAssembly *node = nullptr;
  kappAppearance red{}, blue{};

  void SetUp() override {
    KvfTest::SetUp();
    node = kvfAssemblyCreate();
  }
  void TearDown() override {
    kvfAssemblyFreeTree(node); // the node with its children
    KvfTest::TearDown();
  }

  // The recipe has to be in place before the file is made, because the file takes its up axis and
  // scale from it. A failed assertion leaves only this helper, not the test.
  void open(const std::vector<std::string> &keys) {
    recipe(keys);
    file = make();
    ASSERT_NE(file, nullptr);
  }

  // Writes into the file's entity scope, whose values the adders copy to new records. A value
  // stays set for all later additions of the test until it is replaced.
  void setEntity(const char *name, const char *value) {
    kpgAttributeListSetValue(&file->scopes[2], kpgAttributeNameIntern(name, 1),
                             kpgStringIntern(value, 1));
  }

  kglEdge *lineEdge(double x) {
    double p[3] = {x, 0, 0}, d[3] = {1, 0, 0};
    return kglEdgeCreate(kglCurveCreateLine(p, d));
  }

  // Valid only once an adder has made the containers, as the shape of a fresh node is null. It
  // follows the first entry of every level.
  kglShell *shell() { return node->shape->bodies->regions->shells; }

  int faces() {
    int n = 0;
    for (kglFace *f = shell()->faces; f; f = f->next) n++;
    return n;
  }

  // Goes through the file's adder, so the position is subject to the file's scale and turn like
  // that of any other vertex.
  kotVertex *vertex(float x, float y, float z) {
    float p[3] = {x, y, z};
    return kvfAssemblyAddVertex(file, node, 0, p, nullptr, nullptr, nullptr);
  }
};

int edgeLists(const kglShell *shell) {
  int n = 0;
  for (const kglEdgeList *l = shell->edgeLists; l; l = l->next) n++;
  return n;
}

} // namespace

TEST_F(Adders, FirstRecordMakesShapeBodyRegionShell) {
  open({});
  file->lodKind = 3;
  file->lodKey = 9;
  file->regionKey = 4;
  file->shellKey = 5;
  file->currentAppearance = &red;
  setEntity("Layer", "7");
  double p[3] = {1, 2, 3};
  kglDatumPoint *datum = kglDatumPointCreate(p);
  // The record has its own "Layer" before it is added, so the entity's "7" must not replace it.
  // "Colour" is missing on the record and is filled in from the entity.
  kpgAttributeListSetValue(&datum->attributes, kpgAttributeNameIntern("Layer", 1),
                           kpgStringIntern("own", 1));
  setEntity("Colour", "green");
  kvfAssemblyAddDatumPoint(file, node, datum);
  ASSERT_NE(node->shape, nullptr);
  kglBody *body = node->shape->bodies;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->next, nullptr);
  EXPECT_EQ(body->bodyType, 3);
  EXPECT_EQ(body->key, 9);
  EXPECT_EQ(body->regions->key, 4);
  EXPECT_EQ(body->regions->shells->key, 5);
  EXPECT_EQ(shell()->datumPoints, datum);
  EXPECT_EQ(datum->appearance, &red);
  EXPECT_STREQ(kvfAttributeListGetFirstValue(&datum->attributes, "Layer"), "own"); // kept
  EXPECT_STREQ(kvfAttributeListGetFirstValue(&datum->attributes, "Colour"), "green");
  // Asking again finds the shell just made instead of creating a second one.
  EXPECT_EQ(kvfAssemblyGetShell(file, node), shell());
}

TEST_F(Adders, YUpTurnAndScale) {
  open({"rot=2", "scale=10"});
  ASSERT_EQ(file->upAxis, 2);
  ASSERT_EQ(file->scale, 10);
  float p[3] = {1, 2, 3}, n[3] = {0, 1, 0};
  // A vertex turns from (x, y, z) to (x, z, -y) and is then scaled: (1, 2, 3) gives (10, 30, -20).
  // The normal (0, 1, 0) turns the same way to (0, 0, -1) but keeps its length.
  kotVertex *v = kvfAssemblyAddVertex(file, node, KOT_FORMAT_NORMAL, p, n, nullptr, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->coord->position[0], 10);
  EXPECT_EQ(v->coord->position[1], 30);
  EXPECT_EQ(v->coord->position[2], -20);
  EXPECT_EQ(v->values[0], 0);
  EXPECT_EQ(v->values[1], 0);
  EXPECT_EQ(v->values[2], -1);
  EXPECT_EQ(p[1], 2); // the caller's values stay
  // Whole records turn the other way round: (x, y, z) to (x, -z, y), scaled.
  double q[3] = {1, 2, 3};
  kglDatumPoint *datum = kglDatumPointCreate(q);
  kvfAssemblyAddDatumPoint(file, node, datum);
  EXPECT_EQ(datum->point[0], 10);
  EXPECT_EQ(datum->point[1], -30);
  EXPECT_EQ(datum->point[2], 20);
  // The record is marked as transformed by the adder, so a second call changes nothing; a repeated
  // turn and scale would give (100, -200, -300).
  kvfFileTransformDatumPoint(file, datum); // once per record
  EXPECT_EQ(datum->point[1], -30);
  float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  // Text axes turn like vertices but, unlike normals, are scaled as well: y (0, 1, 0) becomes (0,
  // 0, -10).
  kvfAssemblyAddText(file, node, v, x, y, "A");
  kotText *text = kvfAssemblyGetMeshObject(file, node)->texts;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->xAxis[0], 10);
  EXPECT_EQ(text->yAxis[2], -10);
}

TEST_F(Adders, ObjectTransformsScaleOnlyOrLeaveAlone) {
  open({"scale=10"});
  ASSERT_NE(file->upAxis, 2);
  double p[3] = {1, 2, 3}, d[3] = {0, 0, 1};
  kglCurve *curve = kglCurveCreateLine(p, d);
  kvfFileTransformCurve(file, curve);
  // The second call must have no effect. At parameter 1 the line is at z = 3 * 10 + 1 * 10 = 40,
  // which shows that the start and the direction are each scaled exactly once.
  kvfFileTransformCurve(file, curve);
  double at[3];
  kglCurveGetPoint(curve, 1, at);
  EXPECT_EQ(at[0], 10);
  EXPECT_EQ(at[2], 40);
  kglCurveRelease(curve);
  // Null is accepted by both calls and leaves nothing to do.
  kvfFileTransformCurve(file, nullptr);
  kvfFileTransformFace(file, nullptr);
  // A file made from an empty recipe has no active scaling, so the object keeps both its point and
  // the flags it was created with.
  recipe({});
  kvfFile *plain = make();
  ASSERT_FALSE(plain->scaleFlags & KVF_SCALE_ACTIVE);
  kglDatumAxis *axis = kglDatumAxisCreate(p, d, 1);
  kvfFileTransformDatumAxis(plain, axis);
  EXPECT_EQ(axis->point[0], 1);
  EXPECT_EQ(axis->flags, 1u); // not even marked
  kglDatumAxisDestroy(axis);
}

TEST_F(Adders, EdgeListsMatchAppearanceAttributesAndLineStyle) {
  open({});
  file->currentAppearance = &red;
  float dash[2] = {1, 1};
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 2);
  // The same content at a different address, to show that styles are compared by value and not by
  // pointer.
  kglEdgeLineStyle *same = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 2);
  kglEdgeLineStyle *other = kglEdgeLineStyleCreate(0, nullptr, 0);
  file->currentLineStyle = style;
  kvfAssemblyAddWireEdge(file, node, lineEdge(0));
  file->currentLineStyle = same; // equal field by field: the same list
  kvfAssemblyAddWireEdge(file, node, lineEdge(1));
  EXPECT_EQ(edgeLists(shell()), 1);
  EXPECT_EQ(shell()->edgeLists->edgeCount, 2);
  EXPECT_EQ(shell()->edgeLists->lineStyle, style);
  kglEdgeList *first = shell()->edgeLists;
  // A differing style starts a list of its own, although appearance and attributes are unchanged.
  file->currentLineStyle = other;
  kvfAssemblyAddWireEdge(file, node, lineEdge(2));
  EXPECT_EQ(edgeLists(shell()), 2);
  EXPECT_EQ(shell()->edgeLists->next, first); // prepended
  file->currentLineStyle = style;
  setEntity("Layer", "2");
  // The style is that of the first list again, but the entity now has a "Layer", so the first list
  // no longer matches.
  kglEdgeList *third = kvfAssemblyGetEdgeList(file, node);
  EXPECT_NE(third, first);
  EXPECT_STREQ(kvfAttributeListGetFirstValue(&third->attributes, "Layer"), "2");
  file->currentLineStyle = nullptr;
  file->currentAppearance = &blue;
  EXPECT_EQ(kvfAssemblyGetEdgeList(file, node)->lineStyle, nullptr);
  // One list for each combination used: dashed, plain, dashed with the layer, and no style with
  // blue and the layer.
  EXPECT_EQ(edgeLists(shell()), 4);
  kvfAssemblyFree(node); // before the styles the lists point at
  // TearDown frees whatever node points to, so it must not find the freed assembly here.
  node = nullptr;
  for (kglEdgeLineStyle *s : {style, same, other}) kglEdgeLineStyleFree(s);
}

TEST_F(Adders, AnEdgeJoinsOneWireframe) {
  open({});
  kglEdge *edge = lineEdge(0);
  kvfAssemblyAddEdge(file, node, edge);
  kvfAssembly *other = kvfAssemblyCreate();
  // The edge already belongs to the first node's wireframe. The second node still gets its
  // containers, but its wireframe stays empty.
  kvfAssemblyAddEdge(file, other, edge);
  EXPECT_EQ(shell()->wireframes->count, 1);
  EXPECT_EQ(other->shape->bodies->regions->shells->wireframes->count, 0);
  kvfAssemblyAddWireEdge(file, node, edge); // both modes: list and wireframe
  // One use comes from the wireframe and one from the edge list.
  EXPECT_EQ(edge->useCount, 2);
  kvfAssemblyFree(other);
}

TEST_F(Adders, DatumAxisKeepsItsStyleWhenNoneIsCurrent) {
  open({});
  kglEdgeLineStyle *style = kglEdgeLineStyleCreate(0, nullptr, 0);
  double p[3] = {0, 0, 0}, a[3] = {0, 0, 1};
  kglDatumAxis *axis = kglDatumAxisCreate(p, a, 0);
  axis->lineStyle = style;
  // No line style is current in the file, and the missing one must not wipe out the style the axis
  // brought along.
  kvfAssemblyAddDatumAxis(file, node, axis);
  EXPECT_EQ(axis->lineStyle, style);
  kglDatumCsys *csys = kglDatumCsysCreate(p, a, nullptr, a, 0);
  file->currentAppearance = &blue;
  kvfAssemblyAddDatumCsys(file, node, csys);
  EXPECT_EQ(shell()->datumCsys, csys);
  EXPECT_EQ(csys->appearance, &blue);
  // The axis points at the style, so the node goes first and the style after it.
  kvfAssemblyFree(node);
  node = nullptr;
  kglEdgeLineStyleFree(style);
}

TEST_F(Adders, LooseMeshObjectsFollowTheSelection) {
  open({});
  file->currentAppearance = &red;
  EXPECT_EQ(kvfAssemblyAddTriangle(file, node, vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)),
            0);
  file->currentAppearance = &blue;
  kvfAssemblyAddTriangle(file, node, vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1));
  EXPECT_EQ(faces(), 2); // one surfaceless face per appearance
  kglFace *blueFace = shell()->faces;
  EXPECT_EQ(blueFace->appearance, &blue);
  // A different vertex format splits the objects but not the face, because appearance and
  // attributes still match.
  file->vertexFormatKey = 1;
  kotObject *object = kvfAssemblyGetMeshObject(file, node);
  EXPECT_EQ(faces(), 2);
  int objects = 0;
  for (kotObject *o = blueFace->mesh->lods->objects; o; o = o->next) objects++;
  EXPECT_EQ(objects, 2); // a second object in the same face
  EXPECT_EQ(object->key, 1);
  EXPECT_EQ(blueFace->mesh->lods->nearValue, 0);
  EXPECT_EQ(blueFace->mesh->lods->farValue, -1);
  setEntity("Layer", "9");
  kvfAssemblyGetMeshObject(file, node);
  EXPECT_EQ(faces(), 3); // new entity attributes start a new face
  kotVertex *v = vertex(5, 5, 5);
  // The same vertex twice makes a triangle without area, which the adder turns down with -1.
  EXPECT_EQ(kvfAssemblyAddTriangle(file, node, v, v, vertex(6, 5, 5)), -1); // refused
  EXPECT_EQ(kvfAssemblyAddLine(file, node, v, vertex(7, 5, 5)), 0);
  EXPECT_EQ(kvfAssemblyAddPoint(file, node, v), 0);
  kotVertex *run[4] = {vertex(0, 0, 2), vertex(1, 0, 2), vertex(0, 1, 2), vertex(1, 1, 2)};
  EXPECT_EQ(kvfAssemblyAddStrip(file, node, 4, run), 0);
  EXPECT_EQ(kvfAssemblyAddFan(file, node, 4, run), 0);
  EXPECT_EQ(kvfAssemblyAddPolyline(file, node, 4, run), 0);
  // A strip zigzags between its sides while a polygon runs around its border, so the last two
  // vertices change places: (0,0), (1,0), (1,1), (0,1). Four corners add two triangles.
  kotVertex *quad[4] = {run[0], run[1], run[3], run[2]};
  kotObject *loose = kvfAssemblyGetMeshObject(file, node);
  int before = loose->triangleCount;
  EXPECT_EQ(kvfAssemblyAddPolygon(file, node, 0, 4, quad, nullptr, nullptr), 0);
  EXPECT_EQ(loose->triangleCount, before + 2);
}

TEST_F(Adders, FaceMeshObjectsAndFacesWithLoops) {
  open({});
  kglLoop *first = kglLoopAlloc(), *second = kglLoopAlloc();
  kglLoopAddCoedge(first, kglCoedgeCreate(lineEdge(0), 1, nullptr));
  kglLoopAddCoedge(second, kglCoedgeCreate(lineEdge(1), 1, nullptr));
  first->next = second;
  // The whole chain of loops goes to the face: the order is kept, and the second loop also gets
  // its face pointer.
  kglFace *face = kvfAssemblyCreateFace(file, node, nullptr, first);
  EXPECT_EQ(face->loops, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->face, face);
  EXPECT_EQ(face->defaultLoop, 0);
  EXPECT_EQ(shell()->faces, face);
  kvfAssemblyMarkFaceWireframe(file, node, face);
  EXPECT_EQ(face->edgesToWireframe, 1);
  kotObject *near = kvfAssemblyAddFaceMeshObject(file, node, face, 0, 10);
  kotObject *again = kvfAssemblyAddFaceMeshObject(file, node, face, 0, 10);
  EXPECT_NE(near, again); // always a new object
  // The newer object stands at the head of the level's list, and both share one level because
  // their range of 0 to 10 is equal.
  EXPECT_EQ(again->lod->objects, again);
  EXPECT_EQ(near->lod, again->lod);
  EXPECT_EQ(near->lod->farValue, 10);
  // The face's general mesh uses the range that ends in -1, so it gets a level apart from the one
  // that ends at 10.
  EXPECT_EQ(kvfAssemblyGetFaceMesh(file, node, face)->lod->farValue, -1);
  EXPECT_EQ(kvfAssemblyTessellateFace(file, node, face), 0); // has a mesh: nothing done
}

TEST_F(Adders, PruneDropsEmptyObjectsLevelsAndGroups) {
  open({});
  kotObject *object = kvfAssemblyGetMeshObject(file, node);
  kotLodGroup *group = shell()->faces->mesh;
  // Takes the address of the pointer so that it can set it to null when nothing is left. 1 means
  // the group is gone, 0 that something remains.
  EXPECT_EQ(kvfLodGroupPrune(&shell()->faces->mesh), 1);
  EXPECT_EQ(shell()->faces->mesh, nullptr);
  (void)object;
  (void)group;
  kvfAssemblyAddPoint(file, node, vertex(1, 1, 1));
  kglFace *face = shell()->faces;
  kvfAssemblyAddFaceMeshObject(file, node, face, 5, 6); // an empty second level
  // The level with the point survives and the empty level 5 to 6 is taken out of the chain.
  EXPECT_EQ(kvfLodGroupPrune(&face->mesh), 0);
  EXPECT_EQ(face->mesh->lods->next, nullptr);
  kotLodGroup *none = nullptr;
  // No group at all counts as an empty one.
  EXPECT_EQ(kvfLodGroupPrune(&none), 1);
}

TEST_F(Adders, ChildShapesMergeIntoAMultiBodyNode) {
  open({});
  kvfAssembly *a = kvfAssemblyCreate(), *b = kvfAssemblyCreate();
  kvfAssemblyAddChild(node, a);
  // The second child never gets a shape, so the merge also has to pass over a child with nothing
  // to give.
  kvfAssemblyAddChild(node, b);
  double p[3] = {1, 0, 0};
  kvfAssemblyAddDatumPoint(file, a, kglDatumPointCreate(p));
  // Element 13 is the shift along Y, so the child's point (1, 0, 0) has to arrive in the parent at
  // y = 2.
  a->transform[13] = 2;
  kvfAssemblyMergeChildShapes(file, node, 0);
  EXPECT_EQ(node->shape, nullptr); // not a multi-body node
  node->multiBody = 1;
  // Set beforehand to show that merging clears it, as the node's shape is now a different one.
  node->flags |= KVF_ASSEMBLY_SHAPE_WRITTEN;
  kvfAssemblyMergeChildShapes(file, node, 0);
  ASSERT_NE(node->shape, nullptr);
  kglDatumPoint *merged = node->shape->bodies->regions->shells->datumPoints;
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->point[1], 2);
  EXPECT_TRUE(node->stateFlags & KVF_ASSEMBLY_CHILDREN_MERGED);
  EXPECT_FALSE(node->flags & KVF_ASSEMBLY_SHAPE_WRITTEN);
  // The parent gets a copy; the child keeps its own point.
  EXPECT_NE(a->shape->bodies->regions->shells->datumPoints, merged);
}

TEST_F(Adders, ShapeSizeSetsTheToleranceOnly) {
  open({});
  uint32_t state = file->stateFlags;
  kvfAssemblyAddPoint(file, node, vertex(0, 0, 0));
  kvfAssemblyAddPoint(file, node, vertex(300, 400, 0)); // diagonal 500
  kvfAssemblyCalcSize(file, node);
  // The diagonal is the root of 300² + 400², that is 500, which gives a tolerance of 0.00025.
  EXPECT_DOUBLE_EQ(kglTolerance, 500 * 0.05 * 0.01 * 0.001);
  EXPECT_EQ(file->stateFlags, state);
  kvfAssembly *empty = kvfAssemblyCreate();
  kvfAssemblyCreateShape(empty);
  // Makes a level of detail without any vertices: the shape exists but has no extent to measure.
  // The capture starts only after this, so it holds the output of the size calculation alone.
  kvfAssemblyGetShapeLod(file, empty);
  kpgtest::Capture capture;
  kvfAssemblyCalcSize(file, empty);
  std::string out = capture.take();
  EXPECT_NE(out.find("Failed to get assembly size\n"), std::string::npos) << out;
  kvfAssemblyFree(empty);
}

TEST_F(Adders, DirectModeMakesABadVertexLoose) {
  open({});
  file->modeFlags |= KVF_MODE_DIRECT;
  float bad[3] = {NAN, 0, 0};
  // In direct mode a position that is not a number does not end the import: the vertex is
  // returned, and its coordinate is kept in the mesh group's loose list. With the mode off, the
  // same call returns null and records the error.
  kotVertex *v = kvfAssemblyAddVertex(file, node, 0, bad, nullptr, nullptr, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(node->shape->meshGroup->loose, v->coord);
  file->modeFlags &= ~KVF_MODE_DIRECT;
  EXPECT_EQ(kvfAssemblyAddVertex(file, node, 0, bad, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KOT_ERROR_BAD_VERTEX);
}
