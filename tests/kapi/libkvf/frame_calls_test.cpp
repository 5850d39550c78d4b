// The output-file object without the conversion frame's calls, and with a
// table of its own that fills only some entries: every missing call answers as
// a process without a frame.
#include "kvf_fixture.h"

namespace {

int runModeStandAlone(void) { return 1; }
int noWriters(void) { return 0; }

class KvfFrameCallsTest : public KvfTest {
 protected:
  void SetUp() override {
    KvfTest::SetUp();
    kvfSetFrameCalls(nullptr);
  }
  void TearDown() override {
    KvfTest::TearDown();
    kvfSetFrameCalls(nullptr);
  }
};

} // namespace

// The frame's own setters no longer reach the object once its calls are gone.
TEST_F(KvfFrameCallsTest, WithoutFrameAMissingSourceFailsAsOnAPlainCommandLine) {
  kvconSetRunMode(1);
  EXPECT_EQ(make("absent.CATPart"), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_SOURCE_NOT_FOUND);
}

TEST_F(KvfFrameCallsTest, NullEntriesOfAGivenTableKeepTheDefaults) {
  kvfFrameCalls calls{};
  calls.getRunMode = runModeStandAlone;
  kvfSetFrameCalls(&calls);
  recipe({"outputAssembly=1", "outputQxLens=1000"});
  kvfFile *file = make("absent.CATPart");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->structureWriterCount, 1); // adapter flags 0xF7 by default
  EXPECT_EQ(file->mainSource->depth, 1);    // a top-level job
  calls.getAdapterFlags = noWriters;
  kvfSetFrameCalls(&calls);
  file = make("absent.CATPart");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->structureWriterCount, 0);
}

TEST_F(KvfFrameCallsTest, WithoutFrameAPasswordIsHiddenWhole) {
  write("m.CATPart", "x");
  kpgMonitorSetFlags(kvfModuleIndex, KVF_MONITOR_INIT);
  testing::internal::CaptureStderr();
  kvfFile *file = kvfFileInit(nullptr, path("m.CATPart").c_str(), "db:passwd:secret", nullptr,
                              nullptr, nullptr, nullptr);
  std::string log = testing::internal::GetCapturedStderr();
  kpgMonitorSetFlags(kvfModuleIndex, 0);
  ASSERT_NE(file, nullptr);
  files.push_back(file);
  EXPECT_NE(log.find("] [***] ["), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(KvfFrameCallsTest, WithoutFrameAWorkspaceFetchFails) {
  recipe({"hailmoorMethod=3"});
  EXPECT_EQ(kvfFileInit(nullptr, path("model.CATPart").c_str(), "ws:wtws:x", nullptr, nullptr,
                        nullptr, nullptr),
            nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 13032);
}
