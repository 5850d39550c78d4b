// The printer family and the XML element writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rk_shell.h"
#include "translator/shell/shell_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

using MessagesTest = ShellTest;

// Sends messages through the printers and compares the whole progress file, or the captured
// console output, with the expected text. What a printer writes depends on shared globals: a
// switch for each kind of message, the classified form, the XML section state and the progress bar
// mode. Each test therefore sets these before it prints, and opens the progress file first where
// output is expected there. As the file keeps growing, tests either add to the expected text or
// compare from a remembered start.
TEST_F(MessagesTest, RawFormWritesTheMessageAsGiven) {
  open_progress();
  EXPECT_EQ(log_error("ERROR : value %d\n", 5), 1);
  EXPECT_EQ(log_info("INFO : dropped while off\n"), 0);
  info_switch = 1;
  EXPECT_EQ(log_info("plain %s\n", "line"), 1);
  EXPECT_EQ(progress_text(), "ERROR : value 5\nplain line\n");
}

TEST_F(MessagesTest, NothingWithoutFileOrFormat) {
  // The result is the value of the printer's switch, so 1 does not mean that anything was written.
  EXPECT_EQ(log_error("ERROR: %d\n", 1), 1); // no progress file: nothing, switch value
  open_progress();
  const char *none = nullptr;
  EXPECT_EQ(log_warn(none), 1);
  error_switch = 0;
  EXPECT_EQ(log_error("ERROR: gone\n"), 0);
  EXPECT_EQ(progress_text(), "");
}

TEST_F(MessagesTest, ClassifiedFormReplacesTheRecognisedPrefix) {
  // The reset comes first, or it would undo the switches set after it.
  reset_message_switches();
  info_switch = debug_switch = read_switch = write_switch = 1;
  classify_switch = 1;
  open_progress();
  // Each call is paired with the text it adds. Recognised prefixes are removed one after another,
  // so "<INFO> - Error - nested" keeps just "nested" behind the new label. With nothing left after
  // the prefix, an error or warning writes nothing, while an info line goes out as given.
  std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { log_error("ERROR : value %d\n", 5); }, "ERROR: value 5\n"},
      {[] { log_error("error - lower case %s\n", "too"); }, "ERROR: lower case too\n"},
      {[] { log_error("<INFO> - Error - nested\n"); }, "ERROR: nested\n"},
      {[] { log_error("no prefix\n"); }, "ERROR: no prefix\n"},
      {[] { log_error("ERROR: "); }, ""},
      {[] { log_info("INFO - x\n"); }, "INFO : x\n"},
      {[] { log_info("INFO : "); }, "INFO : "},
      {[] { log_warn("Warning - w\n"); }, "WARN : w\n"},
      {[] { log_warn("WARNING FAIL"); }, ""},
      {[] { log_debug("<DIM> - d\n"); }, "DEBUG: d\n"},
      {[] { log_read("<FEAT> - r\n"); }, "READ : r\n"},
      {[] { log_write("INFO : w\n"); }, "WRITE: w\n"},
      {[] { log_footer("f\n"); }, "FTR  : f\n"},
      {[] { log_header("h\n"); }, "HDR : h\n"},
      {[] { log_options("|a|b|c|\n"); }, "OPTS : |a|b|c|\n"},
  };
  std::string expected;
  for (auto &[print, text] : cases) {
    print();
    expected += text;
    EXPECT_EQ(progress_text(), expected);
  }
}

TEST_F(MessagesTest, XmlElementsForEveryPrinter) {
  reset_message_switches();
  info_switch = debug_switch = read_switch = write_switch = 1;
  open_progress(true);
  std::string head = "<?xml version=\"1.0\" ?>\n<rk_progress>\n";
  EXPECT_EQ(progress_text(), head);
  log_error("ERROR : value %d\n", 5);
  // Info lines need an open section and are dropped here, whereas errors and warnings are written
  // outside one too.
  log_info("INFO : outside any section\n");
  log_warn("WARN - careful\n");
  open_read_leg_element("Reader", "1.0");
  log_info("\nINFO : inside\n");
  // With no text after the prefix there is no element: the raw text goes out without a newline,
  // and the next element follows on the same line.
  log_info("INFO : ");
  log_debug("DEBUG: d & e\n");
  log_read("r\n");
  log_write("INFO : w\n");
  log_footer("foot\n");
  close_read_leg_element();
  classify_switch = 1; // XML wins for these printers
  log_error("Error - %s\n", "both");
  EXPECT_EQ(progress_text(), head +
                                 "<rk_error> value 5 </rk_error>\n"
                                 "<rk_warn> careful </rk_warn>\n"
                                 "<rk_read_leg Name=\"Reader\" Version=\"1.0\">\n"
                                 "<rk_info> inside </rk_info>\n"
                                 "INFO : "
                                 "<rk_debug> d &amp; e </rk_debug>\n"
                                 "<rk_read> r </rk_read>\n"
                                 "<rk_write> w </rk_write>\n"
                                 "<rk_footer> foot </rk_footer>\n"
                                 "</rk_read_leg>\n"
                                 "<rk_error> both </rk_error>\n");
}

TEST_F(MessagesTest, ElementWriterEscapesAndConverts) {
  open_progress(true);
  long start = ftell(progress_file);
  // The text is set between blanks, but the closing blank is missing when its last character was
  // escaped, as in the second and sixth cases. A newline at the end is dropped, and an empty text
  // writes no element.
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"a<b", "<rk_t> a&lt;b </rk_t>\n"},
      {"ab<\n", "<rk_t> ab&lt;</rk_t>\n"},
      {"\n", "<rk_t>  </rk_t>\n"},
      {"", ""},
      {"\"q\" & 'a' > b", "<rk_t> &quot;q&quot; &amp; &apos;a&apos; &gt; b </rk_t>\n"},
      {"caf\xe9 <x>", "<rk_t> caf\xc3\xa9 &lt;x&gt;</rk_t>\n"},
      {"del\x7f", "<rk_t> del\x7f </rk_t>\n"},
      {"tab\there", "<rk_t> tab\there </rk_t>\n"},
  };
  std::string expected = read(progress_path).substr(0, static_cast<size_t>(start));
  for (const Case &c : cases) {
    // The writer changes the text it is given, so it gets a copy that can be written to.
    std::string text = c.text;
    write_xml_element("t", text.data());
    expected += c.expected;
    ASSERT_EQ(progress_text(), expected) << c.text;
  }
}

TEST_F(MessagesTest, ControlCharacterBecomesBlankWithConsoleLine) {
  open_progress(true);
  std::string text = "a\x01z";
  CaptureStdout();
  write_xml_element("t", text.data());
  // The console line still shows the control character, so it is printed before the blank replaces
  // it in the caller's buffer.
  EXPECT_EQ(GetCapturedStdout(), "Invalid character code \"1\" found in a\x01z\n");
  EXPECT_EQ(text, "a z");
  EXPECT_NE(progress_text().find("<rk_t> a z </rk_t>\n"), std::string::npos);
}

TEST_F(MessagesTest, Latin1ToUtf8) {
  // A byte from 0x80 up becomes two: 0xe9 gives 0xc0 + 3 and 0x80 + 0x29, that is c3 a9. Lower
  // bytes, 0x7f among them, stay as they are.
  char *converted = latin1_to_utf8("\xe9\xff\x41\x7f");
  EXPECT_STREQ(converted, "\xc3\xa9\xc3\xbf\x41\x7f");
  free(converted);
  EXPECT_EQ(latin1_to_utf8(nullptr), nullptr);
}

TEST_F(MessagesTest, ConsolePrinter) {
  const char *empty = "";
  CaptureStdout();
  EXPECT_EQ(print_console("x=%d\n", 3), 1);
  // An empty format makes vprintf return 0, which is reported as an error.
  print_console(empty);
  screen_print_switch = 0;
  EXPECT_EQ(print_console("hidden\n"), 0);
  EXPECT_EQ(GetCapturedStdout(), "x=3\nERROR: using vprintf, return val 0\n");
}

TEST_F(MessagesTest, ProgressBarMarkers) {
  open_progress();
  struct Case {
    int mode;
    const char *expected;
    int final_mode;
  } cases[] = {
      {11, "RK_Translation_Read\n", 12},
      {21, "RK_Translation_Write\n", 22},
      {1, "RK_Translation_Read\nRK_Translation_Write\n", 3},
      {0, "", 0},
  };
  for (const Case &c : cases) {
    progress_bar_mode = c.mode;
    // The markers go to standard error even with both printers switched off. Each call is made
    // twice, because the mode moves on after the first marker (11 to 12, 21 to 22) and the second
    // call must stay silent.
    read_switch = write_switch = 0;
    CaptureStderr();
    log_read("r\n");
    log_read("r\n");
    log_write("w\n");
    log_write("w\n");
    EXPECT_EQ(GetCapturedStderr(), c.expected) << c.mode;
    EXPECT_EQ(progress_bar_mode, c.final_mode);
  }
  EXPECT_EQ(progress_text(), "");
}

TEST_F(MessagesTest, OptionLinesInXml) {
  open_progress(true);
  size_t start = progress_text().size();
  log_options("| name |%-7g| desc |\n", 2.5); // outside a section: nothing
  xml_section_state = 3;
  // The fields between the bars become name, value and description. 2.5 is padded to seven
  // characters, and the blanks around the field are kept, so five blanks follow it. The
  // description loses one blank at its end.
  log_options("| name | %-7g | desc |\n", 2.5);
  log_options("|a&b|%s|\n", "v<1>");
  // A line without bars falls back to an info element.
  log_options("no fields %d\n", 4);
  log_options("| x | y | d\xe9sc\x02 |\n");
  CaptureStdout();
  log_options("| x | y | d\xe9s\x02 |\n");
  // The byte 0xe9 is reported as a signed char, 233 - 256 = -23. In option lines it becomes a
  // blank and is not converted to UTF-8.
  EXPECT_EQ(GetCapturedStdout(),
            "Invalid character code \"-23\" found\nInvalid character code \"2\" found\n");
  EXPECT_EQ(progress_text().substr(start),
            "<rk_opt Name=\" name \" Description=\" desc\"> 2.5     </rk_opt>\n"
            "<rk_opt Name=\"a&amp;b\" >v&lt;1&gt;</rk_opt>\n"
            "<rk_info> no fields 4 </rk_info>\n"
            "<rk_opt Name=\" x \" Description=\" d sc \"> y </rk_opt>\n"
            "<rk_opt Name=\" x \" Description=\" d s \"> y </rk_opt>\n");
}

TEST_F(MessagesTest, HeaderPrinterElementDependsOnSection) {
  open_progress(true);
  size_t start = progress_text().size();
  log_header("outside\n");
  xml_section_state = 1;
  log_header("inside\n");
  const char *empty = "";
  log_header(empty);
  EXPECT_EQ(progress_text().substr(start),
            "<rk_info> outside </rk_info>\n<rk_head> inside </rk_head>\n");
}

TEST_F(MessagesTest, ClassifiedTextInXmlFileStaysWellFormed) {
  classify_switch = 1;
  open_progress(true);
  size_t start = progress_text().size();
  log_header("a < b & c\n");
  info_switch = 1;
  xml_section_state = 1;
  // Nothing follows the prefix, so the text is written as it stands, without an element but with
  // its angle brackets escaped.
  log_info("<INFO> - ");
  EXPECT_EQ(progress_text().substr(start), "HDR : a &lt; b &amp; c\n&lt;INFO&gt; - ");
}
