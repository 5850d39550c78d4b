// Shared set-up of the entity file tests: a scratch directory with a
// progress file that records every message, blocks freed after each test,
// and the byte image of a block in either form.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "gco.h"
#include "gco_fixtures.h"
#include "kit_scratch.h"
#include "rk_shell.h"

class GcoFileTest : public testing::Test, protected KitScratch {
 protected:
  GcoFileTest() : KitScratch("rk_model_file") {}

  void SetUp() override {
    reset_message_switches();
    info_switch = 1;
    read_switch = 1;
    debug_switch = 1;
    quiet_switch = 1;
    write_error_state = 0;
    model_unit_factor = 1.0;
    progress_path = path("progress.log");
    snprintf(progress_file_name, RK_PATH_MAX, "%s", progress_path.c_str());
    ASSERT_EQ(open_progress_file(), 0);
  }

  void TearDown() override {
    close_progress_file();
    for (gco_block &b : blocks) free_gco_block(&b);
    reset_message_switches();
    model_unit_factor = 1.0;
  }

  // A fresh empty block, freed after the test.
  gco_block *new_block() {
    blocks.push_back(gco_block{nullptr, 0, 0, 10});
    return &blocks.back();
  }

  // The messages written so far; forgets them.
  std::string messages() {
    fflush(progress_file);
    std::string text = read(progress_path);
    close_progress_file();
    open_progress_file();
    return text;
  }

  // The file that the writer makes of a block in the form (1 text, 0 binary).
  std::string image(gco_block *block, int form, const std::string &name = "image.vwr") {
    const std::string file = path(name);
    EXPECT_EQ(write_gco_file(file.c_str(), form, block->slots, block->count), 0);
    return read(file);
  }

  // Reads file content through read_gco_file; the result of the read.
  int read_content(const std::string &content, gco_block **block,
                   const std::string &name = "input.vwr") {
    *block = new_block();
    return read_gco_file(write(name, content).c_str(), *block);
  }

  std::string progress_path;
  std::deque<gco_block> blocks;
};

// The bytes of a binary value: an int or a double, big-endian.
inline std::string be_int(int v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<unsigned>(v) >> (24 - 8 * i));
  return s;
}
