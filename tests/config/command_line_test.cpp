// The configuration program's command line, parsed in process: logging
// options acted on at once, configuration options kept by id, the rows a
// variant disables or adds, file words, and the refusals that end the run.
#include <filesystem>
#include <vector>

#include "config_fixture.h"

namespace {

namespace fs = std::filesystem;

// Checks what the configuration program's parser does to the global kpgMessage and kcnf state. A
// test passes words through parse() and then reads the logging levels, option values or given
// flags it left behind. Calls that end the process run inside EXPECT_EXIT, in a child process, so
// their effects on the globals do not reach the test itself. SetUp puts the message levels at 1
// after the base fixture has reset the variant's state, and TearDown calls kpgLogOpen with a null
// path after a test that may have opened a log.
class CommandLineTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    kpgMessageReset();
    kpgMessage.errorLevel = 1;
    kpgMessage.warningLevel = 1;
  }
  void TearDown() override { kpgLogOpen(nullptr, 0); }

  // The program name has to go in before the pointers are gathered, because inserting moves the
  // strings that argv points into. The closing null is not counted in argc.
  static void parse(std::vector<std::string> words) {
    words.insert(words.begin(), "quenby_qx_config_20_0");
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    kcnfParseCommandLine(static_cast<int>(words.size()), argv.data());
  }
  // A null value becomes "<null>", since a std::string must not be built from a null pointer.
  static std::string value(int id) {
    return kcnf.optionValues[id] ? kcnf.optionValues[id] : "<null>";
  }
};

TEST_F(CommandLineTest, LoggingOptions) {
  parse({"-vc1"});
  EXPECT_EQ(kpgMessage.console, 1); // "vc1" is not "vc" followed by "1"
  parse({"-vc2"});
  EXPECT_EQ(kpgMessage.console, 2);
  // SetUp left both levels at 1, so the 2 must come from the bare options.
  parse({"-ve", "-vw"});
  EXPECT_EQ(kpgMessage.errorLevel, 2);
  EXPECT_EQ(kpgMessage.warningLevel, 2);
  parse({"-ve", "-ve5", "-vw0"});
  EXPECT_EQ(kpgMessage.errorLevel, 5);
  EXPECT_EQ(kpgMessage.warningLevel, 0);
  // The flag words are hexadecimal: "1f" gives 0x1F, and the "f" after -vmkvcon gives 0xF for the
  // module registered as kvcon.
  parse({"-vm", "1", "-vmkvcon", "f", "-vp", "1f", "-vT"});
  EXPECT_EQ(kpgMonitorGetFlags(1), KPG_MONITOR_SET | 1u);
  EXPECT_EQ(kpgMonitorGetFlags(kpgModuleRegister("kvcon")), KPG_MONITOR_SET | 0xFu);
  EXPECT_EQ(kpgMessage.printFlags, 0x1Fu);
  EXPECT_EQ(kpgMessage.timeStampMode, 1);
  std::string log = path("run.log");
  parse({"-vl" + log, "-vc"});
  EXPECT_STREQ(kpgLogGetPath(), log.c_str());
  EXPECT_EQ(kpgMessage.console, -1); // messages to the log only
}

TEST_F(CommandLineTest, ConfigurationOptionsAreKeptByIdAndNotActedOn) {
  // A value may be joined to its option, as in -batch1, or follow as its own word, as in -worker
  // 0.
  parse({"-nogui", "-setupDirectory", "/x/y", "-batch1", "-worker", "0", "-serverHost", "cs",
         "-serverPort", "99", "-csVersion", "10.2", "-alias", "w1", "-wfPort", "8080",
         "-existingSetup", "/old"});
  EXPECT_EQ(kcnf.optionGiven[KCNF_OPT_NOGUI], 1);
  EXPECT_EQ(value(KCNF_OPT_SETUP_DIRECTORY), "/x/y");
  EXPECT_EQ(value(KCNF_OPT_BATCH), "1");
  EXPECT_EQ(value(KCNF_OPT_WORKER), "0");
  EXPECT_EQ(value(KCNF_OPT_SERVER_HOST), "cs");
  EXPECT_EQ(value(KCNF_OPT_SERVER_PORT), "99");
  EXPECT_EQ(value(KCNF_OPT_CS_VERSION), "10.2");
  EXPECT_EQ(value(KCNF_OPT_ALIAS), "w1");
  EXPECT_EQ(value(KCNF_OPT_WF_PORT), "8080");
  EXPECT_EQ(value(KCNF_OPT_EXISTING_SETUP), "/old");
  EXPECT_EQ(kcnf.optionGiven[KCNF_OPT_PUBLISH], 0);
  // The name stays the one the fixture set, without the "_20_0" that argv[0] carries.
  EXPECT_STREQ(kpgProgramGetName(), "quenby_qx_config");
}

TEST_F(CommandLineTest, OneFileWordNamesTheExistingConfiguration) {
  fs::create_directories(path("cfg"));
  write("cfg/quenby_qx.rcp", "file=quenby_qx-rcp\nver=5\n");
  parse({path("cfg/quenby_qx.rcp")});
  // The file's directory is kept, with its trailing slash, and not the file name. The option then
  // counts as given, as if -existingSetup had been used.
  EXPECT_EQ(value(KCNF_OPT_EXISTING_SETUP), path("cfg/"));
  EXPECT_EQ(kcnf.optionGiven[KCNF_OPT_EXISTING_SETUP], 1);
}

TEST_F(CommandLineTest, RefusalsEndTheRun) {
  EXPECT_EXIT(parse({"-publish", "1"}), testing::ExitedWithCode(1),
              "unrecognised parameter publish(.|\n)*Option -h gives further help");
  EXPECT_EXIT(parse({"-batch"}), testing::ExitedWithCode(1), "Option -h gives further help");
  write("a.rcp", "");
  write("b.rcp", "");
  // Two file words end with 255, as the help does, while an unknown option ends with 1.
  EXPECT_EXIT(parse({path("a.rcp"), path("b.rcp")}), testing::ExitedWithCode(255),
              "Fatal: Files connot be given on the command-line\nOption -h gives further help");
  EXPECT_EXIT(parse({"-h"}), testing::ExitedWithCode(255), "");
}

TEST_F(CommandLineTest, SiblingAdapterRefusesAliasAndLeavesItOffTheHelpPage) {
  kcnf.adapterPrefix = "tarv";
  EXPECT_EXIT(parse({"-alias", "w1"}), testing::ExitedWithCode(1), "unrecognised parameter alias");
  EXPECT_EQ(kcnfAliasAllowed(), 0);
  // The refused parse ran in a child process, so the row must be disabled here for the help page
  // below.
  kcnfDisableAlias();
  // "alias" would follow "csVersion": the page ends there.
  EXPECT_EXIT(kcnfHelp(), testing::ExitedWithCode(255), "  -csVersion <value>\n$");
}

TEST_F(CommandLineTest, WorkgroupManagerOptionsWinOverTheHelpRow) {
  kcnfAddHXBROptions("zmbsync.dll", 1);
  // Both names begin with "h", so the added rows must match before -h does; otherwise the parse
  // would end with the help page.
  parse({"-hxbrUse", "1", "-hxbrPath", "/opt/zmb"});
  EXPECT_EQ(value(KCNF_PRESET_ROWS), "1");
  EXPECT_EQ(value(KCNF_PRESET_ROWS + 1), "/opt/zmb");
  EXPECT_EQ(value(KCNF_PRESET_ROWS + 2), "zmbsync.dll"); // its default
  EXPECT_EQ(kcnf.cadHandleSupported, 1);
}

TEST_F(CommandLineTest, AddedOptions) {
  int id = kcnfAddOption(KPG_OPTION_FLAG, "verboseSetup", nullptr, " : say more");
  EXPECT_EQ(id, KCNF_PRESET_ROWS);
  int text = kcnfAddOption(KPG_OPTION_STRING, "colour", "blue", nullptr);
  EXPECT_EQ(value(text), "blue");
  parse({"-verboseSetup"});
  EXPECT_EQ(kcnf.optionGiven[id], 1);
  EXPECT_EQ(value(text), "blue");
  // Two rows are taken already, so KCNF_MAX_ADDED more must pass the limit. The loop runs in the
  // child and does not fill this process's table.
  EXPECT_EXIT(
      {
        for (int i = 0; i < KCNF_MAX_ADDED; i++)
          kcnfAddOption(KPG_OPTION_FLAG, "x", nullptr, nullptr);
      },
      testing::ExitedWithCode(255), "Too many options added");
}

TEST_F(CommandLineTest, DisabledWorkerRowsAreUnknown) {
  // Disabling happens before the child processes start, so each refused parse sees it.
  kcnfDisableWorker();
  EXPECT_EQ(kcnf.workerEnabled, 0);
  for (const char *option : {"-worker", "-serverHost", "-serverPort", "-alias"})
    EXPECT_EXIT(parse({option, "1"}), testing::ExitedWithCode(1), "unrecognised") << option;
}

} // namespace
