// String lists and the routines that split texts into them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rk_containers.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Copies a list into a vector, so that the tests can compare its whole content and order at once.
// They cover adding, removing, joining and sorting, then the routines that split a text into a
// list. Those routines differ in two ways that matter to callers: whether the list is emptied
// first, and whether empty items are kept.
std::vector<std::string> items(const Generic_String_List &list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.getCount(); ++i) out.push_back(list.getItem(i));
  return out;
}

using Items = std::vector<std::string>;

} // namespace

TEST(StringList, OrderedOwnedItems) {
  Generic_String_List list;
  EXPECT_EQ(list.join(" "), nullptr);
  char word[] = "b";
  list.addItem(word);
  word[0] = 'z';
  list.addItem("c");
  list.addFirst("a");
  EXPECT_EQ(items(list), (Items{"a", "b", "c"}));
  EXPECT_EQ(list.getItem(3), nullptr);
  EXPECT_EQ(list.getItem(-1), nullptr);
  EXPECT_EQ(list.setItem(1, "B"), 1);
  EXPECT_EQ(list.setItem(3, "x"), 0);
  EXPECT_EQ(list.indexOf("B"), 1);
  EXPECT_EQ(list.indexOf("b"), -1);
  EXPECT_EQ(list.removeLast(), 1);
  EXPECT_EQ(list.removeFirst(), 1);
  EXPECT_EQ(items(list), Items{"B"});
  // With one item left, both ends have to name the same node.
  EXPECT_EQ(list.head, list.tail);
  list.clear();
  EXPECT_EQ(list.removeFirst(), 0);
  EXPECT_EQ(list.removeLast(), 0);
  list.addItem("again");
  EXPECT_EQ(list.getCount(), 1);
  CaptureStdout();
  list.print();
  EXPECT_EQ(GetCapturedStdout(), "again  \n");
}

TEST(StringList, JoinsKeepWordsWhole) {
  Generic_String_List list;
  list.addItem("a");
  list.addItem("c d");
  EXPECT_STREQ(list.join(" "), "\"a\" \"c d\"");
  EXPECT_STREQ(list.join(nullptr), "\"a\"\"c d\"");
  EXPECT_STREQ(list.joinPlain(","), "a,c d");
  // join quotes every item, joinPlain none, and this one only those that contain a blank.
  EXPECT_STREQ(list.joinQuotingBlanks(" "), "a \"c d\"");
}

TEST(StringList, Sorts) {
  Generic_String_List list;
  for (const char *t : {"b", "a", "c"}) list.addItem(t);
  list.sortAlpha(1);
  EXPECT_EQ(items(list), (Items{"a", "b", "c"}));
  list.sortAlpha(0);
  EXPECT_EQ(items(list), (Items{"c", "b", "a"}));
  Generic_String_List numbers;
  for (const char *t : {"2", "10", "1"}) numbers.addItem(t);
  // The flag works the other way round than in sortAlpha: 1 puts the largest number first and 0
  // the smallest.
  numbers.sortNumeric(1);
  EXPECT_EQ(items(numbers), (Items{"10", "2", "1"}));
  numbers.sortNumeric(0);
  EXPECT_EQ(items(numbers), (Items{"1", "2", "10"}));
}

TEST(Splitting, SeparatorsAndEmptyItems) {
  Generic_String_List list;
  list.addItem("old");
  // The earlier item "old" is gone afterwards, because this routine replaces the content.
  split_string_to_list(",a,,b,", &list, ',');
  EXPECT_EQ(items(list), (Items{"a", "b"}));
  // The empty item after the last separator is left out here, whereas the append variant below
  // adds it and gets five items.
  split_keep_empty(",a,,b,", &list, ',');
  EXPECT_EQ(items(list), (Items{"", "a", "", "b"}));
  list.clear();
  split_append_keep_empty(",a,,b,", &list, ',');
  EXPECT_EQ(items(list), (Items{"", "a", "", "b", ""}));
  // Even an empty text adds one empty item, so the count goes from 5 to 6.
  split_append_keep_empty("", &list, ',');
  EXPECT_EQ(list.getCount(), 6);
  split_append_keep_empty("x,y", &list, ',');
  EXPECT_EQ(list.getCount(), 8);
  list.clear();
  // The bytes 0x01 and 0xE9 are dropped from the items, whereas the variant ending in _all keeps
  // such bytes.
  split_string_to_list("wo\x01rd,\xe9x", &list, ',');
  EXPECT_EQ(items(list), (Items{"word", "x"}));
  split_append_keep_empty_all("\xe9,\t", &list, ',');
  EXPECT_EQ(items(list), (Items{"word", "x", "\xe9", "\t"}));
  split_string_to_list(nullptr, &list, ',');
  EXPECT_EQ(list.getCount(), 0);
}

TEST(Splitting, WordsLinesAndPaths) {
  Generic_String_List list;
  // A blank between quotes does not split, even when the quote opens inside a word, and the quotes
  // stay in the item.
  split_words_quoted("  one \"two three\"  x\"y z\" ", &list);
  EXPECT_EQ(items(list), (Items{"one", "\"two three\"", "x\"y z\""}));
  // Only the line feed separates, so the carriage return stays on the item.
  split_lines("l1\r\n\nl2\n", &list);
  EXPECT_EQ(items(list), (Items{"l1\r", "l2"}));
  split_path("c:\\dir\\\\sub/file.txt", &list);
  EXPECT_EQ(items(list), (Items{"c:", "dir", "sub", "file.txt"}));
  // Here the bytes 0x01 and 0xE9 separate words. The literal is split because "\x01c" would be
  // read as one longer hex escape.
  EXPECT_EQ(make_word_list(&list,
                           " a\tb\x01"
                           "c  d\xe9"),
            &list);
  EXPECT_EQ(items(list), (Items{"a", "b", "c", "d"}));
  EXPECT_EQ(make_word_list(nullptr, "x"), nullptr);
}
