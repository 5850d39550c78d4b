// Translator character codes and the viewer's text codes: every code from
// -256 to 300 through the three conversions and the symbol letters, against
// tables written out here byte for byte; the text helpers; and the viewer's
// own parser reading what they build.
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "pmi_text_fixture.h"

namespace {

using pmitest::viewer_glyphs;
using pmitest::viewer_parse_error;

// Folds a negative code back to its unsigned byte, so -126 becomes 130 and -256 becomes 0. Codes
// above 255 are not reduced: 300 stays 300 and is therefore out of range for the tables, not an
// alias of 44.
int byte_of(int code) { return code < 0 ? code + 256 : code; }

// Holds only the codes that need translating. Codes 33 to 126 stand for themselves and are tested
// before this table is consulted; any other code without a row, such as 134 or 138, is expected as
// 0x25A1.
const std::map<int, int> kUnicode = {
    {130, 0x00B0}, {131, 0x2300}, {132, 0x00B1}, {133, 0xF0C2}, {135, 0xF0A1}, {136, 0xF0B5},
    {137, 0xF0C1}, {139, 0xF0A5}, {140, 0xF0A2}, {142, 0x007E}, {143, 0xF0C4}, {144, 0xF0C3},
    {145, 0xF056}, {147, 0x0028}, {148, 0x0029}, {150, 0xF0D7}, {151, 0x23E4}, {152, 0x23E5},
    {153, 0x25CB}, {154, 0x232D}, {155, 0x2312}, {156, 0x2313}, {157, 0x2220}, {158, 0x23CA},
    {159, 0x2AFD}, {160, 0x2316}, {161, 0x25CE}, {162, 0x232F}, {163, 0x2197}, {164, 0x2330},
    {166, 0x0058}, {167, 0x24C2}, {168, 0x24C8}, {169, 0x24C1}, {170, 0x24C5}, {171, 0x2295},
    {172, 0x2296}, {173, 0xF055}, {174, 0x24C9}, {175, 0x24BB}, {176, 0x24BA}, {188, 0x24CA},
    {189, 0xF7A9}, {191, 0x24B8}, {192, 0x24BC}, {193, 0x24C3}, {194, 0x24CD}, {195, 0x24B6},
    {196, 0x0394}};

// The note stroker's sequences, byte for byte ("<F", the font byte, ">").
const std::map<int, std::string> kSymbols = {{130, std::string("<F\x01>`")},
                                             {131, std::string("<F\x01>|")},
                                             {132, std::string("<F\x01>\\")},
                                             {133, std::string("<F\x09>w")},
                                             {134, std::string("<F\x08>c")},
                                             {135, std::string("<F\x09>q")},
                                             {136, std::string("<F\x08>|")},
                                             {137, std::string("<F\x09>v")},
                                             {138, std::string("<F\x08>d")},
                                             {139, std::string("<F\x09>x")},
                                             {143, std::string("<F\x09>y")},
                                             {144, std::string("<F\x09>z")},
                                             {145, std::string("<F\x08>s<F\x08>r")},
                                             {149, std::string("<F\x08>e")},
                                             {150, std::string("<F\x09>o")},
                                             {151, std::string("<F\x09>u")},
                                             {152, std::string("<F\x09>c")},
                                             {153, std::string("<F\x09>e")},
                                             {154, std::string("<F\x09>g")},
                                             {155, std::string("<F\x09>k")},
                                             {156, std::string("<F\x09>d")},
                                             {157, std::string("<F\x09>a")},
                                             {158, std::string("<F\x09>b")},
                                             {159, std::string("<F\x09>f")},
                                             {160, std::string("<F\x09>j")},
                                             {161, std::string("<F\x09>r")},
                                             {162, std::string("<F\x09>i")},
                                             {163, std::string("<F\x09>h")},
                                             {164, std::string("<F\x09>t")},
                                             {165, std::string("<F\x06>D")},
                                             {167, std::string("<c><F\x09>M")},
                                             {168, std::string("<c><F\x09>S")},
                                             {169, std::string("<c><F\x09>L")},
                                             {170, std::string("<c><F\x09>P")},
                                             {173, std::string("<F\x09><s>S")},
                                             {174, std::string("<c><F\x09>T")},
                                             {175, std::string("<c><F\x09>F")},
                                             {176, std::string("<c><F\x09>E")},
                                             {187, std::string("(c)")},
                                             {188, std::string("<c><F\x09>U")}};

// The symbol-font letter after "%1S" of each code that has one.
const std::map<int, char> kLetters = {
    {130, 'D'},    {131, 'n'}, {132, 'P'}, {133, 'y'}, {134, '<'}, {135, 'q'}, {136, '\xEC'},
    {137, 'z'},    {138, '>'}, {139, 'Z'}, {140, '^'}, {143, 'Y'}, {144, 'X'}, {145, 'V'},
    {149, '\xE4'}, {150, 'W'}, {151, 'u'}, {152, 'c'}, {153, 'e'}, {154, 'g'}, {155, 'k'},
    {156, 'd'},    {157, 'a'}, {158, 'b'}, {159, 'f'}, {160, 'j'}, {161, 'r'}, {162, 'i'},
    {163, 'h'},    {164, 't'}, {167, 'm'}, {168, 's'}, {169, 'l'}, {170, 'p'}, {173, 'x'},
    {174, 'v'},    {175, 'w'}, {176, 'E'}, {188, '$'}};

// The order of the tests matters: 10 has to be caught before the check for codes below 32 would
// reject it, and 124 before the pass-through of codes up to 127. A vertical bar comes out as an
// exclamation mark.
std::pair<std::string, int> expected_symbol(int c) {
  if (c == 10) return {"\n", 0};
  // The upper limit is 189 here although the Unicode table has rows up to 196, so 192 has a code
  // point but no stroker sequence.
  if (c < 32 || c >= 189) return {"?", -1};
  if (c == 124) return {"!", 0};
  if (c <= 127) return {std::string(1, static_cast<char>(c)), 0};
  auto row = kSymbols.find(c);
  // A gap inside 128 to 188 gives the same "?" as a code out of range, but with result 0 instead
  // of -1. Code 128 therefore counts as converted and 189 does not; the text alone cannot tell
  // them apart.
  return {row != kSymbols.end() ? row->second : "?", 0};
}

// Differs from the stroker's expectation in two plain characters: a percent sign is doubled,
// because a single one starts a viewer code, and the vertical bar passes unchanged.
std::pair<std::string, int> expected_qx(int c) {
  if (c == 10) return {"\n", 0};
  if (c < 32 || c >= 189) return {"?", -1};
  if (c == '%') return {"%%", 0};
  if (c <= 127) return {std::string(1, static_cast<char>(c)), 0};
  auto row = kLetters.find(c);
  // The letter is appended to the code as a single char, so 131 gives "%1Sn". Code 140 has a
  // letter here but no row among the stroker's sequences, so the two tables cannot be merged.
  return {row != kLetters.end() ? std::string("%1S") + row->second : "?", 0};
}

} // namespace

// Every code is expected to return 0, even one that ends up as the replacement 0x25A1. Unlike the
// two text conversions, this one does not report an unknown code through its result.
TEST(CharacterCodes, EveryCodeToUnicode) {
  for (int code = -256; code <= 300; ++code) {
    const int c = byte_of(code);
    auto row = kUnicode.find(c);
    // Codes 32 and 127 lie just outside the direct range and have no row, so both fall through to
    // 0x25A1.
    const int want = c >= 33 && c <= 126 ? c : row != kUnicode.end() ? row->second : 0x25A1;
    unsigned short point = 0;
    ASSERT_EQ(gco_char_to_unicode(code, &point), 0) << code;
    EXPECT_EQ(point, want) << "code " << code;
  }
  unsigned short point = 0;
  // Pins the sign folding with a literal, independent of byte_of: -126 + 256 = 130, which is the
  // degree sign.
  gco_char_to_unicode(-126, &point);
  EXPECT_EQ(point, 0x00B0);
  gco_char_to_unicode(32, &point);
  EXPECT_EQ(point, 0x25A1); // the blank is the stroker's own business
}

TEST(CharacterCodes, EveryCodeToTheNoteStrokersSequence) {
  for (int code = -256; code <= 300; ++code) {
    char buffer[16];
    // The fill leaves no zero byte in the buffer, so the strings below end where they should only
    // if the conversion writes its own terminator, also when it returns -1.
    std::memset(buffer, 'x', sizeof buffer);
    const auto want = expected_symbol(byte_of(code));
    EXPECT_EQ(gco_char_to_symbol_code(code, buffer), want.second) << "code " << code;
    // Ten is the length for code 145, which is two font switches of four bytes, each followed by
    // one letter. With the terminator a caller needs at least 11 bytes.
    EXPECT_LE(std::strlen(buffer), 10u) << code;
    EXPECT_EQ(std::string(buffer), want.first) << "code " << code;
  }
  char buffer[16];
  gco_char_to_symbol_code(145, buffer);
  // Spells the longest sequence out with the font byte as the number 8. The comparison covers 11
  // bytes, so it includes the terminator.
  const char ten[] = {'<', 'F', 8, '>', 's', '<', 'F', 8, '>', 'r', 0};
  EXPECT_EQ(std::memcmp(buffer, ten, sizeof ten), 0);
}

TEST(ViewerTextCodes, EveryCodeAndSymbolLetter) {
  for (int code = -256; code <= 300; ++code) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    const int c = byte_of(code);
    const auto want = expected_qx(c);
    EXPECT_EQ(gco_char_to_qx_text(code, buffer), want.second) << "code " << code;
    // The longest viewer text is "%1S" plus one letter, hence four characters and a buffer of at
    // least five bytes.
    EXPECT_LE(std::strlen(buffer), 4u) << code;
    EXPECT_EQ(std::string(buffer), want.first) << "code " << code;
    int letter = 0;
    // Tests the raw code, not the folded byte c. For -125 the text conversion must give the same
    // as for 131, while the letter lookup must refuse it.
    const bool gdt = code == 131 || (code >= 151 && code <= 164);
    EXPECT_EQ(gdt_symbol_letter(code, &letter), gdt ? 0 : -1) << code;
    // On refusal the lookup must store -1; starting letter at 0 shows that it really writes. The
    // at() call cannot throw, since 131 and 151 to 164 all have rows in the table.
    EXPECT_EQ(letter, gdt ? static_cast<unsigned char>(kLetters.at(code)) : -1) << code;
  }
}

// A text assembled from all codes keeps those that give 0 and leaves out
// those that give -1; the viewer reads it without a block error.
TEST(ViewerTextCodes, AssembledTextsReadCleanly) {
  std::vector<int> all;
  for (int code = -256; code <= 300; ++code) all.push_back(code);
  gco_dim2_stxt *s = pmitest::codes(all);
  const std::string text = stxt_qx_text(s);
  free_dimension2_stxt(&s);
  EXPECT_EQ(viewer_parse_error(text), 0) << text;
  // Covers each outcome in one text: 9 and 256 give -1 and vanish, 128 has no letter but gives 0
  // and so leaves a "?", and 10 becomes a line break.
  gco_dim2_stxt *mixed = pmitest::codes({'A', 9, 128, 'B', 10, 'C', 256});
  EXPECT_EQ(stxt_qx_text(mixed), "A?B\nC");
  free_dimension2_stxt(&mixed);
}

// The wording "50%" reaches the viewer as the three glyphs 5, 0 and %.
TEST(ViewerTextCodes, APercentSignSurvivesTheViewer) {
  gco_dim2_stxt *s = pmitest::codes(pmitest::codes_of("50%"));
  std::string text;
  build_proportional_text(s, text);
  free_dimension2_stxt(&s);
  // The percent sign must be doubled in the stored text; a single one would be taken by the
  // viewer's parser as the start of a code.
  EXPECT_EQ(text, "%12Fproportional50%%");
  const auto glyphs = viewer_glyphs(text);
  ASSERT_EQ(glyphs.size(), 3u) << text;
  EXPECT_EQ(glyphs[0], ikotTextGlyph('5'));
  EXPECT_EQ(glyphs[2], ikotTextGlyph('%'));
  std::string wording;
  // The literal helper has to double percent signs as well. The seven glyphs are 1, 0, 0, %, the
  // blank, 5 and %, so each doubled sign counts once and the blank counts too.
  append_qx_literal(wording, "100% 5%");
  EXPECT_EQ(viewer_glyphs(wording).size(), 7u) << wording;
}

// A fraction is removed only if it consists of nothing but zeros, together with its separator:
// "12.50" keeps its last zero. The result is 1 when the text was changed and 0 otherwise.
TEST(ViewerTextCodes, TrailingZeros) {
  struct row {
    const char *text, *after;
    int result;
  };
  // Point and comma both serve as separator, and the last one decides: "1,5.00" loses ".00" but
  // keeps ",5". A bare "12." loses its point, while "100" has no separator and stays whole.
  for (const row &r :
       {row{"12.000", "12", 1}, row{"12.50", "12.50", 0}, row{"12.", "12", 1}, row{"1,00", "1", 1},
        row{"100", "100", 0}, row{"1,5.00", "1,5", 1}, row{"0.0", "0", 1}}) {
    std::string text = r.text;
    // The helper edits the characters in place and cannot change the size the std::string holds,
    // so the result is compared through c_str(), which stops at the first zero byte.
    EXPECT_EQ(strip_trailing_zeros(text.data()), r.result) << r.text;
    EXPECT_STREQ(text.c_str(), r.after) << r.text;
  }
  EXPECT_EQ(strip_trailing_zeros(nullptr), 0);
}

TEST(ViewerTextCodes, JustificationOffsets) {
  struct row {
    char justification, vertical;
    double x, y;
  };
  const double keep_x = 7, keep_y = 9, height = 2;
  // An unknown horizontal letter leaves both coordinates as they were, even with a valid vertical
  // one. An unknown vertical letter still sets x to 0 and leaves only y at 9.
  for (const row &r :
       {row{'l', 't', 0, 3}, row{'c', 'm', 0, 3}, row{'r', 'b', 0, 3}, row{'l', 'x', 0, keep_y},
        row{'x', 't', keep_x, keep_y}, row{0, 't', keep_x, keep_y}}) {
    Gco_char_block2 *b = create_dimension2_text(0);
    b->params.justification = r.justification;
    b->params.vjustification = r.vertical;
    // The coordinates are passed in with recognisable values because the function may leave either
    // of them unwritten.
    double x = keep_x, y = keep_y;
    text_justification_offset(b, height, 99, &x, &y);
    EXPECT_EQ(x, r.x) << r.justification << r.vertical;
    EXPECT_EQ(y, r.y) << r.justification << r.vertical;
    free_dimension2_text(&b);
  }
}

// Roles go with one block type each; any other pairing writes nothing.
TEST(ViewerTextCodes, NoteTextBlocksByRole) {
  // Indexed by role, with the block type as value. Role 0 gets -1, which no type in the loop
  // equals, so it never forms a pair.
  const int type_of_role[7] = {-1, 4, 5, 9, 10, 2, 3};
  for (int type = 0; type <= 12; ++type) {
    for (int role = 0; role <= 7; ++role) {
      Gco_char_block2 *b = pmitest::block(type, {pmitest::codes({'%', 131, '5'})});
      std::string out = "untouched";
      // The range check must come before the lookup: the loop runs to role 7, one past the end of
      // the array.
      const bool pair = role >= 1 && role <= 6 && type_of_role[role] == type;
      EXPECT_EQ(build_note_text_block(b, role, out), pair ? 0 : -1) << type << " " << role;
      // The three codes give "%%", "%1Sn" and "5". A refused pairing must leave the caller's
      // string as it was, not clear it.
      EXPECT_EQ(out, pair ? "%%%1Sn5" : "untouched") << type << " " << role;
      free_dimension2_text(&b);
    }
  }
  // A block without sub-texts is still a valid pairing: the result is 0 and the old content of the
  // string is replaced by nothing.
  Gco_char_block2 *empty = pmitest::block(4, {});
  std::string out = "x";
  EXPECT_EQ(build_note_text_block(empty, 1, out), 0);
  EXPECT_EQ(out, "");
  free_dimension2_text(&empty);
}

TEST(ViewerTextCodes, ProportionalTexts) {
  gco_dim2_stxt *none = create_dimension2_stxt(0);
  std::string text;
  // Without any codes the font prefix is still written, so the text is not empty.
  EXPECT_EQ(build_proportional_text(none, text), 0);
  EXPECT_EQ(text, "%12Fproportional");
  free_dimension2_stxt(&none);
  gco_dim2_stxt *s = pmitest::codes({131, '1', '0', 132, '0', '.', '1'});
  // Reuses the string that already holds a prefix; a single prefix in the result shows that the
  // builder replaces the content and does not append.
  build_proportional_text(s, text);
  free_dimension2_stxt(&s);
  EXPECT_EQ(text, "%12Fproportional%1Sn10%1SP0.1");
  EXPECT_EQ(viewer_parse_error(text), 0);
}
