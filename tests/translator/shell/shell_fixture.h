// Shared set-up of the shell tests: a scratch directory, a fresh progress file
// and the environment variables the shell reads, restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "kit_scratch.h"
#include "rk_shell.h"

// Gives each test a clean start with a shell that keeps its settings in globals and reads the
// environment. SetUp saves and clears the variables, resets the states and points the progress
// file name into the scratch directory, but opens nothing. TearDown closes the files and puts the
// environment back. A derived class that overrides either one has to call it as well.
class ShellTest : public testing::Test, protected KitScratch {
 protected:
  ShellTest() : KitScratch("rk_shell_test") {}

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    for (const char *name : {"RKC_PROG_FILE", "RKC_SUMMARY_FILE", "RKC_TEMP_DIR", "RKC_TMP_DIR",
                             "RK_TEMP_DIR", "RK_TMP_DIR", "TEMP", "TMP"}) {
      const char *value = getenv(name);
      // An unset variable is kept apart from an empty one. The value is copied because the pointer
      // from getenv may not outlive the unsetenv.
      saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    reset_message_switches();
    xml_progress_switch = 0;
    xml_section_state = 0;
    confirm_state = 0;
    write_error_state = 0;
    confirm_number = 0;
    progress_path = dir + "/progress.log";
    snprintf(progress_file_name, RK_PATH_MAX, "%s", progress_path.c_str());
  }

  void TearDown() override {
    close_progress_file();
    if (summary_file) fclose(summary_file);
    // Without the null the next TearDown would close the same stream again.
    summary_file = nullptr;
    for (auto &[name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    reset_message_switches();
    xml_progress_switch = 0;
    xml_section_state = 0;
  }

  // Opens the progress file in the current mode.
  void open_progress(bool xml = false) {
    // The mode must be set first, because the opening itself writes the XML declaration and the
    // root tag.
    xml_progress_switch = xml ? 1 : 0;
    ASSERT_EQ(open_progress_file(), 0);
  }

  std::string progress_text() {
    if (progress_file) fflush(progress_file);
    return read(progress_path);
  }

  std::string progress_path;
  std::map<std::string, std::optional<std::string>> saved;
};
