// Semantic annotation texts and attributes: the line joins of the plain and
// formatted builders, the font and style codes (read back by the viewer's
// parser), the font mapper, the selected sub-texts; the properties of
// dimensions, texts and geometric tolerances, the numbers and characters
// they are read from, the link that is checked before it is followed; and a
// markup with these properties written to an OL file and read back.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kgl.h"
#include "kit_scratch.h"
#include "kpg.h"
#include "kvf.h"
#include "pmi_text_fixture.h"
#include "rk_progress_capture.h"
#include "rk_writer.h"

namespace {

using pmitest::block;
using pmitest::codes;
using pmitest::record;
using pmitest::take;
using pmitest::utf8;

// UTF-8 of the tolerance characters.
const std::string kPosition = "\xe2\x8c\x96", kDiameter = "\xe2\x8c\x80",
                  kMaterial = "\xe2\x93\x82", kFlatness = "\xe2\x8f\xa5",
                  kProjected = "\xe2\x93\x85", kUnequal = "\xe2\x93\x8a",
                  kFreeState = "\xe2\x92\xba", kTangent = "\xe2\x93\x89", kPlusMinus = "\xc2\xb1";

// Holds the block that every record of a test goes into. A test builds a semantic record, adds it,
// links a rendered annotation to it with rendered_for, and compares what properties reads off a
// fresh markup. KitScratch gives the directory the font table is written to.
class Semantic : public testing::Test, protected KitScratch {
 protected:
  gco_block b{};
  Semantic() : KitScratch("rk_pmi_semantic") {}
  // The font table is kept once read and RK_INST is process-wide, so both are reset before and
  // after each test; otherwise one test's table could answer in the next.
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    unsetenv("RK_INST");
    pmi_font_mapper_reset();
  }
  // The writer holds a pointer to b, so it is set to null before the block is freed.
  void TearDown() override {
    unsetenv("RK_INST");
    pmi_font_mapper_reset();
    set_writer_block(nullptr);
    free_gco_block(&b);
  }
  // Puts the record in the block and makes that block the writer's. From here on the record goes
  // with the block, so tests do not free what they have added.
  int add(gco_dimension2 *d) {
    const int id = gco_fixture_add(&b, 37, d);
    set_writer_block(&b);
    return id;
  }
  // A rendered annotation linked to the semantic one.
  int rendered_for(int semantic) {
    // Dimension type 24 with sub-type 99 is what makes a record count as rendered here, and
    // attribute 30311 carries the link. The target id is not checked, so that the link test can
    // pass dead, foreign or out-of-range ids.
    gco_dimension2 *r = create_dimension2(0);
    r->dim_type = 24;
    r->sub_type = 99;
    const int id = add(r);
    add_int_attribute(b.slots, id, 30311, "SEMANTIC_PMI", semantic);
    return id;
  }
  // Writes the table where the mapper looks for it below RK_INST. The reset comes last because a
  // table already read would otherwise stay in force and the new file would not be opened.
  void mapper(const std::string &content) {
    std::filesystem::create_directories(path("inst/data/RodoZora"));
    write("inst/data/RodoZora/PmiFontMapper.txt", content);
    setenv("RK_INST", path("inst").c_str(), 1);
    pmi_font_mapper_reset();
  }
  // The properties the rendered annotation's markup gets, as name=value.
  std::map<std::string, std::string> properties(int rendered) {
    // The value's type is part of the result: a double prints bare, a char gets the prefix b and a
    // string s:, so 9 stored as a char ("b9") cannot pass for the double 9 ("9"). The order of the
    // properties is lost in the map, and %g keeps six significant digits, enough for 25.004.
    kglMarkup *m = kglMarkupCreate();
    put_semantic_pmi_attrs(nullptr, nullptr, m, b.slots, rendered);
    std::map<std::string, std::string> out;
    for (kpgProperty *p = m->properties; p; p = p->next) {
      const kpgPropertyValue *v = p->value;
      char text[64];
      if (v->type == KPG_PROPERTY_DOUBLE) std::snprintf(text, sizeof text, "%g", v->value.d);
      if (v->type == KPG_PROPERTY_CHAR) std::snprintf(text, sizeof text, "b%d", v->value.c);
      out[p->name] = v->type == KPG_PROPERTY_STRING ? std::string("s:") + v->value.s : text;
    }
    kglMarkupDestroy(m);
    return out;
  }
};

// The plain text of sub-texts on these lines (null text: no words).
std::string plain_text(const std::vector<std::pair<int, const char *>> &lines) {
  // The sub-text array is filled by hand because a null text needs a sub-text without words, which
  // the utf8 helper does not make. The result is copied to a string before the record is freed.
  Gco_char_block2 *only = block(0, {});
  only->nstxt = static_cast<int>(lines.size());
  only->stxt = static_cast<gco_dim2_stxt **>(calloc(lines.size() + 1, sizeof(void *)));
  for (size_t i = 0; i < lines.size(); ++i) {
    only->stxt[i] =
        lines[i].second ? utf8(lines[i].second, lines[i].first) : create_dimension2_stxt(0);
    // Set for both kinds, since the wordless sub-text was created without a line number.
    only->stxt[i]->nline = lines[i].first;
    // The plain reader returns null for sub-texts outside a stroke font, as the test with font id
    // 4 shows, so the wordless ones get the stroke font's id as well.
    only->stxt[i]->params.font_id = -2;
  }
  gco_dimension2 *d = record(9, 0, {only});
  const char *text = get_semantic_pmi_text(d);
  std::string out = text ? text : "<null>";
  free_dimension2(&d);
  return out;
}

gco_dimension2 *gdt(std::initializer_list<gco_dim2_stxt *> first,
                    std::initializer_list<gco_dim2_stxt *> second = {}) {
  // Builds a tolerance record of one block, or of two when a second list is given; the second
  // block is where a composite tolerance has its lower row. ntext must grow together with the
  // array, as readers go by it.
  gco_dimension2 *d = record(10, 0, {block(0, first)});
  if (second.size()) {
    d->text = static_cast<Gco_char_block2 **>(realloc(d->text, 2 * sizeof(void *)));
    d->text[1] = block(0, second);
    d->ntext = 2;
  }
  return d;
}

} // namespace

TEST(SemanticText, LineJoins) {
  struct row {
    std::vector<std::pair<int, const char *>> lines;
    const char *want;
  };
  const row rows[] = {
      {{{1, "A"}, {1, "B"}}, "AB"},
      {{{1, "A"}, {2, "B"}}, "A\nB"},
      {{{1, "A"}, {3, "B"}}, "A\n \nB"},
      {{{1, "A"}, {4, "B"}}, "A\n \n \nB"},
      {{{2, "A"}, {1, "B"}}, "A\n \n \nB"}, // a negative step
      {{{0, "A"}, {2, nullptr}}, "A\n \n "},
      {{{2, nullptr}, {3, "B"}}, " \n \n \nB"}, // standing first: starts with a blank
      {{{1, "A"}, {1, nullptr}, {2, "B"}}, "A\nB"},
      {{{1, ""}, {2, "B"}}, "\nB"},
      {{{1, nullptr}}, "<null>"},
  };
  for (const row &r : rows) EXPECT_EQ(plain_text(r.lines), r.want) << r.want;
}

TEST(SemanticText, PlainTextSpansBlocksAndNeedsUtf8) {
  gco_dimension2 *d = record(9, 0, {block(0, {utf8("A", 1)}), block(0, {utf8("B", 2)})});
  EXPECT_STREQ(get_semantic_pmi_text(d), "A\nB");
  d->text[0]->stxt[0]->params.font_id = d->text[1]->stxt[0]->params.font_id = 4;
  EXPECT_EQ(get_semantic_pmi_text(d), nullptr); // no stroke font: not UTF-8
  free_dimension2(&d);
  gco_dimension2 *none = create_dimension2(0);
  // An annotation without text returns null, and the reason is logged when the debug switch is on.
  std::string log =
      progress_text([&] { EXPECT_EQ(get_semantic_pmi_text(none), nullptr); }, {&debug_switch});
  EXPECT_NE(log.find("No text in semantic DIM2"), std::string::npos);
  free_dimension2(&none);
}

TEST_F(Semantic, FormattedTextSkipsTheFirstBlock) {
  // With one block there is nothing after the skipped one: the call returns 1 but leaves the text
  // null. A caller must therefore test the text and not just the result; the two-block record
  // below returns 2.
  const int single = add(record(9, 0, {block(0, {utf8("ONLY")})}));
  char *text = nullptr;
  EXPECT_EQ(get_semantic_dim2_text(b.slots, single, &text), 1);
  EXPECT_EQ(text, nullptr);
  // One sub-text carries everything at once: a frame, a density, a slant and a percent sign, which
  // has to be doubled because the viewer takes a single one as the start of a code.
  gco_dim2_stxt *styled = utf8("50% X", 1);
  styled->frame = static_cast<gco_dim2_frame *>(calloc(1, sizeof(gco_dim2_frame)));
  styled->frame->type = 1; // pointed front
  styled->params.text_density = 2;
  styled->params.slant = 0.2;
  const int two =
      add(record(9, 0, {block(0, {utf8("SKIPPED")}), block(0, {styled, utf8("Y", 2)})}));
  ASSERT_EQ(get_semantic_dim2_text(b.slots, two, &text), 2);
  const std::string formatted = take(text);
  EXPECT_EQ(formatted, "%<%I%B50%% X%b%i%]\nY");
  EXPECT_EQ(pmitest::viewer_parse_error(formatted), 0);
  EXPECT_EQ(pmitest::viewer_glyphs("%<%I%B50%% X%b%i%]").size(), 0u); // boxed, below the root
  // An id that is not in the block returns 0.
  EXPECT_EQ(get_semantic_dim2_text(b.slots, 1000, &text), 0);
}

// Each frame type's opening and closing codes, and the score; the viewer
// reads every pair.
TEST_F(Semantic, FrameAndStyleCodes) {
  struct row {
    int frame;
    const char *open, *close;
  };
  // Several types share a pair, such as 5, 7 and 23 with round ends, and the two ends of one box
  // may differ: type 3 opens with %[ and closes with %>. Types 15 and -1 draw no box, so just the
  // underline codes remain.
  for (const row &r :
       {row{0, "%[", "%]"}, row{12, "%[", "%]"}, row{1, "%<", "%]"}, row{2, "%<", "%>"},
        row{3, "%[", "%>"}, row{4, "%(", "%]"}, row{5, "%(", "%)"}, row{7, "%(", "%)"},
        row{23, "%(", "%)"}, row{6, "%[", "%)"}, row{15, "", ""}, row{-1, "", ""}}) {
    gco_dim2_stxt *s = utf8("T");
    s->frame = static_cast<gco_dim2_frame *>(calloc(1, sizeof(gco_dim2_frame)));
    s->frame->type = r.frame;
    // The presence of a score is enough for the underline; its fields are all zero here.
    s->score = static_cast<gco_dim2_score *>(calloc(1, sizeof(gco_dim2_score)));
    // Opening and closing codes come from two separate functions that must agree. The underline
    // opens inside the frame, so %u has to come before the frame's closing code.
    const std::string open = take(map_pmi_font(b.slots, s)),
                      close = take(get_stxt_text_codes(b.slots, s));
    EXPECT_EQ(open, std::string(r.open) + "%U") << r.frame;
    EXPECT_EQ(close, "%u" + std::string(r.close)) << r.frame;
    EXPECT_EQ(pmitest::viewer_parse_error(open + "T" + close), 0) << r.frame;
    free_dimension2_stxt(&s);
  }
}

// The design's font table names the font of a code; the mapper gives the
// viewer's font, ignoring case; blanks beside the colon stay in the words.
TEST_F(Semantic, FontMapper) {
  const int design = gco_fixture_design(&b, "part");
  add_text_attribute(b.slots, design, 30328, "SSS1", "Monospace 821 BT");
  const int second = gco_fixture_design(&b, "second"); // only the first design is looked at
  add_text_attribute(b.slots, second, 30328, "SSS2", "Second");
  // Each line tries one reading rule. The first ends in a carriage return that must not end up in
  // the font name; "Arial : Helvetica" keeps its blanks, so the key is "Arial " and the value "
  // Helvetica"; two colons or none make no entry. The line of more than 3000 characters must not
  // stop the ISO line after it from being read.
  mapper("MONOSPACE 821 BT:Courier New\r\nArial : Helvetica\nA:B:C\nlone\n" +
         std::string(3000, 'w') + ":far\nISO:ISO 3098\n");
  add(record(9, 0, {block(0, {utf8("x")})}));
  EXPECT_STREQ(get_pmi_font_name(b.slots, "SSS1"), "Monospace 821 BT");
  // A code that the first design does not name comes back unchanged.
  EXPECT_STREQ(get_pmi_font_name(b.slots, "SSS2"), "SSS2");
  EXPECT_EQ(get_pmi_font_name(b.slots, nullptr), nullptr);
  EXPECT_STREQ(read_pmi_font_mapper("monospace 821 bt"), "Courier New");
  EXPECT_EQ(read_pmi_font_mapper("Arial"), nullptr);
  EXPECT_STREQ(read_pmi_font_mapper("Arial "), " Helvetica");
  EXPECT_EQ(read_pmi_font_mapper("A"), nullptr);
  EXPECT_STREQ(read_pmi_font_mapper("iso"), "ISO 3098");
  // Both steps in one call: SSS1 gives "Monospace 821 BT" by the design's table, and the mapper
  // turns that into "Courier New" although the file has it in capitals.
  EXPECT_STREQ(lookup_pmi_font_name(b.slots, "SSS1"), "Courier New");
  gco_dim2_stxt *s = utf8("x");
  set_dim_fixed_text(s->params.font_name, GCO_DIM2_FONT_NAME_MAX, "SSS1");
  const std::string open = take(map_pmi_font(b.slots, s));
  EXPECT_EQ(open, "%${Courier New::Courier New}");
  EXPECT_EQ(pmitest::viewer_parse_error(open + "x"), 0);
  free_dimension2_stxt(&s);
  // Read once per run.
  write("inst/data/RodoZora/PmiFontMapper.txt", "ISO:Other\n");
  EXPECT_STREQ(read_pmi_font_mapper("ISO"), "ISO 3098");
  // Unsetting the variable alone would not do, because the table read earlier would still answer;
  // after the reset no table is found and every lookup made here gives null.
  unsetenv("RK_INST");
  pmi_font_mapper_reset();
  EXPECT_EQ(read_pmi_font_mapper("ISO"), nullptr);
}

TEST(SemanticText, SelectedSubTexts) {
  // The two numbers passed below choose the block and the sub-text, counted from 0, with -1 for
  // all. The third block has a wordless sub-text at 1 and an empty one at 2, which are treated
  // differently.
  gco_dimension2 *d =
      record(9, 0,
             {block(0, {utf8("A")}), block(0, {utf8("B")}),
              block(0, {utf8("C1", 1), create_dimension2_stxt(0), utf8("", 2), utf8("C3", 3)})});
  char *text = nullptr;
  // The result is the length of the text: "C1\n\nC3" has 6 characters. The wordless sub-text adds
  // no piece, but the empty one does, hence two newlines in a row.
  EXPECT_EQ(util_text_read_value(d, 2, -1, &text), 6);
  EXPECT_EQ(take(text), "C1\n\nC3");
  EXPECT_EQ(util_text_read_value(d, -1, 0, &text), 6);
  EXPECT_EQ(take(text), "A\nB\nC1");
  EXPECT_EQ(util_text_read_value(d, 2, 3, &text), 2);
  EXPECT_EQ(take(text), "C3");
  EXPECT_EQ(util_text_read_value(d, 2, 2, &text), 0); // one empty piece
  EXPECT_EQ(text, nullptr);
  // A block or sub-text index past the end returns 0.
  EXPECT_EQ(util_text_read_value(d, 7, -1, &text), 0);
  EXPECT_EQ(util_text_read_value(d, 0, 5, &text), 0);
  free_dimension2(&d);
}

// Numbers read the same whatever the numeric locale: the suite runs under
// a decimal-comma one where it has it.
TEST(SemanticNumbers, FirstNumberOfAText) {
  // The locale is set for the whole process, so it is put back to C at the end of the test.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  struct row {
    const char *text;
    int found;
    double value;
  };
  const std::string diameter = kDiameter + "12,5";
  // Point and comma both count as the decimal sign, and a number may start with one: "R.75" gives
  // 0.75. A second separator ends it, so "1.2.3" gives 1.2, and separators without digits give
  // nothing. A leading minus is not taken: "-0,02" gives 0.02.
  for (const row &r : {row{diameter.c_str(), 1, 12.5}, row{"R.75", 1, 0.75}, row{"1.2.3", 1, 1.2},
                       row{"0.05 A B", 1, 0.05}, row{"ABC", 0, 0}, row{"", 0, 0}, row{"..", 0, 0},
                       row{"x 25\xc2\xb1"
                           "0.1",
                           1, 25},
                       row{"-0,02", 1, 0.02}}) {
    double v = -1;
    EXPECT_EQ(parse_number_from_text(r.text, &v), r.found) << r.text;
    if (r.found) {
      EXPECT_DOUBLE_EQ(v, r.value) << r.text;
    }
  }
  // The text is a 1 and 200 zeros; of the first 127 characters 126 are zeros, hence 1e126.
  const std::string long_number = "1" + std::string(200, '0');
  double v = 0;
  ASSERT_EQ(parse_number_from_text(long_number.c_str(), &v), 1);
  EXPECT_DOUBLE_EQ(v, 1e126); // 127 characters at most
  EXPECT_EQ(parse_number_from_text(nullptr, &v), 0);
  std::setlocale(LC_NUMERIC, "C");
  // Comes last, so the checks above have already run under the default locale when the test is
  // reported as skipped.
  if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale: read under C only";
}

// A four-byte character is one character and the walk goes on after it; no
// character is read past the end of its text.
TEST(SemanticNumbers, Utf8Walk) {
  const std::string text = "A\xf0\x9f\x98\x80" + kMaterial + "\xc3\xa9";
  // A call with a text and 1 starts the walk; calls with null and 0 then return one character each
  // until 0. The position is kept between calls, so two walks cannot be interleaved.
  util_read_utf8_code(text.c_str(), 1);
  std::vector<unsigned> got;
  // A character is its UTF-8 bytes packed into one number, first byte highest: e2 93 82 becomes
  // 0xE29382. Four bytes fill the sign bit of an int, hence the cast before comparing.
  for (int c; (c = util_read_utf8_code(nullptr, 0)) != 0;) got.push_back(static_cast<unsigned>(c));
  const std::vector<unsigned> want = {'A', 0xF09F9880u, 0xE29382u, 0xC3A9u};
  EXPECT_EQ(got, want);
  // Texts that break off inside a character, or begin with a byte that cannot start one. The walk
  // may give the A before the break but nothing made from the broken bytes.
  for (const char *cut : {"A\xe2\x93", "A\xf0\x9f\x98", "A\xc3", "\x82Z", "\xffZ"}) {
    const std::string exact(cut);
    util_read_utf8_code(exact.c_str(), 1);
    int c;
    std::vector<int> walk;
    while ((c = util_read_utf8_code(nullptr, 0)) != 0) walk.push_back(c);
    EXPECT_LE(walk.size(), 1u) << cut;
  }
  util_read_utf8_code("", 1);
  std::string log =
      progress_text([] { EXPECT_EQ(util_read_utf8_code(nullptr, 0), 0); }, {&error_switch});
  EXPECT_NE(log.find("util_read_utf8_code - zero length decode string"), std::string::npos);
}

TEST(SemanticNumbers, CharacteristicsAndModifiers) {
  // Codes are the packed bytes that the UTF-8 walk returns, so 0xE28C96 is the position sign.
  // Unknown characters give -1. The flag values 1, 2 and 4 are single bits, so that several
  // modifiers can be combined in one number.
  EXPECT_EQ(put_gdt_semantic_type(0xE28C96), 9);
  EXPECT_EQ(put_gdt_semantic_type(0xE28FA5), 1);
  EXPECT_EQ(put_gdt_semantic_type(0xE297AF), 2);
  EXPECT_EQ(put_gdt_semantic_type(0xE2ABBD), 8);
  EXPECT_EQ(put_gdt_semantic_type('A'), -1);
  EXPECT_EQ(put_gdt_semantic_flags(0xE28C80), 2);
  EXPECT_EQ(put_gdt_semantic_flags(0xE292BA), 4);
  EXPECT_EQ(put_gdt_semantic_flags(0xE292BB), -1); // circled F is no modifier here
  EXPECT_EQ(put_gdt_semantic_flags(0xEE9080), 1);
  // Plain letters, digits and blanks lie in this range, and none may be taken for a
  // characteristic.
  for (int code = 0; code < 0x300; ++code) EXPECT_EQ(put_gdt_semantic_type(code), -1);
}

TEST_F(Semantic, LinearDimension) {
  // The text says 25 while the record holds 25.004, which shows where each property comes from:
  // nominalValue is the stored number, value the first number of the text.
  gco_dimension2 *d = record(0, 4, {block(1, {utf8("25" + kPlusMinus + "0.1")})});
  d->nvals = 1;
  d->value = static_cast<double *>(malloc(sizeof(double)));
  d->upper_tol_value = static_cast<double *>(malloc(sizeof(double)));
  d->lower_tol_value = static_cast<double *>(malloc(sizeof(double)));
  d->value[0] = 25.004;
  d->upper_tol_value[0] = 0.1;
  d->lower_tol_value[0] = -0.1;
  d->appearance->first_value->tolerance_type = 5;
  const int semantic = add(d);
  const auto got = properties(rendered_for(semantic));
  const std::map<std::string, std::string> want = {
      {"nominalValue", "25.004"}, {"tolUpperLim", "0.1"}, {"tolLowerLim", "-0.1"}, {"type", "b0"},
      {"notationType", "b0"},     {"value", "25"}};
  EXPECT_EQ(got, want);
}

TEST_F(Semantic, DimensionKindsAndNotations) {
  struct row {
    int dim_type, sub_type, tolerance;
    const char *type, *notation;
    bool warns;
  };
  // The type follows the dimension type, and for type 1 the sub-type too: 0 and 2 give 1, while 1,
  // 3 and 10 give 2, the last with a warning that a diameter is assumed. The notation depends on
  // the tolerance type alone: 9 gives 1, then 0, 6 and 10 give 0, and 1, 2, 7 and 11 give 2.
  for (const row &r : {row{0, 7, 9, "b0", "b1", false}, row{1, 0, 0, "b1", "b0", false},
                       row{1, 2, 6, "b1", "b0", false}, row{1, 1, 10, "b2", "b0", false},
                       row{1, 3, 1, "b2", "b2", false}, row{1, 10, 2, "b2", "b2", true},
                       row{2, 0, 7, "b3", "b2", false}, row{3, 5, 11, "b0", "b2", false}}) {
    // Without a number in the text, value falls back to the stored 2.
    gco_dimension2 *d = record(r.dim_type, r.sub_type, {block(1, {utf8("no digits")})});
    d->nvals = 1;
    for (double **a : {&d->value, &d->upper_tol_value, &d->lower_tol_value}) {
      *a = static_cast<double *>(malloc(sizeof(double)));
      **a = 2;
    }
    d->appearance->first_value->tolerance_type = r.tolerance;
    const int rendered = rendered_for(add(d));
    std::map<std::string, std::string> got;
    std::string log =
        progress_text([&] { got = properties(rendered); }, {&warning_switch, &info_switch});
    EXPECT_EQ(got["type"], r.type) << r.dim_type << " " << r.sub_type;
    EXPECT_EQ(got["notationType"], r.notation) << r.tolerance;
    EXPECT_EQ(got["value"], "2");
    EXPECT_NE(log.find("DIM Semantic - value (act)  [2]"), std::string::npos) << log;
    // Checks both ways: the warning must be there for sub-type 10 and absent for the others.
    EXPECT_EQ(log.find("assume DIAMETER") != std::string::npos, r.warns) << r.sub_type;
  }
  gco_dimension2 *bare = create_dimension2(0);
  EXPECT_EQ(get_dim_notation_type(bare), 0);
  free_dimension2(&bare);
  // The text has a number but the record has no values, so no property is written at all.
  gco_dimension2 *novalues = record(0, 0, {block(1, {utf8("5")})});
  EXPECT_TRUE(properties(rendered_for(add(novalues))).empty());
}

TEST_F(Semantic, GeometricTolerances) {
  // The position sign gives type 9, the first number 0.05, and the diameter sign flag 2. The
  // circled M and the datum A add nothing to these properties. The number of the second block
  // becomes compositeValue.
  gco_dimension2 *position =
      gdt({utf8(kPosition + " " + kDiameter + "0.05 " + kMaterial + " A", 1)},
          {utf8(kPosition + " 0.02", 2)});
  const auto got = properties(rendered_for(add(position)));
  const std::map<std::string, std::string> want = {
      {"type", "b9"}, {"value", "0.05"}, {"flags", "b2"}, {"compositeValue", "0.02"}};
  EXPECT_EQ(got, want);
}

// Modifier flags combine as bits; zone values take the number after their
// sign; above and below texts take no part.
TEST_F(Semantic, ModifiersAndZones) {
  struct row {
    std::string text;
    std::map<std::string, std::string> want;
  };
  // Flags are combined by or, not added: a repeated diameter sign still gives 2, while free state
  // 4 and tangent plane 8 give 12. A projected zone sign without a number after it writes no
  // height. In the last row a four-byte character stands first, and the position sign behind it
  // must still be found.
  const row rows[] = {
      {kPosition + " " + kDiameter + "0.1 " + kDiameter,
       {{"type", "b9"}, {"value", "0.1"}, {"flags", "b2"}}},
      {kFlatness + " 0.1 " + kFreeState + kTangent,
       {{"type", "b1"}, {"value", "0.1"}, {"flags", "b12"}}},
      {kFlatness + " 0.1 " + kProjected + " 5",
       {{"type", "b1"}, {"value", "0.1"}, {"projZoneHeight", "5"}}},
      {kFlatness + " 0.1 " + kProjected, {{"type", "b1"}, {"value", "0.1"}}},
      {kFlatness + " 0.3 " + kUnequal + "0,05",
       {{"type", "b1"}, {"value", "0.3"}, {"unequalDispositionVal", "0.05"}}},
      {"\xf0\x9f\x98\x80 " + kPosition + " 0.2 " + kFreeState,
       {{"type", "b9"}, {"value", "0.2"}, {"flags", "b4"}}},
  };
  for (const row &r : rows) {
    gco_dimension2 *d = gdt({utf8(r.text, 1)});
    EXPECT_EQ(properties(rendered_for(add(d))), r.want) << r.text;
  }
  gco_dimension2 *framed = gdt({utf8(kFlatness + " 0.1", 1)});
  Gco_char_block2 **blocks = static_cast<Gco_char_block2 **>(calloc(3, sizeof(void *)));
  // Each outer text would show if it were read: the one above would give type 9 and value 7, the
  // one below the diameter flag 2.
  blocks[0] = block(9, {utf8("7 " + kPosition, 1)}); // above
  blocks[1] = framed->text[0];
  blocks[2] = block(10, {utf8(kDiameter + "9", 1)}); // below
  // Just the old pointer array is freed; the block it pointed to lives on in the new array.
  free(framed->text);
  framed->text = blocks;
  framed->ntext = 3;
  const std::map<std::string, std::string> want = {{"type", "b1"}, {"value", "0.1"}};
  EXPECT_EQ(properties(rendered_for(add(framed))), want);
}

TEST_F(Semantic, TextsAndRoughness) {
  // A text annotation gets its whole text as a string value, newline included, even though it
  // contains a number.
  const int text = add(record(27, 0, {block(0, {utf8("SEE", 1), utf8("NOTE 2", 2)})}));
  const std::map<std::string, std::string> want = {{"value", "s:SEE\nNOTE 2"}};
  EXPECT_EQ(properties(rendered_for(text)), want);
  // Roughness, and the type 11 record after it, get no properties although both have text.
  const int roughness = add(record(14, 12, {block(0, {utf8("Ra 1.6")})}));
  EXPECT_TRUE(properties(rendered_for(roughness)).empty());
  const int other = add(record(11, 0, {block(0, {utf8("A")})}));
  EXPECT_TRUE(properties(rendered_for(other)).empty());
}

// The link is read from the file: it is followed only from a rendered
// annotation and only to a live annotation of the block.
TEST_F(Semantic, LinksAreCheckedBeforeTheyAreFollowed) {
  const int semantic = add(record(27, 0, {block(0, {utf8("OK")})}));
  EXPECT_EQ(get_linked_semantic_id(b.slots, rendered_for(semantic)), semantic);
  const int dead = add(record(27, 0, {block(0, {utf8("DEAD")})}));
  b.slots[dead].status = -1;
  const int curve = gco_fixture_add(&b, 2, nullptr);
  // The bad targets are a dead slot, an entity that is no annotation, an id past the end, a
  // negative one and a huge one. The list is built before the loop, and the loop adds just five
  // records, so count + 50 stays past the end throughout.
  for (int target : {dead, curve, b.count + 50, -4, 1 << 30}) {
    const int rendered = rendered_for(target);
    EXPECT_EQ(get_linked_semantic_id(b.slots, rendered), -1) << target;
    EXPECT_TRUE(properties(rendered).empty()) << target;
  }
  // Two values, or a link from an annotation that is not rendered.
  const int two = rendered_for(semantic);
  // Both values name a valid annotation, so the link is refused for their number alone. The single
  // link is deleted first, or it would be found instead.
  const int pair[2] = {semantic, semantic};
  delete_attributes_by_key(b.slots, two, 30311);
  add_int_arr_attribute_k_u(b.slots, two, 30311, "SEMANTIC_PMI", 2, pair, ATTR_UNKNOWN);
  EXPECT_EQ(get_linked_semantic_id(b.slots, two), -1);
  const int plain = add(record(9, 0, {block(0, {utf8("P")})}));
  add_int_attribute(b.slots, plain, 30311, "SEMANTIC_PMI", semantic);
  EXPECT_EQ(get_linked_semantic_id(b.slots, plain), -1);
}

// ---- the properties in an OL file --------------------------------------------------

namespace {

// Adds an open viewer file with one part to the block fixture. The base SetUp runs first because
// the file is made in its scratch directory, and the file is freed before the base clears the
// block.
class SemanticOl : public Semantic {
 protected:
  kvfFile *file = nullptr;
  kvfAssembly *node = nullptr;
  void SetUp() override {
    Semantic::SetUp();
    file = pmitest::open_pmi_part_file(*this, &node);
    ASSERT_NE(file, nullptr);
    kvfAssemblyCreateShape(node);
  }
  void TearDown() override {
    if (file) kvfFileFree(file);
    Semantic::TearDown();
  }
};

} // namespace

TEST_F(SemanticOl, PropertiesReadBackFromTheFile) {
  // Three kinds go into one part, a dimension, a composite tolerance and a note, so that double,
  // char and string properties all pass through the file.
  gco_dimension2 *linear = record(0, 0, {block(1, {utf8("40" + kPlusMinus + "0.1")})});
  linear->nvals = 1;
  const double values[3] = {40, 0.1, -0.1};
  double **arrays[3] = {&linear->value, &linear->upper_tol_value, &linear->lower_tol_value};
  for (int k = 0; k < 3; ++k) {
    *arrays[k] = static_cast<double *>(malloc(sizeof(double)));
    **arrays[k] = values[k];
  }
  linear->appearance->first_value->tolerance_type = 5;
  const int dimension = rendered_for(add(linear));
  const int tolerance =
      rendered_for(add(gdt({utf8(kPosition + " " + kDiameter + "0.05 " + kMaterial + " A", 1)},
                           {utf8(kPosition + " 0.02", 2)})));
  const int note = rendered_for(add(record(9, 0, {block(0, {utf8("NOTE 1")})})));
  add_text_attribute(b.slots, dimension, 30330, "PMI_UID", "0A11");
  for (int rendered : {dimension, tolerance, note}) {
    kglMarkup *m = kglMarkupCreate();
    m->text = strdup("x");
    // Here the properties are written with a real file and part, where the other tests pass null
    // for both.
    put_semantic_pmi_attrs(file, node, m, b.slots, rendered);
    put_pmi_id_attrs(file, node, m, b.slots, rendered);
    // The markup is handed to the part, so it is not destroyed here as it is in properties.
    kvfAssemblyAddMarkup(file, node, m);
  }
  ASSERT_EQ(kvfOlV9ShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
  // The written file is read by a separate Python script, whose printed lines are then searched.
  const auto back =
      kitRunCommand(kitShellQuote("/usr/bin/python3") + " " +
                    kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py") +
                    " " + kitShellQuote(path("out/part.ol")));
  ASSERT_EQ(back.status, 0) << back.output;
  // The type numbers follow the value types: 2 for doubles, 3 for chars and 0 for strings. Lines
  // may stand in any order in the output.
  for (const char *line :
       {"property name=nominalValue type=2 value=40", "property name=tolUpperLim type=2 value=0.1",
        "property name=tolLowerLim type=2 value=-0.1", "property name=type type=3 value=0",
        "property name=notationType type=3 value=0", "property name=value type=2 value=40",
        "property name=type type=3 value=9", "property name=value type=2 value=0.05",
        "property name=compositeValue type=2 value=0.02", "property name=flags type=3 value=2",
        "property name=value type=0 value=NOTE 1"}) {
    EXPECT_NE(back.output.find(line), std::string::npos) << line << "\n" << back.output;
  }
}
