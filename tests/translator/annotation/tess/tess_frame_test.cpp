// The tessellation classes as another program sees them: this program links
// the shared library alone (with the containers of its signatures) and is
// its host, with a small stroke font of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit_scratch.h"
#include "pmi_tess.h"
#include "pmi_tess_host.h"

namespace {

// Font -5 of the host: A (3 points), B (2) and the fallback square (5).
int codes[] = {65, 66, 9633};
// Coordinates are x, y pairs laid glyph after glyph: A takes doubles 0 to 5, B 6 to 9 and the
// square 10 to 19. The square repeats its first corner at the end, so four corners make five
// points.
double points[] = {0, 0, 0.5, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
// Each glyph has a pair here, 0 and its own point count: {0, 3} for A, {0, 2} for B, {0, 5} for
// the square.
int indices[] = {0, 3, 0, 2, 0, 5, 0};
// Glyph i's pair runs from index_start[i] up to, not including, index_start[i + 1], so three
// glyphs need four starts. B, glyph 1, has entries 2 and 3.
int index_start[] = {0, 2, 4, 6};
// These offsets count doubles, not points: A's 3 points end at 6, B's 2 at 10 and the square's 5
// at 20.
int point_start[] = {0, 6, 10, 20};
// The counts are written by hand beside each array, so adding a glyph means changing both the
// arrays and these numbers.
stroke_font_data font{-5, -1, 3, codes, 20, points, 7, indices, 4, index_start, 4, point_start};

// Log text piles up here across tests. A test that searches it clears it first, or an earlier
// test's message could satisfy the search.
std::string messages;

// Only id -5 is loaded. The positive ids used below are not found here, so their glyphs cannot
// come from this font.
int find_font_index(int id) { return id == -5 ? 0 : -1; }
const stroke_font_data *font_at(int index) { return index == 0 ? &font : nullptr; }
// find_font_index does not know -1 either, so an id that is not loaded has no default font to fall
// back on.
int default_font_id(void) { return -1; }
int map_entry_count(void) { return 0; }
// Codes 33 to 126 stand for themselves and everything else, the blank 32 included, becomes the
// square 9633.
int gco_char_to_unicode(int code, uint16_t *point) {
  *point = static_cast<uint16_t>(code > 32 && code < 127 ? code : 9633);
  return 0;
}
// Decodes two-byte sequences only; any other length is refused with -1. For C3 A9 the result is (3
// << 6) | 0x29 = 233. The masks also drop the sign bits of a negative char.
int utf8_to_unicode(const char *bytes, int n, uint16_t *out) {
  if (n != 2) return -1;
  *out = static_cast<uint16_t>(((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F));
  return 0;
}
// Text beyond 511 characters is cut by vsnprintf, which still ends the buffer with a null, so the
// append stays in bounds.
void host_log(int, const char *format, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, format, args);
  messages += text;
}

} // namespace

// The extern "C" gives this const object external linkage, which a namespace-scope const lacks by
// default. The entries are positional and must keep the order of the struct's fields.
extern "C" const pmi_tess_host_calls pmi_tess_host = {
    find_font_index,     font_at,         default_font_id, map_entry_count,
    gco_char_to_unicode, utf8_to_unicode, host_log};

namespace {

// The glyph functions, reachable for the test.
struct Probe : PMITessNoteFrame_GCO {
  using PMITessFrame_GCO::_getPolylineForGcoChar;
  using PMITessFrame_GCO::_getPolylineForSymbol2;
  using PMITessFrame_GCO::_getPolylineForUTF8;
  using PMITessNoteFrame_GCO::PMITessNoteFrame_GCO;
};

struct Polyline {
  std::vector<std::pair<float, float>> points;
};

// Both buffers in plain vectors: ends starts with 0 and then holds the running point count after
// each polyline, while values holds two floats per point.
struct Drawing {
  std::vector<int> ends;
  std::vector<float> values;
  std::vector<Polyline> polylines() const {
    std::vector<Polyline> out;
    // Each neighbouring pair of ends bounds one polyline: {0, 3} gives a single one with points 0
    // to 2, read from values 0 to 5. Writing i + 1 < size keeps an empty list from wrapping below
    // zero.
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
      Polyline p;
      for (int k = ends[i]; k < ends[i + 1]; ++k)
        p.points.emplace_back(values[2 * k], values[2 * k + 1]);
      out.push_back(p);
    }
    return out;
  }
};

Drawing collect(const Generic_Short_Buffer &ends, const Generic_Float_Buffer &points) {
  Drawing d;
  for (unsigned i = 0; i < ends.getCount(); ++i) d.ends.push_back(ends.getValue(i));
  for (unsigned i = 0; i < points.getCount(); ++i) d.values.push_back(points.getValue(i));
  return d;
}

PMIAttrNote note_of(const std::string &text, float height = 2, float width_factor = 0.5f) {
  PMIAttrNote note{};
  // The note points into text's own characters and copies nothing, so the string has to outlive
  // every use of the note.
  note.note_text = const_cast<char *>(text.c_str());
  note.height = height;
  note.width_factor = width_factor;
  note.line_spacing = 1.4f;
  // The tests take -1 as automatic placement; a test that needs a known pen position sets another
  // value.
  note.justification = -1;
  return note;
}

Drawing draw(const std::string &text, int font_id = 1, const PMIAttrGeneric *generic = nullptr) {
  PMIAttrNote note = note_of(text);
  PMITessNoteFrame_GCO frame(note, generic);
  // The font is set after construction and before createPolylines, so it decides which glyphs this
  // drawing gets.
  frame.fontId = font_id;
  Generic_Short_Buffer ends;
  Generic_Float_Buffer points;
  // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and cannot
  // stand in a function that returns a Drawing.
  EXPECT_EQ(frame.createPolylines(ends, points), 1);
  return collect(ends, points);
}

TEST(TessLibrary, ExportsTheClassMembersAndNothingElse) {
  const std::string library = std::string(KIT_BINARY_DIR) + "/bin/libquenby_pmitess.so";
  const KitCommandResult nm = kitRunCommand("nm -DC --defined-only " + kitShellQuote(library));
  ASSERT_EQ(nm.status, 0);
  std::set<std::string> names;
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    // An nm line on a 64-bit system has 16 address digits, a blank, the type letter and a blank,
    // so the name begins at column 19. The set also merges constructor and destructor variants
    // that demangle to the same text.
    if (line.size() > 19) names.insert(line.substr(19));
  }
  const std::set<std::string> expected = {
      "PMITessFrame_GCO::PMITessFrame_GCO()",
      "PMITessFrame_GCO::PMITessFrame_GCO(PMIAttrGeneric const*)",
      "PMITessFrame_GCO::PMITessFrame_GCO(PMITessFrame_GCO const&)",
      "PMITessFrame_GCO::operator=(PMITessFrame_GCO const&)",
      "PMITessFrame_GCO::~PMITessFrame_GCO()",
      "PMITessFrame_GCO::_getPolylineForGcoChar(int, int, float&, float, float, "
      "Generic_Short_Buffer&, Generic_Float_Buffer&, float, float)",
      "PMITessFrame_GCO::_getPolylineForUTF8(char*, int, float&, float, float, "
      "Generic_Short_Buffer&, Generic_Float_Buffer&, float, float)",
      "PMITessFrame_GCO::_getPolylineForSymbol2(int, int, float&, float, float, "
      "Generic_Short_Buffer&, Generic_Float_Buffer&, float, float)",
      "PMITessNoteFrame_GCO::PMITessNoteFrame_GCO(PMIAttrNote const&)",
      "PMITessNoteFrame_GCO::PMITessNoteFrame_GCO(PMIAttrNote const&, PMIAttrGeneric const*)",
      "PMITessNoteFrame_GCO::PMITessNoteFrame_GCO(PMITessNoteFrame_GCO const&)",
      "PMITessNoteFrame_GCO::operator=(PMITessNoteFrame_GCO const&)",
      "PMITessNoteFrame_GCO::~PMITessNoteFrame_GCO()",
      "PMITessNoteFrame_GCO::createPolylines(Generic_Short_Buffer&, Generic_Float_Buffer&)",
      "vtable for PMITessFrame_GCO",
      "vtable for PMITessNoteFrame_GCO",
      "typeinfo for PMITessFrame_GCO",
      "typeinfo for PMITessNoteFrame_GCO",
      "typeinfo name for PMITessFrame_GCO",
      "typeinfo name for PMITessNoteFrame_GCO"};
  // Comparing whole sets fails on a missing member as well as on an additional export.
  EXPECT_EQ(names, expected);
}

// Row 1 keeps the glyphs the layout of the compiled font describes.
TEST(TessLibrary, CompiledRowOneKeepsItsDescribedGlyphs) {
  auto glyph = [](const std::string &text) {
    // Height 1 and width factor 1 leave the glyph unscaled; with the pen gap of 0.2 taken off
    // below, x can be compared with the font's own coordinates.
    PMIAttrNote note = note_of(text, 1, 1);
    note.justification = 3; // pen at 0.2 on line 0
    PMITessNoteFrame_GCO frame(note);
    Generic_Short_Buffer ends;
    Generic_Float_Buffer points;
    frame.createPolylines(ends, points);
    std::vector<Polyline> lines = collect(ends, points).polylines();
    for (Polyline &l : lines)
      for (auto &p : l.points) p.first -= 0.2f;
    return lines;
  };
  EXPECT_TRUE(glyph(" ").empty());
  const std::vector<Polyline> a = glyph("A");
  // Each row is one stroke as x, y of its start and x, y of its end: two legs from the apex, then
  // the crossbar. The values are multiples of 1/22, such as 10/22 = 0.454545.
  const float A[3][4] = {{0.454545f, 1.0f, 0.0909091f, 0.0454545f},
                         {0.454545f, 1.0f, 0.818182f, 0.0454545f},
                         {0.227273f, 0.363636f, 0.681818f, 0.363636f}};
  ASSERT_EQ(a.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(a[i].points.size(), 2u);
    EXPECT_NEAR(a[i].points[0].first, A[i][0], 1e-5);
    EXPECT_NEAR(a[i].points[0].second, A[i][1], 1e-5);
    EXPECT_NEAR(a[i].points[1].first, A[i][2], 1e-5);
    EXPECT_NEAR(a[i].points[1].second, A[i][3], 1e-5);
  }
  const std::vector<Polyline> bang = glyph("!");
  ASSERT_EQ(bang.size(), 2u);
  EXPECT_EQ(bang[0].points.size(), 2u);
  EXPECT_EQ(bang[1].points.size(), 5u);
  EXPECT_NEAR(bang[0].points[0].first, 0.454545, 1e-5);
  EXPECT_NEAR(bang[0].points[1].second, 0.363636, 1e-5);
  // The grave accent's place holds a small closed circle (the degree sign).
  const std::vector<Polyline> degree = glyph("`");
  ASSERT_EQ(degree.size(), 1u);
  EXPECT_EQ(degree[0].points.front(), degree[0].points.back());
}

// In the literals, the hex escape ends at '>' because that is no hex digit; a letter from a to f
// in its place would be read into the escape.
TEST(TessLibrary, AFontSwitchHoldsForOneCharacter) {
  // Row 8 "e" is a closed triangle; the next "e" is row 1's letter again.
  const std::vector<Polyline> switched = draw(std::string("<F\x08>e")).polylines();
  ASSERT_EQ(switched.size(), 1u);
  const auto &t = switched[0].points;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.front(), t.back()) << "closed";
  std::set<std::pair<float, float>> corners(t.begin(), t.end());
  // Four points with three distinct corners: only the closing point repeats.
  EXPECT_EQ(corners.size(), 3u);

  const Drawing both = draw(std::string("<F\x08>ee"));
  const Drawing plain = draw("e");
  // The leading 0 and the triangle's end make 2 entries; the plain "e" adds its own entries
  // without its leading 0, hence the - 1.
  ASSERT_EQ(both.ends.size(), 2 + plain.ends.size() - 1);
  EXPECT_EQ(both.ends[1], 4);
  EXPECT_EQ(both.ends.back() - 4, plain.ends.back()) << "the second e has row 1's points";
}

TEST(TessLibrary, AStrokeFontNoteDrawsItsFirstCharacterOnly) {
  const Drawing d = draw("AB", -5);
  // B would have added a further end at 5, so {0, 3} shows that drawing stopped after A.
  EXPECT_EQ(d.ends, (std::vector<int>{0, 3}));
  // A from (0, 0): X = (0 + 0.2) * 1, Y = (0 - 1 / 1.4) * 2.
  ASSERT_EQ(d.values.size(), 6u);
  EXPECT_FLOAT_EQ(d.values[0], 0.2f);
  EXPECT_FLOAT_EQ(d.values[1], -2 / 1.4f);
}

TEST(TessLibrary, TheHexagonSymbolIsDrawnInFontNineOnly) {
  const std::vector<Polyline> nine = draw("<s>S", 9).polylines();
  ASSERT_GE(nine.size(), 3u);
  // Seven points are six corners and the first one again.
  EXPECT_EQ(nine[0].points.size(), 7u);
  EXPECT_EQ(nine[0].points.front(), nine[0].points.back());
  // S and T follow, shrunk to 0.7 and raised by a quarter of the height.
  const Drawing st = draw("<s>S", 9);
  EXPECT_GT(st.ends.back(), 7 + 10);

  const Drawing one = draw("<s>S", 1);
  // The last end of a one-character drawing is its point count, so the sum is what four separately
  // drawn characters need.
  int total = 0;
  for (const char *c : {"<", "s", ">", "S"}) total += draw(c, 1).ends.back();
  EXPECT_EQ(one.ends.back(), total) << "four ordinary characters";
  EXPECT_NE(one.polylines()[0].points.size(), 7u);
}

TEST(TessLibrary, TwoLinesWithAutomaticPlacementSitPointFourHeightsApart) {
  const Drawing d = draw("A\nA");
  const std::vector<Polyline> lines = d.polylines();
  ASSERT_EQ(lines.size(), 6u);
  // Each A has three strokes, so stroke i + 3 is the second line's copy of stroke i. Equal x shows
  // that the pen returns to the left; y drops by 0.4 * 2 = 0.8.
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(lines[i].points.size(), lines[i + 3].points.size());
    for (size_t k = 0; k < lines[i].points.size(); ++k) {
      EXPECT_FLOAT_EQ(lines[i + 3].points[k].first, lines[i].points[k].first);
      EXPECT_NEAR(lines[i + 3].points[k].second - lines[i].points[k].second, -0.4 * 2, 1e-5);
    }
  }
}

TEST(TessLibrary, NotesWithoutTextAndNotesThatFollowOthers) {
  PMIAttrNote none = note_of("");
  none.note_text = nullptr;
  PMITessNoteFrame_GCO frame(none);
  Generic_Short_Buffer ends;
  Generic_Float_Buffer points;
  EXPECT_EQ(frame.createPolylines(ends, points), 1);
  EXPECT_EQ(ends.getCount(), 0u) << "not even the leading 0";

  const std::string text = "A";
  const PMIAttrNote a = note_of(text);
  // The second frame is copy-constructed, so this also checks that a copy draws the same note as
  // its source.
  PMITessNoteFrame_GCO first(a), second(first);
  first.createPolylines(ends, points);
  const int after_first = ends.getValue(ends.getCount() - 1);
  second.createPolylines(ends, points);
  EXPECT_EQ(ends.getValue(0), 0);
  // With A's 6 points the ends reach 6 and then 12, and the buffer holds 24 floats. The second
  // note appends to the buffers and counts on from the first.
  EXPECT_EQ(ends.getValue(ends.getCount() - 1), 2 * after_first) << "counts continue";
  EXPECT_EQ(points.getCount(), static_cast<unsigned>(4 * after_first));
}

TEST(TessLibrary, BlanksAdvanceByFontAndFrontEnd) {
  const PMIAttrNote note = note_of("");
  Probe probe(note);
  Generic_Short_Buffer ends;
  Generic_Float_Buffer points;
  // The glyph functions take the pen by reference and advance it, so x goes back to 0 before each
  // call whose advance is measured.
  float x = 0;
  // height 2, width 1: a blank advance is 1 / 2 + 0.2.
  EXPECT_EQ(probe._getPolylineForGcoChar(32, -5, x, 2, 1, ends, points, 0, 1), 0);
  EXPECT_FLOAT_EQ(x, 0.7f);
  x = 0;
  char blank[] = " ";
  EXPECT_EQ(probe._getPolylineForUTF8(blank, -5, x, 2, 1, ends, points, 0, 1), 0);
  EXPECT_FLOAT_EQ(x, 0.7f);
  x = 0;
  messages.clear();
  // Unlike the two calls above, the symbol lookup gives a blank no special case: the font lacks
  // code 32, so it fails and the pen stays put.
  EXPECT_EQ(probe._getPolylineForSymbol2(32, -5, x, 2, 1, ends, points, 0, 1), -1);
  EXPECT_EQ(x, 0);
  EXPECT_NE(messages.find("Error - unable to find symbol '32' in font file\n"), std::string::npos);
  // The compiled row 1 blank is the font's glyph 0: its width; other rows' blanks only the gap.
  x = 0;
  EXPECT_EQ(probe._getPolylineForSymbol2(32, 1, x, 2, 1, ends, points, 0, 1), 1);
  EXPECT_FLOAT_EQ(x, 0.7f);
  x = 0;
  EXPECT_EQ(probe._getPolylineForSymbol2(32, 3, x, 2, 1, ends, points, 0, 1), 1);
  EXPECT_FLOAT_EQ(x, 0.2f);
  EXPECT_EQ(points.getCount(), 0u);
}

TEST(TessLibrary, MissingGlyphsFallBackToTheSquare) {
  const PMIAttrNote note = note_of("");
  Probe probe(note);
  Generic_Short_Buffer ends;
  Generic_Float_Buffer points;
  float x = 0;
  messages.clear();
  // Four ways to miss: a letter the font lacks, a two-byte character that decodes to 233, a lead
  // byte cut off by the terminator, and a four-byte sequence.
  char c[] = "C", two_bytes[] = "\xC3\xA9", cut[] = "\xC3", astral[] = "\xF0\x9F\x82\xA1";
  for (char *text : {c, two_bytes, cut, astral}) {
    EXPECT_EQ(probe._getPolylineForUTF8(text, -5, x, 2, 1, ends, points, 0, 1), 1) << text;
    // The buffers grow through the loop, so a glyph's size is the last end minus the one before
    // it, or minus 0 if there is just one entry.
    EXPECT_EQ(ends.getValue(ends.getCount() - 1) -
                  (ends.getCount() > 1 ? ends.getValue(ends.getCount() - 2) : 0),
              5)
        << "the square's five points";
  }
  EXPECT_NE(messages.find("Error - unable to find unicode '67' in font file\n"), std::string::npos);
  EXPECT_NE(messages.find("      - using default 'unfilled square' symbol '9633' instead\n"),
            std::string::npos);
  // A font id that is not loaded, and no default: nothing.
  EXPECT_EQ(probe._getPolylineForUTF8(c, -3, x, 2, 1, ends, points, 0, 1), -1);
  EXPECT_NE(messages.find("ERROR: Font id -3 not found in stroking data files\n"),
            std::string::npos);
}

// The property borrows both pointers, and value may be null. The string literals passed in last
// for the whole program.
PMIAttrProperty property(const char *name, const char *value) {
  return {const_cast<char *>(name), const_cast<char *>(value), 0};
}

TEST(TessLibrary, TextTurnsOnlyWhenTheOrientationAsksAndTheReferenceAllows) {
  const Drawing plain = draw("A");
  // props is a by-value copy that lives until draw has returned, so the pointer stored in generic
  // stays valid while the note is drawn.
  auto with = [](std::vector<PMIAttrProperty> props) {
    PMIAttrGeneric generic{};
    generic.properties = props.data();
    generic.nproperties = static_cast<int>(props.size());
    return draw("A", 1, &generic);
  };
  EXPECT_EQ(with({property("ORIENTATION", "VERTICAL")}).values, plain.values) << "angle 0";
  // The angle of 1.2 has no effect here, because the SCREEN reference keeps the text unturned.
  EXPECT_EQ(with({property("ORIENTATION", "ANGLE"), property("TEXT_ANGLE", "1.2"),
                  property("ORIENTATION_REF", "SCREEN")})
                .values,
            plain.values);
  // The second TEXT_ANGLE has a null value and must not displace the 0.5 given before it.
  const Drawing turned =
      with({property("ORIENTATION", "ANGLE"), property("TEXT_ANGLE", "0.5"),
            property("ORIENTATION_REF", "MODEL"), property("TEXT_ANGLE", nullptr)});
  ASSERT_EQ(turned.values.size(), plain.values.size());
  const double c = std::cos(0.5), s = std::sin(0.5);
  for (size_t i = 0; i < plain.values.size(); i += 2) {
    const double X = plain.values[i], Y = plain.values[i + 1];
    // The angle is in radians and turns clockwise about the origin with y upwards: (1, 0) would go
    // to about (0.878, -0.479).
    EXPECT_NEAR(turned.values[i], X * c + Y * s, 1e-5);
    EXPECT_NEAR(turned.values[i + 1], -X * s + Y * c, 1e-5);
  }
}

TEST(TessLibrary, ANoteStopsBeforeItsPointCountPassesSixteenBits) {
  std::string text;
  // 3000 symbols would need 39000 points. At 13 each, 2520 fit with 32760 points and one more
  // would make 32773.
  for (int i = 0; i < 3000; ++i) text += "<c>"; // 13 points each
  messages.clear();
  const Drawing d = draw(text);
  ASSERT_FALSE(d.ends.empty());
  EXPECT_LE(d.ends.back(), 32767);
  // Together with the upper bound this shows that the note stops only when the next whole symbol
  // no longer fits.
  EXPECT_GT(d.ends.back(), 32767 - 13);
  // A count that overflowed 16 bits would turn negative and break this order.
  for (size_t i = 1; i < d.ends.size(); ++i) ASSERT_GE(d.ends[i], d.ends[i - 1]);
  EXPECT_NE(messages.find("ERROR: Note passes 32767 stroked points"), std::string::npos);
}

} // namespace
