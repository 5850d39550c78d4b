// Text markup and stroking: the block tree of the markup codes, its layout,
// the errors, the bounded arguments, and the lines a text becomes.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikot.h"
#include "kapi/mesh/kot_fixture.h"

namespace {

// The markup in a heap block of exactly its size, so that a read past its
// end is caught by the address sanitiser.
struct Exact {
  // Owned by the struct; the terminator is the block's last byte.
  char *text;
  explicit Exact(const std::string &s) : text(static_cast<char *>(std::malloc(s.size() + 1))) {
    std::memcpy(text, s.c_str(), s.size() + 1);
  }
  ~Exact() { std::free(text); }
};

// Parses a markup on construction and owns the resulting blocks, which are freed from the root
// when the test's scope ends. The helpers look only at the root's direct children, so a script or
// a box counts as one, whatever it holds.
struct Tree {
  kotTextBlock *root;
  explicit Tree(const std::string &markup, float aspect = 0) {
    // Freed when the constructor returns, so a block that still pointed into the markup would be
    // caught as soon as a test read through it.
    Exact exact(markup);
    root = kotTextCreateBlock(exact.text, aspect);
  }
  ~Tree() { kotTextBlockFree(root); }
  // Counts from 0 and gives null past the last child, so a test asserts count() before it reads
  // one.
  kotTextBlock *child(int i) const {
    kotTextBlock *b = root->firstChild;
    while (b && i-- > 0) b = b->next;
    return b;
  }
  int count() const {
    int n = 0;
    for (kotTextBlock *b = root->firstChild; b; b = b->next) n++;
    return n;
  }
};

class Text : public KotTest {
 protected:
  // The last error and the symbol width belong to no one text, so what an earlier test left behind
  // would otherwise show in the checks of this one.
  void SetUp() override {
    KotTest::SetUp();
    kpgErrorClearLast();
    kotTextSetSymbolWidth(0);
  }
};

TEST_F(Text, TwoCharactersSitSideBySide) {
  Tree t("AB");
  ASSERT_EQ(t.count(), 2);
  kotTextBlock *a = t.child(0), *b = t.child(1);
  EXPECT_EQ(a->glyph, ikotTextGlyph('A'));
  EXPECT_EQ(b->glyph, ikotTextGlyph('B'));
  // The first block of a line has kind 1, and the one that follows it on the same line kind 9.
  EXPECT_EQ(a->kind, 1);
  EXPECT_EQ(b->kind, 9);
  EXPECT_FLOAT_EQ(b->x, 1);
  EXPECT_FLOAT_EQ(b->y, 0);
  // Without a font code each character fills a cell of 1 by 1, whatever its glyph's own advance.
  EXPECT_FLOAT_EQ(a->width, 1);
  EXPECT_FLOAT_EQ(a->height, 1);
  EXPECT_FLOAT_EQ(t.root->width, 2);
  EXPECT_FLOAT_EQ(t.root->height, 1);
  EXPECT_EQ(t.root->rootMark, 1);
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
}

TEST_F(Text, ScriptsSitOnTheMiddleOfTheLine) {
  struct Case {
    const char *markup;
    uint8_t kind;
    uint32_t flag;
    float bottomOverTop; // the script's bottom (superscript) or top (subscript) relative to x's top
  } cases[] = {{"x%+2%#", 6, KOT_TEXT_SUPERSCRIPT, 0.5f}, {"x%-2%#", 7, KOT_TEXT_SUBSCRIPT, 0.5f}};
  for (const Case &c : cases) {
    Tree t(c.markup);
    ASSERT_EQ(t.count(), 2) << c.markup;
    kotTextBlock *x = t.child(0), *s = t.child(1);
    EXPECT_EQ(s->kind, c.kind);
    EXPECT_TRUE(s->flags & c.flag);
    EXPECT_FLOAT_EQ(s->height, 0.5f) << c.markup;
    EXPECT_FLOAT_EQ(s->x, 1);
    // y grows downward. Both scripts are half as high as x and meet at its middle: the superscript
    // covers 0 to 0.5 below x's top, the subscript 0.5 to 1.
    float edge = c.kind == 6 ? s->y + s->height : s->y;
    EXPECT_FLOAT_EQ(edge - x->y, c.bottomOverTop) << c.markup;
    EXPECT_EQ(kpgErrorGetLastCode(), 0);
  }
}

TEST_F(Text, DenominatorStacksBelowTheSuperscript) {
  // A subscript code straight after a superscript stacks instead of following: kind 8 rather than
  // 7, at the same x, starting where the superscript ends. The one closing code ends both without
  // an error.
  Tree t("%+a%-b%#");
  ASSERT_EQ(t.count(), 2);
  kotTextBlock *top = t.child(0), *bottom = t.child(1);
  EXPECT_EQ(bottom->kind, 8);
  EXPECT_FLOAT_EQ(bottom->x, top->x);
  EXPECT_FLOAT_EQ(bottom->y, top->y + top->height);
  EXPECT_FLOAT_EQ(bottom->firstChild->height, 0.5f);
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
}

TEST_F(Text, BoxGetsHalfASizeOfMarginOnEachSide) {
  Tree t("%[A%]");
  ASSERT_EQ(t.count(), 1);
  kotTextBlock *box = t.child(0);
  EXPECT_TRUE(box->flags & KOT_TEXT_OPEN_SQUARE);
  EXPECT_TRUE(box->flags & KOT_TEXT_CLOSE_SQUARE);
  // Half a size, the A's cell and another half make 0.5 + 1 + 0.5 = 2; the height gets no such
  // margin.
  EXPECT_FLOAT_EQ(box->width, 2);
  EXPECT_FLOAT_EQ(box->height, 1);
  EXPECT_FLOAT_EQ(box->firstChild->x, 0.5f);
}

TEST_F(Text, ErrorsLeaveTheTextStanding) {
  {
    // A closing code with nothing open is reported and skipped, and the A after it is still read.
    Tree t("%)A");
    EXPECT_EQ(kpgErrorGetLastCode(), KOT_ERROR_TEXT_END_BOX);
    ASSERT_EQ(t.count(), 1);
    EXPECT_EQ(t.child(0)->glyph, ikotTextGlyph('A'));
  }
  // Cleared between the texts so that each check sees the code of its own text only.
  kpgErrorClearLast();
  {
    // The box that was never closed stays in the tree as the root's one child.
    Tree t("%[A");
    EXPECT_EQ(kpgErrorGetLastCode(), KOT_ERROR_TEXT_UNTERMINATED);
    EXPECT_EQ(t.count(), 1);
  }
  kpgErrorClearLast();
  {
    Tree t("A%#");
    EXPECT_EQ(kpgErrorGetLastCode(), KOT_ERROR_TEXT_END_SCRIPT);
  }
}

TEST_F(Text, SizeFactorsReplaceOneAnother) {
  // The digit before C gives the argument's length, so %3C takes "1.5" and the letter after it is
  // text. The second factor works on the plain size, giving 2 and not 1.5 * 2 = 3, and %c goes
  // back to 1.
  Tree t("A%3C1.5B%3C2.0C%cD");
  ASSERT_EQ(t.count(), 4);
  const float heights[4] = {1, 1.5f, 2, 1};
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(t.child(i)->height, heights[i]) << i;
}

TEST_F(Text, NumericArgumentsAreBoundedByTheirBuffer) {
  // 31 characters are read; 32 or more are refused and passed over whole.
  std::string fits = "%31C" + std::string(28, '0') + "2.0" + "A";
  // 37 zeros and "2.0" make the 40 characters announced. Had any of them been left unread they
  // would show up as blocks, so the count of 1 below proves the whole argument was passed over.
  std::string tooLong = "%40C" + std::string(37, '0') + "2.0" + "A";
  Tree a(fits), b(tooLong);
  ASSERT_EQ(a.count(), 1);
  EXPECT_FLOAT_EQ(a.child(0)->height, 2);
  ASSERT_EQ(b.count(), 1);
  EXPECT_FLOAT_EQ(b.child(0)->height, 1);
  Tree slant("%40I" + std::string(40, '9') + "A");
  ASSERT_EQ(slant.count(), 1);
  // The refused argument must not leave a number made from some of the nines.
  EXPECT_FLOAT_EQ(slant.child(0)->slant, 20);
  // A factor that is not positive is passed over too.
  Tree zero("%3C0.0A%2C-1B");
  EXPECT_FLOAT_EQ(zero.child(0)->height, 1);
  EXPECT_FLOAT_EQ(zero.child(1)->height, 1);
}

TEST_F(Text, SymbolKeysStayInsideTheTableAndTheString) {
  // The key is four hex digits after the byte 2. It stands in a literal of its own because a \x
  // escape takes in every hex digit that follows, so "\x02E005" would be one escape and not a byte
  // and a key.
  Tree extended(std::string("%1S\x02") + "E005");
  ASSERT_EQ(extended.count(), 1);
  EXPECT_EQ(extended.child(0)->glyph, ikotExtendedGlyph(36)); // E003 is 34
  EXPECT_TRUE(extended.child(0)->flags & KOT_TEXT_SYMBOL);
  // A row without an extended glyph draws its symbol-font glyph.
  Tree degree(std::string("%S\x02") + "00B0");
  ASSERT_EQ(degree.count(), 1);
  EXPECT_EQ(degree.child(0)->glyph, ikotSymbolGlyph(36));
  Tree unknown(std::string("%S\x02") + "FFFF");
  ASSERT_EQ(unknown.count(), 1);
  // A well-formed key that the table lacks draws extended glyph 0 and still makes a block.
  EXPECT_EQ(unknown.child(0)->glyph, ikotExtendedGlyph(0));
  // A key cut short by the end of the text ends it.
  for (const char *cut : {"%S\x02",
                          "%S\x02"
                          "0",
                          "%S\x02"
                          "00B",
                          "%S", "%3S12"}) {
    // Tree passes the text in a block of its exact size, so fetching four digits without looking
    // for the terminator would read past its end. The last case announces three characters and
    // holds two.
    Tree t(cut);
    EXPECT_EQ(t.count(), 0) << cut;
  }
  // A byte code reads the symbol font; without a count the byte is also a character.
  Tree coded("%1Sn");
  ASSERT_EQ(coded.count(), 1);
  EXPECT_EQ(coded.child(0)->glyph, ikotSymbolGlyph('n'));
  Tree twice("%Sn");
  // One block is the symbol and the other the plain n.
  EXPECT_EQ(twice.count(), 2);
}

TEST_F(Text, SymbolTableLookUps) {
  EXPECT_EQ(ikotSymbolTableSize(), 107);
  int symbolRows = 0, extendedRows = 0;
  for (int i = 0; i < ikotSymbolTableSize(); i++) {
    const kotSymbol *row = ikotSymbolRow(i);
    // Compares two truth values, so a row must have exactly one of the two indices; that is why
    // the counts below, 35 and 72, add up to the table's 107.
    EXPECT_NE(row->symbolIndex >= 0, row->extendedIndex >= 0) << row->key;
    symbolRows += row->symbolIndex >= 0;
    extendedRows += row->extendedIndex >= 0;
    if (row->extendedIndex >= 0) {
      EXPECT_NE(ikotExtendedGlyph(row->extendedIndex), nullptr);
    }
  }
  EXPECT_EQ(symbolRows, 35);
  EXPECT_EQ(extendedRows, 72);
  EXPECT_EQ(kotSymbolGetGlyph("2122"), 1);
  EXPECT_EQ(kotSymbolGetGlyph("E003"), 34);
  // An unknown key gives 0, as does an unknown code in kotSymbolGetIndex.
  EXPECT_EQ(kotSymbolGetGlyph("9999"), 0);
  EXPECT_EQ(kotSymbolGetIndex(0x3C9), 96);
  EXPECT_EQ(kotSymbolGetIndex(0x1234), 0);
  // Room for four hex digits and the terminator.
  char key[5] = "none";
  kotSymbolFindByCode(0x3C9, key);
  // The key written is the row's own and need not be the code that was looked up.
  EXPECT_STREQ(key, "03A9");
  kotSymbolFindByCode(0x1234, key);
  // A failed search leaves the caller's buffer as it was.
  EXPECT_STREQ(key, "03A9");
}

TEST_F(Text, EveryGlyphDrawsInsideItsCellWithoutDots) {
  auto check = [](const kotGlyph *g, const std::string &name) {
    // A fatal assertion returns from the lambda only: a null glyph is reported and not read, and
    // the loops below go on to the next one.
    ASSERT_NE(g, nullptr) << name;
    EXPECT_GT(g->advance, 0) << name;
    for (int s = 0; s < g->count; s++) {
      // A stroke is four floats, the x and y of its start and then of its end.
      const float *k = g->strokes + 4 * s;
      // A stroke whose ends coincide would be a line of no length once the text is stroked.
      EXPECT_TRUE(k[0] != k[2] || k[1] != k[3]) << name << " stroke " << s;
      for (int i = 0; i < 4; i++) {
        EXPECT_GE(k[i], -0.01f) << name;
        EXPECT_LE(k[i], 1.01f) << name;
      }
    }
  };
  // An int, since an unsigned char would wrap to 0 before it reached 256.
  for (int c = 0; c < 256; c++) {
    if (c == 0xA0) {
      EXPECT_EQ(ikotTextGlyph(0xA0), nullptr);
      continue;
    }
    check(ikotTextGlyph(static_cast<unsigned char>(c)), "text " + std::to_string(c));
    // Printable ASCII without the space, which may be blank.
    if (c > 32 && c < 127) {
      EXPECT_GT(ikotTextGlyph(static_cast<unsigned char>(c))->count, 0) << c;
    }
  }
  for (int c = 0; c < kotSymbolFontSize; c++)
    check(ikotSymbolGlyph(static_cast<unsigned char>(c)), "symbol " + std::to_string(c));
  EXPECT_EQ(ikotSymbolGlyph(255), nullptr);
  for (int i = 0; i < kotExtendedGlyphCount; i++) {
    check(ikotExtendedGlyph(i), "extended " + std::to_string(i));
    EXPECT_GT(ikotExtendedGlyph(i)->count, 0) << i;
  }
  const kotGlyph *bar = ikotBarGlyph();
  ASSERT_EQ(bar->count, 1);
  EXPECT_EQ(bar->advance, 1);
}

TEST_F(Text, FontCodesAndSkippedArguments) {
  // The count 12 is the length of "proportional". That name swaps the fixed cell for the glyph's
  // own advance; the unknown name below is read past and changes nothing.
  Tree p("%12FproportionalA");
  ASSERT_EQ(p.count(), 1);
  EXPECT_FLOAT_EQ(p.child(0)->width, ikotTextGlyph('A')->advance);
  EXPECT_TRUE(p.child(0)->flags & KOT_TEXT_PROPORTIONAL);
  Tree foo("%3FfooA");
  ASSERT_EQ(foo.count(), 1);
  EXPECT_FLOAT_EQ(foo.child(0)->width, 1);
  // Neither the braced part nor the two counted characters, xy, may become blocks.
  Tree layer("%2LS{hidden}xyA");
  ASSERT_EQ(layer.count(), 1);
  EXPECT_EQ(layer.child(0)->glyph, ikotTextGlyph('A'));
  // A non-breaking space has no glyph; a '%' at the end ends the text.
  Tree nbsp("A\xC2\xA0%");
  // 0xC2 0xA0 is one character in UTF-8. Taken byte by byte, 0xC2 has a glyph and would add a
  // second block.
  EXPECT_EQ(nbsp.count(), 1);
}

TEST_F(Text, LinesAreJustified) {
  // A justification code rules the lines that follow it.
  Tree t("ABCD%1jr\nX%1jc\nY");
  ASSERT_EQ(t.count(), 3);
  kotTextBlock *first = t.child(0), *right = t.child(1), *centre = t.child(2);
  EXPECT_TRUE(first->flags & KOT_TEXT_LINE);
  // The widest line, ABCD, sets the width of 4: X flush right starts at 3, and Y centred at (4 -
  // 1) / 2 = 1.5.
  EXPECT_FLOAT_EQ(right->x + right->width, first->x + first->width);
  EXPECT_FLOAT_EQ(right->y, 1);
  EXPECT_FLOAT_EQ(centre->x, 1.5f);
  EXPECT_FLOAT_EQ(centre->y, 2);
  EXPECT_FLOAT_EQ(t.root->height, 3);
}

TEST_F(Text, DeepNestingAndHostileCountsEndCleanly) {
  std::string deep;
  // Each round opens a script and a box, 40000 levels in all. Both the parsing and the freeing in
  // Tree's destructor have to cope with that depth.
  for (int i = 0; i < 20000; i++) deep += "%+%[";
  Tree t(deep + "A");
  EXPECT_EQ(kpgErrorGetLastCode(), KOT_ERROR_TEXT_UNTERMINATED);
  // The count has more digits than a 64-bit integer can hold. It must end up as a length that
  // takes in the rest of the text, A included, and not wrap to a small or negative one.
  Tree huge("%99999999999999999999999999C1A");
  EXPECT_EQ(huge.count(), 0);
}

TEST_F(Text, ExtentScalesByTheCharacterSize) {
  float extent[2];
  // Two cells of width 2 and one line of height 3.
  ASSERT_EQ(kotTextGetExtent("AB", 2, 3, extent), 0);
  EXPECT_FLOAT_EQ(extent[0], 4);
  EXPECT_FLOAT_EQ(extent[1], 3);
}

TEST_F(Text, MonitorTracesTheTextBlocks) {
  kpgMonitorSetFlags(kotModuleIndex, KOT_MONITOR_TEXT);
  testing::internal::CaptureStderr();
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  kotText *text = kotObjectAddText(group, object, at(0, 0), x, y, "AB");
  kotTextStroke(group, object, text);
  std::string said = testing::internal::GetCapturedStderr();
  // Switched off before the checks, so that later tests do not print their blocks.
  kpgMonitorSetFlags(kotModuleIndex, 0);
  EXPECT_NE(said.find("MONITOR:kot: Create Text block for [AB]"), std::string::npos) << said;
  EXPECT_NE(said.find("kotTextCreateBlock returned:"), std::string::npos) << said;
  // The root at an indent of 2, its two glyphs at 4.
  EXPECT_NE(said.find("  Block: 5 0 0 0 1 2 1 0"), std::string::npos) << said;
  EXPECT_NE(said.find("    Block: 9 0 1 0 0 1 1 "), std::string::npos) << said;
}

// ---------------------------------------------------------------------------
// Stroking
// ---------------------------------------------------------------------------

class Stroke : public Text {
 protected:
  // The height goes in as the length of the y axis, while the x axis stays 1.
  kotText *addText(kotObject *into, const char *markup, float height = 1) {
    const float x[3] = {1, 0, 0}, y[3] = {0, height, 0};
    return kotObjectAddText(group, into, at(10, 20, 5), x, y, markup);
  }

  static kotBox linesBox(kotObject *o) {
    kotBox box;
    // Growing needs an empty box to start from; an object without lines gives this one back.
    kotBoxReset(&box);
    for (kotLine *l = o->lines; l; l = l->next)
      for (kotVertex *v : l->vertices) kotBoxGrow(&box, v->coord->position);
    return box;
  }
};

TEST_F(Stroke, GlyphsBecomeLinesAndTheTextGoes) {
  addText(object, "AB");
  ASSERT_EQ(kotGroupStrokeTexts(group), 0);
  EXPECT_EQ(object->texts, nullptr);
  // One line per stroke, with nothing added for the cells or the anchor.
  EXPECT_EQ(kotObjectCountLines(object), ikotTextGlyph('A')->count + ikotTextGlyph('B')->count);
  kotBox box = linesBox(object);
  // The cells hang below the anchor: x from 10 to 12, y from 19 to 20.
  EXPECT_GE(box.min[0], 10);
  EXPECT_LE(box.max[0], 12);
  EXPECT_GE(box.min[1], 19 - 1e-5f);
  EXPECT_LE(box.max[1], 20 + 1e-5f);
  EXPECT_FLOAT_EQ(box.min[2], 5);
  EXPECT_FLOAT_EQ(box.max[2], 5);
}

TEST_F(Stroke, BoxFramesAndUnderlines) {
  struct Case {
    const char *markup;
    int frameLines;
  } cases[] = {{"%[A%]", 4}, {"%(A%)", 2 + 6 + 6}, {"%<A%>", 2 + 2 + 2},
               {"%{A%}", 0}, {"%UA", 1},           {"%<|A%>|", 2 + 3 + 3}};
  for (const Case &c : cases) {
    kotObject *o = kotLodGetObject(lod, nullptr, 0);
    // The same object serves every case, so lines left from the last one would be counted again.
    kotObjectClear(o);
    addText(o, c.markup);
    kotGroupStrokeTexts(group);
    // What remains beyond the strokes of the A belongs to the frame: 14 lines for round brackets,
    // 1 for the underline and none for braces.
    EXPECT_EQ(kotObjectCountLines(o), ikotTextGlyph('A')->count + c.frameLines) << c.markup;
  }
}

TEST_F(Stroke, KindFiveStandsTallerAndKeepsItsAxes) {
  kotText *plain = addText(object, "I");
  kotText *tall = addText(object, "I");
  tall->kind = 5;
  // Two targets keep the lines apart, so that each text's height can be measured by itself.
  kotObject *a = kotLodGetObject(lod, &kappWireframe, 0);
  kotObject *b = kotLodGetObject(lod, nullptr, 1);
  ASSERT_NE(a, b);
  kotTextStroke(group, a, plain);
  // Key 1 sends the lines to the key-0 object of no appearance: `object`.
  kotTextStroke(group, b, tall);
  // The extra height is applied while stroking and not written back; otherwise stroking the text
  // again would enlarge it once more.
  EXPECT_FLOAT_EQ(tall->yAxis[1], 1);
  kotBox low = linesBox(a), high = linesBox(object);
  EXPECT_NEAR((high.max[1] - high.min[1]) / (low.max[1] - low.min[1]), 1.3f, 1e-5f);
}

TEST_F(Stroke, TexturedTextsGoToAnUntexturedObject) {
  kappFile *file = kappFileCreate();
  const float red[3] = {1, 0, 0};
  kappAppearance *textured = kappAppearanceCreate();
  textured->material = kappFileAddMaterial(file, kappMaterialCreateColour(red));
  textured->lookup = kappFileAddTextureLookup(file, kappTextureLookupCreate());
  kappAppearanceSetNameFromContent(textured);
  // The pointer returned by the file replaces the local one, and the object below is looked up by
  // it.
  textured = kappFileAddAppearance(file, textured);
  ASSERT_NE(textured, nullptr);
  kotObject *o = kotLodGetObject(lod, textured, 4);
  addText(o, "A");
  kotGroupStrokeTexts(group);
  // Strokes carry no texture coordinates, so the lines go to an object with the same material and
  // no texture lookup.
  EXPECT_EQ(o->lines, nullptr);
  kotObject *target = nullptr;
  for (kotObject *x = lod->objects; x; x = x->next)
    if (x->lines) target = x;
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->key, 0);
  ASSERT_NE(target->appearance, nullptr);
  EXPECT_EQ(target->appearance->lookup, nullptr);
  EXPECT_EQ(target->appearance->material, textured->material);
  // The untextured appearance is registered with the same file, which therefore has to outlive the
  // group.
  EXPECT_EQ(target->appearance->owner, file);
  // The group goes first because its objects point to appearances of the file. A fresh one takes
  // its place so that TearDown does not meet a deleted group.
  kotGroupDelete(group);
  group = kotGroupCreate();
  kappFileFree(file);
}

} // namespace
