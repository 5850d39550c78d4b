// Component geometry: the members of a detail into its component node, the
// solids of a multi-solid detail into children of their own, and the body
// kind of an expanded part.
#include <algorithm>
#include <cstring>

#include "kot.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// These tests fill details with hand-made solids, dittos or planes and convert them with
// put_component_geom_qx, reached through put. The result lands in node, whose shape, children and
// body kind are then checked. put creates the file and node on first use and reuses them
// afterwards, so a test that runs several cases must free node and set it to null between them.
// TearDown frees whatever tree is left.
class ComponentTest : public WriterTest {
 protected:
  kvfAssembly *node = nullptr;

  void TearDown() override {
    if (node) kvfAssemblyFreeTree(node);
    WriterTest::TearDown();
  }

  // A faceted solid of one triangle.
  int fsol(const char *name = nullptr) {
    gco_fsol *f = create_fsol(2851, 3, 1);
    const double verts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(f->verts, verts, sizeof verts);
    f->polys[0].nloops = 1;
    f->polys[0].normal[2] = 1;
    f->polys[0].loops = static_cast<int *>(malloc(4 * sizeof(int)));
    // A loop is stored as its corner count followed by vertex indexes: 3, then vertices 0, 1 and
    // 2. The array is on the heap because the solid outlives this function.
    const int loop[4] = {3, 0, 1, 2};
    std::memcpy(f->polys[0].loops, loop, sizeof loop);
    int id = add(28, f, 'g');
    if (name) gco_fixture_name(&block, id, name);
    return id;
  }
  // A B-rep of the given face count (the faces are not made).
  int brep(int type, int faces) {
    std::vector<int> ids(faces, 0);
    return add(type, create_bsolid(2400, type == 27, 1, &faces, ids.data()), 'g');
  }

  // A ditto_id of -1 means that no placing ditto is given. The block is set on each call, after
  // the test has added its entities.
  int put(int detail_id, int ditto_id = -1) {
    if (!file) make("part.CATPart");
    if (!node) node = kvfAssemblyCreate();
    set_writer_block(&block);
    return put_component_geom_qx(file, node, block.slots, detail_id, ditto_id, "part", 34, 0);
  }

  // Every link is tested because a node without geometry may have no shape; it looks for a
  // level-of-detail group and does not count triangles.
  static bool has_triangles(kvfAssembly *n) {
    return n->shape && n->shape->meshGroup && n->shape->meshGroup->lodGroups;
  }
};

TEST_F(ComponentTest, DittosAloneAddNoGeometry) {
  int inner = detail({});
  int d = detail({});
  int placed = ditto(inner, 0, 0, 0, false, 'g');
  set_members(d, {placed});
  EXPECT_EQ(put(d), 0);
  EXPECT_EQ(node->shape, nullptr);
  EXPECT_TRUE(children(node).empty());
}

TEST_F(ComponentTest, AnEmptyDetailIsAGeometricSetOnlyWithAStyleAndTheMark) {
  struct set_case {
    int style;
    bool mark;
    int result;
  };
  // Only style 1 with the mark succeeds. The second row keeps the mark but drops the style, and
  // the third has neither style 1 nor the mark.
  for (const set_case &c : {set_case{1, true, 0}, set_case{0, true, -1}, set_case{2, false, -1}}) {
    SCOPED_TRACE(c.style);
    writer_options.mbd_style = c.style;
    int d = detail({});
    int placing = ditto(d);
    // The mark goes on the ditto that places the detail, not on the detail, which is why put
    // receives the ditto as well.
    if (c.mark) add_int_attribute(block.slots, placing, 44453, "GEOM_SET", 1);
    EXPECT_EQ(put(d, placing), c.result);
    const kglBody *body = node->shape ? node->shape->bodies : nullptr;
    const kglRegion *region = body ? body->regions : nullptr;
    const bool point = region && region->shells && region->shells->datumPoints;
    // The datum point stands in for the empty set's geometry, so it must exist exactly when the
    // result is 0.
    EXPECT_EQ(point, c.result == 0);
    kvfAssemblyFreeTree(node);
    node = nullptr;
  }
}

TEST_F(ComponentTest, SolidsOfAMultiSolidDetailGetChildrenNamedByTheirSlots) {
  writer_options.multi_body_expansion = 1;
  // Covers the three ways of naming: a and b share a name and get their slot numbers added, c has
  // none and becomes solid- with its slot, and d is unique and keeps its name. With a in slot 1,
  // its child would be Body-1.
  int a = fsol("Body"), b = fsol("Body"), c = fsol(nullptr), d = fsol("Other");
  int part = detail({a, b, c, d});
  text(part, "PART_NUMBER", "P-1");
  EXPECT_EQ(put(part), 0);
  EXPECT_EQ(node->multiBody, 1);
  std::vector<std::string> names;
  for (kvfAssembly *child : children(node)) {
    names.push_back(child->name);
    EXPECT_TRUE(has_triangles(child)) << child->name;
    EXPECT_EQ(attr(child, "PART_NUMBER"), "P-1") << child->name; // the detail's attributes
    EXPECT_EQ(child->componentType, KVF_COMPONENT_MULTI_SOLID) << child->name;
  }
  std::vector<std::string> expected = {"Body-" + std::to_string(a), "Body-" + std::to_string(b),
                                       "solid-" + std::to_string(c), "Other"};
  // Both lists are sorted, so the order of the children is not part of the check.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // The triangles must be in the children only; finding them here too would mean the solids were
  // written twice.
  EXPECT_FALSE(has_triangles(node));
}

TEST_F(ComponentTest, OneSolidIsWrittenIntoTheComponentItself) {
  writer_options.multi_body_expansion = 1;
  int part = detail({fsol("Body")});
  EXPECT_EQ(put(part), 0);
  EXPECT_TRUE(children(node).empty());
  EXPECT_TRUE(has_triangles(node));
}

TEST_F(ComponentTest, ExpandedPartBodyKindIsSheetsOnlyWithoutSolids) {
  struct kind_case {
    std::vector<int> types; // 27 a single-face sheet, 26 a closed solid, 28 faceted
    uint32_t kind;
  };
  writer_options.part_expansion = 1;
  // The mixed pair is tried in both orders, so neither the first nor the last member alone may
  // decide the kind. Two sheets give lumps, and one solid among them is enough for multi-solid.
  for (const kind_case &c :
       {kind_case{{27, 28}, KVF_COMPONENT_MULTI_SOLID},
        kind_case{{28, 27}, KVF_COMPONENT_MULTI_SOLID}, kind_case{{27, 27}, KVF_COMPONENT_LUMPS},
        kind_case{{27, 26}, KVF_COMPONENT_MULTI_SOLID}}) {
    SCOPED_TRACE(testing::PrintToString(c.types));
    std::vector<int> members;
    for (int type : c.types)
      members.push_back(type == 28 ? fsol() : brep(type, type == 27 ? 1 : 6));
    int part = detail(members);
    add_int_attribute(block.slots, part, 22201, "MULTI_BODY_NODE", 1);
    // The result is not checked, since the B-reps have no faces made; the body kind and the
    // multi-body flag are what count.
    put(part);
    EXPECT_EQ(node->componentType, c.kind);
    EXPECT_EQ(node->multiBody, 1);
    kvfAssemblyFreeTree(node);
    node = nullptr;
  }
}

TEST_F(ComponentTest, AHiddenPlaneIsOmittedOnlyWhenAsked) {
  // The plane has no body, so a result of 0 with no write error shows that it was passed over.
  int plane = add(22, nullptr, 'g');
  block.slots[plane].header->show = 'n';
  int part = detail({plane});
  kept_options.omit_hidden_geometry = 1;
  EXPECT_EQ(put(part), 0);
  EXPECT_EQ(write_error_state, 0); // the plane writer was not asked
  kept_options.omit_hidden_geometry = 0;
}

TEST_F(ComponentTest, DetailSolidNames) {
  int a = fsol("Body"), b = fsol("Body"), c = fsol(nullptr);
  int part = detail({a, c});
  set_writer_block(&block);
  writer_options.multi_body_expansion = 1;
  // b is not a member of the detail: a's name stays as it is.
  EXPECT_STREQ(get_detail_solid_name(&block, part, a), "Body");
  EXPECT_EQ(std::string(get_detail_solid_name(&block, part, c)), "solid-" + std::to_string(c));
  // The same solid can be named differently once the members change: with a and b together, the
  // shared name needs the slot number.
  set_members(part, {a, b});
  EXPECT_EQ(std::string(get_detail_solid_name(&block, part, b)), "Body-" + std::to_string(b));
  // Without expand_partMB the previous answer stands.
  writer_options.multi_body_expansion = 0;
  // The call asks for a but gets b's name from the call before, so with expansion off the answer
  // does not depend on the solid passed in.
  EXPECT_EQ(std::string(get_detail_solid_name(&block, part, a)), "Body-" + std::to_string(b));
}

} // namespace
