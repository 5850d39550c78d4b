// Groups into details: identity instances in every place a group was used.
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Each test builds entities with the helpers below, runs convert_groups_to_details once and reads
// the slots back by id. A group (type 45) turns into a detail (35) in its own slot, so ids taken
// before the call stay valid; its instance (36) goes into a new slot at the end.
class GroupsTest : public testing::Test {
 protected:
  gco_block block{};
  void TearDown() override { free_gco_block(&block); }

  // Without a name no name attribute is added, and the instance then reads "UNKNOWN".
  int group(const std::vector<int> &members, char dependency, const char *name = nullptr) {
    const int id = gco_fixture_add(
        &block, 45, create_detail(2701, static_cast<int>(members.size()), members.data()),
        dependency);
    if (name) gco_fixture_name(&block, id, name);
    return id;
  }
  // The slot has no body, so body() must not be dereferenced for a point.
  int point() { return gco_fixture_add(&block, 1, nullptr, 'g'); }
  const gco_detail *body(int id) { return static_cast<const gco_detail *>(block.slots[id].body); }
  const gco_ditto *ditto(int id) { return static_cast<const gco_ditto *>(block.slots[id].body); }
  int parent_ditto(int id) { return get_int_attribute(block.slots, id, 40000); }
  std::string name(int id) {
    char *n = get_name_attribute_copy(block.slots, id);
    std::string out = n ? n : "<none>";
    free(n);
    return out;
  }
};

TEST_F(GroupsTest, TopLevelGroupBecomesAPlacedDetail) {
  const int a = point(), b = point();
  const int g = group({a, b}, 'n', "G1");
  // Set before the conversion so that the instance can be seen to take it over, as it does the
  // group's 'n' dependency.
  block.slots[g].header->show = 'n';
  convert_groups_to_details(&block);
  ASSERT_EQ(block.count, g + 2);
  const int placed = g + 1;
  EXPECT_EQ(block.slots[g].header->type, 35);
  EXPECT_EQ(block.slots[g].header->dependency, 'g');
  EXPECT_EQ(std::vector<int>(body(g)->members, body(g)->members + 2), (std::vector<int>{a, b}));
  EXPECT_EQ(block.slots[placed].header->type, 36);
  EXPECT_EQ(block.slots[placed].header->dependency, 'n');
  EXPECT_EQ(block.slots[placed].header->show, 'n');
  EXPECT_EQ(block.slots[placed].status, g);
  EXPECT_EQ(ditto(placed)->detail, g);
  EXPECT_EQ(ditto(placed)->scale, 1.0);
  EXPECT_EQ(ditto(placed)->matrix[4], 1.0);
  EXPECT_EQ(ditto(placed)->translation[0], 0.0);
  EXPECT_EQ(name(placed), "G1");
  EXPECT_EQ(parent_ditto(g), placed);
}

// With ids handed out from 0, inner is 1, outer 3, listed 5 and holder 6, so before is 10: inner's
// instance lands in slot 10 and outer's in 11.
TEST_F(GroupsTest, NestedAndListedGroupsBecomeInstancesInPlace) {
  const int inner = group({point()}, 'g');
  const int outer = group({point(), inner}, 'n', "outer");
  const int listed = group({point()}, 'g', "listed");
  const int holder = gco_fixture_add(&block, 35, nullptr, 'g');
  const int members[4] = {point(), point(), point(), listed};
  block.slots[holder].body = create_detail(2700, 4, members);
  const int before = block.count;
  convert_groups_to_details(&block);
  // The inner group's instance is made before the outer one's.
  EXPECT_EQ(body(outer)->members[1], before);
  EXPECT_EQ(ditto(before)->detail, inner);
  EXPECT_EQ(name(before), "UNKNOWN");
  EXPECT_EQ(ditto(before + 1)->detail, outer);
  // Read from the holder, since the entry now names the instance instead of the group.
  const int at3 = body(holder)->members[3];
  EXPECT_EQ(ditto(at3)->detail, listed);
  EXPECT_EQ(block.slots[at3].header->dependency, 'g');
  for (int g : {inner, outer, listed}) EXPECT_EQ(block.slots[g].header->type, 35);
}

TEST_F(GroupsTest, GroupThatListsItselfEnds) {
  // The group must exist before its id can be listed, so it starts empty and its body is swapped.
  const int g = group({}, 'n', "loop");
  const int self[1] = {g};
  free_detail(reinterpret_cast<gco_detail **>(&block.slots[g].body));
  block.slots[g].body = create_detail(2701, 1, self);
  convert_groups_to_details(&block);
  EXPECT_EQ(block.slots[g].header->type, 35);
  // One instance only: the self reference adds no second.
  EXPECT_EQ(block.count, g + 2);
}

} // namespace
