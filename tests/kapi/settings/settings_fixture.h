// Shared fixture of the settings and recipe tests: a scratch directory, file
// helpers and a check of the last reported error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kpg_msg.h"
#include "krcp.h"
#include "kreg.h"

class SettingsTest : public testing::Test {
protected:
  std::string dir;

  void SetUp() override {
    krcpLibraryRegister();
    char pattern[] = "/tmp/kreg_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    kpgErrorClearLast();
  }

  void TearDown() override {
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string path(const std::string &name) const { return dir + "/" + name; }

  std::string write(const std::string &name, const std::string &content) const {
    std::string p = path(name);
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
  }

  static std::string read(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
