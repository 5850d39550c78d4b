// Alternative output files: the requests of a job, the JT and 3D PDF legs'
// files, the CAD save-as run through the project's stand-in script, the
// zips and listings around them and the output archive, read back with the
// real unzip.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvcon.h"
#include "side_outputs.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

namespace fs = std::filesystem;

class AltFilesTest : public WriterTest {
 protected:
  FILE *log = nullptr;

  void SetUp() override {
    WriterTest::SetUp();
    for (const char *name : {"RK_SKIP_JT_NAME", "RK_TEST_RD_LEG_ALT_FILE_CATPART", "CATIA5_VER",
                             "Catia5_Version", "QNB_STANDIN_LOG", "QNB_STANDIN_FAIL"})
      unsetenv(name);
    // The work directory of the JT zip is made in the temporary directory,
    // which the translator keeps for the whole process.
    setenv("TEMP", fs::temp_directory_path().c_str(), 1);
    fs::create_directories(path("out"));
    make("model");
    log = tmpfile();
    progress_file = log;
    error_switch = warning_switch = info_switch = debug_switch = 1;
    forget_v5_release();
  }
  void TearDown() override {
    progress_file = nullptr;
    if (log) fclose(log);
    error_switch = warning_switch = info_switch = debug_switch = 0;
    kvconOutputOptionsFree();
    kvconSetOutputCadType(0);
    free(writer_globals.alt_file_jt);
    free(writer_globals.alt_file_pdf);
    writer_globals.alt_file_jt = writer_globals.alt_file_pdf = nullptr;
    alt_file_state = rk_alt_file_state();
    unsetenv("RK_INST");
    // With the debug switch on, the zip's work directory is kept on purpose;
    // it lies outside this test's own directory, so it goes here.
    fs::remove_all(fs::temp_directory_path() / (std::to_string(getpid()) + "_JYW_WR_ZIP"));
    WriterTest::TearDown();
  }

  // What was written to the progress file so far.
  std::string logged() const {
    fflush(log);
    long size = ftell(log);
    std::string text(static_cast<size_t>(size), '\0');
    rewind(log);
    text.resize(fread(text.data(), 1, text.size(), log));
    fseek(log, 0, SEEK_END);
    return text;
  }

  // The job's requests, each key with its options.
  static void request(const std::vector<std::string> &keys) {
    kpgHashTable *outer = kpgHashTableCreate(17, kpgHashString, kpgHashCompareString);
    for (const std::string &key : keys)
      kpgHashTableInsert(outer, kpgStrdup(key.c_str()),
                         kpgHashTableCreate(17, kpgHashString, kpgHashCompareString));
    kvconOutputOptionsSet(outer);
    kvconSetOutputCadType(4);
  }

  // Entry names of an archive, sorted and joined by blanks; "<none>" without
  // the archive.
  static std::string entries(const std::string &archive) {
    if (!fs::exists(archive)) return "<none>";
    KitCommandResult listed = kitRunCommand("unzip -Z1 " + kitShellQuote(archive) + " | sort");
    std::string text = listed.output == "Empty zipfile.\n" ? "" : listed.output;
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  static bool sound(const std::string &archive) {
    return kitRunCommand("unzip -tq " + kitShellQuote(archive) + " >/dev/null 2>&1").status == 0;
  }

  // The stand-in save-as script installed as RK_INST/bin/catia5_saveas.cmd.
  std::string install_saveas() {
    fs::create_directories(path("inst/bin"));
    for (const char *name : {"catia5_saveas.cmd", "qnb_standin_common.sh"})
      fs::create_symlink(std::string(KIT_SOURCE_DIR) + "/tools/" + name, path("inst/bin/") + name);
    setenv("RK_INST", path("inst").c_str(), 1);
    return path("inst/bin/catia5_saveas.cmd");
  }
};

// The step by what the job asks for: the archive's entries, what stays in
// the output directory, and whether the job's option table is kept.
TEST_F(AltFilesTest, RequestsAsATable) {
  struct Case {
    const char *name;
    std::vector<std::string> keys; // none: no additional outputs asked for
    int current_kind;
    std::function<void()> legs; // what the legs left
    const char *line;
    const char *archive; // entries of out/model.qxoa
    std::vector<const char *> left, gone;
    bool table_kept;
  } cases[] = {
      {"nothing asked", {}, 2, nullptr, "Alt File - Not Requested\n", "<none>", {}, {}, false},
      {"part job of an assembly",
       {"JT_0"},
       1,
       nullptr,
       "Alt File - min mem mode - skip\n",
       "<none>",
       {},
       {},
       true},
      {"viewer files only",
       {"OL_0"},
       2,
       nullptr,
       "Alt file - Fidelity Only QXOA\n",
       "",
       {},
       {},
       true},
      {"JT with a directory",
       {"JT_0"},
       2,
       [this] {
         write("out/model.jt", "assembly");
         fs::create_directories(path("out/model"));
         write("out/model/part_1.jt", "one");
         write("out/model/part_2.jt", "two");
       },
       "Alt file - JT (multi) Record File [1] = [model_1.jt.zip]",
       "model_1.jt.zip",
       {},
       {"out/model", "out/model.jt", "out/model_1.jt", "out/model_1.jt.zip"},
       false},
      {"JT as one file",
       {"JT_0"},
       2,
       [this] { write("out/model.jt", "single"); },
       "\tAlt file - is already in qxoa - dont add to qxoa\n",
       "model_1.jt",
       {},
       {"out/model.jt"},
       false},
      {"3D PDF",
       {"PDF_0"},
       2,
       [this] { write("out/model.pdf", "pdf"); },
       "Alt File : 3D PDF rename\n",
       "model_1.pdf",
       {},
       {"out/model.pdf", "out/model_1.pdf"},
       false},
      {"3D PDF leg failed",
       {"PDF_0"},
       2,
       nullptr,
       "is not there - not recorded",
       "<none>",
       {},
       {},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("out"));
    fs::create_directories(path("out"));
    kvconOutputOptionsFree();
    kvconSetOutputCadType(0);
    if (!c.keys.empty()) request(c.keys);
    current_file_type = c.current_kind;
    _put_gco_block_qx_special_alt_file_types(path("out/model").c_str());
    if (c.legs) c.legs();
    put_alternative_op_files(file);
    std::string said = logged();
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
    EXPECT_EQ(entries(path("out/model.qxoa")), c.archive);
    if (*c.archive && fs::exists(path("out/model.qxoa"))) {
      EXPECT_TRUE(sound(path("out/model.qxoa")));
    }
    for (const char *gone : c.gone) EXPECT_FALSE(fs::exists(path(gone))) << gone;
    EXPECT_EQ(kvconOutputOptionsGet() != nullptr, c.table_kept);
  }
}

// The JT zip holds the JT directory under its own name and the renamed JT
// file beside it.
TEST_F(AltFilesTest, TheJtZipHoldsTheDirectoryAndTheFile) {
  writer_globals.alt_file_jt = strdup(path("out/my part#2.jt").c_str());
  write("out/my_part_2.jt", "assembly");
  fs::create_directories(path("out/my_part_2/sub"));
  write("out/my_part_2/a.jt", "a");
  write("out/my_part_2/sub/b.jt", "b");
  std::string zip_name, jt_dir;
  ASSERT_EQ(create_zip_from_dir_and_file(path("out/x.jt").c_str(), zip_name, jt_dir,
                                         path("out/x.jt").c_str()),
            1);
  EXPECT_EQ(zip_name, "x.jt.zip");
  EXPECT_EQ(jt_dir, path("out/my_part_2"));
  EXPECT_EQ(entries(path("out/x.jt.zip")), "my_part_2/a.jt my_part_2/sub/b.jt x.jt");
  EXPECT_EQ(kitRunCommand("unzip -p " + kitShellQuote(path("out/x.jt.zip")) + " x.jt").output,
            "assembly");
}

// The JT directory and the leg's files are removed only inside the job's
// output directory: a JT directory that is a link to another directory
// keeps that directory's files.
TEST_F(AltFilesTest, NothingOutsideTheOutputDirectoryIsRemoved) {
  fs::create_directories(path("elsewhere"));
  write("elsewhere/keep.jt", "keep");
  write("elsewhere/keep.txt", "keep");
  fs::create_directory_symlink(path("elsewhere"), path("out/model"));
  write("out/model.jt", "assembly");
  request({"JT_0"});
  _put_gco_block_qx_special_alt_file_types(path("out/model").c_str());
  put_alternative_op_files(file);
  EXPECT_TRUE(fs::exists(path("elsewhere/keep.jt")));
  EXPECT_TRUE(fs::exists(path("elsewhere/keep.txt")));
  alt_file_state.job_dir = path("out");
  EXPECT_EQ(inside_job_directory(path("out/a.jt").c_str()), 1);
  EXPECT_EQ(inside_job_directory(path("out/model/keep.jt").c_str()), 0);
  EXPECT_EQ(inside_job_directory(path("out/../elsewhere/keep.jt").c_str()), 0);
  EXPECT_EQ(inside_job_directory(path("out").c_str()), 0);
  alt_file_state.job_dir.clear();
  EXPECT_EQ(inside_job_directory(path("out/a.jt").c_str()), 0);
}

// Two requests of one format get two files and two entries (made without
// the save-as script, which this read leg does not need); a name already
// listed (in another case) is not listed again.
TEST_F(AltFilesTest, RequestsOfOneFormatGetDistinctFiles) {
  writer_globals.source_code = 12; // the read leg that writes sample files
  request({"IGES_0", "IGES_1"});
  put_alternative_op_files(file);
  EXPECT_EQ(entries(path("out/model.qxoa")), "model.iges model_1.iges");
  EXPECT_EQ(
      kitRunCommand("unzip -p " + kitShellQuote(path("out/model.qxoa")) + " model.iges").output,
      "sample file for type [IGES]\n");
  EXPECT_EQ(is_in_archive_list("MODEL.Jt", {"a.jt", "model.jt"}), 1);
  EXPECT_EQ(is_in_archive_list("model.jt", {"model.jt.zip"}), 0);
  EXPECT_EQ(is_main_output("Model.jt", {"model.jt"}), 0);
}

// The save-as through the stand-in script: a STEP request on a part hands
// the script STP and the output path without extension; the script's ".stp"
// file is not P, so the fallback search finds it. Paths with blanks, quotes
// and '&' and longer than any fixed buffer reach the script as single words.
TEST_F(AltFilesTest, SaveAsRunsTheScriptWithItsWords) {
  install_saveas();
  setenv("QNB_STANDIN_LOG", path("words.log").c_str(), 1);
  setenv("Catia5_Version", "B21", 1);
  writer_globals.source_code = 34;
  root_file_type = current_file_type = 1;
  std::string deep = "in put";
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  fs::create_directories(path(deep));
  std::string input = write(deep + "/my \"odd\" & part.CATPart", "part");
  ASSERT_GT(input.size(), 1024u);
  set_alt_file_input_path(input.c_str());
  request({"STEP_0"});
  put_alternative_op_files(file);
  std::string said = logged();
  EXPECT_NE(said.find("Output File '" + path("out/model.step") + "' does NOT exits"),
            std::string::npos);
  EXPECT_NE(said.find("Alt file - STEP file found [model.stp]"), std::string::npos) << said;
  EXPECT_EQ(entries(path("out/model.qxoa")), "model.stp");
  std::string words = read(path("words.log"));
  std::string quoted_input;
  for (char ch : input) quoted_input += ch == '"' ? std::string("\\\"") : std::string(1, ch);
  EXPECT_EQ(words, "[\"" + quoted_input + "\", \"" + path("out/model") +
                       "\", \"STP\", \"v5_version\", \"21\"]\n");
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(AltFilesTest, SaveAsRefusalsAndFailures) {
  std::string script = install_saveas();
  setenv("CATIA5_VER", "20", 1);
  writer_globals.source_code = 34;
  root_file_type = current_file_type = 1;
  std::string input = write("part.CATPart", "part");
  set_alt_file_input_path(input.c_str());
  // The script is found in the installation's bin directory, and only there.
  EXPECT_EQ(find_morvane_bin_file_v("catia5_saveas.cmd"), script);
  EXPECT_STREQ(find_morvane_bin_file("catia5_saveas.cmd"), script.c_str());
  EXPECT_EQ(find_morvane_bin_file("absent.cmd"), nullptr);
  // A DXF request on a part is refused.
  EXPECT_EQ(create_alt_file(path("out/model.dxf").c_str(), "DXF", script.c_str()), 0);
  EXPECT_NE(logged().find("Alternative File type [DXF] is not supported for CATPart's\n"),
            std::string::npos);
  // A quoted script path is not quoted again, and runs.
  std::string quoted = "\"" + script + "\"";
  EXPECT_EQ(create_alt_file(path("out/model.stl").c_str(), "STL", quoted.c_str()), 1);
  EXPECT_NE(logged().find("SaveAs Command [" + quoted + " \"" + input + "\""), std::string::npos)
      << logged();
  EXPECT_EQ(read(path("out/model.stl")).rfind("Save-as stand-in output", 0), 0u);
  // A script that is not there cannot start: 104 and its error line.
  EXPECT_EQ(run_v5_saveas_process({path("inst/bin/absent.cmd"), "a"}, 0, 0), 104);
  EXPECT_NE(logged().find("Error: CreateProcess: In conversion File or path is not found"),
            std::string::npos);
  // A script that is there but cannot run counts a write error.
  std::string plain = write("inst/bin/plain.cmd", "not a program\n");
  EXPECT_EQ(create_alt_file(path("out/model.cgr").c_str(), "CGR", plain.c_str()), 0);
  EXPECT_EQ(write_error_state, 1);
  EXPECT_NE(logged().find("'" + plain + "' cannot be invoked - system error"), std::string::npos);
  // A failing script leaves no file: not recorded, no write error.
  setenv("QNB_STANDIN_FAIL", "saveas", 1);
  EXPECT_EQ(create_alt_file(path("out/other.stl").c_str(), "STL", script.c_str()), 0);
  EXPECT_EQ(write_error_state, 1);
  unsetenv("QNB_STANDIN_FAIL");
  // Without an input file the save-as is not started.
  set_alt_file_input_path(nullptr);
  EXPECT_EQ(create_alt_file(path("out/model.igs").c_str(), "IGS", script.c_str()), 0);
  EXPECT_NE(logged().find("Alternative File type, input file unknown\n"), std::string::npos);
}

TEST_F(AltFilesTest, ReleaseAndTypesAsTables) {
  struct Release {
    const char *catia5_ver, *version, *expected;
  } releases[] = {{nullptr, "B21", "21"},
                  {nullptr, "B9", "B9"},
                  {"19", "B21", "19"},
                  {nullptr, nullptr, nullptr}};
  for (const Release &r : releases) {
    forget_v5_release();
    r.catia5_ver ? setenv("CATIA5_VER", r.catia5_ver, 1) : unsetenv("CATIA5_VER");
    r.version ? setenv("Catia5_Version", r.version, 1) : unsetenv("Catia5_Version");
    const char *got = _create_alt_file_V5_get_v5_ver();
    EXPECT_STREQ(got, r.expected) << (r.version ? r.version : "none");
  }
  EXPECT_NE(logged().find("Need to set environment variable 'CATIA5_VER'"), std::string::npos);
  struct Type {
    int root, current;
    const char *requested, *accepted;
  } types[] = {
      {1, 1, "step", "STP"},        {1, 1, "DXF", nullptr}, {2, 2, "IGES", "IGS"},
      {2, 2, "STL", nullptr},       {3, 3, "DXF", "DXF"},   {4, 4, "JT", "JT"},
      {0, 4, "STL", "STL"},         {0, 0, "OL", "OL"},     {0, 0, "STP", nullptr},
      {2, 2, "SESSION", "SESSION"},
  };
  for (const Type &t : types) {
    root_file_type = t.root;
    current_file_type = t.current;
    std::string text = t.requested;
    const char *got = alt_file_type_supported(text.data());
    EXPECT_STREQ(got, t.accepted) << t.requested << " for kind " << t.root;
  }
}

TEST_F(AltFilesTest, ListingsAsATable) {
  write("out/a.model", "a");
  write("out/b.MODEL", "b");
  write("out/one.dwg", "1");
  write("out/sheet_1.pdf", "p");
  write("out/sheet_2.pdf", "p");
  fs::create_directories(path("empty"));
  EXPECT_EQ(find_single_file(path("out").c_str(), ".dwg", nullptr), "one.dwg");
  EXPECT_EQ(find_single_file(path("out").c_str(), ".pdf", nullptr), "");
  EXPECT_EQ(find_single_file(path("out").c_str(), ".pdf", "sheet_2.session"), "sheet_2.pdf");
  EXPECT_EQ(find_single_file(path("absent").c_str(), ".pdf", nullptr), "");
  rk_name_list names;
  EXPECT_EQ(list_model_files(names, "extra.dat", path("empty").c_str()), 1);
  EXPECT_EQ(names, rk_name_list{"extra.dat"});
  EXPECT_EQ(list_model_files(names, nullptr, path("out").c_str()), 2);
  // An empty directory lists its two dot entries; the zip makers skip them.
  EXPECT_EQ(list_directory_files(names, path("empty").c_str()), 2);
  EXPECT_EQ(create_zip_from_dir_new(path("e.zip").c_str(), path("empty").c_str()), 0);
  EXPECT_EQ(
      create_zip_from_dir_file_extension_new(path("p.zip").c_str(), path("out").c_str(), ".pdf"),
      1);
  EXPECT_EQ(entries(path("p.zip")), "sheet_1.pdf sheet_2.pdf");
  // The search directory lists by the current type, leaving out main outputs.
  alt_file_state.output_dir = path("out");
  alt_file_state.current_type = "PDF";
  EXPECT_EQ(list_search_dir_files({"sheet_1.pdf"}, names), 1);
  EXPECT_EQ(names, rk_name_list{"sheet_2.pdf"});
  EXPECT_EQ(create_zip_from_list_new(path("l.zip").c_str(), {"sheet_1.pdf", "absent.pdf"}), 1);
  EXPECT_EQ(entries(path("l.zip")), "sheet_1.pdf");
  alt_file_state.output_dir.clear();
  EXPECT_EQ(create_zip_from_list_new(path("n.zip").c_str(), {"sheet_1.pdf"}), 0);
  // JT files beside a JT file, its own left out.
  write("out/model.jt", "m");
  write("out/part.JT", "p");
  EXPECT_EQ(list_jt_files(names, path("out/model.jt").c_str()), 1);
  EXPECT_EQ(names, rk_name_list{"part.JT"});
}

TEST_F(AltFilesTest, JtFileNamesAndTopDirectories) {
  write("out/my_part_2.jt", "jt");
  write("out/plain.jt", "jt");
  EXPECT_EQ(find_jt_file(path("out/plain.jt").c_str()), path("out/plain.jt"));
  EXPECT_EQ(find_jt_file(path("out/my part#2.jt").c_str()), path("out/my_part_2.jt"));
  EXPECT_EQ(find_jt_file(path("out/absent.jt").c_str()), "");
  setenv("RK_SKIP_JT_NAME", "1", 1);
  EXPECT_EQ(find_jt_file(path("out/plain.jt").c_str()), "");
  unsetenv("RK_SKIP_JT_NAME");
  // A top directory with a trailing separator zips under its last component.
  fs::create_directories(path("tree/top/sub"));
  write("tree/top/sub/x.txt", "x");
  write("file.jt", "f");
  EXPECT_EQ(create_zip_from_dir_and_file_new(path("t.zip").c_str(), path("tree/top/").c_str(),
                                             path("file.jt").c_str()),
            1);
  EXPECT_EQ(entries(path("t.zip")), "file.jt top/sub/x.txt");
  EXPECT_EQ(create_zip_from_dir_and_file_new(path("u.zip").c_str(), path("file.jt").c_str(),
                                             path("file.jt").c_str()),
            0);
}

} // namespace
