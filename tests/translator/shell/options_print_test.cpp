// The table of selected and default options in the progress file: the rows
// every conversion shows, the rows option words add, the mask table, the XML
// form read back by xmllint, and the switches that silence it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace {

// Checks the table of options as it is written to the progress file, in text and in XML. The words
// go through the real parser, which fills the global option structures and the mask name; the
// print then reads both, so parsing has to come before printing. Tests call the print through one
// helper that returns just the text it added, and compare rows as whole strings, padding included.
// Settings and the progress file outlive a single print, so tests that print more than once close
// the file in between.
class OptionsPrintTest : public ShellTest {
 protected:
  // The kept settings are cleared separately because they are meant to survive the reset that a
  // parse makes; left alone they would leak into the next test.
  void TearDown() override {
    reset_translator_options();
    kept_options = rk_kept_settings{};
    ShellTest::TearDown();
  }

  // Parses "quenby_qx in out" and the words, as the callback does.
  void parse(std::vector<std::string> options) {
    std::vector<std::string> words = {"quenby_qx", "in.CATPart", "out"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char *> argv;
    // The pointers go into the strings' own buffers, so the list must be complete by now: an
    // insert after this could move the strings and leave argv dangling.
    for (std::string &word : words) argv.push_back(word.data());
    // Capturing keeps the parser's messages out of the test log; they are dropped here because
    // this fixture looks at the print alone.
    testing::internal::CaptureStdout();
    ASSERT_EQ(
        parse_translator_options(static_cast<int>(argv.size()), argv.data(), mask, sizeof mask), 0);
    testing::internal::GetCapturedStdout();
  }

  // The print of the words in text form.
  std::string print(const std::vector<std::string> &options, bool xml = false) {
    parse(options);
    open_progress(xml);
    // What opening the file has already written ends at this offset. Cutting there makes the
    // result begin with the first character of the print, which the XML test relies on.
    const long start = ftell(progress_file);
    print_translator_options(mask);
    return progress_text().substr(static_cast<size_t>(start));
  }

  // Puts the newline back that getline removes, so that a line can be compared with a full row. It
  // also means that no element is empty, and row_names can read line[0] without a check.
  static std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line + "\n");
    return out;
  }

  // The names of the rows of a text print, without the column heads and the
  // rows that continue a description.
  static std::multiset<std::string> row_names(const std::string &text) {
    // A multiset, because a name can stand in more than one row: with read_pmi and read_views
    // there are two rows named read_hidden_, one for views and one for captures.
    std::multiset<std::string> names;
    for (const std::string &line : lines(text)) {
      // Rules begin with '+' and fail the first test. A row whose name column is 15 blanks carries
      // on the description above it and is no option of its own.
      if (line[0] != '|' || line.rfind("|               |", 0) == 0 ||
          line.rfind("| Option ", 0) == 0 || line.rfind("|     Print", 0) == 0)
        continue;
      std::string name = line.substr(1, line.find('|', 1) - 1);
      // Dropping the one leading blank makes the index of the last non-blank equal to the length
      // of the name. For " fixup         " that index is 5, and substr(1, 5) gives "fixup".
      names.insert(name.substr(1, name.find_last_not_of(' ')));
    }
    return names;
  }

  // Filled by parse and handed to the print, which takes the mask file name from here and not from
  // the option structures.
  char mask[RK_MASK_NAME_SIZE] = "";
};

TEST_F(OptionsPrintTest, TheDefaultsShowTheAlwaysShownRows) {
  std::string text = print({});
  const char *const head =
      "\n"
      "+-----------------------------------------------------------------------+\n"
      "|     Print of Selected and Default Options                             |\n"
      "+-----------------------------------------------------------------------+\n"
      "| Option        | Value              | Description                      |\n"
      "+---------------+--------------------+----------------------------------+\n";
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  // The system information belongs to the same print and comes ahead of the table, which is why
  // the head is searched for and not expected at position 0.
  EXPECT_NE(text.substr(0, at).find("System Information"), std::string::npos);
  // The last 75 characters are the closing rule of 73 and two newlines, so nothing may follow the
  // blank line.
  EXPECT_EQ(text.substr(text.size() - 75),
            "+---------------+--------------------+----------------------------------+\n\n");
  for (const char *row : {
           "| concat_assy   | OFF                | Top-level name as name prefix    |\n",
           "| delete_parts  | OFF                | Use pre-existing assembly parts  |\n",
           "| create_       | OFF                | Create material                  |\n",
           "| disable_face_colours | OFF                | Read individual face colours     |\n",
           "| fixup         | ON                 | solid fixup phase on             |\n",
           // A description's own spacing is kept where it is cut.
           "| zoomable_pmi  | ON                 | Flat to screen PMI zoomable      |\n"
           "|               |                    | p->c                             |\n",
           "| disable_pmi   | ON                 | Dont read PMI                    |\n",
       })
    EXPECT_NE(text.find(row), std::string::npos) << row << text;
  // Annotations are not read by default, so neither are their views.
  for (const char *absent : {"| read_views", "| read_captures", "| mask ", "+-Mask-Entity"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // A row whose name fits its column lines up with the rules.
  for (const std::string &line : lines(text)) {
    // The second bar is at index 16 when the name fits its 15 characters. A longer one such as
    // disable_face_colours is not cut but pushes the bars to the right, so its row is left out of
    // the width check.
    if (line[0] == '|' && line.find('|', 1) == 16) {
      // 73 characters as in the rules, and the newline that lines() puts back.
      EXPECT_EQ(line.size(), 74u) << line;
    }
  }
}

TEST_F(OptionsPrintTest, OptionWordsAddTheirRows) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> rows; // each found in the print
  };
  // The mask name takes the value and description columns together: 21 characters of name and 32
  // blanks fill 53, which keeps the row at 73. Its '%' must come out unchanged, as it would not if
  // the name were used as a format. Rows given without their end leave the description unchecked.
  const Case cases[] = {
      {{"no_fixup"},
       {"| no_fixup      | ON                 | solid fixup phase off            |\n"}},
      {{"v5_face_fixup"},
       {"| v5 fixup      | ON                 | face fixup phase ON for v5 data  |\n"}},
      {{"v5_fixup"},
       {"| v5 fixup      | ON                 | solid fixup phase ON for v5 data |\n"}},
      {{"units", "inches", "max_nerr", "12"},
       {"| units         | 25.4               |", "| max no. err's | 12                 |"}},
      {{"concat_assy", "delete_parts"},
       {"| concat_assy   | ON                 |",
        "| delete_parts  | ON                 | Delete existing assembly parts   |\n"}},
      {{"mask", "/masks/100% kinds.msk"},
       {"| mask          | /masks/100% kinds.msk" + std::string(32, ' ') + " |\n"}},
      {{"read_pmi", "read_views"},
       {"| read_views    | On                 |", "| read_captures | On                 |",
        "| read_hidden_  | Off                | views ",
        "| read_hidden_  | On                 | captures "}},
      {{"simplify_faces_mirqe", "0.5"},
       {"| simplify_faces| ON                 | Simplify Psurf->Srev & Tcyl      |\n"}},
      // A long description continues on rows of its own.
      {{"map_figures"},
       {"| Figure mapping| ON                 | Figures of the source system are |\n"
        "|               |                    | mapped to the figures of the     |\n"}},
  };
  for (const Case &c : cases) {
    std::string text = print(c.words);
    for (const std::string &row : c.rows)
      EXPECT_NE(text.find(row), std::string::npos) << c.words[0] << ": " << row << "\n" << text;
    // Closing and removing the file gives the next case an empty one, so a row left by an earlier
    // case cannot satisfy a later search.
    close_progress_file();
    std::remove(progress_path.c_str());
  }
}

// The print changes a setting as well as writing: it turns multi-body expansion off. Both values
// of the switch are tried because this must happen even when the table is silenced, so an early
// return for the switch may not skip it.
TEST_F(OptionsPrintTest, PrintingPartExpansionLeavesMultiBodyExpansionOff) {
  for (int options : {1, 0}) {
    parse({"multi_body"});
    // Set after the parse, which starts from the defaults and would overwrite it; the same goes
    // for the switch below.
    writer_options.multi_body_expansion = 1;
    options_switch = options;
    open_progress();
    print_translator_options(mask);
    EXPECT_EQ(writer_options.multi_body_expansion, 0) << options;
    close_progress_file();
  }
}

TEST_F(OptionsPrintTest, NothingIsWrittenWithTheSwitchOffOrWithoutAProgressFile) {
  for (bool xml : {false, true}) {
    parse({"nooptions"});
    open_progress(xml);
    // Taken after opening, since the file may already hold text of its own, so the comparison
    // covers the print alone.
    std::string before = progress_text();
    print_translator_options(mask);
    EXPECT_EQ(progress_text(), before) << xml;
    close_progress_file();
  }
  parse({});
  print_translator_options(mask); // no progress file: no crash, nothing to write to
}

TEST_F(OptionsPrintTest, TheXmlFormIsOneElementWithARowPerOption) {
  // The words are chosen for their rows: a mask name with characters that XML reserves, max_nerr
  // for the apostrophe in its row name, and map_figures for a description that needs several text
  // rows.
  const std::vector<std::string> words = {"mask", "a<b>&\"c\".msk", "print_mask", "max_nerr",
                                          "7",    "map_figures",    "read_pmi"};
  // The text print of the same words serves as the reference for the XML rows, so an option added
  // to one form and not the other fails without a list of names here.
  const std::multiset<std::string> text_names = row_names(print(words));
  close_progress_file();
  std::remove(progress_path.c_str());

  std::string xml = print(words, true);
  EXPECT_EQ(xml.rfind("<rk_options Description=\"Print of Selected and Default Options\">\n", 0),
            0u)
      << xml;
  // 14 is the length of the closing tag with its newline; the element must be the last thing
  // printed.
  EXPECT_EQ(xml.substr(xml.size() - 14), "</rk_options>\n");
  EXPECT_EQ(xml_section_state, 0);
  // The mask table's literal lines keep their padding.
  const std::string point = "<rk_opt Name=\" Point         \" Description=\"" +
                            std::string(33, ' ') + "\"> ON" + std::string(17, ' ') + "</rk_opt>\n";
  // The mask element has no Description, and the quotes in its name stay as they are, since XML
  // needs them escaped inside attribute values but not in element text.
  for (const std::string &element :
       {std::string("<rk_opt Name=\" fixup \" Description=\" solid fixup phase on\"> ON "
                    "</rk_opt>\n"),
        std::string("<rk_opt Name=\" mask \" > a&lt;b&gt;&amp;\"c\".msk </rk_opt>\n"), point,
        std::string("Description=\" Figures of the source system are mapped to the")})
    EXPECT_NE(xml.find(element), std::string::npos) << element << "\n" << xml;
  // Every row of the text form is one option element, a long description
  // whole in it.
  std::multiset<std::string> xml_names;
  for (const std::string &line : lines(xml)) {
    if (line.rfind("<rk_opt Name=\"", 0) != 0) continue;
    // The opening text up to the first quote is 14 characters long, so the name runs from there to
    // the next quote.
    std::string name = line.substr(14, line.find('"', 14) - 14);
    // An apostrophe is escaped in the attribute but plain in the text table; without turning it
    // back, "max no. err's" would not match.
    for (size_t at = name.find("&apos;"); at != std::string::npos; at = name.find("&apos;"))
      name.replace(at, 6, "'");
    xml_names.insert(name.substr(1, name.find_last_not_of(' ')));
  }
  // Equal multisets also mean equal counts, so a long description split over several elements
  // would fail.
  EXPECT_EQ(xml_names, text_names);
  // The progress file, closed as the callback closes it, is well-formed.
  fputs("</rk_progress>\n", progress_file);
  close_progress_file();
  // xmllint has to be on the path: the shell returns a nonzero status when it cannot find it, and
  // the test then fails too.
  EXPECT_EQ(std::system(("xmllint --noout " + progress_path).c_str()), 0) << read(progress_path);
}

TEST_F(OptionsPrintTest, TheMaskTableShowsKindsBitsAndLayers) {
  // Curve bits B-spline and NURBS without "any": no plain curve line.
  parse({"print_mask"});
  // The mask settings are changed directly after the parse, which would reset them if it came
  // later.
  mask_options.curves = RK_MASK_BSPLINE | RK_MASK_NURBS;
  mask_options.surfaces = 0;
  mask_options.kinds[RK_MASK_COMP_CRV] = 0;
  mask_options.kinds[RK_MASK_SOLID] = 0;
  open_progress();
  print_mask_table();
  std::string text = progress_text();
  // Strings of several rows also fix the order and show that nothing stands between them: with
  // Bspline curve right after Conic there is no room for a plain curve row.
  for (const char *line :
       {"+-Mask-Entity---+-Mask-State---------+----------------------------------+\n"
        "| Point         | ON                 |                                  |\n",
        "| Conic         | ON                 |                                  |\n"
        "| Bspline curve | ON                 |                                  |\n"
        "| Nurbs curve   | ON                 |                                  |\n"
        "| Comp_crv      | OFF                |                                  |\n"
        "| Surface       | OFF                |                                  |\n"
        "| Face          | ON                 |                                  |\n"
        "| Solid         | OFF                |                                  |\n",
        "| COMP_CRV      | OFF                |                                  |\n"
        "| GROUP         | ON                 |                                  |\n"
        "+---------------+--------------------+----------------------------------+\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // The blank after the capitalised name keeps this from matching rows such as "Bspline curve".
  EXPECT_EQ(text.find("| Curve "), std::string::npos);
  EXPECT_EQ(text.find("| Layer"), std::string::npos);
  close_progress_file();
  std::remove(progress_path.c_str());

  parse({"print_mask_layer"});
  mask_options.layers[6] = 0;
  mask_options.layers[1024] = 2;
  open_progress();
  print_mask_table();
  std::vector<std::string> layers;
  for (const std::string &line : lines(progress_text()))
    if (line.rfind("| Layer", 0) == 0) layers.push_back(line);
  // A row holds 25 states in groups of five parted by points, so 41 rows cover the 1025 layers
  // from 0 to 1024.
  ASSERT_EQ(layers.size(), 41u);
  // Layer 6 is the second state of the second group, where the 0 stands.
  EXPECT_EQ(layers[0],
            "| Layer   0- 25 | 1 1 1 1 1.1 0 1 1 1.1 1 1 1 1.1 1 1 1 1.1 1 1 1 1     |\n");
  // This row starts at layer 1000, so its 25th and last state is layer 1024, the one set to 2.
  EXPECT_EQ(layers[40],
            "| Layer 1000-1025 | 1 1 1 1 1.1 1 1 1 1.1 1 1 1 1.1 1 1 1 1.1 1 1 1 2     |\n");
  // The closing rule must follow the last layer row directly.
  EXPECT_NE(progress_text().find(layers[40] + "+---------------+"), std::string::npos);
}

} // namespace
