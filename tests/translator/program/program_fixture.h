// Shared set-up of the translator program tests: the shell's scratch
// directory and progress file, the stand-in programs of the legs from the
// source tree's tools folder, and the environment variables the program
// reads, restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rk_program.h"
#include "translator/shell/shell_fixture.h"

class ProgramTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    for (const char *name : {"RKC_LOAD_LIB", "RK_INST", "QNB_STANDIN_LOG", "QNB_STANDIN_FAIL",
                             "RK_DELETE_SAVEAS_JT_LOG", "RK_DELETE_SAVEAS_3DPDF_LOG",
                             "RK_TEST_WORKER_MODE", "RK_TEST_POSITIONAL_ASSY",
                             "RK_POSITIONAL_ASSY_DEPTH", "RK_V5_JY_SAVE_3DPDF_PUBLISH_MODE_OFF"}) {
      const char *value = getenv(name);
      saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    setenv("RKC_LOAD_LIB", tools().c_str(), 1);
    setenv("QNB_STANDIN_LOG", path("standin.log").c_str(), 1);
    info_switch = 1;
  }

  void TearDown() override {
    reset_translator_options();
    kept_options = rk_kept_settings{};
    ShellTest::TearDown();
  }

  static std::string tools() { return std::string(KIT_SOURCE_DIR) + "/tools"; }

  // The word lists the stand-ins received, one per run (JSON lists kept as text).
  std::vector<std::string> standin_runs() {
    std::vector<std::string> runs;
    std::istringstream lines(read(path("standin.log")));
    for (std::string line; std::getline(lines, line);) runs.push_back(line);
    return runs;
  }

  // A JSON list of words as Python's json.dumps writes it.
  static std::string json_words(const std::vector<std::string> &words) {
    std::string text = "[";
    for (size_t i = 0; i < words.size(); ++i) {
      if (i) text += ", ";
      text += '"';
      for (char c : words[i]) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
      }
      text += '"';
    }
    return text + "]";
  }

  // An input that the reader stand-in accepts.
  std::string entity_input(const std::string &name) {
    return write(name, "RKC GCO stand-in input\n");
  }
};
