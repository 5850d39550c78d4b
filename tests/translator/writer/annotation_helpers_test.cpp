// Annotation helpers: associations by back reference and by standard tag,
// the flat-to-screen test, and the back references the zoomable pass adds.
#include <cstdlib>
#include <string>
#include <vector>

#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Builds small blocks of annotations by hand and asks the writer's helpers which annotations
// belong together and which lie flat to the screen. A test adds annotations, hangs tags, back
// references or marks on them as attributes, binds the block with set_writer_block and then
// compares the slot numbers or flags it gets back. The writer options and the environment variable
// are process-wide, so SetUp chooses the back-reference mode (zoomable_pmi 2) and TearDown puts
// the values back for the next test.
class AnnotationTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    design();
    writer_options.zoomable_pmi = 2;
  }
  void TearDown() override {
    unsetenv("RK_QX_FLAT_TO_SCREEN_ALL");
    writer_options.pmi_flat_to_screen = 0;
    writer_options.zoomable_pmi = 2;
    WriterTest::TearDown();
  }
  // The annotation gets no record (null body), so tests that depend on its kind must add one
  // themselves or set RK_QX_FLAT_TO_SCREEN_ALL.
  int note(const char *name, char dependency = 'n') {
    const int id = add(37, nullptr, dependency);
    if (name) gco_fixture_name(&block, id, name);
    return id;
  }
  // The associations of the annotation, index 0, 1, ... until none.
  std::vector<int> associations(int slot, int owner = -1, int standard = 0) {
    // Bound again on each call, because tests add annotations and attributes between calls and the
    // search bound must cover the current count.
    set_writer_block(&block);
    set_annotation_search_bound(block.count);
    std::vector<int> out;
    int found = -1;
    // The limit of 10 ends the loop even if the helper never reports the end of the list.
    for (int n = 0; n < 10 && get_dim2_assoc_dim2(block.slots, owner, slot, n, &found, standard);
         ++n)
      out.push_back(found);
    return out;
  }
};

TEST_F(AnnotationTest, OnlyTheFirstBackReferenceCounts) {
  const int a = note("A");
  text(a, "POSITION_REF_BACK", "7", 30326);
  text(a, "POSITION_REF_BACK", "9", 30326);
  EXPECT_EQ(associations(a), std::vector<int>{7});
  writer_options.zoomable_pmi = 0;
  EXPECT_TRUE(associations(a).empty());
}

TEST_F(AnnotationTest, StandardTagsAreResolvedByName) {
  const int a = note("A"), b = note("B"), c = note("C"), d = note("D");
  // Tagged in the order B, D, C, which differs from slot order, so the results show that
  // associations follow the tags.
  for (const char *tag : {"B", "D", "C"}) text(a, "STD", tag, 30325);
  writer_options.zoomable_pmi = 1;
  EXPECT_EQ(associations(a), (std::vector<int>{b, d, c}));
  writer_options.zoomable_pmi = 2;
  EXPECT_EQ(associations(a, -1, 1), (std::vector<int>{b, d, c})); // forced
  EXPECT_TRUE(associations(a).empty());                           // no back reference
  text(a, "STD", "nobody", 30325);
  writer_options.zoomable_pmi = 1;
  EXPECT_EQ(associations(a).size(), 3u); // the fourth tag names no annotation
}

TEST_F(AnnotationTest, OwnerIsSearchedFirstThenTheBlock) {
  // Two annotations share the name X, so only the place searched decides which one the tag finds.
  // An owner given as the detail or as its ditto leads to the inner one; without an owner the
  // outer one is found.
  const int outside = note("X");
  const int inside = note("X", 'g');
  const int a = note("A", 'g');
  text(a, "STD", "X", 30325);
  const int holder = detail({a, inside});
  const int placed = ditto(holder);
  writer_options.zoomable_pmi = 1;
  EXPECT_EQ(associations(a, placed), std::vector<int>{inside});
  EXPECT_EQ(associations(a, holder), std::vector<int>{inside});
  EXPECT_EQ(associations(a), std::vector<int>{outside});
  set_members(holder, {a});
  EXPECT_EQ(associations(a, placed), std::vector<int>{outside}); // the block-wide retry
  EXPECT_TRUE(associations(a, 0).empty());                       // the design is no owner
}

TEST_F(AnnotationTest, FlatToScreenNeedsTheOptionAndTheMark) {
  // note() makes annotations without a record, so this variable has to stand in for the kind; the
  // option and the mark are then the only conditions left to test.
  setenv("RK_QX_FLAT_TO_SCREEN_ALL", "1", 1);
  const int a = note("A"), b = note("B");
  add_int_attribute(block.slots, a, 30314, "FLAT", 1);
  set_writer_block(&block);
  EXPECT_EQ(is_pmi_flat_to_screen(block.slots, a), 0);
  writer_options.pmi_flat_to_screen = 1;
  EXPECT_EQ(is_pmi_flat_to_screen(block.slots, a), 1);
  EXPECT_EQ(is_pmi_flat_to_screen(block.slots, b), 0);
  EXPECT_EQ(is_pmi_flat_to_screen(block.slots, 0), 0);
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(AnnotationTest, ZoomablePassAddsBackReferences) {
  setenv("RK_QX_FLAT_TO_SCREEN_ALL", "1", 1);
  writer_options.pmi_flat_to_screen = 1;
  const int a = note("A"), b = note("B"), c = note("C");
  add_int_attribute(block.slots, a, 30314, "FLAT", 1);
  text(a, "STD", "B", 30325);
  text(a, "STD", "C", 30325);
  set_writer_block(&block);
  // Turns the forward tags of a round: B and C each receive the slot number of a as text, while a,
  // which nobody tags, receives nothing.
  _put_gco_block_add_zoomable_pmi_pointers(&block, -1);
  for (int target : {b, c})
    EXPECT_STREQ(writer_text_attribute(block.slots, target, "POSITION_REF_BACK"),
                 std::to_string(a).c_str());
  EXPECT_EQ(writer_text_attribute(block.slots, a, "POSITION_REF_BACK"), nullptr);
}

// Texts (9) and notes (27) are drawn flat to the screen; other annotations
// only when every one is asked to be.
TEST_F(AnnotationTest, FlatToScreenTextsAreTextsAndNotes) {
  struct row {
    int dim_type;
    int flat;
  };
  for (const row &r : {row{9, 1}, row{27, 1}, row{0, 0}, row{10, 0}, row{-1, 0}}) {
    gco_dimension2 *d = create_dimension2(0);
    d->dim_type = r.dim_type;
    EXPECT_EQ(is_flat_to_screen_text(d), r.flat) << r.dim_type;
    // Set and removed within each row, so that the next row's first check again depends on
    // dim_type alone.
    setenv("RK_QX_FLAT_TO_SCREEN_ALL", "1", 1);
    EXPECT_EQ(is_flat_to_screen_text(d), 1);
    unsetenv("RK_QX_FLAT_TO_SCREEN_ALL");
    free_dimension2(&d);
  }
  EXPECT_EQ(is_flat_to_screen_text(nullptr), 0);
  writer_options.pmi_flat_to_screen = 1;
  gco_dimension2 *text = create_dimension2(0);
  text->dim_type = 9;
  const int a = add(37, text), b = note("B");
  add_int_attribute(block.slots, a, 30314, "FLAT", 1);
  add_int_attribute(block.slots, b, 30314, "FLAT", 1);
  set_writer_block(&block);
  EXPECT_EQ(is_pmi_flat_to_screen(block.slots, a), 1);
  EXPECT_EQ(is_pmi_flat_to_screen(block.slots, b), 0); // no record: no kind to tell
  EXPECT_EQ(write_error_state, 0);
}

} // namespace
