// Multi-body expansion: bodies of a part split into components of their own,
// the gathered geometry of the full mode, names, links and copied attributes.
#include <string>
#include <vector>

#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Builds parts with several bodies, runs expand_gco_multi_bodies on the block and inspects what
// the part's member list holds afterwards. The expansion adds a component detail and a ditto
// placing it for each body it splits off, and the ditto takes the body's place in the part. The
// helpers read names, links and members straight from the block's slots. part_expansion selects
// the mode: 1 splits bodies only, 2 also gathers other geometry. The last test runs the full
// writer instead and looks at the resulting nodes.
class MultiBodyTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    writer_options.part_expansion = 1;
  }
  // The body is dependent, as a detail's member has to be. Type 27 makes an open body, and the
  // face ids are all 0 because only their number matters here.
  int body(const char *name = nullptr, int type = 26, int faces = 0) {
    std::vector<int> ids(faces, 0);
    const int n = faces;
    const int id = add(type, create_bsolid(2400, type == 27, 1, &n, ids.data()), 'g');
    if (name) gco_fixture_name(&block, id, name);
    return id;
  }
  int curve() { return add(3, create_string(-1), 'g'); }
  std::vector<int> members(int detail) {
    // Returns a copy, so a list taken before an expansion does not change with the detail.
    auto *d = static_cast<const gco_detail *>(block.slots[detail].body);
    return std::vector<int>(d->members, d->members + d->nmembers);
  }
  std::string name(int slot) {
    char *n = get_name_attribute_copy(block.slots, slot);
    std::string out = n ? n : "<none>";
    free(n);
    return out;
  }
  // Gives the integer value of the first attribute with this key, or -1 if the slot has none.
  int link(int slot, int key) {
    set_writer_block(&block);
    const attribute_list *list = block.slots[slot].attributes;
    for (int i = 0; list && i < list->count; ++i)
      if (list->items[i].key == key) return list->items[i].values[0].i;
    return -1;
  }
  int placed(int ditto) { return static_cast<const gco_ditto *>(block.slots[ditto].body)->detail; }
  // Only dittos (type 36) are listed, in member order. The parts in these tests start without any,
  // so each one found was added by the expansion.
  std::vector<std::string> names_of_new(int part) {
    std::vector<std::string> out;
    for (int m : members(part))
      if (block.slots[m].header->type == 36) out.push_back(name(m));
    return out;
  }
};

TEST_F(MultiBodyTest, EachBodyOfAPartBecomesItsOwnComponent) {
  design();
  const int a = body(), b = body(), view = add(46, nullptr, 'g');
  const int part = detail({a, view, b});
  text(part, "TAG", "part", 1001);
  ditto(part);
  expand_gco_multi_bodies(&block, nullptr);
  std::vector<int> list = members(part);
  ASSERT_EQ(list.size(), 3u);
  // The new instances come first in the order of their bodies, and the view moves from the middle
  // to the end.
  EXPECT_EQ(list[2], view);
  set_writer_block(&block);
  for (int i = 0; i < 2; ++i) {
    const int instance = list[i], component = placed(instance), solid = i == 0 ? a : b;
    EXPECT_EQ(name(instance), "part-solid-" + std::to_string(i));
    EXPECT_EQ(name(component), name(instance));
    EXPECT_EQ(members(component), std::vector<int>{solid});
    EXPECT_NE(writer_text_attribute(block.slots, component, "EXPAND_NODE"), nullptr);
    EXPECT_EQ(link(instance, 22201), 1);
    EXPECT_EQ(link(component, 22201), 1);
    // Key 22200 links both ways: the instance names its body and the body names the instance. Key
    // 22201 is 1 on the instance and on the component.
    EXPECT_EQ(link(instance, 22200), solid);
    EXPECT_EQ(link(solid, 22200), instance);
    EXPECT_EQ(block.slots[instance].header->dependency, 'g');
    EXPECT_EQ(block.slots[solid].header->dependency, 'g');
  }
}

TEST_F(MultiBodyTest, NamesFollowTheBodiesUnlessAutoNamed) {
  struct row {
    const char *part;
    bool auto_name;
    std::vector<std::string> names;
  };
  // A body's own name wins unless auto naming is on. Otherwise the name is the part's name,
  // "-solid-" and the body's index, and without a part name just "solid-1". The index counts named
  // bodies too, so the second body is 1 in each row.
  for (const row &r : std::vector<row>{{"part", false, {"Left", "part-solid-1"}},
                                       {"part", true, {"part-solid-0", "part-solid-1"}},
                                       {nullptr, false, {"Left", "solid-1"}}}) {
    SCOPED_TRACE(std::string(r.part ? r.part : "no name") + (r.auto_name ? " auto" : ""));
    // The expansion changes the block, so each row starts with a new one; the old slots are freed
    // first.
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    writer_options.auto_name_solids = r.auto_name;
    design();
    const int part = detail({body("Left"), body()});
    if (r.part) text(part, "TAG", r.part, 1001);
    expand_gco_multi_bodies(&block, nullptr);
    EXPECT_EQ(names_of_new(part), r.names);
  }
  writer_options.auto_name_solids = 0;
}

TEST_F(MultiBodyTest, OtherGeometryIsGatheredOnlyInTheFullMode) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    writer_options.part_expansion = mode;
    design();
    const int solid = body(), line = curve();
    const int part = detail({solid, line});
    text(part, "TAG", "part", 1001);
    expand_gco_multi_bodies(&block, nullptr);
    // A single body is not split off in this mode, so the member list stays as it was.
    if (mode == 1) {
      EXPECT_EQ(members(part), (std::vector<int>{solid, line}));
      continue;
    }
    EXPECT_EQ(names_of_new(part), (std::vector<std::string>{"part-solid-0", "part_geom"}));
    // In the full mode the curve moves into a component of its own, named after the part with
    // "_geom".
    EXPECT_EQ(members(placed(members(part)[1])), std::vector<int>{line});
  }
}

TEST_F(MultiBodyTest, SingleFacedOpenBodyCountsOnlyInTheFullMode) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    writer_options.part_expansion = mode;
    design();
    const int a = body(), b = body(), sheet = body(nullptr, 27, 1);
    const int part = detail({a, sheet, b});
    expand_gco_multi_bodies(&block, nullptr);
    std::vector<int> list = members(part);
    // In mode 1 the one-faced sheet gets no instance, and it is no longer a direct member either,
    // since the two entries left are both dittos. In mode 2 it counts as the second body, which
    // pushes the last one from index 1 to 2.
    EXPECT_EQ(list.size(), mode == 1 ? 2u : 3u);
    for (int m : list) EXPECT_EQ(block.slots[m].header->type, 36);
    EXPECT_EQ(names_of_new(part).back(), mode == 1 ? "solid-1" : "solid-2");
  }
}

TEST_F(MultiBodyTest, UnknownBodyAttributesAreCopiedAsText) {
  design();
  const int a = body(), b = body();
  add_double_attribute_k_u(block.slots, a, 500, "Weight", 2.5, ATTR_UNKNOWN);
  add_int_attribute_k_u(block.slots, a, 501, "Count", 7, ATTR_UNKNOWN);
  add_int_attribute_k_u(block.slots, a, 502, "Known", 9, ATTR_KNOWN);
  const int part = detail({a, b});
  expand_gco_multi_bodies(&block, nullptr);
  const int component = placed(members(part)[0]);
  set_writer_block(&block);
  const attribute *weight = writer_named_attribute(block.slots, component, "Weight");
  ASSERT_NE(weight, nullptr);
  // The copy does not keep key 500 or the number type: it is a text attribute with key 84444, and
  // a double is written with six decimals.
  EXPECT_EQ(weight->key, 84444);
  EXPECT_STREQ(weight->values[0].t, "2.500000");
  EXPECT_STREQ(writer_text_attribute(block.slots, component, "Count"), "7");
  // Only attributes marked as unknown are copied; a known one stays on the body alone.
  EXPECT_EQ(writer_named_attribute(block.slots, component, "Known"), nullptr);
}

TEST_F(MultiBodyTest, TopLevelBodiesNeedAnInputNameAndOtherModesDoNothing) {
  design();
  // Added without 'g', so these bodies are independent and belong to no detail.
  const int a = add(26, create_bsolid(2400, 0, 0, nullptr, nullptr));
  const int b = add(26, create_bsolid(2400, 0, 0, nullptr, nullptr));
  const int count = block.count;
  expand_gco_multi_bodies(&block, nullptr);
  // Without an input name there is nothing to name the new components after, and the block stays
  // untouched.
  EXPECT_EQ(block.count, count);
  writer_options.part_expansion = 3;
  expand_gco_multi_bodies(&block, "model");
  EXPECT_EQ(block.count, count);
  writer_options.part_expansion = 1;
  expand_gco_multi_bodies(&block, "model");
  // Two bodies with a component and an instance each make four new slots. The bodies become
  // dependent, and the first new slot takes over as an independent entity.
  EXPECT_EQ(block.count, count + 4);
  EXPECT_EQ(name(count), "model-solid-0");
  EXPECT_EQ(block.slots[count].header->dependency, 'n');
  EXPECT_EQ(block.slots[a].header->dependency, 'g');
  EXPECT_EQ(block.slots[b].header->dependency, 'g');
}

// Through the writer: an assembly's part of two bodies gives a node per body
// and a clean result.
TEST_F(MultiBodyTest, WrittenPartHasANodePerBody) {
  recipe({"outputQxLens=1400"});
  design();
  const int part = detail({body("First"), body("Second")});
  text(part, "TAG", "part", 1001);
  ditto(part);
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/model", &block, 1), 0);
  EXPECT_EQ(write_error_state, 0);
  std::vector<std::string> bodies;
  // Looks for the library node made from the part and collects the names of the components its
  // children place. A "?" shows a child without an instance or name instead of dropping it.
  for (kvfAssembly *node : children(file->topLibrary))
    if (get_component_detail_tag(node) == part)
      for (kvfAssembly *child : children(node))
        bodies.push_back(child->instance && child->instance->name ? child->instance->name : "?");
  EXPECT_EQ(bodies, (std::vector<std::string>{"First", "Second"}));
}

} // namespace
