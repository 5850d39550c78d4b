// Materials: one table record per distinct material use, appearances named
// after the material and the entity that uses it.
#include <cstring>

#include "kapp.h"
#include "writer_fixture.h"

namespace {

// Follows a material from the attribute on an entity to the file's current appearance. material()
// builds a material with one diffuse colour parameter, and attribute 60010 on an entity holds the
// slot of its material. The tests first look the record up with get_gco_mat and then set the
// appearance, comparing pointers to see whether one was reused. The block must be published with
// set_writer_block after its entities and attributes are added.
class MaterialTest : public WriterTest {
 protected:
  int material(const char *name, double red) {
    double diffuse[3] = {red, 0.25, 0.5};
    // The colour is passed as raw bytes, so the type letter 'd' and the count 3 must match the
    // array of doubles.
    gco_material_parameter *p =
        create_material_parameter(3601, 0, 99991002, "diffuse", static_cast<int>('d'), 3,
                                  reinterpret_cast<const unsigned char *>(diffuse));
    gco_material *m = create_material(3502, name, "metal", 0, 0, nullptr, 1, &p);
    return add(48, m, 'g');
  }
};

TEST_F(MaterialTest, EntitiesOfOneMaterialGetAppearancesPerEntity) {
  ASSERT_NE(make("part.CATPart"), nullptr);
  writer_options.materials = 1;
  int steel = material("Steel", 0.75);
  int twin = material("Steel", 0.75);
  int a = add(1, nullptr), b = add(1, nullptr), c = add(1, nullptr);
  add_int_attribute(block.slots, a, 60010, "MATERIAL_GCO_ID", steel);
  add_int_attribute(block.slots, b, 60010, "MATERIAL_GCO_ID", steel);
  add_int_attribute(block.slots, c, 60010, "MATERIAL_GCO_ID", twin);
  set_writer_block(&block);
  int owner = -1;
  int first = get_gco_mat(block.slots, a, &owner);
  EXPECT_EQ(owner, a);
  EXPECT_EQ(get_gco_mat(block.slots, b, &owner), first);
  // Equal parameters of another material entity are another record.
  EXPECT_NE(get_gco_mat(block.slots, c, &owner), first);

  ASSERT_EQ(set_entity_material_qx(file, block.slots, a), 1);
  kappAppearance *appearance = file->currentAppearance;
  ASSERT_NE(appearance, nullptr);
  EXPECT_EQ(std::string(appearance->name), "Steel-" + std::to_string(a));
  ASSERT_NE(appearance->material, nullptr);
  EXPECT_FLOAT_EQ(appearance->material->diffuse[0], 0.75f);
  // Setting the appearance again for the same entity returns 0 and keeps the very same object, as
  // the next check shows.
  EXPECT_EQ(set_entity_appearance_qx(file, block.slots, a, 0, 0), 0);
  EXPECT_EQ(file->currentAppearance, appearance);
  set_entity_appearance_qx(file, block.slots, b, 0, 0);
  EXPECT_EQ(std::string(file->currentAppearance->name), "Steel-" + std::to_string(b));
  // Without materials the colour (here none: grey) is used.
  writer_options.materials = 0;
  set_entity_appearance_qx(file, block.slots, a, 0, 0);
  const float grey[3] = {0.7f, 0.7f, 0.7f};
  EXPECT_EQ(file->currentAppearance, kappFileGetColourAppearance(file->appearances, grey));
}

TEST_F(MaterialTest, MaterialReferencesOutsideTheBlockAreIgnored) {
  ASSERT_NE(make("part.CATPart"), nullptr);
  writer_options.materials = 1;
  design("part");
  int a = add(1, nullptr);
  // 1 << 28 is 268435456, far beyond the few slots of this block. The lookup must answer -1 rather
  // than index with it.
  add_int_attribute(block.slots, a, 60010, "MATERIAL_GCO_ID", 1 << 28);
  set_writer_block(&block);
  int owner = -1;
  EXPECT_EQ(get_gco_mat(block.slots, a, &owner), -1);
  EXPECT_EQ(set_entity_appearance_qx(file, block.slots, a, 0, 0), 0);
}

} // namespace
