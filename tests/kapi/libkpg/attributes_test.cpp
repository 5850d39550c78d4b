// Attribute lists, the reserved viewer names and typed properties.
#include "kpg.h"
#include "kapi/libkpg/kpg_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fresh fixture object serves each test, so no test sees the attributes another one left in the
// list. A test that needs a second list creates and frees it itself, because TearDown frees this
// one alone.
class Attributes : public testing::Test {
 protected:
  // The list is created after freshKit, so nothing the fixture holds is older than that call.
  void SetUp() override {
    kpgtest::freshKit();
    list = kpgAttributeListCreate();
  }
  void TearDown() override { kpgAttributeListFree(list); }

  // The 1 asks for the name to be created when it is missing. Calling this helper therefore has a
  // side effect: a test that wants to prove a name is unknown must look it up with 0 instead.
  static kpgAttributeName *key(const char *name) { return kpgAttributeNameIntern(name, 1); }
  // Callers pass temporary strings that die at the end of the statement, then use the returned
  // pointer later. They depend on the interned text outliving the argument.
  static const char *value(const std::string &text) { return kpgStringIntern(text.c_str(), 1); }

  // A null attribute gives an empty vector, so a failed lookup shows up as a mismatch in the
  // caller's comparison and not as a crash.
  static std::vector<std::string> values(const kpgAttribute *a) {
    std::vector<std::string> out;
    for (int i = 0; a && i < a->count; i++) out.emplace_back(a->values[i]);
    return out;
  }
  // Names come out in array order, which is what the tests on addition order and reversal compare.
  // Unlike values(), this has no null check.
  static std::vector<std::string> names(const kpgAttributeList *l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->count; i++) out.emplace_back(l->attributes[i]->key->name);
    return out;
  }

  kpgAttributeList *list = nullptr;
};

// Forty new values after "red" make the attribute outgrow its first size. Adding may move the
// record, so the returned pointer has to replace the old one after each call; a pointer kept from
// an earlier call may be stale.
TEST_F(Attributes, ValuesAreUniqueAndKeepOrderAcrossGrowth) {
  kpgAttributeListAddValue(list, key("colour"), value("red"));
  kpgAttribute *a = kpgAttributeListAddValue(list, key("colour"), value("red"));
  EXPECT_EQ(a->count, 1);
  // A type of -1 is what a new attribute carries, and what it goes back to when it is emptied with
  // the create flag.
  EXPECT_EQ(a->type, -1);
  std::vector<std::string> expected = {"red"};
  for (int i = 0; i < 40; i++) {
    expected.push_back("v" + std::to_string(i));
    a = kpgAttributeListAddValue(list, key("colour"), value(expected.back()));
    // The list's entry follows the record wherever it moves.
    ASSERT_EQ(list->attributes[0], a);
  }
  EXPECT_EQ(values(a), expected);
  EXPECT_EQ(list->count, 1);
}

// Here the list's own array has to grow, not the value array of one attribute. Setting a value
// under a name that the list does not hold adds the attribute at the end.
TEST_F(Attributes, ListGrowsAndKeepsAdditionOrder) {
  std::vector<std::string> expected;
  for (int i = 0; i < 40; i++) {
    expected.push_back("attr" + std::to_string(i));
    kpgAttributeListSetValue(list, key(expected.back().c_str()), value("x"));
  }
  EXPECT_EQ(names(list), expected);
  EXPECT_STREQ(kpgAttributeListFind(list, "attr33")->values[0], "x");
}

// The lookup in the list runs first and the two intern lookups follow it, so they would notice if
// the search itself had interned the text. The string must not pass through key() or value() here.
TEST_F(Attributes, FindNeverCreates) {
  EXPECT_EQ(kpgAttributeListFind(list, "never interned"), nullptr);
  EXPECT_EQ(kpgAttributeNameIntern("never interned", 0), nullptr);
  EXPECT_EQ(kpgStringIntern("never interned", 0), nullptr);
  EXPECT_EQ(kpgAttributeListGetId(list), nullptr);
  // A zeroed struct serves as an empty list. It lives on the stack, so it is emptied with Clear
  // and not passed to Free. Setting its id also makes the id name known, so the next check covers
  // a list that lacks an attribute whose name exists.
  kpgAttributeList other = {};
  kpgAttributeListSetId(&other, "7");
  EXPECT_EQ(kpgAttributeListGetId(list), nullptr);
  EXPECT_STREQ(kpgAttributeListGetId(&other), "7");
  kpgAttributeListClear(&other);
}

// The create flag does not mean "find or add" without loss: an existing attribute keeps its place
// in the list but loses its values, flags and type. Code that wants to keep the contents must pass
// 0.
TEST_F(Attributes, GetAttributeWithCreateEmptiesExisting) {
  kpgAttributeListAddFlaggedValue(list, key("a"), value("1"));
  EXPECT_TRUE(kpgAttributeListIsFlagged(list, key("a")));
  kpgAttribute *a = kpgAttributeListGetAttribute(list, key("a"), 1);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->flags, 0u);
  EXPECT_EQ(a->type, -1);
  EXPECT_FALSE(kpgAttributeListIsFlagged(list, key("a")));
  EXPECT_FALSE(kpgAttributeListIsFlagged(list, nullptr));
  EXPECT_EQ(kpgAttributeListGetAttribute(list, key("b"), 0), nullptr);
  EXPECT_NE(kpgAttributeListGetAttribute(list, key("b"), 1), nullptr);
  // Two entries remain: "a", emptied but still listed, and "b", added by the call with 1. The call
  // with 0 for "b" added nothing.
  EXPECT_EQ(list->count, 2);
}

// Replacing one value by twenty needs more room, so the record may move, and the list's entry must
// be the pointer that came back.
TEST_F(Attributes, SetValuesReplacesAndGrows) {
  kpgAttributeListAddValue(list, key("k"), value("old"));
  std::vector<const char *> many;
  for (int i = 0; i < 20; i++) many.push_back(value("m" + std::to_string(i)));
  kpgAttribute *a = kpgAttributeListSetValues(list, key("k"), 20, many.data());
  EXPECT_EQ(list->attributes[0], a);
  EXPECT_EQ(a->count, 20);
  // This compares pointers, not text: the attribute stores the interned pointer it was given.
  EXPECT_EQ(a->values[19], many[19]);
  a = kpgAttributeListSetValue(list, key("k"), value("one"));
  EXPECT_EQ(values(a), std::vector<std::string>{"one"});
  // Adding after shrinking must still find room.
  for (int i = 0; i < 20; i++) a = kpgAttributeListAddValue(list, key("k"), many[i]);
  // The total is 21: "one" plus the twenty values, which are all different from it and from one
  // another.
  EXPECT_EQ(a->count, 21);
}

// Removal closes the gap and keeps the order of the rest. Removing a name or a value that is not
// there changes nothing.
TEST_F(Attributes, RemoveAttributeAndValue) {
  for (const char *n : {"a", "b", "c"}) kpgAttributeListAddValue(list, key(n), value(n));
  kpgAttributeListRemove(list, key("b"));
  kpgAttributeListRemove(list, key("zzz"));
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "c"}));
  // Attribute "a" already holds the value "a" from the first loop, so it now has a, x, y, z, and
  // dropping "y" leaves three.
  for (const char *v : {"x", "y", "z"}) kpgAttributeListAddValue(list, key("a"), value(v));
  std::string y = "y"; // compared by text, not identity
  kpgAttributeListRemoveValue(list, key("a"), y.c_str());
  kpgAttributeListRemoveValue(list, key("a"), "absent");
  EXPECT_EQ(values(kpgAttributeListFind(list, "a")), (std::vector<std::string>{"a", "x", "z"}));
}

// The attributes come out in reverse, A B C becoming C B A, while the values inside one attribute
// keep their order. Whatever the target held before is gone, here the id "dropped". Code that
// needs the original order cannot rely on a single copy.
TEST_F(Attributes, CopyReversesAndCarriesFlags) {
  kpgAttributeListAddValue(list, key("A"), value("1"));
  kpgAttributeListAddFlaggedValue(list, key("B"), value("2"));
  kpgAttributeListAddValue(list, key("C"), value("3"));
  kpgAttributeListAddValue(list, key("C"), value("4"));
  kpgAttributeList *copy = kpgAttributeListCreate();
  kpgAttributeListSetId(copy, "dropped");
  kpgAttributeListCopy(copy, list);
  EXPECT_EQ(names(copy), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_TRUE(kpgAttributeListIsFlagged(copy, key("B")));
  EXPECT_EQ(values(kpgAttributeListFind(copy, "C")), (std::vector<std::string>{"3", "4"}));
  // The lists are equal although their attributes stand in opposite order, so the comparison does
  // not depend on position.
  EXPECT_EQ(kpgAttributeListCompare(copy, list), 0);
  // A null source counts as an empty list: the target is emptied, not left as it was.
  kpgAttributeListCopy(copy, nullptr);
  EXPECT_EQ(copy->count, 0);
  kpgAttributeListFree(copy);
}

// Merging works value by value. "1" is already present and is not doubled, "2" is appended, and
// the flag is taken over although the target's attribute had none. An attribute the target lacks
// goes to the end.
TEST_F(Attributes, MergeAddsMissingValuesAndTakesFlags) {
  kpgAttributeListAddValue(list, key("A"), value("1"));
  kpgAttributeList *source = kpgAttributeListCreate();
  kpgAttributeListAddFlaggedValue(source, key("A"), value("1"));
  kpgAttributeListAddFlaggedValue(source, key("A"), value("2"));
  kpgAttributeListAddValue(source, key("B"), value("3"));
  kpgAttributeListMerge(list, source);
  EXPECT_EQ(values(kpgAttributeListFind(list, "A")), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(kpgAttributeListIsFlagged(list, key("A")));
  EXPECT_EQ(names(list), (std::vector<std::string>{"A", "B"}));
  kpgAttributeListFree(source);
}

// The choice is made per attribute, not per value. "A" has a value, so "theirs" is ignored; "E"
// exists but is empty, so it receives the source's 18 values; "N" is absent, so it is added.
TEST_F(Attributes, AddMissingCopiesOnlyIntoEmptyAttributes) {
  kpgAttributeListAddValue(list, key("A"), value("mine"));
  kpgAttributeListGetAttribute(list, key("E"), 1);
  kpgAttributeList *source = kpgAttributeListCreate();
  kpgAttributeListAddValue(source, key("A"), value("theirs"));
  for (int i = 0; i < 18; i++) kpgAttributeListAddValue(source, key("E"), value(std::to_string(i)));
  kpgAttributeListAddValue(source, key("N"), value("new"));
  kpgAttributeListAddMissing(list, source);
  EXPECT_EQ(values(kpgAttributeListFind(list, "A")), std::vector<std::string>{"mine"});
  EXPECT_EQ(kpgAttributeListFind(list, "E")->count, 18);
  EXPECT_EQ(values(kpgAttributeListFind(list, "N")), std::vector<std::string>{"new"});
  kpgAttributeListFree(source);
}

// A null list equals an empty one, whichever side it is on. The result 1 means "different" and
// gives no order, so it is no use for sorting.
TEST_F(Attributes, Compare) {
  kpgAttributeList empty = {};
  EXPECT_EQ(kpgAttributeListCompare(nullptr, &empty), 0);
  EXPECT_EQ(kpgAttributeListCompare(&empty, nullptr), 0);
  EXPECT_EQ(kpgAttributeListCompare(list, list), 0);
  kpgAttributeList *other = kpgAttributeListCreate();
  kpgAttributeListAddValue(list, key("A"), value("1"));
  kpgAttributeListAddValue(list, key("A"), value("2"));
  kpgAttributeListAddFlaggedValue(other, key("A"), value("2"));
  kpgAttributeListAddValue(other, key("A"), value("1"));
  EXPECT_EQ(kpgAttributeListCompare(list, other), 0); // order and flags do not count
  EXPECT_EQ(kpgAttributeListCompare(list, nullptr), 1);
  // The other list now has 2, 1, 3 against 1, 2, so the numbers of values differ.
  kpgAttributeListAddValue(other, key("A"), value("3"));
  EXPECT_EQ(kpgAttributeListCompare(list, other), 1);
  // A count of 0 with a null array empties the attribute. It is refilled with 1 and 9, so the
  // counts match again and the difference lies in one value alone.
  kpgAttributeListSetValues(other, key("A"), 0, nullptr);
  kpgAttributeListAddValue(other, key("A"), value("1"));
  kpgAttributeListAddValue(other, key("A"), value("9"));
  EXPECT_EQ(kpgAttributeListCompare(list, other), 1);
  kpgAttributeListFree(other);
}

// One loop checks each setter with its getter and the attribute name they must share. The getter
// alone would not show a wrong name, since both functions could use the same wrong one.
TEST_F(Attributes, ReservedSettersInternAndLeaveOneValue) {
  struct Reserved {
    const char *(*set)(kpgAttributeList *, const char *);
    const char *(*get)(const kpgAttributeList *);
    const char *name;
  };
  const Reserved table[] = {
      {kpgAttributeListSetId, kpgAttributeListGetId, "!qxId"},
      {kpgAttributeListSetSId, kpgAttributeListGetSId, "!qxSId"},
      {kpgAttributeListSetFId, kpgAttributeListGetFId, "!qxFId"},
      {kpgAttributeListSetAEId, kpgAttributeListGetAEId, "!qxAEId"},
      {kpgAttributeListSetName, kpgAttributeListGetName, "!qxName"},
      {kpgAttributeListSetMappingVersion, kpgAttributeListGetMappingVersion, "mapping_version"},
      {kpgAttributeListSetAnnotationHeight, kpgAttributeListGetAnnotationHeight,
       "!qxAnnotationHeight"},
      {kpgAttributeListSetAnnotationRelationship, kpgAttributeListGetAnnotationRelationship,
       "!qxAnnotationRelationship"},
  };
  for (const Reserved &r : table) {
    std::string first = std::string(r.name) + "-1";
    const char *interned = r.set(list, first.c_str());
    // The lookup passes 0 and so cannot create the text. It matches only if the setter interned
    // the string and returned that very pointer.
    EXPECT_EQ(interned, kpgStringIntern(first.c_str(), 0));
    r.set(list, "second");
    EXPECT_STREQ(r.get(list), "second") << r.name;
    // A second set has to replace the first value. If it added one, the count would be 2.
    EXPECT_EQ(kpgAttributeListFind(list, r.name)->count, 1) << r.name;
  }
  kpgAttributeListSetPId(list, "p");
  EXPECT_STREQ(kpgAttributeListFind(list, "!qxPId")->values[0], "p");
}

// These functions add instead of replacing, but a value that is already there is not repeated: r1,
// r2, r1 leaves two values.
TEST_F(Attributes, ReservedAddersKeepSeveralValues) {
  kpgAttributeListAddRId(list, "r1");
  kpgAttributeListAddRId(list, "r2");
  kpgAttributeListAddRId(list, "r1");
  kpgAttributeListAddUrl(list, "http://a");
  EXPECT_EQ(values(kpgAttributeListFind(list, "!qxRId")), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(values(kpgAttributeListFind(list, "!qxUrl")), std::vector<std::string>{"http://a"});
}

// Adding a child fills in the relationship when none is set, and leaves one that was chosen
// earlier alone, as the last three lines show with "Dimension". Removing one child takes out a
// value; deleting takes out the whole attribute, so the getter then returns null.
TEST_F(Attributes, AnnotationChildImpliesRelationship) {
  const char *child = kpgAttributeListAddAnnotationChild(list, "note_1");
  EXPECT_EQ(child, kpgStringIntern("note_1", 0));
  EXPECT_STREQ(kpgAttributeListGetAnnotationRelationship(list), "Postional");
  EXPECT_TRUE(kpgAttributeListHasAnnotationRelationship(list));
  kpgAttributeListAddAnnotationChild(list, "note_2");
  EXPECT_EQ(values(kpgAttributeListGetAnnotationChildren(list)),
            (std::vector<std::string>{"note_1", "note_2"}));
  kpgAttributeListRemoveAnnotationChild(list, "note_1");
  EXPECT_EQ(values(kpgAttributeListGetAnnotationChildren(list)),
            std::vector<std::string>{"note_2"});
  kpgAttributeListDeleteAnnotationChild(list);
  EXPECT_EQ(kpgAttributeListGetAnnotationChildren(list), nullptr);
  kpgAttributeListDeleteAnnotationRelationship(list);
  EXPECT_FALSE(kpgAttributeListHasAnnotationRelationship(list));

  kpgAttributeListSetAnnotationRelationship(list, "Dimension");
  kpgAttributeListAddAnnotationChild(list, "note_3");
  EXPECT_STREQ(kpgAttributeListGetAnnotationRelationship(list), "Dimension");
}

// A second parent is refused: the call returns null, prints a warning and keeps "p1". To change
// the parent, delete the old one first.
TEST_F(Attributes, SecondParentWarnsAndChangesNothing) {
  EXPECT_STREQ(kpgAttributeListSetAnnotationParent(list, "p1"), "p1");
  // Capturing starts after the first parent is set, so the text compared below comes from the
  // refused call.
  kpgtest::Capture err;
  EXPECT_EQ(kpgAttributeListSetAnnotationParent(list, "p2"), nullptr);
  EXPECT_EQ(err.take(),
            "prog Warning: Child markup already has parent set. Cannot set multiple parents.\n");
  EXPECT_STREQ(kpgAttributeListGetAnnotationParent(list), "p1");
  kpgAttributeListDeleteAnnotationParent(list);
  EXPECT_STREQ(kpgAttributeListSetAnnotationParent(list, "p2"), "p2");
}

// Deleting a zoom that was never set is allowed and has no effect. The setter takes no value; it
// stores "Yes" itself.
TEST_F(Attributes, Zoom) {
  EXPECT_FALSE(kpgAttributeListHasAnnotationZoom(list));
  kpgAttributeListDeleteAnnotationZoom(list);
  EXPECT_STREQ(kpgAttributeListSetAnnotationZoom(list), "Yes");
  EXPECT_TRUE(kpgAttributeListHasAnnotationZoom(list));
  kpgAttributeListDeleteAnnotationZoom(list);
  EXPECT_FALSE(kpgAttributeListHasAnnotationZoom(list));
}

// A pushed node goes to the front: after a and then b, the head is b and b points to a. The first
// push links a to the old head, which was null, so the chain still ends properly.
TEST_F(Attributes, ListPush) {
  struct Node {
    Node *next;
    int n;
  };
  Node a = {nullptr, 1}, b = {nullptr, 2};
  Node *head = nullptr;
  kpgListPush(&head, &a);
  kpgListPush(&head, &b);
  EXPECT_EQ(head, &b);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.next, nullptr);
}

// ---------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------

TEST_F(Attributes, PropertySetTwiceKeepsOneEntry) {
  // A null head is an empty property list. New names are put in front, so "text" stands before
  // "height". Setting "height" again swaps its value in place, even though the type changes from
  // float to int.
  kpgProperty *head = nullptr;
  kpgPropertyListSet(&head, "height", kpgPropertyValueCreateFloat(1.5f));
  kpgPropertyListSet(&head, "text", kpgPropertyValueCreateString("abc", 0));
  kpgProperty *h = kpgPropertyListSet(&head, "height", kpgPropertyValueCreateInt(7));
  EXPECT_EQ(head->next, h); // kept its place behind the newer "text"
  EXPECT_EQ(h->next, nullptr);
  EXPECT_EQ(h->value->type, KPG_PROPERTY_INT);
  EXPECT_EQ(h->value->value.i, 7);
  EXPECT_EQ(kpgPropertyListFind(head, "height", 0), h);
  EXPECT_EQ(kpgPropertyListFind(head, "missing", 0), nullptr);
  // With 1, a missing name yields a new property that is not linked into the list, so a later
  // search with 0 still fails. The caller owns it, and freeing the list would not release it.
  kpgProperty *loose = kpgPropertyListFind(head, "loose", 1);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->next, nullptr);
  EXPECT_EQ(kpgPropertyListFind(head, "loose", 0), nullptr);
  kpgPropertyListFree(loose);
  kpgPropertyListFree(head);
}

// Copying reverses the list, as it does for attributes. The names are single letters so that the
// order can be read as one word.
TEST_F(Attributes, PropertyCopyReversesAndCopiesByType) {
  kpgProperty *source = nullptr;
  kpgPropertyListSet(&source, "s", kpgPropertyValueCreateString(kpgStringIntern("str", 1), 1));
  kpgPropertyListSet(&source, "f", kpgPropertyValueCreateFloat(2.5f));
  // 1e300 is far beyond the range of a float, so the value would be lost if the copy passed it
  // through the wrong type. In the same way, 250 would turn negative in a signed 8-bit character.
  kpgPropertyListSet(&source, "d", kpgPropertyValueCreateDouble(1e300));
  kpgPropertyListSet(&source, "c", kpgPropertyValueCreateChar('q'));
  kpgPropertyListSet(&source, "h", kpgPropertyValueCreateShort(-3));
  kpgPropertyListSet(&source, "u", kpgPropertyValueCreateUChar(250));
  kpgProperty *copy = nullptr;
  kpgPropertyListSet(&copy, "dropped", kpgPropertyValueCreateInt(1));
  kpgProperty *last = kpgPropertyListCopy(&copy, source);
  std::string order;
  for (kpgProperty *p = copy; p; p = p->next) order += p->name;
  EXPECT_EQ(order, "sfdchu"); // source order is u h c d f s
  EXPECT_EQ(last, copy);
  // The copy holds the same interned pointer, not a second text with equal letters.
  EXPECT_EQ(kpgPropertyListFind(copy, "s", 0)->value->value.s, kpgStringIntern("str", 0));
  EXPECT_EQ(kpgPropertyListFind(copy, "f", 0)->value->value.f, 2.5f);
  EXPECT_EQ(kpgPropertyListFind(copy, "d", 0)->value->value.d, 1e300);
  EXPECT_EQ(kpgPropertyListFind(copy, "c", 0)->value->value.c, 'q');
  EXPECT_EQ(kpgPropertyListFind(copy, "h", 0)->value->value.h, -3);
  EXPECT_EQ(kpgPropertyListFind(copy, "u", 0)->value->value.uc, 250);
  // The value records themselves must be separate, because both lists are freed below and a shared
  // record would be freed twice.
  EXPECT_NE(kpgPropertyListFind(copy, "d", 0)->value, kpgPropertyListFind(source, "d", 0)->value);
  kpgPropertyListFree(copy);
  kpgPropertyListFree(source);
}

// The type is overwritten on a valid record to reach the case no create function produces. The
// copy must answer null, as it does for a null value.
TEST_F(Attributes, PropertyValueCopyOfUnknownType) {
  kpgPropertyValue *v = kpgPropertyValueCreateInt(1);
  v->type = 9;
  EXPECT_EQ(kpgPropertyValueCopy(v), nullptr);
  EXPECT_EQ(kpgPropertyValueCopy(nullptr), nullptr);
  kpgPropertyValueFree(v);
}

} // namespace
