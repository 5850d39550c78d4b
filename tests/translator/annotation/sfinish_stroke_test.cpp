// Surface finish stroking: the symbol form of each sub_type and the
// polylines each form draws, the top bar against the layout box, the limit
// and tolerance texts of a material-removal symbol (code and UTF-8 value
// sub-texts), where the texts go round the symbol, the base-angle turn, and
// the refusals that leave the slot's body as it was.
#include <cmath>

#include "gco_fixtures.h"
#include "stroke_build.h"

namespace {

using namespace sbuild;

// Builds roughness annotations by hand and checks both the steps of their stroking and the whole
// of it. Tests of a single step keep the annotation in D, with R as the target of the strokes, and
// call the step directly. Tests of the whole stroke hand the annotation to the block b through
// add() and look it up again with body() afterwards, because the stroke works on the slot and not
// on the caller's pointer. TearDown releases D, R and the block, so an annotation may belong to D
// or to the block, not to both.
class SfinishStroke : public StrokeTest {
 protected:
  void TearDown() override {
    free_dimension2(&D);
    free_dimension2(&R);
    free_gco_block(&b);
    StrokeTest::TearDown();
  }
  // A roughness symbol of the sub_type with n sub-texts ("Ra", "3.2", ...)
  // of width and height 1 at (x0, y0), its value 3.2 +0.2 / -0.1.
  static gco_dimension2 *roughness(int sub_type, int n = 7, double x0 = 5, double y0 = 3) {
    std::vector<gco_dim2_stxt *> list;
    // Index 2 holds the value text that the tolerance step rewrites, so a symbol needs at least
    // three sub-texts for it. With n = 1 only "A" is there, which is enough for the tests that
    // look at the outline alone.
    const char *texts[] = {"A", "B", "3.2", "C", "D", "E", "F", "G", "H"};
    for (int i = 0; i < n; ++i) list.push_back(text(texts[i % 9]));
    gco_dimension2 *d = make_note(list);
    d->dim_type = 14;
    d->sub_type = sub_type;
    d->text[0]->origin = gco_point3{x0, y0, 0};
    d->appearance = static_cast<gco_dim2_appearance *>(std::calloc(1, sizeof(gco_dim2_appearance)));
    auto *f = static_cast<gco_dim2_value_format *>(std::calloc(1, sizeof(gco_dim2_value_format)));
    // The tolerances are offsets from the value, so with type 1 the limits come to 3.2 - 0.1 = 3.1
    // and 3.2 + 0.2 = 3.4. Tests that need another layout overwrite the type, the precision or the
    // numbers after the build.
    f->tolerance_show = 'y';
    f->tolerance_type = 1;
    f->toler_precision = 2;
    d->appearance->first_value = f;
    d->nvals = 1;
    d->value = static_cast<double *>(std::malloc(sizeof(double)));
    d->upper_tol_value = static_cast<double *>(std::malloc(sizeof(double)));
    d->lower_tol_value = static_cast<double *>(std::malloc(sizeof(double)));
    d->value[0] = 3.2;
    d->upper_tol_value[0] = 0.2;
    d->lower_tol_value[0] = -0.1;
    return d;
  }
  // Goes by nchars and narrows each code to one byte, so a code above 127 such as 132 compares
  // equal to char(132) in an expected string.
  static std::string chars(const gco_dim2_stxt *s) {
    std::string out;
    for (int i = 0; i < s->string->nchars; ++i)
      out.push_back(static_cast<char>(s->string->gco_chars[i]));
    return out;
  }
  int add(gco_dimension2 *d) { return gco_fixture_add(&b, 37, d); }
  gco_dimension2 *body(int id) { return static_cast<gco_dimension2 *>(b.slots[id].body); }
  void dim_extents(int id, double x0, double y0, double x1, double y1) {
    // The corners run row by row, lower pair and then upper pair, not round the box.
    const double e[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    add_double_arr_attribute_k_u(b.slots, id, 444445, "DIM_EXTENTS", 8, e, ATTR_UNKNOWN);
  }
  // Loops call free_dimension2(&D) before their first build too, so the release has to accept a
  // null D.
  gco_dimension2 *D = nullptr;
  gco_dimension2 *R = nullptr;
  gco_block b{};
};

TEST_F(SfinishStroke, SymbolForms) {
  struct Case {
    int sub_type, form;
  };
  // For 11 to 33 the form is (tens - 1) * 3 + units - 1, so 23 gives 3 + 2 = 5, and a bare 1, 2 or
  // 3 gives 9, 10 or 11. The rest have a units or tens digit outside 1 to 3, or a sign, and -11
  // must not pass as 11.
  const Case cases[] = {{11, 0},  {12, 1},  {13, 2},   {21, 3}, {22, 4},  {23, 5},  {31, 6},
                        {32, 7},  {33, 8},  {1, 9},    {2, 10}, {3, 11},  {99, -1}, {14, -1},
                        {40, -1}, {41, -1}, {-11, -1}, {0, -1}, {-1, -1}, {30, -1}};
  for (const Case &c : cases) {
    free_dimension2(&D);
    D = roughness(c.sub_type);
    EXPECT_EQ(dim2_sfinish_symbol_index(D), c.form) << c.sub_type;
  }
}

TEST_F(SfinishStroke, PolylinesOfEachForm) {
  // Outline open 2 segments or closed 3, each circle 12, the top bar 1; the
  // texts are left out (no sub-texts with characters).
  struct Case {
    int sub_type, lines;
  };
  // The units digit picks the outline: 1 open, 2 closed, 3 open with a circle. Tens digit 1 adds
  // the bar, 2 the bar and a circle, 3 nothing, and a bare digit a circle only. So 23 is 2 + 12 +
  // 12 + 1 = 27 and 3 is 2 + 12 + 12 = 26.
  const Case cases[] = {{11, 3}, {12, 4}, {13, 15}, {21, 15}, {22, 16}, {23, 27},
                        {31, 2}, {32, 3}, {33, 14}, {1, 14},  {2, 15},  {3, 26}};
  for (const Case &c : cases) {
    gco_dimension2 *d = roughness(c.sub_type, 1);
    // The sub-text is emptied rather than removed, because a symbol without any text block is
    // refused.
    d->text[0]->stxt[0]->string->nchars = 0;
    const int id = add(d);
    ASSERT_EQ(stroke_dim2_sfinish(b.slots, id), 0) << c.sub_type;
    EXPECT_EQ(count_type(body(id), 3), c.lines) << c.sub_type;
    EXPECT_EQ(body(id)->sub_type, GCO_DIM2_RENDERED);
  }
}

TEST_F(SfinishStroke, TopBarRunsToTheLayoutBox) {
  // Dimension extents 10 wide, W = 1: the bar ends at u = 10 / 2.828.
  gco_dimension2 *d = roughness(11, 1);
  const int id = add(d);
  dim_extents(id, 0, 0, 10, 6);
  ASSERT_EQ(stroke_dim2_sfinish(b.slots, id), 0);
  std::vector<Seg> bar = lines_of(body(id), 3);
  ASSERT_EQ(bar.size(), 3u);
  // The two outline segments come first in the list, so index 2 is the bar. It starts at the upper
  // end of the long leg, 1.4 across and 2.8 up from the vertex, and ends at 5 + 3.536 = 8.536.
  EXPECT_NEAR(bar[2].x0, 5 + 1.4, 1e-6);
  EXPECT_NEAR(bar[2].x1, 5 + 10 / 2.828, 1e-5);
  EXPECT_NEAR(bar[2].y0, 3 + 2.8, 1e-6);

  // Without extents the box is 6 W by 4 H from the text origin.
  gco_dimension2 *e = roughness(11, 1);
  e->text[0]->stxt[0]->params.width = 2;
  const int id2 = add(e);
  ASSERT_EQ(stroke_dim2_sfinish(b.slots, id2), 0);
  bar = lines_of(body(id2), 3);
  // The box is 6 * 2 = 12 wide. Divided by 2.828 * 2 it is 2.12 in symbol units, and scaled back
  // by the width 2 it is 4.243, so the bar ends at 9.243.
  EXPECT_NEAR(bar[2].x1, 5 + 6 * 2 / (2 * 1.414 * 2) * 2, 1e-5);
  // The open outline's vertex is the text origin.
  EXPECT_NEAR(bar[0].x1, 5, 1e-9);
  EXPECT_NEAR(bar[0].y1, 3, 1e-9);
}

TEST_F(SfinishStroke, LimitAndToleranceTexts) {
  struct Case {
    int type, precision;
    double value, upper, lower;
    std::string s2, s7, s8;
  };
  // Types 1 and 2 write both limits into sub-text 2, lower or upper first. Types 3 and 4 blank it
  // and stack the limits in 7 and 8. Type 5 appends the plus-minus code and the upper tolerance,
  // and types 6 to 8 keep the value and stack signed offsets, where a zero has no sign. Trailing
  // decimal zeros are dropped, yet "10" at precision 0 keeps its own.
  const Case cases[] = {
      {1, 2, 3.2, 0.2, -0.1, "3.1 - 3.4", "", ""},
      {2, 2, 3.2, 0.2, -0.1, "3.4 - 3.1", "", ""},
      {3, 2, 3.2, 0.2, -0.1, " ", "3.4", "3.1"},
      {4, 2, 3.2, 0.2, -0.1, " ", "3.1", "3.4"},
      {5, 3, 3.2, 0.05, -0.05, std::string("3.2 ") + char(132) + "0.05", "", ""},
      {6, 1, 3.2, 0.2, -0.1, "3.2", "+0.2", "-0.1"},
      {7, 2, 3.2, 0.25, 0, "3.2", "+0.25", "0"},
      {8, 2, 3.2, 0, -0.25, "3.2", "0", "-0.25"},
      {1, 0, 10, 0, 0, "10 - 10", "", ""},
      {1, 3, 2.5, 0.5, 0, "2.5 - 3.", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " precision " << c.precision);
    free_dimension2(&D);
    D = roughness(12);
    D->appearance->first_value->tolerance_type = c.type;
    D->appearance->first_value->toler_precision = c.precision;
    D->value[0] = c.value;
    D->upper_tol_value[0] = c.upper;
    D->lower_tol_value[0] = c.lower;
    // Height 2 against width 1 lets the size check below tell which of the two the stacked pair is
    // scaled from.
    D->text[0]->stxt[0]->params.height = 2;
    EXPECT_EQ(prepare_sfinish_text(D), 1);
    const Gco_char_block2 *t = D->text[0];
    EXPECT_EQ(chars(t->stxt[2]), c.s2);
    // A stacked pair is appended behind the seven texts, at 7 and 8. An empty s7 marks the types
    // that add none.
    ASSERT_EQ(t->nstxt, c.s7.empty() ? 7 : 9);
    if (c.s7.empty()) continue;
    EXPECT_EQ(chars(t->stxt[7]), c.s7);
    EXPECT_EQ(chars(t->stxt[8]), c.s8);
    for (int i : {7, 8}) {
      // Both sizes come from the height of sub-text 0, as 0.7 * 2 = 1.4. Scaling the width from
      // the width 1 would give 0.7.
      EXPECT_DOUBLE_EQ(t->stxt[i]->params.height, 1.4);
      EXPECT_DOUBLE_EQ(t->stxt[i]->params.width, 1.4);
    }
  }
}

TEST_F(SfinishStroke, TextsOfOtherSymbolsAreLeftAlone) {
  info_switch = 1;
  // An eighth sub-text already takes place 7, where the stacked pair would go. The call still
  // returns 1, so only the text shows that nothing was rewritten.
  D = roughness(12, 8);
  EXPECT_EQ(prepare_sfinish_text(D), 1);
  EXPECT_EQ(chars(D->text[0]->stxt[2]), "3.2");
  free_dimension2(&D);
  D = roughness(12);
  D->appearance->first_value->tolerance_show = 'n';
  EXPECT_EQ(prepare_sfinish_text(D), 1);
  EXPECT_EQ(chars(D->text[0]->stxt[2]), "3.2");
  free_dimension2(&D);
  D = roughness(11); // open outline: no material removal
  EXPECT_EQ(prepare_sfinish_text(D), 1);
  EXPECT_EQ(chars(D->text[0]->stxt[2]), "3.2");
  free_dimension2(&D);
  D = roughness(12);
  // The types run from 1 to 8, so 9 is an error and not a case to pass over: the result is -1 and
  // the value text must survive it.
  D->appearance->first_value->tolerance_type = 9;
  EXPECT_EQ(prepare_sfinish_text(D), -1);
  EXPECT_NE(log().find("INFO : Invalid tolerance type (9) in surface finish MMR"),
            std::string::npos);
  EXPECT_EQ(chars(D->text[0]->stxt[2]), "3.2");
  D->dim_type = 9;
  EXPECT_EQ(prepare_sfinish_text(D), -1);
  // The kind is put back first, so that the next -1 comes from the sub_type without a form alone.
  D->dim_type = 14;
  D->sub_type = 99;
  EXPECT_EQ(prepare_sfinish_text(D), -1);
}

TEST_F(SfinishStroke, UnicodeValueSubTextGetsUnicodeTexts) {
  // A value sub-text in the stroke fonts gets bytes with their closing zero,
  // the plus-minus sign as its single byte, not translator codes.
  D = roughness(12);
  // A reference to the array entry, so the new sub-text takes the place of the released one inside
  // the annotation.
  gco_dim2_stxt *&s2 = D->text[0]->stxt[2];
  free_dimension2_stxt(&s2);
  s2 = make_utf8_stxt("Ra 3.2");
  D->appearance->first_value->tolerance_type = 5;
  D->appearance->first_value->toler_precision = 3;
  D->upper_tol_value[0] = 0.05;
  EXPECT_EQ(prepare_sfinish_text(D), 1);
  // The literal is split because a hex escape takes every hex digit that follows, and \xb10 would
  // be read as one character.
  EXPECT_EQ(stxt_utf8_text(s2), std::string("Ra 3.2 \xb1"
                                            "0.05"));
  const std::string expected = std::string(
      "Ra 3.2 \xb1"
      "0.05");
  // Four bytes go into each stored character. The text is 7 + 1 + 4 = 12 bytes, and the closing
  // zero makes 13, so 12 / 4 + 1 = 4 are needed.
  EXPECT_EQ(s2->string->nchars, static_cast<int>(expected.size() / 4 + 1));
  char buffer[64];
  EXPECT_EQ(dim2_string_utf8(s2->string, buffer, sizeof buffer), static_cast<int>(expected.size()));

  // A stacked pair copied from a UTF-8 sub-text 0 is UTF-8 too.
  free_dimension2(&D);
  D = roughness(12);
  gco_dim2_stxt *&s0 = D->text[0]->stxt[0];
  free_dimension2_stxt(&s0);
  s0 = make_utf8_stxt("N");
  // Sub-text 2 is still in translator codes here, so the encoding of the pair can only follow
  // sub-text 0.
  D->appearance->first_value->tolerance_type = 6;
  D->appearance->first_value->toler_precision = 1;
  EXPECT_EQ(prepare_sfinish_text(D), 1);
  ASSERT_EQ(D->text[0]->nstxt, 9);
  EXPECT_EQ(stxt_utf8_text(D->text[0]->stxt[7]), "+0.2");
  EXPECT_EQ(stxt_utf8_text(D->text[0]->stxt[8]), "-0.1");
}

TEST_F(SfinishStroke, TextPlacesRoundTheSymbol) {
  // Width and height 1 / 1.414 make W_i = H_i = 1.
  const double s = 1 / 1.414;
  D = roughness(12, 9, 5, 3);
  // The lengths differ so that a place which depends on the number of characters shows it: "BB"
  // moves left by 2 / 1.414, and "CCC" by its own 3 characters plus the 2 of the longer stacked
  // text.
  const std::vector<std::string> texts = {"A", "BB", "CCC", "D", "E", "F", "G", "HH", "I"};
  for (int i = 0; i < 9; ++i) {
    gco_dim2_stxt *x = D->text[0]->stxt[i];
    free_dimension2_stxt(&x);
    // The release went through the local pointer and left the array entry dangling, so both are
    // set here.
    x = D->text[0]->stxt[i] = text(texts[i], 1, s, s);
  }
  R = create_dimension2(0);
  ASSERT_EQ(create_sfinish_texts(D, R), 0);
  struct Place {
    int i;
    double dx, dy;
  };
  // Texts 7 and 8 stack: M = 1, N = max(2, 1) = 2.
  const Place places[] = {{0, -0.5, 2.5},
                          {1, 0.5 - 2 / 1.414, 1.5},
                          {2, -(1 + 1) - (3 + 2) / 1.414, 0.5},
                          {7, -1 - 2 / 1.414, 0.6},
                          {8, -2, 0.1},
                          {4, 1.5, 1.5},
                          {5, 2, 0.5},
                          {6, 1, 0.5},
                          {3, 2, 2.5}};
  for (const Place &p : places) {
    const gco_dim2_stxt *x = D->text[0]->stxt[p.i];
    EXPECT_EQ(x->origin_in_use, 1) << p.i;
    EXPECT_NEAR(x->origin.x, 5 + p.dx, 1e-5) << p.i;
    EXPECT_NEAR(x->origin.y, 3 + p.dy, 1e-5) << p.i;
  }
  // The step does two things: it writes the places into the sub-texts of D and puts the strokes,
  // graphics of type 12, into R.
  EXPECT_GT(count_type(R, 12), 0);
}

TEST_F(SfinishStroke, BaseAngleTurnsOutAndBack) {
  gco_dimension2 *d = roughness(11, 1, 5, 3);
  d->text[0]->params.base_angle = 0.3;
  const int id = add(d);
  ASSERT_EQ(stroke_dim2_sfinish(b.slots, id), 0);
  const std::vector<Seg> s = lines_of(body(id), 3);
  ASSERT_EQ(s.size(), 3u);
  // The vertex stays at the text origin; the symbol leans by the angle.
  EXPECT_NEAR(s[0].x1, 5, 1e-5);
  EXPECT_NEAR(s[0].y1, 3, 1e-5);
  // The long leg rises 2.8 over 1.4, which is 1.107 radians, so with the turn it must stand at
  // 1.407.
  EXPECT_NEAR(std::atan2(s[1].y1 - s[1].y0, s[1].x1 - s[1].x0), std::atan2(2.8, 1.4) + 0.3, 1e-5);
  const gco_dimension2 *r = body(id);
  for (int t = 0; t < r->ntext; ++t) {
    // The places are in the strokes by now, and the rendered body keeps zero origins for its texts
    // and sub-texts.
    EXPECT_EQ(r->text[t]->origin.x, 0);
    EXPECT_EQ(r->text[t]->origin.y, 0);
    for (int k = 0; k < r->text[t]->nstxt; ++k) {
      EXPECT_EQ(r->text[t]->stxt[k]->origin.x, 0);
      EXPECT_EQ(r->text[t]->stxt[k]->origin.y, 0);
    }
  }
}

TEST_F(SfinishStroke, RefusalsKeepTheBody) {
  const int line = gco_fixture_add(&b, 3, create_string(-1));
  EXPECT_EQ(stroke_dim2_sfinish(b.slots, line), -1);
  gco_dimension2 *note = roughness(12);
  note->dim_type = 9;
  const int n = add(note);
  EXPECT_EQ(stroke_dim2_sfinish(b.slots, n), -1);
  gco_dimension2 *empty = bare(14);
  // A sub_type with a valid form leaves the missing text as the only reason to refuse.
  empty->sub_type = 12;
  const int e = add(empty);
  EXPECT_EQ(stroke_dim2_sfinish(b.slots, e), -1);
  // No form: the body stays as it was, not turned.
  gco_dimension2 *formless = roughness(40);
  formless->text[0]->params.base_angle = 0.3;
  const int f = add(formless);
  EXPECT_EQ(stroke_dim2_sfinish(b.slots, f), -1);
  EXPECT_EQ(body(f), formless);
  // Compared exactly, because the form must be checked before the turn. Turning the symbol out and
  // back could leave rounding in these numbers.
  EXPECT_EQ(formless->text[0]->params.base_angle, 0.3);
  EXPECT_EQ(formless->text[0]->origin.x, 5);
  const std::string text = log();
  EXPECT_NE(text.find("INFO : Gco id " + std::to_string(line) + " is not a dim2"),
            std::string::npos);
  EXPECT_NE(text.find("INFO : Gco id " + std::to_string(n) + " is not a dim2 roughness symbol"),
            std::string::npos);
  EXPECT_NE(
      text.find("INFO : Gco id " + std::to_string(e) + " (dim2 roughness symbol) has no text"),
      std::string::npos);
}

TEST_F(SfinishStroke, PrepareOverTheBlock) {
  const int marked = add(roughness(12));
  const int unmarked = add(roughness(12));
  b.slots[unmarked].header->mark = 'n';
  const int deleted = add(roughness(12));
  // Only the status changes. The body stays in its slot, so its text can still be read below.
  b.slots[deleted].status = -1;
  EXPECT_EQ(prepare_roughness_dim2s(&b), 0);
  // The default type 1 joins 3.2 - 0.1 and 3.2 + 0.2. The two skipped annotations keep the plain
  // value, and skipping them does not change the result 0.
  EXPECT_EQ(chars(body(marked)->text[0]->stxt[2]), "3.1 - 3.4");
  EXPECT_EQ(chars(body(unmarked)->text[0]->stxt[2]), "3.2");
  EXPECT_EQ(chars(body(deleted)->text[0]->stxt[2]), "3.2");
}

} // namespace
