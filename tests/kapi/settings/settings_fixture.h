// Shared fixture of the settings and recipe tests: a scratch directory, file
// helpers and a check of the last reported error.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "kit_scratch.h"
#include "kpg_msg.h"
#include "krcp.h"
#include "kreg.h"

class SettingsTest : public testing::Test, protected KitScratch {
 protected:
  SettingsTest() : KitScratch("kreg_test") {}

  void SetUp() override {
    krcpLibraryRegister();
    ASSERT_FALSE(dir.empty());
    kpgErrorClearLast();
  }

  // The text a tree exports to.
  std::string exported(kregNode *node, kregNode *comparison = nullptr) {
    std::string p = path("export.out");
    EXPECT_EQ(kregExportDiff(node, p.c_str(), comparison), 0);
    return read(p);
  }

  kregNode *load(const std::string &content) {
    kregNode *tree = kregOpen(nullptr, write("in.reg", content).c_str());
    EXPECT_NE(tree, nullptr);
    return tree;
  }

  static std::string text(kregNode *node, const char *name) {
    const char *t = nullptr;
    if (!node || !kregNodeGetValue(node, name, &t)) return "<missing>";
    return t ? t : "<null>";
  }

  static int lastError() {
    int code = kpgErrorGetLastCode();
    kpgErrorClearLast();
    return code;
  }
};
