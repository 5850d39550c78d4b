// Least form of recipe loading for the configuration writer and reader: a
// version 5 recipe of this program is loaded and checked. Upgrading version 3
// and 4 recipes and the recipe editor are not built yet: they fail with a
// message saying so.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kcnf.h"
#include "kpg.h"
#include "kreg.h"

namespace {

bool kindMatches(const std::string &file, const std::string &program) {
  for (const char *suffix : {"-rcp", "-qxr", "-shambox-rcp", "-oblconnect-rcp"})
    if (file == program + suffix) return true;
  return false;
}

kregNode *refuse(kregNode *tree) {
  kregClose(tree);
  return nullptr;
}

} // namespace

kregNode *kridOvodRecipe(const char *path, const char *program) {
  kregNode *tree = kregOpen(nullptr, path);
  if (!tree) {
    kpgError(KCNF_ERROR_RECIPE_LOAD, 1, "Failed to load recipe file \"%s\"\n", path);
    return nullptr;
  }
  const char *version = nullptr, *file = nullptr;
  if (!kregNodeGetValue(tree, "ver", &version) || !kregNodeGetValue(tree, "file", &file) ||
      !version || !file) {
    kpgError(KCNF_ERROR_RECIPE_KIND, 1, "[%s] does not appear to be a recipe file\n", path);
    return refuse(tree);
  }
  if (std::strcmp(version, "3") == 0 || std::strcmp(version, "4") == 0) {
    kpgError(KCNF_ERROR_RECIPE_VERSION, 1,
             "Recipe file [%s] is version %s: upgrading it is not available in this build.\n", path,
             version);
    return refuse(tree);
  }
  if (std::strcmp(version, "5") != 0) {
    kpgError(KCNF_ERROR_RECIPE_VERSION, 1, "Recipe file [%s] is not a supported version (%s).\n",
             path, version);
    return refuse(tree);
  }
  if (!kindMatches(file, program ? program : "")) {
    kpgError(KCNF_ERROR_RECIPE_PROGRAM, 1, "Recipe file [%s] does not appear to be for \"%s\".\n",
             path, program ? program : "");
    return refuse(tree);
  }
  return tree;
}

int kridOvodorRun(const char *path, const char *, int) {
  return kpgError(KCNF_ERROR_RECIPE_LOAD, 1,
                  "Cannot edit recipe file \"%s\": the recipe editor is not available in this "
                  "build\n",
                  path ? path : "");
}
