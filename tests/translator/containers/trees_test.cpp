// Generic_CharChar_Hash and Generic_Int_Tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rk_containers.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Checks the string map, a search tree that keeps itself shallow, and the integer tree, whose
// nodes are addressed by the path of values leading to them. The map tests fill it with addToHash,
// then look at values, shape, height or messages. keys_of lists the keys in the map's own order,
// while check_order walks the nodes in sorted order, which shows whether the search order
// survived. The fixture for the integer tree puts 1 and 2 at the top and 3 below 1.
std::vector<std::string> keys_of(const Generic_CharChar_Hash &map) {
  Generic_Char_List list;
  map.getKeys(&list);
  std::vector<std::string> keys;
  for (unsigned i = 0; i < list.getCount(); ++i) keys.push_back(list.getItem(i));
  return keys;
}

// In-order walk that checks the search order and the parent links.
void check_order(const Generic_CharChar_Node *node, std::string *previous, int *visited) {
  if (!node) return;
  if (node->left) {
    EXPECT_EQ(node->left->parent, node);
    check_order(node->left, previous, visited);
  }
  // A null key ends this call before a string is built from it, which would not be allowed.
  ASSERT_NE(node->key, nullptr);
  // The comparison is strict, so a duplicate key fails as well. Callers start with an empty
  // string, which sorts before any key that is not empty.
  EXPECT_LT(*previous, std::string(node->key));
  *previous = node->key;
  ++*visited;
  if (node->right) {
    EXPECT_EQ(node->right->parent, node);
    check_order(node->right, previous, visited);
  }
}

} // namespace

TEST(CharCharHash, EmptyMap) {
  Generic_CharChar_Hash map;
  EXPECT_EQ(map.getValue("a"), nullptr);
  EXPECT_EQ(map.getValue(nullptr), nullptr);
  EXPECT_EQ(map.removeKey("a"), 0);
  EXPECT_EQ(map.modifyValue("a", "b"), 0);
  EXPECT_EQ(map.getCount(), 0);
  EXPECT_TRUE(keys_of(map).empty());
  EXPECT_EQ(map.addToHash(nullptr, "v"), 0);
  EXPECT_EQ(map.addToHash("k", nullptr), 0);
}

TEST(CharCharHash, AddTwiceRemoveAndReadd) {
  Generic_CharChar_Hash map;
  EXPECT_EQ(map.addToHash("k", "first"), 1);
  EXPECT_EQ(map.addToHash("k", "second"), 0);
  // The refused second add leaves the first value in place; only modifyValue replaces it.
  EXPECT_STREQ(map.getValue("k"), "first");
  EXPECT_EQ(map.modifyValue("k", "changed"), 1);
  EXPECT_STREQ(map.getValue("k"), "changed");
  EXPECT_EQ(map.removeKey("k"), 1);
  EXPECT_EQ(map.removeKey("k"), 0);
  // Removal keeps the node but takes it out of the count. Lookups and modifyValue treat the key as
  // absent, and adding it again makes it count once more.
  EXPECT_EQ(map.getCount(), 0);
  EXPECT_EQ(map.getValue("k"), nullptr);
  EXPECT_EQ(map.modifyValue("k", "x"), 0);
  EXPECT_EQ(keys_of(map), std::vector<std::string>{"k"}); // the placeholder stays
  EXPECT_EQ(map.addToHash("k", "again"), 1);
  EXPECT_STREQ(map.getValue("k"), "again");
  EXPECT_EQ(map.getCount(), 1);
  // getKey searches the other way, from a value to its key; "first" is no longer stored and finds
  // nothing.
  EXPECT_STREQ(map.getKey("again"), "k");
  EXPECT_EQ(map.getKey("first"), nullptr);
}

TEST(CharCharHash, ShapeAndKeyOrderOfThreeKeys) {
  Generic_CharChar_Hash map;
  map.addToHash("m", "1");
  map.addToHash("c", "2");
  map.addToHash("x", "3");
  const Generic_CharChar_Node *root = map.getRoot();
  EXPECT_STREQ(root->getKey(), "m");
  ASSERT_NE(root->getLeft(), nullptr);
  ASSERT_NE(root->getRight(), nullptr);
  EXPECT_STREQ(root->getLeft()->getKey(), "c");
  EXPECT_STREQ(root->getRight()->getKey(), "x");
  // Keys are listed children first: left, right, then the node itself, so the root "m" comes last
  // and the list is not sorted.
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"c", "x", "m"}));
  EXPECT_EQ(map.findLeafNode("q", 1), nullptr);
  EXPECT_EQ(map.findLeafNode("x", 1), root->getRight());
}

TEST(CharCharHash, KeysCompareAsUnsignedBytes) {
  Generic_CharChar_Hash map;
  map.addToHash("b", "1");
  // As an unsigned byte this is 233 and belongs after "b"; as a signed char it would be negative
  // and sort before "a".
  map.addToHash("\xe9", "2");
  map.addToHash("a", "3");
  std::string previous;
  int visited = 0;
  check_order(map.getRoot(), &previous, &visited);
  EXPECT_EQ(visited, 3);
  EXPECT_STREQ(map.getValue("\xe9"), "2");
}

TEST(CharCharHash, VerboseMessages) {
  Generic_CharChar_Hash map;
  map.setVerbose(1);
  // These adds come before the capture, so anything they print stays out of the compared text.
  map.addToHash("b", "1");
  map.addToHash("a", "2");
  CaptureStdout();
  map.addToHash("b", "3");
  map.getValue("z");
  EXPECT_EQ(GetCapturedStdout(),
            "Generic_CharChar_Hash::findLeafNode [b] already exists\n"
            "Generic_CharChar_Hash::addToHash [b] already exists\n"
            "Generic_CharChar_Hash::findLeafNode [z] does not exist\n");
  CaptureStdout();
  // "a" is the left child of "b" and is deleted first, with the step down to the left printed
  // before it.
  map.deleteTree(map.getRoot());
  EXPECT_EQ(GetCapturedStdout(),
            "<-(b)L Generic_CharChar_Hash::deleteTree [a]\n"
            "Generic_CharChar_Hash::deleteTree [b]\n");
  EXPECT_EQ(map.getCount(), 0);
  // After its whole tree is deleted the map is empty but can still be filled.
  EXPECT_EQ(map.addToHash("c", "4"), 1);
  map.setVerbose(0);
}

// Keys in sorted order would make a plain search tree a list a million deep.
TEST(CharCharHash, MillionSortedKeysStayShallow) {
  const int n = 1000000;
  auto key = [](int i) {
    char text[16];
    // Padding to seven digits makes text order equal to number order, so the loop really adds the
    // keys in sorted order.
    snprintf(text, sizeof text, "k%07d", i);
    return std::string(text);
  };
  {
    Generic_CharChar_Hash map;
    for (int i = 0; i < n; ++i) ASSERT_EQ(map.addToHash(key(i).c_str(), "v"), 1);
    EXPECT_EQ(map.getCount(), n);
    // A height-balanced tree stays below about 1.44 * log2(n + 2). For a million keys the limit
    // here is 1.45 * 19.93 = 28.9, cut to 28.
    EXPECT_LE(map.getRoot()->height, static_cast<int>(1.45 * std::log2(n + 2.0)));
    for (int i = 0; i < n; i += 997) ASSERT_STREQ(map.getValue(key(i).c_str()), "v");
    // The steps of 997 end at 997 * 1003 = 999991, so the last key is looked up separately.
    EXPECT_STREQ(map.getValue(key(n - 1).c_str()), "v");
    EXPECT_EQ(map.getValue("k9999999"), nullptr);
    EXPECT_EQ(map.removeKey(key(500000).c_str()), 1);
    EXPECT_EQ(map.addToHash(key(500000).c_str(), "w"), 1);
    EXPECT_STREQ(map.getValue(key(500000).c_str()), "w");
  }
  Generic_CharChar_Hash reverse;
  // Descending keys grow the tree on its left side, which needs the opposite rebalancing from the
  // first map.
  for (int i = 200000; i > 0; --i) ASSERT_EQ(reverse.addToHash(key(i).c_str(), "v"), 1);
  std::string previous;
  int visited = 0;
  check_order(reverse.getRoot(), &previous, &visited);
  EXPECT_EQ(visited, 200000);
  EXPECT_LE(reverse.getRoot()->height, static_cast<int>(1.45 * std::log2(200002.0)));
}

TEST(CharCharHash, DeleteSubtreeKeepsTheRest) {
  Generic_CharChar_Hash map;
  // This order gives a full tree without rebalancing: "d" on top, "b" and "f" below it, and the
  // other four as leaves.
  for (const char *k : {"d", "b", "f", "a", "c", "e", "g"}) map.addToHash(k, k);
  Generic_CharChar_Node *left = map.getRoot()->getLeft();
  ASSERT_STREQ(left->getKey(), "b");
  map.deleteTree(left);
  // The subtree at "b" takes "a" and "c" with it: 7 - 3 = 4. Its parent must also drop the link,
  // or the walk below would enter freed nodes.
  EXPECT_EQ(map.getCount(), 4);
  EXPECT_EQ(map.getValue("a"), nullptr);
  EXPECT_STREQ(map.getValue("g"), "g");
  EXPECT_EQ(map.addToHash("a", "again"), 1);
  std::string previous;
  int visited = 0;
  check_order(map.getRoot(), &previous, &visited);
  EXPECT_EQ(visited, 5);
}

// An empty path and a null path both mean the root, so 1 and 2 become top nodes, and the path "1"
// then puts 3 below the first of them.
class IntTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    Generic_Int_List top;
    tree.addChild(&top, 1);
    tree.addChild(nullptr, 2);
    Generic_Int_List one("1");
    tree.addChild(&one, 3);
  }
  Generic_Int_Tree tree;
};

TEST_F(IntTreeTest, PathsAndChildren) {
  Generic_Int_List path;
  EXPECT_EQ(tree.findPath(3, &path), 1);
  // The path runs from the top node down to the target and leaves out the root.
  ASSERT_EQ(path.getCount(), 2);
  EXPECT_EQ(path.getValue(0), 1);
  EXPECT_EQ(path.getValue(1), 3);
  Generic_Int_List none;
  EXPECT_EQ(tree.findPath(4, &none), 0);
  EXPECT_EQ(none.getCount(), 0);
  // The root carries -999, but it is not found as a value.
  EXPECT_EQ(tree.findPath(-999, &none), 0);

  Generic_Int_List two("2"), children;
  // The node 2 exists but has no children, so 0 is returned; null asks for the children of the
  // root.
  EXPECT_EQ(tree.getChildren(&two, &children), 0);
  EXPECT_EQ(tree.getChildren(nullptr, &children), 1);
  EXPECT_EQ(children.getCount(), 2);
  EXPECT_EQ(children.getValue(1), 2);

  // The first step, 1, exists but has no child 5, so the path as a whole names no node.
  Generic_Int_List missing("1,5");
  EXPECT_EQ(tree.findNode(&missing), nullptr);
  tree.addChild(&missing, 9); // names no node: nothing happens
  EXPECT_EQ(tree.findPath(9, &none), 0);
  EXPECT_EQ(tree.findNode(nullptr)->value, -999);
  EXPECT_EQ(tree.isDescendant(1, 3), 1);
  EXPECT_EQ(tree.isDescendant(2, 3), 0);
  EXPECT_EQ(tree.isDescendant(3, 1), 0);

  Generic_Int_List one("1");
  EXPECT_EQ(tree.setValue(&one, 7), 1);
  // Nodes are addressed by value, so after the change the same node answers to the path "7" and
  // still has its child 3.
  Generic_Int_List seven("7");
  tree.clearChildren(&seven);
  EXPECT_EQ(tree.findPath(3, &none), 0);
  EXPECT_EQ(tree.findNode(&seven)->childCount, 0);
}

// b lies below the outer 5 even though another 5 stands between them in the walk.
TEST(IntTree, DescendantBelowNestedEqualValues) {
  Generic_Int_Tree tree;
  tree.addChild(nullptr, 5);
  // The finished tree has the outer 5 on top with an inner 5 and a 2 below it, and 1 below the
  // inner 5.
  Generic_Int_List outer("5"), inner("5,5");
  tree.addChild(&outer, 5);
  tree.addChild(&inner, 1);
  tree.addChild(&outer, 2);
  EXPECT_EQ(tree.isDescendant(5, 2), 1);
  EXPECT_EQ(tree.isDescendant(5, 1), 1);
  EXPECT_EQ(tree.isDescendant(1, 2), 0);
  EXPECT_EQ(tree.isDescendant(2, 5), 0);
}

TEST_F(IntTreeTest, PrintIndentsByDepth) {
  CaptureStdout();
  tree.print();
  // Each line is indented by one blank more than its depth: two blanks for top nodes, three for
  // the next level. The root is not printed.
  EXPECT_EQ(GetCapturedStdout(), "  1\n   3\n  2\n");
}

TEST_F(IntTreeTest, PrintGoesToOpenProgressFile) {
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  // While this global is set, print writes to the file and nothing reaches standard output.
  progress_file = file;
  CaptureStdout();
  tree.print();
  EXPECT_EQ(GetCapturedStdout(), "");
  // The global is reset before the file is closed, so that later output does not go to a closed
  // file.
  progress_file = nullptr;
  // The file was just written, so it has to be rewound before it is read; reading would otherwise
  // start at its end.
  rewind(file);
  char text[64] = "";
  size_t n = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  EXPECT_EQ(std::string(text, n), "  1\n   3\n  2\n");
}
