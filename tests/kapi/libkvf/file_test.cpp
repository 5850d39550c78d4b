// The output-file object: construction from the recipe layers, the fail and
// abort lists, skip ranges, hidden layers, registered attributes, copies and
// release.
#include <cstring>
#include <filesystem>

#include "kvf_fixture.h"

namespace {

// Copies failCount entries starting at failList into a vector, so a test can check number, order
// and values in one comparison. The braces select the iterator-pair constructor, because pointers
// do not convert to int. A count of 0 gives an empty vector.
std::vector<int> failCodes() {
  return {kpgMessage.failList, kpgMessage.failList + kpgMessage.failCount};
}
// Same copy for the abort list. Both lists live in the global kpgMessage, so a test calls this
// after make() and reads what the latest init left there.
std::vector<int> abortCodes() {
  return {kpgMessage.abortList, kpgMessage.abortList + kpgMessage.abortCount};
}

} // namespace

// No model.CATPart is written to disk here. The init still succeeds because the fixture sets run
// mode 1, which accepts a missing source.
TEST_F(KvfTest, InitBuildsTreeSourcesAndNames) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->root, nullptr);
  ASSERT_NE(file->topComponent, nullptr);
  ASSERT_NE(file->topLibrary, nullptr);
  EXPECT_EQ(file->root->instance, file->topComponent);
  EXPECT_EQ(file->topComponent->parent, file->topLibrary);
  EXPECT_EQ(file->libraryFirst, file->topLibrary);
  EXPECT_EQ(file->mainSource, file->topLibrary->source);
  EXPECT_EQ(file->mainSource->kind, KVF_SOURCE_IN_JOB);
  // The recipe's rmext pattern strips ".CATPart", which leaves "model". The library takes that
  // name with "lib_" in front, and baseName takes it as it is.
  EXPECT_STREQ(file->topLibrary->name, "lib_model");
  EXPECT_STREQ(file->baseName, "model");
  EXPECT_EQ(std::string(file->outputDir), path("out"));
  EXPECT_EQ(std::string(file->mainSource->outputName), path("out") + "/model");
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
}

TEST_F(KvfTest, OutputNameGivenNamesRootAndBase) {
  kvfFile *file = make("model.CATPart", "result.qxs");
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->baseName, "result.qxs"); // the recipe patterns only strip CAD extensions
  // The root is still named after the source, model.CATPart without its extension. The given
  // output name shows up in baseName instead.
  EXPECT_STREQ(file->root->name, "model");
}

TEST_F(KvfTest, OutputNameAloneNamesTheMainSource) {
  // Without a source the output name supplies every name checked here: "only.CATProduct" loses its
  // extension and becomes "only". The main source record still exists, but its path stays null.
  kvfFile *file = make(nullptr, "only.CATProduct");
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->baseName, "only");
  EXPECT_STREQ(file->topLibrary->name, "lib_only");
  EXPECT_EQ(file->mainSource->path, nullptr);
}

TEST_F(KvfTest, NoSourceAndNoOutputNameFails) {
  EXPECT_EQ(make(nullptr), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_NO_SOURCE);
}

TEST_F(KvfTest, MissingSourceFailsOutsideStandAlone) {
  // Overrides the fixture's run mode 1. In mode 0 the source has to exist on disk, so the same
  // call fails for absent.CATPart and succeeds once a file is there.
  kvconSetRunMode(0);
  EXPECT_EQ(make("absent.CATPart"), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_SOURCE_NOT_FOUND);
  write("present.CATPart", "x");
  EXPECT_NE(make("present.CATPart"), nullptr);
}

TEST_F(KvfTest, UnloadableRecipeGivesNull) {
  // Replaces the fixture's recipe with one whose file line is not the expected "kvftest-qxr".
  write("kvftest.qxr", "file=other-qxr\nver=5\n");
  EXPECT_EQ(make(), nullptr);
}

TEST_F(KvfTest, OverlayInOutputLocationIsLayered) {
  std::string location = path("loc");
  // The directory has to exist before the overlay can be written into it, and the same path is
  // then passed as the output location.
  ASSERT_EQ(mkdir(location.c_str(), 0777), 0);
  // An overlay carries "kvftest-rcp" in its file line, where the default recipe has "kvftest-qxr".
  write("loc/qxlens_overlay_recipe.rcp", "file=kvftest-rcp\nver=5\nadapter/outputShambox=3\n");
  kvfFile *file = make("model.CATPart", nullptr, location.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->recipe->overlayLoaded);
  EXPECT_EQ(krcpNodeGetInt(file->recipe->adapterNode, "outputShambox", 0), 3);
  // An overlay with the wrong file line is not skipped: the whole init fails, even though the
  // default recipe is still good.
  write("loc/qxlens_overlay_recipe.rcp", "file=wrong-rcp\nver=5\n");
  EXPECT_EQ(make("model.CATPart", nullptr, location.c_str()), nullptr);
}

TEST_F(KvfTest, FailListTakesEveryRunOfDigits) {
  // The separators are mixed on purpose: comma with a blank, semicolon and a letter. Whatever is
  // not a digit ends a number, so "x4000" yields 4000.
  recipe({"failErrorList=11232, 13001;x4000"});
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(failCodes(), (std::vector<int>{11232, 13001, 4000}));
  // The list is global, so an init whose recipe lacks the key must empty it. Otherwise the three
  // codes from the first init would still be there.
  recipe({});
  ASSERT_NE(make(), nullptr);
  EXPECT_TRUE(failCodes().empty());
}

TEST_F(KvfTest, AbortListAndModeFollowRunMode) {
  // Run mode 3 reads abortErrorList and gets 7. Its abort mode is 2 for server kind 1, but drops
  // to 1 with useHelperRestart=0 or with server kind 2. Modes 0 and 2 read batchAbortErrorList,
  // where "9-10" gives the codes 9 and 10, and have abort mode 1. Mode 1 ignores both keys and
  // ends with an empty list and abort mode 0.
  struct Case {
    int runMode, serverKind;
    const char *restart;
    int mode;
    std::vector<int> codes;
  } cases[] = {
      {1, 0, nullptr, 0, {}},  {3, 1, nullptr, 2, {7}},     {3, 1, "useHelperRestart=0", 1, {7}},
      {3, 2, nullptr, 1, {7}}, {0, 0, nullptr, 1, {9, 10}}, {2, 0, nullptr, 1, {9, 10}},
  };
  // Run mode 0 is among the cases and refuses a missing source, so the file has to be there.
  write("model.CATPart", "x");
  for (const Case &c : cases) {
    std::vector<std::string> keys = {"abortErrorList=7", "batchAbortErrorList=9-10"};
    if (c.restart) keys.push_back(c.restart);
    recipe(keys);
    // Run mode and server kind have to be set before make(), because the init derives the abort
    // mode and the list from them.
    kvconSetRunMode(c.runMode);
    kvconSetServerKind(c.serverKind);
    ASSERT_NE(make(), nullptr) << c.runMode;
    EXPECT_EQ(kpgMessage.abortMode, c.mode) << c.runMode << " " << c.serverKind;
    EXPECT_EQ(abortCodes(), c.codes) << c.runMode;
  }
}

TEST_F(KvfTest, SkipRanges) {
  // Ranges include both ends and single numbers may be mixed in: 1, 2, 3 and 7 are skipped, 4 is
  // not.
  recipe({"skip=1-3,7"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(kvfFileIsSkipped(file, 2));
  EXPECT_TRUE(kvfFileIsSkipped(file, 7));
  EXPECT_FALSE(kvfFileIsSkipped(file, 4));
  // The leading "!" on the key inverts the list, so 1, 2, 3 and 7 are now kept and the other
  // numbers are skipped. The loop checks 0 to 9 to cover both sides of each boundary.
  recipe({"!skip=1-3,7"});
  file = make();
  ASSERT_NE(file, nullptr);
  for (int n = 0; n < 10; ++n)
    EXPECT_EQ(kvfFileIsSkipped(file, n) != 0, !(n >= 1 && n <= 3) && n != 7) << n;
}

TEST_F(KvfTest, FileNameFixParsesPairs) {
  recipe({"fileNameFix=a=b,c=d"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The pairs are stored without their separators: "a=b,c=d" becomes "abcd", two characters for
  // each pair.
  EXPECT_STREQ(file->fileNameFix, "abcd");
  // A value with an unclosed quote does not stop the init. The object is still made, its
  // fileNameFix stays null, and the failure shows in the last error code.
  recipe({"fileNameFix=\"a=b"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->fileNameFix, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_FILE_NAME_FIX);
}

TEST_F(KvfTest, UnitsAndScale) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // With no unit in the recipe the flag stays set and the scale is 1, which leaves room for
  // kvfFileSetUnitScale to supply a factor later.
  EXPECT_EQ(file->scaleFlags, KVF_SCALE_NO_UNIT);
  EXPECT_EQ(file->scale, 1);
  kvfFileSetUnitScale(file, 25.4);
  EXPECT_EQ(file->scale, 25.4);
  EXPECT_TRUE(file->scaleFlags & KVF_SCALE_ACTIVE);

  recipe({"scale=2"});
  file = make();
  ASSERT_NE(file, nullptr);
  // A scale alone switches scaling on but names no unit, so both flags are set together.
  EXPECT_EQ(file->scaleFlags, KVF_SCALE_NO_UNIT | KVF_SCALE_ACTIVE);
  EXPECT_EQ(file->scale, 2);

  recipe({"funit=mm", "scale=3"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->scaleFlags & KVF_SCALE_NO_UNIT);
  // The unit and the scale are multiplied: mm contributes 0.001, and 0.001 * 3 = 0.003.
  EXPECT_DOUBLE_EQ(file->scale, 0.003);
  kvfFileSetUnitScale(file, 25.4); // the recipe's unit wins
  EXPECT_DOUBLE_EQ(file->scale, 0.003);
}

TEST_F(KvfTest, DatumLayersHiddenOnlyWithDatumLayerOutput) {
  recipe({"hideDatumAnnotation=1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The one key hides a whole set of 17 layers. Two of their names are probed below, along with an
  // ordinary layer that must stay visible.
  EXPECT_EQ(file->hiddenLayerCount, 17);
  EXPECT_FALSE(kvfFileIsLayerShown(file, "qxDatumNote"));
  EXPECT_FALSE(kvfFileIsLayerShown(file, "qxDatumAnnotation"));
  EXPECT_TRUE(kvfFileIsLayerShown(file, "Layer 1"));
  // Switching the datum layer output off wins over the hide key, so nothing is added to the hidden
  // list.
  recipe({"hideDatumAnnotation=1", "outputQXDatumLayer=0"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->hiddenLayerCount, 0);
}

TEST_F(KvfTest, HideLayerAddsOnceAndRemoves) {
  // Datum layers are off so that the list starts empty and the counts below come from L1 alone.
  recipe({"outputQXDatumLayer=0"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfFileHideLayer(file, "L1", 0);
  // Hiding a layer twice stores one entry, so the single removal below is enough to show it again.
  kvfFileHideLayer(file, "L1", 0);
  EXPECT_EQ(file->hiddenLayerCount, 1);
  // A last argument of 1 takes the layer off the list, where 0 puts it on. When the last entry
  // goes, the array pointer returns to null as well.
  kvfFileHideLayer(file, "L1", 1);
  EXPECT_EQ(file->hiddenLayerCount, 0);
  EXPECT_EQ(file->hiddenLayers, nullptr);
  EXPECT_TRUE(kvfFileIsLayerShown(file, "L1"));
}

TEST_F(KvfTest, DoublePrecisionNeedsNewFormats) {
  // The boundary lies between these two values: 1000 refuses double precision although the recipe
  // asks for it, and 1001 allows it.
  recipe({"outputDoublePrecision=1", "outputQxLens=1000"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->modeFlags & KVF_MODE_DOUBLE);
  recipe({"outputDoublePrecision=1", "outputQxLens=1001"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->modeFlags & KVF_MODE_DOUBLE);
  // With outputQxLens left out, the default format is new enough for double precision.
  recipe({"outputDoublePrecision=1"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->modeFlags & KVF_MODE_DOUBLE);
}

TEST_F(KvfTest, TextureFormatsAreListed) {
  recipe({"supportedTextureFormats=png,JPG"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->textureFormatCount, 2);
  // The lookup ignores case: the recipe lists "JPG" and "jpg" is found.
  EXPECT_TRUE(kvfFileIsTextureFormat(file, "jpg"));
  EXPECT_FALSE(kvfFileIsTextureFormat(file, "tga"));
  // bmp is not a listed format, so the name gets the extension png, the first one listed. The
  // directory part is dropped too.
  EXPECT_EQ(str(kvfFileTextureFileName(file, "/x/wood.bmp")), "wood.png");
}

TEST_F(KvfTest, RegisteredAttributesAndScopes) {
  // The flag value is a bit mask, and the second argument of kvfFileGetAttributePath is a bit
  // number. 16 is bit 4 alone, while 24 is bits 3 and 4. Scope 4 therefore lists both attributes,
  // scope 3 lists Colour and scope 1 lists none.
  recipe({"attrFlag/Layer=16", "attrFlag/Colour=24", "attrIcon/Colour=5"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  int layer = kvfFileRegisterAttribute(file, "Layer");
  int colour = kvfFileRegisterAttribute(file, "Colour");
  // Registering a known name returns its existing index instead of making a second entry.
  EXPECT_EQ(kvfFileRegisterAttribute(file, "Layer"), layer);
  // Adding collects values, which the path joins with "_" behind the name: Layer with 3 and 7
  // gives "Layer_3_7". Setting, as for Colour, replaces whatever was there.
  kvfFileAddAttributeValue(file, layer, "3");
  kvfFileAddAttributeValue(file, layer, "7");
  kvfFileSetAttributeValue(file, colour, "red");
  EXPECT_EQ(str(kvfFileGetAttributePath(file, 4)), "Layer_3_7/Colour_red");
  EXPECT_EQ(str(kvfFileGetAttributePath(file, 3)), "Colour_red");
  EXPECT_EQ(str(kvfFileGetAttributePath(file, 1)), "");
  kvfFileSetAttributeValue(file, layer, "9"); // exactly this one value
  EXPECT_EQ(str(kvfFileGetAttributePath(file, 4)), "Layer_9/Colour_red");
  testing::internal::CaptureStderr();
  // A null value prints a hint to stderr but still removes the values, so Layer disappears from
  // the path.
  kvfFileSetAttributeValue(file, layer, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Should use kvfFileDeleteAttributeValue\n"),
            std::string::npos);
  EXPECT_EQ(str(kvfFileGetAttributePath(file, 4)), "Colour_red");
  kvfFileAddAttributeValue(file, layer, "3");
  kvfFileDeleteAttributeValue(file, layer);
  EXPECT_EQ(str(kvfFileGetAttributePath(file, 4)), "Colour_red");
  // Together with Layer and Colour this makes 42 entries. The icon checked afterwards shows that
  // data stored for an early index survives the later registrations.
  for (int i = 0; i < 40; ++i) kvfFileRegisterAttribute(file, ("A" + std::to_string(i)).c_str());
  EXPECT_EQ(file->attributeCount, 42);
  EXPECT_EQ(file->attributeIcons[colour], 5);
}

TEST_F(KvfTest, CreateCopiesSettingsAndSources) {
  recipe({"skip=4-5", "outputAssembly=1", "outputShape=1", "outputQxLens=1010"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // Adds a second source next to the main one, which is why the loop below counts two.
  kvfFileAddExternalReference(file, "/ext/a", "A");
  kvfFile *copy = kvfFileCreate(file);
  ASSERT_NE(copy, nullptr);
  // The copy is a separate object that has to be freed too, so the fixture takes it over.
  files.push_back(copy);
  EXPECT_EQ(copy->structureWriterCount, 1);
  EXPECT_EQ(copy->structureWriters[0], kvfQxsV3Write);
  EXPECT_EQ(copy->shapeWriters[0], kvfOlV8ShapeWrite);
  EXPECT_TRUE(kvfFileIsSkipped(copy, 5));
  EXPECT_STREQ(copy->outputDir, file->outputDir);
  int n = 0;
  // Copying leaves a link in each source of the original: mergedInto points to its counterpart in
  // the copy, which has the same kind.
  for (kvfSource *s = file->sources; s; s = s->next, ++n) {
    ASSERT_NE(s->mergedInto, nullptr);
    EXPECT_EQ(s->mergedInto->kind, s->kind);
  }
  EXPECT_EQ(n, 2);
  // The settings and sources are copied but not the tree, so the new object starts without a root.
  EXPECT_EQ(copy->root, nullptr);
}

TEST_F(KvfTest, FreeAcceptsNull) { kvfFileFree(nullptr); }

TEST_F(KvfTest, RecipeSetPathValueCreatesNodes) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The last part of the path is the key and the parts before it are nodes, created where they do
  // not exist. A path without a slash sets the key on the given node itself.
  kvfRecipeSetPathValue(file->recipe->adapterNode, "prep/std/weld", "1");
  kvfRecipeSetPathValue(file->recipe->adapterNode, "conversionMode", "1");
  kregNode *node = kregNodeGetCreateChildFromName(file->recipe->adapterNode, "prep/std", 0);
  ASSERT_NE(node, nullptr);
  // The default of 0 would come back if the value had landed on another node.
  EXPECT_EQ(krcpNodeGetInt(node, "weld", 0), 1);
  EXPECT_EQ(krcpNodeGetInt(file->recipe->adapterNode, "conversionMode", 0), 1);
}

TEST_F(KvfTest, CompRefMapKeepsFirstMapping) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // Before the map is created nothing can be stored, and the call answers -1.
  EXPECT_EQ(kvfFileAddCompRefUpdate(file, "a", "b"), -1);
  kvfFileCreateCompRefMap(file);
  EXPECT_EQ(kvfFileAddCompRefUpdate(file, "a", "b"), 0);
  // Repeating the same pair counts as success. A different target for a known name is refused with
  // -1, and the lookup below still finds "b".
  EXPECT_EQ(kvfFileAddCompRefUpdate(file, "a", "b"), 0);
  EXPECT_EQ(kvfFileAddCompRefUpdate(file, "a", "c"), -1);
  EXPECT_STREQ(kvfFileFindCompRefUpdate(file, "a"), "b");
  kvfFileFreeCompRefMap(file);
  EXPECT_EQ(file->compRefMap, nullptr);
}

TEST_F(KvfTest, TextureInfoRecordsAreFreedWhole) {
  // Fills each kind of owned memory once: the array table, an array in it, a rep, and an index
  // list with its indices. One call to kvfTextureInfoFree has to release them all.
  kvfTextureInfo *info = kvfTextureInfoCreate();
  info->arrayCount = 1;
  info->arrays = static_cast<float **>(kpgCalloc(1, sizeof(float *)));
  info->arrays[0] = static_cast<float *>(kpgCalloc(4, sizeof(float)));
  kvfTextureRep *rep = kvfTextureRepCreate();
  EXPECT_EQ(rep->appearance, -1);
  rep->lists[2] = kvfIndexListCreate();
  rep->lists[2]->indices = static_cast<int32_t *>(kpgCalloc(3, sizeof(int32_t)));
  kvfTextureInfoAddRep(info, rep);
  // Adding null must leave the list as it was, so the first rep is still the one added before.
  kvfTextureInfoAddRep(info, nullptr);
  EXPECT_EQ(info->repFirst, rep);
  kvfTextureInfoFree(info); // the sanitizer checks that nothing is left
}

TEST_F(KvfTest, AnnouncesOutputFileByFirstWriter) {
  struct Case {
    std::vector<std::string> keys;
    std::string suffix;
  } cases[] = {
      {{"outputAssembly=1", "outputQxLens=1500"}, "/model.qxs"},
      {{"outputAssembly=1", "outputQxLens=600"}, "/model.ed"},
      {{"outputShape=1", "outputQxLens=1000"}, "/model.ol"},
      {{"outputShape=1", "outputQxLens=2000"}, "/model.qxg"},
      {{"outputSource=1"}, "/model.qxo"},
  };
  for (const Case &c : cases) {
    recipe(c.keys);
    // Clears the name left by the previous case, so a name found after make() was set by this
    // init.
    kvconSetOutputFile(nullptr);
    ASSERT_NE(make(), nullptr);
    ASSERT_NE(kvconGetOutputFile(), nullptr);
    EXPECT_EQ(std::string(kvconGetOutputFile()), path("out") + c.suffix);
  }
}

TEST_F(KvfTest, DirectModeBorrowsTheRecipe) {
  // The caller opens the recipe and keeps ownership. The output-file object merely borrows it, in
  // contrast to the other tests, where the init finds the recipe itself.
  krcpFile *recipe = krcpFileOpen("kvftest", nullptr);
  ASSERT_NE(recipe, nullptr);
  kvfFile *file = kvfFileInitDirect(recipe, path("m.CATPart").c_str(), nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->modeFlags, KVF_MODE_DIRECT);
  EXPECT_EQ(file->outputFlags, 0x2b800e0u);
  ASSERT_EQ(file->shapeWriterCount, 1);
  EXPECT_EQ(file->shapeWriters[0], kvfOlV7bShapeWrite);
  EXPECT_EQ(file->topComponent, file->root); // a source that may be missing gets no library
  EXPECT_EQ(file->mainSource->kind, KVF_SOURCE_OPTIONAL);
  // Freed here rather than through the fixture's list, because the next check has to run after the
  // object is gone and before the recipe is closed.
  kvfFileFree(file);
  EXPECT_NE(krcpNodeGetString(recipe->adapterNode, "outPath", nullptr), nullptr); // still open
  krcpFileClose(recipe);
}

// A data-management workspace is reached only by the converter itself (method
// 2): without a way to it (1) or without a file-sync library named (3) the job fails.
TEST_F(KvfTest, ModelSyncByMethod) {
  struct Case {
    const char *method;
    bool made;
    int code;
  } cases[] = {{"hailmoorMethod=1", false, 13025},
               {"hailmoorMethod=2", true, 0},
               {"hailmoorMethod=3", false, 13031}};
  for (const Case &c : cases) {
    kvconSyncLibraryTerminate(); // the method is kept for the process once chosen
    recipe({c.method});
    // Clears the code left by the previous case, since the successful method expects 0.
    kpgErrorClearLast();
    // Called directly because make() always passes null for the third argument, the one that
    // carries the workspace. The result therefore has to be added to the fixture's list by hand.
    kvfFile *file = kvfFileInit(nullptr, path("m.CATPart").c_str(), "db:wtws:x", nullptr, nullptr,
                                nullptr, nullptr);
    if (file) files.push_back(file);
    EXPECT_EQ(file != nullptr, c.made) << c.method;
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.method;
  }
}

TEST_F(KvfTest, RepositoryOutput) {
  std::string root = path("repo");
  // The init does not create these two levels. The project directory must already hold both
  // Storage and Incoming.
  ASSERT_TRUE(std::filesystem::create_directories(root + "/db/prj/Storage"));
  ASSERT_TRUE(std::filesystem::create_directories(root + "/db/prj/Incoming"));
  // The location is the root directory followed by name and value pairs, all separated by colons.
  // RepDB and RepPrj become directory levels below the root, giving repo/db/prj, and RepVer and
  // RepDsc are stored as text.
  std::string location = root + ":RepDB:db:RepPrj:prj:RepVer:v2:RepDsc:first";
  kvfFile *file = make("model.CATPart", nullptr, location.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->repository, 1);
  EXPECT_STREQ(file->repositoryVersion, "v2");
  EXPECT_STREQ(file->repositoryDescription, "first");
  EXPECT_EQ(std::string(file->outputDir), root + "/db/prj/Incoming");
  ASSERT_NE(file->subDir, nullptr);
  // The init itself creates this subdirectory inside Incoming.
  EXPECT_TRUE(kpgFileIsDirectory((std::string(file->outputDir) + "/" + file->subDir).c_str()));
}

TEST_F(KvfTest, BadRepositoryNamesEndTheProgram) {
  // In this style gtest runs each death test in a newly started process, so the exit happens there
  // and the assertions that follow still run.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // A database without a project is an incomplete location and is refused before any directory
  // matters.
  EXPECT_DEATH(make("model.CATPart", nullptr, "x:RepDB:only"),
               "Invalid command-line repository path given");
  std::string location = path("none") + ":RepDB:db:RepPrj:prj";
  EXPECT_DEATH(make("model.CATPart", nullptr, location.c_str()),
               "Failed to initialise output Repository - bad path");
  // The first missing level is the one named.
  EXPECT_DEATH(kvfFileGetRepositoryPath(path("none").c_str(), "", "prj"), "Repository - bad path");
  // From here each step adds what the previous check found missing, so the message moves on one
  // level at a time: project, storage, incoming, and finally success.
  ASSERT_TRUE(std::filesystem::create_directories(path("repo/db/prj")));
  EXPECT_DEATH(kvfFileGetRepositoryPath(path("repo").c_str(), "db", ""),
               "Repository - bad project");
  EXPECT_DEATH(kvfFileGetRepositoryPath(path("repo").c_str(), "db", "prj"),
               "Repository - bad storage");
  ASSERT_TRUE(std::filesystem::create_directories(path("repo/db/prj/Storage")));
  EXPECT_DEATH(kvfFileGetRepositoryPath(path("repo").c_str(), "db", "prj"),
               "Repository - bad incoming");
  ASSERT_TRUE(std::filesystem::create_directories(path("repo/db/prj/Incoming")));
  EXPECT_EQ(str(kvfFileGetRepositoryPath(path("repo").c_str(), "db", "prj")),
            path("repo/db/prj/Incoming"));
}

TEST_F(KvfTest, PerJobLogStartsBeforeTheInitLine) {
  // The first log is run_0.log. With logPerJob set, the init switches to run_1.log, and it must do
  // so before writing its own monitor line.
  ASSERT_EQ(kpgLogOpen(path("run").c_str(), 2), 0);
  kpgMessage.logPerJob = 1;
  kpgMonitorSetFlags(kvfModuleIndex, KVF_MONITOR_INIT);
  testing::internal::CaptureStderr();
  kvfFile *file = make();
  // The captured text is dropped. Capturing just keeps the monitor lines out of the test output.
  testing::internal::GetCapturedStderr();
  // The global settings go back before the first assertion, because a failing ASSERT leaves the
  // test and would carry them into later tests.
  kpgMonitorSetFlags(kvfModuleIndex, 0);
  kpgMessage.logPerJob = 0;
  // The path is copied before the log is closed below. The null check is needed because a
  // std::string must not be built from a null pointer.
  std::string second = kpgLogGetPath() ? kpgLogGetPath() : "";
  kpgLogOpen(nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(second, path("run_1.log"));
  EXPECT_EQ(read(path("run_0.log")).find("kvfFileInit ["), std::string::npos);
  EXPECT_NE(read(path("run_1.log")).find("kvfFileInit [<NULL>] [" + path("model.CATPart") + "]"),
            std::string::npos);
}

TEST_F(KvfTest, MonitorLinesMaskThePassword) {
  recipe({"outputAssembly=1", "outputQxLens=1000"});
  kpgMonitorSetFlags(kvfModuleIndex, KVF_MONITOR_INIT | KVF_MONITOR_OUTPUT | KVF_MONITOR_FILE_NAME);
  testing::internal::CaptureStderr();
  // The third argument carries the password. In the logged line the value after "passwd" becomes
  // "***" while the rest stays readable.
  kvfFile *file = kvfFileInit(nullptr, path("m.CATPart").c_str(), "db:passwd:secret", nullptr,
                              nullptr, nullptr, nullptr);
  std::string log = testing::internal::GetCapturedStderr();
  kpgMonitorSetFlags(kvfModuleIndex, 0);
  ASSERT_NE(file, nullptr);
  files.push_back(file);
  EXPECT_NE(log.find("kvfFileInit [<NULL>] [" + path("m.CATPart") + "] [db:passwd:***]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Looking for source 3"), std::string::npos);
  EXPECT_NE(log.find("Generating ed v2a assembly files"), std::string::npos);
  EXPECT_NE(log.find("Fixing file name [m] [<NULL>] -> [m]"), std::string::npos);
  // Searches all captured output, so the password may not leak through the output or file name
  // lines either.
  EXPECT_EQ(log.find("secret"), std::string::npos);
}
