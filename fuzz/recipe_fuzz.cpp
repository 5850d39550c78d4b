// Recipe loading: the adapter's default recipe, a user recipe and the source
// overlay beside the data, each a part of the input (parts cut at "@@@@" lines).
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "krcp.h"
#include "kreg.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  krcpLibraryRegister();
  setenv("QXLENS_FZ_RECIPE", fuzz::scratch().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  fuzz::quiet();
  std::vector<std::string> part = fuzz::parts(data, size, 3);
  fuzz::write("fz.qxr", part[0]);
  std::string user = fuzz::write("user.rcp", part[1]);
  fuzz::write("qxlens_overlay_recipe.rcp", part[2]);
  krcpFile *recipe = krcpFileOpen("fz", part[1].empty() ? nullptr : user.c_str());
  if (!recipe) return 0;
  if (krcpFileOpenOverlay(recipe, fuzz::scratch().c_str()) >= 0 && recipe->adapterNode) {
    krcpNodeGetInt(recipe->adapterNode, "timeoutShort", 0);
    krcpNodeGetDouble(recipe->adapterNode, "scale", 1);
    krcpNodeGetString(recipe->adapterNode, "externalProcessPost", nullptr);
  }
  krcpFileClose(recipe);
  return 0;
}
