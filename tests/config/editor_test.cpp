// The recipe editor's commands, called from a stand-in `ridovod` procedure as
// the installation's editor dialog calls them, and the recipes it saves, read
// back through the kit's recipe loader.
#include "config_fixture.h"
#include "kpg_time.h"
#include "krcp.h"

namespace {

class EditorTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    std::filesystem::create_directories(path("recipe"));
    // Leads the recipe lookup to the scratch directory. TearDown removes the variable, as it
    // belongs to the whole process and would reach later tests.
    setenv("QXLENS_QUENBY_QX_RECIPE", path("recipe").c_str(), 1);
    write("recipe/quenby_qx.qxr",
          "file=quenby_qx-qxr\nver=5\nadapter/description=Quenby OA\n"
          "adapter/chordHeightMin=0.001\nadapter/edgeAngle=20\n"
          "adapter/outputShape=1\nfilter/x=1\n");
    // The dialog: runs the test's script, keeping its outcome.
    tcl("proc ridovod {} { set ::outcome [catch {uplevel #0 $::editorScript} ::answer] }");
    // The unit is global to the process and one test changes it, so TearDown puts this copy back.
    saved = kpgKitUnit;
  }
  void TearDown() override {
    kpgKitUnit = saved;
    unsetenv("QXLENS_QUENBY_QX_RECIPE");
  }
  // Runs the editor on the recipe with a script; the script's result (or
  // "ERROR: " and the message of a Tcl error).
  std::string edit(const std::string &recipe, const std::string &script, int bits = 0) {
    // Passing the script in a variable spares it any quoting, which pasting it into a command
    // would need.
    Tcl_SetVar(kcnf.interp, "editorScript", script.c_str(), TCL_GLOBAL_ONLY);
    // Clears what an earlier run left. If the dialog never runs, the outcome stays -1 and edit()
    // returns "ERROR: " instead of an old answer.
    tcl("set ::outcome -1; set ::answer {}");
    EXPECT_EQ(kridOvodorRun(recipe.c_str(), "gen", bits), 0) << kpgErrorGetLastMessage();
    std::string answer = tcl("set ::answer");
    return tcl("set ::outcome") == "0" ? answer : "ERROR: " + answer;
  }
  std::string userRecipe(const std::string &more = "") {
    std::filesystem::create_directories(path("setup"));
    return write("setup/quenby_qx.rcp", "file=quenby_qx-rcp\nver=5\n" + more);
  }
  kpgUnit saved;
};

// For a missing node the default is only returned: nonode/key gives 7, yet the exist check after
// it gives 0. Creating a default does not count as a change either, so :changed stays 0.
TEST_F(EditorTest, DefaultValuesAreCreatedMarkedAndLeftOutOfTheSave) {
  std::string recipe = userRecipe("adapter/own=1\n");
  // A missing value with a default: the default, created in the existing node.
  EXPECT_EQ(edit(recipe,
                 "list [krcpValueGet adapter/newKey 42] [krcpValueExist adapter/newKey]"
                 " [krcpValueGet :changed] [krcpValueGet adapter/edgeAngle 20]"
                 " [krcpValueGet nonode/key 7] [krcpValueExist nonode/key]"
                 " [krcpValueGet adapter/none] [krcpSave]"),
            "42 1 0 20 7 0 {} 1");
  EXPECT_EQ(read(recipe), "file=quenby_qx-rcp\nver=5\nadapter/own=1\n");
}

// Setting outputShape to 1 returns 0 because the installation's recipe already supplies 1. The
// other three sets return 1, and the save brings :changed back from 1 to 0.
TEST_F(EditorTest, SavingWritesTheDifferencesFromTheInstallationsRecipe) {
  std::string recipe = userRecipe("adapter/edgeAngle=20\n");
  EXPECT_EQ(edit(recipe,
                 "list [krcpValueSet adapter/edgeAngle 25] [krcpValueGet :changed]"
                 " [krcpValueSet adapter/outputShape 1] [krcpValueSet adapter/new x]"
                 " [krcpValueSet filter/x 0] [krcpSave] [krcpValueGet :changed]"),
            "1 1 0 1 1 1 0");
  // outputShape is absent because it equals the installation's value, and so is chordHeightMin,
  // which was never set.
  EXPECT_EQ(read(recipe),
            "file=quenby_qx-rcp\nver=5\nadapter/edgeAngle=25\nadapter/new=x\nfilter/x=0\n");
  // The kit's recipe loader reads it over the installation's recipe.
  krcpFile *loaded = krcpFileOpen("quenby_qx", recipe.c_str());
  // Stops the test here on a failed load, before the pointer is used.
  ASSERT_NE(loaded, nullptr) << kpgErrorGetLastMessage();
  EXPECT_STREQ(krcpNodeGetString(loaded->adapterNode, "edgeAngle", ""), "25");
  // The saved file has no chordHeightMin, so 0.001 shows that the installation's value still comes
  // through.
  EXPECT_STREQ(krcpNodeGetString(loaded->adapterNode, "chordHeightMin", ""), "0.001");
  // The saved filter/x=0 overrides the installation's 1, and the loader then reports x as
  // filtered.
  EXPECT_EQ(krcpFileIsFiltered(loaded, "x"), 1);
  krcpFileClose(loaded);
  // The earlier file went to its backup.
  EXPECT_EQ(read(path("setup/qxlens.sav/quenby_qx.rcp")),
            "file=quenby_qx-rcp\nver=5\nadapter/edgeAngle=20\n");
}

// A return of 0 covers two cases: the text was already 30, or the set failed because the node is
// missing or the key is empty. The error code tells of the failure.
TEST_F(EditorTest, SettingTheSameTextChangesNothing) {
  std::string recipe = userRecipe("adapter/edgeAngle=30\n");
  EXPECT_EQ(edit(recipe,
                 "list [krcpValueSet adapter/edgeAngle 30] [krcpValueGet :changed]"
                 " [krcpValueSet noNode/key 1] [krcpValueSet adapter/ 1]"),
            "0 0 0 0");
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_SET_VALUE);
}

TEST_F(EditorTest, LengthsInTheDialogsUnit) {
  // One dialog unit is 0.001 of the stored unit. Setting 2 stores 0.002 and reads back as 2, and
  // the default 0.5, given in stored units, comes back as 500. Text that is no number, such as
  // abc, is stored as it is.
  kpgKitUnit = kpgUnit{0.001f, 1000.0f, "mm"};
  std::string recipe = userRecipe();
  EXPECT_EQ(edit(recipe,
                 "list [krcpUnitValueSet adapter/chordHeightMin 2]"
                 " [krcpValueGet adapter/chordHeightMin] [krcpUnitValueGet adapter/chordHeightMin]"
                 " [krcpUnitValueGet adapter/missing 0.5] [krcpUnitValueGet adapter/absent]"
                 " [krcpUnitValueSet adapter/text abc] [krcpValueGet adapter/text] [krcpSave]"),
            "1 0.002 2 500 {} 1 abc 1");
  EXPECT_NE(read(recipe).find("adapter/chordHeightMin=0.002\n"), std::string::npos);
}

TEST_F(EditorTest, SystemVariablesAndWrongWordCounts) {
  std::string recipe = userRecipe();
  // Too few words are refused by krcpValueGet, but words after the default are ignored, so that
  // row returns the default 1.
  const std::pair<const char *, const char *> cases[] = {
      {"krcpValueGet :version", "ERROR: Unknown sysem variable"},
      {"krcpValueGet :changed", "0"},
      {"krcpValueGet", "ERROR: Incorrect args given"},
      {"krcpUnitValueGet", "ERROR: Incorrect args given"},
      {"krcpValueGet adapter/a 1 extra words", "1"},
      {"krcpValueSet a", "ERROR: Incorrect args given"},
      {"krcpUnitValueSet a b c", "ERROR: Incorrect args given"},
      {"krcpValueExist", "ERROR: Incorrect args given"},
      {"krcpValueRemove a b", "ERROR: Incorrect args given"},
      {"krcpDirMake", "ERROR: Incorrect args given"},
      {"krcpDirRemove a b", "ERROR: Incorrect args given"},
      {"krcpDirListDirs", "ERROR: Incorrect args given"},
      {"krcpDirListValues a b", "ERROR: Incorrect args given"},
  };
  // Each script gets its own editor run, so a default created by one row is not there for the
  // next.
  for (const auto &[script, expected] : cases) EXPECT_EQ(edit(recipe, script), expected) << script;
}

// Making a node returns 0 when it exists already or its parent is missing. Directories are listed
// in name order: new comes before sub although it was made later. Removing a missing value gives
// an empty result, while removing a missing node, or the empty path, gives 0.
TEST_F(EditorTest, NodeCommands) {
  std::string recipe = userRecipe("adapter/attrFlag/a=1\nadapter/attrFlag/b=2\nadapter/sub/c=3\n");
  EXPECT_EQ(edit(recipe,
                 "list [krcpDirMake adapter/new] [krcpDirMake adapter/new]"
                 " [krcpDirMake none/new] [krcpDirListDirs adapter]"
                 " [krcpDirListValues adapter/attrFlag] [krcpDirListDirs nowhere]"
                 " [krcpValueRemove adapter/attrFlag/a] [krcpValueRemove adapter/attrFlag/a]"
                 " [krcpValueRemove nowhere/a] [krcpDirRemove adapter/sub]"
                 " [krcpDirRemove adapter/sub] [krcpDirRemove {}] [krcpValueExist adapter/sub/c]"
                 " [krcpDirListValues adapter/attrFlag]"),
            "1 0 0 {{attrFlag} {new} {sub}} {{a} {b}} {} 1 {} {} 1 0 0 0 {{b}}");
  // The changed tree was not saved; the file is as it was.
  EXPECT_EQ(
      read(recipe),
      "file=quenby_qx-rcp\nver=5\nadapter/attrFlag/a=1\nadapter/attrFlag/b=2\nadapter/sub/c=3\n");
  // A node name that Tcl cannot brace still makes a proper list.
  EXPECT_EQ(edit(recipe, "krcpDirMake adapter/we\\{rd; lindex [krcpDirListDirs adapter] end"),
            "we{rd");
}

// A .qxr recipe is not reduced to differences: edgeAngle and chordHeightMin come from the
// installation's recipe and are written out too. The created default dflt is still left out.
TEST_F(EditorTest, DefaultRecipeIsSavedWhole) {
  std::string recipe = write("mine.qxr", "file=quenby_qx-qxr\nver=5\nadapter/outputShape=1\n");
  EXPECT_EQ(edit(recipe, "krcpValueGet adapter/dflt 3; krcpSave"), "1");
  std::string text = read(recipe);
  // The lines are looked up one by one, so their order in the file does not matter.
  for (const char *line : {"file=quenby_qx-qxr\n", "ver=5\n", "adapter/outputShape=1\n",
                           "adapter/edgeAngle=20\n", "adapter/chordHeightMin=0.001\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(text.find("dflt"), std::string::npos);
}

// Saving under another name returns 1 and leaves the opened recipe's file alone. An empty name
// gives an empty result, and a path in a missing directory gives 0 with KCNF_ERROR_SAVE.
TEST_F(EditorTest, SaveToAnotherNameAndFailures) {
  std::string recipe = userRecipe();
  std::string other = path("other.rcp");
  EXPECT_EQ(edit(recipe, "krcpValueSet adapter/a 1; list [krcpSave {" + other +
                             "}] [krcpSave {}] [krcpSave {" + path("no/dir/x.rcp") + "}]"),
            "1 {} 0");
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_SAVE);
  EXPECT_EQ(read(other), "file=quenby_qx-rcp\nver=5\nadapter/a=1\n");
  EXPECT_EQ(read(recipe), "file=quenby_qx-rcp\nver=5\n");
  // The installation's recipe gone: no base to compare with.
  EXPECT_EQ(edit(recipe, "file delete {" + path("recipe/quenby_qx.qxr") + "}; krcpSave"), "0");
  // The script deletes the file after the recipe was opened, so it is the save that needs it again
  // and fails, with a code of its own.
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_SAVE_BASE);
}

TEST_F(EditorTest, DialogVariablesAndCommandsAfterTheRun) {
  // The last argument of edit() is the bits value; 1 turns on admin and leaves shambox and
  // oblconnect at 0.
  std::string recipe = userRecipe();
  EXPECT_EQ(
      edit(recipe, "list $rcpfile $rcp(initPage) $rcp(admin) $rcp(shambox) $rcp(oblconnect)", 1),
      recipe + " gen 1 0 0");
  // The commands stay defined in the interpreter after the run, so they must notice the null
  // recipe and raise a Tcl error.
  EXPECT_EQ(kcnf.editRecipe, nullptr);
  for (const char *command :
       {"krcpValueGet a", "krcpValueSet a b", "krcpSave", "krcpDirListDirs a"})
    EXPECT_EQ(tcl(std::string("catch {") + command + "} m; set m"),
              "No recipe is open in the editor")
        << command;
  // A recipe that cannot be loaded runs no dialog.
  tcl("set ::outcome none");
  // The header differs from a good recipe only in ver=9. The run returns -1 before it calls
  // ridovod, so the outcome keeps the "none" set above.
  EXPECT_EQ(kridOvodorRun(write("bad.rcp", "file=quenby_qx-rcp\nver=9\n").c_str(), nullptr, 0), -1);
  EXPECT_EQ(tcl("set ::outcome"), "none");
}

} // namespace
