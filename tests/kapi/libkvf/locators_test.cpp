// Locators of assembly nodes: coordinate systems copied with unit axes,
// texts kept only when given, newest first and reversible.
#include "kvf_fixture.h"

namespace {

// The caller owns the result and must release it with kglDatumCsysDestroy.
kglDatumCsys *csys(double x, double y, double z) {
  // With axes 2 and 5 long, normalising shows: a unit copy reads 1 where the source reads 2.
  double origin[3] = {x, y, z}, axisX[3] = {2, 0, 0}, axisZ[3] = {0, 0, 5};
  return kglDatumCsysCreate(origin, axisX, nullptr, axisZ, 0);
}

} // namespace

TEST_F(KvfTest, LocatorCopiesTheCoordinateSystemWithUnitAxes) {
  kglDatumCsys *source = csys(1, 2, 3);
  kvfLocator *locator = kvfLocatorCreate();
  EXPECT_EQ(locator->type, KVF_LOCATOR_EMPTY);
  EXPECT_EQ(kvfLocatorSetCsys(locator, nullptr), -1);
  EXPECT_EQ(kvfLocatorSetCsys(nullptr, source), -1);
  ASSERT_EQ(kvfLocatorSetCsys(locator, source), 0);
  ASSERT_EQ(kvfLocatorSetCsys(locator, source), 0); // the first copy is released
  EXPECT_EQ(locator->type, KVF_LOCATOR_CSYS);
  ASSERT_NE(locator->csys, source);
  const kglDatumCsys *c = locator->csys;
  EXPECT_EQ(c->point[2], 3);
  EXPECT_EQ(c->axisX[0], 1);
  EXPECT_EQ(c->axisZ[2], 1);
  // Only the copy is normalised; the source keeps its length of 2.
  EXPECT_EQ(source->axisX[0], 2);
  // Empty or null texts leave the field as it was.
  EXPECT_EQ(kvfLocatorSetId(locator, ""), 0);
  EXPECT_EQ(locator->id, nullptr);
  kvfLocatorSetName(locator, "origin");
  kvfLocatorSetName(locator, nullptr);
  EXPECT_STREQ(locator->name, "origin");
  // The locator holds its own copy, so the source is still the test's to destroy.
  kvfLocatorFree(locator);
  kglDatumCsysDestroy(source);
}

TEST_F(KvfTest, LocatorsNewestFirstAndReversed) {
  kvfAssembly *node = kvfAssemblyCreate();
  kglDatumCsys *source = csys(0, 0, 0);
  EXPECT_EQ(kvfAssemblyAddCsys(nullptr, "a", "A", source), -1);
  EXPECT_EQ(kvfAssemblyAddCsys(node, "a", "A", nullptr), -1);
  EXPECT_EQ(kvfAssemblyAddLocator(node, nullptr), -1);
  // The empty id still adds a locator, but its id stays null and prints as "-": adding 1, "", 3 at
  // the head reads "3-1".
  for (const char *id : {"1", "", "3"}) ASSERT_EQ(kvfAssemblyAddCsys(node, id, id, source), 0);
  std::string order;
  for (kvfLocator *l = node->locators; l; l = l->next) order += l->id ? l->id : "-";
  EXPECT_EQ(order, "3-1");
  kvfAssemblyReverseLocators(node);
  order.clear();
  for (kvfLocator *l = node->locators; l; l = l->next) order += l->id ? l->id : "-";
  EXPECT_EQ(order, "1-3");
  // A bare locator also goes to the head, and from here the node's list releases it.
  ASSERT_EQ(kvfAssemblyAddLocator(node, kvfLocatorCreate()), 0);
  EXPECT_EQ(node->locators->type, KVF_LOCATOR_EMPTY);
  kvfAssemblyFreeLocators(node);
  // The null head leaves the node ready to take locators again, as the next call does.
  EXPECT_EQ(node->locators, nullptr);
  kvfAssemblyAddCsys(node, "x", "X", source);
  kvfAssemblyFree(node); // frees its locators
  kglDatumCsysDestroy(source);
}
