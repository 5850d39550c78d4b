// The configuration directory writer: the recipe's server values, the adapter
// record, the scripts, backups of an earlier write, the workgroup manager's
// directories, and values that could change what a script runs.
#include <filesystem>
#include <fstream>

#include "config_fixture.h"

namespace {

namespace fs = std::filesystem;

class WriterTest : public ConfigTest {};

// What the recipe must hold for one main(csVersion); an empty string stands for a value it must
// not carry.
struct VersionCase {
  const char *label; // null: main(csVersion) unset
  const char *serverVersion, *outputQxLens, *encodeFileNames;
};

TEST_F(WriterTest, ServerReleaseDecidesTheRecipeValues) {
  // An earlier recipe with values the release must replace or drop.
  std::string earlier = write("earlier.rcp",
                              "file=quenby_qx-rcp\nver=5\nadapter/outputQxLens=700\n"
                              "adapter/keepMe=yes\n");
  // The code is the major number times 100 plus the minor times 10: 9.0 gives 900, 11.2 gives
  // 1120. An unset release counts as 11.2, an unknown one as 700. outputQxLens follows the code
  // except for 10.2, which gives 1200, and 11.2, which drops the 700 of the earlier recipe.
  // encodeFileNames is 0 for 800 and 700 and absent for the newer releases here.
  const VersionCase cases[] = {
      {nullptr, "1120", "", ""},
      {"11.2", "1120", "", ""},
      {"10.2", "1020", "1200", ""},
      {"10.1", "1010", "1010", ""},
      {"9.0", "900", "900", ""},
      {"8.0", "800", "800", "0"},
      {"no such release", "700", "700", "0"},
  };
  for (const VersionCase &c : cases) {
    SCOPED_TRACE(c.label ? c.label : "<unset>");
    // Each turn selects the variant anew but writes into the same directory, so the files of the
    // turn before are there already.
    useVariant("quenby_qx", 1);
    kcnf.existingRecipePath = kpgStrdup(earlier.c_str());
    if (c.label) kcnfMainSet("csVersion", c.label);
    ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
    std::string recipe = setup() + "/quenby_qx.rcp";
    EXPECT_EQ(recipeValue(recipe, "adapter", "serverVersion"), c.serverVersion);
    EXPECT_EQ(recipeValue(recipe, "adapter", "outputQxLens"), c.outputQxLens);
    EXPECT_EQ(recipeValue(recipe, "adapter", "encodeFileNames"), c.encodeFileNames);
    EXPECT_EQ(recipeValue(recipe, "adapter", "keepMe"), "yes");
    EXPECT_EQ(recipeValue(recipe, nullptr, "file"), "quenby_qx-rcp");
  }
}

TEST_F(WriterTest, NewDirectoryHoldsRecordOptionsAndScripts) {
  give({{"batch", "1"}, {"worker", "1"}, {"serverHost", "cs.example"}, {"serverPort", "1234"}});
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
  // The program attribute matters when the directory is read again: the dialog's commands refuse a
  // directory whose record names tarv_config.
  EXPECT_EQ(read(setup() + "/adapter.qxi"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qxi program=\"quenby_qx_config\" "
            "title=\"QUENBY Object Adapter\" qxlenshome=\"" +
                kcnfTestInstall() + "\"/>\n");
  EXPECT_EQ(read(setup() + "/debug_options.txt"),
            "-vm 1 -vmkvcon f -vmkvf f -vmhelper 7f -vmmonitor 7f\n");
  // A new recipe of this program, of the current version.
  EXPECT_EQ(recipeValue(setup() + "/quenby_qx.rcp", nullptr, "ver"), "5");
  EXPECT_TRUE(fs::exists(setup() + "/quenbybatch.bat"));
  EXPECT_TRUE(fs::exists(setup() + "/quenbyworker.bat"));
  EXPECT_FALSE(fs::exists(setup() + "/quenbypublish.bat"));
  EXPECT_STREQ(kcnf.adapterPlatform, "x86e_win64");
  EXPECT_EQ(kcnf.configDir, nullptr);
  std::string purge = read(setup() + "/purge.bat");
  EXPECT_NE(purge.find("del batch_*.log\ndel monitor_*.log\ndel helper_*.log\ndel worker_*.log\n"),
            std::string::npos)
      << purge;
  // The record is well-formed XML.
  KitCommandResult lint =
      kitRunCommand("xmllint --noout " + kitShellQuote(setup() + "/adapter.qxi") + " 2>&1");
  // xmllint must be installed on the test machine. Its messages are redirected into the output, so
  // a failure here prints the parse error.
  EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST_F(WriterTest, WorkerScriptOfEachVariantAndRelease) {
  struct Case {
    const char *program;
    int summaryLines;
    const char *release;
    const char *starter;
  } cases[] = {
      {"quenby_qx", 1, "10.2", "\\x86e_win64\\obj\\workermonitor\" -UH -s \""},
      {"quenby_qx", 1, "7.x", "\\x86e_win64\\obj\\workerhelper\" \""},
      {"quenby_quillmark", 0, "11.2", "\\x86e_win64\\obj\\workermonitor\" -UH -s \""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.release);
    useVariant(c.program, c.summaryLines);
    give({{"worker", "1"}, {"serverHost", "cs"}, {"serverPort", "4711"}, {"csVersion", c.release}});
    ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
    std::string script = read(setup() + "/quenbyworker.bat");
    EXPECT_NE(script.find(c.starter), std::string::npos) << script;
    EXPECT_NE(script.find(" -EW CATIAV5 -CScs 4711 %*\n"), std::string::npos) << script;
    EXPECT_NE(script.find(std::string("\\bin\\") + c.program + ".cmd\""), std::string::npos);
    // Both sides are truth values, so the line must be there for 1 and must be absent for 0.
    EXPECT_EQ(script.find("RKC_SUMMARY_FILE") != std::string::npos, c.summaryLines == 1);
    EXPECT_EQ(script.find("chcp"), std::string::npos);
  }
}

TEST_F(WriterTest, SecondWriteMovesEarlierFilesToBackups) {
  give({{"batch", "1"}, {"csVersion", "10.0"}});
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0);
  std::map<std::string, std::string> first;
  // The contents are kept in memory because the second write replaces these files; subdirectories
  // are passed over.
  for (const auto &entry : fs::directory_iterator(setup()))
    if (entry.is_regular_file()) first[entry.path().filename()] = read(entry.path());
  kcnfMainSet("csVersion", "11.2");
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0);
  // Recipe, record, debug options, purge script and batch script make five. The count also keeps
  // the loop below from passing on an empty map.
  ASSERT_EQ(first.size(), 5u);
  for (const auto &[name, content] : first)
    EXPECT_EQ(read(setup() + "/qxlens.sav/" + name), content) << name;
  EXPECT_EQ(recipeValue(setup() + "/qxlens.sav/quenby_qx.rcp", "adapter", "serverVersion"), "1000");
  EXPECT_EQ(recipeValue(setup() + "/quenby_qx.rcp", "adapter", "serverVersion"), "1120");
}

TEST_F(WriterTest, MissingAdapterProgramWritesNothing) {
  useVariant("quenby_other", 1);
  EXPECT_EQ(kcnfConfigWrite(setup().c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_NO_ADAPTER);
  EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("\"quenby_other.cmd\" adapter program"),
            std::string::npos);
  // The adapter program is looked for before the directory is created, so a failure does not leave
  // an empty one.
  EXPECT_FALSE(fs::exists(setup()));
}

TEST_F(WriterTest, AdapterProgramIsLookedForUnderThePreferredPlatformFirst) {
  ASSERT_EQ(kcnfIsPlatform64(), 1); // the test machines are 64-bit
  std::string other = kcnfTestInstall() + "/i486_nt/obj";
  fs::create_directories(other);
  kitWriteFile(other + "/quenby_qx.cmd", "");
  const std::pair<const char *, const char *> cases[] = {
      {nullptr, "x86e_win64"}, {"64", "x86e_win64"}, {"win32", "i486_nt"}};
  for (const auto &[init, platform] : cases) {
    SCOPED_TRACE(init ? init : "<unset>");
    if (init)
      setenv("QXLENS_DEFAULT_INIT", init, 1);
    else
      unsetenv("QXLENS_DEFAULT_INIT");
    useVariant("quenby_qx", 1);
    ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
    EXPECT_STREQ(kcnf.adapterPlatform, platform);
  }
  // Only the other platform installed: found there whatever the preference.
  unsetenv("QXLENS_DEFAULT_INIT");
  // With no preference the 64-bit platform comes first, so removing its program forces the search
  // on to i486_nt.
  fs::remove(kcnfTestInstall() + "/x86e_win64/obj/quenby_qx.cmd");
  useVariant("quenby_qx", 1);
  EXPECT_EQ(kcnfConfigWrite(setup().c_str()), 0);
  EXPECT_STREQ(kcnf.adapterPlatform, "i486_nt");
  // Other tests use the same installation and expect x86e_win64, so the program is put back and
  // the second platform removed.
  kitWriteFile(kcnfTestInstall() + "/x86e_win64/obj/quenby_qx.cmd", "@echo off\n");
  fs::remove_all(kcnfTestInstall() + "/i486_nt");
}

TEST_F(WriterTest, ValuesThatCouldAddACommandAreRefusedBeforeAnyFile) {
  // The first four cases spoil the directory, the others the host, port or alias. In a batch file
  // a quote ends the quoted path, %PATH% is expanded even between quotes, & and | start another
  // command, and a newline ends the line. 12x is not a number, and a blank would split the alias
  // into two arguments.
  struct Case {
    std::string directory, host, port, alias;
  } cases[] = {
      {"quote\"dir", "cs", "1", ""},  {"pct%PATH%", "cs", "1", ""}, {"amp&calc", "cs", "1", ""},
      {"line\nbreak", "cs", "1", ""}, {"ok", "cs&calc", "1", ""},   {"ok", "cs", "12x", ""},
      {"ok", "cs", "1", "two words"}, {"ok", "cs|more", "1", ""},   {"ok", "cs", "1", "a\"b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.directory + " / " + c.host + " / " + c.port + " / " + c.alias);
    useVariant("quenby_qx", 1);
    give({{"worker", "1"},
          {"serverHost", c.host.c_str()},
          {"serverPort", c.port.c_str()},
          {"workerAlias", c.alias.c_str()}});
    std::string dir = path(c.directory);
    EXPECT_EQ(kcnfConfigWrite(dir.c_str()), -1);
    EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_SCRIPT_VALUE);
    EXPECT_FALSE(fs::exists(dir));
  }
  // A worker that is not written does not need a server.
  useVariant("quenby_qx", 1);
  // A host of the refused kind passes here, because the batch script does not contain it.
  give({{"serverHost", "not&used"}, {"batch", "1"}});
  EXPECT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
}

TEST_F(WriterTest, WorkgroupManagerValuesAndDirectories) {
  // The options are registered under the bare DLL name, yet they apply to hxbrDllName
  // "lib/zmbsync.dll" and put HXBRCadHandleSupported=1 into the recipe.
  kcnfAddHXBROptions("zmbsync.dll", 1);
  std::string earlier = write("earlier.rcp",
                              "file=quenby_qx-rcp\nver=5\n"
                              "adapter/HXBRCadHandleOption=0\n");
  kcnf.existingRecipePath = kpgStrdup(earlier.c_str());
  give({{"hxbrUse", "1"},
        {"hxbrPath", (dir + "/hxbr/").c_str()},
        {"hxbrDllName", "lib/zmbsync.dll"}});
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
  std::string recipe = setup() + "/quenby_qx.rcp";
  EXPECT_EQ(recipeValue(recipe, "adapter", "hailmoorMethod"), "3");
  EXPECT_EQ(recipeValue(recipe, "adapter", "HXBRDllName"), "lib/zmbsync.dll");
  EXPECT_EQ(recipeValue(recipe, "adapter", "HXBRCadHandleSupported"), "1");
  // Taken from the earlier recipe: a choice already made there is not reset.
  EXPECT_EQ(recipeValue(recipe, "adapter", "HXBRCadHandleOption"), "0");
  // These are the directories that ZMB_XBR_STARTUP_DIR, ZMB_WLD_ROOT and ZMB_WF_ROOT name in the
  // core scripts, so the writer creates them along with the configuration.
  for (const char *name : {"run", ".ws", ".wf"})
    EXPECT_TRUE(fs::is_directory(setup() + "/" + name));
  std::string home = dir + "/hxbr";
  // The DLL directory is the home plus the directory part of the DLL name: "/hxbr/" and
  // "lib/zmbsync.dll" give "/hxbr/lib". The trailing slash of hxbrPath is dropped from the home.
  std::string lib = dir + "/hxbr/lib";
  kpgFileNameToBackslash(home.data());
  kpgFileNameToBackslash(lib.data());
  EXPECT_EQ(std::string(kcnf.hxbrHome), home);
  EXPECT_EQ(std::string(kcnf.hxbrDllDir), lib);
}

TEST_F(WriterTest, ContentServiceScriptAndItsPort) {
  // "-wfPort" asks for the content-service script; its port must be a number.
  for (const char *refused : {"", "80a", "1;2", "123456"}) {
    SCOPED_TRACE(refused);
    useVariant("quenby_qx", 1);
    // The flag asks for the script and the value gives the port, so a given option with an empty
    // value is refused instead of being taken as absent.
    kcnf.optionGiven[KCNF_OPT_WF_PORT] = 1;
    kcnf.optionValues[KCNF_OPT_WF_PORT] = kpgStrdup(refused);
    EXPECT_EQ(kcnfConfigWrite(setup().c_str()), -1);
    EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_SCRIPT_VALUE);
    EXPECT_FALSE(fs::exists(setup()));
  }
  useVariant("quenby_qx", 1);
  kcnf.optionGiven[KCNF_OPT_WF_PORT] = 1;
  kcnf.optionValues[KCNF_OPT_WF_PORT] = kpgStrdup("8088");
  give({{"worker", "1"}, {"serverHost", "cs"}, {"serverPort", "1"}, {"csVersion", "10.0"}});
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
  std::string script = read(setup() + "/quenbyvcs.bat");
  EXPECT_NE(script.find("\\obj\\quenby_qx.cmd\" -CL 8088 -TI 300 -vc -vn \""), std::string::npos)
      << script;
  // Worker and content service both delete the helper and worker logs.
  EXPECT_NE(read(setup() + "/purge.bat")
                .find("del monitor_*.log\ndel helper_*.log\ndel worker_*.log\n"
                      "del helper_*.log\ndel worker_*.log\n"),
            std::string::npos);
  // Only the prefix "tarv" has a start-up script; no interactive program, no interactive script.
  EXPECT_FALSE(fs::exists(setup() + "/quenbystartup.bat"));
  EXPECT_FALSE(fs::exists(setup() + "/quenbyrunInteractive.bat"));
}

TEST_F(WriterTest, CoreScriptsOfAnAdapterWithoutItsOwnWriters) {
  // The prefix goes into the script file names, as in tarvbatch.bat, and the type into the -EW
  // argument. The program is still quenby_qx, so the recipe and the command keep their names.
  kcnf.adapterPrefix = "tarv";
  kcnf.workerType = "TARV";
  // Without writers of its own the adapter gets the core's scripts, which have no RKC_ lines.
  kcnf.batchScriptWriter = nullptr;
  kcnf.workerScriptWriter = nullptr;
  kcnfSetInteractiveProgram("C:\\tarv\\bin\\tarv.exe");
  kcnf.optionGiven[KCNF_OPT_WF_PORT] = 1;
  kcnf.optionValues[KCNF_OPT_WF_PORT] = kpgStrdup("8088");
  give({{"batch", "1"},
        {"worker", "1"},
        {"serverHost", "cs"},
        {"serverPort", "4711"},
        {"csVersion", "7.x"},
        {"workerAlias", "w1"},
        {"useAlias", "1"}});
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
  std::string root = kcnf.installRootWin, dirWin = setup();
  kpgFileNameToBackslash(dirWin.data());
  EXPECT_EQ(
      read(setup() + "/tarvbatch.bat"),
      "@echo off\n\"" + root + "\\bin\\quenby_qx.cmd\" -r \"" + dirWin + "\\quenby_qx.rcp\" %*\n");
  // Release 7.x selects workerhelper, and the alias puts "-DA w1" after "-vc -vn worker". cd /D
  // changes drive and directory in one line.
  EXPECT_EQ(read(setup() + "/tarvworker.bat"),
            "@echo off\necho Launching quenby_qx in worker mode\ncd /D \"" + dirWin + "\"\n\"" +
                root + "\\bin\\workerhelper\" \"" + root +
                "\\bin\\quenby_qx.cmd\" -vc -vn worker -DA w1 -vt -r \"" + dirWin +
                "\\quenby_qx.rcp\" -EW TARV -CScs 4711 %*\n");
  EXPECT_EQ(read(setup() + "/tarvrunInteractive.bat"),
            "@echo off\necho Launching in interactive mode from ZMB Worker Daemon service "
            "configured at port 601\n\"" +
                root +
                "\\x86e_win64\\obj\\workerdaemon\" -i -e \"C:\\tarv\\bin\\tarv.exe\" 601%*\n");
  // The content service is handed the start-up script by its full path, so tarvstartup.bat must
  // lie in the same set-up directory.
  EXPECT_NE(
      read(setup() + "/tarvvcs.bat").find(" -su \"" + dirWin + "\\tarvstartup.bat\" -EW TARV %*\n"),
      std::string::npos);
  // An empty ZMB_WF_ROOT jumps to the error label, so rmdir is not reached without a path; after a
  // deletion the goto skips the message. The switches /s /q remove the whole tree without asking.
  EXPECT_EQ(read(setup() + "/tarvstartup.bat"),
            "@echo off\necho deleting .wf folder\nif \"%ZMB_WF_ROOT%\"==\"\" goto startup_err\n"
            "rmdir %ZMB_WF_ROOT% /s /q\ngoto :startup_exit\n:startup_err\n"
            "echo Environment variable ZMB_WF_ROOT not set\n:startup_exit\n");
}

TEST_F(WriterTest, RecipeHookFailureStopsBeforeTheRecipe) {
  // The -1 from the hook becomes the result of the whole write. The hook has its turn before
  // recipe and record are written, so neither file is left behind.
  kcnf.recipeHook = [](kregNode *) { return -1; };
  EXPECT_EQ(kcnfConfigWrite(setup().c_str()), -1);
  EXPECT_FALSE(fs::exists(setup() + "/quenby_qx.rcp"));
  EXPECT_FALSE(fs::exists(setup() + "/adapter.qxi"));
}

} // namespace
