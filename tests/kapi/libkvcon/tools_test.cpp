// The viewer tools after a job, run as the stand-ins of tools/: the structure
// thumbnail with its time-out and "loaderoptions.txt", PeekShot thumbnails,
// the complete-sleep hand-over and the structure tool's checks.
#include <filesystem>

#include "ikvcon.h"
#include "kvcon_home.h"
#include "kvf.h"

namespace {

class ToolsTest : public KvconObjectTest {
 protected:
  void SetUp() override {
    KvconObjectTest::SetUp();
    write("out/model.qxs", "structure\n");
    kvconSetOutputFile(path("out/model.qxs").c_str());
  }

  // A worker whose long time-out is the given number of seconds.
  static void worker(int longTimeout) {
    kvconSetRunMode(3);
    ikvconTime.longTime = longTimeout;
  }
  std::string trace() const { return read(path("tools.trace")); }
  std::string loaderOptions() const { return read(path("out/loaderoptions.txt")); }
};

TEST_F(ToolsTest, ThumbnailTimeOutsApplyOnlyToWorkersThatMayKill) {
  struct Case {
    int runMode, forcedKill;
    float fraction;
    int seconds;
  } cases[] = {
      {3, 1, 0.5f, 50}, {3, 1, 1.5f, 95}, {3, 1, 0.0f, 95},
      {3, 1, 1.0f, 95}, {3, 0, 0.5f, 0},  {0, 1, 0.5f, 0},
  };
  for (const Case &c : cases) {
    worker(100);
    kvconSetRunMode(c.runMode);
    EXPECT_EQ(kvconThumbnailTimeout(c.forcedKill, c.fraction), c.seconds)
        << c.runMode << " " << c.forcedKill << " " << c.fraction;
  }
}

TEST_F(ToolsTest, AWorkerRecordsTheThumbnailOutcomeForTheLoader) {
  struct Case {
    const char *mode;
    int code; // last error, 0 when none
    const char *loader;
  } cases[] = {
      {"ok", 0, "thumbnailcreate=false\n"},
      {"fail", 13023, "thumbnailcreate=true\n"},
      {"lost", 13022, "thumbnailcreate=true\n"},
      {"hang", 13051, "thumbnailcreate=true\n"},
  };
  write("out/thumbnail.properties", "size=64\n");
  for (const Case &c : cases) {
    // The hanging tool outlives any time-out, so a one-second one ends it;
    // the others are waited for to their end, under a time-out no loaded
    // machine reaches, so that their own outcome is what gets recorded.
    const bool hangs = std::string(c.mode) == "hang";
    worker(hangs ? 2 : 1200);
    setenv("QX_STANDIN_MODE", c.mode, 1);
    kpgErrorClearLast();
    ikvconStructureThumbnail(file);
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.mode;
    EXPECT_EQ(loaderOptions(), c.loader) << c.mode;
  }
  EXPECT_TRUE(std::filesystem::exists(path("out/model_thumb.jpg")));
  EXPECT_EQ(count(trace(), "qxsthumb\t" + path("out/model.qxs") + "\t-p\t" + path("out") + "\t-ED"),
            4);
}

TEST_F(ToolsTest, TheThumbnailNeedsAStructureOutputAndARequest) {
  kvconSetOutputFile(nullptr);
  kvconSetOutputFile(path("out/model.QXS").c_str()); // the extension compares exactly
  write("out/thumbnail.properties", "size=64\n");
  worker(100);
  ikvconStructureThumbnail(file);
  kvconSetOutputFile(nullptr);
  kvconSetOutputFile(path("out/model.qxs").c_str());
  kvconSetRunMode(0); // outside a worker only the recipe asks for it
  ikvconStructureThumbnail(file);
  EXPECT_FALSE(std::filesystem::exists(path("tools.trace")));
  EXPECT_FALSE(std::filesystem::exists(path("out/loaderoptions.txt")));
}

TEST_F(ToolsTest, ToolsRunWithoutTheCompleteSleepWhichComesBackAfterwards) {
  setenv("QXLENS_COMPLETE_SLEEP", "5", 1);
  ikvconProto.completeSleep = -1;
  write("out/thumbnail.properties", "size=64\n");
  worker(100);
  ikvconStructureThumbnail(file);
  EXPECT_NE(trace().find("sleep=0.0\n"), std::string::npos) << trace();
  EXPECT_DOUBLE_EQ(std::atof(std::getenv("QXLENS_COMPLETE_SLEEP")), 5.0);
  unsetenv("QXLENS_COMPLETE_SLEEP");
  ikvconProto.completeSleep = -1;
}

TEST_F(ToolsTest, APeekShotLeavesOneThumbnailAndTellsTheLoader) {
  worker(100);
  kvconSetPeekShotRequest(1);
  EXPECT_EQ(kvconPeekShotThumbnail(file, 0), 1);
  EXPECT_EQ(kvconGetPeekShotRequest(), 0);
  EXPECT_EQ(read(path("out/model_peekshot.qxt")), "peekshot of " + path("out/model.qxs") + "\n");
  EXPECT_EQ(loaderOptions(), "peekshotthumbnail=model_peekshot.qxt\n");
  std::string words = trace();
  EXPECT_NE(words.find("\t-Dradapter/enableStrictFailure\t1\t-r\t" + KvconHome::root() +
                       "/recipe/qxsoptimize_peekshot_thumb.rcp"),
            std::string::npos)
      << words;
}

TEST_F(ToolsTest, APeekShotNeedsExactlyOneShapeFile) {
  struct Case {
    const char *mode;
    int code;
  } cases[] = {{"twool", 13061}, {"nool", 13061}, {"fail", 13059}};
  for (const Case &c : cases) {
    setenv("QX_STANDIN_MODE", c.mode, 1);
    EXPECT_EQ(kvconPeekShotThumbnail(file, 0), 0) << c.mode;
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.mode;
  }
  EXPECT_FALSE(std::filesystem::exists(path("out/model_peekshot.qxt")));
  EXPECT_EQ(kvconPeekShotThumbnail(nullptr, 0), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 13062);
}

TEST_F(ToolsTest, TheStructureToolTakesAnyCaseOfQxsButNothingElse) {
  std::filesystem::create_directories(path("versions"));
  kvconSetOutputFile(nullptr);
  kvconSetOutputFile(path("out/model.QXS").c_str());
  EXPECT_EQ(kvconRunStructureTool(file, path("versions").c_str()), 0);
  EXPECT_EQ(count(trace(), "qxsoptimize\t-p\t" + path("versions")), 1) << trace();
  kvconSetOutputFile(nullptr);
  kvconSetOutputFile(path("out/model.ed").c_str());
  EXPECT_EQ(kvconRunStructureTool(file, path("versions").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13042);
}

} // namespace
