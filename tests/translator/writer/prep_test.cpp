// Block preparation passes: the part's material onto its solids, details of
// infinite lines, large datum planes and the check for vertices that are not
// numbers.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Runs the passes that prepare a block before it is written, each called directly on a small block
// built by the helpers here. The helpers add slots bottom up, since an edge needs the id of its
// curve, a face those of its edges and plane, and a solid those of its faces. A test then calls
// set_writer_block, runs one pass and reads the outcome back from the slots: attributes through
// values(), a dropped entity by its negative status, a parent link by its slot id. The writer's
// globals steer the passes, so SetUp gives them a known start.
class PrepTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    // flush_part_material leaves the solids alone when this is 0, which stands for an assembly.
    writer_globals.part_data = 1;
    // With 0 the large plane check does nothing; the test that needs it sets its own limit.
    writer_globals.large_plane_limit = 0;
  }

  // Makes a solid with no faces, which is enough for the passes that only deal in attributes. Type
  // 27 also sets the open flag, as open_body does.
  int body(int type = 26) {
    const int n = 0;
    return add(type, create_bsolid(2400, type == 27, 1, &n, nullptr));
  }
  // The values of the key on the slot, one per attribute, as text.
  std::vector<std::string> values(int slot, int key) {
    std::vector<std::string> out;
    const attribute_list *list = block.slots[slot].attributes;
    // A slot without attributes may have no list at all; it then gives an empty result, the same
    // as a list without the key.
    for (int i = 0; list && i < list->count; ++i) {
      const attribute &a = list->items[i];
      if (a.key != key) continue;
      if (a.value_type == 't') out.push_back(a.values[0].t);
      if (a.value_type == 'i') out.push_back(std::to_string(a.values[0].i));
      // std::to_string writes six decimals, so 7850.0 reads 7850.000000 and expected values have
      // to be built with the same call.
      if (a.value_type == 'd') out.push_back(std::to_string(a.values[0].d));
    }
    return out;
  }
  int vertex(double x, double y, double z) {
    const double xyz[3] = {x, y, z};
    return add(23, create_vertex(2300, xyz, -1, 0, nullptr), 'g');
  }
  int line(const double a[3], const double b[3]) {
    const int curve = add(3, create_string(302, a[0], a[1], a[2], b[0], b[1], b[2], 304), 'g');
    return add(24, create_edge(2200, curve, 0, nullptr, -1, -1), 'g');
  }
  // A planar face bounded by the polygon's line edges.
  int face(const std::vector<std::vector<double>> &corners) {
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    // Each face gets its own surface slot, but with the same origin and axes whatever the corners
    // are. The extents a test expects therefore lie in the edges and not in the plane.
    const int plane = add(22, create_plane(2500, 0.0, 0.0, 1.0, 0.0, o, x, y), 'g');
    std::vector<int> edges;
    // The modulo closes the polygon: three corners give the edges 0-1, 1-2 and 2-0.
    for (size_t i = 0; i < corners.size(); ++i)
      edges.push_back(line(corners[i].data(), corners[(i + 1) % corners.size()].data()));
    const int n = static_cast<int>(edges.size());
    // One loop takes the n edges, so its count and the edge ids are filled in after the face is
    // created.
    gco_face *f = create_face(2100, -1, plane, 1, n, 1);
    f->nedges[0] = n;
    for (int i = 0; i < n; ++i) f->edgeptr[i] = edges[i];
    return add(25, f, 'g');
  }
  int open_body(const std::vector<int> &faces) {
    const int n = static_cast<int>(faces.size());
    return add(27, create_bsolid(2400, 1, 1, &n, faces.data()));
  }
  // The body is cast without a check, so the slot must hold a face.
  int surface_of(int face) { return static_cast<gco_face *>(block.slots[face].body)->surfid; }
};

TEST_F(PrepTest, PartMaterialReplacesEverySolidsOwn) {
  const int part = design("part");
  text(part, "MATERIAL_NAME", "Steel", 60000);
  add_int_attribute(block.slots, part, 60010, "MATERIAL_GCO_ID", 7);
  add_double_attribute_k_u(block.slots, part, 80002, "DENSITY Kg/M^3", 7850.0, ATTR_UNKNOWN);
  // A faceted solid's slot holds a faceted solid: the passes read it as one.
  const int a = body(), b = body(27), c = add(28, create_fsol(2851, 0, 0));
  // Two solids start with values of their own. The checks compare whole lists, so an old value
  // left beside the new one fails just as a missing one does.
  text(a, "MATERIAL_NAME", "Old", 60000);
  add_double_attribute_k_u(block.slots, b, 80002, "DENSITY Kg/M^3", 2.0, ATTR_UNKNOWN);
  const int inner = body();
  // The dependency 'g' takes this solid off the top level, and the pass must then skip it.
  block.slots[inner].header->dependency = 'g';
  set_writer_block(&block);
  flush_part_material(&block);
  for (int solid : {a, b, c}) {
    EXPECT_EQ(values(solid, 60000), std::vector<std::string>{"Steel"});
    EXPECT_EQ(values(solid, 60010), std::vector<std::string>{"7"});
    EXPECT_EQ(values(solid, 80002), std::vector<std::string>{std::to_string(7850.0)});
  }
  EXPECT_TRUE(values(inner, 80002).empty()); // not top level
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(PrepTest, SolidsWithoutPartMaterialGetTheDefaultDensity) {
  design("part");
  // Two solids are needed here: a single one without part material gets no density, as the next
  // test shows.
  const int a = body(), b = body(27);
  set_writer_block(&block);
  flush_part_material(&block);
  EXPECT_EQ(values(a, 80002), std::vector<std::string>{std::to_string(1000.0)});
  EXPECT_EQ(values(b, 80002), std::vector<std::string>{std::to_string(1000.0)});
  EXPECT_TRUE(values(a, 60000).empty());
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(PrepTest, OneSolidWithoutMaterialAndAssembliesAreLeftAlone) {
  design("part");
  const int a = body();
  set_writer_block(&block);
  flush_part_material(&block);
  EXPECT_EQ(block.slots[a].attributes ? block.slots[a].attributes->count : 0, 0);
  // With a second solid the default density would now apply, so only part_data 0 can keep the
  // attributes away.
  body();
  writer_globals.part_data = 0; // an assembly
  flush_part_material(&block);
  EXPECT_EQ(block.slots[a].attributes ? block.slots[a].attributes->count : 0, 0);
}

TEST_F(PrepTest, OnlyTheFirst128SolidsTakeThePartMaterial) {
  const int part = design("part");
  text(part, "MATERIAL_NAME", "Steel", 60000);
  std::vector<int> solids;
  for (int i = 0; i < 129; ++i) solids.push_back(body());
  set_writer_block(&block);
  flush_part_material(&block);
  // Index 127 is the 128th solid, the last to take the material; index 128 is the first beyond the
  // bound.
  EXPECT_EQ(values(solids[127], 60000).size(), 1u);
  EXPECT_TRUE(values(solids[128], 60000).empty());
  EXPECT_EQ(values(solids[128], 80002).size(), 1u); // the default density reaches all
}

TEST_F(PrepTest, DetailsOfOneInfiniteLineAreMarkedAndRenamed) {
  design();
  const int line = add(3, create_string(-1), 'g');
  text(line, "INFINITE", "Yes", 30318);
  const int holder = detail({line});
  text(holder, "TAG", "axis", 1001);
  const int placed = ditto(holder);
  text(placed, "TAG", "axis.1", 1001);
  // The counterpart without the INFINITE attribute: its detail is built and placed the same way
  // but must keep its name and get no mark.
  const int plain = add(3, create_string(-1), 'g');
  const int other = detail({plain});
  text(other, "TAG", "curve", 1001);
  ditto(other);
  set_writer_block(&block);
  EXPECT_EQ(_put_gco_block_infinite_strings(&block), 1);
  EXPECT_EQ(values(holder, 30318), std::vector<std::string>{"Yes"});
  EXPECT_EQ(values(holder, 1001), std::vector<std::string>{"axis_INFINITE"});
  // The ditto gets the suffix on its own tag, not a copy of the detail's name.
  EXPECT_EQ(values(placed, 1001), std::vector<std::string>{"axis.1_INFINITE"});
  EXPECT_TRUE(values(other, 30318).empty());
  EXPECT_EQ(values(other, 1001), std::vector<std::string>{"curve"});
  EXPECT_EQ(write_error_state, 0);
}

// Coordinates are in millimetres (unit factor 1), the limit in metres.
TEST_F(PrepTest, LargeDatumPlanesAreDroppedOrTagged) {
  struct row {
    const char *name;
    std::vector<std::vector<std::vector<double>>> faces;
    bool large;
  };
  // With the limit at 100 m, one face is large when it spans 150 m in one direction, even with 0
  // and 20 in the others. Three faces are not large at 150 x 150 x 50 but are at 150 x 150 x 150,
  // and two faces of that same size are not.
  const std::vector<row> rows = {
      {"one face 150 x 0 x 20 m",
       {{{0, 0, 0}, {150000, 0, 0}, {150000, 0, 20000}, {0, 0, 20000}}},
       true},
      {"one face 50 x 50 x 0 m", {{{0, 0, 0}, {50000, 0, 0}, {50000, 50000, 0}}}, false},
      {"three faces 150 x 150 x 50 m",
       {{{0, 0, 0}, {150000, 0, 0}, {150000, 150000, 0}},
        {{0, 0, 0}, {0, 0, 50000}, {0, 150000, 0}},
        {{0, 0, 0}, {150000, 0, 0}, {0, 0, 50000}}},
       false},
      {"three faces 150 x 150 x 150 m",
       {{{0, 0, 0}, {150000, 0, 0}, {150000, 150000, 0}},
        {{0, 0, 0}, {0, 0, 150000}, {0, 150000, 0}},
        {{0, 0, 0}, {150000, 0, 0}, {0, 0, 150000}}},
       true},
      {"two faces 150 x 150 x 150 m",
       {{{0, 0, 0}, {150000, 0, 0}, {150000, 150000, 0}},
        {{0, 0, 0}, {0, 0, 150000}, {0, 150000, 0}}},
       false},
  };
  // Each row runs twice, because the option decides what happens to a large plane: it is dropped
  // with 0, and kept and tagged with 1.
  for (int datum = 0; datum < 2; ++datum) {
    for (const row &r : rows) {
      SCOPED_TRACE(std::string(r.name) + (datum ? " with datum planes" : ""));
      if (block.slots) free_gco_block(&block);
      block = gco_block{};
      design();
      std::vector<int> faces;
      for (const auto &corners : r.faces) faces.push_back(face(corners));
      const int solid = open_body(faces);
      writer_options.create_datum_planes = datum;
      writer_globals.large_plane_limit = 100;
      set_writer_block(&block);
      _put_gco_block_qx_omit_large_faces(&block);
      const bool dropped = r.large && !datum;
      // A negative status marks a dropped slot. Dropping has to reach the solid, its faces and
      // their surfaces together, or a kept entity would refer to a dropped one.
      EXPECT_EQ(block.slots[solid].status < 0, dropped);
      for (int f : faces) {
        EXPECT_EQ(block.slots[f].status < 0, dropped);
        EXPECT_EQ(block.slots[surface_of(f)].status < 0, dropped);
        EXPECT_EQ(values(f, 22100),
                  r.large && datum ? std::vector<std::string>{"1"} : std::vector<std::string>{});
      }
    }
  }
}

TEST_F(PrepTest, LargePlaneCheckIsOffBelowOneMetre) {
  design();
  // The face spans 500 m, yet stays because SetUp left the limit at 0.
  const int f = face({{0, 0, 0}, {500000, 0, 0}, {0, 500000, 0}});
  const int solid = open_body({f});
  set_writer_block(&block);
  _put_gco_block_qx_omit_large_faces(&block);
  EXPECT_GE(block.slots[solid].status, 0);
}

TEST_F(PrepTest, BadDataIsAVertexThatIsNotANumber) {
  design();
  vertex(1, 2, 3);
  set_writer_block(&block);
  EXPECT_EQ(_put_gco_block_qx_check_bad_data(&block), 0);
  // One coordinate that is not a number is enough, here y alone.
  const int bad = vertex(0, std::numeric_limits<double>::quiet_NaN(), 0);
  EXPECT_EQ(_put_gco_block_qx_check_bad_data(&block), 1);
  // The vertex still holds the bad value, but the check passes over slots with a negative status.
  block.slots[bad].status = -1;
  EXPECT_EQ(_put_gco_block_qx_check_bad_data(&block), 0);
}

TEST_F(PrepTest, GroupsBecomePlacedDetailsAndWriteCleanly) {
  design();
  const int point = add(1, nullptr, 'g');
  const int members[1] = {point};
  const int group = add(45, create_detail(2701, 1, members));
  gco_fixture_name(&block, group, "G1");
  set_writer_block(&block);
  // The first run turns the group into a detail in its own slot, so its id stays valid; the second
  // finds no group left and returns 0.
  EXPECT_EQ(_put_gco_block_qx_remove_groups(&block), 1);
  EXPECT_EQ(block.slots[group].header->type, GCO_DETAIL);
  EXPECT_EQ(_put_gco_block_qx_remove_groups(&block), 0);
  EXPECT_EQ(write_error_state, 0);
}

// Sub-assemblies placed twice at each of twenty-four levels give sixteen
// million paths: the parent links and the tree print stop at a bound.
TEST_F(PrepTest, ParentLinksOfAWideSharedTreeEnd) {
  design();
  int below = detail();
  const int leaf = below;
  for (int level = 0; level < 24; ++level) {
    // Both dittos name the same detail, so each level doubles the paths while adding only three
    // slots.
    const int a = ditto(below, 0, 0, 0, false, 'g'), b = ditto(below, 1, 0, 0, false, 'g');
    below = detail({a, b});
  }
  const int top = ditto(below);
  const int saved = info_switch;
  // Switches the tree print on, so that its bound is tested too; the old value is put back after
  // the pass.
  info_switch = 1;
  set_writer_block(&block);
  EXPECT_EQ(_put_gco_block_add_parent_pointers(&block, -1), 1);
  info_switch = saved;
  EXPECT_EQ(block.slots[below].parent, top);
  // The leaf is placed by two dittos, so only the presence of a link is checked; the top detail
  // has one ditto and must name it.
  EXPECT_GE(block.slots[leaf].parent, 0);
}

// The model size is the diagonal of the box of what the mode measures: the
// solids as made in mode 1; from mode 3 the instances where they are placed.
TEST_F(PrepTest, TheModelSizeIsTheDiagonalOfWhatTheModeMeasures) {
  // A value left in the environment would replace the measurement in each case below.
  unsetenv("RK_RODOZORA_MODEL_BBOX_VALUE");
  ASSERT_EQ(gco_fixture_assembly(&block), 0);
  // Modes 1 and 2 give the root of 1600 + 900 + 100, about 50.99. Mode 3 spans 100 x 40 x 10 over
  // both instances, about 108.17.
  struct Case {
    int mode;
    double size;
  } cases[] = {
      // The block of 40 x 30 x 10 alone.
      {1, std::sqrt(40.0 * 40 + 30 * 30 + 10 * 10)},
      {2, std::sqrt(40.0 * 40 + 30 * 30 + 10 * 10)},
      // Its second instance, turned a quarter about z and moved 100 along x,
      // spans x 70..100 and y 0..40.
      {3, std::sqrt(100.0 * 100 + 40 * 40 + 10 * 10)},
  };
  for (const Case &c : cases) {
    writer_options.bbox_setting = c.mode;
    EXPECT_NEAR(get_model_bbox_size(&block), c.size, 1e-9 * c.size) << c.mode;
  }
  // A value from the environment stands for the measurement.
  setenv("RK_RODOZORA_MODEL_BBOX_VALUE", "250", 1);
  EXPECT_EQ(get_model_bbox_size(&block), 250);
  // Without this the empty block below would also report 250 instead of 0.
  unsetenv("RK_RODOZORA_MODEL_BBOX_VALUE");
  // Nothing that the mode measures: no size.
  gco_block design_only{nullptr, 0, 0, 10};
  gco_fixture_design(&design_only, "empty");
  writer_options.bbox_setting = 4;
  EXPECT_EQ(get_model_bbox_size(&design_only), 0);
  // This block is local to the test, so it is freed here and not through the fixture's block.
  free_gco_block(&design_only);
}

} // namespace
