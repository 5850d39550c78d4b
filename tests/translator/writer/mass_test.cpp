// Solid mass properties: the attributes of a solid (and of the design entity
// with grouped properties) reach the node's shape record in metres and
// kilograms.
#include <cmath>

#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Checks which mass properties reach the shape record of the root node once attributes sit on a
// solid and on the design entity. A test sets the writer options, adds attributes with values() or
// text() and then calls write(), which makes the file if there is none, publishes the block and
// returns a pointer into the root's shape. Options have to be set before write(), since that call
// does the evaluation. The returned pointer is only good for as long as that shape lives.
class MassTest : public WriterTest {
 protected:
  int solid = -1, design_id = -1;

  void SetUp() override {
    WriterTest::SetUp();
    design_id = design("part");
    solid = add(26, create_bsolid(2400, 0, 0, nullptr, nullptr));
    writer_options.write_mass_props = 1;
  }

  void values(int id, int key, const char *name, const std::vector<double> &v) {
    add_double_arr_attribute_k_u(block.slots, id, key, name, static_cast<int>(v.size()), v.data(),
                                 ATTR_UNKNOWN);
  }

  const kvfMassProperties *write() {
    // The file is made only once, so a test can call make() itself and change the file's unit
    // scale before the properties are written.
    if (!file) make("part.CATPart");
    set_writer_block(&block);
    add_mass_props_qx(file, root(), block.slots, solid, 0, design_id);
    return root()->shape ? &root()->shape->massProperties : nullptr;
  }
};

TEST_F(MassTest, WithoutWriteMassPropsOnlyTheDensityIsKept) {
  writer_options.write_mass_props = 0;
  values(solid, 80002, "DENSITY", {7850});
  values(solid, 44444, "MASS Kg", {3});
  text(solid, "MATERIAL", "Steel", 60000);
  const kvfMassProperties *m = write();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->hasDensity, 1);
  EXPECT_EQ(m->density, 7850);
  EXPECT_STREQ(m->material, "Steel");
  EXPECT_EQ(m->hasMass + m->hasVolume + m->hasArea + m->hasCentre + m->hasInertia, 0);
}

TEST_F(MassTest, MassFromVolumeAndSamDensity) {
  // Mass is volume times density: 0.002 m^3 * 7850 kg/m3 = 15.7 kg, which replaces the 99 given
  // below.
  values(solid, 44444, "INERTIA VOLUME M^3", {0.002});
  values(solid, 44444, "MASS Kg", {99}); // replaced by the calculated mass
  text(solid, "SAMDensity", "7850 kg/m3", 84444);
  const kvfMassProperties *m = write();
  ASSERT_NE(m, nullptr);
  EXPECT_DOUBLE_EQ(m->mass, 15.7);
  EXPECT_DOUBLE_EQ(m->volume, 0.002);
  EXPECT_DOUBLE_EQ(m->density, 7850);
  EXPECT_EQ(m->hasMass, 1);
}

TEST_F(MassTest, NothingIsWrittenWithoutAMass) {
  // With the unit before the number the text yields no density. No mass can then be calculated,
  // and the volume is left out too, although it was given.
  text(solid, "SAMDensity", "kg 7850", 84444);
  values(solid, 44444, "INERTIA VOLUME M^3", {0.002});
  const kvfMassProperties *m = write();
  ASSERT_NE(m, nullptr); // the shape is made all the same
  EXPECT_EQ(m->hasMass + m->hasVolume + m->hasDensity, 0);
}

TEST_F(MassTest, ModelUnitValuesBecomeMetres) {
  struct unit_case {
    double factor; // millimetres per model unit
    double volume, area, centre;
  };
  // The five values are volume, area and centre in model units. At factor 1, 8e6 mm^3 is 0.008
  // m^3, 4e4 mm^2 is 0.04 m^2 and 100 mm is 0.1 m. At 25.4 the centre grows by the factor, the
  // area by its square and the volume by its cube.
  for (const unit_case &c :
       {unit_case{1.0, 0.008, 0.04, 0.1},
        unit_case{25.4, 0.008 * 25.4 * 25.4 * 25.4, 0.04 * 25.4 * 25.4, 0.1 * 25.4}}) {
    SCOPED_TRACE(c.factor);
    model_unit_factor = c.factor;
    // Both rounds use the same solid, so the values of the first round must go before the new ones
    // are added. In the first round there is no attribute list to delete from.
    block.slots[solid].attributes ? delete_attributes_by_key(block.slots, solid, 80001) : 0;
    values(solid, 80001, "MASS PROPS", {8e6, 4e4, 100, 200, 300});
    values(solid, 80002, "DENSITY", {1000});
    const kvfMassProperties *m = write();
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->volume, c.volume, 1e-12 * c.volume);
    EXPECT_NEAR(m->area, c.area, 1e-12 * c.area);
    EXPECT_NEAR(m->centre[0], c.centre, 1e-12);
    EXPECT_NEAR(m->centre[2], 3 * c.centre, 1e-12);
    // Without a mass attribute the mass comes from the converted volume: 0.008 m^3 * 1000 = 8 kg
    // at factor 1.
    EXPECT_NEAR(m->mass, c.volume * 1000, 1e-9);
  }
}

TEST_F(MassTest, MassPropsNeedExactlyFiveValues) {
  // One value short, so the whole set is ignored and the volume stays 0; the mass still arrives
  // from its own attribute.
  values(solid, 80001, "MASS PROPS", {8e6, 4e4, 100, 200});
  values(solid, 44444, "MASS Kg", {2});
  const kvfMassProperties *m = write();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->volume, 0);
  EXPECT_EQ(m->mass, 2);
}

TEST_F(MassTest, InertiaInOutputUnitsWithSmallValuesSnapped) {
  values(solid, 44444, "MASS Kg", {2});
  values(solid, 444449, "INERTIA", {2e12, 5e-7, 0, 0, 4e12, 0, 0, 0, -6e12});
  make("part.CATPart");
  // Has to happen before write(), which keeps a file that already exists. The expected tensor is
  // the input times 1e-15, the fifth power of this scale: 2e12 becomes 0.002.
  kvfFileSetUnitScale(file, 0.001); // millimetres and grams
  const kvfMassProperties *m = write();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->hasInertia, 1);
  EXPECT_DOUBLE_EQ(m->inertia[0], 0.002);
  EXPECT_EQ(m->inertia[1], 0);
  EXPECT_DOUBLE_EQ(m->inertia[4], 0.004);
  EXPECT_DOUBLE_EQ(m->inertia[8], -0.006);
}

TEST_F(MassTest, NoInertiaLeavesTheTensorOut) {
  writer_options.no_inertia = 1;
  values(solid, 44444, "MASS Kg", {2});
  values(solid, 444449, "INERTIA", {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const kvfMassProperties *m = write();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->hasMass, 1);
  EXPECT_EQ(m->hasInertia, 0);
}

TEST_F(MassTest, GroupedPropertiesReadTheDesignFirst) {
  writer_options.group_mprops = 1;
  values(design_id, 44444, "MASS Kg", {5});
  values(design_id, 444448, "COG M", {1, 2, 3});
  values(solid, 444448, "COG M", {4, 5, 6}); // the solid's value comes later and wins
  const kvfMassProperties *m = write();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mass, 5);
  EXPECT_EQ(m->centre[0], 4);
  // Without grouping the design is not read: no mass, nothing written.
  writer_options.group_mprops = 0;
  // The old record would otherwise still hold the grouped mass of 5. The pointer is cleared as
  // well because write() reads it, and m is invalid until it is assigned again.
  kvfShapeFree(root()->shape);
  root()->shape = nullptr;
  m = write();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->hasMass, 0);
}

TEST_F(MassTest, SnapToZero) {
  for (double v : {5e-7, -9.9e-7, 0.0}) {
    double x = v;
    EXPECT_EQ(snap_to_zero(x), 1);
    EXPECT_EQ(x, 0);
  }
  // The limit itself is not snapped: only magnitudes below 1e-6 become zero, whatever their sign.
  double y = 1e-6;
  EXPECT_EQ(snap_to_zero(y), 0);
  EXPECT_EQ(y, 1e-6);
}

} // namespace
