// A recipe loaded for editing: the input is the recipe file; the editor loads
// it over the installation's recipe of its type (upgrading versions 3 and 4,
// the type chosen as a user would), runs stand-in dialog procedures that read,
// change and save it through the editor's commands, and closes it. The same
// file is also loaded as the configuration writer loads it.
#include <tcl.h>

#include "config_fuzz.h"
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kcnf.h"
#include "kreg.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::startConfigProgram();
  std::filesystem::create_directories(fuzz::path("recipe"));
  setenv("QXLENS_QUENBY_QX_RECIPE", fuzz::path("recipe").c_str(), 1);
  setenv("QXLENS_STEP_QX_RECIPE", fuzz::path("recipe").c_str(), 1);
  fuzz::write("recipe/quenby_qx.qxr",
              "file=quenby_qx-qxr\nver=5\nadapter/description=Quenby\n"
              "adapter/edgeAngle=20\n");
  fuzz::write("recipe/step_qx.qxr", "file=step_qx-qxr\nver=5\nadapter/description=STEP\n");
  kcnfTclInit();
  Tcl_Eval(
      kcnf.interp,
      "proc rcpUpdateV3 {} { set ::rcp(exit) Continue }\n"
      "proc ridovod {} {\n"
      "  foreach name {adapter/edgeAngle gen/x a/b/c :changed} { catch {krcpValueGet $name 1} }\n"
      "  krcpValueSet adapter/edgeAngle 12\n"
      "  krcpUnitValueSet adapter/kglTolMax 0.5\n"
      "  foreach node {{} adapter conv} { krcpDirListDirs $node; krcpDirListValues $node }\n"
      "  krcpDirMake adapter/made\n"
      "  krcpValueRemove adapter/angleRes\n"
      "  krcpSave\n"
      "}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  std::string recipe = fuzz::input("edit.rcp", data, size);
  // A recipe that cannot be loaded leaves no editor behind.
  if (kridOvodorRun(recipe.c_str(), "gen", 0) == -1 && kcnf.editRecipe)
    fuzz::fail("a refused recipe stayed open");
  if (kcnf.editRecipe) fuzz::fail("the editor's recipe stayed open");
  fuzz::write("edit.rcp", std::string(reinterpret_cast<const char *>(data), size));
  if (kregNode *tree = kridOvodRecipe(recipe.c_str(), "quenby_qx")) kregClose(tree);
  return 0;
}
