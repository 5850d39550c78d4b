// Library assemblies: ordering by dependency with cycles reported and cut,
// merging of output-file objects with place holders and their definitions,
// shared appearances after a merge, and re-rooting into one shape.
#include <string>

#include "kapp.h"
#include "kot.h"
#include "kvf_fixture.h"

namespace {

// Adds hand-built libraries to the base fixture. Each test links library and component nodes
// directly, runs one operation on them and checks the pointers and the sibling order that result.
class Libraries : public KvfTest {
 protected:
  // Borrowed: the base fixture's files list owns the object and frees it. A test that hands it to
  // a call which consumes it must take it off that list first.
  kvfFile *file = nullptr;

  void SetUp() override {
    // The base set-up comes first because it registers the frame and writes the recipe that make()
    // loads.
    KvfTest::SetUp();
    file = make();
    ASSERT_NE(file, nullptr);
  }

  // A library with one component child, put at the head of the library list.
  static kvfAssembly *library(kvfFile *f, const char *name, kvfSource *source = nullptr) {
    // The library node is named "lib_" plus the name, and its one child, the component, has the
    // plain name. Both share the source, as in a tree built by the init.
    kvfAssembly *lib = kvfAssemblyCreate();
    kvfAssemblySetName(lib, (std::string("lib_") + name).c_str());
    lib->source = source;
    kvfFileAddLibrary(f, lib);
    kvfAssembly *component = kvfAssemblyCreate();
    kvfAssemblySetName(component, name);
    component->source = source;
    kvfAssemblyAddChild(lib, component);
    return lib;
  }

  // An instance node under the parent naming the target.
  static kvfAssembly *instance(kvfAssembly *parent, kvfAssembly *target,
                               const char *name = nullptr) {
    // The node keeps a null name unless one is given, which lets the cycle test see what name the
    // sort assigns.
    kvfAssembly *node = kvfAssemblyCreate();
    if (name) kvfAssemblySetName(node, name);
    kvfAssemblyAddChild(parent, node);
    node->instance = target;
    return node;
  }

  // Joins the names of a sibling list, with a blank after each one, so expected strings end in a
  // blank. A null name shows as "?", since a std::string cannot be built from null.
  static std::string names(kvfAssembly *first) {
    std::string out;
    for (kvfAssembly *n = first; n; n = n->next) out += std::string(n->name ? n->name : "?") + " ";
    return out;
  }

  // Drops the library that make() built, so that a test starts from an empty list. The pointers
  // into the freed tree have to be reset too, including the root's instance, which pointed at the
  // top component. The root node itself stays.
  void clearLibraries() {
    kvfAssemblyFreeTree(file->libraryFirst);
    file->libraryFirst = file->libraryLast = file->topLibrary = file->topComponent = nullptr;
    if (file->root) file->root->instance = nullptr;
  }
};

TEST_F(Libraries, LibrariesComeAfterWhatTheyInstantiate) {
  clearLibraries();
  // Each library goes in at the head, so creating C, B, A gives the list A, B, C.
  kvfAssembly *c = library(file, "C", file->mainSource);
  kvfAssembly *b = library(file, "B", file->mainSource);
  kvfAssembly *a = library(file, "A", file->mainSource);
  instance(a->firstChild, b->firstChild);
  ASSERT_EQ(names(file->libraryFirst), "lib_A lib_B lib_C ");
  kvfFileSortLibraries(file);
  // A uses B and so has to follow it. B and C depend on nothing and keep their relative order,
  // which gives B, C, A.
  EXPECT_EQ(names(file->libraryFirst), "lib_B lib_C lib_A ");
  EXPECT_EQ(file->libraryLast, a);
  // Both bits of 0x300 must be clear on every library once the sort returns.
  for (kvfAssembly *n : {a, b, c}) EXPECT_EQ(n->flags & 0x300, 0u);
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
}

TEST_F(Libraries, CyclesAreReportedAndCut) {
  clearLibraries();
  kvfAssembly *b = library(file, "B", file->mainSource);
  kvfAssembly *a = library(file, "A", file->mainSource);
  // The component of A instantiates its own library. The sort cuts the link, and the unnamed node
  // takes over the target's name, "lib_A".
  kvfAssembly *self = instance(a->firstChild, a);
  kvfFileSortLibraries(file);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_OWN_DEPENDENCY);
  EXPECT_EQ(self->instance, nullptr);
  EXPECT_STREQ(self->name, "lib_A");

  // Without this the code from the first sort would hide whether the second one reported anything.
  kpgErrorClearLast();
  kvfAssembly *ab = instance(a->firstChild, b->firstChild);
  kvfAssembly *ba = instance(b->firstChild, a->firstChild);
  kvfFileSortLibraries(file);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_LIBRARY_CYCLE);
  // The first library of the list loses its link and keeps its target's name.
  bool cutA = ab->instance == nullptr, cutB = ba->instance == nullptr;
  // Cutting one of the two links is enough to break the cycle, so exactly one must be gone.
  EXPECT_NE(cutA, cutB);
  kvfAssembly *cut = cutA ? ab : ba;
  EXPECT_STREQ(cut->name, cutA ? "B" : "A");
  // The surviving link decides the order. If A lost its link, B still uses A, so A comes first,
  // and the other way round.
  EXPECT_EQ(names(file->libraryFirst), cutA ? "lib_A lib_B " : "lib_B lib_A ");
}

TEST_F(Libraries, EmptyLibraryWithoutSourceGoes) {
  clearLibraries();
  library(file, "A", file->mainSource);
  // This library has neither a child nor a source, and the sort removes it from the list.
  kvfAssembly *empty = kvfAssemblyCreate();
  kvfAssemblySetName(empty, "lib_empty");
  kvfFileAddLibrary(file, empty);
  kvfFileSortLibraries(file);
  EXPECT_EQ(names(file->libraryFirst), "lib_A ");
}

TEST_F(Libraries, ChildrenAreOrderedWithinTheirLibrary) {
  clearLibraries();
  kvfAssembly *lib = library(file, "L", file->mainSource);
  kvfAssembly *first = lib->firstChild;
  kvfAssembly *second = kvfAssemblyCreate();
  kvfAssemblySetName(second, "L2");
  kvfAssemblyAddChild(lib, second);
  // L instantiates its sibling L2, so L2 has to move in front. The parent's lastChild must follow
  // the new order as well.
  instance(first, second);
  kvfFileSortLibraries(file);
  EXPECT_EQ(names(lib->firstChild), "L2 L ");
  EXPECT_EQ(lib->lastChild, first);
}

TEST_F(Libraries, MergeMatchesPlaceHoldersWithDefinitions) {
  kvfFile *sub = make("sub.CATProduct");
  ASSERT_NE(sub, nullptr);
  // Each output-file object has its own source record for the same path. The merge has to
  // recognise the two as one source.
  kvfSource *subInTarget =
      kvfFileAddSource(file, 3, path("part.CATPart").c_str(), nullptr, nullptr, nullptr, nullptr);
  // The target knows the part only as a place holder its tree instantiates.
  kvfAssembly *holder = kvfAssemblyCreate();
  kvfAssemblySetName(holder, "lib_part");
  holder->source = subInTarget;
  kvfFileAddLibrary(file, holder);
  // The place holder has no component yet, so the instance points at the library node itself.
  kvfAssembly *user = instance(file->topComponent, holder, "use");
  // The sub-assembly defines it.
  kvfSource *subSource =
      kvfFileAddSource(sub, 3, path("part.CATPart").c_str(), nullptr, nullptr, nullptr, nullptr);
  kvfAssembly *definition = library(sub, "part", subSource);
  // The merge takes over the second object, so it must leave the fixture's list first. Otherwise
  // tear-down would free it again.
  files.erase(std::find(files.begin(), files.end(), sub));
  kvfFileMerge(file, sub);
  // The instance moves from the place holder to the component below the definition, not to the
  // library node.
  EXPECT_EQ(user->instance, definition->firstChild);
  EXPECT_EQ(definition->owner, file);
  // The definition now refers to the target's own source record instead of the one from the merged
  // object.
  EXPECT_EQ(definition->source, subInTarget);
  // Counts how often the definition appears in the target's list. It must be there exactly once.
  int holders = 0;
  for (kvfAssembly *l = file->libraryFirst; l; l = l->next) holders += l == definition;
  EXPECT_EQ(holders, 1);
}

TEST_F(Libraries, TwoCopiesOfALibraryLeaveNoInstanceOnAFreedNode) {
  kvfFile *sub = make("sub.CATProduct");
  ASSERT_NE(sub, nullptr);
  kvfSource *inTarget =
      kvfFileAddSource(file, 3, path("part.CATPart").c_str(), nullptr, nullptr, nullptr, nullptr);
  // Unlike a place holder, this library already has a component, so both objects bring a full copy
  // of the same part.
  kvfAssembly *old = library(file, "part", inTarget);
  kvfAssembly *user = instance(file->topComponent, old->firstChild, "use");
  kvfSource *inSub =
      kvfFileAddSource(sub, 3, path("part.CATPart").c_str(), nullptr, nullptr, nullptr, nullptr);
  kvfAssembly *fresh = library(sub, "part", inSub);
  files.erase(std::find(files.begin(), files.end(), sub));
  kvfFileMerge(file, sub);
  // The clash is reported, yet the merge still completes and the copy from the merged object is
  // the one kept.
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_TWO_LIBRARY_COPIES);
  // The old copy is gone with its children; its user follows the new one.
  EXPECT_EQ(user->instance, fresh->firstChild);
  EXPECT_STREQ(user->instance->name, "part");
  kvfFileSortLibraries(file); // walks every instance: a freed target would show here
}

TEST_F(Libraries, MergedAppearancesAreShared) {
  kvfFile *sub = make("sub.CATProduct");
  ASSERT_NE(sub, nullptr);
  const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  // Red exists in both objects and green in the second alone, so the merge has one appearance to
  // share and one to move.
  kappAppearance *mine = kappFileGetColourAppearance(file->appearances, red);
  kappAppearance *theirs = kappFileGetColourAppearance(sub->appearances, red);
  kappAppearance *only = kappFileGetColourAppearance(sub->appearances, green);
  kvfAssembly *lib = library(sub, "part", nullptr);
  lib->firstChild->appearanceOverride = theirs;
  lib->firstChild->defaultAppearance = only;
  // This call moves appearances only. The second object is left with empty lists and stays on the
  // fixture's list to be freed as usual.
  kvfFileMergeAppearances(file, sub);
  // The node still belongs to the second object, but its red now points to the target's. Green
  // keeps its address and changes owner.
  EXPECT_EQ(lib->firstChild->appearanceOverride, mine);
  EXPECT_EQ(lib->firstChild->defaultAppearance, only);
  EXPECT_EQ(only->owner, file->appearances);
  EXPECT_EQ(sub->appearances->appearanceFirst, nullptr);
  EXPECT_EQ(sub->appearances->materialFirst, nullptr);
  int materials = 0;
  for (kappMaterial *m = file->appearances->materialFirst; m; m = m->next) materials++;
  // Red, held once, and green.
  EXPECT_EQ(materials, 2);
}

TEST_F(Libraries, CloneFlattensEveryUseIntoOneShape) {
  clearLibraries();
  kvfAssembly *top = library(file, "top", file->mainSource);
  kvfAssembly *part = library(file, "part", file->mainSource);
  // clearLibraries() reset these pointers, and the clone needs to know which component to flatten.
  file->topLibrary = top;
  file->topComponent = top->firstChild;
  kvfAssembly *partComponent = part->firstChild;
  kotVertex *v[3];
  const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; i++)
    v[i] = kvfAssemblyAddVertex(file, partComponent, 0, p[i], nullptr, nullptr, nullptr);
  ASSERT_EQ(kvfAssemblyAddTriangle(file, partComponent, v[0], v[1], v[2]), 0);
  for (int i = 0; i < 3; i++) {
    kvfAssembly *use = instance(file->topComponent, partComponent);
    // Element 12 is the x translation, so the three uses sit at x = 10, 20 and 30.
    use->transform[12] = 10.0 * (i + 1);
  }
  // The clone call consumes the original object, so it comes off the list before the call and the
  // clone goes on in its place. The file member must not be used afterwards.
  files.erase(std::find(files.begin(), files.end(), file));
  kvfFile *clone = kvfFileCloneAsLibrary(file, 1);
  ASSERT_NE(clone, nullptr);
  files.push_back(clone);
  ASSERT_NE(clone->topComponent, nullptr);
  kvfShape *shape = clone->topComponent->shape;
  ASSERT_NE(shape, nullptr);
  // One triangle for each of the three uses, all in a single shape.
  EXPECT_EQ(kotGroupCountTriangles(shape->meshGroup, KOT_RANGE_ALL), 3u);
  kotBox box;
  kotBoxReset(&box);
  for (kotLodGroup *g = shape->meshGroup->lodGroups; g; g = g->next)
    kotLodGroupAccumulateBBox(g, &box);
  // The triangle spans x from 0 to 1. The first use starts at 10 + 0 = 10 and the last ends at 30
  // + 1 = 31, which shows that each transform was applied to the points.
  EXPECT_FLOAT_EQ(box.min[0], 10);
  EXPECT_FLOAT_EQ(box.max[0], 31);
  EXPECT_EQ(clone->root->instance, clone->topComponent);
  EXPECT_EQ(clone->topLibrary->firstChild, clone->topComponent);
}

TEST_F(Libraries, WalkerVisitsTheSubtreeOnly) {
  clearLibraries();
  kvfAssembly *lib = library(file, "L", file->mainSource);
  kvfAssembly *other = library(file, "M", file->mainSource);
  kvfAssembly *deep = instance(lib->firstChild, other, "deep");
  kvfAssemblyWalker walker;
  std::string seen;
  for (kvfAssembly *n = kvfAssemblyWalkStart(&walker, lib->firstChild); n;
       n = kvfAssemblyWalkNext(&walker))
    seen += std::string(n->name) + " ";
  // The walk starts at the component, so "lib_L" is not visited. It also does not follow the
  // instance of "deep" into library M.
  EXPECT_EQ(seen, "L deep ");
  // Swaps the target of each matching instance in the subtree, here from library M to its
  // component.
  kvfAssemblyRetargetInstances(lib->firstChild, other, other->firstChild);
  EXPECT_EQ(deep->instance, other->firstChild);
}

} // namespace
