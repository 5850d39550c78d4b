// The author-state model: look-ups that find or make states and keys, sketch
// lines joined into polylines, sorted annotation entries, moves between
// owners, the version switch, and the changes that output generation and
// merging make to states. Everything built here is freed through the node or
// the reference that owns it, so the leak checker sees every record.
#include <cstring>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kvf_as.h"
#include "kvf_fixture.h"

namespace {

class AuthorStateModel : public KvfTest {};

std::vector<std::string> ids(const kvfLayerState *first) {
  std::vector<std::string> out;
  for (; first; first = first->next) out.push_back(first->id);
  return out;
}

TEST_F(AuthorStateModel, ComponentStatesAreFoundByIdAmongNamelessStates) {
  kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
  kvfComponentState *a = kvfAuthorStateItemGetCreateComponentState(item, "7", 1);
  EXPECT_EQ(kvfAuthorStateItemGetCreateComponentState(item, "7", 1), a);
  EXPECT_EQ(kvfAuthorStateItemGetCreateComponentState(item, "8", 0), nullptr);
  // A named state is never the answer of the look-up: a second one is made.
  kvfComponentStateSetName(a, "named");
  kvfComponentState *b = kvfAuthorStateItemGetCreateComponentState(item, "7", 1);
  EXPECT_NE(b, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->item, item);
  // Two absent ids are equal.
  kvfComponentState *none = kvfAuthorStateItemGetCreateComponentState(item, nullptr, 1);
  EXPECT_EQ(kvfAuthorStateItemGetCreateComponentState(item, nullptr, 0), none);
  kvfComponentState *child = kvfComponentStateGetCreateChild(b, "1", 1);
  EXPECT_EQ(kvfComponentStateGetCreateChild(b, "1", 0), child);
  EXPECT_EQ(child->parent, b);
  EXPECT_TRUE(child->flags & KVF_CS_CHILD);
  EXPECT_FALSE(b->flags & KVF_CS_CHILD);
  kvfAuthorStateItemFree(item);
}

TEST_F(AuthorStateModel, KeysAreFoundByTimeMode) {
  kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
  kvfAuthorStateItem *k0 = kvfAuthorStateItemGetCreateKey(item, 0, 5, 1);
  kvfAuthorStateItem *k25 = kvfAuthorStateItemGetCreateKey(item, KVF_ASI_TIME, 25, 1);
  EXPECT_EQ(kvfAuthorStateItemGetCreateKey(item, 0, 99, 0), k0); // mode 0: any time
  EXPECT_EQ(kvfAuthorStateItemGetCreateKey(item, KVF_ASI_TIME, 25, 0), k25);
  EXPECT_EQ(kvfAuthorStateItemGetCreateKey(item, KVF_ASI_TIME, 26, 0), nullptr);
  EXPECT_EQ(kvfAuthorStateItemGetCreateKey(item, KVF_ASI_TIME | KVF_ASI_TIME_ABSOLUTE, 25, 0),
            nullptr);
  EXPECT_EQ(k25->type, KVF_ASI_KEY);
  EXPECT_TRUE(k25->flags & KVF_ASI_CHILD);
  EXPECT_EQ(item->lastChild, k25);
  kvfAuthorStateItemFree(item);
}

TEST_F(AuthorStateModel, SketchLinesJoinWhereTheyMeetExactly) {
  kvfSection *section = kvfSectionCreate();
  EXPECT_EQ(section->flags, 0x3);
  const double p[][2] = {{0, 0}, {1, 0}, {1, 1}, {5, 5}, {6, 6}};
  kvfSectionAddSketchLine(section, p[0], p[1]);
  kvfSectionAddSketchLine(section, p[1], p[2]);
  kvfSectionAddSketchLine(section, p[3], p[4]);
  ASSERT_NE(section->sketch, nullptr);
  EXPECT_EQ(section->sketch->count, 3);
  ASSERT_NE(section->sketch->next, nullptr);
  EXPECT_EQ(section->sketch->next->count, 2);
  EXPECT_EQ(section->sketch->last, section->sketch->next);
  EXPECT_EQ(section->sketch->points[5], 1.0);
  // A copy of an offset section carries its sketch point by point.
  section->type = 1;
  kvfSectionSetName(section, "cut");
  kvfSection *copy = kvfSectionCreate();
  kvfSectionCopy(section, copy);
  EXPECT_STREQ(copy->name, "cut");
  ASSERT_NE(copy->sketch, nullptr);
  EXPECT_EQ(copy->sketch->count, 3);
  EXPECT_EQ(copy->sketch->next->points[3], 6.0);
  kvfSectionFree(section);
  kvfSectionFree(copy);
}

TEST_F(AuthorStateModel, SortedEntriesGoBeforeEqualIds) {
  kvfComponentState *state = kvfComponentStateCreate();
  std::vector<kvfLayerState *> entries;
  for (const char *id : {"b", "a", "a"}) {
    kvfLayerState *entry = kvfLayerStateCreate();
    kvfLayerStateSetName(entry, id);
    kvfComponentStateAddLayerStateSorted(state, entry);
    entries.push_back(entry);
  }
  EXPECT_EQ(ids(state->layerStates), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_EQ(state->layerStates, entries[2]); // the later "a" first
  // Bytes compare unsigned: a UTF-8 id sorts after plain letters.
  kvfLayerState *high = kvfLayerStateCreate();
  kvfLayerStateSetName(high, "\xC3\xA9");
  kvfComponentStateAddLayerStateSorted(state, high);
  EXPECT_EQ(ids(state->layerStates).back(), "\xC3\xA9");
  kvfComponentStateFree(state);
}

// An add takes the record from its previous owner; a free of the reference
// frees the whole file below it, and a node frees its references.
TEST_F(AuthorStateModel, RecordsMoveBetweenOwnersAndGoWithTheirNode) {
  kvfComponentState *first = kvfComponentStateCreate();
  kvfComponentState *second = kvfComponentStateCreate();
  kvfCamera *camera = kvfCameraCreate();
  kvfComponentStateAddCamera(first, camera);
  kvfComponentStateAddCamera(second, camera);
  EXPECT_EQ(first->cameras, nullptr);
  EXPECT_EQ(second->cameras, camera);
  EXPECT_EQ(camera->owner, second);
  kvfComponentStateAddChild(first, second);
  EXPECT_EQ(first->firstChild, second);
  kvfComponentStateUnlink(second);
  EXPECT_EQ(first->firstChild, nullptr);
  EXPECT_EQ(first->lastChild, nullptr);

  kvfAuthorStateFile *file = kvfAuthorStateFileCreate();
  kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
  kvfAuthorStateFileAddItem(file, item);
  kvfAuthorStateItemAddComponentState(item, first);
  kvfAuthorStateItemAddComponentState(item, second);
  EXPECT_EQ(item->states->next, second);
  kvfAuthorStateScript *script = kvfAuthorStateScriptCreate();
  kvfAuthorStateScriptBody *body = kvfAuthorStateScriptBodyCreate();
  kvfAuthorStateScriptBodySetText(body, "text");
  kvfAuthorStateScriptAddBody(script, body);
  kvfAuthorStateItemAddScript(item, script);
  kvfAppearanceState *look = kvfAppearanceStateCreate();
  kvfAppearanceStateSetFaceList(look, "1,2");
  kvfComponentStateAddAppearanceState(second, look);
  EXPECT_STREQ(kvfAppearanceStateGetFaceList(look), "1,2");
  kvfAuthorStateRef *ref = kvfAuthorStateRefCreate();
  ref->file = file;
  kvfAssembly *node = kvfAssemblyCreate();
  kvfAssembly *other = kvfAssemblyCreate();
  kvfAssemblyAddAuthorStateRef(node, ref);
  kvfAssemblyAddAuthorStateRef(other, ref);
  EXPECT_EQ(node->authorStateRefs, nullptr);
  EXPECT_EQ(other->authorStateRefs, ref);
  kvfAssemblyFree(node);
  kvfAssemblyFree(other); // frees the reference, its file and all below
}

TEST_F(AuthorStateModel, VersionThreeNeedsBothKeys) {
  struct Case {
    std::vector<std::string> keys;
    int expected;
  } cases[] = {{{}, 1},
               {{"outputQxLens=1600", "outputQXA=2"}, 0},
               {{"outputQxLens=1499"}, 0},
               {{"outputQxLens=1500", "outputQXA=3"}, 1}};
  for (const Case &c : cases) {
    recipe(c.keys);
    kvfFile *file = make();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(kvfFileUseQxaV3(file->recipe, 1), c.expected);
    // The answer stays until a reset, even for another recipe or none.
    EXPECT_EQ(kvfFileUseQxaV3(nullptr, 0), c.expected);
  }
  kvfFileUseQxaV3(nullptr, 1);
  EXPECT_EQ(kvfFileUseQxaV3(nullptr, 0), 0);
}

// Component ids given at output generation reach the states named after the
// nodes along the ancestor path; substituted components are hidden in the
// view states of the top component; merged appearances are followed.
TEST_F(AuthorStateModel, OutputGenerationChangesReachTheStates) {
  kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
  item->type = KVF_ASI_SET;
  kvfComponentState *root = kvfAuthorStateItemGetCreateComponentState(item, "0", 1);
  kvfComponentStateSetName(root, "Top");
  kvfComponentState *skipped = kvfComponentStateCreate();
  kvfComponentStateSetName(skipped, "Other");
  kvfComponentStateAddChild(root, skipped);
  kvfComponentState *wheel = kvfComponentStateCreate();
  kvfComponentStateSetName(wheel, "WHEEL");
  kvfComponentStateAddChild(root, wheel);
  kvfAssembly *top = kvfAssemblyCreate();
  kvfAssembly *child = kvfAssemblyCreate();
  kvfAssemblySetId(top, "top");
  kvfAssemblySetName(top, "Top");
  kvfAssemblySetId(child, "wheel");
  kvfAuthorStateFile *file = kvfAuthorStateFileCreate();
  kvfAuthorStateFileAddItem(file, item);
  kvfAuthorStateRef *ref = kvfAuthorStateRefCreate();
  ref->file = file;
  ref->kind = KVF_AS_VIEW_STATE;
  kvfAssemblyAddAuthorStateRef(top, ref);
  // The ancestors match the state names ignoring case.
  kvfAssemblySetId(top, "Top");
  kvfAssemblySetId(child, "Wheel");
  kvfAssembly *ancestors[2] = {top, child};
  kvfFileUpdateStateIdsTop(top->authorStateRefs, ancestors, 1, "W-1");
  EXPECT_STREQ(wheel->id, "W-1");
  EXPECT_EQ(skipped->id, nullptr);

  // Paths of substituted components, the second one already decided.
  kvfComponentState *four = kvfComponentStateGetCreateChild(root, "4", 1);
  kvfComponentState *done = kvfComponentStateGetCreateChild(four, "7", 1);
  done->flags = KVF_CS_SELF_VISIBILITY | KVF_CS_SELF_VISIBLE;
  int path[2] = {4, 2}, decidedPath[2] = {4, 7};
  kvfIdPath substituted{nullptr, 2, path};
  kvfIdPath decided{&substituted, 2, decidedPath};
  ikvfAuthorStatesMarkSubstituted(top, &decided);
  kvfComponentState *two = kvfComponentStateGetCreateChild(four, "2", 0);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->flags & 0x780, KVF_CS_SELF_VISIBILITY | KVF_CS_CHILD_VISIBILITY);
  EXPECT_EQ(done->flags, KVF_CS_SELF_VISIBILITY | KVF_CS_SELF_VISIBLE); // already decided

  kappAppearance before{}, after{};
  before.copy = &after;
  kvfAppearanceState *look = kvfAppearanceStateCreate();
  look->appearance = &before;
  kvfComponentStateAddAppearanceState(two, look);
  kvfAuthorStateItemsFixAppearances(file->firstItem);
  EXPECT_EQ(look->appearance, &after);
  kvfAssemblyFree(child);
  kvfAssemblyFree(top);
}

} // namespace
