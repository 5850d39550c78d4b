// Option words: the three passes of the parser, value rules and their
// messages, kept settings, the option file and the splitting of option texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_fixture.h"

namespace {

// Feeds option words to the parser and checks what they leave in the global settings, the switches
// and the printed messages. A parse starts by restoring the defaults, apart from the kept settings
// and the XML mode, so a test can parse several times and look at the latest result. A second
// group of tests covers where such words come from: an option file, looked for in several places,
// and plain text cut at blanks. Both of these collect their words in a list that the test has to
// free.
class OptionsTest : public ShellTest {
 protected:
  void TearDown() override {
    reset_translator_options();
    kept_options = rk_kept_settings{};
    ShellTest::TearDown();
  }

  // Parses "quenby_qx in out" followed by the given words; returns what the
  // parser printed on standard output.
  std::string parse(const std::vector<std::string> &options) {
    // The strings live in the fixture and not in this function, so that settings read after the
    // call cannot refer to freed text. The next parse replaces them.
    words = {"quenby_qx", "in.CATPart", "out"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    testing::internal::CaptureStdout();
    // The result is stored and not checked, so that tests can look at it themselves.
    result =
        parse_translator_options(static_cast<int>(argv.size()), argv.data(), mask, sizeof mask);
    return testing::internal::GetCapturedStdout();
  }

  std::vector<std::string> words;
  // Starts with text in it, so that a parse which fails to clear the buffer is noticed.
  char mask[RK_MASK_NAME_SIZE] = "left over";
  // Neither of the parser's results, 0 for success and 1 for failure, so a missing parse shows.
  int result = -1;
};

TEST_F(OptionsTest, FewerThanFourWordsParseNothingAndFewerThanTwoFail) {
  std::vector<char *> none{const_cast<char *>("quenby_qx")};
  writer_options.process_comp_id = 1;
  EXPECT_EQ(parse_translator_options(1, none.data(), mask, sizeof mask), 1);
  // The setting is turned off even by a parse that fails for want of words.
  EXPECT_EQ(writer_options.process_comp_id, 0);
  quiet_switch = 1;
  // The three fixed words alone are accepted: there are no options to read, but the defaults are
  // restored all the same.
  parse({});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(quiet_switch, 0); // every parse starts from the defaults
  EXPECT_STREQ(mask, "");
}

TEST_F(OptionsTest, UnitNamesAreNotConsumedButNumbersAre) {
  struct Case {
    std::vector<std::string> words;
    double factor;
    bool info; // "info" after the value reached the progress switches
  };
  // Factors are millimetres per unit, so an inch gives 25.4 and a yard 914.4. The word info after
  // the value shows how far the parser moved on: it has to take effect whether the value was
  // consumed, as 2.5 is, or left to be examined as a word, as mm is.
  const Case cases[] = {{{"units", "mm", "info"}, 1.0, true},
                        {{"UNIT", "inches"}, 25.4, false},
                        {{"units", "2.5", "info"}, 2.5, true},
                        {{"unit", "info"}, 1.0, true}, // invalid: left to be examined
                        {{"units", "yards"}, 914.4, false}};
  for (const Case &c : cases) {
    std::string out = parse(c.words);
    EXPECT_DOUBLE_EQ(general_options.unit_factor, c.factor) << c.words[1];
    EXPECT_EQ(info_switch, c.info ? 1 : 0) << c.words[1];
  }
  // The refused value is itself a valid option, so the same word gives an error and still sets the
  // info switch in the table above.
  EXPECT_EQ(parse({"units", "info"}), "Error - Units value invalid - info\n");
  EXPECT_EQ(confirm_state, 0);
  EXPECT_EQ(parse({"units"}), "Error - Units option specified but no value supplied\n");
  // A missing value sets the confirm state, while an invalid one leaves it at 0.
  EXPECT_EQ(confirm_state, 1);
}

TEST_F(OptionsTest, AConsumedValueIsTestedAsAProgressSwitch) {
  // One word does two jobs: it becomes the file name and also switches the header, errors and
  // options off.
  parse({"progress_file", "noprogress"});
  EXPECT_STREQ(progress_file_name, "noprogress");
  EXPECT_EQ(header_switch, 0);
  EXPECT_EQ(error_switch, 0);
  EXPECT_EQ(options_switch, 0);
  parse({"summary", "info"});
  EXPECT_EQ(header_switch, 1);
  EXPECT_EQ(entity_list_switch, 1);
  EXPECT_EQ(info_switch, 1); // info after summary switches it on again
}

TEST_F(OptionsTest, ValueRulesAndMessages) {
  // The 0 does not turn confirm off; the word sets it to 1 with or without a value.
  parse({"confirm", "0"});
  EXPECT_EQ(general_options.confirm, 1);
  parse({"confirm"});
  EXPECT_EQ(general_options.confirm, 1);
  // Unlike units, max_nerr without a value is passed over silently and keeps its 50.
  EXPECT_EQ(parse({"max_nerr"}), "");
  EXPECT_EQ(general_options.max_errors, 50);
  EXPECT_EQ(confirm_state, 0);
  // A negative number is refused, and the setting stays at -1.
  EXPECT_EQ(parse({"from", "-3"}), "Error - FROM parameter invalid - -3\n");
  EXPECT_EQ(general_options.first_entity, -1);
  parse({"to", "12", "scale", "0.5", "base_layer", "4"});
  EXPECT_EQ(general_options.last_entity, 12);
  EXPECT_DOUBLE_EQ(general_options.scale, 0.5);
  EXPECT_EQ(general_options.base_layer, 4);
  // This message has no newline at its end and leaves the confirm state alone, whereas the missing
  // mask file below sets it.
  EXPECT_EQ(parse({"component"}),
            "COMPONENT command line argument specified with no name - ignored");
  EXPECT_EQ(confirm_state, 0);
  parse({"subassy", "Wheel"});
  EXPECT_EQ(general_options.component_selection, 3);
  EXPECT_STREQ(general_options.component_name, "Wheel");
  parse({"mask", "m.msk"});
  EXPECT_STREQ(mask, "m.msk");
  // The capitals are accepted, and the message goes to standard output.
  EXPECT_EQ(parse({"MASK"}), "MASK option specified with no file defined\n");
  EXPECT_EQ(confirm_state, 1);
  parse({"entity_colour", "255", "0", "7"});
  EXPECT_EQ(general_options.entity_colour[0], 255);
  EXPECT_EQ(general_options.entity_colour[2], 7);
  // The word after analyse is no number, so the tolerance stays at -1 and quiet is still acted on
  // as an option.
  parse({"simplify_solids", "2", "analyse", "quiet"});
  EXPECT_DOUBLE_EQ(general_options.face_simplify_tol, 2.0);
  EXPECT_DOUBLE_EQ(general_options.edge_simplify_tol, 0.2);
  EXPECT_EQ(general_options.quality_analysis, 1);
  EXPECT_DOUBLE_EQ(general_options.analysis_tolerance, -1.0);
  EXPECT_EQ(quiet_switch, 1);
  parse({"append_progress_file", "p.log", "map_font_x", "tag_HOLES"});
  EXPECT_STREQ(progress_file_name, "p.log");
  EXPECT_EQ(append_progress_switch, 1);
  EXPECT_EQ(general_options.font_mapping, 1);
  EXPECT_EQ(general_options.hole_tagging, 1);
  parse({"surf_check_tol", "info"}); // the value is taken and examined again
  EXPECT_EQ(info_switch, 1);
}

// The parser does not stop at the first table that knows a word. Here mprops has to reach the
// general, reader and writer settings in one pass; ending the search early would leave some of
// them unset.
TEST_F(OptionsTest, WordsOfTwoTablesActInBoth) {
  parse({"write_stroked_pmi", "mprops"});
  EXPECT_EQ(general_options.stroke_pmi, 1);
  EXPECT_EQ(writer_options.write_pmi, 1);
  EXPECT_EQ(general_options.mass_props_print, 11295);
  EXPECT_EQ(reader_options.mprops, 1);
  EXPECT_EQ(writer_options.mass_property_data, 1);
  parse({"struct_read"});
  EXPECT_EQ(general_options.catproduct, 1);
  EXPECT_EQ(reader_options.no_solids, 1);
}

TEST_F(OptionsTest, ReaderWordsIgnoreCaseExceptWhereExact) {
  parse({"READ_PMI", "Use_Part_Number", "fsol_vertex_normals", "rd_assy_depth", "3"});
  EXPECT_EQ(reader_options.no_pmi, 0);
  // This word is compared exactly, so the mixed-case form is ignored, while READ_PMI in the same
  // parse is accepted. The lower-case form below does set it.
  EXPECT_EQ(reader_options.part_number_names, 0);
  EXPECT_EQ(reader_options.vertex_normals, 1);
  EXPECT_EQ(reader_options.assembly_read_depth, 3);
  parse({"use_part_number", "RD_ASSY_LITE"});
  EXPECT_EQ(reader_options.part_number_names, 1);
  // Another exact word: in capitals it has no effect.
  EXPECT_EQ(reader_options.assembly_lite_read, 0);
}

TEST_F(OptionsTest, WriterValuesAreExaminedAgainAndSomeSettingsAreKept) {
  parse({"source_file_attr", "2", "process_comp_id", "use_part_names", "comp_id_attr_name",
         "no_fixup"});
  EXPECT_EQ(writer_options.source_file_attribute, 2);
  EXPECT_EQ(writer_options.process_comp_id, 0); // every parse ends with it off
  // The attribute takes the word as its name, and the same word is then examined again, which is
  // why the fixup mode changes too.
  EXPECT_STREQ(writer_options.comp_id_attribute, "no_fixup");
  EXPECT_EQ(writer_options.fixup_mode, 1); // the value was a word as well
  EXPECT_EQ(kept_options.use_part_names, 1);
  parse({"heal_data"});
  // No word in this parse mentions part names; the value comes from the first parse. The writer
  // settings checked next are back at their defaults, which shows the difference between the two
  // structures.
  EXPECT_EQ(kept_options.use_part_names, 1);
  EXPECT_EQ(writer_options.fixup_mode, 0);
  EXPECT_EQ(writer_options.comp_id_attribute, nullptr);
  parse({"disable_part_names", "positional_assembly_depth", "4"});
  // A kept setting goes back when a word asks for it.
  EXPECT_EQ(kept_options.use_part_names, 0);
  EXPECT_EQ(kept_options.positional_assembly_depth, 4);
}

TEST_F(OptionsTest, XmlProgressModeSurvivesTheReset) {
  parse({"progress_xml"});
  EXPECT_EQ(xml_progress_switch, 1);
  parse({"quiet"});
  EXPECT_EQ(xml_progress_switch, 1);
  // The opposite word is needed to leave the mode. Ending with it also keeps XML mode from
  // reaching whatever runs next.
  parse({"noprogress_xml"});
  EXPECT_EQ(xml_progress_switch, 0);
}

TEST_F(OptionsTest, ReadOptionsNeedAnExistingInput) {
  open_progress();
  std::string input = write("part.CATPart", "RKC GCO \n");
  std::vector<std::string> owned = {"quenby_qx", input, "out", "disable_solids"};
  std::vector<char *> argv;
  for (std::string &w : owned) argv.push_back(w.data());
  // The results are the other way round from parse_translator_options: 1 means success and 0
  // failure.
  EXPECT_EQ(parse_read_options(4, argv.data()), 1);
  EXPECT_EQ(reader_options.no_solids, 1);
  owned[1] = path("missing.CATPart");
  // Assigning to the string may have moved its buffer, so the old pointer must not be used again.
  argv[1] = owned[1].data();
  EXPECT_EQ(parse_read_options(4, argv.data()), 0);
  EXPECT_EQ(parse_read_options(1, argv.data()), 0);
  EXPECT_EQ(progress_text(), "Input file not found [" + owned[1] + "]\nInput file not specified\n");
}

// ---------------------------------------------------------------------------
// Option file
// ---------------------------------------------------------------------------

std::vector<std::string> all_words(const rk_word_vector &v) {
  // Copies the words into strings, so the result remains usable after the list is freed.
  return std::vector<std::string>(v.words, v.words + v.count);
}

// Reads option files in the test directory. The environment takes part in choosing the file, so it
// is cleared first, and the list of words is freed between reads to keep their results apart.
class OptionFileTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    for (const char *name : {"RK_CFILE", "HOME"}) {
      const char *value = getenv(name);
      // An unset variable is recorded differently from an empty one, because the two are not the
      // same to a later getenv.
      saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
  }
  void TearDown() override {
    rk_words_free(&words);
    ShellTest::TearDown();
  }

  std::vector<std::string> read_from(const std::string &configured) {
    // Allocated on the heap because the call gets the address and may put another string there;
    // whatever comes back is freed here. An empty argument stands for no configured place and is
    // passed as null.
    char *location = configured.empty() ? nullptr : strdup(configured.c_str());
    EXPECT_EQ(read_cfile_options(&location, "bj", &words), 0);
    used = location ? location : "";
    free(location);
    return all_words(words);
  }

  rk_word_vector words;
  std::string used;
};

TEST_F(OptionFileTest, LinesGiveAWordAndTheRestOfTheLine) {
  // The rest of a line is a single value, put in quotes when it contains blanks unless it already
  // has them, so "255 0 0" arrives as one word. A star starts a comment at the head of a line or
  // in place of a value. Carriage returns, outer blanks and empty lines leave nothing behind.
  write("rk_cfile.bj",
        "scale 2.5\n"
        "search_path C:\\My Models\r\n"
        "* comment\n"
        "   quiet   \n"
        "\n"
        "entity_colour 255 0 0\n"
        "label \"a b\"\n"
        "info * not a value\n");
  // Given a directory, the search adds the file name rk_cfile with the suffix passed by read_from,
  // and reports the full path it used.
  EXPECT_EQ(read_from(dir),
            (std::vector<std::string>{"scale", "2.5", "search_path", "\"C:\\My Models\"", "quiet",
                                      "entity_colour", "\"255 0 0\"", "label", "\"a b\"", "info"}));
  EXPECT_EQ(used, path("rk_cfile.bj"));
}

TEST_F(OptionFileTest, TheFirstPlaceThatHasAFileIsUsed) {
  std::string named = write("any_name.txt", "named\n");
  // The blanks after the name are dropped before the file is opened, and the path reported has
  // none.
  EXPECT_EQ(read_from(named + "  "), std::vector<std::string>{"named"});
  EXPECT_EQ(used, named);
  rk_words_free(&words);

  std::string home = dir + "/home";
  std::filesystem::create_directory(home);
  write("home/rk_cfile.bj", "from_home\n");
  setenv("HOME", home.c_str(), 1);
  // The configured place does not exist, so the search goes on to the home directory and does not
  // fail.
  EXPECT_EQ(read_from(dir + "/nowhere"), std::vector<std::string>{"from_home"});
  EXPECT_EQ(used, home + "/rk_cfile.bj");
  rk_words_free(&words);

  write("env.bj", "from_env\n");
  setenv("RK_CFILE", path("env.bj").c_str(), 1);
  // HOME is still set and has a file, so this also shows that RK_CFILE comes before it.
  EXPECT_EQ(read_from(""), std::vector<std::string>{"from_env"});
  rk_words_free(&words);

  unsetenv("RK_CFILE");
  unsetenv("HOME");
  // The directory has files but none called rk_cfile.bj. Finding nothing is no error: the call
  // still returns 0, with an empty list and an empty location.
  EXPECT_EQ(read_from(dir + "/"), std::vector<std::string>{});
  EXPECT_EQ(used, "");
}

TEST(OptionWords, RunsOfPrintableCharactersAreWords) {
  rk_word_vector words;
  split_option_words("no_fixup  heal_data", &words);
  // The second call adds to the list and does not replace it. Control characters and bytes above
  // ASCII separate words just as blanks do. The literal is broken after \x01 because the b would
  // otherwise be read as another hexadecimal digit.
  split_option_words(
      "\ta\x01"
      "b \xC3\xA9z",
      &words);
  EXPECT_EQ(all_words(words), (std::vector<std::string>{"no_fixup", "heal_data", "a", "b", "z"}));
  rk_words_free(&words);
}

} // namespace
