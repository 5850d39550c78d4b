// Both configuration programs run as processes: the configuration flow from
// the start directory, options and an existing configuration, the fatal
// stops, and what each variant writes.
#include <filesystem>
#include <vector>

#include "kit_scratch.h"

namespace {

namespace fs = std::filesystem;

// Runs the real configuration programs as separate processes and judges them by exit status,
// stderr and the files they leave. Each test gets its own scratch tree: install/ plays the
// installation that QXLENS_HOME points to, and site/bin is the usual start directory. Nothing is
// shared between runs except that tree, so a test with several runs builds on what the earlier
// ones wrote.
class ProgramTest : public testing::Test, protected KitScratch {
 protected:
  ProgramTest() : KitScratch("kcnf_program") {}

  // A fatal assertion in SetUp also skips the test body, so without a scratch directory no program
  // is started. The installed files are empty because it is their presence that matters here, not
  // their content.
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    for (const char *program : {"quenby_qx", "quenby_quillmark"}) {
      fs::create_directories(path("install/x86e_win64/obj"));
      write(std::string("install/x86e_win64/obj/") + program + ".cmd", "");
    }
    fs::create_directories(path("install/bin"));
    // WithoutTheWorkerMonitorNoWorkerScript removes this file again and then expects no worker
    // script; the other tests that ask for a worker depend on it being here.
    write("install/bin/workermonitor.exe", "");
    // The start directory has to be called bin below a parent of its own: the numbered default
    // directories are expected beside it, in site/, and not inside it.
    fs::create_directories(path("site/bin"));
  }

  // The program in `where` with the words; stderr is kept in stderr.log.
  KitCommandResult run(const std::string &where, const std::vector<std::string> &words,
                       const std::string &program = "quenby_qx_config_20_0",
                       const std::string &environment = "") {
    // `environment` "-u QXLENS_HOME" runs the program without an installation.
    std::string home = environment.find("-u QXLENS_HOME") == std::string::npos
                           ? "QXLENS_HOME=" + kitShellQuote(path("install"))
                           : std::string();
    // The order of the env arguments matters. `environment` goes in unquoted and ahead of the
    // first assignment, so "-u QXLENS_HOME" is still read as an option, while an assignment placed
    // there comes after the two -u options and can set one of those variables again. The two
    // variables are removed so that the developer's own settings cannot change a result. The
    // timeout ends a program that hangs, for instance in a dialog, after 60 seconds.
    std::string command =
        "cd " + kitShellQuote(where) +
        " && env -u QXLENS_QUENBY_QX_CONFIG_HOME -u RK_DISABLE_RODOZORA_UTF8_SUPPORT " +
        environment + " DISPLAY=:97 " + home + " timeout 60 " +
        kitShellQuote(std::string(KIT_BINARY_DIR) + "/bin/" + program);
    // Words are quoted one by one, so paths with blanks or shell characters reach the program as
    // single arguments.
    for (const std::string &word : words) command += " " + kitShellQuote(word);
    // The redirection belongs to the env command and truncates the log, so `errors` holds the
    // output of the latest run and not a collection.
    command += " 2>" + kitShellQuote(path("stderr.log"));
    KitCommandResult result = kitRunCommand(command);
    errors = read(path("stderr.log"));
    // A sanitizer report fails the test even where a nonzero status is expected and would
    // otherwise hide it. As an EXPECT it still lets the caller get its result.
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    return result;
  }

  // Replaced by each run(): check it before starting the next one. Streaming it behind an
  // assertion on run() works because the message is built after the run has finished.
  std::string errors;
};

// Three identical runs show the numbering: the first takes quenby_setup, the second finds it in
// use and takes quenby_setup1, the third quenby_setup2.
TEST_F(ProgramTest, StartedInBinTheDefaultDirectoriesAreNumbered) {
  for (const char *name : {"quenby_setup", "quenby_setup1", "quenby_setup2"}) {
    KitCommandResult result = run(path("site/bin"), {"-nogui", "-batch", "1"});
    ASSERT_EQ(result.status, 0) << errors;
    EXPECT_TRUE(fs::exists(path("site") + "/" + name + "/quenbybatch.bat")) << name;
    // The configuration log lies in the set-up directory.
    EXPECT_TRUE(fs::exists(path("site") + "/" + name + "/quenby_qx_config.log")) << name;
  }
  EXPECT_FALSE(fs::exists(path("site/bin/quenby_setup")));
}

// Four runs in sequence: the first creates the configuration with options, the second rewrites it
// in place, the third and fourth copy it to other directories. The later ones depend on the files
// of the first.
TEST_F(ProgramTest, ConfigurationInTheStartDirectoryIsReadAndRewritten) {
  ASSERT_EQ(run(path("site/bin"), {"-nogui", "-worker", "1", "-serverHost", "cs.example",
                                   "-serverPort", "4711", "-csVersion", "10.0"})
                .status,
            0)
      << errors;
  std::string setup = path("site/quenby_setup");
  std::string worker = read(setup + "/quenbyworker.bat");
  ASSERT_NE(worker.find("-CScs.example 4711 %*"), std::string::npos) << worker;

  // No options: everything comes from the configuration found where it starts.
  ASSERT_EQ(run(setup, {"-nogui"}).status, 0) << errors;
  // The rewritten script must match the first one byte for byte, and the replaced copy is kept in
  // qxlens.sav. That quenby_setup1 is missing shows the run stayed in its own directory.
  EXPECT_EQ(read(setup + "/quenbyworker.bat"), worker);
  EXPECT_EQ(read(setup + "/qxlens.sav/quenbyworker.bat"), worker);
  EXPECT_FALSE(fs::exists(path("site/quenby_setup1")));

  // Into another directory: the values are those of the configuration read,
  // which take the place of the same options given.
  ASSERT_EQ(run(setup, {"-nogui", "-setupDirectory", "../copy", "-serverPort", "5000"}).status, 0)
      << errors;
  std::string copy = read(path("site/copy/quenbyworker.bat"));
  EXPECT_NE(copy.find("-CScs.example 4711 %*"), std::string::npos) << copy;
  // The label 10.0 given as -csVersion is stored in the recipe as the number 1000.
  EXPECT_NE(read(path("site/copy/quenby_qx.rcp")).find("serverVersion=1000"), std::string::npos);

  // The same from elsewhere, naming the configuration by one of its files.
  ASSERT_EQ(
      run(path("site/bin"), {"-nogui", "-setupDirectory", path("other"), setup + "/quenby_qx.rcp"})
          .status,
      0)
      << errors;
  std::string other = read(path("other/quenbyworker.bat"));
  EXPECT_NE(other.find("-CScs.example 4711 %*"), std::string::npos) << other;
  // Scripts name the recipe with backslashes, and the path must be that of the new directory, not
  // of the configuration that was read.
  EXPECT_NE(other.find("\\other\\quenby_qx.rcp\""), std::string::npos) << other;
}

TEST_F(ProgramTest, FatalStops) {
  struct Case {
    std::vector<std::string> words;
    // `environment` is handed to run() as it stands; empty means the normal installation.
    std::string environment, message;
  } cases[] = {
      {{"-nogui", "-existingSetup", path("nowhere")}, "", "does not appear to contain a quenby_qx"},
      {{"-nogui", "a.rcp", "b.rcp"}, "", "Files connot be given on the command-line"},
      {{"-nogui"}, "-u QXLENS_HOME", "$QXLENS_HOME has not been set"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Both files exist, so the second case stops because of the two arguments and not because a
    // recipe is missing.
    write("site/bin/a.rcp", "");
    write("site/bin/b.rcp", "");
    KitCommandResult result = run(path("site/bin"), c.words, "quenby_qx_config_20_0",
                                  c.environment.empty() ? "" : c.environment);
    // Status 255 marks these fatal stops; a refused option ends with 1 instead, as
    // HelpPageOfBothVariants shows.
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(errors.find("quenby_qx_config Fatal: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  EXPECT_FALSE(fs::exists(path("site/quenby_setup")));
}

// The other variant writes a configuration first. The quenby_qx program must then refuse that
// directory both as its target and as the configuration to read.
TEST_F(ProgramTest, TargetOfAnotherProgramIsRefused) {
  ASSERT_EQ(run(path("site/bin"), {"-nogui", "-batch", "1", "-setupDirectory", path("mark")},
                "quenby_quillmark_config_20_0")
                .status,
            0)
      << errors;
  EXPECT_EQ(run(path("site/bin"), {"-nogui", "-setupDirectory", path("mark")}).status, 255);
  EXPECT_NE(errors.find("contains a configuration for the QUENBY Object Adapter"),
            std::string::npos)
      << errors;
  EXPECT_EQ(run(path("site/bin"), {"-nogui", "-existingSetup", path("mark")}).status, 255);
}

TEST_F(ProgramTest, EachVariantWritesItsOwnConfiguration) {
  struct Case {
    const char *program, *translator;
    bool summaryLines;
  } cases[] = {{"quenby_qx_config_20_0", "quenby_qx", true},
               {"quenby_quillmark_config_20_0", "quenby_quillmark", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    std::string setup = path(c.translator);
    ASSERT_EQ(run(path("site/bin"), {"-nogui", "-batch", "1", "-setupDirectory", setup}, c.program)
                  .status,
              0)
        << errors;
    EXPECT_NE(
        read(setup + "/adapter.qxi").find(std::string("program=\"") + c.translator + "_config\""),
        std::string::npos);
    EXPECT_NE(read(setup + "/" + c.translator + ".rcp")
                  .find(std::string("file=") + c.translator + "-rcp"),
              std::string::npos);
    std::string batch = read(setup + "/quenbybatch.bat");
    EXPECT_NE(batch.find(std::string("\\bin\\") + c.translator + ".cmd\" -r \""), std::string::npos)
        << batch;
    // Comparing two booleans covers both directions: the summary lines must be there for quenby_qx
    // and must be missing for quenby_quillmark.
    EXPECT_EQ(batch.find("RKC_SUMMARY_FILE") != std::string::npos, c.summaryLines);
    EXPECT_TRUE(fs::exists(setup + "/" + c.translator + "_config.log"));
  }
}

// The two runs differ in one environment variable besides the directory. The newline on both sides
// of the searched text makes it match a whole line that ends without a carriage return.
TEST_F(ProgramTest, BatchScriptKeepsTheTextModeOfTheRun) {
  ASSERT_EQ(run(path("site/bin"), {"-nogui", "-batch", "1", "-setupDirectory", path("on")}).status,
            0);
  EXPECT_NE(read(path("on/quenbybatch.bat")).find("\nset QXLENS_UTF8_ENCODING=TRUE\n"),
            std::string::npos);
  ASSERT_EQ(run(path("site/bin"), {"-nogui", "-batch", "1", "-setupDirectory", path("off")},
                "quenby_qx_config_20_0", "RK_DISABLE_RODOZORA_UTF8_SUPPORT=1")
                .status,
            0);
  EXPECT_NE(read(path("off/quenbybatch.bat")).find("\nset QXLENS_UTF8_ENCODING=FALSE\n"),
            std::string::npos);
}

// Help goes to stderr with status 255. Options this program does not offer, such as publish, must
// be missing from the page and also be refused when given, before a set-up directory is created.
TEST_F(ProgramTest, HelpPageOfBothVariants) {
  for (const char *program : {"quenby_qx_config_20_0", "quenby_quillmark_config_20_0"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(run(path("site/bin"), {"-h"}, program).status, 255);
    EXPECT_NE(errors.find("  -nogui     : Don't start a gui"), std::string::npos) << errors;
    EXPECT_NE(errors.find("  -setupDirectory <value>\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("  -alias <value>\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("publish"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("wfPort"), std::string::npos) << errors;
    EXPECT_EQ(run(path("site/bin"), {"-nogui", "-publish", "1"}, program).status, 1);
    EXPECT_FALSE(fs::exists(path("site/quenby_setup")));
  }
}

// Asking for a worker without the monitor is not an error: the run succeeds and still writes the
// batch script, and just the worker script is left out.
TEST_F(ProgramTest, WithoutTheWorkerMonitorNoWorkerScript) {
  fs::remove(path("install/bin/workermonitor.exe"));
  ASSERT_EQ(run(path("site/bin"),
                {"-nogui", "-batch", "1", "-worker", "1", "-serverHost", "cs", "-serverPort", "1"})
                .status,
            0)
      << errors;
  EXPECT_TRUE(fs::exists(path("site/quenby_setup/quenbybatch.bat")));
  EXPECT_FALSE(fs::exists(path("site/quenby_setup/quenbyworker.bat")));
}

// The same options run twice, with and without "-nogui". The failed dialog start must leave no
// directory behind.
TEST_F(ProgramTest, DialogModeNeedsADisplayNogUiDoesNot) {
  // DISPLAY names no server: the dialog cannot start, "-nogui" never tries.
  EXPECT_EQ(run(path("site/bin"), {"-batch", "1"}).status, 255);
  EXPECT_NE(errors.find("Failed to init tk"), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(path("site/quenby_setup")));
  EXPECT_EQ(run(path("site/bin"), {"-nogui", "-batch", "1"}).status, 0) << errors;
}

} // namespace
