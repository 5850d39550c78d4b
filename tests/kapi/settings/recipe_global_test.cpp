// Values given on the command line ("-Dr") override every recipe file; they
// live for the process, so they are tested in a program of their own.
#include "settings_fixture.h"

namespace {

class krcpGlobalValue : public SettingsTest {};

TEST_F(krcpGlobalValue, CommandLineValuesOverrideAllFiles) {
  setenv("QXLENS_CATX_RECIPE", dir.c_str(), 1);
  write("catx.qxr", "file=catx-qxr\nver=5\nadapter/failErrorList=1\n");
  write("catx_shambox.rcp", "file=catx-shambox-rcp\nver=5\nadapter/failErrorList=2\n");
  std::string user = write("user.rcp", "file=catx-rcp\nver=5\nadapter/failErrorList=3\n");
  krcpGlobalSetValue("adapter/failErrorList", "99");
  krcpGlobalSetValue("gen/x/y", "v");
  krcpGlobalSetValue("top", "t");
  krcpSetOrientation(1);
  krcpFile *r = krcpFileOpen("catx", user.c_str());
  krcpSetOrientation(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(text(r->adapterNode, "failErrorList"), "99");
  EXPECT_EQ(text(kregNodeGetCreateChildFromName(r->tree, "gen/x", 0), "y"), "v");
  EXPECT_EQ(text(r->tree, "top"), "t");
  krcpFileClose(r);
  // A recipe without an adapter node gets one from a global value.
  write("catx.qxr", "file=catx-qxr\nver=5\n");
  r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->adapterNode, nullptr);
  EXPECT_EQ(krcpNodeGetInt(r->adapterNode, "failErrorList", 0), 99);
  krcpFileClose(r);
  unsetenv("QXLENS_CATX_RECIPE");
}

} // namespace
