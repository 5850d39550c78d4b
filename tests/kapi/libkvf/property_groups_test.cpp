// Property groups of assembly nodes: look-up by name, order of addition,
// unique values, flagged properties and the load-case test.
#include "kvf_fixture.h"

namespace {

// Joins the values with commas in stored order. An attribute that is absent gives the same empty
// string as one without values.
std::string values(const kvfPropertyGroup *group, const char *name) {
  kpgAttribute *a = kpgAttributeListFind(&group->properties, name);
  std::string out;
  for (int i = 0; a && i < a->count; ++i) out += std::string(i ? "," : "") + a->values[i];
  return out;
}

} // namespace

TEST_F(KvfTest, PropertyGroupsByNameInOrderOfAddition) {
  kvfAssembly *node = kvfAssemblyCreate();
  kvfPropertyGroup *material = kvfAssemblyGetPropertyGroup(node, "Material");
  EXPECT_STREQ(material->name, "Material");
  // The look-up creates a group on a miss but leaves it without an owner. Until it is added to the
  // node, the caller has to free it.
  EXPECT_EQ(material->owner, nullptr);
  // A miss never links: asking twice gives two groups.
  kvfPropertyGroup *again = kvfAssemblyGetPropertyGroup(node, "Material");
  EXPECT_NE(again, material);
  kvfPropertyGroupFree(again);
  kvfAssemblyAddPropertyGroup(node, material);
  kvfPropertyGroup *load = kvfAssemblyGetPropertyGroup(node, "QX_Load_Case_1");
  kvfAssemblyAddPropertyGroup(node, load);
  // Once linked, the same call returns the existing group instead of a new one, so this result
  // must not be freed on its own.
  EXPECT_EQ(kvfAssemblyGetPropertyGroup(node, "Material"), material);
  EXPECT_EQ(node->propertyGroups, material);
  EXPECT_EQ(material->next, load);
  EXPECT_EQ(load->owner, node);
  // Names compare byte for byte.
  kvfPropertyGroup *lower = kvfAssemblyGetPropertyGroup(node, "material");
  EXPECT_NE(lower, material);
  kvfPropertyGroupFree(lower);

  // Unlinking takes the group out without freeing it. The head moves on to the next group, and
  // adding it again puts it at the tail, not in its old place.
  kvfPropertyGroupUnlink(material);
  EXPECT_EQ(node->propertyGroups, load);
  EXPECT_EQ(material->owner, nullptr);
  kvfAssemblyAddPropertyGroup(node, material);
  EXPECT_EQ(load->next, material);
  kvfAssemblyFree(node); // frees both groups
}

TEST_F(KvfTest, PropertyValuesAreUniqueAndFlaggable) {
  kvfPropertyGroup *group = kvfPropertyGroupCreate();
  // Adding a value that is already there changes nothing, while a different value extends the same
  // attribute. Three calls leave two values.
  kvfPropertyGroupAddValue(nullptr, group, "Density", "7.85");
  kvfPropertyGroupAddValue(nullptr, group, "Density", "7.85");
  kvfPropertyGroupAddValue(nullptr, group, "Density", "7.9");
  EXPECT_EQ(values(group, "Density"), "7.85,7.9");
  EXPECT_EQ(kpgAttributeListFind(&group->properties, "Density")->flags, 0u);
  kpgAttribute *flagged = kvfPropertyGroupAddFlaggedValue(nullptr, group, "Mass", "3");
  ASSERT_NE(flagged, nullptr);
  EXPECT_EQ(flagged->flags & KPG_ATTRIBUTE_FLAGGED, KPG_ATTRIBUTE_FLAGGED);
  // A null value adds nothing and returns null, so the result needs a check before its flags are
  // read.
  EXPECT_EQ(kvfPropertyGroupAddFlaggedValue(nullptr, group, "Mass", nullptr), nullptr);
  EXPECT_STREQ(kvfPropertyGroupSetName(group, "Physics"), "Physics");
  kvfPropertyGroupFree(group);
}

// The test is a case-sensitive prefix match that includes the last underscore. The bare prefix
// passes, and the same text without that underscore does not.
TEST_F(KvfTest, LoadCaseGroups) {
  struct {
    const char *name;
    bool loadCase;
  } cases[] = {{"QX_Load_Case_", true},
               {"QX_Load_Case_Wind", true},
               {"qx_load_case_wind", false},
               {"QX_Load_Case", false},
               {nullptr, false}};
  for (auto c : cases) {
    kvfPropertyGroup *group = kvfPropertyGroupCreate();
    // The null row leaves the group unnamed, as it was created, to show that a missing name is
    // handled.
    if (c.name) kvfPropertyGroupSetName(group, c.name);
    EXPECT_EQ(kvfPropertyGroupIsLoadCase(group), c.loadCase) << (c.name ? c.name : "<null>");
    kvfPropertyGroupFree(group);
  }
  EXPECT_FALSE(kvfPropertyGroupIsLoadCase(nullptr));
}
