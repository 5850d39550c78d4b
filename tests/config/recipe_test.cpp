// Recipe loading for the writer and the editor: version and kind checks, the
// version 3 and 4 upgrades, the installation's default recipes and the choice
// dialogs (stand-in Tcl procedures that answer as a user would).
#include "config_fixture.h"
#include "krcp.h"
#include "kvcon.h"

namespace {

// Gives the tests a small installation with default recipes for two types, quenby_qx and step_qx,
// and replaces the choice dialogs with Tcl procedures that answer at once. A test sets the answer
// first and then loads; the recipe opened for editing is left in kcnf.editRecipe, which the test
// or TearDown has to close.
class RecipeTest : public ConfigTest {
 protected:
  // The base set-up runs first because the steps below change the state it prepares, such as kcnf
  // and the Tcl interpreter.
  void SetUp() override {
    ConfigTest::SetUp();
    recipes = path("recipe");
    std::filesystem::create_directories(recipes);
    // kcnf owns this string: the old one is freed and the new one is a heap copy, not a pointer
    // into `dir`.
    std::free(kcnf.installRoot);
    kcnf.installRoot = kpgStrdup(dir.c_str());
    setenv("QXLENS_QUENBY_QX_RECIPE", recipes.c_str(), 1);
    setenv("QXLENS_STEP_QX_RECIPE", recipes.c_str(), 1);
    // The edgeAngle of 20 is checked later to show that an opened recipe takes missing values from
    // this default.
    installDefault("quenby_qx", "Quenby OA",
                   "adapter/chordHeightMin=0.001\nadapter/edgeAngle=20\n");
    installDefault("step_qx", "STEP files", "");
    // The choice dialogs: take main-like answers from the test.
    tcl("proc rcpNew {} { global rcp rcpNewDesc answer; set rcpNewDesc $answer(desc);"
        " set rcp(exit) $answer(exit) }");
    // Besides answering, this one saves the description it finds on entry as `proposed`. That has
    // to happen before the answer overwrites it, as tests compare the proposal afterwards.
    tcl("proc rcpUpdateV3 {} { global rcp rcpNewDesc answer proposed;"
        " set proposed $rcpNewDesc; set rcpNewDesc $answer(desc); set rcp(exit) $answer(exit) }");
    // The answer for tests that do not choose one themselves.
    answer("Quenby OA", "Continue");
  }
  // Also covers a test that stopped at a fatal assertion with a recipe still open. The pointer is
  // cleared after closing so that it is not closed twice.
  void TearDown() override {
    if (kcnf.editRecipe) krcpFileClose(kcnf.editRecipe);
    kcnf.editRecipe = nullptr;
    kvconSetOrientation(0);
    unsetenv("QXLENS_QUENBY_QX_RECIPE");
    unsetenv("QXLENS_STEP_QX_RECIPE");
  }
  void installDefault(const std::string &type, const std::string &description,
                      const std::string &more) {
    write("recipe/" + type + ".qxr",
          "file=" + type + "-qxr\nver=5\nadapter/description=" + description + "\n" + more);
  }
  // The texts are put between Tcl braces, so blanks are fine but braces in them must be balanced.
  void answer(const std::string &description, const std::string &exit) {
    tcl("set answer(desc) {" + description + "}; set answer(exit) {" + exit + "}");
  }
  // A value of a tree: "<none>" when missing.
  static std::string value(kregNode *tree, const char *node, const char *name) {
    kregNode *at = node ? kregNodeGetCreateChildFromName(tree, node, 0) : tree;
    const char *text = nullptr;
    if (!at || !kregNodeGetValue(at, name, &text)) return "<none>";
    return text ? text : "";
  }
  std::string recipes;
};

// Shared by the writer and the editor tests. `program` is null for the editor, which learns the
// type from the file itself.
struct LoadCase {
  const char *name, *content, *program;
  int error; // 0: loaded
};

// The writer accepts a file entry that starts with its own program name and ends in a known kind,
// with version 3, 4 or 5. The codes separate the reasons: an unreadable or incomplete file, a
// wrong version, a wrong kind, and an old type without upgrade rules.
TEST_F(RecipeTest, WriterLoadsOnlyItsProgramsRecipesOfKnownVersions) {
  std::string longText(5000, 'x');
  // In the huge version, 4294967301 is 2 to the 32nd plus 5: cut to 32 bits it would pass as
  // version 5, so it has to be refused before such a cut.
  const LoadCase cases[] = {
      {"shambox", "file=quenby_qx-shambox-rcp\nver=5\n", "quenby_qx", 0},
      {"default", "file=quenby_qx-qxr\nver=5\n", "quenby_qx", 0},
      {"oblconnect", "file=quenby_qx-oblconnect-rcp\nver=5\n", "quenby_qx", 0},
      {"version 4", "file=quenby_qx-rcp\nver=4\n", "quenby_qx", 0},
      {"another program", "file=quenby_quillmark-rcp\nver=5\n", "quenby_qx", 40014},
      {"another kind", "file=quenby_qx-xyz\nver=5\n", "quenby_qx", 40014},
      {"prefix only", "file=quenby_qx\nver=5\n", "quenby_qx", 40014},
      {"v3 of an unknown type", "file=x\nver=3\n", "quenby_other", 40010},
      {"version 6", "file=quenby_qx-rcp\nver=6\n", "quenby_qx", 40013},
      {"version 2", "file=quenby_qx-rcp\nver=2\n", "quenby_qx", 40013},
      {"version no number", "file=quenby_qx-rcp\nver=5a\n", "quenby_qx", 40013},
      {"version empty", "file=quenby_qx-rcp\nver=\n", "quenby_qx", 40013},
      {"version huge", "file=quenby_qx-rcp\nver=4294967301\n", "quenby_qx", 40013},
      {"no ver", "file=quenby_qx-rcp\n", "quenby_qx", 40012},
      {"no file", "ver=5\n", "quenby_qx", 40012},
      {"empty file", "file=\nver=5\n", "quenby_qx", 40012},
      {"not settings text", "\x01\x02\xff\n[[[\n", "quenby_qx", 40012},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.name);
    kpgErrorClearLast();
    std::string file = write("r.rcp", c.content);
    kregNode *tree = kridOvodRecipe(file.c_str(), c.program);
    EXPECT_EQ(tree != nullptr, c.error == 0) << kpgErrorGetLastMessage();
    if (c.error) {
      EXPECT_EQ(kpgErrorGetLastCode(), c.error);
    }
    if (tree) {
      // The version 4 recipe must also arrive as 5, because loading includes the upgrade.
      EXPECT_EQ(value(tree, nullptr, "ver"), "5");
      // The caller owns the returned tree.
      kregClose(tree);
    }
  }
  // An overlong kind or version is refused, and named only in part.
  std::string file = write("r.rcp", "file=quenby_qx" + longText + "-rcp\nver=5\n");
  EXPECT_EQ(kridOvodRecipe(file.c_str(), "quenby_qx"), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_RECIPE_KIND);
  file = write("r.rcp", "file=quenby_qx-rcp\nver=" + longText + "\n");
  EXPECT_EQ(kridOvodRecipe(file.c_str(), "quenby_qx"), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_RECIPE_VERSION);
  // The version text has 5000 characters. The limit of 200 beyond the path proves that the message
  // quotes just a part of it.
  EXPECT_LT(std::string(kpgErrorGetLastMessage()).size(), 200u + file.size());
  EXPECT_EQ(kridOvodRecipe(path("missing.rcp").c_str(), "quenby_qx"), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_RECIPE_LOAD);
}

// The upgrade is called directly on trees built line by line. Most old names map to one new name,
// but the chord values depend on chordResType: with 0 the distance 0.0005 becomes chordHeightMin
// and the percentage is dropped.
TEST_F(RecipeTest, VersionFourUpgrade) {
  kregNode *tree = kregOpen(nullptr, nullptr);
  for (const char *line :
       {"file=edview-rcp", "ver=4", "adapter/angleRes=15", "adapter/chordResType=0",
        "adapter/chordResDist=0.0005", "adapter/chordResPerc=2", "adapter/edthumbRecipe=t.rcp",
        "adapter/maxLenResType=1", "adapter/keep=yes"})
    kregLineProcess(tree, line);
  ASSERT_EQ(krcpUpgradeV4(tree), 0);
  // The leading "ed" becomes "qxs" and the rest stays, so edview-rcp turns into qxsview-rcp.
  EXPECT_EQ(value(tree, nullptr, "file"), "qxsview-rcp");
  EXPECT_EQ(value(tree, nullptr, "ver"), "5");
  EXPECT_EQ(value(tree, "adapter", "edgeAngle"), "15");
  EXPECT_EQ(value(tree, "adapter", "chordHeightMin"), "0.0005");
  EXPECT_EQ(value(tree, "adapter", "chordHeightPerc"), "<none>");
  EXPECT_EQ(value(tree, "adapter", "thumbRecipe"), "t.rcp");
  EXPECT_EQ(value(tree, "adapter", "keep"), "yes");
  for (const char *gone : {"angleRes", "chordResType", "chordResDist", "chordResPerc",
                           "edthumbRecipe", "maxLenResType"})
    EXPECT_EQ(value(tree, "adapter", gone), "<none>") << gone;
  // The mark records that the tree no longer matches its file.
  EXPECT_EQ(tree->modified, 1);
  kregClose(tree);

  // The percentage when the type is not 0 (and by default); a file not
  // beginning with "ed" keeps its name.
  tree = kregOpen(nullptr, nullptr);
  for (const char *line :
       {"file=quenby_qx-rcp", "ver=4", "adapter/chordResPerc=3", "adapter/chordResDist=9"})
    kregLineProcess(tree, line);
  ASSERT_EQ(krcpUpgradeV4(tree), 0);
  EXPECT_EQ(value(tree, nullptr, "file"), "quenby_qx-rcp");
  EXPECT_EQ(value(tree, "adapter", "chordHeightPerc"), "3");
  EXPECT_EQ(value(tree, "adapter", "chordHeightMin"), "<none>");
  kregClose(tree);
  tree = kregOpen(nullptr, nullptr);
  // A tree without entries has nothing to upgrade and is refused.
  EXPECT_EQ(krcpUpgradeV4(tree), -1);
  kregClose(tree);
}

// Version 3 kept settings of several types under conv/ and packed choices into numbers. The
// upgrade keeps the section of the requested type, moves it with gen/ into adapter/ and spreads
// the numbers over single entries. For pathName=9, which is 1 plus 8, the first and the fourth of
// the five outPath entries become 1 and the others 0; olName=4 sets just olNameAddCounter.
TEST_F(RecipeTest, VersionThreeUpgradeSplitsBitsAndAppliesTheTypesRules) {
  std::string file = write("old.rcp",
                           "file=whatever\nver=3\nlasts=tarv\nlastp=x\n"
                           "adapter/name=n\nadapter/hidden=1\n"
                           "gen/outputGzip=0\ngen/genKeep=1\n"
                           "conv/tarv/pathName=9\nconv/tarv/edName=31\n"
                           "conv/tarv/olName=4\nconv/tarv/failOnTarVRegen=1\n"
                           "conv/tarv/exitOnEraseFailure=0\n"
                           "conv/tarv/regenerateDrawing=1\n"
                           "conv/tarv/angleRes=12\n"
                           "conv/tarv/attrFlag/User_Param=3\n"
                           "conv/dgn/other=1\n");
  // The type comes from the program name: the file entry "whatever" is replaced by tarv_qx-rcp,
  // and the conv/dgn section does not survive.
  kregNode *tree = kridOvodRecipe(file.c_str(), "tarv_qx");
  ASSERT_NE(tree, nullptr) << kpgErrorGetLastMessage();
  EXPECT_EQ(value(tree, nullptr, "file"), "tarv_qx-rcp");
  EXPECT_EQ(value(tree, nullptr, "ver"), "5");
  // outputGzip=0 is spread over three entries, one per format. The old switches disappear, and
  // error numbers appear in failErrorList instead, while abortErrorList is not created.
  const std::pair<const char *, const char *> expected[] = {
      {"outPathSetToSource", "1"},
      {"outPathAddSource", "0"},
      {"outPathAddSingleSource", "0"},
      {"outPathAddShambox", "1"},
      {"outPathAddOutName", "0"},
      {"edNameAddSource", "1"},
      {"edNameCGOSFormat", "1"},
      {"olNameAddOutName", "0"},
      {"olNameAddCounter", "1"},
      {"olNameNoCounter1", "0"},
      {"outputGzipOL", "0"},
      {"outputGzipHPGL", "0"},
      {"outputGzipCGM", "0"},
      {"genKeep", "1"},
      {"edgeAngle", "12"},
      {"failErrorList", "56111,56123,56124,56125"},
      {"abortErrorList", "<none>"},
      {"pathName", "<none>"},
      {"outputGzip", "<none>"},
      {"regenerateDrawing", "<none>"},
      {"failOnTarVRegen", "<none>"},
      {"name", "<none>"},
      {"hidden", "<none>"},
  };
  for (const auto &[name, text] : expected) EXPECT_EQ(value(tree, "adapter", name), text) << name;
  // Renaming also reaches values in nodes below adapter.
  EXPECT_EQ(value(tree, "adapter/attrFlag", "Parameter"), "3");
  EXPECT_EQ(value(tree, "adapter/attrFlag", "User_Param"), "<none>");
  for (const char *gone : {"gen", "conv"})
    EXPECT_EQ(kregNodeGetCreateChildFromName(tree, gone, 0), nullptr) << gone;
  EXPECT_EQ(value(tree, nullptr, "lasts"), "<none>");
  EXPECT_EQ(tree->modified, 1);
  kregClose(tree);

  // "dgn" renames its attribute value; "outputGzip" other than 0 only goes.
  tree = kregOpen(nullptr, nullptr);
  for (const char *line : {"ver=3", "gen/outputGzip=1", "conv/dgn/attrUse/Drv=x"})
    kregLineProcess(tree, line);
  ASSERT_EQ(krcpUpgradeV3(tree, "dgn_qx"), 0);
  EXPECT_EQ(value(tree, "adapter/attrUse", "DRV_Data"), "x");
  EXPECT_EQ(value(tree, "adapter", "outputGzipOL"), "<none>");
  EXPECT_EQ(value(tree, "adapter", "outputGzip"), "<none>");
  // A type without upgrade rules is an error, even on a tree that has just been converted.
  EXPECT_EQ(krcpUpgradeV3(tree, "no_such_type"), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_OLD_TYPE);
  kregClose(tree);
}

// Four of the seven files count. The others fall out for the kind -rcp in a .qxr file, for version
// 4, and for the extension .txt.
TEST_F(RecipeTest, DefaultRecipesWithDescriptions) {
  write("recipe/broken.qxr", "file=broken-rcp\nver=5\n");
  write("recipe/old.qxr", "file=old-qxr\nver=4\n");
  write("recipe/nodesc.qxr", "file=nodesc-qxr\nver=5\n");
  write("recipe/{odd}.qxr", "file=odd-qxr\nver=5\nadapter/description=Braces {and\n");
  write("recipe/notes.txt", "file=notes-qxr\nver=5\n");
  char **types = nullptr, **descriptions = nullptr;
  int count = krcpDefaultRecipes(&types, &descriptions);
  ASSERT_EQ(count, 4);
  std::map<std::string, std::string> found;
  // The type is taken from the file entry and not from the file name: {odd}.qxr is listed as
  // "odd".
  for (int i = 0; i < count; i++) found[types[i]] = descriptions[i];
  // Both arrays belong to the caller and are freed with the count that was returned.
  kpgStringArrayFree(count, types);
  kpgStringArrayFree(count, descriptions);
  EXPECT_EQ(found["quenby_qx"], "Quenby OA");
  EXPECT_EQ(found["step_qx"], "STEP files");
  // A recipe without a description is still listed, with this text in its place.
  EXPECT_EQ(found["nodesc"], "ERROR");
  EXPECT_EQ(found["odd"], "Braces {and");
  // qxrDesc is a proper Tcl list of the descriptions.
  EXPECT_EQ(tcl("llength $qxrDesc"), "4");
  // The lone brace is the hard case: joined without quoting, it would make the list unreadable for
  // Tcl. The length of 4 and the exact match show that the elements were quoted.
  EXPECT_EQ(tcl("lsearch -exact $qxrDesc \"Braces \\{and\"") != "-1", true);
  EXPECT_NE(tcl("set qxrDesc").find("{Quenby OA}"), std::string::npos);

  // The directory is emptied but exists. Finding no default recipe and finding some of which none
  // can be used are reported with different codes.
  std::filesystem::remove_all(recipes);
  std::filesystem::create_directories(recipes);
  EXPECT_EQ(krcpDefaultRecipes(&types, &descriptions), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_NO_DEFAULTS);
  write("recipe/bad.qxr", "ver=5\n");
  EXPECT_EQ(krcpDefaultRecipes(&types, &descriptions), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_NO_DEFAULT_LOADED);
}

// The editor checks in its own way and with its own codes. A refused file must leave
// kcnf.editRecipe null, so that no half-loaded recipe is open.
TEST_F(RecipeTest, EditorLoadChecks) {
  const LoadCase cases[] = {
      {"version 6", "file=quenby_qx-rcp\nver=6\n", nullptr, KCNF_ERROR_EDIT_FUTURE},
      {"no file", "ver=5\n", nullptr, KCNF_ERROR_EDIT_KIND},
      {"version no number", "file=quenby_qx-rcp\nver=five\n", nullptr, KCNF_ERROR_EDIT_KIND},
      {"not a recipe kind", "file=quenby_qx-abc\nver=5\n", nullptr, KCNF_ERROR_EDIT_NOT_V5},
      {"no dash", "file=quenbyqx\nver=5\n", nullptr, KCNF_ERROR_EDIT_NOT_V5},
      {"no installed type", "file=nothere-rcp\nver=5\n", nullptr, KCNF_ERROR_EDIT_BASE},
      {"version 2", "file=quenby_qx-rcp\nver=2\n", nullptr, KCNF_ERROR_NO_UPGRADE},
      // The type names a file below the installation's recipe directory.
      {"type with a path", "file=../../etc/quenby_qx-rcp\nver=5\n", nullptr, KCNF_ERROR_EDIT_KIND},
      {"type with blanks", "file=quenby qx-qxr\nver=5\n", nullptr, KCNF_ERROR_EDIT_KIND},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = write("e.rcp", c.content);
    EXPECT_EQ(krcpLoadForEdit(file.c_str(), 0), -1);
    EXPECT_EQ(kpgErrorGetLastCode(), c.error);
    EXPECT_EQ(kcnf.editRecipe, nullptr);
  }
  std::string file = write("e.rcp", "file=quenby_qx-rcp\nver=6\n");
  krcpLoadForEdit(file.c_str(), 0);
  EXPECT_NE(std::string(kpgErrorGetLastMessage())
                .find("has a future version number (6).\nThis version of ridovod supports up "
                      "to version 5\n"),
            std::string::npos);
}

// An opened recipe is layered: the installation's default, then the Shambox overlay if the mode
// asks for it, then the user's own values. A -shambox-rcp file brings the overlay even with bits 0
// and returns 2. The state follows the kind: 0 for -rcp, 1 for -shambox-rcp, 2 for -qxr.
TEST_F(RecipeTest, EditorStatesAndModeBits) {
  write("recipe/quenby_qx_shambox.rcp", "file=quenby_qx-shambox-rcp\nver=5\nadapter/sb=1\n");
  struct Case {
    const char *file;
    int bits, state, result;
    const char *sb; // the Shambox overlay's value in the opened recipe
  } cases[] = {
      {"quenby_qx-rcp", 1, 0, 1, "<none>"},
      {"quenby_qx-rcp", 2, 0, 2, "1"},
      {"quenby_qx-qxr", 0, 2, 0, "<none>"},
      {"quenby_qx-shambox-rcp", 0, 1, 2, "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = write("e.rcp", std::string("file=") + c.file + "\nver=5\nadapter/own=1\n");
    ASSERT_EQ(krcpLoadForEdit(file.c_str(), c.bits), c.result) << kpgErrorGetLastMessage();
    EXPECT_EQ(kcnf.editRecipeState, c.state);
    kregNode *tree = kcnf.editRecipe->tree;
    EXPECT_EQ(value(tree, nullptr, "file"), c.file);
    EXPECT_EQ(value(tree, "adapter", "own"), "1");
    EXPECT_EQ(value(tree, "adapter", "edgeAngle"), "20"); // from the installation's recipe
    EXPECT_EQ(value(tree, "adapter", "sb"), c.sb);
    // Values filled in from the lower layers do not count as a change by the user.
    EXPECT_EQ(tree->modified, 0);
    EXPECT_EQ(std::string(kcnf.editRecipe->path), file);
    // Closed and reset in each pass, so that the next load starts without an open recipe and with
    // orientation 0.
    krcpFileClose(kcnf.editRecipe);
    kcnf.editRecipe = nullptr;
    kvconSetOrientation(0);
  }
  // An upgraded recipe comes with bit 8 and the changed mark.
  std::string file = write("e.rcp", "file=quenby_qx-rcp\nver=4\nadapter/angleRes=7\n");
  ASSERT_EQ(krcpLoadForEdit(file.c_str(), 0), 8);
  // The file's angleRes=7 is renamed first and then wins over the default's edgeAngle of 20.
  EXPECT_EQ(value(kcnf.editRecipe->tree, "adapter", "edgeAngle"), "7");
  EXPECT_EQ(kcnf.editRecipe->tree->modified, 1);
}

// Opening a path that does not exist asks for a type and starts a new recipe. The extension
// decides the kind, regardless of case: part.QXR becomes a default recipe with state 2, user.rcp a
// user recipe with state 0.
TEST_F(RecipeTest, NewRecipeOfTheChosenType) {
  answer("STEP files", "Continue");
  ASSERT_EQ(krcpLoadForEdit(path("new/part.QXR").c_str(), 0), 0) << kpgErrorGetLastMessage();
  EXPECT_EQ(kcnf.editRecipeState, 2);
  EXPECT_EQ(value(kcnf.editRecipe->tree, nullptr, "file"), "step_qx-qxr");
  // A new recipe is marked changed from the start, as it has not been saved yet.
  EXPECT_EQ(kcnf.editRecipe->tree->modified, 1);
  krcpFileClose(kcnf.editRecipe);
  kcnf.editRecipe = nullptr;
  ASSERT_EQ(krcpLoadForEdit(path("user.rcp").c_str(), 0), 0);
  EXPECT_EQ(kcnf.editRecipeState, 0);
  EXPECT_EQ(value(kcnf.editRecipe->tree, nullptr, "file"), "step_qx-rcp");
  EXPECT_EQ(tcl("set rcpNewState"), "");
  krcpFileClose(kcnf.editRecipe);
  kcnf.editRecipe = nullptr;

  answer("No such recipe", "Continue");
  // Death and exit checks run the call in a child process, so the open recipe and the Tcl state of
  // this test stay as they are.
  EXPECT_DEATH(krcpLoadForEdit(path("user.rcp").c_str(), 0),
               "Internal error, strange description setting \\[No such recipe\\]");
  answer("Quenby OA", "Exit");
  EXPECT_EXIT(krcpLoadForEdit(path("user.rcp").c_str(), 0), testing::ExitedWithCode(0), "");
}

// A version 3 file does not name its new type, so the dialog proposes one. Here the section
// conv/step leads to step_qx, whose description is offered, and the type that is then chosen
// decides the upgrade.
TEST_F(RecipeTest, VersionThreeInTheEditorProposesTheOldType) {
  std::string file = write("old.rcp", "file=x\nver=3\nconv/step/pathName=1\n");
  answer("STEP files", "Continue");
  ASSERT_EQ(krcpLoadForEdit(file.c_str(), 0), 8) << kpgErrorGetLastMessage();
  EXPECT_EQ(tcl("set proposed"), "STEP files");
  EXPECT_EQ(value(kcnf.editRecipe->tree, nullptr, "file"), "step_qx-rcp");
  EXPECT_EQ(value(kcnf.editRecipe->tree, "adapter", "outPathSetToSource"), "1");
  krcpFileClose(kcnf.editRecipe);
  kcnf.editRecipe = nullptr;
  // An old code without a default recipe proposes the first entry.
  file = write("old.rcp", "file=x\nver=3\nlasts=vdlr\n");
  answer("Quenby OA", "Continue");
  ASSERT_EQ(krcpLoadForEdit(file.c_str(), 0), 8);
  // Asks Tcl for the first entry instead of naming it, so the check does not depend on the order
  // in which the default recipes are listed.
  tcl("set first [lindex $qxrDesc 0]");
  EXPECT_EQ(tcl("set proposed"), tcl("set first"));
  EXPECT_EQ(value(kcnf.editRecipe->tree, nullptr, "file"), "quenby_qx-rcp");
}

} // namespace
