// Dimension stroking: the rendered copy that replaces the annotation in its
// slot (graphics, symbols, datums, the strokes of its texts and frames, text
// origins at 0), the spacing rules, the base-angle turn and turn back, the
// fitting of framed texts into their frame extents, and a slot that keeps its
// body when the stroking fails.
#include <cmath>

#include "gco_fixtures.h"
#include "rk_repair.h"
#include "stroke_build.h"

namespace {

using namespace sbuild;

class Dim2Stroke : public StrokeTest {
 protected:
  void SetUp() override {
    StrokeTest::SetUp();
    for (const char *v : {"RK_FIT_MAX_TRIES", "RK_FRAME_FIT_FAC", "RK_FRAME_HT_FAC"}) unsetenv(v);
    rk_repair_install_kernel_calls();
  }
  void TearDown() override {
    for (const char *v : {"RK_FIT_MAX_TRIES", "RK_FRAME_FIT_FAC", "RK_FRAME_HT_FAC"}) unsetenv(v);
    free_gco_block(&b);
    StrokeTest::TearDown();
  }
  int add(gco_dimension2 *d) { return gco_fixture_add(&b, 37, d); }
  gco_dimension2 *body(int id) { return static_cast<gco_dimension2 *>(b.slots[id].body); }
  void dim_extents(int id, double x0, double y0, double x1, double y1) {
    const double e[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    add_double_arr_attribute_k_u(b.slots, id, 444445, "DIM_EXTENTS", 8, e, ATTR_UNKNOWN);
  }
  void frame_extents(int id, const std::vector<double> &values) {
    add_double_arr_attribute_k_u(b.slots, id, 30409, "RK_ATTR_FRAME_EXTENTS",
                                 static_cast<int>(values.size()), values.data(), ATTR_KNOWN);
  }
  // A linear dimension: the text "25" at (10, 2), a dimension line with two
  // arrows and a datum.
  gco_dimension2 *linear(double base_angle = 0) {
    gco_dimension2 *d = make_note({text("25")});
    d->dim_type = 0;
    d->text[0]->origin = gco_point3{10, 2, 0};
    d->text[0]->params.base_angle = base_angle;
    add_graphics(d, {line(0, 0, 0, 30, 0, {0, 1})});
    add_symbols(d, {symbol(1, 3, 0, 0, 180), symbol(1, 3, 30, 0, 0)});
    d->ndatum = 1;
    d->datum = static_cast<gco_dim_datum **>(std::calloc(1, sizeof(gco_dim_datum *)));
    d->datum[0] = static_cast<gco_dim_datum *>(std::calloc(1, sizeof(gco_dim_datum)));
    d->datum[0]->he_id = 42;
    return d;
  }
  gco_block b{};
};

TEST_F(Dim2Stroke, RenderedCopyReplacesTheBody) {
  const int id = add(linear());
  ASSERT_EQ(stroke_dim2(b.slots, id), 0);
  const gco_dimension2 *r = body(id);
  EXPECT_EQ(r->sub_type, GCO_DIM2_RENDERED);
  EXPECT_TRUE(dim2_is_rendered(r));
  EXPECT_EQ(r->dim_type, 0);
  EXPECT_EQ(count_type(r, 0), 1);
  EXPECT_EQ(count_type(r, 3), 24); // two filled arrow heads
  EXPECT_GT(count_type(r, 12), 0); // the characters
  ASSERT_EQ(r->ndatum, 1);
  EXPECT_EQ(r->datum[0]->he_id, 42);
  // The characters sit at the text origin, above the dimension line.
  const std::vector<double> t = box_of(r, 12);
  EXPECT_GT(t[0], 9);
  EXPECT_GT(t[1], 0.5);
  EXPECT_LT(t[2], 16);
  // One fake text block; every text origin is (0, 0).
  ASSERT_EQ(r->ntext, 1);
  EXPECT_EQ(r->text[0]->origin.x, 0);
  EXPECT_EQ(r->text[0]->origin.y, 0);
  EXPECT_EQ(r->text[0]->stxt[0]->origin.x, 0);
  EXPECT_EQ(r->text[0]->stxt[0]->origin.y, 0);
}

TEST_F(Dim2Stroke, NotAnAnnotation) {
  const int id = gco_fixture_add(&b, 3, create_string(-1));
  EXPECT_EQ(stroke_dim2(b.slots, id), -1);
  EXPECT_NE(log().find("INFO : entity id (" + std::to_string(id) +
                       ") is not a dimension type (type = 3)"),
            std::string::npos);
}

TEST_F(Dim2Stroke, EmptyFirstSubTextStillGetsItsGraphics) {
  gco_dimension2 *d = linear();
  d->text[0]->stxt[0]->string->nchars = 0;
  const int id = add(d);
  ASSERT_EQ(stroke_dim2(b.slots, id), 0);
  EXPECT_EQ(count_type(body(id), 0), 1);
  EXPECT_EQ(count_type(body(id), 3), 24);
  EXPECT_EQ(count_type(body(id), 12), 0);
  EXPECT_EQ(body(id)->ndatum, 1);
}

TEST_F(Dim2Stroke, SpacingRules) {
  struct Case {
    double inter_char, line, inter_char_after, line_after;
  };
  const Case cases[] = {{1.19, 1.0, 1.3, 1.5},
                        {1.2, 1.01, 1.2, 1.01},
                        {1.7, 0.8, 1.7, 1.5},
                        {1.71, 2.0, 1.3, 2.0},
                        {0, 0, 1.3, 1.5}};
  for (const Case &c : cases) {
    gco_dimension2 *d = linear();
    d->text[0]->stxt[0]->params.inter_char_spacing = c.inter_char;
    d->text[0]->stxt[0]->params.line_spacing = c.line;
    const int id = add(d);
    ASSERT_EQ(stroke_dim2(b.slots, id), 0);
    const gco_dim2_stxt_params &p = body(id)->text[0]->stxt[0]->params;
    EXPECT_DOUBLE_EQ(p.inter_char_spacing, c.inter_char_after) << c.inter_char;
    EXPECT_DOUBLE_EQ(p.line_spacing, c.line_after) << c.line;
  }
}

TEST_F(Dim2Stroke, BaseAngleTurnsAndTurnsBack) {
  // Below the threshold nothing is turned; above it the texts, graphics and
  // symbols are turned to the horizontal, the extents get their rotated
  // form, and the rendered copy is turned back.
  for (double angle : {0.0001, 0.00011}) {
    const int id = add(linear(angle));
    dim_extents(id, 8, 1, 20, 5);
    ASSERT_EQ(stroke_dim2(b.slots, id), 0);
    double rot[9];
    const bool rotated = get_rotated_dim_extents(b.slots[id].attributes, rot) == 1;
    EXPECT_EQ(rotated, angle > 0.0001) << angle;
    if (rotated) {
      EXPECT_NEAR(rot[8], -angle, 1e-15);
    }
    const gco_dim2_line &l = body(id)->graphics[0]->dim_graphics.dim_line;
    EXPECT_NEAR(l.end.x, 30, 1e-9);
    EXPECT_NEAR(l.end.y, 0, 1e-9);
  }
  // At 0.3 rad the characters of "25" run along the turned baseline: the
  // dimension line stays where it was and the text's strokes rise along it.
  const int id = add(linear(0.3));
  ASSERT_EQ(stroke_dim2(b.slots, id), 0);
  const gco_dimension2 *r = body(id);
  const gco_dim2_line &l = r->graphics[0]->dim_graphics.dim_line;
  EXPECT_NEAR(l.end.x, 30, 1e-9);
  EXPECT_NEAR(l.end.y, 0, 1e-9);
  // The symbols' strokes were turned back with the rest: the heads hug the
  // line ends.
  const std::vector<double> heads = box_of(r, 3);
  EXPECT_NEAR(heads[1], -heads[3], 1e-6);
  // The strokes' centre lies on the turned text line through (10, 2).
  const std::vector<double> t = box_of(r, 12);
  const double cx = (t[0] + t[2]) / 2, cy = (t[1] + t[3]) / 2;
  const double across = -(cx - 10) * std::sin(0.3) + (cy - 2) * std::cos(0.3);
  EXPECT_GT(across, 0);
  EXPECT_LT(across, 1.5);
  EXPECT_GT(t[3] - t[1], 1.2); // taller than one horizontal line of height 1
}

TEST_F(Dim2Stroke, FitMaxTriesSetting) {
  struct Case {
    const char *value;
    int tries;
  };
  EXPECT_EQ(fit_max_tries(), 2);
  for (const Case &c : {Case{"0", 2}, Case{"6", 2}, Case{"abc", 2}, Case{"5", 5}, Case{"1", 1},
                        Case{"3", 3}, Case{"-1", 2}}) {
    setenv("RK_FIT_MAX_TRIES", c.value, 1);
    EXPECT_EQ(fit_max_tries(), c.tries) << c.value;
  }
}

// A note whose one framed block is far too wide for its frame extents.
gco_dimension2 *framed_note(const std::string &t, double y, double width) {
  gco_dim2_stxt *s = text(t, 1, 1, width);
  s->frame = frame(0);
  gco_dimension2 *d = make_note({s});
  d->text[0]->origin = gco_point3{0, y, 0};
  return d;
}

// The first annotation with the text block of the second appended (the
// second is freed).
gco_dimension2 *joined(gco_dimension2 *d, gco_dimension2 *second) {
  d->text = static_cast<Gco_char_block2 **>(std::realloc(d->text, 2 * sizeof(void *)));
  d->text[d->ntext++] = second->text[0];
  second->ntext = 0;
  second->text[0] = nullptr;
  free_dimension2(&second);
  return d;
}

TEST_F(Dim2Stroke, OneTryMeasuresOnceAndKeepsTheWidth) {
  setenv("RK_FIT_MAX_TRIES", "1", 1);
  debug_switch = 1;
  const int id = add(framed_note("WWWWWWWW", 0, 1));
  frame_extents(id, {0, 0, 0, 3, 2, 0});
  ASSERT_EQ(stroke_dim2(b.slots, id), 0);
  EXPECT_EQ(occurrences(log(), "INFO : Stroked extents returned after"), 1);
  EXPECT_EQ(log().find("INFO : Adjusted text width"), std::string::npos);
  EXPECT_DOUBLE_EQ(body(id)->text[0]->stxt[0]->params.width, 1);
}

TEST_F(Dim2Stroke, TwoFramedBlocksAreFittedIndependently) {
  // Block 0 is too wide for frame 0 (it narrows), block 1 too narrow for
  // frame 1 (it widens): each starts from its own aspect, and block 1 is not
  // stopped by block 0's last difference.
  setenv("RK_FIT_MAX_TRIES", "5", 1);
  debug_switch = 1;
  gco_dimension2 *second = framed_note("II", 10, 2);
  second->text[0]->stxt[0]->params.height = 2;
  const int id = add(joined(framed_note("WWWWWWWW", 0, 1), second));
  frame_extents(id, {0, 0, 0, 3, 2, 0, 0, 10, 0, 40, 14, 0});
  ASSERT_EQ(stroke_dim2(b.slots, id), 0);
  const std::string text = log();
  EXPECT_NE(text.find("INFO : Processing Frame on text line 0"), std::string::npos);
  EXPECT_NE(text.find("INFO : Processing Frame on text line 1"), std::string::npos);
  const size_t second_block = text.find("INFO : Processing Frame on text line 1");
  EXPECT_NE(text.find("INFO : original text width = 1.000000", 0), std::string::npos);
  EXPECT_NE(text.find("INFO : original text width = 2.000000", second_block), std::string::npos);
  EXPECT_NE(text.find("INFO : Adjusted text width = 0.900000"), std::string::npos);
  EXPECT_NE(text.find("INFO : Adjusted text width = 2.200000", second_block), std::string::npos);
}

TEST_F(Dim2Stroke, FewerFramesThanFramedBlocks) {
  const int id = add(joined(framed_note("AB", 0, 1), framed_note("CD", 10, 1)));
  frame_extents(id, {0, 0, 0, 3, 2, 0});
  debug_switch = 1;
  ASSERT_EQ(stroke_dim2(b.slots, id), 0);
  EXPECT_NE(log().find("INFO : no frame extents for framed text[1] - not fitted"),
            std::string::npos);
  // Both blocks are drawn, each with its frame.
  EXPECT_EQ(count_type(body(id), 4), 8);
  const std::vector<double> t = box_of(body(id), 12);
  EXPECT_GT(t[3], 10);
}

TEST_F(Dim2Stroke, SingleFramedBlockMovesToItsFrame) {
  // Fitting from the dimension extents: the framed block goes to the
  // extents' lower left corner, and its frame starts there.
  const int id = add(framed_note("AB", 0, 1));
  dim_extents(id, 40, 30, 46, 32);
  ASSERT_EQ(stroke_dim2(b.slots, id), 0);
  const std::vector<double> f = box_of(body(id), 4);
  EXPECT_NEAR(f[0], 40, 1e-9);
  EXPECT_NEAR(f[3] - f[1], 2, 1e-9);
  EXPECT_LE(f[1], 30);
  EXPECT_GT(f[1], 29);
}

TEST_F(Dim2Stroke, FailureKeepsTheBodyUnturned) {
  // So many graphics that the arrow strokes find no room: the annotation is
  // reported and the slot keeps its own body, not turned.
  gco_dimension2 *d = linear(0.5);
  std::vector<gco_dim2_graphics *> many;
  for (int i = 0; i < GCO_LIST_MAX - 5; ++i) many.push_back(line(1, i, 0, i, 1));
  add_graphics(d, many);
  const int id = add(d);
  const gco_dim2_line before = d->graphics[0]->dim_graphics.dim_line;
  EXPECT_EQ(stroke_dim2(b.slots, id), -1);
  EXPECT_EQ(body(id), d);
  EXPECT_NE(d->sub_type, GCO_DIM2_RENDERED);
  EXPECT_EQ(d->text[0]->params.base_angle, 0.5);
  EXPECT_EQ(d->graphics[0]->dim_graphics.dim_line.end.x, before.end.x);
  EXPECT_EQ(d->graphics[0]->dim_graphics.dim_line.end.y, before.end.y);
  EXPECT_NE(log().find("not stroked - it keeps its own body"), std::string::npos);
}

} // namespace
