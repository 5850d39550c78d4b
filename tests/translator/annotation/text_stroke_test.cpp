// Text block and frame stroking: the frame height factor, line origins by
// justification, the frame lines of single and composite frames (their count
// and where each runs), the frame enclosing its text, leaders cut at the
// frame, and the bounds of the layout's storage (rows, cell boundaries).
#include <clocale>
#include <cmath>

#include "rk_repair.h"
#include "stroke_build.h"

namespace {

using namespace sbuild;

constexpr double kEps = 1e-9;

class TextStroke : public StrokeTest {
 protected:
  void SetUp() override {
    StrokeTest::SetUp();
    unsetenv("RK_FRAME_HT_FAC");
    rk_repair_install_kernel_calls();
    R = create_dimension2(0);
  }
  void TearDown() override {
    unsetenv("RK_FRAME_HT_FAC");
    free_dimension2(&D);
    free_dimension2(&R);
    StrokeTest::TearDown();
  }
  // A note of the sub-texts whose block sits at (x, y).
  void note(const std::vector<gco_dim2_stxt *> &stxts, double x = 10, double y = 20) {
    int lines = 1;
    for (const gco_dim2_stxt *s : stxts) lines = std::max(lines, s->nline);
    D = make_note(stxts, lines);
    D->text[0]->origin = gco_point3{x, y, 0};
  }
  static gco_dim2_stxt *framed(const std::string &t, int type, int line = 1) {
    gco_dim2_stxt *s = text(t, line);
    s->frame = frame(type);
    return s;
  }
  // The box of the stroked characters (x0, y0, x1, y1).
  std::vector<double> text_box() const { return box_of(R, 12); }
  std::vector<Seg> frame_lines() const { return lines_of(R, 4); }
  static bool vertical_at(const Seg &s, double x) {
    return std::fabs(s.x0 - x) < 1e-9 && std::fabs(s.x1 - x) < 1e-9;
  }

  gco_dimension2 *D = nullptr;
  gco_dimension2 *R = nullptr;
};

TEST_F(TextStroke, FrameHeightFactor) {
  struct Case {
    double line_spacing;
    double factor;
  };
  for (const Case &c : {Case{1.5, 2.0}, Case{2.0, 3.0}, Case{1.0, 2.0}, Case{0.5, 2.0}}) {
    gco_dim2_stxt *s = text("A");
    s->params.height = 2.5;
    s->params.line_spacing = c.line_spacing;
    free_dimension2(&D);
    note({s});
    EXPECT_NEAR(frame_height_factor(D->text[0]), c.factor, 1e-12) << c.line_spacing;
  }
  // The setting is read as the "C" locale reads numbers.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.utf8"), nullptr);
  setenv("RK_FRAME_HT_FAC", "1.2", 1);
  const double factor = frame_height_factor(D->text[0]);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NEAR(factor, 1.2, 1e-12);
}

TEST_F(TextStroke, OneFramedSubTextGetsFourFrameLinesRoundIt) {
  note({framed("AB", 0)});
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  const std::vector<Seg> f = frame_lines();
  ASSERT_EQ(f.size(), 4u);
  const std::vector<double> t = text_box();
  const std::vector<double> fb = box_of(R, 4);
  // Left at the block origin, right half a character beyond the text, one
  // line of frame factor 2 high (lowered below the block origin to take the
  // strokes in).
  EXPECT_NEAR(fb[0], 10, kEps);
  EXPECT_NEAR(fb[2], t[2] + 0.5, 1e-9);
  EXPECT_LE(fb[1], 20);
  EXPECT_NEAR(fb[3] - fb[1], 2, 1e-9);
  EXPECT_TRUE(vertical_at(f[0], 10) && vertical_at(f[1], fb[2]));
  // The frame encloses every stroke.
  EXPECT_GT(t[0], fb[0]);
  EXPECT_GT(t[1], fb[1]);
  EXPECT_LT(t[3], fb[3]);
  for (int i = 0; i < R->ngraphics; ++i) {
    const gco_dim2_graphics *g = R->graphics[i];
    if (g->type != 4) continue;
    EXPECT_EQ(g->colour, 6);
    EXPECT_EQ(g->line_density, 3);
    EXPECT_EQ(g->line_font, 1);
    EXPECT_EQ(g->line_width, -1.0);
    EXPECT_EQ(g->visible, 'y');
  }
  // The sub-text now carries its absolute origin.
  EXPECT_EQ(D->text[0]->stxt[0]->origin_in_use, 1);
}

TEST_F(TextStroke, FrameOfTwoLinesEnclosesBoth) {
  // The longer first line sets the right border, and the second line keeps
  // clear of the left border like the first.
  note({text("LONG LINE", 1), text("AB", 2)});
  D->text[0]->frame = frame(0);
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  ASSERT_EQ(frame_lines().size(), 4u);
  const std::vector<double> f = box_of(R, 4), t = text_box();
  EXPECT_LT(f[0], t[0]);
  EXPECT_LT(f[1], t[1]);
  EXPECT_NEAR(f[2], t[2] + 0.5, 1e-9);
  EXPECT_GT(f[3], t[3]);
}

TEST_F(TextStroke, ThreeCellsInOneFrameGiveSixLines) {
  note({framed("A", 0), framed("BC", 0), framed("D", 0)});
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  const std::vector<Seg> f = frame_lines();
  ASSERT_EQ(f.size(), 6u);
  // The first cell's edge and the two cell boundaries (after the top
  // border) separate the texts: no character stroke crosses them.
  const double b1 = f[3].x0, b2 = f[4].x0;
  EXPECT_LT(f[1].x0, b1);
  EXPECT_LT(b1, b2);
  for (const Seg &s : lines_of(R, 12))
    for (double x : {f[1].x0, b1})
      EXPECT_FALSE(std::min(s.x0, s.x1) < x && x < std::max(s.x0, s.x1)) << x;
  const std::vector<double> t = text_box();
  EXPECT_LT(t[2], b2);            // the right border is right of the last text
  EXPECT_NEAR(f[2].x1, b2, kEps); // the top border ends at the last boundary
}

TEST_F(TextStroke, CompositeFrameRowsRunThroughTheirHalves) {
  note({text("P", 1), text("0.1", 1), text("A", 1), text("0.05", 2), text("B", 2)});
  D->text[0]->frame = frame(20);
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  const std::vector<Seg> f = frame_lines();
  // Row 1: two boundaries, row 2: two; plus left, edge, top, middle, bottom.
  ASSERT_EQ(f.size(), 9u);
  const double y0 = f[0].y0, h = f[0].y1 - f[0].y0;
  EXPECT_NEAR(f[1].y0, y0, kEps); // the first-cell edge: full height
  EXPECT_NEAR(f[1].y1, y0 + h, kEps);
  for (int j : {3, 4}) { // row 1 boundaries: upper half
    EXPECT_NEAR(f[j].y0, y0 + h / 2, kEps);
    EXPECT_NEAR(f[j].y1, y0 + h, kEps);
  }
  for (int j : {5, 6}) { // row 2 boundaries: lower half
    EXPECT_NEAR(f[j].y0, y0, kEps);
    EXPECT_NEAR(f[j].y1, y0 + h / 2, kEps);
  }
  EXPECT_NEAR(f[7].y0, y0 + h / 2, kEps); // middle line from the first-cell edge
  EXPECT_NEAR(f[7].x0, f[1].x0, kEps);
  EXPECT_NEAR(f[7].x1, f[4].x0, kEps);
  EXPECT_NEAR(f[8].x1, f[6].x0, kEps); // bottom border to the last row-2 boundary
}

TEST_F(TextStroke, CompositeFrameWithAnEmptyRowEndsAtTheFirstCell) {
  // Only line 1: no row-2 boundary; the bottom border ends at the first
  // cell's edge, not at a value from outside the boundaries.
  note({text("P", 1), text("0.1", 1)});
  D->text[0]->frame = frame(20);
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  std::vector<Seg> f = frame_lines();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_NEAR(f.back().x1, f[1].x0, kEps);
  EXPECT_TRUE(std::isfinite(f.back().x1));

  // Only one sub-text: no row-1 boundary either; the middle line and the
  // top border end at the first cell's edge.
  free_dimension2(&D);
  free_dimension2(&R);
  R = create_dimension2(0);
  note({text("P", 1)});
  D->text[0]->frame = frame(20);
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  f = frame_lines();
  ASSERT_EQ(f.size(), 5u);
  EXPECT_NEAR(f[2].x1, f[1].x0, kEps);
  EXPECT_NEAR(f[3].x1, f[1].x0, kEps);
  EXPECT_NEAR(f[4].x1, f[1].x0, kEps);
}

TEST_F(TextStroke, LineOriginsByJustification) {
  // Right-justified, base angle 0: every line origin is 1.0 to the left of
  // the block origin, whatever the text size.
  for (double height : {1.0, 7.0}) {
    free_dimension2(&D);
    note({text("A", 1, height), text("B", 2, height)});
    Gco_char_block2 *b = D->text[0];
    b->params.justification = 'r';
    const std::vector<double> heights = {height * 1.5, height * 1.5};
    const auto o = place_frame_cells(b, {"A", "B"}, 2, 10, 20, heights, 3 * height);
    ASSERT_EQ(o.size(), 2u);
    for (const auto &p : o) EXPECT_NEAR(p[0], 9, kEps);
    EXPECT_GT(o[0][1], o[1][1]);
  }
  // One line without frame codes, bottom-left: raised by the total height
  // less half the line height.
  free_dimension2(&D);
  note({text("A", 1, 2)});
  D->text[0]->params.justification = 'l';
  D->text[0]->params.vjustification = 'b';
  const auto o = place_frame_cells(D->text[0], {"A"}, 1, 10, 20, {3}, 3);
  EXPECT_NEAR(o[0][0], 10, kEps);
  EXPECT_NEAR(o[0][1], 21.5, kEps);
  // A base angle turns the offset: at 90 degrees it goes to -x.
  D->text[0]->params.base_angle = std::acos(0.0);
  const auto t = place_frame_cells(D->text[0], {"A"}, 1, 10, 20, {3}, 3);
  EXPECT_NEAR(t[0][0], 8.5, 1e-9);
  EXPECT_NEAR(t[0][1], 20, 1e-9);
}

TEST_F(TextStroke, ControlCodes) {
  struct Case {
    const char *text;
    int count;
    bool warned;
  };
  const Case cases[] = {{"<&70>", 5, false}, {"a<b>c<de>", 7, false}, {"<abc", 0, false},
                        {"<a<b>", 0, true},  {"a>b", 0, true},        {"", 0, false}};
  debug_switch = 1;
  for (const Case &c : cases) {
    const int before = occurrences(log(), "Nested control chars");
    EXPECT_EQ(count_text_control_codes(c.text), c.count) << c.text;
    EXPECT_EQ(occurrences(log(), "Nested control chars") - before, c.warned ? 1 : 0) << c.text;
  }
  // A '>' in a sub-text warns and is stroked all the same.
  note({text("A>B")});
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  EXPECT_NE(log().find("<DIM> - Warning - Nested control chars in text string '>'"),
            std::string::npos);
  EXPECT_GT(count_type(R, 12), 0);
}

TEST_F(TextStroke, RowsStopAtTheirLimit) {
  std::vector<std::string> rows;
  EXPECT_EQ(add_dim2_text_row(rows, 100, "AB", 3), 0);
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3], "AB");
  EXPECT_EQ(add_dim2_text_row(rows, 100, "X", 100), 1);
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_NE(log().find("Warning : GCO Dimension Text has too many Rows\nText will be truncated\n"),
            std::string::npos);

  // A block of 120 lines is laid out and stroked without writing past its
  // rows or heights.
  std::vector<gco_dim2_stxt *> many;
  for (int i = 1; i <= 120; ++i) many.push_back(text("I", i));
  note(many);
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  EXPECT_GT(count_type(R, 12), 0);
  EXPECT_NE(log().find("too many Rows"), std::string::npos);
}

TEST_F(TextStroke, LineCountFromAFileIsBounded) {
  // A block claiming two thousand million lines is laid out by what its
  // sub-texts use.
  note({text("A", 1), text("B", 2)});
  D->text[0]->nlines = 2147483647;
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  EXPECT_GT(count_type(R, 12), 0);
  EXPECT_TRUE(std::isfinite(D->text[0]->stxt[1]->origin.y));
}

TEST_F(TextStroke, MoreThanTenCellsInARow) {
  std::vector<gco_dim2_stxt *> cells;
  for (int i = 0; i < 14; ++i) cells.push_back(framed("C", 0));
  note(cells);
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  const std::vector<Seg> f = frame_lines();
  ASSERT_EQ(f.size(), 13u + 4u);
  for (size_t j = 3; j + 1 < 16; ++j) EXPECT_LT(f[j].x0, f[j + 1].x0);
}

TEST_F(TextStroke, AbsoluteFramedTextKeepsClearOfTheLeftBorder) {
  gco_dim2_stxt *a = framed("A", 0), *b = framed("B", 0);
  a->origin_in_use = b->origin_in_use = 1;
  a->origin = gco_point2{10.2, 21};
  b->origin = gco_point2{12, 21};
  note({a, b});
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  EXPECT_NEAR(a->origin.x, 10.5, kEps);
  EXPECT_GT(text_box()[0], 10.0);
}

TEST_F(TextStroke, ZeroLinesIsTakenAsOne) {
  note({text("A")});
  D->text[0]->nlines = 0;
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  EXPECT_EQ(D->text[0]->nlines, 1);
  EXPECT_NE(log().find("ERROR: text[0]->nlines setting must be > 0"), std::string::npos);
  EXPECT_GT(count_type(R, 12), 0);
}

TEST_F(TextStroke, LeaderIsCutAtTheFrame) {
  // A leader from an arrow (its stroked lines anchor it) into the text: it
  // stops at the frame's left border.
  add_graphics(R, {line(2, 0, 20.8, 15, 20.8), line(3, 0, 20.8, 1, 21.1)});
  note({framed("AB", 0)});
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  const gco_dim2_line &l = R->graphics[0]->dim_graphics.dim_line;
  EXPECT_NEAR(l.start.x, 0, kEps);
  EXPECT_NEAR(l.end.x, 10, 1e-9);
}

TEST_F(TextStroke, MeasuringDrawsNothingAndWidensTheExtents) {
  note({framed("AB", 0)});
  const double lower[3] = {10, 20, 0}, upper[3] = {20, 22, 0};
  double mn[2] = {1e20, 1e20}, mx[2] = {-1e20, -1e20};
  ASSERT_EQ(stroke_dim2_text_line(D, 0, lower, upper, mn, mx), 0);
  EXPECT_EQ(R->ngraphics, 0);
  EXPECT_LT(mn[0], mx[0]);
  EXPECT_GT(mn[0], 10);
  EXPECT_EQ(D->text[0]->stxt[0]->origin_in_use, 1);
  // Drawing the measured copy puts the strokes inside what was measured.
  ASSERT_EQ(stroke_dim2_text(D, R, 0), 0);
  const std::vector<double> t = text_box();
  EXPECT_GE(t[0], mn[0]);
  EXPECT_NEAR(t[2], mx[0], 1e-9);
}

TEST_F(TextStroke, PolylineAppender) {
  D = bare(14);
  const double points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  ASSERT_EQ(append_polyline_graphics(R, D, points, 3), 0);
  ASSERT_EQ(R->ngraphics, 2);
  EXPECT_EQ(R->graphics[1]->type, 3);
  EXPECT_EQ(R->graphics[1]->line_density, 1);
  EXPECT_EQ(R->graphics[1]->dim_graphics.dim_line.end.y, 1);
  ASSERT_EQ(append_polyline_graphics(R, D, points, 1), 0);
  EXPECT_EQ(R->ngraphics, 2);
  // Styled from the source's first graphic.
  add_graphics(D, {line(2, 0, 0, 1, 1)});
  ASSERT_EQ(append_polyline_graphics(R, D, points, 2), 0);
  EXPECT_EQ(R->graphics[2]->colour, 5);
  EXPECT_EQ(R->graphics[2]->line_density, 2);
  EXPECT_EQ(R->graphics[2]->line_width, 0.35);
}

} // namespace
