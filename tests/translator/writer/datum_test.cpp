// Datums: axis systems with their labels, the locators that the locator
// filter selects, scaled into the assembly's length unit, and datum planes.
#include <string>
#include <vector>

#include "kgl.h"
#include "kpg.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Exercises the writer's datum output against a live part node: coordinate systems with their
// markup labels, filtered locators, and square faces for datum planes. Each test adds entities to
// the block, runs a writer call on a slot and reads back what was returned or hung on the node.
// Setup builds the design entity, the file and its root node, in that order. The locator filter is
// a global, so it is cleared on both sides of a test and a test that wants locators sets it first.
class DatumCsysTest : public WriterTest {
 protected:
  kvfAssembly *node = nullptr;

  void SetUp() override {
    WriterTest::SetUp();
    design();
    ASSERT_NE(make("part.CATPart"), nullptr);
    node = root();
    writer_globals.locator_filter = nullptr;
  }
  void TearDown() override {
    writer_globals.locator_filter = nullptr;
    WriterTest::TearDown();
  }
  // The identity axes keep the system unrotated, so a test can compare the written point directly
  // with x, y and z. The result is the slot number the ids are built from.
  int axis(const char *name, double x = 10, double y = 20, double z = 30) {
    const double axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return add(16, create_espace(1800, name, x, y, z, 1.0, 1.0, 1.0, axes));
  }
  // Writes the axis system and keeps what was made in the node.
  kglDatumCsys *write(int slot, kglMarkup **markup) {
    // The block has to be made current before the entity is converted. The conversion only returns
    // the system and its label; the two add calls below attach them to the node.
    set_writer_block(&block);
    kglDatumCsys *csys = WR_Datum_Csys_to_qx(file, node, block.slots, slot, markup);
    if (csys) kvfAssemblyAddDatumCsys(file, node, csys);
    if (*markup) kvfAssemblyAddMarkup(file, node, *markup);
    return csys;
  }
  std::vector<std::string> locators() {
    std::vector<std::string> out;
    // The node's list holds the newest locator first, so inserting at the front gives the names
    // back in the order they were written.
    for (kvfLocator *l = node->locators; l; l = l->next) out.insert(out.begin(), l->name);
    return out;
  }
};

TEST_F(DatumCsysTest, LabelCarriesTheNameAndIds) {
  const int named = axis("AXIS1"), unnamed = axis(nullptr);
  kglMarkup *markup = nullptr;
  kglDatumCsys *csys = write(named, &markup);
  ASSERT_NE(csys, nullptr);
  ASSERT_NE(markup, nullptr);
  // Ids come from the slot: an axis system in slot 5 gets Y5 and its label YL5.
  const std::string y = "Y" + std::to_string(named);
  EXPECT_STREQ(markup->text, "AXIS1");
  EXPECT_STREQ(kpgAttributeListGetName(&markup->attributes), "AXIS1");
  EXPECT_EQ(kpgAttributeListGetId(&markup->attributes), "YL" + std::to_string(named));
  EXPECT_EQ(kpgAttributeListGetId(&csys->attributes), y);
  EXPECT_STREQ(kpgAttributeListGetAnnotationRelationship(&csys->attributes), "Highlight");
  EXPECT_NE(kpgAttributeListGetAnnotationChildren(&csys->attributes), nullptr);
  EXPECT_EQ(markup->flags & 0xFF, 11u);
  EXPECT_EQ((markup->flags >> 16) & 0xF, 2u);
  EXPECT_NE(markup->flags & KGL_MARKUP_POINT_SET, 0u);
  EXPECT_DOUBLE_EQ(markup->point[2], 30.0);

  // Without a name the label still exists, with a fixed text, but the system is not linked to it
  // as an annotation child.
  csys = write(unnamed, &markup);
  ASSERT_NE(csys, nullptr);
  EXPECT_STREQ(markup->text, "NO NAME");
  EXPECT_EQ(kpgAttributeListGetAnnotationChildren(&csys->attributes), nullptr);
  EXPECT_TRUE(locators().empty()); // no filter, no locators
}

TEST_F(DatumCsysTest, OtherEntitiesGiveNothing) {
  const int point = add(1, nullptr);
  kglMarkup *markup = nullptr;
  set_writer_block(&block);
  EXPECT_EQ(WR_Datum_Csys_to_qx(file, node, block.slots, point, &markup), nullptr);
  EXPECT_EQ(markup, nullptr);
  // A slot far beyond the block's end must give null as well, just like a point, and leave the
  // markup untouched.
  EXPECT_EQ(WR_Datum_Csys_to_qx(file, node, block.slots, 1 << 20, &markup), nullptr);
  EXPECT_EQ(WR_Comp_Datum_Csys_to_qx(block.slots, point, &markup), nullptr);
}

TEST_F(DatumCsysTest, FilterSelectsLocatorsByWildcards) {
  // A* takes any name starting with A, while B? wants exactly one character after the B: B1
  // passes, B12 is one too long and C matches neither pattern.
  writer_globals.locator_filter = "A*,B?";
  kglMarkup *markup = nullptr;
  for (const char *name : {"AXIS1", "B1", "C", "B12"}) write(axis(name), &markup);
  EXPECT_EQ(locators(), (std::vector<std::string>{"AXIS1", "B1"}));
}

TEST_F(DatumCsysTest, LocatorsAreScaledIntoTheAssemblyUnit) {
  struct row {
    int unit;
    double x;
  };
  writer_globals.locator_filter = "*";
  // The axis stands at x = 10, so the factors are 1, 0.001, 0.000001 and 0.01 for units 7, 0, 3
  // and 5. The unknown unit 99 is treated like unit 0.
  for (const row &r : std::vector<row>{{7, 10}, {0, 0.01}, {3, 1e-5}, {5, 0.1}, {99, 0.01}}) {
    SCOPED_TRACE(r.unit);
    node->modelLengthUnit = static_cast<uint8_t>(r.unit);
    kglMarkup *markup = nullptr;
    write(axis("any"), &markup);
    ASSERT_NE(node->locators, nullptr);
    // Locators pile up on the same node from row to row; the head of the list is the one just
    // written. Its z is 30, hence three times x.
    EXPECT_NEAR(node->locators->csys->point[0], r.x, 1e-12);
    EXPECT_NEAR(node->locators->csys->point[2], 3 * r.x, 1e-12);
  }
}

TEST_F(DatumCsysTest, PartBelowAnAssemblyAndComponentsWriteNoLocators) {
  writer_globals.locator_filter = "*";
  root_file_type = 2;
  current_file_type = 1;
  kglMarkup *markup = nullptr;
  EXPECT_NE(write(axis("AXIS1"), &markup), nullptr);
  EXPECT_TRUE(locators().empty());
  // With equal file types the mismatch above can no longer be what holds the locators back. The
  // component call takes neither file nor node, so the test attaches the results itself.
  root_file_type = current_file_type = 2;
  set_writer_block(&block);
  kglDatumCsys *csys = WR_Comp_Datum_Csys_to_qx(block.slots, axis("AXIS2"), &markup);
  ASSERT_NE(csys, nullptr);
  kvfAssemblyAddDatumCsys(file, node, csys);
  kvfAssemblyAddMarkup(file, node, markup);
  EXPECT_TRUE(locators().empty());
}

TEST_F(DatumCsysTest, DatumPlaneFaceIsASquareOfTheSize) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  const int plane = add(22, create_plane(2500, 0.0, 0.0, 1.0, 0.0, o, x, y), 'g');
  const int face = add(25, create_face(2100, -1, plane, 1, 1, 1), 'g');
  // The text attribute sits on the face, not on its plane, and is_datum_plane answers 1 for the
  // face alone.
  add_text_attribute_k_u(block.slots, face, 22100, "DATUM_PLANE_FACE", "1", ATTR_UNKNOWN);
  set_writer_block(&block);
  EXPECT_EQ(is_datum_plane(block.slots, face), 1);
  EXPECT_EQ(is_datum_plane(block.slots, plane), 0);
  for (int size : {35, 100}) {
    writer_options.datum_plane_size = size;
    kglFace *made = create_Datum_Plane(block.slots, face);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->datumKind, 1);
    // The size is the full side of a square centred on the origin, so 35 runs from -17.5 to 17.5.
    const double half = size == 100 ? 50.0 : 17.5;
    EXPECT_DOUBLE_EQ(made->surface->rangeU[0], -half);
    EXPECT_DOUBLE_EQ(made->surface->rangeV[1], half);
    // This face is never attached to the node, so the test has to destroy it.
    kglFaceDestroy(made);
  }
  // The loop leaves 100 in the shared options.
  writer_options.datum_plane_size = 35;
}

} // namespace
