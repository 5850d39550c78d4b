// Recipe files: layering, checks and errors, source overlay, filter and split
// lists, typed getters in the "C" locale, unit and attribute lookups.
#include <clocale>
#include <sys/stat.h>

#include "kpg_charset.h"
#include "kpg_dir.h"
#include "kpg_time.h"
#include "settings_fixture.h"

namespace {

// Exercises recipe opening, layering, lookups and close against recipe files written to a scratch
// directory. The fixture points QXLENS_CATX_RECIPE at that directory, so krcpFileOpen("catx", ...)
// starts from the test's own catx.qxr and then layers the overlay chosen by the orientation or the
// user recipe passed in. krcpOverlay extends the fixture with an open recipe and a separate data
// directory for krcpFileOpenOverlay. Orientation and environment outlive a recipe, so both are put
// back after each test. Expected failures are checked by their return value and by a code or
// message, and lastError() clears the stored error as it reads it.
class krcpRecipe : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    setenv("QXLENS_CATX_RECIPE", dir.c_str(), 1);
    // The orientation is held by the library, not by a recipe. A value of 1 or 2 left behind would
    // make krcpFileOpen demand a mode overlay file that most tests here do not write.
    krcpSetOrientation(0);
  }
  void TearDown() override {
    krcpSetOrientation(0);
    unsetenv("QXLENS_CATX_RECIPE");
    SettingsTest::TearDown();
  }
  // The extra text follows the fixed lines, and later lines override earlier ones, so it can also
  // replace a key set here. It must end with its own newline.
  void writeDefault(const std::string &extra = "") {
    write("catx.qxr",
          "file=catx-qxr\nver=5\nadapter/level=default\nadapter/fromDefault=1\n" + extra);
  }
  kregNode *adapter(krcpFile *r) { return r->adapterNode; }
};

TEST_F(krcpRecipe, DefaultRecipeFromAdapterVariable) {
  // The recipe sits one level below the scratch directory, so the open succeeds only if the
  // changed variable is read again and its backslash is converted. The value from SetUp leads to a
  // directory without a catx.qxr.
  mkdir(path("r").c_str(), 0755);
  write("r/catx.qxr", "file=catx-qxr\nver=5\nadapter/k=v\n");
  std::string windowsStyle = dir + "\\r"; // backslashes become slashes
  setenv("QXLENS_CATX_RECIPE", windowsStyle.c_str(), 1);
  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->path), path("r/catx.qxr"));
  EXPECT_STREQ(r->adapterName, "catx");
  EXPECT_EQ(text(r->adapterNode, "k"), "v");
  // No addFilter key is set, so there is no filter node. OverlayLayersLastAndBringsFilter shows
  // the flag alone bringing one into being.
  EXPECT_EQ(r->filterNode, nullptr);
  EXPECT_EQ(r->overlayLoaded, 0);
  krcpFileClose(r);
}

// Each content breaks one rule: wrong version, no version, wrong letter case, wrong kind. They
// share one error code. The value of "file" is compared with case, although key names in the tree
// are not.
TEST_F(krcpRecipe, DefaultRecipeChecks) {
  struct {
    const char *content;
    int code;
  } cases[] = {{"file=catx-qxr\nver=4\n", KRCP_ERROR_DEFAULT_KIND},
               {"file=catx-qxr\n", KRCP_ERROR_DEFAULT_KIND},
               {"file=CATX-qxr\nver=5\n", KRCP_ERROR_DEFAULT_KIND},
               {"file=catx-rcp\nver=5\n", KRCP_ERROR_DEFAULT_KIND}};
  for (const auto &c : cases) {
    write("catx.qxr", c.content);
    EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr) << c.content;
    EXPECT_EQ(lastError(), c.code) << c.content;
  }
  std::remove(path("catx.qxr").c_str());
  EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr);
  // The message is read before lastError(), because that call clears the stored error.
  EXPECT_EQ(std::string(kpgErrorGetLastMessage()),
            "Failed to load \"catx\" default recipe file [" + path("catx.qxr") + "]\n");
  EXPECT_EQ(lastError(), KRCP_ERROR_DEFAULT_LOAD);
}

TEST_F(krcpRecipe, NoRecipeDirectory) {
  unsetenv("QXLENS_CATX_RECIPE");
  unsetenv("QXLENS_HOME");
  // A root already known to the process could supply a recipe directory even with both variables
  // unset, so the error cannot be provoked then. The returned string belongs to the caller, hence
  // the free before skipping.
  char *root = kpgDirectoryGetRoot();
  if (root) {
    std::free(root);
    GTEST_SKIP() << "an installation root is set in this process";
  }
  EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr);
  EXPECT_EQ(lastError(), KRCP_ERROR_NO_HOME);
}

// Orientation 1 selects catx_shambox.rcp and 2 selects catx_oblconnect.rcp. The mode file is read
// over the default recipe: "level" is replaced by "mode", while "fromDefault", which it does not
// mention, survives.
TEST_F(krcpRecipe, ModeOverlayLayersAndIsChecked) {
  writeDefault();
  write("catx_shambox.rcp", "file=catx-shambox-rcp\nver=5\nadapter/level=mode\n");
  krcpSetOrientation(1);
  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(text(r->adapterNode, "level"), "mode");
  EXPECT_EQ(text(r->adapterNode, "fromDefault"), "1");
  // The path names the mode overlay, the last file read, and not catx.qxr.
  EXPECT_EQ(std::string(r->path), path("catx_shambox.rcp"));
  krcpFileClose(r);

  write("catx_shambox.rcp", "ver=5\nadapter/level=mode\n"); // "file" was emptied before reading
  EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr);
  EXPECT_EQ(lastError(), KRCP_ERROR_MODE_KIND);
  std::remove(path("catx_shambox.rcp").c_str());
  EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr);
  EXPECT_EQ(lastError(), KRCP_ERROR_MODE_LOAD);
  // The shambox file is still absent at this point, so a successful open shows that only the file
  // of the current orientation is required.
  krcpSetOrientation(2);
  write("catx_oblconnect.rcp", "file=catx-oblconnect-rcp\nver=5\n");
  r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  krcpFileClose(r);
}

// A user recipe must bring its own "file" and "ver" lines. The default recipe has already set both
// to acceptable values, yet a user file lacking either one is refused, so inherited values do not
// count. "*" stands for any adapter in "*-rcp" but not in "*-qxr", and a version that begins with
// "*" is accepted whatever follows it.
TEST_F(krcpRecipe, UserRecipeKindsAndErrors) {
  writeDefault();
  struct {
    const char *content;
    int code; // 0: accepted
  } cases[] = {{"file=*-rcp\nver=*\nadapter/level=user\n", 0},
               {"file=catx-qxr\nver=5\nadapter/level=user\n", 0},
               {"file=catx-rcp\nver=*anything\nadapter/level=user\n", 0},
               {"adapter/level=user\n", KRCP_ERROR_USER_NOT_RECIPE},
               {"file=catx-rcp\n", KRCP_ERROR_USER_NOT_RECIPE},
               {"file=catx-rcp\nver=4\n", KRCP_ERROR_USER_VERSION},
               {"file=other-rcp\nver=5\n", KRCP_ERROR_USER_ADAPTER},
               {"file=*-qxr\nver=5\n", KRCP_ERROR_USER_ADAPTER}};
  for (const auto &c : cases) {
    std::string user = write("user.rcp", c.content);
    krcpFile *r = krcpFileOpen("catx", user.c_str());
    // Accepted rows are checked too: a successful open must leave code 0. Reading the code also
    // clears it, so one row cannot colour the next.
    EXPECT_EQ(lastError(), c.code) << c.content;
    if (c.code) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text(r->adapterNode, "level"), "user");
    EXPECT_EQ(std::string(r->path), user);
    krcpFileClose(r);
  }
  // A file that cannot be found gives the locate error. One that is found but cannot be read gives
  // KRCP_ERROR_USER_LOAD, as the folder case in ErrorMessageTexts shows.
  EXPECT_EQ(krcpFileOpen("catx", path("absent.rcp").c_str()), nullptr);
  EXPECT_EQ(lastError(), KRCP_ERROR_USER_LOCATE);
}

// The steps build on each other. Each one repairs the layer that failed before and breaks the
// next, so their order decides which message krcpFileOpen reaches.
TEST_F(krcpRecipe, ErrorMessageTexts) {
  std::string qxr = path("catx.qxr"), mode = path("catx_shambox.rcp"), user = path("user.rcp");
  // Unlike lastError(), this leaves the stored error in place, so a code can still be read after
  // its message.
  auto message = [] { return std::string(kpgErrorGetLastMessage()); };
  write("catx.qxr", "file=catx-qxr\nver=4\n");
  EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr);
  EXPECT_EQ(message(), "Incompatible \"catx\" default recipe [" + qxr + "]\nPlease re-install\n");
  // From here on the default recipe must be valid, otherwise every later open would stop at it.
  writeDefault();
  krcpSetOrientation(1);
  EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr);
  EXPECT_EQ(message(), "Failed to load \"catx\" shambox overlay recipe file [" + mode + "]\n");
  // "catx-rcp" is a good kind for a user recipe, but a mode overlay has to name its mode, as in
  // "catx-shambox-rcp".
  write("catx_shambox.rcp", "file=catx-rcp\nver=5\n");
  EXPECT_EQ(krcpFileOpen("catx", nullptr), nullptr);
  EXPECT_EQ(message(), "Incompatible \"catx\" shambox recipe [" + mode + "]\nPlease re-install\n");
  // The unsuitable shambox file is still on disk. With the orientation left at 1 it could fail the
  // open in place of the user recipe under test.
  krcpSetOrientation(0);
  EXPECT_EQ(krcpFileOpen("catx", "nowhere.rcp"), nullptr);
  EXPECT_EQ(message(), "Failed to locate recipe file [nowhere.rcp]\n");
  write("user.rcp", "file=catx-rcp\n");
  EXPECT_EQ(krcpFileOpen("catx", user.c_str()), nullptr);
  EXPECT_EQ(message(), "[" + user + "] does not appear to be a recipe file\n");
  write("user.rcp", "file=catx-rcp\nver=4\n");
  EXPECT_EQ(krcpFileOpen("catx", user.c_str()), nullptr);
  EXPECT_EQ(message(),
            "Recipe file [" + user + "] is out of date\nPlease use ridovod to up date\n");
  write("user.rcp", "file=other-rcp\nver=5\n");
  EXPECT_EQ(krcpFileOpen("catx", user.c_str()), nullptr);
  EXPECT_EQ(message(), "Recipe file [" + user + "] does not appear to be for \"catx\"\n");
  mkdir(path("folder.rcp").c_str(), 0755); // exists, but is no file to read
  EXPECT_EQ(krcpFileOpen("catx", path("folder.rcp").c_str()), nullptr);
  EXPECT_EQ(message(), "Failed to load recipe file [" + path("folder.rcp") + "]\n");
  EXPECT_EQ(lastError(), KRCP_ERROR_USER_LOAD);
  // The missing name is reported even though the recipe is null as well.
  EXPECT_EQ(krcpFileFindSourceFile(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(message(), "Source File name found to be NULL\n");

  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  std::string overlay = write(KRCP_OVERLAY_NAME, "file=other-rcp\n");
  // The call takes a directory and looks for KRCP_OVERLAY_NAME in it. After a failure the same
  // recipe can be used for another attempt, which the next step relies on.
  EXPECT_EQ(krcpFileOpenOverlay(r, dir.c_str()), -1);
  EXPECT_EQ(message(),
            "[" + overlay + "] does not appear to be an overlay recipe file for \"catx\"\n");
  // An empty "ver" line counts as out of date, whereas an overlay with no "ver" line at all keeps
  // the recipe's version and is accepted.
  write(KRCP_OVERLAY_NAME, "file=catx-rcp\nver=\n");
  EXPECT_EQ(krcpFileOpenOverlay(r, dir.c_str()), -1);
  EXPECT_EQ(message(), "Overlay recipe file [" + overlay +
                           "] is out of date\nPlease use ridovod to up date\n");
  krcpFileClose(r);
}

TEST_F(krcpRecipe, UserRecipeByBareNameFoundInRecipeDirectory) {
  writeDefault();
  write("mine.rcp", "file=catx-rcp\nver=5\nadapter/level=user\n");
  krcpFile *r = krcpFileOpen("catx", "mine.rcp"); // not in the current directory
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(text(r->adapterNode, "level"), "user");
  // The path holds the full name that was found, not the bare name passed in.
  EXPECT_EQ(std::string(r->path), path("mine.rcp"));
  krcpFileClose(r);
}

// In the filter list 0 means filtered and 1 means kept. In the split list an empty value means
// that the part keeps its own name. With addFilter and addSplit set, a name in neither list is
// added with the keeping value, and closing the recipe appends those additions to the user file.
TEST_F(krcpRecipe, FilterAndSplitListsAppendedOnClose) {
  writeDefault(
      "adapter/addFilter=1\nadapter/addSplit=1\nfilter/off=0\nfilter/on=1\nsplit/big=small\nsplit/"
      "same=\n");
  std::string user = write("user.rcp", "file=catx-rcp\nver=5\n");
  krcpFile *r = krcpFileOpen("catx", user.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(krcpFileIsFiltered(r, "off"), 1);
  EXPECT_EQ(krcpFileIsFiltered(r, "on"), 0);
  // Looking up names that are already listed must not mark the recipe as modified, or each run
  // would write to the file.
  EXPECT_EQ(r->modified, 0);
  EXPECT_EQ(krcpFileIsFiltered(r, "unknown part"), 0);
  EXPECT_EQ(r->modified, 1);
  // The second lookup finds the entry made by the first, which is why the file later holds a
  // single line for this name.
  EXPECT_EQ(krcpFileIsFiltered(r, "unknown part"), 0);
  EXPECT_STREQ(krcpFileGetSplitName(r, "big"), "small");
  EXPECT_STREQ(krcpFileGetSplitName(r, "same"), "same");
  const char *fresh = "fresh";
  // The pointers are compared, not the texts: an unlisted name comes back as the caller's own
  // string. It stays valid only as long as the caller keeps it.
  EXPECT_EQ(krcpFileGetSplitName(r, fresh), fresh);
  // The copy has its own tree but takes over the modified state and the list flags. Closing it
  // with that state set would write the same additions a second time.
  krcpFile *copy = krcpFileCopy(r);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->modified, 1);
  EXPECT_EQ(copy->addFilter, 1);
  EXPECT_NE(copy->tree, r->tree);
  EXPECT_EQ(krcpFileIsFiltered(copy, "off"), 1);
  copy->modified = 0; // only the original writes its additions
  krcpFileClose(copy);
  krcpFileClose(r);
  // Only the two additions are appended. "off", "on", "big" and "same" came from the default
  // recipe and are not copied into the user file.
  EXPECT_EQ(read(user), "file=catx-rcp\nver=5\nfilter/unknown part=1\nsplit/fresh=\n");
  // The next run reads the additions back.
  r = krcpFileOpen("catx", user.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(krcpFileIsFiltered(r, "unknown part"), 0);
  EXPECT_EQ(r->modified, 0);
  krcpFileClose(r);
}

// Without addFilter and addSplit the lookups give the same answers for an unknown name, 0 and the
// name itself, but record nothing, so closing has nothing to write.
TEST_F(krcpRecipe, NoFilterListWithoutFlag) {
  writeDefault();
  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(krcpFileIsFiltered(r, "x"), 0);
  EXPECT_STREQ(krcpFileGetSplitName(r, "x"), "x");
  EXPECT_EQ(r->modified, 0);
  krcpFileClose(r);
}

TEST_F(krcpRecipe, TypedGettersReadInCLocale) {
  writeDefault(
      "adapter/tol=0.25\nadapter/count=12abc\nadapter/empty=\nadapter/word=x\nadapter/"
      "neg=-3.5e2\n");
  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  // The recipe is opened before the switch, so only the getters run under the decimal comma. A
  // conversion that followed this locale would stop "0.25" at the point and give 0.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 locale missing";
  char shown[16];
  std::snprintf(shown, sizeof(shown), "%.2f", 0.25);
  EXPECT_STREQ(shown, "0,25"); // the process really runs with a decimal comma
  kregNode *a = adapter(r);
  EXPECT_EQ(krcpNodeGetDouble(a, "tol", 9), 0.25);
  EXPECT_EQ(krcpNodeGetDouble(a, "neg", 9), -350.0);
  EXPECT_EQ(krcpNodeGetDouble(a, "missing", 1.5), 1.5);
  // An empty number counts as missing and gives the fallback, but text that is no number, as in
  // "word", gives 0 and not the fallback.
  EXPECT_EQ(krcpNodeGetDouble(a, "empty", 1.5), 1.5);
  EXPECT_EQ(krcpNodeGetDouble(a, "word", 1.5), 0.0);
  // Reading stops at the first character that is no digit, so "12abc" gives 12.
  EXPECT_EQ(krcpNodeGetInt(a, "count", 7), 12);
  EXPECT_EQ(krcpNodeGetInt(a, "empty", 7), 7);
  EXPECT_EQ(krcpNodeGetInt(nullptr, "count", 7), 7);
  // For strings an empty value is a real value. Only a missing key or a null node gives the
  // fallback here.
  EXPECT_STREQ(krcpNodeGetString(a, "empty", "dflt"), "");
  EXPECT_STREQ(krcpNodeGetString(a, "missing", "dflt"), "dflt");
  EXPECT_STREQ(krcpNodeGetString(nullptr, "tol", "dflt"), "dflt");
  EXPECT_STREQ(krcpNodeGetString(a, "tol", "dflt"), "0.25");
  // The process locale is left as it was.
  std::snprintf(shown, sizeof(shown), "%.2f", 0.25);
  EXPECT_STREQ(shown, "0,25");
  // The locale belongs to the whole process, so leaving it set would make later tests print and
  // read numbers with a comma.
  std::setlocale(LC_ALL, "C");
  krcpFileClose(r);
}

// The scale is metres per unit, and -1 means that no scale is known. Unit names are compared with
// case, so "in" gives 0.0254 and "IN" gives -1.
TEST_F(krcpRecipe, UnitScaleTable) {
  struct {
    const char *funit;
    double metres;
  } cases[] = {{"mm", 0.001},  {"cm", 0.01},   {"m", 1.0}, {"km", 1000.0},  {"in", 0.0254},
               {"ft", 0.3048}, {"yd", 0.9144}, {"IN", -1}, {"Default", -1}, {"furlong", -1}};
  for (const auto &c : cases) {
    writeDefault(std::string("adapter/funit=") + c.funit + "\n");
    krcpFile *r = krcpFileOpen("catx", nullptr);
    ASSERT_NE(r, nullptr);
    // The doubles are compared exactly, so the library has to use these very constants and not
    // values computed with rounding.
    EXPECT_EQ(krcpFileGetUnitScale(r), c.metres) << c.funit;
    krcpFileClose(r);
  }
  // This name stands for the kit's current unit, so the expected scale is asked from the kit and
  // not written as a number.
  writeDefault("adapter/funit=QXLENS_UNIT\n");
  krcpFile *r = krcpFileOpen("catx", nullptr);
  EXPECT_EQ(krcpFileGetUnitScale(r), (double)kpgUnitGetMetresPerUnit());
  krcpFileClose(r);
  writeDefault();
  r = krcpFileOpen("catx", nullptr);
  EXPECT_EQ(krcpFileGetUnitScale(r), -1);
  krcpFileClose(r);
}

TEST_F(krcpRecipe, AttributeFlagsAndIcons) {
  writeDefault("adapter/attrFlag/Material=3\nadapter/attrIcon/Material=7\n");
  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(krcpFileGetAttrFlag(r, "Material"), 3);
  // The attribute name is found without regard to case, because it is a value name in the settings
  // tree.
  EXPECT_EQ(krcpFileGetAttrIcon(r, "material"), 7);
  EXPECT_EQ(krcpFileGetAttrFlag(r, "Other"), 0);
  krcpFileClose(r);
  // A recipe without any adapter line opens normally but has no adapter node. The lookup still
  // returns 0, yet it leaves KREG_ERROR_CHILD_START behind because its search starts from a null
  // node.
  write("catx.qxr", "file=catx-qxr\nver=5\n");
  r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->adapterNode, nullptr);
  EXPECT_EQ(krcpFileGetAttrFlag(r, "Material"), 0);
  EXPECT_EQ(lastError(), KREG_ERROR_CHILD_START);
  krcpFileClose(r);
}

TEST_F(krcpRecipe, SystemCharSetKeepsKitCharSet) {
  writeDefault("adapter/systemCharSet=ISO-8859-1\nadapter/language=English\n");
  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  // The kit's character set is taken beforehand and not assumed, so the check does not depend on
  // the environment of the run.
  int kit = kpgCharSetGetKapi();
  krcpFileSetCharSets(r);
  EXPECT_EQ(kpgCharSetGetKapi(), kit);
  krcpFileClose(r);
}

// ---- source overlay ----

class krcpOverlay : public krcpRecipe {
 protected:
  krcpFile *recipe = nullptr;
  std::string data;
  void SetUp() override {
    krcpRecipe::SetUp();
    // Both keys come from the default recipe. The overlay tests compare against these texts to see
    // whether an overlay has replaced them.
    writeDefault("adapter/externalProcessPost=trusted-post\nadapter/HXBRDllName=trusted.so\n");
    recipe = krcpFileOpen("catx", nullptr);
    ASSERT_NE(recipe, nullptr);
    // The overlay directory is kept apart from the recipe directory, so an overlay is found only
    // through the directory passed to krcpFileOpenOverlay.
    data = path("data");
    mkdir(data.c_str(), 0755);
  }
  void TearDown() override {
    // The test framework runs TearDown even after a failed assertion in SetUp, when no recipe may
    // have been opened.
    if (recipe) krcpFileClose(recipe);
    krcpRecipe::TearDown();
  }
  void overlay(const std::string &content, const char *name = KRCP_OVERLAY_NAME) {
    write(std::string("data/") + name, content);
  }
};

TEST_F(krcpOverlay, MissingOverlayChangesNothing) {
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), 0);
  // "file" is emptied before an overlay is read. With no overlay there is nothing to read, so the
  // value must still be there.
  EXPECT_EQ(text(recipe->tree, "file"), "catx-qxr");
  EXPECT_EQ(recipe->overlayLoaded, 0);
}

TEST_F(krcpOverlay, OverlayLayersLastAndBringsFilter) {
  overlay("file=catx-rcp\nadapter/level=overlay\nadapter/addFilter=1\n");
  // The directory may be given with a trailing slash.
  EXPECT_EQ(krcpFileOpenOverlay(recipe, (data + "/").c_str()), 1);
  EXPECT_EQ(recipe->overlayLoaded, 1);
  EXPECT_EQ(text(recipe->adapterNode, "level"), "overlay");
  EXPECT_EQ(text(recipe->adapterNode, "fromDefault"), "1");
  // The flag and the filter node are held in the recipe structure beside the tree, so they have to
  // be brought up to date after an overlay changes the adapter keys.
  EXPECT_EQ(recipe->addFilter, 1);
  ASSERT_NE(recipe->filterNode, nullptr);
  EXPECT_EQ(text(recipe->tree, "ver"), "5"); // no "ver" line keeps the recipe's own
}

// Four keys that name programs or libraries are ignored when they come from an overlay, each with
// a warning. The names are matched without case, as the upper-case line shows. Keys set by the
// default recipe keep their values, and the others stay absent.
TEST_F(krcpOverlay, OverlayMayNotSetProgramOrLibraryKeys) {
  overlay(
      "file=*-rcp\nver=*\n"
      "adapter/externalProcessPost=/tmp/evil.sh\n"
      "adapter/EXTERNALPROCESSFINAL=/tmp/evil2.sh\n"
      "adapter/HXBRDllName=/tmp/evil.so\n"
      "adapter/externalWriterDll=/tmp/evil_writer.so\n"
      "adapter/level=overlay\n");
  // The warning count runs on for the whole process, so only the difference is checked.
  int warnings = kpgWarningGetCount();
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), 1);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 4);
  kregNode *a = recipe->adapterNode;
  EXPECT_EQ(text(a, "externalProcessPost"), "trusted-post");
  EXPECT_EQ(text(a, "HXBRDllName"), "trusted.so");
  EXPECT_EQ(text(a, "externalProcessFinal"), "<missing>");
  EXPECT_EQ(text(a, "externalWriterDll"), "<missing>");
  EXPECT_EQ(text(a, "level"), "overlay"); // every other key layers as usual
}

// The key restriction covers what an included file brings in, not just the overlay's own lines.
// The ordinary key from the same include still arrives.
TEST_F(krcpOverlay, OverlayIncludeCannotSmuggleKeys) {
  write("data/extra.reg", "adapter/externalWriterDll=/tmp/evil.so\nadapter/other=1\n");
  overlay("file=catx-rcp\n#include=" + path("data/extra.reg") + "\n");
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), 1);
  EXPECT_EQ(text(recipe->adapterNode, "externalWriterDll"), "<missing>");
  EXPECT_EQ(text(recipe->adapterNode, "other"), "1");
}

// A refused overlay returns -1, but the recipe is not rolled back: whatever was read before the
// check stays in the tree. A caller that gets -1 therefore holds a changed recipe.
TEST_F(krcpOverlay, OverlayKindAndVersionErrors) {
  overlay("file=other-rcp\nadapter/level=overlay\n");
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), -1);
  EXPECT_EQ(lastError(), KRCP_ERROR_OVERLAY_KIND);
  EXPECT_EQ(text(recipe->adapterNode, "level"), "overlay"); // values read stay
  overlay("adapter/level=again\n");                         // "file" was emptied before reading
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), -1);
  EXPECT_EQ(lastError(), KRCP_ERROR_OVERLAY_KIND);
  overlay("file=catx-rcp\nver=4\n");
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), -1);
  EXPECT_EQ(lastError(), KRCP_ERROR_OVERLAY_VERSION);
  // None of the three attempts counts as loaded, even though their values are in the tree.
  EXPECT_EQ(recipe->overlayLoaded, 0);
}

TEST_F(krcpOverlay, OverlayFileNameKey) {
  overlay("file=catx-rcp\nadapter/level=overlay\n");
  overlay("file=catx-rcp\nadapter/level=renamed\n", "mine.rcp");
  // An empty overlayFileName switches the overlay off. The result is 0 although a file with the
  // usual name exists.
  kregNodeSetCreateValue(recipe->adapterNode, "overlayFileName", "");
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), 0);
  kregNodeSetCreateValue(recipe->adapterNode, "overlayFileName", "mine.rcp");
  EXPECT_EQ(krcpFileOpenOverlay(recipe, data.c_str()), 1);
  // "renamed" shows that the named file is read in place of the usual one, whose level would be
  // "overlay".
  EXPECT_EQ(text(recipe->adapterNode, "level"), "renamed");
}

} // namespace
