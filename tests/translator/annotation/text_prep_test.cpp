// Text pre-processing: regrouping of framed and unframed sub-texts, the
// finding counter, the small repairs and the UTF-8 services.
#include <cmath>

#include "gco_fixtures.h"
#include "stroke_test_support.h"

namespace {

// The block takes over the records that tests add to it and is released after each test. Records
// never added to it are freed by the test itself.
class TextPrep : public StrokeTest {
 protected:
  void TearDown() override {
    free_gco_block(&b);
    StrokeTest::TearDown();
  }
  // Value-initialised because TearDown frees the block even after tests that add nothing to it.
  gco_block b{};
};

// Zeroed memory leaves the frame with no graphics and a null graphics pointer until a test sets
// them. The caller owns the frame unless it is attached to a sub-text.
gco_dim2_frame *frame_of(int type) {
  auto *f = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
  f->type = type;
  return f;
}

// Frame type 0 is a real frame, so "unframed" is expressed by -1 and the check is for zero or
// more. Line numbers start at 1.
gco_dim2_stxt *line_stxt(int nline, int frame_type = -1) {
  gco_dim2_stxt *s = make_stxt(codes_of("AB"), 1, "", nline);
  if (frame_type >= 0) s->frame = frame_of(frame_type);
  return s;
}

TEST_F(TextPrep, UnframedFramedUnframedBecomeThreeBlocksStackedFromTheTop) {
  // Lines 1 and 2 unframed, line 3 framed, line 4 unframed; height 1, spacing 1.5.
  gco_dimension2 *d = make_note({line_stxt(1), line_stxt(2), line_stxt(3, 0), line_stxt(4)}, 4);
  // These fields get values other than their defaults so that the checks below can tell a
  // carried-over value from a freshly initialised one.
  d->text[0]->origin = {10, 20, 5};
  d->text[0]->params.base_angle = 0.25;
  d->text[0]->orient[0][1] = 0.5;
  d->picture_number = 7;
  d->nvals = 2;
  d->value_factor = 25.4;
  const double values[2] = {12.5, 3}, lower[2] = {-0.1, 0}, upper[2] = {0.2, 0};
  // The arrays are allocated one by one because the record owns them; the local arrays could not
  // be handed over.
  d->value = static_cast<double *>(std::malloc(sizeof values));
  d->lower_tol_value = static_cast<double *>(std::malloc(sizeof lower));
  d->upper_tol_value = static_cast<double *>(std::malloc(sizeof upper));
  std::memcpy(d->value, values, sizeof values);
  std::memcpy(d->lower_tol_value, lower, sizeof lower);
  std::memcpy(d->upper_tol_value, upper, sizeof upper);
  const int id = gco_fixture_add(&b, 37, d);

  ASSERT_EQ(build_dim2_texts_from_stxt(b.slots, id), 1);
  // The record is read again from its slot, since regrouping may have put another one there; d
  // must not be used from here on.
  const auto *n = static_cast<gco_dimension2 *>(b.slots[id].body);
  ASSERT_EQ(n->ntext, 3);
  // Offsets from the original y of 20, so the blocks sit at 23.5, 22 and 20. The last block keeps
  // the original origin and the earlier ones are raised above it.
  const double offsets[3] = {3.5, 2.0, 0.0};
  const int nstxt[3] = {2, 1, 1}, nlines[3] = {2, 1, 1};
  for (int g = 0; g < 3; ++g) {
    const Gco_char_block2 *t = n->text[g];
    EXPECT_NEAR(t->origin.y - 20, offsets[g], 1e-12) << g;
    EXPECT_EQ(t->origin.x, 10);
    EXPECT_EQ(t->origin.z, 5);
    EXPECT_EQ(t->nstxt, nstxt[g]);
    EXPECT_EQ(t->nlines, nlines[g]);
    EXPECT_EQ(t->text_type, 0);
    EXPECT_EQ(t->params.base_angle, 0.25);
    EXPECT_EQ(t->orient[0][1], 0.5);
    EXPECT_EQ(t->stxt[0]->nline, 1) << "renumbered from the group's first line";
  }
  EXPECT_EQ(n->text[0]->stxt[1]->nline, 2);
  ASSERT_NE(n->text[1]->stxt[0]->frame, nullptr);
  // The regrouped record keeps what the semantic values and tolerance checks read.
  EXPECT_EQ(n->picture_number, 7);
  EXPECT_EQ(n->value_factor, 25.4);
  ASSERT_EQ(n->nvals, 2);
  EXPECT_EQ(n->value[0], 12.5);
  EXPECT_EQ(n->lower_tol_value[0], -0.1);
  EXPECT_EQ(n->upper_tol_value[0], 0.2);
}

// Regrouping needs more than one sub-text, more than one line and a mix of framed and unframed.
// Otherwise the result is 0 and the slot must still hold the very same record.
TEST_F(TextPrep, ShapesThatDoNotRegroupAreLeftAlone) {
  struct Case {
    const char *what;
    std::vector<int> frames; // -1 unframed
    int nlines;
  };
  const Case cases[] = {
      {"one sub-text", {0}, 2},
      {"one line", {-1, 0}, 1},
      {"all framed, types 0 and 12 alike", {0, 12}, 2},
      {"all unframed (another frame type counts as none)", {-1, 5}, 2},
  };
  for (const Case &c : cases) {
    std::vector<gco_dim2_stxt *> stxts;
    for (size_t i = 0; i < c.frames.size(); ++i)
      stxts.push_back(line_stxt(static_cast<int>(i) + 1, c.frames[i]));
    gco_dimension2 *d = make_note(stxts, c.nlines);
    const int id = gco_fixture_add(&b, 37, d);
    EXPECT_EQ(build_dim2_texts_from_stxt(b.slots, id), 0) << c.what;
    EXPECT_EQ(b.slots[id].body, d) << c.what;
  }
}

TEST_F(TextPrep, GroupSpacingFollowsFrameKindAndLineSpacing) {
  // Spacing exactly 1.0 gives a gap of half the height; a composite frame
  // (type 20) leaves a full height below its group.
  gco_dim2_stxt *a = line_stxt(1, 20), *c = line_stxt(2);
  // Both sub-texts get the spacing, so the result does not depend on which one the function reads.
  a->params.line_spacing = c->params.line_spacing = 1.0;
  const int id = gco_fixture_add(&b, 37, make_note({a, c}, 2));
  ASSERT_EQ(build_dim2_texts_from_stxt(b.slots, id), 1);
  const auto *n = static_cast<gco_dimension2 *>(b.slots[id].body);
  // H = (2 - 1) * 0.5 + 2 * 1 + 1 = 3.5; the first group: 3.5 - 1 - 1 = 1.5.
  EXPECT_DOUBLE_EQ(n->text[0]->origin.y, 1.5);
  EXPECT_DOUBLE_EQ(n->text[1]->origin.y, 0.0);
}

// The counter must rise whether or not anything is logged, because callers rely on it for the
// number of findings; the debug switch governs the message only.
TEST_F(TextPrep, FindingsAreCountedWithTheDebugSwitchOff) {
  debug_switch = 0;
  int counter = 0;
  log_dim2_error("first", counter);
  log_dim2_error("second", counter);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(log().find("ERR-DIM2"), std::string::npos);
  debug_switch = 1;
  log_dim2_error("third", counter);
  EXPECT_EQ(counter, 3);
  EXPECT_NE(log().find("<ERR-DIM2> : third\n"), std::string::npos);

  gco_dimension2 *d = make_note({line_stxt(1)});
  scale_dim2_text_to_frame(4, d, 1.0, counter);
  EXPECT_EQ(counter, 4) << "a factor of 1.0 still counts";
  // The factor multiplies the height, 1 times 2.0, and the call counts as one more finding.
  scale_dim2_text_to_frame(4, d, 2.0, counter);
  EXPECT_EQ(d->text[0]->stxt[0]->params.height, 2.0);
  EXPECT_NE(log().find("GCO_ID=4, dim2->text height/width adjusted to fit frame (fac=2.000000)"),
            std::string::npos);
  free_dimension2(&d);
}

TEST_F(TextPrep, RepairsAndInitialisers) {
  gco_dimension2 *d = make_note({line_stxt(1)});
  EXPECT_EQ(clear_empty_stxt_arrays(d), 0);
  d->text[0]->nstxt = 0;
  // The repair only clears the pointer and does not free the array. The test keeps the address and
  // restores it together with the count, so that free_dimension2 releases the sub-text.
  gco_dim2_stxt **kept = d->text[0]->stxt;
  EXPECT_EQ(clear_empty_stxt_arrays(d), 1);
  EXPECT_EQ(d->text[0]->stxt, nullptr);
  d->text[0]->stxt = kept;
  d->text[0]->nstxt = 1;
  free_dimension2(&d);

  EXPECT_EQ(preprocess_dim_consistency(nullptr), nullptr);
  gco_dim2_frame *f = frame_of(12);
  f->ngraphics = 2;
  f->graphics = static_cast<int *>(std::malloc(2 * sizeof(int)));
  f->graphics[0] = 4, f->graphics[1] = 9;
  // The copy must have its own graphics array: both frames are freed below, and a shared array
  // would be freed twice.
  gco_dim2_frame *copy = preprocess_dim_consistency(f);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type, 12);
  ASSERT_NE(copy->graphics, f->graphics);
  EXPECT_EQ(copy->graphics[1], 9);
  free_dimension2_frame(&copy);
  free_dimension2_frame(&f);

  tparam t[2];
  // The fill pattern makes a field that the initialiser skips visible. The second argument is the
  // index of the element to set, hence the checks on t[1].
  std::memset(t, 0x5A, sizeof t);
  init_tparam(t, 1);
  EXPECT_EQ(t[1].is_stxt, 1);
  EXPECT_EQ(t[1].height, 0.0);
  EXPECT_EQ(t[1].justification, ' ');
  EXPECT_EQ(t[1].tol_show, ' ');
  EXPECT_EQ(t[1].tot_chars, 0);
}

TEST_F(TextPrep, Utf8Decoding) {
  uint16_t out = 0;
  EXPECT_EQ(utf8_to_unicode("\x41", 1, out), 0);
  EXPECT_EQ(out, 65);
  EXPECT_EQ(utf8_to_unicode("\xC2\xB1", 2, out), 0);
  EXPECT_EQ(out, 177);
  // Three bytes carry 4, 6 and 6 bits: 2 * 4096 + 12 * 64 + 22 = 8982, which is 0x2316.
  EXPECT_EQ(utf8_to_unicode("\xE2\x8C\x96", 3, out), 0);
  EXPECT_EQ(out, 8982);
  EXPECT_EQ(utf8_to_unicode("\xF0\x9F\x98\x80", 4, out), 0);
  EXPECT_EQ(out, 0xF600) << "four bytes keep the low 16 bits";
  // A marker value, to show that a refused length leaves the output untouched.
  out = 7;
  EXPECT_EQ(utf8_to_unicode("\xF0\x9F\x98\x80\x80", 5, out), -1);
  EXPECT_EQ(out, 7);
  EXPECT_NE(log().find("Error - Invalid nbyte value 5 for UTF8 to unicode conversion"),
            std::string::npos);

  const struct {
    int byte, length;
  } lengths[] = {{0x41, 1}, {0xE2, 3}, {0xC2, 2}, {0xF0, 4}, {0x85, 1}, {0xF9, 3}};
  // The length comes from the lead byte alone. The continuation byte 0x85 counts as 1, not 0.
  for (const auto &l : lengths) EXPECT_EQ(utf8_sequence_length(l.byte), l.length) << l.byte;

  EXPECT_EQ(utf8_special_symbol("\xE2\x8C\x96", 3), 0x2316);
  // The plus-minus sign decodes properly but is not a special symbol, so the answer is 0; an
  // impossible length also gives 0 and not an error code.
  EXPECT_EQ(utf8_special_symbol("\xC2\xB1", 2), 0);
  EXPECT_EQ(utf8_special_symbol("\xC2\xB1", 7), 0);
}

TEST_F(TextPrep, SubTextCharacterCountAndCharacteristic) {
  debug_switch = 1;
  gco_dim2_stxt *s = make_utf8_stxt("\xC2\xB1\x35");
  s->string->nchars = 2; // the words hold 3 bytes
  gco_dimension2 *d = make_note({s, make_stxt({65, 157, 160})});
  // Plus-minus takes two bytes and the digit one, so three bytes make two characters. The message
  // gives the byte count first and the stored count second.
  EXPECT_EQ(check_stxt_nchars(12, d, 0, 0), 2);
  EXPECT_NE(log().find("ERROR_???: (gco id=12), dim2->text[0]->stxt[0]->nchars mis-match (3 2)"),
            std::string::npos);
  EXPECT_EQ(check_stxt_nchars(12, d, 0, 1), 3);
  // Both 157 and 160 lie beyond ASCII; the later one is reported.
  EXPECT_EQ(check_stxt_utf8(12, d, 0, 1), 160);
  free_dimension2(&d);

  // U+2316 alone in a UTF-8 sub-text: a symbol beside another sub-text only.
  d = make_note({make_utf8_stxt("\xE2\x8C\x96"), make_stxt({65})});
  EXPECT_EQ(check_stxt_utf8(0, d, 0, 0), 8982);
  free_dimension2(&d);
  d = make_note({make_utf8_stxt("\xE2\x8C\x96")});
  EXPECT_EQ(check_stxt_utf8(0, d, 0, 0), 0);
  free_dimension2(&d);
  // A sequence cut short by the end of the string is no symbol and reads nothing beyond.
  d = make_note({make_utf8_stxt("\xE2\x8C"), make_stxt({65})});
  EXPECT_EQ(check_stxt_utf8(0, d, 0, 0), 0);
  // The incomplete sequence still counts as one character, although it yields no symbol.
  EXPECT_EQ(check_stxt_nchars(0, d, 0, 0), 1);
  free_dimension2(&d);
}

} // namespace
