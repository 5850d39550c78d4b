// Source records, the component name rule, file-name encoding, shape and
// counted names, the source output path and relative paths; names taken from
// the model never leave the output directory.
#include <sys/stat.h>

#include <filesystem>

#include "kvf_fixture.h"

// Adding a reference whose path is already known must return the existing record, not append
// another, so callers may compare records by pointer.
TEST_F(KvfTest, SameReferenceTwiceIsOneRecordAtSmallestDepth) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfSource *a = kvfFileAddSource(file, KVF_SOURCE_REFERENCE, "/parts/a.CATPart", nullptr, nullptr,
                                  nullptr, nullptr);
  a->depth = 3; // first met deeper down
  kvfSource *b = kvfFileAddSource(file, KVF_SOURCE_REFERENCE, "/parts/a.CATPart", nullptr, nullptr,
                                  nullptr, nullptr);
  EXPECT_EQ(a, b);
  // The second call lowers the stored depth from 3 to the current job's depth.
  EXPECT_EQ(a->depth, kvconJobGetDepth());
  EXPECT_EQ(a->kind, KVF_SOURCE_IN_JOB);
  // A source handled in this job carries a bare name with neither directory nor extension; the
  // own-job case in the next test carries a full path under the output directory.
  EXPECT_STREQ(a->outputName, "a");
}

TEST_F(KvfTest, LinkOutputMakesOwnJobWithOwnOutput) {
  recipe({"outputLink=1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfSource *s = kvfFileAddSource(file, KVF_SOURCE_REFERENCE, "/parts/sub.CATProduct", nullptr,
                                  nullptr, nullptr, nullptr);
  EXPECT_EQ(s->kind, KVF_SOURCE_OWN_JOB);
  EXPECT_EQ(std::string(s->outputName), path("out") + "/sub");
  EXPECT_STREQ(file->baseName, "model"); // only the main source sets the file's names
}

TEST_F(KvfTest, TextureFoundLaterBecomesOneRecord) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The last argument tells whether a record may be created: 1 adds one when nothing matches, 0
  // only looks up.
  kvfSource *missing = kvfFileGetCreateSource(file, KVF_SOURCE_TEXTURE_MISSING, "/t/wood.png",
                                              nullptr, nullptr, nullptr, nullptr, 1);
  // The missing and found texture kinds count as a match for the same path. The record changes
  // kind in place, so pointers taken while the texture was missing stay valid.
  kvfSource *found = kvfFileGetCreateSource(file, KVF_SOURCE_TEXTURE, "/t/wood.png", nullptr,
                                            nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(missing, found);
  EXPECT_EQ(found->kind, KVF_SOURCE_TEXTURE);
}

TEST_F(KvfTest, OptionalKindNeverMatchesOtherKinds) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfSource *a = kvfFileGetCreateSource(file, KVF_SOURCE_OPTIONAL, "/p/x", nullptr, nullptr,
                                        nullptr, nullptr, 1);
  // Same path as the record above, yet a second record is expected, because the optional kind
  // takes no part in matching across kinds.
  kvfSource *b = kvfFileGetCreateSource(file, KVF_SOURCE_IN_JOB, "/p/x", nullptr, nullptr, nullptr,
                                        nullptr, 1);
  EXPECT_NE(a, b);
  // With the create flag at 0, an unknown path gives null and the caller has to test for it.
  EXPECT_EQ(kvfFileGetCreateSource(file, KVF_SOURCE_OWN_JOB, "/p/y", nullptr, nullptr, nullptr,
                                   nullptr, 0),
            nullptr);
}

TEST_F(KvfTest, StructureExtensionIsIgnoredWhenComparing) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfSource *a =
      kvfFileGetCreateSource(file, KVF_SOURCE_OWN_JOB, "/p/x", nullptr, nullptr, nullptr, "x", 1);
  // The flag is 0 here, so a match is the only way to get a record back: "x.qxs" has to compare
  // equal to the stored "x".
  EXPECT_EQ(kvfFileGetCreateSource(file, KVF_SOURCE_OWN_JOB, "/p/x", nullptr, nullptr, nullptr,
                                   "x.qxs", 0),
            a);
}

TEST_F(KvfTest, MissingDependencyOutsideStandAlone) {
  write("model.CATPart", "x");
  // Set before make(). Under the fixture's own mode the tests above get in-job or own-job kinds
  // for paths they don't write to disk; in mode 0 an unresolved reference must be marked missing
  // instead.
  kvconSetRunMode(0);
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfSource *d = kvfFileAddSource(file, KVF_SOURCE_REFERENCE, "nowhere.CATPart", nullptr, nullptr,
                                  nullptr, nullptr);
  EXPECT_EQ(d->kind, KVF_SOURCE_MISSING);
  // Textures have a missing kind of their own, which is the one that can later turn into a found
  // texture on the same record.
  kvfSource *t =
      kvfFileAddSource(file, KVF_SOURCE_TEXTURE, "nowhere.png", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(t->kind, KVF_SOURCE_TEXTURE_MISSING);
}

TEST_F(KvfTest, ComponentNameRule) {
  // Names are built from /data/parts/bracket.CATPart. The single source directory is the last one,
  // "parts", and it replaces the plain output name: row two gives "parts", not "parts/bracket". A
  // part name asked for without a part falls back to the source's base name, which gives
  // "parts/bracket" in row three. Part and form names are joined with "_", directories with "/".
  struct Case {
    std::vector<std::string> keys;
    const char *part, *form;
    std::string expected;
  } cases[] = {
      {{}, nullptr, nullptr, "bracket"},
      {{"edNameAddSingleSource=1"}, nullptr, nullptr, "parts"},
      {{"edNameAddSingleSource=1", "edNameAddOutName=0", "edNameAddPartName=1"},
       nullptr,
       nullptr,
       "parts/bracket"},
      {{"edNameAddSingleSource=1", "edNameAddOutName=0"}, nullptr, nullptr, "parts"},
      {{"edNameAddFormName=1"}, nullptr, "F1", "bracket_F1"},
      {{"edNameAddPartName=1"}, "P.CATPart", nullptr, "bracket_P"},
      {{"edNameAddOutName=0"}, nullptr, nullptr, "unnamed"}, // no component: the base name
  };
  for (const Case &c : cases) {
    recipe(c.keys);
    kvfFile *file = make();
    ASSERT_NE(file, nullptr);
    std::string form = c.form ? c.form : "";
    EXPECT_EQ(str(kvfFileMakeName(file, "/data/parts/bracket.CATPart", c.part,
                                  c.form ? form.c_str() : nullptr, nullptr, nullptr)),
              c.expected);
    // The call received a pointer into this string's own buffer, so the comparison fails if
    // building the name altered the caller's form name.
    if (c.form) {
      EXPECT_EQ(form, c.form);
    }
  }
}

// The expected codes write a one-byte character as "@" and two letters, one for each hex digit,
// counted from H = 0 to W = 15. U+00FC has the digits F and C, so it becomes "@WT". The euro sign,
// U+20AC, needs more than one byte and is written as "@" with four plain hex digits. H to W shares
// no letter with A to F, which keeps the two forms apart.
TEST_F(KvfTest, FixNameEncodes) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(str(kvfFileFixName(file, "Z\xc3\xbcrich")), "Z@WTrich");
  // A name that needs no change is returned as it is, with its single "@".
  EXPECT_EQ(str(kvfFileFixName(file, "a@b")), "a@b");
  // Once something else in the name is encoded, a literal "@" is doubled so that it can't be read
  // as the start of a code.
  EXPECT_EQ(str(kvfFileFixName(file, "a@\xc3\xbc")), "a@@@WT");
  EXPECT_EQ(str(kvfFileFixName(file, "\xe2\x82\xac")), "@20AC");
  // The recipe's replacement "#" to "_" also counts as a change, so the "@" in the same name is
  // doubled. Each new recipe is followed by a new make(), so that the expectation is on a file
  // created under it.
  recipe({"fileNameFix=#=_"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(str(kvfFileFixName(file, "a@b#c")), "a@@b_c");
  recipe({"encodeFileNames=0"});
  file = make();
  ASSERT_NE(file, nullptr);
  // With encoding switched off the UTF-8 bytes pass through unchanged.
  EXPECT_EQ(str(kvfFileFixName(file, "Z\xc3\xbcrich")), "Z\xc3\xbcrich");
}

TEST_F(KvfTest, ShapeFileNames) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(str(kvfFileShapeFileName(file, nullptr, "???")), "model.???");
  // The counter runs on across calls even though the extension differs. The first name leaves out
  // its number, so the second call is the first to show one, "_2".
  EXPECT_EQ(str(kvfFileShapeFileName(file, nullptr, "ol")), "model_2.ol");
  recipe({"olNameAddAsmName=1", "olNameAddOutName=0", "olNameAddCounter=0"});
  file = make();
  ASSERT_NE(file, nullptr);
  kvfAssembly *a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "Bolt");
  EXPECT_EQ(str(kvfFileShapeFileName(file, a, nullptr)), "Bolt.???");
  kvfAssemblyFree(a);
}

TEST_F(KvfTest, NamesFromTheModelStayInTheOutputDirectory) {
  recipe({"olNameAddAsmName=1", "olNameAddOutName=0", "olNameAddCounter=0", "edNameAddPartName=1",
          "edNameAddFormName=1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfAssembly *a = kvfAssemblyCreate();
  // Dots, slashes and backslashes from an assembly name become codes: "." is 2E, giving "@JV", "/"
  // is 2F, giving "@JW", and "\" is 5C, giving "@MT". The extension's own dot is added afterwards
  // and stays plain.
  struct Case {
    const char *name, *expected;
  } cases[] = {
      {"../../etc/passwd", "@JV@JV@JW@JV@JV@JWetc@JWpasswd.ol"},
      {"..", "@JV@JV.ol"},
      {"a\\b", "a@MTb.ol"},
      {"/abs", "@JWabs.ol"},
  };
  for (const Case &c : cases) {
    kvfAssemblySetName(a, c.name);
    std::string name = str(kvfFileShapeFileName(file, a, "ol"));
    EXPECT_EQ(name, c.expected);
    // Without a slash the whole assembly name is one path component, so it can't select another
    // directory.
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  kvfAssemblyFree(a);
  // In this orientation the assembly name becomes a directory with "_pd.ol" inside it. An
  // unencoded ".." would then be the parent directory, so the encoding matters for a name with no
  // slash too.
  kvconSetOrientation(2);
  a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "..");
  EXPECT_EQ(str(kvfFileShapeFileName(file, a, "ol")), "@JV@JV/_pd.ol");
  kvfAssemblyFree(a);
  // The setting isn't tied to a file and stays in force until it is put back; the names below are
  // expected under orientation 0.
  kvconSetOrientation(0);
  std::string name =
      str(kvfFileMakeName(file, "/d/x.CATPart", "../../up", "a/../b", nullptr, nullptr));
  // Three parts joined with "_": the source's base name "x", the encoded part name and the encoded
  // form name.
  EXPECT_EQ(name, "x_@JV@JV@JW@JV@JV@JWup_a@JW@JV@JV@JWb");
  // With no source path the name comes from the fifth argument, whose extension is cut before the
  // rest is encoded.
  EXPECT_EQ(str(kvfFileMakeName(file, nullptr, nullptr, nullptr, "../x.CATPart", nullptr)),
            "@JV@JV@JWx");
  kvfSource *s = kvfFileAddSource(file, KVF_SOURCE_MISSING, "/d/x.CATPart", nullptr,
                                  "../../../evil", nullptr, nullptr);
  ASSERT_NE(s->outputName, nullptr);
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(std::string(s->outputName).rfind(path("out") + "/", 0), 0u);
  // The prefix alone proves too little: "out/../evil" also begins with the output directory.
  EXPECT_EQ(std::string(s->outputName).find("/../"), std::string::npos);
}

// Names that a file-name fix or an output name turn into a climb out of the
// output directory are refused with an error naming the source.
TEST_F(KvfTest, NamesOutsideTheOutputDirectoryAreRefused) {
  // A recipe replacement works on the base name and its result is not encoded again: "x=." turns
  // "xx" into "..", and "x=.,y=/" turns "xxyxxyevil" into "../../evil". Such names have to be
  // refused instead. The first three rows reach outside through the requested output name.
  struct Case {
    const char *fix, *source, *output;
  } cases[] = {
      {nullptr, "model.CATPart", "../../evil"},    {nullptr, nullptr, "../evil"},
      {nullptr, "model.CATPart", "/tmp/kvf_evil"}, {"x=.", "xx.CATPart", nullptr},
      {"x=.,y=/", "xxyxxyevil.CATPart", nullptr},
  };
  for (const Case &c : cases) {
    recipe(c.fix ? std::vector<std::string>{std::string("fileNameFix=") + c.fix}
                 : std::vector<std::string>{});
    // Cleared in each round, since a code left by the previous case would otherwise satisfy the
    // check below.
    kpgErrorClearLast();
    EXPECT_EQ(make(c.source, c.output), nullptr) << c.output << " " << c.source;
    EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_NAME_OUTSIDE) << c.output << " " << c.source;
    std::string message = kpgErrorGetLastMessage();
    // The message names the source by its full path, or the output name when there is no source,
    // as in the second row.
    EXPECT_NE(message.find(c.source ? path(c.source) : c.output), std::string::npos) << message;
  }
  // A referenced source whose fixed name climbs gets no output name.
  recipe({"fileNameFix=x=."});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kpgErrorClearLast();
  kvfSource *s = kvfFileAddSource(file, KVF_SOURCE_REFERENCE, "/parts/xx.CATPart", nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  // The record itself is still returned, so callers must test its output name for null separately.
  EXPECT_EQ(s->outputName, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_NAME_OUTSIDE);
  EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("/parts/xx.CATPart"), std::string::npos);
}

// A source whose base name is empty ("model:") names a file inside the output
// directory, never the directory itself.
TEST_F(KvfTest, EmptyBaseNameStaysInsideTheOutputDirectory) {
  recipe({"outputAssembly=1", "outputQxLens=1500"});
  kvfFile *file = make("model:");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->mainSource, nullptr);
  // The separator is kept after the directory although no name follows. Appending ".qxs" therefore
  // gives "out/.qxs", a file inside it; without the slash the result would be "out.qxs" beside it.
  EXPECT_EQ(std::string(file->mainSource->outputName), path("out") + "/");
  ASSERT_NE(kvconGetOutputFile(), nullptr);
  EXPECT_EQ(std::string(kvconGetOutputFile()), path("out") + "/.qxs");
}

TEST_F(KvfTest, CountedNames) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The second argument selects a counter. Selector 1 shows its number from the start, while
  // selector 2 leaves out the first one and begins with "_2" on its second use.
  EXPECT_EQ(str(kvfFileCreateCountedName(file, 1, "jpg")), "model_1.jpg");
  EXPECT_EQ(str(kvfFileCreateCountedName(file, 2, "qxa")), "model.qxa");
  EXPECT_EQ(str(kvfFileCreateCountedName(file, 2, "qxa")), "model_2.qxa");
  // A selector that isn't accepted gives null instead of a name.
  EXPECT_EQ(kvfFileCreateCountedName(file, 11, "x"), nullptr);
}

TEST_F(KvfTest, SourceOutputPathExpands) {
  recipe({"sourceOutputPath=${qxOutputPath}/src_${qxJobNumber}"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // Both variables are expanded, with job number 1, a closing slash is added, and the call creates
  // the directory if needed.
  std::string expected = path("out") + "/src_1/";
  EXPECT_EQ(str(kvfFileGetSourceOutputPath(file)), expected);
  EXPECT_TRUE(kpgFileIsDirectory(expected.c_str()));
  EXPECT_EQ(str(kvfFileGetSourceOutputPath(file)), expected); // kept
}

TEST_F(KvfTest, SourceOutputPathErrors) {
  // A value inherited from the environment would let the expansion below succeed.
  unsetenv("KVF_TEST_UNSET");
  recipe({"sourceOutputPath=${KVF_TEST_UNSET}/x"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kvfFileGetSourceOutputPath(file), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_SOURCE_OUTPUT_PATH);
  // The brace is left open, so this fails on syntax, where the case above fails on an unknown
  // variable. Both report the same code.
  recipe({"sourceOutputPath=${qxJobNumber"});
  file = make();
  kpgErrorClearLast();
  EXPECT_EQ(kvfFileGetSourceOutputPath(file), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_SOURCE_OUTPUT_PATH);
  // Without the key there is no path at all. Null therefore has two meanings, and only the error
  // code tells a failed expansion from an absent setting.
  recipe({});
  file = make();
  EXPECT_EQ(kvfFileGetSourceOutputPath(file), nullptr);
}

TEST_F(KvfTest, SourceOutputPathWithFilesWarns) {
  std::string existing = path("src");
  ASSERT_EQ(mkdir(existing.c_str(), 0777), 0);
  write("src/old.txt", "x");
  recipe({"sourceOutputPath=" + existing, "outputSource=1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // Files already in the directory don't stop the call: the path is still returned, and the code
  // below is only a warning. A caller must not take a set error code as a failed result here.
  EXPECT_EQ(str(kvfFileGetSourceOutputPath(file)), existing + "/");
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_SOURCE_OUTPUT_LISTING);
}

TEST_F(KvfTest, EmptySourceOutputPathGetsATemporaryDirectory) {
  // An empty value differs from an absent key: with source output on, it asks for a newly made
  // directory.
  recipe({"sourceOutputPath=", "outputSource=1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  std::string made = str(kvfFileGetSourceOutputPath(file));
  ASSERT_FALSE(made.empty());
  EXPECT_NE(made.find("qxa_src"), std::string::npos);
  EXPECT_TRUE(kpgFileIsDirectory(made.c_str()));
  // The call made this directory, so the test removes it; rmdir succeeds only while it is empty.
  rmdir(made.c_str());
}

TEST_F(KvfTest, RecipeSourceOutputPathTreatsOutputPathAsVariable) {
  // Asked through the recipe, ${qxOutputPath} is looked up as an environment variable, so "env" is
  // expected here. The file-level call tested above gives the file's output directory for the same
  // variable.
  setenv("qxOutputPath", path("env").c_str(), 1);
  // The literal puts two backslashes into the recipe; the expected path has one forward slash in
  // their place.
  recipe({"sourceOutputPath=${qxOutputPath}\\\\s${qxJobNumber}"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(str(kvfRecipeGetSourceOutputPath(file->recipe)), path("env") + "/s1/");
  // The environment belongs to the whole process, so the variable would otherwise reach later
  // tests.
  unsetenv("qxOutputPath");
}

TEST_F(KvfTest, PackageSyncFileSwitchesPackageExport) {
  std::string location = path("loc");
  ASSERT_EQ(mkdir(location.c_str(), 0777), 0);
  // The presence of this file in the location directory is what switches package export on.
  write("loc/pkgsync", "doc\n");
  // Called directly because a location has to be passed, which is why the result is put into the
  // fixture's list by hand.
  kvfFile *file = kvfFileInit(nullptr, path("model.CATPart").c_str(), "ws", nullptr, nullptr,
                              nullptr, location.c_str());
  ASSERT_NE(file, nullptr);
  files.push_back(file);
  EXPECT_EQ(kvconGetPackageSyncMode(), 1);
  EXPECT_TRUE(file->stateFlags & KVF_STATE_PACKAGE_SYNC);
  // This test sets no source output path, so the directory holding the model is used, with a
  // closing slash.
  EXPECT_EQ(std::string(file->sourceOutputPath), dir + "/");
}

TEST_F(KvfTest, PackedOutputFolder) {
  recipe({"outputQxz=1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->modeFlags & KVF_MODE_PACKED);
  ASSERT_NE(file->subDir, nullptr);
  // Only the prefix is compared, since the rest of the folder's name is not fixed by this test.
  // The working folder lies below the output directory, while the packed folder is the output
  // directory itself.
  EXPECT_EQ(std::string(file->subDir).rfind("zmbqxz_", 0), 0u);
  EXPECT_TRUE(kpgFileIsDirectory((path("out/") + file->subDir).c_str()));
  EXPECT_EQ(std::string(file->packedFolder), path("out"));
}

TEST_F(KvfTest, RelativePathAndFlatten) {
  // The path leads from the first file's directory to the second file. Both share "a/b"; leaving
  // "c" costs one "..", then "d/y.ol" follows.
  EXPECT_EQ(str(kvfFileRelativePath("a/b/c/x.ol", "a/b/d/y.ol")), "../d/y.ol");
  EXPECT_EQ(str(kvfFileRelativePath("a/x.ol", "a/y.ol")), "y.ol");
  EXPECT_EQ(str(kvfFileRelativePath("x.ol", "y.ol")), "y.ol");
  // The result is written into the caller's buffer, sized here with KVF_NAME_SIZE. Both kinds of
  // slash become "_".
  char buffer[KVF_NAME_SIZE];
  kvfNameFlatten(buffer, "a/b\\c");
  EXPECT_STREQ(buffer, "a_b_c");
}

TEST_F(KvfTest, ExternalReferencesAreFoundAgain) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfSource *a = kvfFileAddExternalReference(file, "/x", "X");
  EXPECT_EQ(kvfFileAddExternalReference(file, "/x", "X"), a);
  // Both strings form the key: the same first one with another second one makes a new record.
  EXPECT_NE(kvfFileAddExternalReference(file, "/x", "Y"), a);
  EXPECT_EQ(a->kind, KVF_SOURCE_EXTERNAL);
}

TEST_F(KvfTest, OutputDirectoryRules) {
  std::string data = path("data/parts");
  ASSERT_TRUE(std::filesystem::create_directories(data));
  write("data/parts/m.CATPart", "x");
  // With the output path empty, the source's own directory is used. The second recipe instead
  // appends only the source's last directory, "parts", to the configured output path.
  recipe({"outPath=", "outPathSetToSource=1"});
  kvfFile *file = make("data/parts/m.CATPart");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->outputDir), data);
  recipe({"outPathAddSingleSource=1"});
  file = make("data/parts/m.CATPart");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->outputDir), path("out") + "/parts");
}

TEST_F(KvfTest, PackageExportCopiesSynchronisedFiles) {
  std::string location = path("loc");
  ASSERT_EQ(mkdir(location.c_str(), 0777), 0);
  write("loc/pkgsync", "doc\n");
  ASSERT_EQ(mkdir(path("ws").c_str(), 0777), 0);
  write("ws/m.CATPart", "model");
  // Nothing in the test names this file as a dependency, yet it is expected in the package along
  // with the model.
  write("ws/ref.CATPart", "reference");
  recipe({"sourceOutputPath=" + path("pkg")});
  kvfFile *file = kvfFileInit(nullptr, path("ws/m.CATPart").c_str(), "ws", nullptr, nullptr,
                              nullptr, location.c_str());
  ASSERT_NE(file, nullptr);
  files.push_back(file);
  EXPECT_EQ(std::string(file->sourceOutputPath), path("pkg") + "/");
  // No call stands between kvfFileInit and these checks, so the copying has to be finished when it
  // returns.
  EXPECT_TRUE(kpgFileExists(path("pkg/m.CATPart").c_str()));
  EXPECT_TRUE(kpgFileExists(path("pkg/ref.CATPart").c_str()));
}

TEST_F(KvfTest, FilteredAttributePath) {
  // Written out in full because the filter keys stand beside the "adapter/" keys, not below them.
  // A filter value of 0 shuts a layer out and 1 lets it through.
  write("kvftest.qxr", "file=kvftest-qxr\nver=5\nadapter/outPath=" + path("out") +
                           "\nadapter/attrFlag/Layer=8\nfilter/Layer_3=0\nfilter/Layer_4=1\n");
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  int layer = kvfFileRegisterAttribute(file, "Layer");
  EXPECT_EQ(kvfFileIsPathFiltered(file), 0); // empty path
  // The attribute name and value together select the key "Layer_3". Setting "4" later replaces the
  // value, so the file stops being filtered.
  kvfFileSetAttributeValue(file, layer, "3");
  EXPECT_EQ(kvfFileIsPathFiltered(file), 1);
  kvfFileSetAttributeValue(file, layer, "4");
  EXPECT_EQ(kvfFileIsPathFiltered(file), 0);
}

TEST_F(KvfTest, VersionPatternIsCutFromAMissingSource) {
  // The text after ":RpExt:" is a pattern for a version suffix such as ".12". The test writes no
  // file for it to match, and the stored path must still lose the whole addition.
  kvfFile *file = make("model.CATPart:RpExt:[.][0-9]+");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->mainSource->path), path("model.CATPart"));
}

TEST_F(KvfTest, SourceDirectoryRelativeToTheSearchPaths) {
  ASSERT_TRUE(std::filesystem::create_directories(path("data/parts/sub")));
  write("data/parts/sub/m.CATPart", "x");
  const char *source = "data/parts/sub/m.CATPart";
  std::string search = "srcPath/0=" + path("data");
  // Below the search path "data", the source's relative directory is "parts/sub"; without a search
  // path only the last directory, "sub", remains. The name keys put that directory into the
  // component name, the outPath keys into the output directory. With both outPath keys on, each
  // adds its share, hence "parts/sub/sub".
  struct Case {
    std::vector<std::string> keys;
    std::string name, directory;
  } cases[] = {
      {{search, "edNameAddSource=1"}, "parts/sub/m", path("out")},
      {{search, "edNameAddSource=1", "edNameAddOutName=0"}, "parts/sub", path("out")},
      {{search, "edNameAddSource=1", "edNameAddOutName=0", "edNameAddPartName=1"},
       "parts/sub/m",
       path("out")},
      {{"edNameAddSource=1", "edNameAddOutName=0"}, "sub", path("out")}, // not below a search path
      {{search, "outPathAddSource=1"}, "m", path("out/parts/sub")},
      {{search, "outPathAddSource=1", "outPathAddSingleSource=1"}, "m", path("out/parts/sub/sub")},
      {{"outPathAddSource=1"}, "m", path("out/sub")}, // no relative directory: the last one
  };
  for (const Case &c : cases) {
    recipe(c.keys);
    kvfFile *file = make(source);
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(str(kvfFileMakeName(file, path(source).c_str(), nullptr, nullptr, nullptr, nullptr)),
              c.name)
        << c.keys.back();
    EXPECT_EQ(std::string(file->outputDir), c.directory) << c.keys.back();
  }
}

TEST_F(KvfTest, RepositoryFromRecipeKeys) {
  std::string root = path("repo");
  // The project's directories must stand before make(), because the repository is checked while
  // the file is created. Output then goes to "Incoming", into a new subdirectory.
  ASSERT_TRUE(std::filesystem::create_directories(root + "/db/prj/Storage"));
  ASSERT_TRUE(std::filesystem::create_directories(root + "/db/prj/Incoming"));
  recipe({"repositoryUse=1", "repositoryPath=" + root, "repositoryDB=db", "repositoryProject=prj",
          "repositoryVersion=", "repositoryDescription=d1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->repository, 1);
  EXPECT_EQ(file->repositoryVersion, nullptr); // empty counts as none
  EXPECT_STREQ(file->repositoryDescription, "d1");
  EXPECT_EQ(std::string(file->outputDir), root + "/db/prj/Incoming");
  EXPECT_EQ(file->subDirMode, 0);
  ASSERT_NE(file->subDir, nullptr);
  EXPECT_EQ(std::string(file->subDir).rfind("A", 0), 0u);
  EXPECT_TRUE(kpgFileIsDirectory((std::string(file->outputDir) + "/" + file->subDir).c_str()));
  // In this style the child process runs the test again from its beginning up to the death
  // statement, so the steps above must bear repeating; create_directories accepts directories that
  // already exist.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // A project without a directory ends the process instead of giving a null file, so only a death
  // test can observe it.
  recipe(
      {"repositoryUse=1", "repositoryPath=" + root, "repositoryDB=db", "repositoryProject=none"});
  EXPECT_DEATH(make(), "Failed to initialise output Repository - bad project");
}

TEST_F(KvfTest, TextureSourcesGetTexturePaths) {
  recipe({"outPathAddShambox=1", "outPathAddOutName=1", "outputShambox=3"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The order of the rows matters. Sources without a base name draw on one counter: the first use
  // gives "model", the second "model_2", and the direct call after the loop "model_3". An
  // extension that isn't a texture format is replaced by "tga".
  struct Case {
    const char *path, *expected;
  } cases[] = {
      {"/t/wood.png", "texture/model/wood.png"},
      {"/t/stone.xyz", "texture/model/stone.tga"}, // not a texture format
      {"/t/.png", "texture/model/model.png"},      // no base name: the counted name
      {"/t/.bmp", "texture/model/model_2.bmp"},
  };
  for (const Case &c : cases) {
    kvfSource *s =
        kvfFileAddSource(file, KVF_SOURCE_TEXTURE, c.path, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(s->outputName, nullptr) << c.path;
    EXPECT_EQ(std::string(s->outputName), path("out/") + c.expected) << c.path;
  }
  // Null for both the path and the format gives a counted name with the default extension.
  EXPECT_EQ(str(kvfFileTextureOutputPath(file, nullptr, nullptr)),
            path("out/texture/model/model_3.tga"));
  kvconSetOrientation(1); // the scene-script list
  EXPECT_TRUE(kvfFileIsTextureFormat(file, "RGB"));
  EXPECT_FALSE(kvfFileIsTextureFormat(file, "png"));
  kvconSetOrientation(0);
  // A source of this kind keeps its path as the output name, with no output directory put in
  // front.
  kvfSource *own = kvfFileAddSource(file, KVF_SOURCE_OWN_PATH, "/keep/as/is", nullptr, nullptr,
                                    nullptr, nullptr);
  EXPECT_STREQ(own->outputName, "/keep/as/is");
}

TEST_F(KvfTest, OrientationsPlaceTheMainOutput) {
  recipe({"outPathAddShambox=1"});
  // These recipes are written before the orientation is switched and make() runs under it.
  write("kvftest_shambox.rcp", "file=kvftest-shambox-rcp\nver=5\n");
  write("kvftest_oblconnect.rcp", "file=kvftest-oblconnect-rcp\nver=5\n");
  kvconSetOrientation(1);
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->mainSource->outputName), path("out/vdifiles/model"));
  kvconSetOrientation(2);
  // The requested output name loses its extension and is written in lower case in this
  // orientation: "Big.CATPart" becomes "big".
  file = make("model.CATPart", "Big.CATPart");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->mainSource->outputName), path("out/oblconnect/big"));
  kvconSetOrientation(0);
}

TEST_F(KvfTest, CountersWithoutTheFirstNumberRule) {
  // At 0 this key keeps the first number, so names start at "_1" instead of going without one.
  recipe({"olNameNoCounter1=0"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(str(kvfFileShapeFileName(file, nullptr, "ol")), "model_1.ol");
  // Again "_1" and not "_2": this counter doesn't continue the one for shape files. A null
  // extension leaves out the dot as well.
  EXPECT_EQ(str(kvfFileCreateCountedName(file, 0, nullptr)), "model_1");
  recipe({"olNameAddAsmName=1"});
  file = make();
  ASSERT_NE(file, nullptr);
  kvfAssembly *a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "Bolt");
  EXPECT_EQ(str(kvfFileShapeFileName(file, a, "ol")), "model_Bolt.ol");
  // Under the default rule the repeated assembly name gets "_2", which keeps the second file from
  // taking the first one's name.
  EXPECT_EQ(str(kvfFileShapeFileName(file, a, "ol")), "model_Bolt_2.ol");
  kvfAssemblyFree(a);
}
