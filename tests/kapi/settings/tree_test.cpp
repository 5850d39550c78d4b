// The settings tree: text format, ordering, flags, references, includes,
// queries, edits, comparison and the numbered errors.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <vector>

#include "settings_fixture.h"

namespace {

// Checks the settings tree behind recipes: reading the text format, finding and editing nodes and
// values, and writing the tree back. Most tests load a text, look at single values and compare the
// exported text, since an export that reads back as the same tree is the main rule of the format.
// Reading tolerates faults: a bad line or include records an error and the remaining lines are
// still read. A tree is released with kregClose on its root, and strings from the text helpers
// with free.
class kregTree : public SettingsTest {};

TEST_F(kregTree, ValueLineCreatesNodesAndWritesBack) {
  kregNode *tree = load("a/b/c=1\n");
  // The last argument chooses between finding and creating: with 0 a missing path gives null, with
  // 1 the missing nodes are made.
  kregNode *b = kregNodeGetCreateChildFromName(tree, "a/b", 0);
  ASSERT_NE(b, nullptr);
  // In "a/b/c=1" the last component is the value name, so c belongs to node b and is no node
  // itself.
  EXPECT_EQ(text(b, "c"), "1");
  EXPECT_EQ(exported(tree), "a/b/c=1\n");
  char buffer[KREG_PATH_SIZE];
  EXPECT_STREQ(kregNodeGetPath(b, buffer), "a/b");
  // The root contributes nothing to a path, so its own path is empty.
  EXPECT_STREQ(kregNodeGetPath(tree, buffer), "");
  EXPECT_STREQ(kregNodeGetPath(b->parent, buffer), "a");
  kregClose(tree);
}

// Names match without case, so the second line reaches the same node and the same value. It
// replaces the text only: "A" and "x" keep the spelling of their first appearance, also in the
// export.
TEST_F(kregTree, NamesCompareWithoutCaseAndKeepFirstSpelling) {
  kregNode *tree = load("A/x=1\na/X=2\n");
  ASSERT_NE(tree->child, nullptr);
  EXPECT_EQ(tree->child->next, nullptr);
  EXPECT_STREQ(tree->child->name, "A");
  EXPECT_EQ(tree->child->value->next, nullptr);
  EXPECT_STREQ(tree->child->value->name, "x");
  EXPECT_EQ(exported(tree), "A/x=2\n");
  kregClose(tree);
}

TEST_F(kregTree, ChildrenSortedValuesInOrder) {
  kregNode *tree = kregOpen(nullptr, nullptr);
  for (const char *name : {"b", "A", "c"}) kregNodeGetCreateChildFromName(tree, name, 1);
  kregNodeSetCreateValue(tree, "z", "1");
  kregNodeSetCreateValue(tree, "a", "2");
  kregNodeSetCreateValue(tree, "m", "3");
  // Values come before child nodes, in the order they were set. Child nodes are sorted without
  // case, so "A" precedes "b", and nodes without values are written as bare names.
  EXPECT_EQ(exported(tree), "z=1\na=2\nm=3\nA\nb\nc\n");
  kregClose(tree);
}

TEST_F(kregTree, ValueTextsUnescapedAndExpanded) {
  setenv("KREG_TEST_HOME", "C:\\Users", 1);
  setenv("KREG_TEST_X", "1", 1);
  unsetenv("KREG_TEST_UNSET");
  kregNode *tree = load(
      "x=a=b\n"
      "p1=C:\\\\dir\\\\f\n"
      "p2=C:\\dir\n"
      "p3=end\\\n"
      "v1=${KREG_TEST_HOME}/x\n"
      "v2=${KREG_TEST_UNSET}/x\n"
      "v3=a}b${KREG_TEST_X}c\n"
      "v4=${KREG_TEST_X}${KREG_TEST_X}\n"
      "  key=1\n"
      "=root\n");
  // Only the first "=" separates name and text.
  EXPECT_EQ(text(tree, "x"), "a=b");
  // The source literal doubles each backslash once more, so the file holds "C:\\dir\\f" and the
  // value has single ones.
  EXPECT_EQ(text(tree, "p1"), "C:\\dir\\f");
  // A single backslash escapes the next character and disappears, here before "d" and in "p3" at
  // the end of the line.
  EXPECT_EQ(text(tree, "p2"), "C:dir");
  EXPECT_EQ(text(tree, "p3"), "end");
  // Backslashes in the variable's text become slashes, so they cannot be taken for escapes.
  EXPECT_EQ(text(tree, "v1"), "C:/Users/x");
  // A reference to an unset variable stays as written, which leaves the missing name visible in
  // the value.
  EXPECT_EQ(text(tree, "v2"), "${KREG_TEST_UNSET}/x");
  EXPECT_EQ(text(tree, "v3"), "a}b1c");
  EXPECT_EQ(text(tree, "v4"), "1${KREG_TEST_X}"); // only the first reference
  // Leading blanks are not trimmed and belong to the name.
  EXPECT_EQ(text(tree, "  key"), "1");
  // A line starting with "=" sets a value with an empty name on the root.
  EXPECT_EQ(text(tree, ""), "root");
  kregClose(tree);
}

TEST_F(kregTree, LineEndingsLongLinesAndEndOfFile) {
  std::string longLine = "k=" + std::string(4998, 'x');
  // A zero byte ends a line just as a newline does, so "b=2" and "c=3" are read separately. It is
  // appended as a character, because a string literal would be cut at it. The byte 0x1A ends the
  // reading, and nothing after it counts.
  std::string content =
      std::string("a=1\r\nb=2") + '\0' + "c=3\n" + longLine + "\nlast=4\x1A" + "not=read\n";
  kregNode *tree = load(content);
  EXPECT_EQ(text(tree, "a"), "1");
  EXPECT_EQ(text(tree, "b"), "2");
  EXPECT_EQ(text(tree, "c"), "3");
  // The line is KREG_LINE_SIZE characters long as stored, and "k=" takes two of them.
  EXPECT_EQ(text(tree, "k").size(), (size_t)KREG_LINE_SIZE - 2);
  EXPECT_EQ(text(tree, "last"), "4");
  EXPECT_EQ(text(tree, "not"), "<missing>");
  kregClose(tree);
  // The last line needs no newline.
  tree = load("a=1\nno_newline=2");
  EXPECT_EQ(text(tree, "no_newline"), "2");
  kregClose(tree);
}

TEST_F(kregTree, CommentsDirectivesAndEmptyNodes) {
  unsetenv("KREG_TEST_NOPE");
  kregNode *tree = load("; comment=1\n#define x\n#include=\n#include=${KREG_TEST_NOPE}\nn\n");
  // An empty include name and one that refers to an unset variable are passed over without an
  // error, as are the comment and the unknown directive.
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(tree->value, nullptr);
  kregNode *n = kregNodeGetCreateChildFromName(tree, "n", 0);
  ASSERT_NE(n, nullptr);
  // A bare name creates a node without values, and a full export keeps it.
  EXPECT_EQ(exported(tree), "n\n");
  kregNode *other = load("n\n");
  EXPECT_EQ(exported(tree, other), ""); // a diff export leaves empty nodes out
  kregClose(other);
  kregClose(tree);
  // An unclosed "${" is reported, unlike a reference that is complete but unset.
  tree = load("#include=${KREG_TEST_NOPE\n");
  EXPECT_STREQ(kpgErrorGetLastMessage(),
               "Badly formatted registry #include file name, missing '}' in "
               "\"#include=${KREG_TEST_NOPE\"\n");
  EXPECT_EQ(lastError(), KREG_ERROR_INCLUDE_NAME);
  kregClose(tree);
}

TEST_F(kregTree, IncludeReadsInPlaceAndLaterLinesOverride) {
  write("inc.reg", "a/x=from_include\na/y=include_only\n");
  setenv("KREG_TEST_DIR", dir.c_str(), 1);
  // The include acts as if its lines stood here. It overrides "a/x", which comes before it, and is
  // overridden by "a/y", which comes after it.
  kregNode *tree = load("a/x=before\n#include=${KREG_TEST_DIR}/inc.reg\na/y=after\n");
  kregNode *a = kregNodeGetCreateChildFromName(tree, "a", 0);
  EXPECT_EQ(text(a, "x"), "from_include");
  EXPECT_EQ(text(a, "y"), "after");
  kregClose(tree);
  tree = load("#include=" + path("missing.reg") + "\nafter=1\n");
  EXPECT_EQ(lastError(), KREG_ERROR_OPEN);
  // A missing include is reported, but reading goes on with the next line.
  EXPECT_EQ(text(tree, "after"), "1");
  kregClose(tree);
}

TEST_F(kregTree, IncludeCycleIsAnErrorNotEndlessRecursion) {
  write("a.reg", "a=1\n#include=" + path("b.reg") + "\nafter_a=1\n");
  write("b.reg", "b=1\n#include=" + path("a.reg") + "\nafter_b=1\n");
  write("self.reg", "s=1\n#include=" + path("self.reg") + "\nafter_s=1\n");
  kregNode *tree = kregOpen(nullptr, path("a.reg").c_str());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(lastError(), KREG_ERROR_INCLUDE_NESTING);
  // The inner include of a.reg is refused while the outer one is still open. Both files are then
  // read to their end, so the values after the include lines are present as well.
  for (const char *name : {"a", "b", "after_a", "after_b"})
    EXPECT_EQ(text(tree, name), "1") << name;
  kregClose(tree);
  tree = kregOpen(nullptr, path("self.reg").c_str());
  EXPECT_EQ(lastError(), KREG_ERROR_INCLUDE_NESTING);
  EXPECT_EQ(text(tree, "after_s"), "1");
  kregClose(tree);
  // The same file included twice in sequence is no cycle.
  write("leaf.reg", "leaf=1\n");
  tree = load("#include=" + path("leaf.reg") + "\n#include=" + path("leaf.reg") + "\n");
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(text(tree, "leaf"), "1");
  kregClose(tree);
}

TEST_F(kregTree, DevicesAndDirectoriesAreNotRead) {
  // An include of an endless device would otherwise never finish.
  kregNode *tree = load("a=1\n#include=/dev/zero\n#include=" + dir + "\nb=2\n");
  EXPECT_EQ(lastError(), KREG_ERROR_OPEN);
  EXPECT_EQ(text(tree, "b"), "2");
  kregClose(tree);
  // A file that cannot be read is fatal only when it is the one being opened: then no tree is
  // returned, while the include above merely left an error.
  EXPECT_EQ(kregOpen(nullptr, "/dev/zero"), nullptr);
  EXPECT_EQ(lastError(), KREG_ERROR_OPEN);
}

TEST_F(kregTree, PseudoFilesAndNamedPipesDoNotHang) {
  // /proc/self/pagemap is an ordinary file of size 0 that gives data for the
  // whole address space; a named pipe without a writer blocks its open.
  std::string fifo = path("pipe.reg");
  // No writer ever opens this pipe, so a blocking open for reading would wait without end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  kregNode *tree = load("a=1\n#include=/proc/self/pagemap\n#include=" + fifo + "\nb=2\n");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(lastError(), KREG_ERROR_OPEN);
  EXPECT_EQ(text(tree, "a"), "1");
  EXPECT_EQ(text(tree, "b"), "2");
  // Nothing from the refused includes may have reached the tree.
  EXPECT_EQ(tree->child, nullptr);
  kregClose(tree);
  EXPECT_EQ(kregOpen(nullptr, fifo.c_str()), nullptr);
  EXPECT_EQ(lastError(), KREG_ERROR_OPEN);
}

TEST_F(kregTree, DeepIncludeChainIsBounded) {
  // A chain of distinct files longer than the nesting bound stops with an error.
  for (int i = 0; i < KREG_INCLUDE_DEPTH + 5; i++)
    write("chain" + std::to_string(i) + ".reg",
          "v" + std::to_string(i) +
              "=1\n#include=" + path("chain" + std::to_string(i + 1) + ".reg") + "\n");
  // All names in the chain differ, so it is the depth that stops the reading and not the check for
  // a repeated file. This last file lies beyond the bound, which is why "end" must be missing.
  write("chain" + std::to_string(KREG_INCLUDE_DEPTH + 5) + ".reg", "end=1\n");
  kregNode *tree = kregOpen(nullptr, path("chain0.reg").c_str());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(lastError(), KREG_ERROR_INCLUDE_NESTING);
  EXPECT_EQ(text(tree, "v0"), "1");
  EXPECT_EQ(text(tree, "end"), "<missing>");
  kregClose(tree);
}

TEST_F(kregTree, TagPathsBracketsAndEmptyComponents) {
  kregNode *tree = kregOpen(nullptr, nullptr);
  // A slash inside brackets does not separate, so the path has two components, "a[x/y]" and "b".
  kregNode *b = kregNodeGetCreateChildFromName(tree, "a[x/y]/b", 1);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->parent->name, "a[x/y]");
  int warnings = kpgWarningGetCount();
  // The path ends at "=", with a warning for the rest. The empty component between the two slashes
  // becomes a node with an empty name.
  kregNode *b2 = kregNodeGetCreateChildFromName(tree, "p//q=ignored", 1);
  EXPECT_EQ(kpgWarningGetCount(), warnings + 1);
  ASSERT_NE(b2, nullptr);
  EXPECT_STREQ(b2->name, "q");
  EXPECT_STREQ(b2->parent->name, "");
  EXPECT_STREQ(b2->parent->parent->name, "p");
  // A null path means the start node itself, while an empty path is an error.
  EXPECT_EQ(kregNodeGetCreateChildFromName(tree, nullptr, 0), tree);
  EXPECT_EQ(kregNodeGetCreateChildFromName(tree, "missing/x", 0), nullptr);
  EXPECT_EQ(kregNodeGetCreateChildFromName(tree, "", 0), nullptr);
  EXPECT_EQ(lastError(), KREG_ERROR_CHILD_PATH);
  // The split follows the same rules, brackets kept whole and the text after "=" left out, and
  // closes the list with a null pointer.
  char **parts = kregTagSplit("one/[two/three]/four=x/y");
  ASSERT_NE(parts, nullptr);
  EXPECT_STREQ(parts[0], "one");
  EXPECT_STREQ(parts[1], "[two/three]");
  EXPECT_STREQ(parts[2], "four");
  EXPECT_EQ(parts[3], nullptr);
  std::free(parts);
  EXPECT_EQ(kregTagSplit(""), nullptr);
  kregClose(tree);
}

TEST_F(kregTree, BadLinesAreDropped) {
  kregNode *tree = load("/a=1\nok=1\n");
  // A path that starts with an empty component is refused, although an empty one in the middle is
  // accepted. The line leaves no node behind.
  EXPECT_EQ(lastError(), KREG_ERROR_CHILD_PATH);
  EXPECT_EQ(text(tree, "ok"), "1");
  EXPECT_EQ(tree->child, nullptr);
  kregClose(tree);
}

TEST_F(kregTree, DefaultValuesAndDiffExport) {
  kregNode *tree = load("s/a=1\ns/b=2\ns/c=3\nnew/x=1\n");
  kregNode *s = kregNodeGetCreateChildFromName(tree, "s", 0);
  // The value itself is returned, so its flags can be changed in place, and the output argument
  // may be null.
  kregNodeGetValue(s, "b", nullptr)->defaultFlag = 1;
  // A plain export leaves out values marked as default, here s/b.
  EXPECT_EQ(exported(tree), "new/x=1\ns/a=1\ns/c=3\n");
  kregNode *base = load("s/a=1\ns/b=other\ns/c=changed\n");
  // Against another tree only differences count: s/a is equal and left out, new/x is missing
  // there, and s/b is written despite its default mark.
  EXPECT_EQ(exported(tree, base), "new/x=1\ns/b=2\ns/c=3\n");
  kregClose(base);
  kregClose(tree);
}

TEST_F(kregTree, RoundTripGivesSameTreeAndText) {
  kregNode *tree = kregOpen(nullptr, nullptr);
  kregNode *n = kregNodeGetCreateChildFromName(tree, "Zeta/inner[a/b]/deep", 1);
  kregNodeSetCreateValue(n, "plain", "text with spaces");
  // These entries contain the characters the format itself uses, so they survive only if writing
  // escapes them and reading undoes it exactly once.
  kregNodeSetCreateValue(n, "path", "C:\\dir\\file");
  kregNodeSetCreateValue(n, "slash/name", "a=b/c");
  kregNodeSetCreateValue(n, "eq=name", "x");
  kregNodeSetCreateValue(n, "back\\name", "trailing\\");
  kregNodeSetCreateValue(n, "empty", "");
  kregNodeSetCreateValue(tree, "rootValue", "0.25");
  // Nodes without values must come through the round trip as well.
  kregNodeGetCreateChildFromName(tree, "alpha/empty", 1);
  kregNodeGetCreateChildFromName(tree, "Beta", 1);
  std::string first = exported(tree);
  // exported() writes to the same export.out each time, so the file has to be read back before the
  // next export replaces it.
  kregNode *back = kregOpen(nullptr, path("export.out").c_str());
  ASSERT_NE(back, nullptr);
  std::string second = exported(back);
  EXPECT_EQ(first, second);
  kregNode *deep = kregNodeGetCreateChildFromName(back, "zeta/INNER[a/b]/deep", 0);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(text(deep, "path"), "C:\\dir\\file");
  EXPECT_EQ(text(deep, "slash/name"), "a=b/c");
  EXPECT_EQ(text(deep, "eq=name"), "x");
  EXPECT_EQ(text(deep, "back\\name"), "trailing\\");
  EXPECT_EQ(text(deep, "empty"), "");
  // Nothing differs between the two trees in either direction.
  EXPECT_EQ(exported(back, tree), "");
  EXPECT_EQ(exported(tree, back), "");
  kregClose(back);
  kregClose(tree);
}

// A root value named like a directive or a comment stays a value: read from an
// escaped name, written and read again, it is the same value and the same text.
TEST_F(kregTree, RootValueNamesLikeDirectivesAndCommentsRoundTrip) {
  // The leading backslash stops a line from being taken as a directive or comment. Once read, the
  // name no longer contains it, so the export has to put it back.
  kregNode *tree = load("\\#include=x\n\\;note=1\n\\#other=2\nn/#a=3\n");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(text(tree, "#include"), "x");
  EXPECT_EQ(text(tree, ";note"), "1");
  std::string first = exported(tree);
  kregNode *back = kregOpen(nullptr, path("export.out").c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(text(back, "#include"), "x");
  EXPECT_EQ(text(back, ";note"), "1");
  EXPECT_EQ(text(back, "#other"), "2");
  // This name needs no such care, because its line starts with the node name "n".
  EXPECT_EQ(text(kregNodeGetCreateChildFromName(back, "n", 0), "#a"), "3");
  EXPECT_EQ(exported(back), first);
  kregClose(back);
  kregClose(tree);
}

// A node name cannot hold an '=': an escaped one before the last '/' ends the
// key there, as written, instead of leaving a node whose name ends in '\'
// (which would escape the separator when written and read back elsewhere).
TEST_F(kregTree, EscapedEqualsInANodePathEndsTheKey) {
  kregNode *tree = load("a\\=b/ed=x\n");
  ASSERT_NE(tree, nullptr);
  // The file holds "a\=b/ed=x". A slash follows the escaped "=", so the key ends there and
  // everything after it becomes the text.
  EXPECT_EQ(text(tree, "a"), "b/ed=x");
  EXPECT_EQ(kregNodeGetCreateChildFromName(tree, "a\\", 0), nullptr);
  std::string first = exported(tree);
  kregNode *back = kregOpen(nullptr, path("export.out").c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(exported(back), first);
  EXPECT_EQ(exported(back, tree), "");
  kregClose(back);
  kregClose(tree);
}

TEST_F(kregTree, CloneCopiesFlagsAndOrder) {
  kregNode *tree = load("b/x=1\na/y=2\na/z=3\n");
  tree->modified = 1;
  kregNode *a = kregNodeGetCreateChildFromName(tree, "a", 0);
  kregNodeGetValue(a, "y", nullptr)->defaultFlag = 1;
  kregNodeGetValue(a, "z", nullptr)->addedFlag = 1;
  kregNode *copy = kregClone(tree);
  ASSERT_NE(copy, nullptr);
  // Root pointers must lead to the copy, both in its root and in the nodes below, or later edits
  // would mark the wrong tree.
  EXPECT_EQ(copy->root, copy);
  EXPECT_EQ(copy->modified, 1);
  kregNode *ca = kregNodeGetCreateChildFromName(copy, "a", 0);
  EXPECT_EQ(ca->root, copy);
  EXPECT_EQ(kregNodeGetValue(ca, "y", nullptr)->defaultFlag, 1);
  EXPECT_EQ(kregNodeGetValue(ca, "z", nullptr)->addedFlag, 1);
  EXPECT_EQ(exported(copy), exported(tree));
  // The original is closed before the copy is read, which would fail if they shared any text.
  kregClose(tree);
  EXPECT_EQ(text(ca, "z"), "3"); // independent of the original
  kregClose(copy);
}

TEST_F(kregTree, MergeOverridesAndKeepsDestination) {
  kregNode *dst = load("a/x=1\na/keep=k\n");
  kregNode *src = load("a/x=2\nb/y=3\n");
  kregNodeGetValue(kregNodeGetCreateChildFromName(src, "a", 0), "x", nullptr)->addedFlag = 1;
  kregNodeGetValue(kregNodeGetCreateChildFromName(src, "a", 0), "x", nullptr)->defaultFlag = 1;
  ASSERT_EQ(kregMerge(dst, src), 0);
  kregNode *a = kregNodeGetCreateChildFromName(dst, "a", 0);
  EXPECT_EQ(text(a, "x"), "2");
  EXPECT_EQ(text(a, "keep"), "k");
  // The merge takes over the default mark with the text but not the added mark, so a merged value
  // is not later written out as a new addition.
  EXPECT_EQ(kregNodeGetValue(a, "x", nullptr)->defaultFlag, 1);
  EXPECT_EQ(kregNodeGetValue(a, "x", nullptr)->addedFlag, 0);
  EXPECT_EQ(text(kregNodeGetCreateChildFromName(dst, "b", 0), "y"), "3");
  // Merging a tree into a node of itself terminates and copies it once.
  ASSERT_EQ(kregNodeMerge(a, dst), 0);
  EXPECT_EQ(text(kregNodeGetCreateChildFromName(dst, "a/a", 0), "x"), "2");
  EXPECT_EQ(kregNodeGetCreateChildFromName(dst, "a/a/a/a", 0), nullptr);
  kregClose(src);
  kregClose(dst);
}

TEST_F(kregTree, AppendAddedValues) {
  kregNode *tree = load("filter/a=1\nsplit/b=\n");
  kregValue *v =
      kregNodeSetCreateValue(kregNodeGetCreateChildFromName(tree, "filter", 0), "new name", "1");
  v->addedFlag = 1;
  kregValue *w =
      kregNodeSetCreateValue(kregNodeGetCreateChildFromName(tree, "split", 0), "x/y", "");
  w->addedFlag = 1;
  std::string p = write("recipe.rcp", "file=*-rcp\n");
  // Only values marked as added are appended, after the existing text of a file that need not be
  // the tree's own. filter/a and split/b stay out, and the slash in "x/y" is escaped so that it
  // reads back as part of the name.
  ASSERT_EQ(kregAppendAdded(tree, p.c_str()), 0);
  EXPECT_EQ(read(p), "file=*-rcp\nfilter/new name=1\nsplit/x\\/y=\n");
  kregClose(tree);
}

TEST_F(kregTree, EditsAndStructure) {
  kregNode *tree = kregOpen(nullptr, nullptr);
  // Setting a value that does not exist is no error: it returns null and creates nothing, unlike
  // kregNodeSetCreateValue.
  EXPECT_EQ(kregNodeSetValue(tree, "absent", "x"), nullptr);
  EXPECT_EQ(lastError(), 0);
  kregValue *v = kregNodeSetCreateValue(tree, "k", "1");
  v->defaultFlag = 1;
  // The name is found without case, so the same value is returned with a new text, and its flags
  // are kept.
  EXPECT_EQ(kregNodeSetCreateValue(tree, "K", "2"), v);
  EXPECT_EQ(v->defaultFlag, 1);
  EXPECT_EQ(kregNodeSetValue(tree, "k", "3"), v);
  EXPECT_EQ(text(tree, "k"), "3");
  // The value is gone after this, so v must not be used again.
  kregValueDelete(v);
  EXPECT_EQ(text(tree, "k"), "<missing>");

  kregNode *n = kregNodeCreate("detached");
  EXPECT_EQ(n->root, nullptr);
  kregNodeGetCreateChildFromName(n, "sub", 1);
  ASSERT_EQ(kregNodeAddChild(tree, n), 0);
  EXPECT_EQ(n->root, tree);
  // Attaching a node sets the root of its whole subtree, not just its own.
  EXPECT_EQ(n->child->root, tree);
  kregNode *other = kregNodeGetCreateChildFromName(tree, "other", 1);
  // Adding a node that already has a parent moves it, so "detached" is no longer found under the
  // root.
  ASSERT_EQ(kregNodeAddChild(other, n), 0);
  EXPECT_EQ(n->parent, other);
  EXPECT_EQ(kregNodeGetCreateChildFromName(tree, "detached", 0), nullptr);
  // A node cannot become a child of its own subtree.
  EXPECT_EQ(kregNodeAddChild(n->child, n), -1);
  EXPECT_EQ(lastError(), KREG_ERROR_ADD_CHILD);
  // An unlinked node stays alive and belongs to the caller, who has to attach or delete it.
  // Unlinking null does nothing.
  kregNodeUnlink(n);
  kregNodeUnlink(nullptr);
  EXPECT_EQ(n->parent, nullptr);
  EXPECT_EQ(other->child, nullptr);
  kregNodeAddChild(other, n);
  // Deleting a node deletes its subtree, so n is gone too and must not be touched afterwards.
  kregNodeDelete(other);
  EXPECT_EQ(tree->child, nullptr);
  kregClose(tree);
}

TEST_F(kregTree, TextHelpers) {
  struct {
    const char *in, *escaped;
  } cases[] = {{"a/b=c\\d", "a\\/b\\=c\\\\d"}, {"", ""}, {"plain", "plain"}};
  for (const auto &c : cases) {
    // Slash, equals sign and backslash each get a backslash in front, and unescaping has to give
    // back the input exactly.
    char *e = kregStringEscape(c.in);
    EXPECT_STREQ(e, c.escaped);
    char *u = kregStringUnescape(e);
    EXPECT_STREQ(u, c.in);
    std::free(e);
    std::free(u);
  }
  // Null is treated as an empty text, so the result is still a string to be freed.
  char *e = kregStringEscape(nullptr);
  EXPECT_STREQ(e, "");
  std::free(e);
  setenv("KREG_TEST_X", "v\\w", 1);
  char *x = kregStringExpand("pre${KREG_TEST_X}post");
  EXPECT_STREQ(x, "prev/wpost");
  std::free(x);
  // Null means that nothing was expanded, whether there is no reference or it is not closed.
  // Callers then keep using the text they passed in.
  EXPECT_EQ(kregStringExpand("no reference"), nullptr);
  EXPECT_EQ(kregStringExpand("${KREG_TEST_X"), nullptr);
}

// Each row makes one call with unusable arguments and expects its own code. Several pass child
// where a whole tree is required: open, close, clone and merge accept only a root. The rows share
// tree and child, so no call may change them.
TEST_F(kregTree, NumberedErrors) {
  kregNode *tree = kregOpen(nullptr, nullptr);
  kregNode *child = kregNodeGetCreateChildFromName(tree, "c", 1);
  // The directories do not exist, so opening fails whatever rights the test runs with, which a
  // write-protected file would not ensure.
  std::string unwritable = path("no/such/dir/file");
  struct Case {
    int code;
    std::function<void()> call;
  } cases[] = {
      {KREG_ERROR_OPEN, [&] { EXPECT_EQ(kregOpen(nullptr, path("missing").c_str()), nullptr); }},
      {KREG_ERROR_OPEN, [&] { EXPECT_EQ(kregOpen(tree, nullptr), nullptr); }},
      {KREG_ERROR_OPEN_TREE,
       [&] { EXPECT_EQ(kregOpen(child, write("x", "a=1\n").c_str()), nullptr); }},
      {KREG_ERROR_CLOSE_TREE, [&] { EXPECT_EQ(kregClose(child), -1); }},
      {KREG_ERROR_CLONE_TREE, [&] { EXPECT_EQ(kregClone(child), nullptr); }},
      {KREG_ERROR_MERGE_TREE, [&] { EXPECT_EQ(kregMerge(tree, child), -1); }},
      {KREG_ERROR_EXPORT_NODE, [&] { EXPECT_EQ(kregExport(nullptr, nullptr), -1); }},
      {KREG_ERROR_EXPORT_OPEN, [&] { EXPECT_EQ(kregExport(tree, unwritable.c_str()), -1); }},
      {KREG_ERROR_APPEND_NODE, [&] { EXPECT_EQ(kregAppendAdded(nullptr, nullptr), -1); }},
      {KREG_ERROR_APPEND_OPEN, [&] { EXPECT_EQ(kregAppendAdded(tree, unwritable.c_str()), -1); }},
      {KREG_ERROR_NODE_NAME, [&] { EXPECT_EQ(kregNodeCreate(nullptr), nullptr); }},
      {KREG_ERROR_DELETE_NODE, [&] { kregNodeDelete(nullptr); }},
      {KREG_ERROR_NODE_MERGE, [&] { EXPECT_EQ(kregNodeMerge(nullptr, child), -1); }},
      {KREG_ERROR_ADD_CHILD, [&] { EXPECT_EQ(kregNodeAddChild(tree, nullptr), -1); }},
      {KREG_ERROR_CHILD_START,
       [&] { EXPECT_EQ(kregNodeGetCreateChildFromName(nullptr, "a", 1), nullptr); }},
      {KREG_ERROR_CHILD_PATH,
       [&] { EXPECT_EQ(kregNodeGetCreateChildFromName(tree, "", 1), nullptr); }},
      {KREG_ERROR_VALUE_DELETE, [&] { kregValueDelete(nullptr); }},
      {KREG_ERROR_GET_VALUE, [&] { EXPECT_EQ(kregNodeGetValue(tree, nullptr, nullptr), nullptr); }},
      {KREG_ERROR_SET_VALUE, [&] { EXPECT_EQ(kregNodeSetValue(nullptr, "a", "b"), nullptr); }},
      {KREG_ERROR_VALUE_NODE,
       [&] { EXPECT_EQ(kregNodeSetCreateValue(nullptr, "a", "b"), nullptr); }},
      {KREG_ERROR_VALUE_NAME,
       [&] { EXPECT_EQ(kregNodeSetCreateValue(tree, nullptr, "b"), nullptr); }},
  };
  for (auto &c : cases) {
    // Clearing first makes sure that the code comes from this call and was not left by setting up
    // the row.
    kpgErrorClearLast();
    c.call();
    EXPECT_EQ(lastError(), c.code);
  }
  EXPECT_EQ(tree->value, nullptr); // the failed set-or-create made nothing
  kpgErrorClearLast();
  kregOpen(nullptr, path("missing").c_str());
  EXPECT_EQ(std::string(kpgErrorGetLastMessage()),
            "Failed to open registry file \"" + path("missing") + "\".\n");
  kregClose(tree);
}

} // namespace

namespace {

TEST(kregLibrary, RegistersModulesOnce) {
  int kreg = kregLibraryRegister();
  int krcp = krcpLibraryRegister();
  // Registering again returns the index of the first call and adds no second entry, so every user
  // of the library may register it.
  EXPECT_EQ(kregLibraryRegister(), kreg);
  EXPECT_EQ(krcpLibraryRegister(), krcp);
  // The index is checked before it is used to read the module table.
  ASSERT_GT(kreg, 1);
  EXPECT_STREQ(kpgModuleTable[kreg].name, "kreg");
  EXPECT_STREQ(kpgModuleTable[kreg].description, "kregNode utility library");
  EXPECT_STREQ(kpgModuleTable[krcp].name, "krcp");
  EXPECT_STREQ(kpgModuleTable[krcp].version, "20.0.0.0-P5KNN2");
}

} // namespace

namespace {

class kregHostile : public SettingsTest {};

// Files of random bytes and of random lines built from the format's special
// characters read without a crash, and what they give exports and reads back
// as the same tree: the same text again, no difference either way, and a
// merge of the two changes nothing.
TEST_F(kregHostile, RandomInputReadsAndExports) {
  // The characters are those with a meaning in the format, plus a two-byte letter and the letters
  // of "include", so that directives can arise by chance. The byte 0x1A ends a file early.
  const char alphabet[] = "ab/=[]\\${}#;\r\n\x1A\xC3\xA9 include=";
  // A fixed seed gives the same inputs in every run, so a round number in a failure message can be
  // reproduced.
  unsigned seed = 12345;
  // A linear congruential generator: the unsigned product wraps by definition, and the result
  // comes from the upper bits, which vary better than the lowest ones. It lies between 0 and
  // 32767.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 200; round++) {
    std::string content;
    int length = (int)(next() % 600);
    // Even rounds use arbitrary bytes and odd rounds the alphabet. The length runs from 0 to 599,
    // so an empty file is possible too.
    bool bytes = round % 2 == 0;
    for (int i = 0; i < length; i++)
      content.push_back(bytes ? (char)(next() & 0xff) : alphabet[next() % (sizeof(alphabet) - 1)]);
    kregNode *tree = kregOpen(nullptr, write("random.reg", content).c_str());
    // Faulty lines may leave errors, but a file that can be read always has to give a tree.
    ASSERT_NE(tree, nullptr);
    std::string once = exported(tree);
    // Must come before the next exported() call, which overwrites export.out.
    kregNode *back = kregOpen(nullptr, path("export.out").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(exported(back), once) << "round " << round;
    EXPECT_EQ(exported(back, tree), "") << "round " << round;
    EXPECT_EQ(exported(tree, back), "") << "round " << round;
    // The merge goes into a clone, so both trees stay as they were compared. Merging equal content
    // must leave the text unchanged.
    kregNode *copy = kregClone(back);
    kregMerge(copy, tree);
    EXPECT_EQ(exported(copy), once) << "round " << round;
    kregClose(copy);
    kregClose(back);
    kregClose(tree);
  }
}

} // namespace
