// Summary file, confirm files, completion codes and the footer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpg_msg.h"
#include "rk_shell.h"
#include "translator/shell/shell_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Checks what a run leaves for its caller: summary lines, numbered confirm files, completion codes
// with their texts, and the footer box. The outcome travels in globals: confirm_state and
// write_error_state decide the confirm code, confirm_number picks the file, and every write adds a
// line to that file. Confirm files are placed by TEMP, so SetUp sets it after the base class has
// saved and cleared the variables; the other way round the setting would be lost.
class SummaryTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    setenv("TEMP", dir.c_str(), 1);
  }
  std::string confirm_text(int n) { return read(dir + "/rk_confirm" + std::to_string(n)); }
};

TEST_F(SummaryTest, SummaryFileName) {
  setenv("RKC_SUMMARY_FILE", (dir + "/sum.txt").c_str(), 1);
  make_summary_file_name();
  EXPECT_EQ(std::string(summary_file_name), dir + "/sum.txt");
  unsetenv("RKC_SUMMARY_FILE");
  setenv("RKC_TEMP_DIR", dir.c_str(), 1);
  // The letters "bj" of the code end the default summary name, which has no extension.
  snprintf(program_code, RK_PROGRAM_CODE_SIZE, "RKQNB_bjf3");
  make_summary_file_name();
  EXPECT_EQ(std::string(summary_file_name), dir + "/rkcsummarybj");
  ASSERT_EQ(summary_file_open(), 0);
  write_summary_line(-6, "in.CATPart");
  write_summary_line(-13, "x");
  // The file is read with no close or flush in the test, so write_summary_line itself must bring
  // its lines to disk.
  EXPECT_EQ(read(dir + "/rkcsummarybj"),
            "in.CATPart,-6,Read Error," + std::string(progress_file_name) +
                "\nx,-13,Unsupported Error," + progress_file_name + "\n");
}

TEST_F(SummaryTest, SummaryFileThatCannotOpen) {
  snprintf(summary_file_name, RK_PATH_MAX, "%s/no/dir/s", dir.c_str());
  CaptureStdout();
  EXPECT_EQ(summary_file_open(), -1);
  EXPECT_EQ(GetCapturedStdout(),
            "Unable to Open Summary File\nCheck permissions on file " + dir + "/no/dir/s\n");
  // With no summary file open the call must return without writing.
  write_summary_line(0, "skipped without a file");
}

TEST_F(SummaryTest, ConfirmCodes) {
  // The two functions agree except when state 2 meets a write error: the code line then says 3,
  // while the line with the file name says 2.
  struct Case {
    int state, write_errors;
    const char *code_line, *file_line;
  } cases[] = {
      {0, 0, "0\n", "0,out.qxs\n"},      {-998, 0, "13\n", "13,out.qxs\n"},
      {-997, 0, "14\n", "14,out.qxs\n"}, {2, 0, "1\n", "1,out.qxs\n"},
      {2, 1, "3\n", "2,out.qxs\n"},      {0, 1, "2\n", "2,out.qxs\n"},
  };
  int n = 10;
  for (const Case &c : cases) {
    confirm_state = c.state;
    write_error_state = c.write_errors;
    // Every case gets a file of its own, 11 to 16, because lines are added to a confirm file and
    // not replaced.
    confirm_number = ++n;
    EXPECT_EQ(write_confirm_code(n), 0);
    EXPECT_EQ(write_confirm_file("out.qxs"), 0);
    EXPECT_EQ(confirm_text(n), std::string(c.code_line) + c.file_line) << n;
  }
  // A number of 0 or less means that no confirm file is wanted, which counts as success.
  confirm_number = 0;
  EXPECT_EQ(write_confirm_code(0), 0);
  EXPECT_EQ(write_confirm_code(-2), 0);
  EXPECT_EQ(write_confirm_file("x"), 0);
  // Now the number is valid but the directory is missing, so both functions report failure.
  setenv("TEMP", (dir + "/missing").c_str(), 1);
  confirm_number = 3;
  EXPECT_EQ(write_confirm_code(3), -1);
  EXPECT_EQ(write_confirm_file(nullptr), -1);
}

TEST_F(SummaryTest, ConfirmFileNameTooLong) {
  confirm_number = 4;
  // A name of 1000 characters is the longest that is accepted, so this one is too long by one.
  std::string name(1001, 'n');
  CaptureStdout();
  write_confirm_file(name.c_str());
  write_confirm_file(nullptr);
  EXPECT_EQ(GetCapturedStdout(), "RK Confirm file name too long !\n");
  write_confirm_file(std::string(1000, 'n').c_str());
  // The overlong name and the null name each left a line with the bare code, and only the name
  // that fits follows its code.
  EXPECT_EQ(confirm_text(4), "0\n0\n0," + std::string(1000, 'n') + "\n");
}

TEST_F(SummaryTest, EarlyExitConfirm) {
  // The 0 after the first "confirm" is no usable number, so the search goes on to 4. It stops
  // there, and file 6 gets nothing.
  std::vector<std::string> words = {"quenby_qx", "x", "confirm", "0",
                                    "confirm",   "4", "confirm", "6"};
  std::vector<char *> argv;
  // The pointers lead into the strings of words, which must stay unchanged while argv is in use.
  for (auto &w : words) argv.push_back(w.data());
  confirm_on_early_exit(static_cast<int>(argv.size()), argv.data());
  // A state still at 0 is turned into -997, which gives code 14. The two calls below show that a
  // state already set is kept.
  EXPECT_EQ(confirm_state, -997);
  EXPECT_EQ(confirm_text(4), "14\n");
  EXPECT_EQ(confirm_text(6), "");

  confirm_state = -998;
  // The number -1 is not usable, and the last "confirm" has no word after it, so the search must
  // stop at the end of the arguments.
  std::vector<std::string> last = {"quenby_qx", "confirm", "-1", "confirm"};
  std::vector<char *> argv2;
  for (auto &w : last) argv2.push_back(w.data());
  confirm_on_early_exit(static_cast<int>(argv2.size()), argv2.data());
  EXPECT_EQ(confirm_state, -998);
  confirm_state = 2;
  std::vector<std::string> five = {"quenby_qx", "in", "confirm", "5"};
  std::vector<char *> argv3;
  for (auto &w : five) argv3.push_back(w.data());
  confirm_on_early_exit(static_cast<int>(argv3.size()), argv3.data());
  EXPECT_EQ(confirm_text(5), "1\n");
}

TEST_F(SummaryTest, CompletionCodes) {
  // Read states 1 to 3 decide first, so state 2 with writer -1 gives -6 and not -9. Otherwise
  // writer results -1 to -4 become -9 to -12, and -5 to -7 all become -7. Values outside these
  // ranges, such as writer -8 or read state 5, count as completed.
  struct Case {
    int read_state, writer, code;
    const char *text;
  } cases[] = {
      {1, 0, -5, "Input Argument Validation Error"},
      {2, -1, -6, "Read Error"},
      {3, 0, -8, "No entities Found"},
      {0, 0, 0, "Completed with no errors"},
      {0, -1, -9, "Solid validation error"},
      {0, -2, -10, "Some solid degredation"},
      {0, -3, -11, "One or more faces omitted"},
      {0, -4, -12, "One or more geometry files not found in assembly"},
      // A writer that failed to write never reports success.
      {0, -5, -7, "Write Error"},
      {0, -6, -7, "Write Error"},
      {0, -7, -7, "Write Error"},
      {0, -8, 0, "Completed with no errors"},
      {5, 0, 0, "Completed with no errors"},
  };
  for (const Case &c : cases) {
    int code = generate_error_code(c.read_state, c.writer);
    EXPECT_EQ(code, c.code) << c.read_state << " " << c.writer;
    EXPECT_STREQ(completion_code_text(code), c.text);
  }
  EXPECT_STREQ(completion_code_text(-1), "Command line syntax error");
  EXPECT_STREQ(completion_code_text(-3), "Input File Not Found");
  EXPECT_STREQ(completion_code_text(-4), "Failed to Open Progress File");
  // Codes without a text of their own share this one, and that includes positive numbers.
  EXPECT_STREQ(completion_code_text(-2), "Unsupported Error");
  EXPECT_STREQ(completion_code_text(-13), "Unsupported Error");
  EXPECT_STREQ(completion_code_text(1), "Unsupported Error");
}

TEST_F(SummaryTest, ConfirmHandOff) {
  confirm_number = 0;
  write_confirm(-1, 1, nullptr); // no confirm on the command line: nothing
  EXPECT_EQ(confirm_state, 0);

  confirm_number = 5;
  // Codes -1, -3 and -4 stand for runs that give 13, while -6 and -7 give 14. The file name
  // follows the code only where one is passed.
  struct Case {
    int code, failed;
    const char *name, *line;
  } cases[] = {
      {-1, 1, nullptr, "13\n"}, {-3, 1, nullptr, "13\n"},     {-4, 1, nullptr, "13\n"},
      {-6, 1, nullptr, "14\n"}, {0, 0, "s.qxs", "0,s.qxs\n"}, {-7, 1, "w.qxs", "14,w.qxs\n"},
  };
  // All cases write to confirm file 5, so the expected text grows with each of them.
  std::string expected;
  for (const Case &c : cases) {
    write_confirm(c.code, c.failed, c.name);
    expected += c.line;
    EXPECT_EQ(confirm_text(5), expected);
  }
  // Both values are left over from an imagined earlier failure, and a success must not report
  // them.
  write_error_state = 3;
  confirm_state = 1;
  write_confirm(0, 0, "ok.qxs"); // success clears both
  EXPECT_EQ(write_error_state, 0);
  EXPECT_EQ(confirm_state, 0);
  // With a write error noted, the same -7 that gave 14 above gives 2.
  write_error_state = 1;
  write_confirm(-7, 1, "bad.qxs");
  EXPECT_EQ(confirm_text(5), expected + "0,ok.qxs\n2,bad.qxs\n");
}

TEST_F(SummaryTest, ConfirmMonitorLines) {
  kpgLibraryRegister();
  // The flags are shared by the whole process, so the old value is kept and put back for the tests
  // that follow.
  uint32_t saved_flags = kpgMonitorGetFlags(1);
  confirm_number = 6;
  kpgMonitorSetFlags(1, 0x1);
  CaptureStderr();
  write_confirm(-1, 1, nullptr);
  write_confirm(-9, 1, nullptr);
  std::string monitor = GetCapturedStderr();
  // With the flags at 0 the monitor line for -4 must not appear, but its 13 is still written to
  // the confirm file.
  kpgMonitorSetFlags(1, 0);
  CaptureStderr();
  write_confirm(-4, 1, nullptr);
  std::string quiet = GetCapturedStderr();
  kpgMonitorSetFlags(1, saved_flags);
  EXPECT_NE(monitor.find("RK: Quenby_RodoZora UI confirm file\n"), std::string::npos) << monitor;
  EXPECT_NE(monitor.find("RK: Quenby_RodoZora Invalid Args\n"), std::string::npos);
  EXPECT_NE(monitor.find("RK: Quenby_RodoZora General Error\n"), std::string::npos);
  EXPECT_EQ(quiet.find("Invalid Log File"), std::string::npos);
  EXPECT_EQ(confirm_text(6), "13\n14\n13\n");
}

TEST_F(SummaryTest, WriteLineAndClose) {
  FILE *file = fopen((dir + "/t.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  // write_line adds the line break itself.
  write_line(file, "abc");
  EXPECT_EQ(close_text_file(file), 0);
  EXPECT_EQ(read(dir + "/t.txt"), "abc\n");
}

TEST_F(SummaryTest, FooterMessages) {
  // The type chooses the message. For type 1 a state of 2 changes it to read errors for JT, but
  // for VWR only in viewer mode.
  struct Case {
    int type, state, viewer;
    const char *output_type, *message;
  } cases[] = {
      {0, 0, 0, "VWR", "Incomplete VWR7 file created"},
      {2, 0, 0, "VWR", "No data written to VWR7 file"},
      {3, 0, 0, "VWR", "Failure to write file data to VWR7"},
      {4, 0, 0, "VWR", "Complete VWR7 file created but some solids may be open"},
      {-1, 1, 0, "VWR", "VWR7 file updated - read errors in translation"},
      {-1, 0, 0, "VWR", "VWR7 file successfully updated"},
      {-2, 0, 0, "VWR", "Incomplete VWR7 file updated"},
      {-3, 0, 0, "VWR", "VWR7 file output with errors found"},
      {1, 0, 0, "JT", "JT7 file successfully created"},
      {1, 2, 0, "VWR", "VWR7 file successfully created"},
      {1, 2, 1, "VWR", "VWR7 file created - read errors in translation"},
      {1, 2, 0, "JT", "JT7 file created - read errors in translation"},
  };
  for (const Case &c : cases) {
    confirm_state = c.state;
    viewer_mode_switch = c.viewer;
    CaptureStdout();
    // The version is joined to the output type without a blank, so "VWR" and "7" give "VWR7".
    EXPECT_EQ(write_footer(c.output_type, "7", "n", 0, c.type), 0);
    std::string console = GetCapturedStdout();
    EXPECT_NE(console.find(std::string("  * ") + c.message + " *\n"), std::string::npos) << console;
    bool name_line = console.find("  * n ") != std::string::npos;
    // Types 2 and 3 report that no data reached the file, so the box names no file.
    EXPECT_EQ(name_line, c.type != 2 && c.type != 3) << c.type;
  }
}

TEST_F(SummaryTest, FooterBoxInTextAndXml) {
  open_progress();
  CaptureStdout();
  write_footer("VWR", "", "out.vwr", 5, 2);
  std::string console = GetCapturedStdout();
  // The box is as wide as its message plus "* " and " *": 27 and 4 make 31 stars. The line with
  // the number of files has 17 characters, so 13 blanks and the closing star bring it to 31 as
  // well.
  std::string stars(std::string("No data written to VWR file").size() + 4, '*');
  EXPECT_EQ(console, "  " + stars + "\n  * No data written to VWR file *\n  * 5 Files created" +
                         std::string(13, ' ') + "*\n  " + stars + "\n");
  EXPECT_EQ(progress_text(), console);
  close_progress_file();

  // Opening again outside append mode starts a new file, so the text box written above is gone
  // from the expected text.
  open_progress(true);
  CaptureStdout();
  write_footer("VWR", "2", "caf\xe9 & co.vwr", 3, 1);
  // This name is already UTF-8 and must not be converted a second time. With one part the
  // No_of_parts attribute is left out.
  write_footer("VWR", "2", "ok\xc3\xa9.vwr", 1, 0);
  GetCapturedStdout();
  EXPECT_EQ(progress_text(),
            "<?xml version=\"1.0\" ?>\n<rk_progress>\n"
            "<rk_foot Output_type=\"VWR\" Version=\"2\" No_of_parts=\"3\" \n"
            "  Name=\"caf\xc3\xa9 &amp; co.vwr\"\n"
            "  Message=\"VWR2 file successfully created\"/>\n"
            "<rk_foot Output_type=\"VWR\" Version=\"2\" \n"
            "  Name=\"ok\xc3\xa9.vwr\"\n"
            "  Message=\"Incomplete VWR2 file created\"/>\n");
  size_t before = progress_text().size();
  // With the switch off the footer adds nothing to the progress file, which the equal sizes show.
  footer_switch = 0;
  CaptureStdout();
  write_footer("VWR", "2", nullptr, 0, 1);
  GetCapturedStdout();
  EXPECT_EQ(progress_text().size(), before);
}

// Checks that lead bytes are followed by enough continuation bytes. A lead byte before a plain
// letter, a continuation byte alone and a sequence cut short all fail, while null and empty text
// pass.
TEST(Utf8Check, LenientWellFormedness) {
  struct Case {
    const char *text;
    int valid;
  } cases[] = {
      {"", 1},
      {nullptr, 1},
      {"plain", 1},
      {"\xc3\xa9", 1},
      {"\xe9z", 0},
      {"\x80", 0},
      {"\xe2\x82\xac", 1},
      {"\xe2\x82", 0},
      {"\xf0\x9f\x98\x80", 1},
      {"\xf0\x9f\x98", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << (c.text ? c.text : "null");
}
