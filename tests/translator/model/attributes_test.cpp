/*
 * Exercises relation lists and attribute lists: building them from form codes, copying, editing,
 * freeing and refusing bad input. The constructors take a numeric form first, and that form
 * decides which arguments follow and in what layout. Lists belong to the test that made them and
 * are released through the address of the caller's pointer. Misuse tests run their calls inside
 * capture_errors, so they can check the return value and, where it matters, search the printed
 * report. sample_list supplies one list of mixed value kinds to the creation and copy tests.
 */
#include "gco.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>

namespace {

// Redirects stdout while body runs and returns what was printed. GoogleTest allows one stdout
// capture at a time, so calls must not be nested. The message of an expectation that fails inside
// body lands in the returned text too, though the failure still counts.
std::string capture_errors(const std::function<void()> &body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

TEST(Relations, CreateForms) {
  relation_list *empty = create_relations(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->items, nullptr);
  free_relations(&empty);
  EXPECT_EQ(empty, nullptr);

  // Form 1700 reads a count, then a first, kind, second triple per relation: 10, 'a', 11 fills
  // items[0] and 20, 'b', 21 fills items[1].
  relation_list *a = create_relations(1700, 2, 10, 'a', 11, 20, 'b', 21);
  ASSERT_EQ(a->count, 2);
  EXPECT_EQ(a->items[1].kind, 'b');
  EXPECT_EQ(a->items[1].first, 20);
  EXPECT_EQ(a->items[1].second, 21);

  const int seconds[3] = {1, 2, 3};
  // Form 1703 shares one first and one kind among the relations and takes the seconds from an
  // array, giving 7-r-1, 7-r-2 and 7-r-3.
  relation_list *c = create_relations(1703, 3, 7, 'r', seconds);
  ASSERT_EQ(c->count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->items[i].kind, 'r');
    EXPECT_EQ(c->items[i].first, 7);
    EXPECT_EQ(c->items[i].second, i + 1);
  }
  relation_list *z = create_relations(1703, 0, 7, 'r', seconds);
  EXPECT_EQ(z->count, 0);
  EXPECT_EQ(z->items, nullptr);

  relation_list *copy = copy_relations(&c);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->items, c->items);
  // memcmp covers any padding inside the structs as well, so the copy has to match byte for byte.
  EXPECT_EQ(std::memcmp(copy->items, c->items, sizeof(relation) * 3), 0);
  relation_list *zc = copy_relations(&z);
  EXPECT_EQ(zc->count, 0);
  for (relation_list **l : {&a, &c, &z, &copy, &zc}) free_relations(l);
}

TEST(Relations, Misuse) {
  relation_list *none = nullptr;
  EXPECT_NE(capture_errors([&] {
              EXPECT_EQ(copy_relations(&none), nullptr);
            }).find("%GCO_ERR% 1 in Function [copy_relations]"),
            std::string::npos);
  EXPECT_NE(capture_errors([&] { free_relations(&none); }).find("[free_relations]"),
            std::string::npos);
  EXPECT_NE(capture_errors([&] {
              EXPECT_EQ(create_relations(1702, 1), nullptr);
            }).find("%GCO_ERR% 2 in Function [create_relations]"),
            std::string::npos);
  // Counts from a file are checked before anything is allocated or written.
  EXPECT_NE(capture_errors([&] {
              EXPECT_EQ(create_relations(1701, -4, nullptr), nullptr);
            }).find("%GCO_ERR% 2"),
            std::string::npos);
  capture_errors([&] { EXPECT_EQ(create_relations(1703, 40000, 1, 'r', nullptr), nullptr); });
  // A count of 2 is acceptable elsewhere, so here the missing array is what gets refused.
  capture_errors([&] { EXPECT_EQ(create_relations(1703, 2, 1, 'r', nullptr), nullptr); });
}

// Form 1900 lists, per attribute, key, letter, name, value type, value count and then the values.
// Key 1 is special: its two values are a bit count and a mask, and 20 bits take 20/8 + 1 = 3
// bytes. Key 2 mixes types, with doubles in slots 2 and 4 and ints in the others, so the literals
// must keep those types. The caller frees the list.
attribute_list *sample_list() {
  const unsigned char mask[3] = {0xff, 0x0f, 0x01};
  return create_attributes(1900, 5,
                           /* key */ 1001, 'k', "TAG", 't', 2, "part", "second",
                           /* key */ 1, 'u', "view", 't', 2, 20, mask,
                           /* key */ 2, 'u', "fixed", 'i', 8, 1, 2, 3.5, 4, 5.5, 6, 7, 8,
                           /* key */ 7, 'u', "floats", 'f', 2, 0.5, 1.25,
                           /* key */ 8, 'u', "shorts", 's', 3, 1, -2, 3);
}

TEST(Attributes, CreateFormsAndValues) {
  attribute_list *list = sample_list();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 5);
  EXPECT_STREQ(list->items[0].values[1].t, "second");
  EXPECT_EQ(list->items[0].known, ATTR_KNOWN);
  EXPECT_EQ(list->items[1].values[0].i, 20);
  EXPECT_EQ(list->items[1].values[1].mask[1], 0x0f);
  EXPECT_EQ(list->items[2].values[2].d, 3.5);
  EXPECT_EQ(list->items[2].values[7].i, 8);
  EXPECT_EQ(list->items[3].values[0].f, 0.5f);
  EXPECT_EQ(list->items[4].values[1].s, -2);

  const char *texts[2] = {"x", nullptr};
  const double ds[2] = {1.5, -2.5};
  const char cs[1] = {'q'};
  // Form 1902 has the layout of 1900 except that each attribute's values come from one array. A
  // null name is stored as an empty string, as a null text value is.
  attribute_list *arr = create_attributes(1902, 3, 5, 'u', nullptr, 't', 2, texts, 6, 'u', "d", 'd',
                                          2, ds, 9, 'k', "c", 'c', 1, cs);
  ASSERT_NE(arr, nullptr);
  EXPECT_STREQ(arr->items[0].name, "");
  EXPECT_STREQ(arr->items[0].values[1].t, ""); // null string becomes empty
  EXPECT_EQ(arr->items[1].values[1].d, -2.5);
  EXPECT_EQ(arr->items[2].values[0].c, 'q');

  attribute_list *deep = create_attributes(1901, list->count, list->items);
  ASSERT_NE(deep, nullptr);
  EXPECT_NE(deep->items[0].values[0].t, list->items[0].values[0].t);
  EXPECT_STREQ(deep->items[0].values[0].t, "part");
  for (attribute_list **l : {&list, &arr, &deep}) free_attributes(l);
}

TEST(Attributes, NameCut) {
  const std::string n79(79, 'a'), n80(79, 'b');
  // n80 holds 79 characters like n79, and the added Z makes 80. The stored name keeps the first
  // 79, so the Z is dropped while n79 fits whole.
  const std::string long80 = n80 + "Z";
  attribute_list *list =
      create_attributes(1900, 2, 3, 'u', n79.c_str(), 'i', 1, 1, 4, 'u', long80.c_str(), 'i', 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list->items[0].name), n79);
  EXPECT_EQ(std::string(list->items[1].name), n80);
  EXPECT_EQ(list->items[1].values, nullptr);
  free_attributes(&list);
}

TEST(Attributes, CopyDeepMaskAndEmpty) {
  attribute_list *list = sample_list();
  attribute_list *copy = copy_attributes(&list);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->count, 5);
  const attribute &m = copy->items[1];
  // For key 1 the letter 't' does not mean strings: slot 0 is the bit count and slot 1 the mask.
  EXPECT_EQ(m.value_type, 't');
  EXPECT_EQ(m.values[0].i, 20);
  ASSERT_NE(m.values[1].mask, list->items[1].values[1].mask);
  EXPECT_EQ(std::memcmp(m.values[1].mask, list->items[1].values[1].mask, 3), 0);
  EXPECT_EQ(copy->items[2].values[4].d, 5.5); // key 2 keeps its doubles
  free_attributes(&list);
  // The copy outlives its source: every string and the mask are its own.
  EXPECT_STREQ(copy->items[0].values[1].t, "second");
  EXPECT_EQ(copy->items[1].values[1].mask[2], 0x01);

  attribute_list *empty = create_attributes(0);
  attribute_list *ec = copy_attributes(&empty);
  ASSERT_NE(ec, nullptr);
  EXPECT_EQ(ec->count, 0);
  for (attribute_list **l : {&copy, &empty, &ec}) free_attributes(l);

  attribute_list *none = nullptr;
  EXPECT_NE(capture_errors([&] {
              EXPECT_EQ(copy_attributes(&none), nullptr);
            }).find("%GCO_ERR% 1 in Function [copy_attributes]"),
            std::string::npos);
}

TEST(Attributes, ModifyModes) {
  attribute_list *list =
      create_attributes(1900, 2, 10, 'u', "a", 'i', 1, 1, 11, 'u', "b", 't', 1, "bee");
  // Appending a list to itself: the originals, then copies of them.
  modify_attributes(&list, 'c', &list);
  // The source length has to be fixed before appending starts, since source and target are the
  // same list: 2 becomes 4 and stops there.
  ASSERT_EQ(list->count, 4);
  EXPECT_EQ(list->items[2].key, 10);
  EXPECT_EQ(list->items[3].key, 11);
  EXPECT_NE(list->items[3].values[0].t, list->items[1].values[0].t);

  // The source attribute lies inside the array being extended, so its contents must survive any
  // move of that array.
  modify_attributes(&list, 'e', &list->items[0]);
  ASSERT_EQ(list->count, 5);
  EXPECT_EQ(list->items[4].key, 10);

  // Mode 'g' removes every attribute with the given key, not just the first: key 10 sits at
  // positions 0, 2 and 4, which leaves the two entries with key 11.
  attribute_list *same = modify_attributes(&list, 'g', 10);
  EXPECT_EQ(same, list);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->items[0].key, 11);
  modify_attributes(&list, 'g', 11);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);

  attribute_list *other = create_attributes(1900, 1, 12, 'k', "c", 'd', 1, 2.0);
  modify_attributes(&list, '=', &other);
  ASSERT_EQ(list->count, 1);
  EXPECT_NE(list, other);
  modify_attributes(&list, '=', &list); // replacing by itself keeps a valid copy
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->items[0].values[0].d, 2.0);

  attribute_list *none = nullptr;
  // A refused change returns the target pointer as it was passed in, so a non-null result is no
  // proof of success. The codes 3, 7 and 1 are looked up in the joint output without tying each to
  // one call.
  const std::string out = capture_errors([&] {
    EXPECT_EQ(modify_attributes(&list, 'x', 0), list);
    EXPECT_EQ(modify_attributes(&list, 'c', &none), list);
    EXPECT_EQ(modify_attributes(&list, 'e', static_cast<attribute *>(nullptr)), list);
    EXPECT_EQ(modify_attributes(&none, 'g', 3), nullptr);
    EXPECT_EQ(modify_attributes(&none, 'c', &list), nullptr);
  });
  EXPECT_NE(out.find("%GCO_ERR% 3 in Function [modify_attributes]"), std::string::npos);
  EXPECT_NE(out.find("%GCO_ERR% 7 in Function [modify_attributes]"), std::string::npos);
  EXPECT_NE(out.find("%GCO_ERR% 1 in Function [modify_attributes]"), std::string::npos);
  EXPECT_EQ(list->count, 1);
  free_attributes(&list);
  free_attributes(&other);
}

TEST(Attributes, BadCountsFromFileAreRefused) {
  const std::string out = capture_errors([] {
    EXPECT_EQ(create_attributes(1900, -1), nullptr);
    EXPECT_EQ(create_attributes(1900, 40000), nullptr);
    EXPECT_EQ(create_attributes(1900, 1, 5, 'u', "n", 'i', -3), nullptr);
    EXPECT_EQ(create_attributes(1900, 1, 5, 'u', "n", 'i', 70000), nullptr);
    EXPECT_EQ(create_attributes(1900, 1, 5, 'u', "n", 'x', 1, 1), nullptr);
    // Key 1 with three values and, on the next line, key 2 with two are refused for their counts;
    // the accepted key 2 records in these tests hold eight.
    EXPECT_EQ(create_attributes(1900, 1, 1, 'u', "mask", 't', 3, 8, nullptr), nullptr);
    EXPECT_EQ(create_attributes(1900, 1, 2, 'u', "fixed", 'i', 2, 1, 2), nullptr);
    EXPECT_EQ(create_attributes(1900, 1, 1, 'u', "mask", 't', 2, -9, nullptr), nullptr);
    EXPECT_EQ(create_attributes(1905, 0), nullptr);
  });
  EXPECT_NE(out.find("%GCO_ERR% 2 in Function [create_attributes]"), std::string::npos);

  // The reader's building blocks check the same way.
  capture_errors([] {
    EXPECT_EQ(gco_attribute_list_alloc(-2, "get_attributes"), nullptr);
    attribute a{};
    EXPECT_EQ(gco_attribute_alloc_values(&a, -1, "get_attributes"), -1);
    EXPECT_EQ(a.values, nullptr);
    a.key = 1;
    EXPECT_EQ(gco_attribute_alloc_values(&a, 1, "get_attributes"), 0);
    EXPECT_EQ(gco_attribute_set_mask(&a, 12, nullptr, "get_attributes"), -1); // one slot
    // This releases what the attribute holds and not the struct itself, which is on the stack and
    // is filled again below.
    free_attribute(&a);
    EXPECT_EQ(gco_attribute_alloc_values(&a, 2, "get_attributes"), 0);
    EXPECT_EQ(gco_attribute_set_mask(&a, -1, nullptr, "get_attributes"), -1);
    EXPECT_EQ(gco_attribute_set_mask(&a, 16, nullptr, "get_attributes"), 0);
    // The size is bits / 8 + 1, so a multiple of 8 gets one extra byte: 12 gives 2 and 16 gives 3.
    // Dividing first keeps the largest int in range: 268435455 + 1.
    EXPECT_EQ(gco_mask_byte_count(12), 2);
    EXPECT_EQ(gco_mask_byte_count(16), 3);
    EXPECT_EQ(gco_mask_byte_count(0x7fffffff), 268435456L); // no int overflow
    a.values[1].mask[2] = 0xAB;                             // all three bytes are there
    free_attribute(&a);
    EXPECT_EQ(a.values, nullptr);
  });
}

TEST(Attributes, KeyTwoNeverHoldsStringsWhateverItsLetter) {
  // The fixed record keeps ints and doubles in its slots even under the
  // letter 't': copies, appends and frees must not treat them as strings.
  attribute_list *list =
      create_attributes(1900, 1, 2, 'u', "fixed", 't', 8, 1, 2, 3.5, 4, 5.5, 6, 7, 8);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->items[0].values[1].i, 2);
  EXPECT_EQ(list->items[0].values[4].d, 5.5);
  attribute_list *copy = copy_attributes(&list);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->items[0].values[2].d, 3.5);
  EXPECT_EQ(copy->items[0].values[7].i, 8);
  modify_attributes(&copy, 'e', &list->items[0]);
  ASSERT_EQ(copy->count, 2);
  EXPECT_EQ(copy->items[1].values[0].i, 1);

  // The slot borrows copy and stands in for a block of one entity, so index 0 is its valid entity
  // index. Freeing copy at the end also ends the slot's use.
  gco_data slot{0, -1, nullptr, nullptr, copy, nullptr};
  char *texts[8] = {};
  int n = 8;
  EXPECT_EQ(get_text_attribute_values(&slot, 0, 0, &n, texts), -1);
  EXPECT_EQ(texts[0], nullptr);
  const char *one[1] = {"x"};
  EXPECT_EQ(set_text_attribute_values(&slot, 0, 0, 1, one), -1);
  EXPECT_EQ(copy->items[0].values[4].d, 5.5);
  free_attributes(&list);
  free_attributes(&copy);
}

TEST(Attributes, KeyOneShortRecordsNeverReadAMask) {
  // A key-1 record with a single slot (no mask) copies and frees safely.
  attribute a{};
  a.key = 1;
  a.value_type = 't';
  ASSERT_EQ(gco_attribute_alloc_values(&a, 1, "test"), 0);
  // Slot 0 reads as a bit count of 500, which would call for 500/8 + 1 = 63 mask bytes. Copy and
  // free must look at value_count first, because slot 1 does not exist.
  a.values[0].i = 500;
  attribute_list *list = create_attributes(1901, 1, &a);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->items[0].value_count, 1);
  free_attributes(&list);
  free_attribute(&a);
}

} // namespace
