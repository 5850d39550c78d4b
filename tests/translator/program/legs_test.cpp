// The sub-process legs through the stand-in programs: where the scripts are
// found, the words each leg passes (unchanged, whatever they hold), the
// progress file around the reader, and the writer legs' logs and failures.
#include <filesystem>

#include "program_fixture.h"

namespace {

class LegsTest : public ProgramTest {
 protected:
  // The reader leg over "quenby_qx <input> <output> <options...>".
  int read_leg(const std::string &input, const std::vector<std::string> &options,
               int catproduct = 0) {
    // The words live in a member, and all of them are added before any pointer is taken: growing
    // the vector afterwards would move the strings and leave argv dangling.
    words = {"quenby_qx", input, path("out")};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    std::string entity = path("out.vwr");
    return _runReadLeg(static_cast<int>(argv.size()), argv.data(), catproduct, entity.c_str());
  }

  std::vector<std::string> words;
};

TEST_F(LegsTest, ScriptsAreFoundByLoadLibThenInstallationThenBesideTheProgram) {
  std::filesystem::create_directories(dir + "/lib");
  std::filesystem::create_directories(dir + "/inst/bin");
  std::filesystem::create_directories(dir + "/prog");
  // The same script name is put in all three places, so the returned path alone tells which place
  // won; removing one variable at a time then uncovers the next.
  for (const char *place : {"lib/", "inst/bin/", "prog/"}) write(std::string(place) + "s.cmd", "");
  write("prog/quenby_qx", "");
  setenv("RKC_LOAD_LIB", path("lib").c_str(), 1);
  setenv("RK_INST", path("inst").c_str(), 1);
  EXPECT_EQ(std::string(find_leg_script("s.cmd", "quenby_qx")), path("lib/s.cmd"));
  unsetenv("RKC_LOAD_LIB");
  EXPECT_EQ(std::string(find_leg_script("s.cmd", "quenby_qx")), path("inst/bin/s.cmd"));
  unsetenv("RK_INST");
  EXPECT_EQ(std::string(find_leg_script("s.cmd", path("prog/quenby_qx").c_str())),
            path("prog/s.cmd"));
  // A bare program name counts only when such a file is in the current directory.
  EXPECT_EQ(std::string(find_leg_script("s.cmd", "no_such_program")), "");
  EXPECT_EQ(std::string(find_leg_script(nullptr, "quenby_qx")), "");
  open_progress();
  find_leg_script("gone.cmd", path("prog/quenby_qx").c_str());
  // A null script name is reported with a fixed text in place of the name.
  find_leg_script(nullptr, nullptr);
  EXPECT_NE(progress_text().find("Failed to find [gone.cmd]\n"), std::string::npos);
  EXPECT_NE(progress_text().find("Failed to find [NO EXE NAME !]\n"), std::string::npos);
}

TEST_F(LegsTest, ReaderGetsEveryWordUnchangedAndAppendsToTheProgressFile) {
  open_progress();
  std::string input = entity_input("a b;c.CATPart");
  // The options hold quotes, a semicolon and $HOME, which a shell would split or expand. They also
  // name a progress file twice, once with a value and once as the last word without one.
  ASSERT_EQ(read_leg(input,
                     {"quiet", "progress_file", "other.log", "say \"hi\"; rm -rf x", "$HOME",
                      "progress_file"},
                     1),
            1);
  EXPECT_EQ(read(path("out.vwr")), read(input));
  ASSERT_EQ(standin_runs().size(), 1u);
  // Both progress_file words and the value "other.log" are gone, replaced by append_progress_file
  // with the program's own file; the remaining options arrive in their order and character for
  // character.
  EXPECT_EQ(standin_runs()[0],
            json_words({input, path("out.vwr"), "struct_read", "quiet", "say \"hi\"; rm -rf x",
                        "$HOME", "append_progress_file", progress_path, "noheader", "nooptions",
                        "nofooter", "noscreenprint"}));
  // The progress file was handed to the reader and opened again afterwards.
  ASSERT_NE(progress_file, nullptr);
  std::string text = progress_text();
  EXPECT_NE(text.find("INFO : Quenby reader: wrote [" + path("out.vwr") + "]\n"),
            std::string::npos);
  EXPECT_NE(text.find("End sub-process - Successfil (vwr found)\n"), std::string::npos);
  // The reader's line comes before the closing one, so reopening the file must append to what the
  // reader wrote and not truncate it.
  EXPECT_LT(text.find("Quenby reader: wrote"), text.find("End sub-process"));
}

TEST_F(LegsTest, AnInputTheReaderCannotReadLeavesNoEntityFile) {
  open_progress(true);
  std::string input = write("a.CATPart", "a CATIA file the stand-in cannot read\n");
  EXPECT_EQ(read_leg(input, {}), 0);
  EXPECT_FALSE(std::filesystem::exists(path("out.vwr")));
  EXPECT_EQ(confirm_state, 1);
  ASSERT_EQ(standin_runs().size(), 1u);
  // With an XML progress file the reader's last word is progress_xml, and its error arrives
  // wrapped in an XML element.
  EXPECT_NE(standin_runs()[0].find("\"progress_xml\"]"), std::string::npos);
  EXPECT_NE(progress_text().find("<rk_error>Quenby reader: cannot read"), std::string::npos);
}

TEST_F(LegsTest, WithoutAScriptTheReaderDoesNotRun) {
  // The fixture has already cleared RK_INST and the program is given by bare name, so without this
  // variable no place is left to find the script. The leg returns 0 and starts nothing.
  unsetenv("RKC_LOAD_LIB");
  open_progress();
  EXPECT_EQ(read_leg(entity_input("a.CATPart"), {}), 0);
  EXPECT_TRUE(standin_runs().empty());
  EXPECT_NE(progress_text().find("Failed to find quenby_vwr.exe ... \n"), std::string::npos);
}

TEST_F(LegsTest, AProgressFileThatCannotBeReopenedIsReported) {
  // The directory "gone" is never created, so the open fails; the empty name set further down must
  // fail in the same way.
  snprintf(progress_file_name, RK_PATH_MAX, "%s", path("gone/progress.log").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(reopen_progress(), -1);
  progress_file_name[0] = '\0';
  EXPECT_EQ(reopen_progress(), -1);
  // The warnings go to standard output, as there is no progress file to take them.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING : reopen_progress - failed !\nWARNING : reopen_progress - failed !\n");
  EXPECT_EQ(progress_file, nullptr);
}

TEST_F(LegsTest, JTLegWordsAndLogs) {
  open_progress();
  std::string entity = entity_input("m.vwr");
  // This supplies the default tessellation file under etc; the script itself is still found
  // through RKC_LOAD_LIB, which is searched first.
  setenv("RK_INST", "/opt/qx", 1);
  _run_JT_Wr_leg("quenby_qx", entity.c_str());
  EXPECT_EQ(read(path("m.jt")), "JT stand-in output of " + entity + "\n");
  ASSERT_EQ(standin_runs().size(), 1u);
  // The JT name is the entity name with its ending exchanged, m.vwr to m.jt, and the writer logs
  // to a file of its own, named after the progress file with _JT.log added.
  EXPECT_EQ(standin_runs()[0],
            json_words({entity, "-o", path("m.jt"), "-z", "/opt/qx/etc/tess.config",
                        "progress_file", progress_path + "_JT.log"}));
  std::string text = progress_text();
  EXPECT_NE(text.find("Export to JT - end - okay\n"), std::string::npos);
  EXPECT_NE(text.find("Retain JT Log - 'set RK_DELETE_SAVEAS_JT_LOG=1' to delete\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(progress_path + "_JT.log"));

  // A readable configuration file wins over the installation's; a failing
  // writer is reported and its log deleted on request.
  jt_config_file = strdup(write("tess.cfg", "").c_str());
  setenv("QNB_STANDIN_FAIL", "jt", 1);
  setenv("RK_DELETE_SAVEAS_JT_LOG", "1", 1);
  _run_JT_Wr_leg("quenby_qx", entity.c_str());
  free(jt_config_file);
  jt_config_file = nullptr;
  EXPECT_NE(standin_runs()[1].find("\"-z\", \"" + path("tess.cfg") + "\""), std::string::npos);
  text = progress_text();
  EXPECT_NE(text.find("Export to JT - end - error\n"), std::string::npos);
  EXPECT_NE(text.find("Delete JT Log - 'set RK_DELETE_SAVEAS_JT_LOG=' to keep\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(progress_path + "_JT.log"));
}

TEST_F(LegsTest, PdfLegWordsFollowThePublishMode) {
  open_progress();
  std::string entity = entity_input("m.vwr");
  struct Case {
    int mode;
    const char *template_name;
    std::vector<std::string> head;
  };
  std::string target = write("target.tpl", "");
  // Mode 3 passes a single leading word, while modes 2 and 1 pass PUBLISH and a template: a plain
  // name in mode 2, the path of an existing file in mode 1.
  const Case cases[] = {{3, nullptr, {"VWR_3DPDF"}},
                        {2, "STD", {"PUBLISH", "STD"}},
                        {1, target.c_str(), {"PUBLISH", target}}};
  for (const Case &c : cases) {
    // Starting each case with no log keeps the run count at 1 and the words at entry 0.
    std::filesystem::remove(path("standin.log"));
    publish_mode = c.mode;
    publish_template = c.template_name ? strdup(c.template_name) : nullptr;
    _run_3DPDF_Wr_leg("quenby_qx", entity.c_str());
    free(publish_template);
    publish_template = nullptr;
    std::vector<std::string> expected = c.head;
    // These words follow the leading ones in the same order, whatever the mode.
    for (const std::string &w :
         {entity, path("m.pdf"), std::string("noprogress_xml"), std::string("info"),
          std::string("progress_file"), progress_path + "_3DPDF.log"})
      expected.push_back(w);
    ASSERT_EQ(standin_runs().size(), 1u) << c.mode;
    EXPECT_EQ(standin_runs()[0], json_words(expected));
    EXPECT_TRUE(std::filesystem::exists(path("m.pdf")));
  }
  publish_mode = 3;
  EXPECT_NE(progress_text().find("Export to 3DPDF - end - okay\n"), std::string::npos);
}

TEST_F(LegsTest, WriterLegsRefuseMissingWordsAndNamesThatCannotBeFormed) {
  open_progress();
  _run_JT_Wr_leg(nullptr, "m.vwr");
  _run_3DPDF_Wr_leg("quenby_qx", nullptr);
  // A name that does not end in .vwr gives no output name to derive, so neither writer is started.
  _run_JT_Wr_leg("quenby_qx", "m.model");
  _run_3DPDF_Wr_leg("quenby_qx", "m.model");
  EXPECT_TRUE(standin_runs().empty());
  // The exact text also fixes the order of steps: the JT leg gives up before it announces a
  // script, while the 3DPDF leg has found and announced its script by the time the name fails.
  EXPECT_EQ(progress_text(),
            "_run_JT_Wr_leg : missing exe path or vwr file\n"
            "_run_3DPDF_Wr_leg : missing exe path or vwr file\n"
            "_run_JT_Wr_leg : failed to generate a JT file name\n"
            "Running [vwr_3DPDF.cmd] from [" +
                tools() +
                "/vwr_3DPDF.cmd]\n"
                "_run_3DPDF_Wr_leg : failed to generate a PDF file name\n");
}

TEST_F(LegsTest, EntityFileIsTheOutputNameWithVwr) {
  open_progress();
  std::vector<std::string> owned = {"quenby_qx", "in", "dir/out"};
  std::vector<char *> argv;
  for (std::string &w : owned) argv.push_back(w.data());
  // The third word, argv[2], is the output name, and the result is an allocated string that the
  // caller frees.
  char *name = entity_file_name(3, argv.data());
  EXPECT_STREQ(name, "dir/out.vwr");
  free(name);
  // The count decides, not the array: with 2 the output word is treated as missing even though
  // argv still holds it.
  EXPECT_EQ(entity_file_name(2, argv.data()), nullptr);
  EXPECT_EQ(progress_text(), "Output file not specified\n");
  char *rk_inst = inst_bin_dir('/');
  // RK_INST was cleared by the fixture, so there is no directory to return until it is set.
  EXPECT_EQ(rk_inst, nullptr);
  setenv("RK_INST", "/opt/qx", 1);
  rk_inst = inst_bin_dir('/');
  EXPECT_STREQ(rk_inst, "/opt/qx/bin/");
  free(rk_inst);
  // Unlike the installation directory, this one gets only the separator added and no bin part.
  char *lib = load_lib_dir('/');
  EXPECT_EQ(std::string(lib), tools() + "/");
  free(lib);
}

} // namespace
