// Component names from the attributes the CAD reader writes.
#include "writer_fixture.h"

namespace {

// Checks which name a detail, a ditto and a component get from their text attributes. The tests
// fill the fixture's block, hand it over with set_writer_block and then call a getter on
// block.slots. Return codes matter as much as the text: 0 is success for the detail and component
// names, 1 for the component file.
class NamesTest : public WriterTest {};

TEST_F(NamesTest, DetailNamesFromThePartFile) {
  const struct {
    std::vector<const char *> values;
    bool full;
    const char *name;
  } cases[] = {
      {{"C:\\parts\\Bracket.CATPart"}, false, "Bracket"},
      {{"/parts/Bracket.CATPart"}, false, "Bracket"},
      {{"C:\\parts\\Bracket.CATPart"}, true, "Bracket.CATPart"},
      {{"Bracket.stp"}, false, "Bracket.stp"},
      {{".jt"}, false, ".jt"},
      {{"D:/x/Frame.catproduct"}, false, "Frame"},
      {{"first.CATPart", "second.CATPart"}, false, "second"},
      {{"first.CATPart", "second.CATPart"}, true, "first.CATPart"},
  };
  for (const auto &c : cases) {
    // Resetting the block alone would lose the pointer to the previous row's slots, so they are
    // freed first.
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    int id = detail();
    for (const char *v : c.values) text(id, "MPARTNAME", v);
    set_writer_block(&block);
    // With 1 the .CATPart ending goes and the last of two MPARTNAME values counts; with 0 the
    // ending stays and the first value counts.
    writer_options.comp_name_extension = c.full ? 0 : 1;
    char name[RK_NAME_BUFFER_SIZE] = "";
    ASSERT_EQ(get_detail_name_qx(block.slots, id, name, 1), 0);
    EXPECT_STREQ(name, c.name) << c.values[0];
  }
}

TEST_F(NamesTest, TagNameAndPartNamesOfDittos) {
  int part = detail();
  gco_fixture_name(&block, part, "Wheel");
  int placed = ditto(part);
  set_writer_block(&block);
  char name[RK_NAME_BUFFER_SIZE] = "";
  // The ditto has no name of its own, so the getter fails until use_part_names lets it take its
  // detail's.
  EXPECT_EQ(get_detail_name_qx(block.slots, placed, name, 1), -1);
  kept_options.use_part_names = 1;
  EXPECT_EQ(get_detail_name_qx(block.slots, placed, name, 1), 0);
  EXPECT_STREQ(name, "Wheel");
  kept_options.use_part_names = 0;
}

TEST_F(NamesTest, ComponentFileAndReferenceName) {
  int part = detail();
  text(part, "REFASSYNAME", "D:/data/sub/Wheel.CATPart");
  set_writer_block(&block);
  char *file_name = nullptr;
  // The getter allocates the string and the caller frees it, once per call. A last argument of 1
  // cuts the directories, 0 keeps them.
  ASSERT_EQ(get_component_file_qx(block.slots, part, &file_name, 1), 1);
  EXPECT_STREQ(file_name, "Wheel.CATPart");
  free(file_name);
  ASSERT_EQ(get_component_file_qx(block.slots, part, &file_name, 0), 1);
  EXPECT_STREQ(file_name, "D:/data/sub/Wheel.CATPart");
  free(file_name);
  char name[RK_NAME_BUFFER_SIZE] = "";
  writer_globals.expanded = 0;
  EXPECT_EQ(get_component_name_qx(nullptr, block.slots, part, name), 0);
  EXPECT_STREQ(name, "D:/data/sub/Wheel.CATPart");
}

TEST_F(NamesTest, LongNamesAreCutToTheBuffer) {
  int part = detail();
  std::string long_name(3 * RK_NAME_BUFFER_SIZE, 'x');
  text(part, "MPARTNAME", long_name.c_str());
  set_writer_block(&block);
  // Left uninitialised, so strlen below also depends on the getter writing the terminator.
  char name[RK_NAME_BUFFER_SIZE];
  ASSERT_EQ(get_detail_name_qx(block.slots, part, name, 1), 0);
  EXPECT_EQ(strlen(name), static_cast<size_t>(RK_NAME_BUFFER_SIZE - 1));
}

} // namespace
