// The block writer driver and the structure writer: components, instances,
// result codes and the guards against cycles in the block.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "kpg.h"
#include "writer_fixture.h"

namespace {

// A block of an assembly: a design, a part detail with a name, and the given
// number of top-level dittos of it.
class StructureTest : public WriterTest {
 protected:
  int part = -1;
  std::vector<int> dittos;

  void assembly(int placements, bool named = true) {
    design("assy");
    part = detail();
    if (named) text(part, "MPARTNAME", "C:\\parts\\Bracket.CATPart");
    for (int i = 0; i < placements; ++i) dittos.push_back(ditto(part, 10.0 * i, 0, 0, i == 1));
  }
};

TEST_F(StructureTest, OneDetailPlacedTwiceIsOneComponentAndTwoInstances) {
  assembly(2);
  // The detail holds a sub-ditto only, so it is an assembly without geometry of its own.
  int leaf = detail();
  writer_options.create_empty_parts = 1;
  set_members(part, {ditto(leaf, 0, 0, 5, false, 'g')});
  text(leaf, "MPARTNAME", "/parts/Pin.CATPart");
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), 0);

  std::vector<kvfAssembly *> library = children(file->topLibrary);
  std::vector<kvfAssembly *> components;
  for (kvfAssembly *node : library)
    if (get_component_detail_tag(node) >= 0) components.push_back(node);
  ASSERT_EQ(components.size(), 2u);
  EXPECT_STREQ(components[0]->name, "Bracket");
  EXPECT_STREQ(components[1]->name, "Pin");

  std::vector<kvfAssembly *> instances = children(root());
  ASSERT_EQ(instances.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(instances[i]->instance, components[0]);
    EXPECT_STREQ(instances[i]->id, std::to_string(dittos[i]).c_str());
    EXPECT_EQ(instances[i]->name, nullptr);
  }
  // The second instance is moved and turned a quarter about z.
  EXPECT_DOUBLE_EQ(instances[1]->transform[1], 1.0);
  EXPECT_DOUBLE_EQ(instances[1]->transform[4], -1.0);
  EXPECT_GT(instances[1]->transform[12], 0.0);
  // The sub-ditto is one instance under the component, linked to the pin.
  std::vector<kvfAssembly *> below = children(components[0]);
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0]->instance, components[1]);
  EXPECT_EQ(attr(root(), "Structure_has_assembly_features"), "0");
}

TEST_F(StructureTest, ResultCodes) {
  // Only a design: an empty part, 0 and no pass runs.
  design("lonely");
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/lonely", &block, 1), 0);
  ASSERT_NE(root()->shape, nullptr);
  EXPECT_EQ(root()->shape->massProperties.hasMass, 1);
  EXPECT_EQ(root()->shape->massProperties.mass, 0.0);
  EXPECT_TRUE(file->outputFlags & KVF_OUTPUT_MASS_PROPS);
  // No block at all: the same empty part.
  EXPECT_EQ(put_gco_block_qx(file, "out/lonely", nullptr, 1), 0);
}

TEST_F(StructureTest, TwoFailingDittosWithWriteErrorsGiveMinusFour) {
  assembly(2, false); // the detail has no name: neither component nor instance
  ASSERT_NE(make(), nullptr);
  write_error_state = 3;
  EXPECT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), -4);
  EXPECT_TRUE(children(root()).empty());
}

TEST_F(StructureTest, MissingGeometryIsAStructureError) {
  assembly(1); // a named detail without members
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), -4);
  // The component stays in the tree without a shape; the instance is still added.
  EXPECT_EQ(children(root()).size(), 1u);
}

// The recipe makes a missing path map a failed job.
TEST_F(StructureTest, AFailedIdentifierStepWritesNothing) {
  assembly(2);
  recipe({"failErrorList=100001"});
  ASSERT_NE(make(), nullptr);
  writer_options.process_comp_id = 1;
  writer_options.comp_id_attribute = strdup("ZMB_ID");
  EXPECT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), -7);
  EXPECT_TRUE(children(root()).empty());
  EXPECT_EQ(get_component_detail_tag(file->topLibrary->firstChild), -1);
  kpgErrorAddFailCode(-1);
  kpgJobSetFailed(0);
}

TEST_F(StructureTest, HiddenInstancesTakeTheHideStateOfTheOptions) {
  const struct {
    int hiding;
    uint8_t state;
  } cases[] = {
      {1, KVF_HIDE_SELF}, {2, KVF_HIDE_CHILDREN}, {3, KVF_HIDE_ALL}, {4, KVF_HIDE_SUPPRESSED}};
  for (const auto &c : cases) {
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    dittos.clear();
    assembly(2);
    writer_options.create_empty_parts = 1;
    writer_options.hiding = c.hiding;
    block.slots[dittos[1]].header->show = 'n';
    if (file) kvfFileFree(file);
    ASSERT_NE(make(), nullptr);
    put_gco_block_qx(file, "out/assy", &block, 1);
    std::vector<kvfAssembly *> instances = children(root());
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(instances[0]->hidden, KVF_SHOWN);
    EXPECT_EQ(instances[1]->hidden, c.state) << c.hiding;
  }
}

TEST_F(StructureTest, ADetailThatHoldsItselfEndsWithAnError) {
  assembly(1);
  // The part holds a ditto of itself, and a second detail a ditto of the first.
  int inner = ditto(part, 0, 0, 0, false, 'g');
  set_members(part, {inner});
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), -5);
  EXPECT_GT(write_error_state, 0);
}

TEST_F(StructureTest, IdsFromADetailOutsideTheBlockAreRefused) {
  assembly(1);
  // The ditto names a detail far outside the block.
  reinterpret_cast<gco_ditto *>(block.slots[dittos[0]].body)->detail = 1 << 30;
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), -4);
  EXPECT_TRUE(children(root()).empty());
}

TEST_F(StructureTest, ComponentIdAttributeReplacesTheDittoId) {
  assembly(2);
  writer_options.create_empty_parts = 1;
  snprintf(writer_globals.comp_id_attr_name, sizeof writer_globals.comp_id_attr_name, "%s", "CID");
  text(dittos[0], "CID", "27");
  add_int_attribute(block.slots, dittos[1], 30000, "CID", 12);
  ASSERT_NE(make(), nullptr);
  writer_options.process_comp_id = 1;
  set_writer_block(&block);
  writer_globals.translation_mode = 0;
  double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int *written = nullptr, count = 0;
  ASSERT_EQ(
      create_component_qx(file, root(), block.slots, part, dittos[0], &written, &count, 34, 1), 0);
  free(written);
  ASSERT_EQ(create_assy_instance_qx(file, root(), identity, block.slots, part, dittos[0], 1), 0);
  ASSERT_EQ(create_assy_instance_qx(file, root(), identity, block.slots, part, dittos[1], 1), 0);
  std::vector<kvfAssembly *> instances = children(root());
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_STREQ(instances[0]->id, "27");
  EXPECT_STREQ(instances[1]->id, "12");
}

TEST_F(StructureTest, InstancesCarryTheAttributesOfTheirDittos) {
  assembly(2);
  writer_options.create_empty_parts = 1;
  text(dittos[0], "Position", "left");
  text(dittos[0], "_instanceName", "hidden from the viewer");
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), 0);
  std::vector<kvfAssembly *> instances = children(root());
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(attr(instances[0], "Position"), "left");
  EXPECT_EQ(attr(instances[0], "_instanceName"), "<none>");
  EXPECT_EQ(attr(instances[1], "Position"), "<none>");
  // "disable_instance_attributes" leaves them off.
  if (block.slots) free_gco_block(&block);
  block = gco_block{};
  dittos.clear();
  assembly(1);
  text(dittos[0], "Position", "left");
  kvfFileFree(file);
  ASSERT_NE(make(), nullptr);
  writer_options.instance_attributes = 0;
  put_gco_block_qx(file, "out/assy", &block, 1);
  EXPECT_EQ(attr(children(root())[0], "Position"), "<none>");
}

TEST_F(StructureTest, FlexibleAssembliesAreMarked) {
  assembly(2);
  writer_options.create_empty_parts = 1;
  add_int_attribute(block.slots, part, 71107, "FLEXIBLE", 1);
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), 0);
  EXPECT_EQ(attr(root(), "Structure_has_assembly_features"), "1");
  kvfAssembly *component = children(root())[0]->instance;
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(attr(component, "Source_flexible_assembly"), "1");
  EXPECT_EQ(attr(children(root())[1], "Source_not_standard"), "1");
}

TEST_F(StructureTest, SourceFilesAreCopiedIntoTheSourceOutputDirectoryOnly) {
  // The source directory sits deep enough in the fixture that every climbing
  // reference below stays inside it, so a stray write shows in the listing
  // (the system temporary directory is shared with other processes).
  recipe({"sourceOutputPath=" + path("a/b/c/src")});
  assembly(1);
  writer_options.create_empty_parts = 1;
  std::filesystem::create_directories(path("parts"));
  write("parts/Bracket.CATPart", "part\n");
  text(part, "REFASSYNAME", path("parts/../parts/Bracket.CATPart").c_str());
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(put_gco_block_qx(file, "out/assy", &block, 1), 0);
  EXPECT_EQ(read(path("a/b/c/src/Bracket.CATPart")), "part\n");
  // A reference whose name climbs out writes nothing outside that directory.
  auto listing = [this] {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  delete_attributes_by_key(block.slots, part, 30000);
  for (const char *reference : {"..\\..\\..", "../..", "x/.."}) {
    text(part, "REFASSYNAME", reference);
    set_writer_block(&block);
    copy_source_file(file, block.slots, part, 0);
    delete_attributes_by_key(block.slots, part, 30000);
  }
  EXPECT_EQ(listing(), before);
}

} // namespace
