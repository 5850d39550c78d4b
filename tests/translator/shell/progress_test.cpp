// Progress file name and opening, run header, system line, temporary directory,
// and a whole XML progress file checked by xmllint.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "rk_shell.h"
#include "translator/shell/shell_fixture.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Checks the progress log from the choice of its file name up to a finished XML document. The
// tests set global switches and buffers of the shell, open the log, write through its log and
// header functions, and compare the captured console and the text read back from disk with what
// they expect. Tests of XML output end in closed_and_linted, which needs a CaptureStdout still
// running because it ends that capture itself.
class ProgressTest : public ShellTest {
 protected:
  // Ends the console capture of the test, ends the XML progress file as the
  // per-file callback does, checks it with xmllint and returns its text.
  std::string closed_and_linted() {
    GetCapturedStdout();
    // The end tag must go in before the close, because xmllint rejects a document whose root
    // element is still open.
    fputs("</rk_progress>\n", progress_file);
    close_progress_file();
    // The redirection puts the complaints of xmllint into the pipe, so that a failing check can
    // print them.
    std::string command = "xmllint --noout '" + progress_path + "' 2>&1";
    FILE *lint = popen(command.c_str(), "r");
    EXPECT_NE(lint, nullptr);
    if (!lint) return "";
    char output[4096] = "";
    size_t n = fread(output, 1, sizeof output - 1, lint);
    // The exit status is zero only when xmllint ran and accepted the file, so a machine without
    // xmllint fails here too.
    EXPECT_EQ(pclose(lint), 0) << std::string(output, n) << "\n" << read(progress_path);
    return read(progress_path);
  }
};

TEST_F(ProgressTest, ProgressFileNameFromEnvironment) {
  // A name of more than one character is taken as it stands, with no directory or ending added.
  setenv("RKC_PROG_FILE", "/x/named.log", 1);
  make_progress_file_name();
  EXPECT_STREQ(progress_file_name, "/x/named.log");

  setenv("RKC_PROG_FILE", "y", 1); // one character: not used
  setenv("TEMP", "t", 1);          // one character: passed over
  setenv("TMP", dir.c_str(), 1);
  // Characters 6 and 7 of the code, here "bj", go into the default file name.
  snprintf(program_code, RK_PROGRAM_CODE_SIZE, "RKQNB_bjf3");
  make_progress_file_name();
  EXPECT_EQ(std::string(progress_file_name), dir + "/rkcprogressbj.log");

  // This directory already ends in a slash, and the expected name still has just one between
  // directory and file.
  setenv("RKC_TEMP_DIR", (dir + "/").c_str(), 1);
  // This overwrites the 'j' of "bj" with a control character. The letters are then left out, and
  // an underscore with the process id makes the name instead.
  program_code[7] = '\x01';
  make_progress_file_name();
  EXPECT_EQ(std::string(progress_file_name),
            dir + "/rkcprogress_" + std::to_string(getpid()) + ".log");
  // The fixture does not reset program_code, so a readable code is put back before the last case.
  snprintf(program_code, RK_PROGRAM_CODE_SIZE, "RKQNB_bjf3");

  unsetenv("RKC_PROG_FILE");
  unsetenv("RKC_TEMP_DIR");
  unsetenv("TEMP");
  unsetenv("TMP");
  // With none of the variables set the directory falls back to /tmp.
  make_progress_file_name();
  EXPECT_STREQ(progress_file_name, "/tmp/rkcprogressbj.log");
}

TEST_F(ProgressTest, OpeningCreatingAndAppending) {
  // Append mode wants a file that is already there. The scratch directory has none yet, so the
  // opening fails and says so on the console.
  append_progress_switch = 1;
  CaptureStdout();
  EXPECT_EQ(open_progress_file(), -1);
  EXPECT_EQ(GetCapturedStdout(),
            "Failed To Append Progress File [" + progress_path + "] (dosnt exists)\n");

  append_progress_switch = 0;
  open_progress();
  log_error("first\n");
  close_progress_file();
  // Reopening in append mode must keep the earlier line; an opening that emptied the file would
  // leave only "second".
  append_progress_switch = 1;
  ASSERT_EQ(open_progress_file(), 0);
  log_error("second\n");
  EXPECT_EQ(progress_text(), "first\nsecond\n");

  append_progress_switch = 0;
  // The parent directory does not exist, so the file cannot be created.
  snprintf(progress_file_name, RK_PATH_MAX, "%s/missing/p.log", dir.c_str());
  CaptureStdout();
  EXPECT_EQ(open_progress_file(), -1);
  EXPECT_EQ(GetCapturedStdout(), "Failed To Open New Progress File\nCheck permissions on file [" +
                                     dir + "/missing/p.log]\n");
  // The pointer must be null after a failed opening, because progress_text takes a pointer that is
  // not null for an open file and flushes it.
  EXPECT_EQ(progress_file, nullptr);
}

TEST_F(ProgressTest, TextRunHeader) {
  open_progress();
  const char *kinds[] = {"Catia5 File", "RodoZora File"};
  const char *files[] = {"in.CATPart", "out"};
  CaptureStdout();
  // The fourth text brings its own leading space, which parts it from "RodoZora" in the title. The
  // empty second text adds nothing after "Quenby".
  write_run_header("Quenby", "", "RodoZora", " 20.0.0.0-P5KNN2", "26.3.001", 2, kinds, files);
  std::string console = GetCapturedStdout();
  std::string title = "  * Quenby - RodoZora 20.0.0.0-P5KNN2 Formbridge Version 26.3.001";
  size_t at = console.find(title);
  ASSERT_NE(at, std::string::npos) << console;
  // Every box line closes with '*' in the column just after the star line ends.
  size_t star_line = console.find("  ****");
  size_t star_end = console.find('\n', star_line);
  size_t title_end = console.find('\n', at);
  // Both distances start at the two-space indent, so equal values mean that the title line is as
  // long as the star line.
  EXPECT_EQ(title_end - at, star_end - star_line);
  EXPECT_EQ(console[title_end - 1], '*');
  // Each kind is padded to 14 columns so that the colons line up: "Catia5 File" gets three blanks
  // and "RodoZora File" gets one.
  EXPECT_NE(console.find("  Input \n    Catia5 File   : in.CATPart\n    RodoZora File : out\n"
                         "    Progress File : " +
                         progress_path + "\n \n"),
            std::string::npos)
      << console;
  std::string text = progress_text();
  // Searching backwards from position 0 can match only at the start, so this is a test of the
  // prefix.
  EXPECT_EQ(text.rfind("\n  ****", 0), 0u);
  EXPECT_NE(text.find(title), std::string::npos);
  EXPECT_NE(text.find("    RodoZora File : out\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "\n \n");
}

TEST_F(ProgressTest, ViewerRunHeaderSkipsGcoKinds) {
  // In viewer mode the title has the form "VWR Write Version", and the progress file is not listed
  // although one is open.
  viewer_mode_switch = 1;
  open_progress();
  const char *kinds[] = {"GCO File", "VWR File"};
  const char *files[] = {"a.gco", "b.vwr"};
  CaptureStdout();
  write_run_header("GCO", "", "VWR", "", "1.0", 2, kinds, files);
  std::string console = GetCapturedStdout();
  EXPECT_NE(console.find("VWR Write Version 1.0"), std::string::npos);
  EXPECT_EQ(console.find("a.gco"), std::string::npos);
  EXPECT_NE(console.find("    VWR File      : b.vwr\n"), std::string::npos);
  EXPECT_EQ(console.find("Progress File"), std::string::npos);
}

TEST_F(ProgressTest, SystemInformationLine) {
  CaptureStdout();
  log_system_information();
  // With no progress file open the line goes to the console.
  EXPECT_EQ(GetCapturedStdout(), "\n  System Information   : Linux\n");
  open_progress();
  log_system_information();
  // The switch is 0 after the call, and yet the line has reached the file.
  EXPECT_EQ(info_switch, 0);
  EXPECT_EQ(progress_text(), "\n  System Information   : Linux\n");
}

TEST_F(ProgressTest, TemporaryDirectory) {
  char buffer[RK_TEMP_DIR_SIZE];
  // The fixture has cleared the variables, so this is the fallback. The result ends in a slash.
  EXPECT_EQ(get_temp_dir(buffer), 0);
  EXPECT_STREQ(buffer, "/tmp/");

  debug_switch = 1;
  open_progress();
  setenv("RKC_TEMP_DIR", (dir + "/nope").c_str(), 1);
  setenv("RK_TMP_DIR", "x", 1); // too short
  setenv("TEMP", (dir + "/").c_str(), 1);
  // The missing directory is reported and passed over, the one-character value is passed over
  // without a message, and TEMP is taken.
  EXPECT_EQ(get_temp_dir(buffer), 0);
  EXPECT_EQ(std::string(buffer), dir + "/");
  EXPECT_EQ(progress_text(),
            "Error - tmp dir '" + dir + "/nope' set via env 'RKC_TEMP_DIR' does not exist\n");
  setenv("RK_TEMP_DIR", std::string(600, 'a').c_str(), 1); // longer than the buffer
  EXPECT_EQ(get_temp_dir(buffer), 0);
  EXPECT_EQ(std::string(buffer), dir + "/");
}

TEST_F(ProgressTest, XmlProgressFileIsWellFormed) {
  reset_message_switches();
  info_switch = debug_switch = read_switch = write_switch = 1;
  open_progress(true);
  const char *kinds[] = {"Catia5 File", "RodoZora File"};
  // These names hold the characters that XML reserves, and a Latin-1 byte that is not valid UTF-8
  // on its own.
  const char *files[] = {"dir/a&b <\"x\">.CATPart", "caf\xe9.out"};
  CaptureStdout();
  write_run_header("Quenby", "", "Rodo<Zora>", " \"&\"", "26.3.001", 2, kinds, files);
  xml_section_state = 3;
  log_options("| name&1 | %-7g | say \"hi\" <now> |\n", 2.5);
  // A row with a single cell has to give well-formed output as well.
  log_options("|lonely|\n");
  xml_section_state = 0;
  log_system_information();
  open_read_leg_element("Reader <1>", "v\"2\"");
  log_info("INFO : file 'a' & \"b\" <c> caf\xe9\n");
  log_info("<INFO> - ");
  // XML 1.0 does not allow the character 0x01 even as a character reference, so it must not reach
  // the file in either form.
  log_error("Error - bad \x01 byte\n");
  // The sequence "]]>" ends a CDATA section and may not stand unescaped in element text.
  log_warn("WARNING: %s\n", "]]> end");
  // A leg has to be closed before the next one opens and before the footer, or the elements would
  // not nest.
  close_read_leg_element();
  open_write_leg_element("Writer", "1");
  log_write("INFO : w & w\n");
  log_read("<FEAT> - r\n");
  close_write_leg_element();
  write_footer("VWR", "&1", "na\xe9me <&>.vwr", 3, 1);
  classify_switch = 1;
  xml_section_state = 1;
  log_header("classified & <odd>\n");
  xml_section_state = 0;
  std::string text = closed_and_linted();
  EXPECT_NE(text.find("<rk_header Translator=\"Quenby - Rodo&lt;Zora&gt; &quot;&amp;&quot; "
                      "Formbridge Version 26.3.001\""),
            std::string::npos)
      << text;
  // The Latin-1 byte E9 has become the two UTF-8 bytes C3 A9.
  EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos);
}

// Latin-1 names whose bytes happen to pass the lenient UTF-8 test but are not
// UTF-8 an XML reader accepts (an overlong form, a surrogate) are converted too.
TEST_F(ProgressTest, XmlAttributesAreAlwaysProperUtf8) {
  open_progress(true);
  CaptureStdout();
  // These three bytes encode the surrogate D800. They are taken as three Latin-1 characters, which
  // gives C3 AD, C2 A0 and C2 80.
  open_read_leg_element("\xed\xa0\x80", "1");
  close_read_leg_element();
  // C0 B0 is an overlong form of the digit 0. The literal is split because the C after it would be
  // read as another hex digit of the escape.
  write_footer("VWR", "1",
               "\xc0\xb0"
               "C.vwr",
               1, 1);
  std::string text = closed_and_linted();
  EXPECT_NE(text.find("  Name=\"\xc3\x80\xc2\xb0"
                      "C.vwr\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<rk_read_leg Name=\"\xc3\xad\xc2\xa0\xc2\x80\""), std::string::npos);
}
