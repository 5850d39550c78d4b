// Block buffers, float buffer, sets, lists and owned strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rk_containers.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Pins down the growing buffers, sets, linked lists and owned string of rk_containers.h, including
// block edges and the exact text of their dumps. The tests fill a container past the end of a
// block or empty it, then read it back by index. Adds, sets and removals report 1 when they took
// effect and 0 when they did not. Reading past the end gives a marker that depends on the kind:
// -1, 0 or null. Arrays from toArray belong to the caller, who frees them.
TEST(IntMedBuffer, BlockOf250ThenSecondBlockFreedByRemoveLast) {
  Generic_Int_Med_Buffer buffer;
  for (int i = 0; i < 250; ++i) ASSERT_EQ(buffer.addValue(i * 3), 1);
  // Exactly 250 values fit the first block; a second block appears only with the next add.
  EXPECT_EQ(buffer.first, buffer.last);
  EXPECT_EQ(buffer.first->next, nullptr);
  ASSERT_EQ(buffer.addValue(-7), 1);
  EXPECT_NE(buffer.first, buffer.last);
  EXPECT_EQ(buffer.first->next, buffer.last);
  EXPECT_EQ(buffer.getValue(250), -7);
  EXPECT_EQ(buffer.getValue(249), 747);
  // The -1 for an index past the end looks like a stored -1, so only getCount can tell the two
  // apart.
  EXPECT_EQ(buffer.getValue(251), -1);
  unsigned block = 9, slot = 9;
  // Index 250 is block 250 / 250 = 1, slot 250 % 250 = 0. Both variables start at 9 to show that
  // the call writes them.
  buffer.locate(250, &block, &slot);
  EXPECT_EQ(block, 1u);
  EXPECT_EQ(slot, 0u);

  // The removed value was alone in the second block, so that block goes too, and the first becomes
  // the last again with no next block.
  EXPECT_EQ(buffer.removeLast(), 1);
  EXPECT_EQ(buffer.getCount(), 250u);
  EXPECT_EQ(buffer.first, buffer.last);
  EXPECT_EQ(buffer.first->next, nullptr);
  EXPECT_EQ(buffer.getValue(250), -1);
  // Appending again makes a fresh second block.
  ASSERT_EQ(buffer.addValue(11), 1);
  EXPECT_EQ(buffer.getValue(250), 11);
}

TEST(IntMedBuffer, SearchSetArrayAndClear) {
  Generic_Int_Med_Buffer buffer;
  EXPECT_EQ(buffer.toArray(), nullptr);
  EXPECT_EQ(buffer.removeLast(), 0);
  for (int v : {4, 2, 4, 9}) buffer.addValue(v);
  EXPECT_EQ(buffer.contains(9), 1);
  EXPECT_EQ(buffer.contains(5), 0);
  EXPECT_EQ(buffer.countOf(4), 2);
  EXPECT_EQ(buffer.setValue(1, 8), 1);
  // Index 4 equals the count: setValue changes existing values only and does not append.
  EXPECT_EQ(buffer.setValue(4, 8), 0);
  int *array = buffer.toArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[0], 4);
  EXPECT_EQ(array[1], 8);
  EXPECT_EQ(array[3], 9);
  free(array);
  buffer.clear();
  EXPECT_EQ(buffer.getCount(), 0u);
  EXPECT_EQ(buffer.first, nullptr);
  // Removing the only value clears the buffer.
  buffer.addValue(1);
  EXPECT_EQ(buffer.removeLast(), 1);
  EXPECT_EQ(buffer.first, nullptr);
}

TEST(IntMedBuffer, ProcessWideInstanceIsUsable) {
  // The instance is shared by the whole process and may already hold values, so the test works
  // from the current count and takes its own value off again.
  unsigned before = generic_int_med_buffer.getCount();
  generic_int_med_buffer.addValue(42);
  EXPECT_EQ(generic_int_med_buffer.getValue(before), 42);
  generic_int_med_buffer.removeLast();
}

TEST(BlockBuffers, Dumps) {
  Generic_Int_Med_Buffer med;
  Generic_Int_Big_Buffer big;
  Generic_Char_Big_Buffer text;
  CaptureStdout();
  med.print();
  big.print();
  text.print();
  // An empty buffer prints its EMPTY line and then still prints the heading.
  EXPECT_EQ(GetCapturedStdout(),
            "Generic_Int_Med_Buffer - EMPTY\nGeneric_Int_Med_Buffer = \n"
            "Generic_Int_Big_Buffer - EMPTY\nGeneric_Int_Big_Buffer = \n"
            "Generic_Char_Big_Buffer - EMPTY\nGeneric_Char_Big_Buffer = \n");
  // 251 values reach into the second block, so the dump has to show an entry [1][0]; the first
  // number is the block and the second the slot.
  for (int i = 0; i < 251; ++i) med.addValue(i);
  text.addItem("ab");
  CaptureStdout();
  text.print();
  EXPECT_EQ(GetCapturedStdout(), "Generic_Char_Big_Buffer = \n\t[0][0] = [ab]\n");
  CaptureStdout();
  med.print();
  std::string dump = GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this tests how the dump
  // begins.
  EXPECT_EQ(dump.rfind("Generic_Int_Med_Buffer = \n\t[0][0] = [0]\n", 0), 0u);
  EXPECT_NE(dump.find("\t[0][249] = [249]\n\t[1][0] = [250]\n"), std::string::npos);
}

TEST(IntBigBuffer, ThousandPerBlockAndTextInput) {
  Generic_Int_Big_Buffer buffer;
  for (int i = 0; i < 1000; ++i) buffer.addValue(i);
  EXPECT_EQ(buffer.first, buffer.last);
  buffer.addValue(1000);
  EXPECT_NE(buffer.first, buffer.last);
  EXPECT_EQ(buffer.getValue(1000), 1000);
  EXPECT_EQ(buffer.getValue(1001), -1);
  buffer.clear();
  // The empty item is skipped, the blank before 12 is accepted, and "x", which is no number, is
  // stored as 0, giving four values.
  buffer.addFromText("5,,-3, 12,x");
  ASSERT_EQ(buffer.getCount(), 4u);
  EXPECT_EQ(buffer.getValue(0), 5);
  EXPECT_EQ(buffer.getValue(1), -3);
  EXPECT_EQ(buffer.getValue(2), 12);
  EXPECT_EQ(buffer.getValue(3), 0);
  buffer.addFromText(nullptr);
  buffer.addFromText("");
  EXPECT_EQ(buffer.getCount(), 4u);
}

TEST(CharBigBuffer, OwnsCopiesAndSorts) {
  Generic_Char_Big_Buffer buffer;
  char word[] = "pear";
  EXPECT_EQ(buffer.addItem(word), 1);
  // The word was changed after it was added, so reading "pear" back shows that the buffer keeps
  // its own copy.
  word[0] = 'b';
  EXPECT_STREQ(buffer.getItem(0), "pear");
  EXPECT_EQ(buffer.addItem(nullptr), 0);
  EXPECT_EQ(buffer.getItem(1), nullptr);
  buffer.addItem("apple");
  buffer.addItem("\xe9t\xe9");
  buffer.addItem("fig");
  EXPECT_EQ(buffer.setItem(3, "kiwi"), 1);
  EXPECT_EQ(buffer.setItem(4, "x"), 0);
  // An argument of 1 sorts ascending and 0 descending. The byte 0xE9 is 233 unsigned, so it comes
  // after the letters.
  buffer.sort(1);
  EXPECT_STREQ(buffer.getItem(0), "apple");
  EXPECT_STREQ(buffer.getItem(1), "kiwi");
  EXPECT_STREQ(buffer.getItem(2), "pear");
  EXPECT_STREQ(buffer.getItem(3), "\xe9t\xe9"); // bytes compare unsigned
  buffer.sort(0);
  EXPECT_STREQ(buffer.getItem(0), "\xe9t\xe9");
  EXPECT_STREQ(buffer.getItem(3), "apple");
  EXPECT_EQ(buffer.removeLast(), 1);
  EXPECT_EQ(buffer.getCount(), 3u);
  for (int i = 0; i < 1500; ++i) buffer.addItem("x");
  // Three items were left, so the 1500 new ones end at index 3 + 1500 - 1 = 1502.
  EXPECT_STREQ(buffer.getItem(1502), "x");
  while (buffer.removeLast()) {
  }
  EXPECT_EQ(buffer.getCount(), 0u);
}

TEST(CharBigBuffer, PrefixSortComparesOnlyThePrefix) {
  Generic_Char_Big_Buffer buffer;
  for (const char *t : {"abz", "aby", "b", "a"}) buffer.addItem(t);
  // Only the first two bytes count, in ascending order; "a" ends sooner than "ab" and so comes
  // first.
  buffer.sortPrefix(2, 1);
  EXPECT_STREQ(buffer.getItem(0), "a");
  EXPECT_STREQ(buffer.getItem(3), "b");
  // "abz" and "aby" are equal on the prefix: both stand between, in either order.
  std::string middle = std::string(buffer.getItem(1)) + buffer.getItem(2);
  EXPECT_TRUE(middle == "abzaby" || middle == "abyabz") << middle;
}

TEST(FloatBuffer, BlocksUnsetMarkAndDump) {
  // Two values per block, so the third value opens a second block; the dump below also prints one
  // line per block.
  Generic_Float_Buffer buffer(2);
  EXPECT_EQ(buffer.clear(), 0);
  EXPECT_EQ(buffer.getValue(0), -1.0f);
  for (float v : {1.5f, 2.0f, 3.25f}) EXPECT_EQ(buffer.addValue(v), 1);
  EXPECT_EQ(buffer.getCount(), 3u);
  EXPECT_EQ(buffer.getValue(2), 3.25f);
  EXPECT_EQ(buffer.getValue(3), -1.0f);
  EXPECT_EQ(buffer.first->isFull(), 1);
  CaptureStdout();
  buffer.print();
  EXPECT_EQ(GetCapturedStdout(),
            "The list size is 3\nValues are ...\n1.500000  2.000000  \n3.250000  \n");
  float *array = buffer.toArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[1], 2.0f);
  free(array);
  EXPECT_EQ(buffer.clear(), 1);
  EXPECT_EQ(buffer.getCount(), 0u);
  // Clearing keeps the first block allocated, unlike the int buffer above, whose first pointer
  // becomes null.
  EXPECT_NE(buffer.first, nullptr);
  EXPECT_EQ(buffer.toArray(), nullptr);
}

TEST(FloatBuffer, TextConstructorAndDefaultBlock) {
  Generic_Float_Buffer buffer("0.5,-2,,7.25");
  EXPECT_EQ(buffer.blockSize, 1000);
  ASSERT_EQ(buffer.getCount(), 3u);
  EXPECT_EQ(buffer.getValue(1), -2.0f);
  for (int i = 0; i < 2000; ++i) buffer.addValue(static_cast<float>(i));
  // The text supplied indexes 0 to 2, so loop value i stands at index i + 3, and index 1002 holds
  // 999.
  EXPECT_EQ(buffer.getValue(1002), 999.0f);
  EXPECT_EQ(buffer.getValue(2002), 1999.0f);
}

TEST(UIntList, SetWithRange) {
  Generic_UInt_List set;
  EXPECT_EQ(set.getFirstBlockFlag(), 1);
  // An empty set reports the largest 32-bit value as its minimum and 0 as its maximum, a range
  // that holds no value.
  EXPECT_EQ(set.getMin(), 4294967295u);
  EXPECT_EQ(set.getMax(), 0u);
  EXPECT_EQ(set.addTo(7), 1);
  EXPECT_EQ(set.addTo(7), 0);
  set.addTo(5);
  set.addTo(9);
  EXPECT_EQ(set.getCount(), 3u);
  EXPECT_EQ(set.getMin(), 5u);
  EXPECT_EQ(set.getMax(), 9u);
  EXPECT_EQ(set.contains(100), 0);
  EXPECT_EQ(set.contains(9), 1);
  EXPECT_EQ(set.getValue(3), 0u);
  EXPECT_EQ(set.indexOf(9), 2);
  EXPECT_EQ(set.indexOf(4), -1);
  EXPECT_EQ(set.remove(9), 1);
  EXPECT_EQ(set.remove(9), 0);
  // Removing the largest value narrows the range to what is left, here 5 to 7.
  EXPECT_EQ(set.getMax(), 7u);
  CaptureStdout();
  set.print();
  EXPECT_EQ(GetCapturedStdout(), "7, 5, \n");
}

TEST(UIntList, RemovalFromFullFirstBlockMovesItsValuesBehind) {
  Generic_UInt_List set;
  // The first 1000 values fill one block and 1000 to 1004 go into a second.
  for (uint32_t v = 0; v < 1005; ++v) ASSERT_EQ(set.addTo(v), 1);
  ASSERT_NE(set.first->next, nullptr);
  EXPECT_EQ(set.remove(3), 1);
  EXPECT_EQ(set.getCount(), 1004u);
  // Taking 3 out of the full first block moves that block behind the second, so indexes 0 to 4 now
  // hold 1000 to 1004 and insertion order is lost.
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(set.getValue(i), 1000 + i);
  EXPECT_EQ(set.getValue(5), 0u);
  // The moved values start at index 5 with 0, 1, 2; as 3 is gone, index 8 holds 4, and 999 ends up
  // at 1003.
  EXPECT_EQ(set.getValue(8), 4u);
  EXPECT_EQ(set.getValue(1003), 999u);
  EXPECT_EQ(set.contains(3), 0);
  EXPECT_EQ(set.getMin(), 0u);
  EXPECT_EQ(set.getMax(), 1004u);
  // The last block is found again, so adds go behind the moved values.
  set.addTo(5000);
  EXPECT_EQ(set.getValue(1004), 5000u);
}

TEST(CharList, HolesAndIndexing) {
  Generic_Char_List list;
  EXPECT_EQ(list.clear(), 0);
  EXPECT_EQ(list.addTo(nullptr), 0);
  for (const char *t : {"one", "two", "three"}) EXPECT_EQ(list.addTo(t), 1);
  EXPECT_EQ(list.addTo("two"), 0);
  EXPECT_EQ(list.remove("two"), 1);
  EXPECT_EQ(list.remove("two"), 0);
  EXPECT_EQ(list.getCount(), 2u);
  // getItem skips the hole left by "two" and counts held items only, while indexOf reports the
  // slot. The same text is therefore item 1 but index 2.
  EXPECT_STREQ(list.getItem(1), "three");
  EXPECT_EQ(list.indexOf("three"), 2);
  EXPECT_EQ(list.getItem(2), nullptr);
  EXPECT_EQ(list.addTo("four"), 1); // fills the hole
  EXPECT_EQ(list.indexOf("four"), 1);
  for (int i = 0; i < 30; ++i) list.addTo(std::to_string(i).c_str());
  // The hole is filled by now, so "0" takes slot 3 and "29" takes slot 3 + 29 = 32.
  EXPECT_EQ(list.indexOf("29"), 32);
  EXPECT_EQ(list.contains("17"), 1);
  EXPECT_EQ(list.clear(), 1);
  EXPECT_EQ(list.getCount(), 0u);
  EXPECT_NE(list.first, nullptr);
  EXPECT_EQ(list.first->next, nullptr);
}

TEST(CharList, DumpShowsHoles) {
  Generic_Char_List list;
  list.addTo("a");
  list.addTo("b");
  list.remove("a");
  CaptureStdout();
  list.print();
  std::string expected = " *0 b  ";
  // A block has 20 slots and the dump prints all of them: the hole, "b" and 18 unused ones, with "
  // *0 " for each slot without a text.
  for (int i = 2; i < 20; ++i) expected += " *0 ";
  EXPECT_EQ(GetCapturedStdout(), expected + "\n");
}

TEST(IntList, LinkedOperations) {
  // The empty item is skipped but the 0 is kept, which gives 3, 0, 8.
  Generic_Int_List list("3,0,,8");
  ASSERT_EQ(list.getCount(), 3);
  EXPECT_EQ(list.getValue(3), -1);
  EXPECT_EQ(list.countOf(0), 1);
  list.pushFront(-2);
  list.addValue(8);
  EXPECT_EQ(list.getValue(0), -2);
  EXPECT_EQ(list.countOf(8), 2);
  EXPECT_EQ(list.setValue(1, 4), 1);
  EXPECT_EQ(list.setValue(9, 4), 0);
  EXPECT_EQ(list.contains(4), 1);
  CaptureStdout();
  list.print();
  // A stored zero is printed as " *0 ", the other values as plain numbers.
  EXPECT_EQ(GetCapturedStdout(), "-2  \n4  \n *0 \n8  \n8  \n");
  EXPECT_EQ(list.popFront(), 1);
  EXPECT_EQ(list.removeLast(), 1);
  EXPECT_EQ(list.getCount(), 3);
  // With the first and last nodes gone the list is 4, 0, 8, and the tail pointer has to follow.
  EXPECT_EQ(list.last->value, 8);
  int *array = list.toArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[0], 4);
  free(array);
  list.clear();
  EXPECT_EQ(list.countOf(0), 0);
  EXPECT_EQ(list.popFront(), 0);
  EXPECT_EQ(list.removeLast(), 0);
  EXPECT_EQ(list.toArray(), nullptr);
}

TEST(ShortBuffer, CountsPastSixteenBits) {
  Generic_Short_Buffer buffer;
  // 70000 is beyond what a 16-bit counter holds; it would wrap to 70000 - 65536 = 4464.
  for (int i = 0; i < 70000; ++i) ASSERT_EQ(buffer.addValue(static_cast<int16_t>(i % 100)), 1);
  EXPECT_EQ(buffer.getCount(), 70000u);
  EXPECT_EQ(buffer.getValue(32768), 68);
  EXPECT_EQ(buffer.getValue(69999), 99);
  EXPECT_EQ(buffer.getValue(70000), -1);
  EXPECT_EQ(buffer.countOf(5), 700);
  EXPECT_EQ(buffer.removeLast(), 1);
  EXPECT_EQ(buffer.getCount(), 69999u);
  // Here clear returns 0 although values were held, where the float buffer returns 1; the count
  // shows that it took effect.
  EXPECT_EQ(buffer.clear(), 0);
  EXPECT_EQ(buffer.getCount(), 0u);
}

TEST(ShortBuffer, SignedValuesDumpedUnsigned) {
  Generic_Short_Buffer buffer;
  buffer.addValue(-1);
  buffer.pushFront(0);
  buffer.addValue(7);
  EXPECT_EQ(buffer.getValue(1), -1);
  CaptureStdout();
  buffer.print();
  // Only the dump treats values as unsigned: -1 prints as 65535, while getValue still returns -1.
  EXPECT_EQ(GetCapturedStdout(), " *0 \n65535  \n7  \n");
  EXPECT_EQ(buffer.popFront(), 1);
  EXPECT_EQ(buffer.getValue(0), -1);
}

TEST(GenericString, TruncateCompareAndBuild) {
  Generic_String s("abcdef");
  // The size includes the terminator: 6 characters and 1.
  EXPECT_EQ(s.size, 7u);
  // A length beyond the text is refused with -1, while cutting at exactly its length is allowed
  // and changes nothing.
  EXPECT_EQ(s.truncate(7), -1);
  EXPECT_EQ(s.truncate(6), 0);
  EXPECT_STREQ(s.text(), "abcdef");
  EXPECT_EQ(s.truncate(3), 0);
  EXPECT_STREQ(s.text(), "abc");
  EXPECT_EQ(s.size, 4u);
  EXPECT_EQ(s.length(), 3u);

  Generic_String a, b;
  // Two strings without text do not compare as equal, which would be 0.
  EXPECT_EQ(Generic_String::compare(a, b), -1);
  EXPECT_EQ(a.isEmpty(), 1);
  EXPECT_EQ(a.length(), 0u);
  a.append("x");
  EXPECT_STREQ(a.text(), "x");
  EXPECT_EQ(a.size, 2u);
  a.appendNumber(-42);
  EXPECT_STREQ(a.text(), "x-42");
  a.append(nullptr);
  b.assign(a);
  EXPECT_EQ(Generic_String::compare(a, b), 0);
  b.assign("X-43");
  // 'x' (0x78) is greater than 'X' (0x58), so the case decides before the digits are reached.
  EXPECT_EQ(Generic_String::compare(a, b), 1);
  b.toLower();
  EXPECT_STREQ(b.getText(), "x-43");
  b.format("%s=%d", "n", 5);
  EXPECT_STREQ(b.text(), "n=5");
  b.format(nullptr);
  EXPECT_EQ(b.isEmpty(), 1);
  Generic_String none(nullptr);
  a.assign(none);
  EXPECT_EQ(a.text(), nullptr);
  a.assign("long enough text");
  // The source lies inside the string's own text, so it has to be read before that text is
  // released. The result has 11 characters and therefore size 12.
  a.assign(a.text() + 5); // a tail of its own text
  EXPECT_STREQ(a.text(), "enough text");
  EXPECT_EQ(a.size, 12u);
  a.assign(static_cast<const char *>(nullptr));
  EXPECT_EQ(a.size, 0u);
}
