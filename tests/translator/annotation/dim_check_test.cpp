// The dimension consistency check: what each phase repairs on the working
// copy, that a clean annotation keeps its body, that an annotation without
// texts is deleted with a warning, and that hostile counts and values stay
// bounded (prefix factor, tolerance precision, more than four prefixes or
// framed texts).
#include <cmath>

#include "dim_check.h"
#include "gco_fixtures.h"
#include "stroke_build.h"

namespace {

using namespace sbuild;

// Each test builds an annotation, hands it to the shared block b through add, runs check and reads
// the result back through body or the log. A repair can put a new object into the slot, so
// body(id) has to be called again after check; a pointer taken before it may no longer be the
// slot's body.
class DimCheck : public StrokeTest {
 protected:
  void SetUp() override {
    StrokeTest::SetUp();
    debug_switch = 1; // the findings are debug lines
    warning_switch = 1;
    // A value inherited from the calling shell would change the prefix factors the tests expect,
    // so it is cleared before a test as well as after it.
    unsetenv("RK_PREFIX_FAC");
  }
  void TearDown() override {
    unsetenv("RK_PREFIX_FAC");
    free_gco_block(&b);
    StrokeTest::TearDown();
  }
  int add(gco_dimension2 *d) { return gco_fixture_add(&b, 37, d); }
  gco_dimension2 *body(int id) { return static_cast<gco_dimension2 *>(b.slots[id].body); }
  // The corners go in as x, y pairs in the order lower left, lower right, upper left, upper right.
  // A tilted box keeps this order, seen along its own base line.
  void dim_extents(int id, const double e[8]) {
    add_double_arr_attribute_k_u(b.slots, id, 444445, "DIM_EXTENTS", 8, e, ATTR_UNKNOWN);
  }
  void box_extents(int id, double x0, double y0, double x1, double y1) {
    const double e[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    dim_extents(id, e);
  }
  // The return value counts modifications, which can exceed the number of reported findings
  // because some repairs are silent.
  int check(int id) { return check_dim_consistency(b.slots, id); }
  // Counts over the whole log of the running test, not just the last check. A test that loops over
  // cases must compare against a count taken beforehand.
  int findings() { return occurrences(log(), "<ERR-DIM2> : "); }
  gco_block b{};
};

// A text block with every flag set, in the x-y plane.
void clean_flags(Gco_char_block2 *t) {
  // Only the diagonal of orient is written. The result is the identity only as long as the other
  // elements are still zero, as in a freshly created block.
  t->params = {'l', 'b', 'l', 'n', 'n', 'l', 0};
  for (int i = 0; i < 3; ++i) t->orient[i][i] = 1;
}

// One reported finding, so that the repaired copy replaces the body (a
// silent repair alone leaves the body as it was).
void touch(gco_dimension2 *d) { d->text[0]->params.justification = 0; }

// A note whose texts need nothing: flags, orientation, spacing, lines set.
gco_dimension2 *clean_note(const std::vector<std::string> &lines = {"NOTE"}) {
  std::vector<gco_dim2_stxt *> stxts;
  // Line numbers start at 1 and rise by one, so the check has no reason to reorder or renumber
  // them.
  for (size_t i = 0; i < lines.size(); ++i)
    stxts.push_back(text(lines[i], static_cast<int>(i) + 1));
  gco_dimension2 *d = make_note(stxts, static_cast<int>(lines.size()));
  clean_flags(d->text[0]);
  d->text[0]->origin = {5, 5, 0};
  return d;
}

// Appends a clean text block of one sub-text with the type.
Gco_char_block2 *add_text(gco_dimension2 *d, const std::string &t, int type) {
  Gco_char_block2 *b = create_dimension2_text(0);
  b->text_type = type;
  b->nlines = 1;
  b->nstxt = 1;
  // Two pointers are allocated although nstxt is 1; the second stays null from calloc.
  b->stxt = static_cast<gco_dim2_stxt **>(std::calloc(2, sizeof(gco_dim2_stxt *)));
  b->stxt[0] = text(t);
  clean_flags(b);
  d->text = static_cast<Gco_char_block2 **>(
      std::realloc(d->text, sizeof(Gco_char_block2 *) * static_cast<size_t>(d->ntext + 1)));
  // The slot gained by realloc holds no defined value until this store, so the count may only grow
  // together with it. From here the annotation owns the block, and the returned pointer is only
  // for further changes by the test.
  d->text[d->ntext++] = b;
  return b;
}

// A linear dimension "25" on a dimension line from (0, 0) to (30, 0).
gco_dimension2 *linear() {
  gco_dimension2 *d = clean_note({"25"});
  d->dim_type = 0;
  d->text[0]->text_type = 1;
  d->text[0]->orientation_relative_to = 3;
  add_graphics(d, {line(0, 0, 0, 30, 0)});
  return d;
}

// Codes are narrowed to char, which suits comparison with plain ASCII literals. Where codes above
// 127 matter, the tests compare stxt_chars directly.
std::string chars_of(const gco_dim2_stxt *s) {
  std::string out;
  for (int c : stxt_chars(s)) out.push_back(static_cast<char>(c));
  return out;
}

TEST_F(DimCheck, AnAnnotationWithoutTextsIsDeletedWithAWarning) {
  gco_dimension2 *d = make_note({});
  // make_note supplies a text block even for an empty list, so it is freed and the count set to 0
  // by hand to get an annotation that really has no text.
  free_dimension2_text(&d->text[0]);
  d->ntext = 0;
  const int id = add(d);
  gco_fixture_name(&b, id, "Text.9");
  // Deleting does not count as a modification: the return value is 0, and the deletion shows in
  // the slot's status and in the warning.
  EXPECT_EQ(check(id), 0);
  EXPECT_EQ(b.slots[id].status, -1);
  EXPECT_EQ(body(id), d); // the body stays, untouched
  const std::string text = log();
  EXPECT_NE(text.find("dim2->ntext = 0 - invalidating dimension"), std::string::npos) << text;
  EXPECT_NE(text.find("Warning - annotation 0 'Text.9' has no text"), std::string::npos) << text;
}

TEST_F(DimCheck, NothingToRepairKeepsTheBodyObject) {
  const int id = add(clean_note());
  gco_dimension2 *before = body(id);
  EXPECT_EQ(check(id), 0) << log();
  // Compares pointers, not contents: an equal copy in the slot would fail here.
  EXPECT_EQ(body(id), before);
  EXPECT_EQ(findings(), 0) << log();
}

TEST_F(DimCheck, TiltedExtentsTurnTextsAndExtentsToHorizontalWithoutAMessage) {
  gco_dimension2 *d = clean_note();
  const double a = 0.3, c = std::cos(a), s = std::sin(a);
  d->text[0]->params.base_angle = 0.1; // replaced by the extents' angle
  const int id = add(d);
  // A 10 x 4 box turned by 0.3 rad about (0, 0).
  const double e[8] = {0, 0, 10 * c, 10 * s, -4 * s, 4 * c, 10 * c - 4 * s, 10 * s + 4 * c};
  // With c = 0.955 and s = 0.296 the corners are about (0, 0), (9.55, 2.96), (-1.18, 3.82) and
  // (8.37, 6.78). The angle has to come from the first two: atan2(2.96, 9.55) = 0.3.
  dim_extents(id, e);
  const int mods = check(id);
  EXPECT_EQ(mods, findings() + 1) << log(); // the turn counts without a line
  EXPECT_NEAR(body(id)->text[0]->params.base_angle, 0, 1e-12);
  double rot[9];
  // The rotated form has nine values: the four corners in the same order, then the angle of the
  // turn in rot[8]. That angle is negative because the box is turned back by 0.3 rad.
  ASSERT_EQ(get_rotated_dim_extents(b.slots[id].attributes, rot), 1);
  EXPECT_NEAR(rot[1], rot[3], 1e-9); // lower edge horizontal
  EXPECT_NEAR(rot[2] - rot[0], 10, 1e-9);
  EXPECT_NEAR(rot[8], -a, 1e-12);
}

TEST_F(DimCheck, LinesWithoutSymbolsGetLeaderSymbols) {
  const int id = add(linear());
  EXPECT_GT(check(id), 0);
  EXPECT_GT(body(id)->nsymbols, 0);
  EXPECT_EQ(occurrences(log(), "has leader/dim_lines, but no symbols (arrows)"), 1) << log();
}

TEST_F(DimCheck, PrefixTextsMergeIntoTheFirst) {
  for (int n : {2, 5}) { // five: past the four the merge used to keep
    SCOPED_TRACE(n);
    gco_dimension2 *d = linear();
    const std::string letters = "ABCDE";
    for (int i = 0; i < n; ++i) add_text(d, letters.substr(static_cast<size_t>(i), 1), 4);
    const int id = add(d);
    check(id);
    // The prefixes are texts 1 to n, behind the value at index 0. For n = 2 text 1 becomes "AB",
    // for n = 5 "ABCDE".
    EXPECT_EQ(chars_of(body(id)->text[1]->stxt[0]), letters.substr(0, static_cast<size_t>(n)));
    // Merged texts are blanked to a single space and stay in the list, so the indices of the texts
    // behind them do not shift.
    for (int i = 2; i <= n; ++i) EXPECT_EQ(chars_of(body(id)->text[i]->stxt[0]), " ");
  }
}

TEST_F(DimCheck, SubTextParametersAreRepaired) {
  struct Case {
    double ics, ls, height;
    double want_ics, want_ls, want_height;
    int messages;
  };
  // Text 1's values; text 0 is clean with height 2.5.
  const Case cases[] = {
      {2.0, 0.5, 1, 1.3, 1.5, 1, 1},   // too wide a spacing: silent
      {1.0, 1.5, 1, 1.3, 1.5, 1, 1},   // exactly 1: reported
      {1.3, 0.5, 1, 1.3, 1.5, 1, 1},   // a fraction gets 1 added
      {1.3, 0.0, 1, 1.3, 1.5, 1, 1},   // nothing: the default
      {1.3, 1.5, 0, 1.3, 1.5, 2.5, 1}, // no height: text 0's
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ics * 100 + c.ls * 10 + c.height);
    gco_dimension2 *d = clean_note();
    d->text[0]->stxt[0]->params.height = 2.5;
    // The values under test go into text 1 because text 0 is the source for a missing height: in
    // the last row 0 becomes 2.5.
    Gco_char_block2 *t1 = add_text(d, "X", 0);
    t1->origin = {9, 9, 0};
    gco_dim2_stxt *s = t1->stxt[0];
    s->params.inter_char_spacing = c.ics;
    s->params.line_spacing = c.ls;
    s->params.height = c.height;
    const int id = add(d);
    std::fflush(progress_file);
    // The log runs on through all the cases, so only the difference belongs to this one. In the
    // first row both spacings change, 2.0 to 1.3 and 0.5 to 1.5, yet one finding is expected, as
    // the first change is silent.
    const int before = findings();
    check(id);
    const gco_dim2_stxt *r = body(id)->text[1]->stxt[0];
    EXPECT_DOUBLE_EQ(r->params.inter_char_spacing, c.want_ics);
    EXPECT_DOUBLE_EQ(r->params.line_spacing, c.want_ls);
    EXPECT_DOUBLE_EQ(r->params.height, c.want_height);
    EXPECT_EQ(findings() - before, c.messages) << log();
    // Empties the block so that the next case starts afresh. TearDown frees it once more, which
    // relies on a freed block being valid to free again.
    free_gco_block(&b);
  }
}

TEST_F(DimCheck, MissingJustificationTakesTheDefaultThenTextZeros) {
  gco_dimension2 *d = clean_note();
  d->text[0]->params.justification = 0;
  Gco_char_block2 *t1 = add_text(d, "X", 0);
  t1->params.justification = 0;
  t1->origin = {9, 9, 0};
  const int id = add(d);
  check(id);
  EXPECT_EQ(body(id)->text[0]->params.justification, 'l');
  EXPECT_EQ(body(id)->text[1]->params.justification, 'l');
}

TEST_F(DimCheck, LineNumbersAreOrderedAndMadeConsecutive) {
  gco_dimension2 *d = clean_note({"A", "B", "C"});
  d->text[0]->stxt[0]->nline = 3;
  d->text[0]->stxt[1]->nline = 1;
  d->text[0]->stxt[2]->nline = 2;
  d->text[0]->nlines = 3;
  const int id = add(d);
  check(id);
  const Gco_char_block2 *t = body(id)->text[0];
  ASSERT_EQ(t->nstxt, 3);
  EXPECT_EQ(chars_of(t->stxt[0]), "B");
  EXPECT_EQ(t->stxt[0]->nline, 1);
  EXPECT_EQ(t->stxt[1]->nline, 2);
  EXPECT_EQ(t->stxt[2]->nline, 2);
  EXPECT_EQ(t->nlines, 2);
  EXPECT_EQ(occurrences(log(), "should be in ascending order"), 1);
  EXPECT_EQ(occurrences(log(), "not consecutive with prev"), 1);
}

TEST_F(DimCheck, LineBreaksSplitSubTexts) {
  struct Case {
    std::vector<int> codes;
    std::string first, second;
  };
  const Case cases[] = {
      {{'A', 'B', 10, 'C'}, "AB", "C"}, {{'A', 'B', 13}, "AB", " "}, {{10, 'Q'}, " ", "Q"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first + "|" + c.second);
    gco_dimension2 *d = clean_note();
    gco_dim2_stxt *s = d->text[0]->stxt[0];
    set_stxt_chars(s, c.codes);
    // The split itself is not enough to get the copy into the slot; without a reported finding
    // body(id) would still show the unsplit text.
    touch(d);
    const int id = add(d);
    check(id);
    const Gco_char_block2 *t = body(id)->text[0];
    ASSERT_EQ(t->nstxt, 2);
    EXPECT_EQ(chars_of(t->stxt[0]), c.first);
    // A break at either end still yields two sub-texts. The empty side becomes a single space, as
    // with {'A', 'B', 13}, which gives "AB" and " ".
    EXPECT_EQ(chars_of(t->stxt[1]), c.second);
    EXPECT_EQ(t->stxt[1]->nline, t->stxt[0]->nline + 1);
    EXPECT_EQ(t->nlines, 2);
    free_gco_block(&b);
  }
}

TEST_F(DimCheck, NegativeCharacterCodesWrapAround) {
  gco_dimension2 *d = clean_note();
  set_stxt_chars(d->text[0]->stxt[0], {'A', -23});
  const int id = add(d);
  check(id);
  // A negative code is taken as a signed byte: -23 + 256 = 233.
  EXPECT_EQ(stxt_chars(body(id)->text[0]->stxt[0]), (std::vector<int>{'A', 233}));
}

TEST_F(DimCheck, PrefixFactorIsSquaredAndStaysFinite) {
  dim_check_state s;
  // The second argument is the number of squarings: 1.05 squared twice is 1.05^4, about 1.216. The
  // factor is kept in the state, so one more squaring below gives 1.05^8, about 1.477.
  EXPECT_DOUBLE_EQ(dim_prefix_factor(s, 2), std::pow(1.05, 4));
  // A later prefix continues from the squared factor.
  EXPECT_DOUBLE_EQ(dim_prefix_factor(s, 1), std::pow(1.05, 8));
  dim_check_state huge;
  // Plain squaring would leave the range of a double after 14 rounds, since 1.05^16384 is above
  // 1.8e308. The huge count therefore tests both the bound on the value and that the call ends in
  // reasonable time.
  EXPECT_TRUE(std::isfinite(dim_prefix_factor(huge, 1 << 30)));
  setenv("RK_PREFIX_FAC", "1.5", 1);
  dim_check_state env;
  EXPECT_DOUBLE_EQ(dim_prefix_factor(env, 1), 2.25);
  // Without the variable a second call would go on from the stored factor and give 2.25 squared,
  // about 5.06. With it set, the call starts again from 1.5.
  EXPECT_DOUBLE_EQ(dim_prefix_factor(env, 1), 2.25); // read again each time
}

TEST_F(DimCheck, APrefixWithoutCharactersLeavesOriginsFinite) {
  gco_dimension2 *d = linear();
  Gco_char_block2 *p = add_text(d, "", 4);
  gco_dim2_stxt *utf = make_utf8_stxt(""); // a word of zero bytes: no character
  free_dimension2_stxt(&p->stxt[0]);
  // The sub-text made by add_text was freed just before, because overwriting the pointer would
  // leak it.
  p->stxt[0] = utf;
  clean_flags(p);
  add_text(d, "mm", 5);
  const int id = add(d);
  box_extents(id, 0, 0, 20, 3);
  check(id);
  for (int t = 0; t < body(id)->ntext; ++t) {
    const gco_point3 &o = body(id)->text[t]->origin;
    // Any division by the prefix's character count of zero would show up here as an infinity or a
    // NaN, in the prefix itself or in the texts placed relative to it.
    EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y)) << t;
  }
}

TEST_F(DimCheck, BothToleranceTextsSitAboveAndBelowTheValueMiddle) {
  gco_dimension2 *d = linear();
  d->text[0]->stxt[0]->params.height = 2;
  add_text(d, "+0.1", 2);
  add_text(d, "-0.1", 3);
  const int id = add(d);
  box_extents(id, 0, 0, 20, 2);
  check(id);
  const gco_dimension2 *r = body(id);
  const double vy = r->text[0]->origin.y, vh = r->text[0]->stxt[0]->params.height;
  // Origins are lower edges. For a value height of 2 the upper tolerance starts at vy + 1.2, while
  // the lower one, 0.7 high, starts at vy + 0.1 and ends at vy + 0.8. That leaves a gap of 0.4
  // centred on the value's middle at vy + 1.
  EXPECT_NEAR(r->text[1]->origin.y, 0.6 * vh + vy, 1e-9);
  const double lower_h = r->text[2]->stxt[0]->params.height;
  EXPECT_NEAR(lower_h, 0.7, 1e-9);
  EXPECT_NEAR(r->text[2]->origin.y, 0.4 * vh + vy - lower_h, 1e-9);
}

TEST_F(DimCheck, FrameGraphicsNarrowerThanTheFrameScaleTheTexts) {
  for (double length : {15.0, 25.0}) {
    SCOPED_TRACE(length);
    gco_dimension2 *d = clean_note();
    d->text[0]->stxt[0]->params.height = d->text[0]->stxt[0]->params.width = 2;
    gco_dim2_frame *f = frame(-1);
    f->length = length;
    f->ngraphics = 1;
    // The zeroed entry is graphics index 0, which is the line from x = 0 to 20 added below. The
    // frame refers to its graphics by index, so that line must be the annotation's first.
    f->graphics = static_cast<int *>(std::calloc(1, sizeof(int)));
    d->text[0]->frame = f;
    add_graphics(d, {line(4, 0, 0, 20, 0)});
    const int id = add(d);
    check(id);
    const double h = body(id)->text[0]->stxt[0]->params.height;
    // The factor is frame length over drawn length: 15 / 20 = 0.75 turns height 2 into 1.5. For 25
    // the texts are not enlarged.
    EXPECT_NEAR(h, length < 20 ? 1.5 : 2, 1e-12);
    // The mismatch is reported in both passes; the second expects 2 because the log still holds
    // the message of the first.
    EXPECT_EQ(occurrences(log(), "Frame length mis-match"), length < 20 ? 1 : 2);
    free_gco_block(&b);
  }
}

TEST_F(DimCheck, SplitCircleLinesArePaddedToCentre) {
  gco_dimension2 *d = clean_note({"ABCDE", "A"});
  d->dim_type = 11;
  gco_dim2_frame *f = frame(15);
  f->length = f->height = 8;
  d->text[0]->frame = f;
  const int id = add(d);
  box_extents(id, 0, 0, 8, 8);
  check(id);
  const Gco_char_block2 *t = body(id)->text[0];
  ASSERT_EQ(t->nstxt, 2);
  // The shorter line gets half the difference in front: (5 - 1) / 2 = 2 spaces.
  EXPECT_EQ(chars_of(t->stxt[1]), "  A");
  EXPECT_DOUBLE_EQ(t->stxt[0]->params.line_spacing, 1.6);
  // The circle and its split line are frame graphics listed by the frame.
  ASSERT_NE(t->frame, nullptr);
  EXPECT_EQ(t->frame->ngraphics, 2);
  EXPECT_EQ(count_type(body(id), 4), 2);
}

TEST_F(DimCheck, RectangularFrameFollowsTheExtentsOrMovesToSubTexts) {
  for (bool extents : {true, false}) {
    SCOPED_TRACE(extents);
    gco_dimension2 *d = clean_note({"AB", "CD"});
    d->text[0]->frame = frame(0);
    d->text[0]->frame->length = 6;
    touch(d);
    const int id = add(d);
    if (extents) box_extents(id, 1, 1, 7, 4);
    check(id);
    const Gco_char_block2 *t = body(id)->text[0];
    if (extents) {
      ASSERT_NE(t->frame, nullptr);
      // The frame stays on the block, but with type -1, and its shape now comes from frame
      // graphics that cover the extents exactly.
      EXPECT_EQ(t->frame->type, -1);
      EXPECT_EQ(box_of(body(id), 4), (std::vector<double>{1, 1, 7, 4}));
    } else {
      // Without extents there is no box to draw, so the block gives up its frame and both
      // sub-texts get one of their own.
      EXPECT_EQ(t->frame, nullptr);
      ASSERT_NE(t->stxt[0]->frame, nullptr);
      ASSERT_NE(t->stxt[1]->frame, nullptr);
      EXPECT_EQ(t->stxt[0]->frame->colour, 3);
    }
    free_gco_block(&b);
  }
}

// A feature control frame of two lines whose second line is another
// characteristic becomes two framed texts.
TEST_F(DimCheck, CompositeFrameSplitsASecondCharacteristic) {
  gco_dimension2 *d =
      make_note({text("\x97", 1), text("0.1", 1), text("\x98", 2), text("A", 2)}, 2);
  d->dim_type = 10;
  clean_flags(d->text[0]);
  d->text[0]->origin = {5, 5, 0};
  d->text[0]->frame = frame(0);
  const int id = add(d);
  check(id);
  const gco_dimension2 *r = body(id);
  ASSERT_EQ(r->ntext, 2) << log();
  EXPECT_EQ(r->text[0]->nstxt, 2);
  EXPECT_EQ(r->text[1]->text_type, 10);
  EXPECT_EQ(r->text[1]->nstxt, 2);
  EXPECT_EQ(r->text[1]->stxt[0]->nline, 1);
  // The remaining first text moves up by 2, from y = 5 to 7.
  EXPECT_NEAR(r->text[0]->origin.y, 5 + 2, 1e-12);
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < r->text[t]->nstxt; ++k) EXPECT_NE(r->text[t]->stxt[k]->frame, nullptr);
}

TEST_F(DimCheck, EveryFramedTextGetsItsFrameExtentsPastFour) {
  gco_dimension2 *d = clean_note({"A"});
  d->text[0]->stxt[0]->frame = frame(0);
  for (int i = 1; i < 6; ++i) {
    Gco_char_block2 *t = add_text(d, std::string(1, static_cast<char>('A' + i)), 0);
    t->stxt[0]->frame = frame(0);
    // The blocks sit 3 apart at x = 8, 11, 14, 17 and 20, beside the first one at 5, so the six
    // frames have distinct places.
    t->origin = {5.0 + 3 * i, 5, 0};
  }
  const int id = add(d);
  box_extents(id, 0, 0, 30, 3);
  check(id);
  int n = 0;
  double *values = nullptr;
  // The list is handed over to the caller, who frees it; n counts frames, not doubles.
  ASSERT_EQ(get_frame_extents_list(b.slots, id, &n, &values), 1);
  std::free(values);
  EXPECT_EQ(n, 6);
}

TEST_F(DimCheck, TerminatorSymbolsAttachToTheEndsTheySitOn) {
  gco_dimension2 *d = linear();
  d->text[0]->stxt[0]->params.height = 3.6;
  // The line is shortened so that its ends, (0, 0) and (10, 0), coincide with the two symbol
  // positions.
  d->graphics[0]->dim_graphics.dim_line = {{0, 0}, {10, 0}};
  // The end's symbol first: the first attached takes the start's angle.
  add_symbols(d, {symbol(1, 3, 10, 0, 45, 0, 0), symbol(1, 3, 0, 0, 45)});
  const int id = add(d);
  check(id);
  const gco_dimension2 *r = body(id);
  // Symbol size follows the text height: 3.6 / 3 = 1.2. The 45 degrees given to both symbols are
  // replaced as well, by 0 and 180.
  EXPECT_NEAR(r->term_symbols[0]->length, 1.2, 1e-12);
  EXPECT_NEAR(r->term_symbols[0]->diam, 1.2, 1e-12);
  EXPECT_DOUBLE_EQ(r->term_symbols[0]->angle, 0);
  EXPECT_EQ(r->term_symbols[0]->location, 1);
  EXPECT_DOUBLE_EQ(r->term_symbols[1]->angle, 180);
  EXPECT_EQ(r->term_symbols[1]->location, 2);
  EXPECT_EQ(r->graphics[0]->nsymbols, 2);
}

// ---- tolerance texts -----------------------------------------------------------------------

struct TolCase {
  // The inputs come first. lines holds the expected character codes, one inner list for each
  // sub-text, and tolerance_type is the value expected after the check.
  double upper, lower;
  int precision;
  char separator;
  int dim_type;
  const char *units;
  std::vector<std::vector<int>> lines;
  int tolerance_type;
};

TEST_F(DimCheck, ToleranceTextsAreInserted) {
  const TolCase cases[] = {
      {0.05, -0.05, 3, '.', 0, "MM", {{132, '0', '.', '0', '5'}}, 5},
      {0.1, -0.05, 2, '.', 0, "MM", {{'+', '0', '.', '1'}, {'-', '0', '.', '0', '5'}}, 6},
      {0.5, -0.5, 1, ',', 2, "DEGREES", {{132, '0', ',', '5', 130}}, 5},
      {0.1, 0, 2, '.', 0, "MM", {{'+', '0', '.', '1'}, {'0'}}, 6},
      {10, -10, 0, '.', 0, "MM", {{132, '1', '0'}}, 5}, // an integer keeps its zero
  };
  for (const TolCase &c : cases) {
    SCOPED_TRACE(c.upper * 1000 + c.lower);
    gco_dimension2 *d = linear();
    d->appearance = static_cast<gco_dim2_appearance *>(std::calloc(1, sizeof(gco_dim2_appearance)));
    auto *f = d->appearance->first_value =
        static_cast<gco_dim2_value_format *>(std::calloc(1, sizeof(gco_dim2_value_format)));
    f->tolerance_show = 'y';
    // All the cases start as type 5. Equal amounts such as 0.05 and -0.05 keep it and share one
    // sub-text; unequal ones such as 0.1 and -0.05 change it to 6 and get a sub-text each.
    f->tolerance_type = 5;
    f->toler_precision = c.precision;
    f->decimal_separator = c.separator;
    // Makes 0.05 at precision 3 come out as 0.05 instead of 0.050. Only zeros behind the separator
    // may go, or 10 would shrink to 1.
    f->suppress_trailing_zeros = 'y';
    set_dim_fixed_text(f->units, GCO_DIM_UNITS_MAX, c.units);
    d->dim_type = c.dim_type;
    d->nvals = 1;
    // One element each, to match nvals = 1.
    for (double **v : {&d->value, &d->upper_tol_value, &d->lower_tol_value})
      *v = static_cast<double *>(std::calloc(1, sizeof(double)));
    d->value[0] = 25, d->upper_tol_value[0] = c.upper, d->lower_tol_value[0] = c.lower;
    const int id = add(d);
    check(id);
    const gco_dimension2 *r = body(id);
    ASSERT_EQ(r->ntext, 2) << log();
    const Gco_char_block2 *t = r->text[1];
    EXPECT_EQ(t->text_type, 2);
    ASSERT_EQ(t->nstxt, static_cast<int>(c.lines.size()));
    for (size_t k = 0; k < c.lines.size(); ++k) EXPECT_EQ(stxt_chars(t->stxt[k]), c.lines[k]);
    EXPECT_EQ(r->appearance->first_value->tolerance_type, c.tolerance_type);
    EXPECT_NEAR(t->stxt[0]->params.height, 0.75, 1e-12);
    EXPECT_GT(t->origin.x, r->text[0]->origin.x); // after the value
    free_gco_block(&b);
  }
}

TEST_F(DimCheck, ToleranceStringsClampTheirPrecision) {
  bool zero = false;
  const std::string s = tolerance_string(1e300, 400, false, zero);
  EXPECT_FALSE(zero);
  // Counts the digits behind the point: the requested 400 are cut to 17. The digits before it are
  // not limited, and 1e300 has 301 of them.
  EXPECT_EQ(s.size() - s.find('.') - 1, 17u);
  EXPECT_EQ(tolerance_string(0.0, 3, true, zero), "0");
  EXPECT_TRUE(zero);
  // Dropping the zeros leaves the point in place.
  EXPECT_EQ(tolerance_string(1.0, 3, true, zero), "1.");
  EXPECT_EQ(tolerance_string(-0.25, 4, false, zero), "-0.2500");
}

// Damaged lists: null text blocks and sub-texts are dropped, negative counts
// count as none, bad symbol indices are not followed.
TEST_F(DimCheck, DamagedListsAreRepairedNotFollowed) {
  gco_dimension2 *d = clean_note({"A", "B"});
  // Leaves a null entry while nstxt still says 2; the repair has to close the gap and lower the
  // count to 1.
  free_dimension2_stxt(&d->text[0]->stxt[1]);
  // Neither index can refer to a symbol: 7 is past the end and -3 is below the start.
  add_graphics(d, {line(2, 0, 0, 5, 5, {7, -3})});
  d->text = static_cast<Gco_char_block2 **>(std::realloc(d->text, 2 * sizeof(Gco_char_block2 *)));
  d->text[1] = nullptr;
  d->ntext = 2;
  d->nsymbols = -4;
  const int id = add(d);
  EXPECT_GT(check(id), 0);
  const gco_dimension2 *r = body(id);
  EXPECT_EQ(r->ntext, 1);
  EXPECT_EQ(r->text[0]->nstxt, 1);
  // Not compared with 0, because the check may add leader symbols to an annotation that has lines
  // but no symbols.
  EXPECT_GE(r->nsymbols, 0);
}

} // namespace
