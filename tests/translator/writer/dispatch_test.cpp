// The entity dispatch: multi-solid names, capture names and the capture
// trees, and the layer grouping value set before each entity.
#include <cstring>

#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Checks how the block's entities are routed and named when a whole part is written: solids split
// into child nodes, views passing capture names to their annotations, and an entity type that is
// passed over. Some tests call one naming step on the current block; the others build a file and
// run the complete block write, which needs the design and the file made first.
class DispatchTest : public WriterTest {
 protected:
  int solid(const char *name) {
    int id = add(26, create_bsolid(2400, 0, 0, nullptr, nullptr));
    if (name) gco_fixture_name(&block, id, name);
    return id;
  }
};

TEST_F(DispatchTest, MultiSolidNames) {
  // Two solids share a name and get their slot number appended; a name used once stays as it is,
  // and a solid without one gets a running number.
  int a = solid("Body"), b = solid("Body"), c = solid(nullptr), d = solid("Other");
  set_writer_block(&block);
  EXPECT_EQ(std::string(get_multi_solid_name(&block, a)), "Body-" + std::to_string(a));
  EXPECT_EQ(std::string(get_multi_solid_name(&block, b)), "Body-" + std::to_string(b));
  EXPECT_EQ(std::string(get_multi_solid_name(&block, d)), "Other");
  std::string first = get_multi_solid_name(&block, c);
  std::string second = get_multi_solid_name(&block, c);
  ASSERT_EQ(first.rfind("solid-", 0), 0u);
  // The counter goes on from solid to solid and is never reset.
  EXPECT_EQ(std::stoi(second.substr(6)), std::stoi(first.substr(6)) + 1);
}

TEST_F(DispatchTest, ExpandPartMbWritesEachSolidIntoItsOwnChild) {
  design("part");
  solid("Body");
  solid("Body");
  // The option must be on before the block is written, as it makes the write give each solid its
  // own child node.
  writer_options.multi_body_expansion = 1;
  ASSERT_NE(make("part.CATPart"), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/part", &block, 1), 0);
  EXPECT_EQ(root()->multiBody, 1);
  std::vector<kvfAssembly *> nodes = children(root());
  ASSERT_EQ(nodes.size(), 2u);
  // The design takes slot 0, so the two solids sit in slots 1 and 2 and their shared name becomes
  // Body-1 and Body-2.
  EXPECT_STREQ(nodes[0]->name, "Body-1");
  EXPECT_STREQ(nodes[1]->name, "Body-2");
  EXPECT_EQ(nodes[0]->componentType, KVF_COMPONENT_MULTI_SOLID);
}

TEST_F(DispatchTest, CaptureNamesGoOnTheAnnotationsOfAView) {
  int note = add(37, nullptr);
  int other = add(1, nullptr);
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  int view = add(46, create_view_3d(3401, "Front", origin, x, y));
  // The view refers to a note, a point and a slot that does not exist; the last must be passed
  // over without reading the block there.
  for (int target : {note, other, 1 << 20})
    add_int_attribute(block.slots, view, 30301, "PMI", target);
  set_writer_block(&block);
  add_capture_names(&block);
  int row = -1;
  // find_attribute returns 0 when it finds the key and only then is row usable as an index, so a
  // failure has to stop the test here.
  ASSERT_EQ(find_attribute(block.slots, note, 30302, &row), 0);
  const attribute &a = block.slots[note].attributes->items[row];
  EXPECT_STREQ(a.name, "RK_ATTR_PMI_ENTS_CAPTURE_NAME");
  EXPECT_STREQ(a.values[0].t, ("CaptureId_" + std::to_string(view)).c_str());
  // A point is no annotation: it gets no capture name.
  EXPECT_NE(find_attribute(block.slots, other, 30302, &row), 0);
}

TEST_F(DispatchTest, UntrimmedCylindersAreReportedNotWritten) {
  design("part");
  // The entity has no body, so the write must get past it by its type alone. It neither fails the
  // write nor counts as an error.
  add(31, nullptr);
  ASSERT_NE(make("part.CATPart"), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/part", &block, 1), 0);
  EXPECT_EQ(write_error_state, 0);
}

} // namespace
