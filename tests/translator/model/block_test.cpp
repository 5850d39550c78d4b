/*
 * Exercises the growable block of entity slots: header creation, growth, deletion, freeing, lookup
 * by type, the type table, and copying of slots and detail bodies. make_block reserves empty slots
 * and add_entity fills the next one, raising count; count, not capacity, bounds the valid ids. A
 * filled slot holds its header, body, attributes and relations, and the tests leave their release
 * to delete_gco_entity or free_gco_block. Copying writes straight into a target slot without going
 * through add_entity, so those tests set the target's count themselves.
 */
#include "gco.h"
#include "rk_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

// A block of n live point-less entities (type 0 headers are not used: every
// slot gets a header of the given type, no body).
gco_block make_block(int capacity) {
  // Growing an empty block by n yields 2n slots, so half the wanted capacity is requested: 10 asks
  // for 5. An odd capacity would come out one short. The count stays 0 until add_entity runs.
  gco_block block{nullptr, 0, 0, 10};
  EXPECT_EQ(grow_gco_block(&block, capacity / 2), 0);
  return block;
}

int add_entity(gco_block &block, int type, void *body = nullptr) {
  if (block.count == block.capacity) {
    EXPECT_EQ(grow_gco_block(&block, 1), 0);
  }
  // The reference is taken after the growth step because growing may move the slot array. For the
  // same reason callers keep the returned index and not a pointer to the slot when more entities
  // follow.
  gco_data &slot = block.slots[block.count];
  slot.status = 0;
  slot.parent = -1;
  slot.header = create_entity_header(601, type, 0, 0, 0, 0, 0);
  slot.body = body;
  return block.count++;
}

TEST(Header, Forms) {
  entity_header *h = create_entity_header(600, 25, 7, 'm', 'y', 'n', 'g');
  EXPECT_EQ(h->type, 25);
  EXPECT_EQ(h->layer, 7);
  EXPECT_EQ(h->show, 'n');
  EXPECT_EQ(h->dependency, 'g');
  EXPECT_EQ(h->extra, 0);
  h->extra = 42;
  entity_header *c = copy_entity_header(&h);
  EXPECT_EQ(c->type, 25);
  EXPECT_EQ(c->extra, 42);
  EXPECT_EQ(c->mark, 'm');
  // Headers are released with plain std::free, so creation and copying have to allocate them from
  // the malloc family, as one piece.
  std::free(c);

  h->type = 0; // a deleted entity's header copies as all zero but extra
  c = copy_entity_header(&h);
  EXPECT_EQ(c->type, 0);
  EXPECT_EQ(c->mark, 0);
  EXPECT_EQ(c->layer, 0);
  EXPECT_EQ(c->flag, 0);
  EXPECT_EQ(c->extra, 42);
  std::free(c);
  std::free(h);

  // Form -1 ignores the type and layer passed here, both 9, and fills in defaults: type 1, layer
  // 0.
  h = create_entity_header(-1, 9, 9, 0, 0, 0, 0);
  EXPECT_EQ(h->type, 1);
  EXPECT_EQ(h->mark, 'm');
  EXPECT_EQ(h->flag, 'y');
  EXPECT_EQ(h->show, 'y');
  EXPECT_EQ(h->dependency, 'n');
  EXPECT_EQ(h->layer, 0);
  std::free(h);

  testing::internal::CaptureStdout();
  // An unknown form is reported but still yields a header, of type 17, that the caller must free.
  // A null check alone therefore does not detect this error. Type 17 has no row in the type table.
  h = create_entity_header(602, 3, 0, 0, 0, 0, 0);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("%GCO_ERR% 2 in Function [create_entity_header]"),
      std::string::npos);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, 17);
  std::free(h);

  entity_header *none = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(copy_entity_header(&none), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[copy_entity_header]"), std::string::npos);
}

TEST(Block, GrowthRule) {
  // The expected sizes fit a growth by the larger of twice the request and a fifth of the
  // capacity, rounded down. From 100, a request of 3 would give 6, so the fifth wins and the
  // result is 120; a request of 30 gives 60 and so 160. From 4 with no request the fifth is 0 and
  // nothing changes.
  struct {
    int capacity, request, expect;
  } cases[] = {{0, 0, 0},      {4, 0, 4},      {100, 0, 120}, {100, 3, 120},
               {100, 30, 160}, {100, 20, 140}, {0, 5, 10}};
  for (const auto &c : cases) {
    gco_block block{nullptr, 0, 0, -1};
    if (c.capacity > 0) {
      ASSERT_EQ(grow_gco_block(&block, c.capacity / 2), 0);
      ASSERT_EQ(block.capacity, c.capacity);
    }
    ASSERT_EQ(grow_gco_block(&block, c.request), 0);
    EXPECT_EQ(block.capacity, c.expect) << c.capacity << " + " << c.request;
    for (int i = 0; i < block.capacity; ++i) {
      EXPECT_EQ(block.slots[i].status, -1);
      EXPECT_EQ(block.slots[i].parent, -1);
      EXPECT_EQ(block.slots[i].header, nullptr);
    }
    free_gco_block(&block);
  }
  testing::internal::CaptureStdout();
  gco_block block{nullptr, 0, 0, -1};
  EXPECT_EQ(grow_gco_block(&block, -3), -1);
  EXPECT_EQ(grow_gco_block(&block, 0x7fffffff), -1); // no overflow, no huge allocation
  // The text is not needed, but the call ends the capture; without it the next CaptureStdout would
  // abort.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(block.slots, nullptr);
}

TEST(Block, DeleteTwiceIsHarmless) {
  gco_block block = make_block(4);
  const int id = add_entity(block, 45, create_detail(2, 0, nullptr));
  block.slots[id].relations = create_relations(1700, 1, 1, 'r', 2);
  add_text_attribute(block.slots, id, 1001, "TAG", "group");
  // The first pass leaves a tombstone: a header of type 0, status -1, parent -999 and null
  // pointers for everything else. The second pass must accept that state and reproduce it, which
  // works because nothing already released is still pointed to.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(delete_gco_entity(block.slots, id), 0);
    const gco_data &s = block.slots[id];
    EXPECT_EQ(s.status, -1);
    EXPECT_EQ(s.parent, -999);
    ASSERT_NE(s.header, nullptr);
    EXPECT_EQ(s.header->type, 0);
    EXPECT_EQ(s.body, nullptr);
    EXPECT_EQ(s.attributes, nullptr);
    EXPECT_EQ(s.relations, nullptr);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(delete_gco_entity(block.slots, -1), -1);
  testing::internal::GetCapturedStdout();
  free_gco_block(&block);
}

TEST(Block, FreeAndDontFreeSwitch) {
  gco_block block = make_block(10);
  const int members[3] = {1, 2, 3};
  add_entity(block, 35, create_detail(2700, 3, members));
  add_entity(block, 25); // no body yet
  add_int_attribute(block.slots, 1, 5, "five", 5);

  // While the variable is set, freeing reports success and leaves slots and count alone, so the
  // later call does the real release. The setting is process-wide and must be removed again, or
  // other tests in this process would keep their blocks.
  setenv("RK_DONT_FREE_BLOCK", "", 1);
  EXPECT_EQ(free_gco_block(&block), 0);
  unsetenv("RK_DONT_FREE_BLOCK");
  EXPECT_NE(block.slots, nullptr);
  EXPECT_EQ(block.count, 2);

  EXPECT_EQ(free_gco_block(&block), 0);
  EXPECT_EQ(block.slots, nullptr);
  EXPECT_EQ(block.count, 0);
  EXPECT_EQ(block.capacity, 0);

  gco_block empty = make_block(4);
  EXPECT_EQ(free_gco_block(&empty), 0);
  EXPECT_EQ(empty.slots, nullptr);
}

TEST(Block, SlotIdCheck) {
  gco_block block = make_block(4);
  add_entity(block, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_gco_slot_id(&block, 0, "get_ditto"), 0);
  // The block has room for 4 slots but holds one entity, so id 1 is refused although its slot
  // exists.
  EXPECT_EQ(check_gco_slot_id(&block, 1, "get_ditto"), -1);
  EXPECT_EQ(check_gco_slot_id(&block, -5, "get_ditto"), -1);
  EXPECT_EQ(check_gco_slot_id(nullptr, 0, "get_ditto"), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("%GCO_ERR% 5 in Function [get_ditto]"),
            std::string::npos);
  free_gco_block(&block);
}

TEST(Block, LiveSlotOfType) {
  gco_block block = make_block(8);
  const int members[1] = {1};
  const int detail = add_entity(block, GCO_DETAIL, create_detail(2700, 1, members));
  const int bodiless = add_entity(block, GCO_FACE);
  const int deleted = add_entity(block, GCO_VERTEX);
  const int redundant = add_entity(block, GCO_EDGE);
  delete_gco_entity(block.slots, deleted);
  // The header keeps its edge type here; the status alone makes the slot count as not live.
  block.slots[redundant].status = GCO_STATUS_REDUNDANT_EDGE;
  const gco_block &read_only = block;
  EXPECT_EQ(gco_live_slot(&block, detail, GCO_DETAIL), &block.slots[detail]);
  EXPECT_EQ(gco_live_slot(&read_only, detail, GCO_DETAIL), &block.slots[detail]);
  EXPECT_EQ(gco_live_body<gco_detail>(&block, detail, GCO_DETAIL), block.slots[detail].body);
  EXPECT_EQ(gco_live_slot(&block, bodiless, GCO_FACE), &block.slots[bodiless]);
  // A live slot without a body gives null as well, so a null body does not show that the lookup
  // failed. Use gco_live_slot to tell the two apart.
  EXPECT_EQ(gco_live_body<gco_face>(&read_only, bodiless, GCO_FACE), nullptr);
  // (id, type) pairs that name no live slot of the type.
  for (auto [id, type] : {std::pair<int, int>{detail, GCO_GROUP},
                          {deleted, GCO_VERTEX},
                          {deleted, 0},
                          {redundant, GCO_EDGE},
                          {-1, GCO_DETAIL},
                          {block.count, GCO_DETAIL}}) {
    EXPECT_EQ(gco_live_slot(&block, id, type), nullptr) << id << " " << type;
    EXPECT_EQ(gco_live_body<void>(&block, id, type), nullptr) << id << " " << type;
  }
  EXPECT_EQ(gco_live_slot(static_cast<gco_block *>(nullptr), 0, GCO_DETAIL), nullptr);
  free_gco_block(&block);
}

TEST(TypeTable, CodesNamedByTheirKindWords) {
  // GCO_BREP and GCO_OPEN_BREP share the word "brep", so a word cannot be turned back into a
  // single code.
  const std::pair<int, const char *> names[] = {{GCO_REDUNDANT, "redundant"},
                                                {GCO_POINT, "point"},
                                                {GCO_CONIC, "conic"},
                                                {GCO_STRING, "string"},
                                                {GCO_TEXT, "text"},
                                                {GCO_PCURVE, "pcurve"},
                                                {GCO_PSURFACE, "psurface"},
                                                {GCO_TCYLINDER, "tcylinder"},
                                                {GCO_SREVOLUTION, "srevolution"},
                                                {GCO_RSURFACE, "rsurface"},
                                                {GCO_DIMENSION, "dimension"},
                                                {GCO_DESIGN, "design"},
                                                {GCO_DRAWING, "drawing"},
                                                {GCO_VIEW, "view"},
                                                {GCO_ESPACE, "espace"},
                                                {GCO_PLANE, "plane"},
                                                {GCO_VERTEX, "vertex"},
                                                {GCO_EDGE, "edge"},
                                                {GCO_FACE, "face"},
                                                {GCO_BREP, "brep"},
                                                {GCO_OPEN_BREP, "brep"},
                                                {GCO_FSOL, "fsol"},
                                                {GCO_PSOL, "psol"},
                                                {GCO_CSOL, "csol"},
                                                {GCO_CYLINDER, "cylinder"},
                                                {GCO_CONE, "cone"},
                                                {GCO_SPHERE, "sphere"},
                                                {GCO_TORUS, "torus"},
                                                {GCO_DETAIL, "detail"},
                                                {GCO_DITTO, "ditto"},
                                                {GCO_DIMENSION2, "dimension2"},
                                                {GCO_XHATCH, "xhatch"},
                                                {GCO_CST, "cst"},
                                                {GCO_CONSTRAINT, "constraint"},
                                                {GCO_SKETCH, "sketch"},
                                                {GCO_EXPRESSION, "expression"},
                                                {GCO_COMP_CRV, "comp_crv"},
                                                {GCO_GROUP, "group"},
                                                {GCO_VIEW_3D, "3d view"},
                                                {GCO_FSOL2, "fsol2"},
                                                {GCO_MATERIAL, "material"}};
  for (auto [code, word] : names) EXPECT_STREQ(gco_entity_kind_word(code), word) << code;
}

TEST(TypeTable, RowsAndUnsupportedCodes) {
  // These codes have no row at all, which differs from a row whose slot_copy is false. The three
  // lists in this test together cover each code from 0 to 49 once, so a new code has to move
  // between them.
  for (int t : {5, 12, 17, 18, 19, 20, 21, 43, 49, -1, 255})
    EXPECT_EQ(gco_entity_type_info(t), nullptr) << t;
  EXPECT_STREQ(gco_entity_kind_word(46), "3d view");
  EXPECT_STREQ(gco_entity_kind_word(26), "brep");
  EXPECT_STREQ(gco_entity_kind_word(0), "redundant");
  for (int t : {11, 14, 15, 26, 27, 30, 0}) EXPECT_FALSE(gco_entity_type_info(t)->slot_copy) << t;
  for (int t : {1,  2,  3,  4,  6,  7,  8,  9,  10, 13, 16, 22, 23, 24, 25, 28, 29,
                31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 45, 46, 47, 48})
    EXPECT_TRUE(gco_entity_type_info(t)->slot_copy) << t;
}

TEST(SlotCopy, DetailAndGroup) {
  gco_block src = make_block(6);
  const int members[4] = {2, 3, 4, 5};
  const int d = add_entity(src, 35, create_detail(2700, 4, members));
  const int g = add_entity(src, 45, create_detail(2701, 3, members));
  // Status and parent get unusual values to show that they are carried over verbatim. The parent
  // index is not adjusted to the target block.
  src.slots[d].status = 7;
  src.slots[d].parent = 3;
  src.slots[d].relations = create_relations(1700, 1, 4, 'x', 5);
  add_text_attribute(src.slots, d, 1001, "TAG", "detail");

  gco_block dst = make_block(6);
  ASSERT_EQ(copy_gco_data_entity(src.slots, d, dst.slots, 0), 0);
  ASSERT_EQ(copy_gco_data_entity(src.slots, g, dst.slots, 1), 0);
  // copy_gco_data_entity receives bare slot arrays and cannot raise the count, so it is set by
  // hand to make both slots part of the block.
  dst.count = 2;
  EXPECT_EQ(dst.slots[0].status, 7);
  EXPECT_EQ(dst.slots[0].parent, 3);
  EXPECT_NE(dst.slots[0].relations, src.slots[d].relations);
  EXPECT_EQ(dst.slots[0].relations->items[0].kind, 'x');
  auto *dd = static_cast<gco_detail *>(dst.slots[0].body);
  ASSERT_NE(dd, src.slots[d].body);
  EXPECT_EQ(dd->type, 35);
  EXPECT_EQ(dd->nmembers, 4);
  EXPECT_EQ(dd->members[3], 5);
  EXPECT_EQ(dst.slots[0].attributes->items[0].key, 1001);

  auto *gd = static_cast<gco_detail *>(dst.slots[1].body);
  EXPECT_EQ(gd->type, 45);
  EXPECT_EQ(gd->nmembers, 3);
  int alloc = -1;
  // No attribute was added to the source group, yet its copy reports an allocation count of 3,
  // equal to its member count.
  get_num_alloc_attribute(dst.slots, 1, &alloc);
  EXPECT_EQ(alloc, 3);

  free_gco_block(&src);
  // The copies own everything they hold.
  EXPECT_EQ(dd->members[0], 2);
  free_gco_block(&dst);
}

TEST(SlotCopy, UnsupportedTypesKeepWhatWasCopied) {
  FILE *log = std::tmpfile();
  // The unsupported type message is read from progress_file, not from stdout, so a temporary file
  // takes the place of a capture.
  progress_file = log;
  error_switch = 1;
  gco_block src = make_block(4);
  gco_block dst = make_block(4);
  const int types[] = {11, 14, 15, 26, 27, 30};
  for (int t : types) {
    src.count = 0;
    const int id = add_entity(src, t);
    add_int_attribute(src.slots, id, 5, "five", 5);
    // The copy fails at the body, after header and attributes have reached the target slot. The
    // partial result belongs to the target, which is why count is set to 1 before that block is
    // freed.
    EXPECT_EQ(copy_gco_data_entity(src.slots, id, dst.slots, 0), -1) << t;
    ASSERT_NE(dst.slots[0].header, nullptr);
    EXPECT_EQ(dst.slots[0].header->type, t);
    ASSERT_NE(dst.slots[0].attributes, nullptr);
    dst.count = 1;
    free_gco_block(&dst);
    // Freeing leaves a block without slots, so both blocks are rebuilt before the next type is
    // tried.
    dst = make_block(4);
    free_gco_block(&src);
    src = make_block(4);
  }
  // The global must stop pointing at the log before it is closed. The rewind that follows is also
  // what allows reading from a stream that was just written.
  progress_file = nullptr;
  std::rewind(log);
  char line[200] = {};
  // Just the first line is read, so the text is checked for type 11, the first in the list.
  ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
  EXPECT_NE(std::string(line).find("Error in copy gco_data entity - unsupported type 11"),
            std::string::npos);
  std::fclose(log);
  free_gco_block(&src);
  free_gco_block(&dst);
}

TEST(Detail, FormsAndCopy) {
  // Two forms build empty bodies without further arguments: -2 gives a group of type 45 and 0 a
  // detail of type 35. Neither allocates a member array, and copying keeps that pointer null.
  gco_detail *g = create_detail(-2);
  EXPECT_EQ(g->type, 45);
  EXPECT_EQ(g->members, nullptr);
  gco_detail *e = create_detail(0);
  EXPECT_EQ(e->type, 35);
  gco_detail *c = copy_detail(&e);
  EXPECT_EQ(c->nmembers, 0);
  EXPECT_EQ(c->members, nullptr);
  testing::internal::CaptureStdout();
  gco_detail *bad = create_detail(3);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("%GCO_ERR% 2 in Function [create_detail]"),
            std::string::npos);
  for (gco_detail **p : {&g, &e, &c, &bad}) {
    free_detail(p);
    EXPECT_EQ(*p, nullptr);
  }
}

} // namespace
