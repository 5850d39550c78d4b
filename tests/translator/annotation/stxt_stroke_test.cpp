// Sub-text character stroking and the note tessellation behind it: pen
// advance, blanks, the overlap move, base angles, stroke styles, fonts, and
// the shipped fonts drawing real annotation texts.
#include <cmath>
#include <filesystem>

#include "gco_fixtures.h"
#include "stroke_test_support.h"

namespace {

struct Segment {
  double x0, y0, x1, y1;
};

class StxtStroke : public StrokeTest {
 protected:
  void TearDown() override {
    free_dimension2(&rendered);
    free_gco_block(&b);
    StrokeTest::TearDown();
  }

  // A stroke data directory of our own under RK_INST, with the given files.
  void own_fonts(const std::vector<std::pair<std::string, std::string>> &files) {
    std::filesystem::create_directories(path("inst/data/stroked_data"));
    for (const auto &[name, text] : files) write("inst/data/stroked_data/" + name, text);
    setenv("RK_INST", path("inst").c_str(), 1);
  }
  void use_map(const std::string &text) {
    std::free(stroke_font_map_file);
    stroke_font_map_file = strdup(write("map.txt", text).c_str());
  }

  // Loads the fonts the annotation needs (it joins the block) and strokes
  // its first block's sub-text s from origin.
  int stroke(gco_dimension2 *d, int s = 0, const double origin[3] = nullptr, bool load = true) {
    if (load) {
      gco_fixture_add(&b, 37, d);
      load_stroke_font_data(&b);
    }
    free_dimension2(&rendered);
    rendered = create_dimension2(0);
    max_x = max_y = -1e20, min_x = min_y = 1e20;
    const double zero[3] = {0, 0, 0};
    return stroke_stxt(d, rendered, origin ? origin : zero, 0, s, max_x, max_y, min_x, min_y);
  }

  std::vector<Segment> segments() const {
    std::vector<Segment> out;
    for (int i = 0; i < rendered->ngraphics; ++i) {
      const gco_dim2_line &l = rendered->graphics[i]->dim_graphics.dim_line;
      out.push_back({l.start.x, l.start.y, l.end.x, l.end.y});
    }
    return out;
  }

  gco_block b{};
  gco_dimension2 *rendered = nullptr;
  double max_x = 0, max_y = 0, min_x = 0, min_y = 0;
};

TEST_F(StxtStroke, InterCharacterOffsetFromSpacingAndWidth) {
  debug_switch = 1;
  gco_dim2_stxt *s = make_stxt(codes_of("AB"));
  s->params.width = 2;
  s->params.inter_char_spacing = 1.3;
  ASSERT_EQ(stroke(make_note({s})), 0);
  EXPECT_NE(log().find("INFO : inter char offset = 0.600000\n"), std::string::npos);
  EXPECT_EQ(log().find("Adjusting inter char offset"), std::string::npos);

  gco_dim2_stxt *t = make_stxt(codes_of("AB"));
  t->params.width = 2;
  t->params.inter_char_spacing = 1.1;
  ASSERT_EQ(stroke(make_note({t})), 0);
  EXPECT_NE(log().find("INFO : Adjusting inter char offset from 0.200000 to 0.600000\n"),
            std::string::npos);
}

TEST_F(StxtStroke, TranslatorBlanksMoveByTheWidthAndDrawNothing) {
  // Compiled row 1 (no map): A spans 2/22 to 18/22 of its cell, drawn 0.2
  // cells after the pen.
  ASSERT_EQ(stroke(make_note({make_stxt(codes_of("AA"))})), 0);
  const std::vector<Segment> close = segments();
  const double close_max = max_x;
  ASSERT_EQ(stroke(make_note({make_stxt(codes_of("A A"))})), 0);
  const std::vector<Segment> apart = segments();
  ASSERT_EQ(apart.size(), close.size());
  EXPECT_NEAR(max_x - close_max, 1.0, 1e-6) << "the blank moves by the width, 1";
  EXPECT_NEAR(min_x, (2.0 / 22 + 0.2), 1e-6);
  for (size_t i = close.size() / 2; i < close.size(); ++i)
    EXPECT_NEAR(apart[i].x0 - close[i].x0, 1.0, 1e-6);
}

TEST_F(StxtStroke, Utf8BlanksGoToTheTessellation) {
  own_fonts(
      {{"font_monospace821BT.txt",
        font_file_text({{32, {""}}, {65, {"0 0 500 1000 1000 0"}}, {9633, {"0 0 1000 0"}}})}});
  ASSERT_EQ(stroke(make_note({make_utf8_stxt("AA", "MONO")})), 0);
  const std::vector<Segment> close = segments();
  ASSERT_EQ(stroke(make_note({make_utf8_stxt("A A", "MONO")})), 0);
  const std::vector<Segment> apart = segments();
  ASSERT_EQ(apart.size(), close.size());
  // A blank glyph without points advances 0.5 width + offset (0.3).
  EXPECT_NEAR(apart.back().x0 - close.back().x0, 0.8, 1e-6);
}

TEST_F(StxtStroke, ACharacterTooCloseToTheOneBeforeIsMovedOnce) {
  // L reaches one character width left of its pen.
  own_fonts(
      {{"font_monospace821BT.txt",
        font_file_text({{65, {"0 0 1000 0"}}, {76, {"-1000 0 500 0"}}, {9633, {"0 0 1000 0"}}})}});
  ASSERT_EQ(stroke(make_note({make_utf8_stxt("AL", "MONO")})), 0);
  std::vector<Segment> s = segments();
  ASSERT_EQ(s.size(), 2u) << "the first drawing of L is taken back";
  // A: 0.2 to 1.2, pen on to 1.3; L would start at 0.5 < 1.2 + 0.15: the pen
  // moves by 1.2 - 0.5 + 0.6 to 2.6, L from 1.8 to 3.3.
  EXPECT_NEAR(s[1].x0, 1.8, 1e-6);
  EXPECT_NEAR(max_x, 3.3, 1e-6);
  ASSERT_EQ(stroke(make_note({make_utf8_stxt("L", "MONO")})), 0);
  EXPECT_NEAR(segments()[0].x0, -0.8, 1e-6) << "the first character is never moved";
}

TEST_F(StxtStroke, ABaseAngleTurnsTheStrokesAndThePenPath) {
  ASSERT_EQ(stroke(make_note({make_stxt(codes_of("A"))})), 0);
  const size_t a = segments().size();
  ASSERT_EQ(stroke(make_note({make_stxt(codes_of("AB"))})), 0);
  const std::vector<Segment> straight = segments();
  gco_dimension2 *up = make_note({make_stxt(codes_of("AB"))});
  up->text[0]->params.base_angle = M_PI / 2;
  ASSERT_EQ(stroke(up), 0);
  const std::vector<Segment> turned = segments();
  ASSERT_EQ(turned.size(), straight.size());
  // Every stroke is turned by 90 degrees about its character's pen; the pen
  // moves along +y only, so x is the turned stroke's alone and the first
  // character sits exactly where the turn puts it.
  for (size_t i = 0; i < straight.size(); ++i) {
    EXPECT_NEAR(turned[i].x0, -straight[i].y0, 1e-5);
    EXPECT_NEAR(turned[i].x1, -straight[i].y1, 1e-5);
    const double shift = i < a ? 0.0 : turned[a].y0 - straight[a].x0;
    EXPECT_NEAR(turned[i].y0 - straight[i].x0, shift, 1e-5);
    EXPECT_NEAR(turned[i].y1 - turned[i].y0, straight[i].x1 - straight[i].x0, 1e-5);
  }
  EXPECT_GT(turned[a].y0, turned[0].y0) << "the second character lies further along +y";
}

TEST_F(StxtStroke, StrokeStyleFromTheFirstGraphicOrTheSubText) {
  gco_dim2_stxt *s = make_stxt(codes_of("A"));
  s->params.colour = 5;
  s->params.text_density = 3;
  gco_dimension2 *d = make_note({s});
  ASSERT_EQ(stroke(d), 0);
  ASSERT_GT(rendered->ngraphics, 0);
  for (int i = 0; i < rendered->ngraphics; ++i) {
    const gco_dim2_graphics *g = rendered->graphics[i];
    EXPECT_EQ(g->type, 12);
    EXPECT_EQ(g->sub_type, 0);
    EXPECT_EQ(g->visible, 'y');
    EXPECT_EQ(g->colour, 5);
    EXPECT_EQ(g->line_font, 1);
    EXPECT_EQ(g->line_density, 3);
    EXPECT_EQ(g->line_width, -1.0);
  }
  d->graphics = static_cast<gco_dim2_graphics **>(std::calloc(1, sizeof(gco_dim2_graphics *)));
  d->graphics[0] = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
  d->ngraphics = 1;
  *d->graphics[0] = gco_dim2_graphics{};
  d->graphics[0]->visible = 'n';
  d->graphics[0]->colour = 9;
  d->graphics[0]->line_font = 4;
  d->graphics[0]->line_density = 2;
  d->graphics[0]->line_width = 0.35;
  ASSERT_EQ(stroke(d, 0, nullptr, false), 0);
  const gco_dim2_graphics *g = rendered->graphics[0];
  EXPECT_EQ(g->visible, 'n');
  EXPECT_EQ(g->colour, 9);
  EXPECT_EQ(g->line_font, 4);
  EXPECT_EQ(g->line_density, 2);
  EXPECT_EQ(g->line_width, 0.35);
}

TEST_F(StxtStroke, FontsOfSubTextsThatSwitchMode) {
  // A UTF-8 sub-text whose font name is unsupported (font 1, no map) is
  // drawn byte by byte from the compiled font.
  ASSERT_EQ(stroke(make_note({make_stxt(codes_of("AB"), 1, "Arial")})), 0);
  const std::vector<Segment> compiled = segments();
  ASSERT_EQ(stroke(make_note({make_utf8_stxt("AB", "Arial")})), 0);
  ASSERT_EQ(segments().size(), compiled.size());
  EXPECT_NEAR(segments().back().x1, compiled.back().x1, 1e-9);

  // A translator-coded sub-text with font -5 is drawn in UTF-8 mode from the
  // low bytes of its codes, from the loaded font.
  gco_dimension2 *d = make_note({make_utf8_stxt("AB", "MONO"), make_stxt({65 + 256, 66}, -5)});
  ASSERT_EQ(stroke(d, 0), 0);
  const std::vector<Segment> utf8 = segments();
  ASSERT_EQ(stroke(d, 1, nullptr, false), 0);
  ASSERT_EQ(segments().size(), utf8.size());
  EXPECT_NE(segments()[0].x0, compiled[0].x0) << "the file's glyphs, not the compiled ones";
}

TEST_F(StxtStroke, MeasuringMatchesDrawingAndMissingStringsAreReported) {
  const double origin[3] = {3, 4, 0};
  gco_dimension2 *d = make_note({make_stxt(codes_of("W1-x")), make_utf8_stxt("")});
  ASSERT_EQ(stroke(d, 0, origin), 0);
  double mx = -1e20, my = -1e20, nx = 1e20, ny = 1e20;
  ASSERT_EQ(stroke_stxt_line(d, origin, 0, 0, mx, my, nx, ny), 0);
  EXPECT_EQ(mx, max_x);
  EXPECT_EQ(my, max_y);
  EXPECT_EQ(nx, min_x);
  EXPECT_EQ(ny, min_y);
  EXPECT_GT(nx, 3.0);

  gco_dim2_stxt *empty = d->text[0]->stxt[1];
  std::free(empty->string->gco_chars);
  empty->string->gco_chars = nullptr;
  EXPECT_EQ(stroke(d, 1, nullptr, false), -1);
  EXPECT_EQ(rendered->ngraphics, 0);
  EXPECT_EQ(stroke_stxt_line(d, origin, 0, 1, mx, my, nx, ny), -1);
  EXPECT_NE(log().find("     : - no text in text[0]->stxt[1], skipping\n"), std::string::npos);
}

TEST_F(StxtStroke, TheMeasuringOverlapLoopEnds) {
  own_fonts(
      {{"font_monospace821BT.txt",
        font_file_text({{65, {"0 0 1000 0"}}, {76, {"-1000 0 500 0"}}, {9633, {"0 0 1000 0"}}})}});
  gco_dimension2 *d = make_note({make_utf8_stxt("ALLL", "MONO")});
  gco_fixture_add(&b, 37, d);
  load_stroke_font_data(&b);
  const double origin[3] = {0, 0, 0};
  // Half a turn: a move cannot clear the character; a cosine of 1e-13: each
  // move is tiny. Both come back.
  for (double angle : {M_PI, M_PI / 2 - 1e-13}) {
    d->text[0]->params.base_angle = angle;
    double mx = -1e20, my = -1e20, nx = 1e20, ny = 1e20;
    EXPECT_EQ(stroke_stxt_line(d, origin, 0, 0, mx, my, nx, ny), 0) << angle;
    EXPECT_LE(nx, mx);
    EXPECT_TRUE(std::isfinite(nx) && std::isfinite(my));
  }
}

// ---- the shipped fonts -------------------------------------------------------------------

TEST_F(StxtStroke, ShippedFontsDrawADimensionTextWithoutTheSquare) {
  const std::string text =
      "\xE2\x8C\x80"
      "12,5 \xC2\xB1"
      "0.1 45\xC2\xB0";
  for (const char *name : {"KOHG", "SICH", "KANJI", "MONO"}) {
    free_gco_block(&b);
    ASSERT_EQ(stroke(make_note({make_utf8_stxt(text, name)})), 0) << name;
    EXPECT_GT(rendered->ngraphics, 40) << name;
    EXPECT_EQ(log().find("unable to find unicode"), std::string::npos) << name << "\n" << log();
    EXPECT_LT(max_y - min_y, 1.6) << name;
  }
  // The same text in translator codes, drawn by the compiled font.
  const std::vector<int> codes = {131, '1', '2', ',', '5', ' ', 132,
                                  '0', '.', '1', ' ', '4', '5', 130};
  ASSERT_EQ(stroke(make_note({make_stxt(codes)})), 0);
  EXPECT_GT(rendered->ngraphics, 40);
}

TEST_F(StxtStroke, AChineseCharacterIsTheSquare) {
  ASSERT_EQ(stroke(make_note({make_utf8_stxt("\xE4\xB8\xAD", "SICH")})), 0);
  const std::vector<Segment> s = segments();
  ASSERT_EQ(s.size(), 4u) << "the square's four sides";
  EXPECT_NE(log().find("Error - unable to find unicode '20013' in font file\n"), std::string::npos);
}

TEST_F(StxtStroke, TheMapPathDrawsEveryByteFromTheLoadedFont) {
  use_map("DEFAULT ENGLISH\n");
  // "<c>" is no control sequence with a map: four glyphs of the loaded font.
  gco_dimension2 *d = make_note({make_stxt(codes_of("A"), 1, "Arial")});
  gco_fixture_add(&b, 37, d);
  load_stroke_font_data(&b);
  PMIAttrNote note{};
  note_builder builder{};
  const double o[3] = {1, 2, 3}, x[3] = {0, 1, 0}, y[3] = {0, 0, 2};
  start_note_builder(&builder, o, x, y, &note);
  std::string text = "A<c>";
  note.note_text = text.data();
  note.height = 1;
  note.width_factor = 1;
  note.justification = -1;
  PMIAttrGeneric *g = nullptr;
  stroke_generic_note(&note, nullptr, 0, g, 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ncoords, 3);
  EXPECT_STREQ(g->name, "Generic Note");
  ASSERT_EQ(g->nelements, 2);
  EXPECT_EQ(g->elements[0], g->nends);
  EXPECT_EQ(g->elements[1], 8);
  EXPECT_EQ(log().find("ERROR: Font id"), std::string::npos);
  // A and the fallback square for "<", "c" and ">" (only A is needed from the block).
  const int points = g->ends[g->nends - 1];
  EXPECT_GT(points, 5 * 3);
  for (int i = 0; i < points; ++i) {
    EXPECT_FLOAT_EQ(g->points[3 * i], 1.0f) << "u and v lie along y and z";
    EXPECT_GE(g->points[3 * i + 1], 2.0f);
  }
  delete_generic_note(g);
  std::free(note.ends);
  std::free(note.elements);
  std::free(note.points);
  free_note_builder(&builder);
}

} // namespace
