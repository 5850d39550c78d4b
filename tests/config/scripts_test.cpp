// The text of the start-up and worker scripts, line by line, for the values
// that change it: the drive of the set-up directory, non-ASCII directories,
// the server release, the alias and the workgroup manager's lines.
#include <cstdio>

#include "config_fixture.h"

namespace {

class ScriptsTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    adapter_cmd_name();
    give({{"serverHost", "cs"}, {"serverPort", "4711"}});
  }
  void TearDown() override {
    std::free(kcnf.configDir);
    kcnf.configDir = nullptr;
  }
  // The set-up directory as the writer holds it while writing.
  void setupAt(const char *dir) {
    // Each call drops the copies of the one before, so a test can move the directory several
    // times; free accepts a null pointer, such as the one TearDown leaves.
    std::free(kcnf.configDir);
    std::free(kcnf.setupDirWin);
    kcnf.configDir = kpgStrdup(dir);
    kcnf.setupDirWin = kpgStrdup(dir);
    kpgFileNameToBackslash(kcnf.setupDirWin);
  }
  // Runs one writer on a temporary file and gives back what it wrote. The return code is checked
  // with EXPECT because ASSERT cannot be used in a function that returns a value.
  static std::string text(int (*writer)(FILE *)) {
    FILE *file = std::tmpfile();
    EXPECT_EQ(writer(file), 0);
    std::string out;
    // The stream switches from writing to reading here, which C allows only after a flush or a
    // repositioning.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
    std::fclose(file);
    return out;
  }
  // Splits at each newline without adding an empty last element: "a\nb\n" gives "a" and "b", so
  // back() is the last line of the script. The text must end with a newline, since each step
  // starts one past the newline just found.
  static std::vector<std::string> lines(const std::string &script) {
    std::vector<std::string> out;
    for (size_t at = 0, end; at < script.size(); at = end + 1) {
      end = script.find('\n', at);
      out.push_back(script.substr(at, end - at));
    }
    return out;
  }
};

TEST_F(ScriptsTest, VariantWorkerScriptChangesDriveBeforeCd) {
  setupAt("D:/qx/setup");
  kcnf.serverVersionCode = 1020;
  std::vector<std::string> script = lines(text(write_worker_script));
  ASSERT_EQ(script.size(), 9u);
  // In cmd, cd without /D does not leave the current drive, so the drive has to be changed on the
  // line before it.
  EXPECT_EQ(script[6], "D:");
  EXPECT_EQ(script[7], "cd \"D:\\qx\\setup\"");
  // A directory without a drive has no drive line.
  setupAt("/srv/qx");
  script = lines(text(write_worker_script));
  ASSERT_EQ(script.size(), 8u);
  EXPECT_EQ(script[6], "cd \"\\srv\\qx\"");
}

TEST_F(ScriptsTest, WorkerProgramByServerRelease) {
  struct Case {
    int code;
    const char *variant;      // the variant's start of the worker line
    const char *core, *alias; // the core's, plain and with the alias
  } cases[] = {
      {700, "\\x86e_win64\\obj\\workerhelper\" \"", "\\bin\\workerhelper\" \"",
       "\\bin\\quenby_qx.cmd\" -vc -vn worker -DA w7 -vt -r"},
      {800, "\\x86e_win64\\obj\\workermonitor\" -UH -s \"", "\\bin\\workermonitor\" -UH -s \"",
       "\\bin\\quenby_qx.cmd\" -DA w7 -vt -r"},
      {1120, "\\x86e_win64\\obj\\workermonitor\" -UH -s \"", "\\bin\\workermonitor\" -UH -s \"",
       "\\bin\\quenby_qx.cmd\" -DA w7 -vt -r"},
  };
  setupAt("/srv/qx");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    kcnf.serverVersionCode = c.code;
    // The previous turn left both variables set, which would give the core script its alias form
    // at once.
    kcnfMainUnset("workerAlias");
    kcnfMainUnset("useAlias");
    std::string variant = lines(text(write_worker_script)).back();
    EXPECT_NE(variant.find(c.variant), std::string::npos) << variant;
    EXPECT_NE(variant.find(" -EW CATIAV5 -CScs 4711 %*"), std::string::npos);
    std::string core = lines(text(kcnfWriteDefaultWorker)).back();
    // Position 1, since position 0 holds the quote that opens the program path.
    EXPECT_EQ(core.find(kcnf.installRootWin + std::string(c.core)), 1u) << core;
    EXPECT_EQ(core.find("-DA"), std::string::npos);
    // The alias form needs a non-empty alias and useAlias.
    give({{"workerAlias", "w7"}});
    EXPECT_EQ(lines(text(kcnfWriteDefaultWorker)).back().find("-DA"), std::string::npos);
    // The value "0" still turns the alias form on: what counts is that the variable is set, not
    // what it says.
    give({{"useAlias", "0"}});
    core = lines(text(kcnfWriteDefaultWorker)).back();
    EXPECT_NE(core.find(c.alias), std::string::npos) << core;
    EXPECT_EQ(lines(text(write_worker_script)).back(), variant); // the variant has no alias form
  }
}

TEST_F(ScriptsTest, CodePageLineOnlyInTheCoreScriptsForNonAsciiDirectories) {
  kcnf.serverVersionCode = 1120;
  kcnfSetInteractiveProgram("prog.exe");
  // One ASCII directory and two UTF-8 ones. The second literal is split because e is a hex digit:
  // written together, \x9f and e would be read as a single escape.
  for (const char *dir : {"/srv/qx",
                          "/srv/Gr\xc3\xbc\xc3\x9f"
                          "e",
                          "/srv/\xe8\xa8\xad\xe5\xae\x9a"}) {
    SCOPED_TRACE(dir);
    setupAt(dir);
    bool wanted = kcnfHasNonAscii(dir);
    std::vector<std::string> batch = lines(text(kcnfWriteDefaultBatch));
    std::vector<std::string> worker = lines(text(kcnfWriteDefaultWorker));
    std::vector<std::string> interactive = lines(text(kcnfWriteInteractive));
    // The code page has to change before the lines that hold the directory. The line is second in
    // the batch script and third in the other two, after their echo line.
    EXPECT_EQ(batch[1] == "chcp 65001", wanted);
    EXPECT_EQ(worker[2] == "chcp 65001", wanted);
    EXPECT_EQ(interactive[2] == "chcp 65001", wanted);
    for (int (*variant)(FILE *) : {write_batch_script, write_worker_script})
      EXPECT_EQ(text(variant).find("chcp"), std::string::npos);
  }
  // The installation root counts as well.
  setupAt("/srv/qx");
  // setupAt has put back an ASCII directory, so the line can come only from the root. The old
  // string is freed before the field gets its new copy.
  std::free(kcnf.installRoot);
  kcnf.installRoot = kpgStrdup("/opt/Qu\xc3\xa9nby");
  EXPECT_EQ(lines(text(kcnfWriteDefaultBatch))[1], "chcp 65001");
}

TEST_F(ScriptsTest, InteractiveLineJoinsPortAndArguments) {
  setupAt("/srv/qx");
  kcnfSetInteractiveProgram("C:\\tools\\viewer.exe");
  std::string line = lines(text(kcnfWriteInteractive)).back();
  // The arguments follow the port with no space: called with "a b", the line ends in "601a b".
  EXPECT_EQ(line, "\"" + std::string(kcnf.installRootWin) +
                      "\\x86e_win64\\obj\\workerdaemon\" -i -e \"C:\\tools\\viewer.exe\" 601%*");
  EXPECT_STREQ(kcnf.serviceWord, "ZMB");
}

TEST_F(ScriptsTest, WorkgroupManagerLinesInTheCoreScripts) {
  setupAt("D:/qx");
  kcnf.serverVersionCode = 1120;
  kcnf.hxbrInUse = 1;
  kcnf.hxbrHome = kpgStrdup("C:\\hxbr");
  kcnf.hxbrDllDir = kpgStrdup("C:\\hxbr\\lib");
  const std::string block =
      "set ZMB_XBR_HOME=C:\\hxbr\nset ZMB_WF_ROOT=D:\\qx\\.wf\n"
      "set ZMB_WLD_ROOT=D:\\qx\\.ws\nset ZMB_XBR_STARTUP_DIR=D:\\qx\\run\n"
      "set path=%path%;C:\\hxbr\\lib\n";
  // Position 0 and the added quote pin the block between the echo line and the program line, so
  // the variables are set before the program starts.
  EXPECT_EQ(text(kcnfWriteDefaultBatch).find("@echo off\n" + block + "\""), 0u);
  EXPECT_NE(text(kcnfWriteDefaultWorker).find("cd /D \"D:\\qx\"\n" + block + "\""),
            std::string::npos);
  EXPECT_EQ(text(write_worker_script).find("ZMB_"), std::string::npos);
  // hxbrHome and hxbrDllDir stay set, so the flag alone decides whether the block is written.
  kcnf.hxbrInUse = 0;
  EXPECT_EQ(text(kcnfWriteDefaultBatch).find("ZMB_"), std::string::npos);
}

TEST_F(ScriptsTest, VariantBatchScriptAndItsTextMode) {
  setupAt("/srv/qx");
  std::string root = kcnf.installRootWin;
  unsetenv("RK_DISABLE_RODOZORA_UTF8_SUPPORT");
  EXPECT_EQ(text(write_batch_script),
            "@echo off\nrem Start-up script for Quenby OA\nset QXLENS_HOME=" + root +
                "\nset RKC_SUMMARY_FILE=\\srv\\qx\\rksummary.log\n"
                "set RKC_PROG_FILE=\\srv\\qx\\rkadapter.log\n\"" +
                root + "\\bin\\quenby_qx.cmd\" -r \"\\srv\\qx\\quenby_qx.rcp\" %*\n" +
                "set QXLENS_UTF8_ENCODING=TRUE\n");
  setenv("RK_DISABLE_RODOZORA_UTF8_SUPPORT", "1", 1);
  useVariant("quenby_quillmark", 0);
  adapter_cmd_name();
  setupAt("/srv/qx");
  std::string quill = text(write_batch_script);
  // Unset before the checks, so that the setting does not reach later tests in the same process.
  unsetenv("RK_DISABLE_RODOZORA_UTF8_SUPPORT");
  EXPECT_EQ(quill.find("RKC_"), std::string::npos);
  EXPECT_NE(quill.find("\\bin\\quenby_quillmark.cmd\" -r \"\\srv\\qx\\quenby_quillmark.rcp\" %*\n"
                       "set QXLENS_UTF8_ENCODING=FALSE\n"),
            std::string::npos);
}

} // namespace
