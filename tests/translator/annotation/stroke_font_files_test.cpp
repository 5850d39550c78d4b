// The stroke font map file and the stroke font data files: what the readers
// accept, what they report, and that only the needed glyphs are kept.
#include <algorithm>
#include <random>

#include "stroke_test_support.h"

namespace {

// Each test writes its own small input text, runs one of the two readers on it and checks the
// tables that come back. The fixture owns those tables. Fonts accumulate: each successful
// read_font appends one entry to fonts and raises count, so a test that reads twice finds its
// second font at fonts[1].
class FontFiles : public StrokeTest {
 protected:
  // The tables inside each font go before the array that holds the font records. When no font was
  // read, count is 0 and fonts is null, which std::free accepts.
  void TearDown() override {
    free_stroke_font_map(map);
    for (int i = 0; i < count; ++i) free_stroke_font_data(fonts[i]);
    std::free(fonts);
    StrokeTest::TearDown();
  }

  int read_map(const std::string &text) {
    return read_stroke_font_map(write("map.txt", text).c_str(), map, default_id);
  }

  // Reads the needed codes of font -5 from a data file of the text.
  int read_font(const std::string &text, std::vector<int> needed) {
    const std::string file = write("font.txt", text);
    // The entry for font -3 comes first and has a null path, so the reader must choose by font id
    // and not by position. The path pointer borrows the buffer of file, which has to outlive the
    // read.
    stroke_font_file files[] = {{-3, nullptr}, {-5, const_cast<char *>(file.c_str())}};
    // The reader gets a pointer into needed, not a copy made here. The tests pass the codes in
    // ascending order without duplicates.
    stroke_font_chars chars{-5, static_cast<int>(needed.size()), static_cast<int>(needed.size()),
                            needed.data()};
    return read_stroke_font_file(chars, files, 2, fonts, count);
  }

  // The codes and polylines of glyph i of the last font read.
  std::vector<std::vector<double>> polylines(int i) const {
    // Works on the newest font. A glyph's run in fontIndices is a 0 followed by the end of each
    // polyline, counted in points and accumulated over the glyph. The run 0 3 5 therefore means
    // two polylines, points 0 to 2 and points 3 to 4. Subtracting 1 from the distance between two
    // starts leaves out the leading 0.
    const stroke_font_data &f = fonts[count - 1];
    std::vector<std::vector<double>> out;
    const int *run = f.fontIndices + f.indexStartPerSymbol[i];
    const int lines = f.indexStartPerSymbol[i + 1] - f.indexStartPerSymbol[i] - 1;
    // The step expression reads run[j] before j advances, so the end of the polyline just copied
    // becomes the start of the next one.
    for (int j = 1, from = 0; j <= lines; from = run[j++]) {
      std::vector<double> values;
      // Run entries count points while pointStartPerSymbol counts single coordinates, hence the
      // factor 2 on p alone.
      for (int p = from; p < run[j]; ++p)
        for (int k = 0; k < 2; ++k)
          values.push_back(f.fontPoints[f.pointStartPerSymbol[i] + 2 * p + k]);
      out.push_back(values);
    }
    return out;
  }

  // Zeroed at the start because TearDown frees the map even in tests that read no map file.
  stroke_font_map map{};
  int default_id = 0;
  stroke_font_data *fonts = nullptr;
  int count = 0;
};

// ---- the map ---------------------------------------------------------------------------------

TEST_F(FontFiles, MapEntriesAndTheLastDefaultLineWherever) {
  // The line starting with * yields no entry, lower case is stored in upper case, and words after
  // the third are dropped. DEFAULT lines are ordinary entries too, so six of the seven lines
  // count.
  ASSERT_EQ(read_map("* stroke font map\n"
                     "KAITI     FANGSONG\n"
                     "sich chinese\n"
                     "KOHG      KOREAN\n"
                     "MONO      ENGLISH   font_monospace821BT.txt  extra words\n"
                     "DEFAULT   ENGLISH\n"
                     "DEFAULT   JAPANESE\n"),
            0);
  // ENGLISH first sets -5, then the later JAPANESE line replaces it with -4.
  EXPECT_EQ(default_id, -4);
  ASSERT_EQ(map.count, 6);
  const struct {
    const char *from, *to, *file;
    int id;
  } expected[] = {
      {"KAITI", "FANGSONG", nullptr, -4},  {"SICH", "CHINESE", nullptr, -3},
      {"KOHG", "KOREAN", nullptr, -2},     {"MONO", "ENGLISH", "font_monospace821BT.txt", -5},
      {"DEFAULT", "ENGLISH", nullptr, -5}, {"DEFAULT", "JAPANESE", nullptr, -4}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(map.font_sys[i], expected[i].from) << i;
    EXPECT_STREQ(map.font_map[i], expected[i].to) << i;
    // EXPECT_STREQ treats two null pointers as equal, so a null here requires that no file name
    // was stored.
    EXPECT_STREQ(map.font_file[i], expected[i].file) << i;
    EXPECT_EQ(map.font_id[i], expected[i].id) << i;
  }
  EXPECT_NE(log().find("     :   font 'SICH' mapped to 'CHINESE'\n"), std::string::npos);
}

TEST_F(FontFiles, DefaultLineWithAnUnknownNameKeepsTheEarlierDefault) {
  // TIMES names no known font, so -2 from the KOREAN line stands. Lines with unknown targets are
  // still valid entries, and the read returns 0.
  ASSERT_EQ(read_map("DEFAULT KOREAN\nDEFAULT TIMES\nA B\n"), 0);
  EXPECT_EQ(default_id, -2);
  // default_id still holds -2 from the read above. Getting -5 shows that every read starts again
  // from the ENGLISH id instead of keeping the caller's value.
  ASSERT_EQ(read_map("DEFAULT TIMES\n"), 0);
  EXPECT_EQ(default_id, -5);
  EXPECT_EQ(map.font_id[0], -5);
}

TEST_F(FontFiles, InvalidLinesAreReportedAndLeftOut) {
  // One oversized word for each of the three columns, and a line that is too long as a whole.
  const std::string long_name(64, 'N'), long_to(56, 'T'), long_file(512, 'f');
  const std::string long_line = "A B " + std::string(1000, 'x');
  ASSERT_EQ(read_map("GOOD ENGLISH\n"
                     "\n"
                     "ONEWORD\n" +
                     long_name + " ENGLISH\n" + "OK " + long_to + "\n" + "F ENGLISH " + long_file +
                     "\n" + long_line + "\n" +
                     "ABS ENGLISH /etc/passwd\n"
                     "DOTS ENGLISH ../outside.txt\n"
                     "DOTS2 ENGLISH sub\\..\\..\\x.txt\n"
                     "DRIVE ENGLISH C:fonts.txt\n"
                     "SUB ENGLISH fonts/inside..txt\n"),
            0);
  // Of twelve lines, GOOD and SUB survive. The other ten give one report each: the empty line, the
  // single word, three oversized words, the overlong line, the absolute path, the two paths with a
  // parent step and the drive prefix. The overlong line must not be read on as several lines, or
  // the count would exceed ten.
  ASSERT_EQ(map.count, 2);
  EXPECT_STREQ(map.font_sys[0], "GOOD");
  // Two dots inside a file name are no parent step, so this path is accepted.
  EXPECT_STREQ(map.font_file[1], "fonts/inside..txt");
  const std::string text = log();
  EXPECT_EQ(occurrences(text, "ERROR: Invalid line ("), 10) << text;
  // The report quotes the line with its newline, so for an empty line the closing bracket lands on
  // the next log line.
  EXPECT_NE(text.find("ERROR: Invalid line (\n) in font map stroke file"), std::string::npos);
  EXPECT_NE(text.find("ERROR: Invalid line (ABS ENGLISH /etc/passwd\n)"), std::string::npos);
}

TEST_F(FontFiles, MapsWithoutEntries) {
  map.count = 0;
  // The second line holds one word, like ONEWORD above, but begins with blanks. The empty log
  // shows that it is passed over as a comment and not reported.
  EXPECT_EQ(read_map("* only\n  comments\n"), -1);
  EXPECT_EQ(map.count, 0);
  EXPECT_EQ(log(), "") << "a map of comments says nothing";
  // A value no font has, to show that a failed open still sets the default to -5.
  default_id = 3;
  EXPECT_EQ(read_stroke_font_map(path("missing.txt").c_str(), map, default_id), -1);
  EXPECT_EQ(default_id, -5);
  EXPECT_NE(log().find("Font mapping file '" + path("missing.txt") +
                       "' does not exist or is not accessible\n"),
            std::string::npos);
}

// ---- the data files --------------------------------------------------------------------------

std::vector<TestGlyph> ascii_with_square() {
  std::vector<TestGlyph> glyphs;
  // The first x of each glyph is its own code, so a test can tell which glyph was loaded: 65 comes
  // back as 0.065 after the division by 1000. The 95 codes put 65 at position 33 and the square at
  // position 95.
  for (int c = 32; c <= 126; ++c) glyphs.push_back({c, {std::to_string(c) + " 0 500 1000"}});
  glyphs.push_back({9633, {"0 0 1000 0 1000 1000", "0 1000 0 0"}});
  return glyphs;
}

TEST_F(FontFiles, OnlyTheNeededGlyphsAreLoaded) {
  // The position messages checked at the end are expected with this switch on.
  debug_switch = 1;
  ASSERT_EQ(read_font(font_file_text(ascii_with_square()), {65, 9633}), 0);
  ASSERT_EQ(count, 1);
  const stroke_font_data &f = fonts[0];
  EXPECT_EQ(f.font_id, -5);
  EXPECT_EQ(f.symbol_offset, -1);
  ASSERT_EQ(f.nSymbols, 2);
  EXPECT_EQ(f.symbolCodes[0], 65);
  EXPECT_EQ(f.symbolCodes[1], 9633);
  EXPECT_EQ(polylines(0), (std::vector<std::vector<double>>{{0.065, 0, 0.5, 1}}));
  EXPECT_EQ(polylines(1), (std::vector<std::vector<double>>{{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}}));
  // One start per glyph plus a closing one: 0, 2 and 5 for the runs 0 2 and 0 3 5.
  EXPECT_EQ(f.nindexStartPerSymbol, 3);
  EXPECT_EQ(f.nfontIndices, 6); // 0 2, 0 3 5, the closing 0
  const std::string text = log();
  EXPECT_NE(text.find("Found START pos (65) for 1st char '65' at pos 33\n"), std::string::npos);
  EXPECT_NE(text.find("Found END pos (9633) for last char '9633' at pos 95\n"), std::string::npos);
}

TEST_F(FontFiles, AMissingNeededCodeIsReportedAndSkipped) {
  debug_switch = 1;
  std::vector<TestGlyph> glyphs = ascii_with_square();
  // Codes run without gaps from 32, so 66 sits at index 34, the same number the expected message
  // shows in brackets. The read still succeeds because the square is found.
  glyphs.erase(glyphs.begin() + (66 - 32));
  ASSERT_EQ(read_font(font_file_text(glyphs), {66, 9633}), 0);
  ASSERT_EQ(fonts[0].nSymbols, 1);
  EXPECT_EQ(fonts[0].symbolCodes[0], 9633);
  EXPECT_NE(log().find("Could not find char '66' (34) in stroking file\n"), std::string::npos);
}

TEST_F(FontFiles, GlyphsWithoutPolylineLinesAreNotLoaded) {
  // 65 is followed directly by another glyph line; 9633, the last, has none.
  ASSERT_EQ(
      read_font(font_file_text({{65, {}}, {66, {"0 0 500 1000"}}, {9633, {}}}), {65, 66, 9633}), 0);
  ASSERT_EQ(fonts[0].nSymbols, 1);
  EXPECT_EQ(fonts[0].symbolCodes[0], 66);
  EXPECT_EQ(polylines(0), (std::vector<std::vector<double>>{{0, 0, 0.5, 1}}));
  // The first polyline of 66 gives the entry 2.
  EXPECT_EQ(fonts[0].fontIndices[fonts[0].indexStartPerSymbol[0] + 1], 2);
}

TEST_F(FontFiles, FilesThatGiveNoFont) {
  // The leading count of 0 decides: the glyph that follows it is not read.
  EXPECT_EQ(read_font("0\nC65\n0 0 1 1\n", {65, 9633}), -1);
  EXPECT_EQ(read_font("", {65, 9633}), -1);
  EXPECT_EQ(count, 0);
  std::vector<int> codes{65};
  stroke_font_chars chars{-4, 1, 1, codes.data()};
  EXPECT_EQ(read_stroke_font_file(chars, nullptr, 0, fonts, count), -1);
  // The list has an entry, but for another font. Below, the id matches while the path is still
  // null. These two cases account for the two messages naming font -4.
  stroke_font_file files[] = {{-5, nullptr}};
  EXPECT_EQ(read_stroke_font_file(chars, files, 1, fonts, count), -1);
  files[0].font_id = -4;
  EXPECT_EQ(read_stroke_font_file(chars, files, 1, fonts, count), -1);
  char missing[] = "/nonexistent/font.txt";
  files[0].path = missing;
  EXPECT_EQ(read_stroke_font_file(chars, files, 1, fonts, count), -1);
  EXPECT_EQ(count, 0);
  const std::string text = log();
  EXPECT_NE(text.find("ERROR - no UTF8 font files read\n"), std::string::npos);
  EXPECT_EQ(occurrences(text, "ERROR - no UTF8 font files read for font -4\n"), 2);
  EXPECT_NE(text.find("Stroked font data file '/nonexistent/font.txt' does not exist"),
            std::string::npos);
}

TEST_F(FontFiles, HostileDataFilesAreReadWithinBounds) {
  // A glyph count of 2,000,000,000 in a short file is a small read.
  ASSERT_EQ(read_font("2000000000\nC65\n0 0 1000 1000\n", {65, 9633}), 0);
  EXPECT_EQ(fonts[0].nSymbols, 1);
  // Polylines before the first glyph belong to no glyph; a line past 2047
  // characters and a polyline past 1000 integers are cut, with a report.
  std::string long_line;
  // 3000 characters of five each. The cut at 2047 leaves 409 whole numbers and the fragment "10",
  // which is not taken as a value.
  for (int i = 0; i < 600; ++i) long_line += "1000 ";
  std::string many;
  // 2200 characters, so the length limit applies here as well. It leaves at least 1023 numbers,
  // still enough to meet the limit of 1000.
  for (int i = 0; i < 1100; ++i) many += "1 ";
  ASSERT_EQ(read_font("3\n5 5 5 5\nC65\n" + long_line + "\nC66\n" + many + "\nC9633\n0 0 1 1\n",
                      {65, 66, 9633}),
            0);
  const stroke_font_data &f = fonts[1];
  ASSERT_EQ(f.nSymbols, 3);
  const std::vector<std::vector<double>> a = polylines(0);
  ASSERT_EQ(a.size(), 1u) << "the line before the first glyph belongs to none";
  EXPECT_EQ(a[0].size(), 408u) << "2047 characters hold 409 whole values, an even 408 used";
  const std::string text = log();
  EXPECT_NE(text.find("is longer than 2047 characters - the rest is ignored"), std::string::npos);
  EXPECT_NE(text.find("has more than 1000 integers - the rest is ignored"), std::string::npos);
  // All 409 numbers are stored, but the polyline's end entry covers 204 points, so the unpaired
  // last one is not reached through the indices.
  EXPECT_EQ(f.pointStartPerSymbol[1] - f.pointStartPerSymbol[0], 409);
  EXPECT_EQ(f.pointStartPerSymbol[2] - f.pointStartPerSymbol[1], 1000);
}

// Every loaded glyph's start entries agree with fontIndices and fontPoints,
// over generated files and random needed lists.
TEST_F(FontFiles, StartTablesAgreeWithIndicesAndPointsOverGeneratedFiles) {
  // The fixed seed makes every run generate the same files, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<TestGlyph> glyphs;
    std::vector<std::vector<int>> lines_of;
    int code = 30;
    for (int g = 0; g < 60; ++g) {
      // Steps of 1 to 3 keep the codes ascending and distinct, at most 30 + 60 * 3 = 210, well
      // below the square's 9633.
      code += 1 + static_cast<int>(random() % 3);
      TestGlyph glyph{code, {}};
      const int lines = static_cast<int>(random() % 4); // 0: not loaded
      for (int l = 0; l < lines; ++l) {
        // An even count from 0 to 10. An empty line is still a polyline and repeats the previous
        // end entry.
        const int values = 2 * static_cast<int>(random() % 6);
        std::string line;
        // Each number is followed by one blank, which lets the check below count values by
        // counting blanks.
        for (int v = 0; v < values; ++v) line += std::to_string(random() % 1000) + " ";
        glyph.lines.push_back(line);
      }
      glyphs.push_back(glyph);
    }
    std::vector<int> needed;
    // Takes about a third of the glyphs, asking for the code itself or the one after it. The
    // latter may be absent from the file or belong to the next glyph, which creates both unknown
    // codes and duplicates. The list stays in ascending order, as binary_search needs.
    for (const TestGlyph &g : glyphs)
      if (random() % 3 == 0) needed.push_back(g.code + static_cast<int>(random() % 2));
    needed.push_back(9633);
    int n = static_cast<int>(needed.size());
    remove_duplicate_ints(needed.data(), &n);
    needed.resize(static_cast<size_t>(n));
    ASSERT_EQ(read_font(font_file_text(glyphs), needed), 0);
    const stroke_font_data &f = fonts[count - 1];
    ASSERT_EQ(f.nindexStartPerSymbol, f.nSymbols + 1);
    ASSERT_EQ(f.npointStartPerSymbol, f.nSymbols + 1);
    // The last start points at the closing 0 of fontIndices, so the last glyph's run can be
    // measured like any other.
    EXPECT_EQ(f.indexStartPerSymbol[f.nSymbols], f.nfontIndices - 1);
    EXPECT_EQ(f.fontIndices[f.nfontIndices - 1], 0);
    EXPECT_EQ(f.pointStartPerSymbol[f.nSymbols], f.nfontPoints);
    // Moves forward only, so the loaded glyphs must keep the file's order. A glyph out of order
    // would run next to the end and fail the assertion.
    size_t next = 0;
    for (int i = 0; i < f.nSymbols; ++i) {
      // The glyph is the file's glyph of that code, needed, with polylines.
      while (next < glyphs.size() && glyphs[next].code != f.symbolCodes[i]) ++next;
      ASSERT_LT(next, glyphs.size());
      const TestGlyph &g = glyphs[next];
      ASSERT_FALSE(g.lines.empty());
      EXPECT_TRUE(std::binary_search(needed.begin(), needed.end(), g.code));
      EXPECT_EQ(f.fontIndices[f.indexStartPerSymbol[i]], 0);
      const int lines = f.indexStartPerSymbol[i + 1] - f.indexStartPerSymbol[i] - 1;
      ASSERT_EQ(lines, static_cast<int>(g.lines.size()));
      int values = 0;
      for (int l = 0; l < lines; ++l) {
        // The sum runs over the whole glyph: lines of 4 and 6 values give the entries 2 and 5.
        values += static_cast<int>(std::count(g.lines[l].begin(), g.lines[l].end(), ' '));
        EXPECT_EQ(f.fontIndices[f.indexStartPerSymbol[i] + 1 + l], values / 2);
      }
      EXPECT_EQ(f.pointStartPerSymbol[i + 1] - f.pointStartPerSymbol[i], values);
    }
    // The opposite direction: each needed code that has a glyph with polylines must have been
    // loaded, and no other needed code may be.
    for (int code : needed) {
      const auto at = std::find_if(glyphs.begin(), glyphs.end(),
                                   [code](const TestGlyph &g) { return g.code == code; });
      const bool loadable = at != glyphs.end() && !at->lines.empty();
      EXPECT_EQ(loadable, std::binary_search(f.symbolCodes, f.symbolCodes + f.nSymbols, code))
          << "round " << round << " code " << code;
    }
  }
}

TEST_F(FontFiles, ShippedFontsHoldTheRepertoire) {
  std::vector<int> needed;
  for (int c = 32; c <= 126; ++c) needed.push_back(c);
  for (int c = 0xA0; c <= 0xFF; ++c) needed.push_back(c);
  // The upper half of the translator's character codes, converted to Unicode. Some results fall in
  // the range added above, so duplicates have to go before n can be compared with the number of
  // loaded glyphs.
  for (int code = 128; code < 256; ++code) {
    uint16_t point = 0;
    gco_char_to_unicode(code, &point);
    needed.push_back(point);
  }
  int n = static_cast<int>(needed.size());
  remove_duplicate_ints(needed.data(), &n);
  needed.resize(static_cast<size_t>(n));
  for (const char *name :
       {"font_monospace821BT.txt", "font_gulim.txt", "font_minglui.txt", "font_mincho.txt"}) {
    // The file's text is copied to font.txt and read as font -5 whichever language it serves,
    // which tests its contents apart from the font list.
    ASSERT_EQ(read_font(read(kit_stroke_data_dir() + name), needed), 0) << name;
    const stroke_font_data &f = fonts[count - 1];
    EXPECT_EQ(f.nSymbols, n) << name;
  }
}

} // namespace
