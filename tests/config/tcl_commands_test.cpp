// The Tcl commands of the configuration dialog, called as a dialog script
// calls them, in an interpreter without Tk.
#include <filesystem>

#include "config_fixture.h"

namespace {

namespace fs = std::filesystem;

class TclCommandsTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    kcnfRegisterConfigCommands();
  }
  // The command's result, or "ERROR: <result>" for a Tcl error.
  std::string call(const std::string &script) {
    int code = TCL_OK;
    std::string result = tcl(script, &code);
    return code == TCL_OK ? result : "ERROR: " + result;
  }
  // Braces keep a path one word and stop Tcl from substituting inside it; braces within the text
  // must balance.
  static std::string quoted(const std::string &text) { return "{" + text + "}"; }
};

TEST_F(TclCommandsTest, WrongWordCountsAreTclErrors) {
  // Too few and too many arguments are both refused: kcnfConfigExists takes exactly one, so none
  // and two fail alike.
  for (const char *script : {"kcnfConfigExists a b", "kcnfConfigExists", "kcnfConfigFromExisting",
                             "kcnfConfigCheckDirectory a b", "kcnfConfigCheckHXBR a",
                             "kcnfConfigEditRecipe", "kcnfConfigEditRecipe a b c", "ktuIconSet"})
    EXPECT_EQ(call(script), "ERROR: Incorrect args given") << script;
}

TEST_F(TclCommandsTest, ConfigExistsLooksForTheRecipe) {
  fs::create_directories(path("c"));
  EXPECT_EQ(call("kcnfConfigExists " + quoted(path("c"))), "0");
  write("c/quenby_qx.rcp", "file=quenby_qx-rcp\nver=5\n");
  EXPECT_EQ(call("kcnfConfigExists " + quoted(path("c"))), "1");
}

TEST_F(TclCommandsTest, FromExistingGivesTheReadResultAndTheReason) {
  fs::create_directories(path("partial"));
  write("partial/quenby_qx.rcp", "file=quenby_qx-rcp\nver=7\n");
  // The result is 1 here, -1 for another adapter's directory and 0 for a usable recipe;
  // main(error) carries the reason for the first two.
  EXPECT_EQ(call("kcnfConfigFromExisting " + quoted(path("partial"))), "1");
  EXPECT_NE(mainValue("error").find("is not a supported version (7)"), std::string::npos);

  fs::create_directories(path("foreign"));
  write("foreign/quenby_qx.rcp", "file=quenby_qx-rcp\nver=5\n");
  // The recipe beside it is of a supported version, so the refusal comes from this record: its
  // program is tarv_config, where this variant writes quenby_qx_config.
  write("foreign/adapter.qxi",
        "<?xml version=\"1.0\"?>\n<qxi program=\"tarv_config\" "
        "title=\"TarV Adapter\"/>\n");
  EXPECT_EQ(call("kcnfConfigFromExisting " + quoted(path("foreign"))), "-1");
  EXPECT_NE(mainValue("error").find("configuration for the TarV Adapter"), std::string::npos);
  EXPECT_EQ(call("kcnfConfigCheckDirectory " + quoted(path("foreign"))), "-1");

  // Clearing the old reason shows that a successful read leaves main(error) alone.
  tcl("unset main(error)");
  write("partial/quenby_qx.rcp", "file=quenby_qx-rcp\nver=5\n");
  EXPECT_EQ(call("kcnfConfigFromExisting " + quoted(path("partial"))), "0");
  EXPECT_EQ(mainValue("error"), "<unset>");
  EXPECT_EQ(call("kcnfConfigCheckHXBR " + quoted(path("none")) + " x.dll"), "-1");
  EXPECT_NE(mainValue("error").find("does not exist or is not a directory"), std::string::npos);
}

TEST_F(TclCommandsTest, SetupWritesIntoItsOwnLogAndRestoresTheRunLog) {
  std::string runLog = path("run.log");
  ASSERT_EQ(kpgLogOpen(runLog.c_str(), 0), 0);
  tcl("set main(setupDirectory) " + quoted(setup("new/setup") + "/") + "; set main(batch) 1");
  // Here 1 means success and 0 failure, while kcnfConfigWrite gives 0 on success. Extra words are
  // ignored, unlike in the commands with a fixed word count.
  EXPECT_EQ(call("kcnfConfigSetup any words at all"), "1");
  EXPECT_TRUE(fs::exists(setup("new/setup") + "/quenbybatch.bat"));
  EXPECT_TRUE(fs::exists(setup("new/setup") + "/quenby_qx_config.log"));
  // The command logs to quenby_qx_config.log in the set-up directory, then goes back to the log
  // that was open before.
  EXPECT_STREQ(kpgLogGetPath(), runLog.c_str());
  EXPECT_EQ(kpgMessage.console, 2);

  // A failing write: the reason reaches the dialog and the configuration log.
  useVariant("quenby_other", 1);
  kcnfRegisterConfigCommands();
  tcl("set main(setupDirectory) " + quoted(setup("other")));
  EXPECT_EQ(call("kcnfConfigSetup"), "0");
  EXPECT_NE(mainValue("error").find("adapter program"), std::string::npos);
  // The configuration log is named after the variant, and it exists even though the write failed
  // for want of quenby_other.cmd.
  EXPECT_NE(read(setup("other") + "/quenby_other_config.log").find("Error:40079"),
            std::string::npos);
  kpgLogOpen(nullptr, 0);
}

TEST_F(TclCommandsTest, SetupWithoutADirectoryFails) {
  EXPECT_EQ(call("kcnfConfigSetup"), "0");
  EXPECT_NE(mainValue("error").find("No set-up directory"), std::string::npos);
}

TEST_F(TclCommandsTest, IconSetWithoutAWindowChangesNothing) {
  // An unknown window is not a Tcl error, as the result would then start with "ERROR: ".
  EXPECT_EQ(call("ktuIconSet .nowhere"), "");
}

TEST_F(TclCommandsTest, TkWithoutDisplayTriesTheLocalDefault) {
  // No X server answers there: Tk's failure names the display it was given.
  unsetenv("DISPLAY");
  // kcnfTkInit ends the process, so it runs in a child that EXPECT_EXIT watches; the pattern is
  // matched against the child's standard error. On POSIX, exit(-1) is seen as status 255.
  EXPECT_EXIT(kcnfTkInit("quenby_qx_config"), testing::ExitedWithCode(255),
              "Failed to init tk .*localhost:0");
}

TEST_F(TclCommandsTest, StartUpVariables) {
  EXPECT_EQ(call("set ktu(qxlensHome)"), kcnfTestInstall());
  // With metres as the unit, both conversion factors are 1.
  EXPECT_EQ(call("set ktu(unitSymbol)"), "m");
  EXPECT_EQ(call("set ktu(scaleUnitToMetre)"), "1");
  EXPECT_EQ(call("set ktu(scaleMetreToUnit)"), "1");
}

TEST_F(TclCommandsTest, EditRecipeSetsTheParentAndReportsALoadFailure) {
  write("r.rcp", "file=quenby_qx-rcp\nver=9\n");
  // The command gives an empty result and no Tcl error although version 9 is too new to load; the
  // failure shows in the last error code, and rcp(parent) is set all the same.
  EXPECT_EQ(call("kcnfConfigEditRecipe " + quoted(path("r.rcp")) + " .dialog"), "");
  EXPECT_EQ(call("set rcp(parent)"), ".dialog");
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_EDIT_FUTURE);
}

} // namespace
