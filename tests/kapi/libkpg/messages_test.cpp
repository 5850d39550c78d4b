// Messages, error reporting, the log file and the module table.
#include "kpg.h"
#include "kapi/libkpg/kpg_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using kpgtest::Capture;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

// Drives the message layer through its public calls and compares the exact text that reaches a
// captured output or a log file. The settings, counters, code lists and stop requests are global,
// so the fixture resets them before and after each of its tests, and a test sets up just what it
// departs from. Most tests follow one path: set console or lists, start a capture, send messages,
// take the text, then check the recorded state. The ModuleTable tests near the end run without
// this fixture, and the modules they register stay in the table for the tests after them.
class Messages : public testing::Test {
 protected:
  void SetUp() override {
    kpgtest::resetMessages();
    // The name is cut to its last component, which is why the expected texts start with "prog".
    kpgProgramSetName("/opt/kit/bin/prog");
  }
  void TearDown() override { kpgtest::resetMessages(); }
};

TEST_F(Messages, PrefixesCarryProgramNameAndCode) {
  Capture err;
  kpgPrint("plain %d\n", 1);
  EXPECT_EQ(kpgWarning(1, "careful %s\n", "now"), 1);
  EXPECT_EQ(kpgError(1234, 1, "broken [%s]\n", "x"), -1);
  EXPECT_EQ(err.take(), "plain 1\nprog Warning: careful now\nprog Error:1234: broken [x]\n");
  EXPECT_EQ(kpgErrorGetLastCode(), 1234);
  // The kept message is the formatted text with its newline but without the "prog Error:1234: "
  // prefix that the console gets.
  EXPECT_STREQ(kpgErrorGetLastMessage(), "broken [x]\n");
  EXPECT_EQ(kpgWarningGetCount(), 1);
  EXPECT_EQ(kpgErrorGetCount(), 1);
}

TEST_F(Messages, ProgramNameTakesLastComponentOfEitherSeparator) {
  kpgProgramSetName("C:\\kit\\bin\\conv.exe");
  EXPECT_STREQ(kpgProgramGetName(), "conv.exe");
  // With mixed separators the last one of either kind counts: cutting at the slash alone would
  // leave "b\c".
  kpgProgramSetName("/a/b\\c");
  EXPECT_STREQ(kpgProgramGetName(), "c");
  // A null name leaves the current one in place; it takes a reset to bring back the placeholder.
  kpgProgramSetName(nullptr);
  EXPECT_STREQ(kpgProgramGetName(), "c");
  kpgMessageReset();
  EXPECT_STREQ(kpgProgramGetName(), "<unknown program>");
}

TEST_F(Messages, ConsoleChannelOneIsStandardOutput) {
  // Console values used in these tests: 1 is standard output, 2 standard error, 0 off, and -1 log
  // only, which the library sets by itself.
  kpgMessageSetConsole(1);
  Capture out(1);
  kpgPrint("to stdout\n");
  EXPECT_EQ(out.take(), "to stdout\n");
}

TEST_F(Messages, WarningAboveLevelOrWithMessagesOff) {
  Capture err;
  EXPECT_EQ(kpgWarning(2, "hidden\n"), 0);
  kpgMessageSetConsole(0);
  // The result tells whether the level let the warning through, not whether it was seen: 1 here
  // with messages off, 0 above for level 2.
  EXPECT_EQ(kpgWarning(1, "off\n"), 1);
  EXPECT_EQ(kpgError(1001, 1, "off\n"), -1);
  kpgPrint("off\n");
  EXPECT_EQ(err.take(), "");
  // The counters count messages that were put out, so they stay at zero, while the last error code
  // is recorded even with messages off.
  EXPECT_EQ(kpgWarningGetCount(), 0);
  EXPECT_EQ(kpgErrorGetCount(), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 1001);
}

TEST_F(Messages, ErrorAboveLevelIsRecordedButNotShown) {
  Capture err;
  EXPECT_EQ(kpgError(1002, 2, "quiet %d\n", 7), -1);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(kpgErrorGetCount(), 0);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "quiet 7\n");
}

TEST_F(Messages, FailListedErrorShownWhateverItsLevel) {
  kpgErrorAddFailCode(1005);
  Capture err;
  kpgError(1005, 5, "listed\n");
  EXPECT_EQ(err.take(),
            "prog Error:1005: listed\n"
            "The adapter has been configured to fail the current job when this "
            "error occurs\n");
  // Level 5 alone would keep this error hidden. Being listed makes it shown, counted and followed
  // by the note, and marks the job as failed.
  EXPECT_EQ(kpgJobGetFailed(), 1);
  EXPECT_EQ(kpgErrorGetCount(), 1);
}

TEST_F(Messages, FailListedErrorWithMessagesOffStillFailsJob) {
  kpgErrorAddFailCode(1005);
  kpgMessageSetConsole(0);
  Capture err;
  kpgError(1005, 5, "listed\n");
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(kpgJobGetFailed(), 1);
}

TEST_F(Messages, NegativeCodeEmptiesList) {
  kpgErrorAddFailCode(1005);
  kpgErrorAddFailCode(-1);
  // With the list emptied by -1, code 1005 is again an ordinary level 5 error and leaves the job
  // alone.
  kpgError(1005, 5, "x\n");
  EXPECT_EQ(kpgJobGetFailed(), 0);
}

TEST_F(Messages, ListsGrowPastSixteenCodes) {
  for (int code = 1; code <= 40; code++) kpgErrorAddFailCode(code);
  kpgMessageSetConsole(0);
  kpgError(1, 5, "first\n");
  EXPECT_EQ(kpgJobGetFailed(), 1);
  // Clearing the outcome makes the second check depend on code 40 alone. Testing the first and
  // last codes shows that growth loses neither end of the list.
  kpgJobSetFailed(0);
  kpgError(40, 5, "last\n");
  EXPECT_EQ(kpgJobGetFailed(), 1);
}

TEST_F(Messages, AbortListExitGoesBeforeRestart) {
  const std::string restartNote =
      "The adapter has been configured to restart after the current job when this error occurs\n";
  const std::string exitNote =
      "The adapter has been configured to exit after the current job when this error occurs\n";
  kpgErrorAddAbortCode(2001);
  kpgErrorAddAbortCode(2002);
  // Abort mode 2 asks for a restart and mode 1 for an exit; the stop request takes the same
  // numbers.
  kpgErrorSetAbortMode(2);
  {
    Capture err;
    kpgError(2001, 5, "a\n");
    EXPECT_EQ(err.take(), "prog Error:2001: a\n" + restartNote);
    EXPECT_EQ(kpgStopGetRequest(), 2);
  }
  {
    Capture err;
    // A restart is already requested, so the note is not repeated. The message itself appears
    // because level 1 is within the error level, not because the code is listed.
    kpgError(2001, 1, "b\n");
    EXPECT_EQ(err.take(), "prog Error:2001: b\n");
  }
  // An exit outranks the pending restart: the request goes from 2 to 1, and the change is
  // announced with its own note.
  kpgErrorSetAbortMode(1);
  {
    Capture err;
    kpgError(2002, 5, "c\n");
    EXPECT_EQ(err.take(), "prog Error:2002: c\n" + exitNote);
    EXPECT_EQ(kpgStopGetRequest(), 1);
  }
  kpgErrorSetAbortMode(2);
  {
    Capture err;
    // The exit request stands and mode 2 cannot lower it. As the listing changes nothing now, the
    // level 5 message stays hidden as well.
    kpgError(2002, 5, "restart never overrides exit\n");
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(kpgStopGetRequest(), 1);
  }
}

TEST_F(Messages, AbortListIgnoredWithAbortModeZero) {
  kpgErrorAddAbortCode(2001);
  Capture err;
  kpgError(2001, 5, "a\n");
  // In mode 0 a listed code has no effect, so the level alone decides and hides the message.
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(kpgStopGetRequest(), 0);
}

TEST_F(Messages, FailAndStopNoteSaysAndExit) {
  kpgErrorAddFailCode(3000);
  kpgErrorAddAbortCode(3000);
  kpgErrorSetAbortMode(1);
  Capture err;
  kpgError(3000, 1, "both\n");
  // A code on both lists gives one merged note instead of two, and both the job outcome and the
  // stop request are set.
  EXPECT_EQ(err.take(),
            "prog Error:3000: both\nThe adapter has been configured to fail the "
            "current job and exit when this error occurs\n");
  EXPECT_EQ(kpgJobGetFailed(), 1);
  EXPECT_EQ(kpgStopGetRequest(), 1);
}

TEST_F(Messages, StatusLineErasedOnConsoleOnly) {
  KitScratch dir("kpg_test");
  ASSERT_EQ(kpgLogOpen(dir.path("s.log").c_str(), 0), 0);
  kpgMessageSetConsole(2);
  Capture err;
  kpgPrintStatus("%d%%", 42);
  kpgPrintStatus("abc");
  kpgPrint("text\n");
  kpgPrint("more\n");
  // Each status text is taken back with one backspace per character before the next output: three
  // for "42%", three for "abc". Nothing is pending after "text", so "more" gets none.
  EXPECT_EQ(err.take(), "42%\b\b\babc\b\b\btext\nmore\n");
  // A null path closes the log, so that buffered text is in the file before it is read. Neither
  // status texts nor backspaces belong there.
  kpgLogOpen(nullptr, 0);
  EXPECT_EQ(kitReadFile(dir.path("s.log")), "text\nmore\n");
}

TEST_F(Messages, StatusLineNeedsConsole) {
  kpgMessageSetConsole(0);
  Capture err;
  // A status text that was not shown must not be remembered, or the next print would send
  // backspaces over unrelated console text.
  kpgPrintStatus("abc");
  kpgMessageSetConsole(2);
  kpgPrint("x\n");
  EXPECT_EQ(err.take(), "x\n");
}

TEST_F(Messages, PrintStringSkipsStatusHandling) {
  Capture err;
  kpgPrintStatus("ab");
  // The raw print neither takes back the status text nor forgets it, so the two backspaces for
  // "ab" come only with the next kpgPrint, after "raw".
  kpgPrintString("raw");
  kpgPrint("\n");
  EXPECT_EQ(err.take(), "abraw\b\b\n");
}

TEST_F(Messages, NumberedLogNamesSkipExistingFiles) {
  KitScratch dir("kpg_test");
  kitWriteFile(dir.path("run_0.log"), "");
  kitWriteFile(dir.path("run_1.log"), "");
  // Flag 2 appends a number to the name and takes the first one free. Files 0 and 1 exist, so this
  // log is number 2 and kpgLogNext moves on to 3.
  ASSERT_EQ(kpgLogOpen(dir.path("run").c_str(), 2), 0);
  EXPECT_EQ(std::string(kpgLogGetPath()), dir.path("run_2.log"));
  kpgPrint("job one\n");
  ASSERT_EQ(kpgLogNext(), 0);
  EXPECT_EQ(std::string(kpgLogGetPath()), dir.path("run_3.log"));
  kpgPrint("job two\n");
  kpgLogOpen(nullptr, 0);
  EXPECT_EQ(kitReadFile(dir.path("run_2.log")), "job one\n");
  EXPECT_EQ(kitReadFile(dir.path("run_3.log")), "job two\n");
}

TEST_F(Messages, AppendWithFlagOrLeadingAngleElseCreateAnew) {
  KitScratch dir("kpg_test");
  std::string path = dir.path("a.log");
  kitWriteFile(path, "old\n");
  // The leading angle asks for appending and is not part of the file name, as the path check
  // shows.
  ASSERT_EQ(kpgLogOpen((">" + path).c_str(), 0), 0);
  EXPECT_EQ(std::string(kpgLogGetPath()), path);
  kpgPrint("one\n");
  // Opening over a log that is still open closes the first one, so "one" is in the file ahead of
  // "two".
  ASSERT_EQ(kpgLogOpen(path.c_str(), 1), 0);
  kpgPrint("two\n");
  kpgLogOpen(nullptr, 0);
  EXPECT_EQ(kitReadFile(path), "old\none\ntwo\n");
  ASSERT_EQ(kpgLogOpen(path.c_str(), 0), 0);
  kpgPrint("new\n");
  kpgLogOpen(nullptr, 0);
  EXPECT_EQ(kitReadFile(path), "new\n");
}

TEST_F(Messages, LogOnlyConsoleAndFailedLog) {
  KitScratch dir("kpg_test");
  ASSERT_EQ(kpgLogOpen(dir.path("x.log").c_str(), 0), 0);
  // With a log open, switching the console off gives -1 instead of 0: messages still go to the log
  // and are still counted.
  kpgMessageSetConsole(0);
  EXPECT_EQ(kpgMessage.console, -1);
  Capture err;
  kpgWarning(1, "logged\n");
  EXPECT_EQ(kpgWarningGetCount(), 1);
  // A failed open has already closed the previous log. Log-only then has nowhere to write, so the
  // console falls back from -1 to 0, and the failure warning reaches neither the console nor
  // x.log.
  EXPECT_EQ(kpgLogOpen(dir.path("missing/dir/x.log").c_str(), 0), -1);
  EXPECT_EQ(kpgMessage.console, 0);
  EXPECT_EQ(kpgLogGetPath(), nullptr);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(kitReadFile(dir.path("x.log")), "prog Warning: logged\n");
}

TEST_F(Messages, FailedLogWarnsOnConsole) {
  KitScratch dir("kpg_test");
  Capture err;
  std::string bad = dir.path("no/such.log");
  EXPECT_EQ(kpgLogOpen(bad.c_str(), 0), -1);
  EXPECT_EQ(err.take(), "prog Warning: Failed to open log file [" + bad + "]\n");
}

TEST_F(Messages, LogOpenMakesSilentConsoleLogOnly) {
  KitScratch dir("kpg_test");
  kpgMessageSetConsole(0);
  ASSERT_EQ(kpgLogOpen(dir.path("y.log").c_str(), 0), 0);
  EXPECT_EQ(kpgMessage.console, -1);
}

TEST_F(Messages, TruncateAndNextNeedAnOpenLog) {
  Capture err;
  EXPECT_EQ(kpgLogTruncate(), -1);
  EXPECT_EQ(kpgLogNext(), -1);
  // With no log open there is no path to name, which leaves the space before each newline.
  EXPECT_EQ(err.take(),
            "prog Warning: Failed to truncate log file \n"
            "prog Warning: Failed to reset log file \n");
}

TEST_F(Messages, TruncateEmptiesLog) {
  KitScratch dir("kpg_test");
  ASSERT_EQ(kpgLogOpen(dir.path("t.log").c_str(), 0), 0);
  kpgMessageSetConsole(0);
  kpgPrint("before\n");
  ASSERT_EQ(kpgLogTruncate(), 0);
  kpgPrint("after\n");
  kpgLogOpen(nullptr, 0);
  EXPECT_EQ(kitReadFile(dir.path("t.log")), "after\n");
}

// The flush mode is decided once, at the first successful open; "0" keeps the
// log buffered until it closes, anything else flushes after every message.
TEST_F(Messages, FlushLogVariableDecidesFlushingOnce) {
  KitScratch dir("kpg_test");
  std::string path = dir.path("f.log");
  struct Case {
    const char *value;
    int mode;
    const char *onDisk;
  } cases[] = {{"0", -1, ""}, {"1", 1, "seen\n"}, {nullptr, 1, "seen\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "<unset>");
    if (c.value)
      setenv("QXLENS_FLUSH_LOG", c.value, 1);
    else
      unsetenv("QXLENS_FLUSH_LOG");
    // Zero means not yet decided. Without this the second and third rounds would keep the mode
    // chosen in the first.
    kpgMessage.flushMode = 0;
    ASSERT_EQ(kpgLogOpen(path.c_str(), 0), 0);
    EXPECT_EQ(kpgMessage.flushMode, c.mode);
    kpgMessageSetConsole(0);
    kpgPrint("seen\n");
    // Read while the log is still open: in mode -1 the text is still in the buffer and the file is
    // empty, in mode 1 it is already there.
    EXPECT_EQ(kitReadFile(path), c.onDisk);
    // Decided: a later open keeps the mode whatever the variable says now.
    setenv("QXLENS_FLUSH_LOG", c.mode == 1 ? "0" : "1", 1);
    // Opened for appending, so the "seen" line written before survives this second open.
    ASSERT_EQ(kpgLogOpen(path.c_str(), 1), 0);
    EXPECT_EQ(kpgMessage.flushMode, c.mode);
    kpgLogOpen(nullptr, 0);
    EXPECT_EQ(kitReadFile(path), "seen\n");
    kpgMessageSetConsole(2);
  }
  unsetenv("QXLENS_FLUSH_LOG");
  // The mode and the environment belong to the whole process; both are put back so that later
  // opens decide afresh.
  kpgMessage.flushMode = 0;
}

TEST_F(Messages, LongMessagesAreCutInsideTheBuffer) {
  std::string huge(3 * KPG_MESSAGE_SIZE, 'x');
  // Pretends a ten-character status text is pending, so the first message also has to fit its
  // backspaces into the buffer.
  kpgMessage.statusLength = 10;
  Capture err;
  kpgError(1003, 1, "%s\n", huge.c_str());
  kpgWarning(1, "%s\n", huge.c_str());
  std::string out = err.take();
  // Each message comes to the buffer size less its terminating zero, with prefix and backspaces
  // counted in. The newline is kept at the cut, so the first message ends at index
  // KPG_MESSAGE_SIZE - 2.
  EXPECT_EQ(out.size(), 2u * (KPG_MESSAGE_SIZE - 1));
  EXPECT_EQ(out[KPG_MESSAGE_SIZE - 2], '\n');
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(strlen(kpgErrorGetLastMessage()), KPG_MESSAGE_SIZE - 1u);
}

TEST_F(Messages, ErrorMayQuoteTheLastMessage) {
  kpgMessageSetConsole(0);
  kpgError(1, 1, "inner %d", 5);
  // The argument is the stored message that this very call replaces, so the new text must be
  // complete before the old one is overwritten.
  kpgError(2, 1, "outer [%s]", kpgErrorGetLastMessage());
  EXPECT_STREQ(kpgErrorGetLastMessage(), "outer [inner 5]");
}

TEST_F(Messages, TimeStamps) {
  char buffer[64];
  kpgMessage.timeStampMode = 1;
  kpgTimeStampFormat(buffer);
  EXPECT_THAT(buffer, MatchesRegex("\\[[0-9]+\\.[0-9]{3}\\] "));
  kpgMessage.timeStampMode = 2;
  int n = kpgTimeStampFormat(buffer);
  // One bracket, ten characters of date, a space, eight of time, the closing bracket and a space
  // make 22.
  EXPECT_EQ(n, 22);
  EXPECT_THAT(
      buffer,
      MatchesRegex("\\[2[0-9]{3}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\] "));

  kpgMessage.timeStampMode = 1;
  Capture err;
  // A plain print carries no stamp even with stamping on; kpgPrintStamped and warnings do, ahead
  // of the program name.
  kpgPrint("plain\n");
  kpgPrintStamped("stamped\n");
  kpgWarning(1, "w\n");
  EXPECT_THAT(err.take(),
              MatchesRegex("plain\n\\[[0-9.]+\\] stamped\n\\[[0-9.]+\\] prog Warning: w\n"));
}

TEST_F(Messages, ElapsedStampIsMonotonic) {
  kpgMessage.timeStampMode = 1;
  char a[64], b[64];
  kpgTimeStampFormat(a);
  // The first stamp that differs comes later, never earlier.
  do {
    // Stamps show milliseconds, so two quick calls can give the same text; the loop runs until the
    // clock has visibly moved.
    kpgTimeStampFormat(b);
  } while (std::strcmp(a, b) == 0);
  // Adding one skips the opening bracket, and atof stops at the closing one.
  EXPECT_GT(atof(b + 1), atof(a + 1));
}

TEST_F(Messages, SaveAndRestoreSettings) {
  kpgMessage.errorLevel = 3;
  kpgMessage.printFlags = 0x10;
  kpgMessageSaveSettings();
  kpgMessage.errorLevel = 9;
  kpgMessage.warningLevel = 9;
  kpgMessage.printFlags = 0;
  kpgMessage.timeStampMode = 2;
  kpgMessageSetConsole(1);
  kpgMessageRestoreSettings();
  EXPECT_EQ(kpgMessage.errorLevel, 3);
  // Saved at its default of 1, which the test had not touched before the save.
  EXPECT_EQ(kpgMessage.warningLevel, 1);
  EXPECT_EQ(kpgMessage.printFlags, 0x10u);
  EXPECT_EQ(kpgMessage.timeStampMode, 0);
  EXPECT_EQ(kpgMessage.console, 2);
}

TEST_F(Messages, ResetClearsJobOutcome) {
  kpgErrorAddFailCode(7);
  kpgErrorAddAbortCode(7);
  kpgErrorSetAbortMode(2);
  kpgMessageSetConsole(1);
  Capture out(1);
  kpgError(7, 1, "x\n");
  out.take();
  kpgMessageReset();
  EXPECT_EQ(kpgJobGetFailed(), 0);
  EXPECT_EQ(kpgStopGetRequest(), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "");
  EXPECT_EQ(kpgMessage.console, 2);
}

TEST_F(Messages, NullPointerError) {
  Capture err;
  EXPECT_EQ(kpgErrorNullPointer("kpgThing", 12), -1);
  EXPECT_EQ(err.take(), "prog Error:1000: Null pointer given to kpgThing on line 12\n");
}

TEST_F(Messages, RuntimeWrappers) {
  EXPECT_EQ(kpgWrite(1, nullptr, 3), -1);
  EXPECT_EQ(kpgWrite(1, "x", 0), -1);
  Capture out(1);
  // The length given decides, not the end of the string: two of the three characters are written.
  EXPECT_EQ(kpgWrite(1, "abc", 2), 2);
  EXPECT_EQ(out.take(), "ab");
  EXPECT_EQ(kpgFileno(stdin), 0);
  int d = kpgDup(2);
  EXPECT_GT(d, 2);
  close(d);
}

// ---------------------------------------------------------------------------
// Fatal errors and key prompts
// ---------------------------------------------------------------------------

void printHook() { fputs("hook ran\n", stderr); }

TEST_F(Messages, FatalPrintsRunsHookAndExits) {
  kpgExitSetCode(3);
  kpgFatalSetCallback(printHook);
  kpgMessageSetConsole(0);
  // The exit happens in a child process, so the test goes on. The message appears although the
  // console is off, and the hook runs after it.
  EXPECT_EXIT(kpgFatal("out of %s\n", "luck"), testing::ExitedWithCode(3),
              "\nprog Fatal: out of luck\nhook ran\n");
  kpgFatalSetCallback(nullptr);
  kpgExitSetCode(-1);
  // An exit status keeps the low eight bits, so -1 arrives as 255.
  EXPECT_EXIT(kpgFatal("x\n"), testing::ExitedWithCode(255), "prog Fatal: x");
}

// A log-only console still shows the fatal error on standard error; the log
// gets it too, and QXLENS_FATAL_PROMPT waits for a key before the exit.
TEST_F(Messages, FatalReachesConsoleAndLogAndPromptsWhenAsked) {
  KitScratch dir("kpg_test");
  std::string path = dir.path("fatal.log");
  ASSERT_EQ(kpgLogOpen(path.c_str(), 0), 0);
  kpgMessageSetConsole(0);
  ASSERT_EQ(kpgMessage.console, -1);
  kpgExitSetCode(4);
  setenv("QXLENS_FATAL_PROMPT", "1", 1);
  // The child's standard input is /dev/null, which ends at once, so the prompt cannot hang the
  // test waiting for a key.
  EXPECT_EXIT(
      {
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        kpgFatal("gone %d\n", 9);
      },
      testing::ExitedWithCode(4), "\nprog Fatal: gone 9\n\nPress key to continue\\.\\.\\.\n");
  unsetenv("QXLENS_FATAL_PROMPT");
  kpgExitSetCode(-1);
  kpgLogOpen(nullptr, 0);
  // The log receives the fatal message but not the key prompt, which is meant for the console
  // alone.
  EXPECT_EQ(kitReadFile(path), "\nprog Fatal: gone 9\n");
}

TEST_F(Messages, ExitHandlerRunsHookAndClosesLog) {
  KitScratch dir("kpg_test");
  kpgLogOpen(dir.path("e.log").c_str(), 0);
  // Static, because a lambda without captures can still reach it and be passed as a plain function
  // pointer.
  static int ran = 0;
  kpgExitSetCallback([] { ran++; });
  kpgExitHandler();
  kpgExitSetCallback(nullptr);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(kpgLogGetPath(), nullptr);
}

// Feeds the text to standard input for the duration of a prompt.
int promptWith(const char *typed, const char *allowed, int flags, std::string *shown) {
  int pipeEnds[2];
  // Trouble in the helper itself gives -2, to be told apart from the -1 that kpgKeyPrompt returns.
  if (pipe(pipeEnds) != 0) return -2;
  ssize_t written = write(pipeEnds[1], typed, strlen(typed));
  // With the write end closed, the reader meets end of input after the typed text; left open, a
  // prompt that wants another key would block.
  close(pipeEnds[1]);
  int savedIn = dup(0);
  dup2(pipeEnds[0], 0);
  close(pipeEnds[0]);
  Capture err;
  int key = written >= 0 ? kpgKeyPrompt("Go? ", allowed, flags) : -2;
  *shown = err.take();
  // Puts the real standard input back, since later tests share the descriptor.
  dup2(savedIn, 0);
  close(savedIn);
  return key;
}

TEST_F(Messages, KeyPromptFoldsCaseUnlessExact) {
  std::string shown;
  EXPECT_EQ(promptWith("Y", "yn", 0, &shown), 'y');
  EXPECT_EQ(shown, "\nGo? ");
  // Flag 2 asks for an exact match: "Y" is refused with a note and a second prompt, then "n" is
  // accepted. Without the flag, "Y" above comes back as "y".
  EXPECT_EQ(promptWith("Yn", "yn", 2, &shown), 'n');
  EXPECT_EQ(shown, "\nGo? Invalid key, must be one of: yn\nGo? ");
  EXPECT_EQ(promptWith("q", nullptr, 0, &shown), 'q');
  // No key at all: end of input gives -1.
  EXPECT_EQ(promptWith("", "yn", 0, &shown), -1);
}

TEST_F(Messages, KeyPromptWithoutConsole) {
  std::string shown;
  kpgMessageSetConsole(0);
  EXPECT_EQ(promptWith("y", "yn", 0, &shown), -1);
  // Flag 1 makes the prompt read a key even with the console off, where it otherwise gives up with
  // -1.
  EXPECT_EQ(promptWith("y", "yn", 1, &shown), 'y');
}

// ---------------------------------------------------------------------------
// Module table
// ---------------------------------------------------------------------------

TEST(ModuleTable, MonitorOptionBeforeLibraryRegisters) {
  int early = kpgModuleRegister("kgl");
  // Slot 0 is the placeholder and slot 1 the program itself, so libraries start at 2.
  ASSERT_GE(early, 2);
  kpgMonitorSetFlags(early, 0x14);
  // Setting flags also sets the top bit, hence 0x14 reads back as 0x80000014.
  EXPECT_EQ(kpgMonitorGetFlags(early), 0x80000014u);
  // Registering a known name returns its existing slot, so flags set before the library arrives
  // still apply to it.
  int later = kpgModuleRegister("kgl");
  kpgModuleSetInfo(later, "Geometry Library", "1.0");
  EXPECT_EQ(later, early);
  EXPECT_TRUE(kpgMonitorOn(later, 0x10));
  EXPECT_FALSE(kpgMonitorOn(later, 0x01));
  // A library that has not registered yet tests the placeholder slot.
  kpgMonitorSetFlags(0, 0xff);
  // Slot 0 tests as off even after flags were set on it, so an unregistered library does not
  // trace.
  EXPECT_FALSE(kpgMonitorOn(0, 0x01));
  EXPECT_STREQ(kpgModuleTable[later].description, "Geometry Library");
}

TEST(ModuleTable, GrowsAndKeepsRecords) {
  // Gives the library its own slot first, so that it cannot fall among the consecutive "grow"
  // slots.
  kpgLibraryRegister();
  int first = kpgModuleRegister("grow0");
  for (int i = 1; i < 30; i++)
    EXPECT_EQ(kpgModuleRegister(("grow" + std::to_string(i)).c_str()), first + i);
  for (int i = 0; i < 30; i++) {
    // Read back through the table by index once all thirty are in, so a record lost or mixed up
    // while the table grew would show.
    EXPECT_STREQ(kpgModuleTable[first + i].name, ("grow" + std::to_string(i)).c_str());
    EXPECT_EQ(kpgModuleTable[first + i].monitorFlags, KPG_MONITOR_SET);
  }
  EXPECT_STREQ(kpgModuleTable[kpgModuleIndex].name, "kpg");
  EXPECT_STREQ(kpgModuleTable[1].name, "");
}

TEST(ModuleTable, LibraryRegistersOnce) {
  int index = kpgLibraryRegister();
  EXPECT_EQ(kpgLibraryRegister(), index);
  EXPECT_EQ(index, kpgModuleIndex);
  EXPECT_STREQ(kpgModuleTable[index].description, "General Utility Library");
  EXPECT_STREQ(kpgModuleTable[index].version, "20.0.0.0-P5KNN2");
  EXPECT_NE(kpgAttributeNameGetLayer(), nullptr);
}

TEST(ModuleTable, SaveAndRestoreMonitorFlags) {
  int index = kpgModuleRegister("saved");
  kpgMonitorSetFlags(1, 0x1);
  kpgMonitorSetFlags(index, 0x2);
  kpgMonitorSaveFlags();
  kpgMonitorSetFlags(1, 0);
  kpgMonitorSetFlags(index, 0xff);
  kpgMonitorRestoreFlags();
  EXPECT_EQ(kpgMonitorGetFlags(1), 0x80000001u);
  EXPECT_EQ(kpgMonitorGetFlags(index), 0x80000002u);
  // The table outlives this test, so the program's own tracing is switched off again.
  kpgMonitorSetFlags(1, 0);
}

TEST_F(Messages, MonitorLineNamesProgramAndModule) {
  int index = kpgModuleRegister("kvcon");
  kpgMessage.timeStampMode = 1;
  Capture err;
  kpgMonitorPrint(index, "queue %d\n", 3);
  // The program's slot has an empty name, which is why its line reads "MONITOR:: ".
  kpgMonitorPrint(1, "program trace\n");
  EXPECT_THAT(err.take(), MatchesRegex("\\[[0-9.]+\\] prog MONITOR:kvcon: queue 3\n"
                                       "\\[[0-9.]+\\] prog MONITOR:: program trace\n"));
}

} // namespace
