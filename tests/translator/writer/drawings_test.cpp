// Drawings: viewables and their sheet records in single-file and multi-file
// mode, continuation marks, paper sizes and the image test.
#include <cstring>
#include <string>
#include <vector>

#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Turns drawing entities into viewables and checks the sheet records hanging on them. A test
// creates drawings with sheet attributes, writes them one by one and walks the resulting sheet
// list. The writes get no file, so the fixture collects each viewable and frees it at teardown.
// The multi-file switch is global and the writer itself can turn it on, so it is set to 0 before
// and after each test.
class DrawingTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    writer_options.multi_file_drawing = 0;
    design();
  }
  void TearDown() override {
    for (kvfViewable *v : made) kvfViewableFree(v);
    writer_options.multi_file_drawing = 0;
    WriterTest::TearDown();
  }
  std::vector<kvfViewable *> made;

  // A drawing of an existing file (created here) with the sheet attributes.
  int drawing(const std::string &file, int root = -1, int number = -1, int count = -1,
              int paper = -1, int orientation = -1) {
    gco_drawing *d = create_drawing(0);
    if (!file.empty()) {
      // The file has to exist on disk, because a drawing whose file is missing is not written. An
      // empty name skips this and leaves the entity unnamed.
      write(file, "drawing\n");
      d->name = strdup(path(file).c_str());
    }
    const int id = add(14, d);
    const int keys[5] = {22008, 22003, 22005, 22000, 22001};
    const int values[5] = {root, number, count, paper, orientation};
    // An argument of -1 leaves its attribute off altogether, which lets a test tell an absent
    // value from a zero one. The keys and values are paired by position.
    for (int i = 0; i < 5; ++i)
      if (values[i] != -1) add_int_attribute(block.slots, id, keys[i], "SHEET", values[i]);
    return id;
  }
  kvfViewable *write_drawing(int id) {
    set_writer_block(&block);
    kvfViewable *v = WR_Drawing_to_qx(nullptr, block.slots, id, 1);
    if (v) made.push_back(v);
    return v;
  }
  static std::vector<kvfDrawingSheet *> sheets(const kvfViewable *v) {
    std::vector<kvfDrawingSheet *> out;
    // A viewable without a sheet list gives an empty vector.
    for (kvfDrawingSheet *s = v->drawingSheets ? v->drawingSheets->sheets : nullptr; s; s = s->next)
      out.push_back(s);
    return out;
  }
};

TEST_F(DrawingTest, SingleFileDrawingIsWrittenOnceForItsRoot) {
  // The next entity added takes the slot equal to the present count, so this is the number of the
  // first sheet: it is its own root, and the other two point to it.
  const int root = block.count;
  const int a = drawing("sheet1.tif", root, 1, 3, 0, 0);
  const int b = drawing("sheet2.tif", root, 2, 3, 1, 1);
  const int c = drawing("sheet3.tif", root, 3, 3, 2, 1);
  kvfViewable *v = write_drawing(a);
  ASSERT_NE(v, nullptr);
  // The first call has already gathered all three sheets into its viewable, so the remaining
  // sheets yield nothing of their own.
  EXPECT_EQ(write_drawing(b), nullptr);
  EXPECT_EQ(write_drawing(c), nullptr);
  EXPECT_STREQ(v->name, "sheet1.tif");
  EXPECT_EQ(v->kind, KVF_VIEWABLE_IMAGE);
  std::vector<kvfDrawingSheet *> list = sheets(v);
  ASSERT_EQ(list.size(), 3u);
  // Paper codes 0, 1 and 2 come out as 9, 10 and 11, in sheet order. Orientation 0 becomes 2,
  // while 1 stays 1.
  EXPECT_EQ(list[0]->paperSize, 9);
  EXPECT_EQ(list[1]->paperSize, 10);
  EXPECT_EQ(list[2]->paperSize, 11);
  EXPECT_EQ(list[0]->orientation, 2);
  EXPECT_EQ(list[1]->orientation, 1);
}

TEST_F(DrawingTest, DxfDrawingsAreAViewableEachWithTheirContinuations) {
  const int root = block.count;
  // A braced list is evaluated from left to right, so the first drawing really gets the root's
  // slot. The mixed case of the extensions shows that case does not matter.
  const std::vector<int> ids = {drawing("sheet1.DXF", root, 1, 3),
                                drawing("sheet2.dxf", root, 2, 3),
                                drawing("sheet3.dxf", root, 3, 3)};
  // Each pair says whether the sheet continues from the previous one and into the next: sheet 1 of
  // 3 gives 0 and 1, the middle one 1 and 1, the last 1 and 0.
  const std::vector<std::pair<int, int>> marks = {{0, 1}, {1, 1}, {1, 0}};
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    kvfViewable *v = write_drawing(ids[i]);
    ASSERT_NE(v, nullptr);
    // Setup left this at 0; writing a DXF drawing switches it on.
    EXPECT_EQ(writer_options.multi_file_drawing, 1);
    EXPECT_EQ(v->kind, KVF_VIEWABLE_DRAWING);
    EXPECT_EQ(sheets(v).size(), 1u);
    EXPECT_EQ(v->drawingSheets->continuesFromPrevious, marks[i].first);
    EXPECT_EQ(v->drawingSheets->continuesInNext, marks[i].second);
  }
}

TEST_F(DrawingTest, CustomPaperNeedsItsUnit) {
  const int id = drawing("custom.pdf", -1, -1, -1, 11, 1);
  add_double_attribute_k_u(block.slots, id, 22006, "H", 200.0, ATTR_UNKNOWN);
  add_double_attribute_k_u(block.slots, id, 22007, "W", 300.0, ATTR_UNKNOWN);
  kvfViewable *v = write_drawing(id);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(sheets(v).size(), 1u);
  // Height and width alone are not enough: without the unit attribute the paper size falls back to
  // 0, though the orientation is still kept.
  EXPECT_EQ(sheets(v)[0]->paperSize, 0);
  EXPECT_EQ(sheets(v)[0]->orientation, 1);
  add_int_attribute(block.slots, id, 22004, "UNIT", 1);
  // The drawing names no root, so the same entity can be written again and gives a fresh viewable
  // that picks up the added unit.
  v = write_drawing(id);
  ASSERT_NE(v, nullptr);
  kvfDrawingSheet *s = sheets(v)[0];
  EXPECT_EQ(s->paperSize, 1);
  EXPECT_EQ(s->lengthUnit, 7);
  EXPECT_FLOAT_EQ(s->width, 300.0f);
  EXPECT_FLOAT_EQ(s->height, 200.0f);
}

TEST_F(DrawingTest, MissingOrUnnamedFilesAreNotWritten) {
  const int unnamed = drawing("");
  const int missing = drawing("");
  // The name is set by hand because the helper would create the file, and this path must lead to
  // nothing.
  static_cast<gco_drawing *>(block.slots[missing].body)->name = strdup(path("gone.dxf").c_str());
  EXPECT_EQ(write_drawing(unnamed), nullptr);
  EXPECT_EQ(write_drawing(missing), nullptr);
  EXPECT_EQ(write_drawing(0), nullptr); // the design is no drawing
}

// Case is ignored and tiff counts as an image, but jpeg does not. A name without an extension, or
// with one cut short, is no image either.
TEST_F(DrawingTest, ImagesAreJpgAndTif) {
  for (auto [name, image] : std::vector<std::pair<const char *, int>>{{"a.jpg", 1},
                                                                      {"a.JPG", 1},
                                                                      {"a.tiff", 1},
                                                                      {"a.jpeg", 0},
                                                                      {"a.pdf", 0},
                                                                      {"a", 0},
                                                                      {"a.ti", 0}})
    EXPECT_EQ(is_image_drawing_file(name), image) << name;
}

} // namespace
