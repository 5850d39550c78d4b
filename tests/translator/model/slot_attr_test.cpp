/*
 * Tests the attribute records that hang on the slots of a gco_block, from adding and look-up to
 * deletion and merging, and the colour conversion built beside them. The fixture gives each
 * SlotAttr test a fresh block of four slots, reached through s(). Results are read in three ways:
 * return codes, the list fields themselves, and message text. Messages with the %GCO_ERR% mark are
 * captured from stdout, while the shell printers write to the global progress_file, which
 * progress_text() redirects for the length of one call.
 */
#include "gco.h"
#include "rk_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

namespace {

class SlotAttr : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so no test goes on with a block
    // that has no slots. TearDown still runs.
    ASSERT_EQ(grow_gco_block(&block, 4), 0);
    for (int i = 0; i < 4; ++i) {
      block.slots[i].status = 0;
      // Slot 2 alone gets type 13, the design entity; the others get 25. get_block_source_code
      // therefore has exactly one slot to ask.
      block.slots[i].header = create_entity_header(601, i == 2 ? 13 : 25, 0, 0, 0, 0, 0);
    }
    block.count = 4;
  }
  void TearDown() override {
    free_gco_block(&block);
    // progress_text() clears this itself, but an exception out of body() would jump past that and
    // leave the global set for the next test.
    progress_file = nullptr;
  }
  // Progress-file text written by the shell printers during body().
  std::string progress_text(const std::function<void()> &body) {
    FILE *f = std::tmpfile();
    progress_file = f;
    error_switch = warning_switch = 1;
    body();
    // Detached before the file is read and closed, so no later printer can write to a closed
    // stream.
    progress_file = nullptr;
    std::string text;
    // C requires a reposition between writing and reading the same stream, and reading has to
    // start from the first byte anyway.
    std::rewind(f);
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
  gco_block block{nullptr, 0, 0, 10};
  // Reads block.slots at each call instead of keeping a pointer, so it stays right if the array is
  // moved.
  gco_data *s() { return block.slots; }
};

// Slot 0 ends up with four rows: 0 and 1 are ints under key 7, 2 is text under key 8, 3 is a
// double under key 7. The typed getters match key and value type together, so the int getter stops
// at row 0 and the double getter passes over rows 0 and 1.
TEST_F(SlotAttr, AddAndLookUpByKey) {
  // The value itself is the return value, so "not found" looks the same as a stored -1.
  EXPECT_EQ(get_int_attribute(s(), 0, 7), -1); // no list at all
  int row = 5;
  EXPECT_EQ(find_attribute(s(), 0, 7, &row), -1);
  EXPECT_EQ(add_int_attribute(s(), 0, 7, "seven", 70), 0);
  EXPECT_EQ(add_int_attribute(s(), 0, 7, "seven again", 71), 0); // adding never replaces
  EXPECT_EQ(add_text_attribute(s(), 0, 8, "eight", "viii"), 0);
  EXPECT_EQ(add_double_attribute_k_u(s(), 0, 7, "seven d", 7.5, ATTR_KNOWN), 0);
  EXPECT_EQ(s()[0].attributes->count, 4);
  EXPECT_EQ(get_int_attribute(s(), 0, 7), 70);
  double d = 0;
  EXPECT_EQ(get_double_attribute(s(), 0, 7, &d), 0);
  EXPECT_EQ(d, 7.5);
  // Key 8 exists but holds text, which counts as not found for a double.
  EXPECT_EQ(get_double_attribute(s(), 0, 8, &d), -1);

  // The search begins at the row after the one passed in, so -1 is needed to include row 0. The
  // calls then yield 0, 1 and 3.
  row = -1;
  std::vector<int> rows;
  while (find_next_attribute(s(), 0, 7, &row) == 0) rows.push_back(row);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(row, 3); // unchanged on the final -1
  // Row 1 was added without a flag argument and defaults to ATTR_UNKNOWN; row 3 was given
  // ATTR_KNOWN.
  EXPECT_EQ(s()[0].attributes->items[1].known, ATTR_UNKNOWN);
  EXPECT_EQ(s()[0].attributes->items[3].known, ATTR_KNOWN);
}

TEST_F(SlotAttr, ArrayValues) {
  const int ints[3] = {4, 5, 6};
  ASSERT_EQ(add_int_arr_attribute_k_u(s(), 1, 20, "arr", 3, ints, ATTR_UNKNOWN), 0);
  int out[5] = {};
  // n goes in as the capacity of out and comes back as the number of values, here 5 and then 3.
  int n = 5;
  EXPECT_EQ(get_int_attribute_values(s(), 1, 0, &n, out), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(out[2], 6);
  n = 2;
  // Cleared so that a write past the stated capacity of 2 would show up as a 6 here.
  out[2] = 0;
  EXPECT_EQ(get_int_attribute_values(s(), 1, 0, &n, out), -1);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(get_int_attribute_values(s(), 1, 1, &n, out), -1); // no such row

  const double ds[2] = {1.5, 2.5};
  ASSERT_EQ(add_double_arr_attribute_k_u(s(), 1, 21, "darr", 2, ds, ATTR_KNOWN), 0);
  const double more[4] = {9, 8, 7, 6};
  // Replacing the values may change their number: the row grows from 2 doubles to 4.
  EXPECT_EQ(set_double_attribute_values(s(), 1, 1, 4, more), 0);
  EXPECT_EQ(s()[1].attributes->items[1].value_count, 4);
  EXPECT_EQ(s()[1].attributes->items[1].values[3].d, 6);
  EXPECT_EQ(set_double_attribute_values(s(), 1, 0, 1, more), -1); // wrong type

  testing::internal::CaptureStdout();
  EXPECT_EQ(add_int_arr_attribute_k_u(s(), 1, 22, "neg", -4, ints, ATTR_KNOWN), -1);
  EXPECT_EQ(resize_attribute_values(s(), 1, 0, -1, 'i'), -1);
  EXPECT_EQ(resize_attribute_values(s(), 1, 0, 40000, 'i'), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("%GCO_ERR%"), std::string::npos);
  // Only the rows for keys 20 and 21 remain, so the refused add with count -4 left nothing behind.
  EXPECT_EQ(s()[1].attributes->count, 2);
}

TEST_F(SlotAttr, TextValues) {
  const char *two[2] = {"alpha", "beta"};
  ASSERT_EQ(add_text_attribute_k_u(s(), 0, 30, "texts", "x", ATTR_UNKNOWN), 0);
  // The null entry must be stored as null, neither read as a string nor turned into an empty one.
  const char *four[4] = {"a", "bb", nullptr, "dddd"};
  EXPECT_EQ(set_text_attribute_values(s(), 0, 0, 2, two), 0);
  EXPECT_EQ(set_text_attribute_values(s(), 0, 0, 4, four), 0);
  // This reference is read again after the next call, which works because that call changes the
  // values of the row and does not add or remove rows.
  const attribute &a = s()[0].attributes->items[0];
  ASSERT_EQ(a.value_count, 4);
  EXPECT_STREQ(a.values[1].t, "bb");
  EXPECT_EQ(a.values[2].t, nullptr);
  EXPECT_STREQ(a.values[3].t, "dddd");
  const char *one[1] = {"z"};
  EXPECT_EQ(set_text_attribute_values(s(), 0, 0, 1, one), 0); // shrinks, frees the rest
  EXPECT_EQ(a.value_count, 1);
  EXPECT_STREQ(a.values[0].t, "z");

  char *copies[3] = {};
  int n = 3;
  EXPECT_EQ(get_text_attribute_values(s(), 0, 0, &n, copies), 0);
  EXPECT_EQ(n, 1);
  EXPECT_STREQ(copies[0], "z");
  // Compares pointers, not text: the caller receives its own copy and has to free it. With n at 1,
  // copies[0] is the only one.
  EXPECT_NE(copies[0], a.values[0].t);
  std::free(copies[0]);
}

TEST_F(SlotAttr, NameTagExpandNumAlloc) {
  EXPECT_EQ(get_name_attribute_copy(s(), 0), nullptr);
  char buf[8];
  EXPECT_EQ(copy_name_attribute(s(), 0, buf, sizeof buf), -1);
  EXPECT_EQ(add_tag_name_attribute(s(), 0, "bracket-assembly"), 0);
  // A second name is refused with -2, apart from the general -1, and the first name stays.
  EXPECT_EQ(add_tag_name_attribute(s(), 0, "other"), -2);
  char *name = get_name_attribute_copy(s(), 0);
  EXPECT_STREQ(name, "bracket-assembly");
  std::free(name);
  const attribute &tag = s()[0].attributes->items[0];
  EXPECT_EQ(tag.known, ATTR_KNOWN);
  EXPECT_STREQ(tag.name, "TAG");

  // The buffer size bounds the copy: cut, terminated, nothing beyond.
  char small[9];
  std::memset(small, '#', sizeof small);
  // A size of 6 leaves room for five characters, "brack", and the terminator in small[5]. small[6]
  // must keep its '#'.
  EXPECT_EQ(copy_name_attribute(s(), 0, small, 6), 0);
  EXPECT_STREQ(small, "brack");
  EXPECT_EQ(small[6], '#');
  char big[64];
  EXPECT_EQ(copy_name_attribute(s(), 0, big, sizeof big), 0);
  EXPECT_STREQ(big, "bracket-assembly");
  // Size 0 cannot even hold the terminator and fails; size 1 succeeds with an empty string.
  EXPECT_EQ(copy_name_attribute(s(), 0, big, 0), -1);
  char one[1] = {'#'};
  EXPECT_EQ(copy_name_attribute(s(), 0, one, 1), 0);
  EXPECT_EQ(one[0], '\0');

  // A cut never splits a UTF-8 character ("Ma\u00dfe": the sharp s is 2 bytes).
  add_tag_name_attribute(s(), 1,
                         "Ma\xc3\x9f"
                         "e");
  // The name is five bytes: M, a, c3, 9f, e. Four bytes of buffer leave room for three, which
  // would end on c3 alone, so the copy backs up to "Ma". Five bytes of buffer leave room for four
  // and the whole character fits.
  char three[4];
  EXPECT_EQ(copy_name_attribute(s(), 1, three, 4), 0);
  EXPECT_STREQ(three, "Ma");
  char five[5];
  EXPECT_EQ(copy_name_attribute(s(), 1, five, 5), 0);
  EXPECT_STREQ(five, "Ma\xc3\x9f");

  EXPECT_EQ(add_expand_node_attribute(s(), 0), 0);
  // Repeating the call succeeds without adding a row, unlike the name, where a repeat returns -2.
  EXPECT_EQ(add_expand_node_attribute(s(), 0), 0);
  int row = -1, hits = 0;
  while (find_next_attribute(s(), 0, 30001, &row) == 0) ++hits;
  EXPECT_EQ(hits, 1);
  EXPECT_STREQ(s()[0].attributes->items[1].values[0].t, "IS_EXPANDED_NODE");

  // A slot without this record reports success and 0. Starting v at -1 shows that the 0 was really
  // written.
  int v = -1;
  EXPECT_EQ(get_num_alloc_attribute(s(), 0, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(set_num_alloc_attribute(s(), 0, 12), 0);
  EXPECT_EQ(set_num_alloc_attribute(s(), 0, 14), 0);
  EXPECT_EQ(get_num_alloc_attribute(s(), 0, &v), 0);
  EXPECT_EQ(v, 14);
  // The second set replaced 12 by 14 in place, so the rows are the tag, the expand mark and one
  // allocation record.
  EXPECT_EQ(s()[0].attributes->count, 3);
}

TEST_F(SlotAttr, KnownFlagMessages) {
  const int one = 1;
  const double d = 1;
  const std::string text = progress_text([&] {
    EXPECT_EQ(add_int_attribute_k_u(s(), 0, 5, "n", 1, 'x'), -1);
    EXPECT_EQ(add_text_attribute_k_u(s(), 0, 5, "n", "t", 'y'), -1);
    EXPECT_EQ(add_double_attribute_k_u(s(), 0, 5, "n", 1.0, 'z'), -1);
    EXPECT_EQ(add_int_arr_attribute_k_u(s(), 0, 5, "n", 1, &one, 0), -1);
    EXPECT_EQ(add_double_arr_attribute_k_u(s(), 0, 5, "n", 1, &d, 'K'), -1);
  });
  // The flag is checked before a list is created, so five refused adds leave the slot without one.
  EXPECT_EQ(s()[0].attributes, nullptr);
  // Each of the five functions must name itself in its message. On a mismatch the whole captured
  // text is printed.
  for (const char *line :
       {"ERROR: Invalid 'unknown' flag supplied 'x'", "     :  Must be ATTR_UNKNOWN or ATTR_KNOWN",
        "     :  (in add_int_attribute_k_u)\n", "     :  (in add_text_attribute_k_u'\n",
        "     :  (in add_double_attribute_k_u)\n", "     :  (in add_int_arr_attribute_k_u)\n",
        "     :  (in add_double_arr_attribute_k_u)\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

TEST_F(SlotAttr, SheetKeysAndSourceCode) {
  add_int_attribute(s(), 1, 22002, "other", 4);
  add_int_attribute(s(), 1, 22003, "number", 2);
  add_double_attribute_k_u(s(), 1, 22006, "width", 420.0, 'u');
  add_double_attribute_k_u(s(), 1, 22009, "nope", 1.0, 'u');
  // Keys 22002 and 22009 are both stored on this slot, yet the sheet getters refuse them: they go
  // by the key before they look at the list.
  EXPECT_EQ(get_sheet_int_attribute(s(), 1, 22002), -1);
  EXPECT_EQ(get_sheet_int_attribute(s(), 1, 22003), 2);
  double d = 0;
  EXPECT_EQ(get_sheet_double_attribute(s(), 1, 22006, &d), 0);
  EXPECT_EQ(d, 420.0);
  EXPECT_EQ(get_sheet_double_attribute(s(), 1, 22009, &d), -1);

  int code = -7;
  EXPECT_EQ(get_block_source_code(&block, &code), -1); // design slot 2 has no list
  add_int_attribute(s(), 2, 30313, "code", 24);
  add_int_attribute(s(), 2, 30313, "code", 34); // the last one counts
  EXPECT_EQ(get_block_source_code(&block, &code), 0);
  EXPECT_EQ(code, 34);

  // Only the first design entity is asked.
  gco_block b2{nullptr, 0, 0, 10};
  grow_gco_block(&b2, 2);
  b2.slots[0].header = create_entity_header(601, 13, 0, 0, 0, 0, 0);
  b2.slots[1].header = create_entity_header(601, 13, 0, 0, 0, 0, 0);
  b2.count = 2;
  add_int_attribute(b2.slots, 1, 30313, "code", 5);
  // Slot 0 gets an unrelated record, so the miss comes from the absent key 30313 and not from an
  // absent list.
  add_int_attribute(b2.slots, 0, 1, "x", 5);
  EXPECT_EQ(get_design_source_code(b2.slots, 2, &code), -1);
  // TearDown frees only the fixture's block.
  free_gco_block(&b2);
}

TEST_F(SlotAttr, DeleteAndMerge) {
  // Key 1 has the fixed mask layout: a one-value int under it is refused.
  testing::internal::CaptureStdout();
  EXPECT_EQ(add_int_attribute(s(), 3, 1, "a", 1), -1);
  testing::internal::GetCapturedStdout();
  add_int_attribute(s(), 3, 3, "a", 1);
  // delete_attribute takes a row number, not a key. The list has one row, so row 1 is past its
  // end.
  EXPECT_EQ(delete_attribute(s(), 3, 1), -1);
  EXPECT_EQ(delete_attribute(s(), 3, 0), 0);
  ASSERT_NE(s()[3].attributes, nullptr); // empty, not missing
  EXPECT_EQ(s()[3].attributes->count, 0);
  EXPECT_EQ(s()[3].attributes->items, nullptr);
  int row;
  EXPECT_EQ(find_attribute(s(), 3, 3, &row), -1);

  attribute_list *mine = create_attributes(1900, 1, 9, 'u', "nine", 'i', 1, 9);
  EXPECT_EQ(merge_entity_attributes(s(), 3, mine), 0); // appends to the empty list
  EXPECT_EQ(merge_entity_attributes(s(), 2, mine), 0); // replaces the missing one
  // Merging copies the records even where the slot had no list, which is why one list can be
  // merged twice and then freed by its owner.
  EXPECT_NE(s()[2].attributes, mine);
  EXPECT_EQ(get_int_attribute(s(), 3, 9), 9);
  EXPECT_EQ(get_int_attribute(s(), 2, 9), 9);
  free_attributes(&mine); // still the caller's

  // The keys are now 9, 4, 5, 4, 6, 4. Deleting key 4 removes rows 1, 3 and 5 and must keep the
  // rest in order: 9, 5, 6.
  for (int k : {4, 5, 4, 6, 4}) add_int_attribute(s(), 3, k, "k", k);
  EXPECT_EQ(delete_attributes_by_key(s(), 3, 4), 0);
  const attribute_list *l = s()[3].attributes;
  ASSERT_EQ(l->count, 3);
  EXPECT_EQ(l->items[0].key, 9);
  EXPECT_EQ(l->items[1].key, 5);
  EXPECT_EQ(l->items[2].key, 6);
  EXPECT_EQ(delete_attributes_by_key(s(), 0, 4), 0); // no list
}

TEST_F(SlotAttr, BadSlotIdsAreReported) {
  testing::internal::CaptureStdout();
  int row;
  EXPECT_EQ(find_attribute(s(), -1, 1, &row), -1);
  EXPECT_EQ(add_int_attribute(s(), -3, 1, "a", 1), -1);
  // A missing slot array is refused in the same way as a negative slot number.
  EXPECT_EQ(add_int_attribute(nullptr, 0, 1, "a", 1), -1);
  EXPECT_EQ(merge_entity_attributes(s(), -1, nullptr), -1);
  EXPECT_EQ(delete_attribute(s(), -1, 0), -1);
  EXPECT_EQ(get_int_attribute(s(), -2, 1), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("%GCO_ERR% 5 in Function [find_attribute]"), std::string::npos);
  EXPECT_NE(out.find("%GCO_ERR% 5 in Function [add_int_attribute]"), std::string::npos);
}

TEST_F(SlotAttr, FixedLayoutKeysAreNotBuiltFromTypedArrays) {
  // Keys 1 and 2 hold a mask and a mixed int/double record: a plain array
  // of ints or doubles cannot fill them and must never be read as one.
  const int ints[8] = {20, 7, 1, 2, 3, 4, 5, 6};
  const double ds[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  testing::internal::CaptureStdout();
  EXPECT_EQ(add_int_arr_attribute_k_u(s(), 0, 1, "mask", 2, ints, ATTR_UNKNOWN), -1);
  EXPECT_EQ(add_int_arr_attribute_k_u(s(), 0, 2, "fixed", 8, ints, ATTR_UNKNOWN), -1);
  EXPECT_EQ(add_double_arr_attribute_k_u(s(), 0, 2, "fixed", 8, ds, ATTR_UNKNOWN), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "%GCO_ERR% 2 in Function [add_int_arr_attribute_k_u]"),
            std::string::npos);
  EXPECT_EQ(s()[0].attributes, nullptr);
}

TEST_F(SlotAttr, NumAllocNeverOverwritesAString) {
  add_text_attribute(s(), 0, 50704, "NUM_ALLOC", "odd");
  // Key 50704 is the one the setter uses, but the record found there holds text, so the call fails
  // instead of putting a number in it.
  EXPECT_EQ(set_num_alloc_attribute(s(), 0, 3), -1);
  EXPECT_STREQ(s()[0].attributes->items[0].values[0].t, "odd");
}

// ---- colours ---------------------------------------------------------------

TEST_F(SlotAttr, ColourAttribute) {
  int sys = -1, val = -1;
  EXPECT_EQ(get_colour_attribute(s(), 0, &sys, &val), -1);
  EXPECT_EQ(get_colour_attribute(s(), -1, &sys, &val), -1);
  EXPECT_EQ(add_colour_attribute(s(), 0, 100, 0x123456), 0);
  // A slot takes one colour; a second is refused with -2 and the first pair is still read back
  // below.
  EXPECT_EQ(add_colour_attribute(s(), 0, 0, 5), -2);
  EXPECT_EQ(get_colour_attribute(s(), 0, &sys, &val), 0);
  EXPECT_EQ(sys, 100);
  EXPECT_EQ(val, 0x123456);
  const attribute &a = s()[0].attributes->items[0];
  EXPECT_STREQ(a.name, "COLOUR");
  EXPECT_EQ(a.known, ATTR_UNKNOWN);
  add_int_attribute(s(), 1, 5, "x", 1);
  EXPECT_EQ(add_colour_attribute(s(), 1, 1, 4), 0);
  EXPECT_EQ(s()[1].attributes->count, 2);

  // A COLOUR record of another value type is passed over for the 'i' one.
  add_text_attribute(s(), 3, 1002, "COLOUR", "red");
  // Row 0 is text under the same key, so the getter must go on to row 1 and read the pair as
  // system 1, value 2.
  const int pair[2] = {1, 2};
  add_int_arr_attribute_k_u(s(), 3, 1002, "COLOUR", 2, pair, ATTR_UNKNOWN);
  EXPECT_EQ(get_colour_attribute(s(), 3, &sys, &val), 0);
  EXPECT_EQ(sys, 1);
  EXPECT_EQ(val, 2);
}

// One conversion: the input pair, the expected return code and the expected components from 0 to
// 1.
struct ColourCase {
  int system, value, result;
  double r, g, b;
};

TEST(Colour, Conversion) {
  const double h = 0.784, m = 0.569;
  // System 100 packs the components into bytes: 0xFF8000 gives 255/255, 128/255 and 0. In systems
  // 0 and 1 the value 0 fails with -1, while numbers beyond the defined colours, such as 66, -3 or
  // 126, succeed as black.
  const ColourCase cases[] = {
      {100, 0x00FF00, 0, 0, 1, 0},
      {100, 0xFF8000, 0, 1, 128 / 255.0, 0},
      {0, 0, -1, 0, 0, 0},
      {0, 66, 0, 0, 0, 0},
      {0, -3, 0, 0, 0, 0},
      {0, 1, 0, 1, 1, 1},
      {0, 4, 0, 0.7451, 0.7451, 0.7451},
      {0, 11, 0, h, 0, 0},
      {0, 27, 0, 1.0, 0.96, 0.7},
      {0, 40, 0, h, h, h},
      {0, 57, 0, h, m, m},
      {0, 65, 0, 0, m, 0},
      {1, 0, -1, 0, 0, 0},
      {1, 3, 0, 0, 1, 0},
      {1, 20, 0, 0.5, 0.5, 1.0},
      {1, 21, 0, 1 / 15.0, 0, 0},
      {1, 110, 0, 0, 0.5, 1.0},
      {1, 111, 0, 0, 0.125, 0.05},
      {1, 125, 0, 1 / 3.0, 1 / 3.0, 1.0},
      {1, 126, 0, 0, 0, 0},
  };
  for (const ColourCase &c : cases) {
    // No expected component is -1, so an output left unwritten is noticed. The cases that fail
    // must also set black.
    double r = -1, g = -1, b = -1;
    EXPECT_EQ(convert_gco_colour(c.system, c.value, &r, &g, &b), c.result)
        << c.system << "/" << c.value;
    EXPECT_NEAR(r, c.r, 1e-12) << c.system << "/" << c.value;
    EXPECT_NEAR(g, c.g, 1e-12) << c.system << "/" << c.value;
    EXPECT_NEAR(b, c.b, 1e-12) << c.system << "/" << c.value;
  }
}

TEST_F(SlotAttr, UnsupportedColourSystemWarns) {
  double r = 9, g = 9, b = 9;
  const std::string text =
      progress_text([&] { EXPECT_EQ(convert_gco_colour(7, 1, &r, &g, &b), -1); });
  // An unsupported system leaves the outputs alone, unlike value 0 in a known system, which sets
  // them to black.
  EXPECT_EQ(r, 9);
  EXPECT_NE(text.find("colour system currently unsupported"), std::string::npos) << text;
  EXPECT_NE(text.find("colour will be ignored"), std::string::npos) << text;
}

TEST(Colour, SplitRgb) {
  int rgb[3];
  split_rgb_colour(0x12AB7F, rgb);
  EXPECT_EQ(rgb[0], 0x12);
  EXPECT_EQ(rgb[1], 0xAB);
  EXPECT_EQ(rgb[2], 0x7F);
  // Shifting this value right by 16 gives 0x7FFF, or 32767; the expected 255 shows that the bits
  // above the red byte are masked off.
  split_rgb_colour(0x7FFFFFFF, rgb);
  EXPECT_EQ(rgb[0], 255);
}

} // namespace
