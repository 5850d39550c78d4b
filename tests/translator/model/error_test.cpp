/*
 * Pins down the error printer's exact output, the answers of the two pointer checks and the
 * behaviour of a linked list of ints. Both checks take the address of a record pointer and return
 * 0 or -1, but with different senses: check_gco_pointer gives 0 for a pointer it accepts, while
 * check_null_structure gives 0 for a record that is missing or empty. The list test is one long
 * sequence, so each step depends on the contents left by those before it.
 */
#include "gco.h"

#include <gtest/gtest.h>

namespace {

TEST(GcoError, PrinterFormat) {
  testing::internal::CaptureStdout();
  print_gco_error(6, "create_point");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n%GCO_ERR% 6 in Function [create_point]\n"
            " [MALLOC / REALLOC RETURNED A NULL POINTER]\n");
  const char *texts[] = {"NO ERROR FOUND",
                         "BAD OBJECT TYPE",
                         "BAD ARGUMENT SENT TO CREATELIB",
                         "BAD ARGUMENT SENT TO MODIFYLIB",
                         "BAD ARGUMENT SENT TO COPYLIB",
                         "BAD GCO POINTER FOUND",
                         "MALLOC / REALLOC RETURNED A NULL POINTER",
                         "NULL POINTER"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(gco_error_text(i), texts[i]);
}

TEST(GcoCheck, PointerCodes) {
  entity_header h{};
  entity_header *hp = &h;
  entity_header *none = nullptr;
  EXPECT_EQ(check_gco_pointer(17, &hp), 0);
  EXPECT_EQ(check_gco_pointer(11, &hp), -1);
  EXPECT_EQ(check_gco_pointer(47, &hp), -1);
  EXPECT_EQ(check_gco_pointer(46, &hp), 0);
  EXPECT_EQ(check_gco_pointer(17, &none), -1);
  EXPECT_EQ(check_gco_pointer(17, static_cast<entity_header **>(nullptr)), -1);
}

TEST(GcoCheck, NullStructure) {
  attribute one{};
  attribute_list list{3, nullptr};
  attribute_list *lp = &list;
  EXPECT_EQ(check_null_structure(GCO_OBJ_ATTRIBUTES, &lp), 0); // count but no items
  list.items = &one;
  EXPECT_EQ(check_null_structure(GCO_OBJ_ATTRIBUTES, &lp), -1);
  list.count = 0;
  EXPECT_EQ(check_null_structure(GCO_OBJ_ATTRIBUTES, &lp), 0);

  entity_header h{};
  entity_header *hp = &h;
  EXPECT_EQ(check_null_structure(GCO_OBJ_HEADER, &hp), 0);
  h.type = 25;
  EXPECT_EQ(check_null_structure(GCO_OBJ_HEADER, &hp), -1);

  // This local struct stands in for a design record, with the type first and the name after it.
  // For code 13 the name alone decides whether the record counts as empty.
  struct {
    int type;
    const char *name;
  } design{13, nullptr};
  auto *dp = &design;
  EXPECT_EQ(check_null_structure(13, &dp), 0);
  design.name = "d";
  EXPECT_EQ(check_null_structure(13, &dp), -1);
  // For code 4 the same record counts as filled merely because its pointer is not null.
  EXPECT_EQ(check_null_structure(4, &dp), -1);
  EXPECT_EQ(check_null_structure(1, &dp), -1); // a point is never empty
  decltype(dp) nodp = nullptr;
  EXPECT_EQ(check_null_structure(4, &nodp), 0);

  testing::internal::CaptureStdout();
  // An unknown code also returns 0, so only the printed error tells it apart from an empty record.
  EXPECT_EQ(check_null_structure(99, &dp), 0);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("%GCO_ERR% 1 in Function [check_null_structure]"),
      std::string::npos);
}

TEST(IntList, AppendPrependGetSet) {
  gco_int_list *list = nullptr;
  ASSERT_EQ(int_list_create(&list), 1);
  EXPECT_EQ(int_list_count(list), 0);
  // An index out of range gives -1, which a caller cannot tell from a stored -1.
  EXPECT_EQ(int_list_get(list, 0), -1);
  EXPECT_EQ(int_list_append(list, 5), 1);
  EXPECT_EQ(list->head, list->tail);
  EXPECT_EQ(int_list_prepend(list, 4), 1);
  EXPECT_EQ(int_list_append(list, 5), 1);
  EXPECT_EQ(int_list_count(list), 3);
  EXPECT_EQ(int_list_get(list, 0), 4);
  EXPECT_EQ(int_list_get(list, 2), 5);
  EXPECT_EQ(int_list_get(list, 3), -1);
  EXPECT_EQ(int_list_get(list, -1), -1);
  EXPECT_EQ(int_list_count_value(list, 5), 2);
  // The list 4, 5, 5 becomes 4, 9, 5. Index 3 is one past the end, so setting it fails and adds no
  // node.
  EXPECT_EQ(int_list_set(list, 1, 9), 1);
  EXPECT_EQ(int_list_set(list, 3, 9), 0);
  EXPECT_EQ(int_list_get(list, 1), 9);

  // Removing the last node of 4, 9, 5 must move the tail back to the 9 and cut its link.
  EXPECT_EQ(int_list_pop_back(list), 1);
  EXPECT_EQ(list->tail->value, 9);
  EXPECT_EQ(list->tail->next, nullptr);
  EXPECT_EQ(int_list_pop_front(list), 1);
  EXPECT_EQ(int_list_get(list, 0), 9);
  EXPECT_EQ(int_list_pop_back(list), 1); // one node: head and tail go
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(int_list_pop_back(list), 0);
  EXPECT_EQ(int_list_pop_front(list), 0);
  EXPECT_EQ(int_list_prepend(list, 1), 1); // prepend to empty sets the tail too
  EXPECT_EQ(list->tail, list->head);

  // Clearing leaves a list that can be appended to at once.
  int_list_clear(&list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(int_list_count(list), 0);
  int_list_append(list, 3);
  int_list_free_chain(list);
}

} // namespace
