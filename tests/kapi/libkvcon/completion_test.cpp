// Job completion: packages and zips of the output, the clean-up of the
// source-output and package directories, post-processes and failures, in the
// frame's own process and end to end through the test converter (a sample
// conversion completing into a structure file and a zip).
#include <filesystem>

#include "ikvcon.h"
#include "krcp.h"
#include "kvcon_fixture.h"
#include "kvcon_home.h"
#include "kvf.h"

namespace {

namespace fs = std::filesystem;

// Passes hand-made output-file objects to kvconJobComplete with result 1, 0 or -1 and looks at
// what is left on disk: archives, kept directories and removed ones. object() writes the recipe
// before opening it, so the recipe keys steer the completion. Completion takes the object over,
// except after the fatal result, where the test frees it. The zipped-job flag, the adapter flags
// and the output file are process-wide and are put back. A second group runs the test converter as
// a whole and checks its archive, messages and post-process trace.
class CompletionTest : public KvconTest {
 protected:
  void SetUp() override {
    KvconTest::SetUp();
    ASSERT_FALSE(KvconHome::root().empty());
    startFrame(0);
    // Recipes are looked up through this variable, so krcpFileOpen finds the one writeRecipe
    // leaves in the test directory.
    setenv("QXLENS_KVTEST_RECIPE", dir.c_str(), 1);
    fs::create_directories(path("out"));
  }
  void TearDown() override {
    ikvconSet.zippedJob = 0;
    kvconSetOutputFile(nullptr);
    kvconReset();
    unsetenv("QXLENS_KVTEST_RECIPE");
    KvconTest::TearDown();
  }

  // An output-file object writing into out/, with the recipe's adapter keys.
  kvfFile *object(const std::string &keys = "") {
    writeRecipe(keys);
    kvfFile *file = kvfFileAlloc();
    file->recipe = krcpFileOpen("kvtest", nullptr);
    EXPECT_NE(file->recipe, nullptr);
    // Heap copies, as the text of path() is gone after the statement while the object lives on.
    file->outputDir = kpgStrdup(path("out").c_str());
    file->baseName = kpgStrdup("model");
    return file;
  }
  // A source-output directory with one collected file.
  std::string sourceOutput(kvfFile *file) {
    fs::create_directories(path("sources"));
    write("sources/model.CATPart", "source");
    file->sourceOutputPath = kpgStrdup(path("sources").c_str());
    return path("sources");
  }
};

TEST_F(CompletionTest, SourceOutputDirectoriesGoByTheRecipesRemoveBits) {
  // In sourceOutputRemove the bit of value 1 removes the directory after a success, the bit of
  // value 2 after a failure. So 2 with result 1 keeps it, 2 with result 0 removes it, 3 with
  // result 0 removes it too, and 0 keeps it. With neither key in the recipe the directory goes
  // whatever the result.
  struct Case {
    const char *keys;
    int result;
    bool removed;
  } cases[] = {
      {"", 1, true},
      {"", 0, true},
      {"sourceOutputPath="
       "/kept\nsourceOutputRemove=1",
       1, true},
      {"sourceOutputPath=/kept\nsourceOutputRemove=1", 0, false},
      {"sourceOutputPath=/kept\nsourceOutputRemove=2", 1, false},
      {"sourceOutputPath=/kept\nsourceOutputRemove=2", 0, true},
      {"sourceOutputPath=/kept\nsourceOutputRemove=3", 0, true},
      {"sourceOutputPath=/kept\nsourceOutputRemove=0", 1, false},
  };
  for (const Case &c : cases) {
    kvfFile *file = object(c.keys);
    std::string sources = sourceOutput(file);
    EXPECT_EQ(kvconJobComplete(c.result, file, nullptr, 1), 0);
    EXPECT_EQ(fs::exists(sources), !c.removed) << c.keys << " result " << c.result;
    fs::remove_all(sources);
  }
}

TEST_F(CompletionTest, ASourceOutputIsArchivedBesideTheGeometry) {
  kvfFile *file = object("sourceOutputPath=/kept");
  file->outputFlags |= KVF_OUTPUT_SOURCE;
  sourceOutput(file);
  EXPECT_EQ(kvconJobComplete(1, file, nullptr, 1), 0);
  // unzip -Z1 prints bare entry names, so the match proves a single entry, stored without the
  // sources/ directory.
  EXPECT_EQ(kitRunCommand("unzip -Z1 " + quote(path("out/model.qxo"))).output, "model.CATPart\n");
}

TEST_F(CompletionTest, PackagesAreMadeOnlyForSuccessfulJobs) {
  // Without an external format, or with two writers, the package is a .qxz; a single external
  // writer makes it a .zip, and a failed job makes none.
  struct Case {
    const char *keys;
    int writers;
    int result;
    const char *package; // null: none
  } cases[] = {
      {"", 0, 1, "out/model.qxz"},
      {"outputExternFormat=gltf", 1, 1, "out/model.zip"},
      {"outputExternFormat=gltf", 2, 1, "out/model.qxz"},
      {"", 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    kvfFile *file = object(c.keys);
    file->modeFlags |= KVF_MODE_PACKED;
    file->packedFolder = kpgStrdup(path("out").c_str());
    file->subDir = kpgStrdup("zmbqxz_test");
    fs::create_directories(path("out/zmbqxz_test"));
    write("out/zmbqxz_test/model.qxs", "structure");
    file->structureWriterCount = c.writers; // counted, never run: the writers are not called
    for (int i = 0; i < c.writers; i++) file->structureWriters[i] = nullptr;
    ikvconSet.adapterFlags = 0xF6; // no structure output: the writers are not run
    EXPECT_EQ(kvconJobComplete(c.result, file, nullptr, 1), 0);
    // The flags are process-wide, so they are restored before the next case.
    ikvconSet.adapterFlags = 0xF7;
    EXPECT_FALSE(fs::exists(path("out/zmbqxz_test"))) << c.keys;
    if (c.package) {
      EXPECT_EQ(kitRunCommand("unzip -Z1 " + quote(path(c.package))).output, "model.qxs\n");
      // With the package removed, the empty check below proves that the job left nothing else in
      // out/, and for the failed case nothing at all.
      fs::remove(path(c.package));
    }
    EXPECT_TRUE(fs::is_empty(path("out"))) << c.keys;
  }
}

TEST_F(CompletionTest, AZippedJobDeliversItsOutputDirectoryAsAZip) {
  ikvconSet.zippedJob = 1;
  kvfFile *file = object();
  write("out/model.qxs", "structure");
  EXPECT_EQ(kvconJobComplete(1, file, nullptr, 1), 0);
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_EQ(kitRunCommand("unzip -tq " + quote(path("out.zip")) + " >/dev/null").status, 0);
  // A failed zipped job leaves no archive, and still no output directory.
  fs::remove(path("out.zip"));
  fs::create_directories(path("out"));
  // The first object went with its completion, so the second run needs a new one; zippedJob is
  // still 1.
  file = object();
  write("out/model.qxs", "structure");
  EXPECT_EQ(kvconJobComplete(0, file, nullptr, 1), 0);
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_FALSE(fs::exists(path("out.zip")));
}

TEST_F(CompletionTest, AFatalResultStopsTheLoopAndLeavesTheObject) {
  kvfFile *file = object();
  write("out/model.qxs", "structure");
  EXPECT_EQ(kvconJobComplete(-1, file, nullptr, 1), -1);
  EXPECT_TRUE(fs::exists(path("out/model.qxs")));
  kvfFileFree(file);
}

TEST_F(CompletionTest, AFailingPostProcessFailsTheJob) {
  fs::create_directories(path("bin"));
  fs::create_symlink(tool("qx_post_process_standin.sh"), path("bin/post_fail3"));
  kvfFile *file = object("externalProcessPost=" + path("bin/post_fail3"));
  write("out/model.qxs", "structure");
  kvconSetOutputFile(path("out/model.qxs").c_str());
  ikvconSet.zippedJob = 1;
  // The return value stays 0 although the post-process fails; the failure shows in the error code
  // and in the missing zip. The output directory is removed as for the failed zipped job above.
  EXPECT_EQ(kvconJobComplete(1, file, nullptr, 1), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 13024);
  EXPECT_FALSE(fs::exists(path("out.zip")));
  EXPECT_FALSE(fs::exists(path("out")));
}

// End to end: the test converter makes its objects as a converter does, the
// structure writer writes the structure file, and completion runs the tools
// and zips the output.
class SampleConversionTest : public KvconTest {};

TEST_F(SampleConversionTest, ASampleCompletesIntoAStructureFileAndAZip) {
  ASSERT_FALSE(KvconHome::root().empty());
  fs::create_directories(path("bin"));
  fs::create_symlink(tool("qx_post_process_standin.sh"), path("bin/post_ok"));
  // The rmext/r0 pattern strips the extension, so model.txt becomes model.qxs and not
  // model.txt.qxs.
  writeRecipe("outPath=" + path("out") + "\nrmext/r0=[.]txt$\noutputAssembly=1\n" +
              "outputThumbnail=1\nexternalProcessPost=" + path("bin/post_ok"));
  write("model.txt", "a part\n");
  RunResult run =
      runConverter({"-jzip", path("model.txt")},
                   "KVTEST_KVF=1 KVTEST_WRITER=1 QXLENS_HOME=" + quote(KvconHome::root()) +
                       " QX_POST_TRACE=" + quote(path("post.trace")));
  EXPECT_EQ(run.status, 0) << run.output << run.stderrText;
  EXPECT_FALSE(fs::exists(path("out")));
  std::string listed = kitRunCommand("unzip -Z1 " + quote(path("out.zip")) + " | sort").output;
  EXPECT_EQ(listed, "model.qxs\nmodel_thumb.jpg\n") << run.output;
  EXPECT_EQ(kitRunCommand("unzip -tq " + quote(path("out.zip")) + " >/dev/null").status, 0);
  EXPECT_EQ(
      kitRunCommand("unzip -p " + quote(path("out.zip")) + " model.qxs | xmllint --noout - 2>&1")
          .status,
      0);
  // The script was given the structure file's path in out/, a directory that no longer exists once
  // the run has ended.
  EXPECT_EQ(read(path("post.trace")), "post_ok " + path("out/model.qxs") + "\n");
}

TEST_F(SampleConversionTest, AListedErrorFailsAWorkersJobAndRemovesItsOutput) {
  writeRecipe("outPath=" + path("out") + "\nrmext/r0=[.]prt$\noutputAssembly=1");
  write("model.prt", "failcode\n");
  // The peer plays the server and sends the job; the converter runs as its worker and reports back
  // in the received text.
  RunResult run = runPeer("server", {"--job", "$RUN$ model prt x y " + dir},
                          {"-EW", "kvtype", "-DAw1", "-jzip"}, "KVTEST_KVF=1 KVTEST_WRITER=1");
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_FALSE(fs::exists(path("out.zip")));
  EXPECT_NE(run.received.find("$ERROR$ Listed failure in [model.prt]"), std::string::npos)
      << run.received;
  EXPECT_EQ(run.received.find("$MSG$ Generated"), std::string::npos) << run.received;
}

TEST_F(SampleConversionTest, PostProcessesRunOnceForTheTopLevelJob) {
  fs::create_directories(path("bin"));
  fs::create_symlink(tool("qx_post_process_standin.sh"), path("bin/post_ok"));
  // One script under two names: it writes the name it was called by to the trace, so the two
  // stages can be told apart.
  fs::create_symlink(tool("qx_post_process_standin.sh"), path("bin/final_ok"));
  writeRecipe("outPath=" + path("out") + "\nrmext/r0=[.]prt$\noutputAssembly=1\n" +
              "externalProcessPost=" + path("bin/post_ok") +
              "\nexternalProcessFinal=" + path("bin/final_ok"));
  write("a.prt", "sub b.prt\n");
  write("b.prt", "");
  // Linked sub-assemblies are jobs of their own, completed before their top.
  RunResult run =
      runConverter({path("a.prt")}, "KVTEST_LINK=1 KVTEST_KVF=1 KVTEST_WRITER=1 QX_POST_TRACE=" +
                                        quote(path("post.trace")));
  EXPECT_EQ(run.status, 0) << run.output;
  // b.prt is converted at depth 2 from within a.prt and gets no FINISH of its own.
  EXPECT_EQ(trace(), "CONVERT a.prt depth=1\nCONVERT b.prt depth=2\nFINISH a.prt\n");
  // Two jobs complete, but a single line per stage appears, both for a.qxs: post first, then
  // final.
  EXPECT_EQ(read(path("post.trace")),
            "post_ok " + path("out/a.qxs") + "\nfinal_ok " + path("out/a.qxs") + "\n");
}

} // namespace
