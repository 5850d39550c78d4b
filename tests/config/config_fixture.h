// The configuration program's core driven in process: a fake installation
// (the adapter's command script and the worker monitor, nothing else), the
// variant values of quenby_qx_config_20_0, and a Tcl interpreter without Tk
// whose global array `main` the tests fill as the dialog would.
#pragma once

#include <tcl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kcnf.h"
#include "kit_scratch.h"
#include "kpg.h"
#include "kreg.h"

// The installation every test of a program shares (the kit decides its root
// once per process).
inline const std::string &kcnfTestInstall() {
  static KitScratch *install = [] {
    auto *scratch = new KitScratch("kcnf_install");
    for (const char *program : {"quenby_qx", "quenby_quillmark"}) {
      std::filesystem::create_directories(scratch->path("x86e_win64/obj"));
      scratch->write(std::string("x86e_win64/obj/") + program + ".cmd", "@echo off\n");
    }
    std::filesystem::create_directories(scratch->path("bin"));
    scratch->write("bin/workermonitor.exe", "");
    return scratch;
  }();
  static struct Remover : testing::Environment{void TearDown() override{delete install;
}
}
*remover = static_cast<Remover *>(testing::AddGlobalTestEnvironment(new Remover));
(void)remover;
return install->dir;
}

class ConfigTest : public testing::Test, protected KitScratch {
 protected:
  ConfigTest() : KitScratch("kcnf_test") {}

  void SetUp() override { useVariant("quenby_qx", 1); }

  // The state a variant program has after parsing an empty command line.
  void useVariant(const char *program, int summaryLines) {
    kcnfStateReset();
    kcnfUseVariant(program, summaryLines);
    std::snprintf(kcnf.configName, sizeof kcnf.configName, "%s_config", program);
    kpgProgramSetName(kcnf.configName);
    kcnf.installRoot = kpgStrdup(kcnfTestInstall().c_str());
    kcnf.installRootWin = kpgStrdup(kcnf.installRoot);
    kpgFileNameToBackslash(kcnf.installRootWin);
    kcnf.platformDir = "x86e_win64";
    kcnfTclInit();
    tcl("unset -nocomplain main rcp");
    kpgErrorClearLast();
  }

  // Evaluates a script; the result text, with the completion code in *code.
  std::string tcl(const std::string &script, int *code = nullptr) {
    int result = Tcl_Eval(kcnf.interp, script.c_str());
    if (code) *code = result;
    return Tcl_GetStringResult(kcnf.interp);
  }

  static std::string mainValue(const char *name) {
    const char *text = kcnfMainGet(name);
    return text ? text : "<unset>";
  }

  // The options of a write: main() elements.
  void give(std::initializer_list<std::pair<const char *, const char *>> values) {
    for (const auto &[name, text] : values) kcnfMainSet(name, text);
  }

  // A recipe value of a written directory ("" when missing, "<none>" without
  // the file).
  static std::string recipeValue(const std::string &file, const char *node, const char *name) {
    kregNode *tree = kregOpen(nullptr, file.c_str());
    if (!tree) return "<none>";
    kregNode *at = node ? kregNodeGetCreateChildFromName(tree, node, 0) : tree;
    const char *text = nullptr;
    std::string out = at && kregNodeGetValue(at, name, &text) && text ? text : "";
    kregClose(tree);
    return out;
  }

  std::string setup(const std::string &name = "setup") const { return path(name); }
};
