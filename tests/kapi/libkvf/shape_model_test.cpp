// Shapes with their level-of-detail entries, copyright notices, features,
// attribute ids, appearances and merges; views; viewables with drawing sheets,
// ECAD types, language information and additional files.
#include <cstring>
#include <string>

#include "kapp.h"
#include "kot.h"
#include "kapi/libkpg/kpg_capture.h"
#include "kvf_fixture.h"

namespace {

using ShapeModel = KvfTest;

// The list comes back by value, so what was added to it is the caller's to release with
// kpgAttributeListClear. Two calls with the same arguments give equal but separate lists, which
// the lookup by attributes relies on.
kpgAttributeList attributes(const char *name, const char *value) {
  kpgAttributeList list{};
  kpgAttributeListAddValue(&list, kpgAttributeNameIntern(name, 1), kpgStringIntern(value, 1));
  return list;
}

// The face has no surface, just one loop with one coedge on a line along X through (x, 0, 0). Its
// y is 0 at any parameter, so a y other than 0 read from the curve can come only from a matrix
// applied to the geometry.
kglFace *faceAt(double x) {
  kglFace *face = kglFaceAlloc();
  kglLoop *loop = kglLoopAlloc();
  double p[3] = {x, 0, 0}, d[3] = {1, 0, 0};
  kglLoopAddCoedge(loop, kglCoedgeCreate(kglEdgeCreate(kglCurveCreateLine(p, d)), 1, nullptr));
  kglFaceAddLoop(face, loop);
  return face;
}

// Follows the sibling links from the given entry on; a null list counts as 0.
int count(const kglBody *body) {
  int n = 0;
  for (; body; body = body->next) n++;
  return n;
}

} // namespace

TEST_F(ShapeModel, LodEntriesAreKeyedByKindKeyAndAttributes) {
  kvfShape *shape = kvfShapeCreate();
  ASSERT_NE(shape->meshGroup, nullptr);
  kpgAttributeList red = attributes("Colour", "red"), red2 = attributes("Colour", "red");
  kpgAttributeList blue = attributes("Colour", "blue");
  // 0x101 & 0xFF is 1, so the entry gets body type 1 and the later lookups with kind 1 and key 4
  // meet it.
  kglBody *first = kvfShapeGetCreateLod(shape, 0x101, 4, &red); // kind's low 8 bits count
  EXPECT_EQ(first->bodyType, 1);
  EXPECT_EQ(first->owner, &shape->bodies);
  EXPECT_EQ(kvfShapeGetCreateLod(shape, 1, 4, &red2), first); // equal lists, not the same one
  kglBody *second = kvfShapeGetCreateLod(shape, 1, 4, &blue);
  EXPECT_NE(second, first);
  EXPECT_EQ(shape->bodies, second); // newest first
  // Another key is enough for a new entry, even with the same kind and the same attributes.
  EXPECT_NE(kvfShapeGetCreateLod(shape, 1, 5, &red), first);
  EXPECT_NE(kvfShapeGetCreateLod(shape, 2, 4, nullptr), first);
  // The four are the red one, the blue one, the one with key 5 and the one of kind 2; the lookup
  // with red2 found the first and added nothing.
  EXPECT_EQ(count(shape->bodies), 4);
  kvfShape *other = kvfShapeCreate();
  // Adding an entry that already sits in a shape moves it: the old list shrinks from 4 to 3 and
  // the owner now points at the other shape's list head. Each entry is thus in one list when the
  // two shapes are freed.
  kvfShapeAddLod(other, first);
  EXPECT_EQ(count(shape->bodies), 3);
  EXPECT_EQ(first->owner, &other->bodies);
  for (kpgAttributeList *l : {&red, &red2, &blue}) kpgAttributeListClear(l);
  kvfShapeFree(shape);
  kvfShapeFree(other);
}

TEST_F(ShapeModel, AttributeIdsCountPerShapeInHexadecimal) {
  kvfShape *shape = kvfShapeCreate();
  std::vector<kpgAttributeList> lists(11);
  for (int i = 0; i < 2; i++) kvfShapeAddAttributeId(shape, &lists[i]);
  EXPECT_STREQ(kpgAttributeListGetId(&lists[0]), "!_1");
  EXPECT_STREQ(kpgAttributeListGetId(&lists[1]), "!_2");
  kpgAttributeListSetId(&lists[2], "mine");
  kvfShapeAddAttributeId(shape, &lists[2]); // keeps its id, takes no number
  EXPECT_STREQ(kpgAttributeListGetId(&lists[2]), "mine");
  // These eight lists take the numbers 3 to 10, and 10 is written as "a". Had the list with its
  // own id used up a number, the last one would be "!_b".
  for (int i = 3; i < 11; i++) kvfShapeAddAttributeId(shape, &lists[i]);
  EXPECT_STREQ(kpgAttributeListGetId(&lists[10]), "!_a");
  // The counter belongs to the shape, so a new shape starts at 1 again and ids are unique within
  // one shape, not across shapes.
  kvfShape *fresh = kvfShapeCreate();
  kpgAttributeList again{};
  kvfShapeAddAttributeId(fresh, &again);
  EXPECT_STREQ(kpgAttributeListGetId(&again), "!_1");
  for (auto &l : lists) kpgAttributeListClear(&l);
  kpgAttributeListClear(&again);
  kvfShapeFree(shape);
  kvfShapeFree(fresh);
}

TEST_F(ShapeModel, CopyrightNoticesAndFeatures) {
  kvfShape *shape = kvfShapeCreate();
  kvfCopyright *notice = kvfCopyrightCreate();
  kvfCopyrightSetText(notice, "(c) Quenby");
  kvfShapeAddCopyright(shape, notice);
  EXPECT_EQ(kvfShapeFindCopyright(shape, "(c) Quenby"), notice);
  EXPECT_EQ(kvfShapeFindCopyright(shape, "(c) other"), nullptr);
  // The copy carries the text but is tied to no shape, so no shape will free it and the test has
  // to.
  kvfCopyright *copy = kvfCopyrightCopy(notice);
  EXPECT_STREQ(copy->text, "(c) Quenby");
  EXPECT_EQ(copy->shape, nullptr);
  kvfCopyrightFree(copy);
  kglFeature *a = kglFeatureAlloc(), *b = kglFeatureAlloc(), *child = kglFeatureAlloc();
  kglFeatureAddChild(a, child);
  kvfShapeAddFeature(shape, a);
  kvfShapeAddFeature(shape, b);
  // The child leaves the children of its old parent and goes to the end of the shape's list.
  // Features keep the order in which they were added, unlike the level-of-detail entries, where
  // the newest is first.
  kvfShapeAddFeature(shape, child); // from a feature parent to the top level
  EXPECT_EQ(shape->features, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, child);
  EXPECT_EQ(a->children, nullptr);
  // For a top-level feature the parent field holds the address of the shape's list head, not a
  // feature. KGL_FEATURE_PARENT_IS_FEATURE tells the two apart, so it has to be read before the
  // pointer is used.
  EXPECT_EQ(child->parent, &shape->features);
  EXPECT_EQ(child->flags & KGL_FEATURE_PARENT_IS_FEATURE, 0);
  // Once unlinked, the feature is the caller's to destroy; freeing the shape no longer reaches it.
  kglFeatureUnlink(b); // a top-level feature leaves the shape's list
  EXPECT_EQ(a->next, child);
  kglFeatureDestroy(b);
  kvfMassPropSetMaterial(&shape->massProperties, "Steel");
  EXPECT_STREQ(shape->massProperties.material, "Steel");
  kvfCopyrightUnlink(notice);
  EXPECT_EQ(shape->copyrights, nullptr);
  // The notice goes back in after its unlinking, so that the shape has one to free at the end.
  kvfShapeAddCopyright(shape, notice);
  kvfShapeFree(shape); // frees notices, features, material and mesh group
}

TEST_F(ShapeModel, MergeAndCopyModes) {
  // Merged faces point at this very object, as the check against &look shows, so it has to live as
  // long as the target uses it.
  kappAppearance look{};
  kvfShape *source = kvfShapeCreate(), *target = kvfShapeCreate();
  kglBody *body = kvfShapeGetCreateLod(source, 1, 0, nullptr);
  kglShellAddFace(kglRegionGetShell(kglBodyGetRegion(body, 0), 0), faceAt(1));
  kglFeature *feature = kglFeatureAlloc();
  kglFeatureSetName(feature, "Pad");
  kvfShapeAddFeature(source, feature);
  for (const char *text : {"(c) A", "(c) B"}) {
    kvfCopyright *n = kvfCopyrightCreate();
    kvfCopyrightSetText(n, text);
    kvfShapeAddCopyright(source, n);
  }
  // The target already has one of the source's two texts, which makes the merge meet a duplicate.
  kvfCopyright *existing = kvfCopyrightCreate();
  kvfCopyrightSetText(existing, "(c) A");
  kvfShapeAddCopyright(target, existing);

  // The translation sits in elements 12 to 14, so this matrix moves by 3 along Y and turns
  // nothing.
  double move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1};
  kvfShapeMerge(target, source, move, &look, 1);
  ASSERT_EQ(count(target->bodies), 1);
  kglFace *merged = target->bodies->regions->shells->faces;
  double p[3];
  kglCurveGetPoint(merged->loops->coedges->edge->curve, 0, p);
  EXPECT_EQ(p[1], 3); // merged bodies take the matrix into their geometry
  EXPECT_EQ(merged->appearance, &look);
  int notices = 0;
  for (kvfCopyright *n = target->copyrights; n; n = n->next) notices++;
  // One notice was in the target and the source brings two; the text they share is not added
  // again, so 1 + 2 - 1 = 2.
  EXPECT_EQ(notices, 2); // "(c) A" was there already
  ASSERT_NE(target->features, nullptr);
  EXPECT_STREQ(target->features->name, "Pad");
  // The feature is copied and the source keeps its own, so the source can be merged again below
  // and both shapes can be freed independently.
  EXPECT_NE(target->features, feature);

  kvfShapeMerge(target, source, move, nullptr, 0); // copy mode: the matrix goes to the entry
  ASSERT_EQ(count(target->bodies), 2);
  // The new entry stands at the head of the list, with the one from the first merge behind it.
  kglBody *copied = target->bodies;
  EXPECT_EQ(copied->matrix[13], 3);
  kglCurveGetPoint(copied->regions->shells->faces->loops->coedges->edge->curve, 0, p);
  // The geometry stays where it was, so a reader of this entry has to apply its matrix to get y =
  // 3. The 0 also shows that the first merge moved its own copy and left the source's curve alone.
  EXPECT_EQ(p[1], 0);
  kvfShapeFree(source);
  kvfShapeFree(target);
}

TEST_F(ShapeModel, AppearancesOfAWholeShape) {
  // Both are zero-filled and alike in content, so the replacement below can tell them apart only
  // by address.
  kappAppearance red{}, blue{};
  kvfShape *shape = kvfShapeCreate();
  kglShell *shell =
      kglRegionGetShell(kglBodyGetRegion(kvfShapeGetCreateLod(shape, 0, 0, nullptr), 0), 0);
  kglFace *face = faceAt(0);
  kglShellAddFace(shell, face);
  kglEdgeList *list = kglEdgeListAlloc();
  kglShellAddEdgeList(shell, list);
  kotLodGroup *mesh = kglBodyGetMesh(shape->meshGroup, shape->bodies);
  // The mesh object gets red at its creation, so that the replacement finds it there whatever
  // setting the shape's appearance does to meshes.
  kotObject *object = kotLodGetObject(kotLodGroupGetLod(mesh, 0, -1, nullptr), &red, 0);
  kvfShapeSetAppearance(shape, &red);
  EXPECT_EQ(face->appearance, &red);
  EXPECT_EQ(list->appearance, &red);
  // The replacement has to reach three places: faces, edge lists and the objects of the mesh
  // group, which hang outside the bodies.
  kvfShapeReplaceAppearance(shape, &red, &blue);
  EXPECT_EQ(face->appearance, &blue);
  EXPECT_EQ(list->appearance, &blue);
  EXPECT_EQ(object->appearance, &blue);
  kvfShapeFree(shape);
}

TEST_F(ShapeModel, ViewsScaleTheirTranslation) {
  recipe({"scale=1000"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The comparisons with file->scale below mean something only when scaling is switched on, so the
  // test stops here otherwise.
  ASSERT_TRUE(file->scaleFlags & KVF_SCALE_ACTIVE);
  kvfView *view = kvfViewCreate();
  EXPECT_EQ(view->transform[0], 1);
  EXPECT_EQ(view->flags, 0);
  kvfViewSetName(view, "Front");
  double m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  kvfViewSetTransform(file, view, m);
  // The scale applies to the translation; the rotation part and the last element stay as given.
  // With m[14] = 3 the stored value is three times the file's scale, while element 1 is still 1.
  EXPECT_EQ(view->transform[12], 1 * file->scale);
  EXPECT_EQ(view->transform[14], 3 * file->scale);
  EXPECT_EQ(view->transform[1], 1);
  EXPECT_EQ(view->transform[15], 1);
  float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
  kvfView *second = kvfViewCreate();
  kvfViewSetTransformFloat(file, second, f);
  // 0.5 is exact in float and in double, so the widened value can be compared without a tolerance.
  EXPECT_EQ(second->transform[12], 0.5 * file->scale);
  kvfFileAddView(file, view);
  kvfFileAddView(file, second);
  EXPECT_EQ(file->views, view);
  EXPECT_EQ(view->next, second);
  EXPECT_EQ(view->owner, file);
  kvfView *copies = kvfViewListCopy(file->views, nullptr);
  EXPECT_STREQ(copies->name, "Front");
  // The copy takes over the translation already scaled; scaling it again would make the two
  // differ.
  EXPECT_EQ(copies->next->transform[12], second->transform[12]);
  // The copies belong to no file, so the test frees them one by one, reading the next link before
  // its view is gone.
  while (copies) {
    kvfView *next = copies->next;
    kvfViewFree(copies);
    copies = next;
  }
  kvfViewUnlink(view);
  EXPECT_EQ(file->views, second);
  kvfViewFree(view); // the file frees the other
}

TEST_F(ShapeModel, ViewablesWithSheetsEcadTypesAndFiles) {
  kvfAssembly *node = kvfAssemblyCreate();
  kvfViewable *drawing = kvfViewableCreate(KVF_VIEWABLE_DRAWING);
  kvfViewable *blank = kvfViewableCreateBlank();
  EXPECT_EQ(blank->kind, KVF_VIEWABLE_NONE);
  EXPECT_EQ(kvfViewableGetContinuesFromPrevious(drawing), 0);
  EXPECT_EQ(kvfViewableGetContinuesInNext(drawing), 0);
  EXPECT_EQ(kvfViewableGetDrawingSheets(drawing), nullptr);
  kvfDrawingSheet *a = kvfViewableAddDrawingSheet(drawing);
  kvfDrawingSheet *b = kvfViewableAddDrawingSheet(drawing);
  b->name = kpgStrdup("Sheet 2");
  kvfViewableSetContinuesInNext(drawing, 1);
  EXPECT_EQ(kvfViewableGetDrawingSheets(drawing), a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(kvfViewableGetContinuesInNext(drawing), 1);
  // Unlinking returns 1 when the sheet was in the list and 0 when it was not. It does not free the
  // sheet: a is still used below and is now the test's to release.
  EXPECT_EQ(kvfViewableUnlinkDrawingSheet(drawing, a), 1);
  EXPECT_EQ(kvfViewableUnlinkDrawingSheet(drawing, a), 0);
  EXPECT_EQ(kvfViewableGetDrawingSheets(drawing), b);
  kvfViewableRemoveDrawingSheet(drawing, a); // no longer in the list: nothing
  kvfViewableRemoveDrawingSheet(blank, a);   // no sheet data: nothing
  // The pool counts in units of 8 bytes, so the size is rounded up: 20 bytes would be 3 units.
  // This comes after the last call that is handed the sheet.
  kpgPoolFree(a, (sizeof(kvfDrawingSheet) + 7) / 8);

  kvfViewable *ecad = kvfViewableCreate(KVF_VIEWABLE_ECAD);
  EXPECT_EQ(kvfViewableGetEcadType(ecad), 0);
  kvfViewableSetEcadType(ecad, 7);
  EXPECT_EQ(kvfViewableGetEcadType(ecad), 7);
  // Freeing the type brings the getter back to 0, the value of a viewable that never had one, and
  // a new type can be set afterwards.
  kvfViewableFreeEcadType(ecad);
  EXPECT_EQ(kvfViewableGetEcadType(ecad), 0);
  kvfViewableSetEcadType(ecad, 3);

  kvfViewableSetName(drawing, "Drawing");
  kvfViewableSetFileName(drawing, "a.pdf");
  kvfAdditionalFile *extra = kvfAdditionalFileCreate();
  kvfAdditionalFileSetFileName(extra, "b.pdf");
  kvfAdditionalFileSetRelativePath(extra, "docs");
  kvfViewableAddAdditionalFile(drawing, extra);
  kvfViewableAddAdditionalFile(ecad, extra); // moves
  EXPECT_EQ(drawing->additionalFiles, nullptr);
  EXPECT_EQ(ecad->additionalFiles, extra);

  for (kvfViewable *v : {drawing, blank, ecad}) kvfAssemblyAddViewable(node, v);
  EXPECT_EQ(node->viewables, drawing);
  EXPECT_EQ(blank->next, ecad);
  // Taking out the middle one joins its neighbours. It then belongs to the test, since the
  // assembly frees only those still in its list.
  kvfViewableUnlink(blank);
  EXPECT_EQ(drawing->next, ecad);
  kvfViewableFree(blank);
  kvfAssemblyFree(node); // frees the viewables it holds
}

TEST_F(ShapeModel, LanguageInformation) {
  kvfViewable *viewable = kvfViewableCreate(KVF_VIEWABLE_DOCUMENT);
  kvfViewableSetName(viewable, "Manual");
  kpgtest::Capture capture;
  // Source language data needs a language information record to hang on; without one the call just
  // prints a message that names the viewable.
  kvfViewableAddSourceLanguage(viewable, kpgStrdup("de"), kpgStrdup("de.xlf"), nullptr);
  std::string out = capture.take();
  EXPECT_NE(out.find("Can't add src lang info. Viewable [Manual] has no lang info.\n"),
            std::string::npos)
      << out;
  kvfLanguageInfo *info = kvfViewableCreateLanguageInfo(viewable, kpgStrdup("en"),
                                                        kpgStrdup("en.xlf"), kpgStrdup("Manual"));
  EXPECT_EQ(viewable->languageInfo, info);
  EXPECT_EQ(info->owner, viewable);
  kvfViewableAddSourceLanguage(viewable, kpgStrdup("de"), kpgStrdup("de.xlf"), nullptr);
  ASSERT_NE(info->source, nullptr);
  EXPECT_STREQ(info->source->languageCode, "de");
  kvfViewableAddSourceLanguage(viewable, kpgStrdup("fr"), nullptr, nullptr); // replaces it
  EXPECT_STREQ(info->source->languageCode, "fr");
  // No assembly has taken this viewable, so the test frees it itself.
  kvfViewableFree(viewable);
}
