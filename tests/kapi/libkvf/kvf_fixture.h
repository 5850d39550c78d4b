// Shared fixture of the assembly structure tests: a scratch directory holding
// the adapter's default recipe, with helpers to write recipe keys and make
// output-file objects from them. The conversion frame is registered, so its
// calls are installed and the tests steer them through the frame's setters.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kfu.h"
#include "kgl.h"
#include "kpg.h"
#include "krcp.h"
#include "kvcon.h"
#include "kvf.h"
#include "kit_scratch.h"

class KvfTest : public testing::Test, protected KitScratch {
 protected:
  std::vector<kvfFile *> files;

  KvfTest() : KitScratch("kvf_test") {}

  void SetUp() override {
    kpgProgramSetName("kvftest");
    kvconRegister();
    ASSERT_FALSE(dir.empty());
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
                const char *location = nullptr, const char *part = nullptr,
                const char *form = nullptr) {
    std::string src = source ? path(source) : std::string();
    kvfFile *file =
        kvfFileInit(nullptr, source ? src.c_str() : nullptr, nullptr, part, form, output, location);
    if (file) files.push_back(file);
    return file;
  }

  static std::string str(char *owned) {
    std::string s = owned ? owned : "<null>";
    std::free(owned);
    return s;
  }
};
