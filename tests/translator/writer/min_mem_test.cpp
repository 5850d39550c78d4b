// Minimum-memory mode: parts become external references to their own files,
// sub-assemblies process nodes.
#include <cstring>

#include "writer_fixture.h"

namespace {

class MinMemTest : public WriterTest {
 protected:
  int wheel = -1, axle = -1;
  std::vector<int> top;

  void SetUp() override {
    WriterTest::SetUp();
    recipe({"conversionMode=1"});
    design("axle_pair");
    wheel = detail();
    gco_fixture_name(&block, wheel, "Wheel");
    text(wheel, "MPARTNAME", "C:\\parts\\Wheel.CATPart");
    text(wheel, "REFASSYNAME", "C:\\parts\\Wheel.CATPart");
    int left = ditto(wheel, 0, 0, -50, false, 'g');
    int right = ditto(wheel, 0, 0, 50, false, 'g');
    axle = detail({left, right});
    text(axle, "MPARTNAME", "/parts/Axle.CATProduct");
    text(axle, "REFASSYNAME", "/parts/Axle.CATProduct");
    top = {ditto(axle), ditto(axle, 300)};
  }
};

TEST_F(MinMemTest, PartsBecomeExternalReferencesAndAssembliesProcessNodes) {
  write("Wheel.CATPart", "part\n");
  ASSERT_NE(make("axle_pair.CATProduct"), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/axle_pair", &block, 1), 0);
  // The sub-assembly is a process node of the library, written once per
  // placement; its source is recorded because it is a CATProduct.
  std::vector<kvfAssembly *> processes;
  for (kvfAssembly *node : children(file->topLibrary))
    if (get_component_detail_tag(node) == axle) processes.push_back(node);
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_STREQ(processes[0]->name, "Axle");
  ASSERT_NE(processes[0]->source, nullptr);
  // Each placement of the axle is an instance of the first process node of
  // its detail.
  std::vector<kvfAssembly *> instances = children(root());
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0]->instance, processes[0]);
  EXPECT_EQ(instances[1]->instance, processes[0]);
  // Under each process node the wheels are external references: single
  // instance nodes named after the part (the dittos took the name of their
  // detail), linked to the part's own file.
  std::vector<kvfAssembly *> wheels = children(processes[0]);
  ASSERT_EQ(wheels.size(), 2u);
  for (kvfAssembly *w : wheels) {
    EXPECT_STREQ(w->name, "Wheel");
    ASSERT_NE(w->instance, nullptr);
    ASSERT_NE(w->instance->source, nullptr);
    EXPECT_EQ(w->instance->source->kind, KVF_SOURCE_OWN_JOB);
    EXPECT_NE(std::string(w->instance->source->path).find("Wheel.CATPart"), std::string::npos);
  }
}

TEST_F(MinMemTest, APartRootSwitchesMinimumMemoryOff) {
  root_file_type = current_file_type = 1;
  writer_options.create_empty_parts = 1;
  ASSERT_NE(make("axle_pair.CATProduct"), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/axle_pair", &block, 1), 0);
  EXPECT_EQ(writer_globals.min_mem_not_supported, 1);
  // Normal mode: one component per detail.
  int components = 0;
  for (kvfAssembly *node : children(file->topLibrary))
    if (get_component_detail_tag(node) >= 0) ++components;
  EXPECT_EQ(components, 2);
}

} // namespace
