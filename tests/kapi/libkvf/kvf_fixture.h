// Shared fixture of the assembly structure tests: a scratch directory holding
// the adapter's default recipe, with helpers to write recipe keys and make
// output-file objects from them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kfu.h"
#include "kgl.h"
#include "kpg.h"
#include "krcp.h"
#include "kvcon.h"
#include "kvf.h"

class KvfTest : public testing::Test {
protected:
  std::string dir;
  std::vector<kvfFile *> files;

  void SetUp() override {
    kpgProgramSetName("kvftest");
    kvfLibraryInit();
    char pattern[] = "/tmp/kvf_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("QXLENS_KVFTEST_RECIPE", dir.c_str(), 1);
    kvconSetRunMode(1);
    kvconSetServerKind(0);
    kvconSetOrientation(0);
    kvconSetAdapterFlags(0xF7);
    kvconSetOutputFile(nullptr);
    kpgErrorClearLast();
    recipe({});
  }

  void TearDown() override {
    for (kvfFile *f : files) kvfFileFree(f);
    kvconSetOutputFile(nullptr);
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

  // The default recipe with the given adapter keys ("key=value" lines); the
  // output goes into <dir>/out unless a key says otherwise.
  void recipe(const std::vector<std::string> &keys) {
    std::string text = "file=kvftest-qxr\nver=5\nadapter/outPath=" + path("out") +
                       "\nadapter/rmext/r0=[.]CAT[A-Za-z]*$\n";
    for (const std::string &k : keys) text += "adapter/" + k + "\n";
    write("kvftest.qxr", text);
  }

  // An output-file object for a source in the scratch directory.
  kvfFile *make(const char *source = "model.CATPart", const char *output = nullptr,
                const char *location = nullptr, const char *part = nullptr, const char *form = nullptr) {
    std::string src = source ? path(source) : std::string();
    kvfFile *file = kvfFileInit(nullptr, source ? src.c_str() : nullptr, nullptr, part, form, output, location);
    if (file) files.push_back(file);
    return file;
  }

  static std::string str(char *owned) {
    std::string s = owned ? owned : "<null>";
    std::free(owned);
    return s;
  }
};
