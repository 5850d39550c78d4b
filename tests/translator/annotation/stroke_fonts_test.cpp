// The stroke font state: the font file list, the needed characters of a
// block, the loaded glyphs and the choice of a font by name or id.
#include <limits.h>
#include <unistd.h>

#include <algorithm>

#include "gco_fixtures.h"
#include "stroke_test_support.h"

namespace {

// Fills a block with annotations, optionally names a map file, calls load_stroke_font_data and
// then looks at the global results: the file list, the loaded fonts and the default id. The map
// must be set before the load, as a load works from the map named at that moment.
class StrokeFonts : public StrokeTest {
 protected:
  void TearDown() override {
    free_gco_block(&b);
    StrokeTest::TearDown();
  }
  // The global owns a heap string, so the old one is freed and a strdup copy takes its place.
  void use_map(const std::string &text) {
    std::free(stroke_font_map_file);
    stroke_font_map_file = strdup(write("font_map.txt", text).c_str());
  }
  // Returns the record's index in b.slots, which a test needs to change its header later.
  int add(gco_dimension2 *d) { return gco_fixture_add(&b, 37, d); }
  std::vector<std::pair<int, std::string>> file_list() const {
    std::vector<std::pair<int, std::string>> out;
    for (int i = 0; i < nfontFiles; ++i)
      out.emplace_back(stroke_font_files[i].font_id, stroke_font_files[i].path);
    return out;
  }
  // The codes loaded for a font id (empty when it is not loaded).
  std::vector<int> loaded(int font_id) const {
    // The two pointers select the vector's range constructor, so the codes are copied and stay
    // usable after a later load.
    for (int i = 0; i < nfonts; ++i)
      if (stroke_fonts[i].font_id == font_id)
        return {stroke_fonts[i].symbolCodes,
                stroke_fonts[i].symbolCodes + stroke_fonts[i].nSymbols};
    return {};
  }
  gco_block b{};
};

TEST_F(StrokeFonts, WithoutAMapTheFourBuiltInFilesAndDefaultFontOne) {
  load_stroke_font_data(&b);
  const std::string dir = kit_stroke_data_dir();
  EXPECT_EQ(file_list(),
            (std::vector<std::pair<int, std::string>>{{-2, dir + "font_gulim.txt"},
                                                      {-3, dir + "font_minglui.txt"},
                                                      {-4, dir + "font_mincho.txt"},
                                                      {-5, dir + "font_monospace821BT.txt"}}));
  // 1 is none of the four font ids. It stands for a default that no map entry has set.
  EXPECT_EQ(stroke_default_font_id(), 1);
  EXPECT_EQ(nfonts, 0) << "no annotation, nothing read";
}

TEST_F(StrokeFonts, TheFirstMapEntryOfAFontIdNamesItsFile) {
  // Both lines lead to -3. The first has no file name and takes the built-in file, so mydata.txt
  // on the second has no effect.
  use_map("SICH CHINESE\nKAITI CHINESE mydata.txt\n");
  load_stroke_font_data(&b);
  EXPECT_EQ(
      file_list(),
      (std::vector<std::pair<int, std::string>>{{-3, kit_stroke_data_dir() + "font_minglui.txt"}}));
  // The new load replaces the list instead of adding to it, and the DEFAULT line brings in the
  // Japanese file like any other entry.
  use_map("MONO ENGLISH\nDEFAULT JAPANESE\n");
  load_stroke_font_data(&b);
  EXPECT_EQ(file_list(), (std::vector<std::pair<int, std::string>>{
                             {-5, kit_stroke_data_dir() + "font_monospace821BT.txt"},
                             {-4, kit_stroke_data_dir() + "font_mincho.txt"}}));
  EXPECT_EQ(stroke_default_font_id(), -4);
}

TEST_F(StrokeFonts, OnlyUtf8SubTextsOfAStrokeFontAnnotationAreCollected) {
  // The second sub-text already carries stroke font id -3 but is not UTF-8, so X and Y are not
  // collected.
  add(make_note({make_utf8_stxt("AB", "MONO"), make_stxt(codes_of("XY"), -3, "SICH")}));
  load_stroke_font_data(&b);
  EXPECT_EQ(loaded(-5), (std::vector<int>{65, 66, 9633}));
  EXPECT_TRUE(loaded(-3).empty());
}

TEST_F(StrokeFonts, TranslatorCodesOfAKanjiFontNameGoToJapanese) {
  // Here the font name decides, as id 1 is no stroke font. The codes are converted on the way: 130
  // becomes 0xB0 and 131 becomes 0x2300.
  add(make_note({make_stxt({65, 130, 131}, 1, "KANJI")}));
  load_stroke_font_data(&b);
  EXPECT_EQ(loaded(-4), (std::vector<int>{65, 0xB0, 0x2300, 9633}));
}

TEST_F(StrokeFonts, UnknownNamesAreListedOnceAndUseTheDefaultFont) {
  use_map("KOHG KOREAN\nMONO ENGLISH\n"); // no DEFAULT line: the default is ENGLISH
  // Three sub-texts without a name in two annotations must share one line in the log, while the
  // characters of all four are still collected.
  add(make_note({make_stxt({65}, 1, ""), make_stxt({66}, 1, "")}));
  add(make_note({make_stxt({67}, 1, "Helvetica"), make_stxt({68}, 1, "")}));
  load_stroke_font_data(&b);
  const std::string text = log();
  EXPECT_EQ(occurrences(text, "     :  'No Fontname'\n"), 1) << text;
  EXPECT_EQ(occurrences(text, "     :  'Helvetica'\n"), 1);
  EXPECT_NE(
      text.find("INFO : The following fontnames will be mapped to the default font 'ENGLISH'"),
      std::string::npos);
  EXPECT_EQ(loaded(-5), (std::vector<int>{65, 66, 67, 68, 9633}));
}

TEST_F(StrokeFonts, TheFallbackSquareIsNeededExactlyOnce) {
  debug_switch = 1;
  // The text gives the codes 9633, 32, 65, 32, 9633, and the load adds the square once more. Six
  // codes with three distinct values explain the three removed duplicates.
  add(make_note({make_utf8_stxt("\xE2\x96\xA1 A \xE2\x96\xA1", "MONO")}));
  load_stroke_font_data(&b);
  EXPECT_EQ(loaded(-5), (std::vector<int>{32, 65, 9633}));
  EXPECT_NE(log().find("3 duplicate integers removed"), std::string::npos);
}

// The literal below is split before the letter A because a hex escape takes in every hex digit
// that follows it.
TEST_F(StrokeFonts, CutAndAstralSequencesNeedOnlyTheSquare) {
  // U+1F0A1 (four bytes) would otherwise ask for U+F0A1, a private-use symbol;
  // a sequence cut short by the end of the text reads nothing beyond it.
  add(
      make_note({make_utf8_stxt("\xF0\x9F\x82\xA1"
                                "A\xE2\x8C",
                                "MONO")}));
  load_stroke_font_data(&b);
  // The A between the two rejected sequences is kept, so decoding picks up again right after the
  // four-byte character.
  EXPECT_EQ(loaded(-5), (std::vector<int>{65, 9633}));
}

TEST_F(StrokeFonts, FontNamesMatchMapNamesAsPrefixesEitherWay) {
  use_map("DEFAULT KOREAN\nSICHUAN CHINESE\nMONO ENGLISH\n");
  load_stroke_font_data(&b);
  // "sich" is the start of SICHUAN, and SICHUAN is the start of "SICHUAN_SONG"; case does not
  // matter. The empty name would be a prefix of everything, yet it must give -1 like an unknown
  // name.
  const struct {
    const char *name;
    int id;
  } cases[] = {{"sich", -3},      {"SICHUAN_SONG", -3}, {"DEF", -2},
               {"MONOSPACE", -5}, {"TIMES", -1},        {"", -1}};
  for (const auto &c : cases) {
    gco_dim2_stxt *s = make_stxt({65}, 1, c.name);
    EXPECT_EQ(map_font_name_to_font_id(s), c.id) << c.name;
    free_dimension2_stxt(&s);
  }
}

TEST_F(StrokeFonts, FontNamesWithoutAMapByTheirPrefixes) {
  load_stroke_font_data(&b);
  // Names may be longer than the known prefix, as KAITI_GB shows. An unknown name gives 1, the
  // default id that holds without a map, and an error message.
  const struct {
    const char *name;
    int id;
  } cases[] = {{"KOHG", -2},     {"chinese", -3}, {"KAITI_GB", -3}, {"SICH", -3},
               {"FANGSONG", -3}, {"KANJI", -4},   {"MONO", -5},     {"Arial", 1}};
  for (const auto &c : cases) {
    gco_dim2_stxt *s = make_stxt({65}, 1, c.name);
    EXPECT_EQ(map_font_name_to_font_id(s), c.id) << c.name;
    free_dimension2_stxt(&s);
  }
  EXPECT_NE(log().find("ERROR: Font name 'Arial' unsupported - using default font\n"),
            std::string::npos);
}

TEST_F(StrokeFonts, DefaultFontWithoutADefaultEntry) {
  load_stroke_font_data(&b);
  char name[64];
  int id = 0;
  EXPECT_EQ(stroke_default_font_id(), 1);
  // The call does more than report: it also stores -5 as the default, which the second query of
  // stroke_default_font_id shows.
  get_default_stroke_font(name, id);
  EXPECT_STREQ(name, "ENGLISH");
  EXPECT_EQ(id, -5);
  EXPECT_EQ(stroke_default_font_id(), -5);
  EXPECT_NE(log().find("ERROR: Default font id mis-match ! (1 -1)\n"), std::string::npos);
}

TEST_F(StrokeFonts, AFontThatIsNotLoadedFallsToTheDefaultEntry) {
  use_map("KOHG KOREAN\nDEFAULT ENGLISH\n");
  add(make_note({make_utf8_stxt("A", "MONO")}));
  load_stroke_font_data(&b);
  ASSERT_EQ(nfonts, 1);
  // -5 is the one loaded font. -2 is in the map but no text needed it, and 7 is unknown, so both
  // end at the DEFAULT entry's font, index 0.
  EXPECT_EQ(find_stroke_font_index(-5), 0);
  EXPECT_EQ(find_stroke_font_index(-2), 0);
  EXPECT_EQ(find_stroke_font_index(7), 0);
}

TEST_F(StrokeFonts, EachStrokingPassReadsOnlyItsOwnCharacters) {
  const int first = add(make_note({make_utf8_stxt("AB", "MONO")}));
  load_stroke_font_data(&b);
  EXPECT_EQ(loaded(-5), (std::vector<int>{65, 66, 9633}));
  // This mark takes the first annotation out of the next load, which leaves C and the square.
  b.slots[first].header->mark = 'n';
  add(make_note({make_utf8_stxt("C", "MONO")}));
  load_stroke_font_data(&b);
  EXPECT_EQ(loaded(-5), (std::vector<int>{67, 9633}))
      << "the earlier block's A and B are not read again";
  EXPECT_EQ(nfonts, 1);
}

TEST_F(StrokeFonts, WithoutRkInstTheDataBesideTheProgram) {
  unsetenv("RK_INST");
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // Stops on a failed readlink, whose -1 would become a huge length in the conversion below.
  ASSERT_GT(n, 0);
  // readlink writes no terminating zero, so the string is built with the returned length.
  std::string dir(self, static_cast<size_t>(n));
  // Keeps the slash itself, because the data path is appended without one.
  dir.erase(dir.rfind('/') + 1);
  EXPECT_EQ(stroke_data_directory(), dir + "data/stroked_data/");
  load_stroke_font_data(&b);
  EXPECT_NE(log().find("ERROR : RK_INST not set\n"), std::string::npos);
  ASSERT_GT(nfontFiles, 0);
  EXPECT_EQ(std::string(stroke_font_files[0].path), dir + "data/stroked_data/font_gulim.txt");
}

} // namespace
