// Recipe loading for the configuration writer and reader (kridOvodRecipe) and
// for the recipe editor (krcpLoadForEdit), the upgrades of version 3 and 4
// recipes to version 5 in memory, and the listing of the installation's
// default recipes for the dialogs. A recipe loaded here comes from outside:
// its `ver` must be a plain number and its `file` a kind of bounded length,
// checked before either is used.
#include <tcl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kcnf.h"
#include "kpg.h"
#include "krcp.h"
#include "kreg.h"
#include "kvcon.h"

// Old short adapter codes of version 3 recipes and the types of the default
// recipes that replace them.
const kcnfOldAdapterType kcnfOldAdapterTypes[17] = {
    {"vdlr", "vdlr_qx"},         {"ugx", "ugx_qx"},   {"proe", "proe_qx"}, {"swx", "swx_qx"},
    {"inv", "inv_qx"},           {"jtad", "jtad_qx"}, {"step", "step_qx"}, {"iges", "iges_qx"},
    {"dwgx", "dwgx_qx"},         {"acis", "acis_qx"}, {"parx", "parx_qx"}, {"ifcx", "ifcx_qx"},
    {"catv", "catv_qx"},         {"tarv", "tarv_qx"}, {"dgn", "dgn_qx"},   {"qnb", "quenby_qx"},
    {"qml", "quenby_quillmark"},
};

namespace {

// Removed by krcpUpgradeV3 after its merges, so that copies brought into "adapter" from other
// nodes go as well. "lasts" is read by krcpNewRecipe before that.
const char *const kV3Removed[] = {"lastp",           "lasts",         "adapter/name",
                                  "adapter/adapter", "adapter/mask",  "adapter/converter",
                                  "adapter/version", "adapter/order", "adapter/hidden"};
// Values of the "adapter" node. krcpUpgradeV4 copies those that have a successor to the new name
// before it removes them; the rest are dropped.
const char *const kV4Removed[] = {"edthumbRecipe", "maxLenResPerc", "maxLenResDist",
                                  "maxLenResType", "angleRes",      "chordResPerc",
                                  "chordResDist",  "chordResType"};

// The position in `names` is the bit number, so the order of a row is part of the old format. A
// `pathName` of 5 has bits 0 and 2 set and turns on outPathSetToSource and outPathAddSingleSource;
// the other three become "0".
struct BitName {
  const char *old;
  std::vector<const char *> names;
};
const BitName kBitValues[] = {
    {"pathName",
     {"outPathSetToSource", "outPathAddSource", "outPathAddSingleSource", "outPathAddShambox",
      "outPathAddOutName"}},
    {"edName",
     {"edNameAddSource", "edNameAddSingleSource", "edNameAddOutName", "edNameAddPartName",
      "edNameCGOSFormat"}},
    {"olName", {"olNameAddOutName", "olNameAddAsmName", "olNameAddCounter", "olNameNoCounter1"}},
};

bool monitorOn(uint32_t bit) { return kpgMonitorOn(1, bit); }

// Tells a missing value from an empty one: a value without text counts as present and reads as "".
// `out` is left alone when the value is missing and may be null for a mere test of presence.
bool valueOf(kregNode *node, const char *name, std::string *out) {
  const char *text = nullptr;
  if (!node || !kregNodeGetValue(node, name, &text)) return false;
  if (out) *out = text ? text : "";
  return true;
}

void removeValue(kregNode *node, const char *name) {
  if (!node) return;
  if (kregValue *value = kregNodeGetValue(node, name, nullptr)) kregValueDelete(value);
}

// A name with "/" lies in the node before its last "/".
void removePath(kregNode *tree, const char *path) {
  // "adapter/name" removes the value "name" from the node "adapter". The node is looked up without
  // creating it, and removeValue accepts a null node.
  const char *slash = std::strrchr(path, '/');
  if (!slash) return removeValue(tree, path);
  std::string node(path, static_cast<size_t>(slash - path));
  removeValue(kregNodeGetCreateChildFromName(tree, node.c_str(), 0), slash + 1);
}

// Passing a null node through lets lookups be nested, with one test at the end.
kregNode *child(kregNode *node, const char *name, int create) {
  return node ? kregNodeGetCreateChildFromName(node, name, create) : nullptr;
}

// "pathName" and its siblings: one bit of a number per new value.
void splitBits(kregNode *adapter) {
  for (const BitName &row : kBitValues) {
    // An absent old value must write nothing, or the new names would all be forced to "0".
    if (!valueOf(adapter, row.old, nullptr)) continue;
    int bits = krcpNodeGetInt(adapter, row.old, 0);
    for (size_t bit = 0; bit < row.names.size(); bit++)
      kregNodeSetCreateValue(adapter, row.names[bit], (bits >> bit) & 1 ? "1" : "0");
    removeValue(adapter, row.old);
  }
}

void renameAttributeValues(kregNode *adapter, const char *from, const char *to) {
  for (const char *list : {"attrFlag", "attrUse"}) {
    kregNode *node = child(adapter, list, 0);
    std::string text;
    // The text is copied out first, so it outlives the deletion of the old value. A missing list
    // node also ends here, as valueOf is false for null.
    if (!valueOf(node, from, &text)) continue;
    removeValue(node, from);
    kregNodeSetCreateValue(node, to, text.c_str());
  }
}

void tarvRules(kregNode *adapter) {
  // Each old flag becomes an error list only when it was not 0, but the flag itself is removed
  // either way.
  removeValue(adapter, "regenerateDrawing");
  if (valueOf(adapter, "failOnTarVRegen", nullptr)) {
    if (krcpNodeGetInt(adapter, "failOnTarVRegen", 0) != 0)
      kregNodeSetCreateValue(adapter, "failErrorList", "56111,56123,56124,56125");
    removeValue(adapter, "failOnTarVRegen");
  }
  if (valueOf(adapter, "exitOnEraseFailure", nullptr)) {
    if (krcpNodeGetInt(adapter, "exitOnEraseFailure", 0) != 0)
      kregNodeSetCreateValue(adapter, "abortErrorList", "56290");
    removeValue(adapter, "exitOnEraseFailure");
  }
  renameAttributeValues(adapter, "User_Param", "Parameter");
}

// `byCode` picks the column to search: krcpNewRecipe comes with the short code of an old recipe,
// krcpUpgradeV3 with the new type. A null `type` matches no row.
const kcnfOldAdapterType *oldTypeRow(const char *type, bool byCode) {
  for (const kcnfOldAdapterType &row : kcnfOldAdapterTypes)
    if (type && std::strcmp(byCode ? row.code : row.type, type) == 0) return &row;
  return nullptr;
}

// The version text as a number: -1 unless it is 1 to 9 digits.
int versionNumber(const std::string &text) {
  // Nine digits at most, 999999999, stay within a 32 bit int, so atoi cannot overflow. Signs,
  // blanks and points are refused too.
  if (text.empty() || text.size() > 9) return -1;
  for (char c : text)
    if (c < '0' || c > '9') return -1;
  return std::atoi(text.c_str());
}

// `ver` and `file` of a loaded recipe, both present and of a sane size.
bool recipeHeader(kregNode *tree, std::string *version, std::string *file) {
  // Only the presence of `ver` is checked here; callers still pass it through versionNumber before
  // relying on it.
  return valueOf(tree, "ver", version) && valueOf(tree, "file", file) && !file->empty() &&
         file->size() <= KCNF_TYPE_SIZE + 20;
}

// A file name of letters, digits, "_", "-" and "." that is no "." or "..".
bool plainName(const std::string &name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

std::string suffixOf(const std::string &file) {
  // Only the last dash counts: "swx_qx-shambox-rcp" gives "-rcp", so loadExisting has to tell the
  // longer endings apart with endsWith.
  size_t dash = file.rfind('-');
  return dash == std::string::npos ? std::string() : file.substr(dash);
}

bool endsWith(const std::string &text, const std::string &end) {
  // The strict `>` asks for at least one character before the ending, so cutting the ending off
  // cannot leave an empty type.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The Tcl list of texts, each in braces when braces can hold it.
std::string tclList(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) {
    if (!out.empty()) out += ' ';
    // Inside braces Tcl substitutes nothing, so blanks, "$" and "[" need no more care: "A b" and
    // "C" give "{A b} {C}", and an empty text gives "{}". Texts with braces or backslashes could
    // unbalance that form and are quoted by Tcl_Merge, whose result belongs to Tcl_Free.
    if (item.find_first_of("{}\\") == std::string::npos) {
      out += "{" + item + "}";
    } else {
      const char *words[1] = {item.c_str()};
      char *merged = Tcl_Merge(1, words);
      out += merged;
      Tcl_Free(merged);
    }
  }
  return out;
}

// Without an interpreter this does nothing and getTcl answers "", so the default recipes can still
// be listed.
void setTcl(const char *name, const char *element, const char *text) {
  if (kcnf.interp) Tcl_SetVar2(kcnf.interp, name, element, text, TCL_GLOBAL_ONLY);
}

std::string getTcl(const char *name, const char *element) {
  const char *text =
      kcnf.interp ? Tcl_GetVar2(kcnf.interp, name, element, TCL_GLOBAL_ONLY) : nullptr;
  return text ? text : "";
}

// Runs a choice dialog; ends the process when the user left it without
// choosing, else the index of the chosen description (from the last).
int runChoiceDialog(const char *procedure, char **descriptions, int count) {
  // The caller sets `rcpNewDesc` beforehand as the proposal, and the dialog's choice is read back
  // from the same variable. The element `exit` of `rcp` must begin with "C" to go on; anything
  // else, empty text included, ends the process with status 0.
  setTcl("rcpNewState", nullptr, "");
  kcnfTclEval(procedure);
  if (getTcl("rcp", "exit").rfind("C", 0) != 0) {
    if (monitorOn(1)) kpgMonitorPrint(1, "User selected Exit\n");
    std::exit(0);
  }
  std::string chosen = getTcl("rcpNewDesc", nullptr);
  // The choice comes back as text, so of two recipes with the same description the later one is
  // taken. The index also fits the array of types that runs beside the descriptions.
  for (int i = count - 1; i >= 0; i--)
    if (chosen == descriptions[i]) return i;
  kpgFatal("Internal error, strange description setting [%s]\n", chosen.c_str());
}

// Owns the two arrays filled by krcpDefaultRecipes and frees them on every return of the function
// holding it. `count` must match the arrays.
struct DefaultList {
  char **types = nullptr;
  char **descriptions = nullptr;
  int count = 0;
  ~DefaultList() {
    kpgStringArrayFree(count, types);
    kpgStringArrayFree(count, descriptions);
  }
};

std::string absolutePath(const char *path) {
  char *fixed = kpgFileNameCorrect(path);
  std::string out = fixed ? fixed : path;
  std::free(fixed);
  return out;
}

// Reads an existing recipe for editing: its tree, state and type, or null.
kregNode *loadExisting(const char *path, int *bits, int *state, std::string *type) {
  kregNode *tree = kregOpen(nullptr, path);
  if (!tree) {
    kpgError(KCNF_ERROR_EDIT_LOAD, 1, "Failed to load recipe file [%s]\n", path);
    return nullptr;
  }
  std::string version, file;
  int number = -1;
  // The assignment sits behind the header test, so the version text is converted only once it is
  // known to be there.
  if (!recipeHeader(tree, &version, &file) || (number = versionNumber(version)) < 0) {
    kpgError(KCNF_ERROR_EDIT_KIND, 1, "[%s] does not appear to be a recipe file\n", path);
    kregClose(tree);
    return nullptr;
  }
  if (number > 5) {
    kpgError(KCNF_ERROR_EDIT_FUTURE, 1,
             "Recipe file [%s] has a future version number (%s).\nThis version of ridovod "
             "supports up to version %d\n",
             path, version.c_str(), 5);
    kregClose(tree);
    return nullptr;
  }
  if (number < 5) {
    // An upgrade may rewrite `file`, and a version 3 recipe asks the user for its type, so the
    // name is read again. Versions below 3 are refused by krcpNewRecipe. Bit 8 then tells
    // krcpLoadForEdit that the tree differs from the file on disk.
    if (krcpNewRecipe(tree) != 0 || !valueOf(tree, "file", &file)) {
      kregClose(tree);
      return nullptr;
    }
    *bits |= 8;
  }
  std::string suffix = suffixOf(file);
  if (suffix != "-qxr" && suffix != "-rcp") {
    kpgError(KCNF_ERROR_EDIT_NOT_V5, 1, "[%s] does not appear to be a version %d recipe file\n",
             path, 5);
    kregClose(tree);
    return nullptr;
  }
  *state = suffix == "-qxr"                    ? 2
           : endsWith(file, "-shambox-rcp")    ? 1
           : endsWith(file, "-oblconnect-rcp") ? 3
                                               : 0;
  // The lengths of "-shambox-rcp" (12), "-oblconnect-rcp" (15) and "-qxr" or "-rcp" (4). The 18
  // characters of "swx_qx-shambox-rcp" thus give the type "swx_qx".
  size_t cut = *state == 1 ? 12 : *state == 3 ? 15 : 4;
  *type = file.substr(0, file.size() - cut);
  // The type names the installation's recipe file that is opened below it.
  if (!plainName(*type)) {
    kpgError(KCNF_ERROR_EDIT_KIND, 1, "[%s] does not appear to be a recipe file\n", path);
    kregClose(tree);
    return nullptr;
  }
  if (monitorOn(1))
    kpgMonitorPrint(1, "Opening existing rcp file of type %s (%d)\n", file.c_str(), *state);
  return tree;
}

// Asks the user for the type of a new recipe; the state it will have.
int chooseNewType(const char *path, std::string *type) {
  DefaultList list;
  list.count = krcpDefaultRecipes(&list.types, &list.descriptions);
  if (list.count <= 0) {
    // The destructor of `list` passes this count on when freeing, so an error result must not stay
    // in it.
    list.count = 0;
    return -1;
  }
  setTcl("rcpNewDesc", nullptr, "");
  *type = list.types[runChoiceDialog("rcpNew\n", list.descriptions, list.count)];
  // The length test comes first because `path + length - 4` would point before the start of a
  // shorter path. A new file is a default recipe (2) by its ".qxr" ending and a plain one (0)
  // otherwise.
  size_t length = std::strlen(path);
  int state = length >= 4 && kpgStricmp(path + length - 4, ".qxr") == 0 ? 2 : 0;
  if (monitorOn(1))
    kpgMonitorPrint(1, "Creating new rcp file of type %s (%d)\n", type->c_str(), state);
  return state;
}

} // namespace

// The tree returned belongs to the caller, who closes it with kregClose; on every failure it is
// closed here and null is returned.
kregNode *kridOvodRecipe(const char *path, const char *program) {
  kregNode *tree = kregOpen(nullptr, path);
  if (!tree) {
    kpgError(KCNF_ERROR_RECIPE_LOAD, 1, "Failed to load recipe file \"%s\"\n", path);
    return nullptr;
  }
  std::string version, file, name = program ? program : "";
  if (!recipeHeader(tree, &version, &file)) {
    kpgError(KCNF_ERROR_RECIPE_KIND, 1, "[%s] does not appear to be a recipe file\n", path);
    kregClose(tree);
    return nullptr;
  }
  int number = versionNumber(version);
  if (number < 3 || number > 5) {
    kpgError(KCNF_ERROR_RECIPE_VERSION, 1, "Recipe file [%s] is not a supported version (%.20s).\n",
             path, version.c_str());
    kregClose(tree);
    return nullptr;
  }
  // The old `file` is not compared with the program: the upgrade writes a new one from `name`, and
  // it fails when that name is not a type in kcnfOldAdapterTypes.
  if (number == 3) {
    if (krcpUpgradeV3(tree, name.c_str()) == 0) return tree;
    kregClose(tree);
    return nullptr;
  }
  bool matches = false;
  for (const char *suffix : {"-rcp", "-qxr", "-shambox-rcp", "-oblconnect-rcp"})
    matches |= file == name + suffix;
  // The match is tested before the version 4 upgrade, which may itself change the start of `file`,
  // and a recipe for another program is not upgraded at all. A matching version 5 recipe is
  // returned as it was read.
  if (!matches || (number == 4 && krcpUpgradeV4(tree) != 0)) {
    if (!matches)
      kpgError(KCNF_ERROR_RECIPE_PROGRAM, 1, "Recipe file [%s] does not appear to be for \"%s\".\n",
               path, name.c_str());
    kregClose(tree);
    return nullptr;
  }
  return tree;
}

int krcpUpgradeV3(kregNode *tree, const char *type) {
  const kcnfOldAdapterType *row = oldTypeRow(type, false);
  if (!row)
    return kpgError(KCNF_ERROR_OLD_TYPE, 1, "%s is not a supported adapter type - cannot up date\n",
                    type ? type : "");
  // Version 3 kept its settings under "gen" and, for each adapter, under "conv"; both are gathered
  // into this one node, which is created if needed.
  kregNode *adapter = child(tree, "adapter", 1);
  if (kregNode *gen = child(tree, "gen", 0)) {
    kregNodeMerge(adapter, gen);
    if (valueOf(adapter, "outputGzip", nullptr)) {
      // The single switch is passed on only when it was 0, as "0" for the three formats. Any other
      // value is just removed, without writing the new names.
      if (krcpNodeGetInt(adapter, "outputGzip", 1) == 0)
        for (const char *name : {"outputGzipOL", "outputGzipHPGL", "outputGzipCGM"})
          kregNodeSetCreateValue(adapter, name, "0");
      removeValue(adapter, "outputGzip");
    }
    kregNodeDelete(gen);
  }
  if (kregNode *conv = child(tree, "conv", 0)) {
    // Only the section of the chosen adapter's code is taken over; those of other adapters vanish
    // with "conv". The splitting and renaming follow the merge because they look for the old
    // values in `adapter`.
    if (kregNode *own = child(conv, row->code, 0)) {
      kregNodeMerge(adapter, own);
      splitBits(adapter);
      if (std::strcmp(row->code, "tarv") == 0) tarvRules(adapter);
      if (std::strcmp(row->code, "dgn") == 0) renameAttributeValues(adapter, "Drv", "DRV_Data");
    }
    kregNodeDelete(conv);
  }
  // A version 3 recipe becomes a plain one, for example "tarv_qx-rcp", whatever its `file` said
  // before.
  kregNodeSetCreateValue(tree, "file", (std::string(type) + "-rcp").c_str());
  for (const char *path : kV3Removed) removePath(tree, path);
  tree->modified = 1;
  // This must come last: it looks in "adapter" for the old resolution values, which the merges
  // have only now put there, and it sets `ver` to 5.
  return krcpUpgradeV4(tree);
}

int krcpUpgradeV4(kregNode *tree) {
  std::string file;
  if (!valueOf(tree, "file", &file)) return -1;
  // The first two characters are replaced by three: "edabc-rcp" becomes "qxsabc-rcp".
  if (file.rfind("ed", 0) == 0)
    kregNodeSetCreateValue(tree, "file", ("qxs" + file.substr(2)).c_str());
  if (kregNode *adapter = child(tree, "adapter", 0)) {
    std::string text;
    // The type chooses which of the two chord values survives: with 0 a chordResDist of "0.1"
    // becomes chordHeightMin "0.1" and chordResPerc is dropped. A missing type counts as 1 and
    // takes the percentage.
    int type = krcpNodeGetInt(adapter, "chordResType", 1);
    if (type == 0 && valueOf(adapter, "chordResDist", &text))
      kregNodeSetCreateValue(adapter, "chordHeightMin", text.c_str());
    if (type != 0 && valueOf(adapter, "chordResPerc", &text))
      kregNodeSetCreateValue(adapter, "chordHeightPerc", text.c_str());
    if (valueOf(adapter, "angleRes", &text))
      kregNodeSetCreateValue(adapter, "edgeAngle", text.c_str());
    if (valueOf(adapter, "edthumbRecipe", &text))
      kregNodeSetCreateValue(adapter, "thumbRecipe", text.c_str());
    // Runs after the copies above, which still read the old names.
    for (const char *name : kV4Removed) {
      if (!valueOf(adapter, name, nullptr)) continue;
      removeValue(adapter, name);
      tree->modified = 1;
    }
  }
  kregNodeSetCreateValue(tree, "ver", "5");
  tree->modified = 1;
  return 0;
}

// Returns the number of usable recipes and two arrays of that length with matching indexes, which
// the caller frees with kpgStringArrayFree. On failure both stay null.
int krcpDefaultRecipes(char ***types, char ***descriptions) {
  *types = *descriptions = nullptr;
  std::string root = kcnf.installRoot ? kcnf.installRoot : "";
  std::string directory = root + "/recipe/";
  char **names = nullptr;
  int count = kpgDirectoryListMatching((root + "/recipe/.*\\.qxr").c_str(), &names);
  if (count <= 0)
    return kpgError(KCNF_ERROR_NO_DEFAULTS, 1, "Failed to find any default recipe files in [%s]\n",
                    directory.c_str());
  std::vector<std::string> foundTypes, found;
  for (int i = 0; i < count; i++) {
    std::string path = directory + names[i];
    kregNode *tree = kregOpen(nullptr, path.c_str());
    std::string version, file, description;
    // A default recipe must already be version 5, as nothing is upgraded here. One that cannot be
    // used is skipped with a warning, so a single bad file does not empty the dialog.
    if (!tree || !recipeHeader(tree, &version, &file) || versionNumber(version) != 5 ||
        suffixOf(file) != "-qxr") {
      kpgWarning(1, "Failed to load default recipe file [%s]\n", path.c_str());
      if (tree) kregClose(tree);
      continue;
    }
    if (!valueOf(child(tree, "adapter", 0), "description", &description)) {
      kpgWarning(1, "No description found in default recipe file [%s]\n", path.c_str());
      // The placeholder keeps the entry selectable and the two lists equally long.
      description = "ERROR";
    }
    foundTypes.push_back(file.substr(0, file.size() - 4));
    found.push_back(description);
    kregClose(tree);
  }
  kpgStringArrayFree(count, names);
  if (found.empty())
    return kpgError(KCNF_ERROR_NO_DEFAULT_LOADED, 1,
                    "Failed to load any default recipe files from [%s]\n", directory.c_str());
  // The dialogs show this list, in the same order as the arrays returned, and runChoiceDialog
  // later finds the chosen text among the descriptions.
  setTcl("qxrDesc", nullptr, tclList(found).c_str());
  if (monitorOn(4)) kpgMonitorPrint(4, "Default recipe files found in [%s]\n", directory.c_str());
  int usable = static_cast<int>(found.size());
  *types = static_cast<char **>(kpgCalloc(found.size(), sizeof(char *)));
  *descriptions = static_cast<char **>(kpgCalloc(found.size(), sizeof(char *)));
  for (int i = 0; i < usable; i++) {
    (*types)[i] = kpgStrdup(foundTypes[i].c_str());
    (*descriptions)[i] = kpgStrdup(found[i].c_str());
    if (monitorOn(4)) kpgMonitorPrint(4, "    %s - %s\n", (*types)[i], (*descriptions)[i]);
  }
  return usable;
}

int krcpNewRecipe(kregNode *tree) {
  std::string version;
  if (!valueOf(tree, "ver", &version))
    return kpgError(KCNF_ERROR_NO_VERSION, 1, "Internal: no rcp version\n");
  int number = versionNumber(version);
  // Version 4 already names its type in `file`, so no dialog is needed. Version 3 has to ask, and
  // anything else, 5 included, is refused.
  if (number == 4) {
    if (monitorOn(1)) kpgMonitorPrint(1, "Upgrading v%s recipe file to v%d\n", version.c_str(), 5);
    return krcpUpgradeV4(tree);
  }
  if (number != 3)
    return kpgError(KCNF_ERROR_NO_UPGRADE, 1, "Cannot upgrade from recipe version %.20s\n",
                    version.c_str());
  DefaultList list;
  list.count = krcpDefaultRecipes(&list.types, &list.descriptions);
  if (list.count <= 0) {
    list.count = 0;
    return -1;
  }
  std::string code;
  // The old code comes from "lasts" or else from the name of the first section under "conv". It
  // has to be read now, since the upgrade removes both.
  if (!valueOf(tree, "lasts", &code)) {
    kregNode *conv = child(tree, "conv", 0);
    if (conv && conv->child) code = conv->child->name;
  }
  int proposed = 0;
  // The code only preselects an entry: "swx" proposes the recipe of type "swx_qx". Index 0 is the
  // fallback for an unknown code or no match, so the search can stop at 1.
  if (const kcnfOldAdapterType *row = oldTypeRow(code.c_str(), true))
    for (int i = list.count - 1; i >= 1; i--)
      if (std::strcmp(list.types[i], row->type) == 0) {
        proposed = i;
        break;
      }
  setTcl("rcpNewDesc", nullptr, list.descriptions[proposed]);
  int chosen = runChoiceDialog("rcpUpdateV3\n", list.descriptions, list.count);
  if (monitorOn(1))
    kpgMonitorPrint(1, "Upgrading v%s recipe file to v%d type %s\n", version.c_str(), 5,
                    list.types[chosen]);
  // The user's choice counts, not the proposal, and it also decides which section of "conv" is
  // kept.
  return krcpUpgradeV3(tree, list.types[chosen]);
}

// Returns -1 on failure, else `bits` with what was learned from the file: 2 for a "-shambox-rcp"
// recipe, 4 for "-oblconnect-rcp" and 8 for one upgraded on loading. Bits 2 and 4 given by the
// caller stay set and also select the overlay.
int krcpLoadForEdit(const char *path, int bits) {
  int state = 0;
  std::string type;
  kregNode *existing = nullptr;
  if (kpgFileExists(path)) {
    existing = loadExisting(path, &bits, &state, &type);
    if (!existing) return -1;
  } else {
    state = chooseNewType(path, &type);
    if (state < 0) return -1;
  }
  if (state == 1) bits |= 2;
  if (state == 3) bits |= 4;
  // A default recipe is edited without an overlay; any other opens over the
  // default recipe with its output mode's overlay, so that saving compares it
  // with what that mode would load.
  kvconSetOrientation(state == 2 ? 0 : bits & 2 ? 1 : bits & 4 ? 2 : 0);
  kcnf.editRecipe = krcpFileOpen(type.c_str(), nullptr);
  if (!kcnf.editRecipe) {
    // `existing` has not been merged yet and nothing else owns it, so it is closed before the
    // error return.
    if (existing) kregClose(existing);
    return kpgError(KCNF_ERROR_EDIT_BASE, 1, "Failed to open system recipe files for type [%s]\n",
                    type.c_str());
  }
  kregNode *tree = kcnf.editRecipe->tree;
  if (existing) {
    // The user's recipe is merged into the tree of the opened default recipe, which
    // `kcnf.editRecipe` keeps; `existing` is only a source and is closed at once.
    kregMerge(tree, existing);
    kregClose(existing);
    // The upgrade's own mark went with the closed tree, so it is set again on the one being
    // edited.
    if (bits & 8) tree->modified = 1;
  } else {
    const char *suffix = state == 2   ? "-qxr"
                         : state == 1 ? "-shambox-rcp"
                         : state == 3 ? "-oblconnect-rcp"
                                      : "-rcp";
    kregNodeSetCreateValue(tree, "file", (type + suffix).c_str());
    tree->modified = 1;
  }
  kcnf.editRecipeState = state;
  // The record was opened by type; from here on it carries the absolute form of the path the
  // caller asked to edit.
  std::free(kcnf.editRecipe->path);
  kcnf.editRecipe->path = kpgStrdup(absolutePath(path).c_str());
  return bits;
}
