// The frame's command line: option table, help and identification pages,
// response files, run modes, connection options and fatal start-up errors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <cstring>

#include "kvcon_fixture.h"

namespace {

// Feeds option words to kvconParseCommandLine in the test's own process and reads the effect back
// through the frame's getters, kpgMessage and the stop request. Runs whose end matters, such as
// help or a fatal option, go through runConverter and are judged by their standard error. The
// frame's settings and option table are process-wide, so a frame is started before each of these
// tests and reset after it, and tests that add option rows build the table anew. Signals are
// raised in a forked child, since they end the process.
class CommandLineTest : public KvconTest {
 protected:
  // The argument text lives here and argv points into it, so words has to be complete before argv
  // is built and stay unchanged while argv is in use.
  std::vector<std::string> words;
  std::vector<char *> argv;
  char **files = nullptr;
  int fileCount = 0;

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(0);
  }

  void TearDown() override {
    kpgArgvFree(fileCount, files);
    kvconReset();
    KvconTest::TearDown();
  }

  // Puts the program name in front, so parse({"-vd", "3", "f"}) passes an argc of 4 and five
  // pointers, the last one null. The result is the number of input files. A 0 can mean a line of
  // options alone or a refused one; the stop request tells these apart.
  int parse(std::vector<std::string> arguments) {
    words = {"kvtest"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    argv.clear();
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    kpgArgvFree(fileCount, files);
    // The old list has just been freed; without the null, a parse that sets no list would leave
    // TearDown to free it again.
    files = nullptr;
    fileCount = kvconParseCommandLine(static_cast<int>(words.size()), argv.data(), 0, &files);
    return fileCount;
  }
};

TEST_F(CommandLineTest, HelpEndsTheRunWithoutConverting) {
  write("a.prt", "");
  RunResult basic = runConverter({"-help", "a.prt"});
  EXPECT_NE(
      basic.stderrText.find("Command Line : kvtest [options] <files>\n\nwhere options can be:-\n"),
      std::string::npos);
  EXPECT_NE(basic.stderrText.find("  -vn<file>  : Direct all printed output"), std::string::npos);
  EXPECT_NE(basic.stderrText.find("  -vp<n>     : Set the process verbosity flag\n"),
            std::string::npos);
  EXPECT_EQ(basic.stderrText.find("  -CP "), std::string::npos);
  EXPECT_EQ(basic.stderrText.find("  -vT "), std::string::npos);
  EXPECT_NE(basic.stderrText.find("kvtest result -1\n"), std::string::npos);
  EXPECT_EQ(trace(), "");

  RunResult extended = runConverter({"-H"});
  for (const char *line :
       {"  -CP        : Use piped communication to server\n", "  -I         : Identify",
        "  -vm[module] <flag>\n", "  -vT        : Give the process run-time stamp", "  -vn<file>",
        "  -vp<n>"})
    EXPECT_NE(extended.stderrText.find(line), std::string::npos) << line;
  EXPECT_NE(extended.stderrText.find("kvtest 10.0.0 - Build: 20.0.0.0-P5KNN2 x86e_win64\n"),
            std::string::npos);
}

// The help pages in process, into a log file, word for word from the recipe's
// file mask on.
class HelpPageTest : public CommandLineTest {
 protected:
  // Has kvconHelp print into help.log, reads the file back and returns the text from the file mask
  // on. Of what stands before it, just the opening version line is checked. The recipe variable is
  // set for this call alone.
  std::string page(int extended) {
    std::remove(path("help.log").c_str());
    kpgProgramSetName("kvtest"); // the frame's reset forgets it
    kpgMessage.console = -1;
    EXPECT_EQ(kpgLogOpen(path("help.log").c_str(), 0), 0);
    setenv("QXLENS_KVTEST_RECIPE", dir.c_str(), 1);
    kvconHelp(extended);
    unsetenv("QXLENS_KVTEST_RECIPE");
    // The log stays open while the file is read below, so buffered text has to reach it first.
    if (kpgMessage.log) std::fflush(kpgMessage.log);
    // Help stops the run and marks the job failed. Both are cleared again, so the next call proves
    // its own effect and not that of an earlier one.
    EXPECT_EQ(kpgStopGetRequest(), 1);
    EXPECT_EQ(kpgJobGetFailed(), 1);
    kpgStopSetRequest(0);
    kpgJobSetFailed(0);
    std::string text = read(path("help.log"));
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(text.rfind("kvtest 10.0.0 - Build: 20.0.0.0-P5KNN2 x86e_win64\n", 0), 0u) << text;
    size_t from = text.find("\nFiles in:");
    return from == std::string::npos ? text : text.substr(from);
  }
};

TEST_F(HelpPageTest, BasicAndExtendedPagesWordForWord) {
  writeRecipe("mask=*.prt");
  // The pages are cut into pieces where the basic page, the extended page or the added option row
  // makes a difference. The *.prt in the first line comes from the mask in the recipe written
  // above.
  const std::string head =
      "\nFiles in:  *.prt\n\nCommand Line : kvtest [options] <files>\n\nwhere options can be:-\n"
      "  @<file>    : Read options from the response file <file>\n"
      "  -?, -h     : For basic help page\n";
  const std::string extendedOnly =
      "  -CP        : Use piped communication to server\n"
      "  -CS<host> <socket>\n             : Use socket communication to server\n"
      "  -DA <alias>\n             : Define the worker alias name\n"
      "  -De<variable> <value>\n             : Define an environment variable\n"
      "  -Dr<variable> <value>\n             : Define a recipe variable\n"
      "  -ED        : Set environment to kvconvert mode\n"
      "  -EP        : Set environment to publish mode\n"
      "  -EW <type> : Set environment to worker mode\n"
      "  -I         : Identify executable version\n";
  const std::string middle =
      "  -d<depth>  : Set the conversion file depth\n"
      "  -H         : For extended help page\n"
      "  -oblconnect: Enable OBL.Connect orientated conversion\n"
      "  -shambox    : Enable ShamBox orientated conversion\n"
      "  -o<name>   : Set output file basename\n"
      "  -p<name>   : Set output base path\n"
      "  -j<name>   : Get job from <name>\n"
      "  -r<name>   : Set recipe file to <name>\n"
      "  -a<file>   : Package additional <file> with output\n"
      "  -attrxml<name> : Add extra attributes to components from <name>\n";
  const std::string filter =
      "  -filtercompxml<name> : filter components from <name>, depending on visibility for self "
      "and childs\n";
  const std::string messages =
      "  -vc        : Disable all console print-out\n"
      "  -vc1       : Redirect all console print-out to stdout\n"
      "  -vc2       : Redirect all console print-out to stderr (default)\n"
      "  -ve[n]     : Increment or set (if [n] is given) the error reporting level,\n"
      "               -ve0 disables all error reporting, default 1\n"
      "  -vL<file>  : Append all printed output to <file>\n"
      "  -vl<file>  : Direct all printed output to <file>\n";
  const std::string monitor =
      "  -vm[module] <flag>\n             : Enable monitor logging for the main program or given "
      "module\n";
  const std::string logs =
      "  -vn<file>  : Direct all printed output to new log file <file>_#.log\n"
      "  -vp<n>     : Set the process verbosity flag\n";
  const std::string runTime =
      "  -vT        : Give the process run-time stamp with all print outs\n";
  const std::string tail =
      "  -vt        : Give the current date/time stamp with all print outs\n"
      "  -vw[n]     : Increment or set the warning reporting level, see -ve\n"
      "\nFiles cannot be given from stdin\n\n";
  EXPECT_EQ(page(0), head + middle + messages + logs + tail);
  EXPECT_EQ(page(1), head + extendedOnly + middle + messages + monitor + logs + runTime + tail);
  // The component filter line belongs to a program that added its option.
  const kpgOption rows[] = {{"filtercompxml", 2, 46}, {"", 0, 0}};
  // The size is in bytes and counts the closing row, whose type is 0.
  kvconOptionTableAdd(rows, sizeof rows);
  EXPECT_EQ(page(0), head + middle + filter + messages + logs + tail);
  kvconOptionTableBuild();
}

TEST_F(CommandLineTest, OptionTableRowsAndArgumentKinds) {
  const kpgOption *table = kvconOptionTable();
  int n = 0;
  while (table[n].type != 0) n++;
  EXPECT_EQ(n, 47);
  // The graphics rows keep their own ids; help, extended help and
  // identification follow them.
  const char *names[] = {"Gb", "Gd", "Gg", "Gs", "Gv", "Gz", "G", "H", "I"};
  for (int i = 0; i < 9; i++) {
    // With i = 7 this is row 18, "H", whose id is 18 as well.
    EXPECT_STREQ(table[11 + i].name, names[i]);
    EXPECT_EQ(table[11 + i].id, 11 + i);
  }
  // "vd" takes the next word along; the XML list options are not the frame's own.
  ASSERT_EQ(parse({"-vd", "3", "f"}), 1);
  EXPECT_STREQ(files[0], "f");
  EXPECT_EQ(parse({"-texturexml", "list.xml", "f"}), 0);
  // The 0 above would also fit a line without files; the stop request shows that the option was
  // refused.
  EXPECT_EQ(kpgStopGetRequest(), 1);
  kpgStopSetRequest(0);
  kpgJobSetFailed(0);
}

TEST_F(CommandLineTest, IdentificationListsTheLibraries) {
  RunResult run = runConverter({"-I"});
  EXPECT_NE(run.stderrText.find("    kvcon - Conversion Utility Library. Build: 20.0.0.0-P5KNN2\n"),
            std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find("kvtest result -1\n"), std::string::npos);
}

TEST_F(CommandLineTest, FatalStartUpErrors) {
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{"-G", "a.prt"}, "Graphics options not supported\n"},
      {{"-Gbx"}, "Option -h gives further help\n"},
      {{"-nosuch"}, "unrecognised parameter nosuch\n"},
      {{"-EW"}, "String expected joining or after option EW\n"},
      {{}, "No input files given.\nOption -h gives further help\n"},
  };
  for (const Case &c : cases) {
    RunResult run = runConverter(c.arguments);
    EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << c.message << run.stderrText;
    EXPECT_NE(run.status, 0);
  }
}

TEST_F(CommandLineTest, RefusedConnectionShowsThePortAsWritten) {
  // Finds a port nobody listens on: the zeroed sin_port lets the system pick a free one,
  // getsockname tells which, and the socket is closed again without ever listening.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
  close(probe); // nothing listens on the port now
  // The leading zero tells the text as typed from the number read from it. For port 40000 the
  // option word is 040000; the first message repeats 040000, while the second shows 40000, hence
  // the substr(1).
  std::string port = "0" + std::to_string(ntohs(address.sin_port));
  RunResult run = runConverter({"-EW", "t", "-CS127.0.0.1", port});
  EXPECT_NE(
      run.stderrText.find("Failed to initialize socket connection to 127.0.0.1:" + port + "\n"),
      std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find("Error:13002: Failed to connect to 127.0.0.1:" + port.substr(1)),
            std::string::npos);
}

TEST_F(CommandLineTest, FlagClustersAndMessageOptions) {
  // One word can hold several flags: "-vcvt" turns the console off and sets time stamp mode 2.
  // "-ve3" sets a level, a bare "-vw" raises it by one to 2, and "-vp1f" is read as hexadecimal,
  // 0x1F.
  EXPECT_EQ(parse({"-vcvt", "-ve3", "-vw", "-vp1f"}), 0);
  EXPECT_EQ(kpgMessage.console, 0);
  EXPECT_EQ(kpgMessage.timeStampMode, 2);
  EXPECT_EQ(kpgMessage.errorLevel, 3);
  EXPECT_EQ(kpgMessage.warningLevel, 2);
  EXPECT_EQ(kpgMessage.printFlags, 0x1Fu);
  EXPECT_EQ(kpgStopGetRequest(), 0);

  parse({"-vc1", "-vT"});
  EXPECT_EQ(kpgMessage.console, 1);
  EXPECT_EQ(kpgMessage.timeStampMode, 1);
  parse({"-vc2"});
  EXPECT_EQ(kpgMessage.console, 2);
  kpgMessage.console = 0;

  parse({"-vm", "8"});
  // Without a module name the flags go to module 1. They are read as hexadecimal and the top bit
  // is added: 8 becomes 0x80000008.
  EXPECT_EQ(kpgMonitorGetFlags(1), 0x80000008u);
  parse({"-vmkvtestmodule", "1f"});
  int index = kpgModuleRegister("kvtestmodule");
  EXPECT_EQ(kpgMonitorGetFlags(index), 0x8000001Fu);
}

TEST_F(CommandLineTest, FrameSettings) {
  // Values come both joined to their option, as in "-d2", and as the next word, as in "-p"; "-a"
  // is given both ways and collects. What no option takes, f1 and f2, is the file list.
  ASSERT_EQ(parse({"-d2", "-oname", "-p", dir, "-rmy.rcp", "-ashared.txt", "-a", "second.txt",
                   "-TIx", "-TD", "y", "-shambox", "f1", "f2"}),
            2);
  EXPECT_STREQ(files[0], "f1");
  EXPECT_STREQ(files[1], "f2");
  EXPECT_EQ(kvconGetFileDepth(), 2);
  EXPECT_STREQ(kvconGetOutputName(), "name");
  EXPECT_STREQ(kvconGetOutputPath(), dir.c_str());
  EXPECT_STREQ(kvconGetRecipePath(), "my.rcp");
  ASSERT_EQ(kvconGetPackageCount(), 2);
  EXPECT_STREQ(kvconGetPackage(0), "shared.txt");
  EXPECT_STREQ(kvconGetPackage(1), "second.txt");
  EXPECT_EQ(kvconGetOrientation(), 1);
  kvconSetOrientation(0);

  // Every parse starts without output name, output path and recipe.
  parse({"-EP"});
  EXPECT_EQ(kvconGetOutputName(), nullptr);
  EXPECT_EQ(kvconGetOutputPath(), nullptr);
  EXPECT_EQ(kvconGetRecipePath(), nullptr);
  EXPECT_EQ(kvconGetRunMode(), 1);
  parse({"-ED"});
  EXPECT_EQ(kvconGetRunMode(), 2);
}

TEST_F(CommandLineTest, WorkerModeOnAFreshProcessHasNoTimeouts) {
  parse({"-EW", "viewer"});
  EXPECT_EQ(kvconGetRunMode(), 3);
  EXPECT_EQ(kvconGetTimeoutShort(), 0);
  EXPECT_EQ(kvconGetTimeoutDoubleShort(), 0);
  EXPECT_EQ(kvconGetTimeoutLong(), 0);
  EXPECT_EQ(kvconGetTickInterval(), 0);
}

TEST_F(CommandLineTest, ResponseFilesAndEndOfOptions) {
  // The quotes keep "a name" one word. "--" ends the options just for the rest of the response
  // file: -notanoption becomes a file, yet "-rrecipe" on the command line after it is still an
  // option.
  write("list", "-o out \"a name\" -- -notanoption\n");
  ASSERT_EQ(parse({"@" + path("list"), "-rrecipe", "last"}), 3);
  EXPECT_STREQ(files[0], "a name");
  EXPECT_STREQ(files[1], "-notanoption");
  EXPECT_STREQ(files[2], "last");
  EXPECT_STREQ(kvconGetOutputName(), "out");
  EXPECT_STREQ(kvconGetRecipePath(), "recipe");

  EXPECT_EQ(parse({"@" + path("missing")}), 0);
  EXPECT_EQ(kpgStopGetRequest(), 1);
  EXPECT_EQ(kpgJobGetFailed(), 1);
  EXPECT_EQ(kpgErrorGetLastCode(), 1001);
}

TEST_F(CommandLineTest, EnvironmentAndRecipeValues) {
  parse({"-DeKVTEST_VALUE", "set by option"});
  ASSERT_NE(kpgGetenv("KVTEST_VALUE"), nullptr);
  EXPECT_STREQ(kpgGetenv("KVTEST_VALUE"), "set by option");
}

TEST_F(CommandLineTest, ExtraOptionRowsTakeTheEndRowsPlace) {
  const kpgOption rows[] = {{"zz", 1, 500}, {"", 0, 0}};
  kvconOptionTableAdd(rows, sizeof rows);
  const kpgOption *table = kvconOptionTable();
  int n = 0;
  while (table[n].type != 0) n++;
  // The end row moves behind the addition, so the new row is the last one before it.
  EXPECT_STREQ(table[n - 1].name, "zz");
  kvconOptionTableAdd(rows, sizeof rows[0]); // shorter than two rows: ignored
  EXPECT_STREQ(table[n - 1].name, "zz");
  kvconOptionTableBuild();
}

} // namespace

namespace {

// The frame's handler in a child process that raises the signal; what the
// child wrote to its standard error, and how it ended.
std::string raiseInChild(int signal, bool coreDump, int &status) {
  int channel[2];
  if (pipe(channel) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(channel[1], 2);
    // Handlers installed by earlier parses in this process are inherited.
    for (int crash : {SIGILL, SIGABRT, SIGSEGV}) std::signal(crash, SIG_DFL);
    // This changes the child's environment, not that of the test process. It is set before the
    // handlers go in, because which signals they take depends on it.
    if (coreDump)
      setenv("QXLENS_CORE_DUMP", "1", 1);
    else
      unsetenv("QXLENS_CORE_DUMP");
    kvconInit("kvtest", nullptr, nullptr, nullptr);
    kpgMessageSetConsole(2);
    kvconInstallSignalHandlers();
    raise(signal);
    // Reached if the signal did not end the child; _exit skips the exit handlers and stream
    // buffers copied from the test process.
    _exit(0);
  }
  // Unless the parent drops its writing end, the read loop never sees the end of the pipe.
  close(channel[1]);
  std::string text;
  char block[1024];
  ssize_t n;
  // The pipe is drained before waitpid: a child blocked on a full pipe would otherwise never end.
  while ((n = read(channel[0], block, sizeof block)) > 0)
    text.append(block, static_cast<size_t>(n));
  close(channel[0]);
  waitpid(pid, &status, 0);
  return text;
}

TEST(SignalTest, SignalsEndTheRunThroughTheFatalPath) {
  int status = 0;
  std::string text = raiseInChild(SIGTERM, false, status);
  EXPECT_NE(text.find("Received signal 15, terminating\n"), std::string::npos) << text;
  EXPECT_TRUE(WIFEXITED(status));
  // With "QXLENS_CORE_DUMP" set an interrupt is still the frame's.
  text = raiseInChild(SIGINT, true, status);
  EXPECT_NE(text.find("Received signal 2, terminating\n"), std::string::npos) << text;
  // An abort keeps the system's handling then.
  text = raiseInChild(SIGABRT, true, status);
  EXPECT_EQ(text.find("Received signal"), std::string::npos) << text;
  EXPECT_TRUE(WIFSIGNALED(status));
}

} // namespace
