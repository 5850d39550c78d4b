// Shared fixture of the entity-to-viewer writer tests: a scratch directory
// with the adapter's default recipe, an output-file object made from it, and
// helpers that build entity blocks of details and dittos.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "kit_scratch.h"
#include "kpg.h"
#include "kvf.h"
#include "rk_shell.h"
#include "rk_writer.h"

// Gives each test a fresh entity block, process-wide writer state put back to known values and a
// recipe on disk. A test fills the block through the add helpers, which return slot ids that later
// calls take as references, then runs a writer on it or calls make() for an output file whose
// assembly tree the last helpers read. TearDown releases both, so derived fixtures must call the
// base SetUp first and the base TearDown last.
class WriterTest : public testing::Test, protected KitScratch {
 protected:
  // Starts with no slots and zero capacity; the first add() makes it grow.
  gco_block block{};
  kvfFile *file = nullptr;

  WriterTest() : KitScratch("rk_writer_test") {}

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    // This name recurs in the variable below and in the recipe's file name and first line, so
    // change them together.
    kpgProgramSetName("rkwritertest");
    setenv("QXLENS_RKWRITERTEST_RECIPE", dir.c_str(), 1);
    unsetenv("RK_INST");
    unsetenv("RK_OMIT_ATTRIBUTES");
    recipe({});
    reset_translator_options();
    writer_options.process_comp_id = 0;
    write_error_state = 0;
    root_file_type = current_file_type = 2;
    model_unit_factor = 1.0;
    block.source_code = 34;
  }

  void TearDown() override {
    // Detach the writer before the block it may point to is freed.
    set_writer_block(nullptr);
    property_map_free();
    if (file) kvfFileFree(file);
    if (block.slots) free_gco_block(&block);
  }

  void recipe(const std::vector<std::string> &keys) {
    std::string text = "file=rkwritertest-qxr\nver=5\nadapter/outPath=" + path("out") + "\n";
    for (const std::string &k : keys) text += "adapter/" + k + "\n";
    write("rkwritertest.qxr", text);
  }

  kvfFile *make(const char *source = "model.CATProduct") {
    write(source, "model\n");
    file = kvfFileInit(nullptr, path(source).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    return file;
  }

  int add(int type, void *body, char dependency = 'n') {
    return gco_fixture_add(&block, type, body, dependency);
  }
  int design(const char *name = "model") { return add(13, create_design(900, name, 1, 0, 0, 1.0)); }
  int detail(const std::vector<int> &members = {}) {
    return add(35, create_detail(2700, static_cast<int>(members.size()), members.data()), 'g');
  }
  // A ditto of the detail, moved by (x, y, z) and turned a quarter about z when asked.
  int ditto(int detail, double x = 0, double y = 0, double z = 0, bool turned = false,
            char dependency = 'n') {
    // Three rows of rotation, then the translation; turned makes the first two rows (0, 1, 0) and
    // (-1, 0, 0).
    double values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    if (turned) {
      values[0] = 0, values[1] = 1, values[3] = -1, values[4] = 0;
    }
    return add(36, create_ditto(2710, detail, 1.0, values), dependency);
  }
  void set_members(int id, const std::vector<int> &members) {
    // The id must be a detail's, as the cast is unchecked. Only the body is replaced, so dittos
    // naming this id stay valid.
    free_detail(reinterpret_cast<gco_detail **>(&block.slots[id].body));
    block.slots[id].body = create_detail(2700, static_cast<int>(members.size()), members.data());
  }
  void text(int id, const char *name, const char *value, int key = 30000) {
    add_text_attribute(block.slots, id, key, name, value);
  }

  std::vector<kvfAssembly *> children(kvfAssembly *node) const {
    std::vector<kvfAssembly *> out;
    for (kvfAssembly *c = node ? node->firstChild : nullptr; c; c = c->next) out.push_back(c);
    return out;
  }
  static std::string attr(kvfAssembly *node, const char *name) {
    const char *v = kvfAttributeListGetFirstValue(&node->attributes, name);
    return v ? v : "<none>";
  }
  // Needs a successful make() first, since file is dereferenced.
  kvfAssembly *root() const { return kvfFileGetSplitAssembly(file, file->topComponent); }
};
