// Component identifiers: path maps renumber the dittos, each ditto's
// identifier reaches its detail, later placements of a sub-assembly get their
// own branch (a listed error stopping the write is tested with the driver).
#include <string>
#include <vector>

#include "kpg.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// These tests build small assemblies by hand in block and check how component identifiers move
// through them. Dittos get ZMB_ID attributes and path maps sit on the design or a ditto. The block
// is then handed to set_writer_block, before flush_component_ids renumbers identifiers or
// create_occurrence_tree splits shared sub-assemblies. Results are read back from the same slots
// through id_of, ditto_body and detail_body. SetUp names the identifier attribute in the writer's
// globals, and TearDown clears that name so it does not carry over to other tests.
class CompIdTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    writer_options.process_comp_id = 1;
    snprintf(writer_globals.comp_id_attr_name, sizeof writer_globals.comp_id_attr_name, "%s",
             "ZMB_ID");
    kpgJobSetFailed(0);
  }
  void TearDown() override {
    kpgErrorAddFailCode(-1);
    kpgJobSetFailed(0);
    writer_globals.comp_id_attr_name[0] = '\0';
    WriterTest::TearDown();
  }
  void id(int slot, int value) { add_int_attribute(block.slots, slot, 30000, "ZMB_ID", value); }
  std::string id_of(int slot) {
    set_writer_block(&block);
    const attribute *a = writer_named_attribute(block.slots, slot, "ZMB_ID");
    if (!a) return "<none>";
    return a->value_type == 'i' ? std::to_string(a->values[0].i) : std::string(a->values[0].t);
  }
  const gco_ditto *ditto_body(int slot) {
    return static_cast<const gco_ditto *>(block.slots[slot].body);
  }
  const gco_detail *detail_body(int slot) {
    return static_cast<const gco_detail *>(block.slots[slot].body);
  }
};

TEST_F(CompIdTest, DesignPathMapRenumbersChildAndParent) {
  const int part = design();
  // New identifiers and path steps are hexadecimal. The first entry gives 1A, 26, to the ditto
  // reached by 5 and then c (12), which is child under top; the second gives 1b, 27, to top
  // itself. Both paths use the old numbers, so renumbering top must not stop child from matching.
  text(part, "_ZMB_COMPONENT_ID_PATH_MAP", "1A,5!c;1b,5");
  const int leaf = detail();
  const int child = ditto(leaf, 0, 0, 0, false, 'g');
  id(child, 12);
  const int sub = detail({child});
  const int top = ditto(sub);
  id(top, 5);
  set_writer_block(&block);
  EXPECT_EQ(flush_component_ids(&block), 1);
  EXPECT_EQ(id_of(top), "27");
  EXPECT_EQ(id_of(child), "26");
  // Each ditto's identifier reaches its own detail as text.
  EXPECT_EQ(id_of(sub), "27");
  EXPECT_EQ(id_of(leaf), "26");
}

TEST_F(CompIdTest, UnmatchedOrEqualIdentifiersStayAsTheyAre) {
  struct row {
    const char *map;
    const char *id;
    const char *after;
  };
  for (const row &r : std::vector<row>{{"1b,5", "27", "27"},      // the map gives 27 again
                                       {"1b,6", "5", "5"},        // no path matches
                                       {"1b", "5", "5"},          // an entry without a comma
                                       {"1c,5;1b,5", "5", "28"},  // the first entry wins
                                       {"1c,7;%;1b,5", "5", "5"}, // a long entry ends the map
                                       {"1b,5", "5", "27"}}) {    // text ids are rewritten as text
    std::string map = r.map;
    const size_t long_entry = map.find('%');
    // The % becomes an entry of 262 characters. The entry 1b,5 behind it would match, yet the
    // identifier stays 5.
    if (long_entry != std::string::npos) map.replace(long_entry, 1, "9," + std::string(260, '1'));
    SCOPED_TRACE(map.substr(0, 20));
    // Each row starts from an empty block, so no map or identifier is left from the row before;
    // resetting it after the free leaves no stale slots pointer.
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    const int part = design();
    text(part, "_ZMB_COMPONENT_ID_PATH_MAP", map.c_str());
    const int top = ditto(detail());
    add_text_attribute(block.slots, top, 30000, "ZMB_ID", r.id);
    set_writer_block(&block);
    EXPECT_EQ(flush_component_ids(&block), 1);
    EXPECT_EQ(id_of(top), r.after);
  }
}

TEST_F(CompIdTest, PathMapOnADittoStartsBelowIt) {
  design();
  const int child = ditto(detail(), 0, 0, 0, false, 'g');
  id(child, 3);
  const int top = ditto(detail({child}));
  id(top, 9);
  // The path names only child's 3, not top's own 9. Hexadecimal ff makes child 255, while top
  // keeps 9.
  text(top, "_ZMB_COMPONENT_ID_PATH_MAP", "ff,3");
  set_writer_block(&block);
  EXPECT_EQ(flush_component_ids(&block), 1);
  EXPECT_EQ(id_of(child), "255");
  EXPECT_EQ(id_of(top), "9");
}

TEST_F(CompIdTest, DetailsKeepTheirOwnIdentifier) {
  design();
  const int first = detail(), second = detail();
  // Only the first detail has an identifier beforehand, so it keeps 77 although its ditto says 1;
  // the second has none and takes 2 from its ditto.
  add_text_attribute(block.slots, first, 30000, "ZMB_ID", "77");
  const int a = ditto(first), b = ditto(second);
  id(a, 1);
  id(b, 2);
  set_writer_block(&block);
  EXPECT_EQ(flush_component_ids(&block), 1); // no path map: reported, not fatal
  EXPECT_EQ(id_of(first), "77");
  EXPECT_EQ(id_of(second), "2");
}

TEST_F(CompIdTest, EveryLaterPlacementOfASubAssemblyGetsItsOwnBranch) {
  design();
  const int geometry = detail();
  const int inner = ditto(geometry, 0, 0, 0, false, 'g');
  id(inner, 4);
  const int sub = detail({inner});
  // The first placement keeps the original sub and the two later ones need copies. The detail part
  // below is also placed twice, but holds no dittos and so stays shared.
  const int a = ditto(sub), b = ditto(sub, 10), c = ditto(sub, 20);
  const int part = detail();
  const int p = ditto(part), q = ditto(part, 5);
  set_writer_block(&block);
  create_occurrence_tree(&block);
  EXPECT_EQ(ditto_body(a)->detail, sub);
  // Collects the details seen so far, so each copy is compared with the original and with earlier
  // copies.
  std::vector<int> subs = {sub};
  for (int placed : {b, c}) {
    const int copy = ditto_body(placed)->detail;
    EXPECT_NE(copy, sub);
    EXPECT_EQ(block.slots[copy].header->type, 35);
    for (int seen : subs) EXPECT_NE(copy, seen);
    subs.push_back(copy);
    ASSERT_EQ(detail_body(copy)->nmembers, 1);
    const int clone = detail_body(copy)->members[0];
    EXPECT_NE(clone, inner);
    EXPECT_EQ(block.slots[clone].status, 10);
    EXPECT_EQ(ditto_body(clone)->detail, geometry); // leaves stay shared
    EXPECT_EQ(id_of(clone), "4");
  }
  EXPECT_EQ(ditto_body(p)->detail, part);
  EXPECT_EQ(ditto_body(q)->detail, part);
}

TEST_F(CompIdTest, AStructureThatPlacesItselfEnds) {
  design();
  const int looped = detail();
  const int inner = ditto(looped, 0, 0, 0, false, 'g');
  // The members are set last because the detail must exist before a ditto can place it; this
  // closes the loop.
  set_members(looped, {inner});
  ditto(looped);
  ditto(looped);
  set_writer_block(&block);
  create_occurrence_tree(&block);
  print_instance_tree(&block, "LOOP", 0);
  id(inner, 1);
  // The path repeats identifier 1 at three depths, which only a structure containing itself can
  // match here. The test is chiefly that all three tree walks return.
  text(0, "_ZMB_COMPONENT_ID_PATH_MAP", "2,1!1!1");
  EXPECT_EQ(flush_component_ids(&block), 1);
}

// Sub-assemblies placed twice at each of twenty levels would need a million
// copies: the copies stop at a bound instead of exhausting memory.
TEST_F(CompIdTest, OccurrenceCopiesAreBounded) {
  design();
  int below = detail();
  // Each level places the one below twice, so full expansion needs 1 + 2 + 4 and so on up to 2^19,
  // or 1,048,575 sub-assembly instances, from a few dozen entities.
  for (int level = 0; level < 20; ++level) {
    const int a = ditto(below, 0, 0, 0, false, 'g'), b = ditto(below, 1, 0, 0, false, 'g');
    below = detail({a, b});
  }
  ditto(below);
  set_writer_block(&block);
  const int before = block.count;
  create_occurrence_tree(&block);
  // The limit grows with the starting size: 100 slots would allow 101,000. The next check makes
  // sure that copying took place at all, since doing nothing would also stay within the limit.
  EXPECT_LE(block.count, before * 10 + 100000);
  EXPECT_GT(block.count, before);
}

} // namespace
