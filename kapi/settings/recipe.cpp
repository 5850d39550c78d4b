// Loading and layering recipe files, the source overlay, filter and split
// lists, and the recipe-derived unit and character sets.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikrcp.h"
#include "ikreg.h"
#include "kpg_charset.h"
#include "kpg_dir.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_text.h"
#include "kpg_time.h"

// Builds one settings tree for an adapter by reading recipe files over each other, later layers
// replacing the values of earlier ones: default recipe, orientation overlay, user recipe, then
// command-line values. Each file must name its kind in "file" before loading goes on. An overlay
// found beside the input data can be merged in later, after which the cached adapter, filter and
// split nodes are looked up again. Lookups of unknown filter or split names can add entries to the
// tree, and closing the recipe appends these to the last recipe file loaded.
int krcpModuleIndex = 0;

int krcpLibraryRegister(void) {
  kregLibraryRegister();
  return ikregRegisterModule(&krcpModuleIndex, "krcp", "Recipe File Library");
}

// Mode overlays by the frame's orientation.
static const char *modeName(int orientation) {
  // Any other orientation gives null, and krcpFileOpen then reads no mode layer.
  switch (orientation) {
    case 1:
      return "shambox";
    case 2:
      return "oblconnect";
    default:
      return nullptr;
  }
}

// A missing node, a missing value and a null text all come back as the empty string; use hasValue
// where a missing value must be told from an empty one.
static std::string textOf(kregNode *node, const char *name) {
  const char *text = nullptr;
  if (!node || !kregNodeGetValue(node, name, &text) || !text) return std::string();
  return text;
}

static bool hasValue(kregNode *node, const char *name) {
  return node && kregNodeGetValue(node, name, nullptr) != nullptr;
}

// Stricter than versionAccepted: the recipes loaded by loadDefault and loadMode need the number
// itself, and '*' has no special meaning here.
static bool versionIsFive(kregNode *root) {
  std::string ver = textOf(root, "ver");
  return hasValue(root, "ver") && ikrcpTextToInt(ver.c_str()) == 5;
}

// "ver" of a user recipe or overlay: '*' or 5.
static bool versionAccepted(kregNode *root) {
  std::string ver = textOf(root, "ver");
  return !ver.empty() && (ver[0] == '*' || ikrcpTextToInt(ver.c_str()) == 5);
}

// The directory of the adapter's default recipe, ending in '/'; empty when
// neither the adapter's variable nor an installation root is set.
static std::string recipeDirectory(const char *adapter) {
  // The name is upper-cased in place, so adapter "abc" reads QXLENS_ABC_RECIPE. A variable that is
  // set but empty counts as unset and falls through to the installation root.
  std::string variable = std::string("QXLENS_") + adapter + "_RECIPE";
  kpgStrupr(&variable[0]);
  const char *value = kpgGetenv(variable.c_str());
  if (value && *value) {
    std::string directory = value;
    // Slashes are normalised first, so that the test for a trailing '/' below sees the final form.
    kpgFileNameToSlash(directory.data());
    if (directory.back() != '/') directory.push_back('/');
    return directory;
  }
  char *root = kpgDirectoryGetRoot();
  if (!root) return std::string();
  std::string directory = std::string(root) + "/recipe/";
  std::free(root);
  return directory;
}

// Drops the whole partly layered tree, since values a failed layer has already written cannot be
// told from earlier ones. Returning null lets krcpFileOpen leave in one statement.
static krcpFile *failLoad(kregNode *tree) {
  if (tree) kregClose(tree);
  return nullptr;
}

static kregNode *loadDefault(const char *adapter, const std::string &path) {
  IKRCP_MONITOR(KRCP_MONITOR_FILES, "Opening default recipe [%s]\n", path.c_str());
  kregNode *tree = kregOpen(nullptr, path.c_str());
  if (!tree) {
    kpgError(KRCP_ERROR_DEFAULT_LOAD, 1, "Failed to load \"%s\" default recipe file [%s]\n",
             adapter, path.c_str());
    return nullptr;
  }
  // For adapter "abc" the root must hold file=abc-qxr and a "ver" that reads as 5. On a mismatch
  // the tree is closed here, so the caller owns a tree only when the result is not null.
  if (textOf(tree, "file") != std::string(adapter) + "-qxr" || !versionIsFive(tree)) {
    kpgError(KRCP_ERROR_DEFAULT_KIND, 1,
             "Incompatible \"%s\" default recipe [%s]\nPlease re-install\n", adapter, path.c_str());
    kregClose(tree);
    return nullptr;
  }
  return tree;
}

static bool loadMode(kregNode *tree, const char *adapter, const char *mode, std::string &path) {
  // The path is both input and output: "/r/abc.qxr" with mode "shambox" becomes
  // "/r/abc_shambox.rcp", and loadUser later searches beside that file.
  path = path.substr(0, path.rfind('.')) + "_" + mode + ".rcp";
  IKRCP_MONITOR(KRCP_MONITOR_FILES, "Opening %s recipe [%s]\n", mode, path.c_str());
  // The default recipe left its own "file" in the tree. Clearing it makes the kind check below
  // depend on what the overlay sets; without this, an old value could be mistaken for the
  // overlay's.
  kregNodeSetCreateValue(tree, "file", "");
  if (!kregOpen(tree, path.c_str())) {
    kpgError(KRCP_ERROR_MODE_LOAD, 1, "Failed to load \"%s\" %s overlay recipe file [%s]\n",
             adapter, mode, path.c_str());
    return false;
  }
  // The expected kind includes the mode, for example "abc-shambox-rcp", so an overlay for the
  // other orientation is refused.
  if (textOf(tree, "file") != std::string(adapter) + "-" + mode + "-rcp" || !versionIsFive(tree)) {
    kpgError(KRCP_ERROR_MODE_KIND, 1, "Incompatible \"%s\" %s recipe [%s]\nPlease re-install\n",
             adapter, mode, path.c_str());
    return false;
  }
  return true;
}

// A user recipe given by a name that does not exist is looked for beside the
// recipe loaded so far.
static bool loadUser(kregNode *tree, const char *adapter, const char *user, std::string &path) {
  IKRCP_MONITOR(KRCP_MONITOR_FILES, "Opening user overlay recipe [%s]\n", user);
  std::string found = user;
  if (!kpgFileExists(user)) {
    // Keeps the directory with its '/' and replaces the file name: "/r/abc.qxr" and user "my.rcp"
    // give "/r/my.rcp".
    found = path.substr(0, path.rfind('/') + 1) + user;
    if (!kpgFileExists(found.c_str())) {
      kpgError(KRCP_ERROR_USER_LOCATE, 1, "Failed to locate recipe file [%s]\n", user);
      return false;
    }
  }
  // Both marks are blanked before reading, so a file that sets neither is reported as no recipe
  // instead of passing on the marks of the layers below it.
  kregNodeSetCreateValue(tree, "ver", "");
  kregNodeSetCreateValue(tree, "file", "");
  if (!kregOpen(tree, found.c_str())) {
    kpgError(KRCP_ERROR_USER_LOAD, 1, "Failed to load recipe file [%s]\n", found.c_str());
    return false;
  }
  std::string file = textOf(tree, "file");
  if (file.empty() || textOf(tree, "ver").empty()) {
    kpgError(KRCP_ERROR_USER_NOT_RECIPE, 1, "[%s] does not appear to be a recipe file\n",
             found.c_str());
    return false;
  }
  if (!versionAccepted(tree)) {
    kpgError(KRCP_ERROR_USER_VERSION, 1,
             "Recipe file [%s] is out of date\nPlease use ridovod to up date\n", found.c_str());
    return false;
  }
  std::string a = adapter;
  // Accepts the adapter's overlay kind, its full default kind, or "*-rcp", which fits every
  // adapter.
  if (file != a + "-rcp" && file != a + "-qxr" && file != "*-rcp") {
    kpgError(KRCP_ERROR_USER_ADAPTER, 1, "Recipe file [%s] does not appear to be for \"%s\"\n",
             found.c_str(), adapter);
    return false;
  }
  // Changed only on success; this becomes the recipe's own path, the one krcpFileClose appends to.
  path = found;
  return true;
}

// The adapter node and the filter and split lists, taken again whenever a
// layer may have brought them.
static void takeNodes(krcpFile *recipe) {
  recipe->adapterNode = kregNodeGetCreateChildFromName(recipe->tree, "adapter", 0);
  // Read before the lookup below because it decides whether a missing "filter" node is created.
  // With addFilter 0 and no such list, filterNode stays null and nothing is filtered. The split
  // list works the same way.
  recipe->addFilter = krcpNodeGetInt(recipe->adapterNode, "addFilter", 0) != 0;
  recipe->filterNode = kregNodeGetCreateChildFromName(recipe->tree, "filter", recipe->addFilter);
  recipe->addSplit = krcpNodeGetInt(recipe->adapterNode, "addSplit", 0) != 0;
  recipe->splitNode = kregNodeGetCreateChildFromName(recipe->tree, "split", recipe->addSplit);
}

krcpFile *krcpFileOpen(const char *adapter, const char *userRecipe) {
  if (!adapter) adapter = "";
  std::string directory = recipeDirectory(adapter);
  if (directory.empty()) {
    kpgError(KRCP_ERROR_NO_HOME, 1,
             "Failed to load default recipe - $QXLENS_HOME has not been set\n");
    return nullptr;
  }
  std::string path = directory + adapter + ".qxr";
  kregNode *tree = loadDefault(adapter, path);
  if (!tree) return nullptr;
  const char *mode = modeName(krcpGetOrientation());
  if (mode && !loadMode(tree, adapter, mode, path)) return failLoad(tree);
  if (userRecipe && !loadUser(tree, adapter, userRecipe, path)) return failLoad(tree);

  krcpFile *recipe = (krcpFile *)kpgCalloc(1, sizeof(krcpFile));
  recipe->tree = tree;
  recipe->path = kpgFileNameCorrect(path.c_str());
  recipe->adapterName = kpgStrdup(adapter);
  // Command-line values override every file; they may create the adapter node.
  ikrcpApplyGlobalValues(tree);
  takeNodes(recipe);
  return recipe;
}

krcpFile *krcpFileCopy(krcpFile *recipe) {
  if (!recipe) return nullptr;
  krcpFile *copy = (krcpFile *)kpgCalloc(1, sizeof(krcpFile));
  copy->tree = kregClone(recipe->tree);
  // The nodes are looked up again in the clone; copying the pointers would leave them pointing
  // into the original's tree, which may be closed first.
  copy->adapterNode = kregNodeGetCreateChildFromName(copy->tree, "adapter", 0);
  if (recipe->filterNode)
    copy->filterNode = kregNodeGetCreateChildFromName(copy->tree, "filter", 0);
  if (recipe->splitNode) copy->splitNode = kregNodeGetCreateChildFromName(copy->tree, "split", 0);
  copy->path = kpgStrdup(recipe->path);
  copy->adapterName = kpgStrdup(recipe->adapterName);
  copy->overlayLoaded = recipe->overlayLoaded;
  copy->addFilter = recipe->addFilter;
  copy->addSplit = recipe->addSplit;
  copy->modified = recipe->modified;
  return copy;
}

int krcpFileClose(krcpFile *recipe) {
  if (!recipe) return -1;
  // Must come before the tree and the path are released, as it needs both.
  if (recipe->modified) kregAppendAdded(recipe->tree, recipe->path);
  kregClose(recipe->tree);
  std::free(recipe->path);
  std::free(recipe->adapterName);
  std::free(recipe);
  return 0;
}

// ---- source overlay ----

// Keys that run a program or load a library. The source overlay comes from
// beside the input data, so it may not set them.
static const char *const kOverlayForbidden[] = {"externalProcessPost", "externalProcessFinal",
                                                "HXBRDllName", "externalWriterDll"};

static bool overlayForbidden(const char *name) {
  // Case is ignored, so "hxbrdllname" is refused just like "HXBRDllName".
  for (const char *key : kOverlayForbidden)
    if (kpgStricmp(name, key) == 0) return true;
  return false;
}

// Layers every overlay value into the recipe tree, dropping forbidden keys
// with a warning.
static void applyOverlay(kregNode *target, kregNode *source, const char *path) {
  // Values are merged one by one, so recipe values the overlay does not mention stay. The
  // forbidden names are checked at every depth, whatever node holds them.
  for (kregValue *v = source->value; v; v = v->next) {
    if (overlayForbidden(v->name)) {
      char where[KREG_PATH_SIZE];
      kregNodeGetPath(source, where);
      kpgWarning(1, "Source overlay recipe [%s] may not set \"%s%s%s\" - ignored\n", path, where,
                 *where ? "/" : "", v->name);
      continue;
    }
    kregNodeSetCreateValue(target, v->name, v->text);
  }
  for (kregNode *c = source->child; c; c = c->next)
    applyOverlay(ikregNodeGetCreateChild(target, c->name), c, path);
}

// Returns 1 when an overlay was merged, 0 when there is none to read, and -1 when it was refused.
// An empty "overlayFileName" in the adapter node turns the search off.
int krcpFileOpenOverlay(krcpFile *recipe, const char *directory) {
  if (!recipe || !directory) return 0;
  const char *name = krcpNodeGetString(recipe->adapterNode, "overlayFileName", KRCP_OVERLAY_NAME);
  if (!*name) return 0;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += name;
  if (!kpgFileExists(path.c_str())) return 0;
  IKRCP_MONITOR(KRCP_MONITOR_FILES, "Opening source overlay recipe [%s]\n", path.c_str());
  kregNode *root = recipe->tree;
  if (hasValue(root, "file")) kregNodeSetValue(root, "file", "");
  // Read into a tree of its own, never straight into the recipe: values from files it includes
  // land there too, and so all pass through the filter in applyOverlay.
  kregNode *overlay = kregOpen(nullptr, path.c_str());
  if (overlay) {
    applyOverlay(root, overlay, path.c_str());
    kregClose(overlay);
  }
  std::string file = textOf(root, "file");
  if (!overlay || (file != std::string(recipe->adapterName) + "-rcp" && file != "*-rcp")) {
    kpgError(KRCP_ERROR_OVERLAY_KIND, 1,
             "[%s] does not appear to be an overlay recipe file for \"%s\"\n", path.c_str(),
             recipe->adapterName);
    return -1;
  }
  if (!versionAccepted(root)) {
    kpgError(KRCP_ERROR_OVERLAY_VERSION, 1,
             "Overlay recipe file [%s] is out of date\nPlease use ridovod to up date\n",
             path.c_str());
    return -1;
  }
  recipe->overlayLoaded = 1;
  // The overlay may have brought an adapter, filter or split node, or changed addFilter or
  // addSplit, so the cached pointers and flags are refreshed.
  takeNodes(recipe);
  return 1;
}

// ---- filter and split lists ----

int krcpFileIsFiltered(krcpFile *recipe, const char *name) {
  if (!recipe || !recipe->filterNode || !name) return 0;
  const char *text = nullptr;
  // Only a leading '0' means filtered: "0" gives 1, while "1" or an empty text gives 0.
  if (kregNodeGetValue(recipe->filterNode, name, &text)) return (text && text[0] == '0') ? 1 : 0;
  if (recipe->addFilter) {
    // An unknown name is recorded as "1", not filtered, so the answer stays 0 on the next call.
    // The flags make krcpFileClose write the new entry out.
    kregValue *added = kregNodeSetCreateValue(recipe->filterNode, name, "1");
    added->addedFlag = 1;
    recipe->modified = 1;
  }
  return 0;
}

// Returns either the caller's own pointer or text found through the split node; nothing is
// allocated for the caller. An empty entry means the name is kept, which is why new names are
// added with "".
const char *krcpFileGetSplitName(krcpFile *recipe, const char *name) {
  if (!recipe || !recipe->splitNode || !name) return name;
  const char *text = nullptr;
  if (kregNodeGetValue(recipe->splitNode, name, &text)) return (text && *text) ? text : name;
  if (recipe->addSplit) {
    kregValue *added = kregNodeSetCreateValue(recipe->splitNode, name, "");
    added->addedFlag = 1;
    recipe->modified = 1;
  }
  return name;
}

// ---- attribute flags, unit, character sets ----

static int attributeValue(krcpFile *recipe, const char *list, const char *attribute) {
  // A missing recipe, list or attribute gives 0, the same as an attribute set to 0.
  if (!recipe) return 0;
  kregNode *node = kregNodeGetCreateChildFromName(recipe->adapterNode, list, 0);
  if (!node) return 0;
  return krcpNodeGetInt(node, attribute, 0);
}

int krcpFileGetAttrFlag(krcpFile *recipe, const char *attribute) {
  return attributeValue(recipe, "attrFlag", attribute);
}

int krcpFileGetAttrIcon(krcpFile *recipe, const char *attribute) {
  return attributeValue(recipe, "attrIcon", attribute);
}

// Metres per unit: "ft" gives 0.3048, so 10 ft are 3.048 m. Names are compared with case, so "MM"
// is unknown and gives -1, as does a missing "funit".
double krcpFileGetUnitScale(krcpFile *recipe) {
  static const struct {
    const char *name;
    double metres;
  } units[] = {{"mm", 0.001},  {"cm", 0.01},   {"m", 1.0},    {"km", 1000.0},
               {"in", 0.0254}, {"ft", 0.3048}, {"yd", 0.9144}};
  if (!recipe || !recipe->adapterNode) return -1;
  const char *text = nullptr;
  if (!kregNodeGetValue(recipe->adapterNode, "funit", &text) || !text) return -1;
  if (std::strcmp(text, "QXLENS_UNIT") == 0) return kpgUnitGetMetresPerUnit();
  for (const auto &unit : units)
    if (std::strcmp(text, unit.name) == 0) return unit.metres;
  return -1;
}

void krcpFileSetCharSets(krcpFile *recipe) {
  if (!recipe) return;
  kregNode *adapter = recipe->adapterNode;
  const char *text = nullptr;
  if (adapter && kregNodeGetValue(adapter, "systemCharSet", &text) && text) {
    // Installing a set changes the kapi set, so the current one is saved, the newly installed one
    // is handed over as the system set, and the saved one is put back.
    int kit = kpgCharSetGetKapi();
    kpgCharSetInstall(text);
    kpgCharSetSetSystem(kpgCharSetGetKapi());
    kpgCharSetSetKapi(kit);
  }
  // Reset so that the character set name found above cannot be passed on as a language. The
  // language call is made even without a "language" value, then with null.
  text = nullptr;
  if (adapter) kregNodeGetValue(adapter, "language", &text);
  kpgLanguageSetFromName(text);
  text = nullptr;
  if (adapter && kregNodeGetValue(adapter, "charSet", &text) && text) kpgCharSetInstall(text);
}
