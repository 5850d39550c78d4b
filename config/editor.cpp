// The recipe editor: kridOvodorRun loads a recipe, runs the installation's
// `ridovod` dialog and closes the recipe; the dialog reads and changes the
// recipe's settings tree through the Tcl commands below and saves it as the
// difference from the installation's recipe of its type. Failures of a
// command are numbered errors with a "0" or "" result; only wrong word counts,
// unknown system variables and a command called while no recipe is open raise
// Tcl errors.
#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kcnf.h"
#include "kpg.h"
#include "krcp.h"
#include "kreg.h"
#include "kvcon.h"

namespace {

int wrongArgs(Tcl_Interp *interp) {
  Tcl_SetResult(interp, const_cast<char *>("Incorrect args given"), TCL_STATIC);
  return TCL_ERROR;
}

int result(Tcl_Interp *interp, const std::string &text) {
  Tcl_SetResult(interp, const_cast<char *>(text.c_str()), TCL_VOLATILE);
  return TCL_OK;
}

// The commands' tree; null outside an editor run.
kregNode *treeOf(ClientData data, Tcl_Interp *interp) {
  if (data) return static_cast<kregNode *>(data);
  Tcl_SetResult(interp, const_cast<char *>("No recipe is open in the editor"), TCL_STATIC);
  return nullptr;
}

void monitor(uint32_t bit, const char *format, const char *a, const char *b) {
  if (kpgMonitorOn(1, bit)) kpgMonitorPrint(1, format, a, b);
}

// The tree of a command that takes one word; null, with the Tcl completion
// code in *code, when the command cannot run.
kregNode *oneWordTree(ClientData data, Tcl_Interp *interp, int argc, int *code) {
  *code = TCL_ERROR;
  if (argc != 2) {
    wrongArgs(interp);
    return nullptr;
  }
  return treeOf(data, interp);
}

// A change made by a command: traced, the tree marked changed, result "1".
int changed(Tcl_Interp *interp, kregNode *tree, const char *argv[]) {
  monitor(0x10, "SetChange %s [%s]\n", argv[0], argv[1]);
  tree->modified = 1;
  return result(interp, "1");
}

// A name split at its last "/": the node (null when it does not exist; the
// root for a name without a node part) and the value name.
struct Split {
  kregNode *node;
  std::string name;
};

kregNode *nodeAt(kregNode *tree, const std::string &path) {
  if (path.empty()) return tree;
  char **parts = kregTagSplit(path.c_str());
  if (!parts) return nullptr; // not a node path: no such node
  std::free(parts);
  return kregNodeGetCreateChildFromName(tree, path.c_str(), 0);
}

Split split(kregNode *tree, const char *name) {
  const char *slash = std::strrchr(name, '/');
  if (!slash) return {tree, name};
  return {nodeAt(tree, std::string(name, static_cast<size_t>(slash - name))), slash + 1};
}

// A length text converted by the factor; left alone when the factor is 1, the
// text is empty or it is no number.
std::string scaled(const std::string &text, double factor) {
  if (factor == 1 || text.empty()) return text;
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (!end || *end) return text;
  char out[64];
  std::snprintf(out, sizeof out, "%g", value * factor);
  return out;
}

// The Tcl list of the names, each in braces when braces can hold it.
std::string nameList(const char *const *names, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; i++) {
    if (!out.empty()) out += ' ';
    if (!std::strpbrk(names[i], "{}\\")) {
      out += std::string("{") + names[i] + "}";
      continue;
    }
    char *merged = Tcl_Merge(1, &names[i]);
    out += merged;
    Tcl_Free(merged);
  }
  return out;
}

int valueExistCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  int code;
  kregNode *tree = oneWordTree(data, interp, argc, &code);
  if (!tree) return code;
  Split at = split(tree, argv[1]);
  bool found = at.node && kregNodeGetValue(at.node, at.name.c_str(), nullptr);
  return result(interp, found ? "1" : "0");
}

int valueGet(ClientData data, Tcl_Interp *interp, int argc, const char *argv[], int unit) {
  if (argc < 2) return wrongArgs(interp);
  kregNode *tree = treeOf(data, interp);
  if (!tree) return TCL_ERROR;
  return kregNodeValueGetTcl(tree, interp, argv[1], argc > 2 ? argv[2] : nullptr, unit);
}

int valueGetCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  return valueGet(data, interp, argc, argv, 0);
}

int unitValueGetCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  return valueGet(data, interp, argc, argv, 1);
}

int valueSet(ClientData data, Tcl_Interp *interp, int argc, const char *argv[], int unit) {
  if (argc != 3) return wrongArgs(interp);
  kregNode *tree = treeOf(data, interp);
  if (!tree) return TCL_ERROR;
  return kregNodeValueSet(tree, interp, argv[1], argv[2], unit);
}

int valueSetCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  return valueSet(data, interp, argc, argv, 0);
}

int unitValueSetCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  return valueSet(data, interp, argc, argv, 1);
}

int valueRemoveCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  int code;
  kregNode *tree = oneWordTree(data, interp, argc, &code);
  if (!tree) return code;
  Split at = split(tree, argv[1]);
  if (!at.node) {
    kpgError(KCNF_ERROR_REMOVE_NODE, 1,
             "Internal problem in kregNodeValueRemoveTcl getting node [%s]\n", argv[1]);
    return result(interp, "");
  }
  kregValue *value = kregNodeGetValue(at.node, at.name.c_str(), nullptr);
  if (!value) return result(interp, "");
  kregValueDelete(value);
  return changed(interp, tree, argv);
}

int dirMakeCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  int code;
  kregNode *tree = oneWordTree(data, interp, argc, &code);
  if (!tree) return code;
  Split at = split(tree, argv[1]);
  if (!at.node) {
    kpgError(KCNF_ERROR_MAKE_PARENT, 1,
             "Internal problem in kregNodeDirMakeTcl getting node [%s]\n", argv[1]);
    return result(interp, "0");
  }
  if (at.name.empty() || nodeAt(at.node, at.name)) return result(interp, "0");
  kregNode *made = nullptr;
  if (char **parts = kregTagSplit(at.name.c_str())) {
    // One node name, not a path of its own.
    if (parts[0] && !parts[1]) made = kregNodeGetCreateChildFromName(at.node, at.name.c_str(), 1);
    std::free(parts);
  }
  if (!made) {
    kpgError(KCNF_ERROR_MAKE_DIR, 1, "Failed to make dir [%s]\n", argv[1]);
    return result(interp, "0");
  }
  return changed(interp, tree, argv);
}

int dirRemoveCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  int code;
  kregNode *tree = oneWordTree(data, interp, argc, &code);
  if (!tree) return code;
  // The root itself is no node that can be removed.
  kregNode *node = *argv[1] ? nodeAt(tree, argv[1]) : nullptr;
  if (!node || node == tree) return result(interp, "0");
  kregNodeDelete(node);
  return changed(interp, tree, argv);
}

int dirList(ClientData data, Tcl_Interp *interp, int argc, const char *argv[], bool dirs) {
  int code;
  kregNode *tree = oneWordTree(data, interp, argc, &code);
  if (!tree) return code;
  kregNode *node = nodeAt(tree, argv[1]);
  if (!node) return result(interp, "");
  std::string out;
  if (dirs)
    for (kregNode *c = node->child; c; c = c->next)
      out += (out.empty() ? "" : " ") + nameList(&c->name, 1);
  else
    for (kregValue *v = node->value; v; v = v->next)
      out += (out.empty() ? "" : " ") + nameList(&v->name, 1);
  return result(interp, out);
}

int dirListDirsCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  return dirList(data, interp, argc, argv, true);
}

int dirListValuesCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  return dirList(data, interp, argc, argv, false);
}

int saveCommand(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]) {
  krcpFile *recipe = static_cast<krcpFile *>(data);
  if (!recipe) return treeOf(nullptr, interp) ? TCL_OK : TCL_ERROR;
  std::string target = argc > 1 ? argv[1] : recipe->path ? recipe->path : "";
  if (target.empty()) {
    kpgError(KCNF_ERROR_SAVE_NAME, 1, "Invalid name given to krcpSave [%s]\n", target.c_str());
    return result(interp, "");
  }
  if (kpgMonitorOn(1, 0x100))
    kpgMonitorPrint(1, "In Save [%d] [%s]\n", recipe->tree->modified, target.c_str());
  krcpFile *base = nullptr;
  if (kcnf.editRecipeState != 2) {
    base = krcpFileOpen(recipe->adapterName, nullptr);
    if (!base) {
      kpgError(KCNF_ERROR_SAVE_BASE, 1, "Failed to open base recipe file for type [%s]\n",
               recipe->adapterName);
      return result(interp, "0");
    }
    // The edited recipe's own `file` and `ver` always differ from these.
    kregNodeSetCreateValue(base->tree, "file", "");
    kregNodeSetCreateValue(base->tree, "ver", "");
  }
  kpgFileNameBackup(target.c_str(), nullptr);
  int written = kregExportDiff(recipe->tree, target.c_str(), base ? base->tree : nullptr);
  if (base) krcpFileClose(base);
  if (written != 0) {
    kpgError(KCNF_ERROR_SAVE, 1, "Failed to save recipe file [%s] : %s\n", recipe->path,
             kpgErrorGetLastMessage());
    return result(interp, "0");
  }
  recipe->tree->modified = 0;
  char *fixed = kpgFileNameCorrect(target.c_str());
  std::free(recipe->path);
  recipe->path = fixed ? fixed : kpgStrdup(target.c_str());
  return result(interp, "1");
}

// Registers the editor's commands with the recipe, or, with none, so that
// they refuse to run.
void registerCommands(krcpFile *recipe) {
  Tcl_Interp *interp = kcnf.interp;
  ClientData tree = recipe ? recipe->tree : nullptr;
  const struct {
    const char *name;
    Tcl_CmdProc *procedure;
  } commands[] = {
      {"krcpValueExist", valueExistCommand},     {"krcpValueGet", valueGetCommand},
      {"krcpUnitValueGet", unitValueGetCommand}, {"krcpValueSet", valueSetCommand},
      {"krcpUnitValueSet", unitValueSetCommand}, {"krcpValueRemove", valueRemoveCommand},
      {"krcpDirMake", dirMakeCommand},           {"krcpDirRemove", dirRemoveCommand},
      {"krcpDirListDirs", dirListDirsCommand},   {"krcpDirListValues", dirListValuesCommand},
  };
  for (const auto &command : commands)
    Tcl_CreateCommand(interp, command.name, command.procedure, tree, nullptr);
  Tcl_CreateCommand(interp, "krcpSave", saveCommand, recipe, nullptr);
}

void setRcp(const char *element, const char *text) {
  Tcl_SetVar2(kcnf.interp, "rcp", element, text, TCL_GLOBAL_ONLY);
}

} // namespace

int kregNodeValueGetTcl(kregNode *tree, Tcl_Interp *interp, const char *name,
                        const char *defaultText, int unit) {
  if (name[0] == ':') {
    if (std::strcmp(name, ":changed") != 0) {
      Tcl_SetResult(interp, const_cast<char *>("Unknown sysem variable"), TCL_STATIC);
      return TCL_ERROR;
    }
    return result(interp, tree->modified ? "1" : "0");
  }
  Split at = split(tree, name);
  const char *text = nullptr;
  kregValue *value = at.node ? kregNodeGetValue(at.node, at.name.c_str(), &text) : nullptr;
  std::string out;
  if (value) {
    out = text ? text : "";
    if (defaultText && out == defaultText) value->defaultFlag = 1;
  } else if (defaultText) {
    out = defaultText;
    if (at.node && !at.name.empty())
      if (kregValue *made = kregNodeSetCreateValue(at.node, at.name.c_str(), defaultText))
        made->defaultFlag = 1;
  }
  if (unit) out = scaled(out, kpgUnitGetUnitsPerMetre());
  return result(interp, out);
}

int kregNodeValueSet(kregNode *tree, Tcl_Interp *interp, const char *name, const char *text,
                     int unit) {
  std::string wanted = unit ? scaled(text, kpgUnitGetMetresPerUnit()) : text;
  Tcl_SetResult(interp, const_cast<char *>("0"), TCL_STATIC);
  Split at = split(tree, name);
  if (!at.node) {
    kpgError(KCNF_ERROR_SET_NODE, 1, "Internal problem in kregNodeValueSet setting value [%s]\n",
             name);
    return TCL_OK;
  }
  const char *current = nullptr;
  kregValue *value = kregNodeGetValue(at.node, at.name.c_str(), &current);
  if (value && current && wanted == current) return TCL_OK;
  if (!value && !at.name.empty()) value = kregNodeSetCreateValue(at.node, at.name.c_str(), "");
  if (!value) {
    kpgError(KCNF_ERROR_SET_VALUE, 1, "Failed to set value [%s]\n", name);
    return TCL_OK;
  }
  kregNodeSetValue(at.node, at.name.c_str(), wanted.c_str());
  if (kpgMonitorOn(1, 0x10))
    kpgMonitorPrint(1, "SetChange %d [%s] [%s]\n", unit, name, wanted.c_str());
  value->defaultFlag = 0;
  tree->modified = 1;
  return result(interp, "1");
}

int kridOvodorRun(const char *path, const char *initPage, int bits) {
  int loaded = krcpLoadForEdit(path, bits);
  if (loaded == -1) return -1;
  registerCommands(kcnf.editRecipe);
  Tcl_SetVar2(kcnf.interp, "rcpfile", nullptr, path, TCL_GLOBAL_ONLY);
  if (initPage) setRcp("initPage", initPage);
  setRcp("admin", loaded & 1 ? "1" : "0");
  setRcp("shambox", loaded & 2 ? "1" : "0");
  setRcp("oblconnect", loaded & 4 ? "1" : "0");
  kcnfTclEval("ridovod\n");
  krcpFileClose(kcnf.editRecipe);
  kcnf.editRecipe = nullptr;
  kcnf.editRecipeState = 0;
  kvconSetOrientation(0);
  registerCommands(nullptr);
  return 0;
}
