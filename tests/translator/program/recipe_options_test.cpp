// Option words from the recipe and the run: the recipe switches, positional and
// depth-limited assembly reading, the save-as requests and the publish mode.
#include "kpg.h"
#include "krcp.h"
#include "kvcon.h"
#include "kvf.h"
#include "program_fixture.h"

namespace {

// Each test builds a recipe, passes it through fold() and compares the words added or the globals
// that the folding set. The words and the kvfFile are rebuilt on every fold, while globals and
// environment variables last from one fold to the next within a test.
class RecipeOptionsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    setenv("QXLENS_RKTEST_RECIPE", dir.c_str(), 1);
    // The starting state is a part on callback 1. Assembly tests have to set part_flag to 0
    // themselves, because with 1 the assembly keys add no words.
    part_flag = 1;
    callback_count = 1;
    stop_assembly_read = 0;
    kvconSetRunMode(0);
    kvconSetConversionType(0);
    kvconSetFileDepth(0);
  }
  void TearDown() override {
    if (file) kvfFileFree(file);
    rk_words_free(&words);
    // save_as_jt survives a later fold whose recipe lacks the key, so the requests are cleared
    // here to keep them out of the next test.
    save_as_jt = save_as_3dpdf = 0;
    free(publish_template);
    publish_template = nullptr;
    free(jt_config_file);
    jt_config_file = nullptr;
    unsetenv("QXLENS_RKTEST_RECIPE");
    ProgramTest::TearDown();
  }

  // Folds the recipe keys ("key=value" of the adapter section) into the words
  // of "quenby_qx in out" followed by options; returns the words added.
  std::vector<std::string> fold(const std::vector<std::string> &keys,
                                const std::vector<std::string> &options = {}) {
    std::string text = "file=rktest-qxr\nver=5\n";
    for (const std::string &k : keys) text += "adapter/" + k + "\n";
    write("rktest.qxr", text);
    // A test may fold several times, so the file of the previous call is released before a new one
    // is made.
    if (file) kvfFileFree(file);
    file = kvfFileAlloc();
    file->recipe = krcpFileOpen("rktest", nullptr);
    EXPECT_NE(file->recipe, nullptr);
    rk_words_free(&words);
    for (const char *w : {"quenby_qx", "in", "out"}) rk_words_add(&words, w);
    for (const std::string &w : options) rk_words_add(&words, w.c_str());
    // Counted after the options went in, so they are not part of the result: with two options the
    // count is 5 and the result starts at words[5].
    int before = words.count;
    fold_recipe_options(&file, &words);
    return std::vector<std::string>(words.words + before, words.words + words.count);
  }

  kvfFile *file = nullptr;
  rk_word_vector words;
};

using Words = std::vector<std::string>;

TEST_F(RecipeOptionsTest, RecipeSwitchesBecomeWordsInOrder) {
  Words added = fold({"readPMI=1", "ReadPLanes=1", "DisableSurfaces=1", "UsePartNames=1",
                      "Check3DCurves=2", "MassProps=1", "compIdParam=CID", "ComponentIdEnabled=1",
                      "ComponentIdOccTreeEnabled=1", "EnableInstanceAttributes=1", "diagInfo=1",
                      "fullTopology=2", "additionalOptions=no_fixup  heal_data\t\"x y\""});
  // The value of additionalOptions is split at blanks and tabs, and two blanks in a row give no
  // empty word. Quotes do not group: "x y" ends up as two words, each keeping its quote.
  EXPECT_EQ(added, (Words{"read_pmi", "write_stroked_pmi", "read_planes", "disable_skins",
                          "use_part_names", "mprops", "comp_id_attr_name", "CID",
                          "create_occurrence_tree", "process_comp_id", "enable_instance_attributes",
                          "info", "full_topology", "no_fixup", "heal_data", "\"x", "y\""}));
  // When both attribute keys are given, ComponentIdAttr wins and B is dropped. The value of
  // fullTopology picks the word: 2 gave full_topology above, 1 gives the brep-only form.
  EXPECT_EQ(fold({"ComponentIdAttr=A", "compIdParam=B", "fullTopology=1"}),
            (Words{"comp_id_attr_name", "A", "full_topology_brep_only"}));
}

TEST_F(RecipeOptionsTest, SaveAsRequestsAndPublishMode) {
  // The value 2 for SaveAsPDF does not request a 3D PDF; only 1 does, as the second fold shows.
  // Without a template key the publish mode is 2 and the template is "STD".
  fold({"SaveAsJT=1", "SaveAsPDF=2", "JTConfFile=/etc/tess.cfg"});
  EXPECT_EQ(save_as_jt, 1);
  EXPECT_EQ(save_as_3dpdf, 0);
  EXPECT_STREQ(jt_config_file, "/etc/tess.cfg");
  EXPECT_EQ(publish_mode, 2);
  EXPECT_STREQ(publish_template, "STD");
  fold({"SaveAsPDF=1"});
  EXPECT_EQ(save_as_jt, 1); // never switched off during a run
  EXPECT_EQ(save_as_3dpdf, 1);

  // An empty file is enough for mode 1, since the template only has to exist here. A missing one
  // gives mode 3 and a null template, and so does the variable set below, even for a file that
  // exists.
  std::string target = write("target.tpl", "");
  fold({"Template3DPDF=" + target});
  EXPECT_EQ(publish_mode, 1);
  EXPECT_EQ(std::string(publish_template), target);
  fold({"Template3DPDF=" + path("missing.tpl")});
  EXPECT_EQ(publish_mode, 3);
  EXPECT_EQ(publish_template, nullptr);
  setenv("RK_V5_JY_SAVE_3DPDF_PUBLISH_MODE_OFF", "1", 1);
  fold({"Template3DPDF=" + target});
  EXPECT_EQ(publish_mode, 3);
  EXPECT_EQ(publish_template, nullptr);
}

TEST_F(RecipeOptionsTest, LiteAssemblyReadOnATopLevelJobSetsTheConversionMode) {
  part_flag = 0;
  EXPECT_EQ(fold({"AssemblyRead=2", "AssemblyReadDepth=3"}),
            (Words{"rd_assy_lite", "rd_assy_depth", "3"}));
  // The mode is written back into the recipe's adapter node. Every fold opens the recipe anew, so
  // the 0 read further down is not left over from this fold.
  EXPECT_EQ(krcpNodeGetInt(file->recipe->adapterNode, "conversionMode", 0), 1);
  EXPECT_TRUE(file->outputFlags & KVF_OUTPUT_LINK);
  EXPECT_EQ(stop_assembly_read, 0);

  // On a sub-job only the stop flag is set; the frame's depth limit wins.
  callback_count = 3;
  kvconSetFileDepth(2);
  EXPECT_EQ(fold({"AssemblyRead=2", "AssemblyReadDepth=3"}),
            (Words{"rd_assy_lite", "rd_assy_depth", "2"}));
  EXPECT_EQ(krcpNodeGetInt(file->recipe->adapterNode, "conversionMode", 0), 0);
  EXPECT_EQ(stop_assembly_read, 1);

  // A part gets none of it.
  part_flag = 1;
  EXPECT_EQ(fold({"AssemblyRead=2", "AssemblyReadDepth=3"}), Words{});
}

TEST_F(RecipeOptionsTest, WorkerConversionTypesReadPositionalAssemblies) {
  part_flag = 0;
  setenv("RK_TEST_WORKER_MODE", "1", 1);
  kvconSetConversionType(3);
  EXPECT_EQ(fold({}), (Words{"rd_assy_lite", "rd_assy_depth", "1"}));
  EXPECT_EQ(kept_options.positional_assembly, 1);
  EXPECT_TRUE(file->outputFlags & KVF_OUTPUT_LINK);
  kvconSetConversionType(2);
  EXPECT_EQ(fold({}), Words{});
  EXPECT_EQ(kept_options.positional_assembly, 0);

  // The depth word of the options is known before the recipe is folded.
  unsetenv("RK_TEST_WORKER_MODE");
  setenv("RK_TEST_POSITIONAL_ASSY", "1", 1);
  // The conversion type is still 2, which gave no words above, so it is RK_TEST_POSITIONAL_ASSY
  // that turns the reading on here.
  EXPECT_EQ(fold({}, {"positional_assembly_depth", "2"}),
            (Words{"rd_assy_lite", "rd_assy_depth", "2"}));
  setenv("RK_POSITIONAL_ASSY_DEPTH", "5", 1);
  // This fold has no option words, so the depth of 5 can only come from the variable.
  EXPECT_EQ(fold({}), (Words{"rd_assy_lite", "rd_assy_depth", "5"}));
}

} // namespace
