// Reading a configuration back: a round trip through the writer, the release
// label of a recipe's server version, the worker line's server words, foreign
// and malformed adapter records, and the directory and workgroup-manager
// checks.
#include <filesystem>

#include "config_fixture.h"
#include "krcp.h"

namespace {

namespace fs = std::filesystem;

// Puts small hand-written configurations on disk and reads them with kcnfConfigRead. Its result
// has three levels that the tests tell apart: 0 for a full read, 1 for a partial one that keeps
// the values it could get, and -1 for a directory it refuses.
class ReaderTest : public ConfigTest {
 protected:
  // A directory holding a recipe of this program (and the record, when given).
  std::string configuration(const std::string &name, const std::string &recipe,
                            const std::string &record = "") {
    fs::create_directories(path(name));
    write(name + "/quenby_qx.rcp", recipe);
    if (!record.empty()) write(name + "/adapter.qxi", record);
    return path(name);
  }
  // The smallest record the parser accepts: the xml line, then a qxi head with both program and
  // title.
  static std::string record(const std::string &program, const std::string &title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qxi program=\"" + program + "\" title=\"" +
           title + "\" qxlenshome=\"/opt/q\"/>\n";
  }
};

// Write, read, write again. The second pass catches values that are read in a slightly different
// form than they were written, since the worker script must come out identical.
TEST_F(ReaderTest, WrittenConfigurationReadsBackToTheSameValues) {
  give({{"batch", "1"},
        {"worker", "1"},
        {"serverHost", "cs.example.com"},
        {"serverPort", "4711"},
        {"csVersion", "10.1"}});
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0) << kpgErrorGetLastMessage();
  useVariant("quenby_qx", 1);
  EXPECT_EQ(kcnfConfigRead(setup().c_str()), 0) << kpgErrorGetLastMessage();
  // The directory was given without a trailing slash and comes back with one.
  EXPECT_EQ(mainValue("setupDirectory"), setup() + "/");
  EXPECT_EQ(mainValue("batch"), "1");
  EXPECT_EQ(mainValue("worker"), "1");
  EXPECT_EQ(mainValue("serverHost"), "cs.example.com");
  EXPECT_EQ(mainValue("serverPort"), "4711");
  EXPECT_EQ(mainValue("csVersion"), "10.1");
  EXPECT_EQ(mainValue("ridovodState"), "1");
  EXPECT_EQ(mainValue("publish"), "<unset>"); // the publish option is disabled
  EXPECT_EQ(std::string(kcnf.existingRecipePath), setup() + "/quenby_qx.rcp");

  // Written again from what was read: the same files.
  std::string first = read(setup() + "/quenbyworker.bat");
  ASSERT_EQ(kcnfConfigWrite(setup().c_str()), 0);
  EXPECT_EQ(read(setup() + "/quenbyworker.bat"), first);
  // The label 10.1 is stored as 1010, that is 10 times 100 plus 1 times 10.
  EXPECT_EQ(recipeValue(setup() + "/quenby_qx.rcp", "adapter", "serverVersion"), "1010");
}

// A written recipe has two readers, the kit's recipe loader and the configuration reader, and both
// must find the same release in it. The loader also needs a default recipe of the translator,
// which is supplied here.
TEST_F(ReaderTest, EachVariantsRecipeLoadsThroughTheKitsRecipeLoader) {
  for (const char *program : {"quenby_qx", "quenby_quillmark"}) {
    SCOPED_TRACE(program);
    useVariant(program, 0);
    std::string target = path(program);
    give({{"csVersion", "9.0"}, {"batch", "1"}});
    ASSERT_EQ(kcnfConfigWrite(target.c_str()), 0) << kpgErrorGetLastMessage();
    // The installation's default recipe of the translator, under the written one.
    fs::create_directories(path("defaults"));
    write(std::string("defaults/") + program + ".qxr",
          std::string("file=") + program + "-qxr\nver=5\nadapter/outputShape=1\n");
    // Upper-casing in place turns QXLENS_quenby_qx_RECIPE into QXLENS_QUENBY_QX_RECIPE. The
    // variable names the directory of the default recipe, not the file.
    std::string variable = std::string("QXLENS_") + program + "_RECIPE";
    kpgStrupr(variable.data());
    setenv(variable.c_str(), path("defaults").c_str(), 1);
    std::string user = target + "/" + program + ".rcp";
    krcpFile *recipe = krcpFileOpen(program, user.c_str());
    ASSERT_NE(recipe, nullptr) << kpgErrorGetLastMessage();
    EXPECT_EQ(krcpNodeGetInt(recipe->adapterNode, "serverVersion", 0), 900);
    EXPECT_EQ(krcpNodeGetInt(recipe->adapterNode, "outputQxLens", 0), 900);
    // outputShape is set in the default recipe above, so finding it shows that the two files were
    // layered, while the 900 values belong to the written recipe.
    EXPECT_EQ(krcpNodeGetInt(recipe->adapterNode, "outputShape", 0), 1);
    krcpFileClose(recipe);
    unsetenv(variable.c_str());
    // And by the configuration reader, to the same release.
    kcnfMainUnset("csVersion");
    EXPECT_EQ(kcnfConfigRead(target.c_str()), 0);
    EXPECT_EQ(mainValue("csVersion"), "9.0");
    EXPECT_EQ(mainValue("batch"), "1");
  }
}

// A number between two releases gets the label of the next higher one: 701 lies above 700 and
// gives 8.0, 950 gives 10.0, 1015 gives 10.2. Numbers up to 700 give 7.x, and both a missing
// number and one beyond the newest release give 11.2.
TEST_F(ReaderTest, ServerVersionOfTheRecipeGivesTheReleaseLabel) {
  const std::pair<const char *, const char *> cases[] = {
      {"", "11.2"},    {"1200", "11.2"}, {"1120", "11.2"}, {"1020", "10.2"}, {"1015", "10.2"},
      {"950", "10.0"}, {"900", "9.0"},   {"701", "8.0"},   {"700", "7.x"},   {"300", "7.x"},
  };
  for (const auto &[version, label] : cases) {
    SCOPED_TRACE(version);
    std::string recipe = "file=quenby_qx-rcp\nver=5\n";
    // The empty string stands for a recipe without the entry, which differs from an entry with an
    // empty value.
    if (*version) recipe += std::string("adapter/serverVersion=") + version + "\n";
    std::string dir = configuration("c", recipe);
    // Neighbouring cases expect the same label, so a value left from the pass before has to go
    // first.
    kcnfMainUnset("csVersion");
    EXPECT_EQ(kcnfConfigRead(dir.c_str()), 0);
    EXPECT_EQ(mainValue("csVersion"), label);
  }
}

// `refused` tells a faulty server from none: it is 1 when -CS is there but its host or port cannot
// be used, and 0 when the script has no -CS. A bad port word leaves the host in place, but a line
// that ends right after the host gives neither.
TEST_F(ReaderTest, WorkerLineServerWords) {
  struct Case {
    const char *text, *host, *port, *alias;
    int refused;
  } cases[] = {
      {"x -EW T -CShost 1234 %*\n", "host", "1234", "", 0},
      {"x -CS host 1234 %*\n", "host", "1234", "", 0}, // the host after a blank
      {"x -CS\nnext line 1 2\n", "", "", "", 1},       // no host on the line
      {"x -CShost  1234 %*\n", "host", "1234", "", 0}, // blanks are skipped
      {"x -CShost 12x4 %*\n", "host", "", "", 1},      // the port is no number
      {"x -CShost\n", "", "", "", 1},                  // the line ends early
      {"x -CShost %*", "host", "", "", 1},             // "%*" is no port
      {"x -DA myalias -vt -CSh 1 %*\n", "h", "1", "myalias", 0},
      {"@echo off\ncd here\n", "", "", "", 0}, // no server at all
      {"", "", "", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Passed in without being filled, so the parser has to set the fields itself, even for the
    // empty script of the last case.
    kcnfWorkerLine line;
    kcnfParseWorkerScript(c.text, 0, &line);
    EXPECT_STREQ(line.host, c.host);
    EXPECT_STREQ(line.port, c.port);
    EXPECT_STREQ(line.alias, c.alias);
    EXPECT_EQ(line.refused, c.refused);
  }
  kcnfWorkerLine line;
  // A host of KCNF_WORD_SIZE characters is refused whole. Shortening it would silently name
  // another server.
  std::string longHost = "x -CS" + std::string(KCNF_WORD_SIZE, 'h') + " 1 %*\n";
  kcnfParseWorkerScript(longHost.c_str(), 0, &line);
  EXPECT_STREQ(line.host, "");
  EXPECT_EQ(line.refused, 1);
  // The only call here with 1 as second argument. The value ends before the carriage return, and
  // its backslashes become slashes.
  kcnfParseWorkerScript("set ZMB_XBR_HOME=C:\\zmb\\home\r\nnext\n", 1, &line);
  EXPECT_STREQ(line.hxbrPath, "C:/zmb/home");
}

// "12;calc" begins with digits but is dropped as a whole rather than cut to 12. The host and the
// worker setting from the same script are kept, which is why the result is 1 and not -1.
TEST_F(ReaderTest, RefusedPortIsAPartialRead) {
  std::string dir = configuration("c", "file=quenby_qx-rcp\nver=5\n");
  write("c/quenbyworker.bat", "\"w\" -EW CATIAV5 -CScs.example 12;calc %*\n");
  EXPECT_EQ(kcnfConfigRead(dir.c_str()), 1);
  EXPECT_EQ(mainValue("serverHost"), "cs.example");
  EXPECT_EQ(mainValue("serverPort"), "<unset>");
  EXPECT_EQ(mainValue("worker"), "1");
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_LOAD_SCRIPT);
}

// A recipe that cannot be used does not stop the read. The result is 1, the values it would have
// supplied stay unset, and existingRecipePath stays null so that nothing later takes the file for
// a loaded one.
TEST_F(ReaderTest, RecipeThatCannotBeLoadedIsAPartialRead) {
  // A version the program does not know.
  std::string dir = configuration("c", "file=quenby_qx-rcp\nver=6\nadapter/serverVersion=900\n");
  EXPECT_EQ(kcnfConfigRead(dir.c_str()), 1);
  EXPECT_EQ(mainValue("ridovodState"), "0");
  EXPECT_EQ(mainValue("csVersion"), "<unset>");
  EXPECT_EQ(kcnf.existingRecipePath, nullptr);
  // A recipe of another program.
  dir = configuration("d", "file=quenby_quillmark-rcp\nver=5\n");
  EXPECT_EQ(kcnfConfigRead(dir.c_str()), 1);
  // The kind in the file entry names the other variant, which is reported with a code of its own.
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_RECIPE_PROGRAM);
}

// An upgrade counts as a full read, with result 0, but ridovodState tells the two apart: 0 for the
// version 4 recipe that was converted, 1 for the version 5 recipe that was current already.
TEST_F(ReaderTest, UpgradedRecipeIsReadAndMarkedChanged) {
  std::string dir = configuration("c", "file=quenby_qx-rcp\nver=4\nadapter/serverVersion=900\n");
  EXPECT_EQ(kcnfConfigRead(dir.c_str()), 0) << kpgErrorGetLastMessage();
  EXPECT_EQ(mainValue("ridovodState"), "0");
  EXPECT_EQ(mainValue("csVersion"), "9.0");
  dir = configuration("d", "file=quenby_qx-rcp\nver=5\nadapter/serverVersion=900\n");
  EXPECT_EQ(kcnfConfigRead(dir.c_str()), 0);
  EXPECT_EQ(mainValue("ridovodState"), "1");
}

// Here the record decides who owns a directory. The recipe is the right one in these cases, yet a
// record of another program makes both the reader and the directory check refuse, with different
// codes for reading and for writing.
TEST_F(ReaderTest, ForeignAndMalformedRecords) {
  std::string foreign = configuration("foreign", "file=quenby_qx-rcp\nver=5\n",
                                      record("quenby_quillmark_config", "Illustration Adapter"));
  EXPECT_EQ(kcnfConfigRead(foreign.c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_FOREIGN_READ);
  EXPECT_NE(
      std::string(kpgErrorGetLastMessage()).find("configuration for the Illustration Adapter"),
      std::string::npos);
  // The refusal must come before values are taken over, or a foreign directory would become the
  // current set-up directory.
  EXPECT_EQ(mainValue("setupDirectory"), "<unset>");
  EXPECT_EQ(kcnfCheckDirectory(foreign.c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_FOREIGN_DIR);

  // No record: the recipe alone makes it ours.
  std::string bare = configuration("bare", "file=quenby_qx-rcp\nver=5\n");
  EXPECT_EQ(kcnfConfigRead(bare.c_str()), 0);

  // A malformed record passes the directory check but fails the reader.
  std::string malformed = configuration("malformed", "file=quenby_qx-rcp\nver=5\n", "<qxi/>\n");
  // "<qxi/>" has neither the xml line nor a program, so ownership cannot be read from it. The
  // directory check lets that pass; the reader does not.
  EXPECT_EQ(kcnfCheckDirectory(malformed.c_str()), 0);
  EXPECT_EQ(kcnfConfigRead(malformed.c_str()), -1);

  // Nothing of a configuration.
  fs::create_directories(path("empty"));
  EXPECT_EQ(kcnfConfigRead(path("empty").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_NO_CONFIG);
}

// The results are 1 for a usable record, 0 for empty text and -1 for a malformed one. The order of
// the attributes is free, but both must stand inside the qxi head.
TEST_F(ReaderTest, AdapterRecordChecks) {
  // The parser fills these buffers, whose sizes include the terminator. So a program of
  // KCNF_QXI_PROGRAM_SIZE characters is refused and one character less is accepted, as the last
  // cases show.
  char program[KCNF_QXI_PROGRAM_SIZE], title[KCNF_QXI_TITLE_SIZE];
  const std::string head = "<?xml version=\"1.0\"?>\n";
  struct Case {
    std::string text;
    int result;
  } cases[] = {
      {head + "<qxi program=\"p_config\" title=\"T\"/>\n", 1},
      {head + "<qxi title=\"T\" program=\"p_config\">\n", 1},
      {"", 0},
      {head + "<qxi title=\"T\"/>\n", -1},             // no program
      {head + "<qxi program=\"p\" title=\"T/>\n", -1}, // unclosed title
      {head + "<qxi program=\"p\">title=\"T\"\n", -1}, // title after the head
      {"<qxi program=\"p\" title=\"T\"/>\n", -1},      // no xml line
      {head + "<other program=\"p\" title=\"T\"/>\n", -1},
      {head + "<qxi program=\"" + std::string(KCNF_QXI_PROGRAM_SIZE, 'p') + "\" title=\"T\"/>", -1},
      {head + "<qxi program=\"p\" title=\"" + std::string(KCNF_QXI_TITLE_SIZE, 't') + "\"/>", -1},
      {head + "<qxi program=\"" + std::string(KCNF_QXI_PROGRAM_SIZE - 1, 'p') + "\" title=\"T\"/>",
       1},
  };
  for (const Case &c : cases) {
    // Cut to 80 characters because some cases carry names as long as the buffers.
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(kcnfParseAdapterQxi(c.text.c_str(), program, title), c.result);
  }
  // The loop reused the same buffers for later records, so the first one is parsed again before
  // its strings are compared.
  ASSERT_EQ(kcnfParseAdapterQxi(cases[0].text.c_str(), program, title), 1);
  EXPECT_STREQ(program, "p_config");
  EXPECT_STREQ(title, "T");
}

TEST_F(ReaderTest, DirectoryAndWorkgroupManagerChecks) {
  write("file", "x");
  EXPECT_EQ(kcnfCheckDirectory(path("file").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KCNF_ERROR_NOT_DIR);
  // A directory that does not exist passes, since the writer can still create it; only an existing
  // path of the wrong sort is an error.
  EXPECT_EQ(kcnfCheckDirectory(path("not yet").c_str()), 0);

  // A directory with a DLL-like name: finding the name is not enough, it must be a file.
  fs::create_directories(path("hxbr/lib.dll.d"));
  write("hxbr/sync.dll", "");
  struct Case {
    std::string path, name;
    // Each failing case has one wrong part, so the code shows which part was found at fault.
    int code; // 0: passes
  } cases[] = {
      {path("hxbr"), "sync.dll", 0},
      {"", "sync.dll", KCNF_ERROR_HXBR_PATH},
      {path("nowhere"), "sync.dll", KCNF_ERROR_HXBR_PATH},
      {path("file"), "sync.dll", KCNF_ERROR_HXBR_PATH},
      {path("hxbr"), "", KCNF_ERROR_HXBR_DLL},
      {path("hxbr"), "missing.dll", KCNF_ERROR_HXBR_DLL},
      {path("hxbr"), "lib.dll.d", KCNF_ERROR_HXBR_DLL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    // The code of an earlier failure would otherwise remain and spoil the case that expects 0.
    kpgErrorClearLast();
    EXPECT_EQ(kcnfCheckHXBR(c.path.c_str(), c.name.c_str()), c.code ? -1 : 0);
    EXPECT_EQ(kpgErrorGetLastCode(), c.code);
  }
}

// The values come from two files: the DLL name from the recipe, the path from the worker script.
// In the recipe the backslash is doubled, so lib\\zmbsync.dll reads as lib/zmbsync.dll; in the
// script it is single, so D:\zmb reads as D:/zmb.
TEST_F(ReaderTest, WorkgroupManagerValuesReadBack) {
  kcnfAddHXBROptions("zmbsync.dll", 1);
  std::string dir = configuration("c",
                                  "file=quenby_qx-rcp\nver=5\nadapter/hailmoorMethod=3\n"
                                  "adapter/HXBRDllName=lib\\\\zmbsync.dll\n");
  write("c/quenbyworker.bat", "set ZMB_XBR_HOME=D:\\zmb\nx -CSh 1 %*\n");
  EXPECT_EQ(kcnfConfigRead(dir.c_str()), 0);
  EXPECT_EQ(mainValue("hxbrUse"), "1");
  EXPECT_EQ(mainValue("hxbrDllName"), "lib/zmbsync.dll");
  EXPECT_EQ(mainValue("hxbrPath"), "D:/zmb");
}

TEST_F(ReaderTest, ExistingConfigHookResultMakesAPartialRead) {
  std::string dir = configuration("c", "file=quenby_qx-rcp\nver=5\n");
  // Returns 1 only if it is given a tree, so the single result below proves two things: the hook
  // received the loaded recipe, and its nonzero answer makes the read partial.
  kcnf.existingConfigHook = [](kregNode *tree) { return tree ? 1 : 0; };
  EXPECT_EQ(kcnfConfigRead(dir.c_str()), 1);
  EXPECT_EQ(std::string(kcnf.configDir), dir + "/");
}

} // namespace
