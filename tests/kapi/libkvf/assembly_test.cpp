// The assembly tree: moving and unlinking nodes, instances of library nodes,
// paths and split attributes, components of sources, transforms, layers,
// appearance overrides, the records a node owns and the release of trees.
#include <cstring>
#include <string>

#include "kapp.h"
#include "kvf_fixture.h"

namespace {

using Assembly = KvfTest;

// Counts direct children by following the sibling chain, unnamed ones included. The node itself
// must not be null.
int childCount(const kvfAssembly *node) {
  int n = 0;
  for (const kvfAssembly *c = node->firstChild; c; c = c->next) n++;
  return n;
}

// A new node starts with an inverted box: slot 0 holds the largest float and slot 5 its negative,
// so merging in real bounds by minimum and maximum would replace both. The matrix slots checked
// match an identity transform without translation.
TEST_F(Assembly, NewNodeDefaults) {
  kvfAssembly *node = kvfAssemblyCreate();
  EXPECT_EQ(node->box[0], 3.4028235e38f);
  EXPECT_EQ(node->box[5], -3.4028235e38f);
  EXPECT_EQ(node->transform[0], 1);
  EXPECT_EQ(node->transform[15], 1);
  EXPECT_EQ(node->transform[12], 0);
  // This comparison is done in double, so the literal spells out the exact value of the largest
  // float. The shorter 3.4028235e38 would be a slightly different double.
  EXPECT_EQ(node->shapeTolerances[3], 3.4028234663852886e38);
  EXPECT_EQ(node->flags, 0u);
  kvfAssemblyFree(node);
  // Both calls must accept null and simply return; a crash is the failure looked for here.
  kvfAssemblyFree(nullptr);
  kvfAssemblyUnlink(nullptr);
}

TEST_F(Assembly, AddingAChildOfAnotherParentMovesIt) {
  kvfAssembly *a = kvfAssemblyCreate(), *b = kvfAssemblyCreate();
  kvfAssembly *x = kvfAssemblyCreate(), *y = kvfAssemblyCreate();
  kvfAssemblyAddChild(a, x);
  kvfAssemblyAddChild(a, y);
  EXPECT_EQ(a->lastChild, y);
  EXPECT_TRUE(y->flags & KVF_ASSEMBLY_CHILD);
  // There is no unlink before this add: the add itself has to take y out of a's chain and repair
  // a's end pointers and x's next pointer.
  kvfAssemblyAddChild(b, y);
  EXPECT_EQ(a->firstChild, x);
  EXPECT_EQ(a->lastChild, x); // corrected: y was the last
  EXPECT_EQ(x->next, nullptr);
  EXPECT_EQ(y->parent, b);
  kvfAssemblyAddChild(b, x);
  EXPECT_EQ(a->firstChild, nullptr);
  EXPECT_EQ(a->lastChild, nullptr);
  EXPECT_EQ(b->firstChild, y);
  EXPECT_EQ(b->lastChild, x);
  // y is the head of b's chain, so b->firstChild has to advance to x. Otherwise freeing b's tree
  // below would visit y a second time.
  kvfAssemblyFree(y); // unlinks itself
  EXPECT_EQ(b->firstChild, x);
  kvfAssemblyFreeTree(a);
  kvfAssemblyFreeTree(b);
}

TEST_F(Assembly, UnlinkingTheRootLeavesTheLibraries) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfAssembly *root = file->root, *libraries = file->libraryFirst;
  kvfAssemblyUnlink(root);
  EXPECT_EQ(file->root, nullptr);
  EXPECT_EQ(root->owner, nullptr);
  EXPECT_EQ(file->libraryFirst, libraries);
  // The unlinked root has no owner any more, so the test has to free it itself.
  kvfAssemblyFree(root);
  // A library node leaves the library list.
  kvfAssembly *top = file->topLibrary;
  // The top library is the sole entry of the list here, so both ends must become null together.
  kvfAssemblyUnlink(top);
  EXPECT_EQ(file->libraryFirst, nullptr);
  EXPECT_EQ(file->libraryLast, nullptr);
  kvfFileAddLibrary(file, top);
  EXPECT_EQ(file->libraryFirst, top);
}

// The calls below show two valid targets: a component inside a library tree, and a library node
// without children. A refused target sets the error code and leaves the link as it was.
TEST_F(Assembly, InstancesLinkOnlyToLibraryParts) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfAssembly *library = file->topLibrary, *component = file->topComponent;
  ASSERT_NE(library->firstChild, nullptr);
  kvfAssembly *instance = kvfAssemblyCreate();
  kvfAssemblyAddChild(file->root, instance);

  kvfAssemblySetAssemblyInstance(instance, library); // has children
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_BAD_INSTANCE);
  EXPECT_EQ(instance->instance, nullptr);
  // The error code stays set until cleared. Without this, the next check could pass on the code
  // left by the first refusal.
  kpgErrorClearLast();
  kvfAssembly *plain = kvfAssemblyCreate();
  kvfAssemblySetAssemblyInstance(instance, plain); // in no library
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_BAD_INSTANCE);
  kvfAssemblySetAssemblyInstance(instance, nullptr);
  EXPECT_EQ(instance->instance, nullptr);
  kvfAssemblyFree(plain);

  // The refusal of the plain node left its code behind, and the last line of the test expects 0
  // after two accepted links.
  kpgErrorClearLast();
  // The count is compared with its earlier value, so the test does not depend on how many
  // instances the file already has.
  int uses = component->instanceCount;
  kvfAssemblySetAssemblyInstance(instance, component);
  EXPECT_EQ(instance->instance, component);
  EXPECT_EQ(component->instanceCount, uses + 1);
  // A library node with no children may be a target itself, and linking to it replaces the earlier
  // link to the component.
  kvfAssembly *lone = kvfAssemblyCreate();
  kvfFileAddLibrary(file, lone);
  kvfAssemblySetAssemblyInstance(instance, lone);
  EXPECT_EQ(instance->instance, lone);
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
}

// Each part between slashes goes one level down: a child with that name is reused, otherwise a new
// one is made. So "Body/Solid" yields two nodes on the first call and none on the second.
TEST_F(Assembly, PathsFindOrMakeDescendants) {
  kvfAssembly *top = kvfAssemblyCreate();
  EXPECT_EQ(kvfAssemblyGetCreateChildFromPath(top, ""), top);
  // A writable array makes splitting in place show up as changed text, where writing to a literal
  // would be undefined behaviour.
  char path[] = "Body/Solid";
  kvfAssembly *solid = kvfAssemblyGetCreateChildFromPath(top, path);
  EXPECT_STREQ(path, "Body/Solid"); // the caller's text is left as it was
  EXPECT_STREQ(solid->name, "Solid");
  EXPECT_STREQ(solid->parent->name, "Body");
  EXPECT_EQ(kvfAssemblyGetCreateChildFromPath(top, "Body/Solid"), solid);
  EXPECT_NE(kvfAssemblyGetCreateChildFromPath(top, "body/Solid"), solid); // byte for byte
  // The adjacent slashes are not collapsed. The empty part gets a node of its own, giving Body,
  // then a node with an empty name, then x.
  kvfAssembly *empty = kvfAssemblyGetCreateChildFromPath(top, "Body//x");
  EXPECT_STREQ(empty->name, "x");
  EXPECT_STREQ(empty->parent->name, "");
  EXPECT_EQ(empty->parent->parent, solid->parent);
  // Children without a name are never matched.
  kvfAssembly *unnamed = kvfAssemblyCreate();
  kvfAssemblyAddChild(top, unnamed);
  EXPECT_EQ(childCount(top), 3); // "Body", "body" and the unnamed one
  // The search has to pass over the child whose name is null and append a new node, which takes
  // the count from 3 to 4.
  kvfAssemblyGetCreateChildFromPath(top, "Other");
  EXPECT_EQ(childCount(top), 4);
  kvfAssemblyFreeTree(top);
}

// The path has 200001 parts, each one level below the last. A release that called itself per level
// could exhaust the stack, so the tree has to be walked in a loop.
TEST_F(Assembly, DeepTreesAreFreedWithoutRecursion) {
  kvfAssembly *top = kvfAssemblyCreate();
  std::string path = "n";
  for (int i = 0; i < 200000; i++) path += "/n";
  kvfAssembly *leaf = kvfAssemblyGetCreateChildFromPath(top, path.c_str());
  ASSERT_NE(leaf, nullptr);
  kvfAssemblyFreeTree(top);
}

// The library node is named "lib_" plus the file name without its extension. Asking again for the
// same source and mode must return the existing component and leave the number of libraries
// unchanged.
TEST_F(Assembly, ComponentsOfALibrarySourceAreMadeOnce) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  write("part.CATPart", "x");
  std::string part = path("part.CATPart");
  kvfAssembly *first = kvfAssemblyCreate();
  kvfAssembly *c1 = kvfFileCreateComponent(file, first, KVF_SOURCE_IN_JOB, part.c_str(), nullptr,
                                           nullptr, nullptr, nullptr);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(first->instance, c1);
  ASSERT_NE(c1->parent, nullptr);
  EXPECT_STREQ(c1->parent->name, "lib_part");
  EXPECT_TRUE(c1->parent->flags & KVF_ASSEMBLY_LIBRARY);
  int libraries = 0;
  for (kvfAssembly *l = file->libraryFirst; l; l = l->next) libraries++;
  // A null assembly asks for the component without linking an instance to it.
  kvfAssembly *c2 = kvfFileCreateComponent(file, nullptr, KVF_SOURCE_IN_JOB, part.c_str(), nullptr,
                                           nullptr, nullptr, nullptr);
  EXPECT_EQ(c2, c1);
  int after = 0;
  for (kvfAssembly *l = file->libraryFirst; l; l = l->next) after++;
  EXPECT_EQ(after, libraries);
  // This node was never added to the file's tree, so the test releases it.
  kvfAssemblyFree(first);
}

// Once the library node gets a component below it, it has children and is no longer a valid
// instance target. Earlier instances must therefore be moved to that component.
TEST_F(Assembly, ALibraryFileMovesInstancesOfItsLibraryToItsNewComponent) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  write("sub.CATProduct", "x");
  std::string sub = path("sub.CATProduct");
  // Converted by a job of its own first: the library node is the component.
  // The instance hangs in the library tree (below the top component).
  kvfAssembly *early = kvfAssemblyCreate();
  kvfAssemblyAddChild(file->topComponent, early);
  kvfAssembly *library = kvfFileCreateComponent(file, early, KVF_SOURCE_OWN_JOB, sub.c_str(),
                                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->flags & KVF_ASSEMBLY_LIBRARY);
  EXPECT_EQ(library->firstChild, nullptr);
  EXPECT_EQ(early->instance, library);
  // Then met as a library file of this job: a component below the library
  // node, and the earlier instance follows it.
  kvfAssembly *component = kvfFileCreateComponent(file, nullptr, KVF_SOURCE_IN_JOB, sub.c_str(),
                                                  nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->parent, library);
  EXPECT_EQ(early->instance, component);
}

TEST_F(Assembly, TransformsScaleOnlyTheTranslation) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  file->scaleFlags |= KVF_SCALE_ACTIVE;
  file->scale = 0.001;
  // The translation sits in slots 12 to 14; the rest is a quarter turn about Z. With scale 0.001,
  // 100 becomes 0.1 and 300 becomes 0.3, while the rotation entries and slot 15 must keep their
  // values or the shape itself would be scaled.
  double m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1};
  kvfAssembly *node = kvfAssemblyCreate();
  kvfAssemblySetTransform(file, node, m);
  EXPECT_EQ(node->transform[1], 1);
  EXPECT_EQ(node->transform[4], -1);
  EXPECT_DOUBLE_EQ(node->transform[12], 0.1);
  EXPECT_DOUBLE_EQ(node->transform[14], 0.3);
  EXPECT_EQ(node->transform[15], 1);
  const float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  // The scale value stays at 0.001 and just the flag is cleared. The translation 5 is then stored
  // unchanged, so the flag decides whether scaling happens.
  file->scaleFlags &= ~KVF_SCALE_ACTIVE;
  kvfAssemblySetTransformFloat(file, node, f);
  EXPECT_EQ(node->transform[12], 5);
  kvfAssemblyFree(node);
}

// The last argument is the visibility: 0 hides a layer and 1 shows it again by dropping its entry.
// A layer without an entry counts as shown.
TEST_F(Assembly, HiddenLayersAreStoredOnce) {
  kvfAssembly *node = kvfAssemblyCreate();
  EXPECT_TRUE(kvfAssemblyIsLayerShown(node, "Hidden"));
  kvfAssemblyHideLayer(node, "Hidden", 0);
  kvfAssemblyHideLayer(node, "Hidden", 0);
  EXPECT_EQ(node->hiddenLayerCount, 1);
  EXPECT_FALSE(kvfAssemblyIsLayerShown(node, "Hidden"));
  EXPECT_TRUE(kvfAssemblyIsLayerShown(node, "Other"));
  // Forty more names make 41 entries, so the list has to grow without losing earlier ones. Each
  // name is a temporary that dies with its statement, so the node must keep its own copy for the
  // later look-up of "L39".
  for (int i = 0; i < 40; i++) kvfAssemblyHideLayer(node, ("L" + std::to_string(i)).c_str(), 0);
  EXPECT_EQ(node->hiddenLayerCount, 41);
  kvfAssemblyHideLayer(node, "Hidden", 1);
  EXPECT_TRUE(kvfAssemblyIsLayerShown(node, "Hidden"));
  EXPECT_FALSE(kvfAssemblyIsLayerShown(node, "L39"));
  kvfAssemblyFree(node);
}

TEST_F(Assembly, SplitAttributesNameDescendantsWithTheirIcons) {
  recipe({"attrFlag/Layer=16", "attrIcon/Layer=7", "attrFlag/Colour=16", "attrIcon/Colour=9"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfAssembly *top = file->topComponent;
  EXPECT_EQ(kvfFileGetSplitAssembly(file, top), top); // no values: the node itself
  int layer = kvfFileRegisterAttribute(file, "Layer");
  int colour = kvfFileRegisterAttribute(file, "Colour");
  // The values are held by the file, and the split look-up reads them from there. Layer comes
  // first and forms the upper level, so the result is top, then Layer_A, then Colour_red.
  kvfFileSetAttributeValue(file, layer, "A");
  kvfFileSetAttributeValue(file, colour, "red");
  kvfAssembly *split = kvfFileGetSplitAssembly(file, top);
  ASSERT_NE(split, top);
  EXPECT_STREQ(split->name, "Colour_red");
  EXPECT_EQ(split->icon, 9);
  EXPECT_STREQ(split->parent->name, "Layer_A");
  EXPECT_EQ(split->parent->icon, 7);
  EXPECT_EQ(split->parent->parent, top);
  // With unchanged values the same descendant must be found again; a second branch would scatter
  // the parts of one group.
  EXPECT_EQ(kvfFileGetSplitAssembly(file, top), split);
}

TEST_F(Assembly, SplitNamesMappedByTheRecipeGetNoIcons) {
  recipe({"attrFlag/Layer=16", "attrIcon/Layer=7"});
  // Reads back the recipe just written and appends a line, which keeps the attribute keys. It has
  // to come after recipe() and before make().
  write("kvftest.qxr", kitReadFile(path("kvftest.qxr")) + "split/Layer_A=Renamed\n");
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfFileSetAttributeValue(file, kvfFileRegisterAttribute(file, "Layer"), "A");
  kvfAssembly *split = kvfFileGetSplitAssembly(file, file->topComponent);
  // The generated name "Layer_A" is looked up in the recipe and replaced. A node named this way
  // keeps icon 0, although the attribute has icon 7.
  EXPECT_STREQ(split->name, "Renamed");
  EXPECT_EQ(split->icon, 0);
}

// An entry made with a null face id covers the whole node. Asking for a face with the same
// appearance returns that entry and leaves its count at 0, since listing faces would narrow it.
TEST_F(Assembly, FaceOverridesForTheWholeNodeTakeNoFaces) {
  kvfAssembly *node = kvfAssemblyCreate();
  kappAppearance *red = kappAppearanceCreate(), *blue = kappAppearanceCreate();
  EXPECT_EQ(kvfAssemblyGetFaceAppearanceOverride(node, nullptr, "f1"), nullptr);
  kvfFaceAppearanceOverride *whole = kvfAssemblyGetFaceAppearanceOverride(node, red, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(kvfAssemblyGetFaceAppearanceOverride(node, red, "f1"), whole);
  EXPECT_EQ(whole->count, 0);
  kvfFaceAppearanceOverride *faces = kvfAssemblyGetFaceAppearanceOverride(node, blue, "f1");
  EXPECT_EQ(kvfAssemblyGetFaceAppearanceOverride(node, blue, "f2"), faces);
  ASSERT_EQ(faces->count, 2);
  // Face ids are stored as interned strings, so equal ids share one pointer and can be compared
  // without reading the text.
  EXPECT_EQ(faces->faceIds[1], kpgStringIntern("f2", 0));
  EXPECT_EQ(node->faceOverrides, faces); // new entries at the head
  // Freeing the node releases its override entries, while the two appearances remain for the test
  // to free.
  kvfAssemblyFree(node);
  kappAppearanceFree(red);
  kappAppearanceFree(blue);
}

// Appearance and name together select the entry, and further paths are collected in it. An entry
// made with a null path covers the whole node and takes no paths through the look-up.
TEST_F(Assembly, InstanceOverridesAreKeyedByAppearanceAndName) {
  kvfAssembly *node = kvfAssemblyCreate();
  kappAppearance *red = kappAppearanceCreate();
  kvfInstanceAppearanceOverride *some =
      kvfAssemblyGetInstanceAppearanceOverride(node, red, 0, "paint", "a/b");
  ASSERT_NE(some, nullptr);
  EXPECT_EQ(some->flags & 1u, 1u);
  EXPECT_EQ(kvfAssemblyGetInstanceAppearanceOverride(node, red, 0, "paint", "a/c"), some);
  EXPECT_EQ(some->count, 2);
  kvfInstanceAppearanceOverride *unnamed =
      kvfAssemblyGetInstanceAppearanceOverride(node, red, 1, nullptr, nullptr);
  EXPECT_NE(unnamed, some);
  EXPECT_EQ(unnamed->flags, 0u);
  // The third argument is 0 here but was 1 when the entry was made, and the same entry is found:
  // it sets the flag on creation and is no part of the key.
  EXPECT_EQ(kvfAssemblyGetInstanceAppearanceOverride(node, red, 0, nullptr, "x"), unnamed);
  EXPECT_EQ(unnamed->count, 0);
  // The direct add does not apply the whole-node rule of the look-up: null is turned down with 0,
  // but "y" returns 1 even for this entry.
  EXPECT_EQ(kvfInstanceAppearanceOverrideAddPath(unnamed, nullptr), 0);
  EXPECT_EQ(kvfInstanceAppearanceOverrideAddPath(unnamed, "y"), 1);
  kvfAssemblyFree(node);
  kappAppearanceFree(red);
}

TEST_F(Assembly, AlternateShapeSourcesKeyFramesAndLights) {
  kvfAssembly *node = kvfAssemblyCreate();
  kvfAlternateShapeSource *a = kvfAssemblyGetAlternateShapeSource(node, "1", "a.ol");
  EXPECT_EQ(kvfAssemblyGetAlternateShapeSource(node, "1", "a.ol"), a);
  // Both strings form the key, so the same first string with another file name makes a new entry,
  // placed at the head.
  kvfAlternateShapeSource *b = kvfAssemblyGetAlternateShapeSource(node, "1", "b.ol");
  EXPECT_NE(b, a);
  EXPECT_EQ(node->alternateShapeSources, b);
  EXPECT_EQ(a->box[0], 3.4028235e38f);
  const float box[6] = {0, 0, 0, 1, 1, 1};
  kvfAlternateShapeSourceSetBox(a, box);
  EXPECT_EQ(a->box[4], 1);

  kvfKeyFrames *frames = kvfKeyFramesCreate();
  EXPECT_EQ(frames->loopCount, 1u);
  kvfKeyFrame *f = kvfKeyFrameCreate();
  const float p[3] = {1, 2, 3}, q[4] = {0, 0, 0, 1};
  kvfKeyFrameSetPosition(f, p);
  kvfKeyFrameSetOrientation(f, q);
  EXPECT_EQ(f->flags, KVF_KEY_POSITION | KVF_KEY_ORIENTATION);
  // Passing null clears the flag bit but leaves the old numbers in place. Code reading a position
  // must check the flag first.
  kvfKeyFrameSetPosition(f, nullptr);
  EXPECT_EQ(f->flags, KVF_KEY_ORIENTATION);
  EXPECT_EQ(f->position[2], 3);
  kvfKeyFramesAddFrame(frames, f);
  kvfKeyFramesAddFrame(frames, kvfKeyFrameCreate());
  EXPECT_EQ(frames->first, f);
  EXPECT_NE(frames->last, f);
  kvfAssemblySetKeyFrames(node, frames);
  kvfAssemblySetKeyFrames(node, kvfKeyFramesCreate()); // the old animation is freed
  kvfAssemblySetLight(node, kvfLightCreate());
  // The second light replaces the first, to which the test holds no pointer, so the setter has to
  // release it.
  kvfAssemblySetLight(node, kvfLightCreate());
  kvfAssemblyFree(node);
}

TEST_F(Assembly, SolidAndMultiBodyQueries) {
  kvfAssembly *node = kvfAssemblyCreate(), *target = kvfAssemblyCreate();
  const std::pair<uint32_t, int> types[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
  for (auto [type, solid] : types) {
    node->componentType = type;
    EXPECT_EQ(kvfAssemblyIsSolid(node), solid) << type;
  }
  EXPECT_EQ(kvfAssemblyIsSolid(nullptr), 0);
  target->multiBody = 1;
  EXPECT_EQ(kvfAssemblyIsMultiBody(node), 0);
  // The link is set directly because the setter would refuse a target that is in no library. A
  // node counts as multi-body when either its own flag or that of its instance target is set.
  node->instance = target;
  EXPECT_EQ(kvfAssemblyIsMultiBody(node), 1);
  node->multiBody = 1;
  target->multiBody = 0;
  EXPECT_EQ(kvfAssemblyIsMultiBody(node), 1);
  EXPECT_EQ(kvfAssemblyFindLoadedId(node, "x"), nullptr);
  EXPECT_EQ(kvfAssemblyFindGeometryRef(node, "x"), nullptr);
  // The node still points at the target, so it is freed first.
  kvfAssemblyFree(node);
  kvfAssemblyFree(target);
}

// The returned pointer is the node's own copy, so the caller may change or release its text
// afterwards. Setting a value again replaces the copy, and a null name clears the field.
TEST_F(Assembly, SettersKeepCopies) {
  kvfAssembly *node = kvfAssemblyCreate();
  std::string text = "17";
  const char *id = kvfAssemblySetId(node, text.c_str());
  EXPECT_NE(id, text.c_str());
  EXPECT_STREQ(node->id, "17");
  kvfAssemblySetId(node, "18");
  EXPECT_STREQ(node->id, "18");
  EXPECT_STREQ(kvfAssemblySetShapeFileName(node, "bolt.ol"), "bolt.ol");
  kvfAssemblySetName(node, nullptr);
  EXPECT_EQ(node->name, nullptr);
  kvfAssemblyFree(node);
}

} // namespace
