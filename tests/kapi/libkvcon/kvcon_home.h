// The installation root of the frame tests that run the viewer tools: a
// scratch directory named by QXLENS_HOME before the kit first asks for its
// root, with the tool stand-ins of tools/ in its bin directory and the
// recipes the tools are given; and the fixture of tests that complete the
// output of an output-file object.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kit_paths.h"
#include "kvcon_fixture.h"
#include "kvf.h"

class KvconHome : public testing::Environment {
 public:
  static std::string root() {
    static const std::string made = [] {
      const char *tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvcon_home_XXXXXX";
      if (!mkdtemp(pattern.data())) return std::string();
      setenv("QXLENS_HOME", pattern.c_str(), 1);
      std::filesystem::create_directories(pattern + "/bin");
      std::filesystem::create_directories(pattern + "/recipe");
      std::string standIn = std::string(KIT_SOURCE_DIR) + "/tools/qx_viewer_tool_standin.sh";
      for (const char *tool : {"qxsthumb", "qxsoptimize", "qxschange"})
        std::filesystem::create_symlink(standIn, pattern + "/bin/" + tool);
      for (const char *recipe : {"qxsoptimize_as_qxschange.rcp", "qxsoptimize_peekshot_thumb.rcp"})
        std::ofstream(pattern + "/recipe/" + recipe) << "file=qxsoptimize-rcp\nver=5\n";
      return pattern;
    }();
    return made;
  }
  void SetUp() override { root(); }
  void TearDown() override {
    std::error_code ignored;
    if (!root().empty()) std::filesystem::remove_all(root(), ignored);
  }
};

// Registered by every test program that includes this header.
inline testing::Environment *const kvconHomeEnvironment =
    testing::AddGlobalTestEnvironment(new KvconHome);

// The frame with an output-file object "model" writing into <dir>/out; the
// tool stand-ins trace their runs into <dir>/tools.trace.
class KvconObjectTest : public KvconTest {
 protected:
  kvfFile *file = nullptr;

  void SetUp() override {
    KvconTest::SetUp();
    ASSERT_FALSE(KvconHome::root().empty());
    startFrame(0);
    std::filesystem::create_directories(path("out"));
    file = kvfFileAlloc();
    file->outputDir = kpgStrdup(path("out").c_str());
    file->baseName = kpgStrdup("model");
    setenv("QX_STANDIN_TRACE", path("tools.trace").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QX_STANDIN_TRACE");
    unsetenv("QX_STANDIN_MODE");
    kvfFileFree(file);
    kvconSetOutputFile(nullptr);
    kvconSetRunMode(0);
    kvconReset();
    KvconTest::TearDown();
  }
};
